// SHA-512 block function for x86 with AVX2 and BMI2. This unit alone is built with -mavx2 -mbmi2;
// sha512.cpp calls it only after CPUID (and the OS's saved-register mask) has shown both exist.
//
// Two blocks are expanded at once, one in each 128-bit half of a 256-bit register, two schedule
// words per half per step; the rounds then run on scalar registers, where BMI2's rotate without
// flags keeps the three sigma rotations independent.

#if defined(__x86_64__)

#include "crypto/sha512_tables.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace sha512_avx2 {
namespace {

using sha512_tables::K;

inline __m256i Rotr64(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

inline __m256i SmallSigma0(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(Rotr64(x, 1), Rotr64(x, 8)), _mm256_srli_epi64(x, 7));
}

inline __m256i SmallSigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(Rotr64(x, 19), Rotr64(x, 61)), _mm256_srli_epi64(x, 6));
}

/**
 * W[t] + K[t] for t = 0 .. 79 of two blocks: wk[2 * t + 0 .. 1] hold (word pair t/2 of the first
 * block), wk[160 + ...] the second. With one block, both halves expand it.
 */
inline void Expand2(uint64_t* wk0, uint64_t* wk1, const unsigned char* p0, const unsigned char* p1)
{
    // Byte reversal of each 64-bit word, in both halves.
    const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    __m256i w[8]; // the last 16 words: w[j] holds words 2j, 2j+1 (mod 16) of each block
    for (int j = 0; j < 8; j++) {
        const __m128i lo = _mm_loadu_si128((const __m128i*)(p0 + 16 * j));
        const __m128i hi = _mm_loadu_si128((const __m128i*)(p1 + 16 * j));
        w[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
    }
    for (int j = 0; j < 8; j++) {
        const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)(K + 2 * j)));
        const __m256i sum = _mm256_add_epi64(w[j], k);
        _mm_store_si128((__m128i*)(wk0 + 2 * j), _mm256_castsi256_si128(sum));
        _mm_store_si128((__m128i*)(wk1 + 2 * j), _mm256_extracti128_si256(sum, 1));
    }
    for (int t = 16; t < 80; t += 2) {
        const int j = (t / 2) & 7;
        // W[t-16], W[t-15] is w[j]; W[t-15], W[t-14] straddles w[j] and w[j+1]; W[t-7], W[t-6]
        // straddles w[j+4] and w[j+5]; W[t-2], W[t-1] is w[j+7].
        const __m256i w15 = _mm256_alignr_epi8(w[(j + 1) & 7], w[j], 8);
        const __m256i w7 = _mm256_alignr_epi8(w[(j + 5) & 7], w[(j + 4) & 7], 8);
        const __m256i w2 = w[(j + 7) & 7];
        const __m256i next = _mm256_add_epi64(_mm256_add_epi64(w[j], SmallSigma0(w15)),
                                              _mm256_add_epi64(w7, SmallSigma1(w2)));
        w[j] = next;
        const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)(K + t)));
        const __m256i sum = _mm256_add_epi64(next, k);
        _mm_store_si128((__m128i*)(wk0 + t), _mm256_castsi256_si128(sum));
        _mm_store_si128((__m128i*)(wk1 + t), _mm256_extracti128_si256(sum, 1));
    }
}

inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, and this round's b ^ c is the previous round's a ^ b:
// carried in ab, it saves two operations a round. h + W + K is added before the sigma sums are.
#define ROUND(a, b, c, d, e, f, g, h, i)                                                            \
    do {                                                                                            \
        const uint64_t t1 = h + wk[i] + (g ^ (e & (f ^ g))) + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)); \
        const uint64_t abNew = a ^ b;                                                               \
        const uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((abNew & bc) ^ b);          \
        bc = abNew;                                                                                 \
        d += t1;                                                                                    \
        h = t1 + t2;                                                                                \
    } while (0)

inline void Rounds(uint64_t* s, const uint64_t* wk)
{
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c;
#pragma GCC unroll 2
    for (int i = 0; i < 80; i += 8) {
        ROUND(a, b, c, d, e, f, g, h, i + 0);
        ROUND(h, a, b, c, d, e, f, g, i + 1);
        ROUND(g, h, a, b, c, d, e, f, i + 2);
        ROUND(f, g, h, a, b, c, d, e, i + 3);
        ROUND(e, f, g, h, a, b, c, d, i + 4);
        ROUND(d, e, f, g, h, a, b, c, i + 5);
        ROUND(c, d, e, f, g, h, a, b, i + 6);
        ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

#undef ROUND

} // namespace

void Transform(uint64_t* s, const unsigned char* blocks, size_t n)
{
    alignas(32) uint64_t wk0[80];
    alignas(32) uint64_t wk1[80];
    while (n >= 2) {
        Expand2(wk0, wk1, blocks, blocks + 128);
        Rounds(s, wk0);
        Rounds(s, wk1);
        blocks += 256;
        n -= 2;
    }
    if (n == 1) {
        Expand2(wk0, wk1, blocks, blocks);
        Rounds(s, wk0);
    }
}

} // namespace sha512_avx2

#endif
