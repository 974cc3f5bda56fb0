#ifndef TOLVA_CRYPTO_SHA256_H
#define TOLVA_CRYPTO_SHA256_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * Incremental SHA-256 (FIPS 180-4). Write() may be called any number of times with pieces of
 * any size; Finalize() writes the 32-byte digest and leaves the object spent until Reset().
 * Objects are independent and may be used on any thread.
 */
class CSHA256
{
private:
    uint32_t s[8];
    CBlockBuffer<64> stream;

public:
    static const size_t OUTPUT_SIZE = 32;

    CSHA256();
    CSHA256& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA256& Reset();
};

/** The block functions available to SHA256SetImplementation. */
enum class SHA256Implementation {
    PORTABLE, //!< plain C++, any CPU
    SHANI,    //!< x86 SHA extensions
};

/**
 * Picks the fastest block function this CPU supports (the portable one when
 * TOLVA_CRYPTO_PORTABLE is set) and returns its name. Runs once by itself
 * before main(); calling it again is harmless. Not to be called while other threads hash.
 */
std::string SHA256AutoDetect();

/** True when the CPU (and this build) can run the given implementation. */
bool SHA256ImplementationAvailable(SHA256Implementation impl);

/**
 * Forces one implementation (tests compare them); returns false and changes nothing when it is
 * not available. Not to be called while other threads hash.
 */
bool SHA256SetImplementation(SHA256Implementation impl);

/** The implementation in use. */
SHA256Implementation SHA256GetImplementation();

/**
 * Double SHA-256 of `blocks` independent 64-byte inputs (Merkle tree nodes): out receives
 * 32 * blocks bytes, SHA256(SHA256(in[64*i .. 64*i+63])) for each i.
 */
void SHA256D64(unsigned char* out, const unsigned char* in, size_t blocks);

#endif // TOLVA_CRYPTO_SHA256_H
