// A wallet that grows by blocks of 500 payments: the chain harness connects each block through
// the block road, and the wallet, registered for the chain's transactions, takes every payment in.
// Printed: the milliseconds per thousand added transactions at each ten-thousand mark (a flat
// row means a linear cost), as wall time and as the process's CPU time (which a busy machine's
// other work stretches less: time spent waiting for a core is left out), then, on the grown wallet, one listtransactions "*" 100, the first
// getbalance (the credits were taken in as the payments arrived), a later one, and beside it the
// same sum as a walk over every transaction. The first argument is the size the wallet grows to;
// with the second 0, the anchor: the same blocks connected with no wallet registered (the chain's
// own part of the cost per thousand).

#include "test/chain_harness.h"
#include "wallet_payments.h"

#include "chainparams.h"
#include "key.h"
#include "main.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

const int nPaymentsPerBlock = CWalletPaymentRounds::nPerRound;

double MillisecondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

/** The CPU time of every thread of the process, in milliseconds. */
double ProcessCpuMilliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/**
 * A node's coin cache at the default -dbcache holds about 150,000 records; the library's fallback
 * of 5,000 would write the cache out every ten blocks here and read each next block's inputs back
 * from the database, which a node at its defaults does not do. Restored when the run ends.
 */
class CNodeCoinCacheSize
{
public:
    CNodeCoinCacheSize() : nSaved(nCoinCacheSize) { nCoinCacheSize = 150000; }
    ~CNodeCoinCacheSize() { nCoinCacheSize = nSaved; }
    CNodeCoinCacheSize(const CNodeCoinCacheSize&) = delete;
    CNodeCoinCacheSize& operator=(const CNodeCoinCacheSize&) = delete;

private:
    const unsigned int nSaved;
};

void BM_WalletGrowthByBlocksOf500(benchmark::State& state)
{
    const int nWalletTxs = (int)state.range(0);
    const bool fWallet = state.range(1) != 0;
    const CNodeCoinCacheSize cacheSize;
    for (auto _ : state) {
        CChainHarness node;
        fCheckBlockIndex = false;
        CWallet wallet;
        const CScript scriptWallet = GetScriptForDestination(NewWalletKey(wallet));
        // One coinbase, matured, fanned out into the coins each round of payments spends.
        CWalletPaymentRounds rounds;
        std::string strError;
        if (!rounds.Start(node, strError)) {
            state.SkipWithError(strError.c_str());
            return;
        }

        if (fWallet)
            RegisterValidationInterface(&wallet);
        double dSliceMs = 0, dSliceCpuMs = 0;
        std::vector<double> vPerThousandMs, vPerThousandCpuMs;
        int nAdded = 0;
        bool fOk = true;
        while (nAdded < nWalletTxs && fOk) {
            std::vector<CMutableTransaction> vPayments = rounds.Next(scriptWallet);
            CBlock block = node.CreateBlock(vPayments);
            // The blocks run ahead of the clock at their spacing: the clock follows them.
            SetMockTime(block.GetBlockTime());
            const auto tStart = std::chrono::steady_clock::now();
            const double dCpuStart = ProcessCpuMilliseconds();
            CValidationState validation;
            fOk = node.ProcessBlock(block, &validation) && node.Tip()->GetBlockHash() == block.GetHash();
            if (!fOk)
                strError = "the block at " + std::to_string(nAdded) + " payments was refused: " + validation.GetReason();
            dSliceMs += MillisecondsSince(tStart);
            dSliceCpuMs += ProcessCpuMilliseconds() - dCpuStart;
            nAdded += nPaymentsPerBlock;
            if (nAdded % 10000 == 0) {
                vPerThousandMs.push_back(dSliceMs / 10.0);
                vPerThousandCpuMs.push_back(dSliceCpuMs / 10.0);
                dSliceMs = dSliceCpuMs = 0;
            }
        }
        UnregisterValidationInterface(&wallet);
        SetMockTime(0);
        if (!fOk) {
            state.SkipWithError(strError.c_str());
            return;
        }
        if (wallet.mapWallet.size() != (fWallet ? (size_t)nAdded : 0)) {
            state.SkipWithError("the wallet missed payments");
            return;
        }
        for (size_t i = 0; i < vPerThousandMs.size(); i++) {
            state.counters["ms_per_1000_at_" + std::to_string((i + 1) * 10) + "k"] = vPerThousandMs[i];
            state.counters["cpu_ms_per_1000_at_" + std::to_string((i + 1) * 10) + "k"] = vPerThousandCpuMs[i];
        }
        if (!fWallet)
            continue;

        // The grown wallet's history page and balance, as the dispatcher runs them.
        CWallet* pwalletBefore = pwalletMain;
        pwalletMain = &wallet;
        json_spirit::Array params;
        params.push_back("*");
        params.push_back(100);
        auto t = std::chrono::steady_clock::now();
        size_t nListed;
        {
            LOCK2(cs_main, wallet.cs_wallet);
            nListed = listtransactions(params, false).get_array().size();
        }
        state.counters["listtransactions_100_ms"] = MillisecondsSince(t);
        // The first balance after the growth, then the one a later call (the next RPC or the
        // GUI's poll) gives.
        t = std::chrono::steady_clock::now();
        const CAmount nBalance = wallet.GetBalance();
        state.counters["getbalance_first_ms"] = MillisecondsSince(t);
        t = std::chrono::steady_clock::now();
        const CAmount nBalanceAgain = wallet.GetBalance();
        state.counters["getbalance_ms"] = MillisecondsSince(t);
        // The anchor: the same sum as a walk over every transaction on the warm caches.
        t = std::chrono::steady_clock::now();
        CAmount nBalanceWalked = 0;
        {
            LOCK2(cs_main, wallet.cs_wallet);
            for (const std::pair<const uint256, CWalletTx>& item : wallet.mapWallet) {
                if (item.second.IsTrusted())
                    nBalanceWalked += item.second.GetAvailableCredit();
            }
        }
        state.counters["getbalance_walk_ms"] = MillisecondsSince(t);
        pwalletMain = pwalletBefore;
        if (nListed != 100 || nBalance != (CAmount)nAdded * 100 || nBalanceAgain != nBalance || nBalanceWalked != nBalance)
            state.SkipWithError("wrong history page or balance");
    }
}

} // namespace

BENCHMARK(BM_WalletGrowthByBlocksOf500)->Args({20000, 1})->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kSecond)->Iterations(1);
