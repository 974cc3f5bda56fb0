#include "qt/qvaluecombobox.h"

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent), nRole(Qt::UserRole)
{
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const
{
    return itemData(currentIndex(), nRole);
}

void QValueComboBox::setValue(const QVariant& value)
{
    setCurrentIndex(findData(value, nRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QValueComboBox::setRole(int role)
{
    nRole = role;
}

void QValueComboBox::handleSelectionChanged(int idx)
{
    Q_UNUSED(idx);
    Q_EMIT valueChanged();
}
