#ifndef TOLVA_TEST_CHAIN_HARNESS_H
#define TOLVA_TEST_CHAIN_HARNESS_H

/**
 * An in-process node for tests: selects a network (regression test by default), creates a
 * temporary data directory with a block-tree and a chain-state database on disk, initialises the
 * block index with the genesis block, and mines proof-of-work blocks with given transactions on
 * any entry through the real block road (ProcessNewBlock). It can restart (flush, unload, reload
 * from disk) and reindex from its block files. Above the last work height it stakes: it signs
 * proof-of-stake blocks with a key of its own, whose coins it is told of (AddStakeCoins) or
 * made itself. One harness at a time: it owns the validation globals (pblocktree, pcoinsTip,
 * the block index) while it lives.
 */

#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "coins.h"
#include "connectblock.h"
#include "kernel.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "pow.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "script/sign.h"
#include "sync.h"
#include "timedata.h"
#include "txdb.h"
#include "util.h"
#include "validationstate.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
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
        : fPayBlockValue(false), fSteerWork(false), nMineThreads(1), nWorkSpacing(0), nExtraNonce(0), fKeepDir(!pathExisting.empty())
    {
        // A fixed secret: stake blocks built by one run verify in the next.
        const std::vector<unsigned char> vchSecret(32, 0x3C);
        keyStake.SetFromBytes(vchSecret.begin(), vchSecret.end(), true);
        keystoreStake.AddKey(keyStake);
        scriptStake = CScript() << ToByteVector(keyStake.GetPubKey()) << OP_CHECKSIG;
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

    /**
     * Threads that search a work block's nonce, the calling one among them. Any count finds the
     * same nonce (the lowest that meets the target), so the chain does not depend on it.
     */
    int nMineThreads;

    /**
     * When non-zero, the seconds from a created work block's parent to it, in place of the
     * target spacing (steering, when set, starts there). Twice the target spacing keeps the work
     * target at the network's limit without the cost of steering.
     */
    int64_t nWorkSpacing;

    /** When not empty, the coin stakes pay their reward to this script instead of CoinbaseScript(). */
    CScript scriptStakeReward;

    /** When not empty, the created work blocks' coinbases pay this script instead of CoinbaseScript(). */
    CScript scriptCoinbase;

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
        coinbase.vout[0].scriptPubKey = scriptCoinbase.empty() ? CoinbaseScript() : scriptCoinbase;
        coinbase.vout[0].nValue = fPayBlockValue ? GetBlockValue(pprev->nHeight) : 1 * COIN;

        CBlock block;
        block.vtx.push_back(CTransaction(coinbase));
        for (const CMutableTransaction& tx : txs)
            block.vtx.push_back(CTransaction(tx));
        block.hashPrevBlock = pprev->GetBlockHash();
        // At the target spacing, unless steered.
        const int64_t nSpacing = nWorkSpacing != 0 ? nWorkSpacing : Params().TargetSpacing();
        block.nTime = std::max<int64_t>(pprev->GetMedianTimePast() + 1, pprev->GetBlockTime() + nSpacing);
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
        if (!Params().SkipProofOfWorkCheck())
            block.nNonce = FindNonce(block, bnTarget, nMineThreads);
        return block;
    }

    /**
     * The script of the harness's stake coins: pay to the staking key's public key, the one
     * stake output form whose block signature can be checked.
     */
    const CScript& StakeScript() const { return scriptStake; }

    /** The key that signs the stake blocks (a fixed test secret) and the coin stakes' inputs. */
    const CKeyStore& StakeKeyStore() const { return keystoreStake; }

    /**
     * Remembers the outputs of tx that pay StakeScript() as coins the harness may stake once
     * tx is on the active chain. Outputs already known are ignored; coin stakes the harness
     * creates are remembered without this call.
     */
    void AddStakeCoins(const CTransaction& tx)
    {
        for (unsigned int i = 0; i < tx.vout.size(); i++) {
            if (tx.vout[i].scriptPubKey != scriptStake)
                continue;
            const COutPoint out(tx.GetHash(), i);
            if (!setStakeKnown.insert(out).second)
                continue;
            mapStakeTx[out.hash] = tx;
            listStakeCoins.push_back(CStakeCoin{out, false});
        }
    }

    /**
     * A signed proof-of-stake block on the active tip, which must be above the last work height:
     * an empty coinbase and a coin stake that spends the oldest of the harness's coins whose
     * kernel meets the block's target (mature, at least nStakeMinAge old, with a modifier
     * generated a selection interval after its block), returns the coin to the staking key and
     * pays the block value to CoinbaseScript(). The block time is the one nearest to a target
     * spacing after the tip at which a kernel hits, so that the stake target drifts little.
     * False, with the reason in strError, when no coin can stake.
     */
    bool CreateStakeBlock(CBlock& block, std::string& strError)
    {
        LOCK(cs_main);
        const CBlockIndex* pprev = chainActive.Tip();
        const int nHeight = pprev->nHeight + 1;
        if (nHeight <= Params().LastPOWBlock()) {
            strError = "height " + std::to_string(nHeight) + " is a work height";
            return false;
        }
        const unsigned int nBits = GetNextWorkRequired(pprev, nullptr);

        struct CCandidate {
            COutPoint prevout;
            const CTransaction* ptxPrev;
            CBlock blockFrom;
        };
        std::vector<CCandidate> vCandidates;
        const int64_t nModifierAge = GetStakeModifierSelectionInterval() + 4 * MODIFIER_INTERVAL;
        const int64_t nAim = pprev->GetBlockTime() + Params().TargetSpacing();
        for (std::list<CStakeCoin>::iterator it = listStakeCoins.begin();
             it != listStakeCoins.end() && vCandidates.size() < nStakeCandidates;) {
            const CCoins* coins = pcoinsTip->AccessCoins(it->prevout.hash);
            if (coins == nullptr || !coins->IsAvailable(it->prevout.n)) {
                // Not confirmed yet, or spent since it was.
                if (it->fConfirmed)
                    it = listStakeCoins.erase(it);
                else
                    ++it;
                continue;
            }
            it->fConfirmed = true;
            const CBlockIndex* pindexFrom = chainActive[coins->nHeight];
            const bool fMature =
                !(coins->fCoinBase || coins->fCoinStake) || nHeight - coins->nHeight >= Params().CoinbaseMaturity();
            if (pindexFrom != nullptr && fMature && pprev->GetBlockTime() >= pindexFrom->GetBlockTime() + nModifierAge &&
                nAim >= pindexFrom->GetBlockTime() + nStakeMinAge)
                vCandidates.push_back(CCandidate{it->prevout, &mapStakeTx[it->prevout.hash], CBlock(pindexFrom->GetBlockHeader())});
            ++it;
        }
        if (vCandidates.empty()) {
            strError = "no coin of the staking key can stake at height " + std::to_string(nHeight);
            return false;
        }

        const int64_t nEarliest = pprev->GetMedianTimePast() + 1;
        const int64_t nLatest = GetAdjustedTime() + MAX_FUTURE_BLOCK_TIME_POS;
        const CCandidate* pfound = nullptr;
        int64_t nTime = 0;
        for (int64_t k = 0; k < 2 * nStakeTimeReach && pfound == nullptr; k++) {
            nTime = nAim + ((k & 1) ? (k + 1) / 2 : -(k / 2));
            if (nTime < nEarliest || nTime > nLatest)
                continue;
            for (const CCandidate& candidate : vCandidates) {
                if (nTime < candidate.blockFrom.GetBlockTime() + (int64_t)nStakeMinAge)
                    continue;
                unsigned int nTimeTx = (unsigned int)nTime;
                uint256 hashProof;
                if (CheckStakeKernelHash(nBits, candidate.blockFrom, *candidate.ptxPrev, candidate.prevout, nTimeTx,
                                         0, true, hashProof)) {
                    pfound = &candidate;
                    break;
                }
            }
        }
        if (pfound == nullptr) {
            strError = "no kernel meets the target at height " + std::to_string(nHeight);
            return false;
        }

        CMutableTransaction coinbase;
        coinbase.vin.resize(1);
        coinbase.vin[0].prevout.SetNull();
        coinbase.vin[0].scriptSig = CScript() << (int64_t)nHeight << (int64_t)++nExtraNonce;
        coinbase.vout.push_back(CTxOut(0, CScript()));

        const CTxOut& outStaked = pfound->ptxPrev->vout[pfound->prevout.n];
        CMutableTransaction stake;
        stake.vin.resize(1);
        stake.vin[0].prevout = pfound->prevout;
        stake.vout.push_back(CTxOut(0, CScript()));
        stake.vout.push_back(CTxOut(outStaked.nValue, scriptStake));
        const CAmount nReward = GetBlockValue(pprev->nHeight);
        if (nReward > 0)
            stake.vout.push_back(CTxOut(nReward, scriptStakeReward.empty() ? CoinbaseScript() : scriptStakeReward));
        if (!SignSignature(keystoreStake, *pfound->ptxPrev, stake, 0, SIGHASH_ALL)) {
            strError = "the coin stake could not be signed";
            return false;
        }

        block = CBlock();
        block.hashPrevBlock = pprev->GetBlockHash();
        block.nTime = (uint32_t)nTime;
        block.nBits = nBits;
        block.nNonce = 0;
        block.vtx.push_back(CTransaction(coinbase));
        block.vtx.push_back(CTransaction(stake));
        block.hashMerkleRoot = block.BuildMerkleTree();
        if (!block.SignBlock(keystoreStake)) {
            strError = "the block could not be signed";
            return false;
        }
        AddStakeCoins(block.vtx[1]);
        return true;
    }

    /** Stakes and processes one block on the tip; false (strError) unless it became the tip. */
    bool StakeBlock(std::string& strError, CBlock* pblock = nullptr)
    {
        CBlock block;
        if (!CreateStakeBlock(block, strError))
            return false;
        CValidationState state;
        if (!ProcessBlock(block, &state) || Tip()->GetBlockHash() != block.GetHash()) {
            strError = "the stake block at height " + std::to_string(Tip()->nHeight + 1) + " was refused: " +
                       state.GetReason();
            return false;
        }
        if (pblock != nullptr)
            *pblock = block;
        return true;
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
    /** Coins tried per stake block, oldest first. */
    static constexpr size_t nStakeCandidates = 16;
    /** Seconds either side of a target spacing after the tip that a stake block may take. */
    static constexpr int64_t nStakeTimeReach = 3600;

    struct CStakeCoin {
        COutPoint prevout;
        bool fConfirmed;
    };

    /** The lowest nonce from the header's at which its hash meets bnTarget. */
    static uint32_t FindNonce(const CBlockHeader& header, const uint256& bnTarget, int nThreads)
    {
        if (nThreads <= 1) {
            CBlockHeader scratch = header;
            while (scratch.GetHash() > bnTarget)
                scratch.nNonce++;
            return scratch.nNonce;
        }
        // Thread i tries i, i + n, i + 2n, ...; each stops at the lowest hit found so far.
        std::atomic<uint64_t> nBest(UINT64_MAX);
        auto search = [&header, &bnTarget, &nBest, nThreads](uint64_t nFirst) {
            CBlockHeader scratch = header;
            for (uint64_t n = header.nNonce + nFirst; n < nBest.load() && n <= UINT32_MAX; n += nThreads) {
                scratch.nNonce = (uint32_t)n;
                if (scratch.GetHash() > bnTarget)
                    continue;
                uint64_t nPrev = nBest.load();
                while (n < nPrev && !nBest.compare_exchange_weak(nPrev, n)) {
                }
                return;
            }
        };
        std::vector<std::thread> vThreads;
        for (int i = 1; i < nThreads; i++)
            vThreads.emplace_back(search, (uint64_t)i);
        search(0);
        for (std::thread& thread : vThreads)
            thread.join();
        return (uint32_t)nBest.load();
    }

    boost::filesystem::path pathTemp;
    std::unique_ptr<CCoinsViewDB> pcoinsdb;
    bool fPrevCheckBlockIndex;
    int64_t nExtraNonce;
    bool fKeepDir;
    CKey keyStake;
    CBasicKeyStore keystoreStake;
    CScript scriptStake;
    // Oldest first; spent coins leave the list when the search next meets them.
    std::list<CStakeCoin> listStakeCoins;
    std::set<COutPoint> setStakeKnown;
    std::map<uint256, CTransaction> mapStakeTx;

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
