/*
 * Tests how a node gets its chain back: by restart, by reindexing its block files, by importing a
 * separate file, and by repair after an unclean stop. It also damages stored data in chosen places
 * and checks from which verification level the damage is found. A harness mines or builds blocks,
 * and tests compare the tip hash, and in places a digest of the coin set, before and after. The
 * chain state is global and guarded by cs_main, so direct access to the index or coin set takes
 * that lock, and a harness used only to create blocks is destroyed before the next one starts.
 */
#include "test/chain_harness.h"

#include "chain.h"
#include "main.h"
#include "blockstore.h"
#include "streams.h"
#include "undo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Writes blocks as block-file records (message start, size, block) with junk between them.
void WriteImportFile(const boost::filesystem::path& path, const std::vector<CBlock>& vBlocks, bool fJunk)
{
    FILE* file = fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // CAutoFile takes over the FILE pointer and closes it when the function ends, so the records
    // are complete on disk once the caller opens the path.
    CAutoFile out(file, SER_DISK, CLIENT_VERSION);
    unsigned char magic[4];
    memcpy(magic, Params().MessageStart(), 4);
    // The third byte equals the first byte of the message start and the fourth is 0x13, giving a
    // scanner a false start that it has to give up without losing the real record that follows.
    const unsigned char junk[] = {0x00, 0xff, Params().MessageStart()[0], 0x13, 0x37};
    if (fJunk)
        out << FLATDATA(junk);
    for (const CBlock& block : vBlocks) {
        // Each record is the four-byte message start, a four-byte size and the block. The size
        // must be that of the disk serialization, as that is what the next line writes.
        out << FLATDATA(magic) << (unsigned int)::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        out << block;
        if (fJunk) {
            // The size 79 announced below is one less than the 80 bytes of a block header alone,
            // so no block can fit it.
            out << FLATDATA(junk);
            // A record header announcing a size below the least block size.
            out << FLATDATA(magic) << (unsigned int)79;
        }
    }
    // The header promises 500 bytes but five follow, so the reader meets the end of the file
    // inside a record and must still keep the earlier blocks.
    if (fJunk) {
        // A truncated record at the end.
        out << FLATDATA(magic) << (unsigned int)500 << FLATDATA(junk);
    }
}

} // namespace

TEST(loadchain_tests, RestartReturnsToTheSameTip)
{
    CChainHarness node;
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(node.MineBlock());
    const uint256 hashTip = node.Tip()->GetBlockHash();
    const CCoinsStats statsBefore = node.CoinStats();

    ASSERT_TRUE(node.Restart());
    ASSERT_NE(node.Tip(), nullptr);
    EXPECT_EQ(node.Tip()->GetBlockHash(), hashTip);
    EXPECT_EQ(node.Tip()->nHeight, 8);
    // Eight mined blocks with one coinbase each, plus the genesis transaction, make nine.
    EXPECT_EQ(node.Tip()->nChainTx, 9u);
    EXPECT_EQ(node.CoinStats().hashSerialized, statsBefore.hashSerialized);
    CheckBlockIndex();

    // The reloaded chain goes on.
    ASSERT_TRUE(node.MineBlock());
    EXPECT_EQ(node.Tip()->nHeight, 9);
}

TEST(loadchain_tests, VerifyDBAtEveryLevel)
{
    CChainHarness node;
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(node.MineBlock());
    node.CoinStats(); // flushed

    // Levels 7 and -1 lie outside the range 0 to 4, and depth 100 exceeds the six mined blocks;
    // such arguments must still verify a sound chain as true.
    const int vLevels[] = {0, 1, 2, 3, 4, 7, -1};
    const int vDepths[] = {0, 3, 100};
    for (int nLevel : vLevels) {
        for (int nDepth : vDepths) {
            CVerifyDB verify;
            EXPECT_TRUE(verify.VerifyDB(pcoinsTip, nLevel, nDepth)) << "level " << nLevel << " depth " << nDepth;
        }
    }
    // Verification changes neither the chain nor the coin set.
    EXPECT_EQ(node.Tip()->nHeight, 6);
}

TEST(loadchain_tests, VerifyDBOnGenesisOnlyIsTrue)
{
    CChainHarness node;
    CVerifyDB verify;
    EXPECT_TRUE(verify.VerifyDB(pcoinsTip, 4, 0));
}

TEST(loadchain_tests, VerifyDBFindsAMissingBlockFile)
{
    CChainHarness node;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(node.MineBlock());
    node.CoinStats();
    FlushBlockFile();
    // Overwrite the block file's contents.
    const boost::filesystem::path path = GetBlockPosFilename(CDiskBlockPos(0, 0), "blk");
    // Mode r+b overwrites in place without truncating. The file keeps its length, so the stored
    // block positions still lie inside it but now lead to zeros.
    FILE* file = fopen(path.string().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> zeros(boost::filesystem::file_size(path), 0);
    fwrite(zeros.data(), 1, zeros.size(), file);
    // Closing pushes the buffered zeros out before the verification reads the file.
    fclose(file);
    CVerifyDB verify;
    // Even level 0 has to notice this, since the blocks can no longer be read back.
    EXPECT_FALSE(verify.VerifyDB(pcoinsTip, 0, 0));
}

TEST(loadchain_tests, ReindexRebuildsTheSameTipAndCoinSet)
{
    CChainHarness node;
    const CBlockIndex* pgenesis = node.Tip();
    // A side branch too, so the block files hold blocks off the best chain.
    std::vector<CBlock> vSide = node.CreateBranch(pgenesis, 2);
    for (CBlock& block : vSide)
        ASSERT_TRUE(node.ProcessBlock(block));
    std::vector<CBlock> vMain = node.CreateBranch(pgenesis, 5);
    for (CBlock& block : vMain)
        ASSERT_TRUE(node.ProcessBlock(block));
    const uint256 hashTip = node.Tip()->GetBlockHash();
    const CCoinsStats statsBefore = node.CoinStats();

    ASSERT_TRUE(node.Reindex());
    ASSERT_NE(node.Tip(), nullptr);
    EXPECT_EQ(node.Tip()->GetBlockHash(), hashTip);
    EXPECT_EQ(node.CoinStats().hashSerialized, statsBefore.hashSerialized);
    {
        LOCK(cs_main);
        // Genesis, two side blocks and five main blocks.
        EXPECT_EQ(mapBlockIndex.size(), 8u);
    }
    CheckBlockIndex();
}

TEST(loadchain_tests, ReindexProcessesAChildStoredBeforeItsParent)
{
    CChainHarness node;
    std::vector<CBlock> vBranch = node.CreateBranch(node.Tip(), 3);
    // The child reaches the block files first; it is stored once its parent is known.
    {
        LOCK(cs_main);
        CValidationState state;
        CBlockIndex* pindex = nullptr;
        // Accepting just the header makes the parent known to the index, which lets the next line
        // store block 1 while the data of block 0 has not been stored.
        ASSERT_TRUE(AcceptBlockHeader(vBranch[0], state, &pindex));
        ASSERT_TRUE(AcceptBlock(vBranch[1], state, &pindex, nullptr));
    }
    // Block 1 is already stored by now, so the return values are left unchecked; the assertion on
    // the tip decides whether the branch connected.
    for (CBlock& block : vBranch)
        node.ProcessBlock(block);
    ASSERT_EQ(node.Tip()->GetBlockHash(), vBranch.back().GetHash());

    // Reindexing reads the files in stored order and so meets block 1 before block 0. It has to
    // come back to the child once the parent is in place.
    ASSERT_TRUE(node.Reindex());
    ASSERT_NE(node.Tip(), nullptr);
    EXPECT_EQ(node.Tip()->GetBlockHash(), vBranch.back().GetHash());
}

TEST(loadchain_tests, ImportingAFileWithGarbageYieldsEveryCompleteBlock)
{
    std::vector<CBlock> vBlocks;
    {
        // The inner scope ends the source node before another harness starts; the blocks survive
        // as copies in vBlocks.
        CChainHarness source;
        vBlocks = source.CreateBranch(source.Tip(), 4);
    }
    const bool vJunk[] = {false, true};
    for (bool fJunk : vJunk) {
        // A new node for each round, so the tip can come only from the file just imported.
        CChainHarness node;
        const boost::filesystem::path path = node.DataDir() / "bootstrap.dat";
        WriteImportFile(path, vBlocks, fJunk);
        FILE* file = fopen(path.string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(LoadExternalBlockFile(file));
        ASSERT_NE(node.Tip(), nullptr);
        EXPECT_EQ(node.Tip()->GetBlockHash(), vBlocks.back().GetHash()) << "junk " << fJunk;
    }
}

TEST(loadchain_tests, ImportWithoutPositionsSkipsChildrenBeforeParents)
{
    std::vector<CBlock> vBlocks;
    {
        CChainHarness source;
        vBlocks = source.CreateBranch(source.Tip(), 3);
    }
    // Block 1 is read first and skipped because its parent is unknown. Block 0 then connects to
    // genesis, and block 2 is skipped in turn because block 1 was never kept. The tip therefore
    // ends at the first block of the branch.
    std::vector<CBlock> vOutOfOrder = {vBlocks[1], vBlocks[0], vBlocks[2]};
    CChainHarness node;
    const boost::filesystem::path path = node.DataDir() / "import.dat";
    WriteImportFile(path, vOutOfOrder, false);
    FILE* file = fopen(path.string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(LoadExternalBlockFile(file));
    // Block 1 came before its parent and without a position it is not remembered.
    EXPECT_EQ(node.Tip()->GetBlockHash(), vBlocks[0].GetHash());
}

TEST(loadchain_tests, UncleanStopWithTheLastBlockOnlyStoredIsRepairedUnlessForced)
{
    const bool vForce[] = {false, true};
    for (bool fForce : vForce) {
        CChainHarness node;
        for (int i = 0; i < 4; i++)
            ASSERT_TRUE(node.MineBlock());
        node.CoinStats(); // the coin set is on disk at height 4
        // The last block reaches the block files and the index, but not the coin set.
        CBlock block = node.CreateBlock();
        {
            LOCK(cs_main);
            CValidationState state;
            CBlockIndex* pindex = nullptr;
            // AcceptBlock stores and indexes the block without connecting it. The flush then
            // writes an index that reaches height 5 beside a coin set still at height 4, as after
            // an interrupted write.
            ASSERT_TRUE(AcceptBlock(block, state, &pindex, nullptr));
            ASSERT_TRUE(FlushStateToDisk(state, FLUSH_ALWAYS));
        }
        if (fForce)
            mapArgs["-forcestart"] = "1";
        ASSERT_TRUE(node.RestartAfterCrash());
        // mapArgs is global, so the option is removed before it can affect another start.
        mapArgs.erase("-forcestart");
        ASSERT_NE(node.Tip(), nullptr);
        // The repair connects the stored block and reaches height 5; a forced start leaves the
        // chain at 4.
        EXPECT_EQ(node.Tip()->nHeight, fForce ? 4 : 5) << "forced " << fForce;
        if (!fForce) {
            EXPECT_EQ(node.Tip()->GetBlockHash(), block.GetHash());
            EXPECT_EQ(pcoinsTip->GetBestBlock(), block.GetHash());
        }
        CheckBlockIndex();
    }
}

TEST(loadchain_tests, UncleanStopWithASideBranchNeedsNoRepair)
{
    CChainHarness node;
    const CBlockIndex* pgenesis = node.Tip();
    // The longer branch goes in first, so the side branch never becomes the tip. The index ends
    // with seven entries, genesis included, against five on the best chain.
    std::vector<CBlock> vMain = node.CreateBranch(pgenesis, 4);
    for (CBlock& block : vMain)
        ASSERT_TRUE(node.ProcessBlock(block));
    std::vector<CBlock> vSide = node.CreateBranch(pgenesis, 2);
    for (CBlock& block : vSide)
        ASSERT_TRUE(node.ProcessBlock(block));
    node.CoinStats();
    // More index entries than the best chain's height: not an interrupted write.
    ASSERT_TRUE(node.RestartAfterCrash());
    ASSERT_NE(node.Tip(), nullptr);
    EXPECT_EQ(node.Tip()->GetBlockHash(), vMain.back().GetHash());
    LOCK(cs_main);
    EXPECT_EQ(mapBlockIndex.size(), 7u);
}

namespace {

// A chain whose tip spends the coinbase of block 1 (the harness pays OP_TRUE).
void MineChainWithASpendAtTheTip(CChainHarness& node)
{
    // One block more than the maturity makes the coinbase of block 1 spendable. With a maturity of
    // 100, for example, 101 blocks are mined and the spend lands at height 102.
    for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
        ASSERT_TRUE(node.MineBlock());
    CTransaction coinbase1;
    {
        LOCK(cs_main);
        CBlock block1;
        ASSERT_TRUE(ReadBlockFromDisk(block1, chainActive[1]));
        coinbase1 = block1.vtx[0];
    }
    CMutableTransaction spend;
    // The input needs no script, because an OP_TRUE output is satisfied by an empty one. The
    // output passes on the full value, so there is no fee.
    spend.vin.push_back(CTxIn(COutPoint(coinbase1.GetHash(), 0)));
    spend.vout.push_back(CTxOut(coinbase1.vout[0].nValue, CScript() << OP_TRUE));
    ASSERT_TRUE(node.MineBlock({spend}));
    ASSERT_EQ(node.Tip()->nTx, 2u);
    node.CoinStats(); // flushed
}

} // namespace

TEST(loadchain_tests, VerifyDBFindsCoinDamageFromLevelThree)
{
    CChainHarness node;
    MineChainWithASpendAtTheTip(node);
    {
        // The coin set disagrees with the tip's coinbase output.
        LOCK(cs_main);
        CBlock tip;
        ASSERT_TRUE(ReadBlockFromDisk(tip, chainActive.Tip()));
        // Raises the amount by one unit through a temporary that is gone at the end of this
        // statement, before the flush writes the change on.
        pcoinsTip->ModifyCoins(tip.vtx[0].GetHash())->vout[0].nValue += 1;
        ASSERT_TRUE(pcoinsTip->Flush());
    }
    // Levels 0 to 2 do not notice the altered coin; from level 3 on the tip is disconnected
    // against the coin set and the mismatch shows.
    for (int nLevel = 0; nLevel <= 4; nLevel++)
        EXPECT_EQ(CVerifyDB().VerifyDB(pcoinsTip, nLevel, 3), nLevel < 3) << "level " << nLevel;
}

TEST(loadchain_tests, VerifyDBFindsWrongUndoDataAtLevelFour)
{
    CChainHarness node;
    MineChainWithASpendAtTheTip(node);
    {
        // The tip's undo data, rewritten with a valid checksum, restores the spent coin with a
        // script its spender cannot satisfy: disconnecting succeeds, connecting again does not.
        LOCK(cs_main);
        CBlockIndex* pindexTip = chainActive.Tip();
        CBlockUndo undo;
        // The previous block's hash goes into the undo checksum, so reading and rewriting must
        // both pass the same one.
        ASSERT_TRUE(undo.ReadFromDisk(pindexTip->UndoPos(), pindexTip->pprev->GetBlockHash()));
        // The coinbase spends nothing, so the only undo entry belongs to the spending transaction,
        // with its single input.
        ASSERT_EQ(undo.vTxUndo.size(), 1u);
        ASSERT_EQ(undo.vTxUndo[0].vSpent.size(), 1u);
        CScript& script = undo.vTxUndo[0].vSpent[0].spentOut.scriptPubKey;
        ASSERT_EQ(script, CScript() << OP_TRUE);
        // OP_FALSE takes one byte like OP_TRUE, so the rewritten record keeps its length and fits
        // exactly over the old one.
        script = CScript() << OP_FALSE;
        // nUndoOffset points at the undo data, behind an eight-byte record header that WriteToDisk
        // writes again. For data at offset 108 the write starts at 100 and leaves pos at 108,
        // which the assertion below confirms.
        CDiskBlockPos pos(pindexTip->nFileNum, pindexTip->nUndoOffset - 8);
        ASSERT_TRUE(undo.WriteToDisk(pos, pindexTip->pprev->GetBlockHash()));
        ASSERT_EQ(pos.nOffset, pindexTip->nUndoOffset);
    }
    // Level 3 only disconnects blocks and still passes. Level 4 connects them again, which runs
    // the spender's script against the altered coin and fails.
    for (int nLevel = 0; nLevel <= 4; nLevel++)
        EXPECT_EQ(CVerifyDB().VerifyDB(pcoinsTip, nLevel, 3), nLevel < 4) << "level " << nLevel;
}
