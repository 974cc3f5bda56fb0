#include "test/stake_harness.h"

#include "connectblock.h"
#include "inputcheck.h"
#include "key.h"
#include "keystore.h"
#include "pubkey.h"
#include "script/sigcache.h"
#include "script/sign.h"
#include "script/standard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

const int nSpends = 1000;

/**
 * A regression-test node holding nSpends mature outputs and a block on its tip that spends all
 * of them, one transaction each: pay-to-key-hash inputs signed with one key (fSigned), or
 * outputs that need no signature, so that the connection's non-signature overhead shows alone.
 */
struct CSpendingBlock {
    std::unique_ptr<CChainHarness> node;
    CBlock block;

    explicit CSpendingBlock(bool fSigned)
    {
        node.reset(new CChainHarness());
        fCheckBlockIndex = false;
        CBasicKeyStore keystore;
        CKey key;
        key.MakeNewKey(true);
        keystore.AddKey(key);
        const CScript scriptSpent =
            fSigned ? GetScriptForDestination(CTxDestination(key.GetPubKey().GetID())) : CChainHarness::CoinbaseScript();

        node->MineBlock();
        const uint256 hashFunding = node->Tip()->GetBlockHash();
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            node->MineBlock();

        CBlock blockFunding;
        {
            LOCK(cs_main);
            ReadBlockFromDisk(blockFunding, mapBlockIndex[hashFunding]);
        }
        CMutableTransaction fanout;
        fanout.vin.resize(1);
        fanout.vin[0].prevout = COutPoint(blockFunding.vtx[0].GetHash(), 0);
        fanout.vout.resize(nSpends);
        for (CTxOut& out : fanout.vout) {
            out.scriptPubKey = scriptSpent;
            out.nValue = 90000;
        }
        node->MineBlock({fanout});
        const CTransaction txFanout(fanout);

        std::vector<CMutableTransaction> vSpends;
        for (int i = 0; i < nSpends; i++) {
            CMutableTransaction spend;
            spend.vin.resize(1);
            spend.vin[0].prevout = COutPoint(txFanout.GetHash(), i);
            spend.vout.resize(1);
            spend.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
            spend.vout[0].nValue = 80000;
            if (fSigned)
                SignSignature(keystore, txFanout, spend, 0, SIGHASH_ALL);
            vSpends.push_back(spend);
        }
        block = node->CreateBlock(vSpends);
    }
};

/**
 * Connects the block (check only, nothing written) over and over. nWorkers 0 checks the scripts on
 * the connecting thread without the queue; otherwise the queue is served by the connecting thread
 * and nWorkers - 1 worker threads, as -par=nWorkers does.
 */
void ConnectBlockOf1000Spends(benchmark::State& state, bool fSigned, PubKeyVerifier verifier, int nWorkers)
{
    CSpendingBlock fixture(fSigned);
    CBlockIndex* pindexTip = fixture.node->Tip();
    // A scratch entry for the check-only connection: nothing is written.
    CBlockIndex index(fixture.block);
    index.pprev = pindexTip;
    index.nHeight = pindexTip->nHeight + 1;
    const uint256 hash = fixture.block.GetHash();
    index.phashBlock = &hash;

    const int nScriptCheckThreadsSaved = nScriptCheckThreads;
    nScriptCheckThreads = nWorkers;
    boost::thread_group workers;
    for (int i = 0; i < nWorkers - 1; i++)
        workers.create_thread([]() { scriptcheckqueue.Loop(); });
    const PubKeyVerifier verifierSaved = SelectPubKeyVerifier(verifier);

    // Warm the coin cache.
    {
        LOCK(cs_main);
        CCoinsViewCache view(pcoinsTip);
        CValidationState vstate;
        if (!ConnectBlock(fixture.block, vstate, &index, view, true))
            state.SkipWithError("the block does not connect");
    }
    for (auto _ : state) {
        LOCK(cs_main);
        CCoinsViewCache view(pcoinsTip);
        CValidationState vstate;
        benchmark::DoNotOptimize(ConnectBlock(fixture.block, vstate, &index, view, true));
    }

    SelectPubKeyVerifier(verifierSaved);
    workers.interrupt_all();
    workers.join_all();
    nScriptCheckThreads = nScriptCheckThreadsSaved;
    state.SetItemsProcessed(state.iterations() * nSpends);
}

// One thread, through each signature engine.
void BM_ConnectBlockP2PKH(benchmark::State& state)
{
    ConnectBlockOf1000Spends(state, true, PubKeyVerifier::SECP256K1, 0);
}
void BM_ConnectBlockP2PKHOpenSSLReference(benchmark::State& state)
{
    ConnectBlockOf1000Spends(state, true, PubKeyVerifier::OPENSSL_REFERENCE, 0);
}
// Through the script-check queue with range(0) checking threads.
void BM_ConnectBlockP2PKHWorkers(benchmark::State& state)
{
    ConnectBlockOf1000Spends(state, true, PubKeyVerifier::SECP256K1, (int)state.range(0));
}
void BM_ConnectBlockNoSignatures(benchmark::State& state)
{
    ConnectBlockOf1000Spends(state, false, PubKeyVerifier::SECP256K1, 0);
}

/**
 * The blocks of the longest two-transaction chain built so far in this process: a shorter case
 * replays a prefix, a longer one replays them all and builds on, so the work blocks are mined
 * once.
 */
std::vector<CBlock>& BuiltChain()
{
    static std::vector<CBlock> vBlocks;
    return vBlocks;
}

/**
 * Leaves at most one entry in the signature cache, so that each reindex verifies every
 * signature as a fresh process would.
 */
void EmptySignatureCache()
{
    const bool fHadLimit = mapArgs.count("-maxsigcachesize") != 0;
    const std::string strLimit = fHadLimit ? mapArgs["-maxsigcachesize"] : std::string();
    mapArgs["-maxsigcachesize"] = "1";
    GetSignatureCache().Set(uint256(), std::vector<unsigned char>(), CPubKey());
    if (fHadLimit)
        mapArgs["-maxsigcachesize"] = strLimit;
    else
        mapArgs.erase("-maxsigcachesize");
}

/**
 * Reindexes a chain of state.range(0) blocks in which every block connects and, once the one
 * paying coinbase has matured, holds two transactions: up to the last work height a coinbase
 * paying the block value and a spend of the previous block's spend (which also pays a coin to
 * the staking key); above it a coinbase and a signed coin stake, each block signed by the
 * staker. A stake block's reindex verifies its kernel, its coin stake's input and its signature.
 * The second argument is -par: above 1 the workers verify signatures ahead of the connection.
 */
void BM_ReindexBlocks(benchmark::State& state)
{
    const int nBlocks = (int)state.range(0);
    CChainHarness node;
    // The consistency walk after every block would dominate the figure.
    fCheckBlockIndex = false;
    // Keeps the work per block small all along the chain.
    node.fSteerWork = true;
    node.nMineThreads = 4;
    CTwoTxChain chain(node);

    std::vector<CBlock>& vBuilt = BuiltChain();
    std::string strError;
    for (int i = 0; i < nBlocks && i < (int)vBuilt.size(); i++) {
        if (!chain.Replay(vBuilt[i], strError)) {
            state.SkipWithError(strError.c_str());
            return;
        }
    }
    while (node.Tip()->nHeight < nBlocks) {
        CBlock block;
        if (!chain.Next(strError, &block)) {
            state.SkipWithError(strError.c_str());
            return;
        }
        vBuilt.push_back(block);
    }

    // A node's coin cache at the default -dbcache holds about 150,000 records; the library's
    // fallback of 5,000 would write the cache out and read it back every few thousand blocks,
    // which no reindex of this chain does on a node.
    const unsigned int nCoinCacheSizeSaved = nCoinCacheSize;
    nCoinCacheSize = 150000;

    // As -par=range(1): the reindexing thread and range(1) - 1 script-check workers, which
    // verify the signatures of the blocks read ahead.
    const int nPar = (int)state.range(1);
    const int nScriptCheckThreadsSaved = nScriptCheckThreads;
    nScriptCheckThreads = nPar > 1 ? nPar : 0;
    boost::thread_group workers;
    for (int i = 0; i < nPar - 1; i++)
        workers.create_thread([]() { scriptcheckqueue.Loop(); });

    const uint256 hashTip = node.Tip()->GetBlockHash();
    for (auto _ : state) {
        state.PauseTiming();
        EmptySignatureCache();
        state.ResumeTiming();
        if (!node.Reindex() || node.Tip()->nHeight != nBlocks || node.Tip()->GetBlockHash() != hashTip) {
            state.SkipWithError("the reindex ended elsewhere");
            break;
        }
    }
    workers.interrupt_all();
    workers.join_all();
    nScriptCheckThreads = nScriptCheckThreadsSaved;
    nCoinCacheSize = nCoinCacheSizeSaved;
    state.SetItemsProcessed(state.iterations() * nBlocks);
    state.counters["blocks_with_two_tx"] = chain.TwoTxBlocks();
    state.counters["stake_blocks"] = std::max(0, nBlocks - Params().LastPOWBlock());
    state.counters["per_block"] =
        benchmark::Counter(state.iterations() * nBlocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ConnectBlockP2PKH)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectBlockP2PKHOpenSSLReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectBlockP2PKHWorkers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(14)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectBlockNoSignatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindexBlocks)
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Args({10000, 1})
    ->Args({4000, 14})
    ->Args({10000, 14})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
