/*
 * Converts bytes to Base58 text and back, adds and checks a four-byte checksum, and builds address
 * and private-key texts on top of that. All decoding ends in the DecodeBase58 overload that takes
 * nMaxRetLen; callers that give no bound pass the largest size_t. CBase58Data splits a checked
 * text into version bytes and payload, and its subclasses compare the version with the prefixes of
 * the selected network. CBase58Data::SetString accepts any version, so IsValid must pass before a
 * payload is taken for an id or key; CNorvaneSecret::SetString makes that check itself.
 */
#include "base58.h"

#include "hash.h"
#include "utilstrencodings.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

namespace
{
// A character's position is its digit value, so the order is part of the format: '1' is 0, 'R' is
// 24 and 'z' is 57.
const char* const pszBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int Base58Digit(char c)
{
    const char* ch = std::strchr(pszBase58, c);
    // strchr also finds the terminating null, so without the first test '\0' would come back as
    // digit 58.
    if (c == '\0' || ch == nullptr) return -1;
    return static_cast<int>(ch - pszBase58);
}

bool IsSpace(char c)
{
    // isspace is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
} // namespace

bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet, size_t nMaxRetLen)
{
    while (*psz && IsSpace(*psz))
        psz++;
    size_t nZeroes = 0;
    // Each leading '1' stands for one zero byte, which the number itself cannot show. Stopping at
    // nMaxRetLen also keeps the subtraction below from wrapping.
    while (*psz == '1') {
        if (nZeroes >= nMaxRetLen) return false;
        nZeroes++;
        psz++;
    }
    // The digits are counted before any is decoded, since the decoding takes time quadratic in
    // their number: a text longer than any of nMaxRetLen bytes is refused at once. 138 digits
    // spell 100 bytes at the least (log(256) / log(58) rounded up).
    const size_t nRestMax = nMaxRetLen - nZeroes;
    // With 43 bytes left, 43 * 138 / 100 + 1 allows 60 digits. The comparison keeps the
    // multiplication from overflowing, so an unlimited nMaxRetLen leaves the digit count unlimited
    // too.
    const size_t nMaxDigits = nRestMax < (size_t(-1) - 1) / 138 ? nRestMax * 138 / 100 + 1 : size_t(-1);
    size_t nDigits = 0;
    for (const char* p = psz; *p && !IsSpace(*p); p++) {
        if (++nDigits > nMaxDigits) return false;
    }
    // log(58) / log(256) rounded up, so the buffer holds any number the text can spell.
    std::vector<unsigned char> b256(nDigits * 733 / 1000 + 1);
    while (*psz && !IsSpace(*psz)) {
        int carry = Base58Digit(*psz);
        if (carry < 0) return false;
        // b256 is one big-endian number, and each digit multiplies it by 58 and adds itself, from
        // the last byte up. For "5R" the digits are 4 and 24: the last byte becomes 4, then 24 +
        // 58 * 4 = 256 leaves 0 there and carries 1, giving 01 00.
        for (auto it = b256.rbegin(); it != b256.rend(); ++it) {
            carry += 58 * (*it);
            *it = carry % 256;
            carry /= 256;
        }
        // A carry left here would mean the buffer was too small and the top of the number was
        // lost.
        assert(carry == 0);
        psz++;
    }
    while (IsSpace(*psz))
        psz++;
    // Only white space may follow the digits; a second word after a gap makes the whole text fail.
    if (*psz != 0) return false;
    // The buffer size is an upper estimate, so its unused high bytes are skipped. The digit limit
    // was an estimate as well, which is why the exact length is compared with nMaxRetLen only now.
    auto it = std::find_if(b256.begin(), b256.end(), [](unsigned char c) { return c != 0; });
    if (nZeroes + size_t(b256.end() - it) > nMaxRetLen) return false;
    std::vector<unsigned char> vch(nZeroes, 0x00);
    vch.insert(vch.end(), it, b256.end());
    // The result is built aside and swapped in last, so that every earlier return leaves vchRet as
    // it was.
    vchRet.swap(vch);
    return true;
}

bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58(psz, vchRet, size_t(-1));
}

std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend)
{
    int nZeroes = 0;
    // Leading zero bytes add nothing to the number, so they are counted here and written as '1'
    // characters at the end.
    while (pbegin != pend && *pbegin == 0) {
        pbegin++;
        nZeroes++;
    }
    // The number is held in limbs of five base-58 digits, least significant first, and fed four
    // bytes at a time: a limb times 2^32 plus the carry stays below 2^62, and an address takes a
    // few dozen limb steps instead of a thousand digit steps.
    const uint64_t nLimbBase = 656356768; // 58^5
    const size_t nBytes = pend - pbegin;
    std::vector<uint32_t> vLimbs;
    vLimbs.reserve(nBytes * 138 / 500 + 2);
    // Multiplies the whole number by nMultiplier and adds nValue, growing vLimbs while a carry
    // remains. A limb is pushed only for a nonzero carry, so the top limb is never zero and input
    // of zero bytes alone leaves vLimbs empty.
    auto feed = [&](uint64_t nMultiplier, uint64_t nValue) {
        uint64_t nCarry = nValue;
        for (uint32_t& nLimb : vLimbs) {
            nCarry += (uint64_t)nLimb * nMultiplier;
            nLimb = (uint32_t)(nCarry % nLimbBase);
            nCarry /= nLimbBase;
        }
        while (nCarry != 0) {
            vLimbs.push_back((uint32_t)(nCarry % nLimbBase));
            nCarry /= nLimbBase;
        }
    };
    // The odd bytes go first, so that the rest divides into whole groups of four. A 25-byte input
    // feeds one byte, then six groups.
    const size_t nHead = nBytes % 4;
    if (nHead != 0) {
        uint64_t nValue = 0;
        for (size_t i = 0; i < nHead; i++)
            nValue = (nValue << 8) | *pbegin++;
        feed((uint64_t)1 << (8 * nHead), nValue);
    }
    while (pbegin != pend) {
        const uint64_t nValue = ((uint64_t)pbegin[0] << 24) | ((uint64_t)pbegin[1] << 16) | ((uint64_t)pbegin[2] << 8) | pbegin[3];
        feed((uint64_t)1 << 32, nValue);
        pbegin += 4;
    }

    std::string str;
    str.reserve(nZeroes + vLimbs.size() * 5);
    str.assign(nZeroes, '1');
    char digits[5];
    for (size_t n = vLimbs.size(); n-- > 0;) {
        uint32_t nLimb = vLimbs[n];
        // Digits are taken from the low end, so the array fills backwards. Lower limbs keep all
        // five digits, zeros included, because those zeros hold a place in the number.
        for (int i = 4; i >= 0; i--) {
            digits[i] = pszBase58[nLimb % 58];
            nLimb /= 58;
        }
        // The most significant limb is written without its leading zero digits.
        int nSkip = 0;
        // Bytes 01 00 make a single limb of 256, spelled "1115R", and three digits are skipped to
        // leave "5R". Kept, they would read as extra leading zero bytes when decoded.
        if (n + 1 == vLimbs.size()) {
            while (nSkip < 4 && digits[nSkip] == pszBase58[0])
                nSkip++;
        }
        str.append(digits + nSkip, 5 - nSkip);
    }
    return str;
}

std::string EncodeBase58(const std::vector<unsigned char>& vch)
{
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet)
{
    // The text passes as a C string, so a string with an embedded null is read only up to that
    // null. The other std::string overloads that decode behave the same way.
    return DecodeBase58(str.c_str(), vchRet);
}

std::string DecodeBase58(const char* psz)
{
    std::vector<unsigned char> vch;
    if (!DecodeBase58(psz, vch)) return "";
    return HexStr(vch.begin(), vch.end());
}

std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn)
{
    std::vector<unsigned char> vch(vchIn);
    uint256 hash = Hash(vch.begin(), vch.end());
    // The checksum is the first four bytes of the hash as they lie in memory, the same bytes
    // DecodeBase58Check compares.
    vch.insert(vch.end(), (unsigned char*)&hash, (unsigned char*)&hash + 4);
    return EncodeBase58(vch);
}

bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet, size_t nMaxRetLen)
{
    // The caller's limit excludes the checksum, so four bytes are added. The largest size_t stays
    // as it is, since adding to it would wrap round to a tiny limit.
    const size_t nMaxWithChecksum = nMaxRetLen <= size_t(-1) - 4 ? nMaxRetLen + 4 : size_t(-1);
    // The size test must come before the end() - 4 below. The clear is needed because a failed
    // DecodeBase58 leaves old contents in vchRet.
    if (!DecodeBase58(psz, vchRet, nMaxWithChecksum) || vchRet.size() < 4) {
        vchRet.clear();
        return false;
    }
    uint256 hash = Hash(vchRet.begin(), vchRet.end() - 4);
    if (std::memcmp(&hash, &vchRet.end()[-4], 4) != 0) {
        vchRet.clear();
        return false;
    }
    vchRet.resize(vchRet.size() - 4);
    return true;
}

bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58Check(psz, vchRet, size_t(-1));
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet, size_t nMaxRetLen)
{
    return DecodeBase58Check(str.c_str(), vchRet, nMaxRetLen);
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58Check(str.c_str(), vchRet);
}

CBase58Data::CBase58Data()
{
    vchVersion.clear();
    vchData.clear();
}

void CBase58Data::SetData(const std::vector<unsigned char>& vchVersionIn, const void* pdata, size_t nSize)
{
    vchVersion = vchVersionIn;
    vchData.resize(nSize);
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (!vchData.empty()) std::memcpy(vchData.data(), pdata, nSize);
}

void CBase58Data::SetData(const std::vector<unsigned char>& vchVersionIn, const unsigned char* pbegin, const unsigned char* pend)
{
    SetData(vchVersionIn, (const void*)pbegin, pend - pbegin);
}

bool CBase58Data::SetString(const char* psz, unsigned int nVersionBytes)
{
    std::vector<unsigned char> vchTemp;
    bool rc58 = DecodeBase58Check(psz, vchTemp, MAX_BASE58_DATA_SIZE);
    // A text with a good checksum can still be shorter than the version asked for, and the split
    // below would then run past its end.
    if (!rc58 || vchTemp.size() < nVersionBytes) {
        vchData.clear();
        vchVersion.clear();
        if (!vchTemp.empty()) OPENSSL_cleanse(vchTemp.data(), vchTemp.size());
        return false;
    }
    vchVersion.assign(vchTemp.begin(), vchTemp.begin() + nVersionBytes);
    vchData.resize(vchTemp.size() - nVersionBytes);
    if (!vchData.empty()) std::memcpy(vchData.data(), vchTemp.data() + nVersionBytes, vchData.size());
    // The decoded bytes may hold a secret.
    OPENSSL_cleanse(vchTemp.data(), vchTemp.size());
    return true;
}

bool CBase58Data::SetString(const std::string& str, unsigned int nVersionBytes)
{
    return SetString(str.c_str(), nVersionBytes);
}

std::string CBase58Data::ToString() const
{
    // Version and payload are joined in an ordinary vector, which does not wipe itself as vchData
    // does, so it is cleansed once the text is made.
    std::vector<unsigned char> vch = vchVersion;
    vch.insert(vch.end(), vchData.begin(), vchData.end());
    std::string str = EncodeBase58Check(vch);
    if (!vch.empty()) OPENSSL_cleanse(vch.data(), vch.size());
    return str;
}

int CBase58Data::CompareTo(const CBase58Data& b58) const
{
    if (vchVersion < b58.vchVersion) return -1;
    if (vchVersion > b58.vchVersion) return 1;
    // Each call answers only "less than", so both directions are tried before the payloads count
    // as equal.
    if (std::lexicographical_compare(vchData.begin(), vchData.end(), b58.vchData.begin(), b58.vchData.end())) return -1;
    if (std::lexicographical_compare(b58.vchData.begin(), b58.vchData.end(), vchData.begin(), vchData.end())) return 1;
    return 0;
}

namespace
{
// Picks the CNorvaneAddress::Set overload that fits the type held in a CTxDestination. The
// operators are const because the visitor is passed as a temporary; they change the address
// through the pointer, not the visitor.
class CNorvaneAddressVisitor : public boost::static_visitor<bool>
{
private:
    CNorvaneAddress* addr;

public:
    explicit CNorvaneAddressVisitor(CNorvaneAddress* addrIn) : addr(addrIn) {}

    bool operator()(const CKeyID& id) const { return addr->Set(id); }
    bool operator()(const CScriptID& id) const { return addr->Set(id); }
    bool operator()(const CNoDestination&) const { return false; }
};
} // namespace

bool CNorvaneAddress::Set(const CKeyID& id)
{
    // Copies the 20 bytes at the start of the id object, the same layout Get and GetKeyID copy
    // back.
    SetData(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS), &id, 20);
    return true;
}

bool CNorvaneAddress::Set(const CScriptID& id)
{
    SetData(Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS), &id, 20);
    return true;
}

bool CNorvaneAddress::Set(const CTxDestination& dest)
{
    return boost::apply_visitor(CNorvaneAddressVisitor(this), dest);
}

bool CNorvaneAddress::IsValid() const
{
    return IsValid(Params());
}

bool CNorvaneAddress::IsValid(const CChainParams& params) const
{
    // Both tests are needed: a private-key text also decodes with a good checksum, but has another
    // length and prefix.
    bool fCorrectSize = vchData.size() == 20;
    bool fKnownVersion = vchVersion == params.Base58Prefix(CChainParams::PUBKEY_ADDRESS) ||
                         vchVersion == params.Base58Prefix(CChainParams::SCRIPT_ADDRESS);
    return fCorrectSize && fKnownVersion;
}

CTxDestination CNorvaneAddress::Get() const
{
    if (!IsValid()) return CNoDestination();
    uint160 id;
    std::memcpy(&id, vchData.data(), 20);
    // Key ids and script ids have the same length, so the version bytes alone decide which type is
    // returned.
    if (vchVersion == Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)) return CKeyID(id);
    if (vchVersion == Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS)) return CScriptID(id);
    return CNoDestination();
}

bool CNorvaneAddress::GetKeyID(CKeyID& keyID) const
{
    // On false, keyID is not written.
    if (!IsValid() || vchVersion != Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)) return false;
    uint160 id;
    std::memcpy(&id, vchData.data(), 20);
    keyID = CKeyID(id);
    return true;
}

bool CNorvaneAddress::IsScript() const
{
    return IsValid() && vchVersion == Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS);
}

void CNorvaneSecret::SetKey(const CKey& vchSecret)
{
    assert(vchSecret.IsValid());
    SetData(Params().Base58Prefix(CChainParams::SECRET_KEY), vchSecret.begin(), vchSecret.size());
    // The marker follows the 32 secret bytes, giving a 33-byte payload; an uncompressed key stays
    // at 32.
    if (vchSecret.IsCompressed()) vchData.push_back(1);
}

CKey CNorvaneSecret::GetKey() const
{
    // A shorter payload, such as that of a default object, stops the process here instead of being
    // read past its end.
    assert(vchData.size() >= 32);
    CKey ret;
    ret.SetFromBytes(vchData.begin(), vchData.begin() + 32, vchData.size() > 32 && vchData[32] == 1);
    return ret;
}

bool CNorvaneSecret::IsValid() const
{
    bool fExpectedFormat = vchData.size() == 32 || (vchData.size() == 33 && vchData[32] == 1);
    bool fCorrectVersion = vchVersion == Params().Base58Prefix(CChainParams::SECRET_KEY);
    return fExpectedFormat && fCorrectVersion;
}

bool CNorvaneSecret::SetString(const char* pszSecret)
{
    // The base call expects one version byte. If it succeeds and IsValid then fails, as for an
    // address text, the result is false but the decoded parts stay in the object.
    return CBase58Data::SetString(pszSecret) && IsValid();
}

bool CNorvaneSecret::SetString(const std::string& strSecret)
{
    return SetString(strSecret.c_str());
}
