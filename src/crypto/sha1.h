#ifndef TOLVA_CRYPTO_SHA1_H
#define TOLVA_CRYPTO_SHA1_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

/**
 * Incremental SHA-1 (FIPS 180-4), kept only for the script opcode that asks for it.
 * Finalize() writes 20 bytes and leaves the object spent until Reset().
 */
class CSHA1
{
private:
    uint32_t s[5];
    CBlockBuffer<64> stream;

public:
    static const size_t OUTPUT_SIZE = 20;

    CSHA1();
    CSHA1& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA1& Reset();
};

#endif // TOLVA_CRYPTO_SHA1_H
