#include "main.h"

#include "addrman.h"
#include "alert.h"
#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "clientversion.h"
#include "connectblock.h"
#include "flashlock.h"
#include "bloom.h"
#include "crypto/common.h"
#include "hash.h"
#include "kernel.h"
#include "logratelimit.h"
#include "masternode-budget.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "merkleblock.h"
#include "net.h"
#include "pow.h"
#include "protocol.h"
#include "random.h"
#include "spork.h"
#include "shutdown.h"
#include "streams.h"
#include "timedata.h"
#include "txaccept.h"
#include "txdb.h"
#include "ui_interface.h"
#include "undo.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "veilmix.h"
#include "verifyahead.h"

#include <boost/thread.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>

#include <cassert>
#include <cstdio>
#include <cstdlib>

//
// Locks and wake-ups
//

CCriticalSection cs_main;
CCriticalSection cs_LastBlockFile;
CCriticalSection cs_nBlockSequenceId;
CWaitableCriticalSection csBestBlock;
CConditionVariable cvBlockChange;
uint256 hashBestBlockPublished;

//
// Block index and chain
//

BlockMap mapBlockIndex;
CChain chainActive;
CBlockIndex* pindexBestHeader = nullptr;
std::set<CBlockIndex*, CBlockIndexWorkComparator> setBlockIndexCandidates;
std::multimap<CBlockIndex*, CBlockIndex*> mapBlocksUnlinked;
int32_t nBlockSequenceId = 1;
std::set<CBlockIndex*> setDirtyBlockIndex;
int64_t nTimeBestReceived = 0;

//
// Block files
//

int nLastBlockFile = 0;
std::set<int> setDirtyFileInfo;

//
// Databases, coin set, memory pool
//

CBlockTreeDB* pblocktree = nullptr;
CCoinsViewCache* pcoinsTip = nullptr;
unsigned int nCoinCacheSize = 5000;
// Defined before mempool: the pool copies it when it is constructed.
CFeeRate minRelayTxFee = CFeeRate(10000);
CTxMemPool mempool(::minRelayTxFee);

//
// Proof-of-stake bookkeeping
//

std::unordered_map<uint256, uint256, BlockHasher> mapProofOfStake;
std::set<std::pair<COutPoint, unsigned int>> setStakeSeen;
std::map<unsigned int, unsigned int> mapHashedBlocks;
unsigned int nStakeMinAge = 60 * 60 * 24;
std::atomic<CAmount> nReserveBalance(0);
std::map<int, unsigned int> mapStakeModifierCheckpoints = {{0, 0u}};

//
// Rejected blocks
//

std::map<uint256, int64_t> mapRejectedBlocks;

void (*pfnWalletBlockSteps)() = nullptr;

//
// Validation-side state of peers
//

// Blocks a peer's download window reaches past the last block in common, and the least number
// of ancestors fetched in one step of the walk.
static const int BLOCK_DOWNLOAD_WINDOW = 1024;
static const unsigned int DOWNLOAD_CHUNK_MIN = 128;

std::map<NodeId, CNodeState> mapNodeState;
std::map<uint256, std::pair<NodeId, std::list<QueuedBlock>::iterator>> mapBlocksInFlight;
std::map<uint256, NodeId> mapBlockSource;
int nSyncStarted = 0;
int nPreferredDownload = 0;
int nQueuedValidatedHeaders = 0;

CNodeState::CNodeState()
    : fConnected(false), nMisbehaviorScore(0), fBanPending(false), pindexBestKnown(nullptr),
      pindexLastCommon(nullptr), fSyncRequested(false), nStallStartMicros(0), nInFlight(0), fPreferredSource(false)
{
}

CNodeState* State(NodeId nodeid)
{
    std::map<NodeId, CNodeState>::iterator it = mapNodeState.find(nodeid);
    if (it == mapNodeState.end())
        return nullptr;
    return &it->second;
}

/**
 * The wait between tries for cs_main on paths whose callers may hold a lock that a holder of
 * cs_main waits for (the message handler holds its peer's receive lock), and so must not block:
 * from 0.1 ms, doubling to 5 ms. A fixed 50 ms after every miss made a reindex with one peer
 * connected, or a block submitted while the handler ran, wait 50 ms per block for a lock held
 * for microseconds. An interruption point.
 */
static void BackOffForMainLock(int64_t& nWaitMicros)
{
    boost::this_thread::sleep_for(boost::chrono::microseconds(nWaitMicros));
    nWaitMicros = std::min<int64_t>(nWaitMicros * 2, 5000);
}

int GetHeight()
{
    int64_t nWaitMicros = 100;
    while (true) {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) {
            BackOffForMainLock(nWaitMicros);
            continue;
        }
        return chainActive.Height();
    }
}

namespace {

/**
 * Blocks from peers wait in the receive queues while the ones before them are connected. With
 * script-check workers, the message handler announces every complete "block" message it finds
 * queued to one window, whose workers verify the block's signatures into the signature cache
 * meanwhile (see verifyahead.h). A block leaves the window just before its message is handled
 * and is checked then exactly as any other block: the window only saves the connection
 * verifications that succeeded already.
 *
 * Messages are counted per peer from the first one the peer sent: the queue only grows at its
 * back and only loses handled or skipped messages at its front, so a count of what was scanned
 * and what left tells which queued messages are new and which announced blocks went unhandled
 * (skipped messages, a peer that went), which leave the window as well.
 */
class CPeerBlocksAhead
{
public:
    /** Announces the peer's complete "block" messages not seen yet; the caller holds its cs_vRecvMsg. */
    void Scan(CNode* pfrom)
    {
        if (!CVerifyAheadWindow::Enabled() || fImporting || fReindex)
            return;
        std::lock_guard<std::mutex> lock(cs);
        CPeerCount& count = mapCount[pfrom->GetId()];
        // The message at the front is handled next: verifying it ahead would only race its
        // own connection.
        count.nScanned = std::max(count.nScanned, count.nConsumed + 1);
        if (count.nScanned - count.nConsumed >= pfrom->vRecvMsg.size())
            return;
        // Never wait for the chain lock while holding a peer's receive lock: the next pass
        // scans again.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        std::deque<CNetMessage>::iterator it = pfrom->vRecvMsg.begin() + (count.nScanned - count.nConsumed);
        for (; it != pfrom->vRecvMsg.end(); ++it) {
            if (!it->complete())
                break;
            if (it->hdr.GetCommand() == "block") {
                if (window.Blocks() >= CVerifyAheadWindow::MaxBlocks() ||
                    window.Signatures() >= CVerifyAheadWindow::MaxSignatures())
                    break;
                std::shared_ptr<CBlock> pblock = std::make_shared<CBlock>();
                try {
                    CDataStream ss(it->vRecv.begin(), it->vRecv.end(), it->vRecv.GetType(), it->vRecv.GetVersion());
                    ss >> *pblock;
                } catch (const std::exception&) {
                    // Its handler reports the bad payload.
                    pblock.reset();
                }
                if (pblock) {
                    window.Add(pblock);
                    dequeAhead.push_back(CAhead{pfrom->GetId(), count.nScanned, pblock->GetHash(), pblock});
                }
            }
            count.nScanned++;
        }
    }

    /** The block's message is about to be handled: its verifications not started are dropped. */
    void Take(NodeId nodeid, const uint256& hashBlock)
    {
        std::lock_guard<std::mutex> lock(cs);
        RemoveIf([&](const CAhead& ahead) { return ahead.nodeid == nodeid && ahead.hash == hashBlock; });
    }

    /** n messages left the front of the peer's queue, handled or skipped. */
    void Consumed(NodeId nodeid, size_t n)
    {
        if (n == 0)
            return;
        std::lock_guard<std::mutex> lock(cs);
        std::map<NodeId, CPeerCount>::iterator itCount = mapCount.find(nodeid);
        if (itCount == mapCount.end())
            return;
        CPeerCount& count = itCount->second;
        count.nConsumed += n;
        // What went unscanned (the count only covers what Scan saw) is simply never announced.
        count.nScanned = std::max(count.nScanned, count.nConsumed);
        const uint64_t nConsumed = count.nConsumed;
        RemoveIf([&](const CAhead& ahead) { return ahead.nodeid == nodeid && ahead.nMessage < nConsumed; });
    }

    /** The peer went: its blocks leave the window. */
    void Forget(NodeId nodeid)
    {
        std::lock_guard<std::mutex> lock(cs);
        mapCount.erase(nodeid);
        RemoveIf([&](const CAhead& ahead) { return ahead.nodeid == nodeid; });
    }

    /** Blocks announced and not handled yet. */
    size_t Blocks()
    {
        std::lock_guard<std::mutex> lock(cs);
        return window.Blocks();
    }

private:
    struct CPeerCount {
        // Messages of the peer scanned, and those that left its queue, since it connected.
        uint64_t nScanned = 0;
        uint64_t nConsumed = 0;
    };
    struct CAhead {
        NodeId nodeid;
        uint64_t nMessage;
        uint256 hash;
        std::shared_ptr<const CBlock> pblock;
    };

    std::mutex cs;
    CVerifyAheadWindow window;
    std::map<NodeId, CPeerCount> mapCount;
    // Oldest first.
    std::deque<CAhead> dequeAhead;

    template <typename Pred>
    void RemoveIf(Pred pred)
    {
        for (std::deque<CAhead>::iterator it = dequeAhead.begin(); it != dequeAhead.end();) {
            if (pred(*it)) {
                window.Remove(it->pblock);
                it = dequeAhead.erase(it);
            } else {
                ++it;
            }
        }
    }
};

CPeerBlocksAhead& PeerBlocksAhead()
{
    static CPeerBlocksAhead ahead;
    return ahead;
}

} // namespace

size_t PeerBlocksVerifiedAhead()
{
    return PeerBlocksAhead().Blocks();
}

void InitializeNode(NodeId nodeid, const CNode* pnode)
{
    LOCK(cs_main);
    CNodeState& state = mapNodeState.insert(std::make_pair(nodeid, CNodeState())).first->second;
    state.strName = pnode->addrName;
    state.addrPeer = pnode->addr;
}

void FinalizeNode(NodeId nodeid)
{
    LOCK(cs_main);
    CNodeState* state = State(nodeid);
    if (state == nullptr)
        return;

    if (state->fSyncRequested)
        nSyncStarted--;

    if (state->nMisbehaviorScore == 0 && state->fConnected)
        AddressCurrentlyConnected(state->addrPeer);

    for (const QueuedBlock& entry : state->listInFlight) {
        nQueuedValidatedHeaders -= entry.fValidatedHeader;
        mapBlocksInFlight.erase(entry.hash);
    }
    EraseOrphansFor(nodeid);
    nPreferredDownload -= state->fPreferredSource;
    PeerBlocksAhead().Forget(nodeid);

    mapNodeState.erase(nodeid);
}

void AddressCurrentlyConnected(const CService& addr)
{
    addrman.Connected(addr, GetAdjustedTime());
}

void Misbehaving(NodeId nodeid, int howmuch)
{
    if (howmuch == 0)
        return;
    LOCK(cs_main);
    CNodeState* state = State(nodeid);
    if (state == nullptr)
        return;

    state->nMisbehaviorScore += howmuch;
    const int banscore = (int)GetArg("-banscore", (int64_t)100);
    const int nOld = state->nMisbehaviorScore - howmuch;
    if (state->nMisbehaviorScore >= banscore && nOld < banscore) {
        LogPrintf("Misbehaving: %s (%d -> %d) BAN THRESHOLD EXCEEDED\n", state->strName, nOld, state->nMisbehaviorScore);
        state->fBanPending = true;
    } else {
        LogPrintf("Misbehaving: %s (%d -> %d)\n", state->strName, nOld, state->nMisbehaviorScore);
    }
}

void MarkBlockAsReceived(const uint256& hash)
{
    std::map<uint256, std::pair<NodeId, std::list<QueuedBlock>::iterator>>::iterator itInFlight = mapBlocksInFlight.find(hash);
    if (itInFlight == mapBlocksInFlight.end())
        return;
    CNodeState* state = State(itInFlight->second.first);
    if (state != nullptr) {
        nQueuedValidatedHeaders -= itInFlight->second.second->fValidatedHeader;
        state->listInFlight.erase(itInFlight->second.second);
        state->nInFlight--;
        state->nStallStartMicros = 0;
    }
    mapBlocksInFlight.erase(itInFlight);
}

void MarkBlockAsInFlight(NodeId nodeid, const uint256& hash, CBlockIndex* pindex)
{
    CNodeState* state = State(nodeid);
    assert(state != nullptr);

    // A block is in flight from one peer at most.
    MarkBlockAsReceived(hash);

    QueuedBlock newentry = {hash, pindex, GetTimeMicros(), nQueuedValidatedHeaders, true};
    std::list<QueuedBlock>::iterator it = state->listInFlight.insert(state->listInFlight.end(), newentry);
    nQueuedValidatedHeaders++;
    state->nInFlight++;
    mapBlocksInFlight[hash] = std::make_pair(nodeid, it);
}

void ProcessBlockAvailability(NodeId nodeid)
{
    CNodeState* state = State(nodeid);
    assert(state != nullptr);

    if (state->hashLastUnknown == 0)
        return;
    BlockMap::iterator itOld = mapBlockIndex.find(state->hashLastUnknown);
    if (itOld != mapBlockIndex.end() && itOld->second->nChainWork > 0) {
        if (state->pindexBestKnown == nullptr || itOld->second->nChainWork >= state->pindexBestKnown->nChainWork)
            state->pindexBestKnown = itOld->second;
        state->hashLastUnknown = 0;
    }
}

void UpdateBlockAvailability(NodeId nodeid, const uint256& hash)
{
    CNodeState* state = State(nodeid);
    assert(state != nullptr);

    ProcessBlockAvailability(nodeid);

    BlockMap::iterator it = mapBlockIndex.find(hash);
    if (it != mapBlockIndex.end() && it->second->nChainWork > 0) {
        if (state->pindexBestKnown == nullptr || it->second->nChainWork >= state->pindexBestKnown->nChainWork)
            state->pindexBestKnown = it->second;
    } else {
        // Only the latest unknown announcement is remembered.
        state->hashLastUnknown = hash;
    }
}

CBlockIndex* LastCommonAncestor(CBlockIndex* pa, CBlockIndex* pb)
{
    if (pa->nHeight > pb->nHeight)
        pa = pa->GetAncestor(pb->nHeight);
    else if (pb->nHeight > pa->nHeight)
        pb = pb->GetAncestor(pa->nHeight);

    while (pa != pb && pa && pb) {
        pa = pa->pprev;
        pb = pb->pprev;
    }

    // Every chain starts at the genesis block.
    assert(pa == pb);
    return pa;
}

void FindNextBlocksToDownload(NodeId nodeid, unsigned int count, std::vector<CBlockIndex*>& vBlocks, NodeId& nodeStaller)
{
    if (count == 0)
        return;

    vBlocks.reserve(vBlocks.size() + count);
    CNodeState* state = State(nodeid);
    assert(state != nullptr);

    ProcessBlockAvailability(nodeid);

    if (state->pindexBestKnown == nullptr || chainActive.Tip() == nullptr ||
        state->pindexBestKnown->nChainWork < chainActive.Tip()->nChainWork) {
        // The peer has nothing this node wants.
        return;
    }

    if (state->pindexLastCommon == nullptr) {
        // A first guess: the active chain's block at the peer's height (or the tip).
        state->pindexLastCommon = chainActive[std::min(state->pindexBestKnown->nHeight, chainActive.Height())];
    }

    // The guess may be on a fork of the peer's chain; move it back to where the two meet.
    state->pindexLastCommon = LastCommonAncestor(state->pindexLastCommon, state->pindexBestKnown);
    if (state->pindexLastCommon == state->pindexBestKnown)
        return;

    std::vector<CBlockIndex*> vToFetch;
    CBlockIndex* pindexWalk = state->pindexLastCommon;
    // Never look beyond the window's end (one more block, to detect a staller).
    const int nWindowEnd = state->pindexLastCommon->nHeight + BLOCK_DOWNLOAD_WINDOW;
    const int nMaxHeight = std::min<int>(state->pindexBestKnown->nHeight, nWindowEnd + 1);
    NodeId waitingfor = -1;
    const size_t nStartSize = vBlocks.size();
    while (pindexWalk->nHeight < nMaxHeight) {
        // Ancestors are read in chunks, filled backwards through the parent links.
        const unsigned int nChosen = vBlocks.size() - nStartSize;
        const int nToFetch = std::min<int>(nMaxHeight - pindexWalk->nHeight,
                                           std::max<int>((int)count - (int)nChosen, (int)DOWNLOAD_CHUNK_MIN));
        vToFetch.resize(nToFetch);
        pindexWalk = state->pindexBestKnown->GetAncestor(pindexWalk->nHeight + nToFetch);
        vToFetch[nToFetch - 1] = pindexWalk;
        for (int i = nToFetch - 1; i > 0; i--)
            vToFetch[i - 1] = vToFetch[i]->pprev;

        for (CBlockIndex* pindex : vToFetch) {
            if ((pindex->nStatus & BLOCK_FAILED_MASK) || !pindex->IsValid(BLOCK_VALID_LINKED)) {
                // The peer's chain is invalid from here on.
                return;
            }
            if (pindex->nStatus & BLOCK_HAVE_DATA) {
                if (pindex->nChainTx)
                    state->pindexLastCommon = pindex;
            } else if (mapBlocksInFlight.count(pindex->GetBlockHash()) == 0) {
                if (pindex->nHeight > nWindowEnd) {
                    // The window is full of blocks others are still to deliver.
                    if (vBlocks.size() == nStartSize && waitingfor != nodeid)
                        nodeStaller = waitingfor;
                    return;
                }
                vBlocks.push_back(pindex);
                if (vBlocks.size() - nStartSize == count)
                    return;
            } else if (waitingfor == -1) {
                // The first block in flight from someone: the peer the window waits for.
                waitingfor = mapBlocksInFlight[pindex->GetBlockHash()].first;
            }
        }
    }
}

bool GetNodeStateStats(NodeId nodeid, CNodeStateStats& stats)
{
    LOCK(cs_main);
    CNodeState* state = State(nodeid);
    if (state == nullptr)
        return false;
    stats.nMisbehaviorScore = state->nMisbehaviorScore;
    stats.nSyncHeight = state->pindexBestKnown ? state->pindexBestKnown->nHeight : -1;
    stats.nCommonHeight = state->pindexLastCommon ? state->pindexLastCommon->nHeight : -1;
    for (const QueuedBlock& queue : state->listInFlight) {
        if (queue.pindex)
            stats.vHeightInFlight.push_back(queue.pindex->nHeight);
    }
    return true;
}

CBlockIndex* FindForkInGlobalIndex(const CChain& chain, const CBlockLocator& locator)
{
    for (const uint256& hash : locator.vHave) {
        BlockMap::iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end()) {
            CBlockIndex* pindex = mi->second;
            if (chain.Contains(pindex))
                return pindex;
        }
    }
    return chain.Genesis();
}

void RegisterNodeSignals(CNodeSignals& nodeSignals)
{
    nodeSignals.GetHeight.connect(&GetHeight);
    nodeSignals.ProcessMessages.connect(&ProcessMessages);
    nodeSignals.InitializeNode.connect(&InitializeNode);
    nodeSignals.FinalizeNode.connect(&FinalizeNode);
    nodeSignals.SendMessages.connect(&SendMessages);
}

void UnregisterNodeSignals(CNodeSignals& nodeSignals)
{
    nodeSignals.GetHeight.disconnect(&GetHeight);
    nodeSignals.ProcessMessages.disconnect(&ProcessMessages);
    nodeSignals.InitializeNode.disconnect(&InitializeNode);
    nodeSignals.FinalizeNode.disconnect(&FinalizeNode);
    nodeSignals.SendMessages.disconnect(&SendMessages);
}

//
// Peer messages: the frame checks and the dispatch of one received message
//

namespace {

/** Requests with more items than this are refused ("inv", "getdata"). */
const unsigned int MAX_INV_ITEMS = 50000;
/** Entries of received "inv" lists handled per pass of the message thread. */
const size_t INV_ENTRIES_PER_PASS = 1000;
/** Lists up to this long are logged entry by entry. */
const size_t INV_ENTRIES_LOGGED_EACH = 100;
/** "addr" with more entries than this is refused. */
const unsigned int MAX_ADDR_ENTRIES = 1000;
/** Peers above this version send a nonce with "ping" and expect it back in "pong". */
const int NONCE_PING_MIN_VERSION = 60000;
/** Reject reasons are cut to this many characters. */
const unsigned int MAX_REJECT_REASON_LENGTH = 111;
/** The largest element a script can push, and so the largest "filteradd" element. */
const unsigned int MAX_FILTER_ELEMENT_SIZE = 520;
/** Messages sent through "getblocks" answers at most. */
const int MAX_GETBLOCKS_INVS = 500;

} // namespace

void RelayAddress(const CAddress& addr, bool fReachable)
{
    // Drawn once, on the first relay, and kept for the life of the process; under cs_vNodes.
    static uint256 hashSalt;
    LOCK(cs_vNodes);
    if (hashSalt == 0)
        hashSalt = GetRandHash();
    const uint64_t hashAddr = addr.GetHash();
    const uint64_t nDay = (uint64_t)(GetTime() + hashAddr) / (24 * 60 * 60);
    uint256 hashRand = hashSalt ^ uint256(hashAddr << 32) ^ uint256(nDay);
    hashRand = Hash(BEGIN(hashRand), END(hashRand));

    std::multimap<uint256, CNode*> mapByKey;
    for (CNode* pnode : vNodes) {
        if (pnode->nVersion < CADDR_TIME_VERSION)
            continue;
        uint256 hashKey = hashRand ^ uint256((uint64_t)(uint32_t)pnode->GetId());
        hashKey = Hash(BEGIN(hashKey), END(hashKey));
        mapByKey.insert(std::make_pair(hashKey, pnode));
    }
    // An address this node cannot reach itself goes to one peer only.
    int nRelayTo = fReachable ? 2 : 1;
    for (std::multimap<uint256, CNode*>::iterator mi = mapByKey.begin(); mi != mapByKey.end() && nRelayTo-- > 0; ++mi)
        ((*mi).second)->PushAddress(addr);
}

namespace {

/** "reject" for a transaction or block, with the validation state's code and reason. */
void PushReject(CNode* pfrom, const std::string& strCommand, const CValidationState& state, const uint256& hash)
{
    pfrom->PushMessage("reject", strCommand, (unsigned char)state.GetCode(), state.GetReason().substr(0, MAX_REJECT_REASON_LENGTH),
                       hash);
}

/**
 * Offers the orphans that spend outputs of hashTx, and then of every orphan accepted on the way,
 * to the memory pool. An invalid orphan scores its sender, whose later orphans in this pass are
 * skipped. Caller holds cs_main.
 */
void ResolveOrphans(const uint256& hashTx)
{
    std::vector<uint256> vParents;
    std::vector<uint256> vDone;
    std::set<NodeId> setPunished;
    vParents.push_back(hashTx);
    for (unsigned int i = 0; i < vParents.size(); i++) {
        std::map<uint256, std::set<uint256>>::iterator itSpenders = mapOrphanTransactionsByPrev.find(vParents[i]);
        if (itSpenders == mapOrphanTransactionsByPrev.end())
            continue;
        // A copy: accepting or erasing orphans changes the index being walked.
        const std::set<uint256> setSpenders = itSpenders->second;
        for (const uint256& hashOrphan : setSpenders) {
            std::map<uint256, COrphanTx>::iterator itOrphan = mapOrphanTransactions.find(hashOrphan);
            if (itOrphan == mapOrphanTransactions.end())
                continue;
            const CTransaction txOrphan = itOrphan->second.tx;
            const NodeId nodeSender = itOrphan->second.fromPeer;
            if (setPunished.count(nodeSender))
                continue;
            bool fOrphanMissing = false;
            CValidationState stateOrphan;
            if (AcceptToMemoryPool(mempool, stateOrphan, txOrphan, true, &fOrphanMissing)) {
                LogPrint("mempool", "   accepted orphan tx %s\n", hashOrphan.ToString());
                RelayTransaction(txOrphan);
                vParents.push_back(hashOrphan);
                vDone.push_back(hashOrphan);
            } else if (!fOrphanMissing) {
                int nScore = 0;
                if (stateOrphan.IsRejected(nScore) && nScore > 0) {
                    Misbehaving(nodeSender, nScore);
                    setPunished.insert(nodeSender);
                    LogPrint("mempool", "   invalid orphan tx %s\n", hashOrphan.ToString());
                }
                LogPrint("mempool", "   removed orphan tx %s\n", hashOrphan.ToString());
                vDone.push_back(hashOrphan);
            }
            mempool.check(pcoinsTip);
        }
    }
    for (const uint256& hash : vDone)
        EraseOrphanTx(hash);
}

/** "tx" and "vmtx". Takes cs_main; the masternode list's lock for the mixing part. */
bool ProcessTransactionMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv)
{
    CTransaction tx;
    bool ignoreFees = false;
    bool fMixing = false; // a "vmtx" whose masternode signature holds and whose record is stored

    if (strCommand == "tx") {
        vRecv >> tx;
    } else {
        CTxIn vin;
        std::vector<unsigned char> vchSig;
        int64_t sigTime = 0;
        vRecv >> tx >> vin >> vchSig >> sigTime;

        LOCK(mnodeman.cs);
        CMasternode* pmn = mnodeman.Find(vin);
        if (pmn != nullptr) {
            if (!pmn->fAllowFreeTx) {
                // One fee-free mixing transaction until the masternode's next queue message.
                if (fDebug)
                    LogPrintf("vmtx: Masternode sending too many transactions %s\n", tx.GetHash().ToString());
                return true;
            }
            const std::string strMessage = tx.GetHash().ToString() + std::to_string(sigTime);
            std::string strError;
            if (!VeilmixSigner.VerifyMessage(pmn->pubKeyMasternode, vchSig, strMessage, strError)) {
                LogPrintf("vmtx: Got bad masternode address signature %s \n", vin.ToString());
                return false;
            }
            LogPrintf("vmtx: Got Masternode transaction %s\n", tx.GetHash().ToString());
            ignoreFees = true;
            pmn->fAllowFreeTx = false;
            if (!mapVeilmixBroadcastTxes.count(tx.GetHash())) {
                CVeilmixBroadcastTx vmtx;
                vmtx.tx = tx;
                vmtx.vin = vin;
                vmtx.vchSig = vchSig;
                vmtx.sigTime = sigTime;
                mapVeilmixBroadcastTxes.insert(std::make_pair(tx.GetHash(), vmtx));
            }
            fMixing = true;
        }
    }

    CInv inv(MSG_TX, tx.GetHash());
    pfrom->AddInventoryKnown(inv);

    LOCK(cs_main);

    bool fMissingInputs = false;
    CValidationState state;

    mapAlreadyAskedFor.erase(inv);

    const bool fAccepted = AcceptToMemoryPool(mempool, state, tx, true, &fMissingInputs, false, ignoreFees);
    if (fAccepted) {
        mempool.check(pcoinsTip);
        RelayTransaction(tx);
        LogPrint("mempool", "AcceptToMemoryPool: peer=%d %s : accepted %s (poolsz %u)\n", pfrom->GetId(), pfrom->cleanSubVer,
                 tx.GetHash().ToString(), mempool.size());
        ResolveOrphans(inv.hash);
    } else if (fMissingInputs) {
        AddOrphanTx(tx, pfrom->GetId());

        // Bounded by -maxorphantx; the memory a peer can fill here is limited.
        const int64_t nMaxOrphanTx = std::max((int64_t)0, GetArg("-maxorphantx", DEFAULT_MAX_ORPHAN_TRANSACTIONS));
        const unsigned int nEvicted = LimitOrphanTxSize((unsigned int)nMaxOrphanTx);
        if (nEvicted > 0)
            LogPrint("mempool", "mapOrphan overflow, removed %u tx\n", nEvicted);
    } else if (pfrom->fWhitelisted) {
        // A gateway for the peers behind it: relayed although refused, but never a transaction
        // that scores its sender, which would make this node serve what others punish.
        int nScore = 0;
        if (!state.IsRejected(nScore) || nScore == 0) {
            RelayTransaction(tx);
        }
    }

    // Announced as a mixing transaction only when this node checked and stored it and the pool took it.
    if (strCommand == "vmtx" && fMixing && fAccepted)
        RelayInv(CInv(MSG_VMTX, tx.GetHash()));

    int nScore = 0;
    if (state.IsRejected(nScore)) {
        LogPrint("mempool", "%s from peer=%d %s was not accepted into the memory pool: %s\n", tx.GetHash().ToString(),
                 pfrom->GetId(), pfrom->cleanSubVer, state.GetReason());
        PushReject(pfrom, strCommand, state, inv.hash);
        if (nScore > 0)
            Misbehaving(pfrom->GetId(), nScore);
    }
    return true;
}

/**
 * Up to INV_ENTRIES_PER_PASS of the peer's queued "inv" entries, under one hold of cs_main: each
 * is recorded as known to the peer; a new transaction (or other item) is scheduled with AskFor,
 * a new block asked for at once with "getdata". False when the peer's send queue overflows (the
 * rest of its list is dropped).
 */
bool ProcessInventoryQueue(CNode* pfrom)
{
    if (pfrom->vRecvInv.empty())
        return true;
    const size_t nCount = std::min(pfrom->vRecvInv.size(), INV_ENTRIES_PER_PASS);
    std::vector<CInv> vInv(pfrom->vRecvInv.begin(), pfrom->vRecvInv.begin() + nCount);
    pfrom->vRecvInv.erase(pfrom->vRecvInv.begin(), pfrom->vRecvInv.begin() + nCount);

    // A long list is logged as one line per slice: a line per entry would let a peer fill the
    // disk with the debug log.
    const bool fLogEach = nCount + pfrom->vRecvInv.size() <= INV_ENTRIES_LOGGED_EACH;
    size_t nNew = 0;
    std::vector<CInv> vBlocksToGet;
    bool fOverflow = false;
    {
        LOCK(cs_main);
        for (const CInv& inv : vInv) {
            boost::this_thread::interruption_point();
            pfrom->AddInventoryKnown(inv);

            const bool fAlreadyHave = AlreadyHave(inv);
            nNew += !fAlreadyHave;
            if (fLogEach)
                LogPrint("net", "got inv: %s  %s peer=%d\n", inv.ToString(), fAlreadyHave ? "have" : "new", pfrom->GetId());

            if (!fAlreadyHave && !fImporting && !fReindex && inv.type != MSG_BLOCK)
                pfrom->AskFor(inv, fLogEach);

            if (inv.type == MSG_BLOCK) {
                UpdateBlockAvailability(pfrom->GetId(), inv.hash);
                if (!fAlreadyHave && !fImporting && !fReindex && !mapBlocksInFlight.count(inv.hash)) {
                    // Straight away: the block download of the send pass waits for headers.
                    vBlocksToGet.push_back(inv);
                    if (fLogEach)
                        LogPrint("net", "getblocks (%d) %s to peer=%d\n", pindexBestHeader ? pindexBestHeader->nHeight : -1,
                                 inv.hash.ToString(), pfrom->GetId());
                }
            }

            // The wallet counts how often its own transactions and blocks are announced.
            GetMainSignals().Inventory(inv.hash);

            if (pfrom->nSendSize > (SendBufferSize() * 2)) {
                fOverflow = true;
                break;
            }
        }
    }
    if (!fLogEach)
        LogPrint("net", "got inv: %u items, %u new, %u to come peer=%d\n", vInv.size(), nNew, pfrom->vRecvInv.size(),
                 pfrom->GetId());
    if (fOverflow) {
        pfrom->vRecvInv.clear();
        Misbehaving(pfrom->GetId(), 50);
        return error("send buffer size() = %u", pfrom->nSendSize);
    }

    if (!vBlocksToGet.empty())
        pfrom->PushMessage("getdata", vBlocksToGet);
    return true;
}

/** "block": into validation when its parent is known, else a request for the chain up to it. */
// Dropped parentless blocks remembered per peer, at most.
static const size_t MAX_DROPPED_BLOCKS = 1000;

bool ProcessBlockMessage(CNode* pfrom, CDataStream& vRecv)
{
    CBlock block;
    vRecv >> block;
    const uint256 hashBlock = block.GetHash();
    CInv inv(MSG_BLOCK, hashBlock);
    LogPrint("net", "received block %s peer=%d\n", inv.hash.ToString(), pfrom->GetId());
    PeerBlocksAhead().Take(pfrom->GetId(), hashBlock);

    bool fParentKnown = false;
    {
        LOCK(cs_main);
        fParentKnown = mapBlockIndex.count(block.hashPrevBlock) > 0;
        if (!fParentKnown) {
            // The answer stops before its stop hash, so the stop is this block itself: the parent
            // is then always announced, also when this block comes again (a peer announces its
            // tip after every batch). Asking only up to the parent would leave the parent out
            // and the sync stuck two blocks short of the tip.
            pfrom->PushMessage("getblocks", chainActive.GetLocator(), hashBlock);
            pfrom->vBlockRequested.insert(hashBlock);
            CNodeState* state = State(pfrom->GetId());
            if (state != nullptr) {
                if (state->mapDroppedByParent.size() >= MAX_DROPPED_BLOCKS)
                    state->mapDroppedByParent.erase(state->mapDroppedByParent.begin());
                state->mapDroppedByParent[block.hashPrevBlock] = hashBlock;
            }
        }
    }
    if (!fParentKnown)
        return true;

    pfrom->AddInventoryKnown(inv);

    CValidationState state;
    ProcessNewBlock(state, pfrom, &block);
    {
        // A block dropped earlier for want of this one can be taken now: ask for it again.
        LOCK(cs_main);
        CNodeState* nodestate = State(pfrom->GetId());
        BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
        if (nodestate != nullptr && mi != mapBlockIndex.end() && (mi->second->nStatus & BLOCK_HAVE_DATA)) {
            std::map<uint256, uint256>::iterator it = nodestate->mapDroppedByParent.find(hashBlock);
            if (it != nodestate->mapDroppedByParent.end()) {
                const uint256 hashChild = it->second;
                nodestate->mapDroppedByParent.erase(it);
                if (!mapBlockIndex.count(hashChild))
                    pfrom->PushMessage("getdata", std::vector<CInv>(1, CInv(MSG_BLOCK, hashChild)));
            }
        }
    }
    int nScore = 0;
    if (state.IsRejected(nScore)) {
        PushReject(pfrom, "block", state, inv.hash);
        if (nScore > 0) {
            TRY_LOCK(cs_main, lockMain);
            if (lockMain)
                Misbehaving(pfrom->GetId(), nScore);
        }
        pfrom->DisconnectOldProtocol(ActiveProtocol(), "block");
    }
    return true;
}

bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv, int64_t nTimeReceived)
{
    RandAddSeedPerfmon();
    if (fDebug)
        LogPrintf("received: %s (%u bytes) peer=%d\n", SanitizeString(strCommand), vRecv.size(), pfrom->GetId());
    if (mapArgs.count("-dropmessagestest")) {
        const int64_t nDrop = atoi64(mapArgs["-dropmessagestest"]);
        if (GetRand(nDrop > 0 ? (uint64_t)nDrop : 0) == 0) {
            LogPrintf("dropmessagestest DROPPING RECV MESSAGE\n");
            return true;
        }
    }

    if (strCommand == "version") {
        if (pfrom->nVersion != 0) {
            pfrom->PushMessage("reject", strCommand, REJECT_DUPLICATE, std::string("Duplicate version message"));
            Misbehaving(pfrom->GetId(), 1);
            return false;
        }

        int64_t nTime = 0;
        CAddress addrMe;
        CAddress addrFrom;
        uint64_t nNonce = 1;
        int nVersionIn = 0;
        uint64_t nServicesIn = 0;
        vRecv >> nVersionIn >> nServicesIn >> nTime >> addrMe;
        pfrom->nVersion = nVersionIn;
        pfrom->nServices = nServicesIn;
        if (pfrom->DisconnectOldProtocol(ActiveProtocol(), strCommand))
            return false;

        if (pfrom->nVersion == 10300)
            pfrom->nVersion = 300;
        if (!vRecv.empty())
            vRecv >> addrFrom >> nNonce;
        if (!vRecv.empty()) {
            std::string strSubVer;
            vRecv >> LIMITED_STRING(strSubVer, 256);
            LOCK(pfrom->cs_userAgent);
            pfrom->strSubVer = strSubVer;
            pfrom->cleanSubVer = SanitizeString(strSubVer);
        }
        if (!vRecv.empty()) {
            int nStartingHeight = -1;
            vRecv >> nStartingHeight;
            pfrom->nStartingHeight = nStartingHeight;
        }
        if (!vRecv.empty()) {
            bool fRelay = true;
            vRecv >> fRelay;
            pfrom->fRelayTxes = fRelay;
        } else {
            pfrom->fRelayTxes = true;
        }

        if (nNonce == nLocalHostNonce && nNonce > 1) {
            LogPrintf("connected to self at %s, disconnecting\n", pfrom->addr.ToString());
            pfrom->fDisconnect = true;
            return true;
        }

        {
            // copyStats reads it from another thread.
            LOCK(pfrom->cs_userAgent);
            pfrom->addrLocal = addrMe;
        }
        if (pfrom->fInbound) {
            if (addrMe.IsRoutable())
                SeenLocal(addrMe);
            // An inbound peer hears our version only after its own.
            pfrom->PushVersion();
        }

        pfrom->fClient = !(pfrom->nServices & NODE_NETWORK);

        {
            LOCK(cs_main);
            CNodeState* state = State(pfrom->GetId());
            if (state) {
                nPreferredDownload -= state->fPreferredSource;
                state->fPreferredSource = (!pfrom->fInbound || pfrom->fWhitelisted) && !pfrom->fOneShot && !pfrom->fClient;
                nPreferredDownload += state->fPreferredSource;
            }
        }

        pfrom->PushMessage("verack");
        {
            // Other threads push to the peer as well.
            LOCK(pfrom->cs_vSend);
            pfrom->ssSend.SetVersion(std::min((int)pfrom->nVersion, PROTOCOL_VERSION));
        }

        if (!pfrom->fInbound) {
            if (fListen) {
                CAddress addr = GetLocalAddress(&pfrom->addr);
                if (addr.IsRoutable()) {
                    pfrom->PushAddress(addr);
                } else if (IsPeerAddrLocalGood(pfrom)) {
                    addr.SetIP(pfrom->addrLocal);
                    pfrom->PushAddress(addr);
                }
            }
            if (pfrom->fOneShot || pfrom->nVersion >= CADDR_TIME_VERSION || addrman.size() < 1000) {
                pfrom->PushMessage("getaddr");
                pfrom->fGetAddr = true;
            }
            addrman.Good(pfrom->addr);
        } else {
            if (((CNetAddr)pfrom->addr) == (CNetAddr)addrFrom) {
                addrman.Add(addrFrom, addrFrom);
                addrman.Good(addrFrom);
            }
        }

        {
            LOCK(cs_mapAlerts);
            for (const std::pair<const uint256, CAlert>& item : mapAlerts)
                item.second.RelayTo(pfrom);
        }

        pfrom->fSuccessfullyConnected = true;

        std::string strPeerAddr;
        if (fLogIPs)
            strPeerAddr = ", peeraddr=" + pfrom->addr.ToString();
        // Once per connection, but a peer may reconnect at will.
        LogPeerPrintf("net", "receive version message: %s: version %d, blocks=%d, us=%s, peer=%d%s\n", pfrom->cleanSubVer,
                  pfrom->nVersion, pfrom->nStartingHeight, addrMe.ToString(), pfrom->GetId(), strPeerAddr);

        AddTimeData(pfrom->addr, nTime);
        return true;
    }

    if (pfrom->nVersion == 0) {
        Misbehaving(pfrom->GetId(), 1);
        return false;
    }

    if (strCommand == "verack") {
        pfrom->SetRecvVersion(std::min((int)pfrom->nVersion, PROTOCOL_VERSION));
        if (pfrom->fNetworkNode) {
            LOCK(cs_main);
            CNodeState* state = State(pfrom->GetId());
            if (state)
                state->fConnected = true;
        }
        return true;
    }

    if (strCommand == "addr") {
        std::vector<CAddress> vAddr;
        vRecv >> vAddr;

        // From a peer this old, addresses are only taken while the book is nearly empty.
        if (pfrom->nVersion < CADDR_TIME_VERSION && addrman.size() > 1000)
            return true;
        if (vAddr.size() > MAX_ADDR_ENTRIES) {
            Misbehaving(pfrom->GetId(), 20);
            pfrom->fDisconnect = true;
            return error("message addr size() = %u", vAddr.size());
        }

        std::vector<CAddress> vAddrOk;
        const int64_t nNow = GetAdjustedTime();
        const int64_t nSince = nNow - 10 * 60;
        for (CAddress& addr : vAddr) {
            boost::this_thread::interruption_point();

            if (addr.nTime <= 100000000 || addr.nTime > nNow + 10 * 60)
                addr.nTime = nNow - 5 * 24 * 60 * 60;
            pfrom->setAddrKnown.insert(addr);
            const bool fReachable = IsReachable(addr);
            if (addr.nTime > nSince && !pfrom->fGetAddr && vAddr.size() <= 10 && addr.IsRoutable())
                RelayAddress(addr, fReachable);
            // Addresses this node cannot reach are not kept.
            if (fReachable)
                vAddrOk.push_back(addr);
        }
        addrman.Add(vAddrOk, pfrom->addr, 2 * 60 * 60);
        if (vAddr.size() < 1000)
            pfrom->fGetAddr = false;
        if (pfrom->fOneShot)
            pfrom->fDisconnect = true;
        return true;
    }

    if (strCommand == "inv") {
        std::vector<CInv> vInv;
        vRecv >> vInv;
        if (vInv.size() > MAX_INV_ITEMS) {
            Misbehaving(pfrom->GetId(), 20);
            pfrom->fDisconnect = true;
            return error("message inv size() = %u", vInv.size());
        }

        // Worked through a slice per pass (ProcessInventoryQueue): a long list neither holds
        // cs_main for all its entries nor keeps the message thread from the other peers.
        pfrom->vRecvInv.insert(pfrom->vRecvInv.end(), vInv.begin(), vInv.end());
        return ProcessInventoryQueue(pfrom);
    }

    if (strCommand == "getdata") {
        std::vector<CInv> vInv;
        vRecv >> vInv;
        if (vInv.size() > MAX_INV_ITEMS) {
            Misbehaving(pfrom->GetId(), 20);
            pfrom->fDisconnect = true;
            return error("message getdata size() = %u", vInv.size());
        }

        if (fDebug || (vInv.size() != 1))
            LogPrint("net", "received getdata (%u invsz) peer=%d\n", vInv.size(), pfrom->GetId());
        if ((fDebug && vInv.size() > 0) || (vInv.size() == 1))
            LogPrint("net", "received getdata for: %s peer=%d\n", vInv[0].ToString(), pfrom->GetId());

        pfrom->vRecvGetData.insert(pfrom->vRecvGetData.end(), vInv.begin(), vInv.end());
        ProcessGetData(pfrom);
        return true;
    }

    if (strCommand == "getblocks" || strCommand == "getheaders") {
        // Both are answered with block inventories: this network does not sync by headers.
        CBlockLocator locator;
        uint256 hashStop;
        vRecv >> locator >> hashStop;

        LOCK(cs_main);

        CBlockIndex* pindex = FindForkInGlobalIndex(chainActive, locator);
        if (pindex)
            pindex = chainActive.Next(pindex);
        int nLimit = MAX_GETBLOCKS_INVS;
        LogPeerPrintf("net", "getblocks %d to %s limit %d from peer=%d\n", (pindex ? pindex->nHeight : -1),
                  hashStop == uint256(0) ? "end" : hashStop.ToString(), nLimit, pfrom->GetId());
        for (; pindex; pindex = chainActive.Next(pindex)) {
            if (pindex->GetBlockHash() == hashStop) {
                LogPrint("net", "  getblocks stopping at %d %s\n", pindex->nHeight, pindex->GetBlockHash().ToString());
                break;
            }
            pfrom->PushInventory(CInv(MSG_BLOCK, pindex->GetBlockHash()));
            if (--nLimit <= 0) {
                // The peer's request for this block triggers the next batch.
                LogPrint("net", "  getblocks stopping at limit %d %s\n", pindex->nHeight, pindex->GetBlockHash().ToString());
                pfrom->hashContinue = pindex->GetBlockHash();
                break;
            }
        }
        return true;
    }

    if (strCommand == "tx" || strCommand == "vmtx")
        return ProcessTransactionMessage(pfrom, strCommand, vRecv);

    if (strCommand == "block" && !fImporting && !fReindex)
        return ProcessBlockMessage(pfrom, vRecv);

    // Only inbound peers ask for addresses: an outbound "getaddr" could be used to fingerprint
    // the node through the address book it answers with.
    if (strCommand == "getaddr" && pfrom->fInbound) {
        pfrom->vAddrToSend.clear();
        std::vector<CAddress> vAddr = addrman.GetAddr();
        for (const CAddress& addr : vAddr)
            pfrom->PushAddress(addr);
        return true;
    }

    if (strCommand == "mempool") {
        LOCK2(cs_main, pfrom->cs_filter);

        std::vector<uint256> vtxid;
        mempool.queryHashes(vtxid);
        std::vector<CInv> vInv;
        for (const uint256& hash : vtxid) {
            CInv inv(MSG_TX, hash);
            CTransaction tx;
            if (!mempool.lookup(hash, tx))
                continue; // left the pool meanwhile
            if (!pfrom->pfilter || pfrom->pfilter->IsRelevantAndUpdate(tx))
                vInv.push_back(inv);
            if (vInv.size() == MAX_INV_ITEMS) {
                pfrom->PushMessage("inv", vInv);
                vInv.clear();
            }
        }
        if (vInv.size() > 0)
            pfrom->PushMessage("inv", vInv);
        return true;
    }

    if (strCommand == "ping") {
        if (pfrom->nVersion > NONCE_PING_MIN_VERSION) {
            uint64_t nonce = 0;
            vRecv >> nonce;
            // The same 8 bytes back: the peer measures its round trip with them.
            pfrom->PushMessage("pong", nonce);
        }
        return true;
    }

    if (strCommand == "pong") {
        const int64_t nRecvMicros = nTimeReceived;
        uint64_t nonce = 0;
        const size_t nAvail = vRecv.size();
        bool fFinished = false;
        std::string strProblem;

        if (nAvail >= sizeof(nonce)) {
            vRecv >> nonce;
            if (pfrom->nPingNonceSent != 0) {
                if (nonce == pfrom->nPingNonceSent) {
                    fFinished = true;
                    const int64_t nPingMicros = nRecvMicros - pfrom->nPingUsecStart;
                    if (nPingMicros > 0)
                        pfrom->nPingUsecTime = nPingMicros;
                    else
                        strProblem = "Timing mishap";
                } else {
                    // Pings may overlap: an answer to an older one leaves the newest outstanding.
                    strProblem = "Nonce mismatch";
                    if (nonce == 0) {
                        fFinished = true;
                        strProblem = "Nonce zero";
                    }
                }
            } else {
                strProblem = "Unsolicited pong without ping";
            }
        } else {
            fFinished = true;
            strProblem = "Short payload";
        }

        if (!(strProblem.empty())) {
            // The atomic is read into a plain integer: formatted as itself it would lose the hex flag.
            LogPrint("net", "pong peer=%d %s: %s, %x expected, %x received, %u bytes\n", pfrom->GetId(), pfrom->cleanSubVer,
                     strProblem, (uint64_t)pfrom->nPingNonceSent, nonce, nAvail);
        }
        if (fFinished)
            pfrom->nPingNonceSent = 0;
        return true;
    }

    if (fAlerts && strCommand == "alert") {
        CAlert alert;
        vRecv >> alert;

        const uint256 hashAlert = alert.GetHash();
        if (pfrom->setKnown.count(hashAlert) == 0) {
            if (alert.ProcessAlert(true)) {
                pfrom->setKnown.insert(hashAlert);
                // Pushed outside cs_vNodes: the send pass holds a peer's send lock while it
                // takes cs_vNodes, so waiting for send locks under it could deadlock.
                std::vector<CNode*> vNodesCopy;
                {
                    LOCK(cs_vNodes);
                    vNodesCopy = vNodes;
                    for (CNode* pnode : vNodesCopy)
                        pnode->AddRef();
                }
                for (CNode* pnode : vNodesCopy)
                    alert.RelayTo(pnode);
                for (CNode* pnode : vNodesCopy)
                    pnode->Release();
            } else {
                // Bad signature, expired, already cancelled or a malformed maximum-id alert.
                Misbehaving(pfrom->GetId(), 10);
            }
        }
        return true;
    }

    if (!(nLocalServices & NODE_BLOOM) &&
        (strCommand == "filterload" || strCommand == "filteradd" || strCommand == "filterclear")) {
        LogPrintf("bloom message=%s\n", strCommand);
        Misbehaving(pfrom->GetId(), 100);
        return true;
    }

    if (strCommand == "filterload") {
        CBloomFilter filter;
        vRecv >> filter;

        if (!filter.IsWithinSizeConstraints()) {
            Misbehaving(pfrom->GetId(), 100);
        } else {
            LOCK(pfrom->cs_filter);
            delete pfrom->pfilter;
            pfrom->pfilter = new CBloomFilter(filter);
            pfrom->pfilter->UpdateEmptyFull();
        }
        pfrom->fRelayTxes = true;
        return true;
    }

    if (strCommand == "filteradd") {
        std::vector<unsigned char> vchElement;
        vRecv >> vchElement;

        if (vchElement.size() > MAX_FILTER_ELEMENT_SIZE) {
            Misbehaving(pfrom->GetId(), 100);
        } else {
            LOCK(pfrom->cs_filter);
            if (pfrom->pfilter)
                pfrom->pfilter->insert(vchElement);
        }
        return true;
    }

    if (strCommand == "filterclear") {
        LOCK(pfrom->cs_filter);
        delete pfrom->pfilter;
        pfrom->pfilter = new CBloomFilter();
        pfrom->fRelayTxes = true;
        return true;
    }

    if (strCommand == "reject") {
        if (fDebug) {
            try {
                std::string strRejected;
                unsigned char chCode;
                std::string strReason;
                vRecv >> LIMITED_STRING(strRejected, CMessageHeader::COMMAND_SIZE) >> chCode >>
                    LIMITED_STRING(strReason, MAX_REJECT_REASON_LENGTH);

                std::ostringstream ss;
                ss << strRejected << " code " << itostr(chCode) << ": " << strReason;

                if (strRejected == "block" || strRejected == "tx") {
                    uint256 hash;
                    vRecv >> hash;
                    ss << ": hash " << hash.ToString();
                }
                LogPrint("net", "Reject %s\n", SanitizeString(ss.str()));
            } catch (const std::ios_base::failure&) {
                // Never answer a broken "reject" with another "reject".
                LogPrint("net", "Unparseable reject message received\n");
            }
        }
        return true;
    }

    // Everything else belongs to the services; each acts only on its own commands.
    std::string strServiceCommand = strCommand;
    VeilmixPool.ProcessMessageVeilmix(pfrom, strServiceCommand, vRecv);
    mnodeman.ProcessMessage(pfrom, strServiceCommand, vRecv);
    budget.ProcessMessage(pfrom, strServiceCommand, vRecv);
    masternodePayments.ProcessMessageMasternodePayments(pfrom, strServiceCommand, vRecv);
    ProcessMessageFlashlock(pfrom, strServiceCommand, vRecv);
    ProcessSpork(pfrom, strServiceCommand, vRecv);
    masternodeSync.ProcessMessage(pfrom, strServiceCommand, vRecv);
    return true;
}

} // namespace

bool ProcessMessages(CNode* pfrom)
{
    bool fOk = true;

    if (!pfrom->vRecvGetData.empty()) {
        // What the queued requests make the node log counts against this peer, as the messages do.
        CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, "getdata");
        ProcessGetData(pfrom);
    }
    // Answers leave in the order they were asked for: no new message while requests wait.
    if (!pfrom->vRecvGetData.empty())
        return fOk;
    // Likewise the rest of an announcement list comes before the next message.
    if (!pfrom->vRecvInv.empty() && !pfrom->fDisconnect) {
        CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, "inv");
        if (!ProcessInventoryQueue(pfrom))
            LogPrintf("ProcessMessage(inv) FAILED peer=%d\n", pfrom->GetId());
        if (!pfrom->vRecvInv.empty())
            return fOk;
    }
    if (pfrom->fDisconnect)
        return fOk;

    // The blocks queued behind the next message are verified ahead while it is handled.
    {
        CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, "block");
        PeerBlocksAhead().Scan(pfrom);
    }

    std::deque<CNetMessage>::iterator it = pfrom->vRecvMsg.begin();
    while (!pfrom->fDisconnect && it != pfrom->vRecvMsg.end()) {
        // No room for answers: read on once they have drained.
        if (pfrom->nSendSize >= SendBufferSize())
            break;

        CNetMessage& msg = *it;
        if (!msg.complete())
            break;
        // Consumed from here on, handled or skipped.
        it++;

        if (memcmp(msg.hdr.pchMessageStart, Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0) {
            CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, "bad magic");
            LogPeerPrintf("net", "PROCESSMESSAGE: INVALID MESSAGESTART %s peer=%d\n", SanitizeString(msg.hdr.GetCommand()), pfrom->GetId());
            fOk = false;
            break;
        }

        CMessageHeader& hdr = msg.hdr;
        if (!hdr.IsValid()) {
            CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, "bad header");
            LogPeerPrintf("net", "PROCESSMESSAGE: ERRORS IN HEADER %s peer=%d\n", SanitizeString(hdr.GetCommand()), pfrom->GetId());
            continue;
        }
        const std::string strCommand = hdr.GetCommand();
        const unsigned int nMessageSize = hdr.nMessageSize;

        CDataStream& vRecv = msg.vRecv;
        const uint256 hash = Hash(vRecv.begin(), vRecv.begin() + nMessageSize);
        const unsigned int nChecksum = ReadLE32((const unsigned char*)&hash);
        if (nChecksum != hdr.nChecksum) {
            CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, "bad checksum");
            LogPeerPrintf("net", "ProcessMessages(%s, %u bytes): CHECKSUM ERROR nChecksum=%08x hdr.nChecksum=%08x\n",
                      SanitizeString(strCommand), nMessageSize, nChecksum, hdr.nChecksum);
            continue;
        }

        // What the message makes the node log counts against this peer's address and the command.
        CPeerLogScope scopeLog(pfrom->GetId(), pfrom->addr, SanitizeString(strCommand));
        bool fRet = false;
        try {
            fRet = ProcessMessage(pfrom, strCommand, vRecv, msg.nTime);
            boost::this_thread::interruption_point();
        } catch (const std::ios_base::failure& e) {
            pfrom->PushMessage("reject", strCommand, REJECT_MALFORMED, std::string("error parsing message"));
            if (strstr(e.what(), "end of data")) {
                LogPeerPrintf("net", "ProcessMessages(%s, %u bytes): Exception '%s' caught, normally caused by a message being "
                          "shorter than its stated length\n",
                          SanitizeString(strCommand), nMessageSize, e.what());
            } else if (strstr(e.what(), "size too large")) {
                LogPeerPrintf("net", "ProcessMessages(%s, %u bytes): Exception '%s' caught\n", SanitizeString(strCommand),
                          nMessageSize, e.what());
            } else {
                PrintExceptionContinue(&e, "ProcessMessages()");
            }
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (const std::exception& e) {
            PrintExceptionContinue(&e, "ProcessMessages()");
        } catch (...) {
            PrintExceptionContinue(nullptr, "ProcessMessages()");
        }

        if (!fRet)
            LogPeerPrintf("net", "ProcessMessage(%s, %u bytes) FAILED peer=%d\n", SanitizeString(strCommand), nMessageSize, pfrom->GetId());

        break;
    }

    // A peer being dropped keeps its queue; the socket thread frees it with the peer.
    if (!pfrom->fDisconnect) {
        PeerBlocksAhead().Consumed(pfrom->GetId(), (size_t)std::distance(pfrom->vRecvMsg.begin(), it));
        pfrom->vRecvMsg.erase(pfrom->vRecvMsg.begin(), it);
    }

    return fOk;
}

//
// Settings and markers
//

std::atomic<bool> fImporting(false);
std::atomic<bool> fReindex(false);
bool fTxIndex = true;
bool fIsBareMultisigStd = true;
bool fCheckBlockIndex = false;
int nScriptCheckThreads = 0;
bool fAlerts = true;
CScript COINBASE_FLAGS;
const std::string strMessageMagic = "TLX Signed Message:\n";

//
// Block index maintenance
//

namespace {
[[noreturn]] void BlockIndexInconsistent(const char* pszCondition, int nLine)
{
    LogPrintf("CheckBlockIndex(): block index inconsistent: %s (line %d)\n", pszCondition, nLine);
    std::fprintf(stderr, "CheckBlockIndex(): block index inconsistent: %s (line %d)\n", pszCondition, nLine);
    std::abort();
}
} // namespace

#define CHECK_BLOCK_INDEX(cond)                        \
    do {                                               \
        if (!(cond))                                   \
            BlockIndexInconsistent(#cond, __LINE__);   \
    } while (0)

void CheckBlockIndex()
{
    if (!fCheckBlockIndex)
        return;

    LOCK(cs_main);

    // Only the genesis block read during a reindex may exist before the chain has a tip.
    if (chainActive.Height() < 0) {
        CHECK_BLOCK_INDEX(mapBlockIndex.size() <= 1);
        return;
    }

    // Parent -> child, to walk the tree depth first.
    std::multimap<CBlockIndex*, CBlockIndex*> forward;
    for (BlockMap::const_iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it)
        forward.insert(std::make_pair(it->second->pprev, it->second));
    CHECK_BLOCK_INDEX(forward.size() == mapBlockIndex.size());

    std::pair<std::multimap<CBlockIndex*, CBlockIndex*>::iterator, std::multimap<CBlockIndex*, CBlockIndex*>::iterator>
        rangeGenesis = forward.equal_range(nullptr);
    CHECK_BLOCK_INDEX(rangeGenesis.first != rangeGenesis.second);
    CBlockIndex* pindex = rangeGenesis.first->second;
    rangeGenesis.first++;
    // Exactly one entry has no parent.
    CHECK_BLOCK_INDEX(rangeGenesis.first == rangeGenesis.second);

    size_t nNodes = 0;
    int nHeight = 0;
    // The first entry on the path from genesis to pindex (inclusive) that has each property.
    CBlockIndex* pindexFirstInvalid = nullptr;
    CBlockIndex* pindexFirstMissing = nullptr;
    CBlockIndex* pindexFirstNotLinkedValid = nullptr;
    CBlockIndex* pindexFirstNotSpendsValid = nullptr;
    CBlockIndex* pindexFirstNotScriptsValid = nullptr;
    const CBlockIndex* pindexTip = chainActive.Tip();

    while (pindex != nullptr) {
        nNodes++;
        const unsigned int nLevel = pindex->nStatus & BLOCK_VALID_MASK;
        if (pindexFirstInvalid == nullptr && (pindex->nStatus & BLOCK_FAILED_SELF))
            pindexFirstInvalid = pindex;
        if (pindexFirstMissing == nullptr && !(pindex->nStatus & BLOCK_HAVE_DATA))
            pindexFirstMissing = pindex;
        if (pindex->pprev != nullptr && pindexFirstNotLinkedValid == nullptr && nLevel < BLOCK_VALID_LINKED)
            pindexFirstNotLinkedValid = pindex;
        if (pindex->pprev != nullptr && pindexFirstNotSpendsValid == nullptr && nLevel < BLOCK_VALID_SPENDS)
            pindexFirstNotSpendsValid = pindex;
        if (pindex->pprev != nullptr && pindexFirstNotScriptsValid == nullptr && nLevel < BLOCK_VALID_SCRIPTS)
            pindexFirstNotScriptsValid = pindex;

        if (pindex->pprev == nullptr) {
            CHECK_BLOCK_INDEX(pindex->GetBlockHash() == Params().HashGenesisBlock());
            CHECK_BLOCK_INDEX(pindex == chainActive.Genesis());
        }
        CHECK_BLOCK_INDEX(!(pindex->nStatus & BLOCK_HAVE_DATA) == (pindex->nTx == 0));
        CHECK_BLOCK_INDEX((nLevel >= BLOCK_VALID_TRANSACTIONS) == (pindex->nTx > 0));
        if (pindex->nChainTx == 0)
            CHECK_BLOCK_INDEX(pindex->nSequenceId == 0);
        CHECK_BLOCK_INDEX((pindexFirstMissing != nullptr) == (pindex->nChainTx == 0));
        CHECK_BLOCK_INDEX(pindex->nHeight == nHeight);
        CHECK_BLOCK_INDEX(pindex->pprev == nullptr || pindex->nChainWork >= pindex->pprev->nChainWork);
        CHECK_BLOCK_INDEX(nHeight < 2 || (pindex->pskip != nullptr && pindex->pskip->nHeight < nHeight));
        CHECK_BLOCK_INDEX(pindexFirstNotLinkedValid == nullptr);
        if (nLevel >= BLOCK_VALID_SPENDS)
            CHECK_BLOCK_INDEX(pindexFirstNotSpendsValid == nullptr);
        if (nLevel >= BLOCK_VALID_SCRIPTS)
            CHECK_BLOCK_INDEX(pindexFirstNotScriptsValid == nullptr);
        if (pindexFirstInvalid == nullptr)
            CHECK_BLOCK_INDEX((pindex->nStatus & BLOCK_FAILED_MASK) == 0);

        if (!CBlockIndexWorkComparator()(pindex, pindexTip) && pindexFirstMissing == nullptr) {
            if (pindexFirstInvalid == nullptr)
                CHECK_BLOCK_INDEX(setBlockIndexCandidates.count(pindex));
        } else {
            CHECK_BLOCK_INDEX(setBlockIndexCandidates.count(pindex) == 0);
        }

        bool fFoundInUnlinked = false;
        std::pair<std::multimap<CBlockIndex*, CBlockIndex*>::iterator, std::multimap<CBlockIndex*, CBlockIndex*>::iterator>
            rangeUnlinked = mapBlocksUnlinked.equal_range(pindex->pprev);
        for (; rangeUnlinked.first != rangeUnlinked.second; ++rangeUnlinked.first) {
            if (rangeUnlinked.first->second == pindex) {
                fFoundInUnlinked = true;
                break;
            }
        }
        if (pindex->pprev != nullptr && (pindex->nStatus & BLOCK_HAVE_DATA) && pindexFirstMissing != nullptr) {
            if (pindexFirstInvalid == nullptr)
                CHECK_BLOCK_INDEX(fFoundInUnlinked);
        } else {
            CHECK_BLOCK_INDEX(!fFoundInUnlinked);
        }

        // Descend to the first child when there is one.
        std::pair<std::multimap<CBlockIndex*, CBlockIndex*>::iterator, std::multimap<CBlockIndex*, CBlockIndex*>::iterator>
            range = forward.equal_range(pindex);
        if (range.first != range.second) {
            pindex = range.first->second;
            nHeight++;
            continue;
        }
        // Otherwise climb until an entry has a next sibling.
        while (pindex != nullptr) {
            if (pindex == pindexFirstInvalid) pindexFirstInvalid = nullptr;
            if (pindex == pindexFirstMissing) pindexFirstMissing = nullptr;
            if (pindex == pindexFirstNotLinkedValid) pindexFirstNotLinkedValid = nullptr;
            if (pindex == pindexFirstNotSpendsValid) pindexFirstNotSpendsValid = nullptr;
            if (pindex == pindexFirstNotScriptsValid) pindexFirstNotScriptsValid = nullptr;

            CBlockIndex* pindexPar = pindex->pprev;
            std::pair<std::multimap<CBlockIndex*, CBlockIndex*>::iterator,
                      std::multimap<CBlockIndex*, CBlockIndex*>::iterator>
                rangePar = forward.equal_range(pindexPar);
            while (rangePar.first != rangePar.second && rangePar.first->second != pindex)
                ++rangePar.first;
            CHECK_BLOCK_INDEX(rangePar.first != rangePar.second);
            ++rangePar.first;
            if (rangePar.first != rangePar.second) {
                pindex = rangePar.first->second;
                break;
            }
            pindex = pindexPar;
            nHeight--;
        }
    }

    CHECK_BLOCK_INDEX(nNodes == forward.size());
}

void UnloadBlockIndex()
{
    LOCK(cs_main);

    // First everything that points at entries, then the entries themselves.
    setBlockIndexCandidates.clear();
    chainActive.SetTip(nullptr);
    pindexBestInvalid = nullptr;
    pindexBestHeader = nullptr;
    pindexBestForkTip = nullptr;
    pindexBestForkBase = nullptr;
    mapBlocksUnlinked.clear();
    setDirtyBlockIndex.clear();

    {
        LOCK(cs_LastBlockFile);
        nLastBlockFile = 0;
        vinfoBlockFile.clear();
        setDirtyFileInfo.clear();
    }

    setStakeSeen.clear();
    mapProofOfStake.clear();

    for (BlockMap::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it)
        delete it->second;
    mapBlockIndex.clear();
}

void PruneBlockIndexCandidates()
{
    std::set<CBlockIndex*, CBlockIndexWorkComparator>::iterator it = setBlockIndexCandidates.begin();
    while (it != setBlockIndexCandidates.end() && setBlockIndexCandidates.value_comp()(*it, chainActive.Tip()))
        setBlockIndexCandidates.erase(it++);
    // Either the tip or a better candidate being worked towards remains.
    assert(!setBlockIndexCandidates.empty());
}

namespace {
/** Frees the block index at process exit, before the map itself is destroyed. */
class CMainCleanup
{
public:
    CMainCleanup() {}
    CMainCleanup(const CMainCleanup&) = delete;
    CMainCleanup& operator=(const CMainCleanup&) = delete;
    ~CMainCleanup()
    {
        for (BlockMap::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it)
            delete it->second;
        mapBlockIndex.clear();
    }
} instance_of_cmaincleanup;
} // namespace

//
// Storing received blocks in the block index
//

CBlockIndex* AddToBlockIndex(const CBlock& block)
{
    const uint256 hash = block.GetHash();
    BlockMap::iterator it = mapBlockIndex.find(hash);
    if (it != mapBlockIndex.end())
        return it->second;

    CBlockIndex* pindexNew = new CBlockIndex(block);
    assert(pindexNew);
    // Arrival order is given only once the block's data and all its ancestors' are present.
    pindexNew->nSequenceId = 0;
    BlockMap::iterator mi = mapBlockIndex.insert(std::make_pair(hash, pindexNew)).first;
    pindexNew->phashBlock = &((*mi).first);
    if (pindexNew->IsProofOfStake())
        setStakeSeen.insert(std::make_pair(pindexNew->stakePrevout, pindexNew->nTimeStake));

    BlockMap::iterator miPrev = mapBlockIndex.find(block.hashPrevBlock);
    if (miPrev != mapBlockIndex.end()) {
        pindexNew->pprev = (*miPrev).second;
        pindexNew->nHeight = pindexNew->pprev->nHeight + 1;
        pindexNew->BuildSkip();

        if (!pindexNew->SetStakeEntropyBit(pindexNew->GetStakeEntropyBit()))
            LogPrintf("AddToBlockIndex() : SetStakeEntropyBit() failed \n");

        if (pindexNew->IsProofOfStake()) {
            auto itPos = mapProofOfStake.find(hash);
            if (itPos == mapProofOfStake.end()) {
                LogPrintf("AddToBlockIndex() : hashProofOfStake not found in map \n");
                pindexNew->hashProofOfStake = uint256();
            } else {
                pindexNew->hashProofOfStake = itPos->second;
            }
        }

        uint64_t nStakeModifier = 0;
        bool fGeneratedStakeModifier = false;
        if (!ComputeNextStakeModifier(pindexNew->pprev, nStakeModifier, fGeneratedStakeModifier))
            LogPrintf("AddToBlockIndex() : ComputeNextStakeModifier() failed \n");
        pindexNew->SetStakeModifier(nStakeModifier, fGeneratedStakeModifier);
        pindexNew->nStakeModifierChecksum = GetStakeModifierChecksum(pindexNew);
        if (!CheckStakeModifierCheckpoints(pindexNew->nHeight, pindexNew->nStakeModifierChecksum))
            LogPrintf("AddToBlockIndex() : Rejected by stake modifier checkpoint height=%d, modifier=%s \n",
                      pindexNew->nHeight, std::to_string(nStakeModifier));
    }

    pindexNew->nChainWork = (pindexNew->pprev ? pindexNew->pprev->nChainWork : uint256(0)) + GetBlockProof(*pindexNew);
    pindexNew->RaiseValidity(BLOCK_VALID_LINKED);
    if (pindexBestHeader == nullptr || pindexBestHeader->nChainWork < pindexNew->nChainWork)
        pindexBestHeader = pindexNew;

    setDirtyBlockIndex.insert(pindexNew);
    return pindexNew;
}

bool ReceivedBlockTransactions(const CBlock& block, CValidationState& state, CBlockIndex* pindexNew,
                               const CDiskBlockPos& pos)
{
    (void)state;
    if (block.IsProofOfStake())
        pindexNew->nStakeFlags |= BLOCK_IS_STAKE;
    pindexNew->nTx = block.vtx.size();
    pindexNew->nChainTx = 0;
    pindexNew->nFileNum = pos.nFileNum;
    pindexNew->nDataOffset = pos.nOffset;
    pindexNew->nUndoOffset = 0;
    pindexNew->nStatus |= BLOCK_HAVE_DATA;
    pindexNew->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
    setDirtyBlockIndex.insert(pindexNew);

    if (pindexNew->pprev == nullptr || pindexNew->pprev->nChainTx) {
        // This block and every stored descendant waiting for it now have complete chains.
        std::deque<CBlockIndex*> queue;
        queue.push_back(pindexNew);
        while (!queue.empty()) {
            CBlockIndex* pindex = queue.front();
            queue.pop_front();
            pindex->nChainTx = (pindex->pprev ? pindex->pprev->nChainTx : 0) + pindex->nTx;
            {
                LOCK(cs_nBlockSequenceId);
                pindex->nSequenceId = nBlockSequenceId++;
            }
            if (chainActive.Tip() == nullptr || !setBlockIndexCandidates.value_comp()(pindex, chainActive.Tip()))
                setBlockIndexCandidates.insert(pindex);
            std::pair<std::multimap<CBlockIndex*, CBlockIndex*>::iterator, std::multimap<CBlockIndex*, CBlockIndex*>::iterator>
                range = mapBlocksUnlinked.equal_range(pindex);
            while (range.first != range.second) {
                std::multimap<CBlockIndex*, CBlockIndex*>::iterator itChild = range.first;
                queue.push_back(itChild->second);
                range.first++;
                mapBlocksUnlinked.erase(itChild);
            }
        }
    } else if (pindexNew->pprev->IsValid(BLOCK_VALID_LINKED)) {
        mapBlocksUnlinked.insert(std::make_pair(pindexNew->pprev, pindexNew));
    }

    return true;
}

bool AcceptBlockHeader(const CBlock& block, CValidationState& state, CBlockIndex** ppindex)
{
    const uint256 hash = block.GetHash();
    BlockMap::iterator miSelf = mapBlockIndex.find(hash);
    CBlockIndex* pindex = nullptr;
    if (miSelf != mapBlockIndex.end()) {
        pindex = miSelf->second;
        if (ppindex)
            *ppindex = pindex;
        if (pindex->nStatus & BLOCK_FAILED_MASK)
            return state.Invalid(error("%s : block is marked invalid", "AcceptBlockHeader"), 0, "duplicate");
        return true;
    }

    if (!CheckBlockHeader(block, state, false)) {
        LogPrintf("AcceptBlockHeader(): CheckBlockHeader failed \n");
        return false;
    }

    CBlockIndex* pindexPrev = nullptr;
    if (hash != Params().HashGenesisBlock()) {
        BlockMap::iterator mi = mapBlockIndex.find(block.hashPrevBlock);
        if (mi == mapBlockIndex.end())
            return state.DoS(0, error("%s : prev block %s not found", "AcceptBlockHeader", block.hashPrevBlock.GetHex()),
                             0, "bad-prevblk");
        pindexPrev = (*mi).second;
        if (pindexPrev->nStatus & BLOCK_FAILED_MASK)
            return state.DoS(100, error("%s : prev block invalid", "AcceptBlockHeader"), REJECT_BROKEN_RULE, "bad-prevblk");
    }

    if (!ContextualCheckBlockHeader(block, state, pindexPrev))
        return false;

    pindex = AddToBlockIndex(block);
    if (ppindex)
        *ppindex = pindex;
    return true;
}

bool AcceptBlock(CBlock& block, CValidationState& state, CBlockIndex** ppindex, CDiskBlockPos* dbp)
{

    CBlockIndex*& pindex = *ppindex;

    CBlockIndex* pindexPrev = nullptr;
    const bool fGenesis = block.GetHash() == Params().HashGenesisBlock();
    if (!fGenesis) {
        BlockMap::iterator mi = mapBlockIndex.find(block.hashPrevBlock);
        if (mi == mapBlockIndex.end())
            return state.DoS(0, error("%s : prev block %s not found", "AcceptBlock", block.hashPrevBlock.GetHex()), 0,
                             "bad-prevblk");
        pindexPrev = (*mi).second;
        if (pindexPrev->nStatus & BLOCK_FAILED_MASK)
            return state.DoS(100, error("%s : prev block invalid", "AcceptBlock"), REJECT_BROKEN_RULE, "bad-prevblk");

        if (!CheckWork(block, pindexPrev))
            return false;
    }

    if (!AcceptBlockHeader(block, state, &pindex))
        return false;

    // A block stored before is not stored again.
    if (pindex->nStatus & BLOCK_HAVE_DATA)
        return true;

    if (!CheckBlock(block, state, true, true, true) || !ContextualCheckBlock(block, state, pindex->pprev)) {
        if (state.IsRejected() && !state.MaybeCorrupt()) {
            pindex->nStatus |= BLOCK_FAILED_SELF;
            setDirtyBlockIndex.insert(pindex);
        }
        return false;
    }

    const int nHeight = pindex->nHeight;

    try {
        const unsigned int nBlockSize = ::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        CDiskBlockPos blockPos;
        if (dbp != nullptr)
            blockPos = *dbp;
        if (!FindBlockPos(state, blockPos, nBlockSize + 8, nHeight, block.GetBlockTime(), dbp != nullptr))
            return error("AcceptBlock() : FindBlockPos failed");
        if (dbp == nullptr)
            if (!WriteBlockToDisk(block, blockPos))
                return state.Abort("Failed to write block");
        if (!ReceivedBlockTransactions(block, state, pindex, blockPos))
            return error("AcceptBlock() : ReceivedBlockTransactions failed");
    } catch (const std::runtime_error& e) {
        return state.Abort(std::string("System error: ") + e.what());
    }

    return true;
}

//
// Choosing the best chain
//

namespace {

// Accumulated milliseconds of the tip connection's stages, logged under "bench".
int64_t nTimeReadFromDisk = 0;
int64_t nTimeConnectTotal = 0;
int64_t nTimeFlush = 0;
int64_t nTimeChainState = 0;
int64_t nTimePostConnect = 0;
int64_t nTimeConnectBlockTotal = 0;

/** Punishes the peer that sent a block found invalid on connection and marks the block failed. */
void InvalidBlockFound(CBlockIndex* pindex, const CValidationState& state)
{
    int nScore = 0;
    if (state.IsRejected(nScore)) {
        std::map<uint256, NodeId>::iterator it = mapBlockSource.find(pindex->GetBlockHash());
        if (it != mapBlockSource.end() && State(it->second)) {
            CQueuedReject reject = {state.GetCode(), state.GetReason().substr(0, 111), pindex->GetBlockHash()};
            State(it->second)->vQueuedRejects.push_back(reject);
            if (nScore > 0)
                Misbehaving(it->second, nScore);
        }
    }
    if (!state.MaybeCorrupt()) {
        pindex->nStatus |= BLOCK_FAILED_SELF;
        setDirtyBlockIndex.insert(pindex);
        setBlockIndexCandidates.erase(pindex);
        InvalidChainFound(pindex);
    }
}

/** Connects pindexNew, whose parent is the tip; pblock is its block when the caller has it. */
bool ConnectTip(CValidationState& state, CBlockIndex* pindexNew, CBlock* pblock)
{
    assert(pindexNew->pprev == chainActive.Tip());
    mempool.check(pcoinsTip);

    int64_t nTime1 = GetTimeMicros();
    CBlock block;
    if (pblock == nullptr) {
        if (!ReadBlockFromDisk(block, pindexNew))
            return state.Abort("Failed to read block");
        pblock = &block;
    }
    int64_t nTime2 = GetTimeMicros();
    nTimeReadFromDisk += nTime2 - nTime1;
    int64_t nTime3;
    LogPrint("bench", "  - Load block from disk: %.2fms [%.2fs]\n", (nTime2 - nTime1) * 0.001, nTimeReadFromDisk * 0.000001);
    {
        CCoinsViewCache view(pcoinsTip);
        const bool fConnected = ConnectBlock(*pblock, state, pindexNew, view);
        GetMainSignals().BlockChecked(*pblock, state);
        if (!fConnected) {
            if (state.IsRejected())
                InvalidBlockFound(pindexNew, state);
            return error("ConnectTip() : ConnectBlock %s failed", pindexNew->GetBlockHash().GetHex());
        }
        mapBlockSource.erase(pindexNew->GetBlockHash());
        nTime3 = GetTimeMicros();
        nTimeConnectTotal += nTime3 - nTime2;
        LogPrint("bench", "  - Connect total: %.2fms [%.2fs]\n", (nTime3 - nTime2) * 0.001, nTimeConnectTotal * 0.000001);
        // Cannot fail: the cache was built over the tip and nothing else changed it meanwhile.
        const bool fFlushed = view.Flush();
        assert(fFlushed);
        (void)fFlushed;
    }
    int64_t nTime4 = GetTimeMicros();
    nTimeFlush += nTime4 - nTime3;
    LogPrint("bench", "  - Flush: %.2fms [%.2fs]\n", (nTime4 - nTime3) * 0.001, nTimeFlush * 0.000001);

    // A new block file is a good moment to write everything.
    const int nFileNew = (pindexNew->nStatus & BLOCK_HAVE_DATA) ? pindexNew->nFileNum : -1;
    const int nFilePrev =
        (pindexNew->pprev && (pindexNew->pprev->nStatus & BLOCK_HAVE_DATA)) ? pindexNew->pprev->nFileNum : -1;
    if (!FlushStateToDisk(state, nFileNew != nFilePrev ? FLUSH_ALWAYS : FLUSH_IF_NEEDED))
        return false;
    int64_t nTime5 = GetTimeMicros();
    nTimeChainState += nTime5 - nTime4;
    LogPrint("bench", "  - Writing chainstate: %.2fms [%.2fs]\n", (nTime5 - nTime4) * 0.001, nTimeChainState * 0.000001);

    std::list<CTransaction> txConflicted;
    mempool.removeForBlock(pblock->vtx, pindexNew->nHeight, txConflicted);
    mempool.check(pcoinsTip);
    UpdateTip(pindexNew);

    for (const CTransaction& tx : txConflicted)
        SyncWithWallets(tx, nullptr);
    for (const CTransaction& tx : pblock->vtx)
        SyncWithWallets(tx, pblock);

    int64_t nTime6 = GetTimeMicros();
    nTimePostConnect += nTime6 - nTime5;
    nTimeConnectBlockTotal += nTime6 - nTime1;
    LogPrint("bench", "  - Connect postprocess: %.2fms [%.2fs]\n", (nTime6 - nTime5) * 0.001, nTimePostConnect * 0.000001);
    LogPrint("bench", "- Connect block: %.2fms [%.2fs]\n", (nTime6 - nTime1) * 0.001, nTimeConnectBlockTotal * 0.000001);
    return true;
}

} // namespace


namespace {

/**
 * The candidate with the most work whose whole branch back to the active chain is valid and has
 * its data; candidates behind a failed or data-less entry are dropped on the way. Null when none.
 */
CBlockIndex* FindMostWorkChain()
{
    do {
        CBlockIndex* pindexNew = nullptr;

        {
            std::set<CBlockIndex*, CBlockIndexWorkComparator>::reverse_iterator it = setBlockIndexCandidates.rbegin();
            if (it == setBlockIndexCandidates.rend())
                return nullptr;
            pindexNew = *it;
        }

        CBlockIndex* pindexTest = pindexNew;
        bool fInvalidAncestor = false;
        while (pindexTest && !chainActive.Contains(pindexTest)) {
            assert(pindexTest->nChainTx || pindexTest->nHeight == 0);

            const bool fFailedChain = (pindexTest->nStatus & BLOCK_FAILED_MASK) != 0;
            const bool fMissingData = !(pindexTest->nStatus & BLOCK_HAVE_DATA);
            if (fFailedChain || fMissingData) {
                if (fFailedChain && (pindexBestInvalid == nullptr || pindexNew->nChainWork > pindexBestInvalid->nChainWork))
                    pindexBestInvalid = pindexNew;
                CBlockIndex* pindexFailed = pindexNew;
                while (pindexTest != pindexFailed) {
                    if (fFailedChain) {
                        pindexFailed->nStatus |= BLOCK_FAILED_ANCESTOR;
                        setDirtyBlockIndex.insert(pindexFailed);
                    } else if (fMissingData) {
                        // Back to the unlinked map, so that it is found again once the data arrives.
                        mapBlocksUnlinked.insert(std::make_pair(pindexFailed->pprev, pindexFailed));
                    }
                    setBlockIndexCandidates.erase(pindexFailed);
                    pindexFailed = pindexFailed->pprev;
                }
                setBlockIndexCandidates.erase(pindexTest);
                fInvalidAncestor = true;
                break;
            }
            pindexTest = pindexTest->pprev;
        }
        if (!fInvalidAncestor)
            return pindexNew;
    } while (true);
}

/**
 * One step towards pindexMostWork: back to the fork, then forward by stretches of at most 32
 * blocks until the tip has more work than before. fInvalidFound reports a block that failed.
 */
bool ActivateBestChainStep(CValidationState& state, CBlockIndex* pindexMostWork, CBlock* pblock, bool& fInvalidFound)
{
    fInvalidFound = false;
    const CBlockIndex* pindexOldTip = chainActive.Tip();
    const CBlockIndex* pindexFork = chainActive.FindFork(pindexMostWork);

    while (chainActive.Tip() && chainActive.Tip() != pindexFork) {
        if (!DisconnectTip(state))
            return false;
    }

    std::vector<CBlockIndex*> vpindexToConnect;
    bool fContinue = true;
    int nHeight = pindexFork ? pindexFork->nHeight : -1;
    while (fContinue && nHeight != pindexMostWork->nHeight) {
        const int nTargetHeight = std::min(nHeight + 32, pindexMostWork->nHeight);
        vpindexToConnect.clear();
        vpindexToConnect.reserve(nTargetHeight - nHeight);
        CBlockIndex* pindexIter = pindexMostWork->GetAncestor(nTargetHeight);
        while (pindexIter && pindexIter->nHeight != nHeight) {
            vpindexToConnect.push_back(pindexIter);
            pindexIter = pindexIter->pprev;
        }
        nHeight = nTargetHeight;

        for (std::vector<CBlockIndex*>::reverse_iterator it = vpindexToConnect.rbegin(); it != vpindexToConnect.rend(); ++it) {
            CBlockIndex* pindexConnect = *it;
            if (!ConnectTip(state, pindexConnect, pindexConnect == pindexMostWork ? pblock : nullptr)) {
                if (state.IsRejected()) {
                    if (!state.MaybeCorrupt())
                        InvalidChainFound(vpindexToConnect.back());
                    state = CValidationState();
                    fInvalidFound = true;
                    fContinue = false;
                    break;
                } else {
                    // A system error (disk, database).
                    return false;
                }
            } else {
                PruneBlockIndexCandidates();
                if (!pindexOldTip || chainActive.Tip()->nChainWork > pindexOldTip->nChainWork) {
                    // More work than before: release the lock before going on.
                    fContinue = false;
                    break;
                }
            }
        }
    }

    if (fInvalidFound)
        CheckForkWarningConditionsOnNewFork(vpindexToConnect.back());
    else
        CheckForkWarningConditions();

    return true;
}

} // namespace

bool ActivateBestChain(CValidationState& state, CBlock* pblock)
{
    CBlockIndex* pindexNewTip = nullptr;
    CBlockIndex* pindexMostWork = nullptr;
    int nNewHeight = -1;
    do {
        boost::this_thread::interruption_point();
        bool fTipMoved = false;

        int64_t nWaitMicros = 100;
        while (true) {
            TRY_LOCK(cs_main, lockMain);
            if (!lockMain) {
                BackOffForMainLock(nWaitMicros);
                continue;
            }

            pindexMostWork = FindMostWorkChain();

            // Nothing to do, or already there.
            if (pindexMostWork == nullptr || pindexMostWork == chainActive.Tip())
                return true;

            const CBlockIndex* pindexTipBefore = chainActive.Tip();
            bool fInvalidFound = false;
            if (!ActivateBestChainStep(state, pindexMostWork,
                                       pblock && pblock->GetHash() == pindexMostWork->GetBlockHash() ? pblock : nullptr,
                                       fInvalidFound))
                return false;

            pindexNewTip = chainActive.Tip();
            nNewHeight = chainActive.Height();
            fTipMoved = pindexNewTip != pindexTipBefore;
            break;
        }

        // Raised outside cs_main so that listeners (the notifiers) never stall validation.
        if (fTipMoved) {
            GetMainSignals().UpdatedBlockTip(pindexNewTip);
            uiInterface.NotifyTipChanged(pindexNewTip->GetBlockHash());
        }

        // Peers far behind (by their announced height) sync by asking; the others hear of the tip.
        if (fTipMoved) {
            const uint256 hashNewTip = pindexNewTip->GetBlockHash();
            const int nBlockEstimate = Checkpoints::GetTotalBlocksEstimate();
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                if (nNewHeight > (pnode->nStartingHeight != -1 ? pnode->nStartingHeight - 2000 : nBlockEstimate))
                    pnode->PushInventory(CInv(MSG_BLOCK, hashNewTip));
            }
            // The announcement goes out on the handler's next pass, which starts now rather than
            // after its idle wait: each hop of a relay would otherwise add up to 100 ms.
            WakeMessageHandler();
        }

        if (pindexMostWork == pindexNewTip) {
            CheckBlockIndex();
            if (!FlushStateToDisk(state, FLUSH_PERIODIC))
                return false;
        }
    } while (pindexMostWork != pindexNewTip);

    return true;
}

bool ProcessNewBlock(CValidationState& state, CNode* pfrom, CBlock* pblock, CDiskBlockPos* dbp)
{
    {
        // Both checks read the block index and the active chain.
        int64_t nWaitMicros = 100;
        while (true) {
            TRY_LOCK(cs_main, lockMain);
            if (!lockMain) {
                BackOffForMainLock(nWaitMicros);
                continue;
            }

            const bool fCheckedOk = CheckBlock(*pblock, state, true, true, true);

            if (!pblock->CheckBlockSignature())
                // A bad signature costs its sender: the check is otherwise a free way to burn our CPU.
                return state.DoS(100, error("ProcessNewBlock() : bad proof-of-stake block signature"),
                                 REJECT_BROKEN_RULE, "bad-blk-signature");

            if (pblock->GetHash() != Params().HashGenesisBlock() && pfrom != nullptr &&
                mapBlockIndex.count(pblock->hashPrevBlock) == 0) {
                // Not stored: the peer is asked for the chain that leads to it.
                pfrom->PushMessage("getblocks", chainActive.GetLocator(), uint256(0));
                return false;
            }

            MarkBlockAsReceived(pblock->GetHash());
            if (!fCheckedOk)
                return error("%s : CheckBlock FAILED", "ProcessNewBlock");

            CBlockIndex* pindex = nullptr;
            const bool fAccepted = AcceptBlock(*pblock, state, &pindex, dbp);
            // Should the block prove invalid when connected, its sender is punished.
            if (pindex && pfrom)
                mapBlockSource[pindex->GetBlockHash()] = pfrom->GetId();
            CheckBlockIndex();
            if (!fAccepted)
                return error("%s : AcceptBlock FAILED", "ProcessNewBlock");
            break;
        }
    }

    if (!ActivateBestChain(state, pblock))
        return error("%s : ActivateBestChain failed", "ProcessNewBlock");

    if (!fLiteMode && masternodeSync.RequestedMasternodeAssets > SYNC_LIST) {
        VeilmixPool.NewBlock();
        masternodePayments.ProcessBlock(GetHeight() + 10);
        budget.NewBlock();
    }

    if (pfnWalletBlockSteps)
        pfnWalletBlockSteps();

    LogPrintf("%s : ACCEPTED\n", "ProcessNewBlock");
    return true;
}

//
// Invalidating and reconsidering blocks by hand
//

bool InvalidateBlock(CValidationState& state, CBlockIndex* pindex)
{

    pindex->nStatus |= BLOCK_FAILED_SELF;
    setDirtyBlockIndex.insert(pindex);
    setBlockIndexCandidates.erase(pindex);

    while (chainActive.Contains(pindex)) {
        CBlockIndex* pindexWalk = chainActive.Tip();
        pindexWalk->nStatus |= BLOCK_FAILED_ANCESTOR;
        setDirtyBlockIndex.insert(pindexWalk);
        setBlockIndexCandidates.erase(pindexWalk);
        if (!DisconnectTip(state))
            return false;
    }

    // The active chain is now shorter: blocks that ranked below the old tip may be candidates again.
    for (BlockMap::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it) {
        CBlockIndex* pindexIt = it->second;
        if (pindexIt->IsValid(BLOCK_VALID_TRANSACTIONS) && pindexIt->nChainTx &&
            (chainActive.Tip() == nullptr || !setBlockIndexCandidates.value_comp()(pindexIt, chainActive.Tip())))
            setBlockIndexCandidates.insert(pindexIt);
    }

    InvalidChainFound(pindex);
    return true;
}

bool ReconsiderBlock(CValidationState& state, CBlockIndex* pindex)
{
    (void)state;

    const int nHeight = pindex->nHeight;

    // The block and every descendant of it.
    for (BlockMap::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it) {
        CBlockIndex* pindexIt = it->second;
        if (!pindexIt->IsValid() && pindexIt->GetAncestor(nHeight) == pindex) {
            pindexIt->nStatus &= ~BLOCK_FAILED_MASK;
            setDirtyBlockIndex.insert(pindexIt);
            if (pindexIt->IsValid(BLOCK_VALID_TRANSACTIONS) && pindexIt->nChainTx &&
                (chainActive.Tip() == nullptr || setBlockIndexCandidates.value_comp()(chainActive.Tip(), pindexIt)))
                setBlockIndexCandidates.insert(pindexIt);
            if (pindexIt == pindexBestInvalid)
                pindexBestInvalid = nullptr;
        }
    }

    // Its ancestors.
    while (pindex != nullptr) {
        if (pindex->nStatus & BLOCK_FAILED_MASK) {
            pindex->nStatus &= ~BLOCK_FAILED_MASK;
            setDirtyBlockIndex.insert(pindex);
        }
        pindex = pindex->pprev;
    }
    return true;
}

//
// Loading, verifying and importing the chain
//

namespace {

/** Rereads the last block file's number and the statistics of files 0 .. nLastBlockFile. */
void ReadBlockFileStatistics()
{
    pblocktree->ReadLastBlockFile(nLastBlockFile);
    // A damaged record must not size the statistics.
    if (nLastBlockFile < 0)
        nLastBlockFile = 0;
    vinfoBlockFile.resize(nLastBlockFile + 1);
    LogPrintf("%s: last block file = %i\n", "LoadBlockIndexDB", nLastBlockFile);
    for (int nFile = 0; nFile <= nLastBlockFile; nFile++)
        pblocktree->ReadBlockFileInfo(nFile, vinfoBlockFile[nFile]);
    LogPrintf("%s: last block file info: %s\n", "LoadBlockIndexDB", vinfoBlockFile[nLastBlockFile].ToString());
}

/**
 * Raises each file's recorded sizes and heights to cover every record a stored entry points at.
 * Statistics written by an older run may lag the entries; appending at a stale size would write
 * over stored blocks.
 */
void ReconcileBlockFileStatistics()
{
    std::map<int, const CBlockIndex*> mapLastData, mapLastUndo;
    for (BlockMap::const_iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it) {
        const CBlockIndex* pindex = it->second;
        if (pindex->nFileNum < 0)
            continue;
        if (pindex->nStatus & BLOCK_HAVE_DATA) {
            const CBlockIndex*& pLast = mapLastData[pindex->nFileNum];
            if (pLast == nullptr || pindex->nDataOffset > pLast->nDataOffset)
                pLast = pindex;
        }
        if (pindex->nStatus & BLOCK_HAVE_UNDO) {
            const CBlockIndex*& pLast = mapLastUndo[pindex->nFileNum];
            if (pLast == nullptr || pindex->nUndoOffset > pLast->nUndoOffset)
                pLast = pindex;
        }
        if ((pindex->nStatus & BLOCK_HAVE_DATA) && pindex->nFileNum < (int)vinfoBlockFile.size() &&
            (unsigned int)pindex->nHeight > vinfoBlockFile[pindex->nFileNum].nHeightLast) {
            LOCK(cs_LastBlockFile);
            vinfoBlockFile[pindex->nFileNum].nHeightLast = pindex->nHeight;
            setDirtyFileInfo.insert(pindex->nFileNum);
        }
    }
    LOCK(cs_LastBlockFile);
    for (const std::pair<const int, const CBlockIndex*>& item : mapLastData) {
        unsigned int nRecordSize = 0;
        FILE* file = OpenRecordPayload(item.second->DataPos(), "blk", "ReconcileBlockFileStatistics", nRecordSize);
        if (file == nullptr)
            continue;
        fclose(file);
        if (item.first >= (int)vinfoBlockFile.size())
            vinfoBlockFile.resize(item.first + 1);
        const unsigned int nEnd = item.second->nDataOffset + nRecordSize;
        if (nEnd > vinfoBlockFile[item.first].nSize) {
            LogPrintf("Block file %d holds records up to byte %u, its statistics said %u\n", item.first, nEnd,
                      vinfoBlockFile[item.first].nSize);
            vinfoBlockFile[item.first].nSize = nEnd;
            setDirtyFileInfo.insert(item.first);
        }
        if (item.first > nLastBlockFile)
            nLastBlockFile = item.first;
    }
    for (const std::pair<const int, const CBlockIndex*>& item : mapLastUndo) {
        unsigned int nRecordSize = 0;
        FILE* file = OpenRecordPayload(item.second->UndoPos(), "rev", "ReconcileBlockFileStatistics", nRecordSize);
        if (file == nullptr)
            continue;
        fclose(file);
        if (item.first >= (int)vinfoBlockFile.size())
            vinfoBlockFile.resize(item.first + 1);
        // The undo payload is followed by its 32-byte checksum.
        const unsigned int nEnd = item.second->nUndoOffset + nRecordSize + 32;
        if (nEnd > vinfoBlockFile[item.first].nUndoSize) {
            LogPrintf("Undo file %d holds records up to byte %u, its statistics said %u\n", item.first, nEnd,
                      vinfoBlockFile[item.first].nUndoSize);
            vinfoBlockFile[item.first].nUndoSize = nEnd;
            setDirtyFileInfo.insert(item.first);
        }
    }
}

/**
 * After an unclean stop the coin set may stand below blocks that were stored and checked (and
 * perhaps connected) but whose coins never reached the coin database. When the coin tip has such
 * a descendant, the chain is brought forward from the coin tip by connecting them again. Any
 * other state is consistent and left alone. False with strError only when the coin tip is not in
 * the index or connecting fails for a system reason: the caller then offers a rebuild.
 */
bool RepairUncleanStop(std::string& strError)
{
    BlockMap::iterator itCoins = mapBlockIndex.find(pcoinsTip->GetBestBlock());
    if (itCoins == mapBlockIndex.end()) {
        if (pcoinsTip->GetBestBlock() == uint256(0))
            return true;
        strError = "the coin database's best block is not in the block index";
        return false;
    }
    CBlockIndex* pindexCoins = itCoins->second;

    const CBlockIndex* pindexBest = nullptr;
    for (BlockMap::const_iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it) {
        const CBlockIndex* pindex = it->second;
        if (pindex->nHeight <= pindexCoins->nHeight || !(pindex->nStatus & BLOCK_HAVE_DATA) ||
            !pindex->IsValid(BLOCK_VALID_TRANSACTIONS) || pindex->nChainTx == 0 ||
            pindex->GetAncestor(pindexCoins->nHeight) != pindexCoins)
            continue;
        if (pindexBest == nullptr || CBlockIndexWorkComparator()(pindexBest, pindex))
            pindexBest = pindex;
    }
    if (pindexBest == nullptr)
        return true;

    LogPrintf("%s: Inconsistent State Detected: the coin set stands at #%d %s below the stored block #%d %s\n",
              "LoadBlockIndexDB", pindexCoins->nHeight, pindexCoins->GetBlockHash().GetHex(), pindexBest->nHeight,
              pindexBest->GetBlockHash().GetHex());
    LogPrintf("%s: Attempting to connect the stored blocks above the coin set\n", "LoadBlockIndexDB");
    chainActive.SetTip(pindexCoins);
    PruneBlockIndexCandidates();
    CValidationState state;
    if (!ActivateBestChain(state)) {
        strError = strprintf("connecting the stored blocks failed: %s", state.GetReason());
        return false;
    }
    return true;
}

} // namespace

bool LoadBlockIndexDB()
{
    if (!pblocktree->LoadBlockIndexGuts())
        return false;

    boost::this_thread::interruption_point();

    // Parents before children, so chain work, counts and skips come from finished parents.
    std::vector<std::pair<int, CBlockIndex*>> vSortedByHeight;
    vSortedByHeight.reserve(mapBlockIndex.size());
    for (BlockMap::const_iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it)
        vSortedByHeight.push_back(std::make_pair(it->second->nHeight, it->second));
    std::sort(vSortedByHeight.begin(), vSortedByHeight.end());
    // Entries loaded from disk count as received before any new block, and the coin set's tip
    // before its equal-work siblings, so a restart keeps the tip it stopped on.
    const uint256 hashCoinsTip = pcoinsTip->GetBestBlock();
    {
        LOCK(cs_nBlockSequenceId);
        if (nBlockSequenceId < 2)
            nBlockSequenceId = 2;
    }
    for (size_t i = 0; i < vSortedByHeight.size(); i++) {
        CBlockIndex* pindex = vSortedByHeight[i].second;
        pindex->nChainWork = (pindex->pprev ? pindex->pprev->nChainWork : uint256(0)) + GetBlockProof(*pindex);
        if (pindex->nStatus & BLOCK_HAVE_DATA) {
            if (pindex->pprev) {
                if (pindex->pprev->nChainTx) {
                    pindex->nChainTx = pindex->pprev->nChainTx + pindex->nTx;
                } else {
                    pindex->nChainTx = 0;
                    mapBlocksUnlinked.insert(std::make_pair(pindex->pprev, pindex));
                }
            } else {
                pindex->nChainTx = pindex->nTx;
            }
        }
        if (pindex->nChainTx)
            pindex->nSequenceId = pindex->GetBlockHash() == hashCoinsTip ? 0 : 1;
        if (pindex->IsValid(BLOCK_VALID_TRANSACTIONS) && (pindex->nChainTx || pindex->pprev == nullptr))
            setBlockIndexCandidates.insert(pindex);
        if ((pindex->nStatus & BLOCK_FAILED_MASK) &&
            (pindexBestInvalid == nullptr || pindex->nChainWork > pindexBestInvalid->nChainWork))
            pindexBestInvalid = pindex;
        if (pindex->pprev)
            pindex->BuildSkip();
        if (pindex->IsValid(BLOCK_VALID_LINKED) &&
            (pindexBestHeader == nullptr || CBlockIndexWorkComparator()(pindexBestHeader, pindex)))
            pindexBestHeader = pindex;
    }

    // Block-file statistics, and any files beyond the last one that have statistics.
    ReadBlockFileStatistics();
    for (int nFile = nLastBlockFile + 1; true; nFile++) {
        CBlockFileInfo info;
        if (pblocktree->ReadBlockFileInfo(nFile, info))
            vinfoBlockFile.push_back(info);
        else
            break;
    }
    ReconcileBlockFileStatistics();

    LogPrintf("Checking all blk files are present...\n");
    std::set<int> setBlkDataFiles;
    for (BlockMap::const_iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end(); ++it) {
        if (it->second->nStatus & BLOCK_HAVE_DATA)
            setBlkDataFiles.insert(it->second->nFileNum);
    }
    for (std::set<int>::const_iterator it = setBlkDataFiles.begin(); it != setBlkDataFiles.end(); ++it) {
        CDiskBlockPos pos(*it, 0);
        FILE* file = OpenBlockFile(pos, true);
        if (file == nullptr)
            return false;
        fclose(file);
    }

    bool fLastShutdownWasPrepared = true;
    pblocktree->ReadFlag("shutdown", fLastShutdownWasPrepared);
    LogPrintf("%s: Last shutdown was prepared: %s\n", "LoadBlockIndexDB", fLastShutdownWasPrepared ? 1 : 0);

    // After an unclean stop the coin set may lag the blocks stored above it.
    if (!fLastShutdownWasPrepared && !GetBoolArg("-forcestart", false) && !GetBoolArg("-reindex", false)) {
        std::string strError;
        if (!RepairUncleanStop(strError))
            return error("LoadBlockIndexDB() : Failed reading from database. %s. The block database is in an "
                         "inconsistent state; rebuild it with -reindex or force the start with -forcestart",
                         strError);
    }

    bool fReindexing = false;
    pblocktree->ReadReindexing(fReindexing);
    if (fReindexing)
        fReindex = true;

    pblocktree->ReadFlag("txindex", fTxIndex);
    LogPrintf("LoadBlockIndexDB(): transaction index %s\n", fTxIndex ? "enabled" : "disabled");

    // Still false at the next start when this run does not end through the orderly shutdown.
    pblocktree->WriteFlag("shutdown", false);

    BlockMap::iterator it = mapBlockIndex.find(pcoinsTip->GetBestBlock());
    if (it == mapBlockIndex.end()) {
        if (pcoinsTip->GetBestBlock() == uint256(0))
            return true;
        return error("LoadBlockIndexDB() : the coin database's best block %s is not in the block index; "
                     "rebuild the block database with -reindex",
                     pcoinsTip->GetBestBlock().GetHex());
    }
    chainActive.SetTip(it->second);
    PruneBlockIndexCandidates();

    LogPrintf("LoadBlockIndexDB(): hashBestChain=%s height=%d date=%s progress=%f\n",
              chainActive.Tip()->GetBlockHash().GetHex(), chainActive.Height(),
              DateTimeStrFormat("%Y-%m-%d %H:%M:%S", chainActive.Tip()->GetBlockTime()),
              Checkpoints::GuessVerificationProgress(chainActive.Tip()));
    return true;
}

bool LoadBlockIndex()
{
    // A reindex rebuilds the index from the block files instead.
    if (!fReindex && !LoadBlockIndexDB())
        return false;
    return true;
}

bool InitBlockIndex()
{
    LOCK(cs_main);
    if (chainActive.Genesis() != nullptr)
        return true;

    fTxIndex = GetBoolArg("-txindex", true);
    pblocktree->WriteFlag("txindex", fTxIndex);
    LogPrintf("Initializing databases...\n");

    // The genesis block is read back from the block files.
    if (fReindex)
        return true;

    try {
        CBlock block = Params().GenesisBlock();
        const unsigned int nBlockSize = ::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        CDiskBlockPos blockPos;
        CValidationState state;
        if (!FindBlockPos(state, blockPos, nBlockSize + 8, 0, block.GetBlockTime()))
            return error("LoadBlockIndex() : FindBlockPos failed");
        if (!WriteBlockToDisk(block, blockPos))
            return error("LoadBlockIndex() : writing genesis block to disk failed");
        CBlockIndex* pindex = AddToBlockIndex(block);
        if (!ReceivedBlockTransactions(block, state, pindex, blockPos))
            return error("LoadBlockIndex() : genesis block not accepted");
        if (!ActivateBestChain(state, &block))
            return error("LoadBlockIndex() : genesis block cannot be activated");
        return FlushStateToDisk(state, FLUSH_ALWAYS);
    } catch (const std::runtime_error& e) {
        return error("LoadBlockIndex() : failed to initialize block database: %s", e.what());
    }
}

CVerifyDB::CVerifyDB()
{
    // The progress report joins here with the user-interface hub's progress signal.
}

CVerifyDB::~CVerifyDB() {}

bool CVerifyDB::VerifyDB(CCoinsView* coinsview, int nCheckLevel, int nCheckDepth)
{
    LOCK(cs_main);
    if (chainActive.Tip() == nullptr || chainActive.Tip()->pprev == nullptr)
        return true;

    if (nCheckDepth <= 0)
        nCheckDepth = 1000000000;
    if (nCheckDepth > chainActive.Height())
        nCheckDepth = chainActive.Height();
    nCheckLevel = std::max(0, std::min(4, nCheckLevel));
    LogPrintf("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);

    CCoinsViewCache coins(coinsview);
    CBlockIndex* pindexState = chainActive.Tip();
    CBlockIndex* pindexFailure = nullptr;
    int nGoodTransactions = 0;
    CValidationState state;
    for (CBlockIndex* pindex = chainActive.Tip(); pindex && pindex->pprev; pindex = pindex->pprev) {
        boost::this_thread::interruption_point();
        if (pindex->nHeight < chainActive.Height() - nCheckDepth)
            break;
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return error("VerifyDB() : *** ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight,
                         pindex->GetBlockHash().GetHex());
        if (nCheckLevel >= 1 && !CheckBlock(block, state, true, true, true))
            return error("VerifyDB() : *** found bad block at %d, hash=%s\n", pindex->nHeight,
                         pindex->GetBlockHash().GetHex());
        if (nCheckLevel >= 2 && pindex) {
            CBlockUndo undo;
            CDiskBlockPos pos = pindex->UndoPos();
            if (!pos.IsNull()) {
                if (!undo.ReadFromDisk(pos, pindex->pprev->GetBlockHash()))
                    return error("VerifyDB() : *** found bad undo data at %d, hash=%s\n", pindex->nHeight,
                                 pindex->GetBlockHash().GetHex());
            }
        }
        if (nCheckLevel >= 3 && pindex == pindexState &&
            (coins.GetCacheSize() + pcoinsTip->GetCacheSize()) <= nCoinCacheSize) {
            bool fClean = true;
            if (!DisconnectBlock(block, state, pindex, coins, &fClean))
                return error("VerifyDB() : *** irrecoverable inconsistency in block data at %d, hash=%s",
                             pindex->nHeight, pindex->GetBlockHash().GetHex());
            pindexState = pindex->pprev;
            if (!fClean) {
                nGoodTransactions = 0;
                pindexFailure = pindex;
            } else {
                nGoodTransactions += block.vtx.size();
            }
        }
        if (ShutdownRequested())
            return true;
    }
    if (pindexFailure)
        return error("VerifyDB() : *** coin database inconsistencies found (last %i blocks, %i good transactions "
                     "before that)\n",
                     chainActive.Height() - pindexFailure->nHeight + 1, nGoodTransactions);

    if (nCheckLevel >= 4) {
        CBlockIndex* pindex = pindexState;
        while (pindex != chainActive.Tip()) {
            boost::this_thread::interruption_point();
            pindex = chainActive.Next(pindex);
            CBlock block;
            if (!ReadBlockFromDisk(block, pindex))
                return error("VerifyDB() : *** ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight,
                             pindex->GetBlockHash().GetHex());
            if (!ConnectBlock(block, state, pindex, coins, false))
                return error("VerifyDB() : *** found unconnectable block at %d, hash=%s", pindex->nHeight,
                             pindex->GetBlockHash().GetHex());
        }
    }

    LogPrintf("No coin database inconsistencies in last %i blocks (%i transactions)\n",
              chainActive.Height() - pindexState->nHeight, nGoodTransactions);
    return true;
}

namespace {

/** A block record read from an external or block file and not yet handed to the block road. */
struct CReadAheadBlock {
    std::shared_ptr<CBlock> pblock;
    // The record's payload position (file number from the caller's position).
    CDiskBlockPos pos;
};

} // namespace

bool LoadExternalBlockFile(FILE* fileIn, CDiskBlockPos* dbp)
{
    // Blocks met before their parents, by parent hash; kept across the files of one reindex.
    static std::multimap<uint256, CDiskBlockPos> mapBlocksUnknownParent;
    const int64_t nStart = GetTimeMillis();

    // With script-check workers the records are read a little ahead of the one being connected,
    // and the workers verify their signatures into the cache meanwhile (see verifyahead.h).
    const bool fVerifyAhead = CVerifyAheadWindow::Enabled();
    CVerifyAheadWindow window;
    std::deque<CReadAheadBlock> dequeRead;

    int nLoaded = 0;
    try {
        // The reserve lets the header search go back to one byte after the last message start,
        // even after a record of the largest size.
        CBufferedFile blkdat(fileIn, 2 * MAX_BLOCK_SIZE, MAX_BLOCK_SIZE + 8, SER_DISK, CLIENT_VERSION);
        uint64_t nRewind = blkdat.GetReadPos();
        bool fEnd = false;
        while (true) {
            // Fill the window: one record without workers, up to the window's limits with them.
            while (!fEnd && (dequeRead.empty() || (fVerifyAhead && dequeRead.size() < CVerifyAheadWindow::MaxBlocks() &&
                                                    window.Signatures() < CVerifyAheadWindow::MaxSignatures()))) {
                boost::this_thread::interruption_point();
                if (blkdat.AtEnd()) {
                    fEnd = true;
                    break;
                }
                blkdat.SetReadPos(nRewind);
                nRewind++;
                blkdat.SetReadLimit();
                unsigned int nSize = 0;
                try {
                    unsigned char buf[4];
                    blkdat.ScanToByte(Params().MessageStart()[0]);
                    nRewind = blkdat.GetReadPos() + 1;
                    blkdat >> FLATDATA(buf);
                    if (memcmp(buf, Params().MessageStart(), 4) != 0)
                        continue;
                    blkdat >> nSize;
                    if (nSize < 80 || nSize > MAX_BLOCK_SIZE)
                        continue;
                } catch (const std::exception&) {
                    // The end of the file.
                    fEnd = true;
                    break;
                }
                try {
                    const uint64_t nBlockPos = blkdat.GetReadPos();
                    blkdat.SetReadLimit(nBlockPos + nSize);
                    CReadAheadBlock item;
                    item.pblock = std::make_shared<CBlock>();
                    blkdat >> *item.pblock;
                    nRewind = blkdat.GetReadPos();
                    if (dbp) {
                        item.pos = *dbp;
                        item.pos.nOffset = nBlockPos;
                    }
                    if (fVerifyAhead)
                        window.Add(item.pblock);
                    dequeRead.push_back(item);
                } catch (const std::exception& e) {
                    LogPrintf("%s : Deserialize or I/O error - %s", "LoadExternalBlockFile", e.what());
                }
            }
            if (dequeRead.empty())
                break;

            boost::this_thread::interruption_point();
            CReadAheadBlock item = dequeRead.front();
            dequeRead.pop_front();
            window.Remove(item.pblock);
            CBlock& block = *item.pblock;
            if (dbp)
                dbp->nOffset = item.pos.nOffset;
            try {
                const uint256 hash = block.GetHash();
                if (hash != Params().HashGenesisBlock() && mapBlockIndex.find(block.hashPrevBlock) == mapBlockIndex.end()) {
                    LogPrint("reindex", "%s: Out of order block %s, parent %s not known\n", "LoadExternalBlockFile",
                             hash.GetHex(), block.hashPrevBlock.GetHex());
                    if (dbp)
                        mapBlocksUnknownParent.insert(std::make_pair(block.hashPrevBlock, item.pos));
                    continue;
                }

                BlockMap::const_iterator itKnown = mapBlockIndex.find(hash);
                if (itKnown == mapBlockIndex.end() || (itKnown->second->nStatus & BLOCK_HAVE_DATA) == 0) {
                    CValidationState state;
                    if (ProcessNewBlock(state, nullptr, &block, dbp ? &item.pos : nullptr))
                        nLoaded++;
                    if (state.IsFailed())
                        break;
                } else if (hash != Params().HashGenesisBlock() && itKnown->second->nHeight % 1000 == 0) {
                    LogPrintf("Block Import: already had block %s at height %d\n", hash.GetHex(),
                              itKnown->second->nHeight);
                }

                // Children that were waiting for this block.
                std::deque<uint256> queue;
                queue.push_back(hash);
                while (!queue.empty()) {
                    const uint256 head = queue.front();
                    queue.pop_front();
                    std::pair<std::multimap<uint256, CDiskBlockPos>::iterator, std::multimap<uint256, CDiskBlockPos>::iterator>
                        range = mapBlocksUnknownParent.equal_range(head);
                    while (range.first != range.second) {
                        std::multimap<uint256, CDiskBlockPos>::iterator it = range.first;
                        CBlock blockChild;
                        if (ReadBlockFromDisk(blockChild, it->second)) {
                            LogPrintf("%s: Processing out of order child %s of %s\n", "LoadExternalBlockFile",
                                      blockChild.GetHash().GetHex(), head.GetHex());
                            CValidationState dummy;
                            CDiskBlockPos posChild = it->second;
                            if (ProcessNewBlock(dummy, nullptr, &blockChild, &posChild)) {
                                nLoaded++;
                                queue.push_back(blockChild.GetHash());
                            }
                        }
                        range.first++;
                        mapBlocksUnknownParent.erase(it);
                    }
                }
            } catch (const std::exception& e) {
                LogPrintf("%s : Deserialize or I/O error - %s", "LoadExternalBlockFile", e.what());
            }
        }
    } catch (const std::runtime_error& e) {
        AbortNode(std::string("System error: ") + e.what());
    }
    if (nLoaded > 0)
        LogPrintf("Loaded %i blocks from external file in %dms\n", nLoaded, GetTimeMillis() - nStart);
    return nLoaded > 0;
}

//
// Serving peers' requests and the periodic send pass
//

bool AlreadyHave(const CInv& inv)
{
    switch (inv.type) {
    case MSG_TX:
        return mempool.exists(inv.hash) || mapOrphanTransactions.count(inv.hash) || pcoinsTip->HaveCoins(inv.hash);
    case MSG_BLOCK:
        return mapBlockIndex.count(inv.hash) > 0;
    case MSG_TX_LOCK_REQUEST: {
        LOCK(cs_flashlock);
        return mapTxLockReq.count(inv.hash) || mapTxLockReqRejected.count(inv.hash);
    }
    case MSG_TX_LOCK_VOTE: {
        LOCK(cs_flashlock);
        return mapTxLockVote.count(inv.hash) > 0;
    }
    case MSG_SPORK: {
        LOCK(cs_mapSporks);
        return mapSporks.count(inv.hash) > 0;
    }
    case MSG_MN_WINNER:
        if (masternodePayments.GetSeenVote(inv.hash, nullptr)) {
            masternodeSync.AddedMasternodeWinner(inv.hash);
            return true;
        }
        return false;
    case MSG_MN_BUDGET_VOTE:
    case MSG_MN_BUDGET_PROPOSAL:
    case MSG_MN_BUDGET_FINALIZED:
    case MSG_MN_BUDGET_FINALIZED_VOTE:
        if (budget.GetSeenItem(inv.type, inv.hash, nullptr)) {
            masternodeSync.AddedBudgetItem(inv.hash);
            return true;
        }
        return false;
    case MSG_MN_ANNOUNCE:
        if (mnodeman.GetSeenItem(inv.type, inv.hash, nullptr)) {
            masternodeSync.AddedMasternodeList(inv.hash);
            return true;
        }
        return false;
    case MSG_MN_PING:
        return mnodeman.GetSeenItem(inv.type, inv.hash, nullptr);
    case MSG_VMTX:
        return mapVeilmixBroadcastTxes.count(inv.hash) > 0;
    }
    // Kinds that are never requested (filtered blocks, type 0, anything unknown) count as held.
    return true;
}

/**
 * Sends a non-block item from the store that keeps it: the memory pool or a service's map of
 * what it has seen. False when nobody holds it. Caller holds cs_main.
 */
static bool PushStoredItem(CNode* pfrom, const CInv& inv)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.reserve(1000);
    const char* pszCommand = nullptr;
    switch (inv.type) {
    case MSG_TX: {
        CTransaction tx;
        if (mempool.lookup(inv.hash, tx)) {
            ss << tx;
            pszCommand = "tx";
        }
        break;
    }
    case MSG_TX_LOCK_REQUEST: {
        LOCK(cs_flashlock);
        std::map<uint256, CTransaction>::const_iterator it = mapTxLockReq.find(inv.hash);
        if (it != mapTxLockReq.end()) {
            ss << it->second;
            pszCommand = "fl";
        }
        break;
    }
    case MSG_TX_LOCK_VOTE: {
        LOCK(cs_flashlock);
        std::map<uint256, CConsensusVote>::const_iterator it = mapTxLockVote.find(inv.hash);
        if (it != mapTxLockVote.end()) {
            ss << it->second;
            pszCommand = "txlvote";
        }
        break;
    }
    case MSG_SPORK: {
        LOCK(cs_mapSporks);
        std::map<uint256, CSporkMessage>::const_iterator it = mapSporks.find(inv.hash);
        if (it != mapSporks.end()) {
            ss << it->second;
            pszCommand = "spork";
        }
        break;
    }
    case MSG_MN_WINNER:
        if (masternodePayments.GetSeenVote(inv.hash, &ss))
            pszCommand = "mnw";
        break;
    case MSG_MN_BUDGET_VOTE:
        if (budget.GetSeenItem(inv.type, inv.hash, &ss))
            pszCommand = "mvote";
        break;
    case MSG_MN_ANNOUNCE:
        if (mnodeman.GetSeenItem(inv.type, inv.hash, &ss))
            pszCommand = "mnb";
        break;
    case MSG_MN_PING:
        if (mnodeman.GetSeenItem(inv.type, inv.hash, &ss))
            pszCommand = "mnp";
        break;
    case MSG_MN_BUDGET_PROPOSAL:
        if (budget.GetSeenItem(inv.type, inv.hash, &ss))
            pszCommand = "mprop";
        break;
    case MSG_MN_BUDGET_FINALIZED:
        if (budget.GetSeenItem(inv.type, inv.hash, &ss))
            pszCommand = "fbs";
        break;
    case MSG_MN_BUDGET_FINALIZED_VOTE:
        if (budget.GetSeenItem(inv.type, inv.hash, &ss))
            pszCommand = "fbvote";
        break;
    case MSG_VMTX: {
        std::map<uint256, CVeilmixBroadcastTx>::const_iterator it = mapVeilmixBroadcastTxes.find(inv.hash);
        if (it != mapVeilmixBroadcastTxes.end()) {
            ss << it->second;
            pszCommand = "vmtx";
        }
        break;
    }
    default:
        // Announcements and pings of the masternode list (kept nowhere yet), scan errors and
        // quorums are never held.
        break;
    }
    if (pszCommand == nullptr)
        return false;
    pfrom->PushMessage(pszCommand, ss);
    return true;
}

/**
 * Whether a stored block may be served: any block of the active chain, and a block off it only
 * when it was once fully valid and lies within the reorganization depth of the tip.
 */
bool CanServeBlock(const CBlockIndex* pindex)
{
    if (chainActive.Contains(pindex))
        return true;
    return pindex->IsValid(BLOCK_VALID_SCRIPTS) && pindexBestHeader != nullptr &&
           chainActive.Height() - pindex->nHeight < Params().MaxReorganizationDepth();
}

void ProcessGetData(CNode* pfrom)
{
    std::deque<CInv>::iterator it = pfrom->vRecvGetData.begin();
    std::vector<CInv> vNotFound;

    LOCK(cs_main);

    while (it != pfrom->vRecvGetData.end()) {
        // A full send buffer leaves the rest queued for a later pass.
        if (pfrom->nSendSize >= SendBufferSize())
            break;
        boost::this_thread::interruption_point();

        const CInv& inv = *it;
        it++;

        if (inv.type == MSG_BLOCK || inv.type == MSG_FILTERED_BLOCK) {
            BlockMap::iterator mi = mapBlockIndex.find(inv.hash);
            if (mi != mapBlockIndex.end()) {
                CBlockIndex* pindex = mi->second;
                if (!CanServeBlock(pindex)) {
                    LogPrintf("ProcessGetData(): ignoring request from peer=%i for old block that isn't in the main chain\n", pfrom->GetId());
                } else {
                    CBlock block;
                    if (!ReadBlockFromDisk(block, pindex)) {
                        // The index says the data is there: the block files are damaged.
                        AbortNode("cannot load block from disk");
                        return;
                    }
                    if (inv.type == MSG_BLOCK) {
                        pfrom->PushMessage("block", block);
                    } else {
                        LOCK(pfrom->cs_filter);
                        if (pfrom->pfilter) {
                            CMerkleBlock merkleBlock(block, *pfrom->pfilter);
                            pfrom->PushMessage("merkleblock", merkleBlock);
                            // The peer cannot rebuild matched transactions it has not seen.
                            for (const std::pair<unsigned int, uint256>& pair : merkleBlock.vMatchedTxn) {
                                bool fKnown;
                                {
                                    LOCK(pfrom->cs_inventory);
                                    fKnown = pfrom->setInventoryKnown.count(CInv(MSG_TX, pair.second)) > 0;
                                }
                                if (!fKnown)
                                    pfrom->PushMessage("tx", block.vtx[pair.first]);
                            }
                        }
                    }

                    if (inv.hash == pfrom->hashContinue) {
                        // The end of a "getblocks" batch: the tip invites the next request.
                        std::vector<CInv> vInv;
                        vInv.push_back(CInv(MSG_BLOCK, chainActive.Tip()->GetBlockHash()));
                        pfrom->PushMessage("inv", vInv);
                        pfrom->hashContinue = uint256();
                    }
                }
            }
        } else if (inv.IsKnownType()) {
            bool fPushed = false;
            {
                LOCK(cs_mapRelay);
                std::map<CInv, CDataStream>::iterator mi = mapRelay.find(inv);
                if (mi != mapRelay.end()) {
                    pfrom->PushMessage(inv.GetCommand(), mi->second);
                    fPushed = true;
                }
            }
            if (!fPushed)
                fPushed = PushStoredItem(pfrom, inv);
            if (!fPushed)
                vNotFound.push_back(inv);
        }

        GetMainSignals().Inventory(inv.hash);

        // One block per pass keeps one peer from monopolizing the message thread.
        if (inv.type == MSG_BLOCK || inv.type == MSG_FILTERED_BLOCK)
            break;
    }

    pfrom->vRecvGetData.erase(pfrom->vRecvGetData.begin(), it);

    if (!vNotFound.empty())
        pfrom->PushMessage("notfound", vNotFound);
}

// Peers above this version answer a ping with its nonce.
static const int PING_NONCE_MIN_VERSION = 60000;
// A ping goes out this long after the previous one was answered.
static const int64_t PING_INTERVAL_MICROS = 120 * 1000000LL;
// The own address is advertised to every peer again after this many seconds.
static const int64_t OWN_ADDRESS_INTERVAL = 24 * 60 * 60;
// Items per "addr", "inv" and "getdata" message.
static const unsigned int ITEMS_PER_MESSAGE = 1000;
// A best header at most this old (seconds) lets every fetch source be asked for blocks.
static const int64_t SYNC_HEADER_FRESHNESS = 6 * 60 * 60 - 1;
// A peer holding up the download window longer than this is dropped.
static const int64_t STALL_LIMIT_MICROS = 2 * 1000000;
// Blocks requested from one peer at a time.
static const int PEER_BLOCKS_IN_FLIGHT = 16;

// When the own address was last advertised to every peer (seconds); under cs_main.
static int64_t nLastRebroadcast = 0;
// Salt of the trickle test, drawn on first use; under cs_main.
static uint256 hashTrickleSalt;

/** Whether a transaction item waits for a trickle pass: three in four do, chosen by salted hash. */
static bool TrickleWait(const CInv& inv)
{
    if (hashTrickleSalt == uint256())
        hashTrickleSalt = GetRandHash();
    uint256 hashRand = inv.hash ^ hashTrickleSalt;
    hashRand = Hash(hashRand.begin(), hashRand.end());
    return (hashRand.GetLow64() & 3) != 0;
}

bool SendMessages(CNode* pto, bool fSendTrickle)
{
    // Nothing goes out before the peer's "version" has arrived.
    if (pto->nVersion == 0)
        return true;
    // What answering this peer makes the node log (its score, a ban) counts against it.
    CPeerLogScope scopeLog(pto->GetId(), pto->addr, "send");

    //
    // Ping, not to a peer being dropped: a connection to ourselves is dropped right after its
    // "version", and a "ping" on it would reach our own other end before any "version" and
    // count there as misbehaviour.
    //
    if (!pto->fDisconnect &&
        (pto->fPingQueued || (pto->nPingNonceSent == 0 && pto->nPingUsecStart + PING_INTERVAL_MICROS < GetTimeMicros()))) {
        uint64_t nonce = 0;
        while (nonce == 0)
            GetRandBytes((unsigned char*)&nonce, sizeof(nonce));
        pto->fPingQueued = false;
        pto->nPingUsecStart = GetTimeMicros();
        if (pto->nVersion > PING_NONCE_MIN_VERSION) {
            pto->nPingNonceSent = nonce;
            pto->PushMessage("ping", nonce);
        } else {
            // An older peer's "pong" carries no nonce, so none is outstanding.
            pto->nPingNonceSent = 0;
            pto->PushMessage("ping");
        }
    }

    // The rest waits for a pass on which cs_main is free.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;

    // The index entries of the last blocks of a burst are written a few seconds later even when
    // no further block comes (a cheap no-op while nothing is due).
    if (pcoinsTip != nullptr && pblocktree != nullptr) {
        CValidationState stateFlush;
        FlushStateToDisk(stateFlush, FLUSH_IF_NEEDED);
    }

    //
    // The own address, once a day to every peer
    //
    if (GetTime() - nLastRebroadcast > OWN_ADDRESS_INTERVAL) {
        CPeerListCopy peers;
        for (CNode* pnode : peers.vPeers) {
            // Forgetting what the peer knows lets the address go out again.
            if (nLastRebroadcast)
                pnode->setAddrKnown.clear();
            AdvertizeLocal(pnode);
        }
        if (!peers.vPeers.empty())
            nLastRebroadcast = GetTime();
    }

    //
    // Addresses, on trickle passes only
    //
    if (fSendTrickle) {
        std::vector<CAddress> vAddr;
        vAddr.reserve(std::min<size_t>(pto->vAddrToSend.size(), ITEMS_PER_MESSAGE));
        for (const CAddress& addr : pto->vAddrToSend) {
            if (pto->setAddrKnown.insert(addr).second) {
                vAddr.push_back(addr);
                if (vAddr.size() >= ITEMS_PER_MESSAGE) {
                    pto->PushMessage("addr", vAddr);
                    vAddr.clear();
                }
            }
        }
        pto->vAddrToSend.clear();
        if (!vAddr.empty())
            pto->PushMessage("addr", vAddr);
    }

    CNodeState* pstate = State(pto->GetId());
    if (pstate == nullptr)
        return true;
    CNodeState& state = *pstate;

    //
    // A ban earned since the last pass
    //
    if (state.fBanPending) {
        if (pto->fWhitelisted) {
            LogPrintf("Warning: not punishing whitelisted peer %s!\n", pto->addr.ToString());
        } else {
            pto->fDisconnect = true;
            if (pto->addr.IsLocal())
                LogPrintf("Warning: not banning local peer %s!\n", pto->addr.ToString());
            else
                CNode::Ban(pto->addr);
        }
        state.fBanPending = false;
    }

    for (const CQueuedReject& reject : state.vQueuedRejects)
        pto->PushMessage("reject", std::string("block"), reject.chRejectCode, reject.strRejectReason, reject.hashBlock);
    state.vQueuedRejects.clear();

    //
    // The initial block request
    //
    if (pindexBestHeader == nullptr)
        pindexBestHeader = chainActive.Tip();
    const bool fFetch = state.fPreferredSource || (nPreferredDownload == 0 && !pto->fClient && !pto->fOneShot);
    if (!state.fSyncRequested && !pto->fClient && fFetch && !fReindex && pindexBestHeader != nullptr) {
        // While the best header is old one peer at a time is asked; a recent one asks them all.
        if (nSyncStarted == 0 || pindexBestHeader->GetBlockTime() >= GetAdjustedTime() - SYNC_HEADER_FRESHNESS) {
            state.fSyncRequested = true;
            nSyncStarted++;
            pto->PushMessage("getblocks", chainActive.GetLocator(chainActive.Tip()), uint256());
        }
    }

    // The wallet resends its unconfirmed transactions at its own pace.
    if (!fReindex)
        GetMainSignals().Broadcast();

    //
    // Inventory
    //
    std::vector<CInv> vInv;
    {
        LOCK(pto->cs_inventory);
        std::vector<CInv> vInvWait;
        for (const CInv& inv : pto->vInventoryToSend) {
            if (pto->setInventoryKnown.count(inv))
                continue;
            // Most transactions wait for a trickle pass, which hides where they entered.
            if (inv.type == MSG_TX && !fSendTrickle && TrickleWait(inv)) {
                vInvWait.push_back(inv);
                continue;
            }
            if (pto->setInventoryKnown.insert(inv).second) {
                vInv.push_back(inv);
                if (vInv.size() >= ITEMS_PER_MESSAGE) {
                    pto->PushMessage("inv", vInv);
                    vInv.clear();
                }
            }
        }
        pto->vInventoryToSend.swap(vInvWait);
    }
    if (!vInv.empty())
        pto->PushMessage("inv", vInv);

    //
    // Stalls and time-outs of the block download
    //
    const int64_t nNow = GetTimeMicros();
    if (!pto->fDisconnect && state.nStallStartMicros && state.nStallStartMicros < nNow - STALL_LIMIT_MICROS) {
        LogPrintf("Peer=%d is stalling block download, disconnecting\n", pto->GetId());
        pto->fDisconnect = true;
    }
    if (!pto->fDisconnect && !state.listInFlight.empty()) {
        const QueuedBlock& queued = state.listInFlight.front();
        // Half a spacing for each validated block that was in flight before, two spacings at least.
        const int64_t nTimeout = 500000 * Params().TargetSpacing() * (4 + queued.nValidatedBefore);
        if (queued.nTimeRequested < nNow - nTimeout) {
            LogPrintf("Timeout downloading block %s from peer=%d, disconnecting\n", queued.hash.ToString(), pto->GetId());
            pto->fDisconnect = true;
        }
    }
    if (pto->fDisconnect)
        return true;

    //
    // Requests: the next blocks of the download window, then the scheduled items
    //
    std::vector<CInv> vGetData;
    if (!pto->fClient && fFetch && state.nInFlight < PEER_BLOCKS_IN_FLIGHT) {
        std::vector<CBlockIndex*> vToDownload;
        NodeId staller = -1;
        FindNextBlocksToDownload(pto->GetId(), PEER_BLOCKS_IN_FLIGHT - state.nInFlight, vToDownload, staller);
        for (CBlockIndex* pindex : vToDownload) {
            vGetData.push_back(CInv(MSG_BLOCK, pindex->GetBlockHash()));
            MarkBlockAsInFlight(pto->GetId(), pindex->GetBlockHash(), pindex);
            LogPrintf("Requesting block %s (%d) peer=%d\n", pindex->GetBlockHash().ToString(), pindex->nHeight, pto->GetId());
        }
        if (state.nInFlight == 0 && staller != -1) {
            CNodeState* pstateStaller = State(staller);
            if (pstateStaller != nullptr && pstateStaller->nStallStartMicros == 0) {
                pstateStaller->nStallStartMicros = nNow;
                LogPrint("net", "Stall started peer=%d\n", staller);
            }
        }
    }

    // A slice per pass as well: a peer that announced 50,000 items does not hold cs_main for
    // all their look-ups at once.
    size_t nAskedThisPass = 0;
    while (!pto->fDisconnect && !pto->mapAskFor.empty() && pto->mapAskFor.begin()->first <= nNow &&
           nAskedThisPass++ < INV_ENTRIES_PER_PASS) {
        const CInv& inv = pto->mapAskFor.begin()->second;
        if (!AlreadyHave(inv)) {
            if (nAskedThisPass <= INV_ENTRIES_LOGGED_EACH)
                LogPrint("net", "Requesting %s peer=%d\n", inv.ToString(), pto->GetId());
            vGetData.push_back(inv);
            if (vGetData.size() >= ITEMS_PER_MESSAGE) {
                pto->PushMessage("getdata", vGetData);
                vGetData.clear();
            }
        }
        pto->mapAskFor.erase(pto->mapAskFor.begin());
    }
    if (!vGetData.empty())
        pto->PushMessage("getdata", vGetData);

    return true;
}
