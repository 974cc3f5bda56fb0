#ifndef TOLVA_CRYPTO_HMAC_H
#define TOLVA_CRYPTO_HMAC_H

#include <cstddef>

/**
 * HMAC (RFC 2104) over hash H with BLOCK-byte blocks. Keys longer than BLOCK bytes are hashed
 * first. The key is taken at construction; Finalize() writes H::OUTPUT_SIZE bytes and may be
 * called once. Derived is the named class (CHMAC_SHA256, ...), so Write() chains on it.
 * Instantiated in hmac.cpp for the hashes that have a named class.
 */
template <typename Derived, typename H, size_t BLOCK>
class CHMAC
{
private:
    H outer;
    H inner;

public:
    static const size_t OUTPUT_SIZE = H::OUTPUT_SIZE;

    CHMAC(const unsigned char* key, size_t keylen);
    Derived& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return static_cast<Derived&>(*this);
    }
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

#endif // TOLVA_CRYPTO_HMAC_H
