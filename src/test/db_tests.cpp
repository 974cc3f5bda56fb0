/*
 * Exercises the Berkeley DB wrapper: CDB handles, the shared environment bitdb, rewriting,
 * salvage, checkpoint batches and recovery from left-over logs. The DBTest fixture supplies a data
 * directory and helpers that make a file and read it back through fresh handles. Because bitdb and
 * the fault hooks are global, control of their state runs through all the tests: handles are
 * closed first, then Flush(false) releases idle files or Flush(true) shuts the environment down.
 * Some tests go below the wrapper and look at raw file bytes, file modes or the log position.
 */
#include "db.h"

#include "chainparams.h"
#include "crypto/common.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "walletdb_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// googletest builds a new object for each test, so every TEST_F gets its own datadir. The helpers
// end by flushing, which leaves their file closed unless some other handle still uses it.
class DBTest : public ::testing::Test
{
protected:
    TempWalletDataDir datadir;
    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }
    // The hook is global. Clearing it here keeps a test that stops early from making rewrites fail
    // in the tests after it.
    void TearDown() override { fnRewriteFaultForTest = nullptr; }

    boost::filesystem::path FilePath(const std::string& strFile) const { return datadir.NetDir() / strFile; }

    /** A file of n "name" records, some "pool" records and its version, flushed out of the environment. */
    void MakeFile(const std::string& strFile, int nNames, int nPool = 0, int nVersion = DB_FILE_VERSION)
    {
        CDB db(strFile, "cr+");
        // Opening with "cr+" has already stored the current version in a new file; this replaces
        // it. Tests pass 1000 to see whether a rewrite raises it to 1010000.
        ASSERT_TRUE(db.Write(std::string("version"), nVersion));
        for (int i = 0; i < nNames; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), strprintf("addr%05d", i)), std::string(100, 'v')));
        for (int64_t i = 1; i <= nPool; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), i), std::string("poolentry")));
        // The handle has to be closed before the flush, since Flush() leaves a file in use alone.
        // A failed ASSERT above returns from this helper but doesn't end the calling test.
        db.Close();
        bitdb.Flush(false);
    }

    /** Counts the file's records by type; -1 when it cannot be opened. */
    std::map<std::string, int> CountTypes(const std::string& strFile)
    {
        std::map<std::string, int> mapCount;
        try {
            CDB db(strFile, "r");
            Dbc* pcursor = db.GetCursor();
            EXPECT_NE(pcursor, nullptr);
            // The bound ends the walk even if a damaged file made the cursor go round in circles.
            for (int i = 0; pcursor && i < 100000; i++) {
                CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
                // The end of the records and a read error both give a nonzero result and end the
                // count, so an error shows as a total that is too low.
                if (db.ReadAtCursor(pcursor, ssKey, ssValue) != 0)
                    break;
                std::string strType;
                // A key starts with its type as a serialized string. ("name", "addr00000") counts
                // under "name", and the rest of the key isn't decoded.
                ssKey >> strType;
                mapCount[strType]++;
            }
            if (pcursor)
                pcursor->close();
        } catch (const std::exception& e) {
            // An entry of its own makes the comparison with any expected map fail and shows the
            // reason in the output.
            mapCount["(error)"] = -1;
        }
        // Outside the try block, so that the handle is already destroyed and the file can be
        // released, also after an exception.
        bitdb.Flush(false);
        return mapCount;
    }

    int ReadVersion(const std::string& strFile)
    {
        // Stays -1 if no version is read, a value that no test expects.
        int nVersion = -1;
        {
            CDB db(strFile, "r");
            db.Read(std::string("version"), nVersion);
        }
        bitdb.Flush(false);
        return nVersion;
    }
};

} // namespace

TEST_F(DBTest, HandleWithoutFileFailsEverything)
{
    // An empty name leaves the handle without a database. Each call must then report failure
    // instead of reaching for one.
    CDB db("", "cr+");
    EXPECT_FALSE(db.IsOpen());
    int n = 0;
    EXPECT_FALSE(db.Read(std::string("version"), n));
    EXPECT_FALSE(db.Write(std::string("a"), 1));
    EXPECT_FALSE(db.Erase(std::string("a")));
    EXPECT_FALSE(db.Exists(std::string("version")));
    EXPECT_EQ(db.GetCursor(), nullptr);
    EXPECT_FALSE(db.BeginTxn());
    EXPECT_FALSE(bitdb.IsOpen()); // nothing was opened for it
}

TEST_F(DBTest, CreatingWritesTheVersionAndHandlesShareTheFile)
{
    EXPECT_THROW(CDB("missing.dat", "r+"), std::runtime_error);
    try {
        // Opened again to look at the message. The catch block alone would also pass if nothing
        // were thrown, which the EXPECT_THROW above rules out.
        CDB db("missing.dat", "r+");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("CDB : Error ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("can't open database missing.dat"), std::string::npos) << e.what();
    }
    // The failed open must not leave a use behind, or the file would count as busy from then on.
    EXPECT_EQ(bitdb.mapFileUseCount["missing.dat"], 0);

    CDB db1("test.dat", "cr+");
    int nVersion = 0;
    ASSERT_TRUE(db1.Read(std::string("version"), nVersion));
    EXPECT_EQ(nVersion, 1010000);
    // A marker value: if opening the second handle wrote the version again, 1010000 would come
    // back in place of 5.
    ASSERT_TRUE(db1.Write(std::string("version"), 5));
    {
        // Shared library handle: no second version write.
        CDB db2("test.dat", "cr+");
        EXPECT_EQ(bitdb.mapFileUseCount["test.dat"], 2);
        ASSERT_TRUE(db2.Read(std::string("version"), nVersion));
        EXPECT_EQ(nVersion, 5);
    }
    EXPECT_EQ(bitdb.mapFileUseCount["test.dat"], 1);
}

TEST_F(DBTest, RecordOperations)
{
    CDB db("test.dat", "cr+");
    ASSERT_TRUE(db.Write(std::string("k"), std::string("old")));
    // The third argument forbids overwriting, so the write fails on an existing key and the old
    // value stays.
    EXPECT_FALSE(db.Write(std::string("k"), std::string("new"), false));
    std::string str;
    ASSERT_TRUE(db.Read(std::string("k"), str));
    EXPECT_EQ(str, "old");
    EXPECT_TRUE(db.Write(std::string("k"), std::string("new")));
    ASSERT_TRUE(db.Read(std::string("k"), str));
    EXPECT_EQ(str, "new");

    // Erasing a key that isn't there counts as success; the result tells that the key is gone, not
    // that it existed.
    EXPECT_TRUE(db.Erase(std::string("absent")));
    EXPECT_TRUE(db.Erase(std::string("k")));
    EXPECT_FALSE(db.Exists(std::string("k")));
    EXPECT_FALSE(db.Read(std::string("k"), str));

    // A value that does not decode into the type asked for.
    ASSERT_TRUE(db.Write(std::string("short"), (unsigned char)7));
    int64_t n = 0;
    EXPECT_FALSE(db.Read(std::string("short"), n));
}

TEST_F(DBTest, TransactionsCommitOrAbort)
{
    CDB db("test.dat", "cr+");
    ASSERT_TRUE(db.BeginTxn());
    // Transactions don't nest on a handle: a second begin is refused and the first stays open.
    EXPECT_FALSE(db.BeginTxn());
    ASSERT_TRUE(db.Write(std::string("aborted"), 1));
    ASSERT_TRUE(db.AbortTxn());
    EXPECT_FALSE(db.Exists(std::string("aborted")));
    // The abort has ended the transaction, so there is nothing left to commit.
    EXPECT_FALSE(db.CommitTxn());

    ASSERT_TRUE(db.BeginTxn());
    ASSERT_TRUE(db.Write(std::string("committed"), 1));
    ASSERT_TRUE(db.CommitTxn());
    EXPECT_TRUE(db.Exists(std::string("committed")));

    // Closing aborts an open transaction.
    ASSERT_TRUE(db.BeginTxn());
    ASSERT_TRUE(db.Write(std::string("open"), 1));
    db.Close();
    CDB db2("test.dat", "r");
    EXPECT_FALSE(db2.Exists(std::string("open")));
    EXPECT_TRUE(db2.Exists(std::string("committed")));
}

TEST_F(DBTest, FlushForgetsIdleFilesAndShutdownRemovesTheLogs)
{
    {
        CDB db("test.dat", "cr+");
    }
    // count() tells whether the map has an entry, not how many handles there are. The entry
    // outlives the last handle until a flush removes it.
    EXPECT_EQ(bitdb.mapFileUseCount.count("test.dat"), 1u);
    EXPECT_NE(bitdb.mapOpenDb["test.dat"], nullptr); // still open after the last handle

    // Kept open across the next flushes, to show that they skip a file in use while they release
    // the idle one.
    CDB dbInUse("other.dat", "cr+");
    bitdb.Flush(false);
    EXPECT_EQ(bitdb.mapFileUseCount.count("test.dat"), 0u);
    EXPECT_EQ(bitdb.mapOpenDb["test.dat"], nullptr);
    EXPECT_EQ(bitdb.mapFileUseCount["other.dat"], 1);

    // A file in use keeps the environment open.
    bitdb.Flush(true);
    EXPECT_TRUE(bitdb.IsOpen());
    dbInUse.Close();
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.IsOpen());
    // The directory of the log files. It goes once the environment has shut down completely, while
    // the data file stays.
    EXPECT_FALSE(boost::filesystem::exists(FilePath("database")));
    EXPECT_TRUE(boost::filesystem::exists(FilePath("test.dat")));
}

TEST_F(DBTest, FilesAreOwnerOnly)
{
    // With no umask the file modes are exactly those the code asks for. Under a usual umask such
    // as 077 a file created too openly would go unnoticed.
    const mode_t nUmaskSaved = umask(0);
    MakeFile("wallet.dat", 3, 2);
    // The second argument is the start of the serialized keys to leave out: the length byte 4,
    // then the four letters. The rewrite also makes wallet.dat a newly created file, so the mode
    // checked below is that of the copy.
    ASSERT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
    umask(nUmaskSaved);
    for (const char* pszFile : {"wallet.dat", "db.log"}) {
        struct stat st;
        ASSERT_EQ(stat(FilePath(pszFile).string().c_str(), &st), 0) << pszFile;
        // The mask removes the file type bits, leaving the permissions to compare.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << pszFile;
    }
}

TEST_F(DBTest, RewriteDropsThePrefixAndIgnoresAStaleCopy)
{
    MakeFile("wallet.dat", 5, 4, 1000);
    {
        // Left over by an earlier attempt, with an old value for a live key and a record gone since.
        CDB stale("wallet.dat.rewrite", "cr+");
        // If the rewrite reused this file, the old value could survive under a live key, and the
        // "key" record would turn up as an extra type in the count.
        ASSERT_TRUE(stale.Write(std::make_pair(std::string("name"), std::string("addr00000")), std::string("stale")));
        ASSERT_TRUE(stale.Write(std::make_pair(std::string("key"), std::string("plain")), std::string("secret")));
    }
    bitdb.Flush(false);

    ASSERT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
    EXPECT_EQ(CountTypes("wallet.dat"), (std::map<std::string, int>{{"name", 5}, {"version", 1}}));
    EXPECT_EQ(ReadVersion("wallet.dat"), 1010000);
    {
        CDB db("wallet.dat", "r");
        std::string str;
        ASSERT_TRUE(db.Read(std::make_pair(std::string("name"), std::string("addr00000")), str));
        EXPECT_EQ(str, std::string(100, 'v'));
    }
    bitdb.Flush(false);
    EXPECT_FALSE(boost::filesystem::exists(FilePath("wallet.dat.rewrite")));
}

TEST_F(DBTest, RewriteFailingAtAnyStepKeepsTheFile)
{
    const struct {
        // The step at which the hook reports a fault.
        RewriteStep step;
        bool fPoolDropped; // the rewritten file was already in place when the step failed
    } cases[] = {
        {RewriteStep::REMOVE_STALE, false}, {RewriteStep::CREATE_COPY, false}, {RewriteStep::COPY_RECORD, false},
        {RewriteStep::CLOSE_COPY, false},   {RewriteStep::MOVE_ASIDE, false},  {RewriteStep::MOVE_IN, false},
        {RewriteStep::REMOVE_ORIGINAL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((int)c.step);
        // Each round starts from a new file with an old version number and pool records, so that
        // both tell whether the original or the rewritten file is in place.
        MakeFile("wallet.dat", 5, 4, 1000);
        fnRewriteFaultForTest = [&](RewriteStep step) { return step == c.step; };
        EXPECT_FALSE(CDB::Rewrite("wallet.dat", "\x04pool"));
        fnRewriteFaultForTest = nullptr;

        // Up to MOVE_IN a failure must leave the original: 4 pool records and version 1000. When
        // removing the original fails, the new file is already in place, so the pool records are
        // gone and the version is 1010000.
        std::map<std::string, int> mapExpected{{"name", 5}, {"version", 1}};
        if (!c.fPoolDropped)
            mapExpected["pool"] = 4;
        EXPECT_EQ(CountTypes("wallet.dat"), mapExpected);
        EXPECT_EQ(ReadVersion("wallet.dat"), c.fPoolDropped ? 1010000 : 1000);
        EXPECT_FALSE(boost::filesystem::exists(FilePath("wallet.dat.rewrite")));

        // The next attempt succeeds and clears what the failed one left.
        ASSERT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
        EXPECT_EQ(CountTypes("wallet.dat"), (std::map<std::string, int>{{"name", 5}, {"version", 1}}));
        // Goes through the directory for any name that starts with wallet.dat, which also finds an
        // original moved aside under another ending.
        for (const auto& entry : boost::filesystem::directory_iterator(datadir.NetDir())) {
            std::string strName = entry.path().filename().string();
            EXPECT_TRUE(strName.rfind("wallet.dat", 0) != 0 || strName == "wallet.dat") << strName;
        }
        // CountTypes has flushed the file out of the environment, so it can be removed and made
        // anew in the next round.
        boost::filesystem::remove(FilePath("wallet.dat"));
    }
}

TEST_F(DBTest, RewrittenFileHoldsNoBytesOfErasedRecordsAndOpensWithoutTheLogs)
{
    // Erased records stay in the pages' unused space until the file is rewritten.
    const std::string strSecret = "erased-secret-bytes-0123456789abcdef";
    {
        CDB db("wallet.dat", "cr+");
        for (int i = 0; i < 50; i++) {
            ASSERT_TRUE(db.Write(std::make_pair(std::string("secret"), i), strSecret + std::to_string(i)));
            ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), i), std::string(80, 'n')));
        }
        for (int i = 0; i < 50; i++)
            ASSERT_TRUE(db.Erase(std::make_pair(std::string("secret"), i)));
    }
    bitdb.Flush(false);
    // Reads the raw file, past the library, and opens it afresh on each call. Erased records are
    // invisible to a cursor, so the bytes themselves have to be searched.
    auto FileHoldsSecret = [&] {
        std::ifstream in(FilePath("wallet.dat").string(), std::ios::binary);
        std::string strBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return strBytes.find(strSecret) != std::string::npos;
    };
    // Without this the check after the rewrite would prove nothing: the secret must be in the file
    // even though its records are erased.
    ASSERT_TRUE(FileHoldsSecret());

    ASSERT_TRUE(CDB::Rewrite("wallet.dat"));
    // Not opened again before the environment and its logs go, as at a shutdown right after.
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.IsOpen());
    EXPECT_FALSE(FileHoldsSecret());
    // The environment is closed here; opening a handle inside CountTypes brings it up again, this
    // time without the old logs.
    EXPECT_EQ(CountTypes("wallet.dat"), (std::map<std::string, int>{{"name", 50}, {"version", 1}}));
}

TEST_F(DBTest, RewriteWaitsForOpenHandles)
{
    MakeFile("wallet.dat", 3, 2);
    std::unique_ptr<CDB> pdb(new CDB("wallet.dat", "r+"));
    // Written by the other thread while this one polls, hence atomic. fResult is set before fDone,
    // so whoever sees fDone also sees the result.
    std::atomic<bool> fDone{false};
    std::atomic<bool> fResult{false};
    boost::thread thread([&] {
        fResult = CDB::Rewrite("wallet.dat", "\x04pool");
        fDone = true;
    });
    MilliSleep(300);
    // pdb still uses the file, so after 300 ms the rewrite must still be waiting.
    EXPECT_FALSE(fDone);
    pdb.reset();
    // Waits at most 100 times 50 ms, or five seconds, and stops as soon as the rewrite reports.
    for (int i = 0; i < 100 && !fDone; i++)
        MilliSleep(50);
    EXPECT_TRUE(fDone);
    thread.join();
    EXPECT_TRUE(fResult);
    EXPECT_EQ(CountTypes("wallet.dat"), (std::map<std::string, int>{{"name", 3}, {"version", 1}}));
}

namespace {

int nRecoverCalls = 0;
// Repairs nothing and claims success, so that the test sees how Verify() passes on the callback's
// answer and how often it calls it.
bool RecoverForTest(CDBEnv& /*dbenv*/, const std::string& /*strFile*/)
{
    nRecoverCalls++;
    return true;
}

} // namespace

TEST_F(DBTest, VerifyAndSalvageADamagedPage)
{
    const int nNames = 400;
    MakeFile("wallet.dat", nNames);

    nRecoverCalls = 0;
    EXPECT_EQ(bitdb.Verify("wallet.dat", RecoverForTest), CDBEnv::VERIFIED);
    EXPECT_EQ(nRecoverCalls, 0);
    std::vector<CDBEnv::KeyValPair> vRecords;
    EXPECT_TRUE(bitdb.Salvage("wallet.dat", false, vRecords));
    // The names and the version record: 401 in all.
    EXPECT_EQ(vRecords.size(), (size_t)nNames + 1);
    CDataStream ssKey(SER_DISK, CLIENT_VERSION);
    ssKey << std::make_pair(std::string("name"), std::string("addr00007"));
    bool fFound = false;
    for (const auto& record : vRecords) {
        // Salvage returns raw key bytes, so the wanted key is serialized and compared byte by
        // byte. Both sides are copied to the same vector type first.
        if (std::vector<char>(record.first.begin(), record.first.end()) == std::vector<char>(ssKey.begin(), ssKey.end())) {
            fFound = true;
            CDataStream ssValue(record.second, SER_DISK, CLIENT_VERSION);
            std::string strValue;
            ssValue >> strValue;
            EXPECT_EQ(strValue, std::string(100, 'v'));
        }
    }
    EXPECT_TRUE(fFound);

    // Overwrite one whole page of the file while no environment caches it, as at start-up.
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.IsOpen());
    const boost::filesystem::path path = FilePath("wallet.dat");
    {
        std::fstream file(path.string(), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char pchMeta[24];
        file.read((char*)pchMeta, sizeof(pchMeta));
        // The page size is the little-endian number in bytes 20 to 23, the last four of those
        // read.
        const uint32_t nPageSize = ReadLE32(pchMeta + 20); // the meta page's page size
        ASSERT_GE(nPageSize, 512u);
        // Makes sure that page 3 lies wholly inside the file. Writing past the end would lengthen
        // the file instead of damaging it.
        ASSERT_GT(boost::filesystem::file_size(path), 4u * nPageSize);
        // Pages count from 0, the meta page. With a page size of 4096 the junk covers bytes 12288
        // to 16383. The seek is also what a file stream needs between reading and writing.
        file.seekp(3 * nPageSize);
        std::string strJunk(nPageSize, '\xA5');
        file.write(strJunk.data(), strJunk.size());
    }
    ASSERT_TRUE(bitdb.Open(datadir.NetDir().string()));

    // Without a callback damage can't be recovered. With one, its true turns the result into
    // RECOVERED.
    EXPECT_EQ(bitdb.Verify("wallet.dat", nullptr), CDBEnv::RECOVER_FAILED);
    EXPECT_EQ(bitdb.Verify("wallet.dat", RecoverForTest), CDBEnv::RECOVERED);
    EXPECT_EQ(nRecoverCalls, 1);

    vRecords.clear();
    // The plain mode gives up on a damaged file and hands out no partial list.
    EXPECT_FALSE(bitdb.Salvage("wallet.dat", false, vRecords));
    EXPECT_TRUE(vRecords.empty());
    // Aggressive mode reads past the damage; its result is the library's (5.3 may report success
    // here), and it may list a record more than once, also from pages no longer in use, and
    // records made up of the damaged page's or a reused cache buffer's bytes.
    bitdb.Salvage("wallet.dat", true, vRecords);
    // A set of whole keys, so a record listed twice counts once.
    std::set<std::vector<unsigned char>> setKeys;
    for (const auto& record : vRecords) {
        CDataStream ssKeyFound(record.first, SER_DISK, CLIENT_VERSION);
        std::string strType;
        try {
            ssKeyFound >> strType;
        } catch (const std::ios_base::failure&) {
            // A made-up key may not even decode as a string; it is passed over and is not a
            // failure.
            continue;
        }
        if (strType == "name" || strType == "version")
            setKeys.insert(record.first);
    }
    // More than 200 different keys must survive the loss of a single page.
    EXPECT_GT(setKeys.size(), (size_t)nNames / 2);
}

TEST(DBMockTest, InMemoryEnvironmentHoldsFilesUntilClosed)
{
    {
        // Naming the file here makes it exist in the environment, which is why "r+" without a "c"
        // can open it. With an empty name the same open throws, as the end of the test shows.
        MockWalletDBEnv env("wallet.dat");
        EXPECT_TRUE(bitdb.IsMock());
        EXPECT_THROW(bitdb.MakeMock(), std::runtime_error);
        CDB db("wallet.dat", "r+");
        ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), (int64_t)1), std::string("x")));
        ASSERT_TRUE(db.Write(std::string("name"), std::string("y")));
        db.Close();
        ASSERT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
        CDB db2("wallet.dat", "r");
        EXPECT_FALSE(db2.Exists(std::make_pair(std::string("pool"), (int64_t)1)));
        EXPECT_TRUE(db2.Exists(std::string("name")));
    }
    // Leaving the block destroyed db2 first and env last, which closed the environment and dropped
    // its files.
    EXPECT_FALSE(bitdb.IsOpen());
    MockWalletDBEnv env("");
    EXPECT_THROW(CDB("wallet.dat", "r+"), std::runtime_error);
}

TEST_F(DBTest, WritingThroughAReadOnlyHandleStopsTheProgram)
{
    // The flag is global to googletest, so its old value is put back at the end. In the
    // "threadsafe" style the child process runs the test again from its start instead of
    // continuing from a bare fork, so MakeFile runs there as well.
    const std::string strStyleSaved = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeFile("wallet.dat", 1);
    EXPECT_DEATH(
        {
            CDB db("wallet.dat", "r");
            db.Write(std::string("k"), 1);
        },
        "Write called on database in read-only mode");
    EXPECT_DEATH(
        {
            CDB db("wallet.dat", "r");
            db.Erase(std::string("k"));
        },
        "Erase called on database in read-only mode");
    GTEST_FLAG_SET(death_test_style, strStyleSaved);
}

namespace {
/** The log position of the environment's last checkpoint. */
DB_LSN LastCheckpoint()
{
    DB_TXN_STAT* pStat = nullptr;
    EXPECT_EQ(bitdb.dbEnvHandle->txn_stat(&pStat, 0), 0);
    DB_LSN lsn{};
    if (pStat)
        lsn = pStat->st_last_ckp;
    free(pStat);
    return lsn;
}

// Opens and closes a handle of its own for each record, because it is the closing of a write
// handle that checkpoints.
void WriteOnce(const std::string& strFile, int n)
{
    CDB db(strFile, "cr+");
    ASSERT_TRUE(db.Write(std::make_pair(std::string("tx"), n), std::string(200, 'x')));
}
} // namespace

TEST_F(DBTest, CheckpointBatchCheckpointsOnceAtItsEnd)
{
    WriteOnce("batch.dat", 0);
    DB_LSN lsnBefore = LastCheckpoint();
    WriteOnce("batch.dat", 1);
    // A write handle closed outside a batch checkpoints at once.
    DB_LSN lsnPlain = LastCheckpoint();
    // log_compare() is positive when its first position is the later one, so the checkpoint has
    // moved forward.
    EXPECT_GT(log_compare(&lsnPlain, &lsnBefore), 0);

    {
        CDBCheckpointBatch batch;
        {
            CDBCheckpointBatch inner;
            for (int i = 2; i < 50; i++)
                WriteOnce("batch.dat", i);
        }
        // The inner batch's end is not the outermost: still no checkpoint.
        DB_LSN lsnInside = LastCheckpoint();
        // 48 handles, for the records 2 to 49, have been closed since, and the last checkpoint is
        // still the one from before the batch.
        EXPECT_EQ(log_compare(&lsnInside, &lsnPlain), 0);
        // Another thread's handles are not part of this thread's batch.
        boost::thread other([] { WriteOnce("batch.dat", 100); });
        other.join();
        DB_LSN lsnOther = LastCheckpoint();
        EXPECT_GT(log_compare(&lsnOther, &lsnPlain), 0);
        // The other thread has moved the checkpoint. Taking its position as the new base makes the
        // last comparison prove a checkpoint by the batch itself.
        lsnPlain = lsnOther;
        WriteOnce("batch.dat", 50);
        EXPECT_TRUE(CDBCheckpointBatch::Active());
    }
    EXPECT_FALSE(CDBCheckpointBatch::Active());
    DB_LSN lsnAfter = LastCheckpoint();
    EXPECT_GT(log_compare(&lsnAfter, &lsnPlain), 0);

    // Every write of the batch is there.
    CDB db("batch.dat", "r");
    for (int i = 0; i <= 50; i++) {
        std::string str;
        EXPECT_TRUE(db.Read(std::make_pair(std::string("tx"), i), str)) << i;
    }
}

namespace {

/** The bytes of every file of the directory, by name. */
std::map<std::string, std::string> DirectoryBytes(const boost::filesystem::path& path)
{
    std::map<std::string, std::string> mapBytes;
    for (boost::filesystem::directory_iterator it(path), end; it != end; ++it) {
        if (!boost::filesystem::is_regular_file(it->status()))
            continue;
        std::ifstream file(it->path().string(), std::ios::binary);
        mapBytes[it->path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return mapBytes;
}

} // namespace

TEST_F(DBTest, LogsLeftByACrashAreRecoveredOnACopyFirstAndACrashThereOnlyFailsTheOpen)
{
    // One way for the trial recovery to end: the fault to raise, whether Open() should still
    // succeed, and words its failure message must contain.
    struct Case {
        const char* pszName;
        std::function<void()> fnFault;
        bool fOpens;
        const char* pszSaid;
    };
    const std::vector<Case> vCases = {
        {"no fault", nullptr, true, ""},
        // A sanitizer build reports a crash and exits instead of dying of the signal.
        {"segmentation fault", [] { std::raise(SIGSEGV); }, false, "the library's recovery of them"},
        {"abort", [] { std::abort(); }, false, "the library's recovery of them"},
        {"exit", [] { std::_Exit(7); }, false, "exit status 7"},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.pszName);
        // Records written, then the environment closed without the shutdown flush: its logs stay,
        // as after a kill.
        {
            CDB db("test.dat", "cr+");
            for (int i = 0; i < 50; i++)
                ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), i), std::string(200, 'x')));
        }
        // Closes the file and the environment by hand. Flush(true) would remove the logs that this
        // test needs.
        bitdb.CloseDb("test.dat");
        bitdb.mapFileUseCount.clear();
        bitdb.Close();
        const boost::filesystem::path pathLogs = FilePath("database");
        const std::map<std::string, std::string> mapLogsBefore = DirectoryBytes(pathLogs);
        ASSERT_FALSE(mapLogsBefore.empty());
        const std::string strFileBefore = DirectoryBytes(datadir.NetDir())["test.dat"];

        // The faults end the process they run in, yet the test goes on after Open(), so the trial
        // must take place in a process of its own.
        fnTrialRecoveryFaultForTest = c.fnFault;
        const bool fOpened = bitdb.Open(datadir.NetDir().string());
        fnTrialRecoveryFaultForTest = nullptr;
        EXPECT_EQ(fOpened, c.fOpens);
        EXPECT_FALSE(boost::filesystem::exists(FilePath("database.trial"))) << "the copy is removed";
        if (!fOpened) {
            EXPECT_NE(bitdb.OpenFailure().find(c.pszSaid), std::string::npos) << bitdb.OpenFailure();
            EXPECT_NE(bitdb.OpenFailure().find(pathLogs.string()), std::string::npos) << bitdb.OpenFailure();
            // Nothing of the originals was touched: the caller decides what becomes of them.
            EXPECT_EQ(DirectoryBytes(pathLogs), mapLogsBefore);
            EXPECT_EQ(DirectoryBytes(datadir.NetDir())["test.dat"], strFileBefore);
            // Without the logs, the environment opens.
            boost::filesystem::remove_all(pathLogs);
            ASSERT_TRUE(bitdb.Open(datadir.NetDir().string()));
        }
        // Holds in both branches: a successful open also clears the message of the failed one
        // before it.
        EXPECT_TRUE(bitdb.OpenFailure().empty());
        // Shuts the environment down and removes its logs, so the next case doesn't start with
        // those of this one.
        bitdb.Flush(true);
        boost::system::error_code ec;
        boost::filesystem::remove(FilePath("test.dat"), ec);
    }
}
