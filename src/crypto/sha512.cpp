/*
 * Hashes SHA-512 by sending whole 128-byte blocks through one function pointer, shared by every
 * hasher in the process, that selects the portable or the AVX2 block function. Detection during
 * static initialisation sets the pointer, and later calls can switch it. The pointer is a plain
 * variable without locking, so it must not change while another thread hashes. Both block
 * functions update the same eight-word state, which Finalize() writes out big-endian after
 * padding.
 */
#include "crypto/sha512.h"

#include "crypto/common.h"
#include "crypto/sha512_tables.h"
#include "crypto/cpufeatures.h"

#if defined(__x86_64__)
#define TOLVA_SHA512_X86 1
namespace sha512_avx2 {
// Defined in sha512_avx2.cpp, the one unit built with the AVX2 and BMI2 flags.
void Transform(uint64_t* s, const unsigned char* blocks, size_t n);
} // namespace sha512_avx2
#endif

namespace {

using sha512_tables::K;

// n must stay within 1..63: at 0 the left shift would be by 64, which is undefined.
inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline uint64_t Ch(uint64_t x, uint64_t y, uint64_t z) { return z ^ (x & (y ^ z)); }
inline uint64_t Maj(uint64_t x, uint64_t y, uint64_t z) { return (x & y) | (z & (x | y)); }
inline uint64_t Sigma0(uint64_t x) { return Rotr(x, 28) ^ Rotr(x, 34) ^ Rotr(x, 39); }
inline uint64_t Sigma1(uint64_t x) { return Rotr(x, 14) ^ Rotr(x, 18) ^ Rotr(x, 41); }
inline uint64_t sigma0(uint64_t x) { return Rotr(x, 1) ^ Rotr(x, 8) ^ (x >> 7); }
inline uint64_t sigma1(uint64_t x) { return Rotr(x, 19) ^ Rotr(x, 61) ^ (x >> 6); }

void Initialize(uint64_t* s)
{
    s[0] = 0x6a09e667f3bcc908ull;
    s[1] = 0xbb67ae8584caa73bull;
    s[2] = 0x3c6ef372fe94f82bull;
    s[3] = 0xa54ff53a5f1d36f1ull;
    s[4] = 0x510e527fade682d1ull;
    s[5] = 0x9b05688c2b3e6c1full;
    s[6] = 0x1f83d9abfb41bd6bull;
    s[7] = 0x5be0cd19137e2179ull;
}

void Transform(uint64_t* s, const unsigned char* chunk)
{
    uint64_t w[16];
    for (int i = 0; i < 16; i++)
        w[i] = ReadBE64(chunk + 8 * i);
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    for (int i = 0; i < 80; i++) {
        // Sixteen words serve as a ring: before the update, slot i & 15 still holds W[i-16], so +=
        // supplies that term. For i = 16, w[0] gains sigma1(w[14]) + w[9] + sigma0(w[1]).
        if (i >= 16)
            w[i & 15] += sigma1(w[(i + 14) & 15]) + w[(i + 9) & 15] + sigma0(w[(i + 1) & 15]);
        uint64_t t1 = h + Sigma1(e) + Ch(e, f, g) + K[i] + w[i & 15];
        uint64_t t2 = Sigma0(a) + Maj(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working variables are added to the old state, not stored over it, which chains each
    // block to those before it.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

void TransformPortable(uint64_t* s, const unsigned char* blocks, size_t n)
{
    for (; n > 0; n--, blocks += 128)
        Transform(s, blocks);
}

typedef void (*TransformFn)(uint64_t*, const unsigned char*, size_t);

// Constant-initialised, so hashing done by other static initialisers before the detection
// below runs still gets a correct (portable) result.
TransformFn g_transform = TransformPortable;
// Only reports the choice; hashing goes through g_transform, so the two must change together.
SHA512Implementation g_impl = SHA512Implementation::PORTABLE;

// Exists for the side effect of its initialiser; the value itself carries no information.
const bool g_fDetected = (SHA512AutoDetect(), true);

} // namespace

bool SHA512ImplementationAvailable(SHA512Implementation impl)
{
    switch (impl) {
    case SHA512Implementation::PORTABLE:
        return true;
    case SHA512Implementation::AVX2:
#if defined(TOLVA_SHA512_X86)
        // Both features are required because the AVX2 unit also uses BMI2 rotates in its rounds.
        return GetCPUFeatures().fAVX2 && GetCPUFeatures().fBMI2;
#else
        return false;
#endif
    }
    return false;
}

bool SHA512SetImplementation(SHA512Implementation impl)
{
    // Checked before either global is touched, so a refusal leaves the current choice intact.
    if (!SHA512ImplementationAvailable(impl))
        return false;
    switch (impl) {
    case SHA512Implementation::PORTABLE:
        g_transform = TransformPortable;
        break;
    case SHA512Implementation::AVX2:
#if defined(TOLVA_SHA512_X86)
        g_transform = sha512_avx2::Transform;
#endif
        break;
    }
    g_impl = impl;
    return true;
}

SHA512Implementation SHA512GetImplementation()
{
    return g_impl;
}

std::string SHA512AutoDetect()
{
    (void)g_fDetected;
    // A forced portable run short-circuits here. Calling this again also overrides an earlier
    // SHA512SetImplementation().
    if (!CryptoPortableForced() && SHA512SetImplementation(SHA512Implementation::AVX2))
        return "avx2";
    SHA512SetImplementation(SHA512Implementation::PORTABLE);
    return "portable";
}

CSHA512::CSHA512()
{
    Initialize(s);
}

CSHA512& CSHA512::Write(const unsigned char* data, size_t len)
{
    stream.WriteBlocks(data, len, [this](const unsigned char* blocks, size_t n) { g_transform(s, blocks, n); });
    return *this;
}

void CSHA512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    // The length field is 128 bits; byte counts below 2^61 leave its top 64 bits zero.
    const uint64_t nBytes = stream.Size();
    unsigned char sizedesc[16];
    // The bit count is nBytes * 8 split over two words: 3 bytes give 0 and 24, while 2^61 bytes
    // give 1 and 0.
    WriteBE64(sizedesc, nBytes >> 61);
    WriteBE64(sizedesc + 8, nBytes << 3);
    stream.Pad(sizedesc, [this](const unsigned char* block) { g_transform(s, block, 1); });
    for (int i = 0; i < 8; i++)
        WriteBE64(hash + 8 * i, s[i]);
}

CSHA512& CSHA512::Reset()
{
    stream.Reset();
    Initialize(s);
    return *this;
}
