#ifndef TOLVA_CRYPTO_SHA512_H
#define TOLVA_CRYPTO_SHA512_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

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

#endif // TOLVA_CRYPTO_SHA512_H
