// The local masternode on a harness chain: the status it reaches from each wallet and address
// situation, its pings, the remote (cold) start and the start of a masternode.conf line.

#include "logratelimit.h"
#include "activemasternode.h"

#include "base58.h"
#include "keystore.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternode_fixture.h"
#include "masternodeconfig.h"
#include "msg_peer.h"
#include "net.h"
#include "script/standard.h"
#include "txaccept.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/** A wallet of a few outputs and the keys that sign for them. */
class CFakeMasternodeWallet : public CMasternodeWallet
{
public:
    CCriticalSection cs;
    CBasicKeyStore keystore;
    std::vector<CCollateralCandidate> vCoins;
    std::set<COutPoint> setLocked;
    bool fLocked = false;
    CAmount nBalance = 0;

    CCriticalSection& Lock() override { return cs; }
    bool IsLocked() override { return fLocked; }
    CAmount GetBalance() override { return nBalance; }
    /** Set by each AvailableCoins call: whether another thread found the chain lock taken. */
    bool fChainLockHeld = false;
    std::vector<CCollateralCandidate> AvailableCoins() override
    {
        // The real wallet takes the chain lock here; it must already be held, before the
        // wallet's lock, as every other thread takes the two.
        std::thread probe([this] {
            TRY_LOCK(cs_main, lockMain);
            fChainLockHeld = !lockMain;
        });
        probe.join();
        std::vector<CCollateralCandidate> v;
        for (const CCollateralCandidate& c : vCoins)
            if (!setLocked.count(c.outpoint)) v.push_back(c);
        return v;
    }
    void LockCoin(const COutPoint& outpoint) override { setLocked.insert(outpoint); }
    void UnlockCoin(const COutPoint& outpoint) override { setLocked.erase(outpoint); }
    bool GetKey(const CKeyID& keyId, CKey& key) override { return keystore.GetKey(keyId, key); }
    /** Outputs of transactions the coin list does not show, by id and index. */
    std::map<uint256, std::vector<CWalletOutputState>> mapOtherOutputs;
    bool DescribeOutput(const COutPoint& outpoint, CWalletOutputState& state) override
    {
        state = CWalletOutputState();
        for (const CCollateralCandidate& c : vCoins) {
            if (c.outpoint.hash != outpoint.hash) continue;
            if (c.outpoint.n == outpoint.n) {
                state.fExists = true;
                state.nValue = c.txout.nValue;
                state.nDepth = c.nDepth;
                state.fLockedCoin = setLocked.count(c.outpoint) > 0;
                state.fSpendable = true;
            }
            return true;
        }
        const auto it = mapOtherOutputs.find(outpoint.hash);
        if (it == mapOtherOutputs.end()) return false;
        if (outpoint.n < it->second.size()) state = it->second[outpoint.n];
        return true;
    }
};

class activemasternode_tests : public CMasternodeChainFixture
{
protected:
    CFakeMasternodeWallet wallet;
    CKey keyCollateral, keyMasternode;
    std::unique_ptr<CScriptedPeer> peerSelf, peerOther;
    std::string strAddrSaved;
    std::vector<std::string> vLog;

    void SetUp() override
    {
        CMasternodeChainFixture::SetUp();
        keyCollateral.MakeNewKey(true);
        keyMasternode.MakeNewKey(true);
        wallet.keystore.AddKey(keyCollateral);
        RegisterNodeSignals(GetNodeSignals());
        // The masternode's own address, already connected: the inbound check finds it there.
        peerSelf.reset(new CScriptedPeer("127.0.0.9", true));
        peerSelf->Handshake();
        peerOther.reset(new CScriptedPeer("127.0.0.3", true));
        peerOther->Handshake();

        strAddrSaved = strMasterNodeAddr;
        strMasterNodeAddr = "127.0.0.9:" + std::to_string(Params().GetDefaultPort());
        fMasterNode = true;
        activeMasternode.Reset();
        activeMasternode.keyMasternode = keyMasternode;
        activeMasternode.pubKeyMasternode = keyMasternode.GetPubKey();
        activeMasternode.pwallet = &wallet;
        masternodeSync.ResetForTest();
        SetClock();
    }
    void TearDown() override
    {
        activeMasternode.Reset();
        fMasterNode = false;
        strMasterNodeAddr = strAddrSaved;
        masternodeConfig.clear();
        peerSelf.reset();
        peerOther.reset();
        UnregisterNodeSignals(GetNodeSignals());
        masternodeSync.ResetForTest();
        CMasternodeChainFixture::TearDown();
    }

    void SetClock(int64_t nAfterTip = 60) { SetMockTime(harness->Tip()->GetBlockTime() + nAfterTip); }

    /** A wallet output of nValue to the collateral key, mined and confirmed nConfirmations times. */
    COutPoint AddCoin(CAmount nValue, int nConfirmations)
    {
        const CTransaction tx = SpendPremine({CTxOut(nValue, GetScriptForDestination(keyCollateral.GetPubKey().GetID()))});
        for (int i = 1; i < nConfirmations; i++)
            EXPECT_TRUE(harness->MineBlock());
        const COutPoint outpoint(tx.GetHash(), 0);
        wallet.vCoins.push_back({outpoint, tx.vout[0], nConfirmations});
        wallet.nBalance += nValue;
        SetClock();
        return outpoint;
    }

    /**
     * Outputs of the collateral amount, each to a fresh key of its own (an announcement's hash
     * covers only its time and collateral key, so every attempt below needs a key of its own),
     * with 15 confirmations.
     */
    std::vector<std::pair<CKey, COutPoint>> ForeignCollaterals(int nCount)
    {
        std::vector<std::pair<CKey, COutPoint>> vRet(nCount);
        std::vector<CTxOut> vout;
        for (auto& coin : vRet) {
            coin.first.MakeNewKey(true);
            vout.push_back(CTxOut(1000 * COIN, GetScriptForDestination(coin.first.GetPubKey().GetID())));
        }
        const CTransaction tx = SpendPremine(vout);
        for (int i = 0; i < nCount; i++)
            vRet[i].second = COutPoint(tx.GetHash(), i);
        for (int i = 1; i < 15; i++)
            EXPECT_TRUE(harness->MineBlock());
        SetClock();
        return vRet;
    }

    /** How a takeover announcement's ping is made. */
    enum TakeoverPing { PING_EMPTY, PING_BY_COLLATERAL_KEY, PING_OF_OURS_FOR_ANOTHER_COLLATERAL };

    /**
     * A stranger's announcement of its own collateral for our masternode's public key at its
     * own address, signed by its own collateral key, with a ping it can come by.
     */
    CMasternodeBroadcast Takeover(const std::pair<CKey, COutPoint>& coin, TakeoverPing ping, const COutPoint& outOurs)
    {
        CMasternodeBroadcast mnb(CService("127.0.0.66", Params().GetDefaultPort()), CTxIn(coin.second),
                                 coin.first.GetPubKey(), keyMasternode.GetPubKey(), LOCAL_MASTERNODE_PROTOCOL);
        if (ping == PING_BY_COLLATERAL_KEY) {
            mnb.lastPing = CMasternodePing(CTxIn(coin.second));
            EXPECT_TRUE(mnb.lastPing.Sign(coin.first, coin.first.GetPubKey()));
        } else if (ping == PING_OF_OURS_FOR_ANOTHER_COLLATERAL) {
            // Our pings are relayed to everyone: one of them, for our own collateral.
            mnb.lastPing = CMasternodePing(CTxIn(outOurs));
            EXPECT_TRUE(mnb.lastPing.Sign(keyMasternode, keyMasternode.GetPubKey()));
        }
        EXPECT_TRUE(mnb.Sign(coin.first));
        return mnb;
    }

    /** Sends the announcement from the other peer and returns what was logged meanwhile. */
    std::string Deliver(const CMasternodeBroadcast& mnb)
    {
        // Each delivery is read as the log of a window of its own: within one window the log
        // limiter holds back a peer's lines of a kind after the first few.
        g_peerLogLimiter.Clear();
        fPrintToConsole = true;
        ::testing::internal::CaptureStdout();
        peerOther->Send("mnb", mnb);
        peerOther->PumpAll();
        std::string strLog = ::testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        return strLog;
    }

    /** Commands the peer received since the last call. */
    static std::vector<std::string> Sent(CScriptedPeer& peer)
    {
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes)
                if (pnode == peer.pnode) {
                    // Inventory is queued rather than sent: count it as "inv".
                    LOCK(pnode->cs_inventory);
                    if (!pnode->vInventoryToSend.empty()) {
                        pnode->vInventoryToSend.clear();
                        pnode->setInventoryKnown.clear();
                        peer.Pump(false);
                        std::vector<std::string> v = peer.TakeCommands();
                        v.push_back("inv");
                        return v;
                    }
                }
        }
        peer.Pump(false);
        return peer.TakeCommands();
    }

    static bool Has(const std::vector<std::string>& v, const std::string& str)
    {
        return std::find(v.begin(), v.end(), str) != v.end();
    }
};

} // namespace

TEST_F(activemasternode_tests, status_texts)
{
    const struct {
        int nStatus;
        const char* pszText;
    } cases[] = {
        {LOCAL_MN_INITIAL, "Node just started, not yet activated"},
        {LOCAL_MN_WAITING_SYNC, "Sync in progress. Must wait until sync is complete to start Masternode"},
        {LOCAL_MN_INPUT_IMMATURE, "Masternode input must have at least 15 confirmations"},
        {LOCAL_MN_NOT_CAPABLE, "Not capable masternode: why"},
        {LOCAL_MN_STARTED, "Masternode successfully started"},
        {7, "unknown"},
    };
    for (const auto& c : cases) {
        activeMasternode.status = c.nStatus;
        activeMasternode.strNotCapable = "why";
        EXPECT_EQ(activeMasternode.GetStatus(), c.pszText);
    }
}

// Each situation of the wallet and the address with the status the start attempt ends in.
TEST_F(activemasternode_tests, start_attempt_status_table)
{
    // The harness chain is short: the coins are made once, one of them 14 blocks deep.
    AddCoin(999 * COIN, 1);
    AddCoin(1000 * COIN, 1);
    for (int i = 0; i < 12; i++)
        ASSERT_TRUE(harness->MineBlock());
    AddCoin(1000 * COIN, 1);
    for (int i = 0; i < 13; i++)
        ASSERT_TRUE(harness->MineBlock());
    SetClock();
    const CCollateralCandidate coinSmall = wallet.vCoins[0], coinMature = wallet.vCoins[1], coinYoung = wallet.vCoins[2];
    ASSERT_EQ(GetInputAge(CTxIn(coinYoung.outpoint)), 14);

    const std::string strSelf = strMasterNodeAddr;
    const struct {
        const char* pszName;
        bool fLocked;
        std::vector<CCollateralCandidate> vCoins;
        std::string strAddr;
        int nStatus;
        std::string strReason;
    } cases[] = {
        {"wallet locked", true, {coinMature}, strSelf, LOCAL_MN_NOT_CAPABLE, "Wallet is locked."},
        {"nothing in the wallet", false, {}, strSelf, LOCAL_MN_NOT_CAPABLE, "Hot node, waiting for remote activation."},
        {"main network's port", false, {coinMature}, "127.0.0.9:14440", LOCAL_MN_NOT_CAPABLE,
         "Invalid port: 14440 - 14440 is only supported on mainnet."},
        {"no one listening", false, {coinMature}, "127.0.0.1:1", LOCAL_MN_NOT_CAPABLE, "Could not connect to 127.0.0.1:1"},
        {"no coin of the collateral amount", false, {coinSmall}, strSelf, LOCAL_MN_NOT_CAPABLE, "Could not find suitable coins!"},
        {"too few confirmations", false, {coinSmall, coinYoung}, strSelf, LOCAL_MN_INPUT_IMMATURE,
         "Masternode input must have at least 15 confirmations - 14 confirmations"},
        {"started", false, {coinSmall, coinMature}, strSelf, LOCAL_MN_STARTED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        mnodeman.Clear();
        wallet.vCoins = c.vCoins;
        wallet.setLocked.clear();
        wallet.nBalance = 0;
        for (const CCollateralCandidate& coin : c.vCoins)
            wallet.nBalance += coin.txout.nValue;
        wallet.fLocked = c.fLocked;
        strMasterNodeAddr = c.strAddr;
        activeMasternode.status = LOCAL_MN_INITIAL;
        activeMasternode.strNotCapable.clear();

        activeMasternode.ManageStatus();
        EXPECT_EQ(activeMasternode.status, c.nStatus);
        EXPECT_EQ(activeMasternode.strNotCapable, c.strReason);
        if (c.nStatus == LOCAL_MN_STARTED) {
            EXPECT_EQ(activeMasternode.GetStatus(), "Masternode successfully started");
            EXPECT_EQ(activeMasternode.vin.prevout, coinMature.outpoint);
            // Listed at once with its announcement and ping, the collateral locked against spending.
            CMasternode mn;
            ASSERT_TRUE(mnodeman.Get(activeMasternode.vin, mn));
            EXPECT_EQ(mn.pubKeyMasternode, keyMasternode.GetPubKey());
            EXPECT_EQ(mn.addr.ToString(), strSelf);
            EXPECT_EQ(mn.nProtocolVersion, LOCAL_MASTERNODE_PROTOCOL);
            EXPECT_TRUE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, CMasternodeBroadcast(mn).GetHash(), nullptr));
            EXPECT_TRUE(mnodeman.GetSeenItem(MSG_MN_PING, mn.lastPing.GetHash(), nullptr));
            EXPECT_TRUE(wallet.setLocked.count(activeMasternode.vin.prevout));
        } else {
            EXPECT_EQ(mnodeman.size(), 0);
        }
    }
}

TEST_F(activemasternode_tests, not_a_masternode_does_nothing)
{
    AddCoin(1000 * COIN, 15);
    fMasterNode = false;
    activeMasternode.ManageStatus();
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_INITIAL);
    EXPECT_EQ(mnodeman.size(), 0);
    EXPECT_FALSE(activeMasternode.EnableHotColdMasterNode(CMasternode()));
}

TEST_F(activemasternode_tests, started_masternode_pings_and_announces_to_peers)
{
    AddCoin(1000 * COIN, 15);
    Sent(*peerOther);
    // A peer still in its handshake hears none of it: before our "version" it would count as
    // misbehaviour there.
    CScriptedPeer peerNew("127.0.0.4", true);
    activeMasternode.ManageStatus();
    ASSERT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
    // The announcement is offered to peers; while spork 10 is off the legacy form goes out too.
    const std::vector<std::string> vFirst = Sent(*peerOther);
    EXPECT_TRUE(Has(vFirst, "inv"));
    EXPECT_TRUE(Has(vFirst, "vmee"));

    // The first step after the start pings, but not within 300 s of the announcement's ping.
    std::string strError;
    SetClock(120);
    EXPECT_FALSE(activeMasternode.SendMasternodePing(strError));
    EXPECT_EQ(strError, "Too early to send Masternode Ping");

    CMasternode mn;
    ASSERT_TRUE(mnodeman.Get(activeMasternode.vin, mn));
    SetMockTime(mn.lastPing.sigTime + MASTERNODE_PING_INTERVAL + 1);
    activeMasternode.ManageStatus();
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
    CMasternode mnAfter;
    ASSERT_TRUE(mnodeman.Get(activeMasternode.vin, mnAfter));
    EXPECT_GT(mnAfter.lastPing.sigTime, mn.lastPing.sigTime);
    EXPECT_TRUE(mnodeman.GetSeenItem(MSG_MN_PING, mnAfter.lastPing.GetHash(), nullptr));
    // The stored announcement served to peers carries the new ping.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ASSERT_TRUE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, CMasternodeBroadcast(mnAfter).GetHash(), &ss));
    CMasternodeBroadcast mnbServed;
    ss >> mnbServed;
    EXPECT_EQ(mnbServed.lastPing.sigTime, mnAfter.lastPing.sigTime);
    const std::vector<std::string> vPing = Sent(*peerOther);
    EXPECT_TRUE(Has(vPing, "inv"));
    EXPECT_TRUE(Has(vPing, "vmeep"));
    EXPECT_EQ(Sent(peerNew), std::vector<std::string>{});

    // A masternode gone from the list stops pinging and says why.
    mnodeman.Clear();
    SetMockTime(GetTime() + MASTERNODE_PING_INTERVAL + 1);
    activeMasternode.ManageStatus();
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_NOT_CAPABLE);
    EXPECT_EQ(activeMasternode.strNotCapable.rfind("Veilmix Masternode List doesn't include our Masternode", 0), 0u);
}

TEST_F(activemasternode_tests, collateral_refusals_say_which_check_failed)
{
    const std::string strKeyText = CNorvaneSecret(keyMasternode).ToString();
    const std::string strService = "127.0.0.7:" + std::to_string(Params().GetDefaultPort());
    CActiveMasternode cold;
    cold.pwallet = &wallet;

    // A state that passes every check the wallet's listing makes, each row breaking one.
    CWalletOutputState good;
    good.fExists = true;
    good.nValue = 1000 * COIN;
    good.nDepth = 20;
    good.fSpendable = true;
    const auto With = [&](const std::function<void(CWalletOutputState&)>& fn) {
        CWalletOutputState state = good;
        fn(state);
        return state;
    };
    const struct {
        const char* pszCase;
        std::vector<CWalletOutputState> vOutputs; // empty: no such transaction
        std::string strIndex;
        bool fWalletLocked;
        std::string strReason;
    } cases[] = {
        {"not in this wallet", {}, "0", false, "the transaction is not in this wallet"},
        {"no such output", {good}, "2", false, "the transaction has no output 2"},
        {"an index that is no number", {good}, "x", false, "the output index is not a number of an output"},
        {"a coin of another key", {With([](CWalletOutputState& s) { s.fSpendable = false; })}, "0", false,
         "the output does not pay to a key of this wallet"},
        {"not the collateral amount", {With([](CWalletOutputState& s) { s.nValue = 999 * COIN; })}, "0", false,
         "the output holds " + FormatMoney(999 * COIN) + " TLX, not exactly " + FormatMoney(1000 * COIN) + " TLX"},
        {"spent", {With([](CWalletOutputState& s) { s.fSpent = true; })}, "0", false, "the output is spent"},
        {"unconfirmed", {With([](CWalletOutputState& s) { s.nDepth = 0; })}, "0", false,
         "the output has 0 confirmations, fewer than the 15 a masternode needs"},
        {"left by a reorganisation", {With([](CWalletOutputState& s) { s.nDepth = -3; })}, "0", false,
         "the output has 0 confirmations, fewer than the 15 a masternode needs"},
        {"locked by the user", {With([](CWalletOutputState& s) { s.fLockedCoin = true; })}, "0", false,
         "the output is locked against spending; unlock it (lockunspent) or name it in masternode.conf"},
        {"the wallet locked", {good}, "0", true, "the wallet is locked; unlock it with walletpassphrase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        const uint256 txid = uint256(std::string("5c"));
        wallet.mapOtherOutputs.clear();
        if (!c.vOutputs.empty()) wallet.mapOtherOutputs[txid] = c.vOutputs;
        wallet.fLocked = c.fWalletLocked;
        std::string strError;
        EXPECT_FALSE(cold.Register(strService, strKeyText, txid.GetHex(), c.strIndex, strError));
        EXPECT_EQ(strError, "Could not allocate vin " + txid.GetHex() + ":" + c.strIndex + " for masternode " + strService +
                                " - " + c.strReason);
    }
    wallet.fLocked = false;
    wallet.mapOtherOutputs.clear();
}

TEST_F(activemasternode_tests, ping_needs_a_running_masternode)
{
    std::string strError;
    EXPECT_FALSE(activeMasternode.SendMasternodePing(strError));
    EXPECT_EQ(strError, "Masternode is not in a running status");
}

// The collateral is in a wallet elsewhere: that wallet announces the masternode for this node's
// key; this node, holding no coin, takes it over.
TEST_F(activemasternode_tests, cold_start_from_a_masternode_conf_line)
{
    const COutPoint outCollateral = AddCoin(1000 * COIN, 15);
    const std::string strKeyText = CNorvaneSecret(keyMasternode).ToString();
    const std::string strService = "127.0.0.7:" + std::to_string(Params().GetDefaultPort());
    masternodeConfig.add("mn1", strService, strKeyText, outCollateral.hash.GetHex(), "0");
    // masternode.conf's collateral is locked at start-up, and still found for the start.
    wallet.LockCoin(outCollateral);

    // The cold wallet: not itself a masternode, it announces the line's masternode.
    CActiveMasternode cold;
    cold.pwallet = &wallet;
    const CMasternodeConfig::CMasternodeEntry& mne = masternodeConfig.entryList()[0];
    std::string strError;
    // Refusals first: a key that is none, an output that is not the collateral, a port of the main network.
    EXPECT_FALSE(cold.Register(mne.getIp(), "notakey", mne.getTxHash(), mne.getOutputIndex(), strError));
    EXPECT_EQ(strError.rfind("Can't find keys for masternode " + strService, 0), 0u) << strError;
    EXPECT_FALSE(cold.Register(mne.getIp(), mne.getPrivKey(), mne.getTxHash(), "1", strError));
    EXPECT_EQ(strError, "Could not allocate vin " + mne.getTxHash() + ":1 for masternode " + strService +
                            " - the transaction has no output 1");
    EXPECT_FALSE(cold.Register("127.0.0.7:14440", mne.getPrivKey(), mne.getTxHash(), mne.getOutputIndex(), strError));
    EXPECT_EQ(strError, "Invalid port 14440 for masternode 127.0.0.7:14440 - 14440 is only supported on mainnet.");
    EXPECT_EQ(mnodeman.size(), 0);

    ASSERT_TRUE(cold.Register(mne.getIp(), mne.getPrivKey(), mne.getTxHash(), mne.getOutputIndex(), strError)) << strError;
    EXPECT_TRUE(wallet.setLocked.count(outCollateral)) << "the listing leaves the coin locked";
    EXPECT_EQ(cold.status, LOCAL_MN_INITIAL) << "the text form changes none of its own fields";
    CMasternode mn;
    ASSERT_TRUE(mnodeman.Get(CTxIn(outCollateral), mn));
    EXPECT_EQ(mn.addr.ToString(), strService);

    // The hot node holds only the masternode key: it would wait for a remote start ...
    CFakeMasternodeWallet emptyWallet;
    activeMasternode.pwallet = &emptyWallet;
    activeMasternode.ManageStatus();
    // ... but finds its key listed and enabled, and takes the masternode over.
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
    EXPECT_EQ(activeMasternode.vin.prevout, outCollateral);
    EXPECT_EQ(activeMasternode.service.ToString(), strService);
}

TEST_F(activemasternode_tests, accepted_remote_announcement_for_our_key_starts_us)
{
    const COutPoint outCollateral = AddCoin(1000 * COIN, 15);
    CMasternodeBroadcast mnb;
    std::string strError;
    SetClock();
    ASSERT_TRUE(CMasternodeBroadcast::Create(CTxIn(outCollateral), CService("127.0.0.7", Params().GetDefaultPort()),
                                             keyCollateral, keyCollateral.GetPubKey(), keyMasternode,
                                             keyMasternode.GetPubKey(), strError, mnb))
        << strError;
    peerOther->Send("mnb", mnb);
    peerOther->PumpAll();
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
    EXPECT_EQ(activeMasternode.vin.prevout, outCollateral);
}

// Anyone with a collateral of its own can announce it for our masternode's public key; it cannot
// sign a ping with our masternode key, so a running masternode never takes such an announcement
// over: it keeps its own collateral and address and goes on pinging for them.
TEST_F(activemasternode_tests, takeover_announcement_to_a_started_masternode_is_refused)
{
    const COutPoint outOurs = AddCoin(1000 * COIN, 15);
    activeMasternode.ManageStatus();
    ASSERT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
    const CService serviceOurs = activeMasternode.service;
    ASSERT_EQ(activeMasternode.vin.prevout, outOurs);

    const auto vForeign = ForeignCollaterals(3);
    const TakeoverPing pings[] = {PING_EMPTY, PING_BY_COLLATERAL_KEY, PING_OF_OURS_FOR_ANOTHER_COLLATERAL};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const std::string strLog = Deliver(Takeover(vForeign[i], pings[i], outOurs));
        // Accepted into the list as any announcement is, but not as ours.
        CMasternode mn;
        EXPECT_TRUE(mnodeman.Get(CTxIn(vForeign[i].second), mn)) << strLog;
        EXPECT_NE(strLog.find("Refused remote start for " + vForeign[i].second.ToStringShort()), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find("Enabled! You may shut down the cold daemon."), std::string::npos) << strLog;
        EXPECT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
        EXPECT_EQ(activeMasternode.vin.prevout, outOurs);
        EXPECT_EQ(activeMasternode.service.ToString(), serviceOurs.ToString());
    }

    // The next ping is for our own collateral.
    SetMockTime(GetTime() + MASTERNODE_PING_INTERVAL + 1);
    std::string strError;
    ASSERT_TRUE(activeMasternode.SendMasternodePing(strError)) << strError;
    CMasternode mnOurs;
    ASSERT_TRUE(mnodeman.Get(CTxIn(outOurs), mnOurs));
    EXPECT_EQ(mnOurs.lastPing.sigTime, GetTime());
}

// A masternode whose collateral is in a wallet elsewhere waits for its remote start: a stranger's
// announcement for its key starts it neither when it arrives nor, listed, at the next start-up;
// the operator's own announcement does, and so does a masternode.conf line naming the collateral.
TEST_F(activemasternode_tests, takeover_announcement_to_a_masternode_waiting_for_its_start_is_refused)
{
    CFakeMasternodeWallet emptyWallet;
    activeMasternode.pwallet = &emptyWallet;
    activeMasternode.ManageStatus();
    ASSERT_EQ(activeMasternode.status, LOCAL_MN_NOT_CAPABLE);
    ASSERT_EQ(activeMasternode.strNotCapable, "Hot node, waiting for remote activation.");

    // The operator's collateral is in the cold wallet (the fixture's), another one elsewhere.
    const COutPoint outOurs = AddCoin(1000 * COIN, 15);
    const auto vForeign = ForeignCollaterals(5);
    const TakeoverPing pings[] = {PING_EMPTY, PING_BY_COLLATERAL_KEY, PING_OF_OURS_FOR_ANOTHER_COLLATERAL};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const std::string strLog = Deliver(Takeover(vForeign[i], pings[i], outOurs));
        CMasternode mn;
        EXPECT_TRUE(mnodeman.Get(CTxIn(vForeign[i].second), mn)) << strLog;
        EXPECT_NE(strLog.find("Refused remote start for " + vForeign[i].second.ToStringShort()), std::string::npos) << strLog;
        EXPECT_EQ(activeMasternode.status, LOCAL_MN_NOT_CAPABLE);
        EXPECT_TRUE(activeMasternode.vin.prevout.IsNull());
        EXPECT_EQ(activeMasternode.service.ToString(), CService().ToString());
    }
    // After a restart the takeover looks the list up by our key: the strangers' entries are there.
    activeMasternode.status = LOCAL_MN_INITIAL;
    activeMasternode.ManageStatus();
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_NOT_CAPABLE);
    EXPECT_TRUE(activeMasternode.vin.prevout.IsNull());

    // masternode.conf names this node's key with the operator's collateral: an announcement of
    // another collateral is refused even with a ping our key signed.
    masternodeConfig.add("mn1", "127.0.0.7:" + std::to_string(Params().GetDefaultPort()),
                         CNorvaneSecret(keyMasternode).ToString(), outOurs.hash.GetHex(), std::to_string(outOurs.n));
    CMasternodeBroadcast mnbOther;
    std::string strError;
    ASSERT_TRUE(CMasternodeBroadcast::Create(CTxIn(vForeign[3].second), CService("127.0.0.8", Params().GetDefaultPort()),
                                             vForeign[3].first, vForeign[3].first.GetPubKey(), keyMasternode,
                                             keyMasternode.GetPubKey(), strError, mnbOther))
        << strError;
    std::string strLog = Deliver(mnbOther);
    EXPECT_NE(strLog.find("its collateral is not one masternode.conf names"), std::string::npos) << strLog;
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_NOT_CAPABLE);

    // The operator's own start, from the cold wallet.
    CMasternodeBroadcast mnb;
    ASSERT_TRUE(CMasternodeBroadcast::Create(CTxIn(outOurs), CService("127.0.0.7", Params().GetDefaultPort()),
                                             keyCollateral, keyCollateral.GetPubKey(), keyMasternode,
                                             keyMasternode.GetPubKey(), strError, mnb))
        << strError;
    strLog = Deliver(mnb);
    EXPECT_NE(strLog.find("Enabled! You may shut down the cold daemon."), std::string::npos) << strLog;
    EXPECT_EQ(activeMasternode.status, LOCAL_MN_STARTED);
    EXPECT_EQ(activeMasternode.vin.prevout, outOurs);
    EXPECT_EQ(activeMasternode.service.ToString(), "127.0.0.7:" + std::to_string(Params().GetDefaultPort()));

    // Started, it is not taken over by a later announcement either, even one our key pinged.
    CMasternodeBroadcast mnbLater;
    ASSERT_TRUE(CMasternodeBroadcast::Create(CTxIn(vForeign[4].second), CService("127.0.0.8", Params().GetDefaultPort()),
                                             vForeign[4].first, vForeign[4].first.GetPubKey(), keyMasternode,
                                             keyMasternode.GetPubKey(), strError, mnbLater))
        << strError;
    masternodeConfig.add("mn2", "127.0.0.8:" + std::to_string(Params().GetDefaultPort()),
                         CNorvaneSecret(keyMasternode).ToString(), vForeign[4].second.hash.GetHex(),
                         std::to_string(vForeign[4].second.n));
    Deliver(mnbLater);
    EXPECT_EQ(activeMasternode.vin.prevout, outOurs);
}

TEST_F(activemasternode_tests, collateral_lookup_by_txid_and_index_text)
{
    const COutPoint outCollateral = AddCoin(1000 * COIN, 15);
    CTxIn vin;
    CPubKey pubkey;
    CKey key;
    const std::string strTxid = outCollateral.hash.GetHex();
    const struct {
        const char* pszIndex;
        bool fOk;
    } cases[] = {{"0", true}, {" 0", true}, {"0abc", true}, {"1", false}, {"x", false}, {"99999999999", false}};
    for (const auto& c : cases) {
        vin = CTxIn();
        EXPECT_EQ(activeMasternode.GetMasterNodeVin(vin, pubkey, key, strTxid, c.pszIndex), c.fOk) << c.pszIndex;
        if (c.fOk) {
            EXPECT_EQ(vin.prevout, outCollateral);
            EXPECT_EQ(pubkey, keyCollateral.GetPubKey());
        }
    }
    // A coin whose key the wallet does not hold is no collateral.
    CFakeMasternodeWallet keyless;
    keyless.vCoins = wallet.vCoins;
    activeMasternode.pwallet = &keyless;
    EXPECT_FALSE(activeMasternode.GetMasterNodeVin(vin, pubkey, key));
    activeMasternode.pwallet = &wallet;
    EXPECT_TRUE(activeMasternode.GetMasterNodeVin(vin, pubkey, key));
}

// The collateral search runs while blocks are processed: it takes the chain lock before the
// wallet's, in the one order of every thread, so that it never waits for a thread holding the
// chain lock and waiting for the wallet.
TEST_F(activemasternode_tests, collateral_search_takes_the_chain_lock_first)
{
    const COutPoint outCollateral = AddCoin(1000 * COIN, 15);
    CTxIn vin;
    CPubKey pubkey;
    CKey key;
    const struct {
        const char* pszWhat;
        std::function<bool()> fn;
    } cases[] = {
        {"by outpoint", [&] { return activeMasternode.GetMasterNodeVin(vin, pubkey, key, outCollateral.hash.GetHex(), "0"); }},
        {"first found", [&] { return activeMasternode.GetMasterNodeVin(vin, pubkey, key); }},
        {"listing", [&] { return !activeMasternode.SelectCoinsMasternode().empty(); }},
    };
    for (const auto& c : cases) {
        wallet.fChainLockHeld = false;
        EXPECT_TRUE(c.fn()) << c.pszWhat;
        EXPECT_TRUE(wallet.fChainLockHeld) << c.pszWhat;
    }
}

// On the main network only 14440 will do, and an address without a port is port 0.
TEST_F(activemasternode_tests, main_network_port_rule)
{
    AddCoin(1000 * COIN, 15);
    const struct {
        const char* pszAddr;
        const char* pszReason;
    } cases[] = {
        {"127.0.0.9:9999", "Invalid port: 9999 - only 14440 is supported on mainnet."},
        {"127.0.0.9", "Invalid port: 0 - only 14440 is supported on mainnet."},
    };
    SelectParams(CBaseChainParams::MAIN);
    for (const auto& c : cases) {
        strMasterNodeAddr = c.pszAddr;
        activeMasternode.status = LOCAL_MN_INITIAL;
        activeMasternode.ManageStatus();
        EXPECT_EQ(activeMasternode.status, LOCAL_MN_NOT_CAPABLE) << c.pszAddr;
        EXPECT_EQ(activeMasternode.strNotCapable, c.pszReason) << c.pszAddr;
    }
    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_EQ(mnodeman.size(), 0);
}
