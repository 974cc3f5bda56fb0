#include "logratelimit.h"

#include "tinyformat.h"
#include "utiltime.h"

#include <atomic>

CPeerLogLimiter g_peerLogLimiter;

namespace {

/** The innermost scope of this thread, or null. */
thread_local const CPeerLogScope* g_pPeerLogScope = nullptr;

const char* const OTHER_KINDS = "other kinds";

} // namespace

std::string CPeerLogLimiter::Report(int64_t nPeer, const std::string& strKind, int64_t nSuppressed)
{
    return strprintf("suppressed %d similar lines from peer=%d (%s)\n", nSuppressed, nPeer, strKind);
}

bool CPeerLogLimiter::Allow(int64_t nPeer, const std::string& strKindIn, int64_t nNow, std::string& strReportRet)
{
    strReportRet.clear();
    std::lock_guard<std::mutex> lock(mutex);
    std::string strKind = strKindIn;
    auto it = mapWindows.find(std::make_pair(nPeer, strKind));
    if (it == mapWindows.end()) {
        if (mapWindows.size() >= MAX_ENTRIES) {
            for (const auto& entry : mapWindows)
                if (entry.second.nSuppressed > 0)
                    strReportRet += Report(entry.first.first, entry.first.second, entry.second.nSuppressed);
            mapWindows.clear();
            mapKindsPerPeer.clear();
        }
        // A peer that makes up kinds (commands are its choice) gets one shared count for the rest.
        size_t& nKinds = mapKindsPerPeer[nPeer];
        if (nKinds >= MAX_KINDS_PER_PEER) strKind = OTHER_KINDS;
        it = mapWindows.find(std::make_pair(nPeer, strKind));
        if (it == mapWindows.end()) {
            nKinds++;
            it = mapWindows.emplace(std::make_pair(nPeer, strKind), CWindow()).first;
            it->second.nStart = nNow;
        }
    }
    CWindow& window = it->second;
    // A clock set back starts a new window too.
    if (nNow >= window.nStart + WINDOW_SECONDS || nNow < window.nStart) {
        if (window.nSuppressed > 0) strReportRet += Report(nPeer, strKind, window.nSuppressed);
        window = CWindow();
        window.nStart = nNow;
    }
    if (window.nWritten < BURST) {
        window.nWritten++;
        return true;
    }
    window.nSuppressed++;
    return false;
}

std::string CPeerLogLimiter::Forget(int64_t nPeer)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string strReport;
    auto it = mapWindows.lower_bound(std::make_pair(nPeer, std::string()));
    while (it != mapWindows.end() && it->first.first == nPeer) {
        if (it->second.nSuppressed > 0) strReport += Report(nPeer, it->first.second, it->second.nSuppressed);
        it = mapWindows.erase(it);
    }
    mapKindsPerPeer.erase(nPeer);
    return strReport;
}

std::string CPeerLogLimiter::Sweep(int64_t nNow)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string strReport;
    for (auto& entry : mapWindows) {
        CWindow& window = entry.second;
        if (window.nSuppressed == 0 || (nNow < window.nStart + WINDOW_SECONDS && nNow >= window.nStart)) continue;
        strReport += Report(entry.first.first, entry.first.second, window.nSuppressed);
        window = CWindow();
        window.nStart = nNow;
    }
    return strReport;
}

void CPeerLogLimiter::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    mapWindows.clear();
    mapKindsPerPeer.clear();
}

CPeerLogScope::CPeerLogScope(int64_t nPeerIn, const std::string& strKindIn)
    : pPrevious(g_pPeerLogScope), nPeer(nPeerIn), strKind(strKindIn)
{
    g_pPeerLogScope = this;
}

CPeerLogScope::~CPeerLogScope() { g_pPeerLogScope = pPrevious; }

bool PeerLogAllowed(const char* pszCategory)
{
    const CPeerLogScope* pScope = g_pPeerLogScope;
    if (pScope == nullptr) return true;
    if (pszCategory != nullptr && LogAcceptCategory(pszCategory)) return true;
    std::string strReport;
    const bool fAllowed = g_peerLogLimiter.Allow(pScope->nPeer, pScope->strKind, GetTime(), strReport);
    if (!strReport.empty()) LogPrintStr(strReport);
    return fAllowed;
}

void LogPeerSweep()
{
    static std::atomic<int64_t> nLastSweep(0);
    const int64_t nNow = GetTime();
    int64_t nLast = nLastSweep.load();
    // One thread a second does the scan.
    if (nNow == nLast || !nLastSweep.compare_exchange_strong(nLast, nNow)) return;
    const std::string strReport = g_peerLogLimiter.Sweep(nNow);
    if (!strReport.empty()) LogPrintStr(strReport);
}

void LogPeerForget(int64_t nPeer)
{
    const std::string strReport = g_peerLogLimiter.Forget(nPeer);
    if (!strReport.empty()) LogPrintStr(strReport);
}
