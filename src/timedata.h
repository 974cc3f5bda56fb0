#ifndef TOLVA_TIMEDATA_H
#define TOLVA_TIMEDATA_H

#include "netbase.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

/**
 * Median of the most recent values. The window is never empty: it starts with one value and a
 * full window drops its oldest value for each new one.
 */
template <typename T>
class CMedianFilter
{
private:
    std::vector<T> vValues;
    std::vector<T> vSorted;
    unsigned int nSize;

public:
    /** nSize (at least 1) is the capacity; the window starts holding initial_value. */
    CMedianFilter(unsigned int size, T initial_value) : nSize(size)
    {
        assert(nSize >= 1);
        vValues.reserve(nSize);
        vValues.push_back(initial_value);
        vSorted = vValues;
    }

    void input(T value)
    {
        if (vValues.size() == nSize)
            vValues.erase(vValues.begin());
        vValues.push_back(value);

        vSorted.resize(vValues.size());
        std::copy(vValues.begin(), vValues.end(), vSorted.begin());
        std::sort(vSorted.begin(), vSorted.end());
    }

    /** The middle sorted value; with an even count the two middle values' sum halved (truncated toward zero). */
    T median() const
    {
        size_t nCount = vSorted.size();
        assert(nCount > 0);
        if (nCount & 1)
            return vSorted[nCount / 2];
        return (vSorted[nCount / 2 - 1] + vSorted[nCount / 2]) / 2;
    }

    int size() const { return static_cast<int>(vValues.size()); }

    std::vector<T> sorted() const { return vSorted; }
};

/** Number of peer samples (with the node's own zero) kept for the network time offset. */
static const unsigned int TIME_SAMPLES_MAX = 200;
/** Largest median offset, either way, that is applied to the clock; beyond it the offset is 0. */
static const int64_t TIME_OFFSET_MAX_ADJUST = 179;
/** A sample this close to the local clock (and not exactly 0) means our clock may be right. */
static const int64_t TIME_OFFSET_NEAR_PEER = 299;

/**
 * The peers' clock samples behind the network time offset: one sample per IP address (port
 * ignored) for the whole run, the median filter over them, the offset in force and whether the
 * clock warning has been given. Not thread-safe: the process-wide instance lives behind
 * cs_nTimeOffset, see AddTimeData().
 */
class CNetTimeSamples
{
private:
    std::set<CNetAddr> setKnown;
    CMedianFilter<int64_t> vTimeOffsets;
    int64_t nTimeOffset;
    bool fDone;

public:
    CNetTimeSamples();

    /**
     * Takes the sample (peer time minus local time, seconds) of addr unless addr gave one before,
     * logs it and, at every odd count from 5 on, recomputes the offset. Returns true, with the
     * translated warning text in strWarning and strMiscWarning set, the one time in this object's
     * life that the local clock looks wrong to every peer: the caller then shows the warning.
     */
    bool Add(const CNetAddr& addr, int64_t nOffsetSample, std::string& strWarning);

    /** The offset in force, seconds. */
    int64_t GetOffset() const { return nTimeOffset; }

    /** Samples held, the node's own zero included. */
    int GetSampleCount() const { return vTimeOffsets.size(); }

    /** Back to the state at construction: no peer sampled, offset 0, no warning given. */
    void Clear();

    CNetTimeSamples(const CNetTimeSamples&) = delete;
    CNetTimeSamples& operator=(const CNetTimeSamples&) = delete;
};

/**
 * Records one peer's clock reading (nTime, seconds since the epoch, from its version message).
 * Any value is accepted. When the local clock disagrees with every peer it raises the clock
 * warning once per run through uiInterface, after the sample lock is released.
 */
void AddTimeData(const CNetAddr& ip, int64_t nTime);

/** Forgets every peer's sample, the offset and the warning, as at program start (tests that handshake with peers). */
void ClearTimeData();

/** The network time offset in seconds: the median peer offset, 0 until enough peers reported or when it is too large. */
int64_t GetTimeOffset();

/** GetTime() (mock time included) plus GetTimeOffset(). */
int64_t GetAdjustedTime();

#endif // TOLVA_TIMEDATA_H
