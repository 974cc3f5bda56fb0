#include "utilmoneystr.h"

#include "streams.h"

#include <gtest/gtest.h>

#include <limits>

TEST(UtilMoneyStrTest, FormatMoney)
{
    const struct {
        CAmount n;
        bool fPlus;
        const char* pszWant;
    } cases[] = {
        {0, false, "0.00"},
        {0, true, "0.00"},
        {COIN, false, "1.00"},
        {COIN / 10, false, "0.10"},
        {COIN / 100, false, "0.01"},
        {COIN / 1000, false, "0.001"},
        {1, false, "0.00000001"},
        {123456789, false, "1.23456789"},
        {-150000000, false, "-1.50"},
        {150000000, true, "+1.50"},
        {-150000000, true, "-1.50"},
        {COIN * 1000000, false, "1000000.00"},
        {COIN * 10 + 1, false, "10.00000001"},
        {std::numeric_limits<CAmount>::max(), false, "92233720368.54775807"},
        {std::numeric_limits<CAmount>::min(), false, "-92233720368.54775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMoney(c.n, c.fPlus), c.pszWant) << c.n;
    }
}

TEST(UtilMoneyStrTest, ParseMoney)
{
    const struct {
        const char* psz;
        bool fOk;
        CAmount nWant;
    } cases[] = {
        {"1", true, COIN},
        {" 1.5 ", true, 150000000},
        {"\t1.5\n", true, 150000000},
        {"0.00000001", true, 1},
        {"12345.6789", true, 1234567890000LL},
        {"1.", true, COIN},
        {".5", true, COIN / 2},
        {".", true, 0},
        {"", true, 0},
        {"   ", true, 0},
        {"0000000001", true, COIN},       // ten characters, leading zeros count
        {"9999999999.99999999", true, 999999999999999999LL},
        {"0.000000001", false, 0},        // nine decimals
        {"1,5", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 2", false, 0},
        {"1e3", false, 0},
        {"12345678901", false, 0},        // eleven-digit whole part
        {"00000000001", false, 0},
        {"1.5x", false, 0},
        {"x", false, 0},
    };
    for (const auto& c : cases) {
        CAmount n = -77;
        EXPECT_EQ(ParseMoney(c.psz, n), c.fOk) << c.psz;
        EXPECT_EQ(n, c.fOk ? c.nWant : -77) << c.psz;
        CAmount n2 = -77;
        EXPECT_EQ(ParseMoney(std::string(c.psz), n2), c.fOk) << c.psz;
        EXPECT_EQ(n2, n);
    }
}

TEST(UtilMoneyStrTest, FormatThenParseRoundTrips)
{
    const CAmount amounts[] = {0, 1, 10, 99999999, COIN, 123456789, 21000000 * COIN, 9999999999LL * COIN + 99999999};
    for (CAmount n : amounts) {
        CAmount nParsed = -1;
        EXPECT_TRUE(ParseMoney(FormatMoney(n), nParsed)) << n;
        EXPECT_EQ(nParsed, n);
    }
}

TEST(AmountTest, FeeRate)
{
    EXPECT_EQ(CFeeRate(1000, 250), CFeeRate(4000));
    EXPECT_EQ(CFeeRate(1000, 0), CFeeRate(0));
    EXPECT_EQ(CFeeRate(999, 1000), CFeeRate(999));
    EXPECT_EQ(CFeeRate(1, 3000), CFeeRate(0)); // rounds down

    const CFeeRate rate(10000);
    const struct {
        size_t nSize;
        CAmount nFee;
    } cases[] = {
        {0, 10000}, {1, 10}, {250, 2500}, {1000, 10000}, {1001, 10010}, {123456, 1234560},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rate.GetFee(c.nSize), c.nFee) << c.nSize;
    }
    EXPECT_EQ(CFeeRate(1).GetFee(999), 1);  // rounds to 0, so the rate itself
    EXPECT_EQ(CFeeRate(1).GetFee(1000), 1);
    EXPECT_EQ(CFeeRate(0).GetFee(1000), 0);
    EXPECT_EQ(rate.GetFeePerK(), 10000);

    EXPECT_EQ(rate.ToString(), "0.00010000 TLX/kB");
    EXPECT_EQ(CFeeRate(COIN * 3 + 5).ToString(), "3.00000005 TLX/kB");
    EXPECT_EQ(CFeeRate().ToString(), "0.00000000 TLX/kB");

    EXPECT_TRUE(CFeeRate(1) < CFeeRate(2));
    EXPECT_TRUE(CFeeRate(2) >= CFeeRate(2));
    EXPECT_TRUE(CFeeRate(3) != CFeeRate(2));
}

TEST(AmountTest, FeeRateSerializesAsEightBytesLittleEndian)
{
    CDataStream ss(SER_DISK, 0);
    ss << CFeeRate(0x0102030405060708LL);
    EXPECT_EQ(ss.size(), 8u);
    const std::string strBytes(ss.begin(), ss.end());
    EXPECT_EQ(strBytes, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    CFeeRate rate;
    ss >> rate;
    EXPECT_EQ(rate, CFeeRate(0x0102030405060708LL));
    EXPECT_EQ(::GetSerializeSize(CFeeRate(-1), SER_DISK, 0), 8u);
}

TEST(FeeRate, FeesNeverWrapForAnySizeOrRate)
{
    const CAmount nMax = std::numeric_limits<CAmount>::max();
    const CAmount nMin = std::numeric_limits<CAmount>::min();
    struct Case {
        CAmount nRate;
        size_t nSize;
        CAmount nFee;
    } cases[] = {
        {10000, 250, 2500},
        {10000, 0, 10000}, // a positive rate is never free
        {1, 1, 1},
        {nMax, 1000, nMax},
        {nMax, 2000, nMax},
        {nMax / 1000 * 2 + 7, 1000, nMax / 1000 * 2 + 7},
        {1000, std::numeric_limits<size_t>::max(), nMax},
        {-1000, std::numeric_limits<size_t>::max(), nMin},
        {nMin, 1000, nMin},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFeeRate(c.nRate).GetFee(c.nSize), c.nFee) << c.nRate << " per kB, " << c.nSize << " bytes";
    // The rate of a fee over a size clamps too.
    EXPECT_EQ(CFeeRate(nMax, 1).GetFeePerK(), nMax);
    EXPECT_EQ(CFeeRate(nMin, 1).GetFeePerK(), nMin);
}
