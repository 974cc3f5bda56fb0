/*
 * Exercises option parsing, the configuration file, data directory lookup, file helpers, the
 * logger and the thread wrappers, all of which work on process-wide globals. The fixture therefore
 * snapshots those globals, gives the test empty option maps and a temporary directory, and puts
 * the old values back afterwards. Tests that read log output first call UseTempDebugLog, which
 * points the logger at a file below that directory, and then compare the file's text. After
 * changing -datadir or HOME, a test clears the data directory cache if an earlier lookup may have
 * filled it.
 */
#include "util.h"

#include "chainparamsbase.h"
#include "utilstrencodings.h"
#include "shutdown.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

/** Saves and restores the option maps, logging flags, HOME and the data-directory cache around a test. */
class UtilTest : public ::testing::Test
{
protected:
    // Directory owned by one test: SetUp creates it under a random name, so that concurrent runs
    // do not collide, and TearDown deletes it with its contents.
    fs::path pathTemp;

    // The snapshot has to come before the maps are cleared, or TearDown would restore empty maps.
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        mapMultiArgsSaved = mapMultiArgs;
        fDebugSaved = fDebug;
        fPrintToConsoleSaved = fPrintToConsole;
        fPrintToDebugLogSaved = fPrintToDebugLog;
        fLogTimestampsSaved = fLogTimestamps;
        strMiscWarningSaved = strMiscWarning;
        const char* pszHome = std::getenv("HOME");
        fHadHome = pszHome != nullptr;
        // The text is copied because a later setenv may change or invalidate the buffer that
        // getenv returned.
        if (pszHome) strHomeSaved = pszHome;
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-util-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapArgs.clear();
        mapMultiArgs.clear();
        ClearDatadirCache();
    }

    void TearDown() override
    {
        mapArgs = mapArgsSaved;
        mapMultiArgs = mapMultiArgsSaved;
        fDebug = fDebugSaved;
        fPrintToConsole = fPrintToConsoleSaved;
        fPrintToDebugLog = fPrintToDebugLogSaved;
        fLogTimestamps = fLogTimestampsSaved;
        strMiscWarning = strMiscWarningSaved;
        // Ends the fixed clock that OneTimestampPerLine sets, which would otherwise leak into
        // later tests.
        SetMockTime(0);
        if (fHadHome)
            setenv("HOME", strHomeSaved.c_str(), 1);
        else
            unsetenv("HOME");
        // The cached path may lie inside pathTemp, which is deleted next, so the following lookup
        // must start afresh.
        ClearDatadirCache();
        // The logger keeps its stream on the removed file, so later writes in this process go
        // nowhere rather than into a real data directory.
        boost::system::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(pathTemp, ec);
    }

    /** Directs the logger to <temp>/unittest/debug.log, starting a fresh file. */
    fs::path UseTempDebugLog()
    {
        // The directory, cache and network have to be settled before the first write below,
        // because the logger works out its path when it opens the file.
        mapArgs["-datadir"] = pathTemp.string();
        ClearDatadirCache();
        SelectBaseParams(CBaseChainParams::UNITTEST);
        fPrintToConsole = false;
        fPrintToDebugLog = true;
        // Without timestamps the tests can compare the log with literal text.
        fLogTimestamps = false;
        fReopenDebugLog = true;
        const fs::path pathLog = pathTemp / "unittest" / "debug.log";
        // The reopen happens at the next write; end any half line of an earlier test there.
        LogPrintStr("\n");
        // Emptying the file in place, rather than deleting it, leaves the logger's open stream
        // attached to it and drops the newline just written.
        std::ofstream(pathLog.string(), std::ios::trunc).close();
        return pathLog;
    }

    // A file that cannot be opened reads as an empty string, so a test that must tell a missing
    // file from an empty one also has to check that it exists.
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Replaces any old content. The stream closes on return, so the text is in the file before the
    // code under test opens it.
    static void WriteFile(const fs::path& path, const std::string& str)
    {
        std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
        out << str;
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
    std::map<std::string, std::vector<std::string>> mapMultiArgsSaved;
    bool fDebugSaved = false, fPrintToConsoleSaved = false, fPrintToDebugLogSaved = true, fLogTimestampsSaved = false;
    std::string strMiscWarningSaved;
    // Tells an unset HOME from an empty one, so that TearDown can unset the variable instead of
    // setting it to "".
    bool fHadHome = false;
    std::string strHomeSaved;
};

// Runs ParseParameters as if the strings followed a program name on a command line; the name fills
// index 0, which is not read as an option.
void Parse(std::vector<const char*> vArgs)
{
    vArgs.insert(vArgs.begin(), "tolva-qt");
    ParseParameters((int)vArgs.size(), vArgs.data());
}

} // namespace

// Compares both option maps after a parse. The extra hyphen is dropped before negation is looked
// at, so --nox becomes -nox and then -x with "0". A plain -no has no name after the prefix and
// stays an ordinary option. In -nofoo=abc the value reads as the number 0, so the negation yields
// "1".
TEST_F(UtilTest, ParseParametersTable)
{
    typedef std::map<std::string, std::string> Args;
    typedef std::map<std::string, std::vector<std::string>> MultiArgs;
    const struct {
        std::vector<const char*> vArgs;
        Args mapWant;
        MultiArgs mapMultiWant;
    } cases[] = {
        // A bare word ends the options.
        {{"-a=1", "-b", "word", "-c=2"}, {{"-a", "1"}, {"-b", ""}}, {{"-a", {"1"}}, {"-b", {""}}}},
        {{"tolva:addr", "-a"}, {}, {}},
        {{"=x", "-a"}, {}, {}},
        // A doubled hyphen counts as one, and only one is dropped.
        {{"--rpcport=5"}, {{"-rpcport", "5"}}, {{"-rpcport", {"5"}}}},
        {{"---x"}, {{"--x", ""}}, {{"--x", {""}}}},
        // The value is everything after the first "=".
        {{"-k=a=b"}, {{"-k", "a=b"}}, {{"-k", {"a=b"}}}},
        // Negation: -nofoo -> -foo "0"; given the value 0 -> "1".
        {{"-nofoo"}, {{"-foo", "0"}}, {{"-foo", {"0"}}}},
        {{"-nofoo=1"}, {{"-foo", "0"}}, {{"-foo", {"0"}}}},
        {{"-nofoo=0"}, {{"-foo", "1"}}, {{"-foo", {"1"}}}},
        {{"-nofoo=abc"}, {{"-foo", "1"}}, {{"-foo", {"1"}}}},
        {{"-nodebug"}, {{"-debug", "0"}}, {{"-debug", {"0"}}}},
        {{"--nox"}, {{"-x", "0"}}, {{"-x", {"0"}}}},
        {{"-no"}, {{"-no", ""}}, {{"-no", {""}}}},
        {{"-no=1"}, {{"-no", "1"}}, {{"-no", {"1"}}}},
        // Repeats: the last value wins, every value is kept in order.
        {{"-x=1", "-x=2"}, {{"-x", "2"}}, {{"-x", {"1", "2"}}}},
        {{"-debug=net", "-debug", "-debug=mempool"}, {{"-debug", "mempool"}}, {{"-debug", {"net", "", "mempool"}}}},
        // Keys are case-sensitive.
        {{"-A=1", "-a=2"}, {{"-A", "1"}, {"-a", "2"}}, {{"-A", {"1"}}, {"-a", {"2"}}}},
    };
    for (const auto& c : cases) {
        // A leftover entry shows that a parse replaces the old options instead of adding to them:
        // no expected map contains -stale.
        mapArgs["-stale"] = "1";
        Parse(c.vArgs);
        EXPECT_EQ(mapArgs, c.mapWant) << c.vArgs.front();
        EXPECT_EQ(mapMultiArgs, c.mapMultiWant) << c.vArgs.front();
    }
}

// As a boolean, an option given without a value is true; otherwise its leading integer decides, so
// "12abc" is 12 and true while "abc" is 0 and false. The default counts only when the option is
// absent, which is why -absent is the one row whose two results differ.
TEST_F(UtilTest, ArgumentAccessors)
{
    Parse({"-empty", "-zero=0", "-one=1", "-abc=abc", "-num=12abc", "-neg=-3", "-nogen"});
    const struct {
        const char* pszKey;
        bool fDefaultFalse;
        bool fDefaultTrue;
    } boolCases[] = {
        {"-empty", true, true}, {"-zero", false, false}, {"-one", true, true}, {"-abc", false, false},
        {"-num", true, true}, {"-neg", true, true}, {"-gen", false, false}, {"-absent", false, true},
    };
    for (const auto& c : boolCases) {
        EXPECT_EQ(GetBoolArg(c.pszKey, false), c.fDefaultFalse) << c.pszKey;
        EXPECT_EQ(GetBoolArg(c.pszKey, true), c.fDefaultTrue) << c.pszKey;
    }

    EXPECT_EQ(GetArg("-num", 7), 12);
    // An empty value is the number 0, although GetBoolArg reads the same option as true.
    EXPECT_EQ(GetArg("-empty", 7), 0);
    EXPECT_EQ(GetArg("-absent", 7), 7);
    EXPECT_EQ(GetArg("-neg", (int64_t)7), -3);
    EXPECT_EQ(GetArg("-num", "dflt"), "12abc");
    EXPECT_EQ(GetArg("-empty", "dflt"), "");
    EXPECT_EQ(GetArg("-absent", "dflt"), "dflt");

    // An option given with an empty value still counts as set, so the soft setter leaves it alone
    // and returns false.
    EXPECT_FALSE(SoftSetArg("-empty", "x"));
    EXPECT_EQ(mapArgs["-empty"], "");
    EXPECT_TRUE(SoftSetArg("-new", "v"));
    EXPECT_EQ(GetArg("-new", ""), "v");
    // Soft-set values go into mapArgs alone; code that reads mapMultiArgs does not see them.
    EXPECT_EQ(mapMultiArgs.count("-new"), 0u);
    EXPECT_FALSE(SoftSetArg("-new", "w"));
    EXPECT_EQ(GetArg("-new", ""), "v");
    EXPECT_TRUE(SoftSetBoolArg("-b1", true));
    EXPECT_TRUE(SoftSetBoolArg("-b0", false));
    EXPECT_EQ(mapArgs["-b1"], "1");
    EXPECT_EQ(mapArgs["-b0"], "0");
    EXPECT_FALSE(SoftSetBoolArg("-b1", false));
    EXPECT_TRUE(GetBoolArg("-b1", false));
}

// The single-value map keeps the value it already has, so the command line beats the file and,
// within the file, the first line wins, the reverse of repeats on the command line. The
// multi-value map gathers everything, command line values first. The -datadir argument is what
// leads ReadConfigFile to the tolva.conf written here.
TEST_F(UtilTest, ConfigFileLosesToTheCommandLine)
{
    const std::string strDataDir = pathTemp.string();
    const std::string strDataDirArg = "-datadir=" + strDataDir;
    Parse({strDataDirArg.c_str(), "-both=cmd", "-multi=c1"});
    WriteFile(pathTemp / "tolva.conf",
              "# a comment line\n"
              "\n"
              "both=file\n"
              "fileonly = spaced value \n"
              "twice=first\n"
              "twice=second\n"
              "multi=f1\n"
              "maxconnections=8#9\n"
              "rpcpassword=pa#ss\n"
              "nofoo=1\n"
              "nobar=0\n"
              "empty=\n"
              "[test]\n"
              "inner=1\n");
    ReadConfigFile(mapArgs, mapMultiArgs);

    EXPECT_EQ(mapArgs["-both"], "cmd");
    EXPECT_EQ(mapMultiArgs["-both"], (std::vector<std::string>{"cmd", "file"}));
    EXPECT_EQ(mapArgs["-fileonly"], "spaced value");
    EXPECT_EQ(mapArgs["-twice"], "first");
    EXPECT_EQ(mapMultiArgs["-twice"], (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(mapMultiArgs["-multi"], (std::vector<std::string>{"c1", "f1"}));
    EXPECT_EQ(mapArgs["-maxconnections"], "8");
    EXPECT_EQ(mapArgs["-rpcpassword"], "pa"); // a "#" cuts any value
    EXPECT_EQ(mapArgs["-foo"], "0");
    EXPECT_EQ(mapArgs["-bar"], "1");
    // The count has to be taken before the next line, because operator[] on a map would itself
    // insert the missing key.
    EXPECT_EQ(mapArgs.count("-empty"), 1u);
    EXPECT_EQ(mapArgs["-empty"], "");
    // A section name becomes a prefix of the key, so a setting below [test] does not act as the
    // plain option.
    EXPECT_EQ(mapArgs["-test.inner"], "1");
    EXPECT_EQ(mapArgs.count("-inner"), 0u);
}

// A relative -conf is resolved against the data directory, and a file that does not exist there is
// created instead of being reported as an error.
TEST_F(UtilTest, MissingConfigFileIsCreatedEmpty)
{
    const std::string strDataDirArg = "-datadir=" + pathTemp.string();
    Parse({strDataDirArg.c_str(), "-conf=other.conf"});
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_TRUE(fs::exists(pathTemp / "other.conf"));
    EXPECT_EQ(fs::file_size(pathTemp / "other.conf"), 0u);
    // Just -datadir and -conf remain, so the empty file has added no options.
    EXPECT_EQ(mapArgs.size(), 2u);
}

// The first lookup caches the default directory. ReadConfigFile then has to drop that cache when
// the file brings in a datadir, since the test does not clear it between the two lookups. The
// absolute -conf lets the file be found without depending on the data directory.
TEST_F(UtilTest, ConfigFileDatadirTakesEffectAtTheNextLookup)
{
    const fs::path pathOther = pathTemp / "other";
    fs::create_directories(pathOther);
    const std::string strConfArg = "-conf=" + (pathTemp / "tolva.conf").string();
    Parse({strConfArg.c_str()});
    // The default data directory is created on lookup, so HOME is moved into pathTemp to keep the
    // real home directory untouched.
    setenv("HOME", (pathTemp / "home").string().c_str(), 1);
    WriteFile(pathTemp / "tolva.conf", "datadir=" + pathOther.string() + "\n");
    EXPECT_EQ(GetDataDir(false), pathTemp / "home" / ".tolva");
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(GetDataDir(false), pathOther);
}

// On Linux a directory can be opened for reading although no text can be read from it, so without
// an explicit check it would pass for an empty configuration file.
TEST_F(UtilTest, ConfigFileThatIsADirectoryIsRefused)
{
    const std::string strConfArg = "-conf=" + (pathTemp / "tolva.conf").string();
    Parse({strConfArg.c_str()});
    fs::create_directories(pathTemp / "tolva.conf");
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
        ADD_FAILURE() << "a directory read as an empty configuration";
    } catch (const boost::program_options::error& e) {
        EXPECT_EQ(std::string(e.what()), (pathTemp / "tolva.conf").string() + " is not a file");
    }
    EXPECT_TRUE(fs::is_directory(pathTemp / "tolva.conf"));
}

// Lines are applied as they are read, with no rollback: after the exception both maps hold good=1,
// while the line after the bad one has not been reached. A caller that catches the error must
// expect a partly filled configuration.
TEST_F(UtilTest, InvalidConfigLineThrowsAfterApplyingEarlierLines)
{
    const std::string strConfArg = "-conf=" + (pathTemp / "tolva.conf").string();
    Parse({strConfArg.c_str()});
    WriteFile(pathTemp / "tolva.conf", "good=1\nthis line is bad\nlater=1\n");
    EXPECT_THROW(ReadConfigFile(mapArgs, mapMultiArgs), boost::program_options::error);
    EXPECT_EQ(mapArgs["-good"], "1");
    EXPECT_EQ(mapMultiArgs["-good"], (std::vector<std::string>{"1"}));
    EXPECT_EQ(mapArgs.count("-later"), 0u);

    // A bad line that names a secret option is not quoted back.
    mapArgs.clear();
    mapMultiArgs.clear();
    Parse({strConfArg.c_str()});
    WriteFile(pathTemp / "tolva.conf", "rpcpassword hunter2\n");
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
        ADD_FAILURE() << "no error raised";
    } catch (const boost::program_options::error& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }

    // A bad line holding the parser's own placeholder is quoted as it stands (the parser's text
    // would substitute it into itself forever).
    mapArgs.clear();
    mapMultiArgs.clear();
    Parse({strConfArg.c_str()});
    WriteFile(pathTemp / "tolva.conf", "a=1\n  %invalid_line% x # note\n");
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
        ADD_FAILURE() << "no error raised";
    } catch (const boost::program_options::error& e) {
        // The quoted line has lost its leading spaces and its "#" comment, so "  %invalid_line% x
        // # note" shows as "%invalid_line% x".
        EXPECT_STREQ(e.what(), "the options configuration file contains an invalid line '%invalid_line% x'");
    }
}

// An empty and an unset HOME both fall back to the root directory, which gives "/.tolva".
TEST_F(UtilTest, DefaultDataDirFollowsHome)
{
    setenv("HOME", "/some/home", 1);
    EXPECT_EQ(GetDefaultDataDir(), fs::path("/some/home/.tolva"));
    setenv("HOME", "", 1);
    EXPECT_EQ(GetDefaultDataDir(), fs::path("/.tolva"));
    unsetenv("HOME");
    EXPECT_EQ(GetDefaultDataDir(), fs::path("/.tolva"));
}

// GetDataDir(false) gives the base directory and GetDataDir(true) the network's directory below
// it; MAIN has no sub-directory, so there both are the same path.
TEST_F(UtilTest, DataDirPerNetwork)
{
    const struct {
        CBaseChainParams::Network network;
        const char* pszSub;
    } cases[] = {
        {CBaseChainParams::MAIN, ""},
        {CBaseChainParams::TESTNET, "testnet4"},
        {CBaseChainParams::REGTEST, "regtest"},
        {CBaseChainParams::UNITTEST, "unittest"},
    };
    for (const auto& c : cases) {
        // Without -datadir: the default under HOME, created when missing.
        mapArgs.clear();
        setenv("HOME", pathTemp.string().c_str(), 1);
        // The previous round cached paths for another network and for -datadir, which would
        // otherwise be returned again.
        ClearDatadirCache();
        SelectBaseParams(c.network);
        const fs::path pathBase = pathTemp / ".tolva";
        EXPECT_EQ(GetDataDir(false), pathBase);
        const fs::path pathNet = std::string(c.pszSub).empty() ? pathBase : pathBase / c.pszSub;
        EXPECT_EQ(GetDataDir(true), pathNet);
        EXPECT_TRUE(fs::is_directory(pathNet));

        // With -datadir: an existing directory; only the network sub-directory is created.
        const fs::path pathGiven = pathTemp / "given";
        fs::create_directories(pathGiven);
        mapArgs["-datadir"] = pathGiven.string();
        ClearDatadirCache();
        EXPECT_EQ(GetDataDir(false), pathGiven);
        const fs::path pathGivenNet = std::string(c.pszSub).empty() ? pathGiven : pathGiven / c.pszSub;
        // Called without an argument, GetDataDir gives the network's directory.
        EXPECT_EQ(GetDataDir(), pathGivenNet);
        EXPECT_TRUE(fs::is_directory(pathGivenNet));
        EXPECT_EQ(GetMasternodeConfigFile(), pathGivenNet / "masternode.conf");
        EXPECT_EQ(GetPidFile(), pathGivenNet / "tolvad.pid");
        // The configuration file sits in the base directory and is shared by the networks, unlike
        // the masternode and pid files above.
        EXPECT_EQ(GetConfigFile(), pathGiven / "tolva.conf");
    }
    // The fixture does not save the selected network, so a test that switches it selects UNITTEST
    // again at its end.
    SelectBaseParams(CBaseChainParams::UNITTEST);
}

// The relative path is resolved against the working directory at the time of the lookup, so
// GetDataDir has to run while pathTemp is current.
TEST_F(UtilTest, RelativeDatadirIsMadeAbsolute)
{
    const fs::path pathSaved = fs::current_path();
    fs::create_directories(pathTemp / "rel");
    fs::current_path(pathTemp);
    mapArgs["-datadir"] = "rel";
    ClearDatadirCache();
    const fs::path pathGot = GetDataDir(false);
    // The working directory belongs to the whole process and pathTemp is about to be deleted, so
    // it is put back before the checks.
    fs::current_path(pathSaved);
    EXPECT_TRUE(pathGot.is_absolute());
    // Compares the directories themselves and not their spelling, since the temporary path may run
    // through a symbolic link.
    EXPECT_TRUE(fs::equivalent(pathGot, pathTemp / "rel"));
}

// A -datadir that does not exist is neither created nor replaced by the default; the lookup
// returns an empty path, which callers have to check for.
TEST_F(UtilTest, BadDatadirGivesAnEmptyPathUntilItExists)
{
    SelectBaseParams(CBaseChainParams::TESTNET);
    const fs::path pathMissing = pathTemp / "missing";
    mapArgs["-datadir"] = pathMissing.string();
    EXPECT_TRUE(GetDataDir(false).empty());
    EXPECT_TRUE(GetDataDir(true).empty());
    EXPECT_FALSE(fs::exists(pathMissing));
    fs::create_directories(pathMissing);
    // The cache is not cleared here, so this also proves that the failed lookups above were not
    // remembered.
    EXPECT_EQ(GetDataDir(false), pathMissing);
    EXPECT_EQ(GetDataDir(true), pathMissing / "testnet4");

    const fs::path pathFile = pathTemp / "afile";
    WriteFile(pathFile, "x");
    mapArgs["-datadir"] = pathFile.string();
    // The good path is cached by now, so without this the lookup would not notice that -datadir
    // points at a regular file.
    ClearDatadirCache();
    EXPECT_TRUE(GetDataDir(false).empty());
    SelectBaseParams(CBaseChainParams::UNITTEST);
}

// Absolute names are taken as given. A relative -conf is placed below the base directory, a
// relative -pid below the network's directory.
TEST_F(UtilTest, NamedFiles)
{
    mapArgs["-datadir"] = pathTemp.string();
    SelectBaseParams(CBaseChainParams::UNITTEST);
    EXPECT_EQ(GetConfigFile(), pathTemp / "tolva.conf");
    mapArgs["-conf"] = "/etc/x.conf";
    EXPECT_EQ(GetConfigFile(), fs::path("/etc/x.conf"));
    mapArgs["-conf"] = "sub/x.conf";
    EXPECT_EQ(GetConfigFile(), pathTemp / "sub/x.conf");
    mapArgs["-mnconf"] = "/abs/mn.conf";
    EXPECT_EQ(GetMasternodeConfigFile(), fs::path("/abs/mn.conf"));
    mapArgs["-pid"] = "my.pid";
    EXPECT_EQ(GetPidFile(), pathTemp / "unittest" / "my.pid");

    const fs::path pathPid = pathTemp / "unittest" / "my.pid";
    // The old text is longer than "4242\n", so its tail would remain if CreatePidFile overwrote
    // the file without truncating it.
    WriteFile(pathPid, "old content that is longer\n");
    CreatePidFile(pathPid, 4242);
    EXPECT_EQ(ReadFile(pathPid), "4242\n");
    CreatePidFile(pathTemp / "no" / "such" / "dir.pid", 1); // reports nothing
    EXPECT_FALSE(fs::exists(pathTemp / "no"));
}

TEST_F(UtilTest, FileUtilities)
{
    const fs::path pathLog = UseTempDebugLog();
    const fs::path pathA = pathTemp / "a", pathB = pathTemp / "b";
    WriteFile(pathA, "A");
    WriteFile(pathB, "B");
    EXPECT_TRUE(RenameOver(pathA, pathB));
    EXPECT_FALSE(fs::exists(pathA));
    EXPECT_EQ(ReadFile(pathB), "A");
    // The source is gone after the first rename, so the second one reports failure through its
    // return value.
    EXPECT_FALSE(RenameOver(pathA, pathB));

    EXPECT_TRUE(TryCreateDirectory(pathTemp / "d"));
    // False means that the directory already exists. A regular file of that name or a missing
    // parent is an error and throws, as the next two lines show.
    EXPECT_FALSE(TryCreateDirectory(pathTemp / "d"));
    EXPECT_THROW(TryCreateDirectory(pathB), fs::filesystem_error);
    EXPECT_THROW(TryCreateDirectory(pathTemp / "x" / "y"), fs::filesystem_error);

    FILE* file = std::fopen((pathTemp / "f").string().c_str(), "w+");
    ASSERT_NE(file, nullptr);
    std::fputs("0123456789", file);
    // The ten characters may still sit in the stdio buffer; the commit flushes them, which is why
    // file_size sees them on the next line.
    EXPECT_TRUE(FileCommit(file));
    EXPECT_EQ(fs::file_size(pathTemp / "f"), 10u);
    EXPECT_TRUE(TruncateFile(file, 4));
    EXPECT_EQ(fs::file_size(pathTemp / "f"), 4u);
    // A length beyond the end extends the file, here from 4 to 20 bytes.
    EXPECT_TRUE(TruncateFile(file, 20));
    EXPECT_EQ(fs::file_size(pathTemp / "f"), 20u);
    // The range starts at offset 1000 and is 24 bytes long, so the file has to reach at least
    // 1024.
    AllocateFileRange(file, 1000, 24);
    EXPECT_GE(fs::file_size(pathTemp / "f"), 1024u);
    std::fclose(file);

    // A failed flush is reported, not passed off as success.
    FILE* fileFull = std::fopen("/dev/full", "w");
    if (fileFull) {
        // Writes to /dev/full fail with "no space left". Full buffering holds the text in memory,
        // so the error first shows at the flush inside FileCommit and not at fputs.
        std::setvbuf(fileFull, nullptr, _IOFBF, 4096);
        std::fputs("data", fileFull);
        EXPECT_FALSE(FileCommit(fileFull));
        std::fclose(fileFull);
        EXPECT_EQ(ReadFile(pathLog).find("FileCommit: fflush failed"), 0u);
    }

    EXPECT_FALSE(GetTempPath().empty());
}

// The function returns the soft limit in force after the call and does not lower a higher one, so
// asking for 1 gives back the current limit.
TEST_F(UtilTest, RaiseFileDescriptorLimit)
{
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(RaiseFileDescriptorLimit(1), (int)limit.rlim_cur);
    // The hard limit may be unlimited, a value that does not fit an int, so it is capped before
    // the conversion.
    const int nHard = limit.rlim_max > 0x7fffffff ? 0x7fffffff : (int)limit.rlim_max;
    const int nWant = nHard < 4096 ? nHard : 4096;
    const int nGot = RaiseFileDescriptorLimit(nWant);
    // With a soft limit of 1024 and a high hard limit, 4096 is asked for and at least 4096 must
    // come back; with a soft limit of 8192 the result must still be at least 8192.
    EXPECT_GE(nGot, nWant < (int)limit.rlim_cur ? (int)limit.rlim_cur : nWant);
}

TEST_F(UtilTest, HelpText)
{
    EXPECT_EQ(HelpMessageGroup("Options:"), "Options:\n\n");
    EXPECT_EQ(HelpMessageOpt("-x", "Do it"), "  -x\n       Do it\n\n");
    std::string strLong;
    // Thirty words make 150 characters, more than two lines of 72 can hold, so the text needs
    // three lines or more and vLines at least four entries with the option line.
    for (int i = 0; i < 30; ++i)
        strLong += "word ";
    const std::string strHelp = HelpMessageOpt("-long", strLong);
    // Every line after the option line starts with seven spaces and holds at most 72 characters of words.
    std::vector<std::string> vLines;
    size_t nStart = 0, nEnd;
    while ((nEnd = strHelp.find('\n', nStart)) != std::string::npos) {
        vLines.push_back(strHelp.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    ASSERT_GE(vLines.size(), 4u);
    // Skips the option line at the front and the blank line that closes the help text.
    for (size_t i = 1; i + 1 < vLines.size(); ++i) {
        EXPECT_EQ(vLines[i].substr(0, 7), "       ");
        EXPECT_LE(vLines[i].size() - 7, 72u);
        EXPECT_NE(vLines[i][7], ' ');
    }
}

// The log functions return the number of characters written: "hello world 5\n" is 14. LogPrintStr
// does not interpret "%", whereas LogPrintf formats when it gets arguments.
TEST_F(UtilTest, LogWritesToTheNetworkDataDir)
{
    const fs::path pathLog = UseTempDebugLog();
    EXPECT_EQ(LogPrintf("hello %s %d\n", "world", 5), 14);
    EXPECT_EQ(LogPrintStr("raw 100%\n"), 9);
    EXPECT_EQ(LogPrintf("100%% literal\n"), 14); // no arguments: written as it stands
    EXPECT_EQ(ReadFile(pathLog), "hello world 5\nraw 100%\n100%% literal\n");

    fPrintToDebugLog = false;
    // With both outputs off nothing is written, and the result is 0 instead of the length of the
    // text.
    EXPECT_EQ(LogPrintf("dropped\n"), 0);
    fPrintToDebugLog = true;
    EXPECT_EQ(ReadFile(pathLog), "hello world 5\nraw 100%\n100%% literal\n");
}

// The function adds the "ERROR: " prefix and the newline itself and logs even with fDebug off. Its
// constant false result lets a caller log and fail in one return statement.
TEST_F(UtilTest, ErrorLogsAndReturnsFalse)
{
    const fs::path pathLog = UseTempDebugLog();
    fDebug = false;
    EXPECT_FALSE(error("check %d failed", 5));
    EXPECT_FALSE(error(std::string("plain")));
    EXPECT_EQ(ReadFile(pathLog), "ERROR: check 5 failed\nERROR: plain\n");
}

// A format string that does not match its arguments turns into a log line that quotes the format,
// so a wrong log call does not throw into the code that made it.
TEST_F(UtilTest, FormatErrorIsLoggedNotThrown)
{
    const fs::path pathLog = UseTempDebugLog();
    EXPECT_NO_THROW(LogPrintf("%d and %d\n", 1));
    EXPECT_NO_THROW(error("bad %y", 1));
    const std::string strLog = ReadFile(pathLog);
    EXPECT_NE(strLog.find("while formatting log message: %d and %d\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ERROR: Error"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("bad %y"), std::string::npos) << strLog;
}

// The logger remembers between calls whether it stands at the start of a line and stamps only
// there, so "a", "b" and "c\n" share one stamp.
TEST_F(UtilTest, OneTimestampPerLine)
{
    const fs::path pathLog = UseTempDebugLog();
    fLogTimestamps = true;
    SetMockTime(1234567890);
    LogPrintStr("a");
    LogPrintStr("b");
    LogPrintStr("c\n");
    LogPrintStr("d\n");
    // An empty string at the start of a line must neither print a stamp nor use up the one due for
    // "e".
    LogPrintStr("");
    LogPrintStr("e\n");
    EXPECT_EQ(ReadFile(pathLog), "2009-02-13 23:31:30 abc\n2009-02-13 23:31:30 d\n2009-02-13 23:31:30 e\n");
}

// Console output takes the place of the file instead of adding to it: the log stays empty, and no
// stamp is printed although fLogTimestamps is set.
TEST_F(UtilTest, ConsoleOutputHasNoTimestamp)
{
    const fs::path pathLog = UseTempDebugLog();
    fPrintToConsole = true;
    fLogTimestamps = true;
    ::testing::internal::CaptureStdout();
    const int n = LogPrintf("to console %d\n", 1);
    const std::string strOut = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    EXPECT_EQ(n, 13);
    EXPECT_EQ(strOut, "to console 1\n");
    EXPECT_EQ(ReadFile(pathLog), "");
}

// A rename does not disturb an open stream, so "still old" follows the file to debug.log.1. Once
// the flag is set, the next write opens the path again and thereby creates a new debug.log, which
// is what log rotation relies on.
TEST_F(UtilTest, ReopenAfterHangupFollowsTheFile)
{
    const fs::path pathLog = UseTempDebugLog();
    LogPrintf("before\n");
    const fs::path pathRotated = pathTemp / "unittest" / "debug.log.1";
    fs::rename(pathLog, pathRotated);
    LogPrintf("still old\n");
    fReopenDebugLog = true;
    LogPrintf("after\n");
    EXPECT_EQ(ReadFile(pathRotated), "before\nstill old\n");
    EXPECT_EQ(ReadFile(pathLog), "after\n");
}

// An empty -debug value accepts any category, whereas "1" is compared like a plain name and so
// does not match "net". TLX stands for a group of categories, and names are case-sensitive.
TEST_F(UtilTest, LogCategories)
{
    const struct {
        std::vector<std::string> vDebug;
        const char* pszCategory;
        bool fAccept;
    } cases[] = {
        {{""}, "net", true},
        {{""}, "mempool", true},
        {{"net"}, "net", true},
        {{"net"}, "mempool", false},
        {{"net", "mempool"}, "mempool", true},
        {{"1"}, "net", false},
        {{"1"}, "mempool", false},
        {{"TLX"}, "masternode", true},
        {{"TLX"}, "Veilmix", true},
        {{"TLX"}, "Flashlock", true},
        {{"TLX"}, "mnpayments", true},
        {{"TLX"}, "mnbudget", true},
        {{"TLX"}, "net", false},
        {{"tlx"}, "masternode", false},
        {{"NET"}, "net", false},
    };
    for (const auto& c : cases) {
        mapMultiArgs["-debug"] = c.vDebug;
        fDebug = true;
        // Each thread builds its category set once, so every case needs a thread of its own.
        bool fGot = !c.fAccept;
        // The result starts as the wrong answer, so the check fails unless the thread really
        // stores one. The options are set before the thread starts because it takes them in on its
        // first call.
        std::thread t([&]() { fGot = LogAcceptCategory(c.pszCategory); });
        t.join();
        EXPECT_EQ(fGot, c.fAccept) << c.vDebug.front() << " / " << c.pszCategory;
    }

    // No category: always accepted, even with fDebug off; with fDebug off nothing else is.
    mapMultiArgs["-debug"] = {""};
    fDebug = false;
    bool fNull = false, fNet = true;
    std::thread t([&]() {
        fNull = LogAcceptCategory(nullptr);
        fNet = LogAcceptCategory("net");
    });
    t.join();
    EXPECT_TRUE(fNull);
    EXPECT_FALSE(fNet);
}

TEST_F(UtilTest, LogPrintSkipsRejectedCategories)
{
    const fs::path pathLog = UseTempDebugLog();
    mapMultiArgs["-debug"] = {"net"};
    fDebug = true;
    int nNet = -1, nMempool = -1;
    // The new thread is needed so that the category set is built from the -debug value above and
    // not from one that this thread used earlier.
    std::thread t([&]() {
        nNet = LogPrint("net", "net line %d\n", 1);
        nMempool = LogPrint("mempool", "mempool line %d\n", 2);
    });
    t.join();
    EXPECT_EQ(nNet, 11);
    EXPECT_EQ(nMempool, 0);
    EXPECT_EQ(ReadFile(pathLog), "net line 1\n");
}

// A file of exactly 10,000,000 bytes is left alone; one byte more and only the last 200,000 bytes
// are kept.
TEST_F(UtilTest, ShrinkDebugFileThresholds)
{
    const fs::path pathLog = UseTempDebugLog();
    const struct {
        size_t nSize;
        size_t nWant;
    } cases[] = {
        {10000000, 10000000},
        {10000001, 200000},
        {123, 123},
    };
    for (const auto& c : cases) {
        std::string str(c.nSize, 'x');
        // The content depends on the position (index 0 gives 'a', 1 gives 'h', 13 gives 'o'), so a
        // tail taken from a wrong offset can be noticed, which a run of one letter would hide.
        for (size_t i = 0; i < str.size(); ++i)
            str[i] = (char)('a' + (i * 7 + i / 13) % 26);
        WriteFile(pathLog, str);
        ShrinkDebugFile();
        const std::string strGot = ReadFile(pathLog);
        EXPECT_EQ(strGot.size(), c.nWant) << c.nSize;
        // Comparing inside EXPECT_TRUE keeps a failure from printing strings of up to ten million
        // characters.
        EXPECT_TRUE(strGot == str.substr(str.size() - c.nWant)) << c.nSize;
    }
    // The logger keeps appending after a cut.
    LogPrintStr("appended\n");
    const std::string strGot = ReadFile(pathLog);
    EXPECT_EQ(strGot.substr(strGot.size() - 9), "appended\n");

    // With no file to shrink the call does nothing, and in particular does not create one.
    fs::remove(pathLog);
    EXPECT_NO_THROW(ShrinkDebugFile());
    EXPECT_FALSE(fs::exists(pathLog));
}

// Each report goes to the log and to stderr in the same form, banner first. A null exception
// pointer is allowed and is reported as unknown.
TEST_F(UtilTest, PrintExceptionContinue)
{
    const fs::path pathLog = UseTempDebugLog();
    const std::runtime_error e("it broke");
    ::testing::internal::CaptureStderr();
    PrintExceptionContinue(&e, "worker");
    PrintExceptionContinue(nullptr, "other");
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    // The type name is whatever the compiler's typeid yields, so the expected text is built from
    // it and not spelled out.
    const std::string strWant1 = std::string("EXCEPTION: ") + typeid(e).name() + "       \nit broke       \ntolva in worker       \n";
    const std::string strWant2 = "UNKNOWN EXCEPTION       \ntolva in other       \n";
    // The warning holds just the latest report; the second call has overwritten the first.
    EXPECT_EQ(strMiscWarning, strWant2);
    const std::string strBanner = "\n\n************************\n";
    EXPECT_EQ(ReadFile(pathLog), strBanner + strWant1 + "\n" + strBanner + strWant2 + "\n");
    EXPECT_EQ(strErr, strBanner + strWant1 + "\n" + strBanner + strWant2 + "\n");
}

// Runs the wrappers through a normal return, an interrupted sleep and an interrupted loop. Each
// thread is joined before the next one starts, so its start and end lines stand next to each other
// in the log.
TEST_F(UtilTest, TraceThreadLogsStartExitAndInterruption)
{
    const fs::path pathLog = UseTempDebugLog();
    bool fRan = false;
    boost::thread t1(&TraceThread<std::function<void()>>, "good", std::function<void()>([&]() { fRan = true; }));
    t1.join();
    EXPECT_TRUE(fRan);

    boost::thread t2(&TraceThread<std::function<void()>>, "sleeper", std::function<void()>([]() { MilliSleep(60000); }));
    // No wait is needed first: Boost keeps the request pending until the thread reaches an
    // interruption point, here the sleep, which ends long before its minute is over.
    t2.interrupt();
    t2.join();

    // Atomic because the loop thread increments it while this thread polls. The wait for three
    // runs proves that the function is repeated before the loop is interrupted.
    std::atomic<int> nRuns(0);
    boost::thread t3(&LoopForever<std::function<void()>>, "loop", std::function<void()>([&]() { ++nRuns; }), 1);
    while (nRuns < 3)
        MilliSleep(1);
    t3.interrupt();
    t3.join();

    const std::string strLog = ReadFile(pathLog);
    EXPECT_NE(strLog.find("good thread start\ngood thread exit\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("sleeper thread start\nsleeper thread interrupt\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("loop thread start\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("loop thread stop\n"), std::string::npos) << strLog;
    // An interruption is a regular way to stop a thread, so it is not reported as an exception,
    // and the normal exit line is absent as well.
    EXPECT_EQ(strLog.find("EXCEPTION"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("sleeper thread exit"), std::string::npos) << strLog;
}

TEST_F(UtilTest, TraceThreadExceptionRequestsShutdown)
{
    // Shutdown cannot be withdrawn, so the request is made in a child process (which runs this
    // test afresh, with a temporary directory of its own).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child would not reach the parent, so the checks are folded
    // into the exit code, and the parent also requires "EXCEPTION" on the child's stderr. The
    // child deletes its directory itself because std::exit skips TearDown.
    EXPECT_EXIT(
        {
            const fs::path pathLog = UseTempDebugLog();
            const bool fBefore = ShutdownRequested();
            boost::thread t(&TraceThread<std::function<void()>>, "thrower",
                            std::function<void()>([]() { throw std::runtime_error("boom"); }));
            t.join();
            const std::string strLog = ReadFile(pathLog);
            const bool fOk = !fBefore && ShutdownRequested() && strMiscWarning.find("boom") != std::string::npos &&
                             strMiscWarning.find("tolva in thrower") != std::string::npos &&
                             strMiscWarning.find(typeid(std::runtime_error).name()) != std::string::npos &&
                             strLog.find("thrower thread start\n") != std::string::npos &&
                             strLog.find("EXCEPTION: ") != std::string::npos &&
                             strLog.find("thrower thread exit") == std::string::npos;
            boost::system::error_code ec;
            fs::remove_all(pathTemp, ec);
            std::exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "EXCEPTION");
    // The request was made in the child's memory, so this process must still see none.
    EXPECT_FALSE(ShutdownRequested());
}

// The logged number is the raw wait status from system(), which holds the exit code in its second
// byte: exit 1 gives 1 * 256 = 256. A command that succeeds logs nothing.
TEST_F(UtilTest, RunCommandLogsFailureStatus)
{
    const fs::path pathLog = UseTempDebugLog();
    runCommand("true");
    runCommand("exit 1");
    EXPECT_EQ(ReadFile(pathLog), "runCommand error: system(exit 1) returned 256\n");
}

// Linux limits a thread name to 16 bytes with the terminating zero, so 15 characters remain. The
// renaming happens in a thread of its own to leave the name of the test process as it was.
TEST_F(UtilTest, RenameThreadKeepsFifteenCharacters)
{
    std::string strName;
    std::thread t([&]() {
        RenameThread("tolva-averylongname");
        char buf[32] = {0};
        prctl(PR_GET_NAME, buf, 0, 0, 0);
        strName = buf;
    });
    t.join();
    EXPECT_EQ(strName, "tolva-averylong");
}

// Names are passed with their leading hyphen. A common beginning is not enough to match:
// -masternodeprivkey is secret, -masternodeaddr is not.
TEST_F(UtilTest, SecretOptions)
{
    EXPECT_TRUE(IsSecretArg("-rpcpassword"));
    EXPECT_TRUE(IsSecretArg("-sporkkey"));
    EXPECT_TRUE(IsSecretArg("-masternodeprivkey"));
    EXPECT_FALSE(IsSecretArg("-rpcuser"));
    EXPECT_FALSE(IsSecretArg("-masternodeaddr"));
}

// With no translation supplied for it, the text comes back unchanged, so messages stay readable in
// a process without a translator.
TEST_F(UtilTest, TranslationFallsBackToTheText)
{
    EXPECT_EQ(_("Loading block index..."), "Loading block index...");
}
