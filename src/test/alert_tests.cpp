/*
 * Signed alerts are followed from building the content, through serializing and signing, to
 * processing, display and the external notify command. Helpers make a CUnsignedAlert, SignAlert
 * turns it into the wire form, and the fixture's Process hands it to ProcessAlert, after which the
 * tests compare the stored ids, the recorded notices and the warning text. The fixture sets the
 * network, the mock clock, mapArgs and the global mapAlerts before each test and resets all but
 * the network afterwards. A hash has to be entered in mapIdByHash before its alert is processed,
 * or its notices are recorded under id -1.
 */
#include "alert.h"

#include "chainparams.h"
#include "clientversion.h"
#include "hash.h"
#include "key.h"
#include "streams.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"
#include "warnings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The private half of the alert key built into the regression-test and unit-test networks.
const char* const pszTestAlertPrivKey = "196ad7f95ab46d7d89988660e400e04efd9743dbf3b0883dacb4088d34aedc5f";

// The mocked current time. Expirations are offsets from it, so results do not depend on the real
// clock; an hour later is the 1600003600 seen in the ToString test.
const int64_t nNow = 1600000000;

CKey TestAlertKey()
{
    const std::vector<unsigned char> vch = ParseHex(pszTestAlertPrivKey);
    CKey key;
    // The last argument marks the key as uncompressed. The public key is later compared byte for
    // byte with the built-in one, so the compressed form of the same key would not match.
    key.SetFromBytes(vch.begin(), vch.end(), false);
    return key;
}

/** Serializes the content and signs it with key (the test alert key by default). */
CAlert SignAlert(const CUnsignedAlert& content, const CKey* pkey = nullptr)
{
    // Only vchMsg and vchSig get filled here. The content fields of the returned alert stay null
    // until CheckSignature decodes them from vchMsg, so callers that read fields must call it
    // first.
    CAlert alert;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << content;
    alert.vchMsg.assign(ss.begin(), ss.end());
    const CKey key = pkey ? *pkey : TestAlertKey();
    // The signature covers the hash of the serialized bytes, not the fields, so later edits to
    // content need a new SignAlert. EXPECT is used because gtest's ASSERT macros cannot return
    // from a function that has a result.
    EXPECT_TRUE(key.Sign(Hash(alert.vchMsg.begin(), alert.vchMsg.end()), alert.vchSig));
    return alert;
}

/** An alert in force for an hour that applies to every version. */
CUnsignedAlert Content(int nID, int nCancel = 0, int nPriority = 100)
{
    CUnsignedAlert a;
    a.nRelayUntil = nNow + 3600;
    a.nExpiration = nNow + 3600;
    a.nID = nID;
    // With the default of 0 no id used in these tests is cancelled, because cancelling by nCancel
    // needs an id at or below it.
    a.nCancel = nCancel;
    a.nMinVer = 0;
    a.nMaxVer = 999999;
    a.nPriority = nPriority;
    a.strStatusBar = strprintf("Alert number %d", nID);
    return a;
}

// The one content that is accepted for the maximum id. AcceptanceTable alters single fields of it
// and expects each altered copy to be refused, so every value here, including the exact text,
// matters.
CUnsignedAlert MaxIdContent()
{
    CUnsignedAlert a;
    const int32_t nMax = std::numeric_limits<int32_t>::max();
    a.nRelayUntil = nMax;
    a.nExpiration = nMax;
    a.nID = nMax;
    // One below its own id: every smaller id is cancelled, but the alert does not cancel itself.
    a.nCancel = nMax - 1;
    a.nMinVer = 0;
    a.nMaxVer = nMax;
    a.nPriority = nMax;
    a.strStatusBar = "URGENT: Alert key compromised, upgrade required";
    return a;
}

/** Unit-test network, a fixed clock, an empty alert map; records the user-interface notices. */
class AlertTest : public ::testing::Test
{
protected:
    std::vector<std::pair<int, ChangeType>> vNotices; // (alert id, change)
    // Notices carry a hash, while the expectations are written with ids; this map translates
    // between them.
    std::map<uint256, int> mapIdByHash;
    boost::signals2::connection conn;
    // mapArgs is global, so the tests that set -alertnotify would otherwise leak their command
    // into later tests.
    std::map<std::string, std::string> mapArgsSaved;

    void SetUp() override
    {
        // The unit-test network's alert key pairs with TestAlertKey, which is what lets the
        // signatures made here pass.
        SelectParams(CBaseChainParams::UNITTEST);
        mapArgsSaved = mapArgs;
        // Without this, an -alertnotify given to the test run would be executed for each accepted
        // alert that applies.
        mapArgs.erase("-alertnotify");
        SetMockTime(nNow);
        {
            LOCK(cs_mapAlerts);
            mapAlerts.clear();
        }
        // The slot captures this, so the connection must not outlive the fixture object; TearDown
        // disconnects it.
        conn = uiInterface.NotifyAlertChanged.connect([this](const uint256& hash, ChangeType ct) {
            // The count test comes first because operator[] would insert an unknown hash with id 0
            // and hide the surprise; an unknown hash shows up as -1.
            vNotices.push_back(std::make_pair(mapIdByHash.count(hash) ? mapIdByHash[hash] : -1, ct));
        });
    }
    void TearDown() override
    {
        conn.disconnect();
        {
            LOCK(cs_mapAlerts);
            mapAlerts.clear();
        }
        // Zero switches the mock clock off and returns to real time.
        SetMockTime(0);
        mapArgs = mapArgsSaved;
    }

    /** Processes a signed copy of content; remembers its hash for the notices. */
    bool Process(const CUnsignedAlert& content, const CKey* pkey = nullptr)
    {
        CAlert alert = SignAlert(content, pkey);
        // Must precede ProcessAlert, since the CT_NEW notice is raised inside that call and is
        // translated at once.
        mapIdByHash[alert.GetHash()] = content.nID;
        return alert.ProcessAlert(false);
    }

    // Takes cs_mapAlerts and returns a sorted copy. The map is ordered by hash, not id, so
    // unsorted ids could not be compared with a plain list.
    std::vector<int> StoredIds()
    {
        std::vector<int> v;
        LOCK(cs_mapAlerts);
        for (const auto& item : mapAlerts)
            v.push_back(item.second.nID);
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(AlertTest, TestKeyPairsWithTheBuiltInPublicKey)
{
    for (CBaseChainParams::Network net : {CBaseChainParams::REGTEST, CBaseChainParams::UNITTEST}) {
        // Both networks are asked through Params(net), which does not change the network chosen in
        // SetUp.
        EXPECT_EQ(TestAlertKey().GetPubKey(), CPubKey(Params(net).AlertKey()));
    }
    // The public networks never carry a key whose private half is known here.
    EXPECT_NE(TestAlertKey().GetPubKey(), CPubKey(Params(CBaseChainParams::MAIN).AlertKey()));
    EXPECT_NE(TestAlertKey().GetPubKey(), CPubKey(Params(CBaseChainParams::TESTNET).AlertKey()));
}

TEST_F(AlertTest, WireFormRoundTripsAndDecodesOnlyAfterTheSignature)
{
    CUnsignedAlert content = Content(7, 3);
    // The repeated 5 collapses in the set, so two entries of four bytes are serialized and {4, 5}
    // comes back.
    content.setCancel = {5, 4, 5};
    content.setSubVer = {"/TLX Core:1.1.0/", "/Other:2.0/"};
    content.strComment = "comment";
    content.strReserved = "reserved";
    const CAlert signedAlert = SignAlert(content);

    // vchMsg: 4+8+8+4+4 + (1+2*4) + 4+4 + (1+17+12) + 4 + 8 + 15 + 9 bytes.
    EXPECT_EQ(signedAlert.vchMsg.size(), 28u + 9u + 8u + 30u + 4u + 8u + 15u + 9u);

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << signedAlert;
    CAlert received;
    ss >> received;
    // Nothing may be left over: the two length-prefixed vectors account for the whole wire form.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(received.vchMsg, signedAlert.vchMsg);
    EXPECT_EQ(received.GetHash(), signedAlert.GetHash());
    // Only the two vectors travel: the fields stay null until the signature holds.
    EXPECT_TRUE(received.IsNull());
    // An assertion that stops the test, since the field checks below mean nothing unless the
    // message has been decoded.
    ASSERT_TRUE(received.CheckSignature());
    EXPECT_EQ(received.nID, 7);
    EXPECT_EQ(received.nCancel, 3);
    EXPECT_EQ(received.setCancel, std::set<int32_t>({4, 5}));
    EXPECT_EQ(received.setSubVer.size(), 2u);
    EXPECT_EQ(received.strComment, "comment");
    EXPECT_EQ(received.strReserved, "reserved");

    // Sets print in sorted order with a space after each element, so "/Other" comes before "/TLX"
    // although it was listed second. strReserved was set above but is not part of the text.
    EXPECT_EQ(received.ToString(), "CAlert(\n    nVersion     = 1\n    nRelayUntil  = 1600003600\n"
                                   "    nExpiration  = 1600003600\n    nID          = 7\n    nCancel      = 3\n"
                                   "    setCancel    = 4 5 \n    nMinVer      = 0\n    nMaxVer      = 999999\n"
                                   "    setSubVer    = \"/Other:2.0/\" \"/TLX Core:1.1.0/\" \n"
                                   "    nPriority    = 100\n    strComment   = \"comment\"\n"
                                   "    strStatusBar = \"Alert number 7\"\n)\n");

    // A flipped message byte breaks the signature and leaves the fields untouched.
    CAlert tampered = signedAlert;
    // Byte 5 lies inside nRelayUntil, right after the four-byte version, so the altered message
    // would still parse. The signature check alone has to reject it.
    tampered.vchMsg[5] ^= 1;
    EXPECT_FALSE(tampered.CheckSignature());
    EXPECT_TRUE(tampered.IsNull());

    // The empty message hashes as zero bytes.
    CAlert empty;
    const std::vector<unsigned char> vchNone;
    EXPECT_EQ(empty.GetHash(), Hash(vchNone.begin(), vchNone.end()));
}

TEST_F(AlertTest, StatusBarLengthLimit)
{
    // The limit is inclusive: 256 characters decode, 257 do not.
    for (size_t nLen : {256u, 257u}) {
        SCOPED_TRACE(nLen);
        CUnsignedAlert content = Content(1);
        content.strStatusBar = std::string(nLen, 'x');
        CAlert alert = SignAlert(content);
        if (nLen == 256) {
            EXPECT_TRUE(alert.CheckSignature());
            EXPECT_EQ(alert.strStatusBar.size(), 256u);
        } else {
            // The signature itself is valid here. The failure comes from decoding the message
            // afterwards and leaves CheckSignature as an exception, not as a false result.
            EXPECT_THROW(alert.CheckSignature(), std::ios_base::failure);
        }
    }
}

TEST_F(AlertTest, AcceptanceTable)
{
    const CKey otherKey = [] {
        CKey key;
        // A fresh random key makes a well-formed signature that does not belong to the alert key,
        // so the bad-signature row tests the key and not a malformed signature.
        key.MakeNewKey(false);
        return key;
    }();
    auto expired = [] {
        CUnsignedAlert a = Content(20);
        a.nExpiration = nNow; // at the adjusted time is already too late
        return a;
    };
    // Returns MaxIdContent with at most one field changed; 0 leaves it intact. One change at a
    // time shows that every listed field is checked by itself.
    auto maxIdWith = [](int nField) {
        CUnsignedAlert a = MaxIdContent();
        switch (nField) {
        case 0: break;
        case 1: a.nPriority -= 1; break;
        // Differs from the required text in a single capital letter, the R of "Required".
        case 2: a.strStatusBar = "URGENT: Alert key compromised, upgrade Required"; break;
        case 3: a.nCancel -= 1; break;
        case 4: a.nMinVer = 1; break;
        case 5: a.nMaxVer -= 1; break;
        case 6: a.setSubVer.insert("/TLX Core:1.1.0/"); break;
        case 7: a.nExpiration -= 1; break;
        }
        return a;
    };
    // Builds content that cancels by an explicit list of ids besides the nCancel threshold.
    auto withSetCancel = [](int nID, int nCancel, std::set<int32_t> setCancel) {
        CUnsignedAlert a = Content(nID, nCancel);
        a.setCancel = setCancel;
        return a;
    };

    // Each row replays vBefore, then processes one alert and compares result, store and notices.
    // In the row with ids 20 and 10, the new alert 8 first removes 20 through its setCancel and is
    // then refused because 10 has nCancel 8. A refused alert can therefore still have deleted
    // others, which is why {10} remains and one CT_DELETED is expected.
    const struct {
        const char* pszName;
        std::vector<CUnsignedAlert> vBefore; // processed first, all accepted
        CUnsignedAlert alert;
        bool fBadKey;
        bool fAccepted;
        std::vector<int> vStored;
        std::vector<std::pair<int, ChangeType>> vNoticesOfAlert; // notices raised by the last alert
    } cases[] = {
        {"valid", {}, Content(1), false, true, {1}, {{1, CT_NEW}}},
        {"bad signature", {}, Content(1), true, false, {}, {}},
        {"expired", {}, expired(), false, false, {}, {}},
        {"cancels by nCancel equal to the id", {Content(5)}, Content(6, 5), false, true, {6},
         {{5, CT_DELETED}, {6, CT_NEW}}},
        {"nCancel one below does not cancel", {Content(5)}, Content(6, 4), false, true, {5, 6}, {{6, CT_NEW}}},
        {"setCancel names the id", {Content(5)}, withSetCancel(6, 4, {5}), false, true, {6},
         {{5, CT_DELETED}, {6, CT_NEW}}},
        {"already cancelled by a stored alert", {Content(10, 8)}, Content(8), false, false, {10}, {}},
        {"cancelled only after the walk removed what it cancels", {Content(20), Content(10, 8)},
         withSetCancel(8, 0, {20}), false, false, {10}, {{20, CT_DELETED}}},
        {"maximum id in its fixed form cancels everything", {Content(3), Content(10)}, maxIdWith(0), false, true,
         {std::numeric_limits<int32_t>::max()}, {{3, CT_DELETED}, {10, CT_DELETED}, {std::numeric_limits<int32_t>::max(), CT_NEW}}},
        {"maximum id with another priority", {Content(3)}, maxIdWith(1), false, false, {3}, {}},
        {"maximum id with another capitalisation", {Content(3)}, maxIdWith(2), false, false, {3}, {}},
        {"maximum id with another nCancel", {}, maxIdWith(3), false, false, {}, {}},
        {"maximum id with another nMinVer", {}, maxIdWith(4), false, false, {}, {}},
        {"maximum id with another nMaxVer", {}, maxIdWith(5), false, false, {}, {}},
        {"maximum id with sub-versions", {}, maxIdWith(6), false, false, {}, {}},
        {"maximum id with another expiration", {}, maxIdWith(7), false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        {
            LOCK(cs_mapAlerts);
            // The fixture clears the map once per test, not per row, so alerts of the previous row
            // would otherwise cancel or survive into this one.
            mapAlerts.clear();
        }
        for (const CUnsignedAlert& before : c.vBefore)
            ASSERT_TRUE(Process(before));
        // Drops the notices of the preparatory alerts, leaving those of the alert under test.
        vNotices.clear();
        EXPECT_EQ(Process(c.alert, c.fBadKey ? &otherKey : nullptr), c.fAccepted);
        EXPECT_EQ(StoredIds(), c.vStored);
        // Order counts in this comparison: the deletions must be reported before the CT_NEW of the
        // alert that caused them.
        EXPECT_EQ(vNotices, c.vNoticesOfAlert);
    }
}

TEST_F(AlertTest, ExpiredAlertsLeaveOnlyWhenAnotherIsProcessed)
{
    CUnsignedAlert shortLived = Content(1);
    shortLived.nExpiration = nNow + 10;
    ASSERT_TRUE(Process(shortLived));
    // Exactly the expiration time, which already counts as expired.
    SetMockTime(nNow + 10);
    // The passing of time removes nothing by itself; the entry goes when the next alert is
    // processed.
    EXPECT_EQ(StoredIds(), std::vector<int>({1}));
    // Stored but no longer shown.
    EXPECT_EQ(GetWarnings("statusbar"), "");
    vNotices.clear();
    ASSERT_TRUE(Process(Content(2)));
    EXPECT_EQ(StoredIds(), std::vector<int>({2}));
    // Alert 2 has nCancel 0, so expiry and not cancellation is the reason that alert 1 is deleted.
    EXPECT_EQ(vNotices, (std::vector<std::pair<int, ChangeType>>{{1, CT_DELETED}, {2, CT_NEW}}));
}

TEST_F(AlertTest, SameAlertAgainKeepsOneEntryAndNotifiesAgain)
{
    ASSERT_TRUE(Process(Content(1)));
    ASSERT_TRUE(Process(Content(1)));
    EXPECT_EQ(StoredIds(), std::vector<int>({1}));
    // The same content gives the same hash, hence the same map key and one entry, but the notice
    // is raised on both calls.
    EXPECT_EQ(vNotices, (std::vector<std::pair<int, ChangeType>>{{1, CT_NEW}, {1, CT_NEW}}));
}

TEST_F(AlertTest, AppliesToVersionAndSubVersion)
{
    const std::string strMine = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>());
    EXPECT_EQ(strMine, "/TLX Core:1.1.0/");
    CUnsignedAlert content = Content(1);
    // The range includes both ends: 70700 and 70719 match, 70699 and 70720 do not.
    content.nMinVer = 70700;
    content.nMaxVer = 70719;
    CAlert alert = SignAlert(content);
    ASSERT_TRUE(alert.CheckSignature());
    // Any sub-version will do while setSubVer is empty, so "x" tests the number alone.
    EXPECT_TRUE(alert.AppliesTo(70700, "x"));
    EXPECT_TRUE(alert.AppliesTo(70719, "x"));
    EXPECT_FALSE(alert.AppliesTo(70699, "x"));
    EXPECT_FALSE(alert.AppliesTo(70720, "x"));
    // Holds as long as the node's own version lies within 70700 to 70719; a version bump past that
    // range needs new limits here.
    EXPECT_TRUE(alert.AppliesToMe());

    content.setSubVer = {"/TLX Core:1.1.1/"};
    // The alert has to be signed again, because the change to content does not reach the bytes
    // already in vchMsg.
    alert = SignAlert(content);
    ASSERT_TRUE(alert.CheckSignature());
    EXPECT_FALSE(alert.AppliesToMe());
    EXPECT_TRUE(alert.AppliesTo(70719, "/TLX Core:1.1.1/"));
    // Sub-versions are compared exactly, including upper and lower case.
    EXPECT_FALSE(alert.AppliesTo(70719, "/tlx core:1.1.1/"));

    // An alert that does not apply is stored but raises no CT_NEW and does not reach the status bar.
    vNotices.clear();
    // This alert bypasses Process, so its hash is registered by hand.
    mapIdByHash[alert.GetHash()] = 1;
    EXPECT_TRUE(alert.ProcessAlert(false));
    EXPECT_TRUE(vNotices.empty());
    EXPECT_EQ(GetWarnings("statusbar"), "");
}

TEST_F(AlertTest, HighestPriorityAlertInForceWinsTheStatusBar)
{
    ASSERT_TRUE(Process(Content(1, 0, 500)));
    // The winner is neither the first nor the last one stored, so arrival order cannot explain the
    // result.
    ASSERT_TRUE(Process(Content(2, 0, 5000)));
    ASSERT_TRUE(Process(Content(3, 0, 3000)));
    EXPECT_EQ(GetWarnings("statusbar"), "Alert number 2");
    // Alerts never reach the RPC warning text.
    EXPECT_EQ(GetWarnings("rpc"), "");
    // Signing the same content again reproduces the hash, which serves as the lookup key.
    EXPECT_EQ(CAlert::getAlertByHash(SignAlert(Content(3, 0, 3000)).GetHash()).nID, 3);
    // An unknown hash yields a null alert, not an error.
    EXPECT_TRUE(CAlert::getAlertByHash(uint256()).IsNull());
}

TEST_F(AlertTest, AlertNotifyReceivesOnlyTheReducedQuotedText)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_alert_%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    // Running inside dir makes the relative names out.txt and pwned land there, where the checks
    // below look for them.
    const std::string strCd = "cd " + dir.string() + " && ";

    // Each text tries another way out of the quotes or into the shell; "pwned" must never appear.
    // The second answer is for a command that quotes %s itself, which cancels our quotes: the
    // shell then splits the words, but still sees no syntax.
    const struct {
        std::string strText;
        std::string strOurQuotes;
        // In the second text the word split leaves a final empty argument, '', before which echo
        // still prints a space. That is why the expected text keeps its trailing blank.
        std::string strUserQuotes;
    } cases[] = {
        {"Upgrade now: version 1.2, see site_x.", "Upgrade now: version 1.2, see site_x.",
         "Upgrade now: version 1.2, see site_x."},
        {"a'; touch pwned; echo '", "a touch pwned echo ", "a touch pwned echo "},
        {"$(touch pwned)`touch pwned`${HOME}\\\"|&><*?!#~[]{}%s;/", "touch pwnedtouch pwnedHOMEs",
         "touch pwnedtouch pwnedHOMEs"},
        {"line\nbreak\ttab", "linebreaktab", "linebreaktab"},
    };
    for (bool fUserQuotes : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.strText);
            // Removes the output of the previous round, so a command that fails to run cannot pass
            // on old text.
            boost::filesystem::remove(dir / "out.txt");
            mapArgs["-alertnotify"] = strCd + (fUserQuotes ? "echo '%s' > out.txt" : "echo %s > out.txt");
            // The output is read straight after this call, which relies on the command having
            // finished when Notify is called with false.
            CAlert::Notify(c.strText, false);
            std::ifstream in((dir / "out.txt").string());
            std::stringstream ss;
            ss << in.rdbuf();
            EXPECT_EQ(ss.str(), (fUserQuotes ? c.strUserQuotes : c.strOurQuotes) + "\n");
            EXPECT_FALSE(boost::filesystem::exists(dir / "pwned"));
        }
    }

    // Every %s of the command is replaced.
    mapArgs["-alertnotify"] = strCd + "echo %s %s > out.txt";
    CAlert::Notify("twice", false);
    std::ifstream in((dir / "out.txt").string());
    std::string strLine;
    std::getline(in, strLine);
    EXPECT_EQ(strLine, "twice twice");

    // The error_code overload keeps a failed cleanup from throwing out of the test.
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
}

TEST_F(AlertTest, AcceptedAlertThatAppliesRunsAlertNotify)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_alert_%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const boost::filesystem::path out = dir / "out.txt";
    // Appends instead of overwriting, so a second run of the command would add a line and break
    // the comparison below.
    mapArgs["-alertnotify"] = "echo %s >> " + out.string();

    ASSERT_TRUE(Process(Content(1)));
    CUnsignedAlert notMine = Content(2);
    notMine.setSubVer = {"/Other:1.0/"};
    // Accepted and stored, yet its sub-version does not match this node, so the command must not
    // run for it.
    ASSERT_TRUE(Process(notMine));

    std::ifstream in(out.string());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "Alert number 1\n");

    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
}

} // namespace
