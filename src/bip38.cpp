// The single-block AES functions are deprecated in OpenSSL 3.0 in favour of EVP, but they are
// exactly the primitive needed here: two independent 16-byte blocks, no mode, no padding.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "bip38.h"

#include "base58.h"
#include "chainparams.h"
#include "crypto/scrypt.h"
#include "hash.h"
#include "key.h"
#include "pubkey.h"
#include "utilstrencodings.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <secp256k1.h>

#include <cstring>

namespace
{
// Length of the decoded text: 39 bytes of content and a 4-byte checksum. The content is two
// leading bytes, a flag byte, 4 address-hash bytes and 32 bytes that depend on the type.
const unsigned int BIP38_SIZE = 43;

// Encrypts one 16-byte block under a 256-bit key. The expanded key schedule would reveal the key,
// so it is cleansed before returning.
void EncryptAES(const unsigned char* pIn16, const unsigned char* pKey32, unsigned char* pOut16)
{
    AES_KEY aesKey;
    AES_set_encrypt_key(pKey32, 256, &aesKey);
    AES_encrypt(pIn16, pOut16, &aesKey);
    OPENSSL_cleanse(&aesKey, sizeof(aesKey));
}

void DecryptAESBlock(const unsigned char* pIn16, const unsigned char* pKey32, unsigned char* pOut16)
{
    AES_KEY aesKey;
    // Decryption needs its own key schedule; one made by AES_set_encrypt_key would not undo
    // EncryptAES.
    AES_set_decrypt_key(pKey32, 256, &aesKey);
    AES_decrypt(pIn16, pOut16, &aesKey);
    OPENSSL_cleanse(&aesKey, sizeof(aesKey));
}

/** The 4 address-hash bytes of an address text. */
void AddressHashBytes(const std::string& strAddress, unsigned char out[4])
{
    // The hash covers the characters of the address text, not the bytes it decodes to, so the same
    // key under another network prefix gives a different hash.
    uint256 hash = Hash(strAddress.begin(), strAddress.end());
    std::memcpy(out, hash.begin(), 4);
}

/** Address text of a key under a key-hash prefix: the selected network's CNorvaneAddress when the prefix is its own. */
std::string AddressText(const CKey& key, const std::vector<unsigned char>& vchPrefix)
{
    // The public key is serialized as the key's compressed flag says, so one secret has two
    // possible addresses. This is why the flag has to be known before addresses are compared.
    CKeyID id = key.GetPubKey().GetID();
    std::vector<unsigned char> vch(vchPrefix);
    vch.insert(vch.end(), id.begin(), id.end());
    return EncodeBase58Check(vch);
}

/** Whether secret (32 bytes) makes a valid key whose address hash is the text's; the key is wiped after. */
bool AddressHashMatches(const unsigned char* pSecret, bool fCompressed, const unsigned char* pAddressHash,
                        const std::vector<unsigned char>& vchPrefix)
{
    CKey key;
    key.SetFromBytes(pSecret, pSecret + 32, fCompressed);
    // Zero and values at or above the curve order are not valid secrets, and no public key can be
    // derived from them.
    if (!key.IsValid()) return false;
    unsigned char check[4];
    AddressHashBytes(AddressText(key, vchPrefix), check);
    // Four bytes agree by chance about once in 2^32 tries, so a match is very strong evidence of
    // the right key but not proof.
    return std::memcmp(check, pAddressHash, 4) == 0;
}

/** RAII wipe of a fixed buffer of key material. */
class CWipeOnExit
{
public:
    CWipeOnExit(void* p, size_t n) : ptr(p), len(n) {}
    ~CWipeOnExit() { OPENSSL_cleanse(ptr, len); }
    CWipeOnExit(const CWipeOnExit&) = delete;
    CWipeOnExit& operator=(const CWipeOnExit&) = delete;

private:
    void* ptr;
    size_t len;
};
} // namespace

std::string AddressToBip38Hash(const std::string& strAddress)
{
    unsigned char hash[4];
    AddressHashBytes(strAddress, hash);
    return HexStr(hash, hash + 4);
}

void DecryptAES(const uint256& encryptedIn, const uint256& key, uint256& output)
{
    // Handles a single block: the first 16 bytes of encryptedIn are decrypted into the first 16 of
    // output, and the other 16 bytes of output keep their old value.
    DecryptAESBlock(encryptedIn.begin(), key.begin(), output.begin());
}

bool ComputePreFactor(const std::string& strPassphrase, const std::vector<unsigned char>& vchOwnerSalt,
                      uint256& prefactor)
{
    // The scrypt settings 16384, 8, 8 make each passphrase guess expensive. They are part of the
    // format, as are those in ComputeSeedBPass: any change gives other bytes, and existing texts
    // would no longer decrypt.
    return scrypt_hash((const unsigned char*)strPassphrase.data(), strPassphrase.size(), vchOwnerSalt.data(),
                       vchOwnerSalt.size(), prefactor.begin(), 16384, 8, 8, 32);
}

void ComputePassfactor(const std::vector<unsigned char>& vchOwnerEntropy, const uint256& prefactor,
                       uint256& passfactor)
{
    // Hashes the two ranges as one run of bytes, so their order matters. BIP38_Decrypt takes this
    // step only for texts with the lot flag.
    passfactor = Hash(prefactor.begin(), prefactor.end(), vchOwnerEntropy.begin(), vchOwnerEntropy.end());
}

bool ComputePasspoint(const uint256& passfactor, std::vector<unsigned char>& vchPasspoint)
{
    CKey key;
    // The passfactor is used as a private key and its compressed public key is the passpoint,
    // hence the 33 bytes. It fails in the rare case that the passfactor is not a valid secret.
    key.SetFromBytes(passfactor.begin(), passfactor.end(), true);
    if (!key.IsValid()) return false;
    CPubKey pubkey = key.GetPubKey();
    vchPasspoint.assign(pubkey.begin(), pubkey.end());
    return vchPasspoint.size() == 33;
}

bool ComputeSeedBPass(const std::vector<unsigned char>& vchPasspoint, const std::vector<unsigned char>& vchAddressHash,
                      const std::vector<unsigned char>& vchOwnerEntropy, std::vector<unsigned char>& vchSeedBPass)
{
    // The salt is the 4 address-hash bytes followed by the 8 owner-entropy bytes, 12 in all.
    std::vector<unsigned char> vchSalt(vchAddressHash);
    vchSalt.insert(vchSalt.end(), vchOwnerEntropy.begin(), vchOwnerEntropy.end());
    vchSeedBPass.assign(64, 0);
    // Much lighter settings are enough here, because the passpoint already comes out of the
    // expensive ComputePreFactor step. Of the 64 bytes, the first 32 serve as XOR masks and the
    // last 32 as the AES key.
    return scrypt_hash(vchPasspoint.data(), vchPasspoint.size(), vchSalt.data(), vchSalt.size(), vchSeedBPass.data(),
                       1024, 1, 1, 64);
}

void ComputeFactorB(const std::vector<unsigned char>& vchSeedB, uint256& factorB)
{
    factorB = Hash(vchSeedB.begin(), vchSeedB.end());
}

// strAddress must be the address of privKey in the form fCompressed names. BIP38_Decrypt rebuilds
// the address from the recovered key and compares hashes, so a text made with any other address
// will be refused even with the right passphrase.
std::string BIP38_Encrypt(const std::string& strAddress, const std::string& strPassphrase, const uint256& privKey,
                          bool fCompressed)
{
    unsigned char addressHash[4];
    AddressHashBytes(strAddress, addressHash);

    unsigned char derived[64];
    CWipeOnExit wipeDerived(derived, sizeof(derived));
    // The address hash is the salt, so one passphrase gives different derived bytes for different
    // addresses. The first 32 bytes mask the secret and the last 32 are the AES key.
    if (!scrypt_hash((const unsigned char*)strPassphrase.data(), strPassphrase.size(), addressHash, 4, derived, 16384,
                     8, 8, 64))
        return "";

    unsigned char block[32];
    CWipeOnExit wipeBlock(block, sizeof(block));
    const unsigned char* pSecret = privKey.begin();
    for (int i = 0; i < 32; i++)
        block[i] = pSecret[i] ^ derived[i];

    std::vector<unsigned char> vch(BIP38_SIZE - 4);
    vch[0] = 0x01;
    vch[1] = 0x42;
    // 0xC0 is the fixed part of the flag byte; 0x20 says the address is of the compressed key.
    vch[2] = fCompressed ? 0xE0 : 0xC0;
    std::memcpy(&vch[3], addressHash, 4);
    // The two halves of the masked secret are encrypted separately into bytes 7 to 22 and 23 to
    // 38, which fills the 39-byte vector exactly.
    EncryptAES(block, derived + 32, &vch[7]);
    EncryptAES(block + 16, derived + 32, &vch[23]);

    // The checksum is formed as in EncodeBase58Check, so that DecodeBase58Check accepts the text.
    uint256 checksum = Hash(vch.begin(), vch.end());
    vch.insert(vch.end(), checksum.begin(), checksum.begin() + 4);
    return EncodeBase58(vch);
}

bool BIP38_Decrypt(const std::string& strPassphrase, const std::string& strEncryptedKey, uint256& privKey,
                   bool& fCompressed)
{
    return BIP38_Decrypt(strPassphrase, strEncryptedKey, privKey, fCompressed,
                         Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS));
}

bool BIP38_Decrypt(const std::string& strPassphrase, const std::string& strEncryptedKey, uint256& privKey,
                   bool& fCompressed, const std::vector<unsigned char>& vchAddressPrefix)
{
    // A mistyped text must not yield some other key: the checksum is checked before anything else.
    std::vector<unsigned char> vch;
    // The limit refuses longer texts, but shorter ones still decode, so the exact size is tested
    // too. All the fixed offsets below rely on these 39 bytes.
    if (!DecodeBase58Check(strEncryptedKey, vch, BIP38_SIZE - 4) || vch.size() != BIP38_SIZE - 4)
        return false;
    if (vch[0] != 0x01)
        return false;

    const unsigned char nType = vch[1];
    const unsigned char nFlag = vch[2];
    // Matches the flag byte written by BIP38_Encrypt: 0xE0 & 0x20 is nonzero for compressed, 0xC0
    // & 0x20 is zero.
    const bool fCompressedIn = (nFlag & 0x20) != 0;
    const unsigned char* pAddressHash = &vch[3];

    unsigned char secret[32];
    CWipeOnExit wipeSecret(secret, sizeof(secret));

    // Type 0x42 holds the secret itself, encrypted directly from the passphrase. The steps of
    // BIP38_Encrypt are undone in reverse: AES first, then the XOR mask.
    if (nType == 0x42) {
        unsigned char derived[64];
        CWipeOnExit wipeDerived(derived, sizeof(derived));
        if (!scrypt_hash((const unsigned char*)strPassphrase.data(), strPassphrase.size(), pAddressHash, 4, derived,
                         16384, 8, 8, 64))
            return false;
        DecryptAESBlock(&vch[7], derived + 32, secret);
        DecryptAESBlock(&vch[23], derived + 32, secret + 16);
        for (int i = 0; i < 32; i++)
            secret[i] ^= derived[i];
    } else if (nType == 0x43) {
        // Type 0x43 does not hold the secret but the parts to compute it. Bytes 7 to 14 are the
        // owner entropy, 15 to 22 the first half of one encrypted block, and 23 to 38 a second
        // whole block.
        const std::vector<unsigned char> vchOwnerEntropy(vch.begin() + 7, vch.begin() + 15);
        const bool fLotSequence = (nFlag & 0x04) != 0;
        // With the lot flag only the first 4 entropy bytes salt the passphrase, and all 8 enter
        // through ComputePassfactor. Without it all 8 are the salt and the prefactor is used as it
        // stands.
        const std::vector<unsigned char> vchOwnerSalt(vchOwnerEntropy.begin(),
                                                      vchOwnerEntropy.begin() + (fLotSequence ? 4 : 8));

        uint256 prefactor;
        CWipeOnExit wipePrefactor(prefactor.begin(), 32);
        if (!ComputePreFactor(strPassphrase, vchOwnerSalt, prefactor))
            return false;
        uint256 passfactor;
        CWipeOnExit wipePassfactor(passfactor.begin(), 32);
        if (fLotSequence)
            ComputePassfactor(vchOwnerEntropy, prefactor, passfactor);
        else
            passfactor = prefactor;

        std::vector<unsigned char> vchPasspoint;
        if (!ComputePasspoint(passfactor, vchPasspoint))
            return false;
        std::vector<unsigned char> vchSeedBPass;
        const std::vector<unsigned char> vchAddressHash(pAddressHash, pAddressHash + 4);
        if (!ComputeSeedBPass(vchPasspoint, vchAddressHash, vchOwnerEntropy, vchSeedBPass))
            return false;
        const unsigned char* derivedhalf1 = vchSeedBPass.data();
        const unsigned char* derivedhalf2 = vchSeedBPass.data() + 32;

        unsigned char x[16];
        // The second block has to be opened first, because its plaintext carries the missing 8
        // bytes of the first block, followed by the last 8 bytes of the seed. It is masked with
        // bytes 16 to 31 of derivedhalf1.
        DecryptAESBlock(&vch[23], derivedhalf2, x);
        for (int i = 0; i < 16; i++)
            x[i] ^= derivedhalf1[16 + i];

        std::vector<unsigned char> vchSeedB(24);
        unsigned char encryptedPart1[16];
        // Bytes 15 to 22 of the text and the first 8 bytes of x together restore the first
        // encrypted block. Decrypted and unmasked with the first 16 bytes of derivedhalf1, it
        // gives seed bytes 0 to 15.
        std::memcpy(encryptedPart1, &vch[15], 8);
        std::memcpy(encryptedPart1 + 8, x, 8);
        std::memcpy(&vchSeedB[16], x + 8, 8);
        unsigned char seedbStart[16];
        DecryptAESBlock(encryptedPart1, derivedhalf2, seedbStart);
        for (int i = 0; i < 16; i++)
            vchSeedB[i] = seedbStart[i] ^ derivedhalf1[i];

        uint256 factorB;
        ComputeFactorB(vchSeedB, factorB);
        OPENSSL_cleanse(vchSeedB.data(), vchSeedB.size());
        OPENSSL_cleanse(vchSeedBPass.data(), vchSeedBPass.size());
        OPENSSL_cleanse(x, sizeof(x));
        OPENSSL_cleanse(seedbStart, sizeof(seedbStart));

        std::memcpy(secret, passfactor.begin(), 32);
        // The private key is passfactor times factorB modulo the curve order, so both the
        // passphrase and the seed are needed. The call fails when factorB is zero or not below the
        // order.
        if (!secp256k1_ec_seckey_tweak_mul(secp256k1_context_static, secret, factorB.begin()))
            return false;
    } else {
        return false;
    }

    // Only the right passphrase gives the key whose address the text names.
    if (!AddressHashMatches(secret, fCompressedIn, pAddressHash, vchAddressPrefix))
        return false;

    // The outputs are written only after every check has passed, so on false the caller's privKey
    // and fCompressed are unchanged.
    std::memcpy(privKey.begin(), secret, 32);
    fCompressed = fCompressedIn;
    return true;
}
