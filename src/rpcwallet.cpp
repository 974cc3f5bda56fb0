#include "rpcwallet.h"

#include "rpcserver.h"

using namespace json_spirit;

// ---- Shared functions of the wallet commands ----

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
