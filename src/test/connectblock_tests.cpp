/*
 * Exercises connecting and disconnecting blocks, flushing state and updating the tip against a
 * small chain built from real blocks. The fixture replaces the global databases, caches and file
 * bookkeeping, writes its blocks to a temporary directory and layers pcoinsTip over a coin
 * database that watches the order of writes. A test first calls BuildChain. It then either stores
 * one more block with AddIndex and connects it for real, or judges a block through an index entry
 * on the stack and a throwaway view, which leaves the shared chain as it was. Because the state is
 * global, the tests hold cs_main throughout and rely on TearDown to reset it.
 */
#include "connectblock.h"

#include "blockcheck.h"
#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "masternode-sync.h"
#include "primitives/block.h"
#include "script/interpreter.h"
#include "script/sign.h"
#include "script/standard.h"
#include "sync.h"
#include "txdb.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// Mocked current time. Fixture blocks start 100000 seconds before it and advance by 60 seconds, so
// these short chains stay well in the past.
const int64_t NOW = 1600000000;

// Counts the chain-state flush announcements.
class CFlushListener : public CValidationInterface
{
public:
    int nSetBestChain = 0;
    void SetBestChain(const CBlockLocator& locator) override
    {
        (void)locator;
        nSetBestChain++;
    }
};

// A coin database that, whenever coins are written to it, checks that the block index and the
// file statistics the coins rely on are already in the block-tree database.
class COrderCheckingCoinsDB : public CCoinsViewDB
{
public:
    // Hashes that must have a block-index record at the moment coins are written. While it is
    // empty, BatchWrite still demands the file statistics and the last-file record.
    std::vector<uint256> vExpectIndexed;
    int nBatches = 0;
    // Goes false at the first violation and is not set back, so a test can read it once after
    // several writes.
    bool fOrderKept = true;

    COrderCheckingCoinsDB() : CCoinsViewDB(1 << 20, true) {}

    // Looks at the block-tree database before handing the coins on, since the order is what
    // matters: coins naming a best block that the index does not know could not be resolved after
    // a crash. The write goes ahead even when the check fails, and the test reads the verdict from
    // fOrderKept.
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override
    {
        nBatches++;
        for (const uint256& hash : vExpectIndexed) {
            if (!pblocktree->Exists(std::make_pair('b', hash)))
                fOrderKept = false;
        }
        if (!pblocktree->Exists(std::make_pair('f', 0)) || !pblocktree->Exists('l'))
            fOrderKept = false;
        return CCoinsViewDB::BatchWrite(mapCoins, hashBlock);
    }
};

// Reports 2^40 free bytes for whatever path is asked about, so the outcome does not depend on the
// machine's disk.
uint64_t PlentyOfSpace(const fs::path& path)
{
    (void)path;
    return 1ULL << 40;
}

// A chain on the unit-test network (maturity 15, proof of work skipped) in a fresh data
// directory, with an in-memory block-tree database, a coin database under pcoinsTip, and
// blocks whose outputs anyone can spend.
class connectblock_tests : public ::testing::Test
{
protected:
    fs::path pathTemp;
    // The database beneath pcoinsTip, kept under its concrete type so that tests can reach the
    // counters and GetStats.
    COrderCheckingCoinsDB* pcoinsdb = nullptr;
    // Owns the index entries, with the position equal to the height. mapBlockIndex, chainActive
    // and setDirtyBlockIndex hold plain pointers into it, so they must let go before the vector is
    // destroyed.
    std::vector<std::unique_ptr<CBlockIndex>> vIndexOwned;
    std::vector<CBlock> vBlocks; // by height

    // Gives the test its own globals. The file records and dirty sets belong to the process, so
    // they are emptied here in case earlier code left entries that point to blocks unknown to this
    // chain.
    void SetUp() override
    {
        SelectParams(CBaseChainParams::UNITTEST);
        // Has to follow SelectParams, because the switch is set on the parameters selected there.
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        SetMockTime(NOW);
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva_connectblock_%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        // A data directory that has been resolved once is cached, so the cache is dropped after
        // -datadir changes. Otherwise block files could land in a previously used directory.
        ClearDatadirCache();
        SetFreeDiskSpaceFunction(PlentyOfSpace);
        LOCK(cs_main);
        {
            LOCK(cs_LastBlockFile);
            vinfoBlockFile.clear();
            // One empty record stands for block file 0, which AddIndex fills and whose undo size
            // the tests read.
            vinfoBlockFile.resize(1);
            nLastBlockFile = 0;
            setDirtyFileInfo.clear();
        }
        setDirtyBlockIndex.clear();
        pblocktree = new CBlockTreeDB(1 << 20, true);
        pcoinsdb = new COrderCheckingCoinsDB();
        pcoinsTip = new CCoinsViewCache(pcoinsdb);
        masternodeSync.Reset();
    }

    // Takes things down in order of dependence: the tip and the map entries go while the index
    // objects still exist, and those objects are released with vIndexOwned after this method has
    // returned.
    void TearDown() override
    {
        LOCK(cs_main);
        chainActive.SetTip(nullptr);
        // The hash is read through phashBlock, which points at the key inside this same map, so it
        // cannot be fetched again once the entry is erased.
        for (auto& p : vIndexOwned)
            mapBlockIndex.erase(p->GetBlockHash());
        setDirtyBlockIndex.clear();
        {
            LOCK(cs_LastBlockFile);
            vinfoBlockFile.clear();
            nLastBlockFile = 0;
            setDirtyFileInfo.clear();
        }
        {
            LOCK(mempool.cs);
            // The hashes are copied first because removal changes the pool. The lookup then skips
            // transactions that have already gone, as a recursive removal takes descendants along
            // with their parent.
            std::vector<uint256> vHashes;
            mempool.queryHashes(vHashes);
            for (const uint256& hash : vHashes) {
                CTransaction tx;
                std::list<CTransaction> removed;
                if (mempool.lookup(hash, tx))
                    mempool.remove(tx, removed, true);
            }
        }
        // The cache refers to the database as its backing view, so it is deleted first.
        delete pcoinsTip;
        pcoinsTip = nullptr;
        delete pcoinsdb;
        pcoinsdb = nullptr;
        delete pblocktree;
        pblocktree = nullptr;
        masternodeSync.Reset();
        nTimeBestReceived = 0;
        hashPrevBestCoinBase = uint256(0);
        SetFreeDiskSpaceFunction(nullptr);
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        // With an error code the removal reports failure without throwing, so a leftover file
        // cannot abort the rest of the cleanup.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
        ModifiableParams()->setSkipProofOfWorkCheck(false);
        SetMockTime(0);
    }

    // Putting the height into the script gives coinbases with equal outputs different hashes;
    // otherwise a later one would collide with an unspent earlier one. For heights up to 16 the
    // number takes a single opcode, and OP_0 brings the script to the two bytes a coinbase needs
    // at least.
    static CMutableTransaction Coinbase(int nHeight, std::vector<CAmount> vValues)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout.SetNull();
        tx.vin[0].scriptSig = CScript() << (int64_t)nHeight << OP_0;
        for (CAmount n : vValues)
            tx.vout.push_back(CTxOut(n, CScript() << OP_TRUE));
        return tx;
    }

    // The inputs carry empty scripts, which is enough for OP_TRUE outputs. Whatever the inputs
    // hold beyond vValues becomes the fee.
    static CMutableTransaction Spend(const std::vector<COutPoint>& vPrevouts, const std::vector<CAmount>& vValues)
    {
        CMutableTransaction tx;
        for (const COutPoint& out : vPrevouts)
            tx.vin.push_back(CTxIn(out));
        for (CAmount n : vValues)
            tx.vout.push_back(CTxOut(n, CScript() << OP_TRUE));
        return tx;
    }

    // The entry added last, whether or not its block was connected. New blocks build on it, while
    // chainActive.Tip() moves only when UpdateTip is called.
    CBlockIndex* Tip() { return vIndexOwned.empty() ? nullptr : vIndexOwned.back().get(); }

    /** A block on the current fixture tip with the given transactions; written to the block file. */
    CBlock MakeBlock(std::vector<CMutableTransaction> vtx)
    {
        CBlock block;
        block.nVersion = 3;
        // Genesis is already in vBlocks when block 1 is made, so block 1 gets 1600000000 - 100000
        // + 60 = 1599900060.
        block.nTime = (unsigned int)(NOW - 100000 + 60 * vBlocks.size());
        block.nBits = 0x1e0fffff;
        block.hashPrevBlock = Tip() ? Tip()->GetBlockHash() : uint256(0);
        for (const CMutableTransaction& tx : vtx)
            block.vtx.push_back(tx);
        // Computed once the transactions are all in place, since the block hash covers this root.
        // Changing a transaction later would call for a new root and thus a new hash.
        block.hashMerkleRoot = block.BuildMerkleTree();
        return block;
    }

    /** Adds the block's index entry above the fixture tip and stores its data in block file 0. */
    CBlockIndex* AddIndex(const CBlock& block)
    {
        vIndexOwned.emplace_back(new CBlockIndex(block));
        CBlockIndex* pindex = vIndexOwned.back().get();
        BlockMap::iterator it = mapBlockIndex.insert(std::make_pair(block.GetHash(), pindex)).first;
        // The entry borrows its hash instead of storing it. The key in the map keeps its address
        // when other blocks are inserted.
        pindex->phashBlock = &it->first;
        pindex->pprev = vIndexOwned.size() > 1 ? vIndexOwned[vIndexOwned.size() - 2].get() : nullptr;
        pindex->nHeight = pindex->pprev ? pindex->pprev->nHeight + 1 : 0;
        // Works from pprev and nHeight, so both have to be set by now.
        pindex->BuildSkip();
        CValidationState state;
        CDiskBlockPos pos;
        const unsigned int nSize = ::GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        // Reserves room for the serialised block plus 8 bytes, then writes it. The entry takes its
        // file number and offset from pos after the write, and disk reads depend on them.
        EXPECT_TRUE(FindBlockPos(state, pos, nSize + 8, pindex->nHeight, block.GetBlockTime()));
        EXPECT_TRUE(WriteBlockToDisk(block, pos));
        pindex->nFileNum = pos.nFileNum;
        pindex->nDataOffset = pos.nOffset;
        pindex->nStatus |= BLOCK_HAVE_DATA;
        pindex->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
        vBlocks.push_back(block);
        return pindex;
    }

    /** Connects the block to pcoinsTip and makes it the active tip; asserts success. */
    void ConnectToTip(const CBlock& block)
    {
        // An assertion that fails here leaves just this method, so a caller such as BuildChain
        // carries on with its next block.
        CBlockIndex* pindex = AddIndex(block);
        CValidationState state;
        // A child view keeps a block that fails to connect out of pcoinsTip. Flushing it moves the
        // coins up into pcoinsTip, not to the database.
        CCoinsViewCache view(pcoinsTip);
        ASSERT_TRUE(ConnectBlock(block, state, pindex, view)) << state.GetReason();
        ASSERT_TRUE(view.Flush());
        UpdateTip(pindex);
    }

    /** Genesis plus nHeight blocks, block 1 paying three spendable outputs. */
    void BuildChain(int nHeight, const CScript& scriptBlock1 = CScript() << OP_TRUE)
    {
        ConnectToTip(Params().GenesisBlock());
        // The amounts past block 1 are zero, so the supply of the built chain is the 10 + 20 + 30
        // coins of block 1.
        for (int h = 1; h <= nHeight; h++) {
            std::vector<CAmount> vValues = h == 1 ? std::vector<CAmount>{10 * COIN, 20 * COIN, 30 * COIN}
                                                  : std::vector<CAmount>{0};
            CMutableTransaction cb = Coinbase(h, vValues);
            if (h == 1) {
                for (CTxOut& out : cb.vout)
                    out.scriptPubKey = scriptBlock1;
            }
            ConnectToTip(MakeBlock({cb}));
        }
    }

    // The statistics are read from the database, so pcoinsTip is flushed first or its cached
    // changes would be missed. That flush also raises nBatches.
    CCoinsStats Stats()
    {
        EXPECT_TRUE(pcoinsTip->Flush());
        CCoinsStats stats;
        EXPECT_TRUE(pcoinsdb->GetStats(stats));
        return stats;
    }
};

// The genesis block is special: connecting it sets the best block but adds no coins, so its
// coinbase output cannot be spent. This holds in check-only mode as well as in a real connection.
TEST_F(connectblock_tests, genesis_touches_only_the_best_block)
{
    LOCK(cs_main);
    for (bool fJustCheck : {true, false}) {
        CBlockIndex index(Params().GenesisBlock());
        // A named local, because the index entry keeps a pointer to it for as long as the entry is
        // used.
        const uint256 hash = Params().HashGenesisBlock();
        index.phashBlock = &hash;
        CCoinsViewCache view(pcoinsTip);
        CValidationState state;
        EXPECT_TRUE(ConnectBlock(Params().GenesisBlock(), state, &index, view, fJustCheck));
        EXPECT_EQ(hash, view.GetBestBlock());
        EXPECT_FALSE(view.HaveCoins(Params().GenesisBlock().vtx[0].GetHash()));
        EXPECT_EQ(0u, index.nStatus & BLOCK_HAVE_UNDO);
    }
}

TEST_F(connectblock_tests, connect_then_disconnect_restores_the_coin_set_exactly)
{
    LOCK(cs_main);
    // Height 16 is enough for the next block to spend block 1's coinbase: 17 - 1 = 16, which
    // reaches the maturity of 15.
    BuildChain(16);
    const CTransaction cb1 = vBlocks[1].vtx[0];
    const CCoinsStats before = Stats();

    // Spends both of block 1's first two outputs (emptying nothing), then the third and a fresh
    // in-block output, so that undo records with and without the spent transaction's metadata occur.
    CMutableTransaction txA = Spend({COutPoint(cb1.GetHash(), 0), COutPoint(cb1.GetHash(), 1)}, {29 * COIN});
    // Takes the 29 coins of txA and the 30 of block 1 and pays out 58, a fee of 1. With the 30 -
    // 29 = 1 of txA the block's fees come to 2.
    CMutableTransaction txB = Spend({COutPoint(CTransaction(txA).GetHash(), 0), COutPoint(cb1.GetHash(), 2)},
                                    {50 * COIN, 8 * COIN});
    // An unspendable output stays out of the coin set, and disconnecting must not take its absence
    // for damage.
    txB.vout.push_back(CTxOut(0, CScript() << OP_RETURN));
    const CBlock block = MakeBlock({Coinbase(17, {1 * COIN}), txA, txB});
    CBlockIndex* pindex = AddIndex(block);

    CValidationState state;
    // Connects straight into pcoinsTip, without a child view, so that Stats() sees the result.
    ASSERT_TRUE(ConnectBlock(block, state, pindex, *pcoinsTip)) << state.GetReason();
    EXPECT_EQ(block.GetHash(), pcoinsTip->GetBestBlock());
    EXPECT_TRUE(pindex->nStatus & BLOCK_HAVE_UNDO);
    EXPECT_TRUE(pindex->IsValid(BLOCK_VALID_SCRIPTS));
    EXPECT_EQ(1u, setDirtyBlockIndex.count(pindex));
    // Outputs 58 + 1 minus inputs 60: fees of 2 go to nobody, the coinbase mints 1.
    EXPECT_EQ(1 * COIN + 2 * COIN - 2 * COIN + 1 * COIN - 1 * COIN, pindex->nMinted);
    // The supply falls by one coin: the block's outputs are 1 + 29 + 58 = 88 and its inputs 30 +
    // 59 = 89.
    EXPECT_EQ(vIndexOwned[16]->nCoinSupply + (59 - 60) * COIN, pindex->nCoinSupply);
    EXPECT_FALSE(pcoinsTip->HaveInputs(CTransaction(Spend({COutPoint(cb1.GetHash(), 2)}, {1}))));

    const CCoinsStats during = Stats();
    // Shows that the block did change the set, without which the equality after disconnecting
    // would prove nothing.
    EXPECT_NE(before.hashSerialized, during.hashSerialized);

    CValidationState stateDisconnect;
    // Starts as the opposite of the expected answer, so DisconnectBlock has to set it.
    bool fClean = false;
    ASSERT_TRUE(DisconnectBlock(block, stateDisconnect, pindex, *pcoinsTip, &fClean));
    EXPECT_TRUE(fClean);
    EXPECT_EQ(vIndexOwned[16]->GetBlockHash(), pcoinsTip->GetBestBlock());

    const CCoinsStats after = Stats();
    EXPECT_EQ(before.hashSerialized, after.hashSerialized);
    EXPECT_EQ(before.nTransactions, after.nTransactions);
    EXPECT_EQ(before.nTransactionOutputs, after.nTransactionOutputs);
    EXPECT_EQ(before.nTotalAmount, after.nTotalAmount);
    // The block had spent all three outputs of this coinbase, so its height and coinbase flag had
    // left the coin set and can only come back from the undo record.
    const CCoins* coins = pcoinsTip->AccessCoins(cb1.GetHash());
    ASSERT_NE(nullptr, coins);
    EXPECT_TRUE(coins->fCoinBase);
    EXPECT_EQ(1, coins->nHeight);

    // Connecting again reuses the undo record written the first time.
    const unsigned int nUndoOffset = pindex->nUndoOffset;
    const unsigned int nUndoSize = vinfoBlockFile[0].nUndoSize;
    CValidationState stateAgain;
    ASSERT_TRUE(ConnectBlock(block, stateAgain, pindex, *pcoinsTip));
    EXPECT_EQ(nUndoOffset, pindex->nUndoOffset);
    // An unchanged size shows that no second record was appended to the undo file.
    EXPECT_EQ(nUndoSize, vinfoBlockFile[0].nUndoSize);
    EXPECT_EQ(during.hashSerialized, Stats().hashSerialized);
}

TEST_F(connectblock_tests, disconnect_over_damaged_coins_reports_the_mismatch)
{
    LOCK(cs_main);
    BuildChain(16);
    const CTransaction cb1 = vBlocks[1].vtx[0];
    const CBlock block = MakeBlock({Coinbase(17, {1 * COIN}), Spend({COutPoint(cb1.GetHash(), 0)}, {9 * COIN})});
    CBlockIndex* pindex = AddIndex(block);
    CValidationState state;
    ASSERT_TRUE(ConnectBlock(block, state, pindex, *pcoinsTip));

    for (bool fWithFlag : {true, false}) {
        // A new child view for each pass holds both the damage and the disconnection, so the
        // second pass starts from the same connected state as the first.
        CCoinsViewCache view(pcoinsTip);
        // Damage what the block created.
        {
            // The inner scope matters: the view admits one live modifier at a time, and its
            // destructor settles the entry before DisconnectBlock touches the view.
            CCoinsModifier coins = view.ModifyCoins(block.vtx[1].GetHash());
            coins->vout[0].nValue = 1;
        }
        bool fClean = true;
        CValidationState stateDisconnect;
        // Given a flag, the mismatch is reported through it and the call succeeds. Given null,
        // there is nowhere to report it, so the call itself returns false.
        const bool fResult = DisconnectBlock(block, stateDisconnect, pindex, view, fWithFlag ? &fClean : nullptr);
        if (fWithFlag) {
            EXPECT_TRUE(fResult);
            EXPECT_FALSE(fClean);
        } else {
            EXPECT_FALSE(fResult);
        }
        // The undo data was applied all the same.
        const CCoins* coins = view.AccessCoins(cb1.GetHash());
        ASSERT_NE(nullptr, coins);
        EXPECT_TRUE(coins->IsAvailable(0));
        // Either outcome will do: the entry may be gone, or it may remain with no outputs left.
        EXPECT_FALSE(view.HaveCoins(block.vtx[1].GetHash()) && !view.AccessCoins(block.vtx[1].GetHash())->IsPruned());
    }
}

TEST_F(connectblock_tests, connect_rule_failures)
{
    LOCK(cs_main);
    BuildChain(16);
    const CTransaction cb1 = vBlocks[1].vtx[0];
    // Its single zero-value output is still unspent, so a block that repeats this coinbase would
    // overwrite a live transaction.
    const CTransaction cb16 = vBlocks[16].vtx[0];

    // Together with the empty output set below, the two outputs and a real input make this a coin
    // stake, which turns its block into a stake block.
    CMutableTransaction coinstake = Spend({COutPoint(cb1.GetHash(), 0)}, {0, 10 * COIN});
    coinstake.vout[0] = CTxOut(0, CScript());
    CMutableTransaction cbEmpty = Coinbase(17, {});
    cbEmpty.vout.push_back(CTxOut(0, CScript()));

    // The last two rows sit on either side of the switch from work to stake: height 4000 still
    // refuses stake, and height 4001 no longer takes work. In the double-spend row the second
    // transaction is fine, and the third finds the output already gone from the view.
    const struct {
        const char* name;
        std::vector<CMutableTransaction> vtx;
        int nHeightOverride; // 0: the real height
        std::string strReason;
    } cases[] = {
        {"spends an unknown output", {Coinbase(17, {0}), Spend({COutPoint(uint256(77), 0)}, {1})}, 0,
         "bad-txns-inputs-missingorspent"},
        {"spends an output twice",
         {Coinbase(17, {0}), Spend({COutPoint(cb1.GetHash(), 0)}, {1}), Spend({COutPoint(cb1.GetHash(), 0)}, {2})}, 0,
         "bad-txns-inputs-missingorspent"},
        {"overwrites an unspent transaction", {CMutableTransaction(cb16)}, 0, "bad-txns-BIP30"},
        {"stake block at the last work height", {cbEmpty, coinstake}, 4000, "PoS-early"},
        {"work block after the last work height", {Coinbase(17, {0})}, 4001, "PoW-ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is not passed to AddIndex, so Tip() stays at height 16 and the cases do not
        // build on one another.
        const CBlock block = MakeBlock(c.vtx);
        CBlockIndex index(block);
        const uint256 hash = block.GetHash();
        index.phashBlock = &hash;
        index.pprev = Tip();
        index.nHeight = c.nHeightOverride ? c.nHeightOverride : Tip()->nHeight + 1;
        CCoinsViewCache view(pcoinsTip);
        CValidationState state;
        EXPECT_FALSE(ConnectBlock(block, state, &index, view));
        int nScore = 0;
        // Tells a rule violation from an internal error, which would also make ConnectBlock return
        // false.
        EXPECT_TRUE(state.IsRejected(nScore));
        EXPECT_EQ(100, nScore);
        EXPECT_EQ(REJECT_BROKEN_RULE, state.GetCode());
        EXPECT_EQ(c.strReason, state.GetReason());
    }
}

TEST_F(connectblock_tests, reward_limit_is_read_at_the_parents_height)
{
    // The only heights where the block's own height and its parent's give different values: the
    // block at height 2 may mint the 1,500,000 coins of height 1; by its own height it could mint 0.
    LOCK(cs_main);
    BuildChain(1);
    // Set after the chain has been built, so that just the blocks judged below meet the finished
    // sync state.
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    ASSERT_EQ(1500000 * COIN, GetBlockValue(1));
    ASSERT_EQ(0, GetBlockValue(2));
    // The exact limit and one base unit above it.
    for (CAmount nCoinbase : {1500000 * COIN, 1500000 * COIN + 1}) {
        const CBlock block = MakeBlock({Coinbase(2, {nCoinbase})});
        CBlockIndex index(block);
        const uint256 hash = block.GetHash();
        index.phashBlock = &hash;
        index.pprev = Tip();
        index.nHeight = 2;
        CCoinsViewCache view(pcoinsTip);
        CValidationState state;
        // Check-only mode lets both blocks be tried at height 2 on the same parent.
        EXPECT_EQ(nCoinbase == 1500000 * COIN, ConnectBlock(block, state, &index, view, true)) << nCoinbase;
        if (nCoinbase != 1500000 * COIN) {
            EXPECT_EQ("bad-cb-amount", state.GetReason());
        }
    }
}

TEST_F(connectblock_tests, reward_limit_is_the_parents_block_value_plus_work_fees)
{
    LOCK(cs_main);
    BuildChain(16);
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    const CTransaction cb1 = vBlocks[1].vtx[0];
    // Height 17 may mint GetBlockValue(16), which is 0, plus the 1 coin of fees.
    ASSERT_EQ(0, GetBlockValue(16));
    // Spends 10 coins and pays out 9, leaving the fee of 1 that the coinbase may claim.
    const CMutableTransaction txFee = Spend({COutPoint(cb1.GetHash(), 0)}, {9 * COIN});
    for (CAmount nCoinbase : {1 * COIN, 1 * COIN + 1}) {
        const CBlock block = MakeBlock({Coinbase(17, {nCoinbase}), txFee});
        CBlockIndex index(block);
        const uint256 hash = block.GetHash();
        index.phashBlock = &hash;
        index.pprev = Tip();
        index.nHeight = 17;
        CCoinsViewCache view(pcoinsTip);
        CValidationState state;
        const bool fResult = ConnectBlock(block, state, &index, view, true);
        EXPECT_EQ(nCoinbase == 1 * COIN, fResult) << nCoinbase;
        // The other terms cancel, which leaves nCoinbase. The entry therefore carries the minted
        // amount even when the block is turned down for it.
        EXPECT_EQ(nCoinbase + 1 * COIN - 1 * COIN + 1 * COIN - 1 * COIN, index.nMinted);
        if (!fResult) {
            EXPECT_EQ("bad-cb-amount", state.GetReason());
        }
    }
}

TEST_F(connectblock_tests, check_only_writes_nothing)
{
    LOCK(cs_main);
    BuildChain(16);
    const CTransaction cb1 = vBlocks[1].vtx[0];
    const CBlock block = MakeBlock({Coinbase(17, {0}), Spend({COutPoint(cb1.GetHash(), 0)}, {10 * COIN})});
    const unsigned int nUndoSize = vinfoBlockFile[0].nUndoSize;

    CValidationState state;
    // The proof-of-work check is off and the merkle-root check on. The checks below then go
    // through the undo file, block index, transaction index and coin cache one by one.
    EXPECT_TRUE(TestBlockValidity(state, block, chainActive.Tip(), false, true));
    EXPECT_EQ(nUndoSize, vinfoBlockFile[0].nUndoSize);
    EXPECT_FALSE(pblocktree->Exists(std::make_pair('b', block.GetHash())));
    CDiskTxPos pos;
    EXPECT_FALSE(pblocktree->ReadTxIndex(block.vtx[1].GetHash(), pos));
    EXPECT_FALSE(pcoinsTip->HaveCoins(block.vtx[1].GetHash()));
    EXPECT_EQ(chainActive.Tip()->GetBlockHash(), pcoinsTip->GetBestBlock());

    // A real connection writes the transaction index with the transaction's place in the block.
    CBlockIndex* pindex = AddIndex(block);
    CValidationState stateConnect;
    ASSERT_TRUE(ConnectBlock(block, stateConnect, pindex, *pcoinsTip));
    ASSERT_TRUE(pblocktree->ReadTxIndex(block.vtx[1].GetHash(), pos));
    EXPECT_EQ(pindex->nDataOffset, pos.nOffset);
    // The offset counts from the end of the block header: one byte for the transaction count, then
    // the coinbase. That coinbase takes 64 bytes, so the spend is found at 65.
    EXPECT_EQ(1u + ::GetSerializeSize(block.vtx[0], SER_DISK, CLIENT_VERSION), pos.nOffsetInBlock);
}

TEST_F(connectblock_tests, flush_modes_and_order)
{
    LOCK(cs_main);
    // Lives on the stack, so it has to be unregistered before the test returns.
    CFlushListener listener;
    RegisterValidationInterface(&listener);
    BuildChain(3);
    // ConnectToTip flushes its views into pcoinsTip, so no coins have reached the database yet.
    EXPECT_EQ(0, pcoinsdb->nBatches);

    // A small cache is not flushed when only needed, and nothing is announced. The changed
    // block-index entries are written at most a few seconds after the last such write (the
    // first call may be that write), so that a crash does not lose the stored blocks.
    CValidationState state;
    EXPECT_TRUE(FlushStateToDisk(state, FLUSH_IF_NEEDED));
    // Puts one entry back after the first call, so that the next call has something it could write
    // but should hold back.
    setDirtyBlockIndex.insert(chainActive.Tip());
    EXPECT_TRUE(FlushStateToDisk(state, FLUSH_IF_NEEDED));
    EXPECT_FALSE(setDirtyBlockIndex.empty());
    // The mocked time stands still, so the interval runs on a real clock and has to be slept
    // through.
    MilliSleep(5100);
    EXPECT_TRUE(FlushStateToDisk(state, FLUSH_IF_NEEDED));
    EXPECT_TRUE(setDirtyBlockIndex.empty());
    EXPECT_TRUE(setDirtyFileInfo.empty());
    EXPECT_TRUE(pblocktree->Exists(std::make_pair('b', chainActive.Tip()->GetBlockHash())));
    EXPECT_EQ(0, pcoinsdb->nBatches);
    EXPECT_EQ(0, listener.nSetBestChain);
    for (const auto& p : vIndexOwned)
        setDirtyBlockIndex.insert(p.get());

    // From here on BatchWrite demands index records for blocks 1 to 3.
    for (const auto& p : vIndexOwned)
        if (p->nHeight > 0)
            pcoinsdb->vExpectIndexed.push_back(p->GetBlockHash());
    EXPECT_TRUE(FlushStateToDisk(state, FLUSH_ALWAYS));
    EXPECT_EQ(1, pcoinsdb->nBatches);
    EXPECT_TRUE(pcoinsdb->fOrderKept);
    EXPECT_EQ(1, listener.nSetBestChain);
    EXPECT_TRUE(setDirtyBlockIndex.empty());
    EXPECT_TRUE(setDirtyFileInfo.empty());
    EXPECT_EQ(chainActive.Tip()->GetBlockHash(), pcoinsdb->GetBestBlock());

    // Right after a write the periodic mode has nothing to do.
    EXPECT_TRUE(FlushStateToDisk(state, FLUSH_PERIODIC));
    EXPECT_EQ(1, pcoinsdb->nBatches);

    // A cache above the limit is flushed when needed, still without an announcement.
    const unsigned int nPrevCacheSize = nCoinCacheSize;
    // The full flush emptied the cache, so a coin is loaded again. With a limit of 0 that single
    // entry puts the cache over it.
    pcoinsTip->AccessCoins(vBlocks[1].vtx[0].GetHash());
    nCoinCacheSize = 0;
    EXPECT_TRUE(FlushStateToDisk(state, FLUSH_IF_NEEDED));
    // The limit is a global, so it is restored before the expectations that follow.
    nCoinCacheSize = nPrevCacheSize;
    EXPECT_EQ(2, pcoinsdb->nBatches);
    EXPECT_EQ(1, listener.nSetBestChain);
    UnregisterValidationInterface(&listener);
}

TEST_F(connectblock_tests, disconnect_tip_and_reprocess)
{
    LOCK(cs_main);
    // Standard scripts, so that the disconnected spend may return to the pool.
    CBasicKeyStore keystore;
    CKey key;
    key.MakeNewKey(true);
    keystore.AddKey(key);
    const CScript scriptKey = GetScriptForDestination(key.GetPubKey().GetID());
    BuildChain(16, scriptKey);
    const CTransaction cb1 = vBlocks[1].vtx[0];
    // Taken at height 16, the height the chain returns to after both later blocks are taken off.
    const CCoinsStats before = Stats();
    CMutableTransaction txSigned = Spend({COutPoint(cb1.GetHash(), 0)}, {9 * COIN});
    txSigned.vout[0].scriptPubKey = scriptKey;
    ASSERT_TRUE(SignSignature(keystore, cb1, txSigned, 0, SIGHASH_ALL));
    ConnectToTip(MakeBlock({Coinbase(17, {0}), txSigned}));
    const CTransaction txSpend = vBlocks[17].vtx[1];
    ConnectToTip(MakeBlock({Coinbase(18, {0})}));
    ASSERT_EQ(18, chainActive.Height());

    // Zero blocks to replay still takes off one.
    EXPECT_TRUE(DisconnectBlocksAndReprocess(0));
    EXPECT_EQ(17, chainActive.Height());

    CValidationState state;
    // Removes block 17, the one holding the signed spend; the call above had removed block 18.
    ASSERT_TRUE(DisconnectTip(state));
    EXPECT_EQ(16, chainActive.Height());
    EXPECT_EQ(chainActive.Tip()->GetBlockHash(), pcoinsTip->GetBestBlock());
    EXPECT_EQ(before.hashSerialized, Stats().hashSerialized);
    // The spend went back to the memory pool; the coinbases did not.
    EXPECT_TRUE(mempool.exists(txSpend.GetHash()));
    EXPECT_FALSE(mempool.exists(vBlocks[17].vtx[0].GetHash()));
}

TEST_F(connectblock_tests, obsolete_version_warning_at_51_of_100)
{
    LOCK(cs_main);
    const std::string strPrevWarning = strMiscWarning;
    strMiscWarning.clear();
    // These entries are not in mapBlockIndex, so the test owns both them and the hashes they point
    // to.
    std::vector<std::unique_ptr<CBlockIndex>> vIndex;
    std::vector<std::unique_ptr<uint256>> vHash;
    CBlockIndex* pprev = nullptr;
    for (int i = 0; i < 100; i++) {
        vIndex.emplace_back(new CBlockIndex());
        vHash.emplace_back(new uint256(0x5000 + i));
        CBlockIndex* p = vIndex.back().get();
        p->phashBlock = vHash.back().get();
        p->pprev = pprev;
        p->nHeight = i;
        // Heights 50 to 99 get the newer version, exactly 50 of 100 and not yet a majority.
        // Raising height 49 makes it 51.
        p->nVersion = i >= 50 ? 6 : 5;
        pprev = p;
    }
    UpdateTip(vIndex[99].get());
    EXPECT_EQ("", strMiscWarning);
    vIndex[49]->nVersion = 6;
    UpdateTip(vIndex[99].get());
    EXPECT_EQ("Warning: This version is obsolete, upgrade required!", strMiscWarning);
    // Raised once per process.
    strMiscWarning.clear();
    UpdateTip(vIndex[99].get());
    EXPECT_EQ("", strMiscWarning);
    // The active chain still points into vIndex, which is destroyed when the test returns.
    chainActive.SetTip(nullptr);
    nTimeBestReceived = 0;
    strMiscWarning = strPrevWarning;
}

} // namespace
