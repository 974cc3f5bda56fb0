#include "crypto/blake512.h"

#include "crypto/common.h"
#include "crypto/blake512_tables.h"
#include "crypto/cpufeatures.h"

#include <cstring>

#if defined(__x86_64__)
#define TOLVA_BLAKE_X86 1
namespace blake512_avx2 {
// Defined in blake512_avx2.cpp, the one unit built with the AVX2 flag.
void Compress(uint64_t* h, const unsigned char* block, uint64_t nBits);
} // namespace blake512_avx2
#endif

namespace {

const uint64_t IV[8] = {
    0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
    0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};

using blake512_tables::C;
using blake512_tables::SIGMA;

inline uint64_t Rotr(uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

#define BLAKE_G(r, i, a, b, c, d)                                       \
    do {                                                                \
        const unsigned char* s_ = SIGMA[(r) % 10];                      \
        a = a + b + (m[s_[2 * (i)]] ^ k[s_[2 * (i) + 1]]);              \
        d = Rotr(d ^ a, 32);                                            \
        c = c + d;                                                      \
        b = Rotr(b ^ c, 25);                                            \
        a = a + b + (m[s_[2 * (i) + 1]] ^ k[s_[2 * (i)]]);              \
        d = Rotr(d ^ a, 16);                                            \
        c = c + d;                                                      \
        b = Rotr(b ^ c, 11);                                            \
    } while (0)

// nBits is the count of message bits up to the end of this block (0 for a padding-only block).
void Compress(uint64_t h[8], const unsigned char* block, uint64_t nBits)
{
    uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = ReadBE64(block + 8 * i);
    // Hidden from the optimiser so that each constant is an operand read from the table: as
    // immediates, each would take a 10-byte move into a register, an instruction of its own.
    const uint64_t* k = C;
    __asm__("" : "+r"(k));
    uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
    uint64_t v8 = C[0], v9 = C[1], v10 = C[2], v11 = C[3];
    // The counter is 128 bits; messages here never reach 2^64 bits, so its high half is zero.
    uint64_t v12 = nBits ^ C[4], v13 = nBits ^ C[5], v14 = C[6], v15 = C[7];
    // Fully unrolled so that the message schedule becomes constant register picks.
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) {
        BLAKE_G(r, 0, v0, v4, v8, v12);
        BLAKE_G(r, 1, v1, v5, v9, v13);
        BLAKE_G(r, 2, v2, v6, v10, v14);
        BLAKE_G(r, 3, v3, v7, v11, v15);
        BLAKE_G(r, 4, v0, v5, v10, v15);
        BLAKE_G(r, 5, v1, v6, v11, v12);
        BLAKE_G(r, 6, v2, v7, v8, v13);
        BLAKE_G(r, 7, v3, v4, v9, v14);
    }
    h[0] ^= v0 ^ v8;
    h[1] ^= v1 ^ v9;
    h[2] ^= v2 ^ v10;
    h[3] ^= v3 ^ v11;
    h[4] ^= v4 ^ v12;
    h[5] ^= v5 ^ v13;
    h[6] ^= v6 ^ v14;
    h[7] ^= v7 ^ v15;
}

#undef BLAKE_G

typedef void (*CompressFn)(uint64_t*, const unsigned char*, uint64_t);

void CompressPortable(uint64_t* h, const unsigned char* block, uint64_t nBits) { Compress(h, block, nBits); }

// Constant-initialised: hashing from other static initialisers gets the portable code.
CompressFn g_compress = CompressPortable;
BLAKE512Implementation g_impl = BLAKE512Implementation::PORTABLE;

const bool g_fDetected = (BLAKE512AutoDetect(), true);

} // namespace

bool BLAKE512ImplementationAvailable(BLAKE512Implementation impl)
{
    switch (impl) {
    case BLAKE512Implementation::PORTABLE:
        return true;
    case BLAKE512Implementation::AVX2:
#if defined(TOLVA_BLAKE_X86)
        return GetCPUFeatures().fAVX2;
#else
        return false;
#endif
    }
    return false;
}

bool BLAKE512SetImplementation(BLAKE512Implementation impl)
{
    if (!BLAKE512ImplementationAvailable(impl))
        return false;
    switch (impl) {
    case BLAKE512Implementation::PORTABLE:
        g_compress = CompressPortable;
        break;
    case BLAKE512Implementation::AVX2:
#if defined(TOLVA_BLAKE_X86)
        g_compress = blake512_avx2::Compress;
#endif
        break;
    }
    g_impl = impl;
    return true;
}

BLAKE512Implementation BLAKE512GetImplementation() { return g_impl; }

std::string BLAKE512AutoDetect()
{
    (void)g_fDetected;
    // The scalar rounds win even where AVX2 exists: one message's G steps are a chain of
    // dependent adds, xors and rotates, which four scalar ALUs run at one per cycle, while the
    // vector form adds the four-word message gathers and the lane rotations between the column
    // and diagonal steps to that chain (measured 10% slower on Zen 3). The AVX2 code stays
    // selectable and tested for processors where that balance differs.
    BLAKE512SetImplementation(BLAKE512Implementation::PORTABLE);
    return "portable";
}

CBLAKE512::CBLAKE512() { Reset(); }

CBLAKE512& CBLAKE512::Reset()
{
    std::memcpy(h, IV, sizeof(h));
    stream.Reset();
    return *this;
}

CBLAKE512& CBLAKE512::Write(const unsigned char* data, size_t len)
{
    // A block's counter is the message length in bits through its end.
    uint64_t nEnd = stream.Size() - stream.Size() % BLOCK_SIZE;
    stream.Write(data, len, [this, &nEnd](const unsigned char* block) {
        nEnd += BLOCK_SIZE;
        g_compress(h, block, nEnd * 8);
    });
    return *this;
}

void CBLAKE512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    const size_t nBuf = stream.Size() % BLOCK_SIZE;
    const uint64_t nBits = stream.Size() * 8;
    unsigned char* buf = stream.Pending();
    unsigned char lenBytes[16] = {0};
    WriteBE64(lenBytes + 8, nBits);
    std::memset(buf + nBuf, 0, BLOCK_SIZE - nBuf);
    buf[nBuf] = 0x80;
    if (nBuf <= 111) {
        // The 1 bit closing the padding shares the last padding byte (0x81 when only one is free).
        buf[111] |= 0x01;
        std::memcpy(buf + 112, lenBytes, 16);
        g_compress(h, buf, nBuf == 0 ? 0 : nBits);
    } else {
        g_compress(h, buf, nBits);
        std::memset(buf, 0, BLOCK_SIZE);
        buf[111] = 0x01;
        std::memcpy(buf + 112, lenBytes, 16);
        g_compress(h, buf, 0);
    }
    for (int i = 0; i < 8; ++i) WriteBE64(hash + 8 * i, h[i]);
}
