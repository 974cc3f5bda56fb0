#ifndef TOLVA_CRYPTER_H
#define TOLVA_CRYPTER_H

/**
 * The encrypted master key as the wallet file stores it. The cipher and the encrypted key store
 * that use it are not here yet; this is the record's value only.
 */

#include "serialize.h"

#include <cstdint>
#include <vector>

/** A master key encrypted under a key derived from the passphrase. */
class CMasterKey
{
public:
    std::vector<unsigned char> vchCryptedKey;
    std::vector<unsigned char> vchSalt;
    /** 0: EVP_BytesToKey with SHA-512, the only method. */
    unsigned int nDerivationMethod;
    unsigned int nDeriveIterations;
    /** Carried through unchanged. */
    std::vector<unsigned char> vchOtherDerivationParameters;

    CMasterKey() : nDerivationMethod(0), nDeriveIterations(25000) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vchCryptedKey);
        READWRITE(vchSalt);
        READWRITE(nDerivationMethod);
        READWRITE(nDeriveIterations);
        READWRITE(vchOtherDerivationParameters);
    }
};

#endif // TOLVA_CRYPTER_H
