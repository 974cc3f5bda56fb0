#ifndef TOLVA_TEST_STAKE_HARNESS_H
#define TOLVA_TEST_STAKE_HARNESS_H

/**
 * Grows a chain on a CChainHarness in which every block connects and carries two transactions
 * once the first paying coinbase has matured. Up to the last work height: a coinbase paying the
 * block value (the harness's fPayBlockValue is set) and a spend of the previous spend, which
 * also pays one stake coin to the harness's staking key. Above it: stake blocks, a coinbase and
 * the coin stake of the oldest stake coins. Blocks built by one node can be replayed into
 * another, which then builds on them.
 */

#include "test/chain_harness.h"

#include <string>

class CTwoTxChain
{
public:
    /** The value of each stake coin: small enough that the stake target times it stays below 2^256. */
    static constexpr CAmount nStakeCoinValue = COIN / 2;

    explicit CTwoTxChain(CChainHarness& nodeIn)
        : node(nodeIn), nTwoTxBlocks(0), fSpending(false), nValue(0)
    {
        node.fPayBlockValue = true;
    }

    /** Blocks above genesis with two transactions seen so far. */
    int TwoTxBlocks() const { return nTwoTxBlocks; }

    /** Builds the next block and makes it the tip; false, with the reason, when it does not connect. */
    bool Next(std::string& strError, CBlock* pblock = nullptr)
    {
        const int nHeight = node.Tip()->nHeight + 1;
        CBlock block;
        if (nHeight > Params().LastPOWBlock()) {
            if (!node.StakeBlock(strError, &block))
                return false;
        } else {
            std::vector<CMutableTransaction> txs;
            if (fSpending) {
                CMutableTransaction spend;
                spend.vin.resize(1);
                spend.vin[0].prevout = prevout;
                spend.vout.push_back(CTxOut(nValue - nStakeCoinValue, CChainHarness::CoinbaseScript()));
                spend.vout.push_back(CTxOut(nStakeCoinValue, node.StakeScript()));
                txs.push_back(spend);
            }
            block = node.CreateBlock(txs);
            if (!node.ProcessBlock(block) || node.Tip()->GetBlockHash() != block.GetHash()) {
                strError = "the work block at height " + std::to_string(nHeight) + " was refused";
                return false;
            }
        }
        Observe(block, nHeight);
        if (pblock != nullptr)
            *pblock = block;
        return true;
    }

    /** Hands a block that an earlier node built with Next to this node's block road. */
    bool Replay(CBlock& block, std::string& strError)
    {
        const int nHeight = node.Tip()->nHeight + 1;
        if (!node.ProcessBlock(block) || node.Tip()->GetBlockHash() != block.GetHash()) {
            strError = "the replayed block at height " + std::to_string(nHeight) + " was refused";
            return false;
        }
        Observe(block, nHeight);
        return true;
    }

private:
    // The only coinbase that pays (the value of height 1).
    static constexpr int nFundingHeight = 2;

    CChainHarness& node;
    int nTwoTxBlocks;
    bool fSpending;
    COutPoint prevout;
    CAmount nValue;

    void Observe(const CBlock& block, int nHeight)
    {
        if (block.vtx.size() == 2)
            nTwoTxBlocks++;
        for (const CTransaction& tx : block.vtx)
            node.AddStakeCoins(tx);
        if (nHeight > Params().LastPOWBlock())
            return;
        if (fSpending || nHeight == nFundingHeight) {
            const CTransaction& txNew = block.vtx.back();
            prevout = COutPoint(txNew.GetHash(), 0);
            nValue = txNew.vout[0].nValue;
        }
        if (nHeight + 1 - nFundingHeight >= Params().CoinbaseMaturity())
            fSpending = true;
    }
};

#endif // TOLVA_TEST_STAKE_HARNESS_H
