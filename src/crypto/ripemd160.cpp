/*
 * Hashes 64-byte blocks with two separate 80-step lines that start from the same five-word state
 * and are merged at the end of the block. Write and Finalize hand their bytes to stream, which
 * calls Transform back with whole blocks, so s changes only there and in Initialize. A new message
 * needs both s and stream restored, which is what Reset does.
 */
#include "crypto/ripemd160.h"

#include "crypto/common.h"

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined; the amounts used here run from
// 5 to 15.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Message word order and rotation amounts of the left and right lines, 80 steps each.
constexpr unsigned char RL[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
constexpr unsigned char RR[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
constexpr unsigned char SL[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
constexpr unsigned char SR[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
constexpr uint32_t KL[5] = {0x00000000ul, 0x5A827999ul, 0x6ED9EBA1ul, 0x8F1BBCDCul, 0xA953FD4Eul};
constexpr uint32_t KR[5] = {0x50A28BE6ul, 0x5C4DD124ul, 0x6D703EF3ul, 0x7A6D76E9ul, 0x00000000ul};

// Bitwise mixing function for one group of 16 steps. Case 1 picks y where x has a one bit and z
// elsewhere; case 3 picks x or y by the bits of z.
inline uint32_t F(int nRound, uint32_t x, uint32_t y, uint32_t z)
{
    switch (nRound) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

void Initialize(uint32_t* s)
{
    s[0] = 0x67452301ul;
    s[1] = 0xEFCDAB89ul;
    s[2] = 0x98BADCFEul;
    s[3] = 0x10325476ul;
    s[4] = 0xC3D2E1F0ul;
}

void Transform(uint32_t* s, const unsigned char* chunk)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = ReadLE32(chunk + 4 * i);

    uint32_t al = s[0], bl = s[1], cl = s[2], dl = s[3], el = s[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    // Fully unrolled: the word picks, rotation amounts and boolean functions become constants.
#pragma GCC unroll 80
    for (int j = 0; j < 80; j++) {
        const int nRound = j / 16;
        // At step 16 nRound is 1, so the left line adds word RL[16] = 7 and rotates by SL[16] = 7,
        // while the right line uses function 3, word 6 and a rotation of 9.
        uint32_t t = Rotl(al + F(nRound, bl, cl, dl) + x[RL[j]] + KL[nRound], SL[j]) + el;
        al = el;
        el = dl;
        dl = Rotl(cl, 10);
        cl = bl;
        bl = t;
        // The right line runs the boolean functions in reverse order.
        t = Rotl(ar + F(4 - nRound, br, cr, dr) + x[RR[j]] + KR[nRound], SR[j]) + er;
        ar = er;
        er = dr;
        dr = Rotl(cr, 10);
        cr = br;
        br = t;
    }
    // Each new state word is an old one plus one word from each line, all taken from different
    // positions. t holds the new s[0] until the old one has been used for s[4].
    uint32_t t = s[1] + cl + dr;
    s[1] = s[2] + dl + er;
    s[2] = s[3] + el + ar;
    s[3] = s[4] + al + br;
    s[4] = s[0] + bl + cr;
    s[0] = t;
}

} // namespace

CRIPEMD160::CRIPEMD160()
{
    Initialize(s);
}

CRIPEMD160& CRIPEMD160::Write(const unsigned char* data, size_t len)
{
    stream.Write(data, len, [this](const unsigned char* block) { Transform(s, block); });
    return *this;
}

void CRIPEMD160::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    // The shift turns the byte count into the bit count that the padding carries: a 3-byte message
    // gives 24.
    WriteLE64(sizedesc, stream.Size() << 3);
    stream.Pad(sizedesc, [this](const unsigned char* block) { Transform(s, block); });
    for (int i = 0; i < 5; i++)
        WriteLE32(hash + 4 * i, s[i]);
}

CRIPEMD160& CRIPEMD160::Reset()
{
    stream.Reset();
    Initialize(s);
    return *this;
}
