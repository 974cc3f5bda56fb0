#include "script/script.h"

#include "streams.h"
#include "test/test_tolva.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

CScript ScriptFromHex(const std::string& hex)
{
    valtype v = ParseHexForTest(hex);
    return CScript(v.begin(), v.end());
}

std::string ScriptHex(const CScript& script)
{
    return HexStr(script.begin(), script.end());
}
} // namespace

TEST(script_tests, push_encoding_boundaries)
{
    struct Case {
        size_t nSize;
        std::string strPrefix; // the bytes before the data
    };
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {75, "4b"},
        {76, "4c4c"},
        {255, "4cff"},
        {256, "4d0001"},
        {65535, "4dffff"},
        {65536, "4e00000100"},
    };
    for (const Case& c : cases) {
        valtype data(c.nSize);
        for (size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<unsigned char>(i * 7 + 1);
        CScript script;
        script << data;
        const valtype prefix = ParseHexForTest(c.strPrefix);
        ASSERT_EQ(script.size(), prefix.size() + c.nSize) << c.nSize;
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), script.begin())) << c.nSize;

        // The constructor from bytes pushes the same way.
        EXPECT_EQ(CScript(data), script) << c.nSize;

        // The parser gives the data back and lands exactly on the end.
        CScript::const_iterator pc = script.begin();
        opcodetype opcode;
        valtype vch;
        ASSERT_TRUE(script.GetOp(pc, opcode, vch)) << c.nSize;
        EXPECT_EQ(vch, data) << c.nSize;
        EXPECT_TRUE(pc == script.end()) << c.nSize;
        EXPECT_TRUE(script.IsPushOnly()) << c.nSize;
    }
}

TEST(script_tests, push_int64)
{
    struct Case {
        int64_t n;
        std::string strHex;
    };
    const Case cases[] = {
        {0, "00"},
        {1, "51"},
        {16, "60"},
        {-1, "4f"},
        {17, "0111"},
        {-17, "0191"},
        {-2, "0182"},
        {127, "017f"},
        {128, "028000"},
        {-128, "028080"},
        {255, "02ff00"},
        {256, "020001"},
        {1000, "02e803"},
        {std::numeric_limits<int64_t>::max(), "08ffffffffffffff7f"},
        {std::numeric_limits<int64_t>::min() + 1, "08ffffffffffffffff"},
    };
    for (const Case& c : cases) {
        CScript script;
        script << c.n;
        EXPECT_EQ(ScriptHex(script), c.strHex) << c.n;
    }

    // A CScriptNum is always pushed as data, even where a number opcode exists.
    EXPECT_EQ(ScriptHex(CScript() << CScriptNum(0)), "00");
    EXPECT_EQ(ScriptHex(CScript() << CScriptNum(1)), "0101");
    EXPECT_EQ(ScriptHex(CScript() << CScriptNum(-1)), "0181");
    EXPECT_EQ(ScriptHex(CScript() << CScriptNum(17)), "0111");
}

TEST(script_tests, scriptnum_byte_form)
{
    struct Case {
        int64_t n;
        std::string strHex;
    };
    const Case cases[] = {
        {0, ""},
        {1, "01"},
        {-1, "81"},
        {127, "7f"},
        {-127, "ff"},
        {128, "8000"},
        {-128, "8080"},
        {255, "ff00"},
        {256, "0001"},
        {-256, "0081"},
        {32767, "ff7f"},
        {32768, "008000"},
        {2147483647, "ffffff7f"},
        {-2147483647, "ffffffff"},
        {2147483648LL, "0000008000"},
        {-2147483648LL, "0000008080"},
    };
    for (const Case& c : cases) {
        const valtype expected = ParseHexForTest(c.strHex);
        EXPECT_EQ(CScriptNum(c.n).ToBytes(), expected) << c.n;
        if (expected.size() <= 4) {
            EXPECT_EQ(CScriptNum(expected, true), CScriptNum(c.n)) << c.n;
            EXPECT_EQ(CScriptNum(expected, false).ToInt(), c.n) << c.n;
        }
    }

    // Every value that fits four bytes round-trips through its minimal form.
    for (int shift = 0; shift < 31; shift++) {
        for (int64_t delta : {-1, 0, 1}) {
            for (int64_t sign : {1, -1}) {
                const int64_t n = sign * ((int64_t(1) << shift) + delta);
                if (n > std::numeric_limits<int32_t>::max() || n < -std::numeric_limits<int32_t>::max())
                    continue;
                const valtype vch = CScriptNum(n).ToBytes();
                ASSERT_LE(vch.size(), 4u) << n;
                EXPECT_EQ(CScriptNum(vch, true), CScriptNum(n)) << n;
            }
        }
    }
}

TEST(script_tests, scriptnum_decoding_rules)
{
    struct Case {
        std::string strHex;
        bool fMinimal;     // passes the minimal rule
        int64_t nValue;    // decoded value without the rule
    };
    const Case cases[] = {
        {"", true, 0},
        {"00", false, 0},
        {"80", false, 0},   // negative zero
        {"0080", false, 0}, // negative zero, two bytes
        {"0000", false, 0},
        {"0100", false, 1},
        {"ff00", true, 255},
        {"8080", true, -128},
        {"7f", true, 127},
        {"ff7f", true, 32767},
        {"000080", false, 0},
        {"01000080", false, -1},
    };
    for (const Case& c : cases) {
        const valtype vch = ParseHexForTest(c.strHex);
        EXPECT_EQ(CScriptNum(vch, false), c.nValue) << c.strHex;
        if (c.fMinimal) {
            EXPECT_EQ(CScriptNum(vch, true), c.nValue) << c.strHex;
        } else {
            try {
                CScriptNum n(vch, true);
                ADD_FAILURE() << c.strHex << " accepted as minimal";
            } catch (const scriptnum_error& e) {
                EXPECT_STREQ(e.what(), "non-minimally encoded script number") << c.strHex;
            }
        }
    }

    // Five bytes never decode, minimal or not.
    for (bool fMinimal : {false, true}) {
        for (const char* hex : {"0000000001", "0100000000", "ffffffff7f"}) {
            try {
                CScriptNum n(ParseHexForTest(hex), fMinimal);
                ADD_FAILURE() << hex << " decoded";
            } catch (const scriptnum_error& e) {
                EXPECT_STREQ(e.what(), "script number overflow") << hex;
            }
        }
    }
}

TEST(script_tests, scriptnum_toint_clamps_and_arithmetic)
{
    EXPECT_EQ(CScriptNum(int64_t(1) << 40).ToInt(), std::numeric_limits<int>::max());
    EXPECT_EQ(CScriptNum(-(int64_t(1) << 40)).ToInt(), std::numeric_limits<int>::min());
    EXPECT_EQ(CScriptNum(-5).ToInt(), -5);

    // Results of arithmetic on four-byte operands may need five bytes and are still valid items.
    CScriptNum a(std::numeric_limits<int32_t>::max());
    a += std::numeric_limits<int32_t>::max();
    EXPECT_EQ(a, int64_t(4294967294LL));
    EXPECT_EQ(a.ToBytes(), ParseHexForTest("feffffff00"));
    EXPECT_EQ(-CScriptNum(7), int64_t(-7));
    EXPECT_EQ(CScriptNum(3) - CScriptNum(5), int64_t(-2));
    EXPECT_TRUE(CScriptNum(3) < CScriptNum(5));
    EXPECT_TRUE(CScriptNum(5) >= int64_t(5));
}

TEST(script_tests, readop_failures)
{
    struct Case {
        std::string strHex;
        size_t nStartPos;
        bool fOk;
        size_t nEndPos;
        opcodetype opcode;
        std::string strData;
    };
    const Case cases[] = {
        {"", 0, false, 0, OP_INVALIDOPCODE, ""},
        {"51", 1, false, 1, OP_INVALIDOPCODE, ""},     // at the end: position unchanged
        {"4c", 0, false, 1, OP_INVALIDOPCODE, ""},     // no length byte
        {"4d01", 0, false, 1, OP_INVALIDOPCODE, ""},   // one of two length bytes
        {"4e010000", 0, false, 1, OP_INVALIDOPCODE, ""},
        {"0201", 0, false, 1, OP_INVALIDOPCODE, ""},   // direct push short of data
        {"4c0501", 0, false, 2, OP_INVALIDOPCODE, ""}, // stops after the length
        {"4d050001", 0, false, 3, OP_INVALIDOPCODE, ""},
        {"4effffffff00", 0, false, 5, OP_INVALIDOPCODE, ""}, // huge length, no wrap-around
        {"4c00", 0, true, 2, OP_PUSHDATA1, ""},
        {"4d0200abcd", 0, true, 5, OP_PUSHDATA2, "abcd"},
        {"4e01000000ee", 0, true, 6, OP_PUSHDATA4, "ee"},
        {"ac", 0, true, 1, OP_CHECKSIG, ""},
        {"ff", 0, true, 1, OP_INVALIDOPCODE, ""},
    };
    for (const Case& c : cases) {
        const CScript script = ScriptFromHex(c.strHex);
        CScript::const_iterator pc = script.begin() + c.nStartPos;
        opcodetype opcode = OP_NOP;
        valtype vch(3, 0x55);
        EXPECT_EQ(script.GetOp(pc, opcode, vch), c.fOk) << c.strHex;
        EXPECT_EQ(static_cast<size_t>(pc - script.begin()), c.nEndPos) << c.strHex;
        EXPECT_EQ(opcode, c.opcode) << c.strHex;
        EXPECT_EQ(HexStr(vch), c.strData) << c.strHex;
    }
}

TEST(script_tests, to_string)
{
    struct Case {
        std::string strHex;
        std::string strText;
    };
    const Case cases[] = {
        {"", ""},
        {"76a914" + std::string(40, '1') + "88ac",
         "OP_DUP OP_HASH160 " + std::string(40, '1') + " OP_EQUALVERIFY OP_CHECKSIG"},
        {"03010203", "197121"},
        {"00", "0"},
        {"4f", "-1"},
        {"0181", "-1"},
        {"0180", "0"},
        {"51 60", "1 16"},
        {"04ffffffff", "-2147483647"},
        {"050102030405", "0102030405"},
        {"4c0401020304", "67305985"},
        {"4c", "[error]"},
        {"5152 4d01", "1 2 [error]"},
        {"50 62 b1 b9 ba f9 fa fb fd fe ff", "OP_RESERVED OP_VER OP_NOP2 OP_NOP10 OP_UNKNOWN OP_UNKNOWN "
                                             "OP_UNKNOWN OP_UNKNOWN OP_UNKNOWN OP_UNKNOWN OP_INVALIDOPCODE"},
        {"7e 8d 95 ab ae", "OP_CAT OP_2MUL OP_MUL OP_CODESEPARATOR OP_CHECKMULTISIG"},
    };
    for (const Case& c : cases) {
        std::string hex;
        for (char ch : c.strHex)
            if (ch != ' ')
                hex += ch;
        EXPECT_EQ(ScriptFromHex(hex).ToString(), c.strText) << c.strHex;
    }
}

TEST(script_tests, op_names)
{
    struct Case {
        int nOpcode;
        const char* pszName;
    };
    const Case cases[] = {
        {0x00, "0"},
        {0x01, "OP_UNKNOWN"},
        {0x4b, "OP_UNKNOWN"},
        {0x4c, "OP_PUSHDATA1"},
        {0x4e, "OP_PUSHDATA4"},
        {0x4f, "-1"},
        {0x51, "1"},
        {0x60, "16"},
        {0x61, "OP_NOP"},
        {0x65, "OP_VERIF"},
        {0x6a, "OP_RETURN"},
        {0x7d, "OP_TUCK"},
        {0x82, "OP_SIZE"},
        {0x89, "OP_RESERVED1"},
        {0xa5, "OP_WITHIN"},
        {0xa9, "OP_HASH160"},
        {0xaf, "OP_CHECKMULTISIGVERIFY"},
        {0xb0, "OP_NOP1"},
        {0xb1, "OP_NOP2"},
        {0xba, "OP_UNKNOWN"},
        {0xfc, "OP_UNKNOWN"},
        {0xfe, "OP_UNKNOWN"},
        {0xff, "OP_INVALIDOPCODE"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetOpName(static_cast<opcodetype>(c.nOpcode)), c.pszName) << c.nOpcode;
}

TEST(script_tests, encode_decode_op_n)
{
    EXPECT_EQ(CScript::EncodeOP_N(0), OP_0);
    EXPECT_EQ(CScript::EncodeOP_N(1), OP_1);
    EXPECT_EQ(CScript::EncodeOP_N(16), OP_16);
    for (int n = 0; n <= 16; n++)
        EXPECT_EQ(CScript::DecodeOP_N(CScript::EncodeOP_N(n)), n);
}

TEST(script_tests, sigop_counts)
{
    struct Case {
        std::string strHex;
        unsigned int nAccurate;
        unsigned int nLegacy;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"ac", 1, 1},
        {"acad", 2, 2},
        {"53ae", 3, 20},                    // OP_3 OP_CHECKMULTISIG
        {"60af", 16, 20},                   // OP_16 OP_CHECKMULTISIGVERIFY
        {"00ae", 20, 20},                   // OP_0 does not count as a key number
        {"ae", 20, 20},
        {"0103ae", 20, 20},                 // a pushed 3 is not OP_3
        {"52 21" + std::string(66, '2') + " 21" + std::string(66, '3') + " 52ae", 2, 20},
        {"ac 4c", 1, 1},                    // a failed parse stops the count
        {"ac 4d01 ac", 1, 1},
        {"ac 02acac ac", 2, 2},             // the pushed 0xac bytes are data
    };
    for (const Case& c : cases) {
        std::string hex;
        for (char ch : c.strHex)
            if (ch != ' ')
                hex += ch;
        const CScript script = ScriptFromHex(hex);
        EXPECT_EQ(script.GetSigOpCount(true), c.nAccurate) << c.strHex;
        EXPECT_EQ(script.GetSigOpCount(false), c.nLegacy) << c.strHex;
    }
}

TEST(script_tests, p2sh_sigop_counts)
{
    const valtype key1(33, 0x02), key2(33, 0x03);
    const CScript redeem = CScript() << OP_2 << key1 << key2 << OP_2 << OP_CHECKMULTISIG;
    CScript p2sh = CScript() << OP_HASH160 << valtype(20, 0xab) << OP_EQUAL;
    ASSERT_TRUE(p2sh.IsPayToScriptHash());
    const valtype redeemBytes(redeem.begin(), redeem.end());

    struct Case {
        CScript scriptSig;
        unsigned int nCount;
    };
    const Case cases[] = {
        {CScript() << OP_0 << valtype(71, 0x30) << redeemBytes, 2},
        {CScript() << redeemBytes, 2},
        {CScript() << OP_0 << redeemBytes << OP_NOP, 0},             // not push-only
        {CScript(), 0},                                             // no redeem script
        {CScript() << redeemBytes << OP_1, 0},                      // the last push is OP_1's nothing
        {CScript() << valtype(1, OP_CHECKSIG), 1},
        {ScriptFromHex("4c"), 0},                                   // unparsable
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
        EXPECT_EQ(p2sh.GetSigOpCount(cases[i].scriptSig), cases[i].nCount) << i;

    // Not pay-to-script-hash: the script's own accurate count, whatever the signature script.
    EXPECT_EQ(redeem.GetSigOpCount(CScript() << OP_NOP), 2u);
}

TEST(script_tests, shape_tests)
{
    struct Case {
        std::string strHex;
        bool fP2SH;
        bool fPushOnly;
        bool fNormal;
    };
    const std::string h20(40, 'a');
    const Case cases[] = {
        {"", false, true, false},
        {"a914" + h20 + "87", true, false, false},
        {"a94c14" + h20 + "87", false, false, false}, // 24 bytes
        {"a914" + h20 + "88", false, false, false},
        {"a913" + h20.substr(2) + "0087", false, false, false},
        {"76a914" + h20 + "88ac", false, false, true},
        {"76a94c13" + h20.substr(2) + "88ac", false, false, true}, // 19-byte PUSHDATA1 push
        {"76a914" + h20 + "88ad", false, false, false},
        {"76a914" + h20 + "8888", false, false, false},
        {"76a915" + h20 + "88ac", false, false, false},    // 25 bytes, a 21-byte push eats the EQUALVERIFY
        {"76a914" + h20 + "88ac61", false, false, false},  // 26 bytes
        {"76a913" + h20.substr(2) + "88ac61", false, false, false}, // 25 bytes, a sixth operation
        {"4f5051 60 0100 4c00", false, true, false},
        {"61", false, false, false},
        {"51 4c", false, false, false},
    };
    for (const Case& c : cases) {
        std::string hex;
        for (char ch : c.strHex)
            if (ch != ' ')
                hex += ch;
        const CScript script = ScriptFromHex(hex);
        EXPECT_EQ(script.IsPayToScriptHash(), c.fP2SH) << c.strHex;
        EXPECT_EQ(script.IsPushOnly(), c.fPushOnly) << c.strHex;
        EXPECT_EQ(script.IsNormalPaymentScript(), c.fNormal) << c.strHex;
    }

    // Push-only from a position: OP_RETURN followed by pushes.
    const CScript nulldata = ScriptFromHex("6a0401020304");
    EXPECT_FALSE(nulldata.IsPushOnly());
    EXPECT_TRUE(nulldata.IsPushOnly(nulldata.begin() + 1));
}

TEST(script_tests, builders)
{
    // Opcodes go in unchanged, numbers in their shortest form, keys as pushes.
    CScript script = CScript() << OP_DUP << int64_t(5) << valtype{0xaa, 0xbb};
    EXPECT_EQ(ScriptHex(script), "7655" "02aabb");

    const valtype compressed = ParseHexForTest("02" + std::string(64, '1'));
    EXPECT_EQ(ScriptHex(CScript() << CPubKey(compressed)), "21" + HexStr(compressed));
    const valtype uncompressed = ParseHexForTest("04" + std::string(128, '2'));
    EXPECT_EQ(ScriptHex(CScript() << CPubKey(uncompressed)), "41" + HexStr(uncompressed));
    EXPECT_EQ(ScriptHex(CScript() << CPubKey()), "00");
}

TEST(script_tests, script_id_is_hash160)
{
    // Hash160 of the empty message.
    const CScriptID emptyId(CScript{});
    EXPECT_EQ(HexStr(emptyId.begin(), emptyId.end()), "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
    const CScript script = CScript() << OP_1;
    EXPECT_NE(CScriptID(script), CScriptID(CScript() << OP_2));
    EXPECT_EQ(CScriptID(script), CScriptID(CScript() << OP_1));
}

TEST(script_tests, serialization)
{
    const CScript script = ScriptFromHex("76a914" + std::string(40, 'c') + "88ac");
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << script;
    EXPECT_EQ(HexStr(ss.begin(), ss.end()), "19" + ScriptHex(script));
    CScript back;
    ss >> back;
    EXPECT_EQ(back, script);
    EXPECT_EQ(GetSerializeSize(CScript(), SERTYPE_DISK, PROTOCOL_VERSION), 1u);
}
