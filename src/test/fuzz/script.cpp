// The script interpreter on random scripts and rule sets, and signature verification by both
// libraries side by side.

#include "test/fuzz/fuzz.h"

#include "ecdsa_der.h"
#include "key.h"
#include "pubkey.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/script_error.h"
#include "script/standard.h"
#include "streams.h"
#include "uint256.h"
#include "version.h"

#include <cassert>
#include <cstring>

namespace {

// Runs two fuzz targets. The first splits its input into flags and two scripts, evaluates the
// output script alone, then verifies the pair against a transaction built for that output script.
// The second derives a key and a signature from its input and compares the verdicts of the two
// signature libraries. Seeds and target both build the transaction with SpendingTx, which is what
// makes the seeded signatures match. VerifyWith switches the selected library around a single
// check, so each verdict comes from a known one.
const unsigned int ALL_FLAGS = VERIFY_P2SH | VERIFY_STRICT_ENCODING | VERIFY_STRICT_DER | VERIFY_LOW_S | VERIFY_NULL_DUMMY |
                               VERIFY_PUSH_ONLY_SIG | VERIFY_MINIMAL_PUSH | VERIFY_RESERVED_NOPS;

CKey FixedKey(unsigned char c, bool fCompressed)
{
    // The secret is the byte c repeated 32 times, so the same c gives the same key on each run. A
    // c of 0 would give an invalid key.
    const FuzzBuffer v(32, c);
    CKey key;
    key.SetFromBytes(v.begin(), v.end(), fCompressed);
    return key;
}

/** The transaction whose only input the scripts are checked for. */
CMutableTransaction SpendingTx(const CScript& scriptPubKey)
{
    CMutableTransaction credit;
    credit.vin.resize(1);
    credit.vin[0].prevout.SetNull();
    credit.vin[0].scriptSig = CScript() << 0 << 0;
    credit.vout.resize(1);
    credit.vout[0].nValue = 1;
    credit.vout[0].scriptPubKey = scriptPubKey;
    CMutableTransaction spend;
    spend.vin.resize(1);
    // The spent output is named by the hash of the crediting transaction, so credit must be
    // complete before this line. Any change to either transaction changes the hash that is signed,
    // and signatures in saved inputs would stop matching.
    spend.vin[0].prevout = COutPoint(CTransaction(credit).GetHash(), 0);
    spend.vout.resize(1);
    spend.vout[0].nValue = 1;
    return spend;
}

FuzzBuffer ScriptInput(unsigned int nFlags, const CScript& scriptSig, const CScript& scriptPubKey)
{
    // This layout must mirror the reads at the top of the "script" target. The signature script's
    // length takes two bytes, high byte first: 300 is written as 0x01, 0x2c and read back as (1 <<
    // 8) | 0x2c. Lengths above 65535 don't fit.
    FuzzBuffer v{(uint8_t)(nFlags >> 24), (uint8_t)(nFlags >> 16), (uint8_t)(nFlags >> 8), (uint8_t)nFlags,
                 (uint8_t)(scriptSig.size() >> 8), (uint8_t)scriptSig.size()};
    v.insert(v.end(), scriptSig.begin(), scriptSig.end());
    v.insert(v.end(), scriptPubKey.begin(), scriptPubKey.end());
    return v;
}

FUZZ_REGISTER("script", {[](const uint8_t* pch, size_t n) {
                  // Flags (4 bytes, any bits), the signature script's length (2 bytes), it, then the output script.
                  CFuzzInput in(pch, n);
                  const unsigned int nFlags = in.U32();
                  // The two bytes are read in separate statements because the operands of a single
                  // | expression have no fixed order of evaluation.
                  size_t nSigLen = (size_t)in.Byte() << 8;
                  nSigLen |= in.Byte();
                  const FuzzBuffer vSig = in.Bytes(nSigLen);
                  const FuzzBuffer vPub = in.Rest();
                  const CScript scriptSig(vSig.begin(), vSig.end());
                  const CScript scriptPubKey(vPub.begin(), vPub.end());

                  // The first run starts from an empty stack, takes the flags unmasked and uses a
                  // checker that accepts no signature. Its outcome is ignored; it only has to
                  // finish.
                  std::vector<std::vector<unsigned char>> stack;
                  ScriptError_t serror;
                  (void)EvalScript(stack, scriptPubKey, nFlags, BaseSignatureChecker(), &serror);
                  (void)ScriptErrorString(serror);

                  const CMutableTransaction spend = SpendingTx(scriptPubKey);
                  CMutableTransaction tx = spend;
                  tx.vin[0].scriptSig = scriptSig;
                  const CTransaction txConst(tx);
                  // The checker keeps a pointer to txConst, so txConst has to outlive it.
                  // Signature hashing blanks the input scripts, which is why seeds signed without
                  // scriptSig still verify here.
                  const TransactionSignatureChecker checker(&txConst, 0);
                  // The mask drops bits outside ALL_FLAGS, so 0xffffffff becomes exactly ALL_FLAGS
                  // and the comparison below covers only the rules listed there.
                  const bool fStrict = VerifyScript(scriptSig, scriptPubKey, nFlags & ALL_FLAGS, checker, &serror);
                  // Every flag only narrows what passes.
                  if (fStrict) assert(VerifyScript(scriptSig, scriptPubKey, VERIFY_NONE, checker, &serror));

                  (void)scriptPubKey.IsPayToScriptHash();
                  (void)scriptPubKey.IsPushOnly();
                  (void)scriptPubKey.GetSigOpCount(true);
                  (void)scriptPubKey.GetSigOpCount(scriptSig);
                  txnouttype type;
                  std::vector<std::vector<unsigned char>> vSolutions;
                  (void)Solver(scriptPubKey, type, vSolutions);
                  CTxDestination dest;
                  (void)ExtractDestination(scriptPubKey, dest);
              },
              nullptr, [] {
                  std::vector<FuzzBuffer> vSeeds;
                  const CKey key = FixedKey(5, true), key2 = FixedKey(6, false);
                  const CPubKey pub = key.GetPubKey(), pub2 = key2.GetPubKey();
                  // Signs the spend of scriptPubKey, with scriptCode as the script being hashed.
                  // The two differ only for pay-to-script-hash, where the output holds a hash but
                  // the signature covers the inner script. The hash type is appended because the
                  // interpreter takes it from the signature's last byte.
                  const auto Signed = [&](const CScript& scriptPubKey, const CScript& scriptCode, const CKey& k) {
                      const CMutableTransaction spend = SpendingTx(scriptPubKey);
                      const uint256 hash = SignatureHash(scriptCode, CTransaction(spend), 0, SIGHASH_ALL);
                      std::vector<unsigned char> vchSig;
                      k.Sign(hash, vchSig);
                      vchSig.push_back((unsigned char)SIGHASH_ALL);
                      return vchSig;
                  };
                  const CScript p2pkh = GetScriptForDestination(pub.GetID());
                  vSeeds.push_back(ScriptInput(STANDARD_VERIFY_FLAGS, CScript() << Signed(p2pkh, p2pkh, key) << ToByteVector(pub), p2pkh));
                  const CScript multisig = GetScriptForMultisig(1, {pub, pub2});
                  // OP_0 feeds the extra element that OP_CHECKMULTISIG pops. The signature is by
                  // the second of the two keys, so the first key is passed over.
                  vSeeds.push_back(ScriptInput(STANDARD_VERIFY_FLAGS, CScript() << OP_0 << Signed(multisig, multisig, key2), multisig));
                  const CScript p2sh = GetScriptForDestination(CScriptID(multisig));
                  // The inner script must be pushed last, as the top element is what gets hashed
                  // and compared with the output.
                  vSeeds.push_back(ScriptInput(STANDARD_VERIFY_FLAGS,
                                               CScript() << OP_0 << Signed(p2sh, multisig, key) << ToByteVector(multisig), p2sh));
                  // The stack starts as 1, 2. OP_IF consumes the 2 and takes the first branch,
                  // which pushes 2 again; the sum 3 equals 3, so the script passes. Run alone on
                  // an empty stack, it fails at OP_IF.
                  vSeeds.push_back(ScriptInput(0, CScript() << OP_1 << OP_2,
                                               CScript() << OP_IF << OP_2 << OP_ELSE << OP_3 << OP_ENDIF << OP_ADD << OP_3 << OP_EQUAL));
                  vSeeds.push_back(ScriptInput(0xffffffff, CScript(), CScript() << OP_RETURN << FuzzBuffer(40, 1)));
                  return vSeeds;
              }});

/** The strict DER form of r and s (32 bytes each, big-endian). */
std::vector<unsigned char> CanonicalDER(const unsigned char* r, const unsigned char* s)
{
    std::vector<unsigned char> vInts;
    for (const unsigned char* p : {r, s}) {
        // Leading zeros are dropped, but at most 31, so a value of zero still keeps one byte.
        int nSkip = 0;
        while (nSkip < 31 && p[nSkip] == 0) nSkip++;
        std::vector<unsigned char> v(p + nSkip, p + 32);
        // DER integers are signed, so a set top bit needs a zero in front: the value 0x80 is
        // written as 02 02 00 80.
        if (v[0] & 0x80) v.insert(v.begin(), 0);
        vInts.push_back(0x02);
        vInts.push_back((unsigned char)v.size());
        vInts.insert(vInts.end(), v.begin(), v.end());
    }
    // One length byte is enough: each integer takes at most 2 + 33 bytes, so the sum is at most
    // 70, below the 128 where the long form begins.
    std::vector<unsigned char> vSig{0x30, (unsigned char)vInts.size()};
    vSig.insert(vSig.end(), vInts.begin(), vInts.end());
    return vSig;
}

bool VerifyWith(PubKeyVerifier verifier, const CPubKey& pub, const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    // The selection outlives this call, so the previous choice is put back before returning.
    const PubKeyVerifier previous = SelectPubKeyVerifier(verifier);
    const bool fResult = pub.Verify(hash, vchSig);
    SelectPubKeyVerifier(previous);
    return fResult;
}

FUZZ_REGISTER("signature_verify", {[](const uint8_t* pch, size_t n) {
                  // A secret (32 bytes), a hash (32), a mode byte, then: the raw signature (mode 0), edits
                  // of a true signature as (position, xor) pairs (mode 1), or a raw public key for a true
                  // signature (mode 2).
                  CFuzzInput in(pch, n);
                  const FuzzBuffer vSecret = in.Bytes(32);
                  const FuzzBuffer vHash = in.Bytes(32);
                  // Inputs too short for both fields are dropped here, which keeps the 32-byte
                  // memcpy below within vHash.
                  if (vSecret.size() != 32 || vHash.size() != 32) return;
                  const uint8_t nMode = in.Byte();
                  CKey key;
                  // The mode byte's top bit chooses the compressed public key and the lower seven
                  // bits, modulo 3, the mode: 0x80 is compressed with mode 0, 0x05 is uncompressed
                  // with mode 2.
                  key.SetFromBytes(vSecret.begin(), vSecret.end(), (nMode & 0x80) != 0);
                  // Zero and values not below the curve order are no valid secrets.
                  if (!key.IsValid()) return;
                  uint256 hash;
                  memcpy(hash.begin(), vHash.data(), 32);
                  CPubKey pub = key.GetPubKey();
                  std::vector<unsigned char> vchSig;
                  switch ((nMode & 0x7f) % 3) {
                  case 0:
                      vchSig = in.Rest();
                      break;
                  case 1:
                      assert(key.Sign(hash, vchSig));
                      while (in.remaining() >= 2 && !vchSig.empty()) {
                          // The modulus is one more than the size, so the position just past the
                          // end is possible and appends a byte. With a 70-byte signature, 200
                          // gives 200 % 71 = 58, while 70 appends.
                          const size_t nPos = in.Byte() % (vchSig.size() + 1);
                          const uint8_t nXor = in.Byte();
                          if (nPos == vchSig.size())
                              vchSig.push_back(nXor);
                          else
                              vchSig[nPos] ^= nXor;
                      }
                      break;
                  default:
                      assert(key.Sign(hash, vchSig));
                      // This declaration needs no braces only because default is the last label; a
                      // label after it would jump past the initialisation and not compile.
                      const FuzzBuffer vPub = in.Rest();
                      pub = CPubKey(vPub.begin(), vPub.end());
                  }
                  const bool fSecp = VerifyWith(PubKeyVerifier::SECP256K1, pub, hash, vchSig);
                  const bool fOpenSSL = VerifyWith(PubKeyVerifier::OPENSSL_REFERENCE, pub, hash, vchSig);
                  // OpenSSL's reader is the narrower one: what it accepts, the chain's reader accepts too.
                  assert(!fOpenSSL || fSecp);
                  // On the same r and s in strict form, both libraries agree.
                  unsigned char vchR[32], vchS[32];
                  // Re-encoding r and s strictly removes the encoding as a ground for
                  // disagreement, so both libraries must repeat the verdict secp256k1 gave on the
                  // original bytes. A signature the tolerant reader can't parse must have been
                  // refused.
                  if (ReadTolerantDERSignature(vchSig.data(), vchSig.size(), vchR, vchS)) {
                      const std::vector<unsigned char> vchStrict = CanonicalDER(vchR, vchS);
                      assert(VerifyWith(PubKeyVerifier::OPENSSL_REFERENCE, pub, hash, vchStrict) == fSecp);
                      assert(VerifyWith(PubKeyVerifier::SECP256K1, pub, hash, vchStrict) == fSecp);
                  } else {
                      assert(!fSecp);
                  }
              },
              nullptr, [] {
                  std::vector<FuzzBuffer> vSeeds;
                  const CKey key = FixedKey(7, true);
                  // The same 32 bytes as the secret of FixedKey(7), so the target rebuilds this
                  // very key and the signature made here is valid for it.
                  FuzzBuffer vBase(32, 7);
                  FuzzBuffer vHash(32, 0x42);
                  vBase.insert(vBase.end(), vHash.begin(), vHash.end());
                  uint256 hash;
                  memcpy(hash.begin(), vHash.data(), 32);
                  std::vector<unsigned char> vchSig;
                  key.Sign(hash, vchSig);
                  FuzzBuffer v0 = vBase;
                  v0.push_back(0x80 | 0);
                  v0.insert(v0.end(), vchSig.begin(), vchSig.end());
                  FuzzBuffer v1 = vBase;
                  v1.push_back(1);
                  // Two edits: byte 3 is xored with 1, then a xor with 0 leaves its byte
                  // unchanged.
                  v1.insert(v1.end(), {3, 0x01, 200, 0x00});
                  FuzzBuffer v2 = vBase;
                  // Mode 2 without the top bit derives an uncompressed key, which the compressed
                  // key appended below replaces. Both belong to the same secret, so the signature
                  // still fits.
                  v2.push_back(2);
                  const CPubKey pub = key.GetPubKey();
                  v2.insert(v2.end(), pub.begin(), pub.end());
                  // A long-form sequence length and padded integers: only the chain's reader takes it.
                  FuzzBuffer v3 = vBase;
                  v3.push_back(0x80);
                  // 0x81 announces one length byte. The value is the size less the two header
                  // bytes, so a 70-byte signature starting 30 44 becomes 30 81 44, with the rest
                  // copied as it is.
                  std::vector<unsigned char> vchLong{0x30, 0x81, (unsigned char)(vchSig.size() - 2)};
                  vchLong.insert(vchLong.end(), vchSig.begin() + 2, vchSig.end());
                  v3.insert(v3.end(), vchLong.begin(), vchLong.end());
                  return std::vector<FuzzBuffer>{v0, v1, v2, v3};
              }});

} // namespace
