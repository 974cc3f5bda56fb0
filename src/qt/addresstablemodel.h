#ifndef TOLVA_QT_ADDRESSTABLEMODEL_H
#define TOLVA_QT_ADDRESSTABLEMODEL_H

#include <QAbstractTableModel>
#include <QStringList>

class AddressTablePriv;
class CWallet;
class WalletModel;

/**
 * The wallet's address book as a two-column table (label, address), one row per entry, sorted by
 * address. Edits go to the wallet; the rows follow only the wallet's notifications, which reach
 * updateEntry as queued calls, so an edit is not in the model when its call returns. GUI thread
 * only; every read or write of the address book holds cs_wallet.
 */
class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit AddressTableModel(CWallet* wallet, WalletModel* parent = nullptr);
    ~AddressTableModel();

    enum ColumnIndex {
        Label = 0,
        Address = 1,
    };

    enum RoleIndex {
        /** "S" for a sending row, "R" for a receiving row, nothing for a hidden row. */
        TypeRole = Qt::UserRole,
    };

    /** Why the last setData or addRow failed. */
    enum EditStatus {
        OK = 0,
        NO_CHANGES = 1,
        INVALID_ADDRESS = 2,
        DUPLICATE_ADDRESS = 3,
        WALLET_UNLOCK_FAILURE = 4,
        KEY_GENERATION_FAILURE = 5,
        /** The wallet could not write the entry to its file. */
        WALLET_WRITE_FAILURE = 6,
        /** The address of a receiving or hidden row cannot move. */
        NOT_EDITABLE = 7,
    };

    static const QString Send;
    static const QString Receive;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /**
     * Adds a sending address with its label, or a new receiving address from the key pool (the
     * address given is then ignored). The address added, or an empty text with the edit status
     * saying why.
     */
    QString addRow(const QString& type, const QString& label, const QString& address);

    /** The address's label in the wallet's address book; empty when it has none. */
    QString labelForAddress(const QString& address) const;

    /** The row of the address, or -1. */
    int lookupAddress(const QString& address) const;

    EditStatus getEditStatus() const { return editStatus; }

private:
    WalletModel* walletModel;
    CWallet* wallet;
    AddressTablePriv* priv;
    QStringList columns;
    EditStatus editStatus;

    void emitDataChanged(int index);

public slots:
    /** A change of the wallet's address book, as the wallet reported it. */
    void updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose, int status);

    friend class AddressTablePriv;
};

#endif // TOLVA_QT_ADDRESSTABLEMODEL_H
