#ifndef TOLVA_TEST_CHAIN_HARNESS_H
#define TOLVA_TEST_CHAIN_HARNESS_H

/**
 * An in-process node for tests: selects a network (regression test by default), creates a
 * temporary data directory with a block-tree and a chain-state database on disk, initialises the
 * block index with the genesis block, and mines proof-of-work blocks with given transactions on
 * any entry through the real block road (ProcessNewBlock). It can restart (flush, unload, reload
 * from disk) and reindex from its block files. One harness at a time: it owns the validation
 * globals (pblocktree, pcoinsTip, the block index) while it lives.
 */

#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "coins.h"
#include "connectblock.h"
#include "main.h"
#include "pow.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "sync.h"
#include "txdb.h"
#include "util.h"
#include "validationstate.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CChainHarness
{
public:
    /**
     * A node in a fresh temporary data directory, or, with pathExisting, in that directory as a
     * previous run left it (kept when the harness ends).
     */
    explicit CChainHarness(CBaseChainParams::Network network = CBaseChainParams::REGTEST,
                           const boost::filesystem::path& pathExisting = boost::filesystem::path())
        : fPayBlockValue(false), fSteerWork(false), nExtraNonce(0), fKeepDir(!pathExisting.empty())
    {
        SelectParams(network);
        pathTemp = fKeepDir ? pathExisting
                            : boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_chain_%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        ClearDatadirCache();
        fPrevCheckBlockIndex = fCheckBlockIndex;
        fCheckBlockIndex = true;
        OpenDatabases(false);
        Load();
    }

    ~CChainHarness()
    {
        CloseDatabases();
        fCheckBlockIndex = fPrevCheckBlockIndex;
        fReindex = false;
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        boost::system::error_code ec;
        if (!fKeepDir)
            boost::filesystem::remove_all(pathTemp, ec);
        SelectParams(CBaseChainParams::UNITTEST);
    }

    CChainHarness(const CChainHarness&) = delete;
    CChainHarness& operator=(const CChainHarness&) = delete;

    /**
     * When set, each coinbase pays what its height may create (the block value; the harness's
     * transactions carry no fees), so that blocks connect at every height; otherwise one coin.
     */
    bool fPayBlockValue;

    /**
     * When set, each created block's time is the one, from one to three target spacings after
     * its parent, that leaves its child the least work. At a fixed spacing the retarget's
     * product wraps modulo 2^256 near the regression-test limit and the work per block swings
     * over many orders of magnitude along a long chain; steered, it stays near a few thousand
     * hashes.
     */
    bool fSteerWork;

    /** The script every coinbase of this harness pays. */
    static CScript CoinbaseScript() { return CScript() << OP_TRUE; }

    /**
     * A valid proof-of-work block on pprev (the active tip when null) holding a coinbase and txs.
     * Each call makes a different block (an extra nonce in the coinbase).
     */
    CBlock CreateBlock(const std::vector<CMutableTransaction>& txs = {}, const CBlockIndex* pprev = nullptr)
    {
        LOCK(cs_main);
        if (pprev == nullptr)
            pprev = chainActive.Tip();
        const int nHeight = pprev->nHeight + 1;

        CMutableTransaction coinbase;
        coinbase.vin.resize(1);
        coinbase.vin[0].prevout.SetNull();
        coinbase.vin[0].scriptSig = CScript() << (int64_t)nHeight << (int64_t)++nExtraNonce;
        coinbase.vout.resize(1);
        coinbase.vout[0].scriptPubKey = CoinbaseScript();
        coinbase.vout[0].nValue = fPayBlockValue ? GetBlockValue(pprev->nHeight) : 1 * COIN;

        CBlock block;
        block.vtx.push_back(CTransaction(coinbase));
        for (const CMutableTransaction& tx : txs)
            block.vtx.push_back(CTransaction(tx));
        block.hashPrevBlock = pprev->GetBlockHash();
        // At the target spacing, unless steered.
        block.nTime = std::max<int64_t>(pprev->GetMedianTimePast() + 1, pprev->GetBlockTime() + Params().TargetSpacing());
        block.nBits = GetNextWorkRequired(pprev, &block);
        if (fSteerWork) {
            CBlockIndex scratch;
            scratch.pprev = const_cast<CBlockIndex*>(pprev);
            scratch.nHeight = nHeight;
            scratch.nBits = block.nBits;
            uint256 bnBest;
            const int64_t nFirst = block.nTime;
            for (int64_t nTime = nFirst; nTime <= nFirst + 2 * Params().TargetSpacing(); nTime++) {
                scratch.nTime = (uint32_t)nTime;
                uint256 bnNext;
                bnNext.SetCompact(GetNextWorkRequired(&scratch, nullptr));
                if (bnNext > bnBest) {
                    bnBest = bnNext;
                    block.nTime = (uint32_t)nTime;
                }
            }
        }
        block.nNonce = 0;
        block.hashMerkleRoot = block.BuildMerkleTree();
        // Compared here rather than through CheckProofOfWork, which logs every miss.
        uint256 bnTarget;
        bnTarget.SetCompact(block.nBits);
        while (!Params().SkipProofOfWorkCheck() && block.GetHash() > bnTarget)
            block.nNonce++;
        return block;
    }

    /** Hands the block to the block road as a block from no peer. */
    bool ProcessBlock(CBlock& block, CValidationState* pstate = nullptr)
    {
        CValidationState state;
        const bool fResult = ProcessNewBlock(pstate ? *pstate : state, nullptr, &block);
        return fResult;
    }

    /** Mines and processes one block on the tip; false when the road refuses it. */
    bool MineBlock(const std::vector<CMutableTransaction>& txs = {})
    {
        CBlock block = CreateBlock(txs);
        return ProcessBlock(block);
    }

    /** Mines n empty blocks on top of pprev (the tip when null) without processing them. */
    std::vector<CBlock> CreateBranch(const CBlockIndex* pprev, int n)
    {
        // Later blocks of the branch need their parents' entries: build them on scratch entries.
        std::vector<CBlock> vBlocks;
        std::vector<std::unique_ptr<CBlockIndex>> vScratch;
        std::vector<std::unique_ptr<uint256>> vHashes;
        if (pprev == nullptr)
            pprev = Tip();
        for (int i = 0; i < n; i++) {
            CBlock block = CreateBlock({}, pprev);
            vBlocks.push_back(block);
            vHashes.push_back(std::unique_ptr<uint256>(new uint256(block.GetHash())));
            std::unique_ptr<CBlockIndex> pindex(new CBlockIndex(block));
            pindex->phashBlock = vHashes.back().get();
            pindex->pprev = const_cast<CBlockIndex*>(pprev);
            pindex->nHeight = pprev->nHeight + 1;
            pindex->BuildSkip();
            pprev = pindex.get();
            vScratch.push_back(std::move(pindex));
        }
        return vBlocks;
    }

    CBlockIndex* Tip() const
    {
        LOCK(cs_main);
        return chainActive.Tip();
    }

    /** Flushes, forgets the in-memory index and coin cache, and loads both again from disk. */
    bool Restart()
    {
        FlushStateToDisk();
        // As the orderly shutdown leaves it.
        pblocktree->WriteFlag("shutdown", true);
        CloseDatabases();
        OpenDatabases(false);
        return Load();
    }

    /** Loads again from disk without flushing first or marking the shutdown as orderly: a crash. */
    bool RestartAfterCrash()
    {
        CloseDatabases();
        OpenDatabases(false);
        return Load();
    }

    /** Wipes both databases and rebuilds them from the block files, as the import thread does. */
    bool Reindex()
    {
        FlushStateToDisk();
        CloseDatabases();
        OpenDatabases(true);
        fReindex = true;
        pblocktree->WriteReindexing(true);
        if (!Load())
            return false;
        for (int nFile = 0; true; nFile++) {
            CDiskBlockPos pos(nFile, 0);
            if (!boost::filesystem::exists(GetBlockPosFilename(pos, "blk")))
                break;
            FILE* file = OpenBlockFile(pos, true);
            if (file == nullptr)
                break;
            LoadExternalBlockFile(file, &pos);
        }
        pblocktree->WriteReindexing(false);
        fReindex = false;
        return InitBlockIndex();
    }

    /** Statistics of the flushed coin set: best block, counts and the hash of the serialized set. */
    CCoinsStats CoinStats()
    {
        LOCK(cs_main);
        FlushStateToDisk();
        CCoinsStats stats;
        pcoinsdb->GetStats(stats);
        return stats;
    }

    boost::filesystem::path DataDir() const { return pathTemp; }

private:
    boost::filesystem::path pathTemp;
    std::unique_ptr<CCoinsViewDB> pcoinsdb;
    bool fPrevCheckBlockIndex;
    int64_t nExtraNonce;
    bool fKeepDir;

    void OpenDatabases(bool fWipe)
    {
        pblocktree = new CBlockTreeDB(1 << 20, false, fWipe);
        pcoinsdb.reset(new CCoinsViewDB(1 << 23, false, fWipe));
        pcoinsTip = new CCoinsViewCache(pcoinsdb.get());
    }

    void CloseDatabases()
    {
        UnloadBlockIndex();
        delete pcoinsTip;
        pcoinsTip = nullptr;
        pcoinsdb.reset();
        delete pblocktree;
        pblocktree = nullptr;
    }

    bool Load()
    {
        if (!LoadBlockIndex())
            return false;
        return InitBlockIndex();
    }
};

#endif // TOLVA_TEST_CHAIN_HARNESS_H
