// A wallet of 10,000 confirmed transactions: loading its file, and the balance with cold caches
// (every cached amount cleared first) and with warm ones. Each transaction pays one output to
// the wallet and one to somebody else; all sit in the one block of a chain of one block.

#include "chain.h"
#include "chainparams.h"
#include "db.h"
#include "key.h"
#include "main.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/standard.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const int nWalletTxs = 10000;

/**
 * The wallet file, its block and the chain holding it, for one benchmark: the block's index
 * entry, the active tip, the data directory and the wallet environment are given
 * back when it ends. Benchmarks that run later in the same process (a chain harness among them,
 * which frees every index entry it finds) must not meet any of it.
 */
/**
 * Fills block with a coinbase paying scriptOther and nTxs transactions each paying scriptMine and
 * scriptOther (with a signature's worth of input script when fScriptSig), and its merkle root.
 */
void AddPayments(CBlock& block, int nTxs, const CScript& scriptMine, const CScript& scriptOther, bool fScriptSig)
{
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vout.push_back(CTxOut(1 * COIN, scriptOther));
    block.vtx.push_back(CTransaction(coinbase));
    for (int i = 0; i < nTxs; i++) {
        CMutableTransaction mtx;
        mtx.vin.resize(1);
        mtx.vin[0].prevout = COutPoint(coinbase.GetHash(), (uint32_t)i);
        if (fScriptSig)
            mtx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02);
        mtx.vout.push_back(CTxOut(1000 + i, scriptMine));
        mtx.vout.push_back(CTxOut(2000 + i, scriptOther));
        block.vtx.push_back(CTransaction(mtx));
    }
    block.hashMerkleRoot = block.BuildMerkleTree();
}

struct WalletFileFixture {
    boost::filesystem::path path;
    CBlock block;
    uint256 hashBlock;
    std::unique_ptr<CBlockIndex> pindex;
    std::string strDataDirBefore;
    bool fHadDataDir;

    WalletFileFixture()
    {
        fHadDataDir = mapArgs.count("-datadir") != 0;
        if (fHadDataDir)
            strDataDirBefore = mapArgs["-datadir"];
        SelectParams(CBaseChainParams::REGTEST);
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-bench-wallet-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapArgs["-datadir"] = path.string();
        ClearDatadirCache();

        CKey key;
        key.MakeNewKey(true);
        CKey keyOther;
        keyOther.MakeNewKey(true);
        const CScript scriptMine = GetScriptForDestination(key.GetPubKey().GetID());
        const CScript scriptOther = GetScriptForDestination(keyOther.GetPubKey().GetID());

        AddPayments(block, nWalletTxs, scriptMine, scriptOther, true);
        hashBlock = block.GetHash();

        {
            LOCK(cs_main);
            pindex.reset(new CBlockIndex(block));
            pindex->nHeight = 0;
            pindex->phashBlock = &hashBlock;
            mapBlockIndex[hashBlock] = pindex.get();
            chainActive.SetTip(pindex.get());
        }

        CWalletDB walletdb("wallet.dat", "cr+");
        CKeyMetadata meta(1);
        if (!walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), meta))
            throw std::runtime_error("cannot write the key");
        walletdb.BeginTxn();
        for (int i = 1; i <= nWalletTxs; i++) {
            CWalletTx wtx(nullptr, block.vtx[i]);
            wtx.hashBlock = hashBlock;
            wtx.nIndex = i;
            wtx.vMerkleBranch = block.GetMerkleBranch(i);
            wtx.nTimeReceived = 1500000000 + i;
            wtx.nTimeSmart = wtx.nTimeReceived;
            wtx.nOrderPos = i - 1;
            if (!walletdb.WriteTx(wtx.GetHash(), wtx))
                throw std::runtime_error("cannot write a transaction");
        }
        walletdb.WriteOrderPosNext(nWalletTxs);
        walletdb.CommitTxn();
    }

    ~WalletFileFixture()
    {
        {
            LOCK(cs_main);
            if (chainActive.Tip() == pindex.get())
                chainActive.SetTip(nullptr);
            BlockMap::iterator it = mapBlockIndex.find(hashBlock);
            if (it != mapBlockIndex.end() && it->second == pindex.get())
                mapBlockIndex.erase(it);
        }
        bitdb.Flush(true);
        bitdb.Close();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
        if (fHadDataDir)
            mapArgs["-datadir"] = strDataDirBefore;
        else
            mapArgs.erase("-datadir");
        ClearDatadirCache();
        // As a chain harness leaves them.
        SelectParams(CBaseChainParams::UNITTEST);
    }

    WalletFileFixture(const WalletFileFixture&) = delete;
    WalletFileFixture& operator=(const WalletFileFixture&) = delete;
};

/** A wallet loaded from the fixture's file; null when it did not load whole. */
std::unique_ptr<CWallet> LoadWallet()
{
    std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK || pwallet->mapWallet.size() != (size_t)nWalletTxs)
        pwallet.reset();
    return pwallet;
}

const CAmount nExpectedBalance = (CAmount)nWalletTxs * 1000 + (CAmount)nWalletTxs * (nWalletTxs - 1) / 2;

void WalletLoad10000Tx(benchmark::State& state)
{
    WalletFileFixture fixture;
    for (auto _ : state) {
        if (!LoadWallet())
            state.SkipWithError("the wallet did not load");
    }
    state.SetItemsProcessed(state.iterations() * nWalletTxs);
}

void WalletGetBalanceCold(benchmark::State& state)
{
    WalletFileFixture fixture;
    std::unique_ptr<CWallet> pwallet = LoadWallet();
    if (!pwallet) {
        state.SkipWithError("the wallet did not load");
        return;
    }
    for (auto _ : state) {
        // Every cached amount cleared, and the balance's kept sum taken again.
        pwallet->MarkDirty();
        {
            LOCK(pwallet->cs_wallet);
            pwallet->kept.ForgetSum();
        }
        if (pwallet->GetBalance() != nExpectedBalance)
            state.SkipWithError("wrong balance");
    }
    state.SetItemsProcessed(state.iterations() * nWalletTxs);
}

void WalletGetBalanceWarm(benchmark::State& state)
{
    WalletFileFixture fixture;
    std::unique_ptr<CWallet> pwallet = LoadWallet();
    if (!pwallet) {
        state.SkipWithError("the wallet did not load");
        return;
    }
    pwallet->GetBalance();
    for (auto _ : state) {
        if (pwallet->GetBalance() != nExpectedBalance)
            state.SkipWithError("wrong balance");
    }
    state.SetItemsProcessed(state.iterations() * nWalletTxs);
}

/**
 * The first balance after a new key (getnewaddress, a send's change key, a stake's key, each a
 * key-pool top-up) in a wallet of 100,000 confirmed transactions held in memory: the key is made
 * outside the timing, the balance timed.
 */
void WalletFirstBalanceAfterNewKey(benchmark::State& state)
{
    const int nTxs = (int)state.range(0);
    SelectParams(CBaseChainParams::REGTEST);
    CWallet wallet;
    CPubKey pubkeyMine;
    {
        LOCK(wallet.cs_wallet);
        pubkeyMine = wallet.GenerateNewKey();
    }
    CKey keyOther;
    keyOther.MakeNewKey(true);
    const CScript scriptMine = GetScriptForDestination(pubkeyMine.GetID());
    const CScript scriptOther = GetScriptForDestination(keyOther.GetPubKey().GetID());

    CBlock block;
    AddPayments(block, nTxs, scriptMine, scriptOther, false);
    uint256 hashBlock = block.GetHash();
    std::unique_ptr<CBlockIndex> pindex(new CBlockIndex(block));
    pindex->nHeight = 0;
    pindex->phashBlock = &hashBlock;
    {
        LOCK2(cs_main, wallet.cs_wallet);
        mapBlockIndex[hashBlock] = pindex.get();
        chainActive.SetTip(pindex.get());
        for (int i = 1; i <= nTxs; i++) {
            CWalletTx wtx(&wallet, block.vtx[i]);
            wtx.hashBlock = hashBlock;
            wtx.nIndex = i;
            wtx.vMerkleBranch = block.GetMerkleBranch(i);
            wtx.nOrderPos = i - 1;
            wallet.AddToWallet(wtx, true);
        }
    }
    const CAmount nExpected = (CAmount)nTxs * 1000 + (CAmount)nTxs * (nTxs - 1) / 2;
    if (wallet.GetBalance() != nExpected)
        state.SkipWithError("wrong balance");
    for (auto _ : state) {
        state.PauseTiming();
        {
            LOCK(wallet.cs_wallet);
            wallet.GenerateNewKey();
        }
        state.ResumeTiming();
        if (wallet.GetBalance() != nExpected)
            state.SkipWithError("wrong balance");
    }
    {
        LOCK(cs_main);
        if (chainActive.Tip() == pindex.get())
            chainActive.SetTip(nullptr);
        BlockMap::iterator it = mapBlockIndex.find(hashBlock);
        if (it != mapBlockIndex.end() && it->second == pindex.get())
            mapBlockIndex.erase(it);
    }
    SelectParams(CBaseChainParams::UNITTEST);
}

} // namespace

BENCHMARK(WalletFirstBalanceAfterNewKey)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(WalletLoad10000Tx)->Unit(benchmark::kMillisecond);
BENCHMARK(WalletGetBalanceCold)->Unit(benchmark::kMillisecond);
BENCHMARK(WalletGetBalanceWarm)->Unit(benchmark::kMicrosecond);
