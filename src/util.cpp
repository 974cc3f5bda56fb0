#include "util.h"

#include "chainparamsbase.h"
#include "logratelimit.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "utilstrencodings.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/detail/config_file.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <typeinfo>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

bool fServer = false;
bool fMasterNode = false;
std::string strMasterNodePrivKey = "";
std::string strMasterNodeAddr = "";
bool fLiteMode = false;
bool fEnableFlashlock = true;
int nFlashlockDepth = 5;
bool fEnableVeilmix = false;
int nVeilmixRounds = 2;
int nAnonymizeTLXAmount = 1000;
int nLiquidityProvider = 0;
std::vector<CAmount> VeilmixDenominations;
std::string strBudgetMode = "";
int64_t enforceMasternodePaymentsTime = 4085657524;

std::map<std::string, std::string> mapArgs;
std::map<std::string, std::vector<std::string>> mapMultiArgs;
bool fDebug = false;
bool fPrintToConsole = false;
bool fPrintToDebugLog = true;
bool fLogTimestamps = false;
bool fLogIPs = false;
std::atomic<bool> fReopenDebugLog(false);
std::string strMiscWarning;

std::string _(const char* psz)
{
    boost::optional<std::string> rv = uiInterface.Translate(psz);
    return rv ? (*rv) : psz;
}

// ---------------------------------------------------------------------------------------------
// Logging

namespace {

/**
 * The debug.log stream, opened once by the first file write (whichever thread comes first),
 * unbuffered. Null while file output is off: the file could not be opened, or a reopen failed.
 * Guarded by mutexDebugLog once opened.
 */
FILE* fileout = nullptr;
std::mutex* mutexDebugLog = nullptr;
std::once_flag debugPrintInitFlag;
bool fStartedNewLine = true;

boost::filesystem::path DebugLogPath()
{
    const boost::filesystem::path& pathDataDir = GetDataDir();
    if (pathDataDir.empty()) return boost::filesystem::path();
    return pathDataDir / "debug.log";
}

FILE* OpenDebugLogFile()
{
    try {
        const boost::filesystem::path pathLog = DebugLogPath();
        if (pathLog.empty()) return nullptr;
        FILE* file = std::fopen(pathLog.string().c_str(), "a");
        if (file) std::setbuf(file, nullptr); // unbuffered
        return file;
    } catch (const std::exception&) {
        // The data directory could not be created: file logging stays off.
        return nullptr;
    }
}

void DebugPrintInit()
{
    mutexDebugLog = new std::mutex();
    fileout = OpenDebugLogFile();
}

} // namespace

bool LogAcceptCategory(const char* category)
{
    if (category == nullptr) return true;
    if (!fDebug) return false;

    // Each thread builds its set once, so no lock is taken for a line that is not written.
    static thread_local std::unique_ptr<std::set<std::string>> ptrCategory;
    if (!ptrCategory) {
        ptrCategory.reset(new std::set<std::string>());
        auto it = mapMultiArgs.find("-debug");
        if (it != mapMultiArgs.end()) ptrCategory->insert(it->second.begin(), it->second.end());
        if (ptrCategory->count("TLX")) {
            ptrCategory->insert("Veilmix");
            ptrCategory->insert("Flashlock");
            ptrCategory->insert("masternode");
            ptrCategory->insert("mnpayments");
            ptrCategory->insert("mnbudget");
        }
    }
    const std::set<std::string>& setCategories = *ptrCategory;
    return setCategories.count(std::string("")) != 0 || setCategories.count(std::string(category)) != 0;
}

int LogCategoryStr(const char* category, const std::string& str)
{
    if (!PeerLogScopeActive()) return LogWriteStr(str);
    std::string strLine = str;
    if (!PeerLogPass(category, strLine)) return 0;
    return LogWriteStr(strLine);
}

int LogPrintStr(const std::string& str) { return LogCategoryStr(nullptr, str); }

int LogWriteStr(const std::string& str)
{
    if (fPrintToConsole) {
        // No timestamp on the console.
        int ret = (int)std::fwrite(str.data(), 1, str.size(), stdout);
        std::fflush(stdout);
        return ret;
    }
    if (!fPrintToDebugLog || !AreBaseParamsConfigured()) return 0;

    std::call_once(debugPrintInitFlag, &DebugPrintInit);
    std::lock_guard<std::mutex> scoped_lock(*mutexDebugLog);

    // Reopen after a hang-up (log rotation); a failed reopen leaves file output off until the
    // next successful one, so the old stream is never used again.
    if (fReopenDebugLog.exchange(false)) {
        if (fileout) std::fclose(fileout);
        fileout = OpenDebugLogFile();
    }
    if (fileout == nullptr) return 0;

    const bool fStamp = fLogTimestamps && fStartedNewLine;
    fStartedNewLine = !str.empty() && str.back() == '\n';
    if (!fStamp)
        return (int)std::fwrite(str.data(), 1, str.size(), fileout);
    // One write for stamp and text: the file is unbuffered, so each write is a system call.
    std::string strLine = DateTimeStrFormat("%Y-%m-%d %H:%M:%S", GetTime());
    strLine += ' ';
    strLine += str;
    const int nStamp = (int)strLine.size() - (int)str.size();
    return std::max(0, (int)std::fwrite(strLine.data(), 1, strLine.size(), fileout) - nStamp);
}

void PrintExceptionContinue(const std::exception* pex, const char* pszThread)
{
    std::string strMessage;
    if (pex) {
        const char* pszType = typeid(*pex).name();
        if (*pszType == '*') ++pszType;
        strMessage = strprintf("EXCEPTION: %s       \n%s       \n%s in %s       \n", pszType, pex->what(), "tolva",
                               pszThread ? pszThread : "");
    } else {
        strMessage = strprintf("UNKNOWN EXCEPTION       \n%s in %s       \n", "tolva", pszThread ? pszThread : "");
    }
    std::string strLine = "\n\n************************\n" + strMessage + "\n";
    // A peer's malformed messages would otherwise write all of this, to both, for each one.
    if (PeerLogScopeActive() && !PeerLogPass(nullptr, strLine)) return;
    LogWriteStr(strLine);
    std::fwrite(strLine.data(), 1, strLine.size(), stderr);
    strMiscWarning = strMessage;
}

void util_detail::ReportThreadException(const std::exception* pex, const char* name)
{
    PrintExceptionContinue(pex, name);
    // Nothing above the wrapper could handle it; stop the node in order instead of terminating.
    StartShutdown();
}

void ShrinkDebugFile()
{
    const boost::filesystem::path pathLog = DebugLogPath();
    if (pathLog.empty()) return;
    FILE* file = std::fopen(pathLog.string().c_str(), "r");
    if (!file) return;

    static const long MAX_LOG_SIZE = 10 * 1000000;
    static const size_t KEEP_SIZE = 200000;
    long nSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) nSize = std::ftell(file);
    if (nSize > MAX_LOG_SIZE) {
        std::vector<char> vch(KEEP_SIZE, 0);
        size_t nBytes = 0;
        if (std::fseek(file, -(long)KEEP_SIZE, SEEK_END) == 0) nBytes = std::fread(vch.data(), 1, vch.size(), file);
        std::fclose(file);

        file = std::fopen(pathLog.string().c_str(), "w");
        if (file) {
            std::fwrite(vch.data(), 1, nBytes, file);
            std::fclose(file);
        }
    } else {
        std::fclose(file);
    }
}

// ---------------------------------------------------------------------------------------------
// Options

namespace {

/** -nofoo becomes -foo with "0"; -nofoo=0 becomes -foo with "1". Keys shorter than four characters are left. */
void InterpretNegativeSetting(std::string& strKey, std::string& strValue)
{
    if (strKey.length() > 3 && strKey[0] == '-' && strKey[1] == 'n' && strKey[2] == 'o') {
        strKey = "-" + strKey.substr(3);
        strValue = (!strValue.empty() && atoi(strValue) == 0) ? "1" : "0";
    }
}

} // namespace

bool IsSecretArg(const std::string& strKey)
{
    return strKey == "-rpcpassword" || strKey == "-sporkkey" || strKey == "-masternodeprivkey";
}

void ParseParameters(int argc, const char* const argv[])
{
    mapArgs.clear();
    mapMultiArgs.clear();

    for (int i = 1; i < argc; i++) {
        std::string str(argv[i]);
        std::string strValue;
        size_t is_index = str.find('=');
        if (is_index != std::string::npos) {
            strValue = str.substr(is_index + 1);
            str = str.substr(0, is_index);
        }
        // A bare word (such as a payment URI) ends the options.
        if (str.empty() || str[0] != '-') break;

        // --foo counts as -foo.
        if (str.length() > 1 && str[1] == '-') str = str.substr(1);
        InterpretNegativeSetting(str, strValue);

        mapArgs[str] = strValue;
        mapMultiArgs[str].push_back(strValue);
    }
}

std::string GetArg(const std::string& strArg, const std::string& strDefault)
{
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end()) return it->second;
    return strDefault;
}

int64_t GetArg(const std::string& strArg, int64_t nDefault)
{
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end()) return atoi64(it->second);
    return nDefault;
}

bool GetBoolArg(const std::string& strArg, bool fDefault)
{
    auto it = mapArgs.find(strArg);
    if (it != mapArgs.end()) {
        if (it->second.empty()) return true;
        return atoi(it->second) != 0;
    }
    return fDefault;
}

bool SoftSetArg(const std::string& strArg, const std::string& strValue)
{
    if (mapArgs.count(strArg)) return false;
    mapArgs[strArg] = strValue;
    return true;
}

bool SoftSetBoolArg(const std::string& strArg, bool fValue)
{
    return SoftSetArg(strArg, std::string(fValue ? "1" : "0"));
}

/**
 * The message for a configuration file with a line that is not "key=value": quotes the first such
 * line (blanks trimmed, comment removed) unless it names a secret option.
 */
static std::string InvalidConfigLineText(const boost::filesystem::path& pathConfig)
{
    boost::filesystem::ifstream streamConfig(pathConfig);
    std::string strLine;
    while (std::getline(streamConfig, strLine)) {
        const size_t nComment = strLine.find('#');
        if (nComment != std::string::npos) strLine.resize(nComment);
        const size_t nBegin = strLine.find_first_not_of(" \t\r\n");
        if (nBegin == std::string::npos) continue;
        strLine = strLine.substr(nBegin, strLine.find_last_not_of(" \t\r\n") - nBegin + 1);
        if ((strLine.front() == '[' && strLine.back() == ']') || strLine.find('=') != std::string::npos) continue;
        for (const char* pszSecret : {"rpcpassword", "sporkkey", "masternodeprivkey"}) {
            if (strLine.find(pszSecret) != std::string::npos)
                return std::string("the options configuration file contains an invalid line '(a line of ") + pszSecret + ", not shown)'";
        }
        return "the options configuration file contains an invalid line '" + strLine + "'";
    }
    return "the options configuration file contains an invalid line";
}

void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string>>& mapMultiSettingsRet)
{
    const boost::filesystem::path pathConfig = GetConfigFile();
    // Something there that is no readable file is the user's mistake to hear of, not an empty
    // configuration (and no file can be created in its place).
    boost::system::error_code ec;
    if (boost::filesystem::exists(pathConfig, ec) && !boost::filesystem::is_regular_file(pathConfig, ec))
        throw boost::program_options::error(strprintf("%s is not a file", pathConfig.string()));
    boost::filesystem::ifstream streamConfig(pathConfig);
    if (!streamConfig.good() && boost::filesystem::exists(pathConfig, ec))
        throw boost::program_options::error(strprintf("%s cannot be read", pathConfig.string()));
    if (!streamConfig.good()) {
        // No file yet: create an empty one and go on with the defaults.
        boost::filesystem::ofstream configFile(pathConfig, std::ios_base::app);
        return;
    }

    // Lines are applied as they are read, so those before a bad line stand when it throws.
    const std::set<std::string> setAllowedNone;
    try {
        boost::program_options::detail::config_file_iterator it(streamConfig, setAllowedNone, true), end;
        for (; it != end; ++it) {
            std::string strKey = std::string("-") + it->string_key;
            std::string strValue = it->value.empty() ? std::string() : it->value[0];
            InterpretNegativeSetting(strKey, strValue);
            if (mapSettingsRet.count(strKey) == 0) mapSettingsRet[strKey] = strValue;
            mapMultiSettingsRet[strKey].push_back(strValue);
        }
    } catch (const boost::program_options::invalid_config_file_syntax&) {
        ClearDatadirCache();
        // The parser's own text is never asked for: it substitutes the offending line into a
        // template and loops forever when the line itself holds the placeholder.
        throw boost::program_options::error(InvalidConfigLineText(pathConfig));
    }
    // A datadir line takes effect at the next GetDataDir.
    ClearDatadirCache();
}

std::string HelpMessageGroup(const std::string& message)
{
    return message + std::string("\n\n");
}

std::string HelpMessageOpt(const std::string& option, const std::string& message)
{
    static const int screenWidth = 79;
    static const int optIndent = 2;
    static const int msgIndent = 7;
    return std::string(optIndent, ' ') + option + std::string("\n") + std::string(msgIndent, ' ') +
           FormatParagraph(message, screenWidth - msgIndent, msgIndent) + std::string("\n\n");
}

// ---------------------------------------------------------------------------------------------
// Data directory and files

namespace {
boost::filesystem::path pathCached;
boost::filesystem::path pathCachedNetSpecific;
CCriticalSection csPathCached;
} // namespace

boost::filesystem::path GetDefaultDataDir()
{
    boost::filesystem::path pathRet;
    const char* pszHome = std::getenv("HOME");
    if (pszHome == nullptr || std::strlen(pszHome) == 0)
        pathRet = boost::filesystem::path("/");
    else
        pathRet = boost::filesystem::path(pszHome);
    return pathRet / ".tolva";
}

const boost::filesystem::path& GetDataDir(bool fNetSpecific)
{
    LOCK(csPathCached);

    boost::filesystem::path& path = fNetSpecific ? pathCachedNetSpecific : pathCached;
    if (!path.empty()) return path;

    auto it = mapArgs.find("-datadir");
    if (it != mapArgs.end()) {
        path = boost::filesystem::system_complete(it->second);
        if (!boost::filesystem::is_directory(path)) {
            path = "";
            return path;
        }
    } else {
        path = GetDefaultDataDir();
    }
    if (fNetSpecific) path /= BaseParams().DataDir();

    try {
        boost::filesystem::create_directories(path);
    } catch (...) {
        path = "";
        throw;
    }
    return path;
}

void ClearDatadirCache()
{
    pathCached = boost::filesystem::path();
    pathCachedNetSpecific = boost::filesystem::path();
}

boost::filesystem::path GetConfigFile()
{
    boost::filesystem::path pathConfigFile(GetArg("-conf", "tolva.conf"));
    if (!pathConfigFile.has_root_directory()) pathConfigFile = GetDataDir(false) / pathConfigFile;
    return pathConfigFile;
}

boost::filesystem::path GetMasternodeConfigFile()
{
    boost::filesystem::path pathConfigFile(GetArg("-mnconf", "masternode.conf"));
    if (!pathConfigFile.has_root_directory()) pathConfigFile = GetDataDir() / pathConfigFile;
    return pathConfigFile;
}

boost::filesystem::path GetPidFile()
{
    boost::filesystem::path pathPidFile(GetArg("-pid", "tolvad.pid"));
    if (!pathPidFile.has_root_directory()) pathPidFile = GetDataDir() / pathPidFile;
    return pathPidFile;
}

void CreatePidFile(const boost::filesystem::path& path, pid_t pid)
{
    FILE* file = std::fopen(path.string().c_str(), "w");
    if (file) {
        std::fprintf(file, "%d\n", (int)pid);
        std::fclose(file);
    }
}

bool RenameOver(const boost::filesystem::path& src, const boost::filesystem::path& dest)
{
    return std::rename(src.string().c_str(), dest.string().c_str()) == 0;
}

bool TryCreateDirectory(const boost::filesystem::path& p)
{
    return boost::filesystem::create_directory(p);
}

bool FileCommit(FILE* fileout)
{
    if (std::fflush(fileout) != 0) {
        LogPrintf("%s: fflush failed: %d\n", __func__, errno);
        return false;
    }
    if (fdatasync(fileno(fileout)) != 0) {
        LogPrintf("%s: fdatasync failed: %d\n", __func__, errno);
        return false;
    }
    return true;
}

bool TruncateFile(FILE* file, unsigned int length)
{
    return ftruncate(fileno(file), length) == 0;
}

void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length)
{
    // Room on disk is only a hint here; writing will find out if it is really missing.
    (void)posix_fallocate(fileno(file), 0, (off_t)offset + (off_t)length);
}

int RaiseFileDescriptorLimit(int nMinFD)
{
    struct rlimit limitFD;
    if (getrlimit(RLIMIT_NOFILE, &limitFD) == -1) return nMinFD;
    if (limitFD.rlim_cur >= (rlim_t)nMinFD) return (int)std::min<rlim_t>(limitFD.rlim_cur, 0x7fffffff);
    limitFD.rlim_cur = nMinFD;
    if (limitFD.rlim_cur > limitFD.rlim_max) limitFD.rlim_cur = limitFD.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limitFD);
    getrlimit(RLIMIT_NOFILE, &limitFD);
    return (int)std::min<rlim_t>(limitFD.rlim_cur, 0x7fffffff);
}

boost::filesystem::path GetTempPath()
{
    boost::system::error_code ec;
    boost::filesystem::path path = boost::filesystem::temp_directory_path(ec);
    if (ec || path.empty()) return boost::filesystem::path("/tmp");
    return path;
}

void SetupEnvironment()
{
    try {
        std::locale(""); // raises when the environment names a locale that does not exist
    } catch (const std::runtime_error&) {
        setenv("LC_ALL", "C", 1);
    }
    // Settle the path-conversion locale on the main thread so that no worker thread
    // initialises it lazily.
    std::locale loc = boost::filesystem::path::imbue(std::locale::classic());
    boost::filesystem::path::imbue(loc);
}

void SetThreadPriority(int nPriority)
{
    // With process id 0 Linux applies it to the calling thread only.
    setpriority(PRIO_PROCESS, 0, nPriority);
}

void RenameThread(const char* name)
{
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

void runCommand(const std::string& strCommand)
{
    int nErr = ::system(strCommand.c_str());
    if (nErr) LogPrintf("runCommand error: system(%s) returned %d\n", strCommand, nErr);
}
