#include "inputcheck.h"

#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "txverify.h"
#include "undo.h"
#include "util.h"
#include "utilmoneystr.h"
#include "validationstate.h"

#include <cassert>

CCheckQueue<CScriptCheck> scriptcheckqueue(128);

CScriptCheck::CScriptCheck(const CCoins& txFromIn, const CTransaction& txToIn, unsigned int nInIn,
                           unsigned int nFlagsIn, bool cacheIn)
    : scriptPubKey(txFromIn.vout[txToIn.vin[nInIn].prevout.n].scriptPubKey), ptxTo(&txToIn), nIn(nInIn),
      nFlags(nFlagsIn), cacheStore(cacheIn), error(SERR_GENERIC)
{
}

bool CScriptCheck::operator()()
{
    const CScript& scriptSig = ptxTo->vin[nIn].scriptSig;
    // The signature cache is consulted by the caching checker once it exists; cacheStore is
    // kept for it.
    if (!VerifyScript(scriptSig, scriptPubKey, nFlags, TransactionSignatureChecker(ptxTo, nIn), &error))
        return ::error("CScriptCheck(): %s:%d VerifySignature failed: %s", ptxTo->GetHash().ToString(), nIn,
                       ScriptErrorString(error));
    return true;
}

void CScriptCheck::swap(CScriptCheck& check)
{
    scriptPubKey.swap(check.scriptPubKey);
    std::swap(ptxTo, check.ptxTo);
    std::swap(nIn, check.nIn);
    std::swap(nFlags, check.nFlags);
    std::swap(cacheStore, check.cacheStore);
    std::swap(error, check.error);
}

bool CheckInputs(const CTransaction& tx, CValidationState& state, const CCoinsViewCache& inputs, bool fScriptChecks,
                 unsigned int flags, bool cacheStore, std::vector<CScriptCheck>* pvChecks)
{
    if (tx.IsCoinBase())
        return true;

    if (pvChecks)
        pvChecks->reserve(pvChecks->size() + tx.vin.size());

    // No score: a peer may send a transaction whose inputs this node has not seen yet.
    if (!inputs.HaveInputs(tx))
        return state.Invalid(error("CheckInputs() : %s inputs unavailable", tx.GetHash().ToString()));

    BlockMap::const_iterator itPrev = mapBlockIndex.find(inputs.GetBestBlock());
    assert(itPrev != mapBlockIndex.end());
    const int nSpendHeight = itPrev->second->nHeight + 1;

    CAmount nValueIn = 0;
    for (unsigned int i = 0; i < tx.vin.size(); i++) {
        const COutPoint& prevout = tx.vin[i].prevout;
        const CCoins* coins = inputs.AccessCoins(prevout.hash);
        assert(coins);

        if (coins->fCoinBase || coins->fCoinStake) {
            if (nSpendHeight - coins->nHeight < Params().CoinbaseMaturity())
                return state.Invalid(error("CheckInputs() : tried to spend coinbase at depth %d, coinstake=%d",
                                           nSpendHeight - coins->nHeight, coins->fCoinStake),
                                     REJECT_BROKEN_RULE, "bad-txns-premature-spend-of-coinbase");
        }

        nValueIn += coins->vout[prevout.n].nValue;
        if (!MoneyRange(coins->vout[prevout.n].nValue) || !MoneyRange(nValueIn))
            return state.DoS(100, error("CheckInputs() : txin values out of range"), REJECT_BROKEN_RULE,
                             "bad-txns-inputvalues-outofrange");
    }

    // A coin stake creates value; its limit is a block rule.
    if (!tx.IsCoinStake()) {
        if (nValueIn < tx.GetValueOut())
            return state.DoS(100,
                             error("CheckInputs() : %s value in (%s) < value out (%s)", tx.GetHash().ToString(),
                                   FormatMoney(nValueIn), FormatMoney(tx.GetValueOut())),
                             REJECT_BROKEN_RULE, "bad-txns-in-belowout");
    }

    if (fScriptChecks) {
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            const COutPoint& prevout = tx.vin[i].prevout;
            const CCoins* coins = inputs.AccessCoins(prevout.hash);
            assert(coins);

            CScriptCheck check(*coins, tx, i, flags, cacheStore);
            if (pvChecks) {
                pvChecks->push_back(CScriptCheck());
                check.swap(pvChecks->back());
            } else if (!check()) {
                if (flags & NON_MANDATORY_VERIFY_FLAGS) {
                    // Passing without the policy bits makes the failure a matter of policy only,
                    // which must not get an honest peer of older software banned.
                    CScriptCheck check2(*coins, tx, i, flags & ~NON_MANDATORY_VERIFY_FLAGS, cacheStore);
                    if (check2())
                        return state.Invalid(false, REJECT_POLICY,
                                             strprintf("non-mandatory-script-verify-flag (%s)",
                                                       ScriptErrorString(check.GetScriptError())));
                }
                return state.DoS(100, false, REJECT_BROKEN_RULE,
                                 strprintf("mandatory-script-verify-flag-failed (%s)",
                                           ScriptErrorString(check.GetScriptError())));
            }
        }
    }

    return true;
}

void UpdateCoins(const CTransaction& tx, CValidationState& state, CCoinsViewCache& inputs, CTxUndo& txundo,
                 int nHeight)
{
    (void)state;
    if (!tx.IsCoinBase()) {
        txundo.vSpent.reserve(tx.vin.size());
        for (const CTxIn& txin : tx.vin) {
            txundo.vSpent.push_back(CTxInUndo());
            bool fSpent = inputs.ModifyCoins(txin.prevout.hash)->Spend(txin.prevout, txundo.vSpent.back());
            assert(fSpent);
            (void)fSpent;
        }
    }

    CCoinsModifier outs = inputs.ModifyCoins(tx.GetHash());
    outs->fCoinBase = tx.IsCoinBase();
    outs->fCoinStake = tx.IsCoinStake();
    outs->vout = tx.vout;
    outs->nHeight = nHeight;
    outs->nVersion = tx.nVersion;
    outs->ClearUnspendable();
}

void ThreadScriptCheck()
{
    RenameThread("tolva-scriptch");
    scriptcheckqueue.Loop();
}
