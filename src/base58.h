#ifndef TOLVA_BASE58_H
#define TOLVA_BASE58_H

// Base58 and Base58Check texts: the codec, and the address and secret texts shown to users.
// Alphabet: 123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz (no 0, O, I or l).

#include "allocators.h"
#include "chainparams.h"
#include "key.h"
#include "pubkey.h"
#include "script/script.h"
#include "script/standard.h"

#include <string>
#include <vector>

/** Base58 text of the bytes [pbegin, pend); each leading zero byte becomes one "1". */
std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend);

/** Base58 text of a byte vector. */
std::string EncodeBase58(const std::vector<unsigned char>& vch);

/**
 * Decodes Base58 text, allowing white space before and after (not inside). True with the bytes in
 * vchRet (its contents replaced); false with vchRet unchanged when the text does not decode.
 */
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet);

/**
 * DecodeBase58 that also fails, before decoding, on a text that spells more than nMaxRetLen
 * bytes: the decoding takes time quadratic in the length, so outside input is decoded this way.
 */
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet, size_t nMaxRetLen);

/** DecodeBase58 of a string. */
bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet);

/** The decoded bytes as lower-case hex (two digits a byte); the empty string when the text does not decode. */
std::string DecodeBase58(const char* psz);

/** Base58 of the bytes followed by the first 4 bytes of their double SHA-256. */
std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn);

/**
 * Decodes Base58Check text: true with the bytes before the checksum in vchRet when the text
 * decodes to at least 4 bytes and the checksum matches; false with vchRet empty otherwise.
 */
bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet);

/** DecodeBase58Check of at most nMaxRetLen bytes before the checksum (see the bounded DecodeBase58). */
bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet, size_t nMaxRetLen);
bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet, size_t nMaxRetLen);

/** DecodeBase58Check of a string. */
bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet);

/**
 * The most bytes (version and payload) a CBase58Data text may spell: above every kind the node
 * reads (addresses, keys, extended keys), so a longer text is refused before it is decoded.
 */
static const size_t MAX_BASE58_DATA_SIZE = 128;

/**
 * Version bytes and a payload written as one Base58Check text. The payload is wiped when freed,
 * since secrets travel in it. A default object has both empty and is valid as nothing.
 */
class CBase58Data
{
protected:
    std::vector<unsigned char> vchVersion;

    typedef std::vector<unsigned char, zero_after_free_allocator<unsigned char> > vector_uchar;
    vector_uchar vchData;

    CBase58Data();
    void SetData(const std::vector<unsigned char>& vchVersionIn, const void* pdata, size_t nSize);
    void SetData(const std::vector<unsigned char>& vchVersionIn, const unsigned char* pbegin, const unsigned char* pend);

public:
    /**
     * Decodes a Base58Check text whose first nVersionBytes bytes are the version. On any failure
     * (no decode, bad checksum, too short) both parts are emptied and false is returned.
     */
    bool SetString(const char* psz, unsigned int nVersionBytes = 1);
    bool SetString(const std::string& str, unsigned int nVersionBytes = 1);
    std::string ToString() const;

    /** -1, 0 or 1: version bytes first, then payload, each byte-wise; a proper prefix is smaller. */
    int CompareTo(const CBase58Data& b58) const;

    bool operator==(const CBase58Data& b58) const { return CompareTo(b58) == 0; }
    bool operator!=(const CBase58Data& b58) const { return CompareTo(b58) != 0; }
    bool operator<=(const CBase58Data& b58) const { return CompareTo(b58) <= 0; }
    bool operator>=(const CBase58Data& b58) const { return CompareTo(b58) >= 0; }
    bool operator<(const CBase58Data& b58) const { return CompareTo(b58) < 0; }
    bool operator>(const CBase58Data& b58) const { return CompareTo(b58) > 0; }
};

/**
 * An address text: the network's key-hash or script-hash prefix and a 20-byte key id or script id.
 * The prefixes are those of the selected network (Params()) unless a parameter object is given.
 */
class CNorvaneAddress : public CBase58Data
{
public:
    bool Set(const CKeyID& id);
    bool Set(const CScriptID& id);
    /** A key id or script id as above; false, leaving the address unchanged, for CNoDestination. */
    bool Set(const CTxDestination& dest);
    bool IsValid() const;
    bool IsValid(const CChainParams& params) const;

    CNorvaneAddress() {}
    CNorvaneAddress(const CTxDestination& dest) { Set(dest); }
    CNorvaneAddress(const std::string& strAddress) { SetString(strAddress); }
    CNorvaneAddress(const char* pszAddress) { SetString(pszAddress); }

    /** The key id or script id of a valid address; CNoDestination otherwise. */
    CTxDestination Get() const;
    /** True with the id when the address is valid and carries the key-hash prefix. */
    bool GetKeyID(CKeyID& keyID) const;
    /** Valid and carrying the script-hash prefix. */
    bool IsScript() const;
};

/** A private key text: the secret-key prefix, the 32 secret bytes and 0x01 for a compressed key. */
class CNorvaneSecret : public CBase58Data
{
public:
    /** The key must be valid (an invalid key stops the process). */
    void SetKey(const CKey& vchSecret);
    /**
     * The key of the first 32 payload bytes, compressed when a 33rd byte 0x01 follows; invalid
     * when the bytes are not a valid secret. Call only on a secret that passed IsValid.
     */
    CKey GetKey() const;
    /** 32 payload bytes, or 33 ending in 0x01, under the selected network's secret-key prefix. */
    bool IsValid() const;
    bool SetString(const char* pszSecret);
    bool SetString(const std::string& strSecret);

    CNorvaneSecret(const CKey& vchSecret) { SetKey(vchSecret); }
    CNorvaneSecret() {}
};

#endif // TOLVA_BASE58_H
