#ifndef TOLVA_DB_H
#define TOLVA_DB_H

/**
 * The wallet's database layer on Berkeley DB: one transactional environment per process
 * (`bitdb`) and short-lived handles (`CDB`) on the database files inside it, with typed record
 * operations, cursors and transactions. Records are key/value pairs of the file's one btree
 * database "main"; keys and values are serialized in the disk form at the client version.
 * The file format is written down in doc/wallet-file.md.
 *
 * Thread safety: cs_db guards the environment's open state, the use counts and the open
 * library handles, and every open and close of the environment or of a file. Record operations
 * run without it (the library is opened free-threaded), but one CDB object, and its transaction,
 * belongs to one thread at a time. In the lock order cs_db comes after cs_main, cs_wallet and
 * the key store's lock.
 */

#include "clientversion.h"
#include "serialize.h"
#include "streams.h"
#include "sync.h"

#include <boost/filesystem/path.hpp>
#include <db_cxx.h>
#include <openssl/crypto.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <iosfwd>
#include <vector>

/** Version written into the "version" record of a new or rewritten file. */
static const int DB_FILE_VERSION = CLIENT_VERSION;

/** Result of a cursor read whose key or value came back without data. */
static const int DB_CURSOR_NO_DATA = 99999;

/** The process-wide database environment. Not copyable. */
class CDBEnv
{
private:
    bool fEnvOpen;
    bool fEnvInMemory;
    std::string strEnvDir;
    /** The library's error output, "db.log" in the directory. */
    FILE* fileErr;
    /** Why the last Open failed; empty after a successful one. */
    std::string strOpenFailure;

    void EnvShutdown();
    /** A fresh library environment object; the library refuses to open one twice. */
    void ResetEnvHandle();

public:
    mutable CCriticalSection cs_db;
    /** Created with DB_CXX_NO_EXCEPTIONS: every library error comes back as a return code. */
    std::unique_ptr<DbEnv> dbEnvHandle;
    /** Live CDB handles per file name; 0 means known but not in use. */
    std::map<std::string, int> mapFileUseCount;
    /** The one open library handle per file, shared by its CDB handles; null when closed. */
    std::map<std::string, Db*> mapOpenDb;

    CDBEnv();
    ~CDBEnv();
    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    /** Opens the environment in the directory; true at once when already open. */
    bool Open(const std::string& strPath);
    bool Open(const boost::filesystem::path& path) { return Open(path.string()); }
    /**
     * Why the last Open failed, for the user: logs that cannot be recovered (their recovery is
     * tried on a copy first, in a process of its own) or the library's refusal.
     */
    std::string OpenFailure() const;
    /** Opens the environment entirely in memory (tests). Throws when already open. */
    void MakeMock();
    bool IsOpen() const;
    bool IsMock() const;
    std::string GetEnvDir() const;
    boost::filesystem::path Directory() const { return boost::filesystem::path(GetEnvDir()); }

    enum VerifyResult { VERIFIED = 0, RECOVERED = 1, RECOVER_FAILED = 2 };
    typedef bool (*recoverFunc_type)(CDBEnv& dbenv, const std::string& strFile);
    /**
     * Checks the whole file; on damage calls recoverFunc (when given) with cs_db held.
     * Precondition: no handle has been opened on the file since it was last flushed.
     */
    VerifyResult Verify(const std::string& strFile, recoverFunc_type recoverFunc);

    typedef std::pair<std::vector<unsigned char>, std::vector<unsigned char>> KeyValPair;
    /**
     * Dumps what the library's salvage can read of the file and appends the records to vResult.
     * True only when the file was intact. Same precondition as Verify.
     */
    bool Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult);
    /**
     * The same; with fPartialToo, a pass that is not aggressive and finds damage still appends
     * the records it read (those of the tree's pages it could walk).
     */
    bool Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult, bool fPartialToo);

    /** Closes and forgets the file's open library handle, if any. */
    void CloseDb(const std::string& strFile);
    /** Closes the file's handle and removes the file through the environment. */
    bool RemoveDb(const std::string& strFile);
    /**
     * Checkpoints, then (on disk) resets the file's log sequence numbers so it stands alone.
     * False, with the failure noted (as work for others), when the library refused; with
     * pstrError its text.
     */
    bool CheckpointLSN(const std::string& strFile, std::string* pstrError = nullptr);
    /**
     * Closes, checkpoints and forgets every file not in use. With fShutdown and no file left,
     * also closes the environment and deletes its log directory.
     */
    void Flush(bool fShutdown);
    void Close();

    /**
     * Writes the log to disk up to its end (one sync of the log file): every write committed so
     * far then survives a crash of the process or of the machine, as recovery replays it at the
     * next open. Syncs running at once on several threads share the disk's work. False when the
     * environment is not open or the library refuses. Not while the environment is closing.
     */
    bool SyncLog();

    /** A new environment transaction that writes its log without syncing; null when refused. */
    DbTxn* BeginTxn(int nFlags = DB_TXN_WRITE_NOSYNC);

    /** The environment's directory of logs, region files and the files themselves. */
    static const char* LogDirName() { return "database"; }
};

extern CDBEnv bitdb;

/**
 * The records of a salvage dump, appended to vResult in the dump's order: every pair of data
 * lines up to the first "DATA=END", with or without header lines before them.
 */
void ParseSalvageDump(std::istream& in, std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>>& vResult);

/**
 * The records of the btree leaf pages of a database file given as its bytes, read without the
 * library: for a file whose first page or metadata the library's salvage cannot get past. Only
 * pages that carry their own number, and items the page's index names and does not mark
 * deleted, are read (values on overflow pages followed along their chain). The page size is
 * found from the pages themselves. Appends to vResult.
 */
void ReadLeafPageRecords(const std::vector<unsigned char>& vch, std::vector<CDBEnv::KeyValPair>& vResult);
/** The same for the file at path; false when it cannot be read. */
bool ReadLeafPageRecordsOfFile(const boost::filesystem::path& path, std::vector<CDBEnv::KeyValPair>& vResult);

/**
 * Whether a file of the environment names log records its logs do not hold: some page carries a
 * log sequence number at or past the end of the environment's log. That is a file written
 * before a crash whose logs were lost or damaged since; the library would refuse its first
 * checkpoint and every write after it. Such pages have their numbers reset on disk (the file
 * then stands without the logs, as a flushed file does), so that the salvage can read the file
 * through the environment without the library giving up on it. False, with nothing changed, for
 * a file that agrees with the logs, a missing file or an environment in memory; true when the
 * file had to be reset, with what was found in strWhy.
 */
bool ResetFileAheadOfLog(CDBEnv& dbenv, const std::string& strFile, std::string& strWhy);

/** What the pages of a database file say about the log they name. */
struct CPageLogScan {
    /** The page size used (from the first page, or found from the pages); 0 when none fits. */
    size_t nPageSize = 0;
    /** Pages that name a log record, and of them those at or past the end of the log. */
    size_t nLogged = 0;
    size_t nAhead = 0;
    /** The first page's number past the end: log file and offset. */
    uint32_t nFirstAheadFile = 0;
    uint32_t nFirstAheadOffset = 0;
    /** The offsets in the file of the pages that name a log record. */
    std::vector<size_t> vLoggedPageStarts;
};
/** Reads the log sequence numbers of every page of a database file given as its bytes. */
CPageLogScan ScanPageLogNumbers(const std::vector<unsigned char>& vch, uint32_t nEndFile, uint32_t nEndOffset);

/**
 * A failure of the wallet's database while the program runs (a write, a commit, a checkpoint or
 * an open that the library refused), nError being the library's code: logged, counted, and told
 * to the user through the notice installed by start-up while the failure lasts. fCallersWrite
 * says whether it is the calling thread's own (a write, a commit or an open it made, a checkpoint
 * or log sync of its own writes): only those make the call that caused them fail. A checkpoint
 * made for other threads' writes (a read handle's close, a flush) is told to the user only.
 */
void NoteWalletFileFailure(const std::string& strWhat, int nError, bool fCallersWrite = true);
/**
 * A checkpoint or a log sync reached the disk: everything written so far is in the file or its
 * logs. Ends a failure being told: the notice is called with an empty text.
 */
void NoteWalletFileWritten();
/**
 * While one lives on a thread, the failures noted there are not the thread's own: for writes a
 * call makes on the side of what it was asked (a read that tops up the key pool), whose failure
 * is told to the user but must not fail the call.
 */
class CWalletFileWritesForOthers
{
public:
    CWalletFileWritesForOthers();
    ~CWalletFileWritesForOthers();
    CWalletFileWritesForOthers(const CWalletFileWritesForOthers&) = delete;
    CWalletFileWritesForOthers& operator=(const CWalletFileWritesForOthers&) = delete;
};
/** Why a file could not be written into the folder pathDir, in words for the user. */
std::string CopyErrorText(int nErr, const boost::filesystem::path& pathDir);

/**
 * Copies pathSrc into the new file pathDest, readable and writable by its owner only (the
 * wallet's files hold keys) through a buffer wiped after use, and flushed to disk when fSync.
 * False with the reason in strErr, where strSrcName names the source when it cannot be read.
 */
bool CopyToNewFile(const boost::filesystem::path& pathSrc, const boost::filesystem::path& pathDest,
                   const std::string& strSrcName, bool fSync, std::string& strErr);

/** How many failures were noted in this process. */
unsigned int WalletFileFailureCount();
/** How many of the calling thread's own failures (fCallersWrite) were noted on it. */
unsigned int WalletFileFailureCountOnThisThread();
/**
 * For the user: the first of the calling thread's own failures noted after its count was nSince
 * (what failed, why, and what to do next); empty when none was.
 */
std::string WalletFileFailureMessageOnThisThread(unsigned int nSince);
/**
 * For the user: that the wallet file could not be written, why, and what to do next, for the
 * failure being told now (the first since writes last succeeded); empty while writes succeed.
 */
std::string WalletFileFailureMessage();
/** The user's text for one failure: what failed, and the next step for its cause. */
std::string WalletFileFailureText(const std::string& strWhat, int nError);
/**
 * Called with the user's message when writes start failing, and with an empty text once they
 * succeed again; set by start-up. Never called twice in a row with a text.
 */
extern std::function<void(const std::string&)> fnWalletFileFailureNotice;

/** The version text of the database library, for the start-up banner. */
std::string DbVersionText();

/** The steps of CDB::Rewrite that touch the files, in the order they run. */
enum class RewriteStep {
    REMOVE_STALE,    // a copy or set-aside original left by an earlier attempt is removed
    CREATE_COPY,     // the copy is created
    COPY_RECORD,     // one record is put into the copy
    CLOSE_COPY,      // the copy is closed
    MOVE_ASIDE,      // the original is renamed aside
    MOVE_IN,         // the copy is renamed to the file's name
    REMOVE_ORIGINAL, // the set-aside original is removed
    REMOVE_LOGS,     // the environment's log files are removed (rewrite in a fresh environment)
};

/**
 * Fault injection for tests: when set, called before each step of a rewrite; true makes that
 * step fail as if the library had refused it. Never set outside tests.
 */
extern std::function<bool(RewriteStep)> fnRewriteFaultForTest;

/**
 * Fault injection for tests: when set, called in the child process of a trial recovery of the
 * logs, before the library recovers the copy (a test makes it crash there). Never set outside
 * tests.
 */
extern std::function<void()> fnTrialRecoveryFaultForTest;

/**
 * For tests that stop the program at each point where the wallet's files change: when set,
 * called before every record write or erase, transaction commit, checkpoint, handle flush,
 * file rename and removal. Never set outside tests.
 */
extern std::function<void()> fnWalletFileOpForTest;
inline void NoteWalletFileOpForTest()
{
    if (fnWalletFileOpForTest)
        fnWalletFileOpForTest();
}

/**
 * Fault injection for tests: when set, called with what is about to be done ("open", "write",
 * "erase", "commit", "checkpoint", "sync") before the library is asked; a non-zero answer is
 * taken as the library's error code and the library is not asked. Never set outside tests.
 */
extern std::function<int(const char* pszWhat)> fnWalletFileFaultForTest;
inline int WalletFileFaultForTest(const char* pszWhat)
{
    return fnWalletFileFaultForTest ? fnWalletFileFaultForTest(pszWhat) : 0;
}

/**
 * While one lives on a thread, the write handles that thread closes checkpoint only past
 * -dblogsize or a minute, as read-only handles do; the outermost one checkpoints once when it
 * ends. Each write is still committed to the log, which recovery replays after a crash of the
 * process, so only a crash of the whole machine can lose the writes since the last checkpoint.
 * For long runs of small writes (a rescan adding thousands of transactions), where a checkpoint
 * per write makes the run wait on the disk thousands of times.
 */
class CDBCheckpointBatch
{
public:
    CDBCheckpointBatch();
    ~CDBCheckpointBatch();
    CDBCheckpointBatch(const CDBCheckpointBatch&) = delete;
    CDBCheckpointBatch& operator=(const CDBCheckpointBatch&) = delete;

    /** True on a thread inside a batch. */
    static bool Active();
};

/**
 * A handle on one database file of bitdb. Opening modes: "r" read-only, "r+" read-write,
 * "cr+" read-write creating a missing file. The constructor throws std::runtime_error when the
 * environment or the file cannot be opened. An empty file name gives a closed handle on which
 * every operation fails. Not copyable.
 */
class CDB
{
protected:
    Db* pDbHandle;
    std::string strFile;
    DbTxn* pActiveTxn;
    bool fReadOnlyHandle;
    /**
     * Set by SyncLog and LeaveLogSyncToCaller, cleared by the next write, erase or commit: every
     * write of this handle is then in the log on disk (or will be before it counts as done), and
     * its close leaves the checkpoint to the flush thread.
     */
    bool fLogSynced;
    /** A write, erase or commit went through this handle: a failed checkpoint at its close is its own. */
    bool fWrote;

public:
    explicit CDB(const std::string& strFilename, const char* pszMode = "r+");
    ~CDB() { Close(); }
    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;

    /**
     * Checkpoints the environment (a read-only handle, or one whose writes SyncLog put on disk,
     * only past -dblogsize MiB or a minute).
     */
    void Flush();

    /**
     * CDBEnv::SyncLog for this handle's writes. Until its next write the handle's close needs no
     * checkpoint, which would also write and sync the data file. False with a transaction open
     * or when the library refuses; the close then checkpoints as usual.
     */
    bool SyncLog();
    /**
     * For a caller that syncs the log itself (CDBEnv::SyncLog) before it counts the writes made
     * so far as done, once it holds no lock: the close then needs no checkpoint for them. A
     * crash before that sync may lose them, as it may lose any write before its call returned.
     * False with a transaction open.
     */
    bool LeaveLogSyncToCaller();
    /** Aborts an open transaction and gives up the handle; the library handle stays open. */
    void Close();

    bool IsOpen() const { return pDbHandle != nullptr; }

    /** False when the key is absent, the read fails or the value does not decode into value. */
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        if (!pDbHandle)
            return false;
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        // The streams' buffers are wiped when they are freed; only the library's copy of a
        // value needs wiping here.
        Dbt datKey(&ssKey[0], ssKey.size());

        Dbt datValue;
        datValue.set_flags(DB_DBT_MALLOC);
        int ret = pDbHandle->get(pActiveTxn, &datKey, &datValue, 0);
        if (datValue.get_data() == nullptr)
            return false;

        bool fDecoded = true;
        try {
            CDataStream ssValue((char*)datValue.get_data(), (char*)datValue.get_data() + datValue.get_size(),
                                SER_DISK, CLIENT_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            fDecoded = false;
        }
        OPENSSL_cleanse(datValue.get_data(), datValue.get_size());
        free(datValue.get_data());
        return fDecoded && ret == 0;
    }

    /** Puts the record; with fOverwrite false an existing key makes the write fail. */
    template <typename K, typename T>
    bool Write(const K& key, const T& value, bool fOverwrite = true)
    {
        if (!pDbHandle)
            return false;
        if (fReadOnlyHandle)
            AssertWritable("Write called on database in read-only mode");

        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        Dbt datKey(&ssKey[0], ssKey.size());

        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        Dbt datValue(&ssValue[0], ssValue.size());

        NoteWalletFileOpForTest();
        fLogSynced = false;
        fWrote = true;
        int ret = WalletFileFaultForTest("write");
        if (ret == 0)
            ret = pDbHandle->put(pActiveTxn, &datKey, &datValue, (fOverwrite ? 0 : DB_NOOVERWRITE));
        // A record already there is the refusal the caller asked for, not a failure of the file.
        if (ret != 0 && !(ret == DB_KEYEXIST && !fOverwrite))
            NoteFailure("write", ret);
        return ret == 0;
    }

    /** Deletes the record; erasing an absent record succeeds. */
    template <typename K>
    bool Erase(const K& key)
    {
        if (!pDbHandle)
            return false;
        if (fReadOnlyHandle)
            AssertWritable("Erase called on database in read-only mode");

        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        Dbt datKey(&ssKey[0], ssKey.size());

        NoteWalletFileOpForTest();
        fLogSynced = false;
        fWrote = true;
        int ret = WalletFileFaultForTest("erase");
        if (ret == 0)
            ret = pDbHandle->del(pActiveTxn, &datKey, 0);
        if (ret != 0 && ret != DB_NOTFOUND)
            NoteFailure("erase", ret);
        return ret == 0 || ret == DB_NOTFOUND;
    }

    template <typename K>
    bool Exists(const K& key)
    {
        if (!pDbHandle)
            return false;
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        Dbt datKey(&ssKey[0], ssKey.size());

        int ret = pDbHandle->exists(pActiveTxn, &datKey, 0);
        return ret == 0;
    }

    /** A cursor outside any transaction, or null. The caller closes it. */
    Dbc* GetCursor();
    /**
     * Reads at the cursor into the two streams (reset to SER_DISK and refilled). For DB_SET,
     * DB_SET_RANGE, DB_GET_BOTH and DB_GET_BOTH_RANGE the search key (and value) are the
     * streams' bytes. Returns 0, the library's code (DB_NOTFOUND at the end) or
     * DB_CURSOR_NO_DATA.
     */
    int ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags = DB_NEXT);

    /** Begins the handle's one transaction; every record operation then runs inside it. */
    bool BeginTxn();
    bool CommitTxn();
    bool AbortTxn();

    /** Copies the file record by record, leaving out keys that begin with pszSkip. */
    static bool Rewrite(const std::string& strFile, const char* pszSkip = nullptr);

    /**
     * Copies the file record by record into a new file made by an environment of its own, one
     * that never held a page of the old file in its cache, syncs the copy, closes bitdb, deletes
     * its log files (which hold the old records' bytes), renames the copy over the file and
     * opens bitdb again. Waits until no handle uses the file; false (with the file as it was,
     * or already replaced when only the reopening failed) when a step fails or another file of
     * the environment is in use. Not on an environment in memory.
     */
    static bool RewriteInFreshEnvironment(const std::string& strFile);

private:
    [[noreturn]] static void AssertWritable(const char* pszWhat);
    /** NoteWalletFileFailure for an operation on this handle's file that the library refused. */
    void NoteFailure(const char* pszWhat, int ret, bool fCallersWrite = true) const;
};

#endif // TOLVA_DB_H
