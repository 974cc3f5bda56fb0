/*
 * Times the transaction pool and the signature cache without a running node. The pool benchmarks
 * build synthetic chains once, then in each iteration fill a fresh pool and empty it, by a
 * confirming block or by recursive removal. The lookup benchmarks query a private, prefilled
 * cache, while the checker benchmark stores its entry in the shared one. Except for the miss
 * lookups, a wrong result marks the run as failed, so no figure stands for work that was not done.
 */
#include "amount.h"
#include "key.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "random.h"
#include "script/script.h"
#include "script/sigcache.h"
#include "txmempool.h"
#include "uint256.h"

#include <benchmark/benchmark.h>

#include <list>
#include <vector>

namespace
{
// Gets divided by the chain length, which must be a nonzero divisor for the pool to hold exactly
// this many: a length of 100 gives 100 chains of 100.
const unsigned int POOL_TRANSACTIONS = 10000;

/**
 * chains x length transactions: each chain starts from an outpoint of its own and every later
 * transaction spends output 0 of the one before; each has a second output left unspent.
 */
std::vector<CTransaction> MakeChains(unsigned int nChains, unsigned int nLength)
{
    std::vector<CTransaction> vtx;
    vtx.reserve(nChains * nLength);
    for (unsigned int c = 0; c < nChains; c++) {
        // The random outpoint is all that tells one chain from another; with a shared one the
        // chains would consist of identical transactions with identical hashes.
        COutPoint prevout(GetRandHash(), 0);
        CAmount nValue = 1000 * COIN;
        for (unsigned int i = 0; i < nLength; i++) {
            CMutableTransaction mtx;
            mtx.vin.push_back(CTxIn(prevout));
            mtx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 2);
            // Takes off the fee, the same 10000 that the pool entries state. The first transaction
            // pays 1000 * COIN - 110000 to output 0 and 100000 to output 1; the second subtraction
            // then brings nValue down to output 0, the amount the next transaction spends.
            nValue -= 10000;
            mtx.vout.push_back(CTxOut(nValue - 100000, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 1) << OP_EQUALVERIFY << OP_CHECKSIG));
            mtx.vout.push_back(CTxOut(100000, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 2) << OP_EQUALVERIFY << OP_CHECKSIG));
            vtx.push_back(CTransaction(mtx));
            prevout = COutPoint(vtx.back().GetHash(), 0);
            nValue -= 100000;
        }
    }
    // Parents precede their children and a chain fills nLength consecutive slots, so roots sit at
    // multiples of nLength, which MempoolRemoveRecursive relies on.
    return vtx;
}

// A block's worth of pool traffic: 10,000 transactions in chains of range(0) enter the pool and
// leave it again when one block confirms them all (estimator included).
void MempoolAddAndRemoveForBlock(benchmark::State& state)
{
    const unsigned int nLength = (unsigned int)state.range(0);
    const std::vector<CTransaction> vtx = MakeChains(POOL_TRANSACTIONS / nLength, nLength);
    std::vector<CTxMemPoolEntry> entries;
    entries.reserve(vtx.size());
    for (const CTransaction& tx : vtx)
        entries.push_back(CTxMemPoolEntry(tx, 10000, 0, 0.0, 100));
    unsigned int nHeight = 101;
    for (auto _ : state) {
        CTxMemPool pool(CFeeRate(10000));
        for (const CTxMemPoolEntry& entry : entries)
            pool.addUnchecked(entry.GetTx().GetHash(), entry);
        std::list<CTransaction> conflicts;
        // The block holds exactly the pool's transactions, so nothing can conflict and the pool
        // must end up empty.
        pool.removeForBlock(vtx, nHeight++, conflicts);
        if (pool.size() != 0 || !conflicts.empty())
            state.SkipWithError("the block did not empty the pool");
    }
    state.counters["tx_per_second"] =
        benchmark::Counter((double)state.iterations() * vtx.size(), benchmark::Counter::kIsRate);
}

// Recursive removal of whole chains from their roots, as after a reorganization.
void MempoolRemoveRecursive(benchmark::State& state)
{
    const unsigned int nLength = (unsigned int)state.range(0);
    const std::vector<CTransaction> vtx = MakeChains(POOL_TRANSACTIONS / nLength, nLength);
    for (auto _ : state) {
        // Filling the pool is kept out of the measured time.
        state.PauseTiming();
        CTxMemPool pool(CFeeRate(10000));
        for (const CTransaction& tx : vtx)
            pool.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 10000, 0, 0.0, 100));
        state.ResumeTiming();
        std::list<CTransaction> removed;
        // Steps from root to root: with a length of 10, the indices 0, 10, 20 and so on make 1,000
        // calls that take out ten transactions each.
        for (unsigned int i = 0; i < vtx.size(); i += nLength)
            pool.remove(vtx[i], removed, true);
        if (removed.size() != vtx.size())
            state.SkipWithError("not every descendant went");
    }
    state.counters["tx_per_second"] =
        benchmark::Counter((double)state.iterations() * vtx.size(), benchmark::Counter::kIsRate);
}

// Fixture for both lookup benchmarks. vHashes remembers what was stored, so the hit benchmark
// depends on no entry being evicted during the filling.
struct CFilledSigCache {
    CSignatureCache cache;
    std::vector<uint256> vHashes;
    std::vector<unsigned char> vchSig;
    CPubKey pubkey;

    // As full as the default limit lets it be; one key and signature, differing hashes.
    CFilledSigCache()
    {
        CKey key;
        key.MakeNewKey(true);
        pubkey = key.GetPubKey();
        vchSig.assign(71, 0x30);
        for (int i = 0; i < (int)DEFAULT_MAX_SIG_CACHE_SIZE; i++) {
            vHashes.push_back(GetRandHash());
            cache.Set(vHashes.back(), vchSig, pubkey);
        }
    }
};

void SigCacheLookupHit(benchmark::State& state)
{
    CFilledSigCache f;
    size_t i = 0;
    for (auto _ : state) {
        bool fHit = f.cache.Get(f.vHashes[i], f.vchSig, f.pubkey);
        if (!fHit)
            state.SkipWithError("a cached signature missed");
        benchmark::DoNotOptimize(fHit);
        if (++i == f.vHashes.size()) i = 0;
    }
    state.counters["lookups_per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void SigCacheLookupMiss(benchmark::State& state)
{
    CFilledSigCache f;
    std::vector<uint256> vMiss;
    for (int i = 0; i < 1024; i++)
        vMiss.push_back(GetRandHash());
    size_t i = 0;
    for (auto _ : state) {
        bool fHit = f.cache.Get(vMiss[i], f.vchSig, f.pubkey);
        benchmark::DoNotOptimize(fHit);
        // The mask wraps 1023 back to 0 and works only because the number of hashes in vMiss is a
        // power of two; the two must change together.
        i = (i + 1) & 1023;
    }
    state.counters["lookups_per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// What connecting a block pays per signature that the pool already verified, against a full check.
void CachingCheckerVerify(benchmark::State& state)
{
    const bool fCached = state.range(0) != 0;
    CKey key;
    key.MakeNewKey(true);
    const uint256 hash = GetRandHash();
    std::vector<unsigned char> vchSig;
    key.Sign(hash, vchSig);
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    // The hash is handed to VerifySignature directly, so the transaction only has to give the
    // checker an input 0.
    const CTransaction tx(mtx);
    const CPubKey pubkey = key.GetPubKey();
    if (fCached)
        GetSignatureCache().Set(hash, vchSig, pubkey);
    // The false keeps the checker from storing what it verifies; otherwise the uncached run would
    // do one full check and then time cache hits.
    const CachingTransactionSignatureChecker checker(&tx, 0, false);
    for (auto _ : state) {
        bool fOk = checker.VerifySignature(vchSig, pubkey, hash);
        if (!fOk)
            state.SkipWithError("the signature does not verify");
        benchmark::DoNotOptimize(fOk);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(MempoolAddAndRemoveForBlock)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(MempoolRemoveRecursive)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(SigCacheLookupHit);
BENCHMARK(SigCacheLookupMiss);
BENCHMARK(CachingCheckerVerify)->Arg(0)->Arg(1);
