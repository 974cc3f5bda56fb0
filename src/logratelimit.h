#ifndef TOLVA_LOGRATELIMIT_H
#define TOLVA_LOGRATELIMIT_H

/**
 * Keeps the log lines that peers' messages cause from filling the disk. A line a message of
 * peer P causes is counted against P and the kind of the message: in each minute the first
 * CPeerLogLimiter::BURST lines of one peer and kind are written, the rest only counted, and
 * the count is written as "suppressed N similar lines from peer=P (kind)" once the minute is
 * over: before the next line of that peer and kind, by the message handler's periodic
 * LogPeerSweep, or when the peer goes (LogPeerForget), whichever comes first.
 *
 * The message handler sets the peer and kind for its thread with a CPeerLogScope around each
 * message; code that logs on a peer's behalf writes with LogPeerPrintf, which without a scope
 * (start-up, RPC, the node's own work) writes every line as LogPrintf does. A line whose debug
 * category is switched on (-debug=category, or -debug) is always written, so the categories
 * keep their full detail.
 *
 * Thread-safety: the limiter's state is guarded by its own mutex, a leaf lock held for no call
 * out; the scope is per thread.
 */

#include "util.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class CPeerLogLimiter
{
public:
    /** Lines of one peer and kind written per window. */
    static const int BURST = 5;
    /** Seconds of a window. */
    static const int64_t WINDOW_SECONDS = 60;
    /** Kinds kept per peer; further kinds of the same peer share one count. */
    static const size_t MAX_KINDS_PER_PEER = 32;
    /** Peer and kind pairs kept at most; past it every pending count is written and all forgotten. */
    static const size_t MAX_ENTRIES = 8192;

    CPeerLogLimiter() {}
    CPeerLogLimiter(const CPeerLogLimiter&) = delete;
    CPeerLogLimiter& operator=(const CPeerLogLimiter&) = delete;

    /**
     * Whether a line of strKind from nPeer may be written at nNow (seconds). strReportRet gets
     * the count lines to write before it (possibly empty, also when the line is not written).
     */
    bool Allow(int64_t nPeer, const std::string& strKind, int64_t nNow, std::string& strReportRet);
    /** The count lines still pending for nPeer; forgets the peer. */
    std::string Forget(int64_t nPeer);
    /** The count lines of every window over at nNow; those windows start afresh. */
    std::string Sweep(int64_t nNow);
    /** Forgets everything (tests). */
    void Clear();

private:
    struct CWindow {
        int64_t nStart = 0;
        int nWritten = 0;
        int64_t nSuppressed = 0;
    };
    static std::string Report(int64_t nPeer, const std::string& strKind, int64_t nSuppressed);

    std::mutex mutex;
    std::map<std::pair<int64_t, std::string>, CWindow> mapWindows;
    std::map<int64_t, size_t> mapKindsPerPeer;
};

/** The process's limiter, used by LogPeerPrintf. */
extern CPeerLogLimiter g_peerLogLimiter;

/**
 * While alive, the LogPeerPrintf lines of this thread count against nPeer and strKind (a
 * message's command). Scopes nest: the innermost counts. Not to be moved across threads.
 */
class CPeerLogScope
{
public:
    CPeerLogScope(int64_t nPeer, const std::string& strKind);
    ~CPeerLogScope();
    CPeerLogScope(const CPeerLogScope&) = delete;
    CPeerLogScope& operator=(const CPeerLogScope&) = delete;

private:
    const CPeerLogScope* pPrevious;
    friend bool PeerLogAllowed(const char* pszCategory);

    int64_t nPeer;
    std::string strKind;
};

/** Whether this thread may write a peer-caused line of pszCategory now (writes pending counts first). */
bool PeerLogAllowed(const char* pszCategory);

/** Writes the pending count lines of a peer that has gone, and forgets it. */
void LogPeerForget(int64_t nPeer);

/** Writes the count lines of the windows that are over; cheap to call often (scans once a second). */
void LogPeerSweep();

/**
 * A line a peer's message causes: written as LogPrintf does, except that under a
 * CPeerLogScope it is limited per peer and kind unless pszCategory (may be null) is on.
 */
template <typename... Args>
int LogPeerPrintf(const char* pszCategory, const char* fmt, const Args&... args)
{
    if (!PeerLogAllowed(pszCategory)) return 0;
    if constexpr (sizeof...(Args) == 0) {
        return LogPrintStr(fmt ? fmt : "");
    } else {
        return LogPrintStr(LogFormat(fmt, args...));
    }
}

#endif // TOLVA_LOGRATELIMIT_H
