#include "policy.h"

#include "coins.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/standard.h"
#include "serialize.h"
#include "sync.h"
#include "txmempool.h"
#include "txverify.h"

#include <utility>
#include <vector>

namespace {
/** Assumed size of the input that will later spend an output. */
const unsigned int DUST_SPEND_INPUT_SIZE = 148;
/** An output is dust below this many times the relay fee of it and its spending input. */
const CAmount DUST_RELAY_FACTOR = 3;
} // namespace

bool IsDust(const CTxOut& txout)
{
    const size_t nSize = ::GetSerializeSize(txout, SER_DISK, 0) + DUST_SPEND_INPUT_SIZE;
    return txout.nValue < DUST_RELAY_FACTOR * minRelayTxFee.GetFee(nSize);
}

bool IsStandardTx(const CTransaction& tx, std::string& reason)
{
    if (tx.nVersion != 1) {
        reason = "version";
        return false;
    }

    // Judged for the next block, by the adjusted time.
    if (!CheckFinalTx(tx, -1)) {
        reason = "non-final";
        return false;
    }

    if (::GetSerializeSize(tx, SER_NETWORK, 1) >= MAX_STANDARD_TX_SIZE) {
        reason = "tx-size";
        return false;
    }

    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            reason = "scriptsig-size";
            return false;
        }
        if (!txin.scriptSig.IsPushOnly()) {
            reason = "scriptsig-not-pushonly";
            return false;
        }
    }

    unsigned int nDataOut = 0;
    txnouttype whichType;
    for (const CTxOut& txout : tx.vout) {
        if (!::IsStandard(txout.scriptPubKey, whichType)) {
            reason = "scriptpubkey";
            return false;
        }
        if (whichType == TXOUT_NULLDATA) {
            nDataOut++;
        } else if (whichType == TXOUT_MULTISIG && !fIsBareMultisigStd) {
            reason = "bare-multisig";
            return false;
        } else if (IsDust(txout)) {
            reason = "dust";
            return false;
        }
    }

    if (nDataOut > 1) {
        reason = "multi-op-return";
        return false;
    }
    return true;
}

bool AreInputsStandard(const CTransaction& tx, const CCoinsViewCache& inputs)
{
    if (tx.IsCoinBase()) return true;

    for (const CTxIn& txin : tx.vin) {
        const CScript& prevScript = inputs.GetOutputFor(txin).scriptPubKey;

        std::vector<std::vector<unsigned char>> vSolutions;
        txnouttype whichType;
        if (!Solver(prevScript, whichType, vSolutions)) return false;
        int nArgsExpected = ScriptSigArgsExpected(whichType, vSolutions);
        if (nArgsExpected < 0) return false;

        // The signature script alone, with a checker that accepts no signature: only the
        // shape of what it leaves on the stack matters here.
        std::vector<std::vector<unsigned char>> stack;
        if (!EvalScript(stack, txin.scriptSig, 0, BaseSignatureChecker(), nullptr)) return false;

        if (whichType == TXOUT_SCRIPTHASH) {
            if (stack.empty()) return false;
            const CScript subscript(stack.back().begin(), stack.back().end());
            std::vector<std::vector<unsigned char>> vSolutions2;
            txnouttype whichType2;
            if (!Solver(subscript, whichType2, vSolutions2)) {
                // An unknown redeem script is allowed within the sigop limit; its item count
                // cannot be checked, but the inputs after it still are.
                if (subscript.GetSigOpCount(true) > MAX_P2SH_SIGOPS) return false;
                continue;
            }
            const int nArgsRedeem = ScriptSigArgsExpected(whichType2, vSolutions2);
            if (nArgsRedeem < 0) return false;
            nArgsExpected += nArgsRedeem;
        }

        if (stack.size() != (unsigned int)nArgsExpected) return false;
    }
    return true;
}

CAmount GetMinRelayFee(const CTransaction& tx, unsigned int nBytes, bool fAllowFree)
{
    {
        double dPriorityDelta = 0;
        CAmount nFeeDelta = 0;
        LOCK(mempool.cs);
        mempool.ApplyDeltas(tx.GetHash(), dPriorityDelta, nFeeDelta);
        if (dPriorityDelta > 0 || nFeeDelta > 0) return 0;
    }

    CAmount nMinFee = minRelayTxFee.GetFee(nBytes);
    if (fAllowFree && nBytes < FREE_RELAY_SIZE_LIMIT) nMinFee = 0;
    if (!MoneyRange(nMinFee)) nMinFee = MaxMoneyOut();
    return nMinFee;
}
