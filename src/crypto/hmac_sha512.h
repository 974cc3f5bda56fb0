#ifndef TOLVA_CRYPTO_HMAC_SHA512_H
#define TOLVA_CRYPTO_HMAC_SHA512_H

#include "crypto/sha512.h"

#include <cstddef>
#include <cstdint>

/**
 * HMAC-SHA512 (RFC 2104). Keys longer than 128 bytes are hashed first. The key is taken at
 * construction; Finalize() writes 64 bytes and may be called once.
 */
class CHMAC_SHA512
{
private:
    CSHA512 outer;
    CSHA512 inner;

public:
    static const size_t OUTPUT_SIZE = 64;

    CHMAC_SHA512(const unsigned char* key, size_t keylen);
    CHMAC_SHA512& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

#endif // TOLVA_CRYPTO_HMAC_SHA512_H
