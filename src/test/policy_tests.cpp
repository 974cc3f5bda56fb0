/*
 * Checks the relay policy at its edges: which transactions and inputs count as standard, which
 * outputs are dust, and what the minimum fee is. Helpers build scripts and a transaction that
 * passes; each table case then changes or replaces a part and states the expected verdict. The
 * policy reads global settings, so the PolicyTest fixture sets known values before a test and puts
 * the old ones back after it. Signatures are filler bytes, since these checks look at form and
 * counts.
 */
#include "policy.h"

#include "chainparams.h"
#include "coins.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "script/standard.h"
#include "serialize.h"
#include "test/test_tolva.h"
#include "txverify.h"
#include "util.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> valtype;

// Each is 33 bytes, a prefix of 02 or 03 and 32 repeated bytes, the form of a compressed public
// key. The length matters to the dust figures below.
const valtype keyC1 = ParseHexForTest("02" + std::string(64, '1'));
const valtype keyC2 = ParseHexForTest("03" + std::string(64, '2'));
const valtype keyC3 = ParseHexForTest("02" + std::string(64, '3'));
const valtype keyC4 = ParseHexForTest("03" + std::string(64, '4'));

CScript PayToKeyHash(unsigned char c)
{
    return GetScriptForDestination(CKeyID(uint160(valtype(20, c))));
}

CScript PayToScriptHash(unsigned char c)
{
    return GetScriptForDestination(CScriptID(uint160(valtype(20, c))));
}

// Builds nRequired, the keys, their count and OP_CHECKMULTISIG, in that order. The casts to
// int64_t select the number push rather than an opcode or data push. Nothing checks that nRequired
// is within the number of keys.
CScript Multisig(int nRequired, const std::vector<valtype>& keys)
{
    CScript script = CScript() << (int64_t)nRequired;
    for (const valtype& key : keys)
        script << key;
    return script << (int64_t)keys.size() << OP_CHECKMULTISIG;
}

/** A push-only signature script of exactly nSize bytes (one push of nSize - 3 bytes). */
CScript PushOnlyScriptSig(size_t nSize)
{
    // The three bytes are OP_PUSHDATA2 and its two-byte length, which hold for data of 256 to
    // 65,535 bytes; nSize must therefore be at least 259. For 1,650 the data is 1,647 bytes.
    return CScript() << valtype(nSize - 3, 0x30);
}

/** Version 1, one input with a typical signature push, one 1 TLX pay-to-key-hash output. */
CMutableTransaction StandardTx()
{
    CMutableTransaction tx;
    tx.vin.push_back(CTxIn(uint256(1), 0, CScript() << valtype(72, 0x30) << keyC1));
    tx.vout.push_back(CTxOut(COIN, PayToKeyHash(1)));
    return tx;
}

/** Restores the relay settings and -datacarrier around a test. */
class PolicyTest : public ::testing::Test
{
protected:
    // The tests write to these globals directly. The amounts in IsStandardTxReasons are worked out
    // for the default relay rate, so it is set here rather than taken from whatever ran before.
    void SetUp() override
    {
        rateSaved = minRelayTxFee;
        fBareSaved = fIsBareMultisigStd;
        mapArgsSaved = mapArgs;
        nDatacarrierSaved = nMaxDatacarrierBytes;
        minRelayTxFee = CFeeRate(DEFAULT_MIN_RELAY_TX_FEE);
        fIsBareMultisigStd = true;
        mapArgs.erase("-datacarrier");
        SelectParams(CBaseChainParams::UNITTEST);
    }
    void TearDown() override
    {
        minRelayTxFee = rateSaved;
        fIsBareMultisigStd = fBareSaved;
        // Restoring the whole map also brings back a -datacarrier entry that SetUp erased.
        mapArgs = mapArgsSaved;
        nMaxDatacarrierBytes = nDatacarrierSaved;
    }

private:
    CFeeRate rateSaved;
    bool fBareSaved = true;
    std::map<std::string, std::string> mapArgsSaved;
    unsigned nDatacarrierSaved = 0;
};

/** A standard transaction grown to exactly nTarget serialized bytes with full-size inputs. */
CMutableTransaction TxOfSize(size_t nTarget)
{
    CMutableTransaction tx = StandardTx();
    tx.vin.clear();
    uint32_t n = 0;
    auto size = [&tx] { return ::GetSerializeSize(tx, SER_NETWORK, 1); };
    // A full input takes 1,693 bytes: 36 for the outpoint, 3 for the script length, 1,650 of
    // script and 4 for the sequence. Stopping within 3,400 bytes of the target leaves room for one
    // more full input and a last one of adjustable size. The counter n keeps the outpoints
    // distinct.
    while (size() + 2 * 1700 < nTarget)
        tx.vin.push_back(CTxIn(uint256(7), n++, PushOnlyScriptSig(MAX_STANDARD_SCRIPTSIG_SIZE)));
    tx.vin.push_back(CTxIn(uint256(7), n++, PushOnlyScriptSig(MAX_STANDARD_SCRIPTSIG_SIZE)));
    tx.vin.push_back(CTxIn(uint256(7), n++, CScript()));
    // Grow the last script a byte of data at a time, measuring the whole transaction anew because
    // the push opcode and the length prefix grow too. The bound keeps this script within the
    // standard limit, so that the transaction's size is the only thing under test.
    for (size_t nPush = 0; nPush <= MAX_STANDARD_SCRIPTSIG_SIZE - 3 && size() < nTarget; nPush++) {
        tx.vin.back().scriptSig = CScript() << valtype(nPush, 0x30);
        if (size() == nTarget) break;
    }
    return tx;
}

// Runs IsStandardTx on one changed StandardTx per case and compares the reason as well as the
// verdict, so a refusal on other grounds than the intended one fails the test.
TEST_F(PolicyTest, IsStandardTxReasons)
{
    const struct {
        const char* pszName;
        std::function<void(CMutableTransaction&)> change;
        std::string strReason; // empty: standard
    } cases[] = {
        {"standard", [](CMutableTransaction&) {}, ""},
        {"version 2", [](CMutableTransaction& tx) { tx.nVersion = 2; }, "version"},
        {"version 0", [](CMutableTransaction& tx) { tx.nVersion = 0; }, "version"},
        {"height lock in the future",
         [](CMutableTransaction& tx) {
             // A lock time below 500,000,000 is read as a block height. It counts only if some
             // input has a non-final sequence, hence the 0; the next case leaves the sequence
             // final and passes.
             tx.nLockTime = 1000;
             tx.vin[0].nSequence = 0;
         },
         "non-final"},
        {"height lock with final sequences",
         [](CMutableTransaction& tx) { tx.nLockTime = 1000; }, ""},
        {"time lock in the future",
         [](CMutableTransaction& tx) {
             // The largest value lies above 500,000,000 and so is read as a Unix time, far in the
             // future.
             tx.nLockTime = std::numeric_limits<uint32_t>::max();
             tx.vin[0].nSequence = 0;
         },
         "non-final"},
        {"249,999 bytes", [](CMutableTransaction& tx) { tx = TxOfSize(MAX_STANDARD_TX_SIZE - 1); }, ""},
        {"250,000 bytes", [](CMutableTransaction& tx) { tx = TxOfSize(MAX_STANDARD_TX_SIZE); }, "tx-size"},
        {"signature script of 1,650 bytes",
         [](CMutableTransaction& tx) { tx.vin[0].scriptSig = PushOnlyScriptSig(1650); }, ""},
        {"signature script of 1,651 bytes",
         [](CMutableTransaction& tx) { tx.vin[0].scriptSig = PushOnlyScriptSig(1651); }, "scriptsig-size"},
        {"signature script with an operation",
         [](CMutableTransaction& tx) {
             // Added as a second input: the first one stays valid, so the check has to go past it.
             tx.vin.push_back(CTxIn(uint256(2), 0, CScript() << valtype(72, 0x30) << OP_DUP));
         },
         "scriptsig-not-pushonly"},
        {"small-number pushes are push-only",
         [](CMutableTransaction& tx) { tx.vin[0].scriptSig = CScript() << OP_0 << OP_1NEGATE << OP_16; }, ""},
        {"non-standard output script",
         [](CMutableTransaction& tx) { tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE)); }, "scriptpubkey"},
        {"multisig of four keys",
         [](CMutableTransaction& tx) {
             // One key more than the three that a standard bare multisig may have, so the script
             // matches no standard type.
             tx.vout.push_back(CTxOut(COIN, Multisig(1, {keyC1, keyC2, keyC3, keyC4})));
         },
         "scriptpubkey"},
        {"bare multisig allowed",
         [](CMutableTransaction& tx) { tx.vout.push_back(CTxOut(COIN, Multisig(1, {keyC1, keyC2}))); }, ""},
        {"bare multisig refused",
         [](CMutableTransaction& tx) {
             // A change may also set globals; the loop puts this one back before the next case.
             fIsBareMultisigStd = false;
             tx.vout.push_back(CTxOut(COIN, Multisig(1, {keyC1, keyC2})));
         },
         "bare-multisig"},
        {"dust multisig",
         [](CMutableTransaction& tx) { tx.vout.push_back(CTxOut(100, Multisig(1, {keyC1, keyC2}))); }, "dust"},
        {"pay-to-key-hash at the dust threshold",
         [](CMutableTransaction& tx) { tx.vout[0].nValue = 5460; }, ""},
        {"pay-to-key-hash below the dust threshold",
         [](CMutableTransaction& tx) { tx.vout[0].nValue = 5459; }, "dust"},
        {"one data carrier of value 0",
         [](CMutableTransaction& tx) { tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN << valtype(40, 1))); },
         ""},
        {"two data carriers",
         [](CMutableTransaction& tx) {
             // The expected reason shows that neither script is refused by itself, not even the
             // bare OP_RETURN, and that value 0 is not reported as dust here.
             tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN << valtype(40, 1)));
             tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN));
         },
         "multi-op-return"},
        {"data carriers switched off",
         [](CMutableTransaction& tx) {
             mapArgs["-datacarrier"] = "0";
             tx.vout.push_back(CTxOut(0, CScript() << OP_RETURN));
         },
         "scriptpubkey"},
        {"first failure wins",
         [](CMutableTransaction& tx) {
             // Outputs are checked in order: the dust output comes before the one with the bad
             // script, so its reason is reported.
             tx.vout.push_back(CTxOut(1, PayToKeyHash(2)));
             tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
         },
         "dust"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        fIsBareMultisigStd = true;
        mapArgs.erase("-datacarrier");
        CMutableTransaction mtx = StandardTx();
        c.change(mtx);
        // A marker value, to show that a standard transaction leaves the caller's string alone.
        std::string strReason = "untouched";
        const bool fStandard = IsStandardTx(CTransaction(mtx), strReason);
        if (c.strReason.empty()) {
            EXPECT_TRUE(fStandard) << strReason;
            EXPECT_EQ(strReason, "untouched");
        } else {
            EXPECT_FALSE(fStandard);
            EXPECT_EQ(strReason, c.strReason);
        }
    }
}

// The size cases in IsStandardTxReasons mean something only if TxOfSize lands on the byte.
// Checking that separately tells a wrong size from a wrong policy limit.
TEST_F(PolicyTest, SizedTransactionsHitTheirTargets)
{
    for (size_t nTarget : {MAX_STANDARD_TX_SIZE - 1, MAX_STANDARD_TX_SIZE})
        EXPECT_EQ(::GetSerializeSize(TxOfSize(nTarget), SER_NETWORK, 1), nTarget);
}

// The thresholds follow the sum worked out in the table. Pay-to-script-hash has a 23-byte script:
// 8 + 1 + 23 + 148 is 180 bytes, 1,800 at 10,000 per kB, times three 5,400. Pay-to-key has 35
// bytes: 192 in all, so 5,760.
TEST_F(PolicyTest, DustThresholds)
{
    const struct {
        const char* pszName;
        CScript script;
        CAmount nRate;
        CAmount nThreshold; // smallest value that is not dust
    } cases[] = {
        // 8 + 1 + 25 bytes, plus 148: 182 bytes at 10,000 per kB is 1,820; three times that.
        {"pay-to-key-hash", PayToKeyHash(1), 10000, 5460},
        {"pay-to-script-hash", PayToScriptHash(1), 10000, 5400},
        {"pay-to-key", CScript() << keyC1 << OP_CHECKSIG, 10000, 5760},
        {"pay-to-key-hash at a tenth of the rate", PayToKeyHash(1), 1000, 546},
        {"zero rate", PayToKeyHash(1), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        minRelayTxFee = CFeeRate(c.nRate);
        EXPECT_FALSE(IsDust(CTxOut(c.nThreshold, c.script)));
        // Testing the threshold and one unit below pins it exactly. At a zero rate nothing is
        // dust, and there is no smaller valid amount to try.
        if (c.nThreshold > 0) {
            EXPECT_TRUE(IsDust(CTxOut(c.nThreshold - 1, c.script)));
        }
    }
}

// The fee is nRate * nBytes / 1000, with nBytes as given and not the size of tx, so one
// transaction serves all cases. If free relay is allowed, sizes below 49,000 cost nothing: 48,999
// bytes give 0, while 49,000 pay the full 490,000. In the last case 7,000 bytes would come to
// 70,000,000 coins and are capped at 60,000,000.
TEST_F(PolicyTest, MinRelayFee)
{
    const CTransaction tx(StandardTx());
    const struct {
        CAmount nRate;
        unsigned int nBytes;
        bool fAllowFree;
        CAmount nFee;
    } cases[] = {
        {10000, 48999, true, 0},
        {10000, 49000, true, 490000},
        {10000, 48999, false, 489990},
        {10000, 250, false, 2500},
        // A fee beyond the money maximum is capped at it.
        {10000000 * COIN, 6000, false, 60000000 * COIN},
        {10000000 * COIN, 7000, false, 60000000 * COIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nRate << " per kB, " << c.nBytes << " bytes, free " << c.fAllowFree);
        minRelayTxFee = CFeeRate(c.nRate);
        EXPECT_EQ(GetMinRelayFee(tx, c.nBytes, c.fAllowFree), c.nFee);
    }
}

/** A made-up transaction with one 1 TLX output per script, added to the view; returns its id. */
uint256 AddCoins(CCoinsViewCache& view, const std::vector<CScript>& vScripts, unsigned char nSalt)
{
    CMutableTransaction txFrom;
    // A real outpoint keeps this from being a coinbase, and a different nSalt gives the
    // transaction a different id.
    txFrom.vin.push_back(CTxIn(uint256(nSalt), 0));
    for (const CScript& script : vScripts)
        txFrom.vout.push_back(CTxOut(COIN, script));
    // The id depends on the inputs and outputs, so the transaction is made final only after both
    // are filled in.
    const CTransaction tx(txFrom);
    *view.ModifyCoins(tx.GetHash()) = CCoins(tx, 1);
    return tx.GetHash();
}

TEST_F(PolicyTest, AreInputsStandard)
{
    const valtype sig(72, 0x30);
    const CScript redeemMultisig = Multisig(2, {keyC1, keyC2, keyC3});
    // This script matches no standard type, so it is judged by its signature operations alone: 15
    // are accepted, and redeem16 has one too many.
    CScript redeem15;
    for (int i = 0; i < 15; i++)
        redeem15 << OP_CHECKSIG;
    CScript redeem16 = redeem15;
    redeem16 << OP_CHECKSIG;
    // It has no signature operation, so the limit on those would let it pass. It is refused
    // because its type is recognized as one that cannot be spent.
    const CScript redeemData = CScript() << OP_RETURN << valtype(10, 1);

    // An empty base: the cache knows just the coins that AddCoins puts in. It keeps a pointer to
    // the base, which must therefore be declared first and outlive it.
    CCoinsView viewEmpty;
    CCoinsViewCache view(&viewEmpty);
    // Output n of the made-up transaction: its script.
    const std::vector<CScript> vPrev = {
        PayToKeyHash(1),                                               // 0
        Multisig(1, {keyC1, keyC2}),                                   // 1
        GetScriptForDestination(CScriptID(redeemMultisig)),   // 2
        GetScriptForDestination(CScriptID(redeem15)),       // 3
        GetScriptForDestination(CScriptID(redeem16)),       // 4
        CScript() << OP_TRUE,                                          // 5
        GetScriptForDestination(CScriptID(redeemData)),     // 6
        CScript() << keyC1 << OP_CHECKSIG,                             // 7
    };
    // The cases refer to these outputs by position, so new scripts belong at the end of vPrev.
    const uint256 hashFrom = AddCoins(view, vPrev, 1);

    // The key does not hash to the 20 bytes in output 0. That does no harm, as the number of items
    // is what counts here, not whether the spend is valid.
    const CScript sigP2PKH = CScript() << sig << keyC1;
    // Each input must leave exactly as many stack items as its output type takes: two for
    // pay-to-key-hash, one for pay-to-key, and for a 1-of-2 multisig two, the dummy and a
    // signature. Script hash adds the redeem script, so 2-of-3 takes four. The cases with two
    // inputs show that an accepted input does not end the check.
    const struct {
        const char* pszName;
        std::vector<std::pair<uint32_t, CScript>> vInputs;
        bool fStandard;
    } cases[] = {
        {"pay-to-key-hash", {{0, sigP2PKH}}, true},
        {"pay-to-key", {{7, CScript() << sig}}, true},
        {"pay-to-key-hash with an extra item", {{0, CScript() << OP_0 << sig << keyC1}}, false},
        {"pay-to-key-hash with a missing item", {{0, CScript() << sig}}, false},
        {"bare multisig", {{1, CScript() << OP_0 << sig}}, true},
        {"bare multisig without the dummy", {{1, CScript() << sig}}, false},
        {"script hash of a known multisig", {{2, CScript() << OP_0 << sig << sig << ToByteVector(redeemMultisig)}}, true},
        {"script hash of a multisig short of a signature",
         {{2, CScript() << OP_0 << sig << ToByteVector(redeemMultisig)}},
         false},
        {"script hash with an empty signature script", {{2, CScript()}}, false},
        {"unknown redeem script with 15 sigops", {{3, CScript() << ToByteVector(redeem15)}}, true},
        {"unknown redeem script with 16 sigops", {{4, CScript() << ToByteVector(redeem16)}}, false},
        {"unknown redeem script, then a standard input", {{3, CScript() << ToByteVector(redeem15)}, {0, sigP2PKH}}, true},
        {"unknown redeem script, then a non-standard input",
         {{3, CScript() << ToByteVector(redeem15)}, {0, CScript() << sig}},
         false},
        {"data-carrier redeem script", {{6, CScript() << ToByteVector(redeemData)}}, false},
        {"non-standard output spent", {{5, CScript()}}, false},
        {"signature script that fails", {{0, CScript() << OP_VERIFY}}, false},
        {"standard, then non-standard", {{0, sigP2PKH}, {5, CScript()}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CMutableTransaction tx = StandardTx();
        tx.vin.clear();
        for (const auto& [n, scriptSig] : c.vInputs)
            tx.vin.push_back(CTxIn(hashFrom, n, scriptSig));
        EXPECT_EQ(AreInputsStandard(CTransaction(tx), view), c.fStandard);
    }

    // A coinbase spends nothing from the view.
    CMutableTransaction coinbase;
    // A single input with a null outpoint is what makes a coinbase. The view has no such coin, so
    // the check must accept the transaction without looking it up.
    coinbase.vin.push_back(CTxIn(COutPoint(), CScript() << OP_1));
    coinbase.vout.push_back(CTxOut(COIN, PayToKeyHash(1)));
    EXPECT_TRUE(AreInputsStandard(CTransaction(coinbase), view));
}

} // namespace
