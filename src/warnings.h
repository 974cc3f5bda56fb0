#ifndef TOLVA_WARNINGS_H
#define TOLVA_WARNINGS_H

/**
 * Chain warnings and node abort. The node watches for a competing chain of considerable work it
 * has not adopted and for an invalid chain with clearly more work than its own; together with
 * strMiscWarning (util.h) and the alerts in force these make up the warning text of the status
 * bar and of the RPC commands. AbortNode handles a fatal local failure.
 *
 * The fork state below is read and written under cs_main; every caller of the fork functions
 * holds it. GetWarnings may be called from any thread.
 */

#include <string>

class CBlockIndex;

/** Tip and fork point of the largest competing fork seen; both null when none. */
extern CBlockIndex* pindexBestForkTip;
extern CBlockIndex* pindexBestForkBase;
/** The failed block-index entry with the most chain work; null when none. */
extern CBlockIndex* pindexBestInvalid;
/** A large-work competing fork is being warned about. */
extern bool fLargeWorkForkFound;
/** An invalid chain with clearly more work is being warned about. */
extern bool fLargeWorkInvalidChainFound;

/** A fork tip this many blocks or more below the active tip is forgotten. */
static const int FORK_WARNING_MAX_DEPTH = 72;

/**
 * Re-evaluates the two warning flags against the active chain, and runs -alertnotify once per
 * large-work fork episode. Caller holds cs_main.
 */
void CheckForkWarningConditions();

/**
 * Records pindexForkTip as the best fork when it is higher than the recorded one, has more than
 * seven block proofs of work beyond its fork point and lies fewer than 72 blocks below the
 * active tip; then CheckForkWarningConditions. Caller holds cs_main.
 */
void CheckForkWarningConditionsOnNewFork(CBlockIndex* pindexForkTip);

/** Notes a newly failed entry (kept as pindexBestInvalid when it has the most work), logs it
 * beside the active tip, then CheckForkWarningConditions. Caller holds cs_main. */
void InvalidChainFound(CBlockIndex* pindexNew);

/**
 * The warning text for strTarget: "statusbar" (misc warning, fork warnings, alerts by priority)
 * or "rpc" (fork warnings only). Any other target is a programming error and stops the process.
 */
std::string GetWarnings(const std::string& strTarget);

/**
 * A fatal local failure: makes strMessage the status warning, logs it, shows a modal error box
 * (strUserMessage, or a generic text when empty) and requests shutdown. Safe from any thread;
 * with no user interface attached the box is only logged. Always returns false.
 */
bool AbortNode(const std::string& strMessage, const std::string& strUserMessage = "");

#endif // TOLVA_WARNINGS_H
