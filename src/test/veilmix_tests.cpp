/*
 * Exercises the mixing pool from three sides: the bare pool and its helpers, a masternode
 * answering scripted peers on a harness chain, and a client whose wallet is a stub. The pool, the
 * queue list, the roles and the masternode list are process-wide, so each fixture goes through
 * CPoolStateGuard, which puts the pool in a known state and restores what it saved. Two clocks are
 * steered separately: SetMockTime moves the seconds by which queue announcements and entries age,
 * and g_nTestMillis moves the milliseconds that time out the pool's states. The message tests
 * follow a session in order: joins, a readied queue, entries, signatures and the final notice.
 * Helpers such as JoinAll and RunSessionToLastSignature bring the pool to the stage a test starts
 * from.
 */
#include "logratelimit.h"
#include "veilmix.h"

#include "chainparams.h"

#include "activemasternode.h"
#include "base58.h"
#include "txmempool.h"
#include "masternode.h"
#include "masternode-sync.h"
#include "masternode_fixture.h"
#include "masternodeman.h"
#include "msg_peer.h"
#include "net.h"
#include "script/interpreter.h"
#include "script/standard.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The start of both clocks, in seconds here and times 1000 for the pool's own clock. The wire-form
// test also depends on the value: 1600000000 is 0x5f5e1000, which appears there as the bytes
// 00105e5f.
const int64_t NOW = 1600000000;

// The pool's millisecond clock in these tests.
std::atomic<int64_t> g_nTestMillis{0};
// Given to the pool as its clock. It stands still until a test adds to g_nTestMillis, so limits
// can be checked to the exact millisecond.
int64_t TestMillis() { return g_nTestMillis.load(); }

// Amounts in the smallest unit: 10000 coins are 1000000000000, and a hundred-thousandth of that,
// 10000000, is added. The place in the list below decides the bit: this one is 1, the next 2, then
// 4, 8, 16, and 32 for DENOM_01.
const CAmount DENOM_10000 = 1000010000000LL;
const CAmount DENOM_1000 = 100001000000LL;
const CAmount DENOM_100 = 10000100000LL;
const CAmount DENOM_10 = 1000010000LL;
const CAmount DENOM_1 = 100001000LL;
const CAmount DENOM_01 = 10000100LL;

// Returns what f logs by sending the log to stdout while gtest captures it. Calls cannot be
// nested, because gtest allows one stdout capture at a time, and console logging is off afterwards
// whatever it was before.
std::string CaptureLog(const std::function<void()>& f)
{
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    f();
    std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    return strLog;
}

// The scripts are empty, so the outputs suit checks that look only at amounts; entries sent by
// peers need real scripts.
std::vector<CTxOut> Outs(const std::vector<CAmount>& vAmounts)
{
    std::vector<CTxOut> v;
    for (CAmount n : vAmounts)
        v.push_back(CTxOut(n, CScript()));
    return v;
}

/** Empties the memory pool the tests filled. Caller holds cs_main. */
void EmptyMempool()
{
    // The hashes are copied out first, because the loop changes the pool it would otherwise be
    // walking.
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        // A recursive removal can take dependent transactions along, so a later hash in the list
        // may already be gone and is skipped.
        if (!mempool.lookup(hash, tx)) continue;
        std::list<CTransaction> removed;
        mempool.remove(tx, removed, true);
    }
}

/** An enabled list entry that needs no collateral on a chain: pinged now, its input test skipped. */
CMasternode ListedMasternode(const CTxIn& vin, const CPubKey& pubKeyMasternode, const CService& addr)
{
    CMasternode mn;
    mn.vin = vin;
    mn.addr = addr;
    mn.pubKeyCollateralAddress = pubKeyMasternode;
    mn.pubKeyMasternode = pubKeyMasternode;
    mn.nProtocolVersion = PROTOCOL_VERSION;
    // Both stamps are read from the mock clock, so the clock has to be set before this is called;
    // the chain fixture calls SetClockAfterTip first for that reason.
    mn.sigTime = GetTime();
    mn.lastPing.vin = vin;
    mn.lastPing.sigTime = GetTime();
    mn.fSkipInputCheck = true;
    mn.nState = MASTERNODE_ENABLED;
    return mn;
}

/**
 * Saves and restores what the pool tests change of the process: the roles, the local masternode,
 * the denomination table, the pool, the queue list and the pool's clock.
 */
class CPoolStateGuard
{
public:
    // The initialiser list copies the old values before the body replaces the table and resets the
    // pool, so nothing the guard itself changes ends up among the saved values.
    CPoolStateGuard()
        : fMasterNodeSaved(fMasterNode), fEnableVeilmixSaved(fEnableVeilmix), vinSaved(activeMasternode.vin),
          keySaved(activeMasternode.keyMasternode), pubKeySaved(activeMasternode.pubKeyMasternode),
          vecDenomSaved(VeilmixDenominations)
    {
        // Largest first. The bit of a denomination is 1 shifted by its index, so another order
        // would change every expected set in the tests, such as 8 + 16 for DENOM_10 and DENOM_1.
        VeilmixDenominations = {DENOM_10000, DENOM_1000, DENOM_100, DENOM_10, DENOM_1, DENOM_01};
        g_nTestMillis = NOW * 1000;
        CVeilmixPool::SetClockForTest(&TestMillis);
        // Comes after the clock is swapped, so that any time the reset reads is already the
        // test's.
        ResetPool();
    }
    ~CPoolStateGuard()
    {
        // The pool is reset while the test clock is still installed; the clock, the table, the key
        // and the roles go back afterwards.
        ResetPool();
        CVeilmixPool::SetClockForTest(nullptr);
        VeilmixPool.SetWalletUnlocker(nullptr);
        VeilmixDenominations = vecDenomSaved;
        activeMasternode.vin = vinSaved;
        activeMasternode.keyMasternode = keySaved;
        activeMasternode.pubKeyMasternode = pubKeySaved;
        fMasterNode = fMasterNodeSaved;
        fEnableVeilmix = fEnableVeilmixSaved;
    }
    // Puts the pool back to its starting point, also in the middle of a test, between the rows of
    // a table.
    static void ResetPool()
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // Reset gives way when another thread holds the pool, so a failure here points to a thread
        // still at work. The lock taken just above is no obstacle, because the same thread may
        // enter it again.
        EXPECT_TRUE(VeilmixPool.Reset());
        // Reset keeps strAutoResult, and so does this function: a test that compares that text has
        // to set it, or cause it, itself.
        VeilmixPool.ClearMixingMasternode();
        VeilmixPool.strLastMessage.clear();
        vecVeilmixQueue.clear();
    }

private:
    bool fMasterNodeSaved, fEnableVeilmixSaved;
    CTxIn vinSaved;
    CKey keySaved;
    CPubKey pubKeySaved;
    std::vector<CAmount> vecDenomSaved;
};

// Base of the tests that need no chain: a fixed time, a reset pool and, at the end, an empty
// masternode list.
class veilmix_tests : public ::testing::Test
{
protected:
    // Held by pointer so that it is built in SetUp, after the network and the mock time are set,
    // and destroyed at a chosen point of TearDown.
    std::unique_ptr<CPoolStateGuard> guard;

    void SetUp() override
    {
        // Run alone, a test finds no network selected yet; the pool's steps read its parameters.
        if (!AreBaseParamsConfigured()) SelectParams(CBaseChainParams::UNITTEST);
        SetMockTime(NOW);
        guard.reset(new CPoolStateGuard());
    }
    void TearDown() override
    {
        // The guard goes first, so the pool is reset while the mock time still stands.
        // SetMockTime(0) then gives the process its real clock back.
        guard.reset();
        mnodeman.Clear();
        SetMockTime(0);
    }
};

// The result is a set, not a sum over outputs: two outputs of DENOM_10000 still give 1. One amount
// outside the table makes the whole result 0, as with DENOM_10000 beside 5 coins.
TEST_F(veilmix_tests, denomination_bit_sets)
{
    struct Case {
        std::vector<CAmount> vAmounts;
        int nExpected;
    };
    const std::vector<Case> vCases = {
        {{DENOM_10000, DENOM_1}, 1 + 16},
        {{DENOM_10000, DENOM_10000}, 1},
        {{DENOM_10000, 5 * COIN}, 0},
        {{}, 0},
        {{DENOM_01, DENOM_1, DENOM_10, DENOM_100, DENOM_1000, DENOM_10000}, 63},
        {{DENOM_1000, DENOM_10}, 2 + 8},
        {{10 * COIN}, 0}, // a round amount is no denomination
    };
    for (const Case& c : vCases) {
        EXPECT_EQ(c.nExpected, CVeilmixPool::GetDenominations(Outs(c.vAmounts)));
        // The same amounts go through the overload for the pool's own output type, which must
        // agree with the one for plain outputs.
        std::vector<CTxVMOut> vmout;
        for (const CTxOut& out : Outs(c.vAmounts))
            vmout.push_back(CTxVMOut(out));
        EXPECT_EQ(c.nExpected, CVeilmixPool::GetDenominations(vmout));
    }
    // Every denomination is a power of ten plus one hundred-thousandth of it.
    for (size_t i = 0; i < VeilmixDenominations.size(); i++) {
        EXPECT_EQ(1 << i, CVeilmixPool::GetDenominations(Outs({VeilmixDenominations[i]})));
        // If V = P + P / 100000, then V / 100001 is P / 100000. For DENOM_1 that is 100001000 /
        // 100001 = 1000, so P is 100000000, exactly one coin, and adding 1000 gives V again.
        const CAmount nPower = VeilmixDenominations[i] - VeilmixDenominations[i] / 100001;
        EXPECT_EQ(VeilmixDenominations[i], nPower + nPower / 100000);
    }
    // An empty table knows no denomination.
    VeilmixDenominations.clear();
    // The table stays empty for the rest of this test; the guard restores it in TearDown.
    EXPECT_EQ(0, CVeilmixPool::GetDenominations(Outs({DENOM_1})));
}

TEST_F(veilmix_tests, single_random_denomination_favours_the_larger)
{
    // 400 draws each: the bounds are more than six standard deviations wide.
    int nSixteen = 0;
    // With the flag set, at most one bit comes back. A single denomination is kept about half the
    // time, so 400 draws give 200 on average with a standard deviation of 10, and 140 to 260
    // leaves room for chance.
    for (int i = 0; i < 400; i++) {
        const int n = CVeilmixPool::GetDenominations(Outs({DENOM_1}), true);
        ASSERT_TRUE(n == 0 || n == 16) << n;
        nSixteen += n == 16;
    }
    EXPECT_GT(nSixteen, 140);
    EXPECT_LT(nSixteen, 260);

    int nOne = 0, nSixteenToo = 0;
    for (int i = 0; i < 400; i++) {
        std::vector<CAmount> vAmounts = {DENOM_10000, DENOM_1};
        const int n = CVeilmixPool::GetDenominationsByAmounts(vAmounts);
        // At most one denomination is chosen per call. The larger gets one half of the draws; the
        // smaller gets half of what is left, one quarter; the last quarter yields 0, so a caller
        // has to expect an empty result.
        ASSERT_TRUE(n == 0 || n == 1 || n == 16) << n;
        nOne += n == 1;
        nSixteenToo += n == 16;
    }
    EXPECT_GT(nOne, 140); // one half
    EXPECT_LT(nOne, 260);
    EXPECT_GT(nSixteenToo, 50); // one quarter
    EXPECT_LT(nSixteenToo, 150);
}

TEST_F(veilmix_tests, denomination_texts_name_the_amounts)
{
    // The amounts are joined from the largest down: 1 + 4 + 16 names the first, third and fifth
    // entries of the table. With six denominations the highest bit is 32, so 64 names nothing and
    // gives an empty text.
    const std::vector<std::pair<int, std::string>> vCases = {
        {1 + 4 + 16, "10000.1+100.001+1.00001"},
        {48, "1.00001+0.100001"},
        {2 + 8, "1000.01+10.0001"},
        {0, ""},
        {64, ""},
    };
    for (const auto& c : vCases) {
        // The preset text shows that the result replaces the string, also when the result is
        // empty.
        std::string str = "stale";
        CVeilmixPool::GetDenominationsToString(c.first, str);
        EXPECT_EQ(c.second, str) << c.first;
    }
}

TEST_F(veilmix_tests, message_texts)
{
    const std::vector<std::pair<int, std::string>> vCases = {
        {0, "Already have that input."},
        {4, "Transaction fees are too high."},
        {14, "Masternode queue is full."},
        {18, "Incompatible version."},
        {19, ""},
        {20, "Transaction created successfully."},
        {21, "Your entries added successfully."},
        {22, ""},
        {-1, ""},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(c.second, CVeilmixPool::GetMessageByID(c.first)) << c.first;
    // Within 0 to 21 only id 19 has no text. Ids on either side, such as -1 and 22 in the table
    // above, give an empty string rather than an error.
    for (int i = 0; i <= 21; i++)
        EXPECT_EQ(i == 19, CVeilmixPool::GetMessageByID(i).empty()) << i;
}

TEST_F(veilmix_tests, entry_is_filled_once_and_expires_after_thirty_seconds)
{
    CVeilmixEntry entry;
    EXPECT_FALSE(entry.fSet);
    const CTxIn in1(COutPoint(uint256(1), 0)), in2(COutPoint(uint256(2), 0));
    ASSERT_TRUE(entry.Add({in1}, 5, CTransaction(), Outs({DENOM_1})));
    // A filled entry refuses a second Add as a whole: the checks below find the first input, the
    // amount 5 and the first output unchanged.
    EXPECT_FALSE(entry.Add({in2}, 7, CTransaction(), Outs({DENOM_10})));
    ASSERT_EQ(1u, entry.vecInputs.size());
    EXPECT_EQ(in1, (CTxIn)entry.vecInputs[0]);
    EXPECT_FALSE(entry.vecInputs[0].fHasSig);
    EXPECT_EQ(5, entry.nAmount);
    EXPECT_EQ(DENOM_1, entry.vecOutputs[0].nValue);
    EXPECT_EQ(NOW, entry.nAddedTime);

    SetMockTime(NOW + 30);
    // The limit itself still counts as alive: at an age of 30 seconds the entry is valid, at 31 it
    // is expired.
    EXPECT_FALSE(entry.IsExpired());
    SetMockTime(NOW + 31);
    EXPECT_TRUE(entry.IsExpired());
}

TEST_F(veilmix_tests, queue_wire_form_signed_text_and_expiry)
{
    // All bytes of the hash are equal, so its text and its wire form read the same although the
    // byte order is reversed between them.
    const CTxIn vin(COutPoint(uint256(std::string("0101010101010101010101010101010101010101010101010101010101010101")), 2));
    CVeilmixQueue q(17, vin, NOW, true);
    q.vchSig = {0xaa, 0xbb};
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << q;
    std::string strHash;
    for (int i = 0; i < 32; i++)
        strHash += "01";
    // nDenom, the input (hash, index, empty script, sequence), nTime, fReady, the signature.
    const std::string strExpected = "11000000" + strHash + "02000000" "00" "ffffffff" "00105e5f00000000" "01" "02aabb";
    // Integers are little-endian: 17 becomes 11000000, the index 2 becomes 02000000 and the
    // eight-byte time 1600000000 becomes 00105e5f00000000. The signature has its length, 02, in
    // front.
    EXPECT_EQ(strExpected, HexStr(ss.begin(), ss.end()));

    CVeilmixQueue q2;
    ss >> q2;
    // The signed text covers the input, the denominations, the time and the ready flag, so
    // comparing it compares those four. The signature is not part of the text and is compared by
    // itself.
    EXPECT_EQ(q.GetSignatureMessage(), q2.GetSignatureMessage());
    EXPECT_EQ(q.vchSig, q2.vchSig);
    // Reading has consumed exactly what writing produced.
    EXPECT_TRUE(ss.empty());

    // Two announcements that differ only in readiness sign different texts.
    EXPECT_EQ(vin.ToString() + "17" + "1600000000" + "1", q.GetSignatureMessage());
    q.fReady = false;
    EXPECT_EQ(vin.ToString() + "17" + "1600000000" + "0", q.GetSignatureMessage());

    const CVeilmixQueue qEmpty;
    EXPECT_TRUE(qEmpty.vin.prevout.IsNull());
    EXPECT_EQ(0, qEmpty.nDenom);
    EXPECT_FALSE(qEmpty.fReady);

    // The first number is the age in seconds. Age 30 is still valid and 31 is not; -10 means a
    // time ten seconds ahead of this node's clock, which is not expired.
    const std::vector<std::pair<int64_t, bool>> vAges = {{30, false}, {31, true}, {-10, false}, {0, false}};
    for (const auto& age : vAges) {
        q.nTime = NOW - age.first;
        EXPECT_EQ(age.second, q.IsExpired()) << age.first;
    }
    // A peer's extreme times are judged without overflow.
    q.nTime = std::numeric_limits<int64_t>::min();
    // Subtracting the lowest 64-bit value from the present time would leave the range of the type,
    // so the check cannot rest on a plain subtraction. The lowest time must count as old and the
    // highest, below, as not expired.
    EXPECT_TRUE(q.IsExpired());
    q.nTime = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(q.IsExpired());
}

TEST_F(veilmix_tests, queue_signed_by_the_masternode_key_verifies)
{
    // Two keys, because a list entry could be confused about which one signs announcements: only
    // the masternode key registered in the list may verify.
    CKey keyMasternode, keyCollateral;
    keyMasternode.MakeNewKey(true);
    keyCollateral.MakeNewKey(true);
    const CTxIn vin(COutPoint(uint256(42), 1));
    const CService addr("127.0.0.9", 55700);
    // The announcement carries an input but no key or address. CheckSignature and GetAddress find
    // both through the list entry with the same input, so this entry must exist before either is
    // asked.
    ASSERT_TRUE(mnodeman.Add(ListedMasternode(vin, keyMasternode.GetPubKey(), addr)));

    CVeilmixQueue q(16, vin, NOW, false);
    fMasterNode = false;
    EXPECT_FALSE(q.Sign()) << "only a masternode signs";
    // A refused Sign leaves the signature empty, so the announcement cannot pass for a signed one.
    EXPECT_TRUE(q.vchSig.empty());

    fMasterNode = true;
    activeMasternode.keyMasternode = keyMasternode;
    activeMasternode.pubKeyMasternode = keyMasternode.GetPubKey();
    ASSERT_TRUE(q.Sign());
    EXPECT_TRUE(q.CheckSignature());
    CService addrOut;
    ASSERT_TRUE(q.GetAddress(addrOut));
    EXPECT_EQ(addr, addrOut);

    // A changed field, or the collateral key's signature, does not verify.
    CVeilmixQueue qChanged = q;
    // The signature was made over a text ending in 0 for not ready; with the flag turned, the text
    // ends in 1 and the old signature no longer fits.
    qChanged.fReady = true;
    EXPECT_FALSE(qChanged.CheckSignature());
    activeMasternode.keyMasternode = keyCollateral;
    CVeilmixQueue qWrongKey(16, vin, NOW, false);
    // Sign takes any valid key and does not compare it with the list. A wrong key shows up only
    // when the result is verified.
    ASSERT_TRUE(qWrongKey.Sign());
    EXPECT_FALSE(qWrongKey.CheckSignature());

    // Without a valid key nothing is signed.
    activeMasternode.keyMasternode = CKey();
    CVeilmixQueue qNoKey(16, vin, NOW, false);
    EXPECT_FALSE(qNoKey.Sign());

    // A masternode that left the list has no address and no valid signature.
    const CVeilmixQueue qUnlisted(16, CTxIn(COutPoint(uint256(43), 1)), NOW, false);
    // A recognisable address, to show that a failed look-up leaves the caller's variable as it
    // was.
    CService addrUntouched("127.0.0.7", 1);
    EXPECT_FALSE(qUnlisted.GetAddress(addrUntouched));
    EXPECT_EQ(CService("127.0.0.7", 1), addrUntouched);
    EXPECT_FALSE(qUnlisted.CheckSignature());
}

// Each row sets a state, moves the pool's clock and runs CheckTimeout once, then compares the new
// state, the message and the session id.
TEST_F(veilmix_tests, time_out_table)
{
    struct Case {
        bool fMasterNode;
        unsigned int nFrom;
        int64_t nElapsedMs;
        unsigned int nTo;
        std::string strMessage;
    };
    using S = VeilmixPoolState;
    // A masternode waits 30000 ms in general and 15000 ms for signatures; a client waits 10000 ms
    // longer in each case, 40000 and 25000. Error and Success last 10000 ms on a client. Pairs
    // such as 29999 and 30000 show that reaching the limit is enough.
    const std::vector<Case> vCases = {
        {true, S::Queue, 29999, S::Queue, ""},
        {true, S::Queue, 30000, S::Idle, ""},
        {false, S::Queue, 39999, S::Queue, ""},
        {false, S::Queue, 40000, S::Idle, ""},
        {false, S::AcceptingEntries, 40000, S::Idle, ""},
        {true, S::Signing, 14999, S::Signing, ""},
        {true, S::Signing, 15000, S::Idle, "Signing timed out."},
        {false, S::Signing, 24999, S::Signing, ""},
        {false, S::Signing, 25000, S::Error, "Signing timed out."},
        {false, S::Finalizing, 39999, S::Finalizing, ""},
        {false, S::Finalizing, 40000, S::Error, "Session timed out."},
        {false, S::Transmitting, 40000, S::Error, "Session timed out."},
        {true, S::Transmitting, 30000, S::Idle, "Session timed out."},
        {false, S::Idle, 40000, S::Error, "Session timed out."},
        {true, S::Idle, 30000, S::Idle, "Session timed out."},
        {false, S::Error, 9999, S::Error, ""},
        {false, S::Error, 10000, S::Idle, ""},
        {false, S::Success, 10000, S::Idle, ""},
    };
    for (const Case& c : vCases) {
        fMasterNode = c.fMasterNode;
        // A row plays exactly one role: a masternode, or a client with mixing switched on.
        fEnableVeilmix = !c.fMasterNode;
        CPoolStateGuard::ResetPool();
        {
            LOCK(VeilmixPool.cs_Veilmix);
            // The state is written directly, so UpdateState has no say in the starting point. The
            // time of the change must then be set by hand too, two lines below.
            VeilmixPool.nState = c.nFrom;
            VeilmixPool.sessionID = 77;
            VeilmixPool.nLastStateChange = TestMillis();
        }
        // The clock runs on from row to row. Only the distance to nLastStateChange matters, and
        // that is stamped afresh for each row.
        g_nTestMillis += c.nElapsedMs;
        VeilmixPool.CheckTimeout();
        LOCK(VeilmixPool.cs_Veilmix);
        EXPECT_EQ(c.nTo, VeilmixPool.nState) << c.fMasterNode << " " << c.nFrom << " " << c.nElapsedMs;
        EXPECT_EQ(c.strMessage, VeilmixPool.strLastMessage) << c.fMasterNode << " " << c.nFrom << " " << c.nElapsedMs;
        // A row counts as a reset when the state changes or a message appears. The masternode in
        // Idle at 30000 ms needs the second half: it stays Idle, yet its message shows the step
        // ran and the id 77 must be 0.
        const bool fReset = c.nTo != c.nFrom || !c.strMessage.empty();
        EXPECT_EQ(fReset ? 0 : 77, VeilmixPool.sessionID);
    }

    // A client that is Error goes back to Idle ten seconds later.
    fMasterNode = false;
    fEnableVeilmix = true;
    CPoolStateGuard::ResetPool();
    // Unlike in the table, UpdateState stamps the time here. Going into Error after 25000 ms
    // starts a new count, so 9999 ms later nothing has happened and one more millisecond ends it.
    VeilmixPool.UpdateState(S::Signing);
    g_nTestMillis += 25000;
    VeilmixPool.CheckTimeout();
    EXPECT_EQ(S::Error, VeilmixPool.nState);
    g_nTestMillis += 9999;
    VeilmixPool.CheckTimeout();
    EXPECT_EQ(S::Error, VeilmixPool.nState);
    g_nTestMillis += 1;
    VeilmixPool.CheckTimeout();
    EXPECT_EQ(S::Idle, VeilmixPool.nState);

    // Neither role nor mixing: no time-outs at all.
    fEnableVeilmix = false;
    VeilmixPool.UpdateState(S::Signing);
    g_nTestMillis += 100000;
    VeilmixPool.CheckTimeout();
    // 100000 ms is beyond every limit in the table, so only the missing role can explain that the
    // state stays.
    EXPECT_EQ(S::Signing, VeilmixPool.nState);
}

TEST_F(veilmix_tests, expired_queue_announcements_and_entries_are_dropped)
{
    fMasterNode = false;
    fEnableVeilmix = true;
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // Ages 31, 30 and 40: the one to keep sits between two to drop, so a removal that skipped
        // or took a neighbour would show.
        vecVeilmixQueue.push_back(CVeilmixQueue(1, CTxIn(COutPoint(uint256(1), 0)), NOW - 31, false));
        vecVeilmixQueue.push_back(CVeilmixQueue(1, CTxIn(COutPoint(uint256(2), 0)), NOW - 30, false));
        vecVeilmixQueue.push_back(CVeilmixQueue(1, CTxIn(COutPoint(uint256(3), 0)), NOW - 40, false));
        VeilmixPool.UpdateState(VeilmixPoolState::Queue);
        CVeilmixEntry entry;
        // Stamped with the mock time NOW, so the entry outlives the first CheckTimeout and is too
        // old at NOW + 31.
        entry.Add({CTxIn(COutPoint(uint256(9), 0))}, 0, CTransaction(), Outs({DENOM_1}));
        VeilmixPool.vecEntries.push_back(entry);
        VeilmixPool.vecLockedCoins.push_back(CTxIn(COutPoint(uint256(9), 0)));
        VeilmixPool.sessionID = 5;
    }
    std::vector<CTxIn> vUnlocked;
    // Plays the wallet. Returning true tells the pool that the inputs were taken back; false would
    // make it keep them for another attempt.
    VeilmixPool.SetWalletUnlocker([&](const std::vector<CTxIn>& v) {
        vUnlocked.insert(vUnlocked.end(), v.begin(), v.end());
        return true;
    });
    VeilmixPool.CheckTimeout();
    {
        LOCK(VeilmixPool.cs_Veilmix);
        ASSERT_EQ(1u, vecVeilmixQueue.size());
        EXPECT_EQ(uint256(2), vecVeilmixQueue[0].vin.prevout.hash);
        EXPECT_EQ(1u, VeilmixPool.vecEntries.size()) << "an entry lives 30 s";
    }
    // Only the seconds move; the pool's millisecond clock stands still. The return to Idle below
    // therefore comes from the entry's expiry and not from a state time-out.
    SetMockTime(NOW + 31);
    VeilmixPool.CheckTimeout();
    LOCK(VeilmixPool.cs_Veilmix);
    EXPECT_TRUE(vecVeilmixQueue.empty());
    EXPECT_TRUE(VeilmixPool.vecEntries.empty());
    EXPECT_EQ(VeilmixPoolState::Idle, VeilmixPool.nState);
    EXPECT_EQ(0, VeilmixPool.sessionID);
    EXPECT_TRUE(VeilmixPool.vecLockedCoins.empty());
    ASSERT_EQ(1u, vUnlocked.size()) << "the last entry's expiry releases the reserved inputs";
    EXPECT_EQ(uint256(9), vUnlocked[0].prevout.hash);
}

// The first call runs the step because the reset left no earlier run. At NOW + 9 the distance is
// exactly nine seconds and nothing runs; at NOW + 10 it is larger and the step runs again.
TEST_F(veilmix_tests, new_block_runs_the_time_out_step_at_most_every_nine_seconds)
{
    fEnableVeilmix = true;
    // The announcement is 31 seconds old at the moment it is stored, so its disappearance proves
    // that NewBlock ran the time-out step.
    auto AddExpired = [] {
        LOCK(VeilmixPool.cs_Veilmix);
        vecVeilmixQueue.push_back(CVeilmixQueue(1, CTxIn(COutPoint(uint256(1), 0)), GetTime() - 31, false));
    };
    auto Queued = [] {
        LOCK(VeilmixPool.cs_Veilmix);
        return vecVeilmixQueue.size();
    };
    AddExpired();
    VeilmixPool.NewBlock();
    EXPECT_EQ(0u, Queued());
    AddExpired();
    SetMockTime(NOW + 9);
    VeilmixPool.NewBlock();
    EXPECT_EQ(1u, Queued()) << "a second block within 9 s does not run it";
    SetMockTime(NOW + 10);
    VeilmixPool.NewBlock();
    EXPECT_EQ(0u, Queued());
}

TEST_F(veilmix_tests, masternode_never_shows_error_or_success_and_reports_the_state_it_leaves)
{
    fMasterNode = true;
    VeilmixPool.UpdateState(VeilmixPoolState::Queue);
    // A refused update must not refresh this time either, or repeated refusals would put off the
    // state's time-out.
    const int64_t nChanged = VeilmixPool.nLastStateChange;
    // Without this step a wrongly refreshed time would equal the old one and go unnoticed.
    g_nTestMillis += 500;
    for (unsigned int nState : {VeilmixPoolState::Error, VeilmixPoolState::Success}) {
        VeilmixPool.UpdateState(nState);
        EXPECT_EQ(VeilmixPoolState::Queue, VeilmixPool.nState);
        EXPECT_EQ(nChanged, VeilmixPool.nLastStateChange);
    }
    // The same call on a client is accepted, which ties the refusal above to the masternode role,
    // and here the time does move to the current one.
    fMasterNode = false;
    VeilmixPool.UpdateState(VeilmixPoolState::Success);
    EXPECT_EQ(VeilmixPoolState::Success, VeilmixPool.nState);
    EXPECT_EQ(TestMillis(), VeilmixPool.nLastStateChange);
}

TEST_F(veilmix_tests, reserved_inputs_are_released_even_while_the_wallet_is_busy)
{
    bool fWalletBusy = true;
    std::vector<CTxIn> vUnlocked;
    int nTries = 0;
    // Counts every call, also the failed ones, so the test can tell a postponed release from one
    // that was not tried.
    VeilmixPool.SetWalletUnlocker([&](const std::vector<CTxIn>& v) {
        nTries++;
        if (fWalletBusy) return false;
        vUnlocked.insert(vUnlocked.end(), v.begin(), v.end());
        return true;
    });
    {
        LOCK(VeilmixPool.cs_Veilmix);
        VeilmixPool.vecLockedCoins = {CTxIn(COutPoint(uint256(1), 0)), CTxIn(COutPoint(uint256(2), 3))};
    }
    // Returns at once although the wallet is busy; the inputs are no longer the session's.
    VeilmixPool.UnlockCoins();
    // UnlockCoins makes one attempt. When the wallet refuses, the inputs leave vecLockedCoins all
    // the same and wait apart until ReleaseUnlockedCoins gets them accepted.
    EXPECT_EQ(1, nTries);
    EXPECT_TRUE(VeilmixPool.vecLockedCoins.empty());
    EXPECT_TRUE(vUnlocked.empty());
    VeilmixPool.ReleaseUnlockedCoins();
    // Still busy: the second attempt fails as well, and the inputs must survive it for the third.
    EXPECT_EQ(2, nTries);
    fWalletBusy = false;
    VeilmixPool.ReleaseUnlockedCoins();
    // Both inputs arrive in one call and in their old order, so index 1 is the one with hash 2 and
    // output 3.
    ASSERT_EQ(2u, vUnlocked.size());
    EXPECT_EQ(COutPoint(uint256(2), 3), vUnlocked[1].prevout);
    VeilmixPool.ReleaseUnlockedCoins();
    // With nothing waiting the unlocker is not called at all, so the count stays at 3.
    EXPECT_EQ(3, nTries) << "nothing is handed back twice";
}

TEST_F(veilmix_tests, reset_forgets_the_history_and_gives_way_to_a_busy_pool)
{
    {
        // Each field gets a value other than its starting one; otherwise the checks after the
        // reset would pass even if nothing had been cleared.
        LOCK(VeilmixPool.cs_Veilmix);
        VeilmixPool.nLastSuccessHeight = 100;
        VeilmixPool.nLastNewBlockTime = NOW;
        VeilmixPool.txMyCollateral.vout.push_back(CTxOut(1, CScript()));
        vecMasternodesUsed.push_back(CTxIn(COutPoint(uint256(5), 0)));
        VeilmixPool.strAutoResult = "kept";
        VeilmixPool.UpdateState(VeilmixPoolState::Queue);
        VeilmixPool.sessionID = 12;
    }
    // Another thread holds the pool: the reset gives way rather than wait.
    std::promise<void> held, release;
    // The holder has to be another thread, since the owner of the lock could enter it again. The
    // first promise makes sure the lock is taken before Reset is tried, the second keeps it held
    // until the refusal has been seen.
    std::thread holder([&] {
        LOCK(VeilmixPool.cs_Veilmix);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_FALSE(VeilmixPool.Reset());
    release.set_value();
    holder.join();
    // A refused reset is refused whole: the session id is still 12.
    EXPECT_EQ(12, VeilmixPool.sessionID);

    ASSERT_TRUE(VeilmixPool.Reset());
    LOCK(VeilmixPool.cs_Veilmix);
    EXPECT_EQ(0, VeilmixPool.nLastSuccessHeight);
    EXPECT_EQ(0, VeilmixPool.nLastNewBlockTime);
    EXPECT_TRUE(VeilmixPool.txMyCollateral.vout.empty());
    EXPECT_TRUE(vecMasternodesUsed.empty());
    // The text of the automatic step survives the reset, so a user interface can go on showing the
    // last reason.
    EXPECT_EQ("kept", VeilmixPool.strAutoResult);
    EXPECT_EQ(VeilmixPoolState::Idle, VeilmixPool.nState);
    EXPECT_EQ(0, VeilmixPool.sessionID);
}

TEST_F(veilmix_tests, options_are_read_within_their_bounds)
{
    const std::vector<std::string> vKeys = {"-enableVeilmix", "-Veilmixrounds", "-liquidityprovider",
                                            "-anonymizetolvaamount"};
    // Only options that are present are saved. Restoring erases all four keys first, so an option
    // that was absent becomes absent again and not an empty text.
    std::map<std::string, std::string> mapSaved;
    for (const std::string& strKey : vKeys)
        if (mapArgs.count(strKey)) mapSaved[strKey] = mapArgs[strKey];
    const int nRoundsSaved = nVeilmixRounds, nAmountSaved = nAnonymizeTLXAmount, nLiquiditySaved = nLiquidityProvider;
    const int nSpacingSaved = VeilmixPool.nMinBlockSpacing;

    struct Case {
        std::map<std::string, std::string> mapSet;
        bool fEnabled;
        int nRounds, nAmount, nSpacing;
    };
    // Rounds are held between 1 and 16 (0 becomes 1, 40 becomes 16) and the amount between 2 and
    // 999999. A liquidity provider gets mixing switched on, 99999 rounds and a spacing of 15
    // blocks per unit, capped at 100 units: 3 gives 45, 250 gives 1500.
    const std::vector<Case> vCases = {
        {{}, false, 2, 2, 0},
        {{{"-Veilmixrounds", "0"}, {"-anonymizetolvaamount", "1"}}, false, 1, 2, 0},
        {{{"-Veilmixrounds", "40"}, {"-anonymizetolvaamount", "5000000"}}, false, 16, 999999, 0},
        {{{"-enableVeilmix", "1"}, {"-Veilmixrounds", "8"}, {"-anonymizetolvaamount", "3"}}, true, 8, 3, 0},
        {{{"-liquidityprovider", "250"}}, true, 99999, 2, 1500},
        {{{"-liquidityprovider", "3"}}, true, 99999, 2, 45},
    };
    for (const Case& c : vCases) {
        for (const std::string& strKey : vKeys)
            mapArgs.erase(strKey);
        for (const auto& kv : c.mapSet)
            mapArgs[kv.first] = kv.second;
        // Rows without a provider expect 0 here, so the value is cleared to keep one row's spacing
        // out of the next.
        VeilmixPool.nMinBlockSpacing = 0;
        ReadVeilmixOptions();
        EXPECT_EQ(c.fEnabled, fEnableVeilmix);
        EXPECT_EQ(c.nRounds, nVeilmixRounds);
        EXPECT_EQ(c.nAmount, nAnonymizeTLXAmount);
        EXPECT_EQ(c.nSpacing, VeilmixPool.nMinBlockSpacing);
    }

    for (const std::string& strKey : vKeys)
        mapArgs.erase(strKey);
    for (const auto& kv : mapSaved)
        mapArgs[kv.first] = kv.second;
    // These globals are not among those the guard saves and go back by hand; fEnableVeilmix is
    // restored by the guard.
    nVeilmixRounds = nRoundsSaved;
    nAnonymizeTLXAmount = nAmountSaved;
    nLiquidityProvider = nLiquiditySaved;
    VeilmixPool.nMinBlockSpacing = nSpacingSaved;
}

// ---------------------------------------------------------------------------------------------
// The messages, from scripted peers, on a masternode of a harness chain.

struct CStatus {
    // The defaults are impossible answers: accepted flags are -1, 0 or 1, and no message has the
    // id -1. An empty status returned after a missing reply therefore matches no expectation about
    // those fields.
    int nSessionID = 0, nState = 0, nEntries = 0, nAccepted = -2, nMessageId = -1;
};

/** Every "vmsu" among msgs, in order. */
std::vector<CStatus> Statuses(const std::vector<CSentMessage>& msgs)
{
    std::vector<CStatus> v;
    for (const CSentMessage& msg : msgs) {
        if (msg.strCommand != "vmsu") continue;
        CDataStream ss = msg.Stream();
        CStatus s;
        // The order is that of the message on the wire. The status test further down sends its
        // fields in the same order, so a change has to be made in both places.
        ss >> s.nSessionID >> s.nState >> s.nEntries >> s.nAccepted >> s.nMessageId;
        v.push_back(s);
    }
    return v;
}

size_t Count(const std::vector<CSentMessage>& msgs, const std::string& strCommand)
{
    // The comparison adds 1 for each message with that command and 0 for the others.
    size_t n = 0;
    for (const CSentMessage& msg : msgs)
        n += msg.strCommand == strCommand;
    return n;
}

/** One participant: keys, an input of 100 TLX and a collateral output of 40 TLX, both on the chain. */
struct CParticipant {
    CKey key;
    COutPoint outInput, outCollateral;
    std::unique_ptr<CScriptedPeer> peer;
    // Input, collateral and outputs of a participant all use this pay-to-pubkey-hash script, so
    // one key signs everything.
    CScript Script() const { return GetScriptForDestination(key.GetPubKey().GetID()); }
};

// Makes this node a listed masternode on a small chain and connects one scripted peer per
// participant, plus an outsider that only listens. The client tests build on it and then turn the
// role round.
class veilmix_message_tests : public CMasternodeChainFixture
{
protected:
    std::unique_ptr<CPoolStateGuard> guard;
    CKey keyMasternode;
    CTxIn vinMasternode;
    std::vector<CParticipant> vParticipants;
    std::unique_ptr<CScriptedPeer> outsider;
    // The number of seats, taken from the network parameters, so the tests must not assume a fixed
    // size. At least two are needed, since several tests set peer 1 against peer 0.
    int nPoolSize = 0;

    void SetUp() override
    {
        CMasternodeChainFixture::SetUp();
        guard.reset(new CPoolStateGuard());
        nPoolSize = Params().PoolMaxTransactions();
        ASSERT_GE(nPoolSize, 2);

        // One participant more than there are seats: it meets the full queue and, in another test,
        // takes over a seat that became free.
        vParticipants.resize(nPoolSize + 1);
        std::vector<CTxOut> vout;
        for (CParticipant& p : vParticipants) {
            p.key.MakeNewKey(true);
            vout.push_back(CTxOut(100 * COIN, p.Script()));
            vout.push_back(CTxOut(40 * COIN, p.Script()));
        }
        const CTransaction tx = SpendPremine(vout);
        for (size_t i = 0; i < vParticipants.size(); i++) {
            // The outputs were added in pairs, so participant i owns outputs 2i and 2i + 1: for
            // participant 1 that is output 2 as input and output 3 as collateral.
            vParticipants[i].outInput = COutPoint(tx.GetHash(), 2 * i);
            vParticipants[i].outCollateral = COutPoint(tx.GetHash(), 2 * i + 1);
        }
        // The outputs must be in a block before the collaterals and entries that spend them are
        // judged.
        ASSERT_TRUE(harness->MineBlock());

        // This node is a masternode of the list.
        keyMasternode.MakeNewKey(true);
        // No transaction with this hash is on the chain; the entry works because ListedMasternode
        // switches the input check off.
        vinMasternode = CTxIn(COutPoint(uint256(777), 0));
        SetClockAfterTip();
        ASSERT_TRUE(mnodeman.Add(ListedMasternode(vinMasternode, keyMasternode.GetPubKey(), CService("127.0.0.1", 55700))));
        fMasterNode = true;
        activeMasternode.vin = vinMasternode;
        activeMasternode.keyMasternode = keyMasternode;
        activeMasternode.pubKeyMasternode = keyMasternode.GetPubKey();

        // Messages from peers are handled through these signals, so they are registered before the
        // first handshake and removed after the last peer is gone.
        RegisterNodeSignals(GetNodeSignals());
        for (size_t i = 0; i < vParticipants.size(); i++)
            vParticipants[i].peer = Connect("127.0.0." + std::to_string(2 + i));
        outsider = Connect("127.0.0.20");
    }
    void TearDown() override
    {
        // The reverse of SetUp: peers first, while their signals still exist, then the signals,
        // then the pool, and the chain at the end.
        for (CParticipant& p : vParticipants)
            p.peer.reset();
        outsider.reset();
        UnregisterNodeSignals(GetNodeSignals());
        guard.reset();
        CMasternodeChainFixture::TearDown();
    }

    // The time is relative to the tip, so it must be set again after each mined block; otherwise
    // the clock would keep to the older block's time.
    void SetClockAfterTip(int64_t nSeconds = 60) { SetMockTime(harness->Tip()->GetBlockTime() + nSeconds); }

    std::unique_ptr<CScriptedPeer> Connect(const std::string& strIP)
    {
        SetClockAfterTip();
        std::unique_ptr<CScriptedPeer> p(new CScriptedPeer(strIP, true));
        p->Handshake();
        // Throws away what the handshake brought, so that a test sees only answers to its own
        // messages.
        p->Take();
        return p;
    }

    CScriptedPeer& Peer(int i) { return *vParticipants[i].peer; }

    /** What the node sent p unasked (relays to every peer) since the last call. */
    static std::vector<CSentMessage> Heard(CScriptedPeer& p)
    {
        // Take empties the peer's inbox, so a call whose result is ignored serves to discard
        // earlier traffic before the messages of interest.
        p.Pump(false);
        return p.Take();
    }

    /** Participant i's collateral: 40 TLX in, 30 back, so a fee of 10 TLX (less with nLessFee). */
    CTransaction Collateral(int i, CAmount nLessFee = 0)
    {
        // The fee is what the single output leaves: 40 - 30 = 10 coins. With nLessFee at COIN /
        // 100 it is 9.99, which the join test expects to be refused.
        CMutableTransaction tx = PayFrom(vParticipants[i].outCollateral, {CTxOut(30 * COIN + nLessFee, vParticipants[i].Script())});
        // Signed as a wallet signs it, so that a charged collateral is a valid transaction.
        const int nHashType = SIGHASH_ALL | SIGHASH_ANYONECANPAY;
        const uint256 hash = SignatureHash(vParticipants[i].Script(), tx, 0, nHashType);
        std::vector<unsigned char> vchSig;
        EXPECT_TRUE(vParticipants[i].key.Sign(hash, vchSig));
        // The signature type is part of the signed hash and must also follow the signature as its
        // last byte, or the script check would compute another hash. Signature, then public key,
        // is the order the script expects.
        vchSig.push_back((unsigned char)nHashType);
        const CPubKey pub = vParticipants[i].key.GetPubKey();
        tx.vin[0].scriptSig = CScript() << vchSig << std::vector<unsigned char>(pub.begin(), pub.end());
        // Two calls for the same participant must give the same hash: tests compare a second
        // call's result with the transaction the pool received. Nothing random may enter here.
        return CTransaction(tx);
    }

    /** 9 × 10.0001 + 9 × 1.00001 TLX (set 8 + 16) to participant i. */
    std::vector<CTxOut> MixedOutputs(int i, int nTens = 9, int nOnes = 9)
    {
        // The defaults come to 90.0009 + 9.00009 = 99.00099 coins, which leaves a fee of 0.99901
        // from 100, just below one percent. Other counts let a test break the fee or the
        // denomination rule on purpose.
        std::vector<CTxOut> v;
        for (int n = 0; n < nTens; n++)
            v.push_back(CTxOut(DENOM_10, vParticipants[i].Script()));
        for (int n = 0; n < nOnes; n++)
            v.push_back(CTxOut(DENOM_1, vParticipants[i].Script()));
        return v;
    }

    /** 9 × 10.0001 + 9 × 1.00001 + 9 × 0.100001 TLX: a fee of about 0.1 TLX from the 100 TLX input. */
    std::vector<CTxOut> CheapOutputs(int i)
    {
        // Nine outputs of 0.100001 bring the total to 99.900999, so the fee falls to 0.099001. All
        // participants of a session must use the same kind of outputs, since entries with
        // different denomination sets are refused.
        std::vector<CTxOut> v = MixedOutputs(i);
        for (int n = 0; n < 9; n++)
            v.push_back(CTxOut(DENOM_01, vParticipants[i].Script()));
        return v;
    }

    /** Every participant joins, submits its cheap entry and signs all but the last signature. */
    void RunSessionToLastSignature()
    {
        JoinAll();
        for (int i = 0; i < nPoolSize; i++) {
            const CStatus s = Submit(Peer(i), {CTxIn(vParticipants[i].outInput)}, Collateral(i), CheapOutputs(i));
            ASSERT_EQ(1, s.nAccepted) << i;
        }
        // The last accepted entry alone moves the pool on: no maintenance step is needed between
        // the entries and the signatures.
        ASSERT_EQ(VeilmixPoolState::Signing, VeilmixPool.nState);
        for (int i = 0; i + 1 < nPoolSize; i++) {
            // The message carries a list, here with the one input this participant owns. The last
            // participant is left out, because its signature would complete the session at once.
            Peer(i).Send("vms", std::vector<CTxIn>{Signed(i)});
            Peer(i).PumpAll();
            ASSERT_TRUE(HasSig(i)) << i;
        }
        // Empties the outsider's inbox, so the caller finds there only what the final signature
        // sets off.
        Heard(*outsider);
    }

    /** The "vmc" notices among msgs as (error, id). */
    static std::vector<std::pair<bool, int>> Notices(const std::vector<CSentMessage>& msgs)
    {
        std::vector<std::pair<bool, int>> v;
        for (const CSentMessage& msg : msgs) {
            if (msg.strCommand != "vmc") continue;
            CDataStream ss = msg.Stream();
            int nSession = 0, nMessageId = 0;
            bool fError = false;
            // Session, error flag and id, in wire order. The session has to be read to reach the
            // rest, although it is not returned.
            ss >> nSession >> fError >> nMessageId;
            v.push_back(std::make_pair(fError, nMessageId));
        }
        return v;
    }

    CStatus Join(CScriptedPeer& peer, int nDenom, const CTransaction& txCollateral)
    {
        // A join is a denomination set and a collateral. The last status received is taken as the
        // reply, because an update sent to every peer can arrive ahead of it.
        peer.Send("vma", nDenom, txCollateral);
        peer.PumpAll();
        const std::vector<CStatus> v = Statuses(peer.Take());
        EXPECT_FALSE(v.empty());
        // Without a reply the expectation above has already failed; the empty status avoids
        // reading from an empty list.
        return v.empty() ? CStatus() : v.back();
    }

    /** The reply to an entry: the first "vmsu" that answers it. */
    CStatus Submit(CScriptedPeer& peer, const std::vector<CTxIn>& vin, const CTransaction& txCollateral,
                   const std::vector<CTxOut>& vout)
    {
        // The fields are inputs, amount, collateral and outputs. The declared amount is 0
        // throughout, so the fee expectations rest on the real inputs and outputs.
        peer.Send("vmi", vin, (CAmount)0, txCollateral, vout);
        peer.PumpAll();
        // A flag of -1 marks an update meant for every peer, 0 or 1 the answer to this entry. The
        // first answer is taken, since the session's last entry can be followed by further
        // updates.
        for (const CStatus& s : Statuses(peer.Take()))
            if (s.nAccepted != -1) return s;
        ADD_FAILURE() << "no reply";
        return CStatus();
    }

    void JoinAll()
    {
        for (int i = 0; i < nPoolSize; i++)
            ASSERT_EQ(1, Join(Peer(i), 8 + 16, Collateral(i)).nAccepted) << i;
        // Runs directly the step that turns a full queue into a session accepting entries, without
        // going through the maintenance tick.
        VeilmixPool.CheckForCompleteQueue();
        ASSERT_EQ(VeilmixPoolState::AcceptingEntries, VeilmixPool.nState);
        // The extra participant's inbox is emptied too, though it did not join: updates go to all
        // peers.
        for (CParticipant& p : vParticipants)
            p.peer->Take();
        Heard(*outsider);
    }

    CStatus SubmitOwn(int i)
    {
        return Submit(Peer(i), {CTxIn(vParticipants[i].outInput)}, Collateral(i), MixedOutputs(i));
    }

    /** Participant i's signature of its input in the joint transaction (by key, when given). */
    CTxIn Signed(int i, const CKey* pkey = nullptr)
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // Works on a copy of the transaction as it stands. Signatures already in it do no harm,
        // because the signature hash leaves the scripts of other inputs out.
        const CTransaction txFinal(VeilmixPool.finalTransaction);
        for (unsigned int n = 0; n < txFinal.vin.size(); n++) {
            // The joint transaction is shuffled, so the participant's input is found by its
            // outpoint and not by position.
            if (txFinal.vin[n].prevout != vParticipants[i].outInput) continue;
            // With a foreign key both the signature and the public key change, so the result is
            // well formed but does not fit the script of the spent output.
            const CKey& key = pkey ? *pkey : vParticipants[i].key;
            const uint256 hash = SignatureHash(vParticipants[i].Script(), txFinal, n, SIGHASH_ALL);
            std::vector<unsigned char> vchSig;
            EXPECT_TRUE(key.Sign(hash, vchSig));
            vchSig.push_back((unsigned char)SIGHASH_ALL);
            const CPubKey pub = key.GetPubKey();
            // Copying the input keeps its outpoint and sequence exactly as in the joint
            // transaction; only the script is new.
            CTxIn in = txFinal.vin[n];
            in.scriptSig = CScript() << vchSig << std::vector<unsigned char>(pub.begin(), pub.end());
            return in;
        }
        ADD_FAILURE() << "input not in the joint transaction";
        return CTxIn();
    }

    bool HasSig(int i)
    {
        // Looks at the entries, where a signature is recorded per input, and not at the joint
        // transaction. An input that belongs to no entry gives false.
        LOCK(VeilmixPool.cs_Veilmix);
        for (const CVeilmixEntry& e : VeilmixPool.vecEntries)
            for (const CTxVMIn& in : e.vecInputs)
                if (in.prevout == vParticipants[i].outInput) return in.fHasSig;
        return false;
    }
};

TEST_F(veilmix_message_tests, join_requests_refused_with_their_codes)
{
    // Not a masternode.
    fMasterNode = false;
    // 24 is 8 + 16, the set for 10.0001 and 1.00001. Each refusal leaves the peer without a seat,
    // which is why peer 0 can be used again and again.
    EXPECT_EQ(VeilmixMessageId::NotAMasternode, Join(Peer(0), 24, Collateral(0)).nMessageId);
    fMasterNode = true;

    // The sender's protocol is too old; so is the message, whatever it holds.
    const int nVersion = Peer(0).pnode->nVersion;
    // The version is lowered on the connection itself and put back afterwards; otherwise the later
    // requests would fail for this reason instead of their own.
    Peer(0).pnode->nVersion = 70000;
    CStatus s = Join(Peer(0), 24, Collateral(0));
    EXPECT_EQ(0, s.nAccepted);
    EXPECT_EQ(VeilmixMessageId::IncompatibleVersion, s.nMessageId);
    Peer(0).pnode->nVersion = nVersion;

    // The collateral: too small a fee, a lock time, unknown inputs.
    EXPECT_EQ(VeilmixMessageId::CollateralInvalid, Join(Peer(0), 24, Collateral(0, COIN / 100)).nMessageId);
    CMutableTransaction txLocked = PayFrom(vParticipants[0].outCollateral, {CTxOut(30 * COIN, vParticipants[0].Script())});
    // The fee is right here, 10 coins, so the lock time is what sets this collateral apart from a
    // good one in its amounts.
    txLocked.nLockTime = 1;
    EXPECT_EQ(VeilmixMessageId::CollateralInvalid, Join(Peer(0), 24, CTransaction(txLocked)).nMessageId);
    const CTransaction txUnknown(PayFrom(COutPoint(uint256(99), 0), {CTxOut(30 * COIN, vParticipants[0].Script())}));
    EXPECT_EQ(VeilmixMessageId::CollateralInvalid, Join(Peer(0), 24, txUnknown).nMessageId);

    // No denominations asked for.
    s = Join(Peer(0), 0, Collateral(0));
    EXPECT_EQ(0, s.nAccepted);
    EXPECT_EQ(VeilmixMessageId::DenominationMismatch, s.nMessageId);
    // None of the refusals so far has taken a seat.
    EXPECT_EQ(0, VeilmixPool.sessionUsers);

    // The masternode announced a session too recently: five enabled masternodes, so a new
    // announcement is due one queue announcement after its last one.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(mnodeman.Add(ListedMasternode(CTxIn(COutPoint(uint256(800 + i), 0)), keyMasternode.GetPubKey(),
                                                  CService("127.0.0.1", 55701 + i))));
    {
        LOCK(mnodeman.cs);
        // With five enabled masternodes the next turn comes at 10 + 5 / 5 = 11 announcements. At a
        // count of 10 the join is refused, and raising the count to 11 below is enough to let it
        // in.
        mnodeman.Find(vinMasternode)->nLastVmq = 10;
        mnodeman.nVmqCount = 10;
    }
    EXPECT_EQ(VeilmixMessageId::QueueTooRecent, Join(Peer(0), 24, Collateral(0)).nMessageId);
    {
        LOCK(mnodeman.cs);
        mnodeman.nVmqCount = 11;
    }
    EXPECT_EQ(1, Join(Peer(0), 24, Collateral(0)).nAccepted);

    // Its own entry is missing from the list.
    CPoolStateGuard::ResetPool();
    // The role and the local input stay set; only the list entry disappears, which gives another
    // code than a node that is no masternode.
    mnodeman.Remove(vinMasternode);
    EXPECT_EQ(VeilmixMessageId::NotInMasternodeList, Join(Peer(1), 24, Collateral(1)).nMessageId);
}

TEST_F(veilmix_message_tests, joins_fill_the_session_and_ready_the_queue)
{
    CStatus s = Join(Peer(0), 24, Collateral(0));
    EXPECT_EQ(1, s.nAccepted);
    EXPECT_NE(0, s.nSessionID);
    EXPECT_EQ((int)VeilmixPoolState::Queue, s.nState);
    EXPECT_EQ(VeilmixPoolState::Queue, VeilmixPool.nState);
    EXPECT_EQ(1, VeilmixPool.sessionUsers);
    EXPECT_EQ(24, VeilmixPool.sessionDenom);
    const int nSession = VeilmixPool.sessionID;
    // The id is drawn at random from 1 to 999999. Zero is kept for having no session, so it must
    // not be drawn.
    EXPECT_GE(nSession, 1);
    EXPECT_LE(nSession, 999999);

    // Every peer heard the signed, unready announcement and the state the masternode left.
    std::vector<CSentMessage> msgs = Heard(*outsider);
    CVeilmixQueue q;
    bool fFound = false;
    for (const CSentMessage& msg : msgs) {
        if (msg.strCommand != "vmq") continue;
        CDataStream ss = msg.Stream();
        ss >> q;
        fFound = true;
    }
    // The announcement is read from what an uninvolved peer received, so the checks cover its
    // relayed and signed form and not the pool's own copy.
    ASSERT_TRUE(fFound);
    EXPECT_FALSE(q.fReady);
    EXPECT_EQ(24, q.nDenom);
    EXPECT_EQ(vinMasternode, q.vin);
    EXPECT_TRUE(q.CheckSignature());
    const std::vector<CStatus> vStatus = Statuses(msgs);
    ASSERT_FALSE(vStatus.empty());
    EXPECT_EQ((int)VeilmixPoolState::Idle, vStatus[0].nState);
    // Minus one marks an update for all peers, as opposed to the reply that peer 0 received.
    EXPECT_EQ(-1, vStatus[0].nAccepted);

    // Another denomination set, or a second seat for the same peer, is refused and takes no seat.
    EXPECT_EQ(VeilmixMessageId::DenominationMismatch, Join(Peer(1), 16, Collateral(1)).nMessageId);
    EXPECT_EQ(VeilmixMessageId::IncompatibleMode, Join(Peer(0), 24, Collateral(0)).nMessageId);
    EXPECT_EQ(1, VeilmixPool.sessionUsers);

    for (int i = 1; i < nPoolSize; i++)
        EXPECT_EQ(1, Join(Peer(i), 24, Collateral(i)).nAccepted);
    EXPECT_EQ(nPoolSize, VeilmixPool.sessionUsers);
    // One collateral is kept per accepted join; the refused requests above left none.
    EXPECT_EQ((size_t)nPoolSize, VeilmixPool.vecSessionCollaterals.size());
    EXPECT_EQ(VeilmixMessageId::QueueFull, Join(Peer(nPoolSize), 24, Collateral(nPoolSize)).nMessageId);

    // The next maintenance tick readies the queue.
    Heard(*outsider);
    VeilmixMaintenanceTick(1);
    EXPECT_EQ(VeilmixPoolState::AcceptingEntries, VeilmixPool.nState);
    // Readying the queue goes on with the same session, so participants can keep using the id they
    // were given.
    EXPECT_EQ(nSession, VeilmixPool.sessionID);
    fFound = false;
    for (const CSentMessage& msg : Heard(*outsider)) {
        if (msg.strCommand != "vmq") continue;
        CDataStream ss = msg.Stream();
        ss >> q;
        // Later announcements overwrite earlier ones here, so the flag tells about the last one
        // heard.
        fFound = q.fReady;
    }
    EXPECT_TRUE(fFound) << "a ready announcement";
}

TEST_F(veilmix_message_tests, entries_refused_with_their_codes)
{
    // An input of 100.001 TLX: with the usual 99.00099 TLX of outputs its fee is 1 % exactly.
    const CTransaction txExactFee = SpendPremine({CTxOut(100 * COIN + COIN / 1000, vParticipants[0].Script())});
    // Mined first, so that the entry near the end of this test spends a confirmed output. The
    // clock then follows the new tip.
    ASSERT_TRUE(harness->MineBlock());
    SetClockAfterTip();
    const std::vector<CTxIn> vin0 = {CTxIn(vParticipants[0].outInput)};
    // The entry itself is good; it is refused because no session has filled up yet. After JoinAll
    // the same input is used again in the table.
    EXPECT_EQ(VeilmixMessageId::SessionIncomplete, Submit(Peer(0), vin0, Collateral(0), MixedOutputs(0)).nMessageId);
    JoinAll();

    struct Case {
        std::string strWhat;
        std::vector<CTxIn> vin;
        std::vector<CTxOut> vout;
        int nMessageId;
    };
    std::vector<CTxOut> voutP2SH = MixedOutputs(0);
    voutP2SH[0].scriptPubKey = GetScriptForDestination(CScriptID(vParticipants[0].Script()));
    // The length separates two refusals: a pay-to-script-hash script has 23 bytes and counts as
    // non-standard, while a 25-byte script gets past the length and fails on its content. One
    // length byte plus 24 bytes of data makes the second.
    ASSERT_EQ(23u, voutP2SH[0].scriptPubKey.size());
    std::vector<CTxOut> voutOdd = MixedOutputs(0);
    voutOdd[0].scriptPubKey = CScript() << std::vector<unsigned char>(24, 1); // 25 bytes, no payment
    ASSERT_EQ(25u, voutOdd[0].scriptPubKey.size());
    // Most rows spoil one thing in an otherwise good entry. Without the small outputs 90.0009 of
    // 100 coins are paid out and the fee is 9.9991; with a tenth output of 1.00001 the total is
    // 100.001, more than goes in.
    const std::vector<Case> vCases = {
        {"pay-to-script-hash output", vin0, voutP2SH, VeilmixMessageId::NonStandardScript},
        {"25 bytes that pay no key", vin0, voutOdd, VeilmixMessageId::ScriptInvalid},
        {"no denominations", vin0, {CTxOut(99 * COIN, vParticipants[0].Script())}, VeilmixMessageId::EntriesIncompatible},
        {"fee above 1 %", vin0, MixedOutputs(0, 9, 0), VeilmixMessageId::FeeTooHigh},
        {"unknown input", {CTxIn(COutPoint(uint256(99), 0))}, MixedOutputs(0), VeilmixMessageId::MissingInputTx},
        {"pays out more than it spends", vin0, MixedOutputs(0, 9, 10), VeilmixMessageId::TransactionInvalid},
    };
    // All rows use peer 0, which works only because these refusals leave it its seat.
    for (const Case& c : vCases) {
        const CStatus s = Submit(Peer(0), c.vin, Collateral(0), c.vout);
        EXPECT_EQ(0, s.nAccepted) << c.strWhat;
        EXPECT_EQ(c.nMessageId, s.nMessageId) << c.strWhat;
    }
    EXPECT_EQ(nPoolSize, VeilmixPool.sessionUsers) << "refusals before the entry check cost no seat";

    // A peer that holds no seat cannot add an entry, nor take one away.
    const int nOut = nPoolSize;
    // The entry spends the extra participant's own input and would be good, so only the missing
    // seat can explain the refusal.
    CStatus s = Submit(*outsider, {CTxIn(vParticipants[nOut].outInput)}, Collateral(nOut), MixedOutputs(nOut));
    EXPECT_EQ(0, s.nAccepted);
    EXPECT_EQ(VeilmixMessageId::IncompatibleMode, s.nMessageId);
    EXPECT_EQ(nPoolSize, VeilmixPool.sessionUsers);

    // 100.001 TLX in, 99.00099 out: a fee of exactly 1 %, the ceiling itself, is accepted.
    s = Submit(Peer(0), {CTxIn(COutPoint(txExactFee.GetHash(), 0))}, Collateral(0), MixedOutputs(0));
    // The fee is 100.001 - 99.00099 = 1.00001, and that is one hundredth of 100.001. Peer 0 still
    // had its seat after the six refusals above.
    EXPECT_EQ(1, s.nAccepted);
    EXPECT_EQ(VeilmixMessageId::EntryAdded, s.nMessageId);
    EXPECT_FALSE(Statuses(Heard(*outsider)).empty()) << "every peer hears the new entry count";
    EXPECT_EQ(VeilmixMessageId::IncompatibleMode, SubmitOwn(0).nMessageId) << "one entry per seat";

    // Another denomination set than the first entry's.
    s = Submit(Peer(1), {CTxIn(vParticipants[1].outInput)}, Collateral(1), MixedOutputs(1, 0, 99));
    EXPECT_EQ(VeilmixMessageId::EntriesIncompatible, s.nMessageId);
}

TEST_F(veilmix_message_tests, a_refused_entry_gives_up_its_seat)
{
    JoinAll();
    ASSERT_EQ(1, SubmitOwn(0).nAccepted);
    // Participant 1 offers participant 0's input, already in the session.
    std::vector<CTxIn> vin = {CTxIn(vParticipants[1].outInput), CTxIn(vParticipants[0].outInput)};
    // The entry spends 200 coins and pays 190.0019 + 9.00009 = 199.00199, so its fee of 0.99801 is
    // below one percent. It gets through the earlier checks and fails on the input that is already
    // in the session.
    CStatus s = Submit(Peer(1), vin, Collateral(1), MixedOutputs(1, 19, 9));
    EXPECT_EQ(0, s.nAccepted);
    EXPECT_EQ(VeilmixMessageId::InputAlreadyInSession, s.nMessageId);
    // Unlike a refusal by the earlier checks, this one costs the seat: the count drops by one and
    // the peer is no longer known to the session.
    EXPECT_EQ(nPoolSize - 1, VeilmixPool.sessionUsers);
    EXPECT_FALSE(VeilmixPool.IsSessionPeer(Peer(1).pnode->GetId()));
    EXPECT_EQ((size_t)nPoolSize, VeilmixPool.vecSessionCollaterals.size()) << "its collateral stays";
    // The freed seat can be taken by a new participant.
    EXPECT_EQ(1, Join(Peer(nPoolSize), 24, Collateral(nPoolSize)).nAccepted);
    EXPECT_EQ(nPoolSize, VeilmixPool.sessionUsers);
}

TEST_F(veilmix_message_tests, signatures_only_from_the_inputs_participant)
{
    JoinAll();
    for (int i = 0; i < nPoolSize; i++)
        ASSERT_EQ(1, SubmitOwn(i).nAccepted) << i;

    // All entries in: the joint transaction is built, shuffled and sent to every peer.
    ASSERT_EQ(VeilmixPoolState::Signing, VeilmixPool.nState);
    {
        LOCK(VeilmixPool.cs_Veilmix);
        EXPECT_EQ((size_t)nPoolSize, VeilmixPool.finalTransaction.vin.size());
        // 18 outputs per participant, nine of each of the two denominations. Nothing is merged or
        // dropped when the entries are joined.
        EXPECT_EQ((size_t)nPoolSize * 18, VeilmixPool.finalTransaction.vout.size());
        // The inputs start without signatures, so whatever appears in them later was put there by
        // the steps below.
        for (const CTxIn& in : VeilmixPool.finalTransaction.vin)
            EXPECT_TRUE(in.scriptSig.empty());
    }
    EXPECT_EQ(1u, Count(Heard(*outsider), "vmf"));

    // Made once and sent by several peers, so the refusals and the later acceptance concern the
    // same signature.
    const CTxIn sig0 = Signed(0);
    CKey keyOther;
    keyOther.MakeNewKey(true);
    // A foreign peer's copy of a good signature, another participant's, and a wrong key's: refused.
    for (CScriptedPeer* p : {outsider.get(), &Peer(1)}) {
        // Peer 1 does hold a seat, but not for this input: taking part in the session is not
        // enough to sign for someone else.
        p->Send("vms", std::vector<CTxIn>{sig0});
        p->PumpAll();
        EXPECT_FALSE(HasSig(0));
    }
    Peer(0).Send("vms", std::vector<CTxIn>{Signed(0, &keyOther)});
    Peer(0).PumpAll();
    // The right peer with the wrong key is refused as well, so both the sender and the signature
    // are checked.
    EXPECT_FALSE(HasSig(0));
    CTxIn sigEmpty = sig0;
    sigEmpty.scriptSig = CScript();
    Peer(0).Send("vms", std::vector<CTxIn>{sigEmpty});
    Peer(0).PumpAll();
    EXPECT_FALSE(HasSig(0));

    // The participant's own: recorded in its entry and in the joint transaction.
    Peer(0).Take();
    // The earlier refusals must not have marked the input as handled, or this good signature would
    // come too late.
    Peer(0).Send("vms", std::vector<CTxIn>{sig0});
    Peer(0).PumpAll();
    EXPECT_TRUE(HasSig(0));
    EXPECT_FALSE(Statuses(Peer(0).Take()).empty()) << "a status update follows";
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // The joint transaction is shuffled, so the whole list is searched for the input with this
        // signature.
        bool fInFinal = false;
        for (const CTxIn& in : VeilmixPool.finalTransaction.vin)
            fInFinal = fInFinal || (in.prevout == sig0.prevout && in.scriptSig == sig0.scriptSig);
        EXPECT_TRUE(fInFinal);
    }
    // A repeat changes nothing.
    EXPECT_FALSE(VeilmixPool.AddScriptSig(Peer(0).pnode->GetId(), sig0));

    // Leaves out the last participant, whose signature ends the signing. With a pool of two this
    // loop does nothing.
    for (int i = 1; i + 1 < nPoolSize; i++) {
        Peer(i).Send("vms", std::vector<CTxIn>{Signed(i)});
        Peer(i).PumpAll();
        EXPECT_TRUE(HasSig(i)) << i;
    }
    // The last signature completes the joint transaction, which leaves the signing state: these
    // entries pay a 1 % fee each, which the memory pool refuses as absurd, so every participant
    // hears that the session failed.
    Heard(*outsider);
    Peer(nPoolSize - 1).Send("vms", std::vector<CTxIn>{Signed(nPoolSize - 1)});
    Peer(nPoolSize - 1).PumpAll();
    // The failed session drops its entries and the pool goes back to accepting new ones, instead
    // of waiting for a time-out.
    EXPECT_EQ(VeilmixPoolState::AcceptingEntries, VeilmixPool.nState);
    EXPECT_TRUE(VeilmixPool.vecEntries.empty());
    bool fNotice = false;
    for (const CSentMessage& msg : Heard(*outsider)) {
        if (msg.strCommand != "vmc") continue;
        CDataStream ss = msg.Stream();
        int nSession = 0, nMessageId = 0;
        bool fError = false;
        ss >> nSession >> fError >> nMessageId;
        fNotice = fError && nMessageId == VeilmixMessageId::TransactionInvalid;
    }
    EXPECT_TRUE(fNotice) << "a failure notice with id 8";
}

TEST_F(veilmix_message_tests, a_fully_signed_session_is_admitted_announced_and_closed)
{
    // A running masternode holds only the parsed key: the text of the option is wiped at start-up.
    const std::string strKeySaved = strMasterNodePrivKey;
    // With the text gone, the announcement can only be signed with the parsed key in
    // activeMasternode.
    strMasterNodePrivKey.clear();
    RunSessionToLastSignature();
    uint256 hashFinal;
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // Taken before the last signature. The hash of a transaction covers its input scripts, so
        // adding a signature gives another one, which the check below relies on.
        hashFinal = CTransaction(VeilmixPool.finalTransaction).GetHash();
    }
    Peer(nPoolSize - 1).Send("vms", std::vector<CTxIn>{Signed(nPoolSize - 1)});
    Peer(nPoolSize - 1).PumpAll();

    // The signed joint transaction (its hash changed with the signatures) is in the memory pool.
    uint256 hashSigned;
    {
        LOCK(cs_main);
        ASSERT_EQ(1u, mapVeilmixBroadcastTxes.size());
        const CVeilmixBroadcastTx& vmtx = mapVeilmixBroadcastTxes.begin()->second;
        // The hash is taken from the stored announcement, because the pool has dropped its own
        // copy of the session by now.
        hashSigned = vmtx.tx.GetHash();
        EXPECT_NE(hashFinal, hashSigned);
        EXPECT_TRUE(mempool.exists(hashSigned));
        EXPECT_EQ(vinMasternode, vmtx.vin);
        std::string strError;
        // The signed text is the transaction's hash followed directly by the signing time, with
        // nothing in between. Any change to that format would make other nodes reject the
        // announcement.
        EXPECT_TRUE(VeilmixSigner.VerifyMessage(keyMasternode.GetPubKey(), vmtx.vchSig,
                                                hashSigned.ToString() + std::to_string(vmtx.sigTime), strError));
        EXPECT_EQ((size_t)nPoolSize, vmtx.tx.vin.size());
    }
    const std::vector<CSentMessage> msgs = Heard(*outsider);
    const std::vector<std::pair<bool, int>> vNotices = Notices(msgs);
    // Exactly one notice: two would tell the participants twice that the session ended.
    ASSERT_EQ(1u, vNotices.size());
    EXPECT_FALSE(vNotices[0].first);
    EXPECT_EQ(VeilmixMessageId::TransactionCreated, vNotices[0].second);
    // After the success notice the masternode is free for a new session: Idle, no id and no
    // collaterals left that could be charged.
    EXPECT_EQ(VeilmixPoolState::Idle, VeilmixPool.nState);
    EXPECT_EQ(0, VeilmixPool.sessionID);
    EXPECT_TRUE(VeilmixPool.vecSessionCollaterals.empty());

    {
        LOCK(cs_main);
        // Neither the announcement map nor the memory pool is covered by the guard, so both are
        // emptied by hand, or the next test would find this transaction. cs_main is held for both.
        mapVeilmixBroadcastTxes.clear();
        EmptyMempool();
    }
    strMasterNodePrivKey = strKeySaved;
}

TEST_F(veilmix_message_tests, a_session_without_the_masternode_key_is_not_announced)
{
    RunSessionToLastSignature();
    const CKey keySaved = activeMasternode.keyMasternode;
    // The key goes missing only after the other signatures are in, so the session gets as far as
    // the announcement and fails there.
    activeMasternode.keyMasternode = CKey();
    Peer(nPoolSize - 1).Send("vms", std::vector<CTxIn>{Signed(nPoolSize - 1)});
    Peer(nPoolSize - 1).PumpAll();
    activeMasternode.keyMasternode = keySaved;
    // Admitted, but without a signature nothing is announced; the time-out ends the session.
    EXPECT_EQ(VeilmixPoolState::Transmitting, VeilmixPool.nState);
    EXPECT_TRUE(Notices(Heard(*outsider)).empty());
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapVeilmixBroadcastTxes.empty());
        EmptyMempool();
    }
}

TEST_F(veilmix_message_tests, a_stalled_participant_is_charged_only_with_valid_collateral)
{
    // Every seat is taken but one participant never sends its entry.
    JoinAll();
    for (int i = 0; i + 1 < nPoolSize; i++)
        ASSERT_EQ(1, Submit(Peer(i), {CTxIn(vParticipants[i].outInput)}, Collateral(i), CheapOutputs(i)).nAccepted);
    // The same transaction the stalled participant joined with, since Collateral gives equal
    // results for equal arguments; its hash identifies the charge below.
    const CTransaction txStalled = Collateral(nPoolSize - 1);

    // The charge is drawn at random; enough tries make it as good as certain.
    auto ChargeUntilLogged = [&](const std::string& strLine) {
        // Stops at the first round that logs the charge, so one successful draw is made per call
        // and the relay count below can be exactly 1.
        for (int n = 0; n < 400; n++)
            if (CaptureLog([] { VeilmixPool.ChargeFees(); }).find(strLine) != std::string::npos) return true;
        return false;
    };
    const std::string strCharged = "didn't send transaction). charging fees.";
    ASSERT_TRUE(ChargeUntilLogged(strCharged));
    {
        LOCK(cs_main);
        EXPECT_TRUE(mempool.exists(txStalled.GetHash()));
    }
    auto Queued = [&]() {
        // The queue of inventory belongs to the connection and has its own lock.
        LOCK(outsider->pnode->cs_inventory);
        std::vector<CInv>& v = outsider->pnode->vInventoryToSend;
        size_t n = 0;
        for (const CInv& inv : v)
            n += inv.type == MSG_TX && inv.hash == txStalled.GetHash();
        // Counting also empties the queue, so the next call reports only what was queued since.
        v.clear();
        return n;
    };
    EXPECT_EQ(1u, Queued()) << "the charged collateral is relayed";

    // Already in the memory pool, the same collateral is refused there and not relayed again.
    ASSERT_TRUE(ChargeUntilLogged(strCharged));
    // The charge is logged again although nothing can be collected a second time; the log line
    // alone does not prove a payment.
    EXPECT_EQ(0u, Queued());
    {
        LOCK(cs_main);
        EmptyMempool();
    }
}

TEST_F(veilmix_message_tests, nobody_is_charged_when_every_participant_stalled)
{
    JoinAll();
    // The charge is random, so one quiet round would say little. 200 rounds make a pass by luck
    // very unlikely. The test before needs some entries to be in, while here nobody has sent one.
    for (int n = 0; n < 200; n++)
        EXPECT_EQ(std::string::npos, CaptureLog([] { VeilmixPool.ChargeFees(); }).find("charging fees."));
    LOCK(cs_main);
    EXPECT_EQ(0u, mempool.size());
    EmptyMempool();
}

TEST_F(veilmix_message_tests, queue_announcements_are_checked_stored_and_relayed)
{
    CKey keyOther;
    keyOther.MakeNewKey(true);
    const CTxIn vinOther(COutPoint(uint256(901), 0));
    const CService addrOther("127.0.0.30", 55700);
    ASSERT_TRUE(mnodeman.Add(ListedMasternode(vinOther, keyOther.GetPubKey(), addrOther)));
    // From here the node is an ordinary one that receives announcements; its own entry stays in
    // the list.
    fMasterNode = false;

    auto Announce = [&](int64_t nTime, bool fReady, const CKey& key, const CTxIn& vin) {
        CVeilmixQueue q(24, vin, nTime, fReady);
        std::string strError;
        // Signs with the key handed in instead of calling Sign, which refuses on a node that is no
        // masternode and would use the local key.
        EXPECT_TRUE(VeilmixSigner.SignMessage(q.GetSignatureMessage(), strError, q.vchSig, key));
        Peer(0).Send("vmq", q);
        Peer(0).PumpAll();
    };
    auto Stored = [] {
        LOCK(VeilmixPool.cs_Veilmix);
        return vecVeilmixQueue.size();
    };
    const int64_t nNow = GetTime();
    struct Case {
        std::string strWhat;
        int64_t nTime;
        bool fReady;
        const CKey* pkey;
        CTxIn vin;
    };
    CKey keyNobody;
    keyNobody.MakeNewKey(true);
    // Each row differs from a good announcement in one point: its age, its key, its input or its
    // ready flag.
    const std::vector<Case> vDropped = {
        {"31 seconds old", nNow - 31, false, &keyOther, vinOther},
        {"signed by another key", nNow, false, &keyNobody, vinOther},
        {"masternode not listed", nNow, false, &keyOther, CTxIn(COutPoint(uint256(902), 0))},
        {"ready, but no session", nNow, true, &keyOther, vinOther},
    };
    for (const Case& c : vDropped) {
        Announce(c.nTime, c.fReady, *c.pkey, c.vin);
        // The size is checked after each row, so a wrongly stored announcement is blamed on the
        // row that caused it.
        EXPECT_EQ(0u, Stored()) << c.strWhat;
    }
    EXPECT_EQ(0u, Count(Heard(*outsider), "vmq"));

    // Dated ten seconds ahead: taken, counted and relayed.
    int64_t nCountBefore;
    {
        LOCK(mnodeman.cs);
        // Compared as a difference, because the fixture may leave the counter at any value.
        nCountBefore = mnodeman.nVmqCount;
    }
    Announce(nNow + 10, false, keyOther, vinOther);
    EXPECT_EQ(1u, Stored());
    EXPECT_EQ(1u, Count(Heard(*outsider), "vmq"));
    {
        LOCK(mnodeman.cs);
        EXPECT_EQ(nCountBefore + 1, mnodeman.nVmqCount);
        const CMasternode* pmn = mnodeman.Find(vinOther);
        ASSERT_NE(nullptr, pmn);
        // The masternode is stamped with the new count. The check for joins that come too soon
        // works with the same two numbers, so they have to advance together.
        EXPECT_EQ(mnodeman.nVmqCount, pmn->nLastVmq);
        EXPECT_TRUE(pmn->fAllowFreeTx);
    }
    // A second one from the same masternode while the first is stored: dropped.
    Announce(nNow + 1, false, keyOther, vinOther);
    // The second one has another time and so another signature. It is dropped because its
    // masternode already has an announcement stored, not because it is a copy.
    EXPECT_EQ(1u, Stored());
    EXPECT_EQ(0u, Count(Heard(*outsider), "vmq"));

    // A ready announcement from another masternode than the chosen one: neither stored nor relayed.
    VeilmixPool.SetMixingMasternode(vinMasternode, CService("127.0.0.40", 55700));
    const std::string strLog = CaptureLog([&] { Announce(nNow, true, keyOther, vinOther); });
    // The log names the chosen masternode's address first and then the one the list gives for the
    // sender of the announcement.
    EXPECT_NE(std::string::npos, strLog.find("vmq - message doesn't match current Masternode - 127.0.0.40:55700 != 127.0.0.30:55700"));
    EXPECT_EQ(1u, Stored());
    EXPECT_EQ(0u, Count(Heard(*outsider), "vmq"));
}

TEST_F(veilmix_message_tests, status_updates_only_from_the_chosen_masternode_and_session)
{
    fMasterNode = false;
    fEnableVeilmix = true;
    // The chosen masternode is recognised by its address, so it gets that of peer 0. Updates from
    // peer 1 are then ignored without a line in the log.
    VeilmixPool.SetMixingMasternode(vinMasternode, Peer(0).pnode->addr);
    {
        LOCK(VeilmixPool.cs_Veilmix);
        VeilmixPool.sessionID = 500;
    }
    auto Status = [&](CScriptedPeer& p, int nSession, int nAccepted) {
        // Each status is read as the log of a window of its own: within one window the log limiter
        // holds back a peer's lines of a kind after the first few.
        g_peerLogLimiter.Clear();
        return CaptureLog([&] {
            // The fields are in the order in which Statuses reads them: session, state, entry
            // count, accepted flag and message id.
            p.Send("vmsu", nSession, (int)VeilmixPoolState::Queue, 1, nAccepted, (int)VeilmixMessageId::NoError);
            p.PumpAll();
        });
    };
    // The client's own session comes first, then the one in the message.
    const std::string strMismatch = "vmsu - message doesn't match current Veilmix session 500 501";
    EXPECT_NE(std::string::npos, Status(Peer(0), 501, -1).find(strMismatch));
    EXPECT_EQ(std::string::npos, Status(Peer(0), 501, 0).find(strMismatch)) << "a reply is taken whatever its session";
    EXPECT_EQ(std::string::npos, Status(Peer(0), 500, -1).find("doesn't match"));
    // Peer 1 sends the same foreign session that produced the mismatch line from peer 0. The
    // silence shows that the sender is checked before the session.
    EXPECT_EQ(std::string::npos, Status(Peer(1), 501, -1).find("doesn't match")) << "another peer is not heard";

    // A flag beyond -1, 0 and 1 is not a status: it would be summed into the accepted count.
    for (int nAccepted : {2, -2, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        int nBefore;
        {
            LOCK(VeilmixPool.cs_Veilmix);
            // Read just before each message, because earlier statuses may have changed it. The
            // extreme flags in the list would overflow the count if they were added.
            nBefore = VeilmixPool.nEntriesAccepted;
        }
        const std::string strLog = Status(Peer(0), 500, nAccepted);
        EXPECT_NE(std::string::npos, strLog.find("vmsu - invalid accepted flag")) << nAccepted << "\n" << strLog;
        LOCK(VeilmixPool.cs_Veilmix);
        EXPECT_EQ(nBefore, VeilmixPool.nEntriesAccepted) << nAccepted;
    }
}

TEST_F(veilmix_message_tests, maintenance_counts_only_synced_ticks)
{
    masternodeSync.ResetForTest();
    // The clock is one second more than three hours past the tip, so the node does not count as
    // synced and the step returns its argument: 0 stays 0 and 7 stays 7.
    SetMockTime(harness->Tip()->GetBlockTime() + 3 * 60 * 60 + 1);
    EXPECT_EQ(0u, VeilmixMaintenanceStep(0));
    EXPECT_EQ(7u, VeilmixMaintenanceStep(7));
    // The sync state is forgotten before the clock moves, so the result below follows from the
    // tip's new age of 60 seconds and not from the earlier answer.
    masternodeSync.ResetForTest();
    SetClockAfterTip();
    EXPECT_EQ(1u, VeilmixMaintenanceStep(0));
}

// ---------------------------------------------------------------------------------------------
// The client's side, with a wallet that answers as told.

/** A wallet for the client side whose answers the test sets. */
class CStubClientWallet : public CVeilmixClientWallet
{
public:
    // The defaults describe a wallet that is ready to mix, so a test changes just the one answer
    // it is about.
    bool fLocked = false, fCollateral = true, fUnconfirmedDenominated = false, fSelect = true;
    CAmount nAnonymized = 0, nAnonymizable = 500 * COIN, nDenominated = 500 * COIN;
    // The amounts behind whatever inputs are selected. They give the sets 8 and 16, the two values
    // a join request may ask for in these tests.
    std::vector<CAmount> vAmounts = {DENOM_10, DENOM_1};
    CMutableTransaction txCollateral;
    int nSigned = 0;

    bool IsLocked() const override { return fLocked; }
    bool HasCollateralInputs(bool) const override { return fCollateral; }
    CAmount GetAnonymizedBalance() const override { return nAnonymized; }
    CAmount GetAnonymizableBalance() const override { return nAnonymizable; }
    // Reports nothing unconfirmed, in line with the default of fUnconfirmedDenominated.
    CAmount GetDenominatedBalance(bool fUnconfirmed) const override { return fUnconfirmed ? 0 : nDenominated; }
    bool HasUnconfirmedDenominated() const override { return fUnconfirmedDenominated; }
    bool SelectCoinsVeil(CAmount, CAmount, std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet, int, int) const override
    {
        if (!fSelect) return false;
        // One made-up input that exists on no chain, worth one output of each of the two
        // denominations. That is enough for the client to ask for a session.
        vCoinsRet.push_back(CTxIn(COutPoint(uint256(5), 0)));
        nValueRet = DENOM_10 + DENOM_1;
        return true;
    }
    // Refuses outright, so a step that passes in these tests does not depend on finding coins by
    // denomination.
    bool SelectCoinsByDenominations(int, CAmount, CAmount, std::vector<CTxIn>&, CAmount&, int, int) const override
    {
        return false;
    }
    void ConvertList(const std::vector<CTxIn>&, std::vector<CAmount>& vecAmounts) const override { vecAmounts = vAmounts; }
    bool CreateCollateralTransaction(CMutableTransaction& tx, std::string&) override
    {
        // Hands out the transaction SetUp stored, so its hash is known when the join request is
        // checked.
        tx = txCollateral;
        return true;
    }
    bool CreateDenominated(CAmount) override { return false; }
    bool MakeCollateralAmounts() override { return false; }
    bool SignInput(CMutableTransaction& tx, unsigned int nIn, const CScript&) const override
    {
        // No real signature: a script that is easy to recognise in the message sent to the
        // masternode.
        tx.vin[nIn].scriptSig = CScript() << OP_TRUE;
        // The interface makes this method const, yet the test needs the number of calls, hence the
        // cast.
        const_cast<CStubClientWallet*>(this)->nSigned++;
        return true;
    }
    std::string PrepareVeilmixDenominate(int, int) override { return "not here"; }
};

class veilmix_client_tests : public veilmix_message_tests
{
protected:
    CStubClientWallet wallet;
    // Differs from vinMasternode, the input under which the base fixture listed this node itself.
    CTxIn vinChosen = CTxIn(COutPoint(uint256(888), 0));
    std::vector<CTxIn> vReleased;
    int nAnonymizeSaved = 0;

    void SetUp() override
    {
        // The base sets the node up as a masternode; the lines after it switch the role, so they
        // have to come second.
        veilmix_message_tests::SetUp();
        fMasterNode = false;
        fEnableVeilmix = true;
        nAnonymizeSaved = nAnonymizeTLXAmount;
        nAnonymizeTLXAmount = 1000;
        // The only masternode of the list is the scripted peer 0.
        mnodeman.Remove(vinMasternode);
        // With peer 0's address in the list, the client's requests go to a connection whose
        // messages the test can read. Being the only entry, it is also the only one a random
        // choice can give.
        ASSERT_TRUE(mnodeman.Add(ListedMasternode(vinChosen, keyMasternode.GetPubKey(), Peer(0).pnode->addr)));
        wallet.txCollateral = CMutableTransaction(Collateral(0));
        // The pool gets a plain pointer to a member of this fixture, so TearDown must take it back
        // before the fixture is destroyed.
        VeilmixPool.SetClientWallet(&wallet);
        VeilmixPool.SetWalletUnlocker([this](const std::vector<CTxIn>& vin) {
            vReleased.insert(vReleased.end(), vin.begin(), vin.end());
            return true;
        });
        LOCK(VeilmixPool.cs_Veilmix);
        vecMasternodesUsed.clear();
    }
    void TearDown() override
    {
        // Taken back first, so that nothing in the rest of the teardown can reach the stub.
        VeilmixPool.SetClientWallet(nullptr);
        nAnonymizeTLXAmount = nAnonymizeSaved;
        {
            LOCK(VeilmixPool.cs_Veilmix);
            vecMasternodesUsed.clear();
        }
        veilmix_message_tests::TearDown();
    }

    /** The client's own entry, spending participant 0's input into its cheap outputs. */
    void SetOwnEntry()
    {
        LOCK(VeilmixPool.cs_Veilmix);
        CTxIn in(vParticipants[0].outInput);
        // The script of the output being spent, which signing the input needs and the joint
        // transaction does not carry.
        in.prevPubKey = vParticipants[0].Script();
        CVeilmixEntry e;
        e.Add({in}, 0, Collateral(0), CheapOutputs(0));
        VeilmixPool.vecEntries.push_back(e);
        // The same input is reserved, as it is while a session runs; the tests check that it comes
        // back through vReleased.
        VeilmixPool.vecLockedCoins = {in};
        // The tests address this session by its id: messages with 77 are for it, and 78 is used
        // for a foreign one.
        VeilmixPool.sessionID = 77;
        VeilmixPool.nState = VeilmixPoolState::Signing;
        VeilmixPool.SetMixingMasternode(vinChosen, Peer(0).pnode->addr);
    }
};

TEST_F(veilmix_client_tests, the_automatic_step_says_why_it_does_not_mix)
{
    struct Case {
        std::string strWhat;
        std::function<void()> fnSet;
        std::string strResult;
    };
    // Each row spoils one condition of a wallet that could mix and names the reason expected for
    // it. The lambdas change the fixture itself, so the loop has to undo them.
    const std::vector<Case> vCases = {
        {"wallet locked", [&] { wallet.fLocked = true; }, "Wallet is locked."},
        {"no masternodes", [&] { mnodeman.Clear(); }, "No Masternodes detected."},
        {"no funds to mix", [&] { nAnonymizeTLXAmount = 2; }, "No funds detected in need of denominating."},
        {"too little without collateral outputs",
         [&] {
             wallet.fCollateral = false;
             wallet.nAnonymizable = 50 * COIN;
         },
         "No funds detected in need of denominating."},
        {"no inputs",
         [&] { wallet.fSelect = false; }, "Can't denominate: no compatible inputs left."},
        {"unconfirmed denominations", [&] { wallet.fUnconfirmedDenominated = true; },
         "Found unconfirmed denominated outputs, will wait till they confirm to continue."},
    };
    for (const Case& c : vCases) {
        // A copy of all answers, assigned back after the row. The pool's pointer stays good,
        // because the wallet object itself does not move.
        const CStubClientWallet walletSaved = wallet;
        c.fnSet();
        EXPECT_FALSE(VeilmixPool.DoAutomaticDenominating(false)) << c.strWhat;
        EXPECT_EQ(c.strResult, VeilmixPool.strAutoResult) << c.strWhat;
        wallet = walletSaved;
        nAnonymizeTLXAmount = 1000;
        // Only the row without masternodes empties the list; adding the entry in the other rows
        // too would fail on a duplicate.
        if (mnodeman.size() == 0)
            ASSERT_TRUE(mnodeman.Add(ListedMasternode(vinChosen, keyMasternode.GetPubKey(), Peer(0).pnode->addr)));
        // A row may have left the pool part of the way into a session; the next one has to start
        // from Idle.
        CPoolStateGuard::ResetPool();
    }

    // Mixing switched off, or a masternode: nothing happens and nothing is said.
    VeilmixPool.strAutoResult = "before";
    fEnableVeilmix = false;
    EXPECT_FALSE(VeilmixPool.DoAutomaticDenominating(false));
    fEnableVeilmix = true;
    fMasterNode = true;
    EXPECT_FALSE(VeilmixPool.DoAutomaticDenominating(false));
    fMasterNode = false;
    // The earlier text is still there, so both calls returned before giving a reason.
    EXPECT_EQ("before", VeilmixPool.strAutoResult);

    // Another thread holds the pool: the step does not wait for it.
    std::promise<void> held, release;
    std::thread t([&] {
        LOCK(VeilmixPool.cs_Veilmix);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // Had the step waited for the lock, the test would hang here: the holder lets go only after
    // this call has returned.
    EXPECT_FALSE(VeilmixPool.DoAutomaticDenominating(false));
    release.set_value();
    t.join();
    // This refusal does leave a reason, unlike the two above.
    EXPECT_EQ("Lock is already in place.", VeilmixPool.strAutoResult);
}

TEST_F(veilmix_client_tests, the_automatic_step_asks_a_random_masternode_to_join)
{
    Peer(0).Take();
    ASSERT_TRUE(VeilmixPool.DoAutomaticDenominating(false)) << VeilmixPool.strAutoResult;
    EXPECT_EQ("Mixing in progress...", VeilmixPool.strAutoResult);
    // The client is already in this state when it has only asked; the masternode has not answered
    // yet.
    EXPECT_EQ(VeilmixPoolState::AcceptingEntries, VeilmixPool.nState);
    CTxIn vin;
    CService addr;
    ASSERT_TRUE(VeilmixPool.GetMixingMasternode(vin, addr));
    EXPECT_EQ(vinChosen, vin);
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // The masternode asked is remembered at once, before it is known whether it accepts.
        ASSERT_EQ(1u, vecMasternodesUsed.size());
        EXPECT_EQ(vinChosen, vecMasternodesUsed[0]);
    }

    // The request went to that masternode: one of our denominations and our collateral.
    Peer(0).PumpAll(1000, true);
    bool fJoin = false;
    for (const CSentMessage& msg : Peer(0).Take()) {
        if (msg.strCommand != "vma") continue;
        CDataStream ss = msg.Stream();
        int nDenom = 0;
        CTransaction tx;
        ss >> nDenom >> tx;
        // The request holds a single bit, drawn from the two amounts the stub wallet reports, not
        // the sum 24.
        EXPECT_TRUE(nDenom == 8 || nDenom == 16) << nDenom;
        // The collateral sent is the wallet's, unchanged: the hash covers its signature too.
        EXPECT_EQ(Collateral(0).GetHash(), tx.GetHash());
        fJoin = true;
    }
    EXPECT_TRUE(fJoin);

    // The masternode's acceptance puts the client in its queue with the session's id.
    Peer(0).Send("vmsu", 4242, (int)VeilmixPoolState::AcceptingEntries, 0, 1, (int)VeilmixMessageId::NoError);
    Peer(0).PumpAll();
    EXPECT_EQ(4242, VeilmixPool.sessionID);
    EXPECT_TRUE(VeilmixPool.fSessionMasternodeFound);
    // The update names another state, AcceptingEntries, but an accepted join puts the client in
    // the queue. It leaves the queue later, when the session is ready.
    EXPECT_EQ(VeilmixPoolState::Queue, VeilmixPool.nState);

    // With a session found, the next step waits for it.
    EXPECT_FALSE(VeilmixPool.DoAutomaticDenominating(false));
    // The step returns false, yet the text stays that of a running session, so the return value
    // alone does not mean that mixing failed.
    EXPECT_EQ("Mixing in progress...", VeilmixPool.strAutoResult);
}

TEST_F(veilmix_client_tests, status_updates_move_the_client)
{
    struct Case {
        int nState, nAccepted, nMessageId, nSession;
        unsigned int nStateAfter;
        int nSessionAfter;
    };
    // A flag of -1 only passes on the state. With 1 the client enters the queue and takes over the
    // session id, if one is given: 31 is kept, 0 leaves it at 0. With 0 it goes to Error and the
    // id is cleared, even though the message named 31.
    const std::vector<Case> vCases = {
        {VeilmixPoolState::Queue, -1, VeilmixMessageId::NoError, 0, VeilmixPoolState::Queue, 0},
        {VeilmixPoolState::Queue, 1, VeilmixMessageId::NoError, 31, VeilmixPoolState::Queue, 31},
        {VeilmixPoolState::AcceptingEntries, 1, VeilmixMessageId::EntryAdded, 0, VeilmixPoolState::Queue, 0},
        {VeilmixPoolState::Signing, 0, VeilmixMessageId::FeeTooHigh, 31, VeilmixPoolState::Error, 0},
    };
    for (const Case& c : vCases) {
        CPoolStateGuard::ResetPool();
        EXPECT_TRUE(VeilmixPool.StatusUpdate(c.nState, 2, c.nAccepted, c.nMessageId, c.nSession));
        EXPECT_EQ(c.nStateAfter, VeilmixPool.nState) << c.nState << " " << c.nAccepted;
        EXPECT_EQ(c.nSessionAfter, VeilmixPool.sessionID) << c.nState << " " << c.nAccepted;
        // The entry count is taken over in every row, also with a refusal.
        EXPECT_EQ(2u, VeilmixPool.nEntriesCount);
    }
    // These texts come from the last row, the refusal, whose state also serves the check that
    // follows.
    EXPECT_EQ(CVeilmixPool::GetMessageByID(VeilmixMessageId::FeeTooHigh), VeilmixPool.strLastMessage);
    EXPECT_EQ("Masternode: " + CVeilmixPool::GetMessageByID(VeilmixMessageId::FeeTooHigh), VeilmixPool.strAutoResult);
    // In Error, and on a masternode, updates change nothing.
    EXPECT_FALSE(VeilmixPool.StatusUpdate(VeilmixPoolState::Queue, 0, 1, VeilmixMessageId::NoError, 5));
    CPoolStateGuard::ResetPool();
    fMasterNode = true;
    EXPECT_FALSE(VeilmixPool.StatusUpdate(VeilmixPoolState::Queue, 0, 1, VeilmixMessageId::NoError, 5));
    // The ignored update named session 5, which must not have been stored.
    EXPECT_EQ(0, VeilmixPool.sessionID);
}

TEST_F(veilmix_client_tests, the_client_signs_only_a_joint_transaction_that_pays_it_in_full)
{
    // One that pays every own output: the own input is signed and sent back.
    SetOwnEntry();
    CMutableTransaction txJoint;
    // Another participant's input comes first, so the client has to find its own by outpoint;
    // signing index 0 would be wrong.
    txJoint.vin.push_back(CTxIn(vParticipants[1].outInput));
    txJoint.vin.push_back(CTxIn(vParticipants[0].outInput));
    txJoint.vout = CheapOutputs(1);
    // The client's outputs follow the other participant's. Having them at the end is what lets the
    // second half of the test drop one with pop_back.
    for (const CTxOut& out : CheapOutputs(0))
        txJoint.vout.push_back(out);
    Peer(0).Take();
    Peer(0).Send("vmf", 77, CTransaction(txJoint));
    Peer(0).PumpAll(1000, true);
    // Two inputs, one signature: the other participant's input is not touched.
    EXPECT_EQ(1, wallet.nSigned);
    bool fSigs = false;
    for (const CSentMessage& msg : Peer(0).Take()) {
        if (msg.strCommand != "vms") continue;
        CDataStream ss = msg.Stream();
        std::vector<CTxIn> sigs;
        ss >> sigs;
        // Only the client's own input goes back, not the whole list of the joint transaction.
        ASSERT_EQ(1u, sigs.size());
        EXPECT_EQ(vParticipants[0].outInput, sigs[0].prevout);
        EXPECT_EQ(CScript() << OP_TRUE, sigs[0].scriptSig);
        fSigs = true;
    }
    EXPECT_TRUE(fSigs);

    // One that drops an own output: nothing signed, the session ends and the input is released.
    CPoolStateGuard::ResetPool();
    // Forgets whatever the first half and the reset released, so the count at the end belongs to
    // the refused transaction alone.
    vReleased.clear();
    SetOwnEntry();
    txJoint.vout.pop_back();
    // Called directly, because the return value is of interest and the message handler would not
    // show it.
    EXPECT_FALSE(VeilmixPool.SignFinalTransaction(CTransaction(txJoint), Peer(0).pnode));
    // Still the one signature from the first half.
    EXPECT_EQ(1, wallet.nSigned);
    EXPECT_TRUE(VeilmixPool.vecEntries.empty());
    // A joint transaction that pays too little ends the session at once rather than leaving the
    // inputs reserved until a time-out.
    EXPECT_EQ(VeilmixPoolState::Idle, VeilmixPool.nState);
    ASSERT_EQ(1u, vReleased.size());
    EXPECT_EQ(vParticipants[0].outInput, vReleased[0].prevout);
}

TEST_F(veilmix_client_tests, every_end_of_a_session_releases_the_reserved_inputs)
{
    struct Case {
        bool fError;
        int nMessageId;
    };
    // Failure and success have to release the inputs alike; only the message shown to the user
    // differs.
    for (const Case& c : {Case{true, VeilmixMessageId::TransactionInvalid}, Case{false, VeilmixMessageId::TransactionCreated}}) {
        CPoolStateGuard::ResetPool();
        vReleased.clear();
        SetOwnEntry();
        // A notice for another session is not ours.
        Peer(0).Send("vmc", 78, c.fError, c.nMessageId);
        Peer(0).PumpAll();
        // The foreign notice leaves the reserved inputs alone, and the one for session 77 that
        // follows must still work.
        EXPECT_TRUE(vReleased.empty());
        Peer(0).Send("vmc", 77, c.fError, c.nMessageId);
        Peer(0).PumpAll();
        // Exactly one input, the one SetOwnEntry reserved: released, and not twice.
        EXPECT_EQ(1u, vReleased.size()) << c.fError;
        EXPECT_TRUE(VeilmixPool.vecLockedCoins.empty());
        EXPECT_EQ(VeilmixPoolState::Idle, VeilmixPool.nState);
        EXPECT_EQ(CVeilmixPool::GetMessageByID(c.nMessageId), VeilmixPool.strLastMessage);
    }

    // A signing time-out too.
    CPoolStateGuard::ResetPool();
    vReleased.clear();
    SetOwnEntry();
    // A client waits for the signing limit plus its own lag, so the clock goes one millisecond
    // past their sum.
    g_nTestMillis += VEILMIX_SIGNING_TIMEOUT_MS + VEILMIX_CLIENT_LAG_MS + 1;
    VeilmixPool.CheckTimeout();
    EXPECT_EQ(1u, vReleased.size());
    // A time-out leaves the client in Error for a while, unlike a notice, which takes it straight
    // to Idle.
    EXPECT_EQ(VeilmixPoolState::Error, VeilmixPool.nState);
}

TEST_F(veilmix_client_tests, status_texts)
{
    struct Case {
        unsigned int nState;
        std::string strText;
    };
    {
        LOCK(VeilmixPool.cs_Veilmix);
        // One text for both Error and Success: GetStatus puts whatever message came last into
        // either sentence.
        VeilmixPool.strLastMessage = "Signing timed out.";
    }
    const std::vector<Case> vCases = {
        {VeilmixPoolState::Idle, "Veilmix is idle."},
        {VeilmixPoolState::Finalizing, "Finalizing transaction."},
        {VeilmixPoolState::Transmitting, "Transmitting final transaction."},
        {VeilmixPoolState::Error, "Veilmix request incomplete: Signing timed out. Will retry..."},
        {VeilmixPoolState::Success, "Veilmix request complete: Signing timed out."},
        {42, "Unknown state: id = 42"},
    };
    for (const Case& c : vCases) {
        {
            LOCK(VeilmixPool.cs_Veilmix);
            // Written directly, which also allows the value 42 that no real state has.
            VeilmixPool.nState = c.nState;
        }
        EXPECT_EQ(c.strText, VeilmixPool.GetStatus());
    }
    // Too soon after the last mixing action, the reason the automatic step gave.
    LOCK(VeilmixPool.cs_Veilmix);
    VeilmixPool.strAutoResult = "the reason";
    // The last success is set to the tip's height, so no block has passed since, while 1000 are
    // required. GetStatus then returns the automatic step's reason whatever the state, here the 42
    // left over from the loop.
    VeilmixPool.nMinBlockSpacing = 1000;
    VeilmixPool.nLastSuccessHeight = harness->Tip()->nHeight;
    EXPECT_EQ("the reason", VeilmixPool.GetStatus());
    // The spacing is not among the values the guard saves, so it is set back here.
    VeilmixPool.nMinBlockSpacing = 0;
    VeilmixPool.nLastSuccessHeight = 0;
}

} // namespace
