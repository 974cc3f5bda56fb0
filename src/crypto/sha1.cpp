/*
 * Folds 64-byte blocks into the five-word state s. Write and Finalize pass bytes to stream, which
 * calls Transform for whole blocks; Finalize adds the padding with the bit length and then writes
 * s big-endian.
 */
#include "crypto/sha1.h"

#include "crypto/common.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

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
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = ReadBE32(chunk + 4 * i);
    // Extends 16 message words to 80; w[16], for example, comes from w[13], w[8], w[2] and w[0].
    for (int i = 16; i < 80; i++)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            // Picks c where b has a one bit and d elsewhere.
            f = d ^ (b & (c ^ d));
            k = 0x5A827999ul;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1ul;
        } else if (i < 60) {
            // Majority: a result bit is one when at least two of b, c and d have it.
            f = (b & c) | (d & (b | c));
            k = 0x8F1BBCDCul;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6ul;
        }
        uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    // The old state is added back, so each block's result depends on all blocks before it.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
}

} // namespace

CSHA1::CSHA1()
{
    Initialize(s);
}

CSHA1& CSHA1::Write(const unsigned char* data, size_t len)
{
    stream.Write(data, len, [this](const unsigned char* block) { Transform(s, block); });
    return *this;
}

void CSHA1::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    WriteBE64(sizedesc, stream.Size() << 3);
    stream.Pad(sizedesc, [this](const unsigned char* block) { Transform(s, block); });
    for (int i = 0; i < 5; i++)
        WriteBE32(hash + 4 * i, s[i]);
}

CSHA1& CSHA1::Reset()
{
    stream.Reset();
    Initialize(s);
    return *this;
}
