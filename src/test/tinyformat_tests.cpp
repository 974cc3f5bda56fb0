/*
 * Pins down how strprintf and tinyformat::formatChecked turn a format string and typed arguments
 * into text. Two tables pair the result of a call with the wanted string: one for valid formats,
 * one for faulty ones, where strprintf hands back the format string. The last test covers
 * formatChecked, which reports a fault through its return value and an error string.
 */
#include "tinyformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace {

// A type whose only route to text is its operator<<, so the "%s" row proves that the stream
// operator is used.
struct CStreamed {
    int n;
};
// Must stay in the namespace of CStreamed, where argument-dependent lookup finds it from inside
// the library templates.
std::ostream& operator<<(std::ostream& os, const CStreamed& s)
{
    return os << "streamed(" << s.n << ")";
}

enum EColour { RED = 3 };

} // namespace

// The argument's type decides the output more than the conversion letter or length modifier: -1
// under "%u" stays "-1", and a string under "%d" prints as text. A char is the split case, "x"
// under "%s" but "120" under "%d". In the "%+5.1f" row, 2.25 is an exact tie that rounds to the
// even digit, giving "+2.2" padded to five places.
TEST(TinyformatTest, ConversionsFollowTheArgumentType)
{
    // Both limits need all 64 bits, so narrowing to int anywhere would change the digits.
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    const uint64_t nUMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        std::string strGot;
        std::string strWant;
    } cases[] = {
        {strprintf("%d", nMax), "9223372036854775807"},
        {strprintf("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {strprintf("%d", nUMax), "18446744073709551615"},
        {strprintf("%u", (int64_t)-1), "-1"},
        {strprintf("%s", 42), "42"},
        {strprintf("%s", nUMax), "18446744073709551615"},
        {strprintf("%s", std::string("abc")), "abc"},
        {strprintf("%d", std::string("abc")), "abc"},
        {strprintf("%s", "lit"), "lit"},
        {strprintf("%s", (const char*)nullptr), "(null)"},
        {strprintf("%s", true), "1"},
        {strprintf("%d", false), "0"},
        {strprintf("%s", 'x'), "x"},
        {strprintf("%c", 'x'), "x"},
        {strprintf("%d", 'x'), "120"},
        {strprintf("%s", CStreamed{7}), "streamed(7)"},
        {strprintf("%d", RED), "3"},
        {strprintf("%s", 0.5), "0.5"},
        {strprintf("%.2f", 3.14159), "3.14"},
        {strprintf("%ld %lld %lu %zu %I64d", 1L, 2LL, 3UL, (size_t)4, (int64_t)5), "1 2 3 4 5"},
        {strprintf("%08d", 123), "00000123"},
        {strprintf("%+d", 5), "+5"},
        {strprintf("%+d", 0), "+0"},
        {strprintf("%5d|%-5d|", 42, 42), "   42|42   |"},
        {strprintf("%-6s|%6s|", "ab", "cd"), "ab    |    cd|"},
        {strprintf("%.3s", "abcdef"), "abc"},
        {strprintf("%*d", 4, 7), "   7"},
        {strprintf("%-*s|", 4, "a"), "a   |"},
        {strprintf("%x %X %o", 255, 255, 8), "ff FF 10"},
        {strprintf("%08x", 0xabcU), "00000abc"},
        {strprintf("%02x", (unsigned char)0x5), "05"},
        {strprintf("%%d %d%%", 5), "%d 5%"},
        {strprintf("%.8f", 0.1), "0.10000000"},
        {strprintf("no conversions"), "no conversions"},
        {strprintf(std::string("%s-%s"), 1, "b"), "1-b"},
        {strprintf("%+5.1f", 2.25), " +2.2"},
        {strprintf("%e", 1000.0), "1.000000e+03"},
        {strprintf("%g", 1e20), "1e+20"},
        {strprintf("%5.2s|", "abc"), "   ab|"},
        {strprintf("%.3d|%5.1x|", std::string("hello"), "ab"), "hello|   ab|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.strGot, c.strWant);
    }
}

// A fault discards the whole result: "%d %d" with the single argument 1 gives "%d %d", not "1 %d".
TEST(TinyformatTest, FormatFaultsReturnTheFormatString)
{
    struct Case {
        std::string strGot;
        std::string strWant;
    } cases[] = {
        {strprintf("%d %d", 1), "%d %d"},               // too few arguments
        {strprintf("%d", 1, 2), "%d"},                  // too many arguments
        {strprintf("50%", 1), "50%"},                   // ends inside a conversion
        {strprintf("%y", 1), "%y"},                     // unknown conversion
        {strprintf("%n", 1), "%n"},                     // never writes through a pointer
        {strprintf("%1$s", "a"), "%1$s"},              // positional arguments
        {strprintf("%*d", "x", 1), "%*d"},              // width from a non-integer
        {strprintf("%999999999d", 1), "%999999999d"},   // absurd width
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.strGot, c.strWant);
    }
}

TEST(TinyformatTest, FormatCheckedReportsTheFault)
{
    std::string strOut, strError;
    EXPECT_TRUE(tinyformat::formatChecked(strOut, strError, "%s=%d", "a", 1));
    EXPECT_EQ(strOut, "a=1");
    EXPECT_TRUE(strError.empty());
    EXPECT_FALSE(tinyformat::formatChecked(strOut, strError, "%s=%d", "a"));
    EXPECT_FALSE(strError.empty());
    // A null format is reported as a fault too. Only the return value is checked, because strError
    // still holds the text of the previous failure.
    EXPECT_FALSE(tinyformat::formatChecked(strOut, strError, nullptr));
}
