// Blocks arriving at a node whose window shows a large wallet: the real wallet model, its
// transaction table, the history page and the overview page (offscreen platform), on an
// in-process regression-test chain. The wallet first grows by rounds of payments
// (one history row and one coin each) to the size asked for, then takes the coinbases of as many
// blocks as mature (immature rows, as a staking wallet has from its stakes). While blocks then
// arrive on a node thread, one every 300 ms, a poller asks for the block count under cs_main as
// getblockcount does, and the window's thread runs its event loop with its real timers. The
// window shows the overview, as it starts, or the overview and the history page side by side.
//
// Printed per run: the worst, the 99th percentile and the mean wait of the poller for cs_main and
// the count of waits over 20 ms, of the calls made while the window works and the node connects
// the blocks (a call overlapping the making of a block, the benchmark's own mining, is left out
// and only counted), the window thread's CPU
// time per block (all its work: the poll, the models' updates, the pages' painting), its longest
// stall (the largest lateness of a 5 ms timer), and the node thread's time per block. The second
// argument 0 is the anchor: the same blocks with no window at all. The long run (third argument
// 1000) prints the process's resident size and CPU time per 100 blocks, which stay flat when
// nothing grows with the blocks but the rows they add.

#include "test/chain_harness.h"
#include "wallet_payments.h"

#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "qt/windowlockhold.h"

#include "chainparams.h"
#include "main.h"
#include "script/standard.h"
#include "sync.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ClockMillis(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/** The resident set size in KB, from /proc. */
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

/** The models' debug lines would be most of the run's output. */
void QuietDebugLines(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

/** The application object, made once and left to the end of the process as the program does. */
QApplication* WindowApp()
{
    static QApplication* app = nullptr;
    if (!app) {
        qInstallMessageHandler(QuietDebugLines);
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char arg0[] = "bench_tolva";
        static char* argv[] = {arg0, nullptr};
        app = new QApplication(argc, argv);
        QApplication::setOrganizationName("TolvaBench");
        QApplication::setApplicationName("window_block_bench");
    }
    return app;
}

void BM_WindowBlocks(benchmark::State& state)
{
    const int nWalletTxs = (int)state.range(0);
    // 0: no window; 1: the models and both pages, the overview shown as the window starts (the
    // history page built and hidden, as in the window's stack of pages); 2: both pages shown.
    const int nWindow = (int)state.range(1);
    const bool fWindow = nWindow != 0;
    const int nBlocks = (int)state.range(2);
    const int nSpacingMs = nBlocks > 100 ? 100 : 300;
    WindowApp();
    for (auto _ : state) {
        CChainHarness node;
        fCheckBlockIndex = false;
        CWallet wallet;
        const CScript scriptWallet = GetScriptForDestination(NewWalletKey(wallet));
        CWalletPaymentRounds rounds;
        std::string strError;
        if (!rounds.Start(node, strError)) {
            state.SkipWithError(strError.c_str());
            return;
        }
        RegisterValidationInterface(&wallet);
        for (int nAdded = 0; nAdded < nWalletTxs; nAdded += CWalletPaymentRounds::nPerRound) {
            CBlock block = node.CreateBlock(rounds.Next(scriptWallet));
            SetMockTime(block.GetBlockTime());
            if (!node.ProcessBlock(block)) {
                state.SkipWithError("a payment block was refused");
                return;
            }
        }
        // The rewards of the blocks to come, and as many before them as are still immature. At
        // twice the target spacing the work of a block stays at the network's limit, so that
        // mining the blocks to come (under cs_main) does not grow along the run.
        node.nWorkSpacing = 2 * Params().TargetSpacing();
        node.scriptCoinbase = scriptWallet;
        for (int i = 0; i < Params().CoinbaseMaturity(); i++) {
            CBlock block = node.CreateBlock();
            SetMockTime(block.GetBlockTime());
            node.ProcessBlock(block);
        }

        CWallet* pwalletBefore = pwalletMain;
        pwalletMain = &wallet;
        std::unique_ptr<OptionsModel> options;
        std::unique_ptr<WalletModel> model;
        std::unique_ptr<TransactionView> history;
        std::unique_ptr<OverviewPage> overview;
        if (fWindow) {
            options.reset(new OptionsModel());
            model.reset(new WalletModel(&wallet, options.get()));
            history.reset(new TransactionView());
            history->setModel(model.get());
            history->resize(1024, 600);
            if (nWindow == 2)
                history->show();
            overview.reset(new OverviewPage());
            overview->setWalletModel(model.get());
            overview->resize(1024, 640);
            overview->show();
            // The first poll and paint of the grown wallet are not part of the blocks' cost.
            QEventLoop settle;
            QTimer::singleShot(800, &settle, &QEventLoop::quit);
            settle.exec();
        }

        std::atomic<bool> fDone(false);
        // Odd while the node thread makes a block. Making it (a miner's work, under cs_main) is
        // the benchmark's own doing, not the node's nor the window's: a call whose wait overlaps
        // it says nothing about the window and is left out of the figures (and counted).
        std::atomic<unsigned> nMakingSeq(0);
        long nLeftOut = 0;
        std::mutex csWaits;
        double dWorstWaitMs = 0, dSumWaitMs = 0;
        long nWaits = 0;
        std::vector<double> vWaits;
        std::thread poller([&]() {
            while (!fDone) {
                const unsigned nSeqBefore = nMakingSeq.load();
                const auto t = std::chrono::steady_clock::now();
                int nHeight;
                {
                    LOCK(cs_main);
                    nHeight = chainActive.Height();
                }
                (void)nHeight;
                const double dWait = Millis(std::chrono::steady_clock::now() - t);
                const unsigned nSeqAfter = nMakingSeq.load();
                {
                    std::lock_guard<std::mutex> guard(csWaits);
                    if ((nSeqBefore & 1) || nSeqAfter != nSeqBefore) {
                        nLeftOut++;
                    } else {
                        dWorstWaitMs = std::max(dWorstWaitMs, dWait);
                        dSumWaitMs += dWait;
                        nWaits++;
                        vWaits.push_back(dWait);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

        QEventLoop loop;
        double dWorstLatenessMs = 0;
        auto tTick = std::chrono::steady_clock::now();
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&]() {
            const auto tNow = std::chrono::steady_clock::now();
            dWorstLatenessMs = std::max(dWorstLatenessMs, Millis(tNow - tTick) - 5);
            tTick = tNow;
        });
        ticker.start();

        // The window's longest hold of the chain and wallet locks while the blocks arrive, by place.
        std::map<std::string, double> mapWorstHoldMs;
        CWindowLockHold::SetListener([&](const char* pszPlace, double dMillis) {
            double& dWorst = mapWorstHoldMs[pszPlace];
            dWorst = std::max(dWorst, dMillis);
        });

        std::atomic<bool> fOk(true);
        double dNodeMs = 0;
        // Per 100 blocks: the resident size, the process's CPU time, the window thread's CPU
        // time and the node thread's time connecting the blocks (the making of the blocks, a
        // miner's work, is the rest of the process's time).
        struct Slice {
            long nRssKb;
            double dCpuMs;
            double dWindowCpuMs;
            double dNodeMs;
        };
        std::vector<Slice> vSlices;
        clockid_t clockWindow;
        pthread_getcpuclockid(pthread_self(), &clockWindow);
        std::thread nodeThread([&]() {
            for (int i = 0; i < nBlocks && fOk; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(nSpacingMs));
                nMakingSeq++;
                CBlock block = node.CreateBlock();
                nMakingSeq++;
                SetMockTime(block.GetBlockTime());
                const auto t = std::chrono::steady_clock::now();
                if (!node.ProcessBlock(block))
                    fOk = false;
                dNodeMs += Millis(std::chrono::steady_clock::now() - t);
                if ((i + 1) % 100 == 0)
                    vSlices.push_back({ResidentKb(), ClockMillis(CLOCK_PROCESS_CPUTIME_ID), ClockMillis(clockWindow), dNodeMs});
            }
            // One more poll's time for the last block to reach the window.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        const double dGuiCpuStart = ClockMillis(CLOCK_THREAD_CPUTIME_ID);
        const long nRssStart = ResidentKb();
        const double dCpuStart = ClockMillis(CLOCK_PROCESS_CPUTIME_ID);
        loop.exec();
        const double dGuiCpuMs = ClockMillis(CLOCK_THREAD_CPUTIME_ID) - dGuiCpuStart;
        CWindowLockHold::SetListener(CWindowLockHold::Listener());
        nodeThread.join();
        fDone = true;
        poller.join();
        ticker.stop();

        overview.reset();
        history.reset();
        model.reset();
        options.reset();
        pwalletMain = pwalletBefore;
        UnregisterValidationInterface(&wallet);
        SetMockTime(0);
        if (!fOk) {
            state.SkipWithError("a block was refused");
            return;
        }
        state.counters["rows"] = (double)wallet.mapWallet.size();
        state.counters["getblockcount_worst_ms"] = dWorstWaitMs;
        state.counters["getblockcount_left_out"] = (double)nLeftOut;
        state.counters["getblockcount_mean_ms"] = nWaits ? dSumWaitMs / nWaits : 0;
        if (!vWaits.empty()) {
            std::sort(vWaits.begin(), vWaits.end());
            state.counters["getblockcount_p99_ms"] = vWaits[vWaits.size() * 99 / 100];
            state.counters["getblockcount_over_20ms"] = (double)(vWaits.end() - std::upper_bound(vWaits.begin(), vWaits.end(), 20.0));
        }
        state.counters["window_cpu_ms_per_block"] = dGuiCpuMs / nBlocks;
        state.counters["window_worst_stall_ms"] = dWorstLatenessMs;
        state.counters["node_ms_per_block"] = dNodeMs / nBlocks;
        double dWorstHoldMs = 0;
        for (const auto& item : mapWorstHoldMs) {
            dWorstHoldMs = std::max(dWorstHoldMs, item.second);
            std::printf("window lock hold, %s: worst %.2f ms\n", item.first.c_str(), item.second);
        }
        std::fflush(stdout);
        state.counters["window_lock_worst_ms"] = dWorstHoldMs;
        if (!vSlices.empty()) {
            Slice before{nRssStart, dCpuStart, dGuiCpuStart, 0};
            for (size_t i = 0; i < vSlices.size(); i++) {
                const Slice& now = vSlices[i];
                std::printf("blocks %4d-%4d: RSS %ld KB (%+ld KB), CPU %.0f ms, window thread %.0f ms, connecting %.0f ms\n",
                            (int)(i * 100 + 1), (int)((i + 1) * 100), now.nRssKb, now.nRssKb - before.nRssKb,
                            now.dCpuMs - before.dCpuMs, now.dWindowCpuMs - before.dWindowCpuMs, now.dNodeMs - before.dNodeMs);
                before = now;
            }
            std::fflush(stdout);
        }
    }
}

} // namespace

// Arguments: wallet transactions (one row and one coin each), the window (0 none, 1 the overview
// shown, 2 the overview and the history shown), blocks.
BENCHMARK(BM_WindowBlocks)
    ->Args({10000, 1, 20})
    ->Args({10000, 2, 20})
    ->Args({10000, 0, 20})
    ->Args({100000, 1, 20})
    ->Args({100000, 2, 20})
    ->Args({100000, 0, 20})
    ->Args({10000, 1, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
