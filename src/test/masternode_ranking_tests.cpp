// Ranking and the payment queue on a harness list: the ranks follow the compact scores, the
// queue scores the longest-unpaid tenth, and the edge cases of new entries, short lists, the
// spork-16 age rule and exclusions.

#include "masternodeman.h"

#include "chain_harness.h"
#include "hash.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode.h"
#include "spork.h"
#include "sync.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

class masternode_ranking_tests : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> harness;
    int nTip = 0;
    int64_t nNow = 0;

    void SetUp() override
    {
        harness.reset(new CChainHarness());
        SetMockTime(1600000000);
        for (int i = 0; i < 30; i++)
            ASSERT_TRUE(harness->MineBlock());
        nTip = harness->Tip()->nHeight;
        nNow = harness->Tip()->GetBlockTime() + 60;
        SetMockTime(nNow);
    }
    void TearDown() override
    {
        mnodeman.Clear();
        masternodePayments.Clear();
        {
            LOCK(cs_mapSporks);
            mapSporksActive.clear();
        }
        harness.reset();
        SetMockTime(0);
    }

    /**
     * Adds an enabled entry of the current protocol announced nAge seconds ago, pinged now; its
     * collateral has nConfirmations at the tip when set, else more than any list here has entries.
     */
    static CTxIn AddEntry(int i, int64_t nNow, int64_t nAge = 100000, int64_t nPingAfter = -1, int nConfirmations = 0)
    {
        return AddEntryAt(COutPoint(Hash(&i, &i + 1), (uint32_t)i % 2), nNow, nAge, nPingAfter, nConfirmations);
    }

    static CTxIn AddEntryAt(const COutPoint& outpoint, int64_t nNow, int64_t nAge = 100000, int64_t nPingAfter = -1,
                            int nConfirmations = 0)
    {
        CKey key;
        key.MakeNewKey(true);
        CMasternode mn;
        mn.vin = CTxIn(outpoint);
        mn.pubKeyCollateralAddress = key.GetPubKey();
        mn.pubKeyMasternode = key.GetPubKey();
        mn.nProtocolVersion = PROTOCOL_VERSION;
        mn.sigTime = nNow - nAge;
        mn.fSkipInputCheck = true;
        mn.nCachedInputAge = 1000;
        mn.nCachedInputAgeHeight = 0;
        if (nConfirmations > 0) {
            LOCK(cs_main);
            mn.nCachedInputAge = nConfirmations;
            mn.nCachedInputAgeHeight = chainActive.Height();
        }
        mn.lastPing.vin = mn.vin;
        mn.lastPing.sigTime = nPingAfter < 0 ? nNow : mn.sigTime + nPingAfter;
        EXPECT_TRUE(mnodeman.Add(mn));
        return mn.vin;
    }

    static std::vector<CMasternode> Entries()
    {
        LOCK(mnodeman.cs);
        return mnodeman.vEntries;
    }

    /** The queue's choice computed from the entries: of the tenth unpaid longest, the best full score. */
    static COutPoint ExpectedPayee(const std::vector<CMasternode>& vCandidates, int nHeight, int nEnabled)
    {
        std::vector<std::pair<int64_t, const CMasternode*>> v;
        for (const CMasternode& mn : vCandidates)
            v.emplace_back(mn.SecondsSincePayment(), &mn);
        std::sort(v.begin(), v.end(), [](const std::pair<int64_t, const CMasternode*>& a,
                                         const std::pair<int64_t, const CMasternode*>& b) { return a.first > b.first; });
        const size_t nScored = std::max<size_t>(1, nEnabled / 10);
        uint256 nBest;
        COutPoint best;
        for (size_t i = 0; i < nScored && i < v.size(); i++) {
            const uint256 nScore = v[i].second->CalculateScore(1, nHeight - 100);
            if (nScore > nBest) {
                nBest = nScore;
                best = v[i].second->vin.prevout;
            }
        }
        return best;
    }

    /**
     * The queue as it was chosen before the look-back was shared: every entry walks back from
     * the tip itself (GetLastPaid without gathered times) and the scored ones are searched for
     * in the list by their input.
     */
    static COutPoint PerEntryQueue(int nHeight, bool fFilter, int& nCount)
    {
        LOCK(mnodeman.cs);
        const int nEnabled = mnodeman.CountEnabled(-1);
        std::vector<std::pair<int64_t, CTxIn>> v;
        for (CMasternode& mn : mnodeman.vEntries) {
            mn.Check();
            if (!mn.IsEnabled() || mn.nProtocolVersion < masternodePayments.GetMinMasternodePaymentsProto()) continue;
            if (masternodePayments.IsScheduled(mn, nHeight)) continue;
            if (fFilter && (double)mn.sigTime + (double)nEnabled * 2.6 * 60 > (double)GetAdjustedTime()) continue;
            if (mn.GetMasternodeInputAge() < nEnabled) continue;
            v.emplace_back(mn.SecondsSincePayment(), mn.vin);
        }
        nCount = (int)v.size();
        if (fFilter && nCount < nEnabled / 3) return PerEntryQueue(nHeight, false, nCount);
        std::sort(v.begin(), v.end(), [](const std::pair<int64_t, CTxIn>& a, const std::pair<int64_t, CTxIn>& b) {
            return a.first > b.first;
        });
        const int nTenth = mnodeman.CountEnabled(-1) / 10;
        int nCounted = 0;
        uint256 nHigh;
        const CMasternode* pBest = nullptr;
        for (const auto& item : v) {
            const CMasternode* pmn = mnodeman.Find(item.second);
            if (pmn == nullptr) break;
            const uint256 nScore = pmn->CalculateScore(1, nHeight - 100);
            if (nScore > nHigh) {
                nHigh = nScore;
                pBest = pmn;
            }
            if (++nCounted >= nTenth) break;
        }
        return pBest ? pBest->vin.prevout : COutPoint();
    }

    /**
     * Tallies that leave candidates of equal time since payment on both sides of the cut of the
     * scored tenth: (tenth - 1) entries unpaid, the longest unpaid, with the lowest scores at
     * nHeight; a group with the same payment time offset paid in one block; every other entry
     * paid in a block at least 150 s later. Only entries that never wait are unpaid or grouped,
     * so the filter of new entries leaves the order at the cut as it is.
     */
    void TieAtTheCut(int nHeightTip, int nHeight)
    {
        const std::vector<CMasternode> vEntries = Entries();
        const int nTenth = (int)vEntries.size() / 10;
        ASSERT_GE(nTenth, 2);
        const CBlockIndex* pindexEarly = harness->Tip()->GetAncestor(nHeightTip - 8);
        const CBlockIndex* pindexLate = harness->Tip();
        ASSERT_GE(pindexLate->GetBlockTime(), pindexEarly->GetBlockTime() + 150);
        auto pay = [](const CBlockIndex* pindex, const std::vector<const CMasternode*>& vPaid) {
            LOCK(masternodePayments.cs_mapMasternodeBlocks);
            CMasternodeBlockPayees payees(pindex->nHeight);
            for (const CMasternode* pmn : vPaid)
                payees.AddPayee(GetScriptForDestination(pmn->pubKeyCollateralAddress.GetID()), 2);
            masternodePayments.mapMasternodeBlocks[pindex->nHeight] = payees;
        };

        // Every entry paid in the early block shows its offset.
        std::vector<const CMasternode*> vAll;
        for (const CMasternode& mn : vEntries)
            vAll.push_back(&mn);
        pay(pindexEarly, vAll);
        std::map<int64_t, std::vector<const CMasternode*>> mapByOffset;
        for (const CMasternode& mn : vEntries)
            if (mn.sigTime + 100000 == GetTime()) mapByOffset[mn.GetLastPaid() - pindexEarly->GetBlockTime()].push_back(&mn);
        masternodePayments.Clear();

        std::vector<const CMasternode*> vGroup;
        for (const auto& offset : mapByOffset)
            if (offset.second.size() > vGroup.size()) vGroup = offset.second;
        ASSERT_GE(vGroup.size(), 2u);
        std::vector<std::pair<uint256, const CMasternode*>> vRest;
        for (const auto& offset : mapByOffset)
            if (offset.second != vGroup)
                for (const CMasternode* pmn : offset.second)
                    vRest.emplace_back(pmn->CalculateScore(1, nHeight - 100), pmn);
        ASSERT_GE(vRest.size(), (size_t)nTenth);
        std::sort(vRest.begin(), vRest.end());
        std::vector<const CMasternode*> vLate;
        for (const CMasternode& mn : vEntries) {
            bool fUnpaidOrGrouped = std::find(vGroup.begin(), vGroup.end(), &mn) != vGroup.end();
            for (int i = 0; i < nTenth - 1; i++)
                fUnpaidOrGrouped |= vRest[i].second == &mn;
            if (!fUnpaidOrGrouped) vLate.push_back(&mn);
        }
        pay(pindexEarly, vGroup);
        pay(pindexLate, vLate);

        // The order the queue sees: the unpaid, then the group, straddling the cut, then the rest.
        std::vector<int64_t> vSeconds;
        for (const CMasternode& mn : vEntries)
            vSeconds.push_back(mn.SecondsSincePayment());
        std::sort(vSeconds.rbegin(), vSeconds.rend());
        const int64_t nGroup = vGroup[0]->SecondsSincePayment();
        EXPECT_GT(vSeconds[nTenth - 2], nGroup);
        EXPECT_EQ(vSeconds[nTenth - 1], nGroup);
        EXPECT_EQ(vSeconds[nTenth], nGroup);
    }

    static COutPoint Queue(int nHeight, bool fFilter, int& nCount)
    {
        LOCK(mnodeman.cs);
        const CMasternode* pmn = mnodeman.GetNextMasternodeInQueueForPayment(nHeight, fFilter, nCount);
        return pmn ? pmn->vin.prevout : COutPoint();
    }
};

TEST_F(masternode_ranking_tests, empty_list)
{
    int nCount = -1;
    EXPECT_EQ(-1, mnodeman.GetMasternodeRank(CTxIn(COutPoint(uint256(1), 0)), nTip, 0));
    EXPECT_TRUE(Queue(nTip + 1, true, nCount).IsNull());
    EXPECT_EQ(0, nCount);
    LOCK(mnodeman.cs);
    EXPECT_EQ(nullptr, mnodeman.GetCurrentMasterNode(1, 0, 0));
    EXPECT_EQ(nullptr, mnodeman.GetMasternodeByRank(1, nTip, 0));
    EXPECT_EQ(nullptr, mnodeman.FindRandomNotInVec({}, -1));
}

TEST_F(masternode_ranking_tests, ranks_follow_the_compact_scores)
{
    for (int i = 0; i < 12; i++)
        AddEntry(i, nNow);
    // An entry of an old protocol is not ranked.
    const CTxIn vinOld = AddEntry(100, nNow);
    {
        LOCK(mnodeman.cs);
        mnodeman.Find(vinOld)->nProtocolVersion = PROTOCOL_VERSION - 1;
    }
    const std::vector<CMasternode> vEntries = Entries();

    for (int nHeight : {nTip, nTip - 7}) {
        SCOPED_TRACE(nHeight);
        std::vector<std::pair<unsigned int, COutPoint>> vScores;
        for (const CMasternode& mn : vEntries)
            if (mn.nProtocolVersion == PROTOCOL_VERSION)
                vScores.emplace_back(mn.CalculateScore(1, nHeight).GetCompact(false), mn.vin.prevout);
        ASSERT_EQ(12u, vScores.size());

        const std::vector<std::pair<int, CMasternode>> vRanks = mnodeman.GetMasternodeRanks(nHeight, PROTOCOL_VERSION);
        ASSERT_EQ(12u, vRanks.size());
        unsigned int nPrevious = ~0u;
        for (size_t i = 0; i < vRanks.size(); i++) {
            const CMasternode& mn = vRanks[i].second;
            EXPECT_EQ((int)i + 1, vRanks[i].first);
            const unsigned int nCompact = mn.CalculateScore(1, nHeight).GetCompact(false);
            EXPECT_LE(nCompact, nPrevious);
            nPrevious = nCompact;
            // Each way of asking agrees, unless an equal compact score makes the order open.
            const int nRank = mnodeman.GetMasternodeRank(mn.vin, nHeight, PROTOCOL_VERSION);
            int nBetter = 0, nEqual = 0;
            for (const auto& s : vScores) {
                if (s.first > nCompact) nBetter++;
                if (s.first == nCompact) nEqual++;
            }
            EXPECT_GT(nRank, nBetter);
            EXPECT_LE(nRank, nBetter + nEqual);
            LOCK(mnodeman.cs);
            const CMasternode* pmn = mnodeman.GetMasternodeByRank(vRanks[i].first, nHeight, PROTOCOL_VERSION);
            ASSERT_NE(nullptr, pmn);
            EXPECT_EQ(nCompact, pmn->CalculateScore(1, nHeight).GetCompact(false));
        }
        EXPECT_EQ(-1, mnodeman.GetMasternodeRank(vinOld, nHeight, PROTOCOL_VERSION));
        LOCK(mnodeman.cs);
        EXPECT_EQ(nullptr, mnodeman.GetMasternodeByRank(0, nHeight, PROTOCOL_VERSION));
        EXPECT_EQ(nullptr, mnodeman.GetMasternodeByRank(13, nHeight, PROTOCOL_VERSION));
        // The best-scoring entry is the current one.
        const CMasternode* pCurrent = mnodeman.GetCurrentMasterNode(1, nHeight, PROTOCOL_VERSION);
        ASSERT_NE(nullptr, pCurrent);
        EXPECT_EQ(vRanks[0].second.CalculateScore(1, nHeight).GetCompact(false),
                  pCurrent->CalculateScore(1, nHeight).GetCompact(false));
    }
    // A height without a block hash ranks nobody.
    EXPECT_EQ(-1, mnodeman.GetMasternodeRank(vEntries[0].vin, nTip + 2, 0));
    EXPECT_TRUE(mnodeman.GetMasternodeRanks(nTip + 2, 0).empty());
}

TEST_F(masternode_ranking_tests, queue_scores_the_longest_unpaid_tenth)
{
    const int nHeight = nTip + 10;
    // Fewer than 10 entries: the tenth is 0, yet the first candidate is scored and returned.
    for (int i = 0; i < 7; i++)
        AddEntry(i, nNow);
    int nCount = 0;
    COutPoint chosen = Queue(nHeight, true, nCount);
    EXPECT_EQ(7, nCount);
    EXPECT_EQ(ExpectedPayee(Entries(), nHeight, 7), chosen);
    EXPECT_FALSE(chosen.IsNull());

    // 30 entries: three are scored.
    for (int i = 7; i < 30; i++)
        AddEntry(i, nNow);
    chosen = Queue(nHeight, true, nCount);
    EXPECT_EQ(30, nCount);
    EXPECT_EQ(ExpectedPayee(Entries(), nHeight, 30), chosen);

    // A masternode already voted the payee of one of the next blocks waits.
    CMasternode mnChosen;
    ASSERT_TRUE(mnodeman.Get(CTxIn(chosen), mnChosen));
    {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        masternodePayments.mapMasternodeBlocks[nTip + 2] = CMasternodeBlockPayees(nTip + 2);
        masternodePayments.mapMasternodeBlocks[nTip + 2].AddPayee(
            GetScriptForDestination(mnChosen.pubKeyCollateralAddress.GetID()), 1);
    }
    const COutPoint next = Queue(nHeight, true, nCount);
    EXPECT_EQ(29, nCount);
    EXPECT_NE(chosen, next);
    std::vector<CMasternode> vOthers;
    for (const CMasternode& mn : Entries())
        if (mn.vin.prevout != chosen) vOthers.push_back(mn);
    EXPECT_EQ(ExpectedPayee(vOthers, nHeight, 30), next);
}

TEST_F(masternode_ranking_tests, shared_look_back_keeps_every_winner_and_payment_time)
{
    // Lists shorter and longer than the look-back fits the chain, tallies of counted and
    // uncounted votes: each entry's payment time and the queue's choice must not change.
    enum Tallies { NONE, ONE_PAYEE_A_BLOCK, ONE_VOTE_ONLY, SPARSE_AND_CROWDED, TIED_AT_THE_CUT };
    const struct {
        const char* pszCase;
        int nEntries;
        int nMoreBlocks;
        Tallies tallies;
        // Entries whose collateral has enough confirmations to be paid (-1: all).
        int nMature;
    } cases[] = {
        {"no tallies", 30, 0, NONE, -1},
        {"a short list, every block paid", 7, 0, ONE_PAYEE_A_BLOCK, -1},
        {"look-back longer than the chain", 40, 0, ONE_PAYEE_A_BLOCK, -1},
        {"look-back shorter than the chain", 30, 50, ONE_PAYEE_A_BLOCK, -1},
        {"single votes do not count", 30, 10, ONE_VOTE_ONLY, -1},
        {"gaps and several payees a block", 64, 50, SPARSE_AND_CROWDED, -1},
        {"fewer candidates than the scored tenth", 80, 0, ONE_PAYEE_A_BLOCK, 5},
        {"equal times across the cut of the scored tenth", 40, 0, TIED_AT_THE_CUT, -1},
        {"equal times across the cut, a longer list", 120, 60, TIED_AT_THE_CUT, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        mnodeman.Clear();
        masternodePayments.Clear();
        for (int i = 0; i < c.nMoreBlocks; i++)
            ASSERT_TRUE(harness->MineBlock());
        const int nHeightTip = harness->Tip()->nHeight;
        const int64_t nNowCase = harness->Tip()->GetBlockTime() + 60;
        SetMockTime(nNowCase);
        for (int i = 0; i < c.nEntries; i++)
            AddEntry(i, nNowCase, i % 5 == 0 ? 4000 : 100000, -1, c.nMature >= 0 && i >= c.nMature ? 1 : 0);
        std::vector<CScript> vPayees;
        for (const CMasternode& mn : Entries())
            vPayees.push_back(GetScriptForDestination(mn.pubKeyCollateralAddress.GetID()));
        if (c.tallies == TIED_AT_THE_CUT) {
            ASSERT_NO_FATAL_FAILURE(TieAtTheCut(nHeightTip, nHeightTip + 1));
        }
        {
            LOCK(masternodePayments.cs_mapMasternodeBlocks);
            // Tallies above the tip schedule their leading payees, who wait.
            for (int h = 1; h <= nHeightTip + 8; h++) {
                CMasternodeBlockPayees payees(h);
                const size_t n = vPayees.size();
                switch (c.tallies) {
                case NONE:
                case TIED_AT_THE_CUT:
                    continue;
                case ONE_PAYEE_A_BLOCK:
                    payees.AddPayee(vPayees[(size_t)h * 7 % n], 2 + h % 4);
                    break;
                case ONE_VOTE_ONLY:
                    payees.AddPayee(vPayees[(size_t)h % n], 1);
                    break;
                case SPARSE_AND_CROWDED:
                    if (h % 3 == 0) continue;
                    payees.AddPayee(vPayees[(size_t)h * 5 % n], h % 2 ? 1 : 3);
                    payees.AddPayee(vPayees[(size_t)h * 11 % n], 2);
                    payees.AddPayee(vPayees[(size_t)h * 5 % n], 1);
                    // A leading payee that is no entry's key hash.
                    if (h % 7 == 0) payees.AddPayee(CScript() << OP_TRUE, 9);
                    break;
                }
                masternodePayments.mapMasternodeBlocks[h] = payees;
            }
        }

        const CMasternodePaymentTimes times(mnodeman.CountEnabled(-1));
        int nPaid = 0;
        for (const CMasternode& mn : Entries()) {
            EXPECT_EQ(mn.GetLastPaid(), mn.GetLastPaid(times));
            EXPECT_EQ(mn.SecondsSincePayment(), mn.SecondsSincePayment(times));
            nPaid += mn.GetLastPaid() != 0;
        }
        if (c.tallies == NONE || c.tallies == ONE_VOTE_ONLY)
            EXPECT_EQ(0, nPaid);
        else
            EXPECT_GT(nPaid, 0);

        for (int nHeight : {nHeightTip + 1, nHeightTip + 5}) {
            for (bool fFilter : {true, false}) {
                SCOPED_TRACE(nHeight);
                SCOPED_TRACE(fFilter);
                int nCountExpected = -1, nCount = -2;
                const COutPoint expected = PerEntryQueue(nHeight, fFilter, nCountExpected);
                EXPECT_EQ(expected, Queue(nHeight, fFilter, nCount));
                EXPECT_EQ(nCountExpected, nCount);
                EXPECT_FALSE(expected.IsNull());
            }
        }
    }
}

TEST_F(masternode_ranking_tests, queue_follows_entries_changed_in_place)
{
    // The queue keeps each entry's collateral key id and payment hash between calls; an entry
    // whose key, input or announcement time changed, or a list that lost or gained entries,
    // must be chosen from as it now stands.
    for (int i = 0; i < 40; i++)
        AddEntry(i, nNow);
    {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        const std::vector<CMasternode> vEntries = Entries();
        for (int h = 1; h <= nTip; h++) {
            CMasternodeBlockPayees payees(h);
            payees.AddPayee(GetScriptForDestination(vEntries[(size_t)h * 7 % vEntries.size()].pubKeyCollateralAddress.GetID()), 2);
            masternodePayments.mapMasternodeBlocks[h] = payees;
        }
    }
    const int nHeight = nTip + 1;
    std::set<COutPoint> setWinners;
    for (int nRound = 0; nRound < 12; nRound++) {
        SCOPED_TRACE(nRound);
        int nCountExpected = -1, nCount = -2;
        const COutPoint expected = PerEntryQueue(nHeight, false, nCountExpected);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_EQ(expected, Queue(nHeight, false, nCount));
        EXPECT_EQ(nCountExpected, nCount);
        setWinners.insert(expected);

        LOCK(mnodeman.cs);
        std::vector<CMasternode>& v = mnodeman.vEntries;
        auto winner = std::find_if(v.begin(), v.end(), [&](const CMasternode& mn) { return mn.vin.prevout == expected; });
        ASSERT_TRUE(winner != v.end());
        switch (nRound % 4) {
        case 0: {
            // A new collateral key, never paid.
            CKey key;
            key.MakeNewKey(true);
            winner->pubKeyCollateralAddress = key.GetPubKey();
            break;
        }
        case 1:
            // Paid as another entry was: its key taken over.
            winner->pubKeyCollateralAddress = v[(size_t)(nRound * 7) % v.size()].pubKeyCollateralAddress;
            winner->sigTime -= 1;
            break;
        case 2: {
            // A new announcement time, and the list's first entry gone.
            winner->sigTime -= 37;
            v.erase(v.begin());
            break;
        }
        case 3: {
            // The winner's input changed in place, and an entry added before the rest.
            CMasternode mn = *winner;
            winner->vin = CTxIn(COutPoint(Hash(&nRound, &nRound + 1), 7));
            winner->lastPing.vin = winner->vin;
            mn.vin = CTxIn(COutPoint(Hash(&nRound, &nRound + 1), 8));
            mn.lastPing.vin = mn.vin;
            mn.sigTime -= 11;
            v.insert(v.begin(), mn);
            break;
        }
        }
    }
    // The changes moved the choice about rather than leaving one winner throughout.
    EXPECT_GT(setWinners.size(), 3u);
}

TEST_F(masternode_ranking_tests, equal_best_scores_go_to_the_longer_unpaid)
{
    // Outpoints (h, 1) and (h + 1, 0) add up to the same sum, so they score alike at every
    // height. Both are the longest unpaid of 20 entries, the two that are scored, at several
    // places in the list.
    const uint256 hash = Hash(&nNow, &nNow + 1);
    const COutPoint outpointA(hash, 1), outpointB(hash + uint256(1), 0);
    const int nHeight = nTip + 1;
    const CBlockIndex* pindexEarly = harness->Tip()->GetAncestor(nTip - 8);
    auto pay = [](const CBlockIndex* pindex, const std::vector<CMasternode>& vPaid) {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        CMasternodeBlockPayees payees(pindex->nHeight);
        for (const CMasternode& mn : vPaid)
            payees.AddPayee(GetScriptForDestination(mn.pubKeyCollateralAddress.GetID()), 2);
        masternodePayments.mapMasternodeBlocks[pindex->nHeight] = payees;
    };
    for (bool fSameTime : {false, true}) {
        SCOPED_TRACE(fSameTime);
        // The same time since payment takes the same payment time offset: an announcement time
        // is searched for that gives the second entry the first one's.
        int64_t nAgeB = 100000;
        if (fSameTime) {
            mnodeman.Clear();
            masternodePayments.Clear();
            AddEntryAt(outpointA, nNow);
            for (int i = 0; i < 19; i++)
                AddEntry(i, nNow);
            const CMasternode mnA = Entries()[0];
            pay(pindexEarly, {mnA});
            const int64_t nPaidA = mnA.GetLastPaid();
            ASSERT_NE(0, nPaidA);
            CMasternode mnB = mnA;
            mnB.vin = CTxIn(outpointB);
            for (; nAgeB < 102000; nAgeB++) {
                mnB.sigTime = nNow - nAgeB;
                if (mnB.GetLastPaid() == nPaidA) break;
            }
            ASSERT_LT(nAgeB, 102000);
        }
        for (const auto& places : std::vector<std::pair<int, int>>{{0, 19}, {19, 0}, {4, 13}, {13, 4}, {8, 9}}) {
            SCOPED_TRACE(places.first);
            SCOPED_TRACE(places.second);
            mnodeman.Clear();
            masternodePayments.Clear();
            for (int nPlace = 0, i = 0; nPlace < 20; nPlace++) {
                if (nPlace == places.first)
                    AddEntryAt(outpointA, nNow);
                else if (nPlace == places.second)
                    AddEntryAt(outpointB, nNow, nAgeB);
                else
                    AddEntry(i++, nNow);
            }
            CMasternode mnA, mnB;
            std::vector<CMasternode> vOthers;
            for (const CMasternode& mn : Entries()) {
                if (mn.vin.prevout == outpointA)
                    mnA = mn;
                else if (mn.vin.prevout == outpointB)
                    mnB = mn;
                else
                    vOthers.push_back(mn);
            }
            ASSERT_EQ(mnA.CalculateScore(1, nHeight - 100), mnB.CalculateScore(1, nHeight - 100));
            // The others were paid in the block below the tip (a tally at the tip would schedule one).
            if (fSameTime) pay(pindexEarly, {mnA, mnB});
            pay(harness->Tip()->pprev, vOthers);
            const int64_t nSecondsA = mnA.SecondsSincePayment(), nSecondsB = mnB.SecondsSincePayment();
            if (fSameTime) {
                EXPECT_EQ(nSecondsA, nSecondsB);
            } else {
                EXPECT_NE(nSecondsA, nSecondsB);
            }

            for (bool fFilter : {true, false}) {
                int nCountExpected = -1, nCount = -2;
                const COutPoint expected = PerEntryQueue(nHeight, fFilter, nCountExpected);
                EXPECT_EQ(expected, Queue(nHeight, fFilter, nCount));
                EXPECT_EQ(20, nCount);
                if (fSameTime) {
                    EXPECT_TRUE(expected == outpointA || expected == outpointB);
                } else {
                    EXPECT_EQ(nSecondsA > nSecondsB ? outpointA : outpointB, expected);
                }
            }
        }
    }
}

TEST_F(masternode_ranking_tests, new_entries_wait_unless_too_few_qualify)
{
    const int nHeight = nTip + 10;
    // 30 enabled: an entry waits 30 x 156 s = 4680 s after its announcement.
    for (int i = 0; i < 21; i++)
        AddEntry(i, nNow, 4000);
    std::vector<CMasternode> vOld;
    for (int i = 21; i < 30; i++)
        AddEntry(i, nNow, 5000);
    // 9 of 30 qualify, fewer than 10: the second pass takes every entry.
    int nCount = 0;
    EXPECT_EQ(ExpectedPayee(Entries(), nHeight, 30), Queue(nHeight, true, nCount));
    EXPECT_EQ(30, nCount);

    // With a tenth old entry the wait holds.
    AddEntry(30, nNow, 5000);
    for (const CMasternode& mn : Entries())
        if (mn.sigTime == nNow - 5000) vOld.push_back(mn);
    ASSERT_EQ(10u, vOld.size());
    const COutPoint chosen = Queue(nHeight, true, nCount);
    EXPECT_EQ(10, nCount);
    EXPECT_EQ(ExpectedPayee(vOld, nHeight, 31), chosen);
    // Without the filter every entry counts.
    Queue(nHeight, false, nCount);
    EXPECT_EQ(31, nCount);
}

TEST_F(masternode_ranking_tests, young_entries_have_no_rank_while_enforced_but_can_be_paid)
{
    // Pinged 1000 s after its announcement; the minimum age is 1500 s.
    const CTxIn vinYoung = AddEntry(0, nNow, 1000);
    AddEntry(1, nNow);
    EXPECT_GE(mnodeman.GetMasternodeRank(vinYoung, nTip, PROTOCOL_VERSION), 1);
    {
        LOCK(cs_mapSporks);
        mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT] = CSporkMessage(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, 1);
    }
    EXPECT_EQ(-1, mnodeman.GetMasternodeRank(vinYoung, nTip, PROTOCOL_VERSION));
    EXPECT_EQ(1, mnodeman.stable_size());
    // The queue has no age rule of its own beyond the new-entry wait (2 x 156 s here).
    std::vector<CMasternode> vYoung;
    for (const CMasternode& mn : Entries())
        if (mn.vin.prevout == vinYoung.prevout) vYoung.push_back(mn);
    {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        for (const CMasternode& mn : Entries()) {
            if (mn.vin.prevout == vinYoung.prevout) continue;
            masternodePayments.mapMasternodeBlocks[nTip + 1] = CMasternodeBlockPayees(nTip + 1);
            masternodePayments.mapMasternodeBlocks[nTip + 1].AddPayee(
                GetScriptForDestination(mn.pubKeyCollateralAddress.GetID()), 1);
        }
    }
    int nCount = 0;
    EXPECT_EQ(vinYoung.prevout, Queue(nTip + 10, true, nCount));
    EXPECT_EQ(1, nCount);
}

TEST_F(masternode_ranking_tests, random_pick_skips_the_excluded)
{
    std::vector<CTxIn> vVins;
    for (int i = 0; i < 3; i++)
        vVins.push_back(AddEntry(i, nNow));
    LOCK(mnodeman.cs);
    for (int nTry = 0; nTry < 20; nTry++) {
        const CMasternode* pmn = mnodeman.FindRandomNotInVec({vVins[0], vVins[2]}, -1);
        ASSERT_NE(nullptr, pmn);
        EXPECT_EQ(vVins[1].prevout, pmn->vin.prevout);
    }
    EXPECT_EQ(nullptr, mnodeman.FindRandomNotInVec(vVins, -1));
    EXPECT_EQ(nullptr, mnodeman.FindRandomNotInVec({vVins[0], vVins[1], vVins[2], vVins[0]}, -1));
    // A protocol above every entry's leaves none.
    EXPECT_EQ(nullptr, mnodeman.FindRandomNotInVec({}, PROTOCOL_VERSION + 1));
}

} // namespace
