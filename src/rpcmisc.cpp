#include "rpcserver.h"

#include "base58.h"
#include "chainparams.h"
#include "hash.h"
#include "keystore.h"
#include "main.h"
#include "masternode-sync.h"
#include "net.h"
#include "netbase.h"
#include "pubkey.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/standard.h"
#include "serialize.h"
#include "timedata.h"
#include "spork.h"
#include "tinyformat.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "clientversion.h"
#include "version.h"
#include "warnings.h"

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

// ---- Node status, sync and sporks ----

static CRPCWalletStatus WalletStatus()
{
    CRPCWalletStatus status;
    if (pfnRPCWalletStatus) pfnRPCWalletStatus(status);
    return status;
}

/** "Staking Active" when the staking loop hashed on the tip, or on its parent and is still searching. */
static std::string StakingStatusText(const CBlockIndex* pindexTip, int64_t nSearchInterval)
{
    if (!pindexTip) return "Staking Not Active";
    const unsigned int nHeight = (unsigned int)pindexTip->nHeight;
    if (mapHashedBlocks.count(nHeight)) return "Staking Active";
    if (nHeight > 0 && mapHashedBlocks.count(nHeight - 1) && nSearchInterval != 0) return "Staking Active";
    return "Staking Not Active";
}

Value getinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getinfo\n"
            "Returns an object containing various state info.\n"
            "\nResult:\n"
            "{\n"
            "  \"version\": xxxxx,           (numeric) the server version\n"
            "  \"protocolversion\": xxxxx,   (numeric) the protocol version\n"
            "  \"walletversion\": xxxxx,     (numeric) the wallet version\n"
            "  \"balance\": xxxxxxx,         (numeric) the total TLX balance of the wallet\n"
            "  \"Veilmix_balance\": xxxxxx,  (numeric) the anonymized TLX balance of the wallet\n"
            "  \"blocks\": xxxxxx,           (numeric) the current number of blocks processed in the server\n"
            "  \"timeoffset\": xxxxx,        (numeric) the time offset\n"
            "  \"connections\": xxxxx,       (numeric) the number of connections\n"
            "  \"proxy\": \"host:port\",     (string, optional) the proxy used by the server\n"
            "  \"difficulty\": xxxxxx,       (numeric) the current difficulty\n"
            "  \"testnet\": true|false,      (boolean) if the server is using testnet or not\n"
            "  \"keypoololdest\": xxxxxx,    (numeric) the timestamp (seconds since GMT epoch) of the oldest pre-generated key in the key pool\n"
            "  \"keypoolsize\": xxxx,        (numeric) how many new keys are pre-generated\n"
            "  \"unlocked_until\": ttt,      (numeric) the timestamp in seconds since epoch (midnight Jan 1 1970 GMT) that the wallet is unlocked for transfers, or 0 if the wallet is locked\n"
            "  \"paytxfee\": x.xxxx,         (numeric) the transaction fee set in TLX/kb\n"
            "  \"relayfee\": x.xxxx,         (numeric) minimum relay fee for non-free transactions in TLX/kb\n"
            "  \"staking status\": true|false,  (boolean) if the wallet is staking or not\n"
            "  \"errors\": \"...\"           (string) any error messages\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getinfo", "") + HelpExampleRpc("getinfo", ""));

    const CRPCWalletStatus wallet = WalletStatus();
    const CBlockIndex* pindexTip = chainActive.Tip();

    Object obj;
    obj.push_back(Pair("version", CLIENT_VERSION));
    obj.push_back(Pair("protocolversion", PROTOCOL_VERSION));
    if (wallet.fWallet) {
        obj.push_back(Pair("walletversion", wallet.nWalletVersion));
        obj.push_back(Pair("balance", ValueFromAmount(wallet.nBalance)));
        if (!fLiteMode) obj.push_back(Pair("Veilmix_balance", ValueFromAmount(wallet.nAnonymizedBalance)));
    }
    obj.push_back(Pair("blocks", pindexTip ? pindexTip->nHeight : -1));
    obj.push_back(Pair("timeoffset", GetTimeOffset()));
    int nConnections;
    {
        LOCK(cs_vNodes);
        nConnections = (int)vNodes.size();
    }
    obj.push_back(Pair("connections", nConnections));
    CService proxy;
    obj.push_back(Pair("proxy", GetProxy(NET_IPV4, proxy) && proxy.IsValid() ? proxy.ToStringIPPort() : std::string()));
    obj.push_back(Pair("difficulty", GetDifficulty()));
    obj.push_back(Pair("testnet", Params().NetworkID() == CBaseChainParams::TESTNET));
    if (wallet.fWallet) {
        obj.push_back(Pair("keypoololdest", wallet.nKeyPoolOldest));
        obj.push_back(Pair("keypoolsize", wallet.nKeyPoolSize));
        if (wallet.fCrypted) obj.push_back(Pair("unlocked_until", wallet.nUnlockedUntil));
    }
    obj.push_back(Pair("paytxfee", ValueFromAmount(wallet.nPayTxFeePerK)));
    obj.push_back(Pair("relayfee", ValueFromAmount(::minRelayTxFee.GetFeePerK())));
    obj.push_back(Pair("staking status", StakingStatusText(pindexTip, wallet.nLastCoinStakeSearchInterval)));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    return obj;
}

Value mnsync(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "mnsync [status|reset]\n"
            "Returns the sync status or resets sync.\n");

    const std::string strMode = params[0].get_str();
    if (strMode == "status") {
        // The maintenance thread advances these under the sync's lock.
        LOCK(masternodeSync.cs);
        Object obj;
        obj.push_back(Pair("IsBlockchainSynced", masternodeSync.IsBlockchainSynced()));
        obj.push_back(Pair("lastMasternodeList", masternodeSync.lastMasternodeList));
        obj.push_back(Pair("lastMasternodeWinner", masternodeSync.lastMasternodeWinner));
        obj.push_back(Pair("lastBudgetItem", masternodeSync.lastBudgetItem));
        obj.push_back(Pair("lastFailure", masternodeSync.lastFailure));
        obj.push_back(Pair("nCountFailures", masternodeSync.nCountFailures));
        obj.push_back(Pair("sumMasternodeList", masternodeSync.sumMasternodeList));
        obj.push_back(Pair("sumMasternodeWinner", masternodeSync.sumMasternodeWinner));
        obj.push_back(Pair("sumBudgetItemProp", masternodeSync.sumBudgetItemProp));
        obj.push_back(Pair("sumBudgetItemFin", masternodeSync.sumBudgetItemFin));
        obj.push_back(Pair("countMasternodeList", masternodeSync.countMasternodeList));
        obj.push_back(Pair("countMasternodeWinner", masternodeSync.countMasternodeWinner));
        obj.push_back(Pair("countBudgetItemProp", masternodeSync.countBudgetItemProp));
        obj.push_back(Pair("countBudgetItemFin", masternodeSync.countBudgetItemFin));
        obj.push_back(Pair("RequestedMasternodeAssets", masternodeSync.RequestedMasternodeAssets.load()));
        obj.push_back(Pair("RequestedMasternodeAttempt", masternodeSync.RequestedMasternodeAttempt.load()));
        obj.push_back(Pair("waitingFor", masternodeSync.GetSyncWait()));
        return obj;
    }
    if (strMode == "reset") {
        masternodeSync.Reset();
        return "success";
    }
    return "failure";
}

Value spork(const Array& params, bool fHelp)
{
    (void)fHelp; // decided by the arguments alone: a help request passes none
    if (params.size() == 1) {
        const std::string strCommand = params[0].get_str();
        if (strCommand == "show" || strCommand == "active") {
            const bool fShow = strCommand == "show";
            Object obj;
            for (int nSporkID = SPORK_2_FLASHLOCK; nSporkID <= SPORK_16_MN_WINNER_MINIMUM_AGE; nSporkID++) {
                const std::string strName = CSporkManager::GetSporkNameByID(nSporkID);
                if (strName == "Unknown") continue;
                if (fShow)
                    obj.push_back(Pair(strName, GetSporkValue(nSporkID)));
                else
                    obj.push_back(Pair(strName, IsSporkActive(nSporkID)));
            }
            return obj;
        }
    } else if (params.size() == 2) {
        const int nSporkID = CSporkManager::GetSporkIDByName(params[0].get_str());
        if (nSporkID == -1) return "Invalid spork name";
        const int64_t nValue = params[1].get_int64();
        if (!sporkManager.UpdateSpork(nSporkID, nValue)) return "failure";
        ExecuteSpork(nSporkID, (int)nValue);
        return "success";
    }

    throw std::runtime_error(
        "spork <name> [<value>]\n"
        "<name> is the corresponding spork name, or 'show' to show all current spork settings, active to show which sporks are active"
        "<value> is a epoch datetime to enable or disable spork" +
        WalletStatus().strPassphraseHelp);
}
