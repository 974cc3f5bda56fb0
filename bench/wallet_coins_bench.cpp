#include "test/chain_harness.h"
#include "test/plain_subset_search.h"

#include "chainparams.h"
#include "key.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

const int nFanouts = 10;
const int nOutputsPerFanout = 1000;

/**
 * A regression-test node whose tip holds 10,000 outputs paying one key of a file-less wallet, in
 * ten transactions of 1,000 outputs of 0.0001 to 0.000199 coins; the wallet has found them by a
 * rescan.
 */
struct CWalletOf10000Coins {
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CWallet> wallet;
    CTxDestination destWallet;

    CWalletOf10000Coins()
    {
        node.reset(new CChainHarness());
        fCheckBlockIndex = false;
        wallet.reset(new CWallet());
        CKey key;
        key.MakeNewKey(true);
        wallet->AddKeyPubKey(key, key.GetPubKey());
        destWallet = key.GetPubKey().GetID();
        const CScript scriptWallet = GetScriptForDestination(destWallet);

        std::vector<CTransaction> vCoinbases;
        for (int i = 0; i < nFanouts; i++) {
            CBlock block = node->CreateBlock();
            node->ProcessBlock(block);
            vCoinbases.push_back(block.vtx[0]);
        }
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            node->MineBlock();

        std::vector<CMutableTransaction> vFanouts;
        for (const CTransaction& coinbase : vCoinbases) {
            CMutableTransaction fanout;
            fanout.vin.push_back(CTxIn(COutPoint(coinbase.GetHash(), 0)));
            for (int k = 0; k < nOutputsPerFanout; k++)
                fanout.vout.push_back(CTxOut(10000 + (k % 100) * 100, scriptWallet));
            vFanouts.push_back(fanout);
        }
        node->MineBlock(vFanouts);
        node->MineBlock();

        LOCK(cs_main);
        wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
    }
};

/** Time per CreateTransaction paying one output of 0.01 coin from the 10,000 outputs. */
void BM_CreateTransactionFrom10000Outputs(benchmark::State& state)
{
    CWalletOf10000Coins fixture;
    std::vector<COutput> vCoins;
    fixture.wallet->AvailableCoins(vCoins);
    if (vCoins.size() != (size_t)(nFanouts * nOutputsPerFanout)) {
        state.SkipWithError("the wallet does not hold the 10,000 outputs");
        return;
    }

    CKey keyPayee;
    keyPayee.MakeNewKey(true);
    const CScript scriptPayee = GetScriptForDestination(keyPayee.GetPubKey().GetID());
    // Change to the wallet's own key: a file-less wallet has no key pool to reserve from.
    CCoinControl control;
    control.destChange = fixture.destWallet;
    size_t nInputs = 0;
    for (auto _ : state) {
        CWalletTx wtx;
        CReserveKey reservekey(fixture.wallet.get());
        CAmount nFee = 0;
        std::string strFailReason;
        if (!fixture.wallet->CreateTransaction(scriptPayee, COIN / 100, wtx, reservekey, nFee, strFailReason, &control)) {
            state.SkipWithError(strFailReason.c_str());
            break;
        }
        nInputs += wtx.vin.size();
    }
    if (state.iterations() > 0)
        state.counters["inputs"] = (double)nInputs / (double)state.iterations();
}

/**
 * Time per coin selection of 0.01 coin plus a fee from the 10,000 outputs, as a send's fee loop
 * makes it: the shuffle, the order and both subset searches.
 */
void BM_SelectCoinsFrom10000Outputs(benchmark::State& state)
{
    CWalletOf10000Coins fixture;
    std::vector<COutput> vCoins;
    fixture.wallet->AvailableCoins(vCoins);
    size_t nInputs = 0;
    for (auto _ : state) {
        CoinSet setCoins;
        CAmount nValue = 0;
        if (!fixture.wallet->SelectCoinsMinConf(COIN / 100 + 149720, 1, 1, vCoins, setCoins, nValue)) {
            state.SkipWithError("no selection");
            break;
        }
        nInputs += setCoins.size();
    }
    if (state.iterations() > 0)
        state.counters["inputs"] = (double)nInputs / (double)state.iterations();
}

/** One listunspent without arguments over the 10,000 outputs, as the dispatcher runs it. */
void BM_ListUnspent10000Outputs(benchmark::State& state)
{
    CWalletOf10000Coins fixture;
    CWallet* pwalletBefore = pwalletMain;
    pwalletMain = fixture.wallet.get();
    for (auto _ : state) {
        LOCK2(cs_main, fixture.wallet->cs_wallet);
        const json_spirit::Value result = listunspent(json_spirit::Array(), false);
        if (result.get_array().size() != (size_t)(nFanouts * nOutputsPerFanout)) {
            state.SkipWithError("not every output was listed");
            break;
        }
    }
    pwalletMain = pwalletBefore;
}

/**
 * Mines one block on the tip. From height 100 the block value is checked, and it is 0 up to the
 * end of proof of work, so the coinbase pays nothing from there on.
 */
bool MineBlockWithinTheBlockValue(CChainHarness& node)
{
    CBlock block = node.CreateBlock();
    if (node.Tip()->nHeight + 1 >= 100) {
        CMutableTransaction coinbase(block.vtx[0]);
        coinbase.vout[0].nValue = 0;
        block.vtx[0] = CTransaction(coinbase);
        block.hashMerkleRoot = block.BuildMerkleTree();
    }
    return node.ProcessBlock(block);
}

/**
 * A wallet rescan of a 1,000-block chain against a -reindex of the same chain, both timed in the
 * same run; "ratio" is rescan time over reindex time.
 */
void BM_RescanAgainstReindexOf1000Blocks(benchmark::State& state)
{
    // On the unit-test network without the proof-of-work check: the retarget of the test
    // networks makes a long chain far too costly to mine in-process.
    CChainHarness node(CBaseChainParams::UNITTEST);
    ModifiableParams()->setSkipProofOfWorkCheck(true);
    fCheckBlockIndex = false;
    for (int i = 0; i < 1000; i++) {
        if (!MineBlockWithinTheBlockValue(node)) {
            ModifiableParams()->setSkipProofOfWorkCheck(false);
            state.SkipWithError("a block was refused");
            return;
        }
    }

    // The wallet watches the script every coinbase pays, so each block holds one of its transactions.
    CWallet wallet;
    wallet.AddWatchOnly(CChainHarness::CoinbaseScript());

    double dRescanSeconds = 0, dReindexSeconds = 0;
    int nFound = 0;
    for (auto _ : state) {
        auto tStart = std::chrono::steady_clock::now();
        {
            LOCK(cs_main);
            nFound = wallet.ScanForWalletTransactions(chainActive.Genesis(), true);
        }
        auto tMiddle = std::chrono::steady_clock::now();
        if (!node.Reindex()) {
            state.SkipWithError("reindex failed");
            break;
        }
        auto tEnd = std::chrono::steady_clock::now();
        dRescanSeconds += std::chrono::duration<double>(tMiddle - tStart).count();
        dReindexSeconds += std::chrono::duration<double>(tEnd - tMiddle).count();
    }
    ModifiableParams()->setSkipProofOfWorkCheck(false);
    if (state.iterations() > 0 && dReindexSeconds > 0) {
        state.counters["rescan_ms"] = 1000.0 * dRescanSeconds / (double)state.iterations();
        state.counters["reindex_ms"] = 1000.0 * dReindexSeconds / (double)state.iterations();
        state.counters["ratio"] = dRescanSeconds / dReindexSeconds;
        state.counters["found"] = nFound;
        state.counters["blocks"] = chainActive.Height();
    }
}

/**
 * One subset search (argument 0; 1: the plain search it agrees with, as the anchor) over 10,000 coins of 0.0001 to 0.000199 coins for 0.01 coin plus a fee that
 * no subset meets exactly, so all 1,000 rounds run: the search alone, without the wallet around it.
 */
void BM_SubsetSearchOver10000Coins(benchmark::State& state)
{
    std::vector<std::pair<CAmount, CSelectedCoin>> vValue;
    CAmount nTotal = 0;
    for (unsigned int i = 0; i < 10000; i++) {
        vValue.push_back({10000 + (i % 100) * 100, CSelectedCoin(nullptr, i)});
        nTotal += vValue.back().first;
    }
    std::sort(vValue.begin(), vValue.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    CFastCoinSelectionRandom rand;
    std::vector<char> vfBest;
    CAmount nBest = 0;
    for (auto _ : state) {
        if (state.range(0) == 0)
            ApproximateBestSubset(vValue, nTotal, COIN / 100 + 1234, vfBest, nBest, rand);
        else
            PlainBestSubset(vValue, nTotal, COIN / 100 + 1234, vfBest, nBest, rand);
        benchmark::DoNotOptimize(nBest);
    }
    state.SetLabel(state.range(0) == 0 ? "wallet" : "plain, one flip a coin");
}

} // namespace

BENCHMARK(BM_SubsetSearchOver10000Coins)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectCoinsFrom10000Outputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListUnspent10000Outputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTransactionFrom10000Outputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanAgainstReindexOf1000Blocks)->Unit(benchmark::kMillisecond)->Iterations(3);
