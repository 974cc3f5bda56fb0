/*
 * Implements private keys on the secp256k1 curve and their BIP32 extended form: creation, import
 * and export, signing and child derivation. A static object creates one library context at load,
 * and the library calls for signing, public keys and child derivation reach it through
 * SignContext. The CKey methods here that fill in a secret also set fValid; signing and derivation
 * return false on an invalid key, while GetPubKey and GetPrivKey stop the process. The
 * extended-key methods carry depth, parent fingerprint, child number and chain code around a CKey
 * and leave the arithmetic to CKey::Derive.
 */
#include "key.h"

#include "crypto/hmac_sha512.h"
#include "crypto/rfc6979_hmac_sha256.h"
#include "eccryptoverify.h"
#include "ecwrapper.h"
#include "hash.h"
#include "random.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>

// Broken invariants here would sign with or hand out garbage key material: keep the checks in
// release builds too.
#undef NDEBUG
#include <cassert>

namespace
{
//! The one signing context of the process; read-only between program load and exit, shared by all threads.
secp256k1_context* secp256k1_context_sign = nullptr;

/** Creates the signing context when the program loads and destroys it at exit. */
class CSecp256k1Init
{
public:
    CSecp256k1Init()
    {
        secp256k1_context_sign = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        assert(secp256k1_context_sign != nullptr);
    }
    ~CSecp256k1Init()
    {
        secp256k1_context_destroy(secp256k1_context_sign);
        // Once this is null, a late use during exit stops at the assertion in SignContext instead
        // of touching a destroyed context.
        secp256k1_context_sign = nullptr;
    }
    CSecp256k1Init(const CSecp256k1Init&) = delete;
    CSecp256k1Init& operator=(const CSecp256k1Init&) = delete;
};
// Built during static initialization, whose order across source files is unspecified, so a static
// object elsewhere must not use keys in its constructor.
CSecp256k1Init instance_of_csecp256k1;

const secp256k1_context* SignContext()
{
    assert(secp256k1_context_sign != nullptr);
    return secp256k1_context_sign;
}

/**
 * Nonce callback for the signing library: every attempt takes the next 32 bytes of our RFC 6979
 * generator, so a nonce the library refuses (zero, not below n, or a zero signature value) is
 * replaced by the generator's next output.
 */
int NonceFromGenerator(unsigned char* nonce32, const unsigned char*, const unsigned char*, const unsigned char*, void* data, unsigned int)
{
    // The library's own arguments, attempt counter included, are ignored: the state that moves on
    // from one attempt to the next lives in the generator behind data.
    static_cast<RFC6979_HMAC_SHA256*>(data)->Generate(nonce32, 32);
    return 1;
}

// DER pieces of the secp256k1 domain parameters in the private-key export (SEC 1 ECPrivateKey).
const unsigned char vchPrivKeyBegin[] = {0x02, 0x01, 0x01, 0x04, 0x20};
const unsigned char vchParamsFieldCurve[] = {
    0x02, 0x01, 0x01, // version
    0x30, 0x2C, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01, // field id: prime field
    0x02, 0x21, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F, // p
    0x30, 0x06, 0x04, 0x01, 0x00, 0x04, 0x01, 0x07}; // curve: a = 0, b = 7
// The generator point G. The last byte of its y coordinate is 0xB8, an even number, which is why
// the compressed form in ExportPrivKey has the prefix 0x02.
const unsigned char vchGx[32] = {
    0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62, 0x95, 0xCE, 0x87, 0x0B, 0x07,
    0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE, 0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16, 0xF8, 0x17, 0x98};
const unsigned char vchGy[32] = {
    0x48, 0x3A, 0xDA, 0x77, 0x26, 0xA3, 0xC4, 0x65, 0x5D, 0xA4, 0xFB, 0xFC, 0x0E, 0x11, 0x08, 0xA8,
    0xFD, 0x17, 0xB4, 0x48, 0xA6, 0x85, 0x54, 0x19, 0x9C, 0x47, 0xD0, 0x8F, 0xFB, 0x10, 0xD4, 0xB8};
// The INTEGER is 0x21 = 33 bytes long because n starts with 0xFF: without the leading zero byte
// DER would read it as negative.
const unsigned char vchOrderCofactor[] = {
    0x02, 0x21, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41, // n
    0x02, 0x01, 0x01}; // cofactor

void Append(CPrivKey& out, const unsigned char* p, size_t n)
{
    out.insert(out.end(), p, p + n);
}

/** Writes the SEC 1 ECPrivateKey with explicit parameters for secret key32 and its encoded public key. */
CPrivKey ExportPrivKey(const unsigned char* key32, const unsigned char* pubkey, size_t pubkeylen, bool fCompressed)
{
    CPrivKey out;
    // 279 bytes is the longer, uncompressed form (4 + 275), so appending never reallocates and
    // copies the secret. The compressed form takes 3 + 211 = 214 bytes.
    out.reserve(279);
    if (fCompressed) {
        // The lengths are fixed, so a change to any piece must be carried into them. 0xD3 = 211 is
        // 37 (version and secret) + 6 (parameter headers) + 130 (parameters) + 38 (public key).
        // The uncompressed 0x0113 = 275 is 37 + 6 + 162 + 70.
        const unsigned char head[] = {0x30, 0x81, 0xD3};
        Append(out, head, sizeof(head));
    } else {
        const unsigned char head[] = {0x30, 0x82, 0x01, 0x13};
        Append(out, head, sizeof(head));
    }
    Append(out, vchPrivKeyBegin, sizeof(vchPrivKeyBegin));
    Append(out, key32, 32);
    if (fCompressed) {
        // 0x82 = 130 counts field and curve (57), compressed base point (35) and order with
        // cofactor (38); 0x85 adds the three bytes of the inner header. Uncompressed, the base
        // point takes 67 bytes, giving 0xA2 = 162.
        const unsigned char params[] = {0xA0, 0x81, 0x85, 0x30, 0x81, 0x82};
        Append(out, params, sizeof(params));
    } else {
        const unsigned char params[] = {0xA0, 0x81, 0xA5, 0x30, 0x81, 0xA2};
        Append(out, params, sizeof(params));
    }
    Append(out, vchParamsFieldCurve, sizeof(vchParamsFieldCurve));
    if (fCompressed) {
        const unsigned char base[] = {0x04, 0x21, 0x02};
        Append(out, base, sizeof(base));
        Append(out, vchGx, 32);
    } else {
        const unsigned char base[] = {0x04, 0x41, 0x04};
        Append(out, base, sizeof(base));
        Append(out, vchGx, 32);
        Append(out, vchGy, 32);
    }
    Append(out, vchOrderCofactor, sizeof(vchOrderCofactor));
    if (fCompressed) {
        // 0x22 = 34 is the zero byte for unused bits plus a 33-byte key; the uncompressed 0x42 =
        // 66 goes with 65 bytes. pubkeylen must therefore match fCompressed.
        const unsigned char pub[] = {0xA1, 0x24, 0x03, 0x22, 0x00};
        Append(out, pub, sizeof(pub));
    } else {
        const unsigned char pub[] = {0xA1, 0x44, 0x03, 0x42, 0x00};
        Append(out, pub, sizeof(pub));
    }
    Append(out, pubkey, pubkeylen);
    return out;
}

/**
 * Finds the secret in a SEC 1 ECPrivateKey: an outer SEQUENCE (short length or a one- or two-byte
 * long form) that starts with INTEGER 1 and an OCTET STRING of at most 32 bytes. The secret is
 * right-aligned into key32. The rest of the structure is not needed and not read.
 */
bool ImportPrivKey(unsigned char* key32, const unsigned char* privkey, size_t privkeylen)
{
    // Each read is preceded by a test of the bytes left, made by subtracting pointers, so that no
    // length taken from the input is added to privkey before it is known to fit. Empty input fails
    // the first test.
    const unsigned char* end = privkey + privkeylen;
    if (end - privkey < 1 || *privkey != 0x30) return false;
    privkey++;
    if (end - privkey < 1) return false;
    // The low seven bits are the length itself, or, with the top bit set, the number of length
    // bytes that follow. The export's 82 01 13 gives lenb = 2 and len = 0x13 | 0x01 << 8 = 275; 81
    // D3 gives lenb = 1 and len = 211.
    size_t lenb = *privkey & ~0x80;
    if (*privkey & 0x80) {
        privkey++;
        if (lenb < 1 || lenb > 2) return false;
        if (static_cast<size_t>(end - privkey) < lenb) return false;
        size_t len = privkey[lenb - 1] | (lenb > 1 ? (static_cast<size_t>(privkey[lenb - 2]) << 8) : 0);
        privkey += lenb;
        if (static_cast<size_t>(end - privkey) < len) return false;
    } else {
        size_t len = lenb;
        privkey++;
        if (static_cast<size_t>(end - privkey) < len) return false;
    }
    if (end - privkey < 3 || privkey[0] != 0x02 || privkey[1] != 0x01 || privkey[2] != 0x01) return false;
    privkey += 3;
    if (end - privkey < 2 || privkey[0] != 0x04) return false;
    size_t oslen = privkey[1];
    privkey += 2;
    if (oslen > 32 || static_cast<size_t>(end - privkey) < oslen) return false;
    // The number is big-endian, so a shorter string needs zeros in front: with oslen = 30 the
    // secret fills key32[2] to key32[31]. An oslen of 0 leaves key32 all zero for Check to judge.
    std::memset(key32, 0, 32);
    std::memcpy(key32 + (32 - oslen), privkey, oslen);
    return CKey::Check(key32);
}

} // namespace

const secp256k1_context* Secp256k1Context()
{
    return SignContext();
}

bool CKey::Check(const unsigned char* vch)
{
    return eccrypto::Check(vch);
}

void CKey::MakeNewKey(bool fCompressedIn)
{
    // Valid secrets run from 1 to n - 1. As n is just below 2^256, a second draw is almost never
    // needed.
    do {
        GetRandBytes(vch, sizeof(vch));
    } while (!Check(vch));
    fValid = true;
    fCompressed = fCompressedIn;
}

bool CKey::SetPrivKey(const CPrivKey& privkey, bool fCompressedIn)
{
    if (!ImportPrivKey(vch, privkey.data(), privkey.size())) {
        // A secret that fails the final Check has already overwritten vch, so the earlier key is
        // gone and must not stay marked valid.
        fValid = false;
        return false;
    }
    fCompressed = fCompressedIn;
    fValid = true;
    return true;
}

CPrivKey CKey::GetPrivKey() const
{
    assert(fValid);
    CPubKey pubkey = GetPubKey();
    return ExportPrivKey(vch, pubkey.begin(), pubkey.size(), fCompressed);
}

uint256 CKey::GetPrivKey_256() const
{
    uint256 secret;
    // Copies the bytes without consulting fValid, so the caller has to know that the key is valid.
    std::memcpy(secret.begin(), vch, 32);
    return secret;
}

CPubKey CKey::GetPubKey() const
{
    assert(fValid);
    secp256k1_pubkey pubkey;
    int ret = secp256k1_ec_pubkey_create(SignContext(), &pubkey, vch);
    assert(ret);
    unsigned char out[65];
    // Goes in as the buffer size and comes back as the length written: 33 compressed, 65
    // uncompressed.
    size_t outlen = sizeof(out);
    secp256k1_ec_pubkey_serialize(SignContext(), out, &outlen, &pubkey,
                                  fCompressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    CPubKey result(out, out + outlen);
    assert(result.IsValid());
    return result;
}

bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid) return false;
    // Seeded with the secret and the hash alone, so the same key and hash give the same signature.
    // Each signature needs a fresh generator, since every attempt advances it.
    RFC6979_HMAC_SHA256 prng(begin(), 32, hash.begin(), 32);
    secp256k1_ecdsa_signature sig;
    // With a generator that never gives up, the library retries until it finds a usable nonce.
    int ret = secp256k1_ecdsa_sign(SignContext(), &sig, hash.begin(), begin(), NonceFromGenerator, &prng);
    assert(ret);
    // 72 bytes is the DER maximum: 6 of framing and two INTEGERs of up to 33. The second resize
    // trims to the length actually written.
    vchSig.resize(72);
    size_t nSigLen = vchSig.size();
    secp256k1_ecdsa_signature_serialize_der(SignContext(), vchSig.data(), &nSigLen, &sig);
    vchSig.resize(nSigLen);
    return true;
}

bool CKey::SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid) return false;
    RFC6979_HMAC_SHA256 prng(begin(), 32, hash.begin(), 32);
    secp256k1_ecdsa_recoverable_signature sig;
    int ret = secp256k1_ecdsa_sign_recoverable(SignContext(), &sig, hash.begin(), begin(), NonceFromGenerator, &prng);
    assert(ret);
    int recid = -1;
    vchSig.resize(65);
    secp256k1_ecdsa_recoverable_signature_serialize_compact(SignContext(), &vchSig[1], &recid, &sig);
    assert(recid >= 0 && recid <= 3);
    // The header byte tells a verifier which candidate public key to recover and how to encode it.
    // It runs from 27 to 34: recid 1 with a compressed key gives 27 + 1 + 4 = 32.
    vchSig[0] = static_cast<unsigned char>(27 + recid + (fCompressed ? 4 : 0));
    return true;
}

bool CKey::VerifyPubKey(const CPubKey& pubkey) const
{
    // Tested separately because both encodings name the same curve point, so a signature cannot
    // tell them apart.
    if (pubkey.IsCompressed() != fCompressed) return false;
    static const char strKeyCheck[] = "Tolva key verification\n";
    unsigned char rnd[8];
    GetRandBytes(rnd, sizeof(rnd));
    uint256 hash;
    CHash256()
        .Write(reinterpret_cast<const unsigned char*>(strKeyCheck), sizeof(strKeyCheck) - 1)
        .Write(rnd, sizeof(rnd))
        .Finalize(hash.begin());
    std::vector<unsigned char> vchSig;
    if (!Sign(hash, vchSig)) return false;
    return pubkey.Verify(hash, vchSig);
}

bool CKey::Load(const CPrivKey& privkey, const CPubKey& vchPubKey, bool fSkipCheck)
{
    if (!ImportPrivKey(vch, privkey.data(), privkey.size())) {
        fValid = false;
        return false;
    }
    fCompressed = vchPubKey.IsCompressed();
    fValid = true;
    // With fSkipCheck the caller vouches that the two keys belong together; the public key then
    // supplies only the compression flag. After a failed comparison the secret stays loaded, so
    // the return value, not fValid, reports a mismatch.
    if (fSkipCheck) return true;
    return VerifyPubKey(vchPubKey);
}

bool CKey::Derive(CKey& keyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const
{
    // BIP32 hashes the 33-byte compressed public key, hence the refusal of uncompressed keys.
    if (!fValid || !fCompressed) return false;
    unsigned char out[64];
    LockObject(out);
    // Child numbers below 0x80000000 hash the public key, so the holder of the public key and
    // chain code can derive the matching public children. From 0x80000000 up (hardened) the secret
    // is hashed behind a zero byte, which rules that out.
    if ((nChild >> 31) == 0) {
        CPubKey pubkey = GetPubKey();
        BIP32Hash(cc, nChild, *pubkey.begin(), pubkey.begin() + 1, out);
    } else {
        BIP32Hash(cc, nChild, 0, begin(), out);
    }
    std::memcpy(ccChild, out + 32, 32);
    std::memcpy(keyChild.vch, vch, 32);
    // The child secret is (parent + first half of out) modulo n. The call fails when that half is
    // not below n or the sum is zero; the child is then marked invalid, though ccChild is already
    // written, and the caller should go on to another nChild.
    bool ret = secp256k1_ec_seckey_tweak_add(SignContext(), keyChild.vch, out) == 1;
    UnlockObject(out);
    keyChild.fCompressed = true;
    keyChild.fValid = ret;
    return ret;
}

void CExtKey::Encode(unsigned char code[74]) const
{
    assert(key.IsValid());
    EncodeExtKeyHeader(code, nDepth, vchFingerprint, nChild, vchChainCode);
    // The header fills bytes 0 to 40 (1 + 4 + 4 + 32). This zero pads the 32-byte secret to the 33
    // bytes a compressed public key takes in the same format.
    code[41] = 0;
    std::memcpy(code + 42, key.begin(), 32);
}

void CExtKey::Decode(const unsigned char code[74])
{
    DecodeExtKeyHeader(code, nDepth, vchFingerprint, nChild, vchChainCode);
    // Nothing is returned, so callers learn from key.IsValid() whether the secret was usable. The
    // flag marks the key compressed, as CKey::Derive requires.
    key.SetFromBytes(code + 42, code + 74, true);
}

bool CExtKey::Derive(CExtKey& out, unsigned int nChildIn) const
{
    if (!key.IsValid()) return false;
    out.nDepth = nDepth + 1;
    // The fingerprint is the first four bytes of the parent's key ID, a hint for finding the
    // parent and not a unique name. When false is returned, the fields of out may be partly filled
    // and are not to be used.
    CKeyID id = key.GetPubKey().GetID();
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = nChildIn;
    return key.Derive(out.key, out.vchChainCode, nChildIn, vchChainCode);
}

CExtPubKey CExtKey::Neuter() const
{
    // Keeps the chain code, so the result can still derive the public keys of non-hardened
    // children, but none of the hardened ones.
    CExtPubKey ret;
    ret.nDepth = nDepth;
    std::memcpy(ret.vchFingerprint, vchFingerprint, 4);
    ret.nChild = nChild;
    std::memcpy(ret.vchChainCode, vchChainCode, 32);
    ret.pubkey = key.GetPubKey();
    return ret;
}

// Spelled as single characters so that no terminating zero enters the HMAC key. These bytes shape
// each master key, so a change would turn the same seed into different keys.
const unsigned char BIP32_MASTER_HMAC_KEY[12] = {'B', 'i', 't', 'c', 'o', 'i', 'n', ' ', 's', 'e', 'e', 'd'};

void CExtKey::SetMaster(const unsigned char* seed, unsigned int nSeedLen)
{
    unsigned char out[64];
    LockObject(out);
    CHMAC_SHA512(BIP32_MASTER_HMAC_KEY, sizeof(BIP32_MASTER_HMAC_KEY)).Write(seed, nSeedLen).Finalize(out);
    // The first half becomes the master secret and the second the chain code. The method returns
    // nothing, so the caller checks key.IsValid() afterwards.
    key.SetFromBytes(&out[0], &out[32], true);
    std::memcpy(vchChainCode, &out[32], 32);
    UnlockObject(out);
    nDepth = 0;
    nChild = 0;
    std::memset(vchFingerprint, 0, sizeof(vchFingerprint));
}

bool ECC_InitSanityCheck()
{
    if (!CECKey::SanityCheck()) return false;
    CKey key;
    // A fresh key goes through public-key creation, signing and verification, so a library that
    // does not work here is noticed before real keys depend on it.
    key.MakeNewKey(true);
    CPubKey pubkey = key.GetPubKey();
    return key.VerifyPubKey(pubkey);
}
