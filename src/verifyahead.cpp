#include "verifyahead.h"

#include "chain.h"
#include "coins.h"
#include "inputcheck.h"
#include "main.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/sigcache.h"
#include "script/standard.h"
#include "sync.h"
#include "util.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

/** Inputs one background job verifies: short enough that the workers share a large block. */
const size_t INPUTS_PER_JOB = 16;

/** Workers that verify ahead at once. */
const int VERIFY_AHEAD_WORKERS = 2;

/**
 * The block's signature, verified as CBlock::CheckBlockSignature does, entered in the cache when
 * valid.
 */
void VerifyBlockSignatureIntoCache(const CBlock& block)
{
    if (!block.IsProofOfStake() || block.vtx.size() < 2 || block.vtx[1].vout.size() < 2 || block.vchBlockSig.empty())
        return;
    std::vector<std::vector<unsigned char>> vSolutions;
    txnouttype whichType;
    if (!Solver(block.vtx[1].vout[1].scriptPubKey, whichType, vSolutions) || whichType != TXOUT_PUBKEY)
        return;
    const CPubKey pubkey(vSolutions[0]);
    if (!pubkey.IsValid())
        return;
    const uint256 hash = block.GetHash();
    CSignatureCache& cache = GetSignatureCache();
    if (!cache.Get(hash, block.vchBlockSig, pubkey) && pubkey.Verify(hash, block.vchBlockSig))
        cache.Set(hash, block.vchBlockSig, pubkey);
}

/**
 * Signatures of one block, verified into the cache. P2SH is the only flag: it lets redeem
 * scripts run, and any stricter rule could only stop a script before its signature is reached.
 * The result is never read: what counts is what reached the cache.
 */
struct CAheadJob {
    struct CInput {
        unsigned int nTx;
        unsigned int nIn;
        CScript scriptPubKey;
    };

    std::shared_ptr<const CBlock> pblock;
    std::shared_ptr<std::atomic<bool>> pfSkip;
    bool fBlockSignature = false;
    std::vector<CInput> vInputs;

    void Run() const
    {
        if (pfSkip->load(std::memory_order_relaxed))
            return;
        if (fBlockSignature)
            VerifyBlockSignatureIntoCache(*pblock);
        for (const CInput& input : vInputs) {
            if (pfSkip->load(std::memory_order_relaxed))
                return;
            const CTransaction& tx = pblock->vtx[input.nTx];
            VerifyScript(tx.vin[input.nIn].scriptSig, input.scriptPubKey, VERIFY_P2SH,
                         CachingTransactionSignatureChecker(&tx, input.nIn, true));
        }
    }
};

int64_t SignatureCacheLimit()
{
    return GetArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_SIZE);
}

} // namespace

CVerifyAheadWindow::CVerifyAheadWindow() : nSignatures(0)
{
    // A block's signatures take less time than the rest of its connection, so a couple of
    // workers stay ahead of the connecting thread; more only take cores from it (on a busy
    // machine a reindex verifying ahead on all fourteen workers was slower than one verifying
    // nothing ahead, and one on two workers a little faster).
    scriptcheckqueue.SetBackgroundLimit(VERIFY_AHEAD_WORKERS);
}

CVerifyAheadWindow::~CVerifyAheadWindow()
{
    for (std::pair<const CBlock* const, CEntry>& item : mapEntries)
        item.second.pfSkip->store(true);
}

bool CVerifyAheadWindow::Enabled()
{
    // Below a few hundred entries the random eviction would throw out most of what a window
    // verifies before its block connects.
    return nScriptCheckThreads > 1 && SignatureCacheLimit() >= 1000;
}

size_t CVerifyAheadWindow::MaxBlocks()
{
    return 256;
}

size_t CVerifyAheadWindow::MaxSignatures()
{
    // A quarter of the cache: the eviction is random, so a full cache would lose some.
    return (size_t)std::max<int64_t>(1, std::min<int64_t>(8192, SignatureCacheLimit() / 4));
}

void CVerifyAheadWindow::Add(const std::shared_ptr<const CBlock>& pblock)
{
    const CBlock& block = *pblock;
    if (mapEntries.count(&block) != 0)
        return;
    CEntry entry;
    entry.pfSkip = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::shared_ptr<CAheadJob>> vJobs;
    auto newJob = [&]() {
        vJobs.push_back(std::make_shared<CAheadJob>());
        vJobs.back()->pblock = pblock;
        vJobs.back()->pfSkip = entry.pfSkip;
        return vJobs.back();
    };
    std::shared_ptr<CAheadJob> job = newJob();

    {
        LOCK(cs_main);
        BlockMap::const_iterator itKnown = mapBlockIndex.find(block.GetHash());
        if (itKnown != mapBlockIndex.end() && (itKnown->second->nStatus & BLOCK_HAVE_DATA))
            return;

        if (block.IsProofOfStake()) {
            job->fBlockSignature = true;
            entry.nSignatures++;
        }
        for (unsigned int i = 0; i < block.vtx.size(); i++) {
            const CTransaction& tx = block.vtx[i];
            if (tx.IsCoinBase())
                continue;
            for (unsigned int n = 0; n < tx.vin.size(); n++) {
                const COutPoint& prevout = tx.vin[n].prevout;
                const CScript* pscript = nullptr;
                auto itTx = mapTxInWindow.find(prevout.hash);
                if (itTx != mapTxInWindow.end()) {
                    if (prevout.n < itTx->second->vout.size())
                        pscript = &itTx->second->vout[prevout.n].scriptPubKey;
                } else {
                    try {
                        const CCoins* coins = pcoinsTip == nullptr ? nullptr : pcoinsTip->AccessCoins(prevout.hash);
                        if (coins != nullptr && coins->IsAvailable(prevout.n))
                            pscript = &coins->vout[prevout.n].scriptPubKey;
                    } catch (const std::exception& e) {
                        // The connection reads the same coins and reports the failure.
                        LogPrint("bench", "CVerifyAheadWindow::Add: coin look-up failed: %s\n", e.what());
                    }
                }
                // An output script without a signature operation (nor a redeem script that may
                // hold one) gives the workers nothing to put in the cache.
                if (pscript == nullptr || (!pscript->IsPayToScriptHash() && pscript->GetSigOpCount(false) == 0))
                    continue;
                if (job->vInputs.size() >= INPUTS_PER_JOB)
                    job = newJob();
                job->vInputs.push_back(CAheadJob::CInput{i, n, *pscript});
                entry.nSignatures++;
            }
        }
    }

    for (const CTransaction& tx : block.vtx)
        mapTxInWindow[tx.GetHash()] = &tx;
    nSignatures += entry.nSignatures;
    mapEntries.insert(std::make_pair(&block, entry));

    for (const std::shared_ptr<CAheadJob>& pjob : vJobs) {
        if (!pjob->fBlockSignature && pjob->vInputs.empty())
            continue;
        scriptcheckqueue.AddBackground([pjob]() { pjob->Run(); });
    }
}

void CVerifyAheadWindow::Remove(const std::shared_ptr<const CBlock>& pblock)
{
    std::map<const CBlock*, CEntry>::iterator it = mapEntries.find(pblock.get());
    if (it == mapEntries.end())
        return;
    it->second.pfSkip->store(true);
    nSignatures -= it->second.nSignatures;
    mapEntries.erase(it);
    for (const CTransaction& tx : pblock->vtx) {
        auto itTx = mapTxInWindow.find(tx.GetHash());
        if (itTx != mapTxInWindow.end() && itTx->second == &tx)
            mapTxInWindow.erase(itTx);
    }
}
