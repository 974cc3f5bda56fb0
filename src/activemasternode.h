#ifndef TOLVA_ACTIVEMASTERNODE_H
#define TOLVA_ACTIVEMASTERNODE_H

/**
 * The masternode this node runs, when it runs one. Still thin: start-up sets its keys and
 * nothing uses them yet.
 */

#include "key.h"
#include "primitives/transaction.h"
#include "pubkey.h"

class CActiveMasternode
{
public:
    /** The key the masternode's messages are signed with, in locked memory. */
    CKey keyMasternode;
    CPubKey pubKeyMasternode;
    /** The collateral input it runs with, once known; null otherwise. */
    CTxIn vin;
};

extern CActiveMasternode activeMasternode;

#endif // TOLVA_ACTIVEMASTERNODE_H
