/*
 * Exercises how CAddrDB stores an address book in peers.dat and loads it again, checking the exact
 * byte layout as well as the behaviour. A typical test fills a book with Fill, writes it, edits
 * the raw bytes, then reads the result into a fresh book and compares sizes, slots or the logged
 * error. Edited files get their checksum recomputed when the test needs to get past that check and
 * reach a later one. The fixture gives each test its own data directory, fixed clock and network,
 * all held in process-wide globals that it puts back afterwards. The last two tests write from a
 * forked child under a file size limit, so that the parent can inspect what a failed write leaves
 * behind.
 */
#include "addrdb.h"

#include "addrman.h"
#include "chainparams.h"
#include "hash.h"
#include "tinyformat.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The mocked clock for every test. Fill dates its entries from 1000 seconds before it, so with at
// most 300 entries all times stay in the past and do not depend on the real date.
const int64_t nNowTest = 1500000000;

/** Opens the book's key and entries to the tests. */
class CAddrManFileTest : public CAddrMan
{
public:
    const uint256& Key() const { return nKey; }
    int Tried() const { return nTried; }
    int New() const { return nNew; }

    /** Every new entry holds exactly one slot, the one its own source gives it. */
    bool AllNewAtOwnSourceOnly() const
    {
        LOCK(cs);
        for (const auto& item : mapInfo) {
            const CAddrInfo& info = item.second;
            // Tried entries are not held in vvNew, so the slot test does not apply to them.
            if (info.fInTried)
                continue;
            // A reference count of one plus a hit at the expected slot rules out a second slot
            // elsewhere. Either check alone would miss an entry that sits only in a slot derived
            // from another source.
            int nBucket = info.GetNewBucket(nKey);
            if (info.nRefCount != 1 || vvNew[nBucket][info.GetBucketPosition(nKey, true, nBucket)] != item.first)
                return false;
        }
        return true;
    }

    /** Number of new entries holding more than one slot. */
    int CountMultiSlot() const
    {
        LOCK(cs);
        int n = 0;
        for (const auto& item : mapInfo)
            n += item.second.nRefCount > 1 ? 1 : 0;
        return n;
    }
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& str)
{
    // Truncation matters when a shorter variant replaces a longer file, since otherwise the old
    // tail would remain. The stream is closed on return, so the bytes are there for the read that
    // follows.
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << str;
}

/** Replaces the trailing checksum with the right one for the bytes before it. */
std::string Rechecksum(std::string str)
{
    // The checksum covers everything except its own last 32 bytes, so str must hold at least 32
    // bytes. What those last bytes contain beforehand does not matter.
    uint256 hash = Hash(str.begin(), str.end() - 32);
    str.replace(str.size() - 32, 32, std::string((const char*)hash.begin(), 32));
    return str;
}

// Isolates each test from the globals it changes: arguments, console logging, selected network,
// clock and cached data directory.
class AddrDBTest : public ::testing::Test
{
protected:
    fs::path pathTemp;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        fPrintToConsoleSaved = fPrintToConsole;
        // Params() can be asked for its network only once one has been selected, hence the check
        // before saving it.
        fHadParams = AreBaseParamsConfigured();
        if (fHadParams)
            networkSaved = Params().NetworkID();
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-addrdb-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        // Must come before UseNetwork, which drops the cached data directory; the next
        // GetDataDir() then resolves inside the temporary directory.
        mapArgs["-datadir"] = pathTemp.string();
        UseNetwork(CBaseChainParams::MAIN);
        SetMockTime(nNowTest);
    }

    void TearDown() override
    {
        SetMockTime(0);
        mapArgs = mapArgsSaved;
        fPrintToConsole = fPrintToConsoleSaved;
        if (fHadParams)
            SelectParams(networkSaved);
        // Done after the arguments and network are back, so that no later caller gets a cached
        // path into the directory about to be deleted.
        ClearDatadirCache();
        boost::system::error_code ec;
        // The error code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(pathTemp, ec);
    }

    static void UseNetwork(CBaseChainParams::Network network)
    {
        SelectParams(network);
        // The data directory depends on the network, so a path cached for the previous one would
        // be stale.
        ClearDatadirCache();
    }

    /** A book with new entries of several slots and tried entries. */
    static void Fill(CAddrMan& addrman, int nEntries)
    {
        for (int n = 0; n < nEntries; n++) {
            CAddress addr(CService(CNetAddr(strprintf("250.%d.%d.1", n % 9, n / 9)), 14440 + n % 4));
            addr.nTime = nNowTest - 1000 + n;
            addr.nServices = 1 | (n % 3 ? 4 : 0);
            addrman.Add(addr, CNetAddr(strprintf("252.%d.1.1", n % 13)));
            // Offers the same address from four more source groups, 21 to 24, each time with a
            // later timestamp. This is what lets an entry gain more than one new slot; tests that
            // depend on it assert CountMultiSlot() first.
            for (int k = 1; k <= 4; k++) {
                CAddress addrLater = addr;
                addrLater.nTime += k;
                addrman.Add(addrLater, CNetAddr(strprintf("%d.%d.1.1", 20 + k, n % 13)));
            }
            if (n % 4 == 0)
                addrman.Good(addr, nNowTest - n);
            if (n % 6 == 0)
                addrman.Attempt(addr, nNowTest - 3 * n);
        }
    }

    /** Reads the file into book, returning what was logged. */
    static std::string ReadLogged(CAddrMan& book, bool& fOk)
    {
        // Console output is switched on so that the log lines reach the captured stdout. It is
        // left off afterwards, and TearDown restores the value from before the test.
        fPrintToConsole = true;
        testing::internal::CaptureStdout();
        fOk = CAddrDB().Read(book);
        std::string strLog = testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        return strLog;
    }

    fs::path PeersPath() const { return GetDataDir() / "peers.dat"; }

    /** Names in the data directory that start with "peers.dat.". */
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> vName;
        for (fs::directory_iterator it(GetDataDir()), end; it != end; ++it) {
            std::string strName = it->path().filename().string();
            // The trailing dot is part of the ten characters compared, so peers.dat itself does
            // not match.
            if (strName.compare(0, 10, "peers.dat.") == 0)
                vName.push_back(strName);
        }
        return vName;
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
    bool fPrintToConsoleSaved = false;
    bool fHadParams = false;
    CBaseChainParams::Network networkSaved = CBaseChainParams::MAIN;
};

} // namespace

TEST_F(AddrDBTest, EmptyBookFileLayout)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string str = ReadFile(PeersPath());
    // The 50 bytes before the entries are 4 of magic, 1 of format, 1 of key size, 32 of key, 8 for
    // two entry counts and 4 for the bucket count. An empty book adds only 1024 zero bucket sizes
    // of 4 bytes, giving 50 + 4096 + 32 = 4178 bytes.
    ASSERT_EQ(str.size(), 50u + 1024 * 4 + 32);
    EXPECT_EQ(str.substr(0, 4), std::string("\x94\x04\x15\x14", 4));
    EXPECT_EQ(str[4], 1);
    EXPECT_EQ(str[5], 32);
    EXPECT_EQ(str.substr(6, 32), std::string((const char*)pman->Key().begin(), 32));
    EXPECT_EQ(str.substr(38, 8), std::string(8, '\0'));
    // Read low byte first this is 0x40000400, which is 1024 with bit 30 set. The explicit length
    // is needed because the literal contains zero bytes.
    EXPECT_EQ(str.substr(46, 4), std::string("\x00\x04\x00\x40", 4));
    EXPECT_EQ(str.substr(50, 4096), std::string(4096, '\0'));
    uint256 hash = Hash(str.begin(), str.end() - 32);
    EXPECT_EQ(str.substr(str.size() - 32), std::string((const char*)hash.begin(), 32));
    EXPECT_TRUE(TempFiles().empty());

    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = false;
    ReadLogged(*pback, fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(pback->size(), 0u);
    EXPECT_EQ(pback->Key(), pman->Key());
}

TEST_F(AddrDBTest, WriteThenReadKeepsKeyEntriesAndSlots)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 200);
    // Without a tried entry and a multi-slot entry, the comparisons below would hold without
    // testing those parts of the format.
    ASSERT_GT(pman->Tried(), 0);
    ASSERT_GT(pman->CountMultiSlot(), 0);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string strFirst = ReadFile(PeersPath());

    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = false;
    ReadLogged(*pback, fOk);
    ASSERT_TRUE(fOk);
    EXPECT_EQ(pback->Check(), 0);
    EXPECT_EQ(pback->Key(), pman->Key());
    EXPECT_EQ(pback->size(), pman->size());
    EXPECT_EQ(pback->Tried(), pman->Tried());
    EXPECT_EQ(pback->New(), pman->New());
    EXPECT_EQ(pback->CountMultiSlot(), pman->CountMultiSlot());
    // The file form lists every entry and every new slot: equal files mean equal books up to ids.
    ASSERT_TRUE(CAddrDB().Write(*pback));
    EXPECT_EQ(ReadFile(PeersPath()), strFirst);
}

TEST_F(AddrDBTest, AnyChangedByteFailsTheChecksum)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 30);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string strGood = ReadFile(PeersPath());
    const size_t nSize = strGood.size();
    // Touches each header field, the first and last byte of the first entry (50 and 111), the
    // middle, the last byte before the checksum, and both ends of the checksum itself.
    const size_t positions[] = {0, 3, 4, 5, 6, 37, 38, 42, 46, 50, 111, nSize / 2, nSize - 33, nSize - 32, nSize - 1};
    for (size_t nPos : positions) {
        std::string str = strGood;
        str[nPos] ^= 0x01;
        WriteFile(PeersPath(), str);
        std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
        bool fOk = true;
        std::string strLog = ReadLogged(*pback, fOk);
        EXPECT_FALSE(fOk) << nPos;
        // Even a changed magic, format or key size byte is reported as a checksum mismatch, so the
        // checksum has to be tested before any field is interpreted.
        EXPECT_EQ(strLog, "ERROR: Read : Checksum mismatch, data corrupted\n") << nPos;
        EXPECT_EQ(pback->size(), 0u) << nPos;
    }
}

TEST_F(AddrDBTest, ShortAndMissingFilesAreRefused)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 30);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string strGood = ReadFile(PeersPath());
    // Below 32 bytes there is not even a whole checksum to read, which gives an end of file error.
    // From 32 bytes on, the last 32 are taken as the checksum of whatever precedes them, so a cut
    // file fails by mismatch instead.
    struct {
        size_t nKeep;
        const char* pszLog;
    } cases[] = {
        {0, "ERROR: Read : Deserialize or I/O error - CAutoFile::read : end of file"},
        {31, "ERROR: Read : Deserialize or I/O error - CAutoFile::read : end of file"},
        {32, "ERROR: Read : Checksum mismatch, data corrupted\n"},
        {33, "ERROR: Read : Checksum mismatch, data corrupted\n"},
        {strGood.size() - 1, "ERROR: Read : Checksum mismatch, data corrupted\n"},
    };
    for (const auto& c : cases) {
        WriteFile(PeersPath(), strGood.substr(0, c.nKeep));
        std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
        bool fOk = true;
        std::string strLog = ReadLogged(*pback, fOk);
        EXPECT_FALSE(fOk) << c.nKeep;
        // Only the start is compared, because the text after an I/O error message is not fixed
        // here.
        EXPECT_EQ(strLog.compare(0, strlen(c.pszLog), c.pszLog), 0) << c.nKeep << ": " << strLog;
        EXPECT_EQ(pback->size(), 0u);
    }

    fs::remove(PeersPath());
    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = true;
    std::string strLog = ReadLogged(*pback, fOk);
    EXPECT_FALSE(fOk);
    EXPECT_EQ(strLog, "ERROR: Read : Failed to open file " + PeersPath().string() + "\n");
}

TEST_F(AddrDBTest, AnotherNetworksFileFailsTheMagicTest)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 30);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const fs::path pathMain = PeersPath();

    UseNetwork(CBaseChainParams::TESTNET);
    ASSERT_NE(PeersPath(), pathMain);
    // The copy keeps a valid checksum, so the read gets as far as the magic test.
    fs::copy_file(pathMain, PeersPath());
    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = true;
    std::string strLog = ReadLogged(*pback, fOk);
    EXPECT_FALSE(fOk);
    EXPECT_EQ(strLog, "ERROR: Read : Invalid network magic number\n");
    EXPECT_EQ(pback->size(), 0u);

    UseNetwork(CBaseChainParams::MAIN);
    // Reads into the same book that was just refused, showing that a failed read leaves it fit for
    // another attempt.
    ReadLogged(*pback, fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(pback->size(), pman->size());
}

TEST_F(AddrDBTest, UndecodableBookWithValidChecksumIsRefused)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 30);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string strGood = ReadFile(PeersPath());
    struct {
        const char* pszName;
        std::string strFile;
        const char* pszLog;
    } cases[] = {
        {"key size", Rechecksum(strGood.substr(0, 5) + std::string(1, 33) + strGood.substr(6)),
         "ERROR: Read : Deserialize or I/O error - Incorrect keysize in addrman deserialization"},
        {"cut short", Rechecksum(strGood.substr(0, 60) + std::string(32, '\0')),
         "ERROR: Read : Deserialize or I/O error - CDataStream::read() : end of data"},
    };
    for (const auto& c : cases) {
        WriteFile(PeersPath(), c.strFile);
        std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
        bool fOk = true;
        std::string strLog = ReadLogged(*pback, fOk);
        EXPECT_FALSE(fOk) << c.pszName;
        EXPECT_EQ(strLog.compare(0, strlen(c.pszLog), c.pszLog), 0) << c.pszName << ": " << strLog;
        EXPECT_EQ(pback->size(), 0u) << c.pszName;
        EXPECT_EQ(pback->Check(), 0) << c.pszName;
    }
}

TEST_F(AddrDBTest, RepeatedAddressesAreDroppedWhileReading)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 40);
    // The new entries are stored ahead of the tried ones, so with two of them both the copied and
    // the overwritten record are new.
    ASSERT_GE(pman->New(), 2);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    std::string str = ReadFile(PeersPath());
    // The second stored entry (62 bytes from byte 50) becomes a copy of the first.
    str.replace(50 + 62, 62, str.substr(50, 62));
    WriteFile(PeersPath(), Rechecksum(str));

    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = false;
    ReadLogged(*pback, fOk);
    ASSERT_TRUE(fOk);
    EXPECT_EQ(pback->Check(), 0);
    // The overwritten address is lost and its replacement is a duplicate, so the book ends up
    // exactly one new entry smaller.
    EXPECT_EQ(pback->size(), pman->size() - 1);
    EXPECT_EQ(pback->New(), pman->New() - 1);
    EXPECT_EQ(pback->Tried(), pman->Tried());
}

TEST_F(AddrDBTest, FormatZeroFileIsRebucketedBySource)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 200);
    ASSERT_GT(pman->CountMultiSlot(), 0);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    std::string str = ReadFile(PeersPath());
    // Format 0 stores the bucket count as it is.
    str[4] = 0;
    str.replace(46, 4, std::string("\x00\x04\x00\x00", 4));
    WriteFile(PeersPath(), Rechecksum(str));

    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = false;
    ReadLogged(*pback, fOk);
    ASSERT_TRUE(fOk);
    EXPECT_EQ(pback->Check(), 0);
    EXPECT_EQ(pback->Key(), pman->Key());
    EXPECT_EQ(pback->Tried(), pman->Tried());
    // The slots listed in the file are not reused for this format; each new entry is placed once,
    // by its own source.
    EXPECT_EQ(pback->CountMultiSlot(), 0);
    EXPECT_TRUE(pback->AllNewAtOwnSourceOnly());
    EXPECT_GT(pback->New(), 0);
    // Two entries can map to the same slot when placed this way, so some may be lost and the count
    // may shrink.
    EXPECT_LE(pback->New(), pman->New());
}

// The writer is killed (file size limit exceeded) after part of the temporary file is on disk.
TEST_F(AddrDBTest, CrashMidWriteKeepsTheOldFile)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 30);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string strOld = ReadFile(PeersPath());
    ASSERT_LT(strOld.size(), 8000u);
    Fill(*pman, 300);
    // Less than the 4178 bytes that even an empty book takes, so the write is certain to hit the
    // limit.
    const rlim_t nLimit = 2000;

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The size limit applies to any file the child writes, including a log. This changes only
        // the child's copy of the flag.
        fPrintToDebugLog = false;
        // The default action for this signal ends the process, which stands in for a crash in the
        // middle of the write.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit lim = {nLimit, nLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
        CAddrDB().Write(*pman);
        _exit(0); // not reached: the write goes past the limit
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(WTERMSIG(nStatus), SIGXFSZ);

    // The old file is untouched; the torn temporary file is all that is left of the write.
    EXPECT_EQ(ReadFile(PeersPath()), strOld);
    std::vector<std::string> vTemp = TempFiles();
    ASSERT_EQ(vTemp.size(), 1u);
    // The kernel accepts bytes up to the limit and raises the signal on going beyond it, so the
    // file is exactly 2000 bytes long.
    EXPECT_EQ(fs::file_size(GetDataDir() / vTemp[0]), nLimit);

    std::unique_ptr<CAddrManFileTest> pback(new CAddrManFileTest());
    bool fOk = false;
    ReadLogged(*pback, fOk);
    EXPECT_TRUE(fOk);
    EXPECT_GT(pback->size(), 0u);
    // The old file holds the book from before the second Fill, so it is smaller than the one in
    // memory.
    EXPECT_LT(pback->size(), pman->size());

    // The next write replaces the old file whole.
    ASSERT_TRUE(CAddrDB().Write(*pman));
    std::unique_ptr<CAddrManFileTest> pnext(new CAddrManFileTest());
    ReadLogged(*pnext, fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(pnext->size(), pman->size());
}

// A full disk: writing fails with an error instead of a signal; the old file stays.
TEST_F(AddrDBTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    std::unique_ptr<CAddrManFileTest> pman(new CAddrManFileTest());
    Fill(*pman, 30);
    ASSERT_TRUE(CAddrDB().Write(*pman));
    const std::string strOld = ReadFile(PeersPath());
    Fill(*pman, 300);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fPrintToDebugLog = false;
        // With the signal ignored, a write past the limit returns an error, and Write can run its
        // own failure handling.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {2000, 2000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // The result is inverted: exit status 0 means that Write reported failure, as expected.
        // _exit also keeps the child from running the rest of the test program.
        _exit(CAddrDB().Write(*pman) ? 1 : 0);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "the write reported success";
    EXPECT_EQ(ReadFile(PeersPath()), strOld);
    EXPECT_TRUE(TempFiles().empty());
}
