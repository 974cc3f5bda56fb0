#include "key.h"
#include "pubkey.h"
#include "uint256.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <string>
#include <vector>

namespace
{
struct SignedFixture {
    CKey key;
    CPubKey pubkey;
    uint256 hash;
    std::vector<unsigned char> vchSig;
    std::vector<unsigned char> vchCompact;

    SignedFixture()
    {
        key.MakeNewKey(true);
        pubkey = key.GetPubKey();
        std::string msg = "benchmark message";
        hash = Hash(msg.begin(), msg.end());
        key.Sign(hash, vchSig);
        key.SignCompact(hash, vchCompact);
    }
};

void KeySign(benchmark::State& state)
{
    SignedFixture f;
    std::vector<unsigned char> sig;
    for (auto _ : state) {
        f.key.Sign(f.hash, sig);
        benchmark::DoNotOptimize(sig.data());
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void PubKeyVerifyOpenSSL(benchmark::State& state)
{
    SignedFixture f;
    for (auto _ : state) {
        bool ok = f.pubkey.Verify(f.hash, f.vchSig);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The same verification through libsecp256k1 (key and signature parsed inside the loop, as the
// OpenSSL path does), kept beside the one above so the ratio of the two is on record.
void PubKeyVerifyLibsecp256k1(benchmark::State& state)
{
    SignedFixture f;
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    for (auto _ : state) {
        secp256k1_pubkey pub;
        secp256k1_ecdsa_signature sig;
        bool ok = secp256k1_ec_pubkey_parse(ctx, &pub, f.pubkey.begin(), f.pubkey.size()) &&
                  secp256k1_ecdsa_signature_parse_der(ctx, &sig, f.vchSig.data(), f.vchSig.size()) &&
                  secp256k1_ecdsa_verify(ctx, &sig, f.hash.begin(), &pub);
        benchmark::DoNotOptimize(ok);
    }
    secp256k1_context_destroy(ctx);
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void PubKeyRecoverCompact(benchmark::State& state)
{
    SignedFixture f;
    for (auto _ : state) {
        CPubKey recovered;
        bool ok = recovered.RecoverCompact(f.hash, f.vchCompact);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(KeySign);
BENCHMARK(PubKeyVerifyOpenSSL);
BENCHMARK(PubKeyVerifyLibsecp256k1);
BENCHMARK(PubKeyRecoverCompact);
