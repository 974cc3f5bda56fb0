/*
 * Checks the transaction records: their byte layout and ids, the conversions between the mutable
 * and the built form, comparison, coinbase and coinstake classification, value sums, size
 * arithmetic and debug texts. SampleTransaction gives a spend with recognisable field values,
 * MakeTx builds small transactions from outpoints and outputs, and SerializeHex makes the bytes
 * comparable. Layouts are spelled out as literals, so a change shows even when writing and reading
 * still agree with each other. The tests share no state, and each can run alone.
 */
#include "primitives/transaction.h"

#include "hash.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <ios>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Streamed into a CScript, this is pushed as data with its length in front, unlike an opcode:
// three bytes of 0xcd become 03cdcdcd.
typedef std::vector<unsigned char> valtype;

std::string SerializeHex(const CTransaction& tx)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(ss.begin(), ss.end());
}

/** A small spend: two inputs, two outputs, a lock time; memory-only fields filled. */
CMutableTransaction SampleTransaction()
{
    CMutableTransaction mtx;
    mtx.nVersion = 1;
    // The script is 51 03 cdcdcd, five bytes. The sequence has four different bytes, so a wrong
    // byte order would show in the expected hex.
    mtx.vin.push_back(CTxIn(uint256(7), 3, CScript() << OP_1 << valtype(3, 0xcd), 0x01020304));
    // The second input leaves script and sequence at their defaults, which covers a zero-length
    // script and ffffffff in the layout.
    mtx.vin.push_back(CTxIn(COutPoint(uint256(8), 0), CScript()));
    mtx.vin[0].prevPubKey = CScript() << OP_CHECKSIG;
    mtx.vout.push_back(CTxOut(5 * COIN, CScript() << OP_DUP));
    mtx.vout.push_back(CTxOut(1, CScript()));
    // Differs from the default of -10, so a copy that loses the field can be told from one that
    // keeps it.
    mtx.vout[1].nRounds = 4;
    mtx.nLockTime = 0x11223344;
    return mtx;
}

/** A transaction with the given input outpoints and output (value, script size) pairs. */
CTransaction MakeTx(const std::vector<COutPoint>& prevouts, const std::vector<std::pair<CAmount, CScript> >& outs)
{
    CMutableTransaction mtx;
    // Scripts stay empty here, since the classification and value tests look only at outpoints and
    // outputs. An empty list gives a transaction without inputs.
    for (const COutPoint& prevout : prevouts)
        mtx.vin.push_back(CTxIn(prevout));
    for (const auto& out : outs)
        mtx.vout.push_back(CTxOut(out.first, out.second));
    return CTransaction(mtx);
}
} // namespace

TEST(transaction_tests, empty_transaction_layout_and_id)
{
    const CTransaction tx;
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_TRUE(tx.GetHash() == 0); // a default transaction was never hashed

    // Four bytes of version, one for each of the two zero counts and four of lock time make the 10
    // bytes checked below.
    EXPECT_EQ(SerializeHex(tx), "01000000" "00" "00" "00000000");
    EXPECT_EQ(GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION), 10u);

    const CMutableTransaction mtx;
    // The mutable form works out its id from its fields, so even an empty one has a real hash,
    // where the default CTransaction reports zero.
    EXPECT_EQ(mtx.GetHash().GetHex(), "d21633ba23f70118185227be58a63527675641ad37967e2aa461559f577aec43");
    EXPECT_EQ(CTransaction(mtx).GetHash(), mtx.GetHash());
}

TEST(transaction_tests, layout_of_a_spend)
{
    const CTransaction tx(SampleTransaction());
    // Integers and hashes are written lowest byte first, so uint256(7) starts with 07 and 5 *
    // COIN, which is 0x1dcd6500, becomes 0065cd1d00000000. The counts and script lengths here are
    // small enough to take one byte each.
    const std::string expected =
        "01000000"                                                                   // version
        "02"                                                                         // inputs
        "0700000000000000000000000000000000000000000000000000000000000000" "03000000" // prevout
        "05" "5103cdcdcd" "04030201"                                                 // scriptSig, sequence
        "0800000000000000000000000000000000000000000000000000000000000000" "00000000"
        "00" "ffffffff"
        "02"                                                                         // outputs
        "0065cd1d00000000" "01" "76"
        "0100000000000000" "00"
        "44332211";                                                                  // lock time
    EXPECT_EQ(SerializeHex(tx), expected);
    // The memory-only fields change neither the bytes nor the id.
    CMutableTransaction plain = SampleTransaction();
    plain.vin[0].prevPubKey.clear();
    plain.vout[1].nRounds = -10;
    EXPECT_EQ(CTransaction(plain).GetHash(), tx.GetHash());
    // The type and version of the stream do not change the layout.
    CDataStream ssDisk(SERTYPE_DISK, 1010000);
    ssDisk << tx;
    EXPECT_EQ(HexStr(ssDisk.begin(), ssDisk.end()), expected);
}

TEST(transaction_tests, round_trip_and_copies)
{
    const CMutableTransaction mtx = SampleTransaction();
    const CTransaction tx(mtx);
    EXPECT_EQ(tx.GetHash(), mtx.GetHash());

    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    CTransaction back;
    ss >> back;
    // Reading must use up exactly what was written; leftover bytes would mean the two directions
    // disagree.
    EXPECT_TRUE(ss.empty());
    // back began with the zero hash of a default transaction, so this also proves that reading
    // sets the id.
    EXPECT_EQ(back.GetHash(), tx.GetHash());
    EXPECT_EQ(SerializeHex(back), SerializeHex(tx));
    // Memory-only fields come back at their defaults.
    EXPECT_TRUE(back.vin[0].prevPubKey.empty());
    EXPECT_EQ(back.vout[1].nRounds, -10);

    // Copies carry the id and the memory-only fields.
    CTransaction copy(tx);
    EXPECT_EQ(copy.GetHash(), tx.GetHash());
    EXPECT_EQ(copy.vin[0].prevPubKey, mtx.vin[0].prevPubKey);
    EXPECT_EQ(copy.vout[1].nRounds, 4);
    CTransaction assigned;
    // The target starts with no outputs and a zero id, and the assignment has to replace both.
    assigned = tx;
    EXPECT_EQ(assigned.GetHash(), tx.GetHash());
    EXPECT_EQ(assigned.vout.size(), 2u);
    EXPECT_TRUE(assigned == tx);

    // The memory-only fields may be written on a built transaction.
    tx.vout[0].nRounds = 2;
    // tx is const, yet these fields can be written through it. The id stays valid because they are
    // not part of the serialized bytes.
    tx.vin[1].prevPubKey = CScript() << OP_2;
    EXPECT_EQ(tx.vout[0].nRounds, 2);
    EXPECT_EQ(tx.GetHash(), mtx.GetHash());

    // Back to the mutable form: same fields, same id.
    const CMutableTransaction mtx2(tx);
    // mtx2 was made after nRounds and prevPubKey were changed on tx, and it still equals mtx, so
    // those changes play no part in the comparison.
    EXPECT_TRUE(mtx2 == mtx);
    CMutableTransaction mtx3 = mtx2;
    mtx3.nLockTime++;
    EXPECT_TRUE(mtx3 != mtx2);

    // A mutable transaction reads back from the same bytes.
    CDataStream ss2(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss2 << tx;
    CMutableTransaction mback;
    ss2 >> mback;
    EXPECT_EQ(mback.GetHash(), tx.GetHash());
}

TEST(transaction_tests, truncated_bytes_throw)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << CTransaction(SampleTransaction());
    std::string bytes = ss.str();
    // The cuts fall before any byte, inside the version, after the input count but before the
    // first input, and one byte short of the full lock time.
    for (size_t n : {size_t(0), size_t(3), size_t(5), bytes.size() - 1}) {
        CDataStream part(bytes.data(), bytes.data() + n, SERTYPE_NETWORK, PROTOCOL_VERSION);
        CTransaction tx;
        EXPECT_THROW(part >> tx, std::ios_base::failure) << n;
    }
}

TEST(transaction_tests, outpoint_and_record_basics)
{
    const COutPoint null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.n, 0xFFFFFFFFu);
    // Null needs both a zero hash and index 0xFFFFFFFF; this line and the next each meet only one
    // of the two.
    EXPECT_FALSE(COutPoint(uint256(), 0).IsNull());
    EXPECT_FALSE(COutPoint(uint256(1), 0xFFFFFFFF).IsNull());
    COutPoint p(uint256(5), 1);
    p.SetNull();
    EXPECT_TRUE(p.IsNull());

    const CTxIn in;
    EXPECT_TRUE(in.prevout.IsNull());
    EXPECT_TRUE(in.scriptSig.empty());
    EXPECT_EQ(in.nSequence, 0xFFFFFFFFu);

    const CTxOut out;
    // Null and empty are different states of an output: null is the default with value -1, empty
    // is value 0 with no script.
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(out.nValue, -1);
    EXPECT_EQ(out.nRounds, -10);
    EXPECT_FALSE(out.IsEmpty());
    EXPECT_TRUE(CTxOut(0, CScript()).IsEmpty());
    EXPECT_FALSE(CTxOut(0, CScript() << OP_1).IsEmpty());
    EXPECT_EQ(CTxOut(0, CScript()).nRounds, -10);

    // Input equality ignores prevPubKey.
    CTxIn a(uint256(1), 2, CScript() << OP_1, 5), b = a;
    b.prevPubKey = CScript() << OP_2;
    EXPECT_TRUE(a == b);
    // The sequence does take part in equality, unlike prevPubKey.
    b.nSequence = 6;
    EXPECT_TRUE(a != b);
}

TEST(transaction_tests, outpoint_order_and_hashes)
{
    // Hashes order as 256-bit numbers: the last stored byte is the most significant.
    uint256 low, high;
    low.begin()[0] = 0xff;  // value 0xff
    high.begin()[31] = 0x01; // value 2^248
    // The hash is compared before the index, so low sorts first although its index 9 is larger
    // than 0.
    EXPECT_TRUE(COutPoint(low, 9) < COutPoint(high, 0));
    EXPECT_FALSE(COutPoint(high, 0) < COutPoint(low, 9));
    EXPECT_TRUE(COutPoint(low, 1) < COutPoint(low, 2));
    // An outpoint must not be less than itself, the strict ordering that sorted containers rely on
    // for their keys.
    EXPECT_FALSE(COutPoint(low, 2) < COutPoint(low, 2));

    // The outpoint hash is the double SHA-256 of its 36 bytes; the output hash of its serialization.
    const COutPoint op(uint256(1), 2);
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << op;
    // 32 bytes of hash and 4 of index, with no length prefix.
    EXPECT_EQ(ss.size(), 36u);
    EXPECT_EQ(op.GetHash(), Hash(ss.begin(), ss.end()));
    const CTxOut out(COIN, CScript() << OP_1);
    CDataStream ss2(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss2 << out;
    // COIN is 100,000,000 or 0x05f5e100, written as eight bytes lowest first, then script length 1
    // and OP_1 as 51.
    EXPECT_EQ(HexStr(ss2.begin(), ss2.end()), "00e1f50500000000" "01" "51");
    EXPECT_EQ(out.GetHash(), Hash(ss2.begin(), ss2.end()));
}

TEST(transaction_tests, coinbase_and_coinstake)
{
    const COutPoint real(uint256(42), 0), null;
    const CScript pay = CScript() << OP_DUP;
    struct Case {
        std::vector<COutPoint> vin;
        std::vector<std::pair<CAmount, CScript> > vout;
        bool fCoinBase;
        bool fCoinStake;
    };
    // A coinbase has exactly one input and its outpoint is null. A coinstake has a real first
    // outpoint, at least two outputs, and a first output with neither value nor script. No row is
    // both: in the last one the outputs fit a coinstake, but the null outpoint makes it a
    // coinbase.
    const Case cases[] = {
        {{null}, {{50, pay}}, true, false},
        {{null, null}, {{50, pay}}, false, false},
        {{real}, {{50, pay}}, false, false},
        {{}, {{0, CScript()}, {50, pay}}, false, false},
        {{real}, {{0, CScript()}, {50, pay}}, false, true},
        {{real, real}, {{0, CScript()}, {50, pay}, {5, pay}}, false, true},
        {{real}, {{0, pay}, {50, pay}}, false, false},     // first output has a script
        {{real}, {{1, CScript()}, {50, pay}}, false, false}, // first output has a value
        {{real}, {{0, CScript()}}, false, false},          // a single empty output
        {{null}, {{0, CScript()}, {50, pay}}, true, false}, // first outpoint null
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const CTransaction tx = MakeTx(cases[i].vin, cases[i].vout);
        EXPECT_EQ(tx.IsCoinBase(), cases[i].fCoinBase) << i;
        EXPECT_EQ(tx.IsCoinStake(), cases[i].fCoinStake) << i;
    }
}

TEST(transaction_tests, masternode_reward)
{
    const COutPoint real(uint256(42), 0);
    const CScript stake = CScript() << OP_1, masternode = CScript() << OP_2;
    // The reward is the last output of a coinstake, placed after the stake output at index 1 and
    // paying a different script. The variants below each break one of these conditions, except
    // stakeLonger, which meets them all.
    const CTransaction stakeWithReward = MakeTx({real}, {{0, CScript()}, {90, stake}, {10, masternode}});
    const CTransaction stakeSameScript = MakeTx({real}, {{0, CScript()}, {90, stake}, {10, stake}});
    const CTransaction stakeTwoOutputs = MakeTx({real}, {{0, CScript()}, {90, stake}});
    // The last two outputs match stakeWithReward, but the first has a value and a script, so this
    // is no coinstake and has no reward.
    const CTransaction plain = MakeTx({real}, {{1, stake}, {90, stake}, {10, masternode}});
    // Only the length or bytes of the script count: OP_1 against a one-byte push of 0x51.
    const CTransaction stakeLonger = MakeTx({real}, {{0, CScript()}, {90, stake}, {10, CScript() << valtype(1, 0x51)}});

    struct Case {
        const CTransaction* tx;
        uint32_t n;
        bool fReward;
    };
    const Case cases[] = {
        {&stakeWithReward, 2, true},
        {&stakeWithReward, 1, false}, // the stake output itself
        {&stakeWithReward, 0, false},
        {&stakeSameScript, 2, false},
        {&stakeTwoOutputs, 1, false}, // the last output is the stake output
        {&plain, 2, false},
        {&stakeLonger, 2, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        // The outpoint is built from the id of the same transaction that is passed in, so the pair
        // belongs together and only the index and the outputs decide.
        const COutPoint op(cases[i].tx->GetHash(), cases[i].n);
        EXPECT_EQ(op.IsMasternodeReward(cases[i].tx), cases[i].fReward) << i;
    }
}

TEST(transaction_tests, value_out)
{
    const CScript s = CScript() << OP_1;
    const COutPoint real(uint256(1), 0);
    EXPECT_EQ(MakeTx({real}, {}).GetValueOut(), 0);
    EXPECT_EQ(MakeTx({real}, {{COIN, s}, {2 * COIN, s}, {0, s}}).GetValueOut(), 3 * COIN);
    // The largest amount is itself still in range; the first error row goes one past it.
    EXPECT_EQ(MakeTx({real}, {{std::numeric_limits<CAmount>::max(), s}}).GetValueOut(),
              std::numeric_limits<CAmount>::max());

    struct Case {
        std::vector<CAmount> values;
        std::string strError;
    };
    // Each output is checked by itself as well as the sum: 5 and -1 would add up to 4 but are
    // refused. In the last row both values are 2^62, so the sum is 2^63, one more than an int64_t
    // can hold.
    const Case cases[] = {
        {{std::numeric_limits<CAmount>::max(), 1}, "CTransaction::GetValueOut() : value out of range : wraps the int64_t boundary"},
        {{-1}, "CTransaction::GetValueOut() : value out of range : less than 0"},
        {{5, -1}, "CTransaction::GetValueOut() : value out of range : less than 0"},
        {{std::numeric_limits<CAmount>::max() / 2 + 1, std::numeric_limits<CAmount>::max() / 2 + 1},
         "CTransaction::GetValueOut() : value out of range : wraps the int64_t boundary"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<CAmount, CScript> > outs;
        for (CAmount v : c.values)
            outs.push_back(std::make_pair(v, s));
        const CTransaction tx = MakeTx({real}, outs);
        try {
            tx.GetValueOut();
            // Reached only when GetValueOut returns normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no error for " << c.strError;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.strError);
        }
    }
}

TEST(transaction_tests, modified_size_and_priority)
{
    CMutableTransaction mtx;
    // 198 data bytes are too many for a direct push, so an opcode byte and a length byte go in
    // front, which makes 200.
    mtx.vin.push_back(CTxIn(COutPoint(uint256(1), 0), CScript(valtype(198, 0x01)))); // 200-byte script
    mtx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    const CTransaction tx(mtx);
    ASSERT_EQ(tx.vin[0].scriptSig.size(), 200u);
    const unsigned int nSize = GetSerializeSize(tx, SERTYPE_NETWORK, PROTOCOL_VERSION);

    // Each input takes off 41 bytes plus its script size, with the script part capped at 110. The
    // 200-byte script therefore counts as 110 and the offset is 151; the serialized size is 261,
    // which leaves 110.
    EXPECT_EQ(tx.CalculateModifiedSize(), nSize - 151);
    EXPECT_EQ(tx.CalculateModifiedSize(1000), 1000u - 151);
    // An offset is taken off only while the size is strictly larger, so 152 drops to 1 while 151
    // stays as it is.
    EXPECT_EQ(tx.CalculateModifiedSize(152), 1u);
    EXPECT_EQ(tx.CalculateModifiedSize(151), 151u); // offset not smaller: unchanged
    EXPECT_EQ(tx.CalculateModifiedSize(100), 100u);

    CMutableTransaction small = mtx;
    small.vin[0].scriptSig = CScript() << OP_1;                   // 1 byte: offset 42
    small.vin.push_back(CTxIn(COutPoint(uint256(2), 0), CScript())); // offset 41
    EXPECT_EQ(CTransaction(small).CalculateModifiedSize(1000), 1000u - 42 - 41);
    // The inputs are handled in order: 60 - 42 leaves 18, which is not more than the second offset
    // of 41, so 18 is the result.
    EXPECT_EQ(CTransaction(small).CalculateModifiedSize(60), 60u - 42); // second offset no longer fits

    // The divisor is the modified size, not the size passed in: 1151 - 151 = 1000.
    EXPECT_DOUBLE_EQ(tx.ComputePriority(1e6, 1151), 1e6 / 1000);
    // Without a size argument the transaction's own serialized size is used, reduced in the same
    // way.
    EXPECT_DOUBLE_EQ(tx.ComputePriority(1e6), 1e6 / (nSize - 151));
}

TEST(transaction_tests, debug_texts)
{
    const uint256 hash = uint256("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const std::string hex = hash.GetHex();
    EXPECT_EQ(COutPoint(hash, 7).ToString(), "COutPoint(" + hex + ", 7)");
    EXPECT_EQ(COutPoint(hash, 7).ToStringShort(), hex + "-7");

    // A coinbase input shows its whole script in hex.
    const CTxIn coinbase(COutPoint(), CScript() << valtype(30, 0xab));
    // The leading 1e is the push length, 30 in hex, and 4294967295 is the index of a null
    // outpoint.
    EXPECT_EQ(coinbase.ToString(), "CTxIn(COutPoint(" + std::string(64, '0') + ", 4294967295), coinbase 1e" +
                                       HexStr(valtype(30, 0xab)) + ")");

    // Other inputs show the first 24 characters of the text form, and the sequence when not final.
    const CScript sig = CScript() << valtype(20, 0x11) << OP_CHECKSIG;
    const CTxIn spend(COutPoint(hash, 1), sig, 5);
    // Twenty bytes of 0x11 print as forty ones, so the cut at 24 characters falls inside the data
    // and OP_CHECKSIG never appears.
    EXPECT_EQ(spend.ToString(), "CTxIn(COutPoint(" + hex + ", 1), scriptSig=" + std::string(24, '1') + ", nSequence=5)");
    // OP_1 prints as the number 1, and the default sequence 0xFFFFFFFF is final, so it is left
    // out.
    EXPECT_EQ(CTxIn(COutPoint(hash, 1), CScript() << OP_1).ToString(),
              "CTxIn(COutPoint(" + hex + ", 1), scriptSig=1)");

    // Outputs: whole coins and remainder, then the first 30 characters of the script text.
    EXPECT_EQ(CTxOut(123456789, CScript() << OP_DUP << OP_HASH160 << OP_EQUALVERIFY << OP_CHECKSIG).ToString(),
              "CTxOut(nValue=1.23456789, scriptPubKey=OP_DUP OP_HASH160 OP_EQUALVERI)");
    EXPECT_EQ(CTxOut(5 * COIN, CScript()).ToString(), "CTxOut(nValue=5.00000000, scriptPubKey=)");
    EXPECT_EQ(CTxOut().ToString(), "CTxOut(nValue=0.-0000001, scriptPubKey=)");

    // Transactions: the first 10 digits of the id, then one line per input and output.
    CMutableTransaction mtx;
    mtx.vin.push_back(spend);
    mtx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    mtx.nLockTime = 9;
    const CTransaction tx(mtx);
    // Inputs come before outputs, each indented by four spaces and ended by a newline. Both forms
    // of the transaction print these same lines.
    const std::string lines = "    " + spend.ToString() + "\n" + "    " + mtx.vout[0].ToString() + "\n";
    EXPECT_EQ(tx.ToString(), "CTransaction(hash=" + tx.GetHash().GetHex().substr(0, 10) +
                                 ", ver=1, vin.size=1, vout.size=1, nLockTime=9)\n" + lines);
    // The mutable form's heading has its own type name and leaves out the hash.
    EXPECT_EQ(mtx.ToString(), "CMutableTransaction(ver=1, vin.size=1, vout.size=1, nLockTime=9)\n" + lines);
}
