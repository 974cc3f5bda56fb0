#include "main.h"

#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "clientversion.h"
#include "connectblock.h"
#include "kernel.h"
#include "masternode-budget.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "net.h"
#include "pow.h"
#include "shutdown.h"
#include "streams.h"
#include "txaccept.h"
#include "txdb.h"
#include "ui_interface.h"
#include "undo.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "veilmix.h"

#include <boost/thread.hpp>

#include <algorithm>
#include <cstring>
#include <deque>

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

std::map<uint256, uint256> mapProofOfStake;
std::set<std::pair<COutPoint, unsigned int>> setStakeSeen;
std::map<unsigned int, unsigned int> mapHashedBlocks;
unsigned int nStakeMinAge = 60 * 60 * 24;
CAmount nReserveBalance = 0;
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

int GetHeight()
{
    while (true) {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) {
            MilliSleep(50);
            continue;
        }
        return chainActive.Height();
    }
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
    nodeSignals.InitializeNode.connect(&InitializeNode);
    nodeSignals.FinalizeNode.connect(&FinalizeNode);
}

void UnregisterNodeSignals(CNodeSignals& nodeSignals)
{
    nodeSignals.GetHeight.disconnect(&GetHeight);
    nodeSignals.InitializeNode.disconnect(&InitializeNode);
    nodeSignals.FinalizeNode.disconnect(&FinalizeNode);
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
            std::map<uint256, uint256>::const_iterator itPos = mapProofOfStake.find(hash);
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
    do {
        boost::this_thread::interruption_point();
        bool fTipMoved = false;

        while (true) {
            TRY_LOCK(cs_main, lockMain);
            if (!lockMain) {
                MilliSleep(50);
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
            fTipMoved = pindexNewTip != pindexTipBefore;
            break;
        }

        // Raised outside cs_main so that listeners (the notifiers) never stall validation.
        if (fTipMoved) {
            GetMainSignals().UpdatedBlockTip(pindexNewTip);
            uiInterface.NotifyTipChanged(pindexNewTip->GetBlockHash());
        }

        // Announcing the new tip to peers joins here once the peer layer keeps its connected
        // peers.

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
        while (true) {
            TRY_LOCK(cs_main, lockMain);
            if (!lockMain) {
                MilliSleep(50);
                continue;
            }

            const bool fCheckedOk = CheckBlock(*pblock, state, true, true, true);

            if (!pblock->CheckBlockSignature())
                // A bad signature costs its sender: the check is otherwise a free way to burn our CPU.
                return state.DoS(100, error("ProcessNewBlock() : bad proof-of-stake block signature"),
                                 REJECT_BROKEN_RULE, "bad-blk-signature");

            if (pblock->GetHash() != Params().HashGenesisBlock() && pfrom != nullptr &&
                mapBlockIndex.count(pblock->hashPrevBlock) == 0) {
                // The peer layer asks the peer for the missing blocks ("getblocks"); blocks whose
                // parent is not known are not stored.
                return false;
            }

            MarkBlockAsReceived(pblock->GetHash());
            if (!fCheckedOk)
                return error("%s : CheckBlock FAILED", "ProcessNewBlock");

            CBlockIndex* pindex = nullptr;
            const bool fAccepted = AcceptBlock(*pblock, state, &pindex, dbp);
            // The block's source is recorded for its sender's punishment once the peer object
            // carries its id.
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

bool LoadExternalBlockFile(FILE* fileIn, CDiskBlockPos* dbp)
{
    // Blocks met before their parents, by parent hash; kept across the files of one reindex.
    static std::multimap<uint256, CDiskBlockPos> mapBlocksUnknownParent;
    const int64_t nStart = GetTimeMillis();

    int nLoaded = 0;
    try {
        // The reserve lets the header search go back to one byte after the last message start,
        // even after a record of the largest size.
        CBufferedFile blkdat(fileIn, 2 * MAX_BLOCK_SIZE, MAX_BLOCK_SIZE + 8, SER_DISK, CLIENT_VERSION);
        uint64_t nRewind = blkdat.GetReadPos();
        while (!blkdat.AtEnd()) {
            boost::this_thread::interruption_point();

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
                break;
            }
            try {
                const uint64_t nBlockPos = blkdat.GetReadPos();
                if (dbp)
                    dbp->nOffset = nBlockPos;
                blkdat.SetReadLimit(nBlockPos + nSize);
                CBlock block;
                blkdat >> block;
                nRewind = blkdat.GetReadPos();

                const uint256 hash = block.GetHash();
                if (hash != Params().HashGenesisBlock() && mapBlockIndex.find(block.hashPrevBlock) == mapBlockIndex.end()) {
                    LogPrint("reindex", "%s: Out of order block %s, parent %s not known\n", "LoadExternalBlockFile",
                             hash.GetHex(), block.hashPrevBlock.GetHex());
                    if (dbp)
                        mapBlocksUnknownParent.insert(std::make_pair(block.hashPrevBlock, *dbp));
                    continue;
                }

                BlockMap::const_iterator itKnown = mapBlockIndex.find(hash);
                if (itKnown == mapBlockIndex.end() || (itKnown->second->nStatus & BLOCK_HAVE_DATA) == 0) {
                    CValidationState state;
                    if (ProcessNewBlock(state, nullptr, &block, dbp))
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
