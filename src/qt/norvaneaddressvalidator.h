#ifndef TOLVA_QT_NORVANEADDRESSVALIDATOR_H
#define TOLVA_QT_NORVANEADDRESSVALIDATOR_H

#include <QValidator>

/**
 * Validator for typing into an address field: removes blanks and invisible characters in place
 * and refuses any character that cannot occur in a Base58 address. An empty text is intermediate.
 * Never reads or moves the cursor. GUI thread only.
 */
class NorvaneAddressEntryValidator : public QValidator
{
    Q_OBJECT

public:
    explicit NorvaneAddressEntryValidator(QObject* parent);

    State validate(QString& input, int& pos) const override;
};

/**
 * Validator of a whole address: acceptable only for an address that is valid on the selected
 * network, invalid otherwise (never intermediate). Never changes the input. GUI thread only.
 */
class NorvaneAddressCheckValidator : public QValidator
{
    Q_OBJECT

public:
    explicit NorvaneAddressCheckValidator(QObject* parent);

    State validate(QString& input, int& pos) const override;
};

#endif // TOLVA_QT_NORVANEADDRESSVALIDATOR_H
