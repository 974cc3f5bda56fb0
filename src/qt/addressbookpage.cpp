/*
 * Shows one kind of address, sending or receiving, in a sorted table, to pick an entry or to
 * manage the list. The constructor fixes the mode and tab; setModel then puts a filtering proxy
 * between the address model and the view, so row numbers on screen are proxy rows and need mapping
 * before they index the model. However the dialog is closed, done runs last and leaves the
 * selected address in returnValue. An address just created is held in newAddressToSelect until its
 * row is inserted.
 */
#include "qt/addressbookpage.h"
#include "ui_addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guifiledialog.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"

#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QSortFilterProxyModel>

AddressBookPage::AddressBookPage(Mode modeIn, Tabs tabIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AddressBookPage), model(nullptr), mode(modeIn), tab(tabIn), proxyModel(nullptr)
{
    // Besides building the widgets, setupUi connects slots by their on_object_signal names. The
    // new-address and export handlers have no connect call below and depend on this, so renaming a
    // widget or its slot breaks the link without a compile error.
    ui->setupUi(this);

    switch (mode) {
    case ForSelection:
        switch (tab) {
        case SendingTab:
            setWindowTitle(tr("Choose the address to send coins to"));
            break;
        case ReceivingTab:
            setWindowTitle(tr("Choose the address to receive coins with"));
            break;
        }
        // A double click picks the row at once. In-place editing is switched off so that the same
        // double click cannot open a cell editor instead.
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        ui->closeButton->setText(tr("C&hoose"));
        ui->exportButton->hide();
        break;
    case ForEditing:
        switch (tab) {
        case SendingTab:
            setWindowTitle(tr("Sending addresses"));
            break;
        case ReceivingTab:
            setWindowTitle(tr("Receiving addresses"));
            break;
        }
        break;
    }
    switch (tab) {
    case SendingTab:
        ui->labelExplanation->setText(tr("These are your TLX addresses for sending payments. Always check the amount and the receiving address before sending coins."));
        ui->deleteAddress->setVisible(true);
        break;
    case ReceivingTab:
        ui->labelExplanation->setText(tr("These are your TLX addresses for receiving payments. It is recommended to use a new receiving address for each transaction."));
        ui->deleteAddress->setVisible(false);
        break;
    }

    QAction* copyAddressAction = new QAction(tr("&Copy Address"), this);
    copyAddressAction->setObjectName("copyAddressAction");
    QAction* copyLabelAction = new QAction(tr("Copy &Label"), this);
    copyLabelAction->setObjectName("copyLabelAction");
    QAction* editAction = new QAction(tr("&Edit"), this);
    editAction->setObjectName("editAction");
    // Created for both tabs although only the sending menu shows it, because selectionChanged
    // switches it on either tab without a null check.
    deleteAction = new QAction(ui->deleteAddress->text(), this);
    deleteAction->setObjectName("deleteAction");

    contextMenu = new QMenu(this);
    contextMenu->setObjectName("contextMenu");
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(editAction);
    if (tab == SendingTab) contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();

    connect(copyAddressAction, &QAction::triggered, this, &AddressBookPage::on_copyAddress_clicked);
    connect(copyLabelAction, &QAction::triggered, this, &AddressBookPage::onCopyLabelAction);
    connect(editAction, &QAction::triggered, this, &AddressBookPage::onEditAction);
    connect(deleteAction, &QAction::triggered, this, &AddressBookPage::on_deleteAddress_clicked);

    // The view emits this signal only under the Qt::CustomContextMenu policy; with another policy
    // the menu would never open.
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    // The button accepts in both modes; done may still turn the result into Rejected.
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

AddressBookPage::~AddressBookPage()
{
    delete ui;
}

void AddressBookPage::setModel(AddressTableModel* modelIn)
{
    // Until a model is set, the view has no selection model, which is why the slots below test for
    // one before using it.
    model = modelIn;
    if (!model) return;

    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    // Rows are filtered and sorted again when the source changes, so an added or relabelled entry
    // moves to its place unaided.
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The filter compares the type stored under this role, not the text shown in the cells.
    proxyModel->setFilterRole(AddressTableModel::TypeRole);
    // Only rows of this list's type; hidden rows have no type and never show.
    proxyModel->setFilterFixedString(tab == ReceivingTab ? AddressTableModel::Receive : AddressTableModel::Send);
    ui->tableView->setModel(proxyModel);
    ui->tableView->sortByColumn(0, Qt::AscendingOrder);

    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Label, QHeaderView::Stretch);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Address, QHeaderView::ResizeToContents);

    // Must follow the view's setModel call, which installs a new selection model; a connection
    // made earlier would watch the wrong object.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AddressBookPage::selectionChanged);
    // The new row arrives after the editor closed, as the model catches up with the wallet.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AddressBookPage::selectNewAddress);

    // Nothing is selected yet, so this first call disables the copy and delete buttons.
    selectionChanged();
}

void AddressBookPage::on_copyAddress_clicked()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Address);
}

void AddressBookPage::onCopyLabelAction()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Label);
}

void AddressBookPage::onEditAction()
{
    if (!model) return;
    if (!ui->tableView->selectionModel()) return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    if (indexes.isEmpty()) return;

    EditAddressDialog dlg(tab == SendingTab ? EditAddressDialog::EditSendingAddress : EditAddressDialog::EditReceivingAddress, this);
    dlg.setModel(model);
    // The editor works on the source model. If sorting puts source row 3 at the top, the selected
    // index is proxy row 0 and loadRow must get 3.
    const QModelIndex origIndex = proxyModel->mapToSource(indexes.at(0));
    dlg.loadRow(origIndex.row());
    dlg.exec();
}

void AddressBookPage::on_newAddress_clicked()
{
    if (!model) return;

    EditAddressDialog dlg(tab == SendingTab ? EditAddressDialog::NewSendingAddress : EditAddressDialog::NewReceivingAddress, this);
    dlg.setModel(model);
    // Only an accepted editor leaves an address to look for; a cancelled one keeps
    // newAddressToSelect as it was.
    if (dlg.exec()) newAddressToSelect = dlg.getAddress();
}

void AddressBookPage::on_deleteAddress_clicked()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;

    const QModelIndexList indexes = table->selectionModel()->selectedRows();
    // The row is removed through the proxy, which translates it to the source row itself, so no
    // mapToSource is needed here.
    if (!indexes.isEmpty()) table->model()->removeRow(indexes.at(0).row());
}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;

    if (table->selectionModel()->hasSelection()) {
        switch (tab) {
        case SendingTab:
            // Only sending entries can be deleted.
            ui->deleteAddress->setEnabled(true);
            ui->deleteAddress->setVisible(true);
            deleteAction->setEnabled(true);
            break;
        case ReceivingTab:
            ui->deleteAddress->setEnabled(false);
            ui->deleteAddress->setVisible(false);
            deleteAction->setEnabled(false);
            break;
        }
        ui->copyAddress->setEnabled(true);
    } else {
        ui->deleteAddress->setEnabled(false);
        ui->copyAddress->setEnabled(false);
    }
}

// QDialog's accept and reject both end here. With a row selected, accept returns Accepted; with
// none and returnValue still empty, the same call returns Rejected. Without a model the result is
// Rejected whatever was asked.
void AddressBookPage::done(int retval)
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel() || !table->model()) {
        QDialog::done(QDialog::Rejected);
        return;
    }

    // The selection holds at most one row; its address is what the opener receives.
    const QModelIndexList indexes = table->selectionModel()->selectedRows(AddressTableModel::Address);
    for (const QModelIndex& index : indexes)
        returnValue = table->model()->data(index).toString();

    // Closing without a choice is a cancel.
    if (returnValue.isEmpty()) retval = QDialog::Rejected;

    QDialog::done(retval);
}

void AddressBookPage::on_exportButton_clicked()
{
    const QString filename = GUIFileDialog::getSaveFileName(this, tr("Export Address List"), "addresses.csv", tr("Comma separated file (*.csv)"));
    // An empty name means the file dialog was cancelled, so nothing is written or reported.
    if (filename.isEmpty()) return;

    CSVModelWriter writer(filename);
    // The list on screen, in its current order.
    writer.setModel(proxyModel);
    // Each column takes its heading, the model column and the role to read. Going through the
    // proxy limits the export to this tab's type.
    writer.addColumn("Label", AddressTableModel::Label, Qt::EditRole);
    writer.addColumn("Address", AddressTableModel::Address, Qt::EditRole);

    if (!writer.write()) {
        GUIMessageBox::exec(GUIMessageBox::Request{QMessageBox::Critical, tr("Exporting Failed"),
                                                   tr("There was an error trying to save the address list to %1. Please try again.").arg(filename),
                                                   QMessageBox::Ok, this});
    }
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    const QModelIndex index = ui->tableView->indexAt(point);
    // A click on the empty area below the rows gives an invalid index and opens no menu. The menu
    // is placed by the global cursor position, since point is relative to the view.
    if (index.isValid()) contextMenu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    if (!proxyModel) return;
    // The inserted row number belongs to the source model. Mapping yields an invalid index when
    // the filter hides the row, such as a receiving address arriving while the sending tab is
    // shown.
    const QModelIndex idx = proxyModel->mapFromSource(model->index(begin, AddressTableModel::Address, parent));
    if (idx.isValid() && (idx.data(Qt::EditRole).toString() == newAddressToSelect)) {
        // Select the new row in the table.
        ui->tableView->setFocus();
        ui->tableView->selectRow(idx.row());
        // Cleared after the match so that later insertions do not move the user's selection.
        newAddressToSelect.clear();
    }
}
