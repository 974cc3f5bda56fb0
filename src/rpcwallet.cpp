#include "rpcwallet.h"

#include "base58.h"
#include "main.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "util.h"
#include "utilstrencodings.h"
#include "txverify.h"
#include "wallet.h"
#include "walletdb.h"

#include <stdexcept>

using namespace json_spirit;

// ---- Shared functions of the wallet commands ----

CCriticalSection cs_nWalletUnlockTime;
std::atomic<int64_t> nWalletUnlockTime(0);

std::string HelpRequiringPassphrase()
{
    return pwalletMain && pwalletMain->IsCrypted() ? "\nRequires wallet passphrase to be set with walletpassphrase call." : "";
}

void EnsureWalletIsUnlocked()
{
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // An unlock for mixing and staking only does not extend to spending or signing.
    if (pwalletMain->fWalletUnlockAnonymizeOnly)
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

std::string AccountFromValue(const Value& value)
{
    const std::string strAccount = value.get_str();
    if (strAccount == "*")
        throw JSONRPCError(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

CNorvaneAddress GetAccountAddress(const std::string& strAccount, bool fRenew)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);

    CAccount account;
    walletdb.ReadAccount(strAccount, account);

    bool fKeyUsed = false;
    if (account.vchPubKey.IsValid()) {
        const CScript scriptPubKey = GetScriptForDestination(account.vchPubKey.GetID());
        for (auto it = pwalletMain->mapWallet.begin(); it != pwalletMain->mapWallet.end() && !fKeyUsed; ++it) {
            for (const CTxOut& txout : it->second.vout) {
                if (txout.scriptPubKey == scriptPubKey) {
                    fKeyUsed = true;
                    break;
                }
            }
        }
    }

    if (!account.vchPubKey.IsValid() || fRenew || fKeyUsed) {
        if (!pwalletMain->GetKeyFromPool(account.vchPubKey))
            throw JSONRPCError(RPCERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
        pwalletMain->SetAddressBook(account.vchPubKey.GetID(), strAccount, "receive");
        walletdb.WriteAccount(strAccount, account);
    }

    return CNorvaneAddress(account.vchPubKey.GetID());
}

CAmount GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter)
{
    CAmount nBalance = 0;

    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsFinalTx(wtx, 0, 0) || wtx.GetBlocksToMaturity() > 0 || wtx.GetDepthInMainChain() < 0)
            continue;

        CAmount nReceived = 0, nSent = 0, nFee = 0;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee, filter);

        // What the account sent leaves at once; what it received counts from nMinDepth on.
        if (nReceived != 0 && wtx.GetDepthInMainChain() >= nMinDepth)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }

    nBalance += walletdb.GetAccountCreditDebit(strAccount);
    return nBalance;
}

CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return GetAccountBalance(walletdb, strAccount, nMinDepth, filter);
}

// ---- Addresses, accounts and message signing ----

Value getnewaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewaddress ( \"account\" )\n"
            "\nReturns a new TLX address for receiving payments.\n"
            "If 'account' is specified (recommended), it is added to the address book \n"
            "so payments received with the address will be credited to 'account'.\n"
            "\nArguments:\n"
            "1. \"account\"        (string, optional, default=\"\") The account name for the address to be linked to. If not provided, the default account \"\" is used. It can also be set to the empty string \"\" to represent the default account. The account does not need to exist, it will be created if there is no account by the given name.\n"
            "\nResult:\n"
            "\"tolvaaddress\"    (string) The new tolva address\n"
            "\nExamples:\n" +
            HelpExampleCli("getnewaddress", "") + HelpExampleCli("getnewaddress", "\"\"") +
            HelpExampleCli("getnewaddress", "\"myaccount\"") + HelpExampleRpc("getnewaddress", "\"myaccount\""));

    // A refused name must cost no key, so the name is read first.
    std::string strAccount;
    if (params.size() > 0)
        strAccount = AccountFromValue(params[0]);

    if (!pwalletMain->IsLocked())
        pwalletMain->TopUpKeyPool();

    CPubKey newKey;
    if (!pwalletMain->GetKeyFromPool(newKey))
        throw JSONRPCError(RPCERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
    const CKeyID keyID = newKey.GetID();

    pwalletMain->SetAddressBook(keyID, strAccount, "receive");

    return CNorvaneAddress(keyID).ToString();
}

Value getaccountaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccountaddress \"account\"\n"
            "\nReturns the current TLX address for receiving payments to this account.\n"
            "\nArguments:\n"
            "1. \"account\"       (string, required) The account name for the address. It can also be set to the empty string \"\" to represent the default account. The account does not need to exist, it will be created and a new address created  if there is no account by the given name.\n"
            "\nResult:\n"
            "\"tolvaaddress\"   (string) The account tolva address\n"
            "\nExamples:\n" +
            HelpExampleCli("getaccountaddress", "") + HelpExampleCli("getaccountaddress", "\"\"") +
            HelpExampleCli("getaccountaddress", "\"myaccount\"") + HelpExampleRpc("getaccountaddress", "\"myaccount\""));

    const std::string strAccount = AccountFromValue(params[0]);
    return GetAccountAddress(strAccount).ToString();
}

Value getrawchangeaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getrawchangeaddress\n"
            "\nReturns a new TLX address, for receiving change.\n"
            "This is for use with raw transactions, NOT normal use.\n"
            "\nResult:\n"
            "\"address\"    (string) The address\n"
            "\nExamples:\n" +
            HelpExampleCli("getrawchangeaddress", "") + HelpExampleRpc("getrawchangeaddress", ""));

    if (!pwalletMain->IsLocked())
        pwalletMain->TopUpKeyPool();

    // Only a pool key will do: no fresh key is made for change.
    CReserveKey reservekey(pwalletMain);
    CPubKey vchPubKey;
    if (!reservekey.GetReservedKey(vchPubKey))
        throw JSONRPCError(RPCERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
    reservekey.KeepKey();

    return CNorvaneAddress(vchPubKey.GetID()).ToString();
}

Value setaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "setaccount \"tolvaaddress\" \"account\"\n"
            "\nSets the account associated with the given address.\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"  (string, required) The tolva address to be associated with an account.\n"
            "2. \"account\"         (string, required) The account to assign the address to. When omitted, the default account \"\" is used.\n"
            "\nExamples:\n" +
            HelpExampleCli("setaccount", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\" \"pellow\"") +
            HelpExampleRpc("setaccount", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\", \"pellow\""));

    CNorvaneAddress address(params[0].get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");

    std::string strAccount;
    if (params.size() > 1)
        strAccount = AccountFromValue(params[1]);

    const CTxDestination dest = address.Get();
    if (IsMine(*pwalletMain, dest) == OWNED_NONE)
        throw JSONRPCError(RPCERR_MISC, "setaccount can only be used with own address");

    // Moving the old account's current address away leaves that account a fresh one.
    const auto mi = pwalletMain->mapAddressBook.find(dest);
    if (mi != pwalletMain->mapAddressBook.end()) {
        const std::string strOldAccount = mi->second.name;
        if (address == GetAccountAddress(strOldAccount))
            GetAccountAddress(strOldAccount, true);
    }
    pwalletMain->SetAddressBook(dest, strAccount, "receive");

    return Value::null;
}

Value getaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaccount \"tolvaaddress\"\n"
            "\nReturns the account associated with the given address.\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"  (string, required) The tolva address for account lookup.\n"
            "\nResult:\n"
            "\"accountname\"        (string) the account address\n"
            "\nExamples:\n" +
            HelpExampleCli("getaccount", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\"") +
            HelpExampleRpc("getaccount", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\""));

    CNorvaneAddress address(params[0].get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");

    const auto mi = pwalletMain->mapAddressBook.find(address.Get());
    if (mi != pwalletMain->mapAddressBook.end() && !mi->second.name.empty())
        return mi->second.name;
    return std::string();
}

Value getaddressesbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "getaddressesbyaccount \"account\"\n"
            "\nReturns the list of addresses for the given account.\n"
            "\nArguments:\n"
            "1. \"account\"  (string, required) The account name.\n"
            "\nResult:\n"
            "[                     (json array of string)\n"
            "  \"tolvaaddress\"  (string) a tolva address associated with the given account\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("getaddressesbyaccount", "\"pellow\"") + HelpExampleRpc("getaddressesbyaccount", "\"pellow\""));

    const std::string strAccount = AccountFromValue(params[0]);

    // Every entry with the label counts, whatever its purpose.
    Array ret;
    for (const auto& item : pwalletMain->mapAddressBook) {
        if (item.second.name == strAccount)
            ret.push_back(CNorvaneAddress(item.first).ToString());
    }
    return ret;
}

Value addmultisigaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(
            "addmultisigaddress nrequired [\"key\",...] ( \"account\" )\n"
            "\nAdd a nrequired-to-sign multisignature address to the wallet.\n"
            "Each key is a TLX address or hex-encoded public key.\n"
            "If 'account' is specified, assign address to that account.\n"
            "\nArguments:\n"
            "1. nrequired        (numeric, required) The number of required signatures out of the n keys or addresses.\n"
            "2. \"keysobject\"   (string, required) A json array of tolva addresses or hex-encoded public keys\n"
            "     [\n"
            "       \"address\"  (string) tolva address or hex-encoded public key\n"
            "       ...,\n"
            "     ]\n"
            "3. \"account\"      (string, optional) An account to assign the addresses to.\n"
            "\nResult:\n"
            "\"tolvaaddress\"  (string) A tolva address associated with the keys.\n"
            "\nExamples:\n"
            "\nAdd a multisig address from 2 addresses\n" +
            HelpExampleCli("addmultisigaddress", "2 \"[\\\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\\\",\\\"TLXk8rGjL4zAkBbUxYpeMLpFtEUjBz5iHd\\\"]\"") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("addmultisigaddress", "2, \"[\\\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\\\",\\\"TLXk8rGjL4zAkBbUxYpeMLpFtEUjBz5iHd\\\"]\""));

    std::string strAccount;
    if (params.size() > 2)
        strAccount = AccountFromValue(params[2]);

    const CScript inner = _createmultisig_redeemScript(params);
    const CScriptID innerID(inner);
    pwalletMain->AddCScript(inner);

    pwalletMain->SetAddressBook(innerID, strAccount, "send");
    return CNorvaneAddress(innerID).ToString();
}

Value listaddressgroupings(const Array& /*params: any number, all ignored*/, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error(
            "listaddressgroupings\n"
            "\nLists groups of addresses which have had their common ownership\n"
            "made public by common use as inputs or as the resulting change\n"
            "in past transactions\n"
            "\nResult:\n"
            "[\n"
            "  [\n"
            "    [\n"
            "      \"tolvaaddress\",     (string) The tolva address\n"
            "      amount,                 (numeric) The amount in nrv\n"
            "      \"account\"             (string, optional) The account\n"
            "    ]\n"
            "    ,...\n"
            "  ]\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("listaddressgroupings", "") + HelpExampleRpc("listaddressgroupings", ""));

    Array jsonGroupings;
    const std::map<CTxDestination, CAmount> balances = pwalletMain->GetAddressBalances();
    for (const std::set<CTxDestination>& grouping : pwalletMain->GetAddressGroupings()) {
        Array jsonGrouping;
        for (const CTxDestination& address : grouping) {
            Array addressInfo;
            addressInfo.push_back(CNorvaneAddress(address).ToString());
            const auto bi = balances.find(address);
            addressInfo.push_back(ValueFromAmount(bi != balances.end() ? bi->second : 0));
            {
                LOCK(pwalletMain->cs_wallet);
                const auto mi = pwalletMain->mapAddressBook.find(address);
                if (mi != pwalletMain->mapAddressBook.end())
                    addressInfo.push_back(mi->second.name);
            }
            jsonGrouping.push_back(addressInfo);
        }
        jsonGroupings.push_back(jsonGrouping);
    }
    return jsonGroupings;
}

Value signmessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "signmessage \"tolvaaddress\" \"message\"\n"
            "\nSign a message with the private key of an address" +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"  (string, required) The tolva address to use for the private key.\n"
            "2. \"message\"         (string, required) The message to create a signature of.\n"
            "\nResult:\n"
            "\"signature\"          (string) The signature of the message encoded in base 64\n"
            "\nExamples:\n"
            "\nUnlock the wallet for 30 seconds\n" +
            HelpExampleCli("walletpassphrase", "\"mypassphrase\" 30") +
            "\nCreate the signature\n" +
            HelpExampleCli("signmessage", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\" \"my message\"") +
            "\nVerify the signature\n" +
            HelpExampleCli("verifymessage", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\" \"signature\" \"my message\"") +
            "\nAs json rpc\n" +
            HelpExampleRpc("signmessage", "\"TLXpHuq3u9oF2qyvFWpb1yWbWxkLRTxmkz\", \"my message\""));

    // A locked wallet refuses before any parameter is looked at.
    EnsureWalletIsUnlocked();

    const std::string strAddress = params[0].get_str();
    const std::string strMessage = params[1].get_str();

    CNorvaneAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(RPCERR_TYPE, "Invalid address");

    CKeyID keyID;
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(RPCERR_TYPE, "Address does not refer to key");

    CKey key;
    if (!pwalletMain->GetKey(keyID, key))
        throw JSONRPCError(RPCERR_WALLET, "Private key not available");

    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    std::vector<unsigned char> vchSig;
    if (!key.SignCompact(ss.GetHash(), vchSig))
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Sign failed");

    return EncodeBase64(vchSig.data(), vchSig.size());
}

Value keypoolrefill(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "keypoolrefill ( newsize )\n"
            "\nFills the keypool." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments\n"
            "1. newsize     (numeric, optional, default=1000) The new keypool size\n"
            "\nExamples:\n" +
            HelpExampleCli("keypoolrefill", "") + HelpExampleRpc("keypoolrefill", ""));

    // 0 means the -keypool setting. The size is tested before the unlock.
    unsigned int kpSize = 0;
    if (params.size() > 0) {
        const int32_t nSize = (int32_t)params[0].get_int64();
        if (nSize < 0)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected valid size.");
        kpSize = (unsigned int)nSize;
    }

    EnsureWalletIsUnlocked();
    pwalletMain->TopUpKeyPool(kpSize);

    if (pwalletMain->setKeyPool.size() < kpSize)
        throw JSONRPCError(RPCERR_WALLET, "Error refreshing keypool.");

    return Value::null;
}

// ---- Balances and received amounts ----

// ---- Wallet transaction listings ----

// ---- Sending, moving and the fee setting ----

// ---- Output locks and wallet information ----

Value lockunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "lockunspent unlock [{\"txid\":\"txid\",\"vout\":n},...]\n"
            "\nUpdates list of temporarily unspendable outputs.\n"
            "Temporarily lock (unlock=false) or unlock (unlock=true) specified transaction outputs.\n"
            "A locked transaction output will not be chosen by automatic coin selection, when spending TLXs.\n"
            "Locks are stored in memory only. Nodes start with zero locked outputs, and the locked output list\n"
            "is always cleared (by virtue of process exit) when a node stops or fails.\n"
            "Also see the listunspent call\n"
            "\nArguments:\n"
            "1. unlock            (boolean, required) Whether to unlock (true) or lock (false) the specified transactions\n"
            "2. \"transactions\"  (string, required) A json array of objects. Each object the txid (string) vout (numeric)\n"
            "     [           (json array of json objects)\n"
            "       {\n"
            "         \"txid\":\"id\",    (string) The transaction id\n"
            "         \"vout\": n         (numeric) The output number\n"
            "       }\n"
            "       ,...\n"
            "     ]\n"
            "\nResult:\n"
            "true|false    (boolean) Whether the command was successful or not\n"
            "\nExamples:\n"
            "\nList the unspent transactions\n" +
            HelpExampleCli("listunspent", "") +
            "\nLock an unspent transaction\n" +
            HelpExampleCli("lockunspent", "false \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nList the locked transactions\n" +
            HelpExampleCli("listlockunspent", "") +
            "\nUnlock the transaction again\n" +
            HelpExampleCli("lockunspent", "true \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("lockunspent", "false, \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\""));

    if (params.size() == 1)
        RPCTypeCheck(params, {bool_type});
    else
        RPCTypeCheck(params, {bool_type, array_type});

    const bool fUnlock = params[0].get_bool();

    if (params.size() == 1) {
        if (fUnlock)
            pwalletMain->UnlockAllCoins();
        return true;
    }

    // Elements take effect one by one; a later bad element undoes nothing before it.
    const Array& outputs = params[1].get_array();
    for (const Value& output : outputs) {
        if (output.type() != obj_type)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected object");
        const Object& o = output.get_obj();

        RPCTypeCheck(o, {{"txid", str_type}, {"vout", int_type}});

        const std::string& txid = find_value(o, "txid").get_str();
        if (!IsHex(txid))
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected hex txid");

        const int nOutput = find_value(o, "vout").get_int();
        if (nOutput < 0)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");

        uint256 hash;
        hash.SetHex(txid);
        const COutPoint outpt(hash, nOutput);
        if (fUnlock)
            pwalletMain->UnlockCoin(outpt);
        else
            pwalletMain->LockCoin(outpt);
    }

    return true;
}

Value listlockunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error(
            "listlockunspent\n"
            "\nReturns list of temporarily unspendable outputs.\n"
            "See the lockunspent call to lock and unlock transactions for spending.\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"txid\" : \"transactionid\",     (string) The transaction id locked\n"
            "    \"vout\" : n                      (numeric) The vout value\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n"
            "\nList the unspent transactions\n" +
            HelpExampleCli("listunspent", "") +
            "\nLock an unspent transaction\n" +
            HelpExampleCli("lockunspent", "false \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nList the locked transactions\n" +
            HelpExampleCli("listlockunspent", "") +
            "\nUnlock the transaction again\n" +
            HelpExampleCli("lockunspent", "true \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("listlockunspent", ""));

    std::vector<COutPoint> vOutpts;
    pwalletMain->ListLockedCoins(vOutpts);

    Array ret;
    for (const COutPoint& outpt : vOutpts) {
        Object o;
        o.push_back(Pair("txid", outpt.hash.GetHex()));
        o.push_back(Pair("vout", (int)outpt.n));
        ret.push_back(o);
    }
    return ret;
}

Value getwalletinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getwalletinfo\n"
            "Returns an object containing various wallet state info.\n"
            "\nResult:\n"
            "{\n"
            "  \"walletversion\": xxxxx,     (numeric) the wallet version\n"
            "  \"balance\": xxxxxxx,         (numeric) the total TLX balance of the wallet\n"
            "  \"txcount\": xxxxxxx,         (numeric) the total number of transactions in the wallet\n"
            "  \"keypoololdest\": xxxxxx,    (numeric) the timestamp (seconds since GMT epoch) of the oldest pre-generated key in the key pool\n"
            "  \"keypoolsize\": xxxx,        (numeric) how many new keys are pre-generated\n"
            "  \"unlocked_until\": ttt,      (numeric) the timestamp in seconds since epoch (midnight Jan 1 1970 GMT) that the wallet is unlocked for transfers, or 0 if the wallet is locked\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getwalletinfo", "") + HelpExampleRpc("getwalletinfo", ""));

    Object obj;
    obj.push_back(Pair("walletversion", pwalletMain->GetVersion()));
    obj.push_back(Pair("balance", ValueFromAmount(pwalletMain->GetBalance())));
    obj.push_back(Pair("txcount", (int)pwalletMain->mapWallet.size()));
    // Reserving the oldest key tops an unlocked pool up first, so the size is read after it.
    obj.push_back(Pair("keypoololdest", pwalletMain->GetOldestKeyPoolTime()));
    obj.push_back(Pair("keypoolsize", (int)pwalletMain->setKeyPool.size()));
    if (pwalletMain->IsCrypted())
        obj.push_back(Pair("unlocked_until", nWalletUnlockTime.load()));
    return obj;
}

// ---- Wallet encryption, unlocking and backup ----

// ---- Staking settings ----

Value reservebalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "reservebalance [<reserve> [amount]]\n"
            "<reserve> is true or false to turn balance reserve on or off.\n"
            "<amount> is a real and rounded to cent.\n"
            "Set reserve amount not participating in network protection.\n"
            "If no parameters provided current setting is printed.\n");

    if (params.size() > 0) {
        const bool fReserve = params[0].get_bool();
        if (fReserve) {
            if (params.size() == 1)
                throw std::runtime_error("must provide amount to reserve balance.\n");
            CAmount nAmount = AmountFromValue(params[1]);
            nAmount = (nAmount / CENT) * CENT;
            nReserveBalance = nAmount;
        } else {
            if (params.size() > 1)
                throw std::runtime_error("cannot specify amount to turn off reserve.\n");
            nReserveBalance = 0;
        }
    }

    // One read, so both members describe the same value while the staking thread may store another.
    const CAmount nReserve = nReserveBalance.load();
    Object result;
    result.push_back(Pair("reserve", (nReserve > 0)));
    result.push_back(Pair("amount", ValueFromAmount(nReserve)));
    return result;
}

Value setstakesplitthreshold(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "setstakesplitthreshold <1 - 999,999>\n"
            "This will set the output size of your stakes to never be below this number\n");

    // Only the low 32 bits of a larger integer count.
    const int32_t nThreshold = (int32_t)params[0].get_int64();

    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Unlock wallet to use this feature");
    if ((uint32_t)nThreshold > 999999)
        return "out of range - setting split threshold failed";

    CWalletDB walletdb(pwalletMain->strWalletFile);
    LOCK(pwalletMain->cs_wallet);
    pwalletMain->nStakeSplitThreshold = (uint64_t)nThreshold;

    Object result;
    result.push_back(Pair("split stake threshold set to ", (int)nThreshold));
    if (pwalletMain->fFileBacked) {
        const bool fWritten = walletdb.WriteStakeSplitThreshold((uint64_t)nThreshold);
        result.push_back(Pair("saved to wallet.dat ", fWritten ? "true" : "false"));
    } else {
        result.push_back(Pair("saved to wallet.dat ", "false"));
    }
    walletdb.Close();
    return result;
}

Value getstakesplitthreshold(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getstakesplitthreshold\n"
            "Returns the set splitstakethreshold\n");

    Object result;
    result.push_back(Pair("split stake threshold set to ", pwalletMain->nStakeSplitThreshold));
    return result;
}

Value autocombinerewards(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1)
        throw std::runtime_error(
            "autocombinerewards <true/false> threshold time\n"
            "Wallet will automatically monitor for any coins with value below the threshold amount, and combine them if they reside with the same TLX address\n"
            "When autocombinerewards runs it will create a transaction, and therefore will be subject to transaction fees.\n"
            "Autocombinetime <1 - 2880> minutes. Default 15 minutes\n");

    CWalletDB walletdb(pwalletMain->strWalletFile);
    const bool fEnable = params[0].get_bool();

    int nTime = 15;
    if (params.size() >= 3) {
        const int32_t nTimeArg = (int32_t)params[2].get_int64();
        if (nTimeArg != 0)
            nTime = nTimeArg;
    }

    CAmount nThreshold = 0;
    if (fEnable) {
        if (params.size() < 2 || params.size() > 3)
            throw std::runtime_error("Input Error: use format: autocombinerewards <true/false> threshold\n");
        nThreshold = (int32_t)params[1].get_int64();
    }

    pwalletMain->fCombineDust = fEnable;
    pwalletMain->nAutoCombineThreshold = nThreshold;
    pwalletMain->nAutoCombineTime = (nTime >= 0 && nTime <= 2880) ? nTime : 15;

    if (!walletdb.WriteAutoCombineSettings(fEnable, nThreshold, pwalletMain->nAutoCombineTime))
        throw std::runtime_error("Changed settings in wallet but failed to save to database\n");

    walletdb.Close();
    return "Auto Combine Rewards Threshold Set";
}

Value getautocombineinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getautocombineinfo\n"
            "Returns the set getautocombine\n");

    Object result;
    result.push_back(Pair("autocombine set to <on/off>  ", pwalletMain->fCombineDust ? 1 : 0));
    result.push_back(Pair("autocombine threshold set to <Coin Amount>", (int)pwalletMain->nAutoCombineThreshold));
    result.push_back(Pair("autocombine time set to ", pwalletMain->nAutoCombineTime));
    return result;
}

// ---- Spreadpay ----

namespace {

const char* const SPREADPAY_CAST_ERROR = "bad lexical cast: source type value could not be interpreted as target";

/** A signed 32-bit decimal: an optional sign, then digits only, within range. */
int32_t ParseSpreadpayNumber(const std::string& str)
{
    size_t nPos = 0;
    bool fNegative = false;
    if (!str.empty() && (str[0] == '+' || str[0] == '-')) {
        fNegative = str[0] == '-';
        nPos = 1;
    }
    if (nPos >= str.size())
        throw std::runtime_error(SPREADPAY_CAST_ERROR);
    int64_t nValue = 0;
    for (; nPos < str.size(); nPos++) {
        const char c = str[nPos];
        if (c < '0' || c > '9')
            throw std::runtime_error(SPREADPAY_CAST_ERROR);
        nValue = nValue * 10 + (c - '0');
        if (nValue > (int64_t)INT32_MAX + 1)
            throw std::runtime_error(SPREADPAY_CAST_ERROR);
    }
    if (fNegative)
        nValue = -nValue;
    if (nValue > INT32_MAX || nValue < INT32_MIN)
        throw std::runtime_error(SPREADPAY_CAST_ERROR);
    return (int32_t)nValue;
}

std::string SpreadpayHelp()
{
    const std::string strStars(64, '*');
    return "spreadpay <command>\n" + strStars + "\n"
           "WHAT IS SPREADPAY?\n"
           "Spreadpay automatically sends a percent of your stake reward to as many addresses as you would like\n"
           "The Spreadpay transaction is sent when the staked coins mature (100 confirmations)\n" +
           strStars + "\n"
           "TO CREATE OR ADD TO THE SPREADPAY VECTOR:\n"
           "spreadpay <TLX Address> <percent>\n"
           "This will add a new address to the Spreadpay vector\n"
           "Percent is a whole number 1 to 100.\n" +
           strStars + "\n"
           "SPREADPAY COMMANDS (usage: spreadpay <command>)\n"
           " print - displays the current Spreadpay vector \n"
           " clear - deletes the current Spreadpay vector \n"
           " enablestake/activatestake - activates the current Spreadpay vector to be activated on stake rewards\n"
           " enablemasternode/activatemasternode - activates the current Spreadpay vector to be activated on masternode rewards\n"
           " disable/deactivate - disables the current Spreadpay vector \n"
           " delete <Address #> - deletes an address from the Spreadpay vector \n"
           " disable <address> - prevents a specific address from sending Spreadpay transactions\n"
           " enableall - enables all addresses to be eligible to send Spreadpay transactions\n" +
           strStars + "\n";
}

/**
 * Replaces the stored Spreadpay list in one database transaction, so that a failure leaves the
 * stored list as it was. fEraseFailed tells which step failed.
 */
bool ReplaceStoredSpreadpay(CWalletDB& walletdb, const std::vector<std::pair<std::string, int>>& vOld,
                            const std::vector<std::pair<std::string, int>>& vNew, bool& fEraseFailed)
{
    // Without a transaction nothing can be erased either.
    fEraseFailed = true;
    if (!walletdb.BeginTxn())
        return false;
    fEraseFailed = false;
    if (!walletdb.EraseSpreadpay(vOld)) {
        fEraseFailed = true;
        walletdb.AbortTxn();
        return false;
    }
    if (!walletdb.WriteSpreadpay(vNew)) {
        walletdb.AbortTxn();
        return false;
    }
    return walletdb.CommitTxn();
}

/** The same for the disabled-address list. */
bool ReplaceStoredDisabled(CWalletDB& walletdb, const std::vector<std::string>& vOld,
                           const std::vector<std::string>& vNew, bool& fEraseFailed)
{
    // Without a transaction nothing can be erased either.
    fEraseFailed = true;
    if (!walletdb.BeginTxn())
        return false;
    fEraseFailed = false;
    if (!walletdb.EraseSPDisabledAddresses(vOld)) {
        fEraseFailed = true;
        walletdb.AbortTxn();
        return false;
    }
    if (!walletdb.WriteSPDisabledAddresses(vNew)) {
        walletdb.AbortTxn();
        return false;
    }
    return walletdb.CommitTxn();
}

} // namespace

Array printSpreadpay()
{
    Array ret;

    Object switches;
    switches.push_back(Pair("SpreadpayStake Activated?", pwalletMain->fSpreadpayStake));
    switches.push_back(Pair("SpreadpayMasternode Activated?", pwalletMain->fSpreadpayMasternodeReward));
    ret.push_back(switches);

    if (!pwalletMain->vDisabledAddresses.empty()) {
        Object disabled;
        for (const std::string& strAddress : pwalletMain->vDisabledAddresses)
            disabled.push_back(Pair("Disabled From Sending", strAddress));
        ret.push_back(disabled);
    }

    ret.push_back("Spreadpay Addresses to Send To:");

    Object entries;
    for (unsigned int i = 0; i < pwalletMain->vSpreadpay.size(); i++) {
        entries.push_back(Pair("Address " + std::to_string(i), pwalletMain->vSpreadpay[i].first));
        entries.push_back(Pair("Percent", pwalletMain->vSpreadpay[i].second));
    }
    ret.push_back(entries);

    return ret;
}

Array printAddresses()
{
    // Trusted transactions, every coin kind: watched outputs count too.
    std::vector<COutput> vCoins;
    pwalletMain->AvailableCoins(vCoins);

    std::map<std::string, double> mapAddresses;
    for (const COutput& out : vCoins) {
        CTxDestination utxoAddress;
        // A script without one destination is summed under the empty destination's text.
        ExtractDestination(out.tx->vout[out.i].scriptPubKey, utxoAddress);
        const std::string strAddress = CNorvaneAddress(utxoAddress).ToString();
        mapAddresses[strAddress] += (double)out.tx->vout[out.i].nValue / COIN;
    }

    Array ret;
    for (const auto& item : mapAddresses) {
        Object obj;
        obj.push_back(Pair("Address ", item.first));
        obj.push_back(Pair("Balance ", item.second));
        ret.push_back(obj);
    }
    return ret;
}

unsigned int sumSpreadpay()
{
    unsigned int nSum = 0;
    for (const auto& entry : pwalletMain->vSpreadpay)
        nSum += (unsigned int)entry.second;
    return nSum;
}

Value spreadpay(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(SpreadpayHelp());

    CWalletDB walletdb(pwalletMain->strWalletFile);
    LOCK(pwalletMain->cs_wallet);

    const std::string strCommand = params[0].get_str();

    if (params.size() == 1) {
        if (strCommand == "print")
            return printSpreadpay();

        if (strCommand == "printaddress" || strCommand == "printaddresses")
            return printAddresses();

        if (strCommand == "clear") {
            // The switches go off on disk as well, or they would come back on at the next start.
            bool fErased = false;
            if (pwalletMain->fFileBacked && walletdb.BeginTxn()) {
                if (walletdb.EraseSpreadpay(pwalletMain->vSpreadpay) &&
                    walletdb.WriteSPSettings(false, false, pwalletMain->nLastSpreadpayHeight))
                    fErased = walletdb.CommitTxn();
                else
                    walletdb.AbortTxn();
            }
            pwalletMain->vSpreadpay.clear();
            pwalletMain->fSpreadpayStake = false;
            pwalletMain->fSpreadpayMasternodeReward = false;

            Object result;
            result.push_back(Pair("Erased from database", fErased));
            result.push_back(Pair("Erased from RAM", true));
            return result;
        }

        const bool fStake = strCommand == "enablestake" || strCommand == "activatestake";
        const bool fMasternode = strCommand == "enablemasternode" || strCommand == "activatemasternode";
        if (fStake || fMasternode) {
            if (pwalletMain->vSpreadpay.empty())
                throw JSONRPCError(RPCERR_INVALID_REQUEST, "Unable to activate Spreadpay, check Spreadpay vector");
            if (!CNorvaneAddress(pwalletMain->vSpreadpay[0].first).IsValid())
                throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Unable to activate Spreadpay, check Spreadpay vector");

            if (fStake)
                pwalletMain->fSpreadpayStake = true;
            else
                pwalletMain->fSpreadpayMasternodeReward = true;

            if (walletdb.WriteSPSettings(pwalletMain->fSpreadpayStake, pwalletMain->fSpreadpayMasternodeReward,
                                         pwalletMain->nLastSpreadpayHeight))
                return printSpreadpay();

            Array ret;
            Object error;
            error.push_back(Pair("error", "Spreadpay activated but writing settings to DB failed"));
            ret.push_back(error);
            ret.push_back(printSpreadpay());
            return ret;
        }

        if (strCommand == "disable" || strCommand == "deactivate") {
            pwalletMain->fSpreadpayStake = false;
            pwalletMain->fSpreadpayMasternodeReward = false;
            if (!walletdb.WriteSPSettings(false, false, pwalletMain->nLastSpreadpayHeight))
                throw JSONRPCError(RPCERR_DATABASE, "Spreadpay deactivated but writing settings to DB failed");
            return printSpreadpay();
        }

        if (strCommand == "enableall") {
            bool fErased = walletdb.BeginTxn();
            if (fErased) {
                if (walletdb.EraseSPDisabledAddresses(pwalletMain->vDisabledAddresses))
                    fErased = walletdb.CommitTxn();
                else {
                    walletdb.AbortTxn();
                    fErased = false;
                }
            }
            if (!fErased)
                return "failed to clear old vector from walletDB";
            pwalletMain->vDisabledAddresses.clear();
            return printSpreadpay();
        }

        throw std::runtime_error(SpreadpayHelp());
    }

    const std::string strArg = params[1].get_str();

    if (strCommand == "delete") {
        const int32_t nIndex = ParseSpreadpayNumber(strArg);
        if (nIndex < 0 || (size_t)nIndex >= pwalletMain->vSpreadpay.size())
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, no Spreadpay entry with that number");

        std::vector<std::pair<std::string, int>> vNew = pwalletMain->vSpreadpay;
        vNew.erase(vNew.begin() + nIndex);

        bool fEraseFailed = false;
        const bool fStored = ReplaceStoredSpreadpay(walletdb, pwalletMain->vSpreadpay, vNew, fEraseFailed);
        if (!fStored && fEraseFailed)
            throw JSONRPCError(RPCERR_DATABASE, "failed to delete old Spreadpay vector from database");
        pwalletMain->vSpreadpay = vNew;
        if (!fStored)
            throw JSONRPCError(RPCERR_DATABASE, "walletdb WriteSpreadpay failed!");
        return printSpreadpay();
    }

    if (strCommand == "disable") {
        if (!CNorvaneAddress(strArg).IsValid())
            throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "address you want to disable is not valid");

        const std::vector<std::string> vOld = pwalletMain->vDisabledAddresses;
        pwalletMain->vDisabledAddresses.push_back(strArg);

        bool fEraseFailed = false;
        if (!ReplaceStoredDisabled(walletdb, vOld, pwalletMain->vDisabledAddresses, fEraseFailed)) {
            if (fEraseFailed)
                throw JSONRPCError(RPCERR_DATABASE, "disabled address from sending, but failed to clear old vector from walletDB");
            throw JSONRPCError(RPCERR_DATABASE, "disabled address from sending, but failed to store it to walletDB");
        }
        return printSpreadpay();
    }

    // The add form: an address and a percentage.
    if (!CNorvaneAddress(strCommand).IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");

    const int32_t nPercentArg = ParseSpreadpayNumber(strArg);
    if (nPercentArg < 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected valid percentage");

    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");

    const unsigned int nPercent = (unsigned int)nPercentArg;
    if (nPercent == 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Sending 0% of stake is not valid");
    if (nPercent + sumSpreadpay() > 100)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Failed to add to Spreadpay vector, the sum of your Spreadpay is greater than 100%");
    for (const auto& entry : pwalletMain->vSpreadpay) {
        if (entry.first == strCommand)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Failed to add to Spreadpay vector, cannot use the same address twice");
    }

    const std::vector<std::pair<std::string, int>> vOld = pwalletMain->vSpreadpay;
    pwalletMain->vSpreadpay.push_back(std::make_pair(strCommand, (int)nPercent));

    if (pwalletMain->fFileBacked) {
        bool fEraseFailed = false;
        if (!ReplaceStoredSpreadpay(walletdb, vOld, pwalletMain->vSpreadpay, fEraseFailed))
            throw JSONRPCError(RPCERR_DATABASE, "walletdb WriteSpreadpay failed!");
    }
    return printSpreadpay();
}

// The rows of the wallet commands, one group per section above; they join the node's table at start-up.
static const CRPCCommand vWalletRPCCommands[] = {
    //  category       name                      handler                  safe   lock-free  wallet
    // addresses, accounts and message signing
    {"wallet", "addmultisigaddress", &addmultisigaddress, true, false, true},
    {"wallet", "getaccountaddress", &getaccountaddress, true, false, true},
    {"wallet", "getaccount", &getaccount, true, false, true},
    {"wallet", "getaddressesbyaccount", &getaddressesbyaccount, true, false, true},
    {"wallet", "getnewaddress", &getnewaddress, true, false, true},
    {"wallet", "getrawchangeaddress", &getrawchangeaddress, true, false, true},
    {"wallet", "keypoolrefill", &keypoolrefill, true, false, true},
    {"wallet", "listaddressgroupings", &listaddressgroupings, false, false, true},
    {"wallet", "setaccount", &setaccount, true, false, true},
    {"wallet", "signmessage", &signmessage, true, false, true},

    // balances and received amounts

    // wallet transaction listings

    // sending, moving and the fee setting

    // output locks and wallet information
    {"wallet", "getwalletinfo", &getwalletinfo, false, false, true},
    {"wallet", "listlockunspent", &listlockunspent, false, false, true},
    {"wallet", "lockunspent", &lockunspent, true, false, true},

    // wallet encryption, unlocking and backup

    // staking settings ("reservebalance" is in "mining")
    {"mining", "reservebalance", &reservebalance, true, true, false},
    {"wallet", "autocombinerewards", &autocombinerewards, false, false, true},
    {"wallet", "getstakesplitthreshold", &getstakesplitthreshold, false, false, true},
    {"wallet", "getautocombineinfo", &getautocombineinfo, false, false, true},
    {"wallet", "setstakesplitthreshold", &setstakesplitthreshold, false, false, true},

    // spreadpay
    {"wallet", "spreadpay", &spreadpay, false, false, true},

};

void RegisterWalletRPCCommands(CRPCTable& table)
{
    const size_t nRows = sizeof(vWalletRPCCommands) / sizeof(vWalletRPCCommands[0]);
    if (nRows > 0) table.AppendCommands(vWalletRPCCommands, nRows);
    RegisterDumpRPCCommands(table);
}
