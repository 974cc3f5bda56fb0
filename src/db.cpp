#include "db.h"

#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

CDBEnv bitdb;

std::string DbVersionText()
{
    return DbEnv::version(nullptr, nullptr, nullptr);
}

std::function<bool(RewriteStep)> fnRewriteFaultForTest;
std::function<void()> fnWalletFileOpForTest;
std::function<void()> fnTrialRecoveryFaultForTest;

namespace {

/** Owner read and write only: the files may hold private keys in the clear. */
const int DB_FILE_MODE = S_IRUSR | S_IWUSR;

/** Suffix of the set-aside original while a rewritten copy takes its place. */
const char* const REWRITE_ASIDE_SUFFIX = ".rewrite-orig";

bool RewriteStepFails(RewriteStep step)
{
    NoteWalletFileOpForTest();
    return fnRewriteFaultForTest && fnRewriteFaultForTest(step);
}

/** Opens a library handle on a file of the environment: a file with database "main" on disk, a named database in memory. */
int OpenDbHandle(Db* pdb, const std::string& strFile, u_int32_t nFlags)
{
    if (bitdb.IsMock())
        return pdb->open(nullptr, nullptr, strFile.c_str(), DB_BTREE, nFlags, DB_FILE_MODE);
    return pdb->open(nullptr, strFile.c_str(), "main", DB_BTREE, nFlags, DB_FILE_MODE);
}

int RemoveDbFile(const std::string& strFile)
{
    NoteWalletFileOpForTest();
    if (bitdb.IsMock())
        return bitdb.dbEnvHandle->dbremove(nullptr, nullptr, strFile.c_str(), 0);
    return bitdb.dbEnvHandle->dbremove(nullptr, strFile.c_str(), nullptr, 0);
}

int RenameDbFile(const std::string& strFrom, const std::string& strTo)
{
    NoteWalletFileOpForTest();
    if (bitdb.IsMock())
        return bitdb.dbEnvHandle->dbrename(nullptr, nullptr, strFrom.c_str(), strTo.c_str(), 0);
    return bitdb.dbEnvHandle->dbrename(nullptr, strFrom.c_str(), nullptr, strTo.c_str(), 0);
}

/**
 * Removes a file the environment may not be able to open (a half-written copy): through the
 * environment first, then directly. True when the file is gone.
 */
bool RemoveLeftover(const std::string& strFile)
{
    if (bitdb.IsMock()) {
        int ret = RemoveDbFile(strFile);
        return ret == 0 || ret == ENOENT;
    }
    boost::filesystem::path path = boost::filesystem::path(bitdb.GetEnvDir()) / strFile;
    if (!boost::filesystem::exists(path))
        return true;
    if (RemoveDbFile(strFile) == 0)
        return true;
    boost::system::error_code ec;
    boost::filesystem::remove(path, ec);
    return !boost::filesystem::exists(path);
}

/**
 * Clears the bytes of every page of the open file that hold no data. The cache hands a new page
 * a buffer with whatever an earlier page left in it (say, a plain key of the file being
 * rewritten) and clears only its header, so without this a fresh copy can carry old secrets
 * in its unused space. Works on the cached pages, which the handle's close then writes.
 */
bool ClearUnusedPageBytes(Db* pdb)
{
    // Page layouts of the library's files in this machine's byte order: a 26-byte header with
    // the item count at 20, the start of the item area (or an overflow page's data length) at
    // 22 and the page type at 25; a btree meta page's fields end within its first 512 bytes.
    const size_t PAGE_HEADER_SIZE = 26;
    const size_t BTREE_META_SIZE = 512;
    enum { PAGE_INVALID = 0, PAGE_BTREE_INTERNAL = 3, PAGE_BTREE_LEAF = 5, PAGE_OVERFLOW = 7, PAGE_BTREE_META = 9,
           PAGE_DUPLICATE_LEAF = 12 };

    u_int32_t nPageSize = 0;
    if (pdb->get_pagesize(&nPageSize) != 0 || nPageSize < BTREE_META_SIZE)
        return false;
    DbMpoolFile* mpf = pdb->get_mpf();
    db_pgno_t nLastPage = 0;
    if (!mpf || mpf->get_last_pgno(&nLastPage) != 0)
        return false;
    for (db_pgno_t nPage = 0; nPage <= nLastPage; nPage++) {
        db_pgno_t nPageNo = nPage;
        unsigned char* pPage = nullptr;
        if (mpf->get(&nPageNo, nullptr, DB_MPOOL_DIRTY, &pPage) != 0 || !pPage)
            return false;
        uint16_t nEntries = 0, nHighOffset = 0;
        std::memcpy(&nEntries, pPage + 20, 2);
        std::memcpy(&nHighOffset, pPage + 22, 2);
        size_t nFrom = nPageSize, nTo = nPageSize;
        switch (pPage[25]) {
        case PAGE_BTREE_META:
            nFrom = BTREE_META_SIZE;
            break;
        case PAGE_BTREE_INTERNAL:
        case PAGE_BTREE_LEAF:
        case PAGE_DUPLICATE_LEAF:
            // Between the item index and the items.
            nFrom = PAGE_HEADER_SIZE + 2 * (size_t)nEntries;
            nTo = nHighOffset;
            break;
        case PAGE_OVERFLOW:
            nFrom = PAGE_HEADER_SIZE + (size_t)nHighOffset;
            break;
        case PAGE_INVALID:
            nFrom = PAGE_HEADER_SIZE;
            break;
        default:
            break;
        }
        if (nFrom < nTo && nTo <= nPageSize)
            std::memset(pPage + nFrom, 0, nTo - nFrom);
        if (mpf->put(pPage, DB_PRIORITY_UNCHANGED, 0) != 0)
            return false;
    }
    return true;
}

/** The library's error file, appended to and readable by the owner only. */
FILE* OpenErrorFile(const boost::filesystem::path& path)
{
    int fd = ::open(path.string().c_str(), O_WRONLY | O_APPEND | O_CREAT, DB_FILE_MODE);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

/** The settings every environment on disk is opened with, a trial recovery's among them. */
void ConfigureDiskEnv(DbEnv& env, const boost::filesystem::path& pathLogDir, FILE* fileErrOut)
{
    env.set_lg_dir(pathLogDir.string().c_str());
    env.set_cachesize(0, 0x100000, 1); // 1 MiB, one region
    env.set_lg_bsize(0x10000);
    env.set_lg_max(1048576);
    env.set_lk_max_locks(40000);
    env.set_lk_max_objects(40000);
    env.set_errfile(fileErrOut);
    env.set_flags(DB_AUTO_COMMIT, 1);
    env.set_flags(DB_TXN_WRITE_NOSYNC, 1);
    env.log_set_config(DB_LOG_AUTO_REMOVE, 1);
}

const u_int32_t DISK_ENV_OPEN_FLAGS = DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD;

/** Whether the directory holds a log file of the library ("log." and ten digits). */
bool HasLogFiles(const boost::filesystem::path& pathLogDir)
{
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(pathLogDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.size() > 4 && strName.compare(0, 4, "log.") == 0)
            return true;
    }
    return false;
}

/** Whether the file begins with the first page of a database file of the library (its magic number at byte 12). */
bool IsLibraryDbFile(const boost::filesystem::path& path)
{
    const int fd = ::open(path.string().c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    unsigned char buf[16];
    const bool fRead = ::read(fd, buf, sizeof(buf)) == (ssize_t)sizeof(buf);
    ::close(fd);
    if (!fRead)
        return false;
    // Btree, hash and queue files, in either byte order.
    const uint32_t nLittle = ReadLE32(buf + 12);
    const uint32_t nBig = ((uint32_t)buf[12] << 24) | ((uint32_t)buf[13] << 16) | ((uint32_t)buf[14] << 8) | buf[15];
    for (uint32_t nMagic : {0x053162u, 0x061561u, 0x042253u})
        if (nLittle == nMagic || nBig == nMagic)
            return true;
    return false;
}

/** How long a trial recovery may take before it counts as failed (it replays no more than the logs since the last checkpoint). */
const int64_t TRIAL_RECOVERY_TIMEOUT_MS = 120 * 1000;
/** The trial process's exit status when the library refused to recover. */
const int TRIAL_REFUSED_EXIT = 2;

/**
 * Runs the library's recovery of the logs of the environment in strPath on a copy of the logs
 * and of the database files, in a child process: damaged logs can make the library's recovery
 * read far past its buffers and crash, which there takes only the child down. True when the
 * recovery of the copy succeeded; otherwise strWhy says what happened.
 */
bool TrialRecovery(const boost::filesystem::path& pathEnv, const boost::filesystem::path& pathLogDir, FILE* fileErrOut,
                   std::string& strWhy)
{
    namespace fs = boost::filesystem;
    const fs::path pathTrial = pathEnv / "database.trial";
    const fs::path pathTrialLogs = pathTrial / CDBEnv::LogDirName();
    boost::system::error_code ec;
    // Only ever this program's own copy, left by a start that ended during its trial.
    fs::remove_all(pathTrial, ec);
    if (::mkdir(pathTrial.string().c_str(), S_IRWXU) != 0 || ::mkdir(pathTrialLogs.string().c_str(), S_IRWXU) != 0) {
        strWhy = strprintf("no copy of them could be made to try their recovery: can't create %s: %s",
                           pathTrialLogs.string(), std::strerror(errno));
        fs::remove_all(pathTrial, ec);
        return false;
    }
    std::string strError;
    bool fCopied = true;
    for (fs::directory_iterator it(pathLogDir, ec), end; fCopied && !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->status()))
            fCopied = CopyToNewFile(it->path(), pathTrialLogs / it->path().filename(), it->path().filename().string(), false, strError);
    // The logs name the files they change by their names in the environment's directory.
    for (fs::directory_iterator it(pathEnv, ec), end; fCopied && !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->status()) && IsLibraryDbFile(it->path()))
            fCopied = CopyToNewFile(it->path(), pathTrial / it->path().filename(), it->path().filename().string(), false, strError);
    if (fCopied && ec) {
        strError = strprintf("can't list %s: %s", pathEnv.string(), ec.message());
        fCopied = false;
    }
    if (!fCopied) {
        strWhy = "no copy of them could be made to try their recovery: " + strError;
        fs::remove_all(pathTrial, ec);
        return false;
    }

    if (fileErrOut)
        std::fflush(fileErrOut);
    const std::string strTrial = pathTrial.string();
    const std::string strTrialLogs = pathTrialLogs.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only this thread goes on in the child, and a lock another thread held at the fork stays
        // held: nothing here logs or takes a lock of the program. Everything the library or a
        // crash report prints goes to the library's error file.
        const int fdOut = fileErrOut ? ::dup(fileno(fileErrOut)) : ::open("/dev/null", O_WRONLY);
        if (fdOut >= 0) {
            ::dup2(fdOut, STDOUT_FILENO);
            ::dup2(fdOut, STDERR_FILENO);
        }
        FILE* fileChildErr = fdOut >= 0 ? fdopen(fdOut, "a") : nullptr;
        if (fnTrialRecoveryFaultForTest)
            fnTrialRecoveryFaultForTest();
        int ret;
        {
            DbEnv env(DB_CXX_NO_EXCEPTIONS);
            ConfigureDiskEnv(env, fs::path(strTrialLogs), fileChildErr);
            ret = env.open(strTrial.c_str(), DISK_ENV_OPEN_FLAGS | DB_RECOVER | DB_PRIVATE, DB_FILE_MODE);
            env.close(0);
        }
        if (fileChildErr)
            std::fflush(fileChildErr);
        ::_exit(ret == 0 ? 0 : TRIAL_REFUSED_EXIT);
    }
    if (pid < 0) {
        strWhy = strprintf("no process to try their recovery could be started: %s", std::strerror(errno));
        fs::remove_all(pathTrial, ec);
        return false;
    }

    int nStatus = 0;
    bool fEnded = false;
    const int64_t nDeadline = GetTimeMillis() + TRIAL_RECOVERY_TIMEOUT_MS;
    while (true) {
        const pid_t r = ::waitpid(pid, &nStatus, WNOHANG);
        if (r == pid) {
            fEnded = true;
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
        if (GetTimeMillis() >= nDeadline)
            break;
        // Not an interruption point: the child must be waited for.
        ::usleep(10 * 1000);
    }
    if (!fEnded) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
    }
    fs::remove_all(pathTrial, ec);

    if (!fEnded) {
        strWhy = strprintf("the library's recovery of them did not end within %d seconds",
                           (int)(TRIAL_RECOVERY_TIMEOUT_MS / 1000));
        return false;
    }
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        return true;
    if (WIFSIGNALED(nStatus))
        strWhy = strprintf("the library's recovery of them crashed (signal %d, %s)", WTERMSIG(nStatus),
                           strsignal(WTERMSIG(nStatus)));
    else if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == TRIAL_REFUSED_EXIT)
        strWhy = "the library refused to recover them (its reason is in db.log)";
    else
        strWhy = strprintf("the library's recovery of them failed (exit status %d; a report may be in db.log)",
                           WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1);
    return false;
}

} // namespace

std::string CopyErrorText(int nErr, const boost::filesystem::path& pathDir)
{
    switch (nErr) {
    case ENOSPC:
    case EDQUOT:
        return strprintf("no space left on the disk of %s (%s)", pathDir.string(), std::strerror(nErr));
    case ENOENT:
    case ENOTDIR:
        return strprintf("the folder %s does not exist (%s)", pathDir.string(), std::strerror(nErr));
    case EACCES:
    case EPERM:
    case EROFS:
        return strprintf("no permission to write in %s (%s)", pathDir.string(), std::strerror(nErr));
    default:
        return strprintf("%s (writing in %s)", std::strerror(nErr), pathDir.string());
    }
}

bool CopyToNewFile(const boost::filesystem::path& pathSrc, const boost::filesystem::path& pathDest,
                   const std::string& strSrcName, bool fSync, std::string& strErr)
{
    const int fdIn = ::open(pathSrc.string().c_str(), O_RDONLY);
    if (fdIn < 0) {
        strErr = strprintf("%s could not be read (%s)", strSrcName, std::strerror(errno));
        return false;
    }
    const boost::filesystem::path pathDir = pathDest.parent_path();
    const int fdOut = ::open(pathDest.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, DB_FILE_MODE);
    if (fdOut < 0) {
        strErr = CopyErrorText(errno, pathDir);
        ::close(fdIn);
        return false;
    }
    // The files may hold private keys: the buffer is wiped after use.
    unsigned char buf[65536];
    bool fOk = true;
    while (fOk) {
        const ssize_t nRead = ::read(fdIn, buf, sizeof(buf));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            strErr = strprintf("%s could not be read (%s)", strSrcName, std::strerror(errno));
            fOk = false;
        }
        if (nRead <= 0)
            break;
        for (ssize_t nDone = 0; fOk && nDone < nRead;) {
            const ssize_t nWritten = ::write(fdOut, buf + nDone, nRead - nDone);
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten <= 0) {
                strErr = CopyErrorText(nWritten < 0 ? errno : ENOSPC, pathDir);
                fOk = false;
            } else {
                nDone += nWritten;
            }
        }
    }
    OPENSSL_cleanse(buf, sizeof(buf));
    if (fOk && fSync && ::fsync(fdOut) != 0) {
        strErr = CopyErrorText(errno, pathDir);
        fOk = false;
    }
    if (::close(fdOut) != 0 && fOk) {
        strErr = CopyErrorText(errno, pathDir);
        fOk = false;
    }
    ::close(fdIn);
    return fOk;
}

CDBEnv::CDBEnv() : fEnvOpen(false), fEnvInMemory(false), fileErr(nullptr)
{
    ResetEnvHandle();
}

CDBEnv::~CDBEnv()
{
    EnvShutdown();
    mapFileUseCount.clear();
    mapOpenDb.clear();
}

void CDBEnv::ResetEnvHandle()
{
    dbEnvHandle.reset(new DbEnv(DB_CXX_NO_EXCEPTIONS));
}

bool CDBEnv::IsOpen() const
{
    LOCK(cs_db);
    return fEnvOpen;
}

bool CDBEnv::IsMock() const
{
    return fEnvInMemory;
}

std::string CDBEnv::GetEnvDir() const
{
    LOCK(cs_db);
    return strEnvDir;
}

void CDBEnv::EnvShutdown()
{
    LOCK(cs_db);
    if (!fEnvOpen)
        return;

    fEnvOpen = false;
    // A library handle left open would keep the environment from closing cleanly.
    for (auto& entry : mapOpenDb) {
        if (entry.second) {
            entry.second->close(0);
            delete entry.second;
            entry.second = nullptr;
        }
    }
    int ret = dbEnvHandle->close(0);
    if (ret != 0)
        LogPrintf("CDBEnv::EnvShutdown : Error %d shutting down database environment: %s\n", ret, DbEnv::strerror(ret));
    if (!fEnvInMemory)
        DbEnv(0).remove(strEnvDir.c_str(), 0);
    ResetEnvHandle();
    if (fileErr) {
        fclose(fileErr);
        fileErr = nullptr;
    }
    // Handles died with the environment; files no handle uses are forgotten with them.
    mapOpenDb.clear();
    for (auto it = mapFileUseCount.begin(); it != mapFileUseCount.end();) {
        if (it->second == 0)
            it = mapFileUseCount.erase(it);
        else
            ++it;
    }
}

void CDBEnv::Close()
{
    EnvShutdown();
}

bool CDBEnv::Open(const std::string& strPath)
{
    LOCK(cs_db);
    if (fEnvOpen)
        return true;

    boost::this_thread::interruption_point();

    strEnvDir = strPath;
    strOpenFailure.clear();
    boost::filesystem::path pathLogDir = boost::filesystem::path(strPath) / LogDirName();
    TryCreateDirectory(pathLogDir);
    boost::filesystem::path pathErrorFile = boost::filesystem::path(strPath) / "db.log";
    LogPrintf("CDBEnv::Open: LogDir=%s ErrorFile=%s\n", pathLogDir.string(), pathErrorFile.string());

    unsigned int nEnvFlags = 0;
    if (GetBoolArg("-privdb", true))
        nEnvFlags |= DB_PRIVATE;

    if (!fileErr)
        fileErr = OpenErrorFile(pathErrorFile);

    // Logs left by a process that did not stop are recovered at the open. Torn or damaged logs
    // can make that recovery crash the program, on every start: it is tried on a copy first.
    std::string strWhy;
    if (HasLogFiles(pathLogDir)) {
        LogPrintf("CDBEnv::Open: the program did not stop cleanly last time; trying the recovery of %s on a copy\n",
                  pathLogDir.string());
        if (!TrialRecovery(boost::filesystem::path(strPath), pathLogDir, fileErr, strWhy)) {
            strOpenFailure = strprintf("the database logs in %s cannot be recovered: %s", pathLogDir.string(), strWhy);
            if (fileErr) {
                fclose(fileErr);
                fileErr = nullptr;
            }
            return error("CDBEnv::Open : %s\n", strOpenFailure);
        }
    }

    ConfigureDiskEnv(*dbEnvHandle, pathLogDir, fileErr);
    int ret = dbEnvHandle->open(strPath.c_str(), DISK_ENV_OPEN_FLAGS | DB_RECOVER | nEnvFlags, DB_FILE_MODE);
    if (ret != 0) {
        // The library's handle is spent after a failed open; the caller may retry with a new one.
        dbEnvHandle->close(0);
        ResetEnvHandle();
        if (fileErr) {
            fclose(fileErr);
            fileErr = nullptr;
        }
        strOpenFailure = strprintf("the database environment in %s could not be opened: %s", strPath, DbEnv::strerror(ret));
        return error("CDBEnv::Open : Error %d opening database environment: %s\n", ret, DbEnv::strerror(ret));
    }

    fEnvOpen = true;
    fEnvInMemory = false;
    return true;
}

std::string CDBEnv::OpenFailure() const
{
    LOCK(cs_db);
    return strOpenFailure;
}

void CDBEnv::MakeMock()
{
    LOCK(cs_db);
    if (fEnvOpen)
        throw std::runtime_error("CDBEnv::MakeMock : Already initialized");

    boost::this_thread::interruption_point();

    LogPrint("db", "CDBEnv::MakeMock\n");

    dbEnvHandle->set_cachesize(1, 0, 1);
    dbEnvHandle->set_lg_bsize(10485760 * 4);
    dbEnvHandle->set_lg_max(10485760);
    dbEnvHandle->set_lk_max_locks(10000);
    dbEnvHandle->set_lk_max_objects(10000);
    dbEnvHandle->set_flags(DB_AUTO_COMMIT, 1);
    dbEnvHandle->log_set_config(DB_LOG_IN_MEMORY, 1);
    int ret = dbEnvHandle->open(nullptr,
                                DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD |
                                    DB_PRIVATE,
                                DB_FILE_MODE);
    if (ret > 0) {
        dbEnvHandle->close(0);
        ResetEnvHandle();
        throw std::runtime_error(strprintf("CDBEnv::MakeMock : Error %d opening database environment.", ret));
    }

    fEnvOpen = true;
    fEnvInMemory = true;
}

CDBEnv::VerifyResult CDBEnv::Verify(const std::string& strFile, recoverFunc_type recoverFunc)
{
    LOCK(cs_db);
    // Verifying a file that a handle has open would race with that handle's pages.
    assert(mapFileUseCount.count(strFile) == 0);

    Db db(dbEnvHandle.get(), 0);
    int result = db.verify(strFile.c_str(), nullptr, nullptr, 0);
    if (result == 0)
        return VERIFIED;
    if (recoverFunc == nullptr)
        return RECOVER_FAILED;

    bool fRecovered = (*recoverFunc)(*this, strFile);
    return fRecovered ? RECOVERED : RECOVER_FAILED;
}

void ParseSalvageDump(std::istream& in, std::vector<CDBEnv::KeyValPair>& vResult)
{
    // Header lines ("NAME=value", ended by "HEADER=END"), then data lines, each with one leading
    // blank, alternating key and value, ended by "DATA=END". Data lines before a header are the
    // file's list of its databases, not records. A damaged file's dump may lack the header
    // altogether: then every data line up to "DATA=END" is a record.
    std::vector<CDBEnv::KeyValPair> vSection;
    std::string strLine;
    std::string strKeyHex;
    bool fHaveKey = false;
    while (std::getline(in, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine == "DATA=END")
            break;
        if (strLine == "HEADER=END") {
            vSection.clear();
            fHaveKey = false;
            continue;
        }
        if (strLine.empty() || strLine[0] != ' ') {
            // A header line: a key without its value is dropped.
            fHaveKey = false;
            continue;
        }
        if (!fHaveKey) {
            strKeyHex = strLine;
            fHaveKey = true;
        } else {
            std::vector<unsigned char> vchKey = ParseHex(strKeyHex);
            std::vector<unsigned char> vchValue = ParseHex(strLine);
            fHaveKey = false;
            // The list's entry for the records' own database ("main" and its first page).
            static const std::vector<unsigned char> vchMain = {'m', 'a', 'i', 'n'};
            if (vchKey == vchMain && vchValue.size() == 4)
                continue;
            vSection.push_back(std::make_pair(std::move(vchKey), std::move(vchValue)));
        }
    }
    vResult.insert(vResult.end(), vSection.begin(), vSection.end());
}

namespace {

/**
 * The page size of a database file read as bytes: the one at which the most pages carry their
 * own number (the first page, which says the size, may be the damaged one). 0 when none does.
 */
size_t GuessPageSize(const std::vector<unsigned char>& vch)
{
    size_t nBest = 0, nBestCount = 0;
    for (size_t nSize = 512; nSize <= 65536; nSize *= 2) {
        size_t nCount = 0;
        for (size_t nPage = 1; (nPage + 1) * nSize <= vch.size(); nPage++)
            nCount += ReadLE32(&vch[nPage * nSize + 8]) == nPage;
        if (nCount > nBestCount) {
            nBest = nSize;
            nBestCount = nCount;
        }
    }
    return nBest;
}

/**
 * The bytes of the item at nOffset of the page: on the page, or along its chain of overflow
 * pages. False for a deleted item, an item of another kind or one that does not fit.
 */
bool ReadLeafItem(const std::vector<unsigned char>& vch, size_t nPageSize, size_t nPageStart, size_t nOffset,
                  std::vector<unsigned char>& vchItem)
{
    // Item kinds and the deleted flag of the type byte; overflow pages keep their data length where
    // other pages keep the start of their items.
    enum { ITEM_KEYDATA = 1, ITEM_OVERFLOW = 3, ITEM_DELETED = 0x80, PAGE_OVERFLOW = 7 };
    const size_t PAGE_HEADER_SIZE = 26;
    if (nOffset < PAGE_HEADER_SIZE || nOffset + 3 > nPageSize)
        return false;
    const unsigned char* pItem = &vch[nPageStart + nOffset];
    const uint8_t nType = pItem[2];
    if (nType & ITEM_DELETED)
        return false;
    if (nType == ITEM_KEYDATA) {
        const size_t nLen = ReadLE16(pItem);
        if (nOffset + 3 + nLen > nPageSize)
            return false;
        vchItem.assign(pItem + 3, pItem + 3 + nLen);
        return true;
    }
    if (nType != ITEM_OVERFLOW || nOffset + 12 > nPageSize)
        return false;
    uint32_t nNext = ReadLE32(pItem + 4);
    const size_t nTotal = ReadLE32(pItem + 8);
    const size_t nPages = vch.size() / nPageSize;
    vchItem.clear();
    for (size_t nHops = 0; vchItem.size() < nTotal && nHops < nPages; nHops++) {
        if (nNext == 0 || nNext >= nPages)
            return false;
        const unsigned char* pPage = &vch[(size_t)nNext * nPageSize];
        if (pPage[25] != PAGE_OVERFLOW || ReadLE32(pPage + 8) != nNext)
            return false;
        const size_t nLen = ReadLE16(pPage + 22);
        if (PAGE_HEADER_SIZE + nLen > nPageSize || vchItem.size() + nLen > nTotal)
            return false;
        vchItem.insert(vchItem.end(), pPage + PAGE_HEADER_SIZE, pPage + PAGE_HEADER_SIZE + nLen);
        nNext = ReadLE32(pPage + 16);
    }
    return vchItem.size() == nTotal;
}

} // namespace

void ReadLeafPageRecords(const std::vector<unsigned char>& vch, std::vector<CDBEnv::KeyValPair>& vResult)
{
    enum { PAGE_BTREE_LEAF = 5 };
    const size_t nPageSize = GuessPageSize(vch);
    if (nPageSize == 0)
        return;
    for (size_t nPage = 1; (nPage + 1) * nPageSize <= vch.size(); nPage++) {
        const size_t nStart = nPage * nPageSize;
        // A page that does not carry its own number is not one this reading can trust.
        if (vch[nStart + 25] != PAGE_BTREE_LEAF || ReadLE32(&vch[nStart + 8]) != nPage)
            continue;
        const size_t nEntries = ReadLE16(&vch[nStart + 20]);
        if (nEntries % 2 != 0 || 26 + 2 * nEntries > nPageSize)
            continue;
        // Keys and values alternate in the page's index.
        for (size_t i = 0; i < nEntries; i += 2) {
            CDBEnv::KeyValPair row;
            if (ReadLeafItem(vch, nPageSize, nStart, ReadLE16(&vch[nStart + 26 + 2 * i]), row.first) &&
                ReadLeafItem(vch, nPageSize, nStart, ReadLE16(&vch[nStart + 26 + 2 * i + 2]), row.second))
                vResult.push_back(std::move(row));
        }
    }
}

bool ReadLeafPageRecordsOfFile(const boost::filesystem::path& path, std::vector<CDBEnv::KeyValPair>& vResult)
{
    std::vector<unsigned char> vch;
    FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file)
        return false;
    unsigned char buf[65536];
    size_t nRead;
    while ((nRead = std::fread(buf, 1, sizeof(buf), file)) > 0)
        vch.insert(vch.end(), buf, buf + nRead);
    const bool fOk = !std::ferror(file);
    std::fclose(file);
    OPENSSL_cleanse(buf, sizeof(buf));
    if (fOk)
        ReadLeafPageRecords(vch, vResult);
    if (!vch.empty())
        OPENSSL_cleanse(vch.data(), vch.size());
    return fOk;
}

CPageLogScan ScanPageLogNumbers(const std::vector<unsigned char>& vch, uint32_t nEndFile, uint32_t nEndOffset)
{
    CPageLogScan scan;
    if (vch.size() < 512)
        return scan;
    // The first page says the page size; a damaged one leaves it to the pages themselves.
    scan.nPageSize = ReadLE32(&vch[20]);
    if (scan.nPageSize < 512 || scan.nPageSize > 65536 || (scan.nPageSize & (scan.nPageSize - 1)) != 0)
        scan.nPageSize = GuessPageSize(vch);
    // Every page header begins with its log sequence number: the log file's number and the
    // offset in it. File 0 marks a page that names no log record.
    for (size_t nStart = 0; scan.nPageSize && nStart + scan.nPageSize <= vch.size(); nStart += scan.nPageSize) {
        const uint32_t nFile = ReadLE32(&vch[nStart]), nOffset = ReadLE32(&vch[nStart + 4]);
        if (nFile == 0)
            continue;
        scan.nLogged++;
        scan.vLoggedPageStarts.push_back(nStart);
        // A record the log holds begins before its end.
        if (nFile > nEndFile || (nFile == nEndFile && nOffset >= nEndOffset)) {
            if (scan.nAhead++ == 0) {
                scan.nFirstAheadFile = nFile;
                scan.nFirstAheadOffset = nOffset;
            }
        }
    }
    return scan;
}

bool ResetFileAheadOfLog(CDBEnv& dbenv, const std::string& strFile, std::string& strWhy)
{
    LOCK(dbenv.cs_db);
    if (dbenv.IsMock() || !dbenv.IsOpen())
        return false;
    const boost::filesystem::path path = dbenv.Directory() / strFile;
    const int fd = ::open(path.string().c_str(), O_RDWR);
    if (fd < 0)
        return false;
    std::vector<unsigned char> vch;
    unsigned char buf[65536];
    ssize_t nRead;
    while ((nRead = ::read(fd, buf, sizeof(buf))) > 0)
        vch.insert(vch.end(), buf, buf + nRead);
    OPENSSL_cleanse(buf, sizeof(buf));

    DB_LOG_STAT* pstat = nullptr;
    bool fReset = false;
    if (nRead == 0 && dbenv.dbEnvHandle->log_stat(&pstat, 0) == 0 && pstat) {
        const uint32_t nEndFile = pstat->st_cur_file, nEndOffset = pstat->st_cur_offset;
        free(pstat);
        const CPageLogScan scan = ScanPageLogNumbers(vch, nEndFile, nEndOffset);
        if (scan.nAhead > 0) {
            strWhy = strprintf("%u of its pages name log records up to %u/%u, past the end of the logs at %u/%u",
                               (unsigned int)scan.nAhead, scan.nFirstAheadFile, scan.nFirstAheadOffset, nEndFile,
                               nEndOffset);
            // The logs that held those records are gone: no page's number names anything the
            // logs now hold, so all of them are reset, as a flush would have done.
            bool fWritten = true;
            for (size_t nStart : scan.vLoggedPageStarts) {
                unsigned char lsn[8] = {0, 0, 0, 0, 1, 0, 0, 0};
                fWritten = fWritten && ::pwrite(fd, lsn, sizeof(lsn), (off_t)nStart) == (ssize_t)sizeof(lsn);
            }
            fWritten = fWritten && ::fsync(fd) == 0;
            if (!fWritten)
                strWhy += "; their numbers could not be reset";
            LogPrintf("ResetFileAheadOfLog : %s: %s (%u pages reset)\n", strFile, strWhy, (unsigned int)scan.nLogged);
            fReset = true;
        }
    }
    ::close(fd);
    if (!vch.empty())
        OPENSSL_cleanse(vch.data(), vch.size());
    return fReset;
}

namespace {
CCriticalSection cs_walletFileFailure;
/** The failure being told to the user; empty while writes succeed. */
std::string strWalletFileFailureNow;
std::atomic<bool> fWalletFileFailing{false};
std::atomic<unsigned int> nWalletFileFailures{0};

/** The calling thread's own failures: how many, and the texts of the last few with their numbers. */
struct CThreadFileFailures {
    static const size_t MAX_KEPT = 8;
    unsigned int nCount = 0;
    std::deque<std::pair<unsigned int, std::string>> dqRecent;
};
thread_local CThreadFileFailures threadFileFailures;
thread_local int nWritesForOthersDepth = 0;
} // namespace

CWalletFileWritesForOthers::CWalletFileWritesForOthers()
{
    ++nWritesForOthersDepth;
}

CWalletFileWritesForOthers::~CWalletFileWritesForOthers()
{
    --nWritesForOthersDepth;
}

std::function<void(const std::string&)> fnWalletFileFailureNotice;
std::function<int(const char* pszWhat)> fnWalletFileFaultForTest;

std::string WalletFileFailureText(const std::string& strWhat, int nError)
{
    switch (nError) {
    case ENOSPC:
    case EDQUOT:
        return strprintf(_("Error: the wallet file could not be written (%s): the disk is full. The change was not "
                           "saved. Free space on the disk of the data directory, then try again."),
                         strWhat);
    case EACCES:
    case EPERM:
    case EROFS:
        return strprintf(_("Error: the wallet file could not be written (%s): the program may not write wallet.dat "
                           "or its folder. The change was not saved. Make both writable for the user that runs the "
                           "program, then try again."),
                         strWhat);
    default:
        return strprintf(_("Error: the wallet file could not be written (%s). Changes to the wallet since then may "
                           "be lost. Stop the program and start it again with -salvagewallet; if the wallet still "
                           "fails, restore wallet.dat from a backup."),
                         strWhat);
    }
}

void NoteWalletFileFailure(const std::string& strWhat, int nError, bool fCallersWrite)
{
    const std::string strText = WalletFileFailureText(strWhat, nError);
    bool fTell = false;
    {
        LOCK(cs_walletFileFailure);
        fTell = strWalletFileFailureNow.empty();
        if (fTell)
            strWalletFileFailureNow = strText;
        fWalletFileFailing = true;
        nWalletFileFailures++;
    }
    if (fCallersWrite && nWritesForOthersDepth == 0) {
        CThreadFileFailures& mine = threadFileFailures;
        mine.dqRecent.emplace_back(++mine.nCount, strText);
        if (mine.dqRecent.size() > CThreadFileFailures::MAX_KEPT)
            mine.dqRecent.pop_front();
    }
    LogPrintf("Wallet database failure: %s\n", strWhat);
    if (fTell && fnWalletFileFailureNotice)
        fnWalletFileFailureNotice(strText);
}

void NoteWalletFileWritten()
{
    // Every write handle's close gets here: nothing to do unless a failure is being told.
    if (!fWalletFileFailing.load())
        return;
    bool fTell = false;
    {
        LOCK(cs_walletFileFailure);
        fTell = !strWalletFileFailureNow.empty();
        strWalletFileFailureNow.clear();
        fWalletFileFailing = false;
    }
    if (!fTell)
        return;
    LogPrintf("Wallet database: writes reach the disk again\n");
    if (fnWalletFileFailureNotice)
        fnWalletFileFailureNotice(std::string());
}

unsigned int WalletFileFailureCount()
{
    return nWalletFileFailures.load();
}

unsigned int WalletFileFailureCountOnThisThread()
{
    return threadFileFailures.nCount;
}

std::string WalletFileFailureMessageOnThisThread(unsigned int nSince)
{
    const CThreadFileFailures& mine = threadFileFailures;
    if (mine.nCount <= nSince || mine.dqRecent.empty())
        return std::string();
    // The first one after nSince, or the oldest still kept when more failed since.
    for (const auto& failure : mine.dqRecent)
        if (failure.first > nSince)
            return failure.second;
    return mine.dqRecent.back().second;
}

std::string WalletFileFailureMessage()
{
    LOCK(cs_walletFileFailure);
    return strWalletFileFailureNow;
}

bool CDBEnv::Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult)
{
    return Salvage(strFile, fAggressive, vResult, false);
}

bool CDBEnv::Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult, bool fPartialToo)
{
    LOCK(cs_db);
    assert(mapFileUseCount.count(strFile) == 0);

    u_int32_t flags = DB_SALVAGE;
    if (fAggressive)
        flags |= DB_AGGRESSIVE;

    std::stringstream strDump;

    Db db(dbEnvHandle.get(), 0);
    int result = db.verify(strFile.c_str(), nullptr, &strDump, flags);
    if (result == DB_VERIFY_BAD) {
        LogPrintf("CDBEnv::Salvage : Database salvage found errors, all data may not be recoverable.\n");
        if (!fAggressive) {
            LogPrintf("CDBEnv::Salvage : Rerun with aggressive mode to ignore errors and continue.\n");
            if (fPartialToo)
                ParseSalvageDump(strDump, vResult);
            return false;
        }
    }
    if (result != 0 && result != DB_VERIFY_BAD) {
        LogPrintf("CDBEnv::Salvage : Database salvage failed with result %d.\n", result);
        return false;
    }

    ParseSalvageDump(strDump, vResult);
    return (result == 0);
}

void CDBEnv::CloseDb(const std::string& strFile)
{
    LOCK(cs_db);
    auto it = mapOpenDb.find(strFile);
    if (it != mapOpenDb.end() && it->second != nullptr) {
        Db* pdb = it->second;
        pdb->close(0);
        delete pdb;
        it->second = nullptr;
    }
}

bool CDBEnv::RemoveDb(const std::string& strFile)
{
    LOCK(cs_db);
    CloseDb(strFile);
    int rc = fEnvInMemory ? dbEnvHandle->dbremove(nullptr, nullptr, strFile.c_str(), DB_AUTO_COMMIT)
                          : dbEnvHandle->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT);
    return (rc == 0);
}

bool CDBEnv::CheckpointLSN(const std::string& strFile, std::string* pstrError)
{
    NoteWalletFileOpForTest();
    int ret = WalletFileFaultForTest("checkpoint");
    if (ret == 0)
        ret = dbEnvHandle->txn_checkpoint(0, 0, 0);
    if (ret == 0 && !fEnvInMemory)
        ret = dbEnvHandle->lsn_reset(strFile.c_str(), 0);
    // A file never created has nothing to reset.
    if (ret == 0 || ret == ENOENT) {
        NoteWalletFileWritten();
        return true;
    }
    const std::string strWhat = strprintf("checkpoint of %s: %s", strFile, DbEnv::strerror(ret));
    NoteWalletFileFailure(strWhat, ret, false);
    if (pstrError)
        *pstrError = strWhat;
    return false;
}

bool CDBEnv::SyncLog()
{
    NoteWalletFileOpForTest();
    // The library serializes the syncs itself, and a sync finding its records already on disk
    // returns at once; cs_db is not held across the wait, which would hold up every handle's
    // open meanwhile.
    if (!IsOpen())
        return false;
    int ret = WalletFileFaultForTest("sync");
    if (ret == 0)
        ret = dbEnvHandle->log_flush(nullptr);
    if (ret != 0) {
        LogPrintf("CDBEnv::SyncLog : %s\n", DbEnv::strerror(ret));
        // The caller syncs to count its own writes as done.
        NoteWalletFileFailure(strprintf("sync of the log: %s", DbEnv::strerror(ret)), ret);
        return false;
    }
    return true;
}

DbTxn* CDBEnv::BeginTxn(int nFlags)
{
    DbTxn* ptxn = nullptr;
    int ret = dbEnvHandle->txn_begin(nullptr, &ptxn, nFlags);
    if (!ptxn || ret != 0)
        return nullptr;
    return ptxn;
}

void CDBEnv::Flush(bool fShutdown)
{
    int64_t nStart = GetTimeMillis();
    // Flush log data to the actual data file on all files that are not in use.
    LogPrint("db", "CDBEnv::Flush : Flush(%s)%s\n", fShutdown ? "true" : "false",
             fEnvOpen ? "" : " database not started");
    if (!fEnvOpen)
        return;
    {
        LOCK(cs_db);
        auto mi = mapFileUseCount.begin();
        while (mi != mapFileUseCount.end()) {
            std::string strFile = mi->first;
            int nRefCount = mi->second;
            LogPrint("db", "CDBEnv::Flush : Flushing %s (refcount = %d)...\n", strFile, nRefCount);
            if (nRefCount == 0) {
                CloseDb(strFile);
                LogPrint("db", "CDBEnv::Flush : %s checkpoint\n", strFile);
                dbEnvHandle->txn_checkpoint(0, 0, 0);
                LogPrint("db", "CDBEnv::Flush : %s detach\n", strFile);
                if (!fEnvInMemory)
                    dbEnvHandle->lsn_reset(strFile.c_str(), 0);
                LogPrint("db", "CDBEnv::Flush : %s closed\n", strFile);
                mapFileUseCount.erase(mi++);
            } else {
                mi++;
            }
        }
        LogPrint("db", "CDBEnv::Flush : Flush(%s)%s took %15dms\n", fShutdown ? "true" : "false",
                 fEnvOpen ? "" : " database not started", GetTimeMillis() - nStart);
        if (fShutdown) {
            char** listp;
            if (mapFileUseCount.empty()) {
                dbEnvHandle->log_archive(&listp, DB_ARCH_REMOVE);
                bool fInMemory = fEnvInMemory;
                std::string strDir = strEnvDir;
                Close();
                if (!fInMemory) {
                    boost::system::error_code ec;
                    boost::filesystem::remove_all(boost::filesystem::path(strDir) / LogDirName(), ec);
                }
            }
        }
    }
}

//
// CDB
//

void CDB::NoteFailure(const char* pszWhat, int ret, bool fCallersWrite) const
{
    NoteWalletFileFailure(strprintf("%s of %s: %s", pszWhat, strFile, DbEnv::strerror(ret)), ret, fCallersWrite);
}

void CDB::AssertWritable(const char* pszWhat)
{
    // A write through a read-only handle is a programming error, not a runtime condition.
    LogPrintf("%s\n", pszWhat);
    fprintf(stderr, "%s\n", pszWhat);
    std::abort();
}

CDB::CDB(const std::string& strFilename, const char* pszMode)
    : pDbHandle(nullptr), pActiveTxn(nullptr), fLogSynced(false), fWrote(false)
{
    const std::string strMode = pszMode ? pszMode : "";
    fReadOnlyHandle = (strMode.find('+') == std::string::npos && strMode.find('w') == std::string::npos);
    if (strFilename.empty())
        return;

    bool fCreate = strMode.find('c') != std::string::npos;
    unsigned int nFlags = DB_THREAD;
    if (fCreate)
        nFlags |= DB_CREATE;

    {
        LOCK(bitdb.cs_db);
        if (!bitdb.IsOpen() && !bitdb.Open(GetDataDir().string()))
            throw std::runtime_error("CDB : Failed to open database environment.");

        strFile = strFilename;
        ++bitdb.mapFileUseCount[strFile];
        pDbHandle = bitdb.mapOpenDb[strFile];
        if (pDbHandle == nullptr) {
            Db* pdb = new Db(bitdb.dbEnvHandle.get(), 0);

            if (bitdb.IsMock()) {
                DbMpoolFile* mpf = pdb->get_mpf();
                int ret = mpf->set_flags(DB_MPOOL_NOFILE, 1);
                if (ret != 0) {
                    pdb->close(0);
                    delete pdb;
                    --bitdb.mapFileUseCount[strFile];
                    throw std::runtime_error(
                        strprintf("CDB : Failed to configure for no temp file backing for database %s", strFile));
                }
            }

            int ret = WalletFileFaultForTest("open");
            if (ret == 0)
                ret = OpenDbHandle(pdb, strFile, nFlags);
            if (ret != 0) {
                pdb->close(0);
                delete pdb;
                --bitdb.mapFileUseCount[strFile];
                std::string strName = strFile;
                strFile = "";
                // Opening a file that is not there, without creating it, is an answer (the
                // caller looks for the file), not a failure of the file.
                if (ret == ENOENT && !fCreate)
                    throw std::runtime_error(strprintf("CDB : Error %d, can't open database %s", ret, strName));
                // A refused open is told as a refused write is: the user hears why and what to
                // do, and the call that needed the file fails with that.
                const std::string strWhat = strprintf("open of %s: %s", strName, DbEnv::strerror(ret));
                NoteWalletFileFailure(strWhat, ret);
                throw std::runtime_error(WalletFileFailureText(strWhat, ret));
            }
            pDbHandle = pdb;

            if (fCreate && !Exists(std::string("version"))) {
                bool fTmp = fReadOnlyHandle;
                fReadOnlyHandle = false;
                Write(std::string("version"), DB_FILE_VERSION);
                fReadOnlyHandle = fTmp;
            }

            bitdb.mapOpenDb[strFile] = pDbHandle;
        }
    }
}

namespace {
thread_local int nCheckpointBatchDepth = 0;
} // namespace

CDBCheckpointBatch::CDBCheckpointBatch()
{
    ++nCheckpointBatchDepth;
}

CDBCheckpointBatch::~CDBCheckpointBatch()
{
    if (--nCheckpointBatchDepth > 0)
        return;
    LOCK(bitdb.cs_db);
    // A wallet without a file never opened the environment: there is nothing to checkpoint.
    if (bitdb.dbEnvHandle && bitdb.IsOpen()) {
        int ret = WalletFileFaultForTest("checkpoint");
        if (ret == 0)
            ret = bitdb.dbEnvHandle->txn_checkpoint(0, 0, 0);
        if (ret != 0)
            NoteWalletFileFailure(strprintf("checkpoint of the batch's writes: %s", DbEnv::strerror(ret)), ret);
        else
            NoteWalletFileWritten();
    }
}

bool CDBCheckpointBatch::Active()
{
    return nCheckpointBatchDepth > 0;
}

void CDB::Flush()
{
    if (pActiveTxn)
        return;

    // A read-only handle, one whose writes are already in the log on disk, or any inside a
    // batch, checkpoints only once enough log or time has built up.
    unsigned int nMinutes = 0;
    if (fReadOnlyHandle || fLogSynced || CDBCheckpointBatch::Active())
        nMinutes = 1;

    int ret = WalletFileFaultForTest("checkpoint");
    if (ret == 0)
        ret = bitdb.dbEnvHandle->txn_checkpoint(nMinutes ? GetArg("-dblogsize", 100) * 1024 : 0, nMinutes, 0);
    if (ret != 0) {
        // Only writes of this handle not yet synced to the log can be lost with it; otherwise
        // it was work for other handles' writes, which their own calls have already answered.
        NoteFailure("checkpoint", ret, fWrote && !fLogSynced);
    } else if (nMinutes == 0 && fWrote) {
        // This handle's writes are in the file: writes reach the disk. A close that wrote
        // nothing proves nothing, as the library skips a checkpoint with nothing to do.
        NoteWalletFileWritten();
    }
}

bool CDB::SyncLog()
{
    if (!pDbHandle || pActiveTxn)
        return false;
    if (!bitdb.SyncLog())
        return false;
    fLogSynced = true;
    return true;
}

bool CDB::LeaveLogSyncToCaller()
{
    if (!pDbHandle || pActiveTxn)
        return false;
    fLogSynced = true;
    return true;
}

void CDB::Close()
{
    if (!pDbHandle)
        return;
    if (pActiveTxn)
        pActiveTxn->abort();
    pActiveTxn = nullptr;
    pDbHandle = nullptr;

    NoteWalletFileOpForTest();
    Flush();

    {
        LOCK(bitdb.cs_db);
        --bitdb.mapFileUseCount[strFile];
    }
}

Dbc* CDB::GetCursor()
{
    if (!pDbHandle)
        return nullptr;
    Dbc* pcursor = nullptr;
    int ret = pDbHandle->cursor(nullptr, &pcursor, 0);
    if (ret != 0)
        return nullptr;
    return pcursor;
}

int CDB::ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags)
{
    // Search key and value, when the flags ask for them.
    Dbt datKey;
    if (fFlags == DB_SET || fFlags == DB_SET_RANGE || fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datKey.set_data(&ssKey[0]);
        datKey.set_size(ssKey.size());
    }
    Dbt datValue;
    if (fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datValue.set_data(&ssValue[0]);
        datValue.set_size(ssValue.size());
    }
    datKey.set_flags(DB_DBT_MALLOC);
    datValue.set_flags(DB_DBT_MALLOC);
    int ret = pcursor->get(&datKey, &datValue, fFlags);
    if (ret != 0)
        return ret;
    if (datKey.get_data() == nullptr || datValue.get_data() == nullptr) {
        if (datKey.get_data()) {
            OPENSSL_cleanse(datKey.get_data(), datKey.get_size());
            free(datKey.get_data());
        }
        if (datValue.get_data()) {
            OPENSSL_cleanse(datValue.get_data(), datValue.get_size());
            free(datValue.get_data());
        }
        return DB_CURSOR_NO_DATA;
    }

    ssKey.SetType(SER_DISK);
    ssKey.clear();
    ssKey.write((char*)datKey.get_data(), datKey.get_size());
    ssValue.SetType(SER_DISK);
    ssValue.clear();
    ssValue.write((char*)datValue.get_data(), datValue.get_size());

    OPENSSL_cleanse(datKey.get_data(), datKey.get_size());
    OPENSSL_cleanse(datValue.get_data(), datValue.get_size());
    free(datKey.get_data());
    free(datValue.get_data());
    return 0;
}

bool CDB::BeginTxn()
{
    if (!pDbHandle || pActiveTxn)
        return false;
    DbTxn* ptxn = bitdb.BeginTxn();
    if (!ptxn)
        return false;
    pActiveTxn = ptxn;
    return true;
}

bool CDB::CommitTxn()
{
    if (!pDbHandle || !pActiveTxn)
        return false;
    NoteWalletFileOpForTest();
    fLogSynced = false;
    fWrote = true;
    int ret = WalletFileFaultForTest("commit");
    if (ret == 0)
        ret = pActiveTxn->commit(0);
    else
        pActiveTxn->abort();
    pActiveTxn = nullptr;
    if (ret != 0)
        NoteFailure("commit", ret);
    return (ret == 0);
}

bool CDB::AbortTxn()
{
    if (!pDbHandle || !pActiveTxn)
        return false;
    int ret = pActiveTxn->abort();
    pActiveTxn = nullptr;
    return (ret == 0);
}

bool CDB::Rewrite(const std::string& strFile, const char* pszSkip)
{
    while (true) {
        {
            LOCK(bitdb.cs_db);
            auto it = bitdb.mapFileUseCount.find(strFile);
            if (it == bitdb.mapFileUseCount.end() || it->second == 0) {
                // Flush log data to the data file, so it stands alone while it is copied.
                bitdb.CloseDb(strFile);
                bitdb.CheckpointLSN(strFile);
                bitdb.mapFileUseCount.erase(strFile);

                LogPrintf("CDB::Rewrite : Rewriting %s...\n", strFile);
                const std::string strFileRes = strFile + ".rewrite";
                const std::string strFileAside = strFile + REWRITE_ASIDE_SUFFIX;
                bool fSuccess = true;
                Db* pdbCopy = nullptr;
                try {
                    // Opening the original first: without it nothing below may be touched.
                    CDB db(strFile, "r");

                    // A copy from an earlier attempt would win over live records (puts refuse to
                    // overwrite), and a set-aside original next to a present file is the old data
                    // of a finished rewrite.
                    if (RewriteStepFails(RewriteStep::REMOVE_STALE) || !RemoveLeftover(strFileRes) ||
                        !RemoveLeftover(strFileAside)) {
                        LogPrintf("CDB::Rewrite : Can't remove stale copy %s\n", strFileRes);
                        fSuccess = false;
                    }

                    if (fSuccess) {
                        pdbCopy = new Db(bitdb.dbEnvHandle.get(), 0);
                        int ret = RewriteStepFails(RewriteStep::CREATE_COPY) ? EACCES
                                                                               : OpenDbHandle(pdbCopy, strFileRes, DB_CREATE);
                        if (ret > 0) {
                            LogPrintf("CDB::Rewrite : Can't create database file %s\n", strFileRes);
                            fSuccess = false;
                        }
                    }

                    Dbc* pcursor = fSuccess ? db.GetCursor() : nullptr;
                    if (fSuccess && !pcursor)
                        fSuccess = false;
                    if (pcursor) {
                        while (fSuccess) {
                            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
                            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
                            int ret = db.ReadAtCursor(pcursor, ssKey, ssValue, DB_NEXT);
                            if (ret == DB_NOTFOUND) {
                                break;
                            } else if (ret != 0) {
                                fSuccess = false;
                                break;
                            }
                            if (pszSkip &&
                                strncmp(&ssKey[0], pszSkip, std::min(ssKey.size(), strlen(pszSkip))) == 0)
                                continue;
                            if (ssKey.size() >= 8 && strncmp(&ssKey[0], "\x07version", 8) == 0) {
                                // Update the version.
                                ssValue.clear();
                                ssValue << DB_FILE_VERSION;
                            }
                            Dbt datKey(&ssKey[0], ssKey.size());
                            Dbt datValue(&ssValue[0], ssValue.size());
                            int ret2 = RewriteStepFails(RewriteStep::COPY_RECORD)
                                           ? EIO
                                           : pdbCopy->put(nullptr, &datKey, &datValue, DB_NOOVERWRITE);
                            if (ret2 > 0)
                                fSuccess = false;
                        }
                        pcursor->close();
                    }
                    // An environment in memory writes no file to leak into (and its cache files
                    // have no page count to walk).
                    if (fSuccess && !bitdb.IsMock() && !ClearUnusedPageBytes(pdbCopy)) {
                        LogPrintf("CDB::Rewrite : Can't clear the unused space of %s\n", strFileRes);
                        fSuccess = false;
                    }
                    if (fSuccess) {
                        db.Close();
                        bitdb.CloseDb(strFile);
                        int ret = pdbCopy->close(0);
                        delete pdbCopy;
                        pdbCopy = nullptr;
                        if (RewriteStepFails(RewriteStep::CLOSE_COPY) || ret != 0)
                            fSuccess = false;
                        // The copy's pages name log records of this run; a file that is not
                        // opened again before the logs go at shutdown would not open at all.
                        if (fSuccess)
                            bitdb.CheckpointLSN(strFileRes);
                    }
                } catch (const std::exception& e) {
                    LogPrintf("CDB::Rewrite : %s\n", e.what());
                    fSuccess = false;
                }
                if (pdbCopy) {
                    pdbCopy->close(0);
                    delete pdbCopy;
                    pdbCopy = nullptr;
                }

                if (fSuccess) {
                    // The original stays until the copy holds its name: set it aside, move the
                    // copy in, and only then delete it; a failed move puts it back.
                    bitdb.CloseDb(strFile);
                    bitdb.mapFileUseCount.erase(strFile);
                    if (RewriteStepFails(RewriteStep::MOVE_ASIDE) || RenameDbFile(strFile, strFileAside) != 0) {
                        fSuccess = false;
                    } else if (RewriteStepFails(RewriteStep::MOVE_IN) || RenameDbFile(strFileRes, strFile) != 0) {
                        fSuccess = false;
                        if (RenameDbFile(strFileAside, strFile) != 0)
                            LogPrintf("CDB::Rewrite : Failed to restore %s from %s\n", strFile, strFileAside);
                    } else if (RewriteStepFails(RewriteStep::REMOVE_ORIGINAL) || !RemoveLeftover(strFileAside)) {
                        // The rewritten file is in place, but the old pages (maybe old plain keys)
                        // are still on disk: not a success.
                        LogPrintf("CDB::Rewrite : Can't remove the original %s\n", strFileAside);
                        fSuccess = false;
                    }
                }
                if (!fSuccess) {
                    LogPrintf("CDB::Rewrite : Failed to rewrite database file %s\n", strFileRes);
                    // Never leave a half-written copy for the next attempt.
                    if (RemoveLeftover(strFileRes) == false)
                        LogPrintf("CDB::Rewrite : Can't remove %s\n", strFileRes);
                }
                return fSuccess;
            }
        }
        MilliSleep(100);
    }
}

namespace {

/** Syncs the file's data, or its directory's entries; false when it cannot be opened or synced. */
bool SyncPath(const boost::filesystem::path& path, bool fDirectory)
{
    const int fd = ::open(path.string().c_str(), fDirectory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    const bool fOk = ::fsync(fd) == 0;
    return (::close(fd) == 0) && fOk;
}

/** Copies every record of the open source handle into pdbCopy; the "version" record gets today's version. */
bool CopyRecords(CDB& dbFrom, Dbc* pcursor, Db* pdbCopy)
{
    while (true) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        const int ret = dbFrom.ReadAtCursor(pcursor, ssKey, ssValue, DB_NEXT);
        if (ret == DB_NOTFOUND)
            return true;
        if (ret != 0)
            return false;
        if (ssKey.size() >= 8 && strncmp(&ssKey[0], "\x07version", 8) == 0) {
            ssValue.clear();
            ssValue << DB_FILE_VERSION;
        }
        Dbt datKey(&ssKey[0], ssKey.size());
        Dbt datValue(&ssValue[0], ssValue.size());
        if (RewriteStepFails(RewriteStep::COPY_RECORD) || pdbCopy->put(nullptr, &datKey, &datValue, DB_NOOVERWRITE) != 0)
            return false;
    }
}

/**
 * Makes the copy strFileCopy of strFile in the directory through an environment opened for it
 * alone: its cache is new memory, so no page it writes can carry bytes of a page of the old
 * file (the unused space of a page holds whatever its cache buffer held before). The copy is
 * on disk when this returns true.
 */
bool CopyThroughFreshEnvironment(const std::string& strDir, const std::string& strFile, const std::string& strFileCopy)
{
    DbEnv envCopy(DB_CXX_NO_EXCEPTIONS);
    envCopy.set_cachesize(0, 0x100000, 1);
    // No logs, no locks, no region files: the copy is made once, synced and renamed, and a crash
    // meanwhile leaves only a half copy that the next attempt removes.
    if (RewriteStepFails(RewriteStep::CREATE_COPY) ||
        envCopy.open(strDir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, DB_FILE_MODE) != 0) {
        LogPrintf("CDB::RewriteInFreshEnvironment : can't open an environment for the copy of %s\n", strFile);
        envCopy.close(0);
        return false;
    }
    bool fSuccess = true;
    {
        Db dbCopy(&envCopy, 0);
        if (dbCopy.open(nullptr, strFileCopy.c_str(), "main", DB_BTREE, DB_CREATE | DB_EXCL, DB_FILE_MODE) != 0) {
            LogPrintf("CDB::RewriteInFreshEnvironment : Can't create database file %s\n", strFileCopy);
            fSuccess = false;
        }
        if (fSuccess) {
            try {
                CDB dbFrom(strFile, "r");
                Dbc* pcursor = dbFrom.GetCursor();
                fSuccess = pcursor && CopyRecords(dbFrom, pcursor, &dbCopy);
                if (pcursor)
                    pcursor->close();
            } catch (const std::exception& e) {
                LogPrintf("CDB::RewriteInFreshEnvironment : %s\n", e.what());
                fSuccess = false;
            }
            // A second guard: the page buffers are new, and their unused bytes are cleared as well.
            if (fSuccess && !ClearUnusedPageBytes(&dbCopy)) {
                LogPrintf("CDB::RewriteInFreshEnvironment : Can't clear the unused space of %s\n", strFileCopy);
                fSuccess = false;
            }
        }
        if (dbCopy.close(0) != 0 || RewriteStepFails(RewriteStep::CLOSE_COPY))
            fSuccess = false;
    }
    if (envCopy.close(0) != 0)
        fSuccess = false;
    if (fSuccess && !SyncPath(boost::filesystem::path(strDir) / strFileCopy, false)) {
        LogPrintf("CDB::RewriteInFreshEnvironment : can't sync %s\n", strFileCopy);
        fSuccess = false;
    }
    return fSuccess;
}

} // namespace

bool CDB::RewriteInFreshEnvironment(const std::string& strFile)
{
    namespace fs = boost::filesystem;
    if (bitdb.IsMock())
        return false;
    while (true) {
        {
            LOCK(bitdb.cs_db);
            bool fIdle = true;
            for (const auto& entry : bitdb.mapFileUseCount)
                fIdle = fIdle && entry.second == 0;
            if (fIdle) {
                if (!bitdb.IsOpen() && !bitdb.Open(GetDataDir().string()))
                    return false;
                const std::string strDir = bitdb.GetEnvDir();
                const fs::path pathFile = fs::path(strDir) / strFile;
                const std::string strFileCopy = strFile + ".rewrite";
                const fs::path pathCopy = fs::path(strDir) / strFileCopy;
                LogPrintf("CDB::Rewrite : Rewriting %s...\n", strFile);

                // The file stands alone on disk, without the logs, before anything is copied.
                bitdb.CloseDb(strFile);
                bitdb.CheckpointLSN(strFile);
                bitdb.mapFileUseCount.erase(strFile);

                boost::system::error_code ec;
                // A copy left by an earlier attempt is not this file's copy; a set-aside original
                // beside a present file holds that file's old pages.
                bool fStaleGone = !RewriteStepFails(RewriteStep::REMOVE_STALE);
                for (const fs::path& pathStale : {pathCopy, fs::path(strDir) / (strFile + REWRITE_ASIDE_SUFFIX)}) {
                    fs::remove(pathStale, ec);
                    fStaleGone = fStaleGone && !ec;
                }
                if (!fStaleGone) {
                    LogPrintf("CDB::RewriteInFreshEnvironment : Can't remove stale copy %s\n", strFileCopy);
                    return false;
                }

                bool fSuccess = CopyThroughFreshEnvironment(strDir, strFile, strFileCopy);

                if (fSuccess) {
                    // Every handle closed and every file checkpointed: the environment closes
                    // with nothing in its logs that a file still needs.
                    for (auto it = bitdb.mapFileUseCount.begin(); it != bitdb.mapFileUseCount.end(); ++it) {
                        bitdb.CloseDb(it->first);
                        bitdb.CheckpointLSN(it->first);
                    }
                    bitdb.mapFileUseCount.clear();
                    bitdb.Close();
                    // The logs hold the bytes of every record written or deleted since they began,
                    // the old plain keys among them.
                    const fs::path pathLogs = fs::path(strDir) / CDBEnv::LogDirName();
                    for (fs::directory_iterator it(pathLogs, ec), end; !ec && it != end; it.increment(ec)) {
                        boost::system::error_code ecRemove;
                        if (RewriteStepFails(RewriteStep::REMOVE_LOGS) || !fs::remove(it->path(), ecRemove)) {
                            LogPrintf("CDB::RewriteInFreshEnvironment : Can't remove %s\n", it->path().string());
                            fSuccess = false;
                        }
                    }
                    if (ec && ec != boost::system::errc::no_such_file_or_directory)
                        fSuccess = false;
                    // The logs go before the rename: an environment recovering from logs that
                    // name another file under this name could damage the copy.
                    if (fSuccess) {
                        NoteWalletFileOpForTest();
                        if (RewriteStepFails(RewriteStep::MOVE_IN) ||
                            ::rename(pathCopy.string().c_str(), pathFile.string().c_str()) != 0) {
                            LogPrintf("CDB::RewriteInFreshEnvironment : Can't rename %s to %s\n", strFileCopy, strFile);
                            fSuccess = false;
                        } else if (!SyncPath(fs::path(strDir), true)) {
                            LogPrintf("CDB::RewriteInFreshEnvironment : can't sync the directory of %s\n", strFile);
                            fSuccess = false;
                        }
                    }
                    if (!bitdb.Open(strDir)) {
                        fSuccess = false;
                    } else if (fSuccess) {
                        // Pages made without logs name no log record of this environment.
                        bitdb.CheckpointLSN(strFile);
                    }
                }
                if (!fSuccess) {
                    LogPrintf("CDB::Rewrite : Failed to rewrite database file %s\n", strFileCopy);
                    fs::remove(pathCopy, ec);
                }
                return fSuccess;
            }
        }
        MilliSleep(100);
    }
}
