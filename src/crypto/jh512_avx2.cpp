// JH-512 compression on AVX2: the bit-slice rounds with each of the four bit planes in one 256-bit
// register, so one S-box layer covers all 256 elements. The 64-bit quarters of a register hold
// even word q0, odd word q0, even word q1, odd word q1: every pair the linear layer joins then
// shares a 128-bit lane, and only the 64-bit swap, once in seven rounds, crosses lanes.
// This unit alone is built with -mavx2; jh512.cpp calls it only after CPUID has shown the
// instructions exist.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace jh512_avx2 {
namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

ALWAYS_INLINE __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
ALWAYS_INLINE __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
ALWAYS_INLINE __m256i AndNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); } // ~a & b
ALWAYS_INLINE __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }

// Two consecutive 128-bit words w0, w1 in the register layout: [w0.q0, w1.q0 | w0.q1, w1.q1].
// Built from lane broadcasts and in-lane moves: a quarter permute across lanes costs more.
ALWAYS_INLINE __m256i LoadPair(const void* p)
{
    const __m256i w0 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)p));
    const __m256i w1 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)p + 1));
    return _mm256_blend_epi32(_mm256_unpacklo_epi64(w0, w1), _mm256_unpackhi_epi64(w0, w1), 0xF0);
}

ALWAYS_INLINE void StorePair(void* p, __m256i v)
{
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    _mm_storeu_si128((__m128i*)p, _mm_unpacklo_epi64(lo, hi));
    _mm_storeu_si128((__m128i*)p + 1, _mm_unpackhi_epi64(lo, hi));
}

/**
 * The two S-boxes at once: bit i of cc picks S1 over S0 for the element in bit i. The steps
 * are the portable code's, with m1's first update written as m1 ^ (m0 & m2) ^ (m2 & ~m3)
 * (the cc term cancels under m2), which takes two steps off the longest chain.
 */
ALWAYS_INLINE void SBoxes(__m256i& m0, __m256i& m1, __m256i& m2, __m256i& m3, __m256i cc)
{
    m3 = Xor(m3, _mm256_set1_epi32(-1));
    const __m256i m23 = And(m2, m3);
    const __m256i m1a = Xor(Xor(m1, And(m0, m2)), m23);
    m0 = Xor(m0, AndNot(m2, cc));
    const __m256i t0 = Xor(cc, And(m0, m1));
    m0 = Xor(m0, m23);
    m3 = Xor(m3, AndNot(m1, m2));
    m1 = m1a;
    m2 = Xor(m2, AndNot(m3, m0));
    m0 = Xor(m0, Or(m1, m3));
    m3 = Xor(m3, And(m1, m2));
    m1 = Xor(m1, And(t0, m0));
    m2 = Xor(m2, t0);
}

/**
 * The MDS map on each element pair. With aj the even quarters and bj the odd ones of plane j it
 * is b0 ^= a1, b1 ^= a2, b2 ^= a0 ^ a3, b3 ^= a0, then a0 ^= b1, a1 ^= b2, a2 ^= b0 ^ b3,
 * a3 ^= b0; written out in the original values, [even | odd] per plane,
 *   n0 = [a0^a2^b1 | b0^a1], n1 = [a1^a0^a3^b2 | b1^a2],
 *   n2 = [a2^a0^a1^b0^b3 | b2^a0^a3], n3 = [a3^a1^b0 | b3^a0],
 * every partner term comes from one in-lane quarter swap per plane.
 */
ALWAYS_INLINE void Linear(__m256i& p0, __m256i& p1, __m256i& p2, __m256i& p3)
{
    const __m256i even = _mm256_set_epi64x(0, -1, 0, -1);
    const __m256i v0 = _mm256_shuffle_epi32(p0, 0x4E);
    const __m256i v1 = _mm256_shuffle_epi32(p1, 0x4E);
    const __m256i v2 = _mm256_shuffle_epi32(p2, 0x4E);
    const __m256i v3 = _mm256_shuffle_epi32(p3, 0x4E);
    // Grouped so that the S-box outputs ready first (p0, then p2) are combined first.
    const __m256i e0 = And(p0, even), e1 = And(p1, even), e3 = And(p3, even);
    const __m256i n0 = Xor(Xor(p0, And(p2, even)), v1);
    const __m256i n1 = Xor(Xor(Xor(v2, e0), p1), e3);
    const __m256i n2 = Xor(Xor(Xor(p2, e0), v0), Xor(v3, e1));
    const __m256i n3 = Xor(Xor(p3, v0), e1);
    p0 = n0;
    p1 = n1;
    p2 = n2;
    p3 = n3;
}

/** Swaps neighbouring groups of 2^S bits in the odd words (the odd quarters) only. */
template <unsigned S>
ALWAYS_INLINE __m256i Swap(__m256i v)
{
    if constexpr (S <= 2) {
        // Shifting the even quarters by zero under an all-ones mask leaves them as they are.
        constexpr long long MASK = S == 0 ? 0x5555555555555555LL : S == 1 ? 0x3333333333333333LL : 0x0F0F0F0F0F0F0F0FLL;
        const __m256i m = _mm256_set_epi64x(MASK, -1, MASK, -1);
        const __m256i n = _mm256_set_epi64x(1 << S, 0, 1 << S, 0);
        return Or(_mm256_sllv_epi64(And(v, m), n), And(_mm256_srlv_epi64(v, n), m));
    } else if constexpr (S == 3) {
        const __m256i k = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 11, 10, 13, 12, 15, 14, //
                                           0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 11, 10, 13, 12, 15, 14);
        return _mm256_shuffle_epi8(v, k);
    } else if constexpr (S == 4) {
        const __m256i k = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 8, 9, 14, 15, 12, 13, //
                                           0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 8, 9, 14, 15, 12, 13);
        return _mm256_shuffle_epi8(v, k);
    } else if constexpr (S == 5) {
        const __m256i k = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 8, 9, 10, 11, //
                                           0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 8, 9, 10, 11);
        return _mm256_shuffle_epi8(v, k);
    } else {
        // The odd word's two halves sit in different lanes.
        return _mm256_permute4x64_epi64(v, 0x6C);
    }
}

/** Round S of seven; rc holds the constants already in the register layout. */
template <unsigned S>
ALWAYS_INLINE void Round(__m256i& p0, __m256i& p1, __m256i& p2, __m256i& p3, const uint64_t* rc)
{
    SBoxes(p0, p1, p2, p3, _mm256_loadu_si256((const __m256i*)rc));
    Linear(p0, p1, p2, p3);
    p0 = Swap<S>(p0);
    p1 = Swap<S>(p1);
    p2 = Swap<S>(p2);
    p3 = Swap<S>(p3);
}

#undef ALWAYS_INLINE

} // namespace

/**
 * F8 on each of n blocks: the block enters the first half of the state before the 42 rounds
 * and the second half after them. x is the portable code's state; rc the round constants with
 * each round's four 64-bit words in the order even q0, odd q0, even q1, odd q1.
 */
void Compress(uint64_t (*x)[2], const unsigned char* blocks, size_t n, const uint64_t (*rc)[4])
{
    __m256i p0 = LoadPair(x[0]);
    __m256i p1 = LoadPair(x[2]);
    __m256i p2 = LoadPair(x[4]);
    __m256i p3 = LoadPair(x[6]);
    for (; n > 0; n--, blocks += 64) {
        const __m256i m0 = LoadPair(blocks);
        const __m256i m1 = LoadPair(blocks + 32);
        p0 = Xor(p0, m0);
        p1 = Xor(p1, m1);
        for (int r = 0; r < 42; r += 7) {
            Round<0>(p0, p1, p2, p3, rc[r]);
            Round<1>(p0, p1, p2, p3, rc[r + 1]);
            Round<2>(p0, p1, p2, p3, rc[r + 2]);
            Round<3>(p0, p1, p2, p3, rc[r + 3]);
            Round<4>(p0, p1, p2, p3, rc[r + 4]);
            Round<5>(p0, p1, p2, p3, rc[r + 5]);
            Round<6>(p0, p1, p2, p3, rc[r + 6]);
        }
        p2 = Xor(p2, m0);
        p3 = Xor(p3, m1);
    }
    StorePair(x[0], p0);
    StorePair(x[2], p1);
    StorePair(x[4], p2);
    StorePair(x[6], p3);
}

} // namespace jh512_avx2

#endif
