// SHA-512 block function for x86 with AVX2 and BMI2. This unit alone is built with -mavx2 -mbmi2;
// sha512.cpp calls it only after CPUID (and the OS's saved-register mask) has shown both exist.
//
// The rounds run on scalar registers, where BMI2's rotate without flags keeps the three sigma
// rotations independent. The message schedule runs on the vector unit at the same time, two
// words per step, sixteen rounds ahead of the rounds that read it: on cores with separate
// integer and vector pipes it then costs next to nothing. Each schedule word is stored with its
// round constant already added, so a round reads W + K with one load.
//
// Two blocks at once use both 128-bit halves of a 256-bit register, one block each: the first
// block's rounds run beside the schedule of both, the second block's rounds then read theirs
// from memory. A lone block expands in 128-bit registers, so no schedule work is wasted on it.

#if defined(__x86_64__)

#include "crypto/sha512_tables.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace sha512_avx2 {
namespace {

using sha512_tables::K;

#define SHA512_INLINE inline __attribute__((always_inline))

// The vector operations, for one block (__m128i) and for two (__m256i, one block per half).

SHA512_INLINE __m128i Add(__m128i a, __m128i b) { return _mm_add_epi64(a, b); }
SHA512_INLINE __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
SHA512_INLINE __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
SHA512_INLINE __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
SHA512_INLINE __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
SHA512_INLINE __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
template <int N> SHA512_INLINE __m128i Shr(__m128i x) { return _mm_srli_epi64(x, N); }
template <int N> SHA512_INLINE __m256i Shr(__m256i x) { return _mm256_srli_epi64(x, N); }
template <int N> SHA512_INLINE __m128i Shl(__m128i x) { return _mm_slli_epi64(x, N); }
template <int N> SHA512_INLINE __m256i Shl(__m256i x) { return _mm256_slli_epi64(x, N); }
/** The second word of lo and the first of hi, in each half. */
SHA512_INLINE __m128i Straddle(__m128i hi, __m128i lo) { return _mm_alignr_epi8(hi, lo, 8); }
SHA512_INLINE __m256i Straddle(__m256i hi, __m256i lo) { return _mm256_alignr_epi8(hi, lo, 8); }
/** Round constants t, t + 1, in each half. */
SHA512_INLINE __m128i LoadK(const uint64_t* k) { return _mm_load_si128((const __m128i*)k); }
SHA512_INLINE __m256i LoadK256(const uint64_t* k)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)k));
}

// Loads, constants and stores, by register width in bytes.
template <size_t BYTES> struct Lanes;

template <> struct Lanes<16> {
    static SHA512_INLINE __m128i Load(const unsigned char* p0, const unsigned char*, int j)
    {
        const __m128i bswap = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p0 + 16 * j)), bswap);
    }
    static SHA512_INLINE __m128i KPair(const uint64_t* k) { return LoadK(k); }
    static SHA512_INLINE void Store(__m128i x, uint64_t* wk0, uint64_t*)
    {
        _mm_store_si128((__m128i*)wk0, x);
    }
};

template <> struct Lanes<32> {
    static SHA512_INLINE __m256i Load(const unsigned char* p0, const unsigned char* p1, int j)
    {
        const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                               7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        const __m128i lo = _mm_loadu_si128((const __m128i*)(p0 + 16 * j));
        const __m128i hi = _mm_loadu_si128((const __m128i*)(p1 + 16 * j));
        return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
    }
    static SHA512_INLINE __m256i KPair(const uint64_t* k) { return LoadK256(k); }
    static SHA512_INLINE void Store(__m256i x, uint64_t* wk0, uint64_t* wk1)
    {
        _mm_store_si128((__m128i*)wk0, _mm256_castsi256_si128(x));
        _mm_store_si128((__m128i*)wk1, _mm256_extracti128_si256(x, 1));
    }
};

template <int N, typename V> SHA512_INLINE V Rotr(V x) { return Or(Shr<N>(x), Shl<64 - N>(x)); }

template <typename V> SHA512_INLINE V SmallSigma0(V x) { return Xor(Xor(Rotr<1>(x), Rotr<8>(x)), Shr<7>(x)); }
template <typename V> SHA512_INLINE V SmallSigma1(V x) { return Xor(Xor(Rotr<19>(x), Rotr<61>(x)), Shr<6>(x)); }

/**
 * Schedule words t, t + 1 of each block into w[J] (which held words t - 16, t - 15), and
 * their W + K into wk0[t], wk1[t]. w[J] holds words 2J, 2J + 1 modulo 16.
 */
template <int J, typename V>
SHA512_INLINE void Step(V (&w)[8], int t, uint64_t* wk0, uint64_t* wk1)
{
    // W[t-15], W[t-14] straddles w[J] and w[J+1]; W[t-7], W[t-6] straddles w[J+4] and w[J+5];
    // W[t-2], W[t-1] is w[J+7].
    const V w15 = Straddle(w[(J + 1) & 7], w[J]);
    const V w7 = Straddle(w[(J + 5) & 7], w[(J + 4) & 7]);
    const V next = Add(Add(w[J], SmallSigma0(w15)), Add(w7, SmallSigma1(w[(J + 7) & 7])));
    w[J] = next;
    Lanes<sizeof(V)>::Store(Add(next, Lanes<sizeof(V)>::KPair(K + t)), wk0 + t, wk1 + t);
}

SHA512_INLINE uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// The eight variables are renamed by the callers, never moved. Ch(e, f, g) = g ^ (e & (f ^ g));
// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, and this round's b ^ c is the previous round's a ^ b:
// carried in bc, it saves two operations a round. h + W + K does not wait for e.
#define ROUND(a, b, c, d, e, f, g, h, wk)                                                          \
    do {                                                                                           \
        h += (wk) + (g ^ (e & (f ^ g))) + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41));              \
        d += h;                                                                                    \
        const uint64_t abNew = a ^ b;                                                              \
        h += (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((abNew & bc) ^ b);                      \
        bc = abNew;                                                                                \
    } while (0)

// Rounds i .. i + 7 from wk[i ..].
#define ROUNDS8(wk, i)                                 \
    do {                                               \
        ROUND(a, b, c, d, e, f, g, h, (wk)[(i) + 0]); \
        ROUND(h, a, b, c, d, e, f, g, (wk)[(i) + 1]); \
        ROUND(g, h, a, b, c, d, e, f, (wk)[(i) + 2]); \
        ROUND(f, g, h, a, b, c, d, e, (wk)[(i) + 3]); \
        ROUND(e, f, g, h, a, b, c, d, (wk)[(i) + 4]); \
        ROUND(d, e, f, g, h, a, b, c, (wk)[(i) + 5]); \
        ROUND(c, d, e, f, g, h, a, b, (wk)[(i) + 6]); \
        ROUND(b, c, d, e, f, g, h, a, (wk)[(i) + 7]); \
    } while (0)

// Rounds i .. i + 7 from wk0[i ..], with the schedule steps J0 .. J0 + 3 (words i + 16 ..
// i + 23) between them.
#define ROUNDS8_STEPS(i, J0)                               \
    do {                                                   \
        Step<(J0) + 0>(w, (i) + 16, wk0, wk1);             \
        ROUND(a, b, c, d, e, f, g, h, wk0[(i) + 0]);       \
        ROUND(h, a, b, c, d, e, f, g, wk0[(i) + 1]);       \
        Step<(J0) + 1>(w, (i) + 18, wk0, wk1);             \
        ROUND(g, h, a, b, c, d, e, f, wk0[(i) + 2]);       \
        ROUND(f, g, h, a, b, c, d, e, wk0[(i) + 3]);       \
        Step<(J0) + 2>(w, (i) + 20, wk0, wk1);             \
        ROUND(e, f, g, h, a, b, c, d, wk0[(i) + 4]);       \
        ROUND(d, e, f, g, h, a, b, c, wk0[(i) + 5]);       \
        Step<(J0) + 3>(w, (i) + 22, wk0, wk1);             \
        ROUND(c, d, e, f, g, h, a, b, wk0[(i) + 6]);       \
        ROUND(b, c, d, e, f, g, h, a, wk0[(i) + 7]);       \
    } while (0)

/**
 * One block at p0 (V = __m128i), or two at p0 and p1 (V = __m256i): the first block's rounds
 * with the schedule of both beside them. The second block's W + K is left in wk1.
 */
template <typename V>
SHA512_INLINE void FirstBlock(uint64_t* s, const unsigned char* p0, const unsigned char* p1, uint64_t* wk0,
                              uint64_t* wk1)
{
    V w[8];
    for (int j = 0; j < 8; j++) {
        w[j] = Lanes<sizeof(V)>::Load(p0, p1, j);
        Lanes<sizeof(V)>::Store(Add(w[j], Lanes<sizeof(V)>::KPair(K + 2 * j)), wk0 + 2 * j, wk1 + 2 * j);
    }
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c;
    for (int i = 0; i < 64; i += 16) {
        ROUNDS8_STEPS(i, 0);
        ROUNDS8_STEPS(i + 8, 4);
    }
    ROUNDS8(wk0, 64);
    ROUNDS8(wk0, 72);
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

/** Rounds from a schedule already expanded. */
SHA512_INLINE void RoundsOnly(uint64_t* s, const uint64_t* wk)
{
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c;
    for (int i = 0; i < 80; i += 16) {
        ROUNDS8(wk, i);
        ROUNDS8(wk, i + 8);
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

#undef ROUNDS8_STEPS
#undef ROUNDS8
#undef ROUND

} // namespace

void Transform(uint64_t* s, const unsigned char* blocks, size_t n)
{
    alignas(32) uint64_t wk0[80];
    alignas(32) uint64_t wk1[80];
    while (n >= 2) {
        FirstBlock<__m256i>(s, blocks, blocks + 128, wk0, wk1);
        RoundsOnly(s, wk1);
        blocks += 256;
        n -= 2;
    }
    if (n == 1)
        FirstBlock<__m128i>(s, blocks, blocks, wk0, wk0); // the second pair goes unused
}

} // namespace sha512_avx2

#endif
