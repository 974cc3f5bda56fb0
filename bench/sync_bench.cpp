// End-to-end sync of a 2,000-block regression-test chain with transactions from a serving peer
// to a fresh node over a local socket pair, against a reindex of the same block files in the
// same run. The ratio shows what the peer path adds to validation.

#include "test/chain_harness.h"
#include "test/msg_peer.h"

#include "main.h"
#include "net.h"
#include "timedata.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const int nChainBlocks = 2000;

/** The chain, genesis first: every fourth block up to height 128 spends a matured coinbase. */
const std::vector<CBlock>& SyncChain()
{
    // Kept for the life of the process, so later calls return the chain without mining it again; a
    // block's position in the vector is its height.
    static std::vector<CBlock> vChain;
    if (!vChain.empty())
        return vChain;
    CChainHarness source;
    fCheckBlockIndex = false;
    std::vector<CTransaction> vCoinbases;
    for (int h = 1; h <= nChainBlocks; h++) {
        std::vector<CMutableTransaction> vtx;
        // The heights that pass are 32, 36 and so on to 128. vCoinbases[0] is the coinbase of
        // height 1, so h = 32 spends the one of height 3 and h = 128 the one of height 99; the
        // index grows with h, so no coinbase is spent twice.
        if (h >= 30 && h % 4 == 0 && h - 30 < 99) {
            const CTransaction& coinbase = vCoinbases[h - 30];
            CMutableTransaction spend;
            spend.vin.resize(1);
            spend.vin[0].prevout = COutPoint(coinbase.GetHash(), 0);
            spend.vout.resize(1);
            spend.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
            // The hundredth of a coin held back is the fee. No input script is set, so the spend
            // relies on CoinbaseScript accepting an empty one.
            spend.vout[0].nValue = coinbase.vout[0].nValue - COIN / 100;
            vtx.push_back(spend);
        }
        if (!MineOn(source, vtx))
            break;
        LOCK(cs_main);
        CBlock block;
        ReadBlockFromDisk(block, chainActive.Tip());
        vCoinbases.push_back(block.vtx[0]);
    }
    // Declared after source, so the lock is released before the harness is torn down; the blocks
    // are copied out because they must outlive it.
    LOCK(cs_main);
    for (int h = 0; h <= chainActive.Height(); h++) {
        CBlock block;
        ReadBlockFromDisk(block, chainActive[h]);
        vChain.push_back(block);
    }
    return vChain;
}

// Each pass syncs a new node from the served chain, then reindexes that same node, so both times
// cover the same blocks.
void BM_SyncFromPeer2000Blocks(benchmark::State& state)
{
    const std::vector<CBlock>& vChain = SyncChain();
    const uint64_t nLocalServicesSaved = nLocalServices;
    RegisterNodeSignals(GetNodeSignals());
    double dSyncSeconds = 0, dReindexSeconds = 0;
    for (auto _ : state) {
        CChainHarness node;
        fCheckBlockIndex = false;
        CChainServer server;
        server.SetChain(vChain);
        {
            CScriptedPeer peer("127.0.0.2", false);
            peer.Pump();
            peer.Take();
            peer.Handshake((int)vChain.size() - 1);
            // Started after the handshake, so its cost stays out of the sync time.
            const int64_t nStart = GetTimeMicros();
            if (!server.SyncNode(peer, 100000))
                state.SkipWithError("the sync did not reach the peer's tip");
            dSyncSeconds += (GetTimeMicros() - nStart) * 1e-6;
        }
        const uint256 hashTip = node.Tip()->GetBlockHash();
        const int64_t nStart = GetTimeMicros();
        node.Reindex();
        dReindexSeconds += (GetTimeMicros() - nStart) * 1e-6;
        if (node.Tip()->GetBlockHash() != hashTip)
            state.SkipWithError("the reindex ended elsewhere");
    }
    UnregisterNodeSignals(GetNodeSignals());
    nLocalServices = nLocalServicesSaved;
    ClearTimeData();
    // Genesis is in the vector but is not synced, hence the minus one.
    const double nBlocks = (double)(vChain.size() - 1) * state.iterations();
    state.counters["sync_blocks_per_s"] = nBlocks / dSyncSeconds;
    state.counters["reindex_blocks_per_s"] = nBlocks / dReindexSeconds;
    // Both rates share nBlocks, so their quotient reduces to this: 3 s of reindex over 4 s of sync
    // gives 0.75.
    state.counters["sync_to_reindex"] = dReindexSeconds / dSyncSeconds;
}

} // namespace

BENCHMARK(BM_SyncFromPeer2000Blocks)->Unit(benchmark::kMillisecond)->Iterations(1);
