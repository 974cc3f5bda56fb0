#include "zmq/zmqnotificationinterface.h"

#include "zmq/zmqabstractnotifier.h"
#include "zmq/zmqpublishnotifier.h"

#include "main.h"
#include "sync.h"
#include "util.h"

#include <zmq.h>

#include <utility>
#include <vector>

CZMQNotificationInterface::CZMQNotificationInterface() : pcontext(nullptr)
{
}

CZMQNotificationInterface::~CZMQNotificationInterface()
{
    Shutdown();
    for (CZMQAbstractNotifier* notifier : notifiers) {
        // A notifier never initialized, or one whose bind failed, holds no socket already.
        notifier->Shutdown();
        delete notifier;
    }
    notifiers.clear();
}

CZMQNotificationInterface* CZMQNotificationInterface::CreateWithArguments(const std::map<std::string, std::string>& args)
{
    const std::vector<std::pair<std::string, CZMQNotifierFactory>> factories = {
        {"pubhashblock", CZMQAbstractNotifier::Create<CZMQPublishHashBlockNotifier>},
        {"pubhashtx", CZMQAbstractNotifier::Create<CZMQPublishHashTransactionNotifier>},
        {"pubhashtxlock", CZMQAbstractNotifier::Create<CZMQPublishHashTransactionLockNotifier>},
        {"pubrawblock", CZMQAbstractNotifier::Create<CZMQPublishRawBlockNotifier>},
        {"pubrawtx", CZMQAbstractNotifier::Create<CZMQPublishRawTransactionNotifier>},
        {"pubrawtxlock", CZMQAbstractNotifier::Create<CZMQPublishRawTransactionLockNotifier>},
    };

    std::list<CZMQAbstractNotifier*> list;
    for (const auto& factory : factories) {
        auto it = args.find("-zmq" + factory.first);
        if (it == args.end())
            continue;
        CZMQAbstractNotifier* notifier = factory.second();
        notifier->SetType(factory.first);
        notifier->SetAddress(it->second);
        list.push_back(notifier);
    }
    if (list.empty())
        return nullptr;

    CZMQNotificationInterface* notificationInterface = new CZMQNotificationInterface();
    notificationInterface->notifiers = list;
    if (!notificationInterface->Initialize()) {
        delete notificationInterface;
        return nullptr;
    }
    return notificationInterface;
}

bool CZMQNotificationInterface::Initialize()
{
    LogPrint("zmq", "zmq: Initialize notification interface\n");
    assert(!pcontext);

    pcontext = zmq_ctx_new();
    if (!pcontext) {
        zmqError("Unable to initialize context");
        return false;
    }
    zmq_ctx_set(pcontext, ZMQ_IO_THREADS, 1);

    for (CZMQAbstractNotifier* notifier : notifiers) {
        if (notifier->Initialize(pcontext)) {
            LogPrint("zmq", "  Notifier %s ready (address = %s)\n", notifier->GetType(), notifier->GetAddress());
        } else {
            LogPrint("zmq", "  Notifier %s failed (address = %s)\n", notifier->GetType(), notifier->GetAddress());
            return false;
        }
    }
    return true;
}

void CZMQNotificationInterface::Shutdown()
{
    LogPrint("zmq", "zmq: Shutdown notification interface\n");
    if (pcontext) {
        for (CZMQAbstractNotifier* notifier : notifiers) {
            LogPrint("zmq", "   Shutdown notifier %s at %s\n", notifier->GetType(), notifier->GetAddress());
            notifier->Shutdown();
        }
        zmq_ctx_term(pcontext);
        pcontext = nullptr;
    }
}

namespace {
/**
 * Runs notify on every notifier; one that fails, or whose shared socket was closed by a
 * sharer's failure, is shut down and dropped for the rest of the run.
 */
template <typename Function>
void ForEachNotifier(std::list<CZMQAbstractNotifier*>& notifiers, Function notify)
{
    for (auto it = notifiers.begin(); it != notifiers.end();) {
        CZMQAbstractNotifier* notifier = *it;
        if (notify(notifier) && notifier->HasSocket()) {
            ++it;
        } else {
            notifier->Shutdown();
            delete notifier;
            it = notifiers.erase(it);
        }
    }
}
} // namespace

// The sockets and the notifier list must never be used by two threads at once. Transactions
// arrive with cs_main held but tips and locks may not, so every event takes cs_main itself: one
// lock, always taken before anything the notifiers take.

void CZMQNotificationInterface::UpdatedBlockTip(const CBlockIndex* pindex)
{
    LOCK(cs_main);
    ForEachNotifier(notifiers, [pindex](CZMQAbstractNotifier* n) { return n->NotifyBlock(pindex); });
}

void CZMQNotificationInterface::SyncTransaction(const CTransaction& tx, const CBlock* /*pblock*/)
{
    LOCK(cs_main);
    ForEachNotifier(notifiers, [&tx](CZMQAbstractNotifier* n) { return n->NotifyTransaction(tx); });
}

void CZMQNotificationInterface::NotifyTransactionLock(const CTransaction& tx)
{
    LOCK(cs_main);
    ForEachNotifier(notifiers, [&tx](CZMQAbstractNotifier* n) { return n->NotifyTransactionLock(tx); });
}
