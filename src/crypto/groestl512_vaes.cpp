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
// The next round's constant is folded into AESENCLAST's key: MixBytes is linear, so adding
// MixBytes^-1(constant) before it is adding the constant after it.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace groestl512_vaes {
namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

constexpr int ROUNDS = 14;
constexpr unsigned SHIFT_P[8] = {0, 1, 2, 3, 4, 5, 6, 11};
constexpr unsigned SHIFT_Q[8] = {1, 3, 5, 11, 0, 2, 4, 6};
constexpr unsigned MIX[8] = {2, 2, 3, 4, 5, 3, 5, 7}; //!< out_i = sum_k MIX[k] a_{i+k}

constexpr unsigned GfMul(unsigned a, unsigned b)
{
    unsigned r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x11B;
        b >>= 1;
    }
    return r;
}

constexpr unsigned GfInv(unsigned x)
{
    unsigned inv = 1, base = x;
    for (unsigned e = 254; e != 0; e >>= 1) {
        if (e & 1) inv = GfMul(inv, base);
        base = GfMul(base, base);
    }
    return inv;
}

/** Byte k of the shuffle for a row rotated left by s: the rotation, then the AES row shift undone. */
constexpr unsigned char MaskByte(unsigned s, int k)
{
    // AES byte k is row k % 4 of column k / 4; its inverse row shift takes it from column
    // (c - row) mod 4.
    const int c = k / 4, row = k % 4;
    const int isr = 4 * ((c - row + 4) % 4) + row;
    return (unsigned char)((isr + (int)s) & 15);
}

/** Byte j of row i of the round constant r of P (q = 0) or Q (q = 1). */
constexpr unsigned ConstantByte(int q, int r, int i, int j)
{
    if (q == 0) return i == 0 ? (unsigned)((j << 4) ^ r) : 0;
    return i == 7 ? 0xFFu ^ (unsigned)((j << 4) ^ r) : 0xFFu;
}

/** What MixBytes adds to every output byte when both its doublings add 0x1b (see XtimePlus1b). */
constexpr unsigned MIX_OFFSET = GfMul(0x1b, 2) ^ 0x1b;

struct Tables {
    alignas(32) unsigned char maskPQ[8][32];           //!< row r: P's in the low lane, Q's high
    alignas(32) unsigned char maskPair[4][32];         //!< P's rows k and k + 4
    alignas(32) unsigned char firstPQ[8][32];          //!< round 0's constants, row by row
    alignas(32) unsigned char firstPair[32];           //!< round 0's constant of P's rows 0 and 4
    alignas(32) unsigned char keyPQ[ROUNDS][8][32];    //!< MixBytes^-1 of the next round's constant
    alignas(32) unsigned char keyPair[ROUNDS][4][32];  //!< the same for P alone, rows paired
    unsigned inv[8][8];                                //!< MixBytes^-1 as a matrix on rows

    constexpr Tables() : maskPQ{}, maskPair{}, firstPQ{}, firstPair{}, keyPQ{}, keyPair{}, inv{}
    {
        for (int r = 0; r < 8; r++) {
            for (int k = 0; k < 16; k++) {
                maskPQ[r][k] = MaskByte(SHIFT_P[r], k);
                maskPQ[r][16 + k] = MaskByte(SHIFT_Q[r], k);
            }
        }
        for (int r = 0; r < 4; r++) {
            for (int k = 0; k < 16; k++) {
                maskPair[r][k] = MaskByte(SHIFT_P[r], k);
                maskPair[r][16 + k] = MaskByte(SHIFT_P[r + 4], k);
            }
        }
        for (int i = 0; i < 8; i++) {
            for (int j = 0; j < 16; j++) {
                firstPQ[i][j] = (unsigned char)ConstantByte(0, 0, i, j);
                firstPQ[i][16 + j] = (unsigned char)ConstantByte(1, 0, i, j);
            }
        }
        for (int j = 0; j < 16; j++) {
            firstPair[j] = (unsigned char)ConstantByte(0, 0, 0, j);
            firstPair[16 + j] = (unsigned char)ConstantByte(0, 0, 4, j);
        }
        // Gauss-Jordan on [M | I] with M[i][j] = MIX[j - i mod 8].
        unsigned m[8][16] = {};
        for (int i = 0; i < 8; i++) {
            for (int j = 0; j < 8; j++) m[i][j] = MIX[(j - i + 8) % 8];
            m[i][8 + i] = 1;
        }
        for (int c = 0; c < 8; c++) {
            int p = c;
            while (m[p][c] == 0) p++;
            for (int j = 0; j < 16; j++) {
                const unsigned t = m[c][j];
                m[c][j] = m[p][j];
                m[p][j] = t;
            }
            const unsigned f = GfInv(m[c][c]);
            for (int j = 0; j < 16; j++) m[c][j] = GfMul(m[c][j], f);
            for (int i = 0; i < 8; i++) {
                if (i == c || m[i][c] == 0) continue;
                const unsigned g = m[i][c];
                for (int j = 0; j < 16; j++) m[i][j] ^= GfMul(g, m[c][j]);
            }
        }
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) inv[i][j] = m[i][8 + j];
        // Each key makes up for the offset MixBytes adds; the last round has no constant after it.
        // A round's constant is round 0's plus the round number in every byte of one row (row 0
        // of P, row 7 of Q), so the inverse is taken of round 0's once (few enough steps for
        // every compiler's constant evaluation) and the rest added per round.
        unsigned offset[8] = {};
        for (int i = 0; i < 8; i++)
            for (int t = 0; t < 8; t++) offset[i] ^= GfMul(inv[i][t], MIX_OFFSET);
        for (int q = 0; q < 2; q++) {
            const int rowR = q ? 7 : 0;
            for (int i = 0; i < 8; i++) {
                unsigned step[ROUNDS] = {};
                for (int r = 0; r + 1 < ROUNDS; r++) step[r] = GfMul(inv[i][rowR], unsigned(r + 1));
                for (int j = 0; j < 16; j++) {
                    unsigned base = 0;
                    for (int t = 0; t < 8; t++) base ^= GfMul(inv[i][t], ConstantByte(q, 0, t, j));
                    for (int r = 0; r < ROUNDS; r++) {
                        const unsigned v = offset[i] ^ (r + 1 < ROUNDS ? base ^ step[r] : 0);
                        keyPQ[r][i][16 * q + j] = (unsigned char)v;
                        if (q == 0) keyPair[r][i % 4][16 * (i / 4) + j] = (unsigned char)v;
                    }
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
 * The constant it adds to every MixBytes output is taken off through the round keys.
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
