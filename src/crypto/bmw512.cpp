/*
 * Computes BMW-512 over sixteen 64-bit chaining words. Write feeds the stream buffer, which passes
 * each whole 128-byte block through CompressBlock to Compress, and that replaces h. Finalize pads
 * the stream with the message length, then runs Compress once more with h as the message and
 * outputs half of the result. h and the buffer describe the same stream position, so Reset sets
 * both.
 */
#include "crypto/bmw512.h"

#include "crypto/common.h"

namespace {

// n must stay within 1 to 63: n = 0 would shift right by 64, which is undefined for a 64-bit
// value.
inline uint64_t Rotl(uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }

inline uint64_t S0(uint64_t x) { return (x >> 1) ^ (x << 3) ^ Rotl(x, 4) ^ Rotl(x, 37); }
inline uint64_t S1(uint64_t x) { return (x >> 1) ^ (x << 2) ^ Rotl(x, 13) ^ Rotl(x, 43); }
inline uint64_t S2(uint64_t x) { return (x >> 2) ^ (x << 1) ^ Rotl(x, 19) ^ Rotl(x, 53); }
inline uint64_t S3(uint64_t x) { return (x >> 2) ^ (x << 2) ^ Rotl(x, 28) ^ Rotl(x, 59); }
inline uint64_t S4(uint64_t x) { return (x >> 1) ^ x; }
inline uint64_t S5(uint64_t x) { return (x >> 2) ^ x; }

// The message part of expansion word j. Indices wrap modulo 16, and each rotation follows the
// word's index: j = 16 takes words 0, 3 and 10 rotated by 1, 4 and 11, while j = 29 takes words
// 13, 0 and 7 rotated by 14, 1 and 8.
inline uint64_t AddElement(const uint64_t* m, const uint64_t* h, int j)
{
    const int a = (j - 16) & 15, b = (j - 13) & 15, c = (j - 6) & 15;
    const uint64_t kj = uint64_t(j) * 0x0555555555555555ULL;
    return (Rotl(m[a], a + 1) + Rotl(m[b], b + 1) - Rotl(m[c], c + 1) + kj) ^ h[(j - 9) & 15];
}

// The compression function: h <- f2(f1(f0(h, m))), message words already loaded.
void Compress(uint64_t h[16], const uint64_t m[16])
{
    uint64_t x[16], q[32];
    for (int i = 0; i < 16; ++i) x[i] = m[i] ^ h[i];

    // f0: bijective transform of m XOR h, then rotate the chaining value in.
    uint64_t w[16];
    // Unsigned arithmetic wraps modulo 2^64, so differences below zero are well defined.
    w[0] = x[5] - x[7] + x[10] + x[13] + x[14];
    w[1] = x[6] - x[8] + x[11] + x[14] - x[15];
    w[2] = x[0] + x[7] + x[9] - x[12] + x[15];
    w[3] = x[0] - x[1] + x[8] - x[10] + x[13];
    w[4] = x[1] + x[2] + x[9] - x[11] - x[14];
    w[5] = x[3] - x[2] + x[10] - x[12] + x[15];
    w[6] = x[4] - x[0] - x[3] - x[11] + x[13];
    w[7] = x[1] - x[4] - x[5] - x[12] - x[14];
    w[8] = x[2] - x[5] - x[6] + x[13] - x[15];
    w[9] = x[0] - x[3] + x[6] - x[7] + x[14];
    w[10] = x[8] - x[1] - x[4] - x[7] + x[15];
    w[11] = x[8] - x[0] - x[2] - x[5] + x[9];
    w[12] = x[1] + x[3] - x[6] - x[9] + x[10];
    w[13] = x[2] + x[4] + x[7] + x[10] + x[11];
    w[14] = x[3] - x[5] + x[8] - x[11] - x[12];
    w[15] = x[12] - x[4] - x[6] - x[9] + x[13];
    // i takes 0, 5, 10 and 15. The last pass sets q[15] alone, from w[15] and h[0]; the guards
    // keep w from being read past its end.
    for (int i = 0; i < 16; i += 5) {
        q[i] = S0(w[i]) + h[(i + 1) & 15];
        if (i + 1 < 16) q[i + 1] = S1(w[i + 1]) + h[(i + 2) & 15];
        if (i + 2 < 16) q[i + 2] = S2(w[i + 2]) + h[(i + 3) & 15];
        if (i + 3 < 16) q[i + 3] = S3(w[i + 3]) + h[(i + 4) & 15];
        if (i + 4 < 16) q[i + 4] = S4(w[i + 4]) + h[(i + 5) & 15];
    }

    // f1: two rounds of expand1, fourteen of expand2.
#pragma GCC unroll 2
    for (int j = 16; j < 18; ++j) {
        q[j] = S1(q[j - 16]) + S2(q[j - 15]) + S3(q[j - 14]) + S0(q[j - 13]) +
               S1(q[j - 12]) + S2(q[j - 11]) + S3(q[j - 10]) + S0(q[j - 9]) +
               S1(q[j - 8]) + S2(q[j - 7]) + S3(q[j - 6]) + S0(q[j - 5]) +
               S1(q[j - 4]) + S2(q[j - 3]) + S3(q[j - 2]) + S0(q[j - 1]) + AddElement(m, h, j);
    }
    // The unrotated words q[j-16], q[j-14], ..., q[j-4] of each step form a sliding sum: step
    // j's is step j-2's less q[j-18] plus q[j-4], two operations instead of six.
    uint64_t nEvenSum[2] = {q[2] + q[4] + q[6] + q[8] + q[10] + q[12] + q[14],
                         q[3] + q[5] + q[7] + q[9] + q[11] + q[13] + q[15]};
#pragma GCC unroll 14
    for (int j = 18; j < 32; ++j) {
        uint64_t& sum = nEvenSum[j & 1];
        // Steps 18 and 19 use the starting sums as they stand. At j = 20 the even sum drops q[2]
        // and gains q[16], so it covers q[4] to q[16].
        if (j >= 20) sum = sum - q[j - 18] + q[j - 4];
        q[j] = sum + Rotl(q[j - 15], 5) + Rotl(q[j - 13], 11) + Rotl(q[j - 11], 27) + Rotl(q[j - 9], 32) +
               Rotl(q[j - 7], 37) + Rotl(q[j - 5], 43) + Rotl(q[j - 3], 53) + S4(q[j - 2]) + S5(q[j - 1]) +
               AddElement(m, h, j);
    }

    // f2: fold the expanded words into the new chaining value.
    const uint64_t xl = q[16] ^ q[17] ^ q[18] ^ q[19] ^ q[20] ^ q[21] ^ q[22] ^ q[23];
    const uint64_t xh = xl ^ q[24] ^ q[25] ^ q[26] ^ q[27] ^ q[28] ^ q[29] ^ q[30] ^ q[31];
    // AddElement needed the old h, so it is overwritten only now. Words 0 to 7 come first because
    // words 8 to 15 mix in the new values: h[8] reads the new h[4].
    h[0] = ((xh << 5) ^ (q[16] >> 5) ^ m[0]) + (xl ^ q[24] ^ q[0]);
    h[1] = ((xh >> 7) ^ (q[17] << 8) ^ m[1]) + (xl ^ q[25] ^ q[1]);
    h[2] = ((xh >> 5) ^ (q[18] << 5) ^ m[2]) + (xl ^ q[26] ^ q[2]);
    h[3] = ((xh >> 1) ^ (q[19] << 5) ^ m[3]) + (xl ^ q[27] ^ q[3]);
    h[4] = ((xh >> 3) ^ q[20] ^ m[4]) + (xl ^ q[28] ^ q[4]);
    h[5] = ((xh << 6) ^ (q[21] >> 6) ^ m[5]) + (xl ^ q[29] ^ q[5]);
    h[6] = ((xh >> 4) ^ (q[22] << 6) ^ m[6]) + (xl ^ q[30] ^ q[6]);
    h[7] = ((xh >> 11) ^ (q[23] << 2) ^ m[7]) + (xl ^ q[31] ^ q[7]);
    h[8] = Rotl(h[4], 9) + (xh ^ q[24] ^ m[8]) + ((xl << 8) ^ q[23] ^ q[8]);
    h[9] = Rotl(h[5], 10) + (xh ^ q[25] ^ m[9]) + ((xl >> 6) ^ q[16] ^ q[9]);
    h[10] = Rotl(h[6], 11) + (xh ^ q[26] ^ m[10]) + ((xl << 6) ^ q[17] ^ q[10]);
    h[11] = Rotl(h[7], 12) + (xh ^ q[27] ^ m[11]) + ((xl << 4) ^ q[18] ^ q[11]);
    h[12] = Rotl(h[0], 13) + (xh ^ q[28] ^ m[12]) + ((xl >> 3) ^ q[19] ^ q[12]);
    h[13] = Rotl(h[1], 14) + (xh ^ q[29] ^ m[13]) + ((xl >> 4) ^ q[20] ^ q[13]);
    h[14] = Rotl(h[2], 15) + (xh ^ q[30] ^ m[14]) + ((xl >> 7) ^ q[21] ^ q[14]);
    h[15] = Rotl(h[3], 16) + (xh ^ q[31] ^ m[15]) + ((xl >> 2) ^ q[22] ^ q[15]);
}

void CompressBlock(uint64_t h[16], const unsigned char* block)
{
    uint64_t m[16];
    // block may point straight into the caller's memory at any alignment, which ReadLE64 allows.
    for (int i = 0; i < 16; ++i) m[i] = ReadLE64(block + 8 * i);
    Compress(h, m);
}

} // namespace

CBMW512::CBMW512() { Reset(); }

CBMW512& CBMW512::Reset()
{
    // The bytes count upwards through the words: word 0 ends in 0x87, word 1 is
    // 0x88898A8B8C8D8E8F.
    for (int i = 0; i < 16; ++i) h[i] = 0x8081828384858687ULL + uint64_t(i) * 0x0808080808080808ULL;
    stream.Reset();
    return *this;
}

CBMW512& CBMW512::Write(const unsigned char* data, size_t len)
{
    stream.Write(data, len, [this](const unsigned char* block) { CompressBlock(h, block); });
    return *this;
}

void CBMW512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char lenField[8];
    WriteLE64(lenField, stream.Size() * 8);
    // Up to 119 pending bytes fit in one final block; with 120, 120 + 1 + 8 exceeds 128 and a
    // second block is compressed.
    stream.Pad(lenField, [this](const unsigned char* block) { CompressBlock(h, block); });

    // Final tweak: compress the chaining value as a message under a constant chaining value.
    uint64_t hfinal[16];
    for (int i = 0; i < 16; ++i) hfinal[i] = 0xAAAAAAAAAAAAAAA0ULL + uint64_t(i);
    // The roles swap here: hfinal is chained and overwritten, h is only read.
    Compress(hfinal, h);
    for (int i = 0; i < 8; ++i) WriteLE64(hash + 8 * i, hfinal[8 + i]);
}
