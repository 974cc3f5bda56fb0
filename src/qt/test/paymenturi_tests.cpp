/*
 * Checks how payment URIs become a SendCoinsRecipient and back, and from which amount a payment
 * counts as dust. The tables write "ADDR" where an address belongs, and Fill swaps in the one
 * fixed address from KeyAddress, so expected and actual texts can be compared exactly. Parsing and
 * formatting are first pinned down separately against literal URIs, then run against each other in
 * a round trip. The dust test also depends on the global relay fee, which it checks before using
 * any number derived from it.
 */
#include "qt/guiutil.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/test/qtprinters.h"

#include "base58.h"
#include "main.h"
#include "script/script.h"
#include "pubkey.h"
#include "uint256.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace
{
// A pay-to-key-hash address of the main network, the network the test binary runs on.
QString KeyAddress()
{
    return QString::fromStdString(CNorvaneAddress(CKeyID(uint160(std::string("0102030405060708090a0b0c0d0e0f1011121314")))).ToString());
}

QString Fill(const char* psz)
{
    // The replacement is case-sensitive and swaps each occurrence, so "not-an-address" stays as it
    // is, while a label containing "ADDR" would be changed too.
    return QString::fromUtf8(psz).replace("ADDR", KeyAddress());
}
} // namespace

TEST(PaymentURI, ParseCases)
{
    struct Case {
        const char* uri;
        bool fOk;
        const char* label;
        // In units of 1/100000000 coin: "1.5" in a URI is 150000000 here.
        CAmount amount;
        const char* message;
        const char* address; // "ADDR" unless given
    };
    // An unknown parameter is ignored, but fails the parse when prefixed with "req-"; names and
    // that prefix are case-sensitive, so "Label" and "REQ-thing" count as unknown. Of repeated
    // labels the last wins, whereas an empty amount leaves an earlier one standing. Eight decimals
    // are accepted, nine are not. The address is taken as written, without a validity check.
    const Case cases[] = {
        {"tolva:ADDR", true, "", 0, "", nullptr},
        {"tolva://ADDR", true, "", 0, "", nullptr},
        {"TOLVA://ADDR", true, "", 0, "", nullptr},
        {"ToLvA://ADDR?amount=1", true, "", 100000000, "", nullptr},
        {"tolva:ADDR/", true, "", 0, "", nullptr},
        {"tolva:ADDR?amount=1.5&label=Shop%20A", true, "Shop A", 150000000, "", nullptr},
        {"tolva:ADDR?amount=", true, "", 0, "", nullptr},
        {"tolva:ADDR?amount=abc", false, "", 0, "", nullptr},
        {"tolva:ADDR?amount=0.123456789", false, "", 0, "", nullptr},
        {"tolva:ADDR?amount=0.12345678", true, "", 12345678, "", nullptr},
        {"tolva:ADDR?req-somethingnew=1", false, "", 0, "", nullptr},
        {"tolva:ADDR?somethingnew=1", true, "", 0, "", nullptr},
        {"tolva:ADDR?req-label=x", true, "x", 0, "", nullptr},
        {"tolva:ADDR?req-amount=2&req-message=pay%20up", true, "", 200000000, "pay up", nullptr},
        {"tolva:ADDR?label=a&label=b", true, "b", 0, "", nullptr},
        {"tolva:ADDR?amount=1&amount=", true, "", 100000000, "", nullptr},
        {"tolva:ADDR?message=hi%20there&r=http://example.invalid/x", true, "", 0, "hi there", nullptr},
        {"tolva:ADDR?Label=x", true, "", 0, "", nullptr},
        {"tolva:ADDR?REQ-thing=1", true, "", 0, "", nullptr},
        {"tolva:ADDR?label=a%26b%3Dc%25d%23e", true, "a&b=c%d#e", 0, "", nullptr},
        {"tolva:ADDR?label=%C3%A9t%C3%A9", true, "\xc3\xa9t\xc3\xa9", 0, "", nullptr},
        {"tolva:", true, "", 0, "", ""},
        {"tolva:?r=http%3A%2F%2Fexample.invalid", true, "", 0, "", ""},
        {"tolva:not-an-address", true, "", 0, "", "not-an-address"},
        {"other:ADDR", false, "", 0, "", nullptr},
        {"tolvax:ADDR", false, "", 0, "", nullptr},
        {"", false, "", 0, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        SendCoinsRecipient rcp;
        // Marker values: a failed parse must leave them alone, and a successful one must overwrite
        // them, even with an empty address or a zero amount.
        rcp.address = "untouched";
        rcp.amount = -7;
        const bool fOk = GUIUtil::parseNorvaneURI(Fill(c.uri), &rcp);
        EXPECT_EQ(fOk, c.fOk);
        // A null recipient is allowed and gives the same verdict, so a URI can be checked without
        // storing anything.
        EXPECT_EQ(GUIUtil::parseNorvaneURI(Fill(c.uri), nullptr), c.fOk);
        if (!c.fOk) {
            EXPECT_EQ(rcp.address, QString("untouched"));
            EXPECT_EQ(rcp.amount, -7);
            // The label, amount and message of a failing row are only fillers and are not
            // compared.
            continue;
        }
        // A null address expects the filled-in one; an empty string expects no address at all.
        EXPECT_EQ(rcp.address, c.address ? QString(c.address) : KeyAddress());
        EXPECT_EQ(rcp.label, QString::fromUtf8(c.label));
        EXPECT_EQ(rcp.amount, c.amount);
        EXPECT_EQ(rcp.message, QString::fromUtf8(c.message));
        EXPECT_EQ(rcp.nVersion, 1);
        EXPECT_TRUE(rcp.authenticatedMerchant.isEmpty());
    }
}

TEST(PaymentURI, ParseOfAUrlNeedsTheExactScheme)
{
    SendCoinsRecipient rcp;
    EXPECT_TRUE(GUIUtil::parseNorvaneURI(QUrl(Fill("tolva:ADDR?amount=3")), &rcp));
    EXPECT_EQ(rcp.amount, 300000000);
    // The URL overload does not rewrite "tolva://": the address would be the host.
    SendCoinsRecipient slashed;
    EXPECT_TRUE(GUIUtil::parseNorvaneURI(QUrl(Fill("tolva://ADDR")), &slashed));
    // The parse still returned true, so success alone does not mean that an address was found.
    EXPECT_TRUE(slashed.address.isEmpty());
    EXPECT_FALSE(GUIUtil::parseNorvaneURI(QUrl(), &rcp));
}

TEST(PaymentURI, ParseKeepsTheFieldsAUriDoesNotCarry)
{
    SendCoinsRecipient rcp;
    rcp.coinType = 2;
    rcp.useFlashlock = true;
    // Unlike the two fields above, a label is something a URI can carry, so its absence clears the
    // old value.
    rcp.label = "old";
    ASSERT_TRUE(GUIUtil::parseNorvaneURI(Fill("tolva:ADDR"), &rcp));
    EXPECT_EQ(rcp.coinType, 2);
    EXPECT_TRUE(rcp.useFlashlock);
    EXPECT_TRUE(rcp.label.isEmpty());
}

TEST(PaymentURI, FormatCases)
{
    const CAmount COIN = 100000000;
    struct Case {
        CAmount amount;
        const char* label;
        const char* message;
        const char* uri;
    };
    // A zero amount and empty texts are left out; the rest follows in the order amount, label,
    // message. Amounts have eight decimals and no digit grouping. In texts, letters, digits and
    // "-._~" stay plain, and other characters become %XX per UTF-8 byte.
    const Case cases[] = {
        {0, "", "", "tolva:ADDR"},
        {0, "", "hi there", "tolva:ADDR?message=hi%20there"},
        {2 * COIN, "x", "", "tolva:ADDR?amount=2.00000000&label=x"},
        {COIN + COIN / 2, "", "", "tolva:ADDR?amount=1.50000000"},
        {12345 * COIN, "", "", "tolva:ADDR?amount=12345.00000000"},
        {1, "Shop A", "thanks!", "tolva:ADDR?amount=0.00000001&label=Shop%20A&message=thanks%21"},
        {0, "a&b=c%d#e/f?", "", "tolva:ADDR?label=a%26b%3Dc%25d%23e%2Ff%3F"},
        {0, "-._~Az09", "", "tolva:ADDR?label=-._~Az09"},
        {0, "\xc3\xa9", "", "tolva:ADDR?label=%C3%A9"},
        {-COIN, "", "", "tolva:ADDR?amount=-1.00000000"},
    };
    for (const Case& c : cases) {
        const SendCoinsRecipient rcp(KeyAddress(), QString::fromUtf8(c.label), c.amount, QString::fromUtf8(c.message));
        EXPECT_EQ(GUIUtil::formatNorvaneURI(rcp), Fill(c.uri)) << c.uri;
    }
}

TEST(PaymentURI, ParseReadsBackWhatFormatWrites)
{
    // "%41" catches double decoding: it is written as "%2541", and decoding that twice would give
    // "A". "+plus+" catches a plus sign read back as a blank.
    const char* texts[] = {"", "plain", "with blanks", "a&b=c", "100% sure", "#hash?", "+plus+", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
                           "line\nbreak", "semi;colon", "%41"};
    const CAmount amounts[] = {0, 1, 150000000, 6000000000000000LL};
    for (const char* label : texts) {
        for (const char* message : texts) {
            for (const CAmount amount : amounts) {
                const SendCoinsRecipient in(KeyAddress(), QString::fromUtf8(label), amount, QString::fromUtf8(message));
                const QString uri = GUIUtil::formatNorvaneURI(in);
                // A fresh recipient for each round, so no value can survive from the previous one.
                SendCoinsRecipient out;
                ASSERT_TRUE(GUIUtil::parseNorvaneURI(uri, &out)) << uri.toStdString();
                EXPECT_EQ(out.address, in.address) << uri.toStdString();
                EXPECT_EQ(out.label, in.label) << uri.toStdString();
                EXPECT_EQ(out.amount, in.amount) << uri.toStdString();
                EXPECT_EQ(out.message, in.message) << uri.toStdString();
            }
        }
    }
}

TEST(PaymentURI, DustThresholdOfAKeyHashPayment)
{
    // The limits below hold only at this rate of 10,000 per 1,000 bytes, so the test stops if it
    // differs.
    ASSERT_EQ(::minRelayTxFee, CFeeRate(10000));
    const QString address = KeyAddress();
    EXPECT_TRUE(GUIUtil::isDust(address, 0));
    // A 25-byte script makes a 34-byte output: (34 + 148) bytes cost 1,820, and three times that
    // is 5,460, the first amount that is not dust.
    EXPECT_TRUE(GUIUtil::isDust(address, 5459));
    EXPECT_FALSE(GUIUtil::isDust(address, 5460));
    EXPECT_FALSE(GUIUtil::isDust(address, 100000000));

    // A script-hash payment has a 23-byte script: (32 + 148) bytes cost 1,800, dust below 5,400.
    const QString scriptAddress =
        QString::fromStdString(CNorvaneAddress(CScriptID(uint160(std::string("0102030405060708090a0b0c0d0e0f1011121314")))).ToString());
    EXPECT_TRUE(GUIUtil::isDust(scriptAddress, 5399));
    EXPECT_FALSE(GUIUtil::isDust(scriptAddress, 5400));

    // No address, no script: 9 + 148 bytes cost 1,570, dust below 4,710.
    EXPECT_TRUE(GUIUtil::isDust("not an address", 4709));
    EXPECT_FALSE(GUIUtil::isDust("not an address", 4710));
    // A valid address with anything after a zero character is no address.
    EXPECT_FALSE(GUIUtil::isDust(address + QChar(0) + "x", 4710));
    // Were the text cut at the zero character, the key-hash limit of 5,460 would apply and 4,710
    // would be dust. Both results together pin the limit to that of an empty script.
    EXPECT_TRUE(GUIUtil::isDust(address + QChar(0) + "x", 4709));
}
