// getblock as the dispatcher runs it (under cs_main) on a block of the active chain read from the
// block files, against one HashQuark of the same header in the same run: the HashQuark is what a
// call that hashed the block it read would cost on top. "ratio" is the call's time over the
// hash's.

#include "test/chain_harness.h"

#include "chain.h"
#include "crypto/quark.h"
#include "main.h"
#include "rpcserver.h"
#include "sync.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

void BM_GetBlockAgainstHashQuark(benchmark::State& state)
{
    CChainHarness node;
    fCheckBlockIndex = false;
    for (int i = 0; i < 5; i++)
        node.MineBlock();
    uint256 hashTip;
    unsigned char vchHeader[80];
    {
        LOCK(cs_main);
        hashTip = chainActive.Tip()->GetBlockHash();
        chainActive.Tip()->GetBlockHeader().SerializeHeader(vchHeader);
    }
    if (HashQuark(vchHeader, vchHeader + sizeof(vchHeader)) != hashTip) {
        state.SkipWithError("the header does not hash to the tip");
        return;
    }
    json_spirit::Array params;
    params.push_back(hashTip.GetHex());

    double dCall = 0, dHash = 0;
    for (auto _ : state) {
        const auto tStart = std::chrono::steady_clock::now();
        {
            LOCK(cs_main);
            const json_spirit::Value block = getblock(params, false);
            if (json_spirit::find_value(block.get_obj(), "hash").get_str() != hashTip.GetHex()) {
                state.SkipWithError("wrong block");
                break;
            }
        }
        const auto tMiddle = std::chrono::steady_clock::now();
        const uint256 hash = HashQuark(vchHeader, vchHeader + sizeof(vchHeader));
        benchmark::DoNotOptimize(hash);
        const auto tEnd = std::chrono::steady_clock::now();
        dCall += std::chrono::duration<double, std::micro>(tMiddle - tStart).count();
        dHash += std::chrono::duration<double, std::micro>(tEnd - tMiddle).count();
    }
    if (state.iterations() > 0 && dHash > 0) {
        state.counters["getblock_us"] = dCall / (double)state.iterations();
        state.counters["hashquark_us"] = dHash / (double)state.iterations();
        state.counters["ratio"] = dCall / dHash;
    }
}

} // namespace

BENCHMARK(BM_GetBlockAgainstHashQuark)->Unit(benchmark::kMicrosecond);
