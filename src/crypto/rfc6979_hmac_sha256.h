#ifndef TOLVA_CRYPTO_RFC6979_HMAC_SHA256_H
#define TOLVA_CRYPTO_RFC6979_HMAC_SHA256_H

#include <cstddef>
#include <cstdint>

/**
 * The HMAC-SHA256 deterministic generator of RFC 6979 section 3.2 (steps b to h), seeded with
 * key and message bytes exactly as given (no reduction of the message modulo a curve order).
 * Each Generate() after the first starts with the step h.3 update, so repeated calls yield the
 * successive candidates. One object serves one signing operation; K and V are wiped on
 * destruction. Not copyable.
 */
class RFC6979_HMAC_SHA256
{
private:
    unsigned char V[32];
    unsigned char K[32];
    bool retry;

public:
    RFC6979_HMAC_SHA256(const unsigned char* key, size_t keylen, const unsigned char* msg, size_t msglen);
    ~RFC6979_HMAC_SHA256();

    RFC6979_HMAC_SHA256(const RFC6979_HMAC_SHA256&) = delete;
    RFC6979_HMAC_SHA256& operator=(const RFC6979_HMAC_SHA256&) = delete;

    /** Writes outlen pseudo-random bytes. */
    void Generate(unsigned char* output, size_t outlen);
};

#endif // TOLVA_CRYPTO_RFC6979_HMAC_SHA256_H
