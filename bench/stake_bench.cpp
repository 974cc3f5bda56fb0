#include "test/chain_harness.h"
#include "test/walletdb_env.h"

#include "chainparams.h"
#include "kernel.h"
#include "main.h"
#include "miner.h"
#include "rpcserver.h"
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
/** Compact bits of a target no kernel meets: every attempt searches every coin. */
const unsigned int nBitsMiss = 0x03000001;

/**
 * A unit-test chain (work not checked) on which a wallet without a file holds nStakeCoins
 * stakeable coins of half a coin, each paid by its own output, in transactions of nCoinsPerTx
 * outputs, nTxPerBlock of them a block; the clock stands a day past the last of them. With
 * fFile the wallet has a file (in memory), and so a key pool, as the block's creation needs.
 */
struct CStakeWallet {
    std::unique_ptr<MockWalletDBEnv> env;
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CWallet> wallet;

    explicit CStakeWallet(int nCoinsPerTx = 100, int nTxPerBlock = 10, bool fFile = false)
    {
        if (fFile)
            env.reset(new MockWalletDBEnv());
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node->fPayBlockValue = true;
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        fCheckBlockIndex = false;

        wallet.reset(fFile ? new CWallet("wallet.dat") : new CWallet());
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
        env.reset();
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

/** The wallet whose lock the RPC commands take beside cs_main while the benchmark runs. */
CWallet* pwalletRPC = nullptr;
CCriticalSection* BenchWalletLockForRPC()
{
    return pwalletRPC ? &pwalletRPC->cs_wallet : nullptr;
}

/**
 * Calls the getblockcount command through the RPC table from another thread, as the RPC server
 * does for a client (so under cs_main and the wallet's lock), and keeps the longest answer.
 */
class CBlockCountProbe
{
public:
    CBlockCountProbe() : fStop(false), nCalls(0), nMaxNanos(0)
    {
        thread = std::thread([this] {
            const json_spirit::Array params;
            while (!fStop.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(tableRPC.execute("getblockcount", params));
                const int64_t nTook =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
                if (nTook > nMaxNanos.load())
                    nMaxNanos = nTook;
                nCalls++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~CBlockCountProbe() { Stop(); }
    void Stop()
    {
        fStop = true;
        if (thread.joinable())
            thread.join();
    }
    double MaxMillis() const { return nMaxNanos.load() / 1e6; }
    int64_t Calls() const { return nCalls.load(); }

private:
    std::atomic<bool> fStop;
    std::atomic<int64_t> nCalls;
    std::atomic<int64_t> nMaxNanos;
    std::thread thread;
};

/**
 * The worst getblockcount answer on a node whose wallet holds 10,000 stakeable coins, each in
 * a transaction of its own, with staking on against the same node with staking off, measured
 * in one run. A staking round does what the staking loop does after each stake block: the
 * conditions (the coins that can stake, the balance against the reserve), then the block's
 * creation with the stake set refilled, the kernel search and the coin stake, and the block's
 * signature. The staking-off side watches the same node for as long, with nothing staking.
 */
void GetBlockCountWorstStakingOnOff(benchmark::State& state)
{
    CStakeWallet setup(1, 100, true);
    setup.wallet->nStakeSetUpdateTime = -1;
    // A running node's key pool is full: it is filled before the measurement, not during it.
    {
        LOCK(setup.wallet->cs_wallet);
        setup.wallet->TopUpKeyPool();
    }
    CReserveKey reservekey(setup.wallet.get());
    CCriticalSection* (*pfnWalletLockSaved)() = pfnRPCWalletLock;
    pwalletRPC = setup.wallet.get();
    pfnRPCWalletLock = &BenchWalletLockForRPC;
    int64_t nRounds = 0;
    int64_t nBlocks = 0;
    double dOnMax = 0;
    double dOffMax = 0;
    int64_t nOnCalls = 0;
    int64_t nOffCalls = 0;
    for (auto _ : state) {
        const auto tStart = std::chrono::steady_clock::now();
        {
            CBlockCountProbe probe;
            for (int i = 0; i < 5; i++) {
                benchmark::DoNotOptimize(setup.wallet->MintableCoins());
                benchmark::DoNotOptimize(setup.wallet->GetBalanceInShortHolds() <= nReserveBalance);
                std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlockWithKey(reservekey, setup.wallet.get(), true));
                if (pblocktemplate) {
                    CBlock* pblock = &pblocktemplate->block;
                    unsigned int nExtraNonce = 0;
                    IncrementExtraNonce(pblock, setup.node->Tip(), nExtraNonce);
                    if (pblock->SignBlock(*setup.wallet))
                        nBlocks++;
                }
                nRounds++;
            }
            probe.Stop();
            dOnMax = std::max(dOnMax, probe.MaxMillis());
            nOnCalls += probe.Calls();
        }
        const auto tOn = std::chrono::steady_clock::now() - tStart;
        {
            CBlockCountProbe probe;
            std::this_thread::sleep_for(tOn);
            probe.Stop();
            dOffMax = std::max(dOffMax, probe.MaxMillis());
            nOffCalls += probe.Calls();
        }
    }
    pfnRPCWalletLock = pfnWalletLockSaved;
    pwalletRPC = nullptr;
    state.counters["rounds"] = nRounds;
    state.counters["blocks_signed"] = nBlocks;
    state.counters["worst_getblockcount_staking_ms"] = dOnMax;
    state.counters["worst_getblockcount_not_staking_ms"] = dOffMax;
    state.counters["calls_staking"] = nOnCalls;
    state.counters["calls_not_staking"] = nOffCalls;
}
BENCHMARK(GetBlockCountWorstStakingOnOff)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
