#include "txverify.h"

#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "script/standard.h"
#include "serialize.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"
#include "validationstate.h"
#include "version.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint32_t SEQUENCE_FINAL = std::numeric_limits<uint32_t>::max();

CScript PayToKeyHash(unsigned char c)
{
    return GetScriptForDestination(CKeyID(uint160(std::vector<unsigned char>(20, c))));
}

/** One input spending output 0 of a made-up transaction, one output of 1 TLX. */
CMutableTransaction SpendingTx()
{
    CMutableTransaction tx;
    tx.vin.push_back(CTxIn(uint256(1), 0, CScript() << std::vector<unsigned char>(72, 0x30)));
    tx.vout.push_back(CTxOut(COIN, PayToKeyHash(1)));
    return tx;
}

CMutableTransaction CoinBaseTx(size_t nScriptSize)
{
    const std::vector<unsigned char> vch(nScriptSize, 0x51);
    CMutableTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(), CScript(vch.begin(), vch.end())));
    tx.vout.push_back(CTxOut(50 * COIN, PayToKeyHash(2)));
    return tx;
}

CMutableTransaction CoinStakeTx()
{
    CMutableTransaction tx = SpendingTx();
    tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript()));
    return tx;
}

/** Sets fPrintToConsole so that the test can read the log on standard output. */
class TxVerifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fPrintToConsoleSaved = fPrintToConsole;
        fPrintToConsole = true;
        SelectParams(CBaseChainParams::UNITTEST);
    }
    void TearDown() override
    {
        fPrintToConsole = fPrintToConsoleSaved;
        SetMockTime(0);
        // A test that sets a chain of its own entries leaves no pointers to them behind.
        chainActive.SetTip(nullptr);
    }

private:
    bool fPrintToConsoleSaved = false;
};

TEST_F(TxVerifyTest, CheckTransactionRules)
{
    const CAmount nMax = 60000000 * COIN;
    const struct {
        const char* pszName;
        std::function<CMutableTransaction()> make;
        int nScore; // -1: passes
        unsigned char chCode;
        std::string strReason;
        std::string strLog;
    } cases[] = {
        {"plain spend", SpendingTx, -1, 0, "", ""},
        {"no inputs",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vin.clear();
             return tx;
         },
         10, REJECT_BROKEN_RULE, "bad-txns-vin-empty", "CheckTransaction() : vin empty"},
        {"no outputs",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vout.clear();
             return tx;
         },
         10, REJECT_BROKEN_RULE, "bad-txns-vout-empty", "CheckTransaction() : vout empty"},
        {"empty output in a user transaction",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vout[0] = CTxOut(0, CScript());
             return tx;
         },
         100, 0, "", "CheckTransaction(): txout empty for user transaction"},
        {"empty output in a coin stake", CoinStakeTx, -1, 0, "", ""},
        {"empty output in a coinbase",
         [] {
             CMutableTransaction tx = CoinBaseTx(2);
             tx.vout.push_back(CTxOut(0, CScript()));
             return tx;
         },
         -1, 0, "", ""},
        {"zero value with a script is not empty",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vout[0].nValue = 0;
             return tx;
         },
         -1, 0, "", ""},
        {"negative output",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vout[0].nValue = -1;
             return tx;
         },
         100, REJECT_BROKEN_RULE, "bad-txns-vout-negative", "CheckTransaction() : txout.nValue negative"},
        {"negative output in a coin stake",
         [] {
             CMutableTransaction tx = CoinStakeTx();
             tx.vout.back().nValue = -1;
             return tx;
         },
         100, REJECT_BROKEN_RULE, "bad-txns-vout-negative", "CheckTransaction() : txout.nValue negative"},
        {"output at the money maximum",
         [nMax] {
             CMutableTransaction tx = SpendingTx();
             tx.vout[0].nValue = nMax;
             return tx;
         },
         -1, 0, "", ""},
        {"output above the money maximum",
         [nMax] {
             CMutableTransaction tx = SpendingTx();
             tx.vout[0].nValue = nMax + 1;
             return tx;
         },
         100, REJECT_BROKEN_RULE, "bad-txns-vout-toolarge", "CheckTransaction() : txout.nValue too high"},
        {"outputs summing above the maximum",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vout[0].nValue = 40000000 * COIN;
             tx.vout.push_back(CTxOut(40000000 * COIN, PayToKeyHash(3)));
             return tx;
         },
         100, REJECT_BROKEN_RULE, "bad-txns-txouttotal-toolarge", "CheckTransaction() : txout total out of range"},
        {"duplicate inputs",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vin.push_back(tx.vin[0]);
             return tx;
         },
         100, REJECT_BROKEN_RULE, "bad-txns-inputs-duplicate", "CheckTransaction() : duplicate inputs"},
        {"output rules come before duplicate inputs",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vin.push_back(tx.vin[0]);
             tx.vout[0].nValue = -5;
             return tx;
         },
         100, REJECT_BROKEN_RULE, "bad-txns-vout-negative", "CheckTransaction() : txout.nValue negative"},
        {"coinbase script of 0 bytes", [] { return CoinBaseTx(0); }, -1, 0, "", ""},
        {"coinbase script of 1 byte", [] { return CoinBaseTx(1); }, -1, 0, "", ""},
        {"coinbase script of 150 bytes", [] { return CoinBaseTx(150); }, -1, 0, "", ""},
        {"coinbase script of 151 bytes", [] { return CoinBaseTx(151); }, 100, REJECT_BROKEN_RULE, "bad-cb-length",
         "CheckTransaction() : coinbase script size=151"},
        {"null prevout in a non-coinbase",
         [] {
             CMutableTransaction tx = SpendingTx();
             tx.vin.push_back(CTxIn(COutPoint(), CScript()));
             return tx;
         },
         10, REJECT_BROKEN_RULE, "bad-txns-prevout-null", "CheckTransaction() : prevout is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CTransaction tx(c.make());
        CValidationState state;
        ::testing::internal::CaptureStdout();
        const bool fOk = CheckTransaction(tx, state);
        const std::string strLog = ::testing::internal::GetCapturedStdout();
        int nScore = -1;
        if (c.nScore < 0) {
            EXPECT_TRUE(fOk);
            EXPECT_TRUE(state.IsOk());
            EXPECT_EQ(strLog, "");
            continue;
        }
        EXPECT_FALSE(fOk);
        EXPECT_TRUE(state.IsRejected(nScore));
        EXPECT_EQ(nScore, c.nScore);
        EXPECT_EQ(state.GetCode(), c.chCode);
        EXPECT_EQ(state.GetReason(), c.strReason);
        EXPECT_EQ(strLog, "ERROR: " + c.strLog + "\n");
    }
}

TEST_F(TxVerifyTest, CheckTransactionSizeLimit)
{
    // Grow one output script until the transaction is exactly at, then just over, the limit.
    CMutableTransaction tx = SpendingTx();
    tx.vout[0].scriptPubKey = CScript();
    const size_t nBase = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
    // An empty script takes one count byte; a script of 65,536 bytes or more takes five.
    const size_t nScript = MAX_TRANSACTION_SIZE - nBase - 4;
    tx.vout[0].scriptPubKey.assign(nScript, OP_NOP);
    ASSERT_EQ(::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION), MAX_TRANSACTION_SIZE);
    CValidationState state;
    EXPECT_TRUE(CheckTransaction(CTransaction(tx), state));

    tx.vout[0].scriptPubKey.push_back(OP_NOP);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CheckTransaction(CTransaction(tx), state));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: CheckTransaction() : size limits failed\n");
    int nScore = 0;
    EXPECT_TRUE(state.IsRejected(nScore));
    EXPECT_EQ(nScore, 100);
    EXPECT_EQ(state.GetReason(), "bad-txns-oversize");
}

TEST_F(TxVerifyTest, MoneyRangeBounds)
{
    EXPECT_FALSE(MoneyRange(-1));
    EXPECT_TRUE(MoneyRange(0));
    EXPECT_TRUE(MoneyRange(60000000 * COIN));
    EXPECT_FALSE(MoneyRange(60000000 * COIN + 1));
    EXPECT_EQ(MaxMoneyOut(), 60000000 * COIN);
}

TEST_F(TxVerifyTest, FinalityByHeightAndTime)
{
    const struct {
        uint32_t nLockTime;
        uint32_t nSequence;
        int nHeight;
        int64_t nTime;
        bool fFinal;
    } cases[] = {
        {0, 0, 1, 1, true},
        // Heights: strictly below is final; equal needs final sequences.
        {100, 0, 101, 1, true},
        {100, 0, 100, 2000000000, false},
        {100, SEQUENCE_FINAL, 100, 1, true},
        {100, 0, 99, 1, false},
        {100, SEQUENCE_FINAL, 99, 1, true},
        // 499,999,999 is still a height: the time does not matter.
        {499999999, 0, 500000000, 1, true},
        {499999999, 0, 499999999, 2000000000, false},
        // 500,000,000 is a time: the height does not matter.
        {500000000, 0, 600000000, 500000000, false},
        {500000000, 0, 1, 500000001, true},
        {500000000, SEQUENCE_FINAL, 1, 500000000, true},
        {0xFFFFFFFF, 0, 1, 2000000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.nLockTime << " seq " << c.nSequence << " height " << c.nHeight
                                        << " time " << c.nTime);
        CMutableTransaction tx = SpendingTx();
        tx.vin.push_back(CTxIn(uint256(2), 1, CScript(), SEQUENCE_FINAL));
        tx.vin[0].nSequence = c.nSequence;
        tx.nLockTime = c.nLockTime;
        EXPECT_EQ(IsFinalTx(CTransaction(tx), c.nHeight, c.nTime), c.fFinal);
    }
}

TEST_F(TxVerifyTest, FinalityDefaultsToTipAndAdjustedTime)
{
    SetMockTime(1700000000);
    const int64_t nNow = GetAdjustedTime();
    for (const auto& [nLockTime, fFinal] : std::vector<std::pair<int64_t, bool>>{{nNow - 1, true}, {nNow, false}}) {
        CMutableTransaction tx = SpendingTx();
        tx.vin[0].nSequence = 0;
        tx.nLockTime = (uint32_t)nLockTime;
        EXPECT_EQ(IsFinalTx(CTransaction(tx), 1, 0), fFinal);
        // Only a time lock is judged here; the time source for the next block is the adjusted
        // time unless the median-time-past flag asks for the tip's (none without a tip).
        for (int flags : {-1, 0, LOCKTIME_MEDIAN_TIME_PAST})
            EXPECT_EQ(CheckFinalTx(CTransaction(tx), flags), fFinal);
    }
}

TEST_F(TxVerifyTest, LegacySigOpCount)
{
    CMutableTransaction tx = SpendingTx();
    tx.vin[0].scriptSig = CScript() << OP_CHECKSIG << OP_CHECKSIGVERIFY;
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_1 << std::vector<unsigned char>(33, 2) << OP_1 << OP_CHECKMULTISIG));
    tx.vout.push_back(CTxOut(COIN, GetScriptForDestination(CScriptID(uint160(std::vector<unsigned char>(20, 9))))));
    // 2 in the signature script, 1 in the pay-to-key-hash, 20 for the multisig counted the
    // inaccurate way, none for the pay-to-script-hash output.
    EXPECT_EQ(GetLegacySigOpCount(CTransaction(tx)), 23u);
}

TEST_F(TxVerifyTest, P2SHSigOpCount)
{
    const CScript redeemMultisig = CScript() << OP_2 << std::vector<unsigned char>(33, 2) << std::vector<unsigned char>(33, 3)
                                             << std::vector<unsigned char>(33, 2) << OP_3 << OP_CHECKMULTISIG;
    CScript redeemChecks;
    for (int i = 0; i < 5; i++)
        redeemChecks << OP_CHECKSIG;

    CMutableTransaction txFrom;
    txFrom.vin.push_back(CTxIn(uint256(5), 0));
    txFrom.vout.push_back(CTxOut(COIN, GetScriptForDestination(CScriptID(redeemMultisig))));
    txFrom.vout.push_back(CTxOut(COIN, GetScriptForDestination(CScriptID(redeemChecks))));
    txFrom.vout.push_back(CTxOut(COIN, PayToKeyHash(4)));
    const CTransaction txPrev(txFrom);
    CCoinsView viewEmpty;
    CCoinsViewCache view(&viewEmpty);
    *view.ModifyCoins(txPrev.GetHash()) = CCoins(txPrev, 1);

    CMutableTransaction tx;
    tx.vin.push_back(CTxIn(txPrev.GetHash(), 0, CScript() << OP_0 << std::vector<unsigned char>(72, 0x30)
                                                            << ToByteVector(redeemMultisig)));
    tx.vin.push_back(CTxIn(txPrev.GetHash(), 1, CScript() << ToByteVector(redeemChecks)));
    // A pay-to-key-hash input counts nothing here even with sigops in its signature script.
    tx.vin.push_back(CTxIn(txPrev.GetHash(), 2, CScript() << OP_CHECKSIG));
    tx.vout.push_back(CTxOut(COIN, PayToKeyHash(1)));
    // The multisig redeem script counts its 3 keys accurately, the other its 5 checks.
    EXPECT_EQ(GetP2SHSigOpCount(CTransaction(tx), view), 8u);

    EXPECT_EQ(GetP2SHSigOpCount(CTransaction(CoinBaseTx(2)), view), 0u);
}

TEST_F(TxVerifyTest, FinalityForTheNextBlockOverTheActiveChain)
{
    // Eleven entries at heights 0..10, one minute apart: the tip's median time past is the
    // time of height 5.
    std::deque<uint256> vHashes;
    std::vector<std::unique_ptr<CBlockIndex>> vEntries;
    CBlockIndex* pprev = nullptr;
    for (int nHeight = 0; nHeight <= 10; nHeight++) {
        vEntries.push_back(std::make_unique<CBlockIndex>());
        CBlockIndex* pindex = vEntries.back().get();
        vHashes.push_back(uint256(nHeight + 1));
        pindex->phashBlock = &vHashes.back();
        pindex->pprev = pprev;
        pindex->nHeight = nHeight;
        pindex->nTime = 1600000000 + 60 * nHeight;
        pindex->BuildSkip();
        pprev = pindex;
    }
    chainActive.SetTip(pprev);
    const int64_t nMedian = 1600000000 + 60 * 5;
    ASSERT_EQ(chainActive.Tip()->GetMedianTimePast(), nMedian);
    SetMockTime(1700000000);

    const struct {
        uint32_t nLockTime;
        int flags;
        bool fFinal;
    } cases[] = {
        // Heights: the next block is height 11.
        {10, -1, true},
        {11, -1, false},
        // Times by the adjusted clock, or by the median time past with the flag.
        {(uint32_t)nMedian, -1, true},
        {(uint32_t)nMedian, LOCKTIME_MEDIAN_TIME_PAST, false},
        {(uint32_t)nMedian - 1, LOCKTIME_MEDIAN_TIME_PAST, true},
        {(uint32_t)nMedian, 0, true},
        // A negative value never selects the median, whatever its bits.
        {(uint32_t)nMedian, -2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.nLockTime << " flags " << c.flags);
        CMutableTransaction tx = SpendingTx();
        tx.vin[0].nSequence = 0;
        tx.nLockTime = c.nLockTime;
        EXPECT_EQ(CheckFinalTx(CTransaction(tx), c.flags), c.fFinal);
    }

    // Height 0 stands for the tip's height (10).
    CMutableTransaction tx = SpendingTx();
    tx.vin[0].nSequence = 0;
    tx.nLockTime = 9;
    EXPECT_TRUE(IsFinalTx(CTransaction(tx), 0, 1));
    tx.nLockTime = 10;
    EXPECT_FALSE(IsFinalTx(CTransaction(tx), 0, 1));
    chainActive.SetTip(nullptr);
}

} // namespace
