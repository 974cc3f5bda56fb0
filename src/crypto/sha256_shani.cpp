// SHA-256 block function on the x86 SHA extensions. This unit alone is built with -msha
// -msse4.1; sha256.cpp calls it only after CPUID has shown the instructions exist.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sha256_shani {

namespace {

alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t INIT[8] = {0x6a09e667ul, 0xbb67ae85ul, 0x3c6ef372ul, 0xa54ff53aul,
                          0x510e527ful, 0x9b05688cul, 0x1f83d9abul, 0x5be0cd19ul};

// Schedule words plus round constants of the fixed padding block of a 64-byte message
// (0x80, zeros, bit length 512), so that block needs no message expansion. Computed at compile
// time: a static initialiser elsewhere may hash before this unit's would have run.
struct PadSchedule {
    alignas(16) uint32_t wk[64]{};
    constexpr PadSchedule()
    {
        uint32_t w[64] = {0};
        w[0] = 0x80000000u;
        w[15] = 512;
        auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        for (int i = 0; i < 64; i++)
            wk[i] = w[i] + K[i];
    }
};

constexpr PadSchedule g_pad64;

inline __m128i ByteSwapMask()
{
    return _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
}

/** State words a..h in memory order to the (ABEF, CDGH) lanes the round instruction wants. */
inline void LoadState(const uint32_t* s, __m128i& abef, __m128i& cdgh)
{
    __m128i tmp = _mm_loadu_si128((const __m128i*)&s[0]);  // lanes: A B C D
    cdgh = _mm_loadu_si128((const __m128i*)&s[4]);         // lanes: E F G H
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                    // B A D C
    cdgh = _mm_shuffle_epi32(cdgh, 0x1B);                  // H G F E
    abef = _mm_alignr_epi8(tmp, cdgh, 8);                  // F E B A
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);               // H G D C
}

inline void StoreState(uint32_t* s, __m128i abef, __m128i cdgh)
{
    __m128i tmp = _mm_shuffle_epi32(abef, 0x1B);  // A B E F
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);          // G H C D
    abef = _mm_blend_epi16(tmp, cdgh, 0xF0);       // A B C D
    cdgh = _mm_alignr_epi8(cdgh, tmp, 8);          // E F G H
    _mm_storeu_si128((__m128i*)&s[0], abef);
    _mm_storeu_si128((__m128i*)&s[4], cdgh);
}

inline void TwoRounds4(__m128i& abef, __m128i& cdgh, __m128i wk)
{
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

/**
 * Rounds 4i .. 4i+3 with schedule vector m[i % 4]; meanwhile advances the schedule: finishes
 * m[(i+1) % 4] (words 4i+4 .. 4i+7) and starts the one after it.
 */
template <int i>
inline void QuadRound(__m128i& abef, __m128i& cdgh, __m128i* m)
{
    const __m128i wk = _mm_add_epi32(m[i % 4], _mm_load_si128((const __m128i*)&K[4 * i]));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    if constexpr (i >= 3 && i <= 14) {
        __m128i tmp = _mm_alignr_epi8(m[i % 4], m[(i + 3) % 4], 4);
        m[(i + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(i + 1) % 4], tmp), m[i % 4]);
    }
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    if constexpr (i >= 1 && i <= 12)
        m[(i + 3) % 4] = _mm_sha256msg1_epu32(m[(i + 3) % 4], m[i % 4]);
}

inline void CompressBlock(__m128i& abef_io, __m128i& cdgh_io, const unsigned char* chunk)
{
    // Locals, not the references: two references may alias, and the compiler would then store
    // and reload the state around every round instruction.
    __m128i abef = abef_io, cdgh = cdgh_io;
    const __m128i mask = ByteSwapMask();
    const __m128i abef_save = abef;
    const __m128i cdgh_save = cdgh;
    __m128i m[4];
    m[0] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 0)), mask);
    m[1] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 16)), mask);
    m[2] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 32)), mask);
    m[3] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 48)), mask);
    QuadRound<0>(abef, cdgh, m);
    QuadRound<1>(abef, cdgh, m);
    QuadRound<2>(abef, cdgh, m);
    QuadRound<3>(abef, cdgh, m);
    QuadRound<4>(abef, cdgh, m);
    QuadRound<5>(abef, cdgh, m);
    QuadRound<6>(abef, cdgh, m);
    QuadRound<7>(abef, cdgh, m);
    QuadRound<8>(abef, cdgh, m);
    QuadRound<9>(abef, cdgh, m);
    QuadRound<10>(abef, cdgh, m);
    QuadRound<11>(abef, cdgh, m);
    QuadRound<12>(abef, cdgh, m);
    QuadRound<13>(abef, cdgh, m);
    QuadRound<14>(abef, cdgh, m);
    QuadRound<15>(abef, cdgh, m);
    abef_io = _mm_add_epi32(abef, abef_save);
    cdgh_io = _mm_add_epi32(cdgh, cdgh_save);
}

/** A block whose schedule-plus-constants are already known. */
inline void CompressPrescheduled(__m128i& abef_io, __m128i& cdgh_io, const uint32_t* wk)
{
    __m128i abef = abef_io, cdgh = cdgh_io;
    const __m128i abef_save = abef;
    const __m128i cdgh_save = cdgh;
    for (int i = 0; i < 16; i++)
        TwoRounds4(abef, cdgh, _mm_load_si128((const __m128i*)&wk[4 * i]));
    abef_io = _mm_add_epi32(abef, abef_save);
    cdgh_io = _mm_add_epi32(cdgh, cdgh_save);
}

/** Two independent blocks, round by round, so each lane's round latency hides behind the other's. */
template <int i>
inline void QuadRound2(__m128i& abef0, __m128i& cdgh0, __m128i* m0, __m128i& abef1, __m128i& cdgh1, __m128i* m1)
{
    QuadRound<i>(abef0, cdgh0, m0);
    QuadRound<i>(abef1, cdgh1, m1);
}

inline void LoadMessage(__m128i* m, const unsigned char* chunk)
{
    const __m128i mask = ByteSwapMask();
    m[0] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 0)), mask);
    m[1] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 16)), mask);
    m[2] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 32)), mask);
    m[3] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(chunk + 48)), mask);
}

inline void CompressBlock2(__m128i& abef0_io, __m128i& cdgh0_io, const unsigned char* chunk0,
                           __m128i& abef1_io, __m128i& cdgh1_io, const unsigned char* chunk1)
{
    __m128i abef0 = abef0_io, cdgh0 = cdgh0_io, abef1 = abef1_io, cdgh1 = cdgh1_io;
    const __m128i abef0_save = abef0, cdgh0_save = cdgh0;
    const __m128i abef1_save = abef1, cdgh1_save = cdgh1;
    __m128i m0[4], m1[4];
    LoadMessage(m0, chunk0);
    LoadMessage(m1, chunk1);
    QuadRound2<0>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<1>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<2>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<3>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<4>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<5>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<6>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<7>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<8>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<9>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<10>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<11>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<12>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<13>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<14>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    QuadRound2<15>(abef0, cdgh0, m0, abef1, cdgh1, m1);
    abef0_io = _mm_add_epi32(abef0, abef0_save);
    cdgh0_io = _mm_add_epi32(cdgh0, cdgh0_save);
    abef1_io = _mm_add_epi32(abef1, abef1_save);
    cdgh1_io = _mm_add_epi32(cdgh1, cdgh1_save);
}

inline void CompressPrescheduled2(__m128i& abef0_io, __m128i& cdgh0_io, __m128i& abef1_io, __m128i& cdgh1_io,
                                  const uint32_t* wk)
{
    __m128i abef0 = abef0_io, cdgh0 = cdgh0_io, abef1 = abef1_io, cdgh1 = cdgh1_io;
    const __m128i abef0_save = abef0, cdgh0_save = cdgh0;
    const __m128i abef1_save = abef1, cdgh1_save = cdgh1;
    for (int i = 0; i < 16; i++) {
        const __m128i k = _mm_load_si128((const __m128i*)&wk[4 * i]);
        TwoRounds4(abef0, cdgh0, k);
        TwoRounds4(abef1, cdgh1, k);
    }
    abef0_io = _mm_add_epi32(abef0, abef0_save);
    cdgh0_io = _mm_add_epi32(cdgh0, cdgh0_save);
    abef1_io = _mm_add_epi32(abef1, abef1_save);
    cdgh1_io = _mm_add_epi32(cdgh1, cdgh1_save);
}

/** The 64-byte second block of a 32-byte message: the digest, 0x80, zeros, bit length 256. */
inline void DigestBlock(unsigned char* block, __m128i abef, __m128i cdgh)
{
    alignas(16) uint32_t s[8];
    StoreState(s, abef, cdgh);
    const __m128i mask = ByteSwapMask();
    std::memset(block, 0, 64);
    _mm_storeu_si128((__m128i*)(block + 0), _mm_shuffle_epi8(_mm_load_si128((const __m128i*)&s[0]), mask));
    _mm_storeu_si128((__m128i*)(block + 16), _mm_shuffle_epi8(_mm_load_si128((const __m128i*)&s[4]), mask));
    block[32] = 0x80;
    block[62] = 0x01;
}

inline void StoreDigest(unsigned char* out, __m128i abef, __m128i cdgh)
{
    alignas(16) uint32_t s[8];
    StoreState(s, abef, cdgh);
    const __m128i mask = ByteSwapMask();
    _mm_storeu_si128((__m128i*)(out + 0), _mm_shuffle_epi8(_mm_load_si128((const __m128i*)&s[0]), mask));
    _mm_storeu_si128((__m128i*)(out + 16), _mm_shuffle_epi8(_mm_load_si128((const __m128i*)&s[4]), mask));
}

} // namespace

void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    __m128i abef, cdgh;
    LoadState(s, abef, cdgh);
    while (blocks--) {
        CompressBlock(abef, cdgh, chunk);
        chunk += 64;
    }
    StoreState(s, abef, cdgh);
}

void TransformD64(unsigned char* out, const unsigned char* in)
{
    __m128i abef, cdgh;
    LoadState(INIT, abef, cdgh);
    CompressBlock(abef, cdgh, in);
    CompressPrescheduled(abef, cdgh, g_pad64.wk);

    alignas(16) unsigned char block[64];
    DigestBlock(block, abef, cdgh);
    LoadState(INIT, abef, cdgh);
    CompressBlock(abef, cdgh, block);
    StoreDigest(out, abef, cdgh);
}

void TransformD64_2Way(unsigned char* out, const unsigned char* in)
{
    __m128i abef0, cdgh0, abef1, cdgh1;
    LoadState(INIT, abef0, cdgh0);
    abef1 = abef0;
    cdgh1 = cdgh0;
    CompressBlock2(abef0, cdgh0, in, abef1, cdgh1, in + 64);
    CompressPrescheduled2(abef0, cdgh0, abef1, cdgh1, g_pad64.wk);

    alignas(16) unsigned char block0[64], block1[64];
    DigestBlock(block0, abef0, cdgh0);
    DigestBlock(block1, abef1, cdgh1);
    LoadState(INIT, abef0, cdgh0);
    abef1 = abef0;
    cdgh1 = cdgh0;
    CompressBlock2(abef0, cdgh0, block0, abef1, cdgh1, block1);
    StoreDigest(out, abef0, cdgh0);
    StoreDigest(out + 32, abef1, cdgh1);
}

} // namespace sha256_shani

#endif
