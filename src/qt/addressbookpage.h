#ifndef TOLVA_QT_ADDRESSBOOKPAGE_H
#define TOLVA_QT_ADDRESSBOOKPAGE_H

#include <QDialog>

class AddressTableModel;

namespace Ui {
class AddressBookPage;
}

QT_BEGIN_NAMESPACE
class QItemSelection;
class QMenu;
class QModelIndex;
class QSortFilterProxyModel;
QT_END_NAMESPACE

/**
 * The list of the wallet's sending or receiving addresses: an address book in editing mode, a
 * modal chooser in selection mode whose return value is the chosen address. GUI thread only.
 */
class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Tabs {
        SendingTab = 0,
        ReceivingTab = 1
    };

    enum Mode {
        ForSelection = 0, // Open address book to pick address
        ForEditing = 1    // Open address book for editing
    };

    explicit AddressBookPage(Mode mode, Tabs tab, QWidget* parent);
    ~AddressBookPage();

    void setModel(AddressTableModel* model);
    const QString& getReturnValue() const { return returnValue; }

public Q_SLOTS:
    void done(int retval) override;

private:
    Ui::AddressBookPage* ui;
    AddressTableModel* model;
    Mode mode;
    Tabs tab;
    QString returnValue;
    QSortFilterProxyModel* proxyModel;
    QMenu* contextMenu;
    QAction* deleteAction;
    QString newAddressToSelect;

private Q_SLOTS:
    void on_deleteAddress_clicked();
    void on_newAddress_clicked();
    void on_copyAddress_clicked();
    void onCopyLabelAction();
    void onEditAction();
    void on_exportButton_clicked();

    void selectionChanged();
    void contextualMenu(const QPoint& point);
    void selectNewAddress(const QModelIndex& parent, int begin, int /*end*/);
};

#endif // TOLVA_QT_ADDRESSBOOKPAGE_H
