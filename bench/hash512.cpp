/*
 * Times six 512-bit hash functions on 64-byte and 64 KiB inputs, and HashQuark on an 80-byte
 * header. The plain benchmarks run whatever implementation is selected at that moment. The path
 * benchmarks go through Hash64Path, which switches the implementation, runs the same Hash64 loop
 * and then hands the choice back to detection. That selection is state outside the benchmark
 * functions, so a path left forced would change the figures of the benchmarks that run later,
 * HashQuarkHeader possibly among them.
 */
#include "crypto/blake512.h"
#include "crypto/bmw512.h"
#include "crypto/groestl512.h"
#include "crypto/jh512.h"
#include "crypto/keccak512.h"
#include "crypto/quark.h"
#include "crypto/skein512.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// One hash of a 64-byte input per iteration: the size of every stage after the first in
// the header hash. Reported as hashes per second and bytes per second.
template <typename H>
void Hash64(benchmark::State& state)
{
    std::vector<unsigned char> in(64, 0x5A), out(64);
    for (auto _ : state) {
        H().Write(in.data(), in.size()).Finalize(out.data());
        // Feeding a byte of the digest into the next input chains the iterations: a hash cannot
        // start before the previous one is finished, so the loop measures the latency of one hash
        // and not overlapped work.
        in[0] = out[0];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 64);
}

// Long input for the per-byte rate of the block function alone.
template <typename H>
void Hash64K(benchmark::State& state)
{
    // At this length the padding and finalisation hardly count: with the 128-byte blocks of
    // BLAKE-512, 65536 bytes are 512 message blocks against one of padding.
    std::vector<unsigned char> in(65536, 0x5A), out(64);
    for (auto _ : state) {
        H().Write(in.data(), in.size()).Finalize(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(in.size()));
}

// One path forced, the automatic choice restored afterwards.
template <typename Impl>
void Hash64Path(benchmark::State& state, bool (*setImpl)(Impl), std::string (*autoDetect)(), Impl impl,
                void (*hash64)(benchmark::State&))
{
    // A refused path is reported as an error, so another path is never timed under its name. This
    // return skips autoDetect, so setImpl must leave the selection as it was when it returns
    // false.
    if (!setImpl(impl)) {
        state.SkipWithError("this CPU lacks the path");
        return;
    }
    // The selection is made outside the timed loop that hash64 runs, so switching costs nothing in
    // the figures.
    hash64(state);
    autoDetect();
}

void Groestl512_64B_Portable(benchmark::State& state)
{
    Hash64Path(state, Groestl512SetImplementation, Groestl512AutoDetect, Groestl512Implementation::PORTABLE,
               Hash64<CGroestl512>);
}
void Groestl512_64B_AesNi(benchmark::State& state)
{
    Hash64Path(state, Groestl512SetImplementation, Groestl512AutoDetect, Groestl512Implementation::AESNI,
               Hash64<CGroestl512>);
}
void Groestl512_64B_Vaes(benchmark::State& state)
{
    Hash64Path(state, Groestl512SetImplementation, Groestl512AutoDetect, Groestl512Implementation::VAES,
               Hash64<CGroestl512>);
}

void BLAKE512_64B_Portable(benchmark::State& state)
{
    Hash64Path(state, BLAKE512SetImplementation, BLAKE512AutoDetect, BLAKE512Implementation::PORTABLE,
               Hash64<CBLAKE512>);
}
void BLAKE512_64B_Avx2(benchmark::State& state)
{
    Hash64Path(state, BLAKE512SetImplementation, BLAKE512AutoDetect, BLAKE512Implementation::AVX2, Hash64<CBLAKE512>);
}

void JH512_64B_Portable(benchmark::State& state)
{
    Hash64Path(state, JH512SetImplementation, JH512AutoDetect, JH512Implementation::PORTABLE, Hash64<CJH512>);
}
void JH512_64B_Sse2(benchmark::State& state)
{
    Hash64Path(state, JH512SetImplementation, JH512AutoDetect, JH512Implementation::SSE2, Hash64<CJH512>);
}
void JH512_64B_Avx2(benchmark::State& state)
{
    Hash64Path(state, JH512SetImplementation, JH512AutoDetect, JH512Implementation::AVX2, Hash64<CJH512>);
}

void Keccak512_64B_Portable(benchmark::State& state)
{
    Hash64Path(state, Keccak512SetImplementation, Keccak512AutoDetect, Keccak512Implementation::PORTABLE,
               Hash64<CKeccak512>);
}
void Keccak512_64B_Bmi(benchmark::State& state)
{
    Hash64Path(state, Keccak512SetImplementation, Keccak512AutoDetect, Keccak512Implementation::BMI,
               Hash64<CKeccak512>);
}

void HashQuarkHeader(benchmark::State& state)
{
    std::vector<unsigned char> header(80, 0x11);
    uint32_t nonce = 0;
    for (auto _ : state) {
        // Bytes 76 to 79 of an 80-byte header hold the nonce, lowest byte first. Only that lowest
        // byte is written, so the inputs repeat after 256 hashes: nonce 256 stores 0 again.
        header[76] = (unsigned char)nonce++;
        uint256 h = HashQuark(header.data(), header.data() + header.size());
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_TEMPLATE(Hash64, CBLAKE512);
BENCHMARK_TEMPLATE(Hash64, CBMW512);
BENCHMARK_TEMPLATE(Hash64, CGroestl512);
BENCHMARK_TEMPLATE(Hash64, CJH512);
BENCHMARK_TEMPLATE(Hash64, CKeccak512);
BENCHMARK_TEMPLATE(Hash64, CSkein512);
BENCHMARK_TEMPLATE(Hash64K, CBLAKE512);
BENCHMARK_TEMPLATE(Hash64K, CBMW512);
BENCHMARK_TEMPLATE(Hash64K, CGroestl512);
BENCHMARK_TEMPLATE(Hash64K, CJH512);
BENCHMARK_TEMPLATE(Hash64K, CKeccak512);
BENCHMARK_TEMPLATE(Hash64K, CSkein512);
BENCHMARK(Groestl512_64B_Portable);
BENCHMARK(Groestl512_64B_AesNi);
BENCHMARK(Groestl512_64B_Vaes);
BENCHMARK(BLAKE512_64B_Portable);
BENCHMARK(BLAKE512_64B_Avx2);
BENCHMARK(JH512_64B_Portable);
BENCHMARK(JH512_64B_Sse2);
BENCHMARK(JH512_64B_Avx2);
BENCHMARK(Keccak512_64B_Portable);
BENCHMARK(Keccak512_64B_Bmi);
BENCHMARK(HashQuarkHeader);
