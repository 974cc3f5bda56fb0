#include "crypto/jh512.h"

#include "crypto/common.h"
#include "crypto/cpufeatures.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#define TOLVA_JH_X86 1
namespace jh512_sse2 {
// Defined in jh512_sse2.cpp, the one unit built with the SSE2 flag.
void Compress(uint64_t (*x)[2], const unsigned char* blocks, size_t n, const uint64_t (*rc)[4]);
} // namespace jh512_sse2
namespace jh512_avx2 {
// Defined in jh512_avx2.cpp, built with the AVX2 flag; takes the constants of RC_AVX2.
void Compress(uint64_t (*x)[2], const unsigned char* blocks, size_t n, const uint64_t (*rc)[4]);
} // namespace jh512_avx2
#endif

namespace {

// The rounds run in bit-slice form: four 256-bit quarters of the state hold the four bits of
// every 4-bit element, and the element permutation of each round becomes a fixed bit swap in
// the odd 128-bit words, repeating every seven rounds (42 rounds end where they began, so no
// grouping or degrouping pass is needed). The round constants must be carried into that
// layout. They are derived here from their definition: C0 is the first 256 bits of the fraction
// of sqrt(2), each next constant is the 6-dimensional round (all S-boxes S0) of the previous one,
// and each bit is placed where the bit-slice layout keeps its element in that round.

constexpr unsigned char SBOX[2][16] = {
    {9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14},
    {3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8}};

struct Elements {
    unsigned short v[256];
};

// The permutation P_d on 2^d element positions: pi_d, then P'_d, then phi_d.
constexpr Elements PermuteElements(const Elements& a, unsigned d)
{
    const unsigned n = 1u << d;
    Elements t{}, u{}, b{};
    for (unsigned i = 0; i < n; ++i) t.v[i] = a.v[i];
    for (unsigned i = 0; i < n / 4; ++i) {
        t.v[4 * i + 2] = a.v[4 * i + 3];
        t.v[4 * i + 3] = a.v[4 * i + 2];
    }
    for (unsigned i = 0; i < n / 2; ++i) {
        u.v[i] = t.v[2 * i];
        u.v[i + n / 2] = t.v[2 * i + 1];
    }
    for (unsigned i = 0; i < n; ++i) b.v[i] = u.v[i];
    for (unsigned i = n / 4; i < n / 2; ++i) {
        b.v[2 * i] = u.v[2 * i + 1];
        b.v[2 * i + 1] = u.v[2 * i];
    }
    return b;
}

// The MDS map L over GF(2^4) on two elements (first bit of each element is its high bit).
constexpr void LinearPair(unsigned short& a, unsigned short& b)
{
    const unsigned a0 = (a >> 3) & 1, a1 = (a >> 2) & 1, a2 = (a >> 1) & 1, a3 = a & 1;
    const unsigned b0 = (b >> 3) & 1, b1 = (b >> 2) & 1, b2 = (b >> 1) & 1, b3 = b & 1;
    const unsigned d0 = b0 ^ a1, d1 = b1 ^ a2, d2 = b2 ^ a3 ^ a0, d3 = b3 ^ a0;
    const unsigned c0 = a0 ^ d1, c1 = a1 ^ d2, c2 = a2 ^ d3 ^ d0, c3 = a3 ^ d0;
    a = (unsigned short)(c0 << 3 | c1 << 2 | c2 << 1 | c3);
    b = (unsigned short)(d0 << 3 | d1 << 2 | d2 << 1 | d3);
}

struct JHRoundConstants {
    uint64_t rc[42][4]; //!< per round: even-group words 0 and 1, odd-group words 0 and 1
};

constexpr unsigned HexDigit(char c) { return c <= '9' ? unsigned(c - '0') : unsigned(c - 'a' + 10); }

constexpr JHRoundConstants MakeRoundConstants()
{
    // C_r as 64 nibbles, most significant first.
    const char* c0 = "6a09e667f3bcc908b2fb1366ea957d3e3adec17512775099da2f590b0667322a";
    unsigned char chConstants[42][64] = {};
    for (unsigned i = 0; i < 64; ++i) chConstants[0][i] = (unsigned char)HexDigit(c0[i]);
    for (unsigned r = 1; r < 42; ++r) {
        Elements e{};
        for (unsigned i = 0; i < 64; ++i) e.v[i] = SBOX[0][chConstants[r - 1][i]];
        for (unsigned i = 0; i < 32; ++i) LinearPair(e.v[2 * i], e.v[2 * i + 1]);
        e = PermuteElements(e, 6);
        for (unsigned i = 0; i < 64; ++i) chConstants[r][i] = (unsigned char)e.v[i];
    }

    // Where each element sits: pos[g][q] is the element index held by bit q (0..127) of the
    // even (g = 0) or odd (g = 1) words. Bit q is bit q % 64 of the little-endian half q / 64,
    // so it carries the state's big-endian bit 64 (q / 64) + 8 ((q % 64) / 8) + 7 - q % 8.
    Elements ident{};
    for (unsigned i = 0; i < 256; ++i) ident.v[i] = (unsigned short)i;
    const Elements fwd = PermuteElements(ident, 8); // B_j = A_{fwd[j]}
    unsigned short inv[256] = {};
    for (unsigned j = 0; j < 256; ++j) inv[fwd.v[j]] = (unsigned short)j;

    unsigned short pos[2][128] = {};
    for (unsigned q = 0; q < 128; ++q) {
        const unsigned bit = 64 * (q / 64) + 8 * ((q % 64) / 8) + 7 - q % 8;
        pos[0][q] = (unsigned short)(2 * bit);
        pos[1][q] = (unsigned short)(2 * bit + 1);
    }
    JHRoundConstants k{};
    for (unsigned r = 0; r < 42; ++r) {
        for (unsigned g = 0; g < 2; ++g) {
            for (unsigned q = 0; q < 128; ++q) {
                const unsigned el = pos[g][q];
                if ((chConstants[r][el / 4] >> (3 - el % 4)) & 1) k.rc[r][2 * g + q / 64] |= uint64_t{1} << (q % 64);
            }
        }
        unsigned short next[2][128] = {};
        for (unsigned q = 0; q < 128; ++q) {
            next[0][q] = inv[pos[0][q]];
            next[1][q ^ (1u << (r % 7))] = inv[pos[1][q]];
        }
        for (unsigned g = 0; g < 2; ++g)
            for (unsigned q = 0; q < 128; ++q) pos[g][q] = next[g][q];
    }
    return k;
}

constexpr JHRoundConstants RC = MakeRoundConstants();
static_assert(RC.rc[0][0] == 0x67F815DFA2DED572ULL, "JH round constant layout");

// The same constants with each round's two middle words exchanged, the order in which the AVX2
// code keeps the quarters of its registers.
constexpr JHRoundConstants InterleaveRoundConstants(const JHRoundConstants& k)
{
    JHRoundConstants out{};
    for (unsigned r = 0; r < 42; ++r) {
        out.rc[r][0] = k.rc[r][0];
        out.rc[r][1] = k.rc[r][2];
        out.rc[r][2] = k.rc[r][1];
        out.rc[r][3] = k.rc[r][3];
    }
    return out;
}

constexpr JHRoundConstants RC_AVX2 = InterleaveRoundConstants(RC);

// The two S-boxes at once: bit i of cc picks S1 over S0 for the element in bit i.
#define JH_SS(m0, m1, m2, m3, cc)    \
    do {                             \
        m3 = ~m3;                    \
        m0 ^= ~m2 & (cc);            \
        uint64_t t0_ = (cc) ^ (m0 & m1); \
        m0 ^= m2 & m3;               \
        m3 ^= ~m1 & m2;              \
        m1 ^= m0 & m2;               \
        m2 ^= m0 & ~m3;              \
        m0 ^= m1 | m3;               \
        m3 ^= m1 & m2;               \
        m1 ^= t0_ & m0;              \
        m2 ^= t0_;                   \
    } while (0)

#define JH_L(m0, m1, m2, m3, m4, m5, m6, m7) \
    do {                                     \
        m4 ^= m1;                            \
        m5 ^= m2;                            \
        m6 ^= m0 ^ m3;                       \
        m7 ^= m0;                            \
        m0 ^= m5;                            \
        m1 ^= m6;                            \
        m2 ^= m4 ^ m7;                       \
        m3 ^= m4;                            \
    } while (0)

// Swaps neighbouring groups of 2^S bits (S < 6).
constexpr uint64_t SWAP_MASK[6] = {0x5555555555555555ULL, 0x3333333333333333ULL, 0x0F0F0F0F0F0F0F0FULL,
                                   0x00FF00FF00FF00FFULL, 0x0000FFFF0000FFFFULL, 0x00000000FFFFFFFFULL};
template <unsigned S>
inline uint64_t SwapBits(uint64_t v)
{
    return ((v & SWAP_MASK[S]) << (1u << S)) | ((v >> (1u << S)) & SWAP_MASK[S]);
}

// Round S of seven moves the odd words' bits by 2^S places: within each half for S < 6,
// and by swapping the two halves for S = 6.
template <unsigned S>
inline void SwapOdd(uint64_t& lo, uint64_t& hi)
{
    lo = SwapBits<S>(lo);
    hi = SwapBits<S>(hi);
}
template <>
inline void SwapOdd<6>(uint64_t& lo, uint64_t& hi) { std::swap(lo, hi); }

// One round on both 64-bit halves of the eight words.
#define JH_HALF(i, c0, c1)                                   \
    JH_SS(x0##i, x2##i, x4##i, x6##i, c0);                   \
    JH_SS(x1##i, x3##i, x5##i, x7##i, c1);                   \
    JH_L(x0##i, x2##i, x4##i, x6##i, x1##i, x3##i, x5##i, x7##i)

#define JH_ROUND(S, rc)                                       \
    do {                                                      \
        JH_HALF(a, (rc)[0], (rc)[2]);                         \
        JH_HALF(b, (rc)[1], (rc)[3]);                         \
        SwapOdd<S>(x1a, x1b);                                 \
        SwapOdd<S>(x3a, x3b);                                 \
        SwapOdd<S>(x5a, x5b);                                 \
        SwapOdd<S>(x7a, x7b);                                 \
    } while (0)

// The state lives in sixteen locals for the whole permutation.
void E8(uint64_t (&x)[8][2])
{
    uint64_t x0a = x[0][0], x0b = x[0][1], x1a = x[1][0], x1b = x[1][1];
    uint64_t x2a = x[2][0], x2b = x[2][1], x3a = x[3][0], x3b = x[3][1];
    uint64_t x4a = x[4][0], x4b = x[4][1], x5a = x[5][0], x5b = x[5][1];
    uint64_t x6a = x[6][0], x6b = x[6][1], x7a = x[7][0], x7b = x[7][1];
    for (unsigned r = 0; r < 42; r += 7) {
        JH_ROUND(0, RC.rc[r]);
        JH_ROUND(1, RC.rc[r + 1]);
        JH_ROUND(2, RC.rc[r + 2]);
        JH_ROUND(3, RC.rc[r + 3]);
        JH_ROUND(4, RC.rc[r + 4]);
        JH_ROUND(5, RC.rc[r + 5]);
        JH_ROUND(6, RC.rc[r + 6]);
    }
    x[0][0] = x0a; x[0][1] = x0b; x[1][0] = x1a; x[1][1] = x1b;
    x[2][0] = x2a; x[2][1] = x2b; x[3][0] = x3a; x[3][1] = x3b;
    x[4][0] = x4a; x[4][1] = x4b; x[5][0] = x5a; x[5][1] = x5b;
    x[6][0] = x6a; x[6][1] = x6b; x[7][0] = x7a; x[7][1] = x7b;
}

#undef JH_HALF
#undef JH_ROUND
#undef JH_SS
#undef JH_L

// F8: the block enters the first half of the state before E8 and the second half after it.
void Compress(uint64_t (&x)[8][2], const unsigned char* block)
{
    uint64_t m[8];
    for (unsigned i = 0; i < 8; ++i) m[i] = ReadLE64(block + 8 * i);
    for (unsigned i = 0; i < 8; ++i) x[i / 2][i % 2] ^= m[i];
    E8(x);
    for (unsigned i = 0; i < 8; ++i) x[4 + i / 2][i % 2] ^= m[i];
}

struct JHIV {
    uint64_t x[8][2];
    JHIV()
    {
        // H(-1) holds the output length in bits in its first 16 bits (big-endian); H(0) is its
        // compression with an all-zero block.
        unsigned char zero[64] = {0};
        std::memset(x, 0, sizeof(x));
        x[0][0] = 0x0002;
        Compress(x, zero);
    }
};

const JHIV& JH512IV()
{
    static const JHIV iv;
    return iv;
}

void CompressPortable(uint64_t (&x)[8][2], const unsigned char* blocks, size_t n)
{
    for (; n > 0; n--, blocks += 64)
        Compress(x, blocks);
}

#if defined(TOLVA_JH_X86)
void CompressSSE2(uint64_t (&x)[8][2], const unsigned char* blocks, size_t n)
{
    jh512_sse2::Compress(x, blocks, n, RC.rc);
}

void CompressAVX2(uint64_t (&x)[8][2], const unsigned char* blocks, size_t n)
{
    jh512_avx2::Compress(x, blocks, n, RC_AVX2.rc);
}
#endif

typedef void (*CompressFn)(uint64_t (&)[8][2], const unsigned char*, size_t);

// Constant-initialised: hashing from other static initialisers gets the portable code.
CompressFn g_compress = CompressPortable;
JH512Implementation g_impl = JH512Implementation::PORTABLE;

const bool g_fDetected = (JH512AutoDetect(), true);

} // namespace

bool JH512ImplementationAvailable(JH512Implementation impl)
{
    switch (impl) {
    case JH512Implementation::PORTABLE:
        return true;
    case JH512Implementation::SSE2:
#if defined(TOLVA_JH_X86)
        return GetCPUFeatures().fSSE2;
#else
        return false;
#endif
    case JH512Implementation::AVX2:
#if defined(TOLVA_JH_X86)
        return GetCPUFeatures().fAVX2;
#else
        return false;
#endif
    }
    return false;
}

bool JH512SetImplementation(JH512Implementation impl)
{
    if (!JH512ImplementationAvailable(impl))
        return false;
    switch (impl) {
    case JH512Implementation::PORTABLE:
        g_compress = CompressPortable;
        break;
    case JH512Implementation::SSE2:
#if defined(TOLVA_JH_X86)
        g_compress = CompressSSE2;
#endif
        break;
    case JH512Implementation::AVX2:
#if defined(TOLVA_JH_X86)
        g_compress = CompressAVX2;
#endif
        break;
    }
    g_impl = impl;
    return true;
}

JH512Implementation JH512GetImplementation() { return g_impl; }

std::string JH512AutoDetect()
{
    (void)g_fDetected;
    if (!CryptoPortableForced()) {
        if (JH512SetImplementation(JH512Implementation::AVX2))
            return "avx2";
        if (JH512SetImplementation(JH512Implementation::SSE2))
            return "sse2";
    }
    JH512SetImplementation(JH512Implementation::PORTABLE);
    return "portable";
}

CJH512::CJH512() { Reset(); }

CJH512& CJH512::Reset()
{
    std::memcpy(x, JH512IV().x, sizeof(x));
    stream.Reset();
    return *this;
}

CJH512& CJH512::Write(const unsigned char* data, size_t len)
{
    stream.WriteBlocks(data, len, [this](const unsigned char* blocks, size_t n) { g_compress(x, blocks, n); });
    return *this;
}

void CJH512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    // Padding: a 1 bit, zeros, the 128-bit big-endian bit length; 512 to 1023 bits in all,
    // so a message ending on a block boundary takes one padding block and any other two.
    const uint64_t nBytes = stream.Size();
    unsigned char lenField[16];
    WriteBE64(lenField, nBytes >> 61);
    WriteBE64(lenField + 8, nBytes << 3);
    stream.Pad(lenField, [this](const unsigned char* block) { g_compress(x, block, 1); }, BLOCK_SIZE - sizeof(lenField));
    for (unsigned i = 0; i < 8; ++i) WriteLE64(hash + 8 * i, x[4 + i / 2][i % 2]);
}
