// The sign and verify message dialog on a wallet of an in-process chain: a signature made in the
// dialog verifies with the verifymessage command and one made by signmessage verifies in the
// dialog; the failures of both tabs; unlocking for a signature.

#include "qt/signverifymessagedialog.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/walletmodel.h"
#include "qt/optionsmodel.h"
#include "qt/walletview.h"
#include "qt/test/walletmodel_fixture.h"

#include "rpcserver.h"
#include "rpcwallet.h"
#include "script/standard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

namespace {

class SignVerifyMessageTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<SignVerifyMessageDialog> dialog;
    CWallet* pwalletMainSaved = nullptr;
    const SecureString strPass = "sign pass";

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        // The dialog and the commands both sign with the node's wallet.
        pwalletMainSaved = pwalletMain;
        pwalletMain = wallet;
        options.reset(new OptionsModel());
        model.reset(new WalletModel(wallet, options.get()));
        for (QTimer* timer : model->findChildren<QTimer*>())
            timer->stop();
        dialog.reset(new SignVerifyMessageDialog(nullptr));
        dialog->setModel(model.get());
    }

    void TearDown() override
    {
        dialog.reset();
        model.reset();
        options.reset();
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

    /** Signs in the dialog; the signature text shown. */
    QString SignInDialog(const QString& address, const QString& message)
    {
        Child<QValidatedLineEdit>("addressIn_SM")->setText(address);
        Child<QPlainTextEdit>("messageIn_SM")->setPlainText(message);
        Child<QPushButton>("signMessageButton_SM")->click();
        return Child<QLineEdit>("signatureOut_SM")->text();
    }

    /** Verifies in the dialog; the status text. */
    QString VerifyInDialog(const QString& address, const QString& signature, const QString& message)
    {
        Child<QValidatedLineEdit>("addressIn_VM")->setText(address);
        Child<QValidatedLineEdit>("signatureIn_VM")->setText(signature);
        Child<QPlainTextEdit>("messageIn_VM")->setPlainText(message);
        Child<QPushButton>("verifyMessageButton_VM")->click();
        return Child<QLabel>("statusLabel_VM")->text();
    }

    static bool VerifyByCommand(const std::string& address, const std::string& signature, const std::string& message)
    {
        json_spirit::Array params;
        params.push_back(address);
        params.push_back(signature);
        params.push_back(message);
        return verifymessage(params, false).get_bool();
    }

    static std::string SignByCommand(const std::string& address, const std::string& message)
    {
        json_spirit::Array params;
        params.push_back(address);
        params.push_back(message);
        return signmessage(params, false).get_str();
    }

    QString Mine() const { return QString::fromStdString(addrMine.ToString()); }
};

const QString VERIFIED = "<nobr>Message verified.</nobr>";
const QString NOT_VERIFIED = "<nobr>Message verification failed.</nobr>";

} // namespace

TEST_F(SignVerifyMessageTest, SignedInDialogVerifiesByCommand)
{
    // Line ends, blanks and characters beyond ASCII are signed as typed; so is an empty message.
    for (const QString& message : {QString("pay the bearer"), QString("two\nlines \t"), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"), QString()}) {
        const QString strSig = SignInDialog(Mine(), message);
        ASSERT_FALSE(strSig.isEmpty());
        EXPECT_EQ(Child<QLabel>("statusLabel_SM")->text(), "<nobr>Message signed.</nobr>");
        EXPECT_EQ(Child<QLabel>("statusLabel_SM")->styleSheet(), "QLabel { color: green; }");
        EXPECT_TRUE(VerifyByCommand(addrMine.ToString(), strSig.toStdString(), message.toStdString()));
        EXPECT_FALSE(VerifyByCommand(addrMine.ToString(), strSig.toStdString(), message.toStdString() + " "));
    }
}

TEST_F(SignVerifyMessageTest, SignedByCommandVerifiesInDialog)
{
    const std::string message = "line one\nline two";
    const QString strSig = QString::fromStdString(SignByCommand(addrMine.ToString(), message));
    EXPECT_EQ(VerifyInDialog(Mine(), strSig, QString::fromStdString(message)), VERIFIED);
    EXPECT_EQ(Child<QLabel>("statusLabel_VM")->styleSheet(), "QLabel { color: green; }");

    // An added blank or a lost line break makes another message.
    EXPECT_EQ(VerifyInDialog(Mine(), strSig, "line one\nline two "), NOT_VERIFIED);
    EXPECT_EQ(Child<QLabel>("statusLabel_VM")->styleSheet(), "QLabel { color: red; }");
    EXPECT_EQ(VerifyInDialog(Mine(), strSig, "line one line two"), NOT_VERIFIED);
    EXPECT_EQ(Child<QLabel>("statusLabel_VM")->styleSheet(), "QLabel { color: red; }");
    // Another address.
    EXPECT_EQ(VerifyInDialog(QString::fromStdString(OutsideAddress().ToString()), strSig, QString::fromStdString(message)),
              NOT_VERIFIED);
}

TEST_F(SignVerifyMessageTest, VerifyFailures)
{
    const QString strSig = SignInDialog(Mine(), "text");
    ASSERT_FALSE(strSig.isEmpty());
    const QString strScript = QString::fromStdString(CNorvaneAddress(CScriptID(GetScriptForDestination(addrMine.Get()))).ToString());
    struct Case {
        QString address, signature;
        QString status;
    };
    const Case cases[] = {
        {"not an address", strSig, "The entered address is invalid. Please check the address and try again."},
        {strScript, strSig, "The entered address does not refer to a key. Please check the address and try again."},
        {Mine(), "not*base64", "The signature could not be decoded. Please check the signature and try again."},
        {Mine(), "", "The signature did not match the message digest. Please check the signature and try again."},
        {Mine(), strSig.left(20), "The signature did not match the message digest. Please check the signature and try again."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyInDialog(c.address, c.signature, "text"), c.status) << c.status.toStdString();
        EXPECT_EQ(Child<QLabel>("statusLabel_VM")->styleSheet(), "QLabel { color: red; }");
    }
}

TEST_F(SignVerifyMessageTest, SignFailures)
{
    const QString strScript = QString::fromStdString(CNorvaneAddress(CScriptID(GetScriptForDestination(addrMine.Get()))).ToString());
    struct Case {
        QString address;
        QString status;
    };
    const Case cases[] = {
        {"not an address", "The entered address is invalid. Please check the address and try again."},
        {strScript, "The entered address does not refer to a key. Please check the address and try again."},
        {QString::fromStdString(OutsideAddress().ToString()), "Private key for the entered address is not available."},
    };
    for (const Case& c : cases) {
        Child<QLineEdit>("signatureOut_SM")->setText("old");
        EXPECT_EQ(SignInDialog(c.address, "text"), QString()) << c.status.toStdString();
        EXPECT_EQ(Child<QLabel>("statusLabel_SM")->text(), c.status);
        EXPECT_EQ(Child<QLabel>("statusLabel_SM")->styleSheet(), "QLabel { color: red; }");
    }
}

// A locked wallet asks for the passphrase; cancelled, nothing is signed; given, the signature is
// made and the wallet is locked again.
TEST_F(SignVerifyMessageTest, SigningUnlocksForTheSignatureOnly)
{
    ASSERT_TRUE(model->setWalletEncrypted(true, strPass));
    bool fAnswer = false;
    int nAsked = 0;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() {
        nAsked++;
        if (fAnswer) model->setWalletLocked(false, strPass);
    });

    EXPECT_EQ(SignInDialog(Mine(), "text"), QString());
    EXPECT_EQ(Child<QLabel>("statusLabel_SM")->text(), "Wallet unlock was cancelled.");
    EXPECT_EQ(nAsked, 1);

    fAnswer = true;
    const QString strSig = SignInDialog(Mine(), "text");
    EXPECT_EQ(nAsked, 2);
    EXPECT_TRUE(VerifyByCommand(addrMine.ToString(), strSig.toStdString(), "text"));
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
}

TEST_F(SignVerifyMessageTest, ClickingAFieldClearsTheStatus)
{
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QString strSig = SignInDialog(Mine(), "text");
    ASSERT_FALSE(Child<QLabel>("statusLabel_SM")->text().isEmpty());
    QLineEdit* out = Child<QLineEdit>("signatureOut_SM");
    QTest::mouseClick(out, Qt::LeftButton);
    EXPECT_TRUE(Child<QLabel>("statusLabel_SM")->text().isEmpty());
    EXPECT_EQ(out->selectedText(), strSig);

    dialog->showTab_VM(false);
    EXPECT_EQ(Child<QTabWidget>("tabWidget")->currentIndex(), 1);
    VerifyInDialog(Mine(), strSig, "text");
    ASSERT_EQ(Child<QLabel>("statusLabel_VM")->text(), VERIFIED);
    QTest::mouseClick(Child<QPlainTextEdit>("messageIn_VM")->viewport(), Qt::LeftButton);
    EXPECT_TRUE(Child<QLabel>("statusLabel_VM")->text().isEmpty());

    // The clear button empties the tab.
    Child<QPushButton>("clearButton_VM")->click();
    EXPECT_TRUE(Child<QValidatedLineEdit>("addressIn_VM")->text().isEmpty());
    EXPECT_TRUE(Child<QValidatedLineEdit>("signatureIn_VM")->text().isEmpty());
    EXPECT_TRUE(Child<QPlainTextEdit>("messageIn_VM")->toPlainText().isEmpty());
}

// The wallet view opens a new dialog on the asked tab for every request, with the address given.
TEST_F(SignVerifyMessageTest, WalletViewOpensTheAskedTab)
{
    WalletView view;
    view.setWalletModel(model.get());
    view.gotoSignMessageTab(Mine());
    view.gotoVerifyMessageTab(QString());
    const QList<SignVerifyMessageDialog*> dialogs = view.findChildren<SignVerifyMessageDialog*>();
    ASSERT_EQ(dialogs.size(), 2);
    for (SignVerifyMessageDialog* d : dialogs) {
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
    }
    QTabWidget* signTabs = dialogs[0]->findChild<QTabWidget*>("tabWidget");
    QTabWidget* verifyTabs = dialogs[1]->findChild<QTabWidget*>("tabWidget");
    EXPECT_EQ(signTabs->currentIndex(), 0);
    EXPECT_EQ(dialogs[0]->findChild<QValidatedLineEdit*>("addressIn_SM")->text(), Mine());
    EXPECT_EQ(verifyTabs->currentIndex(), 1);
    EXPECT_TRUE(dialogs[1]->findChild<QValidatedLineEdit*>("addressIn_VM")->text().isEmpty());
    for (SignVerifyMessageDialog* d : dialogs)
        d->close();
}
