/*
 * Scrambles a 1600-bit Keccak state in place through 24 rounds, as the mixing step between
 * absorbed blocks and before a digest is read. CKeccak512 XORs a 72-byte block into the first nine
 * lanes, then calls through a function pointer that leads here, either directly or by way of the
 * BMI unit's Permute. The lanes are loaded into locals, pass through the rounds and are stored
 * back at the end. The rotation offsets and round constants come from the compile-time table KC,
 * and no other state is kept between calls.
 */
#ifndef TOLVA_CRYPTO_KECCAK512_PERMUTATION_H
#define TOLVA_CRYPTO_KECCAK512_PERMUTATION_H

// The Keccak-f[1600] permutation's source, included inside an unnamed namespace by each unit
// that runs it: keccak512.cpp for the portable code, keccak512_bmi.cpp built with BMI1 (and-not)
// and BMI2 (rotate into a fresh register), where the same source needs about a fifth fewer
// instructions. The unnamed namespace gives every unit its own copy, compiled with that unit's
// flags, so the linker never swaps one for the other. The includer brings in <cstdint> and
// crypto/keccak512_tables.h first.

inline uint64_t Rotl(uint64_t x, unsigned n) { return (x << n) | (x >> ((64 - n) & 63)); }

// Keccak-f[1600] on 25 lanes, lane (x, y) at index x + 5y. Unrolled over the lanes, two
// rounds per pass (state a -> e -> a), so that lanes change names instead of moving, and theta,
// rho, pi, chi and iota run as one step per output plane.
inline void KeccakF1600(uint64_t st[25])
{
    // From here to the final stores the work is done on locals, so st holds the old state until
    // the loop has ended.
    uint64_t a0 = st[0], a1 = st[1], a2 = st[2], a3 = st[3], a4 = st[4];
    uint64_t a5 = st[5], a6 = st[6], a7 = st[7], a8 = st[8], a9 = st[9];
    uint64_t a10 = st[10], a11 = st[11], a12 = st[12], a13 = st[13], a14 = st[14];
    uint64_t a15 = st[15], a16 = st[16], a17 = st[17], a18 = st[18], a19 = st[19];
    uint64_t a20 = st[20], a21 = st[21], a22 = st[22], a23 = st[23], a24 = st[24];
    // Left uninitialised because the first half of each pass assigns all 25 before the second half
    // reads them.
    uint64_t e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12;
    uint64_t e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    // The step of two needs an even round count, so that the result ends in the a lanes. The last
    // pass has round = 22 and uses rc[22] and rc[23].
    for (int round = 0; round < 24; round += 2) {
        uint64_t c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, b0, b1, b2, b3, b4;
        // Theta first takes the parity of each column x, the five lanes whose index is x modulo 5.
        c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
        c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
        c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
        c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
        c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
        // Column x is corrected by the parity of column x - 1 and that of column x + 1 rotated by
        // one, indices wrapping modulo 5: d0 uses c4 and c1.
        d0 = c4 ^ Rotl(c1, 1);
        d1 = c0 ^ Rotl(c2, 1);
        d2 = c1 ^ Rotl(c3, 1);
        d3 = c2 ^ Rotl(c4, 1);
        d4 = c3 ^ Rotl(c0, 1);
        // The source lanes follow from pi, which moves (x, y) to (y, 2x + 3y): a6 is (1, 1), goes
        // to (1, 0) and so becomes b1. The d and rho indices belong to the source lane, not the
        // destination. With rho[0] = 0, the mask in Rotl keeps the right shift at 0 instead of an
        // undefined 64.
        b0 = Rotl(a0 ^ d0, keccak512_tables::KC.rho[0]);
        b1 = Rotl(a6 ^ d1, keccak512_tables::KC.rho[6]);
        b2 = Rotl(a12 ^ d2, keccak512_tables::KC.rho[12]);
        b3 = Rotl(a18 ^ d3, keccak512_tables::KC.rho[18]);
        b4 = Rotl(a24 ^ d4, keccak512_tables::KC.rho[24]);
        // Chi, the one nonlinear step, needs all five b values unchanged, hence the separate
        // outputs. Where b0 = 0, b1 = 0 and b2 = 1 in some bit, that bit of e0 becomes 1.
        e0 = b0 ^ (~b1 & b2);
        e1 = b1 ^ (~b2 & b3);
        e2 = b2 ^ (~b3 & b4);
        e3 = b3 ^ (~b4 & b0);
        e4 = b4 ^ (~b0 & b1);
        // Output plane y = 1: a3 is (3, 0) and lands on (0, 6 mod 5) = (0, 1), index 5, after a
        // rotation by 28.
        b0 = Rotl(a3 ^ d3, keccak512_tables::KC.rho[3]);
        b1 = Rotl(a9 ^ d4, keccak512_tables::KC.rho[9]);
        b2 = Rotl(a10 ^ d0, keccak512_tables::KC.rho[10]);
        b3 = Rotl(a16 ^ d1, keccak512_tables::KC.rho[16]);
        b4 = Rotl(a22 ^ d2, keccak512_tables::KC.rho[22]);
        e5 = b0 ^ (~b1 & b2);
        e6 = b1 ^ (~b2 & b3);
        e7 = b2 ^ (~b3 & b4);
        e8 = b3 ^ (~b4 & b0);
        e9 = b4 ^ (~b0 & b1);
        b0 = Rotl(a1 ^ d1, keccak512_tables::KC.rho[1]);
        b1 = Rotl(a7 ^ d2, keccak512_tables::KC.rho[7]);
        b2 = Rotl(a13 ^ d3, keccak512_tables::KC.rho[13]);
        b3 = Rotl(a19 ^ d4, keccak512_tables::KC.rho[19]);
        b4 = Rotl(a20 ^ d0, keccak512_tables::KC.rho[20]);
        e10 = b0 ^ (~b1 & b2);
        e11 = b1 ^ (~b2 & b3);
        e12 = b2 ^ (~b3 & b4);
        e13 = b3 ^ (~b4 & b0);
        e14 = b4 ^ (~b0 & b1);
        // Output plane y = 3: a4 is (4, 0) and lands on (0, 8 mod 5) = (0, 3), index 15.
        b0 = Rotl(a4 ^ d4, keccak512_tables::KC.rho[4]);
        b1 = Rotl(a5 ^ d0, keccak512_tables::KC.rho[5]);
        b2 = Rotl(a11 ^ d1, keccak512_tables::KC.rho[11]);
        b3 = Rotl(a17 ^ d2, keccak512_tables::KC.rho[17]);
        b4 = Rotl(a23 ^ d3, keccak512_tables::KC.rho[23]);
        e15 = b0 ^ (~b1 & b2);
        e16 = b1 ^ (~b2 & b3);
        e17 = b2 ^ (~b3 & b4);
        e18 = b3 ^ (~b4 & b0);
        e19 = b4 ^ (~b0 & b1);
        b0 = Rotl(a2 ^ d2, keccak512_tables::KC.rho[2]);
        b1 = Rotl(a8 ^ d3, keccak512_tables::KC.rho[8]);
        b2 = Rotl(a14 ^ d4, keccak512_tables::KC.rho[14]);
        b3 = Rotl(a15 ^ d0, keccak512_tables::KC.rho[15]);
        b4 = Rotl(a21 ^ d1, keccak512_tables::KC.rho[21]);
        e20 = b0 ^ (~b1 & b2);
        e21 = b1 ^ (~b2 & b3);
        e22 = b2 ^ (~b3 & b4);
        e23 = b3 ^ (~b4 & b0);
        e24 = b4 ^ (~b0 & b1);
        // Iota touches lane 0 alone and must come before the parities below, which already belong
        // to the next round. In the first pass rc[0] = 1 flips just bit 0.
        e0 ^= keccak512_tables::KC.rc[round];
        // The odd-numbered round repeats the same steps with the roles of a and e exchanged; a
        // change to one half has to be mirrored in the other.
        c0 = e0 ^ e5 ^ e10 ^ e15 ^ e20;
        c1 = e1 ^ e6 ^ e11 ^ e16 ^ e21;
        c2 = e2 ^ e7 ^ e12 ^ e17 ^ e22;
        c3 = e3 ^ e8 ^ e13 ^ e18 ^ e23;
        c4 = e4 ^ e9 ^ e14 ^ e19 ^ e24;
        d0 = c4 ^ Rotl(c1, 1);
        d1 = c0 ^ Rotl(c2, 1);
        d2 = c1 ^ Rotl(c3, 1);
        d3 = c2 ^ Rotl(c4, 1);
        d4 = c3 ^ Rotl(c0, 1);
        b0 = Rotl(e0 ^ d0, keccak512_tables::KC.rho[0]);
        b1 = Rotl(e6 ^ d1, keccak512_tables::KC.rho[6]);
        b2 = Rotl(e12 ^ d2, keccak512_tables::KC.rho[12]);
        b3 = Rotl(e18 ^ d3, keccak512_tables::KC.rho[18]);
        b4 = Rotl(e24 ^ d4, keccak512_tables::KC.rho[24]);
        // Overwriting a lanes is possible here because the rest of this round reads just e, b, c
        // and d values.
        a0 = b0 ^ (~b1 & b2);
        a1 = b1 ^ (~b2 & b3);
        a2 = b2 ^ (~b3 & b4);
        a3 = b3 ^ (~b4 & b0);
        a4 = b4 ^ (~b0 & b1);
        b0 = Rotl(e3 ^ d3, keccak512_tables::KC.rho[3]);
        b1 = Rotl(e9 ^ d4, keccak512_tables::KC.rho[9]);
        b2 = Rotl(e10 ^ d0, keccak512_tables::KC.rho[10]);
        b3 = Rotl(e16 ^ d1, keccak512_tables::KC.rho[16]);
        b4 = Rotl(e22 ^ d2, keccak512_tables::KC.rho[22]);
        a5 = b0 ^ (~b1 & b2);
        a6 = b1 ^ (~b2 & b3);
        a7 = b2 ^ (~b3 & b4);
        a8 = b3 ^ (~b4 & b0);
        a9 = b4 ^ (~b0 & b1);
        b0 = Rotl(e1 ^ d1, keccak512_tables::KC.rho[1]);
        b1 = Rotl(e7 ^ d2, keccak512_tables::KC.rho[7]);
        b2 = Rotl(e13 ^ d3, keccak512_tables::KC.rho[13]);
        b3 = Rotl(e19 ^ d4, keccak512_tables::KC.rho[19]);
        b4 = Rotl(e20 ^ d0, keccak512_tables::KC.rho[20]);
        a10 = b0 ^ (~b1 & b2);
        a11 = b1 ^ (~b2 & b3);
        a12 = b2 ^ (~b3 & b4);
        a13 = b3 ^ (~b4 & b0);
        a14 = b4 ^ (~b0 & b1);
        b0 = Rotl(e4 ^ d4, keccak512_tables::KC.rho[4]);
        b1 = Rotl(e5 ^ d0, keccak512_tables::KC.rho[5]);
        b2 = Rotl(e11 ^ d1, keccak512_tables::KC.rho[11]);
        b3 = Rotl(e17 ^ d2, keccak512_tables::KC.rho[17]);
        b4 = Rotl(e23 ^ d3, keccak512_tables::KC.rho[23]);
        a15 = b0 ^ (~b1 & b2);
        a16 = b1 ^ (~b2 & b3);
        a17 = b2 ^ (~b3 & b4);
        a18 = b3 ^ (~b4 & b0);
        a19 = b4 ^ (~b0 & b1);
        b0 = Rotl(e2 ^ d2, keccak512_tables::KC.rho[2]);
        b1 = Rotl(e8 ^ d3, keccak512_tables::KC.rho[8]);
        b2 = Rotl(e14 ^ d4, keccak512_tables::KC.rho[14]);
        b3 = Rotl(e15 ^ d0, keccak512_tables::KC.rho[15]);
        b4 = Rotl(e21 ^ d1, keccak512_tables::KC.rho[21]);
        a20 = b0 ^ (~b1 & b2);
        a21 = b1 ^ (~b2 & b3);
        a22 = b2 ^ (~b3 & b4);
        a23 = b3 ^ (~b4 & b0);
        a24 = b4 ^ (~b0 & b1);
        // Constant of the odd round; in the last pass rc[23] flips bits 3, 15, 31 and 63.
        a0 ^= keccak512_tables::KC.rc[round + 1];
    }
    // Lane order is the same as on entry, so the caller can XOR in the next block or read the
    // digest from st[0] to st[7].
    st[0] = a0; st[1] = a1; st[2] = a2; st[3] = a3; st[4] = a4;
    st[5] = a5; st[6] = a6; st[7] = a7; st[8] = a8; st[9] = a9;
    st[10] = a10; st[11] = a11; st[12] = a12; st[13] = a13; st[14] = a14;
    st[15] = a15; st[16] = a16; st[17] = a17; st[18] = a18; st[19] = a19;
    st[20] = a20; st[21] = a21; st[22] = a22; st[23] = a23; st[24] = a24;
}

#endif // TOLVA_CRYPTO_KECCAK512_PERMUTATION_H
