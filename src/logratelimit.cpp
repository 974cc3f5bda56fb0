#include "logratelimit.h"

#include "tinyformat.h"
#include "utiltime.h"

#include <atomic>

CPeerLogLimiter g_peerLogLimiter;

namespace {

/** The innermost scope of this thread, or null. */
thread_local const CPeerLogScope* g_pPeerLogScope = nullptr;

const char* const OTHER_KINDS = "other kinds";

std::string PeerText(int64_t nPeer)
{
    return nPeer >= 0 ? strprintf("peer=%d", nPeer) : std::string("refused connections");
}

} // namespace

std::string CPeerLogLimiter::EndWindow(int64_t nNow)
{
    struct CTally {
        int64_t nSuppressed = 0;
        size_t nAddresses = 0;
        int64_t nTop = 0;
        int64_t nTopPeer = -1;
    };
    std::map<std::string, CTally> mapTally;
    for (const auto& entry : mapAddressKinds) {
        if (entry.second.nSuppressed == 0) continue;
        CTally& tally = mapTally[entry.first.second];
        tally.nSuppressed += entry.second.nSuppressed;
        tally.nAddresses++;
        if (entry.second.nSuppressed > tally.nTop) {
            tally.nTop = entry.second.nSuppressed;
            tally.nTopPeer = entry.second.nPeer;
        }
    }
    for (const auto& kind : mapKinds)
        if (kind.second.nUntracked > 0) mapTally[kind.first].nSuppressed += kind.second.nUntracked;

    // One line per kind, whatever the number of peers: the count lines are bounded as well.
    std::string strReport;
    for (const auto& item : mapTally) {
        const CTally& tally = item.second;
        const bool fUntracked = mapKinds.count(item.first) && mapKinds[item.first].nUntracked > 0;
        if (tally.nAddresses == 1 && !fUntracked) {
            strReport += strprintf("suppressed %d similar lines from %s (%s)\n", tally.nSuppressed, PeerText(tally.nTopPeer),
                                   item.first);
        } else if (tally.nAddresses == 0) {
            strReport += strprintf("suppressed %d similar lines from more addresses than are told apart (%s)\n",
                                   tally.nSuppressed, item.first);
        } else {
            strReport += strprintf("suppressed %d similar lines from %s%u addresses, most (%d) from %s (%s)\n",
                                   tally.nSuppressed, fUntracked ? "more than " : "", tally.nAddresses, tally.nTop,
                                   PeerText(tally.nTopPeer), item.first);
        }
    }
    mapAddressKinds.clear();
    mapGroupKinds.clear();
    mapKindsPerAddress.clear();
    mapKinds.clear();
    nWindowBytes = 0;
    nWindowStart = nNow;
    return strReport;
}

bool CPeerLogLimiter::Allow(const CPeerLogSource& source, const std::string& strKindIn, size_t nBytes, int64_t nNow,
                            std::string& strReportRet)
{
    strReportRet.clear();
    std::lock_guard<std::mutex> lock(mutex);
    // A clock set back starts a new window too.
    if (nNow >= nWindowStart + WINDOW_SECONDS || nNow < nWindowStart) strReportRet = EndWindow(nNow);

    // Peers choose their commands: kinds beyond the caps share one count.
    std::string strKind = strKindIn;
    if (!mapKinds.count(strKind) && mapKinds.size() >= MAX_KINDS) strKind = OTHER_KINDS;
    auto itEntry = mapAddressKinds.find(std::make_pair(source.strAddress, strKind));
    if (itEntry == mapAddressKinds.end()) {
        auto itKinds = mapKindsPerAddress.find(source.strAddress);
        if (itKinds != mapKindsPerAddress.end() && itKinds->second >= MAX_KINDS_PER_ADDRESS) {
            strKind = OTHER_KINDS;
            itEntry = mapAddressKinds.find(std::make_pair(source.strAddress, strKind));
        }
    }
    CKind& kind = mapKinds[strKind];
    if (itEntry == mapAddressKinds.end()) {
        if (mapAddressKinds.size() >= MAX_ENTRIES) {
            kind.nUntracked++;
            return false;
        }
        mapKindsPerAddress[source.strAddress]++;
        itEntry = mapAddressKinds.emplace(std::make_pair(source.strAddress, strKind), CEntry()).first;
    }
    CEntry& entry = itEntry->second;
    entry.nPeer = source.nPeer;

    auto itGroup = mapGroupKinds.find(std::make_pair(source.strGroup, strKind));
    if (itGroup == mapGroupKinds.end()) {
        if (mapGroupKinds.size() >= MAX_ENTRIES) {
            entry.nSuppressed++;
            return false;
        }
        itGroup = mapGroupKinds.emplace(std::make_pair(source.strGroup, strKind), 0).first;
    }

    // The first line of a kind is the first of its address and group too, so it is always written.
    const bool fFirstOfKind = kind.nWritten == 0;
    if (entry.nWritten >= BURST || itGroup->second >= GROUP_BURST ||
        (!fFirstOfKind && nWindowBytes + nBytes > MAX_WINDOW_BYTES)) {
        entry.nSuppressed++;
        return false;
    }
    entry.nWritten++;
    itGroup->second++;
    kind.nWritten++;
    nWindowBytes += nBytes;
    return true;
}

std::string CPeerLogLimiter::Sweep(int64_t nNow)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (nNow < nWindowStart + WINDOW_SECONDS && nNow >= nWindowStart) return std::string();
    return EndWindow(nNow);
}

void CPeerLogLimiter::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    mapAddressKinds.clear();
    mapGroupKinds.clear();
    mapKindsPerAddress.clear();
    mapKinds.clear();
    nWindowBytes = 0;
    nWindowStart = 0;
}

CPeerLogScope::CPeerLogScope(int64_t nPeerIn, const CNetAddr& addrIn, const std::string& strKindIn)
    : pPrevious(g_pPeerLogScope), nPeer(nPeerIn), addr(addrIn), strKind(strKindIn)
{
    g_pPeerLogScope = this;
}

CPeerLogScope::~CPeerLogScope() { g_pPeerLogScope = pPrevious; }

bool PeerLogUnlimited(const char* pszCategory)
{
    if (g_pPeerLogScope == nullptr) return true;
    return pszCategory != nullptr && LogAcceptCategory(pszCategory);
}

int LogPeerWrite(std::string str)
{
    const CPeerLogScope* pScope = g_pPeerLogScope;
    if (pScope == nullptr) return LogPrintStr(str);
    if (str.size() > CPeerLogLimiter::MAX_LINE_BYTES) {
        str.resize(CPeerLogLimiter::MAX_LINE_BYTES - 4);
        str += "...\n";
    }
    CPeerLogSource source;
    source.nPeer = pScope->nPeer;
    source.strAddress = pScope->addr.ToStringIP();
    const std::vector<unsigned char> vchGroup = pScope->addr.GetGroup();
    source.strGroup.assign(vchGroup.begin(), vchGroup.end());
    std::string strReport;
    const bool fAllowed = g_peerLogLimiter.Allow(source, pScope->strKind, str.size(), GetTime(), strReport);
    if (!strReport.empty()) LogPrintStr(strReport);
    return fAllowed ? LogPrintStr(str) : 0;
}

void LogPeerSweep()
{
    static std::atomic<int64_t> nLastSweep(0);
    const int64_t nNow = GetTime();
    int64_t nLast = nLastSweep.load();
    // One thread a second does the look.
    if (nNow == nLast || !nLastSweep.compare_exchange_strong(nLast, nNow)) return;
    const std::string strReport = g_peerLogLimiter.Sweep(nNow);
    if (!strReport.empty()) LogPrintStr(strReport);
}
