#ifndef TOLVA_RPCMASTERNODE_H
#define TOLVA_RPCMASTERNODE_H

/**
 * The scripting face of the masternode service: "masternode" with its sub-commands and
 * "masternodelist". Both rows are lock-free: every read of the list goes through the list's own
 * lock, the tip is read briefly under cs_main, and the wallet is unlocked and locked through its
 * own operations.
 */

class CRPCTable;

void RegisterMasternodeRPCCommands(CRPCTable& table);

#endif // TOLVA_RPCMASTERNODE_H
