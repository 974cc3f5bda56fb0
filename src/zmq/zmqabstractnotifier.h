#ifndef TOLVA_ZMQ_ZMQABSTRACTNOTIFIER_H
#define TOLVA_ZMQ_ZMQABSTRACTNOTIFIER_H

#include <string>

class CBlockIndex;
class CTransaction;
class CZMQAbstractNotifier;

typedef CZMQAbstractNotifier* (*CZMQNotifierFactory)();

/**
 * One ZeroMQ notification topic. The notification interface owns its notifiers, initializes
 * them with its context, calls the notify operation of an event and shuts a notifier down
 * before destroying it. Not thread-safe: every call must be serialised by the caller (the
 * validation signals raise them under cs_main).
 */
class CZMQAbstractNotifier
{
public:
    CZMQAbstractNotifier() : psocket(nullptr) {}
    virtual ~CZMQAbstractNotifier();

    /** A new notifier of class T with an empty type and address. */
    template <typename T>
    static CZMQAbstractNotifier* Create()
    {
        return new T();
    }

    std::string GetType() const { return type; }
    void SetType(const std::string& t) { type = t; }
    std::string GetAddress() const { return address; }
    void SetAddress(const std::string& a) { address = a; }
    /** Whether the notifier holds a publish socket (initialized and not shut down). */
    bool HasSocket() const { return psocket != nullptr; }

    /** Opens (or shares) the notifier's socket in pcontext; false when it cannot publish. */
    virtual bool Initialize(void* pcontext) = 0;
    /** Releases the socket; a notifier without one does nothing. */
    virtual void Shutdown() = 0;

    /** Each returns false when the notifier failed and must be dropped; true when it has nothing to send. */
    virtual bool NotifyBlock(const CBlockIndex* pindex);
    virtual bool NotifyTransaction(const CTransaction& tx);
    virtual bool NotifyTransactionLock(const CTransaction& tx);

protected:
    void* psocket;
    std::string type;
    std::string address;
};

#endif // TOLVA_ZMQ_ZMQABSTRACTNOTIFIER_H
