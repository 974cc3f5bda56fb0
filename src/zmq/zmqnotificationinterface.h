#ifndef TOLVA_ZMQ_ZMQNOTIFICATIONINTERFACE_H
#define TOLVA_ZMQ_ZMQNOTIFICATIONINTERFACE_H

#include "validationinterface.h"

#include <list>
#include <map>
#include <string>

class CBlock;
class CBlockIndex;
class CTransaction;
class CZMQAbstractNotifier;

/**
 * Publishes chain events on ZeroMQ sockets: a validation listener that hands every new tip,
 * transaction and completed instant lock to its notifiers. It owns the ZeroMQ context and the
 * notifiers. Creation and destruction belong to start-up and shutdown (core thread, no signal
 * raised at the time); the event operations run on the raising thread and take cs_main (the
 * caller may hold it already), so they are never concurrent.
 */
class CZMQNotificationInterface : public CValidationInterface
{
public:
    virtual ~CZMQNotificationInterface();

    /**
     * Builds the notifiers of the "-zmqpub<topic>" options present in args (option name ->
     * endpoint) and binds their sockets. Returns null when no such option is set or when any
     * socket cannot be set up (the reason goes to the "zmq" log); otherwise a new interface the
     * caller owns, to register with RegisterValidationInterface and, at shutdown, unregister
     * and delete.
     */
    static CZMQNotificationInterface* CreateWithArguments(const std::map<std::string, std::string>& args);

    /** Creates the context and initializes every notifier in order; false at the first failure. */
    bool Initialize();
    /** Shuts every notifier down and destroys the context; safe to call more than once. */
    void Shutdown();

    void UpdatedBlockTip(const CBlockIndex* pindex) override;
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock) override;
    void NotifyTransactionLock(const CTransaction& tx) override;

    CZMQNotificationInterface(const CZMQNotificationInterface&) = delete;
    CZMQNotificationInterface& operator=(const CZMQNotificationInterface&) = delete;

private:
    CZMQNotificationInterface();

    void* pcontext;
    std::list<CZMQAbstractNotifier*> notifiers;
};

#endif // TOLVA_ZMQ_ZMQNOTIFICATIONINTERFACE_H
