#ifndef TOLVA_QT_TEST_WALLETMODEL_FIXTURE_H
#define TOLVA_QT_TEST_WALLETMODEL_FIXTURE_H

#include "qt/walletmodel.h"

#include "base58.h"
#include "db.h"
#include "flashlock.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "policy.h"
#include "sync.h"
#include "test/chain_harness.h"
#include "txmempool.h"
#include "util.h"
#include "validationinterface.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

/**
 * A file-backed wallet on an in-process regression-test chain (temporary data directory), for
 * the wallet model and the models built on it. Fund() pays the wallet's address from a
 * premined coinbase in a new block. Everything process-wide it changes (options, fee rates,
 * mixing rounds, the memory pool, the relay map, the instant-lock tables, the network) is put
 * back when the test ends.
 */
class WalletModelChainTest : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> chain;
    CWallet* wallet = nullptr;
    /** The wallet's own address, labelled "mine". */
    CNorvaneAddress addrMine;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        // A small pool keeps encryption, which replaces the pool, quick.
        mapArgs["-keypool"] = "5";
        payTxFeeSaved = payTxFee;
        minRelayTxFeeSaved = ::minRelayTxFee;
        fPayAtLeastCustomFeeSaved = fPayAtLeastCustomFee;
        nVeilmixRoundsSaved = nVeilmixRounds;

        chain.reset(new CChainHarness());
        wallet = new CWallet("wallet.dat");
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        wallet->SetMaxVersion(FEATURE_LATEST);
        {
            LOCK(wallet->cs_wallet);
            wallet->TopUpKeyPool();
        }
        RegisterValidationInterface(wallet);

        CPubKey pubkey;
        ASSERT_TRUE(wallet->GetKeyFromPool(pubkey));
        wallet->SetAddressBook(pubkey.GetID(), "mine", "receive");
        addrMine = CNorvaneAddress(pubkey.GetID());

        // The block on height 1 pays the premine (a block's value follows its parent's height);
        // the blocks after it let that coinbase mature.
        ASSERT_TRUE(chain->MineBlock());
        chain->fPayBlockValue = true;
        CBlock block = chain->CreateBlock();
        ASSERT_TRUE(chain->ProcessBlock(block));
        coinbasePremine = block.vtx[0];
        chain->fPayBlockValue = false;
        for (int i = 0; i < 30; i++)
            ASSERT_TRUE(chain->MineBlock());
    }

    void TearDown() override
    {
        {
            LOCK2(cs_main, mempool.cs);
            std::list<CTransaction> removed;
            std::vector<CTransaction> vtx;
            for (const auto& entry : mempool.mapTx)
                vtx.push_back(entry.second.GetTx());
            for (const CTransaction& tx : vtx)
                mempool.remove(tx, removed, true);
            mapTxLockReq.clear();
            mapTxLocks.clear();
        }
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        UnregisterValidationInterface(wallet);
        delete wallet;
        wallet = nullptr;
        bitdb.Flush(true);
        bitdb.Close();
        chain.reset();
        payTxFee = payTxFeeSaved;
        ::minRelayTxFee = minRelayTxFeeSaved;
        fPayAtLeastCustomFee = fPayAtLeastCustomFeeSaved;
        nVeilmixRounds = nVeilmixRoundsSaved;
        mapArgs = mapArgsSaved;
        // The test binary runs on the main network.
        SelectParams(CBaseChainParams::MAIN);
    }

    /** A fresh address nobody here holds a key for. */
    static CNorvaneAddress OutsideAddress()
    {
        CKey key;
        key.MakeNewKey(true);
        return CNorvaneAddress(key.GetPubKey().GetID());
    }

    /**
     * Pays each amount in its own output to script (the wallet's address when empty) out of the
     * premine, in a new block; the transaction.
     */
    CTransaction Fund(const std::vector<CAmount>& vAmounts, const CScript& scriptIn = CScript())
    {
        const CScript script = scriptIn.empty() ? GetScriptForDestination(addrMine.Get()) : scriptIn;
        CMutableTransaction fund;
        fund.vin.push_back(CTxIn(COutPoint(coinbasePremine.GetHash(), premineOut)));
        CAmount nLeft = coinbasePremine.vout[premineOut].nValue;
        for (CAmount nAmount : vAmounts) {
            fund.vout.push_back(CTxOut(nAmount, script));
            nLeft -= nAmount;
        }
        // The rest goes on as the next premine coin.
        fund.vout.push_back(CTxOut(nLeft, CChainHarness::CoinbaseScript()));
        CBlock block = chain->CreateBlock({fund});
        CValidationState state;
        EXPECT_TRUE(chain->ProcessBlock(block, &state)) << state.GetReason();
        const CTransaction tx(fund);
        coinbasePremine = tx;
        premineOut = (unsigned int)tx.vout.size() - 1;
        return tx;
    }

    /** Delivers the queued calls the wallet's notifications made. */
    static void ProcessEvents()
    {
        for (int i = 0; i < 3; i++)
            QCoreApplication::processEvents();
    }

    static bool InMempool(const uint256& hash)
    {
        LOCK(mempool.cs);
        return mempool.exists(hash);
    }

    static bool Relayed(const uint256& hash)
    {
        LOCK(cs_mapRelay);
        return mapRelay.count(CInv(MSG_TX, hash)) != 0;
    }

private:
    CTransaction coinbasePremine;
    unsigned int premineOut = 0;
    std::map<std::string, std::string> mapArgsSaved;
    CFeeRate payTxFeeSaved;
    CFeeRate minRelayTxFeeSaved;
    bool fPayAtLeastCustomFeeSaved = true;
    int nVeilmixRoundsSaved = 0;
};

#endif // TOLVA_QT_TEST_WALLETMODEL_FIXTURE_H
