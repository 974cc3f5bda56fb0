#ifndef TOLVA_LOGRATELIMIT_H
#define TOLVA_LOGRATELIMIT_H

/**
 * Keeps the log lines that peers cause from filling the disk, however many connections and
 * addresses they use. A line a peer causes is counted against its address, its network group
 * and the kind of the message (its command), in windows of CPeerLogLimiter::WINDOW_SECONDS that
 * the whole node shares:
 * - an address writes at most BURST lines of a kind a window, and all addresses of one network
 *   group together at most GROUP_BURST, so reconnecting, from one address or from many of one
 *   group, gains nothing;
 * - all peers together write at most MAX_WINDOW_BYTES of such lines a window, except that the
 *   first line of each kind is always written, so every kind of trouble shows;
 * - the rest is only counted, and once the window is over one line per kind says how many were
 *   left out and from where: "suppressed N similar lines from peer=P (kind)", or "suppressed N
 *   similar lines from A addresses, most (M) from peer=P (kind)". It is written before the next
 *   limited line or by the message handler's periodic LogPeerSweep.
 * Kinds, addresses and groups are capped in number, so neither the log nor the limiter's memory
 * grows with what peers make up.
 *
 * The network threads set the source and kind for their thread with a CPeerLogScope around what
 * a peer's message or connection makes them do; code that logs on a peer's behalf writes with
 * LogPeerPrintf, which without a scope (start-up, RPC, the node's own work) writes every line as
 * LogPrintf does. A line whose debug category is switched on (-debug=category, or -debug) is
 * always written, so the categories keep their full detail.
 *
 * Thread-safety: the limiter's state is guarded by its own mutex, a leaf lock held for no call
 * out; the scope is per thread.
 */

#include "netbase.h"
#include "util.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

/** Where a peer's line comes from: the peer, and its address and network group as keys. */
struct CPeerLogSource {
    /** The connection's id, named in the count lines; below 0 for a connection that was refused. */
    int64_t nPeer = -1;
    std::string strAddress;
    std::string strGroup;
};

class CPeerLogLimiter
{
public:
    /** Lines of one address and kind written per window. */
    static constexpr int BURST = 5;
    /** Lines of one network group and kind written per window. */
    static constexpr int GROUP_BURST = 10;
    /** Seconds of a window. */
    static constexpr int64_t WINDOW_SECONDS = 60;
    /** Bytes of limited lines the node writes per window, besides the first line of each kind. */
    static constexpr size_t MAX_WINDOW_BYTES = 49152;
    /** A limited line is cut to this many bytes. */
    static constexpr size_t MAX_LINE_BYTES = 512;
    /** Kinds kept per address; further kinds of the same address share one count. */
    static constexpr size_t MAX_KINDS_PER_ADDRESS = 32;
    /** Kinds kept in all; further kinds share one count. */
    static constexpr size_t MAX_KINDS = 64;
    /** Address and kind pairs (and group and kind pairs) kept per window; past it lines are only counted. */
    static constexpr size_t MAX_ENTRIES = 8192;

    CPeerLogLimiter() {}
    CPeerLogLimiter(const CPeerLogLimiter&) = delete;
    CPeerLogLimiter& operator=(const CPeerLogLimiter&) = delete;

    /**
     * Whether a line of nBytes and strKind from source may be written at nNow (seconds).
     * strReportRet gets the count lines to write before it (possibly empty, also when the line
     * is not written).
     */
    bool Allow(const CPeerLogSource& source, const std::string& strKind, size_t nBytes, int64_t nNow,
               std::string& strReportRet);
    /** The count lines of the window if it is over at nNow; a new window starts then. */
    std::string Sweep(int64_t nNow);
    /** Forgets everything (tests). */
    void Clear();

private:
    struct CEntry {
        int nWritten = 0;
        int64_t nSuppressed = 0;
        int64_t nPeer = -1;
    };
    struct CKind {
        int64_t nWritten = 0;
        /** Lines of sources the window had no room to keep apart. */
        int64_t nUntracked = 0;
    };

    /** The count lines of the window now ending; forgets it (mutex held). */
    std::string EndWindow(int64_t nNow);

    std::mutex mutex;
    int64_t nWindowStart = 0;
    size_t nWindowBytes = 0;
    std::map<std::pair<std::string, std::string>, CEntry> mapAddressKinds;
    std::map<std::pair<std::string, std::string>, int> mapGroupKinds;
    std::map<std::string, size_t> mapKindsPerAddress;
    std::map<std::string, CKind> mapKinds;
};

/** The process's limiter, used by LogPeerPrintf. */
extern CPeerLogLimiter g_peerLogLimiter;

/**
 * While alive, the LogPeerPrintf lines of this thread count against the peer nPeer at addr and
 * strKind (a message's command, or what the connection did). Scopes nest: the innermost counts.
 * Not to be moved across threads.
 */
class CPeerLogScope
{
public:
    CPeerLogScope(int64_t nPeer, const CNetAddr& addr, const std::string& strKind);
    ~CPeerLogScope();
    CPeerLogScope(const CPeerLogScope&) = delete;
    CPeerLogScope& operator=(const CPeerLogScope&) = delete;

private:
    const CPeerLogScope* pPrevious;
    friend bool PeerLogUnlimited(const char* pszCategory);
    friend int LogPeerWrite(std::string str);

    int64_t nPeer;
    CNetAddr addr;
    std::string strKind;
};

/** Whether this thread writes a peer-caused line of pszCategory whatever the limits (no scope, or the category on). */
bool PeerLogUnlimited(const char* pszCategory);

/** Writes a line under this thread's scope if the limits allow it (and the count lines due first). */
int LogPeerWrite(std::string str);

/** Writes the count lines of a window that is over; cheap to call often (looks once a second). */
void LogPeerSweep();

/**
 * A line a peer's message or connection causes: written as LogPrintf does, except that under a
 * CPeerLogScope it is limited by address, group and kind unless pszCategory (may be null) is on.
 */
template <typename... Args>
int LogPeerPrintf(const char* pszCategory, const char* fmt, const Args&... args)
{
    std::string str;
    if constexpr (sizeof...(Args) == 0) {
        str = fmt ? fmt : "";
    } else {
        str = LogFormat(fmt, args...);
    }
    if (PeerLogUnlimited(pszCategory)) return LogPrintStr(str);
    return LogPeerWrite(std::move(str));
}

#endif // TOLVA_LOGRATELIMIT_H
