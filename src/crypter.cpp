/*
 * Encrypts private keys under a master key and keeps them in a key store that can be locked.
 * RunCipher does the AES work for CCrypter and for the string functions EncryptAES256 and
 * DecryptAES256. CCrypter needs a key from SetKey or SetKeyFromPassphrase before it encrypts or
 * decrypts. CCryptoKeyStore passes secrets through EncryptSecret and DecryptSecret with the hash
 * of the public key as IV, and holds the master key from Unlock to Lock. Its methods take
 * cs_KeyStore again in nested calls, so that mutex has to be recursive.
 */
#include "crypter.h"

#include "uint256.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/** AES-256-CBC with PKCS#7 padding over [pIn, pIn + nIn) into pOut, which has room for nIn + 16 bytes. */
bool RunCipher(bool fEncrypt, const unsigned char* pKey, const unsigned char* pIV, const unsigned char* pIn,
               int nIn, unsigned char* pOut, int& nOutRet)
{
    nOutRet = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    int nLen = 0, nFinal = 0;
    bool fOk = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, pKey, pIV, fEncrypt ? 1 : 0) == 1;
    if (fOk)
        fOk = EVP_CipherUpdate(ctx, pOut, &nLen, pIn, nIn) == 1;
    // When decrypting, this step checks the padding and so fails for most wrong keys. By chance a
    // wrong key can still end in valid padding, which is why success alone does not prove the key.
    if (fOk)
        fOk = EVP_CipherFinal_ex(ctx, pOut + nLen, &nFinal) == 1;
    // Frees the context and cleanses the expanded key schedule it holds.
    EVP_CIPHER_CTX_free(ctx);
    if (!fOk)
        return false;
    nOutRet = nLen + nFinal;
    return true;
}

} // namespace

CCrypter::CCrypter() : fKeySet(false)
{
    // Both arrays stay page-locked for the life of the object.
    LockObject(chKey);
    LockObject(chIV);
    std::memset(chKey, 0, sizeof(chKey));
    std::memset(chIV, 0, sizeof(chIV));
}

CCrypter::~CCrypter()
{
    // The key is wiped while its pages are still locked, so it cannot reach swap in between.
    CleanKey();
    UnlockObject(chKey);
    UnlockObject(chIV);
}

void CCrypter::CleanKey()
{
    OPENSSL_cleanse(chKey, sizeof(chKey));
    OPENSSL_cleanse(chIV, sizeof(chIV));
    fKeySet = false;
}

bool CCrypter::SetKeyFromPassphrase(const SecureString& strKeyData, const std::vector<unsigned char>& chSalt,
                                    unsigned int nRounds, unsigned int nDerivationMethod)
{
    // EVP_BytesToKey takes no salt length and reads eight bytes, so a shorter salt would be read
    // past its end.
    if (nRounds < 1 || chSalt.size() != CIPHER_SALT_SIZE) {
        CleanKey();
        return false;
    }

    int nKeyLen = 0;
    if (nDerivationMethod == 0) {
        std::memset(chIV, 0, sizeof(chIV));
        // SHA-512 gives 64 bytes, enough for both parts in one digest: after nRounds hashes, bytes
        // 0 to 31 become the key and 32 to 47 the IV.
        nKeyLen = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), chSalt.data(),
                                 reinterpret_cast<const unsigned char*>(strKeyData.data()), (int)strKeyData.size(),
                                 (int)nRounds, chKey, chIV);
    }

    // An unknown nDerivationMethod leaves nKeyLen at 0 and ends here. A failed call also discards
    // a key set earlier.
    if (nKeyLen != (int)CIPHER_KEY_SIZE) {
        CleanKey();
        return false;
    }

    fKeySet = true;
    return true;
}

// Takes a finished key and IV as they are. Wrong sizes are refused before anything is copied, so
// an earlier key stays in use. An empty key is refused too, and CCryptoKeyStore::GetKey depends on
// that while the store is locked.
bool CCrypter::SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV)
{
    if (chNewKey.size() != CIPHER_KEY_SIZE || chNewIV.size() != CIPHER_IV_BUFFER_SIZE)
        return false;

    std::memcpy(chKey, chNewKey.data(), sizeof(chKey));
    std::memcpy(chIV, chNewIV.data(), sizeof(chIV));
    fKeySet = true;
    return true;
}

bool CCrypter::Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const
{
    if (!fKeySet)
        return false;

    // Padding adds at most one block.
    vchCiphertext = std::vector<unsigned char>(vchPlaintext.size() + CIPHER_BLOCK_SIZE);
    int nLen = 0;
    if (!RunCipher(true, chKey, chIV, vchPlaintext.data(), (int)vchPlaintext.size(), vchCiphertext.data(), nLen))
        return false;
    // Whole blocks are padded too: a 32-byte secret fills all 32 + 16 = 48 bytes, while 20 bytes
    // get a 36-byte buffer that is cut back to 32.
    vchCiphertext.resize(nLen);
    return true;
}

bool CCrypter::Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext) const
{
    if (!fKeySet)
        return false;

    // The plaintext is never longer than the ciphertext; the extra block is room for the cipher's
    // final step and stays in locked memory.
    CKeyingMaterial vchOut(vchCiphertext.size() + CIPHER_BLOCK_SIZE);
    int nLen = 0;
    if (!RunCipher(false, chKey, chIV, vchCiphertext.data(), (int)vchCiphertext.size(), vchOut.data(), nLen))
        return false;
    vchOut.resize(nLen);
    vchPlaintext.swap(vchOut);
    return true;
}

std::function<int64_t()> fnDerivationClockMillis = [] { return GetTimeMillis(); };

namespace {

/** Milliseconds, by the calibration clock, of one derivation with nRounds; never below 0. */
int64_t TimeDerivation(const SecureString& strPassphrase, const std::vector<unsigned char>& vchSalt,
                       unsigned int nRounds, unsigned int nDerivationMethod)
{
    CCrypter crypter;
    const int64_t nStart = fnDerivationClockMillis();
    crypter.SetKeyFromPassphrase(strPassphrase, vchSalt, nRounds, nDerivationMethod);
    return std::max<int64_t>(0, fnDerivationClockMillis() - nStart);
}

/** The integer part of a quotient as a round count; the derivation takes at most INT_MAX rounds. */
unsigned int RoundsOf(double dRounds)
{
    // Written as a negated less-than so that NaN ends here too; converting NaN or an out-of-range
    // double to an integer is undefined.
    if (!(dRounds < (double)INT_MAX))
        return INT_MAX;
    return dRounds < 0 ? 0 : (unsigned int)dRounds;
}

} // namespace

// Finds the round count that takes about 100 ms on this machine. With nCurrentRounds 50000 and a
// first run of 200 ms the estimate is 50000 * 100 / 200 = 25000; if those rounds take 80 ms, the
// second estimate is 31250 and the mean 28125. The result is not allowed below
// MIN_DERIVE_ITERATIONS.
unsigned int CalibrateDeriveIterations(const SecureString& strPassphrase, const std::vector<unsigned char>& vchSalt,
                                       unsigned int nDerivationMethod, unsigned int nCurrentRounds)
{
    // A first estimate from a known number of rounds, then its mean with a second estimate made
    // at the first one's rounds, so a slow start (cold caches) weighs only half.
    const unsigned int nFirstRounds = nCurrentRounds ? nCurrentRounds : MIN_DERIVE_ITERATIONS;
    const int64_t nT1 = TimeDerivation(strPassphrase, vchSalt, nFirstRounds, nDerivationMethod);
    // A time too short to measure bounds nothing.
    if (nT1 == 0)
        return MIN_DERIVE_ITERATIONS;
    const unsigned int nEstimate = RoundsOf((double)nFirstRounds * 100.0 / (double)nT1);
    // SetKeyFromPassphrase refuses 0 rounds, so the second run would have nothing to time.
    if (nEstimate == 0)
        return MIN_DERIVE_ITERATIONS;

    const int64_t nT2 = TimeDerivation(strPassphrase, vchSalt, nEstimate, nDerivationMethod);
    if (nT2 == 0)
        return MIN_DERIVE_ITERATIONS;
    const unsigned int nRounds =
        RoundsOf(((double)nEstimate + (double)nEstimate * 100.0 / (double)nT2) / 2.0);
    return std::max(nRounds, MIN_DERIVE_ITERATIONS);
}

// AES-CBC uses 16 bytes of nIV. DecryptSecret must get the same nIV: another one garbles just the
// first 16 bytes of a 32-byte secret, and the padding check does not notice.
bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext)
{
    CCrypter cKeyCrypter;
    std::vector<unsigned char> chIV(CIPHER_IV_BUFFER_SIZE);
    std::memcpy(chIV.data(), nIV.begin(), CIPHER_IV_BUFFER_SIZE);
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Encrypt(vchPlaintext, vchCiphertext);
}

bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext)
{
    CCrypter cKeyCrypter;
    std::vector<unsigned char> chIV(CIPHER_IV_BUFFER_SIZE);
    std::memcpy(chIV.data(), nIV.begin(), CIPHER_IV_BUFFER_SIZE);
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Decrypt(vchCiphertext, vchPlaintext);
}

// Uses the characters of sKey directly as the AES key, with no derivation. A wrong size returns
// before sCiphertext is touched, whereas a cipher failure leaves it empty.
bool EncryptAES256(const SecureString& sKey, const SecureString& sPlaintext, const std::string& sIV,
                   std::string& sCiphertext)
{
    if (sKey.size() != CIPHER_KEY_SIZE || sIV.size() != CIPHER_BLOCK_SIZE) {
        LogPrintf("crypter EncryptAES256 - Invalid key or block size: Key: %d sIV:%d\n", sKey.size(), sIV.size());
        return false;
    }

    std::string sOut(sPlaintext.size() + CIPHER_BLOCK_SIZE, '\0');
    int nLen = 0;
    const bool fOk = RunCipher(true, reinterpret_cast<const unsigned char*>(sKey.data()),
                               reinterpret_cast<const unsigned char*>(sIV.data()),
                               reinterpret_cast<const unsigned char*>(sPlaintext.data()), (int)sPlaintext.size(),
                               reinterpret_cast<unsigned char*>(&sOut[0]), nLen);
    sOut.resize(nLen);
    sCiphertext.swap(sOut);
    return fOk;
}

bool DecryptAES256(const SecureString& sKey, const std::string& sCiphertext, const std::string& sIV,
                   SecureString& sPlaintext)
{
    if (sKey.size() != CIPHER_KEY_SIZE || sIV.size() != CIPHER_BLOCK_SIZE) {
        LogPrintf("crypter DecryptAES256 - Invalid key or block size\n");
        return false;
    }

    // Built in locked memory: the result is a secret.
    SecureString sOut(sCiphertext.size() + CIPHER_BLOCK_SIZE, '\0');
    int nLen = 0;
    const bool fOk = RunCipher(false, reinterpret_cast<const unsigned char*>(sKey.data()),
                               reinterpret_cast<const unsigned char*>(sIV.data()),
                               reinterpret_cast<const unsigned char*>(sCiphertext.data()), (int)sCiphertext.size(),
                               reinterpret_cast<unsigned char*>(&sOut[0]), nLen);
    sOut.resize(nLen);
    sPlaintext = sOut;
    return fOk;
}

namespace {

/** Decrypts one encrypted key and checks that it belongs to its stored public key. */
bool DecryptKey(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCryptedSecret,
                const CPubKey& vchPubKey, CKey& key)
{
    CKeyingMaterial vchSecret;
    if (!DecryptSecret(vMasterKey, vchCryptedSecret, vchPubKey.GetHash(), vchSecret))
        return false;
    if (vchSecret.size() != 32)
        return false;
    // The 32 bytes do not say whether the public key is compressed, so the flag comes from the
    // stored one; with the wrong form the comparison in Unlock would fail.
    key.SetFromBytes(vchSecret.begin(), vchSecret.end(), vchPubKey.IsCompressed());
    return key.IsValid();
}

} // namespace

// Switches the store to encrypted mode unless mapKeys holds plain keys. The order of the two tests
// matters: EncryptKeys sets fUseCrypto and then adds records while mapKeys is still full, which
// works because the early return skips the mapKeys test.
bool CCryptoKeyStore::SetCrypted()
{
    LOCK(cs_KeyStore);
    if (fUseCrypto)
        return true;
    if (!mapKeys.empty())
        return false;
    fUseCrypto = true;
    NewGeneration();
    return true;
}

// Locked means encrypted with an empty vMasterKey, so a store in plain mode is never locked.
bool CCryptoKeyStore::IsLocked() const
{
    if (!IsCrypted())
        return false;
    LOCK(cs_KeyStore);
    return vMasterKey.empty();
}

bool CCryptoKeyStore::Lock()
{
    if (!SetCrypted())
        return false;

    {
        LOCK(cs_KeyStore);
        vMasterKey.clear();
    }

    NotifyStatusChanged(this);
    return true;
}

namespace {

/** A key as the user can find it again: its public key (public, never a secret). */
std::string EncodeKeyIdForLog(const CPubKey& vchPubKey)
{
    return strprintf("the public key %s", HexStr(vchPubKey.begin(), vchPubKey.end()));
}

} // namespace

// Tries vMasterKeyIn on the stored keys and keeps it only if no failure is left. Until one unlock
// has succeeded, every key has to be tried; after that one good key is enough. With three keys of
// which the second is damaged, a normal unlock passes the first, fails the second and stops the
// process, while a salvage sets the second aside and opens with the other two.
bool CCryptoKeyStore::Unlock(const CKeyingMaterial& vMasterKeyIn)
{
    {
        LOCK(cs_KeyStore);
        if (!SetCrypted())
            return false;

        // A salvage checks every key, so that it can tell damaged records from a wrong passphrase.
        const bool fSetAside = fSetAsideUndecryptableKeys && !fDecryptionThoroughlyChecked;
        bool fAnyPassed = false;
        std::vector<CPubKey> vFailed;
        for (const auto& entry : mapCryptedKeys) {
            const CPubKey& vchPubKey = entry.second.first;
            CKey key;
            // Both checks are needed: DecryptKey accepts any valid 32-byte key, and the comparison
            // shows whether it is the right one.
            if (!DecryptKey(vMasterKeyIn, entry.second.second, vchPubKey, key) || key.GetPubKey() != vchPubKey) {
                vFailed.push_back(vchPubKey);
                // Outside a salvage one failure settles the outcome: the process stops if an
                // earlier key passed, otherwise the result is false.
                if (!fSetAside)
                    break;
                continue;
            }
            fAnyPassed = true;
            if (fDecryptionThoroughlyChecked)
                break;
        }
        // At least one key must pass before records are removed. If none does, the passphrase is
        // taken to be wrong and the records stay.
        if (fAnyPassed && !vFailed.empty() && fSetAside) {
            for (const CPubKey& vchPubKey : vFailed) {
                LogPrintf("Setting aside the encrypted key of %s: its record does not decrypt to its public key\n",
                          EncodeKeyIdForLog(vchPubKey));
                mapCryptedKeys.erase(vchPubKey.GetID());
            }
            if (!SetAsideCryptedKeys(vFailed))
                return false;
            vFailed.clear();
        }
        if (fAnyPassed && !vFailed.empty()) {
            // Some keys open under this master key and others do not: continuing could sign with
            // some keys and silently lose the rest, so stop before anything is kept or written.
            const std::string strMessage = strprintf(
                "The wallet is probably corrupted: Some keys decrypt but not all. The encrypted key record (\"ckey\") "
                "of %s does not decrypt to its public key. Nothing was changed. Start the program with "
                "-salvagewallet and unlock the wallet with its passphrase: the keys whose records do not decrypt are "
                "then set aside (the salvage keeps the original file as a backup) and the wallet opens with every "
                "other key.",
                EncodeKeyIdForLog(vFailed.front()));
            LogPrintf("%s\n", strMessage);
            std::fprintf(stderr, "%s\n", strMessage.c_str());
            // _Exit runs no destructors or exit handlers and need not flush stdio, so the message
            // is flushed first.
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
        // Failures left here mean that no key passed; vMasterKey is still what it was before the
        // call.
        if (!vFailed.empty())
            return false;
        vMasterKey = vMasterKeyIn;
        fDecryptionThoroughlyChecked = true;
    }
    NotifyStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::AddKeyPubKey(key, pubkey);

    if (IsLocked())
        return false;

    std::vector<unsigned char> vchCryptedSecret;
    CKeyingMaterial vchSecret(key.begin(), key.end());
    if (!EncryptSecret(vMasterKey, vchSecret, pubkey.GetHash(), vchCryptedSecret))
        return false;

    return AddCryptedKey(pubkey, vchCryptedSecret);
}

// Stores the record without trying to decrypt it, so this also works while locked. A second record
// for the same key ID replaces the first.
bool CCryptoKeyStore::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    LOCK(cs_KeyStore);
    if (!SetCrypted())
        return false;

    mapCryptedKeys[vchPubKey.GetID()] = std::make_pair(vchPubKey, vchCryptedSecret);
    NewGeneration();
    return true;
}

// Looks for the record only, so in a locked store it can be true while GetKey fails.
bool CCryptoKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::HaveKey(address);
    return mapCryptedKeys.count(address) > 0;
}

bool CCryptoKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::GetKey(address, keyOut);

    EncryptedKeyMap::const_iterator mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    CKeyingMaterial vchSecret;
    // While locked the empty master key makes the decryption fail.
    if (!DecryptSecret(vMasterKey, mi->second.second, mi->second.first.GetHash(), vchSecret))
        return false;
    if (vchSecret.size() != 32)
        return false;
    keyOut.SetFromBytes(vchSecret.begin(), vchSecret.end(), mi->second.first.IsCompressed());
    return true;
}

// Needs no master key: the public key is stored unencrypted beside the secret, so this works while
// locked.
bool CCryptoKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CKeyStore::GetPubKey(address, vchPubKeyOut);

    EncryptedKeyMap::const_iterator mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    vchPubKeyOut = mi->second.first;
    return true;
}

void CCryptoKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted()) {
        CBasicKeyStore::GetKeys(setAddress);
        return;
    }
    setAddress.clear();
    for (const auto& entry : mapCryptedKeys)
        setAddress.insert(entry.first);
}

// Encrypts the plain keys of the store in one pass and refuses a store that is already encrypted.
// vMasterKeyIn is not kept, so the store comes out locked and needs Unlock.
bool CCryptoKeyStore::EncryptKeys(CKeyingMaterial& vMasterKeyIn)
{
    LOCK(cs_KeyStore);
    if (!mapCryptedKeys.empty() || IsCrypted())
        return false;

    fUseCrypto = true;
    NewGeneration();
    for (const auto& entry : mapKeys) {
        const CKey& key = entry.second;
        const CPubKey vchPubKey = key.GetPubKey();
        CKeyingMaterial vchSecret(key.begin(), key.end());
        std::vector<unsigned char> vchCryptedSecret;
        if (!EncryptSecret(vMasterKeyIn, vchSecret, vchPubKey.GetHash(), vchCryptedSecret))
            return false;
        if (!AddCryptedKey(vchPubKey, vchCryptedSecret))
            return false;
    }
    mapKeys.clear();
    NewGeneration();
    return true;
}
