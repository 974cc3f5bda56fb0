// With the sanitizers g++ 12 misreads the empty group key inside boost's signal connect() as
// uninitialised (it is never read for ungrouped slots). The warning is raised at a line of the
// standard headers, so it can only be silenced before they are included.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "timedata.h"

#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <set>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <limits>
#include <string>
#include <vector>

namespace {

const std::string strClockWarning = "Warning: Please check that your computer's date and time are correct! "
                                    "If your clock is wrong TLX Core will not work properly.";

/** A distinct IPv4 peer address 10.x.y.z for each n. */
CNetAddr PeerAddr(uint32_t n, uint32_t nNet = 10)
{
    struct in_addr ip;
    ip.s_addr = htonl((nNet << 24) | (n & 0xffffff));
    return CNetAddr(ip);
}

} // namespace

TEST(TimeDataTests, MedianFilterWindow)
{
    struct Step {
        int nInput;
        int nMedian;
        int nSize;
    };
    CMedianFilter<int> filter(5, 15);
    EXPECT_EQ(filter.median(), 15);
    EXPECT_EQ(filter.size(), 1);
    const std::vector<Step> vSteps = {
        {20, 17, 2}, // 15 20: even count takes the mean of the middle two
        {10, 15, 3}, // 10 15 20
        {30, 17, 4}, // 10 15 20 30
        {3, 15, 5},  // 3 10 15 20 30
        {7, 10, 5},  // full: 15 drops out, 3 7 10 20 30
        {40, 10, 5}, // 20 drops out: 3 7 10 30 40
        {60, 30, 5}, // 10 drops out: 3 7 30 40 60
        {80, 40, 5}, // 30 drops out: 3 7 40 60 80
    };
    for (const Step& step : vSteps) {
        filter.input(step.nInput);
        EXPECT_EQ(filter.median(), step.nMedian) << "after " << step.nInput;
        EXPECT_EQ(filter.size(), step.nSize) << "after " << step.nInput;
    }
    EXPECT_EQ(filter.sorted(), (std::vector<int>{3, 7, 40, 60, 80}));
}

TEST(TimeDataTests, MedianFilterEvenCountTruncatesTowardZero)
{
    struct Case {
        int64_t nFirst, nSecond, nMedian;
    };
    const std::vector<Case> vCases = {{-3, -4, -3}, {3, 4, 3}, {-1, 2, 0}, {1, -4, -1}, {-5, -5, -5}};
    for (const Case& c : vCases) {
        CMedianFilter<int64_t> filter(10, c.nFirst);
        filter.input(c.nSecond);
        EXPECT_EQ(filter.median(), c.nMedian) << c.nFirst << " " << c.nSecond;
    }
}

TEST(TimeDataTests, OffsetFromPeerSamples)
{
    struct Case {
        const char* pszName;
        std::vector<int64_t> vSamples; // one new peer address each
        int64_t nOffset;
        int nWarnings;
    };
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const std::vector<Case> vCases = {
        {"no peers yet", {}, 0, 0},
        {"three peers are not enough", {10, 20, 30}, 0, 0},
        {"four peers give the median", {10, 20, 30, 40}, 20, 0},
        {"even count keeps the last offset", {10, 20, 30, 40, 50}, 20, 0},
        {"next odd count recomputes", {10, 20, 30, 40, 50, 60}, 30, 0},
        {"peers behind", {-100, -100, -100, -100}, -100, 0},
        {"179 is taken", {179, 179, 179, 179}, 179, 0},
        {"-179 is taken", {-179, -179, -179, -179}, -179, 0},
        {"180 falls back to zero", {180, 180, 180, 180}, 0, 0},
        {"-180 falls back to zero", {-180, -180, -180, -180}, 0, 0},
        {"200 is near enough for no warning", {200, 200, 200, 200}, 0, 0},
        {"299 is near enough for no warning", {299, 299, 299, 299}, 0, 0},
        {"300 warns", {300, 300, 300, 300}, 0, 1},
        {"400 warns once", {400, 400, 400, 400, 400, 400, 400, 400}, 0, 1},
        {"-400 warns", {-400, -400, -400, -400}, 0, 1},
        {"one near peer holds the warning back", {400, 400, 400, 250, 400, 400}, 0, 0},
        {"a peer exactly at our time is no evidence", {400, 400, 0, 400, 400, 400}, 0, 1},
        {"outvoted far peers", {1000, 1000, 5, 5, 5, 5}, 5, 0},
        {"extreme times", {nMin, nMax, nMin, nMin}, 0, 1},
    };
    for (const Case& c : vCases) {
        strMiscWarning = "";
        CNetTimeSamples samples;
        int nWarnings = 0;
        uint32_t n = 1;
        for (int64_t nSample : c.vSamples) {
            std::string strWarning;
            if (samples.Add(PeerAddr(n++), nSample, strWarning)) {
                nWarnings++;
                EXPECT_EQ(strWarning, strClockWarning) << c.pszName;
            } else {
                EXPECT_EQ(strWarning, "") << c.pszName;
            }
        }
        EXPECT_EQ(samples.GetOffset(), c.nOffset) << c.pszName;
        EXPECT_EQ(nWarnings, c.nWarnings) << c.pszName;
        EXPECT_EQ(samples.GetSampleCount(), int(c.vSamples.size()) + 1) << c.pszName;
        EXPECT_EQ(strMiscWarning, c.nWarnings ? strClockWarning : "") << c.pszName;
    }
    strMiscWarning = "";
}

TEST(TimeDataTests, OneSamplePerAddress)
{
    CNetTimeSamples samples;
    std::string strWarning;
    for (uint32_t n = 1; n <= 3; n++)
        samples.Add(PeerAddr(n), 40, strWarning);
    EXPECT_EQ(samples.GetSampleCount(), 4);

    // The same IP again, also on another port (a CService slices to its address), adds nothing.
    EXPECT_FALSE(samples.Add(PeerAddr(1), 40, strWarning));
    EXPECT_FALSE(samples.Add(CService(PeerAddr(2), 12345), 40, strWarning));
    EXPECT_EQ(samples.GetSampleCount(), 4);
    EXPECT_EQ(samples.GetOffset(), 0);

    // 10.0.0.4 and 11.0.0.4 differ.
    samples.Add(PeerAddr(4, 11), 40, strWarning);
    EXPECT_EQ(samples.GetSampleCount(), 5);
    EXPECT_EQ(samples.GetOffset(), 40);
}

TEST(TimeDataTests, FullWindowStopsRecomputing)
{
    CNetTimeSamples samples;
    std::string strWarning;
    uint32_t n = 1;
    // 198 peers bring the window to 199 samples, the last odd count it ever holds.
    for (int i = 0; i < 198; i++)
        samples.Add(PeerAddr(n++), 5, strWarning);
    EXPECT_EQ(samples.GetSampleCount(), 199);
    EXPECT_EQ(samples.GetOffset(), 5);

    // From here the count stays at 200, even, so the offset no longer moves however many peers
    // disagree and no warning can come.
    for (int i = 0; i < 400; i++) {
        EXPECT_FALSE(samples.Add(PeerAddr(n++), 1000, strWarning));
        EXPECT_LE(samples.GetSampleCount(), 200);
    }
    EXPECT_EQ(samples.GetSampleCount(), 200);
    EXPECT_EQ(samples.GetOffset(), 5);
}

TEST(TimeDataTests, MemoryStaysBoundedOverManyAddresses)
{
    // A node that stays up meets ever new addresses (reconnecting peers, address churn): what
    // it keeps for them must not grow with their number. Remembering each one costs well over
    // 40 bytes of heap; 100,000 of them would be several megabytes.
    CNetTimeSamples samples;
    std::string strWarning;
    uint32_t n = 1;
    for (; n <= 1000; n++)
        samples.Add(PeerAddr(n, 10 + n % 50), (int64_t)(n % 7) - 3, strWarning);
    const int64_t nOffset = samples.GetOffset();
    const size_t nHeapBefore = mallinfo2().uordblks;
    for (; n <= 101000; n++)
        EXPECT_FALSE(samples.Add(PeerAddr(n, 10 + n % 50), 1000, strWarning));
    const size_t nHeapAfter = mallinfo2().uordblks;
    EXPECT_LT(nHeapAfter, nHeapBefore + 400000) << "heap grew by " << (nHeapAfter - nHeapBefore) << " bytes";
    EXPECT_EQ(samples.GetSampleCount(), (int)TIME_SAMPLES_MAX);
    EXPECT_EQ(samples.GetOffset(), nOffset);

    // An address among the first ones still gives nothing again.
    EXPECT_FALSE(samples.Add(PeerAddr(1, 11), 100, strWarning));
    EXPECT_EQ(samples.GetOffset(), nOffset);

    // Cleared, it takes samples again from the first.
    samples.Clear();
    EXPECT_EQ(samples.GetSampleCount(), 1);
    for (uint32_t i = 1; i <= 4; i++)
        samples.Add(PeerAddr(i, 12), 40, strWarning);
    EXPECT_EQ(samples.GetSampleCount(), 5);
    EXPECT_EQ(samples.GetOffset(), 40);
}

namespace {

/**
 * The network time offset computed the long way: every address ever seen is remembered and
 * every sample kept in arrival order; the window is the last TIME_SAMPLES_MAX values of that
 * list, the node's own zero first.
 */
struct CReferenceTimeSamples {
    std::set<std::vector<unsigned char>> setSeen;
    std::vector<int64_t> vAll{0};
    int64_t nOffset = 0;
    bool fWarned = false;

    static std::vector<unsigned char> Key(const CNetAddr& addr)
    {
        std::vector<unsigned char> v;
        for (int i = 0; i < 16; i++)
            v.push_back(addr.GetByte(15 - i));
        return v;
    }

    /** Whether this call gave the warning. */
    bool Add(const CNetAddr& addr, int64_t nSample)
    {
        if (!setSeen.insert(Key(addr)).second)
            return false;
        vAll.push_back(nSample);
        std::vector<int64_t> vWindow(vAll.size() > TIME_SAMPLES_MAX ? vAll.end() - TIME_SAMPLES_MAX : vAll.begin(),
                                     vAll.end());
        if (vWindow.size() < 5 || vWindow.size() % 2 == 0)
            return false;
        std::sort(vWindow.begin(), vWindow.end());
        const int64_t nMedian = vWindow[vWindow.size() / 2];
        if (std::llabs(nMedian) <= 179) {
            nOffset = nMedian;
            return false;
        }
        nOffset = 0;
        if (fWarned)
            return false;
        for (int64_t n : vWindow)
            if (n != 0 && std::llabs(n) <= 299)
                return false;
        fWarned = true;
        return true;
    }

    int Count() const { return (int)std::min<size_t>(vAll.size(), TIME_SAMPLES_MAX); }
};

} // namespace

TEST(TimeDataTests, OffsetMatchesTheUnboundedComputation)
{
    // Addresses drawn from a pool larger than the window, so that repeats and new addresses
    // keep coming after it is full; offsets mostly near our clock, some far (warnings).
    const unsigned int nSeed = (unsigned int)std::time(nullptr);
    std::srand(nSeed);
    for (int nRun = 0; nRun < 20; nRun++) {
        strMiscWarning = "";
        CNetTimeSamples samples;
        CReferenceTimeSamples reference;
        const uint32_t nPool = 20 + std::rand() % 600;
        const int64_t nSpread = std::rand() % 2 ? 250 : 800;
        for (int nStep = 0; nStep < 1500; nStep++) {
            const CNetAddr addr = PeerAddr(1 + std::rand() % nPool, 10 + std::rand() % 3);
            const int64_t nSample = (int64_t)(std::rand() % (2 * nSpread + 1)) - nSpread;
            std::string strWarning;
            const bool fWarn = samples.Add(addr, nSample, strWarning);
            const bool fWarnExpected = reference.Add(addr, nSample);
            const std::string strWhere = "seed " + std::to_string(nSeed) + " run " + std::to_string(nRun) +
                                         " step " + std::to_string(nStep);
            ASSERT_EQ(fWarn, fWarnExpected) << strWhere;
            ASSERT_EQ(samples.GetOffset(), reference.nOffset) << strWhere;
            ASSERT_EQ(samples.GetSampleCount(), reference.Count()) << strWhere;
        }
    }
    strMiscWarning = "";
}

TEST(TimeDataTests, AdjustedTimeAndClockWarning)
{
    // The process-wide samples: nothing else in this binary feeds them.
    const int64_t nNow = 1000000000;
    SetMockTime(nNow);
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_EQ(GetAdjustedTime(), nNow);

    int nBoxes = 0;
    std::string strBoxText, strBoxCaption = "unset";
    unsigned int nBoxStyle = 0;
    bool fReaderFinished = false;
    boost::signals2::scoped_connection conn = uiInterface.ThreadSafeMessageBox.connect(
        [&](const std::string& message, const std::string& caption, unsigned int style) {
            nBoxes++;
            strBoxText = message;
            strBoxCaption = caption;
            nBoxStyle = style;
            // While the box is open (a modal one waits for the user) other threads must still
            // get the adjusted time.
            auto promise = std::make_shared<std::promise<int64_t>>();
            std::future<int64_t> future = promise->get_future();
            std::thread([promise]() { promise->set_value(GetTimeOffset()); }).detach();
            fReaderFinished = future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            return true;
        });

    strMiscWarning = "";
    uint32_t n = 1;
    for (int i = 0; i < 4; i++)
        AddTimeData(PeerAddr(n++, 20), nNow + 400);
    EXPECT_EQ(nBoxes, 1);
    EXPECT_EQ(strBoxText, strClockWarning);
    EXPECT_EQ(strBoxCaption, "");
    EXPECT_EQ(nBoxStyle, 0x10000401u);
    EXPECT_TRUE(fReaderFinished);
    EXPECT_EQ(strMiscWarning, strClockWarning);
    EXPECT_EQ(GetTimeOffset(), 0);

    // The warning is given once per run.
    for (int i = 0; i < 2; i++)
        AddTimeData(PeerAddr(n++, 20), nNow + 400);
    EXPECT_EQ(nBoxes, 1);

    // 0 and six peers at +400: eight peers at -100 outvote them (15 samples, the middle one -100).
    for (int i = 0; i < 8; i++)
        AddTimeData(PeerAddr(n++, 20), nNow - 100);
    EXPECT_EQ(GetTimeOffset(), -100);
    EXPECT_EQ(GetTime(), nNow);
    EXPECT_EQ(GetAdjustedTime(), nNow - 100);

    // Reconnecting peers add nothing.
    for (uint32_t i = 1; i < n; i++)
        AddTimeData(PeerAddr(i, 20), nNow + 100000);
    EXPECT_EQ(GetTimeOffset(), -100);

    // The adjusted time follows the mock time; the millisecond clock is never mocked.
    SetMockTime(nNow + 1000);
    EXPECT_EQ(GetAdjustedTime(), nNow + 900);
    EXPECT_GT(GetTimeMillis() / 1000, nNow + 500000000);
    SetMockTime(0);
    int64_t nReal = std::time(nullptr);
    EXPECT_LE(std::llabs(GetAdjustedTime() - (nReal - 100)), 5);

    // Times as far off as a 64-bit number allows are samples like any other.
    AddTimeData(PeerAddr(n++, 20), std::numeric_limits<int64_t>::min());
    AddTimeData(PeerAddr(n++, 20), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(GetTimeOffset(), -100);
    EXPECT_EQ(nBoxes, 1);
    strMiscWarning = "";
}
