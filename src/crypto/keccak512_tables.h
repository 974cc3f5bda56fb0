#ifndef TOLVA_CRYPTO_KECCAK512_TABLES_H
#define TOLVA_CRYPTO_KECCAK512_TABLES_H

// Keccak-f[1600]'s round constants and rotation offsets, shared by the portable permutation and
// the BMI one (data only, so the fast unit's instruction flags reach no shared code).

#include <cstdint>

namespace keccak512_tables {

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

} // namespace keccak512_tables

#endif // TOLVA_CRYPTO_KECCAK512_TABLES_H
