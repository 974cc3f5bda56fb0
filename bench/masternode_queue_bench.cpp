// The payment queue and the full masternode list with 1,000 and 10,000 entries, each against one
// scored pass over the same list (every entry's score for the queue's height), measured in the
// same run. The chain is a stand-in of block-index entries long enough for the payments'
// look-back, and every block of it has a tally that pays one entry with six votes.

#include "chain.h"
#include "chainparams.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode.h"
#include "masternodeman.h"
#include "rpcmasternode.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "sync.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

/** Regression-test parameters, a stand-in chain, nEntries enabled entries and their tallies; undone at the end. */
class CMasternodeListSetup
{
public:
    int nTip;

    explicit CMasternodeListSetup(int nEntries)
    {
        SelectParams(CBaseChainParams::REGTEST);
        // The look-back spans 1.25 blocks per entry; the scores read 100 blocks further down.
        const int nBlocks = nEntries * 5 / 4 + 200;
        const int64_t nFirstTime = 1600000000;
        vHashes.resize(nBlocks);
        for (int h = 0; h < nBlocks; h++) {
            vHashes[h] = Hash(&h, &h + 1);
            std::unique_ptr<CBlockIndex> pindex(new CBlockIndex());
            pindex->phashBlock = &vHashes[h];
            pindex->nHeight = h;
            pindex->nTime = (uint32_t)(nFirstTime + 60 * h);
            pindex->pprev = h > 0 ? vIndex.back().get() : nullptr;
            pindex->BuildSkip();
            vIndex.push_back(std::move(pindex));
        }
        nTip = nBlocks - 1;
        {
            LOCK(cs_main);
            chainActive.SetTip(vIndex.back().get());
        }
        const int64_t nNow = nFirstTime + 60 * (int64_t)nBlocks;
        SetMockTime(nNow);

        std::vector<CScript> vPayees;
        for (int i = 0; i < nEntries; i++) {
            CKey key;
            key.MakeNewKey(true);
            CMasternode mn;
            mn.vin = CTxIn(COutPoint(Hash(&i, &i + 1), (uint32_t)i % 3));
            mn.pubKeyCollateralAddress = key.GetPubKey();
            mn.pubKeyMasternode = key.GetPubKey();
            mn.nProtocolVersion = PROTOCOL_VERSION;
            mn.sigTime = nNow - 3000000 - i;
            mn.fSkipInputCheck = true;
            mn.nCachedInputAge = 100000;
            mn.nCachedInputAgeHeight = nTip;
            mn.lastPing.vin = mn.vin;
            mn.lastPing.sigTime = nNow;
            mnodeman.Add(mn);
            vPayees.push_back(GetScriptForDestination(key.GetPubKey().GetID()));
        }
        // One paid entry per block, spread over the list, and one vote for another that does not count.
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        for (int h = 1; h <= nTip; h++) {
            CMasternodeBlockPayees& payees = masternodePayments.mapMasternodeBlocks[h];
            payees.nHeight = h;
            payees.AddPayee(vPayees[(size_t)h * 7919 % vPayees.size()], 6);
            payees.AddPayee(vPayees[(size_t)h * 104729 % vPayees.size()], 1);
        }
    }

    ~CMasternodeListSetup()
    {
        masternodePayments.Clear();
        mnodeman.Clear();
        SetMockTime(0);
        LOCK(cs_main);
        chainActive.SetTip(nullptr);
    }

    CMasternodeListSetup(const CMasternodeListSetup&) = delete;
    CMasternodeListSetup& operator=(const CMasternodeListSetup&) = delete;

    /** The anchor: every enabled entry's score for the height the queue scores at. */
    static unsigned int ScoredPass(int nHeight)
    {
        LOCK(mnodeman.cs);
        unsigned int nBest = 0;
        for (const CMasternode& mn : mnodeman.vEntries) {
            const unsigned int nScore = mn.CalculateScore(1, nHeight - 100).GetCompact(false);
            if (nScore > nBest) nBest = nScore;
        }
        return nBest;
    }

private:
    std::vector<uint256> vHashes;
    std::vector<std::unique_ptr<CBlockIndex>> vIndex;
};

double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

/** The payee for the block after the tip, against one scored pass; "ratio" is queue time over pass time. */
void BM_PaymentQueueAgainstScoredPass(benchmark::State& state)
{
    CMasternodeListSetup setup((int)state.range(0));
    double dQueueMs = 0, dPassMs = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        int nCount = 0;
        const CMasternode* pmn;
        {
            LOCK(mnodeman.cs);
            pmn = mnodeman.GetNextMasternodeInQueueForPayment(setup.nTip + 1, true, nCount);
        }
        dQueueMs += Since(t);
        if (pmn == nullptr || nCount == 0) {
            state.SkipWithError("no payee");
            break;
        }
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CMasternodeListSetup::ScoredPass(setup.nTip + 1));
        dPassMs += Since(t);
    }
    if (state.iterations() > 0 && dPassMs > 0) {
        state.counters["queue_ms"] = dQueueMs / (double)state.iterations();
        state.counters["pass_ms"] = dPassMs / (double)state.iterations();
        state.counters["ratio"] = dQueueMs / dPassMs;
    }
}

/**
 * "masternode list full" against "masternode list status" on the same list; "ratio" is full over
 * status. The list keeps what the full rows derive from an entry's keys between calls, so the
 * first call, made before the loop on a fresh list, is reported apart ("first_*").
 */
void BM_MasternodeListFullAgainstStatus(benchmark::State& state)
{
    const size_t nEntries = (size_t)state.range(0);
    CMasternodeListSetup setup((int)nEntries);
    RegisterMasternodeRPCCommands(tableRPC);
    auto timeBoth = [&](double& dFullMs, double& dStatusMs) {
        json_spirit::Array params(2);
        params[0] = "list";
        params[1] = "full";
        auto t = std::chrono::steady_clock::now();
        const json_spirit::Value full = tableRPC.execute("masternode", params);
        dFullMs += Since(t);
        params[1] = "status";
        t = std::chrono::steady_clock::now();
        const json_spirit::Value status = tableRPC.execute("masternode", params);
        dStatusMs += Since(t);
        return full.get_obj().size() == nEntries && status.get_obj().size() == nEntries;
    };
    double dFirstFullMs = 0, dFirstStatusMs = 0;
    if (!timeBoth(dFirstFullMs, dFirstStatusMs)) {
        state.SkipWithError("not every entry was listed");
        return;
    }
    double dFullMs = 0, dStatusMs = 0;
    for (auto _ : state) {
        if (!timeBoth(dFullMs, dStatusMs)) {
            state.SkipWithError("not every entry was listed");
            break;
        }
    }
    if (state.iterations() > 0 && dStatusMs > 0) {
        state.counters["full_ms"] = dFullMs / (double)state.iterations();
        state.counters["status_ms"] = dStatusMs / (double)state.iterations();
        state.counters["ratio"] = dFullMs / dStatusMs;
    }
    if (dFirstStatusMs > 0) {
        state.counters["first_full_ms"] = dFirstFullMs;
        state.counters["first_status_ms"] = dFirstStatusMs;
        state.counters["first_ratio"] = dFirstFullMs / dFirstStatusMs;
    }
}

} // namespace

BENCHMARK(BM_PaymentQueueAgainstScoredPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MasternodeListFullAgainstStatus)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
