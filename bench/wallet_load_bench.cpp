// A big wallet's start: a wallet of payments in blocks of 500, grown through the chain harness's
// block road as in the growth benchmark, is written to a wallet file in one batch, closed and
// loaded again as init loads it. Printed: the load, the first getbalance and listtransactions
// "*" 100 on the loaded wallet, and the GUI's transaction table filled for it (offscreen). Beside
// the load, its anchor: the same file's records read through the cursor with no decoding. The
// argument is the wallet's size.

#include "test/chain_harness.h"
#include "wallet_payments.h"

#include "chainparams.h"
#include "db.h"
#include "key.h"
#include "main.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"
#include "walletdb.h"

#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int nPaymentsPerBlock = CWalletPaymentRounds::nPerRound;

double MillisecondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

/** Grows wallet, registered for the chain's transactions, by nWalletTxs payments to scriptWallet. */
bool GrowWallet(CChainHarness& node, CWallet& wallet, const CScript& scriptWallet, int nWalletTxs, std::string& strError)
{
    CWalletPaymentRounds rounds;
    if (!rounds.Start(node, strError))
        return false;
    RegisterValidationInterface(&wallet);
    bool fOk = true;
    for (int nAdded = 0; nAdded < nWalletTxs && fOk; nAdded += nPaymentsPerBlock) {
        CBlock block = node.CreateBlock(rounds.Next(scriptWallet));
        SetMockTime(block.GetBlockTime());
        fOk = node.ProcessBlock(block) && node.Tip()->GetBlockHash() == block.GetHash();
        if (!fOk)
            strError = "a block was refused";
    }
    UnregisterValidationInterface(&wallet);
    SetMockTime(0);
    return fOk;
}

QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench_tolva";
    static char* argv[] = {arg0, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

void BM_WalletLoadOfBlocksOf500(benchmark::State& state)
{
    const int nWalletTxs = (int)state.range(0);
    App();
    for (auto _ : state) {
        CChainHarness node;
        fCheckBlockIndex = false;
        // The wallet environment opens in the harness's data directory.
        bitdb.Flush(true);
        if (bitdb.IsOpen()) {
            state.SkipWithError("a wallet file of another benchmark is still in use");
            return;
        }
        CKey key;
        key.MakeNewKey(true);
        const CScript scriptWallet = GetScriptForDestination(key.GetPubKey().GetID());
        const std::string strFile = "bench-load.dat";
        {
            CWallet walletGrown;
            walletGrown.AddKeyPubKey(key, key.GetPubKey());
            std::string strError;
            if (!GrowWallet(node, walletGrown, scriptWallet, nWalletTxs, strError)) {
                state.SkipWithError(strError.c_str());
                return;
            }
            // The file as a wallet that took these payments one by one leaves it.
            CDBCheckpointBatch batch;
            CWalletDB walletdb(strFile, "cr+");
            bool fWritten = walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(GetTime())) &&
                            walletdb.WriteDefaultKey(key.GetPubKey());
            LOCK2(cs_main, walletGrown.cs_wallet);
            for (const std::pair<const uint256, CWalletTx>& item : walletGrown.mapWallet)
                fWritten = fWritten && walletdb.WriteTx(item.first, item.second);
            fWritten = fWritten && walletdb.WriteOrderPosNext(walletGrown.nOrderPosNext) &&
                       walletdb.WriteBestBlock(chainActive.GetLocator());
            if (!fWritten) {
                state.SkipWithError("the wallet file was not written");
                return;
            }
        }
        bitdb.Flush(false);

        // The anchor: every record of the file read through a cursor, undecoded.
        auto t = std::chrono::steady_clock::now();
        size_t nRecords = 0;
        {
            CWalletDB walletdb(strFile, "r");
            Dbc* pcursor = walletdb.GetCursor();
            if (pcursor != nullptr) {
                while (true) {
                    CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
                    if (walletdb.ReadAtCursor(pcursor, ssKey, ssValue) != 0)
                        break;
                    nRecords++;
                }
                pcursor->close();
            }
        }
        state.counters["read_records_ms"] = MillisecondsSince(t);
        bitdb.Flush(false);

        // The load, as init makes it.
        t = std::chrono::steady_clock::now();
        std::unique_ptr<CWallet> pwallet(new CWallet(strFile));
        bool fFirstRun = false;
        const int nLoad = pwallet->LoadWallet(fFirstRun);
        state.counters["load_ms"] = MillisecondsSince(t);
        if (nLoad != WALLET_LOAD_OK || pwallet->mapWallet.size() != (size_t)nWalletTxs || nRecords < (size_t)nWalletTxs) {
            state.SkipWithError("the wallet did not load");
            return;
        }

        t = std::chrono::steady_clock::now();
        const CAmount nBalance = pwallet->GetBalance();
        state.counters["getbalance_first_ms"] = MillisecondsSince(t);

        CWallet* pwalletBefore = pwalletMain;
        pwalletMain = pwallet.get();
        json_spirit::Array params;
        params.push_back("*");
        params.push_back(100);
        size_t nListed;
        t = std::chrono::steady_clock::now();
        {
            LOCK2(cs_main, pwallet->cs_wallet);
            nListed = listtransactions(params, false).get_array().size();
        }
        state.counters["listtransactions_100_first_ms"] = MillisecondsSince(t);
        t = std::chrono::steady_clock::now();
        {
            LOCK2(cs_main, pwallet->cs_wallet);
            nListed = std::min(nListed, listtransactions(params, false).get_array().size());
        }
        state.counters["listtransactions_100_ms"] = MillisecondsSince(t);
        pwalletMain = pwalletBefore;

        // The GUI's model of the wallet: its transaction table is filled as it is made.
        t = std::chrono::steady_clock::now();
        int nRows = 0;
        {
            WalletModel model(pwallet.get(), nullptr);
            if (QTimer* timer = model.findChild<QTimer*>())
                timer->stop();
            nRows = model.getTransactionTableModel()->rowCount();
            state.counters["gui_table_ms"] = MillisecondsSince(t);
        }

        pwallet.reset();
        bitdb.Flush(true);
        bitdb.Close();
        if (nBalance != (CAmount)nWalletTxs * 100 || nListed != 100 || nRows != nWalletTxs)
            state.SkipWithError("wrong balance, history page or table");
    }
}

} // namespace

BENCHMARK(BM_WalletLoadOfBlocksOf500)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
