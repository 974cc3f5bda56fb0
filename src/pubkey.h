#ifndef TOLVA_PUBKEY_H
#define TOLVA_PUBKEY_H

#include "hash.h"
#include "serialize.h"
#include "uint256.h"

#include <cstring>
#include <vector>

/** The 160-bit id of a public key: Hash160 of its encoded bytes. Addresses and key-hash scripts carry it. */
class CKeyID : public uint160
{
public:
    CKeyID() : uint160(0) {}
    CKeyID(const uint160& in) : uint160(in) {}
};

/**
 * A secp256k1 public key as encoded on the wire: 33 bytes (header 2 or 3, compressed) or 65 bytes
 * (header 4, 6 or 7). The header fixes the length; any other header makes the key invalid (length 0).
 * A plain value without locks; verification only reads the shared libsecp256k1 context, so keys
 * can be checked on several threads at once.
 */
class CPubKey
{
private:
    //! The encoded key; only the first size() bytes are meaningful. Header 0xFF marks an invalid key.
    unsigned char vch[65];

    //! The length an encoding with header chHeader must have, or 0 for an unknown header.
    static unsigned int GetLen(unsigned char chHeader)
    {
        if (chHeader == 2 || chHeader == 3) return 33;
        if (chHeader == 4 || chHeader == 6 || chHeader == 7) return 65;
        return 0;
    }

    void Invalidate() { vch[0] = 0xFF; }

public:
    CPubKey() { Invalidate(); }

    template <typename T>
    CPubKey(const T pbegin, const T pend)
    {
        SetFromBytes(pbegin, pend);
    }

    explicit CPubKey(const std::vector<unsigned char>& vchIn) { SetFromBytes(vchIn.begin(), vchIn.end()); }

    /** Copies the bytes when their count is the length their first byte announces; otherwise the key becomes invalid. */
    template <typename T>
    void SetFromBytes(const T pbegin, const T pend)
    {
        size_t len = pend == pbegin ? 0 : GetLen(pbegin[0]);
        if (len && len == static_cast<size_t>(pend - pbegin))
            std::memcpy(vch, &pbegin[0], len);
        else
            Invalidate();
    }

    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }

    //! Equal headers and equal encoded bytes; two invalid keys with the same header are equal.
    friend bool operator==(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) == 0;
    }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return !(a == b); }
    //! Orders by header, then by the encoded bytes.
    friend bool operator<(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] < b.vch[0] || (a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) < 0);
    }

    //! Serialized as a compact size and the encoded bytes (0 bytes for an invalid key).
    size_t GetSerializeSize(int, int) const { return size() + 1; }

    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        unsigned int len = size();
        ::WriteCompactSize(s, len);
        s.write(reinterpret_cast<const char*>(vch), len);
    }

    /**
     * Reads a compact size and that many bytes. A length above 65 is consumed and gives an invalid key;
     * so does a length that is not the one the header announces, rather than a key with stale bytes.
     */
    template <typename Stream>
    void Unserialize(Stream& s, int, int)
    {
        unsigned int len = ::ReadCompactSize(s);
        if (len <= 65) {
            s.read(reinterpret_cast<char*>(vch), len);
            if (len == 0 || GetLen(vch[0]) != len) Invalidate();
        } else {
            // Consume the bytes so the stream stays aligned on the next field.
            char dummy;
            while (len--)
                s.read(&dummy, 1);
            Invalidate();
        }
    }

    /** The key's id: Hash160 of the encoded bytes (of none for an invalid key). */
    CKeyID GetID() const { return CKeyID(Hash160(vch, vch + size())); }

    /** Double SHA-256 of the encoded bytes. */
    uint256 GetHash() const { return Hash(vch, vch + size()); }

    /** The header is one of the known ones (no curve check). */
    bool IsValid() const { return size() > 0; }

    /** The header is valid and OpenSSL accepts the bytes as a point on the curve. */
    bool IsFullyValid() const;

    bool IsCompressed() const { return size() == 33; }

    /**
     * Whether vchSig is a valid ECDSA signature of hash by this key: the key as its header says
     * (hybrid keys only with the parity byte that matches y), the signature by the tolerant reading
     * of ecdsa_der.h, both halves of s accepted.
     */
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const;

    /**
     * Sets this key to the one that made the 65-byte compact signature of hash, compressed or not as its
     * first byte says. False when no key follows. Recovery proves nothing by itself: compare the id.
     */
    bool RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig);

    /** Replaces a valid key by its 65-byte uncompressed form; false when the bytes are not a point. */
    bool Decompress();

    /**
     * BIP32 public child nChild (below 2^31) of this 33-byte key with chain code cc: the child key and
     * its chain code. False for a hardened number, a key that is not a valid compressed point, or an
     * unusable tweak.
     */
    bool Derive(CPubKey& pubkeyChild, unsigned char ccChild[32], unsigned int nChild, const unsigned char cc[32]) const;
};

typedef struct secp256k1_context_struct secp256k1_context;

/**
 * The process's one libsecp256k1 context, made when the program loads and destroyed at exit;
 * read-only in between and shared by all threads. Signing and verification both use it.
 */
const secp256k1_context* Secp256k1Context();

/** Which library answers CPubKey::Verify. */
enum class PubKeyVerifier {
    SECP256K1,
    //! OpenSSL, with its own narrower signature reader: kept only so tests and benchmarks can
    //! compare the two. The node never selects it.
    OPENSSL_REFERENCE,
};

/** Selects the library for every later CPubKey::Verify in the process; returns the previous one. */
PubKeyVerifier SelectPubKeyVerifier(PubKeyVerifier verifier);

/**
 * The first 41 bytes shared by both 74-byte extended-key forms: depth, parent fingerprint,
 * child number (big-endian) and chain code.
 */
void EncodeExtKeyHeader(unsigned char code[74], unsigned char nDepth, const unsigned char vchFingerprint[4],
                        unsigned int nChild, const unsigned char vchChainCode[32]);
void DecodeExtKeyHeader(const unsigned char code[74], unsigned char& nDepth, unsigned char vchFingerprint[4],
                        unsigned int& nChild, unsigned char vchChainCode[32]);

/** An extended (BIP32) public key: depth, parent fingerprint, child number, chain code and a compressed key. */
struct CExtPubKey {
    unsigned char nDepth = 0;
    unsigned char vchFingerprint[4] = {0, 0, 0, 0};
    unsigned int nChild = 0;
    unsigned char vchChainCode[32] = {0};
    CPubKey pubkey;

    /** The 74-byte form: depth, fingerprint, child number (big-endian), chain code, key. The key must be compressed. */
    void Encode(unsigned char code[74]) const;
    /** Reads the 74-byte form; the key is valid only when its header announces 33 bytes (2 or 3). */
    void Decode(const unsigned char code[74]);
    /** The public child nChild (not hardened); true on success. */
    bool Derive(CExtPubKey& out, unsigned int nChild) const;
};

#endif // TOLVA_PUBKEY_H
