#ifndef TOLVA_QT_QVALUECOMBOBOX_H
#define TOLVA_QT_QVALUECOMBOBOX_H

#include <QComboBox>
#include <QVariant>

/**
 * A combo box whose value is the data stored with the selected item under one role, so that a
 * data-widget mapper can bind it to a model column through its user property. GUI thread only.
 */
class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    /** The current item's data under the value role; invalid when nothing is selected. */
    QVariant value() const;
    /** Selects the first item holding exactly this value, or nothing (index -1) when none does. */
    void setValue(const QVariant& value);

    /** The item-data role holding the values; Qt::UserRole unless changed. */
    void setRole(int role);

Q_SIGNALS:
    /** Emitted for every change of the current index, by the user or by setValue. */
    void valueChanged();

private Q_SLOTS:
    void handleSelectionChanged(int idx);

private:
    int nRole;
};

#endif // TOLVA_QT_QVALUECOMBOBOX_H
