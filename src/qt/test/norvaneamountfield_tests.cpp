// The amount field as the user drives it: keystrokes, the step arrows and the unit selector.

#include "qt/norvaneamountfield.h"
#include "qt/norvaneunits.h"
#include "qt/qvaluecombobox.h"
#include "qt/test/qtprinters.h"

#include "amount.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// The group separator the field writes between thousands. An expected text with an ordinary blank
// would not compare equal to it.
const QChar THIN_SPACE(0x2009);

/** The written form with thin spaces where the text has blanks. */
QString Thin(QString str)
{
    return str.replace(' ', THIN_SPACE);
}

// The field together with its inner widgets, found by type. The pointers belong to the field and
// are valid only as long as it lives.
struct Field {
    NorvaneAmountField field;
    QAbstractSpinBox* spin;
    QLineEdit* edit;
    QValueComboBox* unit;

    Field()
    {
        spin = field.findChild<QAbstractSpinBox*>();
        unit = field.findChild<QValueComboBox*>();
        // Without a spin box this stays null, so that the ASSERTs of the first test can report it
        // instead of a crash in the constructor.
        edit = spin ? spin->findChild<QLineEdit*>() : nullptr;
    }

    /** The step state the arrows are drawn from; protected, so reached through a member pointer. */
    struct Probe : QAbstractSpinBox {
        static StepEnabled Of(const QAbstractSpinBox* box)
        {
            // Naming stepEnabled through Probe passes the protected access check, while the
            // pointer's type belongs to QAbstractSpinBox. It can thus be called on a box that is
            // no Probe, and virtual dispatch picks the version of the box's real class.
            StepEnabled (QAbstractSpinBox::*fn)() const = &Probe::stepEnabled;
            return (box->*fn)();
        }
    };
    QAbstractSpinBox::StepEnabled Steps() const { return Probe::Of(spin); }
};

TEST(NorvaneAmountField, StartsEmptyInTLX)
{
    Field f;
    ASSERT_NE(f.spin, nullptr);
    ASSERT_NE(f.edit, nullptr);
    ASSERT_NE(f.unit, nullptr);
    EXPECT_EQ(f.unit->count(), 3);
    EXPECT_EQ(f.unit->currentIndex(), 0);
    EXPECT_EQ(f.unit->toolTip(), NorvaneUnits::description(NorvaneUnits::UNIT_TLX));
    EXPECT_EQ(f.field.focusProxy(), f.spin);
    EXPECT_EQ(f.spin->maximumWidth(), 170);

    // Starts as true so that false proves value() wrote it. An empty field reads as 0, and only
    // this flag tells it from an entered zero.
    bool fValid = true;
    EXPECT_EQ(f.field.value(&fValid), 0);
    EXPECT_FALSE(fValid);
    EXPECT_FALSE(f.field.validate());
    EXPECT_EQ(f.spin->styleSheet(), QString("background:#FF8080"));
    // Focus on the amount clears the mark.
    QFocusEvent in(QEvent::FocusIn);
    // sendEvent delivers at once, so the test needs neither a visible window nor real focus.
    QApplication::sendEvent(f.spin, &in);
    EXPECT_TRUE(f.spin->styleSheet().isEmpty());

    // Empty text steps like zero: down is closed, and one default step of 100000 quibs gives
    // 0.00100000.
    EXPECT_EQ(f.Steps(), QAbstractSpinBox::StepUpEnabled);
    f.spin->stepUp();
    EXPECT_EQ(f.edit->text(), QString("0.00100000"));
    EXPECT_EQ(f.field.value(), 100000);
    EXPECT_TRUE(f.field.validate());
    EXPECT_TRUE(f.spin->styleSheet().isEmpty());
    EXPECT_FALSE(f.spin->minimumSizeHint().isEmpty());
    EXPECT_EQ(f.field.property("value").toLongLong(), 100000);
}

TEST(NorvaneAmountField, Typing)
{
    struct Case {
        int unit;
        const char* typed;
        const char* text;  // what the field then holds
        CAmount nValue;    // and its value in quibs (0 when invalid)
        bool fValid;
    };
    // Each key is judged on its own and a refused one does not end the input: in "1.2.3" the
    // second mark is dropped and the 3 still lands, giving 1.23. The unit sets the number of
    // decimals, 8, 5 or 2, so "1.123456" in UNIT_MILLI stops at 1.12345, which is 112345 quibs.
    const Case cases[] = {
        {NorvaneUnits::UNIT_TLX, "1,5", "1.5", 150000000, true},
        {NorvaneUnits::UNIT_TLX, "1.123456789", "1.12345678", 112345678, true},
        {NorvaneUnits::UNIT_MILLI, "1.123456", "1.12345", 112345, true},
        {NorvaneUnits::UNIT_MICRO, "1.123", "1.12", 112, true},
        {NorvaneUnits::UNIT_TLX, "1.2.3", "1.23", 123000000, true},
        {NorvaneUnits::UNIT_TLX, "12a3", "123", 12300000000LL, true},
        {NorvaneUnits::UNIT_TLX, "-1", "1", 100000000, true},
        // Above the network's maximum money: the last digit is refused.
        {NorvaneUnits::UNIT_TLX, "60000001", "6000000", 600000000000000LL, true},
        {NorvaneUnits::UNIT_TLX, "60000000", "60000000", 6000000000000000LL, true},
        {NorvaneUnits::UNIT_MILLI, "60000000001", "6000000000", 600000000000000LL, true},
        {NorvaneUnits::UNIT_TLX, "+5", "5", 500000000, true},
        // A lone decimal mark reads as nothing yet: zero.
        {NorvaneUnits::UNIT_TLX, ".", ".", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in unit " + std::to_string(c.unit));
        Field f;
        f.field.setDisplayUnit(c.unit);
        // Attached after the unit is set, so that only notices from typing are counted.
        QSignalSpy spy(&f.field, &NorvaneAmountField::valueChanged);
        QTest::keyClicks(f.spin, c.typed);
        EXPECT_EQ(f.edit->text().toStdString(), std::string(c.text));
        // Preset to the opposite of the expected result, so a value() that leaves the flag alone
        // fails the test.
        bool fValid = !c.fValid;
        EXPECT_EQ(f.field.value(&fValid), c.nValue);
        EXPECT_EQ(fValid, c.fValid);
        // No separators are inserted while typing, so the text length equals the accepted keys:
        // "1.2.3" sends five, keeps four and gives four notices.
        EXPECT_EQ(spy.count(), f.edit->text().size()) << "one notice per accepted keystroke";
    }
}

TEST(NorvaneAmountField, FixupWritesEveryDecimalWithThinSpaces)
{
    Field f;
    QTest::keyClicks(f.spin, "1234.5");
    QSignalSpy spy(&f.field, &NorvaneAmountField::valueChanged);
    QString text = f.edit->text();
    // fixup rewrites the line edit itself, not just the string passed in. The amount stays the
    // same, so no change is signalled.
    f.spin->fixup(text);
    EXPECT_EQ(f.edit->text(), Thin("1 234.50000000"));
    EXPECT_EQ(spy.count(), 0);
    // Blanks and thin spaces are ignored on reading.
    f.edit->setText(Thin("1 2 34.5"));
    EXPECT_EQ(f.field.value(), 123450000000LL);
}

TEST(NorvaneAmountField, SteppingIsClamped)
{
    const CAmount nMax = NorvaneUnits::maxMoney();
    Field f;
    f.field.setValue(50000);
    // 50000 is less than the default step of 100000, so the result would be negative and is held
    // at 0.
    f.spin->stepDown();
    EXPECT_EQ(f.field.value(), 0);
    EXPECT_EQ(f.edit->text(), QString("0.00000000"));
    EXPECT_EQ(f.Steps(), QAbstractSpinBox::StepUpEnabled);

    f.field.setSingleStep(COIN);
    f.spin->stepBy(3);
    EXPECT_EQ(f.field.value(), 3 * COIN);
    EXPECT_EQ(f.Steps(), QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled);

    // Half a coin below the maximum, a step of one coin overshoots and lands on the maximum. The
    // shortened step still gives exactly one notice.
    f.field.setValue(nMax - COIN / 2);
    QSignalSpy spy(&f.field, &NorvaneAmountField::valueChanged);
    f.spin->stepUp();
    EXPECT_EQ(f.field.value(), nMax);
    EXPECT_EQ(f.edit->text(), Thin("60 000 000.00000000"));
    EXPECT_EQ(f.Steps(), QAbstractSpinBox::StepDownEnabled);
    EXPECT_EQ(spy.count(), 1);
    // A huge step count neither overflows nor leaves the range.
    f.spin->stepBy(-2147483647);
    // 2147483647 steps of one coin are about 2.1e17 quibs, far beyond 32 bits but within a 64-bit
    // CAmount, so the product has to be formed in 64 bits before it is clamped.
    EXPECT_EQ(f.field.value(), 0);
    f.spin->stepBy(2147483647);
    EXPECT_EQ(f.field.value(), nMax);

    // Unreadable text steps from nothing and allows no step.
    f.edit->setText("1.2.3");
    // setText goes past the check that refuses a second mark during typing, which is how such text
    // gets into the field.
    EXPECT_EQ(f.Steps(), QAbstractSpinBox::StepNone);

    f.field.setValue(COIN);
    // Read-only covers the whole field: the arrows close although the amount could go both ways,
    // and the unit selector is disabled until the flag is taken back.
    f.field.setReadOnly(true);
    EXPECT_EQ(f.Steps(), QAbstractSpinBox::StepNone);
    EXPECT_FALSE(f.unit->isEnabled());
    f.field.setReadOnly(false);
    EXPECT_TRUE(f.unit->isEnabled());
}

TEST(NorvaneAmountField, UnitChangeKeepsTheAmount)
{
    struct Case {
        const char* typed;  // in TLX
        int unit;
        const char* text;   // the same amount in the new unit ("" when cleared)
        CAmount nValue;
    };
    // The amount in quibs stays and its text is rewritten: 1.5 TLX is 150000000 quibs, at 100000
    // per UNIT_MILLI that is 1 500.00000. Choosing the current unit leaves the text as typed,
    // without padding, and an empty field stays empty instead of turning into a zero.
    const Case cases[] = {
        {"1.5", NorvaneUnits::UNIT_MILLI, "1 500.00000", 150000000},
        {"1.5", NorvaneUnits::UNIT_MICRO, "1 500 000.00", 150000000},
        {"0.00000001", NorvaneUnits::UNIT_MICRO, "0.01", 1},
        {"60000000", NorvaneUnits::UNIT_MICRO, "60 000 000 000 000.00", 6000000000000000LL},
        {"1.5", NorvaneUnits::UNIT_TLX, "1.5", 150000000},
        {"", NorvaneUnits::UNIT_MILLI, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " to unit " + std::to_string(c.unit));
        Field f;
        QTest::keyClicks(f.spin, c.typed);
        f.field.setDisplayUnit(c.unit);
        EXPECT_EQ(f.edit->text().toStdString(), Thin(c.text).toStdString());
        EXPECT_EQ(f.field.value(), c.nValue);
        EXPECT_EQ(f.unit->toolTip(), NorvaneUnits::description(c.unit));
    }

    // Unreadable text is cleared by a unit change; clear() returns to TLX.
    Field f;
    f.edit->setText("1.2.3");
    f.field.setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    EXPECT_TRUE(f.edit->text().isEmpty());
    f.field.setValue(COIN);
    EXPECT_EQ(f.edit->text(), Thin("1 000.00000"));
    f.field.clear();
    EXPECT_EQ(f.unit->currentIndex(), 0);
    EXPECT_TRUE(f.edit->text().isEmpty());
    // One coin shown as 1.00000000 proves that the amount box went back to TLX along with the
    // selector; in UNIT_MILLI it would read 1 000.00000 as above.
    f.field.setValue(COIN);
    EXPECT_EQ(f.edit->text(), QString("1.00000000"));
}

} // namespace
