#include "connectblock.h"

#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "clientversion.h"
#include "coins.h"
#include "inputcheck.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-payments.h"
#include "primitives/block.h"
#include "script/interpreter.h"
#include "serialize.h"
#include "sync.h"
#include "txaccept.h"
#include "txdb.h"
#include "txmempool.h"
#include "txverify.h"
#include "undo.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"

#include <cassert>
#include <cmath>
#include <list>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

uint256 hashPrevBestCoinBase;

static int64_t nTimeConnect = 0;
static int64_t nTimeVerify = 0;
static int64_t nTimeIndex = 0;
static int64_t nTimeCallbacks = 0;

/** Script checks of a block that its connecting thread runs itself rather than queue. */
static const size_t MAX_HELD_SCRIPT_CHECKS = 2;
/**
 * Script checks gathered before they are handed to the queue together. Gathering them takes
 * the connecting thread far less time than one verification, while a hand-over per transaction
 * would take the queue's lock, against the workers, a thousand times for a block of a thousand
 * one-input spends.
 */
static const size_t SCRIPT_CHECK_CHUNK = 16;

// The two blocks BIP30 exempts because they overwrote earlier coinbases before the rule existed.
static bool IsBIP30Exception(const CBlockIndex* pindex)
{
    if (pindex->phashBlock == nullptr)
        return false;
    const uint256 hash = pindex->GetBlockHash();
    return (pindex->nHeight == 91842 &&
            hash == uint256("0x00000000000a4d0a398161ffc163c503763b1f4360639393e0e4c8e300e0caec")) ||
           (pindex->nHeight == 91880 &&
            hash == uint256("0x00000000000743f190a18c5577a3c2d2a1f610ae9601ac046a38084ccb7cd721"));
}

bool ConnectBlock(const CBlock& block, CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                  bool fJustCheck)
{
    if (!CheckBlock(block, state, !fJustCheck, !fJustCheck))
        return false;

    const uint256 hashPrevBlock = pindex->pprev == nullptr ? uint256(0) : pindex->pprev->GetBlockHash();
    if (hashPrevBlock != view.GetBestBlock())
        LogPrintf("%s: hashPrev=%s view=%s\n", "ConnectBlock", hashPrevBlock.ToString(),
                  view.GetBestBlock().ToString());
    assert(hashPrevBlock == view.GetBestBlock());

    // The genesis coinbase is never spendable, so it never enters the coin set.
    if (block.GetHash() == Params().HashGenesisBlock()) {
        view.SetBestBlock(block.GetHash());
        return true;
    }

    if (pindex->nHeight <= Params().LastPOWBlock() && block.IsProofOfStake())
        return state.DoS(100, error("ConnectBlock() : PoS period not active"), REJECT_BROKEN_RULE, "PoS-early");
    if (pindex->nHeight > Params().LastPOWBlock() && block.IsProofOfWork())
        return state.DoS(100, error("ConnectBlock() : PoW period ended"), REJECT_BROKEN_RULE, "PoW-ended");

    // Below the last checkpoint the chain's signatures are vouched for by the checkpoint itself.
    const bool fScriptChecks = pindex->nHeight >= Checkpoints::GetTotalBlocksEstimate();

    if (!IsBIP30Exception(pindex)) {
        for (const CTransaction& tx : block.vtx) {
            const CCoins* coins = view.AccessCoins(tx.GetHash());
            if (coins != nullptr && !coins->IsPruned())
                return state.DoS(100, error("ConnectBlock() : tried to overwrite transaction"), REJECT_BROKEN_RULE,
                                 "bad-txns-BIP30");
        }
    }

    unsigned int flags = pindex->GetBlockTime() > 1333238399 ? VERIFY_P2SH : VERIFY_NONE;
    if (block.nVersion >= 3 &&
        CBlockIndex::IsSuperMajority(3, pindex->pprev, Params().EnforceBlockUpgradeMajority()))
        flags |= VERIFY_STRICT_DER;

    CBlockUndo blockundo;
    CCheckQueueControl<CScriptCheck> control(fScriptChecks && nScriptCheckThreads ? &scriptcheckqueue : nullptr);

    int64_t nTimeStart = GetTimeMicros();
    CAmount nFees = 0;
    CAmount nValueIn = 0;
    CAmount nValueOut = 0;
    unsigned int nInputs = 0;
    unsigned int nSigOps = 0;
    CDiskTxPos pos(pindex->DataPos(), GetSizeOfCompactSize(block.vtx.size()));
    std::vector<std::pair<uint256, CDiskTxPos>> vPos;
    vPos.reserve(block.vtx.size());
    blockundo.vTxUndo.reserve(block.vtx.size() > 0 ? block.vtx.size() - 1 : 0);
    // The first few script checks are held back from the queue: a block that has no more runs
    // them on this thread at the point where it would wait for the queue, since waking a worker
    // costs more than a check or two (often answered by the signature cache) takes. The result
    // is the queue's: all pass or the block fails. Until fQueued, vChecks holds the checks held
    // back; afterwards the ones not handed over yet.
    std::vector<CScriptCheck> vChecks;
    vChecks.reserve(2 * SCRIPT_CHECK_CHUNK);
    bool fQueued = false;

    for (unsigned int i = 0; i < block.vtx.size(); i++) {
        const CTransaction& tx = block.vtx[i];

        nInputs += tx.vin.size();
        nSigOps += GetLegacySigOpCount(tx);
        if (nSigOps > MAX_BLOCK_SIGOPS)
            return state.DoS(100, error("ConnectBlock() : too many sigops"), REJECT_BROKEN_RULE, "bad-blk-sigops");

        if (tx.IsCoinBase()) {
            nValueOut += tx.GetValueOut();
        } else {
            if (!view.HaveInputs(tx))
                return state.DoS(100, error("ConnectBlock() : inputs missing/spent"), REJECT_BROKEN_RULE,
                                 "bad-txns-inputs-missingorspent");

            if (flags & VERIFY_P2SH) {
                nSigOps += GetP2SHSigOpCount(tx, view);
                if (nSigOps > MAX_BLOCK_SIGOPS)
                    return state.DoS(100, error("ConnectBlock() : too many sigops"), REJECT_BROKEN_RULE,
                                     "bad-blk-sigops");
            }

            const CAmount nTxValueIn = view.GetValueIn(tx);
            const CAmount nTxValueOut = tx.GetValueOut();
            nValueIn += nTxValueIn;
            nValueOut += nTxValueOut;
            // The coin stake's gain is minted, not a fee.
            if (!tx.IsCoinStake())
                nFees += nTxValueIn - nTxValueOut;

            // CheckInputs appends this transaction's checks to the ones not handed over yet.
            if (!CheckInputs(tx, state, view, fScriptChecks, flags, false, nScriptCheckThreads ? &vChecks : nullptr))
                return false;
            if (vChecks.size() >= (fQueued ? SCRIPT_CHECK_CHUNK : MAX_HELD_SCRIPT_CHECKS + 1)) {
                control.Add(vChecks);
                vChecks.clear();
                fQueued = true;
            }
        }

        CTxUndo undoDummy;
        if (i > 0)
            blockundo.vTxUndo.push_back(CTxUndo());
        UpdateCoins(tx, state, view, i == 0 ? undoDummy : blockundo.vTxUndo.back(), pindex->nHeight);

        vPos.push_back(std::make_pair(tx.GetHash(), pos));
        pos.nOffsetInBlock += ::GetSerializeSize(tx, SER_DISK, CLIENT_VERSION);
    }

    pindex->nMinted = nValueOut - nValueIn + nFees;
    pindex->nCoinSupply = (pindex->pprev == nullptr ? 0 : pindex->pprev->nCoinSupply) + nValueOut - nValueIn;

    // The block may create what its parent's height allows; a work block may also claim its fees.
    CAmount nExpectedMint = GetBlockValue(pindex->nHeight - 1);
    if (block.IsProofOfWork())
        nExpectedMint += nFees;
    if (!IsBlockValueValid(block, nExpectedMint, pindex->nMinted))
        return state.DoS(100,
                         error("ConnectBlock() : reward pays too much (actual=%s vs limit=%s)",
                               FormatMoney(pindex->nMinted), FormatMoney(nExpectedMint)),
                         REJECT_BROKEN_RULE, "bad-cb-amount");

    // The entry reaches the database with the next flush, in the same batch as the statistics
    // of the file that holds the block.
    if (!fJustCheck)
        setDirtyBlockIndex.insert(pindex);

    const int64_t nTime1 = GetTimeMicros();
    nTimeConnect += nTime1 - nTimeStart;
    LogPrint("bench", "      - Connect %u transactions: %.2fms (%.3fms/tx, %.3fms/txin) [%.2fs]\n",
             (unsigned)block.vtx.size(), 0.001 * (nTime1 - nTimeStart),
             0.001 * (nTime1 - nTimeStart) / block.vtx.size(),
             nInputs <= 1 ? 0 : 0.001 * (nTime1 - nTimeStart) / (nInputs - 1), nTimeConnect * 0.000001);

    bool fHeldOk = true;
    if (fQueued) {
        control.Add(vChecks);
    } else {
        for (CScriptCheck& check : vChecks) {
            if (!check()) {
                fHeldOk = false;
                break;
            }
        }
    }
    if (!control.Wait() || !fHeldOk)
        return state.DoS(100, false);
    const int64_t nTime2 = GetTimeMicros();
    nTimeVerify += nTime2 - nTimeStart;
    LogPrint("bench", "    - Verify %u txins: %.2fms (%.3fms/txin) [%.2fs]\n", nInputs - 1,
             0.001 * (nTime2 - nTimeStart), nInputs <= 1 ? 0 : 0.001 * (nTime2 - nTimeStart) / (nInputs - 1),
             nTimeVerify * 0.000001);

    if (fJustCheck)
        return true;

    if (pindex->UndoPos().IsNull() || !pindex->IsValid(BLOCK_VALID_SCRIPTS)) {
        if (pindex->UndoPos().IsNull()) {
            CDiskBlockPos posUndo;
            // An entry without block data has no file to put its undo data beside.
            if (pindex->nFileNum < 0 ||
                !FindUndoPos(state, pindex->nFileNum, posUndo,
                             ::GetSerializeSize(blockundo, SER_DISK, CLIENT_VERSION) + 40))
                return error("ConnectBlock() : FindUndoPos failed");
            if (!blockundo.WriteToDisk(posUndo, hashPrevBlock))
                return state.Abort("Failed to write undo data");
            pindex->nUndoOffset = posUndo.nOffset;
            pindex->nStatus |= BLOCK_HAVE_UNDO;
        }
        pindex->RaiseValidity(BLOCK_VALID_SCRIPTS);
        setDirtyBlockIndex.insert(pindex);
    }

    if (fTxIndex && !pblocktree->WriteTxIndex(vPos))
        return state.Abort("Failed to write transaction index");

    view.SetBestBlock(pindex->GetBlockHash());

    const int64_t nTime3 = GetTimeMicros();
    nTimeIndex += nTime3 - nTime2;
    LogPrint("bench", "    - Index writing: %.2fms [%.2fs]\n", 0.001 * (nTime3 - nTime2), nTimeIndex * 0.000001);

    GetMainSignals().UpdatedTransaction(hashPrevBestCoinBase);
    hashPrevBestCoinBase = block.vtx[0].GetHash();

    const int64_t nTime4 = GetTimeMicros();
    nTimeCallbacks += nTime4 - nTime3;
    LogPrint("bench", "    - Callbacks: %.2fms [%.2fs]\n", 0.001 * (nTime4 - nTime3), nTimeCallbacks * 0.000001);
    return true;
}

bool DisconnectBlock(const CBlock& block, CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                     bool* pfClean)
{
    (void)state;
    assert(pindex->GetBlockHash() == view.GetBestBlock());
    if (pfClean)
        *pfClean = false;
    bool fClean = true;

    const uint256 hashPrev = pindex->pprev == nullptr ? uint256(0) : pindex->pprev->GetBlockHash();
    const CDiskBlockPos pos = pindex->UndoPos();
    if (pos.IsNull())
        return error("DisconnectBlock() : no undo data available");
    CBlockUndo blockUndo;
    if (!blockUndo.ReadFromDisk(pos, hashPrev))
        return error("DisconnectBlock() : failure reading undo data");
    if (blockUndo.vTxUndo.size() + 1 != block.vtx.size())
        return error("DisconnectBlock() : block and undo data inconsistent");

    for (int i = (int)block.vtx.size() - 1; i >= 0; i--) {
        const CTransaction& tx = block.vtx[i];
        const uint256 hash = tx.GetHash();

        // The outputs the transaction created must be there exactly as it created them.
        {
            CCoinsModifier outs = view.ModifyCoins(hash);
            outs->ClearUnspendable();
            CCoins outsBlock(tx, pindex->nHeight);
            outsBlock.ClearUnspendable();
            if (outsBlock.nVersion < 0)
                outs->nVersion = outsBlock.nVersion;
            if (*outs != outsBlock)
                fClean = fClean && error("DisconnectBlock() : added transaction mismatch? database corrupted");
            outs->Clear();
        }

        if (i == 0)
            continue;

        const CTxUndo& txundo = blockUndo.vTxUndo[i - 1];
        if (txundo.vSpent.size() != tx.vin.size())
            return error("DisconnectBlock() : transaction and undo data inconsistent - txundo.vprevout.siz=%d "
                         "tx.vin.siz=%d",
                         txundo.vSpent.size(), tx.vin.size());
        for (unsigned int j = tx.vin.size(); j-- > 0;) {
            const COutPoint& out = tx.vin[j].prevout;
            const CTxInUndo& undo = txundo.vSpent[j];
            CCoinsModifier coins = view.ModifyCoins(out.hash);
            if (undo.nHeight != 0) {
                if (!coins->IsPruned())
                    fClean = fClean && error("DisconnectBlock() : undo data overwriting existing transaction");
                coins->Clear();
                coins->fCoinBase = undo.fFromCoinBase;
                coins->fCoinStake = undo.fFromCoinStake;
                coins->nHeight = undo.nHeight;
                coins->nVersion = undo.nTxVersion;
            } else {
                if (coins->IsPruned())
                    fClean = fClean && error("DisconnectBlock() : undo data adding output to missing transaction");
            }
            if (coins->IsAvailable(out.n))
                fClean = fClean && error("DisconnectBlock() : undo data overwriting existing output");
            if (coins->vout.size() < out.n + 1)
                coins->vout.resize(out.n + 1);
            coins->vout[out.n] = undo.spentOut;
        }
    }

    view.SetBestBlock(hashPrev);

    if (pfClean) {
        *pfClean = fClean;
        return true;
    }
    return fClean;
}

bool TestBlockValidity(CValidationState& state, const CBlock& block, CBlockIndex* pindexPrev, bool fCheckPOW,
                       bool fCheckMerkleRoot)
{
    assert(pindexPrev != nullptr && pindexPrev == chainActive.Tip());

    CCoinsViewCache viewNew(pcoinsTip);
    CBlockIndex indexDummy(block);
    indexDummy.pprev = pindexPrev;
    indexDummy.nHeight = pindexPrev->nHeight + 1;

    if (!ContextualCheckBlockHeader(block, state, pindexPrev))
        return false;
    if (!CheckBlock(block, state, fCheckPOW, fCheckMerkleRoot))
        return false;
    if (pindexPrev->nHeight >= Params().LastPOWBlock() && !ContextualCheckBlock(block, state, pindexPrev))
        return false;
    if (!ConnectBlock(block, state, &indexDummy, viewNew, true))
        return false;
    assert(state.IsOk());
    return true;
}

void UpdateTip(CBlockIndex* pindexNew)
{
    static bool fWarned = false;

    chainActive.SetTip(pindexNew);
    nTimeBestReceived = GetTime();
    mempool.AddTransactionsUpdated(1);

    CBlockIndex* pindexTip = chainActive.Tip();
    // The node's own news, also when a peer's block brought it.
    CNodeLogScope scopeLog;
    if (pindexTip != nullptr)
        LogPrintf("UpdateTip: new best=%s  height=%d  log2_work=%.8g  tx=%lu  date=%s progress=%f  cache=%u\n",
                  pindexTip->GetBlockHash().ToString(), chainActive.Height(),
                  std::log(pindexTip->nChainWork.getdouble()) / std::log(2.0), (unsigned long)pindexTip->nChainTx,
                  DateTimeStrFormat("%Y-%m-%d %H:%M:%S", pindexTip->GetBlockTime()),
                  Checkpoints::GuessVerificationProgress(pindexTip),
                  pcoinsTip == nullptr ? 0u : pcoinsTip->GetCacheSize());

    {
        WAIT_LOCK(csBestBlock, lock);
        hashBestBlockPublished = pindexTip != nullptr ? pindexTip->GetBlockHash() : uint256(0);
        cvBlockChange.notify_all();
    }

    if (!fWarned) {
        int nUpgraded = 0;
        const CBlockIndex* pindex = pindexTip;
        for (int i = 0; i < 100 && pindex != nullptr; i++) {
            if (pindex->nVersion > CBlockHeader::CURRENT_VERSION)
                ++nUpgraded;
            pindex = pindex->pprev;
        }
        if (nUpgraded > 0)
            LogPrintf("SetBestChain: %d of last 100 blocks above version %d\n", nUpgraded,
                      (int)CBlockHeader::CURRENT_VERSION);
        if (nUpgraded > 100 / 2) {
            // The alert-notify command of the alert service is not wired in here yet.
            strMiscWarning = _("Warning: This version is obsolete, upgrade required!");
            fWarned = true;
        }
    }
}

/** Microseconds after which changed block-index entries and file statistics are written even
 * though the coin cache is not: a crash then costs at most this much of the stored blocks. */
static const int64_t BLOCK_INDEX_WRITE_INTERVAL = 5 * 1000000LL;

/**
 * Writes the block and undo files to disk, then the changed block-index entries with the file
 * statistics in one synchronous batch, so that the stored index never refers to bytes the
 * statistics or the files do not hold. Entries for blocks beyond the coin database's best block
 * are safe to keep: a start connects them again from the stored blocks.
 */
static bool WriteBlockIndexChanges(CValidationState& state)
{
    FlushBlockFile();
    LOCK(cs_LastBlockFile);
    std::vector<std::pair<int, const CBlockFileInfo*>> vFiles;
    vFiles.reserve(setDirtyFileInfo.size());
    for (int nFile : setDirtyFileInfo)
        vFiles.push_back(std::make_pair(nFile, &vinfoBlockFile[nFile]));
    std::vector<const CBlockIndex*> vBlocks(setDirtyBlockIndex.begin(), setDirtyBlockIndex.end());
    if (!pblocktree->WriteBatchSync(vFiles, nLastBlockFile, vBlocks))
        return state.Abort("Failed to write to block index");
    setDirtyFileInfo.clear();
    setDirtyBlockIndex.clear();
    return true;
}

bool FlushStateToDisk(CValidationState& state, FlushStateMode mode)
{
    static int64_t nLastWrite = 0;
    static int64_t nLastIndexWrite = 0;
    LOCK(cs_main);
    try {
        const bool fCacheLarge = pcoinsTip->GetCacheSize() > nCoinCacheSize;
        const bool fPeriodic = mode == FLUSH_PERIODIC && GetTimeMicros() > nLastWrite + 60LL * 60 * 1000000;
        if (!(mode == FLUSH_ALWAYS || fCacheLarge || fPeriodic)) {
            // The light write: stored blocks stay known across a crash without the coin cache
            // being written (which is what makes a full write expensive).
            if (GetTimeMicros() < nLastIndexWrite + BLOCK_INDEX_WRITE_INTERVAL)
                return true;
            bool fDirty = !setDirtyBlockIndex.empty();
            if (!fDirty) {
                LOCK(cs_LastBlockFile);
                fDirty = !setDirtyFileInfo.empty();
            }
            if (!fDirty)
                return true;
            if (!WriteBlockIndexChanges(state))
                return false;
            nLastIndexWrite = GetTimeMicros();
            return true;
        }

        if (!CheckDiskSpace(400ULL * pcoinsTip->GetCacheSize()))
            return state.MarkError("out of disk space");

        // Block and undo data first, so that nothing written after it can refer to missing data.
        if (!WriteBlockIndexChanges(state))
            return false;
        nLastIndexWrite = GetTimeMicros();

        if (!pcoinsTip->Flush())
            return state.Abort("Failed to write to coin database");

        if (mode != FLUSH_IF_NEEDED)
            GetMainSignals().SetBestChain(chainActive.GetLocator());

        nLastWrite = GetTimeMicros();
    } catch (const std::runtime_error& e) {
        return state.Abort(std::string("System error while flushing: ") + e.what());
    }
    return true;
}

void FlushStateToDisk()
{
    CValidationState state;
    FlushStateToDisk(state, FLUSH_ALWAYS);
}

bool DisconnectTip(CValidationState& state)
{
    CBlockIndex* pindexDelete = chainActive.Tip();
    assert(pindexDelete);
    mempool.check(pcoinsTip);

    CBlock block;
    if (!ReadBlockFromDisk(block, pindexDelete))
        return state.Abort("Failed to read block");

    const int64_t nStart = GetTimeMicros();
    {
        CCoinsViewCache view(pcoinsTip);
        if (!DisconnectBlock(block, state, pindexDelete, view))
            return error("DisconnectTip() : DisconnectBlock %s failed", pindexDelete->GetBlockHash().ToString());
        const bool fFlushed = view.Flush();
        assert(fFlushed);
        (void)fFlushed;
    }
    LogPrint("bench", "- Disconnect block: %.2fms\n", (GetTimeMicros() - nStart) * 0.001);

    if (!FlushStateToDisk(state, FLUSH_ALWAYS))
        return false;

    // What the pool drops on the way is told to the wallets too: a wallet that took a dropped
    // spend of its coins as pending would count them spent for good.
    std::list<CTransaction> dropped;
    for (const CTransaction& tx : block.vtx) {
        CValidationState stateDummy;
        if (tx.IsCoinBase() || tx.IsCoinStake() || !AcceptToMemoryPool(mempool, stateDummy, tx, false, nullptr))
            mempool.remove(tx, dropped, true);
    }
    mempool.removeCoinbaseSpends(pcoinsTip, pindexDelete->nHeight, &dropped);
    mempool.check(pcoinsTip);

    UpdateTip(pindexDelete->pprev);

    for (const CTransaction& tx : block.vtx)
        SyncWithWallets(tx, nullptr);
    std::set<uint256> setInBlock;
    for (const CTransaction& tx : block.vtx)
        setInBlock.insert(tx.GetHash());
    for (const CTransaction& tx : dropped) {
        if (!setInBlock.count(tx.GetHash()))
            SyncWithWallets(tx, nullptr);
    }
    return true;
}

bool DisconnectBlocksAndReprocess(int nBlocks)
{
    LOCK(cs_main);
    CValidationState state;
    LogPrintf("DisconnectBlocksAndReprocess: Got command to replay %d blocks\n", nBlocks);
    for (int i = 0; i <= nBlocks; i++)
        DisconnectTip(state);
    return true;
}

bool DisconnectBlockAndInputs(CValidationState& state, CTransaction txLocked)
{
    std::list<CTransaction> txConflicted;
    mempool.removeConflicts(txLocked, txConflicted);

    std::vector<CBlockIndex*> vDisconnect;
    CBlockIndex* pindexNew = nullptr;
    bool fFoundConflict = false;
    for (CBlockIndex* pindex = chainActive.Tip(); pindex != nullptr && pindex->nHeight > 0 && vDisconnect.size() < 5;
         pindex = pindex->pprev) {
        vDisconnect.push_back(pindex);
        pindexNew = pindex->pprev;

        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return state.Abort(_("Failed to read block"));

        for (const CTransaction& tx : block.vtx) {
            if (tx.IsCoinBase())
                continue;
            for (const CTxIn& in : tx.vin) {
                for (const CTxIn& inLocked : txLocked.vin) {
                    if (in.prevout == inLocked.prevout)
                        fFoundConflict = true;
                }
            }
        }
        if (fFoundConflict)
            break;
    }

    if (!fFoundConflict) {
        LogPrintf("DisconnectBlockAndInputs: Can't find a conflicting transaction to inputs\n");
        return false;
    }

    LogPrintf("REORGANIZE: Disconnect Conflicting Blocks %lli blocks; %s..\n", (long long)vDisconnect.size(),
              pindexNew ? pindexNew->GetBlockHash().ToString() : std::string());
    for (CBlockIndex* pindex : vDisconnect) {
        LogPrintf(" -- disconnect %s\n", pindex->GetBlockHash().ToString());
        DisconnectTip(state);
    }
    return true;
}
