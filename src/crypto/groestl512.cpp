#include "crypto/groestl512.h"

#include "crypto/groestl512_tables.h"

#include "crypto/common.h"
#include "crypto/cpufeatures.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define TOLVA_GROESTL_X86 1
namespace groestl512_aesni {
// Defined in groestl512_aesni.cpp, the one unit built with the AES-NI and SSSE3 flags.
void Compress(uint64_t* h, const unsigned char* blocks, size_t n);
void OutputTransform(const uint64_t* h, unsigned char* out);
} // namespace groestl512_aesni
namespace groestl512_vaes {
// Defined in groestl512_vaes.cpp, built with the AVX2 and VAES flags.
void Compress(uint64_t* h, const unsigned char* blocks, size_t n);
void OutputTransform(const uint64_t* h, unsigned char* out);
} // namespace groestl512_vaes
#endif

namespace {

using groestl512_tables::GfMul;
using groestl512_tables::SHIFT_P;
using groestl512_tables::SHIFT_Q;

// AES S-box: inversion in GF(2^8) followed by the affine map.
constexpr unsigned char SBoxEntry(unsigned x)
{
    const unsigned inv = x == 0 ? 0 : groestl512_tables::GfInv(x);
    unsigned s = inv;
    for (int i = 1; i <= 4; ++i) s ^= ((inv << i) | (inv >> (8 - i))) & 0xFF;
    return (unsigned char)(s ^ 0x63);
}

// T[r][x]: SubBytes then the MixBytes column contribution of a byte x found in row r.
// MixBytes is the circulant matrix circ(2, 2, 3, 4, 5, 3, 5, 7); output row i, bits 8i..8i+7.
struct GroestlTables {
    uint64_t t[8][256];
};

constexpr GroestlTables MakeTables()
{
    GroestlTables g{};
    const unsigned* circ = groestl512_tables::MIX;
    for (unsigned x = 0; x < 256; ++x) {
        const unsigned s = SBoxEntry(x);
        for (unsigned r = 0; r < 8; ++r) {
            uint64_t v = 0;
            for (unsigned i = 0; i < 8; ++i) v |= uint64_t(GfMul(s, circ[(r + 8 - i) % 8])) << (8 * i);
            g.t[r][x] = v;
        }
    }
    return g;
}

constexpr GroestlTables TABLES = MakeTables();
static_assert(SBoxEntry(0) == 0x63 && SBoxEntry(1) == 0x7C && SBoxEntry(0x53) == 0xED, "AES S-box");

inline uint64_t Byte(uint64_t w, unsigned r) { return (w >> (8 * r)) & 0xFF; }

// SubBytes, ShiftBytes (row r moves left by shift[r]) and MixBytes in one table pass.
template <bool IS_Q>
inline void MixRound(const uint64_t a[16], uint64_t b[16])
{
    const auto& T = TABLES.t;
    constexpr const unsigned* shift = IS_Q ? SHIFT_Q : SHIFT_P;
#pragma GCC unroll 16
    for (unsigned j = 0; j < 16; ++j) {
        b[j] = T[0][Byte(a[(j + shift[0]) & 15], 0)] ^ T[1][Byte(a[(j + shift[1]) & 15], 1)] ^
               T[2][Byte(a[(j + shift[2]) & 15], 2)] ^ T[3][Byte(a[(j + shift[3]) & 15], 3)] ^
               T[4][Byte(a[(j + shift[4]) & 15], 4)] ^ T[5][Byte(a[(j + shift[5]) & 15], 5)] ^
               T[6][Byte(a[(j + shift[6]) & 15], 6)] ^ T[7][Byte(a[(j + shift[7]) & 15], 7)];
    }
}

// Round constants: P adds (column << 4) ^ round to row 0; Q complements every byte and adds
// the same value to row 7.
inline void AddConstantP(uint64_t x[16], unsigned r)
{
    for (unsigned j = 0; j < 16; ++j) x[j] ^= uint64_t((j << 4) ^ r);
}

inline void AddConstantQ(uint64_t x[16], unsigned r)
{
    for (unsigned j = 0; j < 16; ++j) x[j] ^= ~(uint64_t((j << 4) ^ r) << 56);
}

// Two rounds per pass so the state moves x -> y -> x without copies.
void PermP(uint64_t x[16])
{
    uint64_t y[16];
    for (unsigned r = 0; r < 14; r += 2) {
        AddConstantP(x, r);
        MixRound<false>(x, y);
        AddConstantP(y, r + 1);
        MixRound<false>(y, x);
    }
}

// P and Q side by side: their rounds are independent, which gives the CPU twice the work
// to overlap table loads with.
void PermPQ(uint64_t p[16], uint64_t q[16])
{
    uint64_t p2[16], q2[16];
    for (unsigned r = 0; r < 14; r += 2) {
        AddConstantP(p, r);
        AddConstantQ(q, r);
        MixRound<false>(p, p2);
        MixRound<true>(q, q2);
        AddConstantP(p2, r + 1);
        AddConstantQ(q2, r + 1);
        MixRound<false>(p2, p);
        MixRound<true>(q2, q);
    }
}

// h <- P(h ^ m) ^ Q(m) ^ h
void Compress(uint64_t h[16], const unsigned char* block)
{
    uint64_t p[16], q[16];
    for (unsigned j = 0; j < 16; ++j) {
        q[j] = ReadLE64(block + 8 * j);
        p[j] = h[j] ^ q[j];
    }
    PermPQ(p, q);
    for (unsigned j = 0; j < 16; ++j) h[j] ^= p[j] ^ q[j];
}

void CompressPortable(uint64_t* h, const unsigned char* blocks, size_t n)
{
    for (; n > 0; n--, blocks += 128)
        Compress(h, blocks);
}

void OutputTransformPortable(const uint64_t* h, unsigned char* out)
{
    // trunc(P(h) ^ h), the last 512 bits.
    uint64_t p[16];
    std::memcpy(p, h, sizeof(p));
    PermP(p);
    for (unsigned j = 8; j < 16; ++j) WriteLE64(out + 8 * (j - 8), p[j] ^ h[j]);
}

typedef void (*CompressFn)(uint64_t*, const unsigned char*, size_t);
typedef void (*OutputFn)(const uint64_t*, unsigned char*);

// Constant-initialised: hashing from other static initialisers gets the portable code.
CompressFn g_compress = CompressPortable;
OutputFn g_output = OutputTransformPortable;
Groestl512Implementation g_impl = Groestl512Implementation::PORTABLE;

const bool g_fDetected = (Groestl512AutoDetect(), true);

} // namespace

bool Groestl512ImplementationAvailable(Groestl512Implementation impl)
{
    switch (impl) {
    case Groestl512Implementation::PORTABLE:
        return true;
    case Groestl512Implementation::AESNI:
#if defined(TOLVA_GROESTL_X86)
        return GetCPUFeatures().fAESNI && GetCPUFeatures().fSSSE3;
#else
        return false;
#endif
    case Groestl512Implementation::VAES:
#if defined(TOLVA_GROESTL_X86)
        return GetCPUFeatures().fVAES && GetCPUFeatures().fAVX2 && GetCPUFeatures().fAESNI;
#else
        return false;
#endif
    }
    return false;
}

bool Groestl512SetImplementation(Groestl512Implementation impl)
{
    if (!Groestl512ImplementationAvailable(impl))
        return false;
    switch (impl) {
    case Groestl512Implementation::PORTABLE:
        g_compress = CompressPortable;
        g_output = OutputTransformPortable;
        break;
    case Groestl512Implementation::AESNI:
#if defined(TOLVA_GROESTL_X86)
        g_compress = groestl512_aesni::Compress;
        g_output = groestl512_aesni::OutputTransform;
#endif
        break;
    case Groestl512Implementation::VAES:
#if defined(TOLVA_GROESTL_X86)
        g_compress = groestl512_vaes::Compress;
        g_output = groestl512_vaes::OutputTransform;
#endif
        break;
    }
    g_impl = impl;
    return true;
}

Groestl512Implementation Groestl512GetImplementation() { return g_impl; }

std::string Groestl512AutoDetect()
{
    (void)g_fDetected;
    if (!CryptoPortableForced()) {
        if (Groestl512SetImplementation(Groestl512Implementation::VAES))
            return "vaes";
        if (Groestl512SetImplementation(Groestl512Implementation::AESNI))
            return "aesni";
    }
    Groestl512SetImplementation(Groestl512Implementation::PORTABLE);
    return "portable";
}

CGroestl512::CGroestl512() { Reset(); }

CGroestl512& CGroestl512::Reset()
{
    std::memset(h, 0, sizeof(h));
    // The initial value is the output length in bits, big-endian in the last bytes.
    h[15] = uint64_t(512 >> 8) << 48;
    stream.Reset();
    return *this;
}

CGroestl512& CGroestl512::Write(const unsigned char* data, size_t len)
{
    stream.WriteBlocks(data, len, [this](const unsigned char* blocks, size_t n) { g_compress(h, blocks, n); });
    return *this;
}

void CGroestl512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    // The length field counts blocks, padding blocks included (a 0x80 byte and 8 length bytes).
    const uint64_t nBlocks = (stream.Size() + 9 + BLOCK_SIZE - 1) / BLOCK_SIZE;
    unsigned char lenField[8];
    WriteBE64(lenField, nBlocks);
    stream.Pad(lenField, [this](const unsigned char* block) { g_compress(h, block, 1); });
    g_output(h, hash);
}
