/*
 * Checks the exact bytes and the read-back of the undo records that hold a spent output, alone and
 * grouped per block. SerializeHex pins the format to literal hex, while RoundTrip writes a record
 * and reads it back from the same stream. A record is a VarInt code built from height and flags, a
 * version when the height is not 0, the compressed amount, then the compressed script.
 */
#include "undo.h"

#include "clientversion.h"
#include "key.h"
#include "pubkey.h"
#include "script/standard.h"
#include "streams.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string SerializeHex(const CTxInUndo& undo)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << undo;
    return HexStr(ss.begin(), ss.end());
}

CTxInUndo RoundTrip(const CTxInUndo& undo)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << undo;
    CTxInUndo undo2;
    ss >> undo2;
    // Leftover bytes would mean that the reader takes fewer bytes than the writer put out, which
    // would shift the records after it in a list.
    EXPECT_TRUE(ss.empty());
    return undo2;
}

} // namespace

TEST(undo_tests, CodeCarriesHeightAndFlags)
{
    const CScript scriptRaw = CScript() << OP_TRUE;
    // Amount 0 compresses to code 0; OP_TRUE is stored raw: VarInt(1 + 6) then 0x51.
    const struct {
        bool fCoinBase, fCoinStake;
        uint32_t nHeight;
        int32_t nVersion;
        // The leading code is height * 4, plus 2 for a coinbase, plus 1 for a coinstake: height 1
        // from a coinbase gives 6, height 32 without flags gives 128.
        const char* hex;
    } cases[] = {
        {false, false, 0, 0, "00" "00" "0751"},
        {true, false, 0, 5, "02" "00" "0751"}, // height 0: no version, flags still written
        {false, true, 0, 0, "01" "00" "0751"},
        {true, false, 1, 1, "06" "01" "00" "0751"},
        {false, true, 1, 1, "05" "01" "00" "0751"},
        {false, false, 32, 2, "8000" "02" "00" "0751"}, // code 128 takes two VarInt bytes
    };
    for (const auto& c : cases) {
        CTxInUndo undo(CTxOut(0, scriptRaw), c.fCoinBase, c.fCoinStake, c.nHeight, c.nVersion);
        EXPECT_EQ(SerializeHex(undo), c.hex) << c.nHeight;
        CTxInUndo undo2 = RoundTrip(undo);
        EXPECT_EQ(undo2.fFromCoinBase, c.fCoinBase);
        EXPECT_EQ(undo2.fFromCoinStake, c.fCoinStake);
        EXPECT_EQ(undo2.nHeight, c.nHeight);
        // The version is not stored at height 0, so the second case writes 5 and reads back 0.
        EXPECT_EQ(undo2.nTxVersion, c.nHeight ? c.nVersion : 0);
        EXPECT_EQ(undo2.spentOut.scriptPubKey, scriptRaw);
        EXPECT_EQ(undo2.spentOut.nValue, 0);
    }
}

TEST(undo_tests, OutputsRoundTripInCompressedForm)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pubkey = key.GetPubKey();
    const struct {
        CScript script;
        size_t nScriptBytes; // bytes the script takes in the record
    } cases[] = {
        {GetScriptForDestination(pubkey.GetID()), 21},        // kind 0 + key hash
        {GetScriptForDestination(CScriptID(CScript() << OP_1)), 21}, // kind 1 + script hash
        {CScript() << ToByteVector(pubkey) << OP_CHECKSIG, 33},       // kind 2/3 + x coordinate
        {CScript() << OP_RETURN << std::vector<unsigned char>(40, 7), 1 + 42},
        {CScript(), 1},
    };
    for (const auto& c : cases) {
        for (CAmount nValue : {(CAmount)0, (CAmount)1, (CAmount)50 * COIN, (CAmount)123456789}) {
            CTxInUndo undo(CTxOut(nValue, c.script), false, false, 100, 1);
            CTxInUndo undo2 = RoundTrip(undo);
            EXPECT_EQ(undo2.spentOut.nValue, nValue);
            EXPECT_EQ(undo2.spentOut.scriptPubKey, c.script);
        }
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        // The defaults give height 0 and no flags, so the code is the single byte 00 and no
        // version follows; height 100 as above would give code 400, which needs two bytes.
        ss << CTxInUndo(CTxOut(0, c.script));
        // code byte, amount byte, then the script
        EXPECT_EQ(ss.size(), 2 + c.nScriptBytes) << HexStr(ss.begin(), ss.end());
    }
}

TEST(undo_tests, BlockUndoListsTransactionsThenInputs)
{
    CBlockUndo blockundo;
    blockundo.vTxUndo.resize(2);
    blockundo.vTxUndo[0].vSpent.push_back(CTxInUndo(CTxOut(0, CScript() << OP_TRUE)));
    blockundo.vTxUndo[1].vSpent.push_back(CTxInUndo(CTxOut(0, CScript() << OP_TRUE), true, false, 1, 1));
    blockundo.vTxUndo[1].vSpent.push_back(CTxInUndo(CTxOut(0, CScript() << OP_TRUE)));
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << blockundo;
    // Reads as: two transactions; one input and its record; two inputs, first the coinbase record
    // with code 6 and version 1, then a plain one.
    EXPECT_EQ(HexStr(ss.begin(), ss.end()), "02" "01" "00000751" "02" "0601000751" "00000751");

    CBlockUndo blockundo2;
    ss >> blockundo2;
    ASSERT_EQ(blockundo2.vTxUndo.size(), 2u);
    EXPECT_EQ(blockundo2.vTxUndo[0].vSpent.size(), 1u);
    ASSERT_EQ(blockundo2.vTxUndo[1].vSpent.size(), 2u);
    EXPECT_EQ(blockundo2.vTxUndo[1].vSpent[0].nHeight, 1u);
    EXPECT_TRUE(blockundo2.vTxUndo[1].vSpent[0].fFromCoinBase);

    CDataStream ssEmpty(SER_DISK, CLIENT_VERSION);
    ssEmpty << CBlockUndo();
    EXPECT_EQ(HexStr(ssEmpty.begin(), ssEmpty.end()), "00");
}

TEST(undo_tests, TruncatedRecordsThrow)
{
    // Height 300 from a coinbase gives code 1202, which takes two VarInt bytes, so the cuts below
    // also fall inside a number and not just between fields.
    CTxInUndo undo(CTxOut(5 * COIN, CScript() << OP_TRUE << OP_DROP), true, false, 300, 1);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << undo;
    std::string strFull = ss.str();
    for (size_t n = 0; n < strFull.size(); n++) {
        CDataStream ssCut(strFull.data(), strFull.data() + n, SER_DISK, CLIENT_VERSION);
        CTxInUndo undo2;
        EXPECT_THROW(ssCut >> undo2, std::ios_base::failure) << n;
    }
}
