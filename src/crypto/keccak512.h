#ifndef TOLVA_CRYPTO_KECCAK512_H
#define TOLVA_CRYPTO_KECCAK512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * Keccak-512 as submitted to the third round of the SHA-3 competition: Keccak-f[1600],
 * rate 576 bits, capacity 1024 bits, padding 0x01 ... 0x80. This is not FIPS 202 SHA3-512,
 * which pads with 0x06 and gives different digests.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CKeccak512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t RATE = 72;

    CKeccak512();
    CKeccak512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CKeccak512& Reset();

    /**
     * Finalizes with another first padding byte (the domain bits under the 0x80 end marker).
     * Finalize is FinalizeWithPadding(0x01); 0x06 gives FIPS 202 SHA3-512.
     */
    void FinalizeWithPadding(unsigned char firstPadByte, unsigned char hash[OUTPUT_SIZE]);

private:
    uint64_t state[25];
    CBlockBuffer<RATE> stream;
};

/** The permutation code available to Keccak512SetImplementation. */
enum class Keccak512Implementation {
    PORTABLE, //!< scalar, any CPU
    BMI,      //!< x86 BMI1 and BMI2 (and-not and non-destructive rotate)
};

/**
 * Picks the fastest code this CPU supports (the portable one when TOLVA_CRYPTO_PORTABLE is
 * set) and returns its name. Runs once by itself before main(); calling it again is harmless.
 * Not to be called while other threads hash.
 */
std::string Keccak512AutoDetect();

/** True when the CPU (and this build) can run the given implementation. */
bool Keccak512ImplementationAvailable(Keccak512Implementation impl);

/** Forces one implementation; false, changing nothing, when it is not available. */
bool Keccak512SetImplementation(Keccak512Implementation impl);

/** The implementation in use. */
Keccak512Implementation Keccak512GetImplementation();

#endif // TOLVA_CRYPTO_KECCAK512_H
