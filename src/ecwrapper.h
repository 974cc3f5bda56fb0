#ifndef TOLVA_ECWRAPPER_H
#define TOLVA_ECWRAPPER_H

#include <cstddef>
#include <vector>

class uint256;
struct ec_key_st;

/**
 * One OpenSSL EC key on secp256k1, used for public-key parsing, recovery from a compact signature
 * and the public BIP32 tweak. Its Verify is no longer the node's: it stays as the reference that
 * tests and benchmarks compare CPubKey::Verify against. Each object owns its own OpenSSL key, so
 * separate objects may be used on separate threads at once.
 */
class CECKey
{
private:
    ec_key_st* pkey;

public:
    /** Creates an empty key on secp256k1; failure to do so stops the process. */
    CECKey();
    ~CECKey();
    CECKey(const CECKey&) = delete;
    CECKey& operator=(const CECKey&) = delete;

    /** The held point, 33 bytes when fCompressed, else 65. The key must hold a point. */
    void GetPubKey(std::vector<unsigned char>& pubkey, bool fCompressed);

    /** Loads an encoded point (compressed, uncompressed or hybrid); false when OpenSSL refuses it. */
    bool SetPubKey(const unsigned char* pubkey, size_t size);

    /**
     * Whether vchSig is a valid signature of the 32-byte hash by the held point. The signature is read
     * with OpenSSL's DER reader (narrower than the chain's rule in ecdsa_der.h: it tolerates one- and
     * two-byte long-form lengths and trailing bytes, not padded integers or indefinite lengths),
     * re-encoded canonically and then verified. Both halves of s are accepted.
     */
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig);

    /**
     * Sets the held point to the key that made the 64-byte compact signature p64 (r then s, big-endian)
     * of hash with recovery id rec (0..2; 3 is refused). False when no key follows.
     */
    bool Recover(const uint256& hash, const unsigned char* p64, int rec);

    /** Adds tweak x G to the held point; false when the tweak is not below n or the sum is infinity. */
    bool TweakPublic(const unsigned char vchTweak[32]);

    /** Whether OpenSSL can make a key on secp256k1 at all. */
    static bool SanityCheck();
};

#endif // TOLVA_ECWRAPPER_H
