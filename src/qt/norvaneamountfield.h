#ifndef TOLVA_QT_NORVANEAMOUNTFIELD_H
#define TOLVA_QT_NORVANEAMOUNTFIELD_H

#include "amount.h"

#include <QWidget>

class AmountSpinBox;
class QValueComboBox;

/**
 * Widget for entering a TLX amount: a text spin box and a unit selector. The value exchanged
 * with the owner is always in quibs; the text is read and written in the selected unit, so a
 * unit change keeps the amount and changes only its written form. GUI thread only.
 */
class NorvaneAmountField : public QWidget
{
    Q_OBJECT

    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit NorvaneAmountField(QWidget* parent = nullptr);

    /** The amount, or 0 when the text is empty, unreadable or out of range (*valid false). */
    CAmount value(bool* valid = nullptr) const;
    void setValue(const CAmount& value);

    /** Whether the text holds a valid amount; marks the field accordingly. */
    bool validate();
    /** Marks the field valid (plain) or invalid (red). */
    void setValid(bool valid);

    /** Empties the text and resets the unit to TLX. */
    void clear();
    void setEnabled(bool fEnabled);
    /** Read-only also disables the unit selector and the step arrows. */
    void setReadOnly(bool fReadOnly);

    void setDisplayUnit(int unit);
    void setSingleStep(const CAmount& step);

    /** Tab order prev → amount → unit; the unit selector, for chaining what follows. */
    QWidget* setupTabChain(QWidget* prev);

Q_SIGNALS:
    void valueChanged();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void unitChanged(int index);

private:
    AmountSpinBox* amount;
    QValueComboBox* unit;
};

#endif // TOLVA_QT_NORVANEAMOUNTFIELD_H
