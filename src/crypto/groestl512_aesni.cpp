// Grøstl-512 permutations on AES-NI. This unit alone is built with -maes -mssse3; groestl512.cpp
// calls it only after CPUID has shown both exist.
//
// The state is held as its eight rows, one 16-byte register each (byte j = column j). Then
// ShiftBytes is a byte rotation inside each register, MixBytes a sum of whole rows times small
// constants, and SubBytes is the AES S-box, which AESENCLAST with a zero key applies after the
// AES row shift: a byte shuffle undoing that shift, folded into the ShiftBytes rotation, leaves
// the S-box alone. The round constants ride in AESENCLAST's key (see groestl512_tables.h).

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/groestl512_tables.h"

namespace groestl512_aesni {
namespace {

// Everything inlines and unrolls into the permutation loops, so the rows stay in registers.
#define ALWAYS_INLINE inline __attribute__((always_inline))

using groestl512_tables::ROUND_KEYS;
using groestl512_tables::ROUNDS;

/** Shuffle masks: row rotation left by its shift, then the inverse of the AES row shift. */
struct ShuffleMasks {
    alignas(16) unsigned char m[2][8][16];
    constexpr ShuffleMasks() : m{}
    {
        for (int r = 0; r < 8; r++) {
            for (int k = 0; k < 16; k++) {
                m[0][r][k] = groestl512_tables::MaskByte(groestl512_tables::SHIFT_P[r], k);
                m[1][r][k] = groestl512_tables::MaskByte(groestl512_tables::SHIFT_Q[r], k);
            }
        }
    }
};

constexpr ShuffleMasks MASKS;

ALWAYS_INLINE __m128i Load(const unsigned char* p) { return _mm_load_si128((const __m128i*)p); }

/**
 * Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 on 16 bytes, plus 0x1b: the
 * shuffle of a table of 0x1b bytes yields 0x1b where the top bit is clear and 0 where it is set.
 * The offset it leaves on every MixBytes output is taken off through the round keys.
 */
ALWAYS_INLINE __m128i XtimePlus1b(__m128i v)
{
    return _mm_xor_si128(_mm_add_epi8(v, v), _mm_shuffle_epi8(_mm_set1_epi8(0x1b), v));
}

/**
 * MixBytes on rows: out_i = sum over k of c_k a_{i+k} with c = (2, 2, 3, 4, 5, 3, 5, 7), written
 * as s1 + x (s2 + x s3) with s1, s2, s3 the rows whose constant has the 1, x and x^2 term.
 */
ALWAYS_INLINE void MixBytes(__m128i* a)
{
    __m128i b[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        b[i] = _mm_xor_si128(a[i], a[(i + 1) & 7]); // a_i + a_{i+1}
    __m128i out[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        // 1: k = 2, 4, 5, 6, 7; x: k = 0, 1, 2, 5, 7; x^2: k = 3, 4, 6, 7.
        const __m128i s3 = _mm_xor_si128(b[(i + 3) & 7], b[(i + 6) & 7]);
        const __m128i s1 = _mm_xor_si128(a[(i + 2) & 7], _mm_xor_si128(b[(i + 4) & 7], b[(i + 6) & 7]));
        const __m128i s2 = _mm_xor_si128(_mm_xor_si128(b[i], a[(i + 2) & 7]), _mm_xor_si128(a[(i + 5) & 7], a[(i + 7) & 7]));
        out[i] = _mm_xor_si128(s1, XtimePlus1b(_mm_xor_si128(s2, XtimePlus1b(s3))));
    }
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        a[i] = out[i];
}

/** The permutation P (Q = 0) or Q (Q = 1) on rows. */
template <int Q>
ALWAYS_INLINE void Permute(__m128i* a)
{
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        a[i] = _mm_xor_si128(a[i], Load(ROUND_KEYS.first[Q][i]));
    for (int r = 0; r < ROUNDS; r++) {
        #pragma GCC unroll 8
        for (int i = 0; i < 8; i++)
            a[i] = _mm_aesenclast_si128(_mm_shuffle_epi8(a[i], Load(MASKS.m[Q][i])), Load(ROUND_KEYS.key[Q][r][i]));
        MixBytes(a);
    }
}

/**
 * Eight 16-bit lanes of eight registers transposed: lane j of register i to lane i of register j.
 * Its own inverse.
 */
ALWAYS_INLINE void Transpose16(__m128i* x)
{
    const __m128i a0 = _mm_unpacklo_epi16(x[0], x[1]), a1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i a2 = _mm_unpacklo_epi16(x[2], x[3]), a3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i a4 = _mm_unpacklo_epi16(x[4], x[5]), a5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i a6 = _mm_unpacklo_epi16(x[6], x[7]), a7 = _mm_unpackhi_epi16(x[6], x[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    x[0] = _mm_unpacklo_epi64(b0, b4);
    x[1] = _mm_unpackhi_epi64(b0, b4);
    x[2] = _mm_unpacklo_epi64(b1, b5);
    x[3] = _mm_unpackhi_epi64(b1, b5);
    x[4] = _mm_unpacklo_epi64(b2, b6);
    x[5] = _mm_unpackhi_epi64(b2, b6);
    x[6] = _mm_unpacklo_epi64(b3, b7);
    x[7] = _mm_unpackhi_epi64(b3, b7);
}

/**
 * Columns to rows. Register k holds columns 2k and 2k+1 (eight bytes each, row r at byte r);
 * interleaving their bytes makes lane r the pair of row r, and the transpose gathers each row.
 */
ALWAYS_INLINE void ToRows(__m128i* x)
{
    const __m128i interleave = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        x[k] = _mm_shuffle_epi8(x[k], interleave);
    Transpose16(x);
}

ALWAYS_INLINE void ToColumns(__m128i* x)
{
    const __m128i deinterleave = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    Transpose16(x);
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        x[k] = _mm_shuffle_epi8(x[k], deinterleave);
}

#undef ALWAYS_INLINE

} // namespace

/** h <- P(h ^ m) ^ Q(m) ^ h for each of n blocks; h in the portable code's column form. */
void Compress(uint64_t* h, const unsigned char* blocks, size_t n)
{
    __m128i hc[8];
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        hc[k] = _mm_loadu_si128((const __m128i*)(h + 2 * k));
    for (; n > 0; n--, blocks += 128) {
        __m128i p[8], q[8];
        #pragma GCC unroll 8
        for (int k = 0; k < 8; k++) {
            q[k] = _mm_loadu_si128((const __m128i*)(blocks + 16 * k));
            p[k] = _mm_xor_si128(hc[k], q[k]);
        }
        ToRows(p);
        ToRows(q);
        // One permutation after the other: side by side, their rows would not fit the registers.
        Permute<0>(p);
        Permute<1>(q);
        #pragma GCC unroll 8
        for (int k = 0; k < 8; k++)
            p[k] = _mm_xor_si128(p[k], q[k]);
        ToColumns(p);
        #pragma GCC unroll 8
        for (int k = 0; k < 8; k++)
            hc[k] = _mm_xor_si128(hc[k], p[k]);
    }
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        _mm_storeu_si128((__m128i*)(h + 2 * k), hc[k]);
}

/** The last 512 bits of P(h) ^ h, little-endian columns 8 .. 15. */
void OutputTransform(const uint64_t* h, unsigned char* out)
{
    __m128i hc[8], p[8];
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        p[k] = hc[k] = _mm_loadu_si128((const __m128i*)(h + 2 * k));
    ToRows(p);
    Permute<0>(p);
    ToColumns(p);
    for (int k = 4; k < 8; k++)
        _mm_storeu_si128((__m128i*)(out + 16 * (k - 4)), _mm_xor_si128(p[k], hc[k]));
}

} // namespace groestl512_aesni

#endif
