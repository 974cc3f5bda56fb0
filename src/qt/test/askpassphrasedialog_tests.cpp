// The passphrase dialog on a real wallet: encryption (and the shutdown after it), unlocking fully
// or for mixing and staking only, changing the passphrase; the answers are typed as a user would.

#include "qt/askpassphrasedialog.h"
#include "qt/guimessagebox.h"
#include "qt/walletmodel.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// EncryptAndLock sets this passphrase, and the tests type it through key events.
const char* const PASS = "correct horse battery";

// Fixture that lets a modal dialog run unattended: message boxes are recorded and answered from a
// list, and the shutdown is only counted. The hooks are set on the classes, not on a dialog, so
// they hold for every dialog a test opens until TearDown clears them.
class AskPassphraseDialogTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<WalletModel> model;
    // Boxes in the order shown. A test has to empty this between steps, since TakeBox expects
    // exactly one entry.
    std::vector<GUIMessageBox::Request> vBoxes;
    /** The answers the boxes get, in order; Ok once they run out. */
    std::vector<QMessageBox::StandardButton> vAnswers;
    int nShutdowns = 0;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        model.reset(new WalletModel(wallet, nullptr));
        // With its timer stopped, the model cannot poll the wallet between two steps of a test.
        model->findChild<QTimer*>()->stop();
        GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& r) {
            vBoxes.push_back(r);
            if (vAnswers.empty()) return QMessageBox::Ok;
            // Answers are used up one per box. With {Yes}, the first box gets Yes and a second one
            // gets Ok.
            const QMessageBox::StandardButton answer = vAnswers.front();
            vAnswers.erase(vAnswers.begin());
            return answer;
        });
        AskPassphraseDialog::setShutdownHandler([this]() { nShutdowns++; });
    }

    void TearDown() override
    {
        // Both hooks capture this fixture, so they are removed before it goes away. The model
        // points at the wallet of the base fixture and is therefore destroyed before the base
        // TearDown.
        AskPassphraseDialog::setShutdownHandler({});
        GUIMessageBox::setAnswerer({});
        model.reset();
        WalletModelChainTest::TearDown();
    }

    // Brings the wallet to the Locked state from which the unlock and change tests start. A failed
    // ASSERT returns from this helper only, not from the calling test.
    void EncryptAndLock()
    {
        ASSERT_TRUE(wallet->EncryptWallet(SecureString(PASS)));
        wallet->Lock();
        ASSERT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    }

    // Fields are looked up by object name: 1 takes the current passphrase, 2 the new one and 3 its
    // repetition.
    static QLineEdit* Edit(QDialog& dlg, int n) { return dlg.findChild<QLineEdit*>(QString("passEdit%1").arg(n)); }
    static QPushButton* Ok(QDialog& dlg)
    {
        return dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    // Replaces the field's content by key events. The clear is needed because typing adds to what
    // is there, and tests retype fields after a refused attempt.
    static void Type(QDialog& dlg, int n, const char* text)
    {
        Edit(dlg, n)->clear();
        QTest::keyClicks(Edit(dlg, n), text);
    }
    /** Title and text of the one box shown since the last call. */
    std::pair<std::string, std::string> TakeBox()
    {
        // EXPECT, as ASSERT cannot be used in a function that returns a value; the check for an
        // empty list then keeps back() off an empty vector.
        EXPECT_EQ(vBoxes.size(), 1u);
        if (vBoxes.empty()) return {};
        const GUIMessageBox::Request r = vBoxes.back();
        vBoxes.clear();
        return {r.strTitle.toStdString(), r.strText.toStdString()};
    }
};

TEST_F(AskPassphraseDialogTest, EncryptAsksTwiceConfirmsAndShutsDown)
{
    AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt, nullptr);
    dlg.setModel(model.get());
    EXPECT_EQ(dlg.windowTitle(), QString("Encrypt wallet"));
    EXPECT_TRUE(Edit(dlg, 1)->isHidden());
    EXPECT_FALSE(Edit(dlg, 2)->isHidden());
    EXPECT_TRUE(dlg.findChild<QCheckBox*>("anonymizationCheckBox")->isHidden());
    EXPECT_EQ(Edit(dlg, 2)->echoMode(), QLineEdit::Password);
    // Ok stays disabled until both new-passphrase fields are filled. Differing entries do not
    // disable it; they are reported after the click.
    EXPECT_FALSE(Ok(dlg)->isEnabled());
    Type(dlg, 2, "secret one");
    EXPECT_FALSE(Ok(dlg)->isEnabled());
    Type(dlg, 3, "secret two");
    EXPECT_TRUE(Ok(dlg)->isEnabled());

    // Confirmed, but the entries differ: said so, the dialog stays.
    vAnswers = {QMessageBox::Yes};
    // The confirmation comes before the comparison of the entries, so this click shows two boxes:
    // the question takes the Yes, the error gets the default Ok.
    Ok(dlg)->click();
    ASSERT_EQ(vBoxes.size(), 2u);
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(vBoxes[0].strTitle, QString("Confirm wallet encryption"));
    EXPECT_EQ(vBoxes[0].strText, QString("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR TLX</b>!<br><br>Are you sure you wish to encrypt your wallet?"));
    EXPECT_EQ(vBoxes[0].buttons, QMessageBox::Yes | QMessageBox::Cancel);
    // Drops the question so that TakeBox finds only the error box.
    vBoxes.erase(vBoxes.begin());
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(TakeBox(), std::make_pair(std::string("Wallet encryption failed"), std::string("The supplied passphrases do not match.")));
    // The result is 0 until the dialog is accepted, and QDialog::Rejected has that value too.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unencrypted);
    // The entries survive the mismatch, which is why the next step retypes field 3 alone.
    EXPECT_EQ(Edit(dlg, 3)->text(), QString("secret two"));

    // Not confirmed: closed, nothing encrypted.
    Type(dlg, 3, "secret one");
    vAnswers = {QMessageBox::Cancel};
    Ok(dlg)->click();
    EXPECT_EQ(vBoxes.size(), 1u);
    vBoxes.clear();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unencrypted);
    EXPECT_EQ(nShutdowns, 0);

    AskPassphraseDialog again(AskPassphraseDialog::Encrypt, nullptr);
    again.setModel(model.get());
    Type(again, 2, PASS);
    Type(again, 3, PASS);
    vAnswers = {QMessageBox::Yes};
    Ok(again)->click();
    // ASSERT, because vBoxes[1] is read next. The first box is the question, the second the notice
    // that comes with the shutdown.
    ASSERT_EQ(vBoxes.size(), 2u);
    EXPECT_EQ(vBoxes[1].icon, QMessageBox::Warning);
    EXPECT_EQ(vBoxes[1].strTitle, QString("Wallet encrypted"));
    EXPECT_TRUE(vBoxes[1].strText.startsWith("<qt>TLX will close now to finish the encryption process."));
    EXPECT_TRUE(vBoxes[1].strText.endsWith("new, encrypted wallet.</b></qt>"));
    EXPECT_EQ(nShutdowns, 1);
    EXPECT_EQ(again.result(), QDialog::Accepted);
    // Leaves open whether the wallet ends up locked or unlocked. The explicit Lock after it makes
    // the last check depend on the passphrase.
    EXPECT_NE(model->getEncryptionStatus(), WalletModel::Unencrypted);
    wallet->Lock();
    EXPECT_TRUE(model->setWalletLocked(false, SecureString(PASS)));
}

// The blocks share one wallet and build on each other: locked, unlocked for mixing only, fully
// unlocked, locked again, fully unlocked. Reordering them breaks the status checks.
TEST_F(AskPassphraseDialogTest, UnlockFullyOrForMixingOnly)
{
    EncryptAndLock();
    {
        AskPassphraseDialog dlg(AskPassphraseDialog::UnlockMixingOnly, nullptr);
        QCheckBox* check = dlg.findChild<QCheckBox*>("anonymizationCheckBox");
        // The constructor ticks the box for this mode and setModel then sets it from the wallet's
        // state, so it is checked both before and after setModel.
        EXPECT_TRUE(check->isChecked());
        dlg.setModel(model.get());
        EXPECT_EQ(dlg.windowTitle(), QString("Unlock wallet"));
        EXPECT_FALSE(check->isHidden());
        // The wallet is locked, not unlocked for mixing: the box starts unticked.
        EXPECT_FALSE(check->isChecked());
        EXPECT_TRUE(Edit(dlg, 2)->isHidden());
        EXPECT_TRUE(Edit(dlg, 3)->isHidden());
        EXPECT_FALSE(Ok(dlg)->isEnabled());

        Type(dlg, 1, "wrong horse");
        Ok(dlg)->click();
        EXPECT_EQ(TakeBox(), std::make_pair(std::string("Wallet unlock failed"),
                                            std::string("The passphrase entered for the wallet decryption was incorrect.")));
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);

        // The failed attempt left the dialog open, so the same one is used again, now with the box
        // ticked.
        Type(dlg, 1, PASS);
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_TRUE(check->isChecked());
        Ok(dlg)->click();
        EXPECT_TRUE(vBoxes.empty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::UnlockedForAnonymizationOnly);
    }
    {
        // Asked again while unlocked for mixing only: ticked.
        AskPassphraseDialog dlg(AskPassphraseDialog::UnlockMixingOnly, nullptr);
        dlg.setModel(model.get());
        QCheckBox* check = dlg.findChild<QCheckBox*>("anonymizationCheckBox");
        EXPECT_TRUE(check->isChecked());
        // Unticking the box makes the same passphrase widen the unlock from mixing only to full.
        QTest::mouseClick(check, Qt::LeftButton);
        Type(dlg, 1, PASS);
        Ok(dlg)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);
    }
    // Without this the wallet would already be unlocked and the status check below would prove
    // nothing.
    wallet->Lock();
    {
        AskPassphraseDialog dlg(AskPassphraseDialog::Unlock, nullptr);
        dlg.setModel(model.get());
        EXPECT_TRUE(dlg.findChild<QCheckBox*>("anonymizationCheckBox")->isHidden());
        Type(dlg, 1, PASS);
        Ok(dlg)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);
    }
    {
        // Decrypt mode ends in the failure box even with the right passphrase, and the wallet
        // keeps its encryption.
        AskPassphraseDialog dlg(AskPassphraseDialog::Decrypt, nullptr);
        dlg.setModel(model.get());
        EXPECT_EQ(dlg.windowTitle(), QString("Decrypt wallet"));
        Type(dlg, 1, PASS);
        Ok(dlg)->click();
        EXPECT_EQ(TakeBox(), std::make_pair(std::string("Wallet decryption failed"),
                                            std::string("The passphrase entered for the wallet decryption was incorrect.")));
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_NE(model->getEncryptionStatus(), WalletModel::Unencrypted);
    }
}

TEST_F(AskPassphraseDialogTest, ChangePassphrase)
{
    EncryptAndLock();
    AskPassphraseDialog dlg(AskPassphraseDialog::ChangePass, nullptr);
    dlg.setModel(model.get());
    EXPECT_EQ(dlg.windowTitle(), QString("Change passphrase"));
    Type(dlg, 1, "wrong horse");
    Type(dlg, 2, "new horse");
    // Changing needs all three fields filled, so two are not enough.
    EXPECT_FALSE(Ok(dlg)->isEnabled());
    Type(dlg, 3, "new horse");
    EXPECT_TRUE(Ok(dlg)->isEnabled());
    Ok(dlg)->click();
    // The two new entries agree here, so the refusal comes from the old passphrase alone.
    EXPECT_EQ(TakeBox(), std::make_pair(std::string("Wallet encryption failed"),
                                        std::string("The passphrase entered for the wallet decryption was incorrect.")));
    EXPECT_EQ(dlg.result(), 0);

    Type(dlg, 1, PASS);
    // Now the old passphrase is right and only the repetition differs, by one letter at the end.
    Type(dlg, 3, "new horses");
    Ok(dlg)->click();
    EXPECT_EQ(TakeBox(), std::make_pair(std::string("Wallet encryption failed"), std::string("The supplied passphrases do not match.")));
    EXPECT_EQ(dlg.result(), 0);

    Type(dlg, 3, "new horse");
    Ok(dlg)->click();
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(TakeBox(), std::make_pair(std::string("Wallet encrypted"), std::string("Wallet passphrase was successfully changed.")));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // The old passphrase is tried first, before the new one unlocks the wallet.
    EXPECT_FALSE(model->setWalletLocked(false, SecureString(PASS)));
    EXPECT_TRUE(model->setWalletLocked(false, SecureString("new horse")));
}

TEST_F(AskPassphraseDialogTest, NoModelDoesNothing)
{
    AskPassphraseDialog dlg(AskPassphraseDialog::Unlock, nullptr);
    // click() has no effect on a disabled button, so the field is filled to let the click reach
    // the dialog's handler, which must return without a box.
    Type(dlg, 1, PASS);
    Ok(dlg)->click();
    EXPECT_TRUE(vBoxes.empty());
    EXPECT_EQ(dlg.result(), 0);
}

TEST(AskPassphraseDialogFields, CapsLockWarningLengthLimitAndBlanking)
{
    // Declared outside the block because the lambda below still appends to it while the dialog is
    // being destroyed.
    QStringList vTexts;
    {
        AskPassphraseDialog dlg(AskPassphraseDialog::ChangePass, nullptr);
        QLineEdit* edit = dlg.findChild<QLineEdit*>("passEdit1");
        QLabel* caps = dlg.findChild<QLabel*>("capsLabel");
        const QString strWarning("Warning: The Caps Lock key is on!");

        // Caps Lock is inferred from letter case and Shift. 'A' without Shift or 'a' with Shift
        // means on; 'a' without Shift or 'A' with Shift means off. A digit tells nothing, so '7'
        // leaves the warning as it was.
        QTest::keyClick(edit, 'A');
        EXPECT_EQ(caps->text(), strWarning);
        QTest::keyClick(edit, '7');
        EXPECT_EQ(caps->text(), strWarning);
        QTest::keyClick(edit, 'a');
        EXPECT_TRUE(caps->text().isEmpty());
        QTest::keyClick(edit, 'a', Qt::ShiftModifier);
        EXPECT_EQ(caps->text(), strWarning);
        QTest::keyClick(edit, 'A', Qt::ShiftModifier);
        EXPECT_TRUE(caps->text().isEmpty());
        // The Caps Lock key itself reaches the dialog and flips the warning.
        QTest::keyClick(&dlg, Qt::Key_CapsLock);
        EXPECT_EQ(caps->text(), strWarning);
        QTest::keyClick(&dlg, Qt::Key_CapsLock);
        EXPECT_TRUE(caps->text().isEmpty());

        QLineEdit* edit2 = dlg.findChild<QLineEdit*>("passEdit2");
        // setText fills the field to its limit of 1024 characters, so the typed 'y' has to be
        // dropped.
        edit2->setText(QString(1024, 'x'));
        QTest::keyClick(edit2, 'y');
        EXPECT_EQ(edit2->text().size(), 1024);

        EXPECT_EQ(edit->text(), QString("A7aaA"));
        // Connected after the typing, so the only change recorded is the one made by the
        // destructor.
        QObject::connect(edit, &QLineEdit::textChanged, [&](const QString& s) { vTexts.append(s); });
    }
    // On the way out the field was overwritten with as many blanks.
    ASSERT_EQ(vTexts.size(), 1);
    // Five blanks for the five characters of "A7aaA".
    EXPECT_EQ(vTexts[0], QString("     "));
}

} // namespace
