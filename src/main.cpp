#include "main.h"

#include "blockstore.h"
#include "chainparams.h"
#include "util.h"
#include "utiltime.h"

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

//
// Validation-side state of peers
//

std::map<NodeId, CNodeState> mapNodeState;
std::map<uint256, std::pair<NodeId, int>> mapBlocksInFlight;
std::map<uint256, NodeId> mapBlockSource;
int nSyncStarted = 0;
int nPreferredDownload = 0;
int nQueuedValidatedHeaders = 0;

CNodeState* State(NodeId nodeid)
{
    std::map<NodeId, CNodeState>::iterator it = mapNodeState.find(nodeid);
    if (it == mapNodeState.end())
        return nullptr;
    return &it->second;
}

void Misbehaving(NodeId nodeid, int howmuch)
{
    if (howmuch <= 0)
        return;
    LOCK(cs_main);
    CNodeState* state = State(nodeid);
    if (state == nullptr)
        return;
    state->nMisbehavior += howmuch;
    const int banscore = (int)GetArg("-banscore", (int64_t)100);
    if (state->nMisbehavior >= banscore && state->nMisbehavior - howmuch < banscore) {
        LogPrintf("Misbehaving: peer=%d (%d -> %d) BAN THRESHOLD EXCEEDED\n", nodeid, state->nMisbehavior - howmuch,
                  state->nMisbehavior);
        state->fShouldBan = true;
    } else {
        LogPrintf("Misbehaving: peer=%d (%d -> %d)\n", nodeid, state->nMisbehavior - howmuch, state->nMisbehavior);
    }
}

void MarkBlockAsReceived(const uint256& hash)
{
    mapBlocksInFlight.erase(hash);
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
