#include "zmq/zmqabstractnotifier.h"

#include <cassert>

CZMQAbstractNotifier::~CZMQAbstractNotifier()
{
    // The owner shuts every notifier down first; a live socket here would leak.
    assert(!psocket);
}

bool CZMQAbstractNotifier::NotifyBlock(const CBlockIndex* /*pindex*/)
{
    return true;
}

bool CZMQAbstractNotifier::NotifyTransaction(const CTransaction& /*tx*/)
{
    return true;
}

bool CZMQAbstractNotifier::NotifyTransactionLock(const CTransaction& /*tx*/)
{
    return true;
}
