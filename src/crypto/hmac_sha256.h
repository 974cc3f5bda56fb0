#ifndef TOLVA_CRYPTO_HMAC_SHA256_H
#define TOLVA_CRYPTO_HMAC_SHA256_H

#include "crypto/sha256.h"

#include <cstddef>
#include <cstdint>

/**
 * HMAC-SHA256 (RFC 2104). Keys longer than 64 bytes are hashed first. The key is taken at
 * construction; Finalize() writes 32 bytes and may be called once.
 */
class CHMAC_SHA256
{
private:
    CSHA256 outer;
    CSHA256 inner;

public:
    static const size_t OUTPUT_SIZE = 32;

    CHMAC_SHA256(const unsigned char* key, size_t keylen);
    CHMAC_SHA256& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

#endif // TOLVA_CRYPTO_HMAC_SHA256_H
