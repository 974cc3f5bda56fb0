// A send from a big wallet: a wallet of payments in blocks of 500, grown through the chain
// harness's block road as in the growth benchmark, each payment one unspent output of 0.0001 to
// 0.000199 coins (the coins of the send from 10,000 outputs, in as many transactions as
// outputs). At the 10,000-transaction mark (the anchor) and at the wallet's full size, several
// sends of 0.01 coin are made as the send from 10,000 outputs makes them (CreateTransaction, not
// committed); printed are their min and median, of sends one after another on the same tip
// ("send_") and of sends each made first on a new tip, a block mined before it
// ("send_after_block_"). The argument is the wallet's full size.

#include "test/chain_harness.h"
#include "wallet_payments.h"

#include "chainparams.h"
#include "key.h"
#include "main.h"
#include "script/standard.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

const int nPaymentsPerBlock = CWalletPaymentRounds::nPerRound;
const int nAnchorTxs = 10000;
const int nSends = 15;

/**
 * Times nSends sends of 0.01 coin to scriptPayee, change to destWallet; false (with strError)
 * when one fails. With fAfterBlock, a block is mined on node before each send, so that the send
 * is the first one on a new tip.
 */
bool TimeSends(CChainHarness& node, CWallet& wallet, const CTxDestination& destWallet, const CScript& scriptPayee,
               bool fAfterBlock, std::vector<double>& vMs, size_t& nInputs, std::string& strError)
{
    CCoinControl control;
    control.destChange = destWallet;
    vMs.clear();
    nInputs = 0;
    for (int i = 0; i < nSends; i++) {
        if (fAfterBlock && !node.MineBlock()) {
            strError = "a block was refused";
            return false;
        }
        CWalletTx wtx;
        CReserveKey reservekey(&wallet);
        CAmount nFee = 0;
        const auto t = std::chrono::steady_clock::now();
        if (!wallet.CreateTransaction(scriptPayee, COIN / 100, wtx, reservekey, nFee, strError, &control))
            return false;
        vMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        nInputs += wtx.vin.size();
    }
    std::sort(vMs.begin(), vMs.end());
    return true;
}

void BM_SendFromGrownWallet(benchmark::State& state)
{
    const int nWalletTxs = (int)state.range(0);
    std::vector<CAmount> vAmounts;
    for (int k = 0; k < 100; k++)
        vAmounts.push_back(10000 + k * 100);
    for (auto _ : state) {
        CChainHarness node;
        fCheckBlockIndex = false;
        CWallet wallet;
        const CTxDestination destWallet = NewWalletKey(wallet);
        const CScript scriptWallet = GetScriptForDestination(destWallet);
        CKey keyPayee;
        keyPayee.MakeNewKey(true);
        const CScript scriptPayee = GetScriptForDestination(keyPayee.GetPubKey().GetID());

        // Each of the 500 coins pays up to 0.000199 coins a round: 25 coinbases of a coin last
        // 200 rounds with change worth relaying to the end.
        CWalletPaymentRounds rounds;
        std::string strError;
        if (!rounds.Start(node, strError, 25)) {
            state.SkipWithError(strError.c_str());
            return;
        }
        std::vector<double> vMs;
        size_t nInputs = 0;
        bool fOk = true;
        for (int nAdded = 0; nAdded < nWalletTxs && fOk;) {
            RegisterValidationInterface(&wallet);
            CBlock block = node.CreateBlock(rounds.Next(scriptWallet, vAmounts));
            SetMockTime(block.GetBlockTime());
            fOk = node.ProcessBlock(block) && node.Tip()->GetBlockHash() == block.GetHash();
            UnregisterValidationInterface(&wallet);
            if (!fOk) {
                strError = "a block was refused";
                break;
            }
            nAdded += nPaymentsPerBlock;
            if (nAdded != nAnchorTxs && nAdded < nWalletTxs)
                continue;
            // The last payments are a block deep: one more block confirms them like the rest.
            fOk = node.MineBlock();
            if (!fOk) {
                strError = "a block was refused";
                break;
            }
            std::vector<COutput> vCoins;
            wallet.AvailableCoins(vCoins);
            if (vCoins.size() != (size_t)nAdded || wallet.mapWallet.size() != (size_t)nAdded) {
                strError = "the wallet does not hold one unspent output per transaction";
                fOk = false;
                break;
            }
            const std::string strAt = nAdded == nAnchorTxs && nAdded < nWalletTxs ? "anchor_10k_" : "";
            for (bool fAfterBlock : {false, true}) {
                fOk = TimeSends(node, wallet, destWallet, scriptPayee, fAfterBlock, vMs, nInputs, strError);
                if (!fOk)
                    break;
                const std::string strRow = strAt + (fAfterBlock ? "send_after_block_" : "send_");
                state.counters[strRow + "min_ms"] = vMs.front();
                state.counters[strRow + "median_ms"] = vMs[vMs.size() / 2];
            }
            if (!fOk)
                break;
            state.counters[strAt + "inputs"] = (double)nInputs / (double)nSends;
        }
        SetMockTime(0);
        if (!fOk) {
            state.SkipWithError(strError.c_str());
            return;
        }
        state.counters["wallet_txs"] = (double)wallet.mapWallet.size();
    }
}

} // namespace

BENCHMARK(BM_SendFromGrownWallet)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
