/*
 * Checks ZeroMQ publishing over loopback TCP: notifiers send, a real subscriber socket reads the
 * frames back, and the tests compare topic, body and sequence number. A test that reads messages
 * first creates the interface, then connects a CSubscriber and raises hashblock probes until one
 * arrives, because a publisher drops what nobody has subscribed to yet. Those probes use up
 * hashblock sequence numbers, so their count is carried into the later checks. Receive() turns
 * silence into an empty result, so a missing message fails a check instead of hanging the test.
 */
#include "zmq/zmqnotificationinterface.h"
#include "zmq/zmqpublishnotifier.h"

#include "test/chain_harness.h"

#include "chain.h"
#include "main.h"
#include "primitives/transaction.h"
#include "streams.h"
#include "txaccept.h"
#include "txmempool.h"
#include "uint256.h"
#include "utilstrencodings.h"
#include "validationinterface.h"
#include "version.h"

#include <gtest/gtest.h>
#include <zmq.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/** A TCP port on 127.0.0.1 that nothing listens on at the moment. */
int FreeLoopbackPort()
{
    boost::asio::io_context io;
    // Port 0 lets the system pick an unused port. The acceptor closes when the function returns,
    // which leaves the port free for a publisher to bind.
    boost::asio::ip::tcp::acceptor acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

std::string LoopbackEndpoint()
{
    return "tcp://127.0.0.1:" + std::to_string(FreeLoopbackPort());
}

typedef std::vector<std::string> Frames;

/** One multipart message, or no frames when nothing arrived within the socket's receive time-out. */
Frames Receive(void* sub)
{
    Frames frames;
    while (true) {
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        if (zmq_msg_recv(&msg, sub, 0) == -1) {
            zmq_msg_close(&msg);
            return {};
        }
        // Copies the bytes with their explicit length, since bodies are binary and may contain
        // zeros. The copy and the "more" flag must both be taken before zmq_msg_close() releases
        // the message.
        frames.emplace_back(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
        const bool fMore = zmq_msg_more(&msg);
        zmq_msg_close(&msg);
        if (!fMore)
            return frames;
    }
}

std::string LE32(uint32_t n)
{
    // Least significant byte first, the form in which the sequence frame is compared: 258 (0x0102)
    // becomes the bytes 02 01 00 00.
    return std::string{char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
}

std::string DisplayBytes(const uint256& hash)
{
    // GetHex() prints a hash with its last stored byte first, so parsing that text back gives the
    // bytes in reversed, displayed order.
    std::vector<unsigned char> v = ParseHex(hash.GetHex());
    return std::string(v.begin(), v.end());
}

/** A subscriber to every topic of an endpoint, with a short receive time-out. */
class CSubscriber
{
public:
    explicit CSubscriber(const std::string& endpoint)
    {
        ctx = zmq_ctx_new();
        sub = zmq_socket(ctx, ZMQ_SUB);
        // Milliseconds. This bounds each wait in Receive(), and with it the 50 rounds of
        // Synchronise() to about 10 s.
        int timeout = 200;
        zmq_setsockopt(sub, ZMQ_RCVTIMEO, &timeout, sizeof(timeout));
        zmq_setsockopt(sub, ZMQ_SUBSCRIBE, "", 0);
        // A non-fatal check, because the fatal ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_EQ(0, zmq_connect(sub, endpoint.c_str()));
    }
    ~CSubscriber()
    {
        // Zero linger and closing the socket first keep zmq_ctx_term() from blocking: it waits
        // until every socket of the context is closed.
        int linger = 0;
        zmq_setsockopt(sub, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(sub);
        zmq_ctx_term(ctx);
    }
    /**
     * A subscription reaches the publisher some time after connecting. Raises probe until one
     * message arrives (at most 10 s) and returns how many were sent; later messages are then seen.
     */
    template <typename Probe>
    int Synchronise(Probe probe)
    {
        for (int i = 1; i <= 50; i++) {
            probe();
            if (!Receive(sub).empty()) {
                // Drain the other probes still in flight.
                while (!Receive(sub).empty()) {}
                // The count includes probes sent before the subscription took effect. If the third
                // probe is the first to arrive, 3 is returned: the publisher has used numbers 0 to
                // 2 and its next message carries 3.
                return i;
            }
        }
        ADD_FAILURE() << "subscription never reached the publisher";
        return 0;
    }
    void* sub;

private:
    void* ctx;
};

CTransaction MakeTx(uint32_t n)
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    // Both the spent outpoint and the output value depend on n, so different n give transactions
    // with different hashes.
    mtx.vin[0].prevout = COutPoint(uint256(0x1234 + n), n);
    mtx.vout.resize(1);
    mtx.vout[0].nValue = n;
    return CTransaction(mtx);
}

std::string NetworkBytes(const CTransaction& tx)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return ss.str();
}

} // namespace

TEST(zmq_tests, no_option_creates_no_interface)
{
    // One option has nothing to do with ZeroMQ and the other only resembles a publishing option,
    // so neither yields a notifier and the result is null.
    std::map<std::string, std::string> args = {{"-rpcport", "1"}, {"-zmqpubunknown", "tcp://127.0.0.1:1"}};
    EXPECT_EQ(nullptr, CZMQNotificationInterface::CreateWithArguments(args));
}

// Two topics on one endpoint: one socket, separate counters from 0, byte-reversed hash bodies.
TEST(zmq_tests, shared_socket_counts_each_topic_separately)
{
    const std::string endpoint = LoopbackEndpoint();
    std::unique_ptr<CZMQNotificationInterface> iface(CZMQNotificationInterface::CreateWithArguments(
        {{"-zmqpubhashtx", endpoint}, {"-zmqpubrawtx", endpoint}, {"-zmqpubhashblock", endpoint}}));
    ASSERT_TRUE(iface);
    CSubscriber subscriber(endpoint);

    CBlockIndex index;
    const uint256 hashBlock(0xabcdef);
    index.phashBlock = &hashBlock;
    // Probing with block tips only leaves the hashtx and rawtx counters at 0, which the loop below
    // relies on.
    const int nProbes = subscriber.Synchronise([&] { iface->UpdatedBlockTip(&index); });
    ASSERT_GT(nProbes, 0);

    for (uint32_t n = 0; n < 3; n++) {
        const CTransaction tx = MakeTx(n);
        iface->SyncTransaction(tx, nullptr);
        // One event yields two messages on the shared socket, and they are read in a fixed order:
        // the hash first, then the raw transaction.
        Frames hash = Receive(subscriber.sub);
        Frames raw = Receive(subscriber.sub);
        ASSERT_EQ(3u, hash.size());
        ASSERT_EQ(3u, raw.size());
        EXPECT_EQ("hashtx", hash[0]);
        EXPECT_EQ(DisplayBytes(tx.GetHash()), hash[1]);
        // The body read from front to back is already the displayed hash, so a subscriber need not
        // reverse it.
        EXPECT_EQ(HexStr(hash[1].begin(), hash[1].end()), tx.GetHash().GetHex());
        EXPECT_EQ(LE32(n), hash[2]);
        EXPECT_EQ("rawtx", raw[0]);
        EXPECT_EQ(NetworkBytes(tx), raw[1]);
        EXPECT_EQ(LE32(n), raw[2]);
    }

    iface->UpdatedBlockTip(&index);
    Frames block = Receive(subscriber.sub);
    ASSERT_EQ(3u, block.size());
    EXPECT_EQ("hashblock", block[0]);
    EXPECT_EQ(DisplayBytes(hashBlock), block[1]);
    // The probes took numbers 0 to nProbes - 1. The six transaction messages in between did not
    // advance this counter.
    EXPECT_EQ(LE32(nProbes), block[2]);
}

// One endpoint that cannot be bound disables every notifier, and the good ones release their sockets.
TEST(zmq_tests, bind_failure_disables_all_and_frees_sockets)
{
    const std::string good = LoopbackEndpoint();
    boost::asio::io_context io;
    // Holds its port for the whole test, so the publisher's bind to that address has to fail.
    boost::asio::ip::tcp::acceptor taken(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const std::string busy = "tcp://127.0.0.1:" + std::to_string(taken.local_endpoint().port());

    EXPECT_EQ(nullptr, CZMQNotificationInterface::CreateWithArguments(
                           {{"-zmqpubhashblock", good}, {"-zmqpubhashtx", busy}, {"-zmqpubrawtx", good}}));
    // The good endpoint is free again: a new interface binds it.
    std::unique_ptr<CZMQNotificationInterface> iface(CZMQNotificationInterface::CreateWithArguments({{"-zmqpubhashblock", good}}));
    EXPECT_TRUE(iface);
}

// A failed send leaves the shared socket unusable, so every notifier on it lets go of it.
TEST(zmq_tests, failed_send_closes_the_socket_for_all_sharers)
{
    void* ctx = zmq_ctx_new();
    const std::string endpoint = LoopbackEndpoint();
    CZMQPublishHashTransactionNotifier first;
    CZMQPublishRawTransactionNotifier second;
    CZMQPublishHashBlockNotifier other;
    // Two notifiers with the same address share one socket, while the third gets an address, and
    // so a socket, of its own.
    first.SetAddress(endpoint);
    second.SetAddress(endpoint);
    other.SetAddress(LoopbackEndpoint());
    ASSERT_TRUE(first.Initialize(ctx));
    ASSERT_TRUE(second.Initialize(ctx));
    ASSERT_TRUE(other.Initialize(ctx));
    const CTransaction tx = MakeTx(1);
    EXPECT_TRUE(first.NotifyTransaction(tx));
    EXPECT_EQ(1u, first.GetSequence());

    // Sends on a shut-down context fail once the socket has seen the shutdown (soon, not at once).
    zmq_ctx_shutdown(ctx);
    bool fFailed = false;
    for (int i = 0; i < 200 && !fFailed; i++) {
        const uint32_t nBefore = first.GetSequence();
        fFailed = !first.NotifyTransaction(tx);
        // The sequence number advances only when a send succeeds; the failing call must leave it
        // unchanged.
        EXPECT_EQ(nBefore + (fFailed ? 0 : 1), first.GetSequence());
        if (!fFailed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fFailed);
    EXPECT_FALSE(first.HasSocket());
    // The second notifier has not sent anything itself. It loses its socket because the first one
    // failed on it, whereas the notifier on the other endpoint keeps its own.
    EXPECT_FALSE(second.HasSocket());
    EXPECT_FALSE(second.NotifyTransaction(tx));
    EXPECT_TRUE(other.HasSocket());

    // Each notifier must let go of its socket before zmq_ctx_term(), which would otherwise wait
    // forever for the one still open.
    first.Shutdown();
    second.Shutdown();
    other.Shutdown();
    EXPECT_EQ(0, zmq_ctx_term(ctx));
}

// End to end through the validation signals: pool acceptance and a connected block publish.
TEST(zmq_tests, pool_and_block_events_publish_hashes)
{
    CChainHarness harness;
    const int nMaturity = Params().CoinbaseMaturity();
    // Mines one block more than the maturity, so that the coinbase of block 1 can be spent below.
    for (int i = 0; i <= nMaturity; i++)
        ASSERT_TRUE(harness.MineBlock());

    const std::string endpoint = LoopbackEndpoint();
    std::unique_ptr<CZMQNotificationInterface> iface(CZMQNotificationInterface::CreateWithArguments(
        {{"-zmqpubhashtx", endpoint}, {"-zmqpubhashblock", endpoint}}));
    ASSERT_TRUE(iface);
    CSubscriber subscriber(endpoint);
    CBlockIndex* pindexProbe = harness.Tip();
    const int nProbes = subscriber.Synchronise([&] { iface->UpdatedBlockTip(pindexProbe); });
    ASSERT_GT(nProbes, 0);
    // Registered only after mining and probing. Earlier blocks would have published transaction
    // hashes, and the first hashtx message below could not be expected to carry number 0.
    RegisterValidationInterface(iface.get());

    CTransaction txFund;
    {
        LOCK(cs_main);
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[1]));
        txFund = block.vtx[0];
    }
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(txFund.GetHash(), 0);
    mtx.vout.resize(1);
    mtx.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
    // The hundredth of a coin left out of the output is the transaction's fee.
    mtx.vout[0].nValue = txFund.vout[0].nValue - COIN / 100;
    const CTransaction tx(mtx);
    {
        LOCK(cs_main);
        CValidationState state;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, state, tx, false, nullptr)) << state.GetReason();
    }
    Frames accepted = Receive(subscriber.sub);
    ASSERT_EQ(3u, accepted.size());
    EXPECT_EQ("hashtx", accepted[0]);
    EXPECT_EQ(DisplayBytes(tx.GetHash()), accepted[1]);
    EXPECT_EQ(LE32(0), accepted[2]);

    ASSERT_TRUE(harness.MineBlock({mtx}));
    const uint256 hashTip = harness.Tip()->GetBlockHash();
    std::set<std::string> setTxBodies;
    // Number 0 went to the pool acceptance above, so the hashes published for the block continue
    // from 1.
    uint32_t nNextTxSequence = 1;
    bool fBlockSeen = false;
    // The block announces its transactions, the coinbase among them, before its own hash. Reading
    // therefore goes on until hashblock arrives, collecting the transaction bodies, with 20
    // messages as the upper limit.
    for (int i = 0; i < 20 && !fBlockSeen; i++) {
        Frames frames = Receive(subscriber.sub);
        ASSERT_EQ(3u, frames.size());
        if (frames[0] == "hashtx") {
            EXPECT_EQ(LE32(nNextTxSequence++), frames[2]);
            setTxBodies.insert(frames[1]);
        } else {
            EXPECT_EQ("hashblock", frames[0]);
            EXPECT_EQ(DisplayBytes(hashTip), frames[1]);
            EXPECT_EQ(LE32(nProbes), frames[2]);
            fBlockSeen = true;
        }
    }
    EXPECT_TRUE(fBlockSeen);
    EXPECT_EQ(1u, setTxBodies.count(DisplayBytes(tx.GetHash())));

    // Unregister before destroying the interface, or later validation signals would call into a
    // deleted object.
    UnregisterValidationInterface(iface.get());
    iface.reset();
    LOCK(cs_main);
    // The block took the transaction out of the pool again.
    EXPECT_FALSE(mempool.exists(tx.GetHash()));
}
