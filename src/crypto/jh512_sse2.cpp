// JH-512 compression on SSE2: the bit-slice rounds of the portable code with each 128-bit word in
// one register, so every logical step covers the whole word at once. This unit alone is built
// with -msse2; jh512.cpp calls it only after CPUID has shown the instructions exist.

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace jh512_sse2 {
namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

ALWAYS_INLINE __m128i Not(__m128i a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }

/**
 * The two S-boxes at once: bit i of cc picks S1 over S0 for the element in bit i. The steps
 * are the portable code's, with m1's first update written as m1 ^ (m0 & m2) ^ (m2 & ~m3)
 * (the cc term cancels under m2), which takes two steps off the longest chain.
 */
ALWAYS_INLINE void SBoxes(__m128i& m0, __m128i& m1, __m128i& m2, __m128i& m3, __m128i cc)
{
    m3 = Not(m3);
    const __m128i m23 = _mm_and_si128(m2, m3);
    const __m128i m1a = _mm_xor_si128(_mm_xor_si128(m1, _mm_and_si128(m0, m2)), m23);
    m0 = _mm_xor_si128(m0, _mm_andnot_si128(m2, cc));
    const __m128i t0 = _mm_xor_si128(cc, _mm_and_si128(m0, m1));
    m0 = _mm_xor_si128(m0, m23);
    m3 = _mm_xor_si128(m3, _mm_andnot_si128(m1, m2));
    m1 = m1a;
    m2 = _mm_xor_si128(m2, _mm_andnot_si128(m3, m0));
    m0 = _mm_xor_si128(m0, _mm_or_si128(m1, m3));
    m3 = _mm_xor_si128(m3, _mm_and_si128(m1, m2));
    m1 = _mm_xor_si128(m1, _mm_and_si128(t0, m0));
    m2 = _mm_xor_si128(m2, t0);
}

/** The MDS map on the two groups of four words. */
ALWAYS_INLINE void Linear(__m128i& m0, __m128i& m1, __m128i& m2, __m128i& m3, __m128i& m4, __m128i& m5, __m128i& m6,
                          __m128i& m7)
{
    m4 = _mm_xor_si128(m4, m1);
    m5 = _mm_xor_si128(m5, m2);
    m6 = _mm_xor_si128(m6, _mm_xor_si128(m0, m3));
    m7 = _mm_xor_si128(m7, m0);
    m0 = _mm_xor_si128(m0, m5);
    m1 = _mm_xor_si128(m1, m6);
    m2 = _mm_xor_si128(m2, _mm_xor_si128(m4, m7));
    m3 = _mm_xor_si128(m3, m4);
}

/** Swaps neighbouring groups of 2^S bits of the 128-bit word. */
template <unsigned S>
ALWAYS_INLINE __m128i Swap(__m128i v)
{
    if constexpr (S <= 2) {
        constexpr uint64_t MASK = S == 0 ? 0x5555555555555555ULL : S == 1 ? 0x3333333333333333ULL : 0x0F0F0F0F0F0F0F0FULL;
        const __m128i m = _mm_set1_epi64x((long long)MASK);
        return _mm_or_si128(_mm_slli_epi64(_mm_and_si128(v, m), 1 << S), _mm_and_si128(_mm_srli_epi64(v, 1 << S), m));
    } else if constexpr (S == 3) {
        return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    } else if constexpr (S == 4) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    } else if constexpr (S == 5) {
        return _mm_shuffle_epi32(v, 0xB1);
    } else {
        return _mm_shuffle_epi32(v, 0x4E);
    }
}

/** Round S of seven with its constants rc (even-group word, then odd-group word). */
template <unsigned S>
ALWAYS_INLINE void Round(__m128i* x, const uint64_t* rc)
{
    const __m128i c0 = _mm_loadu_si128((const __m128i*)rc);
    const __m128i c1 = _mm_loadu_si128((const __m128i*)(rc + 2));
    SBoxes(x[0], x[2], x[4], x[6], c0);
    SBoxes(x[1], x[3], x[5], x[7], c1);
    Linear(x[0], x[2], x[4], x[6], x[1], x[3], x[5], x[7]);
    x[1] = Swap<S>(x[1]);
    x[3] = Swap<S>(x[3]);
    x[5] = Swap<S>(x[5]);
    x[7] = Swap<S>(x[7]);
}

#undef ALWAYS_INLINE

} // namespace

/**
 * F8 on each of n blocks: the block enters the first half of the state before the 42 rounds
 * and the second half after them. x is the portable code's state, rc its round constants.
 */
void Compress(uint64_t (*x)[2], const unsigned char* blocks, size_t n, const uint64_t (*rc)[4])
{
    __m128i s[8];
    for (int i = 0; i < 8; i++)
        s[i] = _mm_loadu_si128((const __m128i*)x[i]);
    for (; n > 0; n--, blocks += 64) {
        __m128i m[4];
        for (int i = 0; i < 4; i++) {
            m[i] = _mm_loadu_si128((const __m128i*)(blocks + 16 * i));
            s[i] = _mm_xor_si128(s[i], m[i]);
        }
        for (int r = 0; r < 42; r += 7) {
            Round<0>(s, rc[r]);
            Round<1>(s, rc[r + 1]);
            Round<2>(s, rc[r + 2]);
            Round<3>(s, rc[r + 3]);
            Round<4>(s, rc[r + 4]);
            Round<5>(s, rc[r + 5]);
            Round<6>(s, rc[r + 6]);
        }
        for (int i = 0; i < 4; i++)
            s[4 + i] = _mm_xor_si128(s[4 + i], m[i]);
    }
    for (int i = 0; i < 8; i++)
        _mm_storeu_si128((__m128i*)x[i], s[i]);
}

} // namespace jh512_sse2

#endif
