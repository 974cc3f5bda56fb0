#ifndef TOLVA_BENCH_WALLET_PAYMENTS_H
#define TOLVA_BENCH_WALLET_PAYMENTS_H

#include "test/chain_harness.h"

#include "chainparams.h"
#include "key.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "wallet.h"

#include <string>
#include <utility>
#include <vector>

/** A new key added to wallet; its id. */
inline CKeyID NewWalletKey(CWallet& wallet)
{
    CKey key;
    key.MakeNewKey(true);
    wallet.AddKeyPubKey(key, key.GetPubKey());
    return key.GetPubKey().GetID();
}

/**
 * Rounds of payments to one wallet script, for the benchmarks that grow a wallet through the
 * chain: matured coinbases fanned out into nPerRound coins, each of which every round spends
 * into a payment to the wallet (100 units, unless amounts are given) and the rest to the coin
 * the next round spends.
 */
class CWalletPaymentRounds
{
public:
    static const int nPerRound = 500;

    /**
     * Mines nCoinbases coinbases of a coin each, their maturity and the fan-out of all of them on
     * node; false (with strError) when refused. Payments larger than 100 units need more than one
     * coinbase to last the rounds.
     */
    bool Start(CChainHarness& node, std::string& strError, int nCoinbases = 1)
    {
        const CScript scriptAnyone = CChainHarness::CoinbaseScript();
        CMutableTransaction fanout;
        CAmount nFannedOut = 0;
        for (int i = 0; i < nCoinbases; i++) {
            CBlock blockCoinbase = node.CreateBlock();
            node.ProcessBlock(blockCoinbase);
            fanout.vin.push_back(CTxIn(COutPoint(blockCoinbase.vtx[0].GetHash(), 0)));
            nFannedOut += blockCoinbase.vtx[0].vout[0].nValue;
        }
        // The later coinbases pay the block value: from height 100 no more is taken.
        node.fPayBlockValue = true;
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            node.MineBlock();
        const CAmount nCoinValue = nFannedOut / nPerRound;
        for (int i = 0; i < nPerRound; i++)
            fanout.vout.push_back(CTxOut(nCoinValue, scriptAnyone));
        if (!node.MineBlock({fanout})) {
            strError = "the fan-out was refused";
            return false;
        }
        vCoins.clear();
        for (int i = 0; i < nPerRound; i++)
            vCoins.emplace_back(COutPoint(CTransaction(fanout).GetHash(), i), nCoinValue);
        return true;
    }

    /**
     * The next round's nPerRound payments to scriptWallet: payment i of the round pays
     * vAmounts[i % vAmounts.size()], or 100 units when vAmounts is empty.
     */
    std::vector<CMutableTransaction> Next(const CScript& scriptWallet, const std::vector<CAmount>& vAmounts = {})
    {
        const CScript scriptAnyone = CChainHarness::CoinbaseScript();
        std::vector<CMutableTransaction> vPayments;
        for (size_t i = 0; i < vCoins.size(); i++) {
            std::pair<COutPoint, CAmount>& coin = vCoins[i];
            const CAmount nAmount = vAmounts.empty() ? 100 : vAmounts[i % vAmounts.size()];
            CMutableTransaction payment;
            payment.vin.push_back(CTxIn(coin.first));
            payment.vout.push_back(CTxOut(nAmount, scriptWallet));
            payment.vout.push_back(CTxOut(coin.second - nAmount, scriptAnyone));
            coin = std::make_pair(COutPoint(CTransaction(payment).GetHash(), 1), coin.second - nAmount);
            vPayments.push_back(payment);
        }
        return vPayments;
    }

private:
    std::vector<std::pair<COutPoint, CAmount>> vCoins;
};

#endif // TOLVA_BENCH_WALLET_PAYMENTS_H
