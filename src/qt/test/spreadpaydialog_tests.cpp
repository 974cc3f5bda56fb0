// The Spreadpay dialog on a file-backed wallet: adding and deleting entries with the total and
// range checks, the switches, and what the wallet file holds afterwards, read back by a second
// wallet loading the same file; write failures are reported.

#include "qt/bip38tooldialog.h"
#include "qt/spreadpaydialog.h"
#include "qt/walletview.h"
#include "qt/test/walletmodel_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::string, int>> SpreadpayVector;

class SpreadpayDialogTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<SpreadpayDialog> dialog;
    CWallet* pwalletMainSaved = nullptr;
    std::string strA, strB, strC;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        pwalletMainSaved = pwalletMain;
        pwalletMain = wallet;
        dialog.reset(new SpreadpayDialog(nullptr));
        strA = OutsideAddress().ToString();
        strB = OutsideAddress().ToString();
        strC = OutsideAddress().ToString();
    }

    void TearDown() override
    {
        dialog.reset();
        pwalletMain = pwalletMainSaved;
        WalletModelChainTest::TearDown();
    }

    template <typename T>
    T* Child(const char* name) const
    {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString Message() const { return Child<QLabel>("message")->text(); }
    QString Status() const { return Child<QLabel>("message")->property("status").toString(); }

    QString Add(const std::string& strAddress, const QString& percent)
    {
        Child<QLineEdit>("spreadPayAddressEdit")->setText(QString::fromStdString(strAddress));
        Child<QLineEdit>("spreadPayPercentEdit")->setText(percent);
        Child<QPushButton>("addButton")->click();
        return Message();
    }

    QString Delete(const std::string& strAddress)
    {
        Child<QLineEdit>("spreadPayAddressEdit")->setText(QString::fromStdString(strAddress));
        Child<QPushButton>("deleteButton")->click();
        return Message();
    }

    QString Click(const char* button)
    {
        Child<QPushButton>(button)->click();
        return Message();
    }

    /** What a wallet loading the file sees: entries and the two switches. */
    struct Stored {
        SpreadpayVector vEntries;
        bool fStake;
        bool fMasternode;
    };
    Stored LoadStored()
    {
        CWallet other("wallet.dat");
        bool fFirstRun = false;
        EXPECT_EQ(other.LoadWallet(fFirstRun), WALLET_LOAD_OK);
        return Stored{other.vSpreadpay, other.fSpreadpayStake, other.fSpreadpayMasternodeReward};
    }

    static QString Line(const std::string& strAddress, int nPercent)
    {
        return QString::fromStdString(strAddress) + " - " + QString::number(nPercent) + "% \n";
    }
};

} // namespace

TEST_F(SpreadpayDialogTest, AddChecksAddressTotalAndRange)
{
    struct Case {
        std::string strAddress;
        QString percent;
        QString strMessage;
        const char* pszFocus;
    };
    const QString OVER = "The total amount of your Spreadpay vector is over 100% of your stake reward\n";
    const QString RANGE = "Please Enter 1 - 100 for percent.";
    dialog->show();
    // On an empty list: the total test comes before the range test.
    const std::vector<Case> cases = {
        {"not an address", "10", "The entered address:\nnot an address is invalid.\nPlease check the address and try again.", "spreadPayAddressEdit"},
        {strA, "150", OVER, "spreadPayAddressEdit"},
        {strA, "0", RANGE, "spreadPayPercentEdit"},
        {strA, "-5", RANGE, "spreadPayPercentEdit"},
        {strA, "ten", RANGE, "spreadPayPercentEdit"},
        {strA, "", RANGE, "spreadPayPercentEdit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strMessage.toStdString() + " " + c.percent.toStdString());
        EXPECT_EQ(Add(c.strAddress, c.percent), c.strMessage);
        EXPECT_EQ(Status(), "error");
        EXPECT_EQ(dialog->focusWidget(), Child<QWidget>(c.pszFocus));
        EXPECT_TRUE(wallet->vSpreadpay.empty());
    }

    EXPECT_EQ(Add(strA, "80"), "Spreadpay Vector\n" + Line(strA, 80));
    EXPECT_EQ(Status(), "ok");
    EXPECT_EQ(Add(strB, "21"), OVER);
    // Exactly 100 in total is allowed.
    EXPECT_EQ(Add(strB, "20"), "Spreadpay Vector\n" + Line(strA, 80) + Line(strB, 20));
    EXPECT_EQ(wallet->vSpreadpay, (SpreadpayVector{{strA, 80}, {strB, 20}}));
    EXPECT_EQ(LoadStored().vEntries, wallet->vSpreadpay);
}

TEST_F(SpreadpayDialogTest, DeleteRemovesEveryEntryAndRenumbersTheFile)
{
    Add(strA, "10");
    Add(strB, "20");
    Add(strA, "30");
    Add(strC, "5");
    EXPECT_EQ(wallet->vSpreadpay.size(), 4u);

    EXPECT_EQ(Delete(strA), QString::fromStdString("Removed " + strA));
    EXPECT_EQ(wallet->vSpreadpay, (SpreadpayVector{{strB, 20}, {strC, 5}}));
    // The file holds exactly the remaining entries, from index 0, nothing left over at 2 and 3.
    EXPECT_EQ(LoadStored().vEntries, wallet->vSpreadpay);

    EXPECT_EQ(Delete(strA), "Could not locate address\n");
    EXPECT_EQ(Delete(strB + " "), "Could not locate address\n");
    EXPECT_EQ(LoadStored().vEntries, (SpreadpayVector{{strB, 20}, {strC, 5}}));
}

TEST_F(SpreadpayDialogTest, ActivateDeactivateAndView)
{
    QCheckBox* stake = Child<QCheckBox>("spreadPayStakeCheckBox");
    QCheckBox* masternode = Child<QCheckBox>("spreadPayMasternodeCheckBox");
    stake->setChecked(true);
    EXPECT_EQ(Click("activateButton"), "Unable to activate Spreadpay, check Spreadpay vector\n");
    EXPECT_EQ(Status(), "ok");
    EXPECT_EQ(Click("viewButton"), "Spreadpay Not Active\n");

    Add(strA, "50");
    stake->setChecked(false);
    EXPECT_EQ(Click("activateButton"), "Need to select to send on stake and/or masternode rewards\n");
    EXPECT_FALSE(wallet->fSpreadpayStake);

    masternode->setChecked(true);
    EXPECT_EQ(Click("activateButton"), "Spreadpay activated");
    EXPECT_FALSE(wallet->fSpreadpayStake);
    EXPECT_TRUE(wallet->fSpreadpayMasternodeReward);
    EXPECT_EQ(Click("viewButton"), Line(strA, 50));

    stake->setChecked(true);
    EXPECT_EQ(Click("activateButton"), "Spreadpay activated");
    EXPECT_EQ(Click("viewButton"), "Spreadpay Active for Stakes\n" + Line(strA, 50));
    Stored stored = LoadStored();
    EXPECT_TRUE(stored.fStake);
    EXPECT_TRUE(stored.fMasternode);

    // A new dialog shows the switches as the wallet has them.
    dialog.reset(new SpreadpayDialog(nullptr));
    EXPECT_TRUE(Child<QCheckBox>("spreadPayStakeCheckBox")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("spreadPayMasternodeCheckBox")->isChecked());

    EXPECT_EQ(Click("disableButton"), "Spreadpay deactivated");
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(wallet->fSpreadpayStake || wallet->fSpreadpayMasternodeReward);
    // The check boxes are inputs only; they keep their states.
    EXPECT_TRUE(Child<QCheckBox>("spreadPayStakeCheckBox")->isChecked());
    stored = LoadStored();
    EXPECT_FALSE(stored.fStake || stored.fMasternode);
}

TEST_F(SpreadpayDialogTest, WriteFailuresAreReported)
{
    Add(strA, "10");
    // A wallet file that cannot be opened for writing makes every write fail.
    const std::string strFileSaved = wallet->strWalletFile;
    wallet->strWalletFile = "missing.dat";

    const QString strAdded = Add(strB, "20");
    EXPECT_EQ(Status(), "error");
    EXPECT_TRUE(strAdded.contains("writing the Spreadpay vector to DB failed")) << strAdded.toStdString();
    EXPECT_EQ(wallet->vSpreadpay.size(), 2u);

    const QString strDeleted = Delete(strA);
    EXPECT_TRUE(strDeleted.startsWith(QString::fromStdString("Removed " + strA))) << strDeleted.toStdString();
    EXPECT_TRUE(strDeleted.contains("writing the Spreadpay vector to DB failed"));
    EXPECT_EQ(wallet->vSpreadpay, (SpreadpayVector{{strB, 20}}));

    // A delete shows the wallet's switches again, so the box is ticked after it.
    Child<QCheckBox>("spreadPayStakeCheckBox")->setChecked(true);
    EXPECT_EQ(Click("activateButton"), "Spreadpay activated but writing settings to DB failed");
    EXPECT_TRUE(wallet->fSpreadpayStake);
    EXPECT_EQ(Click("disableButton"), "Spreadpay deactivated but writing settings to DB failed");
    EXPECT_FALSE(wallet->fSpreadpayStake);

    wallet->strWalletFile = strFileSaved;
    // The failed delete left the file as it was before it, not empty.
    EXPECT_EQ(LoadStored().vEntries, (SpreadpayVector{{strA, 10}}));
}

TEST_F(SpreadpayDialogTest, WalletViewOpensBothTools)
{
    WalletView view;
    view.gotoSpreadpayDialog();
    SpreadpayDialog* spreadpay = view.findChild<SpreadpayDialog*>();
    ASSERT_NE(spreadpay, nullptr);
    EXPECT_TRUE(spreadpay->isVisible());
    EXPECT_FALSE(spreadpay->isModal());

    view.gotoBip38Tool();
    Bip38ToolDialog* bip38 = view.findChild<Bip38ToolDialog*>();
    ASSERT_NE(bip38, nullptr);
    EXPECT_TRUE(bip38->isVisible());
    EXPECT_EQ(bip38->findChild<QTabWidget*>("tabWidget")->currentIndex(), 0);
    bip38->close();
    spreadpay->close();
}
