/*
 * Turns lock requests and masternode votes from peers into completed transaction locks, and later
 * forgets them. ProcessMessageFlashlock sends each payload down one of two paths, a request or a
 * vote. Both update the shared tables under cs_flashlock and then try the same completion, so it
 * does not matter whether the request or the votes come first. A completion is worked out under
 * the lock but handed back as a CCompletion, because listeners may be told only after cs_flashlock
 * is released. For the same reason ranks, signatures and memory pool checks are done outside it,
 * and what was looked up earlier is looked up again before storing. CleanTransactionLocksList is
 * the counterpart that takes expired hashes out of the tables together.
 */
#include "flashlock.h"

#include "activemasternode.h"
#include "blockstore.h"
#include "chain.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeman.h"
#include "net.h"
#include "protocol.h"
#include "spork.h"
#include "streams.h"
#include "txaccept.h"
#include "txmempool.h"
#include "txverify.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "veilmix.h"

#include <set>

CCriticalSection cs_flashlock;

std::map<COutPoint, uint256> mapLockedInputs;
std::map<uint256, CTransactionLock> mapTxLocks;
std::map<uint256, CTransaction> mapTxLockReq;
std::map<uint256, CTransaction> mapTxLockReqRejected;
std::map<uint256, CConsensusVote> mapTxLockVote;
std::map<uint256, int64_t> mapUnknownVotes;
int nCompleteTXLocks = 0;

namespace
{
/** When each stored request (of either request table) arrived; requests without a lock expire by it. */
std::map<uint256, int64_t> mapRequestTime;
/** Sum of the times in mapUnknownVotes, so that their mean costs nothing per vote. */
int64_t nUnknownVoteTimeSum = 0;

// Sets or replaces one voter's time and keeps nUnknownVoteTimeSum equal to the sum of the table.
// With times 100 and 300 the sum is 400; moving 100 to 500 subtracts 100 and adds 500, which gives
// 800 and a mean of 400. A write to mapUnknownVotes that went round this function would skew the
// mean. Caller holds cs_flashlock.
void SetUnknownVoteTime(const uint256& hash, int64_t nTime)
{
    std::map<uint256, int64_t>::iterator it = mapUnknownVotes.find(hash);
    if (it == mapUnknownVotes.end()) {
        mapUnknownVotes.insert(std::make_pair(hash, nTime));
    } else {
        nUnknownVoteTimeSum -= it->second;
        it->second = nTime;
    }
    nUnknownVoteTimeSum += nTime;
}

/** What a completion leaves to do once cs_flashlock is released. */
struct CCompletion {
    // Stays false on every early return of TryCompleteLock, which makes FinishCompletion do
    // nothing.
    bool fCompleted = false;
    // Set when the request was found in the rejected table, so the memory pool had not taken the
    // transaction.
    bool fReprocess = false;
    // A copy, since the table entry may be erased by a clean-up once cs_flashlock is released.
    CTransaction tx;
};

/** Drops every locked input held by one of the transactions in setHashes. Caller holds cs_flashlock. */
void ReleaseInputs(const std::set<uint256>& setHashes)
{
    // The table is keyed by outpoint, so finding a transaction's inputs means walking all of it.
    // erase() returns the next valid iterator, which keeps the walk going after a removal.
    for (std::map<COutPoint, uint256>::iterator it = mapLockedInputs.begin(); it != mapLockedInputs.end();) {
        if (setHashes.count(it->second))
            it = mapLockedInputs.erase(it);
        else
            ++it;
    }
}

// Looks for an input of tx held by a different transaction; an input tx already holds itself is no
// conflict. The first conflict found settles the matter: both locks are set to expire, the inputs
// of both are released and the search ends. Caller holds cs_flashlock.
bool CheckForConflictingLocksLocked(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    for (const CTxIn& in : tx.vin) {
        std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(in.prevout);
        if (it == mapLockedInputs.end() || it->second == hash)
            continue;
        // Copied rather than referenced, because ReleaseInputs below erases the entry that
        // it->second lives in.
        const uint256 hashOther = it->second;
        LogPrintf("Flashlock::CheckForConflictingLocks - found two complete conflicting locks - removing both. %s %s",
                  hash.ToString(), hashOther.ToString());
        // The locks are not erased here, so iterators into mapTxLocks held by TryCompleteLock stay
        // valid. The clean-up removes a lock when its expiration is less than the current time, so
        // these go from the next second on.
        const int64_t nNow = GetTime();
        for (const uint256& h : {hash, hashOther}) {
            std::map<uint256, CTransactionLock>::iterator itLock = mapTxLocks.find(h);
            if (itLock != mapTxLocks.end())
                itLock->second.nExpiration = (int32_t)nNow;
        }
        // Neither side can be trusted any longer: the coins are free again at once.
        ReleaseInputs({hash, hashOther});
        return true;
    }
    return false;
}

/**
 * Runs the completion of the lock of hash when it has enough votes, has not completed yet and
 * its request is known; a lock whose request has not arrived waits for it. Caller holds cs_flashlock.
 */
CCompletion TryCompleteLock(const uint256& hash)
{
    CCompletion done;
    std::map<uint256, CTransactionLock>::iterator itLock = mapTxLocks.find(hash);
    // A lock made by votes alone has height 0, for which CountSignatures gives -1, so it cannot
    // pass this test however many votes it holds.
    if (itLock == mapTxLocks.end() || itLock->second.fCompleted ||
        itLock->second.CountSignatures() < FLASHLOCK_SIGNATURES_REQUIRED)
        return done;
    LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - Transaction Lock Is Complete %s !\n", hash.ToString());

    const CTransaction* ptx = nullptr;
    bool fRejected = false;
    // The accepted table is searched first; the rejected one matters only when the hash is not
    // there.
    std::map<uint256, CTransaction>::const_iterator itReq = mapTxLockReq.find(hash);
    if (itReq != mapTxLockReq.end()) {
        ptx = &itReq->second;
    } else {
        itReq = mapTxLockReqRejected.find(hash);
        if (itReq != mapTxLockReqRejected.end()) {
            ptx = &itReq->second;
            fRejected = true;
        }
    }
    if (ptx == nullptr) {
        LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - waiting for the request of %s\n", hash.ToString());
        return done;
    }
    const CTransaction tx = *ptx;
    // Has to come before the inputs are written: insert() leaves an existing entry alone, so an
    // outpoint held by another transaction would stay with that one while this lock counted as
    // complete.
    if (CheckForConflictingLocksLocked(tx))
        return done;

    // From here on further votes, such as the seventh to the tenth, return at the top of this
    // function. The counter therefore rises once per lock and the listeners are told once.
    itLock->second.fCompleted = true;
    for (const CTxIn& in : tx.vin)
        mapLockedInputs.insert(std::make_pair(in.prevout, hash));
    if (fRejected) {
        // Served and cleaned up like an accepted request from now on.
        LogPeerPrintf("Flashlock", "ProcessMessageFlashlock::fl - Found Existing Complete FL Lock\n");
        // The entry in the rejected table stays as well; the clean-up erases the hash from both
        // tables.
        mapTxLockReq.insert(std::make_pair(hash, tx));
        done.fReprocess = true;
    }
    nCompleteTXLocks++;
    done.fCompleted = true;
    done.tx = tx;
    return done;
}

/**
 * The rank of a masternode for a lock's height, under cs_main. The list only tries cs_main to
 * find the block of the height and otherwise reads a cache of recent heights, which a lock height
 * (its first input's height plus 3) is usually too old for: while another thread held cs_main, a
 * ranked masternode counted as unknown, so it cast no vote and its valid votes were dropped.
 */
int RankForLock(const CTxIn& vin, int64_t nBlockHeight)
{
    LOCK(cs_main);
    return mnodeman.GetMasternodeRank(vin, nBlockHeight, MIN_FLASHLOCK_PROTO_VERSION, true);
}

/** Tells the wallet and the notification listeners, outside cs_flashlock. */
void FinishCompletion(const CCompletion& done)
{
    if (!done.fCompleted)
        return;
    GetMainSignals().UpdatedTransaction(done.tx.GetHash());
    GetMainSignals().NotifyTransactionLock(done.tx);
    if (done.fReprocess)
        ReprocessBlocks(FLASHLOCK_REPROCESS_BLOCKS);
}

/**
 * The lock height of tx (tip height minus its first input's confirmations plus 4), or 0 when an
 * input has fewer than 5 confirmations. Takes cs_main.
 */
int64_t LockHeightOf(const CTransaction& tx)
{
    LOCK(cs_main);
    int nTxAge = 0;
    // Walks from the last input to the first so that nTxAge ends up holding the first input's age,
    // which the height below is computed from. Going forwards would pick the last input and give a
    // height other nodes do not arrive at.
    for (std::vector<CTxIn>::const_reverse_iterator it = tx.vin.rbegin(); it != tx.vin.rend(); ++it) {
        nTxAge = GetInputAge(*it);
        if (nTxAge < FLASHLOCK_MIN_INPUT_AGE) {
            LogPeerPrintf("Flashlock", "CreateNewLock - Transaction not found / too new: %d / %s\n", nTxAge, tx.GetHash().ToString());
            return 0;
        }
    }
    // With the tip at 1000 and a first input of 12 confirmations this is 1000 - 12 + 4 = 992. That
    // input sits in block 989, so the result is its height plus 3 and stays the same as the chain
    // grows. At the minimum age of 5 the result is 999, so the height chosen lies below the tip.
    return (int64_t)chainActive.Height() - nTxAge + FLASHLOCK_HEIGHT_LEAD;
}

/** Starts the lock of hash at nBlockHeight, or re-heights it; false when the table is full. Caller holds cs_flashlock. */
bool StoreLock(const uint256& hash, int64_t nBlockHeight)
{
    std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.find(hash);
    if (it != mapTxLocks.end()) {
        // Only the height changes: votes already gathered and the expiry are kept. If six votes
        // for 992 came before the request, setting 992 here moves CountSignatures from -1 to 6.
        // Nothing is completed here, so ProcessLockRequest calls TryCompleteLock afterwards.
        it->second.nBlockHeight = (int32_t)nBlockHeight;
        LogPrint("Flashlock", "CreateNewLock - Transaction Lock Exists %s !\n", hash.ToString());
        return true;
    }
    // Tested only for a new entry, so a lock that exists can still be given its height when the
    // table is full.
    if (mapTxLocks.size() >= MAX_FLASHLOCK_LOCKS) {
        LogPrint("Flashlock", "CreateNewLock - lock table full, %s not started\n", hash.ToString());
        return false;
    }
    LogPeerPrintf("Flashlock", "CreateNewLock - New Transaction Lock %s !\n", hash.ToString());
    const int64_t nNow = GetTime();
    CTransactionLock lock;
    lock.nBlockHeight = (int32_t)nBlockHeight;
    lock.txHash = hash;
    lock.nExpiration = (int32_t)(nNow + FLASHLOCK_EXPIRY_SECONDS);
    lock.nTimeout = (int32_t)(nNow + FLASHLOCK_TIMEOUT_SECONDS);
    mapTxLocks.insert(std::make_pair(hash, lock));
    return true;
}

// Accepts normal payment scripts and scripts that begin with OP_RETURN; a single other output
// refuses the transaction. The empty() test protects the read of script[0].
bool HasOnlyLockableOutputs(const CTransaction& tx)
{
    for (const CTxOut& out : tx.vout) {
        const CScript& script = out.scriptPubKey;
        if (!script.IsNormalPaymentScript() && !(!script.empty() && script[0] == OP_RETURN))
            return false;
    }
    return true;
}

// Takes a request through the checks, the memory pool and the tables, then relays it and votes on
// it. The height is chosen, the pool asked and the vote cast without cs_flashlock, since these
// steps take cs_main, which must come first in the lock order.
void ProcessLockRequest(CNode* pfrom, const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    const CInv inv(MSG_TX_LOCK_REQUEST, hash);
    pfrom->AddInventoryKnown(inv);
    {
        // An early way out for duplicates, before the costly checks. The lock is dropped again
        // here, so the answer may be out of date by the time the request is stored.
        LOCK(cs_flashlock);
        if (mapTxLockReq.count(hash) || mapTxLockReqRejected.count(hash))
            return;
    }
    if (!IsFLTXValid(tx))
        return;
    if (!HasOnlyLockableOutputs(tx)) {
        LogPeerPrintf("Flashlock", "ProcessMessageFlashlock::fl - Invalid Script %s\n", tx.ToString());
        return;
    }

    // Chosen before the pool takes the transaction, while its inputs are still plain coins.
    const int64_t nBlockHeight = LockHeightOf(tx);

    bool fAccepted;
    {
        LOCK(cs_main);
        CValidationState state;
        bool fMissingInputs = false;
        fAccepted = AcceptToMemoryPool(mempool, state, tx, true, &fMissingInputs, false, false);
        // One that arrived as a plain transaction first is in the pool all the same.
        if (!fAccepted && mempool.exists(hash))
            fAccepted = true;
    }

    CCompletion done;
    {
        LOCK(cs_flashlock);
        // Repeated because another thread may have stored the same request while this one was
        // validating it.
        if (mapTxLockReq.count(hash) || mapTxLockReqRejected.count(hash))
            return;
        // Each table has its own cap, so refused requests cannot use up the room of accepted ones.
        std::map<uint256, CTransaction>& mapTable = fAccepted ? mapTxLockReq : mapTxLockReqRejected;
        const size_t nMax = fAccepted ? MAX_FLASHLOCK_REQUESTS : MAX_FLASHLOCK_REJECTED_REQUESTS;
        // When the table is full the request is neither relayed nor voted on, even though the
        // memory pool may already hold the transaction.
        if (mapTable.size() >= nMax) {
            LogPrint("Flashlock", "ProcessMessageFlashlock::fl - request table full, %s ignored\n", hash.ToString());
            return;
        }
        mapTable.insert(std::make_pair(hash, tx));
        mapRequestTime[hash] = GetTime();
        // With height 0 (an input that is too new) the request is still stored, but no lock is
        // started for it, and DoConsensusVote below returns without voting.
        if (nBlockHeight != 0)
            StoreLock(hash, nBlockHeight);
        // Votes may have completed the lock before its request came.
        done = TryCompleteLock(hash);
    }

    if (fAccepted) {
        RelayInv(inv);
        DoConsensusVote(tx, nBlockHeight);
        LogPeerPrintf("Flashlock", "ProcessMessageFlashlock::fl - Transaction Lock Request: %s %s : accepted %s\n",
                  pfrom->addr.ToString(), pfrom->cleanSubVer, hash.ToString());
    } else {
        // A refused request is not relayed and locks nothing unless the network completed its lock.
        LogPeerPrintf("Flashlock", "ProcessMessageFlashlock::fl - Transaction Lock Request: %s %s : rejected %s\n",
                  pfrom->addr.ToString(), pfrom->cleanSubVer, hash.ToString());
    }
    FinishCompletion(done);
}

// Hands the vote to ProcessConsensusVote and then decides whether to pass it on. The limit below
// affects relaying only: by then the vote has been recorded and counted in its lock.
void ProcessLockVote(CNode* pfrom, const CConsensusVote& vote)
{
    const uint256 hashVote = vote.GetHash();
    const CInv inv(MSG_TX_LOCK_VOTE, hashVote);
    pfrom->AddInventoryKnown(inv);
    {
        LOCK(cs_flashlock);
        if (mapTxLockVote.count(hashVote))
            return;
    }
    if (!ProcessConsensusVote(pfrom, vote))
        return;

    {
        LOCK(cs_flashlock);
        // Votes on a request this node has stored, accepted or rejected, are not limited.
        if (!mapTxLockReq.count(vote.txHash) && !mapTxLockReqRejected.count(vote.txHash)) {
            const uint256& hashVoter = vote.vinMasternode.prevout.hash;
            const int64_t nNow = GetTime();
            if (!mapUnknownVotes.count(hashVoter)) {
                if (mapUnknownVotes.size() >= MAX_FLASHLOCK_UNKNOWN_VOTERS) {
                    LogPrint("Flashlock", "ProcessMessageFlashlock::txlvote - too many voters on unknown requests\n");
                    return;
                }
                SetUnknownVoteTime(hashVoter, nNow + FLASHLOCK_UNKNOWN_VOTE_SECONDS);
            }
            // The entry exists by now, so operator[] cannot add one that is absent from the
            // running sum.
            const int64_t nEntry = mapUnknownVotes[hashVoter];
            // A voter is held back while its time lies ahead of now and exceeds the mean of all
            // voters by more than 600 seconds. At time 4500, an entry of 5000 against a mean of
            // 4300 is 700 ahead, so the vote is not relayed. A lone voter equals the mean and
            // passes. An entry that is not in the future passes whatever the mean is.
            if (nEntry > nNow && nEntry - GetAverageVoteTime() > FLASHLOCK_UNKNOWN_VOTE_SECONDS) {
                LogPeerPrintf("Flashlock", "ProcessMessageFlashlock::fl - masternode is spamming transaction votes: %s %s\n",
                          vote.vinMasternode.ToString(), vote.txHash.ToString());
                return;
            }
            // Each vote let through pushes the voter's time to 600 seconds from now, which is what
            // moves a busy voter ahead of the mean.
            SetUnknownVoteTime(hashVoter, nNow + FLASHLOCK_UNKNOWN_VOTE_SECONDS);
        }
    }
    RelayInv(inv);
}

} // namespace

uint256 CConsensusVote::GetHash() const
{
    return vinMasternode.prevout.hash + uint256((uint64_t)vinMasternode.prevout.n) + txHash;
}

std::string CConsensusVote::GetSignatureMessage() const
{
    // The hash prints as a fixed 64 hex digits, so the height can follow without a separator.
    // Signer and verifier must build the same bytes; any change here makes votes fail on nodes
    // that use the present form.
    return txHash.ToString() + std::to_string(nBlockHeight);
}

// Needs txHash and nBlockHeight to be set already, as both are part of the signed text. On false
// vchSig must not be used.
bool CConsensusVote::Sign()
{
    const std::string strMessage = GetSignatureMessage();
    if (!activeMasternode.keyMasternode.IsValid()) {
        LogPrintf("CConsensusVote::Sign() - ERROR: Invalid masternodeprivkey: '%s'\n", "Invalid private key.");
        return false;
    }
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, activeMasternode.keyMasternode)) {
        LogPrintf("CConsensusVote::Sign() - Sign message failed");
        return false;
    }
    // Checks against the public half of the same private key, so this proves the signing worked,
    // not that the masternode list holds that key. SignatureValid covers the latter.
    if (!VeilmixSigner.VerifyMessage(activeMasternode.keyMasternode.GetPubKey(), vchSig, strMessage, strError)) {
        LogPrintf("CConsensusVote::Sign() - Verify message failed");
        return false;
    }
    return true;
}

bool CConsensusVote::SignatureValid() const
{
    const std::string strMessage = GetSignatureMessage();
    CPubKey pubKeyMasternode;
    {
        // The key is copied out under the list's lock because pmn points into the list and may not
        // be used once the lock is released. The signature is then verified without holding it.
        LOCK(mnodeman.cs);
        CMasternode* pmn = mnodeman.Find(vinMasternode);
        if (pmn == nullptr) {
            LogPeerPrintf("Flashlock", "Flashlock::CConsensusVote::SignatureValid() - Unknown Masternode\n");
            return false;
        }
        pubKeyMasternode = pmn->pubKeyMasternode;
    }
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, strMessage, strError)) {
        LogPeerPrintf("Flashlock", "Flashlock::CConsensusVote::SignatureValid() - Verify message failed\n");
        return false;
    }
    return true;
}

int CTransactionLock::CountSignatures() const
{
    if (nBlockHeight == 0)
        return -1;
    int n = 0;
    for (const CConsensusVote& vote : vecConsensusVotes) {
        // Counted afresh on each call, since the lock's height can be set after votes have
        // arrived. With height 992 and votes for 992, 992 and 990 the result is 2.
        if (vote.nBlockHeight == nBlockHeight)
            n++;
    }
    return n;
}

void CTransactionLock::AddSignature(const CConsensusVote& vote)
{
    // Does not look for duplicates: ProcessConsensusVote adds a vote only when its identity is not
    // yet in mapTxLockVote.
    vecConsensusVotes.push_back(vote);
}

void ProcessMessageFlashlock(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    // Leaves two possible commands, so the else branch further down can take "txlvote" for
    // granted.
    if (strCommand != "fl" && strCommand != "txlvote")
        return;
    if (fLiteMode || !IsSporkActive(SPORK_2_FLASHLOCK) || !masternodeSync.IsBlockchainSynced())
        return;

    if (strCommand == "fl") {
        CTransaction tx;
        vRecv >> tx;
        ProcessLockRequest(pfrom, tx);
    } else {
        CConsensusVote vote;
        vRecv >> vote;
        ProcessLockVote(pfrom, vote);
    }
}

bool IsFLTXValid(const CTransaction& tx)
{
    if (tx.vout.empty() || tx.nLockTime != 0)
        return false;

    CAmount nValueIn = 0;
    CAmount nValueOut = 0;
    bool fMissingInputs = false;
    // Values a peer chose: each and every partial sum stays in the money range.
    for (const CTxOut& out : tx.vout) {
        if (!MoneyRange(out.nValue))
            return false;
        nValueOut += out.nValue;
        if (!MoneyRange(nValueOut))
            return false;
    }
    for (const CTxIn& in : tx.vin) {
        CTransaction txPrev;
        uint256 hashBlock;
        if (GetTransaction(in.prevout.hash, txPrev, hashBlock, true)) {
            // An index beyond the previous transaction's outputs adds nothing to the value in, and
            // it does not count as a missing input, so the fee check below still applies.
            if (in.prevout.n < txPrev.vout.size()) {
                nValueIn += txPrev.vout[in.prevout.n].nValue;
                if (!MoneyRange(nValueIn))
                    return false;
            }
        } else {
            fMissingInputs = true;
        }
    }

    // An amount equal to the limit passes.
    if (nValueOut > GetSporkValue(SPORK_5_MAX_VALUE) * COIN) {
        LogPrint("Flashlock", "IsFLTXValid - Transaction value too high - %s\n", tx.ToString());
        return false;
    }
    // Without every input value the fee cannot be worked out, so the request passes here and
    // ProcessLockRequest leaves the decision to the memory pool.
    if (fMissingInputs) {
        LogPrint("Flashlock", "IsFLTXValid - Unknown inputs in FL transaction - %s\n", tx.ToString());
        return true;
    }
    // The difference is signed, so spending more than the inputs hold gives a negative fee and is
    // refused too. Inputs of 500000000 with outputs of 499500000 leave 500000, below the minimum
    // of 1000000; a fee of exactly 1000000 passes.
    if ((double)(nValueIn - nValueOut) < (double)FLASHLOCK_MIN_FEE) {
        LogPrint("Flashlock", "IsFLTXValid - did not include enough fees in transaction %d\n%s\n", nValueOut - nValueIn,
                 tx.ToString());
        return false;
    }
    return true;
}

int64_t CreateNewLock(CTransaction tx)
{
    // LockHeightOf releases cs_main before it returns, so the two locks are taken one after the
    // other and not nested.
    const int64_t nBlockHeight = LockHeightOf(tx);
    if (nBlockHeight == 0)
        return 0;
    LOCK(cs_flashlock);
    return StoreLock(tx.GetHash(), nBlockHeight) ? nBlockHeight : 0;
}

void DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight)
{
    if (!fMasterNode)
        return;
    // A vote for no height can never count.
    if (nBlockHeight <= 0)
        return;
    const int nRank = RankForLock(activeMasternode.GetVin(), nBlockHeight);
    // Must be tested before the comparison below: -1 is not greater than 10, so an unranked
    // masternode would otherwise count as a top one.
    if (nRank == -1) {
        LogPrint("Flashlock", "Flashlock::DoConsensusVote - Unknown Masternode\n");
        return;
    }
    if (nRank > FLASHLOCK_TOP_RANKS) {
        LogPrint("Flashlock", "Flashlock::DoConsensusVote - Masternode not in the top %d (%d)\n", FLASHLOCK_TOP_RANKS,
                 nRank);
        return;
    }
    LogPrint("Flashlock", "Flashlock::DoConsensusVote - In the top %d (%d)\n", FLASHLOCK_TOP_RANKS, nRank);

    CConsensusVote vote;
    vote.vinMasternode = activeMasternode.GetVin();
    vote.txHash = tx.GetHash();
    vote.nBlockHeight = (int32_t)nBlockHeight;
    if (!vote.Sign()) {
        LogPrintf("Flashlock::DoConsensusVote - Failed to sign consensus vote\n");
        return;
    }
    // Sign() used this node's own key; this looks the key up in the masternode list, as
    // ProcessConsensusVote does for received votes. A mismatch is caught here before the vote is
    // announced.
    if (!vote.SignatureValid()) {
        LogPrintf("Flashlock::DoConsensusVote - Signature invalid\n");
        return;
    }
    const uint256 hashVote = vote.GetHash();
    {
        LOCK(cs_flashlock);
        // Recorded before the announcement, so the vote is in the table when its inventory goes
        // out. A copy coming back from a peer is then dropped as already known.
        mapTxLockVote[hashVote] = vote;
    }
    RelayInv(CInv(MSG_TX_LOCK_VOTE, hashVote));
}

// Runs its checks without cs_flashlock, because ranking takes cs_main and the key look-up takes
// the list's lock. Inside the final scope every refusal comes before the first write, so a refused
// vote leaves neither a vote entry nor an empty lock behind.
bool ProcessConsensusVote(CNode* pfrom, const CConsensusVote& vote)
{
    const uint256 hashVote = vote.GetHash();
    // Heights the lock can never have are not worth a rank computation.
    if (vote.nBlockHeight <= 0) {
        LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - no height - %s\n", hashVote.ToString());
        return false;
    }
    const int nRank = RankForLock(vote.vinMasternode, vote.nBlockHeight);
    {
        // This look-up serves the log line only; nRank alone decides below.
        LOCK(mnodeman.cs);
        CMasternode* pmn = mnodeman.Find(vote.vinMasternode);
        if (pmn != nullptr)
            LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - Masternode ADDR %s %d\n", pmn->addr.ToString(), nRank);
    }
    if (nRank == -1) {
        LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - Unknown Masternode\n");
        if (pfrom)
            mnodeman.AskForMN(pfrom, vote.vinMasternode);
        return false;
    }
    if (nRank > FLASHLOCK_TOP_RANKS) {
        LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - Masternode not in the top %d (%d) - %s\n",
                 FLASHLOCK_TOP_RANKS, nRank, hashVote.ToString());
        return false;
    }
    // The peer is asked about the masternode here as well, since the key in this node's list may
    // not be the one the voter signs with.
    if (!vote.SignatureValid()) {
        LogPeerPrintf("Flashlock", "Flashlock::ProcessConsensusVote - Signature invalid\n");
        if (pfrom)
            mnodeman.AskForMN(pfrom, vote.vinMasternode);
        return false;
    }

    CCompletion done;
    {
        LOCK(cs_flashlock);
        // Only a checked vote is recorded, so a forged copy sent first cannot shadow it.
        if (mapTxLockVote.count(hashVote))
            return false;
        // Checked before a lock is created, so a full vote table does not leave a lock without
        // votes.
        if (mapTxLockVote.size() >= MAX_FLASHLOCK_VOTES) {
            LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - vote table full - %s\n", hashVote.ToString());
            return false;
        }
        std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.find(vote.txHash);
        if (it == mapTxLocks.end()) {
            if (mapTxLocks.size() >= MAX_FLASHLOCK_LOCKS) {
                LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - lock table full - %s\n", hashVote.ToString());
                return false;
            }
            LogPeerPrintf("Flashlock", "Flashlock::ProcessConsensusVote - New Transaction Lock %s !\n", vote.txHash.ToString());
            const int64_t nNow = GetTime();
            CTransactionLock lock;
            // The voter's height is not adopted: the lock's height comes from this node's own view
            // of the inputs, through StoreLock. Until then votes gather without being counted.
            lock.nBlockHeight = 0;
            lock.txHash = vote.txHash;
            lock.nExpiration = (int32_t)(nNow + FLASHLOCK_EXPIRY_SECONDS);
            lock.nTimeout = (int32_t)(nNow + FLASHLOCK_TIMEOUT_SECONDS);
            it = mapTxLocks.insert(std::make_pair(vote.txHash, lock)).first;
        } else {
            LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - Transaction Lock Exists %s !\n",
                     vote.txHash.ToString());
        }
        mapTxLockVote.insert(std::make_pair(hashVote, vote));
        // A vote for a height other than the lock's is kept too; CountSignatures just passes over
        // it.
        it->second.AddSignature(vote);
        LogPrint("Flashlock", "Flashlock::ProcessConsensusVote - Transaction Lock Votes %d - %s !\n",
                 it->second.CountSignatures(), hashVote.ToString());
        // Tried after each recorded vote, so the sixth one for the lock's height completes it if
        // the request is here.
        done = TryCompleteLock(vote.txHash);
    }
    // Returned votes count as requests: the wallet sees its transaction as propagated.
    GetMainSignals().Inventory(vote.txHash);
    FinishCompletion(done);
    return true;
}

bool CheckForConflictingLocks(const CTransaction& tx)
{
    // Takes the lock for callers from outside; TryCompleteLock already holds it and calls the
    // inner function directly.
    LOCK(cs_flashlock);
    return CheckForConflictingLocksLocked(tx);
}

void CleanTransactionLocksList()
{
    {
        // The scope ends before cs_flashlock is taken; the chain is needed for this test alone.
        LOCK(cs_main);
        if (chainActive.Tip() == nullptr)
            return;
    }

    LOCK(cs_flashlock);
    const int64_t nNow = GetTime();
    // Gathers the hashes of expired locks and of requests without a lock, so that the tables
    // depending on them are swept once for both.
    std::set<uint256> setExpired;
    for (std::map<uint256, CTransactionLock>::iterator it = mapTxLocks.begin(); it != mapTxLocks.end();) {
        // Strictly less: a lock with expiration 5000 survives a clean-up at 5000 and goes at 5001.
        if (it->second.nExpiration < nNow) {
            LogPrintf("Removing old transaction lock %s\n", it->first.ToString());
            setExpired.insert(it->first);
            it = mapTxLocks.erase(it);
        } else {
            ++it;
        }
    }
    // Requests that never got a lock go after the same time as a lock would; the wallet's own
    // requests are stamped at the first clean-up that sees them.
    for (const std::map<uint256, CTransaction>* pTable : {&mapTxLockReq, &mapTxLockReqRejected}) {
        // insert() keeps a stamp that is already there, so repeated clean-ups do not extend a
        // request's life.
        for (const std::pair<const uint256, CTransaction>& item : *pTable)
            mapRequestTime.insert(std::make_pair(item.first, nNow));
    }
    for (std::map<uint256, int64_t>::iterator it = mapRequestTime.begin(); it != mapRequestTime.end(); ++it) {
        // A request whose lock still exists is kept whatever its age and goes with that lock.
        // Without one, a request stamped 1000 goes from 4601 on.
        if (it->second + FLASHLOCK_EXPIRY_SECONDS < nNow && !mapTxLocks.count(it->first))
            setExpired.insert(it->first);
    }
    if (!setExpired.empty()) {
        ReleaseInputs(setExpired);
        for (const uint256& hash : setExpired) {
            // A hash may be missing from some of these tables; erasing an absent key does nothing.
            mapTxLockReq.erase(hash);
            mapTxLockReqRejected.erase(hash);
            mapRequestTime.erase(hash);
        }
        // Votes are keyed by their own identity and not by transaction, so the whole table is
        // walked to find those of the expired hashes.
        for (std::map<uint256, CConsensusVote>::iterator it = mapTxLockVote.begin(); it != mapTxLockVote.end();) {
            if (setExpired.count(it->second.txHash))
                it = mapTxLockVote.erase(it);
            else
                ++it;
        }
    }
    // Rebuilt from the entries that survive, which keeps it in step with the erasures below.
    nUnknownVoteTimeSum = 0;
    for (std::map<uint256, int64_t>::iterator it = mapUnknownVotes.begin(); it != mapUnknownVotes.end();) {
        // The stored time already lies 600 seconds after the vote that set it, so an entry goes a
        // little over 4200 seconds after that vote.
        if (it->second + FLASHLOCK_EXPIRY_SECONDS < nNow) {
            it = mapUnknownVotes.erase(it);
        } else {
            nUnknownVoteTimeSum += it->second;
            ++it;
        }
    }
}

int64_t GetAverageVoteTime()
{
    if (mapUnknownVotes.empty())
        return 0;
    // The size is cast to a signed type so that the division stays signed; the result drops any
    // fraction. Times 1600 and 1900 sum to 3500 and give 1750.
    return nUnknownVoteTimeSum / (int64_t)mapUnknownVotes.size();
}

// The running sum is reset together with its table, or later means would include forgotten voters.
// nCompleteTXLocks is left as it is, since it counts completions since start-up.
void ClearTransactionLocks()
{
    LOCK(cs_flashlock);
    mapLockedInputs.clear();
    mapTxLocks.clear();
    mapTxLockReq.clear();
    mapTxLockReqRejected.clear();
    mapTxLockVote.clear();
    mapUnknownVotes.clear();
    mapRequestTime.clear();
    nUnknownVoteTimeSum = 0;
}
