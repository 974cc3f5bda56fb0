// The wallet's side of masternodes and budgets: finding the collateral output with its keys,
// and the budget fee transaction.

#include "test/wallet_chain_fixture.h"

#include "key.h"
#include "random.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WalletMasternodeTest : public WalletChainFixture
{
protected:
    // Taking the key from the wallet's own pool means the wallet also holds its private half,
    // which the collateral lookup has to return. The check is an EXPECT because gtest's ASSERT
    // macros only work in functions returning void.
    CPubKey NewKey()
    {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return pubkey;
    }
};

} // namespace

TEST_F(WalletMasternodeTest, CollateralFoundLockedOrByNameAndNotFound)
{
    // The parameter counts whole coins. The cast comes before the multiplication so that the
    // product is computed as a CAmount.
    const CAmount nCollateral = (CAmount)Params().MasternodeCollateral() * COIN;
    CTxIn txin;
    CPubKey pubkey;
    CKey key;
    EXPECT_FALSE(wallet->GetMasternodeVinAndKeys(txin, pubkey, key));

    // Only an output of exactly the collateral amount is one.
    const CPubKey pubOwner = NewKey();
    // Output 0 is one base unit short and output 1 is exact, so a lookup that accepted near
    // amounts could return index 0 instead of 1.
    const CTransaction txFund = Fund({CTxOut(nCollateral - 1, NewScript()), CTxOut(nCollateral, GetScriptForDestination(pubOwner.GetID()))});
    const COutPoint outCollateral(txFund.GetHash(), 1);

    ASSERT_TRUE(wallet->GetMasternodeVinAndKeys(txin, pubkey, key));
    EXPECT_EQ(txin.prevout, outCollateral);
    EXPECT_TRUE(txin.scriptSig.empty());
    EXPECT_EQ(pubkey, pubOwner);
    EXPECT_EQ(key.GetPubKey(), pubOwner);

    // Locked for the masternode, it is still found.
    {
        // The braces release cs_wallet before the lookups below, while the coin itself stays
        // locked for all of them.
        LOCK(wallet->cs_wallet);
        wallet->LockCoin(outCollateral);
    }
    const std::string strHash = txFund.GetHash().GetHex();
    struct Case {
        std::string strHash;
        std::string strIndex;
        bool fFound;
    };
    // With both strings empty the wallet picks the output itself. Index text is parsed leniently:
    // " +1" and "1x" both give 1, while "x1" and "" have no leading number and 99999999999 does
    // not fit in 32 bits. Index "0" exists but is the output one unit short.
    const std::vector<Case> cases = {
        {"", "", true},
        {strHash, "1", true},
        {strHash, " +1", true},
        {strHash, "1x", true},
        {strHash, "x1", false},
        {strHash, "", false},
        {strHash, "99999999999", false},
        {strHash, "0", false},
        {GetRandHash().GetHex(), "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strHash + ":" + c.strIndex);
        // Fresh results for each case, so a match left by an earlier one cannot satisfy the
        // checks.
        CTxIn txinCase;
        CPubKey pubkeyCase;
        CKey keyCase;
        EXPECT_EQ(wallet->GetMasternodeVinAndKeys(txinCase, pubkeyCase, keyCase, c.strHash, c.strIndex), c.fFound);
        if (c.fFound) {
            EXPECT_EQ(txinCase.prevout, outCollateral);
            EXPECT_EQ(pubkeyCase, pubOwner);
        }
    }

    // A collateral paid to a script address has no key of its own.
    const CScript redeem = GetScriptForMultisig(1, {NewKey()});
    ASSERT_TRUE(wallet->AddCScript(redeem));
    const CTransaction txScript = Fund({CTxOut(nCollateral, GetScriptForDestination(CScriptID(redeem)))});
    // Named explicitly, because the key-owned collateral from above is still in the wallet.
    EXPECT_FALSE(wallet->GetMasternodeVinAndKeys(txin, pubkey, key, txScript.GetHash().GetHex(), "0"));

    // Nor is one found while blocks are being imported.
    fImporting = true;
    // The same unnamed lookup succeeded above, so the flag makes the difference. An EXPECT lets a
    // failure still reach the reset of this global.
    EXPECT_FALSE(wallet->GetMasternodeVinAndKeys(txin, pubkey, key));
    fImporting = false;
}

TEST_F(WalletMasternodeTest, BudgetFeeTransactionBurnsFiftyCoinsCommittingToTheHash)
{
    const uint256 hash = GetRandHash();
    CTransaction tx;
    EXPECT_FALSE(wallet->GetBudgetSystemCollateralTX(tx, hash, false)) << "no funds";

    Fund({CTxOut(49 * COIN, NewScript())});
    EXPECT_FALSE(wallet->GetBudgetSystemCollateralTX(tx, hash, false)) << "too little";

    // The 80 coins alone cover the 50 and leave just under 30 as change after the network fee.
    Fund({CTxOut(80 * COIN, NewScript())});
    ASSERT_TRUE(wallet->GetBudgetSystemCollateralTX(tx, hash, false));
    // OP_RETURN followed by a push of 32 bytes, then the hash in its internal byte order, 34 bytes
    // in all.
    std::vector<unsigned char> vchExpected = {0x6a, 0x20};
    vchExpected.insert(vchExpected.end(), hash.begin(), hash.end());
    int nFeeOutputs = 0;
    CAmount nChange = 0;
    for (const CTxOut& out : tx.vout) {
        // Outputs are told apart by script, so the change may sit at either position.
        if (std::vector<unsigned char>(out.scriptPubKey.begin(), out.scriptPubKey.end()) == vchExpected) {
            EXPECT_EQ(out.nValue, 50 * COIN);
            nFeeOutputs++;
        } else {
            EXPECT_EQ(wallet->IsMine(out), OWNED_SPENDABLE);
            nChange += out.nValue;
        }
    }
    EXPECT_EQ(nFeeOutputs, 1);
    EXPECT_GT(nChange, 0);
    EXPECT_LE(tx.vout.size(), 2u);
    // Signed but not committed: the caller sends it.
    EXPECT_FALSE(tx.vin.empty());
    EXPECT_FALSE(tx.vin[0].scriptSig.empty());
    EXPECT_FALSE(mempool.exists(tx.GetHash()));
    EXPECT_EQ(wallet->mapWallet.count(tx.GetHash()), 0u);

    CWalletTx wtx;
    // Building again works because the first transaction was never committed and its inputs are
    // still unspent.
    ASSERT_TRUE(wallet->GetBudgetSystemCollateralTX(wtx, hash, false));
    EXPECT_TRUE(wtx.fFromMe);
    CReserveKey reservekey(wallet.get());
    EXPECT_TRUE(wallet->CommitTransaction(wtx, reservekey));
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
}
