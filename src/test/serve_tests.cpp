/*
 * Drives the parts of a node that send data to peers: answering "getdata", relaying transactions
 * and inventory, and the regular send pass with its pings, addresses, block requests and timeouts.
 * Each peer is a real CNode on one end of a local socket pair, and the test reads and decodes the
 * bytes on the other end. A test sets up global state under its lock, calls the function on its
 * own thread, and then compares messages, queues and flags. ServeTest runs on a harness chain with
 * stored blocks, DownloadTest on bare headers that still have to be fetched. The tables are shared
 * by the whole process, so the fixtures and some tests clear them at the end.
 */
#include "main.h"

#include "blockstore.h"
#include "bloom.h"
#include "chainparams.h"
#include "flashlock.h"
#include "hash.h"
#include "merkleblock.h"
#include "net.h"
#include "netbase.h"
#include "protocol.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "txaccept.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "validationstate.h"
#include "veilmix.h"
#include "version.h"
#include "test/chain_harness.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A transaction of its own, unrelated to any chain; n makes it distinct. */
CTransaction LooseTransaction(int n)
{
    // The input names an output that no chain here holds, so this transaction would not pass
    // validation and has to be put into the stores directly. Both the output index and the value
    // depend on n, which gives each n its own hash.
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(uint256(std::string("aa")), (uint32_t)n);
    mtx.vout.resize(1);
    mtx.vout[0].nValue = 1000 + n;
    mtx.vout[0].scriptPubKey = CScript() << OP_TRUE;
    return CTransaction(mtx);
}

} // namespace

TEST(ServeTests, AlreadyHaveLooksInTheStoreOfEachKind)
{
    CChainHarness harness;
    ASSERT_TRUE(harness.MineBlock());
    CBlock blockTip;
    // The coinbase of this block supplies a transaction that is known only through the coins it
    // left in the tip's coin set.
    ASSERT_TRUE(ReadBlockFromDisk(blockTip, harness.Tip()));

    const CTransaction txPool = LooseTransaction(1);
    const CTransaction txOrphan = LooseTransaction(2);
    const CTransaction txLock = LooseTransaction(3);
    const CTransaction txLockRejected = LooseTransaction(4);
    const uint256 hashVote(std::string("01"));
    const uint256 hashSpork(std::string("02"));
    const uint256 hashMix(std::string("03"));
    const uint256 hashNowhere(std::string("04"));

    // Held to the end of the test, so the table changes, the lookups and the cleanup run as one
    // unit. cs_mapSporks is taken inside it.
    LOCK(cs_main);
    // addUnchecked skips validation, which the loose transaction would fail because its input does
    // not exist.
    mempool.addUnchecked(txPool.GetHash(), CTxMemPoolEntry(txPool, 0, GetTime(), 0, 1));
    mapOrphanTransactions[txOrphan.GetHash()] = COrphanTx{txOrphan, 0};
    mapTxLockReq[txLock.GetHash()] = txLock;
    // A rejected lock request counts as held as well, so that it is not fetched again.
    mapTxLockReqRejected[txLockRejected.GetHash()] = txLockRejected;
    mapTxLockVote[hashVote] = CConsensusVote();
    {
        LOCK(cs_mapSporks);
        mapSporks[hashSpork] = CSporkMessage(10001, 1, 2);
    }
    mapVeilmixBroadcastTxes[hashMix] = CVeilmixBroadcastTx();

    // Here fHave = true means that the item need not be requested. That is why kinds the node does
    // not know or ask for are listed as true although nothing is stored for them.
    const struct {
        CInv inv;
        bool fHave;
    } vCases[] = {
        {CInv(MSG_TX, txPool.GetHash()), true},
        {CInv(MSG_TX, txOrphan.GetHash()), true},
        {CInv(MSG_TX, blockTip.vtx[0].GetHash()), true}, // unspent coins in the tip's coin set
        {CInv(MSG_TX, hashNowhere), false},
        {CInv(MSG_BLOCK, harness.Tip()->GetBlockHash()), true},
        {CInv(MSG_BLOCK, hashNowhere), false},
        {CInv(MSG_TX_LOCK_REQUEST, txLock.GetHash()), true},
        {CInv(MSG_TX_LOCK_REQUEST, txLockRejected.GetHash()), true},
        {CInv(MSG_TX_LOCK_REQUEST, hashNowhere), false},
        {CInv(MSG_TX_LOCK_VOTE, hashVote), true},
        {CInv(MSG_TX_LOCK_VOTE, hashNowhere), false},
        {CInv(MSG_SPORK, hashSpork), true},
        {CInv(MSG_SPORK, hashNowhere), false},
        {CInv(MSG_VMTX, hashMix), true},
        {CInv(MSG_VMTX, hashNowhere), false},
        // The stores of the masternode list, payment votes and budget are empty.
        {CInv(MSG_MN_WINNER, hashNowhere), false},
        {CInv(MSG_MN_BUDGET_VOTE, hashNowhere), false},
        {CInv(MSG_MN_BUDGET_PROPOSAL, hashNowhere), false},
        {CInv(MSG_MN_BUDGET_FINALIZED, hashNowhere), false},
        {CInv(MSG_MN_BUDGET_FINALIZED_VOTE, hashNowhere), false},
        {CInv(MSG_MN_ANNOUNCE, hashNowhere), false},
        {CInv(MSG_MN_PING, hashNowhere), false},
        // Kinds that are never requested.
        {CInv(MSG_FILTERED_BLOCK, hashNowhere), true},
        {CInv(MSG_MN_SCAN_ERROR, hashNowhere), true},
        {CInv(MSG_MN_QUORUM, hashNowhere), true},
        {CInv(0, hashNowhere), true},
        {CInv(17, hashNowhere), true},
        {CInv(40, hashNowhere), true},
        {CInv(-1, hashNowhere), true},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(AlreadyHave(c.inv), c.fHave) << c.inv.type;

    // The pool hands back what it removed through this list; the test has no use for it. The
    // stores below outlive the test, so whatever was put in must be taken out again.
    std::list<CTransaction> removed;
    mempool.remove(txPool, removed);
    mapOrphanTransactions.erase(txOrphan.GetHash());
    mapTxLockReq.clear();
    mapTxLockReqRejected.clear();
    mapTxLockVote.clear();
    {
        LOCK(cs_mapSporks);
        mapSporks.clear();
    }
    mapVeilmixBroadcastTxes.clear();
}

namespace {

/** One message the node sent to a scripted peer. */
struct CSentMessage {
    // The command from the header. Read has already checked the header and checksum, and the
    // payload holds only the body.
    std::string strCommand;
    // Extracting from this stream consumes it; pass it to Decode, which works on a copy, to keep
    // it readable.
    CDataStream payload;
    CSentMessage(const std::string& strCommandIn, const std::vector<char>& vPayload)
        : strCommand(strCommandIn), payload(vPayload, SER_NETWORK, PROTOCOL_VERSION) {}
};

/**
 * The far end of a connection: a peer object of the node under test on one end of a socket pair,
 * listed in vNodes, and the test reading the other end. The object is inbound, so nothing is sent
 * on its creation; the handshake is taken as done at the given version.
 */
class CScriptedPeer
{
public:
    // Created and deleted by this object, which also holds one reference on it for its whole life.
    CNode* pnode;

    CScriptedPeer(const std::string& strAddr, int nVersion)
    {
        // Both ends live in this process and no network is touched. strAddr is only the address
        // the node believes the peer has.
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        SOCKET hNode = fds[0];
        // The same thread fills one end and drains the other, so a send that blocked on a full
        // socket would never return.
        SetSocketNonBlocking(hNode, true);
        hPeer = fds[1];
        pnode = new CNode(hNode, CAddress(CService(strAddr, Params().GetDefaultPort())), "", true);
        pnode->AddRef();
        pnode->nVersion = nVersion;
        pnode->fSuccessfullyConnected = true;
        {
            LOCK(pnode->cs_vSend);
            // The version used for sending is kept between INIT_PROTO_VERSION and
            // PROTOCOL_VERSION: a peer created with version 0 gets INIT_PROTO_VERSION, and one
            // newer than the node gets PROTOCOL_VERSION.
            pnode->ssSend.SetVersion(std::max(std::min(nVersion, PROTOCOL_VERSION), INIT_PROTO_VERSION));
        }
        LOCK(cs_vNodes);
        // Listed last, when the object is completely set up, because relay functions reach peers
        // through vNodes.
        vNodes.push_back(pnode);
    }

    // The peer leaves vNodes before it is deleted, so no walk over the list can meet a dead
    // pointer. Only the test's end of the pair is closed here.
    ~CScriptedPeer()
    {
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        }
        pnode->Release();
        delete pnode;
        close(hPeer);
    }

    // A copy would delete the same node and close the same descriptor a second time.
    CScriptedPeer(const CScriptedPeer&) = delete;
    CScriptedPeer& operator=(const CScriptedPeer&) = delete;

    // The tests hold cs_main around this call and their use of the reference. The state exists
    // only if the node signals were connected before the peer was created; otherwise the assertion
    // stops the run.
    CNodeState& State() const
    {
        CNodeState* pstate = ::State(pnode->GetId());
        assert(pstate != nullptr);
        return *pstate;
    }

    /** Every message the node has sent since the last call, in order. */
    std::vector<CSentMessage> Read()
    {
        // What the socket did not take at once waits in the send queue; flush it as the socket
        // thread would while reading.
        for (int i = 0; i < 10000; i++) {
            // Tells whether messages still wait in the node after this flush. An empty socket
            // alone does not mean the end, since a large block may exceed what the socket holds.
            bool fQueued;
            {
                LOCK(pnode->cs_vSend);
                if (!pnode->vSendMsg.empty())
                    SocketSendData(pnode);
                fQueued = !pnode->vSendMsg.empty();
            }
            char buf[65536];
            // Does not wait. Each chunk taken makes room in the socket, so the loop goes back and
            // flushes more of the queue before looking again.
            ssize_t n = recv(hPeer, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0) {
                vBuffer.insert(vBuffer.end(), buf, buf + n);
                continue;
            }
            // Finished only when the socket had nothing to read and the queue was empty too.
            if (!fQueued)
                break;
            // Waits at most 10 ms for data. Together with the bounded loop count this ends the
            // read even if the queue never drains.
            struct pollfd pfd = {hPeer, POLLIN, 0};
            poll(&pfd, 1, 10);
        }

        std::vector<CSentMessage> vMessages;
        const size_t nHeader = CMessageHeader::HEADER_SIZE;
        // Cuts the collected bytes into messages: a header of fixed size, then as many payload
        // bytes as the header states.
        while (vBuffer.size() >= nHeader) {
            CDataStream ssHeader(std::vector<char>(vBuffer.begin(), vBuffer.begin() + nHeader), SER_NETWORK, PROTOCOL_VERSION);
            CMessageHeader hdr;
            ssHeader >> hdr;
            EXPECT_TRUE(hdr.IsValid());
            // The rest of this message has not arrived. The bytes stay in the buffer, and the
            // check after the loop reports them.
            if (vBuffer.size() < nHeader + hdr.nMessageSize)
                break;
            std::vector<char> vPayload(vBuffer.begin() + nHeader, vBuffer.begin() + nHeader + hdr.nMessageSize);
            // The header's checksum is the first four bytes of this hash over the payload alone.
            const uint256 hash = Hash(vPayload.begin(), vPayload.end());
            unsigned int nChecksum = 0;
            memcpy(&nChecksum, hash.begin(), sizeof(nChecksum));
            EXPECT_EQ(nChecksum, hdr.nChecksum);
            vMessages.emplace_back(hdr.GetCommand(), vPayload);
            // The message was copied out above, so its bytes can go and the next header moves to
            // the front.
            vBuffer.erase(vBuffer.begin(), vBuffer.begin() + nHeader + hdr.nMessageSize);
        }
        EXPECT_TRUE(vBuffer.empty()) << "a message arrived incomplete";
        return vMessages;
    }

    /** The commands of what the node sent since the last read. */
    std::vector<std::string> ReadCommands()
    {
        // This uses up the payloads as well. A test that needs them should call Read and pass the
        // result to CommandsOf.
        std::vector<std::string> vCommands;
        for (const CSentMessage& msg : Read())
            vCommands.push_back(msg.strCommand);
        return vCommands;
    }

    // Places the items where a received "getdata" would leave them. Nothing is answered until
    // ProcessGetData runs, and items left over from an earlier call stay in front.
    void GetData(const std::vector<CInv>& vInv)
    {
        pnode->vRecvGetData.insert(pnode->vRecvGetData.end(), vInv.begin(), vInv.end());
    }

    // Runs one send pass for this peer with its send lock held. Passing true makes it a trickle
    // pass, which also sends waiting addresses and held-back transactions.
    bool SendPass(bool fSendTrickle)
    {
        LOCK(pnode->cs_vSend);
        return SendMessages(pnode, fSendTrickle);
    }

    // Returns a copy made under the lock, so the result does not change when a later pass empties
    // the queue.
    std::vector<CInv> QueuedInventory()
    {
        LOCK(pnode->cs_inventory);
        return pnode->vInventoryToSend;
    }

private:
    int hPeer;
    // Bytes received but not yet cut into messages. It is empty again after a read that ended on a
    // message boundary.
    std::vector<char> vBuffer;
};

// Takes the payload by value, so the caller's stream is left unread and can be decoded again.
// Bytes left over fail the test, which catches a record that is shorter than what was sent.
template <typename T>
T Decode(CDataStream payload)
{
    T obj;
    payload >> obj;
    EXPECT_TRUE(payload.empty()) << "payload longer than its record";
    return obj;
}

/** Inventory items as comparable (type, hash) pairs. */
std::vector<std::pair<int, uint256>> Items(const std::vector<CInv>& vInv)
{
    // Standard pairs can be compared and ordered, so whole lists can be checked with one EXPECT_EQ
    // and items can be kept in a set.
    std::vector<std::pair<int, uint256>> v;
    for (const CInv& inv : vInv)
        v.emplace_back(inv.type, inv.hash);
    return v;
}

std::vector<std::pair<int, uint256>> DecodeInv(const CDataStream& payload)
{
    return Items(Decode<std::vector<CInv>>(payload));
}

/**
 * Scripted peers of the node under test with the node signals connected, so that each peer has
 * its chain-side state. Every process-wide table the tests touch is restored afterwards.
 */
class PeerTest : public ::testing::Test
{
protected:
    // Held through pointers so that the references AddPeer returned stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<CScriptedPeer>> vPeers;

    // The signals must be connected before the first AddPeer, since creating a node is what gives
    // it its chain-side state.
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        RegisterNodeSignals(GetNodeSignals());
    }

    // The order matters: the peers are deleted while the signals are still connected, so their
    // state is taken down with them. Disconnecting first would leave it behind for the next test.
    void TearDown() override
    {
        // The peers' states go with them (in-flight blocks, sync and download counts).
        vPeers.clear();
        UnregisterNodeSignals(GetNodeSignals());
        {
            // The map and its list of expiry times describe the same entries and are cleared
            // together.
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        CNode::ClearBanned();
        // Zero switches the mock clock off again, so later tests see real time.
        SetMockTime(0);
        mapArgs = mapArgsSaved;
    }

    // The default version is the node's own; pass another one to get an older peer or, with 0, one
    // that has not sent its version.
    CScriptedPeer& AddPeer(const std::string& strAddr, int nVersion = PROTOCOL_VERSION)
    {
        vPeers.emplace_back(new CScriptedPeer(strAddr, nVersion));
        return *vPeers.back();
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
};

/** Scripted peers of a node with a harness chain. */
class ServeTest : public PeerTest
{
protected:
    std::unique_ptr<CChainHarness> pharness;

    // The chain is created before the peers and taken down after them.
    void SetUp() override
    {
        pharness.reset(new CChainHarness());
        PeerTest::SetUp();
    }

    // Peers go first, then the transactions added to the global pool, and the chain last.
    void TearDown() override
    {
        PeerTest::TearDown();
        {
            LOCK(cs_main);
            std::list<CTransaction> removed;
            for (const CTransaction& tx : vPoolTxs)
                mempool.remove(tx, removed);
        }
        pharness.reset();
    }

    // Skips validation, so loose transactions can be added, and remembers each one so that
    // TearDown can remove it from the pool.
    void AddToPool(const CTransaction& tx)
    {
        LOCK(cs_main);
        mempool.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 0, GetTime(), 0, 1));
        vPoolTxs.push_back(tx);
    }

    /** Mines blocks until a coinbase is mature, then a block with two transactions spending it. */
    CBlock MineBlockWithTransactions()
    {
        // Read back right after mining, because the tip moves on with the blocks that follow. Its
        // coinbase is the output that gets spent.
        CBlock blockFunding;
        EXPECT_TRUE(pharness->MineBlock());
        EXPECT_TRUE(ReadBlockFromDisk(blockFunding, pharness->Tip()));
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            EXPECT_TRUE(pharness->MineBlock());

        // No input script is set on either transaction, so this relies on CoinbaseScript being
        // spendable without one.
        CMutableTransaction txA;
        txA.vin.resize(1);
        txA.vin[0].prevout = COutPoint(blockFunding.vtx[0].GetHash(), 0);
        txA.vout.resize(2);
        txA.vout[0].nValue = COIN / 4;
        txA.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
        txA.vout[1].nValue = COIN / 4;
        txA.vout[1].scriptPubKey = CChainHarness::CoinbaseScript();
        CMutableTransaction txB;
        txB.vin.resize(1);
        // Spends the first output of txA within the same block. The hash is taken only now, when
        // txA is complete, and txA has to come first in the block.
        txB.vin[0].prevout = COutPoint(CTransaction(txA).GetHash(), 0);
        txB.vout.resize(1);
        txB.vout[0].nValue = COIN / 8;
        txB.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
        CBlock block = pharness->CreateBlock({txA, txB});
        EXPECT_TRUE(pharness->ProcessBlock(block));
        // Acceptance alone does not show that the spends were valid; the block becoming the tip
        // does.
        EXPECT_EQ(pharness->Tip()->GetBlockHash(), block.GetHash());
        return block;
    }

private:
    std::vector<CTransaction> vPoolTxs;
};

/**
 * Scripted peers of a node on the regression-test network whose block index is a bare header
 * chain: only the genesis entry has its data and is the active tip, the others are valid headers
 * spaced by the target spacing from the genesis time, so the best header is old. Long header
 * chains cost nothing to build this way.
 */
class DownloadTest : public PeerTest
{
protected:
    // The entries belong to mapBlockIndex and are released by UnloadBlockIndex; this is only an
    // index by height.
    std::vector<CBlockIndex*> vHeaders; // by height

    // The network must be selected first, because the headers take the genesis time and the block
    // spacing from its parameters.
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        PeerTest::SetUp();
        BuildHeaders(0);
    }

    // The peers' states refer to index entries, so the peers are destroyed before the index is
    // unloaded.
    void TearDown() override
    {
        PeerTest::TearDown();
        UnloadBlockIndex();
        SelectParams(CBaseChainParams::UNITTEST);
    }

    /** Extends the header chain to nHeight. */
    void BuildHeaders(int nHeight)
    {
        LOCK(cs_main);
        // Starts where the last call stopped, so a test can extend the chain without touching the
        // entries already built.
        for (int h = (int)vHeaders.size(); h <= nHeight; h++) {
            CBlockIndex* pindex = new CBlockIndex();
            // The hashes are made up: height 0 gets 7919 and height 1 gets 15838, so none is zero
            // and no two are equal. No block with such a hash exists, which is enough as long as
            // only headers are needed.
            BlockMap::iterator mi = mapBlockIndex.insert(std::make_pair(uint256((uint64_t)(h + 1) * 7919), pindex)).first;
            // Points at the key inside the map, so the entry must stay in the map for as long as
            // it is used.
            pindex->phashBlock = &mi->first;
            pindex->pprev = h > 0 ? vHeaders.back() : nullptr;
            pindex->nHeight = h;
            pindex->nTime = (unsigned int)(Params().GenesisBlock().nTime + h * Params().TargetSpacing());
            // Grows by one per height, so a higher header has more work and a peer that knows it
            // counts as ahead.
            pindex->nChainWork = uint256((uint64_t)(h + 1));
            // A valid header without block data, which is what makes the node want to download it.
            pindex->nStatus = BLOCK_VALID_LINKED;
            // Needs pprev and nHeight, which are therefore set before it.
            pindex->BuildSkip();
            // Only height 0 has data and transaction counts, and it stays the active tip. Every
            // later block is still to be fetched.
            if (h == 0) {
                pindex->nStatus = BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA;
                pindex->nTx = 1;
                pindex->nChainTx = 1;
                chainActive.SetTip(pindex);
            }
            vHeaders.push_back(pindex);
        }
        pindexBestHeader = vHeaders.back();
    }

    /** Makes the peer a preferred download source that is known to have the header at nHeight. */
    void KnowsUpTo(CScriptedPeer& peer, int nHeight)
    {
        LOCK(cs_main);
        CNodeState& state = peer.State();
        // The flag guards the global counter, so calling this twice for a peer counts it once.
        if (!state.fPreferredSource) {
            state.fPreferredSource = true;
            nPreferredDownload++;
        }
        // Refers to the header by hash, so BuildHeaders must have reached nHeight before.
        UpdateBlockAvailability(peer.pnode->GetId(), vHeaders[nHeight]->GetBlockHash());
    }

    /** The blocks a "getdata" asks for, as heights. */
    std::vector<int> RequestedHeights(const std::vector<CSentMessage>& vSent)
    {
        // Heights come back in the order requested, joined over several "getdata" messages. Each
        // requested hash must belong to a header of this fixture.
        std::vector<int> vHeights;
        for (const CSentMessage& msg : vSent) {
            if (msg.strCommand != "getdata")
                continue;
            for (const CInv& inv : Decode<std::vector<CInv>>(msg.payload)) {
                EXPECT_EQ(inv.type, MSG_BLOCK);
                LOCK(cs_main);
                vHeights.push_back(mapBlockIndex[inv.hash]->nHeight);
            }
        }
        return vHeights;
    }
};

// Leaves the messages themselves untouched, so their payloads can still be decoded.
std::vector<std::string> CommandsOf(const std::vector<CSentMessage>& vSent)
{
    std::vector<std::string> vCommands;
    for (const CSentMessage& msg : vSent)
        vCommands.push_back(msg.strCommand);
    return vCommands;
}

// Both ends are included: Range(17, 20) gives 17, 18, 19 and 20.
std::vector<int> Range(int nFirst, int nLast)
{
    std::vector<int> v;
    for (int n = nFirst; n <= nLast; n++)
        v.push_back(n);
    return v;
}

} // namespace

TEST_F(ServeTest, GetDataAnswersInOrderAndListsTheMissing)
{
    ASSERT_TRUE(pharness->MineBlock());
    const uint256 hashTip = pharness->Tip()->GetBlockHash();
    const CTransaction txPool = LooseTransaction(10);
    AddToPool(txPool);
    const CInv invMissing(MSG_TX, uint256(std::string("77")));
    CScriptedPeer& peer = AddPeer("127.0.0.2");

    // The missing item sits in the middle. It must neither stop the items after it nor be reported
    // before them: "notfound" comes last and lists it.
    peer.GetData({CInv(MSG_TX, txPool.GetHash()), invMissing, CInv(MSG_BLOCK, hashTip)});
    ProcessGetData(peer.pnode);
    std::vector<CSentMessage> vSent = peer.Read();
    ASSERT_EQ(vSent.size(), 3u);
    EXPECT_EQ(vSent[0].strCommand, "tx");
    EXPECT_EQ(Decode<CTransaction>(vSent[0].payload).GetHash(), txPool.GetHash());
    EXPECT_EQ(vSent[1].strCommand, "block");
    EXPECT_EQ(Decode<CBlock>(vSent[1].payload).GetHash(), hashTip);
    EXPECT_EQ(vSent[2].strCommand, "notfound");
    EXPECT_EQ(DecodeInv(vSent[2].payload), Items({invMissing}));
    EXPECT_TRUE(peer.pnode->vRecvGetData.empty());

    // Scan errors and quorums are never held; types outside the table and unknown blocks get no answer.
    const uint256 hash(std::string("99"));
    peer.GetData({CInv(MSG_MN_SCAN_ERROR, hash), CInv(0, hash), CInv(17, hash), CInv(MSG_MN_QUORUM, hash),
                  CInv(MSG_MN_WINNER, hash), CInv(MSG_MN_BUDGET_PROPOSAL, hash), CInv(MSG_MN_ANNOUNCE, hash)});
    ProcessGetData(peer.pnode);
    vSent = peer.Read();
    ASSERT_EQ(vSent.size(), 1u);
    // Seven items were asked for and five are listed; types 0 and 17 are dropped without a word.
    EXPECT_EQ(vSent[0].strCommand, "notfound");
    EXPECT_EQ(DecodeInv(vSent[0].payload), Items({CInv(MSG_MN_SCAN_ERROR, hash), CInv(MSG_MN_QUORUM, hash), CInv(MSG_MN_WINNER, hash),
                                                   CInv(MSG_MN_BUDGET_PROPOSAL, hash), CInv(MSG_MN_ANNOUNCE, hash)}));
    peer.GetData({CInv(MSG_BLOCK, hash), CInv(MSG_FILTERED_BLOCK, hash)});
    ProcessGetData(peer.pnode);
    // A second pass, because one pass handles at most one block item and two were queued.
    ProcessGetData(peer.pnode);
    EXPECT_TRUE(peer.Read().empty());
    EXPECT_TRUE(peer.pnode->vRecvGetData.empty());
}

TEST_F(ServeTest, GetDataServesOneBlockPerPassAndWaitsForAFullSendBuffer)
{
    std::vector<uint256> vHashes;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(pharness->MineBlock());
        vHashes.push_back(pharness->Tip()->GetBlockHash());
    }
    const CTransaction txPool = LooseTransaction(11);
    AddToPool(txPool);
    CScriptedPeer& peer = AddPeer("127.0.0.3");

    // A full send buffer: nothing is answered and nothing leaves the queue.
    peer.GetData({CInv(MSG_BLOCK, vHashes[0]), CInv(MSG_BLOCK, vHashes[1]), CInv(MSG_TX, txPool.GetHash()),
                  CInv(MSG_BLOCK, vHashes[2])});
    // With a limit of 0 bytes even an empty send queue counts as full, so the pass stops before
    // its first item.
    mapArgs["-maxsendbuffer"] = "0";
    ProcessGetData(peer.pnode);
    EXPECT_TRUE(peer.Read().empty());
    // All four items are still queued: a full buffer delays the answers and does not lose them.
    EXPECT_EQ(peer.pnode->vRecvGetData.size(), 4u);
    mapArgs.erase("-maxsendbuffer");

    const std::vector<std::pair<std::string, uint256>> vExpected = {
        {"block", vHashes[0]}, {"block", vHashes[1]}, {"tx", txPool.GetHash()}, {"block", vHashes[2]}};
    // The transaction after the second block waits for the third pass; it is answered in the
    // same pass as the block after it.
    const std::vector<size_t> vPerPass = {1, 1, 2};
    // Runs on across the passes, so the order is checked over the whole exchange and not only
    // within a pass.
    size_t nNext = 0;
    for (size_t nPass = 0; nPass < vPerPass.size(); nPass++) {
        ProcessGetData(peer.pnode);
        std::vector<CSentMessage> vSent = peer.Read();
        ASSERT_EQ(vSent.size(), vPerPass[nPass]) << nPass;
        for (CSentMessage& msg : vSent) {
            // Stops the test before an extra message could index past the end of vExpected.
            ASSERT_LT(nNext, vExpected.size());
            EXPECT_EQ(msg.strCommand, vExpected[nNext].first);
            // The loop knows the type only from the command, so that decides which record to
            // decode.
            const uint256 hash = msg.strCommand == "block" ? Decode<CBlock>(msg.payload).GetHash() : Decode<CTransaction>(msg.payload).GetHash();
            EXPECT_EQ(hash, vExpected[nNext].second);
            nNext++;
        }
    }
    EXPECT_TRUE(peer.pnode->vRecvGetData.empty());
}

TEST_F(ServeTest, ContinuationHashIsAnsweredWithTheTipOnce)
{
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(pharness->MineBlock());
    CBlockIndex* pindexMiddle;
    {
        LOCK(cs_main);
        // Height 2 of 3, so the hash the peer continues from differs from the tip that is
        // announced to it.
        pindexMiddle = chainActive[2];
    }
    CScriptedPeer& peer = AddPeer("127.0.0.4");
    // Marks the last block of an earlier inventory batch. When the peer fetches it, the node
    // announces its tip so that the peer asks for the next batch.
    peer.pnode->hashContinue = pindexMiddle->GetBlockHash();

    peer.GetData({CInv(MSG_BLOCK, pindexMiddle->GetBlockHash())});
    ProcessGetData(peer.pnode);
    std::vector<CSentMessage> vSent = peer.Read();
    ASSERT_EQ(vSent.size(), 2u);
    EXPECT_EQ(vSent[0].strCommand, "block");
    EXPECT_EQ(vSent[1].strCommand, "inv");
    EXPECT_EQ(DecodeInv(vSent[1].payload), Items({CInv(MSG_BLOCK, pharness->Tip()->GetBlockHash())}));
    // Cleared by the answer, so the repeated request below brings the block alone, without another
    // "inv".
    EXPECT_EQ(peer.pnode->hashContinue, uint256());

    peer.GetData({CInv(MSG_BLOCK, pindexMiddle->GetBlockHash())});
    ProcessGetData(peer.pnode);
    EXPECT_EQ(peer.ReadCommands(), std::vector<std::string>({"block"}));
}

TEST_F(ServeTest, FilteredBlockCarriesTheMatchedTransactionsThePeerLacks)
{
    const CBlock block = MineBlockWithTransactions();
    ASSERT_EQ(block.vtx.size(), 3u);
    const CInv inv(MSG_FILTERED_BLOCK, block.GetHash());

    // A peer that never loaded a filter matches everything.
    CScriptedPeer& peerAll = AddPeer("127.0.0.5");
    // The peer already knows the coinbase. Although it matches everything, only transactions 1 and
    // 2 follow the "merkleblock".
    peerAll.pnode->AddInventoryKnown(CInv(MSG_TX, block.vtx[0].GetHash()));
    peerAll.GetData({inv});
    ProcessGetData(peerAll.pnode);
    std::vector<CSentMessage> vSent = peerAll.Read();
    ASSERT_EQ(vSent.size(), 3u);
    EXPECT_EQ(vSent[0].strCommand, "merkleblock");
    // Only the header at the front of the payload is read here; the partial tree behind it is
    // examined in the second half.
    CBlockHeader header;
    vSent[0].payload >> header;
    EXPECT_EQ(header.GetHash(), block.GetHash());
    for (size_t i = 1; i < 3; i++) {
        EXPECT_EQ(vSent[i].strCommand, "tx");
        EXPECT_EQ(Decode<CTransaction>(vSent[i].payload).GetHash(), block.vtx[i].GetHash());
    }

    // A filter matching the two spends, of which the peer already knows the first.
    CScriptedPeer& peerFiltered = AddPeer("127.0.0.6");
    {
        // At a false-positive rate of one in a million, the coinbase is not expected to match by
        // chance.
        CBloomFilter filter(10, 0.000001, 5, BLOOM_UPDATE_NONE);
        filter.insert(block.vtx[1].GetHash());
        filter.insert(block.vtx[2].GetHash());
        // Recomputes the filter's empty and full shortcuts, which have to follow the bits set by
        // the inserts.
        filter.UpdateEmptyFull();
        LOCK(peerFiltered.pnode->cs_filter);
        *peerFiltered.pnode->pfilter = filter;
    }
    // Knowing a transaction affects only what is sent after the "merkleblock". The proof itself
    // must still list both matches.
    peerFiltered.pnode->AddInventoryKnown(CInv(MSG_TX, block.vtx[1].GetHash()));
    peerFiltered.GetData({inv});
    ProcessGetData(peerFiltered.pnode);
    vSent = peerFiltered.Read();
    ASSERT_EQ(vSent.size(), 2u);
    EXPECT_EQ(vSent[0].strCommand, "merkleblock");
    CPartialMerkleTree txn;
    vSent[0].payload >> header >> txn;
    EXPECT_EQ(header.GetHash(), block.GetHash());
    std::vector<uint256> vMatch;
    // Walks the partial tree and returns the root it recomputes, so equality ties the matched
    // hashes to this very block.
    EXPECT_EQ(txn.ExtractMatches(vMatch), block.hashMerkleRoot);
    EXPECT_EQ(vMatch, std::vector<uint256>({block.vtx[1].GetHash(), block.vtx[2].GetHash()}));
    EXPECT_EQ(vSent[1].strCommand, "tx");
    EXPECT_EQ(Decode<CTransaction>(vSent[1].payload).GetHash(), block.vtx[2].GetHash());
}

TEST_F(ServeTest, OffChainBlocksAreServedOnlyWhenOnceFullyValid)
{
    // A block that was the tip and then lost to a longer branch, and a block that failed.
    ASSERT_TRUE(pharness->MineBlock());
    // The parent of the current tip. Two blocks built on it outgrow the single block mined above
    // and push that one off the active chain.
    CBlockIndex* pindexFork = pharness->Tip()->pprev;
    // Saved now, because after the branch is processed the tip is another block.
    const uint256 hashStale = pharness->Tip()->GetBlockHash();
    for (CBlock& block : pharness->CreateBranch(pindexFork, 2))
        ASSERT_TRUE(pharness->ProcessBlock(block));
    CMutableTransaction spendNothing;
    spendNothing.vin.resize(1);
    // This output does not exist, so the block cannot be connected, although it is well formed.
    spendNothing.vin[0].prevout = COutPoint(uint256(12345), 0);
    spendNothing.vout.resize(1);
    spendNothing.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
    spendNothing.vout[0].nValue = COIN;
    CBlock blockBad = pharness->CreateBlock({spendNothing}, pindexFork);
    // Returns true all the same: the block is stored on its side branch but does not reach script
    // validity, as the assertions below confirm.
    EXPECT_TRUE(pharness->ProcessBlock(blockBad));
    {
        LOCK(cs_main);
        CBlockIndex* pindexStale = mapBlockIndex[hashStale];
        ASSERT_FALSE(chainActive.Contains(pindexStale));
        // This is the property that separates the two blocks. Both have their data and neither is
        // on the active chain, but only the stale one was once fully validated.
        ASSERT_TRUE(pindexStale->IsValid(BLOCK_VALID_SCRIPTS));
        CBlockIndex* pindexBad = mapBlockIndex[blockBad.GetHash()];
        ASSERT_TRUE(pindexBad->nStatus & BLOCK_HAVE_DATA);
        ASSERT_FALSE(pindexBad->IsValid(BLOCK_VALID_SCRIPTS));
    }
    CScriptedPeer& peer = AddPeer("127.0.0.7");

    peer.GetData({CInv(MSG_BLOCK, hashStale)});
    ProcessGetData(peer.pnode);
    std::vector<CSentMessage> vSent = peer.Read();
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "block");
    EXPECT_EQ(Decode<CBlock>(vSent[0].payload).GetHash(), hashStale);

    peer.GetData({CInv(MSG_BLOCK, blockBad.GetHash())});
    ProcessGetData(peer.pnode);
    // No block and no "notfound" either, yet the request has left the queue.
    EXPECT_TRUE(peer.Read().empty());
    EXPECT_TRUE(peer.pnode->vRecvGetData.empty());
}

TEST_F(ServeTest, ServiceItemsAreServedInTheirWireForms)
{
    CScriptedPeer& peer = AddPeer("127.0.0.8");
    const CTransaction txLock = LooseTransaction(20);
    CConsensusVote vote;
    vote.txHash = txLock.GetHash();
    vote.nBlockHeight = 7;
    // Three signature bytes take four on the wire, with their count in front; the size check below
    // relies on that.
    vote.vchSig = {1, 2, 3};
    const uint256 hashVote(std::string("5a"));
    CSporkMessage spork(10001, 1500000000, 1500000001);
    spork.vchSig = {9, 9};
    const uint256 hashSpork(std::string("5b"));
    CVeilmixBroadcastTx mix;
    mix.tx = LooseTransaction(21);
    mix.sigTime = 1234;
    {
        // The stores are looked up by the key in the request, so the vote and the spork can sit
        // under arbitrary hashes.
        LOCK(cs_main);
        mapTxLockReq[txLock.GetHash()] = txLock;
        mapTxLockVote[hashVote] = vote;
        mapVeilmixBroadcastTxes[mix.tx.GetHash()] = mix;
    }
    {
        LOCK(cs_mapSporks);
        mapSporks[hashSpork] = spork;
    }

    peer.GetData({CInv(MSG_TX_LOCK_REQUEST, txLock.GetHash()), CInv(MSG_TX_LOCK_VOTE, hashVote),
                  CInv(MSG_SPORK, hashSpork), CInv(MSG_VMTX, mix.tx.GetHash())});
    ProcessGetData(peer.pnode);
    std::vector<CSentMessage> vSent = peer.Read();
    ASSERT_EQ(vSent.size(), 4u);
    EXPECT_EQ(vSent[0].strCommand, "fl");
    EXPECT_EQ(Decode<CTransaction>(vSent[0].payload).GetHash(), txLock.GetHash());
    // "txlvote": hash, collateral input (36 + 1 + 4 bytes when empty), signature, height.
    EXPECT_EQ(vSent[1].strCommand, "txlvote");
    // In total 81 bytes: 32 for the hash, 41 for the empty input, 1 + 3 for the signature and 4
    // for the height.
    EXPECT_EQ(vSent[1].payload.size(), 32u + 41u + 4u + 4u);
    EXPECT_EQ(memcmp(&vSent[1].payload[0], txLock.GetHash().begin(), 32), 0);
    // The height starts at byte 77 and is little-endian, so its first byte is 7.
    EXPECT_EQ(vSent[1].payload[32 + 41 + 4], 7);
    // "spork": id, value, signing time, signature.
    EXPECT_EQ(vSent[2].strCommand, "spork");
    EXPECT_EQ(vSent[2].payload.size(), 4u + 8u + 8u + 3u);
    EXPECT_EQ(Decode<CSporkMessage>(vSent[2].payload).nSignTime, 1500000001);
    EXPECT_EQ(vSent[3].strCommand, "vmtx");
    EXPECT_EQ(Decode<CVeilmixBroadcastTx>(vSent[3].payload).sigTime, 1234);

    {
        // The fixture does not clear these tables, so the test does it.
        LOCK(cs_main);
        mapTxLockReq.clear();
        mapTxLockVote.clear();
        mapVeilmixBroadcastTxes.clear();
    }
    {
        LOCK(cs_mapSporks);
        mapSporks.clear();
    }
}

TEST_F(ServeTest, RelayTransactionHonoursRelayFlagsAndFilters)
{
    const CTransaction tx = LooseTransaction(30);
    const CInv inv(MSG_TX, tx.GetHash());
    CScriptedPeer& peerDefault = AddPeer("127.0.0.10");
    peerDefault.pnode->fRelayTxes = true;
    CScriptedPeer& peerNoRelay = AddPeer("127.0.0.11");
    peerNoRelay.pnode->fRelayTxes = false;
    CScriptedPeer& peerMatchNothing = AddPeer("127.0.0.12");
    peerMatchNothing.pnode->fRelayTxes = true;
    CScriptedPeer& peerMatch = AddPeer("127.0.0.13");
    peerMatch.pnode->fRelayTxes = true;
    {
        // A filter with nothing inserted matches no transaction once UpdateEmptyFull has run.
        CBloomFilter filterNothing(10, 0.000001, 1, BLOOM_UPDATE_NONE);
        filterNothing.UpdateEmptyFull();
        LOCK(peerMatchNothing.pnode->cs_filter);
        *peerMatchNothing.pnode->pfilter = filterNothing;
    }
    {
        CBloomFilter filterTx(10, 0.000001, 2, BLOOM_UPDATE_NONE);
        filterTx.insert(tx.GetHash());
        filterTx.UpdateEmptyFull();
        LOCK(peerMatch.pnode->cs_filter);
        *peerMatch.pnode->pfilter = filterTx;
    }

    RelayTransaction(tx);
    // Of the four peers, the one without a filter and the one whose filter holds the hash are
    // told. A cleared relay flag or a filter that does not match keeps the announcement away.
    EXPECT_EQ(Items(peerDefault.QueuedInventory()), Items({inv}));
    EXPECT_TRUE(peerNoRelay.QueuedInventory().empty());
    EXPECT_TRUE(peerMatchNothing.QueuedInventory().empty());
    EXPECT_EQ(Items(peerMatch.QueuedInventory()), Items({inv}));
    // Only queued: the send pass announces it.
    EXPECT_TRUE(peerDefault.Read().empty());

    // The relay map answers for it although the pool never held it, in its network form.
    peerNoRelay.GetData({inv});
    ProcessGetData(peerNoRelay.pnode);
    std::vector<CSentMessage> vSent = peerNoRelay.Read();
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "tx");
    EXPECT_EQ(Decode<CTransaction>(vSent[0].payload).GetHash(), tx.GetHash());
}

TEST_F(ServeTest, RelayMapEntriesExpireWithTheFirstRelayAfterFifteenMinutes)
{
    const int64_t nStart = 1700000000;
    const CTransaction txFirst = LooseTransaction(31);
    const CTransaction txSecond = LooseTransaction(32);
    const CTransaction txThird = LooseTransaction(33);
    const CInv invFirst(MSG_TX, txFirst.GetHash());
    const CInv invSecond(MSG_TX, txSecond.GetHash());
    CScriptedPeer& peer = AddPeer("127.0.0.14");

    SetMockTime(nStart);
    RelayTransaction(txFirst);
    // Exactly 900 s after the first relay. An entry is dropped only when the clock is past its
    // expiry, so the first one survives this call.
    SetMockTime(nStart + 900);
    RelayTransaction(txSecond);
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(invFirst), 1u); // not yet past its expiry
        EXPECT_EQ(vRelayExpiration.size(), 2u);
    }
    // An idle node keeps the expired entry: nothing runs until the next relay.
    SetMockTime(nStart + 5000);
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(invFirst), 1u);
    }
    // The clock is set back from 5000. The second entry was due at 900 + 900 = 1800, so one second
    // later this relay drops both old entries and adds the third, due at 2701.
    SetMockTime(nStart + 1801);
    RelayTransaction(txThird);
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(invFirst), 0u);
        EXPECT_EQ(mapRelay.count(invSecond), 0u);
        EXPECT_EQ(mapRelay.size(), 1u);
        EXPECT_EQ(vRelayExpiration.size(), 1u);
    }

    peer.GetData({invFirst});
    ProcessGetData(peer.pnode);
    std::vector<CSentMessage> vSent = peer.Read();
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "notfound");

    // Relayed again within its fifteen minutes, a transaction keeps the first expiry.
    SetMockTime(nStart + 2000);
    // If this renewed the entry, it would last until 2900 and still be there below. It keeps 2701
    // instead.
    RelayTransaction(txThird);
    SetMockTime(nStart + 2702);
    // A relay is what triggers the cleanup, so another transaction is relayed at 2702 and the
    // third one disappears.
    RelayTransaction(txFirst);
    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.count(CInv(MSG_TX, txThird.GetHash())), 0u);
}

TEST_F(ServeTest, RelayInvSkipsOldPeersAndMasternodeItemsForServiceOnlyPeers)
{
    // The lowest version that still receives inventory depends on this spork. The old peer is one
    // below the limit that holds while it is active.
    ASSERT_TRUE(IsSporkActive(SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2));
    CScriptedPeer& peerOld = AddPeer("127.0.0.15", MIN_PEER_PROTO_VERSION_AFTER_ENFORCEMENT - 1);
    CScriptedPeer& peer16 = AddPeer("127.0.0.16");
    // With services of exactly 16 the peer gets the block but not the masternode ping. The value
    // 17 has the lowest bit as well, and that peer gets both.
    peer16.pnode->nServices = 16;
    CScriptedPeer& peer17 = AddPeer("127.0.0.17");
    peer17.pnode->nServices = 17;

    const CInv invPing(MSG_MN_PING, uint256(std::string("61")));
    const CInv invBlock(MSG_BLOCK, uint256(std::string("62")));
    RelayInv(invPing);
    RelayInv(invBlock);
    EXPECT_TRUE(peerOld.QueuedInventory().empty());
    EXPECT_EQ(Items(peer16.QueuedInventory()), Items({invBlock}));
    EXPECT_EQ(Items(peer17.QueuedInventory()), Items({invPing, invBlock}));
}

TEST_F(ServeTest, LockRequestsGoOutWholeAtOnce)
{
    const CTransaction tx = LooseTransaction(34);
    CScriptedPeer& peerRelay = AddPeer("127.0.0.18");
    peerRelay.pnode->fRelayTxes = true;
    // The relay flag is not set here: the first half relies on it being off for a new peer.
    CScriptedPeer& peerNoRelay = AddPeer("127.0.0.19");

    RelayTransactionLockReq(tx, false);
    std::vector<CSentMessage> vSent = peerRelay.Read();
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "fl");
    EXPECT_EQ(Decode<CTransaction>(vSent[0].payload).GetHash(), tx.GetHash());
    EXPECT_TRUE(peerNoRelay.Read().empty());

    // The second argument sends to all peers, whatever their relay flag. The transaction was sent
    // a moment ago and goes out again, so no record of earlier sends suppresses it.
    RelayTransactionLockReq(tx, true);
    EXPECT_EQ(peerRelay.ReadCommands(), std::vector<std::string>({"fl"}));
    EXPECT_EQ(peerNoRelay.ReadCommands(), std::vector<std::string>({"fl"}));
    // Nothing is kept or queued for later.
    EXPECT_TRUE(peerRelay.QueuedInventory().empty());
    // Lock requests bypass the relay map too, unlike RelayTransaction.
    LOCK(cs_mapRelay);
    EXPECT_TRUE(mapRelay.empty());
}


TEST_F(DownloadTest, PingsCarryANonceOnlyForPeersAboveVersion60000)
{
    // 60000 is the last version with an empty "ping"; from 60001 on it carries an 8-byte nonce.
    // Version 0 stands for a peer whose handshake has not begun.
    const struct {
        int nVersion;
        bool fPing;
        size_t nPayload;
    } vCases[] = {{0, false, 0}, {60000, true, 0}, {60001, true, 8}, {PROTOCOL_VERSION, true, 8}};
    int n = 30;
    for (const auto& c : vCases) {
        CScriptedPeer& peer = AddPeer(strprintf("127.0.0.%d", n++), c.nVersion);
        peer.SendPass(false);
        std::vector<CSentMessage> vSent = peer.Read();
        if (!c.fPing) {
            // Before its "version" a peer hears nothing at all.
            EXPECT_TRUE(vSent.empty());
            continue;
        }
        ASSERT_FALSE(vSent.empty()) << c.nVersion;
        EXPECT_EQ(vSent[0].strCommand, "ping");
        EXPECT_EQ(vSent[0].payload.size(), c.nPayload);
        if (c.nPayload == 8) {
            const uint64_t nonce = Decode<uint64_t>(vSent[0].payload);
            EXPECT_NE(nonce, 0u);
            // The node remembers the nonce it sent, so that an answer can be matched to it. Zero
            // means that no answer is awaited.
            EXPECT_EQ(peer.pnode->nPingNonceSent, nonce);
        } else {
            EXPECT_EQ(peer.pnode->nPingNonceSent, 0u);
        }
        EXPECT_NE(peer.pnode->nPingUsecStart, 0);

        // Not again until answered and 120 s have passed, unless one is asked for.
        peer.SendPass(false);
        const std::vector<std::string> vCommands = peer.ReadCommands();
        EXPECT_EQ(std::count(vCommands.begin(), vCommands.end(), "ping"), 0);
        // Clearing the nonce stands in for an answer. Moving the start time then gives an exact
        // age without waiting: at 119 s no ping is due, at 121 s one is.
        peer.pnode->nPingNonceSent = 0;
        peer.pnode->nPingUsecStart = GetTimeMicros() - 119 * 1000000LL;
        peer.SendPass(false);
        EXPECT_TRUE(peer.Read().empty());
        peer.pnode->nPingUsecStart = GetTimeMicros() - 121 * 1000000LL;
        peer.SendPass(false);
        EXPECT_EQ(peer.ReadCommands(), std::vector<std::string>({"ping"}));
        // A ping asked for explicitly goes out even though the last one was sent just before, and
        // the flag is cleared by it.
        peer.pnode->fPingQueued = true;
        peer.SendPass(false);
        EXPECT_EQ(peer.ReadCommands(), std::vector<std::string>({"ping"}));
        EXPECT_FALSE(peer.pnode->fPingQueued);
    }
}

TEST_F(DownloadTest, AddressesGoOutOnTricklePassesInBatchesOf1000)
{
    CScriptedPeer& peer = AddPeer("127.0.0.40");
    std::vector<CAddress> vAddr;
    for (int i = 0; i < 2500; i++)
        vAddr.push_back(CAddress(CService(strprintf("11.%d.%d.1", i / 200, i % 200), 14440)));
    peer.pnode->vAddrToSend = vAddr;
    // Discards anything sent so far, so the checks below see only what the next pass produces.
    peer.Read();

    peer.SendPass(false);
    for (const std::string& strCommand : peer.ReadCommands())
        EXPECT_NE(strCommand, "addr");
    EXPECT_EQ(peer.pnode->vAddrToSend.size(), 2500u);

    peer.SendPass(true);
    std::vector<size_t> vSizes;
    std::vector<CAddress> vSentAddr;
    for (CSentMessage& msg : peer.Read()) {
        if (msg.strCommand != "addr")
            continue;
        std::vector<CAddress> vBatch = Decode<std::vector<CAddress>>(msg.payload);
        vSizes.push_back(vBatch.size());
        vSentAddr.insert(vSentAddr.end(), vBatch.begin(), vBatch.end());
    }
    // 2500 addresses make two full messages and one of 500, in the order they were queued.
    EXPECT_EQ(vSizes, std::vector<size_t>({1000, 1000, 500}));
    ASSERT_EQ(vSentAddr.size(), vAddr.size());
    for (size_t i = 0; i < vAddr.size(); i++)
        EXPECT_EQ((CService)vSentAddr[i], (CService)vAddr[i]);
    EXPECT_TRUE(peer.pnode->vAddrToSend.empty());

    // Addresses the peer now knows are not sent again.
    const CAddress addrNew(CService("12.0.0.1", 14440));
    // The new address stands between two that were just sent, so the filtering must skip both
    // neighbours and keep it.
    peer.pnode->vAddrToSend = {vAddr[0], addrNew, vAddr[1]};
    peer.SendPass(true);
    std::vector<CSentMessage> vSent = peer.Read();
    ASSERT_EQ(CommandsOf(vSent), std::vector<std::string>({"addr"}));
    std::vector<CAddress> vBatch = Decode<std::vector<CAddress>>(vSent[0].payload);
    ASSERT_EQ(vBatch.size(), 1u);
    EXPECT_EQ((CService)vBatch[0], (CService)addrNew);
}

TEST_F(DownloadTest, InventoryTricklesTransactionsAndSendsTheRestAtOnce)
{
    CScriptedPeer& peer = AddPeer("127.0.0.41");
    std::vector<CInv> vTx, vOther;
    // Transactions and other items are built from the same small integers and partly share hashes.
    // Only the type keeps them apart, which is why items are compared as pairs.
    for (int i = 0; i < 100; i++)
        vTx.push_back(CInv(MSG_TX, Hash(&i, &i + 1)));
    for (int i = 0; i < 1500; i++)
        vOther.push_back(CInv(i % 2 ? MSG_BLOCK : MSG_SPORK, Hash(&i, &i + 1)));
    const CInv invKnown(MSG_BLOCK, uint256(std::string("abc")));
    // Queued while still unknown to the peer, then marked as known below. The send pass therefore
    // has to check again and cannot rely on the check made when queuing.
    peer.pnode->PushInventory(invKnown);
    // Learnt after it was queued: skipped when sending.
    peer.pnode->AddInventoryKnown(invKnown);
    for (const CInv& inv : vTx)
        peer.pnode->PushInventory(inv);
    for (const CInv& inv : vOther)
        peer.pnode->PushInventory(inv);
    peer.Read();

    peer.SendPass(false);
    std::vector<size_t> vSizes;
    std::set<std::pair<int, uint256>> setSent;
    for (CSentMessage& msg : peer.Read()) {
        if (msg.strCommand != "inv")
            continue;
        std::vector<std::pair<int, uint256>> vItems = DecodeInv(msg.payload);
        vSizes.push_back(vItems.size());
        setSent.insert(vItems.begin(), vItems.end());
    }
    // What is left after a pass without trickling: the transactions that were held back.
    const std::vector<CInv> vKept = peer.QueuedInventory();
    // Every non-transaction item goes at once; each transaction either goes or waits.
    for (const CInv& inv : vOther)
        EXPECT_EQ(setSent.count(std::make_pair(inv.type, inv.hash)), 1u);
    EXPECT_EQ(setSent.count(std::make_pair(invKnown.type, invKnown.hash)), 0u);
    size_t nTxSent = 0;
    for (const CInv& inv : vTx)
        nTxSent += setSent.count(std::make_pair(inv.type, inv.hash));
    // Sent and waiting add up to 100, so no transaction was lost or both sent and kept.
    EXPECT_EQ(nTxSent + vKept.size(), vTx.size());
    for (const CInv& inv : vKept)
        EXPECT_EQ(inv.type, MSG_TX);
    // About one in four goes at once.
    EXPECT_GT(nTxSent, 5u);
    // Around 25 of the 100 are expected. Which ones go is not fixed, so the bounds are wide.
    EXPECT_LT(nTxSent, 60u);
    ASSERT_FALSE(vSizes.empty());
    // An "inv" is closed at 1000 items. At least 1500 go out here, so the first message must be
    // full.
    EXPECT_EQ(vSizes[0], 1000u);
    EXPECT_EQ(setSent.size(), vOther.size() + nTxSent);

    // The trickle pass sends the waiting ones, in their order.
    peer.SendPass(true);
    std::vector<std::pair<int, uint256>> vSentLater;
    for (CSentMessage& msg : peer.Read())
        if (msg.strCommand == "inv")
            for (const auto& item : DecodeInv(msg.payload))
                vSentLater.push_back(item);
    EXPECT_EQ(vSentLater, Items(vKept));
    EXPECT_TRUE(peer.QueuedInventory().empty());
}

TEST_F(DownloadTest, PendingBanIsAppliedUnlessWhitelistedOrLocal)
{
    // Three outcomes: an ordinary peer is dropped and its address banned, a whitelisted one is
    // left alone, and a local one is dropped without a ban.
    const struct {
        const char* pszAddr;
        bool fWhitelisted;
        bool fDisconnect;
        bool fBanned;
    } vCases[] = {
        {"1.2.3.4", false, true, true},
        {"1.2.3.5", true, false, false},
        {"127.0.0.42", false, true, false},
    };
    for (const auto& c : vCases) {
        CScriptedPeer& peer = AddPeer(c.pszAddr);
        peer.pnode->fWhitelisted = c.fWhitelisted;
        {
            LOCK(cs_main);
            peer.State().fBanPending = true;
        }
        peer.SendPass(false);
        EXPECT_EQ(peer.pnode->fDisconnect, c.fDisconnect) << c.pszAddr;
        EXPECT_EQ(CNode::IsBanned(peer.pnode->addr), c.fBanned) << c.pszAddr;
        LOCK(cs_main);
        // The request is used up in all three cases, so a spared peer is not judged again on the
        // next pass.
        EXPECT_FALSE(peer.State().fBanPending);
    }
}

TEST_F(DownloadTest, QueuedRejectsAreSentOnce)
{
    CScriptedPeer& peer = AddPeer("127.0.0.43");
    const uint256 hashBlock(std::string("beef"));
    {
        LOCK(cs_main);
        // Queues the rejection as block validation would. The node only stores it here; the send
        // pass turns it into a message.
        peer.State().vQueuedRejects.push_back(CQueuedReject{0x10, "bad-cb-amount", hashBlock});
    }
    peer.SendPass(false);
    std::vector<CSentMessage> vRejects;
    for (CSentMessage& msg : peer.Read())
        if (msg.strCommand == "reject")
            vRejects.push_back(msg);
    ASSERT_EQ(vRejects.size(), 1u);
    std::string strMessage, strReason;
    unsigned char chCode = 0;
    uint256 hash;
    // The fields must be read in the order they were sent: the message that was refused, the code,
    // the reason and the block's hash.
    vRejects[0].payload >> strMessage >> chCode >> strReason >> hash;
    EXPECT_TRUE(vRejects[0].payload.empty());
    EXPECT_EQ(strMessage, "block");
    EXPECT_EQ(chCode, 0x10);
    EXPECT_EQ(strReason, "bad-cb-amount");
    EXPECT_EQ(hash, hashBlock);
    {
        LOCK(cs_main);
        EXPECT_TRUE(peer.State().vQueuedRejects.empty());
    }
    // The first pass emptied the queue, so the second has nothing to repeat.
    peer.SendPass(false);
    for (const std::string& strCommand : peer.ReadCommands())
        EXPECT_NE(strCommand, "reject");
}

TEST_F(DownloadTest, PeersAheadAreAskedForBlocksSixteenAtATime)
{
    // Heights 1 to 20 have headers but no data, so there are 20 blocks to fetch.
    BuildHeaders(20);
    CScriptedPeer& peerFirst = AddPeer("127.0.0.44");
    CScriptedPeer& peerSecond = AddPeer("127.0.0.45");
    KnowsUpTo(peerFirst, 20);
    KnowsUpTo(peerSecond, 20);

    // The first fetch source gets the initial "getblocks" and the first 16 blocks.
    peerFirst.SendPass(false);
    std::vector<CSentMessage> vSent = peerFirst.Read();
    std::vector<std::string> vCommands = CommandsOf(vSent);
    ASSERT_EQ(std::count(vCommands.begin(), vCommands.end(), "getblocks"), 1);
    for (CSentMessage& msg : vSent) {
        if (msg.strCommand != "getblocks")
            continue;
        CBlockLocator locator;
        uint256 hashStop;
        msg.payload >> locator >> hashStop;
        // The active chain consists of height 0 alone, so the locator has a single entry. The zero
        // stop hash sets no end.
        EXPECT_EQ(locator.vHave, std::vector<uint256>({vHeaders[0]->GetBlockHash()}));
        EXPECT_EQ(hashStop, uint256());
    }
    EXPECT_EQ(RequestedHeights(vSent), Range(1, 16));
    {
        LOCK(cs_main);
        EXPECT_TRUE(peerFirst.State().fSyncRequested);
        EXPECT_EQ(nSyncStarted, 1);
        // Sixteen is the most that one peer may have in flight, which leaves 17 to 20 for the
        // second peer.
        EXPECT_EQ(peerFirst.State().nInFlight, 16);
    }

    // The best header is old, so the second waits for the first to finish its "getblocks"; it
    // gets the blocks nobody has in flight.
    peerSecond.SendPass(false);
    vSent = peerSecond.Read();
    vCommands = CommandsOf(vSent);
    EXPECT_EQ(std::count(vCommands.begin(), vCommands.end(), "getblocks"), 0);
    EXPECT_EQ(RequestedHeights(vSent), Range(17, 20));

    // Nothing more while everything is in flight.
    peerFirst.SendPass(false);
    // The first peer is at its limit and the remaining blocks are requested elsewhere, so another
    // pass finds nothing to ask for.
    EXPECT_TRUE(RequestedHeights(peerFirst.Read()).empty());
}

TEST_F(DownloadTest, StallingAndTimedOutPeersAreDisconnected)
{
    // Every block of the window after the common genesis is in flight from the first peer; the
    // second has nothing to fetch and names it the staller.
    BuildHeaders(1026);
    CScriptedPeer& peerSlow = AddPeer("127.0.0.46");
    CScriptedPeer& peerWaiting = AddPeer("127.0.0.47");
    KnowsUpTo(peerSlow, 1026);
    KnowsUpTo(peerWaiting, 1026);
    {
        LOCK(cs_main);
        // Fills the whole download window of 1024 blocks after height 0. Heights 1025 and 1026 lie
        // beyond it, so the other peer cannot be given them either.
        for (int h = 1; h <= 1024; h++)
            MarkBlockAsInFlight(peerSlow.pnode->GetId(), vHeaders[h]->GetBlockHash(), vHeaders[h]);
    }
    peerWaiting.SendPass(false);
    EXPECT_TRUE(RequestedHeights(peerWaiting.Read()).empty());
    int64_t nStallStart;
    {
        LOCK(cs_main);
        // The pass for the waiting peer set this on the slow one, the peer that holds the block
        // keeping the window from moving. The waiting peer's own clock stays at 0.
        nStallStart = peerSlow.State().nStallStartMicros;
        EXPECT_EQ(peerWaiting.State().nStallStartMicros, 0);
    }
    EXPECT_NE(nStallStart, 0);
    EXPECT_LE(nStallStart, GetTimeMicros());

    // Within its 2 s the staller stays; after them it is dropped and asked for nothing more.
    peerSlow.SendPass(false);
    EXPECT_FALSE(peerSlow.pnode->fDisconnect);
    {
        LOCK(cs_main);
        // Moves the start 2.1 s into the past, just over the limit, so the test need not wait.
        peerSlow.State().nStallStartMicros = GetTimeMicros() - 2100000;
    }
    peerSlow.SendPass(false);
    EXPECT_TRUE(peerSlow.pnode->fDisconnect);

    // A requested block times out after (4 + validated blocks in flight before it) half spacings.
    const int64_t nTimeout = 500000 * Params().TargetSpacing() * 4;
    // The ages lie one second on either side of the limit, far enough that the time the test
    // itself takes does not matter.
    const struct {
        int64_t nAge;
        bool fDisconnect;
    } vCases[] = {{nTimeout - 1000000, false}, {nTimeout + 1000000, true}};
    int n = 48;
    for (const auto& c : vCases) {
        CScriptedPeer& peer = AddPeer(strprintf("127.0.0.%d", n++));
        {
            LOCK(cs_main);
            // n was already raised by AddPeer's argument, so it is 49 and then 50. That picks
            // height 1026 and then 1025, a block of its own for each peer and none of those
            // already in flight.
            const uint256 hash = vHeaders[1025 + (n % 2)]->GetBlockHash();
            MarkBlockAsInFlight(peer.pnode->GetId(), hash, vHeaders[1025 + (n % 2)]);
            QueuedBlock& queued = peer.State().listInFlight.front();
            // Overrides what was recorded when the block was marked, so the 1024 blocks in flight
            // from the slow peer do not lengthen the timeout.
            queued.nValidatedBefore = 0;
            queued.nTimeRequested = GetTimeMicros() - c.nAge;
        }
        peer.SendPass(false);
        EXPECT_EQ(peer.pnode->fDisconnect, c.fDisconnect) << c.nAge;
    }
}

TEST_F(DownloadTest, ScheduledItemsAreRequestedWhenDueUnlessHeld)
{
    CScriptedPeer& peerFirst = AddPeer("127.0.0.50");
    CScriptedPeer& peerSecond = AddPeer("127.0.0.51");
    const CInv invWanted(MSG_SPORK, uint256(std::string("5150")));
    // Height 0 has its data, so this item is already held when its turn comes.
    const CInv invHeld(MSG_BLOCK, vHeaders[0]->GetBlockHash());
    {
        LOCK(cs_main);
        peerFirst.pnode->AskFor(invWanted);
        peerFirst.pnode->AskFor(invHeld);
        // Asked for from the second peer only 120 s after the first.
        peerSecond.pnode->AskFor(invWanted);
    }
    peerFirst.SendPass(false);
    std::vector<CSentMessage> vSent = peerFirst.Read();
    std::vector<std::pair<int, uint256>> vRequested;
    for (CSentMessage& msg : vSent)
        if (msg.strCommand == "getdata")
            for (const auto& item : DecodeInv(msg.payload))
                vRequested.push_back(item);
    // The held block was dropped from the schedule without being requested; the empty mapAskFor
    // shows that both entries were handled.
    EXPECT_EQ(vRequested, Items({invWanted}));
    EXPECT_TRUE(peerFirst.pnode->mapAskFor.empty());

    peerSecond.SendPass(false);
    for (const std::string& strCommand : peerSecond.ReadCommands())
        EXPECT_NE(strCommand, "getdata");
    ASSERT_EQ(peerSecond.pnode->mapAskFor.size(), 1u);
    // The entry's key is the time in microseconds at which it falls due, about 120 s ahead. The
    // check allows 20 s of slack.
    EXPECT_GT(peerSecond.pnode->mapAskFor.begin()->first, GetTimeMicros() + 100 * 1000000LL);

    LOCK(cs_main);
    // The record of when an item was last asked for is shared by all peers and is not cleared by
    // the fixture, so it would delay the same items in a later test.
    mapAlreadyAskedFor.erase(invWanted);
    mapAlreadyAskedFor.erase(invHeld);
}

TEST_F(DownloadTest, EveryFetchSourceIsAskedOnceTheBestHeaderIsRecent)
{
    BuildHeaders(3);
    CScriptedPeer& peerFirst = AddPeer("127.0.0.52");
    KnowsUpTo(peerFirst, 3);
    // The headers are old, yet this peer is asked because no other sync has started. From then on
    // an old best header keeps further peers from being asked.
    peerFirst.SendPass(false);
    std::vector<std::string> vCommands = peerFirst.ReadCommands();
    ASSERT_EQ(std::count(vCommands.begin(), vCommands.end(), "getblocks"), 1);

    // Freshness is judged against the adjusted time: at most 21599 s old asks every source.
    const struct {
        // The two ages lie on either side of 21600 s, which is six hours. The stale case runs
        // first, so its peer shows that the first peer's sync still blocks others.
        int64_t nAge;
        bool fAsked;
    } vCases[] = {{21601, false}, {21599, true}};
    int n = 53;
    for (const auto& c : vCases) {
        {
            LOCK(cs_main);
            // Changes the time of the best header itself, so one chain serves both cases.
            pindexBestHeader->nTime = (unsigned int)(GetAdjustedTime() - c.nAge);
        }
        CScriptedPeer& peer = AddPeer(strprintf("127.0.0.%d", n++));
        KnowsUpTo(peer, 3);
        peer.SendPass(false);
        vCommands = peer.ReadCommands();
        EXPECT_EQ(std::count(vCommands.begin(), vCommands.end(), "getblocks"), c.fAsked ? 1 : 0) << c.nAge;
        // Asked at most once in its life.
        peer.SendPass(false);
        vCommands = peer.ReadCommands();
        EXPECT_EQ(std::count(vCommands.begin(), vCommands.end(), "getblocks"), 0);
    }
    LOCK(cs_main);
    // The first peer and the one that met the recent header. The peer that was refused did not
    // count.
    EXPECT_EQ(nSyncStarted, 2);
}
