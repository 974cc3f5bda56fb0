#ifndef TOLVA_RPCWALLET_H
#define TOLVA_RPCWALLET_H

/**
 * The wallet commands. They sit above the command table's layer, so their rows join a table at
 * start-up through RegisterWalletRPCCommands. Without a wallet the rows answer
 * "Method not found (disabled)".
 */

class CRPCTable;

/** Adds the wallet rows (this file's and the key export/import rows) to table; adding them again changes nothing. */
void RegisterWalletRPCCommands(CRPCTable& table);

/** The key export, import and dump rows (rpcdump.cpp); RegisterWalletRPCCommands adds them. */
void RegisterDumpRPCCommands(CRPCTable& table);

#endif // TOLVA_RPCWALLET_H
