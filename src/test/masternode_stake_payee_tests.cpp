// The wallet's coin stake above the last work height carries the voted masternode's and the
// developer's outputs, paid out of its last stake output, and the block made of it passes the
// payee test with enforcement on.

#include "masternode-payments.h"

#include "main.h"
#include "masternode-sync.h"
#include "pow.h"
#include "script/standard.h"
#include "spork.h"
#include "test/chain_harness.h"
#include "test/stake_harness.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The chain is mined once and shared by the tests of the suite, since getting past the last work
// height takes many blocks. The wallet, the arguments, the mocked clock and the payment state
// belong to one test: SetUp makes them and TearDown puts them back.
class masternode_stake_payee_tests : public ::testing::Test
{
protected:
    static std::unique_ptr<CChainHarness> node;
    static std::unique_ptr<CTwoTxChain> chain;
    std::unique_ptr<CWallet> wallet;
    std::map<std::string, std::string> mapArgsSaved;

    static bool fCheckBlockIndexSaved;

    static void SetUpTestSuite()
    {
        fCheckBlockIndexSaved = fCheckBlockIndex;
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        chain.reset(new CTwoTxChain(*node));
        // The index check is switched off before the long mining loop. The earlier value was saved
        // ahead of the harness and comes back in TearDownTestSuite.
        fCheckBlockIndex = false;
        std::string strError;
        // Mines until the tip is five blocks above the last work height. A failed Next leaves the
        // loop, because a tip that no longer rises would keep it running forever.
        while (node->Tip()->nHeight < Params().LastPOWBlock() + 5) {
            if (!chain->Next(strError)) {
                ADD_FAILURE() << strError;
                break;
            }
        }
    }

    static void TearDownTestSuite()
    {
        // The chain was made on top of *node, so it goes before the node does.
        chain.reset();
        node.reset();
        fCheckBlockIndex = fCheckBlockIndexSaved;
        ModifiableParams()->setSkipProofOfWorkCheck(false);
    }

    void SetUp() override
    {
        // A failure recorded in SetUpTestSuite does not stop the tests, so a chain that ended too
        // low is caught here.
        ASSERT_GT(node->Tip()->nHeight, Params().LastPOWBlock());
        mapArgsSaved = mapArgs;
        mapArgs["-datadir"] = node->DataDir().string();
        // The data directory path is cached, so the new -datadir counts only once the cache is
        // dropped.
        ClearDatadirCache();
        // Takes the later of two times, 600 s after the tip and 600 s after the real clock, so the
        // mocked time is ahead of both.
        SetMockTime(std::max<int64_t>(node->Tip()->GetBlockTime() + 600, std::time(nullptr) + 600));
        wallet.reset(new CWallet());
        RegisterValidationInterface(wallet.get());
        std::set<CKeyID> setKeys;
        node->StakeKeyStore().GetKeys(setKeys);
        // Exactly one key is expected: it is the one the wallet needs to spend the harness's stake
        // outputs.
        ASSERT_EQ(1u, setKeys.size());
        CKey key;
        ASSERT_TRUE(node->StakeKeyStore().GetKey(*setKeys.begin(), key));
        {
            LOCK(wallet->cs_wallet);
            ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
        }
        FlushStateToDisk();
        // A first-key time this early keeps the rescan from skipping blocks as older than the
        // wallet's keys.
        wallet->nTimeFirstKey = 1;
        ASSERT_GT(wallet->ScanForWalletTransactions(chainActive[1], true), 0);
        ASSERT_TRUE(wallet->MintableCoins());
    }

    void TearDown() override
    {
        // The signals hold a plain pointer to the wallet, so it is unregistered before it is
        // destroyed.
        UnregisterValidationInterface(wallet.get());
        wallet.reset();
        // Payments, sync state and sporks are global and the test fills them; left alone they
        // would reach later tests.
        masternodePayments.Clear();
        masternodeSync.Reset();
        {
            LOCK(cs_mapSporks);
            mapSporksActive.clear();
        }
        mapArgs = mapArgsSaved;
        ClearDatadirCache();
        SetMockTime(0);
    }
};

std::unique_ptr<CChainHarness> masternode_stake_payee_tests::node;
std::unique_ptr<CTwoTxChain> masternode_stake_payee_tests::chain;
bool masternode_stake_payee_tests::fCheckBlockIndexSaved = false;

TEST_F(masternode_stake_payee_tests, coin_stake_pays_the_voted_masternode_and_the_developer)
{
    const int nHeight = node->Tip()->nHeight + 1;
    CKey keyPayee;
    keyPayee.MakeNewKey(true);
    const CScript payee = GetScriptForDestination(keyPayee.GetPubKey().GetID());
    {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        masternodePayments.mapMasternodeBlocks[nHeight] = CMasternodeBlockPayees(nHeight);
        masternodePayments.mapMasternodeBlocks[nHeight].AddPayee(payee, 6);
    }
    // One TLX at this height: 70% to the masternode, 5% to the developer (the unit-test network
    // shares the main network's addresses).
    ASSERT_EQ(COIN, GetBlockValue(nHeight));
    const CAmount nMasternode = 70000000, nDeveloper = 5000000;

    unsigned int nBits;
    {
        LOCK(cs_main);
        // The same nBits serves the coin stake here and the block header below; the two have to
        // agree.
        nBits = GetNextWorkRequired(chainActive.Tip(), nullptr);
    }
    CMutableTransaction txStake;
    unsigned int nTime = 0;
    ASSERT_TRUE(wallet->CreateCoinStake(*wallet, nBits, 0, txStake, nTime));
    const size_t n = txStake.vout.size();
    // The empty marker, at least one stake output, the masternode's and the developer's make four.
    // The check also keeps n - 2 and n - 1 from wrapping below zero.
    ASSERT_GE(n, 4u);
    EXPECT_TRUE(txStake.vout[0].IsEmpty());
    EXPECT_EQ(payee, txStake.vout[n - 2].scriptPubKey);
    EXPECT_EQ(nMasternode, txStake.vout[n - 2].nValue);
    // Without this, an empty developer script would match an empty output script in the next
    // comparison.
    ASSERT_FALSE(GetDeveloperScript().empty());
    EXPECT_EQ(GetDeveloperScript(), txStake.vout[n - 1].scriptPubKey);
    EXPECT_EQ(nDeveloper, txStake.vout[n - 1].nValue);
    // What the coin stake creates stays the reward of the tip less the fee.
    CAmount nIn = 0, nOut = 0;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        for (const CTxIn& txin : txStake.vin)
            nIn += wallet->mapWallet.at(txin.prevout.hash).vout[txin.prevout.n].nValue;
    }
    for (const CTxOut& out : txStake.vout) {
        EXPECT_GE(out.nValue, 0);
        nOut += out.nValue;
    }
    // With 100 coins in, a reward of 1 and 100.9999 out, the fee is 0.0001 coin. A negative value
    // would mean that more was created than the reward allows.
    const CAmount nFee = nIn + GetBlockValue(nHeight - 1) - nOut;
    EXPECT_GE(nFee, 0);
    EXPECT_LT(nFee, COIN / 100);

    // The block made of it passes the payee test with enforcement on, and connects.
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    {
        LOCK(cs_mapSporks);
        mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT] = CSporkMessage(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, 1);
    }
    CBlock block;
    {
        LOCK(cs_main);
        block.hashPrevBlock = chainActive.Tip()->GetBlockHash();
    }
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig = CScript() << nHeight << OP_0;
    coinbase.vout.push_back(CTxOut(0, CScript()));
    // CreateCoinStake chose this time, and the block has to carry the same one.
    block.nTime = nTime;
    block.nBits = nBits;
    block.vtx.push_back(CTransaction(coinbase));
    block.vtx.push_back(CTransaction(txStake));
    // The signature covers the block hash, which includes the merkle root, so the root is set once
    // both transactions are in and before signing.
    block.hashMerkleRoot = block.BuildMerkleTree();
    ASSERT_TRUE(block.SignBlock(*wallet));
    // Asked while the tip is still the block's parent, before ProcessBlock connects it.
    EXPECT_TRUE(IsBlockPayeeValid(block, nHeight));
    ASSERT_TRUE(node->ProcessBlock(block));
    EXPECT_EQ(block.GetHash(), node->Tip()->GetBlockHash());

    // The same coin stake against a tally of another payee is refused.
    CKey keyOther;
    keyOther.MakeNewKey(true);
    // This tally is a local object outside mapMasternodeBlocks, so the block just connected has no
    // part in the answer.
    CMasternodeBlockPayees other(nHeight);
    other.AddPayee(GetScriptForDestination(keyOther.GetPubKey().GetID()), 6);
    EXPECT_FALSE(other.IsTransactionValid(block.vtx[1]));
}

} // namespace
