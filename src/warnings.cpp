/*
 * Tracks competing and invalid chains that carry a lot of work and turns them, with other
 * problems, into warning texts for the user. Reports of a new fork tip or an invalid block update
 * the remembered best candidates, then one shared check compares these with the active tip and
 * sets or clears two flags. The warning query reads those flags later together with the
 * miscellaneous warning and the alerts, so it judges no chain itself. A fatal error takes a
 * separate path that stores its message as the miscellaneous warning and starts the shutdown.
 */
#include "warnings.h"

#include "alert.h"
#include "chain.h"
#include "main.h"
#include "pow.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"

#include <boost/signals2/last_value.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>


CBlockIndex* pindexBestForkTip = nullptr;
CBlockIndex* pindexBestForkBase = nullptr;
CBlockIndex* pindexBestInvalid = nullptr;
bool fLargeWorkForkFound = false;
bool fLargeWorkInvalidChainFound = false;

namespace {
// Divides natural logarithms to get the base-2 one, so a chain work of 1024 is logged as 10. The
// result is a rounded double for the log; comparisons use nChainWork itself.
double Log2Work(const CBlockIndex* pindex)
{
    return std::log(pindex->nChainWork.getdouble()) / std::log(2.0);
}
} // namespace

void CheckForkWarningConditions()
{
    // A fork tip this far behind is no longer a live competitor.
    if (pindexBestForkTip && chainActive.Height() - pindexBestForkTip->nHeight >= FORK_WARNING_MAX_DEPTH)
        pindexBestForkTip = nullptr;

    const CBlockIndex* pindexTip = chainActive.Tip();
    // The margin is strict and measured in the tip's own proof: with equal proof per block, an
    // invalid chain six blocks ahead does not count and one seven ahead does. Without an active
    // tip this is false.
    const bool fInvalidAhead = pindexBestInvalid && pindexTip &&
                               pindexBestInvalid->nChainWork > pindexTip->nChainWork + (GetBlockProof(*pindexTip) * 6);
    if (!pindexBestForkTip && !fInvalidAhead) {
        fLargeWorkForkFound = false;
        fLargeWorkInvalidChainFound = false;
        return;
    }

    // Once the fork flag is set below, later calls skip this alert until a call that finds neither
    // condition clears the flag. The log text is written at each such call.
    if (!fLargeWorkForkFound && pindexBestForkBase && pindexBestForkBase->phashBlock) {
        const std::string strWarning = std::string("'Warning: Large-work fork detected, forking after block ") +
                                       pindexBestForkBase->phashBlock->ToString() + std::string("'");
        CAlert::Notify(strWarning, true);
    }
    if (pindexBestForkTip && pindexBestForkBase && pindexBestForkBase->phashBlock) {
        LogPrintf("CheckForkWarningConditions: Warning: Large valid fork found\n  forking the chain at height %d (%s)\n"
                  "  lasting to height %d (%s).\nChain state database corruption likely.\n",
                  pindexBestForkBase->nHeight, pindexBestForkBase->phashBlock->ToString(),
                  pindexBestForkTip->nHeight, pindexBestForkTip->GetBlockHash().ToString());
        fLargeWorkForkFound = true;
    } else {
        LogPrintf("CheckForkWarningConditions: Warning: Found invalid chain at least ~6 blocks longer than our best chain.\n"
                  "Chain state database corruption likely.\n");
        fLargeWorkInvalidChainFound = true;
    }
}

void CheckForkWarningConditionsOnNewFork(CBlockIndex* pindexForkTip)
{
    // Walk both chains down to the point where they meet.
    CBlockIndex* pfork = pindexForkTip;
    CBlockIndex* plonger = chainActive.Tip();
    // The longer side is lowered to pfork's height before pfork steps back, so both meet at the
    // last common block. With tips at 110 and 105 and a split after 97, pfork ends at 97; if the
    // chains never meet it ends null and nothing is recorded.
    while (pfork && pfork != plonger) {
        while (plonger && plonger->nHeight > pfork->nHeight)
            plonger = plonger->pprev;
        if (pfork == plonger) break;
        pfork = pfork->pprev;
    }

    // With equal proof per block the fork needs eight blocks of its own, since seven only equal
    // the limit. The depth test mirrors the one that drops old tips, so a tip recorded here
    // survives the check that follows.
    if (pfork && (!pindexBestForkTip || pindexForkTip->nHeight > pindexBestForkTip->nHeight) &&
        pindexForkTip->nChainWork - pfork->nChainWork > (GetBlockProof(*pfork) * 7) &&
        chainActive.Height() - pindexForkTip->nHeight < FORK_WARNING_MAX_DEPTH) {
        pindexBestForkTip = pindexForkTip;
        pindexBestForkBase = pfork;
    }

    CheckForkWarningConditions();
}

void InvalidChainFound(CBlockIndex* pindexNew)
{
    // On equal work the block recorded first stays.
    if (!pindexBestInvalid || pindexNew->nChainWork > pindexBestInvalid->nChainWork)
        pindexBestInvalid = pindexNew;

    LogPrintf("InvalidChainFound: invalid block=%s  height=%d  log2_work=%.8g  date=%s\n",
              pindexNew->GetBlockHash().ToString(), pindexNew->nHeight, Log2Work(pindexNew),
              DateTimeStrFormat("%Y-%m-%d %H:%M:%S", pindexNew->GetBlockTime()));
    const CBlockIndex* pindexTip = chainActive.Tip();
    if (pindexTip) {
        LogPrintf("InvalidChainFound:  current best=%s  height=%d  log2_work=%.8g  date=%s\n",
                  pindexTip->GetBlockHash().ToString(), chainActive.Height(), Log2Work(pindexTip),
                  DateTimeStrFormat("%Y-%m-%d %H:%M:%S", pindexTip->GetBlockTime()));
    }
    CheckForkWarningConditions();
}

// Later sources replace earlier ones by priority, but the two targets differ: the miscellaneous
// warning and the alerts reach only the status bar text. Any other target aborts the process.
std::string GetWarnings(const std::string& strTarget)
{
    int nPriority = 0;
    std::string strStatusBar;
    std::string strRPC;

    if (GetBoolArg("-testsafemode", false)) strStatusBar = strRPC = "testsafemode enabled";

    if (!strMiscWarning.empty()) {
        nPriority = 1000;
        strStatusBar = strMiscWarning;
    }

    if (fLargeWorkForkFound) {
        nPriority = 2000;
        strStatusBar = strRPC =
            _("Warning: The network does not appear to fully agree! Some miners appear to be experiencing issues.");
    } else if (fLargeWorkInvalidChainFound) {
        nPriority = 2000;
        strStatusBar = strRPC = _("Warning: We do not appear to fully agree with our peers! You may need to upgrade, "
                                  "or other nodes may need to upgrade.");
    }

    {
        LOCK(cs_mapAlerts);
        for (const auto& item : mapAlerts) {
            const CAlert& alert = item.second;
            // Strictly greater, so an alert of priority 2000 does not displace a chain warning,
            // and among equal alerts the first in map order stays.
            if (alert.AppliesToMe() && alert.nPriority > nPriority) {
                nPriority = alert.nPriority;
                strStatusBar = alert.strStatusBar;
            }
        }
    }

    if (strTarget == "statusbar") return strStatusBar;
    if (strTarget == "rpc") return strRPC;
    std::fprintf(stderr, "GetWarnings() : invalid parameter\n");
    std::abort();
}

// Always returns false, so a caller can return its result directly as its own failure.
bool AbortNode(const std::string& strMessage, const std::string& strUserMessage)
{
    strMiscWarning = strMessage;
    LogPrintf("*** %s\n", strMessage);
    const std::string strText =
        strUserMessage.empty() ? _("Error: A fatal internal error occured, see debug.log for details") : strUserMessage;
    // With no user interface attached the hub writes the message to the log.
    uiInterface.ThreadSafeMessageBox(strText, "", CClientUIInterface::STYLE_ERROR);
    StartShutdown();
    return false;
}
