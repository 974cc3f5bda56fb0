// The address book as a table: every edit goes through the wallet and comes back as the wallet's
// notification, on the event loop.

#include "qt/addresstablemodel.h"
#include "qt/walletmodel.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

const SecureString strPass("correct horse battery");

class AddressTableModelTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<WalletModel> model;
    AddressTableModel* table = nullptr;
    QString strMine;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        model.reset(new WalletModel(wallet, nullptr));
        model->findChild<QTimer*>()->stop();
        table = model->getAddressTableModel();
        ASSERT_NE(table, nullptr);
        strMine = QString::fromStdString(addrMine.ToString());
    }

    void TearDown() override
    {
        model.reset();
        WalletModelChainTest::TearDown();
    }

    static QString Outside() { return QString::fromStdString(OutsideAddress().ToString()); }

    QModelIndex Cell(const QString& address, int column) const
    {
        const int row = table->lookupAddress(address);
        return row < 0 ? QModelIndex() : table->index(row, column);
    }

    std::string WalletPurpose(const QString& address) const
    {
        LOCK(wallet->cs_wallet);
        auto it = wallet->mapAddressBook.find(CNorvaneAddress(address.toStdString()).Get());
        return it == wallet->mapAddressBook.end() ? "(absent)" : it->second.purpose;
    }
};

} // namespace

TEST_F(AddressTableModelTest, AddRelabelMoveDeleteRoundTrip)
{
    // What the wallet held at the start is there at once: the receiving address of the fixture.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Label"));
    EXPECT_EQ(table->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Address"));
    EXPECT_EQ(table->data(Cell(strMine, AddressTableModel::Label), Qt::DisplayRole).toString(), QString("mine"));
    EXPECT_EQ(table->data(Cell(strMine, 0), AddressTableModel::TypeRole).toString(), AddressTableModel::Receive);

    // A sending address: in the wallet at once, in the table once the notice arrives.
    const QString strShop = Outside();
    EXPECT_EQ(table->addRow(AddressTableModel::Send, "shop", strShop), strShop);
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    EXPECT_EQ(table->lookupAddress(strShop), -1);
    EXPECT_EQ(table->labelForAddress(strShop), QString("shop"));
    ProcessEvents();
    ASSERT_NE(table->lookupAddress(strShop), -1);
    EXPECT_EQ(table->data(Cell(strShop, 0), AddressTableModel::TypeRole).toString(), AddressTableModel::Send);
    EXPECT_EQ(table->data(Cell(strShop, 0), Qt::DisplayRole).toString(), QString("shop"));
    EXPECT_EQ(WalletPurpose(strShop), "send");

    // Refused additions.
    EXPECT_EQ(table->addRow(AddressTableModel::Send, "again", strShop), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::DUPLICATE_ADDRESS);
    EXPECT_EQ(table->addRow(AddressTableModel::Send, "junk", "not an address"), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::INVALID_ADDRESS);

    // Relabelling, and edits that change nothing or cannot be made.
    EXPECT_TRUE(table->setData(Cell(strShop, AddressTableModel::Label), "corner shop", Qt::EditRole));
    ProcessEvents();
    EXPECT_EQ(table->data(Cell(strShop, 0), Qt::EditRole).toString(), QString("corner shop"));
    struct Refusal {
        QString address;
        int column;
        QString value;
        AddressTableModel::EditStatus status;
    };
    const Refusal refusals[] = {
        {strShop, AddressTableModel::Label, "corner shop", AddressTableModel::NO_CHANGES},
        {strShop, AddressTableModel::Address, "not an address", AddressTableModel::INVALID_ADDRESS},
        {strShop, AddressTableModel::Address, strShop, AddressTableModel::NO_CHANGES},
        {strShop, AddressTableModel::Address, strMine, AddressTableModel::DUPLICATE_ADDRESS},
        // A receiving address is a key of the wallet: it does not move, and says so.
        {strMine, AddressTableModel::Address, Outside(), AddressTableModel::NOT_EDITABLE},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(table->setData(Cell(r.address, r.column), r.value, Qt::EditRole)) << r.value.toStdString();
        EXPECT_EQ(table->getEditStatus(), r.status) << r.value.toStdString();
    }
    EXPECT_FALSE(table->setData(Cell(strShop, AddressTableModel::Label), "other role", Qt::DisplayRole));
    ProcessEvents();
    EXPECT_EQ(table->rowCount(), 2);

    // Label and address edited together, as the address editor does: the moved entry keeps the
    // label just typed, although the table had not seen it yet.
    const QString strMoved = Outside();
    EXPECT_TRUE(table->setData(Cell(strShop, AddressTableModel::Label), "new shop", Qt::EditRole));
    EXPECT_TRUE(table->setData(Cell(strShop, AddressTableModel::Address), strMoved, Qt::EditRole));
    ProcessEvents();
    EXPECT_EQ(table->lookupAddress(strShop), -1);
    ASSERT_NE(table->lookupAddress(strMoved), -1);
    EXPECT_EQ(table->data(Cell(strMoved, AddressTableModel::Label), Qt::EditRole).toString(), QString("new shop"));
    EXPECT_EQ(WalletPurpose(strMoved), "send");
    EXPECT_EQ(WalletPurpose(strShop), "(absent)");

    // A new receiving address from the key pool; the address given is ignored.
    const QString strReceive = table->addRow(AddressTableModel::Receive, "", "ignored");
    ASSERT_FALSE(strReceive.isEmpty());
    EXPECT_TRUE(model->isMine(CNorvaneAddress(strReceive.toStdString())));
    ProcessEvents();
    EXPECT_EQ(table->data(Cell(strReceive, 0), AddressTableModel::TypeRole).toString(), AddressTableModel::Receive);
    EXPECT_EQ(table->data(Cell(strReceive, AddressTableModel::Label), Qt::DisplayRole).toString(), QString("(no label)"));
    EXPECT_EQ(table->data(Cell(strReceive, AddressTableModel::Label), Qt::EditRole).toString(), QString());
    EXPECT_EQ(table->addRow("X", "", ""), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);

    // Editable cells: both of a sending row, only the label of a receiving one.
    EXPECT_TRUE(table->flags(Cell(strMoved, AddressTableModel::Address)) & Qt::ItemIsEditable);
    EXPECT_TRUE(table->flags(Cell(strReceive, AddressTableModel::Label)) & Qt::ItemIsEditable);
    EXPECT_FALSE(table->flags(Cell(strReceive, AddressTableModel::Address)) & Qt::ItemIsEditable);

    // Removal: one sending row at a time; receiving rows stay.
    const int nRows = table->rowCount();
    EXPECT_FALSE(table->removeRows(table->lookupAddress(strMoved), 2));
    EXPECT_FALSE(table->removeRows(table->lookupAddress(strReceive), 1));
    EXPECT_FALSE(table->removeRows(nRows, 1));
    EXPECT_TRUE(table->removeRows(table->lookupAddress(strMoved), 1));
    ProcessEvents();
    EXPECT_EQ(table->rowCount(), nRows - 1);
    EXPECT_EQ(table->lookupAddress(strMoved), -1);
    EXPECT_EQ(table->labelForAddress(strMoved), QString());

    // The rows stay in address order.
    for (int i = 1; i < table->rowCount(); i++)
        EXPECT_LT(table->index(i - 1, 1).data(Qt::EditRole).toString(), table->index(i, 1).data(Qt::EditRole).toString());
}

TEST_F(AddressTableModelTest, PurposesAndStrayNotices)
{
    // Entries written elsewhere: another purpose is a hidden row; no purpose follows ownership.
    const QString strRefund = Outside(), strOther = Outside();
    CPubKey pubkey;
    ASSERT_TRUE(wallet->GetKeyFromPool(pubkey));
    const QString strOwn = QString::fromStdString(CNorvaneAddress(pubkey.GetID()).ToString());
    wallet->SetAddressBook(CNorvaneAddress(strRefund.toStdString()).Get(), "Refund from shop", "refund");
    wallet->SetAddressBook(CNorvaneAddress(strOther.toStdString()).Get(), "them", "unknown");
    wallet->SetAddressBook(pubkey.GetID(), "me", "");
    ProcessEvents();
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_FALSE(table->data(Cell(strRefund, 0), AddressTableModel::TypeRole).isValid());
    EXPECT_FALSE(table->flags(Cell(strRefund, AddressTableModel::Label)) & Qt::ItemIsEditable);
    EXPECT_EQ(table->data(Cell(strOther, 0), AddressTableModel::TypeRole).toString(), AddressTableModel::Send);
    EXPECT_EQ(table->data(Cell(strOwn, 0), AddressTableModel::TypeRole).toString(), AddressTableModel::Receive);

    // A fresh model reads the same from the wallet.
    AddressTableModel fresh(wallet, model.get());
    ASSERT_EQ(fresh.rowCount(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(fresh.index(i, 1).data(Qt::EditRole), table->index(i, 1).data(Qt::EditRole));

    // Notices that do not fit change nothing.
    table->updateEntry(Outside(), "x", false, "send", CT_DELETED);
    table->updateEntry(Outside(), "x", false, "send", CT_UPDATED);
    table->updateEntry(strOther, "x", false, "send", CT_NEW);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->data(Cell(strOther, 0), Qt::DisplayRole).toString(), QString("them"));
    EXPECT_EQ(table->lookupAddress("nowhere"), -1);
    EXPECT_EQ(table->labelForAddress("nowhere"), QString());
}

// With the key pool empty and the wallet locked, a receiving address needs an unlock; the wallet
// is locked again afterwards.
TEST_F(AddressTableModelTest, ReceivingAddressNeedsTheKeys)
{
    ASSERT_TRUE(model->setWalletEncrypted(true, strPass));
    CPubKey pubkey;
    for (int i = 0; i < 100 && wallet->GetKeyFromPool(pubkey); i++) {
    }
    ASSERT_FALSE(wallet->GetKeyFromPool(pubkey));

    bool fAnswer = false;
    int nAsked = 0;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() {
        nAsked++;
        if (fAnswer)
            model->setWalletLocked(false, strPass);
    });
    EXPECT_EQ(table->addRow(AddressTableModel::Receive, "declined", ""), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::WALLET_UNLOCK_FAILURE);
    EXPECT_EQ(nAsked, 1);

    fAnswer = true;
    const QString strAddress = table->addRow(AddressTableModel::Receive, "granted", "");
    EXPECT_FALSE(strAddress.isEmpty());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    EXPECT_EQ(nAsked, 2);
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    EXPECT_EQ(table->labelForAddress(strAddress), QString("granted"));
}
