#ifndef TOLVA_TXMEMPOOL_H
#define TOLVA_TXMEMPOOL_H

#include "amount.h"
#include "sync.h"

/**
 * The memory pool of unconfirmed transactions. The process has one, `mempool`, built at
 * program start with the minimum relay fee rate of that moment.
 */
class CTxMemPool
{
private:
    // A copy taken at construction; later changes of the node's relay fee do not reach it.
    CFeeRate minReasonableRelayFee;

public:
    mutable CCriticalSection cs;

    explicit CTxMemPool(const CFeeRate& _minRelayFee);

    CTxMemPool(const CTxMemPool&) = delete;
    CTxMemPool& operator=(const CTxMemPool&) = delete;
};

#endif // TOLVA_TXMEMPOOL_H
