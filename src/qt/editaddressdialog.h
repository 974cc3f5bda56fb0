#ifndef TOLVA_QT_EDITADDRESSDIALOG_H
#define TOLVA_QT_EDITADDRESSDIALOG_H

#include <QDialog>

class AddressTableModel;

namespace Ui {
class EditAddressDialog;
}

QT_BEGIN_NAMESPACE
class QDataWidgetMapper;
QT_END_NAMESPACE

/**
 * Editor for one address-book entry: a new receiving or sending address, or the label (and, for
 * a sending entry, the address) of an existing one. A refused entry is explained in a box and
 * the dialog stays open with what the user typed. GUI thread only.
 */
class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        NewReceivingAddress = 0,
        NewSendingAddress = 1,
        EditReceivingAddress = 2,
        EditSendingAddress = 3
    };

    explicit EditAddressDialog(Mode mode, QWidget* parent);
    ~EditAddressDialog();

    void setModel(AddressTableModel* model);
    void loadRow(int row);

    QString getAddress() const;
    void setAddress(const QString& address);

public Q_SLOTS:
    void accept() override;

private:
    bool saveCurrentRow();

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* mapper;
    Mode mode;
    AddressTableModel* model;

    QString address;
};

#endif // TOLVA_QT_EDITADDRESSDIALOG_H
