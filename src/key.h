#ifndef TOLVA_KEY_H
#define TOLVA_KEY_H

#include "allocators.h"
#include "pubkey.h"
#include "uint256.h"

#include <cstring>
#include <vector>

/**
 * A private key in its DER export form (SEC 1 ECPrivateKey with explicit secp256k1 parameters):
 * 214 bytes for a compressed key, 279 for an uncompressed one. Kept in locked memory, wiped when freed.
 * The wallet stores unencrypted keys in this form.
 */
typedef std::vector<unsigned char, secure_allocator<unsigned char> > CPrivKey;

/**
 * A secp256k1 private key with a flag that says which public-key form belongs to it. The 32-byte
 * secret lives inside the object in page-locked memory and is wiped when the object goes away.
 * Signing needs the process-wide signing context, which exists from program load to exit.
 */
class CKey
{
private:
    //! Whether a valid secret (1 <= secret <= n - 1) is held.
    bool fValid;

    //! Whether the matching public key is used in its 33-byte compressed form.
    bool fCompressed;

    //! The secret, big-endian.
    unsigned char vch[32];

public:
    /** An invalid, uncompressed key. */
    CKey() : fValid(false), fCompressed(false)
    {
        LockObject(vch);
    }

    CKey(const CKey& secret) : fValid(secret.fValid), fCompressed(secret.fCompressed)
    {
        LockObject(vch);
        std::memcpy(vch, secret.vch, sizeof(vch));
    }

    CKey& operator=(const CKey& secret)
    {
        if (this == &secret) return *this;
        fValid = secret.fValid;
        fCompressed = secret.fCompressed;
        std::memcpy(vch, secret.vch, sizeof(vch));
        return *this;
    }

    ~CKey()
    {
        UnlockObject(vch);
    }

    /** Takes exactly 32 bytes; the key is valid (with the given flag) only when they pass Check. */
    template <typename T>
    void SetFromBytes(const T pbegin, const T pend, bool fCompressedIn)
    {
        if (pend - pbegin != 32) {
            fValid = false;
            return;
        }
        if (Check(&pbegin[0])) {
            std::memcpy(vch, &pbegin[0], 32);
            fValid = true;
            fCompressed = fCompressedIn;
        } else {
            fValid = false;
        }
    }

    unsigned int size() const { return (fValid ? 32 : 0); }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }

    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressed; }

    /** Whether the 32 bytes at vch are a valid secret (non-zero and below the group order). */
    static bool Check(const unsigned char* vch);

    /** Draws random secrets until one is valid; the key becomes valid with the given flag. */
    void MakeNewKey(bool fCompressed);

    /** Imports a DER private key; true, and the key valid with the given flag, on success. */
    bool SetPrivKey(const CPrivKey& vchPrivKey, bool fCompressed);

    /** The DER export of this key (214 or 279 bytes). The key must be valid. */
    CPrivKey GetPrivKey() const;

    /** The 32 secret bytes as a uint256, byte for byte (storage byte 0 is the secret's most significant). */
    uint256 GetPrivKey_256() const;

    /** The public key, compressed or not by the flag. The key must be valid. */
    CPubKey GetPubKey() const;

    /**
     * A strict-DER, low-S signature of the 32-byte hash with an RFC 6979 nonce: the same key and hash
     * always give the same bytes. False only for an invalid key.
     */
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig) const;

    /**
     * A 65-byte recoverable signature of hash: 27 + recid (+ 4 for a compressed key), then r and s
     * (32 bytes each, big-endian, s in the low half). False only for an invalid key.
     */
    bool SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const;

    /** BIP32 private child nChild of this valid compressed key with chain code cc; false when the child is unusable. */
    bool Derive(CKey& keyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const;

    /** Whether pubkey belongs to this key in this key's compression form, checked by a test signature. */
    bool VerifyPubKey(const CPubKey& pubkey) const;

    /**
     * Imports a stored DER private key with its stored public key; the flag follows the public key's
     * header. With fSkipCheck true returns at once; otherwise returns VerifyPubKey(vchPubKey).
     * False when the import fails.
     */
    bool Load(const CPrivKey& privkey, const CPubKey& vchPubKey, bool fSkipCheck);
};

/** An extended (BIP32) private key: depth, parent fingerprint, child number, chain code and a compressed key. */
/** The key of the HMAC-SHA512 that turns a seed into a master key: the 12-byte text BIP32 fixes. */
extern const unsigned char BIP32_MASTER_HMAC_KEY[12];

struct CExtKey {
    unsigned char nDepth = 0;
    unsigned char vchFingerprint[4] = {0, 0, 0, 0};
    unsigned int nChild = 0;
    unsigned char vchChainCode[32] = {0};
    CKey key;

    /** The 74-byte form: depth, fingerprint, child number (big-endian), chain code, 0, secret. The key must be valid. */
    void Encode(unsigned char code[74]) const;
    /** Reads the 74-byte form; the key is valid and compressed when the secret at offset 42 passes Check. */
    void Decode(const unsigned char code[74]);
    /** The private child nChild (hardened from 2^31 up); true on success. */
    bool Derive(CExtKey& out, unsigned int nChild) const;
    /** The extended public key with the same fields and this key's public key. */
    CExtPubKey Neuter() const;
    /** The master key of a seed; the key is invalid in the rare case the seed gives no valid secret. */
    void SetMaster(const unsigned char* seed, unsigned int nSeedLen);
};

/** Start-up self-test: OpenSSL can make a secp256k1 key, and a fresh compressed key verifies its own public key. */
bool ECC_InitSanityCheck();

#endif // TOLVA_KEY_H
