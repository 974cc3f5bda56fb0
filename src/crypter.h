#ifndef TOLVA_CRYPTER_H
#define TOLVA_CRYPTER_H

/**
 * Wallet encryption: the AES-256-CBC cipher keyed from a passphrase or from raw key material,
 * the encryption of single secrets under the master key, and the key store that holds its
 * private keys either plain or encrypted under that master key.
 *
 * Every private key of an encrypted store is encrypted under one random 32-byte master key
 * with an IV taken from the key's own public key; the master key itself is kept encrypted under
 * a key derived from the user's passphrase (CMasterKey). Keys, passphrases and decrypted
 * secrets only ever live in page-locked memory that is wiped when freed.
 */

#include "allocators.h"
#include "keystore.h"
#include "serialize.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class uint256;

/** Size of an AES-256 key and of a master key. */
static const unsigned int CIPHER_KEY_SIZE = 32;
/** Size of the salt of a passphrase derivation. */
static const unsigned int CIPHER_SALT_SIZE = 8;
/** Size of the IV buffer; the cipher uses its first 16 bytes. */
static const unsigned int CIPHER_IV_BUFFER_SIZE = 32;
/** Size of the IV the cipher uses (one AES block). */
static const unsigned int CIPHER_BLOCK_SIZE = 16;

/** Keying material (the master key and decrypted secrets), kept in locked memory. */
typedef std::vector<unsigned char, secure_allocator<unsigned char>> CKeyingMaterial;

/**
 * An encrypted master key: the 32-byte master key encrypted under the key derived from the
 * passphrase, with the salt and rounds of that derivation. Value of the "mkey" record.
 */
class CMasterKey
{
public:
    /** The master key encrypted under the passphrase key (48 bytes). */
    std::vector<unsigned char> vchCryptedKey;
    /** The 8 random salt bytes of the derivation. */
    std::vector<unsigned char> vchSalt;
    /** 0: EVP_BytesToKey with SHA-512, the only method. */
    unsigned int nDerivationMethod;
    /** Derivation rounds. */
    unsigned int nDeriveIterations;
    /** Not used by any method; carried through unchanged. */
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

/**
 * AES-256-CBC with PKCS#7 padding under a key and IV set from a passphrase or given directly.
 * The key and IV live in page-locked arrays inside the object and are wiped when it goes.
 * Not copyable; not thread-safe (each user holds its own instance).
 */
class CCrypter
{
private:
    unsigned char chKey[CIPHER_KEY_SIZE];
    unsigned char chIV[CIPHER_IV_BUFFER_SIZE];
    bool fKeySet;

public:
    CCrypter();
    ~CCrypter();

    CCrypter(const CCrypter&) = delete;
    CCrypter& operator=(const CCrypter&) = delete;

    /** Wipes the key and IV; the crypter has no key afterwards. */
    void CleanKey();

    /**
     * Derives key and IV from the passphrase: EVP_BytesToKey with SHA-512 over the passphrase
     * and the salt, nRounds iterations. False (and no key) unless nRounds is at least 1, the salt
     * has exactly 8 bytes and nDerivationMethod is 0.
     */
    bool SetKeyFromPassphrase(const SecureString& strKeyData, const std::vector<unsigned char>& chSalt,
                              unsigned int nRounds, unsigned int nDerivationMethod);

    /** Takes a 32-byte key and a 32-byte IV buffer; false (crypter unchanged) for other sizes. */
    bool SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV);

    /** A 32-byte plaintext gives 48 bytes. False without a key. */
    bool Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const;

    /** False without a key or when the cipher fails (a wrong key nearly always shows as bad padding). */
    bool Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext) const;
};

/** Least derivation rounds of a passphrase, whatever the calibration measures. */
static const unsigned int MIN_DERIVE_ITERATIONS = 25000;

/**
 * The millisecond clock that times derivations while rounds are calibrated: GetTimeMillis.
 * Tests may replace it and must restore it.
 */
extern std::function<int64_t()> fnDerivationClockMillis;

/**
 * Rounds that make one derivation of the passphrase with the salt and method take about
 * 100 ms on this machine, never fewer than MIN_DERIVE_ITERATIONS. nCurrentRounds is 0 for a
 * new master key, else the rounds the master key is now encrypted with.
 */
unsigned int CalibrateDeriveIterations(const SecureString& strPassphrase, const std::vector<unsigned char>& vchSalt,
                                       unsigned int nDerivationMethod, unsigned int nCurrentRounds = 0);

/** Encrypts a secret under the master key with the first 16 bytes of nIV (its storage order) as IV. */
bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext);
/** The reverse of EncryptSecret. */
bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext);

/**
 * AES-256-CBC with padding over a whole string under a 32-byte key and a 16-byte IV; other sizes
 * are logged and refused. The output is the produced length.
 */
bool EncryptAES256(const SecureString& sKey, const SecureString& sPlaintext, const std::string& sIV,
                   std::string& sCiphertext);
bool DecryptAES256(const SecureString& sKey, const std::string& sCiphertext, const std::string& sIV,
                   SecureString& sPlaintext);

/** Encrypted keys by id: each with its public key and its encrypted 32-byte secret. */
typedef std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>> EncryptedKeyMap;

/**
 * A key store whose private keys are either plain (plain mode) or encrypted under a master key
 * (encrypted mode), which it holds in memory only while unlocked. In encrypted mode the plain
 * key map is empty; in plain mode there are no encrypted keys. Encrypted mode never returns to
 * plain mode. While locked, keys can be listed and their public keys read, but GetKey fails.
 *
 * Thread-safe: all state is guarded by the recursive cs_KeyStore, taken after cs_wallet.
 * NotifyStatusChanged is raised after cs_KeyStore is released.
 */
class CCryptoKeyStore : public CBasicKeyStore
{
protected:
    EncryptedKeyMap mapCryptedKeys;

    /** The master key while unlocked; empty while locked. */
    CKeyingMaterial vMasterKey;

    /** Encrypted mode. Only ever set, under cs_KeyStore; read without it by IsCrypted. */
    std::atomic<bool> fUseCrypto;

    /** A master key has once been checked against every encrypted key in this run. */
    bool fDecryptionThoroughlyChecked;

    /**
     * Called by an unlock under set-aside (see fSetAsideUndecryptableKeys), with cs_KeyStore
     * held, for the keys just taken out of mapCryptedKeys because they do not decrypt to their
     * public keys: a store with a file drops their records there. False keeps the store locked.
     */
    virtual bool SetAsideCryptedKeys(const std::vector<CPubKey>& /*vPubKeys*/) { return true; }

public:
    CCryptoKeyStore() : fUseCrypto(false), fDecryptionThoroughlyChecked(false), fSetAsideUndecryptableKeys(false) {}

    /**
     * Set for a run that salvages the wallet: the first unlock checks every key, and when some
     * decrypt under the master key and others do not, the others are set aside
     * (SetAsideCryptedKeys) and the store opens with the rest, instead of the program ending.
     */
    std::atomic<bool> fSetAsideUndecryptableKeys;

    /**
     * Switches an empty plain store to encrypted mode: true when already encrypted or when no
     * plain key is held, false (nothing changes) while plain keys are held.
     */
    bool SetCrypted();

    /**
     * Converts a plain store to encrypted mode, encrypting every plain key under vMasterKeyIn and
     * handing each to the virtual AddCryptedKey. False when the store is encrypted already or
     * holds encrypted keys; a failing AddCryptedKey ends it at once and leaves the store half
     * converted, which only a caller that then stops the program may allow.
     */
    bool EncryptKeys(CKeyingMaterial& vMasterKeyIn);

    /**
     * Checks vMasterKeyIn against the encrypted keys and keeps it: true when every checked key
     * decrypts to its public key (or there are none); false when the first key fails. The first
     * successful unlock of a run checks every key, later ones only the first. A store in which
     * some keys decrypt and others do not is corrupted: the program ends at once with a failure
     * status, keeping no master key and writing nothing, and says which keys failed and how to
     * salvage the others; under fSetAsideUndecryptableKeys those keys are set aside instead.
     */
    bool Unlock(const CKeyingMaterial& vMasterKeyIn);

    bool IsCrypted() const { return fUseCrypto; }
    /** Encrypted and without the master key in memory. */
    bool IsLocked() const;
    /** Forgets the master key; false (nothing changes) while plain keys are held. */
    bool Lock();

    /** Stores an encrypted key (replacing one of the same id), switching an empty store to encrypted mode. */
    virtual bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);

    /** Plain mode: stores the key. Encrypted mode: false while locked, else encrypts it and calls AddCryptedKey. */
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyID& address) const override;
    /** Encrypted mode: the key decrypted under the master key; false while locked. */
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;

    /** Raised with the store after a lock, an unlock and the end of an encryption. */
    boost::signals2::signal<void(CCryptoKeyStore* keystore)> NotifyStatusChanged;
};

#endif // TOLVA_CRYPTER_H
