/*
 * Builds wallets, changes them through their public methods and checks the state, signals, log
 * lines and stored records that result. Cases derived from WalletTest run on the regression-test
 * network and may set a mock clock, which the fixture clears afterwards; the key visitor and
 * record layout cases need neither and use plain TEST. Keys are random, so expected values are
 * computed from the keys made in the case instead of being written as constants. Rule tables drive
 * several cases: each row usually gets a fresh wallet, but the address book steps share one and
 * depend on their order. Code that touches the process-wide clock, log flag or active chain has to
 * put it back, as later cases run in the same process.
 */
#include "wallet.h"

#include "base58.h"
#include "chain.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "script/standard.h"
#include "streams.h"
#include "test/wallet_test_fixture.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "walletdb.h"
#include "test/walletdb_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Makes a random key. The flag picks the serialized form of the public key, and as the key ID is a
// hash of those bytes, it also decides the ID and the address.
CKey NewKey(bool fCompressed)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

// Gives a repeatable 32-byte master key: count first, fill value second, so Master(0x51) is 32
// bytes of 0x51.
CKeyingMaterial Master(unsigned char n) { return CKeyingMaterial(32, n); }

class WalletTest : public WalletNetworkTest
{
protected:
    // Runs even when a case stops at a failed ASSERT, so no case has to reset the clock itself.
    // Zero switches back to real time. The base version must be called explicitly, since this
    // override replaces it and the earlier network would otherwise stay unselected.
    void TearDown() override
    {
        SetMockTime(0);
        WalletNetworkTest::TearDown();
    }
};

} // namespace

TEST_F(WalletTest, DefaultsOfBothConstructorsAndTheGlobals)
{
    CWallet fileless;
    CWallet backed("wallet.dat");
    // Pointers let one list of checks cover both wallets without copying them; a field set in one
    // constructor but forgotten in the other fails here.
    for (const CWallet* p : {&fileless, &backed}) {
        EXPECT_EQ(p->pwalletdbEncryption, nullptr);
        EXPECT_EQ(p->nWalletVersion, FEATURE_BASE);
        EXPECT_EQ(p->nWalletMaxVersion, FEATURE_BASE);
        EXPECT_EQ(p->nNextResend, 0);
        EXPECT_EQ(p->nLastResend, 0);
        EXPECT_FALSE(p->fWalletUnlockAnonymizeOnly);
        EXPECT_EQ(p->nMasterKeyMaxID, 0u);
        EXPECT_EQ(p->nHashDrift, 45);
        EXPECT_EQ(p->nHashInterval, 22);
        EXPECT_EQ(p->nStakeSplitThreshold, 30u);
        EXPECT_EQ(p->nStakeSetUpdateTime, 300);
        EXPECT_TRUE(p->vSpreadpay.empty());
        EXPECT_FALSE(p->fSpreadpayStake);
        EXPECT_FALSE(p->fSpreadpayMasternodeReward);
        EXPECT_FALSE(p->fSpreadpayNotify);
        EXPECT_EQ(p->strSpreadpayChangeAddress, "");
        EXPECT_EQ(p->nLastSpreadpayHeight, 0);
        EXPECT_FALSE(p->fCombineDust);
        EXPECT_EQ(p->nAutoCombineThreshold, 0);
        EXPECT_EQ(p->nAutoCombineTime, 15);
        EXPECT_EQ(p->nOrderPosNext, 0);
        EXPECT_FALSE(p->vchDefaultKey.IsValid());
        EXPECT_EQ(p->nTimeFirstKey, 0);
        EXPECT_FALSE(p->IsCrypted());
        EXPECT_FALSE(p->IsLocked());
    }
    // File backing is where the two constructors differ.
    EXPECT_FALSE(fileless.fFileBacked);
    EXPECT_EQ(fileless.strWalletFile, "");
    EXPECT_TRUE(backed.fFileBacked);
    EXPECT_EQ(backed.strWalletFile, "wallet.dat");

    // These settings are process-wide, so the checks hold as long as no earlier case has left one
    // changed.
    EXPECT_EQ(payTxFee, CFeeRate(0));
    EXPECT_EQ(CWallet::minTxFee, CFeeRate(10000));
    EXPECT_EQ(maxTxFee, 100000000);
    EXPECT_EQ(nTxConfirmTarget, 1u);
    EXPECT_TRUE(bSpendZeroConfChange);
    EXPECT_FALSE(fSendFreeTransactions);
    EXPECT_TRUE(fPayAtLeastCustomFee);
}

// Covers how SetMinVersion picks the new version from the current one, the allowed maximum and the
// explicit flag. An explicit request above the maximum jumps to the latest version: with
// 10500/10500, asking for 40000 explicitly gives 61000/61000, while the same request without the
// flag gives 40000/40000. The maximum is pulled up whenever the version passes it.
TEST_F(WalletTest, VersionTable)
{
    const struct {
        int nVersionBefore, nMaxBefore;
        WalletFeature nAsked;
        bool fExplicit;
        int nVersionAfter, nMaxAfter;
    } cases[] = {
        {10500, 10500, FEATURE_COMPRESSED_KEYS, false, 60000, 60000},
        {10500, 10500, FEATURE_ENCRYPTION, false, 40000, 40000},
        {10500, 10500, FEATURE_ENCRYPTION, true, 61000, 61000},
        // Within the allowed maximum an explicit upgrade takes the version asked for.
        {10500, 61000, FEATURE_ENCRYPTION, true, 40000, 61000},
        {10500, 61000, FEATURE_COMPRESSED_KEYS, false, 60000, 61000},
        // At or below the current version nothing changes.
        {60000, 60000, FEATURE_COMPRESSED_KEYS, true, 60000, 60000},
        {60000, 60000, FEATURE_BASE, false, 60000, 60000},
        {40000, 61000, FEATURE_ENCRYPTION, false, 40000, 61000},
    };
    for (const auto& c : cases) {
        CWallet wallet;
        wallet.nWalletVersion = c.nVersionBefore;
        wallet.nWalletMaxVersion = c.nMaxBefore;
        // The call reports success in the rows that change nothing too, so the result can't be
        // used to tell whether an upgrade took place.
        EXPECT_TRUE(wallet.SetMinVersion(c.nAsked, nullptr, c.fExplicit));
        EXPECT_EQ(wallet.GetVersion(), c.nVersionAfter) << c.nAsked << " " << c.fExplicit;
        EXPECT_EQ(wallet.nWalletMaxVersion, c.nMaxAfter) << c.nAsked << " " << c.fExplicit;
    }

    // The maximum never goes below the current version.
    CWallet wallet;
    // Starting from the base version, this lifts both the version and the maximum to 60000.
    ASSERT_TRUE(wallet.SetMinVersion(FEATURE_COMPRESSED_KEYS));
    // Refused because 10500 is below the current 60000, and the old maximum stays in place.
    EXPECT_FALSE(wallet.SetMaxVersion(FEATURE_BASE));
    EXPECT_EQ(wallet.nWalletMaxVersion, 60000);
    // A maximum equal to the current version is accepted; the bound is inclusive.
    EXPECT_TRUE(wallet.SetMaxVersion(FEATURE_COMPRESSED_KEYS));
    EXPECT_TRUE(wallet.SetMaxVersion(FEATURE_LATEST));
    EXPECT_EQ(wallet.nWalletMaxVersion, 61000);
    // Raising the maximum only permits later upgrades; the version itself stays where it was.
    EXPECT_EQ(wallet.GetVersion(), 60000);
}

// Key format follows the maximum, not the current version. With a maximum of 40000 the key is
// uncompressed and the version stays 10500; with 61000 the key is compressed and the version rises
// to 60000, the level compressed keys need, and not to the maximum.
TEST_F(WalletTest, NewKeysFollowTheAllowedVersion)
{
    const struct {
        int nMax;
        bool fCompressed;
        int nVersionAfter;
    } cases[] = {{10500, false, 10500}, {40000, false, 10500}, {60000, true, 60000}, {61000, true, 60000}};
    for (const auto& c : cases) {
        CWallet wallet;
        LOCK(wallet.cs_wallet);
        ASSERT_TRUE(wallet.SetMaxVersion(c.nMax));
        // Must come before the key is made, since the creation time is taken from the clock at
        // that moment.
        SetMockTime(1500000000);
        const CPubKey pubkey = wallet.GenerateNewKey();
        EXPECT_EQ(pubkey.IsCompressed(), c.fCompressed) << c.nMax;
        EXPECT_EQ(wallet.GetVersion(), c.nVersionAfter) << c.nMax;
        CKey key;
        ASSERT_TRUE(wallet.GetKey(pubkey.GetID(), key));
        EXPECT_EQ(key.GetPubKey(), pubkey);
        // Counted first because operator[] on the next line would create a missing entry.
        ASSERT_EQ(wallet.mapKeyMetadata.count(pubkey.GetID()), 1u);
        EXPECT_EQ(wallet.mapKeyMetadata[pubkey.GetID()].nVersion, 1);
        EXPECT_EQ(wallet.mapKeyMetadata[pubkey.GetID()].nCreateTime, 1500000000);
        // The field starts at 0, which means not set. A plain minimum of 0 and 1500000000 would
        // leave it at 0.
        EXPECT_EQ(wallet.nTimeFirstKey, 1500000000);
        // A later key does not move the first-key time; an earlier one does.
        SetMockTime(1600000000);
        wallet.GenerateNewKey();
        EXPECT_EQ(wallet.nTimeFirstKey, 1500000000);
        SetMockTime(1400000000);
        wallet.GenerateNewKey();
        EXPECT_EQ(wallet.nTimeFirstKey, 1400000000);
    }
}

TEST_F(WalletTest, NewKeysOfAnEncryptedWallet)
{
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    const CKeyingMaterial vMaster = Master(0x51);
    // No passphrase is involved: locking a wallet that holds no keys is enough to put it in
    // encrypted mode.
    ASSERT_TRUE(wallet.Lock());
    ASSERT_TRUE(wallet.IsLocked());
    // A try block is used so that the message can be compared as well as the type. ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        wallet.GenerateNewKey();
        ADD_FAILURE() << "a locked wallet made a key";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "CWallet::GenerateNewKey() : AddKey failed");
    }
    // The failed call must leave no key behind, otherwise the wallet would list a key it can't
    // use.
    std::set<CKeyID> setIds;
    wallet.GetKeys(setIds);
    EXPECT_TRUE(setIds.empty());

    // Unlocked, the new key is kept encrypted only.
    ASSERT_TRUE(wallet.Unlock(vMaster));
    const CPubKey pubkey = wallet.GenerateNewKey();
    CKey key;
    ASSERT_TRUE(wallet.GetKey(pubkey.GetID(), key));
    EXPECT_EQ(key.GetPubKey(), pubkey);
    ASSERT_TRUE(wallet.Lock());
    // Locked, the private key can't be read, yet HaveKey still finds it, because knowing that a
    // key is held doesn't need the master key.
    EXPECT_FALSE(wallet.GetKey(pubkey.GetID(), key));
    EXPECT_TRUE(wallet.HaveKey(pubkey.GetID()));
    ASSERT_TRUE(wallet.Unlock(vMaster));
    // Succeeds because the same master key that encrypted the key is supplied again.
    EXPECT_TRUE(wallet.GetKey(pubkey.GetID(), key));
}

TEST_F(WalletTest, OwningAKeyEndsWatchingIt)
{
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    std::vector<bool> vNotices;
    // Declared after the wallet and vNotices, so it is destroyed first and the slot can't run on a
    // vector that is gone. The flag received tells whether anything is still watched.
    boost::signals2::scoped_connection conn(
        wallet.NotifyWatchonlyChanged.connect([&](bool fHave) { vNotices.push_back(fHave); }));

    const CKey keyA = NewKey(true), keyB = NewKey(true);
    // The pay-to-key-hash form matters: adding a key stops the watch on the script that pays to
    // its hash.
    const CScript scriptA = GetScriptForDestination(keyA.GetPubKey().GetID());
    const CScript scriptB = GetScriptForDestination(keyB.GetPubKey().GetID());
    // A value above 1, so that the drop caused by AddWatchOnly is visible.
    wallet.nTimeFirstKey = 300;
    ASSERT_TRUE(wallet.AddWatchOnly(scriptA));
    // The age of a watched script is unknown, so the wallet has to assume the earliest time. It
    // uses 1 because 0 stands for not set.
    EXPECT_EQ(wallet.nTimeFirstKey, 1);
    ASSERT_TRUE(wallet.AddWatchOnly(scriptB));
    EXPECT_EQ(vNotices, (std::vector<bool>{true, true}));
    EXPECT_EQ(wallet.IsMine(CTxOut(1, scriptA)), OWNED_WATCH);

    ASSERT_TRUE(wallet.AddKey(keyA));
    EXPECT_FALSE(wallet.HaveWatchOnly(scriptA));
    EXPECT_EQ(wallet.IsMine(CTxOut(1, scriptA)), OWNED_SPENDABLE);
    // One watched script is left: no notice yet.
    EXPECT_EQ(vNotices, (std::vector<bool>{true, true}));
    ASSERT_TRUE(wallet.AddKey(keyB));
    // The second key removes the last watched script, and that change to none is what raises the
    // false notice.
    EXPECT_EQ(vNotices, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(wallet.HaveWatchOnly());

    // Loading watches without a notice or a change of the first-key time.
    wallet.nTimeFirstKey = 300;
    ASSERT_TRUE(wallet.LoadWatchOnly(scriptA));
    EXPECT_TRUE(wallet.HaveWatchOnly(scriptA));
    EXPECT_EQ(vNotices.size(), 3u);
    EXPECT_EQ(wallet.nTimeFirstKey, 300);
}

// A loaded time replaces the first-key time if that is 0 or later than the loaded one; a loaded 0
// means unknown and is ignored. From 0, loading 0 then 400 gives 400: the first is skipped, the
// second fills the unset field. From 1000, loading 2000 changes nothing.
TEST_F(WalletTest, LoadedMetadataLowersTheFirstKeyTime)
{
    const struct {
        int64_t nStart;
        std::vector<int64_t> vTimes;
        int64_t nExpected;
    } cases[] = {
        {0, {500, 300}, 300}, {0, {300, 500}, 300}, {0, {0}, 0}, {0, {0, 400}, 400},
        {1000, {0}, 1000},    {1000, {2000}, 1000}, {1, {100}, 1},
    };
    for (const auto& c : cases) {
        CWallet wallet;
        LOCK(wallet.cs_wallet);
        wallet.nTimeFirstKey = c.nStart;
        for (int64_t nTime : c.vTimes) {
            // A new key each round keeps one entry from overwriting another.
            const CPubKey pubkey = NewKey(true).GetPubKey();
            ASSERT_TRUE(wallet.LoadKeyMetadata(pubkey, CKeyMetadata(nTime)));
            // An unknown time is still stored as 0, even though it doesn't touch the first-key
            // time.
            EXPECT_EQ(wallet.mapKeyMetadata[pubkey.GetID()].nCreateTime, nTime);
        }
        EXPECT_EQ(wallet.nTimeFirstKey, c.nExpected) << c.nStart;
    }
}

namespace {

/** Sends log lines to standard output and captures them for the life of the object. */
class CaptureLog
{
    // Value of the console flag before the capture, put back by Take().
    bool fSavedConsole;

public:
    // The flag is saved in the initializer list, before the body overwrites it. Google Test allows
    // one capture of standard output at a time, so two of these objects must not be active
    // together.
    CaptureLog() : fSavedConsole(fPrintToConsole)
    {
        fPrintToConsole = true;
        testing::internal::CaptureStdout();
    }
    // Ends the capture and returns the text written since construction. Call it once: the capture
    // no longer exists afterwards.
    std::string Take()
    {
        fPrintToConsole = fSavedConsole;
        return testing::internal::GetCapturedStdout();
    }
};

// Each OP_NOP is a single byte, so the script is exactly nSize bytes long, with no push prefixes
// to allow for.
CScript ScriptOfSize(size_t nSize)
{
    const Bytes v(nSize, OP_NOP);
    return CScript(v.begin(), v.end());
}

} // namespace

// A redeem script is pushed as one stack element when spent, and elements are limited to 520
// bytes. Sizes 520 and 521 sit on either side of that limit. Adding a larger script fails, while
// loading one reports success and logs a warning, so an existing wallet can still be opened.
TEST_F(WalletTest, RedeemScriptsUpTo520Bytes)
{
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    const CScript script520 = ScriptOfSize(520), script521 = ScriptOfSize(521);

    EXPECT_TRUE(wallet.AddCScript(script520));
    EXPECT_TRUE(wallet.HaveCScript(CScriptID(script520)));
    EXPECT_FALSE(wallet.AddCScript(script521));
    EXPECT_FALSE(wallet.HaveCScript(CScriptID(script521)));

    // A second wallet, so the accepted script can't already be present from the AddCScript calls.
    CWallet loaded;
    LOCK(loaded.cs_wallet);
    EXPECT_TRUE(loaded.LoadCScript(script520));
    EXPECT_TRUE(loaded.HaveCScript(CScriptID(script520)));
    CaptureLog log;
    // Skipped, yet loading goes on.
    EXPECT_TRUE(loaded.LoadCScript(script521));
    // Taken before the remaining checks so that their failure messages reach the real output.
    const std::string strLog = log.Take();
    EXPECT_FALSE(loaded.HaveCScript(CScriptID(script521)));
    // The address is built from the script's hash and the selected network, so it has to be
    // computed here.
    const std::string strExpected =
        "LoadCScript: Warning: This wallet contains a redeemScript of size 521 which exceeds maximum size 520 thus "
        "can never be redeemed. Do not use address " +
        CNorvaneAddress(CScriptID(script521)).ToString() + ".\n";
    // A substring search, as the log may hold other text around the message, such as a time stamp.
    EXPECT_NE(strLog.find(strExpected), std::string::npos) << strLog;
}

TEST_F(WalletTest, AddressBookSignalsCarryTheirArguments)
{
    CWallet wallet;
    const CKey keyMine = NewKey(true);
    const CKey keyWatched = NewKey(true);
    {
        // The inner scope releases the lock before the address book calls. Holding it longer would
        // make the probe in the slot below fail, as slots run on the calling thread.
        LOCK(wallet.cs_wallet);
        ASSERT_TRUE(wallet.AddKey(keyMine));
        ASSERT_TRUE(wallet.AddWatchOnly(GetScriptForDestination(keyWatched.GetPubKey().GetID())));
    }
    const CTxDestination destMine = keyMine.GetPubKey().GetID();
    const CTxDestination destWatched = keyWatched.GetPubKey().GetID();
    const CTxDestination destForeign = NewKey(true).GetPubKey().GetID();

    // Same order as the signal's arguments, so a whole notice is compared with one ==.
    typedef std::tuple<CWallet*, CTxDestination, std::string, bool, std::string, ChangeType> Notice;
    std::vector<Notice> vNotices;
    boost::signals2::scoped_connection conn(wallet.NotifyAddressBookChanged.connect(
        [&](CWallet* p, const CTxDestination& dest, const std::string& label, bool fMine, const std::string& purpose,
            ChangeType status) {
            // Raised after the wallet lock is released: another thread can take it now.
            bool fFree = false;
            // The try needs another thread because the wallet lock is recursive: the thread that
            // already holds it could take it again and the check would prove nothing. Joining
            // first makes fFree safe to read.
            std::thread probe([&]() {
                TRY_LOCK(wallet.cs_wallet, lockWallet);
                fFree = lockWallet;
            });
            probe.join();
            EXPECT_TRUE(fFree);
            vNotices.emplace_back(p, dest, label, fMine, purpose, status);
        }));

    // The rows run in order on one wallet, and each builds on those before it: the first use of
    // destMine is CT_NEW, the second CT_UPDATED. A watched destination counts as mine, a foreign
    // one does not. Deletion notices carry an empty label and purpose, and the mine flag still
    // reflects ownership.
    const struct {
        CTxDestination dest;
        bool fDelete;
        std::string strLabel, strPurpose;
        Notice expected;
        std::string strPurposeAfter;
    } steps[] = {
        {destMine, false, "mine", "", Notice(&wallet, destMine, "mine", true, "", CT_NEW), "unknown"},
        {destMine, false, "mine 2", "receive", Notice(&wallet, destMine, "mine 2", true, "receive", CT_UPDATED),
         "receive"},
        // An empty purpose keeps the stored one, and the notice carries the empty one given.
        {destMine, false, "mine 3", "", Notice(&wallet, destMine, "mine 3", true, "", CT_UPDATED), "receive"},
        {destWatched, false, "watched", "send", Notice(&wallet, destWatched, "watched", true, "send", CT_NEW), "send"},
        {destForeign, false, "", "send", Notice(&wallet, destForeign, "", false, "send", CT_NEW), "send"},
        {destForeign, true, "", "", Notice(&wallet, destForeign, "", false, "", CT_DELETED), ""},
        {destMine, true, "", "", Notice(&wallet, destMine, "", true, "", CT_DELETED), ""},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const auto& s = steps[i];
        vNotices.clear();
        if (s.fDelete)
            EXPECT_TRUE(wallet.DelAddressBook(s.dest));
        else
            EXPECT_TRUE(wallet.SetAddressBook(s.dest, s.strLabel, s.strPurpose));
        // Exactly one notice per call; ASSERT, because the next line reads element 0.
        ASSERT_EQ(vNotices.size(), 1u) << i;
        EXPECT_TRUE(vNotices[0] == s.expected) << i;
        // Taken after the call under test and released at the end of the iteration, so the next
        // step starts unlocked.
        LOCK(wallet.cs_wallet);
        if (s.fDelete) {
            EXPECT_EQ(wallet.mapAddressBook.count(s.dest), 0u) << i;
        } else {
            ASSERT_EQ(wallet.mapAddressBook.count(s.dest), 1u) << i;
            EXPECT_EQ(wallet.mapAddressBook[s.dest].name, s.strLabel) << i;
            EXPECT_EQ(wallet.mapAddressBook[s.dest].purpose, s.strPurposeAfter) << i;
        }
    }
    // The other two entries were deleted by the last steps, so the watched one is left.
    EXPECT_TRUE(wallet.GetAccountAddresses("watched") == std::set<CTxDestination>{destWatched});
}

// Labels are compared byte for byte, so case and a trailing space count. The purpose plays no
// part: b is a "send" entry and is still returned with a.
TEST_F(WalletTest, AccountAddressesMatchTheLabelExactly)
{
    CWallet wallet;
    const CTxDestination a = NewKey(true).GetPubKey().GetID();
    const CTxDestination b = NewKey(true).GetPubKey().GetID();
    const CTxDestination c = NewKey(true).GetPubKey().GetID();
    ASSERT_TRUE(wallet.SetAddressBook(a, "savings", "receive"));
    ASSERT_TRUE(wallet.SetAddressBook(b, "savings", "send"));
    ASSERT_TRUE(wallet.SetAddressBook(c, "Savings", "receive"));
    EXPECT_TRUE(wallet.GetAccountAddresses("savings") == (std::set<CTxDestination>{a, b}));
    EXPECT_TRUE(wallet.GetAccountAddresses("Savings") == std::set<CTxDestination>{c});
    EXPECT_TRUE(wallet.GetAccountAddresses("savings ").empty());
    EXPECT_TRUE(wallet.GetAccountAddresses("").empty());
}

TEST_F(WalletTest, DestinationData)
{
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    const CTxDestination dest = NewKey(true).GetPubKey().GetID();
    const CTxDestination unknown = NewKey(true).GetPubKey().GetID();

    // An invalid destination is refused before anything is stored, so no empty entry appears.
    EXPECT_FALSE(wallet.AddDestData(CNoDestination(), "rr0", "x"));
    EXPECT_TRUE(wallet.mapAddressBook.empty());

    ASSERT_TRUE(wallet.AddDestData(dest, "rr0", "first"));
    ASSERT_TRUE(wallet.AddDestData(dest, "rr1", "other"));
    // A second value for a key replaces the first in memory as it does in the file.
    ASSERT_TRUE(wallet.AddDestData(dest, "rr0", "second"));
    std::string strValue;
    ASSERT_TRUE(wallet.GetDestData(dest, "rr0", &strValue));
    EXPECT_EQ(strValue, "second");
    // A null pointer asks just whether the key exists.
    EXPECT_TRUE(wallet.GetDestData(dest, "rr1", nullptr));
    EXPECT_FALSE(wallet.GetDestData(dest, "rr2", &strValue));
    // A failed lookup leaves the caller's string as it was, so the return value has to be checked.
    EXPECT_EQ(strValue, "second");
    EXPECT_FALSE(wallet.GetDestData(unknown, "rr0", nullptr));
    // The entry made for the data has the defaults.
    EXPECT_EQ(wallet.mapAddressBook[dest].name, "");
    EXPECT_EQ(wallet.mapAddressBook[dest].purpose, "unknown");

    // Loading keeps the first value of a repeated key.
    ASSERT_TRUE(wallet.LoadDestData(dest, "rr1", "loaded"));
    ASSERT_TRUE(wallet.GetDestData(dest, "rr1", &strValue));
    EXPECT_EQ(strValue, "other");

    EXPECT_FALSE(wallet.EraseDestData(dest, "rr2"));
    EXPECT_TRUE(wallet.EraseDestData(dest, "rr0"));
    EXPECT_FALSE(wallet.GetDestData(dest, "rr0", nullptr));
    EXPECT_TRUE(wallet.GetDestData(dest, "rr1", nullptr));
    // Erasing at an unknown destination creates no entry.
    EXPECT_FALSE(wallet.EraseDestData(unknown, "rr0"));
    EXPECT_EQ(wallet.mapAddressBook.count(unknown), 0u);
    EXPECT_FALSE(wallet.GetDestData(unknown, "rr0", nullptr));
    // The lookup just before must not add an entry either; dest remains the sole one.
    EXPECT_EQ(wallet.mapAddressBook.size(), 1u);
    EXPECT_TRUE(wallet.mapAddressBook.find(unknown) == wallet.mapAddressBook.end());

    // Deleting the entry takes its data with it.
    ASSERT_TRUE(wallet.DelAddressBook(dest));
    EXPECT_FALSE(wallet.GetDestData(dest, "rr1", nullptr));
}

TEST_F(WalletTest, KeyBirthTimes)
{
    // A chain of 200 blocks a minute apart, as the active chain for this test only.
    std::vector<std::unique_ptr<CBlockIndex>> vIndex;
    const int64_t nGenesisTime = 1500000000;
    for (int nHeight = 0; nHeight < 200; nHeight++) {
        vIndex.emplace_back(new CBlockIndex());
        // The tip is followed back through pprev to fill the chain, so each block must point to
        // the one below it and the first to null.
        vIndex.back()->nHeight = nHeight;
        vIndex.back()->nTime = nGenesisTime + 60 * nHeight;
        vIndex.back()->pprev = nHeight ? vIndex[nHeight - 1].get() : nullptr;
    }
    // Guards the active chain for the whole case, and is taken before each wallet lock to keep
    // that order.
    LOCK(cs_main);
    // Put back at the end, because the blocks made here are freed when the case returns and the
    // chain would keep pointers to them.
    CBlockIndex* pindexSavedTip = chainActive.Tip();

    // A key of unknown age is dated from the block 144 below the tip, less 7200 seconds. For tip
    // 199 that is block 55: 1500000000 + 3300 - 7200 = 1499996100. At tip 144 the result is block
    // 0, and at tip 10, where the subtraction would go below zero, block 0 is used too.
    const struct {
        int nTipHeight;
        int64_t nExpectedBirth; // of a key without metadata
    } cases[] = {
        {199, nGenesisTime + 60 * (199 - 144) - 7200},
        {144, nGenesisTime - 7200},
        {10, nGenesisTime - 7200},
    };
    for (const auto& c : cases) {
        chainActive.SetTip(vIndex[c.nTipHeight].get());
        CWallet wallet;
        LOCK(wallet.cs_wallet);
        const CKey keyDated = NewKey(true), keyUndated = NewKey(true);
        ASSERT_TRUE(wallet.AddKey(keyDated));
        ASSERT_TRUE(wallet.AddKey(keyUndated));
        ASSERT_TRUE(wallet.LoadKeyMetadata(keyDated.GetPubKey(), CKeyMetadata(1234)));
        // A stored time of 0 counts as unknown, so this key takes the estimate from the chain.
        ASSERT_TRUE(wallet.LoadKeyMetadata(keyUndated.GetPubKey(), CKeyMetadata(0)));
        // Metadata of a key the store does not hold still gives its birth.
        const CPubKey pubkeyElsewhere = NewKey(true).GetPubKey();
        ASSERT_TRUE(wallet.LoadKeyMetadata(pubkeyElsewhere, CKeyMetadata(99)));
        // Watch-only scripts have no keys and no birth.
        ASSERT_TRUE(wallet.AddWatchOnly(GetScriptForDestination(NewKey(true).GetPubKey().GetID())));

        std::map<CKeyID, int64_t> mapBirth;
        // A leftover entry that must be gone afterwards: the call clears the map before filling
        // it.
        mapBirth[CKeyID()] = 1;
        wallet.GetKeyBirthTimes(mapBirth);
        const std::map<CKeyID, int64_t> mapExpected = {
            {keyDated.GetPubKey().GetID(), 1234},
            {keyUndated.GetPubKey().GetID(), c.nExpectedBirth},
            {pubkeyElsewhere.GetID(), 99},
        };
        EXPECT_EQ(mapBirth, mapExpected) << c.nTipHeight;
    }
    chainActive.SetTip(pindexSavedTip);
}

// The visitor lists the key IDs that a script pays to and the store holds, looking into redeem
// scripts the store knows. IDs follow the order in the script: the multisig names B, a foreign
// key, then A, and gives B, A.
TEST(AffectedKeysVisitorTest, CollectsHeldKeysThroughRedeemScripts)
{
    CBasicKeyStore store;
    const CKey keyA = NewKey(true), keyB = NewKey(false), keyForeign = NewKey(true);
    ASSERT_TRUE(store.AddKey(keyA));
    ASSERT_TRUE(store.AddKey(keyB));
    const CKeyID idA = keyA.GetPubKey().GetID(), idB = keyB.GetPubKey().GetID();
    const CScript multisig = GetScriptForMultisig(1, {keyB.GetPubKey(), keyForeign.GetPubKey(), keyA.GetPubKey()});
    ASSERT_TRUE(store.AddCScript(multisig));
    // Left out of the store on purpose. Its hash can't be resolved to a script, so A isn't found
    // although the script pays to A.
    const CScript unknownRedeem = GetScriptForDestination(idA);

    const struct {
        CScript script;
        std::vector<CKeyID> vExpected;
    } cases[] = {
        {GetScriptForDestination(idA), {idA}},
        {CScript() << ToByteVector(keyB.GetPubKey()) << OP_CHECKSIG, {idB}},
        {GetScriptForDestination(keyForeign.GetPubKey().GetID()), {}},
        {multisig, {idB, idA}},
        {GetScriptForDestination(CScriptID(multisig)), {idB, idA}},
        {GetScriptForDestination(CScriptID(unknownRedeem)), {}},
        {CScript() << OP_RETURN << Bytes(8, 1), {}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        std::vector<CKeyID> vKeys;
        // The visitor appends to the vector it is given, so each row starts with an empty one.
        CAffectedKeysVisitor(store, vKeys).Process(cases[i].script);
        EXPECT_EQ(vKeys, cases[i].vExpected) << i;
    }
    // Repeats stay.
    std::vector<CKeyID> vKeys;
    // One visitor serves several scripts and adds to the same vector; a caller that needs distinct
    // IDs has to remove repeats.
    CAffectedKeysVisitor visitor(store, vKeys);
    visitor.Process(GetScriptForDestination(idA));
    visitor.Process(GetScriptForDestination(idA));
    EXPECT_EQ(vKeys, (std::vector<CKeyID>{idA, idA}));
}

// Pins the exact bytes of two records, as a change in field order or width would make existing
// wallet files unreadable.
TEST(WalletRecordTest, MetadataAndMasterKeyLayouts)
{
    CKeyMetadata meta(0x0102030405060708LL);
    CDataStream ssMeta(SER_DISK, 1010000);
    ssMeta << meta;
    // Four bytes of version 1, low byte first (01000000), then the eight bytes of the time, also
    // low byte first (0807060504030201).
    EXPECT_EQ(HexStr(ssMeta.begin(), ssMeta.end()), "010000000807060504030201");

    CMasterKey mkey;
    EXPECT_EQ(mkey.nDerivationMethod, 0u);
    EXPECT_EQ(mkey.nDeriveIterations, 25000u);
    mkey.vchCryptedKey = Bytes(2, 0xaa);
    mkey.vchSalt = Bytes(1, 0xbb);
    mkey.nDeriveIterations = 0x01020304;
    CDataStream ssKey(SER_DISK, 1010000);
    ssKey << mkey;
    // Reads as length 02 and aaaa, length 01 and bb, method 00000000, iterations 04030201, and a
    // final 00, the length of the empty other parameters.
    EXPECT_EQ(HexStr(ssKey.begin(), ssKey.end()), "02aaaa01bb000000000403020100");

    CMasterKey back;
    // Formatting the bytes above did not consume the stream, so the whole record is still there to
    // read.
    ssKey >> back;
    EXPECT_EQ(back.vchCryptedKey, mkey.vchCryptedKey);
    EXPECT_EQ(back.vchSalt, mkey.vchSalt);
    EXPECT_EQ(back.nDeriveIterations, mkey.nDeriveIterations);
    EXPECT_TRUE(back.vchOtherDerivationParameters.empty());
}

TEST_F(WalletTest, RecordsOfAFileBackedWalletReachTheFile)
{
    // Set before the key is made, so that its stored creation time is known.
    SetMockTime(1600000000);
    MockWalletDBEnv walletdbEnv;

    CPubKey pubkey;
    CPrivKey privkey;
    const CScript redeemScript = GetScriptForMultisig(1, {NewKey(true).GetPubKey(), NewKey(true).GetPubKey()});
    const CScript watchScript = GetScriptForDestination(NewKey(true).GetPubKey().GetID());
    std::string strAddress;
    {
        // The scope ends the wallet's life before the file is read, so the checks below can rely
        // on stored records alone.
        CWallet wallet("wallet.dat");
        // Without this the new key would be uncompressed and the version would not be raised.
        ASSERT_TRUE(wallet.SetMaxVersion(FEATURE_LATEST));
        {
            LOCK(wallet.cs_wallet);
            pubkey = wallet.GenerateNewKey();
            CKey key;
            ASSERT_TRUE(wallet.GetKey(pubkey.GetID(), key));
            privkey = key.GetPrivKey();
            ASSERT_TRUE(wallet.AddCScript(redeemScript));
            ASSERT_TRUE(wallet.AddWatchOnly(watchScript));
        }
        // Called after the inner block has released the wallet lock.
        ASSERT_TRUE(wallet.SetAddressBook(pubkey.GetID(), "savings", "receive"));
        strAddress = CNorvaneAddress(pubkey.GetID()).ToString();
    }
    // Ends the use of the file by the wallet's handle before it is opened again for reading.
    bitdb.CloseDb("wallet.dat");

    CWalletDB walletdb("wallet.dat", "r");

    // The record holds the private key and a hash that lets a reader detect a damaged entry.
    std::pair<CPrivKey, uint256> keyValue;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("key"), pubkey), keyValue));
    EXPECT_TRUE(keyValue.first == privkey);
    // The hash covers the public key followed by the private key; the order matters.
    std::vector<unsigned char> vchKey(pubkey.begin(), pubkey.end());
    vchKey.insert(vchKey.end(), privkey.begin(), privkey.end());
    EXPECT_EQ(keyValue.second, Hash(vchKey.begin(), vchKey.end()));

    CKeyMetadata meta;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("keymeta"), pubkey), meta));
    EXPECT_EQ(meta.nCreateTime, 1600000000);

    // New keys are compressed once allowed, which raises the file's version.
    int nMinVersion = 0;
    // Its key is the bare name, with no second part, as there is one such record per file.
    ASSERT_TRUE(walletdb.Read(std::string("minversion"), nMinVersion));
    EXPECT_EQ(nMinVersion, FEATURE_COMPRESSED_KEYS);

    CScript scriptRead;
    // The record is keyed by the script's 160-bit hash, while a watched script below is its own
    // key.
    const uint160 hashScript = Hash160(redeemScript);
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("cscript"), hashScript), scriptRead));
    EXPECT_TRUE(scriptRead == redeemScript);

    char fWatch = 0;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("watchs"), watchScript), fWatch));
    // The stored value is the character '1', not the number 1.
    EXPECT_EQ(fWatch, '1');

    std::string strRead;
    // Name and purpose are separate records, both keyed by the address as text instead of by the
    // key ID.
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("name"), strAddress), strRead));
    EXPECT_EQ(strRead, "savings");
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("purpose"), strAddress), strRead));
    EXPECT_EQ(strRead, "receive");
}
