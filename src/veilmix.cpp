/*
 * Runs both ends of a coin-mixing session: a masternode gathers several participants' entries into
 * one joint transaction, and a client finds such a masternode, hands in its coins and signs.
 * ProcessMessageVeilmix takes in the peer messages, while a maintenance thread drives timeouts,
 * queue completion and new client attempts. Both work on the one VeilmixPool, whose session fields
 * and state are guarded by cs_Veilmix. That lock comes before cs_main, mnodeman.cs, cs_unlock and
 * cs_vNodes, so entry points called with cs_main held only try it. SetNull ends a session and
 * readies the pool for the next.
 */
#include "veilmix.h"

#include "activemasternode.h"
#include "amount.h"
#include "base58.h"
#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "flashlock.h"
#include "hash.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "random.h"
#include "script/interpreter.h"
#include "script/standard.h"
#include "streams.h"
#include "txaccept.h"
#include "timedata.h"
#include "txverify.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"

#include <algorithm>
#include <atomic>
#include <limits>

std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;
CVeilmixPool VeilmixPool;
CVeilmixSigner VeilmixSigner;
std::vector<CVeilmixQueue> vecVeilmixQueue;
std::vector<CTxIn> vecMasternodesUsed;

namespace {

// Constant-initialised, so it is already null when the constructor of VeilmixPool, defined above
// it, reaches NowMillis through SetNull during static initialisation. An initialiser that had to
// run code would come too late for that. It is atomic because the clock can be swapped while other
// threads read it.
std::atomic<int64_t (*)()> g_pfnPoolClock{nullptr};

/**
 * Strong random numbers for the mixing choices that hide who is who: the shuffle of the joint
 * transaction, the session id and the single-denomination pick.
 */
struct CStrongRandom {
    // result_type, min() and max() are what std::shuffle asks of a generator besides the call
    // operator. The full 64-bit range is promised here, so operator() has to fill all eight bytes
    // with random data.
    typedef uint64_t result_type;
    static constexpr uint64_t min() { return 0; }
    static constexpr uint64_t max() { return std::numeric_limits<uint64_t>::max(); }
    uint64_t operator()()
    {
        uint64_t n = 0;
        GetRandBytes((unsigned char*)&n, sizeof(n));
        return n;
    }
};

// Read from the chain parameters, so the masternode's limit and the figure a client shows in its
// status agree within one network.
int PoolSize() { return Params().PoolMaxTransactions(); }

// The casts to the base class select the CNetAddr comparison, which leaves out the port: one host
// on two ports counts as equal.
bool SameHost(const CService& a, const CService& b) { return (const CNetAddr&)a == (const CNetAddr&)b; }

/** An amount in coins with the trailing zeros of its fraction dropped: 1000010000000 gives "10000.1". */
std::string CoinText(CAmount n)
{
    std::string str = strprintf("%d.%08d", n / COIN, n % COIN);
    // The decimal point stops the stripping, so zeros of the whole part stay: 100 coins go from
    // "100.00000000" to "100." and then to "100", and an amount of zero ends as "0".
    while (!str.empty() && str.back() == '0')
        str.pop_back();
    if (!str.empty() && str.back() == '.') str.pop_back();
    return str;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

bool CVeilmixEntry::Add(std::vector<CTxIn> vinIn, CAmount nAmountIn, CTransaction txCollateralIn,
                        std::vector<CTxOut> voutIn)
{
    // An entry is filled once; a second call returns false and changes nothing. The time stamped
    // at the end starts the entry's life, and IsExpired measures it with the same GetTime, so a
    // mock time moves both.
    if (fSet) return false;
    for (const CTxIn& in : vinIn)
        vecInputs.push_back(CTxVMIn(in));
    for (const CTxOut& out : voutIn)
        vecOutputs.push_back(CTxVMOut(out));
    nAmount = nAmountIn;
    txCollateral = txCollateralIn;
    fSet = true;
    nAddedTime = GetTime();
    return true;
}

bool CVeilmixEntry::IsExpired() const { return nAddedTime < GetTime() - VEILMIX_QUEUE_TIMEOUT; }

// The text that is signed and verified. With nDenom 4, nTime 1500000000 and fReady false, the
// vin's text is followed by "415000000000". Sign and CheckSignature must build it byte for byte
// alike, so changing the order or form of a part makes nodes with and without the change refuse
// each other's announcements.
std::string CVeilmixQueue::GetSignatureMessage() const
{
    return vin.ToString() + std::to_string(nDenom) + std::to_string(nTime) + (fReady ? "1" : "0");
}

// Copies the address while the list is locked, as the pointer from Find is to be used only under
// mnodeman.cs. False means that this node's list has no such masternode, and addr is then left as
// it was.
bool CVeilmixQueue::GetAddress(CService& addr) const
{
    LOCK(mnodeman.cs);
    const CMasternode* pmn = mnodeman.Find(vin);
    if (pmn == nullptr) return false;
    addr = pmn->addr;
    return true;
}

// Fills vchSig with the local masternode's signature over the present fields, so nDenom, nTime and
// fReady must be final before the call, and a later change needs a new signature. The result is
// checked at once against the key's own public half. On a node that is no masternode it returns
// false and leaves vchSig alone.
bool CVeilmixQueue::Sign()
{
    if (!fMasterNode) return false;
    // The masternode key lives parsed in locked memory; its text is wiped at start-up.
    const CKey& key = activeMasternode.keyMasternode;
    std::string strError;
    if (!key.IsValid()) {
        LogPrintf("CVeilmixQueue():Relay - ERROR: Invalid Masternodeprivkey: '%s'\n", _("Invalid private key."));
        return false;
    }
    if (!VeilmixSigner.SignMessage(GetSignatureMessage(), strError, vchSig, key)) {
        LogPrintf("CVeilmixQueue():Relay - Sign message failed");
        return false;
    }
    if (!VeilmixSigner.VerifyMessage(key.GetPubKey(), vchSig, GetSignatureMessage(), strError)) {
        LogPrintf("CVeilmixQueue():Relay - Verify message failed");
        return false;
    }
    return true;
}

// Copies the public key out under the list's lock and verifies after releasing it, so the costly
// key recovery does not hold up other users of the list. The key comes from the list and not from
// the message: an announcement passes only when it was signed by the masternode it names.
bool CVeilmixQueue::CheckSignature() const
{
    CPubKey pubKeyMasternode;
    {
        LOCK(mnodeman.cs);
        const CMasternode* pmn = mnodeman.Find(vin);
        if (pmn == nullptr) return false;
        pubKeyMasternode = pmn->pubKeyMasternode;
    }
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, GetSignatureMessage(), strError)) {
        LogPeerPrintf("Veilmix", "ERROR: CVeilmixQueue::CheckSignature() - Got bad Masternode address signature %s \n\n",
                      vin.ToString());
        return false;
    }
    return true;
}

bool CVeilmixQueue::Relay() const
{
    LOCK(cs_vNodes);
    // Not to a peer still in its handshake: a message before our "version" counts as
    // misbehaviour there. The same holds for the session messages below.
    for (CNode* pnode : vNodes)
        if (pnode->fSuccessfullyConnected) pnode->PushMessage("vmq", *this);
    return true;
}

bool CVeilmixQueue::IsExpired() const
{
    // nTime comes from a peer: compared so that no value of it can overflow.
    return nTime < GetTime() - VEILMIX_QUEUE_TIMEOUT;
}

// ---------------------------------------------------------------------------------------------
// Denominations

int CVeilmixPool::GetDenominations(const std::vector<CTxOut>& vout, bool fSingleRandomDenom)
{
    // The result is a bit set: bit i stands for VeilmixDenominations[i] and tells whether that
    // amount occurs, not how often. Outputs of the third, the first and again the third amount
    // give (1 << 2) | (1 << 0) = 5. The bits follow the order of the table, which both ends of a
    // session must share. An empty vout gives 0, the same answer as a set with an amount outside
    // the table.
    std::vector<std::pair<CAmount, bool>> vecDenomUsed;
    for (const CAmount nDenomValue : VeilmixDenominations)
        vecDenomUsed.push_back(std::make_pair(nDenomValue, false));

    // One output that is no denomination makes the whole set 0.
    for (const CTxOut& out : vout) {
        bool fFound = false;
        for (std::pair<CAmount, bool>& s : vecDenomUsed) {
            if (out.nValue == s.first) {
                s.second = true;
                fFound = true;
            }
        }
        if (!fFound) return 0;
    }

    int nDenom = 0;
    int c = 0;
    for (const std::pair<CAmount, bool>& s : vecDenomUsed) {
        // With fSingleRandomDenom a coin is tossed in table order, only an amount that is present
        // can win, and the first winner ends the loop, so at most one bit is set. With two amounts
        // present the first is picked in 1/2 of the calls, the second in 1/4, and 0 comes back in
        // the remaining 1/4. A caller that needs a pick has to draw again.
        const bool fBit = fSingleRandomDenom ? (GetRandInt(2) == 1 && s.second) : s.second;
        if (fBit) nDenom |= 1 << c;
        c++;
        if (fSingleRandomDenom && fBit) break;
    }
    return nDenom;
}

int CVeilmixPool::GetDenominations(const std::vector<CTxVMOut>& vout)
{
    std::vector<CTxOut> vout2(vout.begin(), vout.end());
    return GetDenominations(vout2);
}

// Wraps the amounts in outputs with empty scripts, as only nValue is looked at, and asks for one
// random denomination. A single amount outside the table makes the answer 0 however often it is
// drawn.
int CVeilmixPool::GetDenominationsByAmounts(std::vector<CAmount>& vecAmount)
{
    std::vector<CTxOut> vout;
    for (const CAmount n : vecAmount)
        vout.push_back(CTxOut(n, CScript()));
    return GetDenominations(vout, true);
}

void CVeilmixPool::GetDenominationsToString(int nDenom, std::string& strDenom)
{
    // Each bit is named by the amount it stands for, so the text always matches the outputs.
    strDenom.clear();
    // The bound of 31 keeps the shift below the sign bit of an int. A value with bits 0 and 2 set
    // yields the table's first and third amounts joined by a plus sign; bits beyond the table are
    // passed over, and 0 leaves the text empty.
    for (size_t i = 0; i < VeilmixDenominations.size() && i < 31; i++) {
        if (!(nDenom & (1 << i))) continue;
        if (!strDenom.empty()) strDenom += "+";
        strDenom += CoinText(VeilmixDenominations[i]);
    }
}

// The id may come straight from a peer, so values outside the list have to be answered too: they
// get an empty text. NoError has no case of its own and ends there as well.
std::string CVeilmixPool::GetMessageByID(int nMessageId)
{
    switch (nMessageId) {
    case VeilmixMessageId::InputAlreadyInSession: return _("Already have that input.");
    case VeilmixMessageId::DenominationMismatch: return _("No matching denominations found for mixing.");
    case VeilmixMessageId::EntriesFull: return _("Entries are full.");
    case VeilmixMessageId::EntriesIncompatible: return _("Not compatible with existing transactions.");
    case VeilmixMessageId::FeeTooHigh: return _("Transaction fees are too high.");
    case VeilmixMessageId::CollateralInvalid: return _("Collateral not valid.");
    case VeilmixMessageId::InputInvalid: return _("Input is not valid.");
    case VeilmixMessageId::ScriptInvalid: return _("Invalid script detected.");
    case VeilmixMessageId::TransactionInvalid: return _("Transaction not valid.");
    case VeilmixMessageId::AbovePoolMaximum: return _("Value more than Veilmix pool maximum allows.");
    case VeilmixMessageId::NotInMasternodeList: return _("Not in the Masternode list.");
    case VeilmixMessageId::IncompatibleMode: return _("Incompatible mode.");
    case VeilmixMessageId::NonStandardScript: return _("Non-standard public key detected.");
    case VeilmixMessageId::NotAMasternode: return _("This is not a Masternode.");
    case VeilmixMessageId::QueueFull: return _("Masternode queue is full.");
    case VeilmixMessageId::QueueTooRecent: return _("Last Veilmix was too recent.");
    case VeilmixMessageId::SessionIncomplete: return _("Session not complete!");
    case VeilmixMessageId::MissingInputTx: return _("Missing input transaction information.");
    case VeilmixMessageId::IncompatibleVersion: return _("Incompatible version.");
    case VeilmixMessageId::TransactionCreated: return _("Transaction created successfully.");
    case VeilmixMessageId::EntryAdded: return _("Your entries added successfully.");
    default: return "";
    }
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

CVeilmixPool::CVeilmixPool()
    : nLastStateChange(0), nState(VeilmixPoolState::Idle), nEntriesCount(0), nLastEntryAccepted(0),
      nEntriesAccepted(0), sessionID(0), sessionUsers(0), fSessionMasternodeFound(false), nLastSuccessHeight(0),
      nMinBlockSpacing(0), nLastNewBlockTime(0), sessionDenom(0), nCachedStatusHeight(2147483647),
      fMixingMasternode(false), pClientWallet(nullptr), nStatusCounter(0), fLastEntryAccepted(false)
{
    // Also stamps nLastStateChange, which the list above leaves at 0: CheckTimeout would take a
    // pool dated 0 for one that is long overdue.
    SetNull();
}

// The clock of the session's timeouts, in milliseconds. Mock time does not reach it, since
// GetTimeMillis is never mocked, whereas entries and queue records age by GetTime. A test that
// moves time has to set both.
int64_t CVeilmixPool::NowMillis()
{
    int64_t (*pfn)() = g_pfnPoolClock.load();
    return pfn ? pfn() : GetTimeMillis();
}

// A null pointer brings the system clock back.
void CVeilmixPool::SetClockForTest(int64_t (*pfnClock)()) { g_pfnPoolClock.store(pfnClock); }

// The function must tell by its result whether it took the batch, and it must not wait for the
// wallet's lock, because it can be called while cs_Veilmix is held.
void CVeilmixPool::SetWalletUnlocker(std::function<bool(const std::vector<CTxIn>&)> fn)
{
    LOCK(cs_unlock);
    fnUnlockCoins = fn;
}

// Drops seats, collaterals, entries and the joint transaction, zeroes the ids and sets the state
// to Idle directly, so no status goes to the peers. Coins in vecLockedCoins are not touched: a
// client path has to call UnlockCoins as well, or they stay locked in the wallet. A message that
// must carry the old session's number has to be sent before this call. The last messages, the
// client's collateral and the list of used masternodes outlive it.
void CVeilmixPool::SetNull()
{
    LOCK(cs_Veilmix);
    sessionUsers = 0;
    vecSessionCollaterals.clear();
    vecSessionPeers.clear();
    vecEntries.clear();
    nEntriesCount = 0;
    nLastEntryAccepted = 0;
    nEntriesAccepted = 0;
    fSessionMasternodeFound = false;
    nState = VeilmixPoolState::Idle;
    sessionID = 0;
    sessionDenom = 0;
    finalTransaction.vin.clear();
    finalTransaction.vout.clear();
    nLastStateChange = NowMillis();
}

// Goes further than SetNull: it also forgets the collateral, the used masternodes and the height
// and time that space out the work. The pool's lock is only tried, so the caller must look at the
// result: false means the pool was busy and nothing was changed. UnlockCoins and SetNull take the
// lock again on the same thread, which works because it is recursive.
bool CVeilmixPool::Reset()
{
    TRY_LOCK(cs_Veilmix, lockPool);
    if (!lockPool) return false;
    nLastSuccessHeight = 0;
    nLastNewBlockTime = 0;
    txMyCollateral = CMutableTransaction();
    vecMasternodesUsed.clear();
    UnlockCoins();
    SetNull();
    return true;
}

// Moves the coins to a pending list first and turns to the wallet after the inner scope has ended,
// so cs_unlock is not held during the wallet call. The order is cs_Veilmix, then cs_unlock; taking
// them the other way round elsewhere could deadlock.
void CVeilmixPool::UnlockCoins()
{
    {
        LOCK(cs_Veilmix);
        if (vecLockedCoins.empty()) return;
        LOCK(cs_unlock);
        vecUnlockPending.insert(vecUnlockPending.end(), vecLockedCoins.begin(), vecLockedCoins.end());
        vecLockedCoins.clear();
    }
    ReleaseUnlockedCoins();
}

// Takes the whole pending list in one swap, so two threads cannot offer the same coins, and puts
// the batch back when the wallet refuses it. The maintenance tick calls this too, which retries a
// refused batch until it is taken. Coins queued while the wallet call ran are kept, because the
// batch is appended and not assigned.
void CVeilmixPool::ReleaseUnlockedCoins()
{
    std::vector<CTxIn> vec;
    std::function<bool(const std::vector<CTxIn>&)> fn;
    {
        LOCK(cs_unlock);
        if (vecUnlockPending.empty()) return;
        vec.swap(vecUnlockPending);
        fn = fnUnlockCoins;
    }
    // Without a wallet there is nothing to give back. The function only tries the wallet's lock,
    // so a pool lock held by the caller never waits on it.
    if (!fn || fn(vec)) return;
    LOCK(cs_unlock);
    vecUnlockPending.insert(vecUnlockPending.end(), vec.begin(), vec.end());
}

// A real change restarts nLastStateChange, from which the timeouts count; setting the present
// state again leaves the clock running. A masternode refuses Error and Success, which are outcomes
// for a client to show, so where a client turns to Error after SetNull, a masternode stays Idle.
void CVeilmixPool::UpdateState(unsigned int nNewState)
{
    LOCK(cs_Veilmix);
    if (fMasterNode && (nNewState == VeilmixPoolState::Error || nNewState == VeilmixPoolState::Success)) {
        LogPrint("Veilmix", "CVeilmixPool::UpdateState() - Can't set state to ERROR or SUCCESS as a Masternode. \n");
        return;
    }
    LogPrintf("CVeilmixPool::UpdateState() == %d | %d \n", nState, nNewState);
    if (nState != nNewState) {
        nLastStateChange = NowMillis();
        if (fMasterNode)
            RelayStatus(sessionID, (int)nState, (int)vecEntries.size(), -1, VeilmixMessageId::NoError);
    }
    nState = nNewState;
}

// Called about once a second by the maintenance thread and, at most every ten seconds, by
// NewBlock. A client first hands its closing states to Check, which drops a result that has been
// shown long enough. Then expired queue records and entries are swept, and last the age of the
// state itself is judged.
void CVeilmixPool::CheckTimeout()
{
    if (!fEnableVeilmix && !fMasterNode) return;
    LOCK(cs_Veilmix);

    if (!fMasterNode) {
        if (nState == VeilmixPoolState::Transmitting) {
            LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() -- Session complete -- Running Check()\n");
            Check();
        } else if (nState == VeilmixPoolState::Error) {
            LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() -- Pool error -- Running Check()\n");
            Check();
        } else if (nState == VeilmixPoolState::Success) {
            LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() -- Pool success -- Running Check()\n");
            Check();
        }
    }

    int c = 0;
    // erase returns the next record, so the iterator steps on only when nothing was removed. A
    // record whose nTime DoAutomaticDenominating has set to 0 counts as expired and leaves the
    // list here.
    for (std::vector<CVeilmixQueue>::iterator it = vecVeilmixQueue.begin(); it != vecVeilmixQueue.end(); c++) {
        if (it->IsExpired()) {
            LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() : Removing expired queue entry - %d\n", c);
            it = vecVeilmixQueue.erase(it);
        } else {
            ++it;
        }
    }

    // A client waits VEILMIX_CLIENT_LAG_MS longer than the masternode, so in the normal case the
    // masternode gives up first and the client still hears of it before its own limit ends the
    // session.
    const int64_t nLag = fMasterNode ? 0 : VEILMIX_CLIENT_LAG_MS;
    if (nState == VeilmixPoolState::Queue || nState == VeilmixPoolState::AcceptingEntries) {
        c = 0;
        for (std::vector<CVeilmixEntry>::iterator it = vecEntries.begin(); it != vecEntries.end(); c++) {
            if (!it->IsExpired()) {
                ++it;
                continue;
            }
            LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() : Removing expired entry - %d\n", c);
            it = vecEntries.erase(it);
            const bool fEmpty = vecEntries.empty();
            if (fEmpty) {
                UnlockCoins();
                SetNull();
            }
            if (fMasterNode)
                RelayStatus(sessionID, (int)nState, (int)vecEntries.size(), -1, VeilmixMessageId::NoError);
            // SetNull has cleared vecEntries, so the iterator is dead; the loop must end here and
            // not compare it again.
            if (fEmpty) break;
        }
        if (NowMillis() - nLastStateChange >= VEILMIX_SESSION_TIMEOUT_MS + nLag) {
            UnlockCoins();
            SetNull();
        }
    } else if (NowMillis() - nLastStateChange >= VEILMIX_SESSION_TIMEOUT_MS + nLag) {
        LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() -- Session timed out (%ds) -- resetting\n",
                 (int)(VEILMIX_SESSION_TIMEOUT_MS / 1000));
        UnlockCoins();
        SetNull();
        // Set after SetNull, which would otherwise turn the state back to Idle. The change also
        // restarts the clock, so a client keeps showing the error until Check finds that
        // VEILMIX_RESULT_SHOWN_MS has passed. On a masternode UpdateState refuses the change.
        UpdateState(VeilmixPoolState::Error);
        strLastMessage = _("Session timed out.");
    }

    if (nState == VeilmixPoolState::Signing && NowMillis() - nLastStateChange >= VEILMIX_SIGNING_TIMEOUT_MS + nLag) {
        LogPrint("Veilmix", "CVeilmixPool::CheckTimeout() -- Session timed out (%ds) -- resetting\n",
                 (int)(VEILMIX_SIGNING_TIMEOUT_MS / 1000));
        // Charging reads the entries and their missing signatures, so it has to come before
        // SetNull wipes them. On a client the call returns at once.
        ChargeFees();
        UnlockCoins();
        SetNull();
        UpdateState(VeilmixPoolState::Error);
        strLastMessage = _("Signing timed out.");
    }
}

void CVeilmixPool::NewBlock()
{
    LogPrint("Veilmix", "CVeilmixPool::NewBlock \n");
    {
        LOCK(cs_Veilmix);
        // Lets one call in ten seconds through: after a run at second 100, a call at 109 is
        // dropped (9 <= 9) and one at 110 goes on. The stamp is written under the same hold of the
        // lock as the test, so two threads cannot both pass.
        if (GetTime() - nLastNewBlockTime <= 9) return;
        nLastNewBlockTime = GetTime();
    }
    CheckTimeout();
}

// Checks before it writes: a bad address returns false, and a script set earlier stays in force.
bool CVeilmixPool::SetCollateralAddress(const std::string& strAddress)
{
    CNorvaneAddress address;
    if (!address.SetString(strAddress)) {
        LogPrintf("CVeilmixPool::SetCollateralAddress - Invalid Veilmix collateral address\n");
        return false;
    }
    strCollateralAddress = strAddress;
    scriptCollateralPayee = GetScriptForDestination(address.Get());
    return true;
}

// Written once at start-up before any thread runs, then only read: the masternode list reads it
// under its own lock, which is ordered after cs_Veilmix, so it must not take the pool's lock.
CScript CVeilmixPool::GetCollateralScript() const { return scriptCollateralPayee; }

// The chosen masternode has its own small lock, and its three fields change together under it, so
// a reader never gets the flag of one choice with the address of another. SetNull leaves the
// choice alone; CompletedTransaction clears it, and so does StatusUpdate when it moves on to
// another masternode.
void CVeilmixPool::SetMixingMasternode(const CTxIn& vin, const CService& addr)
{
    LOCK(cs_chosen);
    fMixingMasternode = true;
    vinMixingMasternode = vin;
    addrMixingMasternode = addr;
}

void CVeilmixPool::ClearMixingMasternode()
{
    LOCK(cs_chosen);
    fMixingMasternode = false;
    vinMixingMasternode = CTxIn();
    addrMixingMasternode = CService();
}

// vin and addr are written only when the result is true.
bool CVeilmixPool::GetMixingMasternode(CTxIn& vin, CService& addr) const
{
    LOCK(cs_chosen);
    if (!fMixingMasternode) return false;
    vin = vinMixingMasternode;
    addr = addrMixingMasternode;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The masternode's session steps

bool CVeilmixPool::IsSessionPeer(NodeId nPeerId) const
{
    LOCK(cs_Veilmix);
    return std::find(vecSessionPeers.begin(), vecSessionPeers.end(), nPeerId) != vecSessionPeers.end();
}

// Gives a seat to a "vma" request or says in nMessageIdRet why not. The first request opens the
// session and fixes its denomination and id; later ones must name exactly the same denomination.
// Success raises sessionUsers, and ProcessJoinRequest adds the peer to vecSessionPeers under the
// same hold of cs_Veilmix, which keeps the seat count and the peer list in step.
bool CVeilmixPool::IsCompatibleWithSession(int nDenom, CTransaction txCollateral, int& nMessageIdRet)
{
    LOCK(cs_Veilmix);
    if (nDenom == 0) {
        nMessageIdRet = VeilmixMessageId::DenominationMismatch;
        return false;
    }
    LogPrintf("CVeilmixPool::IsCompatibleWithSession - sessionDenom %d sessionUsers %d\n", sessionDenom, sessionUsers);

    // Tested before any session field changes, so a request with a bad collateral neither opens a
    // session nor takes a seat.
    if (!IsCollateralValid(txCollateral)) {
        LogPrint("Veilmix", "CVeilmixPool::IsCompatibleWithSession - collateral not valid!\n");
        nMessageIdRet = VeilmixMessageId::CollateralInvalid;
        return false;
    }

    if (sessionUsers < 0) sessionUsers = 0;
    if (sessionUsers == 0) {
        sessionUsers = 1;
        sessionDenom = nDenom;
        // GetRandInt(n) yields 0 to n - 1, so ids run from 1 to 999999. The value 0 is kept for
        // "no session", which is what StatusUpdate tests for on a client.
        sessionID = GetRandInt(999999) + 1;
        nLastStateChange = NowMillis();
        // Announces the session as not yet ready (the last argument). ProcessQueue at a receiver
        // stores this form as a session that can be joined; the ready form, sent by
        // CheckForCompleteQueue, calls for the entries instead.
        CVeilmixQueue vmq(nDenom, activeMasternode.GetVin(), GetTime(), false);
        vmq.Sign();
        vmq.Relay();
        UpdateState(VeilmixPoolState::Queue);
        vecSessionCollaterals.push_back(txCollateral);
        return true;
    }

    const bool fAccepting = nState == VeilmixPoolState::Queue || nState == VeilmixPoolState::AcceptingEntries;
    const bool fFull = sessionUsers >= PoolSize();
    if (!fAccepting || fFull) {
        // When both conditions hold the second assignment wins, so a full session that has also
        // moved on reports QueueFull. AcceptingEntries still admits requests because a seat given
        // up in AddEntry can be filled again.
        if (!fAccepting) nMessageIdRet = VeilmixMessageId::IncompatibleMode;
        if (fFull) nMessageIdRet = VeilmixMessageId::QueueFull;
        LogPrintf("CVeilmixPool::IsCompatibleWithSession - incompatible mode, return false %d %d\n",
                  nState != VeilmixPoolState::AcceptingEntries, fFull);
        return false;
    }
    if (nDenom != sessionDenom) {
        nMessageIdRet = VeilmixMessageId::DenominationMismatch;
        return false;
    }

    LogPrintf("CVeilmixPool::IsCompatibleWithSession - compatible\n");
    sessionUsers++;
    nLastStateChange = NowMillis();
    vecSessionCollaterals.push_back(txCollateral);
    return true;
}

// Moves a masternode's session on once the last seat is taken: with a pool size of 3, on the first
// call after the third accepted "vma". The ready announcement is what makes the waiting clients
// run PrepareVeilmixDenominate. The state changes before it is sent and only Queue passes the
// test, so a filled queue is announced as ready once.
void CVeilmixPool::CheckForCompleteQueue()
{
    if (!fEnableVeilmix && !fMasterNode) return;
    LOCK(cs_Veilmix);
    if (nState == VeilmixPoolState::Queue && sessionUsers == PoolSize()) {
        UpdateState(VeilmixPoolState::AcceptingEntries);
        CVeilmixQueue vmq(sessionDenom, activeMasternode.GetVin(), GetTime(), true);
        vmq.Sign();
        vmq.Relay();
    }
}

// Compares sets of denominations, not counts: an entry with one output of an amount matches an
// entry with seven of it. The sets must be equal because an amount that only one entry uses would
// show whose output it is. The first entry merely has to consist of denominations.
bool CVeilmixPool::IsCompatibleWithEntries(const std::vector<CTxOut>& vout)
{
    LOCK(cs_Veilmix);
    const int nDenom = GetDenominations(vout);
    if (nDenom == 0) return false;
    for (const CVeilmixEntry& e : vecEntries) {
        const int nEntryDenom = GetDenominations(e.vecOutputs);
        LogPrintf(" IsCompatibleWithEntries %d %d\n", nDenom, nEntryDenom);
        if (nEntryDenom != nDenom) return false;
    }
    return true;
}

// Accepts a transaction that pays at least VEILMIX_COLLATERAL as its fee, pays only to normal
// payment scripts and passes AcceptableInputs. It must have no lock time, so that it can be
// broadcast as soon as it is to be charged. The test under cs_main comes last, after the cheaper
// ones have sorted out bad input.
bool CVeilmixPool::IsCollateralValid(const CTransaction& txCollateral)
{
    if (txCollateral.vout.empty()) return false;
    if (txCollateral.nLockTime != 0) return false;

    CAmount nValueIn = 0;
    CAmount nValueOut = 0;
    bool fMissingTx = false;
    for (const CTxOut& out : txCollateral.vout) {
        // Each amount is tested on its own and then together with the sum so far, so nValueOut
        // stays within the money range and the addition cannot overflow.
        if (!MoneyRange(out.nValue) || !MoneyRange(nValueOut + out.nValue)) return false;
        nValueOut += out.nValue;
        if (!out.scriptPubKey.IsNormalPaymentScript()) {
            LogPeerPrintf("Veilmix", "CVeilmixPool::IsCollateralValid - Invalid Script %s\n", txCollateral.ToString());
            return false;
        }
    }
    for (const CTxIn& in : txCollateral.vin) {
        CTransaction txPrev;
        uint256 hashBlock;
        if (GetTransaction(in.prevout.hash, txPrev, hashBlock, true)) {
            // An index beyond the previous transaction's outputs adds nothing to nValueIn, so such
            // an input cannot raise the fee counted below. A transaction that is not found at all
            // refuses the collateral.
            if (in.prevout.n < txPrev.vout.size()) {
                if (!MoneyRange(nValueIn + txPrev.vout[in.prevout.n].nValue)) return false;
                nValueIn += txPrev.vout[in.prevout.n].nValue;
            }
        } else {
            fMissingTx = true;
        }
    }
    if (fMissingTx) {
        LogPrint("Veilmix", "CVeilmixPool::IsCollateralValid - Unknown inputs in collateral transaction - %s\n",
                 txCollateral.ToString());
        return false;
    }
    // The fee is inputs less outputs. With the constant at ten coins, inputs of 25 and an output
    // of 15 just pass, while an output of 15.1 leaves 9.9 and is refused.
    if (nValueIn - nValueOut < VEILMIX_COLLATERAL) {
        LogPrint("Veilmix", "CVeilmixPool::IsCollateralValid - did not include enough fees in transaction %d\n%s\n",
                 nValueOut - nValueIn, txCollateral.ToString());
        return false;
    }

    LogPrint("Veilmix", "CVeilmixPool::IsCollateralValid %s\n", txCollateral.ToString());
    {
        LOCK(cs_main);
        CValidationState state;
        if (!AcceptableInputs(mempool, state, txCollateral, true, nullptr, false, false)) {
            if (fDebug) LogPrintf("CVeilmixPool::IsCollateralValid - didn't pass IsAcceptable\n");
            return false;
        }
    }
    return true;
}

// The last checks before an entry joins the session. A seated peer whose data fails here loses its
// seat and has to ask again with "vma", whereas the earlier refusals in ProcessEntry leave the
// seat as it is. On a masternode nMessageIdRet carries the reason, or EntryAdded on success.
bool CVeilmixPool::AddEntry(NodeId nPeerId, const std::vector<CTxIn>& newInput, const CAmount& nAmount,
                            const CTransaction& txCollateral, const std::vector<CTxOut>& newOutput, int& nMessageIdRet)
{
    if (!fMasterNode) return false;
    LOCK(cs_Veilmix);

    // Only an admitted peer without an entry may add one; an outsider's refusal costs no seat.
    std::vector<NodeId>::iterator itSeat = std::find(vecSessionPeers.begin(), vecSessionPeers.end(), nPeerId);
    bool fHasEntry = false;
    for (const CVeilmixEntry& e : vecEntries)
        fHasEntry = fHasEntry || e.nPeerId == nPeerId;
    if (itSeat == vecSessionPeers.end() || fHasEntry) {
        LogPrint("Veilmix", "CVeilmixPool::AddEntry - peer %d holds no free seat\n", nPeerId);
        nMessageIdRet = VeilmixMessageId::IncompatibleMode;
        return false;
    }
    // Lowers the count and takes the peer off the list together. The count then lies below
    // PoolSize(), so ProcessEntry answers SessionIncomplete until another "vma" fills the seat.
    // itSeat stays valid because nothing else in this call changes vecSessionPeers; erase ends
    // that, so a path may run this only once and must return afterwards.
    auto GiveUpSeat = [&]() {
        sessionUsers--;
        vecSessionPeers.erase(itSeat);
    };

    bool fInputValid = nAmount >= 0;
    for (const CTxIn& in : newInput)
        fInputValid = fInputValid && !in.prevout.IsNull();
    if (!fInputValid) {
        LogPrint("Veilmix", "CVeilmixPool::AddEntry - input not valid!\n");
        nMessageIdRet = VeilmixMessageId::InputInvalid;
        GiveUpSeat();
        return false;
    }
    if (!IsCollateralValid(txCollateral)) {
        LogPrint("Veilmix", "CVeilmixPool::AddEntry - collateral not valid!\n");
        nMessageIdRet = VeilmixMessageId::CollateralInvalid;
        GiveUpSeat();
        return false;
    }
    if ((int)vecEntries.size() >= PoolSize()) {
        LogPrint("Veilmix", "CVeilmixPool::AddEntry - entries is full!\n");
        nMessageIdRet = VeilmixMessageId::EntriesFull;
        GiveUpSeat();
        return false;
    }
    // Signatures are matched to inputs by outpoint, so an outpoint may appear once in a session.
    for (size_t i = 0; i < newInput.size(); i++) {
        const CTxIn& in = newInput[i];
        LogPrint("Veilmix", "looking for vin -- %s\n", in.ToString());
        bool fFound = false;
        // The first loop looks at the earlier inputs of the same message, the next one at those of
        // the stored entries. Inputs A, B, A fail at i = 2, where j = 0 matches.
        for (size_t j = 0; j < i; j++)
            fFound = fFound || newInput[j].prevout == in.prevout;
        for (const CVeilmixEntry& e : vecEntries)
            for (const CTxVMIn& s : e.vecInputs)
                fFound = fFound || s.prevout == in.prevout;
        if (fFound) {
            LogPrint("Veilmix", "CVeilmixPool::AddEntry - found in vin\n");
            nMessageIdRet = VeilmixMessageId::InputAlreadyInSession;
            GiveUpSeat();
            return false;
        }
    }

    CVeilmixEntry entry;
    entry.Add(newInput, nAmount, txCollateral, newOutput);
    // Ties the entry to its sender: AddScriptSig takes signatures for these inputs only from this
    // peer.
    entry.nPeerId = nPeerId;
    vecEntries.push_back(entry);
    LogPrint("Veilmix", "CVeilmixPool::AddEntry -- adding %s\n", newInput.empty() ? "" : newInput[0].ToString());
    nMessageIdRet = VeilmixMessageId::EntryAdded;
    return true;
}

// Drives the session forward. The blocks run in sequence and each looks at nState anew, so on a
// masternode the call after the last entry goes from AcceptingEntries through Finalizing to
// Signing at once, and a call after the last signature goes on to Transmitting and the broadcast.
// On a client it moves Finalizing to Signing and clears a result that has been shown long enough.
void CVeilmixPool::Check()
{
    LOCK(cs_Veilmix);
    if (fMasterNode) {
        LogPrint("Veilmix", "CVeilmixPool::Check() - entries count %lu\n", vecEntries.size());
        LogPrint("Veilmix", "CVeilmixPool::Check() - entries count %lu\n", vecEntries.size());
        if (nState == VeilmixPoolState::AcceptingEntries && (int)vecEntries.size() >= PoolSize()) {
            LogPrint("Veilmix", "CVeilmixPool::Check() -- TRYING TRANSACTION \n");
            UpdateState(VeilmixPoolState::Finalizing);
        }
    }

    if (nState == VeilmixPoolState::Finalizing) {
        LogPrint("Veilmix", "CVeilmixPool::Check() -- FINALIZE TRANSACTIONS\n");
        UpdateState(VeilmixPoolState::Signing);
        if (fMasterNode) {
            // Participants sign the transaction as a whole, so it must be complete and in its
            // final order before it is sent. Inputs therefore start with empty scripts, and a
            // change to vin or vout after the shuffle would make the signatures fail. prevPubKey
            // is carried over from the entry, where ProcessEntry stored it.
            CMutableTransaction txNew;
            for (const CVeilmixEntry& e : vecEntries) {
                for (const CTxVMOut& out : e.vecOutputs)
                    txNew.vout.push_back(out);
                for (const CTxVMIn& in : e.vecInputs) {
                    CTxIn unsigned_in(in.prevout, CScript(), in.nSequence);
                    unsigned_in.prevPubKey = in.prevPubKey;
                    txNew.vin.push_back(unsigned_in);
                }
            }
            // The shuffle is what hides which output belongs to which input.
            CStrongRandom rng;
            std::shuffle(txNew.vin.begin(), txNew.vin.end(), rng);
            std::shuffle(txNew.vout.begin(), txNew.vout.end(), rng);
            LogPrint("Veilmix", "Transaction 1: %s\n", CTransaction(txNew).ToString());
            // Kept in exactly the order that is sent out, because AddScriptSig checks the returned
            // signatures against this copy and fills them into it.
            finalTransaction = txNew;
            RelayFinalTransaction(sessionID, CTransaction(finalTransaction));
        }
    }

    if (fMasterNode && nState == VeilmixPoolState::Signing && SignaturesComplete()) {
        LogPrint("Veilmix", "CVeilmixPool::Check() -- SIGNING\n");
        UpdateState(VeilmixPoolState::Transmitting);
        CheckFinalTransaction();
    }

    // Keeps a client's result on show for VEILMIX_RESULT_SHOWN_MS, since SetNull turns the state,
    // and with it the text of GetStatus, back to idle. Until then DoAutomaticDenominating starts
    // nothing new.
    if ((nState == VeilmixPoolState::Error || nState == VeilmixPoolState::Success) &&
        NowMillis() - nLastStateChange > VEILMIX_RESULT_SHOWN_MS) {
        LogPrint("Veilmix", "CVeilmixPool::Check() -- timeout, RESETTING\n");
        UnlockCoins();
        SetNull();
        if (fMasterNode)
            RelayStatus(sessionID, (int)nState, (int)vecEntries.size(), -1, VeilmixMessageId::NoError);
    }
}

// Without any inputs the answer is true as well, so it says something only in the Signing state,
// where Check asks for it.
bool CVeilmixPool::SignaturesComplete() const
{
    LOCK(cs_Veilmix);
    for (const CVeilmixEntry& e : vecEntries)
        for (const CTxVMIn& in : e.vecInputs)
            if (!in.fHasSig) return false;
    return true;
}

// Tries the script on a copy of finalTransaction, so a bad signature leaves the session's
// transaction as it was. scriptPubKey is the script of the output being spent, as ProcessEntry
// stored it in prevPubKey. An empty one is refused, because against an empty script a mere push of
// a true value would pass as a signature.
bool CVeilmixPool::IsSignatureValid(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int nIndex) const
{
    if (scriptPubKey.empty() || nIndex >= finalTransaction.vin.size()) return false;
    CMutableTransaction txSigned = finalTransaction;
    txSigned.vin[nIndex].scriptSig = scriptSig;
    const MutableTransactionSignatureChecker checker(&txSigned, nIndex);
    if (!VerifyScript(scriptSig, scriptPubKey, VERIFY_P2SH | VERIFY_STRICT_ENCODING, checker)) {
        LogPrint("Veilmix", "CVeilmixPool::SignatureValid() - Signing - Error signing input %u\n", nIndex);
        return false;
    }
    LogPrint("Veilmix", "CVeilmixPool::SignatureValid() - Signing - Successfully validated input\n");
    return true;
}

// The input is looked up twice: in the entries, to learn who owns it and which script it must
// satisfy, and in finalTransaction, where the shuffle has given it another index. Only when all
// tests have passed is the signature stored in both places: fHasSig is what SignaturesComplete
// looks at, and the script in finalTransaction is what gets broadcast. A refusal changes nothing.
bool CVeilmixPool::AddScriptSig(NodeId nPeerId, const CTxIn& newVin)
{
    LOCK(cs_Veilmix);
    LogPrint("Veilmix", "CVeilmixPool::AddScriptSig -- new sig  %s\n", newVin.scriptSig.ToString().substr(0, 24));
    if (nState != VeilmixPoolState::Signing) return false;

    // The entry input with that outpoint and sequence; the session holds each outpoint once.
    CVeilmixEntry* pEntry = nullptr;
    CTxVMIn* pInput = nullptr;
    for (CVeilmixEntry& e : vecEntries) {
        for (CTxVMIn& in : e.vecInputs) {
            if (in.prevout == newVin.prevout && in.nSequence == newVin.nSequence) {
                pEntry = &e;
                pInput = &in;
            }
        }
    }
    int nPos = -1;
    for (size_t i = 0; i < finalTransaction.vin.size(); i++)
        if (finalTransaction.vin[i].prevout == newVin.prevout && finalTransaction.vin[i].nSequence == newVin.nSequence)
            nPos = (int)i;
    if (pInput == nullptr || nPos < 0) {
        LogPrintf("CVeilmixPool::AddScriptSig -- Couldn't set sig!\n");
        return false;
    }
    // Only the participant whose entry holds the input signs it.
    if (pEntry->nPeerId != nPeerId) {
        LogPrint("Veilmix", "CVeilmixPool::AddScriptSig - input of another participant\n");
        return false;
    }
    // The first valid signature stays. A repeat returns false, so ProcessSignatures does not count
    // it as progress.
    if (pInput->fHasSig) {
        LogPrint("Veilmix", "CVeilmixPool::AddScriptSig - already exists\n");
        return false;
    }
    if (!IsSignatureValid(newVin.scriptSig, pInput->prevPubKey, (unsigned int)nPos)) {
        LogPrint("Veilmix", "CVeilmixPool::AddScriptSig - Invalid Sig\n");
        return false;
    }

    LogPrint("Veilmix", "CVeilmixPool::AddScriptSig -- sig %s\n", newVin.ToString());
    finalTransaction.vin[nPos].scriptSig = newVin.scriptSig;
    finalTransaction.vin[nPos].prevPubKey = pInput->prevPubKey;
    LogPrint("Veilmix", "CVeilmixPool::AddScriptSig -- adding to finalTransaction  %s\n", newVin.scriptSig.ToString());
    pInput->scriptSig = newVin.scriptSig;
    pInput->fHasSig = true;
    LogPrint("Veilmix", "CVeilmixPool::AddScriptSig -- adding  %s\n", newVin.scriptSig.ToString());
    return true;
}

// Submits the signed joint transaction to the node's own memory pool, then signs and announces a
// broadcast record for it. Whether the pool takes it or not, "vmc" is sent before SetNull, because
// the message needs the sessionID that SetNull zeroes. A return on a key or signature failure
// leaves the state at Transmitting, and CheckTimeout ends the session later.
void CVeilmixPool::CheckFinalTransaction()
{
    if (!fMasterNode) return;
    LOCK(cs_Veilmix);
    const CTransaction txNew(finalTransaction);
    {
        LOCK(cs_main);
        LogPrint("Veilmix", "Transaction 2: %s\n", txNew.ToString());
        CValidationState state;
        if (!AcceptToMemoryPool(mempool, state, txNew, false, nullptr, true, true)) {
            LogPrintf("CVeilmixPool::Check() - CommitTransaction : Error: Transaction not valid\n");
            RelayCompletedTransaction(sessionID, true, VeilmixMessageId::TransactionInvalid);
            SetNull();
            UpdateState(VeilmixPoolState::AcceptingEntries);
            return;
        }
    }

    LogPrintf("CVeilmixPool::Check() -- IS MASTER -- TRANSMITTING VEILMIX\n");
    // Read once and used twice, in the signed text and in the record. A second reading could
    // differ by a second, and the signature would then not match the record's sigTime.
    const int64_t sigTime = GetAdjustedTime();
    const std::string strMessage = txNew.GetHash().ToString() + std::to_string(sigTime);
    std::string strError;
    std::vector<unsigned char> vchSig;
    // The masternode key lives parsed in locked memory (its text is wiped at start-up); the key
    // itself is never written to the log.
    const CKey& key = activeMasternode.keyMasternode;
    if (!key.IsValid()) {
        LogPrintf("CVeilmixPool::Check() - ERROR: Invalid Masternodeprivkey\n");
        return;
    }
    const CPubKey pubkey = key.GetPubKey();
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, key)) {
        LogPrintf("CVeilmixPool::Check() - Sign message failed\n");
        return;
    }
    if (!VeilmixSigner.VerifyMessage(pubkey, vchSig, strMessage, strError)) {
        LogPrintf("CVeilmixPool::Check() - Verify message failed\n");
        return;
    }

    {
        LOCK(cs_main);
        // A record already held for this hash is kept with its own time and signature. Storing
        // comes before RelayInv, so the hash is not announced ahead of the data.
        if (!mapVeilmixBroadcastTxes.count(txNew.GetHash())) {
            CVeilmixBroadcastTx vmtx;
            vmtx.tx = txNew;
            vmtx.vin = activeMasternode.vin;
            vmtx.vchSig = vchSig;
            vmtx.sigTime = sigTime;
            mapVeilmixBroadcastTxes.insert(std::make_pair(txNew.GetHash(), vmtx));
        }
    }
    RelayInv(CInv(MSG_VMTX, txNew.GetHash()));
    RelayCompletedTransaction(sessionID, false, VeilmixMessageId::TransactionCreated);
    // Has to run before SetNull, which clears the collaterals it draws from.
    ChargeRandomFees();
    LogPrint("Veilmix", "CVeilmixPool::Check() -- COMPLETED -- RESETTING\n");
    SetNull();
    RelayStatus(sessionID, (int)nState, 0, -1, VeilmixMessageId::NoError);
}

namespace {

/** Broadcasts a charged collateral; only one the memory pool accepted is relayed. */
bool ChargeCollateral(const CTransaction& txCollateral, bool fLimitFree, const char* pszError)
{
    bool fAccepted;
    {
        LOCK(cs_main);
        CValidationState state;
        // A collateral's fee is ten coins by design, far above the absurd-fee ceiling of a small
        // transaction, so that check would refuse every charge.
        fAccepted = AcceptToMemoryPool(mempool, state, txCollateral, fLimitFree, nullptr, false, false);
    }
    if (!fAccepted) {
        LogPrintf("%s", pszError);
        return false;
    }
    RelayTransaction(txCollateral);
    return true;
}

// Yields 0 to 99, so the test "> 33" holds for 66 of the 100 values and lets the other 34 go on.
int RandomPercent() { return GetRandInt(100); }

} // namespace

// Charges at most one offender a call, and only by chance. With a pool size of 3 and one offence,
// the first draw goes on in 34 of 100 cases and the last in 99 (r must exceed 0), about 34 percent
// in all. Two offences must also pass the draw at nPoolSize - 1 and need r above 50: 0.34 * 0.34 *
// 0.49, about 6 percent. Three are not charged at all.
void CVeilmixPool::ChargeFees()
{
    if (!fMasterNode) return;
    LOCK(cs_Veilmix);
    if (RandomPercent() > 33) return;

    // Collateral hashes that came with an entry.
    std::vector<uint256> vEntryCollaterals;
    for (const CVeilmixEntry& e : vecEntries)
        vEntryCollaterals.push_back(e.txCollateral.GetHash());
    auto fHasEntry = [&](const CTransaction& tx) {
        return std::find(vEntryCollaterals.begin(), vEntryCollaterals.end(), tx.GetHash()) != vEntryCollaterals.end();
    };
    auto fUnsigned = [](const CVeilmixEntry& e) {
        for (const CTxVMIn& in : e.vecInputs)
            if (!in.fHasSig) return true;
        return false;
    };

    int nOffences = 0;
    if (nState == VeilmixPoolState::AcceptingEntries) {
        for (const CTransaction& tx : vecSessionCollaterals) {
            if (fHasEntry(tx)) continue;
            LogPrintf("CVeilmixPool::ChargeFees -- found uncooperative node (didn't send transaction). Found offence.\n");
            nOffences++;
        }
    }
    if (nState == VeilmixPoolState::Signing) {
        for (const CVeilmixEntry& e : vecEntries)
            for (const CTxVMIn& in : e.vecInputs)
                if (!in.fHasSig) {
                    LogPrintf("CVeilmixPool::ChargeFees -- found uncooperative node (didn't sign). Found offence\n");
                    nOffences++;
                }
    }

    const int nPoolSize = PoolSize();
    if (nOffences >= nPoolSize - 1 && RandomPercent() > 33) return;
    // When everyone offended the fault is more likely ours.
    if (nOffences >= nPoolSize) return;

    const int nTarget = nOffences > 1 ? 50 : 0;
    const int r = RandomPercent();
    if (r <= nTarget) return;

    if (nState == VeilmixPoolState::AcceptingEntries) {
        for (const CTransaction& tx : vecSessionCollaterals) {
            if (fHasEntry(tx)) continue;
            LogPrintf("CVeilmixPool::ChargeFees -- found uncooperative node (didn't send transaction). charging fees.\n");
            ChargeCollateral(tx, true, "CVeilmixPool::ChargeFees() : Error: Transaction not valid\n");
            return;
        }
    }
    if (nState == VeilmixPoolState::Signing) {
        for (const CVeilmixEntry& e : vecEntries) {
            if (!fUnsigned(e)) continue;
            LogPrintf("CVeilmixPool::ChargeFees -- found uncooperative node (didn't sign). charging fees.\n");
            ChargeCollateral(e.txCollateral, false, "CVeilmixPool::ChargeFees() : Error: Transaction not valid\n");
            // The first entry that lacks a signature ends the search, whether or not the memory
            // pool took its collateral.
            return;
        }
    }
}

// Draws for each collateral of the session on its own: the values 0 to 10, 11 of 100, charge it.
// Three seats thus give 0.33 charges a session on average, and more than one can be hit at once.
// CheckFinalTransaction calls this only after the joint transaction was accepted.
void CVeilmixPool::ChargeRandomFees()
{
    if (!fMasterNode) return;
    LOCK(cs_Veilmix);
    for (const CTransaction& tx : vecSessionCollaterals) {
        if (RandomPercent() > 10) continue;
        LogPrintf("CVeilmixPool::ChargeRandomFees -- charging random fees. %u\n", 0);
        ChargeCollateral(tx, true, "CVeilmixPool::ChargeRandomFees() : Error: Transaction not valid\n");
    }
}

// ---------------------------------------------------------------------------------------------
// The client's session steps

namespace {

/** The tip's height; -1 before the chain has a tip. */
int TipHeight()
{
    LOCK(cs_main);
    return chainActive.Tip() ? chainActive.Height() : -1;
}

/** The smallest mixing denomination; 0 before the table is filled. */
CAmount SmallestDenomination() { return VeilmixDenominations.empty() ? 0 : VeilmixDenominations.back(); }

/** Opens or reuses a mixing connection to addr, sends it "vma" and lets the reference go. */
bool SendJoinRequest(const CService& addr, int nDenom, const CTransaction& txCollateral)
{
    CNode* pnode = ConnectNode(CAddress(addr), nullptr, true);
    if (pnode == nullptr) return false;
    pnode->PushMessage("vma", nDenom, txCollateral);
    pnode->Release();
    return true;
}

} // namespace

void CVeilmixPool::SetClientWallet(CVeilmixClientWallet* pwallet)
{
    // The pool does not own the wallet. pClientWallet may be null, and the client steps test for
    // that before they use it.
    LOCK(cs_Veilmix);
    pClientWallet = pwallet;
}

// One step of the client's work: each call does the first thing that is due, be it splitting
// coins, making collateral or asking a masternode for a seat. A dry run stops after the balance
// and coin checks and only tells whether there is work. Many refusals leave their reason in
// strAutoResult, which GetStatus shows. The maintenance tick calls again while the pool is idle,
// so a false result needs no handling.
bool CVeilmixPool::DoAutomaticDenominating(bool fDryRun)
{
    if (!fEnableVeilmix || fMasterNode) return false;
    // Only tried: RPC and the wallet call this with cs_main and the wallet's lock held.
    TRY_LOCK(cs_Veilmix, lockPool);
    if (!lockPool) {
        strAutoResult = _("Lock is already in place.");
        return false;
    }
    if (nState == VeilmixPoolState::Error || nState == VeilmixPoolState::Success) return false;
    if (!vecEntries.empty()) {
        strAutoResult = _("Mixing in progress...");
        return false;
    }
    CVeilmixClientWallet* pwallet = pClientWallet;
    if (pwallet == nullptr) {
        strAutoResult = _("Wallet is not loaded.");
        return false;
    }
    if (!masternodeSync.IsBlockchainSynced()) {
        strAutoResult = _("Can't mix while sync in progress.");
        return false;
    }
    if (!fDryRun && pwallet->IsLocked()) {
        strAutoResult = _("Wallet is locked.");
        return false;
    }
    const int nHeight = TipHeight();
    // With a spacing of 15 and a success at height 1000, attempts wait until height 1015. The
    // height is set when coins were split, collateral was made or a session completed;
    // ReadVeilmixOptions sets the spacing for a liquidity provider, and otherwise it starts at 0
    // and holds nothing back.
    if (nHeight - nLastSuccessHeight < nMinBlockSpacing) {
        LogPrintf("CVeilmixPool::DoAutomaticDenominating - Last successful Veilmix action was too recent\n");
        strAutoResult = _("Last successful Veilmix action was too recent.");
        return false;
    }
    if (mnodeman.size() == 0) {
        LogPrint("Veilmix", "CVeilmixPool::DoAutomaticDenominating - No Masternodes detected\n");
        strAutoResult = _("No Masternodes detected.");
        return false;
    }

    // The least amount worth starting for: five of the smallest denomination plus one collateral,
    // or plus five collaterals while the wallet has no inputs for one. With a smallest
    // denomination of 1 and a collateral of 10 coins that makes 15 or 55.
    CAmount nLowestDenom = SmallestDenomination() * 5 + VEILMIX_COLLATERAL;
    if (!pwallet->HasCollateralInputs(true)) nLowestDenom += VEILMIX_COLLATERAL * 4;

    // What is missing to the target, cut down to what one session may take and to what the wallet
    // can offer. When the target is already reached the value is 0 or below, and the test that
    // follows ends the call.
    CAmount nBalanceNeedsAnonymized = (CAmount)nAnonymizeTLXAmount * COIN - pwallet->GetAnonymizedBalance();
    nBalanceNeedsAnonymized = std::min(nBalanceNeedsAnonymized, VEILMIX_POOL_MAX);
    nBalanceNeedsAnonymized = std::min(nBalanceNeedsAnonymized, pwallet->GetAnonymizableBalance());
    if (nBalanceNeedsAnonymized < nLowestDenom) {
        LogPrintf("DoAutomaticDenominating : No funds detected in need of denominating \n");
        strAutoResult = _("No funds detected in need of denominating.");
        return false;
    }
    LogPrint("Veilmix", "DoAutomaticDenominating : nLowestDenom=%d, nBalanceNeedsAnonymized=%d\n", nLowestDenom,
             nBalanceNeedsAnonymized);

    std::vector<CTxIn> vCoins;
    CAmount nValueIn = 0;
    if (!pwallet->SelectCoinsVeil(COIN / 100, nBalanceNeedsAnonymized, vCoins, nValueIn, 0, nVeilmixRounds)) {
        nValueIn = 0;
        vCoins.clear();
        // The first selection found nothing, so this second one, with other round limits and a
        // very high cap, tells whether there are coins that have to be split into denominations
        // first. On this path the call ends without asking a masternode.
        if (!pwallet->SelectCoinsVeil(COIN / 100, 9999999 * COIN, vCoins, nValueIn, -2, 0)) {
            LogPrintf("DoAutomaticDenominating : Can't denominate - no compatible inputs left\n");
            strAutoResult = _("Can't denominate: no compatible inputs left.");
            return false;
        }
        // Coins that are in denominations already but not yet anonymized. If 1000 are needed and
        // 600 are of this kind, 400 are left to split, or less when the selected inputs are worth
        // less.
        const CAmount nOnlyDenominated =
            pwallet->GetDenominatedBalance(true) + pwallet->GetDenominatedBalance(false) - pwallet->GetAnonymizedBalance();
        CAmount nToDenominate = std::min(nBalanceNeedsAnonymized - nOnlyDenominated, nValueIn);
        if (nToDenominate < nLowestDenom) return false;
        if (fDryRun) return true;
        return CreateDenominated(nToDenominate);
    }
    if (fDryRun) return true;

    const CAmount nOnlyDenominated =
        pwallet->GetDenominatedBalance(true) + pwallet->GetDenominatedBalance(false) - pwallet->GetAnonymizedBalance();
    const CAmount nToDenominate = nBalanceNeedsAnonymized - nOnlyDenominated;
    // Holds when the denominated coins cover less than half the need. With a need of 1000, 400 of
    // them leave 600 and cause a split (400 < 600), while 600 leave 400 and the call goes on
    // towards a session.
    if (nOnlyDenominated < nToDenominate) return CreateDenominated(nToDenominate);

    // When HasCollateralInputs(false) finds inputs that the call with true did not, this step
    // waits for a later call. When neither finds any, MakeCollateralAmounts creates them.
    if (!pwallet->HasCollateralInputs(true)) {
        if (pwallet->HasCollateralInputs(false)) return false;
        return MakeCollateralAmounts();
    }

    if (fSessionMasternodeFound) {
        strAutoResult = _("Mixing in progress...");
        return false;
    }

    // A fresh attempt starts here, so coins and fields left from the last one are cleared. The
    // test above it keeps this from wiping a session in which a masternode has already granted a
    // seat.
    UnlockCoins();
    SetNull();
    // Ranges from 0 to 99. The test for more than 33 further down holds for 66 of these values, so
    // about two attempts in three look through the announced sessions before a masternode is
    // picked at random.
    const int nUseQueue = GetRandInt(100);
    UpdateState(VeilmixPoolState::AcceptingEntries);

    if (pwallet->HasUnconfirmedDenominated()) {
        LogPrintf("DoAutomaticDenominating -- Found unconfirmed denominated outputs, will wait till they confirm to continue.\n");
        strAutoResult = _("Found unconfirmed denominated outputs, will wait till they confirm to continue.");
        return false;
    }

    std::string strReason;
    // A collateral made earlier is reused while IsCollateralValid still passes it and is replaced
    // otherwise. The same transaction goes out with the request for a seat and later with the
    // entry.
    if (txMyCollateral.vin.empty() && txMyCollateral.vout.empty()) {
        if (!pwallet->CreateCollateralTransaction(txMyCollateral, strReason)) {
            LogPrintf("%s -- create collateral error: %s\n", "DoAutomaticDenominating", strReason);
            return false;
        }
    } else if (!IsCollateralValid(CTransaction(txMyCollateral))) {
        LogPrintf("%s -- invalid collateral, recreating...\n", "DoAutomaticDenominating");
        if (!pwallet->CreateCollateralTransaction(txMyCollateral, strReason)) {
            LogPrintf("%s -- create collateral error: %s\n", "DoAutomaticDenominating", strReason);
            return false;
        }
    }

    const int nEnabled = mnodeman.CountEnabled(ActiveProtocol());
    // Keeps recently asked masternodes out of the choice while leaving some to choose from. With
    // 25 enabled the threshold is 22 (22.5 cut off), and the oldest records go until 22 are left.
    // Without this the list would in time hold all of them, and the random pick below would find
    // none.
    const int nThreshold = (int)(nEnabled * 0.9);
    LogPrint("Veilmix", "Checking vecMasternodesUsed size %d threshold %d\n", (int)vecMasternodesUsed.size(), nThreshold);
    while ((int)vecMasternodesUsed.size() > nThreshold) {
        vecMasternodesUsed.erase(vecMasternodesUsed.begin());
        LogPrint("Veilmix", "  vecMasternodesUsed size %d threshold %d\n", (int)vecMasternodesUsed.size(), nThreshold);
    }

    // Preferably a session some masternode announced already.
    if (nUseQueue > 33) {
        for (CVeilmixQueue& vmq : vecVeilmixQueue) {
            CService addr;
            // Marks a record that has been tried already: it is set to 0 below whether or not the
            // connection worked, and CheckTimeout then removes it as expired.
            if (vmq.nTime == 0) continue;
            if (!vmq.GetAddress(addr)) continue;
            if (vmq.IsExpired()) continue;
            CMasternode mn;
            if (!mnodeman.Get(vmq.vin, mn) || mn.nProtocolVersion < ActiveProtocol()) continue;
            // A session of the 1.00001 coin denomination alone is never joined.
            if (vmq.nDenom & (1 << 4)) continue;
            if (std::find(vecMasternodesUsed.begin(), vecMasternodesUsed.end(), vmq.vin) != vecMasternodesUsed.end())
                continue;

            // This selection only proves that the wallet can serve the announced denominations;
            // the coins found are dropped. PrepareVeilmixDenominate lets the wallet choose the
            // real inputs when the masternode reports the queue as ready.
            std::vector<CTxIn> vTempCoins;
            CAmount nTempValue = 0;
            if (!pwallet->SelectCoinsByDenominations(vmq.nDenom, COIN / 100, nBalanceNeedsAnonymized, vTempCoins,
                                                     nTempValue, 0, nVeilmixRounds)) {
                LogPrintf("DoAutomaticDenominating --- Couldn't match denominations %d\n", vmq.nDenom);
                continue;
            }
            if (!mnodeman.Get(vmq.vin, mn)) {
                LogPrintf("DoAutomaticDenominating --- vmq vin %s is not in masternode list!", vmq.vin.ToString());
                continue;
            }
            LogPrintf("DoAutomaticDenominating --- attempt to connect to masternode from queue %s\n", addr.ToString());
            // Restarts the session clock, so that the wait for this masternode is not cut short by
            // time spent on earlier records.
            nLastStateChange = NowMillis();
            sessionDenom = vmq.nDenom;
            if (SendJoinRequest(addr, sessionDenom, CTransaction(txMyCollateral))) {
                SetMixingMasternode(vmq.vin, addr);
                vecMasternodesUsed.push_back(vmq.vin);
                LogPrintf("DoAutomaticDenominating --- connected (from queue), sending vma for %d - %s\n", sessionDenom,
                          addr.ToString());
                strAutoResult = _("Mixing in progress...");
                vmq.nTime = 0;
                return true;
            }
            LogPrintf("DoAutomaticDenominating --- error connecting \n");
            strAutoResult = _("Error connecting to Masternode.");
            vmq.nTime = 0;
        }
    }

    // A liquidity provider only joins sessions others opened.
    if (nLiquidityProvider != 0) return false;

    // Opens a session at a randomly picked masternode. Each way round the loop either raises
    // nAttempt or returns, so there are at most ten tries.
    for (int nAttempt = 0; nAttempt < 10;) {
        CTxIn vinChosen;
        CService addrChosen;
        int64_t nLastVmq = 0;
        {
            // pmn points into the list and is to be used only under this lock. What is needed
            // later is copied out, and the lock is released before the slow connection attempt.
            LOCK(mnodeman.cs);
            CMasternode* pmn = mnodeman.FindRandomNotInVec(vecMasternodesUsed, ActiveProtocol());
            if (pmn == nullptr) {
                LogPrintf("DoAutomaticDenominating --- Can't find random masternode!\n");
                strAutoResult = _("Can't find random Masternode.");
                return false;
            }
            vinChosen = pmn->vin;
            addrChosen = pmn->addr;
            nLastVmq = pmn->nLastVmq;
            // A masternode has to let a fifth of the enabled count in queue announcements pass
            // between two of its own. With 100 enabled, its last at 50 and a count of 69, 50 + 20
            // > 69 skips it; at a count of 70 it is eligible. ProcessJoinRequest applies the same
            // rule at the other end, so asking earlier would only bring a refusal.
            if (nLastVmq != 0 && nLastVmq + nEnabled / 5 > mnodeman.nVmqCount) {
                nAttempt++;
                continue;
            }
        }
        nLastStateChange = NowMillis();
        LogPrintf("DoAutomaticDenominating --- attempt %d connection to Masternode %s\n", nAttempt, addrChosen.ToString());
        // Recorded before connecting, so a masternode that cannot be reached is not drawn again by
        // the next attempt.
        vecMasternodesUsed.push_back(vinChosen);
        std::vector<CAmount> vecAmounts;
        pwallet->ConvertList(vCoins, vecAmounts);
        // A draw among the amounts can miss when none is a denomination: bounded, then give up.
        sessionDenom = 0;
        // A valid amount would have to lose all 100 coin tosses to be missed here, so a result of
        // 0 in practice means that the list is empty or holds an amount outside the table.
        for (int nDraw = 0; nDraw < 100 && sessionDenom == 0; nDraw++)
            sessionDenom = GetDenominationsByAmounts(vecAmounts);
        if (sessionDenom == 0) {
            strAutoResult = _("Can't denominate: no compatible inputs left.");
            return false;
        }
        if (SendJoinRequest(addrChosen, sessionDenom, CTransaction(txMyCollateral))) {
            SetMixingMasternode(vinChosen, addrChosen);
            LogPrintf("DoAutomaticDenominating --- connected, sending vma for %d\n", sessionDenom);
            strAutoResult = _("Mixing in progress...");
            return true;
        }
        nAttempt++;
    }
    strAutoResult = _("No compatible Masternode found.");
    return false;
}

// Success stamps the tip's height, from which the block spacing counts; a failure leaves it alone,
// so a later tick may try again. The wallet pointer is copied under this function's hold of the
// lock and used after it, so the wallet object must outlive the call.
bool CVeilmixPool::CreateDenominated(CAmount nTotalValue)
{
    CVeilmixClientWallet* pwallet;
    {
        LOCK(cs_Veilmix);
        pwallet = pClientWallet;
    }
    if (pwallet == nullptr || !pwallet->CreateDenominated(nTotalValue)) return false;
    LOCK(cs_Veilmix);
    nLastSuccessHeight = TipHeight();
    return true;
}

bool CVeilmixPool::MakeCollateralAmounts()
{
    CVeilmixClientWallet* pwallet;
    {
        LOCK(cs_Veilmix);
        pwallet = pClientWallet;
    }
    if (pwallet == nullptr || !pwallet->MakeCollateralAmounts()) return false;
    LOCK(cs_Veilmix);
    nLastSuccessHeight = TipHeight();
    return true;
}

// Runs when the chosen masternode reports its queue as ready. The wallet answers with an empty
// text on success and with the error otherwise. With nVeilmixRounds at 2 it is asked for the
// ranges 0 to 1 and 1 to 2, and if both fail for 0 to 2 as a whole; the first success ends the
// search, and the last error ends up in strAutoResult.
bool CVeilmixPool::PrepareVeilmixDenominate()
{
    LOCK(cs_Veilmix);
    if (pClientWallet == nullptr) return false;
    std::string strError;
    for (int r = 0; r < nVeilmixRounds; r++) {
        strError = pClientWallet->PrepareVeilmixDenominate(r, r + 1);
        LogPrintf("DoAutomaticDenominating : Running Veilmix denominate for %d rounds. Return '%s'\n", r, strError);
        if (strError.empty()) return true;
    }
    strError = pClientWallet->PrepareVeilmixDenominate(0, nVeilmixRounds);
    LogPrintf("DoAutomaticDenominating : Running Veilmix denominate for all rounds. Return '%s'\n", strError);
    if (strError.empty()) return true;
    strAutoResult = strError;
    LogPrintf("DoAutomaticDenominating : Error running denominate, %s\n", strError);
    return false;
}

// Turns the inputs and outputs the wallet picked into this client's entry and sends it to the
// chosen masternode. The wallet has locked the inputs by now, so past the masternode test each way
// out must either release them through UnlockCoins or leave them in vecLockedCoins, from where a
// later end of the session releases them.
void CVeilmixPool::SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout, CAmount nAmount)
{
    LOCK(cs_Veilmix);
    if (fMasterNode) {
        LogPrintf("CVeilmixPool::SendVeilmixDenominate() - Veilmix from a Masternode is not supported currently.\n");
        return;
    }
    if (txMyCollateral.vin.empty() && txMyCollateral.vout.empty()) {
        LogPrintf("CVeilmixPool:SendVeilmixDenominate() - Veilmix collateral not set");
        // The wallet locked the inputs for this entry; nothing takes them now.
        vecLockedCoins.insert(vecLockedCoins.end(), vin.begin(), vin.end());
        UnlockCoins();
        return;
    }
    // Recorded before the checks that follow, so that a refusal there gives back the collateral's
    // inputs together with those of the entry.
    for (const CTxIn& in : txMyCollateral.vin)
        vecLockedCoins.push_back(in);
    vecLockedCoins.insert(vecLockedCoins.end(), vin.begin(), vin.end());

    if (!fSessionMasternodeFound) {
        LogPrintf("CVeilmixPool::SendVeilmixDenominate() - No Masternode has been selected yet.\n");
        UnlockCoins();
        SetNull();
        return;
    }
    if (!CheckDiskSpace()) {
        UnlockCoins();
        SetNull();
        // With the flag off, the maintenance tick starts no further attempt, since
        // DoAutomaticDenominating tests it first.
        fEnableVeilmix = false;
        LogPrintf("CVeilmixPool::SendVeilmixDenominate() - Not enough disk space, disabling Veilmix.\n");
        return;
    }

    UpdateState(VeilmixPoolState::AcceptingEntries);
    LogPrintf("CVeilmixPool::SendVeilmixDenominate() - Added transaction to pool.\n");
    strLastMessage = "";

    CMutableTransaction tx;
    for (const CTxOut& out : vout)
        tx.vout.push_back(out);
    for (const CTxIn& in : vin) {
        LogPrint("Veilmix", "vmi -- tx in %s\n", in.ToString());
        tx.vin.push_back(in);
    }
    LogPrintf("Submitting tx %s\n", CTransaction(tx).ToString());

    bool fAcceptable;
    {
        // cs_main comes after cs_Veilmix, so waiting for it here is in order.
        LOCK(cs_main);
        CValidationState state;
        fAcceptable = AcceptableInputs(mempool, state, CTransaction(tx), false, nullptr, false, true);
    }
    if (!fAcceptable) {
        LogPrintf("vmi -- transaction not valid! %s \n", CTransaction(tx).ToString());
        UnlockCoins();
        SetNull();
        return;
    }

    CVeilmixEntry e;
    e.Add(vin, nAmount, CTransaction(txMyCollateral), vout);
    vecEntries.push_back(e);
    // DoAutomaticDenominating starts nothing while an entry exists, so index 0 is the entry just
    // added. The stored copy is also what SignFinalTransaction later compares the joint
    // transaction with.
    RelayIn(vecEntries[0].vecInputs, vecEntries[0].nAmount, CTransaction(txMyCollateral), vecEntries[0].vecOutputs);
    Check();
}

// Applies a masternode's "vmsu" on a client. nNewAccepted tells its kind: -1 is a plain progress
// report, 1 accepts and 0 refuses what this client sent. ProcessStatus lets no other value
// through, so nEntriesAccepted grows by at most 1 a message. A client that is showing a final
// result ignores the message altogether.
bool CVeilmixPool::StatusUpdate(int nNewState, int nNewEntriesCount, int nNewAccepted, int nMessageId, int nNewSessionID)
{
    LOCK(cs_Veilmix);
    if (fMasterNode) return false;
    if (nState == VeilmixPoolState::Error || nState == VeilmixPoolState::Success) return false;

    UpdateState((unsigned int)nNewState);
    nEntriesCount = (unsigned int)nNewEntriesCount;
    if (nMessageId != VeilmixMessageId::NoError) strAutoResult = _("Masternode:") + " " + GetMessageByID(nMessageId);
    if (nNewAccepted == -1) return true;

    nEntriesAccepted += nNewAccepted;
    nLastEntryAccepted = nNewAccepted;
    fLastEntryAccepted = nNewAccepted == 1;
    if (nNewAccepted == 0) {
        UpdateState(VeilmixPoolState::Error);
        strLastMessage = GetMessageByID(nMessageId);
        // Another masternode is tried only when the refusal names the accepting state and this
        // client has no session yet. After any other refusal the pool stays in Error until Check
        // clears it.
        if (nNewState == (int)VeilmixPoolState::AcceptingEntries && sessionID == 0 && !fSessionMasternodeFound) {
            LogPrintf("CVeilmixPool::StatusUpdate - entry not accepted by Masternode \n");
            UnlockCoins();
            // DoAutomaticDenominating returns at once in the Error state, so that state has to be
            // left again before the retry. It only tries cs_Veilmix, and as this thread holds the
            // lock already, the try succeeds.
            UpdateState(VeilmixPoolState::AcceptingEntries);
            // Another masternode is picked at once; the refusing one is in the used list.
            ClearMixingMasternode();
            DoAutomaticDenominating(false);
        }
    } else if (nNewAccepted == 1) {
        // The accepting reply is how a client learns the number of its session; from then on
        // ProcessStatus drops plain reports that name another one.
        if (nNewSessionID != 0) {
            sessionID = nNewSessionID;
            LogPrintf("CVeilmixPool::StatusUpdate - set sessionID to %d\n", sessionID);
            fSessionMasternodeFound = true;
        }
        if (nNewState == (int)VeilmixPoolState::AcceptingEntries) {
            LogPrintf("CVeilmixPool::StatusUpdate - entry accepted! \n");
            fSessionMasternodeFound = true;
            UpdateState(VeilmixPoolState::Queue);
        }
    }
    return true;
}

// Signs this client's inputs in the joint transaction and returns the signatures in a single
// "vms". The masternode put the transaction together, so it is first compared with the client's
// own entry: with own outputs of 100 and 10, both must be found and add up to 110. If the 10 is
// missing, nFound is 1 of 2, the session is dropped and nothing is sent.
bool CVeilmixPool::SignFinalTransaction(const CTransaction& finalTransactionNew, CNode* pnode)
{
    LOCK(cs_Veilmix);
    if (fMasterNode) return false;
    finalTransaction = CMutableTransaction(finalTransactionNew);
    LogPrintf("CVeilmixPool::SignFinalTransaction %s", finalTransactionNew.ToString());

    std::vector<CTxIn> sigs;
    for (const CVeilmixEntry& e : vecEntries) {
        for (const CTxVMIn& in : e.vecInputs) {
            int nPos = -1;
            // The inputs come back shuffled, so the position has to be searched. An own input that
            // is not in the transaction is passed over without a signature.
            for (unsigned int i = 0; i < finalTransaction.vin.size(); i++)
                if (finalTransaction.vin[i] == (const CTxIn&)in) nPos = (int)i;
            if (nPos < 0) continue;

            // Every own output must be paid in full before anything is signed.
            int nFound = 0;
            CAmount nValueOut = 0, nValueOwn = 0;
            for (const CTxOut& out : finalTransaction.vout) {
                for (const CTxVMOut& own : e.vecOutputs) {
                    if (out == (const CTxOut&)own) {
                        nFound++;
                        nValueOut += out.nValue;
                        break;
                    }
                }
            }
            for (const CTxVMOut& own : e.vecOutputs)
                nValueOwn += own.nValue;
            if (nFound < (int)e.vecOutputs.size() || nValueOut != nValueOwn) {
                LogPrintf("CVeilmixPool::Sign - My entries are not correct! Refusing to sign. %d entries %d target. \n",
                          nFound, (int)e.vecOutputs.size());
                UnlockCoins();
                SetNull();
                return false;
            }

            LogPrint("Veilmix", "CVeilmixPool::Sign - Signing my input %i\n", nPos);
            if (pClientWallet == nullptr || !pClientWallet->SignInput(finalTransaction, (unsigned int)nPos, in.prevPubKey))
                LogPrint("Veilmix", "CVeilmixPool::Sign - Unable to sign my own transaction! \n");
            sigs.push_back(finalTransaction.vin[nPos]);
            LogPrint("Veilmix", " -- vms %d %d %s\n", nPos, (int)sigs.size(), finalTransaction.vin[nPos].scriptSig.ToString());
        }
        LogPrint("Veilmix", "CVeilmixPool::Sign - txNew:\n%s", CTransaction(finalTransaction).ToString());
    }
    // Goes back over the connection the transaction came from: the masternode takes a signature
    // only from the peer whose entry holds the input.
    if (!sigs.empty() && pnode != nullptr) pnode->PushMessage("vms", sigs);
    return true;
}

// Closes the client's session on the masternode's word. Either outcome returns the locked coins,
// clears the session and forgets the masternode, so that a later tick may start over; only success
// stamps the height that the block spacing counts from. strLastMessage is not among the fields
// SetNull clears.
void CVeilmixPool::CompletedTransaction(bool fError, int nMessageId)
{
    LOCK(cs_Veilmix);
    if (fMasterNode) return;
    if (fError) {
        LogPrintf("CompletedTransaction -- error \n");
        UpdateState(VeilmixPoolState::Error);
        Check();
        UnlockCoins();
        SetNull();
    } else {
        LogPrintf("CompletedTransaction -- success \n");
        UpdateState(VeilmixPoolState::Success);
        UnlockCoins();
        SetNull();
        nLastSuccessHeight = TipHeight();
    }
    ClearMixingMasternode();
    strLastMessage = GetMessageByID(nMessageId);
}

std::string CVeilmixPool::GetStatus()
{
    // Only tried: the Veilmix command asks under cs_main and the wallet's lock.
    TRY_LOCK(cs_Veilmix, lockPool);
    if (!lockPool) return _("Lock is already in place.");
    nStatusCounter += 10;
    const int nHeight = TipHeight();
    // While blocks still have to pass or the chain is not synced, the reason from the last
    // automatic attempt says more than the state does.
    if (nHeight - nLastSuccessHeight < nMinBlockSpacing || !masternodeSync.IsBlockchainSynced()) return strAutoResult;

    // The counter grows by 10 a call, so m runs through 10, 20 and on to 60, then 0, and makes the
    // dots move. In the Queue state 10 to 30 give one dot, 40 and 50 two, 60 three, and 0 starts
    // again with one.
    const int m = nStatusCounter % 70;
    switch (nState) {
    case VeilmixPoolState::Idle:
        return _("Veilmix is idle.");
    case VeilmixPoolState::Queue: {
        const char* pszSuffix = m <= 30 ? "." : (m <= 50 ? ".." : "...");
        return strprintf(_("Submitted to masternode, waiting in queue %s"), pszSuffix);
    }
    case VeilmixPoolState::AcceptingEntries:
        if (nEntriesCount == 0) {
            nStatusCounter = 0;
            return strAutoResult;
        }
        if (fLastEntryAccepted) {
            if (nStatusCounter % 10 == 9) {
                fLastEntryAccepted = false;
                nStatusCounter = 0;
            }
            return _("Veilmix request complete:") + " " + _("Your transaction was accepted into the pool!");
        }
        if (m <= 40) return strprintf(_("Submitted following entries to masternode: %u / %d"), nEntriesCount, PoolSize());
        return strprintf(_("Submitted to masternode, waiting for more entries ( %u / %d ) %s"), nEntriesCount, PoolSize(),
                         m <= 50 ? "." : (m <= 60 ? ".." : "..."));
    case VeilmixPoolState::Finalizing:
        return _("Finalizing transaction.");
    case VeilmixPoolState::Signing:
        if (m <= 40) return _("Found enough users, signing ...");
        return strprintf(_("Found enough users, signing ( waiting %s )"), m <= 50 ? "." : (m <= 60 ? ".." : "..."));
    case VeilmixPoolState::Transmitting:
        return _("Transmitting final transaction.");
    case VeilmixPoolState::Error:
        return _("Veilmix request incomplete:") + " " + strLastMessage + " " + _("Will retry...");
    case VeilmixPoolState::Success:
        return _("Veilmix request complete:") + " " + strLastMessage;
    default:
        return strprintf(_("Unknown state: id = %u"), nState);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

void CVeilmixPool::RelayStatus(int nSessionID, int nStatus, int nEntries, int nAccepted, int nMessageId)
{
    // Goes to all fully connected peers, not just to the participants; a client uses it only when
    // it comes from its chosen masternode and, for a plain report, names its own session. The
    // order of the five values is the one ProcessStatus reads, so the two must change together.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->fSuccessfullyConnected) pnode->PushMessage("vmsu", nSessionID, nStatus, nEntries, nAccepted, nMessageId);
}

void CVeilmixPool::RelayFinalTransaction(int nSessionID, const CTransaction& txNew)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->fSuccessfullyConnected) pnode->PushMessage("vmf", nSessionID, txNew);
}

void CVeilmixPool::RelayCompletedTransaction(int nSessionID, bool fError, int nMessageId)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->fSuccessfullyConnected) pnode->PushMessage("vmc", nSessionID, fError, nMessageId);
}

// Hands the client's entry to the chosen masternode alone, over a connection that is already open.
// If none of the peers matches, nothing is sent and the caller is not told; the entry then ages in
// the pool until CheckTimeout clears it.
void CVeilmixPool::RelayIn(const std::vector<CTxVMIn>& vin, const CAmount& nAmount, const CTransaction& txCollateral,
                           const std::vector<CTxVMOut>& vout)
{
    CTxIn vinMasternode;
    CService addr;
    if (!GetMixingMasternode(vinMasternode, addr)) return;

    // Cuts the pool's own records down to plain inputs and outputs, the form in which ProcessEntry
    // reads them.
    std::vector<CTxIn> vin2(vin.begin(), vin.end());
    std::vector<CTxOut> vout2(vout.begin(), vout.end());
    // Under cs_vNodes throughout, so the peer cannot go away while it is written to.
    LOCK(cs_vNodes);
    // On regtest the host alone has to match; on the other networks the port counts as well.
    const bool fAddressOnly = Params().NetworkID() == CBaseChainParams::REGTEST;
    for (CNode* pnode : vNodes) {
        if (fAddressOnly ? !SameHost(pnode->addr, addr) : !((CService)pnode->addr == addr)) continue;
        LogPrintf("RelayIn - found master, relaying message - %s \n", pnode->addr.ToString());
        pnode->PushMessage("vmi", vin2, nAmount, txCollateral, vout2);
        return;
    }
}

// Answers one peer. With nAccepted at 0 or 1 the message counts as a reply, which a client takes
// even before it knows a session id. Under the lock the session number, the state and the entry
// count belong to the same moment.
void CVeilmixPool::PushStatus(CNode* pnode, int nAccepted, int nMessageId)
{
    LOCK(cs_Veilmix);
    pnode->PushMessage("vmsu", sessionID, (int)nState, (int)vecEntries.size(), nAccepted, nMessageId);
}

// The gate in front of "vmsu", "vmf" and "vmc". Without a chosen masternode the answer is false,
// so a client that is not mixing drops all three. Only the host is compared, not the port.
bool CVeilmixPool::IsFromMixingMasternode(const CNode* pfrom) const
{
    LOCK(cs_chosen);
    return fMixingMasternode && SameHost(pfrom->addr, addrMixingMasternode);
}

// Other commands return early with vRecv unread. Nothing is handled before the chain is synced, as
// collaterals and inputs could not be looked up reliably until then. A message that ends too early
// makes the stream throw, which none of the handlers here catches, so the caller has to.
void CVeilmixPool::ProcessMessageVeilmix(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    if (fLiteMode) return;
    if (strCommand != "vma" && strCommand != "vmq" && strCommand != "vmi" && strCommand != "vmsu" &&
        strCommand != "vms" && strCommand != "vmf" && strCommand != "vmc")
        return;
    if (!masternodeSync.IsBlockchainSynced()) return;

    if (strCommand == "vma")
        ProcessJoinRequest(pfrom, vRecv);
    else if (strCommand == "vmq")
        ProcessQueue(pfrom, vRecv);
    else if (strCommand == "vmi")
        ProcessEntry(pfrom, vRecv);
    else if (strCommand == "vmsu")
        ProcessStatus(pfrom, vRecv);
    else if (strCommand == "vms")
        ProcessSignatures(pfrom, vRecv);
    else if (strCommand == "vmf")
        ProcessFinalTransaction(pfrom, vRecv);
    else
        ProcessCompleted(pfrom, vRecv);
}

// Handles "vma" on a masternode. A refusal is answered with accepted 0 and the reason, so the
// client need not wait for a timeout. From the spacing test on, cs_Veilmix is held to the end, so
// a seat found free cannot be taken by another request before this one is entered.
void CVeilmixPool::ProcessJoinRequest(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < ActiveProtocol()) {
        LogPeerPrintf("Veilmix", "vma -- incompatible version! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::IncompatibleVersion);
        return;
    }
    if (!fMasterNode) {
        LogPeerPrintf("Veilmix", "vma -- not a Masternode! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::NotAMasternode);
        return;
    }

    int nDenom;
    CTransaction txCollateral;
    vRecv >> nDenom >> txCollateral;

    CMasternode mnOwn;
    if (!mnodeman.Get(activeMasternode.GetVin(), mnOwn)) {
        PushStatus(pfrom, 0, VeilmixMessageId::NotInMasternodeList);
        return;
    }

    LOCK(cs_Veilmix);
    // Only a request that would open a session is held to the spacing rule, since opening one
    // sends out a queue announcement; joining an open session does not.
    if (sessionUsers == 0 && mnOwn.nLastVmq != 0) {
        const int nEnabled = mnodeman.CountEnabled(ActiveProtocol());
        int64_t nVmqCount;
        {
            LOCK(mnodeman.cs);
            nVmqCount = mnodeman.nVmqCount;
        }
        if (mnOwn.nLastVmq + nEnabled / 5 > nVmqCount) {
            LogPeerPrintf("Veilmix", "vma -- last vmq too recent, must wait. %s \n", pfrom->addr.ToString());
            PushStatus(pfrom, 0, VeilmixMessageId::QueueTooRecent);
            return;
        }
    }

    // A seat belongs to the peer that took it; a second request from it takes no second seat.
    if (IsSessionPeer(pfrom->GetId())) {
        LogPeerPrintf("Veilmix", "vma -- peer already holds a seat! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::IncompatibleMode);
        return;
    }

    int nMessageId = VeilmixMessageId::NoError;
    if (IsCompatibleWithSession(nDenom, txCollateral, nMessageId)) {
        LogPeerPrintf("Veilmix", "vma -- is compatible, please submit! \n");
        vecSessionPeers.push_back(pfrom->GetId());
        PushStatus(pfrom, 1, nMessageId);
    } else {
        LogPeerPrintf("Veilmix", "vma -- not compatible with existing transactions! \n");
        PushStatus(pfrom, 0, nMessageId);
    }
}

// Handles a masternode's queue announcement. If the pool is busy the message is dropped rather
// than waited for. The signature is checked before either use. A ready announcement matters only
// to a client that chose this masternode and is not passed on; a new one is stored for
// DoAutomaticDenominating and relayed.
void CVeilmixPool::ProcessQueue(CNode* pfrom, CDataStream& vRecv)
{
    TRY_LOCK(cs_Veilmix, lockPool);
    if (!lockPool) return;
    if (pfrom->nVersion < ActiveProtocol()) return;

    CVeilmixQueue vmq;
    vRecv >> vmq;

    CService addr;
    if (!vmq.GetAddress(addr)) return;
    if (!vmq.CheckSignature()) return;
    if (vmq.IsExpired()) return;

    if (vmq.fReady) {
        CTxIn vinChosen;
        CService addrChosen;
        if (!GetMixingMasternode(vinChosen, addrChosen)) return;
        if (!SameHost(addrChosen, addr)) {
            LogPeerPrintf("Veilmix", "vmq - message doesn't match current Masternode - %s != %s\n", addrChosen.ToString(),
                      addr.ToString());
            return;
        }
        if (nState == VeilmixPoolState::Queue) {
            LogPrint("Veilmix", "Veilmix queue is ready - %s\n", addr.ToString());
            PrepareVeilmixDenominate();
        }
        return;
    }

    // One announcement per masternode is kept at a time. Returning here also ends the round trip
    // of copies: a node that has the record does not relay it again.
    for (const CVeilmixQueue& q : vecVeilmixQueue)
        if (q.vin == vmq.vin) return;

    const int nEnabled = mnodeman.CountEnabled(ActiveProtocol());
    LOCK(mnodeman.cs);
    CMasternode* pmn = mnodeman.Find(vmq.vin);
    if (pmn == nullptr) return;
    LogPrint("Veilmix", "vmq last %d last2 %d count %d\n", pmn->nLastVmq,
             pmn->nLastVmq + (int64_t)mnodeman.vEntries.size() / 5, mnodeman.nVmqCount);
    if (pmn->nLastVmq != 0 && pmn->nLastVmq + nEnabled / 5 > mnodeman.nVmqCount) {
        LogPrint("Veilmix", "vmq -- Masternode sending too many vmq messages. %s \n", pmn->addr.ToString());
        return;
    }
    // The count works as a clock that ticks once for each accepted announcement, and the
    // masternode keeps the tick of its latest one for the spacing rule. Test and increment happen
    // under one hold of mnodeman.cs, so two announcements cannot get the same number.
    mnodeman.nVmqCount++;
    pmn->nLastVmq = mnodeman.nVmqCount;
    pmn->fAllowFreeTx = true;
    LogPrint("Veilmix", "vmq - new Veilmix queue object - %s\n", addr.ToString());
    vecVeilmixQueue.push_back(vmq);
    vmq.Relay();
}

// Handles "vmi" on a masternode. A refusal in this function gives the reason and leaves the peer
// its seat, so it may send another entry; a failure inside AddEntry can take the seat away. The
// input and output tests run on a transaction built from this entry alone, before it is mixed with
// the others.
void CVeilmixPool::ProcessEntry(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < ActiveProtocol()) {
        LogPeerPrintf("Veilmix", "vmi -- incompatible version! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::IncompatibleVersion);
        return;
    }
    if (!fMasterNode) {
        LogPeerPrintf("Veilmix", "vmi -- not a Masternode! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::NotAMasternode);
        return;
    }

    std::vector<CTxIn> vin;
    CAmount nAmount;
    CTransaction txCollateral;
    std::vector<CTxOut> vout;
    vRecv >> vin >> nAmount >> txCollateral >> vout;

    LOCK(cs_Veilmix);
    if (sessionUsers < PoolSize()) {
        LogPeerPrintf("Veilmix", "vmi -- session not complete! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::SessionIncomplete);
        return;
    }
    // Entries come only from the peers admitted to the session, one each.
    bool fHasEntry = false;
    for (const CVeilmixEntry& e : vecEntries)
        fHasEntry = fHasEntry || e.nPeerId == pfrom->GetId();
    if (!IsSessionPeer(pfrom->GetId()) || fHasEntry) {
        LogPeerPrintf("Veilmix", "vmi -- not a participant of this session! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::IncompatibleMode);
        return;
    }
    if (!IsCompatibleWithEntries(vout)) {
        LogPeerPrintf("Veilmix", "vmi -- not compatible with existing transactions! \n");
        PushStatus(pfrom, 0, VeilmixMessageId::EntriesIncompatible);
        return;
    }

    CMutableTransaction tx;
    CAmount nValueIn = 0;
    CAmount nValueOut = 0;
    bool fMissingTx = false;
    for (const CTxOut& out : vout) {
        if (!MoneyRange(out.nValue) || !MoneyRange(nValueOut + out.nValue)) {
            LogPeerPrintf("Veilmix", "vmi -- transaction not valid! \n");
            PushStatus(pfrom, 0, VeilmixMessageId::TransactionInvalid);
            return;
        }
        nValueOut += out.nValue;
        tx.vout.push_back(out);
        // A pay-to-public-key-hash script is 25 bytes long: five single-byte opcodes and a 20-byte
        // hash. The 23 bytes of a pay-to-script-hash output are refused, so the kind of script
        // cannot tell the participants' outputs apart.
        if (out.scriptPubKey.size() != 25) {
            LogPeerPrintf("Veilmix", "vmi - non-standard pubkey detected! %s\n", HexStr(out.scriptPubKey.begin(), out.scriptPubKey.end()));
            PushStatus(pfrom, 0, VeilmixMessageId::NonStandardScript);
            return;
        }
        if (!out.scriptPubKey.IsNormalPaymentScript()) {
            LogPeerPrintf("Veilmix", "vmi - invalid script! %s\n", HexStr(out.scriptPubKey.begin(), out.scriptPubKey.end()));
            PushStatus(pfrom, 0, VeilmixMessageId::ScriptInvalid);
            return;
        }
    }
    for (CTxIn& in : vin) {
        tx.vin.push_back(in);
        LogPrint("Veilmix", "vmi -- tx in %s\n", in.ToString());
        CTransaction txPrev;
        uint256 hashBlock;
        if (GetTransaction(in.prevout.hash, txPrev, hashBlock, true)) {
            if (in.prevout.n < txPrev.vout.size()) {
                nValueIn += txPrev.vout[in.prevout.n].nValue;
                // Kept with the entry: the participant's signature is checked against it.
                in.prevPubKey = txPrev.vout[in.prevout.n].scriptPubKey;
            }
        } else {
            fMissingTx = true;
        }
        // Stops as soon as the sum leaves the money range, before a further addition could
        // overflow; the test after the loop then refuses the entry.
        if (!MoneyRange(nValueIn)) break;
    }

    if (nValueIn > VEILMIX_POOL_MAX || !MoneyRange(nValueIn)) {
        LogPeerPrintf("Veilmix", "vmi -- more than Veilmix pool max! %s\n", CTransaction(tx).ToString());
        PushStatus(pfrom, 0, VeilmixMessageId::AbovePoolMaximum);
        return;
    }
    if (fMissingTx) {
        LogPeerPrintf("Veilmix", "vmi -- missing input tx! %s\n", CTransaction(tx).ToString());
        PushStatus(pfrom, 0, VeilmixMessageId::MissingInputTx);
        return;
    }
    // Allows a fee of up to one percent of the inputs: with 1000 coins in, 990 out pass because 10
    // is not above 10, while 989 out are refused.
    if (nValueIn - nValueOut > nValueIn / 100) {
        LogPeerPrintf("Veilmix", "vmi -- fees are too high! %s\n", CTransaction(tx).ToString());
        PushStatus(pfrom, 0, VeilmixMessageId::FeeTooHigh);
        return;
    }
    {
        LOCK(cs_main);
        CValidationState state;
        if (!AcceptableInputs(mempool, state, CTransaction(tx), false, nullptr, false, true)) {
            LogPeerPrintf("Veilmix", "vmi -- transaction not valid! \n");
            PushStatus(pfrom, 0, VeilmixMessageId::TransactionInvalid);
            return;
        }
    }

    int nMessageId = VeilmixMessageId::NoError;
    if (AddEntry(pfrom->GetId(), vin, nAmount, txCollateral, vout, nMessageId)) {
        // The sender gets its own answer first. Check may then move the session on, and
        // RelayStatus reports the state reached to all peers.
        PushStatus(pfrom, 1, nMessageId);
        Check();
        RelayStatus(sessionID, (int)nState, (int)vecEntries.size(), -1, VeilmixMessageId::NoError);
    } else {
        PushStatus(pfrom, 0, nMessageId);
    }
}

void CVeilmixPool::ProcessStatus(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < ActiveProtocol()) return;
    LOCK(cs_Veilmix);
    if (!IsFromMixingMasternode(pfrom)) return;

    int nMsgSessionID, nMsgState, nMsgEntriesCount, nMsgAccepted, nMsgMessageID;
    vRecv >> nMsgSessionID >> nMsgState >> nMsgEntriesCount >> nMsgAccepted >> nMsgMessageID;
    LogPrint("Veilmix", "vmsu - state: %i entriesCount: %i accepted: %i error: %s \n", nMsgState, nMsgEntriesCount,
             nMsgAccepted, GetMessageByID(nMsgMessageID));

    // The flag is summed into the pool's accepted count: any value beyond the three defined ones would let a
    // masternode drive that sum anywhere (and past the int's range).
    if (nMsgAccepted < -1 || nMsgAccepted > 1) {
        LogPeerPrintf("Veilmix", "vmsu - invalid accepted flag %d\n", nMsgAccepted);
        return;
    }
    // A reply to a request is taken whatever session it names; a plain update only for our own.
    if (nMsgAccepted == -1 && sessionID != nMsgSessionID) {
        LogPeerPrintf("Veilmix", "vmsu - message doesn't match current Veilmix session %d %d\n", sessionID, nMsgSessionID);
        return;
    }
    // On the first acceptance sessionID is still 0 and StatusUpdate takes over the number in the
    // message, say 4711. A later plain report that names 4712 does not get this far.
    StatusUpdate(nMsgState, nMsgEntriesCount, nMsgAccepted, nMsgMessageID, nMsgSessionID);
}

void CVeilmixPool::ProcessSignatures(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < ActiveProtocol()) return;
    std::vector<CTxIn> sigs;
    vRecv >> sigs;

    LOCK(cs_Veilmix);
    // A participant signs exactly the inputs of its entry: more signatures than that are not read,
    // so one message cannot make the node verify without bound.
    size_t nOwnInputs = 0;
    for (const CVeilmixEntry& e : vecEntries)
        if (e.nPeerId == pfrom->GetId()) nOwnInputs += e.vecInputs.size();

    bool fSuccess = false;
    int nCount = 0;
    // A peer without an entry has nOwnInputs at 0 and leaves the loop at once. Check and the
    // status message follow after the whole batch, and only if at least one signature was new and
    // valid, so a repeated message sets nothing off.
    for (const CTxIn& in : sigs) {
        if ((size_t)nCount >= nOwnInputs) break;
        if (AddScriptSig(pfrom->GetId(), in)) fSuccess = true;
        LogPrint("Veilmix", " -- sigs count %d %d\n", (int)sigs.size(), nCount);
        nCount++;
    }
    if (fSuccess) {
        Check();
        RelayStatus(sessionID, (int)nState, (int)vecEntries.size(), -1, VeilmixMessageId::NoError);
    }
}

void CVeilmixPool::ProcessFinalTransaction(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < ActiveProtocol()) return;
    LOCK(cs_Veilmix);
    if (!IsFromMixingMasternode(pfrom)) return;

    int nMsgSessionID;
    CTransaction txNew;
    vRecv >> nMsgSessionID >> txNew;
    // Keeps a transaction left over from another session of the same masternode from being signed.
    if (sessionID != nMsgSessionID) {
        LogPrint("Veilmix", "vmf - message doesn't match current Veilmix session %d %d\n", sessionID, nMsgSessionID);
        return;
    }
    SignFinalTransaction(txNew, pfrom);
}

void CVeilmixPool::ProcessCompleted(CNode* pfrom, CDataStream& vRecv)
{
    if (pfrom->nVersion < ActiveProtocol()) return;
    LOCK(cs_Veilmix);
    if (!IsFromMixingMasternode(pfrom)) return;

    int nMsgSessionID;
    bool fError;
    int nMsgMessageID;
    vRecv >> nMsgSessionID >> fError >> nMsgMessageID;
    if (sessionID != nMsgSessionID) {
        LogPrint("Veilmix", "vmc - message doesn't match current Veilmix session %d %d\n", sessionID, nMsgSessionID);
        return;
    }
    CompletedTransaction(fError, nMsgMessageID);
}

// ---------------------------------------------------------------------------------------------
// Signer

bool CVeilmixSigner::VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig,
                                   const std::string& strMessage, std::string& strErrorRet)
{
    // The hash has to be built just as in SignMessage: first strMessageMagic, then the text. The
    // prefix also sets these hashes apart from those of transactions, so a signature made for a
    // message does not serve as one for a payment.
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    CPubKey pubkey2;
    // A compact signature carries no key; the signer's public key is recovered from it and the
    // hash. With a different text the recovery can still succeed and yield some other key, so the
    // result counts only once the ids have been compared below.
    if (!pubkey2.RecoverCompact(ss.GetHash(), vchSig)) {
        strErrorRet = _("Error recovering public key.");
        return false;
    }
    if (fDebug && pubkey2.GetID() != pubkey.GetID())
        LogPrintf("CVeilmixSigner::VerifyMessage -- keys don't match: %s %s\n", pubkey2.GetID().ToString(),
                  pubkey.GetID().ToString());
    return (pubkey2.GetID() == pubkey.GetID());
}

// key and pubkey are written only after the secret has been parsed and found valid, so a failed
// call leaves the caller's values as they were.
bool CVeilmixSigner::GetKeysFromSecret(const std::string& strSecret, CKey& key, CPubKey& pubkey)
{
    CNorvaneSecret secret;
    if (!secret.SetString(strSecret)) return false;
    CKey keyNew = secret.GetKey();
    if (!keyNew.IsValid()) return false;
    key = keyNew;
    pubkey = key.GetPubKey();
    return true;
}

bool CVeilmixSigner::SetKey(const std::string& strSecret, std::string& strErrorRet, CKey& key, CPubKey& pubkey)
{
    if (!GetKeysFromSecret(strSecret, key, pubkey)) {
        strErrorRet = _("Invalid private key.");
        return false;
    }
    return true;
}

bool CVeilmixSigner::SignMessage(const std::string& strMessage, std::string& strErrorRet,
                                 std::vector<unsigned char>& vchSigRet, const CKey& key)
{
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    // Cleared first, so that with an invalid key no earlier signature is left in the vector for
    // the caller to send.
    vchSigRet.clear();
    if (!key.IsValid() || !key.SignCompact(ss.GetHash(), vchSigRet)) {
        strErrorRet = _("Signing failed.");
        return false;
    }
    return true;
}

bool CVeilmixSigner::IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey)
{
    const CScript payee = GetScriptForDestination(pubkey.GetID());
    // The parameter is in whole coins and output amounts are in the smallest unit, hence the
    // factor. An amount has to be equal, not just large enough, and the script has to be the
    // payment to this key's hash.
    const CAmount nCollateral = (CAmount)Params().MasternodeCollateral() * COIN;

    CTransaction txVin;
    uint256 hashBlock;
    if (!GetTransaction(vin.prevout.hash, txVin, hashBlock, true)) return false;
    for (const CTxOut& out : txVin.vout) {
        if (out.nValue == nCollateral && out.scriptPubKey == payee) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Options and maintenance thread

void ReadVeilmixOptions()
{
    fEnableVeilmix = GetBoolArg("-enableVeilmix", false);
    nVeilmixRounds = (int)GetArg("-Veilmixrounds", 2);
    // Holds the option between 1 and 16. The liquidity provider branch sets its much larger number
    // after this, so the clamp must not move below it.
    if (nVeilmixRounds > 16) nVeilmixRounds = 16;
    if (nVeilmixRounds < 1) nVeilmixRounds = 1;
    nLiquidityProvider = (int)GetArg("-liquidityprovider", 0);
    if (nLiquidityProvider != 0) {
        LOCK(VeilmixPool.cs_Veilmix);
        // Fifteen blocks for each step of the option, counted up to 100: a value of 5 spaces the
        // attempts by 75 blocks, and 250 counts as 100 and gives 1500.
        VeilmixPool.nMinBlockSpacing = std::min(nLiquidityProvider, 100) * 15;
        fEnableVeilmix = true;
        nVeilmixRounds = 99999;
    }
    nAnonymizeTLXAmount = (int)GetArg("-anonymizetolvaamount", 0);
    // Together with the next line this keeps the amount between 2 and 999999; the default of 0
    // therefore ends as 2.
    if (nAnonymizeTLXAmount > 999999) nAnonymizeTLXAmount = 999999;
    if (nAnonymizeTLXAmount < 2) nAnonymizeTLXAmount = 2;
}

// The periods are counted in ticks. A remainder of 1 by 300 means ticks 1, 301 and 601, so the
// local masternode is managed on the very first tick, while the cleaning runs on 60, 120 and so
// on. Timeouts are handled before the queue is tested, so a session that has just run out is not
// announced as ready.
void VeilmixMaintenanceTick(unsigned int nTick)
{
    if (nTick % 300 == 1) activeMasternode.ManageStatus();
    if (nTick % 60 == 0) {
        mnodeman.CheckAndRemove(false);
        // mnodeman.ProcessMasternodeConnections(): closing the masternode-only connections.
        masternodePayments.CleanPaymentList();
        CleanTransactionLocksList();
    }
    VeilmixPool.ReleaseUnlockedCoins();
    VeilmixPool.CheckTimeout();
    VeilmixPool.CheckForCompleteQueue();

    // The state is read in a scope of its own and may have changed by the time it is used. It only
    // decides whether to try; DoAutomaticDenominating takes the lock itself and tests its own
    // conditions. An idle client thus makes a new attempt every 15 ticks.
    bool fIdle;
    {
        LOCK(VeilmixPool.cs_Veilmix);
        fIdle = VeilmixPool.nState == VeilmixPoolState::Idle;
    }
    if (fIdle && nTick % 15 == 0) {
        VeilmixPool.DoAutomaticDenominating(false);
    }
}

// The caller keeps the count and passes it back in. Starting from 0, the first synced call runs
// tick 1 and returns 1; calls before that return the number unchanged.
unsigned int VeilmixMaintenanceStep(unsigned int nTicks)
{
    masternodeSync.Process();
    // Ticks are counted only once the chain is synced, so the local masternode is first driven
    // on the first synced tick.
    if (!masternodeSync.IsBlockchainSynced()) return nTicks;
    VeilmixMaintenanceTick(++nTicks);
    return nTicks;
}

// The loop has no exit of its own: interrupting the thread makes MilliSleep throw, and that ends
// it. The pause comes on top of the time the work takes, so a tick lasts at least about a second,
// and periods counted in ticks can stretch but not shrink.
void ThreadCheckVeilmixPool()
{
    if (fLiteMode) return;
    RenameThread("tolva-Veilmix");
    unsigned int nTicks = 0;
    while (true) {
        MilliSleep(1000);
        nTicks = VeilmixMaintenanceStep(nTicks);
    }
}
