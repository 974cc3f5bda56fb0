/*
 * Computes 512-bit Skein hashes by chaining blocks through a block cipher. The eight words of g
 * are the chaining value: UbiBlock takes them as the cipher key and overwrites them with its
 * result. Reset loads g with a start value derived from a configuration block, Write compresses
 * blocks known not to be the last, and Finalize compresses the held-back block and then an output
 * block. The tweak gives each block its byte position, type and first/final flags.
 */
#include "crypto/skein512.h"

#include "crypto/common.h"

#include <cstring>

namespace {

const uint64_t SKEIN_KS_PARITY = 0x1BD11BDAA9FC1A22ULL;

const uint64_t TYPE_CFG = 4;
const uint64_t TYPE_MSG = 48;
const uint64_t TYPE_OUT = 63;
// The block type sits at bit 56; the largest, 63, fills bits 56 to 61, just below the flags.
const uint64_t FLAG_FIRST = uint64_t{1} << 62;
const uint64_t FLAG_FINAL = uint64_t{1} << 63;

// n must be 1 to 63: at 0 the right shift by 64 would be undefined.
inline uint64_t Rotl(uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }

#define TF_MIX(a, b, r) \
    do {                \
        a += b;         \
        b = Rotl(b, r); \
        b ^= a;         \
    } while (0)

// Four rounds of Threefish-512 with the word permutation folded into the operand order.
#define TF_ROUNDS_EVEN                                                         \
    TF_MIX(x0, x1, 46); TF_MIX(x2, x3, 36); TF_MIX(x4, x5, 19); TF_MIX(x6, x7, 37); \
    TF_MIX(x2, x1, 33); TF_MIX(x4, x7, 27); TF_MIX(x6, x5, 14); TF_MIX(x0, x3, 42); \
    TF_MIX(x4, x1, 17); TF_MIX(x6, x3, 49); TF_MIX(x0, x5, 36); TF_MIX(x2, x7, 39); \
    TF_MIX(x6, x1, 44); TF_MIX(x0, x7, 9);  TF_MIX(x2, x5, 54); TF_MIX(x4, x3, 56);

#define TF_ROUNDS_ODD                                                          \
    TF_MIX(x0, x1, 39); TF_MIX(x2, x3, 30); TF_MIX(x4, x5, 34); TF_MIX(x6, x7, 24); \
    TF_MIX(x2, x1, 13); TF_MIX(x4, x7, 50); TF_MIX(x6, x5, 10); TF_MIX(x0, x3, 17); \
    TF_MIX(x4, x1, 25); TF_MIX(x6, x3, 29); TF_MIX(x0, x5, 39); TF_MIX(x2, x7, 43); \
    TF_MIX(x6, x1, 8);  TF_MIX(x0, x7, 35); TF_MIX(x2, x5, 56); TF_MIX(x4, x3, 22);

// Adds subkey s. For s = 4, x5 gets k[0] + t[1], x6 gets k[1] + t[2] and x7 gets k[2] + 4.
#define TF_INJECT(s)                  \
    x0 += k[(s) % 9];                 \
    x1 += k[((s) + 1) % 9];           \
    x2 += k[((s) + 2) % 9];           \
    x3 += k[((s) + 3) % 9];           \
    x4 += k[((s) + 4) % 9];           \
    x5 += k[((s) + 5) % 9] + t[(s) % 3]; \
    x6 += k[((s) + 6) % 9] + t[((s) + 1) % 3]; \
    x7 += k[((s) + 7) % 9] + (uint64_t)(s);

// One UBI step: g = Threefish(key g, tweak, block) XOR block.
void UbiBlock(uint64_t g[8], const unsigned char* block, uint64_t tweak0, uint64_t tweak1)
{
    uint64_t m[8];
    for (int i = 0; i < 8; ++i) m[i] = ReadLE64(block + 8 * i);
    uint64_t k[9];
    k[8] = SKEIN_KS_PARITY;
    for (int i = 0; i < 8; ++i) {
        k[i] = g[i];
        k[8] ^= g[i];
    }
    const uint64_t t[3] = {tweak0, tweak1, tweak0 ^ tweak1};
    uint64_t x0 = m[0], x1 = m[1], x2 = m[2], x3 = m[3], x4 = m[4], x5 = m[5], x6 = m[6], x7 = m[7];
    // Unrolled so that the key schedule's indices are constants and k stays in registers.
#pragma GCC unroll 9
    for (unsigned s = 0; s < 18; s += 2) {
        TF_INJECT(s);
        TF_ROUNDS_EVEN;
        TF_INJECT(s + 1);
        TF_ROUNDS_ODD;
    }
    // Nine passes of eight rounds make 72 rounds; this nineteenth subkey closes the cipher.
    TF_INJECT(18);
    g[0] = x0 ^ m[0];
    g[1] = x1 ^ m[1];
    g[2] = x2 ^ m[2];
    g[3] = x3 ^ m[3];
    g[4] = x4 ^ m[4];
    g[5] = x5 ^ m[5];
    g[6] = x6 ^ m[6];
    g[7] = x7 ^ m[7];
}

#undef TF_MIX
#undef TF_ROUNDS_EVEN
#undef TF_ROUNDS_ODD
#undef TF_INJECT

struct SkeinIV {
    uint64_t w[8];
    SkeinIV()
    {
        // Configuration block: schema "SHA3", version 1, output length 512 bits, no tree.
        unsigned char cfg[64] = {0};
        WriteLE32(cfg, 0x33414853);
        WriteLE16(cfg + 4, 1);
        WriteLE64(cfg + 8, 512);
        std::memset(w, 0, sizeof(w));
        // Position 32 counts the configuration string's own bytes, not the zero padding up to 64.
        UbiBlock(w, cfg, 32, FLAG_FIRST | FLAG_FINAL | (TYPE_CFG << 56));
    }
};

const uint64_t* Skein512IV()
{
    static const SkeinIV iv;
    return iv.w;
}

} // namespace

CSkein512::CSkein512() { Reset(); }

CSkein512& CSkein512::Reset()
{
    std::memcpy(g, Skein512IV(), sizeof(g));
    nBufSize = 0;
    nBytes = 0;
    return *this;
}

CSkein512& CSkein512::Write(const unsigned char* data, size_t len)
{
    if (len == 0) return *this;
    if (nBufSize > 0) {
        size_t n = BLOCK_SIZE - nBufSize < len ? BLOCK_SIZE - nBufSize : len;
        std::memcpy(buf + nBufSize, data, n);
        nBufSize += n;
        data += n;
        len -= n;
        if (len == 0) return *this;
        // More follows, so the full buffer is not the last block.
        nBytes += BLOCK_SIZE;
        // nBytes already includes this block, so it equals BLOCK_SIZE just for the message's first
        // block.
        UbiBlock(g, buf, nBytes, (TYPE_MSG << 56) | (nBytes == BLOCK_SIZE ? FLAG_FIRST : 0));
        nBufSize = 0;
    }
    // Strictly greater, so a full last block stays for Finalize: 128 bytes compress one block here
    // and leave 64 in buf.
    while (len > BLOCK_SIZE) {
        nBytes += BLOCK_SIZE;
        UbiBlock(g, data, nBytes, (TYPE_MSG << 56) | (nBytes == BLOCK_SIZE ? FLAG_FIRST : 0));
        data += BLOCK_SIZE;
        len -= BLOCK_SIZE;
    }
    std::memcpy(buf, data, len);
    nBufSize = len;
    return *this;
}

void CSkein512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    std::memset(buf + nBufSize, 0, BLOCK_SIZE - nBufSize);
    const uint64_t nTotal = nBytes + nBufSize;
    // The position excludes padding: a 70-byte message ends at 70, not 128. An empty message still
    // compresses one zero block, at position 0 with both flags.
    UbiBlock(g, buf, nTotal, (TYPE_MSG << 56) | FLAG_FINAL | (nBytes == 0 ? FLAG_FIRST : 0));
    unsigned char counter[BLOCK_SIZE] = {0};
    // The counter is zero, eight bytes long. This overwrites the chaining value, so further writes
    // need Reset first.
    UbiBlock(g, counter, 8, (TYPE_OUT << 56) | FLAG_FIRST | FLAG_FINAL);
    for (int i = 0; i < 8; ++i) WriteLE64(hash + 8 * i, g[i]);
}
