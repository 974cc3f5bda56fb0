/*
 * Tests the masternode entry together with the code around it: message signing, the state check
 * under a mocked clock, the cache format, hashes, scores, payment times and updates from
 * announcements. Tests that need blocks or a real collateral run on the fixture's harness chain,
 * while the others build entries by hand. Expected values are mostly worked out a second way, byte
 * by byte or with small 256-bit helpers, and then compared with the result. The mocked clock, the
 * selected network, mnodeman and masternodePayments are global, so what one step leaves in them
 * decides what the next one sees.
 */
#include "masternode.h"

#include "base58.h"
#include "chain_harness.h"
#include "masternode_fixture.h"
#include "hash.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternodeman.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Ping ages are counted back from this fixed time, which makes the limits testable to the second.
const int64_t NOW = 1600000000;

// ---- The message signer ----

TEST(veilmix_signer_tests, round_trip_and_key_forms)
{
    CKey key;
    key.MakeNewKey(true);
    CKey keyUncompressed;
    // The same secret with the uncompressed public key form; the serialized key differs, and so
    // does the key id hashed from it.
    keyUncompressed.SetFromBytes(key.begin(), key.end(), false);

    std::string strError;
    std::vector<unsigned char> vchSig, vchSig2;
    ASSERT_TRUE(VeilmixSigner.SignMessage("masternode ping", strError, vchSig, key));
    // A compact signature: one header byte, then two 32-byte numbers. The header tells which key
    // to recover and in which form.
    EXPECT_EQ(65u, vchSig.size());
    // The key signs with a deterministic nonce; an earlier content of the vector is replaced.
    vchSig2.assign(3, 9);
    ASSERT_TRUE(VeilmixSigner.SignMessage("masternode ping", strError, vchSig2, key));
    EXPECT_EQ(vchSig, vchSig2);

    EXPECT_TRUE(VeilmixSigner.VerifyMessage(key.GetPubKey(), vchSig, "masternode ping", strError));
    // The same key in the other form has another key id: no match, and no error text.
    EXPECT_FALSE(VeilmixSigner.VerifyMessage(keyUncompressed.GetPubKey(), vchSig, "masternode ping", strError));
    EXPECT_EQ("", strError);
    // And the other way round.
    ASSERT_TRUE(VeilmixSigner.SignMessage("masternode ping", strError, vchSig2, keyUncompressed));
    EXPECT_TRUE(VeilmixSigner.VerifyMessage(keyUncompressed.GetPubKey(), vchSig2, "masternode ping", strError));
    EXPECT_FALSE(VeilmixSigner.VerifyMessage(key.GetPubKey(), vchSig2, "masternode ping", strError));
    EXPECT_EQ("", strError);

    // One byte of the text changed: the signature recovers some other key, or none.
    strError.clear();
    const bool fOk = VeilmixSigner.VerifyMessage(key.GetPubKey(), vchSig, "masternode pinh", strError);
    EXPECT_FALSE(fOk);
    EXPECT_TRUE(strError.empty() || strError == "Error recovering public key.");

    // No bytes at all, and 64 bytes, one short of a compact signature: recovery fails on the
    // length, before any key is compared.
    for (const std::vector<unsigned char>& vchBad : {std::vector<unsigned char>(), std::vector<unsigned char>(64, 1)}) {
        strError.clear();
        EXPECT_FALSE(VeilmixSigner.VerifyMessage(key.GetPubKey(), vchBad, "masternode ping", strError));
        EXPECT_EQ("Error recovering public key.", strError);
    }

    // An invalid key cannot sign.
    strError.clear();
    EXPECT_FALSE(VeilmixSigner.SignMessage("masternode ping", strError, vchSig, CKey()));
    EXPECT_EQ("Signing failed.", strError);
}

TEST(veilmix_signer_tests, secrets_of_the_selected_network_only)
{
    CKey key;
    key.MakeNewKey(true);
    // The text form carries the prefix of the network selected at that moment, so one key gives
    // two different strings here.
    SelectParams(CBaseChainParams::MAIN);
    const std::string strMain = CNorvaneSecret(key).ToString();
    SelectParams(CBaseChainParams::REGTEST);
    const std::string strRegtest = CNorvaneSecret(key).ToString();

    CKey keyOut;
    CPubKey pubkeyOut;
    std::string strError;
    // Regtest is still selected at this point, so its string is accepted and the main network's
    // string below is refused.
    EXPECT_TRUE(VeilmixSigner.SetKey(strRegtest, strError, keyOut, pubkeyOut));
    EXPECT_EQ("", strError);
    EXPECT_EQ(key.GetPubKey(), pubkeyOut);
    EXPECT_TRUE(keyOut.IsCompressed());

    EXPECT_FALSE(VeilmixSigner.SetKey(strMain, strError, keyOut, pubkeyOut));
    EXPECT_EQ("Invalid private key.", strError);
    EXPECT_FALSE(VeilmixSigner.GetKeysFromSecret("not a secret", keyOut, pubkeyOut));
    // The selection is global; the tests that follow expect the unit-test network.
    SelectParams(CBaseChainParams::UNITTEST);
}

// ---- A harness chain with a collateral ----

class masternode_chain_tests : public CMasternodeChainFixture
{
};

CMutableTransaction Pay(const COutPoint& prevout, const std::vector<CTxOut>& vout) { return PayFrom(prevout, vout); }

TEST_F(masternode_chain_tests, vin_associated_with_pubkey)
{
    CKey key;
    key.MakeNewKey(true);
    const CScript payee = GetScriptForDestination(key.GetPubKey().GetID());
    // The collateral at index 1, the input naming index 0 (change): still associated.
    const CTransaction txGood = SpendPremine({CTxOut(5 * COIN, CChainHarness::CoinbaseScript()), CTxOut(1000 * COIN, payee)});
    // One unit above 1000 coins. It is refused, so the amount has to match exactly and is not a
    // minimum.
    const CTransaction txOff = SpendPremine({CTxOut(1000 * COIN + 1, payee)});
    // The right amount paid to a script that is not the key's.
    const CTransaction txOther = SpendPremine({CTxOut(1000 * COIN, CChainHarness::CoinbaseScript())});

    CKey keyOther;
    keyOther.MakeNewKey(true);
    EXPECT_TRUE(VeilmixSigner.IsVinAssociatedWithPubkey(CTxIn(COutPoint(txGood.GetHash(), 0)), key.GetPubKey()));
    EXPECT_FALSE(VeilmixSigner.IsVinAssociatedWithPubkey(CTxIn(COutPoint(txGood.GetHash(), 0)), keyOther.GetPubKey()));
    EXPECT_FALSE(VeilmixSigner.IsVinAssociatedWithPubkey(CTxIn(COutPoint(txOff.GetHash(), 0)), key.GetPubKey()));
    EXPECT_FALSE(VeilmixSigner.IsVinAssociatedWithPubkey(CTxIn(COutPoint(txOther.GetHash(), 0)), key.GetPubKey()));
    EXPECT_FALSE(VeilmixSigner.IsVinAssociatedWithPubkey(CTxIn(COutPoint(uint256(std::string("77")), 0)), key.GetPubKey()));
}

TEST_F(masternode_chain_tests, check_states_under_the_clock)
{
    const CTransaction txCollateral = SpendPremine({CTxOut(1000 * COIN, CChainHarness::CoinbaseScript())});
    const CTxIn vin(COutPoint(txCollateral.GetHash(), 0));
    const CTxIn vinMissing(COutPoint(uint256(std::string("77")), 0));

    // Marks a row without a ping, so -1 cannot serve as an age; the row with a ping from the
    // future uses -100 instead.
    const int64_t NO_PING = -1;
    // A state is worked out anew from the ping's age: up to 7199 s the entry is enabled, from 7200
    // s expired, from 7800 s due for removal, and without a ping it is due at once. Hence an
    // expired entry with a fresh ping is enabled again. VIN_SPENT is the exception and stays,
    // whatever the ping says.
    const struct {
        const char* pszCase;
        const CTxIn& vin;
        int64_t nPingAge;
        bool fSkipInputCheck;
        int nStateBefore;
        int nStateAfter;
    } cases[] = {
        {"no ping", vin, NO_PING, false, MASTERNODE_ENABLED, MASTERNODE_REMOVE},
        {"fresh ping", vin, 0, false, MASTERNODE_EXPIRED, MASTERNODE_ENABLED},
        {"pre-enabled, fresh ping", vin, 0, false, MASTERNODE_PRE_ENABLED, MASTERNODE_ENABLED},
        {"ping 7199 s old", vin, 7199, false, MASTERNODE_ENABLED, MASTERNODE_ENABLED},
        {"ping 7200 s old", vin, 7200, false, MASTERNODE_ENABLED, MASTERNODE_EXPIRED},
        {"ping 7799 s old", vin, 7799, false, MASTERNODE_ENABLED, MASTERNODE_EXPIRED},
        {"ping 7800 s old", vin, 7800, false, MASTERNODE_ENABLED, MASTERNODE_REMOVE},
        {"ping from the future", vin, -100, false, MASTERNODE_ENABLED, MASTERNODE_ENABLED},
        {"collateral missing", vinMissing, 0, false, MASTERNODE_ENABLED, MASTERNODE_VIN_SPENT},
        {"collateral missing, input check skipped", vinMissing, 0, true, MASTERNODE_ENABLED, MASTERNODE_ENABLED},
        {"spent stays spent", vin, 0, false, MASTERNODE_VIN_SPENT, MASTERNODE_VIN_SPENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // A new entry for each row has never been checked, so the unforced Check below is not held
        // back by an earlier one.
        CMasternode mn;
        mn.vin = c.vin;
        mn.nState = c.nStateBefore;
        mn.fSkipInputCheck = c.fSkipInputCheck;
        if (c.nPingAge != NO_PING) mn.lastPing = PingAt(c.vin, NOW - c.nPingAge);
        mn.Check();
        EXPECT_EQ(c.nStateAfter, mn.nState);
        EXPECT_EQ(c.nStateAfter == MASTERNODE_ENABLED, mn.IsEnabled());
    }

    // Ping times and clocks at the ends of the 64-bit range, as mncache.dat or a peer may hold
    // them: the difference is taken without overflow, so a ping from the dawn of time is old.
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    // A plain subtraction would fail here: NOW minus the lowest value is 1600000000 + 2^63, which
    // does not fit in 64 bits, and a wrapped, negative age would make the oldest ping look like
    // one from the future. The last two rows show that the window excludes its own length: an age
    // equal to it is outside, one second less is inside.
    const struct {
        const char* pszCase;
        int64_t nPingTime;
        int64_t nNow;
        bool fWithin;
    } extremes[] = {
        {"lowest ping time, now", nMin, NOW, false},
        {"lowest ping time but one, now", nMin + 1, NOW, false},
        {"negative ping time, highest clock", -1, nMax, false},
        {"lowest ping time, highest clock", nMin, nMax, false},
        {"highest ping time, lowest clock", nMax, nMin, true},
        {"highest ping time, now", nMax, NOW, true},
        {"ping one window ago, now", NOW - MASTERNODE_REMOVAL_SECONDS, NOW, false},
        {"ping just inside the window, now", NOW - MASTERNODE_REMOVAL_SECONDS + 1, NOW, true},
    };
    for (const auto& c : extremes) {
        SCOPED_TRACE(c.pszCase);
        CMasternode mn;
        mn.vin = vin;
        mn.lastPing = PingAt(vin, c.nPingTime);
        EXPECT_EQ(c.fWithin, mn.IsPingedWithin(MASTERNODE_REMOVAL_SECONDS, c.nNow));
        // Check reads the mocked clock and takes no time of its own, so only the rows set at NOW
        // can go through it.
        if (c.nNow == NOW) {
            mn.Check(true);
            if (!c.fWithin) EXPECT_EQ(MASTERNODE_REMOVE, mn.nState);
        }
    }

    // Once checked, an unforced Check within 5 s does nothing, even past the expiry; a forced one
    // runs at once, and a copy checks again at once.
    CMasternode mn;
    mn.vin = vin;
    mn.lastPing = PingAt(vin, NOW - 7199);
    mn.Check();
    ASSERT_EQ(MASTERNODE_ENABLED, mn.nState);
    // The ping is now 7203 s old, past the limit of 7200, but the last check was 4 s ago, so the
    // state is not worked out again.
    SetMockTime(NOW + 4);
    mn.Check();
    EXPECT_EQ(MASTERNODE_ENABLED, mn.nState);
    CMasternode copy(mn);
    copy.Check();
    EXPECT_EQ(MASTERNODE_EXPIRED, copy.nState);
    mn.Check(true);
    EXPECT_EQ(MASTERNODE_EXPIRED, mn.nState);
    // The ping's age is 7199 + 601 = 7800 s, exactly the removal limit, and the forced check at
    // NOW + 4 is 597 s back, so an unforced one runs.
    SetMockTime(NOW + 601);
    mn.Check();
    EXPECT_EQ(MASTERNODE_REMOVE, mn.nState);

    // The collateral spent in a block: VIN_SPENT, and a fresh ping does not bring it back.
    SetMockTime(NOW);
    CMasternode mnSpent;
    mnSpent.vin = vin;
    mnSpent.lastPing = PingAt(vin, NOW);
    mnSpent.Check(true);
    ASSERT_EQ(MASTERNODE_ENABLED, mnSpent.nState);
    // Spends the 1000 coins and returns 999, leaving one as the fee. Once the block is connected
    // the collateral is gone from the coin set.
    ASSERT_TRUE(harness->MineBlock({Pay(vin.prevout, {CTxOut(999 * COIN, CChainHarness::CoinbaseScript())})}));
    mnSpent.Check(true);
    EXPECT_EQ(MASTERNODE_VIN_SPENT, mnSpent.nState);
    mnSpent.lastPing = PingAt(vin, NOW + 1);
    mnSpent.Check(true);
    EXPECT_EQ(MASTERNODE_VIN_SPENT, mnSpent.nState);
}

TEST_F(masternode_chain_tests, count_enabled_skips_old_protocols)
{
    const struct {
        // The fourth entry has a current protocol but a ping 7200 s old, which is the first age
        // that counts as expired.
        int nProtocolVersion;
        int64_t nPingAge;
    } entries[] = {{70719, 0}, {70717, 0}, {70716, 0}, {70719, 7200}};
    for (size_t i = 0; i < sizeof(entries) / sizeof(entries[0]); i++) {
        CMasternode mn;
        // One made-up hash with a running index gives four different outpoints. None of them
        // exists on the chain, hence the skipped input check.
        mn.vin = CTxIn(COutPoint(uint256(std::string("99")), (uint32_t)i));
        mn.fSkipInputCheck = true;
        mn.nProtocolVersion = entries[i].nProtocolVersion;
        mn.lastPing = PingAt(mn.vin, NOW - entries[i].nPingAge);
        ASSERT_TRUE(mnodeman.Add(mn));
    }
    // Payment protocol 70717 while SPORK_10 is off: the too old and the expired one do not count.
    EXPECT_EQ(2, mnodeman.CountEnabled());
    // With a minimum of 70719 the first entry alone is left. With 0 below, the first three count
    // and the expired one still does not.
    EXPECT_EQ(1, mnodeman.CountEnabled(70719));
    EXPECT_EQ(3, mnodeman.CountEnabled(0));
}

TEST(masternode_tests, status_texts)
{
    // The two texts come from separate mappings with different fallbacks. Status() answers ACTIVE
    // for a state it has no word for, even 9 or -1, while GetStatus() answers UNKNOWN.
    const struct {
        int nState;
        const char* pszStatus;
        const char* pszShown;
    } cases[] = {
        {MASTERNODE_PRE_ENABLED, "ACTIVE", "PRE_ENABLED"},
        {MASTERNODE_ENABLED, "ENABLED", "ENABLED"},
        {MASTERNODE_EXPIRED, "EXPIRED", "EXPIRED"},
        {MASTERNODE_OUTPOINT_SPENT, "ACTIVE", "OUTPOINT_SPENT"},
        {MASTERNODE_REMOVE, "REMOVE", "REMOVE"},
        {MASTERNODE_WATCHDOG_EXPIRED, "ACTIVE", "WATCHDOG_EXPIRED"},
        {MASTERNODE_POSE_BAN, "ACTIVE", "POSE_BAN"},
        // The window must not show a spent collateral as anything alive.
        {MASTERNODE_VIN_SPENT, "VIN_SPENT", "OUTPOINT_SPENT"},
        {MASTERNODE_POS_ERROR, "POS_ERROR", "UNKNOWN"},
        {9, "ACTIVE", "UNKNOWN"},
        {-1, "ACTIVE", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        CMasternode mn;
        mn.nState = c.nState;
        EXPECT_EQ(c.pszStatus, mn.Status()) << c.nState;
        EXPECT_EQ(c.pszShown, mn.GetStatus()) << c.nState;
    }
}

TEST(masternode_tests, construction_and_assignment)
{
    // A new entry takes its signature time from the clock, so the clock is fixed to compare it
    // exactly.
    SetMockTime(NOW);
    CMasternode mnDefault;
    EXPECT_TRUE(mnDefault.vin.prevout.IsNull());
    EXPECT_EQ(0xffffffffu, mnDefault.vin.nSequence);
    EXPECT_EQ(MASTERNODE_ENABLED, mnDefault.nState);
    EXPECT_EQ(NOW, mnDefault.sigTime);
    EXPECT_EQ(PROTOCOL_VERSION, mnDefault.nProtocolVersion);
    EXPECT_TRUE(mnDefault.fAllowFreeTx);
    EXPECT_FALSE(mnDefault.fSkipInputCheck);
    EXPECT_FALSE(mnDefault.pubKeyMasternode.IsValid());
    EXPECT_TRUE(mnDefault.lastPing == CMasternodePing());

    CMasternode mn;
    mn.vin = CTxIn(COutPoint(uint256(std::string("ab")), 3));
    mn.nState = MASTERNODE_EXPIRED;
    // The fields from here on get values other than their defaults, to show which of them each
    // kind of copy carries over.
    mn.nCachedInputAge = 20;
    mn.fSkipInputCheck = true;
    mn.nLastVmq = 7;
    mn.nScanningErrorCount = 2;
    mn.nLastVmee = 11;
    mn.nLastCheckTime = 99;

    // An announcement made from an entry takes over its state and cached age, but starts as never
    // checked.
    CMasternodeBroadcast mnb(mn);
    EXPECT_EQ(0, mnb.nLastCheckTime);
    EXPECT_EQ(MASTERNODE_EXPIRED, mnb.nState);
    EXPECT_EQ(20, mnb.nCachedInputAge);
    // From an announcement: enabled, the caches and counters fresh.
    CMasternode mnFromBroadcast(mnb);
    EXPECT_EQ(MASTERNODE_ENABLED, mnFromBroadcast.nState);
    EXPECT_EQ(0, mnFromBroadcast.nCachedInputAge);
    EXPECT_FALSE(mnFromBroadcast.fSkipInputCheck);
    EXPECT_EQ(0, mnFromBroadcast.nScanningErrorCount);
    // This one does come through the announcement, unlike the cached age and the error counter.
    EXPECT_EQ(7, mnFromBroadcast.nLastVmq);
    EXPECT_EQ(mn.vin, mnFromBroadcast.vin);

    // Assignment keeps the target's check time and legacy times.
    CMasternode target;
    target.nLastCheckTime = 5;
    target.nLastVmee = 1;
    target = mn;
    // As the old check time stays, an unforced Check soon afterwards can be held back even though
    // the entry's contents are new.
    EXPECT_EQ(5, target.nLastCheckTime);
    EXPECT_EQ(1, target.nLastVmee);
    EXPECT_EQ(mn.vin, target.vin);
    EXPECT_EQ(MASTERNODE_EXPIRED, target.nState);
    EXPECT_EQ(2, target.nScanningErrorCount);
    SetMockTime(0);
}

TEST(masternode_tests, cache_form_has_sixteen_fields_in_order)
{
    // One compressed and one uncompressed key, so that both public key lengths, 33 and 65 bytes,
    // appear in the stored form.
    CKey key1, key2;
    key1.MakeNewKey(true);
    key2.MakeNewKey(false);
    CMasternode mn;
    mn.vin = CTxIn(COutPoint(uint256(std::string("ab")), 3));
    mn.addr = CService("10.1.2.3", 14440);
    mn.pubKeyCollateralAddress = key1.GetPubKey();
    mn.pubKeyMasternode = key2.GetPubKey();
    // The two signatures are filled with different bytes and the numbers below all differ, so two
    // swapped fields would show up in the comparison.
    mn.vchSig.assign(65, 0x5a);
    mn.sigTime = 1500000000;
    mn.nProtocolVersion = 70717;
    mn.nState = MASTERNODE_EXPIRED;
    mn.lastPing.vin = mn.vin;
    mn.lastPing.blockHash = uint256(std::string("cd"));
    mn.lastPing.sigTime = 1500000100;
    mn.lastPing.vchSig.assign(65, 0x33);
    mn.nCachedInputAge = 17;
    mn.nCachedInputAgeHeight = 200;
    mn.fSkipInputCheck = true;
    mn.fAllowFreeTx = false;
    mn.nLastVmq = 12345;
    mn.nScanningErrorCount = 4;
    mn.nLastScanningErrorHeight = 180;
    // This field and the next two are not part of the stored form; they are set so that the
    // read-back below can show them at their defaults.
    mn.nLastVmee = 9;
    mn.nLastVmeep = 10;
    mn.nLastCheckTime = 11;

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << mn;

    // The expected bytes, field by field.
    CDataStream expect(SER_DISK, CLIENT_VERSION);
    std::vector<unsigned char> vchAddr = ParseHex("00000000000000000000ffff0a010203");
    expect << mn.vin;
    expect.write((const char*)vchAddr.data(), vchAddr.size());
    // The port is stored high byte first, unlike the other integers: 14440 is 0x3868, so 38 comes
    // before 68.
    expect << (unsigned char)(14440 >> 8) << (unsigned char)(14440 & 0xff);
    // Public keys are stored behind a length byte, 33 here and 65 for the uncompressed one.
    expect << (unsigned char)33;
    expect.write((const char*)mn.pubKeyCollateralAddress.begin(), 33);
    expect << (unsigned char)65;
    expect.write((const char*)mn.pubKeyMasternode.begin(), 65);
    // The casts fix the width of each number in the file; the signature brings its own length in
    // front.
    expect << mn.vchSig << (int64_t)1500000000 << (int32_t)70717 << (int32_t)MASTERNODE_EXPIRED;
    // The last ping is a single field of the sixteen, itself made of input, block hash, time and
    // signature.
    expect << mn.vin << mn.lastPing.blockHash << (int64_t)1500000100 << mn.lastPing.vchSig;
    expect << (int32_t)17 << (int32_t)200 << (unsigned char)1 << (unsigned char)0 << (int64_t)12345 << (int32_t)4
           << (int32_t)180;
    EXPECT_EQ(HexStr(expect.begin(), expect.end()), HexStr(ss.begin(), ss.end()));

    // Read back into a fresh entry: every stored field, and the defaults of the others.
    CMasternode back;
    ss >> back;
    // Nothing left over means that reading takes exactly the bytes that writing produced.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(mn.vin, back.vin);
    EXPECT_EQ(mn.addr, back.addr);
    EXPECT_EQ(mn.pubKeyCollateralAddress, back.pubKeyCollateralAddress);
    EXPECT_EQ(mn.pubKeyMasternode, back.pubKeyMasternode);
    EXPECT_EQ(mn.vchSig, back.vchSig);
    EXPECT_EQ(mn.lastPing.vchSig, back.lastPing.vchSig);
    EXPECT_EQ(mn.lastPing.sigTime, back.lastPing.sigTime);
    EXPECT_TRUE(back.fSkipInputCheck);
    EXPECT_FALSE(back.fAllowFreeTx);
    EXPECT_EQ(180, back.nLastScanningErrorHeight);
    EXPECT_EQ(0, back.nLastVmee);
    EXPECT_EQ(0, back.nLastVmeep);
    EXPECT_EQ(0, back.nLastCheckTime);

    // A flag byte of 2 still reads as set.
    CDataStream ss2(SER_DISK, CLIENT_VERSION);
    ss2 << mn;
    std::vector<unsigned char> vch(ss2.begin(), ss2.end());
    // Counted from the end: 8 bytes of nLastVmq, then 4 and 4 for the scanning error count and
    // height, with the two flag bytes before them. The position is therefore size - 18, the byte
    // of fSkipInputCheck.
    const size_t nFlagPos = vch.size() - (8 + 4 + 4) - 2;
    // That flag was set, so a 1 confirms the position; if the layout shifted, the edit below would
    // hit another field.
    ASSERT_EQ(1, vch[nFlagPos]);
    // The next byte is fAllowFreeTx, stored as 0. Reading has to treat a value other than zero as
    // true, not compare it with 1.
    vch[nFlagPos + 1] = 2;
    CDataStream ss3(vch, SER_DISK, CLIENT_VERSION);
    CMasternode flagged;
    ss3 >> flagged;
    EXPECT_TRUE(flagged.fAllowFreeTx);
}

TEST(masternode_tests, ping_and_announcement_hashes)
{
    CMasternodePing ping;
    ping.vin = CTxIn(COutPoint(uint256(std::string("ab")), 3));
    ping.sigTime = 1500000000;
    ping.blockHash = uint256(std::string("01"));
    CDataStream ss(SER_GETHASH, PROTOCOL_VERSION);
    // Input and signature time are all that a ping's hash covers.
    ss << ping.vin << ping.sigTime;
    EXPECT_EQ(Hash(ss.begin(), ss.end()), ping.GetHash());

    // Pings differing only in block hash or signature share the hash; equality is input and block.
    CMasternodePing other = ping;
    other.blockHash = uint256(std::string("02"));
    other.vchSig.assign(65, 1);
    EXPECT_EQ(ping.GetHash(), other.GetHash());
    EXPECT_FALSE(ping == other);
    other.blockHash = ping.blockHash;
    // Changing the time changes the hash but not the equality, so equal pings can have different
    // hashes, and the other way round.
    other.sigTime = 5;
    EXPECT_TRUE(ping == other);

    CKey key;
    key.MakeNewKey(true);
    CMasternodeBroadcast mnb;
    mnb.sigTime = 1500000000;
    mnb.pubKeyCollateralAddress = key.GetPubKey();
    CDataStream ssb(SER_GETHASH, PROTOCOL_VERSION);
    // The hash covers the signature time and the collateral key with its length byte. Address,
    // masternode key and ping stay out, so announcements that differ only in those share a hash.
    ssb << mnb.sigTime << (unsigned char)33;
    ssb.write((const char*)key.GetPubKey().begin(), 33);
    EXPECT_EQ(Hash(ssb.begin(), ssb.end()), mnb.GetHash());
}

// ---- Scores and payments ----

/** Little-endian 256-bit a + n. */
std::vector<unsigned char> AddSmall(std::vector<unsigned char> a, uint32_t n)
{
    // The carry starts as n itself, so the higher bytes of n move on with it. For ff ff 01 plus
    // 0x1234: 0x1234 + 0xff = 0x1333 leaves 33 and carries 0x13, 0x13 + 0xff = 0x112 leaves 12 and
    // carries 1, and 01 becomes 02. A carry out of byte 31 is dropped.
    uint64_t carry = n;
    for (size_t i = 0; i < 32 && carry; i++) {
        carry += a[i];
        a[i] = (unsigned char)(carry & 0xff);
        carry >>= 8;
    }
    return a;
}

/** Little-endian 256-bit |a - b|. */
std::vector<unsigned char> AbsDiff(std::vector<unsigned char> a, std::vector<unsigned char> b)
{
    bool fAGreater = false;
    // Byte 31 is the highest, so the first difference met on the way down decides. Equal numbers
    // leave the flag false; the swap then does no harm and the result is 0.
    for (int i = 31; i >= 0; i--) {
        if (a[i] != b[i]) {
            fAGreater = a[i] > b[i];
            break;
        }
    }
    if (!fAGreater) std::swap(a, b);
    std::vector<unsigned char> r(32);
    int borrow = 0;
    for (size_t i = 0; i < 32; i++) {
        // A negative digit borrows from the next byte: 0x00 - 0x01 is -1, stored as 0xff with a
        // borrow of 1. After the swap a is not smaller than b, so no borrow is left at the end.
        int d = (int)a[i] - (int)b[i] - borrow;
        borrow = d < 0;
        r[i] = (unsigned char)(d + (borrow ? 256 : 0));
    }
    return r;
}

std::vector<unsigned char> Sha256d(const std::vector<unsigned char>& v)
{
    std::vector<unsigned char> out(32);
    // CHash256 is SHA-256 applied twice. The helpers above read the 32 digest bytes as a number
    // with its lowest byte first.
    CHash256().Write(v.data(), v.size()).Finalize(out.data());
    return out;
}

TEST_F(masternode_chain_tests, block_hash_for_scores)
{
    LOCK(cs_main);
    const int nTip = chainActive.Height();
    uint256 hash;
    // The hash returned is that of the block before the given height, so one above the tip is the
    // highest height with an answer.
    EXPECT_TRUE(GetBlockHash(hash, nTip + 1));
    EXPECT_EQ(chainActive.Tip()->GetBlockHash(), hash);
    EXPECT_TRUE(GetBlockHash(hash, nTip));
    EXPECT_EQ(chainActive[nTip - 1]->GetBlockHash(), hash);
    // Height 0 stands for the tip's own height and gives the block before the tip, whereas the
    // negative height below gives the tip itself.
    EXPECT_TRUE(GetBlockHash(hash, 0));
    EXPECT_EQ(chainActive[nTip - 1]->GetBlockHash(), hash);
    EXPECT_TRUE(GetBlockHash(hash, -5));
    EXPECT_EQ(chainActive.Tip()->GetBlockHash(), hash);
    EXPECT_TRUE(GetBlockHash(hash, 2));
    EXPECT_EQ(chainActive[1]->GetBlockHash(), hash);
    // The block before height 1 is the genesis block, and it is not given out.
    EXPECT_FALSE(GetBlockHash(hash, 1));
    EXPECT_FALSE(GetBlockHash(hash, nTip + 2));
}

TEST_F(masternode_chain_tests, block_hash_follows_a_reorganization)
{
    CBlockIndex* pindexOld = harness->Tip();
    const int nHeight = pindexOld->nHeight + 1;
    uint256 hash;
    // The same height is asked for before and after the reorganization, so an answer remembered by
    // height alone would show up as the old hash below.
    ASSERT_TRUE(GetBlockHash(hash, nHeight));
    EXPECT_EQ(pindexOld->GetBlockHash(), hash);
    {
        LOCK(cs_main);
        CValidationState state;
        ASSERT_TRUE(InvalidateBlock(state, pindexOld));
    }
    // The first block takes the place of the invalidated one and the second goes on top at
    // nHeight, so the tip's parent is now the block to be returned.
    ASSERT_TRUE(harness->MineBlock());
    ASSERT_TRUE(harness->MineBlock());
    ASSERT_NE(pindexOld, harness->Tip()->pprev);
    ASSERT_TRUE(GetBlockHash(hash, nHeight));
    EXPECT_EQ(harness->Tip()->pprev->GetBlockHash(), hash);
}

TEST_F(masternode_chain_tests, score_known_answers)
{
    const int nHeight = harness->Tip()->nHeight;
    std::vector<unsigned char> vchBlock;
    {
        LOCK(cs_main);
        // The score for a height is taken from the block before it.
        const uint256 hashBlock = chainActive[nHeight - 1]->GetBlockHash();
        vchBlock.assign(hashBlock.begin(), hashBlock.end());
    }

    // Outpoint hashes whose low bytes make the index carry into higher bytes.
    std::vector<unsigned char> vchOut(32, 0x01);
    // The index is added to the outpoint hash as a number with its lowest byte first. With ff ff
    // in front, adding 1 gives 00 00 02, which a sum limited to the first byte or two would get
    // wrong.
    vchOut[0] = 0xff;
    vchOut[1] = 0xff;
    const uint256 hashOut(vchOut);
    for (uint32_t n : {0u, 1u, 2u, 0x1234u}) {
        SCOPED_TRACE(n);
        CMasternode mn;
        mn.vin = CTxIn(COutPoint(hashOut, n));

        std::vector<unsigned char> vchBoth = vchBlock;
        const std::vector<unsigned char> vchAux = AddSmall(vchOut, n);
        vchBoth.insert(vchBoth.end(), vchAux.begin(), vchAux.end());
        // The score is the distance between two hashes: that of the block hash followed by the
        // increased outpoint hash, and that of the block hash alone.
        const std::vector<unsigned char> vchScore = AbsDiff(Sha256d(vchBoth), Sha256d(vchBlock));
        EXPECT_EQ(uint256(vchScore), mn.CalculateScore(1, nHeight));

        // The same as the outpoint hash increased by the index, at index 0.
        CMasternode mnSum;
        mnSum.vin = CTxIn(COutPoint(uint256(vchAux), 0));
        // The first argument is 1 on one side and 7 on the other, and the scores still agree: it
        // has no influence here.
        EXPECT_EQ(mn.CalculateScore(1, nHeight), mnSum.CalculateScore(7, nHeight));
    }

    // No answer: score 0, logged.
    CMasternode mn;
    // Five above the tip there is no preceding block to take a hash from.
    EXPECT_EQ(uint256(), mn.CalculateScore(1, nHeight + 5));
}

TEST_F(masternode_chain_tests, last_paid_known_answers)
{
    // Four enabled masternodes of the payment protocol: the look-back is trunc(4 × 1.25) = 5 blocks.
    std::vector<CKey> vKeys(4);
    for (size_t i = 0; i < vKeys.size(); i++) {
        vKeys[i].MakeNewKey(true);
        CMasternode mn;
        mn.vin = CTxIn(COutPoint(uint256(std::string("99")), (uint32_t)i));
        mn.pubKeyCollateralAddress = vKeys[i].GetPubKey();
        // Ages of more than a day, each one second apart.
        mn.sigTime = NOW - 100000 - (int64_t)i;
        mn.fSkipInputCheck = true;
        mn.lastPing = PingAt(mn.vin, NOW);
        ASSERT_TRUE(mnodeman.Add(mn));
    }
    CMasternode mn;
    {
        LOCK(mnodeman.cs);
        // A copy is taken under the lock, so the calls below work on an entry of their own with
        // the same input and signature time.
        mn = mnodeman.vEntries[0];
    }
    const CScript payee = GetScriptForDestination(vKeys[0].GetPubKey().GetID());
    const CScript payeeOther = GetScriptForDestination(vKeys[1].GetPubKey().GetID());

    CDataStream ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << mn.vin << mn.sigTime;
    // A number fixed by the entry's input and signature time. It shifts the payment times below by
    // a different amount for each masternode.
    const uint32_t nCompact = Hash(ss.begin(), ss.end()).GetCompact(false);
    const int nTip = harness->Tip()->nHeight;

    // Looking back over five blocks means the tip and the four below it, so the row with 5 is the
    // first one outside. A block counts as a payment from two votes for the payee's script.
    const struct {
        const char* pszCase;
        int nBlocksBelowTip;
        const CScript& script;
        int nVotes;
        bool fPaid;
    } cases[] = {
        {"two votes at the tip", 0, payee, 2, true},
        {"two votes four below the tip", 4, payee, 2, true},
        {"five below the tip: outside the look-back", 5, payee, 2, false},
        {"one vote", 1, payee, 1, false},
        {"another payee", 1, payeeOther, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        const int nPaidHeight = nTip - c.nBlocksBelowTip;
        {
            LOCK(masternodePayments.cs_mapMasternodeBlocks);
            // The map is emptied for each row; otherwise the votes of an earlier row would still
            // be in reach.
            masternodePayments.mapMasternodeBlocks.clear();
            CMasternodeBlockPayees payees(nPaidHeight);
            payees.AddPayee(c.script, c.nVotes);
            masternodePayments.mapMasternodeBlocks[nPaidHeight] = payees;
        }
        int64_t nBlockTime;
        {
            LOCK(cs_main);
            nBlockTime = chainActive[nPaidHeight]->nTime;
        }
        // For example, a block time of 1000 and a number of 310 give 1000 + 310 % 150 = 1010. No
        // payment found gives 0.
        const int64_t nExpected = c.fPaid ? nBlockTime + nCompact % 150 : 0;
        EXPECT_EQ(nExpected, mn.GetLastPaid());
        // The block times lie years before the clock: 30 days and the fixed surplus.
        EXPECT_EQ(2592000 + (int64_t)nCompact, mn.SecondsSincePayment());
    }

    // A payment within 30 days counts in seconds.
    {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        masternodePayments.mapMasternodeBlocks.clear();
        masternodePayments.mapMasternodeBlocks[nTip].AddPayee(payee, 3);
    }
    const int64_t nPaid = mn.GetLastPaid();
    ASSERT_GT(nPaid, 0);
    // The clock is set from the result itself, shift included, so the difference is exactly 1000.
    SetMockTime(nPaid + 1000);
    EXPECT_EQ(1000, mn.SecondsSincePayment());
}

TEST_F(masternode_chain_tests, update_from_a_newer_announcement)
{
    CKey keyMasternode, keyNew;
    keyMasternode.MakeNewKey(true);
    keyNew.MakeNewKey(true);
    CMasternode mn;
    mn.vin = CTxIn(COutPoint(uint256(std::string("99")), 0));
    mn.addr = CService("127.0.0.5", 55700);
    mn.sigTime = NOW - 1000;
    mn.pubKeyMasternode = keyMasternode.GetPubKey();
    mn.lastPing = PingAt(mn.vin, NOW - 900);
    mn.nLastCheckTime = 77;

    // The announcement is copied from the entry, signature time included, so it is no newer until
    // sigTime is raised below.
    CMasternodeBroadcast mnb(mn);
    mnb.addr = CService("127.0.0.6", 55700);
    mnb.pubKeyMasternode = keyNew.GetPubKey();
    // Not newer: nothing changes.
    EXPECT_FALSE(mn.UpdateFromNewBroadcast(mnb));
    EXPECT_EQ(CService("127.0.0.5", 55700), mn.addr);
    EXPECT_EQ(77, mn.nLastCheckTime);

    // Newer, with a ping the ping check refuses (unsigned, and no entry listed): the address and
    // keys are taken, the ping is not.
    mnb.sigTime = NOW - 999;
    mnb.lastPing = PingAt(mn.vin, NOW - 10);
    EXPECT_TRUE(mn.UpdateFromNewBroadcast(mnb));
    EXPECT_EQ(CService("127.0.0.6", 55700), mn.addr);
    EXPECT_EQ(keyNew.GetPubKey(), mn.pubKeyMasternode);
    EXPECT_EQ(NOW - 999, mn.sigTime);
    // The cleared check time lets the next unforced Check run at once on the new data.
    EXPECT_EQ(0, mn.nLastCheckTime);
    // The earlier ping is kept, although the refused one had a later time.
    EXPECT_EQ(NOW - 900, mn.lastPing.sigTime);

    // An empty ping is taken as it is.
    mnb.sigTime = NOW - 998;
    mnb.lastPing = CMasternodePing();
    EXPECT_TRUE(mn.UpdateFromNewBroadcast(mnb));
    EXPECT_TRUE(mn.lastPing == CMasternodePing());
}

TEST_F(masternode_chain_tests, input_age_is_cached)
{
    const CTransaction txCollateral = SpendPremine({CTxOut(1000 * COIN, CChainHarness::CoinbaseScript())});
    CMasternode mn;
    mn.vin = CTxIn(COutPoint(txCollateral.GetHash(), 0));
    // A collateral in the tip's own block has age 1. The call stores the age with the height it
    // was taken at.
    EXPECT_EQ(1, mn.GetMasternodeInputAge());
    // Ten blocks later the blocks since are added to the cached age.
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(harness->MineBlock());
    EXPECT_EQ(11, mn.GetMasternodeInputAge());
    // A coin unknown to the coin set stays cached as -1.
    CMasternode mnUnknown;
    mnUnknown.vin = CTxIn(COutPoint(uint256(std::string("77")), 0));
    EXPECT_EQ(-1, mnUnknown.GetMasternodeInputAge());
    ASSERT_TRUE(harness->MineBlock());
    // The stored -1 is treated like a normal age: one more block makes it 0, without another look
    // at the coin set.
    EXPECT_EQ(0, mnUnknown.GetMasternodeInputAge());

    // A cached pair from mncache.dat whose age cannot be one of this chain is read again.
    const int nTip = harness->Tip()->nHeight;
    // Eleven blocks lie on top of the collateral's, so an age read again is 12. A stored pair
    // gives age + tip - height. The highest int at height 0 would overflow and is read again;
    // lowered by nTip the sum just fits and is believed. The lowest height and the lowest age
    // overflow too. The last row gives 3 + 2 = 5: a possible age is taken without a comparison
    // with the real one.
    const struct {
        int nCachedAge;
        int nCachedHeight;
        int nAge;
    } cases[] = {
        {std::numeric_limits<int>::max(), 0, 12},
        {std::numeric_limits<int>::max() - nTip, 0, std::numeric_limits<int>::max()},
        {5, std::numeric_limits<int>::min(), 12},
        {std::numeric_limits<int>::min(), nTip + 1, 12},
        {3, nTip - 2, 5},
    };
    for (const auto& c : cases) {
        // Each row overwrites both halves of the stored pair, so what the row before left behind
        // does not matter.
        mn.nCachedInputAge = c.nCachedAge;
        mn.nCachedInputAgeHeight = c.nCachedHeight;
        EXPECT_EQ(c.nAge, mn.GetMasternodeInputAge()) << c.nCachedAge << " " << c.nCachedHeight;
    }
}

} // namespace
