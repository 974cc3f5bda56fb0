#include "qt/qvalidatedlineedit.h"

#include <QValidator>

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent), fValid(true), pCheckValidator(nullptr)
{
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool valid)
{
    if (valid == fValid) return;
    setStyleSheet(valid ? QString() : QStringLiteral("background:#FF8080"));
    fValid = valid;
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* evt)
{
    // Typing into a field that shows as invalid should not keep the red background.
    setValid(true);
    QLineEdit::focusInEvent(evt);
}

void QValidatedLineEdit::focusOutEvent(QFocusEvent* evt)
{
    checkValidity();
    QLineEdit::focusOutEvent(evt);
}

void QValidatedLineEdit::markValid()
{
    setValid(true);
}

void QValidatedLineEdit::clear()
{
    setValid(true);
    QLineEdit::clear();
}

void QValidatedLineEdit::setEnabled(bool enabled)
{
    if (enabled) {
        checkValidity();
    } else {
        setValid(true);
    }
    QLineEdit::setEnabled(enabled);
}

void QValidatedLineEdit::checkValidity()
{
    if (text().isEmpty()) {
        setValid(true);
    } else if (hasAcceptableInput()) {
        setValid(true);
        if (pCheckValidator) {
            QString strInput = text();
            int nPos = 0;
            setValid(pCheckValidator->validate(strInput, nPos) == QValidator::Acceptable);
        }
    } else {
        setValid(false);
    }
}

void QValidatedLineEdit::setCheckValidator(const QValidator* v)
{
    pCheckValidator = v;
}
