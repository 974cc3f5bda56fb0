#ifndef TOLVA_CRYPTO_RIPEMD160_H
#define TOLVA_CRYPTO_RIPEMD160_H

#include "crypto/blockbuffer.h"

#include <cstddef>
#include <cstdint>

/**
 * Incremental RIPEMD-160 (ISO/IEC 10118-3): little-endian words and length. Finalize() writes
 * 20 bytes and leaves the object spent until Reset().
 */
class CRIPEMD160
{
private:
    uint32_t s[5];
    CBlockBuffer<64> stream;

public:
    static const size_t OUTPUT_SIZE = 20;

    CRIPEMD160();
    CRIPEMD160& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CRIPEMD160& Reset();
};

#endif // TOLVA_CRYPTO_RIPEMD160_H
