// SHA-512 block function for x86 with AVX2 and BMI2. This unit alone is built with -mavx2 -mbmi2;
// sha512.cpp calls it only after CPUID (and the OS's saved-register mask) has shown both exist.
//
// The rounds run on scalar registers, where BMI2's rotate without flags keeps the sigma
// rotations independent. The message schedule runs on the vector unit at the same time, two
// words per step, sixteen rounds ahead of the rounds that read it: on cores with separate
// integer and vector pipes it then costs next to nothing. Each schedule word is stored with its
// round constant already added, so a round reads W + K with one load.
//
// Two blocks at once use both 128-bit halves of a 256-bit register, one block each, in a
// pipeline that keeps the vector work evenly beside the rounds: the first block's rounds run
// beside the last half of their pair's schedule, the second block's beside the first half of the
// next pair's. A lone block expands in 128-bit registers, so no schedule work is wasted on it.
//
// Each round and each schedule step is one small GCC extended-assembly statement: left to
// itself the compiler spilled the schedule registers and copied the round variables around.
// The statements name no fixed register; the compiler still allocates them, and the eight
// round variables are renamed between rounds, never moved.

#if defined(__x86_64__)

#include "crypto/sha512_tables.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace sha512_avx2 {
namespace {

using sha512_tables::K;

/** The round constants by word pair, each pair twice: the 32 bytes added to a two-block step. */
struct CPairedK {
    alignas(32) uint64_t v[160];
};

constexpr CPairedK MakePairedK()
{
    CPairedK r{};
    for (int p = 0; p < 40; p++) {
        r.v[4 * p + 0] = r.v[4 * p + 2] = K[2 * p];
        r.v[4 * p + 1] = r.v[4 * p + 3] = K[2 * p + 1];
    }
    return r;
}

constexpr CPairedK PAIRED_K = MakePairedK();

// Byte masks for vpshufb, in each 128-bit half: the byte swap of two big-endian words, and a
// rotation of each word right by 8 bits, one shuffle instead of two shifts and an or.
alignas(32) constexpr unsigned char BSWAP_MASK[32] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                                      7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
alignas(32) constexpr unsigned char ROTR8_MASK[32] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                                      1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

// What differs between one block (__m128i) and two (__m256i, one block per half), by register
// width in bytes. W + K lies in word pairs: with two blocks, words 2p, 2p + 1 of the first block
// are followed by the same two of the second.
template <size_t BYTES> struct Lanes;

template <> struct Lanes<16> {
    typedef __m128i V;
    static inline V Load(const unsigned char* p0, const unsigned char*, int j)
    {
        const V bswap = _mm_load_si128((const __m128i*)BSWAP_MASK);
        return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p0 + 16 * j)), bswap);
    }
    static inline const V& KPair(int p) { return *(const V*)(K + 2 * p); }
    static inline V Rotr8Mask() { return _mm_load_si128((const __m128i*)ROTR8_MASK); }
    static inline V Add(V x, V y) { return _mm_add_epi64(x, y); }
};

template <> struct Lanes<32> {
    typedef __m256i V;
    static inline V Load(const unsigned char* p0, const unsigned char* p1, int j)
    {
        const V bswap = _mm256_load_si256((const __m256i*)BSWAP_MASK);
        const __m128i lo = _mm_loadu_si128((const __m128i*)(p0 + 16 * j));
        const __m128i hi = _mm_loadu_si128((const __m128i*)(p1 + 16 * j));
        return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
    }
    static inline const V& KPair(int p) { return *(const V*)(PAIRED_K.v + 4 * p); }
    static inline V Rotr8Mask() { return _mm256_load_si256((const __m256i*)ROTR8_MASK); }
    static inline V Add(V x, V y) { return _mm256_add_epi64(x, y); }
};

/**
 * One schedule step: words t, t + 1 of each block into w16 (which held words t - 16, t - 15),
 * and their W + K into out. w14, w8, w6 and w2 hold the pairs from t - 14, t - 8, t - 6 and
 * t - 2; kpair is K[t], K[t + 1] for each half.
 *   W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16]
 *   sigma0(x) = (x >>> 1) ^ (x >>> 8) ^ (x >> 7), sigma1(x) = (x >>> 19) ^ (x >>> 61) ^ (x >> 6)
 * The instructions are the same for both widths; the operands print as xmm or ymm registers.
 */
template <typename V>
inline __attribute__((always_inline)) void Step(V& w16, V w14, V w8, V w6, V w2, const V& kpair, V rotr8,
                                                V& out)
{
    V x0, x1, x2;
    __asm__("vpalignr $8, %[w16], %[w14], %[x0]\n\t" // W[t-15], W[t-14]
            "vpsrlq $1, %[x0], %[x1]\n\t"
            "vpsllq $63, %[x0], %[x2]\n\t"
            "vpxor %[x2], %[x1], %[x1]\n\t"
            "vpsrlq $7, %[x0], %[x2]\n\t"
            "vpxor %[x2], %[x1], %[x1]\n\t"
            "vpshufb %[rotr8], %[x0], %[x0]\n\t"
            "vpxor %[x0], %[x1], %[x1]\n\t" // sigma0
            "vpaddq %[x1], %[w16], %[w16]\n\t"
            "vpalignr $8, %[w8], %[w6], %[x0]\n\t" // W[t-7], W[t-6]
            "vpaddq %[x0], %[w16], %[w16]\n\t"
            "vpsrlq $19, %[w2], %[x0]\n\t"
            "vpsllq $45, %[w2], %[x1]\n\t"
            "vpxor %[x0], %[x1], %[x1]\n\t"
            "vpsrlq $61, %[w2], %[x0]\n\t"
            "vpxor %[x0], %[x1], %[x1]\n\t"
            "vpsllq $3, %[w2], %[x0]\n\t"
            "vpxor %[x0], %[x1], %[x1]\n\t"
            "vpsrlq $6, %[w2], %[x0]\n\t"
            "vpxor %[x0], %[x1], %[x1]\n\t" // sigma1
            "vpaddq %[x1], %[w16], %[w16]\n\t"
            "vpaddq %[k], %[w16], %[x0]\n\t"
            "vmovdqu %[x0], %[out]"
            : [w16] "+x"(w16), [out] "=m"(out), [x0] "=&x"(x0), [x1] "=&x"(x1), [x2] "=&x"(x2)
            : [w14] "x"(w14), [w8] "x"(w8), [w6] "x"(w6), [w2] "x"(w2), [k] "m"(kpair), [rotr8] "x"(rotr8));
}

// One round: d += T1, h = T1 + T2, with
//   T1 = h + W + K + Sigma1(e) + Ch(e, f, g), T2 = Sigma0(a) + Maj(a, b, c)
//   Sigma1(e) = (e >>> 14) ^ (e >>> 18) ^ (e >>> 41), Sigma0(a) = (a >>> 28) ^ (a >>> 34) ^ (a >>> 39)
//   Ch(e, f, g) = g ^ (e & (f ^ g)), Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b
// This round's b ^ c is the previous round's a ^ b: it comes in bc (spent here) and a ^ b goes out
// in ab, the next round's bc, which saves two operations a round. T2 is summed apart and added
// last; of the orders tried, this one kept the two dependency chains (through e and through a)
// moving best on Zen 3's schedulers.
#define ROUND(A, B, C, D, E, F, G, H, BC, AB, WK)                                                   \
    __asm__("add %[w], %[h]\n\t"                                                                   \
            "mov %[f], %[t0]\n\t"                                                                  \
            "xor %[g], %[t0]\n\t"                                                                  \
            "rorx $14, %[e], %[t1]\n\t"                                                            \
            "and %[e], %[t0]\n\t"                                                                  \
            "xor %[g], %[t0]\n\t" /* Ch */                                                         \
            "add %[t0], %[h]\n\t"                                                                  \
            "rorx $18, %[e], %[t0]\n\t"                                                            \
            "xor %[t0], %[t1]\n\t"                                                                 \
            "rorx $41, %[e], %[t0]\n\t"                                                            \
            "xor %[t0], %[t1]\n\t" /* Sigma1 */                                                    \
            "add %[t1], %[h]\n\t"  /* T1 */                                                        \
            "add %[h], %[d]\n\t"                                                                   \
            "mov %[a], %[ab]\n\t"                                                                  \
            "xor %[b], %[ab]\n\t"                                                                  \
            "and %[ab], %[bc]\n\t"                                                                 \
            "xor %[b], %[bc]\n\t" /* Maj */                                                        \
            "rorx $28, %[a], %[t0]\n\t"                                                            \
            "rorx $34, %[a], %[t1]\n\t"                                                            \
            "xor %[t1], %[t0]\n\t"                                                                 \
            "rorx $39, %[a], %[t1]\n\t"                                                            \
            "xor %[t1], %[t0]\n\t" /* Sigma0 */                                                    \
            "add %[bc], %[t0]\n\t" /* T2 */                                                        \
            "add %[t0], %[h]"                                                                      \
            : [h] "+r"(H), [d] "+r"(D), [bc] "+r"(BC), [ab] "=&r"(AB), [t0] "=&r"(t0), [t1] "=&r"(t1) \
            : [a] "r"(A), [b] "r"(B), [e] "r"(E), [f] "r"(F), [g] "r"(G), [w] "m"(WK)                \
            : "cc")

// Rounds i .. i + 7 reading W + K through X; they end with the variables back in place.
#define ROUNDS8(X, i)                                        \
    do {                                                     \
        ROUND(a, b, c, d, e, f, g, h, bc, ab, X((i) + 0)); \
        ROUND(h, a, b, c, d, e, f, g, ab, bc, X((i) + 1)); \
        ROUND(g, h, a, b, c, d, e, f, bc, ab, X((i) + 2)); \
        ROUND(f, g, h, a, b, c, d, e, ab, bc, X((i) + 3)); \
        ROUND(e, f, g, h, a, b, c, d, bc, ab, X((i) + 4)); \
        ROUND(d, e, f, g, h, a, b, c, ab, bc, X((i) + 5)); \
        ROUND(c, d, e, f, g, h, a, b, bc, ab, X((i) + 6)); \
        ROUND(b, c, d, e, f, g, h, a, ab, bc, X((i) + 7)); \
    } while (0)

// The same with four schedule steps (words i + 16 .. i + 23) between them. The sixteen words
// before those are in the pairs w0 .. w7 (word pair j modulo 8 in wj); the steps of the first
// half of each sixteen rounds replace w0 .. w3, those of the second half w4 .. w7.
#define ROUNDS8_STEPS(X, i, S0, S1, S2, S3)                  \
    do {                                                     \
        Step S0;                                             \
        ROUND(a, b, c, d, e, f, g, h, bc, ab, X((i) + 0)); \
        ROUND(h, a, b, c, d, e, f, g, ab, bc, X((i) + 1)); \
        Step S1;                                             \
        ROUND(g, h, a, b, c, d, e, f, bc, ab, X((i) + 2)); \
        ROUND(f, g, h, a, b, c, d, e, ab, bc, X((i) + 3)); \
        Step S2;                                             \
        ROUND(e, f, g, h, a, b, c, d, bc, ab, X((i) + 4)); \
        ROUND(d, e, f, g, h, a, b, c, ab, bc, X((i) + 5)); \
        Step S3;                                             \
        ROUND(c, d, e, f, g, h, a, b, bc, ab, X((i) + 6)); \
        ROUND(b, c, d, e, f, g, h, a, ab, bc, X((i) + 7)); \
    } while (0)
#define STEP_ARGS(w16, w14, w8, w6, w2, i) (w16, w14, w8, w6, w2, L::KPair((i) / 2 + 8), rotr8, wkp[(i) / 2 + 8])
#define ROUNDS8_STEPS_LO(X, i)                                                         \
    ROUNDS8_STEPS(X, i, STEP_ARGS(w0, w1, w4, w5, w7, i), STEP_ARGS(w1, w2, w5, w6, w0, (i) + 2), \
                  STEP_ARGS(w2, w3, w6, w7, w1, (i) + 4), STEP_ARGS(w3, w4, w7, w0, w2, (i) + 6))
#define ROUNDS8_STEPS_HI(X, i)                                                         \
    ROUNDS8_STEPS(X, i, STEP_ARGS(w4, w5, w0, w1, w3, i), STEP_ARGS(w5, w6, w1, w2, w4, (i) + 2), \
                  STEP_ARGS(w6, w7, w2, w3, w5, (i) + 4), STEP_ARGS(w7, w0, w3, w4, w6, (i) + 6))

// W + K of round i: of the lone block; of block LANE / 2 of a pair (from q on).
#define WK_ONE(i) wk[i]
#define WK_LANE(i) q[((i) >> 1) * 4 + LANE + ((i) & 1)]

/** A lone block: its rounds with its schedule, in 128-bit registers, beside them. */
inline __attribute__((always_inline)) void OneBlock(uint64_t* s, const unsigned char* p, uint64_t* wk)
{
    typedef Lanes<16> L;
    typedef L::V V;
    V* wkp = (V*)wk; // word pair by word pair
    V w0 = L::Load(p, p, 0), w1 = L::Load(p, p, 1), w2 = L::Load(p, p, 2), w3 = L::Load(p, p, 3);
    V w4 = L::Load(p, p, 4), w5 = L::Load(p, p, 5), w6 = L::Load(p, p, 6), w7 = L::Load(p, p, 7);
    wkp[0] = L::Add(w0, L::KPair(0));
    wkp[1] = L::Add(w1, L::KPair(1));
    wkp[2] = L::Add(w2, L::KPair(2));
    wkp[3] = L::Add(w3, L::KPair(3));
    wkp[4] = L::Add(w4, L::KPair(4));
    wkp[5] = L::Add(w5, L::KPair(5));
    wkp[6] = L::Add(w6, L::KPair(6));
    wkp[7] = L::Add(w7, L::KPair(7));
    const V rotr8 = L::Rotr8Mask();
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c, ab, t0, t1;
    // Unrolled whole, so that each W + K sits at a fixed place on the stack and no register goes
    // to indexing it.
    ROUNDS8_STEPS_LO(WK_ONE, 0);
    ROUNDS8_STEPS_HI(WK_ONE, 8);
    ROUNDS8_STEPS_LO(WK_ONE, 16);
    ROUNDS8_STEPS_HI(WK_ONE, 24);
    ROUNDS8_STEPS_LO(WK_ONE, 32);
    ROUNDS8_STEPS_HI(WK_ONE, 40);
    ROUNDS8_STEPS_LO(WK_ONE, 48);
    ROUNDS8_STEPS_HI(WK_ONE, 56);
    ROUNDS8(WK_ONE, 64);
    ROUNDS8(WK_ONE, 72);
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

/**
 * The schedule of a pair of blocks: W + K by word pair (words 2p, 2p + 1 of the first block,
 * then the same two of the second) in v[0 .. 159], and beside it, from v[160 + 32] on, a copy of
 * the paired round constants of pairs 8 .. 39: one pointer then addresses both the constant a
 * step adds and where it stores.
 */
struct CPairSchedule {
    alignas(32) uint64_t v[320];
};

// A schedule step between rounds of a pair: word pair j from sp on.
#define PAIR_STEP(w16, w14, w8, w6, w2, j) \
    (w16, w14, w8, w6, w2, *(const __m256i*)(sp + 4 * (j) + 160), rotr8, *(__m256i*)(sp + 4 * (j)))

// Rounds i .. i + 7 with two schedule steps between them.
#define ROUNDS8_2STEPS(X, i, S0, S1)                         \
    do {                                                     \
        Step S0;                                             \
        ROUND(a, b, c, d, e, f, g, h, bc, ab, X((i) + 0)); \
        ROUND(h, a, b, c, d, e, f, g, ab, bc, X((i) + 1)); \
        ROUND(g, h, a, b, c, d, e, f, bc, ab, X((i) + 2)); \
        ROUND(f, g, h, a, b, c, d, e, ab, bc, X((i) + 3)); \
        Step S1;                                             \
        ROUND(e, f, g, h, a, b, c, d, bc, ab, X((i) + 4)); \
        ROUND(d, e, f, g, h, a, b, c, ab, bc, X((i) + 5)); \
        ROUND(c, d, e, f, g, h, a, b, bc, ab, X((i) + 6)); \
        ROUND(b, c, d, e, f, g, h, a, ab, bc, X((i) + 7)); \
    } while (0)

/** Eight schedule steps, word pairs 0 .. 7 from sp on, with nothing between them. */
#define STEPS8                                 \
    do {                                       \
        Step PAIR_STEP(w0, w1, w4, w5, w7, 0); \
        Step PAIR_STEP(w1, w2, w5, w6, w0, 1); \
        Step PAIR_STEP(w2, w3, w6, w7, w1, 2); \
        Step PAIR_STEP(w3, w4, w7, w0, w2, 3); \
        Step PAIR_STEP(w4, w5, w0, w1, w3, 4); \
        Step PAIR_STEP(w5, w6, w1, w2, w4, 5); \
        Step PAIR_STEP(w6, w7, w2, w3, w5, 6); \
        Step PAIR_STEP(w7, w0, w3, w4, w6, 7); \
    } while (0)

/**
 * The rounds of block LANE / 2 of the pair whose W + K is at q, with sixteen schedule steps
 * between the first 64 of them: word pairs from sp on, w0 .. w7 holding the sixteen words
 * before them (word pair j modulo 8 in wj).
 */
template <int LANE>
inline __attribute__((always_inline)) void PairBlock(uint64_t* s, const uint64_t* q, uint64_t* sp, __m256i& w0,
                                                     __m256i& w1, __m256i& w2, __m256i& w3, __m256i& w4,
                                                     __m256i& w5, __m256i& w6, __m256i& w7, const __m256i rotr8)
{
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c, ab, t0, t1;
    // A loop of 32 rounds (the schedule registers come back to their places after eight
    // steps) keeps both blocks' code within the decoded-instruction cache.
    for (int it = 0; it < 2; it++, q += 64, sp += 32) {
        ROUNDS8_2STEPS(WK_LANE, 0, PAIR_STEP(w0, w1, w4, w5, w7, 0), PAIR_STEP(w1, w2, w5, w6, w0, 1));
        ROUNDS8_2STEPS(WK_LANE, 8, PAIR_STEP(w2, w3, w6, w7, w1, 2), PAIR_STEP(w3, w4, w7, w0, w2, 3));
        ROUNDS8_2STEPS(WK_LANE, 16, PAIR_STEP(w4, w5, w0, w1, w3, 4), PAIR_STEP(w5, w6, w1, w2, w4, 5));
        ROUNDS8_2STEPS(WK_LANE, 24, PAIR_STEP(w6, w7, w2, w3, w5, 6), PAIR_STEP(w7, w0, w3, w4, w6, 7));
    }
    ROUNDS8(WK_LANE, 0);
    ROUNDS8(WK_LANE, 8);
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

/** Loads a pair of blocks into w0 .. w7 and stores their first sixteen W + K at wk. */
inline __attribute__((always_inline)) void LoadPair(const unsigned char* p, uint64_t* wk, __m256i& w0, __m256i& w1,
                                                    __m256i& w2, __m256i& w3, __m256i& w4, __m256i& w5,
                                                    __m256i& w6, __m256i& w7)
{
    typedef Lanes<32> L;
    __m256i* wkp = (__m256i*)wk;
    w0 = L::Load(p, p + 128, 0);
    w1 = L::Load(p, p + 128, 1);
    w2 = L::Load(p, p + 128, 2);
    w3 = L::Load(p, p + 128, 3);
    w4 = L::Load(p, p + 128, 4);
    w5 = L::Load(p, p + 128, 5);
    w6 = L::Load(p, p + 128, 6);
    w7 = L::Load(p, p + 128, 7);
    wkp[0] = L::Add(w0, L::KPair(0));
    wkp[1] = L::Add(w1, L::KPair(1));
    wkp[2] = L::Add(w2, L::KPair(2));
    wkp[3] = L::Add(w3, L::KPair(3));
    wkp[4] = L::Add(w4, L::KPair(4));
    wkp[5] = L::Add(w5, L::KPair(5));
    wkp[6] = L::Add(w6, L::KPair(6));
    wkp[7] = L::Add(w7, L::KPair(7));
}

/**
 * Pairs of blocks, in a pipeline that keeps the vector work evenly beside the rounds: the
 * first block's rounds run beside the last sixteen schedule steps of their own pair, the second
 * block's beside the first sixteen of the next pair.
 */
void Pairs(uint64_t* s, const unsigned char* blocks, size_t nPairs)
{
    CPairSchedule sched[2];
    // The steps add the constants of word pairs 8 .. 39 only.
    for (CPairSchedule& x : sched)
        std::memcpy(x.v + 160 + 32, PAIRED_K.v + 32, sizeof(PAIRED_K.v) - 32 * sizeof(uint64_t));
    const __m256i rotr8 = Lanes<32>::Rotr8Mask();
    __m256i w0, w1, w2, w3, w4, w5, w6, w7;
    uint64_t* cur = sched[0].v;
    uint64_t* nxt = sched[1].v;
    LoadPair(blocks, cur, w0, w1, w2, w3, w4, w5, w6, w7);
    for (uint64_t* sp = cur + 32; sp != cur + 96; sp += 32)
        STEPS8;
    for (; nPairs > 0; nPairs--, blocks += 256) {
        PairBlock<0>(s, cur, cur + 96, w0, w1, w2, w3, w4, w5, w6, w7, rotr8);
        // After the last pair the next one's schedule is expanded from the same blocks again
        // and left unused: cheaper than a separate copy of the code without it.
        LoadPair(nPairs > 1 ? blocks + 256 : blocks, nxt, w0, w1, w2, w3, w4, w5, w6, w7);
        PairBlock<2>(s, cur, nxt + 32, w0, w1, w2, w3, w4, w5, w6, w7, rotr8);
        std::swap(cur, nxt);
    }
}

#undef WK_ONE
#undef WK_LANE
#undef PAIR_STEP
#undef ROUNDS8_2STEPS
#undef STEPS8
#undef ROUNDS8_STEPS_LO
#undef ROUNDS8_STEPS_HI
#undef STEP_ARGS
#undef ROUNDS8_STEPS
#undef ROUNDS8
#undef ROUND

} // namespace

void Transform(uint64_t* s, const unsigned char* blocks, size_t n)
{
    // The pipeline's start (copying the constants, the first half of the first pair's schedule
    // with no rounds beside it) costs about what it saves on a few blocks; below a kibibyte the
    // blocks go one by one.
    if (n >= 8) {
        Pairs(s, blocks, n / 2);
        blocks += 256 * (n / 2);
        n %= 2;
    }
    alignas(32) uint64_t wk[80];
    for (; n > 0; n--, blocks += 128)
        OneBlock(s, blocks, wk);
}

} // namespace sha512_avx2

#endif
