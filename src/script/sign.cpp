#include "script/sign.h"

#include "key.h"
#include "keystore.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "uint256.h"
#include "util.h"

#include <cassert>
#include <map>
#include <set>

typedef std::vector<unsigned char> valtype;

bool Sign1(const CKeyID& address, const CKeyStore& keystore, const uint256& hash, int nHashType, CScript& scriptSigRet)
{
    CKey key;
    if (!keystore.GetKey(address, key))
        return false;

    valtype vchSig;
    if (!key.Sign(hash, vchSig))
        return false;
    vchSig.push_back(static_cast<unsigned char>(nHashType));
    scriptSigRet << vchSig;

    return true;
}

bool SignN(const std::vector<valtype>& multisigdata, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    // Without a count there is nothing to sign against.
    if (multisigdata.empty() || multisigdata.front().empty())
        return false;
    int nSigned = 0;
    const int nRequired = multisigdata.front()[0];
    for (size_t i = 1; i + 1 < multisigdata.size() && nSigned < nRequired; i++) {
        const CKeyID keyID = CPubKey(multisigdata[i]).GetID();
        if (Sign1(keyID, keystore, hash, nHashType, scriptSigRet))
            ++nSigned;
    }
    return nSigned == nRequired;
}

bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet)
{
    scriptSigRet.clear();

    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichTypeRet, vSolutions)) {
        LogPrintf("*** solver solver failed \n");
        return false;
    }

    CKeyID keyID;
    switch (whichTypeRet) {
    case TXOUT_NONSTANDARD:
        break;
    case TXOUT_NULLDATA:
        LogPrintf("*** null data \n");
        return false;
    case TXOUT_PUBKEY:
        keyID = CPubKey(vSolutions[0]).GetID();
        if (!Sign1(keyID, keystore, hash, nHashType, scriptSigRet)) {
            LogPrintf("*** Sign1 failed \n");
            return false;
        }
        return true;
    case TXOUT_PUBKEYHASH: {
        keyID = CKeyID(uint160(vSolutions[0]));
        if (!Sign1(keyID, keystore, hash, nHashType, scriptSigRet)) {
            LogPrintf("*** solver failed to sign \n");
            return false;
        }
        // The key was just used to sign, so the store knows its public half.
        CPubKey vch;
        keystore.GetPubKey(keyID, vch);
        scriptSigRet << ToByteVector(vch);
        return true;
    }
    case TXOUT_SCRIPTHASH:
        return keystore.GetCScript(CScriptID(uint160(vSolutions[0])), scriptSigRet);
    case TXOUT_MULTISIG:
        scriptSigRet << OP_0; // the extra item OP_CHECKMULTISIG consumes
        return SignN(vSolutions, keystore, hash, nHashType, scriptSigRet);
    }
    LogPrintf("*** solver no case met \n");
    return false;
}

bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CMutableTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    assert(nIn < txTo.vin.size());
    CTxIn& txin = txTo.vin[nIn];

    // The digest covers nothing of this input's own signature script, so it can be taken once here.
    const uint256 hash = SignatureHash(fromPubKey, CTransaction(txTo), nIn, nHashType);

    txnouttype whichType;
    if (!Solver(keystore, fromPubKey, hash, nHashType, txin.scriptSig, whichType))
        return false;

    if (whichType == TXOUT_SCRIPTHASH) {
        // The signature script now holds the redeem script; sign that, then push the redeem script after it.
        const CScript subscript = txin.scriptSig;

        const uint256 hash2 = SignatureHash(subscript, CTransaction(txTo), nIn, nHashType);

        txnouttype subType;
        const bool fSolved =
            Solver(keystore, subscript, hash2, nHashType, txin.scriptSig, subType) && subType != TXOUT_SCRIPTHASH;
        txin.scriptSig << static_cast<const valtype&>(subscript);
        if (!fSolved)
            return false;
    }

    return VerifyScript(txin.scriptSig, fromPubKey, STANDARD_VERIFY_FLAGS,
                        MutableTransactionSignatureChecker(&txTo, nIn));
}

bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CMutableTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    assert(txin.prevout.n < txFrom.vout.size());
    const CTxOut& txout = txFrom.vout[txin.prevout.n];

    return SignSignature(keystore, txout.scriptPubKey, txTo, nIn, nHashType);
}

CScript PushAll(const std::vector<valtype>& values)
{
    CScript result;
    for (const valtype& v : values)
        result << v;
    return result;
}

namespace
{
CScript CombineMultisig(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                        const std::vector<valtype>& vSolutions, const std::vector<valtype>& sigs1,
                        const std::vector<valtype>& sigs2)
{
    // Every distinct non-empty item of either script is a candidate signature.
    std::set<valtype> allsigs;
    for (const valtype& v : sigs1) {
        if (!v.empty())
            allsigs.insert(v);
    }
    for (const valtype& v : sigs2) {
        if (!v.empty())
            allsigs.insert(v);
    }

    // Classification gave at least m, one key and n.
    assert(vSolutions.size() > 1);
    const unsigned int nSigsRequired = vSolutions.front()[0];
    const unsigned int nPubKeys = vSolutions.size() - 2;
    std::map<valtype, valtype> sigs;
    const TransactionSignatureChecker checker(&txTo, nIn);
    for (const valtype& sig : allsigs) {
        for (unsigned int i = 0; i < nPubKeys; i++) {
            const valtype& pubkey = vSolutions[i + 1];
            if (sigs.count(pubkey))
                continue; // this key already has its signature

            if (checker.CheckSig(sig, pubkey, scriptPubKey)) {
                sigs[pubkey] = sig;
                break;
            }
        }
    }

    // Lay them out in key order, as OP_CHECKMULTISIG expects.
    unsigned int nSigsHave = 0;
    CScript result;
    result << OP_0; // the extra item OP_CHECKMULTISIG consumes
    for (unsigned int i = 0; i < nPubKeys && nSigsHave < nSigsRequired; i++) {
        if (sigs.count(vSolutions[i + 1])) {
            result << sigs[vSolutions[i + 1]];
            ++nSigsHave;
        }
    }
    // Fill what is missing with OP_0 so the script keeps its shape.
    for (unsigned int i = nSigsHave; i < nSigsRequired; i++)
        result << OP_0;

    return result;
}

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const txnouttype txType, const std::vector<valtype>& vSolutions, std::vector<valtype>& sigs1,
                          std::vector<valtype>& sigs2)
{
    switch (txType) {
    case TXOUT_NONSTANDARD:
    case TXOUT_NULLDATA:
        // Without knowing the shape, keep the one with more items.
        if (sigs1.size() >= sigs2.size())
            return PushAll(sigs1);
        return PushAll(sigs2);
    case TXOUT_PUBKEY:
    case TXOUT_PUBKEYHASH:
        // A single signature: either one is complete or it is not there.
        if (sigs1.empty() || sigs1[0].empty())
            return PushAll(sigs2);
        return PushAll(sigs1);
    case TXOUT_SCRIPTHASH:
        if (sigs1.empty() || sigs1.back().empty())
            return PushAll(sigs2);
        else if (sigs2.empty() || sigs2.back().empty())
            return PushAll(sigs1);
        else {
            // Merge what comes before the redeem script as a spend of the redeem script itself.
            const valtype spk = sigs1.back();
            const CScript pubKey2(spk.begin(), spk.end());

            txnouttype txType2;
            std::vector<valtype> vSolutions2;
            Solver(pubKey2, txType2, vSolutions2);
            sigs1.pop_back();
            sigs2.pop_back();
            CScript result = CombineSignatures(pubKey2, txTo, nIn, txType2, vSolutions2, sigs1, sigs2);
            result << spk;
            return result;
        }
    case TXOUT_MULTISIG:
        return CombineMultisig(scriptPubKey, txTo, nIn, vSolutions, sigs1, sigs2);
    }

    return CScript();
}

} // namespace

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const CScript& scriptSig1, const CScript& scriptSig2)
{
    txnouttype txType;
    std::vector<valtype> vSolutions;
    Solver(scriptPubKey, txType, vSolutions);

    // Only the items matter here, so the outcome of the evaluations is ignored.
    std::vector<valtype> stack1;
    EvalScript(stack1, scriptSig1, VERIFY_STRICT_ENCODING, BaseSignatureChecker());
    std::vector<valtype> stack2;
    EvalScript(stack2, scriptSig2, VERIFY_STRICT_ENCODING, BaseSignatureChecker());

    return CombineSignatures(scriptPubKey, txTo, nIn, txType, vSolutions, stack1, stack2);
}
