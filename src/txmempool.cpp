#include "txmempool.h"

CTxMemPool::CTxMemPool(const CFeeRate& _minRelayFee) : minReasonableRelayFee(_minRelayFee)
{
}
