#include "timedata.h"

#include "logratelimit.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"

#include <limits>

namespace {

// Peers send any 64-bit time; keep the arithmetic on samples defined (and their absolute value
// representable) however far off they are.
int64_t ClampSample(int64_t nSample)
{
    return std::max(nSample, -std::numeric_limits<int64_t>::max());
}

int64_t SampleBetween(int64_t nPeerTime, int64_t nLocalTime)
{
    int64_t nResult;
    if (__builtin_sub_overflow(nPeerTime, nLocalTime, &nResult))
        return nPeerTime < nLocalTime ? -std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::max();
    return ClampSample(nResult);
}

int64_t AbsSample(int64_t nSample)
{
    return nSample < 0 ? -nSample : nSample;
}

CCriticalSection cs_nTimeOffset;
CNetTimeSamples timeSamples;

} // namespace

CNetTimeSamples::CNetTimeSamples() : vTimeOffsets(TIME_SAMPLES_MAX, 0), nTimeOffset(0), fDone(false)
{
}

bool CNetTimeSamples::Add(const CNetAddr& addr, int64_t nOffsetSample, std::string& strWarning)
{
    nOffsetSample = ClampSample(nOffsetSample);

    // Once the window is full its count stays even, so the offset is never computed again: a
    // further sample could change nothing, and remembering its address would only cost memory
    // for every address that ever connects. The addresses kept are bounded by the window.
    if (vTimeOffsets.size() >= (int)TIME_SAMPLES_MAX)
        return false;

    // One sample per address for the whole run, so a peer cannot outvote the others by reconnecting.
    if (!setKnown.insert(addr).second)
        return false;

    vTimeOffsets.input(nOffsetSample);
    // One line per new address of a peer: limited with the peer's other lines (it may have many).
    LogPeerPrintf("net", "Added time data, samples %d, offset %+d (%+d minutes)\n", vTimeOffsets.size(), nOffsetSample, nOffsetSample / 60);

    // An odd count from 5 on: the median is a real sample, and four peers must agree before we move.
    if (vTimeOffsets.size() < 5 || (vTimeOffsets.size() % 2) != 1)
        return false;

    bool fWarn = false;
    int64_t nMedian = vTimeOffsets.median();
    std::vector<int64_t> vSorted = vTimeOffsets.sorted();
    if (AbsSample(nMedian) <= TIME_OFFSET_MAX_ADJUST) {
        nTimeOffset = nMedian;
    } else {
        // Too far to trust: run on our own clock rather than shift it by a possibly hostile amount.
        nTimeOffset = 0;
        if (!fDone) {
            bool fMatch = false;
            for (int64_t nOffset : vSorted) {
                if (nOffset != 0 && AbsSample(nOffset) <= TIME_OFFSET_NEAR_PEER)
                    fMatch = true;
            }
            if (!fMatch) {
                fDone = true;
                strWarning = _("Warning: Please check that your computer's date and time are correct! If your clock is wrong TLX Core will not work properly.");
                strMiscWarning = strWarning;
                LogPrintf("*** %s\n", strWarning);
                fWarn = true;
            }
        }
    }
    if (fDebug) {
        for (int64_t n : vSorted)
            LogPrintf("%+d  ", n);
        LogPrintf("|  ");
    }
    LogPeerPrintf("net", "nTimeOffset = %+d  (%+d minutes)\n", nTimeOffset, nTimeOffset / 60);
    return fWarn;
}

void AddTimeData(const CNetAddr& ip, int64_t nTime)
{
    int64_t nOffsetSample = SampleBetween(nTime, GetTime());
    std::string strWarning;
    bool fWarn;
    {
        LOCK(cs_nTimeOffset);
        fWarn = timeSamples.Add(ip, nOffsetSample, strWarning);
    }
    // Outside the lock: a modal box waits for the user, and every reader of the adjusted time
    // (block checks, the miner, the wallet) would wait with it.
    if (fWarn)
        uiInterface.ThreadSafeMessageBox(strWarning, "", CClientUIInterface::STYLE_WARNING);
}

void CNetTimeSamples::Clear()
{
    setKnown.clear();
    vTimeOffsets = CMedianFilter<int64_t>(TIME_SAMPLES_MAX, 0);
    nTimeOffset = 0;
    fDone = false;
}

void ClearTimeData()
{
    LOCK(cs_nTimeOffset);
    timeSamples.Clear();
}

int64_t GetTimeOffset()
{
    LOCK(cs_nTimeOffset);
    return timeSamples.GetOffset();
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}
