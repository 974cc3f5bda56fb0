/*
 * Checks the byte layout of block index records, the keys and values CBlockTreeDB stores, and how
 * LoadBlockIndexGuts turns the records back into linked entries in mapBlockIndex. SampleRecord and
 * MinedRecord build the inputs, Serialize gives their expected bytes, and Dump shows what has
 * really reached the database, as opposed to what is still queued. Loading fills the globals
 * mapBlockIndex and setStakeSeen, so the fixture calls UnloadBlockIndex around each test, and a
 * test that loads several databases does so between them. Each test has its own data directory,
 * found through -datadir.
 */
#include "txdb.h"

#include "chain.h"
#include "chainparams.h"
#include "chainparamsbase.h"
#include "clientversion.h"
#include "main.h"
#include "pow.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "util.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const size_t nCache = 1 << 20;

// All 32 bytes are equal, so expected hex strings do not depend on the order in which a hash is
// stored or printed.
uint256 Filled(unsigned char c)
{
    return uint256(std::vector<unsigned char>(32, c));
}

std::string Hex32(unsigned char c)
{
    return HexStr(std::vector<unsigned char>(32, c));
}

/** Regression-test parameters (an easy proof-of-work limit), a data directory and a clean index per test. */
class BlockTreeDBTest : public ::testing::Test
{
protected:
    fs::path pathTemp;

    void SetUp() override
    {
        fPrintToConsoleSaved = fPrintToConsole;
        fPrintToConsole = true;
        SelectParams(CBaseChainParams::REGTEST);
        pathTemp = fs::temp_directory_path() / fs::unique_path("tolva-blocktree-test-%%%%-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        // The path is cached, so the cache is dropped after -datadir changes; otherwise GetDataDir
        // could still return the previous directory.
        ClearDatadirCache();
        UnloadBlockIndex();
    }

    void TearDown() override
    {
        UnloadBlockIndex();
        SelectParams(CBaseChainParams::UNITTEST);
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        fPrintToConsole = fPrintToConsoleSaved;
        // With an error code, remove_all reports failure through it instead of throwing out of the
        // teardown.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    /** Every (key, value) pair of the database in key order, as hex. */
    static std::vector<std::pair<std::string, std::string>> Dump(CBlockTreeDB& db)
    {
        std::vector<std::pair<std::string, std::string>> vRet;
        // LevelDB requires iterators to be gone before their database closes; the unique_ptr frees
        // this one on return. Transaction index entries still waiting in memory do not show up
        // here.
        std::unique_ptr<leveldb::Iterator> it(db.NewIterator());
        for (it->SeekToFirst(); it->Valid(); it->Next())
            vRet.emplace_back(HexStr(it->key().data(), it->key().data() + it->key().size()),
                              HexStr(it->value().data(), it->value().data() + it->value().size()));
        return vRet;
    }

private:
    bool fPrintToConsoleSaved = false;
};

/** A record with distinct values in every field; status and stake flags chosen by the caller. */
CDiskBlockIndex SampleRecord(unsigned int nStatus, unsigned int nStakeFlags)
{
    // hashProofOfStake and hashChild are left at their defaults; the layout test relies on a null
    // hashChild.
    CDiskBlockIndex rec;
    rec.nHeight = 300;
    rec.nStatus = nStatus;
    rec.nTx = 2;
    rec.nFileNum = 3;
    rec.nDataOffset = 0x1234;
    rec.nUndoOffset = 100;
    // Eight different bytes, so a wrong width or byte order shows up in the hex comparison.
    rec.nMinted = 0x0102030405060708LL;
    rec.nCoinSupply = 5;
    rec.nStakeFlags = nStakeFlags;
    rec.nStakeModifier = 0x1122334455667788ULL;
    rec.stakePrevout = COutPoint(Filled(0xaa), 7);
    rec.nTimeStake = 0x5f5e1000;
    rec.nVersion = 4;
    rec.hashParent = Filled(0x11);
    rec.hashMerkleRoot = Filled(0x22);
    rec.nTime = 0x5f5e1000;
    rec.nBits = 0x1e0ffff0;
    rec.nNonce = 0x01020304;
    return rec;
}

std::string Serialize(const CDiskBlockIndex& rec)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << rec;
    return HexStr(ss.begin(), ss.end());
}

} // namespace

TEST_F(BlockTreeDBTest, RecordLayoutByteForByte)
{
    // VarInts: 1010000 = bc d1 50, 300 = 81 2c, 0x1234 = a3 34.
    const std::string strHead = "bcd150" "812c";
    // Amounts are fixed eight-byte little-endian numbers, unlike the VarInts before them, so the 5
    // takes up eight bytes.
    const std::string strAmounts = "0807060504030201" "0500000000000000";
    const std::string strModifier = "8877665544332211";
    const std::string strStake = Hex32(0xaa) + "07000000" + "00105e5f";
    // The run of zero bytes between the parent hash and the merkle root is hashChild, which has
    // its own place in the record.
    const std::string strHeader = "04000000" + Hex32(0x11) + Hex32(0x00) + Hex32(0x22) + "00105e5f" + "f0ff0f1e" + "04030201";

    struct Case {
        unsigned int nStatus;
        unsigned int nStakeFlags;
        std::string strPositions; // status VarInt, nTx, then the position fields present
        bool fStake;
    };
    // The first byte of the positions is the status: 0x0b is 3 + 8 (transactions, data), 0x12 is 2
    // + 16 (linked, undo) and 0x1d is 5 + 8 + 16. The file number 03 appears if either data or
    // undo is held, and each offset only with its own bit. The stake flag, not the status, decides
    // whether the stake fields follow.
    const std::vector<Case> vCases = {
        {BLOCK_VALID_LINKED, 0, "02" "02", false},                                            // no file fields
        {BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA, 0, "0b" "02" "03" "a334", false},        // data only
        {BLOCK_VALID_LINKED | BLOCK_HAVE_UNDO, 0, "12" "02" "03" "64", false},                // undo only: no data offset
        {BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO, 0, "1d" "02" "03" "a334" "64", false},
        {BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO, BLOCK_IS_STAKE | BLOCK_NEW_MODIFIER,
         "1d" "02" "03" "a334" "64", true},
        {BLOCK_VALID_LINKED, BLOCK_IS_STAKE | BLOCK_ENTROPY_BIT, "02" "02", true},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.nStatus * 100 + c.nStakeFlags);
        const CDiskBlockIndex rec = SampleRecord(c.nStatus, c.nStakeFlags);
        // Flags are a four-byte little-endian number. Only the low byte is filled in, so a case
        // with a flag above 0xff would need this line changed.
        const std::string strFlags = HexStr(std::vector<unsigned char>{(unsigned char)c.nStakeFlags, 0, 0, 0});
        const std::string strExpected = strHead + c.strPositions + strAmounts + strFlags + strModifier +
                                        (c.fStake ? strStake : "") + strHeader;
        EXPECT_EQ(Serialize(rec), strExpected);
        // Two hex digits stand for one byte. The size calculation has to agree with the bytes
        // really written.
        EXPECT_EQ(GetSerializeSize(rec, SER_DISK, CLIENT_VERSION), strExpected.size() / 2);

        // Read back into an object that held other values: what is absent stays as it was,
        // except the stake data of a proof-of-work record, which is cleared.
        CDiskBlockIndex back = SampleRecord(0, 0);
        // Values that no record here contains, so a field that was skipped can be told from one
        // that was read.
        back.nFileNum = 9;
        back.nDataOffset = 9;
        back.nUndoOffset = 9;
        back.stakePrevout = COutPoint(Filled(0x55), 1);
        back.nTimeStake = 77;
        back.hashProofOfStake = Filled(0x66);
        back.hashChild = Filled(0x77);
        std::vector<unsigned char> vch = ParseHexForTest(strExpected);
        CDataStream ss(vch, SER_DISK, CLIENT_VERSION);
        ss >> back;
        // Nothing may be left over: a reader that skips a field present in the bytes would fail
        // here.
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(back.nHeight, 300);
        EXPECT_EQ(back.nStatus, c.nStatus);
        EXPECT_EQ(back.nTx, 2u);
        // The file number is read if either bit of the mask is set, matching the writer. For the
        // undo-only case this gives 3, while nDataOffset keeps its 9.
        EXPECT_EQ(back.nFileNum, (c.nStatus & BLOCK_HAVE_MASK) ? 3 : 9);
        EXPECT_EQ(back.nDataOffset, (c.nStatus & BLOCK_HAVE_DATA) ? 0x1234u : 9u);
        EXPECT_EQ(back.nUndoOffset, (c.nStatus & BLOCK_HAVE_UNDO) ? 100u : 9u);
        EXPECT_EQ(back.nMinted, rec.nMinted);
        EXPECT_EQ(back.nCoinSupply, 5);
        EXPECT_EQ(back.nStakeFlags, c.nStakeFlags);
        EXPECT_EQ(back.nStakeModifier, rec.nStakeModifier);
        if (c.fStake) {
            EXPECT_EQ(back.stakePrevout, rec.stakePrevout);
            EXPECT_EQ(back.nTimeStake, rec.nTimeStake);
        } else {
            EXPECT_TRUE(back.stakePrevout.IsNull());
            EXPECT_EQ(back.nTimeStake, 0u);
            // The proof hash is not part of the bytes. For a proof-of-work record it is reset
            // along with the other stake data, so a reused object does not keep the 0x66 value.
            EXPECT_EQ(back.hashProofOfStake, uint256());
        }
        EXPECT_EQ(back.nVersion, 4);
        EXPECT_EQ(back.hashParent, rec.hashParent);
        // Was 0x77 before reading; the zeros in the record replace it.
        EXPECT_EQ(back.hashChild, uint256());
        EXPECT_EQ(back.hashMerkleRoot, rec.hashMerkleRoot);
        EXPECT_EQ(back.nTime, rec.nTime);
        EXPECT_EQ(back.nBits, rec.nBits);
        EXPECT_EQ(back.nNonce, rec.nNonce);
        EXPECT_EQ(back.GetBlockHash(), rec.GetBlockHash());
    }
}

TEST_F(BlockTreeDBTest, StoredVersionIsIgnoredAndTruncationThrows)
{
    const std::string strRecord = Serialize(SampleRecord(BLOCK_VALID_LINKED, 0));
    // Another version number (VarInt 0x05) reads the same record.
    std::vector<unsigned char> vch = ParseHexForTest("05" + strRecord.substr(6));
    CDataStream ss(vch, SER_DISK, CLIENT_VERSION);
    CDiskBlockIndex back;
    ss >> back;
    EXPECT_EQ(back.GetBlockHash(), SampleRecord(BLOCK_VALID_LINKED, 0).GetBlockHash());

    // Two hex digits less is one byte less, which cuts the final nNonce field short.
    std::vector<unsigned char> vchShort = ParseHexForTest(strRecord.substr(0, strRecord.size() - 2));
    CDataStream ssShort(vchShort, SER_DISK, CLIENT_VERSION);
    EXPECT_THROW(ssShort >> back, std::ios_base::failure);
}

TEST_F(BlockTreeDBTest, RecordFromEntryAndItsHash)
{
    CBlockHeader header;
    header.nVersion = 3;
    header.hashPrevBlock = Filled(0x31);
    header.hashMerkleRoot = Filled(0x32);
    header.nTime = 1600000000;
    header.nBits = 0x207fffff;
    header.nNonce = 42;
    const uint256 hashBlock = header.GetHash();
    // Entries refer to their hash by pointer, so both hashes live in named variables that outlast
    // the entries.
    const uint256 hashPrev = header.hashPrevBlock;

    CBlockIndex parent;
    parent.phashBlock = &hashPrev;
    CBlockIndex entry;
    entry.phashBlock = &hashBlock;
    entry.pprev = &parent;
    entry.nHeight = 1;
    entry.nVersion = header.nVersion;
    entry.hashMerkleRoot = header.hashMerkleRoot;
    entry.nTime = header.nTime;
    entry.nBits = header.nBits;
    entry.nNonce = header.nNonce;
    entry.nStakeModifierChecksum = 0xdeadbeef;
    entry.nSequenceId = 12;

    // The record takes the parent's hash from entry.pprev, as a CBlockIndex has no parent hash of
    // its own. The block hash is then computed from the record's header fields, so a match with
    // header.GetHash() shows that every header field was carried over.
    const CDiskBlockIndex rec(&entry);
    EXPECT_EQ(rec.hashParent, hashPrev);
    EXPECT_EQ(rec.hashChild, uint256());
    EXPECT_EQ(rec.GetBlockHash(), hashBlock);

    // Neither the checksum nor the arrival number reaches the record.
    CBlockIndex entry2 = entry;
    entry2.nStakeModifierChecksum = 0;
    entry2.nSequenceId = 0;
    EXPECT_EQ(Serialize(rec), Serialize(CDiskBlockIndex(&entry2)));

    const CBlockIndex genesis;
    // An entry without a parent pointer must give a null parent hash instead of following the
    // pointer.
    CBlockIndex child = genesis;
    child.phashBlock = &hashBlock;
    EXPECT_EQ(CDiskBlockIndex(&child).hashParent, uint256());
}

TEST_F(BlockTreeDBTest, SmallRecordsKeysAndValues)
{
    // The second argument keeps the database in memory, so it starts empty and leaves nothing on
    // disk.
    CBlockTreeDB db(nCache, true);

    CBlockFileInfo info;
    info.nBlocks = 1;
    info.nSize = 200;
    info.nUndoSize = 3;
    info.nHeightFirst = 4;
    info.nHeightLast = 5;
    info.nTimeFirst = 6;
    info.nTimeLast = 7;
    CBlockFileInfo infoBack;
    EXPECT_FALSE(db.ReadBlockFileInfo(2, infoBack));
    EXPECT_TRUE(db.WriteBlockFileInfo(2, info));
    ASSERT_TRUE(db.ReadBlockFileInfo(2, infoBack));
    EXPECT_EQ(infoBack.nSize, 200u);
    EXPECT_EQ(infoBack.nTimeLast, 7u);

    // An unlikely starting value shows that a failed read leaves the caller's variable untouched.
    int nFile = -5;
    EXPECT_FALSE(db.ReadLastBlockFile(nFile));
    EXPECT_EQ(nFile, -5);
    EXPECT_TRUE(db.WriteLastBlockFile(258));
    ASSERT_TRUE(db.ReadLastBlockFile(nFile));
    EXPECT_EQ(nFile, 258);

    bool fReindexing = true;
    // Unlike the other reads, this one succeeds when nothing is stored: a missing marker means
    // false, and the return value does not tell whether it was there.
    EXPECT_TRUE(db.ReadReindexing(fReindexing));
    EXPECT_FALSE(fReindexing);
    EXPECT_TRUE(db.WriteReindexing(true));
    EXPECT_TRUE(db.ReadReindexing(fReindexing));
    EXPECT_TRUE(fReindexing);

    const uint256 txid = Filled(0x44);
    CDiskTxPos pos;
    EXPECT_FALSE(db.ReadTxIndex(txid, pos));
    std::vector<std::pair<uint256, CDiskTxPos>> vPos = {
        {txid, CDiskTxPos(CDiskBlockPos(1, 300), 5)},
        {Filled(0x45), CDiskTxPos(CDiskBlockPos(0, 8), 0)},
    };
    EXPECT_TRUE(db.WriteTxIndex(vPos));
    ASSERT_TRUE(db.ReadTxIndex(txid, pos));
    EXPECT_EQ(pos.nFileNum, 1);
    EXPECT_EQ(pos.nOffset, 300u);
    EXPECT_EQ(pos.nOffsetInBlock, 5u);

    bool fFlag = true;
    // A missing flag is reported by the return value and leaves the variable as it was, so callers
    // must look at the return value first.
    EXPECT_FALSE(db.ReadFlag("txindex", fFlag));
    EXPECT_TRUE(fFlag);
    EXPECT_TRUE(db.WriteFlag("txindex", false));
    ASSERT_TRUE(db.ReadFlag("txindex", fFlag));
    EXPECT_FALSE(fFlag);
    EXPECT_TRUE(db.WriteFlag("shutdown", true));
    ASSERT_TRUE(db.ReadFlag("shutdown", fFlag));
    EXPECT_TRUE(fFlag);

    // Keys are a one-letter prefix followed by the serialised key, and the database sorts them by
    // bytes. Strings carry their length first, which is why 07 "txindex" comes before 08
    // "shutdown". Flags are stored as the characters '0' and '1', and file number 258 is 0x0102,
    // stored as 02 01 00 00.
    const std::vector<std::pair<std::string, std::string>> vExpected = {
        {"46077478696e646578", "30"},               // 'F' + "txindex" (the shorter name sorts first)
        {"460873687574646f776e", "31"},             // 'F' + "shutdown"
        {"52", "31"},                               // 'R'
        {"6602000000", "01804803040506" "07"},      // 'f' + 2: seven VarInts (200 = 80 48)
        {"6c", "02010000"},                         // 'l'
        {"74" + Hex32(0x44), "01812c05"},           // 't': file 1, offset 300 (81 2c), 5
        {"74" + Hex32(0x45), "000800"},
    };
    // The two transaction entries may still be queued in memory, so they are flushed before the
    // raw contents are compared.
    ASSERT_TRUE(db.FlushTxIndex());
    EXPECT_EQ(Dump(db), vExpected);

    // Writing false removes the marker rather than storing a zero.
    EXPECT_TRUE(db.WriteReindexing(false));
    EXPECT_TRUE(db.ReadReindexing(fReindexing));
    EXPECT_FALSE(fReindexing);
    EXPECT_TRUE(db.WriteReindexing(false)); // erasing an absent marker is fine
}

TEST_F(BlockTreeDBTest, TransactionIndexEntriesAreReadableBeforeTheirWrite)
{
    // Counts the written keys that start with 't' (0x74). Reads through ReadTxIndex would also
    // find queued entries, so only the raw contents show when the write takes place.
    auto txKeys = [](CBlockTreeDB& db) {
        size_t n = 0;
        for (const std::pair<std::string, std::string>& kv : Dump(db))
            n += kv.first.compare(0, 2, "74") == 0;
        return n;
    };
    const uint256 txid = Filled(0x51);
    {
        CBlockTreeDB db(nCache, true);
        EXPECT_TRUE(db.WriteTxIndex({{txid, CDiskTxPos(CDiskBlockPos(2, 80), 9)}}));
        CDiskTxPos pos;
        ASSERT_TRUE(db.ReadTxIndex(txid, pos));
        EXPECT_EQ(pos.nFileNum, 2);
        EXPECT_EQ(pos.nOffset, 80u);
        EXPECT_EQ(pos.nOffsetInBlock, 9u);
        // The entry was readable just above, yet nothing is in the database: the read was answered
        // from the queue.
        EXPECT_EQ(txKeys(db), 0u);

        // The synced block-index write carries them; a later entry for the same txid wins.
        EXPECT_TRUE(db.WriteTxIndex({{txid, CDiskTxPos(CDiskBlockPos(3, 81), 10)}}));
        // With no file or block records to write, the batch still has to carry the queued entries.
        // Two were queued for one txid, so one key results, holding file 3.
        EXPECT_TRUE(db.WriteBatchSync({}, 0, {}));
        EXPECT_EQ(txKeys(db), 1u);
        ASSERT_TRUE(db.ReadTxIndex(txid, pos));
        EXPECT_EQ(pos.nFileNum, 3);

        // Past the bound they are written at once.
        std::vector<std::pair<uint256, CDiskTxPos>> vMany;
        // The inclusive bound makes one more entry than the queue may hold. Together with the key
        // already written that is (MAX_PENDING_TX_INDEX + 1) + 1 keys. Numbering from 1000 keeps
        // these txids distinct from each other and from txid.
        for (size_t i = 0; i <= CBlockTreeDB::MAX_PENDING_TX_INDEX; i++) {
            vMany.push_back({uint256((uint64_t)i + 1000), CDiskTxPos(CDiskBlockPos(0, 0), (unsigned int)i)});
        }
        EXPECT_TRUE(db.WriteTxIndex(vMany));
        EXPECT_EQ(txKeys(db), CBlockTreeDB::MAX_PENDING_TX_INDEX + 2);
    }
    // Closing the database writes what is still pending.
    {
        // On disk and wiped first. The entry is written when db goes out of scope, so the next
        // block, which reopens without wiping, must find it.
        CBlockTreeDB db(nCache, false, true);
        EXPECT_TRUE(db.WriteTxIndex({{txid, CDiskTxPos(CDiskBlockPos(4, 82), 11)}}));
    }
    {
        CBlockTreeDB db(nCache, false);
        EXPECT_EQ(txKeys(db), 1u);
        CDiskTxPos pos;
        ASSERT_TRUE(db.ReadTxIndex(txid, pos));
        EXPECT_EQ(pos.nFileNum, 4);
    }
}

TEST_F(BlockTreeDBTest, WriteBlockIndexKeyIsTheHeaderHash)
{
    CBlockTreeDB db(nCache, true);
    const CDiskBlockIndex rec = SampleRecord(BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA, BLOCK_IS_STAKE);
    EXPECT_TRUE(db.WriteBlockIndex(rec));
    const std::vector<std::pair<std::string, std::string>> vDump = Dump(db);
    ASSERT_EQ(vDump.size(), 1u);
    const uint256 hashBlock = rec.GetBlockHash();
    // The key is 'b' (0x62) and then the hash bytes in memory order, which is the reverse of how a
    // hash is usually printed. The hash appears only in the key, as the value holds the header
    // fields it is computed from.
    EXPECT_EQ(vDump[0].first, "62" + HexStr(hashBlock.begin(), hashBlock.end()));
    EXPECT_EQ(vDump[0].second, Serialize(rec));
    EXPECT_EQ(vDump[0].second.substr(0, 6), "bcd150");
}

namespace {

/** A header-only record at nHeight on top of hashParent whose hash meets (fPass) or misses 0x207fffff. */
CDiskBlockIndex MinedRecord(int nHeight, const uint256& hashParent, bool fPass, unsigned int nStakeFlags = 0)
{
    CDiskBlockIndex rec;
    rec.nHeight = nHeight;
    rec.nStatus = BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA;
    rec.nTx = 1;
    rec.nFileNum = 0;
    // Gives each height its own offset, for example 208 at height 2, so a mix-up of records is
    // noticed after loading.
    rec.nDataOffset = 8 + 100 * nHeight;
    rec.nStakeFlags = nStakeFlags;
    rec.nStakeModifier = 1000 + nHeight;
    if (nStakeFlags & BLOCK_IS_STAKE) {
        // The cast keeps the low byte of the height: 5000 becomes 0x88.
        rec.stakePrevout = COutPoint(Filled((unsigned char)nHeight), nHeight);
        rec.nTimeStake = 1600000000 + nHeight;
    }
    rec.nVersion = 3;
    rec.hashParent = hashParent;
    rec.hashMerkleRoot = Filled(0x20 + nHeight);
    rec.nTime = 1600000000 + nHeight;
    rec.nBits = 0x207fffff;
    uint256 bnTarget;
    // This compact value stands for a target of about half the hash range, so roughly every second
    // nonce gives a hash that passes and the search is short either way.
    bnTarget.SetCompact(rec.nBits);
    // The hash covers the header fields, so these must be final before the search starts; changing
    // one later undoes the result. The break skips the increment, so the record keeps the nonce
    // that matched.
    for (rec.nNonce = 0;; rec.nNonce++)
        if ((rec.GetBlockHash() <= bnTarget) == fPass)
            break;
    return rec;
}

} // namespace

TEST_F(BlockTreeDBTest, LoadRebuildsEntriesLinksAndStakeSeen)
{
    CBlockTreeDB db(nCache, true);
    // An empty database loads nothing.
    EXPECT_TRUE(db.LoadBlockIndexGuts());
    EXPECT_TRUE(mapBlockIndex.empty());

    std::vector<CDiskBlockIndex> vRec;
    vRec.push_back(MinedRecord(0, uint256(), true));
    // Each record names the previous one's hash as its parent. Odd heights are proof of stake, so
    // 1, 3 and 5 carry stake data.
    for (int h = 1; h <= 6; h++)
        vRec.push_back(MinedRecord(h, vRec.back().GetBlockHash(), true, h % 2 ? BLOCK_IS_STAKE | BLOCK_ENTROPY_BIT : 0));
    for (const CDiskBlockIndex& rec : vRec)
        EXPECT_TRUE(db.WriteBlockIndex(rec));
    // Records of other kinds before and after the 'b' range are not visited.
    EXPECT_TRUE(db.WriteReindexing(true));
    EXPECT_TRUE(db.WriteBlockFileInfo(0, CBlockFileInfo()));
    EXPECT_TRUE(db.WriteFlag("txindex", true));

    // An entry already known (as a bare parent, with stale stake data) is filled in place.
    CBlockIndex* pindexKnown = InsertBlockIndex(vRec[2].GetBlockHash());
    pindexKnown->stakePrevout = COutPoint(Filled(0x99), 3);
    pindexKnown->nTimeStake = 5;

    // Records are read in key order, that is by hash and not by height. A child can therefore come
    // before its parent, which then exists as a bare entry until its own record is read.
    ASSERT_TRUE(db.LoadBlockIndexGuts());
    ASSERT_EQ(mapBlockIndex.size(), vRec.size());
    EXPECT_EQ(mapBlockIndex[vRec[2].GetBlockHash()], pindexKnown);
    EXPECT_TRUE(pindexKnown->stakePrevout.IsNull());
    EXPECT_EQ(pindexKnown->nTimeStake, 0u);

    for (size_t i = 0; i < vRec.size(); i++) {
        const CDiskBlockIndex& rec = vRec[i];
        SCOPED_TRACE(i);
        BlockMap::const_iterator mi = mapBlockIndex.find(rec.GetBlockHash());
        ASSERT_NE(mi, mapBlockIndex.end());
        const CBlockIndex* pindex = mi->second;
        // The entry must point at the key inside the map, not at a temporary copy of the hash.
        EXPECT_EQ(pindex->phashBlock, &mi->first);
        EXPECT_EQ(pindex->GetBlockHash(), rec.GetBlockHash());
        if (i == 0)
            EXPECT_EQ(pindex->pprev, nullptr);
        else
            EXPECT_EQ(pindex->pprev, mapBlockIndex[vRec[i - 1].GetBlockHash()]);
        EXPECT_EQ(pindex->nHeight, rec.nHeight);
        EXPECT_EQ(pindex->nDataOffset, rec.nDataOffset);
        EXPECT_EQ(pindex->nStatus, rec.nStatus);
        EXPECT_EQ(pindex->nStakeFlags, rec.nStakeFlags);
        EXPECT_EQ(pindex->nStakeModifier, rec.nStakeModifier);
        EXPECT_EQ(pindex->stakePrevout, rec.stakePrevout);
        EXPECT_EQ(pindex->nTimeStake, rec.nTimeStake);
        // Neither value is in the record, and loading does not compute them, so they stay at their
        // defaults.
        EXPECT_EQ(pindex->nStakeModifierChecksum, 0u);
        EXPECT_EQ(pindex->hashProofOfStake, uint256());
        EXPECT_EQ(pindex->GetBlockHeader().GetHash(), rec.GetBlockHash());
        // Loading also records the output and time used by each stake. Proof-of-work records must
        // add nothing, not even a null pair.
        EXPECT_EQ(setStakeSeen.count(std::make_pair(rec.stakePrevout, rec.nTimeStake)), rec.IsProofOfStake() ? 1u : 0u);
    }
    EXPECT_EQ(setStakeSeen.size(), 3u);
}

TEST_F(BlockTreeDBTest, ProofOfWorkCheckedUpToTheLastProofOfWorkHeight)
{
    const int nLast = Params().LastPOWBlock();
    struct Case {
        int nHeight;
        bool fPass;
        bool fLoads;
    };
    // Covers both sides of the boundary: a failing hash is refused at the last proof-of-work
    // height and below it, but accepted one block higher, where the check no longer applies.
    const std::vector<Case> vCases = {
        {nLast, true, true},
        {nLast, false, false},
        {1, false, false},
        {nLast + 1, false, true},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.nHeight * 2 + c.fPass);
        // Entries from the previous case would otherwise spoil the count at the end of the loop.
        UnloadBlockIndex();
        CBlockTreeDB db(nCache, true);
        // The parent has no record of its own, so loading creates a bare entry for it; with the
        // record itself that makes two.
        const CDiskBlockIndex rec = MinedRecord(c.nHeight, Filled(0x01), c.fPass);
        ASSERT_TRUE(db.WriteBlockIndex(rec));
        EXPECT_EQ(db.LoadBlockIndexGuts(), c.fLoads);
        // The offending entry (and its parent) stay in the map even when the load fails.
        EXPECT_EQ(mapBlockIndex.size(), 2u);
    }

    // A target easier than the network's limit fails the check as well.
    UnloadBlockIndex();
    CBlockTreeDB db(nCache, true);
    CDiskBlockIndex rec = MinedRecord(1, uint256(), true);
    // The compact form means 0x010000 shifted left by 240 bits, which is 2^256 and more than a
    // 256-bit target can hold. The check therefore fails whatever the hash is, which matters
    // because changing nBits also changes the hash that was mined.
    rec.nBits = 0x21010000;
    ASSERT_TRUE(db.WriteBlockIndex(rec));
    EXPECT_FALSE(db.LoadBlockIndexGuts());
}

TEST_F(BlockTreeDBTest, UndecodableRecordFailsTheLoad)
{
    CBlockTreeDB db(nCache, true);
    // The failing hash does no harm at this height, which is past the proof-of-work range. With a
    // null parent, no second entry is created.
    ASSERT_TRUE(db.WriteBlockIndex(MinedRecord(5000, uint256(), false)));
    // A 'b' key whose value is cut short.
    ASSERT_TRUE(db.Write(std::make_pair('b', Filled(0xff)), std::string("\x01\x02", 2)));
    // The string is stored as 02 01 02, a length and two bytes. Read as a record, these pass for
    // version, height and status, and the data ends before nTx. The key is all 0xff, so it sorts
    // after the good record.
    EXPECT_FALSE(db.LoadBlockIndexGuts());
    EXPECT_EQ(mapBlockIndex.size(), 1u); // the record before it in key order stays
}

TEST_F(BlockTreeDBTest, OnDiskDatabaseUnderBlocksIndexKeepsRecords)
{
    // A stake record past the proof-of-work range, so its failing hash does not stop the load.
    const CDiskBlockIndex rec = MinedRecord(5000, Filled(0x02), false, BLOCK_IS_STAKE);
    {
        // The block closes the database at its end. LevelDB lets a directory be open only once at
        // a time, so the next instance could not open it otherwise.
        CBlockTreeDB db(nCache, false, false);
        ASSERT_TRUE(db.WriteBlockIndex(rec));
        ASSERT_TRUE(db.WriteLastBlockFile(1));
    }
    EXPECT_TRUE(fs::exists(GetDataDir() / "blocks" / "index"));
    {
        CBlockTreeDB db(nCache, false, false);
        int nFile = 0;
        EXPECT_TRUE(db.ReadLastBlockFile(nFile));
        EXPECT_EQ(nFile, 1);
        ASSERT_TRUE(db.LoadBlockIndexGuts());
        // Looks up this one hash instead of the map size, since the load also adds an entry for
        // the unknown parent.
        EXPECT_EQ(mapBlockIndex.count(rec.GetBlockHash()), 1u);
    }
    {
        // The third argument clears the existing directory, so the file number written earlier is
        // gone.
        CBlockTreeDB db(nCache, false, true); // wiped
        int nFile = 0;
        EXPECT_FALSE(db.ReadLastBlockFile(nFile));
    }
}

TEST_F(BlockTreeDBTest, InsertBlockIndex)
{
    // The null hash stands for "no parent", so it gives a null pointer and must not leave an entry
    // in the map.
    EXPECT_EQ(InsertBlockIndex(uint256()), nullptr);
    EXPECT_TRUE(mapBlockIndex.empty());
    CBlockIndex* pindex = InsertBlockIndex(Filled(0x12));
    ASSERT_NE(pindex, nullptr);
    // Asking again returns the same object. Loading depends on this to link children to a parent
    // whose own record may come later.
    EXPECT_EQ(InsertBlockIndex(Filled(0x12)), pindex);
    EXPECT_EQ(pindex->GetBlockHash(), Filled(0x12));
    EXPECT_TRUE(pindex->stakePrevout.IsNull());
    EXPECT_EQ(pindex->nHeight, 0);
    EXPECT_EQ(mapBlockIndex.size(), 1u);
}
