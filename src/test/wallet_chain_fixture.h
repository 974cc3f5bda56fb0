#ifndef TOLVA_TEST_WALLET_CHAIN_FIXTURE_H
#define TOLVA_TEST_WALLET_CHAIN_FIXTURE_H

/**
 * A file-backed wallet (in memory) on a regression-test harness chain whose first paying
 * coinbase (the large early block value) has matured; Fund mines transactions out of it that pay whatever
 * outputs a test needs. The options, the memory pool and the validation listeners are restored
 * afterwards.
 */

#include "chainparams.h"
#include "main.h"
#include "script/sign.h"
#include "script/standard.h"
#include "test/chain_harness.h"
#include "test/walletdb_env.h"
#include "txmempool.h"
#include "util.h"
#include "validationinterface.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The six mixing denominations installed for the life of the object, and the rounds asked for. */
class ScopedMixingSettings
{
public:
    explicit ScopedMixingSettings(int nRounds) : vSaved(VeilmixDenominations), nRoundsSaved(nVeilmixRounds),
                                                 fLiteSaved(fLiteMode), fMasterNodeSaved(fMasterNode)
    {
        VeilmixDenominations = {(10000 * COIN) + 10000000, (1000 * COIN) + 1000000, (100 * COIN) + 100000,
                                (10 * COIN) + 10000,       (1 * COIN) + 1000,       (COIN / 10) + 100};
        nVeilmixRounds = nRounds;
        fLiteMode = false;
        fMasterNode = false;
    }
    ~ScopedMixingSettings()
    {
        VeilmixDenominations = vSaved;
        nVeilmixRounds = nRoundsSaved;
        fLiteMode = fLiteSaved;
        fMasterNode = fMasterNodeSaved;
    }
    ScopedMixingSettings(const ScopedMixingSettings&) = delete;
    ScopedMixingSettings& operator=(const ScopedMixingSettings&) = delete;

private:
    std::vector<CAmount> vSaved;
    int nRoundsSaved;
    bool fLiteSaved;
    bool fMasterNodeSaved;
};

class WalletChainFixture : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<MockWalletDBEnv> env;
    std::unique_ptr<CWallet> wallet;
    std::map<std::string, std::string> mapArgsSaved;
    COutPoint outFunds;
    CAmount nFunds = 0;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        node.reset(new CChainHarness());
        node->fPayBlockValue = true;
        mapArgs["-keypool"] = "3";
        env.reset(new MockWalletDBEnv());
        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        RegisterValidationInterface(wallet.get());
        // The first coinbase that pays anything.
        for (int i = 0; i < 3 && nFunds == 0; i++) {
            CBlock block = node->CreateBlock();
            ASSERT_TRUE(node->ProcessBlock(block));
            outFunds = COutPoint(block.vtx[0].GetHash(), 0);
            nFunds = block.vtx[0].vout[0].nValue;
        }
        ASSERT_GT(nFunds, 100000 * COIN);
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            ASSERT_TRUE(node->MineBlock());
    }

    void TearDown() override
    {
        UnregisterValidationInterface(wallet.get());
        std::vector<uint256> vHashes;
        mempool.queryHashes(vHashes);
        for (const uint256& hash : vHashes) {
            CTransaction tx;
            if (!mempool.lookup(hash, tx))
                continue;
            std::list<CTransaction> removed;
            mempool.remove(tx, removed, true);
        }
        wallet.reset();
        env.reset();
        node.reset();
        mapArgs = mapArgsSaved;
    }

    /** Mines a transaction paying vout out of the funds (the rest stays with the funds). */
    CTransaction Fund(const std::vector<CTxOut>& vout)
    {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(outFunds));
        tx.vout = vout;
        CAmount nSum = 0;
        for (const CTxOut& out : vout)
            nSum += out.nValue;
        tx.vout.push_back(CTxOut(nFunds - nSum, CChainHarness::CoinbaseScript()));
        CBlock block = node->CreateBlock({tx});
        CValidationState state;
        EXPECT_TRUE(node->ProcessBlock(block, &state)) << state.GetReason();
        outFunds = COutPoint(tx.GetHash(), (uint32_t)vout.size());
        nFunds -= nSum;
        return CTransaction(tx);
    }

    /** Mines a transaction of the wallet spending vin (signed by the wallet) into vout. */
    CTransaction Spend(const std::vector<COutPoint>& vin, const std::vector<CTxOut>& vout)
    {
        CMutableTransaction tx;
        for (const COutPoint& prevout : vin)
            tx.vin.push_back(CTxIn(prevout));
        tx.vout = vout;
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            const CWalletTx* pprev = wallet->GetWalletTx(vin[i].hash);
            EXPECT_TRUE(pprev != nullptr);
            if (pprev)
                EXPECT_TRUE(SignSignature(*wallet, *pprev, tx, i, SIGHASH_ALL));
        }
        EXPECT_TRUE(node->MineBlock({tx}));
        return CTransaction(tx);
    }

    CScript NewScript()
    {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return GetScriptForDestination(pubkey.GetID());
    }
};

#endif // TOLVA_TEST_WALLET_CHAIN_FIXTURE_H
