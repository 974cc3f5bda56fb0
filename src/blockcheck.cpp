/*
 * Judges a block in stages that need more and more context, and computes rewards, the peer
 * protocol floor and difficulty. CheckBlock looks at the block's own contents plus local lock and
 * payee data, the contextual checks compare it with its parent, and CheckWork compares its target
 * with the one the chain requires. The stages lean on each other: CheckBlock leaves a stake
 * block's proof to CheckWork, and CheckWork accepts a work block on its bits alone, relying on
 * CheckBlock having tested the hash. Within a check the first failure returns, so later steps may
 * rely on what earlier ones established.
 */
#include "blockcheck.h"

#include "chainparams.h"
#include "checkpoints.h"
#include "flashlock.h"
#include "kernel.h"
#include "main.h"
#include "masternode-payments.h"
#include "pow.h"
#include "primitives/block.h"
#include "serialize.h"
#include "spork.h"
#include "timedata.h"
#include "txverify.h"
#include "util.h"
#include "utiltime.h"
#include "validationstate.h"
#include "version.h"

#include <algorithm>

bool CheckBlockHeader(const CBlockHeader& block, CValidationState& state, bool fCheckPOW)
{
    // The flag is tested first, so no header hash is computed here when the caller waives the
    // proof.
    if (fCheckPOW && !CheckProofOfWork(block.GetHash(), block.nBits))
        return state.DoS(50, error("CheckBlockHeader() : proof of work failed"), REJECT_BROKEN_RULE, "high-hash");
    return true;
}

bool CheckBlock(const CBlock& block, CValidationState& state, bool fCheckPOW, bool fCheckMerkleRoot, bool fCheckSig)
{
    (void)fCheckSig;
    const bool fProofOfStake = block.IsProofOfStake();

    // A stake block's proof is its kernel, which CheckWork checks.
    if (!fProofOfStake && !CheckBlockHeader(block, state, fCheckPOW))
        return state.DoS(100, error("CheckBlock() : CheckBlockHeader failed"), REJECT_BROKEN_RULE, "bad-header", true);

    LogPrint("debug", "%s: block=%s  is proof of stake=%d\n", "CheckBlock", block.GetHash().ToString(), fProofOfStake);

    // With an adjusted time of 10000, a stake block may be stamped up to 10180 and a work block up
    // to 17200; one second more is refused. The verdict depends on the clock, so a block refused
    // here can pass when it is offered again later.
    const int64_t nMaxLead = fProofOfStake ? MAX_FUTURE_BLOCK_TIME_POS : MAX_FUTURE_BLOCK_TIME_POW;
    if (block.GetBlockTime() > GetAdjustedTime() + nMaxLead)
        return state.Invalid(error("CheckBlock() : block timestamp too far in the future"), REJECT_BROKEN_RULE,
                             "time-too-new");

    // Both refusals below pass true as the damaged-data flag: the header may belong to a good
    // block whose transaction list was altered on the way. For example, the lists a, b, c and a,
    // b, c, c share one root, so comparing roots alone would not tell them apart.
    if (fCheckMerkleRoot) {
        bool fMutated = false;
        const uint256 hashMerkleRoot = block.BuildMerkleTree(&fMutated);
        if (block.hashMerkleRoot != hashMerkleRoot)
            return state.DoS(100, error("CheckBlock() : hashMerkleRoot mismatch"), REJECT_BROKEN_RULE,
                             "bad-txnmrklroot", true);
        // A list whose tree repeats a subtree has the root of a shorter list: refuse it.
        if (fMutated)
            return state.DoS(100, error("CheckBlock() : duplicate transaction"), REJECT_BROKEN_RULE,
                             "bad-txns-duplicate", true);
    }

    // This has to come before the layout checks, which read vtx[0] without testing for an empty
    // list. The count is compared before the size, so an absurdly long list is refused without
    // measuring its serialized form. A block of exactly 1000000 bytes passes.
    if (block.vtx.empty() || block.vtx.size() > MAX_BLOCK_SIZE ||
        ::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION) > MAX_BLOCK_SIZE)
        return state.DoS(100, error("CheckBlock() : size limits failed"), REJECT_BROKEN_RULE, "bad-blk-length");

    if (!block.vtx[0].IsCoinBase())
        return state.DoS(100, error("CheckBlock() : first tx is not coinbase"), REJECT_BROKEN_RULE, "bad-cb-missing");
    for (unsigned int i = 1; i < block.vtx.size(); i++) {
        if (block.vtx[i].IsCoinBase())
            return state.DoS(100, error("CheckBlock() : more than one coinbase"), REJECT_BROKEN_RULE,
                             "bad-cb-multiple");
    }

    // A stake block's coinbase must have exactly one output, and that output must be empty. The
    // loop starts at 2, so a coinstake at index 1 is accepted and one at a later position is
    // refused.
    if (fProofOfStake) {
        if (block.vtx[0].vout.size() != 1 || !block.vtx[0].vout[0].IsEmpty())
            return state.DoS(100, error("CheckBlock() : coinbase output not empty for proof-of-stake block"));
        for (unsigned int i = 2; i < block.vtx.size(); i++) {
            if (block.vtx[i].IsCoinStake())
                return state.DoS(100, error("CheckBlock() : more than one coinstake"));
        }
    }

    if (IsSporkActive(SPORK_3_FLASHLOCK_BLOCK_FILTERING)) {
        uint256 hashLock, hashConflict;
        bool fConflict = false;
        {
            // The lock covers only the scan. Both hashes are copied out, so that logging and
            // recording the refusal happen after cs_flashlock is released.
            LOCK(cs_flashlock);
            for (const CTransaction& tx : block.vtx) {
                // With no locked inputs there is nothing to conflict with, and the transaction
                // need not be hashed.
                if (tx.IsCoinBase() || mapLockedInputs.empty())
                    continue;
                const uint256 hashTx = tx.GetHash();
                for (const CTxIn& in : tx.vin) {
                    std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(in.prevout);
                    // An input locked to the very transaction that spends it is no conflict. If an
                    // output is locked to transaction A, a block containing A passes and a block
                    // in which B spends that output is refused.
                    if (it != mapLockedInputs.end() && it->second != hashTx) {
                        hashLock = it->second;
                        hashConflict = hashTx;
                        fConflict = true;
                        break;
                    }
                }
                if (fConflict)
                    break;
            }
        }
        if (fConflict) {
            mapRejectedBlocks.insert(std::make_pair(block.GetHash(), GetTime()));
            LogPrintf("CheckBlock() : found conflicting transaction with transaction lock %s %s\n", hashLock.ToString(),
                      hashConflict.ToString());
            // The score is 0: the refusal rests on the locks this node happens to hold, which
            // another node may not share.
            return state.DoS(0, error("CheckBlock() : found conflicting transaction with transaction lock"),
                             REJECT_BROKEN_RULE, "conflicting-tx-fl");
        }
    } else {
        LogPrintf("CheckBlock() : skipping transaction locking checks\n");
    }

    CBlockIndex* pindexTip = chainActive.Tip();
    if (pindexTip != nullptr) {
        // Zero stands for "parent unknown". A real height found below is at least 1, because it is
        // the parent's height plus one, so the two cannot be confused.
        int nHeight = 0;
        if (pindexTip->GetBlockHash() == block.hashPrevBlock) {
            nHeight = pindexTip->nHeight + 1;
        } else {
            // The parent is not the tip, so the block is on a fork or arrived early; the index
            // still gives its height if the parent is known.
            BlockMap::iterator mi = mapBlockIndex.find(block.hashPrevBlock);
            if (mi != mapBlockIndex.end() && mi->second != nullptr)
                nHeight = mi->second->nHeight + 1;
        }

        // Without the parent this node cannot know whom the block had to pay.
        if (nHeight != 0) {
            if (!IsBlockPayeeValid(block, nHeight)) {
                mapRejectedBlocks.insert(std::make_pair(block.GetHash(), GetTime()));
                return state.DoS(100, error("CheckBlock() : Couldn't find masternode/budget payment"));
            }
        } else {
            LogPrintf("CheckBlock(): Masternode payment check skipped on sync - skipping IsBlockPayeeValid()\n");
        }
    }

    for (const CTransaction& tx : block.vtx) {
        // CheckTransaction receives the state and records its own reason there, so only a log line
        // is added here.
        if (!CheckTransaction(tx, state))
            return error("CheckBlock() : CheckTransaction failed");
    }

    // The limit applies to the sum over the whole block, coinbase included; exactly 20000
    // operations pass.
    unsigned int nSigOps = 0;
    for (const CTransaction& tx : block.vtx)
        nSigOps += GetLegacySigOpCount(tx);
    if (nSigOps > MAX_BLOCK_SIGOPS)
        return state.DoS(100, error("CheckBlock() : out-of-bounds SigOpCount"), REJECT_BROKEN_RULE, "bad-blk-sigops",
                         true);

    return true;
}

bool ContextualCheckBlockHeader(const CBlockHeader& block, CValidationState& state, CBlockIndex* const pindexPrev)
{
    const uint256 hash = block.GetHash();
    // The genesis block has no parent, so it must be let through before the null test, which would
    // otherwise refuse it.
    if (hash == Params().HashGenesisBlock())
        return true;
    if (pindexPrev == nullptr)
        return state.DoS(100, error("%s : no parent for block %s", __func__, hash.ToString()));

    const int nHeight = pindexPrev->nHeight + 1;

    // With a tip at 1000 and a maximum depth of 100, a block at height 900 is refused and one at
    // 901 goes on to the next test.
    if (chainActive.Height() - nHeight >= Params().MaxReorganizationDepth())
        return state.DoS(1, error("%s: forked chain older than max reorganization depth (height %d)", __func__,
                                  nHeight));

    // A time equal to the median is refused too, so a block must be strictly later than its
    // parent's median time past.
    if (block.GetBlockTime() <= pindexPrev->GetMedianTimePast()) {
        LogPrintf("Block time = %d , GetMedianTimePast = %d \n", block.GetBlockTime(),
                  pindexPrev->GetMedianTimePast());
        return state.Invalid(error("%s : block's timestamp is too early", __func__), REJECT_BROKEN_RULE,
                             "time-too-old");
    }

    if (!Checkpoints::CheckBlock(nHeight, hash))
        return state.DoS(100, error("%s : rejected by checkpoint lock-in at %d", __func__, nHeight),
                         REJECT_CHECKPOINT_FORK, "checkpoint mismatch");

    CBlockIndex* pcheckpoint = Checkpoints::GetLastCheckpoint();
    // Only heights strictly below the checkpoint are refused, so a block at the checkpoint's own
    // height passes this test.
    if (pcheckpoint != nullptr && nHeight < pcheckpoint->nHeight)
        return state.DoS(0, error("%s : forked chain older than last checkpoint (height %d)", __func__, nHeight));

    const unsigned int nRejectMajority = Params().RejectBlockOutdatedMajority();
    // Old versions are refused only once the majority test passes for the blocks ending at the
    // parent, so the same version can be valid early in the chain and invalid later.
    if (block.nVersion < 2 && CBlockIndex::IsSuperMajority(2, pindexPrev, nRejectMajority))
        return state.Invalid(error("%s : rejected nVersion=1 block", __func__), REJECT_OUTDATED, "bad-version");
    if (block.nVersion < 3 && CBlockIndex::IsSuperMajority(3, pindexPrev, nRejectMajority))
        return state.Invalid(error("%s : rejected nVersion=2 block", __func__), REJECT_OUTDATED, "bad-version");

    return true;
}

bool ContextualCheckBlock(const CBlock& block, CValidationState& state, CBlockIndex* const pindexPrev)
{
    const int nHeight = pindexPrev == nullptr ? 0 : pindexPrev->nHeight + 1;

    for (const CTransaction& tx : block.vtx) {
        // Finality is judged at the block's own height and timestamp, not at the tip or the local
        // clock.
        if (!IsFinalTx(tx, nHeight, block.GetBlockTime()))
            return state.DoS(10, error("%s : contains a non-final transaction", __func__), REJECT_BROKEN_RULE,
                             "bad-txns-nonfinal");
    }

    if (block.nVersion >= 2 &&
        CBlockIndex::IsSuperMajority(2, pindexPrev, Params().EnforceBlockUpgradeMajority())) {
        // The coinbase script must begin with the serialized height; anything may follow it.
        // Height 300 is the bytes 02 2c 01. The size comparison must precede std::equal, which
        // would otherwise read past the end of a shorter script.
        const CScript expect = CScript() << (int64_t)nHeight;
        const bool fHasInput = !block.vtx.empty() && !block.vtx[0].vin.empty();
        if (!fHasInput || block.vtx[0].vin[0].scriptSig.size() < expect.size() ||
            !std::equal(expect.begin(), expect.end(), block.vtx[0].vin[0].scriptSig.begin()))
            return state.DoS(100, error("%s : block height mismatch in coinbase", __func__), REJECT_BROKEN_RULE,
                             "bad-cb-height");
    }

    return true;
}

bool CheckWork(const CBlock& block, CBlockIndex* const pindexPrev)
{
    if (pindexPrev == nullptr)
        return error("%s : null pindexPrev for block %s", "CheckWork", block.GetHash().ToString());

    const unsigned int nBitsRequired = GetNextWorkRequired(pindexPrev, &block);
    // The bits must match exactly, so a target harder than required is refused as well as an
    // easier one.
    if (block.nBits != nBitsRequired)
        return error("%s : incorrect proof of work at %d", "CheckWork", pindexPrev->nHeight + 1);

    // A work block's hash was checked against its target by CheckBlockHeader.
    if (!block.IsProofOfStake())
        return true;

    uint256 hashProofOfStake = 0;
    if (!CheckProofOfStake(block, hashProofOfStake)) {
        LogPrintf("WARNING: ProcessBlock(): check proof-of-stake failed for block %s\n", block.GetHash().ToString());
        return false;
    }
    // Reached only after the kernel check has succeeded, so a failed proof leaves no entry.
    mapProofOfStake.insert(std::make_pair(block.GetHash(), hashProofOfStake));
    return true;
}

CAmount GetBlockValue(int nHeight)
{
    // Counted in whole coins and converted to quibs once, at the return. Each upper bound below
    // belongs to its own step: height 25500 gives 50 coins and 25501 gives 45.
    CAmount nCoins = 0;
    if (nHeight <= 0) {
        nCoins = 0;
    } else if (nHeight == 1) {
        nCoins = 1500000;
    } else if (nHeight <= 4000) {
        nCoins = 0;
    } else if (nHeight <= 10999) {
        nCoins = 1;
    } else if (nHeight == 11000) {
        nCoins = 0;
    } else if (nHeight <= 25500) {
        nCoins = 50;
    } else if (nHeight <= 35500) {
        nCoins = 45;
    } else if (nHeight <= 60000) {
        nCoins = 40;
    } else if (nHeight <= 100000) {
        nCoins = 35;
    } else if (nHeight <= 125000) {
        nCoins = 30;
    } else if (nHeight <= 150000) {
        nCoins = 25;
    } else if (nHeight <= 200000) {
        nCoins = 20;
    } else if (nHeight <= 250000) {
        nCoins = 15;
    } else if (nHeight <= 500000) {
        nCoins = 10;
    } else {
        // 10 / 2^k in whole coins; from k = 4 on the quotient is 0, so no large shift is ever formed.
        const int k = nHeight / 500000;
        // Height 500001 has k = 1 and gives 5 coins, 1000000 gives 2 (2.5 with the fraction
        // dropped), 1500000 gives 1, and from 2000000 on the reward is 0.
        nCoins = k >= 4 ? 0 : (10 >> k);
    }
    return nCoins * COIN;
}

// Integer arithmetic such as blockValue * 7 / 10 would give different amounts for some values, so
// the order and type of this calculation must stay as they are.
CAmount GetMasternodePayment(int nHeight, CAmount blockValue, int nMasternodeCount)
{
    (void)nHeight;
    (void)nMasternodeCount;
    // The binary64 product is part of the rule: 30 coins give one quib less than 70 percent.
    return (CAmount)((double)blockValue * 0.7);
}

int ActiveProtocol()
{
    // Asked afresh on each call and not cached here, so callers should not keep the result for
    // long.
    if (IsSporkActive(SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2))
        return MIN_PEER_PROTO_VERSION_AFTER_ENFORCEMENT;
    return MIN_PEER_PROTO_VERSION_BEFORE_ENFORCEMENT;
}

bool IsInitialBlockDownload()
{
    return false;
}

double ConvertBitsToDouble(unsigned int nBits)
{
    int nShift = (nBits >> 24) & 0xff;
    // For bits 0x1b0404cb the quotient is 65535 / 263371, about 0.2488; the exponent 27 is two
    // steps below 29, so it is multiplied by 65536 to give about 16307.4. Bits 0x1d00ffff give
    // exactly 1.
    double dDiff = (double)0x0000ffff / (double)(nBits & 0x00ffffff);
    while (nShift < 29) {
        dDiff *= 256.0;
        nShift++;
    }
    while (nShift > 29) {
        dDiff /= 256.0;
        nShift--;
    }
    return dDiff;
}
