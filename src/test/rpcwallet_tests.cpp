/*
 * Calls the wallet's RPC commands through the node's command table and compares replies, error
 * codes and wallet state with fixed expectations. The fixture puts a wallet on a temporary data
 * directory into the global pwalletMain and points the lock, key store and unlock hooks at it, so
 * commands and direct checks see the same object. Case tables run in order against that one
 * wallet, and several rows depend on what earlier rows left behind. Restart tests close the wallet
 * and its database environment, read the records straight from wallet.dat, then load a new wallet
 * from the same file.
 */
#include "rpcwallet.h"

#include "base58.h"
#include "crypter.h"
#include "json/json_spirit_reader.h"
#include "json/json_spirit_writer.h"
#include "key.h"
#include "main.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"
#include "walletdb.h"
#include "test/rpc_call.h"
#include "test/wallet_test_fixture.h"
#include "test/walletdb_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace {

// Reads pwalletMain at the time of the call, so the hook follows a test that closes or replaces
// the wallet. With no wallet it gives null instead of forming the address of a member through a
// null pointer.
CCriticalSection* TestWalletLock()
{
    return pwalletMain ? &pwalletMain->cs_wallet : nullptr;
}

// Hands out the wallet as its key store base class; a null pwalletMain converts to a null
// CKeyStore pointer.
CKeyStore* TestWalletKeyStore()
{
    return pwalletMain;
}

// The tests run on this fixed clock, so key pool and unlock times can be compared for equality
// instead of within a range.
const int64_t MOCK_TIME = 1500000000;

/** A key id of twenty equal bytes, for addresses the wallet need not own. */
CKeyID KeyIdOf(unsigned char ch)
{
    // The same byte gives the same id in every run, and so the same address text. Tests that
    // compare stored addresses after a restart rely on this, with no key needed behind the
    // address.
    uint160 id;
    std::fill(id.begin(), id.end(), ch);
    return CKeyID(id);
}

/** Parameters written as a JSON array text. */
Array Params(const std::string& strJSON)
{
    // A text that does not parse is recorded as a failure with the text itself, but the function
    // goes on.
    Value value;
    EXPECT_TRUE(read_string(strJSON, value)) << strJSON;
    // The type is tested first because get_array throws on a value of another kind; such a value
    // yields an empty parameter list.
    return value.type() == array_type ? value.get_array() : Array();
}

// Replaces the tokens in the map's order, which is that of their text, and returns the changed
// copy. A replacement must not contain its own token: the search resumes at the start of the text
// just inserted, so the loop would not end.
std::string Replace(std::string str, const std::map<std::string, std::string>& mapTokens)
{
    for (const auto& token : mapTokens) {
        for (size_t nPos = str.find(token.first); nPos != std::string::npos; nPos = str.find(token.first, nPos))
            str.replace(nPos, token.first.size(), token.second);
    }
    return str;
}

/**
 * The wallet commands on a file-backed wallet in a data directory of its own, reached through
 * the node's command table. Each test starts with an unencrypted wallet and a key pool of two
 * (plus one) keys; the hooks, options, mock time and reserve balance are restored afterwards.
 */
class RPCWalletTest : public WalletNetworkTest
{
protected:
    // Must outlive the wallet and the database environment that use files inside it, so TearDown
    // releases it after CloseWallet.
    std::unique_ptr<TempWalletDataDir> datadir;
    // The globals found at the start of a test are parked here and in the three members below.
    // They are borrowed, not owned: the fixture puts them back and does not delete the wallet.
    CWallet* pwalletSaved = nullptr;
    CCriticalSection* (*pfnLockSaved)() = nullptr;
    CKeyStore* (*pfnKeyStoreSaved)() = nullptr;
    void (*pfnEnsureSaved)() = nullptr;
    // EncryptAndLock and UnlockWallet share this one 32-byte key, so an unlock presents the same
    // bytes that encrypted the keys.
    CKeyingMaterial vMasterKey = CKeyingMaterial(32, 0x5a);

    // Order matters. The data directory and the -keypool option must be in place before the wallet
    // is opened and its pool filled, and the globals must be saved before they are overwritten.
    void SetUp() override
    {
        WalletNetworkTest::SetUp();
        datadir.reset(new TempWalletDataDir());
        // The pool is filled to one key more than this number, so each test starts with 2 + 1 = 3
        // keys; the key counts in the tests build on that.
        mapArgs["-keypool"] = "2";
        SetMockTime(MOCK_TIME);
        RegisterWalletRPCCommands(tableRPC);
        // OpenWallet overwrites pwalletMain, so the old pointer has to be kept before that call.
        pwalletSaved = pwalletMain;
        pfnLockSaved = pfnRPCWalletLock;
        pfnKeyStoreSaved = pfnRPCWalletKeyStore;
        pfnEnsureSaved = pfnRPCEnsureWalletIsUnlocked;
        pfnRPCWalletLock = &TestWalletLock;
        pfnRPCWalletKeyStore = &TestWalletKeyStore;
        // The hook gets the wallet's real unlock check, so the refusals for a locked wallet in
        // these tests come from the same function the commands use.
        pfnRPCEnsureWalletIsUnlocked = &EnsureWalletIsUnlocked;
        OpenWallet();
        ASSERT_TRUE(pwalletMain->TopUpKeyPool());
    }

    void TearDown() override
    {
        // Closes the test's wallet while pwalletMain still points at it. If the saved pointer were
        // restored first, CloseWallet would delete the wallet that belongs to someone else. A test
        // that ends with no wallet is fine, as deleting null does nothing.
        CloseWallet();
        pwalletMain = pwalletSaved;
        pfnRPCWalletLock = pfnLockSaved;
        pfnRPCWalletKeyStore = pfnKeyStoreSaved;
        pfnRPCEnsureWalletIsUnlocked = pfnEnsureSaved;
        // Reserve, unlock time and mock clock are globals outside the wallet object, so deleting
        // the wallet does not reset them for the next test.
        nReserveBalance = 0;
        nWalletUnlockTime = 0;
        SetMockTime(0);
        datadir.reset();
        WalletNetworkTest::TearDown();
    }

    // Makes a wallet on wallet.dat in the current data directory and loads it. It serves both the
    // first start and a restart within a test. It overwrites pwalletMain without deleting the old
    // object, so call CloseWallet first when a test's own wallet is still open.
    void OpenWallet()
    {
        pwalletMain = new CWallet("wallet.dat");
        bool fFirstRun = false;
        // Both a new file and one written earlier in the test must load with the same plain
        // success; the first-run flag is needed for the call but not checked.
        ASSERT_EQ(pwalletMain->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    }

    /** Ends the wallet and closes the database environment, as a stop of the program does. */
    void CloseWallet()
    {
        delete pwalletMain;
        // The null pointer is the state of a node without a wallet: the hooks above return null
        // from now on, and the wallet commands refuse.
        pwalletMain = nullptr;
        // Flushed before it is closed, so that a CWalletDB or a new wallet opened afterwards finds
        // the records in the file.
        bitdb.Flush(true);
        bitdb.Close();
    }

    // Encrypts the wallet's keys with vMasterKey itself, without a passphrase, and then locks it.
    // Call it once per wallet; afterwards UnlockWallet and pwalletMain->Lock() switch between the
    // two states.
    void EncryptAndLock()
    {
        // EncryptKeys gets a copy, so vMasterKey keeps its bytes for the later unlock whatever the
        // call does with its argument.
        CKeyingMaterial vMaster = vMasterKey;
        ASSERT_TRUE(pwalletMain->EncryptKeys(vMaster));
        ASSERT_TRUE(pwalletMain->Lock());
        ASSERT_TRUE(pwalletMain->IsLocked());
    }

    // Goes to the wallet directly and not through the walletpassphrase command, so no timed unlock
    // is set up; a test that needs an end time writes nWalletUnlockTime itself.
    void UnlockWallet() { ASSERT_TRUE(pwalletMain->Unlock(vMasterKey)); }

    // The fresh key is dropped when the function returns and is not added to the wallet, so the
    // address is valid but the wallet cannot sign for it. Two calls give two different addresses.
    static std::string NewForeignAddress()
    {
        CKey key;
        key.MakeNewKey(true);
        return CNorvaneAddress(key.GetPubKey().GetID()).ToString();
    }

    // Writes compact one-line JSON, the form of the expected texts. An Object keeps its members in
    // insertion order and may repeat a name, so comparing the text checks order and repeats as
    // well as values.
    static std::string Json(const Value& value) { return write_string(value, false); }
};

} // namespace

// The rows go from parameter count over JSON kind to meaning. Where a row has two faults, its
// expected answer fixes which test comes first, so reordering the checks inside a command shows up
// here.
TEST_F(RPCWalletTest, ErrorsOfTypeCountAndMeaningInReadingOrder)
{
    // Takes one of the three pool keys, which leaves the two that are counted at the end of the
    // test.
    const std::string strOwn = Call("getnewaddress").get_str();
    CKey key;
    key.MakeNewKey(true);
    const std::string strPubKey = HexStr(key.GetPubKey());
    // Stand for addresses and keys that are only known at run time. $SCRIPT is a valid address of
    // a script, not of a key, which lets signmessage tell "not an address" from "no key behind
    // it"; $FOREIGN has a key the wallet lacks.
    const std::map<std::string, std::string> mapTokens = {
        {"$OWN", strOwn},
        {"$FOREIGN", NewForeignAddress()},
        {"$SCRIPT", CNorvaneAddress(CScriptID(CScript() << OP_TRUE)).ToString()},
        {"$PUBKEY", strPubKey},
    };

    const struct {
        const char* pszMethod;
        const char* pszParams;
        int nCode;
        const char* pszMessage; // a help text is matched by its first line
    } cases[] = {
        // Wrong parameter counts answer the command's help text.
        {"getnewaddress", "[\"a\", \"b\"]", -1, "getnewaddress ( \"account\" )\n"},
        {"getaccountaddress", "[]", -1, "getaccountaddress \"account\"\n"},
        {"getrawchangeaddress", "[1, 2]", -1, "getrawchangeaddress\n"},
        {"setaccount", "[]", -1, "setaccount \"tolvaaddress\" \"account\"\n"},
        {"getaccount", "[]", -1, "getaccount \"tolvaaddress\"\n"},
        {"getaddressesbyaccount", "[\"a\", \"b\"]", -1, "getaddressesbyaccount \"account\"\n"},
        {"addmultisigaddress", "[1]", -1, "addmultisigaddress nrequired [\"key\",...] ( \"account\" )\n"},
        {"signmessage", "[\"$OWN\"]", -1, "signmessage \"tolvaaddress\" \"message\"\n"},
        {"keypoolrefill", "[1, 2]", -1, "keypoolrefill ( newsize )\n"},
        {"lockunspent", "[]", -1, "lockunspent unlock [{\"txid\":\"txid\",\"vout\":n},...]\n"},
        {"listlockunspent", "[1]", -1, "listlockunspent\n"},
        {"getwalletinfo", "[1]", -1, "getwalletinfo\n"},
        {"reservebalance", "[true, 1, 2]", -1, "reservebalance [<reserve> [amount]]\n"},
        {"setstakesplitthreshold", "[]", -1, "setstakesplitthreshold <1 - 999,999>\n"},
        {"getstakesplitthreshold", "[1]", -1, "getstakesplitthreshold\n"},
        {"autocombinerewards", "[]", -1, "autocombinerewards <true/false> threshold time\n"},
        {"getautocombineinfo", "[1]", -1, "getautocombineinfo\n"},
        {"spreadpay", "[]", -1, "spreadpay <command>\n"},
        {"spreadpay", "[\"a\", \"b\", \"c\"]", -1, "spreadpay <command>\n"},
        {"spreadpay", "[\"nonsense\"]", -1, "spreadpay <command>\n"},
        // Parameters of the wrong JSON kind.
        {"getnewaddress", "[1]", -1, "value is type int, expected str"},
        {"getaddressesbyaccount", "[5]", -1, "value is type int, expected str"},
        {"keypoolrefill", "[\"5\"]", -1, "value is type str, expected int"},
        {"reservebalance", "[\"yes\"]", -1, "value is type str, expected bool"},
        {"setstakesplitthreshold", "[\"5\"]", -1, "value is type str, expected int"},
        {"autocombinerewards", "[\"true\"]", -1, "value is type str, expected bool"},
        {"autocombinerewards", "[true, \"5\"]", -1, "value is type str, expected int"},
        {"spreadpay", "[1]", -1, "value is type int, expected str"},
        {"lockunspent", "[\"true\"]", -3, "Expected type bool, got str"},
        {"lockunspent", "[false, \"x\"]", -3, "Expected type array, got str"},
        {"lockunspent", "[false, [1]]", -8, "Invalid parameter, expected object"},
        {"lockunspent", "[false, [{\"vout\": 1}]]", -3, "Missing txid"},
        {"lockunspent", "[false, [{\"txid\": \"ab\"}]]", -3, "Missing vout"},
        {"lockunspent", "[false, [{\"txid\": \"ab\", \"vout\": null}]]", -3, "Missing vout"},
        {"lockunspent", "[false, [{\"txid\": 1, \"vout\": 1}]]", -3, "Expected type str for txid, got int"},
        {"lockunspent", "[false, [{\"txid\": \"ab\", \"vout\": \"1\"}]]", -3, "Expected type int for vout, got str"},
        {"lockunspent", "[false, [{\"txid\": \"abc\", \"vout\": 1}]]", -8, "Invalid parameter, expected hex txid"},
        {"lockunspent", "[false, [{\"txid\": \"\", \"vout\": 1}]]", -8, "Invalid parameter, expected hex txid"},
        {"lockunspent", "[false, [{\"txid\": \"ab\", \"vout\": -1}]]", -8, "Invalid parameter, vout must be positive"},
        // Checks of meaning.
        {"getnewaddress", "[\"*\"]", -11, "Invalid account name"},
        {"getaccountaddress", "[\"*\"]", -11, "Invalid account name"},
        {"getaddressesbyaccount", "[\"*\"]", -11, "Invalid account name"},
        {"setaccount", "[\"nonsense\", \"a\"]", -5, "Invalid TLX address"},
        {"setaccount", "[\"$FOREIGN\", \"a\"]", -1, "setaccount can only be used with own address"},
        {"setaccount", "[\"$OWN\", \"*\"]", -11, "Invalid account name"},
        {"getaccount", "[\"nonsense\"]", -5, "Invalid TLX address"},
        // The account is read before any key: "*" fails even with a bad key count.
        {"addmultisigaddress", "[0, [\"$PUBKEY\"], \"*\"]", -11, "Invalid account name"},
        {"addmultisigaddress", "[0, [\"$PUBKEY\"]]", -1, "a multisignature address must require at least one key to redeem"},
        {"addmultisigaddress", "[2, [\"$PUBKEY\"]]", -1, "not enough keys supplied (got 1 keys, but need at least 2 to redeem)"},
        {"signmessage", "[\"nonsense\", \"m\"]", -3, "Invalid address"},
        {"signmessage", "[\"$SCRIPT\", \"m\"]", -3, "Address does not refer to key"},
        {"signmessage", "[\"$FOREIGN\", \"m\"]", -4, "Private key not available"},
        {"keypoolrefill", "[-1]", -8, "Invalid parameter, expected valid size."},
        {"reservebalance", "[true]", -1, "must provide amount to reserve balance.\n"},
        {"reservebalance", "[false, 5]", -1, "cannot specify amount to turn off reserve.\n"},
        {"reservebalance", "[true, 0]", -3, "Invalid amount"},
        {"reservebalance", "[true, -1]", -3, "Invalid amount"},
        {"reservebalance", "[true, 21000001]", -3, "Invalid amount"},
        {"autocombinerewards", "[true]", -1, "Input Error: use format: autocombinerewards <true/false> threshold\n"},
        {"autocombinerewards", "[true, 5, 0, 1]", -1, "Input Error: use format: autocombinerewards <true/false> threshold\n"},
        {"spreadpay", "[\"print\", \"x\"]", -5, "Invalid TLX address"},
        {"spreadpay", "[\"$OWN\", \"five\"]", -1, "bad lexical cast: source type value could not be interpreted as target"},
        {"spreadpay", "[\"$OWN\", \"-5\"]", -8, "Invalid parameter, expected valid percentage"},
        {"spreadpay", "[\"$OWN\", \"0\"]", -8, "Sending 0% of stake is not valid"},
        {"spreadpay", "[\"$OWN\", \"101\"]", -8, "Failed to add to Spreadpay vector, the sum of your Spreadpay is greater than 100%"},
        {"spreadpay", "[\"delete\", \"x1\"]", -1, "bad lexical cast: source type value could not be interpreted as target"},
        {"spreadpay", "[\"disable\", \"nonsense\"]", -5, "address you want to disable is not valid"},
        {"spreadpay", "[\"enablestake\"]", -32600, "Unable to activate Spreadpay, check Spreadpay vector"},
        {"spreadpay", "[\"activatemasternode\"]", -32600, "Unable to activate Spreadpay, check Spreadpay vector"},
    };
    for (const auto& c : cases) {
        const std::string strParams = Replace(c.pszParams, mapTokens);
        SCOPED_TRACE(std::string(c.pszMethod) + " " + strParams);
        // CallError gives the error code and message as a pair; a call that succeeds gives code 0
        // and an empty message.
        const std::pair<int, std::string> error = CallError(c.pszMethod, Params(strParams));
        EXPECT_EQ(error.first, c.nCode);
        const std::string strExpected = c.pszMessage;
        // An expected text that ends in a line break and is shorter than the answer is taken as
        // the first line of a help text, and only that much is compared. "must provide amount to
        // reserve balance.\n" ends the same way but equals the whole answer in length, so it is
        // compared in full.
        if (strExpected.size() > 1 && strExpected.back() == '\n' && error.second.size() > strExpected.size())
            EXPECT_EQ(error.second.substr(0, strExpected.size()), strExpected);
        else
            EXPECT_EQ(error.second, strExpected);
    }

    // None of the refusals changed a setting or used a key.
    EXPECT_EQ(Json(Call("spreadpay", P("print"))),
              "[{\"SpreadpayStake Activated?\":false,\"SpreadpayMasternode Activated?\":false},\"Spreadpay Addresses to Send To:\",{}]");
    // The refused amounts -1, 0 and 21000001 must not have reached the global reserve either.
    EXPECT_EQ(nReserveBalance.load(), 0);
    // Three keys at the start less the one behind $OWN. The refused getnewaddress and
    // getaccountaddress calls took none.
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 2u);
}

// Takes one wallet through four states: not encrypted, locked, unlocked for mixing and staking
// only, and fully unlocked. The same commands are tried again, so a changed answer comes from the
// lock state alone.
TEST_F(RPCWalletTest, LockedWalletRefusesSpendingAndSigningOnly)
{
    // Drawn before the lock, so the address is one the wallet can sign for and the later refusals
    // are due to the lock, not the address.
    const std::string strOwn = Call("getnewaddress").get_str();
    // A wallet without encryption has no passphrase to ask for, so the hint is empty and the help
    // text leaves it out.
    EXPECT_EQ(HelpRequiringPassphrase(), "");
    EXPECT_EQ(tableRPC.help("signmessage").find("walletpassphrase call"), std::string::npos);
    EncryptAndLock();
    EXPECT_EQ(HelpRequiringPassphrase(), "\nRequires wallet passphrase to be set with walletpassphrase call.");
    // The help texts of the commands that need the keys say so now.
    for (const char* pszName : {"signmessage", "keypoolrefill"}) {
        SCOPED_TRACE(pszName);
        EXPECT_NE(tableRPC.help(pszName).find("\nRequires wallet passphrase to be set with walletpassphrase call.\n"), std::string::npos);
    }

    const std::string strUnlock = "Error: Please enter the wallet passphrase with walletpassphrase first.";
    // The keypoolrefill rows fix the limit from both sides: 100000 passes the size check and meets
    // the lock, 100001 does not. The size 2^32 + 1 has 1 in its low 32 bits; refusing it shows
    // that the full 64-bit number is compared, since a narrowed one would pass as a pool size of
    // 1.
    const struct {
        const char* pszMethod;
        Array params;
        int nCode;
        std::string strMessage;
    } cases[] = {
        // signmessage tests the unlock before it reads anything.
        {"signmessage", P("nonsense", "m"), -13, strUnlock},
        {"signmessage", P(strOwn, "m"), -13, strUnlock},
        {"keypoolrefill", P(), -13, strUnlock},
        {"keypoolrefill", P(5), -13, strUnlock},
        // The size is judged before the unlock.
        {"keypoolrefill", P(-1), -8, "Invalid parameter, expected valid size."},
        {"keypoolrefill", P(100001), -8, "Invalid parameter, the key pool size can be at most 100000."},
        {"keypoolrefill", P(int64_t(1) << 32 | 1), -8, "Invalid parameter, the key pool size can be at most 100000."},
        {"keypoolrefill", P(100000), -13, strUnlock},
        {"setstakesplitthreshold", P(2000), -13, "Error: Unlock wallet to use this feature"},
        {"spreadpay", P(strOwn, "5"), -13, strUnlock},
        // Reading commands and settings that spend nothing work while locked.
        {"getaccount", P(strOwn), 0, ""},
        {"getwalletinfo", P(), 0, ""},
        {"autocombinerewards", P(true, 5), 0, ""},
        {"spreadpay", P("print"), 0, ""},
        {"spreadpay", P("disable"), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszMethod + Json(c.params));
        // A code of 0 with an empty message stands for success, so permitted and refused commands
        // fit in one table.
        EXPECT_EQ(CallError(c.pszMethod, c.params), std::make_pair(c.nCode, c.strMessage));
    }
    // 30 is the threshold of a new wallet, as getstakesplitthreshold reports it elsewhere here.
    // The refused 2000 and the refused Spreadpay entry left no trace.
    EXPECT_EQ(pwalletMain->nStakeSplitThreshold, 30u);
    EXPECT_TRUE(pwalletMain->vSpreadpay.empty());

    // An unlock for mixing and staking only still refuses signing, but not the split threshold.
    UnlockWallet();
    // Set by hand because UnlockWallet offers no such choice. The wallet's keys are open now, yet
    // the unlock check used by signmessage and keypoolrefill still refuses with the same text as
    // for a locked wallet.
    pwalletMain->fWalletUnlockAnonymizeOnly = true;
    EXPECT_EQ(CallError("signmessage", P(strOwn, "m")), std::make_pair(-13, strUnlock));
    EXPECT_EQ(CallError("keypoolrefill", P()), std::make_pair(-13, strUnlock));
    EXPECT_EQ(CallError("setstakesplitthreshold", P(2000)), std::make_pair(0, std::string()));
    // Adding this entry was refused with -13 while the wallet was locked, so the restricted unlock
    // is enough for it.
    EXPECT_EQ(CallError("spreadpay", P(strOwn, "5")), std::make_pair(0, std::string()));

    // A full unlock signs.
    pwalletMain->fWalletUnlockAnonymizeOnly = false;
    EXPECT_EQ(CallError("signmessage", P(strOwn, "m")).first, 0);
}

TEST_F(RPCWalletTest, KeyPoolOnUnlockedAndLockedWallet)
{
    ASSERT_EQ(pwalletMain->setKeyPool.size(), 3u);

    // Unlocked: each new address tops the pool up first, then takes its oldest key.
    const int64_t nOldest = *pwalletMain->setKeyPool.begin();
    const std::string strFirst = Call("getnewaddress").get_str();
    // From three keys the top-up has nothing to add, and taking one leaves two. The second call
    // fills two up to three and takes one, so the count is two again.
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 2u);
    // setKeyPool is an ordered set of indexes, so its first element is the lowest one, that of the
    // oldest key. It must be gone from the pool.
    EXPECT_EQ(pwalletMain->setKeyPool.count(nOldest), 0u);
    EXPECT_NE(Call("getnewaddress").get_str(), strFirst);
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 2u);
    const CTxDestination dest = CNorvaneAddress(strFirst).Get();
    // Asserted before the lookups below, because operator[] on a map would quietly insert an empty
    // entry for a missing address and the name check would then pass.
    ASSERT_EQ(pwalletMain->mapAddressBook.count(dest), 1u);
    EXPECT_EQ(pwalletMain->mapAddressBook[dest].name, "");
    EXPECT_EQ(pwalletMain->mapAddressBook[dest].purpose, "receive");

    // A refused account name costs no key.
    const std::set<int64_t> setPoolBefore = pwalletMain->setKeyPool;
    EXPECT_EQ(CallError("getnewaddress", P("*")).first, -11);
    // Compares the indexes and not just the count, so a key taken and replaced by a new one would
    // be noticed too.
    EXPECT_EQ(pwalletMain->setKeyPool, setPoolBefore);

    // keypoolrefill 5 on an empty pool leaves six keys; without a size it fills to -keypool.
    for (int64_t nIndex : std::set<int64_t>(pwalletMain->setKeyPool))
        pwalletMain->KeepKey(nIndex);
    // KeepKey runs over a copy of the indexes, so the loop holds even if a call removes elements
    // from the set. With the pool emptied here, the six keys that follow are all the work of
    // keypoolrefill: 5 plus one.
    pwalletMain->setKeyPool.clear();
    EXPECT_EQ(Call("keypoolrefill", P(5)), Value::null);
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 6u);
    // A size of 0 counts as no size given, so the option decides: the pool grows from 6 keys to 8
    // + 1 = 9.
    mapArgs["-keypool"] = "8";
    EXPECT_EQ(Call("keypoolrefill", P(0)), Value::null);
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 9u);
    // Back to 2, so that a top-up aims at three keys again. With 8 left in force, the unlocked
    // pool could be filled up while the loop below tries to empty it.
    mapArgs["-keypool"] = "2";

    // Locked: the pool is spent without a top-up, then it runs out.
    while (pwalletMain->setKeyPool.size() > 2) {
        // Draws the pool down from nine keys to two. A top-up to three adds nothing while three or
        // more are present, so the count falls with each draw.
        CPubKey key;
        ASSERT_TRUE(pwalletMain->GetKeyFromPool(key));
    }
    // Encrypting leaves the two pool keys in place. A locked wallet cannot refill, so
    // getnewaddress takes the first and getrawchangeaddress the last.
    EncryptAndLock();
    const std::string strLocked = Call("getnewaddress", P("pellow")).get_str();
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 1u);
    const std::string strChange = Call("getrawchangeaddress", P("ignored")).get_str();
    EXPECT_EQ(pwalletMain->setKeyPool.size(), 0u);
    // A change address gets no entry in the address book, unlike one from getnewaddress. The one
    // parameter given to the command is accepted and has no effect.
    EXPECT_EQ(pwalletMain->mapAddressBook.count(CNorvaneAddress(strChange).Get()), 0u);
    EXPECT_NE(strLocked, strChange);

    const std::string strRanOut = "Error: Keypool ran out, please call keypoolrefill first";
    // Counted before the three failing calls to show that none of them enters an address.
    const size_t nBook = pwalletMain->mapAddressBook.size();
    EXPECT_EQ(CallError("getnewaddress"), std::make_pair(-12, strRanOut));
    EXPECT_EQ(CallError("getrawchangeaddress"), std::make_pair(-12, strRanOut));
    EXPECT_EQ(CallError("getaccountaddress", P("orlen")), std::make_pair(-12, strRanOut));
    EXPECT_EQ(pwalletMain->mapAddressBook.size(), nBook);
    CAccount account;
    // getaccountaddress fails for want of a key, and must do so before it writes a record for the
    // new account. Otherwise "orlen" would be left in the file without a usable address.
    EXPECT_FALSE(CWalletDB("wallet.dat").ReadAccount("orlen", account));

    // getwalletinfo refills an unlocked pool before it reports it, never a locked one.
    Object info = Call("getwalletinfo").get_obj();
    EXPECT_EQ(find_value(info, "keypoolsize").get_int(), 0);
    UnlockWallet();
    info = Call("getwalletinfo").get_obj();
    // The pool was empty, so three keys show that the call itself filled it: -keypool 2 plus one.
    // They carry the mock time as their creation time.
    EXPECT_EQ(find_value(info, "keypoolsize").get_int(), 3);
    EXPECT_EQ(find_value(info, "keypoololdest").get_int64(), MOCK_TIME);
}

// An account has one current address, kept in its CAccount record. It is handed out again until a
// payment arrives, the address moves to another account, or a new one is asked for; the test goes
// through these cases in turn.
TEST_F(RPCWalletTest, AccountsAndTheirCurrentAddresses)
{
    const std::string strA = Call("getaccountaddress", P("pellow")).get_str();
    EXPECT_EQ(Call("getaccountaddress", P("pellow")).get_str(), strA);
    EXPECT_EQ(Call("getaccount", P(strA)).get_str(), "pellow");
    CAccount account;
    // Reads the record from the file and not from the wallet object, to show that the current key
    // of the account is stored.
    ASSERT_TRUE(CWalletDB("wallet.dat").ReadAccount("pellow", account));
    EXPECT_EQ(CNorvaneAddress(account.vchPubKey.GetID()).ToString(), strA);

    // Once a wallet transaction pays to it, the account gets a new address.
    CMutableTransaction mtx;
    mtx.vout.push_back(CTxOut(5 * COIN, GetScriptForDestination(CNorvaneAddress(strA).Get())));
    // The braces matter: with round brackets this line would declare a function that takes a
    // CTransaction instead of defining a transaction.
    const CWalletTx wtx{CTransaction(mtx)};
    // The transaction has no inputs and is in neither a block nor the memory pool. Lying in
    // mapWallet with an output to the address is enough for the address to count as used.
    pwalletMain->mapWallet[wtx.GetHash()] = wtx;
    const std::string strB = Call("getaccountaddress", P("pellow")).get_str();
    EXPECT_NE(strB, strA);
    EXPECT_EQ(Call("getaccountaddress", P("pellow")).get_str(), strB);

    // Moving the current address of an account to another gives the first a new one.
    Call("setaccount", P(strB, "orlen"));
    EXPECT_EQ(Call("getaccount", P(strB)).get_str(), "orlen");
    // The stored current key of "pellow" still led to strB, which now belongs to "orlen". Handing
    // strB out again would mix the two accounts, so a third address is due.
    const std::string strC = Call("getaccountaddress", P("pellow")).get_str();
    EXPECT_NE(strC, strB);
    EXPECT_NE(strC, strA);

    // Without an account an address moves to the default account.
    Call("setaccount", P(strA));
    EXPECT_EQ(Call("getaccount", P(strA)).get_str(), "");
    // An address outside the address book has the empty account.
    EXPECT_EQ(Call("getaccount", P(NewForeignAddress())).get_str(), "");

    // Multisignature addresses join the account with purpose "send" and are listed with it.
    CKey key;
    key.MakeNewKey(true);
    Array keys;
    keys.push_back(HexStr(key.GetPubKey()));
    // A one-of-one script over a public key the wallet does not hold, given as hex. Creating the
    // address needs no private key.
    const std::string strMultisig = Call("addmultisigaddress", P(1, keys, "pellow")).get_str();
    const CNorvaneAddress multisig(strMultisig);
    ASSERT_TRUE(multisig.IsScript());
    EXPECT_EQ(pwalletMain->mapAddressBook[multisig.Get()].purpose, "send");
    CScript redeemScript;
    // The wallet must keep the script itself, since the address holds just its hash. IsScript was
    // asserted before, as boost::get throws when the destination is of another type.
    EXPECT_TRUE(pwalletMain->GetCScript(boost::get<CScriptID>(multisig.Get()), redeemScript));

    // strA went to the default account, strB to "orlen"; key ids come before script ids.
    Array expected;
    expected.push_back(strC);
    expected.push_back(strMultisig);
    EXPECT_EQ(Json(Call("getaddressesbyaccount", P("pellow"))), Json(expected));
    // An unknown account name gives an empty list and not an error.
    EXPECT_EQ(Json(Call("getaddressesbyaccount", P("brisa"))), "[]");

    // Renewing always gives a new address, which the account then keeps.
    LOCK2(cs_main, pwalletMain->cs_wallet);
    // Called directly and not through the command table, so the test holds cs_main and cs_wallet
    // itself. The second argument asks for a new address although strC has not been used; the call
    // without it then returns what was stored.
    const std::string strRenewed = GetAccountAddress("pellow", true).ToString();
    EXPECT_NE(strRenewed, strC);
    EXPECT_EQ(GetAccountAddress("pellow").ToString(), strRenewed);
    EXPECT_EQ(pwalletMain->mapAddressBook[CNorvaneAddress(strRenewed).Get()].name, "pellow");
    EXPECT_EQ(pwalletMain->mapAddressBook[CNorvaneAddress(strRenewed).Get()].purpose, "receive");
}

TEST_F(RPCWalletTest, SignedMessageVerifiesOnlyForItsAddress)
{
    const std::string strAddress = Call("getnewaddress").get_str();
    const std::string strOther = Call("getnewaddress").get_str();
    // The text ends in two bytes outside ASCII, so signing and verifying must agree on the raw
    // bytes of the message.
    const std::string strMessage = "TLX test message \xc3\xa4";

    const std::string strSignature = Call("signmessage", P(strAddress, strMessage)).get_str();
    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeBase64(strSignature.c_str(), &fInvalid);
    EXPECT_FALSE(fInvalid);
    // A compact signature: one header byte, which lets the public key be recovered, and two
    // numbers of 32 bytes, 1 + 32 + 32 = 65. This is why verifymessage can work with an address
    // and needs no public key.
    EXPECT_EQ(vchSig.size(), 65u);

    EXPECT_EQ(Call("verifymessage", P(strAddress, strSignature, strMessage)), Value(true));
    // A well-formed signature that belongs to another address, or to another text as in the next
    // line, gives the result false and not an error.
    EXPECT_EQ(Call("verifymessage", P(strOther, strSignature, strMessage)), Value(false));
    EXPECT_EQ(Call("verifymessage", P(strAddress, strSignature, strMessage + ".")), Value(false));
}

TEST_F(RPCWalletTest, WalletInformationMembers)
{
    Object info = Call("getwalletinfo").get_obj();
    // The names are compared as a list, so their order is fixed along with the set, and
    // "unlocked_until" must be absent for a wallet without encryption.
    EXPECT_EQ(rpctest::Names(info), (std::vector<std::string>{"walletversion", "balance", "txcount", "keypoololdest", "keypoolsize"}));
    EXPECT_EQ(find_value(info, "walletversion").get_int(), pwalletMain->GetVersion());
    // Value(0.0) is a real number in JSON terms; a balance returned as the integer 0 would not be
    // equal to it.
    EXPECT_EQ(find_value(info, "balance"), Value(0.0));
    EXPECT_EQ(find_value(info, "txcount").get_int(), 0);
    EXPECT_EQ(find_value(info, "keypoololdest").get_int64(), MOCK_TIME);
    EXPECT_EQ(find_value(info, "keypoolsize").get_int(), 3);

    // An encrypted wallet shows the end of its timed unlock, 0 while there is none.
    EncryptAndLock();
    info = Call("getwalletinfo").get_obj();
    EXPECT_EQ(rpctest::Names(info).back(), "unlocked_until");
    EXPECT_EQ(find_value(info, "unlocked_until").get_int64(), 0);
    // Unlocked: the end of the timed unlock; locked again by any path: 0.
    UnlockWallet();
    // Written by hand because UnlockWallet sets no end time.
    nWalletUnlockTime = MOCK_TIME + 60;
    EXPECT_EQ(find_value(Call("getwalletinfo").get_obj(), "unlocked_until").get_int64(), MOCK_TIME + 60);
    ASSERT_TRUE(pwalletMain->Lock());
    // nWalletUnlockTime still holds MOCK_TIME + 60 at this point. The 0 therefore comes from
    // looking at the lock state, not from the variable.
    EXPECT_EQ(find_value(Call("getwalletinfo").get_obj(), "unlocked_until").get_int64(), 0);
    nWalletUnlockTime = 0;
}

TEST_F(RPCWalletTest, LockedOutputsRoundTrip)
{
    // As numbers strA is 10 and strB is far larger, so strA sorts first. The short text "0a" used
    // below is the same number as strA.
    const std::string strA = std::string(63, '0') + "a";
    const std::string strB = std::string(64, 'b');
    Array lock;
    // Builds one output reference as the command takes it. The additional member checks that
    // unknown names in the object are passed over.
    auto Out = [](const std::string& strTxid, int n) {
        Object o;
        o.push_back(Pair("txid", strTxid));
        o.push_back(Pair("vout", n));
        o.push_back(Pair("ignored", "x"));
        return Value(o);
    };
    lock.push_back(Out(strB, 0));
    lock.push_back(Out("0a", 1)); // a short hex text names the id padded with zeros
    lock.push_back(Out(strB, 0)); // twice, listed once
    lock.push_back(Out(strA, 0));
    // The four references are given as B:0, A:1, B:0, A:0. They come back as three, in the order
    // A:0, A:1, B:0, so the listing depends on the sorted set and not on the order of locking.
    EXPECT_EQ(Call("lockunspent", P(false, lock)), Value(true));

    // Ordered by transaction id as a number, then by index.
    EXPECT_EQ(Json(Call("listlockunspent")),
              "[{\"txid\":\"" + strA + "\",\"vout\":0},{\"txid\":\"" + strA + "\",\"vout\":1},{\"txid\":\"" + strB + "\",\"vout\":0}]");
    uint256 hashA;
    hashA.SetHex(strA);
    // Locked through the padded text "0a" and found under the full id, so both name one output.
    EXPECT_TRUE(pwalletMain->IsLockedCoin(hashA, 1));

    // Locks stay in memory only; a lock with an empty array, or "false" alone, changes nothing.
    EXPECT_EQ(Call("lockunspent", P(false, Array())), Value(true));
    EXPECT_EQ(Call("lockunspent", P(false)), Value(true));
    EXPECT_EQ(Call("listlockunspent").get_array().size(), 3u);

    Array unlock;
    unlock.push_back(Out(strA, 1));
    unlock.push_back(Out(strA, 5)); // not locked: no error
    EXPECT_EQ(Call("lockunspent", P(true, unlock)), Value(true));
    EXPECT_EQ(Call("listlockunspent").get_array().size(), 2u);
    EXPECT_FALSE(pwalletMain->IsLockedCoin(hashA, 1));

    // A bad later element leaves the earlier ones applied.
    Array partial;
    partial.push_back(Out(strB, 9));
    Object noVout;
    noVout.push_back(Pair("txid", strB));
    partial.push_back(noVout);
    EXPECT_EQ(CallError("lockunspent", P(false, partial)), std::make_pair(-3, std::string("Missing vout")));
    uint256 hashB;
    hashB.SetHex(strB);
    EXPECT_TRUE(pwalletMain->IsLockedCoin(hashB, 9));

    // The locks outlast locking the wallet; true alone drops every lock.
    EncryptAndLock();
    // A:0 and B:0 were left after the unlock of A:1, and the failed call added B:9, which makes
    // three.
    EXPECT_EQ(Call("listlockunspent").get_array().size(), 3u);
    EXPECT_EQ(Call("lockunspent", P(true)), Value(true));
    EXPECT_EQ(Json(Call("listlockunspent")), "[]");

    // Nothing of it reached the wallet file.
    CloseWallet();
    // The locks belonged to the deleted wallet object, so the one loaded from the same file starts
    // without them.
    OpenWallet();
    EXPECT_EQ(Json(Call("listlockunspent")), "[]");
}

TEST_F(RPCWalletTest, StakingSettingValues)
{
    // The rows form a sequence, and the reading rows show what the setting rows left. An amount of
    // 0.005 is less than a cent and becomes 0, which turns the reserve off. The combine time
    // starts at 15 and is left alone by 0 and 3000, while 2880 and 60 are taken; the reply text is
    // the same in all these cases, so only getautocombineinfo shows the difference.
    const struct {
        const char* pszMethod;
        const char* pszParams;
        const char* pszResult;
    } cases[] = {
        {"reservebalance", "[]", "{\"reserve\":false,\"amount\":0.00000000}"},
        // Truncated to a whole cent.
        {"reservebalance", "[true, 12.3456789]", "{\"reserve\":true,\"amount\":12.34000000}"},
        {"reservebalance", "[]", "{\"reserve\":true,\"amount\":12.34000000}"},
        {"reservebalance", "[true, 0.005]", "{\"reserve\":false,\"amount\":0.00000000}"},
        {"reservebalance", "[true, 21000000]", "{\"reserve\":true,\"amount\":21000000.00000000}"},
        {"reservebalance", "[false]", "{\"reserve\":false,\"amount\":0.00000000}"},
        {"getstakesplitthreshold", "[]", "{\"split stake threshold set to \":30}"},
        {"setstakesplitthreshold", "[0]", "{\"split stake threshold set to \":0,\"saved to wallet.dat \":\"true\"}"},
        {"setstakesplitthreshold", "[1000000]", "\"out of range - setting split threshold failed\""},
        {"setstakesplitthreshold", "[-1]", "\"out of range - setting split threshold failed\""},
        {"getstakesplitthreshold", "[]", "{\"split stake threshold set to \":0}"},
        // Only the low 32 bits count: 2^32 + 2000 sets 2000.
        {"setstakesplitthreshold", "[4294969296]", "{\"split stake threshold set to \":2000,\"saved to wallet.dat \":\"true\"}"},
        {"getstakesplitthreshold", "[]", "{\"split stake threshold set to \":2000}"},
        {"getautocombineinfo", "[]", "{\"autocombine set to <on/off>  \":0,\"autocombine threshold set to <Coin Amount>\":0,\"autocombine time set to \":15}"},
        {"autocombinerewards", "[true, 5]", "\"Auto Combine Rewards Threshold Set\""},
        {"getautocombineinfo", "[]", "{\"autocombine set to <on/off>  \":1,\"autocombine threshold set to <Coin Amount>\":5,\"autocombine time set to \":15}"},
        {"autocombinerewards", "[true, 5, 0]", "\"Auto Combine Rewards Threshold Set\""},
        {"getautocombineinfo", "[]", "{\"autocombine set to <on/off>  \":1,\"autocombine threshold set to <Coin Amount>\":5,\"autocombine time set to \":15}"},
        {"autocombinerewards", "[true, 7, 3000]", "\"Auto Combine Rewards Threshold Set\""},
        {"getautocombineinfo", "[]", "{\"autocombine set to <on/off>  \":1,\"autocombine threshold set to <Coin Amount>\":7,\"autocombine time set to \":15}"},
        {"autocombinerewards", "[true, -3, 2880]", "\"Auto Combine Rewards Threshold Set\""},
        {"getautocombineinfo", "[]", "{\"autocombine set to <on/off>  \":1,\"autocombine threshold set to <Coin Amount>\":-3,\"autocombine time set to \":2880}"},
        // Off ignores the threshold but not the time, and takes extra arguments.
        {"autocombinerewards", "[false, 5, 60, 9]", "\"Auto Combine Rewards Threshold Set\""},
        {"getautocombineinfo", "[]", "{\"autocombine set to <on/off>  \":0,\"autocombine threshold set to <Coin Amount>\":0,\"autocombine time set to \":60}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszMethod) + " " + c.pszParams);
        EXPECT_EQ(Json(Call(c.pszMethod, Params(c.pszParams))), c.pszResult);
    }
}

TEST_F(RPCWalletTest, ReserveBalanceNeedsNoWalletAndNoLock)
{
    // With pwalletMain null the command can run only if it does not use the wallet; its value goes
    // to the global nReserveBalance.
    CloseWallet();
    const Object result = Call("reservebalance", P(true, 3)).get_obj();
    EXPECT_EQ(Json(result), "{\"reserve\":true,\"amount\":3.00000000}");
    EXPECT_EQ(nReserveBalance.load(), 3 * COIN);
    // The table row has to match this behaviour: it must not be marked as a wallet command, or the
    // call above would have been refused without a wallet.
    const CRPCCommand* pcmd = tableRPC["reservebalance"];
    ASSERT_NE(pcmd, nullptr);
    EXPECT_EQ(pcmd->category, "mining");
    EXPECT_TRUE(pcmd->fSafeModeAllowed);
    EXPECT_TRUE(pcmd->fLockFree);
    EXPECT_FALSE(pcmd->fWalletOnly);
    OpenWallet();
}

TEST_F(RPCWalletTest, SpreadpayGrammar)
{
    // Own and foreign addresses are both accepted as receivers; nothing in the list requires the
    // wallet to hold their keys.
    const std::string strA = Call("getnewaddress").get_str();
    const std::string strB = NewForeignAddress();
    const std::string strC = NewForeignAddress();
    const std::map<std::string, std::string> mapTokens = {{"$A", strA}, {"$B", strB}, {"$C", strC}};
    const std::string strOff = "{\"SpreadpayStake Activated?\":false,\"SpreadpayMasternode Activated?\":false}";
    const std::string strHead = "\"Spreadpay Addresses to Send To:\"";

    // One list is carried through the steps. 30 + 70 fills it to 100, so 1 more is refused, and a
    // repeated $A at 5 fails on the sum of 105 before the repeat is seen. After entry 0 is
    // deleted, $B moves to place 0 with 70; now $B at 5 gives 75, and the repeat is what stops it.
    // "disable" alone turns the two switches off, while "disable" with an address puts that
    // address on a list of its own.
    const struct {
        const char* pszParams;
        int nCode;           // 0: the call succeeds with the result
        const char* pszText; // the result as JSON text, or the error message
    } steps[] = {
        {"[\"print\"]", 0, "[$OFF,$HEAD,{}]"},
        {"[\"$A\", \"30\"]", 0, "[$OFF,$HEAD,{\"Address 0\":\"$A\",\"Percent\":30}]"},
        {"[\"$B\", \"+70\"]", 0, "[$OFF,$HEAD,{\"Address 0\":\"$A\",\"Percent\":30,\"Address 1\":\"$B\",\"Percent\":70}]"},
        {"[\"$C\", \"1\"]", -8, "Failed to add to Spreadpay vector, the sum of your Spreadpay is greater than 100%"},
        // The 0% and the sum are judged before a repeated address.
        {"[\"$A\", \"0\"]", -8, "Sending 0% of stake is not valid"},
        {"[\"$A\", \"5\"]", -8, "Failed to add to Spreadpay vector, the sum of your Spreadpay is greater than 100%"},
        {"[\"delete\", \"2\"]", -8, "Invalid parameter, no Spreadpay entry with that number"},
        {"[\"delete\", \"-1\"]", -8, "Invalid parameter, no Spreadpay entry with that number"},
        {"[\"delete\", \"0\"]", 0, "[$OFF,$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"$B\", \"5\"]", -8, "Failed to add to Spreadpay vector, cannot use the same address twice"},
        {"[\"enablestake\"]", 0, "[{\"SpreadpayStake Activated?\":true,\"SpreadpayMasternode Activated?\":false},$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"activatemasternode\"]", 0, "[{\"SpreadpayStake Activated?\":true,\"SpreadpayMasternode Activated?\":true},$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"deactivate\"]", 0, "[$OFF,$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"activatestake\"]", 0, "[{\"SpreadpayStake Activated?\":true,\"SpreadpayMasternode Activated?\":false},$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"disable\"]", 0, "[$OFF,$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        // The disabled list repeats its key, and an address twice.
        {"[\"disable\", \"$A\"]", 0, "[$OFF,{\"Disabled From Sending\":\"$A\"},$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"disable\", \"$A\"]", 0, "[$OFF,{\"Disabled From Sending\":\"$A\",\"Disabled From Sending\":\"$A\"},$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"enableall\"]", 0, "[$OFF,$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"enablemasternode\"]", 0, "[{\"SpreadpayStake Activated?\":false,\"SpreadpayMasternode Activated?\":true},$HEAD,{\"Address 0\":\"$B\",\"Percent\":70}]"},
        {"[\"printaddresses\"]", 0, "[]"},
        {"[\"printaddress\"]", 0, "[]"},
        {"[\"clear\"]", 0, "{\"Erased from database\":true,\"Erased from RAM\":true}"},
        {"[\"print\"]", 0, "[$OFF,$HEAD,{}]"},
        {"[\"enablestake\"]", -32600, "Unable to activate Spreadpay, check Spreadpay vector"},
        {"[\"delete\", \"0\"]", -8, "Invalid parameter, no Spreadpay entry with that number"},
    };
    for (const auto& step : steps) {
        const std::string strParams = Replace(step.pszParams, mapTokens);
        SCOPED_TRACE(strParams);
        // The inner call puts in the shared pieces of the print result, the outer one the
        // addresses. Error messages hold no tokens and pass through unchanged.
        const std::string strText = Replace(Replace(step.pszText, {{"$OFF", strOff}, {"$HEAD", strHead}}), mapTokens);
        if (step.nCode == 0) {
            EXPECT_EQ(Json(Call("spreadpay", Params(strParams))), strText);
        } else {
            EXPECT_EQ(CallError("spreadpay", Params(strParams)), std::make_pair(step.nCode, strText));
        }
    }

    // An entry whose address text is not valid (as an old file might hold) cannot be activated.
    pwalletMain->vSpreadpay.push_back(std::make_pair(std::string("nonsense"), 10));
    // The message is the same as for an empty list, but the code differs: -32600 there, -5 here.
    // The entry goes straight into the vector because the command refuses text that is not an
    // address.
    EXPECT_EQ(CallError("spreadpay", P("enablestake")), std::make_pair(-5, std::string("Unable to activate Spreadpay, check Spreadpay vector")));
}

TEST_F(RPCWalletTest, SpreadpayWithoutAWalletFile)
{
    // A wallet without a file changes its settings in memory and says what it could not store.
    CloseWallet();
    // A wallet made without a file name has nowhere to write, so each attempt to store a setting
    // fails while the object in memory works. TearDown deletes it like any other wallet.
    pwalletMain = new CWallet();
    const std::string strA = CNorvaneAddress(KeyIdOf(0x11)).ToString();
    const std::string strB = CNorvaneAddress(KeyIdOf(0x22)).ToString();

    // Adding entries raises no error even though nothing can be stored; the commands below are the
    // ones that report the failed write.
    EXPECT_EQ(CallError("spreadpay", P(strA, "40")).first, 0);
    EXPECT_EQ(CallError("spreadpay", P(strB, "10")).first, 0);
    const Value stake = Call("spreadpay", P("enablestake"));
    ASSERT_EQ(stake.type(), array_type);
    ASSERT_EQ(stake.get_array().size(), 2u);
    EXPECT_EQ(Json(stake.get_array()[0]), "{\"error\":\"Spreadpay activated but writing settings to DB failed\"}");
    // The result still carries the normal print output after the error object, so a caller gets
    // both the failure and the present state.
    EXPECT_EQ(stake.get_array()[1], Value(printSpreadpay()));
    EXPECT_TRUE(pwalletMain->fSpreadpayStake);

    EXPECT_EQ(CallError("spreadpay", P("disable")), std::make_pair(-20, std::string("Spreadpay deactivated but writing settings to DB failed")));
    // The switch is off although the command answered with an error. An error with code -20
    // therefore does not mean that nothing has changed.
    EXPECT_FALSE(pwalletMain->fSpreadpayStake);
    EXPECT_EQ(CallError("spreadpay", P("delete", "0")), std::make_pair(-20, std::string("failed to delete old Spreadpay vector from database")));
    // Here the failed write stops the command before it touches the list, unlike the switch above:
    // both entries are still there.
    EXPECT_EQ(pwalletMain->vSpreadpay.size(), 2u);
    EXPECT_EQ(CallError("spreadpay", P("disable", strA)),
              std::make_pair(-20, std::string("disabled address from sending, but failed to clear old vector from walletDB")));
    // The address is on the disabled list in memory despite the error, as its message says.
    EXPECT_EQ(pwalletMain->vDisabledAddresses.size(), 1u);
    EXPECT_EQ(Call("spreadpay", P("enableall")), Value("failed to clear old vector from walletDB"));
    // enableall reports its failure as a plain string result, not as an error, and leaves the
    // disabled list as it was.
    EXPECT_EQ(pwalletMain->vDisabledAddresses.size(), 1u);
    EXPECT_EQ(Json(Call("spreadpay", P("clear"))), "{\"Erased from database\":false,\"Erased from RAM\":true}");
    // clear empties the list in memory even when the database part fails, and tells the two
    // outcomes apart in its result.
    EXPECT_TRUE(pwalletMain->vSpreadpay.empty());

    // The outcome of the write is given as the text "false" and not as a JSON boolean.
    EXPECT_EQ(Json(Call("setstakesplitthreshold", P(40))), "{\"split stake threshold set to \":40,\"saved to wallet.dat \":\"false\"}");
    EXPECT_EQ(pwalletMain->nStakeSplitThreshold, 40u);
    // The settings apply in memory before the write is tried, so both checks below hold although
    // the call ends in an error.
    EXPECT_EQ(CallError("autocombinerewards", P(true, 9)), std::make_pair(-1, std::string("Changed settings in wallet but failed to save to database\n")));
    EXPECT_TRUE(pwalletMain->fCombineDust);
    EXPECT_EQ(pwalletMain->nAutoCombineThreshold, 9);
}

/**
 * The stored settings, read from the wallet file after the program stopped: every record the
 * commands write, and no record of a removed list position.
 */
TEST_F(RPCWalletTest, SettingsSurviveARestart)
{
    // Fixed addresses suffice, as nothing is signed or received with them.
    const std::string strA = CNorvaneAddress(KeyIdOf(0x11)).ToString();
    const std::string strB = CNorvaneAddress(KeyIdOf(0x22)).ToString();
    const std::string strC = CNorvaneAddress(KeyIdOf(0x33)).ToString();

    // The order of these calls decides what the file must hold: deleting entry 0 moves strB to
    // place 0 and strC to place 1, and strC is disabled before strA.
    const struct {
        const char* pszMethod;
        Array params;
    } calls[] = {
        {"setstakesplitthreshold", P(2000)},
        {"autocombinerewards", P(true, 12, 90)},
        {"spreadpay", P(strA, "10")},
        {"spreadpay", P(strB, "20")},
        {"spreadpay", P(strC, "30")},
        {"spreadpay", P("delete", "0")},
        {"spreadpay", P("enablemasternode")},
        {"spreadpay", P("disable", strC)},
        {"spreadpay", P("disable", strA)},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.pszMethod + Json(c.params));
        EXPECT_EQ(CallError(c.pszMethod, c.params).first, 0);
    }
    // Must come before the activatestake call below. That call writes the settings record, and the
    // height is stored as part of it, so a later change would not reach the file.
    pwalletMain->nLastSpreadpayHeight = 77; // as a Spreadpay run after a block leaves it
    EXPECT_EQ(CallError("spreadpay", P("activatestake")).first, 0);

    CloseWallet();
    {
        // The inner block ends this database handle before OpenWallet loads the same file again.
        CWalletDB walletdb("wallet.dat");
        // The type read has to match the stored record byte for byte, so the widths used here and
        // below describe the file format. Changing the type of a setting in the wallet would break
        // reading older files and show up here.
        uint64_t nThreshold = 0;
        EXPECT_TRUE(walletdb.Read(std::string("stakeSplitThreshold"), nThreshold));
        EXPECT_EQ(nThreshold, 2000u);
        std::pair<bool, std::pair<int64_t, int>> combine;
        EXPECT_TRUE(walletdb.Read(std::string("autocombinesettings"), combine));
        EXPECT_EQ(combine, std::make_pair(true, std::make_pair(int64_t(12), 90)));
        // One record holds the two switches and the last height together, so writing any one of
        // the three stores the others as well.
        std::pair<bool, std::pair<bool, int>> settings;
        EXPECT_TRUE(walletdb.Read(std::string("spsettingsv2"), settings));
        EXPECT_EQ(settings, std::make_pair(true, std::make_pair(true, 77)));

        // The deleted entry moved the later ones down; its old last position is gone.
        std::pair<std::string, int> entry;
        // List records have a two-part key: the record name and the position as an unsigned
        // number.
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("spreadpay"), 0u), entry));
        EXPECT_EQ(entry, std::make_pair(strB, 20));
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("spreadpay"), 1u), entry));
        EXPECT_EQ(entry, std::make_pair(strC, 30));
        // Place 2 held strC before the delete. If its record stayed, the next start would load
        // strC a second time.
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("spreadpay"), 2u)));

        std::string strDisabled;
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("spdisabled"), 0u), strDisabled));
        // The positions follow the order in which the addresses were disabled, not the order of
        // the addresses.
        EXPECT_EQ(strDisabled, strC);
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("spdisabled"), 1u), strDisabled));
        EXPECT_EQ(strDisabled, strA);
    }

    // The next start reads the same settings back.
    OpenWallet();
    // The print text shows that list order, percentages, disabled addresses and both switches all
    // come back from the records checked above.
    const struct {
        const char* pszMethod;
        Array params;
        std::string strResult;
    } reads[] = {
        {"getstakesplitthreshold", P(), "{\"split stake threshold set to \":2000}"},
        {"getautocombineinfo", P(),
         "{\"autocombine set to <on/off>  \":1,\"autocombine threshold set to <Coin Amount>\":12,\"autocombine time set to \":90}"},
        {"spreadpay", P("print"),
         "[{\"SpreadpayStake Activated?\":true,\"SpreadpayMasternode Activated?\":true},"
         "{\"Disabled From Sending\":\"" + strC + "\",\"Disabled From Sending\":\"" + strA + "\"},"
         "\"Spreadpay Addresses to Send To:\",{\"Address 0\":\"" + strB + "\",\"Percent\":20,\"Address 1\":\"" + strC + "\",\"Percent\":30}]"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.pszMethod);
        EXPECT_EQ(Json(Call(r.pszMethod, r.params)), r.strResult);
    }
    EXPECT_EQ(pwalletMain->nLastSpreadpayHeight, 77);

    // Clearing and enabling all addresses leave no list records, and the switches stored off.
    EXPECT_EQ(Json(Call("spreadpay", P("clear"))), "{\"Erased from database\":true,\"Erased from RAM\":true}");
    EXPECT_EQ(CallError("spreadpay", P("enableall")).first, 0);
    CloseWallet();
    {
        CWalletDB walletdb("wallet.dat");
        std::pair<bool, std::pair<bool, int>> settings;
        EXPECT_TRUE(walletdb.Read(std::string("spsettingsv2"), settings));
        // Clearing turns both switches off but keeps the height at 77.
        EXPECT_EQ(settings, std::make_pair(false, std::make_pair(false, 77)));
        // Covers the places 0 to 2, the highest the three entries reached, so a record left over
        // from any stage of the test would be found.
        for (unsigned int i = 0; i < 3; i++) {
            EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("spreadpay"), i))) << i;
            EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("spdisabled"), i))) << i;
        }
    }
    OpenWallet();
    EXPECT_EQ(Json(Call("spreadpay", P("print"))),
              "[{\"SpreadpayStake Activated?\":false,\"SpreadpayMasternode Activated?\":false},\"Spreadpay Addresses to Send To:\",{}]");
}

/** Without a wallet (-disablewallet) the wallet rows exist but refuse; help leaves them out. */
TEST_F(RPCWalletTest, WithoutAWalletTheRowsAreDisabled)
{
    CloseWallet();
    const char* const apszWalletRows[] = {
        "addmultisigaddress", "getaccountaddress", "getaccount", "getaddressesbyaccount", "getnewaddress",
        "getrawchangeaddress", "keypoolrefill", "listaddressgroupings", "setaccount", "signmessage", "getwalletinfo", "listlockunspent",
        "lockunspent", "autocombinerewards", "getstakesplitthreshold", "getautocombineinfo",
        "setstakesplitthreshold", "spreadpay",
    };
    // Allowed in safe mode: the address rows but listaddressgroupings, and lockunspent.
    const std::set<std::string> setSafe = {
        "addmultisigaddress", "getaccountaddress", "getaccount", "getaddressesbyaccount", "getnewaddress",
        "getrawchangeaddress", "keypoolrefill", "setaccount", "signmessage", "lockunspent",
    };
    // Taken while there is no wallet, to be searched for each of the names below.
    const std::string strHelp = tableRPC.help("");
    for (const char* pszName : apszWalletRows) {
        SCOPED_TRACE(pszName);
        const CRPCCommand* pcmd = tableRPC[pszName];
        ASSERT_NE(pcmd, nullptr);
        EXPECT_EQ(pcmd->category, "wallet");
        EXPECT_TRUE(pcmd->fWalletOnly);
        EXPECT_FALSE(pcmd->fLockFree);
        EXPECT_EQ(pcmd->fSafeModeAllowed, setSafe.count(pszName) == 1);
        // The call has no parameters, which several of these commands would answer with their help
        // text. The refusal shows that the wallet test comes before the command itself runs.
        EXPECT_EQ(CallError(pszName, P()), std::make_pair(-32601, std::string("Method not found (disabled)")));
        // The leading line break restricts the search to the start of a line, so a name mentioned
        // inside another command's text does not count.
        EXPECT_EQ(strHelp.find(std::string("\n") + pszName), std::string::npos);
    }
    EXPECT_EQ(HelpRequiringPassphrase(), "");
    EXPECT_NE(strHelp.find("== Mining ==\n"), std::string::npos);
    EXPECT_NE(strHelp.find("reservebalance [<reserve> [amount]]"), std::string::npos);
    EXPECT_EQ(Json(Call("reservebalance")), "{\"reserve\":false,\"amount\":0.00000000}");
    OpenWallet();

    // With the wallet the rows are listed under their category.
    const std::string strWalletHelp = tableRPC.help("");
    const size_t nWallet = strWalletHelp.find("== Wallet ==\n");
    ASSERT_NE(nWallet, std::string::npos);
    for (const char* pszLine : {"getnewaddress ( \"account\" )\n", "lockunspent unlock", "spreadpay <command>",
                                "listaddressgroupings\n", "setstakesplitthreshold <1 - 999,999>\n"}) {
        SCOPED_TRACE(pszLine);
        // The search starts at the Wallet heading, so the line has to follow it. When nothing is
        // found, npos is the largest value of its type and would pass this comparison, which is
        // why the next check is needed as well.
        EXPECT_GT(strWalletHelp.find(std::string("\n") + pszLine, nWallet), nWallet);
        EXPECT_NE(strWalletHelp.find(std::string("\n") + pszLine, nWallet), std::string::npos);
    }
}

TEST_F(RPCWalletTest, AccountBalanceCountsDepthSendsAndEntries)
{
    const CNorvaneAddress address = GetAccountAddress("pellow");
    const CScript scriptForeign = GetScriptForDestination(CNorvaneAddress(NewForeignAddress()).Get());

    // The funding transaction spends an output unknown to the wallet and pays 5 COIN to the
    // account. The second one spends those 5 COIN and pays 4 to a foreign address, which leaves 1
    // COIN as the fee.
    CMutableTransaction mtxIn;
    uint256 hashFunding;
    hashFunding.SetHex("11");
    mtxIn.vin.push_back(CTxIn(COutPoint(hashFunding, 0)));
    mtxIn.vout.push_back(CTxOut(5 * COIN, GetScriptForDestination(address.Get())));
    const CTransaction txIn(mtxIn);

    CMutableTransaction mtxOut;
    mtxOut.vin.push_back(CTxIn(COutPoint(txIn.GetHash(), 0)));
    mtxOut.vout.push_back(CTxOut(4 * COIN, scriptForeign));
    const CTransaction txOut(mtxOut);

    // Takes the locks for the duration of one query, so the blocks between the queries can lock in
    // their own way.
    auto Balance = [](int nMinDepth) {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        return GetAccountBalance("pellow", nMinDepth, OWNED_SPENDABLE);
    };

    {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->mapWallet[txIn.GetHash()] = CWalletTx(pwalletMain, txIn);
    }
    // Neither in a block nor in the memory pool: not counted.
    EXPECT_EQ(Balance(0), 0);

    // Unconfirmed incoming: counted from depth 0 only.
    {
        LOCK(mempool.cs);
        // The transaction goes into the pool without validation, which is needed because its input
        // refers to an output that does not exist.
        mempool.addUnchecked(txIn.GetHash(), CTxMemPoolEntry(txIn, 0, MOCK_TIME, 0, 1));
    }
    EXPECT_EQ(Balance(0), 5 * COIN);
    EXPECT_EQ(Balance(1), 0);

    // Unconfirmed outgoing: the payment and its fee leave at once, whatever the depth asked for.
    {
        LOCK(pwalletMain->cs_wallet);
        CWalletTx wtxOut(pwalletMain, txOut);
        // Names the account that bears the payment; the spend is charged by this field and not by
        // the address the coins came from.
        wtxOut.strFromAccount = "pellow";
        pwalletMain->mapWallet[txOut.GetHash()] = wtxOut;
        // mempool.cs is taken while cs_wallet is held. Keep that order, as two places that lock in
        // opposite orders can block each other.
        LOCK(mempool.cs);
        mempool.addUnchecked(txOut.GetHash(), CTxMemPoolEntry(txOut, COIN, MOCK_TIME, 0, 1));
    }
    // At depth 0 the sum is 5 received less 4 paid and 1 fee. At depth 1 the unconfirmed 5 are
    // left out, but the 5 spent still count, hence -5 COIN.
    EXPECT_EQ(Balance(0), 0);
    EXPECT_EQ(Balance(1), -5 * COIN);

    // An accounting entry counts at once.
    CAccountingEntry entry;
    entry.strAccount = "pellow";
    entry.nAmount = 2 * COIN;
    entry.nTime = MOCK_TIME;
    ASSERT_TRUE(CWalletDB("wallet.dat").WriteAccountingEntry(entry));
    // The entry of 2 COIN has no transaction and so no depth. It raises both figures by the same
    // amount: 0 becomes 2 and -5 becomes -3.
    EXPECT_EQ(Balance(0), 2 * COIN);
    EXPECT_EQ(Balance(1), -3 * COIN);

    // The address that paid is listed with its account; parameters are ignored.
    const Array groupings = Call("listaddressgroupings", P("ignored", 1)).get_array();
    // The result is a list of groups, each a list of entries, so the address is searched for in
    // both levels and the flag shows whether it turned up at all.
    bool fFound = false;
    for (const Value& group : groupings) {
        for (const Value& entryValue : group.get_array()) {
            const Array& info = entryValue.get_array();
            ASSERT_GE(info.size(), 2u);
            if (info[0].get_str() == address.ToString()) {
                fFound = true;
                // The account is the third element and need not be present, as the check for at
                // least two shows. Its presence is asserted before it is read.
                ASSERT_EQ(info.size(), 3u);
                EXPECT_EQ(info[2].get_str(), "pellow");
            }
        }
    }
    EXPECT_TRUE(fFound);
    // The memory pool is global and outlives this test's wallet, so the two transactions are taken
    // out for the next test.
    rpctest::ClearMempool();
}

TEST_F(RPCWalletTest, LockedOutputIsNotSelectedForASend)
{
    const CNorvaneAddress addressA(Call("getnewaddress").get_str());
    const CNorvaneAddress addressB(Call("getnewaddress").get_str());

    // An unconfirmed send of the wallet to itself: trusted, so its two outputs are available.
    uint256 hashFunding;
    hashFunding.SetHex("11");
    CMutableTransaction mtxParent;
    // The parent spends an output the wallet does not know and pays it 9 COIN. The child spends
    // that and pays 5 to A and 3 to B, with 1 COIN as the fee.
    mtxParent.vin.push_back(CTxIn(COutPoint(hashFunding, 0)));
    mtxParent.vout.push_back(CTxOut(9 * COIN, GetScriptForDestination(addressA.Get())));
    const CTransaction txParent(mtxParent);
    CMutableTransaction mtxChild;
    mtxChild.vin.push_back(CTxIn(COutPoint(txParent.GetHash(), 0)));
    mtxChild.vout.push_back(CTxOut(5 * COIN, GetScriptForDestination(addressA.Get())));
    mtxChild.vout.push_back(CTxOut(3 * COIN, GetScriptForDestination(addressB.Get())));
    const CTransaction txChild(mtxChild);
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // The parent is needed so that the child's input counts as the wallet's own. Its 9 COIN
        // output is already spent by the child, which leaves just the 5 and the 3 to choose from.
        pwalletMain->mapWallet[txParent.GetHash()] = CWalletTx(pwalletMain, txParent);
        pwalletMain->mapWallet[txChild.GetHash()] = CWalletTx(pwalletMain, txChild);
        LOCK(mempool.cs);
        mempool.addUnchecked(txChild.GetHash(), CTxMemPoolEntry(txChild, COIN, MOCK_TIME, 0, 1));
    }

    // The value of the inputs chosen for a target, or -1 when none can be.
    auto Selected = [](CAmount nTarget) {
        // SelectCoins changes nothing by being asked here: the chosen set is local and dropped,
        // and the call returns the sum alone.
        LOCK2(cs_main, pwalletMain->cs_wallet);
        CoinSet setCoins;
        CAmount nValue = 0;
        return pwalletMain->SelectCoins(nTarget, setCoins, nValue) ? nValue : CAmount(-1);
    };
    // Builds the expected reply. A and B come from random keys, so their order differs from run to
    // run; the map sorts them by address text, which is the order the reply must have.
    auto Balances = [&](bool fWithA) {
        std::map<std::string, std::string> mapBalance;
        if (fWithA)
            mapBalance[addressA.ToString()] = "5.00000000";
        mapBalance[addressB.ToString()] = "3.00000000";
        std::string str = "[";
        for (const auto& item : mapBalance)
            str += (str.size() > 1 ? "," : "") + std::string("{\"Address \":\"") + item.first + "\",\"Balance \":" + item.second + "}";
        return str + "]";
    };

    // For a target of 4 the output of 5 is enough alone, so the sum is 5 and not 8.
    EXPECT_EQ(Selected(4 * COIN), 5 * COIN);
    EXPECT_EQ(Json(Call("spreadpay", P("printaddresses"))), Balances(true));

    Array lock;
    Object out;
    out.push_back(Pair("txid", txChild.GetHash().GetHex()));
    // Output 0 of the child is the 5 COIN paid to A.
    out.push_back(Pair("vout", 0));
    lock.push_back(out);
    EXPECT_EQ(Call("lockunspent", P(false, lock)), Value(true));
    // Just the 3 COIN output is left, which cannot meet a target of 4 but still serves the target
    // of 2 in the next line.
    EXPECT_EQ(Selected(4 * COIN), -1);
    EXPECT_EQ(Selected(2 * COIN), 3 * COIN);
    // A locked output also drops out of the address balances, so A is not listed at all instead of
    // appearing with 0.
    EXPECT_EQ(Json(Call("spreadpay", P("printaddresses"))), Balances(false));

    EXPECT_EQ(Call("lockunspent", P(true, lock)), Value(true));
    EXPECT_EQ(Selected(4 * COIN), 5 * COIN);
    rpctest::ClearMempool();
}
