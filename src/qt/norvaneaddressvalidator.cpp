#include "qt/norvaneaddressvalidator.h"

#include "base58.h"

namespace
{
bool IsBase58Char(QChar ch)
{
    const ushort c = ch.unicode();
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') ||
           (c >= 'a' && c <= 'z' && c != 'l');
}
} // namespace

NorvaneAddressEntryValidator::NorvaneAddressEntryValidator(QObject* parent) : QValidator(parent)
{
}

QValidator::State NorvaneAddressEntryValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    if (input.isEmpty()) return QValidator::Intermediate;

    // Pasted addresses often carry blanks, line breaks or zero-width characters around them.
    for (int i = 0; i < input.size();) {
        const QChar ch = input.at(i);
        if (ch.isSpace() || ch.unicode() == 0x200B || ch.unicode() == 0xFEFF) {
            input.remove(i, 1);
        } else {
            ++i;
        }
    }

    for (const QChar ch : input) {
        if (!IsBase58Char(ch)) return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

NorvaneAddressCheckValidator::NorvaneAddressCheckValidator(QObject* parent) : QValidator(parent)
{
}

QValidator::State NorvaneAddressCheckValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    // The decoder stops at a zero character, which would let anything follow a valid address.
    if (input.contains(QChar(0))) return QValidator::Invalid;
    const CNorvaneAddress address(input.toStdString());
    return address.IsValid() ? QValidator::Acceptable : QValidator::Invalid;
}
