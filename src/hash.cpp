/*
 * Computes a seeded 32-bit MurmurHash3 over a byte vector, four bytes at a time with a tail step,
 * and the 64-byte HMAC-SHA512 from which a BIP32 child key is derived.
 */
#include "hash.h"

#include "crypto/common.h"
#include "crypto/hmac_sha512.h"

namespace {
// r must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int8_t r) { return (x << r) | (x >> (32 - r)); }
} // namespace

unsigned int MurmurHash3(unsigned int nHashSeed, const std::vector<unsigned char>& vDataToHash)
{
    uint32_t h1 = nHashSeed;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;

    const size_t nLen = vDataToHash.size();
    const size_t nBlocks = nLen / 4;
    const unsigned char* pData = vDataToHash.data();

    for (size_t i = 0; i < nBlocks; ++i) {
        uint32_t k1 = ReadLE32(pData + 4 * i);
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;

        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    const unsigned char* tail = pData + nBlocks * 4;
    uint32_t k1 = 0;
    // Seven bytes make one block and a tail of three: case 3 falls through to 1, building a
    // little-endian number. With no tail, h1 stays as it is.
    switch (nLen & 3) {
    case 3:
        k1 ^= (uint32_t)tail[2] << 16;
        [[fallthrough]];
    case 2:
        k1 ^= (uint32_t)tail[1] << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    h1 ^= (uint32_t)nLen;
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

void BIP32Hash(const unsigned char chainCode[32], unsigned int nChild, unsigned char header, const unsigned char data[32], unsigned char output[64])
{
    unsigned char num[4];
    WriteBE32(num, nChild);
    CHMAC_SHA512(chainCode, 32).Write(&header, 1).Write(data, 32).Write(num, 4).Finalize(output);
}
