#ifndef TOLVA_RPCVEILMIX_H
#define TOLVA_RPCVEILMIX_H

/**
 * The "Veilmix" command: one automatic mixing step now, a reset of the mixing pool, or a payment
 * from the wallet's mixed coins only. It needs the wallet, which sits above the command table's
 * layer, so its row joins a table at start-up.
 */

#include "json/json_spirit_value.h"

class CRPCTable;

/** Adds the row to table (tableRPC at start-up); adding it again changes nothing. */
void RegisterVeilmixRPCCommands(CRPCTable& table);

/** The handler itself (for tests): dispatch holds cs_main and the wallet's lock around it. */
json_spirit::Value Veilmix(const json_spirit::Array& params, bool fHelp);

#endif // TOLVA_RPCVEILMIX_H
