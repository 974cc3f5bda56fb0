#include "logratelimit.h"

#include "tinyformat.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <atomic>

CPeerLogLimiter g_peerLogLimiter;

namespace {

/** The innermost scope of this thread, or null. */
thread_local const CPeerLogScope* g_pPeerLogScope = nullptr;

const char* const OTHER_KINDS = "other kinds";

/**
 * The group a peer's lines count in, as its inbound connections are counted: its /16 for IPv4,
 * else the address book's group for routable addresses and the /32 for the rest. A private
 * network is not one group, so that peers on one cannot silence all others on it.
 */
std::string PeerLogGroup(const CNetAddr& addr)
{
    std::vector<unsigned char> vch;
    if (addr.IsIPv4()) {
        vch = {(unsigned char)NET_IPV4, (unsigned char)addr.GetByte(3), (unsigned char)addr.GetByte(2)};
    } else if (addr.IsRoutable()) {
        vch = addr.GetGroup();
    } else {
        vch = {(unsigned char)NET_IPV6, (unsigned char)addr.GetByte(15), (unsigned char)addr.GetByte(14),
               (unsigned char)addr.GetByte(13), (unsigned char)addr.GetByte(12)};
    }
    return std::string(vch.begin(), vch.end());
}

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
    // The groups that had lines in this window, written or not, are heard from in the next one too.
    setGroupsHeard.clear();
    for (const auto& group : mapGroups)
        setGroupsHeard.insert(group.first);
    mapAddressKinds.clear();
    mapGroups.clear();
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
    nBytes += LINE_OVERHEAD;

    // Groups are told apart as long as there is room; past it new groups share one count.
    auto itGroupState = mapGroups.find(source.strGroup);
    if (itGroupState == mapGroups.end()) {
        if (mapGroups.size() >= MAX_ENTRIES) {
            CKind& kind = mapKinds[mapKinds.count(strKindIn) || mapKinds.size() < MAX_KINDS ? strKindIn : OTHER_KINDS];
            kind.nUntracked++;
            return false;
        }
        itGroupState = mapGroups.emplace(source.strGroup, CGroup()).first;
    }
    CGroup& group = itGroupState->second;

    // Peers choose their commands: kinds beyond the caps share one count.
    std::string strKind = strKindIn;
    if (!mapKinds.count(strKind) && mapKinds.size() >= MAX_KINDS) strKind = OTHER_KINDS;
    // One group churning addresses keeps only so many apart, so it cannot take the room of others.
    std::string strAddress = source.strAddress;
    auto itEntry = mapAddressKinds.find(std::make_pair(strAddress, strKind));
    if (itEntry == mapAddressKinds.end() && group.nEntries >= MAX_ENTRIES_PER_GROUP) {
        strAddress = "group " + HexStr(source.strGroup.begin(), source.strGroup.end());
        itEntry = mapAddressKinds.find(std::make_pair(strAddress, strKind));
    }
    if (itEntry == mapAddressKinds.end()) {
        auto itKinds = mapKindsPerAddress.find(strAddress);
        if (itKinds != mapKindsPerAddress.end() && itKinds->second >= MAX_KINDS_PER_ADDRESS) {
            strKind = OTHER_KINDS;
            itEntry = mapAddressKinds.find(std::make_pair(strAddress, strKind));
        }
    }
    CKind& kind = mapKinds[strKind];
    if (itEntry == mapAddressKinds.end()) {
        if (mapAddressKinds.size() >= MAX_ENTRIES) {
            kind.nUntracked++;
            return false;
        }
        mapKindsPerAddress[strAddress]++;
        if (strAddress == source.strAddress) group.nEntries++;
        itEntry = mapAddressKinds.emplace(std::make_pair(strAddress, strKind), CEntry()).first;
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

    if (entry.nWritten >= BURST || itGroup->second >= GROUP_BURST) {
        entry.nSuppressed++;
        return false;
    }
    // The first line of a kind is the first of its address and group too, so it is always
    // written. Others take the room open to all, within their group's share; past that the
    // first line of an address and kind may take the room kept for sources not yet heard from.
    const bool fFirstOfKind = kind.nWritten == 0;
    bool fNewSource = false;
    if (!fFirstOfKind) {
        const size_t nOpenBytes = MAX_WINDOW_BYTES - MAX_NEW_SOURCE_BYTES;
        const bool fOpen = nWindowBytes + nBytes <= nOpenBytes && group.nBytes + nBytes <= MAX_GROUP_BYTES;
        if (!fOpen) {
            // Kept for groups hardly heard from: one that took its lines from the open room, or
            // wrote in the window before, does not get these, so a flood that goes on cannot use
            // them up, and in its first window only groups that come once the room is gone can.
            fNewSource = entry.nWritten == 0 && group.nLines < NEW_SOURCE_LINES &&
                         nWindowBytes + nBytes <= MAX_WINDOW_BYTES && !setGroupsHeard.count(source.strGroup);
            if (!fNewSource) {
                entry.nSuppressed++;
                return false;
            }
        }
    }
    entry.nWritten++;
    itGroup->second++;
    kind.nWritten++;
    group.nLines++;
    if (!fFirstOfKind) {
        nWindowBytes += nBytes;
        if (!fNewSource) group.nBytes += nBytes;
    }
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
    setGroupsHeard.clear();
    mapAddressKinds.clear();
    mapGroups.clear();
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

CNodeLogScope::CNodeLogScope() : pPrevious(g_pPeerLogScope) { g_pPeerLogScope = nullptr; }

CNodeLogScope::~CNodeLogScope() { g_pPeerLogScope = pPrevious; }

bool PeerLogScopeActive() { return g_pPeerLogScope != nullptr; }

bool PeerLogPass(const char* pszCategory, std::string& str)
{
    // What became of the start of a line written in pieces: the rest goes the same way.
    enum class LinePart { NONE, WRITING, HOLDING };
    static thread_local LinePart linePart = LinePart::NONE;

    const CPeerLogScope* pScope = g_pPeerLogScope;
    const bool fEnds = !str.empty() && str.back() == '\n';
    if (linePart != LinePart::NONE) {
        const bool fWrite = linePart == LinePart::WRITING;
        if (fEnds) linePart = LinePart::NONE;
        return fWrite;
    }
    if (pScope == nullptr || (pszCategory != nullptr && LogAcceptCategory(pszCategory)) || LogAcceptCategory("net")) {
        if (!str.empty() && !fEnds) linePart = LinePart::WRITING;
        return true;
    }
    bool fCut = false;
    if (str.size() > CPeerLogLimiter::MAX_LINE_BYTES) {
        str.resize(CPeerLogLimiter::MAX_LINE_BYTES - 4);
        str += "...\n";
        fCut = true;
    }
    CPeerLogSource source;
    source.nPeer = pScope->nPeer;
    source.strAddress = pScope->addr.ToStringIP();
    source.strGroup = PeerLogGroup(pScope->addr);
    std::string strReport;
    const bool fAllowed = g_peerLogLimiter.Allow(source, pScope->strKind, str.size(), GetTime(), strReport);
    if (!strReport.empty()) LogWriteStr(strReport);
    // The rest of a line that was cut is left out with it.
    if (!str.empty() && !fEnds) linePart = fAllowed && !fCut ? LinePart::WRITING : LinePart::HOLDING;
    return fAllowed;
}

void LogPeerSweep()
{
    static std::atomic<int64_t> nLastSweep(0);
    const int64_t nNow = GetTime();
    int64_t nLast = nLastSweep.load();
    // One thread a second does the look.
    if (nNow == nLast || !nLastSweep.compare_exchange_strong(nLast, nNow)) return;
    const std::string strReport = g_peerLogLimiter.Sweep(nNow);
    if (!strReport.empty()) LogWriteStr(strReport);
}
