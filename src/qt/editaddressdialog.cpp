#include "qt/editaddressdialog.h"
#include "ui_editaddressdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"

#include <QDataWidgetMapper>

EditAddressDialog::EditAddressDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::EditAddressDialog), mapper(nullptr), mode(modeIn), model(nullptr)
{
    ui->setupUi(this);

    GUIUtil::setupAddressWidget(ui->addressEdit, this);

    switch (mode) {
    case NewReceivingAddress:
        setWindowTitle(tr("New receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case NewSendingAddress:
        setWindowTitle(tr("New sending address"));
        break;
    case EditReceivingAddress:
        setWindowTitle(tr("Edit receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case EditSendingAddress:
        setWindowTitle(tr("Edit sending address"));
        break;
    }

    mapper = new QDataWidgetMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

EditAddressDialog::~EditAddressDialog()
{
    delete ui;
}

void EditAddressDialog::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model) return;

    mapper->setModel(model);
    mapper->addMapping(ui->labelEdit, AddressTableModel::Label);
    mapper->addMapping(ui->addressEdit, AddressTableModel::Address);
}

void EditAddressDialog::loadRow(int row)
{
    mapper->setCurrentIndex(row);
}

bool EditAddressDialog::saveCurrentRow()
{
    if (!model) return false;

    switch (mode) {
    case NewReceivingAddress:
    case NewSendingAddress:
        address = model->addRow(mode == NewSendingAddress ? AddressTableModel::Send : AddressTableModel::Receive,
                                ui->labelEdit->text(), ui->addressEdit->text());
        break;
    case EditReceivingAddress:
    case EditSendingAddress:
        if (mapper->submit()) {
            // The submission goes through whatever the model made of the values; a refused
            // address change must not pass for a saved one.
            const AddressTableModel::EditStatus status = model->getEditStatus();
            if (status == AddressTableModel::OK || status == AddressTableModel::NO_CHANGES)
                address = ui->addressEdit->text();
            else
                address.clear();
        }
        break;
    }
    return !address.isEmpty();
}

void EditAddressDialog::accept()
{
    if (!model) return;

    if (!saveCurrentRow()) {
        auto box = [this](QMessageBox::Icon icon, const QString& text) {
            GUIMessageBox::exec(GUIMessageBox::Request{icon, windowTitle(), text, QMessageBox::Ok, this});
        };
        switch (model->getEditStatus()) {
        case AddressTableModel::OK:
        case AddressTableModel::NO_CHANGES:
            // Nothing to tell; the dialog stays open.
            break;
        case AddressTableModel::INVALID_ADDRESS:
            box(QMessageBox::Warning, tr("The entered address \"%1\" is not a valid TLX address.").arg(ui->addressEdit->text()));
            break;
        case AddressTableModel::DUPLICATE_ADDRESS:
            box(QMessageBox::Warning, tr("The entered address \"%1\" is already in the address book.").arg(ui->addressEdit->text()));
            break;
        case AddressTableModel::WALLET_UNLOCK_FAILURE:
            box(QMessageBox::Critical, tr("Could not unlock wallet."));
            break;
        case AddressTableModel::KEY_GENERATION_FAILURE:
            box(QMessageBox::Critical, tr("New key generation failed."));
            break;
        case AddressTableModel::WALLET_WRITE_FAILURE:
            box(QMessageBox::Critical, tr("The entry could not be written to the wallet file. Check that the disk is not full, then try again."));
            break;
        case AddressTableModel::NOT_EDITABLE:
            box(QMessageBox::Warning, tr("The address of a receiving entry cannot be changed."));
            break;
        }
        return;
    }
    QDialog::accept();
}

QString EditAddressDialog::getAddress() const
{
    return address;
}

void EditAddressDialog::setAddress(const QString& addressIn)
{
    address = addressIn;
    ui->addressEdit->setText(addressIn);
}
