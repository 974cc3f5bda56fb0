#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(UtilStrEncodingsTest, SanitizeStringKeepsOnlySafeCharacters)
{
    const std::string strSafe = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;_/:?@()";
    EXPECT_EQ(SanitizeString(strSafe), strSafe);
    const struct {
        const char* pszIn;
        const char* pszOut;
    } cases[] = {
        {"a-b", "ab"},
        {"\"quoted\" 'x'", "quoted x"},
        {"<script>", "script"},
        {"line\nbreak\r\t", "linebreak"},
        {"100% & $5!", "100  5"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeString(c.pszIn), c.pszOut) << c.pszIn;
    }
    // Bytes above 0x7f are dropped too.
    EXPECT_EQ(SanitizeString(std::string("a\xc3\xa9z\0b", 6)), "azb");
}

TEST(UtilStrEncodingsTest, HexDigitAndIsHex)
{
    for (int c = 0; c < 256; ++c) {
        int nWant = -1;
        if (c >= '0' && c <= '9') nWant = c - '0';
        if (c >= 'a' && c <= 'f') nWant = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') nWant = c - 'A' + 10;
        EXPECT_EQ(HexDigit((char)c), nWant) << c;
    }
    const struct {
        const char* psz;
        bool fHex;
    } cases[] = {
        {"00", true}, {"aBcD09", true}, {"", false}, {"0", false}, {"abc", false},
        {"0g", false}, {" 00", false}, {"00 ", false}, {"0 0", false}, {"0x00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsHex(c.psz), c.fHex) << c.psz;
    }
}

TEST(UtilStrEncodingsTest, ParseHexStopsAtTheFirstUnusableCharacter)
{
    const struct {
        const char* psz;
        std::vector<unsigned char> vchWant;
    } cases[] = {
        {" 0a 1B c", {0x0a, 0x1b}},
        {"00ff", {0x00, 0xff}},
        {"\t\n\v\f\r 12", {0x12}},
        {"1 2", {}},          // white space inside a byte
        {"12zz34", {0x12}},
        {"", {}},
        {"f", {}},
        {"0102 g3", {0x01, 0x02}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHex(c.psz), c.vchWant) << c.psz;
        EXPECT_EQ(ParseHex(std::string(c.psz)), c.vchWant) << c.psz;
    }
}

TEST(UtilStrEncodingsTest, HexStr)
{
    const std::vector<unsigned char> vch = {0x00, 0xab, 0x7f};
    EXPECT_EQ(HexStr(vch), "00ab7f");
    EXPECT_EQ(HexStr(vch, true), "00 ab 7f");
    EXPECT_EQ(HexStr(vch.begin(), vch.end()), "00ab7f");
    EXPECT_EQ(HexStr(vch.cbegin(), vch.cend(), true), "00 ab 7f");
    EXPECT_EQ(HexStr(vch.data(), vch.data() + 1), "00");
    EXPECT_EQ(HexStr(vch.data(), vch.data()), "");
    EXPECT_EQ(HexStr(std::vector<unsigned char>(), true), "");
    std::vector<unsigned char> vchAll;
    for (int i = 0; i < 256; ++i)
        vchAll.push_back((unsigned char)i);
    EXPECT_EQ(ParseHex(HexStr(vchAll)), vchAll);
    EXPECT_EQ(ParseHex(HexStr(vchAll, true)), vchAll);
}

TEST(UtilStrEncodingsTest, Base64KnownAnswers)
{
    // RFC 4648 section 10 test vectors.
    const char* const vstrIn[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const char* const vstrOut[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (size_t i = 0; i < sizeof(vstrIn) / sizeof(vstrIn[0]); ++i) {
        EXPECT_EQ(EncodeBase64(vstrIn[i]), vstrOut[i]);
        bool fInvalid = true;
        std::vector<unsigned char> vch = DecodeBase64(vstrOut[i], &fInvalid);
        EXPECT_FALSE(fInvalid) << vstrOut[i];
        EXPECT_EQ(std::string(vch.begin(), vch.end()), vstrIn[i]);
        EXPECT_EQ(DecodeBase64(std::string(vstrOut[i])), vstrIn[i]);
    }
    EXPECT_EQ(EncodeBase64("abc"), "YWJj");
    const unsigned char chFF = 0xff;
    EXPECT_EQ(EncodeBase64(&chFF, 1), "/w==");
}

TEST(UtilStrEncodingsTest, Base64DecodeValidity)
{
    const struct {
        const char* psz;
        std::vector<unsigned char> vchWant;
        bool fInvalid;
    } cases[] = {
        {"/w==", {0xff}, false},
        {"/w=", {0xff}, true},   // one pad character short
        {"/w", {0xff}, true},    // no padding
        {"/x==", {0xff}, true},  // leftover bits set
        {"/w==x", {0xff}, true}, // an alphabet character after the padding
        {"/w==!", {0xff}, false},
        {"YWI=", {'a', 'b'}, false},
        {"YWJ=", {'a', 'b'}, true}, // leftover bits set
        {"YWI", {'a', 'b'}, true},
        {"Y", {}, true},
        {"YWJj!garbage", {'a', 'b', 'c'}, false}, // a full group stops cleanly
        {"YWJj=", {'a', 'b', 'c'}, false},
        {"", {}, false},
    };
    for (const auto& c : cases) {
        bool fInvalid = !c.fInvalid;
        EXPECT_EQ(DecodeBase64(c.psz, &fInvalid), c.vchWant) << c.psz;
        EXPECT_EQ(fInvalid, c.fInvalid) << c.psz;
        EXPECT_EQ(DecodeBase64(c.psz), c.vchWant) << c.psz;
    }
}

TEST(UtilStrEncodingsTest, Base32KnownAnswers)
{
    // RFC 4648 section 10 test vectors, in lower case.
    const char* const vstrIn[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const char* const vstrOut[] = {"", "my======", "mzxq====", "mzxw6===", "mzxw6yq=", "mzxw6ytb", "mzxw6ytboi======"};
    for (size_t i = 0; i < sizeof(vstrIn) / sizeof(vstrIn[0]); ++i) {
        EXPECT_EQ(EncodeBase32(vstrIn[i]), vstrOut[i]);
        bool fInvalid = true;
        std::vector<unsigned char> vch = DecodeBase32(vstrOut[i], &fInvalid);
        EXPECT_FALSE(fInvalid) << vstrOut[i];
        EXPECT_EQ(std::string(vch.begin(), vch.end()), vstrIn[i]);
        EXPECT_EQ(DecodeBase32(std::string(vstrOut[i])), vstrIn[i]);
    }
    EXPECT_EQ(EncodeBase32("abc"), "mfrgg===");
    bool fInvalid = true;
    std::vector<unsigned char> vch = DecodeBase32("MFRGG===", &fInvalid);
    EXPECT_FALSE(fInvalid);
    EXPECT_EQ(std::string(vch.begin(), vch.end()), "abc");
}

TEST(UtilStrEncodingsTest, Base32DecodeValidity)
{
    const struct {
        const char* psz;
        bool fInvalid;
    } cases[] = {
        {"my======", false}, {"my=====", true}, {"my", true}, {"mz======", true}, // leftover bits
        {"m", true}, {"mzx", true}, {"mzxw6y", true},                           // 1, 3, 6 symbols
        {"mzxq====", false}, {"mzxq===", true}, {"mzxw6===", false}, {"mzxw6==", true},
        {"mzxw6yq=", false}, {"mzxw6yq", true}, {"mzxw6ytb", false}, {"mzxw6ytb!", false},
        {"my======a", true}, {"MY======", false},
    };
    for (const auto& c : cases) {
        bool fInvalid = !c.fInvalid;
        DecodeBase32(c.psz, &fInvalid);
        EXPECT_EQ(fInvalid, c.fInvalid) << c.psz;
    }
}

TEST(UtilStrEncodingsTest, CodecRoundTrips)
{
    for (size_t nLen = 0; nLen < 40; ++nLen) {
        std::vector<unsigned char> vch;
        for (size_t i = 0; i < nLen; ++i)
            vch.push_back((unsigned char)(i * 37 + nLen * 11));
        const std::string str(vch.begin(), vch.end());
        bool fInvalid = true;
        EXPECT_EQ(DecodeBase64(EncodeBase64(vch.data(), vch.size()).c_str(), &fInvalid), vch);
        EXPECT_FALSE(fInvalid);
        fInvalid = true;
        const std::string str32 = EncodeBase32(vch.data(), vch.size());
        EXPECT_EQ(str32.size() % 8, 0u);
        EXPECT_EQ(DecodeBase32(str32.c_str(), &fInvalid), vch);
        EXPECT_FALSE(fInvalid);
        EXPECT_EQ(DecodeBase64(EncodeBase64(str)), str);
        EXPECT_EQ(DecodeBase32(EncodeBase32(str)), str);
    }
}

TEST(UtilStrEncodingsTest, ParseInt32)
{
    const struct {
        const char* psz;
        bool fOk;
        int32_t nWant;
    } cases[] = {
        {"1234", true, 1234}, {"0", true, 0}, {"01234", true, 1234}, {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX}, {"+123", true, 123}, {"-0", true, 0},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {" 1", false, 0}, {"1 ", false, 0},
        {"+", false, 0}, {"-", false, 0}, {"1a", false, 0}, {"", false, 0}, {"aap", false, 0},
        {"0x1", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        int32_t n = -7;
        EXPECT_EQ(ParseInt32(c.psz, &n), c.fOk) << c.psz;
        if (c.fOk) {
            EXPECT_EQ(n, c.nWant) << c.psz;
        }
        EXPECT_EQ(ParseInt32(c.psz, nullptr), c.fOk) << c.psz;
    }
    EXPECT_FALSE(ParseInt32(std::string("1\0" "1", 3), nullptr));
}

TEST(UtilStrEncodingsTest, ParseInt64)
{
    const struct {
        const char* psz;
        bool fOk;
        int64_t nWant;
    } cases[] = {
        {"1234", true, 1234}, {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775807", true, INT64_MAX},
        {"2147483648", true, 2147483648LL}, {"9223372036854775808", false, 0}, {"-9223372036854775809", false, 0},
        {" 1", false, 0}, {"1 ", false, 0}, {"1a", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        int64_t n = -7;
        EXPECT_EQ(ParseInt64(c.psz, &n), c.fOk) << c.psz;
        if (c.fOk) {
            EXPECT_EQ(n, c.nWant) << c.psz;
        }
    }
    EXPECT_FALSE(ParseInt64(std::string("1\0" "1", 3), nullptr));
}

TEST(UtilStrEncodingsTest, ParseDouble)
{
    const struct {
        const char* psz;
        bool fOk;
        double dWant;
    } cases[] = {
        {"1234", true, 1234.0}, {"1e3", true, 1000.0}, {"-1.5", true, -1.5}, {"0.125", true, 0.125},
        {"+2", true, 2.0}, {"1E-2", true, 0.01},
        {"0x1", false, 0}, {"0x1p3", false, 0}, {" 1", false, 0}, {"1 ", false, 0}, {"1a", false, 0},
        {"", false, 0}, {"abc", false, 0}, {"1,5", false, 0},
    };
    for (const auto& c : cases) {
        double d = -7;
        EXPECT_EQ(ParseDouble(c.psz, &d), c.fOk) << c.psz;
        if (c.fOk) {
            EXPECT_DOUBLE_EQ(d, c.dWant) << c.psz;
        }
    }
    EXPECT_FALSE(ParseDouble(std::string("1\0" "1", 3), nullptr));
}

TEST(UtilStrEncodingsTest, LenientConversions)
{
    const struct {
        const char* psz;
        int64_t n64;
        int n32;
    } cases[] = {
        {"12abc", 12, 12}, {"  -42", -42, -42}, {"+7", 7, 7}, {"", 0, 0}, {"abc", 0, 0}, {"- 1", 0, 0},
        {"99999999999999999999", INT64_MAX, -1}, {"-99999999999999999999", INT64_MIN, 0},
        {"4294967297", 4294967297LL, 1}, {"0x10", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atoi64(c.psz), c.n64) << c.psz;
        EXPECT_EQ(atoi64(std::string(c.psz)), c.n64) << c.psz;
        EXPECT_EQ(atoi(std::string(c.psz)), c.n32) << c.psz;
    }
    EXPECT_EQ(itostr(-5), "-5");
    EXPECT_EQ(i64tostr(INT64_MIN), "-9223372036854775808");
}

TEST(UtilStrEncodingsTest, FormatParagraph)
{
    const struct {
        const char* pszIn;
        size_t nWidth;
        size_t nIndent;
        const char* pszOut;
    } cases[] = {
        {"aaa bbb ccc", 7, 2, "aaa bbb\n  ccc"},
        {"averyveryverylongword", 5, 0, "averyveryverylongword"},
        {"a averyveryverylongword b", 5, 1, "a\n averyveryverylongword\n b"},
        {"   lead  and   trail   ", 79, 0, "lead and trail"},
        {"", 10, 3, ""},
        {"one\ntwo three", 7, 0, "one\ntwo\nthree"}, // a line break is part of a word
        {"aaaa bbbb", 9, 4, "aaaa bbbb"},
        {"aaaa bbbb", 8, 4, "aaaa\n    bbbb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatParagraph(c.pszIn, c.nWidth, c.nIndent), c.pszOut) << c.pszIn;
    }
}

TEST(UtilStrEncodingsTest, SecureBase64)
{
    const char* const vstrIn[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    for (const char* psz : vstrIn) {
        const SecureString strPlain(psz);
        const SecureString strEncoded = EncodeBase64Secure(strPlain);
        EXPECT_EQ(std::string(strEncoded.begin(), strEncoded.end()), EncodeBase64(psz));
        const SecureString strDecoded = DecodeBase64Secure(strEncoded);
        EXPECT_EQ(strDecoded, strPlain);
    }
    // Long input: no line breaks are inserted.
    const SecureString strLong(200, 'k');
    const SecureString strLongEncoded = EncodeBase64Secure(strLong);
    EXPECT_EQ(std::string(strLongEncoded.begin(), strLongEncoded.end()), EncodeBase64(std::string(200, 'k')));
    EXPECT_EQ(DecodeBase64Secure(strLongEncoded), strLong);

    for (const char* pszBad : {"Zg=", "Zm9vY", "a"}) {
        try {
            DecodeBase64Secure(SecureString(pszBad));
            ADD_FAILURE() << "no error for " << pszBad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Input length should be a multiple of 4");
        }
    }
}
