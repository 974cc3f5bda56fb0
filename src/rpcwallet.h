#ifndef TOLVA_RPCWALLET_H
#define TOLVA_RPCWALLET_H

/**
 * The wallet commands. They sit above the command table's layer, so their rows join a table at
 * start-up through RegisterWalletRPCCommands. Without a wallet the rows answer
 * "Method not found (disabled)".
 *
 * Every wallet row runs with cs_main and then the wallet's cs_wallet held by the dispatcher, so
 * a handler may take pwalletMain as present and sees one chain tip and one wallet state.
 */

#include "amount.h"
#include "base58.h"
#include "json/json_spirit_value.h"
#include "rpcserver.h"
#include "sync.h"
#include "wallet_ismine.h"

#include <atomic>
#include <cstdint>
#include <string>

class CRPCTable;
class CWalletDB;

/** Adds the wallet rows (this file's and the key export/import rows) to table; adding them again changes nothing. */
void RegisterWalletRPCCommands(CRPCTable& table);

/** The key export, import and dump rows (rpcdump.cpp); RegisterWalletRPCCommands adds them. */
void RegisterDumpRPCCommands(CRPCTable& table);

// ---- Shared functions of the wallet commands ----

/**
 * Guards the timed-unlock state; in the lock order after cs_main and cs_wallet, before the key
 * store's lock. Lives from static set-up to process exit.
 */
extern CCriticalSection cs_nWalletUnlockTime;
/**
 * Unix time at which the current timed unlock ends, 0 when none. Written under
 * cs_nWalletUnlockTime; one atomic word, so readers need no lock.
 */
extern std::atomic<int64_t> nWalletUnlockTime;

/**
 * "\nRequires wallet passphrase to be set with walletpassphrase call." for a loaded encrypted
 * wallet; empty otherwise (also without a wallet).
 */
std::string HelpRequiringPassphrase();

/**
 * Returns when the wallet's keys may be used for spending or signing; throws
 * RPCERR_UNLOCK_NEEDED while the encrypted wallet is locked or unlocked for mixing and staking
 * only. Needs a loaded wallet.
 */
void EnsureWalletIsUnlocked();

/** The wallet's part of the node status (getinfo, help texts); installed as pfnRPCWalletStatus. */
void FillRPCWalletStatus(CRPCWalletStatus& status);

/** The account name in a JSON string; "*" throws RPCERR_INVALID_ACCOUNT_NAME, another kind the JSON type error. */
std::string AccountFromValue(const json_spirit::Value& value);

/**
 * The account's current receiving address: the key of its account record, replaced by a new
 * key from the pool (labelled with the account, purpose "receive", and written as the record)
 * when it is unset, has been paid to, or fRenew is set. Throws RPCERR_KEYPOOL_RAN_OUT, changing
 * nothing, when no key can be had.
 */
CNorvaneAddress GetAccountAddress(const std::string& strAccount, bool fRenew = false);

/**
 * An account's balance: what final, mature wallet transactions of non-negative depth paid to it
 * at depth nMinDepth or more, less what it sent and the fees at any depth, plus its accounting
 * entries (read through walletdb). May be negative.
 */
CAmount GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter);
/** The same through a handle of its own on the wallet file, closed afterwards. */
CAmount GetAccountBalance(const std::string& strAccount, int nMinDepth, const OwnershipFilter& filter);

// ---- Addresses, accounts and message signing ----

json_spirit::Value getnewaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaccountaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getrawchangeaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value setaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getaddressesbyaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value addmultisigaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listaddressgroupings(const json_spirit::Array& params, bool fHelp);
json_spirit::Value signmessage(const json_spirit::Array& params, bool fHelp);
json_spirit::Value keypoolrefill(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listunspent(const json_spirit::Array& params, bool fHelp);

// ---- Balances and received amounts ----

json_spirit::Value getbalance(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getunconfirmedbalance(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getreceivedbyaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getreceivedbyaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listreceivedbyaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listreceivedbyaccount(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listaccounts(const json_spirit::Array& params, bool fHelp);

// ---- Wallet transaction listings ----

json_spirit::Value listtransactions(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listsinceblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value gettransaction(const json_spirit::Array& params, bool fHelp);

// ---- Sending, moving and the fee setting ----

json_spirit::Value sendtoaddress(const json_spirit::Array& params, bool fHelp);
json_spirit::Value sendtoaddressfl(const json_spirit::Array& params, bool fHelp);
json_spirit::Value sendfrom(const json_spirit::Array& params, bool fHelp);
json_spirit::Value sendmany(const json_spirit::Array& params, bool fHelp);
json_spirit::Value movecmd(const json_spirit::Array& params, bool fHelp);
json_spirit::Value settxfee(const json_spirit::Array& params, bool fHelp);

// ---- Output locks and wallet information ----

json_spirit::Value lockunspent(const json_spirit::Array& params, bool fHelp);
json_spirit::Value listlockunspent(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getwalletinfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getstakingstatus(const json_spirit::Array& params, bool fHelp);

// ---- Wallet encryption, unlocking and backup ----

class CWallet;

/**
 * The relock of a timed unlock, run by the RPC timer: clears nWalletUnlockTime and locks the
 * wallet's keys. Takes cs_wallet, then cs_nWalletUnlockTime, so it never locks the keys under
 * a command that is running; pWallet must outlive every pending relock.
 */
void LockWallet(CWallet* pWallet);

/**
 * The "unlocked_until" of getinfo and getwalletinfo: nWalletUnlockTime while the wallet is
 * unlocked, 0 once it is locked, by whichever path locked it.
 */
int64_t UnlockedUntil(const CWallet& wallet);

json_spirit::Value encryptwallet(const json_spirit::Array& params, bool fHelp);
json_spirit::Value walletpassphrase(const json_spirit::Array& params, bool fHelp);
json_spirit::Value walletpassphrasechange(const json_spirit::Array& params, bool fHelp);
json_spirit::Value walletlock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value backupwallet(const json_spirit::Array& params, bool fHelp);

// ---- Staking settings ----

json_spirit::Value reservebalance(const json_spirit::Array& params, bool fHelp);
json_spirit::Value setstakesplitthreshold(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getstakesplitthreshold(const json_spirit::Array& params, bool fHelp);
json_spirit::Value autocombinerewards(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getautocombineinfo(const json_spirit::Array& params, bool fHelp);

// ---- Spreadpay ----

json_spirit::Value spreadpay(const json_spirit::Array& params, bool fHelp);
/** The Spreadpay settings as spreadpay "print" shows them. The caller holds cs_wallet. */
json_spirit::Array printSpreadpay();
/** The balance of the wallet's available outputs per address text. The caller holds cs_main and cs_wallet. */
json_spirit::Array printAddresses();
/** The sum of the Spreadpay list's percentages. The caller holds cs_wallet. */
unsigned int sumSpreadpay();

#endif // TOLVA_RPCWALLET_H
