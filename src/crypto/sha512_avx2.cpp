// SHA-512 block function for x86 with AVX2 and BMI2. This unit alone is built with -mavx2 -mbmi2;
// sha512.cpp calls it only after CPUID (and the OS's saved-register mask) has shown both exist.
//
// Two blocks are expanded at once, one in each 128-bit half of a 256-bit register, two schedule
// words per half per step; the rounds then run on scalar registers, where BMI2's rotate without
// flags keeps the three sigma rotations independent.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace sha512_avx2 {
namespace {

alignas(32) const uint64_t K[80] = {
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

inline __m256i Rotr64(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

inline __m256i SmallSigma0(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(Rotr64(x, 1), Rotr64(x, 8)), _mm256_srli_epi64(x, 7));
}

inline __m256i SmallSigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(Rotr64(x, 19), Rotr64(x, 61)), _mm256_srli_epi64(x, 6));
}

/**
 * W[t] + K[t] for t = 0 .. 79 of two blocks: wk[2 * t + 0 .. 1] hold (word pair t/2 of the first
 * block), wk[160 + ...] the second. With one block, both halves expand it.
 */
inline void Expand2(uint64_t* wk0, uint64_t* wk1, const unsigned char* p0, const unsigned char* p1)
{
    // Byte reversal of each 64-bit word, in both halves.
    const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    __m256i w[8]; // the last 16 words: w[j] holds words 2j, 2j+1 (mod 16) of each block
    for (int j = 0; j < 8; j++) {
        const __m128i lo = _mm_loadu_si128((const __m128i*)(p0 + 16 * j));
        const __m128i hi = _mm_loadu_si128((const __m128i*)(p1 + 16 * j));
        w[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
    }
    for (int j = 0; j < 8; j++) {
        const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)(K + 2 * j)));
        const __m256i sum = _mm256_add_epi64(w[j], k);
        _mm_store_si128((__m128i*)(wk0 + 2 * j), _mm256_castsi256_si128(sum));
        _mm_store_si128((__m128i*)(wk1 + 2 * j), _mm256_extracti128_si256(sum, 1));
    }
    for (int t = 16; t < 80; t += 2) {
        const int j = (t / 2) & 7;
        // W[t-16], W[t-15] is w[j]; W[t-15], W[t-14] straddles w[j] and w[j+1]; W[t-7], W[t-6]
        // straddles w[j+4] and w[j+5]; W[t-2], W[t-1] is w[j+7].
        const __m256i w15 = _mm256_alignr_epi8(w[(j + 1) & 7], w[j], 8);
        const __m256i w7 = _mm256_alignr_epi8(w[(j + 5) & 7], w[(j + 4) & 7], 8);
        const __m256i w2 = w[(j + 7) & 7];
        const __m256i next = _mm256_add_epi64(_mm256_add_epi64(w[j], SmallSigma0(w15)),
                                              _mm256_add_epi64(w7, SmallSigma1(w2)));
        w[j] = next;
        const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)(K + t)));
        const __m256i sum = _mm256_add_epi64(next, k);
        _mm_store_si128((__m128i*)(wk0 + t), _mm256_castsi256_si128(sum));
        _mm_store_si128((__m128i*)(wk1 + t), _mm256_extracti128_si256(sum, 1));
    }
}

inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, and this round's b ^ c is the previous round's a ^ b:
// carried in ab, it saves two operations a round. h + W + K is added before the sigma sums are.
#define ROUND(a, b, c, d, e, f, g, h, i)                                                            \
    do {                                                                                            \
        const uint64_t t1 = h + wk[i] + (g ^ (e & (f ^ g))) + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)); \
        const uint64_t abNew = a ^ b;                                                               \
        const uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((abNew & bc) ^ b);          \
        bc = abNew;                                                                                 \
        d += t1;                                                                                    \
        h = t1 + t2;                                                                                \
    } while (0)

inline void Rounds(uint64_t* s, const uint64_t* wk)
{
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    uint64_t bc = b ^ c;
#pragma GCC unroll 2
    for (int i = 0; i < 80; i += 8) {
        ROUND(a, b, c, d, e, f, g, h, i + 0);
        ROUND(h, a, b, c, d, e, f, g, i + 1);
        ROUND(g, h, a, b, c, d, e, f, i + 2);
        ROUND(f, g, h, a, b, c, d, e, i + 3);
        ROUND(e, f, g, h, a, b, c, d, i + 4);
        ROUND(d, e, f, g, h, a, b, c, i + 5);
        ROUND(c, d, e, f, g, h, a, b, i + 6);
        ROUND(b, c, d, e, f, g, h, a, i + 7);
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

#undef ROUND

} // namespace

void Transform(uint64_t* s, const unsigned char* blocks, size_t n)
{
    alignas(32) uint64_t wk0[80];
    alignas(32) uint64_t wk1[80];
    while (n >= 2) {
        Expand2(wk0, wk1, blocks, blocks + 128);
        Rounds(s, wk0);
        Rounds(s, wk1);
        blocks += 256;
        n -= 2;
    }
    if (n == 1) {
        Expand2(wk0, wk1, blocks, blocks);
        Rounds(s, wk0);
    }
}

} // namespace sha512_avx2

#endif
