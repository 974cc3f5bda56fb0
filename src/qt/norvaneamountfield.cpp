#include "qt/norvaneamountfield.h"

#include "qt/norvaneunits.h"
#include "qt/qvaluecombobox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

/**
 * Spin box over amounts in a chosen unit. It keeps no value of its own: the text is the value,
 * so that what the user typed is never silently rewritten while typing.
 */
class AmountSpinBox : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit AmountSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
    {
        setAlignment(Qt::AlignRight);
        connect(lineEdit(), &QLineEdit::textEdited, this, &AmountSpinBox::valueChanged);
    }

    QValidator::State validate(QString& text, int& pos) const override
    {
        Q_UNUSED(pos);
        if (text.isEmpty()) return QValidator::Intermediate;
        bool fValid = false;
        parse(text, &fValid);
        // Never acceptable, so that the toolkit hands the text to fixup when editing ends.
        return fValid ? QValidator::Intermediate : QValidator::Invalid;
    }

    void fixup(QString& input) const override
    {
        bool fValid = false;
        const CAmount nAmount = parse(input, &fValid);
        if (fValid) {
            input = NorvaneUnits::format(currentUnit, nAmount, false, NorvaneUnits::SEPARATORS_ALWAYS);
            lineEdit()->setText(input);
        }
    }

    CAmount value(bool* pfValid = nullptr) const { return parse(text(), pfValid); }

    void setValue(const CAmount& value)
    {
        lineEdit()->setText(NorvaneUnits::format(currentUnit, value, false, NorvaneUnits::SEPARATORS_ALWAYS));
        Q_EMIT valueChanged();
    }

    void stepBy(int steps) override
    {
        bool fValid = false;
        CAmount nValue = value(&fValid);
        if (!fValid) nValue = 0;
        // Both terms are bounded (steps is an int, the step a positive amount well below the
        // maximum money), but the product is worked out in 128 bits so no step size can overflow.
        const __int128 nNew = (__int128)nValue + (__int128)steps * (__int128)singleStep;
        const CAmount nMax = NorvaneUnits::maxMoney();
        if (nNew < 0)
            nValue = 0;
        else if (nNew > nMax)
            nValue = nMax;
        else
            nValue = (CAmount)nNew;
        setValue(nValue);
    }

    void setDisplayUnit(int unit)
    {
        bool fValid = false;
        const CAmount nValue = value(&fValid);
        currentUnit = unit;
        if (fValid)
            setValue(nValue);
        else
            clear();
    }

    void setSingleStep(const CAmount& step) { singleStep = step; }

    QSize minimumSizeHint() const override
    {
        if (cachedMinimumSizeHint.width() < 1 || cachedMinimumSizeHint.height() < 1) {
            ensurePolished();
            const QFontMetrics fm(fontMetrics());
            const int h = lineEdit()->minimumSizeHint().height();
            const int w = fm.horizontalAdvance(NorvaneUnits::format(NorvaneUnits::UNIT_TLX, NorvaneUnits::maxMoney(),
                                                                     false, NorvaneUnits::SEPARATORS_ALWAYS)) + 2;
            QSize hint(w, h);
            QSize extra(35, 6);
            QStyleOptionSpinBox opt;
            initStyleOption(&opt);
            for (int i = 0; i < 2; i++) {
                opt.rect.setSize(hint + extra);
                extra += hint - style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, this).size();
            }
            hint += extra;
            hint.setHeight(h);
            opt.rect = rect();
            cachedMinimumSizeHint = style()->sizeFromContents(QStyle::CT_SpinBox, &opt, hint, this)
                                        .expandedTo(QApplication::globalStrut());
        }
        return cachedMinimumSizeHint;
    }

Q_SIGNALS:
    void valueChanged();

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
            if (keyEvent->key() == Qt::Key_Comma) {
                // Either decimal mark the user is used to reads as the period.
                QKeyEvent periodKeyEvent(event->type(), Qt::Key_Period, keyEvent->modifiers(), ".",
                                         keyEvent->isAutoRepeat(), keyEvent->count());
                return QAbstractSpinBox::event(&periodKeyEvent);
            }
        }
        return QAbstractSpinBox::event(event);
    }

    StepEnabled stepEnabled() const override
    {
        if (isReadOnly()) return StepNone;
        if (text().isEmpty()) return StepUpEnabled;
        StepEnabled rv = StepNone;
        bool fValid = false;
        const CAmount nValue = value(&fValid);
        if (fValid) {
            if (nValue > 0) rv |= StepDownEnabled;
            if (nValue < NorvaneUnits::maxMoney()) rv |= StepUpEnabled;
        }
        return rv;
    }

private:
    int currentUnit = NorvaneUnits::UNIT_TLX;
    CAmount singleStep = 100000; // 0.001 TLX
    mutable QSize cachedMinimumSizeHint{-1, -1};

    CAmount parse(const QString& text, bool* pfValid) const
    {
        // An amount has no sign: "-" would read as zero and "+" as nothing at all.
        if (text.contains('-') || text.contains('+')) {
            if (pfValid) *pfValid = false;
            return 0;
        }
        CAmount nAmount = 0;
        bool fValid = NorvaneUnits::parse(currentUnit, text, &nAmount);
        if (fValid && (nAmount < 0 || nAmount > NorvaneUnits::maxMoney())) fValid = false;
        if (pfValid) *pfValid = fValid;
        return fValid ? nAmount : 0;
    }
};

#include "norvaneamountfield.moc"

NorvaneAmountField::NorvaneAmountField(QWidget* parent) : QWidget(parent), amount(nullptr), unit(nullptr)
{
    amount = new AmountSpinBox(this);
    amount->setLocale(QLocale::c());
    amount->installEventFilter(this);
    amount->setMaximumWidth(170);

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->addWidget(amount);
    unit = new QValueComboBox(this);
    unit->setModel(new NorvaneUnits(this));
    layout->addWidget(unit);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(amount);

    connect(amount, &AmountSpinBox::valueChanged, this, &NorvaneAmountField::valueChanged);
    connect(unit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &NorvaneAmountField::unitChanged);

    unitChanged(unit->currentIndex());
}

void NorvaneAmountField::clear()
{
    amount->clear();
    unit->setCurrentIndex(0);
}

void NorvaneAmountField::setEnabled(bool fEnabled)
{
    amount->setEnabled(fEnabled);
    unit->setEnabled(fEnabled);
}

bool NorvaneAmountField::validate()
{
    bool fValid = false;
    value(&fValid);
    setValid(fValid);
    return fValid;
}

void NorvaneAmountField::setValid(bool valid)
{
    amount->setStyleSheet(valid ? QString() : QStringLiteral("background:#FF8080"));
}

bool NorvaneAmountField::eventFilter(QObject* object, QEvent* event)
{
    // Typing again starts from a clean field.
    if (event->type() == QEvent::FocusIn) setValid(true);
    return QWidget::eventFilter(object, event);
}

QWidget* NorvaneAmountField::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, amount);
    QWidget::setTabOrder(amount, unit);
    return unit;
}

CAmount NorvaneAmountField::value(bool* valid) const
{
    return amount->value(valid);
}

void NorvaneAmountField::setValue(const CAmount& value)
{
    amount->setValue(value);
}

void NorvaneAmountField::setReadOnly(bool fReadOnly)
{
    amount->setReadOnly(fReadOnly);
    unit->setEnabled(!fReadOnly);
}

void NorvaneAmountField::unitChanged(int index)
{
    unit->setToolTip(unit->itemData(index, Qt::ToolTipRole).toString());
    const int newUnit = unit->itemData(index, NorvaneUnits::UnitRole).toInt();
    amount->setDisplayUnit(newUnit);
}

void NorvaneAmountField::setDisplayUnit(int newUnit)
{
    unit->setValue(newUnit);
}

void NorvaneAmountField::setSingleStep(const CAmount& step)
{
    amount->setSingleStep(step);
}
