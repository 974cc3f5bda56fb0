/*
 * Turns a JSON text into a Value tree by recursive descent over one cursor, p, which moves forward
 * through the text up to pend. ReadDocument passes the top value to ReadValue, which picks a
 * reader by the first byte; the object and array readers call ReadValue again for what they
 * contain. A reader starts with p on the first byte of its token and, on true, leaves it just
 * behind the last. After a false p may stand anywhere, so a failure goes straight up and nothing
 * is retried. read_string builds into a local Value, so its caller sees a whole tree or null.
 */
#include "json/json_spirit_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json_spirit {

namespace {

/**
 * The first byte from p on that ends a plain run of string text: a quote, a backslash or a
 * control character (or pend). Sixteen bytes at a time where the processor allows, since a
 * request may carry a text of many megabytes and its worker should not spend a byte's compares
 * on each of them.
 */
const char* EndOfPlainRun(const char* p, const char* pend)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    while (pend - p >= 16) {
        // The unaligned load is needed because p can stand at any address; the loop condition
        // guarantees sixteen readable bytes.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A byte is a control character when the unsigned minimum with 0x1f leaves it unchanged.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
        // One bit per byte, bit 0 for the byte at p, so the number of trailing zeros is the offset
        // of the first stop: for abc" the lowest set bit is 3 and the result is p + 3. Zero has to
        // be ruled out first, since __builtin_ctz is undefined for it.
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned int>(mask));
        p += 16;
    }
#endif
    // Handles the last bytes, fewer than sixteen, or the whole run without SSE2. The cast matters
    // where char is signed: a UTF-8 byte such as 0xc3 would be negative and pass for a control
    // character.
    while (p != pend && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return p;
}

// Holds two pointers into the caller's text and owns nothing, so the text must outlive it. The
// cursor is not rewound: one reader reads one document.
class CJSONReader
{
public:
    CJSONReader(const char* pbeginIn, const char* pendIn) : p(pbeginIn), pend(pendIn) {}

    bool ReadDocument(Value& value)
    {
        SkipSpace();
        if (!ReadValue(value, 0))
            return false;
        SkipSpace();
        // Anything left over is a failure: in "1 2" the value 1 is read, p stops at the 2 and the
        // whole text is refused.
        return p == pend;
    }

private:
    const char* p;
    const char* const pend;

    void SkipSpace()
    {
        // JSON knows just these four; isspace would also let the vertical tab and the form feed
        // through.
        while (p != pend && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool ReadLiteral(const char* pszWord, size_t nLen)
    {
        // The length is compared first so that memcmp stays within the text. What follows the word
        // is left to the caller: "truex" reads as true and then fails on the x.
        if (size_t(pend - p) < nLen || std::memcmp(p, pszWord, nLen) != 0)
            return false;
        p += nLen;
        return true;
    }

    // nDepth counts the containers already open around this value, 0 at the top. It grows only on
    // entering an object or array.
    bool ReadValue(Value& value, int nDepth)
    {
        if (p == pend)
            return false;
        switch (*p) {
        case '{': return ReadObject(value, nDepth + 1);
        case '[': return ReadArray(value, nDepth + 1);
        case '"': {
            std::string str;
            if (!ReadStringText(str))
                return false;
            value = Value(std::move(str));
            return true;
        }
        case 't':
            if (!ReadLiteral("true", 4))
                return false;
            value = Value(true);
            return true;
        case 'f':
            if (!ReadLiteral("false", 5))
                return false;
            value = Value(false);
            return true;
        case 'n':
            if (!ReadLiteral("null", 4))
                return false;
            value = Value();
            return true;
        // Also the way out for bytes that start no value, such as a stray ']' or a letter:
        // ReadNumber refuses whatever is not a minus or a digit.
        default:
            return ReadNumber(value);
        }
    }

    bool ReadObject(Value& value, int nDepth)
    {
        // The outermost container has depth 1, so 512 levels are read and the 513th is refused.
        // This bounds the recursion, whose stack use would otherwise be set by the text.
        if (nDepth > MAX_JSON_DEPTH)
            return false;
        ++p; // '{'
        Object obj;
        SkipSpace();
        // The empty object is settled here because the loop insists on a name. For the same reason
        // {"a":1,} fails: after the comma a quote must come.
        if (p != pend && *p == '}') {
            ++p;
            value = Value(std::move(obj));
            return true;
        }
        while (true) {
            SkipSpace();
            if (p == pend || *p != '"')
                return false;
            std::string strName;
            if (!ReadStringText(strName))
                return false;
            SkipSpace();
            if (p == pend || *p != ':')
                return false;
            ++p;
            SkipSpace();
            Value member;
            if (!ReadValue(member, nDepth))
                return false;
            obj.emplace_back(std::move(strName), std::move(member));
            SkipSpace();
            if (p == pend)
                return false;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != '}')
                return false;
            ++p;
            value = Value(std::move(obj));
            return true;
        }
    }

    bool ReadArray(Value& value, int nDepth)
    {
        if (nDepth > MAX_JSON_DEPTH)
            return false;
        ++p; // '['
        Array arr;
        SkipSpace();
        if (p != pend && *p == ']') {
            ++p;
            value = Value(std::move(arr));
            return true;
        }
        while (true) {
            SkipSpace();
            // The element is created in the array and filled in place. The reference stays valid
            // because nested calls work on arrays of their own; on failure the partly read element
            // goes away with arr.
            arr.emplace_back();
            if (!ReadValue(arr.back(), nDepth))
                return false;
            SkipSpace();
            if (p == pend)
                return false;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != ']')
                return false;
            ++p;
            value = Value(std::move(arr));
            return true;
        }
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Starts on the first digit after the u and moves p only when all four are good. "00e9" builds
    // up as 0, 0, 0xe, 0xe9.
    bool ReadHex4(unsigned int& nCode)
    {
        if (pend - p < 4)
            return false;
        nCode = 0;
        for (int i = 0; i < 4; i++) {
            const int n = HexDigit(p[i]);
            if (n < 0)
                return false;
            nCode = (nCode << 4) | unsigned(n);
        }
        p += 4;
        return true;
    }

    // The caller passes neither surrogates nor codes above 0x10ffff, so four bytes suffice. 0xe9
    // takes the two-byte branch: 0xc0 | 3 and 0x80 | 0x29 give 0xc3 0xa9.
    static void AppendUTF8(std::string& str, unsigned int nCode)
    {
        if (nCode < 0x80) {
            str.push_back(char(nCode));
        } else if (nCode < 0x800) {
            str.push_back(char(0xc0 | (nCode >> 6)));
            str.push_back(char(0x80 | (nCode & 0x3f)));
        } else if (nCode < 0x10000) {
            str.push_back(char(0xe0 | (nCode >> 12)));
            str.push_back(char(0x80 | ((nCode >> 6) & 0x3f)));
            str.push_back(char(0x80 | (nCode & 0x3f)));
        } else {
            str.push_back(char(0xf0 | (nCode >> 18)));
            str.push_back(char(0x80 | ((nCode >> 12) & 0x3f)));
            str.push_back(char(0x80 | ((nCode >> 6) & 0x3f)));
            str.push_back(char(0x80 | (nCode & 0x3f)));
        }
    }

    bool ReadStringText(std::string& str)
    {
        ++p; // opening quote
        while (true) {
            const char* pRun = p;
            p = EndOfPlainRun(p, pend);
            str.append(pRun, p - pRun);
            // A run ends at the end of the text, a control character, a quote or a backslash. With
            // the first two refused and the quote handled next, the byte skipped after that must
            // be a backslash.
            if (p == pend || static_cast<unsigned char>(*p) < 0x20)
                return false;
            if (*p == '"') {
                ++p;
                return true;
            }
            ++p; // backslash
            if (p == pend)
                return false;
            const char c = *p++;
            switch (c) {
            case '"': str.push_back('"'); break;
            case '\\': str.push_back('\\'); break;
            case '/': str.push_back('/'); break;
            case 'b': str.push_back('\b'); break;
            case 'f': str.push_back('\f'); break;
            case 'n': str.push_back('\n'); break;
            case 'r': str.push_back('\r'); break;
            case 't': str.push_back('\t'); break;
            case 'u': {
                unsigned int nCode;
                if (!ReadHex4(nCode))
                    return false;
                if (nCode >= 0xdc00 && nCode <= 0xdfff)
                    return false; // a low surrogate without its high half
                if (nCode >= 0xd800 && nCode <= 0xdbff) {
                    unsigned int nLow;
                    if (pend - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    if (!ReadHex4(nLow) || nLow < 0xdc00 || nLow > 0xdfff)
                        return false;
                    nCode = 0x10000 + ((nCode - 0xd800) << 10) + (nLow - 0xdc00);
                }
                AppendUTF8(str, nCode);
                break;
            }
            default:
                return false;
            }
        }
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Scans the JSON grammar first and converts afterwards, because from_chars alone accepts forms
    // JSON does not, such as "inf" or leading zeros. Conversion tries int64_t, then uint64_t, then
    // double: 9223372036854775808 becomes an unsigned int, 18446744073709551616 a real.
    bool ReadNumber(Value& value)
    {
        const char* const pstart = p;
        if (p != pend && *p == '-')
            ++p;
        if (p == pend || !IsDigit(*p))
            return false;
        // A leading zero stands alone: in "012" the scan stops behind the 0 and the caller refuses
        // the 1.
        if (*p == '0') {
            ++p;
        } else {
            while (p != pend && IsDigit(*p))
                ++p;
        }
        bool fReal = false;
        if (p != pend && *p == '.') {
            fReal = true;
            ++p;
            if (p == pend || !IsDigit(*p))
                return false;
            while (p != pend && IsDigit(*p))
                ++p;
        }
        if (p != pend && (*p == 'e' || *p == 'E')) {
            fReal = true;
            ++p;
            if (p != pend && (*p == '+' || *p == '-'))
                ++p;
            if (p == pend || !IsDigit(*p))
                return false;
            while (p != pend && IsDigit(*p))
                ++p;
        }
        if (!fReal) {
            int64_t n;
            std::from_chars_result res = std::from_chars(pstart, p, n);
            if (res.ec == std::errc() && res.ptr == p) {
                value = Value(n);
                return true;
            }
            // A negative number too low for int64_t has no unsigned form and goes on to the
            // double.
            if (*pstart != '-') {
                uint64_t u;
                res = std::from_chars(pstart, p, u);
                if (res.ec == std::errc() && res.ptr == p) {
                    value = Value(u);
                    return true;
                }
            }
        }
        double d;
        const std::from_chars_result res = std::from_chars(pstart, p, d);
        if (res.ptr != p)
            return false;
        // from_chars leaves d unset when the result is out of range, so strtod supplies it. The
        // copy gives strtod the terminating zero that the text at p lacks.
        if (res.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero or a denormal; overflow gives an infinity, refused below.
            d = std::strtod(std::string(pstart, p).c_str(), nullptr);
        } else if (res.ec != std::errc()) {
            return false;
        }
        // JSON cannot carry an infinity, so it could never be written back.
        if (!std::isfinite(d))
            return false;
        value = Value(d);
        return true;
    }
};

} // namespace

bool read_string(const std::string& str, Value& value)
{
    Value result;
    if (!CJSONReader(str.data(), str.data() + str.size()).ReadDocument(result)) {
        value = Value();
        return false;
    }
    value = std::move(result);
    return true;
}

} // namespace json_spirit
