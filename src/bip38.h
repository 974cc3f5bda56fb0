#ifndef TOLVA_BIP38_H
#define TOLVA_BIP38_H

// Passphrase-protected private keys (BIP38). Encryption writes the form without EC
// multiplication; decryption reads that form and the EC-multiplied one. Each text embeds a
// 4-byte hash of the key's address text, so a text is bound to one network's address prefix.

#include "uint256.h"

#include <string>
#include <vector>

/**
 * Encrypts a 32-byte secret (big-endian, as CKey::GetPrivKey_256 gives it) under passphrase.
 * strAddress is the key's address text in the form matching fCompressed, used as given; the
 * passphrase's bytes are used without normalisation. Returns the 58-character "6P..." text.
 * Takes about a second of scrypt work; thread-safe.
 */
std::string BIP38_Encrypt(const std::string& strAddress, const std::string& strPassphrase, const uint256& privKey,
                          bool fCompressed);

/**
 * Decrypts a BIP38 text. True with the secret and its compression flag when the text is
 * well-formed (43 bytes, Base58Check checksum right, a known type) and the key it yields has
 * the address hash the text carries, that address being formed with the selected network's
 * key-hash prefix. A wrong passphrase therefore fails. Nothing is logged or thrown.
 */
bool BIP38_Decrypt(const std::string& strPassphrase, const std::string& strEncryptedKey, uint256& privKey,
                   bool& fCompressed);

/** The same with an explicit key-hash address prefix in place of the selected network's. */
bool BIP38_Decrypt(const std::string& strPassphrase, const std::string& strEncryptedKey, uint256& privKey,
                   bool& fCompressed, const std::vector<unsigned char>& vchAddressPrefix);

/** The first 4 bytes of the double SHA-256 of the address text, as 8 lower-case hex digits. */
std::string AddressToBip38Hash(const std::string& strAddress);

/** AES-256 decryption of the first 16 bytes of encryptedIn under key into the first 16 bytes of output. */
void DecryptAES(const uint256& encryptedIn, const uint256& key, uint256& output);

/** scrypt(passphrase, owner salt, 16384, 8, 8) to 32 bytes: the EC-multiplied form's pre-factor. */
bool ComputePreFactor(const std::string& strPassphrase, const std::vector<unsigned char>& vchOwnerSalt,
                      uint256& prefactor);

/** Double SHA-256 of the pre-factor followed by the 8 owner-entropy bytes (lot and sequence form). */
void ComputePassfactor(const std::vector<unsigned char>& vchOwnerEntropy, const uint256& prefactor,
                       uint256& passfactor);

/** The 33-byte compressed public key of passfactor; false when passfactor is not a valid secret. */
bool ComputePasspoint(const uint256& passfactor, std::vector<unsigned char>& vchPasspoint);

/** scrypt(passpoint, address hash and owner entropy, 1024, 1, 1) to 64 bytes. */
bool ComputeSeedBPass(const std::vector<unsigned char>& vchPasspoint, const std::vector<unsigned char>& vchAddressHash,
                      const std::vector<unsigned char>& vchOwnerEntropy, std::vector<unsigned char>& vchSeedBPass);

/** Double SHA-256 of the 24 seedb bytes. */
void ComputeFactorB(const std::vector<unsigned char>& vchSeedB, uint256& factorB);

#endif // TOLVA_BIP38_H
