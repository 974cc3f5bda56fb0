/*
 * Checks the cache file format and the rules for reading, replacing and setting aside such files,
 * using a small object in a temporary directory. A file consists of a length-prefixed magic text,
 * four network bytes, the serialized object and a double SHA-256 over all of that. The tests write
 * a good file, alter its bytes or surroundings, and compare the result code of the next read. The
 * selected network is global state that goes into each file, so the fixture sets it before a test
 * and puts back an earlier selection afterwards.
 */
#include "cachefile.h"

#include "chainparams.h"
#include "hash.h"
#include "serialize.h"
#include "util.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

/** A small service object: a list of numbers and a text. */
struct CTestCacheObject {
    std::vector<int64_t> vValues;
    std::string strName;
    // Not serialized. It counts Clear() calls, which lets a test tell an object that was cleared
    // from one that was merely left alone.
    int nClears = 0;

    ADD_SERIALIZE_METHODS;
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        // The same body serves reading and writing, so the order here is the order in the file:
        // the numbers first, then the text.
        READWRITE(vValues);
        READWRITE(strName);
    }
    void Clear()
    {
        vValues.clear();
        strName.clear();
        nClears++;
    }
};

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream f(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& str)
{
    // The stream closes when the function returns, so the bytes are in the file before the caller
    // reads it.
    std::ofstream f(path.string(), std::ios::binary | std::ios::trunc);
    f.write(str.data(), str.size());
}

/** Replaces the last 32 bytes by the double SHA-256 of the rest, so the checksum hides nothing. */
std::string Reseal(std::string str)
{
    // The input must hold at least 32 bytes. With exactly 32, the hash is that of an empty range.
    const uint256 hash = Hash(str.begin(), str.end() - 32);
    str.replace(str.size() - 32, 32, std::string((const char*)hash.begin(), 32));
    return str;
}

const std::string strMagic = "MasternodeCache";
const std::string strMagicError = "Invalid masternode cache magic message";

class CacheFileTest : public ::testing::Test
{
protected:
    fs::path pathTemp;
    fs::path pathFile;
    bool fHadParams = false;
    CBaseChainParams::Network networkSaved = CBaseChainParams::MAIN;

    void SetUp() override
    {
        // Asked before SelectParams changes the answer, because Params() may be used only once a
        // network has been selected.
        fHadParams = AreBaseParamsConfigured();
        if (fHadParams) networkSaved = Params().NetworkID();
        SelectParams(CBaseChainParams::REGTEST);
        // Each percent sign becomes a random hex digit, so parallel or repeated runs do not share
        // a directory.
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-cachefile-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        pathFile = pathTemp / "mncache.dat";
    }
    void TearDown() override
    {
        if (fHadParams) SelectParams(networkSaved);
        boost::system::error_code ec;
        // The error_code form does not throw, so a failed cleanup cannot turn into a test failure.
        fs::remove_all(pathTemp, ec);
    }

    static CTestCacheObject Sample()
    {
        CTestCacheObject obj;
        // Includes a negative number and one beyond 32 bits, so a loss of sign or width would show
        // in the round trip.
        obj.vValues = {1, -2, 300000000000LL};
        obj.strName = "sample";
        return obj;
    }
};

TEST_F(CacheFileTest, WritesTheSharedLayoutByteForByte)
{
    ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
    const std::string str = ReadAll(pathFile);

    std::string strExpected;
    // A length below 253 takes a single byte in the compact form; here it is 15.
    strExpected += char(strMagic.size());
    strExpected += strMagic;
    strExpected += std::string((const char*)Params().MessageStart(), 4);
    CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
    ss << Sample();
    strExpected += ss.str();
    // The checksum covers the magic text and the network bytes as well as the object.
    const uint256 hash = Hash(strExpected.begin(), strExpected.end());
    strExpected += std::string((const char*)hash.begin(), 32);
    EXPECT_EQ(str, strExpected);
    // The data goes to a ".new" file first and is then renamed, so nothing may remain under that
    // name.
    EXPECT_FALSE(fs::exists(pathFile.string() + ".new"));
}

TEST_F(CacheFileTest, RoundTrip)
{
    ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
    CTestCacheObject obj;
    EXPECT_EQ(ReadCacheFile(pathFile, strMagic, strMagicError, obj), CACHE_READ_OK);
    EXPECT_EQ(obj.vValues, Sample().vValues);
    EXPECT_EQ(obj.strName, "sample");
    EXPECT_EQ(obj.nClears, 0);
}

// An object that serializes to no bytes still makes a file of magic, network and checksum.
TEST_F(CacheFileTest, EmptyObjectRoundTrip)
{
    const CDataStream ssEmpty(SER_DISK, CACHE_FILE_VERSION);
    ASSERT_TRUE(WriteCacheFileImage(pathFile, strMagic, ssEmpty));
    // 1 + 15 + 4 + 32 = 52 bytes.
    EXPECT_EQ(fs::file_size(pathFile), 1 + strMagic.size() + 4 + 32);
    bool fCalled = false;
    // The callback gets the stream with magic and network already consumed and the checksum
    // excluded. fCalled therefore becomes true only if it ran and found nothing left.
    EXPECT_EQ(ReadCacheFileImage(pathFile, strMagic, strMagicError, [&](CDataStream& ss) { fCalled = ss.empty(); }, [] {}),
              CACHE_READ_OK);
    EXPECT_TRUE(fCalled);
}

TEST_F(CacheFileTest, DamagedFormsGiveTheirResults)
{
    ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
    const std::string strGood = ReadAll(pathFile);
    // 1 + 15 + 4 = 20, the offset of the object's first byte, which is the element count of
    // vValues.
    const size_t nObjectStart = 1 + strMagic.size() + 4;

    std::string strFlipped = strGood;
    // Hits the first number, and the checksum is left as it was, so only the checksum can report
    // the change.
    strFlipped[nObjectStart + 2] ^= 0x10;
    std::string strOtherMagic = strGood;
    strOtherMagic[1] = 'm';
    std::string strOtherNetwork = strGood;
    strOtherNetwork[nObjectStart - 1] ^= 0x01;
    // The object cut short, the checksum recomputed so that only the decoder can notice.
    std::string strTruncatedObject = strGood.substr(0, nObjectStart + 3) + std::string(32, '\0');
    // A magic text whose length runs past the data.
    std::string strLongMagic = strGood;
    // 0xfd announces a two-byte length, which is then taken from the letters "Ma": 0x614d, or
    // 24909, far more than the file holds.
    strLongMagic[0] = char(0xfd);

    // The order of the checks shows in the results: a file too short for a checksum, then the
    // checksum, the magic text, the network and finally the object. Cases meant to get past the
    // checksum have fReseal set.
    struct {
        const char* name;
        std::string bytes;
        bool fReseal;
        int nExpected;
    } cases[] = {
        {"empty file", "", false, CACHE_READ_HASH_ERROR},
        {"31 bytes", std::string(31, 'x'), false, CACHE_READ_HASH_ERROR},
        {"exactly 32 bytes, wrong checksum of nothing", std::string(32, '\0'), false, CACHE_READ_BAD_CHECKSUM},
        {"exactly 32 bytes, checksum of nothing", std::string(32, '\0'), true, CACHE_READ_BAD_FORMAT},
        {"one byte flipped", strFlipped, false, CACHE_READ_BAD_CHECKSUM},
        {"other magic text", strOtherMagic, true, CACHE_READ_BAD_MAGIC},
        {"other network", strOtherNetwork, true, CACHE_READ_BAD_NETWORK},
        {"object cut short", strTruncatedObject, true, CACHE_READ_BAD_FORMAT},
        {"magic length past the end", strLongMagic, true, CACHE_READ_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        WriteAll(pathFile, c.fReseal ? Reseal(c.bytes) : c.bytes);
        // Starts filled, so the checks below can see whether the read touched it.
        CTestCacheObject obj = Sample();
        EXPECT_EQ(ReadCacheFile(pathFile, strMagic, strMagicError, obj), c.nExpected) << c.name;
        // Decoding may stop with the object half filled, so a format error must clear it. The
        // other failures are found before decoding and leave it as it was.
        if (c.nExpected == CACHE_READ_BAD_FORMAT) {
            EXPECT_EQ(obj.nClears, 1) << c.name;
            EXPECT_TRUE(obj.vValues.empty()) << c.name;
        } else {
            EXPECT_EQ(obj.nClears, 0) << c.name;
            EXPECT_EQ(obj.strName, "sample") << c.name;
        }
    }
    fs::remove(pathFile);
    CTestCacheObject obj;
    EXPECT_EQ(ReadCacheFile(pathFile, strMagic, strMagicError, obj), CACHE_READ_FILE_MISSING);
}

TEST_F(CacheFileTest, FileOfAnotherNetworkIsRefused)
{
    // Neither network is the fixture's own. TearDown restores the earlier selection, so the test
    // need not switch back.
    SelectParams(CBaseChainParams::TESTNET);
    ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
    SelectParams(CBaseChainParams::MAIN);
    CTestCacheObject obj;
    EXPECT_EQ(ReadCacheFile(pathFile, strMagic, strMagicError, obj), CACHE_READ_BAD_NETWORK);
}

TEST_F(CacheFileTest, OnlyForeignFilesAreKeptAtShutdown)
{
    // Only a wrong magic text or network protects a file from being overwritten, because it may be
    // intact data of another kind or network. Damaged files may be replaced.
    const struct {
        int nResult;
        bool fReplace;
    } cases[] = {
        {CACHE_READ_OK, true},
        {CACHE_READ_FILE_MISSING, true},
        {CACHE_READ_HASH_ERROR, true},
        {CACHE_READ_BAD_CHECKSUM, true},
        {CACHE_READ_BAD_MAGIC, false},
        {CACHE_READ_BAD_NETWORK, false},
        {CACHE_READ_BAD_FORMAT, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CacheFileReplaceable(c.nResult), c.fReplace) << c.nResult;
}

TEST_F(CacheFileTest, ForeignFilesAndDirectoriesAreSetAsideWithoutReplacingEarlierOnes)
{
    const struct {
        int nResult;
        bool fAside;
    } cases[] = {
        {CACHE_READ_OK, false},          {CACHE_READ_HASH_ERROR, false}, {CACHE_READ_BAD_CHECKSUM, false},
        {CACHE_READ_BAD_MAGIC, true},    {CACHE_READ_BAD_NETWORK, true}, {CACHE_READ_BAD_FORMAT, false},
    };
    // With a regular file at the path, the answer depends on the read result alone.
    ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
    for (const auto& c : cases)
        EXPECT_EQ(CacheFileMustBeSetAside(pathFile, c.nResult), c.fAside) << c.nResult;

    // A directory under the file's name is set aside whatever the read said, and so is every
    // later one, each under a name of its own.
    boost::filesystem::remove(pathFile);
    std::vector<boost::filesystem::path> vAside;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(boost::filesystem::create_directory(pathFile));
        // The temporary stream closes at the end of this statement, so the number is written
        // before the directory is moved. It later identifies the round the directory came from.
        std::ofstream((pathFile / "inside").string()) << i;
        EXPECT_TRUE(CacheFileMustBeSetAside(pathFile, CACHE_READ_HASH_ERROR));
        EXPECT_TRUE(PrepareCacheFileForDump(pathFile, CACHE_READ_HASH_ERROR));
        EXPECT_FALSE(boost::filesystem::exists(pathFile));
        ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
        // Clears the name again, since create_directory in the next round returns true only if it
        // really creates something.
        boost::filesystem::remove(pathFile);
    }
    for (int i = 0; i < 3; i++) {
        // The rounds give .bad, .bad-2 and .bad-3; there is no .bad-1.
        const boost::filesystem::path pathAside = pathFile.string() + (i == 0 ? std::string(".bad") : strprintf(".bad-%d", i + 1));
        EXPECT_EQ(ReadAll(pathAside / "inside"), std::to_string(i)) << pathAside.string();
    }
}

TEST_F(CacheFileTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE(WriteCacheFile(pathFile, strMagic, Sample()));
    const std::string strBefore = ReadAll(pathFile);
    // A directory where the new file would go makes the write fail before the rename.
    fs::create_directory(pathFile.string() + ".new");
    CTestCacheObject objOther;
    objOther.strName = "other";
    // The object differs from the stored one, so an old file that had been overwritten would show
    // in the comparison.
    EXPECT_FALSE(WriteCacheFile(pathFile, strMagic, objOther));
    EXPECT_EQ(ReadAll(pathFile), strBefore);
}

} // namespace
