/*
 * Exercises node start-up, block import and shutdown together with the help and licence texts. The
 * early tests call the functions directly in the test process. They work on process-wide state
 * (mapArgs, the selected network, pcoinsTip, pblocktree, the shutdown flags), so each helper that
 * changes such state puts it back for the tests that follow. The later tests start a whole node
 * through CNodeHarness inside ExpectInOwnProcess, and a directory named in the environment carries
 * files from one such process to the next. Shutdown order is observed through the
 * init_detail::pfnShutdownStep hook, which the tests point at a recorder before stopping the node.
 */
#include "init.h"

#include "activemasternode.h"
#include "base58.h"
#include "blockstore.h"
#include "chainparams.h"
#include "clientversion.h"
#include "leveldbwrapper.h"
#include "inputcheck.h"
#include "key.h"
#include "main.h"
#include "masternodeconfig.h"
#include "net.h"
#include "rpcserver.h"
#include "utilstrencodings.h"
#include "shutdown.h"
#include "streams.h"
#include "test/chain_harness.h"
#include "test/node_harness.h"
#include "test/test_tolva.h"
#include "txdb.h"
#include "ui_interface.h"
#include "util.h"
#include "utilmoneystr.h"
#include "wallet.h"

#include <boost/filesystem.hpp>
#include <boost/interprocess/sync/file_lock.hpp>
#include <boost/thread.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace
{
/** The entries of a help text: the option of every line that starts with two spaces and a hyphen. */
std::vector<std::string> HelpEntries(const std::string& strHelp)
{
    std::vector<std::string> vEntries;
    std::istringstream in(strHelp);
    std::string line;
    // Description lines begin with seven spaces, so their third character is a space and they
    // never count as entries. The size test asks for at least one character after the hyphen. For
    // example "  -par=<n>" is stored as "-par=<n>", without its indent.
    while (std::getline(in, line))
        if (line.size() > 3 && line.compare(0, 3, "  -") == 0) vEntries.push_back(line.substr(2));
    return vEntries;
}

/** The whole entry (option line, description lines, blank line) of the option shown as strOption. */
std::string HelpEntry(const std::string& strHelp, const std::string& strOption)
{
    // The indent before and the newline after make the match exact: "-dns" finds "  -dns\n" and
    // not "  -dnsseed\n". Callers must therefore pass the option with its argument part, as in
    // "-port=<port>".
    const std::string strStart = "  " + strOption + "\n";
    size_t nPos = strHelp.find(strStart);
    // An unknown option gives an empty string, which differs from the expected entries in the
    // layout table and so shows up as a failure there.
    if (nPos == std::string::npos) return "";
    size_t nEnd = strHelp.find("\n\n", nPos);
    // The 2 takes in both newlines that end the entry, so the result can be compared with a
    // literal ending in "\n\n". An entry with no blank line after it runs to the end of the text.
    return strHelp.substr(nPos, nEnd == std::string::npos ? std::string::npos : nEnd + 2 - nPos);
}

/** Sets or clears an option for one test and restores its earlier state afterwards. */
class ScopedArg
{
public:
    ScopedArg(const std::string& strKeyIn, const char* pszValue) : strKey(strKeyIn)
    {
        auto it = mapArgs.find(strKey);
        // Presence is kept apart from the value, because an option set to an empty string is not
        // the same as an absent one: "-help-debug" with "" shows the debug entries, while without
        // the option they stay hidden.
        fHad = it != mapArgs.end();
        if (fHad) strOld = it->second;
        // A null pszValue removes the option for the test's duration; an empty string sets it to
        // empty. mapMultiArgs is not touched.
        if (pszValue)
            mapArgs[strKey] = pszValue;
        else
            mapArgs.erase(strKey);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT. An
    // option that was absent is erased again instead of being left behind with an empty value.
    ~ScopedArg()
    {
        if (fHad)
            mapArgs[strKey] = strOld;
        else
            mapArgs.erase(strKey);
    }
    // A copy would run the restoring destructor a second time and could overwrite a value set in
    // between.
    ScopedArg(const ScopedArg&) = delete;
    ScopedArg& operator=(const ScopedArg&) = delete;

private:
    std::string strKey;
    bool fHad;
    std::string strOld;
};
} // namespace

// Both modes have the same number of entries although their lists differ: -daemon appears in
// daemon mode and -windowtitle in GUI mode, one for one. With -help-debug on there are 129 - 107 =
// 22 more. Adding or removing an option in the help text means changing these totals.
TEST(init_tests, HelpEntryCountsFollowModeAndHelpDebug)
{
    const struct {
        HelpMessageMode mode;
        const char* pszHelpDebug; // null: absent
        size_t nEntries;
    } cases[] = {
        {HMM_GUI, nullptr, 107},
        {HMM_GUI, "1", 129},
        {HMM_GUI, "", 129},
        {HMM_GUI, "0", 107},
        {HMM_DAEMON, nullptr, 107},
        {HMM_DAEMON, "1", 129},
    };
    for (const auto& c : cases) {
        ScopedArg arg("-help-debug", c.pszHelpDebug);
        const std::string strHelp = HelpMessage(c.mode);
        const std::vector<std::string> vEntries = HelpEntries(strHelp);
        EXPECT_EQ(vEntries.size(), c.nEntries) << c.mode << " " << (c.pszHelpDebug ? c.pszHelpDebug : "(absent)");
        // Taken from the expected total, so the table needs no further column: 129 entries mean
        // the debug ones are shown. The five options checked below must then appear exactly once,
        // and otherwise not at all.
        const bool fDebugShown = c.nEntries == 129;
        for (const char* psz : {"-regtest", "-mintxfee=<amt>", "-nodebug", "-blockversion=<n>", "-sporkkey=<privkey>"})
            EXPECT_EQ(std::count(vEntries.begin(), vEntries.end(), psz), fDebugShown ? 1 : 0) << psz;
        EXPECT_EQ(std::count(vEntries.begin(), vEntries.end(), "-daemon"), c.mode == HMM_DAEMON ? 1 : 0);
        EXPECT_EQ(std::count(vEntries.begin(), vEntries.end(), "-windowtitle=<name>"), c.mode == HMM_GUI ? 1 : 0);
        // Calling twice gives the same text.
        EXPECT_EQ(strHelp, HelpMessage(c.mode));
    }
}

TEST(init_tests, HelpGroupsAndOrder)
{
    ScopedArg arg("-help-debug", nullptr);
    const std::string strHelp = HelpMessage(HMM_GUI);
    const char* groups[] = {"Options:", "Connection options:", "Wallet options:", "ZeroMQ notification options:",
                            "Debugging/Testing options:", "Staking options:", "Masternode options:", "Veilmix options:",
                            "Flashlock options:", "Node relay options:", "Block creation options:", "RPC server options:",
                            "RPC SSL options: (see the Norvane Wiki for SSL setup instructions)"};
    size_t nLast = 0;
    for (const char* group : groups) {
        // The two newlines tie the match to a heading, which is followed by a blank line, so the
        // same words inside a description do not count.
        const size_t nPos = strHelp.find(std::string(group) + "\n\n");
        ASSERT_NE(nPos, std::string::npos) << group;
        // The 1 lets the first heading pass: "Options:" starts at position 0 while nLast is still
        // 0, and 0 + 1 > 0 holds where 0 > 0 would not. Later headings must not lie before their
        // predecessor.
        EXPECT_GT(nPos + 1, nLast) << group;
        nLast = nPos;
    }
    // Twelve characters are the eight of "Options:", the two newlines and the two spaces that
    // indent the first entry.
    EXPECT_EQ(strHelp.compare(0, 12, "Options:\n\n  "), 0);

    const std::vector<std::string> vEntries = HelpEntries(strHelp);
    auto it = std::find(vEntries.begin(), vEntries.end(), "-walletnotify=<cmd>");
    // Both checks must stop the test: dereferencing it + 1 below is valid only if the entry was
    // found and is not the last one.
    ASSERT_NE(it, vEntries.end());
    ASSERT_NE(it + 1, vEntries.end());
    EXPECT_EQ(*(it + 1), "-windowtitle=<name>");
    EXPECT_EQ(vEntries.front(), "-?");
    EXPECT_EQ(vEntries.back(), "-rpcsslciphers=<ciphers>");
}

TEST(init_tests, HelpEntryLayout)
{
    ScopedArg arg("-help-debug", nullptr);
    const std::string strHelp = HelpMessage(HMM_GUI);
    // Whole entries with their line breaks, so a change of wrapping width, indent or default value
    // shows here. The first description line of -peerbloomfilters is exactly 79 columns, 7 of
    // indent and 72 of text; the remaining "1)" no longer fits and moves to the next line.
    const struct {
        const char* pszOption;
        const char* pszEntry;
    } cases[] = {
        {"-alerts", "  -alerts\n       Receive and display P2P network alerts (default: 1)\n\n"},
        {"-txindex", "  -txindex\n       Maintain a full transaction index, used by the getrawtransaction rpc\n       call (default: 1)\n\n"},
        {"-peerbloomfilters", "  -peerbloomfilters\n       Support filtering of blocks and transaction with bloom filters (default:\n       1)\n\n"},
        {"-keypool=<n>", "  -keypool=<n>\n       Set key pool size to <n> (default: 1000)\n\n"},
        {"-paytxfee=<amt>", "  -paytxfee=<amt>\n       Fee (in TLX/kB) to add to transactions you send (default: 0.00)\n\n"},
        {"-maxtxfee=<amt>", "  -maxtxfee=<amt>\n       Maximum total fees to use in a single wallet transaction, setting too\n       low may abort large transactions (default: 1.00)\n\n"},
        {"-minrelaytxfee=<amt>", "  -minrelaytxfee=<amt>\n       Fees (in TLX/Kb) smaller than this are considered zero fee for relaying\n       (default: 0.0001)\n\n"},
        {"-dbcache=<n>", "  -dbcache=<n>\n       Set database cache size in megabytes (4 to 4096, default: 100)\n\n"},
        {"-wallet=<file>", "  -wallet=<file>\n       Specify wallet file (within data directory) (default: wallet.dat)\n\n"},
        {"-dns", "  -dns\n       Allow DNS lookups for -addnode, -seednode and -connect (default: 1)\n\n"},
        {"-Flashlockdepth=<n>", "  -Flashlockdepth=<n>\n       Show N confirmations for a successfully locked transaction (0-9999,\n       default: 5)\n\n"},
        {"-Veilmixrounds=<n>", "  -Veilmixrounds=<n>\n       Use N separate masternodes to anonymize funds (2-8, default: 2)\n\n"},
        {"-port=<port>", "  -port=<port>\n       Listen for connections on <port> (default: 14440 or testnet: 14444)\n\n"},
        {"-rpcport=<port>", "  -rpcport=<port>\n       Listen for JSON-RPC connections on <port> (default: 14441)\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpEntry(strHelp, c.pszOption), c.pszEntry) << c.pszOption;

    // Every description line is indented by seven spaces and at most 79 columns wide.
    std::istringstream in(strHelp);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines, option lines and headings are passed over. The search for "options:" is
        // needed for the RPC SSL heading, which ends in a bracketed note and not in a colon.
        if (line.empty() || line.compare(0, 3, "  -") == 0 || line.back() == ':' || line.find("options:") != std::string::npos) continue;
        EXPECT_EQ(line.compare(0, 7, "       "), 0) << line;
        // Together with the check above this fixes the indent at exactly seven: column 7 must
        // already hold text.
        EXPECT_NE(line[7], ' ') << line;
        // A line without a space after the indent is a single word, such as a long address.
        // Wrapping at spaces cannot shorten it, so it is let off the width limit.
        if (line.find(' ', 7) != std::string::npos) {
            EXPECT_LE(line.size(), 79u) << line;
        }
    }
}

TEST(init_tests, HelpDefaultsThatFollowTheSettings)
{
    ScopedArg arg("-help-debug", "1");
    // The lower bound shown for -par is the negated core count of this machine, so the expected
    // text is built at run time. With 8 cores it reads "(-8 to 16, 0 = auto,".
    const int nCores = (int)boost::thread::hardware_concurrency();
    std::string strHelp = HelpMessage(HMM_GUI);
    const std::string strPar = HelpEntry(strHelp, "-par=<n>");
    EXPECT_NE(strPar.find(strprintf("(%d to 16, 0 = auto,", -nCores)), std::string::npos) << strPar;
    EXPECT_NE(HelpEntry(strHelp, "-mintxfee=<amt>").find("(default: 0.0001)"), std::string::npos);
    EXPECT_NE(HelpEntry(strHelp, "-checkblockindex").find("(default: 0)"), std::string::npos);

    const std::string strDebug = HelpEntry(strHelp, "-debug=<category>");
    // The category list ends in ", qt" in GUI mode and lacks it in daemon mode. Searching up to
    // the blank line also shows that nothing follows it.
    EXPECT_NE(strDebug.find("mnbudget), qt.\n\n"), std::string::npos) << strDebug;
    EXPECT_EQ(HelpEntry(HelpMessage(HMM_DAEMON), "-debug=<category>").find(", qt"), std::string::npos);

    // payTxFee is a global that HelpMessage reads while building the text. It is changed for that
    // one call and put back before the result is checked, so other tests see the old fee.
    const CFeeRate payTxFeeOld = payTxFee;
    payTxFee = CFeeRate(1000000); // -paytxfee=0.01
    strHelp = HelpMessage(HMM_GUI);
    payTxFee = payTxFeeOld;
    EXPECT_NE(HelpEntry(strHelp, "-paytxfee=<amt>").find("(default: 0.01)"), std::string::npos);
}

TEST(init_tests, LicenseInfoIsFourWrappedParagraphs)
{
    const std::string strLicense = LicenseInfo();
    ASSERT_FALSE(strLicense.empty());
    EXPECT_EQ(strLicense.back(), '\n');
    // Together with the line above: the text ends in exactly one newline. A second one would form
    // another "\n\n" and raise the paragraph count below to 5.
    EXPECT_NE(strLicense.substr(strLicense.size() - 2), "\n\n");
    // Starts at 1 because n separators divide n + 1 paragraphs: three blank lines give four. The
    // search goes on two characters further so that one separator is not counted twice.
    size_t nParagraphs = 1;
    for (size_t nPos = strLicense.find("\n\n"); nPos != std::string::npos; nPos = strLicense.find("\n\n", nPos + 2))
        nParagraphs++;
    EXPECT_EQ(nParagraphs, 4u);
    std::istringstream in(strLicense);
    std::string line;
    while (std::getline(in, line))
        EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(strLicense.find("TLX Core"), std::string::npos);
    EXPECT_NE(strLicense.find("<http"), std::string::npos);
}

namespace
{
/** A coin view whose reads fail as a damaged database does. */
class CCoinsViewFailingDB : public CCoinsView
{
public:
    // The one method of this view that throws. When the death test below sees the error box after
    // calling HaveCoins on a cache, the cache must have fetched through GetCoins, since the quiet
    // HaveCoins here would just have said false.
    bool GetCoins(const uint256&, CCoins&) const override { throw leveldb_error("Database I/O error"); }
    bool HaveCoins(const uint256&) const override { return false; }
    uint256 GetBestBlock() const override { return uint256(); }
    bool BatchWrite(CCoinsMap&, const uint256&) override { return true; }
    bool GetStats(CCoinsStats&) const override { return false; }
};

// A base view that knows a single transaction, named by txidHeld, with fixed contents. The best
// block returns the same hash, which gives the forwarding test a recognisable value to compare
// without a chain. Writes are accepted and dropped.
class CCoinsViewMemoryOne : public CCoinsView
{
public:
    uint256 txidHeld;
    bool GetCoins(const uint256& txid, CCoins& coins) const override
    {
        if (txid != txidHeld) return false;
        // Clears whatever the caller's object held from an earlier read, so the height and the
        // single output below are the whole content.
        coins = CCoins();
        coins.nHeight = 7;
        coins.vout.resize(1);
        coins.vout[0].nValue = 5;
        return true;
    }
    bool HaveCoins(const uint256& txid) const override { return txid == txidHeld; }
    uint256 GetBestBlock() const override { return txidHeld; }
    bool BatchWrite(CCoinsMap&, const uint256&) override { return true; }
    bool GetStats(CCoinsStats&) const override { return false; }
};
} // namespace

// The catcher must be invisible as long as reads work: a hit, a miss and the best block pass
// through unchanged. The miss matters as much as the hit, because a plain false is a valid answer
// and must not be treated as a read error.
TEST(init_tests, ErrorCatcherForwardsReads)
{
    CCoinsViewMemoryOne base;
    base.txidHeld = uint256(std::string("0x1234"));
    CCoinsViewErrorCatcher catcher(&base);
    CCoins coins;
    EXPECT_TRUE(catcher.GetCoins(base.txidHeld, coins));
    EXPECT_EQ(coins.nHeight, 7);
    EXPECT_FALSE(catcher.GetCoins(uint256(std::string("0x99")), coins));
    EXPECT_EQ(catcher.GetBestBlock(), base.txidHeld);
    // Through the coins cache, as the tip reads it.
    CCoinsViewCache cache(&catcher);
    EXPECT_TRUE(cache.HaveCoins(base.txidHeld));
}

TEST(init_tests, ErrorCatcherStopsTheProcessOnAReadError)
{
    // In this style the child runs the test program again and repeats this test from its start,
    // instead of carrying on from a bare fork in a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If HaveCoins came back, the block would print "returned" and run to its end, and the death
    // test would fail because the process did not die. On the expected path the error box is
    // raised and the process ends inside the call.
    EXPECT_DEATH(
        {
            boost::signals2::scoped_connection conn(uiInterface.ThreadSafeMessageBox.connect(
                [](const std::string& message, const std::string& caption, unsigned int style) {
                    // Death tests match their pattern against stderr, so the box is printed there
                    // with its three parts between bars. The empty caption shows as two bars side
                    // by side, and the style is printed in hexadecimal as the pattern expects.
                    std::fprintf(stderr, "box[%s|%s|%x]\n", message.c_str(), caption.c_str(), style);
                    return true;
                }));
            fPrintToConsole = true;
            CCoinsViewFailingDB base;
            CCoinsViewErrorCatcher catcher(&base);
            CCoinsViewCache cache(&catcher);
            // A false result would mean "no such coins": it must never come back.
            const bool fHave = cache.HaveCoins(uint256(std::string("0x1234")));
            std::fprintf(stderr, "returned %d\n", fHave ? 1 : 0);
        },
        "box\\[Error reading from database, shutting down.\\|\\|10000402\\]");
}

namespace
{
/** Blocks of a regression-test chain from genesis, made once on a scratch harness. */
std::vector<CBlock> MakeChain(int nBlocks)
{
    // The genesis block is not in the result: index i holds the block at height i + 1, so
    // vChain[3] has height 4. Blocks are processed as they are made so that the next one builds on
    // a longer chain. Tests call this before they create a CImportFixture, because both work on
    // the global chain state, and the harness is gone again when the function returns.
    std::vector<CBlock> vBlocks;
    CChainHarness harness;
    for (int i = 0; i < nBlocks; i++) {
        CBlock block = harness.CreateBlock();
        EXPECT_TRUE(harness.ProcessBlock(block));
        vBlocks.push_back(block);
    }
    return vBlocks;
}

/** Writes the blocks in the raw block-file form: message start, size, block. */
void WriteRawBlocks(const fs::path& path, const std::vector<CBlock>& vBlocks)
{
    CAutoFile file(std::fopen(path.string().c_str(), "wb"), SER_DISK, CLIENT_VERSION);
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the file
    // absent. The stream owns the FILE and closes it on return, so the blocks are on disk before
    // an import starts.
    ASSERT_FALSE(file.IsNull()) << path.string();
    for (const CBlock& block : vBlocks) {
        // The marker belongs to the network selected at the moment of the call. Callers create
        // their CImportFixture first, which selects the regression-test network; blocks written
        // under another network's marker would not be recognised on import.
        file << FLATDATA(*(const unsigned char(*)[4])Params().MessageStart());
        file << (unsigned int)::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        file << block;
    }
}

/**
 * A regression-test data directory with the two block databases open, as start-up leaves them
 * before the import thread runs. Restores the options, flags and network it changed.
 */
class CImportFixture
{
public:
    // The network comes first, since the data directory depends on it. The blocks folder is made
    // here so that tests can put block files in place before Open. Clearing the cached path is
    // what makes GetDataDir follow the new -datadir instead of a directory used earlier in the
    // process.
    CImportFixture()
    {
        SelectParams(CBaseChainParams::REGTEST);
        pathData = fs::temp_directory_path() / fs::unique_path("tolva_import_%%%%-%%%%-%%%%");
        fs::create_directories(pathData / "regtest" / "blocks");
        mapArgs["-datadir"] = pathData.string();
        ClearDatadirCache();
    }
    // The databases are closed before their directory is deleted, and while the regression-test
    // network is still selected. The flags and options reset here are process-wide: a shutdown
    // request left standing would reach later tests. Deleting with an error code keeps the
    // destructor from throwing.
    ~CImportFixture()
    {
        Close();
        fReindex = false;
        fRequestShutdown = false;
        mapArgs.erase("-datadir");
        mapArgs.erase("-stopafterblockimport");
        ClearDatadirCache();
        boost::system::error_code ec;
        fs::remove_all(pathData, ec);
        SelectParams(CBaseChainParams::UNITTEST);
    }
    CImportFixture(const CImportFixture&) = delete;
    CImportFixture& operator=(const CImportFixture&) = delete;

    // Stands in the same order as start-up: the flag, the block tree, the coins database, then the
    // cache on top of it. With fReindexIn the databases are opened for a rebuild and the reindex
    // mark is written, which the import must later clear. Afterwards the height is -1 for a
    // reindex, where the import still has to supply the genesis block, and 0 for a fresh ordinary
    // directory. A false result means that loading or initialising the index failed.
    bool Open(bool fReindexIn)
    {
        fReindex = fReindexIn;
        pblocktree = new CBlockTreeDB(1 << 20, false, fReindexIn);
        pcoinsdb.reset(new CCoinsViewDB(1 << 22, false, fReindexIn));
        pcoinsTip = new CCoinsViewCache(pcoinsdb.get());
        if (fReindexIn) pblocktree->WriteReindexing(true);
        return LoadBlockIndex() && InitBlockIndex();
    }
    // The order matters. The flush needs the coins cache and both databases; the cache points into
    // pcoinsdb and so goes before it. Setting the globals to null makes a second call harmless,
    // which happens whenever a test closes by hand and the destructor closes again.
    void Close()
    {
        if (pcoinsTip) FlushStateToDisk();
        UnloadBlockIndex();
        delete pcoinsTip;
        pcoinsTip = nullptr;
        pcoinsdb.reset();
        delete pblocktree;
        pblocktree = nullptr;
    }
    int Height()
    {
        // chainActive is guarded by cs_main. The result is -1 while there is no tip.
        LOCK(cs_main);
        return chainActive.Height();
    }
    // The network's own directory, that is pathData / "regtest", and not the directory given as
    // -datadir.
    fs::path DataDir() const { return GetDataDir(); }

private:
    fs::path pathData;
    // Owned here, while the global pcoinsTip holds a bare pointer to it. It must therefore outlive
    // the cache, which Close sees to.
    std::unique_ptr<CCoinsViewDB> pcoinsdb;
};
} // namespace

// Files 0 and 1 hold the genesis block and heights 1 to 4, files 3 and 4 hold heights 5 to 8. A
// reindex walks the file numbers upwards and ends at the first gap, here number 2, so the chain
// ends at height 4 although later blocks lie on disk.
TEST(init_tests, ReindexStopsAtTheFirstMissingBlockFile)
{
    const std::vector<CBlock> vChain = MakeChain(8);
    CImportFixture fixture;
    const fs::path pathBlocks = fixture.DataDir() / "blocks";
    // Files 0, 1, 3 and 4; file 2 is missing.
    WriteRawBlocks(pathBlocks / "blk00000.dat", {Params().GenesisBlock(), vChain[0], vChain[1]});
    WriteRawBlocks(pathBlocks / "blk00001.dat", {vChain[2], vChain[3]});
    WriteRawBlocks(pathBlocks / "blk00003.dat", {vChain[4], vChain[5]});
    WriteRawBlocks(pathBlocks / "blk00004.dat", {vChain[6], vChain[7]});

    ASSERT_TRUE(fixture.Open(true));
    EXPECT_EQ(fixture.Height(), -1);
    // Called directly on the test's own thread, so the import has ended when the call returns and
    // the flags can be checked without waiting.
    ThreadImport({});
    EXPECT_FALSE(fReindex);
    EXPECT_FALSE(fImporting);
    // Starts as true, so the check below passes only if the read really stores false, which shows
    // the mark was cleared in the database as well as in memory.
    bool fReindexing = true;
    pblocktree->ReadReindexing(fReindexing);
    EXPECT_FALSE(fReindexing);
    EXPECT_EQ(fixture.Height(), 4);
    {
        LOCK(cs_main);
        EXPECT_EQ(chainActive.Tip()->GetBlockHash(), vChain[3].GetHash());
        // The first block after the gap must be absent from the index altogether, not just off the
        // active chain: file 3 was never read.
        EXPECT_EQ(mapBlockIndex.count(vChain[4].GetHash()), 0u);
    }
    EXPECT_FALSE(ShutdownRequested());

    // The rebuilt index survives a restart.
    fixture.Close();
    // Opened without a reindex, so the height of 4 must come from what the import stored and the
    // earlier Close flushed.
    ASSERT_TRUE(fixture.Open(false));
    EXPECT_EQ(fixture.Height(), 4);
}

// With no block file to read, the reindex loop has nothing to load. The genesis block must be
// written all the same, which takes the height from -1 to 0 and leaves a usable directory.
TEST(init_tests, ReindexWithoutBlockFilesWritesTheGenesisBlock)
{
    CImportFixture fixture;
    ASSERT_TRUE(fixture.Open(true));
    ThreadImport({});
    EXPECT_EQ(fixture.Height(), 0);
    EXPECT_FALSE(fReindex);
}

TEST(init_tests, BootstrapFileIsImportedOnceAndRenamed)
{
    const std::vector<CBlock> vChain = MakeChain(5);
    // Created after MakeChain, because it takes over the network selection and the global chain
    // state.
    CImportFixture fixture;
    ASSERT_TRUE(fixture.Open(false));
    ASSERT_EQ(fixture.Height(), 0);
    const fs::path pathBootstrap = fixture.DataDir() / "bootstrap.dat";
    WriteRawBlocks(pathBootstrap, {vChain[0], vChain[1], vChain[2]});
    // Blocks of a -loadblock file, named twice: the second pass finds them known.
    const fs::path pathExtra = fixture.DataDir() / "extra.dat";
    WriteRawBlocks(pathExtra, {vChain[3], vChain[4]});
    const fs::path pathMissing = fixture.DataDir() / "missing.dat";

    // The absent file stands between two readable passes, so it must not end the import. Heights 1
    // to 3 come from the bootstrap file and 4 and 5 from the extra file, so a height of 5 shows
    // that both were read.
    ThreadImport({pathExtra, pathMissing, pathExtra});
    EXPECT_EQ(fixture.Height(), 5);
    EXPECT_FALSE(fs::exists(pathBootstrap));
    EXPECT_TRUE(fs::exists(fixture.DataDir() / "bootstrap.dat.old"));
    // Files named by the user stay where they are; the rename that prevents a second import is for
    // bootstrap.dat.
    EXPECT_TRUE(fs::exists(pathExtra));
    EXPECT_FALSE(fImporting);
    EXPECT_FALSE(ShutdownRequested());

    // The next run finds no bootstrap file and changes nothing.
    ThreadImport({});
    EXPECT_EQ(fixture.Height(), 5);
    EXPECT_TRUE(fs::exists(fixture.DataDir() / "bootstrap.dat.old"));
}

TEST(init_tests, UnreadableBootstrapFileIsLeftInPlaceAndLogged)
{
    CImportFixture fixture;
    ASSERT_TRUE(fixture.Open(false));
    const fs::path pathBootstrap = fixture.DataDir() / "bootstrap.dat";
    // A directory with content stands where the file is looked for. The inner folder lets the test
    // tell that the directory itself stayed in place and was not replaced by a new one.
    fs::create_directories(pathBootstrap / "inner");
    const fs::path pathLog = fixture.DataDir() / "debug.log";

    const bool fToLogSaved = fPrintToDebugLog, fToConsoleSaved = fPrintToConsole;
    fPrintToConsole = false;
    fPrintToDebugLog = true;
    // The log stream may still be open on a file of an earlier test. The flag makes the next write
    // reopen it under the present data directory, and the empty line forces that write before the
    // import, so its warning lands in pathLog.
    fReopenDebugLog = true;
    LogPrintStr("\n");
    ThreadImport({});
    std::ifstream in(pathLog.string(), std::ios::binary);
    const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Back to a stream on a file that goes with the fixture.
    fPrintToDebugLog = fToLogSaved;
    fPrintToConsole = fToConsoleSaved;

    EXPECT_TRUE(fs::is_directory(pathBootstrap / "inner"));
    EXPECT_FALSE(fs::exists(fixture.DataDir() / "bootstrap.dat.old"));
    EXPECT_NE(strLog.find("Warning: Could not open bootstrap file " + pathBootstrap.string() + "\n"), std::string::npos) << strLog;
    // The line that announces the import must not appear, since nothing was imported.
    EXPECT_EQ(strLog.find("Importing bootstrap.dat..."), std::string::npos);
    EXPECT_EQ(fixture.Height(), 0);
    EXPECT_FALSE(fImporting);
}

// Commands for 30 tips are queued at once and must run one after another. The test command takes a
// "busy" directory with mkdir, which fails if it exists, so two commands running together add a
// line "overlap" to the output. The short sleep holds the directory long enough for an overlap to
// show. Any such line, or a changed order, breaks the comparison with vExpected.
TEST(init_tests, BlockNotifyCommandsRunOneAtATimeInTipOrder)
{
    const fs::path pathDir = fs::temp_directory_path() / fs::unique_path("tolva_blocknotify_%%%%-%%%%-%%%%");
    fs::create_directories(pathDir);
    const std::string strDir = pathDir.string();
    // A command that finds another still running leaves a mark.
    mapArgs["-blocknotify"] = "mkdir " + strDir + "/busy 2>/dev/null || echo overlap >> " + strDir + "/out; echo %s >> " +
                              strDir + "/out; sleep 0.02; rmdir " + strDir + "/busy";
    // Linux lists one entry per thread of the process in this directory, which gives the thread
    // count without help from the code under test.
    auto Threads = []() {
        size_t n = 0;
        for (fs::directory_iterator it("/proc/self/task"), end; it != end; ++it) n++;
        return n;
    };
    const size_t nThreadsBefore = Threads();
    std::vector<std::string> vExpected;
    for (int i = 0; i < 30; i++) {
        // Starts as zero; its first byte is then set to i + 1, which makes the 30 hashes distinct.
        // GetHex prints the bytes in reverse, so the lines end in 01, 02 and so on up to 1e.
        uint256 hash;
        *hash.begin() = (unsigned char)(i + 1);
        BlockNotifyCallback(hash);
        vExpected.push_back(hash.GetHex());
    }
    // One worker at most (it may exist already from an earlier call in this process).
    EXPECT_LE(Threads(), nThreadsBefore + 1);

    std::vector<std::string> vLines;
    // Waits up to 600 * 50 ms = 30 seconds and reads the whole file anew each time. Overlap lines
    // count towards the size too, so the loop also ends early in the failing case.
    for (int nTry = 0; nTry < 600 && vLines.size() < vExpected.size(); nTry++) {
        MilliSleep(50);
        vLines.clear();
        std::ifstream in((pathDir / "out").string());
        for (std::string strLine; std::getline(in, strLine);) vLines.push_back(strLine);
    }
    mapArgs.erase("-blocknotify");
    EXPECT_EQ(vLines, vExpected);
    // The last command writes its line before it sleeps and removes the directory. Waiting up to 2
    // seconds for that keeps the command from working in a folder that is being deleted.
    for (int nTry = 0; nTry < 100 && fs::exists(pathDir / "busy"); nTry++) MilliSleep(20);
    boost::system::error_code ec;
    fs::remove_all(pathDir, ec);
}

TEST(init_tests, StopAfterBlockImportRequestsShutdownEvenWithNothingToImport)
{
    CImportFixture fixture;
    ASSERT_TRUE(fixture.Open(false));
    // The option must be looked at after an import that found no file, not just after a file was
    // loaded. The fixture's destructor removes it and clears the request.
    mapArgs["-stopafterblockimport"] = "1";
    ThreadImport({});
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_TRUE(fRequestShutdown);
}

namespace
{
// The hook passes nothing but the step's name, so the recorder needs a global to append to. Tests
// clear it before each run they want to look at.
std::vector<std::string> g_vSteps;
void RecordStep(const char* pszStep)
{
    g_vSteps.push_back(pszStep);
}
} // namespace

// Runs Shutdown in the test process itself, on a data directory where no database or wallet was
// opened. Everything it changes must be restored here: the options, the network, the hook and both
// request flags.
TEST(init_tests, ShutdownOfANodeThatNeverStartedRunsOnlyTheSafeSteps)
{
    const fs::path pathData = fs::temp_directory_path() / fs::unique_path("tolva_shutdown_%%%%-%%%%-%%%%");
    fs::create_directories(pathData);
    SelectParams(CBaseChainParams::REGTEST);
    mapArgs["-datadir"] = pathData.string();
    ClearDatadirCache();
    // Made by hand, so that the "pidfile" step has something to delete although no node was
    // started.
    CreatePidFile(GetPidFile(), getpid());
    ASSERT_TRUE(fs::exists(GetPidFile()));

    g_vSteps.clear();
    init_detail::pfnShutdownStep = RecordStep;
    Shutdown();
    const std::vector<std::string> vFirst = g_vSteps;
    // A second shutdown only deletes the (absent) wallet.
    g_vSteps.clear();
    Shutdown();
    // Adds no step of its own, as the preparation has already been done: both calls together leave
    // a single "wallet" in the record.
    PrepareShutdown();
    const std::vector<std::string> vSecond = g_vSteps;
    init_detail::pfnShutdownStep = nullptr;

    // These results are read before the clean-up, which clears the flags and removes the directory
    // they are about. The checks follow afterwards, so a failure does not leave the state behind.
    const bool fShutdownRequested = ShutdownRequested();
    const bool fPidLeft = fs::exists(GetPidFile());
    const bool fFeeFile = fs::exists(GetDataDir() / "fee_estimates.dat");
    fRestartRequested = false;
    fRequestShutdown = false;
    mapArgs.erase("-datadir");
    ClearDatadirCache();
    boost::system::error_code ec;
    fs::remove_all(pathData, ec);
    SelectParams(CBaseChainParams::UNITTEST);

    // Compared with a full shutdown, four steps are absent: "walletflush", "feeestimates",
    // "chainstate" and "walletclose". They deal with data this process never loaded, which is also
    // why no fee file may appear.
    const std::vector<std::string> vExpected = {"mempool", "rpc", "miners", "network", "servicecaches", "nodesignals",
                                                "databases", "zmq", "pidfile", "listeners", "wallet"};
    EXPECT_EQ(vFirst, vExpected);
    EXPECT_EQ(vSecond, std::vector<std::string>({"wallet"}));
    EXPECT_TRUE(fShutdownRequested);
    EXPECT_FALSE(fPidLeft);
    EXPECT_FALSE(fFeeFile);
    EXPECT_EQ(pcoinsTip, nullptr);
    EXPECT_EQ(pblocktree, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Whole-node start-up and shutdown, each run in a process of its own.

namespace
{
/**
 * A temporary directory shared by a test and the child processes of its death tests (each child
 * runs the test again from its start): the first caller creates it and passes it on in the
 * environment. Remove it with RemoveSharedTempDir in the parent.
 */
fs::path SharedTempDir(const std::string& strName)
{
    // The name keeps the directories of different tests apart. In the parent the variable is unset
    // at first, so a directory is made and its path exported; a child inherits the variable and
    // gets the same path back. An empty value counts as unset.
    const std::string strVar = "TOLVA_TEST_DIR_" + strName;
    const char* psz = std::getenv(strVar.c_str());
    if (psz && *psz) return psz;
    const fs::path path = fs::temp_directory_path() / fs::unique_path("tolva_node_%%%%-%%%%-%%%%");
    fs::create_directories(path);
    setenv(strVar.c_str(), path.string().c_str(), 1);
    return path;
}

void RemoveSharedTempDir(const std::string& strName)
{
    const std::string strVar = "TOLVA_TEST_DIR_" + strName;
    const char* psz = std::getenv(strVar.c_str());
    if (psz && *psz) {
        boost::system::error_code ec;
        fs::remove_all(psz, ec);
    }
    // Cleared as well as deleted, so that a repeated run of the same test in this process makes a
    // new directory instead of using the path of the removed one.
    unsetenv(strVar.c_str());
}

/** Runs fn in a fresh process; passes when it returns true. strWhy explains a failure. */
void ExpectInOwnProcess(const std::function<bool(std::string&)>& fn)
{
    // The child repeats the calling test from its start and passes over the calls that come before
    // its own, so code outside fn runs in the child too and must bear repeating. Memory is not
    // shared between calls: what one fn leaves for the next has to go through files.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the verdict and stderr carries strWhy, which the framework shows on
    // failure. The child ends with _exit, which skips exit handlers and static destructors; stderr
    // is flushed and the test root removed by hand for that reason.
    EXPECT_EXIT(
        {
            std::string strWhy;
            const bool fOk = fn(strWhy);
            std::fprintf(stderr, "%s: %s\n", fOk ? "passed" : "failed", strWhy.c_str());
            std::fflush(stderr);
            RemoveTestRootOfThisProcess();
            _exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "passed");
}

// Filled inside the child processes. Each starts with an empty list, so a test needs to clear it
// only when it looks at a second shutdown in the same process.
std::vector<std::string> g_vNodeSteps;
void RecordNodeStep(const char* pszStep)
{
    g_vNodeSteps.push_back(pszStep);
}

std::string Join(const std::vector<std::string>& v)
{
    std::string str;
    for (const std::string& s : v)
        str += (str.empty() ? "" : ",") + s;
    return str;
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty string and no error, so callers that poll can
    // call this before the file exists, and callers that search the text simply find nothing.
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

// A plain start and stop on a new directory, which fixes the files, globals and log lines of a
// healthy run and the full list of fifteen shutdown steps. The other tests compare their own step
// lists with this one.
TEST(init_tests, NodeStartsAndStopsInOrder)
{
    const fs::path pathData = SharedTempDir("start");
    ExpectInOwnProcess([&](std::string& strWhy) {
        // -paytxfee=0 is the default written out, and must be accepted.
        CNodeHarness node(pathData, {{"-paytxfee", "0"}});
        // The comma form used throughout these functions first stores the reason in strWhy and
        // then returns false.
        if (!node.Start()) return (strWhy = "start-up failed: " + node.LastError()), false;
        const fs::path pathNet = pathData / "regtest";
        if (CNodeHarness::Height() != 0) return (strWhy = "no genesis tip"), false;
        if (!fs::exists(pathNet / "tolvad.pid")) return (strWhy = "no pid file"), false;
        if (!fs::exists(pathNet / "backups")) return (strWhy = "no backups folder"), false;
        if (!fs::exists(pathNet / "wallet.dat") || pwalletMain == nullptr) return (strWhy = "no wallet"), false;
        if (!node.vBoxes.empty()) return (strWhy = "a box was raised: " + node.vBoxes[0].strMessage), false;
        // The import runs on a thread of its own. Waiting for it keeps the shutdown steps below
        // from depending on how far it had got.
        if (!CNodeHarness::WaitForImport()) return (strWhy = "import did not end"), false;

        init_detail::pfnShutdownStep = RecordNodeStep;
        node.Stop();
        const std::string strSteps = Join(g_vNodeSteps);
        const std::string strExpected = "mempool,rpc,walletflush,miners,network,servicecaches,nodesignals,feeestimates,"
                                        "chainstate,databases,walletclose,zmq,pidfile,listeners,wallet";
        if (strSteps != strExpected) return (strWhy = "steps " + strSteps), false;
        if (fs::exists(pathNet / "tolvad.pid")) return (strWhy = "pid file left"), false;
        if (!fs::exists(pathNet / "fee_estimates.dat")) return (strWhy = "no fee estimates"), false;
        if (pcoinsTip || pblocktree || pwalletMain) return (strWhy = "objects left"), false;
        // Read after Stop, because "Shutdown: done" is among the lines looked for.
        const std::string strLog = ReadFile(pathNet / "debug.log");
        for (const char* psz : {"TLX version ", "Using data directory ", "Using wallet wallet.dat", " block index ",
                                "Missing masternode cache file - mncache.dat, will try to recreate",
                                "Shutdown: done"}) {
            if (strLog.find(psz) == std::string::npos) return (strWhy = std::string("log lacks ") + psz), false;
        }
        // A second shutdown only deletes the wallet, already gone.
        g_vNodeSteps.clear();
        Shutdown();
        if (Join(g_vNodeSteps) != "wallet") return (strWhy = "second shutdown ran " + Join(g_vNodeSteps)), false;
        return true;
    });
    RemoveSharedTempDir("start");
}

// Two processes use one data directory. The first mines three blocks and writes the tip's hash to
// a file; the second must come up at height 3 with the same hash. The second run also covers the
// wallet backup made for -zapwallettxes and the saving of fee estimates when something blocks
// their file.
TEST(init_tests, RestartKeepsTheTipAndZapKeepsABackup)
{
    const fs::path pathData = SharedTempDir("restart");
    const fs::path pathTip = pathData / "tip.txt";
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {});
        if (!node.Start()) return (strWhy = "first start-up failed: " + node.LastError()), false;
        for (int i = 0; i < 3; i++)
            if (!CNodeHarness::MineBlock()) return (strWhy = "block refused"), false;
        std::string strTip;
        {
            LOCK(cs_main);
            strTip = chainActive.Tip()->GetBlockHash().GetHex();
        }
        // The temporary stream is closed at the end of the statement, which puts the hash on disk.
        // That must not be left to process exit, since the child ends through _exit.
        std::ofstream(pathTip.string()) << strTip;
        node.Stop();
        return true;
    });
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {{"-zapwallettxes", "1"}});
        if (!node.Start()) return (strWhy = "second start-up failed: " + node.LastError()), false;
        std::string strTip;
        {
            LOCK(cs_main);
            strTip = chainActive.Tip()->GetBlockHash().GetHex();
        }
        if (CNodeHarness::Height() != 3 || strTip != ReadFile(pathTip)) return (strWhy = "tip lost: " + strTip), false;
        // A directory in the file's place, which no rename replaces, is kept under another name
        // and the estimates are written in its place, with no temporary file left.
        const fs::path pathNet = pathData / "regtest";
        const fs::path pathFee = pathNet / "fee_estimates.dat";
        if (ReadFile(pathFee).empty()) return (strWhy = "no fee estimates from the first run"), false;
        fs::remove(pathFee);
        // The inner folder makes the directory non-empty and lets the check below tell that this
        // very directory was moved to the ".bad" name.
        fs::create_directories(pathFee / "kept");
        node.Stop();
        if (!fs::exists(pathNet / "fee_estimates.dat.bad" / "kept")) return (strWhy = "the directory not kept aside"), false;
        if (!fs::is_regular_file(pathFee) || ReadFile(pathFee).empty()) return (strWhy = "no new fee estimates"), false;
        for (fs::directory_iterator it(pathNet), end; it != end; ++it) {
            const std::string strName = it->path().filename().string();
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // final dot leaves out fee_estimates.dat itself, and the kept ".bad" directory is
            // excepted by name.
            if (strName.rfind("fee_estimates.dat.", 0) == 0 && strName != "fee_estimates.dat.bad")
                return (strWhy = "temporary file left: " + strName), false;
        }
        // The backup's name goes on after this prefix, so the directory is searched instead of
        // testing for one fixed path.
        bool fBackup = false;
        for (fs::directory_iterator it(pathData / "regtest"), end; it != end; ++it)
            fBackup |= it->path().filename().string().rfind("wallet.dat.zapbackup.", 0) == 0;
        if (!fBackup) return (strWhy = "no backup before the zap"), false;
        if (ReadFile(pathData / "regtest" / "debug.log").find("Wallet backed up before zapping its transactions: ") == std::string::npos)
            return (strWhy = "backup not logged"), false;
        return true;
    });
    RemoveSharedTempDir("restart");
}

// Each case must stop start-up with exactly its message, compared as a whole. Limits are tried
// from the wrong side: port 0 and 70000 around 1 to 65535, and a -paytxfee of 0.00000001, which is
// below the minimum, whereas NodeStartsAndStopsInOrder shows that 0 is accepted.
TEST(init_tests, BadOptionsStopStartUpWithTheirMessage)
{
    const fs::path pathData = SharedTempDir("badoptions");
    const std::string strDir = (pathData / "regtest").string();
    const struct {
        std::map<std::string, std::string> mapOptions;
        std::string strError;
    } cases[] = {
        {{{"-reservebalance", "abc"}}, "Invalid amount for -reservebalance=<amount>"},
        {{{"-maxconnections", "-5"}}, "Invalid value for -maxconnections=<n>: '-5' (must be a whole number of at least 0)"},
        {{{"-maxconnections", "12x"}}, "Invalid value for -maxconnections=<n>: '12x' (must be a whole number of at least 0)"},
        {{{"-port", "0"}}, "Invalid value for -port=<n>: '0' (must be a whole number from 1 to 65535)"},
        {{{"-port", "70000"}}, "Invalid value for -port=<n>: '70000' (must be a whole number from 1 to 65535)"},
        {{{"-socks", "5"}}, "Error: Unsupported argument -socks found. Setting SOCKS version isn't possible anymore, only SOCKS5 proxies are supported."},
        {{{"-tor", "1"}}, "Error: Unsupported argument -tor found, use -onion."},
        {{{"-sysperms", "1"}}, "Error: -sysperms is not allowed in combination with enabled wallet functionality"},
        {{{"-minrelaytxfee", "0"}}, "Invalid amount for -minrelaytxfee=<amount>: '0'"},
        {{{"-minrelaytxfee", "x"}}, "Invalid amount for -minrelaytxfee=<amount>: 'x'"},
        {{{"-mintxfee", "0"}}, "Invalid amount for -mintxfee=<amount>: '0'"},
        {{{"-paytxfee", "abc"}}, "Invalid amount for -paytxfee=<amount>: 'abc'"},
        {{{"-paytxfee", "0.00000001"}}, "Invalid amount for -paytxfee=<amount>: '0.00000001' (must be at least 0.00010000 TLX/kB)"},
        {{{"-maxtxfee", "-"}}, "Invalid amount for -maxtxfee=<amount>: '-'"},
        {{{"-maxtxfee", "0.00000001"}}, "Invalid amount for -maxtxfee=<amount>: '0.00000001' (must be at least the minrelay fee of 0.00010000 TLX/kB to prevent stuck transactions)"},
        {{{"-wallet", "sub/w.dat"}}, "Wallet sub/w.dat resides outside data directory " + strDir},
        {{{"-sporkkey", "notakey"}}, "Unable to sign spork message, wrong key?"},
        {{{"-onlynet", "ipx"}}, "Unknown network specified in -onlynet: 'ipx'"},
        {{{"-whitelist", "1.2.3.4/33"}}, "Invalid netmask specified in -whitelist: '1.2.3.4/33'"},
        {{{"-proxy", "notanaddress"}}, "Invalid -proxy address: 'notanaddress'"},
        {{{"-onion", "notanaddress"}}, "Invalid -onion address: 'notanaddress'"},
        {{{"-listen", "1"}, {"-bind", "notanaddress"}}, "Cannot resolve -bind address: 'notanaddress'"},
        {{{"-listen", "1"}, {"-whitebind", "notanaddress"}}, "Cannot resolve -whitebind address: 'notanaddress'"},
        {{{"-listen", "1"}, {"-whitebind", "127.0.0.1"}}, "Need to specify a port with -whitebind: '127.0.0.1'"},
        {{{"-externalip", "notanaddress"}}, "Cannot resolve -externalip address: 'notanaddress'"},
        {{{"-masternode", "1"}, {"-txindex", "0"}}, "Enabling Masternode support requires turning on transaction indexing.Please add txindex=1 to your configuration and start with -reindex"},
        {{{"-masternode", "1"}, {"-masternodeaddr", "notanaddress"}}, "Invalid -masternodeaddr address: notanaddress"},
        {{{"-masternode", "1"}}, "You must specify a masternodeprivkey in the configuration. Please see documentation for help."},
        {{{"-masternode", "1"}, {"-masternodeprivkey", "notakey"}}, "Invalid masternodeprivkey. Please see documenation."},
        {{{"-masternode", "1"}, {"-masternodeprivkey", "VALIDKEY"}, {"-litemode", "1"}}, "You can not start a masternode in litemode"},
    };
    for (const auto& c : cases) {
        // A process per case, because options and start-up state are global. The data directory is
        // shared by all cases, so a failed start must not leave anything that disturbs the next.
        ExpectInOwnProcess([&](std::string& strWhy) {
            std::map<std::string, std::string> mapOptions = c.mapOptions;
            auto it = mapOptions.find("-masternodeprivkey");
            // VALIDKEY in the table is replaced by the text of a newly made key. That case has to
            // get past the key check to reach the -litemode error.
            if (it != mapOptions.end() && it->second == "VALIDKEY") {
                // The text form of a key depends on the network, so the network is selected before
                // the key is turned into text.
                SelectParams(CBaseChainParams::REGTEST);
                CKey key;
                key.MakeNewKey(true);
                CNorvaneSecret secret;
                secret.SetKey(key);
                it->second = secret.ToString();
            }
            CNodeHarness node(pathData, mapOptions);
            const bool fStarted = node.Start();
            const std::string strError = node.LastError();
            init_detail::pfnShutdownStep = RecordNodeStep;
            node.Stop();
            strWhy = "error box '" + strError + "', shutdown steps " + Join(g_vNodeSteps);
            if (fStarted || strError != c.strError) return false;
            // Only the parsed secret may remain.
            if (mapArgs.count("-sporkkey") || mapArgs.count("-masternodeprivkey")) return (strWhy += ", secret option kept"), false;
            // Even after a failed start the shutdown must run to its last step and leave no pid
            // file behind.
            return !fs::exists(pathData / "regtest" / "tolvad.pid") && g_vNodeSteps.back() == "wallet";
        });
    }
    RemoveSharedTempDir("badoptions");
}

TEST(init_tests, SecretOptionOnTheCommandLineIsWarnedOfAndWiped)
{
    const fs::path pathData = SharedTempDir("secret");
    ExpectInOwnProcess([&](std::string& strWhy) {
        SelectParams(CBaseChainParams::REGTEST);
        CKey key;
        key.MakeNewKey(true);
        CNorvaneSecret secret;
        secret.SetKey(key);
        CNodeHarness node(pathData, {{"-masternode", "1"}, {"-masternodeprivkey", secret.ToString()}});
        const bool fStarted = node.Start();
        // Besides the warning box, three places must no longer hold the secret: both option maps
        // and strMasterNodePrivKey. All are looked at while the node is up, and the start itself
        // must succeed, so the key was parsed before it was wiped.
        bool fWarned = false;
        for (const CNodeHarness::Box& box : node.vBoxes)
            fWarned |= box.nStyle == CClientUIInterface::STYLE_WARNING && box.strMessage.find("-masternodeprivkey was given on the command line") != std::string::npos;
        const bool fWiped = !mapArgs.count("-masternodeprivkey") && !mapMultiArgs.count("-masternodeprivkey") && strMasterNodePrivKey.empty();
        node.Stop();
        const std::string strLog = ReadFile(pathData / "regtest" / "debug.log");
        strWhy = strprintf("started %d warned %d wiped %d", fStarted, fWarned, fWiped);
        // The key's text must not occur anywhere in the log. The search for the masternode line
        // shows that the log was read and that the node did run in that role, so an empty log
        // cannot pass.
        return fStarted && fWarned && fWiped && strLog.find(secret.ToString()) == std::string::npos &&
               strLog.find("IS VEILMIX MASTER NODE") != std::string::npos;
    });
    RemoveSharedTempDir("secret");
}

TEST(init_tests, BadMasternodeOutputIndexIsAStartUpError)
{
    const fs::path pathData = SharedTempDir("mnconf");
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {});
        fs::create_directories(pathData / "regtest");
        // The last field, the output index, is "x" and so not a number. The line is still accepted
        // by the read below; the error has to come from start-up, which goes through the entries
        // already loaded.
        std::ofstream(( pathData / "regtest" / "masternode.conf").string())
            << "mn1 127.0.0.2:14446 93HaYBVUCYjEMeeH1Y4sBGLALQZE1Yc1K64xiqgX37tGBDQL8Xg "
               "2bcd3c84c84f87eaa86e4e56834c92927a07f9e18718810b92e0d0324456a67c x\n";
        std::string strErr;
        if (!masternodeConfig.read(strErr)) return (strWhy = "masternode.conf not read: " + strErr), false;
        const bool fStarted = node.Start();
        // The index is no number, so it is not shown: a key typed in its place would be.
        const std::string strError = node.LastError();
        // Stopped after the databases and the wallet were open: every step runs.
        init_detail::pfnShutdownStep = RecordNodeStep;
        node.Stop();
        strWhy = strError + "; steps " + Join(g_vNodeSteps);
        // A result of 0 from find means the message starts with this text. The step list equals
        // that of a normal stop, since the databases and the wallet were open by then.
        return !fStarted && strError.find("Invalid output index '<hidden>' of masternode 'mn1'") == 0 &&
               Join(g_vNodeSteps) == "mempool,rpc,walletflush,miners,network,servicecaches,nodesignals,feeestimates,"
                                     "chainstate,databases,walletclose,zmq,pidfile,listeners,wallet";
    });
    RemoveSharedTempDir("mnconf");
}

TEST(init_tests, SecondNodeOnALockedDataDirectoryFails)
{
    const fs::path pathData = SharedTempDir("lock");
    ExpectInOwnProcess([&](std::string& strWhy) {
        const fs::path pathNet = pathData / "regtest";
        fs::create_directories(pathNet);
        const fs::path pathLock = pathNet / ".lock";
        // Opening for append creates the file if needed and leaves its content alone. The
        // file_lock below needs a file that exists.
        std::ofstream(pathLock.string(), std::ios::app).close();
        // Another process holds the lock, as a running node does.
        int fds[2];
        if (pipe(fds) != 0) return (strWhy = "pipe"), false;
        // The lock has to be held by another process: on POSIX systems these file locks belong to
        // the process, so one taken here would not hold up the node started below.
        const pid_t pid = fork();
        if (pid == 0) {
            boost::interprocess::file_lock lock(pathLock.string().c_str());
            lock.lock();
            char c = 'x';
            // The byte tells the parent that the lock is held. Without it the node could start
            // first and take the lock itself.
            if (write(fds[1], &c, 1) != 1) _exit(1);
            // Holds the lock until it is killed, and for ten minutes at most, so that a test that
            // dies does not leave a holder behind for good.
            for (int i = 0; i < 600; i++)
                sleep(1);
            _exit(0);
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1) return (strWhy = "locker did not start"), false;

        CNodeHarness node(pathData, {});
        const int64_t nStart = GetTimeMillis();
        const bool fStarted = node.Start();
        const int64_t nWaited = GetTimeMillis() - nStart;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        strWhy = node.LastError() + strprintf(" after %d ms", nWaited);
        init_detail::pfnShutdownStep = RecordNodeStep;
        node.Stop();
        // Start-up keeps trying for at least ten seconds before it gives up, which leaves an
        // earlier node time to finish. The steps are the eleven of a node that never started, as
        // no database or wallet was opened.
        return !fStarted && nWaited >= 10000 &&
               node.LastError() == "Cannot obtain a lock on data directory " + pathNet.string() + ". TLX Core is probably already running." &&
               Join(g_vNodeSteps) == "mempool,rpc,miners,network,servicecaches,nodesignals,databases,zmq,pidfile,listeners,wallet";
    });
    RemoveSharedTempDir("lock");
}

// Four processes use the same directory in turn, and each relies on the state left by the one
// before: index on with two blocks, a refused change, an accepted change to off, then a change
// back to on.
TEST(init_tests, RebuildQuestionAnsweredNoExitsAndYesReindexes)
{
    const fs::path pathData = SharedTempDir("rebuild");
    const std::string strQuestion = "You need to rebuild the database using -reindex to change -txindex.\n\nDo you want to rebuild the block database now?";
    // A node with two blocks and the transaction index on.
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {});
        if (!node.Start()) return (strWhy = node.LastError()), false;
        const bool fMined = CNodeHarness::MineBlock() && CNodeHarness::MineBlock();
        node.Stop();
        return fMined;
    });
    // Turning the index off asks; no ends start-up without an error box.
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {{"-txindex", "0"}});
        // Makes the harness answer no. Exactly one box may then be raised, the question itself,
        // because a refusal is the user's choice and not an error.
        node.fAnswerRebuild = false;
        const bool fStarted = node.Start();
        node.Stop();
        strWhy = strprintf("started %d boxes %u", fStarted, (unsigned int)node.vBoxes.size());
        return !fStarted && node.vBoxes.size() == 1 && node.vBoxes[0].strMessage == strQuestion &&
               node.vBoxes[0].nStyle == 0x10040402 &&
               ReadFile(pathData / "regtest" / "debug.log").find("Aborted block database rebuild. Exiting.\n") != std::string::npos;
    });
    // Yes rebuilds from the block files; a stop request from before the question is dropped.
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {{"-txindex", "0"}});
        // A request made before the start. It must be gone once the question is answered yes,
        // otherwise the rebuild would end at once.
        StartShutdown();
        const bool fStarted = node.Start();
        // The blocks return on the import thread, so the height is read after it has ended. A
        // height of 2 means both mined blocks were recovered from the block files.
        const bool fImported = CNodeHarness::WaitForImport();
        const int nHeight = CNodeHarness::Height();
        node.Stop();
        strWhy = strprintf("started %d imported %d height %d boxes %u", fStarted, fImported, nHeight, (unsigned int)node.vBoxes.size());
        return fStarted && fImported && nHeight == 2 && node.vBoxes.size() == 1 && node.vBoxes[0].strMessage == strQuestion;
    });
    // Turning the index on again asks again. A stop request made while the question is open is
    // kept: yes, then start-up ends.
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {{"-txindex", "1"}});
        // Runs when the harness is shown a box, so the stop request arrives while the question is
        // open. Unlike the earlier request it must survive the answer and end start-up.
        node.fnOnBox = [](const CNodeHarness::Box&) { StartShutdown(); };
        const bool fStarted = node.Start();
        node.Stop();
        strWhy = strprintf("started %d", fStarted);
        return !fStarted && ReadFile(pathData / "regtest" / "debug.log").find("Shutdown requested. Exiting.\n") != std::string::npos;
    });
    RemoveSharedTempDir("rebuild");
}

TEST(init_tests, RpcServerWarmsUpWithStartUpAndStopsWithShutdown)
{
    const fs::path pathData = SharedTempDir("rpc");
    ExpectInOwnProcess([&](std::string& strWhy) {
        // A free loopback port, found by binding port 0.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        // Binding port 0 lets the system pick a free port, and getsockname tells which one. The
        // socket is closed again before the node starts so that the node can take the port.
        if (fd < 0 || bind(fd, (sockaddr*)&sa, sizeof(sa)) != 0 || getsockname(fd, (sockaddr*)&sa, &len) != 0)
            return (strWhy = "no free port"), false;
        const int nPort = ntohs(sa.sin_port);
        close(fd);

        CNodeHarness node(pathData, {{"-server", "1"}, {"-rpcuser", "u"}, {"-rpcpassword", "a-long-enough-password"},
                                     {"-rpcbind", "127.0.0.1"}, {"-rpcallowip", "127.0.0.1"}, {"-rpcport", itostr(nPort)}});
        const bool fStarted = node.Start();
        std::string strStatus;
        // Warm-up must be over when Start returns, with the server running; after Stop the server
        // must be down. The second IsRPCRunning calls below are made after Stop for that reason.
        const bool fWarm = RPCIsInWarmup(&strStatus);
        const bool fRunning = IsRPCRunning();
        node.Stop();
        strWhy = strprintf("started %d warmup %d (%s) running %d after %d: %s", fStarted, fWarm, strStatus, fRunning,
                           IsRPCRunning(), node.LastError());
        return fStarted && !fWarm && fRunning && !IsRPCRunning();
    });
    RemoveSharedTempDir("rpc");
}

TEST(init_tests, SignalsRequestShutdownAndReopenTheLog)
{
    const fs::path pathData = SharedTempDir("signals");
    ExpectInOwnProcess([&](std::string& strWhy) {
        CNodeHarness node(pathData, {});
        if (!node.Start()) return (strWhy = node.LastError()), false;
        const fs::path pathLog = pathData / "regtest" / "debug.log";
        // Moves the log away as a log rotation does. The open stream follows the renamed file, so
        // later lines reach the old name until the hang-up signal makes the node open debug.log
        // anew.
        fs::rename(pathLog, pathData / "regtest" / "debug.log.1");
        raise(SIGHUP);
        const bool fReopenAsked = fReopenDebugLog;
        LogPrintf("after the hang-up\n");
        const bool fStillRunning = !ShutdownRequested();
        raise(SIGINT);
        const bool fInt = fRequestShutdown;
        // Cleared between the signals so that SIGTERM has to set it by itself. The handler has run
        // by the time raise returns, so the flag can be read directly after it.
        fRequestShutdown = false;
        raise(SIGTERM);
        const bool fTerm = fRequestShutdown;
        node.Stop();
        strWhy = strprintf("reopen %d running %d int %d term %d", fReopenAsked, fStillRunning, fInt, fTerm);
        // A node thread may log (and so reopen and clear the flag) before it is read here; the
        // line landing in a new file is what counts.
        return fStillRunning && fInt && fTerm && ReadFile(pathLog).find("after the hang-up\n") != std::string::npos;
    });
    RemoveSharedTempDir("signals");
}

TEST(init_tests, RestartIsTakenOnceAndStartsTheProgramAgain)
{
    const fs::path pathData = SharedTempDir("restartop");
    ExpectInOwnProcess([&](std::string& strWhy) {
        boost::thread_group threadGroup;
        bool fStarted = false;
        {
            CNodeHarness node(pathData, {});
            fStarted = node.Start();
            // The harness stands for the core thread here; its own group is empty.
            init_detail::pfnShutdownStep = RecordNodeStep;
            // The first call does the shutdown work and returns true; the second must find it
            // taken and return false, so the program cannot be started twice.
            const bool fFirst = PrepareRestart(threadGroup);
            const bool fSecond = PrepareRestart(threadGroup);
            const size_t nSteps = g_vNodeSteps.size();
            const bool fRequested = ShutdownRequested();
            g_vNodeSteps.clear();
            node.Stop(); // the application's normal end: Shutdown finds the steps done
            strWhy = strprintf("started %d first %d second %d steps %u requested %d then %s", fStarted, fFirst, fSecond,
                               (unsigned int)nSteps, fRequested, Join(g_vNodeSteps));
            // Fourteen steps are the fifteen of a full stop without "wallet". That last one is
            // left for the application's normal end, where node.Stop must add it and nothing else.
            if (!fStarted || !fFirst || fSecond || nSteps != 14 || !fRequested || Join(g_vNodeSteps) != "wallet") return false;
        }
        // The program started again writes its report and ends by itself.
        const fs::path pathReport = pathData / "report.json";
        // Starts this test program again with one quick test that needs no node. Its report file
        // is the proof that it ran, since a detached process gives no exit code here; the wait
        // below allows 20 seconds.
        if (!StartDetachedSelf({"--gtest_filter=init_tests.LicenseInfoIsFourWrappedParagraphs", "--gtest_output=json:" + pathReport.string()}))
            return (strWhy = "not started"), false;
        for (int i = 0; i < 2000 && !fs::exists(pathReport); i++)
            MilliSleep(10);
        if (!fs::exists(pathReport)) return (strWhy = "the new process did not run"), false;
        return true;
    });
    RemoveSharedTempDir("restartop");
}

namespace
{
/** A loopback port that was free a moment ago (bound on port 0, then closed). */
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    // Remains 0 when no port could be found. The socket is closed on failure too. Another program
    // may take the port between this call and its use.
    int nPort = 0;
    if (fd >= 0 && bind(fd, (sockaddr*)&sa, sizeof(sa)) == 0 && getsockname(fd, (sockaddr*)&sa, &len) == 0)
        nPort = ntohs(sa.sin_port);
    if (fd >= 0) close(fd);
    return nPort;
}
} // namespace

TEST(init_tests, ListensOnTheBoundAddressAndRunsTheBlockCommand)
{
    const fs::path pathData = SharedTempDir("listen");
    ExpectInOwnProcess([&](std::string& strWhy) {
        const int nPort = FreeLoopbackPort();
        const fs::path pathNotify = pathData / "notified.txt";
        CNodeHarness node(pathData, {{"-listen", "1"}, {"-bind", strprintf("127.0.0.1:%d", nPort)},
                                     {"-blocknotify", "echo %s >> " + pathNotify.string()}});
        if (!node.Start()) return (strWhy = "start-up failed: " + node.LastError()), false;
        // The port is taken now.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(nPort);
        // A second bind to the same address and port fails while the node listens there, which
        // shows the port is taken without connecting to the node.
        const bool fTaken = bind(fd, (sockaddr*)&sa, sizeof(sa)) != 0;
        close(fd);
        if (!CNodeHarness::MineBlock()) return (strWhy = "block refused"), false;
        std::string strHash;
        {
            LOCK(cs_main);
            strHash = chainActive.Tip()->GetBlockHash().GetHex();
        }
        // The command runs apart from the block's processing, so its output is awaited, for up to
        // 10 seconds. The text is then searched with its newline, which shows the hash ends the
        // line.
        for (int i = 0; i < 1000 && ReadFile(pathNotify).find(strHash) == std::string::npos; i++)
            MilliSleep(10);
        const bool fNotified = ReadFile(pathNotify).find(strHash + "\n") != std::string::npos;
        node.Stop();
        strWhy = strprintf("port %d taken %d notified %d", nPort, fTaken, fNotified);
        return fTaken && fNotified;
    });
    RemoveSharedTempDir("listen");
}

TEST(init_tests, PortInUseIsAStartUpError)
{
    const fs::path pathData = SharedTempDir("portused");
    ExpectInOwnProcess([&](std::string& strWhy) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        // Kept bound and listening until after node.Stop, so that the node's own bind must fail.
        if (fd < 0 || bind(fd, (sockaddr*)&sa, sizeof(sa)) != 0 || listen(fd, 1) != 0 || getsockname(fd, (sockaddr*)&sa, &len) != 0)
            return (strWhy = "no port"), false;
        const int nPort = ntohs(sa.sin_port);
        CNodeHarness node(pathData, {{"-listen", "1"}, {"-bind", strprintf("127.0.0.1:%d", nPort)}});
        const bool fStarted = node.Start();
        node.Stop();
        close(fd);
        strWhy = node.LastError();
        // The failed bind is shown, then that no port listens.
        const std::string strBind = strprintf("Unable to bind to 127.0.0.1:%d on this computer. TLX Core is probably already running.", nPort);
        // Two boxes in this order: first the failed address, then the general error that ends
        // start-up, which is the one LastError gives.
        return !fStarted && node.vBoxes.size() == 2 && node.vBoxes[0].strMessage == strBind &&
               strWhy == "Failed to listen on any port. Use -listen=0 if you want this.";
    });
    RemoveSharedTempDir("portused");
}

TEST(init_tests, ConnectionScriptThreadAndCacheFiguresFollowTheirOptions)
{
    const fs::path pathData = SharedTempDir("figures");
    const int nCores = (int)boost::thread::hardware_concurrency();
    // Values beyond a limit are clamped. The help gives 4 to 4096 for -dbcache, so 1 counts as 4
    // and 10000 as 4096: 6116 is about 152917 * 4 / 100, and 6263493 about 152917 * 40.96. With
    // -txindex off the same 100 yields 171267 entries, as more of the memory goes to the coins.
    const struct {
        std::map<std::string, std::string> mapOptions;
        int nFileLimit; // 0: leave the limit as it is
        // 125 is the default. A request for 2000 is cut to 873, and with a limit of 300 file
        // descriptors a request for 200 is cut to 150, which leaves the other 150 for the node's
        // remaining files.
        int nMaxConnectionsExpected;
        // -par=40 is capped at 16, while 1 and -1000 both give 0, meaning no extra threads.
        // Without the option the figure follows the machine: its cores up to 16, or 0 on a single
        // core.
        int nScriptThreadsExpected;
        unsigned int nCoinCacheSizeExpected;
    } cases[] = {
        {{{"-dbcache", "1"}, {"-par", "40"}}, 0, 125, 16, 6116},
        {{{"-dbcache", "100"}, {"-par", "1"}}, 0, 125, 0, 152917},
        {{{"-dbcache", "100"}, {"-txindex", "0"}, {"-par", "-1000"}}, 0, 125, 0, 171267},
        {{{"-dbcache", "10000"}, {"-maxconnections", "2000"}}, 0, 873, nCores <= 1 ? 0 : std::min(nCores, 16), 6263493},
        {{{"-maxconnections", "0"}, {"-par", "3"}}, 0, 0, 3, 152917},
        {{{"-maxconnections", "200"}}, 300, 150, nCores <= 1 ? 0 : std::min(nCores, 16), 152917},
    };
    for (const auto& c : cases) {
        ExpectInOwnProcess([&](std::string& strWhy) {
            if (c.nFileLimit) {
                // Soft and hard limits are both lowered, so start-up cannot simply raise the soft
                // one again. The change ends with this child process.
                struct rlimit limit = {(rlim_t)c.nFileLimit, (rlim_t)c.nFileLimit};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return (strWhy = "setrlimit"), false;
            }
            boost::system::error_code ec;
            // Each case starts on an empty directory. The cases differ in -txindex, and a changed
            // value on existing databases would bring up the rebuild question.
            fs::remove_all(pathData / "regtest", ec);
            CNodeHarness node(pathData, c.mapOptions);
            const bool fStarted = node.Start();
            // Read while the node is up, so the shutdown cannot affect them.
            const int nConnections = nMaxConnections;
            const int nThreads = nScriptCheckThreads;
            const unsigned int nCache = nCoinCacheSize;
            node.Stop();
            strWhy = strprintf("started %d connections %d threads %d cache %u: %s", fStarted, nConnections, nThreads, nCache, node.LastError());
            return fStarted && nConnections == c.nMaxConnectionsExpected && nThreads == c.nScriptThreadsExpected &&
                   nCache == c.nCoinCacheSizeExpected;
        });
    }
    // Too few descriptors for the core itself.
    ExpectInOwnProcess([&](std::string& strWhy) {
        // Fewer than the node keeps for itself, so start-up must refuse instead of running with no
        // connections.
        struct rlimit limit = {100, 100};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return (strWhy = "setrlimit"), false;
        CNodeHarness node(pathData, {});
        const bool fStarted = node.Start();
        node.Stop();
        strWhy = node.LastError();
        return !fStarted && strWhy == "Not enough file descriptors available.";
    });
    RemoveSharedTempDir("figures");
}

TEST(init_tests, DependentOptionsAreSoftSetAndLogged)
{
    const fs::path pathData = SharedTempDir("softset");
    // Takes an option out of the harness's own defaults. The -externalip case without it logs
    // "-listen=0", so -listen is off there by default; the -connect and -proxy cases need it
    // absent to show that start-up sets it.
    const char* ABSENT = CNodeHarness::ABSENT;
    const struct {
        std::map<std::string, std::string> mapOptions;
        std::vector<std::string> vLines;                 // log lines that must appear
        std::map<std::string, std::string> mapExpected; // option values afterwards ("" for absent)
    } cases[] = {
        {{{"-listen", ABSENT}, {"-connect", "127.0.0.1:1"}},
         {"AppInit2 : parameter interaction: -connect set -> setting -dnsseed=0\n",
          "AppInit2 : parameter interaction: -connect set -> setting -listen=0\n",
          "AppInit2 : parameter interaction: -listen=0 -> setting -upnp=0\n",
          "AppInit2 : parameter interaction: -listen=0 -> setting -discover=0\n"},
         {{"-dnsseed", "0"}, {"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}}},
        // The user's -listen wins over -connect; DNS seeding still goes off.
        {{{"-listen", "1"}, {"-bind", "127.0.0.1:0"}, {"-connect", "127.0.0.1:1"}},
         {"AppInit2 : parameter interaction: -connect set -> setting -dnsseed=0\n"},
         {{"-dnsseed", "0"}, {"-listen", "1"}, {"-upnp", ""}, {"-discover", ""}}},
        {{{"-listen", ABSENT}, {"-proxy", "127.0.0.1:9"}},
         {"AppInit2: parameter interaction: -proxy set -> setting -listen=0\n",
          "AppInit2: parameter interaction: -proxy set -> setting -upnp=0\n",
          "AppInit2 : parameter interaction: -proxy set -> setting -discover=0\n"},
         {{"-listen", "0"}, {"-upnp", "0"}, {"-discover", "0"}}},
        {{{"-externalip", "1.2.3.4"}},
         {"AppInit2 : parameter interaction: -listen=0 -> setting -discover=0\n"},
         {{"-discover", "0"}}},
        {{{"-listen", "1"}, {"-bind", "127.0.0.1:0"}, {"-externalip", "1.2.3.4"}},
         {"AppInit2 : parameter interaction: -externalip set -> setting -discover=0\n"},
         {{"-discover", "0"}}},
        {{{"-salvagewallet", "1"}},
         {"AppInit2 : parameter interaction: -salvagewallet=1 -> setting -rescan=1\n"},
         {{"-rescan", "1"}}},
        {{{"-zapwallettxes", "2"}},
         {"AppInit2 : parameter interaction: -zapwallettxes=<mode> -> setting -rescan=1\n"},
         {{"-rescan", "1"}}},
        {{{"-enableFlashlock", "0"}},
         {"AppInit2 : parameter interaction: -enableFlashlock=false -> setting -nFlashlockDepth=0\n"},
         {{"-Flashlockdepth", "0"}}},
        {{{"-enableFlashlock", "0"}, {"-Flashlockdepth", "3"}}, {}, {{"-Flashlockdepth", "3"}}},
        {{{"-disablewallet", "1"}},
         {"AppInit2 : parameter interaction: wallet functionality not enabled -> setting -staking=0\n", "Wallet disabled!\n"},
         {{"-staking", "0"}}},
    };
    for (const auto& c : cases) {
        ExpectInOwnProcess([&](std::string& strWhy) {
            boost::system::error_code ec;
            // Also removes the log of the previous case, whose lines could otherwise satisfy the
            // search below.
            fs::remove_all(pathData / "regtest", ec);
            CNodeHarness node(pathData, c.mapOptions);
            node.Start();
            std::map<std::string, std::string> mapAfter;
            // Copied before Stop. The count comes first because operator[] on an absent option
            // would insert it; an absent one is recorded as an empty string, as in the table.
            for (const auto& item : c.mapExpected)
                mapAfter[item.first] = mapArgs.count(item.first) ? mapArgs[item.first] : "";
            node.Stop();
            const std::string strLog = ReadFile(pathData / "regtest" / "debug.log");
            for (const std::string& strLine : c.vLines)
                if (strLog.find(strLine) == std::string::npos) return (strWhy = "log lacks " + strLine), false;
            for (const auto& item : c.mapExpected)
                if (mapAfter[item.first] != item.second)
                    return (strWhy = item.first + "=" + mapAfter[item.first] + ": " + node.LastError()), false;
            return true;
        });
    }
    RemoveSharedTempDir("softset");
}

TEST(init_tests, SecretOptionFromTheConfigurationFileIsNotWarnedOf)
{
    const fs::path pathData = SharedTempDir("secretconf");
    ExpectInOwnProcess([&](std::string& strWhy) {
        SelectParams(CBaseChainParams::REGTEST);
        CKey key;
        key.MakeNewKey(true);
        CNorvaneSecret secret;
        secret.SetKey(key);
        CNodeHarness node(pathData, {{"-masternode", "1"}});
        // Written to the top of the data directory, not to the network's folder. The name has no
        // hyphen in the file; ReadConfigFile adds it, as the check below shows.
        std::ofstream((pathData / "tolva.conf").string()) << "masternodeprivkey=" << secret.ToString() << "\n";
        // Called after the harness is built, so that the file is looked for in its data directory,
        // and before Start, so that start-up finds the option as if the application had read it.
        ReadConfigFile(mapArgs, mapMultiArgs);
        if (mapArgs["-masternodeprivkey"] != secret.ToString()) return (strWhy = "configuration file not read"), false;
        const bool fStarted = node.Start();
        bool fWarned = false;
        for (const CNodeHarness::Box& box : node.vBoxes)
            fWarned |= box.nStyle == CClientUIInterface::STYLE_WARNING;
        const bool fWiped = !mapArgs.count("-masternodeprivkey");
        // The option's text is wiped here as well, yet the parsed key must live on in
        // activeMasternode and match the one written to the file; wiping must come after parsing.
        // Read before Stop.
        const bool fKeyKept = activeMasternode.keyMasternode.IsValid() && activeMasternode.pubKeyMasternode == key.GetPubKey();
        node.Stop();
        strWhy = strprintf("started %d warned %d wiped %d key kept %d", fStarted, fWarned, fWiped, fKeyKept);
        return fStarted && !fWarned && fWiped && fKeyKept;
    });
    RemoveSharedTempDir("secretconf");
}
