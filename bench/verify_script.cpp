#include "key.h"
#include "keystore.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/interpreter.h"
#include "script/sign.h"
#include "script/standard.h"
#include "uint256.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
/** One signed pay-to-key-hash spend, and the pieces its one signature check uses. */
struct CP2PKHSpend {
    CBasicKeyStore store;
    CPubKey pubkey;
    CScript scriptPubKey;
    CTransaction txTo;
    uint256 sighash;
    std::vector<unsigned char> vchSig; // DER, without the hash-type byte

    CP2PKHSpend()
    {
        CKey key;
        key.MakeNewKey(true);
        pubkey = key.GetPubKey();
        store.AddKey(key);
        scriptPubKey = GetScriptForDestination(pubkey.GetID());

        CMutableTransaction credit;
        credit.vin.resize(1);
        credit.vout.push_back(CTxOut(100000, scriptPubKey));

        CMutableTransaction spend;
        spend.vin.push_back(CTxIn(COutPoint(CTransaction(credit).GetHash(), 0)));
        spend.vout.push_back(CTxOut(90000, GetScriptForDestination(CKeyID(uint160(42)))));
        SignSignature(store, scriptPubKey, spend, 0, SIGHASH_ALL);
        txTo = CTransaction(spend);

        sighash = SignatureHash(scriptPubKey, txTo, 0, SIGHASH_ALL);
        CScript::const_iterator pc = txTo.vin[0].scriptSig.begin();
        opcodetype opcode;
        txTo.vin[0].scriptSig.GetOp(pc, opcode, vchSig);
        vchSig.pop_back();
    }
};

// The whole spend: both scripts, the signature hash and the one ECDSA verification.
void VerifyScriptP2PKH(benchmark::State& state)
{
    CP2PKHSpend f;
    const TransactionSignatureChecker checker(&f.txTo, 0);
    for (auto _ : state) {
        ScriptError_t err;
        bool ok = VerifyScript(f.txTo.vin[0].scriptSig, f.scriptPubKey, STANDARD_VERIFY_FLAGS, checker, &err);
        if (!ok)
            state.SkipWithError("the spend does not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The signature verification alone, as the checker calls it; the difference to the above is the
// interpreter's own share.
void VerifySignatureOnlyP2PKH(benchmark::State& state)
{
    CP2PKHSpend f;
    for (auto _ : state) {
        bool ok = f.pubkey.Verify(f.sighash, f.vchSig);
        if (!ok)
            state.SkipWithError("the signature does not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// Everything but the verification: the same spend with a checker whose verification is free.
class CFreeVerifyChecker : public TransactionSignatureChecker
{
public:
    CFreeVerifyChecker(const CTransaction* tx, unsigned int nIn) : TransactionSignatureChecker(tx, nIn) {}
    bool VerifySignature(const std::vector<unsigned char>&, const CPubKey&, const uint256&) const override
    {
        return true;
    }
};

void VerifyScriptP2PKHWithoutECDSA(benchmark::State& state)
{
    CP2PKHSpend f;
    const CFreeVerifyChecker checker(&f.txTo, 0);
    for (auto _ : state) {
        bool ok = VerifyScript(f.txTo.vin[0].scriptSig, f.scriptPubKey, STANDARD_VERIFY_FLAGS, checker, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["per_second"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(VerifyScriptP2PKH);
BENCHMARK(VerifySignatureOnlyP2PKH);
BENCHMARK(VerifyScriptP2PKHWithoutECDSA);
