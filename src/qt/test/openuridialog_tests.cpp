// Address fields and the open-URI dialog: what typing and pasting leave in an address field,
// which whole texts pass as addresses, and which URIs close the dialog.

#include "qt/guifiledialog.h"
#include "qt/guiutil.h"
#include "qt/norvaneaddressvalidator.h"
#include "qt/openuridialog.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/test/qtprinters.h"

#include "base58.h"
#include "chainparams.h"
#include "script/standard.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

std::string MainAddress(unsigned char fill, bool fScript = false)
{
    const uint160 hash(std::vector<unsigned char>(20, fill));
    if (fScript) return CNorvaneAddress(CScriptID(hash)).ToString();
    return CNorvaneAddress(CKeyID(hash)).ToString();
}

TEST(AddressEntryValidator, CorrectsOrRefuses)
{
    struct Case {
        QString input;
        QValidator::State state;
        QString output;
    };
    const QString addr = QString::fromStdString(MainAddress(7));
    const Case cases[] = {
        {"", QValidator::Intermediate, ""},
        {"   ", QValidator::Acceptable, ""},
        {" \t" + addr + " \n", QValidator::Acceptable, addr},
        {addr.left(10) + "\r\n" + addr.mid(10), QValidator::Acceptable, addr},
        {addr.left(5) + QChar(0x200B) + addr.mid(5), QValidator::Acceptable, addr},
        {QChar(0xFEFF) + addr, QValidator::Acceptable, addr},
        {QString(QChar(0x00A0)) + "abc" + QChar(0x2009) + QChar(0x3000) + QChar(0x0085), QValidator::Acceptable, "abc"},
        {"123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", QValidator::Acceptable,
         "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"},
        {"ab0c", QValidator::Invalid, "ab0c"},
        {"abOc", QValidator::Invalid, "abOc"},
        {"abIc", QValidator::Invalid, "abIc"},
        {"ablc", QValidator::Invalid, "ablc"},
        {"ab-c", QValidator::Invalid, "ab-c"},
        {"a b+", QValidator::Invalid, "ab+"},
        {"ab" + QString(QChar(0x00E9)), QValidator::Invalid, "ab" + QString(QChar(0x00E9))},
        // A look-alike (Cyrillic a) is not replaced.
        {QString(QChar(0x0430)) + "b", QValidator::Invalid, QString(QChar(0x0430)) + "b"},
    };
    NorvaneAddressEntryValidator validator(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        QString text = c.input;
        int pos = 3;
        EXPECT_EQ(validator.validate(text, pos), c.state);
        EXPECT_EQ(text, c.output);
        EXPECT_EQ(pos, 3);
    }
}

TEST(AddressCheckValidator, WholeAddressesOfTheSelectedNetwork)
{
    const std::string addrKey = MainAddress(1);
    const std::string addrScript = MainAddress(2, true);
    SelectParams(CBaseChainParams::TESTNET);
    const std::string addrTestnet = MainAddress(1);
    SelectParams(CBaseChainParams::MAIN);
    std::string addrBadChecksum = addrKey;
    addrBadChecksum.back() = addrBadChecksum.back() == 'z' ? 'y' : 'z';

    struct Case {
        std::string input;
        QValidator::State state;
    };
    const Case cases[] = {
        {addrKey, QValidator::Acceptable},
        {addrScript, QValidator::Acceptable},
        {addrTestnet, QValidator::Invalid},
        {addrBadChecksum, QValidator::Invalid},
        {addrKey.substr(0, addrKey.size() - 1), QValidator::Invalid},
        {"", QValidator::Invalid},
    };
    NorvaneAddressCheckValidator validator(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        QString text = QString::fromStdString(c.input);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state);
        EXPECT_EQ(text.toStdString(), c.input);
    }
}

TEST(AddressEntryValidator, TypingIntoAnAddressField)
{
    QWidget parent;
    QValidatedLineEdit* edit = new QValidatedLineEdit(&parent);
    GUIUtil::setupAddressWidget(edit, &parent);
    QTest::keyClicks(edit, "a0bO I lc");
    EXPECT_EQ(edit->text(), QString("abc"));
}

class OpenURIDialogTest : public ::testing::Test
{
protected:
    void TearDown() override { GUIFileDialog::setAnswerer({}); }

    static QValidatedLineEdit* UriEdit(OpenURIDialog& dlg) { return dlg.findChild<QValidatedLineEdit*>("uriEdit"); }
};

TEST_F(OpenURIDialogTest, AcceptsOnlyPaymentURIs)
{
    const QString addr = QString::fromStdString(MainAddress(9));
    struct Case {
        QString uri;
        bool fAccepted;
    };
    const Case cases[] = {
        {"tolva:" + addr, true},
        {"tolva:" + addr + "?amount=1.5&label=shop", true},
        {"TOLVA://" + addr, true},
        {"tolva:?r=" + QUrl::toPercentEncoding("https://example.org/req?id=1"), true},
        {"tolva:" + addr + "?r=" + QUrl::toPercentEncoding("HTTPS://example.org/req"), true},
        // A typed URI names no local file, no plain web address and no other scheme to fetch.
        {"tolva:?r=" + QUrl::toPercentEncoding("file:///etc/passwd"), false},
        {"tolva:?r=file:///etc/passwd", false},
        {"tolva:?r=" + QUrl::toPercentEncoding("http://example.org/req"), false},
        {"tolva:?r=" + QUrl::toPercentEncoding("ftp://example.org/req"), false},
        {"tolva:?r=" + QUrl::toPercentEncoding("qrc:/icons/add"), false},
        {"tolva:?r=", false},
        {"tolva:" + addr + "?amount=1,5", false},
        {"tolva:" + addr + "?req-unknown=1", false},
        {"http://example.org/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        OpenURIDialog dlg(nullptr);
        QValidatedLineEdit* edit = UriEdit(dlg);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->placeholderText(), QString("tolva:"));
        edit->setText(c.uri);
        dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.fAccepted);
        EXPECT_EQ(edit->styleSheet().isEmpty(), c.fAccepted);
        EXPECT_EQ(dlg.getURI(), c.uri);
    }
}

TEST_F(OpenURIDialogTest, ChosenFileBecomesAPaymentURI)
{
    std::vector<GUIFileDialog::Request> vAsked;
    QString strAnswer;
    GUIFileDialog::setAnswerer([&](const GUIFileDialog::Request& r) {
        vAsked.push_back(r);
        return strAnswer;
    });

    OpenURIDialog dlg(nullptr);
    QValidatedLineEdit* edit = UriEdit(dlg);
    edit->setText("tolva:typed");
    QPushButton* button = dlg.findChild<QPushButton*>("selectFileButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QString("Select payment request file"));

    // Cancelled: the text stays.
    button->click();
    ASSERT_EQ(vAsked.size(), 1u);
    EXPECT_EQ(vAsked[0].kind, GUIFileDialog::Kind::Open);
    EXPECT_EQ(vAsked[0].strCaption, QString("Select payment request file to open"));
    EXPECT_TRUE(vAsked[0].strDir.isEmpty());
    EXPECT_TRUE(vAsked[0].strFilter.isEmpty());
    EXPECT_EQ(edit->text(), QString("tolva:typed"));

    strAnswer = QString::fromUtf8("/tmp/pay requests/r\xc3\xa9q.bin");
    button->click();
    EXPECT_EQ(edit->text(), QString("tolva:?r=file%3A%2F%2F%2Ftmp%2Fpay%20requests%2Fr%C3%A9q.bin"));
    // The URI the dialog built itself may name the local file.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // The same text typed into another dialog does not.
    OpenURIDialog other(nullptr);
    UriEdit(other)->setText(edit->text());
    other.accept();
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

} // namespace
