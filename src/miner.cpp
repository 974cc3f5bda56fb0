/*
 * Assembles block templates from the memory pool and runs the loops that turn them into
 * proof-of-work or proof-of-stake blocks. GenerateNorvanes starts the work threads and
 * ThreadStakeMinter runs the staking one; both end up in NorvaneMiner, which differs by its
 * fProofOfStake flag. A round goes from CreateNewBlockWithKey to CreateNewBlock, then
 * IncrementExtraNonce, then signing or a nonce search, and last ProcessBlockFound. Staking rounds
 * first wait for StakingConditionsMet, which relies on a cached mintable-coins flag with its own
 * lock. The globals carry the hash meter, the last stake search and the size of the last template
 * from one round to the next.
 */
#include "miner.h"

#include "amount.h"
#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "connectblock.h"
#include "hash.h"
#include "inputcheck.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "net.h"
#include "pow.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "shutdown.h"
#include "sync.h"
#include "timedata.h"
#include "txaccept.h"
#include "txmempool.h"
#include "txverify.h"
#include "undo.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "validationstate.h"
#include "version.h"
#include "wallet.h"

#include <boost/thread.hpp>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>

std::atomic<bool> fGenerateNorvanes(false);
// Start of the current measuring window in milliseconds; zero means the meter has not started, and
// the next finished batch of hashes starts it.
std::atomic<int64_t> nHPSTimerStart(0);
std::atomic<double> dHashesPerSec(0.0);
// Seconds covered by the latest coin-stake search, found or not. The staking loop puts it back to
// zero while the staking conditions are not met.
std::atomic<int64_t> nLastCoinStakeSearchInterval(0);
// Pool transaction count and counted size of the last assembled template, written before that
// template is tested, so a rejected one shows here too.
uint64_t nLastBlockTx = 0;
uint64_t nLastBlockSize = 0;

namespace {

/** A pool transaction waiting for parents that are themselves in the pool. */
class COrphan
{
public:
    // Points into mempool.mapTx, so it is good only while mempool.cs stays held.
    const CTransaction* ptx;
    // Parents not yet placed in the block. The transaction enters the heap when the last one is
    // erased.
    std::set<uint256> setDependsOn;
    double dPriority;
    CFeeRate feeRate;

    explicit COrphan(const CTransaction* ptxIn) : ptx(ptxIn), dPriority(0), feeRate(0) {}
};

// Priority, fee rate and transaction. The pointer refers to the pool's own entry and needs
// mempool.cs held for as long as the tuple is used.
typedef std::tuple<double, CFeeRate, const CTransaction*> TxPriority;

/** Heap order: by priority then fee rate, or by fee rate then priority once fee order is in force. */
class TxPriorityCompare
{
    bool byFee;

public:
    explicit TxPriorityCompare(bool _byFee) : byFee(_byFee) {}

    // True when a ranks below b, which makes the standard heap functions put the best candidate at
    // the front. Take a with priority 5 and fee rate 1, and b with priority 3 and fee rate 9: a
    // comes out first in priority order, b in fee order.
    bool operator()(const TxPriority& a, const TxPriority& b) const
    {
        if (byFee) {
            if (std::get<1>(a) == std::get<1>(b))
                return std::get<0>(a) < std::get<0>(b);
            return std::get<1>(a) < std::get<1>(b);
        }
        if (std::get<0>(a) == std::get<0>(b))
            return std::get<1>(a) < std::get<1>(b);
        return std::get<0>(a) < std::get<0>(b);
    }
};

// Larger than TEMPLATE_MAX_SIZE, so without -blockmaxsize the clamp in CreateNewBlock yields
// 999000.
const unsigned int DEFAULT_BLOCK_MAX_SIZE = 3000000;
const unsigned int DEFAULT_BLOCK_PRIORITY_SIZE = 50000;
const unsigned int DEFAULT_BLOCK_MIN_SIZE = 0;
// Block-wide limits of the template, matching the block checks.
const unsigned int TEMPLATE_MAX_SIZE = 999000;
const unsigned int TEMPLATE_MIN_MAX_SIZE = 1000;
const unsigned int TEMPLATE_MAX_SIGOPS = 20000;

// Adjusted time up to which kernels were last searched for; zero before the first stake template.
// It outlives the call so that the next search covers just the seconds since.
int64_t nLastCoinStakeSearchTime = 0;

/**
 * What the wallet's mintable coins depend on besides the clock: its transactions (a new, updated
 * or erased one, also those a key import's rescan adds), its lock state and the reserve balance.
 * A flag read under another stamp is stale.
 */
struct CMintableStamp {
    uint64_t nWalletId;
    uint64_t nTxChanges;
    bool fLocked;
    CAmount nReserve;
    bool operator==(const CMintableStamp& other) const
    {
        return nWalletId == other.nWalletId && nTxChanges == other.nTxChanges && fLocked == other.fLocked &&
               nReserve == other.nReserve;
    }
};

// The wallet lock covers just the transaction counter and is released before the lock state is
// asked for. Call this before taking cs_mintable, to keep that lock last in the order.
CMintableStamp MintableStampOf(CWallet* pwallet)
{
    CMintableStamp stamp;
    stamp.nWalletId = pwallet->nStakeWalletId;
    {
        LOCK(pwallet->cs_wallet);
        stamp.nTxChanges = pwallet->nTxChanges;
    }
    stamp.fLocked = pwallet->IsLocked();
    stamp.nReserve = nReserveBalance.load();
    return stamp;
}

// The staking loop's mintable-coins flag, which getstakingstatus reports as well. Guarded by
// cs_mintable, which is taken last: a wallet command asks for the flag holding cs_main and
// cs_wallet, so the wallet is never read while cs_mintable is held.
bool fMintableCoins = false;
int64_t nMintableLastCheck = 0;
// False until the first result is stored, which forces that first read whatever the stamp and time
// say.
bool fMintableChecked = false;
CMintableStamp mintableStamp = {0, 0, false, 0};
CCriticalSection cs_mintable;

std::atomic<int64_t> nHashCounter(0);
// Time of the last hash meter log line, in seconds; read and written under cs_hashmeter.
int64_t nLogTime = 0;
CCriticalSection cs_hashmeter;

// Guards minerThreads, and is held through the join in GenerateNorvanes so that two callers cannot
// replace the group at once.
CCriticalSection cs_minerThreads;
std::unique_ptr<boost::thread_group> minerThreads;

/** Whether any peer is connected. */
bool HavePeers()
{
    LOCK(cs_vNodes);
    return !vNodes.empty();
}

} // namespace

// Answers from the cache if it is fresh, otherwise asks the wallet with cs_mintable released and
// stores the answer. Two threads may therefore both recompute; the later store wins, and each
// store writes flag, time and stamp together under the lock.
bool CheckMintableCoins(CWallet* pwallet)
{
    const int64_t nNow = GetTime();
    // Read before the coins: a change while they are read leaves the new flag stale.
    const CMintableStamp stamp = MintableStampOf(pwallet);
    {
        LOCK(cs_mintable);
        // All three conditions must hold: a result exists, the wallet state is the same, and the
        // age is within the limit. An age of exactly MINTABLE_REFRESH_SECONDS still counts as
        // fresh.
        if (fMintableChecked && stamp == mintableStamp && nNow - nMintableLastCheck <= MINTABLE_REFRESH_SECONDS)
            return fMintableCoins;
    }
    const bool fMintable = pwallet->MintableCoins();
    LOCK(cs_mintable);
    fMintableCoins = fMintable;
    nMintableLastCheck = nNow;
    mintableStamp = stamp;
    fMintableChecked = true;
    return fMintable;
}

void UpdateTime(CBlockHeader* pblock, const CBlockIndex* pindexPrev)
{
    // A block's time must be later than the median time of its recent ancestors. With a median of
    // 1000 and an adjusted time of 990 the block gets 1001; with an adjusted time of 1200 it gets
    // 1200.
    pblock->nTime = std::max(pindexPrev->GetMedianTimePast() + 1, GetAdjustedTime());

    // Test networks may lower the target after a pause, so the bits follow the time.
    if (Params().AllowMinDifficultyBlocks())
        pblock->nBits = GetNextWorkRequired(pindexPrev, pblock);
}

// Builds an unsigned template on the current tip, without a merkle root; IncrementExtraNonce fills
// that in. Returns null when there is no tip, no stake was found or the validity test fails.
// Otherwise the caller owns the returned pointer and must delete it.
CBlockTemplate* CreateNewBlock(const CScript& scriptPubKeyIn, CWallet* pwallet, bool fProofOfStake)
{
    // Held back from the pool while the template is built; goes back when this returns.
    std::unique_ptr<CReserveKey> reservekey;
    if (pwallet) {
        reservekey.reset(new CReserveKey(pwallet));
        CPubKey pubkeyUnused;
        reservekey->GetReservedKey(pubkeyUnused);
    }

    std::unique_ptr<CBlockTemplate> pblocktemplate(new CBlockTemplate());
    CBlock* pblock = &pblocktemplate->block;

    pblock->nVersion = 5;
    if (Params().MineBlocksOnDemand())
        pblock->nVersion = (int32_t)GetArg("-blockversion", (int64_t)pblock->nVersion);

    CBlockIndex* pindexTip = nullptr;
    {
        LOCK(cs_main);
        pindexTip = chainActive.Tip();
    }
    if (!pindexTip)
        return nullptr;

    CMutableTransaction txNew;
    txNew.vin.resize(1);
    // A null previous output is what marks a transaction as a coinbase.
    txNew.vin[0].prevout.SetNull();
    txNew.vout.resize(1);
    txNew.vout[0].scriptPubKey = scriptPubKeyIn;
    txNew.vout[0].nValue = GetBlockValue(pindexTip->nHeight);
    pblock->vtx.push_back(CTransaction(txNew));
    // Placeholders for the coinbase. The sigop count is replaced once the coinbase is final, the
    // fee entry only for a work block.
    pblocktemplate->vTxFees.push_back(-1);
    pblocktemplate->vTxSigOps.push_back(-1);

    if (fProofOfStake) {
        boost::this_thread::interruption_point();
        pblock->nTime = GetAdjustedTime();
        pblock->nBits = GetNextWorkRequired(pindexTip, pblock);
        if (nLastCoinStakeSearchTime == 0)
            nLastCoinStakeSearchTime = GetAdjustedTime();

        bool fStakeFound = false;
        CMutableTransaction txCoinStake;
        int64_t nSearchTime = pblock->nTime;
        // Searches only when the clock has not gone back since the last search. If that was at
        // 5000 and it is now 5016, CreateCoinStake is given an interval of 16 seconds; the first
        // call gets one of about zero.
        if (nSearchTime >= nLastCoinStakeSearchTime) {
            unsigned int nTxNewTime = 0;
            if (pwallet && pwallet->CreateCoinStake(*pwallet, pblock->nBits, nSearchTime - nLastCoinStakeSearchTime,
                                                    txCoinStake, nTxNewTime)) {
                // The stake is tied to the time CreateCoinStake reports, so the block takes that
                // time, and UpdateTime is skipped for stake blocks further down.
                pblock->nTime = nTxNewTime;
                CMutableTransaction txCoinbase(pblock->vtx[0]);
                // In a stake block the reward is on the coin stake, so the coinbase keeps one
                // output with no value and an empty script. The coin stake must directly follow
                // it, ahead of the pool transactions.
                txCoinbase.vout[0].nValue = 0;
                txCoinbase.vout[0].scriptPubKey.clear();
                pblock->vtx[0] = CTransaction(txCoinbase);
                pblock->vtx.push_back(CTransaction(txCoinStake));
                fStakeFound = true;
            }
            // Moved forward after a failed search as well, so the same seconds are not searched
            // again.
            nLastCoinStakeSearchInterval = nSearchTime - nLastCoinStakeSearchTime;
            nLastCoinStakeSearchTime = nSearchTime;
        }
        if (!fStakeFound)
            return nullptr;
    }

    unsigned int nBlockMaxSize = (unsigned int)GetArg("-blockmaxsize", (int64_t)DEFAULT_BLOCK_MAX_SIZE);
    // Forces the limit into 1000 to 999000: a setting of 500 becomes 1000, and the default of
    // 3000000 becomes 999000. The priority and minimum sizes are then capped by the result.
    nBlockMaxSize = std::max(TEMPLATE_MIN_MAX_SIZE, std::min(TEMPLATE_MAX_SIZE, nBlockMaxSize));
    unsigned int nBlockPrioritySize = (unsigned int)GetArg("-blockprioritysize", (int64_t)DEFAULT_BLOCK_PRIORITY_SIZE);
    nBlockPrioritySize = std::min(nBlockMaxSize, nBlockPrioritySize);
    unsigned int nBlockMinSize = (unsigned int)GetArg("-blockminsize", (int64_t)DEFAULT_BLOCK_MIN_SIZE);
    nBlockMinSize = std::min(nBlockMaxSize, nBlockMinSize);
    const bool fPrintPriority = GetBoolArg("-printpriority", false);

    CAmount nFees = 0;
    {
        // Both locks are held until the template has been tested: the tip must not move, and the
        // heap and orphans hold pointers to transactions inside the pool.
        LOCK2(cs_main, mempool.cs);
        CBlockIndex* pindexPrev = chainActive.Tip();
        if (!pindexPrev)
            return nullptr;
        const int nHeight = pindexPrev->nHeight + 1;
        // A scratch layer over the tip's coins. Each accepted transaction is applied to it, so its
        // children find their inputs and a double spend does not; it is dropped without being
        // flushed.
        CCoinsViewCache view(pcoinsTip);

        // Kept in a list so that the addresses in mapDependers stay valid.
        std::list<COrphan> vOrphan;
        std::map<uint256, std::vector<COrphan*>> mapDependers;

        std::vector<TxPriority> vecPriority;
        vecPriority.reserve(mempool.mapTx.size());
        for (std::map<uint256, CTxMemPoolEntry>::const_iterator mi = mempool.mapTx.begin(); mi != mempool.mapTx.end();
             ++mi) {
            const CTransaction& tx = mi->second.GetTx();
            if (tx.IsCoinBase() || tx.IsCoinStake() || !IsFinalTx(tx, nHeight, GetAdjustedTime()))
                continue;

            COrphan* porphan = nullptr;
            double dPriority = 0;
            CAmount nTotalIn = 0;
            bool fMissingInputs = false;
            for (const CTxIn& txin : tx.vin) {
                const CCoins* coins = view.AccessCoins(txin.prevout.hash);
                // No coins in the view means the parent is unconfirmed: it is either in the pool,
                // and this transaction has to wait for it, or unknown, and this transaction is
                // dropped.
                if (!coins) {
                    std::map<uint256, CTxMemPoolEntry>::const_iterator itParent = mempool.mapTx.find(txin.prevout.hash);
                    if (itParent == mempool.mapTx.end()) {
                        LogPrintf("ERROR: mempool transaction missing input\n");
                        fMissingInputs = true;
                        if (porphan)
                            vOrphan.pop_back();
                        break;
                    }
                    // One orphan record per transaction, made at its first pool parent and reused
                    // for further ones.
                    if (!porphan) {
                        vOrphan.push_back(COrphan(&tx));
                        porphan = &vOrphan.back();
                    }
                    mapDependers[txin.prevout.hash].push_back(porphan);
                    porphan->setDependsOn.insert(txin.prevout.hash);
                    const CTransaction& txParent = itParent->second.GetTx();
                    // Value from a pool parent counts towards the fee but adds nothing to the
                    // priority, since an unconfirmed coin has no age.
                    if (txin.prevout.n < txParent.vout.size())
                        nTotalIn += txParent.vout[txin.prevout.n].nValue;
                    continue;
                }
                if (txin.prevout.n >= coins->vout.size() || coins->vout[txin.prevout.n].IsNull()) {
                    // Spent or absent in the tip: the transaction cannot enter this block.
                    fMissingInputs = true;
                    if (porphan)
                        vOrphan.pop_back();
                    break;
                }
                const CAmount nValueIn = coins->vout[txin.prevout.n].nValue;
                nTotalIn += nValueIn;
                // Each confirmed input adds its value times its depth. For a block at height 100,
                // an input of 5000 from height 90 adds 50000.
                dPriority += (double)nValueIn * (nHeight - coins->nHeight);
            }
            if (fMissingInputs) {
                if (porphan) {
                    // Forget the dropped orphan in every parent's waiting list.
                    for (std::map<uint256, std::vector<COrphan*>>::iterator it = mapDependers.begin();
                         it != mapDependers.end(); ++it)
                        it->second.erase(std::remove(it->second.begin(), it->second.end(), porphan), it->second.end());
                }
                continue;
            }

            const unsigned int nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
            dPriority = tx.ComputePriority(dPriority, nTxSize);

            const uint256 hash = tx.GetHash();
            // The fee delta goes into nTotalIn, so the fee rate computed next includes any manual
            // adjustment. It affects the ordering only; the fees actually collected are computed
            // later from the view.
            mempool.ApplyDeltas(hash, dPriority, nTotalIn);

            const CFeeRate feeRate(nTotalIn - tx.GetValueOut(), nTxSize);

            // A transaction with pool parents stays out of the heap, with its scores stored, until
            // those parents are in the block.
            if (porphan) {
                porphan->dPriority = dPriority;
                porphan->feeRate = feeRate;
            } else {
                vecPriority.push_back(TxPriority(dPriority, feeRate, &tx));
            }
        }

        // The counters start above zero to leave room for what does not come from the pool. With
        // the smallest limit of 1000 no pool transaction fits, since 1000 plus any size reaches
        // it.
        uint64_t nBlockSize = 1000;
        uint64_t nBlockTx = 0;
        int nBlockSigOps = 100;
        // A priority size of zero means there is no priority section, and selection goes by fee
        // rate from the start.
        bool fSortedByFee = (nBlockPrioritySize <= 0);

        TxPriorityCompare comparer(fSortedByFee);
        std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);

        // Takes the best candidate each round. One that is skipped is gone for this template, and
        // so are its waiting children, because only an accepted parent releases them. Skipping
        // does not end the loop: a smaller transaction may still fit.
        while (!vecPriority.empty()) {
            const double dPriority = std::get<0>(vecPriority.front());
            const CFeeRate feeRate = std::get<1>(vecPriority.front());
            // Refers to the pool entry, not to the heap element, so it survives the pop below.
            const CTransaction& tx = *(std::get<2>(vecPriority.front()));

            std::pop_heap(vecPriority.begin(), vecPriority.end(), comparer);
            vecPriority.pop_back();

            const unsigned int nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
            if (nBlockSize + nTxSize >= nBlockMaxSize)
                continue;

            // The legacy count needs no inputs and weeds out heavy transactions early. The P2SH
            // count needs the spent outputs, so it is added after HaveInputs.
            unsigned int nTxSigOps = GetLegacySigOpCount(tx);
            if (nBlockSigOps + nTxSigOps >= (int)TEMPLATE_MAX_SIGOPS)
                continue;

            const uint256 hash = tx.GetHash();
            double dPriorityDelta = 0;
            CAmount nFeeDelta = 0;
            // Starting from zero, this yields just the manual adjustments. A transaction raised by
            // hand is thereby exempt from the relay fee test below.
            mempool.ApplyDeltas(hash, dPriorityDelta, nFeeDelta);
            if (fSortedByFee && (dPriorityDelta <= 0) && (nFeeDelta <= 0) && (feeRate < ::minRelayTxFee) &&
                (nBlockSize + nTxSize >= nBlockMinSize))
                continue;

            // Ends the priority section, once, when it is full or the best priority is too low.
            // With a section of 50000, a block at 49800 and a transaction of 300 bytes, 50100
            // triggers the switch. The heap must be rebuilt because its order has changed, yet the
            // current transaction carries on and may still be added.
            if (!fSortedByFee && ((nBlockSize + nTxSize >= nBlockPrioritySize) || !(dPriority > FREE_PRIORITY_THRESHOLD))) {
                fSortedByFee = true;
                comparer = TxPriorityCompare(fSortedByFee);
                std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);
            }

            // Fails when a transaction already in the template spent one of the inputs.
            if (!view.HaveInputs(tx))
                continue;

            const CAmount nTxFees = view.GetValueIn(tx) - tx.GetValueOut();

            nTxSigOps += GetP2SHSigOpCount(tx, view);
            if (nBlockSigOps + nTxSigOps >= (int)TEMPLATE_MAX_SIGOPS)
                continue;

            CValidationState state;
            if (!CheckInputs(tx, state, view, true, MANDATORY_VERIFY_FLAGS, true))
                continue;

            CTxUndo txundo;
            // Must follow the checks and precede the release of dependents, whose inputs may be
            // the outputs created here. The undo data is not used.
            UpdateCoins(tx, state, view, txundo, nHeight);

            pblock->vtx.push_back(tx);
            pblocktemplate->vTxFees.push_back(nTxFees);
            pblocktemplate->vTxSigOps.push_back(nTxSigOps);
            nBlockSize += nTxSize;
            ++nBlockTx;
            nBlockSigOps += nTxSigOps;
            nFees += nTxFees;

            if (fPrintPriority)
                LogPrintf("priority %.1f fee %s txid %s\n", dPriority, feeRate.ToString(), hash.ToString());

            std::map<uint256, std::vector<COrphan*>>::iterator itDependers = mapDependers.find(hash);
            if (itDependers != mapDependers.end()) {
                for (COrphan* porphan : itDependers->second) {
                    // A child that spends two outputs of one parent is listed twice under it. The
                    // first pass empties its set and queues it; the second finds the set empty and
                    // skips it, so it is not queued twice.
                    if (porphan->setDependsOn.empty())
                        continue;
                    porphan->setDependsOn.erase(hash);
                    if (porphan->setDependsOn.empty()) {
                        vecPriority.push_back(TxPriority(porphan->dPriority, porphan->feeRate, porphan->ptx));
                        std::push_heap(vecPriority.begin(), vecPriority.end(), comparer);
                    }
                }
            }
        }

        // The payee outputs: a work block takes them on its coinbase; a stake block's coin stake
        // already carries them, so its draft is dropped.
        FillBlockPayee(txNew, nFees, fProofOfStake);
        if (!fProofOfStake && txNew.vout.size() > 1)
            pblock->payee = txNew.vout[1].scriptPubKey;

        nLastBlockTx = nBlockTx;
        nLastBlockSize = nBlockSize;
        LogPrintf("CreateNewBlock(): total size %u\n", nBlockSize);

        CMutableTransaction txCoinbase(pblock->vtx[0]);
        txCoinbase.vin[0].scriptSig = CScript() << nHeight << OP_0;
        pblock->vtx[0] = CTransaction(txCoinbase);
        if (!fProofOfStake) {
            pblock->vtx[0] = CTransaction(txNew);
            // The coinbase entry holds the total fees negated: fees of 300 and 200 give -500.
            pblocktemplate->vTxFees[0] = -nFees;
        }

        pblock->hashPrevBlock = pindexPrev->GetBlockHash();
        // The time comes before the bits, as the required work may depend on it. A stake block
        // keeps the time its kernel was found with.
        if (!fProofOfStake)
            UpdateTime(pblock, pindexPrev);
        pblock->nBits = GetNextWorkRequired(pindexPrev, pblock);
        pblock->nNonce = 0;
        pblocktemplate->vTxSigOps[0] = GetLegacySigOpCount(pblock->vtx[0]);

        CValidationState state;
        if (!TestBlockValidity(state, *pblock, pindexPrev, false, false)) {
            LogPrintf("CreateNewBlock() : TestBlockValidity failed\n");
            return nullptr;
        }
    }

    return pblocktemplate.release();
}

// Pays the block to the reserved public key with a pay-to-pubkey script. Returns null if no key
// can be reserved; ownership of the template passes to the caller as in CreateNewBlock.
CBlockTemplate* CreateNewBlockWithKey(CReserveKey& reservekey, CWallet* pwallet, bool fProofOfStake)
{
    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey))
        return nullptr;

    CScript scriptPubKey = CScript() << ToByteVector(pubkey) << OP_CHECKSIG;
    return CreateNewBlock(scriptPubKey, pwallet, fProofOfStake);
}

// Writes height, extra nonce and flags into the coinbase input. This changes the coinbase hash and
// with it the merkle root, giving the header a fresh range of nonces to search. It must run before
// the block is hashed or signed.
void IncrementExtraNonce(CBlock* pblock, CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    // The extra nonce restarts with every new parent. Miner threads share the parent hash.
    static CCriticalSection cs_hashPrevBlock;
    static uint256 hashPrevBlock;
    {
        LOCK(cs_hashPrevBlock);
        if (hashPrevBlock != pblock->hashPrevBlock) {
            nExtraNonce = 0;
            hashPrevBlock = pblock->hashPrevBlock;
        }
    }
    ++nExtraNonce;
    const unsigned int nHeight = pindexPrev->nHeight + 1;
    CMutableTransaction txCoinbase(pblock->vtx[0]);
    CScript scriptSig = CScript() << nHeight << CScriptNum(nExtraNonce);
    scriptSig.insert(scriptSig.end(), COINBASE_FLAGS.begin(), COINBASE_FLAGS.end());
    txCoinbase.vin[0].scriptSig = scriptSig;
    // Consensus allows a coinbase script of at most 100 bytes.
    assert(txCoinbase.vin[0].scriptSig.size() <= 100);

    pblock->vtx[0] = CTransaction(txCoinbase);
    pblock->hashMerkleRoot = pblock->BuildMerkleTree();
}

// Submits a finished block. A stale block returns before KeepKey, leaving the key unspent from the
// pool; past that point the key is used up even if the block is then rejected.
bool ProcessBlockFound(CBlock* pblock, CWallet& wallet, CReserveKey& reservekey)
{
    LogPrintf("%s\n", pblock->ToString());
    LogPrintf("generated %s\n", FormatMoney(pblock->vtx[0].vout[0].nValue));

    {
        LOCK(cs_main);
        if (!chainActive.Tip() || pblock->hashPrevBlock != chainActive.Tip()->GetBlockHash())
            return error("TLXMiner : generated block is stale");
    }

    reservekey.KeepKey();

    {
        LOCK(wallet.cs_wallet);
        wallet.mapRequestCount[pblock->GetHash()] = 0;
    }

    CValidationState state;
    if (!ProcessNewBlock(state, nullptr, pblock))
        return error("TLXMiner : ProcessNewBlock, block not accepted");

    return true;
}

// Returns the first obstacle to staking as a string literal, which the caller must not free, or
// null when there is none. Later conditions are not examined once one fails.
const char* StakingBlocker(CWallet* pwallet)
{
    {
        LOCK(cs_main);
        if (!chainActive.Tip() || chainActive.Tip()->GetBlockTime() < 1471482000)
            return "the chain tip is older than the staking start";
    }
    if (!HavePeers())
        return "no peers are connected";
    if (pwallet->IsLocked())
        return "the wallet is locked";
    if (!CheckMintableCoins(pwallet)) {
        // The flag counts only what exceeds the reserve: a reserve holding the whole balance is
        // the reason to give, not the coins' age.
        if (nReserveBalance.load() > 0 && !pwallet->HasBalanceAboveReserve())
            return "the balance does not exceed the reserve balance";
        return "no mature coins";
    }
    if (!pwallet->HasBalanceAboveReserve())
        return "the balance does not exceed the reserve balance";
    if (!masternodeSync.IsSynced())
        return "the masternode data is not synced";
    return nullptr;
}

bool StakingConditionsMet(CWallet* pwallet)
{
    const char* pszBlocker = StakingBlocker(pwallet);
    if (pszBlocker == nullptr)
        return true;
    LogPrint("staking", "Staking: cannot stake: %s\n", pszBlocker);
    return false;
}

// Runs one miner until it is stopped. With fProofOfStake set the loop condition stays true, so
// only an exception, normally the thread interruption, ends it; a work miner also leaves once
// fGenerateNorvanes is cleared.
void NorvaneMiner(CWallet* pwallet, bool fProofOfStake)
{
    LogPrintf("TLXMiner started\n");
    SetThreadPriority(20);
    RenameThread("tolva-miner");

    CReserveKey reservekey(pwallet);
    unsigned int nExtraNonce = 0;

    // Fills the cache early; the result is not needed here.
    if (fProofOfStake)
        CheckMintableCoins(pwallet);

    while (fGenerateNorvanes || fProofOfStake) {
        boost::this_thread::interruption_point();
        if (fProofOfStake) {
            int nTipHeight = -1;
            {
                LOCK(cs_main);
                nTipHeight = chainActive.Height();
            }
            // Staking starts for the block after LastPOWBlock. If that is 200, a tip at 199 waits
            // and a tip at 200 goes on.
            if (nTipHeight < Params().LastPOWBlock()) {
                MilliSleep(5000);
                continue;
            }

            // A wallet funded or unlocked after start-up starts staking without a restart: the
            // mintable-coins flag is refreshed while waiting, at once when the wallet's coins
            // changed and otherwise every 300 seconds.
            while (!StakingConditionsMet(pwallet)) {
                nLastCoinStakeSearchInterval = 0;
                MilliSleep(5000);
            }

            bool fRecentlyHashed = false;
            {
                LOCK(cs_main);
                const unsigned int nHeight = (unsigned int)chainActive.Height();
                std::map<unsigned int, unsigned int>::const_iterator it = mapHashedBlocks.find(nHeight);
                if (it != mapHashedBlocks.end()) {
                    // Waits if the entry for the tip height is younger than the interval, which is
                    // taken as at least one second. With an interval of 22, an entry 10 seconds
                    // old causes another wait.
                    const int64_t nInterval = std::max(pwallet->nHashInterval, 1);
                    fRecentlyHashed = GetTime() - (int64_t)it->second < nInterval;
                }
            }
            if (fRecentlyHashed) {
                MilliSleep(5000);
                continue;
            }
        }

        // Read before the template is built, so transactions arriving during the build count as
        // changes too.
        const unsigned int nTransactionsUpdatedLast = mempool.GetTransactionsUpdated();
        CBlockIndex* pindexPrev = nullptr;
        {
            LOCK(cs_main);
            pindexPrev = chainActive.Tip();
        }
        if (!pindexPrev)
            continue;

        std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlockWithKey(reservekey, pwallet, fProofOfStake));
        if (!pblocktemplate)
            continue;

        CBlock* pblock = &pblocktemplate->block;
        IncrementExtraNonce(pblock, pindexPrev, nExtraNonce);

        if (fProofOfStake) {
            LogPrintf("CPUMiner : proof-of-stake block found %s \n", pblock->GetHash().ToString());
            // Signing comes after the extra nonce step, because a later change to the coinbase
            // would alter the merkle root.
            if (!pblock->SignBlock(*pwallet)) {
                LogPrintf("TLXMiner(): Signing new block failed \n");
                continue;
            }
            LogPrintf("CPUMiner : proof-of-stake block was signed %s \n", pblock->GetHash().ToString());
            SetThreadPriority(0);
            ProcessBlockFound(pblock, *pwallet, reservekey);
            SetThreadPriority(20);
            continue;
        }

        LogPrintf("Running TLXMiner with %u transactions in block (%u bytes)\n", pblock->vtx.size(),
                  ::GetSerializeSize(*pblock, SER_NETWORK, PROTOCOL_VERSION));

        const int64_t nStart = GetTime();
        uint256 hashTarget = uint256().SetCompact(pblock->nBits);
        while (true) {
            unsigned int nHashesDone = 0;
            bool fFound = false;
            while (true) {
                const uint256 hash = pblock->GetHash();
                if (hash <= hashTarget) {
                    SetThreadPriority(0);
                    LogPrintf("TLXMiner:\n");
                    LogPrintf("proof-of-work found  \n  hash: %s  \ntarget: %s\n", hash.GetHex(), hashTarget.GetHex());
                    ProcessBlockFound(pblock, *pwallet, reservekey);
                    SetThreadPriority(20);

                    // Regression tests mine one block per request.
                    if (Params().MineBlocksOnDemand())
                        throw boost::thread_interrupted();
                    fFound = true;
                    break;
                }
                pblock->nNonce += 1;
                nHashesDone += 1;
                // Pauses after every 256 nonces for the stop, meter, tip and time checks below.
                if ((pblock->nNonce & 0xFF) == 0)
                    break;
            }
            // A stop ends the search at once rather than after the block.
            if (ShutdownRequested())
                throw boost::thread_interrupted();
            if (fFound)
                break;

            // Hash meter.
            if (nHPSTimerStart == 0) {
                nHPSTimerStart = GetTimeMillis();
                nHashCounter = 0;
            } else {
                // The batch that starts the timer is not counted, as it was hashed before the
                // window opened.
                nHashCounter += nHashesDone;
            }
            if (GetTimeMillis() - nHPSTimerStart > 4000) {
                LOCK(cs_hashmeter);
                const int64_t nNow = GetTimeMillis();
                // Tested again under the lock: another thread may have closed this window in the
                // meantime, and a second update would publish a rate over almost no time.
                if (nNow - nHPSTimerStart > 4000) {
                    // Hashes over milliseconds, scaled to seconds: 512000 hashes in 5000 ms give
                    // 102400 per second.
                    dHashesPerSec = 1000.0 * (double)nHashCounter / (double)(nNow - nHPSTimerStart);
                    nHPSTimerStart = nNow;
                    nHashCounter = 0;
                    if (GetTime() - nLogTime > 30 * 60) {
                        nLogTime = GetTime();
                        LogPrintf("hashmeter %6.0f khash/s\n", dHashesPerSec / 1000.0);
                    }
                }
            }

            boost::this_thread::interruption_point();
            if (!HavePeers() && Params().MiningRequiresPeers())
                break;
            // Leaves before the 32-bit nonce can wrap. The outer loop then builds a new template
            // with another extra nonce.
            if (pblock->nNonce >= 0xffff0000)
                break;
            // New pool transactions are worth a new template only after more than 60 seconds on
            // this one.
            if (mempool.GetTransactionsUpdated() != nTransactionsUpdatedLast && GetTime() - nStart > 60)
                break;
            {
                LOCK(cs_main);
                if (!chainActive.Tip() || pindexPrev != chainActive.Tip())
                    break;
            }

            // Keeps the header time current during a long search. Where the bits may follow the
            // time, the target has to be reloaded as well, or hashes would be compared with an
            // outdated one.
            UpdateTime(pblock, pindexPrev);
            if (Params().AllowMinDifficultyBlocks())
                hashTarget.SetCompact(pblock->nBits);
        }
    }
    // The reserve key's destructor hands an unkept key back to the pool, also when an
    // interruption or exception leaves the loop.
    reservekey.ReturnKey();
}

void ThreadNorvaneMiner(void* parg)
{
    boost::this_thread::interruption_point();
    CWallet* pwallet = static_cast<CWallet*>(parg);
    // Interruption is caught here along with everything else, so a stopped miner logs its end and
    // returns normally to the join in GenerateNorvanes.
    try {
        NorvaneMiner(pwallet, false);
        boost::this_thread::interruption_point();
    } catch (...) {
        LogPrintf("ThreadTLXMiner() exception");
    }
    LogPrintf("ThreadTLXMiner exiting\n");
}

void ThreadStakeMinter()
{
    boost::this_thread::interruption_point();
    LogPrintf("ThreadStakeMinter started\n");
    CWallet* pwallet = pwalletMain;
    try {
        NorvaneMiner(pwallet, true);
        boost::this_thread::interruption_point();
    } catch (const boost::thread_interrupted&) {
        // The normal end at shutdown, not a failure: the thread wrapper logs the stop as it
        // does for every other thread.
        LogPrintf("ThreadStakeMinter exiting,\n");
        throw;
    } catch (const std::exception&) {
        // Any failure other than an interruption is logged and ends the thread; nothing here
        // starts staking again.
        LogPrintf("ThreadStakeMinter() exception \n");
    } catch (...) {
        LogPrintf("ThreadStakeMinter() error \n");
    }
    LogPrintf("ThreadStakeMinter exiting,\n");
}

// Stops the running miners, then starts nThreads new ones if asked to. Do not call it holding
// cs_main or the wallet lock: the miners take these, and the join would wait forever. Nor may a
// miner thread call it, as it would join itself.
void GenerateNorvanes(bool fGenerate, CWallet* pwallet, int nThreads)
{
    fGenerateNorvanes = fGenerate;

    // A negative count means the chain's default, and a default of zero means one thread per
    // hardware core. That query may itself return zero when the number is unknown, in which case
    // no miner starts.
    if (nThreads < 0) {
        nThreads = Params().DefaultMinerThreads();
        if (nThreads == 0)
            nThreads = (int)boost::thread::hardware_concurrency();
    }

    LOCK(cs_minerThreads);
    if (minerThreads) {
        // Joined, not just interrupted: a miner still building a template must not outlive the
        // wallet it was given.
        minerThreads->interrupt_all();
        minerThreads->join_all();
        minerThreads.reset();
    }

    if (nThreads == 0 || !fGenerate)
        return;

    minerThreads.reset(new boost::thread_group());
    // Each thread runs its own NorvaneMiner with its own reserve key, extra nonce and template, so
    // they share the wallet but not the block being searched.
    for (int i = 0; i < nThreads; i++)
        minerThreads->create_thread(boost::bind(&ThreadNorvaneMiner, pwallet));
}
