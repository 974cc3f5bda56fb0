/*
 * Measures how a block's worth of checks scales over a CCheckQueue served by one to eight threads.
 * One benchmark runs real signature checks, prepared once in a shared fixture, and the other runs
 * plain hashing jobs of the same count. In both, the workers start before the timed loop, each
 * iteration hands a fresh vector to a CCheckQueueControl and waits for the result, and the workers
 * are interrupted and joined before the queue is destroyed.
 */
#include "checkqueue.h"
#include "coins.h"
#include "crypto/sha256.h"
#include "inputcheck.h"
#include "key.h"
#include "keystore.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/sign.h"
#include "script/standard.h"

#include <benchmark/benchmark.h>

#include <vector>

#include <boost/thread/thread.hpp>

namespace
{
// A block's worth of pay-to-key-hash spends: 100 transactions of 20 inputs each.
const unsigned int BENCH_TRANSACTIONS = 100;
// 100 transactions of 20 inputs make 2000 checks per iteration, in both benchmarks.
const unsigned int BENCH_INPUTS_PER_TX = 20;

// Holds the funding transactions, the signed spends and one check per input. The three are built
// in separate passes, so vtxFund and vtxSpend have stopped growing, and their elements stay in
// place, by the time the checks are made from them.
struct CSignedSpends {
    std::vector<CTransaction> vtxFund;
    std::vector<CTransaction> vtxSpend;
    std::vector<CScriptCheck> vChecks;

    CSignedSpends()
    {
        CBasicKeyStore keystore;
        std::vector<CScript> vScripts;
        for (int i = 0; i < 10; i++) {
            CKey key;
            key.MakeNewKey(true);
            keystore.AddKey(key);
            vScripts.push_back(GetScriptForDestination(key.GetPubKey().GetID()));
        }
        for (unsigned int t = 0; t < BENCH_TRANSACTIONS; t++) {
            CMutableTransaction fund;
            fund.vin.resize(1);
            fund.vin[0].prevout = COutPoint(uint256(t + 1), 0);
            // Outputs rotate through the ten keys: for t = 3, i = 9 the script is number 2. Each
            // transaction thus uses every key twice.
            for (unsigned int i = 0; i < BENCH_INPUTS_PER_TX; i++)
                fund.vout.push_back(CTxOut(COIN, vScripts[(t + i) % vScripts.size()]));
            vtxFund.push_back(CTransaction(fund));
        }
        for (unsigned int t = 0; t < BENCH_TRANSACTIONS; t++) {
            CMutableTransaction spend;
            for (unsigned int i = 0; i < BENCH_INPUTS_PER_TX; i++)
                spend.vin.push_back(CTxIn(COutPoint(vtxFund[t].GetHash(), i)));
            spend.vout.push_back(CTxOut(BENCH_INPUTS_PER_TX * COIN - 10000, vScripts[0]));
            // Signing waits until all inputs and the output are in place, because a SIGHASH_ALL
            // signature commits to them all; a later change would invalidate it.
            for (unsigned int i = 0; i < BENCH_INPUTS_PER_TX; i++)
                SignSignature(keystore, vtxFund[t], spend, i, SIGHASH_ALL);
            vtxSpend.push_back(CTransaction(spend));
        }
        for (unsigned int t = 0; t < BENCH_TRANSACTIONS; t++) {
            CCoins coins(vtxFund[t], 1);
            for (unsigned int i = 0; i < BENCH_INPUTS_PER_TX; i++)
                vChecks.push_back(CScriptCheck(coins, vtxSpend[t], i, STANDARD_VERIFY_FLAGS, false));
        }
    }
};

// The fixture is built on the first call and kept for the life of the process, so its 2000
// signatures are made once and not for each thread count.
const CSignedSpends& Spends()
{
    static const CSignedSpends spends;
    return spends;
}

// Verifies the block's inputs through a queue served by the master and range(0) - 1 workers.
void CheckQueueBlockOfInputs(benchmark::State& state)
{
    const CSignedSpends& spends = Spends();
    const int nThreads = (int)state.range(0);
    CCheckQueue<CScriptCheck> queue(128);
    boost::thread_group workers;
    // The benchmark's own thread also checks while it waits, so range(0) = 8 starts 7 workers and
    // range(0) = 1 starts none.
    for (int i = 0; i < nThreads - 1; i++)
        workers.create_thread([&queue]() { queue.Loop(false); });

    bool fAllOk = true;
    for (auto _ : state) {
        // The shared fixture is const, so each iteration queues its own copy. The copying is part
        // of the measured time.
        std::vector<CScriptCheck> vChecks = spends.vChecks;
        CCheckQueueControl<CScriptCheck> control(&queue);
        control.Add(vChecks);
        // Wait() stands on the left so that it still runs after an earlier failure; the other
        // order would short-circuit past it.
        fAllOk = control.Wait() && fAllOk;
    }
    // The workers hold a reference to the local queue, so they must have ended before it goes out
    // of scope.
    workers.interrupt_all();
    workers.join_all();
    if (!fAllOk)
        state.SkipWithError("a signature failed to verify");
    state.counters["inputs_per_second"] =
        benchmark::Counter((double)state.iterations() * spends.vChecks.size(), benchmark::Counter::kIsRate);
}

// The same queue with jobs of pure hashing (about as long as one verification), which show the
// queue's own scaling apart from the signature library's.
struct CHashJob {
    unsigned int nRounds = 0;
    // Each round hashes the previous round's output, so the rounds form a chain that has to run in
    // order. A job cannot fail.
    bool operator()()
    {
        unsigned char buf[32] = {0};
        for (unsigned int i = 0; i < nRounds; i++)
            CSHA256().Write(buf, sizeof(buf)).Finalize(buf);
        benchmark::DoNotOptimize(buf);
        return true;
    }
    void swap(CHashJob& other) { std::swap(nRounds, other.nRounds); }
};

void CheckQueueBlockOfHashJobs(benchmark::State& state)
{
    const int nThreads = (int)state.range(0);
    CCheckQueue<CHashJob> queue(128);
    boost::thread_group workers;
    for (int i = 0; i < nThreads - 1; i++)
        workers.create_thread([&queue]() { queue.Loop(false); });
    for (auto _ : state) {
        // Jobs start with zero rounds, which would be no work; the loop below gives each 1000, or
        // 2,000,000 hashes per iteration.
        std::vector<CHashJob> vChecks(BENCH_TRANSACTIONS * BENCH_INPUTS_PER_TX);
        for (CHashJob& job : vChecks)
            job.nRounds = 1000;
        CCheckQueueControl<CHashJob> control(&queue);
        control.Add(vChecks);
        benchmark::DoNotOptimize(control.Wait());
    }
    workers.interrupt_all();
    workers.join_all();
    state.counters["jobs_per_second"] = benchmark::Counter(
        (double)state.iterations() * BENCH_TRANSACTIONS * BENCH_INPUTS_PER_TX, benchmark::Counter::kIsRate);
}

} // namespace

// Real time is needed because the default CPU time covers the benchmark's main thread and leaves
// out the workers, which would distort the rates.
BENCHMARK(CheckQueueBlockOfHashJobs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CheckQueueBlockOfInputs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
