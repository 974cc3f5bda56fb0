#ifndef TOLVA_TEST_MASTERNODE_FIXTURE_H
#define TOLVA_TEST_MASTERNODE_FIXTURE_H

/**
 * A harness chain for the masternode tests: block 2 pays the premine, which has matured, and
 * collateral outputs are made from it by SpendPremine. Under a mock clock; TearDown empties the
 * masternode list and the payment tallies and restores the clock.
 */

#include "chain_harness.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternodeman.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

inline CMutableTransaction PayFrom(const COutPoint& prevout, const std::vector<CTxOut>& vout)
{
    CMutableTransaction tx;
    tx.vin.push_back(CTxIn(prevout));
    tx.vout = vout;
    return tx;
}

class CMasternodeChainFixture : public ::testing::Test
{
protected:
    static constexpr int64_t NOW = 1600000000;
    std::unique_ptr<CChainHarness> harness;
    COutPoint outPremine;
    CAmount nPremine = 0;

    void SetUp() override
    {
        SetMockTime(NOW);
        harness.reset(new CChainHarness());
        harness->fPayBlockValue = true;
        for (int i = 0; i < 2; i++)
            ASSERT_TRUE(harness->MineBlock());
        harness->fPayBlockValue = false;
        CBlock block;
        {
            LOCK(cs_main);
            ASSERT_TRUE(ReadBlockFromDisk(block, chainActive[2]));
        }
        outPremine = COutPoint(block.vtx[0].GetHash(), 0);
        nPremine = block.vtx[0].vout[0].nValue;
        ASSERT_GT(nPremine, 20000 * COIN);
        for (int i = 0; i <= Params().CoinbaseMaturity(); i++)
            ASSERT_TRUE(harness->MineBlock());
    }
    void TearDown() override
    {
        mnodeman.Clear();
        {
            LOCK(masternodePayments.cs_mapMasternodeBlocks);
            masternodePayments.mapMasternodeBlocks.clear();
        }
        harness.reset();
        SetMockTime(0);
    }

    /** Mines a transaction spending the premine into vout (the rest back to OP_TRUE) and returns it. */
    CTransaction SpendPremine(std::vector<CTxOut> vout)
    {
        CAmount nOut = 0;
        for (const CTxOut& out : vout)
            nOut += out.nValue;
        vout.push_back(CTxOut(nPremine - nOut - COIN / 100, CChainHarness::CoinbaseScript()));
        const CMutableTransaction tx = PayFrom(outPremine, vout);
        EXPECT_TRUE(harness->MineBlock({tx}));
        outPremine = COutPoint(tx.GetHash(), (uint32_t)vout.size() - 1);
        nPremine = vout.back().nValue;
        return CTransaction(tx);
    }

    static CMasternodePing PingAt(const CTxIn& vin, int64_t nTime)
    {
        CMasternodePing ping;
        ping.vin = vin;
        ping.blockHash = uint256(std::string("1234"));
        ping.sigTime = nTime;
        return ping;
    }
};

#endif // TOLVA_TEST_MASTERNODE_FIXTURE_H
