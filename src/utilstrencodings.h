#ifndef TOLVA_UTILSTRENCODINGS_H
#define TOLVA_UTILSTRENCODINGS_H

/**
 * Text codecs and converters shared by the whole node: cleaning untrusted text, hexadecimal,
 * Base64 and Base32 (RFC 4648), strict and lenient number parsing, and paragraph wrapping.
 *
 * None of the codecs fails on bad input: each stops at the first character it cannot use and
 * returns what it has decoded (the Base64/Base32 decoders also report validity through
 * pfInvalid). Callers that must reject bad hex test IsHex first.
 */

#include "allocators.h"

#include <cstdint>
#include <string>
#include <vector>

#define BEGIN(a) ((char*)&(a))
#define END(a) ((char*)&((&(a))[1]))
#define UBEGIN(a) ((unsigned char*)&(a))
#define UEND(a) ((unsigned char*)&((&(a))[1]))
#define ARRAYLEN(array) (sizeof(array) / sizeof((array)[0]))

/** Removes (does not replace) every character outside letters, digits, space and . , ; _ / : ? @ ( ) */
std::string SanitizeString(const std::string& str);

/** 0..15 for a hex digit of either case, -1 otherwise. */
signed char HexDigit(char c);

/** True when str is non-empty, of even length and made only of hex digits. */
bool IsHex(const std::string& str);

/**
 * Reads hex byte pairs, allowing white space between (never inside) bytes, up to the first
 * character that does not fit. A trailing lone digit is dropped. No error is reported.
 */
std::vector<unsigned char> ParseHex(const char* psz);
std::vector<unsigned char> ParseHex(const std::string& str);

/** Two lower-case hex digits per byte of [itbegin, itend); with fSpaces one space between bytes. */
template <typename T>
std::string HexStr(const T itbegin, const T itend, bool fSpaces = false)
{
    static const char hexmap[] = "0123456789abcdef";
    std::string rv;
    rv.reserve((itend - itbegin) * 3);
    for (T it = itbegin; it < itend; ++it) {
        unsigned char val = (unsigned char)(*it);
        if (fSpaces && it != itbegin) rv.push_back(' ');
        rv.push_back(hexmap[val >> 4]);
        rv.push_back(hexmap[val & 15]);
    }
    return rv;
}

/** HexStr over a whole container of bytes. */
template <typename T>
std::string HexStr(const T& vch, bool fSpaces = false)
{
    return HexStr(vch.begin(), vch.end(), fSpaces);
}

std::string EncodeBase64(const unsigned char* pch, size_t len);
std::string EncodeBase64(const std::string& str);
/** Decodes up to the first non-alphabet character; pfInvalid (when given) reports bad padding or leftover bits. */
std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid = nullptr);
std::string DecodeBase64(const std::string& str);

std::string EncodeBase32(const unsigned char* pch, size_t len);
std::string EncodeBase32(const std::string& str);
/** Accepts upper- and lower-case letters; otherwise as DecodeBase64. */
std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid = nullptr);
std::string DecodeBase32(const std::string& str);

/** Base64 of a secret, without line breaks; no copy of it is left outside page-locked memory here. */
SecureString EncodeBase64Secure(const SecureString& input);
/**
 * Decodes Base64 of a secret (at most three bytes per four characters). Throws
 * std::runtime_error("Input length should be a multiple of 4") for any other input length.
 */
SecureString DecodeBase64Secure(const SecureString& input);

/**
 * Strict parsers: the whole text must be a number in range, with no white space at either end
 * and no NUL inside. When the pre-checks pass the value read is stored in *out (when given)
 * even if the result is false.
 */
bool ParseInt32(const std::string& str, int32_t* out);
bool ParseInt64(const std::string& str, int64_t* out);
/** Decimal floating point in the classic locale; texts starting with "0x" are refused. */
bool ParseDouble(const std::string& str, double* out);

/**
 * Lenient base-10 conversion of a leading number: leading white space skipped, optional sign,
 * digits up to the first non-digit; no digits gives 0; out-of-range values saturate at the 64-bit
 * limits. atoi keeps the low 32 bits of that value.
 */
int64_t atoi64(const char* psz);
int64_t atoi64(const std::string& str);
int atoi(const std::string& str);

std::string itostr(int n);
std::string i64tostr(int64_t n);

/**
 * Word wrapping at spaces: runs of spaces collapse, each line after the first starts with
 * nIndent spaces and carries at most nWidth characters of words (a longer word stands alone).
 * Line breaks inside the text are ordinary word characters.
 */
std::string FormatParagraph(const std::string& in, size_t nWidth = 79, size_t nIndent = 0);

#endif // TOLVA_UTILSTRENCODINGS_H
