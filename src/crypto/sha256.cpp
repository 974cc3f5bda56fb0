/*
 * Computes SHA-256 through function pointers that select either the portable rounds or the SHA-NI
 * routines of the CPU. The pointers start out portable, and a static initialiser then runs the
 * detection, which switches them if the CPU qualifies. CSHA256 sends buffered blocks through
 * g_transform, while SHA256D64 bypasses the buffering and double-hashes many independent 64-byte
 * inputs. The selection is shared by the whole process and has no lock, so it must not be changed
 * while other threads are hashing.
 */
#include "crypto/sha256.h"

#include "crypto/common.h"
#include "crypto/cpufeatures.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Gates both the CPU probe and each reference to the sha256_shani functions, so a build without it
// needs none of them at link time.
#define TOLVA_SHA256_X86 1
#endif

namespace sha256_shani {
#if defined(TOLVA_SHA256_X86)
// Defined in sha256_shani.cpp, the one unit built with the SHA extension flags.
void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks);
// Takes one 64-byte input and yields one 32-byte double hash, like TransformD64Portable.
void TransformD64(unsigned char* out, const unsigned char* in);
// Takes two adjacent 64-byte inputs and yields two adjacent digests; SHA256D64 steps its pointers
// by these sizes.
void TransformD64_2Way(unsigned char* out, const unsigned char* in);
#endif
} // namespace sha256_shani

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Picks y where x has a one bit and z elsewhere, with one operation fewer than the textbook form.
inline uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// A result bit is one when at least two of the three inputs have it.
inline uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t Sigma0(uint32_t x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
inline uint32_t Sigma1(uint32_t x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
// The lower-case pair feeds the message schedule and ends in a plain shift, not a rotation; the
// upper-case pair works on the state.
inline uint32_t sigma0(uint32_t x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
inline uint32_t sigma1(uint32_t x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }

/** One round; k is the round constant plus the schedule word. */
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f, uint32_t g, uint32_t& h, uint32_t k)
{
    // Only d and h are changed. The caller passes the variables in rotated order on the next
    // round, which replaces moving all eight values along.
    uint32_t t1 = h + Sigma1(e) + Ch(e, f, g) + k;
    uint32_t t2 = Sigma0(a) + Maj(a, b, c);
    d += t1;
    h = t1 + t2;
}

// Starting state, used by CSHA256 and again for both passes of the double hash.
const uint32_t INIT[8] = {0x6a09e667ul, 0xbb67ae85ul, 0x3c6ef372ul, 0xa54ff53aul,
                          0x510e527ful, 0x9b05688cul, 0x1f83d9abul, 0x5be0cd19ul};

void TransformPortable(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    // With blocks at 0 the loop does not run and s stays as it was.
    while (blocks--) {
        uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
        // A window of the last 16 schedule words is enough, because no later word reaches back
        // further than that.
        uint32_t w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

        // The first 16 rounds load the message words and use them in the same expression. The
        // argument order turns by one place per round and is back at the start after eight.
        Round(a, b, c, d, e, f, g, h, 0x428a2f98 + (w0 = ReadBE32(chunk + 0)));
        Round(h, a, b, c, d, e, f, g, 0x71374491 + (w1 = ReadBE32(chunk + 4)));
        Round(g, h, a, b, c, d, e, f, 0xb5c0fbcf + (w2 = ReadBE32(chunk + 8)));
        Round(f, g, h, a, b, c, d, e, 0xe9b5dba5 + (w3 = ReadBE32(chunk + 12)));
        Round(e, f, g, h, a, b, c, d, 0x3956c25b + (w4 = ReadBE32(chunk + 16)));
        Round(d, e, f, g, h, a, b, c, 0x59f111f1 + (w5 = ReadBE32(chunk + 20)));
        Round(c, d, e, f, g, h, a, b, 0x923f82a4 + (w6 = ReadBE32(chunk + 24)));
        Round(b, c, d, e, f, g, h, a, 0xab1c5ed5 + (w7 = ReadBE32(chunk + 28)));
        Round(a, b, c, d, e, f, g, h, 0xd807aa98 + (w8 = ReadBE32(chunk + 32)));
        Round(h, a, b, c, d, e, f, g, 0x12835b01 + (w9 = ReadBE32(chunk + 36)));
        Round(g, h, a, b, c, d, e, f, 0x243185be + (w10 = ReadBE32(chunk + 40)));
        Round(f, g, h, a, b, c, d, e, 0x550c7dc3 + (w11 = ReadBE32(chunk + 44)));
        Round(e, f, g, h, a, b, c, d, 0x72be5d74 + (w12 = ReadBE32(chunk + 48)));
        Round(d, e, f, g, h, a, b, c, 0x80deb1fe + (w13 = ReadBE32(chunk + 52)));
        Round(c, d, e, f, g, h, a, b, 0x9bdc06a7 + (w14 = ReadBE32(chunk + 56)));
        Round(b, c, d, e, f, g, h, a, 0xc19bf174 + (w15 = ReadBE32(chunk + 60)));
        // From here each word is replaced in place by the one 16 positions later: w0 becomes word
        // 16, made from words 14, 9, 1 and 0. The order of the lines matters, as w2 already needs
        // the new w0.
        Round(a, b, c, d, e, f, g, h, 0xe49b69c1 + (w0 += sigma1(w14) + w9 + sigma0(w1)));
        Round(h, a, b, c, d, e, f, g, 0xefbe4786 + (w1 += sigma1(w15) + w10 + sigma0(w2)));
        Round(g, h, a, b, c, d, e, f, 0x0fc19dc6 + (w2 += sigma1(w0) + w11 + sigma0(w3)));
        Round(f, g, h, a, b, c, d, e, 0x240ca1cc + (w3 += sigma1(w1) + w12 + sigma0(w4)));
        Round(e, f, g, h, a, b, c, d, 0x2de92c6f + (w4 += sigma1(w2) + w13 + sigma0(w5)));
        Round(d, e, f, g, h, a, b, c, 0x4a7484aa + (w5 += sigma1(w3) + w14 + sigma0(w6)));
        Round(c, d, e, f, g, h, a, b, 0x5cb0a9dc + (w6 += sigma1(w4) + w15 + sigma0(w7)));
        Round(b, c, d, e, f, g, h, a, 0x76f988da + (w7 += sigma1(w5) + w0 + sigma0(w8)));
        Round(a, b, c, d, e, f, g, h, 0x983e5152 + (w8 += sigma1(w6) + w1 + sigma0(w9)));
        Round(h, a, b, c, d, e, f, g, 0xa831c66d + (w9 += sigma1(w7) + w2 + sigma0(w10)));
        Round(g, h, a, b, c, d, e, f, 0xb00327c8 + (w10 += sigma1(w8) + w3 + sigma0(w11)));
        Round(f, g, h, a, b, c, d, e, 0xbf597fc7 + (w11 += sigma1(w9) + w4 + sigma0(w12)));
        Round(e, f, g, h, a, b, c, d, 0xc6e00bf3 + (w12 += sigma1(w10) + w5 + sigma0(w13)));
        Round(d, e, f, g, h, a, b, c, 0xd5a79147 + (w13 += sigma1(w11) + w6 + sigma0(w14)));
        Round(c, d, e, f, g, h, a, b, 0x06ca6351 + (w14 += sigma1(w12) + w7 + sigma0(w15)));
        Round(b, c, d, e, f, g, h, a, 0x14292967 + (w15 += sigma1(w13) + w8 + sigma0(w0)));
        Round(a, b, c, d, e, f, g, h, 0x27b70a85 + (w0 += sigma1(w14) + w9 + sigma0(w1)));
        Round(h, a, b, c, d, e, f, g, 0x2e1b2138 + (w1 += sigma1(w15) + w10 + sigma0(w2)));
        Round(g, h, a, b, c, d, e, f, 0x4d2c6dfc + (w2 += sigma1(w0) + w11 + sigma0(w3)));
        Round(f, g, h, a, b, c, d, e, 0x53380d13 + (w3 += sigma1(w1) + w12 + sigma0(w4)));
        Round(e, f, g, h, a, b, c, d, 0x650a7354 + (w4 += sigma1(w2) + w13 + sigma0(w5)));
        Round(d, e, f, g, h, a, b, c, 0x766a0abb + (w5 += sigma1(w3) + w14 + sigma0(w6)));
        Round(c, d, e, f, g, h, a, b, 0x81c2c92e + (w6 += sigma1(w4) + w15 + sigma0(w7)));
        Round(b, c, d, e, f, g, h, a, 0x92722c85 + (w7 += sigma1(w5) + w0 + sigma0(w8)));
        Round(a, b, c, d, e, f, g, h, 0xa2bfe8a1 + (w8 += sigma1(w6) + w1 + sigma0(w9)));
        Round(h, a, b, c, d, e, f, g, 0xa81a664b + (w9 += sigma1(w7) + w2 + sigma0(w10)));
        Round(g, h, a, b, c, d, e, f, 0xc24b8b70 + (w10 += sigma1(w8) + w3 + sigma0(w11)));
        Round(f, g, h, a, b, c, d, e, 0xc76c51a3 + (w11 += sigma1(w9) + w4 + sigma0(w12)));
        Round(e, f, g, h, a, b, c, d, 0xd192e819 + (w12 += sigma1(w10) + w5 + sigma0(w13)));
        Round(d, e, f, g, h, a, b, c, 0xd6990624 + (w13 += sigma1(w11) + w6 + sigma0(w14)));
        Round(c, d, e, f, g, h, a, b, 0xf40e3585 + (w14 += sigma1(w12) + w7 + sigma0(w15)));
        Round(b, c, d, e, f, g, h, a, 0x106aa070 + (w15 += sigma1(w13) + w8 + sigma0(w0)));
        Round(a, b, c, d, e, f, g, h, 0x19a4c116 + (w0 += sigma1(w14) + w9 + sigma0(w1)));
        Round(h, a, b, c, d, e, f, g, 0x1e376c08 + (w1 += sigma1(w15) + w10 + sigma0(w2)));
        Round(g, h, a, b, c, d, e, f, 0x2748774c + (w2 += sigma1(w0) + w11 + sigma0(w3)));
        Round(f, g, h, a, b, c, d, e, 0x34b0bcb5 + (w3 += sigma1(w1) + w12 + sigma0(w4)));
        Round(e, f, g, h, a, b, c, d, 0x391c0cb3 + (w4 += sigma1(w2) + w13 + sigma0(w5)));
        Round(d, e, f, g, h, a, b, c, 0x4ed8aa4a + (w5 += sigma1(w3) + w14 + sigma0(w6)));
        Round(c, d, e, f, g, h, a, b, 0x5b9cca4f + (w6 += sigma1(w4) + w15 + sigma0(w7)));
        Round(b, c, d, e, f, g, h, a, 0x682e6ff3 + (w7 += sigma1(w5) + w0 + sigma0(w8)));
        Round(a, b, c, d, e, f, g, h, 0x748f82ee + (w8 += sigma1(w6) + w1 + sigma0(w9)));
        Round(h, a, b, c, d, e, f, g, 0x78a5636f + (w9 += sigma1(w7) + w2 + sigma0(w10)));
        Round(g, h, a, b, c, d, e, f, 0x84c87814 + (w10 += sigma1(w8) + w3 + sigma0(w11)));
        Round(f, g, h, a, b, c, d, e, 0x8cc70208 + (w11 += sigma1(w9) + w4 + sigma0(w12)));
        Round(e, f, g, h, a, b, c, d, 0x90befffa + (w12 += sigma1(w10) + w5 + sigma0(w13)));
        Round(d, e, f, g, h, a, b, c, 0xa4506ceb + (w13 += sigma1(w11) + w6 + sigma0(w14)));
        Round(c, d, e, f, g, h, a, b, 0xbef9a3f7 + (w14 += sigma1(w12) + w7 + sigma0(w15)));
        Round(b, c, d, e, f, g, h, a, 0xc67178f2 + (w15 += sigma1(w13) + w8 + sigma0(w0)));

        // 64 rounds are a multiple of eight, so a to h are back in their own roles and can be
        // added to the matching state words.
        s[0] += a;
        s[1] += b;
        s[2] += c;
        s[3] += d;
        s[4] += e;
        s[5] += f;
        s[6] += g;
        s[7] += h;
        chunk += 64;
    }
}

// The second block of a 64-byte message is fixed: 0x80, zeros, length 512 bits.
const unsigned char PAD64[64] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00};

// Hashes 64 bytes and then hashes the digest. Both message lengths are fixed, so the padding is
// known beforehand and three block calls do the whole job. out is written only after the last read
// of in, so the two may be the same buffer here.
void TransformD64Portable(unsigned char* out, const unsigned char* in)
{
    uint32_t s[8];
    std::memcpy(s, INIT, sizeof(s));
    TransformPortable(s, in, 1);
    TransformPortable(s, PAD64, 1);

    // Second pass: the 32-byte digest, 0x80, zeros, length 256 bits, in one block.
    unsigned char block[64] = {0};
    // The state words must be turned into big-endian bytes, since the second pass reads its block
    // as a byte message.
    for (int i = 0; i < 8; i++)
        WriteBE32(block + 4 * i, s[i]);
    // The 0x80 marker follows directly after the 32 digest bytes. The length field is big-endian
    // in the last eight bytes, so 0x01 at index 62 stands for 0x0100, which is 256.
    block[32] = 0x80;
    block[62] = 0x01;
    // The second pass is a separate hash and must start again from the initial state.
    std::memcpy(s, INIT, sizeof(s));
    TransformPortable(s, block, 1);
    for (int i = 0; i < 8; i++)
        WriteBE32(out + 4 * i, s[i]);
}

typedef void (*TransformFn)(uint32_t*, const unsigned char*, size_t);
typedef void (*TransformD64Fn)(unsigned char*, const unsigned char*);

// Constant-initialised, so hashing done by other static initialisers before the detection
// below runs still gets a correct (portable) result.
TransformFn g_transform = TransformPortable;
// These pointers belong together: SHA256SetImplementation sets all of them in one go, so that
// single and paired hashing use the same implementation.
TransformD64Fn g_transform_d64 = TransformD64Portable;
TransformD64Fn g_transform_d64_2way = nullptr; // two inputs at once, where the CPU profits
// Only a record for SHA256GetImplementation; the hashing itself goes by the pointers.
SHA256Implementation g_impl = SHA256Implementation::PORTABLE;

// Tells whether the CPU offers the SHA extensions along with SSSE3 and SSE4.1. Builds for other
// processors get a plain false.
bool HaveShaNi()
{
#if defined(TOLVA_SHA256_X86)
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // Leaf 1 reports SSSE3 in bit 9 and SSE4.1 in bit 19 of ecx.
    const bool fSSSE3 = (ecx >> 9) & 1;
    const bool fSSE41 = (ecx >> 19) & 1;
    if (!fSSSE3 || !fSSE41)
        return false;
    // __cpuid_count does not check the leaf number itself, so the highest supported leaf is tested
    // before leaf 7 is read.
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    // Bit 29 of ebx in leaf 7 is the SHA extensions flag.
    return (ebx >> 29) & 1;
#else
    return false;
#endif
}

// The comma expression exists for its side effect: it runs the detection once during static
// initialisation and drops the returned name.
const bool g_fDetected = (SHA256AutoDetect(), true);

} // namespace

bool SHA256ImplementationAvailable(SHA256Implementation impl)
{
    switch (impl) {
    case SHA256Implementation::PORTABLE:
        return true;
    case SHA256Implementation::SHANI:
        return HaveShaNi();
    }
    // Reached only with a value outside the listed enumerators, for instance one made by a cast.
    return false;
}

// Returns false and leaves the current choice alone when the CPU cannot run impl.
bool SHA256SetImplementation(SHA256Implementation impl)
{
    if (!SHA256ImplementationAvailable(impl))
        return false;
    switch (impl) {
    case SHA256Implementation::PORTABLE:
        g_transform = TransformPortable;
        g_transform_d64 = TransformD64Portable;
        // Must go back to null, or SHA256D64 would keep sending pairs to the SHA-NI routine.
        g_transform_d64_2way = nullptr;
        break;
    case SHA256Implementation::SHANI:
#if defined(TOLVA_SHA256_X86)
        g_transform = sha256_shani::Transform;
        g_transform_d64 = sha256_shani::TransformD64;
        g_transform_d64_2way = sha256_shani::TransformD64_2Way;
#endif
        // In a build without the x86 macro this case is never reached, because the availability
        // check above has already refused it.
        break;
    }
    g_impl = impl;
    return true;
}

SHA256Implementation SHA256GetImplementation()
{
    return g_impl;
}

// May be called again at any later time; it repeats the choice, replaces whatever was set before
// and returns the name of the result.
std::string SHA256AutoDetect()
{
    (void)g_fDetected;
    // The forced-portable test comes first and short-circuits, so SHA-NI is not even tried when it
    // holds.
    if (!CryptoPortableForced() && SHA256SetImplementation(SHA256Implementation::SHANI))
        return "shani";
    SHA256SetImplementation(SHA256Implementation::PORTABLE);
    return "portable";
}

CSHA256::CSHA256()
{
    std::memcpy(s, INIT, sizeof(s));
}

CSHA256& CSHA256::Write(const unsigned char* data, size_t len)
{
    // Whole runs of blocks go to the block function in one call: SHA-NI keeps its state in registers across them.
    stream.WriteBlocks(data, len, [this](const unsigned char* blocks, size_t n) { g_transform(s, blocks, n); });
    return *this;
}

void CSHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    // The length goes into the padding in bits, so the byte count is multiplied by 8: 64 bytes
    // give 512.
    WriteBE64(sizedesc, stream.Size() << 3);
    // Padding runs the last block or blocks through s, so the digest can be read only after this
    // call.
    stream.Pad(sizedesc, [this](const unsigned char* block) { g_transform(s, block, 1); });
    for (int i = 0; i < 8; i++)
        WriteBE32(hash + 4 * i, s[i]);
}

CSHA256& CSHA256::Reset()
{
    // Buffered bytes and the length count have to go together with the state, or the old message
    // would leak into the next hash.
    stream.Reset();
    std::memcpy(s, INIT, sizeof(s));
    return *this;
}

// Writes 32 bytes to out for each 64 bytes of in; blocks counts these inputs, and 0 writes
// nothing.
void SHA256D64(unsigned char* out, const unsigned char* in, size_t blocks)
{
    if (g_transform_d64_2way) {
        // With blocks at 5 this loop runs twice and leaves one input for the loop below, which
        // advances out by 160 bytes and in by 320 altogether.
        while (blocks >= 2) {
            g_transform_d64_2way(out, in);
            out += 64;
            in += 128;
            blocks -= 2;
        }
    }
    // Handles the odd input left over, or all of them when there is no paired routine.
    while (blocks--) {
        g_transform_d64(out, in);
        out += 32;
        in += 64;
    }
}
