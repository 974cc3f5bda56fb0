/*
 * Brings the key to one block at construction and starts the outer and inner hashes from its two
 * masked forms, so finishing only has to feed the inner digest through the outer hash.
 */
#include "crypto/hmac.h"

#include "crypto/hmac_sha256.h"
#include "crypto/hmac_sha512.h"

#include <openssl/crypto.h>

#include <cstring>

template <typename Derived, typename H, size_t BLOCK>
CHMAC<Derived, H, BLOCK>::CHMAC(const unsigned char* key, size_t keylen)
{
    static_assert(H::OUTPUT_SIZE <= BLOCK, "a hashed key must fit in a block");
    unsigned char rkey[BLOCK];
    if (keylen <= BLOCK) {
        if (keylen > 0)
            std::memcpy(rkey, key, keylen);
        std::memset(rkey + keylen, 0, BLOCK - keylen);
    } else {
        H().Write(key, keylen).Finalize(rkey);
        std::memset(rkey + H::OUTPUT_SIZE, 0, BLOCK - H::OUTPUT_SIZE);
    }

    for (size_t n = 0; n < BLOCK; n++)
        rkey[n] ^= 0x5c;
    outer.Write(rkey, BLOCK);

    // The block still carries 0x5c, so one XOR both removes it and applies 0x36: key byte 0x01 is
    // 0x5d here and becomes 0x37.
    for (size_t n = 0; n < BLOCK; n++)
        rkey[n] ^= 0x5c ^ 0x36;
    inner.Write(rkey, BLOCK);
    OPENSSL_cleanse(rkey, sizeof(rkey));
}

template <typename Derived, typename H, size_t BLOCK>
void CHMAC<Derived, H, BLOCK>::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char temp[H::OUTPUT_SIZE];
    inner.Finalize(temp);
    outer.Write(temp, sizeof(temp)).Finalize(hash);
    OPENSSL_cleanse(temp, sizeof(temp));
}

// The template bodies live in this unit, so each further hash needs its own line here.
template class CHMAC<CHMAC_SHA256, CSHA256, 64>;
template class CHMAC<CHMAC_SHA512, CSHA512, 128>;
