#ifndef TOLVA_CRYPTO_GROESTL512_TABLES_H
#define TOLVA_CRYPTO_GROESTL512_TABLES_H

// Grøstl-512's round keys for the AES-instruction paths, worked out at compile time (data only,
// so the vector units' instruction flags reach no shared code; the helpers have internal linkage).
//
// Those paths apply SubBytes with AESENCLAST, whose key is added after the S-box: adding
// MixBytes^-1(c) there is adding c after MixBytes, so each round's key carries the next round's
// constant. Their doubling also adds 0x1b to each byte it doubles, which shifts every MixBytes
// output byte by MIX_OFFSET; the keys take that off too.

namespace groestl512_tables {

constexpr int ROUNDS = 14;
constexpr unsigned SHIFT_P[8] = {0, 1, 2, 3, 4, 5, 6, 11};
constexpr unsigned SHIFT_Q[8] = {1, 3, 5, 11, 0, 2, 4, 6};

namespace {

constexpr unsigned MIX[8] = {2, 2, 3, 4, 5, 3, 5, 7}; //!< out_i = sum_k MIX[k] a_{i+k}

constexpr unsigned GfMul(unsigned a, unsigned b)
{
    unsigned r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x11B;
        b >>= 1;
    }
    return r;
}

constexpr unsigned GfInv(unsigned x)
{
    unsigned inv = 1, base = x;
    for (unsigned e = 254; e != 0; e >>= 1) {
        if (e & 1) inv = GfMul(inv, base);
        base = GfMul(base, base);
    }
    return inv;
}

/** Byte k of the shuffle for a row rotated left by s: the rotation, then the AES row shift undone. */
constexpr unsigned char MaskByte(unsigned s, int k)
{
    // AES byte k is row k % 4 of column k / 4; its inverse row shift takes it from column
    // (c - row) mod 4.
    const int c = k / 4, row = k % 4;
    const int isr = 4 * ((c - row + 4) % 4) + row;
    return (unsigned char)((isr + (int)s) & 15);
}

/** Byte j of row i of the round constant r of P (q = 0) or Q (q = 1). */
constexpr unsigned ConstantByte(int q, int r, int i, int j)
{
    if (q == 0) return i == 0 ? (unsigned)((j << 4) ^ r) : 0;
    return i == 7 ? 0xFFu ^ (unsigned)((j << 4) ^ r) : 0xFFu;
}

} // namespace

/** What MixBytes adds to every output byte when both its doublings add 0x1b. */
constexpr unsigned MIX_OFFSET = GfMul(0x1b, 2) ^ 0x1b;

struct CRoundKeys {
    alignas(16) unsigned char first[2][8][16];       //!< [P or Q][row]: round 0's constant
    alignas(16) unsigned char key[2][ROUNDS][8][16]; //!< [P or Q][round][row]: AESENCLAST's key

    constexpr CRoundKeys() : first{}, key{}
    {
        for (int q = 0; q < 2; q++)
            for (int i = 0; i < 8; i++)
                for (int j = 0; j < 16; j++) first[q][i][j] = (unsigned char)ConstantByte(q, 0, i, j);
        // Gauss-Jordan on [M | I] with M[i][j] = MIX[j - i mod 8].
        unsigned m[8][16] = {};
        for (int i = 0; i < 8; i++) {
            for (int j = 0; j < 8; j++) m[i][j] = MIX[(j - i + 8) % 8];
            m[i][8 + i] = 1;
        }
        for (int c = 0; c < 8; c++) {
            int p = c;
            while (m[p][c] == 0) p++;
            for (int j = 0; j < 16; j++) {
                const unsigned t = m[c][j];
                m[c][j] = m[p][j];
                m[p][j] = t;
            }
            const unsigned f = GfInv(m[c][c]);
            for (int j = 0; j < 16; j++) m[c][j] = GfMul(m[c][j], f);
            for (int i = 0; i < 8; i++) {
                if (i == c || m[i][c] == 0) continue;
                const unsigned g = m[i][c];
                for (int j = 0; j < 16; j++) m[i][j] ^= GfMul(g, m[c][j]);
            }
        }
        unsigned inv[8][8] = {};
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) inv[i][j] = m[i][8 + j];
        // The last round has no constant after it, only the offset. A round's constant is round
        // 0's plus the round number in every byte of one row (row 0 of P, row 7 of Q), so the
        // inverse is taken of round 0's once (few enough steps for every compiler's constant
        // evaluation) and the rest added per round.
        unsigned offset[8] = {};
        for (int i = 0; i < 8; i++)
            for (int t = 0; t < 8; t++) offset[i] ^= GfMul(inv[i][t], MIX_OFFSET);
        for (int q = 0; q < 2; q++) {
            const int rowR = q ? 7 : 0;
            for (int i = 0; i < 8; i++) {
                unsigned step[ROUNDS] = {};
                for (int r = 0; r + 1 < ROUNDS; r++) step[r] = GfMul(inv[i][rowR], unsigned(r + 1));
                for (int j = 0; j < 16; j++) {
                    unsigned base = 0;
                    for (int t = 0; t < 8; t++) base ^= GfMul(inv[i][t], ConstantByte(q, 0, t, j));
                    for (int r = 0; r < ROUNDS; r++)
                        key[q][r][i][j] = (unsigned char)(offset[i] ^ (r + 1 < ROUNDS ? base ^ step[r] : 0));
                }
            }
        }
    }
};

constexpr CRoundKeys ROUND_KEYS;

} // namespace groestl512_tables

#endif // TOLVA_CRYPTO_GROESTL512_TABLES_H
