#include "pubkey.h"

#include "eccryptoverify.h"

#include "ecdsa_der.h"
#include "ecwrapper.h"

#include <secp256k1.h>

#include <atomic>

// Broken invariants here would sign with or hand out garbage key material: keep the checks in
// release builds too.
#undef NDEBUG
#include <cassert>


namespace
{
std::atomic<PubKeyVerifier> verifierSelected{PubKeyVerifier::SECP256K1};
} // namespace

PubKeyVerifier SelectPubKeyVerifier(PubKeyVerifier verifier)
{
    return verifierSelected.exchange(verifier);
}

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid()) return false;
    if (verifierSelected.load(std::memory_order_relaxed) == PubKeyVerifier::OPENSSL_REFERENCE) {
        CECKey key;
        if (!key.SetPubKey(begin(), size())) return false;
        return key.Verify(hash, vchSig);
    }

    const secp256k1_context* ctx = Secp256k1Context();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, begin(), size())) return false;
    unsigned char vchRS[64];
    if (!ReadTolerantDERSignature(vchSig.data(), vchSig.size(), vchRS, vchRS + 32)) return false;
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ecdsa_signature_parse_compact(ctx, &sig, vchRS)) return false;
    // The library verifies only the lower half of s; the chain accepts both.
    secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
    return secp256k1_ecdsa_verify(ctx, &sig, hash.begin(), &pubkey) == 1;
}

bool CPubKey::RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != 65) return false;
    // The same range as verification: 0 < r, s < n. Recovery from an r or s outside it would name
    // a key for a signature no verifier accepts.
    if (!eccrypto::CheckSignatureElement(&vchSig[1], 32, false) ||
        !eccrypto::CheckSignatureElement(&vchSig[33], 32, false))
        return false;
    // Only the recovery id and the compression bit of the first byte count.
    int recid = (vchSig[0] - 27) & 3;
    bool fComp = ((vchSig[0] - 27) & 4) != 0;
    CECKey key;
    if (!key.Recover(hash, &vchSig[1], recid)) return false;
    std::vector<unsigned char> pubkey;
    key.GetPubKey(pubkey, fComp);
    SetFromBytes(pubkey.begin(), pubkey.end());
    return true;
}

bool CPubKey::IsFullyValid() const
{
    if (!IsValid()) return false;
    CECKey key;
    return key.SetPubKey(begin(), size());
}

bool CPubKey::Decompress()
{
    if (!IsValid()) return false;
    CECKey key;
    if (!key.SetPubKey(begin(), size())) return false;
    std::vector<unsigned char> pubkey;
    key.GetPubKey(pubkey, false);
    SetFromBytes(pubkey.begin(), pubkey.end());
    return true;
}

bool CPubKey::Derive(CPubKey& pubkeyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const
{
    // A public parent cannot produce hardened children.
    if ((nChild >> 31) != 0) return false;
    if (size() != 33) return false;
    unsigned char out[64];
    BIP32Hash(cc, nChild, *begin(), begin() + 1, out);
    std::memcpy(ccChild, out + 32, 32);
    CECKey key;
    if (!key.SetPubKey(begin(), size())) return false;
    if (!key.TweakPublic(out)) return false;
    std::vector<unsigned char> pubkey;
    key.GetPubKey(pubkey, true);
    pubkeyChild.SetFromBytes(pubkey.begin(), pubkey.end());
    return true;
}

void EncodeExtKeyHeader(unsigned char code[74], unsigned char nDepth, const unsigned char vchFingerprint[4],
                        unsigned int nChild, const unsigned char vchChainCode[32])
{
    code[0] = nDepth;
    std::memcpy(code + 1, vchFingerprint, 4);
    code[5] = (nChild >> 24) & 0xFF;
    code[6] = (nChild >> 16) & 0xFF;
    code[7] = (nChild >> 8) & 0xFF;
    code[8] = (nChild >> 0) & 0xFF;
    std::memcpy(code + 9, vchChainCode, 32);
}

void DecodeExtKeyHeader(const unsigned char code[74], unsigned char& nDepth, unsigned char vchFingerprint[4],
                        unsigned int& nChild, unsigned char vchChainCode[32])
{
    nDepth = code[0];
    std::memcpy(vchFingerprint, code + 1, 4);
    nChild = (static_cast<unsigned int>(code[5]) << 24) | (static_cast<unsigned int>(code[6]) << 16) |
             (static_cast<unsigned int>(code[7]) << 8) | static_cast<unsigned int>(code[8]);
    std::memcpy(vchChainCode, code + 9, 32);
}

void CExtPubKey::Encode(unsigned char code[74]) const
{
    EncodeExtKeyHeader(code, nDepth, vchFingerprint, nChild, vchChainCode);
    assert(pubkey.size() == 33);
    std::memcpy(code + 41, pubkey.begin(), 33);
}

void CExtPubKey::Decode(const unsigned char code[74])
{
    DecodeExtKeyHeader(code, nDepth, vchFingerprint, nChild, vchChainCode);
    // The 33 bytes make a key only when their header says 33 bytes; header 4 (65 bytes) does not.
    pubkey.SetFromBytes(code + 41, code + 74);
}

bool CExtPubKey::Derive(CExtPubKey& out, unsigned int nChildIn) const
{
    out.nDepth = nDepth + 1;
    CKeyID id = pubkey.GetID();
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = nChildIn;
    return pubkey.Derive(out.pubkey, out.vchChainCode, nChildIn, vchChainCode);
}
