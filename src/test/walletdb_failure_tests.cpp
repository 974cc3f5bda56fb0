/*
 * Makes Berkeley DB calls on the wallet file fail on demand and checks what the RPC caller, the
 * notice and the warnings say about it. Small RPC handlers open wallet handles and run through a
 * real CRPCTable, so an answer is built the way the server builds it. The fixture installs the
 * fault hook, the notice and the per-thread failure counters before a test body and takes them out
 * afterwards. Faults are switched through two globals, nFaultError and setFaultOps, which a test
 * sets just before a call and clears straight after it.
 */
#include "db.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"
#include "walletdb_env.h"
#include "warnings.h"

#include "chainparams.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace json_spirit;

namespace {

/** The library's answer the next operations of the kinds in setFaultOps get instead of its own. */
int nFaultError = 0;
// Names of the operations that are to fail, such as "write" or "sync"; while the set is empty
// InjectedFault lets them all through.
std::set<std::string> setFaultOps;

int InjectedFault(const char* pszWhat)
{
    // Zero means no fault, so the hook can stay installed for a whole test while the set alone
    // decides what fails.
    return setFaultOps.count(pszWhat) ? nFaultError : 0;
}

/** Reads a label through a handle opened for writing, as the listing commands do. */
Value readsLabel(const Array&, bool)
{
    CWalletDB walletdb("wallet.dat");
    std::string strLabel;
    walletdb.Read(std::make_pair(std::string("name"), std::string("Ab")), strLabel);
    return strLabel;
}

/** Writes a label and, as some handlers do, takes a refused write for a success. */
Value writesLabel(const Array&, bool)
{
    CWalletDB walletdb("wallet.dat");
    walletdb.WriteName("Cd", "written");
    return "written";
}

/** A read while another thread's write fails, as the flush thread's or a block's may. */
Value readsWhileAnotherThreadWrites(const Array& params, bool)
{
    // The thread is joined before the read starts, so its failed write is already counted when
    // this handler's answer is made. Only a count kept per thread can tell that the failure was
    // not this call's own.
    std::thread([] {
        CWalletDB walletdb("wallet.dat");
        walletdb.WriteName("Ef", "by another thread");
    }).join();
    return readsLabel(params, false);
}

const CRPCCommand vCommands[] = {
    {"wallet", "readslabel", &readsLabel, true, false, false},
    {"wallet", "writeslabel", &writesLabel, true, false, false},
    {"wallet", "readswhileanotherthreadwrites", &readsWhileAnotherThreadWrites, true, false, false},
};

std::pair<int, std::string> Call(const CRPCTable& table, const std::string& strMethod)
{
    // The table throws a JSON object with a code and a message when a call fails. Both outcomes
    // become a pair here, with code 0 and an empty message for success, so the cases can compare
    // them alike.
    try {
        table.execute(strMethod, Array());
    } catch (const Object& error) {
        return std::make_pair(find_value(error, "code").get_int(), find_value(error, "message").get_str());
    }
    return std::make_pair(0, std::string());
}

class WalletFileFailureTest : public ::testing::Test
{
protected:
    TempWalletDataDir datadir;
    std::vector<std::string> vNotices;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        // Runs before the recording notice is installed, so that ending a failure left by an
        // earlier test cannot add an entry to vNotices.
        NoteWalletFileWritten();
        strMiscWarning.clear();
        // Records the message and still passes it on, because the tests also check the warning
        // text. The lambda holds this, so TearDown has to drop it before the fixture dies.
        fnWalletFileFailureNotice = [this](const std::string& strMessage) {
            vNotices.push_back(strMessage);
            TellWalletFileFailure(strMessage);
        };
        fnWalletFileFaultForTest = &InjectedFault;
        pfnRPCWalletFileFailureCount = &WalletFileFailureCountOnThisThread;
        pfnRPCWalletFileFailureMessage = &WalletFileFailureMessageOnThisThread;
        CWalletDB walletdb("wallet.dat", "cr+");
        // This is the record readslabel looks up, and it is stored while no fault is set.
        ASSERT_TRUE(walletdb.WriteName("Ab", "a label"));
    }
    void TearDown() override
    {
        // Cleared first, so that the flush and close in datadir's destructor, which runs after
        // TearDown, meet no injected error.
        setFaultOps.clear();
        fnWalletFileFaultForTest = nullptr;
        NoteWalletFileWritten();
        fnWalletFileFailureNotice = nullptr;
        pfnRPCWalletFileFailureCount = nullptr;
        pfnRPCWalletFileFailureMessage = nullptr;
        strMiscWarning.clear();
    }
};

} // namespace

TEST_F(WalletFileFailureTest, OnlyTheCallWhoseOwnWriteFailedAnswersWithItsOwnCauseAndTheNoticeEndsWithTheFailure)
{
    // The rows run in order on one file and one failure state. The second row raises the failure
    // although its read answers 0, the rows after it keep it standing, and the last write ends it,
    // which makes two notices in total.
    const CRPCTable table(vCommands, sizeof(vCommands) / sizeof(vCommands[0]));
    const std::set<std::string> setDiskFull = {"write", "erase", "commit", "checkpoint", "sync"};
    const struct {
        const char* pszCase;
        std::set<std::string> setOps;
        int nError;
        bool fReopen; // the call opens the file anew
        const char* pszMethod;
        int nCode;
        std::vector<std::string> vSaid; // in the answer's message
        const char* pszNotSaid;         // nor this
    } cases[] = {
        {"nothing fails", {}, 0, false, "writeslabel", 0, {}, nullptr},
        {"a full disk, a read through a write handle", setDiskFull, ENOSPC, false, "readslabel", 0, {}, nullptr},
        {"a full disk, a write", setDiskFull, ENOSPC, false, "writeslabel", RPCERR_DATABASE,
         {"write of wallet.dat", "the disk is full", "Free space"}, nullptr},
        {"a full disk, a read after the failed write", setDiskFull, ENOSPC, false, "readslabel", 0, {}, nullptr},
        {"a full disk, a read while another thread's write fails", setDiskFull, ENOSPC, false,
         "readswhileanotherthreadwrites", 0, {}, nullptr},
        {"an open the file system refuses", {"open"}, EACCES, true, "writeslabel", RPCERR_DATABASE,
         {"open of wallet.dat", "Permission denied", "writable"}, "disk is full"},
        {"a write the library gave up on", setDiskFull, DB_RUNRECOVERY, false, "writeslabel", RPCERR_DATABASE,
         {"write of wallet.dat", "-salvagewallet"}, "disk is full"},
        {"a read once the library gives up", setDiskFull, DB_RUNRECOVERY, false, "readslabel", 0, {}, nullptr},
        {"space freed: the write succeeds again", {}, 0, false, "writeslabel", 0, {}, nullptr},
    };
    for (const auto& c : cases) {
        // An open database is reused by later handles, so it is closed here to make the call
        // really open the file and reach the "open" fault.
        if (c.fReopen)
            bitdb.CloseDb("wallet.dat");
        setFaultOps = c.setOps;
        nFaultError = c.nError;
        const std::pair<int, std::string> answer = Call(table, c.pszMethod);
        setFaultOps.clear();
        EXPECT_EQ(answer.first, c.nCode) << c.pszCase << ": " << answer.second;
        for (const std::string& strSaid : c.vSaid)
            EXPECT_NE(answer.second.find(strSaid), std::string::npos) << c.pszCase << ": " << answer.second;
        if (c.pszNotSaid) {
            EXPECT_EQ(answer.second.find(c.pszNotSaid), std::string::npos) << c.pszCase << ": " << answer.second;
        }
        // While a failure lasts the user is told, in the warnings too; once a write reaches the
        // disk again the notice and the warning end.
        const bool fFailing = !WalletFileFailureMessage().empty();
        // A row with an error must end with the failure standing, even when its own call answered
        // 0.
        EXPECT_EQ(fFailing, c.nError != 0) << c.pszCase;
        EXPECT_EQ(GetWarnings("statusbar"), WalletFileFailureMessage()) << c.pszCase;
    }
    // Told when writes began to fail, not again while they kept failing, and cleared at the end.
    ASSERT_EQ(vNotices.size(), 2u);
    EXPECT_NE(vNotices[0].find("the disk is full"), std::string::npos) << vNotices[0];
    EXPECT_EQ(vNotices[1], "");
}

TEST_F(WalletFileFailureTest, AWarningThatTookThePlaceOfTheFailureStaysWhenWritesSucceedAgain)
{
    setFaultOps = {"write", "checkpoint"};
    nFaultError = ENOSPC;
    {
        CWalletDB walletdb("wallet.dat");
        EXPECT_FALSE(walletdb.WriteName("Cd", "lost"));
    }
    setFaultOps.clear();
    ASSERT_NE(WalletFileFailureMessage(), "");
    EXPECT_EQ(strMiscWarning, WalletFileFailureMessage());
    // A read proves nothing about writes: the warning stays.
    {
        CWalletDB walletdb("wallet.dat");
        std::string strLabel;
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("name"), std::string("Ab")), strLabel));
    }
    EXPECT_EQ(strMiscWarning, WalletFileFailureMessage());
    // Stands for an unrelated warning set while the failure lasts. The next successful write must
    // end the failure yet leave this text, so the warning may be cleared only while it still
    // equals the failure's message.
    strMiscWarning = "another warning";
    {
        CWalletDB walletdb("wallet.dat");
        EXPECT_TRUE(walletdb.WriteName("Cd", "kept"));
    }
    EXPECT_EQ(WalletFileFailureMessage(), "");
    EXPECT_EQ(strMiscWarning, "another warning");
}

TEST_F(WalletFileFailureTest, BackupSaysWhyItFailed)
{
    namespace fs = boost::filesystem;
    CWallet wallet("wallet.dat");
    // A plain file used as a parent folder: a path below it can never exist, which must be
    // reported like an absent folder.
    const fs::path pathFile = datadir.path / "a file";
    {
        std::ofstream(pathFile.string()) << "not a folder";
    }
    const struct {
        const char* pszCase;
        std::set<std::string> setOps;
        int nError;
        fs::path pathDest;
        std::vector<std::string> vSaid;
    } cases[] = {
        {"no such folder", {}, 0, datadir.path / "no such folder" / "copy.dat", {"does not exist", "no such folder"}},
        {"a file where the folder should be", {}, 0, pathFile / "copy.dat", {"does not exist"}},
        {"the wallet file cannot be brought up to date", {"checkpoint"}, ENOSPC, datadir.path / "copy.dat",
         {"brought up to date", "No space left on device"}},
    };
    for (const auto& c : cases) {
        setFaultOps = c.setOps;
        nFaultError = c.nError;
        std::string strError;
        EXPECT_FALSE(BackupWallet(wallet, c.pathDest.string(), strError)) << c.pszCase;
        setFaultOps.clear();
        for (const std::string& strSaid : c.vSaid)
            EXPECT_NE(strError.find(strSaid), std::string::npos) << c.pszCase << ": " << strError;
        // A refused backup leaves nothing at the destination, not even a partial copy.
        EXPECT_FALSE(fs::exists(c.pathDest)) << c.pszCase;
    }
    std::string strError;
    // The same destination as in the last row works once the checkpoint fault is gone, so that
    // failure left nothing in the way.
    EXPECT_TRUE(BackupWallet(wallet, (datadir.path / "copy.dat").string(), strError)) << strError;
}
