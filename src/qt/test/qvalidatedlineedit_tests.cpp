/*
 * Checks how an address field shows invalid input, how two address validators judge and clean up
 * text, and how a combo box exposes its item data as a value. The fields are driven without being
 * shown: focus events are sent to them directly, and the red style sheet, or its absence, is read
 * back as their verdict. The validators are also called on their own, with addresses made from a
 * fixed key hash. Address encoding and checking depend on the globally selected chain parameters,
 * so a test that switches the network has to switch it back.
 */
#include "qt/norvaneaddressvalidator.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/test/qtprinters.h"

#include "base58.h"
#include "chainparams.h"
#include "pubkey.h"
#include "uint256.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QIntValidator>
#include <QMetaProperty>

namespace
{
// Compared with the complete style sheet, so the field must set exactly this string and nothing
// beside it.
const QString RED = "background:#FF8080";

void FocusIn(QWidget* w)
{
    // sendEvent() delivers at once, so the field has reacted when this returns; neither a visible
    // window nor real keyboard focus is needed.
    QFocusEvent evt(QEvent::FocusIn);
    QApplication::sendEvent(w, &evt);
}

void FocusOut(QWidget* w)
{
    QFocusEvent evt(QEvent::FocusOut);
    QApplication::sendEvent(w, &evt);
}

// Encodes a fixed key hash for the network selected at the time of the call, so the result changes
// after SelectParams().
QString MainAddress()
{
    return QString::fromStdString(CNorvaneAddress(CKeyID(uint160(std::string("1111111111111111111111111111111111111111")))).ToString());
}

/** Counts the style-sheet changes a widget goes through. */
class StyleChangeCounter : public QObject
{
public:
    int nChanges = 0;

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override
    {
        if (evt->type() == QEvent::StyleChange) ++nChanges;
        // The base filter returns false, so the event is only counted and still reaches the
        // widget.
        return QObject::eventFilter(obj, evt);
    }
};
} // namespace

TEST(QValidatedLineEdit, ColourStates)
{
    QValidatedLineEdit edit(nullptr);
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    edit.setValid(false);
    EXPECT_EQ(edit.styleSheet(), RED);
    // Typing shows the field as valid again.
    edit.insert("a");
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    // Typing has cleared the mark, so it is set again before the next way of clearing it is tried.
    edit.setValid(false);
    FocusIn(&edit);
    EXPECT_TRUE(edit.styleSheet().isEmpty());

    edit.setValid(false);
    edit.clear();
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(QValidatedLineEdit, StyleSetOnlyWhenTheStateChanges)
{
    QValidatedLineEdit edit(nullptr);
    StyleChangeCounter counter;
    edit.installEventFilter(&counter);
    // A new field already counts as valid, so this is no change and must not touch the style.
    edit.setValid(true);
    EXPECT_EQ(counter.nChanges, 0);
    edit.setValid(false);
    // How many events Qt sends for one change does not matter, only that there is at least one;
    // the repeated call is measured against this number.
    const int nAfterFirst = counter.nChanges;
    EXPECT_GT(nAfterFirst, 0);
    edit.setValid(false);
    EXPECT_EQ(counter.nChanges, nAfterFirst);
    EXPECT_EQ(edit.styleSheet(), RED);

    // Checking a field that stays invalid does not touch its style.
    NorvaneAddressCheckValidator checker(nullptr);
    edit.setCheckValidator(&checker);
    edit.setText("abc");
    FocusOut(&edit);
    ASSERT_EQ(edit.styleSheet(), RED);
    const int nInvalid = counter.nChanges;
    // Called by name through the meta-object, as a signal connection would reach it.
    // invokeMethod() returns false if no such slot exists, so the count below cannot pass just
    // because nothing ran.
    ASSERT_TRUE(QMetaObject::invokeMethod(&edit, "checkValidity"));
    EXPECT_EQ(counter.nChanges, nInvalid);
    EXPECT_EQ(edit.styleSheet(), RED);
}

TEST(QValidatedLineEdit, LeavingTheFieldChecksIt)
{
    QValidatedLineEdit edit(nullptr);
    NorvaneAddressCheckValidator checker(nullptr);
    edit.setCheckValidator(&checker);

    struct Case {
        QString text;
        bool fValid;
    };
    QString wrongChecksum = MainAddress();
    // Swaps the last character for a different one from the Base58 alphabet: an ending 'z' becomes
    // 'y', anything else becomes 'z'. The text is then sure to differ and still holds only allowed
    // characters.
    wrongChecksum[wrongChecksum.size() - 1] = wrongChecksum.endsWith('z') ? 'y' : 'z';
    const Case cases[] = {
        {MainAddress(), true},
        {"", true},
        {wrongChecksum, false},
        {"abc", false},
    };
    for (const Case& c : cases) {
        edit.setText(c.text);
        FocusOut(&edit);
        EXPECT_EQ(edit.styleSheet().isEmpty(), c.fValid) << c.text.toStdString();
        // Entering the field takes the red away, so the next case starts from an unmarked field.
        FocusIn(&edit);
        EXPECT_TRUE(edit.styleSheet().isEmpty());
    }

    // Without a check validator the field's own validator decides: intermediate input is invalid.
    QValidatedLineEdit number(nullptr);
    // With this range "5" is too small but can still grow into "50", so QIntValidator calls it
    // Intermediate, not Invalid.
    QIntValidator range(10, 99);
    number.setValidator(&range);
    number.setText("5");
    FocusOut(&number);
    EXPECT_EQ(number.styleSheet(), RED);
    number.setText("50");
    FocusOut(&number);
    EXPECT_TRUE(number.styleSheet().isEmpty());

    // An empty field is never shown as invalid, whatever its validators say.
    number.setCheckValidator(&checker);
    number.clear();
    FocusOut(&number);
    EXPECT_TRUE(number.styleSheet().isEmpty());
    // "50" satisfies the range but is no address: with both validators set, both have to accept.
    number.setText("50");
    FocusOut(&number);
    EXPECT_EQ(number.styleSheet(), RED);
}

TEST(QValidatedLineEdit, DisabledFieldNeverShowsInvalid)
{
    QValidatedLineEdit edit(nullptr);
    NorvaneAddressCheckValidator checker(nullptr);
    edit.setCheckValidator(&checker);
    edit.setText("not an address");
    FocusOut(&edit);
    ASSERT_EQ(edit.styleSheet(), RED);

    // Disabling hides the mark while the bad text stays; enabling brings it back with no focus
    // event and no new text.
    edit.setEnabled(false);
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    edit.setEnabled(true);
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_EQ(edit.styleSheet(), RED);
}

TEST(NorvaneAddressValidators, EntryCorrectsAndRefuses)
{
    NorvaneAddressEntryValidator entry(nullptr);
    const QString addr = MainAddress();
    struct Case {
        QString input;
        QValidator::State state;
        QString corrected;
    };
    const Case cases[] = {
        {"", QValidator::Intermediate, ""},
        {"  " + addr + " \n", QValidator::Acceptable, addr},
        {addr.left(5) + "\n" + addr.mid(5), QValidator::Acceptable, addr},
        {addr.left(3) + QChar(0x200B) + addr.mid(3) + QChar(0xFEFF), QValidator::Acceptable, addr},
        {QString("\t") + QChar(0x00A0) + QChar(0x2009) + " ", QValidator::Acceptable, ""},
        {"abc0", QValidator::Invalid, "abc0"},
        {"abcO", QValidator::Invalid, "abcO"},
        {"abcI", QValidator::Invalid, "abcI"},
        {"abcl", QValidator::Invalid, "abcl"},
        {"ab-c", QValidator::Invalid, "ab-c"},
        {QString::fromUtf8("ab\xc3\xa9"), QValidator::Invalid, QString::fromUtf8("ab\xc3\xa9")},
        {"123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", QValidator::Acceptable,
         "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"},
    };
    for (const Case& c : cases) {
        // validate() edits its argument in place, so it gets a copy. The cursor position must stay
        // 3 even where characters before it are removed, as with the two leading spaces.
        QString input = c.input;
        int pos = 3;
        EXPECT_EQ(entry.validate(input, pos), c.state) << c.input.toStdString();
        EXPECT_EQ(input, c.corrected) << c.input.toStdString();
        EXPECT_EQ(pos, 3);
    }
}

TEST(NorvaneAddressValidators, CheckNeedsAnAddressOfTheSelectedNetwork)
{
    NorvaneAddressCheckValidator check(nullptr);
    const QString mainAddr = MainAddress();
    QString input = mainAddr;
    int pos = 0;
    EXPECT_EQ(check.validate(input, pos), QValidator::Acceptable);
    EXPECT_EQ(input, mainAddr);
    // The last text has a null character after a good address: a check that stopped there, as C
    // strings do, would accept it.
    for (QString bad : {QString(), QString("abc"), mainAddr + "1", mainAddr + QChar(0) + "zz"}) {
        EXPECT_EQ(check.validate(bad, pos), QValidator::Invalid) << bad.toStdString();
    }

    // The text that passed above must now fail, because the network is looked up when validate()
    // runs.
    SelectParams(CBaseChainParams::TESTNET);
    input = mainAddr;
    EXPECT_EQ(check.validate(input, pos), QValidator::Invalid);
    QString testAddr =
        QString::fromStdString(CNorvaneAddress(CKeyID(uint160(std::string("1111111111111111111111111111111111111111")))).ToString());
    EXPECT_EQ(check.validate(testAddr, pos), QValidator::Acceptable);
    // The checks above are EXPECTs, which do not end the test when they fail, so this reset is
    // still reached and later tests find the main network.
    SelectParams(CBaseChainParams::MAIN);
}

TEST(QValueComboBox, ValueIsTheItemData)
{
    QValueComboBox box(nullptr);
    int nChanged = 0;
    QObject::connect(&box, &QValueComboBox::valueChanged, [&nChanged]() { ++nChanged; });
    box.addItem("English", QVariant("en"));
    box.addItem("Deutsch", QVariant("de"));
    box.addItem("Dark", QVariant("dark"));
    EXPECT_EQ(nChanged, 1); // the first item became current
    EXPECT_EQ(box.value(), QVariant("en"));

    box.setValue(QVariant("dark"));
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(box.value(), QVariant("dark"));
    EXPECT_EQ(nChanged, 2);

    // Case matters.
    box.setValue(QVariant("DE"));
    EXPECT_EQ(box.currentIndex(), -1);
    // With no current item there is no data to return, so the value is an invalid QVariant; losing
    // the selection also counts as a change.
    EXPECT_FALSE(box.value().isValid());
    EXPECT_EQ(nChanged, 3);

    box.setValue(QVariant("de"));
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(nChanged, 4);

    // The role decides which item data is read and searched: the index stays 1, but the value
    // turns from "de" into "Deutsch".
    box.setRole(Qt::DisplayRole);
    EXPECT_EQ(box.value(), QVariant("Deutsch"));
    box.setValue(QVariant("English"));
    EXPECT_EQ(box.currentIndex(), 0);

    // A mapper reads and writes "value" by default.
    const QMetaProperty user = box.metaObject()->userProperty();
    EXPECT_STREQ(user.name(), "value");
    EXPECT_TRUE(user.hasNotifySignal());
}
