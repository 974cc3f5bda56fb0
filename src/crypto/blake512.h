#ifndef TOLVA_CRYPTO_BLAKE512_H
#define TOLVA_CRYPTO_BLAKE512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * BLAKE-512, the final SHA-3 candidate version (16 rounds), unsalted.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CBLAKE512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 128;

    CBLAKE512();
    CBLAKE512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CBLAKE512& Reset();

private:
    uint64_t h[8];
    CBlockBuffer<BLOCK_SIZE> stream;
};

/** The compression code available to BLAKE512SetImplementation. */
enum class BLAKE512Implementation {
    PORTABLE, //!< scalar, any CPU
    AVX2,     //!< x86 AVX2, a row of the state per register; only when set explicitly
};

/**
 * Picks the fastest code for this CPU and returns its name: the portable code, which on the
 * processors measured outruns the AVX2 one for a single message (so TOLVA_CRYPTO_PORTABLE
 * changes nothing here). Runs once by itself before main(); calling it again is harmless.
 * Not to be called while other threads hash.
 */
std::string BLAKE512AutoDetect();

/** True when the CPU (and this build) can run the given implementation. */
bool BLAKE512ImplementationAvailable(BLAKE512Implementation impl);

/** Forces one implementation; false, changing nothing, when it is not available. */
bool BLAKE512SetImplementation(BLAKE512Implementation impl);

/** The implementation in use. */
BLAKE512Implementation BLAKE512GetImplementation();

#endif // TOLVA_CRYPTO_BLAKE512_H
