/*
 * Measures signing, verification and public key recovery over secp256k1, reporting operations per
 * second. Fixtures make the keys, hashes and signatures before each timed loop, so that only the
 * operation itself is timed. Verification is measured in layers over the same kind of fixture: the
 * node's own call, the library from raw bytes, the library from parsed objects, and OpenSSL. The
 * gaps between them show what parsing and wrapping add.
 */
#include "ecwrapper.h"
#include "key.h"
#include "pubkey.h"
#include "random.h"
#include "uint256.h"

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <string>
#include <vector>

namespace
{
// One key with a message hash and both forms of signature over it: vchSig for verification and
// vchCompact for recovery. The constructor's order matters, since both signatures need the key and
// the finished hash. Key and message are random, so the inputs differ from run to run.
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
        std::string msg = "benchmark message " + std::to_string(GetRandInt(1000000));
        hash = Hash(msg.begin(), msg.end());
        key.Sign(hash, vchSig);
        key.SignCompact(hash, vchCompact);
    }
};

void KeySign(benchmark::State& state)
{
    // One fixture serves the whole loop, so the same key signs the same hash each time, and sig is
    // reused between iterations.
    SignedFixture f;
    std::vector<unsigned char> sig;
    for (auto _ : state) {
        f.key.Sign(f.hash, sig);
        benchmark::DoNotOptimize(sig.data());
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

/** Signatures by several keys over several hashes, so no one input is all a figure measures. */
struct SignatureSet {
    std::vector<SignedFixture> vItems;
    // Sizing the vector constructs each of the 16 elements by its own default constructor, so each
    // gets its own key and message rather than a copy of the first.
    SignatureSet() : vItems(16) {}
};

// The node's verification: key and signature read from their bytes, high S normalised.
void PubKeyVerify(benchmark::State& state)
{
    SignatureSet set;
    size_t i = 0;
    for (auto _ : state) {
        // Walks the set in a circle: the 17th iteration is back at item 0.
        const SignedFixture& f = set.vItems[i++ % set.vItems.size()];
        bool ok = f.pubkey.Verify(f.hash, f.vchSig);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The library alone on the same signatures, from the same bytes: the floor for the one above.
void PubKeyVerifyRawLibsecp256k1(benchmark::State& state)
{
    // Each benchmark thread runs this function by itself, so in the run with 14 threads each one
    // builds its own set and shares no fixture with the others.
    SignatureSet set;
    const secp256k1_context* ctx = Secp256k1Context();
    size_t i = 0;
    for (auto _ : state) {
        const SignedFixture& f = set.vItems[i++ % set.vItems.size()];
        secp256k1_pubkey pub;
        secp256k1_ecdsa_signature sig;
        // The chain stops at the first step that fails. There is no normalising step here, and
        // secp256k1_ecdsa_verify accepts only low S, so the fixtures' signatures have to be in
        // that form to pass.
        bool ok = secp256k1_ec_pubkey_parse(ctx, &pub, f.pubkey.begin(), f.pubkey.size()) &&
                  secp256k1_ecdsa_signature_parse_der(ctx, &sig, f.vchSig.data(), f.vchSig.size()) &&
                  secp256k1_ecdsa_verify(ctx, &sig, f.hash.begin(), &pub);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// secp256k1_ecdsa_verify only, key and signature parsed beforehand.
void PubKeyVerifyRawLibsecp256k1Parsed(benchmark::State& state)
{
    SignatureSet set;
    const secp256k1_context* ctx = Secp256k1Context();
    // Both vectors run parallel to set.vItems: index j must mean the same fixture in all three, or
    // a signature would be checked against another key.
    std::vector<secp256k1_pubkey> vPub(set.vItems.size());
    std::vector<secp256k1_ecdsa_signature> vSig(set.vItems.size());
    for (size_t j = 0; j < set.vItems.size(); j++) {
        const SignedFixture& f = set.vItems[j];
        if (!secp256k1_ec_pubkey_parse(ctx, &vPub[j], f.pubkey.begin(), f.pubkey.size()) ||
            !secp256k1_ecdsa_signature_parse_der(ctx, &vSig[j], f.vchSig.data(), f.vchSig.size()))
            state.SkipWithError("fixture does not parse");
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t j = i++ % set.vItems.size();
        bool ok = secp256k1_ecdsa_verify(ctx, &vSig[j], set.vItems[j].hash.begin(), &vPub[j]);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The OpenSSL reference the node verified with before.
void PubKeyVerifyOpenSSLReference(benchmark::State& state)
{
    SignatureSet set;
    size_t i = 0;
    for (auto _ : state) {
        const SignedFixture& f = set.vItems[i++ % set.vItems.size()];
        // The key object is created and destroyed in each iteration, so decoding the public key
        // counts here as it does in the benchmarks that start from bytes.
        CECKey key;
        bool ok = key.SetPubKey(f.pubkey.begin(), f.pubkey.size()) && key.Verify(f.hash, f.vchSig);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// Recovery gets no public key: it is computed from the hash and the compact signature alone. A
// single fixture is used, so the figure belongs to one input.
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
BENCHMARK(PubKeyVerify);
// Registered twice: here on one thread, and below on 14 with wall-clock time, so that the rate
// there is the throughput of all threads together.
BENCHMARK(PubKeyVerifyRawLibsecp256k1);
// The anchor for a block's inputs checked on 14 workers: the library alone on 14 threads.
BENCHMARK(PubKeyVerifyRawLibsecp256k1)->Threads(14)->UseRealTime();
BENCHMARK(PubKeyVerifyRawLibsecp256k1Parsed);
BENCHMARK(PubKeyVerifyOpenSSLReference);
BENCHMARK(PubKeyRecoverCompact);
