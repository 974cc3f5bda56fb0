// Blocks from a peer verified ahead: blocks queued behind the one being connected have their
// signatures verified by the script-check workers, and every block is still accepted or refused
// exactly as without workers (same tip, same reject message, same misbehaviour score).

#include "test/msg_peer.h"
#include "test/parworkers.h"
#include "test/stake_harness.h"

#include "chain.h"
#include "chainparams.h"
#include "inputcheck.h"
#include "main.h"
#include "net.h"
#include "script/interpreter.h"
#include "script/sigcache.h"
#include "script/standard.h"
#include "test/test_tolva.h"
#include "timedata.h"
#include "util.h"
#include "verifyahead.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

void EmptySignatureCache()
{
    mapArgs["-maxsigcachesize"] = "1";
    GetSignatureCache().Set(uint256(), std::vector<unsigned char>(), CPubKey());
    mapArgs.erase("-maxsigcachesize");
}

CPubKey StakeKey(const CBlock& block)
{
    std::vector<std::vector<unsigned char>> vSolutions;
    txnouttype type;
    if (!Solver(block.vtx[1].vout[1].scriptPubKey, type, vSolutions) || type != TXOUT_PUBKEY)
        return CPubKey();
    return CPubKey(vSolutions[0]);
}

bool BlockSignatureCached(const CBlock& block)
{
    return GetSignatureCache().Get(block.GetHash(), block.vchBlockSig, StakeKey(block));
}

std::vector<unsigned char> StakeInputSignature(const CBlock& block)
{
    CScript::const_iterator pc = block.vtx[1].vin[0].scriptSig.begin();
    opcodetype opcode;
    std::vector<unsigned char> vchSig;
    block.vtx[1].vin[0].scriptSig.GetOp(pc, opcode, vchSig);
    return vchSig;
}

/** Flips one bit inside the r value of a DER signature. */
std::vector<unsigned char> Damaged(std::vector<unsigned char> vchSig)
{
    if (vchSig.size() > 10)
        vchSig[8] ^= 0x01;
    return vchSig;
}

/** The chain the tests sync from: past the last work height by a few stake blocks, built once. */
const std::vector<CBlock>& TestChain()
{
    static std::vector<CBlock> vChain;
    if (!vChain.empty())
        return vChain;
    CChainHarness node(CBaseChainParams::UNITTEST);
    ModifiableParams()->setSkipProofOfWorkCheck(true);
    node.nWorkSpacing = 2 * Params().TargetSpacing();
    fCheckBlockIndex = false;
    CTwoTxChain chain(node);
    std::string strError;
    std::vector<CBlock> vBuilt;
    while (node.Tip()->nHeight < Params().LastPOWBlock() + 8) {
        CBlock block;
        if (!chain.Next(strError, &block))
            break;
        vBuilt.push_back(block);
    }
    ModifiableParams()->setSkipProofOfWorkCheck(false);
    vChain = vBuilt;
    return vChain;
}

/** What a peer that sent blocks saw, and where the node stands after them. */
struct COutcome {
    uint256 hashTip;
    int nScore;
    std::vector<std::vector<unsigned char>> vRejects;
    bool fBadBlockStored;
    bool fBadBlockFailed;

    bool operator==(const COutcome& o) const
    {
        return hashTip == o.hashTip && nScore == o.nScore && vRejects == o.vRejects &&
               fBadBlockStored == o.fBadBlockStored && fBadBlockFailed == o.fBadBlockFailed;
    }
};

/**
 * A node on the unit-test network holding the test chain but its last nAhead blocks, with the
 * chain side's message handlers registered and the peer layer's state put back afterwards.
 */
class PeerVerifyAheadTest : public ::testing::Test
{
protected:
    static const int nAhead = 6;
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CTwoTxChain> chain;
    uint64_t nLocalServicesSaved = 0;

    void SetUp() override
    {
        const std::vector<CBlock>& vChain = TestChain();
        ASSERT_GT(vChain.size(), (size_t)nAhead);
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        fCheckBlockIndex = false;
        chain.reset(new CTwoTxChain(*node));
        std::string strError;
        for (size_t i = 0; i + nAhead < vChain.size(); i++) {
            CBlock block = vChain[i];
            ASSERT_TRUE(chain->Replay(block, strError)) << strError;
        }
        EmptySignatureCache();
        nLocalServicesSaved = nLocalServices;
        RegisterNodeSignals(GetNodeSignals());
    }

    void TearDown() override
    {
        // A peer refused with a full score is banned by address; the next round's peer is not.
        CNode::ClearBanned();
        UnregisterNodeSignals(GetNodeSignals());
        nLocalServices = nLocalServicesSaved;
        ClearTimeData();
        chain.reset();
        node.reset();
        ModifiableParams()->setSkipProofOfWorkCheck(false);
    }

    /** The blocks the node does not have yet, lowest first. */
    static std::vector<CBlock> Missing()
    {
        const std::vector<CBlock>& vChain = TestChain();
        return std::vector<CBlock>(vChain.end() - nAhead, vChain.end());
    }

    /**
     * Sends vBlocks in one burst (all queued before the node handles the first), lets the node
     * handle them and answer, and tells what came of it. pnAheadSeen, when given, receives the
     * most blocks seen waiting in the verify-ahead window.
     */
    COutcome SendBurst(const std::vector<CBlock>& vBlocks, const uint256& hashBad, size_t* pnAheadSeen = nullptr)
    {
        COutcome outcome;
        CScriptedPeer peer("127.0.0.2", false);
        peer.Pump();
        peer.Take();
        peer.Handshake(node->Tip()->nHeight + (int)vBlocks.size());
        for (const CBlock& block : vBlocks)
            peer.Send("block", block);
        size_t nAheadSeen = 0;
        for (int i = 0; i < 100; i++) {
            peer.Pump(true, true);
            nAheadSeen = std::max(nAheadSeen, PeerBlocksVerifiedAhead());
            LOCK(peer.pnode->cs_vRecvMsg);
            if (peer.pnode->vRecvMsg.empty())
                break;
        }
        peer.Pump(true, true);
        for (const CSentMessage& msg : peer.Take()) {
            if (msg.strCommand == "reject") {
                CDataStream ss = msg.Stream();
                outcome.vRejects.emplace_back(ss.begin(), ss.end());
            }
        }
        {
            LOCK(cs_main);
            CNodeState* state = State(peer.pnode->GetId());
            outcome.nScore = state ? state->nMisbehaviorScore : -1;
            outcome.hashTip = chainActive.Tip()->GetBlockHash();
            BlockMap::const_iterator it = mapBlockIndex.find(hashBad);
            outcome.fBadBlockStored = it != mapBlockIndex.end() && (it->second->nStatus & BLOCK_HAVE_DATA);
            outcome.fBadBlockFailed = it != mapBlockIndex.end() && (it->second->nStatus & BLOCK_FAILED_MASK);
        }
        if (pnAheadSeen != nullptr)
            *pnAheadSeen = nAheadSeen;
        return outcome;
    }
};

} // namespace

TEST_F(PeerVerifyAheadTest, QueuedBlocksAreVerifiedAheadAndConnectAsBefore)
{
    const std::vector<CBlock> vBlocks = Missing();
    const uint256 hashTip = vBlocks.back().GetHash();
    CParWorkers workers(4);
    ASSERT_TRUE(CVerifyAheadWindow::Enabled());
    size_t nAheadSeen = 0;
    const COutcome outcome = SendBurst(vBlocks, uint256(), &nAheadSeen);
    EXPECT_EQ(outcome.hashTip, hashTip);
    EXPECT_EQ(outcome.nScore, 0);
    EXPECT_TRUE(outcome.vRejects.empty());
    // All but the first waited behind another block.
    EXPECT_EQ(nAheadSeen, vBlocks.size() - 1);
    EXPECT_EQ(PeerBlocksVerifiedAhead(), 0u);
}

TEST_F(PeerVerifyAheadTest, WithoutWorkersNothingIsVerifiedAhead)
{
    const std::vector<CBlock> vBlocks = Missing();
    CParWorkers workers(1);
    size_t nAheadSeen = 0;
    const COutcome outcome = SendBurst(vBlocks, uint256(), &nAheadSeen);
    EXPECT_EQ(outcome.hashTip, vBlocks.back().GetHash());
    EXPECT_EQ(nAheadSeen, 0u);
}

TEST_F(PeerVerifyAheadTest, BadBlockBehindAnotherIsRefusedExactlyAsWithoutWorkers)
{
    // Each case spoils the second missing block, which then waits behind the first.
    struct CCase {
        const char* name;
        std::function<void(CBlock&, const CKeyStore&)> spoil;
        // The peer's misbehaviour score and the reason of the reject it is sent (none: null).
        int nScore;
        const char* pszReason;
    };
    const CCase cases[] = {
        {"bad block signature",
         [](CBlock& block, const CKeyStore&) { block.vchBlockSig = Damaged(block.vchBlockSig); }, 100,
         "bad-blk-signature"},
        {"bad coin stake signature",
         [](CBlock& block, const CKeyStore& keystore) {
             CMutableTransaction stake(block.vtx[1]);
             stake.vin[0].scriptSig = CScript() << Damaged(StakeInputSignature(block));
             block.vtx[1] = CTransaction(stake);
             block.hashMerkleRoot = block.BuildMerkleTree();
             block.SignBlock(keystore);
         },
         0, nullptr},
        {"coin stake paying more, with the signature of the one paying less",
         [](CBlock& block, const CKeyStore& keystore) {
             CMutableTransaction stake(block.vtx[1]);
             stake.vout.back().nValue += 1;
             block.vtx[1] = CTransaction(stake);
             block.hashMerkleRoot = block.BuildMerkleTree();
             block.SignBlock(keystore);
         },
         0, nullptr},
        {"Merkle root of other transactions (a check that needs no coin)",
         [](CBlock& block, const CKeyStore& keystore) {
             block.hashMerkleRoot = block.vtx[0].GetHash();
             block.SignBlock(keystore);
         },
         100, "bad-txnmrklroot"},
        {"two coinbases (a check that needs no coin)",
         [](CBlock& block, const CKeyStore& keystore) {
             block.vtx.push_back(block.vtx[0]);
             block.hashMerkleRoot = block.BuildMerkleTree();
             block.SignBlock(keystore);
         },
         100, "bad-cb-multiple"},
    };
    const std::vector<CBlock> vMissing = Missing();
    for (const CCase& c : cases) {
        std::vector<CBlock> vBurst(vMissing.begin(), vMissing.begin() + 3);
        c.spoil(vBurst[1], node->StakeKeyStore());
        CDataStream ssBad(SER_NETWORK, PROTOCOL_VERSION), ssGood(SER_NETWORK, PROTOCOL_VERSION);
        ssBad << vBurst[1];
        ssGood << vMissing[1];
        ASSERT_NE(ssBad.str(), ssGood.str()) << c.name;
        const uint256 hashBad = vBurst[1].GetHash();

        COutcome outcomes[2];
        const int nPars[2] = {1, 4};
        for (int i = 0; i < 2; i++) {
            // Each round from the same start: the node without the missing blocks.
            TearDown();
            SetUp();
            CParWorkers workers(nPars[i]);
            size_t nAheadSeen = 0;
            outcomes[i] = SendBurst(vBurst, hashBad, &nAheadSeen);
            if (nPars[i] > 1)
                EXPECT_GE(nAheadSeen, 1u) << c.name << ": the bad block was not verified ahead";
        }
        EXPECT_TRUE(outcomes[0] == outcomes[1]) << c.name;
        // As the node refuses such a block without workers.
        EXPECT_EQ(outcomes[1].nScore, c.nScore) << c.name;
        ASSERT_EQ(outcomes[1].vRejects.size(), c.pszReason ? 1u : 0u) << c.name;
        if (c.pszReason != nullptr) {
            const std::string strReject(outcomes[1].vRejects[0].begin(), outcomes[1].vRejects[0].end());
            EXPECT_NE(strReject.find(c.pszReason), std::string::npos) << c.name;
        }
        EXPECT_FALSE(outcomes[1].fBadBlockStored) << c.name;
        // Refused: the chain stops at the block before it.
        EXPECT_EQ(outcomes[1].hashTip, vMissing[0].GetHash()) << c.name;
    }
}

TEST_F(PeerVerifyAheadTest, VerifiedSignaturesServeNoOtherBlockOrTransaction)
{
    const std::vector<CBlock> vMissing = Missing();
    const CBlock& block = vMissing[1];
    CParWorkers workers(2);
    CVerifyAheadWindow window;
    window.Add(std::make_shared<const CBlock>(block));
    ASSERT_TRUE(WaitForCondition([&]() { return BlockSignatureCached(block); }, 30000, 1));

    // The same block signature on another block (another time): not in the cache, and invalid.
    CBlock blockOther = block;
    blockOther.nTime += 1;
    EXPECT_FALSE(BlockSignatureCached(blockOther));
    EXPECT_FALSE(blockOther.CheckBlockSignature());

    // The same input signature on a coin stake with other outputs: its checker, which looks in
    // the cache first, refuses it.
    CTransaction txPrev;
    uint256 hashBlock;
    ASSERT_TRUE(GetTransaction(block.vtx[1].vin[0].prevout.hash, txPrev, hashBlock, true));
    const CScript& scriptPrev = txPrev.vout[block.vtx[1].vin[0].prevout.n].scriptPubKey;
    EXPECT_TRUE(VerifyScript(block.vtx[1].vin[0].scriptSig, scriptPrev, VERIFY_P2SH,
                             CachingTransactionSignatureChecker(&block.vtx[1], 0, false)));
    CMutableTransaction stakeOther(block.vtx[1]);
    stakeOther.vout.back().nValue += 1;
    const CTransaction txOther(stakeOther);
    EXPECT_FALSE(VerifyScript(txOther.vin[0].scriptSig, scriptPrev, VERIFY_P2SH,
                              CachingTransactionSignatureChecker(&txOther, 0, false)));
}
