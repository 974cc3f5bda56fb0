// Hash throughput, each SHA-256, SHA-512 and RIPEMD-160 figure beside OpenSSL's EVP digest of
// the same name on the same input, and each fast path beside the portable code.

#include "crypto/ripemd160.h"
#include "crypto/scrypt.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

const size_t MIB = 1 << 20;

// A repeatable pattern: 7, 138, 13 and so on. As 131 is odd, each run of 256 bytes holds every
// byte value once.
std::vector<unsigned char> Input(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)(i * 131 + 7);
    return v;
}

/** One OpenSSL digest context, fetched once, reused for every digest like a careful caller would. */
class COpenSSLDigest
{
private:
    EVP_MD* md;
    EVP_MD_CTX* ctx;

public:
    // Fetching the algorithm once keeps OpenSSL's provider lookup out of the timed loops. The
    // fetch gives null when no loaded provider has the name, which Available() reports.
    explicit COpenSSLDigest(const char* pszName) : md(EVP_MD_fetch(nullptr, pszName, nullptr)), ctx(EVP_MD_CTX_new()) {}
    ~COpenSSLDigest()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
    // The object owns both handles; a copy would free them twice.
    COpenSSLDigest(const COpenSSLDigest&) = delete;
    COpenSSLDigest& operator=(const COpenSSLDigest&) = delete;

    bool Available() const { return md != nullptr; }

    // Starting with an init lets one context serve any number of digests. The caller's buffer must
    // hold the whole digest: 20 bytes for RIPEMD-160, 32 for SHA-256, 64 for SHA-512.
    void Digest(const unsigned char* data, size_t len, unsigned char* out)
    {
        unsigned int outl = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data, len);
        EVP_DigestFinal_ex(ctx, out, &outl);
    }
};

class COpenSSLSHA256 : public COpenSSLDigest
{
public:
    COpenSSLSHA256() : COpenSSLDigest("SHA256") {}
};

void SHA256_1MiB(benchmark::State& state)
{
    // The implementation is a process-wide choice, so each benchmark sets the one it needs and
    // does not rely on the order of runs.
    SHA256AutoDetect();
    const std::vector<unsigned char> in = Input(MIB);
    unsigned char out[32];
    for (auto _ : state) {
        CSHA256().Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * in.size());
    // The label records which code produced the figure, since the detected path depends on the
    // processor.
    state.SetLabel(SHA256GetImplementation() == SHA256Implementation::SHANI ? "shani" : "portable");
}

void SHA256_1MiB_Portable(benchmark::State& state)
{
    SHA256SetImplementation(SHA256Implementation::PORTABLE);
    const std::vector<unsigned char> in = Input(MIB);
    unsigned char out[32];
    for (auto _ : state) {
        CSHA256().Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    // Puts the detected implementation back, or the portable code would stay selected for later
    // users of SHA-256 in this process.
    SHA256AutoDetect();
    state.SetBytesProcessed(state.iterations() * in.size());
}

void SHA256_1MiB_OpenSSL(benchmark::State& state)
{
    COpenSSLSHA256 ossl;
    const std::vector<unsigned char> in = Input(MIB);
    unsigned char out[32];
    for (auto _ : state) {
        ossl.Digest(in.data(), in.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Double SHA-256 of one 64-byte input, the step that joins two Merkle nodes. With padding, the
// first hash takes two compressions (64 + 9 bytes exceed one block) and the second takes one (32 +
// 9 bytes fit).
void SHA256D64_64B(benchmark::State& state)
{
    SHA256AutoDetect();
    const std::vector<unsigned char> in = Input(64);
    unsigned char out[32];
    for (auto _ : state) {
        ::SHA256D64(out, in.data(), 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(SHA256GetImplementation() == SHA256Implementation::SHANI ? "shani" : "portable");
}

void SHA256D64_1024Nodes(benchmark::State& state)
{
    // One level of a Merkle tree: many independent 64-byte inputs in one call.
    SHA256AutoDetect();
    const size_t nNodes = 1024;
    const std::vector<unsigned char> in = Input(64 * nNodes);
    // 1024 nodes read 65,536 bytes and write 32,768: two child hashes in, one parent out.
    std::vector<unsigned char> out(32 * nNodes);
    for (auto _ : state) {
        ::SHA256D64(out.data(), in.data(), nNodes);
        benchmark::DoNotOptimize(out.data());
    }
    // Counted per node, so this rate compares directly with the one-by-one and OpenSSL variants.
    state.SetItemsProcessed(state.iterations() * nNodes);
}

void SHA256D64_1024Nodes_OneByOne(benchmark::State& state)
{
    // The same level, one input per call: shows what hashing two lanes at once gains.
    SHA256AutoDetect();
    const size_t nNodes = 1024;
    const std::vector<unsigned char> in = Input(64 * nNodes);
    std::vector<unsigned char> out(32 * nNodes);
    for (auto _ : state) {
        // Node i reads 64 bytes at 64 * i and writes 32 at 32 * i: node 3 reads from offset 192
        // and writes from 96.
        for (size_t i = 0; i < nNodes; i++)
            ::SHA256D64(out.data() + 32 * i, in.data() + 64 * i, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * nNodes);
}

void SHA256D64_1024Nodes_OpenSSL(benchmark::State& state)
{
    COpenSSLSHA256 ossl;
    const size_t nNodes = 1024;
    const std::vector<unsigned char> in = Input(64 * nNodes);
    std::vector<unsigned char> out(32 * nNodes);
    unsigned char mid[32];
    for (auto _ : state) {
        for (size_t i = 0; i < nNodes; i++) {
            // OpenSSL is called once per hash, so the double hash is spelt out: 64 bytes into mid,
            // then the 32 bytes of mid into the node's slot.
            ossl.Digest(in.data() + 64 * i, 64, mid);
            ossl.Digest(mid, 32, out.data() + 32 * i);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * nNodes);
}

void SHA256D64_64B_Portable(benchmark::State& state)
{
    // Selected before the loop and undone after it, so only this benchmark's figure comes from the
    // portable code.
    SHA256SetImplementation(SHA256Implementation::PORTABLE);
    const std::vector<unsigned char> in = Input(64);
    unsigned char out[32];
    for (auto _ : state) {
        ::SHA256D64(out, in.data(), 1);
        benchmark::DoNotOptimize(out);
    }
    SHA256AutoDetect();
    state.SetItemsProcessed(state.iterations());
}

void SHA256D64_64B_ViaHasher(benchmark::State& state)
{
    // The general incremental path twice, for comparison with the specialised one.
    SHA256AutoDetect();
    const std::vector<unsigned char> in = Input(64);
    unsigned char mid[32], out[32];
    for (auto _ : state) {
        // A new hasher for each stage, as the second hash starts from the initial state and takes
        // only the first digest as input.
        CSHA256().Write(in.data(), 64).Finalize(mid);
        CSHA256().Write(mid, 32).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void SHA256D64_64B_OpenSSL(benchmark::State& state)
{
    COpenSSLSHA256 ossl;
    const std::vector<unsigned char> in = Input(64);
    unsigned char mid[32], out[32];
    for (auto _ : state) {
        ossl.Digest(in.data(), 64, mid);
        ossl.Digest(mid, 32, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

// Times a complete digest per iteration, construction included, for a hasher with OUTPUT_SIZE, a
// chainable Write and Finalize. It does not select an implementation: the caller does so first and
// restores it afterwards.
template <typename H>
void HashBytes(benchmark::State& state, size_t nBytes)
{
    const std::vector<unsigned char> in = Input(nBytes);
    unsigned char out[H::OUTPUT_SIZE];
    for (auto _ : state) {
        H().Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void OpenSSLBytes(benchmark::State& state, const char* pszName, size_t nBytes)
{
    COpenSSLDigest ossl(pszName);
    // An OpenSSL build or configuration may lack a digest, RIPEMD-160 for instance; the benchmark
    // is then reported as skipped and the others still run.
    if (!ossl.Available()) {
        state.SkipWithError("OpenSSL offers no such digest here");
        return;
    }
    const std::vector<unsigned char> in = Input(nBytes);
    // Sized for SHA-512, the longest digest requested here; shorter ones leave the rest unused.
    unsigned char out[64];
    for (auto _ : state) {
        ossl.Digest(in.data(), in.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Short-message cost: 64 bytes plus padding fill two SHA-256 blocks, so half of the compression
// work is padding.
void SHA256_64B(benchmark::State& state)
{
    SHA256AutoDetect();
    HashBytes<CSHA256>(state, 64);
}
void SHA256_64B_OpenSSL(benchmark::State& state) { OpenSSLBytes(state, "SHA256", 64); }
void SHA256_64B_Portable(benchmark::State& state)
{
    SHA256SetImplementation(SHA256Implementation::PORTABLE);
    HashBytes<CSHA256>(state, 64);
    SHA256AutoDetect();
}

void SHA512_1MiB(benchmark::State& state)
{
    SHA512AutoDetect();
    HashBytes<CSHA512>(state, MIB);
    // Detection runs again here because its return value names the implementation in use.
    state.SetLabel(SHA512AutoDetect());
}
void SHA512_1MiB_OpenSSL(benchmark::State& state) { OpenSSLBytes(state, "SHA512", MIB); }
void SHA512_1MiB_Portable(benchmark::State& state)
{
    SHA512SetImplementation(SHA512Implementation::PORTABLE);
    HashBytes<CSHA512>(state, MIB);
    SHA512AutoDetect();
}
// Unlike in SHA-256, 64 bytes and their padding fit one 128-byte SHA-512 block, so this is a
// single compression.
void SHA512_64B(benchmark::State& state)
{
    SHA512AutoDetect();
    HashBytes<CSHA512>(state, 64);
}
void SHA512_64B_OpenSSL(benchmark::State& state) { OpenSSLBytes(state, "SHA512", 64); }
void SHA512_64B_Portable(benchmark::State& state)
{
    SHA512SetImplementation(SHA512Implementation::PORTABLE);
    HashBytes<CSHA512>(state, 64);
    SHA512AutoDetect();
}

void RIPEMD160_1MiB(benchmark::State& state) { HashBytes<CRIPEMD160>(state, MIB); }
void RIPEMD160_1MiB_OpenSSL(benchmark::State& state) { OpenSSLBytes(state, "RIPEMD160", MIB); }
// 32 bytes is the size of a SHA-256 digest, the input RIPEMD-160 gets when a public key is hashed
// for an address. It fits one block.
void RIPEMD160_32B(benchmark::State& state) { HashBytes<CRIPEMD160>(state, 32); }
void RIPEMD160_32B_OpenSSL(benchmark::State& state) { OpenSSLBytes(state, "RIPEMD160", 32); }

// With these parameters scrypt's large table takes 128 * r * N bytes, 16 MiB, and is worked
// through for each of the p = 8 lanes, so memory speed counts as well as hashing.
void Scrypt_16384_8_8(benchmark::State& state)
{
    // The key-encryption parameters: N = 16384, r = 8, p = 8, 64 bytes out.
    const unsigned char pass[] = "TestingOneTwoThree";
    const unsigned char salt[] = {0x43, 0xbe, 0x41, 0x79};
    unsigned char out[64];
    for (auto _ : state) {
        // The password length leaves out the string's terminating zero, giving 18 bytes; the salt
        // is a plain array and counts in full.
        bool fOk = scrypt(pass, sizeof(pass) - 1, salt, sizeof(salt), out, 16384, 8, 8, sizeof(out));
        benchmark::DoNotOptimize(fOk);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(SHA256_1MiB);
BENCHMARK(SHA256_1MiB_OpenSSL);
BENCHMARK(SHA256_1MiB_Portable);
BENCHMARK(SHA256D64_64B);
BENCHMARK(SHA256D64_64B_OpenSSL);
BENCHMARK(SHA256D64_64B_ViaHasher);
BENCHMARK(SHA256D64_64B_Portable);
BENCHMARK(SHA256D64_1024Nodes);
BENCHMARK(SHA256D64_1024Nodes_OneByOne);
BENCHMARK(SHA256D64_1024Nodes_OpenSSL);
BENCHMARK(SHA256_64B);
BENCHMARK(SHA256_64B_OpenSSL);
BENCHMARK(SHA256_64B_Portable);
BENCHMARK(SHA512_1MiB);
BENCHMARK(SHA512_1MiB_OpenSSL);
BENCHMARK(SHA512_1MiB_Portable);
BENCHMARK(SHA512_64B);
BENCHMARK(SHA512_64B_OpenSSL);
BENCHMARK(SHA512_64B_Portable);
BENCHMARK(RIPEMD160_1MiB);
BENCHMARK(RIPEMD160_1MiB_OpenSSL);
BENCHMARK(RIPEMD160_32B);
BENCHMARK(RIPEMD160_32B_OpenSSL);
// Shown in milliseconds, as one derivation takes far longer than the hashes above.
BENCHMARK(Scrypt_16384_8_8)->Unit(benchmark::kMillisecond);
