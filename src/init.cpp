/*
 * Brings the node up and takes it down again. AppInit2 works through numbered steps that settle
 * the options, lock the data directory, and open RPC, wallet, network and block databases before
 * the service threads start. The steps fill globals such as pwalletMain, pblocktree and pcoinsTip,
 * which PrepareShutdown and Shutdown later release, testing for the parts that an early failure
 * left unset. PrepareShutdown stops the threads and closes the databases, Shutdown then frees the
 * wallet, and PrepareRestart joins the thread group first. ThreadImport runs beside start-up and
 * feeds block files to the chain.
 */
#include "init.h"

#include "blockstore.h"
#include "chainparams.h"
#include "clientversion.h"
#include "compat/sanity.h"
#include "connectblock.h"
#include "db.h"
#include "fees.h"
#include "key.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternode-payments.h"
#include "masternodeman.h"
#include "miner.h"
#include "masternodeconfig.h"
#include "net.h"
#include "netbase.h"
#include "policy.h"
#include "rpcmasternode.h"
#include "rpcmining.h"
#include "rest.h"
#include "rpcserver.h"
#include "rpcmasternode-budget.h"
#include "rpcwallet.h"
#include "zmq/zmqnotificationinterface.h"
#include "activemasternode.h"
#include "checkpoints.h"
#include "inputcheck.h"
#include "random.h"
#include "spork.h"
#include "veilmix.h"
#include "walletdb.h"
#include "script/standard.h"
#include "streams.h"
#include "sync.h"
#include "txdb.h"
#include "txmempool.h"
#include "ui_interface.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"
#include "validationinterface.h"
#include "wallet.h"
#include "wallet_mixing.h"
#include "rpcveilmix.h"
#include "wallet_spreadpay.h"

#include <boost/filesystem/operations.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/bind/bind.hpp>
#include <boost/interprocess/sync/file_lock.hpp>
#include <boost/thread.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <map>
#include <set>
#include <sstream>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

// The chain-state stack that start-up builds over the databases: pcoinsTip (main.h) over the
// error catcher over the database view.
static CCoinsViewDB* pcoinsdbview = nullptr;
// Built over pcoinsdbview and handed to pcoinsTip, so the three are made and deleted together, in
// the load loop of AppInit2 and in PrepareShutdown. Replacing one alone would leave another on top
// of a deleted view.
static CCoinsViewErrorCatcher* pcoinscatcher = nullptr;
/** The ZeroMQ notifiers, when a -zmqpub option set one up. */
static CZMQNotificationInterface* pzmqNotificationInterface = nullptr;
/** The fee estimates were read (or found missing) and are written back at shutdown. */
static bool fFeeEstimatesInitialized = false;

// Starts out null. Once set, it is called with a short step name just before that step's work, on
// the thread that is shutting down, so it must not wait for anything the shutdown has already
// stopped.
void (*init_detail::pfnShutdownStep)(const char* pszStep) = nullptr;

static void ShutdownStep(const char* pszStep)
{
    if (init_detail::pfnShutdownStep) init_detail::pfnShutdownStep(pszStep);
}

// ---------------------------------------------------------------------------------------------
// Reporting

bool InitError(const std::string& str)
{
    // The fixed false result lets a caller report and fail in one statement, as in return
    // InitError(...). Helpers such as ParseFeeArg pass it on, so their callers return false
    // without showing a second box.
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::STYLE_ERROR);
    return false;
}

bool InitWarning(const std::string& str)
{
    // The counterpart of InitError: it returns true because start-up goes on after a warning.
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
    // The two library tests fail without a message of their own. AppInit2 shows its general sanity
    // message on a false result, so a failed curve test gives two boxes and a failed library test
    // gives one.
    if (!glibc_sanity_test() || !glibcxx_sanity_test()) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Signals

void HandleSIGTERM(int)
{
    // A signal can arrive in the middle of an allocation or while a lock is held, so the handler
    // does nothing but set a flag. Ordinary code polls it: AppInit2 tests it after loading the
    // databases, while it waits for a first block, and in its return value.
    fRequestShutdown = true;
}

void HandleSIGHUP(int)
{
    // For the same reason the log is not reopened here; the flag leaves that to code running
    // outside the signal handler.
    fReopenDebugLog = true;
}

// ---------------------------------------------------------------------------------------------
// Files written at shutdown

// ---------------------------------------------------------------------------------------------
// Shutdown

void PrepareShutdown()
{
    // Set before the lock is tried, so the flags hold even for a call that returns early. Shutdown
    // reads fRestartRequested to learn that this function has been entered and does not call it
    // again.
    fRestartRequested = true;
    fRequestShutdown = true;
    LogPrintf("%s: In progress...\n", "PrepareShutdown");

    static std::recursive_mutex csShutdown;
    // try_to_lock makes a second thread return at once instead of waiting for the first one's
    // shutdown. The mutex is recursive because a nested call on the same thread would otherwise
    // lock a plain mutex twice, which is undefined; such a call gets the lock and then stops at
    // fStepsTaken.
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
    // RPC goes first among the services: its commands reach the wallet, the chain and the network,
    // and those are taken down in the steps below.
    StopRPCThreads();

    if (pwalletMain) {
        ShutdownStep("walletflush");
        // A first flush while the environment stays open. The chain-state flush further down may
        // still cause wallet writes, since the wallet is registered for validation events until
        // the last step, so the closing Flush(true) comes after it.
        bitdb.Flush(false);
    }

    ShutdownStep("miners");
    // Called with false and no wallet to stop block generation. This comes before the network and
    // the chain state are taken down, because a miner uses both.
    GenerateNorvanes(false, nullptr, 0);

    ShutdownStep("network");
    StopNode();

    ShutdownStep("servicecaches");
    // Written after StopNode, so the network threads are no longer changing these lists while they
    // are saved. AppInit2 reads the same three caches back in its step 35.
    DumpMasternodes();
    DumpBudgets();
    DumpMasternodePayments();

    ShutdownStep("nodesignals");
    UnregisterNodeSignals(GetNodeSignals());

    // The flag is still false when start-up failed before LoadFeeEstimates. Writing then would
    // replace the estimates on disk with those of a pool that had never read them.
    if (fFeeEstimatesInitialized) {
        ShutdownStep("feeestimates");
        // Through a file of its own, renamed over the old one once on disk: a failed write keeps
        // the old estimates.
        const fs::path pathFee = GetDataDir() / "fee_estimates.dat";
        if (!WriteFeeEstimatesFile(mempool, pathFee))
            LogPrintf("%s: Failed to write fee estimates to %s\n", "PrepareShutdown", pathFee.string());
        fFeeEstimatesInitialized = false;
    }

    {
        // cs_main covers both the flush and the deletes, so a thread that takes the lock
        // afterwards finds null pointers and not half-closed databases. pcoinsTip is null when
        // start-up ended before the databases were built; the flush is skipped then, and deleting
        // null does nothing.
        LOCK(cs_main);
        if (pcoinsTip != nullptr) {
            ShutdownStep("chainstate");
            FlushStateToDisk();
            // Written only after the flush has returned. Were it written first, a process dying
            // during the flush would leave a mark of an orderly stop over a chain state that had
            // not reached the disk.
            if (pblocktree) pblocktree->WriteFlag("shutdown", true);
        }
        ShutdownStep("databases");
        // Taken apart from the top: the cache goes before the error catcher it was built on, and
        // the catcher before the database view. FlushStateToDisk must have run already, as what
        // sits in the cache is gone once it is deleted.
        delete pcoinsTip;
        pcoinsTip = nullptr;
        delete pcoinscatcher;
        pcoinscatcher = nullptr;
        delete pcoinsdbview;
        pcoinsdbview = nullptr;
        delete pblocktree;
        pblocktree = nullptr;
        CloseBlockFiles();
    }

    if (pwalletMain) {
        ShutdownStep("walletclose");
        bitdb.Flush(true);
    }

    ShutdownStep("zmq");
    if (pzmqNotificationInterface) {
        // Unregistered before it is stopped and deleted, so that no later validation event is
        // delivered to a notifier that no longer exists.
        UnregisterValidationInterface(pzmqNotificationInterface);
        pzmqNotificationInterface->Shutdown();
        delete pzmqNotificationInterface;
        pzmqNotificationInterface = nullptr;
    }

    ShutdownStep("pidfile");
    try {
        // With an error code, boost's remove does not throw for a missing or undeletable file, so
        // that case passes quietly. The catch is for exceptions from elsewhere in the block, such
        // as those from building the path.
        boost::system::error_code ec;
        fs::remove(GetPidFile(), ec);
    } catch (const std::exception& e) {
        LogPrintf("%s: Unable to remove pidfile: %s\n", "PrepareShutdown", e.what());
    }

    ShutdownStep("listeners");
    // The hook is cleared before the worker is stopped. In the other order a block accepted in
    // between could queue new steps for a worker that has already ended.
    pfnWalletBlockSteps = nullptr;
    StopWalletBlockSteps();
    UnregisterAllValidationInterfaces();
}

namespace {

// The loaded wallet as the local masternode sees it: where its collateral and keys are.
class CMasternodeMainWallet : public CMasternodeWallet
{
public:
    // Borrows the wallet without owning it. Shutdown resets this adapter before it deletes
    // pwalletMain, and that order must stay, since the methods here use the pointer unchecked.
    explicit CMasternodeMainWallet(CWallet* pwalletIn) : pwallet(pwalletIn) {}
    CCriticalSection& Lock() override { return pwallet->cs_wallet; }
    bool IsLocked() override { return pwallet->IsLocked(); }
    CAmount GetBalance() override { return pwallet->GetBalance(); }
    std::vector<CCollateralCandidate> AvailableCoins() override
    {
        std::vector<COutput> vCoins;
        pwallet->AvailableCoins(vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
        // Turns the wallet's own output type into the neutral candidate type, an outpoint with its
        // output and depth, so that the masternode code can choose a collateral without including
        // the wallet's headers.
        std::vector<CCollateralCandidate> vRet;
        for (const COutput& out : vCoins)
            vRet.push_back({COutPoint(out.tx->GetHash(), (uint32_t)out.i), out.tx->vout[out.i], out.nDepth});
        return vRet;
    }
    void LockCoin(const COutPoint& outpoint) override { pwallet->LockCoin(outpoint); }
    void UnlockCoin(const COutPoint& outpoint) override { pwallet->UnlockCoin(outpoint); }
    bool GetKey(const CKeyID& keyId, CKey& key) override { return pwallet->GetKey(keyId, key); }
    bool DescribeOutput(const COutPoint& outpoint, CWalletOutputState& state) override
    {
        return pwallet->DescribeOutput(outpoint, state);
    }

private:
    CWallet* pwallet;
};

std::unique_ptr<CMasternodeMainWallet> pMasternodeWallet;

// The loaded wallet as the budget upkeep sees it: it pays the fee of the node's own finalized budget.
class CBudgetMainWallet : public CBudgetFeeWallet
{
public:
    explicit CBudgetMainWallet(CWallet* pwalletIn) : pwallet(pwalletIn) {}
    bool FindFee(const uint256& hash, uint256& txid) override
    {
        // The fee transaction is recognised by an output whose script is exactly OP_RETURN
        // followed by the budget hash. No separate record of the payment is needed, and a payment
        // made before a restart is found again by walking the wallet.
        const CScript scriptCommit = CScript() << OP_RETURN << ToByteVector(hash);
        // cs_main is taken before cs_wallet. Code that needs both must keep to one order, or two
        // threads could each hold one lock and wait for the other.
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const auto& entry : pwallet->mapWallet) {
            for (const CTxOut& out : entry.second.vout) {
                // The script alone is not enough: a transaction by somebody else that the wallet
                // also holds could carry the same commitment. IsFromMe limits the match to fees
                // this wallet paid.
                if (out.scriptPubKey == scriptCommit && pwallet->IsFromMe(entry.second)) {
                    txid = entry.first;
                    return true;
                }
            }
        }
        return false;
    }
    bool PayFee(const uint256& hash, uint256& txid, std::string& strError) override
    {
        CWalletTx wtx;
        // txid is written only after the commit succeeded. On either failure strError is filled
        // and txid keeps the value the caller gave it.
        if (!pwallet->GetBudgetSystemCollateralTX(wtx, hash, false)) {
            strError = "Error making collateral transaction";
            return false;
        }
        CReserveKey reservekey(pwallet);
        if (!pwallet->CommitTransaction(wtx, reservekey, "fl")) {
            strError = "Unable to commit the collateral transaction";
            return false;
        }
        txid = wtx.GetHash();
        return true;
    }

private:
    CWallet* pwallet;
};

std::unique_ptr<CBudgetMainWallet> pBudgetWallet;

} // namespace

void Shutdown()
{
    // A node that stops normally enters here with the flag unset and runs both halves. After
    // PrepareRestart the first half is already done, and only the wallet remains to be released.
    if (!fRestartRequested) PrepareShutdown();
    // Already stopped by PrepareShutdown; a restart that never got that far stops it here.
    StopWalletBlockSteps();
    ShutdownStep("wallet");
    pfnWalletBlockSteps = nullptr;
    // Each user of the wallet loses its pointer before the object behind it goes: first the
    // masternode's and the budget's plain pointers, then the adapters they pointed to, then the
    // pool's callback, and the wallet itself last. Deleting the wallet earlier would leave these
    // pointers dangling.
    activeMasternode.pwallet = nullptr;
    pMasternodeWallet.reset();
    budget.pFeeWallet = nullptr;
    pBudgetWallet.reset();
    VeilmixPool.SetWalletUnlocker(nullptr);
    InstallVeilmixWallet(nullptr);
    delete pwalletMain;
    pwalletMain = nullptr;
    LogPrintf("%s: done\n", "Shutdown");
}

bool PrepareRestart(boost::thread_group& threadGroup)
{
    static std::atomic<bool> fRestartTaken(false);
    // exchange sets the flag and returns its old value in one atomic step, so of several
    // simultaneous callers exactly one goes on and the others get false. The flag is never reset,
    // which allows one restart per process.
    if (fRestartTaken.exchange(true)) return false;
    // The group's threads are ended before PrepareShutdown deletes the databases they use.
    // join_all waits for every thread of the group, so this function must not run on one of them.
    threadGroup.interrupt_all();
    threadGroup.join_all();
    PrepareShutdown();
    // The new process must find the listening port free.
    CExplicitNetCleanup::callCleanup();
    return true;
}

bool StartDetachedSelf(const std::vector<std::string>& vArgs)
{
    char szExe[4096];
    // readlink adds no terminating zero, so one byte of the buffer is kept back for the one
    // written below. The link is read at run time, which finds the program even when it was
    // started by a relative name and the working directory has changed since.
    const ssize_t nLen = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (nLen <= 0) return error("%s: cannot find the program's executable", "StartDetachedSelf");
    szExe[nLen] = '\0';

    std::vector<std::string> vArgv;
    vArgv.push_back(szExe);
    vArgv.insert(vArgv.end(), vArgs.begin(), vArgs.end());
    // The pointers lead into the strings of vArgv, which must not be changed from here on. The
    // whole argument list is built before fork because in a child of a multi-threaded process
    // another thread's lock, such as the allocator's, may stay held for ever.
    std::vector<char*> vpsz;
    for (std::string& s : vArgv)
        vpsz.push_back(&s[0]);
    vpsz.push_back(nullptr);

    // Double fork: the new program is adopted by init and never becomes our zombie.
    const pid_t pid = fork();
    if (pid < 0) return error("%s: fork failed", "StartDetachedSelf");
    if (pid == 0) {
        // setsid gives the child a new session, so the restarted program is cut off from the
        // controlling terminal and its signals.
        setsid();
        const pid_t pidGrandchild = fork();
        // The middle process ends at once and passes the outcome of the second fork on in its exit
        // status. _exit is used because exit would run the parent's exit handlers and flush its
        // buffered output a second time.
        if (pidGrandchild != 0) _exit(pidGrandchild < 0 ? 1 : 0);
        execv(vpsz[0], vpsz.data());
        // Reached only when execv failed, since a successful execv does not return. The middle
        // process has normally gone by then, so the result of StartDetachedSelf tells that the
        // second fork worked and says nothing about execv.
        _exit(127);
    }
    int nStatus = 0;
    // A signal can interrupt the wait, which is then started again. Any other error ends the loop
    // with nStatus still 0.
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// ---------------------------------------------------------------------------------------------
// Coin view error catcher

bool CCoinsViewErrorCatcher::GetCoins(const uint256& txid, CCoins& coins) const
{
    try {
        // Only std::runtime_error and types derived from it are treated as a failed read. Other
        // exceptions, such as std::bad_alloc, pass through to the caller.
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
        // The asserts enforce one scope at a time. ThreadImport keeps to it by opening each scope
        // in a block of its own: the reindex scope has closed before the one for bootstrap.dat
        // opens, and each -loadblock file has its own.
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

    // Walks the stored block files by number from 0 and stops at the first missing one: with files
    // 0, 1 and 3 present, file 3 is not read. The position is passed along here and left out for
    // the files below, which lie outside the block store.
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
        // The mark was written by AppInit2 when it opened the databases for the reindex. It is
        // cleared only after the last file, so it is still set in the database when the process
        // ends halfway.
        pblocktree->WriteReindexing(false);
        fReindex = false;
        LogPrintf("Reindexing finished\n");
        InitBlockIndex();
    }

    const fs::path pathBootstrap = GetDataDir() / "bootstrap.dat";
    if (fs::exists(pathBootstrap)) {
        // A directory opens for reading on this system but yields nothing: it, and a file whose
        // first read fails, would be "imported" and renamed, so they are left for the user.
        boost::system::error_code ec;
        FILE* file = fs::is_regular_file(pathBootstrap, ec) ? std::fopen(pathBootstrap.string().c_str(), "rb") : nullptr;
        // Reads one byte as a test. An empty file also gives EOF but does not set the error state,
        // so it goes through the import, finds no blocks and is renamed; only a real read error is
        // sorted out here.
        if (file && std::fgetc(file) == EOF && std::ferror(file)) {
            std::fclose(file);
            file = nullptr;
        }
        if (file) {
            // Puts back the byte taken by the test above. Without this the import would begin at
            // the second byte of the file.
            std::rewind(file);
            CImportingNow imp;
            const fs::path pathBootstrapOld = GetDataDir() / "bootstrap.dat.old";
            LogPrintf("Importing bootstrap.dat...\n");
            LoadExternalBlockFile(file);
            // Renamed after the import so that the next start does not find bootstrap.dat and read
            // it all again. If the process ends during the import, the name is unchanged and the
            // next start begins anew.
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

    // Tested after all three sources, so it also stops a node that had nothing to import.
    if (GetBoolArg("-stopafterblockimport", false)) {
        LogPrintf("Stopping after block import\n");
        StartShutdown();
    }
}

// ---------------------------------------------------------------------------------------------
// Help and licence

std::string HelpMessage(HelpMessageMode mode)
{
    // Builds the option list in the order in which it is shown. Many defaults are literals typed
    // into this function and not read from the code that applies them, so a changed default has to
    // be changed in both places: the 125 of -maxconnections and the 500 of -checkblocks stand
    // again in AppInit2.
    const int nHardwareThreads = (int)boost::thread::hardware_concurrency();
    // Both networks are fetched by name, so the -port entry can print the two default ports
    // whichever network this process runs on.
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
    strUsage += HelpMessageOpt("-forcestart", _("Skip the repair of the last stored block after an unclean shutdown") + " " + _("on startup"));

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
    // Entries behind -help-debug are only left out of the text. The options themselves stay
    // active: AppInit2 reads -mintxfee whether or not it was listed here.
    if (GetBoolArg("-help-debug", false))
        strUsage += HelpMessageOpt("-mintxfee=<amt>", strprintf(_("Fees (in TLX/Kb) smaller than this are considered zero fee for transaction creation (default: %s)"), FormatMoney(CWallet::minTxFee.GetFeePerK())));
    // Printed from the variable and not from a literal, so the text shows the value in force at
    // the time of the call. After AppInit2 has applied -paytxfee, that is the user's fee.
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
    // The year comes from the clock, so the end of the range moves on by itself: in 2027 the text
    // reads 2025-2027.
    const int nYear = atoi(DateTimeStrFormat("%Y", GetTime()));
    return FormatParagraph(strprintf(_("Copyright (C) %i-%i The TLX Core Developers"), 2025, nYear)) + "\n\n" +
           FormatParagraph(_("This is experimental software.")) + "\n\n" +
           FormatParagraph(_("Distributed under the MIT software license, see the accompanying file COPYING or <http://www.opensource.org/licenses/mit-license.php>.")) + "\n\n" +
           FormatParagraph(_("This product includes software developed by the OpenSSL Project for use in the OpenSSL Toolkit <https://www.openssl.org/> and cryptographic software written by Eric Young and UPnP software written by Thomas Bernard.")) +
           "\n";
}

// ---------------------------------------------------------------------------------------------
// Start-up

/** The core keeps this many file descriptors for itself (databases, block files, RPC). */
static const int MIN_CORE_FILEDESCRIPTORS = 150;
/** -par: 0 means one script checker per hardware thread. */
static const int DEFAULT_SCRIPTCHECK_THREADS = 0;
// Applies to the count after the automatic choice as well, so a machine with 64 hardware threads
// and -par=0 also ends up at 16.
static const int MAX_SCRIPTCHECK_THREADS = 16;
/** -dbcache in MiB: default and bounds. */
static const int64_t DEFAULT_DB_CACHE = 100;
// The bounds are shifted left by 20 bits where they are used, which makes the lower one 4194304
// bytes.
static const int64_t MIN_DB_CACHE = 4;
static const int64_t MAX_DB_CACHE = 4096;
static const bool DEFAULT_ALERTS = true;
// Takes effect only when nothing has set -listen. The option interactions of AppInit2 may have set
// it to 0 before this default is looked at, for instance because of -proxy.
static const bool DEFAULT_LISTEN = true;

/** How Bind treats an address. */
enum BindFlags {
    // The values are single bits meant to be combined. A -whitebind address passes all three, 1 |
    // 2 | 4 = 7, and a wildcard address passes either none or only the error report.
    BIND_NONE = 0,
    /** The user named the address: bind even on a limited network. */
    BIND_EXPLICIT = (1U << 0),
    /** A failure is shown through InitError. */
    BIND_REPORT_ERROR = (1U << 1),
    /** Peers accepted on this socket are whitelisted. */
    BIND_WHITELIST = (1U << 2),
};

/** Listens on addr; false when it did not (after an error box when BIND_REPORT_ERROR). */
static bool Bind(const CService& addr, unsigned int flags)
{
    // An address that no user named is dropped without a message when its network is limited, for
    // example IPv6 under -onlynet=ipv4. An address named by -bind or -whitebind skips this test.
    if (!(flags & BIND_EXPLICIT) && IsLimited(addr)) return false;
    std::string strError;
    if (!BindListenPort(addr, strError, (flags & BIND_WHITELIST) != 0)) {
        if (flags & BIND_REPORT_ERROR) return InitError(strError);
        return false;
    }
    return true;
}


namespace
{
/**
 * The -blocknotify commands waiting to run, in tip order, and the one thread that runs them.
 * A long sync gives one command per block; run side by side they would start a shell and a
 * thread each at once. Lives as long as the process (never destroyed), so a command still
 * running at exit finds its queue intact. The mutex is a leaf: nothing else is locked under it,
 * and the commands run without it.
 */
struct CBlockNotifyQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::string> dequeCommands;
    // Guarded by the mutex like the queue itself. Once true it stays true, because Run has no way
    // out of its loop.
    bool fWorkerStarted = false;

    void Push(const std::string& strCmd)
    {
        std::lock_guard<std::mutex> lock(mutex);
        dequeCommands.push_back(strCmd);
        if (!fWorkerStarted) {
            // The flag is set after the thread has been created. Should std::thread throw for lack
            // of resources, the flag stays false, the command is already in the queue, and the
            // next Push tries again to start a worker that will then run both.
            std::thread(&CBlockNotifyQueue::Run, this).detach();
            fWorkerStarted = true;
        }
        cond.notify_one();
    }

    void Run()
    {
        RenameThread("tolva-blocknotify");
        while (true) {
            std::string strCmd;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is tested before the first wait and after each wake-up. A command
                // pushed before the worker got here is therefore not missed, and a spurious
                // wake-up cannot lead to front() on an empty queue.
                cond.wait(lock, [this] { return !dequeCommands.empty(); });
                // Moved out under the lock and run after the inner block has released it. A slow
                // command thus holds up the commands behind it but not Push, which is called from
                // the tip notification.
                strCmd = std::move(dequeCommands.front());
                dequeCommands.pop_front();
            }
            runCommand(strCmd);
        }
    }
};

CBlockNotifyQueue& BlockNotifyQueue()
{
    // Created on the first call; C++ guarantees that a function's static variable is initialised
    // once even when several threads arrive together.
    static CBlockNotifyQueue* pqueue = new CBlockNotifyQueue();
    return *pqueue;
}
} // namespace

void BlockNotifyCallback(const uint256& hashNewTip)
{
    // Runs for each new tip and reads the option each time. With -blocknotify="notify %s" the
    // queued command is notify followed by the block hash; every %s in the text is replaced.
    std::string strCmd = GetArg("-blocknotify", "");
    if (strCmd.empty()) return;
    // Only the hash's hex digits go into the command.
    boost::replace_all(strCmd, "%s", hashNewTip.GetHex());
    BlockNotifyQueue().Push(strCmd);
}

/** Progress text of start-up: the splash screen and the RPC warm-up status follow it. */
static void InitMessage(const std::string& str)
{
    uiInterface.InitMessage(str);
}

/** The data-directory lock, held until the process exits. */
static std::unique_ptr<boost::interprocess::file_lock> plockDataDir;

/** Takes the lock on pathLockFile within nTimeoutMs; false when another process holds it. */
static bool LockDataDirectory(const fs::path& pathLockFile, int64_t nTimeoutMs)
{
    try {
        // The object is made once and kept in the global, because destroying it would give up the
        // lock. Its constructor throws when the lock file does not exist, which is why AppInit2
        // creates the file first.
        if (!plockDataDir) plockDataDir.reset(new boost::interprocess::file_lock(pathLockFile.string().c_str()));
        const int64_t nDeadline = GetTimeMillis() + nTimeoutMs;
        while (true) {
            // Tried before the deadline is looked at, so a timeout of 0 still makes one attempt.
            // With the 10000 ms of AppInit2 there are about a hundred attempts, which gives a
            // process that is just ending time to let go of the directory.
            if (plockDataDir->try_lock()) return true;
            if (GetTimeMillis() >= nDeadline) return false;
            MilliSleep(100);
        }
    } catch (const boost::interprocess::interprocess_exception& e) {
        LogPrintf("Cannot lock %s: %s\n", pathLockFile.string(), e.what());
        return false;
    }
}

/**
 * A secret option (-sporkkey, -masternodeprivkey) given on the command line can be read by
 * other local users in the process list: tells the user so. The configuration file, private to
 * the user, is the place for it.
 */
static void WarnOfSecretOnCommandLine(const std::string& strArg)
{
    // The file is read into maps of its own, because mapArgs no longer tells where a value came
    // from.
    std::map<std::string, std::string> mapFile;
    std::map<std::string, std::vector<std::string>> mapMultiFile;
    bool fFromFile = false;
    try {
        ReadConfigFile(mapFile, mapMultiFile);
        auto it = mapFile.find(strArg);
        // The option counts as coming from the file only when the file holds it with the very text
        // now in force. This has to run before WipeSecretArg, which removes that text. A file that
        // cannot be read counts as not holding the option, so the warning is given.
        fFromFile = it != mapFile.end() && it->second == mapArgs[strArg];
    } catch (const std::exception&) {
        fFromFile = false;
    }
    // OPENSSL_cleanse is used because a compiler may drop an ordinary memset on memory that is
    // about to be freed.
    for (auto& item : mapFile)
        OPENSSL_cleanse(&item.second[0], item.second.size());
    if (fFromFile) return;
    const std::string strWarning = strprintf(_("Warning: %s was given on the command line, where other users of this computer can read it. Put it in the configuration file instead."), strArg);
    LogPrintf("%s\n", strWarning);
    InitWarning(strWarning);
}

/** Overwrites every copy of a secret option's text and forgets the option. */
static void WipeSecretArg(const std::string& strArg)
{
    // The option is kept in two maps, as a single value here and as a list of all given values in
    // mapMultiArgs, so both are cleared. After this the option looks as if it had not been given,
    // and callers must take what they need beforehand.
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end()) {
        OPENSSL_cleanse(&it->second[0], it->second.size());
        mapArgs.erase(it);
    }
    auto itMulti = mapMultiArgs.find(strArg);
    if (itMulti != mapMultiArgs.end()) {
        for (std::string& str : itMulti->second)
            OPENSSL_cleanse(&str[0], str.size());
        mapMultiArgs.erase(itMulti);
    }
}

/** The entry of the active chain where the locator's chain leaves it; the genesis entry when none. */
static CBlockIndex* FindForkInActiveChain(const CBlockLocator& locator)
{
    // A locator lists hashes from the newest block to the oldest, so the first one found in the
    // active chain is the highest common block. Hashes that are unknown or on a stale branch are
    // passed over. The caller must hold cs_main, since both the index and the active chain are
    // read.
    for (const uint256& hash : locator.vHave) {
        BlockMap::iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end() && chainActive.Contains(mi->second)) return mi->second;
    }
    return chainActive.Genesis();
}

/** Keeps the newest nWalletBackups backups of strWalletName in pathBackups and deletes the rest. */
static void PruneWalletBackups(const fs::path& pathBackups, const std::string& strWalletName, int nWalletBackups)
{
    // Ordered by modification time; a multimap, so that two backups written in the same second
    // both keep an entry.
    std::multimap<std::time_t, fs::path> mapBackups;
    boost::system::error_code ec;
    for (fs::directory_iterator it(pathBackups, ec), end; !ec && it != end; it.increment(ec)) {
        if (!fs::is_regular_file(it->status())) continue;
        // stem() strips what follows the last dot: for wallet.dat.2024-05-01 it gives wallet.dat,
        // which matches the wallet's name. Files of other wallets in the folder are left alone,
        // and so is a plain wallet.dat, whose stem is wallet.
        if (it->path().stem().string() != strWalletName) continue;
        mapBackups.insert(std::make_pair(fs::last_write_time(it->path(), ec), it->path()));
    }
    int nKept = 0;
    // Walks from the newest to the oldest. With a limit of 2 and files of times 100, 200 and 300,
    // those of 300 and 200 are counted and kept and the one of 100 is deleted. A failed delete is
    // logged and the walk goes on.
    for (auto it = mapBackups.rbegin(); it != mapBackups.rend(); ++it) {
        if (++nKept <= nWalletBackups) continue;
        boost::system::error_code ecRemove;
        fs::remove(it->second, ecRemove);
        if (ecRemove)
            LogPrintf("Failed to delete backup %s\n", ecRemove.message());
        else
            LogPrintf("Old backup deleted: %s\n", it->second.string());
    }
}

/** The fee estimates of fee_estimates.dat, when the file is there. */
static void LoadFeeEstimates()
{
    const fs::path pathFee = GetDataDir() / "fee_estimates.dat";
    // A directory under the name would open, read as nothing and never be replaced.
    const std::string strAside = SetCacheFileAsideAtStart(pathFee, CACHE_READ_OK);
    if (!strAside.empty()) InitWarning(strAside);
    CAutoFile filein(std::fopen(pathFee.string().c_str(), "rb"), SER_DISK, CLIENT_VERSION);
    if (!filein.IsNull()) mempool.ReadFeeEstimates(filein);
    // Set even when there was no file, so that the first orderly stop writes one. Until this line
    // PrepareShutdown leaves the file on disk untouched.
    fFeeEstimatesInitialized = true;
}

/** Reports a cache file's read result as start-up logs it. */
static void LogCacheReadResult(int nResult, const char* pszMissing, const char* pszFile)
{
    if (nResult == CACHE_READ_OK) return;
    if (nResult == CACHE_READ_FILE_MISSING) {
        LogPrintf("%s", pszMissing);
        return;
    }
    LogPrintf("Error reading %s: ", pszFile);
    const fs::path pathFile = GetDataDir() / pszFile;
    // Three outcomes are told apart: the right file with unreadable content and a damaged file are
    // both simply written anew later, while a file that may belong to something else is first
    // renamed.
    if (nResult == CACHE_READ_BAD_FORMAT) {
        LogPrintf("magic is ok but data has invalid format, will try to recreate\n");
    } else if (!CacheFileMustBeSetAside(pathFile, nResult)) {
        LogPrintf("file is damaged, will try to recreate\n");
    } else {
        // Not this program's file for this network, or not a file at all: kept for the user to
        // look at, under another name, and a new one is written at shutdown.
        LogPrintf("file format is unknown or invalid, setting it aside\n");
        InitWarning(SetCacheFileAsideAtStart(pathFile, nResult));
    }
}

/** The parsed fee of a fee option, or an InitError in the option's message pattern. */
static bool ParseFeeArg(const std::string& strArg, bool fPositive, CAmount& nAmount)
{
    const std::string& strValue = mapArgs[strArg];
    // fPositive decides about zero: -minrelaytxfee=0 is refused, while -paytxfee=0 is accepted.
    // Text that is not an amount and negative amounts are refused in both cases. nAmount may be
    // used only when the result is true.
    if (!ParseMoney(strValue, nAmount) || (fPositive && nAmount <= 0) || nAmount < 0)
        return InitError(strprintf(_("Invalid amount for %s=<amount>: '%s'"), strArg, strValue));
    return true;
}

namespace {

// How the chain's commands reach the loaded wallet (the server library cannot include it).
CCriticalSection* WalletLockForRPC()
{
    // Looks at pwalletMain at the time of each call. The hook can therefore be installed before
    // the wallet is loaded, and gives null until then and throughout a run with -disablewallet.
    return pwalletMain ? &pwalletMain->cs_wallet : nullptr;
}

CKeyStore* WalletKeyStoreForRPC()
{
    return pwalletMain;
}

// The wallet's steps after each accepted block: reward splitting, then dust combining, each only
// when switched on.
static void WalletBlockSteps()
{
    // The sends run on the wallet's worker: the thread that handed the block in goes on at once.
    int nHeight = 0;
    {
        // Held just long enough to read the height and released before the queue call, so cs_main
        // is not held while the worker's queue is entered.
        LOCK(cs_main);
        nHeight = chainActive.Height();
    }
    QueueWalletBlockSteps(nHeight);
}

void EnsureWalletUnlockedForRPC()
{
    // A wallet unlocked for mixing only counts as locked here, because the commands that ask need
    // full use of the keys. Without a wallet the check passes, and the command has to deal with
    // the missing wallet itself.
    if (pwalletMain && (pwalletMain->IsLocked() || pwalletMain->fWalletUnlockAnonymizeOnly))
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

} // namespace

// Runs the start-up steps in order and returns false as soon as one fails, usually after an error
// box. What earlier steps built stays in the globals for PrepareShutdown and Shutdown to release.
// Many steps rely on earlier ones: options are settled before they are read, the directory is
// locked before files in it are changed, and the block index is loaded before the wallet looks for
// its rescan point. Some later errors are collected and end the start in step 40.
bool AppInit2(boost::thread_group& threadGroup)
{
    // Step 1: process set-up
    if (!GetBoolArg("-sysperms", false)) {
        // New files are then open to the owner alone: a file created with mode 0666 ends up as
        // 0600. It is set this early because the steps below create the lock file, the log, the
        // wallet and its backups.
        umask(077);
    } else if (!GetBoolArg("-disablewallet", false)) {
        return InitError("Error: -sysperms is not allowed in combination with enabled wallet functionality");
    }

    struct sigaction sa;
    sa.sa_handler = HandleSIGTERM;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART a blocking system call is interrupted by the signal and returns EINTR, so
    // code waiting in one gets a chance to notice the request.
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction sa_hup;
    sa_hup.sa_handler = HandleSIGHUP;
    sigemptyset(&sa_hup.sa_mask);
    sa_hup.sa_flags = 0;
    sigaction(SIGHUP, &sa_hup, nullptr);

    // Step 2: logging switches
    fPrintToConsole = GetBoolArg("-printtoconsole", false);
    fLogTimestamps = GetBoolArg("-logtimestamps", true);
    fLogIPs = GetBoolArg("-logips", false);

    // Step 3: option interactions
    if (mapArgs.count("-bind") || mapArgs.count("-whitebind")) {
        // The soft setters report whether they changed anything, and only then is the interaction
        // logged. The order of these rules matters, as a later rule reads what an earlier one has
        // set.
        if (SoftSetBoolArg("-listen", true))
            LogPrintf("AppInit2 : parameter interaction: -bind or -whitebind set -> setting -listen=1\n");
    }
    if (mapArgs.count("-connect") && mapMultiArgs["-connect"].size() > 0) {
        if (SoftSetBoolArg("-dnsseed", false))
            LogPrintf("AppInit2 : parameter interaction: -connect set -> setting -dnsseed=0\n");
        if (SoftSetBoolArg("-listen", false))
            LogPrintf("AppInit2 : parameter interaction: -connect set -> setting -listen=0\n");
    }
    if (mapArgs.count("-proxy")) {
        if (SoftSetBoolArg("-listen", false))
            LogPrintf("%s: parameter interaction: -proxy set -> setting -listen=0\n", "AppInit2");
        if (SoftSetBoolArg("-upnp", false))
            LogPrintf("%s: parameter interaction: -proxy set -> setting -upnp=0\n", "AppInit2");
        if (SoftSetBoolArg("-discover", false))
            LogPrintf("AppInit2 : parameter interaction: -proxy set -> setting -discover=0\n");
    }
    // Comes after the rules for -connect and -proxy, which may have switched -listen off, so their
    // effect carries on here: -connect alone leads to -listen=0 and from there to -upnp=0 and
    // -discover=0.
    if (!GetBoolArg("-listen", true)) {
        if (SoftSetBoolArg("-upnp", false))
            LogPrintf("AppInit2 : parameter interaction: -listen=0 -> setting -upnp=0\n");
        if (SoftSetBoolArg("-discover", false))
            LogPrintf("AppInit2 : parameter interaction: -listen=0 -> setting -discover=0\n");
    }
    if (mapArgs.count("-externalip")) {
        if (SoftSetBoolArg("-discover", false))
            LogPrintf("AppInit2 : parameter interaction: -externalip set -> setting -discover=0\n");
    }
    if (GetBoolArg("-salvagewallet", false)) {
        if (SoftSetBoolArg("-rescan", true))
            LogPrintf("AppInit2 : parameter interaction: -salvagewallet=1 -> setting -rescan=1\n");
    }
    // Zapping removes the wallet's transactions, and the rescan is what brings back those that are
    // in the chain. The code that restores their labels sits inside the rescan branch further
    // down.
    if (GetBoolArg("-zapwallettxes", false)) {
        if (SoftSetBoolArg("-rescan", true))
            LogPrintf("AppInit2 : parameter interaction: -zapwallettxes=<mode> -> setting -rescan=1\n");
    }
    if (!GetBoolArg("-enableFlashlock", fEnableFlashlock)) {
        if (SoftSetArg("-Flashlockdepth", "0"))
            LogPrintf("AppInit2 : parameter interaction: -enableFlashlock=false -> setting -nFlashlockDepth=0\n");
    }

    // A test network's node restarted by a test runs on the test's clock from its first
    // message on: set later over RPC, its first peers and pings would carry the system time.
    // A test-only option, refused elsewhere and left out of the help.
    if (mapArgs.count("-mocktime")) {
        if (!Params().MineBlocksOnDemand())
            return InitError(_("-mocktime is for regression testing (-regtest mode) only"));
        int64_t nMockTime = 0;
        if (!ParseInt64(mapArgs["-mocktime"], &nMockTime) || nMockTime < 0)
            return InitError(_("Invalid time for -mocktime=<n>"));
        SetMockTime(nMockTime);
    }

    // Step 4: reserve balance
    if (mapArgs.count("-reservebalance")) {
        CAmount nReserve = 0;
        if (!ParseMoney(mapArgs["-reservebalance"], nReserve))
            return InitError(_("Invalid amount for -reservebalance=<amount>"));
        nReserveBalance = nReserve;
    }

    // Numbers out of their range, or no numbers at all, are refused rather than read as 0 or
    // wrapped: a typo in tolva.conf must not quietly turn off peers or pick another port.
    const struct {
        const char* pszArg;
        int64_t nMin;
        int64_t nMax;
    } intOptions[] = {
        {"-maxconnections", 0, std::numeric_limits<int64_t>::max()},
        {"-port", 1, 65535},
    };
    // An option that was not given is skipped, so its default is not tested. -port=0 and
    // -port=70000 fail the range 1 to 65535, and -port=abc fails the parse. -maxconnections has no
    // real upper limit, so its message names only the lower one.
    for (const auto& opt : intOptions) {
        if (!mapArgs.count(opt.pszArg)) continue;
        const std::string& strValue = mapArgs[opt.pszArg];
        int64_t nValue = 0;
        if (ParseInt64(strValue, &nValue) && nValue >= opt.nMin && nValue <= opt.nMax) continue;
        if (opt.nMax == std::numeric_limits<int64_t>::max())
            return InitError(strprintf(_("Invalid value for %s=<n>: '%s' (must be a whole number of at least %d)"),
                                       opt.pszArg, strValue, opt.nMin));
        return InitError(strprintf(_("Invalid value for %s=<n>: '%s' (must be a whole number from %d to %d)"),
                                   opt.pszArg, strValue, opt.nMin, opt.nMax));
    }

    // Steps 5 and 6: descriptor budget
    int nBindOptions = (mapArgs.count("-bind") ? 1 : 0) + (mapArgs.count("-whitebind") ? 1 : 0);
    nBindOptions = std::max(nBindOptions, 1);
    int64_t nMaxConnectionsWanted = GetArg("-maxconnections", 125);
    // Clamped as a 64-bit number before the cast, so a huge value cannot wrap. Without bind
    // options the upper limit is 874 - 1 = 873; with both -bind and -whitebind it is 872.
    nMaxConnections = (int)std::max<int64_t>(0, std::min<int64_t>(nMaxConnectionsWanted, 874 - nBindOptions));
    const int nFileDescriptors = RaiseFileDescriptorLimit(nMaxConnections + MIN_CORE_FILEDESCRIPTORS);
    if (nFileDescriptors < MIN_CORE_FILEDESCRIPTORS)
        return InitError(_("Not enough file descriptors available."));
    // The connections get what is left after the core's reserve. The default of 125 asks for 275
    // descriptors; if the system grants 200, 50 connections remain. The test above has already
    // ruled out a negative result.
    if (nFileDescriptors - MIN_CORE_FILEDESCRIPTORS < nMaxConnections)
        nMaxConnections = nFileDescriptors - MIN_CORE_FILEDESCRIPTORS;

    // Step 7: debug, check and policy options
    fDebug = !mapMultiArgs["-debug"].empty();
    {
        const std::vector<std::string>& vDebug = mapMultiArgs["-debug"];
        // A single 0 among several values wins: -debug=net -debug=0 leaves debugging off.
        if (GetBoolArg("-nodebug", false) || std::find(vDebug.begin(), vDebug.end(), std::string("0")) != vDebug.end())
            fDebug = false;
    }
    if (GetBoolArg("-debugnet", false))
        InitWarning(_("Warning: Unsupported argument -debugnet ignored, use -debug=net."));
    if (mapArgs.count("-socks"))
        return InitError(_("Error: Unsupported argument -socks found. Setting SOCKS version isn't possible anymore, only SOCKS5 proxies are supported."));
    if (GetBoolArg("-tor", false))
        return InitError(_("Error: Unsupported argument -tor found, use -onion."));
    if (GetBoolArg("-benchmark", false))
        InitWarning(_("Warning: Unsupported argument -benchmark ignored, use -debug=bench."));

    mempool.setSanityCheck(GetBoolArg("-checkmempool", Params().DefaultConsistencyChecks()));
    fCheckBlockIndex = GetBoolArg("-checkblockindex", Params().DefaultConsistencyChecks());
    Checkpoints::fEnabled = GetBoolArg("-checkpoints", true);

    nScriptCheckThreads = (int)GetArg("-par", DEFAULT_SCRIPTCHECK_THREADS);
    // Zero and negative settings count from the number of hardware threads. With 8 of them, -par=0
    // gives 8 and -par=-2 gives 6. A result of 1 or less, also when the hardware count is unknown
    // and reported as 0, becomes 0 and means that no checker threads are started.
    if (nScriptCheckThreads <= 0) nScriptCheckThreads += (int)boost::thread::hardware_concurrency();
    if (nScriptCheckThreads <= 1)
        nScriptCheckThreads = 0;
    else if (nScriptCheckThreads > MAX_SCRIPTCHECK_THREADS)
        nScriptCheckThreads = MAX_SCRIPTCHECK_THREADS;

    fServer = GetBoolArg("-server", false);
    // Line buffering makes each line of output appear at once, also when stdout is a pipe or a
    // file, where the C library would otherwise hold back whole blocks.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    const bool fWalletOff = GetBoolArg("-disablewallet", false);
    if (fWalletOff) {
        if (SoftSetBoolArg("-staking", false))
            LogPrintf("AppInit2 : parameter interaction: wallet functionality not enabled -> setting -staking=0\n");
    }

    nConnectTimeout = (int)GetArg("-timeout", DEFAULT_CONNECT_TIMEOUT);
    if (nConnectTimeout <= 0) nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;

    if (mapArgs.count("-minrelaytxfee")) {
        // Read before -paytxfee and -maxtxfee, because both of those are checked against the relay
        // minimum set here.
        CAmount n = 0;
        if (!ParseFeeArg("-minrelaytxfee", true, n)) return false;
        ::minRelayTxFee = CFeeRate(n);
    }
    if (mapArgs.count("-mintxfee")) {
        CAmount n = 0;
        if (!ParseFeeArg("-mintxfee", true, n)) return false;
        CWallet::minTxFee = CFeeRate(n);
    }
    if (mapArgs.count("-paytxfee")) {
        CAmount nFeePerK = 0;
        if (!ParseFeeArg("-paytxfee", false, nFeePerK)) return false;
        if (nFeePerK > COIN / 10)
            InitWarning(_("Warning: -paytxfee is set very high! This is the transaction fee you will pay if you send a transaction."));
        payTxFee = CFeeRate(nFeePerK, 1000);
        // 0, the default, leaves the fee to the estimates.
        if (nFeePerK != 0 && payTxFee < ::minRelayTxFee)
            return InitError(strprintf(_("Invalid amount for -paytxfee=<amount>: '%s' (must be at least %s)"),
                                       mapArgs["-paytxfee"], ::minRelayTxFee.ToString()));
    }
    if (mapArgs.count("-maxtxfee")) {
        CAmount nMaxFee = 0;
        if (!ParseFeeArg("-maxtxfee", false, nMaxFee)) return false;
        if (nMaxFee > 10 * COIN)
            InitWarning(_("Warning: -maxtxfee is set very high! Fees this large could be paid on a single transaction."));
        maxTxFee = nMaxFee;
        // Treats the ceiling as the fee of a 1000-byte transaction and requires that to reach the
        // relay minimum. With a minimum of 10000 units per 1000 bytes, a ceiling of 9000 is
        // refused and 10000 is accepted.
        if (CFeeRate(maxTxFee, 1000) < ::minRelayTxFee)
            return InitError(strprintf(_("Invalid amount for -maxtxfee=<amount>: '%s' (must be at least the minrelay fee of %s to prevent stuck transactions)"),
                                       mapArgs["-maxtxfee"], ::minRelayTxFee.ToString()));
    }
    nTxConfirmTarget = (unsigned int)GetArg("-txconfirmtarget", 1);
    bSpendZeroConfChange = GetArg("-spendzeroconfchange", 1) != 0;
    fSendFreeTransactions = GetArg("-sendfreetransactions", 0) != 0;
    const std::string strWalletName = GetArg("-wallet", "wallet.dat");
    fIsBareMultisigStd = GetArg("-permitbaremultisig", 1) != 0;
    nMaxDatacarrierBytes = (unsigned int)GetArg("-datacarriersize", nMaxDatacarrierBytes);
    fAlerts = GetBoolArg("-alerts", DEFAULT_ALERTS);
    if (GetBoolArg("-peerbloomfilters", true)) nLocalServices |= NODE_BLOOM;

    // Step 8: sanity checks
    if (!InitSanityCheck())
        return InitError(_("Initialization sanity check failed. TLX Core is shutting down."));

    // Step 9: wallet file name
    const std::string strDataDirText = GetDataDir().string();
    // stem() and extension() drop the directory part, so joining them gives the bare file name.
    // For sub/wallet.dat that is wallet.dat, which differs from the option, and the name is
    // refused; the steps below can then append the name to the data directory.
    if (strWalletName != fs::path(strWalletName).stem().string() + fs::path(strWalletName).extension().string())
        return InitError(strprintf(_("Wallet %s resides outside data directory %s"), strWalletName, strDataDirText));

    // Steps 10 and 11: data-directory lock
    const fs::path pathLockFile = GetDataDir() / ".lock";
    // Opening for append creates the file if needed and leaves an existing one as it is. It is
    // closed again before the lock is taken: with POSIX record locks, closing any descriptor of a
    // file gives up the locks the process holds on it.
    FILE* fileLock = std::fopen(pathLockFile.string().c_str(), "a");
    if (fileLock) std::fclose(fileLock);
    // From here on the directory belongs to this process. The steps that write into it, starting
    // with the process-id file and the log, come after this line.
    if (!LockDataDirectory(pathLockFile, 10 * 1000))
        return InitError(strprintf(_("Cannot obtain a lock on data directory %s. TLX Core is probably already running."), strDataDirText));

    // Step 12: process-id file
    CreatePidFile(GetPidFile(), getpid());

    // Step 13: debug log and banner
    if (GetBoolArg("-shrinkdebugfile", !fDebug)) ShrinkDebugFile();
    LogPrintf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    LogPrintf("TLX version %s (%s)\n", FormatFullVersion(), CLIENT_DATE);
    LogPrintf("Using OpenSSL version %s\n", OpenSSL_version(OPENSSL_VERSION));
    LogPrintf("Using BerkeleyDB version %s\n", DbVersionText());
    if (!fLogTimestamps) LogPrintf("Startup time: %s\n", DateTimeStrFormat("%Y-%m-%d %H:%M:%S", GetTime()));
    LogPrintf("Default data directory %s\n", GetDefaultDataDir().string());
    LogPrintf("Using data directory %s\n", strDataDirText);
    LogPrintf("Using config file %s\n", GetConfigFile().string());
    LogPrintf("Using at most %i connections (%i file descriptors available)\n", nMaxConnections, nFileDescriptors);
    // Collects errors that do not stop the start at once. They are shown together in step 40, just
    // before the network would start, so the user learns of several problems in one go.
    std::ostringstream strStartupErrors;
    LogPrintf("Using %u threads for script verification\n", nScriptCheckThreads);

    // Step 14: script-check threads
    if (nScriptCheckThreads) {
        // One thread fewer than the setting is created: 16 starts 15. Since a setting of 1 was
        // turned into 0 above, there is at least one to start here.
        for (int i = 0; i < nScriptCheckThreads - 1; i++)
            threadGroup.create_thread(&ThreadScriptCheck);
    }

    // Step 15: spork key
    if (mapArgs.count("-sporkkey")) {
        // The three calls depend on their order: the warning compares the option's text,
        // SetPrivKey consumes it, and only then is it wiped. The result is tested after the wipe,
        // so a refused key does not stay in the option maps either.
        WarnOfSecretOnCommandLine("-sporkkey");
        const bool fKeyOk = sporkManager.SetPrivKey(mapArgs["-sporkkey"]);
        WipeSecretArg("-sporkkey");
        if (!fKeyOk) return InitError(_("Unable to sign spork message, wrong key?"));
    }

    // Step 16: RPC server
    // The mining and wallet commands sit above the table's layer and join it here, for the server and the console.
    RegisterMiningRPCCommands(tableRPC);
    RegisterMasternodeRPCCommands(tableRPC);
    RegisterWalletRPCCommands(tableRPC);
    RegisterBudgetRPCCommands(tableRPC);
    RegisterVeilmixRPCCommands(tableRPC);
    // The hooks are installed before StartRPCThreads, so a request thread cannot find them unset.
    // They answer with null until the wallet has been loaded many steps later.
    pfnRPCWalletLock = &WalletLockForRPC;
    pfnRPCWalletKeyStore = &WalletKeyStoreForRPC;
    pfnRPCWalletStatus = &FillRPCWalletStatus;
    pfnRPCEnsureWalletIsUnlocked = &EnsureWalletUnlockedForRPC;
    if (fServer) {
        // Connected before the first progress message below, so a client that calls during
        // start-up can be told which step is running. SetRPCWarmupFinished ends this state in step
        // 42.
        uiInterface.InitMessage.connect(SetRPCWarmupStatus);
        // The server answers "/rest/" paths only through this handler, which refuses them unless -rest is on.
        SetRPCRESTHandler(&HTTPReq_REST);
        StartRPCThreads();
    }

    // Step 17: wallet environment
    int nWalletBackups = 0;
    if (!fWalletOff) {
        LogPrintf("Using wallet %s\n", strWalletName);
        InitMessage(_("Verifying wallet..."));

        // A failure to open is usually a matter of the environment's log files and not of the
        // wallet file itself. The database folder is therefore renamed and the opening tried once
        // more with a fresh one; a second failure ends the start.
        if (!bitdb.Open(GetDataDir())) {
            // The logs are set aside, never deleted: they may still hold what the wallet wrote
            // last. The wallet file is then checked without them below.
            const std::string strFailure = bitdb.OpenFailure();
            const fs::path pathDatabase = GetDataDir() / "database";
            fs::path pathDatabaseBak = GetDataDir() / strprintf("database.%d.bak", (int64_t)GetTime());
            boost::system::error_code ecRename;
            // Looks for a free name when the first is taken, going from database.1700000000.bak to
            // database.1700000000-2.bak, then -3, up to -100. An earlier set of logs is therefore
            // not picked as the target while a free name is found.
            for (int nTry = 2; fs::exists(pathDatabaseBak, ecRename) && nTry <= 100; nTry++)
                pathDatabaseBak = GetDataDir() / strprintf("database.%d-%d.bak", (int64_t)GetTime(), nTry);
            fs::rename(pathDatabase, pathDatabaseBak, ecRename);
            if (!ecRename) LogPrintf("Moved old %s to %s. Retrying.\n", pathDatabase.string(), pathDatabaseBak.string());
            // Tried again even when the rename failed, since the obstacle may have been temporary.
            // strFailure was taken before this call, so the message names the reason of the first
            // failure.
            if (!bitdb.Open(GetDataDir()))
                return InitError(strprintf(_("Error initializing wallet database environment %s!"), strDataDirText) +
                                 (strFailure.empty() ? "" : " (" + strFailure + ")"));
            const std::string strWhat = strFailure.empty() ? _("the wallet's database environment could not be opened") : strFailure;
            const std::string strSetAside = ecRename ?
                strprintf(_("Warning: %s. The wallet's database logs could not be set aside (%s)."), strWhat, ecRename.message()) :
                strprintf(_("Warning: %s. The wallet's database logs were set aside as %s in %s, and the wallet file is used without them."),
                          strWhat, pathDatabaseBak.filename().string(), strDataDirText);
            LogPrintf("%s\n", strSetAside);
            strMiscWarning = strSetAside;
            InitWarning(strSetAside);
        }

        // A refused write or open while running is told in the window and the warnings until
        // writes succeed again, and in the answer of the RPC call that made it.
        fnWalletFileFailureNotice = &TellWalletFileFailure;
        pfnRPCWalletFileFailureCount = &WalletFileFailureCountOnThisThread;
        pfnRPCWalletFileFailureMessage = &WalletFileFailureMessageOnThisThread;

        // A file written before a crash whose logs were lost or damaged since would start, and
        // then refuse its first flush and every write after it. It is read as a damaged file is:
        // salvaged below, before anything else opens it.
        std::string strAheadOfLog;
        // The result is kept for the check of the wallet file below, which salvages such a file
        // instead of merely verifying it. strAheadOfLog receives the reason for the log.
        const bool fWalletAheadOfLog = ResetFileAheadOfLog(bitdb, strWalletName, strAheadOfLog);

        // An encryption that was stopped or whose rewrite failed may have left plain keys in the
        // file's free pages and logs: that comes first, before anything reads or salvages the file.
        if (!FinishPendingWalletRewrite(strWalletName))
            InitWarning(_("Warning: the wallet is encrypted, but its file could not be rewritten, so unencrypted keys "
                          "may remain in it. The rewrite is tried again at the next start."));

        const fs::path pathBackups = GetDataDir() / "backups";
        boost::system::error_code ec;
        if (!fs::exists(pathBackups, ec)) fs::create_directories(pathBackups, ec);
        // Limited to 0 to 10: a setting of 50 gives 10 and -3 gives 0. With 0 no backup is made
        // and the old ones are not pruned either.
        nWalletBackups = (int)std::max<int64_t>(0, std::min<int64_t>(10, GetArg("-createwalletbackups", 10)));
        // A backup taken while a rewrite after encryption is still owed would keep the file's
        // old pages, with the keys unencrypted, in a file the rewrite never cleans.
        if (IsWalletRewritePending(strWalletName))
            LogPrintf("No backup of %s while its rewrite after encryption is owed\n", strWalletName);
        else if (nWalletBackups > 0 && fs::exists(pathBackups, ec)) {
            const fs::path pathSource = strDataDirText + "/" + strWalletName;
            if (fs::exists(pathSource, ec)) {
                std::string strBackupError;
                const fs::path pathBackup = MakeWalletStartupBackup(pathSource, pathBackups, strWalletName, GetTime(), strBackupError);
                if (pathBackup.empty())
                    LogPrintf("Failed to create backup %s\n", strBackupError);
                else
                    LogPrintf("Creating backup of %s -> %s\n", pathSource.string(), pathBackup.string());
            }
            // Runs after the new backup was made, which as the newest file is among those kept.
            // When making it failed, the older ones are still cut to the limit.
            PruneWalletBackups(pathBackups, strWalletName, nWalletBackups);
        }

        std::string strWalletFileError;
        // Comes before the salvage and verification below, so a path that cannot serve as a wallet
        // file ends the start before those steps try to rename or rewrite it.
        if (!CheckWalletFileUsable(GetDataDir(), strWalletName, strWalletFileError))
            return InitError(strWalletFileError);

        if (GetBoolArg("-salvagewallet", false)) {
            // Every record the wallet can read first; only when those do not make a wallet that
            // loads, the keys alone.
            bool fSalvaged = CWalletDB::Recover(bitdb, strWalletName, false);
            const std::string strFirstBackup = GetLastRecoverReport().strBackup;
            // A second, narrower attempt. The first has moved the damaged file to its backup name,
            // so that file is first put back under the wallet's name; if this fails, there is
            // nothing to salvage from and the first result stands.
            if (!fSalvaged && !strFirstBackup.empty()) {
                boost::system::error_code ecBack;
                fs::rename(GetDataDir() / strFirstBackup, GetDataDir() / strWalletName, ecBack);
                if (!ecBack) {
                    LogPrintf("Salvaging only the keys of %s\n", strWalletName);
                    fSalvaged = CWalletDB::Recover(bitdb, strWalletName, true);
                }
            }
            // Fetched only now, so that it describes the last attempt made. The backup name of the
            // first attempt was copied into a string of its own above, because a second run may
            // replace the report.
            const CWalletRecoverReport& report = GetLastRecoverReport();
            if (!fSalvaged) {
                if (report.strBackup.empty())
                    return InitError(strprintf(_("-salvagewallet could not recover %s: %s. Restore %s from a backup."),
                                               strWalletName, report.ToString(), strWalletName));
                return InitError(strprintf(_("-salvagewallet could not recover %s: %s. The damaged file is kept as %s in %s; restore %s from a backup."),
                                           strWalletName, report.ToString(), report.strBackup, strDataDirText, strWalletName));
            }
            LogPrintf("-salvagewallet: %s; the original is kept as %s\n", report.ToString(), report.strBackup);
            // A complete salvage is only logged. The box appears when the report shows something
            // left out, since the user then has a reason to compare with a backup.
            if (!report.fComplete || report.nUnreadable || report.nPoolDropped)
                InitWarning(strprintf(_("Warning: wallet.dat salvaged: %s. Original wallet.dat saved as %s in %s. If your balance or transactions are incorrect you should restore from a backup."),
                                      report.ToString(), report.strBackup, strDataDirText));
        }

        if (fs::exists(GetDataDir() / strWalletName, ec)) {
            CDBEnv::VerifyResult r = CDBEnv::VERIFIED;
            std::string strWhy;
            // With -salvagewallet the file has just been rebuilt above and is not salvaged twice;
            // it goes through the ordinary verification in the other branch.
            if (fWalletAheadOfLog && !GetBoolArg("-salvagewallet", false)) {
                // Its pages may be of different moments (the logs that would have made them
                // agree are gone): only what the salvage can read of it is taken.
                LogPrintf("%s does not agree with the database logs (%s): salvaging it\n", strWalletName, strAheadOfLog);
                strWhy = _("its database logs (the database folder) were lost or damaged after the program last ended without stopping") + ": ";
                // Recover is called directly here, so the environment's lock is taken here as
                // well. In the other branch Verify calls the same function itself when it finds
                // damage.
                LOCK(bitdb.cs_db);
                r = CWalletDB::Recover(bitdb, strWalletName) ? CDBEnv::RECOVERED : CDBEnv::RECOVER_FAILED;
            } else {
                r = bitdb.Verify(strWalletName, CWalletDB::Recover);
            }
            const CWalletRecoverReport& report = GetLastRecoverReport();
            if (r == CDBEnv::RECOVERED) {
                // What the damage took of the transactions, the chain still holds.
                if (SoftSetBoolArg("-rescan", true))
                    LogPrintf("AppInit2 : a salvaged wallet -> setting -rescan=1\n");
                InitWarning(strprintf(_("Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as %s in %s; %s%s. If your balance or transactions are incorrect you should restore from a backup."),
                                      report.strBackup, strDataDirText, strWhy, report.ToString()));
            }
            if (r == CDBEnv::RECOVER_FAILED) {
                // The advice depends on whether the damaged file was kept. When it was, the user
                // can still rename it back and try for the keys; when it was not, only a backup is
                // left.
                if (report.strBackup.empty())
                    return InitError(strprintf(_("wallet.dat corrupt, salvage failed: %s%s. Restore wallet.dat from a backup."),
                                               strWhy, report.ToString()));
                return InitError(strprintf(_("wallet.dat corrupt, salvage failed: %s%s. The damaged file is kept as %s in %s; restore wallet.dat from a backup, or rename that file to wallet.dat and start with -salvagewallet to recover its keys."),
                                           strWhy, report.ToString(), report.strBackup, strDataDirText));
            }
        }
    }

    // Step 18: node signals
    RegisterNodeSignals(GetNodeSignals());

    // Step 19: network options
    if (mapArgs.count("-onlynet")) {
        std::set<enum Network> nets;
        for (const std::string& snet : mapMultiArgs["-onlynet"]) {
            enum Network net = ParseNetwork(snet);
            if (net == NET_UNROUTABLE) return InitError(strprintf(_("Unknown network specified in -onlynet: '%s'"), snet));
            nets.insert(net);
        }
        // The option works by exclusion: each network not named is limited. -onlynet=ipv4
        // -onlynet=onion leaves those two open. An unknown name has already ended the start, so a
        // typo cannot lead to limiting everything.
        for (int n = 0; n < NET_MAX; n++) {
            enum Network net = (enum Network)n;
            if (!nets.count(net)) SetLimited(net);
        }
    }

    if (mapArgs.count("-whitelist")) {
        for (const std::string& net : mapMultiArgs["-whitelist"]) {
            CSubNet subnet(net);
            if (!subnet.IsValid()) return InitError(strprintf(_("Invalid netmask specified in -whitelist: '%s'"), net));
            CNode::AddWhitelistedRange(subnet);
        }
    }

    bool fProxy = false;
    if (mapArgs.count("-proxy")) {
        // 9050 is the port used when the address names none. The same proxy is set for IPv4, for
        // IPv6 and for name look-ups, so host names are resolved through it as well. This comes
        // before any address is looked up below.
        CService addrProxy(mapArgs["-proxy"], 9050);
        if (!addrProxy.IsValid()) return InitError(strprintf(_("Invalid -proxy address: '%s'"), mapArgs["-proxy"]));
        SetProxy(NET_IPV4, addrProxy);
        SetProxy(NET_IPV6, addrProxy);
        SetNameProxy(addrProxy);
        fProxy = true;
    }

    // Three cases lead here or past here: -proxy alone is used for onion addresses too, -onion
    // with an address replaces it for those, and -onion=0 keeps them unreachable even with a
    // proxy.
    if (!(mapArgs.count("-onion") && mapArgs["-onion"] == "0") && (fProxy || mapArgs.count("-onion"))) {
        CService addrOnion;
        if (!mapArgs.count("-onion"))
            addrOnion = CService(mapArgs["-proxy"], 9050);
        else
            addrOnion = CService(mapArgs["-onion"], 9050);
        if (!addrOnion.IsValid()) return InitError(strprintf(_("Invalid -onion address: '%s'"), mapArgs["-onion"]));
        SetProxy(NET_TOR, addrOnion);
        SetReachable(NET_TOR);
    }

    fListen = GetBoolArg("-listen", DEFAULT_LISTEN);
    fDiscover = GetBoolArg("-discover", true);
    fNameLookup = GetBoolArg("-dns", true);

    if (fListen) {
        // One successful socket is enough. The flag gathers all attempts, and the start fails only
        // when none of the addresses could be bound.
        bool fBound = false;
        if (mapArgs.count("-bind") || mapArgs.count("-whitebind")) {
            for (const std::string& strBind : mapMultiArgs["-bind"]) {
                CService addrBind;
                if (!Lookup(strBind.c_str(), addrBind, GetListenPort(), false))
                    return InitError(strprintf(_("Cannot resolve -bind address: '%s'"), strBind));
                fBound |= Bind(addrBind, (BIND_EXPLICIT | BIND_REPORT_ERROR));
            }
            for (const std::string& strBind : mapMultiArgs["-whitebind"]) {
                CService addrBind;
                // The default port passed here is 0, unlike for -bind, so that an address without
                // a port can be recognised and refused just below.
                if (!Lookup(strBind.c_str(), addrBind, 0, false))
                    return InitError(strprintf(_("Cannot resolve -whitebind address: '%s'"), strBind));
                if (addrBind.GetPort() == 0)
                    return InitError(strprintf(_("Need to specify a port with -whitebind: '%s'"), strBind));
                fBound |= Bind(addrBind, (BIND_EXPLICIT | BIND_REPORT_ERROR | BIND_WHITELIST));
            }
        } else {
            struct in_addr inaddr_any;
            inaddr_any.s_addr = INADDR_ANY;
            // IPv6 is tried first and its failure is kept quiet, because a host without IPv6 is
            // normal. IPv4 reports a failure only when IPv6 did not bind either; otherwise the
            // node already listens, and an error box would be misleading.
            fBound |= Bind(CService(in6addr_any, GetListenPort()), BIND_NONE);
            fBound |= Bind(CService(inaddr_any, GetListenPort()), !fBound ? BIND_REPORT_ERROR : BIND_NONE);
        }
        if (!fBound) return InitError(_("Failed to listen on any port. Use -listen=0 if you want this."));
    }

    if (mapArgs.count("-externalip")) {
        for (const std::string& strAddr : mapMultiArgs["-externalip"]) {
            CService addrLocal(strAddr, GetListenPort(), fNameLookup);
            if (!addrLocal.IsValid()) return InitError(strprintf(_("Cannot resolve -externalip address: '%s'"), strAddr));
            AddLocal(CService(strAddr, GetListenPort(), fNameLookup), LOCAL_SRC_MANUAL);
        }
    }

    for (const std::string& strDest : mapMultiArgs["-seednode"])
        AddOneShot(strDest);

    // Step 20: notifications
    pzmqNotificationInterface = CZMQNotificationInterface::CreateWithArguments(mapArgs);
    // Null when no publishing option was given. PrepareShutdown unregisters and deletes the object
    // under the same test.
    if (pzmqNotificationInterface) RegisterValidationInterface(pzmqNotificationInterface);

    // Steps 21 and 22: block files
    fReindex = GetBoolArg("-reindex", false);

    const fs::path pathBlocksDir = GetDataDir() / "blocks";
    // Runs only when the blocks folder does not exist yet, that is for a new data directory or one
    // in the old layout, where the block files lay directly in the data directory and were
    // numbered from 1.
    if (!fs::exists(pathBlocksDir)) {
        fs::create_directories(pathBlocksDir);
        bool fLinked = false;
        for (unsigned int i = 1; i < 10000; i++) {
            const fs::path source = GetDataDir() / strprintf("blk%04u.dat", i);
            if (!fs::exists(source)) break;
            // The numbering shifts down by one and gains a digit: blk0003.dat becomes
            // blocks/blk00002.dat. The loop ends at the first missing number.
            const fs::path dest = pathBlocksDir / strprintf("blk%05u.dat", i - 1);
            try {
                // A hard link gives the same data a second name, so nothing is copied and no extra
                // space is used. It works only within one file system; failure there ends the loop
                // through the catch.
                fs::create_hard_link(source, dest);
                LogPrintf("Hardlinked %s -> %s\n", source.string(), dest.string());
                fLinked = true;
            } catch (const fs::filesystem_error& e) {
                // The old files stay usable for a later try; a reindex from what was linked follows.
                LogPrintf("Error hardlinking blk%04u.dat : %s\n", i, e.what());
                break;
            }
        }
        // The linked files are not yet in any index, so the databases have to be built from them.
        // This must be set before the load loop reads fReindex.
        if (fLinked) fReindex = true;
    }

    // Step 23: cache sizes
    int64_t nTotalCache = (GetArg("-dbcache", DEFAULT_DB_CACHE) << 20);
    if (nTotalCache < (MIN_DB_CACHE << 20))
        nTotalCache = (MIN_DB_CACHE << 20);
    else if (nTotalCache > (MAX_DB_CACHE << 20))
        nTotalCache = (MAX_DB_CACHE << 20);
    // The cache is divided in turn: an eighth for the block index, half of the rest for the coin
    // database, and what remains for coins in memory. The default 100 MiB, 104857600 bytes, gives
    // 13107200, then 45875200, and the same again for the last part.
    int64_t nBlockTreeDBCache = nTotalCache / 8;
    // Without the transaction index the block database needs little, so its share is cut to
    // 2097152 bytes and the difference goes to the two coin caches.
    if (nBlockTreeDBCache > (1 << 21) && !GetBoolArg("-txindex", true)) nBlockTreeDBCache = (1 << 21);
    nTotalCache -= nBlockTreeDBCache;
    const int64_t nCoinDBCache = nTotalCache / 2;
    nTotalCache -= nCoinDBCache;
    // Converts bytes into a number of entries at 300 bytes each: 45875200 bytes allow 152917
    // entries.
    nCoinCacheSize = (unsigned int)(nTotalCache / 300);

    // Steps 24 to 26: block databases
    bool fLoaded = false;
    int64_t nStart = 0;
    while (!fLoaded) {
        // Remembers whether this pass already rebuilds. When a rebuild fails, asking for another
        // would loop, so the error ends the start; otherwise the user may agree to one, and the
        // loop runs a second time with fReindex set.
        const bool fReset = fReindex;
        std::string strLoadError;

        InitMessage(_("Loading block index..."));
        nStart = GetTimeMillis();
        // The loop body runs once. It exists so that break can leave from any point with
        // strLoadError set, while fLoaded is reached only when everything passed.
        do {
            try {
                // On the first pass there is nothing to release, and deleting null has no effect.
                // On a second pass this closes the databases of the failed one, which must happen
                // before the same folders can be opened again.
                UnloadBlockIndex();
                delete pcoinsTip;
                pcoinsTip = nullptr;
                delete pcoinsdbview;
                pcoinsdbview = nullptr;
                delete pcoinscatcher;
                pcoinscatcher = nullptr;
                delete pblocktree;
                pblocktree = nullptr;

                pblocktree = new CBlockTreeDB(nBlockTreeDBCache, false, fReindex);
                pcoinsdbview = new CCoinsViewDB(nCoinDBCache, false, fReindex);
                pcoinscatcher = new CCoinsViewErrorCatcher(pcoinsdbview);
                pcoinsTip = new CCoinsViewCache(pcoinscatcher);

                // Written as soon as the database is open, before a block file is read.
                // ThreadImport takes the mark away when it has gone through the files.
                if (fReindex) pblocktree->WriteReindexing(true);

                if (!LoadBlockIndex()) {
                    strLoadError = _("Error loading block database");
                    break;
                }

                // A non-empty index without this network's genesis block is another network's.
                if (!mapBlockIndex.empty() && mapBlockIndex.count(Params().HashGenesisBlock()) == 0)
                    return InitError(_("Incorrect or no genesis block found. Wrong datadir for network?"));

                if (!InitBlockIndex()) {
                    strLoadError = _("Error initializing block database");
                    break;
                }

                // The index is either complete from the start or absent, so it cannot be switched
                // while running on old data. fTxIndex reflects the loaded database, and a
                // difference from the option asks for a rebuild.
                if (fTxIndex != GetBoolArg("-txindex", true)) {
                    strLoadError = _("You need to rebuild the database using -reindex to change -txindex");
                    break;
                }

                InitMessage(_("Verifying blocks..."));
                // Needs the loaded index and works on the database view below the cache. It is the
                // last test, because it reads blocks from disk and is the slow one.
                if (!CVerifyDB().VerifyDB(pcoinsdbview, (int)GetArg("-checklevel", 3), (int)GetArg("-checkblocks", 500))) {
                    strLoadError = _("Corrupted block database detected");
                    break;
                }
            } catch (const std::exception& e) {
                // Logged always: without it a failed open leaves no trace of its reason.
                LogPrintf("%s\n", e.what());
                strLoadError = _("Error opening block database");
                break;
            }
            fLoaded = true;
        } while (false);

        if (!fLoaded) {
            if (fReset) return InitError(strLoadError);
            // Without a window the question cannot be answered: say how to rebuild instead.
            if (uiInterface.fNoUserToAsk)
                return InitError(strLoadError + ".\n\n" + _("Start again with -reindex to rebuild the block database."));
            // A stop request made before the question is dropped by a yes; one made while the
            // question is open is kept.
            fRequestShutdown = false;
            const bool fRet = uiInterface.ThreadSafeMessageBox(
                strLoadError + ".\n\n" + _("Do you want to rebuild the block database now?"), "",
                CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_BUTTON_ABORT);
            if (fRet) {
                fReindex = true;
            } else {
                LogPrintf("Aborted block database rebuild. Exiting.\n");
                return false;
            }
        }
    }

    // Loading can take long, and a stop asked for in the meantime is honoured here before the
    // wallet is opened. Returning false without an error box marks this as no failure.
    if (fRequestShutdown) {
        LogPrintf("Shutdown requested. Exiting.\n");
        return false;
    }
    LogPrintf(" block index %15dms\n", GetTimeMillis() - nStart);

    // Step 27: fee estimates
    LoadFeeEstimates();

    // Steps 28 to 30: wallet
    std::vector<CWalletTx> vWtxZapped;
    if (fWalletOff) {
        pwalletMain = nullptr;
        LogPrintf("Wallet disabled!\n");
    } else {
        if (GetBoolArg("-zapwallettxes", false)) {
            // The labels and comments of the zapped transactions come back only after the rescan:
            // a copy keeps them should start-up fail in between.
            const fs::path pathWallet = GetDataDir() / strWalletName;
            boost::system::error_code ec;
            if (fs::exists(pathWallet, ec)) {
                const fs::path pathZapBackup = GetDataDir() / (strWalletName + DateTimeStrFormat(".zapbackup.%Y-%m-%d-%H-%M-%S", GetTime()));
                fs::copy_file(pathWallet, pathZapBackup, fs::copy_option::overwrite_if_exists, ec);
                if (ec) return InitError(strprintf(_("Cannot back up %s before zapping its transactions: %s"), strWalletName, ec.message()));
                LogPrintf("Wallet backed up before zapping its transactions: %s\n", pathZapBackup.string());
            }

            InitMessage(_("Zapping all transactions from wallet..."));
            // A wallet object used for the zapping alone. It is deleted afterwards and a new one
            // loads the file from scratch, so no zapped transaction lingers in memory. The removed
            // transactions stay in vWtxZapped until after the rescan.
            pwalletMain = new CWallet(strWalletName);
            const int nZapWalletRet = pwalletMain->ZapWalletTx(vWtxZapped);
            if (nZapWalletRet != WALLET_LOAD_OK)
                return InitError(_("Error loading wallet.dat: Wallet corrupted") + "\n\n" +
                                 _("No transaction was removed. Start with -salvagewallet to recover what can be read, or restore wallet.dat from a backup."));
            delete pwalletMain;
            pwalletMain = nullptr;
        }

        InitMessage(_("Loading wallet..."));
        nStart = GetTimeMillis();
        bool fFirstRun = true;
        pwalletMain = new CWallet(strWalletName);
        const int nLoadWalletRet = pwalletMain->LoadWallet(fFirstRun);
        // Most failures only add to strStartupErrors, and the start goes on until step 40 reports
        // them. A noncritical error is a mere warning. The rewrite case returns at once, because
        // the file is complete only after a restart.
        if (nLoadWalletRet != WALLET_LOAD_OK) {
            if (nLoadWalletRet == WALLET_LOAD_CORRUPT) {
                strStartupErrors << _("Error loading wallet.dat: Wallet corrupted") << "\n"
                                 << _("Start with -salvagewallet to recover what can be read, or restore wallet.dat from a backup.") << "\n";
            } else if (nLoadWalletRet == WALLET_LOAD_NONCRITICAL_ERROR) {
                InitWarning(_("Warning: error reading wallet.dat! All keys read correctly, but transaction data or address book entries might be missing or incorrect.") +
                            " " + _("Start with -salvagewallet to keep only the records that can be read (the file as it is now is kept as a backup), or restore wallet.dat from a backup."));
            } else if (nLoadWalletRet == WALLET_LOAD_TOO_NEW) {
                strStartupErrors << _("Error loading wallet.dat: Wallet requires newer version of TLX Core") << "\n";
            } else if (nLoadWalletRet == WALLET_LOAD_NEED_REWRITE) {
                strStartupErrors << _("Wallet needed to be rewritten: restart TLX Core to complete") << "\n";
                LogPrintf("%s", strStartupErrors.str());
                return InitError(strStartupErrors.str());
            } else {
                strStartupErrors << _("Error loading wallet.dat") << "\n";
            }
        }

        const std::string strMasterKeyDamage = GetLastLoadMasterKeyDamage();
        if (!strMasterKeyDamage.empty())
            InitWarning(strprintf(_("Warning: the master key record of wallet.dat is damaged: %s. No passphrase can unlock the wallet while it is; restore wallet.dat from a backup made after the wallet was encrypted (or after its passphrase was last changed)."),
                                  strMasterKeyDamage));
        // In a salvage, the first unlock sets aside the keys whose records do not decrypt.
        if (GetBoolArg("-salvagewallet", false)) {
            pwalletMain->fSetAsideUndecryptableKeys = true;
            if (pwalletMain->IsCrypted())
                LogPrintf("Salvaged an encrypted wallet: the first unlock sets aside the keys that do not decrypt\n");
        }

        // A new wallet is upgraded by default, since it has no older format to respect. For an
        // existing one the option is needed.
        if (GetBoolArg("-upgradewallet", fFirstRun)) {
            int nMaxVersion = (int)GetArg("-upgradewallet", 0);
            if (nMaxVersion == 0) {
                LogPrintf("Performing wallet upgrade to %i\n", FEATURE_LATEST);
                nMaxVersion = CLIENT_VERSION;
                // Without a number, or with 0, the newest format is made the minimum at once. With
                // a number only the maximum is raised, so the wallet may move up when it needs a
                // feature. A number below the wallet's present version is a start-up error.
                pwalletMain->SetMinVersion(FEATURE_LATEST);
            } else {
                LogPrintf("Allowing wallet upgrade up to %i\n", nMaxVersion);
            }
            if (nMaxVersion < pwalletMain->GetVersion()) strStartupErrors << _("Cannot downgrade wallet") << "\n";
            pwalletMain->SetMaxVersion(nMaxVersion);
        }

        if (fFirstRun) {
            RandAddSeedPerfmon();
            CPubKey newDefaultKey;
            // The default key comes from the key pool and is entered in the address book. An empty
            // pool leaves the wallet without a default key, which is not treated as an error here.
            if (pwalletMain->GetKeyFromPool(newDefaultKey)) {
                pwalletMain->SetDefaultKey(newDefaultKey);
                if (!pwalletMain->SetAddressBook(pwalletMain->vchDefaultKey.GetID(), "", "receive"))
                    strStartupErrors << _("Cannot write default address") << "\n";
            }
            LOCK(cs_main);
            // A new wallet cannot have transactions in old blocks, so its position is set to the
            // present tip. The rescan code below then finds nothing to do unless -rescan was
            // given.
            pwalletMain->SetBestChain(chainActive.GetLocator());
        }

        LogPrintf("%s", strStartupErrors.str());
        LogPrintf(" wallet      %15dms\n", GetTimeMillis() - nStart);

        // Registered before the rescan, so that blocks connected while the scan runs are reported
        // to the wallet as well and leave no gap behind the scanned range.
        RegisterValidationInterface(pwalletMain);
        StartWalletBlockSteps(pwalletMain);
        // Set after the worker was started, since the hook only queues work for it.
        // PrepareShutdown goes the other way and clears the hook first.
        pfnWalletBlockSteps = &WalletBlockSteps;

        CBlockIndex* pindexRescan = nullptr;
        {
            LOCK(cs_main);
            // Genesis is the fallback: it stands with -rescan and also when the wallet has no
            // record of its last block. Otherwise the scan begins where the wallet's recorded
            // chain leaves the active one, which covers blocks that were reorganised away.
            pindexRescan = chainActive.Genesis();
            if (!GetBoolArg("-rescan", false)) {
                CWalletDB walletdb(strWalletName, "r+");
                CBlockLocator locator;
                if (walletdb.ReadBestBlock(locator)) pindexRescan = FindForkInActiveChain(locator);
            }
        }
        CBlockIndex* pindexTip = nullptr;
        {
            LOCK(cs_main);
            pindexTip = chainActive.Tip();
        }
        // Without a tip there is nothing to scan. When the wallet is already at the tip, the two
        // pointers are equal and the scan is skipped. With a tip at 1000 and a start at 900, the
        // log reports the last 100 blocks.
        if (pindexTip && pindexTip != pindexRescan) {
            InitMessage(_("Rescanning..."));
            const int nRescanHeight = pindexRescan ? pindexRescan->nHeight : 0;
            LogPrintf("Rescanning last %i blocks (from block %i)...\n", pindexTip->nHeight - nRescanHeight, nRescanHeight);
            nStart = GetTimeMillis();
            if (pwalletMain->ScanForWalletTransactions(pindexRescan, true) < 0)
                return InitError(_("Error rescanning the wallet: a block could not be read from disk. Restart with -reindex to rebuild the block files."));
            LogPrintf(" rescan      %15dms\n", GetTimeMillis() - nStart);
            {
                // Records the new position only after a successful scan. A scan that failed has
                // returned above, so the next start begins at the old position again.
                LOCK(cs_main);
                pwalletMain->SetBestChain(chainActive.GetLocator());
            }
            nWalletDBUpdated++;

            // Mode 2 asks for the extra data to be dropped, so nothing is restored. In the other
            // modes the rescan has found the transactions again but knows only what the chain
            // holds; labels, order forms, times and accounts come from the zapped copies.
            if (GetBoolArg("-zapwallettxes", false) && GetArg("-zapwallettxes", "1") != "2") {
                LOCK(pwalletMain->cs_wallet);
                for (const CWalletTx& wtxOld : vWtxZapped) {
                    const uint256 hash = wtxOld.GetHash();
                    std::map<uint256, CWalletTx>::iterator mi = pwalletMain->mapWallet.find(hash);
                    // A zapped transaction that the scan did not find is not put back here,
                    // because it is in no block the scan read.
                    if (mi != pwalletMain->mapWallet.end()) {
                        CWalletTx& wtx = mi->second;
                        wtx.mapValue = wtxOld.mapValue;
                        wtx.vOrderForm = wtxOld.vOrderForm;
                        wtx.nTimeReceived = wtxOld.nTimeReceived;
                        wtx.nTimeSmart = wtxOld.nTimeSmart;
                        wtx.fFromMe = wtxOld.fFromMe;
                        wtx.strFromAccount = wtxOld.strFromAccount;
                        wtx.nOrderPos = wtxOld.nOrderPos;
                        wtx.WriteToDisk();
                    }
                }
                // The loop changed nOrderPos directly in the entries, so the wallet is told that
                // its order of transactions is no longer the one it had.
                pwalletMain->MarkTxOrderChanged();
                // Those in no block (a peer's pool may still hold them) keep their place should they come back.
                pwalletMain->KeepZappedUnfound(vWtxZapped);
            }
        }
    }

    // Step 31: block notification
    if (mapArgs.count("-blocknotify")) uiInterface.NotifyTipChanged.connect(BlockNotifyCallback);

    // Steps 32 to 34: best chain and import
    {
        CValidationState state;
        // A failure is only noted, and ends the start in step 40. In between, the import thread
        // and the caches are still set up.
        if (!ActivateBestChain(state)) strStartupErrors << "Failed to connect best block";
    }

    std::vector<fs::path> vImportFiles;
    if (mapArgs.count("-loadblock")) {
        for (const std::string& strFile : mapMultiArgs["-loadblock"])
            vImportFiles.push_back(strFile);
    }
    // boost::bind copies the list into the thread's function, so vImportFiles may go out of scope
    // while the import runs. As a member of the group the thread is interrupted and joined by
    // PrepareRestart.
    threadGroup.create_thread(boost::bind(&ThreadImport, vImportFiles));

    auto fnHaveTip = []() {
        LOCK(cs_main);
        return chainActive.Tip() != nullptr;
    };
    if (!fnHaveTip()) {
        LogPrintf("Waiting for genesis block to be imported...\n");
        // A fresh or rebuilt index has no tip until the import thread or block activation provides
        // one, and the steps below assume a chain. The lambda takes cs_main for each test only, so
        // the import can get the lock during the sleep. A stop request also ends the wait.
        while (!fRequestShutdown && !fnHaveTip())
            MilliSleep(10);
    }

    // Step 35: service caches
    InitMessage(_("Loading masternode cache..."));
    {
        // The database objects exist only for the read, while the data goes into the long-lived
        // globals. A missing or unreadable cache does not end the start, as these files are
        // written again at shutdown.
        CMasternodeDB mndb;
        LogCacheReadResult(mndb.Read(mnodeman), "Missing masternode cache file - mncache.dat, will try to recreate\n", "mncache.dat");
    }
    InitMessage(_("Loading budget cache..."));
    {
        CBudgetDB budgetdb;
        LogCacheReadResult(budgetdb.Read(budget), "Missing budget cache - budget.dat, will try to recreate\n", "budget.dat");
        budget.ResetSync();
        budget.ForgetSeen();
    }
    InitMessage(_("Loading masternode payment cache..."));
    {
        CMasternodePaymentDB mnpayments;
        LogCacheReadResult(mnpayments.Read(masternodePayments), "Missing masternode payment cache - mnpayments.dat, will try to recreate\n", "mnpayments.dat");
    }

    // Step 36: masternode role
    fMasterNode = GetBoolArg("-masternode", false);
    if ((fMasterNode || masternodeConfig.getCount() > -1) && !fTxIndex)
        return InitError("Enabling Masternode support requires turning on transaction indexing."
                         "Please add txindex=1 to your configuration and start with -reindex");
    if (fMasterNode) {
        LogPrintf("IS VEILMIX MASTER NODE\n");
        strMasterNodeAddr = GetArg("-masternodeaddr", "");
        LogPrintf(" addr %s\n", strMasterNodeAddr.c_str());
        if (!strMasterNodeAddr.empty()) {
            CService addrTest = CService(strMasterNodeAddr);
            if (!addrTest.IsValid()) return InitError("Invalid -masternodeaddr address: " + strMasterNodeAddr);
        }

        if (mapArgs.count("-masternodeprivkey")) WarnOfSecretOnCommandLine("-masternodeprivkey");
        // The text is copied out, then wiped from the option maps, and the copy is cleansed after
        // parsing. The results are tested after the wiping, so the error paths do not leave the
        // text behind in those places. The warning above has to come first, as it compares the
        // stored text.
        std::string strKeyText = GetArg("-masternodeprivkey", "");
        WipeSecretArg("-masternodeprivkey");
        if (strKeyText.empty())
            return InitError(_("You must specify a masternodeprivkey in the configuration. Please see documentation for help."));
        std::string strErrorMessage;
        CKey key;
        CPubKey pubkey;
        const bool fKeyOk = VeilmixSigner.SetKey(strKeyText, strErrorMessage, key, pubkey);
        OPENSSL_cleanse(&strKeyText[0], strKeyText.size());
        if (!fKeyOk) return InitError(_("Invalid masternodeprivkey. Please see documenation."));
        // Only the parsed key is kept, in locked memory; the text is gone.
        activeMasternode.keyMasternode = key;
        activeMasternode.pubKeyMasternode = pubkey;
        strMasterNodePrivKey.clear();
    }
    if (pwalletMain) {
        // The adapters are owned by the unique_ptrs, and the masternode and budget code get plain
        // pointers to them. Without a wallet those pointers stay as they are, and Shutdown clears
        // them before the adapters go.
        pMasternodeWallet.reset(new CMasternodeMainWallet(pwalletMain));
        activeMasternode.pwallet = pMasternodeWallet.get();
        pBudgetWallet.reset(new CBudgetMainWallet(pwalletMain));
        budget.pFeeWallet = pBudgetWallet.get();
    }

    // Step 37: budget mode and collateral locks
    strBudgetMode = GetArg("-budgetvotemode", "auto");
    if (GetBoolArg("-mnconflock", true) && pwalletMain) {
        LOCK(pwalletMain->cs_wallet);
        LogPrintf("Locking Masternodes:\n");
        for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
            LogPrintf("  %s %s\n", mne.getTxHash(), mne.getShownOutputIndex());
            int nIndex = 0;
            // The index is parsed from the file's text and must be a whole number from 0 up; the
            // check also makes the cast to an unsigned index below harmless for negative input. A
            // bad entry ends the start and is not skipped, so the user learns which masternode it
            // belongs to.
            if (!ParseInt32(mne.getOutputIndex(), &nIndex) || nIndex < 0)
                return InitError(strprintf(_("Invalid output index '%s' of masternode '%s' in %s"), mne.getShownOutputIndex(),
                                           mne.getShownAlias(), GetMasternodeConfigFile().string()));
            COutPoint outpoint = COutPoint(uint256(mne.getTxHash()), (uint32_t)nIndex);
            // A locked coin is left out when the wallet chooses inputs, so an ordinary payment
            // does not spend the collateral of a configured masternode.
            pwalletMain->LockCoin(outpoint);
        }
    }

    // Step 38: mixing and instant-lock options
    ReadVeilmixOptions();
    fEnableFlashlock = GetBoolArg("-enableFlashlock", fEnableFlashlock);
    nFlashlockDepth = (int)GetArg("-Flashlockdepth", nFlashlockDepth);
    nFlashlockDepth = std::min(std::max(nFlashlockDepth, 0), 60);
    fLiteMode = GetBoolArg("-litemode", false);
    // Tested here because only now are both options known; fMasterNode was read in step 36.
    if (fMasterNode && fLiteMode) return InitError("You can not start a masternode in litemode");
    LogPrintf("fLiteMode %d\n", fLiteMode);
    LogPrintf("nFlashlockDepth %d\n", nFlashlockDepth);
    LogPrintf("Veilmix rounds %d\n", nVeilmixRounds);
    LogPrintf("Anonymize TLX Amount %d\n", nAnonymizeTLXAmount);
    LogPrintf("Budget Mode %s\n", strBudgetMode.c_str());

    // Step 39: denominations, maintenance
    VeilmixDenominations.push_back((10000 * COIN) + 10000000);
    // The extra over the round amount keeps one ratio down the list, 1000 units for a whole coin:
    // 1000 coins carry 1000000 more and a tenth of a coin carries 100. The entries are appended
    // from largest to smallest, so running this twice would double the list.
    VeilmixDenominations.push_back((1000 * COIN) + 1000000);
    VeilmixDenominations.push_back((100 * COIN) + 100000);
    VeilmixDenominations.push_back((10 * COIN) + 10000);
    VeilmixDenominations.push_back((1 * COIN) + 1000);
    VeilmixDenominations.push_back((COIN / 10) + 100);
    VeilmixPool.SetCollateralAddress(Params().PoolCollateralAddress());
    if (pwalletMain) {
        // The pool only tries the wallet's lock: it may hold its own, which comes first.
        CWallet* pwallet = pwalletMain;
        // The callback keeps a copy of the wallet pointer, so Shutdown must replace it before the
        // wallet is deleted. A false result means the wallet was busy and no coin was unlocked;
        // the inputs are released either all together under the lock or not at all.
        VeilmixPool.SetWalletUnlocker([pwallet](const std::vector<CTxIn>& vin) {
            TRY_LOCK(pwallet->cs_wallet, lockWallet);
            if (!lockWallet) return false;
            for (const CTxIn& in : vin)
                pwallet->UnlockCoin(in.prevout);
            return true;
        });
        InstallVeilmixWallet(pwallet);
    }
    threadGroup.create_thread(boost::bind(&ThreadCheckVeilmixPool));

    // Step 40: disk space, collected errors
    if (!CheckDiskSpace()) return false;
    // The last point at which the collected errors can stop the start, before connections to peers
    // are opened and mining begins.
    if (!strStartupErrors.str().empty()) return InitError(strStartupErrors.str());

    // Step 41: network and miners
    RandAddSeedPerfmon();
    {
        LOCK(cs_main);
        LogPrintf("mapBlockIndex.size() = %u\n", (unsigned int)mapBlockIndex.size());
        LogPrintf("chainActive.Height() = %d\n", chainActive.Height());
    }
    {
        size_t nKeyPool = 0, nWallet = 0, nAddressBook = 0;
        if (pwalletMain) {
            // The three sizes are copied under the wallet's lock, because other threads may change
            // these containers by now. Without a wallet they are logged as 0.
            LOCK(pwalletMain->cs_wallet);
            nKeyPool = pwalletMain->setKeyPool.size();
            nWallet = pwalletMain->mapWallet.size();
            nAddressBook = pwalletMain->mapAddressBook.size();
        }
        LogPrintf("setKeyPool.size() = %u\n", (unsigned int)nKeyPool);
        LogPrintf("mapWallet.size() = %u\n", (unsigned int)nWallet);
        LogPrintf("mapAddressBook.size() = %u\n", (unsigned int)nAddressBook);
    }

    // The staking loop lives above the network's layer; StartNode starts it through this hook.
    pfnThreadStakeMinter = &ThreadStakeMinter;
    // From here on peers can send blocks and transactions, so the chain, wallet, caches and hooks
    // set up above have to be in place.
    StartNode(threadGroup);

    if (pwalletMain) GenerateNorvanes(GetBoolArg("-gen", false), pwalletMain, (int)GetArg("-genproclimit", 1));

    // Step 42: end of warm-up. The wallet's unconfirmed transactions go back into the pool first:
    // a call answered before that would count their inputs as unspent.
    if (pwalletMain) pwalletMain->ReacceptWalletTransactions();
    // RPC calls are answered normally from here on; until now the server has been running in its
    // warm-up state. Everything a command may touch must be ready before this line.
    SetRPCWarmupFinished();
    InitMessage(_("Done loading"));
    // The file name is copied into the bound call, so the thread does not read it through the
    // wallet object later.
    if (pwalletMain) threadGroup.create_thread(boost::bind(&ThreadFlushWalletDB, pwalletMain->strWalletFile));

    // Step 43: started, unless a stop was asked for meanwhile
    return !fRequestShutdown;
}
