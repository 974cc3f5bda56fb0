#ifndef TOLVA_BENCH_WALLET_PAYMENTS_H
#define TOLVA_BENCH_WALLET_PAYMENTS_H

#include "test/chain_harness.h"

#include "chainparams.h"
#include "primitives/transaction.h"
#include "script/script.h"

#include <string>
#include <utility>
#include <vector>

/**
 * Rounds of payments to one wallet script, for the benchmarks that grow a wallet through the
 * chain: a matured coinbase fanned out into nPerRound coins, each of which every round spends
 * into 100 units to the wallet and the rest to the coin the next round spends.
 */
class CWalletPaymentRounds
{
public:
    static const int nPerRound = 500;

    /** Mines the coinbase, its maturity and the fan-out on node; false (with strError) when refused. */
    bool Start(CChainHarness& node, std::string& strError)
    {
        const CScript scriptAnyone = CChainHarness::CoinbaseScript();
        CBlock blockCoinbase = node.CreateBlock();
        node.ProcessBlock(blockCoinbase);
        // The later coinbases pay the block value: from height 100 no more is taken.
        node.fPayBlockValue = true;
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            node.MineBlock();
        CMutableTransaction fanout;
        fanout.vin.push_back(CTxIn(COutPoint(blockCoinbase.vtx[0].GetHash(), 0)));
        const CAmount nCoinValue = blockCoinbase.vtx[0].vout[0].nValue / nPerRound;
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

    /** The next round's nPerRound payments to scriptWallet. */
    std::vector<CMutableTransaction> Next(const CScript& scriptWallet)
    {
        const CScript scriptAnyone = CChainHarness::CoinbaseScript();
        std::vector<CMutableTransaction> vPayments;
        for (std::pair<COutPoint, CAmount>& coin : vCoins) {
            CMutableTransaction payment;
            payment.vin.push_back(CTxIn(coin.first));
            payment.vout.push_back(CTxOut(100, scriptWallet));
            payment.vout.push_back(CTxOut(coin.second - 100, scriptAnyone));
            coin = std::make_pair(COutPoint(CTransaction(payment).GetHash(), 1), coin.second - 100);
            vPayments.push_back(payment);
        }
        return vPayments;
    }

private:
    std::vector<std::pair<COutPoint, CAmount>> vCoins;
};

#endif // TOLVA_BENCH_WALLET_PAYMENTS_H
