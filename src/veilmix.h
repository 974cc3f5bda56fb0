#ifndef TOLVA_VEILMIX_H
#define TOLVA_VEILMIX_H

/**
 * Veilmix coin mixing: the finished mixing transactions relayed with a masternode's signature
 * and the pool's per-block step. Sessions come with the mixing service; until then no session
 * runs and the broadcast map stays empty.
 */

#include "key.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** A finished mixing transaction signed by the masternode that ran the session ("vmtx"). */
class CVeilmixBroadcastTx
{
public:
    CTransaction tx;
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;

    CVeilmixBroadcastTx() : sigTime(0) {}

    ADD_SERIALIZE_METHODS;

    // The "vmtx" form.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(tx);
        READWRITE(vin);
        READWRITE(vchSig);
        READWRITE(sigTime);
    }
};

/** Transaction hash -> the signed mixing transaction. */
extern std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;

class CDataStream;
class CNode;

class CVeilmixPool
{
public:
    CVeilmixPool() {}
    CVeilmixPool(const CVeilmixPool&) = delete;
    CVeilmixPool& operator=(const CVeilmixPool&) = delete;

    /** The per-block step: checks the running session for time-outs; none runs yet. */
    void NewBlock();

    /** Handles the mixing messages among those the core protocol does not know; none yet. */
    void ProcessMessageVeilmix(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);
    /** The address mixing collateral is paid to; false when the text is not an address. */
    bool SetCollateralAddress(const std::string& strAddress);
    /** The script of that address: the target of the masternode collateral test; empty until set. */
    CScript GetCollateralScript() const { return scriptCollateralPayee; }

    /** Least number of blocks between two mixing sessions of a liquidity provider. */
    int nMinBlockSpacing = 0;
    /**
     * The height at which the overview page last drew the mixing status; it draws again whenever
     * this differs from the tip, so writing 2147483647 forces a redraw. GUI thread only.
     */
    int nCachedStatusHeight = 2147483647;

private:
    std::string strCollateralAddress;
    CScript scriptCollateralPayee;
};

extern CVeilmixPool VeilmixPool;

/**
 * Signing and checking the messages of the masternode services: announcements, pings, votes,
 * sporks. A signature is the 65-byte compact recoverable signature over the signed-message hash
 * of a text; it verifies against a public key when the key it recovers has the same key id, so
 * only in the compression form of the signing key. Holds no state and may be called from any
 * thread. Error texts are out-parameters written only on failure.
 */
class CVeilmixSigner
{
public:
    /** Parses a private-key text of the selected network into key and its public key; false, with no text, otherwise. */
    bool GetKeysFromSecret(const std::string& strSecret, CKey& key, CPubKey& pubkey);
    /** As GetKeysFromSecret; on failure strErrorRet says "Invalid private key.". */
    bool SetKey(const std::string& strSecret, std::string& strErrorRet, CKey& key, CPubKey& pubkey);
    /** Signs strMessage with key into vchSigRet (replaced); on failure strErrorRet says "Signing failed.". */
    bool SignMessage(const std::string& strMessage, std::string& strErrorRet, std::vector<unsigned char>& vchSigRet,
                     const CKey& key);
    /**
     * Whether vchSig, a compact signature over the signed-message hash of strMessage, recovers
     * to pubkey's key id. strErrorRet is written only when no key can be recovered.
     */
    bool VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig, const std::string& strMessage,
                       std::string& strErrorRet);
    /**
     * Whether the transaction vin spends has an output of exactly the masternode collateral
     * paying pubkey's key-hash script (any output, not only the one vin names). Waits for
     * cs_main: the caller must hold no lock ordered after it.
     */
    bool IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey);
};

extern CVeilmixSigner VeilmixSigner;

/**
 * The services' maintenance loop, one tick a second, until interrupted. Once the chain is synced,
 * every 60th tick runs the masternode list's upkeep; the other services' steps come with them.
 */
void ThreadCheckVeilmixPool();

#endif // TOLVA_VEILMIX_H
