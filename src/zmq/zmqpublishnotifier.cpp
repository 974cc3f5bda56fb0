/*
 * Turns block, transaction and transaction-lock events into three-frame ZeroMQ messages. Each
 * notify operation builds a body, either a reversed hash or network serialization, and passes it
 * with its topic to SendMessage, which appends the notifier's own sequence number. Initialize must
 * succeed before anything can be sent; it binds a socket or borrows the one already open at the
 * same address. The file-wide endpoint map records who shares a socket, so an orderly shutdown
 * closes it with its last user, while a failed send closes it for all of them at once.
 */
#include "zmq/zmqpublishnotifier.h"

#include "blockstore.h"
#include "chain.h"
#include "crypto/common.h"
#include "main.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "serialize.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "version.h"

#include <zmq.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

namespace {
/** Endpoint text -> the publish notifiers bound to it; all of one endpoint share one socket. */
std::multimap<std::string, CZMQAbstractPublishNotifier*> mapPublishNotifiers;

// Topics go out without a terminating zero. ZeroMQ subscriptions match by prefix, so a subscriber
// to "hashtx" also receives "hashtxlock" messages from the same socket.
const char* const MSG_HASHBLOCK = "hashblock";
const char* const MSG_HASHTX = "hashtx";
const char* const MSG_HASHTXLOCK = "hashtxlock";
const char* const MSG_RAWBLOCK = "rawblock";
const char* const MSG_RAWTX = "rawtx";
const char* const MSG_RAWTXLOCK = "rawtxlock";

/** The hash in display order: most significant byte first. */
void ReversedHash(const uint256& hash, unsigned char out[32])
{
    // Byte 0 of the stored hash lands in out[31], byte 31 in out[0].
    for (unsigned int i = 0; i < 32; i++)
        out[31 - i] = hash.begin()[i];
}
} // namespace

void zmqError(const char* str)
{
    LogPrint("zmq", "zmq: Error: %s, errno=%s\n", str, zmq_strerror(errno));
}

int zmq_send_multipart(void* sock, const void* data, size_t size, ...)
{
    va_list args;
    va_start(args, size);
    while (true) {
        zmq_msg_t msg;
        if (zmq_msg_init_size(&msg, size) != 0) {
            zmqError("Unable to initialize ZMQ msg");
            va_end(args);
            return -1;
        }
        // An empty part skips the copy but still goes out as a zero-length frame.
        if (size > 0)
            memcpy(zmq_msg_data(&msg), data, size);

        // Fetched before sending because the flag depends on whether another part follows. From
        // SendMessage with a hash: the topic and the 32-byte body go with ZMQ_SNDMORE, then the
        // null pointer makes the 4-byte sequence number the final frame.
        data = va_arg(args, const void*);
        if (data)
            size = va_arg(args, size_t);

        if (zmq_msg_send(&msg, sock, data ? ZMQ_SNDMORE : 0) == -1) {
            zmqError("Unable to send ZMQ msg");
            zmq_msg_close(&msg);
            va_end(args);
            return -1;
        }
        zmq_msg_close(&msg);
        if (!data)
            break;
    }
    va_end(args);
    return 0;
}

bool CZMQAbstractPublishNotifier::Initialize(void* pcontext)
{
    assert(!psocket);

    // Addresses are compared as exact text. Entries exist only for bound sockets, so one found
    // here has a live socket to share; binding the endpoint a second time would fail.
    auto it = mapPublishNotifiers.find(address);
    if (it != mapPublishNotifiers.end()) {
        LogPrint("zmq", "zmq: Reusing socket for address %s\n", address);
        psocket = it->second->psocket;
        mapPublishNotifiers.insert(std::make_pair(address, this));
        return true;
    }

    psocket = zmq_socket(pcontext, ZMQ_PUB);
    if (!psocket) {
        zmqError("Failed to create socket");
        return false;
    }
    if (zmq_bind(psocket, address.c_str()) != 0) {
        // Logged before zmq_close, which could change errno. The pointer is then cleared because
        // the base destructor asserts that no socket is left.
        zmqError("Failed to bind address");
        zmq_close(psocket);
        psocket = nullptr;
        return false;
    }
    mapPublishNotifiers.insert(std::make_pair(address, this));
    return true;
}

void CZMQAbstractPublishNotifier::Shutdown()
{
    // Also the path after a failed send, which has already cleared the pointer, removed the map
    // entries and closed the socket.
    if (!psocket)
        return;

    // Counted before this entry is erased, so 1 means the last user. With three sharers the counts
    // are 3, 2, 1 and only the third call closes.
    const size_t nCount = mapPublishNotifiers.count(address);
    auto range = mapPublishNotifiers.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            mapPublishNotifiers.erase(it);
            break;
        }
    }

    if (nCount == 1) {
        LogPrint("zmq", "Close socket at address %s\n", address);
        // Zero linger discards unsent messages; otherwise zmq_ctx_term could block waiting for
        // them.
        int linger = 0;
        zmq_setsockopt(psocket, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(psocket);
    }
    psocket = nullptr;
}

bool CZMQAbstractPublishNotifier::SendMessage(const char* command, const void* data, size_t size)
{
    if (!psocket)
        return false;

    unsigned char msgseq[sizeof(uint32_t)];
    // The first message carries 0; number 257 is sent as bytes 01 01 00 00. The unsigned counter
    // wraps to 0 after 4294967295.
    WriteLE32(&msgseq[0], nSequence);
    if (zmq_send_multipart(psocket, command, strlen(command), data, size, msgseq, (size_t)sizeof(uint32_t), (const void*)nullptr) == -1) {
        // Frames already queued would prefix whatever a sharer sends next, so nobody may use
        // this socket again: detach every notifier of the address and close it once.
        void* pdead = psocket;
        // The range includes this notifier, hence the saved pointer. Sharers are left without a
        // socket, and the interface drops them when it next checks HasSocket.
        auto range = mapPublishNotifiers.equal_range(address);
        for (auto it = range.first; it != range.second; ++it)
            it->second->psocket = nullptr;
        mapPublishNotifiers.erase(range.first, range.second);
        LogPrint("zmq", "Close socket at address %s\n", address);
        int linger = 0;
        zmq_setsockopt(pdead, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(pdead);
        return false;
    }
    nSequence++;
    return true;
}

bool CZMQPublishHashBlockNotifier::NotifyBlock(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint("zmq", "zmq: Publish hashblock %s\n", hash.GetHex());
    unsigned char data[32];
    ReversedHash(hash, data);
    return SendMessage(MSG_HASHBLOCK, data, 32);
}

bool CZMQPublishHashTransactionNotifier::NotifyTransaction(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    LogPrint("zmq", "zmq: Publish hashtx %s\n", hash.GetHex());
    unsigned char data[32];
    ReversedHash(hash, data);
    return SendMessage(MSG_HASHTX, data, 32);
}

bool CZMQPublishHashTransactionLockNotifier::NotifyTransactionLock(const CTransaction& tx)
{
    const uint256 hash = tx.GetHash();
    LogPrint("zmq", "zmq: Publish hashtxlock %s\n", hash.GetHex());
    unsigned char data[32];
    ReversedHash(hash, data);
    return SendMessage(MSG_HASHTXLOCK, data, 32);
}

bool CZMQPublishRawBlockNotifier::NotifyBlock(const CBlockIndex* pindex)
{
    LogPrint("zmq", "zmq: Publish rawblock %s\n", pindex->GetBlockHash().GetHex());
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    {
        LOCK(cs_main);
        CBlock block;
        // The index entry does not hold the transactions, so the block is read back. A failed read
        // returns false like a failed send, and the interface then drops this notifier.
        if (!ReadBlockFromDisk(block, pindex)) {
            zmqError("Can't read block from disk");
            return false;
        }
        ss << block;
    }
    return SendMessage(MSG_RAWBLOCK, &(*ss.begin()), ss.size());
}

bool CZMQPublishRawTransactionNotifier::NotifyTransaction(const CTransaction& tx)
{
    LogPrint("zmq", "zmq: Publish rawtx %s\n", tx.GetHash().GetHex());
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    // The bytes are copied into ZeroMQ's own message before SendMessage returns, so the local
    // stream may be destroyed afterwards.
    return SendMessage(MSG_RAWTX, &(*ss.begin()), ss.size());
}

bool CZMQPublishRawTransactionLockNotifier::NotifyTransactionLock(const CTransaction& tx)
{
    LogPrint("zmq", "zmq: Publish rawtxlock %s\n", tx.GetHash().GetHex());
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    // Same body as rawtx; only the topic tells subscribers that this is a lock.
    ss << tx;
    return SendMessage(MSG_RAWTXLOCK, &(*ss.begin()), ss.size());
}
