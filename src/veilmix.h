#ifndef TOLVA_VEILMIX_H
#define TOLVA_VEILMIX_H

/**
 * Veilmix coin mixing: the finished mixing transactions relayed with a masternode's signature
 * and the pool's per-block step. Sessions come with the mixing service; until then no session
 * runs and the broadcast map stays empty.
 */

#include "primitives/transaction.h"
#include "pubkey.h"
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
};

extern CVeilmixPool VeilmixPool;

/** Checks the compact signatures of masternode-family messages. Holds no state. */
class CVeilmixSigner
{
public:
    /**
     * Whether vchSig, a compact signature over the signed-message hash of strMessage, recovers
     * to pubkey's key id. strErrorRet is written only when no key can be recovered.
     */
    bool VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig, const std::string& strMessage,
                       std::string& strErrorRet);
};

extern CVeilmixSigner VeilmixSigner;

#endif // TOLVA_VEILMIX_H
