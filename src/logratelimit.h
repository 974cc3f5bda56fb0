#ifndef TOLVA_LOGRATELIMIT_H
#define TOLVA_LOGRATELIMIT_H

/**
 * Keeps the log lines that peers cause from filling the disk or hiding one another, however many
 * connections and addresses they use. Every line a thread writes while it works for a peer (a
 * CPeerLogScope is alive: the peer's message, what validation says about it, an exception while
 * reading it, its score, its socket) passes this gate, whatever wrote it: LogPrintf, error(),
 * the exception printer or LogPeerPrintf. A line is counted against the peer's address, its
 * network group and the kind (the message's command, or what the connection did), in windows of
 * CPeerLogLimiter::WINDOW_SECONDS that the whole node shares:
 * - an address writes at most BURST lines of a kind a window, and all addresses of one network
 *   group together at most GROUP_BURST, so reconnecting, from one address or from many of one
 *   group, gains nothing;
 * - all peers together write at most MAX_WINDOW_BYTES of such lines a window, of which one group
 *   takes at most MAX_GROUP_BYTES, and the last MAX_NEW_SOURCE_BYTES are kept for the first line
 *   of an address and kind from a group that has written fewer than NEW_SOURCE_LINES lines and
 *   had none in the window before, so that sources not yet heard from still show while others
 *   flood; the first line of each kind is always written, so every kind of trouble shows;
 * - the rest is only counted, and once the window is over one line per kind says how many were
 *   left out and from where: "suppressed N similar lines from peer=P (kind)", or "suppressed N
 *   similar lines from A addresses, most (M) from peer=P (kind)". It is written before the next
 *   limited line or by the message handler's periodic LogPeerSweep.
 * Kinds, addresses and groups are capped in number (also per group), so neither the log nor the
 * limiter's memory grows with what peers make up.
 *
 * Without a scope (start-up, RPC, the node's own work) every line is written. A line whose debug
 * category is switched on is always written, and so is every peer-caused line with -debug=net
 * (or -debug): the categories keep their full detail.
 *
 * Thread-safety: the limiter's state is guarded by its own mutex, a leaf lock held for no call
 * out; the scope is per thread.
 */

#include "netbase.h"
#include "util.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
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
    /** Bytes of limited lines one network group writes per window, from the share open to all. */
    static constexpr size_t MAX_GROUP_BYTES = 3072;
    /** Bytes of the window's ceiling kept for the first line of an address and kind. */
    static constexpr size_t MAX_NEW_SOURCE_BYTES = 8192;
    /** A network group that has written fewer lines than this in a window may use the kept bytes. */
    static constexpr int NEW_SOURCE_LINES = 4;
    /** Bytes a line is counted beyond its text: the timestamp the log adds. */
    static constexpr size_t LINE_OVERHEAD = 20;
    /** A limited line is cut to this many bytes. */
    static constexpr size_t MAX_LINE_BYTES = 512;
    /** Kinds kept per address; further kinds of the same address share one count. */
    static constexpr size_t MAX_KINDS_PER_ADDRESS = 32;
    /** Kinds kept in all; further kinds share one count. */
    static constexpr size_t MAX_KINDS = 64;
    /** Address and kind pairs (and group and kind pairs) kept per window; past it lines are only counted. */
    static constexpr size_t MAX_ENTRIES = 8192;
    /** Address and kind pairs of one network group kept apart per window; further ones share one count per group and kind. */
    static constexpr size_t MAX_ENTRIES_PER_GROUP = 128;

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
    struct CGroup {
        size_t nBytes = 0;
        /** Lines written, from whatever room. */
        int nLines = 0;
        /** Address and kind pairs of its own addresses kept. */
        size_t nEntries = 0;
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
    std::map<std::string, CGroup> mapGroups;
    /** The groups that had lines in the window before (at most MAX_ENTRIES). */
    std::set<std::string> setGroupsHeard;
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
    friend bool PeerLogPass(const char* pszCategory, std::string& str);

    int64_t nPeer;
    CNetAddr addr;
    std::string strKind;
};

/**
 * While alive, this thread's lines are the node's own again, written in full whatever peer it
 * works for: for the few lines that tell of the node's state (the chain's new tip), which a peer
 * can move only at the cost of valid blocks.
 */
class CNodeLogScope
{
public:
    CNodeLogScope();
    ~CNodeLogScope();
    CNodeLogScope(const CNodeLogScope&) = delete;
    CNodeLogScope& operator=(const CNodeLogScope&) = delete;

private:
    const CPeerLogScope* pPrevious;
};

/** Whether this thread works for a peer now (a CPeerLogScope is alive). */
bool PeerLogScopeActive();

/**
 * Whether a line of pszCategory (may be null) is to be written now: always without a scope or
 * with the category (or "net") on, otherwise as the limits allow. Under the limits str may be
 * cut; the count lines due first are written here. A line written in pieces is let through or
 * held back whole.
 */
bool PeerLogPass(const char* pszCategory, std::string& str);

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
    return LogCategoryStr(pszCategory, str);
}

#endif // TOLVA_LOGRATELIMIT_H
