#ifndef TOLVA_RPCMASTERNODE_BUDGET_H
#define TOLVA_RPCMASTERNODE_BUDGET_H

#include "json/json_spirit_value.h"

class CRPCTable;

json_spirit::Value mnbudget(const json_spirit::Array& params, bool fHelp);
json_spirit::Value mnfinalbudget(const json_spirit::Array& params, bool fHelp);
json_spirit::Value mnbudgetvoteraw(const json_spirit::Array& params, bool fHelp);

/** Adds the budget commands to the table (they sit above the table's layer). */
void RegisterBudgetRPCCommands(CRPCTable& table);

#endif // TOLVA_RPCMASTERNODE_BUDGET_H
