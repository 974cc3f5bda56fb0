#include "rpcwallet.h"

#include "rpcserver.h"

using namespace json_spirit;

// ---- Key export, import and BIP38 ----

// ---- The wallet dump file ----

static const CRPCCommand vDumpRPCCommands[] = {
    //  category       name                      handler                  safe   lock-free  wallet

};

void RegisterDumpRPCCommands(CRPCTable& table)
{
    const size_t nRows = sizeof(vDumpRPCCommands) / sizeof(vDumpRPCCommands[0]);
    if (nRows > 0) table.AppendCommands(vDumpRPCCommands, nRows);
}
