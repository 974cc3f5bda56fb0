#include "test/rpc_call.h"

#include "base58.h"
#include "chainparams.h"
#include "hash.h"
#include "json/json_spirit_writer.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace {

CBasicKeyStore* pTestKeyStore = nullptr;
CKeyStore* TestKeyStore() { return pTestKeyStore; }

/** Address texts follow the regtest prefixes; a key store stands for the wallet's when installed. */
class RPCMiscTest : public ::testing::Test
{
protected:
    CBasicKeyStore keystore;

    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }

    void TearDown() override
    {
        pfnRPCWalletKeyStore = nullptr;
        pTestKeyStore = nullptr;
        SetMockTime(0);
        SelectParams(CBaseChainParams::UNITTEST);
    }

    void InstallWallet()
    {
        pTestKeyStore = &keystore;
        pfnRPCWalletKeyStore = &TestKeyStore;
    }

    static Array HexKeys(int n, bool fCompressed)
    {
        Array keys;
        for (int i = 0; i < n; i++) {
            CKey key;
            key.MakeNewKey(fCompressed);
            keys.push_back(HexStr(key.GetPubKey()));
        }
        return keys;
    }

    static std::string SignMessage(const CKey& key, const std::string& strMessage)
    {
        CHashWriter ss(SER_GETHASH, 0);
        ss << strMessageMagic << strMessage;
        std::vector<unsigned char> vchSig;
        EXPECT_TRUE(key.SignCompact(ss.GetHash(), vchSig));
        return EncodeBase64(vchSig.data(), vchSig.size());
    }
};

} // namespace

TEST_F(RPCMiscTest, MultisigSizeAndCountLimits)
{
    const Array one = HexKeys(1, true);
    const Object single = Call("createmultisig", P(1, one)).get_obj();
    const std::string strKey = one[0].get_str();
    // OP_1 <key> OP_1 OP_CHECKMULTISIG
    EXPECT_EQ(find_value(single, "redeemScript").get_str(), "5121" + strKey + "51ae");

    const struct {
        int nKeys;
        bool fCompressed;
        const char* pszError; // null: accepted
    } cases[] = {
        {15, true, nullptr},
        {16, true, "redeemScript exceeds size limit: 547 > 520"},
        {7, false, nullptr},
        {8, false, "redeemScript exceeds size limit: 531 > 520"},
        {17, true, "Number of addresses involved in the multisignature address creation > 16\nReduce the number"},
    };
    for (const auto& c : cases) {
        const std::pair<int, std::string> error = CallError("createmultisig", P(1, HexKeys(c.nKeys, c.fCompressed)));
        if (c.pszError == nullptr) {
            EXPECT_EQ(error.first, 0) << c.nKeys << ": " << error.second;
        } else {
            EXPECT_EQ(error, std::make_pair(-1, std::string(c.pszError))) << c.nKeys;
        }
    }
    EXPECT_EQ(Call("createmultisig", P(1, HexKeys(15, true))).get_obj().size(), 2u);
    const std::string strScript15 = find_value(Call("createmultisig", P(1, HexKeys(15, true))).get_obj(), "redeemScript").get_str();
    EXPECT_EQ(strScript15.size(), 2u * 513);

    CKey key;
    key.MakeNewKey(true);
    const std::string strAddr = CNorvaneAddress(key.GetPubKey().GetID()).ToString();
    const struct {
        Array params;
        std::string strError;
    } errors[] = {
        {P(0, one), "a multisignature address must require at least one key to redeem"},
        {P(2, one), "not enough keys supplied (got 1 keys, but need at least 2 to redeem)"},
        // Without a wallet an address is no key.
        {P(1, P(strAddr)), " Invalid public key: " + strAddr},
        {P(1, P("02" + std::string(64, '0'))), " Invalid public key: 02" + std::string(64, '0')},
        {P(1, P("05" + strKey.substr(2))), " Invalid public key: 05" + strKey.substr(2)},
    };
    for (const auto& e : errors)
        EXPECT_EQ(CallError("createmultisig", e.params), std::make_pair(-1, e.strError));

    // With a wallet, its full public keys stand for their addresses.
    InstallWallet();
    EXPECT_EQ(CallError("createmultisig", P(1, P(strAddr))), std::make_pair(-1, "no full public key for address " + strAddr));
    keystore.AddKey(key);
    EXPECT_EQ(find_value(Call("createmultisig", P(1, P(strAddr))).get_obj(), "redeemScript").get_str(),
              "5121" + HexStr(key.GetPubKey()) + "51ae");
    const std::string strScriptAddr = CNorvaneAddress(CScriptID(CScript() << OP_TRUE)).ToString();
    EXPECT_EQ(CallError("createmultisig", P(1, P(strScriptAddr))), std::make_pair(-1, strScriptAddr + " does not refer to a key"));
}

TEST_F(RPCMiscTest, VerifyMessage)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string strAddr = CNorvaneAddress(key.GetPubKey().GetID()).ToString();
    const std::string strSig = SignMessage(key, "hello");
    EXPECT_TRUE(Call("verifymessage", P(strAddr, strSig, "hello")).get_bool());
    EXPECT_FALSE(Call("verifymessage", P(strAddr, strSig, "hello!")).get_bool());
    EXPECT_FALSE(Call("verifymessage", P(strAddr, EncodeBase64("short"), "hello")).get_bool());
    EXPECT_EQ(CallError("verifymessage", P("nope", strSig, "hello")), std::make_pair(-3, std::string("Invalid address")));
    EXPECT_EQ(CallError("verifymessage", P(CNorvaneAddress(CScriptID(CScript())).ToString(), strSig, "hello")),
              std::make_pair(-3, std::string("Address does not refer to key")));
    EXPECT_EQ(CallError("verifymessage", P(strAddr, "A", "hello")),
              std::make_pair(-5, std::string("Malformed base64 encoding")));
}

TEST_F(RPCMiscTest, ValidateAddress)
{
    EXPECT_EQ(write_string(Call("validateaddress", P("nope"))), "{\"isvalid\":false}");
    CKey key;
    key.MakeNewKey(true);
    const std::string strAddr = CNorvaneAddress(key.GetPubKey().GetID()).ToString();
    EXPECT_EQ(write_string(Call("validateaddress", P(strAddr))),
              "{\"isvalid\":true,\"address\":\"" + strAddr + "\",\"ismine\":false}");

    InstallWallet();
    keystore.AddKey(key);
    const Object mine = Call("validateaddress", P(strAddr)).get_obj();
    EXPECT_EQ(rpctest::Names(mine),
              (std::vector<std::string>{"isvalid", "address", "ismine", "iswatchonly", "isscript", "pubkey", "iscompressed"}));
    EXPECT_EQ(find_value(mine, "pubkey").get_str(), HexStr(key.GetPubKey()));

    const CScript redeem = GetScriptForMultisig(1, {key.GetPubKey()});
    keystore.AddCScript(redeem);
    const Object script = Call("validateaddress", P(CNorvaneAddress(CScriptID(redeem)).ToString())).get_obj();
    EXPECT_EQ(rpctest::Names(script), (std::vector<std::string>{"isvalid", "address", "ismine", "iswatchonly", "isscript",
                                                               "script", "hex", "addresses", "sigsrequired"}));
    EXPECT_EQ(find_value(script, "script").get_str(), "multisig");
    EXPECT_EQ(find_value(script, "sigsrequired").get_int(), 1);
    EXPECT_EQ(write_string(find_value(script, "addresses")), "[\"" + strAddr + "\"]");

    // A watched key address: watch-only, no public key.
    CKey keyWatched;
    keyWatched.MakeNewKey(true);
    keystore.AddWatchOnly(GetScriptForDestination(keyWatched.GetPubKey().GetID()));
    const Object watched = Call("validateaddress", P(CNorvaneAddress(keyWatched.GetPubKey().GetID()).ToString())).get_obj();
    EXPECT_FALSE(find_value(watched, "ismine").get_bool());
    EXPECT_TRUE(find_value(watched, "iswatchonly").get_bool());
    EXPECT_FALSE(find_value(watched, "isscript").get_bool());
    EXPECT_EQ(find_value(watched, "pubkey").type(), null_type);
}

TEST_F(RPCMiscTest, MockTimeOnRegtestOnly)
{
    EXPECT_EQ(Call("setmocktime", P(1500000000)).type(), null_type);
    EXPECT_EQ(GetTime(), 1500000000);
    EXPECT_EQ(CallError("setmocktime", P("soon")).first, -3);
    EXPECT_EQ(Call("setmocktime", P(0)).type(), null_type);
    EXPECT_GT(GetTime(), 1500000000);

    SelectParams(CBaseChainParams::MAIN);
    // The network is checked before the argument.
    for (const Value& v : {Value(1), Value("soon")})
        EXPECT_EQ(CallError("setmocktime", P(v)),
                  std::make_pair(-1, std::string("setmocktime for regression testing (-regtest mode) only")));
}
