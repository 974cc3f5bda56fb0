#ifndef TOLVA_VEILMIX_H
#define TOLVA_VEILMIX_H

/**
 * Veilmix coin mixing: the finished mixing transactions relayed with a masternode's signature
 * and the pool's per-block step. Sessions come with the mixing service; until then no session
 * runs and the broadcast map stays empty.
 */

#include "primitives/transaction.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <vector>

/** A finished mixing transaction signed by the masternode that ran the session ("vmtx"). */
class CVeilmixBroadcastTx
{
public:
    CTransaction tx;
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;

    CVeilmixBroadcastTx() : sigTime(0) {}
};

/** Transaction hash -> the signed mixing transaction. */
extern std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;

class CVeilmixPool
{
public:
    CVeilmixPool() {}
    CVeilmixPool(const CVeilmixPool&) = delete;
    CVeilmixPool& operator=(const CVeilmixPool&) = delete;

    /** The per-block step: checks the running session for time-outs; none runs yet. */
    void NewBlock();
};

extern CVeilmixPool VeilmixPool;

#endif // TOLVA_VEILMIX_H
