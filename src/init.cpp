#include "init.h"

#include "blockstore.h"
#include "chainparams.h"
#include "clientversion.h"
#include "compat/sanity.h"
#include "connectblock.h"
#include "db.h"
#include "key.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternode-payments.h"
#include "masternodeman.h"
#include "miner.h"
#include "policy.h"
#include "script/standard.h"
#include "streams.h"
#include "sync.h"
#include "txdb.h"
#include "txmempool.h"
#include "ui_interface.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"
#include "validationinterface.h"
#include "wallet.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

// The chain-state stack that start-up builds over the databases: pcoinsTip (main.h) over the
// error catcher over the database view.
static CCoinsViewDB* pcoinsdbview = nullptr;
static CCoinsViewErrorCatcher* pcoinscatcher = nullptr;
/** The fee estimates were read (or found missing) and are written back at shutdown. */
static bool fFeeEstimatesInitialized = false;

void (*init_detail::pfnShutdownStep)(const char* pszStep) = nullptr;

static void ShutdownStep(const char* pszStep)
{
    if (init_detail::pfnShutdownStep) init_detail::pfnShutdownStep(pszStep);
}

// ---------------------------------------------------------------------------------------------
// Reporting

bool InitError(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::STYLE_ERROR);
    return false;
}

bool InitWarning(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::STYLE_WARNING);
    return true;
}

bool InitSanityCheck()
{
    if (!ECC_InitSanityCheck()) {
        InitError("OpenSSL appears to lack support for elliptic curve cryptography. For more "
                  "information visit https://www.openssl.org/docs/man3.0/man7/EC.html");
        return false;
    }
    if (!glibc_sanity_test() || !glibcxx_sanity_test()) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Signals

void HandleSIGTERM(int)
{
    fRequestShutdown = true;
}

void HandleSIGHUP(int)
{
    fReopenDebugLog = true;
}

// ---------------------------------------------------------------------------------------------
// Files written at shutdown

/**
 * Writes a state file through a temporary file in the same directory that is forced to disk and
 * then renamed over the old one, so that a crash, a full disk or a failed write leaves the old
 * file intact. fnWrite serializes into the stream; false or an exception counts as a failure.
 */
template <typename Writer>
static bool WriteStateFile(const fs::path& pathFile, const char* pszWho, Writer fnWrite)
{
    const fs::path pathTmp = pathFile.string() + ".new";
    FILE* file = std::fopen(pathTmp.string().c_str(), "wb");
    if (!file) {
        LogPrintf("%s: Failed to write %s\n", pszWho, pathFile.string());
        return false;
    }
    CAutoFile fileout(file, SER_DISK, CLIENT_VERSION);
    bool fOk = false;
    try {
        fOk = fnWrite(fileout) && FileCommit(fileout.Get());
    } catch (const std::exception& e) {
        LogPrintf("%s: %s\n", pszWho, e.what());
        fOk = false;
    }
    fileout.fclose();
    if (fOk && !RenameOver(pathTmp, pathFile)) fOk = false;
    if (!fOk) {
        boost::system::error_code ec;
        fs::remove(pathTmp, ec);
        LogPrintf("%s: Failed to write %s, the previous file is kept\n", pszWho, pathFile.string());
    }
    return fOk;
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void PrepareShutdown()
{
    fRestartRequested = true;
    fRequestShutdown = true;
    LogPrintf("%s: In progress...\n", "PrepareShutdown");

    static std::recursive_mutex csShutdown;
    std::unique_lock<std::recursive_mutex> lockShutdown(csShutdown, std::try_to_lock);
    if (!lockShutdown.owns_lock()) return;
    // The steps run once per process: a later call (also one from the same thread, through a
    // handler) finds everything stopped already.
    static bool fStepsTaken = false;
    if (fStepsTaken) return;
    fStepsTaken = true;

    RenameThread("tolva-shutoff");

    ShutdownStep("mempool");
    mempool.AddTransactionsUpdated(1);

    ShutdownStep("rpc");

    if (pwalletMain) {
        ShutdownStep("walletflush");
        bitdb.Flush(false);
    }

    ShutdownStep("miners");
    GenerateNorvanes(false, nullptr, 0);

    ShutdownStep("network");

    ShutdownStep("servicecaches");
    DumpMasternodes();
    DumpBudgets();
    DumpMasternodePayments();

    ShutdownStep("nodesignals");

    if (fFeeEstimatesInitialized) {
        ShutdownStep("feeestimates");
        const fs::path pathFee = GetDataDir() / "fee_estimates.dat";
        WriteStateFile(pathFee, "PrepareShutdown",
                       [](CAutoFile& fileout) { return mempool.WriteFeeEstimates(fileout); });
        fFeeEstimatesInitialized = false;
    }

    {
        LOCK(cs_main);
        if (pcoinsTip != nullptr) {
            ShutdownStep("chainstate");
            FlushStateToDisk();
            if (pblocktree) pblocktree->WriteFlag("shutdown", true);
        }
        ShutdownStep("databases");
        delete pcoinsTip;
        pcoinsTip = nullptr;
        delete pcoinscatcher;
        pcoinscatcher = nullptr;
        delete pcoinsdbview;
        pcoinsdbview = nullptr;
        delete pblocktree;
        pblocktree = nullptr;
    }

    if (pwalletMain) {
        ShutdownStep("walletclose");
        bitdb.Flush(true);
    }

    ShutdownStep("zmq");

    ShutdownStep("pidfile");
    try {
        boost::system::error_code ec;
        fs::remove(GetPidFile(), ec);
    } catch (const std::exception& e) {
        LogPrintf("%s: Unable to remove pidfile: %s\n", "PrepareShutdown", e.what());
    }

    ShutdownStep("listeners");
    UnregisterAllValidationInterfaces();
}

void Shutdown()
{
    LogPrintf("%s: In progress...\n", "Shutdown");
    if (!fRestartRequested) PrepareShutdown();
    ShutdownStep("wallet");
    delete pwalletMain;
    pwalletMain = nullptr;
    LogPrintf("%s: done\n", "Shutdown");
}

bool PrepareRestart(boost::thread_group& threadGroup)
{
    static std::atomic<bool> fRestartTaken(false);
    if (fRestartTaken.exchange(true)) return false;
    threadGroup.interrupt_all();
    threadGroup.join_all();
    PrepareShutdown();
    return true;
}

bool StartDetachedSelf(const std::vector<std::string>& vArgs)
{
    char szExe[4096];
    const ssize_t nLen = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (nLen <= 0) return error("%s: cannot find the program's executable", "StartDetachedSelf");
    szExe[nLen] = '\0';

    std::vector<std::string> vArgv;
    vArgv.push_back(szExe);
    vArgv.insert(vArgv.end(), vArgs.begin(), vArgs.end());
    std::vector<char*> vpsz;
    for (std::string& s : vArgv)
        vpsz.push_back(&s[0]);
    vpsz.push_back(nullptr);

    // Double fork: the new program is adopted by init and never becomes our zombie.
    const pid_t pid = fork();
    if (pid < 0) return error("%s: fork failed", "StartDetachedSelf");
    if (pid == 0) {
        setsid();
        const pid_t pidGrandchild = fork();
        if (pidGrandchild != 0) _exit(pidGrandchild < 0 ? 1 : 0);
        execv(vpsz[0], vpsz.data());
        _exit(127);
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// ---------------------------------------------------------------------------------------------
// Coin view error catcher

bool CCoinsViewErrorCatcher::GetCoins(const uint256& txid, CCoins& coins) const
{
    try {
        return CCoinsViewBacked::GetCoins(txid, coins);
    } catch (const std::runtime_error& e) {
        uiInterface.ThreadSafeMessageBox(_("Error reading from database, shutting down."), "",
                                         CClientUIInterface::STYLE_ERROR);
        LogPrintf("Error reading from database: %s\n", e.what());
        // Returning false would claim the coins do not exist, and letting the error rise would
        // let a caller swallow it: stop here, before anything is written on a wrong view.
        std::abort();
    }
}

// ---------------------------------------------------------------------------------------------
// Block import

namespace
{
/** Marks the time one import from local files runs (fImporting). One scope at a time. */
class CImportingNow
{
public:
    CImportingNow()
    {
        assert(!fImporting);
        fImporting = true;
    }
    ~CImportingNow()
    {
        assert(fImporting);
        fImporting = false;
    }
    CImportingNow(const CImportingNow&) = delete;
    CImportingNow& operator=(const CImportingNow&) = delete;
};
} // namespace

void ThreadImport(std::vector<fs::path> vImportFiles)
{
    RenameThread("tolva-loadblk");

    if (fReindex) {
        CImportingNow imp;
        for (int nFile = 0; true; nFile++) {
            CDiskBlockPos pos(nFile, 0);
            if (!fs::exists(GetBlockPosFilename(pos, "blk"))) break;
            FILE* file = OpenBlockFile(pos, true);
            if (!file) break;
            LogPrintf("Reindexing block file blk%05u.dat...\n", (unsigned int)nFile);
            LoadExternalBlockFile(file, &pos);
        }
        pblocktree->WriteReindexing(false);
        fReindex = false;
        LogPrintf("Reindexing finished\n");
        InitBlockIndex();
    }

    const fs::path pathBootstrap = GetDataDir() / "bootstrap.dat";
    if (fs::exists(pathBootstrap)) {
        FILE* file = std::fopen(pathBootstrap.string().c_str(), "rb");
        if (file) {
            CImportingNow imp;
            const fs::path pathBootstrapOld = GetDataDir() / "bootstrap.dat.old";
            LogPrintf("Importing bootstrap.dat...\n");
            LoadExternalBlockFile(file);
            RenameOver(pathBootstrap, pathBootstrapOld);
        } else {
            LogPrintf("Warning: Could not open bootstrap file %s\n", pathBootstrap.string());
        }
    }

    for (const fs::path& path : vImportFiles) {
        FILE* file = std::fopen(path.string().c_str(), "rb");
        if (file) {
            CImportingNow imp;
            LogPrintf("Importing blocks file %s...\n", path.string());
            LoadExternalBlockFile(file);
        } else {
            LogPrintf("Warning: Could not open blocks file %s\n", path.string());
        }
    }

    if (GetBoolArg("-stopafterblockimport", false)) {
        LogPrintf("Stopping after block import\n");
        StartShutdown();
    }
}

// ---------------------------------------------------------------------------------------------
// Help and licence

std::string HelpMessage(HelpMessageMode mode)
{
    const int nHardwareThreads = (int)boost::thread::hardware_concurrency();
    const CChainParams& paramsMain = Params(CBaseChainParams::MAIN);
    const CChainParams& paramsTest = Params(CBaseChainParams::TESTNET);

    std::string strUsage = HelpMessageGroup(_("Options:"));
    strUsage += HelpMessageOpt("-?", _("This help message"));
    strUsage += HelpMessageOpt("-version", _("Print version and exit"));
    strUsage += HelpMessageOpt("-alertnotify=<cmd>", _("Execute command when a relevant alert is received or we see a really long fork (%s in cmd is replaced by message)"));
    strUsage += HelpMessageOpt("-alerts", strprintf(_("Receive and display P2P network alerts (default: %u)"), 1));
    strUsage += HelpMessageOpt("-blocknotify=<cmd>", _("Execute command when the best block changes (%s in cmd is replaced by block hash)"));
    strUsage += HelpMessageOpt("-checkblocks=<n>", strprintf(_("How many blocks to check at startup (default: %u, 0 = all)"), 500));
    strUsage += HelpMessageOpt("-checklevel=<n>", strprintf(_("How thorough the block verification of -checkblocks is (0-4, default: %u)"), 3));
    strUsage += HelpMessageOpt("-conf=<file>", strprintf(_("Specify configuration file (default: %s)"), "tolva.conf"));
    if (mode == HMM_DAEMON)
        strUsage += HelpMessageOpt("-daemon", _("Run in the background as a daemon and accept commands"));
    strUsage += HelpMessageOpt("-datadir=<dir>", _("Specify data directory"));
    strUsage += HelpMessageOpt("-dbcache=<n>", strprintf(_("Set database cache size in megabytes (%d to %d, default: %d)"), 4, 4096, 100));
    strUsage += HelpMessageOpt("-loadblock=<file>", _("Imports blocks from external blk000??.dat file") + " " + _("on startup"));
    strUsage += HelpMessageOpt("-maxorphantx=<n>", strprintf(_("Keep at most <n> unconnectable transactions in memory (default: %u)"), 100));
    strUsage += HelpMessageOpt("-par=<n>", strprintf(_("Set the number of script verification threads (%u to %d, 0 = auto, <0 = leave that many cores free, default: %d)"), -nHardwareThreads, 16, 0));
    strUsage += HelpMessageOpt("-pid=<file>", strprintf(_("Specify pid file (default: %s)"), "tolvad.pid"));
    strUsage += HelpMessageOpt("-reindex", _("Rebuild block chain index from current blk000??.dat files") + " " + _("on startup"));
    strUsage += HelpMessageOpt("-sysperms", _("Create new files with system default permissions, instead of umask 077 (only effective with disabled wallet functionality)"));
    strUsage += HelpMessageOpt("-txindex", strprintf(_("Maintain a full transaction index, used by the getrawtransaction rpc call (default: %u)"), 1));
    strUsage += HelpMessageOpt("-forcestart", _("Start even when the last shutdown left the block database unrepaired") + " " + _("on startup"));

    strUsage += HelpMessageGroup(_("Connection options:"));
    strUsage += HelpMessageOpt("-addnode=<ip>", _("Add a node to connect to and attempt to keep the connection open"));
    strUsage += HelpMessageOpt("-banscore=<n>", strprintf(_("Threshold for disconnecting misbehaving peers (default: %u)"), 100));
    strUsage += HelpMessageOpt("-bantime=<n>", strprintf(_("Number of seconds to keep misbehaving peers from reconnecting (default: %u)"), 86400));
    strUsage += HelpMessageOpt("-bind=<addr>", _("Bind to given address and always listen on it. Use [host]:port notation for IPv6"));
    strUsage += HelpMessageOpt("-connect=<ip>", _("Connect only to the specified node(s)"));
    strUsage += HelpMessageOpt("-discover", _("Discover own IP address (default: 1 when listening and no -externalip)"));
    strUsage += HelpMessageOpt("-dns", _("Allow DNS lookups for -addnode, -seednode and -connect") + " " + _("(default: 1)"));
    strUsage += HelpMessageOpt("-dnsseed", _("Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)"));
    strUsage += HelpMessageOpt("-externalip=<ip>", _("Specify your own public address"));
    strUsage += HelpMessageOpt("-forcednsseed", strprintf(_("Always query for peer addresses via DNS lookup (default: %u)"), 0));
    strUsage += HelpMessageOpt("-listen", _("Accept connections from outside (default: 1 if no -proxy or -connect)"));
    strUsage += HelpMessageOpt("-maxconnections=<n>", strprintf(_("Maintain at most <n> connections to peers (default: %u)"), 125));
    strUsage += HelpMessageOpt("-maxreceivebuffer=<n>", strprintf(_("Maximum per-connection receive buffer, <n>*1000 bytes (default: %u)"), 5000));
    strUsage += HelpMessageOpt("-maxsendbuffer=<n>", strprintf(_("Maximum per-connection send buffer, <n>*1000 bytes (default: %u)"), 1000));
    strUsage += HelpMessageOpt("-onion=<ip:port>", strprintf(_("Use separate SOCKS5 proxy to reach peers via Tor hidden services (default: %s)"), "-proxy"));
    strUsage += HelpMessageOpt("-onlynet=<net>", _("Only connect to nodes in network <net> (ipv4, ipv6 or onion)"));
    strUsage += HelpMessageOpt("-permitbaremultisig", strprintf(_("Relay non-P2SH multisig (default: %u)"), 1));
    strUsage += HelpMessageOpt("-peerbloomfilters", strprintf(_("Support filtering of blocks and transaction with bloom filters (default: %u)"), 1));
    strUsage += HelpMessageOpt("-port=<port>", strprintf(_("Listen for connections on <port> (default: %u or testnet: %u)"), paramsMain.GetDefaultPort(), paramsTest.GetDefaultPort()));
    strUsage += HelpMessageOpt("-proxy=<ip:port>", _("Connect through SOCKS5 proxy"));
    strUsage += HelpMessageOpt("-seednode=<ip>", _("Connect to a node to retrieve peer addresses, and disconnect"));
    strUsage += HelpMessageOpt("-timeout=<n>", strprintf(_("Specify connection timeout in milliseconds (minimum: 1, default: %d)"), 5000));
    strUsage += HelpMessageOpt("-upnp", strprintf(_("Use UPnP to map the listening port (default: %u)"), 0));
    strUsage += HelpMessageOpt("-whitebind=<addr>", _("Bind to given address and whitelist peers connecting to it. Use [host]:port notation for IPv6"));
    strUsage += HelpMessageOpt("-whitelist=<netmask>", _("Whitelist peers connecting from the given netmask or IP address. Can be specified multiple times.") + " " +
                                                           _("Whitelisted peers cannot be DoS banned and their transactions are always relayed, even if they are already in the mempool, useful e.g. for a gateway"));

    strUsage += HelpMessageGroup(_("Wallet options:"));
    strUsage += HelpMessageOpt("-createwalletbackups=<n>", _("Number of automatic wallet backups (default: 10)"));
    strUsage += HelpMessageOpt("-disablewallet", _("Do not load the wallet and disable wallet RPC calls"));
    strUsage += HelpMessageOpt("-keypool=<n>", strprintf(_("Set key pool size to <n> (default: %u)"), 1000));
    if (GetBoolArg("-help-debug", false))
        strUsage += HelpMessageOpt("-mintxfee=<amt>", strprintf(_("Fees (in TLX/Kb) smaller than this are considered zero fee for transaction creation (default: %s)"), FormatMoney(CWallet::minTxFee.GetFeePerK())));
    strUsage += HelpMessageOpt("-paytxfee=<amt>", strprintf(_("Fee (in TLX/kB) to add to transactions you send (default: %s)"), FormatMoney(payTxFee.GetFeePerK())));
    strUsage += HelpMessageOpt("-rescan", _("Rescan the block chain for missing wallet transactions") + " " + _("on startup"));
    strUsage += HelpMessageOpt("-salvagewallet", _("Attempt to recover private keys from a corrupt wallet.dat") + " " + _("on startup"));
    strUsage += HelpMessageOpt("-sendfreetransactions", strprintf(_("Send transactions as zero-fee transactions if possible (default: %u)"), 0));
    strUsage += HelpMessageOpt("-spendzeroconfchange", strprintf(_("Spend unconfirmed change when sending transactions (default: %u)"), 1));
    strUsage += HelpMessageOpt("-txconfirmtarget=<n>", strprintf(_("If paytxfee is not set, include enough fee so transactions begin confirmation on average within n blocks (default: %u)"), 1));
    strUsage += HelpMessageOpt("-maxtxfee=<amt>", strprintf(_("Maximum total fees to use in a single wallet transaction, setting too low may abort large transactions (default: %s)"), FormatMoney(maxTxFee)));
    strUsage += HelpMessageOpt("-upgradewallet", _("Upgrade wallet to latest format") + " " + _("on startup"));
    strUsage += HelpMessageOpt("-wallet=<file>", _("Specify wallet file (within data directory)") + " " + strprintf(_("(default: %s)"), "wallet.dat"));
    strUsage += HelpMessageOpt("-walletnotify=<cmd>", _("Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)"));
    if (mode == HMM_GUI)
        strUsage += HelpMessageOpt("-windowtitle=<name>", _("Wallet window title"));
    strUsage += HelpMessageOpt("-zapwallettxes=<mode>", _("Delete all wallet transactions and only recover those parts of the blockchain through -rescan on startup") + " " +
                                                            _("(1 = keep tx meta data e.g. account owner and payment request information, 2 = drop tx meta data)"));

    strUsage += HelpMessageGroup(_("ZeroMQ notification options:"));
    strUsage += HelpMessageOpt("-zmqpubhashblock=<address>", _("Enable publish hash block in <address>"));
    strUsage += HelpMessageOpt("-zmqpubhashtx=<address>", _("Enable publish hash transaction in <address>"));
    strUsage += HelpMessageOpt("-zmqpubhashtxlock=<address>", _("Enable publish hash transaction (locked via Flashlock) in <address>"));
    strUsage += HelpMessageOpt("-zmqpubrawblock=<address>", _("Enable publish raw block in <address>"));
    strUsage += HelpMessageOpt("-zmqpubrawtx=<address>", _("Enable publish raw transaction in <address>"));
    strUsage += HelpMessageOpt("-zmqpubrawtxlock=<address>", _("Enable publish raw transaction (locked via Flashlock) in <address>"));

    strUsage += HelpMessageGroup(_("Debugging/Testing options:"));
    if (GetBoolArg("-help-debug", false)) {
        strUsage += HelpMessageOpt("-checkblockindex", strprintf(_("Do a full consistency check for mapBlockIndex, setBlockIndexCandidates, chainActive and mapBlocksUnlinked occasionally. Also sets -checkmempool (default: %u)"), paramsMain.DefaultConsistencyChecks()));
        strUsage += HelpMessageOpt("-checkmempool=<n>", strprintf(_("Run checks every <n> transactions (default: %u)"), paramsMain.DefaultConsistencyChecks()));
        strUsage += HelpMessageOpt("-checkpoints", strprintf(_("Only accept block chain matching built-in checkpoints (default: %u)"), 1));
        strUsage += HelpMessageOpt("-dblogsize=<n>", strprintf(_("Flush database activity from memory pool to disk log every <n> megabytes (default: %u)"), 100));
        strUsage += HelpMessageOpt("-disablesafemode", strprintf(_("Disable safemode, override a real safe mode event (default: %u)"), 0));
        strUsage += HelpMessageOpt("-testsafemode", strprintf(_("Force safe mode (default: %u)"), 0));
        strUsage += HelpMessageOpt("-dropmessagestest=<n>", _("Randomly drop 1 of every <n> network messages"));
        strUsage += HelpMessageOpt("-fuzzmessagestest=<n>", _("Randomly fuzz 1 of every <n> network messages"));
        strUsage += HelpMessageOpt("-flushwallet", strprintf(_("Run a thread to flush wallet periodically (default: %u)"), 1));
        strUsage += HelpMessageOpt("-stopafterblockimport", strprintf(_("Stop running after importing blocks from disk (default: %u)"), 0));
        strUsage += HelpMessageOpt("-sporkkey=<privkey>", _("Sign spork messages with this private key"));
    }
    // The word TLX turns on the whole service family of categories listed in brackets.
    const std::string strCategories = "addrman, alert, bench, coindb, db, lock, rand, rpc, selectcoins, mempool, net, TLX, (Veilmix, Flashlock, masternode, mnpayments, mnbudget)";
    strUsage += HelpMessageOpt("-debug=<category>", strprintf(_("Output debugging information (default: %u, supplying <category> is optional)"), 0) + ". " +
                                                        _("If <category> is not supplied, output all debugging information.") + _("<category> can be:") + " " + strCategories +
                                                        (mode == HMM_GUI ? ", qt" : "") + ".");
    if (GetBoolArg("-help-debug", false))
        strUsage += HelpMessageOpt("-nodebug", "Turn off debugging messages, same as -debug=0");
    strUsage += HelpMessageOpt("-gen", strprintf(_("Generate coins (default: %u)"), 0));
    strUsage += HelpMessageOpt("-genproclimit=<n>", strprintf(_("Set the number of threads for coin generation if enabled (-1 = all cores, default: %d)"), 1));
    strUsage += HelpMessageOpt("-help-debug", _("Show all debugging options (usage: --help -help-debug)"));
    strUsage += HelpMessageOpt("-logips", strprintf(_("Include IP addresses in debug output (default: %u)"), 0));
    strUsage += HelpMessageOpt("-logtimestamps", strprintf(_("Prepend debug output with timestamp (default: %u)"), 1));
    if (GetBoolArg("-help-debug", false)) {
        strUsage += HelpMessageOpt("-limitfreerelay=<n>", strprintf(_("Continuously rate-limit free transactions to <n>*1000 bytes per minute (default:%u)"), 15));
        strUsage += HelpMessageOpt("-relaypriority", strprintf(_("Require high priority for relaying free or low-fee transactions (default:%u)"), 1));
        strUsage += HelpMessageOpt("-maxsigcachesize=<n>", strprintf(_("Limit size of signature cache to <n> entries (default: %u)"), 50000));
    }
    strUsage += HelpMessageOpt("-minrelaytxfee=<amt>", strprintf(_("Fees (in TLX/Kb) smaller than this are considered zero fee for relaying (default: %s)"), FormatMoney(::minRelayTxFee.GetFeePerK())));
    strUsage += HelpMessageOpt("-printtoconsole", strprintf(_("Send trace/debug info to console instead of debug.log file (default: %u)"), 0));
    if (GetBoolArg("-help-debug", false)) {
        strUsage += HelpMessageOpt("-printpriority", strprintf(_("Log transaction priority and fee per kB when mining blocks (default: %u)"), 0));
        strUsage += HelpMessageOpt("-privdb", strprintf(_("Sets the DB_PRIVATE flag in the wallet db environment (default: %u)"), 1));
        strUsage += HelpMessageOpt("-regtest", _("Enter regression test mode, which uses a special chain in which blocks can be solved instantly.") + " " +
                                                   _("This is intended for regression testing tools and app development.") + " " +
                                                   _("In this mode -genproclimit controls how many blocks are generated immediately."));
    }
    strUsage += HelpMessageOpt("-shrinkdebugfile", _("Shrink debug.log file on client startup (default: 1 when no -debug)"));
    strUsage += HelpMessageOpt("-testnet", _("Use the test network"));
    strUsage += HelpMessageOpt("-litemode=<n>", strprintf(_("Disable all TLX specific functionality (Masternodes, Veilmix, Flashlock, Budgeting) (0-1, default: %u)"), 0));

    strUsage += HelpMessageGroup(_("Staking options:"));
    strUsage += HelpMessageOpt("-staking=<n>", strprintf(_("Enable staking functionality (0-1, default: %u)"), 1));
    strUsage += HelpMessageOpt("-reservebalance=<amt>", _("Keep the specified amount available for spending at all times (default: 0)"));
    if (GetBoolArg("-help-debug", false)) {
        strUsage += HelpMessageOpt("-printstakemodifier", _("Display the stake modifier calculations in the debug.log file."));
        strUsage += HelpMessageOpt("-printcoinstake", _("Display verbose coin stake messages in the debug.log file."));
    }

    strUsage += HelpMessageGroup(_("Masternode options:"));
    strUsage += HelpMessageOpt("-masternode=<n>", strprintf(_("Enable the client to act as a masternode (0-1, default: %u)"), 0));
    strUsage += HelpMessageOpt("-mnconf=<file>", strprintf(_("Specify masternode configuration file (default: %s)"), "masternode.conf"));
    strUsage += HelpMessageOpt("-mnconflock=<n>", strprintf(_("Lock masternodes from masternode configuration file (default: %u)"), 1));
    strUsage += HelpMessageOpt("-masternodeprivkey=<n>", _("Set the masternode private key"));
    strUsage += HelpMessageOpt("-masternodeaddr=<n>", strprintf(_("Set external address:port to get to this masternode (example: %s)"), "203.0.113.25:14440"));
    strUsage += HelpMessageOpt("-budgetvotemode=<mode>", _("Change automatic finalized budget voting behavior. mode=auto: Vote for only exact finalized budget match to my generated budget. (string, default: auto)"));

    strUsage += HelpMessageGroup(_("Veilmix options:"));
    strUsage += HelpMessageOpt("-enableVeilmix=<n>", strprintf(_("Enable use of automated Veilmix for funds stored in this wallet (0-1, default: %u)"), 0));
    strUsage += HelpMessageOpt("-Veilmixrounds=<n>", strprintf(_("Use N separate masternodes to anonymize funds  (2-8, default: %u)"), 2));
    strUsage += HelpMessageOpt("-anonymizetolvaamount=<n>", strprintf(_("Keep N TLX anonymized (default: %u)"), 0));
    strUsage += HelpMessageOpt("-liquidityprovider=<n>", strprintf(_("Provide liquidity to Veilmix by infrequently mixing coins on a continual basis (0-100, default: %u, 1=very frequent, high fees, 100=very infrequent, low fees)"), 0));

    strUsage += HelpMessageGroup(_("Flashlock options:"));
    strUsage += HelpMessageOpt("-enableFlashlock=<n>", strprintf(_("Enable Flashlock, show confirmations for locked transactions (bool, default: %s)"), "true"));
    strUsage += HelpMessageOpt("-Flashlockdepth=<n>", strprintf(_("Show N confirmations for a successfully locked transaction (0-9999, default: %u)"), nFlashlockDepth));

    strUsage += HelpMessageGroup(_("Node relay options:"));
    strUsage += HelpMessageOpt("-datacarrier", strprintf(_("Relay and mine data carrier transactions (default: %u)"), 1));
    strUsage += HelpMessageOpt("-datacarriersize", strprintf(_("Maximum size of data in data carrier transactions we relay and mine (default: %u)"), 83));
    if (GetBoolArg("-help-debug", false))
        strUsage += HelpMessageOpt("-blockversion=<n>", "Override block version to test forking scenarios");

    strUsage += HelpMessageGroup(_("Block creation options:"));
    strUsage += HelpMessageOpt("-blockminsize=<n>", strprintf(_("Set minimum block size in bytes (default: %u)"), 0));
    strUsage += HelpMessageOpt("-blockmaxsize=<n>", strprintf(_("Set maximum block size in bytes (default: %d)"), 3000000));
    strUsage += HelpMessageOpt("-blockprioritysize=<n>", strprintf(_("Set maximum size of high-priority/low-fee transactions in bytes (default: %d)"), 50000));

    strUsage += HelpMessageGroup(_("RPC server options:"));
    strUsage += HelpMessageOpt("-server", _("Accept command line and JSON-RPC commands"));
    strUsage += HelpMessageOpt("-rest", strprintf(_("Accept public REST requests (default: %u)"), 0));
    strUsage += HelpMessageOpt("-rpcbind=<addr>", _("Bind to given address to listen for JSON-RPC connections. Use [host]:port notation for IPv6. This option can be specified multiple times (default: bind to all interfaces)"));
    strUsage += HelpMessageOpt("-rpcuser=<user>", _("Username for JSON-RPC connections"));
    strUsage += HelpMessageOpt("-rpcpassword=<pw>", _("Password for JSON-RPC connections"));
    strUsage += HelpMessageOpt("-rpcport=<port>", strprintf(_("Listen for JSON-RPC connections on <port> (default: %u)"), 14441));
    strUsage += HelpMessageOpt("-rpcallowip=<ip>", _("Allow JSON-RPC connections from specified source. Valid for <ip> are a single IP (e.g. 1.2.3.4), a network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24). This option can be specified multiple times"));
    strUsage += HelpMessageOpt("-rpcthreads=<n>", strprintf(_("Set the number of threads to service RPC calls (default: %d)"), 4));
    strUsage += HelpMessageOpt("-rpckeepalive", strprintf(_("RPC support for HTTP persistent connections (default: %d)"), 1));

    strUsage += HelpMessageGroup(_("RPC SSL options: (see the Norvane Wiki for SSL setup instructions)"));
    strUsage += HelpMessageOpt("-rpcssl", _("Use OpenSSL (https) for JSON-RPC connections"));
    strUsage += HelpMessageOpt("-rpcsslcertificatechainfile=<file.cert>", strprintf(_("Server certificate file (default: %s)"), "server.cert"));
    strUsage += HelpMessageOpt("-rpcsslprivatekeyfile=<file.pem>", strprintf(_("Server private key (default: %s)"), "server.pem"));
    strUsage += HelpMessageOpt("-rpcsslciphers=<ciphers>", strprintf(_("Acceptable ciphers (default: %s)"), "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH"));

    return strUsage;
}

std::string LicenseInfo()
{
    const int nYear = atoi(DateTimeStrFormat("%Y", GetTime()));
    return FormatParagraph(strprintf(_("Copyright (C) %i-%i The Bitcoin Core Developers"), 2009, nYear)) + "\n\n" +
           FormatParagraph(strprintf(_("Copyright (C) %i-%i The PIVX Core Developers"), 2015, nYear)) + "\n\n" +
           FormatParagraph(strprintf(_("Copyright (C) %i-%i The TLX Core Developers"), 2025, nYear)) + "\n\n" +
           FormatParagraph(_("This is experimental software.")) + "\n\n" +
           FormatParagraph(_("Distributed under the MIT software license, see the accompanying file COPYING or <http://www.opensource.org/licenses/mit-license.php>.")) + "\n\n" +
           FormatParagraph(_("This product includes software developed by the OpenSSL Project for use in the OpenSSL Toolkit <https://www.openssl.org/> and cryptographic software written by Eric Young and UPnP software written by Thomas Bernard.")) +
           "\n";
}
