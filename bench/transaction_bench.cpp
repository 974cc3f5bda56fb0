/*
 * Times the building and hashing of a transaction, its deserialization, the matching of a multisig
 * script and the counting of signature operations. The two transaction benchmarks share one sample
 * spend, and the script ones build their own script. Inputs are prepared before the timed loop,
 * and results go to DoNotOptimize so that the work cannot be optimized away.
 */
#include "primitives/transaction.h"
#include "script/standard.h"
#include "streams.h"
#include "version.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

/** A typical spend: two pay-to-key-hash inputs with signature and key, two outputs. */
CMutableTransaction TypicalSpend()
{
    CMutableTransaction mtx;
    for (int i = 0; i < 2; i++) {
        // Filler of realistic length: with one length byte before each push the script takes 1 +
        // 72 + 1 + 33 = 107 bytes.
        CScript sig = CScript() << valtype(72, 0x30) << valtype(33, 0x02);
        mtx.vin.push_back(CTxIn(uint256(i + 1), i, sig));
    }
    mtx.vout.push_back(CTxOut(5 * COIN, GetScriptForDestination(CKeyID(uint160(1)))));
    mtx.vout.push_back(CTxOut(COIN, GetScriptForDestination(CScriptID(uint160(2)))));
    return mtx;
}

void TransactionId(benchmark::State& state)
{
    const CMutableTransaction mtx = TypicalSpend();
    for (auto _ : state) {
        // Built anew in each pass, so its construction counts and no hash held by an earlier
        // object can be reused.
        CTransaction tx(mtx);
        benchmark::DoNotOptimize(tx.GetHash());
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void TransactionDeserialize(benchmark::State& state)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << CTransaction(TypicalSpend());
    const std::string bytes = ss.str();
    for (auto _ : state) {
        // Reading consumes a stream, so each pass needs a new one over the saved bytes; that copy
        // is part of the time.
        CDataStream in(bytes.data(), bytes.data() + bytes.size(), SERTYPE_NETWORK, PROTOCOL_VERSION);
        CTransaction tx;
        in >> tx;
        benchmark::DoNotOptimize(tx.GetHash());
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void SolverMultisig(benchmark::State& state)
{
    const CScript script = CScript() << OP_2 << valtype(33, 0x02) << valtype(33, 0x03) << valtype(65, 0x04) << OP_3
                                     << OP_CHECKMULTISIG;
    txnouttype type;
    std::vector<valtype> solutions;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Solver(script, type, solutions));
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void SigOpCount(benchmark::State& state)
{
    // The true asks for the exact key count of a multisig, which this script lacks; its one
    // OP_CHECKSIG counts as 1.
    const CScript script = CScript() << OP_DUP << OP_HASH160 << valtype(20, 1) << OP_EQUALVERIFY << OP_CHECKSIG;
    for (auto _ : state) {
        benchmark::DoNotOptimize(script.GetSigOpCount(true));
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(TransactionId);
BENCHMARK(TransactionDeserialize);
BENCHMARK(SolverMultisig);
BENCHMARK(SigOpCount);
