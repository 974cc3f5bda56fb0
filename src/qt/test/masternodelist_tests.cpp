// The masternode page on a harness chain under a mock clock: the network table lists the
// masternode list with its filter and its 3 and 15 second waits; the own table shows the lines
// of masternode.conf, missing ones marked; a cold masternode is started from its line.

#include "qt/masternodelist.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "test/masternode_fixture.h"

#include "activemasternode.h"
#include "base58.h"
#include "keystore.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "random.h"
#include "script/standard.h"
#include "util.h"
#include "db.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/** The wallet side of a cold start: a few outputs and the keys that sign for them. */
class CColdWallet : public CMasternodeWallet
{
public:
    CCriticalSection cs;
    CBasicKeyStore keystore;
    std::vector<CCollateralCandidate> vCoins;
    std::set<COutPoint> setLocked;

    /** Whether cs_main was held (here: taken by this thread) each time the wallet's lock was asked for. */
    std::vector<bool> vMainHeldAtLock;

    CCriticalSection& Lock() override
    {
        // In a unit test only this thread could hold cs_main: another thread fails to take it then.
        bool fFree = false;
        std::thread probe([&fFree]() {
            TRY_LOCK(cs_main, lockMain);
            fFree = lockMain;
        });
        probe.join();
        vMainHeldAtLock.push_back(!fFree);
        return cs;
    }
    bool IsLocked() override { return false; }
    CAmount GetBalance() override { return 0; }
    std::vector<CCollateralCandidate> AvailableCoins() override
    {
        std::vector<CCollateralCandidate> v;
        for (const CCollateralCandidate& c : vCoins)
            if (!setLocked.count(c.outpoint)) v.push_back(c);
        return v;
    }
    void LockCoin(const COutPoint& outpoint) override { setLocked.insert(outpoint); }
    void UnlockCoin(const COutPoint& outpoint) override { setLocked.erase(outpoint); }
    bool GetKey(const CKeyID& keyId, CKey& key) override { return keystore.GetKey(keyId, key); }
};

class MasternodeListTest : public CMasternodeChainFixture
{
protected:
    CColdWallet wallet;
    CKey keyCollateral, keyMasternode;
    std::unique_ptr<MasternodeList> page;
    std::vector<GUIMessageBox::Request> vBoxes;
    GUIMessageBox::Answerer answererSaved;

    void SetUp() override
    {
        CMasternodeChainFixture::SetUp();
        keyCollateral.MakeNewKey(true);
        keyMasternode.MakeNewKey(true);
        wallet.keystore.AddKey(keyCollateral);
        activeMasternode.Reset();
        activeMasternode.pwallet = &wallet;
        masternodeSync.ResetForTest();
        SetClock();
        answererSaved = GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& r) {
            vBoxes.push_back(r);
            return r.icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        page.reset();
        GUIMessageBox::setAnswerer(answererSaved);
        activeMasternode.Reset();
        masternodeConfig.clear();
        masternodeSync.ResetForTest();
        CMasternodeChainFixture::TearDown();
    }

    void SetClock(int64_t nAfterTip = 60) { SetMockTime(harness->Tip()->GetBlockTime() + nAfterTip); }

    void NewPage()
    {
        page.reset(new MasternodeList(nullptr));
        // The test drives the refreshes itself.
        for (QTimer* timer : page->findChildren<QTimer*>())
            timer->stop();
    }

    template <typename T>
    T* Child(const char* name) const
    {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    /** An entry of the network list with the given address, announced nActive seconds before its last ping. */
    CMasternode ListEntry(const std::string& strAddr, int64_t nActive)
    {
        CKey key;
        key.MakeNewKey(true);
        CMasternode mn;
        mn.vin = CTxIn(COutPoint(GetRandHash(), 0));
        mn.addr = CService(strAddr);
        mn.pubKeyCollateralAddress = key.GetPubKey();
        mn.pubKeyMasternode = key.GetPubKey();
        mn.nProtocolVersion = PROTOCOL_VERSION;
        mn.lastPing = PingAt(mn.vin, GetTime() - 30);
        mn.sigTime = mn.lastPing.sigTime - nActive;
        return mn;
    }

    void Put(const CMasternode& mn)
    {
        LOCK(mnodeman.cs);
        mnodeman.vEntries.push_back(mn);
    }

    /** The texts of one table row. */
    static QStringList Row(QTableWidget* table, int nRow)
    {
        QStringList list;
        for (int i = 0; i < table->columnCount(); i++)
            list << (table->item(nRow, i) ? table->item(nRow, i)->text() : QString("<none>"));
        return list;
    }

    /** The row of the table whose first column holds str; -1 when none. */
    static int Find(QTableWidget* table, const QString& str)
    {
        for (int i = 0; i < table->rowCount(); i++)
            if (table->item(i, 0) && table->item(i, 0)->text() == str) return i;
        return -1;
    }
};

} // namespace

TEST_F(MasternodeListTest, NetworkTableWithFilterAndWaits)
{
    const CMasternode mnA = ListEntry("127.0.0.11:" + std::to_string(Params().GetDefaultPort()), 3 * 86400 + 60);
    const CMasternode mnB = ListEntry("127.0.0.12:" + std::to_string(Params().GetDefaultPort()), 5);
    Put(mnA);
    Put(mnB);
    NewPage();
    QLabel* count = Child<QLabel>("countLabel");
    QTableWidget* table = Child<QTableWidget>("tableWidgetMasternodes");
    // Construction counts as a filter change: the first refresh comes 3 seconds later.
    EXPECT_EQ(count->text(), "Please wait... 3");
    for (int nLeft : {2, 1}) {
        SetMockTime(GetTime() + 1);
        page->updateNodeList();
        EXPECT_EQ(count->text(), QString("Please wait... %1").arg(nLeft));
        EXPECT_EQ(table->rowCount(), 0);
    }
    SetMockTime(GetTime() + 1);
    page->updateNodeList();
    EXPECT_EQ(count->text(), "2");
    ASSERT_EQ(table->rowCount(), 2);

    CMasternode mnShown;
    ASSERT_TRUE(mnodeman.Get(mnA.vin, mnShown));
    const int nRow = Find(table, QString::fromStdString(mnA.addr.ToString()));
    ASSERT_GE(nRow, 0);
    const QStringList row = Row(table, nRow);
    EXPECT_EQ(row[1], QString::number(PROTOCOL_VERSION));
    EXPECT_EQ(row[2], QString::fromStdString(mnShown.GetStatus()));
    EXPECT_EQ(row[3], GUIUtil::DHMSTableWidgetItem(3 * 86400 + 60).text());
    EXPECT_EQ(row[4], QString::fromStdString(DateTimeStrFormat("%Y-%m-%d %H:%M", mnA.lastPing.sigTime)));
    EXPECT_EQ(row[5], QString::fromStdString(CNorvaneAddress(mnA.pubKeyCollateralAddress.GetID()).ToString()));

    // A filter across the end of the status, the blank and the start of the active time matches the joined text.
    const QString strFilter = row[2].right(2) + " " + row[3].left(3);
    ASSERT_NE(row[3].left(3), GUIUtil::DHMSTableWidgetItem(5).text().left(3));
    Child<QLineEdit>("filterLineEdit")->setText(strFilter);
    EXPECT_EQ(count->text(), "Please wait... 3");
    SetMockTime(GetTime() + 3);
    page->updateNodeList();
    EXPECT_EQ(count->text(), "1");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text().toStdString(), mnA.addr.ToString());

    // Case counts.
    const QString strLower = row[2].toLower();
    ASSERT_NE(strLower, row[2]);
    Child<QLineEdit>("filterLineEdit")->setText(strLower);
    SetMockTime(GetTime() + 3);
    page->updateNodeList();
    EXPECT_EQ(table->rowCount(), 0);

    // Without a filter change, the next refresh waits the full 15 seconds.
    Child<QLineEdit>("filterLineEdit")->setText(QString());
    SetMockTime(GetTime() + 3);
    page->updateNodeList();
    EXPECT_EQ(table->rowCount(), 2);
    Put(ListEntry("127.0.0.13:" + std::to_string(Params().GetDefaultPort()), 5));
    SetMockTime(GetTime() + 14);
    page->updateNodeList();
    EXPECT_EQ(table->rowCount(), 2);
    SetMockTime(GetTime() + 1);
    page->updateNodeList();
    EXPECT_EQ(table->rowCount(), 3);
}

TEST_F(MasternodeListTest, ClockSetBackHoldsNoTable)
{
    const std::string strPort = std::to_string(Params().GetDefaultPort());
    const std::string strKey = CNorvaneSecret(keyMasternode).ToString();
    SetClock();
    Put(ListEntry("127.0.0.31:" + strPort, 60));
    masternodeConfig.add("first", "127.0.0.41:" + strPort, strKey, GetRandHash().GetHex(), "0");
    NewPage();
    QTableWidget* table = Child<QTableWidget>("tableWidgetMasternodes");
    QTableWidget* mine = Child<QTableWidget>("tableWidgetMyMasternodes");
    QLabel* seconds = Child<QLabel>("secondsLabel");
    SetMockTime(GetTime() + 3);
    page->updateNodeList();
    ASSERT_EQ(table->rowCount(), 1);
    page->updateMyNodeList(true);
    ASSERT_EQ(mine->rowCount(), 1);
    const int64_t nRefreshed = GetTime();

    // At the usual pace neither table refreshes yet.
    Put(ListEntry("127.0.0.32:" + strPort, 60));
    masternodeConfig.add("second", "127.0.0.42:" + strPort, strKey, GetRandHash().GetHex(), "0");
    page->updateNodeList();
    page->updateMyNodeList();
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(mine->rowCount(), 1);
    EXPECT_EQ(seconds->text(), "60");

    // The clock goes back an hour: both refresh at once instead of an hour later.
    const struct {
        int64_t nBack;
        const char* pszAddr;
        int nRows;
    } steps[] = {{1, "127.0.0.33", 3}, {3600, "127.0.0.34", 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.nBack);
        SetMockTime(nRefreshed - step.nBack);
        Put(ListEntry(std::string(step.pszAddr) + ":" + strPort, 60));
        page->updateNodeList();
        EXPECT_EQ(table->rowCount(), step.nRows);
    }
    SetMockTime(nRefreshed - 3600);
    page->updateMyNodeList();
    EXPECT_EQ(mine->rowCount(), 2);
    EXPECT_EQ(seconds->text(), "0");

    // From there on the usual pace again, on the new clock.
    Put(ListEntry("127.0.0.35:" + strPort, 60));
    masternodeConfig.add("third", "127.0.0.43:" + strPort, strKey, GetRandHash().GetHex(), "0");
    SetMockTime(nRefreshed - 3600 + 14);
    page->updateNodeList();
    EXPECT_EQ(table->rowCount(), 4);
    SetMockTime(nRefreshed - 3600 + 15);
    page->updateNodeList();
    EXPECT_EQ(table->rowCount(), 5);
    SetMockTime(nRefreshed - 3600 + 59);
    page->updateMyNodeList();
    EXPECT_EQ(mine->rowCount(), 2);
    EXPECT_EQ(seconds->text(), "1");
    SetMockTime(nRefreshed - 3600 + 60);
    page->updateMyNodeList();
    EXPECT_EQ(mine->rowCount(), 3);
}

TEST_F(MasternodeListTest, OwnTableAndColdStart)
{
    const std::string strPort = std::to_string(Params().GetDefaultPort());
    const CMasternode mnListed = ListEntry("127.0.0.21:" + strPort, 60);
    Put(mnListed);
    // A collateral of the wallet, confirmed enough, not yet announced.
    const CTransaction tx = SpendPremine({CTxOut(1000 * COIN, GetScriptForDestination(keyCollateral.GetPubKey().GetID()))});
    for (int i = 1; i < 15; i++)
        ASSERT_TRUE(harness->MineBlock());
    const COutPoint outCollateral(tx.GetHash(), 0);
    wallet.vCoins.push_back({outCollateral, tx.vout[0], 15});
    SetClock();

    const std::string strKey = CNorvaneSecret(keyMasternode).ToString();
    masternodeConfig.add("listed", mnListed.addr.ToString(), strKey, mnListed.vin.prevout.hash.GetHex(), "0");
    masternodeConfig.add("cold", "127.0.0.22:" + strPort, strKey, outCollateral.hash.GetHex(), "0");
    masternodeConfig.add("badindex", "127.0.0.23:" + strPort, strKey, outCollateral.hash.GetHex(), "x");
    masternodeConfig.add("badkey", "127.0.0.24:" + strPort, "notakey", GetRandHash().GetHex(), "0");

    NewPage();
    page->updateMyNodeList(true);
    QTableWidget* table = Child<QTableWidget>("tableWidgetMyMasternodes");
    // The line whose output index is not a number is left out.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(Find(table, "badindex"), -1);
    const QStringList rowCold = Row(table, Find(table, "cold"));
    EXPECT_EQ(rowCold, (QStringList{"cold", QString::fromStdString("127.0.0.22:" + strPort), "-1", "MISSING",
                                    GUIUtil::DHMSTableWidgetItem(0).text(), "1970-01-01 00:00", ""}));
    EXPECT_NE(Row(table, Find(table, "listed"))[3], "MISSING");

    // Start the cold one by its row: asked first, then reported.
    EXPECT_FALSE(Child<QPushButton>("startButton")->isEnabled());
    table->selectRow(Find(table, "cold"));
    EXPECT_TRUE(Child<QPushButton>("startButton")->isEnabled());
    Child<QPushButton>("startButton")->click();
    ASSERT_EQ(vBoxes.size(), 2u);
    EXPECT_EQ(vBoxes[0].strTitle, "Confirm masternode start");
    EXPECT_EQ(vBoxes[0].strText, "Are you sure you want to start masternode cold?");
    EXPECT_EQ(vBoxes[0].defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(vBoxes[1].strText, "<center>Alias: cold<br>Successfully started masternode.</center>");
    CMasternode mnCold;
    ASSERT_TRUE(mnodeman.Get(CTxIn(outCollateral), mnCold));
    EXPECT_EQ(mnCold.addr.ToString(), "127.0.0.22:" + strPort);
    // The wallet's lock was taken inside cs_main, the order of the threads that connect blocks.
    EXPECT_FALSE(wallet.vMainHeldAtLock.empty());
    EXPECT_EQ(std::count(wallet.vMainHeldAtLock.begin(), wallet.vMainHeldAtLock.end(), false), 0);
    // The page refreshed its own table after the start.
    EXPECT_NE(Row(table, Find(table, "cold"))[3], "MISSING");
    EXPECT_EQ(table->rowCount(), 3);

    // "Start MISSING" waits for the masternode list to be synced.
    vBoxes.clear();
    Child<QPushButton>("startMissingButton")->click();
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(vBoxes[0].strText, "You can't use this command until masternode list is synced");

    // Once synced, only the missing line is tried: the one with the bad key.
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    vBoxes.clear();
    Child<QPushButton>("startMissingButton")->click();
    ASSERT_EQ(vBoxes.size(), 2u);
    EXPECT_EQ(vBoxes[1].strText.left(QString("Successfully started 0 masternodes, failed to start 1, total 1\nFailed to start badkey. Error: ").size()),
              "Successfully started 0 masternodes, failed to start 1, total 1\nFailed to start badkey. Error: ");
}

TEST_F(MasternodeListTest, StartUnlocksOnlyForItself)
{
    // A locked wallet behind the page: a start asks for the passphrase and locks again after it.
    std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
    bool fFirstRun = false;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    pwallet->SetMaxVersion(FEATURE_LATEST);
    std::unique_ptr<OptionsModel> options(new OptionsModel());
    std::unique_ptr<WalletModel> model(new WalletModel(pwallet.get(), options.get()));
    for (QTimer* timer : model->findChildren<QTimer*>())
        timer->stop();
    const SecureString strPass = "page pass";
    ASSERT_TRUE(model->setWalletEncrypted(true, strPass));
    ASSERT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    bool fAnswer = false;
    int nAsked = 0;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() {
        nAsked++;
        if (fAnswer) model->setWalletLocked(false, strPass);
    });

    masternodeConfig.add("mn", "127.0.0.31:" + std::to_string(Params().GetDefaultPort()), "notakey", GetRandHash().GetHex(), "0");
    NewPage();
    page->setWalletModel(model.get());
    page->updateMyNodeList(true);
    QTableWidget* table = Child<QTableWidget>("tableWidgetMyMasternodes");
    table->selectRow(0);

    // Declined: nothing is started and nothing reported beyond the question.
    Child<QPushButton>("startButton")->click();
    EXPECT_EQ(nAsked, 1);
    ASSERT_EQ(vBoxes.size(), 1u);

    fAnswer = true;
    vBoxes.clear();
    Child<QPushButton>("startButton")->click();
    EXPECT_EQ(nAsked, 2);
    ASSERT_EQ(vBoxes.size(), 2u);
    EXPECT_TRUE(vBoxes[1].strText.startsWith("<center>Alias: mn<br>Failed to start masternode.<br>Error: ")) << vBoxes[1].strText.toStdString();
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);

    vBoxes.clear();
    Child<QPushButton>("startAllButton")->click();
    EXPECT_EQ(nAsked, 3);
    ASSERT_EQ(vBoxes.size(), 2u);
    EXPECT_EQ(vBoxes[0].strTitle, "Confirm all masternodes start");
    EXPECT_TRUE(vBoxes[1].strText.startsWith("Successfully started 0 masternodes, failed to start 1, total 1\nFailed to start mn. Error: "));
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);

    // A wallet the user unlocked stays unlocked after "start-all".
    model->setWalletLocked(false, strPass);
    Child<QPushButton>("startAllButton")->click();
    EXPECT_EQ(nAsked, 3);
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);

    page.reset();
    model.reset();
    options.reset();
    pwallet.reset();
    bitdb.Flush(true);
    bitdb.Close();
}
