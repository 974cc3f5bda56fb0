/*
 * Keeps the red background in step with one flag, fValid. Gaining focus, editing and clearing
 * force it to valid, while losing focus and being enabled run checkValidity() to judge the text.
 */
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
    // Needed because clearing an already empty field emits no textChanged, so markValid() would
    // not run.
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
    // Decided first and set once, so that a field that stays invalid does not flicker.
    bool fNowValid = false;
    // Empty text counts as valid without asking either validator.
    if (text().isEmpty()) {
        fNowValid = true;
    } else if (hasAcceptableInput()) {
        fNowValid = true;
        if (pCheckValidator) {
            // validate() takes its text and position by reference and may change them, so it gets
            // copies; an Intermediate result counts as invalid here.
            QString strInput = text();
            int nPos = 0;
            fNowValid = pCheckValidator->validate(strInput, nPos) == QValidator::Acceptable;
        }
    }
    setValid(fNowValid);
}

void QValidatedLineEdit::setCheckValidator(const QValidator* v)
{
    pCheckValidator = v;
}
