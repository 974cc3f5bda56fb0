#include "txdb.h"

#include "chain.h"
#include "chainparamsbase.h"
#include "clientversion.h"
#include "hash.h"
#include "main.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "util.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const std::string ID20 = "00112233445566778899aabbccddeeff01234567";
const size_t nCache = 1 << 20;

CScript KeyHashScript()
{
    std::vector<unsigned char> v = ParseHexForTest("76a914" + ID20 + "88ac");
    return CScript(v.data(), v.data() + v.size());
}

/** The chain state with its database open to the test. */
class CCoinsViewDBTest : public CCoinsViewDB
{
public:
    using CCoinsViewDB::CCoinsViewDB;
    CLevelDBWrapper& Db() { return db; }

    /** Every (key, value) pair in key order, as hex. */
    std::vector<std::pair<std::string, std::string>> Dump()
    {
        std::vector<std::pair<std::string, std::string>> vRet;
        std::unique_ptr<leveldb::Iterator> it(db.NewIterator());
        for (it->SeekToFirst(); it->Valid(); it->Next())
            vRet.emplace_back(HexStr(it->key().data(), it->key().data() + it->key().size()),
                              HexStr(it->value().data(), it->value().data() + it->value().size()));
        return vRet;
    }
};

/** A data directory of its own for each test, and the logger on standard output. */
class CoinsViewDBTest : public ::testing::Test
{
protected:
    fs::path pathTemp;

    void SetUp() override
    {
        fPrintToConsoleSaved = fPrintToConsole;
        fPrintToConsole = true;
        if (!AreBaseParamsConfigured()) SelectBaseParams(CBaseChainParams::UNITTEST);
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-txdb-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        ClearDatadirCache();
    }

    void TearDown() override
    {
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        fPrintToConsole = fPrintToConsoleSaved;
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    static CCoins Record(int nHeight, std::vector<CTxOut> vout, bool fCoinBase = false, bool fCoinStake = false)
    {
        CCoins coins;
        coins.nVersion = 1;
        coins.nHeight = nHeight;
        coins.fCoinBase = fCoinBase;
        coins.fCoinStake = fCoinStake;
        coins.vout = std::move(vout);
        return coins;
    }

    static void Put(CCoinsMap& map, const uint256& txid, const CCoins& coins, unsigned char flags)
    {
        CCoinsCacheEntry& entry = map[txid];
        entry.coins = coins;
        entry.flags = flags;
    }

private:
    bool fPrintToConsoleSaved = false;
};

const unsigned char DIRTY = CCoinsCacheEntry::DIRTY;
const unsigned char FRESH = CCoinsCacheEntry::FRESH;

} // namespace

TEST_F(CoinsViewDBTest, FreshDatabaseIsEmpty)
{
    for (bool fMemory : {true, false}) {
        CCoinsViewDB view(nCache, fMemory);
        EXPECT_EQ(view.GetBestBlock(), uint256(0));
        CCoins coins;
        for (int i = 0; i < 4; i++) {
            EXPECT_FALSE(view.HaveCoins(uint256(i)));
            EXPECT_FALSE(view.GetCoins(uint256(i), coins));
        }
    }
    EXPECT_TRUE(fs::is_directory(GetDataDir() / "chainstate"));
}

TEST_F(CoinsViewDBTest, BatchWriteStoresDirtyEntriesAndBestBlock)
{
    CCoinsViewDBTest view(nCache, true);
    const CCoins coinbase = Record(100, {CTxOut(5000000000LL, KeyHashScript())}, true);
    const CCoins other = Record(7, {CTxOut(50, KeyHashScript()), CTxOut(), CTxOut(1, KeyHashScript())});
    {
        CCoinsMap map;
        Put(map, uint256(1), coinbase, DIRTY | FRESH);
        Put(map, uint256(2), other, DIRTY);
        Put(map, uint256(3), other, 0); // not dirty: counted, not written
        ASSERT_TRUE(view.BatchWrite(map, uint256(0xabcd)));
        EXPECT_TRUE(map.empty());
    }
    const uint256 hashBest(0xabcd), txid1(1), txid2(2);
    const std::vector<std::pair<std::string, std::string>> vExpected = {
        {"42", HexStr(hashBest.begin(), hashBest.end())},
        {"63" + HexStr(txid1.begin(), txid1.end()), "0105" "3200" + ID20 + "64"},
        {"63" + HexStr(txid2.begin(), txid2.end()), "0114" "01" "2a00" + ID20 + "0100" + ID20 + "07"},
    };
    EXPECT_EQ(view.Dump(), vExpected);
    EXPECT_EQ(view.GetBestBlock(), uint256(0xabcd));
    CCoins coins;
    ASSERT_TRUE(view.GetCoins(uint256(1), coins));
    EXPECT_EQ(coins, coinbase);
    ASSERT_TRUE(view.GetCoins(uint256(2), coins));
    EXPECT_EQ(coins, other);
    EXPECT_FALSE(view.HaveCoins(uint256(3)));

    // A pruned dirty entry erases its key; a zero best block leaves the stored one.
    {
        CCoinsMap map;
        Put(map, uint256(2), CCoins(), DIRTY);
        ASSERT_TRUE(view.BatchWrite(map, uint256(0)));
    }
    EXPECT_FALSE(view.HaveCoins(uint256(2)));
    EXPECT_FALSE(view.GetCoins(uint256(2), coins));
    EXPECT_TRUE(view.HaveCoins(uint256(1)));
    EXPECT_EQ(view.GetBestBlock(), uint256(0xabcd));
}

TEST_F(CoinsViewDBTest, BatchWriteLogsItsCounts)
{
    CCoinsViewDB view(nCache, true);
    CCoinsMap map;
    Put(map, uint256(1), Record(1, {CTxOut(1, KeyHashScript())}), DIRTY);
    Put(map, uint256(2), CCoins(), DIRTY);
    Put(map, uint256(3), Record(1, {CTxOut(1, KeyHashScript())}), 0);

    const bool fDebugSaved = fDebug;
    const auto itSaved = mapMultiArgs.find("-debug");
    const bool fHadDebug = itSaved != mapMultiArgs.end();
    const std::vector<std::string> vSaved = fHadDebug ? itSaved->second : std::vector<std::string>();
    fDebug = true;
    mapMultiArgs["-debug"] = {"coindb"};
    ::testing::internal::CaptureStdout();
    // The logger reads the categories once per thread, so the write runs on a new one.
    std::thread([&] { view.BatchWrite(map, uint256(0)); }).join();
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    fDebug = fDebugSaved;
    if (fHadDebug)
        mapMultiArgs["-debug"] = vSaved;
    else
        mapMultiArgs.erase("-debug");

    EXPECT_NE(strLog.find("Committing 2 changed transactions (out of 3) to coin database...\n"), std::string::npos) << strLog;
}

TEST_F(CoinsViewDBTest, CacheFlushReachesDiskAndPersists)
{
    const CCoins coins = Record(12, {CTxOut(10, KeyHashScript()), CTxOut(20, KeyHashScript())});
    {
        CCoinsViewDB view(nCache);
        CCoinsViewCache cache(&view);
        {
            CCoinsModifier m = cache.ModifyCoins(uint256(5));
            *m = coins;
        }
        {
            // Created and spent within the cache: never reaches the database.
            CCoinsModifier m = cache.ModifyCoins(uint256(6));
            m->vout.push_back(CTxOut(1, KeyHashScript()));
            m->Spend(0);
        }
        cache.SetBestBlock(uint256(99));
        EXPECT_TRUE(cache.Flush());
    }
    {
        CCoinsViewDBTest view(nCache);
        EXPECT_EQ(view.GetBestBlock(), uint256(99));
        CCoins back;
        ASSERT_TRUE(view.GetCoins(uint256(5), back));
        EXPECT_EQ(back, coins);
        EXPECT_EQ(view.Dump().size(), 2u) << "one record and the best block";
    }
    {
        // A wipe starts over.
        CCoinsViewDB view(nCache, false, true);
        EXPECT_EQ(view.GetBestBlock(), uint256(0));
        EXPECT_FALSE(view.HaveCoins(uint256(5)));
    }
}

TEST_F(CoinsViewDBTest, StatsOfBestBlockOnly)
{
    CCoinsViewDB view(nCache, true);
    CCoinsMap map;
    ASSERT_TRUE(view.BatchWrite(map, uint256(0x1234)));
    CCoinsStats stats;
    ASSERT_TRUE(view.GetStats(stats));
    EXPECT_EQ(stats.hashBlock, uint256(0x1234));
    EXPECT_EQ(stats.nTransactions, 0u);
    EXPECT_EQ(stats.nTransactionOutputs, 0u);
    EXPECT_EQ(stats.nSerializedSize, 0u);
    EXPECT_EQ(stats.nTotalAmount, 0);
    const uint256 hashBest(0x1234);
    EXPECT_EQ(stats.hashSerialized, Hash(hashBest.begin(), hashBest.end()));
    EXPECT_EQ(stats.nHeight, -1) << "the block index does not hold the best block";
}

TEST_F(CoinsViewDBTest, StatsOfSmallSet)
{
    CCoinsViewDB view(nCache, true);
    CCoinsMap map;
    // The coin-stake flag is not hashed; output indices go in as index + 1.
    Put(map, uint256(2), Record(100, {CTxOut(50, KeyHashScript()), CTxOut(), CTxOut(7, CScript())}, true), DIRTY);
    Put(map, uint256(3), Record(300, {CTxOut(), CTxOut(1000, KeyHashScript())}, false, true), DIRTY);
    ASSERT_TRUE(view.BatchWrite(map, uint256(1)));

    const std::string hexKeyHash = "19" "76a914" + ID20 + "88ac";
    const std::string hexWritten =
        "01" + std::string(62, '0') +                                           // best block
        "02" + std::string(62, '0') + "01" "63" "64" +                          // txid, version, 'c', height 100
        "01" "3200000000000000" + hexKeyHash + "03" "0700000000000000" "00" + // outputs 0 and 2
        "00" +                                                                  // end of record
        "03" + std::string(62, '0') + "01" "6e" "812c" +                        // txid, version, 'n', height 300
        "02" "e803000000000000" + hexKeyHash +                                 // output 1
        "00";
    const std::vector<unsigned char> vWritten = ParseHexForTest(hexWritten);

    // Sizes of the stored values: header, outputs and height of each record.
    const uint64_t nSize2 = 1 + 1 + 1 + 22 + 2 + 1;
    const uint64_t nSize3 = 1 + 1 + 22 + 2;

    BlockMap::iterator mi = mapBlockIndex.insert(std::make_pair(uint256(1), new CBlockIndex())).first;
    mi->second->phashBlock = &mi->first;
    mi->second->nHeight = 4321;
    CCoinsStats stats;
    const bool fOk = view.GetStats(stats);
    delete mi->second;
    mapBlockIndex.erase(mi);

    ASSERT_TRUE(fOk);
    EXPECT_EQ(stats.nHeight, 4321);
    EXPECT_EQ(stats.hashBlock, uint256(1));
    EXPECT_EQ(stats.nTransactions, 2u);
    EXPECT_EQ(stats.nTransactionOutputs, 3u);
    EXPECT_EQ(stats.nSerializedSize, 32 + nSize2 + 32 + nSize3);
    EXPECT_EQ(stats.nTotalAmount, 1057);
    EXPECT_EQ(stats.hashSerialized, Hash(vWritten.begin(), vWritten.end()));
}

TEST_F(CoinsViewDBTest, UndecodableRecordIsCorruption)
{
    CCoinsViewDBTest view(nCache, true);
    CCoinsMap map;
    Put(map, uint256(1), Record(1, {CTxOut(1, KeyHashScript())}), DIRTY);
    ASSERT_TRUE(view.BatchWrite(map, uint256(1)));
    // Header code 1 announces a mask byte that is not there.
    view.Db().Write(std::make_pair('c', uint256(2)), std::vector<unsigned char>{0x01});

    ::testing::internal::CaptureStdout();
    CCoins coins;
    EXPECT_THROW(
        {
            try {
                view.GetCoins(uint256(2), coins);
            } catch (const leveldb_error& e) {
                EXPECT_STREQ(e.what(), "Database corrupted");
                throw;
            }
        },
        leveldb_error);
    EXPECT_TRUE(view.HaveCoins(uint256(2))) << "present, though it does not decode";
    CCoinsStats stats;
    EXPECT_FALSE(view.GetStats(stats));
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(strLog.find("ERROR: GetStats : Deserialize or I/O error - "), std::string::npos) << strLog;
    EXPECT_EQ(stats.nTransactions, 1u) << "what was counted before the bad record";
    EXPECT_TRUE(view.GetCoins(uint256(1), coins)) << "the good record still reads";
}
