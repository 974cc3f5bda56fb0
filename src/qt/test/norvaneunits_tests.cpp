/*
 * Checks how NorvaneUnits turns 64-bit amounts into text and back, and what it reports per unit,
 * on three networks and as a list model. Most tests walk a table of inputs and expected results;
 * T() turns the visible dots in those texts into the thin spaces that the formatter emits. Two
 * guards change state shared by the whole process, the selected chain parameters and the stored
 * "digits" setting, and reset it in their destructors, so that one test does not disturb the next.
 */
#include "qt/norvaneunits.h"
#include "qt/test/qtprinters.h"

#include "chainparams.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QVariant>

#include <cstdint>

namespace
{
const QString THIN = QString(QChar(0x2009));

// Reads "·" in the expected texts as a thin space, so that the tables stay legible.
QString T(const char* psz)
{
    // The escape is the UTF-8 form of U+00B7, so the literals in the tables match only if this
    // file is stored as UTF-8 too.
    return QString::fromUtf8(psz).replace(QString::fromUtf8("\xc2\xb7"), THIN);
}

/** Selects a network for one test; the test binary runs on the main network otherwise. */
class NetworkScope
{
public:
    // The destructor selects the main network, not the one that was active before, so scopes must
    // not be nested: the end of an inner one would leave the outer test on the main network.
    explicit NetworkScope(CBaseChainParams::Network network) { SelectParams(network); }
    ~NetworkScope() { SelectParams(CBaseChainParams::MAIN); }
};

/** Sets or removes the "digits" setting for one test and puts back what was there. */
class DigitsScope
{
public:
    // An invalid QVariant asks for the key to be removed. QSettings objects on the same store see
    // each other's changes at once within a process, so the code under test reads the new value
    // without a sync.
    explicit DigitsScope(const QVariant& value)
    {
        QSettings settings;
        fHad = settings.contains("digits");
        saved = settings.value("digits");
        if (value.isValid()) {
            settings.setValue("digits", value);
        } else {
            settings.remove("digits");
        }
    }
    ~DigitsScope()
    {
        QSettings settings;
        if (fHad) {
            settings.setValue("digits", saved);
        } else {
            settings.remove("digits");
        }
    }

private:
    // Tells a key that was absent, and must be removed again, from one that has to be written
    // back.
    bool fHad;
    QVariant saved;
};
} // namespace

TEST(NorvaneUnits, UnitTablePerNetwork)
{
    struct Row {
        int unit;
        const char* id;
        const char* nameMain;
        const char* nameTest;
        const char* descMain;
        const char* descTest;
        qint64 factor;
        int decimals;
        bool valid;
    };
    // For valid units the factor is ten to the power of decimals, as in 100000 with 5. Units 3 and
    // -1 lie just outside the range and still report the factor 100000000, so a factor alone does
    // not show that a unit is valid. The id stays ASCII and the same on all three networks, while
    // the name gets a "t" before TLX off the main one.
    const Row rows[] = {
        {0, "TLX", "TLX", "tTLX", "TLX", "TestTLXs", 100000000, 8, true},
        {1, "mTLX", "mTLX", "mtTLX", "Milli-TLX (1 / 1·000)", "Milli-TestTLX (1 / 1·000)", 100000, 5, true},
        {2, "uTLX", "\xce\xbcTLX", "\xce\xbctTLX", "Micro-TLX (1 / 1·000·000)", "Micro-TestTLX (1 / 1·000·000)", 100, 2, true},
        {3, "???", "???", "???", "???", "???", 100000000, 0, false},
        {-1, "???", "???", "???", "???", "???", 100000000, 0, false},
    };
    for (const CBaseChainParams::Network network : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET, CBaseChainParams::REGTEST}) {
        NetworkScope scope(network);
        const bool fMain = network == CBaseChainParams::MAIN;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "network " << network << " unit " << r.unit);
            EXPECT_EQ(NorvaneUnits::valid(r.unit), r.valid);
            EXPECT_EQ(NorvaneUnits::id(r.unit), QString(r.id));
            EXPECT_EQ(NorvaneUnits::name(r.unit), QString::fromUtf8(fMain ? r.nameMain : r.nameTest));
            EXPECT_EQ(NorvaneUnits::description(r.unit), T(fMain ? r.descMain : r.descTest));
            EXPECT_EQ(NorvaneUnits::factor(r.unit), r.factor);
            EXPECT_EQ(NorvaneUnits::decimals(r.unit), r.decimals);
        }
        // 60,000,000 coins of 100000000 smallest units each, whatever the network.
        EXPECT_EQ(NorvaneUnits::maxMoney(), 6000000000000000LL);
    }
    EXPECT_EQ(NorvaneUnits::availableUnits(), (QList<NorvaneUnits::Unit>() << NorvaneUnits::UNIT_TLX << NorvaneUnits::UNIT_MILLI
                                                                         << NorvaneUnits::UNIT_MICRO));
    EXPECT_EQ(NorvaneUnits::getAmountColumnTitle(0), QString("Amount (TLX)"));
    EXPECT_EQ(NorvaneUnits::getAmountColumnTitle(7), QString("Amount"));
}

TEST(NorvaneUnits, FormatTexts)
{
    const CAmount COIN = 100000000;
    struct Case {
        int unit;
        CAmount amount;
        bool fPlus;
        NorvaneUnits::SeparatorStyle style;
        const char* text;
    };
    const NorvaneUnits::SeparatorStyle NONE = NorvaneUnits::SEPARATORS_NONE;
    const NorvaneUnits::SeparatorStyle STD = NorvaneUnits::SEPARATORS_STANDARD;
    const NorvaneUnits::SeparatorStyle ALWAYS = NorvaneUnits::SEPARATORS_ALWAYS;
    // Amounts count smallest units: 123456789 in unit 2 is divided by 100, giving 1234567 and the
    // remainder 89. The fraction is padded to the unit's full decimals and not grouped. STD leaves
    // a four-digit whole part alone (1234) and groups from five digits (12·345), while ALWAYS
    // groups 1234 as well. The plus sign is for amounts above zero, so zero stays bare.
    const Case cases[] = {
        {0, 123456789, false, STD, "1.23456789"},
        {1, 123456789, false, STD, "1234.56789"},
        {2, 123456789, false, NONE, "1234567.89"},
        {2, 123456789, false, STD, "1·234·567.89"},
        {0, 0, false, STD, "0.00000000"},
        {0, 0, true, STD, "0.00000000"},
        {0, -5, false, STD, "-0.00000005"},
        {0, -5, true, STD, "-0.00000005"},
        {0, 5, true, STD, "+0.00000005"},
        {0, 1234 * COIN + COIN / 2, false, STD, "1234.50000000"},
        {0, 12345 * COIN, false, STD, "12·345.00000000"},
        {0, 1234 * COIN + COIN / 2, false, ALWAYS, "1·234.50000000"},
        {0, 123 * COIN, false, ALWAYS, "123.00000000"},
        {0, 12345 * COIN, false, NONE, "12345.00000000"},
        {0, -1234567 * COIN, false, STD, "-1·234·567.00000000"},
        {0, 1234567 * COIN, true, STD, "+1·234·567.00000000"},
        {0, 123456 * COIN, false, STD, "123·456.00000000"},
        {2, 100, false, STD, "1.00"},
        {1, -100001, false, STD, "-1.00001"},
        {0, 6000000000000000LL, false, STD, "60·000·000.00000000"},
        {0, INT64_MAX, false, NONE, "92233720368.54775807"},
        // The most negative amount has no positive counterpart in 64 bits.
        {0, INT64_MIN, false, NONE, "-92233720368.54775808"},
        {0, INT64_MIN, false, STD, "-92·233·720·368.54775808"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NorvaneUnits::format(c.unit, c.amount, c.fPlus, c.style), T(c.text)) << c.text;
    }
    // isNull() is stricter than isEmpty(): an invalid unit must give a null string, not merely an
    // empty one.
    EXPECT_TRUE(NorvaneUnits::format(3, 5).isNull());
    EXPECT_TRUE(NorvaneUnits::format(-1, 5).isNull());
}

TEST(NorvaneUnits, FormatWithUnitAndRichText)
{
    const CAmount COIN = 100000000;
    EXPECT_EQ(NorvaneUnits::formatWithUnit(0, 12345 * COIN), T("12·345.00000000 TLX"));
    EXPECT_EQ(NorvaneUnits::formatWithUnit(2, 150), QString::fromUtf8("1.50 \xce\xbcTLX"));
    EXPECT_EQ(NorvaneUnits::formatHtmlWithUnit(0, 12345 * COIN).toStdString(),
              "<span style='white-space: nowrap;'>12<span style='white-space: nowrap; font-size: 6pt'> </span>345.00000000 TLX</span>");
    EXPECT_EQ(NorvaneUnits::formatHtmlWithUnit(0, COIN).toStdString(), "<span style='white-space: nowrap;'>1.00000000 TLX</span>");
    {
        NetworkScope scope(CBaseChainParams::TESTNET);
        EXPECT_EQ(NorvaneUnits::formatWithUnit(1, 100000), QString("1.00000 mtTLX"));
    }
}

TEST(NorvaneUnits, FloorCutsTowardsZeroToTheDigitsSetting)
{
    const CAmount COIN = 100000000;
    {
        DigitsScope digits(2);
        // 1.23456789 loses everything after the second decimal. The negative amount, -1.239,
        // becomes -1.23 and not -1.24, and 1.99999 further down becomes 1.99 and not 2.00: digits
        // are dropped, not rounded.
        EXPECT_EQ(NorvaneUnits::floorWithUnit(0, 123456789), QString("1.23 TLX"));
        EXPECT_EQ(NorvaneUnits::floorWithUnit(0, -123900000), QString("-1.23 TLX"));
        EXPECT_EQ(NorvaneUnits::floorWithUnit(2, 123456789, false, NorvaneUnits::SEPARATORS_NONE), QString::fromUtf8("1234567.89 \xce\xbcTLX"));
        EXPECT_EQ(NorvaneUnits::floorWithUnit(1, 199999, true), QString("+1.99 mTLX"));
        EXPECT_EQ(NorvaneUnits::floorHtmlWithUnit(0, 12345 * COIN).toStdString(),
                  "<span style='white-space: nowrap;'>12<span style='white-space: nowrap; font-size: 6pt'> </span>345.00 TLX</span>");
    }
    {
        DigitsScope digits(0);
        // With no decimals the point still stays, and a fraction of 99999999 does not lift 123 to
        // 124.
        EXPECT_EQ(NorvaneUnits::floorWithUnit(0, 123 * COIN + 99999999), QString("123. TLX"));
    }
    {
        // No setting counts as no decimals.
        DigitsScope digits{QVariant()};
        // The braces above are needed, since round brackets around QVariant() would declare a
        // function and no scope would be set up.
        EXPECT_EQ(NorvaneUnits::floorWithUnit(0, 5 * COIN + 1), QString("5. TLX"));
    }
    {
        DigitsScope digits(8);
        EXPECT_EQ(NorvaneUnits::floorWithUnit(0, 123456789), QString("1.23456789 TLX"));
    }
}

TEST(NorvaneUnits, ParseAcceptsAndRefuses)
{
    struct Case {
        int unit;
        const char* text;
        bool fOk;
        CAmount amount; // when accepted
    };
    // The fraction is filled up with zeros to the unit's decimals, so "1.5" in unit 0 reads as
    // 150000000. Ten whole digits plus eight decimals make 18 digits, which is accepted; eleven
    // make 19, which is refused although 12345678901 coins would still fit in 64 bits. Surplus
    // decimals are refused, not cut. Blanks alone read as 0, but an empty text is refused.
    const Case cases[] = {
        {0, "1.5", true, 150000000},
        {0, "1·234.5", true, 123450000000LL},
        {0, "1 234.5", true, 123450000000LL},
        {0, ".", true, 0},
        {0, ".5", true, 50000000},
        {0, "5.", true, 500000000},
        {0, "   ", true, 0},
        {0, "0.00000001", true, 1},
        {1, "1.5", true, 150000},
        {2, "0.01", true, 1},
        {0, "-2", true, -200000000},
        {0, "1234567890.12345678", true, 123456789012345678LL},
        {0, "12345678901.0", false, 0},
        {0, "12345678901", false, 0},
        {0, "", false, 0},
        {0, "1.2.3", false, 0},
        {0, "0.123456789", false, 0},
        {2, "0.001", false, 0},
        {1, "0.000001", false, 0},
        {0, "1e5", false, 0},
        {0, "abc", false, 0},
        {0, "1,5", false, 0},
        {3, "1", false, 0},
        {-1, "1", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -42, so an accepted text whose amount was not written shows up.
        CAmount amount = -42;
        EXPECT_EQ(NorvaneUnits::parse(c.unit, T(c.text), &amount), c.fOk) << c.text;
        if (c.fOk) {
            EXPECT_EQ(amount, c.amount) << c.text;
        }
        // Without an out pointer, parse serves as a pure check and must reach the same verdict.
        EXPECT_EQ(NorvaneUnits::parse(c.unit, T(c.text), nullptr), c.fOk) << c.text;
    }

    // Too long: the out amount is not touched; a conversion failure writes 0.
    CAmount amount = -42;
    EXPECT_FALSE(NorvaneUnits::parse(0, "12345678901", &amount));
    EXPECT_EQ(amount, -42);
    EXPECT_FALSE(NorvaneUnits::parse(0, "1e5", &amount));
    EXPECT_EQ(amount, 0);
}

TEST(NorvaneUnits, ParseReadsWhatFormatWrites)
{
    // 123456789012345678 fills the 18 digits that parse accepts, whichever unit places the point.
    // -1 becomes "-0.00000001" in unit 0, where the sign must survive a whole part of zero.
    const CAmount amounts[] = {0, 1, -1, 99999999, 100000000, 123456789012345678LL, -6000000000000000LL};
    for (const int unit : {0, 1, 2}) {
        for (const CAmount n : amounts) {
            for (const NorvaneUnits::SeparatorStyle style : {NorvaneUnits::SEPARATORS_NONE, NorvaneUnits::SEPARATORS_ALWAYS}) {
                const QString text = NorvaneUnits::format(unit, n, false, style);
                CAmount back = 0;
                EXPECT_TRUE(NorvaneUnits::parse(unit, text, &back)) << text.toStdString();
                EXPECT_EQ(back, n) << text.toStdString();
            }
        }
    }
}

TEST(NorvaneUnits, ListModelRows)
{
    NorvaneUnits model(nullptr);
    // A row number doubles as the unit value in the loop below, so the row order must follow the
    // unit values 0, 1 and 2.
    ASSERT_EQ(model.rowCount(QModelIndex()), 3);
    const char* names[] = {"TLX", "mTLX", "\xce\xbcTLX"};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), QString::fromUtf8(names[row]));
        EXPECT_EQ(model.data(index, Qt::EditRole).toString(), QString::fromUtf8(names[row]));
        EXPECT_EQ(model.data(index, Qt::ToolTipRole).toString(), NorvaneUnits::description(row));
        EXPECT_EQ(model.data(index, NorvaneUnits::UnitRole).toInt(), row);
        EXPECT_FALSE(model.data(index, Qt::DecorationRole).isValid());
    }
    EXPECT_EQ(NorvaneUnits::UnitRole, 256);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ToolTipRole).toString(), T("Milli-TLX (1 / 1·000)"));
    // Row 3 is past the end, and the root index has no row: both must yield an invalid variant.
    EXPECT_FALSE(model.data(model.index(3, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
}
