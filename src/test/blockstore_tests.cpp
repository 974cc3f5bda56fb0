/*
 * Tests how blocks and undo records are placed in numbered files, written, flushed and read back,
 * and how a full disk or a failed sync stops the node. The fixture gives each test its own data
 * directory and clears the global bookkeeping, vinfoBlockFile, nLastBlockFile and
 * setDirtyFileInfo, which the position functions work on. The usual path is FindBlockPos or
 * FindUndoPos, which reserve a place, then a write that moves the position from the record's start
 * to its payload, then a read from that payload position. Many failures are told apart by their
 * log text, which CaptureLog collects.
 */
#include "blockstore.h"

#include "chain.h"
#include "chainparams.h"
#include "clientversion.h"
#include "main.h"
#include "pow.h"
#include "primitives/block.h"
#include "random.h"
#include "streams.h"
#include "sync.h"
#include "undo.h"
#include "util.h"
#include "utilstrencodings.h"
#include "validationstate.h"
#include "shutdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// A fresh data directory and empty block-file bookkeeping per test, on the regression-test
// network, whose easy proof-of-work limit makes valid blocks quick to grind.
class blockstore_tests : public ::testing::Test
{
protected:
    fs::path pathTemp;
    // CaptureLog leaves fPrintToConsole off, so the value found by SetUp is kept here for
    // TearDown.
    bool fPrevPrintToConsole = false;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva_blockstore_%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        // GetDataDir caches its answer, so the cache has to be cleared after -datadir changes;
        // otherwise block files would go to the directory of an earlier test.
        ClearDatadirCache();
        ResetBookkeeping();
        fPrevPrintToConsole = fPrintToConsole;
    }

    void TearDown() override
    {
        fPrintToConsole = fPrevPrintToConsole;
        // Removes a fake set by a test, which would otherwise decide the free space for the next
        // one.
        SetFreeDiskSpaceFunction(nullptr);
        ResetBookkeeping();
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
        SelectParams(CBaseChainParams::UNITTEST);
    }

    // Empties the table in memory and leaves the files on disk alone, so the tests of damaged
    // records also remove the file between cases.
    static void ResetBookkeeping()
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile.clear();
        nLastBlockFile = 0;
        setDirtyFileInfo.clear();
    }

    // Runs f with the log going to standard output; returns what was logged.
    static std::string CaptureLog(const std::function<void()>& f)
    {
        // Console logging is switched on before f runs and off after it. Calls cannot be nested,
        // as GoogleTest allows one capture of standard output at a time.
        fPrintToConsole = true;
        ::testing::internal::CaptureStdout();
        f();
        std::string strLog = ::testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        return strLog;
    }

    // The 8 bytes are the record header in front of the payload: four of message start and four of
    // length. FindBlockPos must be given this whole size, or the next record would be placed over
    // the end of this one.
    static unsigned int RecordSize(const CBlock& block)
    {
        return (unsigned int)GetSerializeSize(block, SER_DISK, CLIENT_VERSION) + 8;
    }

    // Reserves and writes one block record; returns its payload position.
    static CDiskBlockPos StoreBlock(const CBlock& block, unsigned int nHeight)
    {
        CValidationState state;
        CDiskBlockPos pos;
        // pos comes back as the start of the record, and WriteBlockToDisk moves it past the
        // header, from 0 to 8 for the first record.
        EXPECT_TRUE(FindBlockPos(state, pos, RecordSize(block), nHeight, block.GetBlockTime()));
        EXPECT_TRUE(WriteBlockToDisk(block, pos));
        return pos;
    }

    static fs::path BlockFile(int nFile) { return GetBlockPosFilename(CDiskBlockPos(nFile, 0), "blk"); }

    // Overwrites one byte of a file.
    static void PokeByte(const fs::path& path, long nOffset, unsigned char chValue)
    {
        FILE* file = fopen(path.string().c_str(), "rb+");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseek(file, nOffset, SEEK_SET), 0);
        ASSERT_EQ(fwrite(&chValue, 1, 1, file), 1u);
        fclose(file);
    }

    static unsigned char PeekByte(const fs::path& path, long nOffset)
    {
        // Returns 0 if the file cannot be opened, besides failing the test. ASSERT macros return
        // without a value, so a function with a result has to use EXPECT and guard the rest
        // itself.
        FILE* file = fopen(path.string().c_str(), "rb");
        unsigned char ch = 0;
        EXPECT_NE(file, nullptr);
        if (file) {
            EXPECT_EQ(fseek(file, nOffset, SEEK_SET), 0);
            EXPECT_EQ(fread(&ch, 1, 1, file), 1u);
            fclose(file);
        }
        return ch;
    }

    // A block with transactions, distinct per seed. Its proof of work is not valid.
    static CBlock MakeBlock(uint32_t nSeed, unsigned int nOutputs = 3)
    {
        CBlock block;
        block.nTime = 1600000000 + nSeed;
        block.nBits = 0x1e0ffff0;
        block.nNonce = nSeed;
        CMutableTransaction coinbase;
        coinbase.vin.resize(1);
        // The seed in the script gives each coinbase its own hash and so each block its own merkle
        // root.
        coinbase.vin[0].scriptSig = CScript() << (int64_t)nSeed << OP_0;
        for (unsigned int i = 0; i < nOutputs; i++)
            coinbase.vout.push_back(CTxOut(50 * COIN + i, CScript() << OP_TRUE));
        block.vtx.push_back(CTransaction(coinbase));
        block.hashMerkleRoot = block.BuildMerkleTree();
        return block;
    }

    // A proof-of-work block whose proof passes: grinds the nonce against the easiest target.
    static CBlock MakeValidPowBlock(uint32_t nSeed)
    {
        CBlock block = MakeBlock(nSeed);
        // nBits is part of the hashed header, so it is set before the search; changing it later
        // would undo the proof.
        block.nBits = Params().ProofOfWorkLimit().GetCompact();
        while (!CheckProofOfWork(block.GetHash(), block.nBits))
            block.nNonce++;
        return block;
    }
};

} // namespace

TEST_F(blockstore_tests, FileNamesCarryFiveDigits)
{
    const struct {
        int nFile;
        const char* prefix;
        const char* name;
    } cases[] = {
        {0, "blk", "blk00000.dat"}, {0, "rev", "rev00000.dat"}, {42, "blk", "blk00042.dat"},
        {99999, "rev", "rev99999.dat"}, {123456, "blk", "blk123456.dat"},
    };
    for (const auto& c : cases) {
        // Five digits are the least width, not a limit: 42 is padded to 00042, while 123456 keeps
        // its six digits.
        fs::path path = GetBlockPosFilename(CDiskBlockPos(c.nFile, 0), c.prefix);
        EXPECT_EQ(path.filename().string(), c.name);
        EXPECT_EQ(path.parent_path(), GetDataDir() / "blocks");
    }
}

TEST_F(blockstore_tests, FileInfoRecordsAndPrints)
{
    CBlockFileInfo info;
    EXPECT_EQ(info.ToString(), "CBlockFileInfo(blocks=0, size=0, heights=0...0, time=1970-01-01...1970-01-01)");
    // Out of order on purpose: the ranges must widen both ways.
    info.RecordBlock(10, 1500000000);
    info.RecordBlock(7, 1600000000);
    info.RecordBlock(12, 1400000000);
    EXPECT_EQ(info.nBlocks, 3u);
    // The first block sets both ends of the range to 10. Taking the minimum with the initial zero
    // instead would leave nHeightFirst at 0 rather than 7.
    EXPECT_EQ(info.nHeightFirst, 7u);
    EXPECT_EQ(info.nHeightLast, 12u);
    EXPECT_EQ(info.nTimeFirst, 1400000000u);
    EXPECT_EQ(info.nTimeLast, 1600000000u);
    info.nSize = 1234;
    EXPECT_EQ(info.ToString(), "CBlockFileInfo(blocks=3, size=1234, heights=7...12, time=2014-05-13...2020-09-13)");

    // Seven VarInts in field order.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    info.nUndoSize = 300;
    ss << info;
    CBlockFileInfo info2;
    ss >> info2;
    EXPECT_EQ(info2.ToString(), info.ToString());
    // Checked apart, because ToString does not print the undo size and the comparison above would
    // miss a difference.
    EXPECT_EQ(info2.nUndoSize, 300u);
    CDataStream ssZero(SER_DISK, CLIENT_VERSION);
    ssZero << CBlockFileInfo();
    // A zero takes one byte as a VarInt, so seven zero fields take seven bytes.
    EXPECT_EQ(ssZero.size(), 7u);
}

TEST_F(blockstore_tests, TxPositionSerializesThreeVarInts)
{
    CDiskTxPos pos(CDiskBlockPos(3, 200), 81);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << pos;
    // 3 | 200 (two bytes) | 81
    EXPECT_EQ(HexStr(ss.begin(), ss.end()), "03804851");
    CDiskTxPos pos2;
    ss >> pos2;
    EXPECT_EQ(pos2.nFileNum, 3);
    EXPECT_EQ(pos2.nOffset, 200u);
    EXPECT_EQ(pos2.nOffsetInBlock, 81u);
}

TEST_F(blockstore_tests, FirstBlockGoesToFileZeroAfterItsRecordHeader)
{
    CBlock block = MakeValidPowBlock(1);
    CDiskBlockPos pos;
    CValidationState state;
    std::string strLog = CaptureLog([&]() { EXPECT_TRUE(FindBlockPos(state, pos, RecordSize(block), 0, block.nTime)); });
    EXPECT_EQ(pos.nFileNum, 0);
    EXPECT_EQ(pos.nOffset, 0u);
    EXPECT_NE(strLog.find("Pre-allocating up to position 0x1000000 in blk00000.dat\n"), std::string::npos) << strLog;
    // The reservation grows the file by a whole chunk, 0x1000000 bytes or 16 MiB, however small
    // the record. The file size therefore says nothing about the used part, which nSize holds.
    EXPECT_EQ(fs::file_size(BlockFile(0)), (uintmax_t)BLOCK_FILE_CHUNK);
    EXPECT_EQ(setDirtyFileInfo.count(0), 1u);

    ASSERT_TRUE(WriteBlockToDisk(block, pos));
    EXPECT_EQ(pos.nOffset, 8u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(PeekByte(BlockFile(0), i), Params().MessageStart()[i]);

    CBlock blockRead;
    ASSERT_TRUE(ReadBlockFromDisk(blockRead, pos));
    EXPECT_EQ(blockRead.GetHash(), block.GetHash());
    EXPECT_EQ(blockRead.vtx.size(), block.vtx.size());
    // nSize counts the record header too, so it is also the start of the next record.
    EXPECT_EQ(vinfoBlockFile[0].nSize, RecordSize(block));
    EXPECT_EQ(vinfoBlockFile[0].nBlocks, 1u);

    // The next record starts where the first ends, with no new pre-allocation.
    CDiskBlockPos pos2;
    strLog = CaptureLog([&]() { EXPECT_TRUE(FindBlockPos(state, pos2, RecordSize(block), 1, block.nTime)); });
    EXPECT_EQ(pos2.nOffset, RecordSize(block));
    EXPECT_EQ(strLog.find("Pre-allocating"), std::string::npos);
}

TEST_F(blockstore_tests, RollOverHappensAtTheFileLimit)
{
    const struct {
        unsigned int nUsed;
        unsigned int nAdd;
        int nExpectedFile;
    } cases[] = {
        {BLOCK_FILE_LIMIT - 1000, 1000, 1}, // reaches 134,217,728 exactly: next file
        {BLOCK_FILE_LIMIT - 1000, 999, 0},  // 134,217,727: stays
        {BLOCK_FILE_LIMIT - 1000, 5000, 1},
        {1000, 2000, 0},
    };
    for (const auto& c : cases) {
        ResetBookkeeping();
        {
            LOCK(cs_LastBlockFile);
            vinfoBlockFile.resize(1);
            // Setting the used size by hand brings the file close to its limit without writing 128
            // MiB.
            vinfoBlockFile[0].nSize = c.nUsed;
            vinfoBlockFile[0].nBlocks = 1;
        }
        CValidationState state;
        CDiskBlockPos pos;
        std::string strLog = CaptureLog([&]() { EXPECT_TRUE(FindBlockPos(state, pos, c.nAdd, 5, 1600000000)); });
        // A file is left as soon as used plus added size reaches the limit. The third case gives
        // 134,216,728 + 5,000 = 134,221,728 and moves on; the last gives 3,000 and stays.
        EXPECT_EQ(pos.nFileNum, c.nExpectedFile) << c.nUsed << " + " << c.nAdd;
        EXPECT_EQ(nLastBlockFile, c.nExpectedFile);
        if (c.nExpectedFile == 1) {
            EXPECT_EQ(pos.nOffset, 0u);
            EXPECT_NE(strLog.find("Leaving block file 0: CBlockFileInfo(blocks=1, size="), std::string::npos) << strLog;
            // The left file was finalized to its used size.
            EXPECT_EQ(fs::file_size(BlockFile(0)), (uintmax_t)c.nUsed);
            EXPECT_EQ(vinfoBlockFile[1].nSize, c.nAdd);
            EXPECT_EQ(vinfoBlockFile[0].nBlocks, 1u);
        } else {
            EXPECT_EQ(pos.nOffset, c.nUsed);
            EXPECT_EQ(strLog.find("Leaving block file"), std::string::npos);
        }
    }
}

TEST_F(blockstore_tests, BlocksAndUndoDataReadBackAcrossARollOver)
{
    std::vector<CBlock> vBlocks;
    std::vector<CDiskBlockPos> vPos;
    std::vector<CBlockUndo> vUndo;
    std::vector<CDiskBlockPos> vUndoPos;
    for (uint32_t i = 0; i < 6; i++) {
        if (i == 3) {
            // Pretend file 0 is nearly full, so that the fourth block starts file 1.
            LOCK(cs_LastBlockFile);
            // Ten bytes are left, fewer than a block record needs, so the next FindBlockPos rolls
            // over. The positions of the first three blocks stay valid, as they were taken before.
            vinfoBlockFile[0].nSize = BLOCK_FILE_LIMIT - 10;
        }
        CBlock block = MakeValidPowBlock(100 + i);
        CDiskBlockPos pos = StoreBlock(block, i);
        vBlocks.push_back(block);
        vPos.push_back(pos);

        CBlockUndo undo;
        // The growing count gives the undo records different lengths, so a wrong offset would show
        // up on reading.
        undo.vTxUndo.resize(i + 1);
        undo.vTxUndo[0].vSpent.push_back(CTxInUndo(CTxOut(i * COIN, CScript() << OP_TRUE), true, false, i + 1, 1));
        CValidationState state;
        CDiskBlockPos posUndo;
        // 40 is the 8-byte record header plus the 32-byte checksum that follows the payload.
        unsigned int nUndoSize = (unsigned int)GetSerializeSize(undo, SER_DISK, CLIENT_VERSION) + 40;
        // Undo data goes to the file with the same number as its block's file. Offsets are counted
        // separately: nUndoSize serves the rev file as nSize serves the blk file.
        ASSERT_TRUE(FindUndoPos(state, pos.nFileNum, posUndo, nUndoSize));
        ASSERT_TRUE(undo.WriteToDisk(posUndo, block.hashPrevBlock));
        vUndo.push_back(undo);
        vUndoPos.push_back(posUndo);
    }
    EXPECT_EQ(vPos[2].nFileNum, 0);
    EXPECT_EQ(vPos[3].nFileNum, 1);
    EXPECT_EQ(vPos[3].nOffset, 8u);
    EXPECT_EQ(vUndoPos[3].nFileNum, 1);
    EXPECT_EQ(vUndoPos[3].nOffset, 8u);
    EXPECT_EQ(vinfoBlockFile[0].nBlocks, 3u);
    EXPECT_EQ(vinfoBlockFile[1].nBlocks, 3u);
    EXPECT_EQ(vinfoBlockFile[1].nHeightFirst, 3u);
    EXPECT_EQ(vinfoBlockFile[1].nHeightLast, 5u);

    FlushBlockFile(true);
    for (size_t i = 0; i < vBlocks.size(); i++) {
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, vPos[i])) << i;
        EXPECT_EQ(block.GetHash(), vBlocks[i].GetHash());
        CBlockUndo undo;
        // The parent hash must be the one used for writing, because it goes into the checksum.
        ASSERT_TRUE(undo.ReadFromDisk(vUndoPos[i], vBlocks[i].hashPrevBlock)) << i;
        ASSERT_EQ(undo.vTxUndo.size(), i + 1);
        EXPECT_EQ(undo.vTxUndo[0].vSpent[0].spentOut.nValue, (CAmount)(i * COIN));
        EXPECT_EQ(undo.vTxUndo[0].vSpent[0].nHeight, i + 1);
    }
    // Finalizing the current file truncated both of its files to their used sizes.
    EXPECT_EQ(fs::file_size(BlockFile(1)), (uintmax_t)vinfoBlockFile[1].nSize);
    EXPECT_EQ(fs::file_size(GetBlockPosFilename(CDiskBlockPos(1, 0), "rev")), (uintmax_t)vinfoBlockFile[1].nUndoSize);
}

TEST_F(blockstore_tests, KnownPositionOnlyWidensTheStatistics)
{
    CValidationState state;
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile.resize(3);
        vinfoBlockFile[2].nSize = 5000;
        nLastBlockFile = 0;
    }
    const struct {
        unsigned int nOffset, nAdd, nExpectedSize;
    } cases[] = {
        {8, 100, 5000},        // inside the used part
        {4992, 200, 5192},     // beyond it
        {BLOCK_FILE_LIMIT - 100, 50, BLOCK_FILE_LIMIT - 50}, // near the limit: still no roll-over
    };
    for (const auto& c : cases) {
        CDiskBlockPos pos(2, c.nOffset);
        std::string strLog = CaptureLog([&]() { EXPECT_TRUE(FindBlockPos(state, pos, c.nAdd, 9, 1600000000, true)); });
        EXPECT_EQ(pos.nFileNum, 2);
        EXPECT_EQ(pos.nOffset, c.nOffset);
        EXPECT_EQ(nLastBlockFile, 2);
        // The used size becomes the larger of its old value and the end of the record. 8 + 100 =
        // 108 leaves 5000, 4992 + 200 raises it to 5192, and the last case ends 50 bytes below the
        // limit.
        EXPECT_EQ(vinfoBlockFile[2].nSize, c.nExpectedSize);
        EXPECT_EQ(strLog.find("Pre-allocating"), std::string::npos);
        EXPECT_EQ(strLog.find("Leaving"), std::string::npos);
    }
    // Each call counts a block, even at a known position, but none creates the file.
    EXPECT_EQ(vinfoBlockFile[2].nBlocks, 3u);
    EXPECT_FALSE(fs::exists(BlockFile(2)));
}

TEST_F(blockstore_tests, DamagedBlockRecordsAreRefused)
{
    CBlock blockPow = MakeValidPowBlock(7);
    // Offsets follow the layout of a record: message start at 0, length at 4, then at 8 the block,
    // whose 80-byte header ends with the four nonce bytes at 76. The byte after the header starts
    // the transaction count, where 0xff announces an eight-byte number.
    const struct {
        const char* name;
        long nOffset;          // relative to the record start
        unsigned char chValue; // 0: flip all bits of the byte there
        const char* expected;
    } cases[] = {
        {"magic", 0, 0, "message start mismatch"},
        {"size", 4, 0, "differs from the record's length"},
        // A transaction count far beyond the data.
        {"payload", 8 + 80, 0xff, "ERROR: ReadBlockFromDisk : Deserialize or I/O error - "},
        // The nonce no longer meets the target.
        {"proof of work", 8 + 76, 0, "ReadBlockFromDisk : Errors in block header"},
    };
    for (const auto& c : cases) {
        ResetBookkeeping();
        CDiskBlockPos pos = StoreBlock(blockPow, 0);
        CBlock blockRead;
        ASSERT_TRUE(ReadBlockFromDisk(blockRead, pos));
        if (std::string(c.name) == "proof of work") {
            // Find a nonce byte that breaks the proof (almost any does).
            CBlock blockBad = blockPow;
            // The target is so easy that another nonce may pass too, so the search goes on until
            // one fails.
            do {
                blockBad.nNonce++;
            } while (CheckProofOfWork(blockBad.GetHash(), blockBad.nBits));
            // The nonce is stored with its lowest byte first, so byte i is the value shifted right
            // by 8 * i bits. Subtracting 8 from the payload position leads back to the record's
            // start.
            for (int i = 0; i < 4; i++)
                PokeByte(BlockFile(0), pos.nOffset - 8 + c.nOffset + i, (blockBad.nNonce >> (8 * i)) & 0xff);
        } else {
            unsigned char ch = PeekByte(BlockFile(0), pos.nOffset - 8 + c.nOffset);
            PokeByte(BlockFile(0), pos.nOffset - 8 + c.nOffset, c.chValue ? c.chValue : (unsigned char)~ch);
        }
        bool fRead = true;
        std::string strLog = CaptureLog([&]() { fRead = ReadBlockFromDisk(blockRead, pos); });
        EXPECT_FALSE(fRead) << c.name;
        EXPECT_NE(strLog.find(c.expected), std::string::npos) << c.name << ": " << strLog;
        fs::remove(BlockFile(0));
    }
}

TEST_F(blockstore_tests, ProofOfStakeBlocksSkipTheProofOfWorkCheck)
{
    CBlock block = MakeBlock(3);
    CMutableTransaction stake;
    stake.vin.resize(1);
    stake.vin[0].prevout = COutPoint(GetRandHash(), 0);
    stake.vout.resize(2);
    // An empty first output, together with an input that names a non-null previous output, marks
    // the second transaction as a coinstake, which makes the block proof-of-stake.
    stake.vout[0] = CTxOut(0, CScript());
    stake.vout[1] = CTxOut(10 * COIN, CScript() << OP_TRUE);
    // The merkle root is not computed again, so it covers just the coinbase; the read below
    // succeeds all the same, as it does not compare the root with the transactions.
    block.vtx.push_back(CTransaction(stake));
    block.vchBlockSig = {1, 2, 3};
    ASSERT_TRUE(block.IsProofOfStake());
    // Makes sure the proof really fails; otherwise the read could succeed without showing that the
    // check is skipped.
    ASSERT_FALSE(CheckProofOfWork(block.GetHash(), block.nBits));
    CDiskBlockPos pos = StoreBlock(block, 0);
    CBlock blockRead;
    ASSERT_TRUE(ReadBlockFromDisk(blockRead, pos));
    EXPECT_EQ(blockRead.vchBlockSig, block.vchBlockSig);
    EXPECT_EQ(blockRead.GetHash(), block.GetHash());
}

TEST_F(blockstore_tests, ReadingByIndexEntryChecksDataAndHash)
{
    CBlock block = MakeValidPowBlock(11);
    CDiskBlockPos pos = StoreBlock(block, 0);
    uint256 hash = block.GetHash();
    uint256 hashOther = hash + 1;

    // The header fields of the entry keep their defaults and so differ from the stored block's.
    // The read then has to compute the block's hash, which it compares with the one phashBlock
    // points to.
    CBlockIndex index;
    index.nFileNum = pos.nFileNum;
    index.nDataOffset = pos.nOffset;

    // Without the data bit the position is null: no open is attempted at all.
    index.phashBlock = &hash;
    index.nStatus = 0;
    CBlock blockRead;
    bool fRead = true;
    std::string strLog = CaptureLog([&]() { fRead = ReadBlockFromDisk(blockRead, &index); });
    EXPECT_FALSE(fRead);
    EXPECT_NE(strLog.find("ERROR: ReadBlockFromDisk : OpenBlockFile failed\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("Unable to open file"), std::string::npos);

    index.nStatus = BLOCK_HAVE_DATA;
    EXPECT_TRUE(ReadBlockFromDisk(blockRead, &index));
    EXPECT_EQ(blockRead.GetHash(), hash);

    index.phashBlock = &hashOther;
    strLog = CaptureLog([&]() { fRead = ReadBlockFromDisk(blockRead, &index); });
    EXPECT_FALSE(fRead);
    EXPECT_NE(strLog.find("ReadBlockFromDisk : block=" + hash.ToString() + " index=" + hashOther.ToString() + "\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("ERROR: ReadBlockFromDisk(CBlock&, CBlockIndex*) : GetHash() doesn't match index\n"),
              std::string::npos);
}

TEST_F(blockstore_tests, MissingFilesAndPositionsFailToOpen)
{
    // A read-only open of a missing file fails and says so; a writable one creates it.
    CDiskBlockPos pos(4, 0);
    FILE* file = nullptr;
    std::string strLog = CaptureLog([&]() { file = OpenBlockFile(pos, true); });
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(strLog.find("Unable to open file " + BlockFile(4).string() + "\n"), std::string::npos) << strLog;
    // Leaves an empty file 4 behind, so the last read of this test fails over its position and not
    // over a missing file.
    file = OpenBlockFile(pos, false);
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_TRUE(fs::exists(BlockFile(4)));

    CDiskBlockPos posNull;
    strLog = CaptureLog([&]() { file = OpenUndoFile(posNull, false); });
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(strLog.empty());

    // A payload position with no room for a record header in front of it.
    CBlock block;
    bool fRead = true;
    strLog = CaptureLog([&]() { fRead = ReadBlockFromDisk(block, CDiskBlockPos(4, 3)); });
    EXPECT_FALSE(fRead);
    EXPECT_NE(strLog.find("ReadBlockFromDisk : OpenBlockFile failed"), std::string::npos);
}

TEST_F(blockstore_tests, DamagedUndoRecordsAreRefused)
{
    CBlockUndo undo;
    undo.vTxUndo.resize(2);
    undo.vTxUndo[0].vSpent.push_back(CTxInUndo(CTxOut(5 * COIN, CScript() << OP_TRUE)));
    undo.vTxUndo[1].vSpent.push_back(CTxInUndo(CTxOut(7 * COIN, CScript() << OP_2), false, true, 77, 1));
    const uint256 hashParent = GetRandHash();
    const unsigned int nSize = (unsigned int)GetSerializeSize(undo, SER_DISK, CLIENT_VERSION);
    const fs::path pathUndo = GetBlockPosFilename(CDiskBlockPos(0, 0), "rev");

    // The record is 8 bytes of header, nSize bytes of payload and 32 of checksum. So 8 + nSize - 1
    // hits the payload's last byte and 8 + nSize + 31 the checksum's last byte. Offset -2 leaves
    // the record as it is.
    const struct {
        const char* name;
        long nOffset; // relative to the record start; -1: read with another parent hash
        const char* expected;
    } cases[] = {
        {"intact", -2, nullptr},
        {"parent", -1, "CBlockUndo::ReadFromDisk : Checksum mismatch"},
        {"magic", 2, "message start mismatch"},
        {"size", 4, "differs from the record's length"},
        {"payload", 8 + (long)nSize - 1, "CBlockUndo::ReadFromDisk : Checksum mismatch"},
        {"checksum", 8 + (long)nSize + 31, "CBlockUndo::ReadFromDisk : Checksum mismatch"},
        {"count", 8, "ERROR: ReadFromDisk : Deserialize or I/O error - "},
    };
    for (const auto& c : cases) {
        ResetBookkeeping();
        {
            // FindUndoPos adds to the entry of the file it is given, so that entry has to exist
            // first.
            LOCK(cs_LastBlockFile);
            vinfoBlockFile.resize(1);
        }
        CValidationState state;
        CDiskBlockPos pos;
        ASSERT_TRUE(FindUndoPos(state, 0, pos, nSize + 40));
        ASSERT_TRUE(undo.WriteToDisk(pos, hashParent));
        EXPECT_EQ(pos.nOffset, 8u);
        if (c.nOffset >= 0) {
            unsigned char ch = PeekByte(pathUndo, c.nOffset);
            // 0xfe as the first byte of the count says that the count itself is in the four bytes
            // that follow, so bytes written as undo data are taken for a number.
            PokeByte(pathUndo, c.nOffset, std::string(c.name) == "count" ? 0xfe : (unsigned char)~ch);
        }
        CBlockUndo undoRead;
        bool fRead = false;
        std::string strLog = CaptureLog(
            [&]() { fRead = undoRead.ReadFromDisk(pos, c.nOffset == -1 ? hashParent + 1 : hashParent); });
        if (!c.expected) {
            EXPECT_TRUE(fRead) << strLog;
            ASSERT_EQ(undoRead.vTxUndo.size(), 2u);
            EXPECT_EQ(undoRead.vTxUndo[1].vSpent[0].nHeight, 77u);
            EXPECT_TRUE(undoRead.vTxUndo[1].vSpent[0].fFromCoinStake);
        } else {
            EXPECT_FALSE(fRead) << c.name;
            EXPECT_NE(strLog.find(c.expected), std::string::npos) << c.name << ": " << strLog;
        }
        fs::remove(pathUndo);
    }
}

TEST_F(blockstore_tests, UndoFilesGrowInMegabyteChunks)
{
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile.resize(1);
    }
    CValidationState state;
    CDiskBlockPos pos;
    std::string strLog = CaptureLog([&]() { EXPECT_TRUE(FindUndoPos(state, 0, pos, 1000)); });
    EXPECT_EQ(pos.nOffset, 0u);
    EXPECT_NE(strLog.find("Pre-allocating up to position 0x100000 in rev00000.dat\n"), std::string::npos) << strLog;
    // 1,000 + 1,048,576 = 1,049,576 bytes are used now, just over one chunk, so the file grows to
    // two, 0x200000 or 2,097,152 bytes.
    strLog = CaptureLog([&]() { EXPECT_TRUE(FindUndoPos(state, 0, pos, UNDO_FILE_CHUNK)); });
    EXPECT_EQ(pos.nOffset, 1000u);
    EXPECT_NE(strLog.find("Pre-allocating up to position 0x200000 in rev00000.dat\n"), std::string::npos) << strLog;
    EXPECT_EQ(vinfoBlockFile[0].nUndoSize, 1000u + UNDO_FILE_CHUNK);
    EXPECT_EQ(fs::file_size(GetBlockPosFilename(CDiskBlockPos(0, 0), "rev")), (uintmax_t)(2 * UNDO_FILE_CHUNK));
}

namespace {
// Global because the replacement function receives just a path and has nowhere else to take the
// value from.
uint64_t g_nFakeFreeSpace = 0;
uint64_t FakeFreeSpace(const fs::path&)
{
    return g_nFakeFreeSpace;
}
} // namespace

TEST_F(blockstore_tests, EnoughSpaceIsTheReservePlusTheRequest)
{
    SetFreeDiskSpaceFunction(FakeFreeSpace);
    for (uint64_t n : {(uint64_t)0, (uint64_t)1, (uint64_t)BLOCK_FILE_CHUNK}) {
        // Exactly the reserve plus the request is still enough, so the comparison includes
        // equality.
        g_nFakeFreeSpace = DISK_SPACE_RESERVE + n;
        EXPECT_TRUE(CheckDiskSpace(n)) << n;
    }
    EXPECT_FALSE(ShutdownRequested());
}

TEST_F(blockstore_tests, FullDiskStopsTheNode)
{
    // The threadsafe style starts the test program anew for each child instead of going on in a
    // forked copy, which could be left with locks held by threads it does not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // For the two files the request is a whole chunk, not the record. 500 bytes would fit above
    // the reserve in both cases, but the 16 MiB chunk lacks one byte and the 1 MiB undo chunk does
    // not fit into 1,000.
    const struct {
        const char* name;
        uint64_t nFree;
        int nWhat; // 0: CheckDiskSpace(1), 1: FindBlockPos, 2: FindUndoPos
    } cases[] = {
        {"one byte short", DISK_SPACE_RESERVE, 0},
        {"below the reserve", 1000, 0},
        {"block file", DISK_SPACE_RESERVE + BLOCK_FILE_CHUNK - 1, 1},
        {"undo file", DISK_SPACE_RESERVE + 1000, 2},
    };
    for (const auto& c : cases) {
        // Runs in a child process because the failure sets global state, the shutdown request and
        // strMiscWarning, that would spoil later tests. The exit code carries the verdict: 0 if
        // the conditions hold.
        EXPECT_EXIT(
            {
                g_nFakeFreeSpace = c.nFree;
                SetFreeDiskSpaceFunction(FakeFreeSpace);
                CValidationState state;
                CDiskBlockPos pos;
                bool fRet = true;
                std::string strLog = CaptureLog([&]() {
                    if (c.nWhat == 0) {
                        fRet = CheckDiskSpace(1);
                    } else if (c.nWhat == 1) {
                        fRet = FindBlockPos(state, pos, 500, 0, 1600000000);
                    } else {
                        LOCK(cs_LastBlockFile);
                        vinfoBlockFile.resize(1);
                        fRet = FindUndoPos(state, 0, pos, 500);
                    }
                });
                bool fOk = !fRet && ShutdownRequested() && strMiscWarning == "Disk space is low!" &&
                           strLog.find("*** Disk space is low!\n") != std::string::npos;
                if (c.nWhat != 0)
                    fOk = fOk && state.IsFailed() && state.GetReason() == "out of disk space" &&
                          !fs::exists(GetBlockPosFilename(pos, c.nWhat == 1 ? "blk" : "rev"));
                std::fprintf(stderr, "checked %s\n", c.name);
                std::exit(fOk ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "checked")
            << c.name;
    }
}

TEST_F(blockstore_tests, FailedSyncOfABlockFileStopsTheNode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The null device takes writes but refuses a data sync.
    for (const char* prefix : {"blk", "rev"}) {
        // The link takes the place of one of the two files in turn, so the failure message must
        // name that file. The child prints the log as well, which GoogleTest shows if the
        // expectation fails.
        EXPECT_EXIT(
            {
                fs::create_directories(GetDataDir() / "blocks");
                fs::create_symlink("/dev/null", GetBlockPosFilename(CDiskBlockPos(0, 0), prefix));
                std::string strLog = CaptureLog([]() { FlushBlockFile(false); });
                const std::string strExpected = std::string("Failed to commit ") +
                                                GetBlockPosFilename(CDiskBlockPos(0, 0), prefix).string() + " to disk";
                bool fOk = ShutdownRequested() && strMiscWarning == strExpected &&
                           strLog.find("*** " + strExpected + "\n") != std::string::npos;
                std::fprintf(stderr, "checked\n%s", strLog.c_str());
                std::exit(fOk ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "checked")
            << prefix;
    }
    // A healthy file commits without stopping anything.
    FlushBlockFile(true);
    // The children requested the shutdown in their own processes, so the flag of this one is still
    // clear.
    EXPECT_FALSE(ShutdownRequested());
    EXPECT_TRUE(fs::exists(BlockFile(0)));
}

TEST_F(blockstore_tests, ReadingByIndexEntryTakesTheHashOfAMatchingHeaderFromTheEntry)
{
    CBlock block = MakeValidPowBlock(12);
    CDiskBlockPos pos = StoreBlock(block, 0);
    const uint256 hash = block.GetHash();

    CBlockIndex prev;
    const uint256 hashPrev = block.hashPrevBlock;
    // The entry's header gets its previous hash through pprev, so prev must carry the block's own
    // hashPrevBlock for the two headers to match.
    prev.phashBlock = &hashPrev;
    CBlockIndex index(block);
    index.pprev = &prev;
    index.nFileNum = pos.nFileNum;
    index.nDataOffset = pos.nOffset;
    index.nStatus = BLOCK_HAVE_DATA;

    // The entry's hash is taken, not computed again: an entry carrying another hash for the same
    // header shows which one the read used.
    const uint256 hashEntry = hash + 1;
    index.phashBlock = &hashEntry;
    CBlock blockRead;
    ASSERT_TRUE(ReadBlockFromDisk(blockRead, &index));
    EXPECT_EQ(blockRead.GetHash(), hashEntry);

    // A header that differs from the entry's is hashed and refused as before.
    index.phashBlock = &hash;
    // Four bytes of version and 32 of previous hash come before the merkle root, so 36 is its
    // first byte.
    const unsigned char ch = PeekByte(BlockFile(0), pos.nOffset + 36);
    PokeByte(BlockFile(0), pos.nOffset + 36, (unsigned char)~ch); // in the merkle root
    bool fRead = true;
    std::string strLog = CaptureLog([&]() { fRead = ReadBlockFromDisk(blockRead, &index); });
    EXPECT_FALSE(fRead);
    EXPECT_NE(strLog.find("GetHash() doesn't match index"), std::string::npos) << strLog;
}

namespace {

// Reads from where the stream stands and returns what it got, which is shorter than nLen at the
// end of the file.
std::string ReadAt(FILE* file, size_t nLen)
{
    std::string str(nLen, '\0');
    str.resize(fread(&str[0], 1, nLen, file));
    return str;
}

} // namespace

TEST_F(blockstore_tests, OpenFilesKeepTheirOwnPositionsAndFollowTheDisk)
{
    FILE* fileWrite = OpenBlockFile(CDiskBlockPos(0, 0));
    ASSERT_NE(fileWrite, nullptr);
    ASSERT_EQ(fwrite("abcdefghij", 1, 10, fileWrite), 10u);
    EXPECT_EQ(ftell(fileWrite), 10);
    fclose(fileWrite);

    // Two streams on one file, read in turns, each from where it stands.
    FILE* fileA = OpenBlockFile(CDiskBlockPos(0, 2), true);
    FILE* fileB = OpenBlockFile(CDiskBlockPos(0, 6), true);
    ASSERT_NE(fileA, nullptr);
    ASSERT_NE(fileB, nullptr);
    EXPECT_EQ(ReadAt(fileA, 2), "cd");
    EXPECT_EQ(ReadAt(fileB, 2), "gh");
    EXPECT_EQ(ReadAt(fileA, 2), "ef");
    ASSERT_EQ(fseek(fileB, 1, SEEK_SET), 0);
    EXPECT_EQ(ReadAt(fileB, 3), "bcd");
    // Stands two bytes before the end, so of five requested bytes two come back.
    ASSERT_EQ(fseek(fileB, -2, SEEK_END), 0);
    EXPECT_EQ(ReadAt(fileB, 5), "ij");

    // Opening more files than are kept open leaves streams already open readable.
    for (int nFile = 1; nFile <= 40; nFile++) {
        FILE* file = OpenUndoFile(CDiskBlockPos(nFile, 0));
        ASSERT_NE(file, nullptr);
        fclose(file);
    }
    ASSERT_EQ(fseek(fileA, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadAt(fileA, 3), "abc");
    fclose(fileA);
    fclose(fileB);

    // A file removed and written anew is read from the disk, not from the file that was open.
    FILE* file = OpenBlockFile(CDiskBlockPos(0, 0), true);
    ASSERT_NE(file, nullptr);
    fclose(file);
    fs::remove(BlockFile(0));
    file = nullptr;
    std::string strLog = CaptureLog([&]() { file = OpenBlockFile(CDiskBlockPos(0, 0), true); });
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(strLog.find("Unable to open file " + BlockFile(0).string() + "\n"), std::string::npos) << strLog;
    // Moved away and back again: readable once more, as the name finds it again.
    fs::path pathAside = BlockFile(1);
    FILE* fileAside = fopen(pathAside.string().c_str(), "wb");
    ASSERT_NE(fileAside, nullptr);
    fputs("moved", fileAside);
    fclose(fileAside);
    file = OpenBlockFile(CDiskBlockPos(1, 0), true);
    ASSERT_NE(file, nullptr);
    fclose(file);
    // Renaming leaves the file itself intact under another name, so a file kept open would still
    // be readable; the open has to go by the name instead.
    fs::rename(pathAside, pathTemp / "aside.dat");
    strLog = CaptureLog([&]() { file = OpenBlockFile(CDiskBlockPos(1, 0), true); });
    EXPECT_EQ(file, nullptr);
    fs::rename(pathTemp / "aside.dat", pathAside);
    file = OpenBlockFile(CDiskBlockPos(1, 0), true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAt(file, 10), "moved");
    fclose(file);

    // Written without the store's own functions and with other contents: a stale open file would
    // still give abcdefghij.
    FILE* fileNew = fopen(BlockFile(0).string().c_str(), "wb");
    ASSERT_NE(fileNew, nullptr);
    fputs("XYZ", fileNew);
    fclose(fileNew);
    file = OpenBlockFile(CDiskBlockPos(0, 0), true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAt(file, 10), "XYZ");
    fclose(file);
    // Gives up the files still kept open before TearDown deletes the directory.
    CloseBlockFiles();
}
