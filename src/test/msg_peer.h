#ifndef TOLVA_TEST_MSG_PEER_H
#define TOLVA_TEST_MSG_PEER_H

/**
 * A scripted peer for tests of the peer-message handling: one end of a socket pair is the
 * node's CNode (listed in vNodes), the other end is the test's. The test writes framed messages
 * into its end; Pump() moves them into the node's receive queue, runs the node's message
 * handling (and, when asked, its send pass) and collects every message the node wrote back.
 * Everything runs on the calling thread; no network thread is started. Failures of the
 * connection itself throw std::runtime_error.
 *
 * Beside it: CChainServer, the far side of such a connection holding a chain it serves as a
 * node does, and MakeBlock, which mines regression-test blocks past height 99 (the harness's
 * own coinbases pay too much there).
 */

#include "chainparams.h"
#include "blockstore.h"
#include "pow.h"
#include "test/chain_harness.h"
#include "hash.h"
#include "main.h"
#include "net.h"
#include "protocol.h"
#include "streams.h"
#include "sync.h"
#include "version.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

/** One message as it travelled: the header's command and the payload. */
struct CSentMessage {
    std::string strCommand;
    std::vector<unsigned char> vchPayload;

    /** The payload as a stream with the given version (the node writes with the agreed one). */
    CDataStream Stream(int nVersion = PROTOCOL_VERSION) const
    {
        return CDataStream(vchPayload, SER_NETWORK, nVersion);
    }
};

class CScriptedPeer
{
public:
    CNode* pnode;

    /** strIP: the peer's loopback address (127.0.0.N); fInbound: the peer connected to the node. */
    CScriptedPeer(const std::string& strIP, bool fInbound) : pnode(nullptr), fdPeer(-1), fdNode(-1)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
        fdNode = fds[0];
        fdPeer = fds[1];
        fcntl(fdNode, F_SETFL, fcntl(fdNode, F_GETFL, 0) | O_NONBLOCK);
        fcntl(fdPeer, F_SETFL, fcntl(fdPeer, F_GETFL, 0) | O_NONBLOCK);
        CAddress addr(CService(strIP, Params().GetDefaultPort()));
        addr.nTime = 0;
        // Built outside cs_vNodes: the constructor takes cs_main.
        pnode = new CNode(fdNode, addr, "", fInbound);
        pnode->AddRef();
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }

    ~CScriptedPeer()
    {
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        }
        pnode->Release();
        delete pnode; // closes the node's end
        close(fdPeer);
    }

    CScriptedPeer(const CScriptedPeer&) = delete;
    CScriptedPeer& operator=(const CScriptedPeer&) = delete;

    /** A complete frame: magic, command, size, checksum (first four bytes of SHA256d), payload. */
    static std::vector<unsigned char> Frame(const std::string& strCommand, const std::vector<unsigned char>& vchPayload,
                                            const unsigned char* pchMagic = nullptr, bool fBadChecksum = false)
    {
        std::vector<unsigned char> v(CMessageHeader::HEADER_SIZE, 0);
        memcpy(&v[0], pchMagic ? pchMagic : Params().MessageStart(), 4);
        memcpy(&v[4], strCommand.data(), std::min<size_t>(strCommand.size(), 12));
        const uint32_t nSize = vchPayload.size();
        memcpy(&v[16], &nSize, 4);
        const uint256 hash = Hash(vchPayload.begin(), vchPayload.end());
        memcpy(&v[20], &hash, 4);
        if (fBadChecksum)
            v[20] ^= 0xff;
        v.insert(v.end(), vchPayload.begin(), vchPayload.end());
        return v;
    }

    /** Writes raw bytes into the peer's end of the connection. */
    void SendRaw(const std::vector<unsigned char>& vch)
    {
        size_t nDone = 0;
        for (int nTries = 0; nDone < vch.size() && nTries < 10000; nTries++) {
            const ssize_t n = write(fdPeer, vch.data() + nDone, vch.size() - nDone);
            if (n > 0)
                nDone += n;
            else
                Pump(false); // let the node read what is queued
        }
        if (nDone != vch.size())
            throw std::runtime_error("the node does not read");
    }

    template <typename... Args>
    void Send(const std::string& strCommand, const Args&... args)
    {
        CDataStream ss(SER_NETWORK, nSendVersion);
        (void)std::initializer_list<int>{((ss << args), 0)...};
        SendRaw(Frame(strCommand, std::vector<unsigned char>(ss.begin(), ss.end())));
    }

    /**
     * Moves bytes both ways, then (fProcess) runs one pass of the node's message handling, and
     * (fSend) its send pass. Returns what the message handling returned (true without it).
     */
    bool Pump(bool fProcess = true, bool fSend = false)
    {
        bool fResult = true;
        ReadIntoNode();
        if (fProcess) {
            LOCK(pnode->cs_vRecvMsg);
            fResult = GetNodeSignals().ProcessMessages(pnode).value_or(true);
        }
        if (fSend)
            GetNodeSignals().SendMessages(pnode, true);
        {
            LOCK(pnode->cs_vSend);
            SocketSendData(pnode);
        }
        ReadFromNode();
        return fResult;
    }

    /** Passes until the node's queue is empty (at most nMax). */
    void PumpAll(int nMax = 1000, bool fSend = false)
    {
        for (int i = 0; i < nMax; i++) {
            Pump(true, fSend);
            bool fEmpty;
            {
                LOCK(pnode->cs_vRecvMsg);
                fEmpty = (pnode->vRecvMsg.empty() || !pnode->vRecvMsg.front().complete()) &&
                         pnode->vRecvInv.empty() && pnode->vRecvGetData.empty();
            }
            if (fEmpty && !HasPendingInput())
                break;
        }
    }

    /** Every message the node sent since the last call. */
    std::vector<CSentMessage> Take()
    {
        std::vector<CSentMessage> v(vReceived.begin(), vReceived.end());
        vReceived.clear();
        return v;
    }

    /** The commands of Take(), in order. */
    std::vector<std::string> TakeCommands()
    {
        std::vector<std::string> v;
        for (const CSentMessage& msg : Take())
            v.push_back(msg.strCommand);
        return v;
    }

    /** This peer's "version" payload (receive version 209: addresses without time). */
    static std::vector<unsigned char> VersionPayload(int nVersion, uint64_t nNonce, int nStartingHeight = 0,
                                                     bool fFull = true, bool fRelay = true)
    {
        CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
        const CAddress addrMe(CService("127.0.0.1", Params().GetDefaultPort()));
        const CAddress addrFrom(CService("127.0.0.99", Params().GetDefaultPort()));
        ss << nVersion << (uint64_t)NODE_NETWORK << (int64_t)GetAdjustedTime() << addrMe;
        if (fFull)
            ss << addrFrom << nNonce << std::string("/Scripted:1.0/") << nStartingHeight << fRelay;
        return std::vector<unsigned char>(ss.begin(), ss.end());
    }

    /** "version" and "verack" from the peer, handled; what the node answered is dropped. */
    void Handshake(int nStartingHeight = 0, int nVersion = PROTOCOL_VERSION)
    {
        SendRaw(Frame("version", VersionPayload(nVersion, 12345, nStartingHeight)));
        Pump();
        SendRaw(Frame("verack", {}));
        Pump();
        nSendVersion = std::min(nVersion, PROTOCOL_VERSION);
        Take();
    }

    int nSendVersion = INIT_PROTO_VERSION;

private:
    int fdPeer;
    int fdNode;
    std::vector<unsigned char> vchFromNode;
    std::deque<CSentMessage> vReceived;

    bool HasPendingInput()
    {
        char c;
        return recv(fdNode, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    void ReadIntoNode()
    {
        char buf[65536];
        for (int i = 0; i < 1000; i++) {
            const ssize_t n = recv(fdNode, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0)
                break;
            LOCK(pnode->cs_vRecvMsg);
            if (!pnode->ReceiveMsgBytes(buf, n))
                pnode->fDisconnect = true;
        }
    }

    void ReadFromNode()
    {
        unsigned char buf[65536];
        for (int i = 0; i < 1000; i++) {
            const ssize_t n = read(fdPeer, buf, sizeof(buf));
            if (n <= 0)
                break;
            vchFromNode.insert(vchFromNode.end(), buf, buf + n);
        }
        // Split complete frames.
        while (vchFromNode.size() >= CMessageHeader::HEADER_SIZE) {
            uint32_t nSize;
            memcpy(&nSize, &vchFromNode[16], 4);
            if (vchFromNode.size() < CMessageHeader::HEADER_SIZE + nSize)
                break;
            CSentMessage msg;
            const char* pch = (const char*)&vchFromNode[4];
            msg.strCommand.assign(pch, strnlen(pch, 12));
            msg.vchPayload.assign(vchFromNode.begin() + CMessageHeader::HEADER_SIZE,
                                  vchFromNode.begin() + CMessageHeader::HEADER_SIZE + nSize);
            if (memcmp(&vchFromNode[0], Params().MessageStart(), 4) != 0)
                throw std::runtime_error("the node wrote another network's magic");
            vchFromNode.erase(vchFromNode.begin(), vchFromNode.begin() + CMessageHeader::HEADER_SIZE + nSize);
            vReceived.push_back(msg);
        }
    }
};

/**
 * A valid proof-of-work block on pprev holding a coinbase and txs, as the harness makes them,
 * except that from height 100 on (where the regression-test network allows no new coins) the
 * coinbase pays nothing, and that the nonce search compares with the target directly.
 */
inline CBlock MakeBlock(const CBlockIndex* pprev, const std::vector<CMutableTransaction>& txs = {})
{
    static int64_t nExtraNonce = 1000000;
    LOCK(cs_main);
    const int nHeight = pprev->nHeight + 1;
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig = CScript() << (int64_t)nHeight << ++nExtraNonce;
    coinbase.vout.resize(1);
    coinbase.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
    coinbase.vout[0].nValue = nHeight < 100 ? 1 * COIN : 0;

    CBlock block;
    block.vtx.push_back(CTransaction(coinbase));
    for (const CMutableTransaction& tx : txs)
        block.vtx.push_back(CTransaction(tx));
    block.hashPrevBlock = pprev->GetBlockHash();
    block.nTime = std::max<int64_t>(pprev->GetMedianTimePast() + 1, pprev->GetBlockTime() + Params().TargetSpacing());
    block.nBits = GetNextWorkRequired(pprev, &block);
    block.nNonce = 0;
    block.hashMerkleRoot = block.BuildMerkleTree();
    uint256 target;
    target.SetCompact(block.nBits);
    while (block.GetHash() > target)
        block.nNonce++;
    return block;
}

/** Mines a block with txs on the tip. */
inline bool MineOn(CChainHarness& harness, const std::vector<CMutableTransaction>& txs = {})
{
    CBlock block = MakeBlock(harness.Tip(), txs);
    return harness.ProcessBlock(block);
}

/** n blocks on pprev, not processed. */
inline std::vector<CBlock> BranchOn(const CBlockIndex* pprev, int n)
{
    // Later blocks need their parents' entries for the difficulty: scratch entries.
    std::vector<CBlock> vBlocks;
    std::vector<std::unique_ptr<CBlockIndex>> vScratch;
    std::vector<std::unique_ptr<uint256>> vHashes;
    for (int i = 0; i < n; i++) {
        CBlock block = MakeBlock(pprev);
        vBlocks.push_back(block);
        vHashes.push_back(std::unique_ptr<uint256>(new uint256(block.GetHash())));
        std::unique_ptr<CBlockIndex> pindex(new CBlockIndex(block));
        pindex->phashBlock = vHashes.back().get();
        pindex->pprev = const_cast<CBlockIndex*>(pprev);
        pindex->nHeight = pprev->nHeight + 1;
        pindex->nChainWork = (pprev->nChainWork + GetBlockProof(*pindex));
        pindex->BuildSkip();
        pprev = pindex.get();
        vScratch.push_back(std::move(pindex));
    }
    return vBlocks;
}

/**
 * The far side of a connection that holds a chain (genesis first): answers "getblocks" and
 * "getheaders" with inventories of up to 500 blocks after the locator's fork, "getdata" with
 * the blocks, and remembers every inventory the node announced.
 */
class CChainServer
{
public:
    std::vector<CBlock> vBlocks;
    std::vector<CInv> vAnnounced;
    int nBlocksServed = 0;

    void SetChain(const std::vector<CBlock>& vBlocksIn)
    {
        vBlocks = vBlocksIn;
        mapHeight.clear();
        for (size_t i = 0; i < vBlocks.size(); i++)
            mapHeight[vBlocks[i].GetHash()] = i;
    }

    uint256 Tip() const { return vBlocks.back().GetHash(); }

    /** Handles what the node sent; true when anything was answered. */
    bool Answer(CScriptedPeer& peer)
    {
        bool fAnswered = false;
        for (const CSentMessage& msg : peer.Take()) {
            CDataStream ss = msg.Stream();
            if (msg.strCommand == "getblocks" || msg.strCommand == "getheaders") {
                CBlockLocator locator;
                uint256 hashStop;
                ss >> locator >> hashStop;
                size_t nStart = 1;
                for (const uint256& hash : locator.vHave) {
                    if (mapHeight.count(hash)) {
                        nStart = mapHeight[hash] + 1;
                        break;
                    }
                }
                std::vector<CInv> vInv;
                for (size_t i = nStart; i < vBlocks.size() && vInv.size() < 500; i++) {
                    if (vBlocks[i].GetHash() == hashStop)
                        break;
                    vInv.push_back(CInv(MSG_BLOCK, vBlocks[i].GetHash()));
                }
                if (!vInv.empty()) {
                    peer.Send("inv", vInv);
                    fAnswered = true;
                }
            } else if (msg.strCommand == "getdata") {
                std::vector<CInv> vInv;
                ss >> vInv;
                for (const CInv& inv : vInv) {
                    if (inv.type == MSG_BLOCK && mapHeight.count(inv.hash)) {
                        peer.Send("block", vBlocks[mapHeight[inv.hash]]);
                        nBlocksServed++;
                        fAnswered = true;
                    }
                }
            } else if (msg.strCommand == "inv") {
                std::vector<CInv> vInv;
                ss >> vInv;
                vAnnounced.insert(vAnnounced.end(), vInv.begin(), vInv.end());
            }
        }
        return fAnswered;
    }

    /**
     * Announces the tip and answers until the node's tip is it (or nothing moves for a while).
     * A tip the node asked "getblocks" up to is not in the answer, so it is announced again
     * once the rest has arrived, as a serving node does with each new block.
     */
    bool SyncNode(CScriptedPeer& peer, int nMaxRounds = 5000)
    {
        const uint256 hashTarget = Tip();
        peer.Send("inv", std::vector<CInv>{CInv(MSG_BLOCK, hashTarget)});
        int nIdle = 0;
        for (int i = 0; i < nMaxRounds; i++) {
            peer.PumpAll(1000);
            FlushInventory(peer);
            if (Answer(peer)) {
                nIdle = 0;
                continue;
            }
            {
                LOCK(cs_main);
                if (chainActive.Tip()->GetBlockHash() == hashTarget)
                    return true;
            }
            if (++nIdle > 3)
                return false;
            peer.Send("inv", std::vector<CInv>{CInv(MSG_BLOCK, hashTarget)});
        }
        return false;
    }

    /**
     * Sends what the node queued for the peer. The node's send pass does this when it runs;
     * here its inventory part is done directly so that the test sees the announcements.
     */
    static void FlushInventory(CScriptedPeer& peer)
    {
        if (!GetNodeSignals().SendMessages.empty()) {
            peer.Pump(false, true);
            return;
        }
        std::vector<CInv> vInv;
        {
            LOCK(peer.pnode->cs_inventory);
            vInv.swap(peer.pnode->vInventoryToSend);
        }
        if (!vInv.empty()) {
            peer.pnode->PushMessage("inv", vInv);
            peer.Pump(false);
        }
    }

private:
    std::map<uint256, size_t> mapHeight;
};

#endif // TOLVA_TEST_MSG_PEER_H
