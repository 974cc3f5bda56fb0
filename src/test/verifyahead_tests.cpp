#include "test/parworkers.h"
#include "test/stake_harness.h"

#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "clientversion.h"
#include "inputcheck.h"
#include "main.h"
#include "util.h"
#include "script/sigcache.h"
#include "script/standard.h"
#include "test/test_tolva.h"
#include "verifyahead.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

bool WaitFor(const std::function<bool()>& cond)
{
    return WaitForCondition(cond, 30000, 1);
}

/** The block's own signature triple, as the cache keys it. */
bool BlockSignatureCached(const CBlock& block)
{
    std::vector<std::vector<unsigned char>> vSolutions;
    txnouttype type;
    if (!Solver(block.vtx[1].vout[1].scriptPubKey, type, vSolutions) || type != TXOUT_PUBKEY)
        return false;
    return GetSignatureCache().Get(block.GetHash(), block.vchBlockSig, CPubKey(vSolutions[0]));
}

/** Leaves at most a couple of entries in the signature cache. */
void EmptySignatureCache()
{
    mapArgs["-maxsigcachesize"] = "1";
    GetSignatureCache().Set(uint256(), std::vector<unsigned char>(), CPubKey());
    mapArgs.erase("-maxsigcachesize");
}

/** Flips one bit inside the r value of a DER signature pushed first in scriptSig. */
std::vector<unsigned char> Damaged(std::vector<unsigned char> vchSig)
{
    if (vchSig.size() > 10)
        vchSig[8] ^= 0x01;
    return vchSig;
}

/**
 * A chain past the last work height with a few stake blocks (unit-test network, no work
 * search), built once for the tests of this file.
 */
class VerifyAheadTest : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CTwoTxChain> chain;

    void SetUp() override
    {
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        chain.reset(new CTwoTxChain(*node));
        fCheckBlockIndex = false;
        EmptySignatureCache();
        std::string strError;
        while (node->Tip()->nHeight < Params().LastPOWBlock() + 12)
            ASSERT_TRUE(chain->Next(strError)) << strError;
    }

    void TearDown() override
    {
        chain.reset();
        node.reset();
        ModifiableParams()->setSkipProofOfWorkCheck(false);
    }

    /** Appends block to the block files as a stored block, bypassing every check. */
    void StoreUnchecked(const CBlock& block)
    {
        LOCK(cs_main);
        CValidationState state;
        CDiskBlockPos pos;
        const unsigned int nSize = ::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        ASSERT_TRUE(FindBlockPos(state, pos, nSize + 8, node->Tip()->nHeight + 1, block.GetBlockTime()));
        ASSERT_TRUE(WriteBlockToDisk(block, pos));
        FlushBlockFile();
    }
};

} // namespace

TEST_F(VerifyAheadTest, ReindexWithWorkersEndsAtTheSameTipAndCoins)
{
    const uint256 hashTip = node->Tip()->GetBlockHash();
    const CCoinsStats statsBefore = node->CoinStats();
    for (int nPar : {1, 2, 8}) {
        CParWorkers workers(nPar);
        EXPECT_EQ(CVerifyAheadWindow::Enabled(), nPar > 1);
        ASSERT_TRUE(node->Reindex());
        EXPECT_EQ(node->Tip()->GetBlockHash(), hashTip) << "par " << nPar;
        EXPECT_EQ(node->CoinStats().hashSerialized, statsBefore.hashSerialized) << "par " << nPar;
    }
}

TEST_F(VerifyAheadTest, StoredBlockWithABadSignatureStillFailsToConnect)
{
    struct CCase {
        const char* name;
        bool fBadBlockSignature;
        bool fBadStakeInput;
    };
    const CCase cases[] = {
        {"block signature", true, false},
        {"coin stake input", false, true},
    };
    const uint256 hashTip = node->Tip()->GetBlockHash();
    std::string strError;
    for (const CCase& c : cases) {
        CBlock block;
        ASSERT_TRUE(node->CreateStakeBlock(block, strError)) << strError;
        if (c.fBadStakeInput) {
            CMutableTransaction stake(block.vtx[1]);
            CScript::const_iterator pc = stake.vin[0].scriptSig.begin();
            opcodetype opcode;
            std::vector<unsigned char> vchSig;
            ASSERT_TRUE(stake.vin[0].scriptSig.GetOp(pc, opcode, vchSig));
            stake.vin[0].scriptSig = CScript() << Damaged(vchSig);
            block.vtx[1] = CTransaction(stake);
            block.hashMerkleRoot = block.BuildMerkleTree();
            ASSERT_TRUE(block.SignBlock(node->StakeKeyStore()));
            ASSERT_TRUE(block.CheckBlockSignature());
        }
        if (c.fBadBlockSignature) {
            block.vchBlockSig = Damaged(block.vchBlockSig);
            ASSERT_FALSE(block.CheckBlockSignature());
        }
        StoreUnchecked(block);

        CParWorkers workers(8);
        ASSERT_TRUE(node->Reindex()) << c.name;
        EXPECT_EQ(node->Tip()->GetBlockHash(), hashTip) << c.name;
        LOCK(cs_main);
        BlockMap::const_iterator it = mapBlockIndex.find(block.GetHash());
        EXPECT_TRUE(it == mapBlockIndex.end() || !chainActive.Contains(it->second)) << c.name;
        EXPECT_FALSE(BlockSignatureCached(block) && c.fBadBlockSignature) << c.name;
    }
}

TEST_F(VerifyAheadTest, WorkersEnterValidSignaturesOnlyInTheCache)
{
    std::string strError;
    CBlock blockGood;
    ASSERT_TRUE(node->CreateStakeBlock(blockGood, strError)) << strError;
    CBlock blockBad = blockGood;
    blockBad.vchBlockSig = Damaged(blockBad.vchBlockSig);
    ASSERT_FALSE(BlockSignatureCached(blockGood));

    // One worker runs the jobs in the order they were queued: once the good block's signature is
    // in, the bad one's job has finished.
    CParWorkers workers(2);
    CVerifyAheadWindow window;
    window.Add(std::make_shared<const CBlock>(blockBad));
    window.Add(std::make_shared<const CBlock>(blockGood));
    EXPECT_EQ(window.Blocks(), 2u);
    // Each: its own signature and the coin stake's input.
    EXPECT_EQ(window.Signatures(), 4u);
    ASSERT_TRUE(WaitFor([&]() { return BlockSignatureCached(blockGood); }));
    EXPECT_FALSE(BlockSignatureCached(blockBad));
    // The coin stake's input was verified too: the kernel check finds it in the cache.
    CTransaction txPrev;
    uint256 hashBlock;
    ASSERT_TRUE(GetTransaction(blockGood.vtx[1].vin[0].prevout.hash, txPrev, hashBlock, true));
    EXPECT_TRUE(VerifyScript(blockGood.vtx[1].vin[0].scriptSig,
                             txPrev.vout[blockGood.vtx[1].vin[0].prevout.n].scriptPubKey, VERIFY_P2SH,
                             CachingTransactionSignatureChecker(&blockGood.vtx[1], 0, false)));
    // The connection checks the block as before, now with the cached signatures.
    CBlock blockConnect = blockGood;
    CValidationState state;
    EXPECT_TRUE(node->ProcessBlock(blockConnect, &state)) << state.GetReason();
    EXPECT_EQ(node->Tip()->GetBlockHash(), blockGood.GetHash());
}

TEST_F(VerifyAheadTest, RemovedBlocksAreSkippedAndStoredOnesNotQueued)
{
    std::string strError;
    CBlock block;
    ASSERT_TRUE(node->CreateStakeBlock(block, strError)) << strError;
    // No worker yet: the jobs wait, and removing the block before they start skips them.
    const int nSaved = nScriptCheckThreads;
    nScriptCheckThreads = 0;
    {
        CVerifyAheadWindow window;
        std::shared_ptr<const CBlock> pblock = std::make_shared<const CBlock>(block);
        window.Add(pblock);
        window.Remove(pblock);
        EXPECT_EQ(window.Blocks(), 0u);
        EXPECT_EQ(window.Signatures(), 0u);
        // A block already stored is not queued at all.
        LOCK(cs_main);
        CBlock blockTip;
        ASSERT_TRUE(ReadBlockFromDisk(blockTip, chainActive.Tip()));
        window.Add(std::make_shared<const CBlock>(blockTip));
        EXPECT_EQ(window.Blocks(), 0u);
    }
    nScriptCheckThreads = nSaved;
    {
        CParWorkers workers(2);
        ASSERT_TRUE(WaitFor([]() { return scriptcheckqueue.BackgroundPending() == 0; }));
    }
    EXPECT_FALSE(BlockSignatureCached(block));
}
