// Chain data from peers: a regression-test chain synced from a scripted peer that serves it,
// a reorganisation in both directions, transaction relay with orphans, the memory-pool answer
// and the light-client filter path.

#include "test/chain_harness.h"
#include "test/msg_peer.h"

#include "bloom.h"
#include "hash.h"
#include "key.h"
#include "limitedhashset.h"
#include "main.h"
#include "masternodeman.h"
#include "merkleblock.h"
#include "net.h"
#include "timedata.h"
#include "txaccept.h"
#include "txmempool.h"
#include "util.h"
#include "validationstate.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

/** Registers the chain side's handlers for the test and puts the process state back afterwards. */
class MsgChainTest : public ::testing::Test
{
protected:
    uint64_t nLocalServicesSaved = 0;

    void SetUp() override
    {
        nLocalServicesSaved = nLocalServices;
        nLocalServices = NODE_NETWORK | NODE_BLOOM;
        RegisterNodeSignals(GetNodeSignals());
    }
    void TearDown() override
    {
        UnregisterNodeSignals(GetNodeSignals());
        nLocalServices = nLocalServicesSaved;
        {
            LOCK(cs_main);
            std::vector<uint256> vHashes;
            mempool.queryHashes(vHashes);
            for (const uint256& hash : vHashes) {
                CTransaction tx;
                std::list<CTransaction> removed;
                if (mempool.lookup(hash, tx))
                    mempool.remove(tx, removed, true);
            }
            for (auto it = mapOrphanTransactions.begin(); it != mapOrphanTransactions.end();)
                EraseOrphanTx((it++)->first);
        }
        ClearTimeData();
    }

    static int Score(CNode* pnode)
    {
        LOCK(cs_main);
        CNodeState* state = State(pnode->GetId());
        return state ? state->nMisbehaviorScore : -1;
    }
};

/** A spend of output 0 of tx (an OP_TRUE output) to OP_TRUE, leaving nFee. */
CMutableTransaction Spend(const CTransaction& tx, CAmount nFee = COIN / 100, unsigned int n = 0)
{
    CMutableTransaction spend;
    spend.vin.resize(1);
    spend.vin[0].prevout = COutPoint(tx.GetHash(), n);
    spend.vout.resize(1);
    spend.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
    spend.vout[0].nValue = tx.vout[n].nValue - nFee;
    return spend;
}

/** The active chain's blocks, genesis first, read back from disk. */
std::vector<CBlock> ActiveBlocks()
{
    LOCK(cs_main);
    std::vector<CBlock> v;
    for (int h = 0; h <= chainActive.Height(); h++) {
        CBlock block;
        EXPECT_TRUE(ReadBlockFromDisk(block, chainActive[h]));
        v.push_back(block);
    }
    return v;
}

/**
 * Mines nBlocks on a fresh harness, every fourth block from height 30 on spending a matured
 * coinbase (while those pay anything), and returns them with the coin-set hash of the result.
 */
std::vector<CBlock> BuildChain(int nBlocks, uint256& hashCoins)
{
    CChainHarness source;
    std::vector<CTransaction> vCoinbases;
    // Checked once at the end rather than after every block.
    fCheckBlockIndex = false;
    for (int h = 1; h <= nBlocks; h++) {
        std::vector<CMutableTransaction> vtx;
        if (h >= 30 && h % 4 == 0 && h - 30 < 99)
            vtx.push_back(Spend(vCoinbases[h - 30]));
        EXPECT_TRUE(MineOn(source, vtx));
        LOCK(cs_main);
        CBlock block;
        EXPECT_TRUE(ReadBlockFromDisk(block, chainActive.Tip()));
        vCoinbases.push_back(block.vtx[0]);
    }
    hashCoins = source.CoinStats().hashSerialized;
    return ActiveBlocks();
}

/** One chain of 505 blocks for the tests that need a long one: mining it is the slow part. */
const std::vector<CBlock>& LongChain(uint256& hashCoins)
{
    static std::vector<CBlock> vChain;
    static uint256 hashCoinsChain;
    if (vChain.empty())
        vChain = BuildChain(505, hashCoinsChain);
    hashCoins = hashCoinsChain;
    return vChain;
}

TEST_F(MsgChainTest, LongChainSyncsFromAPeerAndReorganisesBothWays)
{
    uint256 hashCoins;
    const std::vector<CBlock>& vChainLong = LongChain(hashCoins);
    ASSERT_EQ(vChainLong.size(), 506u);
    // The first 300 blocks: a chain of a few hundred whose coin set is known after the sync.
    const std::vector<CBlock> vChain(vChainLong.begin(), vChainLong.begin() + 301);
    {
        CChainHarness source;
        for (size_t i = 1; i < vChain.size(); i++) {
            CBlock block = vChain[i];
            ASSERT_TRUE(source.ProcessBlock(block));
        }
        hashCoins = source.CoinStats().hashSerialized;
    }

    CChainHarness node;
    ASSERT_EQ(node.Tip()->GetBlockHash(), vChain[0].GetHash());
    CChainServer server;
    server.SetChain(vChain);
    CScriptedPeer peer("127.0.0.2", false);
    peer.Pump();
    peer.Take(); // the node's "version"
    peer.Handshake(300);

    ASSERT_TRUE(server.SyncNode(peer));
    EXPECT_EQ(node.Tip()->nHeight, 300);
    EXPECT_EQ(node.CoinStats().hashSerialized, hashCoins);
    // The tip's first copy had no parent and was dropped; blocks announced twice (the node's own
    // first "getblocks" and the one towards the tip) may be fetched twice.
    EXPECT_GE(server.nBlocksServed, 301);
    EXPECT_LE(server.nBlocksServed, 2 * 301);
    EXPECT_EQ(Score(peer.pnode), 0);

    // The peer reorganises: a branch from height 280 with more work.
    CBlockIndex* pindexFork;
    {
        LOCK(cs_main);
        pindexFork = chainActive[280];
    }
    std::vector<CBlock> vBranch = BranchOn(pindexFork, 30);
    std::vector<CBlock> vPeerChain(vChain.begin(), vChain.begin() + 281);
    vPeerChain.insert(vPeerChain.end(), vBranch.begin(), vBranch.end());
    server.SetChain(vPeerChain);
    ASSERT_TRUE(server.SyncNode(peer));
    EXPECT_EQ(node.Tip()->nHeight, 310);
    EXPECT_EQ(node.Tip()->GetBlockHash(), vBranch.back().GetHash());

    // This node reorganises: its own longer branch from height 300 of the peer's chain is
    // announced to the peer, tip first in line.
    {
        LOCK(cs_main);
        pindexFork = chainActive[300];
    }
    std::vector<CBlock> vOwn = BranchOn(pindexFork, 15);
    for (CBlock& block : vOwn)
        ASSERT_TRUE(node.ProcessBlock(block));
    EXPECT_EQ(node.Tip()->GetBlockHash(), vOwn.back().GetHash());
    server.vAnnounced.clear();
    CChainServer::FlushInventory(peer);
    server.Answer(peer);
    bool fTipAnnounced = false;
    for (const CInv& inv : server.vAnnounced)
        fTipAnnounced |= inv.type == MSG_BLOCK && inv.hash == vOwn.back().GetHash();
    EXPECT_TRUE(fTipAnnounced);
}

TEST_F(MsgChainTest, ParentlessBlockAsksForTheChainUpToItselfEveryTime)
{
    uint256 hashCoins;
    const std::vector<CBlock> vChain = BuildChain(5, hashCoins);
    CChainHarness node;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake(5);

    // The answer stops before its stop hash: only a stop at the block itself has the parent
    // announced, the second time too (asking up to the parent left syncs two blocks short).
    const CBlock& block = vChain[5];
    for (const uint256& hashExpected : {block.GetHash(), block.GetHash()}) {
        peer.Send("block", block);
        peer.Pump();
        std::vector<CSentMessage> v = peer.Take();
        ASSERT_EQ(v.size(), 1u);
        ASSERT_EQ(v[0].strCommand, "getblocks");
        CBlockLocator locator;
        uint256 hashStop;
        v[0].Stream() >> locator >> hashStop;
        EXPECT_EQ(hashStop, hashExpected);
        EXPECT_EQ(locator.vHave.front(), vChain[0].GetHash());
    }
    // Not stored.
    LOCK(cs_main);
    EXPECT_EQ(mapBlockIndex.count(block.GetHash()), 0u);
    EXPECT_EQ(Score(peer.pnode), 0);
}

TEST_F(MsgChainTest, DroppedBlockIsAskedForAgainOnceItsParentArrives)
{
    // The answer to the "getblocks" a parentless block causes stops before that block, so the
    // block itself must be asked for again when its parent has been taken.
    uint256 hashCoins;
    const std::vector<CBlock> vChain = BuildChain(2, hashCoins);
    CChainHarness node;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake(2);

    peer.Send("block", vChain[2]);
    peer.Pump();
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "getblocks");

    peer.Send("block", vChain[1]);
    peer.Pump();
    v = peer.Take();
    bool fAsked = false;
    for (CSentMessage& msg : v) {
        if (msg.strCommand != "getdata")
            continue;
        std::vector<CInv> vInv;
        msg.Stream() >> vInv;
        ASSERT_EQ(vInv.size(), 1u);
        EXPECT_EQ(vInv[0].type, MSG_BLOCK);
        EXPECT_EQ(vInv[0].hash, vChain[2].GetHash());
        fAsked = true;
    }
    EXPECT_TRUE(fAsked);
    peer.Send("block", vChain[2]);
    peer.Pump();
    EXPECT_EQ(node.Tip()->GetBlockHash(), vChain[2].GetHash());
}

TEST_F(MsgChainTest, InvalidBlockIsRejectedAndScoresItsSender)
{
    CChainHarness node;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    // Two coinbases: a block that breaks a consensus rule.
    CBlock block = node.CreateBlock();
    block.vtx.push_back(block.vtx[0]);
    block.hashMerkleRoot = block.BuildMerkleTree();
    while (!CheckProofOfWork(block.GetHash(), block.nBits))
        block.nNonce++;
    peer.Send("block", block);
    peer.Pump();
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "reject");
    CDataStream ss = v[0].Stream();
    std::string strMessage, strReason;
    unsigned char chCode;
    uint256 hash;
    ss >> strMessage >> chCode >> strReason >> hash;
    EXPECT_EQ(strMessage, "block");
    EXPECT_EQ(hash, block.GetHash());
    EXPECT_EQ(Score(peer.pnode), 100);
}

TEST_F(MsgChainTest, TransactionsRelayOrphansWaitAndInvalidOrphansScoreTheirSender)
{
    CChainHarness node;
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(MineOn(node));
    std::vector<CTransaction> vCoinbase;
    {
        LOCK(cs_main);
        for (int h = 1; h <= 3; h++) {
            CBlock block;
            ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[h]));
            vCoinbase.push_back(block.vtx[0]);
        }
    }

    CScriptedPeer a("127.0.0.2", true);
    CScriptedPeer b("127.0.0.3", true);
    CScriptedPeer light("127.0.0.4", true);
    a.Handshake();
    b.Handshake();
    // A light peer that asked for no transactions and set no filter.
    light.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 5, 0, true, false)));
    light.Pump();
    light.SendRaw(CScriptedPeer::Frame("verack", {}));
    light.Pump();
    light.Take();
    light.nSendVersion = PROTOCOL_VERSION;

    auto queuedTx = [](CScriptedPeer& p, const uint256& hash) {
        LOCK(p.pnode->cs_inventory);
        for (const CInv& inv : p.pnode->vInventoryToSend)
            if (inv.type == MSG_TX && inv.hash == hash)
                return true;
        return false;
    };

    // A plain transaction from A reaches B, not the light peer; B can fetch it.
    const CTransaction tx1(Spend(vCoinbase[0]));
    a.Send("tx", tx1);
    a.Pump();
    EXPECT_TRUE(mempool.exists(tx1.GetHash()));
    EXPECT_TRUE(queuedTx(b, tx1.GetHash()));
    EXPECT_FALSE(queuedTx(light, tx1.GetHash()));
    EXPECT_FALSE(queuedTx(a, tx1.GetHash())); // known to its sender
    b.Send("getdata", std::vector<CInv>{CInv(MSG_TX, tx1.GetHash())});
    b.Pump();
    std::vector<CSentMessage> v = b.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "tx");
    CTransaction txServed;
    v[0].Stream() >> txServed;
    EXPECT_EQ(txServed.GetHash(), tx1.GetHash());

    // A child before its parent waits as an orphan and enters with it.
    const CTransaction parent(Spend(vCoinbase[1]));
    const CTransaction child(Spend(parent));
    a.Send("tx", child);
    a.Pump();
    EXPECT_FALSE(mempool.exists(child.GetHash()));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanTransactions.count(child.GetHash()), 1u);
    }
    b.Send("tx", parent);
    b.Pump();
    EXPECT_TRUE(mempool.exists(parent.GetHash()));
    EXPECT_TRUE(mempool.exists(child.GetHash()));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanTransactions.count(child.GetHash()), 0u);
    }
    // The orphan was relayed too once it entered, also to the peer that sent the parent.
    EXPECT_TRUE(queuedTx(b, child.GetHash()));

    // An orphan that turns out invalid scores the peer that sent it, not the parent's sender.
    CMutableTransaction mparent2 = Spend(vCoinbase[2]);
    mparent2.vout[0].scriptPubKey = CScript() << OP_2 << OP_EQUAL;
    const CTransaction parent2(mparent2);
    CMutableTransaction bad = Spend(parent2);
    bad.vin[0].scriptSig = CScript() << OP_3; // fails the output's script
    const CTransaction badOrphan(bad);
    a.Send("tx", badOrphan);
    a.Pump();
    const int nScoreA = Score(a.pnode);
    b.Send("tx", parent2);
    b.Pump();
    EXPECT_TRUE(mempool.exists(parent2.GetHash()));
    EXPECT_FALSE(mempool.exists(badOrphan.GetHash()));
    EXPECT_GT(Score(a.pnode), nScoreA);
    EXPECT_EQ(Score(b.pnode), 0);
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanTransactions.count(badOrphan.GetHash()), 0u);
    }

    // "mempool" lists the pool; with a filter that matches nothing the answer is empty.
    b.Take();
    b.Send("mempool");
    b.Pump();
    v = b.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "inv");
    std::vector<CInv> vInv;
    v[0].Stream() >> vInv;
    EXPECT_EQ(vInv.size(), mempool.size());
    EXPECT_EQ(mempool.size(), 4u); // tx1, parent, child, parent2

    CBloomFilter nothing(10, 0.000001, 7, BLOOM_UPDATE_NONE);
    nothing.insert(std::vector<unsigned char>(32, 0x5a));
    light.Send("filterload", nothing);
    light.Pump();
    light.Send("mempool");
    light.Pump();
    EXPECT_TRUE(light.TakeCommands().empty());
}

TEST_F(MsgChainTest, InvalidTransactionIsRejectedWithItsScore)
{
    CChainHarness node;
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(MineOn(node));
    CTransaction coinbase;
    {
        LOCK(cs_main);
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[1]));
        coinbase = block.vtx[0];
    }
    CScriptedPeer a("127.0.0.2", true);
    a.Handshake();
    // A coinbase is never valid outside a block.
    a.Send("tx", coinbase);
    a.Pump();
    std::vector<CSentMessage> v = a.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "reject");
    std::string strMessage;
    v[0].Stream() >> strMessage;
    EXPECT_EQ(strMessage, "tx");
    EXPECT_EQ(Score(a.pnode), 100);
}

TEST_F(MsgChainTest, WhitelistedPeerRelaysARefusalOnlyWhenItCarriesNoScore)
{
    CChainHarness node;
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(MineOn(node));
    std::vector<CTransaction> vCoinbase;
    {
        LOCK(cs_main);
        for (int h = 1; h <= 2; h++) {
            CBlock block;
            ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[h]));
            vCoinbase.push_back(block.vtx[0]);
        }
    }
    CScriptedPeer gateway("127.0.0.2", true);
    CScriptedPeer other("127.0.0.3", true);
    gateway.pnode->fWhitelisted = true;
    gateway.Handshake();
    other.Handshake();
    auto queued = [&](const uint256& hash) {
        LOCK(other.pnode->cs_inventory);
        for (const CInv& inv : other.pnode->vInventoryToSend)
            if (inv.hash == hash)
                return true;
        return false;
    };

    // Already in the pool: refused without a score, relayed anyway.
    const CTransaction tx(Spend(vCoinbase[0]));
    {
        LOCK(cs_main);
        CValidationState state;
        bool fMissing = false;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, state, tx, true, &fMissing));
    }
    gateway.Send("tx", tx);
    gateway.Pump();
    EXPECT_TRUE(queued(tx.GetHash()));

    // Invalid with a score (its script fails): not relayed.
    CMutableTransaction locked = Spend(vCoinbase[1]);
    locked.vout[0].scriptPubKey = CScript() << OP_2 << OP_EQUAL;
    {
        LOCK(cs_main);
        CValidationState state;
        bool fMissing = false;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, state, CTransaction(locked), true, &fMissing));
    }
    CMutableTransaction bad = Spend(CTransaction(locked));
    bad.vin[0].scriptSig = CScript() << OP_3;
    gateway.Send("tx", CTransaction(bad));
    gateway.Pump();
    EXPECT_FALSE(queued(CTransaction(bad).GetHash()));
    EXPECT_GT(Score(gateway.pnode), 0);
}

TEST_F(MsgChainTest, LightClientGetsMerkleBlockAndMatchingTransaction)
{
    CChainHarness node;
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(MineOn(node));
    CTransaction coinbase;
    {
        LOCK(cs_main);
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[1]));
        coinbase = block.vtx[0];
    }
    const CTransaction wanted(Spend(coinbase));
    ASSERT_TRUE(MineOn(node, {CMutableTransaction(wanted)}));
    const uint256 hashBlock = node.Tip()->GetBlockHash();

    CScriptedPeer light("127.0.0.2", true);
    light.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 5, 0, true, false)));
    light.Pump();
    light.SendRaw(CScriptedPeer::Frame("verack", {}));
    light.Pump();
    light.Take();
    light.nSendVersion = PROTOCOL_VERSION;

    CBloomFilter filter(10, 0.000001, 3, BLOOM_UPDATE_ALL);
    filter.insert(wanted.GetHash());
    light.Send("filterload", filter);
    light.Pump();
    EXPECT_TRUE(light.pnode->fRelayTxes);
    light.Send("getdata", std::vector<CInv>{CInv(MSG_FILTERED_BLOCK, hashBlock)});
    light.PumpAll(10);
    std::vector<CSentMessage> v = light.Take();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].strCommand, "merkleblock");
    EXPECT_EQ(v[1].strCommand, "tx");
    CBlockHeader header;
    CPartialMerkleTree tree;
    v[0].Stream() >> header >> tree;
    EXPECT_EQ(header.GetHash(), hashBlock);
    std::vector<uint256> vMatch;
    EXPECT_EQ(tree.ExtractMatches(vMatch), header.hashMerkleRoot);
    EXPECT_EQ(vMatch, std::vector<uint256>{wanted.GetHash()});
    CTransaction txGot;
    v[1].Stream() >> txGot;
    EXPECT_EQ(txGot.GetHash(), wanted.GetHash());
    EXPECT_EQ(Score(light.pnode), 0);
}

TEST_F(MsgChainTest, GetblocksAndGetheadersAnswerWithAtMostFiveHundredInventories)
{
    uint256 hashCoins;
    const std::vector<CBlock>& vChain = LongChain(hashCoins);
    CChainHarness node;
    fCheckBlockIndex = false;
    for (size_t i = 1; i < vChain.size(); i++) {
        CBlock block = vChain[i];
        ASSERT_TRUE(node.ProcessBlock(block));
    }
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    for (const char* pszCommand : {"getblocks", "getheaders"}) {
        SCOPED_TRACE(pszCommand);
        {
            LOCK(peer.pnode->cs_inventory);
            peer.pnode->vInventoryToSend.clear();
            peer.pnode->setInventoryKnown.clear();
        }
        // A locator of unknown hashes starts after the genesis block.
        CBlockLocator locator(std::vector<uint256>{uint256(12345)});
        peer.Send(pszCommand, locator, uint256(0));
        peer.Pump();
        LOCK(cs_main);
        LOCK(peer.pnode->cs_inventory);
        ASSERT_EQ(peer.pnode->vInventoryToSend.size(), 500u);
        EXPECT_EQ(peer.pnode->vInventoryToSend.front().hash, chainActive[1]->GetBlockHash());
        EXPECT_EQ(peer.pnode->vInventoryToSend.back().hash, chainActive[500]->GetBlockHash());
        EXPECT_EQ(peer.pnode->hashContinue, chainActive[500]->GetBlockHash());
    }
    // A stop at the first block to send announces nothing.
    {
        LOCK(peer.pnode->cs_inventory);
        peer.pnode->vInventoryToSend.clear();
        peer.pnode->setInventoryKnown.clear();
    }
    CBlockLocator locator;
    uint256 hashStop;
    {
        LOCK(cs_main);
        locator = chainActive.GetLocator(chainActive[10]);
        hashStop = chainActive[11]->GetBlockHash();
    }
    peer.Send("getblocks", locator, hashStop);
    peer.Pump();
    LOCK(peer.pnode->cs_inventory);
    EXPECT_TRUE(peer.pnode->vInventoryToSend.empty());
}

TEST_F(MsgChainTest, MixingTransactionIsAnnouncedOnlyWhenSignedByItsMasternodeAndAccepted)
{
    CChainHarness node;
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(MineOn(node));
    std::vector<CTransaction> vCoinbase;
    {
        LOCK(cs_main);
        for (int h = 1; h <= 5; h++) {
            CBlock block;
            ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[h]));
            vCoinbase.push_back(block.vtx[0]);
        }
    }
    CKey keyMasternode, keyOther;
    keyMasternode.MakeNewKey(true);
    keyOther.MakeNewKey(true);
    CMasternode mn;
    mn.vin = CTxIn(COutPoint(uint256(777), 1));
    mn.pubKeyMasternode = keyMasternode.GetPubKey();
    ASSERT_TRUE(mnodeman.Add(mn));

    CScriptedPeer sender("127.0.0.2", true);
    CScriptedPeer other("127.0.0.3", true);
    sender.Handshake();
    other.Handshake();

    auto signature = [](const CKey& key, const CTransaction& tx, int64_t sigTime) {
        CHashWriter ss(SER_GETHASH, 0);
        ss << strMessageMagic << (tx.GetHash().ToString() + std::to_string(sigTime));
        std::vector<unsigned char> vchSig;
        EXPECT_TRUE(key.SignCompact(ss.GetHash(), vchSig));
        return vchSig;
    };
    auto announced = [&](const uint256& hash) {
        LOCK(other.pnode->cs_inventory);
        for (const CInv& inv : other.pnode->vInventoryToSend)
            if (inv.type == MSG_VMTX && inv.hash == hash)
                return true;
        return false;
    };
    auto allowFree = [&]() {
        LOCK(mnodeman.cs);
        return mnodeman.Find(mn.vin)->fAllowFreeTx;
    };
    const int64_t sigTime = 1600000000;

    // No masternode with that collateral: a plain transaction, never announced as mixing.
    const CTransaction txUnknown(Spend(vCoinbase[0]));
    sender.Send("vmtx", txUnknown, CTxIn(COutPoint(uint256(888), 0)), signature(keyMasternode, txUnknown, sigTime), sigTime);
    sender.Pump();
    EXPECT_TRUE(mempool.exists(txUnknown.GetHash()));
    EXPECT_FALSE(announced(txUnknown.GetHash()));
    EXPECT_EQ(mapVeilmixBroadcastTxes.count(txUnknown.GetHash()), 0u);

    // Signed by another key: refused, nothing stored, no score.
    const CTransaction txForged(Spend(vCoinbase[1], 0));
    sender.Send("vmtx", txForged, mn.vin, signature(keyOther, txForged, sigTime), sigTime);
    sender.Pump();
    EXPECT_FALSE(mempool.exists(txForged.GetHash()));
    EXPECT_FALSE(announced(txForged.GetHash()));
    EXPECT_EQ(mapVeilmixBroadcastTxes.count(txForged.GetHash()), 0u);
    EXPECT_TRUE(allowFree());

    // Signed by its masternode: stored, taken without a fee, announced.
    const CTransaction txMixed(Spend(vCoinbase[2], 0));
    sender.Send("vmtx", txMixed, mn.vin, signature(keyMasternode, txMixed, sigTime), sigTime);
    sender.Pump();
    EXPECT_TRUE(mempool.exists(txMixed.GetHash()));
    EXPECT_TRUE(announced(txMixed.GetHash()));
    EXPECT_EQ(mapVeilmixBroadcastTxes.count(txMixed.GetHash()), 1u);
    EXPECT_FALSE(allowFree());

    // A second one before the masternode's next queue message is ignored.
    const CTransaction txSecond(Spend(vCoinbase[3], 0));
    sender.Send("vmtx", txSecond, mn.vin, signature(keyMasternode, txSecond, sigTime), sigTime);
    sender.Pump();
    EXPECT_FALSE(mempool.exists(txSecond.GetHash()));
    EXPECT_FALSE(announced(txSecond.GetHash()));

    // Signed, but the pool refuses it (its input does not exist): not announced.
    {
        LOCK(mnodeman.cs);
        mnodeman.Find(mn.vin)->fAllowFreeTx = true;
    }
    CMutableTransaction mtxNoInput = Spend(vCoinbase[4], 0);
    mtxNoInput.vin[0].prevout.n = 5;
    const CTransaction txNoInput(mtxNoInput);
    sender.Send("vmtx", txNoInput, mn.vin, signature(keyMasternode, txNoInput, sigTime), sigTime);
    sender.Pump();
    EXPECT_FALSE(mempool.exists(txNoInput.GetHash()));
    EXPECT_FALSE(announced(txNoInput.GetHash()));
    EXPECT_EQ(Score(sender.pnode), 0);

    LOCK(mnodeman.cs);
    mnodeman.vEntries.clear();
    mapVeilmixBroadcastTxes.clear();
}

TEST_F(MsgChainTest, InventoryIsAskedForAndOversizedListsScoreTwenty)
{
    CChainHarness node;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();

    // A new transaction is scheduled, a new block asked for at once, a known block left alone.
    const CInv invTx(MSG_TX, uint256(0x1234));
    const CInv invBlock(MSG_BLOCK, uint256(0x5678));
    const CInv invGenesis(MSG_BLOCK, Params().HashGenesisBlock());
    peer.Send("inv", std::vector<CInv>{invTx, invBlock, invGenesis});
    peer.Pump();
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "getdata");
    std::vector<CInv> vAsked;
    v[0].Stream() >> vAsked;
    ASSERT_EQ(vAsked.size(), 1u);
    EXPECT_EQ(vAsked[0].type, MSG_BLOCK);
    EXPECT_EQ(vAsked[0].hash, invBlock.hash);
    bool fScheduled = false;
    for (const auto& item : peer.pnode->mapAskFor)
        fScheduled |= item.second.type == MSG_TX && item.second.hash == invTx.hash;
    EXPECT_TRUE(fScheduled);
    EXPECT_EQ(Score(peer.pnode), 0);

    for (const char* pszCommand : {"inv", "getdata"}) {
        SCOPED_TRACE(pszCommand);
        for (size_t nItems : {50000u, 50001u}) {
            SCOPED_TRACE(nItems);
            CScriptedPeer p("127.0.0.3", true);
            p.Handshake();
            // Items of an unknown kind: each is looked at, none is asked for or served.
            p.Send(pszCommand, std::vector<CInv>(nItems, CInv(99, uint256(7))));
            p.PumpAll(100);
            EXPECT_EQ(Score(p.pnode), nItems > 50000 ? 20 : 0);
            // Over the limit the sender goes as well.
            EXPECT_EQ(p.pnode->fDisconnect.load(), nItems > 50000);
        }
    }
}

TEST_F(MsgChainTest, LongInventoryIsWorkedThroughASlicePerPass)
{
    CChainHarness node;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    peer.Take();
    std::vector<CInv> vInv;
    for (int i = 0; i < 2500; i++)
        vInv.push_back(CInv(MSG_TX, uint256(i + 1)));
    peer.Send("inv", vInv);
    peer.Send("ping", (uint64_t)7);

    // A thousand entries a pass; the message after the list waits for its end.
    for (size_t nLeft : {1500u, 500u}) {
        peer.Pump();
        EXPECT_EQ(peer.pnode->vRecvInv.size(), nLeft);
        for (const CSentMessage& msg : peer.Take())
            EXPECT_NE(msg.strCommand, "pong");
    }
    peer.Pump();
    EXPECT_TRUE(peer.pnode->vRecvInv.empty());
    bool fPong = false;
    for (const CSentMessage& msg : peer.Take())
        fPong |= msg.strCommand == "pong";
    EXPECT_TRUE(fPong);
    EXPECT_EQ(peer.pnode->mapAskFor.size(), vInv.size());
    EXPECT_EQ(Score(peer.pnode), 0);
}

TEST_F(MsgChainTest, OrphansBeyondTheLimitAreEvicted)
{
    CChainHarness node;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    mapArgs["-maxorphantx"] = "0";
    CMutableTransaction orphan;
    orphan.vin.resize(1);
    orphan.vin[0].prevout = COutPoint(uint256(0xabcdef), 0);
    orphan.vout.resize(1);
    orphan.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
    orphan.vout[0].nValue = COIN;
    peer.Send("tx", CTransaction(orphan));
    peer.Pump();
    mapArgs.erase("-maxorphantx");
    LOCK(cs_main);
    EXPECT_TRUE(mapOrphanTransactions.empty());
}

TEST(LimitedHashSetTest, ForgetsTheOldestBeyondItsLimit)
{
    limitedhashset<int> set(3);
    EXPECT_TRUE(set.insert(1));
    EXPECT_TRUE(set.insert(2));
    EXPECT_FALSE(set.insert(1)); // present: keeps its age
    EXPECT_TRUE(set.insert(3));
    EXPECT_TRUE(set.insert(4)); // evicts 1, the oldest
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.count(1), 0u);
    for (int n : {2, 3, 4})
        EXPECT_EQ(set.count(n), 1u);
    limitedhashset<int> one(0); // a limit of 0 still holds one
    one.insert(5);
    one.insert(6);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.count(6), 1u);
}

} // namespace
