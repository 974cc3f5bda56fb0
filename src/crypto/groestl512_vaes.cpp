// Grøstl-512 permutations on 256-bit AES instructions. This unit alone is built with -mavx2
// -mvaes -maes; groestl512.cpp calls it only after CPUID has shown all of them exist.
//
// Each 16-byte lane holds one row of the state (byte j = column j), SubBytes is AESENCLAST
// after a shuffle undoing the AES row shift (folded into the ShiftBytes rotation), as in the
// 128-bit code; here two rows share a register:
//  - compression: P's row r in the low lane and Q's row r in the high lane, so one pass of eight
//    registers runs both permutations, the lane-wise masks giving each its own ShiftBytes;
//  - output transformation (P alone): rows r and r+4 share a register; MixBytes then reads rows
//    past the fourth from lane-swapped copies.
// The next round's constant rides in AESENCLAST's key (see groestl512_tables.h).

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/groestl512_tables.h"

namespace groestl512_vaes {
namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

using groestl512_tables::MaskByte;
using groestl512_tables::ROUND_KEYS;
using groestl512_tables::ROUNDS;
using groestl512_tables::SHIFT_P;
using groestl512_tables::SHIFT_Q;

/** The shared round keys laid out two rows to a register. */
struct Tables {
    alignas(32) unsigned char maskPQ[8][32];           //!< row r: P's in the low lane, Q's high
    alignas(32) unsigned char maskPair[4][32];         //!< P's rows k and k + 4
    alignas(32) unsigned char firstPQ[8][32];          //!< round 0's constants, row by row
    alignas(32) unsigned char firstPair[32];           //!< round 0's constant of P's rows 0 and 4
    alignas(32) unsigned char keyPQ[ROUNDS][8][32];
    alignas(32) unsigned char keyPair[ROUNDS][4][32];

    constexpr Tables() : maskPQ{}, maskPair{}, firstPQ{}, firstPair{}, keyPQ{}, keyPair{}
    {
        for (int i = 0; i < 8; i++) {
            for (int j = 0; j < 16; j++) {
                const int lane = 16 * (i / 4) + j;
                maskPQ[i][j] = MaskByte(SHIFT_P[i], j);
                maskPQ[i][16 + j] = MaskByte(SHIFT_Q[i], j);
                maskPair[i % 4][lane] = MaskByte(SHIFT_P[i], j);
                firstPQ[i][j] = ROUND_KEYS.first[0][i][j];
                firstPQ[i][16 + j] = ROUND_KEYS.first[1][i][j];
                if (i % 4 == 0) firstPair[lane] = ROUND_KEYS.first[0][i][j];
                for (int r = 0; r < ROUNDS; r++) {
                    keyPQ[r][i][j] = ROUND_KEYS.key[0][r][i][j];
                    keyPQ[r][i][16 + j] = ROUND_KEYS.key[1][r][i][j];
                    keyPair[r][i % 4][lane] = ROUND_KEYS.key[0][r][i][j];
                }
            }
        }
    }
};

constexpr Tables TABLES;

ALWAYS_INLINE __m256i Load(const unsigned char* p) { return _mm256_load_si256((const __m256i*)p); }

/**
 * Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 on 32 bytes, plus 0x1b: the
 * shuffle of a table of 0x1b bytes yields 0x1b where the top bit is clear and 0 where it is set.
 * The offset it leaves on every MixBytes output is taken off through the round keys.
 */
ALWAYS_INLINE __m256i XtimePlus1b(__m256i v)
{
    return _mm256_xor_si256(_mm256_add_epi8(v, v), _mm256_shuffle_epi8(_mm256_set1_epi8(0x1b), v));
}

/**
 * out_i = s1 + x (s2 + x s3), with s1, s2, s3 the sums of the rows whose constant has the 1,
 * x and x^2 term; in terms of b_j = a_j + a_{j+1} and w_i = a_{i+2} + b_{i+6}:
 * s1 = w_i + b_{i+4}, s2 = w_i + b_i + b_{i+5}, s3 = b_{i+3} + b_{i+6}.
 */
ALWAYS_INLINE __m256i MixRow(__m256i w, __m256i b0, __m256i b3, __m256i b4, __m256i b5, __m256i b6)
{
    const __m256i s1 = _mm256_xor_si256(w, b4);
    const __m256i s2 = _mm256_xor_si256(_mm256_xor_si256(w, b0), b5);
    const __m256i s3 = _mm256_xor_si256(b3, b6);
    return _mm256_xor_si256(s1, XtimePlus1b(_mm256_xor_si256(s2, XtimePlus1b(s3))));
}

/** MixBytes on eight registers of rows, each lane its own state. */
ALWAYS_INLINE void MixBytes8(__m256i* a)
{
    __m256i b[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        b[i] = _mm256_xor_si256(a[i], a[(i + 1) & 7]);
    __m256i out[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        const __m256i w = _mm256_xor_si256(a[(i + 2) & 7], b[(i + 6) & 7]);
        out[i] = MixRow(w, b[i], b[(i + 3) & 7], b[(i + 4) & 7], b[(i + 5) & 7], b[(i + 6) & 7]);
    }
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        a[i] = out[i];
}

ALWAYS_INLINE __m256i SwapLanes(__m256i v) { return _mm256_permute2x128_si256(v, v, 1); }

/**
 * MixBytes on four registers holding rows (k, k + 4). The eight row pairs (j, j + 4) are the
 * registers and their lane-swapped copies, and every sum of the eight-register form is taken on
 * those pairs.
 */
ALWAYS_INLINE void MixBytesPaired(__m256i* a)
{
    __m256i v[8], b[8];
    #pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        v[k] = a[k];
        v[k + 4] = SwapLanes(a[k]);
    }
    #pragma GCC unroll 8
    for (int j = 0; j < 8; j++)
        b[j] = _mm256_xor_si256(v[j], v[(j + 1) & 7]);
    #pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        const __m256i w = _mm256_xor_si256(v[k + 2], b[(k + 6) & 7]);
        a[k] = MixRow(w, b[k], b[k + 3], b[k + 4], b[(k + 5) & 7], b[(k + 6) & 7]);
    }
}

/** Eight 16-bit lanes of eight registers transposed within each 128-bit half. */
ALWAYS_INLINE void Transpose16(__m256i* x)
{
    const __m256i a0 = _mm256_unpacklo_epi16(x[0], x[1]), a1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(x[2], x[3]), a3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(x[4], x[5]), a5 = _mm256_unpackhi_epi16(x[4], x[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(x[6], x[7]), a7 = _mm256_unpackhi_epi16(x[6], x[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    x[0] = _mm256_unpacklo_epi64(b0, b4);
    x[1] = _mm256_unpackhi_epi64(b0, b4);
    x[2] = _mm256_unpacklo_epi64(b1, b5);
    x[3] = _mm256_unpackhi_epi64(b1, b5);
    x[4] = _mm256_unpacklo_epi64(b2, b6);
    x[5] = _mm256_unpackhi_epi64(b2, b6);
    x[6] = _mm256_unpacklo_epi64(b3, b7);
    x[7] = _mm256_unpackhi_epi64(b3, b7);
}

/**
 * Columns to rows in each half. Register k holds columns 2k and 2k+1 (eight bytes each, row r
 * at byte r); interleaving their bytes makes 16-bit lane r the pair of row r, and the transpose
 * gathers each row.
 */
ALWAYS_INLINE void ToRows(__m256i* x)
{
    const __m256i interleave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9,
                                                2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        x[k] = _mm256_shuffle_epi8(x[k], interleave);
    Transpose16(x);
}

ALWAYS_INLINE void ToColumns(__m256i* x)
{
    const __m256i deinterleave = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6,
                                                  8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    Transpose16(x);
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++)
        x[k] = _mm256_shuffle_epi8(x[k], deinterleave);
}

ALWAYS_INLINE __m256i Pair(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

#undef ALWAYS_INLINE

} // namespace

/** h <- P(h ^ m) ^ Q(m) ^ h for each of n blocks; h in the portable code's column form. */
void Compress(uint64_t* h, const unsigned char* blocks, size_t n)
{
    for (; n > 0; n--, blocks += 128) {
        __m256i x[8];
        #pragma GCC unroll 8
        for (int k = 0; k < 8; k++) {
            const __m128i m = _mm_loadu_si128((const __m128i*)(blocks + 16 * k));
            x[k] = Pair(_mm_xor_si128(_mm_loadu_si128((const __m128i*)(h + 2 * k)), m), m);
        }
        ToRows(x);
        #pragma GCC unroll 8
        for (int i = 0; i < 8; i++)
            x[i] = _mm256_xor_si256(x[i], Load(TABLES.firstPQ[i]));
        for (int r = 0; r < ROUNDS; r++) {
            #pragma GCC unroll 8
            for (int i = 0; i < 8; i++)
                x[i] = _mm256_aesenclast_epi128(_mm256_shuffle_epi8(x[i], Load(TABLES.maskPQ[i])), Load(TABLES.keyPQ[r][i]));
            MixBytes8(x);
        }
        // P(h ^ m) ^ Q(m): the two halves of each row added.
        #pragma GCC unroll 8
        for (int i = 0; i < 8; i++)
            x[i] = _mm256_xor_si256(x[i], SwapLanes(x[i]));
        ToColumns(x);
        #pragma GCC unroll 8
        for (int k = 0; k < 8; k++) {
            __m128i* hk = (__m128i*)(h + 2 * k);
            _mm_storeu_si128(hk, _mm_xor_si128(_mm_loadu_si128(hk), _mm256_castsi256_si128(x[k])));
        }
    }
}

/** The last 512 bits of P(h) ^ h, little-endian columns 8 .. 15. */
void OutputTransform(const uint64_t* h, unsigned char* out)
{
    __m256i x[8];
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k++) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(h + 2 * k));
        x[k] = Pair(c, c);
    }
    ToRows(x);
    __m256i a[4];
    #pragma GCC unroll 4
    for (int k = 0; k < 4; k++)
        a[k] = _mm256_blend_epi32(x[k], x[k + 4], 0xF0);
    a[0] = _mm256_xor_si256(a[0], Load(TABLES.firstPair));
    for (int r = 0; r < ROUNDS; r++) {
        #pragma GCC unroll 4
        for (int k = 0; k < 4; k++)
            a[k] = _mm256_aesenclast_epi128(_mm256_shuffle_epi8(a[k], Load(TABLES.maskPair[k])), Load(TABLES.keyPair[r][k]));
        MixBytesPaired(a);
    }
    // Rows back in both halves of eight registers; only columns 8 .. 15, in the high halves of
    // registers 4 .. 7, are kept.
    #pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        x[k] = _mm256_permute2x128_si256(a[k], a[k], 0x00);
        x[k + 4] = _mm256_permute2x128_si256(a[k], a[k], 0x11);
    }
    ToColumns(x);
    for (int k = 4; k < 8; k++) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(h + 2 * k));
        _mm_storeu_si128((__m128i*)(out + 16 * (k - 4)), _mm_xor_si128(_mm256_castsi256_si128(x[k]), c));
    }
}

} // namespace groestl512_vaes

#endif
