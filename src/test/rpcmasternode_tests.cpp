// The masternode commands on a harness chain with a file-backed wallet: members, their order,
// the usage errors and the wallet's unlock and relock around the start sub-commands.

#include "test/rpcwallet_harness.h"

#include "activemasternode.h"
#include "base58.h"
#include "json/json_spirit_writer.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "rpcmasternode.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::Names;
using rpctest::P;

namespace {

// Sixty-four hex digits fill a whole transaction id, so uint256 reads the text without padding and
// the listed outpoint begins with exactly this string. Two different letters let a short filter
// such as "bbb" pick out one entry.
const std::string TXID_A(64, 'a');
const std::string TXID_B(64, 'b');

// Fixture for the masternode commands. The entry list, the configured masternodes, the sync state
// and the local masternode are process-wide objects, so SetUp and TearDown bring them back to a
// known state around each test. The static helpers build list entries directly, without
// announcements from peers.
class RPCMasternodeTest : public RPCWalletChainTest
{
protected:
    // Holds the global fMasterNode as it was before the test, so that TearDown can put it back
    // after tests that turn it on.
    bool fMasterNodeSaved = false;

    // The base class's SetUp has to run first, because the mining at the end uses the chain it
    // provides. Registration into tableRPC is repeated for each test.
    void SetUp() override
    {
        RPCWalletChainTest::SetUp();
        RegisterMasternodeRPCCommands(tableRPC);
        fMasterNodeSaved = fMasterNode;
        // Off by default: "status" and "start" are then refused as on an ordinary node. The tests
        // that need a masternode's own start set the flag to true themselves.
        fMasterNode = false;
        // An earlier test's last sync step, at another mock time, reads as a long silence and
        // would start the sync over in the middle of a test.
        masternodeSync.ResetForTest();
        // The winners test needs a tip at height 5 or more, and the payment tests need a block
        // below the tip to credit.
        for (int i = 0; i < 8; i++)
            ASSERT_TRUE(chain->MineBlock());
    }
    // Undoes SetUp in reverse, with the base class last. The status hook is set to null rather
    // than to a saved value, because one test installs FillRPCWalletStatus and none may inherit
    // it.
    void TearDown() override
    {
        pfnRPCWalletStatus = nullptr;
        mnodeman.Clear();
        masternodeConfig.clear();
        masternodeSync.ResetForTest();
        activeMasternode.Reset();
        fMasterNode = fMasterNodeSaved;
        RPCWalletChainTest::TearDown();
    }

    /** A list entry of that collateral, address and protocol, its ping 600 s after its announcement. */
    static CMasternode Entry(const std::string& strTxid, uint32_t n, const std::string& strAddr, int nProtocol)
    {
        // The collateral key is random on each call, so a test that needs the entry's address must
        // keep the returned object and derive the address from it. The times are fixed:
        // activeseconds is 1600 - 1000 = 600 and lastseen is 1600.
        CMasternode mn;
        mn.vin = CTxIn(COutPoint(uint256(strTxid), n));
        mn.addr = CService(strAddr);
        CKey key;
        key.MakeNewKey(true);
        mn.pubKeyCollateralAddress = key.GetPubKey();
        mn.nProtocolVersion = nProtocol;
        mn.sigTime = 1000;
        mn.lastPing.vin = mn.vin;
        mn.lastPing.sigTime = 1600;
        return mn;
    }
    // Appends copies straight to the manager's vector under its lock. The entries keep the order
    // given here, which the tests on list order rely on, and a later change to the caller's object
    // does not reach the list.
    static void AddEntries(const std::vector<CMasternode>& v)
    {
        LOCK(mnodeman.cs);
        for (const CMasternode& mn : v)
            mnodeman.vEntries.push_back(mn);
    }
    // The member name the list gives an entry, and the text that outpoint filters search: for
    // TXID_B and 7071 it is 64 letters b followed by "-7071".
    static std::string Outpoint(const std::string& strTxid, int n) { return strTxid + "-" + std::to_string(n); }
};

} // namespace

TEST_F(RPCMasternodeTest, HelpWithoutAnArgumentAndRefusalOfUnknownWords)
{
    // CallError gives a pair of error code and message. Without a sub-command the help arrives as
    // the message of an error, hence the .second.
    const std::string strHelp = CallError("masternode").second;
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with". The rest of the help stays free to change.
    EXPECT_EQ(strHelp.rfind("masternode \"command\"... ( \"passphrase\" )\nSet of commands to execute masternode related actions\n", 0), 0u);
    EXPECT_NE(strHelp.find("  start-<mode> - Start masternodes configured in masternode.conf (<mode>: 'all', 'missing', 'disabled')\n"),
              std::string::npos);
    // These words are accepted, as the list of allowed commands below shows, but the help leaves
    // them out. The two spaces before and the one after match the way a command is set out in the
    // help, so a mention inside a sentence does not count.
    for (const char* pszHidden : {"connect", "calcscore", "start-many"})
        EXPECT_EQ(strHelp.find(std::string("  ") + pszHidden + " "), std::string::npos) << pszHidden;
    // A sub-command that is not a string is a kind error.
    EXPECT_EQ(CallError("masternode", P(1)).first, RPCERR_MISC);

    std::string strListHelp;
    try {
        // The handler is called directly with its help flag set, past the dispatcher, and gives
        // its help by throwing a runtime_error. If it threw nothing, strListHelp would stay empty
        // and the checks below would fail.
        tableRPC["masternodelist"]->pfnHandler(Array(), true);
    } catch (const std::runtime_error& e) {
        strListHelp = e.what();
    }
    EXPECT_EQ(strListHelp.rfind("masternodelist ( \"mode\" \"filter\" )\nGet a list of masternodes in different modes\n", 0), 0u);
    EXPECT_NE(strListHelp.find("'status protocol pubkey IP lastseen activeseconds lastpaid'"), std::string::npos);
    EXPECT_NE(strListHelp.find("ENABLED / EXPIRED / VIN_SPENT / REMOVE / POS_ERROR"), std::string::npos);

    // Words outside their lists are refused with every allowed word named, never answered with
    // the help text or a result that ignores them.
    const std::string strCommands = "use one of: start, start-alias, start-many, start-all, start-missing, start-disabled, "
                                    "list, list-conf, count, enforce, debug, current, winners, genkey, connect, outputs, "
                                    "status, calcscore";
    const std::string strListModes = "use one of: activeseconds, addr, full, lastpaid, lastseen, protocol, pubkey, rank, status, vin";
    const std::string strCountModes = "use one of: vmx, enabled, qualify, all";
    // Each row pairs a call with its full error text. Matching is by exact case, so "Count" and
    // "VMX" are unknown words, and a number in the place of a count mode is quoted in the message
    // like a word.
    const struct {
        const char* name;
        const char* pszMethod;
        Array params;
        std::string strError;
    } cases[] = {
        {"unknown sub-command", "masternode", P("bogus"), "Unknown masternode command \"bogus\"; " + strCommands},
        {"sub-command in another case", "masternode", P("Count"), "Unknown masternode command \"Count\"; " + strCommands},
        {"empty sub-command", "masternode", P(""), "Unknown masternode command \"\"; " + strCommands},
        {"unknown list mode", "masternode", P("list", "bogusmode"), "Unknown masternodelist mode \"bogusmode\"; " + strListModes},
        {"unknown masternodelist mode", "masternodelist", P("ranks"), "Unknown masternodelist mode \"ranks\"; " + strListModes},
        {"unknown count mode", "masternode", P("count", "bogus"), "Unknown count mode \"bogus\"; " + strCountModes},
        {"count mode in upper case", "masternode", P("count", "VMX"), "Unknown count mode \"VMX\"; " + strCountModes},
        {"number as the count mode", "masternode", P("count", 3), "Unknown count mode \"3\"; " + strCountModes},
        {"negative winners count", "masternode", P("winners", "-5"),
         "Invalid count -5: the number of past blocks to list must be 0 or more"},
        {"negative calcscore count", "masternode", P("calcscore", "-1"),
         "Invalid count -1: the number of past blocks to list must be 0 or more"},
    };
    // Code and message are compared together. The cast makes the first member an int, because two
    // pairs compare only when their types are the same.
    for (const auto& c : cases)
        EXPECT_EQ(CallError(c.pszMethod, c.params), std::make_pair((int)RPCERR_INVALID_PARAMETER, c.strError)) << c.name;
}

TEST_F(RPCMasternodeTest, CountForms)
{
    // The two entries differ in protocol, 70719 and 70718. Plain "count" takes no notice of that
    // and answers 2.
    AddEntries({Entry(TXID_A, 0, "127.0.0.5:14440", 70719), Entry(TXID_B, 1, "127.0.0.6:14440", 70718)});
    const struct {
        const char* name;
        Array params;
        Value expected;
    } cases[] = {
        {"no mode", P("count"), 2},
        {"qualify", P("count", "qualify"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("masternode", c.params), c.expected) << c.name;

    // Only the beginning of the summary is fixed here: the total of 2 must come first, while the
    // figures after it are left open.
    const std::string strAll = Call("masternode", P("count", "all")).get_str();
    EXPECT_EQ(strAll.rfind("Total: 2 (VMX Compatible: ", 0), 0u) << strAll;
    EXPECT_EQ(CallError("masternode", P("count", "all", "vmx")), std::make_pair((int)RPCERR_MISC, std::string("too many parameters\n")));
}

TEST_F(RPCMasternodeTest, ListModesAndFilters)
{
    CMasternode mnA = Entry(TXID_A, 0, "127.0.0.5:14440", 70719);
    // The index 7071 is chosen to clash with the protocols. Both 70719 and 70718 contain "7071",
    // yet the filter "7071" in protocol mode must list only this entry: a protocol has to equal
    // the filter, while an outpoint only has to contain it.
    CMasternode mnB = Entry(TXID_B, 7071, "127.0.0.6:14441", 70718);
    AddEntries({mnA, mnB});
    const std::string strA = Outpoint(TXID_A, 0);
    const std::string strB = Outpoint(TXID_B, 7071);
    const std::string strAddrA = CNorvaneAddress(mnA.pubKeyCollateralAddress.GetID()).ToString();

    // What a filter is held against depends on the mode: the outpoint for addr and lastseen, also
    // the collateral address for pubkey, also the row's text for full. The filter "-0" finds only
    // the first entry, since the other outpoint ends in "-7071".
    const struct {
        const char* name;
        Array params;
        std::vector<std::string> vNames;
    } cases[] = {
        {"default mode lists everything in list order", P(), {strA, strB}},
        {"vin lists nothing", P("vin"), {}},
        {"protocol equal to the filter", P("protocol", "70719"), {strA}},
        {"protocol digits found in an outpoint", P("protocol", "7071"), {strB}},
        {"addr filters the outpoint, not the address", P("addr", "127.0.0.5"), {}},
        {"addr by outpoint", P("addr", "bbb"), {strB}},
        {"pubkey by collateral address", P("pubkey", strAddrA), {strA}},
        {"full by address", P("full", "127.0.0.6:14441"), {strB}},
        {"three parameters take no filter", P("addr", "bbb", "x"), {strA, strB}},
        {"lastseen by outpoint", P("lastseen", "-0"), {strA}},
    };
    for (const auto& c : cases) {
        // Names gives the member names in order, so this checks the sequence of the entries as
        // well as which ones are listed.
        EXPECT_EQ(Names(Call("masternodelist", c.params).get_obj()), c.vNames) << c.name;
        // "masternode list" is the same command one parameter further on.
        Array params = P("list");
        // Puts "list" in front of the same arguments, so P("addr", "bbb", "x") becomes four
        // parameters here. The rule that an extra parameter switches the filter off has to shift
        // by one with them.
        params.insert(params.end(), c.params.begin(), c.params.end());
        EXPECT_EQ(Names(Call("masternode", params).get_obj()), c.vNames) << c.name;
    }

    const Object addr = Call("masternodelist", P("addr")).get_obj();
    EXPECT_EQ(find_value(addr, strA).get_str(), "127.0.0.5:14440");
    // 600 is the last ping's time minus the announcement's, 1600 - 1000, and does not depend on
    // the clock.
    EXPECT_EQ(find_value(Call("masternodelist", P("activeseconds")).get_obj(), strA).get_int64(), 600);
    EXPECT_EQ(find_value(Call("masternodelist", P("lastseen")).get_obj(), strB).get_int64(), 1600);
    EXPECT_EQ(find_value(Call("masternodelist", P("protocol")).get_obj(), strB).get_int(), 70718);

    // The full line: status in 9, protocol, address, "IP:port" in 21, last seen, active seconds in 8, last paid.
    const std::string strLine = find_value(Call("masternodelist", P("full")).get_obj(), strA).get_str();
    std::string strStatus;
    {
        LOCK(mnodeman.cs);
        // The status is taken from the entry itself, after the list has answered, instead of being
        // written out, so the check holds for whatever state the entry is in.
        strStatus = mnodeman.vEntries[0].Status();
    }
    // Right-aligns the status in nine columns: "ENABLED" has 7 letters and gets 2 spaces. The min
    // keeps the unsigned subtraction from wrapping when a status is longer than nine.
    const std::string strPadded = std::string(9 - std::min<size_t>(9, strStatus.size()), ' ') + strStatus;
    // The address has 15 characters in a field of 21, which gives 6 spaces of padding plus the
    // separator. The 600 has 3 digits in a field of 8, so 5 plus the separator. The final 0 means
    // no payment was found.
    EXPECT_EQ(strLine, strPadded + " 70719 " + strAddrA + "       127.0.0.5:14440 1600      600 0");

    EXPECT_EQ(CallError("masternodelist", P("addr", 5)).first, RPCERR_MISC);
}

TEST_F(RPCMasternodeTest, WinnersAndCalcscoreCounts)
{
    const int nTip = chain->Tip()->nHeight;
    ASSERT_GE(nTip, 5);
    // Digits are read up to the first other character, so "5x" counts as 5. The answer runs from 5
    // blocks below the tip to 19 above it: 5 + 20 = 25 heights.
    const Object winners = Call("masternode", P("winners", "5x")).get_obj();
    ASSERT_EQ(winners.size(), 25u);
    EXPECT_EQ(winners.front().name_, std::to_string(nTip - 5));
    EXPECT_EQ(winners.back().name_, std::to_string(nTip + 19));
    EXPECT_EQ(winners.front().value_.get_str(), "Unknown");
    // A leading space and a plus sign are accepted: 2 + 20 = 22 heights. With "0" the list starts
    // at the tip itself, which leaves the 20.
    EXPECT_EQ(Call("masternode", P("winners", " +2")).get_obj().size(), 22u);
    EXPECT_EQ(Call("masternode", P("winners", "0")).get_obj().size(), 20u);
    // Without a count the list goes back 10 blocks, and the max keeps the expected first height
    // from falling below 0 on a shorter chain.
    EXPECT_EQ(Call("masternode", P("winners")).get_obj().front().name_, std::to_string(std::max(nTip - 10, 0)));
    // A count beyond the chain starts at height 0 rather than at heights no block can have.
    EXPECT_EQ(Call("masternode", P("winners", "2147483647")).get_obj().size(), (size_t)nTip + 20);

    // Both commands read their count by the same rules. Text with no leading digits, empty text
    // and a number too large for an int all give the same exception message, while a JSON number
    // in place of the string is a kind error.
    for (const char* pszCommand : {"winners", "calcscore"}) {
        for (const char* pszCount : {"x5", "", "99999999999"})
            EXPECT_EQ(CallError("masternode", P(pszCommand, pszCount)),
                      std::make_pair((int)RPCERR_MISC, std::string("Exception on param 2")))
                << pszCommand << " " << pszCount;
        EXPECT_EQ(CallError("masternode", P(pszCommand, 5)).first, RPCERR_MISC) << pszCommand;
    }
    // No list entries: no height has a best entry.
    EXPECT_TRUE(Call("masternode", P("calcscore", "3")).get_obj().empty());
}

TEST_F(RPCMasternodeTest, PlainSubCommands)
{
    EXPECT_EQ(Call("masternode", P("current")).get_str(), "unknown");
    // The value is larger than a signed 32-bit integer can hold, so it has to be read as 64 bits;
    // get_int would not do.
    EXPECT_EQ(Call("masternode", P("enforce")).get_int64(), 4085657524LL);
    EXPECT_TRUE(Call("masternode", P("outputs")).get_obj().empty());

    CNorvaneSecret secret;
    // The printed key is read back through the wallet's own secret format. That shows the text is
    // well formed and also reveals the compression flag, which must be off for a masternode key.
    ASSERT_TRUE(secret.SetString(Call("masternode", P("genkey")).get_str()));
    EXPECT_TRUE(secret.GetKey().IsValid());
    EXPECT_FALSE(secret.GetKey().IsCompressed());

    // The command wants exactly one address: none and one too many give the same message. Text
    // that does not parse as an address gets as far as the attempt and fails there.
    EXPECT_EQ(CallError("masternode", P("connect")).second, "Masternode address required\n");
    EXPECT_EQ(CallError("masternode", P("connect", "127.0.0.1:1", "x")).second, "Masternode address required\n");
    EXPECT_EQ(CallError("masternode", P("connect", "not an address")).second, "error connecting\n");

    EXPECT_EQ(CallError("masternode", P("status")), std::make_pair((int)RPCERR_MISC, std::string("This is not a masternode\n")));
    EXPECT_EQ(CallError("masternode", P("start")).second, "you must set masternode=1 in the configuration\n");
    // Not started and not synced: the local masternode's own status text.
    EXPECT_EQ(Call("masternode", P("debug")).get_str(), activeMasternode.GetStatus());
}

TEST_F(RPCMasternodeTest, ListConfHidesTheKeys)
{
    const std::string strKey = Call("masternode", P("genkey")).get_str();
    masternodeConfig.add("mn1", "127.0.0.5:14440", strKey, TXID_A, "0");
    // "one" is not a number, so this entry has no usable output index and list-conf leaves it out.
    // Only mn1 and mn2 appear below.
    masternodeConfig.add("bad", "127.0.0.6:14440", strKey, TXID_B, "one");
    masternodeConfig.add("mn2", "127.0.0.7:14440", strKey, TXID_B, "3");
    // Matches the outpoint of mn2, so that entry gets a real status, while mn1 has no counterpart
    // in the list and reads MISSING.
    AddEntries({Entry(TXID_B, 3, "127.0.0.7:14440", 70719)});

    const Object conf = Call("masternode", P("list-conf")).get_obj();
    // Both members carry the same name, and a lookup by name would only ever find the first, so
    // the entries are taken by position.
    ASSERT_EQ(Names(conf), (std::vector<std::string>{"masternode", "masternode"}));
    const Object first = conf[0].value_.get_obj();
    // The privateKey member stays in the answer, in its usual place; only its value must not be
    // the key.
    EXPECT_EQ(Names(first), (std::vector<std::string>{"alias", "address", "privateKey", "txHash", "outputIndex", "status"}));
    EXPECT_EQ(find_value(first, "alias").get_str(), "mn1");
    EXPECT_EQ(find_value(first, "address").get_str(), "127.0.0.5:14440");
    EXPECT_EQ(find_value(first, "txHash").get_str(), TXID_A);
    EXPECT_EQ(find_value(first, "outputIndex").get_str(), "0");
    EXPECT_EQ(find_value(first, "status").get_str(), "MISSING");
    EXPECT_NE(find_value(conf[1].value_.get_obj(), "status").get_str(), "MISSING");
    // Each entry is written out as JSON and searched whole, so the key would be found in any
    // member, not just in privateKey.
    for (const Pair& pair : conf)
        EXPECT_EQ(write_string(pair.value_, false).find(strKey), std::string::npos);
}

// An entry whose alias or index holds a mistyped key (one changed or one lost character) is
// answered with both masked by list-conf and the start sub-commands.
TEST_F(RPCMasternodeTest, MistypedKeysInTheAliasOrIndexAreNotShown)
{
    const std::string strKey = Call("masternode", P("genkey")).get_str();
    std::string strTypo = strKey;
    // Swaps the second character for z, or for y if it already is z, so the text differs from the
    // key whatever was generated.
    strTypo[1] = strTypo[1] == 'z' ? 'y' : 'z';
    // Leaves out the character at index 20 and joins the 20 before it to the rest. Long stretches
    // of the real key survive on both sides.
    const std::string strLost = strKey.substr(0, 20) + strKey.substr(21);
    // A key beginning with a digit, as an index: once read as that number.
    const std::string strDigitFirst = "7" + strKey.substr(1);
    for (const std::string& strBad : {strTypo, strLost}) {
        masternodeConfig.clear();
        // The first entry has a bad alias and a bad index, the second a bad alias with a valid
        // index of 0, so that a start sub-command also has an entry it can attempt.
        masternodeConfig.add(strBad, "127.0.0.5:14440", strKey, TXID_A, strDigitFirst);
        masternodeConfig.add(strBad, "127.0.0.6:14440", strKey, TXID_B, "0");
        // The answers are gathered into one string, so the search below covers list-conf and the
        // start sub-commands at once.
        std::string strShown = write_string(Value(Call("masternode", P("list-conf"))), false);
        strShown += write_string(Value(Call("masternode", P("start-alias", strBad))), false);
        strShown += write_string(Value(Call("masternode", P("start-many"))), false);
        strShown += write_string(Value(Call("masternode", P("start-all"))), false);
        // Slides a window of nine characters along the key: no stretch that long may show, since a
        // mistyped key still holds most of the real one. Writing i + 9 <= size() avoids an
        // unsigned subtraction.
        for (size_t i = 0; i + 9 <= strKey.size(); i++)
            EXPECT_EQ(strShown.find(strKey.substr(i, 9)), std::string::npos) << strShown;
        // Without this an empty answer would satisfy the search above; the mask must really be
        // there.
        EXPECT_NE(strShown.find("<hidden>"), std::string::npos) << strShown;
    }
}

TEST_F(RPCMasternodeTest, StartSubCommandsAndTheWalletLock)
{
    const std::string strKey = Call("masternode", P("genkey")).get_str();
    // Three entries with two traps: the middle one has no numeric index, and the last repeats the
    // alias mn1 with another outpoint. The counts below depend on both.
    masternodeConfig.add("mn1", "127.0.0.5:14440", strKey, TXID_A, "0");
    masternodeConfig.add("skipped", "127.0.0.6:14440", strKey, TXID_A, "x");
    masternodeConfig.add("mn1", "127.0.0.7:14440", strKey, TXID_B, "1");

    // Plain wallet: no passphrase needed, an extra one ignored. The chain is not synced, so
    // each registration fails with its reason.
    const Object alias = Call("masternode", P("start-alias", "mn1", "ignored", "extra")).get_obj();
    EXPECT_EQ(Names(alias), (std::vector<std::string>{"alias", "result", "errorMessage"}));
    EXPECT_EQ(find_value(alias, "result").get_str(), "failed");
    EXPECT_FALSE(find_value(alias, "errorMessage").get_str().empty());
    // An unknown alias is not thrown as an error: the call answers normally and explains itself in
    // errorMessage. Leaving the alias out altogether does throw.
    const Object missing = Call("masternode", P("start-alias", "mn9")).get_obj();
    EXPECT_EQ(find_value(missing, "errorMessage").get_str(), "could not find alias in config. Verify with list-conf.");
    EXPECT_EQ(CallError("masternode", P("start-alias")).second, "command needs at least 2 parameters\n");

    for (const char* pszMode : {"start-all", "start-many"}) {
        const Object all = Call("masternode", P(pszMode)).get_obj();
        EXPECT_EQ(Names(all), (std::vector<std::string>{"overall", "detail"}));
        // The total is 2 out of three configured entries, because the one with index "x" is
        // neither tried nor counted. A failed start does not stop the loop, so the second is still
        // attempted.
        EXPECT_EQ(find_value(all, "overall").get_str(), "Successfully started 0 masternodes, failed to start 2, total 2");
        const Object detail = find_value(all, "detail").get_obj();
        ASSERT_EQ(Names(detail), (std::vector<std::string>{"status", "status"}));
        // The second detail belongs to the third configured entry, which has the alias mn1 too.
        // Had the entry with the bad index been kept, its alias would stand here.
        EXPECT_EQ(find_value(detail[1].value_.get_obj(), "alias").get_str(), "mn1");
    }

    // Until the list has come in, "missing" and "disabled" refuse, saying which stage waits and
    // what it needs.
    const std::string strNeed = "; it needs a connected peer that has the masternode list (see mnsync status and getpeerinfo)\n";
    // An empty strError marks the stage at which the commands run. The other rows hold the middle
    // of the message; its beginning and strNeed are the same for all of them.
    const struct {
        int nStage;
        std::string strError;
    } stages[] = {
        {SYNC_INITIAL, "has not started (stage 0)"},
        {SYNC_SPORKS, "is waiting for the sporks (stage 1)"},
        {SYNC_LIST, "is waiting for the masternode list (stage 2)"},
        {SYNC_FAILED, "failed and will retry (stage 998)"},
        {SYNC_WINNERS, ""},
    };
    for (const auto& stage : stages) {
        // The stage is set directly, so no peer or waiting is needed to reach it.
        masternodeSync.RequestedMasternodeAssets = stage.nStage;
        for (const char* pszMode : {"start-missing", "start-disabled"}) {
            const auto error = CallError("masternode", P(pszMode));
            // CallError gives code 0 when the call was answered with a result. That is enough
            // here: starting may still fail inside the answer, but the command itself was not
            // refused.
            if (stage.strError.empty())
                EXPECT_EQ(error.first, 0) << pszMode << " " << stage.nStage;
            else
                EXPECT_EQ(error.second, "You can't use this command until masternode list is synced - the masternode sync " +
                                            stage.strError + strNeed)
                    << pszMode << " " << stage.nStage;
        }
    }
    // Listed and enabled or not: "missing" skips every listed entry.
    AddEntries({Entry(TXID_A, 0, "127.0.0.5:14440", 70719)});
    // Of the two usable entries, the one at TXID_A index 0 is now listed and skipped, which leaves
    // only TXID_B index 1 to try: total 1.
    EXPECT_EQ(find_value(Call("masternode", P("start-missing")).get_obj(), "overall").get_str(),
              "Successfully started 0 masternodes, failed to start 1, total 1");

    // Locked wallet: the passphrase is the last parameter, and the wallet is locked again after.
    Encrypt("pass one");
    EXPECT_EQ(CallError("masternode", P("start-all")).second, "Your wallet is locked, passphrase is required\n");
    // For start-all the passphrase counts only if nothing follows it. With an extra parameter the
    // call is treated as if none had been given.
    EXPECT_EQ(CallError("masternode", P("start-all", "pass one", "x")).second, "Your wallet is locked, passphrase is required\n");
    EXPECT_EQ(CallError("masternode", P("start-alias", "mn1")).second, "Your wallet is locked, passphrase is required\n");
    EXPECT_EQ(CallError("masternode", P("start-alias", "mn1", "wrong")).second, "incorrect passphrase\n");
    EXPECT_TRUE(wallet->IsLocked());
    // "failed" here is the registration, as on the plain wallet above, not the unlocking: a wrong
    // passphrase throws instead, as the previous call shows. The wallet must be locked again even
    // though the start failed.
    EXPECT_EQ(find_value(Call("masternode", P("start-alias", "mn1", "pass one")).get_obj(), "result").get_str(), "failed");
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(Names(Call("masternode", P("start-all", "pass one")).get_obj()), (std::vector<std::string>{"overall", "detail"}));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(CallError("masternode", P("start-all", 7)).first, RPCERR_MISC);
    // A passphrase given to a start that then refuses to run does not leave the wallet open.
    masternodeSync.RequestedMasternodeAssets = SYNC_LIST;
    EXPECT_NE(CallError("masternode", P("start-missing", "pass one")).first, 0);
    EXPECT_TRUE(wallet->IsLocked());
    // Back to the stage at which the commands run, so the refusals checked below come from the
    // wallet and not from the sync.
    masternodeSync.RequestedMasternodeAssets = SYNC_WINNERS;

    // A masternode's own start: unlocked for the step, locked after it.
    fMasterNode = true;
    EXPECT_EQ(CallError("masternode", P("start")).second, "Your wallet is locked, passphrase is required\n");
    const std::string strStarted = Call("masternode", P("start", "pass one")).get_str();
    // The command answers with the local masternode's status text, so the two must agree. The next
    // check makes sure that text is not one of success, as the chain is not synced.
    EXPECT_EQ(strStarted, activeMasternode.GetStatus());
    EXPECT_NE(activeMasternode.GetStatusId(), LOCAL_MN_STARTED);
    EXPECT_TRUE(wallet->IsLocked());
}

TEST_F(RPCMasternodeTest, StartCommandsThatRelockSayItAndClearTheUnlockTime)
{
    const std::string strKey = Call("masternode", P("genkey")).get_str();
    masternodeConfig.add("mn1", "127.0.0.5:14440", strKey, TXID_A, "0");
    // Past the list stage, start-missing and start-disabled run instead of being refused, so all
    // six start commands can be checked in one loop.
    masternodeSync.RequestedMasternodeAssets = SYNC_WINNERS;
    fMasterNode = true;
    // Without this hook the status commands have no wallet to report on, and the unlocked_until
    // members read below come from it.
    pfnRPCWalletStatus = &FillRPCWalletStatus;
    Encrypt("pass one");
    const std::string strRelocked = "the wallet was locked again; unlock it with walletpassphrase to send or stake";

    // The flag alternates between a full unlock and one for staking only, so both kinds are seen
    // to end in a lock.
    const struct {
        const char* name;
        Array params;
        bool fStakingOnly;
    } cases[] = {
        {"start", P("start"), false},
        {"start-alias", P("start-alias", "mn1"), true},
        {"start-many", P("start-many"), false},
        {"start-all", P("start-all"), true},
        {"start-missing", P("start-missing"), false},
        {"start-disabled", P("start-disabled"), true},
    };
    for (const auto& c : cases) {
        // Puts the local masternode back to its first state, so that what one round left behind
        // does not decide how the next "start" behaves.
        activeMasternode.status = LOCAL_MN_INITIAL;
        Call("walletpassphrase", c.fStakingOnly ? P("pass one", 600, true) : P("pass one", 600));
        ASSERT_FALSE(wallet->IsLocked()) << c.name;
        // Shows that the unlock time is set before the command runs. Otherwise the zeros expected
        // afterwards would prove nothing.
        ASSERT_GT(find_value(Call("getinfo").get_obj(), "unlocked_until").get_int64(), GetTime()) << c.name;

        const Value result = Call("masternode", c.params);
        EXPECT_TRUE(wallet->IsLocked()) << c.name;
        // The status members say the wallet is locked, as dumpprivkey finds it.
        EXPECT_EQ(find_value(Call("getinfo").get_obj(), "unlocked_until").get_int64(), 0) << c.name;
        EXPECT_EQ(find_value(Call("getwalletinfo").get_obj(), "unlocked_until").get_int64(), 0) << c.name;
        // The stored time itself must be zero, not only the members shown. A time left over would
        // describe an unlock that has already ended.
        EXPECT_EQ(nWalletUnlockTime.load(), 0) << c.name;
        EXPECT_FALSE(find_value(Call("getstakingstatus").get_obj(), "walletunlocked").get_bool()) << c.name;
        // And the answer says so.
        if (result.type() == str_type) {
            EXPECT_EQ(result.get_str(), activeMasternode.GetStatus() + "; " + strRelocked) << c.name;
        } else {
            EXPECT_EQ(result.get_obj().back().name_, "wallet") << c.name;
            EXPECT_EQ(result.get_obj().back().value_.get_str(), strRelocked) << c.name;
        }
    }

    // Locked before and after, with the passphrase given for the call: nothing to report.
    const Object all = Call("masternode", P("start-all", "pass one")).get_obj();
    EXPECT_EQ(Names(all), (std::vector<std::string>{"overall", "detail"}));
    EXPECT_TRUE(wallet->IsLocked());

    // A lock taken outside the commands (the window's lock) ends the unlock time shown too.
    Call("walletpassphrase", P("pass one", 600));
    // Calls the wallet directly and not the walletlock command, so the zeros below show that the
    // reported time follows the wallet's real state.
    ASSERT_TRUE(wallet->Lock());
    EXPECT_EQ(find_value(Call("getwalletinfo").get_obj(), "unlocked_until").get_int64(), 0);
    EXPECT_EQ(find_value(Call("getinfo").get_obj(), "unlocked_until").get_int64(), 0);
}

TEST_F(RPCMasternodeTest, WalletSubCommandsWithoutAWallet)
{
    masternodeConfig.add("mn1", "127.0.0.5:14440", "key", TXID_A, "0");
    // Kept to be put back at the end. The checks in between are of the EXPECT kind, which carry on
    // after a failure; an ASSERT would return with pwalletMain still null.
    CWallet* pwallet = pwalletMain;
    pwalletMain = nullptr;
    for (const Array& params : {P("outputs"), P("start-all"), P("start-alias", "mn1"), P("start-missing")})
        EXPECT_EQ(CallError("masternode", params), std::make_pair((int)RPCERR_METHOD_NOT_FOUND, std::string("Method not found (disabled)")))
            << params[0].get_str();
    // The commands that need no wallet still answer.
    EXPECT_EQ(Names(Call("masternode", P("list-conf")).get_obj()), (std::vector<std::string>{"masternode"}));
    pwalletMain = pwallet;
}

TEST_F(RPCMasternodeTest, FullListKnownAnswer)
{
    // Fixed keys, collaterals and times, each state, every kind of address and times of either
    // sign and any width: the rows as the list has always written them.
    auto key = [](unsigned char nHeader, unsigned char nFill) {
        // A public key's length follows from its first byte: 65 bytes for header 4, 33 for 2 and
        // 3. CPubKey treats any other length as invalid. The fill need not be a point on the
        // curve, since the key is only hashed into an address here.
        std::vector<unsigned char> vch(nHeader == 4 ? 65 : 33, nFill);
        vch[0] = nHeader;
        return CPubKey(vch);
    };
    // The rows reach for the edges of the format: an index of 4294967295, no address at all, a
    // mapped IPv4 address, an address wider than its column, and a ping before its announcement
    // (1600 - 5000 = -3400 active seconds). The first and last share a key but not an outpoint.
    const struct {
        const char* pszTxid;
        uint32_t n;
        const char* pszAddr;
        int nProtocol;
        int nState;
        int64_t nSigTime, nPingTime;
        CPubKey pubKey;
    } entries[] = {
        {"a1", 0, "127.0.0.5:14440", 70719, MASTERNODE_ENABLED, 1000, 1600, key(2, 0x11)},
        {"b2", 7071, "[2001:db8::1]:14441", 70718, MASTERNODE_EXPIRED, 5000, 1600, key(4, 0x22)},
        {"c3", 1, "[2001:db8:1234:5678:9abc:def0:1234:5678]:65535", 70719, MASTERNODE_REMOVE, 1, 123456790, key(3, 0x33)},
        {"d4", 2, "expyuzz4wqqyqhjn.onion:9050", 70719, MASTERNODE_VIN_SPENT, 1600000000, 1600000000, key(2, 0x44)},
        {"e5", 3, "[::ffff:1.2.3.4]:1", 1, MASTERNODE_POS_ERROR, -5, 7, key(3, 0x55)},
        {"f6", 4294967295u, "", 0, MASTERNODE_PRE_ENABLED, 0, 0, key(2, 0x00)},
        {"0000000000000000000000000000000000000000000000000000000000000007", 9, "0.0.0.0:0", 70719,
         MASTERNODE_WATCHDOG_EXPIRED, 86400, 90000, key(2, 0xff)},
        {"a1", 1, "10.1.2.3:51472", 70719, MASTERNODE_ENABLED, 1000, 1600, key(2, 0x11)},
    };
    {
        LOCK(mnodeman.cs);
        for (const auto& e : entries) {
            CMasternode mn;
            mn.vin = CTxIn(COutPoint(uint256(e.pszTxid), e.n));
            // An empty text leaves the address as the constructor made it, which the list writes
            // as "[::]:0".
            if (*e.pszAddr) mn.addr = CService(e.pszAddr);
            mn.pubKeyCollateralAddress = e.pubKey;
            mn.nProtocolVersion = e.nProtocol;
            mn.sigTime = e.nSigTime;
            mn.lastPing.vin = mn.vin;
            mn.lastPing.sigTime = e.nPingTime;
            mn.nState = e.nState;
            mnodeman.vEntries.push_back(mn);
        }
        // Checked just now (a copy is not): the states stay as set.
        for (CMasternode& mn : mnodeman.vEntries)
            mn.nLastCheckTime = GetTime();
    }
    // The first entry was paid in the block below the tip; the second only by a single vote.
    int64_t nPaidTime;
    {
        LOCK(cs_main);
        // The tip's parent, the same block whose payees are filled in below: its time is the base
        // of the expected payment times.
        nPaidTime = chainActive.Tip()->pprev->GetBlockTime();
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        const int nHeight = chainActive.Height() - 1;
        CMasternodeBlockPayees& payees = masternodePayments.mapMasternodeBlocks[nHeight];
        payees.nHeight = nHeight;
        // Two votes make the payee count as paid, while the single vote for the second key leaves
        // its column at 0. The last entry has the first one's key and so is paid as well.
        payees.AddPayee(GetScriptForDestination(entries[0].pubKey.GetID()), 2);
        payees.AddPayee(GetScriptForDestination(entries[1].pubKey.GetID()), 1);
    }

    // A short id such as "a1" is printed as 64 digits, so 62 zeros go in front of its two.
    const std::string strPrefix(62, '0');
    // The two paid rows share a block and a payee yet end in +70 and +139: the offset differs by
    // entry, not only by key. Values wider than their column are written in full, such as the
    // 45-character address and the 9-digit active time.
    const std::vector<std::pair<std::string, std::string>> vExpected = {
        {strPrefix + "a1-0", "  ENABLED 70719 mY3KAdrg9v6bCJxaBe59Ys6ygUDuAJSt8x       127.0.0.5:14440 1600      600 " +
                                 std::to_string(nPaidTime + 70)},
        {strPrefix + "b2-7071", "  EXPIRED 70718 mUCRmowTpN4CRqXbwy81sytgUKqksmhDMJ   [2001:db8::1]:14441 1600    -3400 0"},
        {strPrefix + "c3-1", "   REMOVE 70719 mTjbTuNBRMqDp4DuFXSa2RSjNh19rA63Qu "
                             "[2001:db8:1234:5678:9abc:def0:1234:5678]:65535 123456790 123456789 0"},
        {strPrefix + "d4-2", "VIN_SPENT 70719 mNj6nhf8zRAxJAfT8smKgw5znX1LRc2ckG expyuzz4wqqyqhjn.onion:9050 1600000000        0 0"},
        {strPrefix + "e5-3", "POS_ERROR 1 mYYx2h5HGgozvJpksXvUUuG9mc3wNpzZYV             1.2.3.4:1 7       12 0"},
        {strPrefix + "f6-4294967295", "   ACTIVE 0 mM7f3UiMWqmRQDBLCREZuZK5bhMCooxc1p                [::]:0 0        0 0"},
        {strPrefix + "07-9", "   ACTIVE 70719 mKvZghfyfsecTe3R8BYtFwqMntcTdmXE1V                [::]:0 90000     3600 0"},
        {strPrefix + "a1-1", "  ENABLED 70719 mY3KAdrg9v6bCJxaBe59Ys6ygUDuAJSt8x        10.1.2.3:51472 1600      600 " +
                                 std::to_string(nPaidTime + 139)},
    };
    const Object list = Call("masternodelist", P("full")).get_obj();
    // Must stop the test on a mismatch, because the loop indexes vExpected by the list's size.
    ASSERT_EQ(vExpected.size(), list.size());
    for (size_t i = 0; i < list.size(); i++) {
        EXPECT_EQ(vExpected[i].first, list[i].name_);
        EXPECT_EQ(vExpected[i].second, list[i].value_.get_str());
    }
    // A filter still reads the row and the outpoint together.
    EXPECT_EQ(Names(Call("masternodelist", P("full", "-3400 0 " + strPrefix + "b2")).get_obj()),
              std::vector<std::string>{strPrefix + "b2-7071"});
    // The fixture's TearDown does not clear the payments, so the votes made here are removed by
    // the test itself.
    masternodePayments.Clear();
}

TEST_F(RPCMasternodeTest, FullListFollowsChangedAndReplacedEntries)
{
    // The full rows' addresses and payment times, which the list keeps between calls, against
    // the "pubkey" and "lastpaid" modes, which derive them afresh, after each change below.
    auto expectRowsAsDerivedAfresh = [](const std::string& strStep) {
        // The three answers are compared by position, so no entry may be added or removed between
        // the calls. Each change below is finished before this runs.
        const Object full = Call("masternodelist", P("full")).get_obj();
        const Object pubkeys = Call("masternodelist", P("pubkey")).get_obj();
        const Object lastpaid = Call("masternodelist", P("lastpaid")).get_obj();
        ASSERT_EQ(full.size(), pubkeys.size()) << strStep;
        ASSERT_EQ(full.size(), lastpaid.size()) << strStep;
        for (size_t i = 0; i < full.size(); i++) {
            // Reading by whitespace swallows the column padding, and no column contains a space
            // itself, so the seven fields come out in order.
            std::istringstream ss(full[i].value_.get_str());
            std::string strStatus, strProtocol, strAddress, strService, strSeen, strActive, strPaid;
            ss >> strStatus >> strProtocol >> strAddress >> strService >> strSeen >> strActive >> strPaid;
            EXPECT_EQ(full[i].name_, pubkeys[i].name_) << strStep;
            EXPECT_EQ(strAddress, pubkeys[i].value_.get_str()) << strStep << " " << full[i].name_;
            EXPECT_EQ(strPaid, std::to_string(lastpaid[i].value_.get_int64())) << strStep << " " << full[i].name_;
            // Two zeros would agree without showing anything about the payment time. It follows
            // that each key has to be paid before the rows are checked.
            EXPECT_NE(strPaid, "0") << strStep << " " << full[i].name_;
        }
    };
    auto newKey = [] {
        CKey key;
        key.MakeNewKey(true);
        return key.GetPubKey();
    };
    // Every key is paid in the block below the tip, so the payment offset of each entry shows.
    std::vector<CPubKey> vPaid;
    // Gives the key two votes at the height below the tip, the number at which a payee counts as
    // paid. All keys gather in the same block's payees, so differences between rows come from the
    // entries.
    auto pay = [&](const CPubKey& pubKey) {
        vPaid.push_back(pubKey);
        LOCK(cs_main);
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        const int nHeight = chainActive.Height() - 1;
        CMasternodeBlockPayees& payees = masternodePayments.mapMasternodeBlocks[nHeight];
        payees.nHeight = nHeight;
        payees.AddPayee(GetScriptForDestination(pubKey.GetID()), 2);
    };
    // Changes an entry in place as a newer announcement would, then keeps the states as set.
    auto change = [](size_t nIndex, const std::function<void(CMasternode&)>& f) {
        LOCK(mnodeman.cs);
        f(mnodeman.vEntries.at(nIndex));
        // All entries are stamped, not just the changed one, because newly added copies also need
        // a fresh check time for their state to stay as set.
        for (CMasternode& mn : mnodeman.vEntries) {
            mn.nState = MASTERNODE_ENABLED;
            mn.nLastCheckTime = GetTime();
        }
    };

    AddEntries({Entry(TXID_A, 0, "127.0.0.5:14440", 70719), Entry(TXID_A, 1, "127.0.0.6:14440", 70719),
                Entry(TXID_B, 0, "127.0.0.7:14440", 70719)});
    // The empty change is there for its second half only: it marks the freshly added entries as
    // enabled and just checked.
    change(0, [](CMasternode&) {});
    {
        LOCK(mnodeman.cs);
        for (const CMasternode& mn : mnodeman.vEntries)
            pay(mn.pubKeyCollateralAddress);
    }
    expectRowsAsDerivedAfresh("as added");
    // Nothing changed since the previous call, so this one covers rows built from what the list
    // has kept.
    expectRowsAsDerivedAfresh("asked again");

    const CPubKey pubKeyNew = newKey();
    // Paid before the entry takes the key over, since the check expects a nonzero payment time for
    // each row.
    pay(pubKeyNew);
    change(0, [&](CMasternode& mn) {
        mn.pubKeyCollateralAddress = pubKeyNew;
        mn.sigTime += 77;
    });
    expectRowsAsDerivedAfresh("a new collateral key and announcement time");
    // Key and outpoint stay the same here, so the payment column has to follow the announcement
    // time alone.
    change(1, [](CMasternode& mn) { mn.sigTime += 1; });
    expectRowsAsDerivedAfresh("a new announcement time only");
    // The sequence number is part of the input but not of the outpoint: the row keeps its name
    // although the input no longer equals the earlier one.
    change(2, [](CMasternode& mn) { mn.vin.nSequence = 7; });
    expectRowsAsDerivedAfresh("another input for the same outpoint");

    // Removed, then back at the same outpoint with another key.
    CMasternode mnGone;
    {
        LOCK(mnodeman.cs);
        // Copied before the erase, which destroys the element and moves the following ones
        // forward. The entry behind it now sits at index 1, where the removed one was.
        mnGone = mnodeman.vEntries.at(1);
        mnodeman.vEntries.erase(mnodeman.vEntries.begin() + 1);
    }
    expectRowsAsDerivedAfresh("one removed");
    // Same outpoint, other owner: values kept under the outpoint alone would still show the old
    // address.
    mnGone.pubKeyCollateralAddress = newKey();
    pay(mnGone.pubKeyCollateralAddress);
    AddEntries({mnGone});
    change(0, [](CMasternode&) {});
    expectRowsAsDerivedAfresh("re-added with another key");
    // One put in front of the others, then the last one gone.
    CMasternode mnFront = Entry(TXID_B, 5, "[2001:db8::5]:14440", 70719);
    pay(mnFront.pubKeyCollateralAddress);
    {
        LOCK(mnodeman.cs);
        // Shifts all the others back by one, so values kept by position would land on the wrong
        // rows.
        mnodeman.vEntries.insert(mnodeman.vEntries.begin(), mnFront);
    }
    change(0, [](CMasternode&) {});
    expectRowsAsDerivedAfresh("one put in front");
    {
        LOCK(mnodeman.cs);
        mnodeman.vEntries.pop_back();
    }
    expectRowsAsDerivedAfresh("the last one removed");

    // Another network writes other addresses for the same keys.
    const CBaseChainParams::Network networkSaved = Params().NetworkID();
    // Switches the network for the whole process. The rows and the "pubkey" mode must both use the
    // new address prefix at once, although no entry has changed.
    SelectParams(CBaseChainParams::MAIN);
    expectRowsAsDerivedAfresh("on another network");
    // The saved network has to return before the test ends, as TearDown and later tests work under
    // it. A failed ASSERT inside the lambda leaves only the lambda, so this line is still reached.
    SelectParams(networkSaved);
    expectRowsAsDerivedAfresh("back on the first network");
    masternodePayments.Clear();
}
