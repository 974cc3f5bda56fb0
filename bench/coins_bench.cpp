/*
 * Measures the coin cache in memory and its flush to the database. Lookup and modification share
 * one cache of a million records, built on first use, which also yields the heap bytes per coin.
 * The flush benchmark works apart from it: it points -datadir at a temporary directory, fills a
 * new cache off the clock in each iteration, times only the write, and then removes the directory.
 * Records and their ids are derived from a running number, so any record can be found again
 * without a list of ids.
 */
#include "chainparamsbase.h"
#include "coins.h"
#include "random.h"
#include "script/standard.h"
#include "txdb.h"
#include "util.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <malloc.h>

#include <cstring>

#include <memory>
#include <vector>

namespace
{
const unsigned int nCacheCoins = 1000000;
const unsigned int nFlushCoins = 100000;

/** Distinct ids spread over the whole key space, as real transaction hashes are. */
uint256 TxidOf(uint32_t n)
{
    // Four successive splitmix64 outputs fill the 32 bytes. Each mixing step is invertible, so
    // different n already differ in the first eight bytes.
    uint256 txid;
    uint64_t x = n;
    for (int i = 0; i < 4; i++) {
        // splitmix64
        x += 0x9e3779b97f4a7c15ULL;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        std::memcpy(txid.begin() + 8 * i, &z, 8);
    }
    return txid;
}

/** A typical record: two pay-to-key-hash outputs. */
void FillRecord(CCoins& coins, uint32_t n)
{
    coins.nVersion = 1;
    coins.nHeight = 100000 + n % 1000;
    coins.vout.resize(2);
    coins.vout[0] = CTxOut(5 * COIN + n, GetScriptForDestination(CKeyID(uint160(n))));
    coins.vout[1] = CTxOut(COIN, GetScriptForDestination(CKeyID(uint160(n + 1))));
}

// Adds the bytes in use in malloc's arenas to those in separately mapped blocks, since large
// allocations such as a big table may be mapped and would otherwise be missed.
size_t HeapInUse()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

/** A cache over an empty view holding nCacheCoins records, built once; also its heap cost. */
struct CLargeCache {
    // Declared before the cache, which is given its address, so that it is destroyed after it.
    CCoinsView empty;
    std::unique_ptr<CCoinsViewCache> cache;
    double dBytesPerCoin;

    CLargeCache()
    {
        // Taken before the cache exists, so the figure covers the table and the records' own
        // allocations.
        size_t nBefore = HeapInUse();
        cache = std::make_unique<CCoinsViewCache>(&empty);
        for (uint32_t n = 0; n < nCacheCoins; n++) {
            CCoinsModifier m = cache->ModifyCoins(TxidOf(n));
            FillRecord(*m, n);
        }
        dBytesPerCoin = (double)(HeapInUse() - nBefore) / nCacheCoins;
    }
};

CLargeCache& LargeCache()
{
    static CLargeCache large;
    return large;
}

void CoinsCacheLookup(benchmark::State& state)
{
    CLargeCache& large = LargeCache();
    seed_insecure_rand(true);
    for (auto _ : state) {
        // The number stays below nCacheCoins, so each lookup is for a record in the cache; the
        // time includes deriving the id.
        const CCoins* coins = large.cache->AccessCoins(TxidOf(insecure_rand() % nCacheCoins));
        benchmark::DoNotOptimize(coins);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes_per_coin"] = large.dBytesPerCoin;
    state.counters["cached_coins"] = large.cache->GetCacheSize();
}

void CoinsCacheModify(benchmark::State& state)
{
    CLargeCache& large = LargeCache();
    seed_insecure_rand(true);
    for (auto _ : state) {
        // Spend one output and put it back, as a block connect and disconnect would.
        uint32_t n = insecure_rand() % nCacheCoins;
        CCoinsModifier m = large.cache->ModifyCoins(TxidOf(n));
        // A copy is needed because Spend clears the output. Output 1 stays unspent, so the record
        // never becomes fully spent, and it ends as it began for the next benchmark.
        CTxOut out = m->vout[0];
        m->Spend(0);
        m->vout[0] = out;
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void CoinsFlushToDisk(benchmark::State& state)
{
    namespace fs = boost::filesystem;
    const fs::path pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-coins-bench-%%%%-%%%%");
    fs::create_directories(pathTemp);
    if (!AreBaseParamsConfigured()) SelectBaseParams(CBaseChainParams::UNITTEST);
    mapArgs["-datadir"] = pathTemp.string();
    // Must follow the change of -datadir, or a directory looked up earlier would stay in use.
    ClearDatadirCache();
    {
        // The inner scope closes the database before its directory is deleted.
        CCoinsViewDB db(8 << 20, false, true);
        // Runs on across iterations so that each flush writes new records: 0 to 99,999, then
        // 100,000 to 199,999.
        uint32_t nNext = 0;
        for (auto _ : state) {
            state.PauseTiming();
            CCoinsViewCache cache(&db);
            for (unsigned int i = 0; i < nFlushCoins; i++, nNext++) {
                CCoinsModifier m = cache.ModifyCoins(TxidOf(nNext));
                FillRecord(*m, nNext);
            }
            cache.SetBestBlock(TxidOf(nNext));
            state.ResumeTiming();
            if (!cache.Flush()) state.SkipWithError("flush failed");
        }
        state.counters["coins_per_second"] =
            benchmark::Counter((double)state.iterations() * nFlushCoins, benchmark::Counter::kIsRate);
    }
    mapArgs.erase("-datadir");
    ClearDatadirCache();
    // With an error code, a failed removal does not throw.
    boost::system::error_code ec;
    fs::remove_all(pathTemp, ec);
}
} // namespace

BENCHMARK(CoinsCacheLookup);
BENCHMARK(CoinsCacheModify);
// Fixed at five iterations, which write 500,000 records in all.
BENCHMARK(CoinsFlushToDisk)->Unit(benchmark::kMillisecond)->Iterations(5);
