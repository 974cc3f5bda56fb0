#ifndef TOLVA_MASTERNODE_H
#define TOLVA_MASTERNODE_H

/**
 * One entry of the masternode list: what the peer-message handling reads of it. Announcements,
 * pings, states and scores come with the masternode network. Read and written under the list's
 * lock (CMasternodeMan::cs).
 */

#include "primitives/transaction.h"
#include "pubkey.h"

class CMasternode
{
public:
    // The collateral input; identifies the masternode.
    CTxIn vin;
    // The operating key its messages are signed with.
    CPubKey pubKeyMasternode;
    // It may have one mixing broadcast transaction relayed free.
    bool fAllowFreeTx;

    CMasternode() : fAllowFreeTx(true) {}
};

#endif // TOLVA_MASTERNODE_H
