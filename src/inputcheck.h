#ifndef TOLVA_INPUTCHECK_H
#define TOLVA_INPUTCHECK_H

/**
 * Checks of a transaction against the coins it spends, its application to a coins view, and
 * the script checks of a block worked off in parallel. Callers of CheckInputs and UpdateCoins
 * hold cs_main.
 */

#include "checkqueue.h"
#include "script/script.h"
#include "script/script_error.h"

#include <cstdint>
#include <vector>

class CCoins;
class CCoinsViewCache;
class CTransaction;
class CTxUndo;
class CValidationState;

/** The script-flag bits whose failure makes a transaction invalid (VERIFY_P2SH). */
static const unsigned int MANDATORY_VERIFY_FLAGS = 0x01;
/** The standard bits that are policy only: a failure under them alone is not a rule violation (0xD6). */
static const unsigned int NON_MANDATORY_VERIFY_FLAGS = 0xD6;

/**
 * One signature-script verification: input nIn of the spending transaction against a copy of
 * the output script it spends. The spending transaction is referenced, not copied, and must
 * outlive the job. Jobs are moved by swap.
 */
class CScriptCheck
{
private:
    CScript scriptPubKey;
    const CTransaction* ptxTo;
    unsigned int nIn;
    unsigned int nFlags;
    bool cacheStore;
    ScriptError_t error;

public:
    CScriptCheck() : ptxTo(nullptr), nIn(0), nFlags(0), cacheStore(false), error(SERR_GENERIC) {}

    /** txFromIn holds the spent output (index from the input's outpoint), which must exist. */
    CScriptCheck(const CCoins& txFromIn, const CTransaction& txToIn, unsigned int nInIn, unsigned int nFlagsIn,
                 bool cacheIn);

    /** Verifies the input; false (logged) on failure, with the reason kept for GetScriptError. */
    bool operator()();

    void swap(CScriptCheck& check);

    /** The interpreter's verdict of the last run; SERR_GENERIC ("unknown error") before any. */
    ScriptError_t GetScriptError() const { return error; }
};

/**
 * Whether tx may spend its inputs in the view inputs, whose best block must be in the block
 * index (the parent of the block being built or connected). A coinbase passes at once. The cheap
 * checks (inputs present, maturity, value ranges, fee) run for every input before any script:
 * with fScriptChecks the scripts are then verified under flags, at once, or, with pvChecks, as
 * jobs appended to *pvChecks for the caller to run (tx must then outlive them). A failure is
 * recorded in state and gives false; a transaction never makes this throw.
 */
bool CheckInputs(const CTransaction& tx, CValidationState& state, const CCoinsViewCache& inputs, bool fScriptChecks,
                 unsigned int flags, bool cacheStore, std::vector<CScriptCheck>* pvChecks = nullptr);

/**
 * Applies tx at height nHeight: spends its inputs in inputs, recording each spent output in
 * txundo (which receives one entry per input), and stores its own outputs. The inputs must have
 * passed CheckInputs; a spend that fails stops the process. state is not used.
 */
void UpdateCoins(const CTransaction& tx, CValidationState& state, CCoinsViewCache& inputs, CTxUndo& txundo,
                 int nHeight);

/**
 * The coin age of tx's inputs at time nTxTime, in coin-days in compact form: the value of each
 * input whose block is at least nStakeMinAge old, times its age. Inputs whose transaction or
 * block cannot be found are skipped (logged). Always true. Takes cs_main.
 */
bool GetCoinAge(const CTransaction& tx, unsigned int nTxTime, uint64_t& nCoinAge);

/** The queue the script-check threads serve (batches of at most 128 jobs). */
extern CCheckQueue<CScriptCheck> scriptcheckqueue;

/** Body of one script-check worker thread ("tolva-scriptch"); ends only by interruption. */
void ThreadScriptCheck();

#endif // TOLVA_INPUTCHECK_H
