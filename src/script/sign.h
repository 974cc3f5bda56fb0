#ifndef TOLVA_SCRIPT_SIGN_H
#define TOLVA_SCRIPT_SIGN_H

#include "script/interpreter.h"
#include "script/standard.h"

#include <vector>

class CKeyID;
class CKeyStore;
class CScript;
class CTransaction;
class uint256;
struct CMutableTransaction;

/**
 * Signs hash with the store's key for address and appends a push of the DER signature followed by
 * the low byte of nHashType to scriptSigRet. False (nothing appended) when the key is missing or
 * signing fails.
 */
bool Sign1(const CKeyID& address, const CKeyStore& keystore, const uint256& hash, int nHashType, CScript& scriptSigRet);

/**
 * Appends the signatures of a multisig spend, in key order, for the keys the store holds; the
 * data is what Solver returns for the output (m, the keys, n). True when exactly m were made.
 */
bool SignN(const std::vector<std::vector<unsigned char> >& multisigdata, const CKeyStore& keystore,
           const uint256& hash, int nHashType, CScript& scriptSigRet);

/**
 * Builds in scriptSigRet (cleared first) what spending scriptPubKey needs, signing hash with the
 * store's keys. For pay to script hash this is the redeem script itself, unsigned. whichTypeRet
 * gets the output's type. Failures are logged.
 */
bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet);

/**
 * Signs input nIn of txTo (which must exist) in place for the output script fromPubKey, also
 * through a pay-to-script-hash redeem script the store holds, and checks the result under
 * STANDARD_VERIFY_FLAGS. False when something is missing or the result does not verify yet (a
 * partial multisig); the input's scriptSig then keeps what was signed.
 */
bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CMutableTransaction& txTo, unsigned int nIn,
                   int nHashType);

/** As above for the output of txFrom that input nIn spends; txFrom must hold that output. */
bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CMutableTransaction& txTo, unsigned int nIn,
                   int nHashType);

/**
 * Merges two signature scripts of input nIn of txTo spending scriptPubKey: the complete one of a
 * single-key spend, or for multisig every valid signature of either, in key order (at most m, with
 * OP_0 filling the gaps); pay to script hash is merged through its redeem script.
 */
CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const CScript& scriptSig1, const CScript& scriptSig2);

/** A script pushing each item in order (an empty item becomes OP_0). */
CScript PushAll(const std::vector<std::vector<unsigned char> >& values);

#endif // TOLVA_SCRIPT_SIGN_H
