#ifndef TOLVA_UTIL_H
#define TOLVA_UTIL_H

/**
 * Options and the configuration file, the data directory, logging, thread wrappers and the
 * small file and process utilities the rest of the node shares.
 *
 * The option maps have no lock: they are filled on the main thread before the node's worker
 * threads start and only read afterwards. The logging functions may be called from any thread.
 */

#include "amount.h"
#include "tinyformat.h"
#include "utiltime.h"

#include <boost/filesystem/path.hpp>
#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

// Service settings set at start-up from their options by the subsystem that owns each.
extern bool fServer;
extern bool fMasterNode;
extern std::string strMasterNodePrivKey;
extern std::string strMasterNodeAddr;
extern bool fLiteMode;
extern bool fEnableFlashlock;
extern int nFlashlockDepth;
extern bool fEnableVeilmix;
extern int nVeilmixRounds;
extern int nAnonymizeTLXAmount;
extern int nLiquidityProvider;
extern std::vector<CAmount> VeilmixDenominations;
extern std::string strBudgetMode;
extern int64_t enforceMasternodePaymentsTime;

/** Option key ("-datadir") -> its one value; the command line wins over the file. */
extern std::map<std::string, std::string> mapArgs;
/** Option key -> every value given, command-line values first, then the file's in file order. */
extern std::map<std::string, std::vector<std::string>> mapMultiArgs;

// Logging flags; start-up sets them before the node's threads start.
extern bool fDebug;
extern bool fPrintToConsole;
extern bool fPrintToDebugLog;
extern bool fLogTimestamps;
extern bool fLogIPs;
/** Set by the hang-up signal handler; the next file write reopens debug.log. */
extern std::atomic<bool> fReopenDebugLog;
/** The current warning text shown in the status bar. */
extern std::string strMiscWarning;

/** Translation through the user-interface hub's Translate signal; the text itself without a handler. */
std::string _(const char* psz);

/** Whether lines of the category are written; a null category is always written. */
bool LogAcceptCategory(const char* category);

/**
 * Writes str to standard output (with -printtoconsole) or appends it to debug.log of the
 * network-specific data directory. Returns the number of characters written, 0 when nothing was
 * (no network selected yet, file logging off, or the file cannot be opened). A line built from
 * several calls gets one timestamp, at its start.
 */
int LogWriteStr(const std::string& str);

/**
 * Writes a line of category (null for none) as LogWriteStr does, except while this thread works
 * for a peer: then it passes the peer log gate (logratelimit.h), which bounds what peers can
 * make the node write unless the category, or "net", is switched on.
 */
int LogCategoryStr(const char* category, const std::string& str);

/** A line of no category: LogCategoryStr(nullptr, str). */
int LogPrintStr(const std::string& str);

/** Formats a log line; a format fault gives a line describing it instead of throwing. */
template <typename... Args>
std::string LogFormat(const char* fmt, const Args&... args)
{
    std::string strOut, strError;
    if (!tinyformat::formatChecked(strOut, strError, fmt, args...)) {
        return std::string("Error \"") + strError + "\" while formatting log message: " + (fmt ? fmt : "") + "\n";
    }
    return strOut;
}

/** Writes the formatted line when the category is accepted; with no arguments fmt is written as it stands. */
template <typename... Args>
int LogPrint(const char* category, const char* fmt, const Args&... args)
{
    if (!LogAcceptCategory(category)) return 0;
    if constexpr (sizeof...(Args) == 0) {
        return LogCategoryStr(category, fmt ? fmt : "");
    } else {
        return LogCategoryStr(category, LogFormat(fmt, args...));
    }
}

template <typename... Args>
int LogPrint(const char* category, const std::string& fmt, const Args&... args)
{
    return LogPrint(category, fmt.c_str(), args...);
}

/** A line of no category: always written. */
template <typename... Args>
int LogPrintf(const char* fmt, const Args&... args)
{
    return LogPrint(nullptr, fmt, args...);
}

template <typename... Args>
int LogPrintf(const std::string& fmt, const Args&... args)
{
    return LogPrint(nullptr, fmt.c_str(), args...);
}

/** Logs "ERROR: " + the formatted text + "\n" whatever the categories (a peer's within its limits), and returns false. */
template <typename... Args>
bool error(const char* fmt, const Args&... args)
{
    LogPrintStr("ERROR: " + LogFormat(fmt, args...) + "\n");
    return false;
}

template <typename... Args>
bool error(const std::string& fmt, const Args&... args)
{
    return error(fmt.c_str(), args...);
}

/**
 * Reports a caught exception (pex may be null for one that is not a standard exception):
 * logs it, writes it to standard error and makes it the status warning. One a peer's message
 * caused passes the peer log gate first, standard error included.
 */
void PrintExceptionContinue(const std::exception* pex, const char* pszThread);

/** Cuts debug.log to its last 200,000 bytes when it is larger than 10,000,000 bytes. */
void ShrinkDebugFile();

/** Empties both option maps and reads the command line up to the first argument that is not an option. */
void ParseParameters(int argc, const char* const argv[]);

/**
 * Reads the configuration file into the two maps (keys not yet in mapSettingsRet are stored;
 * every value is appended to mapMultiSettingsRet), then clears the data-directory cache. A
 * missing file is created empty and nothing is read. A line the parser cannot read throws
 * boost::program_options::error, with the lines before it already applied.
 */
void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string>>& mapMultiSettingsRet);

/** The value of strArg, or strDefault when it is absent. */
std::string GetArg(const std::string& strArg, const std::string& strDefault);
/** atoi64 of the value of strArg, or nDefault when it is absent. */
int64_t GetArg(const std::string& strArg, int64_t nDefault);
/** True for an empty value or one whose atoi is non-zero; fDefault when absent. */
bool GetBoolArg(const std::string& strArg, bool fDefault);
/** Stores strValue unless strArg is already set; returns whether it stored. mapMultiArgs is not touched. */
bool SoftSetArg(const std::string& strArg, const std::string& strValue);
/** SoftSetArg with "1" or "0". */
bool SoftSetBoolArg(const std::string& strArg, bool fValue);

/** Whether the option's value is a secret (a password or private key) that must never be logged. */
bool IsSecretArg(const std::string& strKey);

/** $HOME/.tolva, or /.tolva when HOME is unset or empty. */
boost::filesystem::path GetDefaultDataDir();
/**
 * The data directory (-datadir or the default), with the selected network's sub-directory when
 * fNetSpecific (which needs a selected network). Created when missing, except that a -datadir
 * that is not an existing directory yields an empty path (checked again at the next call).
 * A failure to create it throws boost::filesystem::filesystem_error.
 */
const boost::filesystem::path& GetDataDir(bool fNetSpecific = true);
/** Empties the data-directory cache so that the next GetDataDir computes it again. */
void ClearDatadirCache();
/** -conf (default "tolva.conf"); a relative path lies in the base data directory. */
boost::filesystem::path GetConfigFile();
/** -mnconf (default "masternode.conf"); a relative path lies in the network-specific data directory. */
boost::filesystem::path GetMasternodeConfigFile();
/** -pid (default "tolvad.pid"); a relative path lies in the network-specific data directory. */
boost::filesystem::path GetPidFile();
/** Writes pid and "\n" to the file, replacing its content; does nothing when it cannot be opened. */
void CreatePidFile(const boost::filesystem::path& path, pid_t pid);

/** Atomic rename that replaces an existing destination. */
bool RenameOver(const boost::filesystem::path& src, const boost::filesystem::path& dest);
/**
 * Creates one directory level: true when created, false when it already is a directory; any
 * other failure throws boost::filesystem::filesystem_error.
 */
bool TryCreateDirectory(const boost::filesystem::path& p);
/** Flushes the stream and forces its data to disk; false (and a log line) when either fails. */
bool FileCommit(FILE* fileout);
/** Truncates or extends the file to length bytes. */
bool TruncateFile(FILE* file, unsigned int length);
/** Asks the file system to reserve the file's bytes up to offset + length; the outcome is ignored. */
void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length);
/** Raises the soft open-files limit towards nMinFD (up to the hard limit); returns the limit in force. */
int RaiseFileDescriptorLimit(int nMinFD);
/** The system's temporary directory. */
boost::filesystem::path GetTempPath();
/** Falls back to the C locale when the environment names one that does not exist, and fixes the path locale. */
void SetupEnvironment();
/** Sets the nice value of the calling thread. */
void SetThreadPriority(int nPriority);

/** The title followed by "\n\n". */
std::string HelpMessageGroup(const std::string& message);
/** Two spaces, the option, "\n", seven spaces, the message wrapped at 72 columns with indent 7, "\n\n". */
std::string HelpMessageOpt(const std::string& option, const std::string& message);

/** Sets the calling thread's name as the operating system shows it (first 15 characters). */
void RenameThread(const char* name);

/** Runs the command through the system shell and waits; a non-zero status is logged. */
void runCommand(const std::string& strCommand);

namespace util_detail {
/** Reports an exception that escaped a worker thread and requests shutdown. */
void ReportThreadException(const std::exception* pex, const char* name);
} // namespace util_detail

/**
 * Body of a named worker thread: names it "tolva-<name>", logs start and exit, and runs func
 * once. An interruption is logged and continues to the thread's end. Any other exception is
 * reported (log, standard error, status warning) and requests an orderly shutdown instead of
 * ending the process.
 */
template <typename Callable>
void TraceThread(const char* name, Callable func)
{
    const std::string s = strprintf("tolva-%s", name);
    RenameThread(s.c_str());
    try {
        LogPrintf("%s thread start\n", name);
        func();
        LogPrintf("%s thread exit\n", name);
    } catch (const boost::thread_interrupted&) {
        LogPrintf("%s thread interrupt\n", name);
        throw;
    } catch (const std::exception& e) {
        util_detail::ReportThreadException(&e, name);
    } catch (...) {
        util_detail::ReportThreadException(nullptr, name);
    }
}

/**
 * Body of a periodic worker thread: sleeps nMilliseconds (an interruption point), runs func,
 * forever. Interruption and other exceptions are handled as in TraceThread.
 */
template <typename Callable>
void LoopForever(const char* name, Callable func, int64_t nMilliseconds)
{
    const std::string s = strprintf("tolva-%s", name);
    RenameThread(s.c_str());
    LogPrintf("%s thread start\n", name);
    try {
        while (true) {
            MilliSleep(nMilliseconds);
            func();
        }
    } catch (const boost::thread_interrupted&) {
        LogPrintf("%s thread stop\n", name);
        throw;
    } catch (const std::exception& e) {
        util_detail::ReportThreadException(&e, name);
    } catch (...) {
        util_detail::ReportThreadException(nullptr, name);
    }
}

#endif // TOLVA_UTIL_H
