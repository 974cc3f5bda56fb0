#include "crypto/sha512.h"

#include "crypto/common.h"
#include "crypto/cpufeatures.h"

#if defined(__x86_64__)
#define TOLVA_SHA512_X86 1
namespace sha512_avx2 {
// Defined in sha512_avx2.cpp, the one unit built with the AVX2 and BMI2 flags.
void Transform(uint64_t* s, const unsigned char* blocks, size_t n);
} // namespace sha512_avx2
#endif

namespace {

const uint64_t K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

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
SHA512Implementation g_impl = SHA512Implementation::PORTABLE;

const bool g_fDetected = (SHA512AutoDetect(), true);

} // namespace

bool SHA512ImplementationAvailable(SHA512Implementation impl)
{
    switch (impl) {
    case SHA512Implementation::PORTABLE:
        return true;
    case SHA512Implementation::AVX2:
#if defined(TOLVA_SHA512_X86)
        return GetCPUFeatures().fAVX2 && GetCPUFeatures().fBMI2;
#else
        return false;
#endif
    }
    return false;
}

bool SHA512SetImplementation(SHA512Implementation impl)
{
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
