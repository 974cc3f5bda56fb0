#ifndef TOLVA_CRYPTO_HMAC_SHA512_H
#define TOLVA_CRYPTO_HMAC_SHA512_H

#include "crypto/hmac.h"
#include "crypto/sha512.h"

#include <cstddef>

/**
 * HMAC-SHA512 (RFC 2104). Keys longer than 128 bytes are hashed first. The key is taken at
 * construction; Finalize() writes 64 bytes and may be called once.
 */
class CHMAC_SHA512 : public CHMAC<CHMAC_SHA512, CSHA512, 128>
{
public:
    using CHMAC<CHMAC_SHA512, CSHA512, 128>::CHMAC;
};

#endif // TOLVA_CRYPTO_HMAC_SHA512_H
