/*
 * Implements the wallet's JSON-RPC commands: addresses and accounts, balances, listings, payments,
 * unlocking, staking settings and Spreadpay. A handler throws its help text, reads its parameters,
 * then works on the shared pwalletMain, often opening a CWalletDB to store what must outlast the
 * process. Balances and listings are recomputed from mapWallet and mapAddressBook on a call, with
 * accounts being labels on addresses plus stored move entries. The sendto commands and sendfrom
 * share SendMoney, while walletpassphrase, walletlock and the LockWallet timer share
 * nWalletUnlockTime. RegisterWalletRPCCommands has to add the rows to a table before the commands
 * can be dispatched.
 */
#include "rpcwallet.h"

#include "base58.h"
#include "core_io.h"
#include "db.h"
#include "main.h"
#include "masternode-sync.h"
#include "miner.h"
#include "net.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "script/standard.h"
#include "timedata.h"
#include "txaccept.h"
#include "txverify.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"
#include "walletdb.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

using namespace json_spirit;

// ---- Shared functions of the wallet commands ----

CCriticalSection cs_nWalletUnlockTime;
// Absolute time in seconds at which the current unlock ends, with 0 standing for locked. The
// writers in the code below hold cs_nWalletUnlockTime so that the time changes together with the
// key state, while UnlockedUntil reads it without that lock, which is why it is atomic.
std::atomic<int64_t> nWalletUnlockTime(0);

// Gives the sentence that help texts splice in between their own parts. An unencrypted or absent
// wallet yields an empty string, so the surrounding text must read correctly with and without it.
std::string HelpRequiringPassphrase()
{
    // The null test matters because FillRPCWalletStatus calls this before it has checked that a
    // wallet exists.
    return pwalletMain && pwalletMain->IsCrypted() ? "\nRequires wallet passphrase to be set with walletpassphrase call." : "";
}

// Guard for commands that need private keys: it returns quietly or throws, so callers place it
// before the first step that signs or spends. It dereferences pwalletMain without a test, so a
// wallet must be loaded.
void EnsureWalletIsUnlocked()
{
    // Both refusals carry the same code and text, so a caller cannot tell a locked wallet from one
    // unlocked for mixing only; in either case a full walletpassphrase call is the remedy.
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // An unlock for mixing and staking only does not extend to spending or signing.
    if (pwalletMain->fWalletUnlockAnonymizeOnly)
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

// Turns a parameter into an account name. Going through one function keeps the reserved name out
// of commands that store or look up a single account; a value that is not a string makes get_str
// throw.
std::string AccountFromValue(const Value& value)
{
    const std::string strAccount = value.get_str();
    // The star means "all accounts" in getbalance and listtransactions, so an account of that name
    // could not be addressed there. Those two commands therefore test for the star, or read the
    // raw string, without passing it through here.
    if (strAccount == "*")
        throw JSONRPCError(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name");
    // The empty string is let through on purpose: it names the default account.
    return strAccount;
}

// Returns the account's current receiving address and replaces it only when there is a reason to:
// no valid key is stored yet, fRenew asks for it, or the present key has already been paid.
// Calling it twice with no payment in between therefore gives the same address, yet the call can
// consume a pool key and write to the database, so it is not a pure lookup.
CNorvaneAddress GetAccountAddress(const std::string& strAccount, bool fRenew)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);

    CAccount account;
    walletdb.ReadAccount(strAccount, account);

    // Looks for an output in the wallet's transactions that pays the stored key. The comparison is
    // on the whole script, built from the key's ID, so an output paying the same key through
    // another script form does not count as use. The outer loop tests the flag as well, because
    // the inner break leaves only the output loop; without a hit the whole of mapWallet is walked.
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

    // The order of the three steps matters. The key is taken first, so an exhausted pool throws
    // before a label or account record has changed. The address book entry then links future
    // payments to the account, and the account record last makes this key the one the next call
    // finds.
    if (!account.vchPubKey.IsValid() || fRenew || fKeyUsed) {
        if (!pwalletMain->GetKeyFromPool(account.vchPubKey))
            throw JSONRPCError(RPCERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
        pwalletMain->SetAddressBook(account.vchPubKey.GetID(), strAccount, "receive");
        walletdb.WriteAccount(strAccount, account);
    }

    return CNorvaneAddress(account.vchPubKey.GetID());
}

// Works out one account's balance from scratch: it walks the wallet's transactions, then adds the
// stored move entries. The caller passes the open database handle. The result can be negative,
// since sent amounts and fees are charged to the account whether or not it held enough.
CAmount GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter)
{
    CAmount nBalance = 0;

    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        // Transactions that are not final, or whose depth is negative, contribute nothing in
        // either direction.
        if (!IsFinalTx(wtx, 0, 0) || wtx.GetDepthInMainChain() < 0)
            continue;
        // Immature outputs are not yet money the account can use. A young coinbase is skipped
        // entirely, whereas a young coin stake first takes off the coin it consumed. For example,
        // staking 100 lowers the sending account by 100 now, and the outputs raise it once they
        // mature.
        if (wtx.GetBlocksToMaturity() > 0) {
            // A young coin stake, as in the balance: the coin it staked is spent at once (by the
            // account that sent it), and its outputs count once they mature.
            if (wtx.IsCoinStake() && wtx.strFromAccount == strAccount)
                nBalance -= wtx.GetDebit(filter);
            continue;
        }

        // Take a transaction in which the account received 50, sent 20 and paid a fee of 1. With
        // nMinDepth 1 and depth 0 the balance falls by 21; at depth 1 it rises by 29. The
        // pessimistic order keeps an unconfirmed receipt from covering a payment that is already
        // on its way.
        CAmount nReceived = 0, nSent = 0, nFee = 0;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee, filter);

        // What the account sent leaves at once; what it received counts from nMinDepth on.
        if (nReceived != 0 && wtx.GetDepthInMainChain() >= nMinDepth)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }

    // Moves between accounts exist only as database entries and have no confirmations, so
    // nMinDepth has no influence on this part.
    nBalance += walletdb.GetAccountCreditDebit(strAccount);
    return nBalance;
}

// Convenience form for callers without a database handle: it opens one for the wallet's file,
// which closes again on return.
CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return GetAccountBalance(walletdb, strAccount, nMinDepth, filter);
}

// ---- Addresses, accounts and message signing ----

Value getnewaddress(const Array& params, bool fHelp)
{
    // The pattern used by the handlers here: a help request and a wrong number of parameters both
    // end in an exception that carries the usage text. The number of parameters is settled at this
    // point, so the indexing of required ones further down needs no test of its own.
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

    // The key is drawn and labelled in one wallet call, so the address cannot leave this function
    // without belonging to strAccount. If the pool has no key to give, the error is raised before
    // any disk sync has been queued.
    CPubKey newKey;
    if (!pwalletMain->GetKeyFromPoolForAddressBook(newKey, strAccount, "receive", false))
        throw JSONRPCError(RPCERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
    // The reply waits for the key's records to be on disk, but other calls need not: the sync
    // runs once the dispatcher has let the locks go, and concurrent callers' syncs share the disk.
    if (pwalletMain->fFileBacked)
        RPCRunAfterLocks([] { bitdb.SyncLog(); });

    return CNorvaneAddress(newKey.GetID()).ToString();
}

// Unlike getnewaddress, this repeats the same address until that address has been paid;
// GetAccountAddress decides when a fresh key is due. A name that has no account yet gets one as a
// side effect.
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

    // Tops the pool up first so that the reservation below is likely to succeed. A locked wallet
    // skips this step and has to make do with the keys already in the pool.
    if (!pwalletMain->IsLocked())
        pwalletMain->TopUpKeyPool();

    // Only a pool key will do: no fresh key is made for change.
    CReserveKey reservekey(pwalletMain);
    CPubKey vchPubKey;
    if (!reservekey.GetReservedKey(vchPubKey))
        throw JSONRPCError(RPCERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
    // Marks the key as used up. Without this the reservation would hand it back to the pool when
    // it goes out of scope, and a later call could give out the same address as if it were new.
    reservekey.KeepKey();

    return CNorvaneAddress(vchPubKey.GetID()).ToString();
}

// Relabels an address the wallet owns, and gives the account it leaves a fresh current address
// when needed. Payments already received follow the label too, because received amounts are
// assigned to accounts through the address book at the time of the query.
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

    // Foreign addresses are refused because accounts divide up the wallet's own receipts;
    // watch-only addresses pass, as only the complete absence of ownership is tested.
    const CTxDestination dest = address.Get();
    if (IsMine(*pwalletMain, dest) == OWNED_NONE)
        throw JSONRPCError(RPCERR_MISC, "setaccount can only be used with own address");

    // Moving the old account's current address away leaves that account a fresh one.
    const auto mi = pwalletMain->mapAddressBook.find(dest);
    if (mi != pwalletMain->mapAddressBook.end()) {
        const std::string strOldAccount = mi->second.name;
        // GetAccountAddress may itself replace a key that was already paid; the result then
        // differs from this address and the second call is skipped, as the account has moved on
        // already. Only an unused current address reaches the forced renewal. The comparison has
        // to precede the relabelling below, while the address book still names the old account.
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

    // An address missing from the book and one filed under the default account both give the empty
    // string, so the reply does not show whether the wallet knows the address. Only a malformed
    // address is an error.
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

    // The book is keyed by address, so finding a label means scanning all of it. An account name
    // that nobody uses gives an empty array, not an error.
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

    // The optional account is read before the script is built and stored, so a refused name leaves
    // no script behind in the wallet.
    std::string strAccount;
    if (params.size() > 2)
        strAccount = AccountFromValue(params[2]);

    // The address is only a hash of the script, so the script itself has to be kept: listunspent,
    // for one, asks the wallet for it by this hash to show the redeemScript. The helper takes the
    // signature count and the key list straight from the first two parameters.
    const CScript inner = _createmultisig_redeemScript(params);
    const CScriptID innerID(inner);
    pwalletMain->AddCScript(inner);

    // The entry carries the purpose "send", unlike the "receive" used for the addresses made from
    // pool keys in the commands above.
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
    // Balances are fetched once for the whole wallet and looked up per address, which avoids a
    // pass over the transactions for each address in the reply.
    const std::map<CTxDestination, CAmount> balances = pwalletMain->GetAddressBalances();
    for (const std::set<CTxDestination>& grouping : pwalletMain->GetAddressGroupings()) {
        Array jsonGrouping;
        for (const CTxDestination& address : grouping) {
            Array addressInfo;
            addressInfo.push_back(CNorvaneAddress(address).ToString());
            // A grouping can include addresses that hold nothing now, for example after they were
            // spent from. Those are absent from the balance map and are shown with 0.
            const auto bi = balances.find(address);
            addressInfo.push_back(ValueFromAmount(bi != balances.end() ? bi->second : 0));
            {
                LOCK(pwalletMain->cs_wallet);
                const auto mi = pwalletMain->mapAddressBook.find(address);
                // The inner array has two elements or three: the label is added only if the
                // address is in the book. An address with an empty label still has three, so
                // readers have to check the length before taking the third.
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

    // The checks go from general to specific: a well-formed address, then one that stands for a
    // single key (a script address fails here), then a key this wallet actually holds. A
    // watch-only address gets as far as the last test and is refused there.
    CNorvaneAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(RPCERR_TYPE, "Invalid address");

    CKeyID keyID;
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(RPCERR_TYPE, "Address does not refer to key");

    CKey key;
    if (!pwalletMain->GetKey(keyID, key))
        throw JSONRPCError(RPCERR_WALLET, "Private key not available");

    // The fixed prefix goes into the hash ahead of the message, so a signature made here cannot be
    // passed off as one over a transaction. A verifier has to hash the same two strings in the
    // same order to reach the same digest.
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    // A compact signature lets the verifier recover the public key from it, so the address, the
    // message and the signature are enough to check it. Its raw bytes are encoded as base 64
    // because the reply must be text.
    std::vector<unsigned char> vchSig;
    if (!key.SignCompact(ss.GetHash(), vchSig))
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Sign failed");

    return EncodeBase64(vchSig.data(), vchSig.size());
}

// Upper limit for one keypoolrefill request, compared with the full 64-bit value the caller sent;
// 100000 itself is still accepted.
static const int64_t MAX_KEYPOOL_REFILL = 100000;

Value keypoolrefill(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "keypoolrefill ( newsize )\n"
            "\nFills the keypool." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments\n"
            "1. newsize     (numeric, optional, default=1000) The new keypool size, at most 100000\n"
            "\nExamples:\n" +
            HelpExampleCli("keypoolrefill", "") + HelpExampleRpc("keypoolrefill", ""));

    // 0 means the -keypool setting. The size is tested before the unlock.
    unsigned int kpSize = 0;
    // Leaving the parameter out keeps kpSize at 0, which is also what an explicit 0 gives. A
    // request of -1 stops at the first test and 100001 at the second. Because both come before the
    // unlock check, a bad size is reported as such even on a locked wallet.
    if (params.size() > 0) {
        const int64_t nValue = params[0].get_int64();
        const int32_t nSize = (int32_t)nValue;
        if (nSize < 0)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected valid size.");
        // Every key is generated (and encrypted) under the wallet lock, which holds the whole node.
        if (nValue > MAX_KEYPOOL_REFILL)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER,
                               strprintf("Invalid parameter, the key pool size can be at most %d.", MAX_KEYPOOL_REFILL));
        kpSize = (unsigned int)nSize;
    }

    EnsureWalletIsUnlocked();
    pwalletMain->TopUpKeyPool(kpSize);

    // Compares what the pool holds now with what was asked. With kpSize 0 the unsigned comparison
    // cannot be true, so a refill to the default size reports no shortage here.
    if (pwalletMain->setKeyPool.size() < kpSize)
        throw JSONRPCError(RPCERR_WALLET, "Error refreshing keypool.");

    return Value::null;
}

// ---- Balances and received amounts ----

/** The ownership filter of an includeWatchonly parameter at nIndex (absent: spendable only). */
static OwnershipFilter FilterFromParam(const Array& params, size_t nIndex)
{
    // Spendable is the starting point, so a caller must ask explicitly to have watch-only amounts
    // mixed in. A parameter that is present but not a boolean makes get_bool throw.
    OwnershipFilter filter = OWNED_SPENDABLE;
    if (params.size() > nIndex && params[nIndex].get_bool())
        filter = OWNED_ALL;
    return filter;
}

// Ownership and filter are both sets of bits, and one common bit is enough. An output that is not
// ours has no bits set and so matches no filter.
static bool MatchesFilter(OwnershipType mine, const OwnershipFilter& filter)
{
    return (mine & filter) != 0;
}

Value getbalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "getbalance ( \"account\" minconf includeWatchonly )\n"
            "\nIf account is not specified, returns the server's total available balance.\n"
            "If account is specified, returns the balance in the account.\n"
            "Note that the account \"\" is not the same as leaving the parameter out.\n"
            "The server total may be different to the balance in the default \"\" account.\n"
            "\nArguments:\n"
            "1. \"account\"      (string, optional) The selected account, or \"*\" for entire wallet. It may be the default account using \"\".\n"
            "2. minconf          (numeric, optional, default=1) Only include transactions confirmed at least this many times.\n"
            "3. includeWatchonly (bool, optional, default=false) Also include balance in watchonly addresses (see 'importaddress')\n"
            "\nResult:\n"
            "amount              (numeric) The total amount in nrv received for this account.\n"
            "\nExamples:\n"
            "\nThe total amount in the server across all accounts\n" +
            HelpExampleCli("getbalance", "") +
            "\nThe total amount in the server across all accounts, with at least 6 confirmations\n" +
            HelpExampleCli("getbalance", "\"*\" 6") +
            "\nThe total amount in the default account with at least 1 confirmation\n" +
            HelpExampleCli("getbalance", "\"\"") +
            "\nThe total amount in the account named pellow with at least 6 confirmations\n" +
            HelpExampleCli("getbalance", "\"pellow\" 6") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("getbalance", "\"pellow\", 6"));

    // With no parameters the wallet's own balance function answers. This differs from passing "*",
    // which sums the transactions below and can take minconf and watch-only outputs into account,
    // so the two figures need not agree.
    if (params.size() == 0)
        return ValueFromAmount(pwalletMain->GetBalance());

    int nMinDepth = 1;
    if (params.size() > 1)
        nMinDepth = params[1].get_int();
    const OwnershipFilter filter = FilterFromParam(params, 2);

    // The star has to be handled before AccountFromValue, which would reject it.
    if (params[0].get_str() == "*") {
        // The wallet-wide figure: every transaction's own amounts, no accounting entries.
        CAmount nBalance = 0;
        for (const auto& item : pwalletMain->mapWallet) {
            const CWalletTx& wtx = item.second;
            if (!IsFinalTx(wtx) || wtx.GetDepthInMainChain() < 0)
                continue;
            if (wtx.GetBlocksToMaturity() > 0) {
                // A young coin stake, as in the balance: the coin it staked is spent at once, and
                // its outputs count once they mature.
                if (wtx.IsCoinStake())
                    nBalance -= wtx.GetDebit(filter);
                continue;
            }

            CAmount allFee;
            std::string strSentAccount;
            std::list<COutputEntry> listReceived;
            std::list<COutputEntry> listSent;
            wtx.GetAmounts(listReceived, listSent, allFee, strSentAccount, filter);
            // Only receipts wait for nMinDepth; payments and fees come off as soon as the
            // transaction is in the wallet. For a transaction at depth 2 with nMinDepth 6,
            // received 4, sent 1 and fee 0.1, the total changes by -1.1, and from depth 6 on by
            // +2.9.
            if (wtx.GetDepthInMainChain() >= nMinDepth) {
                for (const COutputEntry& r : listReceived)
                    nBalance += r.amount;
            }
            for (const COutputEntry& s : listSent)
                nBalance -= s.amount;
            nBalance -= allFee;
        }
        return ValueFromAmount(nBalance);
    }

    // From here the name is an ordinary account, "" included. GetAccountBalance also counts moves,
    // which the wallet-wide sum leaves out because the two halves of a move cancel.
    const std::string strAccount = AccountFromValue(params[0]);
    return ValueFromAmount(GetAccountBalance(strAccount, nMinDepth, filter));
}

Value getunconfirmedbalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error(
            "getunconfirmedbalance\n"
            "Returns the server's total unconfirmed balance\n");
    return ValueFromAmount(pwalletMain->GetUnconfirmedBalance());
}

Value getreceivedbyaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaddress \"tolvaaddress\" ( minconf )\n"
            "\nReturns the total amount received by the given tolvaaddress in transactions with at least minconf confirmations.\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"  (string, required) The tolva address for transactions.\n"
            "2. minconf             (numeric, optional, default=1) Only include transactions confirmed at least this many times.\n"
            "\nResult:\n"
            "amount   (numeric) The total amount in nrv received at this address.\n"
            "\nExamples:\n"
            "\nThe amount from transactions with at least 1 confirmation\n" +
            HelpExampleCli("getreceivedbyaddress", "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\"") +
            "\nThe amount including unconfirmed transactions, zero confirmations\n" +
            HelpExampleCli("getreceivedbyaddress", "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 0") +
            "\nThe amount with at least 6 confirmation, very safe\n" +
            HelpExampleCli("getreceivedbyaddress", "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 6") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("getreceivedbyaddress", "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\", 6"));

    const CNorvaneAddress address(params[0].get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");
    // The address is turned into its script once and outputs are matched by comparing scripts,
    // which spares decoding an address from every output. An address that is valid but not ours
    // returns 0 and is not treated as an error.
    const CScript scriptPubKey = GetScriptForDestination(address.Get());
    if (IsMine(*pwalletMain, scriptPubKey) == OWNED_NONE)
        return ValueFromAmount(0);

    int nMinDepth = 1;
    if (params.size() > 1)
        nMinDepth = params[1].get_int();

    // This is a gross total. Nothing is taken off when a received coin is spent later, so the
    // figure can be far above the present balance; two outputs of one transaction to the same
    // address both count.
    CAmount nAmount = 0;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        // Coin stakes count, mature or not; coinbases do not.
        if (wtx.IsCoinBase() || !IsFinalTx(wtx))
            continue;
        for (const CTxOut& txout : wtx.vout) {
            if (txout.scriptPubKey == scriptPubKey && wtx.GetDepthInMainChain() >= nMinDepth)
                nAmount += txout.nValue;
        }
    }
    return ValueFromAmount(nAmount);
}

Value getreceivedbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaccount \"account\" ( minconf )\n"
            "\nReturns the total amount received by addresses with <account> in transactions with at least [minconf] confirmations.\n"
            "\nArguments:\n"
            "1. \"account\"      (string, required) The selected account, may be the default account using \"\".\n"
            "2. minconf          (numeric, optional, default=1) Only include transactions confirmed at least this many times.\n"
            "\nResult:\n"
            "amount              (numeric) The total amount in nrv received for this account.\n"
            "\nExamples:\n"
            "\nAmount received by the default account with at least 1 confirmation\n" +
            HelpExampleCli("getreceivedbyaccount", "\"\"") +
            "\nAmount received at the pellow account including unconfirmed amounts with zero confirmations\n" +
            HelpExampleCli("getreceivedbyaccount", "\"pellow\" 0") +
            "\nThe amount with at least 6 confirmation, very safe\n" +
            HelpExampleCli("getreceivedbyaccount", "\"pellow\" 6") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("getreceivedbyaccount", "\"pellow\", 6"));

    int nMinDepth = 1;
    if (params.size() > 1)
        nMinDepth = params[1].get_int();
    const std::string strAccount = AccountFromValue(params[0]);
    // The account's addresses are collected up front, so each output needs only a set lookup and
    // not a search through the address book. Since the labels are those of the present moment,
    // moving an address to another account with setaccount moves its past receipts as well.
    const std::set<CTxDestination> setAddress = pwalletMain->GetAccountAddresses(strAccount);

    CAmount nAmount = 0;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (wtx.IsCoinBase() || !IsFinalTx(wtx))
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination address;
            // An output counts when its script yields an address, the wallet owns or watches that
            // address, and the address carries the account's label. The ownership test matters
            // because the book also holds other people's addresses, which may share the label.
            if (ExtractDestination(txout.scriptPubKey, address) && IsMine(*pwalletMain, address) != OWNED_NONE &&
                setAddress.count(address)) {
                if (wtx.GetDepthInMainChain() >= nMinDepth)
                    nAmount += txout.nValue;
            }
        }
    }
    return ValueFromAmount(nAmount);
}

namespace {
/** What ListReceived gathers for one address or account. */
struct tallyitem {
    // Both confirmation fields start at the largest int so that the first std::min takes over the
    // real depth; that value left in place means no payment was seen. The txids vector gets one
    // element per output, so a transaction that pays the same address twice is listed twice.
    CAmount nAmount = 0;
    int nConf = std::numeric_limits<int>::max();
    int nBCConf = std::numeric_limits<int>::max();
    std::vector<uint256> txids;
    bool fIsWatchonly = false;
};
} // namespace

// Turns the "no payment seen" marker of tallyitem into 0 for the reply, so that an empty row does
// not show about two thousand million confirmations.
static int ConfOrZero(int nConf)
{
    return nConf == std::numeric_limits<int>::max() ? 0 : nConf;
}

// Serves both listreceived commands in two passes. The first sums the wallet's transactions per
// address; the second walks the address book and either writes a row per address or folds the
// addresses into accounts. Because the second pass is driven by the book, an address that was paid
// but has no entry there does not appear in the result.
static Value ListReceived(const Array& params, bool fByAccounts)
{
    int nMinDepth = 1;
    if (params.size() > 0)
        nMinDepth = params[0].get_int();
    bool fIncludeEmpty = false;
    if (params.size() > 1)
        fIncludeEmpty = params[1].get_bool();
    const OwnershipFilter filter = FilterFromParam(params, 2);

    std::map<CNorvaneAddress, tallyitem> mapTally;
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        if (wtx.IsCoinBase() || !IsFinalTx(wtx))
            continue;
        // Two depths are kept side by side: the first is the general one and decides against
        // minconf, while the second leaves instant locks out and is only reported.
        const int nDepth = wtx.GetDepthInMainChain();
        const int nBCDepth = wtx.GetDepthInMainChain(false);
        if (nDepth < nMinDepth)
            continue;

        for (const CTxOut& txout : wtx.vout) {
            CTxDestination address;
            if (!ExtractDestination(txout.scriptPubKey, address))
                continue;
            const OwnershipType mine = IsMine(*pwalletMain, address);
            if (!MatchesFilter(mine, filter))
                continue;

            // The lookup creates the tally on the first payment to an address. Taking the minimum
            // means the newest payment decides: payments at depths 12 and 3 give 3.
            tallyitem& tally = mapTally[address];
            tally.nAmount += txout.nValue;
            tally.nConf = std::min(tally.nConf, nDepth);
            tally.nBCConf = std::min(tally.nBCConf, nBCDepth);
            tally.txids.push_back(wtx.GetHash());
            if (mine & OWNED_WATCH)
                tally.fIsWatchonly = true;
        }
    }

    Array ret;
    std::map<std::string, tallyitem> mapAccountTally;
    for (const auto& item : pwalletMain->mapAddressBook) {
        const CNorvaneAddress address(item.first);
        const std::string& strAccount = item.second.name;
        const auto it = mapTally.find(address);
        // Without includeempty, addresses that received nothing are dropped at this point, and
        // with them accounts whose addresses are all unpaid.
        if (it == mapTally.end() && !fIncludeEmpty)
            continue;

        // A default tally stands in for an unpaid address, so the code below needs no special
        // case: it adds 0 to the amount, and its largest-int depths lose every std::min against a
        // real one.
        const tallyitem tallyEmpty;
        const tallyitem& tally = it != mapTally.end() ? it->second : tallyEmpty;

        if (fByAccounts) {
            // Merges the address into its account. An account with one address at amount 5 and
            // depth 10 and another at amount 2 and depth 3 ends with 7 and 3. The transaction ids
            // are not merged, which is why account rows have none.
            tallyitem& accountTally = mapAccountTally[strAccount];
            accountTally.nAmount += tally.nAmount;
            accountTally.nConf = std::min(accountTally.nConf, tally.nConf);
            accountTally.nBCConf = std::min(accountTally.nBCConf, tally.nBCConf);
            // Any watched address of the account involves watch-only outputs, whatever the order.
            accountTally.fIsWatchonly = accountTally.fIsWatchonly || tally.fIsWatchonly;
        } else {
            Object obj;
            if (tally.fIsWatchonly)
                obj.push_back(Pair("involvesWatchonly", true));
            obj.push_back(Pair("address", address.ToString()));
            obj.push_back(Pair("account", strAccount));
            obj.push_back(Pair("amount", ValueFromAmount(tally.nAmount)));
            obj.push_back(Pair("confirmations", ConfOrZero(tally.nConf)));
            obj.push_back(Pair("bcconfirmations", ConfOrZero(tally.nBCConf)));
            Array transactions;
            for (const uint256& txid : tally.txids)
                transactions.push_back(txid.GetHex());
            obj.push_back(Pair("txids", transactions));
            ret.push_back(obj);
        }
    }

    if (fByAccounts) {
        // Account rows can be written only after the whole book has been read, since addresses of
        // one account may lie anywhere in it. The std::map puts them in order of account name.
        for (const auto& item : mapAccountTally) {
            const tallyitem& tally = item.second;
            Object obj;
            if (tally.fIsWatchonly)
                obj.push_back(Pair("involvesWatchonly", true));
            obj.push_back(Pair("account", item.first));
            obj.push_back(Pair("amount", ValueFromAmount(tally.nAmount)));
            obj.push_back(Pair("confirmations", ConfOrZero(tally.nConf)));
            obj.push_back(Pair("bcconfirmations", ConfOrZero(tally.nBCConf)));
            ret.push_back(obj);
        }
    }

    return ret;
}

Value listreceivedbyaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listreceivedbyaddress ( minconf includeempty includeWatchonly)\n"
            "\nList balances by receiving address.\n"
            "\nArguments:\n"
            "1. minconf       (numeric, optional, default=1) The minimum number of confirmations before payments are included.\n"
            "2. includeempty  (numeric, optional, default=false) Whether to include addresses that haven't received any payments.\n"
            "3. includeWatchonly (bool, optional, default=false) Whether to include watchonly addresses (see 'importaddress').\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"involvesWatchonly\" : \"true\",    (bool) Only returned if imported addresses were involved in transaction\n"
            "    \"address\" : \"receivingaddress\",  (string) The receiving address\n"
            "    \"account\" : \"accountname\",       (string) The account of the receiving address. The default account is \"\".\n"
            "    \"amount\" : x.xxx,                  (numeric) The total amount in nrv received by the address\n"
            "    \"confirmations\" : n                (numeric) The number of confirmations of the most recent transaction included\n"
            "    \"bcconfirmations\" : n              (numeric) The number of blockchain confirmations of the most recent transaction included\n"
            "    \"txids\" : [ \"txid\", ... ]        (array) The ids of the transactions received at the address\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("listreceivedbyaddress", "") +
            HelpExampleCli("listreceivedbyaddress", "6 true") +
            HelpExampleRpc("listreceivedbyaddress", "6, true, true"));
    return ListReceived(params, false);
}

Value listreceivedbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listreceivedbyaccount ( minconf includeempty includeWatchonly)\n"
            "\nList balances by account.\n"
            "\nArguments:\n"
            "1. minconf      (numeric, optional, default=1) The minimum number of confirmations before payments are included.\n"
            "2. includeempty (boolean, optional, default=false) Whether to include accounts that haven't received any payments.\n"
            "3. includeWatchonly (bool, optional, default=false) Whether to include watchonly addresses (see 'importaddress').\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"involvesWatchonly\" : \"true\",    (bool) Only returned if imported addresses were involved in transaction\n"
            "    \"account\" : \"accountname\",  (string) The account name of the receiving account\n"
            "    \"amount\" : x.xxx,             (numeric) The total amount received by addresses with this account\n"
            "    \"confirmations\" : n           (numeric) The number of confirmations of the most recent transaction included\n"
            "    \"bcconfirmations\" : n         (numeric) The number of blockchain confirmations of the most recent transaction included\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples:\n" +
            HelpExampleCli("listreceivedbyaccount", "") +
            HelpExampleCli("listreceivedbyaccount", "6 true") +
            HelpExampleRpc("listreceivedbyaccount", "6, true, true"));
    return ListReceived(params, true);
}

Value listaccounts(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "listaccounts ( minconf includeWatchonly)\n"
            "\nReturns Object that has account names as keys, account balances as values.\n"
            "\nArguments:\n"
            "1. minconf          (numeric, optional, default=1) Only include transactions with at least this many confirmations\n"
            "2. includeWatchonly (bool, optional, default=false) Include balances in watchonly addresses (see 'importaddress')\n"
            "\nResult:\n"
            "{                      (json object where keys are account names, and values are numeric balances\n"
            "  \"account\": x.xxx,  (numeric) The property name is the account name, and the value is the total balance for the account.\n"
            "  ...\n"
            "}\n"
            "\nExamples:\n"
            "\nList account balances where there at least 1 confirmation\n" +
            HelpExampleCli("listaccounts", "") +
            "\nList account balances including zero confirmation transactions\n" +
            HelpExampleCli("listaccounts", "0") +
            "\nList account balances for 6 or more confirmations\n" +
            HelpExampleCli("listaccounts", "6") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("listaccounts", "6"));

    int nMinDepth = 1;
    if (params.size() > 0)
        nMinDepth = params[0].get_int();
    const OwnershipFilter filter = FilterFromParam(params, 1);

    std::map<std::string, CAmount> mapAccountBalances;
    // Seeds a zero for the labels of owned addresses, so accounts without transactions still show
    // up. The filter keeps labels of other people's addresses out, and labels of watch-only
    // addresses too unless they were asked for.
    for (const auto& entry : pwalletMain->mapAddressBook) {
        if (MatchesFilter(IsMine(*pwalletMain, entry.first), filter))
            mapAccountBalances[entry.second.name] = 0;
    }

    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& wtx = item.second;
        CAmount nFee;
        std::string strSentAccount;
        std::list<COutputEntry> listReceived;
        std::list<COutputEntry> listSent;
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < 0)
            continue;
        // Same treatment as in GetAccountBalance: immature outputs are left out, and for a coin
        // stake the consumed coin is charged to the account recorded as its sender.
        if (wtx.GetBlocksToMaturity() > 0) {
            // A young coin stake, as in the balance: the coin it staked is spent at once.
            if (wtx.IsCoinStake())
                mapAccountBalances[wtx.strFromAccount] -= wtx.GetDebit(filter);
            continue;
        }
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);
        // Fees and sent amounts go to the account that made the payment, whatever the depth. The
        // map's operator[] creates a missing account with 0, so an account may appear here that
        // has no address in the book.
        mapAccountBalances[strSentAccount] -= nFee;
        for (const COutputEntry& s : listSent)
            mapAccountBalances[strSentAccount] -= s.amount;
        // Received outputs are assigned by their address and only from nMinDepth on. One
        // transaction can therefore credit several accounts, and an output to an address missing
        // from the book lands in the default account.
        if (nDepth >= nMinDepth) {
            for (const COutputEntry& r : listReceived) {
                const auto it = pwalletMain->mapAddressBook.find(r.destination);
                if (it != pwalletMain->mapAddressBook.end())
                    mapAccountBalances[it->second.name] += r.amount;
                else
                    mapAccountBalances[""] += r.amount;
            }
        }
    }

    // Adds the stored moves of all accounts in one read, again without regard to minconf. A move
    // of 3 from one account to another shows as -3 and +3, so the sum over all accounts stays the
    // same.
    std::list<CAccountingEntry> acentries;
    CWalletDB(pwalletMain->strWalletFile).ListAccountCreditDebit("*", acentries);
    for (const CAccountingEntry& entry : acentries)
        mapAccountBalances[entry.strAccount] += entry.nAmount;

    Object ret;
    for (const auto& accountBalance : mapAccountBalances)
        ret.push_back(Pair(accountBalance.first, ValueFromAmount(accountBalance.second)));
    return ret;
}

// ---- Wallet transaction listings ----

static void MaybePushAddress(Object& entry, const CTxDestination& dest)
{
    CNorvaneAddress addr;
    if (addr.Set(dest))
        entry.push_back(Pair("address", addr.ToString()));
}

// Appends the facts that belong to the transaction as a whole, not to one of its outputs.
// gettransaction uses it once at the top level, while ListTransactions repeats it in each entry
// when fLong is set.
static void WalletTxToJSON(const CWalletTx& wtx, Object& entry)
{
    const int nChainDepth = wtx.GetDepthInMainChain(false);
    // The confirmations shown are the block depth plus those granted by an instant lock, and
    // bcconfirmations is the block depth alone. With 1 block and a lock worth 5, for example, they
    // would be 6 and 1.
    entry.push_back(Pair("confirmations", nChainDepth + GetFLConfirmations(wtx.GetHash())));
    entry.push_back(Pair("bcconfirmations", nChainDepth));
    if (wtx.IsCoinBase() || wtx.IsCoinStake())
        entry.push_back(Pair("generated", true));
    // The block fields are written only for a transaction that is in the chain. The test also
    // protects the lookup: operator[] on mapBlockIndex would insert a null pointer for an unknown
    // hash, and the next step dereferences it.
    if (nChainDepth > 0) {
        entry.push_back(Pair("blockhash", wtx.hashBlock.GetHex()));
        entry.push_back(Pair("blockindex", wtx.nIndex));
        entry.push_back(Pair("blocktime", mapBlockIndex[wtx.hashBlock]->GetBlockTime()));
    }
    const uint256 hash = wtx.GetHash();
    entry.push_back(Pair("txid", hash.GetHex()));
    Array conflicts;
    for (const uint256& conflict : wtx.GetConflicts())
        conflicts.push_back(conflict.GetHex());
    entry.push_back(Pair("walletconflicts", conflicts));
    entry.push_back(Pair("time", wtx.GetTxTime()));
    entry.push_back(Pair("timereceived", (int64_t)wtx.nTimeReceived));
    // Everything in the value map goes out under its own key, which is how the stored "comment"
    // and "to" texts of the send commands reach the reply.
    for (const auto& item : wtx.mapValue)
        entry.push_back(Pair(item.first, item.second));
}

static void ListTransactions(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong,
                             Array& ret, const OwnershipFilter& filter)
{
    CAmount nFee;
    std::string strSentAccount;
    std::list<COutputEntry> listReceived;
    std::list<COutputEntry> listSent;
    wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount, filter);

    const bool fAllAccounts = (strAccount == std::string("*"));
    const bool involvesWatchonly = wtx.GetDebit(OWNED_WATCH) > 0;

    // nMinDepth is not consulted for sends, so they are listed at any depth. The fee belongs to
    // the whole transaction but is repeated in each sent entry, so adding up the fee fields of a
    // payment with three outputs would count it three times.
    if ((!listSent.empty() || nFee != 0) && (fAllAccounts || strAccount == strSentAccount)) {
        for (const COutputEntry& s : listSent) {
            Object entry;
            if (involvesWatchonly || (IsMine(*pwalletMain, s.destination) & OWNED_WATCH))
                entry.push_back(Pair("involvesWatchonly", true));
            entry.push_back(Pair("account", strSentAccount));
            MaybePushAddress(entry, s.destination);
            // Sends carry the category "veilmixed" when the value map holds "VM" with exactly "1";
            // a missing key or another value leaves the plain "send".
            const auto itVM = wtx.mapValue.find("VM");
            const bool fMixed = itVM != wtx.mapValue.end() && itVM->second == "1";
            entry.push_back(Pair("category", fMixed ? "veilmixed" : "send"));
            // Amounts and fees of sends are negated for the reply, so that adding up the amount
            // fields of a listing gives the net movement.
            entry.push_back(Pair("amount", ValueFromAmount(-s.amount)));
            entry.push_back(Pair("vout", s.vout));
            entry.push_back(Pair("fee", ValueFromAmount(-nFee)));
            if (fLong)
                WalletTxToJSON(wtx, entry);
            ret.push_back(entry);
        }
    }

    if (!listReceived.empty() && wtx.GetDepthInMainChain() >= nMinDepth) {
        for (const COutputEntry& r : listReceived) {
            // The account starts out empty, so an address missing from the book counts as the
            // default account, as it does in listaccounts.
            std::string account;
            const auto it = pwalletMain->mapAddressBook.find(r.destination);
            if (it != pwalletMain->mapAddressBook.end())
                account = it->second.name;
            if (!fAllAccounts && account != strAccount)
                continue;

            Object entry;
            if (involvesWatchonly || (IsMine(*pwalletMain, r.destination) & OWNED_WATCH))
                entry.push_back(Pair("involvesWatchonly", true));
            entry.push_back(Pair("account", account));
            MaybePushAddress(entry, r.destination);
            // Only coinbases get the orphan, immature and generate categories. A coin stake falls
            // through to "receive" and is recognised by the "generated" flag that WalletTxToJSON
            // adds.
            if (wtx.IsCoinBase()) {
                if (wtx.GetDepthInMainChain() < 1)
                    entry.push_back(Pair("category", "orphan"));
                else if (wtx.GetBlocksToMaturity() > 0)
                    entry.push_back(Pair("category", "immature"));
                else
                    entry.push_back(Pair("category", "generate"));
            } else {
                entry.push_back(Pair("category", "receive"));
            }
            entry.push_back(Pair("amount", ValueFromAmount(r.amount)));
            entry.push_back(Pair("vout", r.vout));
            if (fLong)
                WalletTxToJSON(wtx, entry);
            ret.push_back(entry);
        }
    }
}

// Writes one half of a move. A move is stored as two entries, so a listing of "*" shows both,
// while a listing of one account shows its own side with the partner under "otheraccount". There
// is no transaction behind it, hence no address, txid or confirmations.
static void AcentryToJSON(const CAccountingEntry& acentry, const std::string& strAccount, Array& ret)
{
    const bool fAllAccounts = (strAccount == std::string("*"));
    if (fAllAccounts || acentry.strAccount == strAccount) {
        Object entry;
        entry.push_back(Pair("account", acentry.strAccount));
        entry.push_back(Pair("category", "move"));
        entry.push_back(Pair("time", acentry.nTime));
        entry.push_back(Pair("amount", ValueFromAmount(acentry.nAmount)));
        entry.push_back(Pair("otheraccount", acentry.strOtherAccount));
        entry.push_back(Pair("comment", acentry.strComment));
        ret.push_back(entry);
    }
}

Value listtransactions(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 4)
        throw std::runtime_error(
            "listtransactions ( \"account\" count from includeWatchonly)\n"
            "\nReturns at most count of the most recent transactions of an account, after skipping the from most recent ones.\n"
            "\nArguments:\n"
            "1. \"account\"    (string, optional) The account; left out, every account is listed; \"\" is the default account.\n"
            "2. count          (numeric, optional, default=10) How many transactions to return\n"
            "3. from           (numeric, optional, default=0) How many of the most recent transactions to skip\n"
            "4. includeWatchonly (bool, optional, default=false) Also list transactions of watch-only addresses (see 'importaddress')\n"
            "\nResult:\n"
            "[\n"
            "  {\n"
            "    \"account\":\"accountname\",  (string) The account of the entry, \"\" for the default account\n"
            "    \"address\":\"tolvaaddress\",  (string) The tolva address; absent for a move\n"
            "    \"category\":\"send|receive|move\", (string) A payment out, a payment in, or a move between two accounts of\n"
            "                                          this wallet, which has no address, transaction or block\n"
            "    \"amount\": x.xxx,     (numeric) The amount in nrv: negative for a send and for the outgoing side of a move\n"
            "    \"vout\" : n,          (numeric) The output index\n"
            "    \"fee\": x.xxx,        (numeric) The fee in nrv, negative; sends only\n"
            "    \"confirmations\": n,  (numeric) Confirmations, instant locks included; sends and receives only\n"
            "    \"bcconfirmations\": n, (numeric) Confirmations in the block chain alone; sends and receives only\n"
            "    \"blockhash\": \"hashvalue\", (string) The hash of the block holding the transaction\n"
            "    \"blockindex\": n,     (numeric) The transaction's position in that block\n"
            "    \"txid\": \"transactionid\", (string) The transaction id; sends and receives only\n"
            "    \"time\": xxx,         (numeric) The transaction time, in seconds since 1970\n"
            "    \"timereceived\": xxx, (numeric) When the wallet first saw it, in seconds since 1970; sends and receives only\n"
            "    \"comment\": \"...\",    (string) The comment stored with the transaction, if any\n"
            "    \"otheraccount\": \"accountname\", (string) For a move: the account on its other side\n"
            "  }\n"
            "]\n"
            "\nExamples:\n"
            "\nThe 10 most recent transactions of the wallet\n" +
            HelpExampleCli("listtransactions", "") +
            "\nThe 10 most recent transactions of the pellow account\n" +
            HelpExampleCli("listtransactions", "\"pellow\"") +
            "\nTransactions 100 to 120 of the pellow account\n" +
            HelpExampleCli("listtransactions", "\"pellow\" 20 100") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("listtransactions", "\"pellow\", 20, 100"));

    // The name is read as a plain string because "*" is a legal value here and also the default;
    // AccountFromValue would refuse it.
    std::string strAccount = "*";
    if (params.size() > 0)
        strAccount = params[0].get_str();
    int nCount = 10;
    if (params.size() > 1)
        nCount = params[1].get_int();
    int nFrom = 0;
    if (params.size() > 2)
        nFrom = params[2].get_int();
    const OwnershipFilter filter = FilterFromParam(params, 3);

    // Both numbers are converted to size_t further down, where a negative one would turn into a
    // huge count, so they have to be refused first.
    if (nCount < 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Negative count");
    if (nFrom < 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Negative from");

    Array ret;

    std::list<CAccountingEntry> acentries;

    // Newest first, stopping once the requested page is covered.
    const size_t nWanted = size_t(nCount) + size_t(nFrom);
    // The callback gets either a wallet transaction or a move entry and returns false to end the
    // walk. One transaction can add several rows, so ret may run past nWanted by a few; the page
    // is cut to size afterwards. Entries filtered out by account add nothing, and the walk then
    // simply goes on to older ones.
    pwalletMain->ForEachTxItemNewestFirst(acentries, strAccount, [&](CWalletTx* pwtx, CAccountingEntry* pacentry) {
        if (pwtx != nullptr)
            ListTransactions(*pwtx, strAccount, 0, true, ret, filter);
        if (pacentry != nullptr)
            AcentryToJSON(*pacentry, strAccount, ret);
        return ret.size() < nWanted;
    });
    // ret now runs newest first.

    const size_t nBegin = std::min(size_t(nFrom), ret.size());
    // Both ends are clamped to what was found. With count 20 and from 100, nWanted is 120: if ret
    // holds 123 rows, the page is rows 100 to 119; if it holds 110, only the last 10 are returned;
    // if it holds 50, begin and end are both 50 and the page is empty.
    const size_t nEnd = std::min(nWanted, ret.size());
    Array page(ret.begin() + nBegin, ret.begin() + nEnd);
    std::reverse(page.begin(), page.end()); // oldest first

    return page;
}

Value listsinceblock(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error(
            "listsinceblock ( \"blockhash\" target-confirmations includeWatchonly)\n"
            "\nReturns every transaction in blocks after the given block, or every transaction when it is left out.\n"
            "\nArguments:\n"
            "1. \"blockhash\"   (string, optional) The block after which to list\n"
            "2. target-confirmations:    (numeric, optional) The confirmations the returned lastblock must have, 1 or more\n"
            "3. includeWatchonly:        (bool, optional, default=false) Also list transactions of watch-only addresses (see 'importaddress')\n"
            "\nResult:\n"
            "{\n"
            "  \"transactions\": [\n"
            "    \"account\":\"accountname\",  (string) The account of the entry, \"\" for the default account\n"
            "    \"address\":\"tolvaaddress\",  (string) The tolva address\n"
            "    \"category\":\"send|receive\", (string) A payment out (negative amount) or in (positive amount)\n"
            "    \"amount\": x.xxx,     (numeric) The amount in nrv\n"
            "    \"vout\" : n,          (numeric) The output index\n"
            "    \"fee\": x.xxx,        (numeric) The fee in nrv, negative; sends only\n"
            "    \"confirmations\": n,  (numeric) Confirmations, instant locks included\n"
            "    \"bcconfirmations\" : n, (numeric) Confirmations in the block chain alone\n"
            "    \"blockhash\": \"hashvalue\", (string) The hash of the block holding the transaction\n"
            "    \"blockindex\": n,     (numeric) The transaction's position in that block\n"
            "    \"blocktime\": xxx,    (numeric) The block's time, in seconds since 1970\n"
            "    \"txid\": \"transactionid\", (string) The transaction id\n"
            "    \"time\": xxx,         (numeric) The transaction time, in seconds since 1970\n"
            "    \"timereceived\": xxx, (numeric) When the wallet first saw it, in seconds since 1970\n"
            "    \"comment\": \"...\",    (string) The comment stored with the transaction, if any\n"
            "    \"to\": \"...\",         (string) Whom it was paid to, if stored\n"
            "  ],\n"
            "  \"lastblock\": \"lastblockhash\"  (string) The block to list after next time\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("listsinceblock", "") +
            HelpExampleCli("listsinceblock", "\"7f3c21b0e94d58a6c2f1e0d9b8a7968574635241f0e1d2c3b4a5968778695a4b\" 6") +
            HelpExampleRpc("listsinceblock", "\"7f3c21b0e94d58a6c2f1e0d9b8a7968574635241f0e1d2c3b4a5968778695a4b\", 6"));

    // These defaults apply when a parameter is left out: no starting block, the tip as lastblock,
    // and spendable amounts only.
    CBlockIndex* pindex = nullptr;
    int target_confirms = 1;
    OwnershipFilter filter = OWNED_SPENDABLE;

    if (params.size() > 0) {
        uint256 blockId;
        blockId.SetHex(params[0].get_str());
        // A hash that is not in the index leaves pindex null, which has the same effect as giving
        // no hash: the whole wallet is listed.
        const auto it = mapBlockIndex.find(blockId);
        if (it != mapBlockIndex.end())
            pindex = it->second;
    }
    if (params.size() > 1) {
        target_confirms = params[1].get_int();
        if (target_confirms < 1)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter");
    }
    if (params.size() > 2 && params[2].get_bool())
        filter = OWNED_ALL;

    // Converts the given block into the depth its own transactions have, with -1 meaning no limit.
    // With the tip at 100 and the block at 95 the depth is 6: transactions in block 95 have depth
    // 6 and are left out, those in block 96 have 5 and are listed, and so are unconfirmed ones
    // with 0.
    const int depth = pindex ? (1 + chainActive.Height() - pindex->nHeight) : -1;

    Array transactions;
    // The depth compared here is the chain depth without instant locks. Had the locks been
    // counted, a locked but unmined transaction could appear deeper than the starting block and be
    // missing from the list.
    for (const auto& item : pwalletMain->mapWallet) {
        const CWalletTx& tx = item.second;
        if (depth == -1 || tx.GetDepthInMainChain(false) < depth)
            ListTransactions(tx, "*", 0, true, transactions, filter);
    }

    // Finds the highest block that already has the requested confirmations. With the tip at 100, 1
    // gives block 100 and 6 gives block 95. Passing the result to the next call makes transactions
    // in blocks 96 to 100 appear again, so a caller polling this way sees them until they are deep
    // enough.
    const int nLastHeight = chainActive.Height() + 1 - target_confirms;
    // More confirmations than the chain has blocks give a negative height; there is then no such
    // block, and the all-zero hash is returned in its place.
    const CBlockIndex* pblockLast = (nLastHeight >= 0 && nLastHeight <= chainActive.Height()) ? chainActive[nLastHeight] : nullptr;
    const uint256 lastblock = pblockLast ? pblockLast->GetBlockHash() : uint256();

    Object ret;
    ret.push_back(Pair("transactions", transactions));
    ret.push_back(Pair("lastblock", lastblock.GetHex()));
    return ret;
}

Value gettransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "gettransaction \"txid\" ( includeWatchonly )\n"
            "\nDetails of one transaction of the wallet: its totals, its entries and its raw form.\n"
            "\nArguments:\n"
            "1. \"txid\"    (string, required) The transaction id\n"
            "2. \"includeWatchonly\"    (bool, optional, default=false) Whether watch-only addresses count in the amounts and the details\n"
            "\nResult:\n"
            "{\n"
            "  \"amount\" : x.xxx,        (numeric) The transaction amount in nrv\n"
            "  \"confirmations\" : n,     (numeric) The number of confirmations\n"
            "  \"bcconfirmations\" : n,   (numeric) The number of blockchain confirmations\n"
            "  \"blockhash\" : \"hash\",  (string) The block hash\n"
            "  \"blockindex\" : xx,       (numeric) The block index\n"
            "  \"blocktime\" : ttt,       (numeric) The time in seconds since epoch (1 Jan 1970 GMT)\n"
            "  \"txid\" : \"transactionid\",   (string) The transaction id.\n"
            "  \"time\" : ttt,            (numeric) The transaction time in seconds since epoch (1 Jan 1970 GMT)\n"
            "  \"timereceived\" : ttt,    (numeric) The time received in seconds since epoch (1 Jan 1970 GMT)\n"
            "  \"details\" : [\n"
            "    {\n"
            "      \"account\" : \"accountname\",  (string) The account name involved in the transaction, can be \"\" for the default account.\n"
            "      \"address\" : \"tolvaaddress\",   (string) The tolva address involved in the transaction\n"
            "      \"category\" : \"send|receive\",    (string) The category, either 'send' or 'receive'\n"
            "      \"amount\" : x.xxx                  (numeric) The amount in nrv\n"
            "      \"vout\" : n,                       (numeric) the vout value\n"
            "    }\n"
            "    ,...\n"
            "  ],\n"
            "  \"hex\" : \"data\"         (string) Raw data for transaction\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("gettransaction", "\"c4e19a0b7d3f25e6a8b9c0d1e2f30415263748596a7b8c9d0e1f2a3b4c5d6e7f\"") +
            HelpExampleCli("gettransaction", "\"c4e19a0b7d3f25e6a8b9c0d1e2f30415263748596a7b8c9d0e1f2a3b4c5d6e7f\" true") +
            HelpExampleRpc("gettransaction", "\"c4e19a0b7d3f25e6a8b9c0d1e2f30415263748596a7b8c9d0e1f2a3b4c5d6e7f\""));

    uint256 hash;
    hash.SetHex(params[0].get_str());
    const OwnershipFilter filter = FilterFromParam(params, 1);

    // Only the wallet's own transactions are searched. One that is in the block chain but does not
    // concern this wallet is reported with the same error as an id that does not exist.
    const auto it = pwalletMain->mapWallet.find(hash);
    if (it == pwalletMain->mapWallet.end())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id");
    const CWalletTx& wtx = it->second;

    // Worked example: 10 goes in, 3 to someone else, 6.9 back as change. Credit is 6.9, debit 10
    // and net -3.1; the outputs total 9.9, so nFee is -0.1 and the amount shown is -3.0. The fee
    // is thus a negative number, and subtracting it takes it out of the amount.
    const CAmount nCredit = wtx.GetCredit(filter);
    const CAmount nDebit = wtx.GetDebit(filter);
    const CAmount nNet = nCredit - nDebit;
    // With no debit the wallet paid nothing in, so no fee can be derived and the amount is simply
    // the credit.
    const CAmount nFee = (nDebit > 0 ? wtx.GetValueOut() - nDebit : 0);

    Object entry;
    entry.push_back(Pair("amount", ValueFromAmount(nNet - nFee)));
    if (nDebit > 0)
        entry.push_back(Pair("fee", ValueFromAmount(nFee)));

    WalletTxToJSON(wtx, entry);

    Array details;
    // The short form is requested because the transaction-wide fields already stand at the top
    // level through WalletTxToJSON.
    ListTransactions(wtx, "*", 0, false, details, filter);
    entry.push_back(Pair("details", details));

    // The cast hands over only the base transaction, so the hex holds the network form without the
    // wallet's own data such as comments and times.
    entry.push_back(Pair("hex", EncodeHexTx(static_cast<const CTransaction&>(wtx))));

    return entry;
}

// ---- Sending, moving and the fee setting ----

/**
 * Builds, signs, commits and relays one payment of nValue to address into wtxNew (its value map
 * and from-account already set); relayed as an instant-lock request when fUseFL. Every failure
 * is thrown as an RPC error; a failure before the commit leaves nothing behind.
 */
static void SendMoney(const CTxDestination& address, CAmount nValue, CWalletTx& wtxNew, bool fUseFL)
{
    // These two tests are cheap and give clear errors before coins are selected. The balance test
    // leaves the fee aside, so sending the full balance gets past it and fails during creation.
    if (nValue <= 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid amount");
    if (nValue > pwalletMain->GetBalance())
        throw JSONRPCError(RPCERR_INSUFFICIENT_FUNDS, "Insufficient funds");

    std::string strError;
    // Repeats the lock test although the callers already run EnsureWalletIsUnlocked, so the
    // function stands on its own; creating the transaction needs the private keys for signing.
    if (pwalletMain->IsLocked()) {
        strError = "Error: Wallet locked, unable to create transaction!";
        LogPrintf("SendMoney() : %s\n", strError);
        throw JSONRPCError(RPCERR_WALLET, strError);
    }

    const CScript scriptPubKey = GetScriptForDestination(address);
    // Returned to the pool when the reservation ends unless the commit keeps it.
    CReserveKey reservekey(pwalletMain);
    // Filled in by CreateTransaction, also when it fails: the value then tells whether the fee was
    // what made the payment too dear.
    CAmount nFeeRequired = 0;
    if (!pwalletMain->CreateTransaction(scriptPubKey, nValue, wtxNew, reservekey, nFeeRequired, strError, nullptr,
                                        ALL_SPENDABLE_COINS, fUseFL, (CAmount)0)) {
        // Replaces the wallet's reason by a fee message when amount and fee together exceed the
        // balance. For instance, with a balance of 10, a payment of 10 and a required fee of 0.01,
        // the sum is 10.01 and the user learns the fee needed; in other cases the wallet's own
        // text is kept.
        if (nValue + nFeeRequired > pwalletMain->GetBalance())
            strError = strprintf("Error: This transaction requires a transaction fee of at least %s because of its amount, complexity, or use of recently received funds!",
                                 FormatMoney(nFeeRequired));
        LogPrintf("SendMoney() : %s\n", strError);
        throw JSONRPCError(RPCERR_WALLET, strError);
    }
    // The third argument is what makes the payment an instant-lock request ("fl") or an ordinary
    // one ("tx"). It has to agree with the fUseFL given at creation, so both are derived from the
    // same flag.
    if (!pwalletMain->CommitTransaction(wtxNew, reservekey, fUseFL ? "fl" : "tx"))
        throw JSONRPCError(RPCERR_WALLET, "Error: The transaction was rejected! This might happen if some of the coins in your wallet were already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as spent here.");
}

/** Sets mapValue[strKey] from an optional text parameter: absent, null or empty sets nothing. */
static void SetValueFromParam(CWalletTx& wtx, const Array& params, size_t nIndex, const std::string& strKey)
{
    // Testing for null lets a caller skip the comment and still give the next parameter. Nothing
    // is stored for an empty text, so the listings do not show a blank field.
    if (params.size() > nIndex && params[nIndex].type() != null_type && !params[nIndex].get_str().empty())
        wtx.mapValue[strKey] = params[nIndex].get_str();
}

// One text for the plain and the instant-lock command, which take the same parameters; only the
// command name in the usage line and the examples changes.
static std::string SendToAddressHelp(const std::string& strCommand)
{
    return strCommand + " \"tolvaaddress\" amount ( \"comment\" \"comment-to\" )\n"
           "\nSend an amount to a given address. The amount is a real and is rounded to the nearest 0.00000001\n" +
           HelpRequiringPassphrase() +
           "\nArguments:\n"
           "1. \"tolvaaddress\"  (string, required) The tolva address to send to.\n"
           "2. \"amount\"      (numeric, required) The amount in nrv to send. eg 0.1\n"
           "3. \"comment\"     (string, optional) A comment used to store what the transaction is for. \n"
           "                             This is not part of the transaction, just kept in your wallet.\n"
           "4. \"comment-to\"  (string, optional) A comment to store the name of the person or organization \n"
           "                             to which you're sending the transaction. This is not part of the \n"
           "                             transaction, just kept in your wallet.\n"
           "\nResult:\n"
           "\"transactionid\"  (string) The transaction id.\n"
           "\nExamples:\n" +
           HelpExampleCli(strCommand, "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 0.1") +
           HelpExampleCli(strCommand, "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 0.1 \"donation\" \"Tolva Relief Fund\"") +
           HelpExampleRpc(strCommand, "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\", 0.1, \"donation\", \"Tolva Relief Fund\"");
}

// Common body of the two sendtoaddress commands. All parameters are read before the lock is
// tested, so a mistyped address is reported even while the wallet is locked. No from-account is
// set on wtx, in contrast to sendfrom, and no account balance is checked.
static Value SendToAddress(const Array& params, bool fUseFL)
{
    const CNorvaneAddress address(params[0].get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");

    const CAmount nAmount = AmountFromValue(params[1]);

    CWalletTx wtx;
    SetValueFromParam(wtx, params, 2, "comment");
    SetValueFromParam(wtx, params, 3, "to");

    EnsureWalletIsUnlocked();

    SendMoney(address.Get(), nAmount, wtx, fUseFL);
    // The hash is valid only now: wtx was an empty shell until SendMoney filled and signed it.
    return wtx.GetHash().GetHex();
}

Value sendtoaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error(SendToAddressHelp("sendtoaddress"));
    return SendToAddress(params, false);
}

Value sendtoaddressfl(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error(SendToAddressHelp("sendtoaddressfl"));
    return SendToAddress(params, true);
}

Value sendfrom(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 6)
        throw std::runtime_error(
            "sendfrom \"fromaccount\" \"totolvaaddress\" amount ( minconf \"comment\" \"comment-to\" )\n"
            "\nSend an amount from an account to a tolva address.\n"
            "The amount is a real and is rounded to the nearest 0.00000001." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"fromaccount\"       (string, required) The name of the account to send funds from. May be the default account using \"\".\n"
            "2. \"totolvaaddress\"  (string, required) The tolva address to send funds to.\n"
            "3. amount                (numeric, required) The amount in nrv. (transaction fee is added on top).\n"
            "4. minconf               (numeric, optional, default=1) Only use funds with at least this many confirmations.\n"
            "5. \"comment\"           (string, optional) A comment used to store what the transaction is for. \n"
            "                                     This is not part of the transaction, just kept in your wallet.\n"
            "6. \"comment-to\"        (string, optional) An optional comment to store the name of the person or organization \n"
            "                                     to which you're sending the transaction. This is not part of the transaction, \n"
            "                                     it is just kept in your wallet.\n"
            "\nResult:\n"
            "\"transactionid\"        (string) The transaction id.\n"
            "\nExamples:\n"
            "\nSend 0.01 TLX from the default account to the address, must have at least 1 confirmation\n" +
            HelpExampleCli("sendfrom", "\"\" \"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 0.01") +
            "\nSend 0.01 from the pellow account to the given address, funds must have at least 6 confirmations\n" +
            HelpExampleCli("sendfrom", "\"pellow\" \"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 0.01 6 \"donation\" \"Tolva Relief Fund\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("sendfrom", "\"pellow\", \"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\", 0.01, 6, \"donation\", \"Tolva Relief Fund\""));

    const std::string strAccount = AccountFromValue(params[0]);
    const CNorvaneAddress address(params[1].get_str());
    if (!address.IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");
    const CAmount nAmount = AmountFromValue(params[2]);
    int nMinDepth = 1;
    if (params.size() > 3)
        nMinDepth = params[3].get_int();

    CWalletTx wtx;
    // The account has to be on the transaction before the commit stores it. The account balances
    // later charge the payment to this name, so setting it afterwards would leave the saved record
    // without its sender.
    wtx.strFromAccount = strAccount;
    SetValueFromParam(wtx, params, 4, "comment");
    SetValueFromParam(wtx, params, 5, "to");

    EnsureWalletIsUnlocked();

    // Accounts are bookkeeping, not separate piles of coins: minconf and the account limit only
    // this comparison, and the coins themselves are chosen from the whole wallet. The fee is not
    // part of the test, so an account with 5 can send 5 and ends below zero by the fee.
    const CAmount nBalance = GetAccountBalance(strAccount, nMinDepth, OWNED_SPENDABLE);
    if (nAmount > nBalance)
        throw JSONRPCError(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds");

    SendMoney(address.Get(), nAmount, wtx, false);
    return wtx.GetHash().GetHex();
}

Value sendmany(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 4)
        throw std::runtime_error(
            "sendmany \"fromaccount\" {\"address\":amount,...} ( minconf \"comment\" )\n"
            "\nSend multiple times. Amounts are double-precision floating point numbers." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"fromaccount\"         (string, required) The account to send the funds from, can be \"\" for the default account\n"
            "2. \"amounts\"             (string, required) A json object with addresses and amounts\n"
            "    {\n"
            "      \"address\":amount   (numeric) The tolva address is the key, the numeric amount in nrv is the value\n"
            "      ,...\n"
            "    }\n"
            "3. minconf                 (numeric, optional, default=1) Only use the balance confirmed at least this many times.\n"
            "4. \"comment\"             (string, optional) A comment\n"
            "\nResult:\n"
            "\"transactionid\"          (string) The transaction id for the send. Only 1 transaction is created regardless of \n"
            "                                    the number of addresses.\n"
            "\nExamples:\n"
            "\nSend two amounts to two different addresses:\n" +
            HelpExampleCli("sendmany", "\"pellow\" \"{\\\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\\\":0.01,\\\"TLXaddressExampleeRbLZyvRW1LSeHtyTNh5\\\":0.02}\"") +
            "\nSend two amounts to two different addresses setting the confirmation and comment:\n" +
            HelpExampleCli("sendmany", "\"pellow\" \"{\\\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\\\":0.01,\\\"TLXaddressExampleeRbLZyvRW1LSeHtyTNh5\\\":0.02}\" 6 \"testing\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("sendmany", "\"pellow\", \"{\\\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\\\":0.01,\\\"TLXaddressExampleeRbLZyvRW1LSeHtyTNh5\\\":0.02}\", 6, \"testing\""));

    const std::string strAccount = AccountFromValue(params[0]);
    const Object& sendTo = params[1].get_obj();
    int nMinDepth = 1;
    if (params.size() > 2)
        nMinDepth = params[2].get_int();

    CWalletTx wtx;
    wtx.strFromAccount = strAccount;
    SetValueFromParam(wtx, params, 3, "comment");

    // The object is a list of pairs and can hold the same key twice, so duplicates have to be
    // looked for explicitly. Refusing them avoids guessing whether the sender meant one amount,
    // the other or their sum.
    std::set<CNorvaneAddress> setAddress;
    std::vector<std::pair<CScript, CAmount>> vecSend;
    CAmount totalAmount = 0;
    for (const Pair& s : sendTo) {
        const CNorvaneAddress address(s.name_);
        if (!address.IsValid())
            throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, std::string("Invalid TLX address: ") + s.name_);
        if (setAddress.count(address))
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, std::string("Invalid parameter, duplicated address: ") + s.name_);
        setAddress.insert(address);

        const CScript scriptPubKey = GetScriptForDestination(address.Get());
        const CAmount nAmount = AmountFromValue(s.value_);
        // The running total is checked after each addition, and the final sum is what gets
        // compared with the account's balance below. All recipients are checked before the unlock
        // test, so one bad entry stops the whole payment and nothing is sent in part.
        totalAmount += nAmount;
        // Each amount is in range, so the sum cannot overflow before it leaves the range.
        if (!MoneyRange(totalAmount))
            throw JSONRPCError(RPCERR_TYPE, "Invalid amount");
        vecSend.push_back(std::make_pair(scriptPubKey, nAmount));
    }

    EnsureWalletIsUnlocked();

    const CAmount nBalance = GetAccountBalance(strAccount, nMinDepth, OWNED_SPENDABLE);
    if (totalAmount > nBalance)
        throw JSONRPCError(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds");

    // The payment does not go through SendMoney, which handles a single recipient; all outputs
    // share one transaction, one change key and one fee. A failed creation is reported as
    // insufficient funds with the wallet's own reason as the text.
    CReserveKey keyChange(pwalletMain);
    CAmount nFeeRequired = 0;
    std::string strFailReason;
    if (!pwalletMain->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, strFailReason, nullptr,
                                        ALL_SPENDABLE_COINS, false, (CAmount)0))
        throw JSONRPCError(RPCERR_INSUFFICIENT_FUNDS, strFailReason);
    if (!pwalletMain->CommitTransaction(wtx, keyChange, "tx"))
        throw JSONRPCError(RPCERR_WALLET, "Transaction commit failed");

    return wtx.GetHash().GetHex();
}

// Shifts an amount between two accounts by writing a negative and a positive entry. No coins move
// and no transaction is made, so no unlock is needed, and either account may be driven below zero.
Value movecmd(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 5)
        throw std::runtime_error(
            "move \"fromaccount\" \"toaccount\" amount ( minconf \"comment\" )\n"
            "\nMove a specified amount from one account in your wallet to another.\n"
            "\nArguments:\n"
            "1. \"fromaccount\"   (string, required) The name of the account to move funds from. May be the default account using \"\".\n"
            "2. \"toaccount\"     (string, required) The name of the account to move funds to. May be the default account using \"\".\n"
            "3. amount            (numeric, required) Quantity of nrv to move between accounts.\n"
            "4. minconf           (numeric, optional, default=1) Only use funds with at least this many confirmations.\n"
            "5. \"comment\"       (string, optional) An optional comment, stored in the wallet only.\n"
            "\nResult:\n"
            "true|false           (boolean) true if successfull.\n"
            "\nExamples:\n"
            "\nMove 0.01 TLX from the default account to the account named pellow\n" +
            HelpExampleCli("move", "\"\" \"pellow\" 0.01") +
            "\nMove 0.01 TLX from orlen to brisa, with funds that have at least 6 confirmations\n" +
            HelpExampleCli("move", "\"orlen\" \"brisa\" 0.01 6 \"for your birthday\"") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("move", "\"orlen\", \"brisa\", 0.01, 6, \"for your birthday\""));

    const std::string strFrom = AccountFromValue(params[0]);
    const std::string strTo = AccountFromValue(params[1]);
    const CAmount nAmount = AmountFromValue(params[2]);
    // Checked for its kind only: a move makes no balance check.
    if (params.size() > 3)
        (void)params[3].get_int();
    std::string strComment;
    if (params.size() > 4)
        strComment = params[4].get_str();

    // Taken once, so the two halves of the move carry the same time.
    const int64_t nNow = GetAdjustedTime();

    // The reader refuses an entry whose account or stored comment (with the order position the
    // entry carries behind it) is longer than its limit, and an entry it cannot read would break
    // every listing of the account: such a move is never written.
    {
        // Builds the largest entry this move could write: the highest order position, which takes
        // the most digits, and the longer of the two names as the partner. If that one can be read
        // back, both real entries can, so one test covers the pair before the database is touched.
        CAccountingEntry probe;
        probe.nOrderPos = std::numeric_limits<int64_t>::max();
        probe.nAmount = -nAmount;
        probe.nTime = nNow;
        probe.strAccount = strFrom;
        probe.strOtherAccount = strFrom.size() > strTo.size() ? strFrom : strTo;
        probe.strComment = strComment;
        if (!IsAccountingEntryReadable(probe))
            throw JSONRPCError(RPCERR_INVALID_PARAMETER,
                               strprintf("Comment or account name too long: a move's comment (with its order data) "
                                         "and each account name may hold at most %u bytes",
                                         MAX_ACCOUNTING_STRING_SIZE));
    }

    CWalletDB walletdb(pwalletMain->strWalletFile);
    if (!walletdb.BeginTxn())
        throw JSONRPCError(RPCERR_DATABASE, "database error");

    // Both entries and the advanced order counter land in one database transaction, or none of
    // them does: a write that fails aborts it.
    CAccountingEntry debit;
    // The position is drawn through the same database handle, which places the stored counter
    // inside the open transaction. The debit draws first and therefore sorts just before its
    // credit in listtransactions.
    debit.nOrderPos = pwalletMain->IncOrderPosNext(&walletdb);
    debit.strAccount = strFrom;
    debit.nAmount = -nAmount;
    debit.nTime = nNow;
    debit.strOtherAccount = strTo;
    debit.strComment = strComment;
    bool fWritten = walletdb.WriteAccountingEntry(debit);

    CAccountingEntry credit;
    credit.nOrderPos = pwalletMain->IncOrderPosNext(&walletdb);
    credit.strAccount = strTo;
    credit.nAmount = nAmount;
    credit.nTime = nNow;
    credit.strOtherAccount = strFrom;
    credit.strComment = strComment;
    // The && skips the second write once the first has failed, since the transaction is going to
    // be aborted anyway. A debit without its credit would make money vanish from the sum of the
    // accounts.
    fWritten = fWritten && walletdb.WriteAccountingEntry(credit);

    if (!fWritten) {
        walletdb.AbortTxn();
        throw JSONRPCError(RPCERR_DATABASE, "database error");
    }
    if (!walletdb.CommitTxn())
        throw JSONRPCError(RPCERR_DATABASE, "database error");

    return true;
}

Value settxfee(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 1)
        throw std::runtime_error(
            "settxfee amount\n"
            "\nSet the transaction fee per kB.\n"
            "\nArguments:\n"
            "1. amount         (numeric, required) The transaction fee in TLX/kB rounded to the nearest 0.00000001\n"
            "\nResult\n"
            "true|false        (boolean) Returns true if successful\n"
            "\nExamples:\n" +
            HelpExampleCli("settxfee", "0.00001") +
            HelpExampleRpc("settxfee", "0.00001"));

    // The raw number is compared with zero first, so a zero does not go through AmountFromValue
    // and leaves nAmount at 0.
    CAmount nAmount = 0;
    // A rate of 0 hands the choice back to the wallet's own fallbacks.
    if (params[0].get_real() != 0.0)
        nAmount = AmountFromValue(params[0]);

    // Stores the amount as the fee for 1000 bytes. The setting lives in a global and is not
    // written to the wallet file here, so it has to be given again after a restart.
    payTxFee = CFeeRate(nAmount, 1000);
    return true;
}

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

    // The types are checked for the form in use, because the second parameter is optional. Doing
    // this first means a wrongly typed array is refused before any lock changes.
    if (params.size() == 1)
        RPCTypeCheck(params, {bool_type});
    else
        RPCTypeCheck(params, {bool_type, array_type});

    const bool fUnlock = params[0].get_bool();

    // The short form works on everything or nothing: true releases all locks, while false has no
    // outputs to act on and just returns true.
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

        // Confirms that both members are there with the right types, so the two find_value calls
        // below can take the text and the number directly.
        RPCTypeCheck(o, {{"txid", str_type}, {"vout", int_type}});

        const std::string& txid = find_value(o, "txid").get_str();
        if (!IsHex(txid))
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected hex txid");

        const int nOutput = find_value(o, "vout").get_int();
        if (nOutput < 0)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");

        uint256 hash;
        hash.SetHex(txid);
        // A lock is attached to the pair of transaction hash and output index. The wallet is not
        // asked whether it holds this output.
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

    // The rows have the shape lockunspent expects, so this reply can be passed back to it with
    // true to release exactly these outputs.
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
    // This member is present only for an encrypted wallet; its absence tells a client that there
    // is nothing to unlock.
    if (pwalletMain->IsCrypted())
        obj.push_back(Pair("unlocked_until", UnlockedUntil(*pwalletMain)));
    return obj;
}

// Combines the key state with the stored time, because the time alone can be out of date. An
// unlock without a timeout stores the moment of unlocking, so a value in the past means "unlocked
// with no end", and 0 is the only value that means locked.
int64_t UnlockedUntil(const CWallet& wallet)
{
    // A lock taken by any path (the GUI, a passphrase change) ends the unlock, whatever time
    // the last timed unlock set.
    return wallet.IsLocked() ? 0 : nWalletUnlockTime.load();
}

// Fills the wallet part of a status for code that does not deal with the wallet itself. The first
// three members do not depend on a loaded wallet and are set in any case; without a wallet the
// rest keep the values the caller's object came with, so fWallet has to be tested before they are
// used.
void FillRPCWalletStatus(CRPCWalletStatus& status)
{
    status.nPayTxFeePerK = payTxFee.GetFeePerK();
    status.nLastCoinStakeSearchInterval = nLastCoinStakeSearchInterval.load();
    status.strPassphraseHelp = HelpRequiringPassphrase();
    if (!pwalletMain) return;
    // Held to the end, so that the balance, pool size and unlock time all describe the same
    // moment.
    LOCK(pwalletMain->cs_wallet);
    // The oldest pool time is read before the pool size below for the same reason as in
    // getwalletinfo.
    status.fWallet = true;
    status.nWalletVersion = pwalletMain->GetVersion();
    status.nBalance = pwalletMain->GetBalance();
    status.nAnonymizedBalance = pwalletMain->GetAnonymizedBalance();
    status.nKeyPoolOldest = pwalletMain->GetOldestKeyPoolTime();
    status.nKeyPoolSize = (int)pwalletMain->setKeyPool.size();
    status.fCrypted = pwalletMain->IsCrypted();
    status.nUnlockedUntil = UnlockedUntil(*pwalletMain);
}

/** Block times at or before this are not taken as a real clock by the staking loop. */
static const unsigned int STAKING_VALID_TIME = 1471482000;

Value getstakingstatus(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error(
            "getstakingstatus\n"
            "Returns an object containing various staking information.\n"
            "\nResult:\n"
            "{\n"
            "  \"validtime\": true|false,          (boolean) if the chain tip is within staking phases\n"
            "  \"haveconnections\": true|false,    (boolean) if network connections are present\n"
            "  \"walletunlocked\": true|false,     (boolean) if the wallet is unlocked\n"
            "  \"mintablecoins\": true|false,      (boolean) if the wallet has mintable coins\n"
            "  \"enoughcoins\": true|false,        (boolean) if available coins are greater than reserve balance\n"
            "  \"mnsync\": true|false,             (boolean) if masternode data is synced\n"
            "  \"mnsyncwait\": \"text\",             (string, only while not synced) the sync stage and what it waits for\n"
            "}\n"
            "\nExamples:\n" +
            HelpExampleCli("getstakingstatus", "") + HelpExampleRpc("getstakingstatus", ""));

    Object obj;
    const CBlockIndex* pindexTip = chainActive.Tip();
    // The pointer is tested first, so an empty chain reports false and is not dereferenced. The
    // block time is compared as unsigned to match the constant's type.
    obj.push_back(Pair("validtime", pindexTip && (unsigned int)pindexTip->GetBlockTime() > STAKING_VALID_TIME));
    // The flag is declared outside the braces so that cs_vNodes is released before the wallet is
    // queried; holding the peer list during those calls would only make the network code wait.
    bool fHaveConnections;
    {
        LOCK(cs_vNodes);
        fHaveConnections = !vNodes.empty();
    }
    obj.push_back(Pair("haveconnections", fHaveConnections));
    // Without a wallet these three members are left out and the others still answer.
    if (pwalletMain) {
        obj.push_back(Pair("walletunlocked", !pwalletMain->IsLocked()));
        // The staking loop's own flag, so that the answer is what the loop goes by.
        obj.push_back(Pair("mintablecoins", CheckMintableCoins(pwalletMain)));
        obj.push_back(Pair("enoughcoins", pwalletMain->HasBalanceAboveReserve()));
    }
    obj.push_back(Pair("mnsync", masternodeSync.IsSynced()));
    if (!masternodeSync.IsSynced()) obj.push_back(Pair("mnsyncwait", masternodeSync.GetSyncWait()));
    return obj;
}

// ---- Unspent outputs ----

Value listunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error(
            "listunspent ( minconf maxconf  [\"address\",...] )\n"
            "\nReturns array of unspent transaction outputs\n"
            "with between minconf and maxconf (inclusive) confirmations.\n"
            "Optionally filter to only include txouts paid to specified addresses.\n"
            "Results are an array of Objects, each of which has:\n"
            "{txid, vout, scriptPubKey, amount, confirmations}\n"
            "\nArguments:\n"
            "1. minconf          (numeric, optional, default=1) The minimum confirmations to filter\n"
            "2. maxconf          (numeric, optional, default=9999999) The maximum confirmations to filter\n"
            "3. \"addresses\"    (string) A json array of tolva addresses to filter\n"
            "    [\n"
            "      \"address\"   (string) tolva address\n"
            "      ,...\n"
            "    ]\n"
            "\nResult\n"
            "[                   (array of json object)\n"
            "  {\n"
            "    \"txid\" : \"txid\",        (string) the transaction id \n"
            "    \"vout\" : n,               (numeric) the vout value\n"
            "    \"address\" : \"address\",  (string) the tolva address\n"
            "    \"account\" : \"account\",  (string) The associated account, or \"\" for the default account\n"
            "    \"scriptPubKey\" : \"key\", (string) the script key\n"
            "    \"amount\" : x.xxx,         (numeric) the transaction amount in nrv\n"
            "    \"confirmations\" : n       (numeric) The number of confirmations\n"
            "  }\n"
            "  ,...\n"
            "]\n"
            "\nExamples\n" +
            HelpExampleCli("listunspent", "") +
            HelpExampleCli("listunspent", "6 9999999 \"[\\\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\\\",\\\"TLXaddressExample2nE1bRxJQkPUmcFvWCdtY\\\"]\"") +
            HelpExampleRpc("listunspent", "6, 9999999 \"[\\\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\\\",\\\"TLXaddressExample2nE1bRxJQkPUmcFvWCdtY\\\"]\""));

    RPCTypeCheck(params, {int_type, int_type, array_type});

    int nMinDepth = 1;
    if (params.size() > 0)
        nMinDepth = params[0].get_int();
    int nMaxDepth = 9999999;
    if (params.size() > 1)
        nMaxDepth = params[1].get_int();

    // Collects the addresses to filter by. An empty array leaves the set empty, which means no
    // filter, the same as leaving the parameter out. A repeated address is refused, although it
    // would not change the result.
    std::set<CNorvaneAddress> setAddress;
    if (params.size() > 2) {
        const Array& inputs = params[2].get_array();
        for (const Value& input : inputs) {
            CNorvaneAddress address(input.get_str());
            if (!address.IsValid())
                throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, std::string("Invalid TLX address: ") + input.get_str());
            if (setAddress.count(address))
                throw JSONRPCError(RPCERR_INVALID_PARAMETER, std::string("Invalid parameter, duplicated address: ") + input.get_str());
            setAddress.insert(address);
        }
    }

    Array results;
    std::vector<COutput> vecOutputs;
    pwalletMain->AvailableCoins(vecOutputs, false, nullptr, false, ALL_SPENDABLE_COINS, false);
    results.reserve(vecOutputs.size());
    // A transaction's outputs come together and many outputs pay the same address: each
    // transaction hash and each address is written out once per call.
    const CWalletTx* ptxLast = nullptr;
    std::string strTxidLast;
    std::map<CTxDestination, std::string> mapAddressText;
    for (const COutput& out : vecOutputs) {
        // Both limits are inclusive, so 6 and 6 lists only outputs with exactly 6 confirmations.
        if (out.nDepth < nMinDepth || out.nDepth > nMaxDepth)
            continue;
        const CScript& scriptPubKey = out.tx->vout[out.i].scriptPubKey;
        CTxDestination address;
        const bool fHasAddress = ExtractDestination(scriptPubKey, address);
        // With a filter in place, an output whose script yields no address is dropped, as it
        // cannot match. Without one it stays in the list, but has no "address" and no "account".
        if (!setAddress.empty() && (!fHasAddress || !setAddress.count(CNorvaneAddress(address))))
            continue;

        // Comparing the pointer is enough to notice the next transaction. Should outputs of one
        // transaction ever be apart, the text would only be produced again and still be right.
        if (out.tx != ptxLast) {
            ptxLast = out.tx;
            strTxidLast = out.tx->GetHash().GetHex();
        }
        Object entry;
        // Nine is the most members an entry can have: txid, vout, address, account, scriptPubKey,
        // redeemScript, amount, confirmations and spendable. Change it along with the members to
        // keep the entry from reallocating.
        entry.reserve(9);
        entry.push_back(Pair("txid", strTxidLast));
        entry.push_back(Pair("vout", out.i));
        if (fHasAddress) {
            auto itText = mapAddressText.find(address);
            if (itText == mapAddressText.end())
                itText = mapAddressText.emplace(address, CNorvaneAddress(address).ToString()).first;
            entry.push_back(Pair("address", itText->second));
            const auto it = pwalletMain->mapAddressBook.find(address);
            if (it != pwalletMain->mapAddressBook.end())
                entry.push_back(Pair("account", it->second.name));
        }
        entry.push_back(Pair("scriptPubKey", HexStr(scriptPubKey.begin(), scriptPubKey.end())));
        // boost::get throws when the variant holds another type, so the script-hash test has to
        // come first. The redeem script is added only if the wallet knows it; without it an
        // outside signer could not spend the output.
        if (scriptPubKey.IsPayToScriptHash() && fHasAddress) {
            const CScriptID& hash = boost::get<CScriptID>(address);
            CScript redeemScript;
            if (pwalletMain->GetCScript(hash, redeemScript))
                entry.push_back(Pair("redeemScript", HexStr(redeemScript.begin(), redeemScript.end())));
        }
        entry.push_back(Pair("amount", ValueFromAmount(out.tx->vout[out.i].nValue)));
        entry.push_back(Pair("confirmations", out.nDepth));
        entry.push_back(Pair("spendable", out.fSpendable));
        results.push_back(std::move(entry));
    }
    return results;
}

// ---- Wallet encryption, unlocking and backup ----

// The timer service waits at most this long; a longer unlock would never relock, and the unlock
// time must not overflow.
static const int64_t MAX_UNLOCK_SECONDS = int64_t(1) << 31;

// The callback that walletpassphrase hands to the timer, which is why it takes the wallet as an
// argument and acquires the locks itself. Running it on a wallet that is already locked does no
// harm: the time is 0 and stays 0.
void LockWallet(CWallet* pWallet)
{
    // The wallet's lock first, so that the keys never vanish under a command that is using them.
    LOCK2(pWallet->cs_wallet, cs_nWalletUnlockTime);
    nWalletUnlockTime = 0;
    pWallet->Lock();
}

/** A passphrase parameter in page-locked memory, up to its first NUL. */
static SecureString PassphraseFromValue(const Value& value)
{
    // The space is reserved before the text goes in, so a passphrase of up to 100 characters is
    // copied once and does not leave pieces in buffers given up while growing. Taking c_str() is
    // what makes the text end at the first NUL.
    SecureString strPassphrase;
    strPassphrase.reserve(100);
    strPassphrase.assign(value.get_str().c_str());
    return strPassphrase;
}

// Can be called with no wallet loaded. The encryption commands need this because they ask about
// the state before they look at fHelp, and help may be requested at any time.
static bool WalletIsCrypted()
{
    return pwalletMain != nullptr && pwalletMain->IsCrypted();
}

Value encryptwallet(const Array& params, bool fHelp)
{
    const bool fCrypted = WalletIsCrypted();
    // The usage text is thrown only while the wallet is unencrypted. On an encrypted wallet a call
    // with the wrong number of parameters gets past this and receives the wrong-state error below,
    // which explains more than the usage would.
    if (!fCrypted && (fHelp || params.size() != 1))
        throw std::runtime_error(
            "encryptwallet \"passphrase\"\n"
            "\nEncrypts a wallet that has never been encrypted with the given passphrase.\n"
            "From then on every call that uses private keys (sending, signing) needs the wallet\n"
            "unlocked with walletpassphrase first, and walletlock locks it again afterwards.\n"
            "An encrypted wallet changes its passphrase with walletpassphrasechange.\n"
            "The server shuts down once the wallet is encrypted.\n"
            "\nArguments:\n"
            "1. \"passphrase\"    (string, required) The passphrase to encrypt the wallet with: at least one character, and best a long one.\n"
            "\nExamples:\n"
            "\nEncrypt the wallet\n" +
            HelpExampleCli("encryptwallet", "\"my secret words\"") +
            "\nUnlock it to use the wallet, such as for signing or sending TLXs\n" +
            HelpExampleCli("walletpassphrase", "\"my secret words\"") +
            "\nSign a message with one of its addresses\n" +
            HelpExampleCli("signmessage", "\"tolvaaddress\" \"test message\"") +
            "\nLock the wallet again\n" +
            HelpExampleCli("walletlock", "") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("encryptwallet", "\"my secret words\""));
    // Once encrypted the command has no help, so the help listing leaves it out.
    if (fHelp)
        return true;
    if (fCrypted)
        throw JSONRPCError(RPCERR_WRONG_ENC_STATE, "Error: running with an encrypted wallet, but encryptwallet was called.");

    const SecureString strWalletPass = PassphraseFromValue(params[0]);
    // Tested on the converted text, so a parameter that begins with a NUL counts as empty as well.
    if (strWalletPass.length() < 1)
        throw std::runtime_error(
            "encryptwallet <passphrase>\n"
            "Encrypts the wallet with <passphrase>.");

    if (!pwalletMain->EncryptWallet(strWalletPass))
        throw JSONRPCError(RPCERR_ENCRYPTION_FAILED, "Error: Failed to encrypt the wallet.");

    // The encrypted wallet is taken up by the next start; the reply goes out before the node stops.
    StartShutdown();
    return "wallet encrypted; tolva server stopping, restart to run with encrypted wallet. The keypool has been flushed, you need to make a new backup.";
}

Value walletpassphrase(const Array& params, bool fHelp)
{
    const bool fCrypted = WalletIsCrypted();
    // The mirror image of encryptwallet: the help exists only for an encrypted wallet, and a call
    // on an unencrypted one ends in the wrong-state error whatever its parameters.
    if (fCrypted && (fHelp || params.size() < 2 || params.size() > 3))
        throw std::runtime_error(
            "walletpassphrase \"passphrase\" timeout ( anonymizeonly )\n"
            "\nKeeps the wallet's decryption key in memory for timeout seconds; sending coins needs it.\n"
            "\nArguments:\n"
            "1. \"passphrase\"     (string, required) The wallet passphrase\n"
            "2. timeout            (numeric, required) The time to keep the decryption key in seconds.\n"
            "3. anonymizeonly      (boolean, optional, default=false) If is true sending functions are disabled.\n"
            "\nNote:\n"
            "A call while the wallet is already unlocked sets a new unlock time in place of the old one.\n"
            "A timeout of \"0\" unlocks until the wallet is closed.\n"
            "\nExamples:\n"
            "\nUnlock the wallet for 60 seconds\n" +
            HelpExampleCli("walletpassphrase", "\"my secret words\" 60") +
            "\nUnlock the wallet for 60 seconds but allow Veilmix only\n" +
            HelpExampleCli("walletpassphrase", "\"my secret words\" 60 true") +
            "\nLock the wallet again (before 60 seconds)\n" +
            HelpExampleCli("walletlock", "") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("walletpassphrase", "\"my secret words\", 60"));
    // Without encryption the command has no help, so the help listing leaves it out.
    if (fHelp)
        return true;
    if (!fCrypted)
        throw JSONRPCError(RPCERR_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletpassphrase was called.");

    // Every argument is read before the keys are unlocked: a call that fails on one of them
    // leaves the wallet as it was.
    const SecureString strWalletPass = PassphraseFromValue(params[0]);
    const bool fAnonymizeOnly = params.size() == 3 ? params[2].get_bool() : false;
    // Caps the timeout at 2147483648 seconds, about 68 years. Zero and negative values pass
    // unchanged and are dealt with after the unlock.
    const int64_t nSleepTime = std::min(params[1].get_int64(), MAX_UNLOCK_SECONDS);

    // Only a repeated request for the mixing-only unlock is refused. Going from mixing-only to a
    // full unlock, or from full to mixing-only, continues and checks the passphrase again, as does
    // renewing a full unlock with a new timeout.
    if (!pwalletMain->IsLocked() && pwalletMain->fWalletUnlockAnonymizeOnly && fAnonymizeOnly)
        throw JSONRPCError(RPCERR_ALREADY_UNLOCKED, "Error: Wallet is already unlocked.");

    if (!pwalletMain->Unlock(strWalletPass, fAnonymizeOnly))
        throw JSONRPCError(RPCERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");

    // From here on a failure must not leave the keys in memory without the relock the caller asked for.
    try {
        // An unlocked wallet can make new keys, so this is the moment to refill what was used
        // while it was locked.
        pwalletMain->TopUpKeyPool();

        LOCK(cs_nWalletUnlockTime);
        // A timeout of zero or less unlocks with no relock; the time shown is then the unlock
        // moment or before it, but never a negative (or zero, "locked") time.
        const int64_t nNow = GetTime();
        // With the clock at 1000, a timeout of 60 gives 1060, 0 gives 1000, -5 gives 995, and
        // -1000 or less gives 1000. Comparing with -nNow, instead of adding first, keeps a very
        // negative timeout from overflowing.
        nWalletUnlockTime = nSleepTime > -nNow ? nNow + nSleepTime : nNow;
        if (nSleepTime > 0) {
            // The pointer is copied into a local so that the callback holds this wallet, and does
            // not read the global at the time it fires.
            CWallet* pWallet = pwalletMain;
            if (!RPCRunLater("lockwallet", [pWallet]() { LockWallet(pWallet); }, nSleepTime))
                throw JSONRPCError(RPCERR_MISC, "Error: the relock timer could not be started, the wallet stays locked.");
        }
    } catch (...) {
        // The lock taken inside the try block was released when the exception left it, so it can
        // be taken afresh here. The wallet ends locked even if it had been unlocked before this
        // call. The bare throw passes the original error on unchanged.
        LOCK(cs_nWalletUnlockTime);
        pwalletMain->Lock();
        nWalletUnlockTime = 0;
        throw;
    }

    return Value::null;
}

Value walletpassphrasechange(const Array& params, bool fHelp)
{
    const bool fCrypted = WalletIsCrypted();
    if (fCrypted && (fHelp || params.size() != 2))
        throw std::runtime_error(
            "walletpassphrasechange \"oldpassphrase\" \"newpassphrase\"\n"
            "\nReplaces the wallet passphrase oldpassphrase by newpassphrase.\n"
            "\nArguments:\n"
            "1. \"oldpassphrase\"      (string, required) The current passphrase\n"
            "2. \"newpassphrase\"      (string, required) The new passphrase\n"
            "\nExamples:\n" +
            HelpExampleCli("walletpassphrasechange", "\"old secret words\" \"new secret words\"") +
            HelpExampleRpc("walletpassphrasechange", "\"old secret words\", \"new secret words\""));
    if (fHelp)
        return true;
    if (!fCrypted)
        throw JSONRPCError(RPCERR_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletpassphrasechange was called.");

    const SecureString strOldWalletPass = PassphraseFromValue(params[0]);
    const SecureString strNewWalletPass = PassphraseFromValue(params[1]);
    // Both passphrases must have at least one character, so a slip cannot leave the wallet with an
    // empty new one. The reply is the short usage text.
    if (strOldWalletPass.length() < 1 || strNewWalletPass.length() < 1)
        throw std::runtime_error(
            "walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
            "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.");

    // Every failure of the change is reported as a wrong passphrase, whatever its cause.
    if (!pwalletMain->ChangeWalletPassphrase(strOldWalletPass, strNewWalletPass)) {
        // A wrong old passphrase leaves the wallet locked; the unlock time must not claim otherwise.
        if (pwalletMain->IsLocked()) {
            LOCK(cs_nWalletUnlockTime);
            nWalletUnlockTime = 0;
        }
        throw JSONRPCError(RPCERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
    }

    return Value::null;
}

Value walletlock(const Array& params, bool fHelp)
{
    const bool fCrypted = WalletIsCrypted();
    if (fCrypted && (fHelp || params.size() != 0))
        throw std::runtime_error(
            "walletlock\n"
            "\nRemoves the wallet's decryption key from memory, which locks the wallet.\n"
            "Calls that need the unlocked wallet then need walletpassphrase again first.\n"
            "\nExamples:\n"
            "\nUnlock the wallet for 2 minutes\n" +
            HelpExampleCli("walletpassphrase", "\"my secret words\" 120") +
            "\nSend some coins (needs the unlocked wallet)\n" +
            HelpExampleCli("sendtoaddress", "\"TLXaddressExampleq7sQhkDJfzZ8GKXvZVsS\" 1.0") +
            "\nLock it again before the 2 minutes are up\n" +
            HelpExampleCli("walletlock", "") +
            "\nAs json rpc call\n" +
            HelpExampleRpc("walletlock", ""));
    if (fHelp)
        return true;
    if (!fCrypted)
        throw JSONRPCError(RPCERR_WRONG_ENC_STATE, "Error: running with an unencrypted wallet, but walletlock was called.");

    {
        // Key state and time change under the same lock, so another holder of it sees either both
        // or neither. A relock timer still pending from an earlier unlock is not cancelled here.
        LOCK(cs_nWalletUnlockTime);
        pwalletMain->Lock();
        nWalletUnlockTime = 0;
    }

    return Value::null;
}

Value backupwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "backupwallet \"destination\"\n"
            "\nCopies the wallet file safely to destination: a directory, or a path with a file name.\n"
            "\nArguments:\n"
            "1. \"destination\"   (string) The destination directory or file\n"
            "\nExamples:\n" +
            HelpExampleCli("backupwallet", "\"backup.dat\"") +
            HelpExampleRpc("backupwallet", "\"backup.dat\""));

    const std::string strDest = params[0].get_str();
    // A copy over one of the node's own files (a database, a cache, the configuration) breaks the node.
    if (strDest.empty())
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Error: no destination was given for the wallet backup");
    // The destination may be a file or a directory, and both readings are tested. Given a
    // directory, the copy would land under the wallet's own file name inside it, so that combined
    // path is checked too; otherwise naming the data directory would aim the copy at the live
    // wallet file.
    if (IsNodeOwnFile(strDest, pwalletMain->strWalletFile) ||
        (boost::filesystem::is_directory(strDest) &&
         IsNodeOwnFile(boost::filesystem::path(strDest) / pwalletMain->strWalletFile, pwalletMain->strWalletFile)))
        throw JSONRPCError(RPCERR_INVALID_PARAMETER,
                           "Error: the backup destination is one of the node's own files; choose a path outside them");
    std::string strError;
    if (!BackupWallet(*pwalletMain, strDest, strError))
        throw JSONRPCError(RPCERR_WALLET, "Error: Wallet backup failed! " + strError);

    return Value::null;
}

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

    // With no parameters the function skips straight to the report, so the same command reads and
    // writes the setting. A change is echoed back with the value as actually stored.
    if (params.size() > 0) {
        const bool fReserve = params[0].get_bool();
        if (fReserve) {
            if (params.size() == 1)
                throw std::runtime_error("must provide amount to reserve balance.\n");
            CAmount nAmount = AmountFromValue(params[1]);
            // Integer division drops what is below a cent: 1.239 becomes 1.23. An amount under one
            // cent becomes 0, which the reply then shows as reserve off.
            nAmount = (nAmount / CENT) * CENT;
            nReserveBalance = nAmount;
        } else {
            // An amount given together with false is taken as a mistake and refused before the
            // setting is touched.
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
    // Seen as unsigned, a negative number becomes very large, -1 for instance 4294967295, so one
    // comparison guards both ends. The refusal is an ordinary string result and not an RPC error,
    // so callers have to look at the kind of reply.
    if ((uint32_t)nThreshold > 999999)
        return "out of range - setting split threshold failed";

    CWalletDB walletdb(pwalletMain->strWalletFile);
    LOCK(pwalletMain->cs_wallet);
    // The running value changes first and the file follows. If the write fails the new threshold
    // still holds until the process ends, and the "saved" member says so with the text "false",
    // not with a boolean.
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
    // The member name, its trailing space included, is the same as in the setter's reply, and
    // clients may match it literally.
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

    // Minutes between runs, 15 unless the third parameter gives something else; a 0 there also
    // keeps the default.
    int nTime = 15;
    if (params.size() >= 3) {
        const int32_t nTimeArg = (int32_t)params[2].get_int64();
        if (nTimeArg != 0)
            nTime = nTimeArg;
    }

    CAmount nThreshold = 0;
    // Parameters beyond the first matter only when switching on. Switching off resets the
    // threshold to 0, so a later call has to state it again.
    if (fEnable) {
        if (params.size() < 2 || params.size() > 3)
            throw std::runtime_error("Input Error: use format: autocombinerewards <true/false> threshold\n");
        // The value is cut to its low 32 bits before it is widened to an amount, which also makes
        // getautocombineinfo's conversion to int exact.
        nThreshold = (int32_t)params[1].get_int64();
    }

    pwalletMain->fCombineDust = fEnable;
    pwalletMain->nAutoCombineThreshold = nThreshold;
    // Anything outside 0 to 2880 falls back to 15 without an error, so 2881 and -1 both give 15.
    // The corrected value, not the one from the call, is what gets saved.
    pwalletMain->nAutoCombineTime = (nTime >= 0 && nTime <= 2880) ? nTime : 15;

    // The three fields have already changed at this point, so a failed write leaves the new
    // settings active for this run only; the error text says as much.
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
    // The odd member names, with their brackets and trailing spaces, are part of the reply's
    // format; tidying them would break clients that look them up.
    result.push_back(Pair("autocombine set to <on/off>  ", pwalletMain->fCombineDust ? 1 : 0));
    result.push_back(Pair("autocombine threshold set to <Coin Amount>", (int)pwalletMain->nAutoCombineThreshold));
    result.push_back(Pair("autocombine time set to ", pwalletMain->nAutoCombineTime));
    return result;
}

// ---- Spreadpay ----

namespace {

// One text for every way a number can be malformed, worded like the message of boost's
// lexical_cast.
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
    // Catches both an empty string and a sign with nothing after it.
    if (nPos >= str.size())
        throw std::runtime_error(SPREADPAY_CAST_ERROR);
    int64_t nValue = 0;
    for (; nPos < str.size(); nPos++) {
        const char c = str[nPos];
        if (c < '0' || c > '9')
            throw std::runtime_error(SPREADPAY_CAST_ERROR);
        nValue = nValue * 10 + (c - '0');
        // Checking after each digit stops a long string before the 64-bit value can overflow. One
        // more than INT32_MAX is let through on purpose: 2147483648 is needed for "-2147483648",
        // and without the minus sign the range test after the loop refuses it.
        if (nValue > (int64_t)INT32_MAX + 1)
            throw std::runtime_error(SPREADPAY_CAST_ERROR);
    }
    if (fNegative)
        nValue = -nValue;
    if (nValue > INT32_MAX || nValue < INT32_MIN)
        throw std::runtime_error(SPREADPAY_CAST_ERROR);
    return (int32_t)nValue;
}

// Used for a help request and also for a single word that spreadpay does not recognise.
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
    // For the caller, false together with fEraseFailed means the old list is still in place
    // because nothing could be erased. False without it means the write or the commit failed after
    // a successful erase. The delete command treats the two cases differently.
    if (!walletdb.BeginTxn())
        return false;
    fEraseFailed = false;
    // The old entries are passed in because records are erased by entry, not all at once. vOld
    // therefore has to be the list as stored, taken before the caller changes its copy.
    if (!walletdb.EraseSpreadpay(vOld)) {
        fEraseFailed = true;
        walletdb.AbortTxn();
        return false;
    }
    if (!walletdb.WriteSpreadpay(vNew)) {
        walletdb.AbortTxn();
        return false;
    }
    // A failed commit returns false with fEraseFailed off, so it looks to the caller like a failed
    // write.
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
    // The flag is cleared and set again around this step just as in ReplaceStoredSpreadpay, so
    // callers can read both functions' results alike.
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
    // Builds a mixed array: the switches, the disabled addresses if there are any, a heading and
    // the recipients. As the second part can be missing, the positions of the later ones shift by
    // one, and readers should go by content.
    Array ret;

    Object switches;
    switches.push_back(Pair("SpreadpayStake Activated?", pwalletMain->fSpreadpayStake));
    switches.push_back(Pair("SpreadpayMasternode Activated?", pwalletMain->fSpreadpayMasternodeReward));
    ret.push_back(switches);

    if (!pwalletMain->vDisabledAddresses.empty()) {
        Object disabled;
        // The same member name is pushed for each address. This works because the object is a list
        // of pairs; a client that parses it into a map keeps only one of them.
        for (const std::string& strAddress : pwalletMain->vDisabledAddresses)
            disabled.push_back(Pair("Disabled From Sending", strAddress));
        ret.push_back(disabled);
    }

    ret.push_back("Spreadpay Addresses to Send To:");

    Object entries;
    for (unsigned int i = 0; i < pwalletMain->vSpreadpay.size(); i++) {
        // The number shown is the position in the vector, starting at 0, and it is the number
        // "spreadpay delete" expects. Deleting an entry moves the later ones down by one, so the
        // list should be printed again before the next delete.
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
        // Sums in coins as floating point, which is fine for display, but small rounding
        // differences are possible; exact figures need the integer amounts. An output of 150000000
        // adds 1.5.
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

// The add form uses this to keep the percentages at 100 or less in total. Entries are added as
// unsigned, which relies on stored percentages being positive, as that form ensures.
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
    // The lock lasts for the whole command, because the lists and switches are read, changed and
    // printed in separate steps.
    LOCK(pwalletMain->cs_wallet);

    const std::string strCommand = params[0].get_str();

    // The number of parameters decides the meaning: one is a command word, two are a command with
    // its argument or an address with its percentage. "disable" exists in both groups and does
    // different things there.
    if (params.size() == 1) {
        if (strCommand == "print")
            return printSpreadpay();

        if (strCommand == "printaddress" || strCommand == "printaddresses")
            return printAddresses();

        if (strCommand == "clear") {
            // The switches go off on disk as well, or they would come back on at the next start.
            bool fErased = false;
            if (pwalletMain->fFileBacked && walletdb.BeginTxn()) {
                // The erase takes its keys from the list in memory, so that list may be cleared
                // only afterwards. List and switches go into one transaction, with the last payout
                // height kept as it was.
                if (walletdb.EraseSpreadpay(pwalletMain->vSpreadpay) &&
                    walletdb.WriteSPSettings(false, false, pwalletMain->nLastSpreadpayHeight))
                    fErased = walletdb.CommitTxn();
                else
                    walletdb.AbortTxn();
            }
            // Memory is cleared whatever happened on disk. The two members of the reply keep this
            // apart: a false for the database means the stored list may return at the next start.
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
            // Refuses to switch on with nobody to pay. Of the recipients only the first is checked
            // again here; the add form already checks an address when it is entered.
            if (pwalletMain->vSpreadpay.empty())
                throw JSONRPCError(RPCERR_INVALID_REQUEST, "Unable to activate Spreadpay, check Spreadpay vector");
            if (!CNorvaneAddress(pwalletMain->vSpreadpay[0].first).IsValid())
                throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Unable to activate Spreadpay, check Spreadpay vector");

            // The two sources are independent: enabling one leaves the other as it is, so both can
            // be on together.
            if (fStake)
                pwalletMain->fSpreadpayStake = true;
            else
                pwalletMain->fSpreadpayMasternodeReward = true;

            if (walletdb.WriteSPSettings(pwalletMain->fSpreadpayStake, pwalletMain->fSpreadpayMasternodeReward,
                                         pwalletMain->nLastSpreadpayHeight))
                return printSpreadpay();

            // The switch is on in memory although it could not be saved. The caller gets the error
            // first and the current state second, in place of an exception that would suggest
            // nothing had changed.
            Array ret;
            Object error;
            error.push_back(Pair("error", "Spreadpay activated but writing settings to DB failed"));
            ret.push_back(error);
            ret.push_back(printSpreadpay());
            return ret;
        }

        if (strCommand == "disable" || strCommand == "deactivate") {
            // Both switches go off together, in memory first, so payouts stop for this run even if
            // saving fails and the error is thrown. The list of recipients is kept for a later
            // enable.
            pwalletMain->fSpreadpayStake = false;
            pwalletMain->fSpreadpayMasternodeReward = false;
            if (!walletdb.WriteSPSettings(false, false, pwalletMain->nLastSpreadpayHeight))
                throw JSONRPCError(RPCERR_DATABASE, "Spreadpay deactivated but writing settings to DB failed");
            return printSpreadpay();
        }

        if (strCommand == "enableall") {
            // Here the database comes first and memory follows only after a successful commit, so
            // a failure leaves both as they were. The failure is returned as a plain string, not
            // as an error.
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
        // The sign is tested before the cast, since a negative index would become a very large
        // size_t. With three entries, 0 to 2 are accepted; an empty list accepts none.
        if (nIndex < 0 || (size_t)nIndex >= pwalletMain->vSpreadpay.size())
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, no Spreadpay entry with that number");

        std::vector<std::pair<std::string, int>> vNew = pwalletMain->vSpreadpay;
        vNew.erase(vNew.begin() + nIndex);

        bool fEraseFailed = false;
        const bool fStored = ReplaceStoredSpreadpay(walletdb, pwalletMain->vSpreadpay, vNew, fEraseFailed);
        // If nothing could be erased, the list in memory is left alone and still matches the file.
        // If the write or commit failed instead, memory takes the shortened list and the error
        // below reports that it was not saved.
        if (!fStored && fEraseFailed)
            throw JSONRPCError(RPCERR_DATABASE, "failed to delete old Spreadpay vector from database");
        pwalletMain->vSpreadpay = vNew;
        if (!fStored)
            throw JSONRPCError(RPCERR_DATABASE, "walletdb WriteSpreadpay failed!");
        return printSpreadpay();
    }

    // With an argument, "disable" adds the address to those that must not send payouts; without
    // one, handled above, it switches Spreadpay off altogether.
    if (strCommand == "disable") {
        if (!CNorvaneAddress(strArg).IsValid())
            throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "address you want to disable is not valid");

        // The copy is taken before the new address is added, because the erase has to name the
        // records as they are stored now. On a failure the address stays disabled in memory, as
        // the error texts state.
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

    // The number is parsed before the lock is tested, so a malformed percentage is reported first.
    // Negative values are turned away here, before the conversion to unsigned below would make
    // them large.
    const int32_t nPercentArg = ParseSpreadpayNumber(strArg);
    if (nPercentArg < 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid parameter, expected valid percentage");

    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");

    const unsigned int nPercent = (unsigned int)nPercentArg;
    if (nPercent == 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Sending 0% of stake is not valid");
    // With 60 and 30 already in the list, 10 more makes exactly 100 and is accepted, while 11 is
    // refused. The addition cannot wrap, as the new value fits in 31 bits and the present sum is
    // small.
    if (nPercent + sumSpreadpay() > 100)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Failed to add to Spreadpay vector, the sum of your Spreadpay is greater than 100%");
    // Addresses are compared as text. A second entry for the same address is refused; to change a
    // percentage the old entry has to be deleted first.
    for (const auto& entry : pwalletMain->vSpreadpay) {
        if (entry.first == strCommand)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Failed to add to Spreadpay vector, cannot use the same address twice");
    }

    // The old list serves as the set of records to erase when the stored one is replaced. The new
    // entry is in memory before the database is tried, and a failed save reports an error without
    // taking it out again.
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
    {"wallet", "getbalance", &getbalance, false, false, true},
    {"wallet", "getreceivedbyaccount", &getreceivedbyaccount, false, false, true},
    {"wallet", "getreceivedbyaddress", &getreceivedbyaddress, false, false, true},
    {"wallet", "getunconfirmedbalance", &getunconfirmedbalance, false, false, true},
    {"wallet", "listaccounts", &listaccounts, false, false, true},
    {"wallet", "listreceivedbyaccount", &listreceivedbyaccount, false, false, true},
    {"wallet", "listreceivedbyaddress", &listreceivedbyaddress, false, false, true},

    // wallet transaction listings
    {"wallet", "gettransaction", &gettransaction, false, false, true},
    {"wallet", "listsinceblock", &listsinceblock, false, false, true},
    {"wallet", "listtransactions", &listtransactions, false, false, true},

    // sending, moving and the fee setting
    {"wallet", "move", &movecmd, false, false, true},
    {"wallet", "sendfrom", &sendfrom, false, false, true},
    {"wallet", "sendmany", &sendmany, false, false, true},
    {"wallet", "sendtoaddress", &sendtoaddress, false, false, true},
    {"wallet", "sendtoaddressfl", &sendtoaddressfl, false, false, true},
    {"wallet", "settxfee", &settxfee, true, false, true},

    // output locks and wallet information
    {"wallet", "getwalletinfo", &getwalletinfo, false, false, true},
    {"wallet", "getstakingstatus", &getstakingstatus, false, false, true},
    {"wallet", "listlockunspent", &listlockunspent, false, false, true},
    {"wallet", "lockunspent", &lockunspent, true, false, true},

    // unspent outputs
    {"wallet", "listunspent", &listunspent, false, false, true},

    // wallet encryption, unlocking and backup
    {"wallet", "backupwallet", &backupwallet, true, false, true},
    {"wallet", "encryptwallet", &encryptwallet, true, false, true},
    {"wallet", "walletlock", &walletlock, true, false, true},
    {"wallet", "walletpassphrasechange", &walletpassphrasechange, true, false, true},
    {"wallet", "walletpassphrase", &walletpassphrase, true, false, true},

    // staking settings ("reservebalance" is in "mining")
    {"mining", "reservebalance", &reservebalance, true, true, false},
    {"wallet", "autocombinerewards", &autocombinerewards, false, false, true},
    {"wallet", "getstakesplitthreshold", &getstakesplitthreshold, false, false, true},
    {"wallet", "getautocombineinfo", &getautocombineinfo, false, false, true},
    {"wallet", "setstakesplitthreshold", &setstakesplitthreshold, false, false, true},

    // spreadpay
    {"wallet", "spreadpay", &spreadpay, false, false, true},

};

// Adds the wallet rows and then the dump commands to the table, so start-up needs only this one
// call. The rows are a static array that lives as long as the process.
void RegisterWalletRPCCommands(CRPCTable& table)
{
    // The count is taken from the array itself, so a new command needs only its row.
    const size_t nRows = sizeof(vWalletRPCCommands) / sizeof(vWalletRPCCommands[0]);
    if (nRows > 0) table.AppendCommands(vWalletRPCCommands, nRows);
    RegisterDumpRPCCommands(table);
}
