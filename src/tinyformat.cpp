/*
 * Expands a printf-style format string over an array of typed arguments. FormatArgs() walks the
 * string, copies literal text and parses each conversion into a ConversionSpec; FormatOne() then
 * lets the argument's real type decide how it is printed and rebuilds a matching specification for
 * fmt::sprintf. A mismatch between letter and type therefore does not misread the argument. Bad
 * format strings, wrong argument counts and exceptions thrown by fmt are reported as false with a
 * text in strError.
 */
#include "tinyformat.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstdlib>
#include <cstring>

namespace tinyformat {
namespace detail {

namespace {

// One parsed conversion without its length modifiers. The two numbers count only when their fHave
// flag is set, which keeps "%.0f" distinct from "%f".
struct ConversionSpec {
    std::string strFlags;
    bool fHaveWidth = false;
    long long nWidth = 0;
    bool fHavePrecision = false;
    long long nPrecision = 0;
    char chConv = 0;
};

bool IsIntegerArg(const FormatArg& arg)
{
    return arg.kind == FormatArg::SIGNED || arg.kind == FormatArg::UNSIGNED || arg.kind == FormatArg::CHAR;
}

long long IntegerValue(const FormatArg& arg)
{
    // Large unsigned values are capped rather than converted, so they cannot turn into a negative
    // width: 3000000000 becomes 2147483647.
    if (arg.kind == FormatArg::UNSIGNED) return arg.nUnsigned > (unsigned long long)INT32_MAX ? INT32_MAX : (long long)arg.nUnsigned;
    return arg.nSigned;
}

std::string KeepFlags(const std::string& strFlags, const char* pszAllowed)
{
    std::string strRet;
    for (char c : strFlags) {
        // Drops flags that do not apply to the conversion in use as well as repeated ones: "-0-"
        // filtered by "-" gives "-".
        if (std::strchr(pszAllowed, c) && strRet.find(c) == std::string::npos) strRet += c;
    }
    return strRet;
}

std::string BuildSpec(const ConversionSpec& spec, const std::string& strFlags, bool fPrecision, char chConv)
{
    std::string s = "%" + strFlags;
    if (spec.fHaveWidth) s += std::to_string(spec.nWidth);
    // Callers pass fPrecision as false where a precision has no meaning for the type printed. With
    // flags "-", width 8, precision 3 and 'f' the result is "%-8.3f".
    if (fPrecision && spec.fHavePrecision) s += "." + std::to_string(spec.nPrecision);
    s += chConv;
    return s;
}

bool IsNumericConv(char c)
{
    // strchr() would also match a terminating zero, but FormatArgs() rejects a string that ends
    // before the conversion letter, so c is never zero.
    return std::strchr("diuoxX", c) != nullptr;
}

bool IsFloatConv(char c)
{
    return std::strchr("fFeEgGaA", c) != nullptr;
}

/** Formats one argument under one conversion; the argument's kind picks the actual conversion. */
void FormatOne(std::string& strOut, const ConversionSpec& spec, const FormatArg& arg)
{
    const char c = spec.chConv;
    const bool fPlain = spec.strFlags.empty() && !spec.fHaveWidth && !spec.fHavePrecision;
    switch (arg.kind) {
    case FormatArg::SIGNED:
    case FormatArg::UNSIGNED: {
        const bool fSigned = arg.kind == FormatArg::SIGNED;
        if (c == 'c') {
            strOut += fmt::sprintf(BuildSpec(spec, KeepFlags(spec.strFlags, "-"), false, 'c'),
                                   static_cast<char>(fSigned ? arg.nSigned : (long long)arg.nUnsigned));
            return;
        }
        char chConv;
        bool fPrecision = true;
        if (c == 'o' || c == 'x' || c == 'X') {
            chConv = c;
        } else {
            // Signedness comes from the argument and not from the letter: a signed -1 under %u
            // prints "-1". An integer 7 under "%.2f" prints "7", since the precision is dropped,
            // while "%.3d" gives "007".
            chConv = fSigned ? 'd' : 'u';
            // A precision on a non-integer conversion means nothing for an integer.
            if (!IsNumericConv(c)) fPrecision = false;
        }
        // Without flags, width or precision the result equals std::to_string(), which avoids
        // building and parsing a specification.
        if (fPlain && (chConv == 'd' || chConv == 'u')) {
            strOut += fSigned ? std::to_string(arg.nSigned) : std::to_string(arg.nUnsigned);
            return;
        }
        const std::string strSpec = BuildSpec(spec, KeepFlags(spec.strFlags, "-+ #0"), fPrecision, chConv);
        if (fSigned)
            strOut += fmt::sprintf(strSpec, arg.nSigned);
        else
            strOut += fmt::sprintf(strSpec, arg.nUnsigned);
        return;
    }
    case FormatArg::CHAR: {
        // A character prints as its code under an integer conversion and as itself otherwise: 'A'
        // gives "65" under %d and "A" under %s.
        if (IsNumericConv(c)) {
            strOut += fmt::sprintf(BuildSpec(spec, KeepFlags(spec.strFlags, "-+ #0"), true, c), static_cast<int>(arg.nSigned));
        } else {
            strOut += fmt::sprintf(BuildSpec(spec, KeepFlags(spec.strFlags, "-"), false, 'c'), static_cast<char>(arg.nSigned));
        }
        return;
    }
    case FormatArg::DOUBLE: {
        // A letter that is not a floating-point conversion falls back to 'g', so 2.5 under %d
        // prints "2.5" and is not truncated.
        const char chConv = IsFloatConv(c) ? c : 'g';
        strOut += fmt::sprintf(BuildSpec(spec, KeepFlags(spec.strFlags, "-+ #0"), true, chConv), arg.dValue);
        return;
    }
    case FormatArg::STRING: {
        const std::string_view sv = arg.Text();
        if (fPlain) {
            strOut.append(sv.data(), sv.size());
            return;
        }
        // A precision truncates text only under %s; under a numeric conversion it meant digits.
        strOut += fmt::sprintf(BuildSpec(spec, KeepFlags(spec.strFlags, "-"), c == 's', 's'), sv);
        return;
    }
    case FormatArg::POINTER:
        strOut += fmt::sprintf(BuildSpec(spec, KeepFlags(spec.strFlags, "-"), false, 'p'), arg.ptr);
        return;
    }
}

} // namespace

// Arguments are consumed strictly from left to right and all must be used. After a failure strOut
// may still hold the text produced up to that point.
bool FormatArgs(std::string& strOut, std::string& strError, const char* fmt, const FormatArg* args, size_t nArgs)
{
    strOut.clear();
    strError.clear();
    if (!fmt) {
        strError = "null format string";
        return false;
    }
    size_t nNext = 0;
    const char* p = fmt;
    try {
        while (*p) {
            const char* pPercent = std::strchr(p, '%');
            if (!pPercent) {
                strOut.append(p);
                break;
            }
            strOut.append(p, pPercent - p);
            p = pPercent + 1;
            // Only an immediate "%%" is a literal percent sign. With anything in between, as in
            // "%5%", the second sign is rejected as an unknown conversion.
            if (*p == '%') {
                strOut += '%';
                ++p;
                continue;
            }
            ConversionSpec spec;
            while (*p && std::strchr("-+ #0", *p)) spec.strFlags += *p++;
            if (*p == '*') {
                ++p;
                if (nNext >= nArgs || !IsIntegerArg(args[nNext])) {
                    strError = "'*' width needs an integer argument";
                    return false;
                }
                long long n = IntegerValue(args[nNext++]);
                // A negative '*' width means left alignment, as in C: -6 with "ab" gives "ab"
                // followed by four spaces.
                if (n < 0) {
                    spec.strFlags += '-';
                    n = -n;
                }
                spec.fHaveWidth = true;
                spec.nWidth = n;
            } else if (*p >= '0' && *p <= '9') {
                long long n = 0;
                while (*p >= '0' && *p <= '9') {
                    n = n * 10 + (*p++ - '0');
                    // Checked after every digit, so n cannot overflow however long the run of
                    // digits is.
                    if (n > 100000) {
                        strError = "width too large";
                        return false;
                    }
                }
                // In "%1$d" the position has just been read as a width; the '$' reveals what it
                // was.
                if (*p == '$') {
                    strError = "positional arguments are not supported";
                    return false;
                }
                spec.fHaveWidth = true;
                spec.nWidth = n;
            }
            if (*p == '.') {
                ++p;
                spec.fHavePrecision = true;
                if (*p == '*') {
                    ++p;
                    if (nNext >= nArgs || !IsIntegerArg(args[nNext])) {
                        strError = "'*' precision needs an integer argument";
                        return false;
                    }
                    long long n = IntegerValue(args[nNext++]);
                    // A negative '*' precision counts as none given, whereas a '.' without digits
                    // means precision 0.
                    if (n < 0) spec.fHavePrecision = false;
                    spec.nPrecision = n < 0 ? 0 : n;
                } else {
                    long long n = 0;
                    while (*p >= '0' && *p <= '9') {
                        n = n * 10 + (*p++ - '0');
                        if (n > 100000) {
                            strError = "precision too large";
                            return false;
                        }
                    }
                    spec.nPrecision = n;
                }
            }
            // Length modifiers carry no meaning here: the argument's type is known.
            while (*p && std::strchr("hlLqjzt", *p)) ++p;
            if (*p == 'I') {
                ++p;
                // Accepts the I64 and I32 prefixes, as in "%I64d". The second character is read
                // only if the first matched, so the test never goes past the terminator.
                if ((p[0] == '6' && p[1] == '4') || (p[0] == '3' && p[1] == '2')) p += 2;
            }
            if (!*p) {
                strError = "format string ends inside a conversion";
                return false;
            }
            spec.chConv = *p++;
            if (!std::strchr("diuoxXfFeEgGaAcsp", spec.chConv)) {
                strError = std::string("unknown conversion '") + spec.chConv + "'";
                return false;
            }
            // Tested after the '*' arguments were taken: "%*d" needs two, the width and then the
            // value.
            if (nNext >= nArgs) {
                strError = "too few arguments for the format string";
                return false;
            }
            FormatOne(strOut, spec, args[nNext++]);
        }
    } catch (const std::exception& e) {
        strError = e.what();
        return false;
    }
    if (nNext != nArgs) {
        strError = "too many arguments for the format string";
        return false;
    }
    return true;
}

} // namespace detail
} // namespace tinyformat
