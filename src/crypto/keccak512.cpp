#include "crypto/keccak512.h"

#include "crypto/common.h"

#include <cstring>

namespace {

struct KeccakConstants {
    uint64_t rc[24];
    unsigned rho[25];
};

// Round constants come from the degree-8 LFSR x^8 + x^6 + x^5 + x^4 + 1, and the rotation
// offsets from walking (x, y) -> (y, 2x + 3y); both as the Keccak reference defines them.
constexpr KeccakConstants MakeKeccakConstants()
{
    KeccakConstants k{};
    unsigned lfsr = 1;
    for (int i = 0; i < 24; ++i) {
        uint64_t c = 0;
        for (int j = 0; j < 7; ++j) {
            if (lfsr & 1) c |= uint64_t{1} << ((1u << j) - 1);
            lfsr = (lfsr & 0x80) ? ((lfsr << 1) ^ 0x171) : (lfsr << 1);
        }
        k.rc[i] = c;
    }
    k.rho[0] = 0;
    unsigned x = 1, y = 0;
    for (unsigned t = 0; t < 24; ++t) {
        k.rho[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
        unsigned nx = y, ny = (2 * x + 3 * y) % 5;
        x = nx;
        y = ny;
    }
    return k;
}

constexpr KeccakConstants KC = MakeKeccakConstants();
static_assert(KC.rc[0] == 0x0000000000000001ULL && KC.rc[23] == 0x8000000080008008ULL, "Keccak round constants");
static_assert(KC.rho[1] == 1 && KC.rho[2] == 62 && KC.rho[24] == 14, "Keccak rotation offsets");

inline uint64_t Rotl(uint64_t x, unsigned n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

} // namespace

void KeccakF1600(uint64_t a[25])
{
    for (int round = 0; round < 24; ++round) {
        uint64_t c[5], b[25];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            uint64_t d = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
        // rho and pi: B[y, 2x + 3y] = rot(A[x, y])
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                b[y + 5 * ((2 * x + 3 * y) % 5)] = Rotl(a[x + 5 * y], KC.rho[x + 5 * y]);
            }
        }
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
        }
        a[0] ^= KC.rc[round];
    }
}

namespace {
inline void AbsorbBlock(uint64_t st[25], const unsigned char* p)
{
    for (size_t i = 0; i < CKeccak512::RATE / 8; ++i) st[i] ^= ReadLE64(p + 8 * i);
    KeccakF1600(st);
}
} // namespace

CKeccak512::CKeccak512() { Reset(); }

CKeccak512& CKeccak512::Reset()
{
    std::memset(state, 0, sizeof(state));
    nBufSize = 0;
    return *this;
}

CKeccak512& CKeccak512::Write(const unsigned char* data, size_t len)
{
    if (len == 0) return *this;
    if (nBufSize > 0) {
        size_t n = RATE - nBufSize < len ? RATE - nBufSize : len;
        std::memcpy(buf + nBufSize, data, n);
        nBufSize += n;
        data += n;
        len -= n;
        if (nBufSize < RATE) return *this;
        AbsorbBlock(state, buf);
        nBufSize = 0;
    }
    while (len >= RATE) {
        AbsorbBlock(state, data);
        data += RATE;
        len -= RATE;
    }
    if (len > 0) {
        std::memcpy(buf, data, len);
        nBufSize = len;
    }
    return *this;
}

void CKeccak512::FinalizeWithPadding(unsigned char firstPadByte, unsigned char hash[OUTPUT_SIZE])
{
    std::memset(buf + nBufSize, 0, RATE - nBufSize);
    buf[nBufSize] ^= firstPadByte;
    buf[RATE - 1] ^= 0x80;
    AbsorbBlock(state, buf);
    for (size_t i = 0; i < OUTPUT_SIZE / 8; ++i) WriteLE64(hash + 8 * i, state[i]);
}

void CKeccak512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    FinalizeWithPadding(0x01, hash);
}
