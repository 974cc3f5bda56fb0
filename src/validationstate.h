#ifndef TOLVA_VALIDATIONSTATE_H
#define TOLVA_VALIDATIONSTATE_H

/**
 * The outcome of one transaction or block check. A failed check fills the state with a reject
 * code, a short reason token, a misbehaviour score for the sending peer and, for blocks, whether
 * the failure may come from damaged data; then it returns false. A failure of the node itself
 * puts the state into error mode. One state per check; not shared between threads.
 */

#include <string>

/** Reject codes, one byte, sent to peers in "reject" messages. */
static const unsigned char REJECT_MALFORMED = 0x01;
static const unsigned char REJECT_BROKEN_RULE = 0x10;
static const unsigned char REJECT_OUTDATED = 0x11;
static const unsigned char REJECT_DUPLICATE = 0x12;
static const unsigned char REJECT_POLICY = 0x40;
static const unsigned char REJECT_LOW_FEE = 0x42;
static const unsigned char REJECT_CHECKPOINT_FORK = 0x43;

class CValidationState
{
private:
    enum mode_state {
        STATE_VALID,   //! nothing failed
        STATE_INVALID, //! the object broke a rule
        STATE_ERROR,   //! the node itself failed
    } nMode;
    int nMisbehaviour;
    std::string strReason;
    unsigned char chCode;
    bool fMaybeCorrupt;

public:
    CValidationState() : nMode(STATE_VALID), nMisbehaviour(0), chCode(0), fMaybeCorrupt(false) {}

    /**
     * Records a rule failure: code, reason and corruption flag always overwrite the stored ones;
     * unless the state is in error mode, nScore is added and the state becomes invalid.
     * Returns ret, so a check can return the call directly.
     */
    bool Penalize(int nScore, bool ret, unsigned char chCodeIn = 0, const std::string& strReasonIn = "",
                  bool fMaybeCorruptIn = false)
    {
        chCode = chCodeIn;
        strReason = strReasonIn;
        fMaybeCorrupt = fMaybeCorruptIn;
        if (nMode == STATE_ERROR) return ret;
        nMisbehaviour += nScore;
        nMode = STATE_INVALID;
        return ret;
    }
    /** A failure an honest peer may cause: Penalize with score 0. */
    bool Invalid(bool ret = false, unsigned char chCodeIn = 0, const std::string& strReasonIn = "")
    {
        return Penalize(0, ret, chCodeIn, strReasonIn);
    }
    /** Puts the state into error mode; a state still valid takes strReasonIn. Returns false. */
    bool MarkError(const std::string& strReasonIn)
    {
        if (nMode == STATE_VALID) strReason = strReasonIn;
        nMode = STATE_ERROR;
        return false;
    }
    /** A fatal local failure: AbortNode (warning text, log, message box, shutdown), then MarkError. */
    bool Abort(const std::string& strMessage);

    // The names some callers know these by.
    bool DoS(int nScore, bool ret, unsigned char chCodeIn = 0, const std::string& strReasonIn = "",
             bool fMaybeCorruptIn = false)
    {
        return Penalize(nScore, ret, chCodeIn, strReasonIn, fMaybeCorruptIn);
    }
    bool Error(const std::string& strReasonIn) { return MarkError(strReasonIn); }

    bool IsOk() const { return nMode == STATE_VALID; }
    bool IsRejected() const { return nMode == STATE_INVALID; }
    /** Whether the state is invalid; writes the accumulated score into nScoreOut either way. */
    bool IsRejected(int& nScoreOut) const
    {
        nScoreOut = nMisbehaviour;
        return IsRejected();
    }
    bool IsFailed() const { return nMode == STATE_ERROR; }
    bool MaybeCorrupt() const { return fMaybeCorrupt; }
    unsigned char GetCode() const { return chCode; }
    std::string GetReason() const { return strReason; }
};

#endif // TOLVA_VALIDATIONSTATE_H
