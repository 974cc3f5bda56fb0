/*
 * Exercises the JSON reader, the writer and the value type together, mostly by reading text,
 * checking the kind or content of the result, and writing it back. Two properties run through the
 * cases: objects keep their members as an ordered sequence with repeats, and reals are written
 * with exactly eight decimals. Rejection is tested as closely as acceptance, for malformed text,
 * stray control characters and excessive nesting. Each test builds its own values, so the tests
 * share no state and can run in any order.
 */
#include "json/json_spirit_reader.h"
#include "json/json_spirit_value.h"
#include "json/json_spirit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using namespace json_spirit;

namespace {

// EXPECT_TRUE only records a failed parse, because the fatal ASSERT macros cannot be used in a
// function that returns a value. The calling test therefore goes on with whatever the reader left
// in the value.
Value Read(const std::string& str)
{
    Value value;
    EXPECT_TRUE(read_string(str, value)) << str;
    return value;
}

} // namespace

TEST(JsonTests, CompactRoundTripOfEveryKind)
{
    // Text that the compact writer reproduces byte for byte after reading.
    const char* const vTexts[] = {
        "null",
        "true",
        "false",
        "0",
        "-1",
        "9223372036854775807",
        "-9223372036854775808",
        "18446744073709551615",
        "1.50000000",
        "-0.00000001",
        "21000000.00000000",
        "\"\"",
        "\"plain text\"",
        "\"quote \\\" backslash \\\\ newline \\n tab \\t cr \\r \\b \\f nul \\u0000 \\u001f\"",
        "\"utf-8 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
        "{}",
        "[]",
        "{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":{}}}",
        "[[],[[]],{\"\":0}]",
    };
    for (const char* pszText : vTexts) {
        const Value value = Read(pszText);
        EXPECT_EQ(write_string(value), pszText);
        // The indented form differs from the input in whitespace, so it is read again and compared
        // as a value, not as text.
        EXPECT_EQ(Read(write_string(value, true)), value) << pszText;
    }
}

TEST(JsonTests, KindsOfReadValues)
{
    // The spelling decides the kind, not the magnitude: a fraction or an exponent makes a real, so
    // 5, 5.0 and 5e0 do not all share one kind.
    EXPECT_EQ(Read("5").type(), int_type);
    EXPECT_EQ(Read("5.0").type(), real_type);
    EXPECT_EQ(Read("5e0").type(), real_type);
    EXPECT_EQ(Read("-0").type(), int_type);
    EXPECT_EQ(Read("\"5\"").type(), str_type);
    EXPECT_EQ(Read("{}").type(), obj_type);
    EXPECT_EQ(Read("[]").type(), array_type);
    EXPECT_EQ(Read("null").type(), null_type);
    EXPECT_EQ(Read("true").type(), bool_type);

    // This is 2^64 - 1, above the signed 64-bit maximum of 9223372036854775807, so it is still an
    // integer but has to be held as unsigned.
    const Value big = Read("18446744073709551615");
    EXPECT_TRUE(big.is_uint64());
    EXPECT_EQ(big.get_uint64(), std::numeric_limits<uint64_t>::max());
    // Past the unsigned range an integer can only be a real.
    EXPECT_EQ(Read("18446744073709551616").type(), real_type);
    // A magnitude too small for a double is accepted and becomes zero, whereas one too large, such
    // as 1e400, is refused as malformed.
    EXPECT_EQ(Read("1e-400").get_real(), 0.0);
    EXPECT_EQ(Read("  \n\t[ 1 , 2 ]\r\n ").get_array().size(), 2u);
    EXPECT_EQ(Read("\"\\ud83d\\ude00 \\u00e9 \\/\"").get_str(), "\xf0\x9f\x98\x80 \xc3\xa9 /");
}

TEST(JsonTests, DuplicateNamesKeptInOrder)
{
    const Value value = Read("{\"status\":\"a\",\"other\":1,\"status\":\"b\",\"status\":\"c\"}");
    const Object& obj = value.get_obj();
    // This has to be fatal, since the lines below index up to obj[3] and would run past the end of
    // a shorter object.
    ASSERT_EQ(obj.size(), 4u);
    EXPECT_EQ(obj[0].name_, "status");
    EXPECT_EQ(obj[2].value_.get_str(), "b");
    EXPECT_EQ(obj[3].value_.get_str(), "c");
    // A look-up answers the first member of the name.
    EXPECT_EQ(find_value(obj, "status").get_str(), "a");
    // A missing name yields a null value rather than an error, so is_null() alone does not tell an
    // absent member from one that holds null.
    EXPECT_TRUE(find_value(obj, "missing").is_null());
    EXPECT_EQ(write_string(value), "{\"status\":\"a\",\"other\":1,\"status\":\"b\",\"status\":\"c\"}");

    Object built;
    built.push_back(Pair("masternode", 1));
    built.push_back(Pair("masternode", 2));
    EXPECT_EQ(write_string(Value(built)), "{\"masternode\":1,\"masternode\":2}");
}

TEST(JsonTests, NumbersWrittenExactly)
{
    const struct {
        Value value;
        const char* pszText;
    } vCases[] = {
        {Value(150000000 / 100000000.0), "1.50000000"},
        {Value(-1 / 100000000.0), "-0.00000001"},
        {Value(0.0), "0.00000000"},
        {Value(1.0), "1.00000000"},
        {Value(0.00390625), "0.00390625"},
        {Value(2100000000000000 / 100000000.0), "21000000.00000000"},
        {Value(6000000000000000 / 100000000.0), "60000000.00000000"},
        {Value(1e20), "100000000000000000000.00000000"},
        {Value(int64_t(2100000000000000)), "2100000000000000"},
        {Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Value(uint32_t(4294967295u)), "4294967295"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
    };
    for (const auto& test : vCases)
        EXPECT_EQ(write_string(test.value), test.pszText);

    // Every amount from its quibs comes back as the same eight-decimal text.
    for (int64_t n : {int64_t(1), int64_t(99999999), int64_t(123456789), int64_t(2099999999999999), int64_t(6000000000000000)}) {
        // Eight decimals survive the trip through a double even at the largest amount: near
        // 60000000 neighbouring doubles are 2^-27, about 7.5e-9, apart, so the rounding error
        // stays below half of the last decimal place, 5e-9.
        const std::string strText = write_string(Value(n / 100000000.0));
        const std::string strWhole = std::to_string(n / 100000000);
        std::string strFrac = std::to_string(n % 100000000);
        // Restores the leading zeros that to_string drops: for n = 1 the remainder "1" gains seven
        // zeros, giving "0.00000001". The remainder has at most eight digits, so the count cannot
        // go below zero; a negative n would put a minus sign here and break the padding.
        strFrac.insert(0, 8 - strFrac.size(), '0');
        EXPECT_EQ(strText, strWhole + "." + strFrac);
    }
}

TEST(JsonTests, PrettyLayout)
{
    Object inner;
    inner.push_back(Pair("x", 1));
    Array arr;
    arr.push_back(Value("s"));
    arr.push_back(Value(Object()));
    Object obj;
    obj.push_back(Pair("a", inner));
    obj.push_back(Pair("b", arr));
    obj.push_back(Pair("c", Array()));
    // Each level indents by four spaces, while empty objects and arrays stay on one line as {} and
    // [].
    EXPECT_EQ(write_string(Value(obj), true),
              "{\n"
              "    \"a\": {\n"
              "        \"x\": 1\n"
              "    },\n"
              "    \"b\": [\n"
              "        \"s\",\n"
              "        {}\n"
              "    ],\n"
              "    \"c\": []\n"
              "}");
}

TEST(JsonTests, MalformedInputRefused)
{
    // These are std::string rather than C strings because the last entry holds a raw NUL; its
    // explicit length of 6 counts both quotes, the three letters and the NUL.
    const std::string vTexts[] = {
        "",
        " ",
        "{",
        "}",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{a:1}",
        "{\"a\":}",
        "[1 2]",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "0x10",
        "1e400",
        "tru",
        "nul",
        "True",
        "\"unterminated",
        "\"bad escape \\x\"",
        "\"short \\u12\"",
        "\"lone \\ud800\"",
        "\"lone \\udc00\"",
        "\"raw\ncontrol\"",
        "1 2",
        "[] []",
        "abc",
        "'single'",
        std::string("\"nul\0\"", 6),
    };
    for (const std::string& str : vTexts) {
        // Starts out non-null so that the null check below proves a failed read resets the value;
        // a default-constructed one would pass without that.
        Value value = Value(1);
        EXPECT_FALSE(read_string(str, value)) << str;
        EXPECT_TRUE(value.is_null()) << str;
    }
}

// Strings are scanned many bytes at a time: a quote, an escape or a control character is found
// wherever it stands relative to the blocks, and the plain bytes around it are kept whole.
TEST(JsonTests, StringStopsFoundAtEveryOffset)
{
    for (size_t nLen = 0; nLen < 48; nLen++) {
        // The stop position runs up to and including nLen, so it also falls directly before the
        // closing quote.
        for (size_t nPos = 0; nPos <= nLen; nPos++) {
            std::string strPlain;
            // Steps of 7 modulo 26 make any 26 consecutive letters distinct (a, h, o, v, c, ...
            // when nPos is 0), so a dropped, repeated or shifted byte changes the comparison.
            for (size_t i = 0; i < nLen; i++)
                strPlain.push_back(char('a' + (i * 7 + nPos) % 26));
            const std::string strHead = strPlain.substr(0, nPos), strTail = strPlain.substr(nPos);
            const std::string strWhere = "length " + std::to_string(nLen) + ", stop at " + std::to_string(nPos);

            Value value;
            ASSERT_TRUE(read_string("\"" + strPlain + "\"", value)) << strWhere;
            EXPECT_EQ(strPlain, value.get_str()) << strWhere;
            ASSERT_TRUE(read_string("\"" + strHead + "\\\"" + strTail + "\"", value)) << strWhere;
            EXPECT_EQ(strHead + "\"" + strTail, value.get_str()) << strWhere;
            ASSERT_TRUE(read_string("\"" + strHead + "\\u00e9" + strTail + "\"", value)) << strWhere;
            EXPECT_EQ(strHead + "\xc3\xa9" + strTail, value.get_str()) << strWhere;
            // A blank, DEL and bytes of 0x80 and up are text, not control characters.
            ASSERT_TRUE(read_string("\"" + strHead + " \x7f\xc3\xa9" + strTail + "\"", value)) << strWhere;
            EXPECT_EQ(strHead + " \x7f\xc3\xa9" + strTail, value.get_str()) << strWhere;
            // The control character is appended as a single char, which lets the NUL case really
            // put a zero byte into the text.
            for (const char cControl : {'\0', '\n', '\x1f'}) {
                EXPECT_FALSE(read_string("\"" + strHead + cControl + strTail + "\"", value)) << strWhere;
            }
            EXPECT_FALSE(read_string("\"" + strHead, value)) << strWhere;
        }
    }
}

TEST(JsonTests, NestingBeyondTheLimitRefused)
{
    const auto Nested = [](int nDepth, char open, char close) {
        return std::string(nDepth, open) + std::string(nDepth, close);
    };
    Value value;
    EXPECT_TRUE(read_string(Nested(MAX_JSON_DEPTH, '[', ']'), value));
    EXPECT_FALSE(read_string(Nested(MAX_JSON_DEPTH + 1, '[', ']'), value));
    // Far deeper than any stack would hold when read by plain recursion.
    EXPECT_FALSE(read_string(Nested(1000000, '[', ']'), value));
    std::string strObjects;
    // Objects count towards the same limit as arrays. Each pass opens one level, and the innermost
    // member gets the value 1 so that depth is the only reason to refuse the text.
    for (int i = 0; i < MAX_JSON_DEPTH + 1; i++)
        strObjects += "{\"a\":";
    strObjects += "1" + std::string(MAX_JSON_DEPTH + 1, '}');
    EXPECT_FALSE(read_string(strObjects, value));
}

TEST(JsonTests, KindErrors)
{
    const struct {
        Value value;
        Value_type wanted;
        const char* pszMessage;
    } vCases[] = {
        {Value("1.0"), real_type, "value is type str, expected real"},
        {Value(1), str_type, "value is type int, expected str"},
        {Value(), obj_type, "value is type null, expected obj"},
        {Value(true), array_type, "value is type bool, expected array"},
        {Value(1.5), int_type, "value is type real, expected int"},
        {Value(Object()), bool_type, "value is type obj, expected bool"},
    };
    for (const auto& test : vCases) {
        try {
            // Calls the accessor for the wanted kind, which must throw; if it returns, control
            // reaches ADD_FAILURE below.
            switch (test.wanted) {
            case real_type: test.value.get_real(); break;
            case str_type: test.value.get_str(); break;
            case obj_type: test.value.get_obj(); break;
            case array_type: test.value.get_array(); break;
            case int_type: test.value.get_int64(); break;
            case bool_type: test.value.get_bool(); break;
            default: break;
            }
            ADD_FAILURE() << "no error for " << test.pszMessage;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), test.pszMessage);
        }
    }
    // A real accepts an int; an int that does not fit int is refused, not truncated.
    EXPECT_EQ(Value(7).get_real(), 7.0);
    // The cast comes before the shift because 1 << 40 would overflow a 32-bit int; the result,
    // 1099511627776, fits int64_t but not int.
    EXPECT_THROW(Value(int64_t(1) << 40).get_int(), std::runtime_error);
    EXPECT_EQ(Value(int64_t(-5)).get_int(), -5);
}

TEST(JsonTests, Equality)
{
    // The C++ integer type used to build a value does not matter, but the kind does, so int 1 and
    // real 1.0 differ. Member order counts too, as objects are compared as sequences.
    EXPECT_EQ(Value(1), Value(int64_t(1)));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Read("{\"a\":1,\"b\":2}"), Read("{\"b\":2,\"a\":1}"));
    EXPECT_EQ(Read("[1,{\"a\":[null]}]"), Read(" [ 1 , { \"a\" : [ null ] } ] "));
}
