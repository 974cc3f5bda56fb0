#ifndef TOLVA_TEST_NODE_HARNESS_H
#define TOLVA_TEST_NODE_HARNESS_H

/**
 * A whole node for tests, started and stopped as the desktop program's core thread does it:
 * AppInit2 with a thread group, then interrupt and join, then Shutdown. The message boxes the
 * node raises are answered by the harness (OK or Abort, as set) and recorded.
 *
 * Start-up runs at most once per process and leaves process-wide state behind (the data-directory
 * lock, signal handlers, the file mask), so a test runs each harness in a process of its own:
 * inside EXPECT_EXIT with the "threadsafe" death-test style, which starts a fresh copy of the
 * test program. The data directory is a temporary one that the test passes in and removes.
 */

#include "chainparams.h"
#include "init.h"
#include "main.h"
#include "pow.h"
#include "primitives/block.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "validationstate.h"

#include <boost/filesystem.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/thread.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CNodeHarness
{
public:
    static constexpr const char* ABSENT = "(absent)";

    struct Box {
        std::string strMessage;
        std::string strCaption;
        unsigned int nStyle;
    };

    /** Every box the node raised, in order. */
    std::vector<Box> vBoxes;
    /** The answer to a box with an Abort button (the rebuild question): true is OK. */
    bool fAnswerRebuild = true;
    /** Called while a box is open, before it is answered. */
    std::function<void(const Box&)> fnOnBox;

    /**
     * Selects the regression-test network and sets the options: -datadir=pathDataDir, no
     * listening socket and no DNS unless the test sets them, then mapOptions ("-name" -> value;
     * the value ABSENT leaves the option unset, also -listen and -dns).
     */
    CNodeHarness(const boost::filesystem::path& pathDataDir, const std::map<std::string, std::string>& mapOptions)
    {
        SelectParams(CBaseChainParams::REGTEST);
        mapArgs["-datadir"] = pathDataDir.string();
        mapArgs["-listen"] = "0";
        mapArgs["-dns"] = "0";
        for (const auto& item : mapOptions) {
            if (item.second == ABSENT) {
                mapArgs.erase(item.first);
                mapMultiArgs.erase(item.first);
                continue;
            }
            mapArgs[item.first] = item.second;
            mapMultiArgs[item.first].push_back(item.second);
        }
        ClearDatadirCache();
        connBox = uiInterface.ThreadSafeMessageBox.connect(
            [this](const std::string& message, const std::string& caption, unsigned int style) {
                Box box{message, caption, style};
                vBoxes.push_back(box);
                if (fnOnBox) fnOnBox(box);
                if (style & CClientUIInterface::STYLE_BUTTON_ABORT) return fAnswerRebuild;
                return (style & CClientUIInterface::STYLE_MODAL) != 0;
            });
    }

    ~CNodeHarness() { Stop(); }

    CNodeHarness(const CNodeHarness&) = delete;
    CNodeHarness& operator=(const CNodeHarness&) = delete;

    /** AppInit2 on the calling thread; its result. */
    bool Start()
    {
        fStarted = true;
        return AppInit2(threadGroup);
    }

    /** Interrupts and joins every worker thread and shuts down; safe to call twice. */
    void Stop()
    {
        if (!fStarted || fStopped) return;
        fStopped = true;
        threadGroup.interrupt_all();
        threadGroup.join_all();
        Shutdown();
    }

    /** The text of the last error box, or "" when none was raised. */
    std::string LastError() const
    {
        for (auto it = vBoxes.rbegin(); it != vBoxes.rend(); ++it)
            if (it->nStyle == CClientUIInterface::STYLE_ERROR) return it->strMessage;
        return "";
    }

    /** Waits (at most nTimeoutMs) until the import thread has finished its work; false on time-out. */
    static bool WaitForImport(int64_t nTimeoutMs = 20000)
    {
        for (int64_t n = 0; n < nTimeoutMs / 10; n++) {
            if (!fReindex && !fImporting) return true;
            MilliSleep(10);
        }
        return false;
    }

    /** Mines one proof-of-work block on the tip through the block road; false when it is refused. */
    static bool MineBlock()
    {
        CBlock block;
        {
            LOCK(cs_main);
            const CBlockIndex* pprev = chainActive.Tip();
            if (pprev == nullptr) return false;
            CMutableTransaction coinbase;
            coinbase.vin.resize(1);
            coinbase.vin[0].prevout.SetNull();
            coinbase.vin[0].scriptSig = CScript() << (int64_t)(pprev->nHeight + 1) << (int64_t)GetTimeMicros();
            coinbase.vout.resize(1);
            coinbase.vout[0].scriptPubKey = CScript() << OP_TRUE;
            coinbase.vout[0].nValue = 1 * COIN;
            block.vtx.push_back(CTransaction(coinbase));
            block.hashPrevBlock = pprev->GetBlockHash();
            block.nTime = std::max<int64_t>(pprev->GetMedianTimePast() + 1, pprev->GetBlockTime() + Params().TargetSpacing());
            block.nBits = GetNextWorkRequired(pprev, &block);
            block.nNonce = 0;
            block.hashMerkleRoot = block.BuildMerkleTree();
        }
        while (!CheckProofOfWork(block.GetHash(), block.nBits))
            block.nNonce++;
        CValidationState state;
        return ProcessNewBlock(state, nullptr, &block);
    }

    static int Height()
    {
        LOCK(cs_main);
        return chainActive.Height();
    }

private:
    boost::thread_group threadGroup;
    boost::signals2::scoped_connection connBox;
    bool fStarted = false;
    bool fStopped = false;
};

#endif // TOLVA_TEST_NODE_HARNESS_H
