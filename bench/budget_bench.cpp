// Cost of the budget manager's hot paths with many objects: the selection of the next cycle's
// proposals (every vote re-tested against the masternode list), the superblock transaction
// check over many finalized budgets, and writing and reading the manager's budget.dat image.
// Test-network parameters (the only network with a budget) and a stand-in chain tip.

#include "cachefile.h"
#include "chain.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternodeman.h"
#include "streams.h"
#include "sync.h"
#include "timedata.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

CScript KeyHashScript(uint32_t n)
{
    std::vector<unsigned char> vch(20, 0);
    for (int i = 0; i < 4; i++)
        vch[i] = (unsigned char)(n >> (8 * i));
    return CScript() << OP_DUP << OP_HASH160 << vch << OP_EQUALVERIFY << OP_CHECKSIG;
}

/** Test-network parameters, a stand-in tip at height 100 and nMasternodes listed; undone at the end. */
class CBudgetBenchSetup
{
public:
    CBlockIndex indexTip;
    uint256 hashTip = uint256(0x77);

    explicit CBudgetBenchSetup(int nMasternodes)
    {
        SelectParams(CBaseChainParams::TESTNET);
        indexTip.phashBlock = &hashTip;
        indexTip.nHeight = 100;
        {
            LOCK(cs_main);
            chainActive.SetTip(&indexTip);
        }
        for (int i = 0; i < nMasternodes; i++) {
            CMasternode mn;
            mn.vin = CTxIn(COutPoint(uint256(std::string("be")), (uint32_t)i));
            mn.fSkipInputCheck = true;
            mn.nProtocolVersion = PROTOCOL_VERSION;
            mn.lastPing.vin = mn.vin;
            mn.lastPing.sigTime = GetAdjustedTime();
            mnodeman.Add(mn);
        }
    }
    ~CBudgetBenchSetup()
    {
        budget.Clear();
        mnodeman.Clear();
        LOCK(cs_main);
        chainActive.SetTip(nullptr);
    }

    /** nProposals proposals of the next cycle with nVotes yes votes each, of listed masternodes. */
    static void AddProposals(int nProposals, int nVotes)
    {
        LOCK(budget.cs);
        for (int p = 0; p < nProposals; p++) {
            CBudgetProposalBroadcast prop("proposal-" + std::to_string(p), "https://tolva.example/", 1, KeyHashScript(p),
                                          (10 + p % 50) * COIN, 144, uint256(p + 1));
            prop.nTime = 1;
            CBudgetProposal& stored = budget.mapProposals.emplace(prop.GetHash(), prop).first->second;
            for (int v = 0; v < nVotes; v++) {
                CBudgetVote vote(CTxIn(COutPoint(uint256(std::string("be")), (uint32_t)v)), prop.GetHash(), VOTE_YES);
                stored.mapVotes[vote.vin.prevout.GetHash()] = vote;
            }
        }
    }
};

void BM_BudgetGetBudget(benchmark::State& state)
{
    CBudgetBenchSetup setup(100);
    CBudgetBenchSetup::AddProposals((int)state.range(0), (int)state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(budget.GetBudget());
}
BENCHMARK(BM_BudgetGetBudget)->Args({100, 50})->Args({1000, 50})->Args({1000, 100});

void BM_BudgetSuperblockCheck(benchmark::State& state)
{
    CBudgetBenchSetup setup(100);
    {
        LOCK(budget.cs);
        for (int b = 0; b < 50; b++) {
            std::vector<CTxBudgetPayment> vPayments;
            for (int i = 0; i < 10; i++)
                vPayments.push_back(CTxBudgetPayment(uint256(b * 100 + i + 1), KeyHashScript(b * 100 + i), 100 * COIN));
            CFinalizedBudgetBroadcast fb("budget-" + std::to_string(b), 144, vPayments, uint256(b + 1));
            CFinalizedBudget& stored = budget.mapFinalizedBudgets.emplace(fb.GetHash(), fb).first->second;
            for (int v = 0; v < 10; v++) {
                CFinalizedBudgetVote vote(CTxIn(COutPoint(uint256(std::string("be")), (uint32_t)v)), fb.GetHash());
                stored.mapVotes[vote.vin.prevout.GetHash()] = vote;
            }
        }
    }
    // Pays the last budget's payment: every covering budget is tried.
    CMutableTransaction tx;
    tx.vout.push_back(CTxOut(100 * COIN, KeyHashScript(49 * 100)));
    const CTransaction txNew(tx);
    for (auto _ : state) {
        benchmark::DoNotOptimize(budget.IsBudgetPaymentBlock(144));
        benchmark::DoNotOptimize(budget.IsTransactionValid(txNew, 144));
    }
}
BENCHMARK(BM_BudgetSuperblockCheck);

void BM_BudgetFileImage(benchmark::State& state)
{
    CBudgetBenchSetup setup(0);
    CBudgetBenchSetup::AddProposals(1000, 50);
    for (auto _ : state) {
        CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
        {
            LOCK(budget.cs);
            ss << budget;
        }
        state.counters["bytes"] = (double)ss.size();
        CBudgetManager back;
        LOCK(back.cs);
        ss >> back;
    }
}
BENCHMARK(BM_BudgetFileImage);

} // namespace
