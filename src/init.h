#ifndef TOLVA_INIT_H
#define TOLVA_INIT_H

/**
 * Starting and stopping the node: AppInit2 wires every subsystem together in a fixed order on
 * the core thread; PrepareShutdown and Shutdown stop them again in a fixed order; the block
 * import thread feeds blocks from local files; HelpMessage and LicenseInfo are the texts of the
 * help window.
 *
 * Threads: AppInit2, PrepareShutdown, Shutdown and the restart run on the core thread after the
 * user interface connected its message-box handler. StartShutdown and ShutdownRequested (from
 * shutdown.h) may be called from any thread and from signal context.
 */

#include "coins.h"
#include "shutdown.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace boost
{
class thread_group;
} // namespace boost

/**
 * The whole start-up. Every worker thread it starts joins threadGroup, so that the caller can
 * interrupt and join them all before it calls Shutdown. Returns true when the node is up; false
 * when a step failed (after reporting it through InitError, except where a step stays silent)
 * or a shutdown was requested meanwhile. Nothing already started is undone: the caller runs
 * Shutdown in either case. Runs at most once per process.
 */
bool AppInit2(boost::thread_group& threadGroup);

/**
 * The -blocknotify handler: queues the option's command with every "%s" replaced by the block
 * hash (64 hex digits) and returns at once. One worker thread runs the queued commands one after
 * the other, in the order of the tips.
 */
void BlockNotifyCallback(const uint256& hashNewTip);

/** Shows msg in a modal error box (empty caption) and returns false. */
bool InitError(const std::string& str);
/** Shows msg in a modal warning box (empty caption) and returns true. */
bool InitWarning(const std::string& str);
/** The elliptic-curve, C library and C++ library self tests; false when one fails. */
bool InitSanityCheck();

/** SIGTERM and SIGINT: requests the shutdown; nothing else (signal context). */
void HandleSIGTERM(int);
/** SIGHUP: the next log write reopens debug.log. */
void HandleSIGHUP(int);

/**
 * Stops everything but the wallet object, in the fixed order, on a fully or partly started node
 * (each object is tested for existence). Sets fRestartRequested first; a second call while one
 * runs returns at once. The worker threads must have been interrupted and joined before.
 */
void PrepareShutdown();
/** PrepareShutdown unless it already ran, then deletes the wallet. */
void Shutdown();

/**
 * The first half of the restart that repairs a wallet, for the core thread: interrupts and joins
 * every worker thread of threadGroup, runs PrepareShutdown and closes every peer socket. Only the
 * first call in a process acts; later ones return false and do nothing.
 */
bool PrepareRestart(boost::thread_group& threadGroup);
/**
 * Starts this program's own executable as a new, detached process with the arguments vArgs
 * (passed as they are, never through a shell). False when it could not be started.
 */
bool StartDetachedSelf(const std::vector<std::string>& vArgs);

/**
 * The coin view between the coins cache and the chain-state database. A read error of the
 * database is never reported as absent coins: it shows "Error reading from database, shutting
 * down.", logs the error and ends the process at once (abnormally, without the shutdown steps).
 * Everything else forwards unchanged.
 */
class CCoinsViewErrorCatcher : public CCoinsViewBacked
{
public:
    explicit CCoinsViewErrorCatcher(CCoinsView* view) : CCoinsViewBacked(view) {}
    bool GetCoins(const uint256& txid, CCoins& coins) const override;
};

/**
 * The body of the import thread "tolva-loadblk": a reindex from the node's own block files when
 * fReindex is set (stopping at the first missing file), then "bootstrap.dat" of the data
 * directory (renamed "bootstrap.dat.old" afterwards), then each file of vImportFiles (kept as
 * it is); finally a shutdown request when -stopafterblockimport is set.
 */
void ThreadImport(std::vector<boost::filesystem::path> vImportFiles);

/** Which program the help text is for. */
enum HelpMessageMode {
    HMM_DAEMON = 0,
    HMM_GUI = 1,
};

/** The complete option help for the mode; reads -help-debug and the current fee settings. */
std::string HelpMessage(HelpMessageMode mode);
/** The licence text of the About window. */
std::string LicenseInfo();

namespace init_detail
{
/**
 * Test hook: when set, PrepareShutdown reports the name of every step it runs, in order. Only
 * for tests; the node never sets it.
 */
extern void (*pfnShutdownStep)(const char* pszStep);
} // namespace init_detail

#endif // TOLVA_INIT_H
