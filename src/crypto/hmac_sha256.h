#ifndef TOLVA_CRYPTO_HMAC_SHA256_H
#define TOLVA_CRYPTO_HMAC_SHA256_H

#include "crypto/hmac.h"
#include "crypto/sha256.h"

#include <cstddef>

/**
 * HMAC-SHA256 (RFC 2104). Keys longer than 64 bytes are hashed first. The key is taken at
 * construction; Finalize() writes 32 bytes and may be called once.
 */
class CHMAC_SHA256 : public CHMAC<CHMAC_SHA256, CSHA256, 64>
{
public:
    using CHMAC<CHMAC_SHA256, CSHA256, 64>::CHMAC;
};

#endif // TOLVA_CRYPTO_HMAC_SHA256_H
