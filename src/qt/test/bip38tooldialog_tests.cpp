// The BIP38 tool on a wallet of an in-process chain: the published keys go through the encrypt
// and decrypt tabs and back; an import finds the key's old payments as bip38decrypt does; a held
// key keeps its label; the decrypted key is forgotten on clear and after an import.

#include "qt/bip38tooldialog.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/walletmodel.h"
#include "qt/test/walletmodel_fixture.h"

#include "bip38.h"
#include "rpcdump.h"
#include "script/standard.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One entry of the vector file. The secret and the compression flag are not read directly but
// taken from the entry's WIF text; strAddress is empty when the entry names no address.
struct PublishedKey {
    std::string strName;
    std::string strPassphrase;
    std::string strEncrypted;
    std::string strAddress; // in the document's address format
    std::vector<unsigned char> vchSecret;
    bool fCompressed = false;
};

/** The published keys without EC multiplication whose passphrase is printable text. */
std::vector<PublishedKey> PublishedKeys()
{
    // The environment variable overrides the directory set at build time, so the vectors can be
    // read from elsewhere without rebuilding.
    const char* pszDir = std::getenv("TOLVA_TESTVECTORS");
    const std::string strPath = std::string(pszDir ? pszDir : TOLVA_TESTVECTORS_DIR) + "/bip38.txt";
    std::ifstream file(strPath);
    EXPECT_TRUE(file.good()) << strPath;
    // The list starts with one empty entry for lines to go into. A blank line opens a new one only
    // if the last has content, so several blank lines in a row leave no empty entries between.
    std::vector<std::map<std::string, std::string>> entries(1);
    std::string line;
    while (std::getline(file, line)) {
        // Tested before the blank line, so a comment inside an entry does not end it.
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty()) {
            if (!entries.back().empty()) entries.emplace_back();
            continue;
        }
        // Splits at the first " = ", so a value may contain the separator itself: "passphrase = a
        // = b" gives "a = b". Lines without it are ignored.
        const size_t nPos = line.find(" = ");
        if (nPos != std::string::npos) entries.back()[line.substr(0, nPos)] = line.substr(nPos + 3);
    }
    std::vector<PublishedKey> keys;
    for (auto& e : entries) {
        // Uses count() because operator[] would insert the missing name. For the other fields that
        // is wanted: a missing one reads as an empty string.
        if (!e.count("passphrase") || e["section"].find("EC multiply") == 0) continue;
        PublishedKey k;
        k.strName = e["section"] + " / test " + e["test"];
        k.strPassphrase = e["passphrase"];
        k.strEncrypted = e["encrypted"];
        k.strAddress = e["address"];
        std::vector<unsigned char> vchWif;
        EXPECT_TRUE(DecodeBase58Check(e["wif"], vchWif)) << k.strName;
        // The decoded WIF is a version byte, 32 secret bytes and, for a compressed key, one more
        // byte: 33 bytes in all or 34. Anything shorter is skipped, as the range below needs 33.
        if (vchWif.size() < 33) continue;
        k.vchSecret.assign(vchWif.begin() + 1, vchWif.begin() + 33);
        k.fCompressed = vchWif.size() == 34;
        keys.push_back(k);
    }
    return keys;
}

/** The key's address with the document's version byte 0x00. */
std::string DocumentAddress(const CKey& key)
{
    // BIP38 derives its salt from the address text, so the published result can be reproduced only
    // with the address in the document's format, not with this network's.
    const CKeyID id = key.GetPubKey().GetID();
    std::vector<unsigned char> vch(1, 0x00);
    vch.insert(vch.end(), id.begin(), id.end());
    return EncodeBase58Check(vch);
}

class Bip38ToolTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<Bip38ToolDialog> dialog;
    CWallet* pwalletMainSaved = nullptr;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        // bip38decrypt is called without a wallet argument, so the global is pointed at the test
        // wallet. The old value is kept for TearDown to put back.
        pwalletMainSaved = pwalletMain;
        pwalletMain = wallet;
        options.reset(new OptionsModel());
        model.reset(new WalletModel(wallet, options.get()));
        // Stops the model's timers at any depth, so that no timeout changes the wallet's state
        // during a test.
        for (QTimer* timer : model->findChildren<QTimer*>())
            timer->stop();
        NewDialog();
    }

    void TearDown() override
    {
        // Reverse order of creation: the dialog points at the model, and the model at the options
        // and the wallet.
        dialog.reset();
        model.reset();
        options.reset();
        pwalletMain = pwalletMainSaved;
        WalletModelChainTest::TearDown();
    }

    void NewDialog()
    {
        dialog.reset(new Bip38ToolDialog(nullptr));
        dialog->setModel(model.get());
    }

    // Finds a widget by type and object name. A name that is not found is reported here, so the
    // failure shows which widget was meant.
    template <typename T>
    T* Child(const char* name) const
    {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString Status(const char* name) const { return Child<QLabel>(name)->text(); }

    // Fills in the encrypt tab, clicks and returns the output field. An empty result means that
    // the dialog refused; the reason is then in statusLabel_ENC.
    QString EncryptInDialog(const QString& address, const QString& passphrase)
    {
        Child<QValidatedLineEdit>("addressIn_ENC")->setText(address);
        Child<QLineEdit>("passphraseIn_ENC")->setText(passphrase);
        Child<QPushButton>("encryptKeyButton_ENC")->click();
        return Child<QLineEdit>("encryptedKeyOut_ENC")->text();
    }

    // Returns nothing: the tests read the key, the address and the status from the tab's own
    // fields.
    void DecryptInDialog(const QString& encrypted, const QString& passphrase)
    {
        Child<QValidatedLineEdit>("encryptedKeyIn_DEC")->setText(encrypted);
        Child<QLineEdit>("passphraseIn_DEC")->setText(passphrase);
        Child<QPushButton>("decryptKeyButton_DEC")->click();
    }

    void Import() { Child<QPushButton>("importAddressButton_DEC")->click(); }

    // This network's form of the address, as the dialog shows it; DocumentAddress gives the other
    // form for the same key.
    static std::string Address(const CKey& key) { return CNorvaneAddress(key.GetPubKey().GetID()).ToString(); }

    // A fresh random key on each call, hence one the wallet does not hold.
    static CKey NewKey()
    {
        CKey key;
        key.MakeNewKey(true);
        return key;
    }

    /** The BIP38 text of key under the passphrase, for this network's address. */
    static std::string Encrypt(const CKey& key, const std::string& strPass)
    {
        return BIP38_Encrypt(Address(key), strPass, key.GetPrivKey_256(), key.IsCompressed());
    }
};

const QString DATA_NOT_VALID = "Data Not Valid. Please try again.";

} // namespace

TEST_F(Bip38ToolTest, PublishedKeysRoundTrip)
{
    const std::vector<PublishedKey> keys = PublishedKeys();
    ASSERT_FALSE(keys.empty());
    for (const PublishedKey& k : keys) {
        SCOPED_TRACE(k.strName);
        CKey key;
        // The compression flag has to be right as well as the secret: it changes the public key's
        // bytes and with them the address.
        key.SetFromBytes(k.vchSecret.begin(), k.vchSecret.end(), k.fCompressed);
        ASSERT_TRUE(key.IsValid());
        // The call the dialog makes gives the published text for the document's address.
        if (!k.strAddress.empty()) {
            EXPECT_EQ(DocumentAddress(key), k.strAddress);
        }
        // BIP38 without EC multiplication uses no random input, so the text can be compared
        // exactly.
        EXPECT_EQ(BIP38_Encrypt(DocumentAddress(key), k.strPassphrase, key.GetPrivKey_256(), k.fCompressed), k.strEncrypted);

        {
            // The dialog encrypts only keys the wallet holds, so the key is added first. The block
            // releases cs_wallet before the dialog is used.
            LOCK(wallet->cs_wallet);
            ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
        }
        const QString strAddress = QString::fromStdString(Address(key));
        const QString strEncrypted = EncryptInDialog(strAddress, QString::fromStdString(k.strPassphrase));
        EXPECT_EQ(strEncrypted.toStdString(), Encrypt(key, k.strPassphrase));
        // The first three characters follow from the format's prefix and flag byte, so they match
        // the published text although the rest differs with the address.
        EXPECT_EQ(strEncrypted.left(3), QString::fromStdString(k.strEncrypted.substr(0, 3)));
        EXPECT_EQ(Status("statusLabel_ENC"), QString());

        DecryptInDialog(strEncrypted, QString::fromStdString(k.strPassphrase));
        // The decrypted key is shown as the hex of its 32 bytes, not as WIF.
        EXPECT_EQ(Child<QLineEdit>("decryptedKeyOut_DEC")->text().toStdString(), HexStr(k.vchSecret));
        EXPECT_EQ(Child<QLineEdit>("addressOut_DEC")->text(), strAddress);
        EXPECT_EQ(Status("statusLabel_DEC"), QString());
    }
}

TEST_F(Bip38ToolTest, PassphraseCharacters)
{
    // 10 digits, 26 small and 26 capital letters and 32 special characters make 94.
    EXPECT_EQ(validChar.size(), 94);
    EXPECT_EQ(specialChar.size(), 32);
    struct Case {
        QString strPassphrase;
        bool fValid;
        QString strInvalid;
    };
    const std::vector<Case> cases = {
        {QString(), true, QString()},
        {"Abc09" + specialChar, true, QString()},
        {"two words", false, " "},
        {"tab\there", false, "\t"},
        {QString::fromUtf8("caf\xc3\xa9!"), false, QString::fromUtf8("\xc3\xa9")},
    };
    // strInvalid is new for each case, so a valid passphrase is also shown to leave it untouched.
    // In the last case the accented letter is two bytes in UTF-8 but one character in the result,
    // and the allowed "!" after it is not reported.
    for (const Case& c : cases) {
        QString strInvalid;
        EXPECT_EQ(isValidPassphrase(c.strPassphrase, strInvalid), c.fValid) << c.strPassphrase.toStdString();
        EXPECT_EQ(strInvalid, c.strInvalid);
    }
}

TEST_F(Bip38ToolTest, EncryptFailures)
{
    const QString mine = QString::fromStdString(addrMine.ToString());
    // A well-formed address that names a script, so it passes the address check and fails only
    // where a key is needed.
    const QString script = QString::fromStdString(CNorvaneAddress(CScriptID(CScript() << OP_TRUE)).ToString());
    const QString outside = QString::fromStdString(OutsideAddress().ToString());
    struct Case {
        QString strAddress;
        QString strPassphrase;
        QString strStatus;
        bool fFieldValid;
    };
    // In the first message the refused character, a space, stands between two literal spaces,
    // which makes three in a row. Only the script address leaves the field marked.
    const std::vector<Case> cases = {
        {mine, "a b", "The entered passphrase is invalid.   is not valid Allowed: 0-9,a-z,A-Z," + specialChar, true},
        {"not an address", "pass", "The entered address is invalid. Please check the address and try again.", true},
        {script, "pass", "The entered address does not refer to a key. Please check the address and try again.", false},
        {outside, "pass", "Private key for the entered address is not available.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strStatus.toStdString());
        // Clears the status, the output and the field's mark, so that nothing from the previous
        // case can satisfy the checks.
        Child<QPushButton>("clearButton_ENC")->click();
        EXPECT_EQ(EncryptInDialog(c.strAddress, c.strPassphrase), QString());
        EXPECT_EQ(Status("statusLabel_ENC"), c.strStatus);
        EXPECT_EQ(Child<QLabel>("statusLabel_ENC")->styleSheet(), "QLabel { color: red; }");
        EXPECT_EQ(Child<QValidatedLineEdit>("addressIn_ENC")->styleSheet().isEmpty(), c.fFieldValid);
    }
}

TEST_F(Bip38ToolTest, ImportFindsOldPaymentsLikeTheCommand)
{
    // Two outside keys, each paid before either is known to the wallet.
    const CKey keyDialog = NewKey();
    const CKey keyCommand = NewKey();
    const CTransaction txDialog = Fund({7 * COIN}, GetScriptForDestination(keyDialog.GetPubKey().GetID()));
    const CTransaction txCommand = Fund({7 * COIN}, GetScriptForDestination(keyCommand.GetPubKey().GetID()));
    // The payment is in the chain, but the wallet does not track it while it lacks the key.
    EXPECT_FALSE(wallet->mapWallet.count(txDialog.GetHash()));

    DecryptInDialog(QString::fromStdString(Encrypt(keyDialog, "dialog pass")), "dialog pass");
    EXPECT_EQ(Child<QLineEdit>("addressOut_DEC")->text().toStdString(), Address(keyDialog));
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), "Successfully Added Private Key To Wallet");
    EXPECT_EQ(Child<QLabel>("statusLabel_DEC")->styleSheet(), "QLabel { color: green; }");
    // The dialog's own rescan found the payment, before the command rescans again.
    EXPECT_TRUE(wallet->mapWallet.count(txDialog.GetHash()));
    // The dialog's rescan passes over the other payment, since its key is still unknown. The
    // command therefore has to find it by a rescan of its own.
    EXPECT_FALSE(wallet->mapWallet.count(txCommand.GetHash()));

    json_spirit::Array params;
    // The command takes the passphrase first and the encrypted key second.
    params.push_back("command pass");
    params.push_back(Encrypt(keyCommand, "command pass"));
    bip38decrypt(params, false);

    LOCK2(cs_main, wallet->cs_wallet);
    // Both ways of importing must leave the same traces: key, address book entry, payment and
    // creation time.
    for (const auto& pair : {std::make_pair(keyDialog, txDialog), std::make_pair(keyCommand, txCommand)}) {
        const CKeyID id = pair.first.GetPubKey().GetID();
        EXPECT_TRUE(wallet->HaveKey(id));
        ASSERT_TRUE(wallet->mapAddressBook.count(id));
        EXPECT_EQ(wallet->mapAddressBook[id].name, "");
        EXPECT_EQ(wallet->mapAddressBook[id].purpose, "receive");
        ASSERT_TRUE(wallet->mapWallet.count(pair.second.GetHash()));
        EXPECT_EQ(wallet->mapWallet[pair.second.GetHash()].GetCredit(OWNED_SPENDABLE), 7 * COIN);
        // A creation time one second after the epoch makes the key older than any payment to it.
        EXPECT_EQ(wallet->mapKeyMetadata[id].nCreateTime, 1);
    }
}

TEST_F(Bip38ToolTest, HeldKeyKeepsItsLabel)
{
    CKey keyMine;
    CKeyID idMine;
    ASSERT_TRUE(addrMine.GetKeyID(idMine));
    ASSERT_TRUE(wallet->GetKey(idMine, keyMine));
    // The wallet's own key, encrypted and decrypted again, so the import meets a key that is
    // already held.
    DecryptInDialog(QString::fromStdString(Encrypt(keyMine, "p")), "p");
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), "Key Already Held By Wallet");
    LOCK(wallet->cs_wallet);
    EXPECT_EQ(wallet->mapAddressBook[idMine].name, "mine");
}

TEST_F(Bip38ToolTest, ImportRefusesWhatWasNotDecrypted)
{
    const CKey key = NewKey();
    // Nothing decrypted yet.
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), DATA_NOT_VALID);

    // An address edited after decrypting is not the key's.
    DecryptInDialog(QString::fromStdString(Encrypt(key, "p")), "p");
    // The key is still in the dialog; only the address no longer matches it, and that alone must
    // stop the import.
    Child<QLineEdit>("addressOut_DEC")->setText(QString::fromStdString(addrMine.ToString()));
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), DATA_NOT_VALID);

    // A failed decryption keeps the earlier result.
    DecryptInDialog(QString::fromStdString(Encrypt(key, "p")), "p");
    DecryptInDialog(QString::fromStdString(Encrypt(key, "p")), "wrong");
    EXPECT_EQ(Status("statusLabel_DEC"), "Failed to decrypt. Please check the key and passphrase and try again.");
    EXPECT_EQ(Child<QLineEdit>("addressOut_DEC")->text().toStdString(), Address(key));

    // Clearing forgets the key: nothing is left to import.
    Child<QPushButton>("clearButton_DEC")->click();
    EXPECT_EQ(Child<QLineEdit>("decryptedKeyOut_DEC")->text(), QString());
    EXPECT_EQ(Child<QLineEdit>("addressOut_DEC")->text(), QString());
    // The address is put back by hand, so the refusal that follows is due to the forgotten key and
    // not to an empty address field.
    Child<QLineEdit>("addressOut_DEC")->setText(QString::fromStdString(Address(key)));
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), DATA_NOT_VALID);
    EXPECT_FALSE(wallet->HaveKey(key.GetPubKey().GetID()));

    // After an import the key is gone from the dialog too.
    DecryptInDialog(QString::fromStdString(Encrypt(key, "p")), "p");
    Import();
    // Says added rather than already held, which also confirms that none of the refused imports
    // above stored the key.
    EXPECT_EQ(Status("statusLabel_DEC"), "Successfully Added Private Key To Wallet");
    EXPECT_EQ(Child<QLineEdit>("decryptedKeyOut_DEC")->text(), QString());
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), DATA_NOT_VALID);

    // Closing forgets it as well.
    DecryptInDialog(QString::fromStdString(Encrypt(NewKey(), "p")), "p");
    dialog->reject();
    EXPECT_EQ(Child<QLineEdit>("passphraseIn_DEC")->text(), QString());
    Import();
    EXPECT_EQ(Status("statusLabel_DEC"), DATA_NOT_VALID);
}

TEST_F(Bip38ToolTest, EncryptingALockedWalletAsksAndRelocks)
{
    ASSERT_TRUE(model->setWalletEncrypted(true, "lock pass"));
    bool fAnswer = false;
    // Stands in for the unlock dialog. The lambda runs directly inside the signal, so the wallet
    // is already unlocked when the emitting code goes on. While fAnswer is false it does nothing,
    // which the tool reports as a cancelled unlock.
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() {
        if (fAnswer) model->setWalletLocked(false, "lock pass");
    });
    const QString mine = QString::fromStdString(addrMine.ToString());
    EXPECT_EQ(EncryptInDialog(mine, "p"), QString());
    EXPECT_EQ(Status("statusLabel_ENC"), "Wallet unlock was cancelled.");
    fAnswer = true;
    EXPECT_FALSE(EncryptInDialog(mine, "p").isEmpty());
    // The unlock lasts only for the encryption; afterwards the wallet is locked again.
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
}
