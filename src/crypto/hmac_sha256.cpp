/*
 * Keys an outer and an inner SHA-256 state with one 64-byte block each, then hashes the inner
 * digest into the outer state.
 */
#include "crypto/hmac_sha256.h"

#include <openssl/crypto.h>

#include <cstring>

CHMAC_SHA256::CHMAC_SHA256(const unsigned char* key, size_t keylen)
{
    unsigned char rkey[64];
    if (keylen <= 64) {
        // memcpy must not be given a null pointer even for zero bytes; an empty key skips it and
        // becomes 64 zero bytes.
        if (keylen > 0)
            std::memcpy(rkey, key, keylen);
        std::memset(rkey + keylen, 0, 64 - keylen);
    } else {
        CSHA256().Write(key, keylen).Finalize(rkey);
        std::memset(rkey + 32, 0, 32);
    }

    for (int n = 0; n < 64; n++)
        rkey[n] ^= 0x5c;
    outer.Write(rkey, 64);

    for (int n = 0; n < 64; n++)
        rkey[n] ^= 0x5c ^ 0x36;
    inner.Write(rkey, 64);
    OPENSSL_cleanse(rkey, sizeof(rkey));
}

void CHMAC_SHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char temp[32];
    inner.Finalize(temp);
    outer.Write(temp, 32).Finalize(hash);
    OPENSSL_cleanse(temp, sizeof(temp));
}
