#ifndef TOLVA_CRYPTO_SHA512_H
#define TOLVA_CRYPTO_SHA512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * Incremental SHA-512 (FIPS 180-4), 128-byte blocks. Finalize() writes 64 bytes and leaves the
 * object spent until Reset().
 */
class CSHA512
{
private:
    uint64_t s[8];
    CBlockBuffer<128> stream;

public:
    static const size_t OUTPUT_SIZE = 64;

    CSHA512();
    CSHA512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA512& Reset();
};

/** The block functions available to SHA512SetImplementation. */
enum class SHA512Implementation {
    PORTABLE, //!< plain C++, any CPU
    AVX2,     //!< x86 AVX2 message expansion, BMI2 rounds
};

/**
 * Picks the fastest block function this CPU supports (the portable one when
 * TOLVA_CRYPTO_PORTABLE is set) and returns its name. Runs once by itself before main();
 * calling it again is harmless. Not to be called while other threads hash.
 */
std::string SHA512AutoDetect();

/** True when the CPU (and this build) can run the given implementation. */
bool SHA512ImplementationAvailable(SHA512Implementation impl);

/**
 * Forces one implementation (tests compare them); returns false and changes nothing when it is
 * not available. Not to be called while other threads hash.
 */
bool SHA512SetImplementation(SHA512Implementation impl);

/** The implementation in use. */
SHA512Implementation SHA512GetImplementation();

#endif // TOLVA_CRYPTO_SHA512_H
