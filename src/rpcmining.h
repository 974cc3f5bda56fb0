#ifndef TOLVA_RPCMINING_H
#define TOLVA_RPCMINING_H

/**
 * The mining, block-template and fee commands. They call into the miner and the wallet, which
 * sit above the command table's layer, so their rows join a table at start-up through
 * RegisterMiningRPCCommands rather than standing in the table's own rows.
 */

#include "json/json_spirit_value.h"

class CRPCTable;

/** Adds the mining rows to table (tableRPC at start-up); adding them again changes nothing. */
void RegisterMiningRPCCommands(CRPCTable& table);

/**
 * The estimated network hash rate over lookup blocks ending at height (the tip when negative or
 * at or above it); lookup below 1 means the blocks since the last difficulty change. Caller holds
 * cs_main.
 */
json_spirit::Value GetNetworkHashPS(int lookup, int height);

/** Forgets what setgenerate set, so that "-gen" and "-genproclimit" read the options again (for tests). */
void ResetGenerateOptions();
/** Forgets the shared block template, so that the next template call builds a new one (for tests). */
void ResetBlockTemplateCache();

json_spirit::Value getnetworkhashps(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getgenerate(const json_spirit::Array& params, bool fHelp);
json_spirit::Value setgenerate(const json_spirit::Array& params, bool fHelp);
json_spirit::Value gethashespersec(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getmininginfo(const json_spirit::Array& params, bool fHelp);
json_spirit::Value prioritisetransaction(const json_spirit::Array& params, bool fHelp);
json_spirit::Value getblocktemplate(const json_spirit::Array& params, bool fHelp);
json_spirit::Value submitblock(const json_spirit::Array& params, bool fHelp);
json_spirit::Value estimatefee(const json_spirit::Array& params, bool fHelp);
json_spirit::Value estimatepriority(const json_spirit::Array& params, bool fHelp);

#endif // TOLVA_RPCMINING_H
