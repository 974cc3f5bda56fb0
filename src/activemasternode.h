#ifndef TOLVA_ACTIVEMASTERNODE_H
#define TOLVA_ACTIVEMASTERNODE_H

/**
 * The masternode this node runs, when started with -masternode: it finds its collateral in the
 * wallet, announces itself with a signed announcement and ping and then keeps pinging; or, when
 * the collateral is in a wallet elsewhere (a cold start), it takes over the announcement made
 * there for its masternode key. It also announces the masternodes of masternode.conf on request.
 *
 * The wallet is reached through CMasternodeWallet, which start-up connects to the loaded wallet,
 * so this layer does not depend on the wallet's. ManageStatus runs on the maintenance thread
 * (and from the sync and RPC); EnableHotColdMasterNode on the message-handling thread.
 *
 * Thread-safety: cs guards status, strNotCapable, vin and service and is a leaf lock: nothing
 * is called while it is held, so any thread may take it under any other lock (readers elsewhere
 * should use the accessors). cs_manage makes the steps of ManageStatus one at a time and comes
 * before every other lock: cs_main, then the wallet's, then the list's locks, then cs_vNodes.
 * The keys and pwallet are set at start-up before the threads run.
 */

#include "amount.h"
#include "key.h"
#include "netbase.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "sync.h"

#include <string>
#include <vector>

static const int LOCAL_MN_INITIAL = 0;
static const int LOCAL_MN_WAITING_SYNC = 1;
static const int LOCAL_MN_INPUT_IMMATURE = 2;
static const int LOCAL_MN_NOT_CAPABLE = 3;
static const int LOCAL_MN_STARTED = 4;

/** The protocol version the local masternode announces, and that a remote start must carry. */
static const int LOCAL_MASTERNODE_PROTOCOL = 70719;
/** Seconds between two pings of the local masternode. */
static const int MASTERNODE_PING_INTERVAL = 300;
/** The only masternode port of the main network; refused on every other network. */
static const unsigned short MASTERNODE_MAINNET_PORT = 14440;

/** An unspent wallet output that could be a masternode's collateral. */
struct CCollateralCandidate {
    COutPoint outpoint;
    CTxOut txout;
    int nDepth;
};

/** What a wallet holds of one output of one of its transactions. */
struct CWalletOutputState {
    /** The transaction has an output of that index. */
    bool fExists = false;
    CAmount nValue = 0;
    /** Confirmations of the transaction; 0 or less when it is in no block of the active chain. */
    int nDepth = 0;
    bool fSpent = false;
    /** Locked against spending (lockunspent, or masternode.conf's lock). */
    bool fLockedCoin = false;
    /** The wallet holds the key that spends it. */
    bool fSpendable = false;
};

/** What the local masternode needs of the wallet. */
class CMasternode;

class CMasternodeWallet
{
public:
    virtual ~CMasternodeWallet() {}
    /** The wallet's lock (cs_wallet). */
    virtual CCriticalSection& Lock() = 0;
    /** Encrypted and not unlocked for spending. */
    virtual bool IsLocked() = 0;
    virtual CAmount GetBalance() = 0;
    /**
     * The confirmed spendable outputs, any value but zero, without coin control or instant
     * lock, in the wallet's listing order. Locked coins are not listed. Caller holds Lock().
     */
    virtual std::vector<CCollateralCandidate> AvailableCoins() = 0;
    virtual void LockCoin(const COutPoint& outpoint) = 0;
    virtual void UnlockCoin(const COutPoint& outpoint) = 0;
    virtual bool GetKey(const CKeyID& keyId, CKey& key) = 0;
    /**
     * What the wallet holds of one output, to say why it is no collateral; false when no wallet
     * transaction has that id. Takes the chain's and the wallet's locks.
     */
    virtual bool DescribeOutput(const COutPoint& outpoint, CWalletOutputState& state)
    {
        (void)outpoint;
        (void)state;
        return false;
    }
};

class CActiveMasternode
{
public:
    mutable CCriticalSection cs;
    CCriticalSection cs_manage;
    /** The key the masternode's messages are signed with, parsed once at start-up, in locked memory. */
    CKey keyMasternode;
    CPubKey pubKeyMasternode;
    /** The collateral input it runs with, once known; null otherwise. */
    CTxIn vin;
    /** The address and port it announces. */
    CService service;
    int status;
    /** Why the node is not capable, with LOCAL_MN_NOT_CAPABLE or LOCAL_MN_INPUT_IMMATURE. */
    std::string strNotCapable;
    /** The wallet the collateral is looked for in; null without a wallet. */
    CMasternodeWallet* pwallet;

    CActiveMasternode() : status(LOCAL_MN_INITIAL), pwallet(nullptr) {}
    CActiveMasternode(const CActiveMasternode&) = delete;
    CActiveMasternode& operator=(const CActiveMasternode&) = delete;

    /** Back to the state at construction: no keys, no wallet, not started. */
    void Reset();
    /** Copies of the guarded fields, taken under cs. */
    int GetStatusId() const;
    std::string GetNotCapableReason() const;
    CTxIn GetVin() const;
    CService GetService() const;

    /** One step of the state machine; the outcome is in status and strNotCapable. */
    void ManageStatus();
    std::string GetStatus() const;

    /** Pings the running masternode; false with strErrorRet when it was not sent. */
    bool SendMasternodePing(std::string& strErrorRet);

    /** Announces a masternode from its parsed values (and the legacy announcement while spork 10 is off). */
    bool Register(const CTxIn& vinIn, const CService& serviceIn, const CKey& keyCollateral, const CPubKey& pubKeyCollateral,
                  const CKey& keyMasternodeIn, const CPubKey& pubKeyMasternodeIn, std::string& strErrorRet);
    /**
     * Announces the masternode of one masternode.conf line; changes none of this object's own
     * fields.
     */
    bool Register(const std::string& strService, const std::string& strKeyMasternode, const std::string& strTxHash,
                  const std::string& strOutputIndex, std::string& strErrorRet);

    /**
     * Why the output of that transaction and index (texts of a masternode.conf line) is not a
     * collateral GetMasterNodeVin can take: not in this wallet, not exactly the collateral
     * amount, unconfirmed, spent, locked, or its key not at hand.
     */
    std::string CollateralRefusal(const std::string& strTxHash, const std::string& strOutputIndex);

    /** The first collateral candidate, or the one of that transaction and index; false when none. */
    bool GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet);
    bool GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet, const std::string& strTxHash,
                          const std::string& strOutputIndex);
    /** The input spending a pay-to-key output and the key that signs for it; false when the wallet has none. */
    bool GetVinFromOutput(const CCollateralCandidate& out, CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet);
    /** The wallet's outputs of exactly the collateral amount, masternode.conf's own locked ones included. */
    std::vector<CCollateralCandidate> SelectCoinsMasternode();

    /**
     * Takes over a masternode started remotely for this node's key (a cold start): the listed
     * entry or accepted announcement mnRemote becomes this node's vin and service. Refused, with
     * a log line, unless this node is a masternode not yet started, mnRemote carries this node's
     * masternode key, its ping is one this node's masternode key signed for that collateral, and
     * the collateral is one the operator names here: a masternode.conf line with this node's
     * key names it, or the wallet holds its key (with no masternode.conf line for this node's
     * key and no such wallet key, the signed ping alone is the operator's word). A stranger can
     * put our public key into an announcement of its own collateral, but it cannot sign the
     * ping, so it never takes the masternode over. Takes cs and the wallet's key look-up; the
     * caller holds no list lock.
     */
    bool EnableHotColdMasterNode(const CMasternode& mnRemote);

private:
    /** Why a remote start of mnRemote is not this operator's; empty when it is. */
    std::string RemoteStartRefusal(const CMasternode& mnRemote);
    /** The port rule of the selected network: 14440 on the main network and only there. */
    static bool PortAllowed(unsigned short nPort);
    void SetStatus(int nStatus, const std::string& strReason);
    void NotCapable(const std::string& strReason, const char* pszLogFormat = "CActiveMasternode::ManageStatus() - not capable: %s\n");
};

extern CActiveMasternode activeMasternode;

#endif // TOLVA_ACTIVEMASTERNODE_H
