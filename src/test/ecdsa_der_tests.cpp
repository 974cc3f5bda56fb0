/*
 * Compares signature verification through CPubKey with OpenSSL, allowing the former to accept
 * extra DER forms of the same r and s. Byte-string helpers build good and damaged encodings from
 * 32-byte values; the first test collects them with keys and hashes in one list, then runs both
 * verifiers over it and sorts the outcomes. The fixture tests go on to proof-of-stake blocks: one
 * swaps re-encoded signatures into a signed block, the other checks that the kernel check leaves a
 * verified input signature in the cache. The fixture changes the global network parameters, the
 * clock and the chain tip.
 */
#include "ecdsa_der.h"

#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "ecwrapper.h"
#include "hash.h"
#include "kernel.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "primitives/block.h"
#include "pubkey.h"
#include "script/interpreter.h"
#include "script/sigcache.h"
#include "script/sign.h"
#include "script/standard.h"
#include "sync.h"
#include "timedata.h"
#include "txmempool.h"
#include "uint256.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"

#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> Bytes;

// Order of the curve's group, big-endian. If (r, s) satisfies the ECDSA equation, so does (r, N -
// s), which is how the tests turn one half of s into the other.
const Bytes N = ParseHexForTest("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

// The first argument is taken by value and grown, so the caller's string stays as it was and calls
// can be nested to build a structure from the inside out.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** a - b (mod 2^256) of 32-byte big-endian numbers. */
Bytes Sub(const Bytes& a, const Bytes& b)
{
    Bytes out(32);
    int borrow = 0;
    // Goes from the lowest byte, the last, upwards: 0x00 - 0x01 gives d = -1, so 0xFF is stored
    // and one is borrowed from the next byte. A borrow out of byte 0 is dropped, which is the wrap
    // modulo 2^256. Both inputs must hold 32 bytes.
    for (int i = 31; i >= 0; i--) {
        int d = int(a[i]) - int(b[i]) - borrow;
        borrow = d < 0;
        out[i] = (unsigned char)(d + (borrow ? 256 : 0));
    }
    return out;
}

Bytes Small(unsigned char v)
{
    Bytes out(32, 0);
    out[31] = v;
    return out;
}

/** Encodes nLen in short form, or in long form of nLongBytes bytes. */
Bytes Length(size_t nLen, size_t nLongBytes)
{
    // The short form is the bare length and has this meaning only below 128; from there on the top
    // bit marks the long form, so longer content must ask for at least one long byte.
    if (nLongBytes == 0) return Bytes{(unsigned char)nLen};
    Bytes out{(unsigned char)(0x80 | nLongBytes)};
    // Highest byte first, leading zeros included: length 70 in three bytes gives 83 00 00 46.
    // Positions beyond the width of size_t are written as zero, since shifting by that much is
    // undefined.
    for (size_t i = nLongBytes; i-- > 0;)
        out.push_back(i < sizeof(size_t) ? (unsigned char)(nLen >> (8 * i)) : 0);
    return out;
}

/** INTEGER of a 32-byte value: minimal, then nPad zero bytes more, its length in the given form. */
Bytes Integer(const Bytes& v, size_t nPad = 0, size_t nLongBytes = 0)
{
    size_t i = 0;
    // Stops one short of the end so that the number zero keeps a byte: Small(0) becomes 02 01 00.
    while (i < v.size() - 1 && v[i] == 0)
        i++;
    Bytes body(v.begin() + i, v.end());
    // DER integers are signed, so a value with its top bit set needs a zero byte in front to stay
    // positive: 0x80 becomes 02 02 00 80. The padding comes after this step, so it is purely
    // surplus.
    if (body[0] & 0x80) body.insert(body.begin(), 0);
    body.insert(body.begin(), nPad, 0);
    return Cat(Cat(Bytes{0x02}, Length(body.size(), nLongBytes)), body);
}

Bytes Sequence(const Bytes& content, size_t nLongBytes = 0)
{
    return Cat(Cat(Bytes{0x30}, Length(content.size(), nLongBytes)), content);
}

// Length byte 80 gives no length; the two zero bytes at the end close the content instead.
Bytes Indefinite(const Bytes& content) { return Cat(Cat(Bytes{0x30, 0x80}, content), Bytes{0x00, 0x00}); }

Bytes Canonical(const Bytes& r, const Bytes& s) { return Sequence(Cat(Integer(r), Integer(s))); }

/**
 * Whether sig uses one of the forms the chain's reader tolerates beyond what OpenSSL 3 reads: an
 * indefinite SEQUENCE length, a long-form length of three or more bytes, or an INTEGER with a
 * leading zero byte it does not need. Walks the structure independently of the reader under test.
 */
bool UsesTolerantForm(const Bytes& sig)
{
    // Shared by the lambda and the loop below: reading a length leaves it on the first content
    // byte.
    size_t pos = 0;
    auto length = [&](size_t& nLen, bool& fTolerant) {
        if (pos >= sig.size()) return false;
        unsigned char b = sig[pos++];
        if (b == 0x80) {
            fTolerant = true;
            nLen = 0;
            return true;
        }
        if (b < 0x80) {
            nLen = b;
            return true;
        }
        // The low seven bits count the length bytes that follow, so 83 00 00 46 reads as 70.
        size_t nBytes = b & 0x7F;
        if (nBytes >= 3) fTolerant = true;
        nLen = 0;
        for (size_t i = 0; i < nBytes; i++) {
            if (pos >= sig.size()) return false;
            nLen = (nLen << 8) | sig[pos++];
        }
        return true;
    };
    bool fTolerant = false;
    size_t nLen = 0;
    // The sequence length is read for its form alone and is not compared with the content. Input
    // that cannot be walked gives false, so the test reports it if only the engine accepts it.
    if (sig.empty() || sig[pos++] != 0x30 || !length(nLen, fTolerant)) return false;
    for (int i = 0; i < 2; i++) {
        if (pos >= sig.size() || sig[pos++] != 0x02 || !length(nLen, fTolerant)) return false;
        // A leading zero is needed only when the next byte has its top bit set: 00 90 is minimal,
        // 00 70 is not. A single zero byte is the number zero and does not count as padding.
        if (nLen >= 2 && pos + 1 < sig.size() && sig[pos] == 0 && sig[pos + 1] < 0x80) fTolerant = true;
        pos += nLen;
    }
    return fTolerant;
}

// A key that CECKey cannot load counts as a rejection, just like a signature that does not match.
bool VerifyReference(const Bytes& vchKey, const uint256& hash, const Bytes& sig)
{
    CECKey key;
    return key.SetPubKey(vchKey.data(), vchKey.size()) && key.Verify(hash, sig);
}

} // namespace

// Over a large generated set: wherever the OpenSSL reference accepts, the engine accepts too, and
// every input that only the engine accepts is a tolerant form of a signature OpenSSL accepts.
TEST(EcdsaDerTest, EngineAgreesWithTheOpenSSLReference)
{
    struct Input {
        Bytes vchKey;
        uint256 hash;
        Bytes sig;
    };
    std::vector<Input> vInputs;

    for (int k = 0; k < 6; k++) {
        std::string seed = "differential key " + std::to_string(k);
        uint256 secret = Hash(seed.begin(), seed.end());
        CKey key;
        // Even k makes a compressed key and odd k an uncompressed one, so both kinds sign.
        key.SetFromBytes(secret.begin(), secret.end(), k % 2 == 0);
        ASSERT_TRUE(key.IsValid());
        CPubKey pubkey = key.GetPubKey();
        CPubKey full = pubkey;
        // Gives the 65-byte form for either kind of key: a header, 32 bytes of x, 32 bytes of y.
        ASSERT_TRUE(full.Decompress());
        CKey keyCompressed;
        keyCompressed.SetFromBytes(secret.begin(), secret.end(), true);
        const CPubKey pubkeyCompressed = keyCompressed.GetPubKey();
        const Bytes vchCompressed(pubkeyCompressed.begin(), pubkeyCompressed.end());
        const Bytes vchFull(full.begin(), full.end());

        // Every encoding of the key, and keys that are no point.
        std::vector<Bytes> vKeys = {vchCompressed, vchFull};
        Bytes hybrid = vchFull;
        // A hybrid header also states the parity of y, 6 for even and 7 for odd, taken here from
        // the last byte of y. The flip after the first push makes header and y contradict each
        // other.
        hybrid[0] = 6 + (vchFull[64] & 1);
        vKeys.push_back(hybrid);
        hybrid[0] ^= 1;
        vKeys.push_back(hybrid);
        Bytes twin = vchCompressed;
        // Swaps 02 and 03, which names the point with the same x and the negated y: a real point,
        // but not the signer's key.
        twin[0] ^= 1;
        vKeys.push_back(twin);
        Bytes offCurve = vchFull;
        // Byte 40 lies in the y half, bytes 33 to 64, so x is kept and y no longer fits it.
        offCurve[40] ^= 0x10;
        vKeys.push_back(offCurve);
        vKeys.push_back(ParseHexForTest("02" + std::string(62, '0') + "07")); // x = 7 has no point
        vKeys.push_back(ParseHexForTest("03" + std::string(64, 'f')));        // x not below p
        Bytes wrongHeader = vchFull;
        wrongHeader[0] = 5;
        vKeys.push_back(wrongHeader);

        Bytes vchAllOnes(32, 0xFF);
        std::string msg = "differential message " + std::to_string(k);
        const uint256 hashes[2] = {Hash(msg.begin(), msg.end()), uint256(vchAllOnes)}; // the second is above n
        for (const uint256& hash : hashes) {
            Bytes sig;
            ASSERT_TRUE(key.Sign(hash, sig));
            unsigned char vchR[32], vchS[32];
            ASSERT_TRUE(ReadTolerantDERSignature(sig.data(), sig.size(), vchR, vchS));
            const Bytes r(vchR, vchR + 32), s(vchS, vchS + 32);
            const Bytes sHigh = Sub(N, s);
            // Picks the encoding that matches how the key was made: vKeys starts with the
            // compressed form, then the full one.
            const Bytes& vchKey = vKeys[k % 2 == 0 ? 0 : 1];
            auto add = [&](const Bytes& sigIn) { vInputs.push_back({vchKey, hash, sigIn}); };

            add(sig);
            add(Canonical(r, sHigh));
            // Each byte changed.
            for (size_t i = 0; i < sig.size(); i++) {
                for (unsigned char v : {(unsigned char)(sig[i] ^ 0x01), (unsigned char)(sig[i] ^ 0x80), (unsigned char)0x00,
                                        (unsigned char)0xFF, (unsigned char)0x80}) {
                    // A value equal to the byte already there would only add the untouched
                    // signature again.
                    if (v == sig[i]) continue;
                    Bytes m = sig;
                    m[i] = v;
                    add(m);
                }
            }
            // Lengths grown and shrunk, the input cut short and lengthened.
            const size_t nRLen = sig[3];
            // The layout is 30 len 02 rLen r 02 sLen s. With a 32-byte r, the tag of s is at 36
            // and its length at 37, that is 5 + nRLen; positions 1 and 3 hold the lengths of the
            // sequence and of r.
            for (size_t nPos : {size_t(1), size_t(3), size_t(5 + nRLen)}) {
                for (int d : {-2, -1, 1, 2, 0x40}) {
                    Bytes m = sig;
                    // Adding 0x40 to a sequence length of 0x44 gives 0x84, the long form with four
                    // length bytes; added to an r length of 0x20 it gives 0x60, which runs past
                    // the end.
                    m[nPos] = (unsigned char)(m[nPos] + d);
                    add(m);
                }
            }
            for (size_t nCut = 0; nCut < sig.size(); nCut++)
                add(Bytes(sig.begin(), sig.begin() + nCut));
            add(Cat(sig, Bytes{0x00}));
            add(Cat(sig, Bytes{0x02, 0x01, 0x01}));
            add(Cat(sig, sig));
            // Values at the edges of the range.
            const Bytes nMinus1 = Sub(N, Small(1));
            Bytes nPlus1 = N;
            // The last byte of N is 0x41, so there is no carry to pass on.
            nPlus1[31]++;
            // Valid r and s lie in 1 to N - 1, so 0, N and N + 1 are out of range in either place.
            // The eight values make 64 ordered pairs.
            const std::vector<Bytes> vEdges = {Small(0), Small(1), nMinus1, N, nPlus1, r, s, sHigh};
            for (const Bytes& a : vEdges)
                for (const Bytes& b : vEdges)
                    add(Canonical(a, b));
            // The tolerant forms, alone and combined, with each half of s.
            for (const Bytes& sv : {s, sHigh}) {
                add(Sequence(Cat(Integer(r, 1), Integer(sv))));
                add(Sequence(Cat(Integer(r), Integer(sv, 2))));
                // Forty extra bytes on each side bring the content to about 148 bytes, above the
                // 127 that a short length can state, hence the one long byte.
                add(Sequence(Cat(Integer(r, 40), Integer(sv, 40)), 1));
                // Widths 1 and 2 do not count as tolerant in UsesTolerantForm, 3 and up do; 9 and
                // 20 are wider than a 64-bit length.
                for (size_t nLong : {1, 2, 3, 4, 5, 9, 20})
                    add(Sequence(Cat(Integer(r, 0, nLong), Integer(sv, 0, nLong)), nLong));
                add(Indefinite(Cat(Integer(r), Integer(sv))));
                add(Cat(Indefinite(Cat(Integer(r, 1, 3), Integer(sv, 0, 2))), Bytes{0xAB}));
                add(Cat(Bytes{0x30, 0x80}, Cat(Integer(r), Integer(sv)))); // no end marker
                add(Sequence(Cat(Cat(Bytes{0x02, 0x21}, Cat(Bytes{0x01}, r)), Integer(sv)))); // 33 value bytes
                // A value with its top bit set and without the zero byte that keeps it positive.
                if (r[0] & 0x80) add(Sequence(Cat(Cat(Bytes{0x02, 0x20}, r), Integer(sv))));
                // The header is written by hand because Integer would add the zero byte. Without
                // the top bit set this would be no damaged form at all, hence the condition.
                if (sv[0] & 0x80) add(Sequence(Cat(Integer(r), Cat(Bytes{0x02, 0x20}, sv))));
            }
            // Every key encoding against the plain, the high-S and a padded signature.
            for (const Bytes& vchOther : vKeys) {
                vInputs.push_back({vchOther, hash, sig});
                vInputs.push_back({vchOther, hash, Canonical(r, sHigh)});
                vInputs.push_back({vchOther, hash, Sequence(Cat(Integer(r, 1), Integer(s)))});
            }
        }
    }

    int nBoth = 0, nEngineOnly = 0, nNeither = 0;
    std::vector<std::string> vProblems;
    for (const Input& in : vInputs) {
        CPubKey pubkey(in.vchKey);
        const bool fEngine = pubkey.Verify(in.hash, in.sig);
        // The reference is asked only about keys that CPubKey itself holds to be valid, so a key
        // refused there counts as refused by both.
        const bool fReference = pubkey.IsValid() && VerifyReference(in.vchKey, in.hash, in.sig);
        std::string strWhere = "key " + HexStr(in.vchKey) + " sig " + HexStr(in.sig);
        if (fReference && !fEngine) vProblems.push_back("only the reference accepts: " + strWhere);
        if (fEngine && !fReference) {
            unsigned char vchR[32], vchS[32];
            const bool fRead = ReadTolerantDERSignature(in.sig.data(), in.sig.size(), vchR, vchS);
            const Bytes canonical = Canonical(Bytes(vchR, vchR + 32), Bytes(vchS, vchS + 32));
            // An acceptance by the engine alone needs three things: a tolerant form, a reader that
            // can split it, and the reference accepting the same r and s in minimal encoding. The
            // last shows that only the encoding made the difference.
            if (!UsesTolerantForm(in.sig) || !fRead || !VerifyReference(in.vchKey, in.hash, canonical))
                vProblems.push_back("only the engine accepts, not a tolerant form: " + strWhere);
            nEngineOnly++;
        }
        if (fEngine && fReference) nBoth++;
        if (!fEngine && !fReference) nNeither++;
    }
    for (size_t i = 0; i < vProblems.size() && i < 10; i++)
        ADD_FAILURE() << vProblems[i];
    EXPECT_TRUE(vProblems.empty()) << vProblems.size() << " disagreements in " << vInputs.size() << " inputs";
    // The set reaches every outcome.
    EXPECT_GT(vInputs.size(), 6000u);
    // Guards against a run that passes because nearly all inputs fall into one class. Six keys
    // with two hashes make twelve rounds of roughly 550 inputs each.
    EXPECT_GT(nBoth, 50);
    EXPECT_GT(nEngineOnly, 50);
    EXPECT_GT(nNeither, 1000);
}

namespace
{
const int64_t NOW = 1600000000;

// Stake blocks on the unit-test network with the proof-of-work check skipped, the clock frozen and
// no chain tip (so no payee check).
class StakeSignatureTest : public ::testing::Test
{
protected:
    CBasicKeyStore keystore;
    CKey key;

    void SetUp() override
    {
        // The network is selected before its parameters are changed.
        SelectParams(CBaseChainParams::UNITTEST);
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        SetMockTime(NOW);
        {
            LOCK(cs_main);
            chainActive.SetTip(nullptr);
        }
        // A fixed secret, so the block key is the same in each test and each run.
        std::vector<unsigned char> secret(32, 0x5A);
        key.SetFromBytes(secret.begin(), secret.end(), true);
        ASSERT_TRUE(key.IsValid());
        keystore.AddKey(key);
    }

    void TearDown() override
    {
        // Parameters and clock are global and outlive the fixture, so later tests would otherwise
        // inherit them; a mock time of 0 brings back the real clock.
        ModifiableParams()->setSkipProofOfWorkCheck(false);
        SetMockTime(0);
    }

    CBlock StakeBlock() const
    {
        CMutableTransaction coinbase;
        coinbase.vin.resize(1);
        coinbase.vin[0].prevout.SetNull();
        coinbase.vin[0].scriptSig = CScript() << OP_1 << OP_2;
        coinbase.vout.resize(1);
        coinbase.vout[0] = CTxOut(0, CScript());
        CMutableTransaction stake;
        stake.vin.resize(1);
        // A made-up outpoint: no coin stands behind it, so this block suits only checks that do
        // not look up the staked coin.
        stake.vin[0].prevout = COutPoint(uint256(777), 1);
        stake.vout.resize(2);
        // The empty first output marks the transaction as a coinstake; the next one carries the
        // raw public key whose private half is in the keystore.
        stake.vout[0] = CTxOut(0, CScript());
        stake.vout[1] = CTxOut(2 * COIN, CScript() << ToByteVector(key.GetPubKey()) << OP_CHECKSIG);
        CBlock block;
        block.nVersion = 3;
        block.nTime = (unsigned int)GetAdjustedTime();
        block.nBits = 0x1e0fffff;
        block.vtx.push_back(CTransaction(coinbase));
        block.vtx.push_back(CTransaction(stake));
        // Computed once both transactions are in place; a test that replaces one must rebuild it.
        block.hashMerkleRoot = block.BuildMerkleTree();
        return block;
    }
};

} // namespace

TEST_F(StakeSignatureTest, BlockSignedWithAPaddedRIsAccepted)
{
    CBlock block = StakeBlock();
    ASSERT_TRUE(block.IsProofOfStake());
    ASSERT_TRUE(block.SignBlock(keystore));
    const Bytes sig = block.vchBlockSig;
    unsigned char vchR[32], vchS[32];
    ASSERT_TRUE(ReadTolerantDERSignature(sig.data(), sig.size(), vchR, vchS));
    const Bytes r(vchR, vchR + 32), s(vchS, vchS + 32);

    CKey keyOther;
    std::vector<unsigned char> secretOther(32, 0x6B);
    keyOther.SetFromBytes(secretOther.begin(), secretOther.end(), true);
    Bytes sigOther;
    ASSERT_TRUE(keyOther.Sign(block.GetHash(), sigOther));
    // The two buffers are reused here, which is why r and s were copied out of them first.
    ASSERT_TRUE(ReadTolerantDERSignature(sigOther.data(), sigOther.size(), vchR, vchS));
    const Bytes rOther(vchR, vchR + 32), sOther(vchS, vchS + 32);

    struct Case {
        const char* name;
        Bytes sig;
        bool fAccepted;
    } cases[] = {
        {"as signed", sig, true},
        {"r padded with one zero byte", Sequence(Cat(Integer(r, 1), Integer(s))), true},
        {"r padded, sequence length in three bytes", Sequence(Cat(Integer(r, 3), Integer(s)), 3), true},
        {"r padded in an indefinite sequence", Indefinite(Cat(Integer(r, 1), Integer(s))), true},
        {"r padded and s high", Sequence(Cat(Integer(r, 1), Integer(Sub(N, s)))), true},
        {"another key's signature, r padded", Sequence(Cat(Integer(rOther, 1), Integer(sOther))), false},
        {"r padded, s changed", Sequence(Cat(Integer(r, 1), Integer(Sub(s, Small(1))))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block.vchBlockSig = c.sig;
        CValidationState state;
        // Expected to pass even for the wrong signatures: the verdict on the signature comes from
        // CheckBlockSignature alone.
        EXPECT_TRUE(CheckBlock(block, state));
        EXPECT_EQ(block.CheckBlockSignature(), c.fAccepted);
    }
}

TEST_F(StakeSignatureTest, KernelCheckLeavesTheCoinStakeInputInTheSignatureCache)
{
    // The staked coin, found in the memory pool only: the kernel check verifies its signature
    // and then stops at the missing block, which is all this test needs.
    CMutableTransaction mtxPrev;
    mtxPrev.vin.resize(1);
    mtxPrev.vin[0].prevout = COutPoint(uint256(0x4242), 0);
    // Takes index 0, so the staked coin sits at index 1 and the output index matters.
    mtxPrev.vout.push_back(CTxOut(1, CScript() << OP_RETURN));
    CKey keyStake;
    // A random key makes the signature new in each run, so the cache cannot already hold it.
    keyStake.MakeNewKey(true);
    keystore.AddKey(keyStake);
    const CScript scriptStake = GetScriptForDestination(CTxDestination(keyStake.GetPubKey().GetID()));
    mtxPrev.vout.push_back(CTxOut(1000 * COIN, scriptStake));
    const CTransaction txPrev(mtxPrev);
    ASSERT_TRUE(mempool.addUnchecked(txPrev.GetHash(), CTxMemPoolEntry(txPrev, 0, 0, 0.0, 1)));

    CMutableTransaction stake;
    stake.vin.resize(1);
    stake.vin[0].prevout = COutPoint(txPrev.GetHash(), 1);
    stake.vout.push_back(CTxOut(0, CScript()));
    stake.vout.push_back(CTxOut(1001 * COIN, scriptStake));
    ASSERT_TRUE(SignSignature(keystore, txPrev, stake, 0, SIGHASH_ALL));
    CBlock block = StakeBlock();
    block.vtx[1] = CTransaction(stake);
    // The coinstake was replaced after StakeBlock had computed the root.
    block.hashMerkleRoot = block.BuildMerkleTree();

    // The signature and key the input pushes, and the hash they sign.
    const CScript& scriptSig = block.vtx[1].vin[0].scriptSig;
    CScript::const_iterator pc = scriptSig.begin();
    opcodetype opcode;
    Bytes vchSig, vchPubKey;
    ASSERT_TRUE(scriptSig.GetOp(pc, opcode, vchSig));
    ASSERT_TRUE(scriptSig.GetOp(pc, opcode, vchPubKey));
    ASSERT_FALSE(vchSig.empty());
    // The last byte of the push is the hash type and not part of the DER signature; the cache is
    // asked for the signature without it.
    const int nHashType = vchSig.back();
    vchSig.pop_back();
    const uint256 sighash = SignatureHash(scriptStake, block.vtx[1], 0, nHashType);
    const CPubKey pubkey(vchPubKey);
    // Signing left no entry, so the hit further down can only come from the kernel check.
    EXPECT_FALSE(GetSignatureCache().Get(sighash, vchSig, pubkey));

    uint256 hashProof;
    EXPECT_FALSE(CheckProofOfStake(block, hashProof)); // no block holds the coin
    EXPECT_TRUE(GetSignatureCache().Get(sighash, vchSig, pubkey));

    std::list<CTransaction> removed;
    // The pool is global, so the coin must not stay behind for other tests.
    mempool.remove(txPrev, removed);
    EXPECT_EQ(removed.size(), 1u);
}
