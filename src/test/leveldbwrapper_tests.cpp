/*
 * Exercises the LevelDB wrapper on disk and in memory: single reads and writes, batches,
 * iteration, wiping, reopening and the translation of errors into exceptions. A fixture gives each
 * test its own temporary directory and sends the log to standard output, where it can be captured
 * and compared. Tests that reopen a path close the earlier handle by ending its scope first,
 * because LevelDB locks an open directory. Failure tests check both the short exception text and
 * the detail in the log.
 */
#include "leveldbwrapper.h"

#include "uint256.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;
using namespace std::string_literals;

namespace {

/** A temporary directory and the logger on standard output, where the test can read it. */
class LevelDBWrapperTest : public ::testing::Test
{
protected:
    fs::path pathTemp;

    void SetUp() override
    {
        // Saves the global flag before changing it, so that TearDown can restore whatever was set
        // when the test began.
        fPrintToConsoleSaved = fPrintToConsole;
        fPrintToConsole = true;
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-leveldb-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
    }

    void TearDown() override
    {
        fPrintToConsole = fPrintToConsoleSaved;
        // With an error code argument remove_all reports failure without throwing, so a directory
        // that cannot be deleted does not fail the test.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    // StartLog and EndLog must be paired, since gtest allows one capture of standard output at a
    // time. Tests that expect an exception call EndLog after the catch block so that it runs on
    // either path.
    static void StartLog() { ::testing::internal::CaptureStdout(); }
    static std::string EndLog() { return ::testing::internal::GetCapturedStdout(); }

private:
    bool fPrintToConsoleSaved = false;
};

const size_t nCache = 1 << 20;

TEST_F(LevelDBWrapperTest, WriteReadExistsEraseOnDiskAndInMemory)
{
    for (bool fMemory : {false, true}) {
        SCOPED_TRACE(fMemory ? "memory" : "disk");
        CLevelDBWrapper db(pathTemp / (fMemory ? "mem" : "disk"), nCache, fMemory);
        const std::pair<char, uint256> key('b', uint256(12345));
        // The s suffix builds the string from the literal's full length, 15 characters. Built from
        // a plain char pointer it would stop at the zero byte after 10, and the round trip would
        // prove nothing about embedded zeros.
        const std::string strValue = "value with\0zero"s;

        std::string strRead;
        EXPECT_FALSE(db.Exists(key));
        EXPECT_FALSE(db.Read(key, strRead));

        EXPECT_TRUE(db.Write(key, strValue));
        EXPECT_TRUE(db.Exists(key));
        EXPECT_TRUE(db.Read(key, strRead));
        EXPECT_EQ(strRead, strValue);

        // Overwrite, then erase (twice: erasing an absent key succeeds).
        EXPECT_TRUE(db.Write(key, std::string("second"), true));
        EXPECT_TRUE(db.Read(key, strRead));
        EXPECT_EQ(strRead, "second");
        EXPECT_TRUE(db.Erase(key));
        EXPECT_FALSE(db.Exists(key));
        EXPECT_TRUE(db.Erase(key, true));
        EXPECT_FALSE(db.Read(key, strRead));
        EXPECT_EQ(strRead, "second"); // untouched when absent
    }
}

TEST_F(LevelDBWrapperTest, ValuesPersistOnDiskAcrossReopen)
{
    const fs::path path = pathTemp / "persist";
    {
        // The braces matter: the handle must be destroyed, and its directory lock released, before
        // the next block opens the same path.
        CLevelDBWrapper db(path, nCache);
        EXPECT_TRUE(db.Write('l', 7));
    }
    {
        CLevelDBWrapper db(path, nCache);
        int n = 0;
        EXPECT_TRUE(db.Read('l', n));
        EXPECT_EQ(n, 7);
    }
    {
        StartLog();
        // The last two arguments are in-memory off and wipe on, so the value 7 written above must
        // be gone after this open.
        CLevelDBWrapper db(path, nCache, false, true);
        const std::string strLog = EndLog();
        EXPECT_NE(strLog.find("Wiping LevelDB in " + path.string() + "\n"), std::string::npos);
        EXPECT_NE(strLog.find("Opening LevelDB in " + path.string() + "\n"), std::string::npos);
        EXPECT_FALSE(db.Exists('l'));
    }
}

TEST_F(LevelDBWrapperTest, WipeOverMissingDirectoryCreatesIt)
{
    const fs::path path = pathTemp / "fresh";
    CLevelDBWrapper db(path, nCache, false, true);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(db.Write('R', '1'));
    EXPECT_TRUE(db.Exists('R'));
}

TEST_F(LevelDBWrapperTest, MemoryDatabaseTouchesNoDiskAndLogsOnlyTheOpen)
{
    const fs::path path = pathTemp / "memonly";
    StartLog();
    {
        // Wipe is requested as well, yet the exact log comparison below allows neither a wiping
        // line nor an opening line with the path.
        CLevelDBWrapper db(path, nCache, true, true);
        EXPECT_TRUE(db.Write('F', std::string("txindex")));
        EXPECT_TRUE(db.Sync());
    }
    EXPECT_EQ(EndLog(), "Opened LevelDB successfully\n");
    EXPECT_FALSE(fs::exists(path));

    // Two in-memory databases of the same name are separate.
    CLevelDBWrapper db1(path, nCache, true);
    // Both handles are open at once under one path, which on disk would fail on the directory
    // lock.
    CLevelDBWrapper db2(path, nCache, true);
    EXPECT_TRUE(db1.Write('x', 1));
    EXPECT_FALSE(db2.Exists('x'));
}

TEST_F(LevelDBWrapperTest, BatchAppliesPutsAndDeletesAtOnce)
{
    for (bool fMemory : {false, true}) {
        SCOPED_TRACE(fMemory ? "memory" : "disk");
        CLevelDBWrapper db(pathTemp / (fMemory ? "mem" : "disk"), nCache, fMemory);
        ASSERT_TRUE(db.Write(std::make_pair('t', 1), 100));
        ASSERT_TRUE(db.Write(std::make_pair('t', 2), 200));

        // The batch covers the three cases: key 3 is new, key 1 is deleted and key 2 goes from 200
        // to 201. Until WriteBatch runs, the database still holds the two original records.
        CLevelDBBatch batch;
        batch.Write(std::make_pair('t', 3), 300);
        batch.Erase(std::make_pair('t', 1));
        batch.Write(std::make_pair('t', 2), 201);
        // Nothing is applied before WriteBatch.
        EXPECT_FALSE(db.Exists(std::make_pair('t', 3)));
        EXPECT_TRUE(db.Exists(std::make_pair('t', 1)));
        EXPECT_TRUE(db.WriteBatch(batch, true));

        int n = 0;
        EXPECT_FALSE(db.Exists(std::make_pair('t', 1)));
        EXPECT_TRUE(db.Read(std::make_pair('t', 2), n));
        EXPECT_EQ(n, 201);
        EXPECT_TRUE(db.Read(std::make_pair('t', 3), n));
        EXPECT_EQ(n, 300);
    }
}

TEST_F(LevelDBWrapperTest, IteratorWalksKeysInOrder)
{
    CLevelDBWrapper db(pathTemp / "iter", nCache);
    // Keys are written out of order; one-byte kind then a big-endian-looking number so that
    // byte order and the expected order agree.
    const std::vector<unsigned char> vKinds = {'f', 'b', 'l', 'b', 'R'};
    // The second key byte is the write position, giving f0, b1, l2, b3, R4. Bytewise order puts R
    // (0x52) before b (0x62), f (0x66) and l (0x6c), and the two b keys are ordered by their
    // second byte.
    CLevelDBBatch batch;
    for (size_t i = 0; i < vKinds.size(); i++)
        batch.Write(std::make_pair(vKinds[i], (unsigned char)i), (int)i);
    db.WriteBatch(batch);

    // The caller owns the iterator, and LevelDB requires it to be deleted before its database.
    // Being declared after db, it is destroyed first.
    std::unique_ptr<leveldb::Iterator> pcursor(db.NewIterator());
    std::vector<std::pair<unsigned char, unsigned char>> vSeen;
    for (pcursor->SeekToFirst(); pcursor->Valid(); pcursor->Next()) {
        // The key slice is valid only until the iterator moves, so it is decoded into a pair of
        // its own before Next.
        CDataStream ssKey(pcursor->key().data(), pcursor->key().data() + pcursor->key().size(), SER_DISK, CLIENT_VERSION);
        std::pair<unsigned char, unsigned char> key;
        ssKey >> key;
        vSeen.push_back(key);
    }
    // Valid() turns false both at the end of the data and on an error; the status tells the two
    // apart.
    EXPECT_TRUE(pcursor->status().ok());
    const std::vector<std::pair<unsigned char, unsigned char>> vExpected = {
        {'R', 4}, {'b', 1}, {'b', 3}, {'f', 0}, {'l', 2}};
    EXPECT_EQ(vSeen, vExpected);

    // Seeking to a kind starts at its first key, as the block-index loader does.
    CDataStream ssStart(SER_DISK, CLIENT_VERSION);
    ssStart << std::make_pair((unsigned char)'f', (unsigned char)0);
    // A Slice only points at its bytes, so ssStart has to stay alive during the seek.
    pcursor->Seek(leveldb::Slice(&ssStart[0], ssStart.size()));
    ASSERT_TRUE(pcursor->Valid());
    EXPECT_EQ(pcursor->value().size(), 4u);
}

TEST_F(LevelDBWrapperTest, AbsentReadLogsNothing)
{
    CLevelDBWrapper db(pathTemp / "quiet", nCache);
    int n = 0;
    // The capture starts after the open, because opening the database writes log lines of its own.
    StartLog();
    EXPECT_FALSE(db.Read('l', n));
    EXPECT_FALSE(db.Exists('l'));
    EXPECT_EQ(EndLog(), "");
}

TEST_F(LevelDBWrapperTest, UndecodableValueIsCorruptionNotAbsence)
{
    for (bool fMemory : {false, true}) {
        SCOPED_TRACE(fMemory ? "memory" : "disk");
        CLevelDBWrapper db(pathTemp / (fMemory ? "mem" : "disk"), nCache, fMemory);
        // Garbage under a key whose record is a 32-byte hash: three bytes cannot decode.
        std::vector<unsigned char> vchGarbage = {0xde, 0xad, 0xbe};
        CLevelDBBatch batch;
        // CFlatData writes the three bytes raw, without the length prefix a serialized vector
        // would get. Reading a uint256 then runs out of data after three of 32 bytes.
        batch.Write('B', CFlatData(vchGarbage));
        db.WriteBatch(batch);

        uint256 hash;
        StartLog();
        try {
            db.Read('B', hash);
            // ADD_FAILURE records the failure without leaving the test, so the capture is still
            // ended below.
            ADD_FAILURE() << "no exception";
        } catch (const leveldb_error& e) {
            EXPECT_STREQ(e.what(), "Database corrupted");
        }
        EXPECT_NE(EndLog().find("does not decode"), std::string::npos);
        // The record is still reported as present although its value cannot be decoded, which
        // keeps corruption distinct from absence.
        EXPECT_TRUE(db.Exists('B'));

        // The wrapper stays usable.
        EXPECT_TRUE(db.Write('B', uint256(9)));
        EXPECT_TRUE(db.Read('B', hash));
        EXPECT_EQ(hash, uint256(9));
    }
}

TEST_F(LevelDBWrapperTest, SyncOnIdleDatabaseSucceeds)
{
    CLevelDBWrapper db(pathTemp / "idle", nCache);
    EXPECT_TRUE(db.Sync());
}

TEST_F(LevelDBWrapperTest, LockedDirectoryFailsToOpenAfterLoggingTheStatus)
{
    const fs::path path = pathTemp / "locked";
    CLevelDBWrapper db(path, nCache);
    StartLog();
    try {
        // LevelDB's directory lock also refuses a second open from the same process. The
        // constructor throws, so db2 never exists.
        CLevelDBWrapper db2(path, nCache);
        ADD_FAILURE() << "second open succeeded";
    } catch (const leveldb_error& e) {
        EXPECT_STREQ(e.what(), "Database I/O error");
    }
    const std::string strLog = EndLog();
    // The log carries LevelDB's own status text, while the exception has only the wrapper's
    // general message.
    EXPECT_NE(strLog.find("IO error"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("Opened LevelDB successfully"), std::string::npos);
    // The first handle is unaffected.
    EXPECT_TRUE(db.Write('x', 1));
}

TEST_F(LevelDBWrapperTest, HandleErrorMapsEachStatusKind)
{
    // Three status kinds have a message of their own; the last two rows share the fallback text
    // for other errors.
    const struct {
        leveldb::Status status;
        const char* pszText;
    } cases[] = {
        {leveldb::Status::Corruption("bad block"), "Database corrupted"},
        {leveldb::Status::IOError("disk gone"), "Database I/O error"},
        {leveldb::Status::NotFound("no key"), "Database entry missing"},
        {leveldb::Status::NotSupported("nope"), "Unknown database error"},
        {leveldb::Status::InvalidArgument("bad arg"), "Unknown database error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        StartLog();
        try {
            HandleError(c.status);
            ADD_FAILURE() << "no exception";
        } catch (const leveldb_error& e) {
            EXPECT_STREQ(e.what(), c.pszText);
        }
        // The comparison is exact, so the status must be logged once and in full, such as
        // "Corruption: bad block" and a newline.
        EXPECT_EQ(EndLog(), c.status.ToString() + "\n");
    }
    EXPECT_NO_THROW(HandleError(leveldb::Status::OK()));
}

} // namespace
