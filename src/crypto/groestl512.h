#ifndef TOLVA_CRYPTO_GROESTL512_H
#define TOLVA_CRYPTO_GROESTL512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * Grøstl-512, the tweaked version of the third SHA-3 round (not "Grøstl-0"): 1024-bit
 * permutations P and Q of 14 rounds each, output transformation truncated to 512 bits.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CGroestl512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 128;

    CGroestl512();
    CGroestl512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CGroestl512& Reset();

private:
    uint64_t h[16]; //!< column j of the state, row r in bits 8r..8r+7
    CBlockBuffer<BLOCK_SIZE> stream;
};

/** The permutation code available to Groestl512SetImplementation. */
enum class Groestl512Implementation {
    PORTABLE, //!< table lookups, any CPU
    AESNI,    //!< x86 AES-NI S-box and SSSE3 shuffles
    VAES,     //!< 256-bit AES and AVX2: two rows per register, P and Q side by side
};

/**
 * Picks the fastest code this CPU supports (the portable one when TOLVA_CRYPTO_PORTABLE is
 * set) and returns its name. Runs once by itself before main(); calling it again is harmless.
 * Not to be called while other threads hash.
 */
std::string Groestl512AutoDetect();

/** True when the CPU (and this build) can run the given implementation. */
bool Groestl512ImplementationAvailable(Groestl512Implementation impl);

/** Forces one implementation; false, changing nothing, when it is not available. */
bool Groestl512SetImplementation(Groestl512Implementation impl);

/** The implementation in use. */
Groestl512Implementation Groestl512GetImplementation();

#endif // TOLVA_CRYPTO_GROESTL512_H
