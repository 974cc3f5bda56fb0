#ifndef TOLVA_CRYPTO_JH512_H
#define TOLVA_CRYPTO_JH512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * JH-512, the third-round SHA-3 version with 42 rounds ("JH42"), not the earlier 35.5-round JH.
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CJH512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 64;

    CJH512();
    CJH512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CJH512& Reset();

private:
    uint64_t x[8][2]; //!< the 1024-bit state as eight 128-bit words, little-endian halves
    CBlockBuffer<BLOCK_SIZE> stream;
};

/** The compression code available to JH512SetImplementation. */
enum class JH512Implementation {
    PORTABLE, //!< 64-bit words, any CPU
    SSE2,     //!< 128-bit words in x86 SSE2 registers
    AVX2,     //!< each bit plane of the state in one x86 AVX2 register
};

/**
 * Picks the fastest code this CPU supports (the portable one when TOLVA_CRYPTO_PORTABLE is
 * set) and returns its name. Runs once by itself before main(); calling it again is harmless.
 * Not to be called while other threads hash.
 */
std::string JH512AutoDetect();

/** True when the CPU (and this build) can run the given implementation. */
bool JH512ImplementationAvailable(JH512Implementation impl);

/** Forces one implementation; false, changing nothing, when it is not available. */
bool JH512SetImplementation(JH512Implementation impl);

/** The implementation in use. */
JH512Implementation JH512GetImplementation();

#endif // TOLVA_CRYPTO_JH512_H
