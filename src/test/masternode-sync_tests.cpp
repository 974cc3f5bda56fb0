// The masternode data sync under a mock clock with scripted peers: the stage walk, its
// time-outs and retries, the "ssc" counts and the counting of received items.

#include "activemasternode.h"
#include "chain_harness.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "msg_peer.h"
#include "spork.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

/** How a scripted peer reacts to the sync's requests. */
enum class Behaviour { Answering, Silent, Hostile };

class masternode_sync_tests : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> harness;
    std::vector<std::unique_ptr<CScriptedPeer>> vPeers;
    int64_t nNow = 0;
    int nItem = 0;

    void SetUp() override
    {
        SetMockTime(1600000000);
        harness.reset(new CChainHarness());
        ASSERT_TRUE(harness->MineBlock());
        SelectParams(CBaseChainParams::UNITTEST);
        nNow = harness->Tip()->GetBlockTime() + 60;
        SetMockTime(nNow);
        masternodeSync.ResetForTest();
        RegisterNodeSignals(GetNodeSignals());
    }

    void TearDown() override
    {
        vPeers.clear();
        UnregisterNodeSignals(GetNodeSignals());
        {
            LOCK(cs_mapSporks);
            mapSporksActive.erase(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT);
        }
        mnodeman.Clear();
        masternodeSync.ResetForTest();
        harness.reset();
        SetMockTime(0);
    }

    static void SetPaymentEnforcement(bool fOn)
    {
        LOCK(cs_mapSporks);
        mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT] =
            CSporkMessage(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, fOn ? 0 : 4070908800LL, 1);
    }

    CScriptedPeer& AddPeer()
    {
        const std::string strIP = "127.0.0." + std::to_string(vPeers.size() + 2);
        vPeers.emplace_back(new CScriptedPeer(strIP, false));
        vPeers.back()->Handshake();
        return *vPeers.back();
    }

    /** Five seconds at one call a second (one acting call); returns the commands each peer got. */
    std::vector<std::vector<std::string>> Step()
    {
        for (int i = 0; i < 5; i++)
            masternodeSync.Process();
        nNow += 5;
        SetMockTime(nNow);
        std::vector<std::vector<std::string>> vSent;
        for (std::unique_ptr<CScriptedPeer>& peer : vPeers) {
            peer->Pump(false);
            vSent.push_back(peer->TakeCommands());
        }
        return vSent;
    }

    /** A fresh item hash (one the services do not hold). */
    uint256 NewItem()
    {
        CHashWriter ss(SER_GETHASH, 0);
        ss << ++nItem;
        return ss.GetHash();
    }

    /** What a peer of the given behaviour does with the requests it received. */
    void React(CScriptedPeer& peer, Behaviour behaviour, const std::vector<std::string>& vCommands)
    {
        for (const std::string& strCommand : vCommands) {
            if (behaviour == Behaviour::Answering) {
                // A serving node sends the items (counted by their handlers) and then its count.
                if (strCommand == "vmeg") {
                    for (int i = 0; i < 3; i++)
                        masternodeSync.AddedMasternodeList(NewItem());
                    peer.Send("ssc", (int32_t)SYNC_LIST, (int32_t)3);
                } else if (strCommand == "mnget") {
                    masternodeSync.AddedMasternodeWinner(NewItem());
                    peer.Send("ssc", (int32_t)SYNC_WINNERS, (int32_t)1);
                } else if (strCommand == "mnvs") {
                    masternodeSync.AddedBudgetItem(NewItem());
                    peer.Send("ssc", (int32_t)SYNC_BUDGET_PROPOSALS, (int32_t)1);
                    peer.Send("ssc", (int32_t)SYNC_BUDGET_FINALIZED, (int32_t)0);
                }
            } else if (behaviour == Behaviour::Hostile && !strCommand.empty()) {
                // Counts for other stages, unknown ids, absurd counts, a cut-off message and junk.
                peer.Send("ssc", (int32_t)SYNC_BUDGET_PROPOSALS, (int32_t)-5);
                peer.Send("ssc", (int32_t)7, (int32_t)1000000);
                peer.Send("ssc", (int32_t)SYNC_FINISHED, (int32_t)0x7fffffff);
                peer.Send("ssc", (int32_t)SYNC_LIST);
                peer.SendRaw(CScriptedPeer::Frame("ssc", {0xff}));
                peer.SendRaw(CScriptedPeer::Frame("mnvs", {0x01, 0x02}));
            }
        }
        peer.PumpAll();
        peer.Take();
    }
};

} // namespace

TEST_F(masternode_sync_tests, acts_every_fifth_call_and_asks_one_peer_for_sporks)
{
    CScriptedPeer& peer = AddPeer();
    EXPECT_STREQ(masternodeSync.GetSyncStatus(), "Synchronization pending...");
    masternodeSync.Process();
    EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_SPORKS);
    EXPECT_STREQ(masternodeSync.GetSyncStatus(), "Synchronizing sporks...");
    EXPECT_EQ(masternodeSync.RequestedMasternodeAttempt, 1);
    peer.Pump(false);
    EXPECT_EQ(peer.TakeCommands(), std::vector<std::string>{"getsporks"});
    for (int i = 0; i < 4; i++)
        masternodeSync.Process();
    peer.Pump(false);
    EXPECT_TRUE(peer.TakeCommands().empty());
    EXPECT_EQ(masternodeSync.RequestedMasternodeAttempt, 1);
    // The sixth call acts again, but the only peer was asked already.
    masternodeSync.Process();
    peer.Pump(false);
    EXPECT_TRUE(peer.TakeCommands().empty());
    EXPECT_TRUE(peer.pnode->HasFulfilledRequest("getspork"));
}

TEST_F(masternode_sync_tests, three_peers_are_asked_for_sporks_in_turn)
{
    for (int i = 0; i < 3; i++)
        AddPeer();
    for (int nStep = 0; nStep < 3; nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(vSent[i], i == nStep ? std::vector<std::string>{"getsporks"} : std::vector<std::string>{})
                << "step " << nStep << " peer " << i;
    }
    EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_LIST);
    EXPECT_EQ(masternodeSync.RequestedMasternodeAttempt, 1);
}

// The stage walk for each kind of peer: it always ends, by items or by time-out, and the
// status names where it ended.
TEST_F(masternode_sync_tests, every_stage_ends_whatever_the_peers_do)
{
    const struct {
        const char* pszName;
        Behaviour behaviour;
        int nPeers;
        bool fEnforcement;
        int nEnd;
    } cases[] = {
        {"answering, three peers", Behaviour::Answering, 3, false, SYNC_FINISHED},
        {"answering, one peer", Behaviour::Answering, 1, true, SYNC_FINISHED},
        {"silent, three peers", Behaviour::Silent, 3, false, SYNC_FINISHED},
        {"silent, one peer", Behaviour::Silent, 1, false, SYNC_FINISHED},
        {"silent, enforcement on", Behaviour::Silent, 3, true, SYNC_FAILED},
        {"hostile, two peers", Behaviour::Hostile, 2, false, SYNC_FINISHED},
        {"hostile, enforcement on", Behaviour::Hostile, 2, true, SYNC_FAILED},
        {"no peers", Behaviour::Silent, 0, false, SYNC_FINISHED},
        {"no peers, enforcement on", Behaviour::Silent, 0, true, SYNC_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        vPeers.clear();
        masternodeSync.ResetForTest();
        SetPaymentEnforcement(c.fEnforcement);
        for (int i = 0; i < c.nPeers; i++)
            AddPeer();

        std::vector<int> vStages;
        for (int nStep = 0; nStep < 60 && (vStages.empty() || (vStages.back() != SYNC_FINISHED && vStages.back() != SYNC_FAILED)); nStep++) {
            const std::vector<std::vector<std::string>> vSent = Step();
            for (size_t i = 0; i < vPeers.size(); i++)
                React(*vPeers[i], c.behaviour, vSent[i]);
            if (vStages.empty() || vStages.back() != masternodeSync.RequestedMasternodeAssets)
                vStages.push_back(masternodeSync.RequestedMasternodeAssets);
        }
        ASSERT_FALSE(vStages.empty());
        EXPECT_EQ(vStages.back(), c.nEnd);
        std::vector<int> vExpected{SYNC_SPORKS, SYNC_LIST};
        if (c.nEnd == SYNC_FINISHED) {
            vExpected.push_back(SYNC_WINNERS);
            vExpected.push_back(SYNC_BUDGET);
        }
        vExpected.push_back(c.nEnd);
        EXPECT_EQ(vStages, vExpected);
        EXPECT_STREQ(masternodeSync.GetSyncStatus(),
                     c.nEnd == SYNC_FINISHED ? "Synchronization finished" : "Synchronization failed");
        LOCK(masternodeSync.cs);
        if (c.behaviour == Behaviour::Answering) {
            EXPECT_GT(masternodeSync.countMasternodeList, 0);
            EXPECT_EQ(masternodeSync.sumMasternodeList, 3 * masternodeSync.countMasternodeList);
            EXPECT_GT(masternodeSync.lastBudgetItem, 0);
        } else {
            // Nothing the hostile peer sent counted: its counts were for other stages or unknown.
            EXPECT_EQ(masternodeSync.countMasternodeList + masternodeSync.countMasternodeWinner, 0);
            EXPECT_EQ(masternodeSync.lastMasternodeList, 0);
        }
    }
}

TEST_F(masternode_sync_tests, failed_sync_retries_after_a_minute)
{
    SetPaymentEnforcement(true);
    AddPeer();
    for (int nStep = 0; nStep < 30 && !(masternodeSync.RequestedMasternodeAssets == SYNC_FAILED); nStep++)
        Step();
    ASSERT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_FAILED);
    int64_t nFailedAt;
    {
        LOCK(masternodeSync.cs);
        nFailedAt = masternodeSync.lastFailure;
        EXPECT_EQ(masternodeSync.nCountFailures, 1);
    }
    while (nNow <= nFailedAt + 60) {
        Step();
        EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_FAILED) << nNow - nFailedAt;
    }
    // The retry asks only what the peer was not asked yet: its sporks and list stages timed out
    // with it asked, so they count as done; the later stages ask it once each.
    std::vector<std::string> vAfter;
    for (int nStep = 0; nStep < 60 && !masternodeSync.IsSynced(); nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        vAfter.insert(vAfter.end(), vSent[0].begin(), vSent[0].end());
    }
    EXPECT_TRUE(masternodeSync.IsSynced());
    EXPECT_EQ(vAfter, (std::vector<std::string>{"mnget", "mnvs"}));
}

// Without any masternode a finished sync stays finished (staking waits on it) and asks nobody
// again, until a new peer or new data; then only the peers not asked yet are asked.
TEST_F(masternode_sync_tests, finished_sync_without_masternodes_waits_for_a_new_peer_or_new_data)
{
    AddPeer();
    for (int nStep = 0; nStep < 60 && !masternodeSync.IsSynced(); nStep++)
        Step();
    ASSERT_TRUE(masternodeSync.IsSynced());
    for (int nStep = 0; nStep < 60; nStep++) {
        EXPECT_EQ(Step()[0], std::vector<std::string>{}) << nStep;
        ASSERT_TRUE(masternodeSync.IsSynced()) << nStep;
    }
    EXPECT_EQ(masternodeSync.GetSyncWait(), "");

    // A new announcement: a new round, in which the peer already asked is not asked again.
    masternodeSync.AddedMasternodeList(NewItem());
    std::vector<std::string> vFirst;
    for (int nStep = 0; nStep < 10; nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        vFirst.insert(vFirst.end(), vSent[0].begin(), vSent[0].end());
    }
    EXPECT_TRUE(vFirst.empty());
    EXPECT_TRUE(masternodeSync.IsSynced());

    // A peer connecting later is asked, the first one still not.
    AddPeer();
    std::vector<std::string> vNew;
    for (int nStep = 0; nStep < 60; nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        EXPECT_TRUE(vSent[0].empty()) << nStep;
        vNew.insert(vNew.end(), vSent[1].begin(), vSent[1].end());
        if (nStep > 0 && masternodeSync.IsSynced()) break;
    }
    EXPECT_TRUE(masternodeSync.IsSynced());
    EXPECT_EQ(std::set<std::string>(vNew.begin(), vNew.end()), (std::set<std::string>{"getsporks", "vmeg", "mnget", "mnvs"}));
    EXPECT_EQ(std::count(vNew.begin(), vNew.end(), "vmeg"), 1);
}

// While not finished the sync says what its stage waits for.
TEST_F(masternode_sync_tests, says_what_the_stage_waits_for)
{
    EXPECT_EQ(Step().size(), 0u);
    EXPECT_EQ(masternodeSync.GetSyncWait(), "Synchronizing sporks... waiting for a peer to ask");
    AddPeer();
    Step();
    EXPECT_EQ(masternodeSync.GetSyncWait(), "Synchronizing sporks... waiting for answers from the peers asked (1 requests)");
    Step();
    EXPECT_EQ(masternodeSync.GetSyncWait(), "Synchronizing sporks... waiting for its time-out: every peer was asked (1 of 1)");
}

TEST_F(masternode_sync_tests, stage_two_waits_for_a_recent_chain)
{
    for (int i = 0; i < 3; i++)
        AddPeer();
    nNow = harness->Tip()->GetBlockTime() + 3 * 60 * 60 + 1;
    SetMockTime(nNow);
    for (int i = 0; i < 3; i++)
        Step();
    EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_LIST);
    for (int i = 0; i < 20; i++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        for (const std::vector<std::string>& v : vSent)
            EXPECT_TRUE(v.empty());
    }
    EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_LIST);
    EXPECT_FALSE(masternodeSync.IsBlockchainSynced());
}

TEST_F(masternode_sync_tests, three_hours_of_silence_restart_the_sync)
{
    // The clock starts three hours before the tip's time, so the chain stays recent across the jumps.
    nNow = harness->Tip()->GetBlockTime() - 3 * 60 * 60 - 600;
    SetMockTime(nNow);
    masternodeSync.ResetForTest();
    AddPeer();
    EXPECT_TRUE(masternodeSync.IsBlockchainSynced());
    for (int nStep = 0; nStep < 60 && !masternodeSync.IsSynced(); nStep++) {
        Step();
        masternodeSync.IsBlockchainSynced();
    }
    ASSERT_TRUE(masternodeSync.IsSynced());
    nNow += 3 * 60 * 60;
    SetMockTime(nNow);
    EXPECT_TRUE(masternodeSync.IsBlockchainSynced());
    EXPECT_TRUE(masternodeSync.IsSynced()) << "exactly three hours is no gap yet";
    nNow += 3 * 60 * 60 + 1;
    SetMockTime(nNow);
    ASSERT_LT(nNow - harness->Tip()->GetBlockTime(), 3 * 60 * 60);
    EXPECT_TRUE(masternodeSync.IsBlockchainSynced());
    EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_INITIAL);
    EXPECT_STREQ(masternodeSync.GetSyncStatus(), "Synchronization pending...");
    // And it walks its stages again.
    Step();
    EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_SPORKS);
}

TEST_F(masternode_sync_tests, ssc_counts_only_in_its_stage)
{
    CScriptedPeer& peer = AddPeer();
    const struct {
        int nStage;
        int32_t nItem;
        int32_t nCount;
        int nListCount, nWinnerCount, nPropCount, nFinCount;
    } cases[] = {
        {SYNC_LIST, SYNC_LIST, 4, 1, 0, 0, 0},
        {SYNC_WINNERS, SYNC_LIST, 4, 0, 0, 0, 0},
        {SYNC_WINNERS, SYNC_WINNERS, 9, 0, 1, 0, 0},
        {SYNC_BUDGET, SYNC_BUDGET_PROPOSALS, 0, 0, 0, 1, 0},
        {SYNC_BUDGET, SYNC_BUDGET_FINALIZED, 2, 0, 0, 0, 1},
        {SYNC_BUDGET, 7, 2, 0, 0, 0, 0},
        {SYNC_FINISHED, SYNC_LIST, 4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nStage * 100 + c.nItem);
        masternodeSync.ResetForTest();
        masternodeSync.RequestedMasternodeAssets = c.nStage;
        peer.Send("ssc", c.nItem, c.nCount);
        peer.PumpAll();
        LOCK(masternodeSync.cs);
        EXPECT_EQ(masternodeSync.countMasternodeList, c.nListCount);
        EXPECT_EQ(masternodeSync.sumMasternodeList, c.nListCount * c.nCount);
        EXPECT_EQ(masternodeSync.countMasternodeWinner, c.nWinnerCount);
        EXPECT_EQ(masternodeSync.countBudgetItemProp, c.nPropCount);
        EXPECT_EQ(masternodeSync.countBudgetItemFin, c.nFinCount);
        EXPECT_EQ(masternodeSync.IsBudgetPropEmpty(), c.nPropCount > 0);
        EXPECT_EQ(masternodeSync.IsBudgetFinEmpty(), false);
    }
}

TEST_F(masternode_sync_tests, known_items_refresh_the_stage_twice_unknown_ones_always)
{
    const uint256 hashKnown = NewItem();
    {
        LOCK(mnodeman.cs);
        mnodeman.mapSeenBroadcasts[hashKnown] = CMasternodeBroadcast();
    }
    const uint256 hashUnknown = NewItem();
    std::vector<int64_t> vKnown, vUnknown;
    for (int i = 0; i < 5; i++) {
        nNow += 1;
        SetMockTime(nNow);
        masternodeSync.AddedMasternodeList(hashKnown);
        {
            LOCK(masternodeSync.cs);
            vKnown.push_back(masternodeSync.lastMasternodeList);
        }
        masternodeSync.AddedMasternodeWinner(hashUnknown);
        LOCK(masternodeSync.cs);
        vUnknown.push_back(masternodeSync.lastMasternodeWinner);
    }
    const int64_t t = nNow - 4;
    EXPECT_EQ(vKnown, (std::vector<int64_t>{t, t + 1, t + 1, t + 1, t + 1}));
    EXPECT_EQ(vUnknown, (std::vector<int64_t>{t, t + 1, t + 2, t + 3, t + 4}));
    LOCK(masternodeSync.cs);
    EXPECT_EQ(masternodeSync.mapSeenSyncBroadcasts[hashKnown], 2);
    EXPECT_EQ(masternodeSync.mapSeenSyncWinners[hashUnknown], 1);
}

TEST_F(masternode_sync_tests, seen_maps_are_capped)
{
    for (size_t i = 0; i < MAX_SYNC_SEEN_ITEMS + 10; i++)
        masternodeSync.AddedBudgetItem(NewItem());
    LOCK(masternodeSync.cs);
    EXPECT_EQ(masternodeSync.mapSeenSyncBudgetItems.size(), MAX_SYNC_SEEN_ITEMS);
    EXPECT_EQ(masternodeSync.lastBudgetItem, nNow);
}

TEST_F(masternode_sync_tests, regression_test_network_finishes_after_six_requests)
{
    SelectParams(CBaseChainParams::REGTEST);
    CScriptedPeer& peer = AddPeer();
    CScriptedPeer& second = AddPeer();
    const std::vector<std::vector<std::string>> vExpected = {
        {"getsporks"}, {"getsporks"}, {"getsporks"}, {"vmeg"}, {"mnget", "mnvs"}, {"mnget", "mnvs"}, {},
    };
    for (size_t nStep = 0; nStep < vExpected.size(); nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        EXPECT_EQ(vSent[0], vExpected[nStep]) << nStep;
        EXPECT_TRUE(vSent[1].empty());
        EXPECT_EQ(masternodeSync.IsSynced(), nStep == vExpected.size() - 1) << nStep;
    }
    // No masternode on the network, and no peer connected since: it stays finished and asks
    // nobody again.
    for (int nStep = 0; nStep < 60; nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        EXPECT_TRUE(vSent[0].empty() && vSent[1].empty()) << nStep;
        EXPECT_TRUE(masternodeSync.IsSynced()) << nStep;
    }
    // A peer connecting later starts a new round, which goes to a peer not asked yet: the
    // second one; the first hears nothing more.
    AddPeer();
    for (size_t nStep = 0; nStep < vExpected.size(); nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        EXPECT_TRUE(vSent[0].empty() && vSent[2].empty()) << nStep;
        EXPECT_EQ(vSent[1], vExpected[nStep]) << nStep;
    }
    EXPECT_TRUE(masternodeSync.IsSynced());
    for (int nStep = 0; nStep < 20; nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        EXPECT_TRUE(vSent[0].empty() && vSent[1].empty() && vSent[2].empty()) << nStep;
    }
    (void)peer;
    (void)second;
}

// The round ends after its sixth request as usual when the list's peer announced nothing or its
// entries arrived; when it announced masternodes and none arrived, the sync does not call itself
// finished with an empty list.
TEST_F(masternode_sync_tests, regression_test_round_does_not_finish_empty_after_masternodes_were_announced)
{
    SelectParams(CBaseChainParams::REGTEST);
    const struct {
        const char* pszName;
        int32_t nAnnounced;
        bool fDelivered;
        int nEnd;
    } cases[] = {
        {"nothing announced", 0, false, SYNC_FINISHED},
        {"three announced and delivered", 3, true, SYNC_FINISHED},
        {"three announced, none delivered", 3, false, SYNC_FAILED},
        {"one announced and delivered", 1, true, SYNC_FINISHED},
        {"one announced, none delivered", 1, false, SYNC_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        vPeers.clear();
        masternodeSync.ResetForTest();
        CScriptedPeer& peer = AddPeer();
        for (int nStep = 0; nStep < 7; nStep++) {
            const std::vector<std::vector<std::string>> vSent = Step();
            for (const std::string& strCommand : vSent[0]) {
                if (strCommand != "vmeg") continue;
                if (c.fDelivered)
                    for (int i = 0; i < c.nAnnounced; i++)
                        masternodeSync.AddedMasternodeList(NewItem());
                peer.Send("ssc", (int32_t)SYNC_LIST, c.nAnnounced);
                peer.PumpAll();
            }
            if (nStep < 6) EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_SPORKS) << nStep;
        }
        EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, c.nEnd);
    }
}

// Announced masternodes that never reach the list: each retry, a minute after the failure, asks
// a peer that connected meanwhile, and after a bounded number of retries the sync finishes, so
// that a peer announcing entries it never sends cannot keep the node from staking.
TEST_F(masternode_sync_tests, announced_masternodes_that_never_arrive_are_retried_a_bounded_number_of_times)
{
    SelectParams(CBaseChainParams::REGTEST);
    AddPeer();
    std::vector<int> vListRequests(2, 0);
    bool fSecondAdded = false;
    int nFailuresSeen = 0;
    int64_t nLastFailure = 0;
    int nStep = 0;
    for (; nStep < 400 && !masternodeSync.IsSynced(); nStep++) {
        const std::vector<std::vector<std::string>> vSent = Step();
        for (size_t i = 0; i < vSent.size(); i++) {
            for (const std::string& strCommand : vSent[i]) {
                if (strCommand != "vmeg") continue;
                vListRequests[i]++;
                vPeers[i]->Send("ssc", (int32_t)SYNC_LIST, (int32_t)5);
                vPeers[i]->PumpAll();
            }
        }
        int64_t nFailure;
        {
            LOCK(masternodeSync.cs);
            nFailure = masternodeSync.lastFailure;
        }
        // A retry that finds nothing to ask fails again within its own step.
        if (nFailure != 0 && nFailure != nLastFailure) {
            ASSERT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_FAILED);
            nFailuresSeen++;
            nLastFailure = nFailure;
            EXPECT_STREQ(masternodeSync.GetSyncStatus(), "Synchronization failed");
            // A peer connects during the first failure's minute.
            if (!fSecondAdded) {
                AddPeer();
                fSecondAdded = true;
            }
        }
    }
    ASSERT_TRUE(masternodeSync.IsSynced()) << "after " << nStep << " steps";
    EXPECT_EQ(nFailuresSeen, MAX_EMPTY_LIST_RETRIES);
    // Each peer was asked for the list once: a connection that served it would not serve it again.
    EXPECT_EQ(vListRequests, (std::vector<int>{1, 1}));
    // Bounded in time too: three retries a minute or so apart.
    EXPECT_LT(nStep, 12 * (MAX_EMPTY_LIST_RETRIES + 1) * 2);
}

TEST_F(masternode_sync_tests, regression_test_network_without_peers_times_out)
{
    SelectParams(CBaseChainParams::REGTEST);
    for (int nStep = 0; nStep < 6; nStep++) {
        Step();
        EXPECT_EQ(masternodeSync.RequestedMasternodeAssets, SYNC_SPORKS) << nStep;
    }
    Step();
    EXPECT_TRUE(masternodeSync.IsSynced());
}

// The end of the last stage gives the local masternode its chance to start, with the list complete.
TEST_F(masternode_sync_tests, finished_sync_runs_the_local_masternode_step)
{
    AddPeer();
    fMasterNode = true;
    activeMasternode.Reset();
    int nStatusBeforeEnd = -1;
    for (int nStep = 0; nStep < 60 && !masternodeSync.IsSynced(); nStep++) {
        nStatusBeforeEnd = activeMasternode.status;
        Step();
    }
    const int nStatusAfter = activeMasternode.status;
    fMasterNode = false;
    activeMasternode.Reset();
    ASSERT_TRUE(masternodeSync.IsSynced());
    EXPECT_EQ(nStatusBeforeEnd, LOCAL_MN_INITIAL);
    // Without a wallet here it can only wait for a remote start, and says so.
    EXPECT_EQ(nStatusAfter, LOCAL_MN_NOT_CAPABLE);
}
