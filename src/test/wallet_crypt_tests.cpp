#include "wallet.h"

#include "crypter.h"
#include "db.h"
#include "key.h"
#include "primitives/transaction.h"
#include "random.h"
#include "rpcserver.h"
#include "util.h"
#include "utiltime.h"
#include "walletdb.h"
#include "walletdb_env.h"
#include "test/node_harness.h"
#include "test/test_tolva.h"
#include "test/wallet_test_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

/** Every record of a wallet file: its type, the rest of its key and its value. */
struct Record {
    std::string strType;
    std::vector<char> vchKey;
    std::vector<char> vchValue;
};

std::vector<Record> ReadRecords(const std::string& strFile = "wallet.dat")
{
    std::vector<Record> vRecords;
    CWalletDB walletdb(strFile, "r");
    Dbc* pcursor = walletdb.GetCursor();
    EXPECT_NE(pcursor, nullptr);
    for (int i = 0; pcursor && i < 100000; i++) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
        if (walletdb.ReadAtCursor(pcursor, ssKey, ssValue) != 0)
            break;
        Record record;
        ssKey >> record.strType;
        record.vchKey.assign(ssKey.begin(), ssKey.end());
        record.vchValue.assign(ssValue.begin(), ssValue.end());
        vRecords.push_back(record);
    }
    if (pcursor)
        pcursor->close();
    return vRecords;
}

size_t CountType(const std::vector<Record>& vRecords, const std::string& strType)
{
    return std::count_if(vRecords.begin(), vRecords.end(), [&](const Record& r) { return r.strType == strType; });
}

template <typename T>
T Decode(const std::vector<char>& vch)
{
    CDataStream ss(vch, SER_DISK, CLIENT_VERSION);
    T value;
    ss >> value;
    return value;
}

std::string ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/** Whether the file holds the secret's 32 bytes anywhere. */
bool FileHolds(const fs::path& path, const CKey& key)
{
    const std::string strSecret(reinterpret_cast<const char*>(key.begin()), 32);
    return ReadFileBytes(path).find(strSecret) != std::string::npos;
}

/** The files of the data directory that hold the secret's 32 bytes anywhere. */
std::vector<std::string> FilesHolding(const fs::path& pathDir, const CKey& key)
{
    const std::string strSecret(reinterpret_cast<const char*>(key.begin()), 32);
    std::vector<std::string> vFiles;
    for (fs::recursive_directory_iterator it(pathDir), end; it != end; ++it) {
        if (!fs::is_regular_file(it->path()))
            continue;
        if (ReadFileBytes(it->path()).find(strSecret) != std::string::npos)
            vFiles.push_back(it->path().filename().string());
    }
    return vFiles;
}

/**
 * The key records of the wallet file loaded into a new wallet after the environment was closed
 * and reopened, as the next start of the program would find them.
 */
std::unique_ptr<CWallet> Restart()
{
    bitdb.Flush(false);
    bitdb.Close();
    std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
    LOCK(pwallet->cs_wallet);
    for (const Record& record : ReadRecords()) {
        CDataStream ssKey(record.vchKey, SER_DISK, CLIENT_VERSION);
        CDataStream ssValue(record.vchValue, SER_DISK, CLIENT_VERSION);
        if (record.strType == "mkey") {
            unsigned int nID;
            ssKey >> nID;
            ssValue >> pwallet->mapMasterKeys[nID];
            pwallet->nMasterKeyMaxID = std::max(pwallet->nMasterKeyMaxID, nID);
        } else if (record.strType == "ckey") {
            CPubKey pubkey;
            std::vector<unsigned char> vchCrypted;
            ssKey >> pubkey;
            ssValue >> vchCrypted;
            EXPECT_TRUE(pwallet->LoadCryptedKey(pubkey, vchCrypted));
        } else if (record.strType == "key") {
            CPubKey pubkey;
            CPrivKey privkey;
            ssKey >> pubkey;
            ssValue >> privkey;
            CKey key;
            EXPECT_TRUE(key.Load(privkey, pubkey, false));
            EXPECT_TRUE(pwallet->LoadKey(key, pubkey));
        }
    }
    return pwallet;
}

class WalletCryptTest : public WalletNetworkTest
{
protected:
    TempWalletDataDir datadir;
    std::function<int64_t()> fnClockSaved = fnDerivationClockMillis;
    std::string strMiscWarningSaved = strMiscWarning;
    int64_t nFakeMillis = 0;

    void SetUp() override
    {
        WalletNetworkTest::SetUp();
        // The data directory's destructor restores the options.
        mapArgs["-keypool"] = "3";
        // Every timed derivation seems to take 5 s, so that calibrations give the least rounds at once.
        fnDerivationClockMillis = [this] { return nFakeMillis += 5000; };
    }

    void TearDown() override
    {
        fnDerivationClockMillis = fnClockSaved;
        fnMasterKeyWriteFaultForTest = nullptr;
        fnRewriteFaultForTest = nullptr;
        strMiscWarning = strMiscWarningSaved;
        WalletNetworkTest::TearDown();
    }

    /**
     * A plain wallet file with four keys, a key pool of four more and two transactions; vKeys
     * gets every private key the wallet holds.
     */
    std::unique_ptr<CWallet> NewPlainWallet(std::vector<CKey>& vKeys, std::vector<uint256>& vTxHashes)
    {
        std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        EXPECT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        LOCK(pwallet->cs_wallet);
        for (int i = 0; i < 4; i++)
            pwallet->GenerateNewKey();
        EXPECT_TRUE(pwallet->TopUpKeyPool());

        std::set<CKeyID> setIds;
        pwallet->GetKeys(setIds);
        EXPECT_EQ(setIds.size(), 8u);
        for (const CKeyID& id : setIds) {
            CKey key;
            EXPECT_TRUE(pwallet->GetKey(id, key));
            vKeys.push_back(key);
        }

        CWalletDB walletdb("wallet.dat");
        for (int i = 0; i < 2; i++) {
            CMutableTransaction mtx;
            mtx.nLockTime = 100 + i;
            mtx.vout.resize(1);
            mtx.vout[0].nValue = 1000 + i;
            mtx.vout[0].scriptPubKey = GetScriptForDestination(vKeys[i].GetPubKey().GetID());
            CWalletTx wtx{CTransaction(mtx)};
            EXPECT_TRUE(walletdb.WriteTx(wtx.GetHash(), wtx));
            vTxHashes.push_back(wtx.GetHash());
        }
        return pwallet;
    }

    /** Every key in vKeys gives its own secret back. */
    static void ExpectKeysUsable(const CWallet& wallet, const std::vector<CKey>& vKeys)
    {
        for (const CKey& key : vKeys) {
            CKey keyOut;
            ASSERT_TRUE(wallet.GetKey(key.GetPubKey().GetID(), keyOut));
            EXPECT_TRUE(std::equal(key.begin(), key.end(), keyOut.begin()));
        }
    }
};

} // namespace

TEST_F(WalletCryptTest, CalibrationAimsAtATenthOfASecondAndNeverGoesBelowTheLeast)
{
    const std::vector<unsigned char> vchSalt(8, 0x5a);
    struct Case {
        unsigned int nCurrentRounds;
        std::vector<int64_t> vClock;
        unsigned int nExpected;
    };
    const std::vector<Case> vCases = {
        // 25,000 rounds in 10 ms give 250,000; those take 100 ms, so the mean stays 250,000.
        {0, {0, 10, 10, 110}, 250000},
        // 25,000 rounds in 5 s give 500, which take 100 ms: the mean of 500 is raised to the least.
        {0, {0, 5000, 5000, 5100}, MIN_DERIVE_ITERATIONS},
        // A changed passphrase starts from the current rounds: 50,000 in 20 ms give 250,000, those
        // in 125 ms give 200,000, and the mean is 225,000.
        {50000, {0, 20, 20, 145}, 225000},
        // Times too short to measure bound nothing.
        {0, {7, 7}, MIN_DERIVE_ITERATIONS},
        {0, {0, 10, 10, 10}, MIN_DERIVE_ITERATIONS},
    };
    for (const Case& c : vCases) {
        size_t nRead = 0;
        fnDerivationClockMillis = [&] { return c.vClock.at(std::min(nRead++, c.vClock.size() - 1)); };
        EXPECT_EQ(CalibrateDeriveIterations("passphrase", vchSalt, 0, c.nCurrentRounds), c.nExpected)
            << c.nCurrentRounds << " " << c.vClock[1];
        EXPECT_EQ(nRead, c.vClock.size());
    }
}

TEST_F(WalletCryptTest, EncryptingLeavesNoPlainKeyInTheFileAndEndsLocked)
{
    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);
    std::set<int64_t> setOldPool;
    {
        LOCK(pwallet->cs_wallet);
        setOldPool = pwallet->setKeyPool;
    }
    std::vector<CPubKey> vOldPoolKeys;
    for (const Record& record : ReadRecords())
        if (record.strType == "pool")
            vOldPoolKeys.push_back(Decode<CKeyPool>(record.vchValue).vchPubKey);
    ASSERT_EQ(vOldPoolKeys.size(), 4u);

    // The scan finds the keys while they are plain.
    bitdb.Flush(false);
    for (const CKey& key : vKeys)
        EXPECT_FALSE(FilesHolding(datadir.NetDir(), key).empty());

    bool fStatusRaised = false;
    pwallet->NotifyStatusChanged.connect([&](CCryptoKeyStore*) { fStatusRaised = true; });
    ASSERT_TRUE(pwallet->EncryptWallet("correct horse"));
    EXPECT_TRUE(fStatusRaised);
    EXPECT_TRUE(pwallet->IsCrypted());
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->fWalletUnlockAnonymizeOnly);
    EXPECT_EQ(pwallet->GetVersion(), FEATURE_LATEST);
    EXPECT_FALSE(IsWalletRewritePending("wallet.dat"));

    const std::vector<Record> vRecords = ReadRecords();
    EXPECT_EQ(CountType(vRecords, "key"), 0u);
    EXPECT_EQ(CountType(vRecords, "wkey"), 0u);
    EXPECT_EQ(CountType(vRecords, "mkey"), 1u);
    // The former keys and three fresh pool keys.
    EXPECT_EQ(CountType(vRecords, "ckey"), vKeys.size() + 3);
    EXPECT_EQ(CountType(vRecords, "tx"), vTxHashes.size());
    std::set<int64_t> setPoolRecords;
    for (const Record& record : vRecords) {
        if (record.strType == "mkey") {
            EXPECT_EQ(Decode<unsigned int>(record.vchKey), 1u);
        }
        if (record.strType == "minversion") {
            EXPECT_EQ(Decode<int>(record.vchValue), FEATURE_LATEST);
        }
        if (record.strType == "pool") {
            setPoolRecords.insert(Decode<int64_t>(record.vchKey));
            const CPubKey pubkey = Decode<CKeyPool>(record.vchValue).vchPubKey;
            EXPECT_EQ(std::count(vOldPoolKeys.begin(), vOldPoolKeys.end(), pubkey), 0);
        }
    }
    EXPECT_EQ(setPoolRecords, (std::set<int64_t>{1, 2, 3}));
    EXPECT_EQ(CountType(vRecords, "minversion"), 1u);

    // No page of the file keeps a plain key; the database logs written before the encryption
    // still do until the node stops (the encryption command stops it), and then nothing in the
    // data directory does.
    bitdb.Flush(false);
    for (const CKey& key : vKeys)
        EXPECT_FALSE(FileHolds(datadir.NetDir() / "wallet.dat", key));
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.IsOpen());
    for (const CKey& key : vKeys)
        EXPECT_EQ(FilesHolding(datadir.NetDir(), key), std::vector<std::string>());

    // The same keys come back, the old pool keys among them.
    ASSERT_TRUE(pwallet->Unlock("correct horse"));
    ExpectKeysUsable(*pwallet, vKeys);

    // A second encryption changes nothing.
    pwallet->Lock();
    EXPECT_FALSE(pwallet->EncryptWallet("other"));
    EXPECT_EQ(pwallet->mapMasterKeys.size(), 1u);
    EXPECT_EQ(CountType(ReadRecords(), "mkey"), 1u);
    EXPECT_TRUE(pwallet->Unlock("correct horse"));
    EXPECT_FALSE(pwallet->Unlock("other"));
    pwallet.reset();

    // A restart finds the wallet encrypted under the same passphrase.
    std::unique_ptr<CWallet> pwalletAgain = Restart();
    EXPECT_TRUE(pwalletAgain->IsCrypted());
    EXPECT_TRUE(pwalletAgain->IsLocked());
    EXPECT_FALSE(pwalletAgain->Unlock("other"));
    ASSERT_TRUE(pwalletAgain->Unlock("correct horse"));
    ExpectKeysUsable(*pwalletAgain, vKeys);
}

TEST_F(WalletCryptTest, UnlockChecksThePassphraseAndKeepsTheMixingAndStakingFlag)
{
    // A plain wallet unlocks with anything and records the flag.
    CWallet walletPlain;
    EXPECT_TRUE(walletPlain.Unlock("anything", true));
    EXPECT_TRUE(walletPlain.fWalletUnlockAnonymizeOnly);
    EXPECT_TRUE(walletPlain.Unlock("", false));
    EXPECT_FALSE(walletPlain.fWalletUnlockAnonymizeOnly);

    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);
    ASSERT_TRUE(pwallet->EncryptWallet("pass"));
    const CKeyID id = vKeys[0].GetPubKey().GetID();
    CKey key;

    EXPECT_FALSE(pwallet->Unlock("Pass"));
    EXPECT_FALSE(pwallet->Unlock(""));
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->GetKey(id, key));

    // Unlocked for mixing and staking only: the key store signs (staking asks only IsLocked),
    // while the flag that sending tests is up.
    ASSERT_TRUE(pwallet->Unlock("pass", true));
    EXPECT_FALSE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->fWalletUnlockAnonymizeOnly);
    EXPECT_TRUE(pwallet->GetKey(id, key));

    // A wrong passphrase changes neither the state nor the flag; the right one clears the flag.
    EXPECT_FALSE(pwallet->Unlock("wrong", false));
    EXPECT_FALSE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->fWalletUnlockAnonymizeOnly);
    ASSERT_TRUE(pwallet->Unlock("pass", false));
    EXPECT_FALSE(pwallet->fWalletUnlockAnonymizeOnly);
    EXPECT_TRUE(pwallet->GetKey(id, key));

    // Locking forgets the key; the flag stays as it was.
    ASSERT_TRUE(pwallet->Unlock("pass", true));
    EXPECT_TRUE(pwallet->Lock());
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->GetKey(id, key));
    EXPECT_TRUE(pwallet->fWalletUnlockAnonymizeOnly);

    // While locked no new key can be made.
    EXPECT_THROW(pwallet->GenerateNewKey(), std::runtime_error);
}

TEST_F(WalletCryptTest, AWalletWithoutAFileEncryptsInMemory)
{
    CWallet wallet;
    std::vector<CKey> vKeys;
    {
        LOCK(wallet.cs_wallet);
        for (int i = 0; i < 2; i++) {
            CKey key;
            ASSERT_TRUE(wallet.GetKey(wallet.GenerateNewKey().GetID(), key));
            vKeys.push_back(key);
        }
    }
    ASSERT_TRUE(wallet.EncryptWallet("pass"));
    EXPECT_TRUE(wallet.IsLocked());
    EXPECT_EQ(wallet.mapMasterKeys.size(), 1u);
    ASSERT_TRUE(wallet.Unlock("pass"));
    ExpectKeysUsable(wallet, vKeys);
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.setKeyPool.size(), 3u);
}

TEST_F(WalletCryptTest, UnlockTriesEveryMasterKeyThatOpensUnderThePassphrase)
{
    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);
    ASSERT_TRUE(pwallet->EncryptWallet("pass"));

    // An entry before the real one that opens under the same passphrase to another master key.
    CKeyingMaterial vOtherMaster(32);
    GetRandBytes(vOtherMaster.data(), 32);
    CMasterKey kOther;
    kOther.vchSalt.assign(8, 0x11);
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase("pass", kOther.vchSalt, kOther.nDeriveIterations, 0));
    ASSERT_TRUE(crypter.Encrypt(vOtherMaster, kOther.vchCryptedKey));
    {
        LOCK(pwallet->cs_wallet);
        pwallet->mapMasterKeys[0] = kOther;
    }

    ASSERT_TRUE(pwallet->Unlock("pass"));
    ExpectKeysUsable(*pwallet, vKeys);
    pwallet->Lock();
    EXPECT_FALSE(pwallet->Unlock("other"));
}

TEST_F(WalletCryptTest, ChangingThePassphraseKeepsTheMasterKeyAndTheLockState)
{
    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);
    ASSERT_TRUE(pwallet->EncryptWallet("old"));
    CMasterKey kBefore;
    {
        LOCK(pwallet->cs_wallet);
        kBefore = pwallet->mapMasterKeys[1];
    }

    // Locked before, locked after. Derivations timed at 50 ms: the current 25,000 rounds give
    // 50,000, those give 100,000, and the mean is 75,000.
    ASSERT_EQ(kBefore.nDeriveIterations, MIN_DERIVE_ITERATIONS);
    fnDerivationClockMillis = [this] { return nFakeMillis += 50; };
    ASSERT_TRUE(pwallet->ChangeWalletPassphrase("old", "new"));
    fnDerivationClockMillis = [this] { return nFakeMillis += 5000; };
    EXPECT_TRUE(pwallet->IsLocked());
    CMasterKey kAfter;
    {
        LOCK(pwallet->cs_wallet);
        kAfter = pwallet->mapMasterKeys[1];
    }
    EXPECT_EQ(kAfter.vchSalt, kBefore.vchSalt);
    EXPECT_NE(kAfter.vchCryptedKey, kBefore.vchCryptedKey);
    EXPECT_EQ(kAfter.nDeriveIterations, 75000u);
    // The record holds what memory holds.
    for (const Record& record : ReadRecords()) {
        if (record.strType != "mkey")
            continue;
        const CMasterKey kFile = Decode<CMasterKey>(record.vchValue);
        EXPECT_EQ(kFile.vchCryptedKey, kAfter.vchCryptedKey);
        EXPECT_EQ(kFile.vchSalt, kAfter.vchSalt);
        EXPECT_EQ(kFile.nDeriveIterations, kAfter.nDeriveIterations);
    }
    EXPECT_FALSE(pwallet->Unlock("old"));
    ASSERT_TRUE(pwallet->Unlock("new"));
    ExpectKeysUsable(*pwallet, vKeys);

    // Unlocked before, unlocked after, with the flag untouched.
    ASSERT_TRUE(pwallet->Unlock("new", true));
    ASSERT_TRUE(pwallet->ChangeWalletPassphrase("new", "newer"));
    EXPECT_FALSE(pwallet->IsLocked());
    EXPECT_TRUE(pwallet->fWalletUnlockAnonymizeOnly);

    // A wrong old passphrase fails and leaves an unlocked wallet locked.
    EXPECT_FALSE(pwallet->ChangeWalletPassphrase("new", "newest"));
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_FALSE(pwallet->Unlock("newest"));
    EXPECT_TRUE(pwallet->Unlock("newer"));
    pwallet.reset();

    std::unique_ptr<CWallet> pwalletAgain = Restart();
    EXPECT_FALSE(pwalletAgain->Unlock("new"));
    ASSERT_TRUE(pwalletAgain->Unlock("newer"));
    ExpectKeysUsable(*pwalletAgain, vKeys);
}

TEST_F(WalletCryptTest, AMasterKeyRecordTheFileRefusesKeepsTheOldPassphrase)
{
    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);

    // Refused while encrypting: nothing is encrypted, in memory or in the file.
    fnMasterKeyWriteFaultForTest = [] { return true; };
    EXPECT_FALSE(pwallet->EncryptWallet("old"));
    EXPECT_FALSE(pwallet->IsCrypted());
    ExpectKeysUsable(*pwallet, vKeys);
    std::vector<Record> vRecords = ReadRecords();
    EXPECT_EQ(CountType(vRecords, "key"), vKeys.size());
    EXPECT_EQ(CountType(vRecords, "ckey") + CountType(vRecords, "mkey"), 0u);

    fnMasterKeyWriteFaultForTest = nullptr;
    ASSERT_TRUE(pwallet->EncryptWallet("old"));
    unsigned int nID = 0;
    CMasterKey kBefore;
    {
        LOCK(pwallet->cs_wallet);
        nID = pwallet->nMasterKeyMaxID;
        kBefore = pwallet->mapMasterKeys[nID];
    }

    // Refused while changing the passphrase, with the wallet unlocked.
    ASSERT_TRUE(pwallet->Unlock("old"));
    fnMasterKeyWriteFaultForTest = [] { return true; };
    EXPECT_FALSE(pwallet->ChangeWalletPassphrase("old", "new"));
    fnMasterKeyWriteFaultForTest = nullptr;
    EXPECT_TRUE(pwallet->IsLocked());
    {
        LOCK(pwallet->cs_wallet);
        const CMasterKey& kNow = pwallet->mapMasterKeys[nID];
        EXPECT_EQ(kNow.vchCryptedKey, kBefore.vchCryptedKey);
        EXPECT_EQ(kNow.nDeriveIterations, kBefore.nDeriveIterations);
    }
    EXPECT_FALSE(pwallet->Unlock("new"));
    EXPECT_TRUE(pwallet->Unlock("old"));
    pwallet.reset();

    std::unique_ptr<CWallet> pwalletAgain = Restart();
    EXPECT_FALSE(pwalletAgain->Unlock("new"));
    ASSERT_TRUE(pwalletAgain->Unlock("old"));
    ExpectKeysUsable(*pwalletAgain, vKeys);
}

TEST_F(WalletCryptTest, AFailedRewriteAfterEncryptingWarnsAndIsDoneAtTheNextStart)
{
    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);

    std::vector<std::string> vBoxes;
    boost::signals2::scoped_connection conn = uiInterface.ThreadSafeMessageBox.connect(
        [&](const std::string& message, const std::string&, unsigned int style) {
            vBoxes.push_back(message);
            // Raised while the caller goes on: nobody waits for an answer.
            EXPECT_EQ(style & CClientUIInterface::STYLE_MODAL, 0u);
            return false;
        });
    fnRewriteFaultForTest = [](RewriteStep step) { return step == RewriteStep::MOVE_IN; };
    ASSERT_TRUE(pwallet->EncryptWallet("pass"));
    fnRewriteFaultForTest = nullptr;
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_NE(vBoxes[0].find("unencrypted keys may remain"), std::string::npos);
    EXPECT_EQ(strMiscWarning, vBoxes[0]);
    EXPECT_TRUE(IsWalletRewritePending("wallet.dat"));
    EXPECT_TRUE(fs::exists(datadir.NetDir() / "wallet.dat.rewrite-pending"));

    // The encryption itself holds.
    EXPECT_TRUE(pwallet->IsLocked());
    EXPECT_EQ(CountType(ReadRecords(), "key"), 0u);
    pwallet.reset();

    // A failing retry stays owed.
    bitdb.Flush(false);
    fnRewriteFaultForTest = [](RewriteStep step) { return step == RewriteStep::CREATE_COPY; };
    EXPECT_FALSE(FinishPendingWalletRewrite("wallet.dat"));
    fnRewriteFaultForTest = nullptr;
    EXPECT_TRUE(IsWalletRewritePending("wallet.dat"));

    ASSERT_TRUE(FinishPendingWalletRewrite("wallet.dat"));
    EXPECT_FALSE(IsWalletRewritePending("wallet.dat"));
    // Nothing more is owed.
    EXPECT_TRUE(FinishPendingWalletRewrite("wallet.dat"));
    bitdb.Flush(false);
    for (const CKey& key : vKeys)
        EXPECT_FALSE(FileHolds(datadir.NetDir() / "wallet.dat", key));
    bitdb.Flush(true);
    for (const CKey& key : vKeys)
        EXPECT_EQ(FilesHolding(datadir.NetDir(), key), std::vector<std::string>());

    std::unique_ptr<CWallet> pwalletAgain = Restart();
    ASSERT_TRUE(pwalletAgain->Unlock("pass"));
    ExpectKeysUsable(*pwalletAgain, vKeys);
}

TEST_F(WalletCryptTest, AKeyTheFileRefusesWhileEncryptingStopsTheProgramWithTheFileStillPlain)
{
    // The child process encrypts in this test's data directory, passed on in the environment.
    const char* pszShared = std::getenv("TOLVA_TEST_CRYPT_ABORT_DIR");
    const fs::path pathShared = pszShared ? fs::path(pszShared) : datadir.path;
    setenv("TOLVA_TEST_CRYPT_ABORT_DIR", pathShared.string().c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // It stops without cleaning up: nothing of its own may be left behind.
            bitdb.Flush(true);
            bitdb.Close();
            boost::system::error_code ec;
            if (datadir.path != pathShared)
                fs::remove_all(datadir.path, ec);
            RemoveTestRootOfThisProcess();
            mapArgs["-datadir"] = pathShared.string();
            ClearDatadirCache();

            std::vector<CKey> vKeys;
            std::vector<uint256> vTxHashes;
            std::unique_ptr<CWallet> pwallet = NewPlainWallet(vKeys, vTxHashes);
            // A stale encrypted record of the fourth key makes its "ckey" write fail.
            {
                CWalletDB walletdb("wallet.dat");
                walletdb.Write(std::make_pair(std::string("ckey"), vKeys[3].GetPubKey()),
                               std::vector<unsigned char>{1, 2, 3}, false);
            }
            pwallet->EncryptWallet("pass");
            std::fprintf(stderr, "went on\n");
            _exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "wallet encryption failed");
    unsetenv("TOLVA_TEST_CRYPT_ABORT_DIR");

    // The next start finds the file as it was before the encryption began.
    const std::vector<Record> vRecords = ReadRecords();
    EXPECT_EQ(CountType(vRecords, "key"), 8u);
    EXPECT_EQ(CountType(vRecords, "ckey"), 1u);
    EXPECT_EQ(CountType(vRecords, "mkey"), 0u);
    EXPECT_EQ(CountType(vRecords, "minversion"), 0u);
    EXPECT_EQ(CountType(vRecords, "pool"), 4u);
}

TEST_F(WalletCryptTest, AnOwedRewriteOfAWalletFileThatIsGoneIsDropped)
{
    {
        CWalletDB walletdb("other.dat", "cr+");
    }
    std::ofstream(datadir.NetDir().string() + "/wallet.dat.rewrite-pending").put('x');
    ASSERT_TRUE(IsWalletRewritePending("wallet.dat"));
    EXPECT_TRUE(FinishPendingWalletRewrite("wallet.dat"));
    EXPECT_FALSE(IsWalletRewritePending("wallet.dat"));
    EXPECT_FALSE(fs::exists(datadir.NetDir() / "wallet.dat"));
}

namespace {

/** Runs fn in a fresh process (a node starts once per process); passes when it returns true. */
void ExpectInOwnProcess(const std::function<bool(std::string&)>& fn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const fs::path pathData = fs::temp_directory_path() / fs::unique_path("tolva_crypt_%%%%-%%%%-%%%%");
            fs::create_directories(pathData);
            mapArgs["-datadir"] = pathData.string();
            std::string strWhy;
            const bool fOk = fn(strWhy);
            std::fprintf(stderr, "%s: %s\n", fOk ? "passed" : "failed", strWhy.c_str());
            std::fflush(stderr);
            boost::system::error_code ec;
            fs::remove_all(pathData, ec);
            RemoveTestRootOfThisProcess();
            _exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "passed");
}

/** A plain wallet file with one key in the data directory of the node about to start; its secret. */
bool WriteWalletBeforeStart(CKey& key)
{
    key.MakeNewKey(true);
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        if (!walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1)))
            return false;
    }
    bitdb.Flush(true);
    bitdb.Close();
    return true;
}

/**
 * A wallet file as an encryption leaves it before its rewrite: the key's record encrypted and
 * its plain record deleted, whose bytes the file still holds.
 */
bool WriteEncryptedWalletBeforeRewrite(CKey& key)
{
    key.MakeNewKey(true);
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        CMasterKey kMasterKey;
        kMasterKey.vchCryptedKey.assign(48, 0x42);
        kMasterKey.vchSalt.assign(8, 0x24);
        if (!walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1)) ||
            !walletdb.WriteMasterKey(1, kMasterKey) ||
            !walletdb.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 0x11), CKeyMetadata(1)))
            return false;
    }
    bitdb.Flush(true);
    bitdb.Close();
    return FileHolds(GetDataDir() / "wallet.dat", key);
}

} // namespace

TEST(WalletCryptStartTest, AStartFinishesTheRewriteAnEncryptionOwes)
{
    ExpectInOwnProcess([](std::string& strWhy) {
        const fs::path pathDataDir = mapArgs["-datadir"];
        CNodeHarness node(pathDataDir, {});
        const fs::path pathNet = GetDataDir();
        CKey key;
        if (!WriteEncryptedWalletBeforeRewrite(key))
            return (strWhy = "no wallet file holding a deleted plain key"), false;
        std::ofstream((pathNet / "wallet.dat.rewrite-pending").string()).put('x');
        if (!node.Start())
            return (strWhy = "start-up failed: " + node.LastError()), false;
        const bool fPending = IsWalletRewritePending("wallet.dat");
        node.Stop();
        if (fPending)
            return (strWhy = "rewrite still owed"), false;
        if (ReadFileBytes(pathNet / "debug.log").find("Rewriting wallet.dat, which an earlier encryption could not rewrite") ==
            std::string::npos)
            return (strWhy = "rewrite not logged"), false;
        for (const auto& box : node.vBoxes)
            if (box.strMessage.find("could not be rewritten") != std::string::npos)
                return (strWhy = "warned although the rewrite succeeded"), false;
        const std::vector<std::string> vHolding = FilesHolding(pathNet, key);
        if (!vHolding.empty())
            return (strWhy = "the old secret is still in " + vHolding[0]), false;
        return true;
    });
}

TEST(WalletCryptStartTest, AStartDropsTheOwedRewriteOfAWalletThatWasNeverEncrypted)
{
    ExpectInOwnProcess([](std::string& strWhy) {
        const fs::path pathDataDir = mapArgs["-datadir"];
        CNodeHarness node(pathDataDir, {});
        const fs::path pathNet = GetDataDir();
        CKey key;
        if (!WriteWalletBeforeStart(key))
            return (strWhy = "no wallet file"), false;
        // Stopped before the encrypted keys were committed: the wallet is as plain as before.
        std::ofstream((pathNet / "wallet.dat.rewrite-pending").string()).put('x');
        if (!node.Start())
            return (strWhy = "start-up failed: " + node.LastError()), false;
        const bool fPending = IsWalletRewritePending("wallet.dat");
        const bool fHasKey = pwalletMain && pwalletMain->HaveKey(key.GetPubKey().GetID()) && !pwalletMain->IsCrypted();
        node.Stop();
        if (fPending)
            return (strWhy = "rewrite still owed"), false;
        if (!fHasKey)
            return (strWhy = "the plain key is not in the wallet"), false;
        if (ReadFileBytes(pathNet / "debug.log").find("wallet.dat was not encrypted after all") == std::string::npos)
            return (strWhy = "not logged"), false;
        return true;
    });
}

TEST(WalletCryptStartTest, SalvageWalletAtStartKeepsTheKeysAndTheOldFile)
{
    ExpectInOwnProcess([](std::string& strWhy) {
        const fs::path pathDataDir = mapArgs["-datadir"];
        CNodeHarness node(pathDataDir, {{"-salvagewallet", "1"}});
        const fs::path pathNet = GetDataDir();
        CKey key;
        if (!WriteWalletBeforeStart(key))
            return (strWhy = "no wallet file"), false;
        if (!node.Start())
            return (strWhy = "start-up failed: " + node.LastError()), false;
        bool fBackup = false;
        for (fs::directory_iterator it(pathNet), end; it != end; ++it) {
            const std::string strName = it->path().filename().string();
            fBackup |= strName.rfind("wallet.", 0) == 0 && strName.size() > 11 &&
                       strName.compare(strName.size() - 4, 4, ".bak") == 0;
        }
        bool fKept = false;
        {
            CWalletDB walletdb("wallet.dat", "r");
            fKept = walletdb.Exists(std::make_pair(std::string("key"), key.GetPubKey()));
        }
        const bool fRescan = GetBoolArg("-rescan", false);
        node.Stop();
        if (!fBackup)
            return (strWhy = "no wallet.{timestamp}.bak"), false;
        if (!fKept)
            return (strWhy = "key lost"), false;
        if (!fRescan)
            return (strWhy = "no rescan asked for"), false;
        return true;
    });
}

TEST(WalletCryptStartTest, SendingRefusesAWalletUnlockedForMixingAndStakingOnly)
{
    ExpectInOwnProcess([](std::string& strWhy) {
        const fs::path pathDataDir = mapArgs["-datadir"];
        CNodeHarness node(pathDataDir, {{"-keypool", "5"}});
        if (!node.Start())
            return (strWhy = "start-up failed: " + node.LastError()), false;
        // Calibrations at the least rounds.
        int64_t nFakeMillis = 0;
        fnDerivationClockMillis = [&] { return nFakeMillis += 5000; };
        auto fnSendAllowed = [] {
            try {
                pfnRPCEnsureWalletIsUnlocked();
                return true;
            } catch (...) {
                return false;
            }
        };
        const bool fOk = pwalletMain && pfnRPCEnsureWalletIsUnlocked && pwalletMain->EncryptWallet("pass") &&
                         !fnSendAllowed() && pwalletMain->Unlock("pass", true) && !pwalletMain->IsLocked() &&
                         !fnSendAllowed() && pwalletMain->Unlock("pass", false) && fnSendAllowed();
        node.Stop();
        if (!fOk)
            return (strWhy = "sending was not refused exactly while locked or unlocked for mixing and staking"), false;
        return true;
    });
}

namespace {

/** Copies the files of one directory tree into another, which must exist. */
void CopyTree(const fs::path& pathFrom, const fs::path& pathTo)
{
    for (fs::recursive_directory_iterator it(pathFrom), end; it != end; ++it) {
        const fs::path pathRel = fs::relative(it->path(), pathFrom);
        if (fs::is_directory(it->path()))
            fs::create_directories(pathTo / pathRel);
        else
            fs::copy_file(it->path(), pathTo / pathRel, fs::copy_option::overwrite_if_exists);
    }
}

} // namespace

// The program stopped dead (as by SIGKILL or a power cut) at each point where encryption changes
// the wallet's files: after the next start, the file is either still wholly plain or encrypted
// with no old secret left anywhere in the data directory, never plain keys kept for good.
TEST_F(WalletCryptTest, AStopAtAnyFileOperationOfEncryptionLeavesNoOldSecretAfterTheNextStart)
{
    std::vector<CKey> vKeys;
    std::vector<uint256> vTxHashes;
    NewPlainWallet(vKeys, vTxHashes).reset();
    bitdb.Flush(true);
    bitdb.Close();
    const fs::path pathNet = datadir.NetDir();
    const fs::path pathTemplate = datadir.path / "plain-template";
    fs::create_directories(pathTemplate);
    CopyTree(pathNet, pathTemplate);

    bool fFinished = false;
    int nEncryptedStarts = 0;
    for (int nStopAt = 1; nStopAt <= 2000 && !fFinished; nStopAt++) {
        SCOPED_TRACE("stopped before file operation " + std::to_string(nStopAt));
        for (fs::directory_iterator it(pathNet), end; it != end; ++it)
            fs::remove_all(it->path());
        CopyTree(pathTemplate, pathNet);

        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int nOps = 0;
            CWallet wallet("wallet.dat");
            bool fFirstRun = false;
            const int nLoad = wallet.LoadWallet(fFirstRun);
            // The fixture's made-up transactions are refused as such, which a start goes past.
            if (nLoad != WALLET_LOAD_OK && nLoad != WALLET_LOAD_NONCRITICAL_ERROR)
                _exit(10 + nLoad);
            fnWalletFileOpForTest = [&nOps, nStopAt] {
                if (++nOps == nStopAt)
                    _exit(0);
            };
            wallet.EncryptWallet("pass");
            _exit(3);
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(nStatus));
        ASSERT_LT(WEXITSTATUS(nStatus), 10) << "the plain wallet did not load";
        fFinished = WEXITSTATUS(nStatus) == 3;

        // The next start: the environment recovers from its logs, then an owed rewrite comes first.
        ASSERT_TRUE(bitdb.Open(pathNet));
        ASSERT_TRUE(FinishPendingWalletRewrite("wallet.dat"));
        EXPECT_FALSE(IsWalletRewritePending("wallet.dat"));
        const std::vector<Record> vRecords = ReadRecords();
        const bool fEncrypted = CountType(vRecords, "mkey") > 0;
        nEncryptedStarts += fEncrypted ? 1 : 0;
        // Already while the environment is open, with its logs of this start.
        if (fEncrypted) {
            for (const CKey& key : vKeys)
                EXPECT_EQ(FilesHolding(pathNet, key), std::vector<std::string>()) << "while open";
        }
        {
            std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
            bool fFirstRun = false;
            const int nLoad = pwallet->LoadWallet(fFirstRun);
            ASSERT_TRUE(nLoad == WALLET_LOAD_OK || nLoad == WALLET_LOAD_NONCRITICAL_ERROR) << nLoad;
            if (fEncrypted) {
                EXPECT_EQ(CountType(vRecords, "key"), 0u);
                ASSERT_TRUE(pwallet->Unlock("pass"));
            } else {
                EXPECT_EQ(CountType(vRecords, "ckey"), 0u);
            }
            ExpectKeysUsable(*pwallet, vKeys);
        }
        bitdb.Flush(true);
        bitdb.Close();
        if (fEncrypted) {
            for (const CKey& key : vKeys)
                EXPECT_EQ(FilesHolding(pathNet, key), std::vector<std::string>());
        }
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(fFinished);
    // The stops reached past the commit of the encrypted keys.
    EXPECT_GT(nEncryptedStarts, 1);
}

TEST(WalletCryptStartTest, AStartRefusesANewWalletOverTheSetAsideFileOfAFailedSalvage)
{
    ExpectInOwnProcess([](std::string& strWhy) {
        const fs::path pathDataDir = mapArgs["-datadir"];
        CNodeHarness node(pathDataDir, {});
        const fs::path pathNet = GetDataDir();
        fs::create_directories(pathNet);
        std::ofstream((pathNet / "wallet.1700000000.bak").string()) << "damaged";
        if (node.Start())
            return (strWhy = "started a new wallet over the set-aside one"), false;
        const std::string strError = node.LastError();
        node.Stop();
        if (strError.find("wallet.1700000000.bak") == std::string::npos || strError.find("corrupt") != std::string::npos)
            return (strWhy = "error without the file's name: " + strError), false;
        if (fs::exists(pathNet / "wallet.dat"))
            return (strWhy = "a new wallet file was made"), false;
        return true;
    });
}

TEST(WalletCryptStartTest, AStartSaysThatTheWalletFileIsADirectory)
{
    ExpectInOwnProcess([](std::string& strWhy) {
        const fs::path pathDataDir = mapArgs["-datadir"];
        CNodeHarness node(pathDataDir, {});
        fs::create_directories(GetDataDir() / "wallet.dat");
        if (node.Start())
            return (strWhy = "started with a directory as the wallet file"), false;
        const std::string strError = node.LastError();
        node.Stop();
        if (strError.find("is a directory, not a wallet file") == std::string::npos)
            return (strWhy = "not the real reason: " + strError), false;
        return true;
    });
}
