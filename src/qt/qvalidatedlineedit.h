#ifndef TOLVA_QT_QVALIDATEDLINEEDIT_H
#define TOLVA_QT_QVALIDATEDLINEEDIT_H

#include <QLineEdit>

QT_BEGIN_NAMESPACE
class QValidator;
QT_END_NAMESPACE

/**
 * A line edit that can show itself as invalid (a red background) and that runs a second,
 * stricter validator when it loses the focus. It shows as valid while the user types, while it
 * has the focus and while it is disabled. GUI thread only.
 */
class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent);
    /** Marks the field valid, then empties it. */
    void clear();
    /** The validator asked for the whole text when the field loses the focus; not owned, may be null. */
    void setCheckValidator(const QValidator* v);

protected:
    void focusInEvent(QFocusEvent* evt) override;
    void focusOutEvent(QFocusEvent* evt) override;

public Q_SLOTS:
    /** Shows the field as valid or invalid; the style changes only when the state does. */
    void setValid(bool valid);
    /** Enabling checks the text again; a disabled field never shows as invalid. */
    void setEnabled(bool enabled);

private Q_SLOTS:
    void markValid();
    void checkValidity();

private:
    bool fValid;
    const QValidator* pCheckValidator;
};

#endif // TOLVA_QT_QVALIDATEDLINEEDIT_H
