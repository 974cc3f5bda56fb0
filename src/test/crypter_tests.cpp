/*
 * Checks AES-256-CBC encryption, passphrase key derivation and the encrypted key store against
 * independent results computed through OpenSSL's EVP calls. The cipher tests encrypt with the code
 * under test, compare the bytes with a reference helper and then decrypt back to the input. The
 * store tests build ciphertexts under a right and a wrong master key and follow the store from
 * plain through locked to unlocked. Since an unlock depends on which key comes first by id, tests
 * that mix good and damaged keys sort them first. The death tests run their statements in a child
 * process, because there a failed unlock ends the program.
 */
#include "crypter.h"

#include "key.h"
#include "uint256.h"
#include "util.h"
#include "utilstrencodings.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Consecutive byte values that wrap past 0xff, so each test gets fixed, recognisable input:
// Range(0xa0, 32) is a0 to bf, and a length of 0 gives an empty vector.
Bytes Range(unsigned char nFirst, size_t nLen)
{
    Bytes v(nLen);
    for (size_t i = 0; i < nLen; i++)
        v[i] = (unsigned char)(nFirst + i);
    return v;
}

CKeyingMaterial Material(const Bytes& v) { return CKeyingMaterial(v.begin(), v.end()); }

/** AES-256-CBC with padding straight through EVP, as an independent reference. */
Bytes ReferenceCipher(bool fEncrypt, const Bytes& vchKey, const Bytes& vchIV16, const Bytes& vchIn)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CBC padding adds between 1 and 16 bytes, so one spare block is enough for any input length.
    Bytes vchOut(vchIn.size() + 16);
    int nLen = 0, nFinal = 0;
    // fEncrypt converts to the 1 or 0 with which EVP selects encryption or decryption.
    EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, vchKey.data(), vchIV16.data(), fEncrypt), 1);
    // When encrypting, Update writes only whole blocks and keeps the rest for Final. For 51 bytes
    // of input nLen is 48, and Final writes the padded last block of 16 bytes at offset 48.
    EXPECT_EQ(EVP_CipherUpdate(ctx, vchOut.data(), &nLen, vchIn.data(), (int)vchIn.size()), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, vchOut.data() + nLen, &nFinal), 1);
    EVP_CIPHER_CTX_free(ctx);
    // Cuts off the unused spare room, or a comparison of whole vectors would fail on trailing
    // zeros: 16 bytes in give a 32-byte buffer that is full, 17 bytes in give 33 bytes cut to 32.
    vchOut.resize(nLen + nFinal);
    return vchOut;
}

/** SHA-512 of (passphrase ‖ salt), then rounds - 1 more SHA-512s of the digest, through EVP_Digest. */
Bytes ReferenceDerivation(const std::string& strPass, const Bytes& vchSalt, unsigned int nRounds)
{
    Bytes vchIn(strPass.begin(), strPass.end());
    vchIn.insert(vchIn.end(), vchSalt.begin(), vchSalt.end());
    // A SHA-512 digest is 64 bytes long.
    Bytes vchDigest(64);
    unsigned int nLen = 0;
    EXPECT_EQ(EVP_Digest(vchIn.data(), vchIn.size(), vchDigest.data(), &nLen, EVP_sha512(), nullptr), 1);
    // Counts from 1 because the hash of passphrase and salt is already the first round: nRounds of
    // 1 skips the loop, 3 hashes twice more.
    for (unsigned int i = 1; i < nRounds; i++) {
        // Hashes a copy, so that the input and the output of the call are separate buffers.
        Bytes vchPrev = vchDigest;
        EXPECT_EQ(EVP_Digest(vchPrev.data(), vchPrev.size(), vchDigest.data(), &nLen, EVP_sha512(), nullptr), 1);
    }
    return vchDigest;
}

Bytes Encrypted(const CCrypter& crypter, const Bytes& vchPlain)
{
    Bytes vchCipher;
    // A function that returns a value cannot use ASSERT_TRUE, which returns without one. A refused
    // encryption is therefore recorded as a failure and the caller still goes on with whatever
    // vchCipher holds.
    EXPECT_TRUE(crypter.Encrypt(Material(vchPlain), vchCipher));
    return vchCipher;
}

} // namespace

TEST(CrypterTest, FixedKeyAndIVMatchTheStandardVector)
{
    // AES-256-CBC vector of NIST SP 800-38A (F.2.5); only the first 16 bytes of the 32-byte IV
    // buffer count, so its tail is filled with bytes that would change the result.
    const Bytes vchKey = ParseHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    Bytes vchIV = ParseHex("000102030405060708090a0b0c0d0e0f");
    vchIV.resize(32, 0xee);
    const Bytes vchPlain = ParseHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");

    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(Material(vchKey), vchIV));
    const Bytes vchCipher = Encrypted(crypter, vchPlain);
    // The 32 bytes of plain text fill two blocks exactly, so padding adds a whole third block.
    ASSERT_EQ(vchCipher.size(), 48u);
    // The standard's vector has no padding, so only the first two blocks can be compared with it;
    // the comparison with the reference below covers the third.
    EXPECT_EQ(HexStr(vchCipher.begin(), vchCipher.begin() + 32),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    EXPECT_EQ(vchCipher, ReferenceCipher(true, vchKey, Bytes(vchIV.begin(), vchIV.begin() + 16), vchPlain));

    CKeyingMaterial vchDecrypted;
    ASSERT_TRUE(crypter.Decrypt(vchCipher, vchDecrypted));
    EXPECT_EQ(Bytes(vchDecrypted.begin(), vchDecrypted.end()), vchPlain);
}

TEST(CrypterTest, EncryptionMatchesTheReferenceForEveryLength)
{
    // The key, 40 to 5f, and the IV buffer, 90 to af, share no byte, so swapping them or reading
    // one for the other changes the result.
    const Bytes vchKey = Range(0x40, 32);
    const Bytes vchIV = Range(0x90, 32);
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(Material(vchKey), vchIV));
    // Each length is padded up to the next whole block; a whole block gains one more.
    for (size_t nLen = 0; nLen <= 48; nLen++) {
        // The first byte follows the length as well, so the texts differ in content and not just
        // in where they end.
        const Bytes vchPlain = Range((unsigned char)nLen, nLen);
        const Bytes vchCipher = Encrypted(crypter, vchPlain);
        // Lengths 0 and 15 give 16 bytes, 16 gives 32, and 48 gives 64.
        EXPECT_EQ(vchCipher.size(), (nLen / 16 + 1) * 16) << nLen;
        EXPECT_EQ(vchCipher, ReferenceCipher(true, vchKey, Bytes(vchIV.begin(), vchIV.begin() + 16), vchPlain)) << nLen;
        CKeyingMaterial vchBack;
        ASSERT_TRUE(crypter.Decrypt(vchCipher, vchBack)) << nLen;
        EXPECT_EQ(Bytes(vchBack.begin(), vchBack.end()), vchPlain) << nLen;
    }
}

TEST(CrypterTest, PassphraseDerivationMatchesChainedSha512)
{
    // The cases cover an empty passphrase, where only the salt is hashed, a single round without
    // chaining, and 208 bytes of passphrase and salt, which is more than one 128-byte SHA-512
    // block.
    const struct {
        std::string strPass;
        Bytes vchSalt;
        unsigned int nRounds;
    } cases[] = {
        {"", Range(0, 8), 1},
        {"a", Range(1, 8), 2},
        {"correct horse battery staple", ParseHex("0102030405060708"), 3},
        {std::string(200, 'x'), ParseHex("ffffffffffffffff"), 25000},
    };
    const Bytes vchPlain = Range(0x10, 32);
    for (const auto& c : cases) {
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(SecureString(c.strPass.c_str()), c.vchSalt, c.nRounds, 0))
            << c.nRounds;
        const Bytes vchDigest = ReferenceDerivation(c.strPass, c.vchSalt, c.nRounds);
        // The 64-byte digest is split in order: bytes 0 to 31 are the key, bytes 32 to 47 the IV,
        // and the reference leaves the last 16 unused.
        const Bytes vchKey(vchDigest.begin(), vchDigest.begin() + 32);
        const Bytes vchIV(vchDigest.begin() + 32, vchDigest.begin() + 48);
        // The derived key and IV are compared through what they encrypt: an error in either one
        // changes the ciphertext.
        EXPECT_EQ(Encrypted(crypter, vchPlain), ReferenceCipher(true, vchKey, vchIV, vchPlain)) << c.nRounds;
    }
}

TEST(CrypterTest, DerivationIsRepeatableAndSaltDependent)
{
    const SecureString strPass("passphrase");
    const Bytes vchPlain = Range(0, 32);
    CCrypter a, b, c;
    ASSERT_TRUE(a.SetKeyFromPassphrase(strPass, Range(0, 8), 100, 0));
    ASSERT_TRUE(b.SetKeyFromPassphrase(strPass, Range(0, 8), 100, 0));
    // This salt is 01 to 08 where the other two use 00 to 07; passphrase and rounds are the same,
    // so the salt alone must make the difference.
    ASSERT_TRUE(c.SetKeyFromPassphrase(strPass, Range(1, 8), 100, 0));
    EXPECT_EQ(Encrypted(a, vchPlain), Encrypted(b, vchPlain));
    EXPECT_NE(Encrypted(a, vchPlain), Encrypted(c, vchPlain));
}

TEST(CrypterTest, RefusedDerivationsLeaveNoKey)
{
    // Each row breaks one rule and keeps the others: at least one round, a salt of exactly 8
    // bytes, and method 0.
    const struct {
        size_t nSalt;
        unsigned int nRounds;
        unsigned int nMethod;
    } cases[] = {
        {8, 0, 0},
        {7, 1000, 0},
        {9, 1000, 0},
        {0, 1000, 0},
        {8, 1000, 1},
    };
    for (const auto& c : cases) {
        CCrypter crypter;
        // A key set before must not survive a refused derivation.
        ASSERT_TRUE(crypter.SetKey(Material(Range(0, 32)), Range(0, 32)));
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(SecureString("pass"), Range(0, c.nSalt), c.nRounds, c.nMethod))
            << c.nSalt << " " << c.nRounds << " " << c.nMethod;
        Bytes vchCipher;
        EXPECT_FALSE(crypter.Encrypt(Material(Range(0, 32)), vchCipher));
        CKeyingMaterial vchPlain;
        // 48 bytes is a whole number of blocks, so the length itself gives no ground for refusing.
        EXPECT_FALSE(crypter.Decrypt(Range(0, 48), vchPlain));
    }
}

TEST(CrypterTest, SetKeyRefusesWrongSizes)
{
    // Both sizes must be exactly 32. The IV row of 16 is refused even though AES reads just 16
    // bytes of it.
    const struct {
        size_t nKey, nIV;
        bool fOk;
    } cases[] = {{32, 32, true}, {31, 32, false}, {33, 32, false}, {32, 16, false}, {32, 33, false}, {0, 0, false}};
    for (const auto& c : cases) {
        CCrypter crypter;
        EXPECT_EQ(crypter.SetKey(Material(Range(0, c.nKey)), Range(0, c.nIV)), c.fOk) << c.nKey << " " << c.nIV;
        Bytes vchCipher;
        // fOk is the expected answer here too: a crypter whose only SetKey was refused has no key
        // and must not encrypt.
        EXPECT_EQ(crypter.Encrypt(Material(Range(0, 32)), vchCipher), c.fOk);
    }
}

TEST(CrypterTest, SecretsUseTheFirstHalfOfTheIVHash)
{
    const Bytes vchMaster = Range(0xa0, 32);
    const Bytes vchSecret = Range(0x05, 32);
    // The IV holds 30 to 4f, so its two halves differ and using the wrong one would show in the
    // ciphertext.
    uint256 nIV;
    for (unsigned int i = 0; i < 32; i++)
        nIV.begin()[i] = (unsigned char)(0x30 + i);

    Bytes vchCipher;
    ASSERT_TRUE(EncryptSecret(Material(vchMaster), Material(vchSecret), nIV, vchCipher));
    // A 32-byte secret is two full blocks plus one block of padding.
    ASSERT_EQ(vchCipher.size(), 48u);
    EXPECT_EQ(vchCipher, ReferenceCipher(true, vchMaster, Bytes(nIV.begin(), nIV.begin() + 16), vchSecret));

    CKeyingMaterial vchBack;
    ASSERT_TRUE(DecryptSecret(Material(vchMaster), vchCipher, nIV, vchBack));
    EXPECT_EQ(Bytes(vchBack.begin(), vchBack.end()), vchSecret);

    // Another master key does not give the secret back.
    CKeyingMaterial vchWrong;
    // A wrong key can leave valid padding by chance: a last byte of 01 would make the call succeed
    // with 47 bytes. So the test rules out only a success that yields 32 bytes, the size of a
    // secret.
    EXPECT_FALSE(DecryptSecret(Material(Range(0xa1, 32)), vchCipher, nIV, vchWrong) && vchWrong.size() == 32);
    // A master key of the wrong size is refused outright.
    EXPECT_FALSE(EncryptSecret(Material(Range(0, 16)), Material(vchSecret), nIV, vchCipher));
}

namespace {

/** Sends log lines to standard output and captures them for the life of the object. */
class CaptureLog
{
    // The console flag is global to the program, so its earlier value is kept here for Take to put
    // back.
    bool fSavedConsole;

public:
    CaptureLog() : fSavedConsole(fPrintToConsole)
    {
        fPrintToConsole = true;
        // Google Test allows one capture of standard output at a time, so two of these objects
        // must not be active together.
        testing::internal::CaptureStdout();
    }
    // Ends the capture and restores the console flag, so call it exactly once on each object,
    // after the code whose output is wanted.
    std::string Take()
    {
        fPrintToConsole = fSavedConsole;
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST(CrypterTest, StringCipherChecksSizesAndMatchesTheReference)
{
    const std::string strKey(32, 'k');
    // The string functions take an IV of exactly 16 bytes, unlike the 32-byte buffer that SetKey
    // demands.
    const std::string strIV(16, 'i');
    const std::string strPlain = "a text of some length, not a whole number of blocks";

    std::string strCipher;
    ASSERT_TRUE(EncryptAES256(SecureString(strKey.c_str()), SecureString(strPlain.c_str()), strIV, strCipher));
    // The text has 51 bytes, so the last block is partly padding and the ciphertext has 64.
    EXPECT_EQ(Bytes(strCipher.begin(), strCipher.end()),
              ReferenceCipher(true, Bytes(strKey.begin(), strKey.end()), Bytes(strIV.begin(), strIV.end()),
                              Bytes(strPlain.begin(), strPlain.end())));
    SecureString strBack;
    ASSERT_TRUE(DecryptAES256(SecureString(strKey.c_str()), strCipher, strIV, strBack));
    EXPECT_EQ(std::string(strBack.begin(), strBack.end()), strPlain);

    {
        CaptureLog log;
        std::string strOut;
        // Only the key is wrong here. The IV has its proper 16 bytes, and the log line must report
        // both sizes.
        EXPECT_FALSE(EncryptAES256(SecureString(std::string(16, 'k').c_str()), SecureString("x"), strIV, strOut));
        EXPECT_NE(log.Take().find("crypter EncryptAES256 - Invalid key or block size: Key: 16 sIV:16\n"),
                  std::string::npos);
    }
    {
        CaptureLog log;
        SecureString strOut;
        // Here the key and ciphertext are the good ones from above and only the IV length is
        // wrong.
        EXPECT_FALSE(DecryptAES256(SecureString(strKey.c_str()), strCipher, std::string(32, 'i'), strOut));
        EXPECT_NE(log.Take().find("crypter DecryptAES256 - Invalid key or block size\n"), std::string::npos);
    }
}

namespace {

// Keys are random on each call, so a test that depends on the order of their ids has to sort them
// itself.
CKey NewKey(bool fCompressed)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

/** The encrypted form of a key under a master key, as the store keeps it. */
Bytes EncryptedKey(const CKeyingMaterial& vMaster, const CKey& key)
{
    Bytes vchCipher;
    // The IV comes from the key's own public key, so the result can be decrypted only together
    // with that public key. The 32-byte secret becomes 48 bytes.
    EXPECT_TRUE(EncryptSecret(vMaster, CKeyingMaterial(key.begin(), key.end()), key.GetPubKey().GetHash(), vchCipher));
    return vchCipher;
}

/** Counts the store's status notices. */
class CStatusCounter
{
public:
    int nNotices = 0;
    // Disconnects when the counter is destroyed. The slot uses both the counter and the store by
    // reference, so declare the counter after its store, which makes it go first.
    boost::signals2::scoped_connection conn;
    explicit CStatusCounter(CCryptoKeyStore& store)
        : conn(store.NotifyStatusChanged.connect([this, &store](CCryptoKeyStore* p) {
              EXPECT_EQ(p, &store);
              ++nNotices;
          }))
    {
    }
};

} // namespace

TEST(CryptoKeyStoreTest, EncryptLockAndUnlock)
{
    CCryptoKeyStore store;
    CStatusCounter status(store);
    // One compressed and one uncompressed key, so that the checks after unlocking cover both
    // forms.
    const CKey keyA = NewKey(true), keyB = NewKey(false);
    ASSERT_TRUE(store.AddKey(keyA));
    ASSERT_TRUE(store.AddKey(keyB));
    EXPECT_FALSE(store.IsCrypted());
    EXPECT_FALSE(store.IsLocked());

    // Plain keys refuse encrypted ones and locking.
    EXPECT_FALSE(store.AddCryptedKey(keyA.GetPubKey(), Bytes(48)));
    // A refused call must change nothing: the store stays unencrypted and sends no notice.
    EXPECT_FALSE(store.Lock());
    EXPECT_FALSE(store.IsCrypted());
    EXPECT_EQ(status.nNotices, 0);

    CKeyingMaterial vMaster = Material(Range(0x11, 32));
    ASSERT_TRUE(store.EncryptKeys(vMaster));
    EXPECT_TRUE(store.IsCrypted());
    // Encrypting twice is refused.
    EXPECT_FALSE(store.EncryptKeys(vMaster));
    ASSERT_TRUE(store.Lock());
    EXPECT_TRUE(store.IsLocked());
    // Encrypting and locking together send a single notice.
    EXPECT_EQ(status.nNotices, 1);

    // Locked: keys are listed and their public keys read, but not the keys themselves.
    std::set<CKeyID> setIds;
    store.GetKeys(setIds);
    EXPECT_EQ(setIds, (std::set<CKeyID>{keyA.GetPubKey().GetID(), keyB.GetPubKey().GetID()}));
    for (const CKey* pkey : {&keyA, &keyB}) {
        const CKeyID id = pkey->GetPubKey().GetID();
        EXPECT_TRUE(store.HaveKey(id));
        CPubKey pubkey;
        ASSERT_TRUE(store.GetPubKey(id, pubkey));
        EXPECT_EQ(pubkey, pkey->GetPubKey());
        CKey key;
        EXPECT_FALSE(store.GetKey(id, key));
    }
    // While locked the store has no master key to encrypt a new key with, so it refuses the key.
    EXPECT_FALSE(store.AddKey(NewKey(true)));

    // A wrong master key fails (its first key does not decrypt) and leaves the store locked.
    EXPECT_FALSE(store.Unlock(Material(Range(0x12, 32))));
    EXPECT_TRUE(store.IsLocked());
    // The failed unlock changed no state, so the count stays at 1.
    EXPECT_EQ(status.nNotices, 1);

    ASSERT_TRUE(store.Unlock(vMaster));
    EXPECT_FALSE(store.IsLocked());
    EXPECT_EQ(status.nNotices, 2);
    for (const CKey* pkey : {&keyA, &keyB}) {
        CKey key;
        ASSERT_TRUE(store.GetKey(pkey->GetPubKey().GetID(), key));
        EXPECT_EQ(Bytes(key.begin(), key.end()), Bytes(pkey->begin(), pkey->end()));
        // The compression flag is not part of the secret bytes compared above, and it decides
        // which public key and id the secret gives.
        EXPECT_EQ(key.IsCompressed(), pkey->IsCompressed());
    }

    // Unlocked, a new key is stored encrypted with the IV of its own public key.
    const CKey keyC = NewKey(true);
    ASSERT_TRUE(store.AddKey(keyC));
    CKey keyBack;
    ASSERT_TRUE(store.GetKey(keyC.GetPubKey().GetID(), keyBack));
    // Equal public keys show that both the secret and its compression flag came back.
    EXPECT_EQ(keyBack.GetPubKey(), keyC.GetPubKey());
}

TEST(CryptoKeyStoreTest, EmptyStoreSwitchesOnItsFirstEncryptedKey)
{
    {
        // Without encrypted keys any master key unlocks.
        CCryptoKeyStore store;
        // With no plain keys in the way, locking succeeds and by itself turns the store into an
        // encrypted one.
        ASSERT_TRUE(store.Lock());
        EXPECT_TRUE(store.IsCrypted());
        EXPECT_TRUE(store.Unlock(Material(Range(0, 32))));
        EXPECT_FALSE(store.IsLocked());
    }
    {
        CCryptoKeyStore store;
        const CKeyingMaterial vMaster = Material(Range(0x21, 32));
        const CKey key = NewKey(true);
        ASSERT_TRUE(store.AddCryptedKey(key.GetPubKey(), EncryptedKey(vMaster, key)));
        EXPECT_TRUE(store.IsCrypted());
        // The store was given a ciphertext but never a master key, so it starts out locked.
        EXPECT_TRUE(store.IsLocked());
        EXPECT_TRUE(store.HaveKey(key.GetPubKey().GetID()));
        ASSERT_TRUE(store.Unlock(vMaster));
        CKey keyBack;
        ASSERT_TRUE(store.GetKey(key.GetPubKey().GetID(), keyBack));
        EXPECT_EQ(keyBack.GetPubKey(), key.GetPubKey());
    }
}

namespace {

/** Two keys ordered by id: first the one with the smaller id. */
std::pair<CKey, CKey> KeysInIdOrder()
{
    CKey a = NewKey(true), b = NewKey(true);
    // An unlock tries the keys in id order. Without this swap the random ids would decide whether
    // a damaged key is met first, and the tests would pass or fail by chance.
    if (b.GetPubKey().GetID() < a.GetPubKey().GetID())
        std::swap(a, b);
    return std::make_pair(a, b);
}

} // namespace

TEST(CryptoKeyStoreTest, FirstUnlockChecksEveryKeyLaterOnesOnlyTheFirst)
{
    const CKeyingMaterial vMaster = Material(Range(0x31, 32));
    const CKeyingMaterial vOther = Material(Range(0x32, 32));
    const std::pair<CKey, CKey> keys = KeysInIdOrder();

    {
        // The first key fails: a plain wrong passphrase, not corruption.
        CCryptoKeyStore store;
        ASSERT_TRUE(store.AddCryptedKey(keys.first.GetPubKey(), EncryptedKey(vOther, keys.first)));
        ASSERT_TRUE(store.AddCryptedKey(keys.second.GetPubKey(), EncryptedKey(vMaster, keys.second)));
        // The second key would decrypt, but the unlock gives up at the first one and returns false
        // instead of ending the program.
        EXPECT_FALSE(store.Unlock(vMaster));
        EXPECT_TRUE(store.IsLocked());
    }
    {
        // Once a run has checked every key, a later bad key behind a good first one goes unnoticed.
        CCryptoKeyStore store;
        ASSERT_TRUE(store.AddCryptedKey(keys.first.GetPubKey(), EncryptedKey(vMaster, keys.first)));
        // This successful unlock, with one good key in the store, is the complete check that later
        // unlocks rely on.
        ASSERT_TRUE(store.Unlock(vMaster));
        ASSERT_TRUE(store.Lock());
        // Encrypted keys can be added while the store is locked, since no master key is needed to
        // keep them.
        ASSERT_TRUE(store.AddCryptedKey(keys.second.GetPubKey(), EncryptedKey(vOther, keys.second)));
        EXPECT_TRUE(store.Unlock(vMaster));
        EXPECT_FALSE(store.IsLocked());
    }
}

TEST(CryptoKeyStoreDeathTest, MixedPassAndFailStopsTheProgram)
{
    const CKeyingMaterial vMaster = Material(Range(0x41, 32));
    const CKeyingMaterial vOther = Material(Range(0x42, 32));
    const std::pair<CKey, CKey> keys = KeysInIdOrder();

    // The death test style is a global flag. It is saved here and put back at the end so that
    // other tests keep theirs.
    const std::string strSavedStyle = GTEST_FLAG_GET(death_test_style);
    // In this style the child runs the test again from its start and makes its own random keys.
    // That is fine here because the expected messages name no key. The exit(0) after each Unlock
    // makes the check fail if Unlock returns at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first key in id order decrypts, the second does not.
    EXPECT_EXIT(
        {
            CCryptoKeyStore store;
            store.AddCryptedKey(keys.first.GetPubKey(), EncryptedKey(vMaster, keys.first));
            store.AddCryptedKey(keys.second.GetPubKey(), EncryptedKey(vOther, keys.second));
            store.Unlock(vMaster);
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "The wallet is probably corrupted: Some keys decrypt but not all.");
    // A key that decrypts to a valid secret of another public key is as bad as one that does not decrypt.
    EXPECT_EXIT(
        {
            CCryptoKeyStore store;
            store.AddCryptedKey(keys.first.GetPubKey(), EncryptedKey(vMaster, keys.first));
            const CKey keyForeign = NewKey(true);
            Bytes vchForeign;
            EncryptSecret(vMaster, CKeyingMaterial(keyForeign.begin(), keyForeign.end()),
                          keys.second.GetPubKey().GetHash(), vchForeign);
            store.AddCryptedKey(keys.second.GetPubKey(), vchForeign);
            store.Unlock(vMaster);
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "The wallet is probably corrupted");
    GTEST_FLAG_SET(death_test_style, strSavedStyle);
}

namespace {

/** A store that records the keys an unlock sets aside. */
class CSetAsideRecordingStore : public CCryptoKeyStore
{
public:
    // Collects the keys over all calls, so a key set aside twice shows up as a count of 2.
    std::vector<CPubKey> vSetAside;
    // Set to false to play a store that cannot drop the records; the unlock must then fail.
    bool fAccept = true;

protected:
    bool SetAsideCryptedKeys(const std::vector<CPubKey>& vPubKeys) override
    {
        vSetAside.insert(vSetAside.end(), vPubKeys.begin(), vPubKeys.end());
        return fAccept;
    }
};

} // namespace

TEST(CryptoKeyStoreTest, ASalvageSetsAsideTheKeysThatDoNotDecryptAndOpensWithTheRest)
{
    const CKeyingMaterial vMaster = Material(Range(0x51, 32));
    const CKeyingMaterial vOther = Material(Range(0x52, 32));
    std::vector<CKey> vKeys;
    for (int i = 0; i < 4; i++)
        vKeys.push_back(NewKey(true));
    // Puts the keys in the order the unlock tries them, so that index 0 in vDamaged really is the
    // first key tried.
    std::sort(vKeys.begin(), vKeys.end(),
              [](const CKey& a, const CKey& b) { return a.GetPubKey().GetID() < b.GetPubKey().GetID(); });
    // Which keys (in id order) are damaged: the first one too, which a plain unlock takes for a
    // wrong passphrase.
    const struct {
        const char* pszCase;
        std::vector<bool> vDamaged;
        bool fOpens;
    } cases[] = {
        {"the last key damaged", {false, false, false, true}, true},
        {"the first key damaged", {true, false, false, false}, true},
        {"two keys damaged", {false, true, false, true}, true},
        {"every key fails: a wrong passphrase", {true, true, true, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CSetAsideRecordingStore store;
        // Without this flag a damaged first key would only fail the unlock, and a later one would
        // stop the program.
        store.fSetAsideUndecryptableKeys = true;
        for (size_t i = 0; i < vKeys.size(); i++)
            ASSERT_TRUE(store.AddCryptedKey(vKeys[i].GetPubKey(), EncryptedKey(c.vDamaged[i] ? vOther : vMaster, vKeys[i])));
        // One key that decrypts is enough to prove the master key right; if none does, the
        // passphrase is taken to be wrong.
        EXPECT_EQ(store.Unlock(vMaster), c.fOpens);
        EXPECT_EQ(store.IsLocked(), !c.fOpens);
        for (size_t i = 0; i < vKeys.size(); i++) {
            const CKeyID id = vKeys[i].GetPubKey().GetID();
            // Nothing may be set aside when the unlock fails, or a mistyped passphrase would cost
            // every key. With damage at 1 and 3, those two go and 0 and 2 stay; with damage at all
            // four, all stay.
            const bool fSetAside = c.fOpens && c.vDamaged[i];
            EXPECT_EQ(store.HaveKey(id), !fSetAside) << i;
            EXPECT_EQ(std::count(store.vSetAside.begin(), store.vSetAside.end(), vKeys[i].GetPubKey()), fSetAside ? 1 : 0) << i;
            CKey key;
            if (c.fOpens && !c.vDamaged[i]) {
                ASSERT_TRUE(store.GetKey(id, key)) << i;
                EXPECT_TRUE(key.GetPubKey() == vKeys[i].GetPubKey() && std::equal(key.begin(), key.end(), vKeys[i].begin())) << i;
            }
        }
    }

    // A store that cannot drop the records stays locked.
    CSetAsideRecordingStore store;
    store.fSetAsideUndecryptableKeys = true;
    store.fAccept = false;
    ASSERT_TRUE(store.AddCryptedKey(vKeys[0].GetPubKey(), EncryptedKey(vMaster, vKeys[0])));
    ASSERT_TRUE(store.AddCryptedKey(vKeys[1].GetPubKey(), EncryptedKey(vOther, vKeys[1])));
    // The master key is right for the first key, so only the refusal to set the second aside keeps
    // the store locked.
    EXPECT_FALSE(store.Unlock(vMaster));
    EXPECT_TRUE(store.IsLocked());
}

TEST(CryptoKeyStoreDeathTest, TheStopNamesTheDamagedKeyAndTheWayOut)
{
    const CKeyingMaterial vMaster = Material(Range(0x61, 32));
    const CKeyingMaterial vOther = Material(Range(0x62, 32));
    // Fixed keys: the death test's child makes its own, and the message must name the same one.
    std::pair<CKey, CKey> keys;
    // Any fixed bytes that form valid secrets would do; fixed secrets give the parent and the
    // child the same public keys and the same order.
    const Bytes vchFirst = Range(0x71, 32), vchSecond = Range(0x72, 32);
    keys.first.SetFromBytes(vchFirst.begin(), vchFirst.end(), true);
    keys.second.SetFromBytes(vchSecond.begin(), vchSecond.end(), true);
    // Makes the second key the damaged one that is met after a good one, which is the case that
    // stops the program.
    if (keys.second.GetPubKey().GetID() < keys.first.GetPubKey().GetID())
        std::swap(keys.first, keys.second);
    const std::string strSavedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression matched against the child's error output. The
    // public key goes in as hex digits, which have no special meaning there, and the salvage
    // option must be named before the word unlock.
    EXPECT_EXIT(
        {
            CCryptoKeyStore store;
            store.AddCryptedKey(keys.first.GetPubKey(), EncryptedKey(vMaster, keys.first));
            store.AddCryptedKey(keys.second.GetPubKey(), EncryptedKey(vOther, keys.second));
            store.Unlock(vMaster);
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "of the public key " + HexStr(keys.second.GetPubKey()) + " does not decrypt.*-salvagewallet.*unlock");
    GTEST_FLAG_SET(death_test_style, strSavedStyle);
}
