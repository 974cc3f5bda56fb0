#ifndef TOLVA_ZMQ_ZMQPUBLISHNOTIFIER_H
#define TOLVA_ZMQ_ZMQPUBLISHNOTIFIER_H

#include "zmq/zmqabstractnotifier.h"

#include <cstddef>
#include <cstdint>

/**
 * A notifier that publishes on a ZeroMQ PUB socket bound to its address. Notifiers naming the
 * same address share the socket of the first one; each counts its own messages. A message is
 * three frames: the topic, the body and the notifier's sequence number (4 bytes, little-endian)
 * before this message. Same threading contract as its base.
 */
class CZMQAbstractPublishNotifier : public CZMQAbstractNotifier
{
public:
    CZMQAbstractPublishNotifier() : nSequence(0) {}

    bool Initialize(void* pcontext) override;
    void Shutdown() override;

    /**
     * Sends the topic command, the body and the sequence number as one multipart message. On
     * success the sequence goes up by one. On failure the shared socket may hold a partial
     * message, so it is closed for every notifier that uses it, and false is returned.
     */
    bool SendMessage(const char* command, const void* data, size_t size);

    uint32_t GetSequence() const { return nSequence; }

private:
    uint32_t nSequence;
};

class CZMQPublishHashBlockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlock(const CBlockIndex* pindex) override;
};

class CZMQPublishHashTransactionNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransaction(const CTransaction& tx) override;
};

class CZMQPublishHashTransactionLockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransactionLock(const CTransaction& tx) override;
};

class CZMQPublishRawBlockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlock(const CBlockIndex* pindex) override;
};

class CZMQPublishRawTransactionNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransaction(const CTransaction& tx) override;
};

class CZMQPublishRawTransactionLockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransactionLock(const CTransaction& tx) override;
};

/** Logs (category "zmq") the text with ZeroMQ's description of the current error number. */
void zmqError(const char* str);

/**
 * Sends (data, size) pairs as one multipart message; the variable part holds further
 * (const void*, size_t) pairs ended by a null data pointer. 0 on success, -1 on failure.
 */
int zmq_send_multipart(void* sock, const void* data, size_t size, ...);

#endif // TOLVA_ZMQ_ZMQPUBLISHNOTIFIER_H
