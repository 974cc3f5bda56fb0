#include "rpcserver.h"

#include "base58.h"
#include "chainparams.h"
#include "hash.h"
#include "keystore.h"
#include "main.h"
#include "pubkey.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/standard.h"
#include "serialize.h"
#include "tinyformat.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

// Ownership values of a destination as validateaddress reports them.
static const int OWNED_NONE = 0;
static const int OWNED_WATCH_ONLY = 3;
static const int OWNED_SPENDABLE = 4;

// How the loaded wallet's key store owns a destination: spendable when it holds the key or the
// redeem script, watched when it watches the destination's script.
static int OwnershipOf(const CKeyStore* pkeystore, const CTxDestination& dest)
{
    if (pkeystore == nullptr)
        return OWNED_NONE;
    if (const CKeyID* keyID = boost::get<CKeyID>(&dest)) {
        if (pkeystore->HaveKey(*keyID))
            return OWNED_SPENDABLE;
    } else if (const CScriptID* scriptID = boost::get<CScriptID>(&dest)) {
        if (pkeystore->HaveCScript(*scriptID))
            return OWNED_SPENDABLE;
    } else {
        return OWNED_NONE;
    }
    if (pkeystore->HaveWatchOnly(GetScriptForDestination(dest)))
        return OWNED_WATCH_ONLY;
    return OWNED_NONE;
}

class DescribeAddressVisitor : public boost::static_visitor<Object>
{
private:
    const CKeyStore* pkeystore;
    int mine;

public:
    DescribeAddressVisitor(const CKeyStore* pkeystoreIn, int mineIn) : pkeystore(pkeystoreIn), mine(mineIn) {}

    Object operator()(const CNoDestination&) const { return Object(); }

    Object operator()(const CKeyID& keyID) const
    {
        Object obj;
        CPubKey vchPubKey;
        obj.push_back(Pair("isscript", false));
        if (mine == OWNED_SPENDABLE && pkeystore != nullptr && pkeystore->GetPubKey(keyID, vchPubKey)) {
            obj.push_back(Pair("pubkey", HexStr(vchPubKey)));
            obj.push_back(Pair("iscompressed", vchPubKey.IsCompressed()));
        }
        return obj;
    }

    Object operator()(const CScriptID& scriptID) const
    {
        Object obj;
        obj.push_back(Pair("isscript", true));
        CScript subscript;
        if (pkeystore != nullptr)
            pkeystore->GetCScript(scriptID, subscript);
        std::vector<CTxDestination> addresses;
        txnouttype whichType;
        int nRequired;
        ExtractDestinations(subscript, whichType, addresses, nRequired);
        obj.push_back(Pair("script", GetTxnOutputType(whichType)));
        obj.push_back(Pair("hex", HexStr(subscript.begin(), subscript.end())));
        Array a;
        for (const CTxDestination& addr : addresses)
            a.push_back(CNorvaneAddress(addr).ToString());
        obj.push_back(Pair("addresses", a));
        if (whichType == TXOUT_MULTISIG)
            obj.push_back(Pair("sigsrequired", nRequired));
        return obj;
    }
};

Value validateaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "validateaddress \"tolvaaddress\"\n"
            "\nReturn information about the given tolva address.\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"     (string, required) The tolva address to validate\n"
            "\nResult:\n"
            "{\n"
            "  \"isvalid\" : true|false,         (boolean) If the address is valid or not. If not, this is the only property returned.\n"
            "  \"address\" : \"tolvaaddress\",   (string) The tolva address validated\n"
            "  \"ismine\" : true|false,          (boolean) If the address is yours or not\n"
            "  \"isscript\" : true|false,        (boolean) If the key is a script\n"
            "  \"pubkey\" : \"publickeyhex\",    (string) The hex value of the raw public key\n"
            "  \"iscompressed\" : true|false,    (boolean) If the address is compressed\n"
            "  \"account\" : \"account\"         (string) The account associated with the address, \"\" is the default account\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("validateaddress", "\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\"") +
            HelpExampleRpc("validateaddress", "\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\""));

    CNorvaneAddress address(params[0].get_str());
    const bool isValid = address.IsValid();

    Object ret;
    ret.push_back(Pair("isvalid", isValid));
    if (!isValid)
        return ret;

    const CTxDestination dest = address.Get();
    ret.push_back(Pair("address", address.ToString()));
    const CKeyStore* pkeystore = RPCWalletKeyStore();
    const int mine = OwnershipOf(pkeystore, dest);
    ret.push_back(Pair("ismine", (mine & OWNED_SPENDABLE) != 0));
    if (mine != OWNED_NONE) {
        ret.push_back(Pair("iswatchonly", (mine & OWNED_WATCH_ONLY) != 0));
        const Object detail = boost::apply_visitor(DescribeAddressVisitor(pkeystore, mine), dest);
        ret.insert(ret.end(), detail.begin(), detail.end());
    }
    return ret;
}

CScript _createmultisig_redeemScript(const Array& params)
{
    const int nRequired = params[0].get_int();
    const Array& keys = params[1].get_array();

    if (nRequired < 1)
        throw std::runtime_error("a multisignature address must require at least one key to redeem");
    if ((int)keys.size() < nRequired)
        throw std::runtime_error(strprintf("not enough keys supplied (got %u keys, but need at least %d to redeem)",
                                           keys.size(), nRequired));
    if (keys.size() > 16)
        throw std::runtime_error(
            "Number of addresses involved in the multisignature address creation > 16\nReduce the number");

    const CKeyStore* pkeystore = RPCWalletKeyStore();
    std::vector<CPubKey> pubkeys;
    pubkeys.resize(keys.size());
    for (unsigned int i = 0; i < keys.size(); i++) {
        const std::string& ks = keys[i].get_str();
        CNorvaneAddress address(ks);
        if (pkeystore != nullptr && address.IsValid()) {
            CKeyID keyID;
            if (!address.GetKeyID(keyID))
                throw std::runtime_error(strprintf("%s does not refer to a key", ks));
            CPubKey vchPubKey;
            if (!pkeystore->GetPubKey(keyID, vchPubKey))
                throw std::runtime_error(strprintf("no full public key for address %s", ks));
            if (!vchPubKey.IsFullyValid())
                throw std::runtime_error(" Invalid public key: " + ks);
            pubkeys[i] = vchPubKey;
        } else if (IsHex(ks)) {
            // Only the two exact encodings count as a key: 33 bytes led by 2 or 3, 65 led by 4, 6 or 7.
            const std::vector<unsigned char> vch = ParseHex(ks);
            const bool fCompressedForm = vch.size() == 33 && (vch[0] == 2 || vch[0] == 3);
            const bool fFullForm = vch.size() == 65 && (vch[0] == 4 || vch[0] == 6 || vch[0] == 7);
            if (!fCompressedForm && !fFullForm)
                throw std::runtime_error(" Invalid public key: " + ks);
            CPubKey vchPubKey(vch);
            if (!vchPubKey.IsFullyValid())
                throw std::runtime_error(" Invalid public key: " + ks);
            pubkeys[i] = vchPubKey;
        } else {
            throw std::runtime_error(" Invalid public key: " + ks);
        }
    }

    const CScript result = GetScriptForMultisig(nRequired, pubkeys);
    if (result.size() > MAX_SCRIPT_ELEMENT_SIZE)
        throw std::runtime_error(
            strprintf("redeemScript exceeds size limit: %d > %d", result.size(), MAX_SCRIPT_ELEMENT_SIZE));
    return result;
}

Value createmultisig(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 2)
        throw std::runtime_error(
            "createmultisig nrequired [\"key\",...]\n"
            "\nCreates a multi-signature address with n signature of m keys required.\n"
            "It returns a json object with the address and redeemScript.\n"
            "\nArguments:\n"
            "1. nrequired      (numeric, required) The number of required signatures out of the n keys or addresses.\n"
            "2. \"keys\"       (string, required) A json array of keys which are tolva addresses or hex-encoded public keys\n"
            "     [\n"
            "       \"key\"    (string) tolva address or hex-encoded public key\n"
            "       ,...\n"
            "     ]\n"
            "\nResult:\n"
            "{\n"
            "  \"address\":\"multisigaddress\",  (string) The value of the new multisig address.\n"
            "  \"redeemScript\":\"script\"       (string) The string value of the hex-encoded redemption script.\n"
            "}\n"
            "\nExamples:\n"
            "\nCreate a multisig address from 2 addresses\n" +
            HelpExampleCli("createmultisig", "2 \"[\\\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\\\",\\\"DAD3Y6ivr8nPQLT1NEPX84DxGCw9jz9Jvg\\\"]\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("createmultisig", "2, \"[\\\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\\\",\\\"DAD3Y6ivr8nPQLT1NEPX84DxGCw9jz9Jvg\\\"]\""));

    const CScript inner = _createmultisig_redeemScript(params);
    const CScriptID innerID(inner);
    const CNorvaneAddress address(innerID);

    Object result;
    result.push_back(Pair("address", address.ToString()));
    result.push_back(Pair("redeemScript", HexStr(inner.begin(), inner.end())));
    return result;
}

Value verifymessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 3)
        throw std::runtime_error(
            "verifymessage \"tolvaaddress\" \"signature\" \"message\"\n"
            "\nVerify a signed message\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"  (string, required) The tolva address to use for the signature.\n"
            "2. \"signature\"       (string, required) The signature provided by the signer in base 64 encoding (see signmessage).\n"
            "3. \"message\"         (string, required) The message that was signed.\n"
            "\nResult:\n"
            "true|false   (boolean) If the signature is verified or not.\n"
            "\nExamples:\n"
            "\nUnlock the wallet for 30 seconds\n" +
            HelpExampleCli("walletpassphrase", "\"mypassphrase\" 30") + "\nCreate the signature\n" +
            HelpExampleCli("signmessage", "\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\" \"my message\"") +
            "\nVerify the signature\n" +
            HelpExampleCli("verifymessage", "\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\" \"signature\" \"my message\"") +
            "\nAs json rpc\n" +
            HelpExampleRpc("verifymessage", "\"DMJRSsuU9zfyrvxVaAEFQqK4MxZg6vgeS6\", \"signature\", \"my message\""));

    const std::string strAddress = params[0].get_str();
    const std::string strSign = params[1].get_str();
    const std::string strMessage = params[2].get_str();

    CNorvaneAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(RPCERR_TYPE, "Invalid address");

    CKeyID keyID;
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(RPCERR_TYPE, "Address does not refer to key");

    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeBase64(strSign.c_str(), &fInvalid);
    if (fInvalid)
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding");

    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    CPubKey pubkey;
    if (!pubkey.RecoverCompact(ss.GetHash(), vchSig))
        return false;
    return (pubkey.GetID() == keyID);
}

Value setmocktime(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "setmocktime timestamp\n"
            "\nSet the local time to given timestamp (-regtest only)\n"
            "\nArguments:\n"
            "1. timestamp  (integer, required) Unix seconds-since-epoch timestamp\n"
            "   Pass 0 to go back to using the system time.");

    if (!Params().MineBlocksOnDemand())
        throw std::runtime_error("setmocktime for regression testing (-regtest mode) only");

    RPCTypeCheck(params, {int_type});
    SetMockTime(params[0].get_int64());
    return Value::null;
}
