/*
 * Mixes key and message into a pair of 32-byte values, K and V, in the constructor, then stretches
 * V into output by repeated HMAC in Generate. Each HMAC overwrites K or V in place, so the order
 * of the updates decides the byte stream.
 */
#include "crypto/rfc6979_hmac_sha256.h"

#include "crypto/hmac_sha256.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace {
const unsigned char zero[1] = {0x00};
const unsigned char one[1] = {0x01};
} // namespace

RFC6979_HMAC_SHA256::RFC6979_HMAC_SHA256(const unsigned char* key, size_t keylen, const unsigned char* msg, size_t msglen) : retry(false)
{
    std::memset(V, 0x01, sizeof(V));
    std::memset(K, 0x00, sizeof(K));

    CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Write(zero, sizeof(zero)).Write(key, keylen).Write(msg, msglen).Finalize(K);
    CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Finalize(V);
    // The second pass runs on the updated K and V, with one instead of zero as the separator byte.
    CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Write(one, sizeof(one)).Write(key, keylen).Write(msg, msglen).Finalize(K);
    CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Finalize(V);
}

RFC6979_HMAC_SHA256::~RFC6979_HMAC_SHA256()
{
    // Volatile stores: a plain memset of a dying object may be dropped by the optimiser.
    volatile unsigned char* pV = V;
    for (size_t i = 0; i < sizeof(V); i++)
        pV[i] = 0x01;
    OPENSSL_cleanse(K, sizeof(K));
}

void RFC6979_HMAC_SHA256::Generate(unsigned char* output, size_t outlen)
{
    if (retry) {
        CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Write(zero, sizeof(zero)).Finalize(K);
        CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Finalize(V);
    }

    while (outlen > 0) {
        CHMAC_SHA256(K, sizeof(K)).Write(V, sizeof(V)).Finalize(V);
        // For outlen 40 the loop copies 32 bytes and then 8; the other 24 bytes of V are dropped,
        // not kept for the next call.
        size_t len = std::min(outlen, sizeof(V));
        std::memcpy(output, V, len);
        output += len;
        outlen -= len;
    }

    // Set even when outlen was zero, so the next call updates K and V first.
    retry = true;
}
