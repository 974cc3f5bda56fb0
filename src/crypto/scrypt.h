#ifndef TOLVA_CRYPTO_SCRYPT_H
#define TOLVA_CRYPTO_SCRYPT_H

#include <cstddef>
#include <cstdint>

/**
 * scrypt (RFC 7914): PBKDF2-HMAC-SHA256 at one iteration on both ends around ROMix with the
 * Salsa20/8 core. N must be a power of two above 1, r and p at least 1. Needs
 * N * 128 * r + 256 * r + p * 128 * r bytes of scratch, allocated and wiped inside the call.
 * Returns false (with output zero-filled) when the parameters are unusable or the scratch
 * memory cannot be obtained; true with outlen bytes in output otherwise. Thread-safe.
 */
bool scrypt(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
            unsigned char* output, uint64_t N, uint32_t r, uint32_t p, size_t outlen);

/** The same call, for the key-encryption code. */
bool scrypt_hash(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
                 unsigned char* output, uint64_t N, uint32_t r, uint32_t p, size_t outlen);

/**
 * PBKDF2 (RFC 8018) with the crypto library's HMAC-SHA256: c iterations (at least 1), dkLen
 * bytes into buf. Intermediate values are wiped before it returns. False (buf zero-filled)
 * only when the crypto library cannot provide HMAC-SHA256.
 */
bool PBKDF2_SHA256(const unsigned char* passwd, size_t passwdlen, const unsigned char* salt, size_t saltlen,
                   uint64_t c, unsigned char* buf, size_t dkLen);

/** The Salsa20/8 core of RFC 7914 section 3 on 16 words, in place. */
void salsa20_8(uint32_t B[16]);

/** BlockMix with Salsa20/8 over 2r 64-byte sub-blocks of B (32r words); Y is 32r words of scratch. */
void blockmix_salsa8(uint32_t* B, uint32_t* Y, uint32_t r);

#endif // TOLVA_CRYPTO_SCRYPT_H
