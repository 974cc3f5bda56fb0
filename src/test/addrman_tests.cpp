/*
 * Exercises the address book CAddrMan and its entry type CAddrInfo. The AddrManTest cases each get
 * a fresh book under a fixed clock, drive it through calls such as Add, Good, Attempt, Connected,
 * Select and GetAddr, then read back entries, counters and raw slots through a subclass that
 * exposes the protected tables. Slots depend on a key that differs from book to book, so cases
 * needing a collision search for colliding addresses with the key of the book under test. The
 * AddrInfoTest cases need no book and check scoring, bucket choice and the stored form of one
 * entry. The last cases cover random workloads, round trips through a stream, damaged input and
 * several threads on one book.
 */
#include "addrman.h"

#include "clientversion.h"
#include "random.h"
#include "streams.h"
#include "tinyformat.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The clock of the whole suite. It fits in the unsigned 32-bit nTime, so expressions such as
// nNowTest - 100 convert without loss.
const int64_t nNowTest = 1500000000;

/** Opens the book's tables to the tests. */
class CAddrManTest : public CAddrMan
{
public:
    // These accessors read the members without taking cs, so call them only while no other thread
    // is using the book.
    const uint256& Key() const { return nKey; }
    int Tried() const { return nTried; }
    int New() const { return nNew; }
    // Gives the id of the entry in the slot, or -1 when the slot is empty.
    int TriedSlot(int nBucket, int nPos) const { return vvTried[nBucket][nPos]; }
    int NewSlot(int nBucket, int nPos) const { return vvNew[nBucket][nPos]; }

    /** A copy of the entry with addr's address bytes; false when there is none. */
    bool Get(const CNetAddr& addr, CAddrInfo& info, int* pnId = nullptr)
    {
        // Find hands out a pointer into the book, so the entry is copied while cs is still held.
        // The copy is a snapshot: tests call Get again after every change they want to see. The
        // lookup takes a CNetAddr, so the port of a CAddress passed in plays no part in the match.
        LOCK(cs);
        CAddrInfo* pinfo = Find(addr, pnId);
        if (!pinfo)
            return false;
        info = *pinfo;
        return true;
    }

    /** Number of new slots holding the entry with this id. */
    int CountNewSlots(int nId) const
    {
        // Scans the whole table instead of trusting nRefCount, which lets tests compare the
        // counter with the slots really held. An nId of -1 would count the empty slots.
        int n = 0;
        for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++)
            for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++)
                n += vvNew[b][i] == nId ? 1 : 0;
        return n;
    }
};

// The default time lies 100 seconds before the test clock: recent enough that the entry is not
// terrible by age, and not in the future. Tests about time pass their own nTime.
CAddress MakeAddr(const std::string& strIp, unsigned short nPort = 14440, unsigned int nTime = nNowTest - 100)
{
    CAddress addr(CService(CNetAddr(strIp), nPort));
    addr.nTime = nTime;
    return addr;
}

// Owns the book under test. Tests may replace pman with another book, and the closing consistency
// check then applies to the one held last.
class AddrManTest : public ::testing::Test
{
protected:
    std::unique_ptr<CAddrManTest> pman;

    void SetUp() override
    {
        // The clock is fixed before the book exists, so no call on it can see the real time.
        // Expected values can then be exact sums on nNowTest.
        SetMockTime(nNowTest);
        pman.reset(new CAddrManTest());
    }

    void TearDown() override
    {
        // Check gives 0 for consistent tables, so every test using this fixture ends with a full
        // consistency check. It is an EXPECT, not an ASSERT, so that the clock is reset below even
        // when it fails.
        EXPECT_EQ(pman->Check(), 0);
        SetMockTime(0);
    }

    /** The first address pair in the 250.(hi).x.y range whose entries, from source, collide in one new slot. */
    bool FindNewCollision(const CNetAddr& source, CAddress& a, CAddress& b, int nHi = 7)
    {
        // Works out where each candidate would go without adding it, using the key of the current
        // book; a pair found for one book means nothing for another. With a single source the
        // number of buckets is bounded, so a repeated slot turns up early. The outputs a and b are
        // set only on success, so callers assert the result.
        std::vector<CAddress> vSeen;
        std::vector<int> vPos;
        for (int n = 0; n < 2000; n++) {
            CAddress addr = MakeAddr(strprintf("250.%d.%d.%d", nHi, n / 250, n % 250 + 1));
            CAddrInfo info(addr, source);
            int nBucket = info.GetNewBucket(pman->Key(), source);
            int nPos = info.GetBucketPosition(pman->Key(), true, nBucket);
            for (size_t i = 0; i < vSeen.size(); i++) {
                // Bucket and position are folded into one number, which is unique because nPos is
                // below ADDRMAN_BUCKET_SIZE. Were that size 64, bucket 3 and position 5 would give
                // 3 * 64 + 5 = 197.
                if (vPos[i] == nBucket * ADDRMAN_BUCKET_SIZE + nPos) {
                    a = vSeen[i];
                    b = addr;
                    return true;
                }
            }
            // Stored after the comparison, so an address is never matched with itself. On success
            // a is therefore the earlier candidate and b the later one.
            vSeen.push_back(addr);
            vPos.push_back(nBucket * ADDRMAN_BUCKET_SIZE + nPos);
        }
        return false;
    }
};

/** For each known address's entry, by id: its stored fields except nLastTry. */
std::map<int, std::string> Describe(CAddrManTest& man, const std::vector<CNetAddr>& vAddr)
{
    // Ids differ between a book and its reloaded copy, so slots cannot be compared by id. This map
    // turns each book's own ids into text that is equal when the entries are equal. Addresses the
    // book does not hold are skipped.
    std::map<int, std::string> mapText;
    for (const CNetAddr& addr : vAddr) {
        CAddrInfo info;
        int nId = -1;
        if (man.Get(addr, info, &nId))
            mapText[nId] = strprintf("%s %s %u %u %d %d %d", info.ToStringIPPort(), info.source.ToString(), info.nTime,
                                     info.nServices, info.nLastSuccess, info.nAttempts, info.fInTried);
    }
    return mapText;
}

} // namespace

TEST_F(AddrManTest, NonRoutableAddressesAreNeverAdded)
{
    const CNetAddr source("252.2.2.2");
    // Private, loopback, link-local, unspecified, shared, benchmarking and documentation
    // addresses, in IPv4 and IPv6. Each goes through both forms of Add, the single one and the
    // vector one.
    const char* pszRefused[] = {"10.0.0.1", "127.0.0.1", "192.168.1.1", "172.16.0.1", "169.254.1.1",
                                "0.0.0.0", "198.18.0.1", "100.64.0.1", "192.0.2.1", "::1", "fe80::1",
                                "fc00::1", "2001:db8::1"};
    for (const char* psz : pszRefused) {
        EXPECT_FALSE(pman->Add(MakeAddr(psz), source)) << psz;
        EXPECT_FALSE(pman->Add(std::vector<CAddress>{MakeAddr(psz)}, source)) << psz;
    }
    EXPECT_EQ(pman->size(), 0u);
    // A routable address from the same source is accepted, which shows that the refusals above
    // came from the addresses and not from the source.
    EXPECT_TRUE(pman->Add(MakeAddr("250.1.2.1"), source));
    EXPECT_EQ(pman->size(), 1u);
}

TEST_F(AddrManTest, SameAddressFromSameSourceTakesOneSlot)
{
    const CNetAddr source("252.2.2.2");
    const CAddress addr = MakeAddr("250.1.2.1");
    EXPECT_TRUE(pman->Add(addr, source));
    EXPECT_FALSE(pman->Add(addr, source));
    // Another port is the same entry; its port stays.
    EXPECT_FALSE(pman->Add(MakeAddr("250.1.2.1", 9999), source));
    EXPECT_EQ(pman->size(), 1u);

    CAddrInfo info;
    int nId = -1;
    // The counter nRefCount and the actual slot count are checked separately, since either could
    // drift without the other. nLastTry stays 0 because being reported is not an attempt to
    // connect.
    ASSERT_TRUE(pman->Get(addr, info, &nId));
    EXPECT_EQ(info.nRefCount, 1);
    EXPECT_EQ(pman->CountNewSlots(nId), 1);
    EXPECT_EQ(info.GetPort(), 14440);
    EXPECT_EQ(info.nLastTry, 0);
    EXPECT_EQ(pman->New(), 1);
    EXPECT_EQ(pman->Tried(), 0);
}

TEST_F(AddrManTest, VectorAddCountsOnlyNewEntries)
{
    const CNetAddr source("252.2.2.2");
    // The refused address stands in the middle to show that it does not stop the ones after it:
    // two of the three get in. The result is true when at least one entry is new, so the same
    // vector gives false the second time.
    std::vector<CAddress> vAddr = {MakeAddr("250.1.2.1"), MakeAddr("10.0.0.1"), MakeAddr("250.2.3.4")};
    EXPECT_TRUE(pman->Add(vAddr, source));
    EXPECT_EQ(pman->size(), 2u);
    EXPECT_FALSE(pman->Add(vAddr, source));
    EXPECT_EQ(pman->size(), 2u);
}

TEST_F(AddrManTest, AddressWithoutTimeOnlyGainsServices)
{
    const CNetAddr source("252.2.2.2");
    CAddress addr = MakeAddr("250.1.2.1");
    addr.nServices = 1;
    ASSERT_TRUE(pman->Add(addr, source));

    CAddress addrNoTime = addr;
    addrNoTime.nTime = 0;
    addrNoTime.nServices = 4;
    // Whether a report earns a further slot is partly chance, so a single one would prove little.
    // Fifty reports from fifty source groups make a wrongly granted slot very likely to show.
    for (int n = 0; n < 50; n++)
        EXPECT_FALSE(pman->Add(addrNoTime, CNetAddr(strprintf("253.%d.1.1", n))));

    CAddrInfo info;
    ASSERT_TRUE(pman->Get(addr, info));
    // Services are merged bit by bit: 1 | 4 = 5. The zero time neither replaces the stored time
    // nor earns a slot.
    EXPECT_EQ(info.nServices, 5u);
    EXPECT_EQ(info.nTime, addr.nTime);
    EXPECT_EQ(info.nRefCount, 1);
}

TEST_F(AddrManTest, TimePenaltyIsAppliedAndFloorsAtZero)
{
    // In the first row 1000 - 7200 would be negative and, in an unsigned nTime, wrap to a time far
    // in the future; the stored value has to be 0. In the second, 1499999900 - 7200 gives
    // 1499992700.
    struct {
        unsigned int nTime;
        int64_t nPenalty;
        unsigned int nStored;
    } cases[] = {
        {1000, 2 * 60 * 60, 0},
        {nNowTest - 100, 2 * 60 * 60, nNowTest - 100 - 7200},
        {nNowTest - 100, 0, nNowTest - 100},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row uses an address of its own, so the penalty is seen on a first insertion and not
        // on the refresh of a known entry.
        CAddress addr = MakeAddr(strprintf("250.%d.2.1", ++n), 14440, c.nTime);
        ASSERT_TRUE(pman->Add(addr, CNetAddr("252.2.2.2"), c.nPenalty));
        CAddrInfo info;
        ASSERT_TRUE(pman->Get(addr, info));
        EXPECT_EQ(info.nTime, c.nStored) << c.nTime;
    }
}

TEST_F(AddrManTest, KnownAddressRefreshesItsTime)
{
    const CNetAddr source("252.2.2.2");
    const unsigned int nBase = nNowTest - 10 * 60 * 60;
    ASSERT_TRUE(pman->Add(MakeAddr("250.1.2.1", 14440, nBase), source));
    // The rows run in order on one entry, so each expected value depends on the rows before it.
    // The second moves the stored time two hours past nBase, and the third, five hours before
    // nBase, must leave it there.
    struct {
        unsigned int nGiven;
        unsigned int nStored; // after the add
    } cases[] = {
        {nBase + 30 * 60, nBase},                     // within the hour: kept
        {nBase + 2 * 60 * 60, nBase + 2 * 60 * 60},   // older than an hour: refreshed
        {nBase - 5 * 60 * 60, nBase + 2 * 60 * 60},   // older than what is known: kept
    };
    for (const auto& c : cases) {
        pman->Add(MakeAddr("250.1.2.1", 14440, c.nGiven), source);
        CAddrInfo info;
        ASSERT_TRUE(pman->Get(CNetAddr("250.1.2.1"), info));
        EXPECT_EQ(info.nTime, c.nStored) << c.nGiven;
    }
}

TEST_F(AddrManTest, AnEntryNeverHoldsMoreThanEightSlots)
{
    const unsigned int nBase = nNowTest - 1000;
    const CAddress addr = MakeAddr("250.1.2.1", 14440, nBase);
    ASSERT_TRUE(pman->Add(addr, CNetAddr("252.0.0.1")));
    // Newer times within the hour from ever new source groups: each may earn a further slot.
    for (int n = 1; n < 3000; n++) {
        CAddress addrNewer = addr;
        // The offset runs from 1 to 900 seconds. Every report is thus newer than the stored time,
        // yet too close to it to refresh it, so the entry stays at nBase and later reports go on
        // counting as newer.
        addrNewer.nTime = nBase + 1 + n % 900;
        pman->Add(addrNewer, CNetAddr(strprintf("%d.%d.1.1", 1 + n / 250, n % 250)));
        CAddrInfo info;
        int nId = -1;
        ASSERT_TRUE(pman->Get(addr, info, &nId));
        ASSERT_LE(info.nRefCount, ADDRMAN_NEW_BUCKETS_PER_ADDRESS);
        // Checked after every report, so a slip of the counter is caught at the step that causes
        // it and not only at the end.
        ASSERT_EQ(pman->CountNewSlots(nId), info.nRefCount);
    }
    CAddrInfo info;
    ASSERT_TRUE(pman->Get(addr, info));
    // The loop proves that the limit is not exceeded; this line proves that it is reached. Gains
    // are a matter of chance, which is why thousands of reports are made.
    EXPECT_EQ(info.nRefCount, ADDRMAN_NEW_BUCKETS_PER_ADDRESS);
}

// Brings many entries to exactly three slots, gives each one more report and counts how many gain
// a fourth. The total is compared with a binomial distribution of probability 1/8, since a single
// outcome says nothing.
TEST_F(AddrManTest, AFourthSlotComesWithOneChanceInEightAtMost)
{
    const unsigned int nBase = nNowTest - 1000;
    int nSource = 0;
    // A new source group every time.
    auto NextSource = [&]() { nSource++; return CNetAddr(strprintf("%d.%d.1.1", 20 + nSource / 250, nSource % 250)); };
    const int nEntries = 400;
    int nTrials = 0, nGained = 0;
    for (int e = 0; e < nEntries; e++) {
        CAddress addr = MakeAddr(strprintf("250.%d.%d.1", e / 250, e % 250), 14440, nBase);
        // The first slot may already be taken by an earlier entry, in which case the address is
        // not kept and cannot serve as a trial.
        if (!pman->Add(addr, NextSource()))
            continue;
        CAddrInfo info;
        unsigned int nStep = 1;
        for (int n = 0; n < 200; n++) {
            ASSERT_TRUE(pman->Get(addr, info));
            // The count is read before each report, so the loop stops as soon as three slots are
            // seen and no uncounted report follows.
            if (info.nRefCount >= 3)
                break;
            CAddress addrNewer = addr;
            addrNewer.nTime = nBase + nStep++;
            pman->Add(addrNewer, NextSource());
        }
        // Entries that did not get to three slots within 200 reports are left out, because the
        // chance being measured applies only to an entry holding three.
        if (info.nRefCount != 3)
            continue;
        CAddress addrNewer = addr;
        addrNewer.nTime = nBase + nStep++;
        pman->Add(addrNewer, NextSource());
        ASSERT_TRUE(pman->Get(addr, info));
        nTrials++;
        nGained += info.nRefCount == 4 ? 1 : 0;
    }
    // Too few trials would make the bounds below so wide that they say little.
    ASSERT_GT(nTrials, 300);
    // Expected nTrials / 8; four standard deviations of slack either way.
    const double fExpected = nTrials / 8.0;
    // Standard deviation of a binomial count. With 400 trials the expected gain is 50 and sigma is
    // the root of 43.75, about 6.6, so counts from 24 to 76 pass.
    const double fSigma = std::sqrt(nTrials * (1.0 / 8) * (7.0 / 8));
    EXPECT_LE(nGained, fExpected + 4 * fSigma);
    EXPECT_GE(nGained, fExpected - 4 * fSigma);
}

TEST_F(AddrManTest, NewAddressLosingItsSlotIsNotReportedAdded)
{
    const CNetAddr source("252.2.2.2");
    CAddress a, b;
    // The search and both additions must use the same source, because the new bucket depends on
    // it. With another source the two addresses need not meet.
    ASSERT_TRUE(FindNewCollision(source, a, b));
    EXPECT_TRUE(pman->Add(a, source));
    // The slot's occupant is healthy and holds only that slot: the newcomer is dropped again.
    EXPECT_FALSE(pman->Add(b, source));
    EXPECT_EQ(pman->size(), 1u);
    CAddrInfo info;
    EXPECT_FALSE(pman->Get(b, info));
    EXPECT_TRUE(pman->Get(a, info));
    EXPECT_EQ(pman->New(), 1);
}

TEST_F(AddrManTest, TerribleOccupantGivesWayToNewAddress)
{
    const CNetAddr source("252.2.2.2");
    CAddress a, b;
    ASSERT_TRUE(FindNewCollision(source, a, b));
    ASSERT_TRUE(pman->Add(a, source));
    // Three failed attempts, none in the last minute, and never a success: terrible.
    for (int n = 0; n < 3; n++)
        pman->Attempt(a, nNowTest - 3600);
    EXPECT_TRUE(pman->Add(b, source));
    // The size stays at 1 because the old entry loses its only slot and leaves the book
    // altogether.
    EXPECT_EQ(pman->size(), 1u);
    CAddrInfo info;
    EXPECT_FALSE(pman->Get(a, info));
    EXPECT_TRUE(pman->Get(b, info));
}

TEST_F(AddrManTest, GoodMovesOnlyTheKnownServiceToTried)
{
    const CNetAddr source("252.2.2.2");
    const CAddress addr = MakeAddr("250.1.2.1", 14440);
    ASSERT_TRUE(pman->Add(addr, source));
    pman->Attempt(addr, nNowTest - 50);
    pman->Attempt(addr, nNowTest - 40);

    // Another port: nothing changes.
    pman->Good(CService(CNetAddr("250.1.2.1"), 14441), nNowTest);
    CAddrInfo info;
    ASSERT_TRUE(pman->Get(addr, info));
    EXPECT_FALSE(info.fInTried);
    EXPECT_EQ(info.nAttempts, 2);
    EXPECT_EQ(info.nLastSuccess, 0);
    EXPECT_EQ(pman->Tried(), 0);
    // An unknown address: nothing changes either.
    pman->Good(CService(CNetAddr("250.9.9.9"), 14440), nNowTest);
    EXPECT_EQ(pman->size(), 1u);

    // One success sets both nLastSuccess and nLastTry and clears the two counted attempts. nTime
    // is left alone. The entry gives up its new slots on the way, hence nRefCount 0 and a New
    // count of 0.
    pman->Good(addr, nNowTest - 5);
    ASSERT_TRUE(pman->Get(addr, info));
    EXPECT_TRUE(info.fInTried);
    EXPECT_EQ(info.nAttempts, 0);
    EXPECT_EQ(info.nLastSuccess, nNowTest - 5);
    EXPECT_EQ(info.nLastTry, nNowTest - 5);
    EXPECT_EQ(info.nTime, addr.nTime);
    EXPECT_EQ(info.nRefCount, 0);
    EXPECT_EQ(pman->Tried(), 1);
    EXPECT_EQ(pman->New(), 0);

    // A tried entry gains no new slot from further reports.
    CAddress addrNewer = addr;
    addrNewer.nTime += 10;
    EXPECT_FALSE(pman->Add(addrNewer, CNetAddr("253.1.1.1")));
    ASSERT_TRUE(pman->Get(addr, info));
    EXPECT_EQ(info.nRefCount, 0);
}

TEST_F(AddrManTest, TriedCollisionEvictsTheOccupantToOneNewSlot)
{
    const CNetAddr source("252.2.2.2");
    // Addresses of one group reach only 8 tried buckets, so a tried-slot collision comes soon.
    CAddress a, b;
    bool fFound = false;
    std::vector<std::pair<CAddress, int>> vSeen;
    for (int n = 0; n < 2000 && !fFound; n++) {
        CAddress addr = MakeAddr(strprintf("250.3.%d.%d", n / 250, n % 250 + 1));
        CAddrInfo info(addr, source);
        int nBucket = info.GetTriedBucket(pman->Key());
        // The tried slot follows from the key and the address, not from the source. That is why a
        // and b still collide below, although b is added from a different source than in this
        // search.
        int nSlot = nBucket * ADDRMAN_BUCKET_SIZE + info.GetBucketPosition(pman->Key(), false, nBucket);
        for (const auto& seen : vSeen) {
            if (seen.second == nSlot) {
                a = seen.first;
                b = addr;
                fFound = true;
                break;
            }
        }
        vSeen.emplace_back(addr, nSlot);
    }
    ASSERT_TRUE(fFound);
    // Sources of their own, so the two never compete for a new slot.
    ASSERT_TRUE(pman->Add(a, CNetAddr("252.2.2.2")));
    ASSERT_TRUE(pman->Add(b, CNetAddr("253.3.3.3")));
    pman->Good(a, nNowTest);
    ASSERT_EQ(pman->Tried(), 1);
    // At this point a sits in the tried table and b in the new one, so the next Good has to find
    // the slot occupied.
    ASSERT_EQ(pman->New(), 1);
    ASSERT_EQ(pman->Check(), 0);

    // The two entries trade places: b takes the tried slot and a goes back to the new table. Both
    // counters therefore read the same as before, and only the entries themselves show the change.
    pman->Good(b, nNowTest);
    EXPECT_EQ(pman->Tried(), 1);
    EXPECT_EQ(pman->New(), 1);
    EXPECT_EQ(pman->size(), 2u);
    CAddrInfo infoA, infoB;
    int nIdA = -1;
    ASSERT_TRUE(pman->Get(a, infoA, &nIdA));
    ASSERT_TRUE(pman->Get(b, infoB));
    EXPECT_TRUE(infoB.fInTried);
    EXPECT_FALSE(infoA.fInTried);
    EXPECT_EQ(infoA.nRefCount, 1);
    EXPECT_EQ(pman->CountNewSlots(nIdA), 1);
    // The evicted entry sits where its own source puts it.
    int nBucket = infoA.GetNewBucket(pman->Key());
    EXPECT_EQ(pman->NewSlot(nBucket, infoA.GetBucketPosition(pman->Key(), true, nBucket)), nIdA);
}

TEST_F(AddrManTest, AttemptAndConnectedActOnlyOnTheKnownService)
{
    const CNetAddr source("252.2.2.2");
    const unsigned int nBase = nNowTest - 5000;
    const CAddress addr = MakeAddr("250.1.2.1", 14440, nBase);
    ASSERT_TRUE(pman->Add(addr, source));
    const CService other(CNetAddr("250.1.2.1"), 14441);

    pman->Attempt(other, nNowTest);
    pman->Connected(other, nNowTest);
    CAddrInfo info;
    ASSERT_TRUE(pman->Get(addr, info));
    EXPECT_EQ(info.nAttempts, 0);
    EXPECT_EQ(info.nLastTry, 0);
    EXPECT_EQ(info.nTime, nBase);

    pman->Attempt(addr, nNowTest - 10);
    pman->Attempt(addr, nNowTest - 5);
    ASSERT_TRUE(pman->Get(addr, info));
    EXPECT_EQ(info.nAttempts, 2);
    EXPECT_EQ(info.nLastTry, nNowTest - 5);

    struct {
        int64_t nConnected;
        unsigned int nStored;
    } cases[] = {
        {nBase + 1200, nBase},           // not more than 20 minutes later: kept
        {nBase + 1201, nBase + 1201},    // refreshed
        {nBase + 1201 + 600, nBase + 1201},
    };
    // The rows build on each other. The last one lies 1801 seconds after nBase but only 600 after
    // the time stored by the second row, so nothing changes.
    for (const auto& c : cases) {
        pman->Connected(addr, c.nConnected);
        ASSERT_TRUE(pman->Get(addr, info));
        EXPECT_EQ(info.nTime, c.nStored) << c.nConnected;
    }
}

TEST_F(AddrManTest, SelectOnEmptyBookGivesDefaultAddress)
{
    // An empty book is not an error: the caller gets a default address and has to test IsValid
    // before using it. The fields are compared with a fresh CAddress, so the test does not depend
    // on what the defaults are.
    CAddress addr = pman->Select();
    EXPECT_FALSE(addr.IsValid());
    EXPECT_EQ(addr.GetPort(), 0);
    EXPECT_EQ(addr.nServices, CAddress().nServices);
    EXPECT_EQ(addr.nTime, CAddress().nTime);
}

TEST_F(AddrManTest, SelectWithOnlyTriedEntriesGivesTriedOnes)
{
    const CNetAddr source("252.2.2.2");
    // Entries with tried slots of their own, so that none is evicted back to the new table.
    std::set<CService> setTried;
    std::set<int> setSlots;
    for (int n = 0; setTried.size() < 200; n++) {
        CAddress addr = MakeAddr(strprintf("250.%d.%d.1", n / 250, n % 250), 14440 + n % 5);
        CAddrInfo info(addr, source);
        int nBucket = info.GetTriedBucket(pman->Key());
        // insert reports false in second when the slot is already reserved. Such an address is
        // skipped before it reaches the book, since Good would push out the earlier entry and
        // spoil the count of 200.
        if (!setSlots.insert(nBucket * ADDRMAN_BUCKET_SIZE + info.GetBucketPosition(pman->Key(), false, nBucket)).second)
            continue;
        if (!pman->Add(addr, source))
            continue;
        pman->Good(addr, nNowTest);
        setTried.insert(addr);
    }
    ASSERT_EQ(pman->New(), 0);
    ASSERT_EQ(pman->Tried(), 200);
    for (int n = 0; n < 100; n++) {
        CAddress addr = pman->Select();
        // The set holds CService values, so the selected address has to match in both IP and port.
        ASSERT_TRUE(setTried.count(addr)) << addr.ToString();
    }

    // With new entries too, both tables get picked.
    std::set<CService> setNew;
    for (int n = 0; setNew.size() < 200; n++) {
        CAddress addr = MakeAddr(strprintf("251.%d.%d.1", n / 250, n % 250));
        // The 251 range does not overlap the 250 range of the tried entries, so each pick counts
        // in exactly one of the two sets and the counts must add up to 100.
        if (pman->Add(addr, CNetAddr(strprintf("253.%d.1.1", n % 250))))
            setNew.insert(addr);
    }
    int nNewPicked = 0, nTriedPicked = 0;
    for (int n = 0; n < 100; n++) {
        CAddress addr = pman->Select();
        nNewPicked += setNew.count(addr);
        nTriedPicked += setTried.count(addr);
    }
    EXPECT_EQ(nNewPicked + nTriedPicked, 100);
    // Picks are random, so the bounds ask only that neither table is starved, not for a particular
    // split.
    EXPECT_GT(nNewPicked, 10);
    EXPECT_GT(nTriedPicked, 10);
}

TEST_F(AddrManTest, GetAddrReturnsTwentyThreePercentAtMostTwentyFiveHundred)
{
    struct {
        size_t nEntries;
        size_t nExpected;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {100, 23}, {20000, 2500}};
    for (const auto& c : cases) {
        pman.reset(new CAddrManTest());
        for (int n = 0; pman->size() < c.nEntries; n++) {
            // Collisions in the randomly keyed tables make some additions take no slot.
            ASSERT_LT(n, 1000000);
            CAddress addr = MakeAddr(strprintf("%d.%d.%d.1", 1 + n / 62500, n / 250 % 250, n % 250 + 1));
            pman->Add(addr, CNetAddr(strprintf("252.%d.%d.1", n / 250 % 250, n % 250)));
        }
        std::vector<CAddress> vAddr = pman->GetAddr();
        EXPECT_EQ(vAddr.size(), c.nExpected) << c.nEntries;
        // A repeated address would shrink the set, so equal sizes mean that no entry was returned
        // twice.
        std::set<CService> setDistinct(vAddr.begin(), vAddr.end());
        EXPECT_EQ(setDistinct.size(), vAddr.size());
        EXPECT_EQ(pman->Check(), 0);
    }
}

TEST_F(AddrManTest, GetAddrLeavesOutTerribleEntries)
{
    // nTime 0 after the penalty: every entry is terrible (and gives way to later ones in its slot).
    for (int n = 0; n < 100; n++)
        ASSERT_TRUE(pman->Add(MakeAddr(strprintf("250.%d.1.1", n), 14440, 1000), CNetAddr("252.2.2.2"), 7200));
    // Fewer than 100 may remain, as later additions can displace earlier ones. With at least 81
    // entries, 23 percent would be 18 addresses, so the empty result below comes from the filter
    // and not from rounding down.
    EXPECT_GT(pman->size(), 80u);
    EXPECT_TRUE(pman->GetAddr().empty());
}

TEST(AddrInfoTest, IsTerrible)
{
    const int64_t nNow = nNowTest;
    // The rows come mostly in pairs on either side of a limit: 60 and 61 seconds since the last
    // try, 600 and 601 seconds ahead of the clock, 30 days and a second more, 2 and 3 tries
    // without success, 9 and 10 failures. The first two rows would be terrible for their future
    // time alone, which shows that a recent try overrides the other rules.
    struct {
        int64_t nLastTry;
        int64_t nTimeOffset; // nTime - nNow; INT64_MIN for nTime 0
        int64_t nLastSuccess;
        int nAttempts;
        bool fTerrible;
    } cases[] = {
        {nNow - 30, 11 * 60, 0, 0, false},       // tried 30 s ago: never terrible
        {nNow - 60, 11 * 60, 0, 5, false},       // tried exactly a minute ago
        {nNow - 61, 11 * 60, 0, 0, true},        // from the future
        {0, 11 * 60, 0, 0, true},
        {0, 600, 0, 0, false},
        {0, 601, 0, 0, true},
        {0, INT64_MIN, 0, 0, true},               // no time at all
        {0, -30 * 86400, 0, 0, false},
        {0, -30 * 86400 - 1, 0, 0, true},         // too old
        {0, -100, 0, 2, false},
        {0, -100, 0, 3, true},                    // never worked in three tries
        {0, -100, nNow - 7 * 86400 - 1, 9, false},
        {0, -100, nNow - 7 * 86400 - 1, 10, true}, // many failures since a week-old success
        {0, -100, nNow - 7 * 86400, 10, false},
        {0, -100, nNow - 100, 100, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        CAddrInfo info(MakeAddr("250.1.2.1"), CNetAddr("252.2.2.2"));
        info.nLastTry = c.nLastTry;
        // The marker has to be singled out before the cast. The low 32 bits of INT64_MIN are zero,
        // so the plain sum would be cut down to nNow and the row would test a fresh time instead
        // of none.
        info.nTime = c.nTimeOffset == INT64_MIN ? 0 : (unsigned int)(nNow + c.nTimeOffset);
        info.nLastSuccess = c.nLastSuccess;
        info.nAttempts = c.nAttempts;
        EXPECT_EQ(info.IsTerrible(nNow), c.fTerrible) << "case " << n;
        n++;
    }
}

TEST(AddrInfoTest, GetChance)
{
    const int64_t nNow = nNowTest;
    // Two factors multiply: 0.01 for a try less than 600 seconds ago, and 0.66 for each failed
    // attempt up to eight. The last row gives 0.01 * 0.4356 = 0.004356. Beyond eight attempts the
    // chance stays near 0.036, so an entry never drops to zero.
    struct {
        int64_t nLastTry;
        int nAttempts;
        double fChance;
    } cases[] = {
        {0, 0, 1.0},
        {nNow - 600, 0, 1.0},
        {nNow - 599, 0, 0.01},
        {nNow + 1000, 0, 0.01}, // a try time in the future counts as recent
        {0, 1, 0.66},
        {0, 3, 0.66 * 0.66 * 0.66},
        {0, 8, std::pow(0.66, 8)},
        {0, 20, std::pow(0.66, 8)},
        {nNow - 10, 2, 0.01 * 0.66 * 0.66},
    };
    for (const auto& c : cases) {
        CAddrInfo info(MakeAddr("250.1.2.1"), CNetAddr("252.2.2.2"));
        info.nLastTry = c.nLastTry;
        info.nAttempts = c.nAttempts;
        // The powers may be multiplied in another order than in the table, so the comparison
        // allows for rounding.
        EXPECT_NEAR(info.GetChance(nNow), c.fChance, 1e-12) << c.nLastTry << " " << c.nAttempts;
    }
}

TEST(AddrInfoTest, BucketsAreBoundedByGroup)
{
    const uint256 nKey = GetRandHash();
    std::set<int> setTried, setNew;
    const CNetAddr source("252.2.2.2");
    for (int n = 0; n < 4000; n++) {
        // One address group (250.5/16), many addresses: at most 8 tried buckets.
        CAddrInfo info(MakeAddr(strprintf("250.5.%d.%d", n / 250, n % 250)), source);
        setTried.insert(info.GetTriedBucket(nKey));
        // Many address groups from one source group: at most 64 new buckets.
        CAddrInfo info2(MakeAddr(strprintf("%d.%d.1.1", 1 + n / 250, n % 250)), source);
        setNew.insert(info2.GetNewBucket(nKey));
    }
    EXPECT_LE(setTried.size(), (size_t)ADDRMAN_TRIED_BUCKETS_PER_GROUP);
    // The lower bounds catch a hash that hardly spreads, which the upper limits alone would let
    // pass. They are kept loose because the key is random on every run.
    EXPECT_GE(setTried.size(), 4u);
    EXPECT_LE(setNew.size(), (size_t)ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP);
    EXPECT_GE(setNew.size(), 40u);

    // Positions and buckets change with the key and stay in range.
    const uint256 nOther = GetRandHash();
    int nDiffer = 0;
    for (int n = 0; n < 50; n++) {
        CAddrInfo info(MakeAddr(strprintf("250.%d.1.1", n)), source);
        int nBucket = info.GetNewBucket(nKey);
        int nPosNew = info.GetBucketPosition(nKey, true, nBucket);
        // Uses the same bucket number as the line above, so only the new or tried flag can make
        // the two positions differ.
        int nPosTried = info.GetBucketPosition(nKey, false, nBucket);
        EXPECT_GE(nBucket, 0);
        EXPECT_LT(nBucket, ADDRMAN_NEW_BUCKET_COUNT);
        EXPECT_GE(nPosNew, 0);
        EXPECT_LT(nPosNew, ADDRMAN_BUCKET_SIZE);
        nDiffer += (nBucket != info.GetNewBucket(nOther)) + (nPosNew != nPosTried);
    }
    // Each round adds at most 2, one for the bucket and one for the position, so the maximum is
    // 100. Either kind alone could reach only 50, and passing takes both.
    EXPECT_GT(nDiffer, 50);
}

TEST(AddrInfoTest, EntryFormIsSixtyTwoBytes)
{
    // Port and time are chosen with a different value in every byte, so a wrong byte order shows
    // in the checks below.
    CAddrInfo info(MakeAddr("250.1.2.1", 0x1234, 0x01020304), CNetAddr("252.2.2.2"));
    info.nServices = 5;
    info.nLastSuccess = 0x1122334455667788LL;
    info.nAttempts = 7;
    info.nLastTry = 99;
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << info;
    // The layout has nTime at byte 4, nServices at 8, the address at 16 and the port at 32. After
    // those 34 bytes come 16 for the source, 8 for nLastSuccess and 4 for nAttempts, which makes
    // 62.
    ASSERT_EQ(ss.size(), 62u);
    // Port big-endian after the 16 address bytes; integers little-endian.
    EXPECT_EQ((unsigned char)ss[4], 0x04);
    EXPECT_EQ((unsigned char)ss[7], 0x01);
    EXPECT_EQ((unsigned char)ss[8], 5);
    EXPECT_EQ((unsigned char)ss[32], 0x12);
    EXPECT_EQ((unsigned char)ss[33], 0x34);

    CAddrInfo back;
    ss >> back;
    EXPECT_EQ((CService)back, (CService)info);
    EXPECT_EQ(back.nTime, info.nTime);
    EXPECT_EQ(back.nServices, info.nServices);
    EXPECT_EQ(back.source, info.source);
    EXPECT_EQ(back.nLastSuccess, info.nLastSuccess);
    EXPECT_EQ(back.nAttempts, info.nAttempts);
    // nLastTry was 99 before writing. It is not part of the stored form, so it comes back as 0.
    EXPECT_EQ(back.nLastTry, 0);
}

TEST_F(AddrManTest, RandomWorkloadKeepsTheTablesConsistent)
{
    std::vector<CAddress> vKnown;
    for (int n = 0; n < 6000; n++) {
        // Values 0 to 5 add, 6 and 7 call Good, 8 calls Attempt and 9 calls Connected. While
        // vKnown is empty every value adds, as there is nothing yet to pick from.
        int nOp = GetRandInt(10);
        if (nOp < 6 || vKnown.empty()) {
            // Few groups, so that collisions, evictions and multi-slot entries all occur.
            CAddress addr = MakeAddr(strprintf("250.%d.%d.%d", GetRandInt(4), GetRandInt(8), GetRandInt(250) + 1),
                                     14440, nNowTest - GetRandInt(4000));
            pman->Add(addr, CNetAddr(strprintf("252.%d.1.1", GetRandInt(16))), GetRandInt(2) ? 0 : 7200);
            // Recorded whatever Add returned. Later operations thus also hit addresses that were
            // dropped or displaced, which the book has to ignore.
            vKnown.push_back(addr);
        } else if (nOp < 8) {
            pman->Good(vKnown[GetRandInt(vKnown.size())], nNowTest);
        } else if (nOp < 9) {
            pman->Attempt(vKnown[GetRandInt(vKnown.size())], nNowTest - GetRandInt(7200));
        } else {
            pman->Connected(vKnown[GetRandInt(vKnown.size())], nNowTest);
        }
        // Checking every 500 operations narrows a failure down to a short stretch of the run.
        if (n % 500 == 0) {
            ASSERT_EQ(pman->Check(), 0) << "after operation " << n;
        }
    }
    EXPECT_GT(pman->Tried(), 0);
    EXPECT_GT(pman->New(), 0);
    EXPECT_EQ(pman->Check(), 0);
    EXPECT_TRUE(pman->Select().IsValid());
}

TEST_F(AddrManTest, FileFormRoundTripKeepsKeyEntriesAndSlots)
{
    // Multi-slot new entries, tried entries and an eviction.
    for (int n = 0; n < 300; n++) {
        CAddress addr = MakeAddr(strprintf("250.%d.%d.1", n % 7, n), 14440 + n % 3, nNowTest - 1000 + n % 500);
        pman->Add(addr, CNetAddr(strprintf("252.%d.1.1", n % 11)));
        // The success time depends on n, so tried entries differ in their stored text and a mix-up
        // between slots would show.
        if (n % 5 == 0)
            pman->Good(addr, nNowTest - n);
        if (n % 7 == 0)
            pman->Attempt(addr, nNowTest - 2 * n);
    }
    // Further reports from other sources give some new entries several slots.
    for (int k = 1; k <= 6; k++)
        for (int n = 0; n < 300; n++) {
            // Each round is k seconds newer than the first report. Without that gain in time a
            // report from another source would not be considered for a further slot.
            CAddress addr = MakeAddr(strprintf("250.%d.%d.1", n % 7, n), 14440 + n % 3, nNowTest - 1000 + n % 500 + k);
            pman->Add(addr, CNetAddr(strprintf("%d.%d.1.1", 20 + k, n % 11)));
        }
    ASSERT_EQ(pman->Check(), 0);

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << *pman;
    std::unique_ptr<CAddrManTest> pback(new CAddrManTest());
    ss >> *pback;
    // Nothing may be left over: the reader has to consume exactly what the writer produced. The
    // key comparison below shows that the new book's own key was replaced by the stored one,
    // without which the slots could not agree.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(pback->Check(), 0);
    EXPECT_EQ(pback->Key(), pman->Key());
    EXPECT_EQ(pback->size(), pman->size());
    EXPECT_EQ(pback->Tried(), pman->Tried());
    EXPECT_EQ(pback->New(), pman->New());

    // Same entry in every slot of both tables (ids are renumbered), nLastTry back at 0.
    std::vector<CNetAddr> vAddr;
    // Has to name every address added above, because the lookup by id below throws for an entry
    // missing from the map.
    for (int n = 0; n < 300; n++)
        vAddr.push_back(CNetAddr(strprintf("250.%d.%d.1", n % 7, n)));
    std::map<int, std::string> mapOrig = Describe(*pman, vAddr), mapBack = Describe(*pback, vAddr);
    // An empty slot becomes an empty text, so it can only equal another empty slot. Any other id
    // is translated through the map of its own book.
    auto Text = [](const std::map<int, std::string>& m, int nId) { return nId == -1 ? std::string() : m.at(nId); };
    int nSlots = 0;
    for (int b = 0; b < ADDRMAN_TRIED_BUCKET_COUNT; b++)
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            EXPECT_EQ(Text(mapBack, pback->TriedSlot(b, i)), Text(mapOrig, pman->TriedSlot(b, i))) << b << " " << i;
            nSlots += pman->TriedSlot(b, i) != -1;
        }
    for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++)
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            EXPECT_EQ(Text(mapBack, pback->NewSlot(b, i)), Text(mapOrig, pman->NewSlot(b, i))) << b << " " << i;
            nSlots += pman->NewSlot(b, i) != -1;
        }
    // With one slot per entry the two numbers would be equal. A larger slot count proves that
    // entries with several slots took part in the round trip.
    EXPECT_GT(nSlots, (int)pman->size()); // some entries hold several slots
    // Describe leaves nLastTry out, since it differs by design after a reload, so it is checked on
    // its own here.
    for (const CNetAddr& addr : vAddr) {
        CAddrInfo info;
        if (pback->Get(addr, info)) {
            EXPECT_EQ(info.nLastTry, 0);
        }
    }
}

TEST_F(AddrManTest, TriedEntriesCollidingOnReadAreDropped)
{
    const CNetAddr source("252.2.2.2");
    CAddrInfo a, b;
    bool fFound = false;
    std::vector<std::pair<CAddrInfo, int>> vSeen;
    for (int n = 0; n < 2000 && !fFound; n++) {
        CAddrInfo info(MakeAddr(strprintf("250.3.%d.%d", n / 250, n % 250 + 1)), source);
        // Computed with the key of pman, which is also the key written to the stream below. With
        // any other key the two entries would not be bound to collide on reading.
        int nBucket = info.GetTriedBucket(pman->Key());
        int nSlot = nBucket * ADDRMAN_BUCKET_SIZE + info.GetBucketPosition(pman->Key(), false, nBucket);
        for (const auto& seen : vSeen)
            if (seen.second == nSlot) {
                a = seen.first;
                b = info;
                fFound = true;
            }
        vSeen.emplace_back(info, nSlot);
    }
    ASSERT_TRUE(fFound);

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    // Builds the stored form by hand, because a book never holds two tried entries in one slot and
    // could not write this itself. In order: a leading byte, the key size, the key, 0 new entries,
    // 2 tried entries, and the new bucket count with bit 30 flipped.
    ss << (unsigned char)1 << (unsigned char)32 << pman->Key() << (int)0 << (int)2 << (int)(1024 ^ (1 << 30));
    ss << a << b;
    // One zero count per new bucket: every bucket list is empty.
    for (int n = 0; n < ADDRMAN_NEW_BUCKET_COUNT; n++)
        ss << (int)0;
    std::unique_ptr<CAddrManTest> pback(new CAddrManTest());
    ss >> *pback;
    // The entry read first keeps the slot. The tried count ends at 1 although the header announced
    // 2, so the reader has to correct the counter for each entry it drops.
    EXPECT_EQ(pback->size(), 1u);
    EXPECT_EQ(pback->Tried(), 1);
    EXPECT_EQ(pback->New(), 0);
    CAddrInfo info;
    EXPECT_TRUE(pback->Get(a, info));
    EXPECT_TRUE(info.fInTried);
    EXPECT_FALSE(pback->Get(b, info));
    EXPECT_EQ(pback->Check(), 0);
}

TEST_F(AddrManTest, BadFileFormsAreRefusedAndLeaveTheBookEmpty)
{
    for (int n = 0; n < 20; n++)
        pman->Add(MakeAddr(strprintf("250.%d.1.1", n)), CNetAddr("252.2.2.2"));
    CDataStream ssGood(SER_DISK, CLIENT_VERSION);
    ssGood << *pman;
    const std::string strGood(ssGood.begin(), ssGood.end());

    struct {
        const char* pszName;
        size_t nPos;      // byte to replace (npos: none)
        // The replacement strings are built with an explicit length, since a zero byte would
        // otherwise end the text early.
        std::string strBytes;
        size_t nKeep;     // bytes kept (npos: all)
        const char* pszError;
    } cases[] = {
        {"key size", 1, std::string(1, 31), std::string::npos, "Incorrect keysize in addrman deserialization"},
        {"zero key", 2, std::string(32, '\0'), std::string::npos, "Zero key in addrman deserialization"},
        {"negative new count", 34, std::string("\xff\xff\xff\xff", 4), std::string::npos, "Entry counts out of range"},
        {"negative tried count", 38, std::string("\x00\x00\x00\x80", 4), std::string::npos, "Entry counts out of range"},
        {"cut in the entries", std::string::npos, "", 50 + 62 * 5 + 10, "end of data"},
        {"cut in the bucket lists", std::string::npos, "", strGood.size() - 3, "end of data"},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh copy of the good bytes, so one damage never adds to
        // another.
        std::string str = strGood;
        if (c.nPos != std::string::npos)
            str.replace(c.nPos, c.strBytes.size(), c.strBytes);
        if (c.nKeep != std::string::npos)
            str.resize(c.nKeep);
        CDataStream ss(str.data(), str.data() + str.size(), SER_DISK, CLIENT_VERSION);
        std::unique_ptr<CAddrManTest> pback(new CAddrManTest());
        try {
            ss >> *pback;
            // Reached only when the damaged form was read without an exception. An exception of
            // another type is not caught here and fails the test as well.
            ADD_FAILURE() << c.pszName << ": accepted";
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.pszError), std::string::npos) << c.pszName << ": " << e.what();
        }
        // A read that fails halfway must not leave some of the entries behind. The cut in the
        // entries comes after several whole ones, so there is something to discard.
        EXPECT_EQ(pback->size(), 0u) << c.pszName;
        EXPECT_EQ(pback->Check(), 0) << c.pszName;
        // Still usable afterwards.
        EXPECT_TRUE(pback->Add(MakeAddr("250.99.1.1"), CNetAddr("252.2.2.2"))) << c.pszName;
        EXPECT_EQ(pback->Check(), 0) << c.pszName;
    }
}

TEST_F(AddrManTest, ConcurrentUseKeepsTheTablesConsistent)
{
    // Socket, message, connection and dump threads all use the one book.
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop changes it while earlier threads are running. It
        // also picks the address group, so threads work on different entries but share sources,
        // tables and counters.
        vThreads.emplace_back([this, t]() {
            for (int n = 0; n < 400; n++) {
                CAddress addr = MakeAddr(strprintf("250.%d.%d.%d", t, n % 16, n % 250 + 1));
                pman->Add(addr, CNetAddr(strprintf("252.%d.1.1", n % 8)));
                if (n % 3 == 0)
                    pman->Good(addr, nNowTest);
                if (n % 5 == 0)
                    pman->Attempt(addr, nNowTest);
                if (n % 50 == 0) {
                    pman->Select();
                    pman->GetAddr();
                    CDataStream ss(SER_DISK, CLIENT_VERSION);
                    // The written bytes are thrown away; what matters is that the whole book is
                    // walked while other threads are changing it.
                    ss << *pman;
                }
            }
        });
    }
    // All threads are joined before the final checks, so these see a book at rest. Destroying a
    // std::thread that was not joined would end the program.
    for (std::thread& thread : vThreads)
        thread.join();
    EXPECT_GT(pman->size(), 0u);
    EXPECT_EQ(pman->Check(), 0);
}
