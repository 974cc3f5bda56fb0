#include "test/chain_harness.h"

#include "chainparams.h"
#include "kernel.h"
#include "main.h"
#include "sync.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

const int nStakeCoins = 10000;
const int nCoinsPerTx = 100;
const int nTxPerBlock = 10;
/** Compact bits of a target no kernel meets: every attempt searches every coin. */
const unsigned int nBitsMiss = 0x03000001;

/**
 * A unit-test chain (work not checked) on which a wallet without a file holds nStakeCoins
 * stakeable coins of half a coin, each paid by its own output, in transactions of nCoinsPerTx
 * outputs; the clock stands a day past the last of them.
 */
struct CStakeWallet {
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CWallet> wallet;

    CStakeWallet()
    {
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node->fPayBlockValue = true;
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        fCheckBlockIndex = false;

        wallet.reset(new CWallet());
        CKey key;
        key.MakeNewKey(true);
        {
            LOCK(wallet->cs_wallet);
            wallet->AddKeyPubKey(key, key.GetPubKey());
        }
        RegisterValidationInterface(wallet.get());
        const CScript scriptStake = CScript() << ToByteVector(key.GetPubKey()) << OP_CHECKSIG;

        // Height 2's coinbase is the one that pays.
        Mine({});
        Mine({});
        CBlock blockFunding;
        {
            LOCK(cs_main);
            ReadBlockFromDisk(blockFunding, chainActive.Tip());
        }
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            Mine({});

        COutPoint prevout(blockFunding.vtx[0].GetHash(), 0);
        CAmount nValue = blockFunding.vtx[0].vout[0].nValue;
        for (int nPaid = 0; nPaid < nStakeCoins;) {
            std::vector<CMutableTransaction> txs;
            for (int t = 0; t < nTxPerBlock && nPaid < nStakeCoins; t++) {
                CMutableTransaction tx;
                tx.vin.push_back(CTxIn(prevout));
                for (int i = 0; i < nCoinsPerTx; i++)
                    tx.vout.push_back(CTxOut(COIN / 2, scriptStake));
                nValue -= nCoinsPerTx * (COIN / 2);
                tx.vout.push_back(CTxOut(nValue, CChainHarness::CoinbaseScript()));
                prevout = COutPoint(tx.GetHash(), nCoinsPerTx);
                nPaid += nCoinsPerTx;
                txs.push_back(tx);
            }
            Mine(txs);
        }
        // Past the modifier's selection interval for every coin.
        for (int i = 0; i < 20; i++)
            Mine({});
        SetMockTime(node->Tip()->GetBlockTime() + nStakeMinAge + 600);
        // One refill for all the attempts that follow.
        wallet->nStakeSetUpdateTime = 1000000000;
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        wallet->CreateCoinStake(*wallet, nBitsMiss, 0, txStake, nTime);
    }

    ~CStakeWallet()
    {
        UnregisterValidationInterface(wallet.get());
        wallet.reset();
        node.reset();
        SetMockTime(0);
        fCheckBlockIndex = true;
        ModifiableParams()->setSkipProofOfWorkCheck(false);
    }

    void Mine(const std::vector<CMutableTransaction>& txs)
    {
        CBlock block = node->CreateBlock(txs);
        // The wallet receives each transaction at its block's time.
        SetMockTime(block.GetBlockTime());
        node->ProcessBlock(block);
    }
};

/**
 * Measures, from another thread, the longest wait to take cs_main: an upper bound on the
 * longest single hold of it by the code under test, within the probe's own polling slack.
 */
class CMainLockProbe
{
public:
    CMainLockProbe() : fStop(false), nMaxWaitNanos(0)
    {
        thread = std::thread([this] {
            while (!fStop.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                {
                    LOCK(cs_main);
                }
                const int64_t nWait =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
                if (nWait > nMaxWaitNanos.load())
                    nMaxWaitNanos = nWait;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~CMainLockProbe()
    {
        fStop = true;
        thread.join();
    }
    double MaxWaitMillis() const { return nMaxWaitNanos.load() / 1e6; }

private:
    std::atomic<bool> fStop;
    std::atomic<int64_t> nMaxWaitNanos;
    std::thread thread;
};

/** One attempt over every coin, no kernel found: the search is the whole cost. */
void StakeAttemptOverAllCoins(benchmark::State& state)
{
    CStakeWallet setup;
    std::unique_ptr<CMainLockProbe> probe(new CMainLockProbe());
    for (auto _ : state) {
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        const bool fFound = setup.wallet->CreateCoinStake(*setup.wallet, nBitsMiss, 0, txStake, nTime);
        benchmark::DoNotOptimize(fFound);
    }
    const double dMaxHold = probe->MaxWaitMillis();
    probe.reset();
    std::set<CSelectedCoin> setCoins;
    setup.wallet->SelectStakeCoins(setCoins, Params().MaxMoneyOut());
    state.counters["coins"] = setCoins.size();
    state.counters["max_cs_main_hold_ms"] = dMaxHold;
    // The wallet's balance, which each attempt reads under cs_main and the wallet lock.
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(setup.wallet->GetBalance());
    state.counters["get_balance_ms"] =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 1000.0;
    // The probe's own scheduling delay, with nothing holding the lock, for comparison.
    probe.reset(new CMainLockProbe());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["probe_idle_max_ms"] = probe->MaxWaitMillis();
}
BENCHMARK(StakeAttemptOverAllCoins)->Unit(benchmark::kMillisecond)->Iterations(20);

/** The same with the stake set refilled at every attempt, as after each stake found. */
void StakeAttemptWithRefill(benchmark::State& state)
{
    CStakeWallet setup;
    setup.wallet->nStakeSetUpdateTime = -1;
    std::unique_ptr<CMainLockProbe> probe(new CMainLockProbe());
    for (auto _ : state) {
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        const bool fFound = setup.wallet->CreateCoinStake(*setup.wallet, nBitsMiss, 0, txStake, nTime);
        benchmark::DoNotOptimize(fFound);
    }
    const double dMaxHold = probe->MaxWaitMillis();
    probe.reset();
    state.counters["max_cs_main_hold_ms"] = dMaxHold;
}
BENCHMARK(StakeAttemptWithRefill)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
