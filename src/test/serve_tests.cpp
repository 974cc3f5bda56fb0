#include "main.h"

#include "blockstore.h"
#include "flashlock.h"
#include "protocol.h"
#include "spork.h"
#include "txaccept.h"
#include "txmempool.h"
#include "utiltime.h"
#include "veilmix.h"
#include "test/chain_harness.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

/** A transaction of its own, unrelated to any chain; n makes it distinct. */
CTransaction LooseTransaction(int n)
{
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
    ASSERT_TRUE(ReadBlockFromDisk(blockTip, harness.Tip()));

    const CTransaction txPool = LooseTransaction(1);
    const CTransaction txOrphan = LooseTransaction(2);
    const CTransaction txLock = LooseTransaction(3);
    const CTransaction txLockRejected = LooseTransaction(4);
    const uint256 hashVote(std::string("01"));
    const uint256 hashSpork(std::string("02"));
    const uint256 hashMix(std::string("03"));
    const uint256 hashNowhere(std::string("04"));

    LOCK(cs_main);
    mempool.addUnchecked(txPool.GetHash(), CTxMemPoolEntry(txPool, 0, GetTime(), 0, 1));
    mapOrphanTransactions[txOrphan.GetHash()] = COrphanTx{txOrphan, 0};
    mapTxLockReq[txLock.GetHash()] = txLock;
    mapTxLockReqRejected[txLockRejected.GetHash()] = txLockRejected;
    mapTxLockVote[hashVote] = CConsensusVote();
    {
        LOCK(cs_mapSporks);
        mapSporks[hashSpork] = CSporkMessage(10001, 1, 2);
    }
    mapVeilmixBroadcastTxes[hashMix] = CVeilmixBroadcastTx();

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
