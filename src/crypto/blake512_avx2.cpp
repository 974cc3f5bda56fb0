// BLAKE-512 compression on AVX2. This unit alone is built with -mavx2; blake512.cpp calls it only
// after CPUID (and the OS's saved-register mask) has shown the instructions exist.
//
// The sixteen state words are four rows of four, one 256-bit register each, so the four column
// steps of a round run as one vector step; rotating rows two to four by one to three lanes
// turns the diagonals into columns for the second step, and back.

#if defined(__x86_64__)

#include "crypto/blake512_tables.h"
#include "crypto/common.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace blake512_avx2 {
namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

using blake512_tables::C;
using blake512_tables::SIGMA;

/** The picking order of the message words: four lanes each of the four G half-steps. */
constexpr int ORDER[16] = {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15};

/** C[s[k ^ 1]] for each round's message pick k, in picking order: one vector load each. */
struct RoundConstants {
    alignas(32) uint64_t c[10][16];
    constexpr RoundConstants() : c{}
    {
        for (int r = 0; r < 10; r++)
            for (int j = 0; j < 16; j++)
                c[r][j] = C[SIGMA[r][ORDER[j] ^ 1]];
    }
};

constexpr RoundConstants RC;

/**
 * Message vector j (0 to 3) of a round: m[s[k]] ^ C[s[k ^ 1]] for k = (0, 2, 4, 6) (first half
 * of the column step), (1, 3, 5, 7), (8, 10, 12, 14) and (9, 11, 13, 15) (the diagonal step).
 */
ALWAYS_INLINE __m256i Pick(const uint64_t* m, int r, int j)
{
    const unsigned char* s = SIGMA[r];
    const int* k = ORDER + 4 * j;
    const __m256i words = _mm256_set_epi64x((long long)m[s[k[3]]], (long long)m[s[k[2]]], (long long)m[s[k[1]]],
                                            (long long)m[s[k[0]]]);
    return _mm256_xor_si256(words, _mm256_load_si256((const __m256i*)(RC.c[r] + 4 * j)));
}

ALWAYS_INLINE __m256i Rotr32(__m256i x) { return _mm256_shuffle_epi32(x, 0xB1); }

ALWAYS_INLINE __m256i Rotr16(__m256i x)
{
    const __m256i mask = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                          2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, mask);
}

template <int N>
ALWAYS_INLINE __m256i Rotr(__m256i x)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

ALWAYS_INLINE void G(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i m0, __m256i m1)
{
    a = _mm256_add_epi64(_mm256_add_epi64(a, b), m0);
    d = Rotr32(_mm256_xor_si256(d, a));
    c = _mm256_add_epi64(c, d);
    b = Rotr<25>(_mm256_xor_si256(b, c));
    a = _mm256_add_epi64(_mm256_add_epi64(a, b), m1);
    d = Rotr16(_mm256_xor_si256(d, a));
    c = _mm256_add_epi64(c, d);
    b = Rotr<11>(_mm256_xor_si256(b, c));
}

#undef ALWAYS_INLINE

} // namespace

/** One block; nBits is the message length in bits through the block's end (0: padding only). */
void Compress(uint64_t* h, const unsigned char* block, uint64_t nBits)
{
    uint64_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = ReadBE64(block + 8 * i);
    const __m256i h0 = _mm256_loadu_si256((const __m256i*)h);
    const __m256i h1 = _mm256_loadu_si256((const __m256i*)(h + 4));
    __m256i a = h0, b = h1;
    __m256i c = _mm256_setr_epi64x((long long)C[0], (long long)C[1], (long long)C[2], (long long)C[3]);
    // The counter is 128 bits; messages here never reach 2^64 bits, so its high half is zero.
    __m256i d = _mm256_setr_epi64x((long long)(nBits ^ C[4]), (long long)(nBits ^ C[5]), (long long)C[6],
                                   (long long)C[7]);
#pragma GCC unroll 16
    for (int r = 0; r < 16; r++) {
        G(a, b, c, d, Pick(m, r % 10, 0), Pick(m, r % 10, 1));
        b = _mm256_permute4x64_epi64(b, 0x39);
        c = _mm256_permute4x64_epi64(c, 0x4E);
        d = _mm256_permute4x64_epi64(d, 0x93);
        G(a, b, c, d, Pick(m, r % 10, 2), Pick(m, r % 10, 3));
        b = _mm256_permute4x64_epi64(b, 0x93);
        c = _mm256_permute4x64_epi64(c, 0x4E);
        d = _mm256_permute4x64_epi64(d, 0x39);
    }
    _mm256_storeu_si256((__m256i*)h, _mm256_xor_si256(h0, _mm256_xor_si256(a, c)));
    _mm256_storeu_si256((__m256i*)(h + 4), _mm256_xor_si256(h1, _mm256_xor_si256(b, d)));
}

} // namespace blake512_avx2

#endif
