/*
 * Exercises the wallet's pool of pre-made keys through CWallet, CReserveKey and CWalletDB,
 * checking the in-memory index set setKeyPool against the "pool" records in wallet.dat. Keys enter
 * through NewKeyPool or TopUpKeyPool, leave the set when reserved, and then either go back with
 * ReturnKey or lose their record with KeepKey. Because a reservation tops up the pool before it
 * takes the smallest index, the expected sets depend on the -keypool value a test puts in mapArgs.
 * Several tests overwrite setKeyPool or a record directly to reach states that normal calls would
 * not produce.
 */
#include "wallet.h"

#include "chainparams.h"
#include "key.h"
#include "util.h"
#include "utiltime.h"
#include "walletdb.h"
#include "walletdb_env.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Gives each test a new wallet, a fixed clock and its own changes to the global mapArgs. Members
// are built in declaration order, so walletdbEnv exists before the wallet that opens "wallet.dat"
// and is destroyed after it.
class KeyPoolTest : public ::testing::Test
{
protected:
    MockWalletDBEnv walletdbEnv;
    // Copied before the test body runs, so TearDown can undo any -keypool value the test sets.
    std::map<std::string, std::string> mapArgsSaved = mapArgs;
    std::unique_ptr<CWallet> pwallet{new CWallet("wallet.dat")};

    void SetUp() override { SetMockTime(1500000000); }
    void TearDown() override
    {
        // The wallet goes first, while the options and clock it ran under are still in place.
        pwallet.reset();
        mapArgs = mapArgsSaved;
        SetMockTime(0);
    }

    /** Indices of the "pool" records in the file. */
    std::set<int64_t> PoolRecords()
    {
        // Walks all records with a cursor and collects the index from those whose key starts with
        // the type "pool". It reads the file rather than setKeyPool, so a test can tell a reserved
        // entry (record present, index absent from the set) from a kept one (both gone).
        std::set<int64_t> setIndex;
        CWalletDB walletdb("wallet.dat", "r");
        Dbc* pcursor = walletdb.GetCursor();
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; the later checks of pcursor therefore handle null, and the result is then an
        // empty set.
        EXPECT_NE(pcursor, nullptr);
        for (int i = 0; pcursor && i < 100000; i++) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
            // Any nonzero result ends the walk, whether it is the end of the data or an error.
            if (walletdb.ReadAtCursor(pcursor, ssKey, ssValue) != 0)
                break;
            std::string strType;
            ssKey >> strType;
            if (strType == "pool") {
                int64_t nIndex;
                ssKey >> nIndex;
                setIndex.insert(nIndex);
            }
        }
        if (pcursor)
            pcursor->close();
        return setIndex;
    }

    // Both ends are included, and nLast below nFirst gives an empty set: Range(1, 0) is what a
    // pool of size 0 is compared with.
    static std::set<int64_t> Range(int64_t nFirst, int64_t nLast)
    {
        std::set<int64_t> setIndex;
        for (int64_t i = nFirst; i <= nLast; i++)
            setIndex.insert(i);
        return setIndex;
    }
};

} // namespace

TEST_F(KeyPoolTest, SizesFollowTheOption)
{
    const struct {
        const char* pszKeypool; // null: not given
        int64_t nNewPool;       // entries NewKeyPool writes
    } cases[] = {
        {nullptr, 1000},
        {"0", 0},
        {"-3", 0},
        {"4", 4},
    };
    // The cases share one wallet, so each NewKeyPool must also clear what the previous case left.
    // After the default case the pool holds 1 to 1001; with "0" it must be empty, and the top-up
    // then starts again at index 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszKeypool ? c.pszKeypool : "default");
        if (c.pszKeypool)
            mapArgs["-keypool"] = c.pszKeypool;
        else
            mapArgs.erase("-keypool");

        ASSERT_TRUE(pwallet->NewKeyPool());
        EXPECT_EQ(pwallet->setKeyPool, Range(1, c.nNewPool));
        EXPECT_EQ(PoolRecords(), Range(1, c.nNewPool));
        // A top-up holds the target plus one.
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        EXPECT_EQ(pwallet->setKeyPool, Range(1, c.nNewPool + 1));
        EXPECT_EQ(PoolRecords(), Range(1, c.nNewPool + 1));
    }

    // A fresh pool erases the old one; an explicit size wins over the option.
    mapArgs["-keypool"] = "0";
    ASSERT_TRUE(pwallet->NewKeyPool());
    EXPECT_TRUE(PoolRecords().empty());
    ASSERT_TRUE(pwallet->TopUpKeyPool(5));
    EXPECT_EQ(pwallet->setKeyPool, Range(1, 6));
}

TEST_F(KeyPoolTest, TopUpAppendsAfterTheLargestAndReservationTakesTheSmallest)
{
    mapArgs["-keypool"] = "8";
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    // Only the set changes; the records 1 to 9 stay in the file, so index 3 can still be read when
    // it is reserved below.
    pwallet->setKeyPool = {3, 7, 9};
    // The target is 3 + 1 = 4 entries and three are present, so one key is added at 9 + 1 = 10;
    // the gaps at 4 to 6 and 8 are not filled.
    ASSERT_TRUE(pwallet->TopUpKeyPool(3));
    EXPECT_EQ(pwallet->setKeyPool, (std::set<int64_t>{3, 7, 9, 10}));

    int64_t nIndex = 0;
    CKeyPool keypool;
    pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
    // The reservation tops up first (-keypool 8: nine entries), then takes the oldest.
    EXPECT_EQ(nIndex, 3);
    EXPECT_TRUE(pwallet->HaveKey(keypool.vchPubKey.GetID()));
    EXPECT_EQ(keypool.nTime, 1500000000);
    EXPECT_EQ(pwallet->setKeyPool.count(3), 0u);
    // Four entries grow to nine with indices 11 to 15, and taking index 3 leaves eight.
    EXPECT_EQ(pwallet->setKeyPool.size(), 9u - 1u);
}

TEST_F(KeyPoolTest, ReturnPutsBackAndKeepErases)
{
    mapArgs["-keypool"] = "2";
    int64_t nIndex = 0;
    CKeyPool keypool;
    pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
    ASSERT_EQ(nIndex, 1);
    EXPECT_EQ(PoolRecords(), Range(1, 3)); // reserved, record still there
    pwallet->ReturnKey(nIndex);
    EXPECT_EQ(pwallet->setKeyPool, Range(1, 3));
    EXPECT_EQ(PoolRecords(), Range(1, 3));

    pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
    ASSERT_EQ(nIndex, 1);
    pwallet->KeepKey(nIndex);
    EXPECT_EQ(PoolRecords(), Range(2, 3));
    // Index 1 never comes back: the next reservation tops up after the largest.
    pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
    // The set {2, 3} is one short of the target of 3, so index 4 is added before 2 is taken.
    EXPECT_EQ(nIndex, 2);
    pwallet->ReturnKey(nIndex);
    EXPECT_EQ(pwallet->setKeyPool, Range(2, 4));
    EXPECT_EQ(PoolRecords(), Range(2, 4));
}

TEST_F(KeyPoolTest, ReserveKeyReturnsOnDestructionAndKeepsOnRequest)
{
    mapArgs["-keypool"] = "1";
    CPubKey pubkey1;
    {
        CReserveKey reservekey(pwallet.get());
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey1));
        CPubKey pubkeyAgain;
        // A second request on the same object gives the key it already holds instead of reserving
        // another.
        ASSERT_TRUE(reservekey.GetReservedKey(pubkeyAgain));
        EXPECT_EQ(pubkeyAgain, pubkey1);
        EXPECT_EQ(pwallet->setKeyPool.count(1), 0u);
    }
    EXPECT_EQ(pwallet->setKeyPool.count(1), 1u); // returned by the destructor

    CPubKey pubkey2;
    {
        CReserveKey reservekey(pwallet.get());
        ASSERT_TRUE(reservekey.GetReservedKey(pubkey2));
        EXPECT_EQ(pubkey2, pubkey1);
        // After this the destructor has nothing to return, so index 1 stays out of the pool.
        reservekey.KeepKey();
    }
    EXPECT_EQ(pwallet->setKeyPool.count(1), 0u);
    EXPECT_EQ(PoolRecords().count(1), 0u);

    // Taking a key for good: from the pool, erased there, and a key of the wallet.
    CPubKey pubkey3;
    ASSERT_TRUE(pwallet->GetKeyFromPool(pubkey3));
    // The set was {2}; the top-up adds 3 and index 2 is taken.
    EXPECT_NE(pubkey3, pubkey1);
    EXPECT_TRUE(pwallet->HaveKey(pubkey3.GetID()));
    EXPECT_EQ(PoolRecords().count(2), 0u);
}

TEST_F(KeyPoolTest, OldestTimeAndReserveKeyIds)
{
    mapArgs["-keypool"] = "1";
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    SetMockTime(1600000000);
    // Indices 1 and 2 carry the earlier time and the new 3 and 4 the later one, so the result
    // shows which entry was consulted.
    ASSERT_TRUE(pwallet->TopUpKeyPool(3));
    EXPECT_EQ(pwallet->GetOldestKeyPoolTime(), 1500000000);
    EXPECT_EQ(pwallet->setKeyPool, Range(1, 4)); // the oldest went back

    std::set<CKeyID> setKeyIds;
    pwallet->GetAllReserveKeys(setKeyIds);
    EXPECT_EQ(setKeyIds.size(), 4u);
    for (const CKeyID& keyId : setKeyIds)
        EXPECT_TRUE(pwallet->HaveKey(keyId));
}

TEST_F(KeyPoolTest, UnknownKeyInThePoolFailsItsReservation)
{
    // The target is then one entry, which the hand-made sets below already meet, so no valid key
    // is added and the reservation must take the bad index.
    mapArgs["-keypool"] = "0";
    CKey key;
    key.MakeNewKey(true);
    {
        // The inner scope closes this database handle before the wallet uses the file.
        CWalletDB walletdb("wallet.dat", "r+");
        ASSERT_TRUE(walletdb.WritePool(1, CKeyPool(key.GetPubKey())));
    }
    pwallet->setKeyPool = {1};
    std::set<CKeyID> setKeyIds;
    try {
        pwallet->GetAllReserveKeys(setKeyIds);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetAllReserveKeyHashes() : unknown key in key pool");
    }
    int64_t nIndex = 0;
    CKeyPool keypool;
    try {
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ReserveKeyFromKeyPool() : unknown key in key pool");
    }
    // The index leaves the set before the key is checked, so a failed reservation does not put it
    // back.
    EXPECT_EQ(pwallet->setKeyPool.count(1), 0u);

    // A pool index without a record.
    pwallet->setKeyPool = {7};
    try {
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ReserveKeyFromKeyPool() : read failed");
    }
}

TEST_F(KeyPoolTest, LoadDropsPoolEntriesWhoseKeyTheWalletDoesNotHold)
{
    mapArgs["-keypool"] = "3";
    ASSERT_TRUE(pwallet->TopUpKeyPool());
    ASSERT_EQ(pwallet->setKeyPool, Range(1, 4));
    // Entry 2 damaged in place: its record now names a key that is in no key record.
    CKey keyStranger;
    keyStranger.MakeNewKey(true);
    ASSERT_TRUE(CWalletDB("wallet.dat", "r+").WritePool(2, CKeyPool(keyStranger.GetPubKey())));

    // The set is rebuilt from the file by LoadWallet, which must drop entry 2 from memory and also
    // erase its record.
    pwallet.reset(new CWallet("wallet.dat"));
    bool fFirstRun = false;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_EQ(pwallet->setKeyPool, (std::set<int64_t>{1, 3, 4}));
    EXPECT_EQ(PoolRecords(), (std::set<int64_t>{1, 3, 4}));
    // Dumps and new addresses work again, and only ever with keys the wallet holds.
    std::set<CKeyID> setKeyIds;
    EXPECT_NO_THROW(pwallet->GetAllReserveKeys(setKeyIds));
    EXPECT_EQ(setKeyIds.size(), 3u);
    // Five draws go past the three loaded entries: with a target of four, they take 1, 3, 4 and
    // then the newly made 5 and 6.
    for (int i = 0; i < 5; i++) {
        CPubKey pubkey;
        ASSERT_TRUE(pwallet->GetKeyFromPool(pubkey));
        EXPECT_TRUE(pwallet->HaveKey(pubkey.GetID()));
        EXPECT_NE(pubkey, keyStranger.GetPubKey());
    }
}

TEST_F(KeyPoolTest, WalletWithoutFileCannotStoreItsPool)
{
    // Built without a file name, so the new key cannot be written and the top-up throws instead of
    // keeping a key in memory alone.
    CWallet wallet;
    try {
        wallet.TopUpKeyPool(1);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TopUpKeyPool() : writing generated key failed");
    }
}

TEST_F(KeyPoolTest, ALargeFillHoldsDistinctKeysThatMatchTheirRecords)
{
    // Large enough that the keys are made on several threads.
    mapArgs["-keypool"] = "300";
    ASSERT_TRUE(pwallet->NewKeyPool());
    ASSERT_EQ(PoolRecords(), Range(1, 300));
    std::set<CKeyID> setKeyIds;
    CWalletDB walletdb("wallet.dat", "r");
    for (int64_t nIndex = 1; nIndex <= 300; nIndex++) {
        CKeyPool keypool;
        ASSERT_TRUE(walletdb.ReadPool(nIndex, keypool));
        const CKeyID keyID = keypool.vchPubKey.GetID();
        // insert reports false for an ID already present, so a key handed to two indices fails
        // here.
        EXPECT_TRUE(setKeyIds.insert(keyID).second);
        CKey key;
        ASSERT_TRUE(pwallet->GetKey(keyID, key));
        // The public key derived from the wallet's private key must equal the one in the record,
        // which would expose keys and indices mixed up during the fill.
        EXPECT_EQ(key.GetPubKey(), keypool.vchPubKey);
        EXPECT_EQ(pwallet->mapKeyMetadata[keyID].nCreateTime, 1500000000);
    }
}

TEST_F(KeyPoolTest, KeyForTheAddressBookTopsUpKeepsAndLabels)
{
    // Address-book records are keyed by the address text of a network.
    SelectParams(CBaseChainParams::UNITTEST);
    mapArgs["-keypool"] = "3";
    ASSERT_TRUE(pwallet->NewKeyPool());
    CKeyPool keypoolFirst;
    // Read beforehand, because taking the key erases record 1.
    ASSERT_TRUE(CWalletDB("wallet.dat", "r").ReadPool(1, keypoolFirst));

    CPubKey pubkey;
    ASSERT_TRUE(pwallet->GetKeyFromPoolForAddressBook(pubkey, "savings", "receive"));
    // Topped up to four entries first, then the oldest taken for good.
    EXPECT_EQ(pubkey, keypoolFirst.vchPubKey);
    EXPECT_EQ(pwallet->setKeyPool, Range(2, 4));
    EXPECT_EQ(PoolRecords(), Range(2, 4));
    const auto it = pwallet->mapAddressBook.find(pubkey.GetID());
    ASSERT_NE(it, pwallet->mapAddressBook.end());
    EXPECT_EQ(it->second.name, "savings");
    EXPECT_EQ(it->second.purpose, "receive");

    // The records are in the file: a wallet loaded from it knows the label.
    pwallet.reset(new CWallet("wallet.dat"));
    bool fFirstRun = false;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    const auto itLoaded = pwallet->mapAddressBook.find(pubkey.GetID());
    ASSERT_NE(itLoaded, pwallet->mapAddressBook.end());
    EXPECT_EQ(itLoaded->second.name, "savings");
    EXPECT_EQ(itLoaded->second.purpose, "receive");
    // Loading adds no entries: index 1 stays gone and the three remaining ones are found again.
    EXPECT_EQ(pwallet->setKeyPool, Range(2, 4));
}
