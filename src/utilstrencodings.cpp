#include "utilstrencodings.h"

#include "tinyformat.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

const std::string SAFE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890 .,;_/:?@()";

bool IsSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/** Value of c in the Base64 alphabet, -1 outside it. */
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

/** Value of c in the Base32 alphabet (either case), -1 outside it. */
int Base32Value(unsigned char c)
{
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

/**
 * Decodes nBits-bit symbols until the first character outside the alphabet; whole bytes only.
 * Returns the number of alphabet characters read and the bits left over after the last byte.
 */
std::vector<unsigned char> DecodeBits(const char* p, int nBits, int (*pValue)(unsigned char), size_t& nChars,
                                      unsigned int& nLeftover, int& nLeftoverBits, const char*& pEnd)
{
    std::vector<unsigned char> vchRet;
    unsigned int nAcc = 0;
    int nAccBits = 0;
    nChars = 0;
    while (*p) {
        int v = pValue((unsigned char)*p);
        if (v < 0) break;
        nAcc = ((nAcc << nBits) | (unsigned int)v) & 0xffff;
        nAccBits += nBits;
        if (nAccBits >= 8) {
            nAccBits -= 8;
            vchRet.push_back((unsigned char)(nAcc >> nAccBits));
        }
        ++nChars;
        ++p;
    }
    nLeftoverBits = nAccBits;
    nLeftover = nAcc & ((1u << nAccBits) - 1);
    pEnd = p;
    return vchRet;
}

/** True when p starts with nPad '=' followed by a character outside the alphabet (or the end). */
bool PaddingOk(const char* p, int nPad, int (*pValue)(unsigned char))
{
    for (int i = 0; i < nPad; ++i) {
        if (p[i] != '=') return false;
    }
    return p[nPad] == '\0' || pValue((unsigned char)p[nPad]) < 0;
}

std::string EncodeBits(const unsigned char* pch, size_t len, int nBits, const char* pszAlphabet, size_t nGroup)
{
    std::string strRet;
    strRet.reserve((len * 8 + nBits - 1) / nBits + nGroup);
    unsigned int nAcc = 0;
    int nAccBits = 0;
    for (size_t i = 0; i < len; ++i) {
        nAcc = ((nAcc << 8) | pch[i]) & 0xffff;
        nAccBits += 8;
        while (nAccBits >= nBits) {
            nAccBits -= nBits;
            strRet += pszAlphabet[(nAcc >> nAccBits) & ((1u << nBits) - 1)];
        }
    }
    if (nAccBits > 0) strRet += pszAlphabet[(nAcc << (nBits - nAccBits)) & ((1u << nBits) - 1)];
    while (strRet.size() % nGroup) strRet += '=';
    return strRet;
}

} // namespace

std::string SanitizeString(const std::string& str)
{
    std::string strResult;
    for (char c : str) {
        if (SAFE_CHARS.find(c) != std::string::npos) strResult.push_back(c);
    }
    return strResult;
}

signed char HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHex(const std::string& str)
{
    for (char c : str) {
        if (HexDigit(c) < 0) return false;
    }
    return !str.empty() && str.size() % 2 == 0;
}

std::vector<unsigned char> ParseHex(const char* psz)
{
    std::vector<unsigned char> vch;
    while (true) {
        while (IsSpaceChar(*psz))
            psz++;
        signed char c = HexDigit(*psz++);
        if (c < 0) break;
        unsigned char n = (unsigned char)(c << 4);
        c = HexDigit(*psz++);
        if (c < 0) break;
        n |= (unsigned char)c;
        vch.push_back(n);
    }
    return vch;
}

std::vector<unsigned char> ParseHex(const std::string& str)
{
    return ParseHex(str.c_str());
}

std::string EncodeBase64(const unsigned char* pch, size_t len)
{
    return EncodeBits(pch, len, 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 4);
}

std::string EncodeBase64(const std::string& str)
{
    return EncodeBase64((const unsigned char*)str.data(), str.size());
}

std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid)
{
    size_t nChars;
    unsigned int nLeftover;
    int nLeftoverBits;
    const char* pEnd;
    std::vector<unsigned char> vchRet = DecodeBits(p, 6, Base64Value, nChars, nLeftover, nLeftoverBits, pEnd);
    if (pfInvalid) {
        switch (nChars % 4) {
        case 0: *pfInvalid = false; break;
        case 1: *pfInvalid = true; break;
        case 2: *pfInvalid = !(nLeftover == 0 && PaddingOk(pEnd, 2, Base64Value)); break;
        case 3: *pfInvalid = !(nLeftover == 0 && PaddingOk(pEnd, 1, Base64Value)); break;
        }
    }
    return vchRet;
}

std::string DecodeBase64(const std::string& str)
{
    std::vector<unsigned char> vchRet = DecodeBase64(str.c_str());
    return std::string(vchRet.begin(), vchRet.end());
}

std::string EncodeBase32(const unsigned char* pch, size_t len)
{
    return EncodeBits(pch, len, 5, "abcdefghijklmnopqrstuvwxyz234567", 8);
}

std::string EncodeBase32(const std::string& str)
{
    return EncodeBase32((const unsigned char*)str.data(), str.size());
}

std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid)
{
    size_t nChars;
    unsigned int nLeftover;
    int nLeftoverBits;
    const char* pEnd;
    std::vector<unsigned char> vchRet = DecodeBits(p, 5, Base32Value, nChars, nLeftover, nLeftoverBits, pEnd);
    if (pfInvalid) {
        // Padding needed after 2, 4, 5 or 7 symbols of a group; 1, 3 and 6 cannot end a byte string.
        static const int nPadFor[8] = {0, -1, 6, -1, 4, 3, -1, 1};
        const int nPad = nPadFor[nChars % 8];
        if (nChars % 8 == 0)
            *pfInvalid = false;
        else if (nPad < 0)
            *pfInvalid = true;
        else
            *pfInvalid = !(nLeftover == 0 && PaddingOk(pEnd, nPad, Base32Value));
    }
    return vchRet;
}

std::string DecodeBase32(const std::string& str)
{
    std::vector<unsigned char> vchRet = DecodeBase32(str.c_str());
    return std::string(vchRet.begin(), vchRet.end());
}

SecureString EncodeBase64Secure(const SecureString& input)
{
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        throw std::runtime_error("EncodeBase64Secure: out of memory");
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    b64 = BIO_push(b64, mem);
    if (!input.empty()) BIO_write(b64, input.data(), (int)input.size());
    (void)BIO_flush(b64);

    BUF_MEM* bptr = nullptr;
    BIO_get_mem_ptr(b64, &bptr);
    SecureString output;
    if (bptr && bptr->length) {
        output.assign(bptr->data, bptr->length);
        // The encoded secret must not linger in the filter's ordinary heap buffer.
        OPENSSL_cleanse(bptr->data, bptr->length);
    }
    BIO_free_all(b64);
    return output;
}

SecureString DecodeBase64Secure(const SecureString& input)
{
    if (input.size() % 4 != 0) throw std::runtime_error("Input length should be a multiple of 4");
    SecureString output;
    if (input.empty()) return output;

    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new_mem_buf(input.data(), (int)input.size());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        throw std::runtime_error("DecodeBase64Secure: out of memory");
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    b64 = BIO_push(b64, mem);
    output.resize(input.size() / 4 * 3);
    const int nRead = BIO_read(b64, &output[0], (int)output.size());
    output.resize(nRead > 0 ? (size_t)nRead : 0);
    BIO_free_all(b64);
    return output;
}

namespace {

/** Common pre-checks of the strict parsers. */
bool ParsePrechecks(const std::string& str)
{
    if (str.empty()) return false;
    if (IsSpaceChar(str.front()) || IsSpaceChar(str.back())) return false;
    if (str.find('\0') != std::string::npos) return false;
    return true;
}

} // namespace

bool ParseInt32(const std::string& str, int32_t* out)
{
    if (!ParsePrechecks(str)) return false;
    char* endp = nullptr;
    errno = 0;
    long long n = std::strtoll(str.c_str(), &endp, 10);
    if (out) *out = (int32_t)n;
    return endp && *endp == 0 && !errno && n >= std::numeric_limits<int32_t>::min() &&
           n <= std::numeric_limits<int32_t>::max();
}

bool ParseInt64(const std::string& str, int64_t* out)
{
    if (!ParsePrechecks(str)) return false;
    char* endp = nullptr;
    errno = 0;
    long long n = std::strtoll(str.c_str(), &endp, 10);
    if (out) *out = (int64_t)n;
    return endp && *endp == 0 && !errno;
}

bool ParseDouble(const std::string& str, double* out)
{
    if (!ParsePrechecks(str)) return false;
    if (str.size() >= 2 && str[0] == '0' && str[1] == 'x') return false;
    std::istringstream text(str);
    text.imbue(std::locale::classic());
    double result = 0;
    text >> result;
    if (out) *out = result;
    return !text.fail() && text.eof();
}

int64_t atoi64(const char* psz)
{
    return std::strtoll(psz, nullptr, 10);
}

int64_t atoi64(const std::string& str)
{
    return std::strtoll(str.c_str(), nullptr, 10);
}

int atoi(const std::string& str)
{
    return (int)(uint32_t)(uint64_t)atoi64(str);
}

std::string itostr(int n)
{
    return strprintf("%d", n);
}

std::string i64tostr(int64_t n)
{
    return strprintf("%d", n);
}

std::string FormatParagraph(const std::string& in, size_t nWidth, size_t nIndent)
{
    std::string strOut;
    size_t nColumn = 0;
    size_t nPos = 0;
    while (nPos < in.size()) {
        if (in[nPos] == ' ') {
            ++nPos;
            continue;
        }
        size_t nEnd = in.find(' ', nPos);
        if (nEnd == std::string::npos) nEnd = in.size();
        const size_t nLen = nEnd - nPos;
        if (nColumn > 0) {
            if (nColumn + nLen > nWidth) {
                strOut += '\n';
                strOut.append(nIndent, ' ');
                nColumn = 0;
            } else {
                strOut += ' ';
            }
        }
        strOut.append(in, nPos, nLen);
        nColumn += nLen + 1;
        nPos = nEnd;
    }
    return strOut;
}
