#ifndef TOLVA_TEST_WALLET_TEST_FIXTURE_H
#define TOLVA_TEST_WALLET_TEST_FIXTURE_H

#include "chainparams.h"
#include "chainparamsbase.h"

#include <gtest/gtest.h>

/**
 * Wallet tests run on the regression-test network (addresses and the money range come from the
 * selected network); the network selected before is restored afterwards.
 */
class WalletNetworkTest : public ::testing::Test
{
protected:
    bool fHadParams = false;
    CBaseChainParams::Network networkSaved = CBaseChainParams::MAIN;

    void SetUp() override
    {
        fHadParams = AreBaseParamsConfigured();
        if (fHadParams)
            networkSaved = Params().NetworkID();
        SelectParams(CBaseChainParams::REGTEST);
    }

    void TearDown() override
    {
        if (fHadParams)
            SelectParams(networkSaved);
    }
};

#endif // TOLVA_TEST_WALLET_TEST_FIXTURE_H
