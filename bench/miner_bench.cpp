/*
 * Times the assembly of a block template from a filled transaction pool. The fixture puts
 * synthetic data into the global chain, block index, coin view, pool and clock before the loop and
 * clears them afterwards, so only one instance may exist at a time. The templates are discarded
 * without being connected, so the pool is not drained between iterations.
 */
#include "amount.h"
#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "miner.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "txmempool.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <vector>

namespace
{
const int64_t BENCH_CHAIN_START = 1600000000;
const int BENCH_CHAIN_HEIGHT = 100;

/**
 * A regression-test header chain, a coin set on an empty view, and a pool of nTx transactions:
 * three quarters spend funding coins directly, the rest form chains of four, each spending its
 * parent in the pool.
 */
class MinerBenchChain
{
public:
    explicit MinerBenchChain(int nTx)
    {
        SelectParams(CBaseChainParams::REGTEST);
        // Sets the clock one 60-second step past the tip: the tip is at start + 6000, the clock at
        // start + 6060.
        SetMockTime(BENCH_CHAIN_START + 60 * (BENCH_CHAIN_HEIGHT + 1));
        LOCK2(cs_main, mempool.cs);
        pcoinsTip = new CCoinsViewCache(&viewEmpty);
        CBlockIndex* pprev = nullptr;
        for (int nHeight = 0; nHeight <= BENCH_CHAIN_HEIGHT; nHeight++) {
            CBlockIndex* pindex = new CBlockIndex();
            const uint256 hash((uint64_t)nHeight + 1);
            BlockMap::iterator it = mapBlockIndex.insert(std::make_pair(hash, pindex)).first;
            // Points at the key inside the map, which stays in place as the map grows; the local
            // hash is gone after this pass.
            pindex->phashBlock = &it->first;
            pindex->pprev = pprev;
            pindex->nHeight = nHeight;
            pindex->nTime = (unsigned int)(BENCH_CHAIN_START + 60 * nHeight);
            pindex->nBits = Params().ProofOfWorkLimit().GetCompact();
            pindex->BuildSkip();
            pprev = pindex;
        }
        chainActive.SetTip(pprev);
        pcoinsTip->SetBestBlock(pprev->GetBlockHash());

        int nMade = 0;
        for (int nFund = 0; nMade < nTx; nFund++) {
            CMutableTransaction txFund;
            txFund.vin.resize(1);
            // A non-null outpoint keeps the funding transaction from counting as a coinbase, whose
            // outputs need to mature before they can be spent.
            txFund.vin[0].prevout = COutPoint(uint256(0xF00D0000ULL + (uint64_t)nFund), 0);
            txFund.vout.push_back(CTxOut(10 * COIN + nFund, CScript() << OP_TRUE));
            const CTransaction txFunding(txFund);
            pcoinsTip->ModifyCoins(txFunding.GetHash())->FromTx(txFunding, 1 + nFund % BENCH_CHAIN_HEIGHT);

            COutPoint prevout(txFunding.GetHash(), 0);
            CAmount nValue = txFunding.vout[0].nValue;
            // Four funding coins yield 4 + 1 + 1 + 1 = 7 pool transactions, so 1,000 of them take
            // 571 coins. The nMade test can cut the last chain short.
            const int nChain = (nFund % 4 == 0) ? 4 : 1;
            for (int i = 0; i < nChain && nMade < nTx; i++, nMade++) {
                // The fee runs from 1000 to 1960 depending on the coin and is the same along a
                // chain.
                nValue -= 1000 + (nFund % 97) * 10;
                CMutableTransaction tx;
                tx.vin.push_back(CTxIn(prevout));
                tx.vout.push_back(CTxOut(nValue, CScript() << OP_TRUE));
                const CTransaction txPool(tx);
                mempool.addUnchecked(txPool.GetHash(), CTxMemPoolEntry(txPool, 0, GetTime(), 0, BENCH_CHAIN_HEIGHT));
                prevout = COutPoint(txPool.GetHash(), 0);
            }
        }
    }

    ~MinerBenchChain()
    {
        LOCK2(cs_main, mempool.cs);
        // Copied first, because removal erases from mapTx and would invalidate the iteration.
        std::vector<CTransaction> vtx;
        for (const auto& entry : mempool.mapTx)
            vtx.push_back(entry.second.GetTx());
        std::list<CTransaction> removed;
        for (const CTransaction& tx : vtx)
            mempool.remove(tx, removed, true);
        // The chain lets go of its entries before they are deleted, so it never holds dangling
        // pointers.
        chainActive.SetTip(nullptr);
        for (auto& entry : mapBlockIndex)
            delete entry.second;
        mapBlockIndex.clear();
        delete pcoinsTip;
        pcoinsTip = nullptr;
        SetMockTime(0);
    }

    MinerBenchChain(const MinerBenchChain&) = delete;
    MinerBenchChain& operator=(const MinerBenchChain&) = delete;

private:
    // Backs pcoinsTip, which the destructor body deletes before this member goes away.
    CCoinsView viewEmpty;
};

void CreateNewBlockFromPool(benchmark::State& state)
{
    MinerBenchChain chain((int)state.range(0));
    const CScript scriptPay = CScript() << OP_TRUE;
    size_t nTx = 0;
    for (auto _ : state) {
        std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(scriptPay, nullptr, false));
        if (!pblocktemplate) {
            state.SkipWithError("no template");
            break;
        }
        nTx = pblocktemplate->block.vtx.size();
        benchmark::DoNotOptimize(nTx);
    }
    // Size of the last template, or 0 if none was made.
    state.counters["block_tx"] = (double)nTx;
}
} // namespace

BENCHMARK(CreateNewBlockFromPool)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
