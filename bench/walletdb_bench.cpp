// Wallet-file records: 10,000 "tx"-sized records written and read back through CWalletDB, and the
// same records through Berkeley DB's own C++ interface in the same environment and run: once
// serialized and decoded by the caller as CWalletDB does, once as ready-made bytes (the library
// alone).

#include "chainparams.h"
#include "chainparamsbase.h"
#include "db.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "sync.h"
#include "util.h"
#include "wallet.h"
#include "walletdb.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
const int nRecords = 10000;

/** A data directory for the environment, removed when the process ends. */
struct BenchDataDir {
    boost::filesystem::path path;
    BenchDataDir()
    {
        SelectBaseParams(CBaseChainParams::REGTEST);
        path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-bench-walletdb-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        mapArgs["-datadir"] = path.string();
        ClearDatadirCache();
    }
    ~BenchDataDir()
    {
        bitdb.Flush(true);
        bitdb.Close();
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
};

BenchDataDir& DataDir()
{
    static BenchDataDir datadir;
    return datadir;
}

/** One input and two outputs, as a typical payment: about 260 bytes of record value. */
const std::vector<CWalletTx>& Transactions()
{
    static std::vector<CWalletTx> vwtx;
    if (vwtx.empty()) {
        for (int i = 0; i < nRecords; i++) {
            CMutableTransaction mtx;
            mtx.vin.resize(1);
            mtx.vin[0].prevout.n = i;
            mtx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02);
            mtx.vout.resize(2);
            for (CTxOut& txout : mtx.vout) {
                txout.nValue = 100000 + i;
                txout.scriptPubKey = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, (unsigned char)i)
                                               << OP_EQUALVERIFY << OP_CHECKSIG;
            }
            mtx.nLockTime = i;
            CWalletTx wtx{CTransaction(mtx)};
            wtx.nTimeReceived = 1500000000 + i;
            wtx.nOrderPos = i;
            vwtx.push_back(wtx);
        }
    }
    return vwtx;
}

int nFileCounter = 0;

void WalletDBTxRecords(benchmark::State& state)
{
    DataDir();
    const std::vector<CWalletTx>& vwtx = Transactions();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string strFile = "bench-walletdb-" + std::to_string(nFileCounter++) + ".dat";
        std::unique_ptr<CWalletDB> pwalletdb(new CWalletDB(strFile, "cr+"));
        state.ResumeTiming();

        for (const CWalletTx& wtx : vwtx) {
            if (!pwalletdb->WriteTx(wtx.GetHash(), wtx))
                state.SkipWithError("write failed");
        }
        CWalletTx wtxRead;
        for (const CWalletTx& wtx : vwtx) {
            if (!pwalletdb->Read(std::make_pair(std::string("tx"), wtx.GetHash()), wtxRead))
                state.SkipWithError("read failed");
        }

        state.PauseTiming();
        pwalletdb.reset();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nRecords);
}
BENCHMARK(WalletDBTxRecords)->Unit(benchmark::kMillisecond);

/** A fresh database file opened directly through the library, as the wallet's handles open theirs. */
std::unique_ptr<Db> OpenPlainDb(benchmark::State& state)
{
    // The environment as the wallet opens it.
    if (!bitdb.Open(GetDataDir().string()))
        state.SkipWithError("environment");
    const std::string strFile = "bench-plain-" + std::to_string(nFileCounter++) + ".dat";
    std::unique_ptr<Db> pdb(new Db(bitdb.dbEnvHandle.get(), 0));
    if (pdb->open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_CREATE | DB_THREAD, 0600) != 0)
        state.SkipWithError("open failed");
    return pdb;
}

void ClosePlainDb(std::unique_ptr<Db>& pdb)
{
    pdb->close(0);
    pdb.reset();
    bitdb.dbEnvHandle->txn_checkpoint(0, 0, 0);
}

/** The same records through the library's own interface, serialized and decoded by the caller. */
void BerkeleyDBPlainTxRecords(benchmark::State& state)
{
    DataDir();
    const std::vector<CWalletTx>& vwtx = Transactions();
    std::vector<char> vchBuffer(100000);

    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Db> pdb = OpenPlainDb(state);
        state.ResumeTiming();

        for (const CWalletTx& wtx : vwtx) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
            ssKey << std::make_pair(std::string("tx"), wtx.GetHash());
            ssValue << wtx;
            Dbt datKey(&ssKey[0], ssKey.size());
            Dbt datValue(&ssValue[0], ssValue.size());
            if (pdb->put(nullptr, &datKey, &datValue, 0) != 0)
                state.SkipWithError("put failed");
        }
        CWalletTx wtxRead;
        for (const CWalletTx& wtx : vwtx) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            ssKey << std::make_pair(std::string("tx"), wtx.GetHash());
            Dbt datKey(&ssKey[0], ssKey.size());
            Dbt datValue;
            datValue.set_data(vchBuffer.data());
            datValue.set_ulen(vchBuffer.size());
            datValue.set_flags(DB_DBT_USERMEM);
            if (pdb->get(nullptr, &datKey, &datValue, 0) != 0)
                state.SkipWithError("get failed");
            CDataStream ssValue(vchBuffer.data(), vchBuffer.data() + datValue.get_size(), SER_DISK, CLIENT_VERSION);
            ssValue >> wtxRead;
        }

        state.PauseTiming();
        ClosePlainDb(pdb);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nRecords);
}
BENCHMARK(BerkeleyDBPlainTxRecords)->Unit(benchmark::kMillisecond);

/** The library alone: the records' bytes are made once, and read back as bytes. */
void BerkeleyDBPlainTxBytes(benchmark::State& state)
{
    DataDir();
    const std::vector<CWalletTx>& vwtx = Transactions();
    std::vector<std::pair<CDataStream, CDataStream>> vRecords;
    for (const CWalletTx& wtx : vwtx) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
        ssKey << std::make_pair(std::string("tx"), wtx.GetHash());
        ssValue << wtx;
        vRecords.emplace_back(ssKey, ssValue);
    }
    std::vector<char> vchBuffer(100000);

    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Db> pdb = OpenPlainDb(state);
        state.ResumeTiming();

        for (auto& record : vRecords) {
            Dbt datKey(&record.first[0], record.first.size());
            Dbt datValue(&record.second[0], record.second.size());
            if (pdb->put(nullptr, &datKey, &datValue, 0) != 0)
                state.SkipWithError("put failed");
        }
        for (auto& record : vRecords) {
            Dbt datKey(&record.first[0], record.first.size());
            Dbt datValue;
            datValue.set_data(vchBuffer.data());
            datValue.set_ulen(vchBuffer.size());
            datValue.set_flags(DB_DBT_USERMEM);
            if (pdb->get(nullptr, &datKey, &datValue, 0) != 0)
                state.SkipWithError("get failed");
        }

        state.PauseTiming();
        ClosePlainDb(pdb);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nRecords);
}
BENCHMARK(BerkeleyDBPlainTxBytes)->Unit(benchmark::kMillisecond);

} // namespace

namespace
{
/**
 * Key-pool keys written to a new wallet file: argument 0 the first pool of 1,000 keys a fresh
 * wallet makes (NewKeyPool), 1 a refill of 1,000 keys on top of a full pool (TopUpKeyPool).
 */
void WalletKeyPoolWrites(benchmark::State& state)
{
    DataDir();
    mapArgs["-keypool"] = "1000";
    for (auto _ : state) {
        state.PauseTiming();
        const std::string strFile = "bench-keypool-" + std::to_string(nFileCounter++) + ".dat";
        std::unique_ptr<CWallet> pwallet(new CWallet(strFile));
        bool fFirstRun = false;
        if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
            state.SkipWithError("no wallet file");
        if (state.range(0) == 1)
            pwallet->NewKeyPool();
        state.ResumeTiming();

        bool fOk;
        {
            LOCK(pwallet->cs_wallet);
            fOk = state.range(0) == 0 ? pwallet->NewKeyPool() : pwallet->TopUpKeyPool(2000);
        }
        if (!fOk || pwallet->setKeyPool.size() < 1000)
            state.SkipWithError("the pool was not written");

        state.PauseTiming();
        pwallet.reset();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    mapArgs.erase("-keypool");
}
BENCHMARK(WalletKeyPoolWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

namespace
{
/**
 * One getnewaddress as the dispatcher runs it (cs_main and the wallet's lock held) on a wallet
 * file with a full pool of 100 keys: the pool's top-up by one key, the reserved key kept and
 * its address-book entry written, the log synced. Argument 1, the anchor: each call followed by
 * the checkpoint a write handle's close used to make.
 */
void WalletGetNewAddress(benchmark::State& state)
{
    DataDir();
    // Addresses are written for a network.
    SelectParams(CBaseChainParams::REGTEST);
    mapArgs["-keypool"] = "100";
    const std::string strFile = "bench-newaddress-" + std::to_string(nFileCounter++) + ".dat";
    std::unique_ptr<CWallet> pwallet(new CWallet(strFile));
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        state.SkipWithError("no wallet file");
    pwallet->NewKeyPool();
    CWallet* pwalletBefore = pwalletMain;
    pwalletMain = pwallet.get();
    for (auto _ : state) {
        LOCK2(cs_main, pwallet->cs_wallet);
        const json_spirit::Value address = getnewaddress(json_spirit::Array(), false);
        benchmark::DoNotOptimize(address);
        if (state.range(0) == 1)
            bitdb.dbEnvHandle->txn_checkpoint(0, 0, 0);
    }
    if (pwallet->setKeyPool.size() < 100)
        state.SkipWithError("the pool was not topped up");
    pwalletMain = pwalletBefore;
    pwallet.reset();
    bitdb.Flush(false);
    mapArgs.erase("-keypool");
}
BENCHMARK(WalletGetNewAddress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
} // namespace

namespace
{
/**
 * The wallet step of a first start, as init runs it on a fresh data directory: the environment
 * opened there, the new file loaded, the wallet upgraded to the latest version, the default key
 * taken from the pool (which makes the pool of 1,000 keys), its address-book entry and the best
 * block written. Each iteration has a data directory of its own.
 */
void WalletFirstStart(benchmark::State& state)
{
    const boost::filesystem::path pathBase = DataDir().path;
    SelectParams(CBaseChainParams::REGTEST);
    mapArgs.erase("-keypool");
    // The environment of the shared directory closes, so that each start opens its own.
    bitdb.Flush(true);
    if (bitdb.IsOpen()) {
        state.SkipWithError("a wallet file of another benchmark is still in use");
        return;
    }
    int nDir = 0;
    size_t nPool = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const boost::filesystem::path pathStart = pathBase / ("first-start-" + std::to_string(nDir++));
        boost::filesystem::create_directories(pathStart);
        mapArgs["-datadir"] = pathStart.string();
        ClearDatadirCache();
        state.ResumeTiming();

        std::unique_ptr<CWallet> pwallet(new CWallet("wallet.dat"));
        bool fFirstRun = true;
        if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK || !fFirstRun) {
            state.SkipWithError("the new wallet did not load");
            break;
        }
        pwallet->SetMinVersion(FEATURE_LATEST);
        pwallet->SetMaxVersion(CLIENT_VERSION);
        CPubKey keyDefault;
        if (!pwallet->GetKeyFromPool(keyDefault) || !pwallet->SetDefaultKey(keyDefault) ||
            !pwallet->SetAddressBook(keyDefault.GetID(), "", "receive")) {
            state.SkipWithError("no default key");
            break;
        }
        {
            LOCK(cs_main);
            pwallet->SetBestChain(chainActive.GetLocator());
        }

        state.PauseTiming();
        {
            LOCK(pwallet->cs_wallet);
            nPool = pwallet->setKeyPool.size();
        }
        pwallet.reset();
        bitdb.Flush(true);
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathStart, ec);
        state.ResumeTiming();
    }
    if (nPool < 1000)
        state.SkipWithError("the pool was not made");
    state.counters["pool"] = (double)nPool;
    mapArgs["-datadir"] = pathBase.string();
    ClearDatadirCache();
}
BENCHMARK(WalletFirstStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

namespace
{
CWallet* pwalletCallers = nullptr;

CCriticalSection* CallersWalletLock()
{
    return pwalletCallers ? &pwalletCallers->cs_wallet : nullptr;
}

/**
 * Seconds for nCalls getnewaddress calls through the dispatcher, shared by nCallers threads
 * started together; dWorstMicros is the slowest single call.
 */
double GetNewAddressCalls(int nCallers, int nCalls, double& dWorstMicros, bool& fFailed)
{
    std::atomic<int> nLeft(nCalls);
    std::atomic<bool> fFailedCall(false);
    std::mutex csWorst;
    dWorstMicros = 0;
    std::vector<std::thread> vThreads;
    const auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < nCallers; i++) {
        vThreads.emplace_back([&] {
            double dWorst = 0;
            while (nLeft.fetch_sub(1) > 0) {
                const auto tCall = std::chrono::steady_clock::now();
                try {
                    const json_spirit::Value address = tableRPC.execute("getnewaddress", json_spirit::Array());
                    if (address.type() != json_spirit::str_type)
                        fFailedCall = true;
                } catch (...) {
                    fFailedCall = true;
                }
                dWorst = std::max(dWorst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - tCall).count());
            }
            std::lock_guard<std::mutex> lock(csWorst);
            dWorstMicros = std::max(dWorstMicros, dWorst);
        });
    }
    for (std::thread& thread : vThreads)
        thread.join();
    fFailed = fFailedCall;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

/**
 * getnewaddress from one caller and from four callers at once, each on real threads through the
 * dispatcher in-process (cs_main, then the wallet's lock, as a call from the RPC server takes
 * them), on a wallet file with a full pool of 100 keys. The rounds alternate, so a change in the
 * machine's load touches both alike; "ratio" is four callers' calls per second over one
 * caller's.
 */
void WalletGetNewAddressCallers(benchmark::State& state)
{
    DataDir();
    SelectParams(CBaseChainParams::REGTEST);
    mapArgs["-keypool"] = "100";
    const std::string strFile = "bench-callers-" + std::to_string(nFileCounter++) + ".dat";
    std::unique_ptr<CWallet> pwallet(new CWallet(strFile));
    bool fFirstRun = false;
    if (pwallet->LoadWallet(fFirstRun) != WALLET_LOAD_OK)
        state.SkipWithError("no wallet file");
    pwallet->NewKeyPool();
    static bool fRegistered = false;
    if (!fRegistered) {
        RegisterWalletRPCCommands(tableRPC);
        fRegistered = true;
    }
    CWallet* pwalletBefore = pwalletMain;
    CCriticalSection* (*pfnLockBefore)() = pfnRPCWalletLock;
    pwalletMain = pwallet.get();
    pwalletCallers = pwallet.get();
    pfnRPCWalletLock = &CallersWalletLock;

    const int nCallsPerRound = 100;
    double dOne = 0, dFour = 0, dWorstOne = 0, dWorstFour = 0;
    bool fFailed = false;
    for (auto _ : state) {
        const int nRounds = 3;
        for (int i = 0; i < nRounds && !fFailed; i++) {
            double dWorst = 0;
            bool fRoundFailed = false;
            dOne += GetNewAddressCalls(1, nCallsPerRound, dWorst, fRoundFailed);
            dWorstOne = std::max(dWorstOne, dWorst);
            fFailed |= fRoundFailed;
            dFour += GetNewAddressCalls(4, nCallsPerRound, dWorst, fRoundFailed);
            dWorstFour = std::max(dWorstFour, dWorst);
            fFailed |= fRoundFailed;
        }
    }
    if (fFailed)
        state.SkipWithError("a call failed");
    const double nCalls = (double)nCallsPerRound * 3 * (double)state.iterations();
    state.counters["one_calls_per_s"] = dOne > 0 ? nCalls / dOne : 0;
    state.counters["four_calls_per_s"] = dFour > 0 ? nCalls / dFour : 0;
    state.counters["ratio"] = dFour > 0 ? dOne / dFour : 0;
    state.counters["one_worst_ms"] = dWorstOne / 1000.0;
    state.counters["four_worst_ms"] = dWorstFour / 1000.0;

    pfnRPCWalletLock = pfnLockBefore;
    pwalletCallers = nullptr;
    pwalletMain = pwalletBefore;
    pwallet.reset();
    bitdb.Flush(false);
    mapArgs.erase("-keypool");
}
BENCHMARK(WalletGetNewAddressCallers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
} // namespace
