// An address getnewaddress handed out survives the process being killed right after the call
// returned: the reopened wallet holds its key and its address-book entry, its pool no longer
// offers the key, and the next address differs from every one handed out.

#include "base58.h"
#include "chainparams.h"
#include "db.h"
#include "main.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include "json/json_spirit_value.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int N_ADDRESSES = 3;

/** The wallet file's data directory made the process's, options restored at the end. */
class CrashDataDir
{
public:
    explicit CrashDataDir(const boost::filesystem::path& path) : mapArgsSaved(mapArgs)
    {
        SelectParams(CBaseChainParams::REGTEST);
        mapArgs["-datadir"] = path.string();
        mapArgs["-keypool"] = "10";
        ClearDatadirCache();
    }
    ~CrashDataDir()
    {
        mapArgs = mapArgsSaved;
        ClearDatadirCache();
        SelectParams(CBaseChainParams::UNITTEST);
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
};

CWallet* pwalletDispatched = nullptr;

CCriticalSection* DispatchedWalletLock()
{
    return pwalletDispatched ? &pwalletDispatched->cs_wallet : nullptr;
}

/** getnewaddress through the dispatcher, as the RPC server calls it. */
std::string DispatchedNewAddress(CWallet& wallet)
{
    static bool fRegistered = false;
    if (!fRegistered) {
        RegisterWalletRPCCommands(tableRPC);
        fRegistered = true;
    }
    CWallet* pwalletBefore = pwalletMain;
    CCriticalSection* (*pfnLockBefore)() = pfnRPCWalletLock;
    pwalletMain = &wallet;
    pwalletDispatched = &wallet;
    pfnRPCWalletLock = &DispatchedWalletLock;
    const json_spirit::Value address = tableRPC.execute("getnewaddress", json_spirit::Array());
    pfnRPCWalletLock = pfnLockBefore;
    pwalletDispatched = nullptr;
    pwalletMain = pwalletBefore;
    return address.get_str();
}

/** getnewaddress called directly, under the locks the dispatcher would take. */
std::string NewAddress(CWallet& wallet)
{
    CWallet* pwalletBefore = pwalletMain;
    pwalletMain = &wallet;
    LOCK2(cs_main, wallet.cs_wallet);
    const json_spirit::Value address = getnewaddress(json_spirit::Array(), false);
    pwalletMain = pwalletBefore;
    return address.get_str();
}

} // namespace

// Run only as the child of the test below: makes a wallet in TOLVA_NEWADDRESS_DIR, hands out
// addresses, writes them down and waits to be killed. Nothing flushes the wallet after the calls.
TEST(WalletNewAddressCrash, DISABLED_ChildHandsOutAddressesAndWaitsForTheKill)
{
    const char* pszDir = std::getenv("TOLVA_NEWADDRESS_DIR");
    ASSERT_NE(pszDir, nullptr);
    const boost::filesystem::path dir(pszDir);
    CrashDataDir datadir(dir / "node");
    CWallet* pwallet = new CWallet("wallet.dat");
    bool fFirstRun = true;
    ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    ASSERT_TRUE(pwallet->NewKeyPool());
    std::vector<std::string> vAddresses;
    // Through the dispatcher, which syncs once it has let the locks go, and called directly.
    for (int i = 0; i < N_ADDRESSES; i++)
        vAddresses.push_back(i + 1 < N_ADDRESSES ? DispatchedNewAddress(*pwallet) : NewAddress(*pwallet));
    {
        std::ofstream out((dir / "addresses.new").string());
        for (const std::string& strAddress : vAddresses)
            out << strAddress << "\n";
    }
    boost::filesystem::rename(dir / "addresses.new", dir / "addresses");
    for (int i = 0; i < 600; i++)
        usleep(100000);
    FAIL() << "not killed";
}

TEST(WalletNewAddressCrash, AddressesHandedOutSurviveAKillRightAfterTheCall)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-newaddress-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir / "node");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TOLVA_NEWADDRESS_DIR", dir.string().c_str(), 1);
        execl("/proc/self/exe", "test_tolva", "--gtest_filter=WalletNewAddressCrash.DISABLED_ChildHandsOutAddressesAndWaitsForTheKill",
              "--gtest_also_run_disabled_tests", "--gtest_brief=1", (char*)nullptr);
        _exit(127);
    }
    // A few hundred milliseconds of work; up to three minutes on a machine busy with other tests.
    bool fWritten = false;
    int nStatus = 0;
    for (int i = 0; i < 3600 && !fWritten; i++) {
        fWritten = boost::filesystem::exists(dir / "addresses");
        if (!fWritten && waitpid(pid, &nStatus, WNOHANG) == pid)
            break;
        if (!fWritten)
            usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(fWritten) << "the child handed out no address";

    std::vector<std::string> vAddresses;
    {
        std::ifstream in((dir / "addresses").string());
        std::string strAddress;
        while (in >> strAddress)
            vAddresses.push_back(strAddress);
    }
    ASSERT_EQ(vAddresses.size(), (size_t)N_ADDRESSES);

    {
        CrashDataDir datadir(dir / "node");
        std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        ASSERT_EQ(pwallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        std::set<CKeyID> setPoolKeys;
        {
            LOCK(pwallet->cs_wallet);
            CWalletDB walletdb("wallet.dat", "r");
            for (int64_t nIndex : pwallet->setKeyPool) {
                CKeyPool keypool;
                ASSERT_TRUE(walletdb.ReadPool(nIndex, keypool));
                // Keys the calls added to the pool came back with it.
                EXPECT_TRUE(pwallet->HaveKey(keypool.vchPubKey.GetID()));
                setPoolKeys.insert(keypool.vchPubKey.GetID());
            }
            // Ten made, each call topped the pool up to eleven and took one.
            EXPECT_EQ(pwallet->setKeyPool.size(), 10u);
        }
        for (const std::string& strAddress : vAddresses) {
            SCOPED_TRACE(strAddress);
            const CNorvaneAddress address(strAddress);
            ASSERT_TRUE(address.IsValid());
            CKeyID keyID;
            ASSERT_TRUE(address.GetKeyID(keyID));
            LOCK(pwallet->cs_wallet);
            EXPECT_TRUE(pwallet->HaveKey(keyID));
            const auto it = pwallet->mapAddressBook.find(address.Get());
            ASSERT_NE(it, pwallet->mapAddressBook.end());
            EXPECT_EQ(it->second.name, "");
            EXPECT_EQ(it->second.purpose, "receive");
            EXPECT_EQ(setPoolKeys.count(keyID), 0u);
        }
        const std::string strNext = NewAddress(*pwallet);
        for (const std::string& strAddress : vAddresses)
            EXPECT_NE(strNext, strAddress);
    }
    bitdb.Flush(true);
    bitdb.Close();
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
}
