#include "rpcwallet.h"

#include "base58.h"
#include "main.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "util.h"
#include "utilstrencodings.h"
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
    // The wallet does not track its own transactions yet, so an account holds only its
    // accounting entries.
    (void)nMinDepth;
    (void)filter;
    nBalance += walletdb.GetAccountCreditDebit(strAccount);
    return nBalance;
}

CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return GetAccountBalance(walletdb, strAccount, nMinDepth, filter);
}

// ---- Addresses, accounts and message signing ----

// ---- Balances and received amounts ----

// ---- Wallet transaction listings ----

// ---- Sending, moving and the fee setting ----

// ---- Output locks and wallet information ----

// ---- Wallet encryption, unlocking and backup ----

// ---- Staking settings ----

// ---- Spreadpay ----

// The rows of the wallet commands, one group per section above; they join the node's table at start-up.
static const CRPCCommand vWalletRPCCommands[] = {
    //  category       name                      handler                  safe   lock-free  wallet
    // addresses, accounts and message signing

    // balances and received amounts

    // wallet transaction listings

    // sending, moving and the fee setting

    // output locks and wallet information

    // wallet encryption, unlocking and backup

    // staking settings ("reservebalance" is in "mining")

    // spreadpay

};

void RegisterWalletRPCCommands(CRPCTable& table)
{
    const size_t nRows = sizeof(vWalletRPCCommands) / sizeof(vWalletRPCCommands[0]);
    if (nRows > 0) table.AppendCommands(vWalletRPCCommands, nRows);
    RegisterDumpRPCCommands(table);
}
