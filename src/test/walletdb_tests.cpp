/*
 * Pins down the wallet database: the exact bytes of its records, its listing and ordering rules,
 * salvage of damaged files, backups, the delayed flush and the handling of files that are ahead of
 * their logs. Most cases write through CWalletDB, then look at the result again through a raw
 * dump, a reopened handle or the file's own bytes. They share the global bitdb, so handles are
 * closed and bitdb is flushed before a file is read, damaged or recovered. Cases that could upset
 * the library for good, or that depend on clean memory, run in a child process.
 */
#include "walletdb.h"

#include "base58.h"
#include "chainparams.h"
#include "crypter.h"
#include "hash.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"
#include "walletdb_env.h"
#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 33 bytes: the prefix 02 and 32 bytes of 0x11. That length is why the expected records put "21"
// (0x21 = 33) in front of it.
const std::string P = "02" + std::string(64, '1'); // a compressed public key's bytes (hex)
const std::string P2 = "03" + std::string(64, '2');
// The little-endian bytes of 0x000f6950. Expected values that begin with a stored version use
// them, so a change of the writer's version changes those rows too.
const std::string VER = "50690f00"; // 1010000, the writer's version

CPubKey PubKey(const std::string& strHex)
{
    // The first byte, 02 or 03 for the two constants above, tells CPubKey to take 33 bytes. The
    // rest need not be a point on the curve, as the records store the bytes as they are.
    std::vector<unsigned char> vch = ParseHex(strHex);
    return CPubKey(vch.begin(), vch.end());
}

/** Every record of the file, hex key to hex value. */
std::map<std::string, std::string> DumpRecords(CDB& db)
{
    // Keyed by hex text, so two dumps compare equal whatever order the records were written in,
    // and one extra or absent record makes them differ.
    std::map<std::string, std::string> mapRecords;
    Dbc* pcursor = db.GetCursor();
    EXPECT_NE(pcursor, nullptr);
    if (!pcursor)
        return mapRecords;
    // The bound ends the loop even if the cursor never reports DB_NOTFOUND; the files here hold
    // far fewer records.
    for (int i = 0; i < 100000; i++) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION), ssValue(SER_DISK, CLIENT_VERSION);
        int ret = db.ReadAtCursor(pcursor, ssKey, ssValue);
        if (ret == DB_NOTFOUND)
            break;
        EXPECT_EQ(ret, 0);
        if (ret != 0)
            break;
        mapRecords[HexStr(ssKey.begin(), ssKey.end())] = HexStr(ssValue.begin(), ssValue.end());
    }
    // Reached from both breaks as well, so the cursor is closed before the caller's database
    // handle, also after a read error.
    pcursor->close();
    return mapRecords;
}

std::string Str(const std::string& s)
{
    // One length byte and then the characters, all in hex: Str("name") is "04" + "6e616d65". This
    // matches the serialized form of a string for lengths below 253; a longer one would need a
    // wider length prefix.
    return HexStr(std::vector<unsigned char>{(unsigned char)s.size()}) + HexStr(s.begin(), s.end());
}

// The default position of -1 stands for an entry without a place in the order, which is also what
// reading gives when the stored comment carries no position.
CAccountingEntry Entry(const std::string& strAccount, CAmount nAmount, int64_t nTime, int64_t nOrderPos = -1)
{
    CAccountingEntry entry;
    entry.strAccount = strAccount;
    entry.nAmount = nAmount;
    entry.nTime = nTime;
    entry.nOrderPos = nOrderPos;
    return entry;
}

// One expected record. The writer is null where an earlier row's call, or creating the file,
// already makes the record, so such a row adds an expectation without a write of its own.
struct GoldenRecord {
    const char* pszName;
    std::function<bool(CWalletDB&)> write;
    std::string strKey;
    std::string strValue;
};

// The expected keys and values are spelled out as bytes instead of being built by the serializers
// under test, so a changed format shows up as a difference. For example "024162" is the length 2
// followed by "Ab", and integers are little-endian.
std::vector<GoldenRecord> GoldenRecords()
{
    const std::vector<unsigned char> vchPriv = {0x01, 0x02, 0x03};
    // A "key" value holds the private key followed by a hash over public key and private key
    // together. The hash is worked out here to form the end of that row's value.
    std::vector<unsigned char> vchCheck = ParseHex(P + "010203");
    const uint256 hashCheck = Hash(vchCheck.begin(), vchCheck.end());
    const CScript script = CScript() << OP_TRUE;
    const uint160 hashScript = Hash160(script.begin(), script.end());
    // Starts as all zeros; the first byte in memory is also the first on disk, so the block shows
    // up as "ab" and 62 zero digits in the bestblock row.
    uint256 hashBlock;
    *hashBlock.begin() = 0xab;
    CWalletTx wtx{CTransaction(CMutableTransaction())};
    // Set to a known number so that the received time appears as "10000000" (16 = 0x10) in the
    // expected value.
    wtx.nTimeReceived = 16;

    return {
        {"name", [](CWalletDB& w) { return w.WriteName("Ab", "lbl"); }, Str("name") + "024162", "036c626c"},
        {"purpose", [](CWalletDB& w) { return w.WritePurpose("Ab", "receive"); }, Str("purpose") + "024162", Str("receive")},
        {"destdata", [](CWalletDB& w) { return w.WriteDestData("Ab", "rr", "x"); }, Str("destdata") + "024162" + "027272", "0178"},
        {"tx", [=](CWalletDB& w) { return w.WriteTx(wtx.GetHash(), wtx); },
         Str("tx") + HexStr(wtx.GetHash().begin(), wtx.GetHash().end()),
         // transaction; hashBlock; branch; nIndex; legacy list; mapValue {"fromaccount": ""};
         // order form; time-is-tx-time; time received; from me; legacy spent
         "01000000" "00" "00" "00000000" + std::string(64, '0') + "00" "ffffffff" "00" "01" + Str("fromaccount") + "00" +
             "00" "00000000" "10000000" "00" "00"},
        {"acentry", [](CWalletDB& w) {
             // The order position has no field of its own: it travels behind the comment as a map.
             // The stored comment is "abc" (3 bytes), a zero byte, the count 1, then "n" (016e)
             // and "5" (0135), which is 3 + 1 + 1 + 2 + 2 = 9 bytes, hence the length "09".
             CAccountingEntry entry = Entry("acct", 100, 2, 5);
             entry.strOtherAccount = "o";
             entry.strComment = "abc";
             return w.WriteAccountingEntry(9, entry); },
         Str("acentry") + Str("acct") + "0900000000000000",
         VER + "6400000000000000" "0200000000000000" "016f" "09" "616263" "00" "01" "016e" "0135"},
        {"acc", [](CWalletDB& w) {
             CAccount account;
             account.vchPubKey = PubKey(P);
             return w.WriteAccount("acct", account); },
         Str("acc") + Str("acct"), VER + "21" + P},
        {"watchs", [=](CWalletDB& w) { return w.WriteWatchOnly(script); }, Str("watchs") + "0151", "31"},
        {"keymeta", [=](CWalletDB& w) {
             // One call makes two records, this metadata and the "key" record of the next row, yet
             // has to count as a single update. The creation time 1234 is 0x04d2, so it is stored
             // as "d204" and zeros.
             CPrivKey priv(vchPriv.begin(), vchPriv.end());
             return w.WriteKey(PubKey(P), priv, CKeyMetadata(1234)); },
         Str("keymeta") + "21" + P, "01000000" "d204000000000000"},
        {"key", nullptr, Str("key") + "21" + P, "03010203" + HexStr(hashCheck.begin(), hashCheck.end())},
        {"ckey", [](CWalletDB& w) { return w.WriteCryptedKey(PubKey(P2), {0xaa, 0xbb}, CKeyMetadata(5)); },
         Str("ckey") + "21" + P2, "02aabb"},
        {"keymeta of ckey", nullptr, Str("keymeta") + "21" + P2, "01000000" "0500000000000000"},
        {"mkey", [](CWalletDB& w) {
             // The method and the number of rounds keep the type's defaults, which the expected
             // value shows as 0 and "a8610000" (0x61a8 = 25000). A changed default would therefore
             // fail this row.
             CMasterKey mk;
             mk.vchCryptedKey = {1, 2};
             mk.vchSalt = {3};
             return w.WriteMasterKey(7, mk); },
         Str("mkey") + "07000000", "020102" "0103" "00000000" "a8610000" "00"},
        {"defaultkey", [](CWalletDB& w) { return w.WriteDefaultKey(PubKey(P)); }, Str("defaultkey"), "21" + P},
        {"pool", [](CWalletDB& w) {
             CKeyPool keypool(PubKey(P));
             // A set time makes the stored bytes predictable: 1600000000 is 0x5f5e1000, written as
             // "00105e5f" and zeros.
             keypool.nTime = 1600000000;
             return w.WritePool(5, keypool); },
         "04706f6f6c" "0500000000000000", VER + "00105e5f00000000" "21" + P},
        {"version", nullptr, Str("version"), VER},
        {"minversion", [](CWalletDB& w) { return w.WriteMinVersion(60000); }, Str("minversion"), "60ea0000"},
        {"cscript", [=](CWalletDB& w) { return w.WriteCScript(hashScript, script); },
         Str("cscript") + HexStr(hashScript.begin(), hashScript.end()), "0151"},
        {"orderposnext", [](CWalletDB& w) { return w.WriteOrderPosNext(3); }, Str("orderposnext"), "0300000000000000"},
        {"bestblock", [=](CWalletDB& w) { return w.WriteBestBlock(CBlockLocator({hashBlock})); },
         Str("bestblock"), VER + "01" "ab" + std::string(62, '0')},
        {"stakeSplitThreshold", [](CWalletDB& w) { return w.WriteStakeSplitThreshold(30); },
         Str("stakeSplitThreshold"), "1e00000000000000"},
        {"spreadpay", [](CWalletDB& w) { return w.WriteSpreadpay({{"Ab", 10}, {"Cd", 20}}); },
         Str("spreadpay") + "00000000", "024162" "0a000000"},
        {"spreadpay 1", nullptr, Str("spreadpay") + "01000000", "024364" "14000000"},
        {"spsettingsv2", [](CWalletDB& w) { return w.WriteSPSettings(true, false, 77); }, Str("spsettingsv2"), "01" "00" "4d000000"},
        {"spdisabled", [](CWalletDB& w) { return w.WriteSPDisabledAddresses({"Ab"}); }, Str("spdisabled") + "00000000", "024162"},
        {"autocombinesettings", [](CWalletDB& w) { return w.WriteAutoCombineSettings(true, 5, 15); },
         Str("autocombinesettings"), "01" "0500000000000000" "0f000000"},
    };
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string and no error, so callers that compare contents should know the file exists.
std::string ReadFileBytes(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole content; the stream is flushed and closed on return, so bitdb can open the
// file straight afterwards.
void WriteFileBytes(const boost::filesystem::path& path, const std::string& strBytes)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(strBytes.data(), strBytes.size());
}

// Gives a test its own data directory on regtest. No environment is opened here: the first handle
// does that, and datadir's destructor closes it after TearDown.
class WalletDBTest : public ::testing::Test
{
protected:
    TempWalletDataDir datadir;
    // The entry counter is global to the process and moves when entries are written without a
    // number, so it is remembered here and put back in TearDown to keep tests independent.
    uint64_t nAccountingEntryNumberSaved = nAccountingEntryNumber;

    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }
    void TearDown() override { nAccountingEntryNumber = nAccountingEntryNumberSaved; }
};

} // namespace

// Writes the rows of GoldenRecords in order and compares the complete dump, first through the open
// handle and then after the environment was shut and the file opened again. The second pass shows
// that the records are in the file itself.
TEST_F(WalletDBTest, EveryRecordHasItsBytesAndEveryWriteIsCounted)
{
    const std::vector<GoldenRecord> records = GoldenRecords();
    std::map<std::string, std::string> mapExpected;
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        for (const GoldenRecord& record : records) {
            // Rows without a writer are expected too. Since the maps are compared whole, a record
            // that no row names fails the test just as an absent one does.
            mapExpected[record.strKey] = record.strValue;
            if (!record.write)
                continue;
            // The difference must be exactly 1 for a call, also where it makes several records, as
            // WriteKey and the two-entry WriteSpreadpay do.
            const unsigned int nBefore = nWalletDBUpdated;
            EXPECT_TRUE(record.write(walletdb)) << record.pszName;
            EXPECT_EQ(nWalletDBUpdated - nBefore, 1u) << record.pszName;
        }
        EXPECT_EQ(DumpRecords(walletdb), mapExpected);
    }

    // Closed, flushed out of the environment (which goes away with its logs) and opened again.
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.IsOpen());
    EXPECT_FALSE(boost::filesystem::exists(datadir.NetDir() / "database"));
    {
        // "r+" does not ask for the file to be created, unlike "cr+" above, so the records can
        // only come from what the flush left on disk.
        CWalletDB walletdb("wallet.dat", "r+");
        EXPECT_EQ(DumpRecords(walletdb), mapExpected);

        CKeyPool keypool;
        ASSERT_TRUE(walletdb.ReadPool(5, keypool));
        EXPECT_EQ(keypool.nTime, 1600000000);
        EXPECT_EQ(keypool.vchPubKey, PubKey(P));
        CAccount account;
        ASSERT_TRUE(walletdb.ReadAccount("acct", account));
        EXPECT_EQ(account.vchPubKey, PubKey(P));
        // The account object still holds the key of the read before it. A failed read has to clear
        // it, or a caller that ignores the result would go on with another account's key.
        EXPECT_FALSE(walletdb.ReadAccount("none", account));
        EXPECT_FALSE(account.vchPubKey.IsValid());
        CBlockLocator locator;
        ASSERT_TRUE(walletdb.ReadBestBlock(locator));
        ASSERT_EQ(locator.vHave.size(), 1u);
        EXPECT_EQ(*locator.vHave[0].begin(), 0xab);
        CWalletTx wtx;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), CTransaction(CMutableTransaction()).GetHash()), wtx));
        EXPECT_EQ(wtx.nTimeReceived, 16u);
        // The stored map held nothing but an empty "fromaccount", so no position was saved and the
        // value falls back to -1. That helper entry is taken out on reading, which leaves mapValue
        // empty.
        EXPECT_EQ(wtx.nOrderPos, -1);
        EXPECT_TRUE(wtx.mapValue.empty());
    }
}

TEST_F(WalletDBTest, LegacyWalletKeyDecodes)
{
    // Nothing writes "wkey" any more; its value is the writer's version, the private key, two
    // times and a comment.
    CDataStream ss(ParseHex(VER + "03010203" "0a00000000000000" "0b00000000000000" "026869"), SER_DISK, CLIENT_VERSION);
    // Traced through the bytes: "03010203" is a private key of 3 bytes, 0x0a and 0x0b are the
    // times 10 and 11, and "026869" is the comment "hi".
    CWalletKey wkey;
    ss >> wkey;
    EXPECT_EQ(HexStr(wkey.privKey.begin(), wkey.privKey.end()), "010203");
    EXPECT_EQ(wkey.nCreateTime, 10);
    EXPECT_EQ(wkey.nExpireTime, 11);
    EXPECT_EQ(wkey.strComment, "hi");
}

TEST_F(WalletDBTest, KeyRecordsRefuseDuplicatesAndEncryptionDropsPlainKeys)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    // Three bytes of the value 7. The database layer stores a private key without checking it
    // against the public key, so a short dummy is enough here.
    CPrivKey priv(3, 7);
    // The "key" record goes only with a new "keymeta" record.
    ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("keymeta"), PubKey(P)), CKeyMetadata(1)));
    EXPECT_FALSE(walletdb.WriteKey(PubKey(P), priv, CKeyMetadata(2)));
    // The refused call must not leave half its work: the private key stays out when its metadata
    // could not be added.
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("key"), PubKey(P))));

    ASSERT_TRUE(walletdb.WriteKey(PubKey(P2), priv, CKeyMetadata(2)));
    ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("wkey"), PubKey(P2)), CWalletKey()));
    // Storing the encrypted key replaces the metadata (creation time 2 becomes 9) and erases both
    // plain forms, "key" and the old "wkey". If either stayed, the private key would remain
    // readable in an encrypted wallet.
    ASSERT_TRUE(walletdb.WriteCryptedKey(PubKey(P2), {1, 2, 3}, CKeyMetadata(9)));
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("key"), PubKey(P2))));
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("wkey"), PubKey(P2))));
    CKeyMetadata meta;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("keymeta"), PubKey(P2)), meta));
    EXPECT_EQ(meta.nCreateTime, 9); // overwritten by the encrypted key
    // A second encrypted key for the same public key is refused.
    EXPECT_FALSE(walletdb.WriteCryptedKey(PubKey(P2), {4}, CKeyMetadata(10)));
}

// Lists are stored as one record per position, with no record of the length. A shorter list
// therefore needs the old one erased first, and the steps below go through that order.
TEST_F(WalletDBTest, IndexedListsWriteAndEraseByPosition)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    // Counts records by the hex prefix of their key. The prefix includes the type's length byte,
    // so a longer type name that merely starts with the same letters is not counted.
    auto CountType = [&](const std::string& strType) {
        int n = 0;
        for (const auto& record : DumpRecords(walletdb))
            n += record.first.compare(0, Str(strType).size(), Str(strType)) == 0;
        return n;
    };
    const unsigned int nBefore = nWalletDBUpdated;
    EXPECT_TRUE(walletdb.WriteSpreadpay({}));
    // An empty list makes no record but still counts as an update.
    EXPECT_EQ(nWalletDBUpdated - nBefore, 1u);
    EXPECT_EQ(CountType("spreadpay"), 0);

    const std::vector<std::pair<std::string, int>> vOld = {{"a", 1}, {"b", 2}, {"c", 3}};
    ASSERT_TRUE(walletdb.WriteSpreadpay(vOld));
    EXPECT_EQ(CountType("spreadpay"), 3);
    // Without this erase, writing the one-entry list next would leave positions 1 and 2 of the old
    // list behind, and the count would be 3 instead of 1.
    ASSERT_TRUE(walletdb.EraseSpreadpay(vOld));
    ASSERT_TRUE(walletdb.WriteSpreadpay({{"d", 4}}));
    EXPECT_EQ(CountType("spreadpay"), 1);

    ASSERT_TRUE(walletdb.WriteSPDisabledAddresses({"x", "y"}));
    ASSERT_TRUE(walletdb.EraseSPDisabledAddresses({"x", "y"}));
    EXPECT_EQ(CountType("spdisabled"), 0);
    // Erasing a record that does not exist counts as success, so callers need not check for it
    // first.
    EXPECT_TRUE(walletdb.ErasePool(12345)); // never written
}

// Stores entries with hand-made comments, reads them and writes them back. What was read must
// split into comment, position and extra bytes, and the rewritten record must equal the stored
// bytes exactly, so data the program does not understand survives.
TEST_F(WalletDBTest, AccountingEntryCarriesOrderAndExtraBytesInItsComment)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    // The second row is "abc", a zero byte and a map with the single pair n = 5. The third has
    // three more bytes after its map, which must come back in strExtra. The first has no zero
    // byte, so there is no map and the position is -1.
    const struct {
        std::string strStoredComment; // hex of the stored comment
        std::string strComment;
        int64_t nOrderPos;
        std::string strExtra;
    } cases[] = {
        {"", "", -1, ""},
        {"616263" "00" "01016e0135", "abc", 5, ""},
        {"78" "00" "01016e0137" "010203", "x", 7, "010203"},
    };
    uint64_t nNumber = 100;
    for (const auto& c : cases) {
        // Stored by hand: the version, amount, time, other account and the stored comment.
        std::vector<unsigned char> vchComment = ParseHex(c.strStoredComment);
        // Amount 1, time 0 and an empty other account. The comment's length goes into one byte,
        // which is enough as the longest row is 9 bytes.
        std::string strValue = VER + "0100000000000000" "0000000000000000" "00" +
                               HexStr(std::vector<unsigned char>{(unsigned char)vchComment.size()}) + c.strStoredComment;
        CDataStream ssValue(ParseHex(strValue), SER_DISK, CLIENT_VERSION);
        // The numbers 101, 102 and 103 differ in their first stored byte, so a later row sorts
        // after the earlier ones. That is why entries.back() below is the entry just written.
        const auto key = std::make_pair(std::string("acentry"), std::make_pair(std::string("p"), ++nNumber));
        // A CDataStream is written as its raw bytes with no length in front, so the record's value
        // is exactly strValue.
        ASSERT_TRUE(walletdb.Write(key, ssValue));

        std::list<CAccountingEntry> entries;
        walletdb.ListAccountCreditDebit("p", entries);
        ASSERT_FALSE(entries.empty());
        const CAccountingEntry& entry = entries.back();
        EXPECT_EQ(entry.strComment, c.strComment);
        EXPECT_EQ(entry.nOrderPos, c.nOrderPos);
        // The position was stored in the map under "n"; it is moved to nOrderPos on reading and
        // must not show up as a value of the entry as well.
        EXPECT_TRUE(entry.mapValue.empty());
        EXPECT_EQ(HexStr(entry.vchExtra.begin(), entry.vchExtra.end()), c.strExtra);
        EXPECT_EQ(entry.nEntryNumber, nNumber);

        // Written again, the stored comment is the same.
        ASSERT_TRUE(walletdb.WriteAccountingEntry(nNumber, entry));
        std::map<std::string, std::string> mapRecords = DumpRecords(walletdb);
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey << key;
        // Covers the extra bytes of the third row too: they have to be appended again after the
        // rebuilt map.
        EXPECT_EQ(mapRecords[HexStr(ssKey.begin(), ssKey.end())], strValue);
    }
}

TEST_F(WalletDBTest, AccountingCommentLimit)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    // 65536 is the longest comment that is still read, and 65537 the first one that is not.
    for (size_t nSize : {65536u, 65537u}) {
        std::string strAccount = "l" + std::to_string(nSize);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        // Field by field as an entry is stored: version, amount 1, time 0, empty other account,
        // then the long comment. Building it by hand puts the long comment in the file without
        // going through WriteAccountingEntry.
        ssValue << CLIENT_VERSION << (int64_t)1 << (int64_t)0 << std::string() << std::string(nSize, 'c');
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("acentry"), std::make_pair(strAccount, (uint64_t)1)),
                                   ssValue));
        std::list<CAccountingEntry> entries;
        if (nSize == 65536) {
            walletdb.ListAccountCreditDebit(strAccount, entries);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries.front().strComment.size(), nSize);
        } else {
            // Above the limit the entry is left out, and the listing goes on.
            walletdb.ListAccountCreditDebit(strAccount, entries);
            EXPECT_TRUE(entries.empty());
            // "*" asks for the entries of all accounts. Both rounds' records are in the file by
            // now, so a single result shows that the long one was skipped without ending the
            // listing in an error.
            walletdb.ListAccountCreditDebit("*", entries);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries.front().strAccount, "l65536");
        }
    }
}

// Entries are listed in the order of their serialized keys, which is neither numeric nor
// alphabetical: numbers are little-endian, and an account name is preceded by its length.
TEST_F(WalletDBTest, ListingSelectsOneAccountInKeyOrder)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    ASSERT_TRUE(walletdb.WriteAccountingEntry(1, Entry("a", 1, 0)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(256, Entry("a", 256, 0)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(2, Entry("ab", 20, 0)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(3, Entry("b", 300, 0)));
    ASSERT_TRUE(walletdb.WriteName("zz", "after the entries"));

    // The amounts make the sums tell which entries were taken: "a" gives 256 + 1 = 257, and all
    // four give 257 + 300 + 20 = 577. An account that is not there, or the empty name here, gives
    // an empty list and a sum of 0.
    const struct {
        std::string strAccount;
        std::vector<uint64_t> vNumbers;
        CAmount nSum;
    } cases[] = {
        {"a", {256, 1}, 257}, // little-endian key bytes: 256 sorts first
        {"ab", {2}, 20},
        {"*", {256, 1, 3, 2}, 577}, // "b" (01 62) sorts before "ab" (02 61 62)
        {"none", {}, 0},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        std::list<CAccountingEntry> entries;
        walletdb.ListAccountCreditDebit(c.strAccount, entries);
        std::vector<uint64_t> vNumbers;
        for (const CAccountingEntry& entry : entries)
            vNumbers.push_back(entry.nEntryNumber);
        EXPECT_EQ(vNumbers, c.vNumbers) << c.strAccount;
        EXPECT_EQ(walletdb.GetAccountCreditDebit(c.strAccount), c.nSum) << c.strAccount;
    }

    // The list is appended to, not replaced.
    std::list<CAccountingEntry> entries;
    walletdb.ListAccountCreditDebit("ab", entries);
    // The same list is passed twice on purpose; a caller that wants a fresh result has to clear
    // it, as is done further down.
    walletdb.ListAccountCreditDebit("ab", entries);
    EXPECT_EQ(entries.size(), 2u);

    // Without a number, the next one is taken and the entry's own is left alone.
    nAccountingEntryNumber = 40;
    // With the counter at 40, the entry is stored under 41. The 7 put into it beforehand is
    // neither used for the key nor changed by the call.
    CAccountingEntry entry = Entry("c", 5, 0);
    entry.nEntryNumber = 7;
    ASSERT_TRUE(walletdb.WriteAccountingEntry(entry));
    EXPECT_EQ(nAccountingEntryNumber, 41u);
    EXPECT_EQ(entry.nEntryNumber, 7u);
    entries.clear();
    walletdb.ListAccountCreditDebit("c", entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().nEntryNumber, 41u);
}

// Positions are handed out from 0 by time over the transactions and the empty account's entries
// together, and old positions are discarded. With five transactions and one such entry the next
// free position is 6.
TEST_F(WalletDBTest, ReorderingGivesPositionsInTimeOrder)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    CWalletTxMap mapWallet;
    // The lock time has no effect on the order; it only makes otherwise equal transactions hash
    // differently, so that each gets its own place in mapWallet.
    auto AddTx = [&](unsigned int nTime, int64_t nOrderPos, uint32_t nLockTime) {
        CMutableTransaction mtx;
        mtx.nLockTime = nLockTime;
        CWalletTx wtx{CTransaction(mtx)};
        wtx.nTimeReceived = nTime;
        wtx.nOrderPos = nOrderPos;
        mapWallet[wtx.GetHash()] = wtx;
        return wtx.GetHash();
    };
    // h20 begins with position 0 and the others with -1. After the call it must have position 1,
    // behind the older h10, so the position it had does not count.
    uint256 h10 = AddTx(10, -1, 1), h20 = AddTx(20, 0, 2), h30 = AddTx(30, -1, 3);
    // Same time as another transaction: ordered by hash, the empty account's entry after both.
    uint256 hA = AddTx(40, -1, 4), hB = AddTx(40, -1, 5);
    // The hashes are not known in advance, so the two are swapped if needed to make hA the smaller
    // one; the expected positions 3 and 4 depend on that.
    if (hB < hA)
        std::swap(hA, hB);
    ASSERT_TRUE(walletdb.WriteAccountingEntry(1, Entry("", 1, 40)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(2, Entry("named", 1, 5)));

    // A starting value that must not matter: the call sets the variable itself, here to 6.
    int64_t nOrderPosNext = 99;
    ASSERT_EQ(walletdb.ReorderTransactions(mapWallet, nOrderPosNext), WALLET_LOAD_OK);
    EXPECT_EQ(mapWallet[h10].nOrderPos, 0);
    EXPECT_EQ(mapWallet[h20].nOrderPos, 1);
    EXPECT_EQ(mapWallet[h30].nOrderPos, 2);
    EXPECT_EQ(mapWallet[hA].nOrderPos, 3);
    EXPECT_EQ(mapWallet[hB].nOrderPos, 4);
    EXPECT_EQ(nOrderPosNext, 6);

    std::list<CAccountingEntry> entries;
    walletdb.ListAccountCreditDebit("", entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().nOrderPos, 5);
    entries.clear();
    walletdb.ListAccountCreditDebit("named", entries);
    ASSERT_EQ(entries.size(), 1u);
    // The named account's entry is the oldest of all, with time 5, yet keeps -1: if it took part,
    // the transactions' positions would each be one higher.
    EXPECT_EQ(entries.front().nOrderPos, -1);

    // Everything changed was written back.
    int64_t nStored = 0;
    // The next position and the changed transactions must be in the database as well; otherwise a
    // restart would bring the old order back.
    ASSERT_TRUE(walletdb.Read(std::string("orderposnext"), nStored));
    EXPECT_EQ(nStored, 6);
    for (const auto& entry : mapWallet) {
        CWalletTx wtx;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), entry.first), wtx));
        EXPECT_EQ(wtx.nOrderPos, entry.second.nOrderPos);
    }
}

// A salvage that finds no records must report failure and leave no file under the old name, while
// the original is kept as a backup. Its name comes from the mock time, which gives
// wallet.1700000000.bak even though the file was called empty.dat.
TEST_F(WalletDBTest, RecoverOfAFileWithoutRecordsMakesNoNewFile)
{
    // Berkeley DB writes pages with bytes it never set, and an aggressive salvage reads them: in a
    // long-lived process the cache can come from reused heap memory holding old records. A fresh
    // process gets its cache from zeroed pages, so the file really holds nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts the program again and runs the fixture itself, so it has a data directory
    // of its own. It leaves through _exit, which runs no destructors, and so removes that
    // directory by hand. The parent needs both exit code 0 and "kept" on stderr.
    EXPECT_EXIT(
        {
            SetMockTime(1700000000);
            bool fOk = bitdb.Open(GetDataDir());
            {
                Db db(bitdb.dbEnvHandle.get(), 0);
                fOk = fOk && db.open(nullptr, "empty.dat", "main", DB_BTREE, DB_CREATE, 0600) == 0;
                db.close(0);
            }
            const bool fRecovered = CWalletDB::Recover(bitdb, "empty.dat");
            fOk = fOk && !fRecovered && !boost::filesystem::exists(datadir.NetDir() / "empty.dat") &&
                  boost::filesystem::exists(datadir.NetDir() / "wallet.1700000000.bak");
            bitdb.Close();
            std::fprintf(stderr, "%s\n", fOk ? "kept" : "wrong");
            std::fflush(stderr);
            boost::system::error_code ec;
            boost::filesystem::remove_all(datadir.path, ec);
            RemoveTestRootOfThisProcess();
            _exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "kept");
}

// Runs the salvage twice, once for all records and once for keys only. Both must keep the key and
// leave the damaged file as a backup, but the label may come back only in the first round.
TEST_F(WalletDBTest, RecoverSalvagesIntoANewFileAndKeepsTheDamagedOne)
{
    // The backup's name contains the current time, so a set time makes it known in advance.
    SetMockTime(1700000000);
    ASSERT_TRUE(bitdb.Open(GetDataDir()));
    CKey key;
    key.MakeNewKey(true);
    for (bool fOnlyKeys : {false, true}) {
        SCOPED_TRACE(fOnlyKeys);
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            ASSERT_TRUE(walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1)));
            ASSERT_TRUE(walletdb.WriteName("Ab", "lbl"));
        }
        // The handle above is closed and its data written to the file, so that Recover can move
        // the file away with nothing of it still in use.
        bitdb.Flush(false);

        ASSERT_TRUE(CWalletDB::Recover(bitdb, "wallet.dat", fOnlyKeys));
        const std::string strBackup = "wallet.1700000000.bak";
        EXPECT_TRUE(boost::filesystem::exists(datadir.NetDir() / strBackup));
        {
            CWalletDB walletdb("wallet.dat", "r");
            EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("key"), key.GetPubKey())));
            EXPECT_EQ(walletdb.Exists(std::make_pair(std::string("name"), std::string("Ab"))), !fOnlyKeys);
            // The new file is loaded once to make sure it would, which writes its version.
            EXPECT_TRUE(walletdb.Exists(std::string("version")));
        }
        bitdb.Flush(false);
        // The time stands still, so the second round's backup gets the same name as the first
        // one's. Both files are removed to let that round start from nothing.
        ASSERT_TRUE(bitdb.RemoveDb(strBackup));
        ASSERT_TRUE(bitdb.RemoveDb("wallet.dat"));
    }

    // Mock time is global; 0 hands the clock back to the tests that follow.
    SetMockTime(0);
}

namespace {

/**
 * Runs fn in a fresh process; passes when it returns true. strWhy explains a failure. The child
 * ends without destructors, so it removes its own data directory pathOwnDir itself.
 */
void ExpectInOwnProcess(const boost::filesystem::path& pathOwnDir, const std::function<bool(std::string&)>& fn)
{
    // In this style the child is started as a new process instead of being forked from this one,
    // so it inherits neither the library's cache nor the heap of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in the child only, so its outcome travels as text on stderr plus the exit
    // code; the parent demands exit code 0 and the word "passed". bitdb is closed before the
    // directory goes, while its files still exist.
    EXPECT_EXIT(
        {
            std::string strWhy;
            const bool fOk = fn(strWhy);
            std::fprintf(stderr, "%s: %s\n", fOk ? "passed" : "failed", strWhy.c_str());
            std::fflush(stderr);
            bitdb.Flush(true);
            bitdb.Close();
            boost::system::error_code ec;
            boost::filesystem::remove_all(pathOwnDir, ec);
            RemoveTestRootOfThisProcess();
            _exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "passed");
}

// For functions that return bool and have a strWhy string in scope: a failed condition stores the
// reason and returns false at once. The reason expression is evaluated only on failure, and the
// do-while makes the macro behave as one statement. Ordinary gtest assertions would not reach the
// parent from inside the child.
#define CHECK_OR_FAIL(cond, why)       \
    do {                               \
        if (!(cond)) {                 \
            strWhy = (why);            \
            return false;              \
        }                              \
    } while (0)

} // namespace

// Builds a file of several pages, breaks one leaf page, and salvages it with all records and then
// with keys only. The records are sorted beforehand into those that touch the damaged page and
// those that do not, and the second group must come back unchanged.
TEST_F(WalletDBTest, RecoverFromADamagedPageKeepsWhatTheOtherPagesHold)
{
    // An aggressive salvage also reads the unused bytes of pages, and in a long-lived process
    // the cache fills those with bytes of earlier files: a fresh process has none, so what
    // comes back is what this file held.
    ExpectInOwnProcess(datadir.path, [&](std::string& strWhy) {
        namespace fs = boost::filesystem;
        // Forty keys with their metadata and forty labels fill several pages.
        std::vector<CKey> vKeys(40);
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            for (size_t i = 0; i < vKeys.size(); i++) {
                // Alternates compressed and uncompressed keys, so that records with public keys of
                // 33 and of 65 bytes are both salvaged.
                vKeys[i].MakeNewKey(i % 2 == 0);
                const CPubKey pubkey = vKeys[i].GetPubKey();
                CHECK_OR_FAIL(walletdb.WriteKey(pubkey, vKeys[i].GetPrivKey(), CKeyMetadata(1000 + i)), "key write");
                CHECK_OR_FAIL(walletdb.WriteName(strprintf("addr%03d", i), strprintf("label %03d ", i) + std::string(60, 'x')),
                              "name write");
            }
        }
        std::map<std::string, std::string> mapOriginal;
        {
            CDB db("wallet.dat", "r");
            mapOriginal = DumpRecords(db);
        }
        // Brings the pages into the file itself, as the next lines read it directly and not
        // through the library.
        bitdb.Flush(false);
        const fs::path pathWallet = datadir.NetDir() / "wallet.dat";
        std::string strFile = ReadFileBytes(pathWallet);

        // Damage the page that holds the middle key's private key: every item offset points
        // past the page's end.
        uint32_t nPageSize = 0;
        // In a Berkeley DB file the first page holds the page size as a 32-bit number at byte 20.
        // All page arithmetic below depends on it, so a value under 512 stops the test.
        std::memcpy(&nPageSize, strFile.data() + 20, 4);
        CHECK_OR_FAIL(nPageSize >= 512, "page size");
        // The random keys decide where each record lands, and page splits can leave stale copies
        // of records in a page's unused bytes: take the first key from the middle on whose record
        // (its key and its private key) appears exactly once, on one page that is neither the
        // first nor the last.
        // Hex of a key record's database key: the type string, then the public key with its
        // length (33 compressed, 65 not).
        auto KeyRecordKey = [](const CPubKey& pub) {
            return Str("key") + HexStr(std::vector<unsigned char>{(unsigned char)pub.size()}) + HexStr(pub.begin(), pub.end());
        };
        // Gives npos for text that is absent and also for text that occurs twice, so a stale copy
        // elsewhere rules a key out.
        auto findOnly = [&strFile](const std::string& str) {
            const size_t nAt = strFile.find(str);
            return nAt != std::string::npos && strFile.find(str, nAt + 1) == std::string::npos ? nAt : std::string::npos;
        };
        // The list's size stands for "nothing found yet"; it ends the loop once replaced by a real
        // index and is checked again after it.
        size_t nMiddle = vKeys.size(), nPageStart = 0;
        for (size_t n = 0; n < vKeys.size() && nMiddle == vKeys.size(); n++) {
            // Starts in the middle and wraps round: with 40 keys the order is 20 to 39 and then 0
            // to 19.
            const size_t i = (vKeys.size() / 2 + n) % vKeys.size();
            const CPrivKey priv = vKeys[i].GetPrivKey();
            const CPubKey pub = vKeys[i].GetPubKey();
            const std::vector<unsigned char> vchRecordKey = ParseHex(KeyRecordKey(pub));
            const size_t nAt = findOnly(std::string(priv.begin(), priv.end()));
            const size_t nKeyAt = findOnly(std::string(vchRecordKey.begin(), vchRecordKey.end()));
            // The record's key and its private key have to lie on the same page, so that damaging
            // one page hits the complete record.
            if (nAt == std::string::npos || nKeyAt == std::string::npos || nAt / nPageSize != nKeyAt / nPageSize)
                continue;
            // Integer division rounds down to the start of the page: with pages of 4096 bytes,
            // position 9000 is on page 2, which starts at 8192.
            nPageStart = nAt / nPageSize * nPageSize;
            if (nPageStart > 0 && nPageStart + nPageSize < strFile.size())
                nMiddle = i;
        }
        CHECK_OR_FAIL(nMiddle < vKeys.size(), "no key record alone on an inner page");
        const std::string strDamagedPage = strFile.substr(nPageStart, nPageSize);
        uint16_t nEntries = 0;
        // A page's header is 26 bytes long, with the number of items as a 16-bit value at byte 20,
        // and the two-byte item offsets follow it. The check below makes sure that this table fits
        // in the page before it is overwritten.
        std::memcpy(&nEntries, strDamagedPage.data() + 20, 2);
        CHECK_OR_FAIL(nEntries > 0 && 26 + 2 * (size_t)nEntries < nPageSize, "not a leaf page");
        // Only the offset table is overwritten, with 0xffff in each slot. The items' own bytes
        // stay on the page, but the library can no longer find them by their offsets.
        std::fill(strFile.begin() + nPageStart + 26, strFile.begin() + nPageStart + 26 + 2 * nEntries, '\xff');
        // The environment is closed before the file is replaced, so that no cached page hides the
        // damage or is written over it.
        bitdb.Close();
        WriteFileBytes(pathWallet, strFile);
        CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "environment");
        // Makes sure the library really sees the damage; otherwise the salvage would run on a file
        // that still reads normally and prove little.
        CHECK_OR_FAIL(bitdb.Verify("wallet.dat", nullptr) == CDBEnv::RECOVER_FAILED, "damage not found");

        // Records whose key does not appear on the damaged page must all come back.
        std::map<std::string, std::string> mapIntact;
        for (const auto& entry : mapOriginal) {
            const std::vector<unsigned char> vchKey = ParseHex(entry.first);
            // Looks for the key's bytes anywhere on the page, including stale copies. A record
            // whose main copy is elsewhere may be left out of mapIntact that way, which only makes
            // the demand smaller, never wrong.
            if (strDamagedPage.find(std::string(vchKey.begin(), vchKey.end())) == std::string::npos)
                mapIntact.insert(entry);
        }
        // Guards the comparison itself. The file holds 40 keys, 40 metadata records, 40 labels and
        // the version, 121 in all, so more than 60 must be off the damaged page, and at least one
        // must be on it.
        CHECK_OR_FAIL(mapIntact.size() > mapOriginal.size() / 2 && mapIntact.size() < mapOriginal.size(),
                      strprintf("%u of %u records intact", mapIntact.size(), mapOriginal.size()));
        const CPubKey pubMiddle = vKeys[nMiddle].GetPubKey();
        const std::string strMiddleRecord = KeyRecordKey(pubMiddle);
        // The chosen key has to be in the original dump and outside the intact set, which confirms
        // that the intended page was damaged.
        CHECK_OR_FAIL(mapOriginal.count(strMiddleRecord) == 1 && mapIntact.count(strMiddleRecord) == 0,
                      "middle key record");

        for (bool fOnlyKeys : {false, true}) {
            const std::string strMode = fOnlyKeys ? "keys only: " : "all records: ";
            // A fresh environment each time, so that no cached page of an earlier round is read.
            bitdb.Close();
            WriteFileBytes(pathWallet, strFile);
            // The bool adds 0 or 1 second, so the two rounds leave wallet.1700000000.bak and
            // wallet.1700000001.bak, and the check below cannot be satisfied by the first round's
            // backup.
            SetMockTime(1700000000 + fOnlyKeys);
            CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "environment");

            // Whether the damage shows in the result is the library's say: this one's aggressive
            // salvage reports success past a damaged page. What can be read is saved either way.
            CWalletDB::Recover(bitdb, "wallet.dat", fOnlyKeys);
            CHECK_OR_FAIL(fs::exists(datadir.NetDir() / strprintf("wallet.%d.bak", 1700000000 + fOnlyKeys)),
                          strMode + "no backup");
            std::map<std::string, std::string> mapRecovered;
            {
                CDB db("wallet.dat", "r");
                mapRecovered = DumpRecords(db);
            }
            for (const auto& entry : mapIntact) {
                const std::vector<unsigned char> vchKey = ParseHex(entry.first);
                // A record's key starts with its type as a string, so reading one string from it
                // is enough to tell which records the keys-only round owes.
                CDataStream ssKey(vchKey, SER_DISK, CLIENT_VERSION);
                std::string strType;
                ssKey >> strType;
                if (fOnlyKeys && strType != "key")
                    continue;
                auto it = mapRecovered.find(entry.first);
                CHECK_OR_FAIL(it != mapRecovered.end() && it->second == entry.second, strMode + "lost " + entry.first);
            }
            // An aggressive salvage also makes records up out of the damaged page's bytes; all of
            // them are kept with every record, but keys-only keeps nothing that would not load.
            for (const auto& entry : mapRecovered) {
                auto it = mapIntact.find(entry.first);
                // A record that is not in mapIntact passes here: it may come from the damaged page
                // or be made up of its bytes. A record that is in mapIntact must have its old
                // value.
                CHECK_OR_FAIL(it == mapIntact.end() || it->second == entry.second, strMode + "changed " + entry.first);
                if (fOnlyKeys) {
                    auto itOriginal = mapOriginal.find(entry.first);
                    // The trial load writes the version record.
                    if (entry.first == Str("version"))
                        continue;
                    // Eight hex digits are the length byte and the three letters of "key". In the
                    // keys-only round a record must be one of the original key records with its
                    // original value, or the version record skipped above.
                    CHECK_OR_FAIL(itOriginal != mapOriginal.end() && itOriginal->second == entry.second &&
                                      entry.first.substr(0, 8) == Str("key"),
                                  strMode + "kept " + entry.first);
                }
            }
            bitdb.Flush(false);
        }
        return true;
    });
}

// Page damage is not involved: the file verifies, and it is the contents of two records that are
// bad. A keys-only recovery has to decode what it keeps, not just look at the type.
TEST_F(WalletDBTest, KeysOnlyRecoveryDropsKeyRecordsThatWouldNotLoad)
{
    SetMockTime(1700000100);
    CKey key, keyOther;
    key.MakeNewKey(true);
    keyOther.MakeNewKey(false);
    CMasterKey kMasterKey;
    // 48 and 8 bytes are the sizes of a whole encrypted key and salt, so this record is one that
    // loads, in contrast to number 2 below.
    kMasterKey.vchCryptedKey.assign(48, 0x42);
    kMasterKey.vchSalt.assign(8, 0x24);
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        ASSERT_TRUE(walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1)));
        ASSERT_TRUE(walletdb.WriteMasterKey(1, kMasterKey));
        // A private key that does not belong to its public key, without a check hash.
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("key"), keyOther.GetPubKey()), key.GetPrivKey()));
        // An undecodable master key.
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("mkey"), 2u), std::string("x")));
        ASSERT_TRUE(walletdb.WriteName("Ab", "lbl"));
    }
    bitdb.Flush(false);

    CDBEnv::VerifyResult result = bitdb.Verify("wallet.dat", nullptr);
    // Confirms that the pages are sound, so what is dropped afterwards is dropped for its
    // contents.
    ASSERT_EQ(result, CDBEnv::VERIFIED);
    ASSERT_TRUE(CWalletDB::Recover(bitdb, "wallet.dat", true));
    {
        CWalletDB walletdb("wallet.dat", "r");
        EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("key"), key.GetPubKey())));
        EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("mkey"), 1u)));
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("key"), keyOther.GetPubKey())));
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("mkey"), 2u)));
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("name"), std::string("Ab"))));
        // Metadata is no key record, so it is left out in this mode even though the key it
        // describes was kept.
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("keymeta"), key.GetPubKey())));
    }
    SetMockTime(0);
}

// ReadLeafPageRecords gets the raw bytes of a file, without the library. Its result must equal the
// library's own dump, both for the whole file and when the first page, which describes the file,
// is gone.
TEST_F(WalletDBTest, LeafPagesAreReadWithoutTheFirstPageIncludingValuesOnOverflowPages)
{
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        for (int i = 0; i < 60; i++)
            ASSERT_TRUE(walletdb.WriteName(strprintf("addr%03d", i), strprintf("label %03d ", i) + std::string(40, 'x')));
        // Larger than a page: kept on a chain of overflow pages.
        ASSERT_TRUE(walletdb.WriteDestData("addrbig", "k", std::string(10000, 'b')));
        // The erased label is absent from the dump taken below, so the page reader must not bring
        // it back from bytes left on its page.
        ASSERT_TRUE(walletdb.EraseName("addr007"));
    }
    std::map<std::string, std::string> mapOriginal;
    {
        CDB db("wallet.dat", "r");
        mapOriginal = DumpRecords(db);
    }
    // The environment is shut down completely, so the bytes read next are the finished file and no
    // log is needed to understand it.
    bitdb.Flush(true);
    bitdb.Close();
    const boost::filesystem::path pathWallet = datadir.NetDir() / "wallet.dat";
    std::string strFile = ReadFileBytes(pathWallet);
    uint32_t nPageSize = 0;
    std::memcpy(&nPageSize, strFile.data() + 20, 4);
    ASSERT_GE(nPageSize, 512u);

    struct Case {
        const char* pszWhat;
        std::function<void(std::string&)> fnDamage;
    };
    // Zeroing the first page also wipes the page size stored there, so the reader has to work it
    // out from the remaining pages.
    const std::vector<Case> vCases = {
        {"intact", [](std::string&) {}},
        {"first page zeroed", [nPageSize](std::string& str) { std::fill(str.begin(), str.begin() + nPageSize, '\0'); }},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.pszWhat);
        // A fresh copy for each case, so one case's damage does not carry over.
        std::string strDamaged = strFile;
        c.fnDamage(strDamaged);
        std::vector<CDBEnv::KeyValPair> vRecords;
        ReadLeafPageRecords(std::vector<unsigned char>(strDamaged.begin(), strDamaged.end()), vRecords);
        std::map<std::string, std::string> mapRead;
        for (const CDBEnv::KeyValPair& row : vRecords) {
            // The file's list of its databases is a record too.
            if (row.first == std::vector<unsigned char>{'m', 'a', 'i', 'n'})
                continue;
            // The insert fails when a key comes up a second time, so a record read twice is
            // reported even if both values agree.
            EXPECT_TRUE(mapRead.emplace(HexStr(row.first), HexStr(row.second)).second) << "twice: " << HexStr(row.first);
        }
        EXPECT_EQ(mapRead, mapOriginal);
    }
    // Bytes that are no database give nothing, and nothing breaks.
    std::vector<CDBEnv::KeyValPair> vNone;
    // The repeated byte 5 and the empty input cover data without usable pages; both calls share
    // the vector, which must still be empty at the end.
    ReadLeafPageRecords(std::vector<unsigned char>(100000, 0x05), vNone);
    ReadLeafPageRecords(std::vector<unsigned char>(), vNone);
    EXPECT_TRUE(vNone.empty());
}

// A salvage that copied each record as found could give a file the wallet refuses to load. The
// test plants three bad records, shows that the file does not load, recovers it, and expects the
// good records kept and the new file loading.
TEST_F(WalletDBTest, RecoveryOfEveryRecordKeepsWhatTheWalletReadsAndTheNewFileLoads)
{
    SetMockTime(1700000200);
    CKey key, keyOther;
    key.MakeNewKey(true);
    keyOther.MakeNewKey(true);
    CMutableTransaction mtx;
    // One input and one output to the wallet's own key, so that this is a transaction with
    // contents and not the empty default one.
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(uint256(std::string("01")), 0);
    mtx.vout.resize(1);
    mtx.vout[0].nValue = 5000;
    mtx.vout[0].scriptPubKey = GetScriptForDestination(key.GetPubKey().GetID());
    const CWalletTx wtx{CTransaction(mtx)};
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        ASSERT_TRUE(walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1)));
        ASSERT_TRUE(walletdb.WriteName(CNorvaneAddress(key.GetPubKey().GetID()).ToString(), "own"));
        ASSERT_TRUE(walletdb.WriteTx(wtx.GetHash(), wtx));
        // What a damaged page can give back: a private key that is not its public key's, a
        // transaction under another hash, and key metadata cut short.
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("key"), keyOther.GetPubKey()), key.GetPrivKey()));
        // The transaction itself is sound, but it is stored under a hash that is not its own.
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("tx"), uint256(std::string("02"))), wtx));
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("keymeta"), keyOther.GetPubKey()), std::string("x")));
    }
    bitdb.Flush(false);
    {
        // Copied as they are, these records make a file that does not load.
        CWallet wallet;
        CWalletDB walletdb("wallet.dat", "r");
        // Shows that the planted records matter: if this load succeeded, the one after the
        // recovery would prove nothing.
        ASSERT_EQ(walletdb.LoadWallet(&wallet), WALLET_LOAD_CORRUPT);
    }
    bitdb.Flush(false);

    ASSERT_TRUE(CWalletDB::Recover(bitdb, "wallet.dat", false));
    const CWalletRecoverReport& report = GetLastRecoverReport();
    EXPECT_EQ(report.nKeys, 1u);
    EXPECT_EQ(report.nTransactions, 1u);
    // The three are the private key under the wrong public key, the transaction under the wrong
    // hash and the metadata cut short. The good key and the good transaction are counted
    // separately above.
    EXPECT_EQ(report.nUnreadable, 3u);
    EXPECT_NE(report.ToString().find("3 records that could not be read were left out"), std::string::npos)
        << report.ToString();
    {
        CWalletDB walletdb("wallet.dat", "r");
        EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("key"), key.GetPubKey())));
        EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("keymeta"), key.GetPubKey())));
        EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("name"), CNorvaneAddress(key.GetPubKey().GetID()).ToString())));
        EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("tx"), wtx.GetHash())));
        EXPECT_TRUE(walletdb.Exists(std::string("version")));
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("key"), keyOther.GetPubKey())));
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("tx"), uint256(std::string("02")))));
        EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("keymeta"), keyOther.GetPubKey())));
        CWallet wallet;
        // The planted records are out, so the load that reported corruption before must now
        // succeed with the same kind of empty wallet.
        EXPECT_EQ(walletdb.LoadWallet(&wallet), WALLET_LOAD_OK);
    }
    bitdb.Flush(false);
    SetMockTime(0);
}

namespace {

/** A wallet file with one record, for the backups to copy. */
CWallet* NewBackedWallet()
{
    // The caller owns the wallet; the tests below wrap it in a unique_ptr. The database handle is
    // a local, so it is closed again before the backup starts.
    CWallet* pwallet = new CWallet("wallet.dat");
    CWalletDB walletdb("wallet.dat", "cr+");
    EXPECT_TRUE(walletdb.WriteName("Ab", "backed up label"));
    return pwallet;
}

} // namespace

// Goes through the kinds of destination a user can give: a new file, a directory, an existing file
// and a relative name. Each copy must equal the wallet file byte for byte, and the wallet has to
// remain usable afterwards.
TEST_F(WalletDBTest, BackupWritesTheFlushedFileToANewFileADirectoryOrOverAnOldFile)
{
    namespace fs = boost::filesystem;
    std::unique_ptr<CWallet> pwallet(NewBackedWallet());
    const fs::path pathDir = datadir.path / "elsewhere";
    fs::create_directories(pathDir);
    const fs::path pathWallet = datadir.NetDir() / "wallet.dat";

    ASSERT_TRUE(BackupWallet(*pwallet, (pathDir / "copy.dat").string()));
    // The record reached the file itself, not only the logs.
    const std::string strWallet = ReadFileBytes(pathWallet);
    // Searches the raw file for the label, so a backup made without bringing the file up to date
    // first would fail here.
    EXPECT_NE(strWallet.find("backed up label"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(pathDir / "copy.dat"), strWallet);
    // The copy holds the keys: the owner alone may read it.
    struct stat st;
    ASSERT_EQ(::stat((pathDir / "copy.dat").string().c_str(), &st), 0);
    // Masks out the file type and compares the permission bits: 0600 is read and write for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Into an existing directory, under the wallet's name.
    ASSERT_TRUE(BackupWallet(*pwallet, pathDir.string()));
    EXPECT_EQ(ReadFileBytes(pathDir / "wallet.dat"), strWallet);

    // Over an existing file, which is replaced whole.
    WriteFileBytes(pathDir / "copy.dat", std::string(100000, 'o'));
    ASSERT_TRUE(BackupWallet(*pwallet, (pathDir / "copy.dat").string()));
    // The old file was 100000 bytes of filler. Comparing the whole content shows that none of it
    // remains behind the new copy.
    EXPECT_EQ(ReadFileBytes(pathDir / "copy.dat"), strWallet);

    // Relative to the working directory.
    const fs::path pathCwd = fs::current_path();
    fs::current_path(pathDir);
    const bool fRelative = BackupWallet(*pwallet, "relative.dat");
    // The working directory belongs to the whole process, so it is put back before the assertion,
    // which would leave the test at once if it failed.
    fs::current_path(pathCwd);
    ASSERT_TRUE(fRelative);
    EXPECT_EQ(ReadFileBytes(pathDir / "relative.dat"), strWallet);

    // No temporary file is left behind.
    std::set<std::string> setNames;
    for (fs::directory_iterator it(pathDir), end; it != end; ++it)
        setNames.insert(it->path().filename().string());
    // Compares the exact set of names, so a leftover working file of any name would be noticed.
    EXPECT_EQ(setNames, (std::set<std::string>{"copy.dat", "wallet.dat", "relative.dat"}));

    // The wallet goes on working after a backup.
    {
        CWalletDB walletdb("wallet.dat");
        EXPECT_TRUE(walletdb.WriteName("Cd", "after"));
    }
}

// Writing a backup over the wallet file would destroy the source while it is being read. Comparing
// path text is not enough to prevent that, so the same file is offered under five spellings and
// must be refused each time.
TEST_F(WalletDBTest, BackupRefusesTheWalletFileItselfUnderAnySpelling)
{
    namespace fs = boost::filesystem;
    std::unique_ptr<CWallet> pwallet(NewBackedWallet());
    const fs::path pathWallet = datadir.NetDir() / "wallet.dat";
    const fs::path pathDir = datadir.path / "links";
    fs::create_directories(pathDir);
    fs::create_symlink(pathWallet, pathDir / "symlink.dat");
    // A hard link is a second name for the same file with no path pointing back to the first.
    // Resolving links and dots does not reveal it; the identity of the file itself has to be
    // compared.
    fs::create_hard_link(pathWallet, pathDir / "hardlink.dat");
    // The file is brought up to date before it is read, so the later comparisons are not disturbed
    // by a flush of pending changes.
    bitdb.Flush(false);
    const std::string strWallet = ReadFileBytes(pathWallet);

    const std::vector<fs::path> vDest = {
        pathWallet,
        datadir.NetDir() / ".." / datadir.NetDir().filename() / "." / "wallet.dat",
        // A directory gets the wallet's file name: the data directory itself.
        datadir.NetDir(),
        pathDir / "symlink.dat",
        pathDir / "hardlink.dat",
    };
    for (const fs::path& pathDest : vDest) {
        SCOPED_TRACE(pathDest.string());
        EXPECT_FALSE(BackupWallet(*pwallet, pathDest.string()));
        // Checked after each refusal, so the spelling that caused a change is the one named in the
        // trace.
        EXPECT_EQ(ReadFileBytes(pathWallet), strWallet);
    }
    CWalletDB walletdb("wallet.dat", "r");
    std::string strLabel;
    EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("name"), std::string("Ab")), strLabel));
    EXPECT_EQ(strLabel, "backed up label");
}

TEST_F(WalletDBTest, BackupFailsWithoutAFileOrAWritableDestination)
{
    namespace fs = boost::filesystem;
    // Made without a file name, so there is nothing to copy and the call has to fail without
    // creating the destination.
    CWallet walletFileless;
    EXPECT_FALSE(BackupWallet(walletFileless, (datadir.path / "fileless.dat").string()));
    EXPECT_FALSE(fs::exists(datadir.path / "fileless.dat"));

    std::unique_ptr<CWallet> pwallet(NewBackedWallet());
    EXPECT_FALSE(BackupWallet(*pwallet, (datadir.path / "no such directory" / "copy.dat").string()));
    // A parent folder that does not exist is not created on the way.
    EXPECT_FALSE(fs::exists(datadir.path / "no such directory"));
    // A directory named as the destination gets the file inside it, also when it has the wallet's name.
    fs::create_directories(datadir.path / "taken" / "wallet.dat");
    ASSERT_TRUE(BackupWallet(*pwallet, (datadir.path / "taken" / "wallet.dat").string()));
    // The existing directory is itself called wallet.dat, so the copy ends up at
    // taken/wallet.dat/wallet.dat instead of replacing the directory.
    EXPECT_TRUE(fs::is_regular_file(datadir.path / "taken" / "wallet.dat" / "wallet.dat"));
}

// Drives single passes of the flush with a mock clock, so the waiting rule is checked to the
// second without real delays. A pass returns true only when it has flushed, and state carries what
// was seen from one pass to the next.
TEST_F(WalletDBTest, FlushPassWaitsForTwoQuietSecondsAndFlushesOncePerChange)
{
    SetMockTime(1000);
    {
        CWalletDB walletdb("wallet.dat", "cr+");
    }
    CWalletFlushState state;
    auto Write = [] {
        CWalletDB walletdb("wallet.dat");
        EXPECT_TRUE(walletdb.WriteName("Ab", "lbl"));
    };
    // Sets the clock and runs one pass; the numbers in the calls below are seconds on that clock.
    auto Pass = [&](int64_t nTime) {
        SetMockTime(nTime);
        return FlushWalletDBPass("wallet.dat", state);
    };

    // Nothing changed yet.
    EXPECT_FALSE(Pass(1005));
    Write();
    EXPECT_FALSE(Pass(1010)); // the change is seen now
    EXPECT_FALSE(Pass(1011));
    // The change was first seen at 1010, so 1011 is too early and 1012 completes the two seconds.
    // The write's own time plays no part; what counts is the pass that noticed it.
    EXPECT_TRUE(Pass(1012));
    // The entry for the file disappears when it has been closed and flushed; the thread test
    // further down waits for the same sign.
    EXPECT_EQ(bitdb.mapFileUseCount.count("wallet.dat"), 0u);
    // Nothing was written since the flush, so a later pass has nothing to do, however much time
    // has gone by.
    EXPECT_FALSE(Pass(1020));

    // Writes in a burst push the flush back to two seconds after the last one seen.
    Write();
    EXPECT_FALSE(Pass(1030));
    Write();
    EXPECT_FALSE(Pass(1031));
    EXPECT_FALSE(Pass(1032));
    // The first write was seen at 1030 and the second at 1031, which restarts the wait: 1032 is
    // one second later and 1033 two.
    EXPECT_TRUE(Pass(1033));

    // Any open handle on any file holds the flush back.
    Write();
    EXPECT_FALSE(Pass(1040));
    {
        CDB other("other.dat", "cr+");
        EXPECT_FALSE(Pass(1050));
    }
    // The change was seen at 1040, so the quiet time is long over and the first pass after the
    // other handle closes flushes at once.
    EXPECT_TRUE(Pass(1051));

    // So does another thread holding the environment's lock; the pass does not wait for it.
    Write();
    EXPECT_FALSE(Pass(1060));
    std::mutex mutex;
    std::condition_variable cv;
    bool fHeld = false, fRelease = false;
    // Takes the environment's lock first and reports fHeld only afterwards, so the main thread
    // knows that the lock is taken before it runs the pass. The waits end after 30 seconds, so a
    // mistake here cannot hang the test.
    std::thread holder([&] {
        LOCK(bitdb.cs_db);
        std::unique_lock<std::mutex> lock(mutex);
        fHeld = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return fRelease; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return fHeld; });
    }
    // If the pass waited for the lock, it would sit here until the holder's 30 seconds ran out. It
    // has to give up and return false instead.
    EXPECT_FALSE(Pass(1070));
    {
        std::lock_guard<std::mutex> lock(mutex);
        fRelease = true;
    }
    cv.notify_all();
    holder.join();
    // The refused pass did not forget the change: with the lock free again, the next one flushes
    // it.
    EXPECT_TRUE(Pass(1071));
    SetMockTime(0);
}

// Starts the flush thread twice, first switched off and then with the option removed. Both must
// end within 20 seconds: the first because of the option, the second because a start has already
// been counted.
TEST_F(WalletDBTest, FlushThreadStartsOnceAndNotAtAllWhenSwitchedOff)
{
    // The thread may start once per process: a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // try_join_for returns false when the time is up, so a thread that keeps running leads to
    // "still running" and exit code 1 instead of a hang.
    EXPECT_EXIT(
        {
            mapArgs["-flushwallet"] = "0";
            boost::thread threadOff(ThreadFlushWalletDB, std::string("wallet.dat"));
            const bool fOffReturned = threadOff.try_join_for(boost::chrono::seconds(20));
            mapArgs.erase("-flushwallet");
            // Once started, also a start that would run returns at once.
            boost::thread threadAgain(ThreadFlushWalletDB, std::string("wallet.dat"));
            const bool fAgainReturned = threadAgain.try_join_for(boost::chrono::seconds(20));
            std::fprintf(stderr, "%s\n", fOffReturned && fAgainReturned ? "returned" : "still running");
            std::fflush(stderr);
            boost::system::error_code ec;
            boost::filesystem::remove_all(datadir.path, ec);
            RemoveTestRootOfThisProcess();
            _exit(fOffReturned && fAgainReturned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "returned");
}

// Runs the real thread on the real clock: the wallet is created before it starts, and the write
// follows a short sleep that gives the thread time to begin. The child then waits for the file to
// leave the environment's use table and checks that an interrupt ends the thread.
TEST_F(WalletDBTest, FlushThreadMakesTheWalletFileStandAloneAfterWrites)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                CWalletDB walletdb("wallet.dat", "cr+");
            }
            // Only writes after its start count.
            boost::thread thread(ThreadFlushWalletDB, std::string("wallet.dat"));
            MilliSleep(100);
            {
                CWalletDB walletdb("wallet.dat");
                walletdb.WriteName("Ab", "lbl");
            }
            bool fFlushed = false;
            for (int i = 0; i < 200 && !fFlushed; i++) {
                // 200 rounds of 50 milliseconds allow about 10 seconds, well above the two quiet
                // seconds the flush needs after the write.
                MilliSleep(50);
                // The lock protects the table and is released at the end of each round. The sleep
                // therefore runs without it, which matters because a flush pass that finds the
                // lock taken gives up.
                LOCK(bitdb.cs_db);
                fFlushed = bitdb.mapFileUseCount.count("wallet.dat") == 0;
            }
            thread.interrupt();
            const bool fStopped = thread.try_join_for(boost::chrono::seconds(20));
            const bool fOk = fFlushed && fStopped;
            std::fprintf(stderr, "%s\n", fOk ? "flushed" : "not flushed");
            std::fflush(stderr);
            bitdb.Flush(true);
            bitdb.Close();
            boost::system::error_code ec;
            boost::filesystem::remove_all(datadir.path, ec);
            RemoveTestRootOfThisProcess();
            _exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "flushed");
}

// Feeds the parser text in the form the salvage prints: a key line and a value line, in hex with a
// leading space. Headers may be whole, cut or absent, and the same records must come out in the
// same order.
TEST(SalvageDumpTest, RecordsAreReadWhateverTheDumpBeginsWith)
{
    typedef std::vector<std::pair<std::string, std::string>> Pairs;
    // "6d61696e" is "main", the name under which the file lists its database. In the fourth row
    // "03bb" has no value before the end line, so it is dropped, and the pair after DATA=END is
    // not read. The fifth row's lines end in a carriage return, which must not become part of the
    // data.
    const struct {
        std::string strDump;
        Pairs expected;
    } cases[] = {
        // As the library writes it: the file's database list, the header, the records.
        {" 6d61696e\n 00000002\nVERSION=3\nformat=bytevalue\ntype=btree\nHEADER=END\n 01aa\n 02\n 03bb\n 04\nDATA=END\n",
         {{"01aa", "02"}, {"03bb", "04"}}},
        // A damaged file: no header at all, and no end.
        {" 01aa\n 02\n 03bb\n 04\n", {{"01aa", "02"}, {"03bb", "04"}}},
        // Without a header the database list's own entry is no record.
        {" 6d61696e\n 00000002\n 01aa\n 02\nDATA=END\n", {{"01aa", "02"}}},
        // A header without its end line; a key without its value; what follows the end.
        {"VERSION=3\n 01aa\n 02\n 03bb\nDATA=END\n 05\n 06\n", {{"01aa", "02"}}},
        {" 01aa\r\n 02\r\n", {{"01aa", "02"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strDump);
        std::istringstream in(c.strDump);
        std::vector<CDBEnv::KeyValPair> vRecords;
        ParseSalvageDump(in, vRecords);
        // The parsed bytes are turned back into hex and kept in a list, so order and repeated
        // records count in the comparison.
        Pairs got;
        for (const auto& row : vRecords)
            got.push_back(std::make_pair(HexStr(row.first), HexStr(row.second)));
        EXPECT_EQ(got, c.expected);
    }
}

// Walks one directory through the states a start can meet and checks the answer and its wording.
// The important refusal is a set-aside wallet without a wallet.dat: creating a new, empty wallet
// there would hide that the user's keys are in the .bak file.
TEST_F(WalletDBTest, TheStartSaysWhyAWalletFileCannotBeUsedAndNeverMakesANewOneOverASetAsideWallet)
{
    namespace fs = boost::filesystem;
    const fs::path pathDir = datadir.path / "start";
    fs::create_directories(pathDir);
    std::string strError;
    // Nothing there: a new wallet may be made.
    EXPECT_TRUE(CheckWalletFileUsable(pathDir, "wallet.dat", strError));

    // A set-aside wallet of a failed salvage and no wallet.dat: refused, naming the file.
    WriteFileBytes(pathDir / "wallet.1700000000.bak", "damaged");
    EXPECT_FALSE(CheckWalletFileUsable(pathDir, "wallet.dat", strError));
    EXPECT_NE(strError.find((pathDir / "wallet.1700000000.bak").string()), std::string::npos) << strError;
    EXPECT_NE(strError.find("-salvagewallet"), std::string::npos) << strError;
    // The text has to name both ways on, the salvage option above and moving the file away for
    // someone who does want a new wallet.
    EXPECT_NE(strError.find("move wallet.1700000000.bak out of the data directory"), std::string::npos) << strError;
    // Other backups are not such a wallet.
    fs::rename(pathDir / "wallet.1700000000.bak", pathDir / "wallet.dat.2024-01-01.bak");
    // The name now has a different form from wallet.<number>.bak, so the same contents no longer
    // block the start.
    EXPECT_TRUE(CheckWalletFileUsable(pathDir, "wallet.dat", strError));
    fs::rename(pathDir / "wallet.dat.2024-01-01.bak", pathDir / "wallet.1700000000.bak");

    // With its wallet file there, the set-aside one is an old backup.
    WriteFileBytes(pathDir / "wallet.dat", "x");
    EXPECT_TRUE(CheckWalletFileUsable(pathDir, "wallet.dat", strError));

    // A directory in its place.
    fs::remove(pathDir / "wallet.dat");
    fs::create_directories(pathDir / "wallet.dat");
    EXPECT_FALSE(CheckWalletFileUsable(pathDir, "wallet.dat", strError));
    EXPECT_NE(strError.find("is a directory, not a wallet file"), std::string::npos) << strError;
    // Calling a directory corrupt would point the user to a salvage, which cannot help there.
    EXPECT_EQ(strError.find("corrupt"), std::string::npos);
    fs::remove(pathDir / "wallet.dat");

    // A file the user may not read (meaningless for the superuser, who reads everything).
    WriteFileBytes(pathDir / "wallet.dat", "x");
    ::chmod((pathDir / "wallet.dat").string().c_str(), 0);
    // Permissions do not stop the superuser, so the check is skipped for user id 0. The mode is
    // put back afterwards in either case.
    if (::geteuid() != 0) {
        EXPECT_FALSE(CheckWalletFileUsable(pathDir, "wallet.dat", strError));
        // The system's own text for the error must be in the message, so the user learns that
        // permissions are the cause.
        EXPECT_NE(strError.find(std::strerror(EACCES)), std::string::npos) << strError;
    }
    ::chmod((pathDir / "wallet.dat").string().c_str(), 0600);
}

// Recovers a sound file with one odd record, a pool entry for a key that is not in the file. Kept,
// that entry could hand out an address whose private key is gone, so it has to be dropped and
// counted.
TEST_F(WalletDBTest, RecoverReportsWhatItKeptAndDropsPoolEntriesOfLostKeys)
{
    SetMockTime(1700000000);
    ASSERT_TRUE(bitdb.Open(GetDataDir()));
    std::vector<CKey> vKeys(3);
    for (CKey& key : vKeys)
        key.MakeNewKey(true);
    CKey keyLost;
    keyLost.MakeNewKey(true);
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        for (size_t i = 0; i < vKeys.size(); i++) {
            ASSERT_TRUE(walletdb.WriteKey(vKeys[i].GetPubKey(), vKeys[i].GetPrivKey(), CKeyMetadata(1)));
            // The pool numbers are 1 to 3 and belong to keys that are in the file; number 9 below
            // does not.
            ASSERT_TRUE(walletdb.WritePool(i + 1, CKeyPool(vKeys[i].GetPubKey())));
        }
        // A pool entry whose key record the damage took.
        ASSERT_TRUE(walletdb.WritePool(9, CKeyPool(keyLost.GetPubKey())));
        ASSERT_TRUE(walletdb.WriteName("Ab", "lbl"));
    }
    bitdb.Flush(false);

    ASSERT_TRUE(CWalletDB::Recover(bitdb, "wallet.dat", false));
    const CWalletRecoverReport& report = GetLastRecoverReport();
    EXPECT_EQ(report.strBackup, "wallet.1700000000.bak");
    EXPECT_EQ(report.nKeys, 3u);
    EXPECT_EQ(report.nTransactions, 0u);
    EXPECT_EQ(report.nPoolDropped, 1u);
    EXPECT_TRUE(report.fComplete);
    // Accounts for everything that was read: a record was either written to the new file or was a
    // dropped pool entry. Nothing in this file is unreadable, so the two numbers must add up.
    EXPECT_EQ(report.nWritten + report.nPoolDropped, report.nRead);
    EXPECT_NE(report.ToString().find("3 keys and 0 transactions recovered"), std::string::npos) << report.ToString();
    EXPECT_NE(report.ToString().find("1 key-pool entries whose keys were lost were left out"), std::string::npos);
    {
        CWalletDB walletdb("wallet.dat", "r");
        CKeyPool keypool;
        EXPECT_TRUE(walletdb.ReadPool(1, keypool));
        // The dropped entry must be gone from the file itself, not merely counted in the report.
        EXPECT_FALSE(walletdb.ReadPool(9, keypool));
    }
    bitdb.Flush(false);
    SetMockTime(0);
}

TEST_F(WalletDBTest, RecoverDropsRecordTypesTheWalletDoesNotRead)
{
    // Records of types no wallet of this version writes: a later version's, one whose type is a
    // value's bytes (a pair joined across two records), and one whose key is no string at all.
    // The wallet's load would accept each of them and skip it, so only the filter of types can
    // keep them out of the new file.
    struct Foreign {
        const char* pszWhat;
        std::vector<unsigned char> vchKey;
    };
    // The third type, "keys", differs from "key" by a letter and its length byte, so a comparison
    // by prefix would be too loose. In the last row the byte ff announces an eight-byte length
    // that does not follow, so reading a type from it fails.
    std::vector<Foreign> vForeign = {
        {"a later version's type", ParseHex(Str("hdchain"))},
        {"a value read as a type", ParseHex(Str("lbl") + "024162")},
        {"a type that is nearly a known one", ParseHex(Str("keys") + "21" + P)},
        {"a key that is no string", ParseHex("ff")},
    };
    SetMockTime(1700000300);
    ASSERT_TRUE(bitdb.Open(GetDataDir()));
    CKey key;
    key.MakeNewKey(true);
    for (bool fOnlyKeys : {false, true}) {
        SCOPED_TRACE(fOnlyKeys);
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            ASSERT_TRUE(walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(1)));
            ASSERT_TRUE(walletdb.WriteName("Ab", "lbl"));
            for (const Foreign& foreign : vForeign) {
                // The record goes straight to the library's handle, since the point is a key whose
                // bytes CWalletDB would not produce. The entry in mapOpenDb is there because
                // walletdb is open in this block.
                Dbt datKey((void*)foreign.vchKey.data(), foreign.vchKey.size());
                std::vector<unsigned char> vchValue = ParseHex("0101");
                Dbt datValue(vchValue.data(), vchValue.size());
                ASSERT_EQ(bitdb.mapOpenDb["wallet.dat"]->put(nullptr, &datKey, &datValue, 0), 0) << foreign.pszWhat;
            }
        }
        bitdb.Flush(false);

        ASSERT_TRUE(CWalletDB::Recover(bitdb, "wallet.dat", fOnlyKeys));
        const CWalletRecoverReport& report = GetLastRecoverReport();
        {
            CDB db("wallet.dat", "r");
            // The dump is used because it shows raw keys, also those whose type cannot be decoded.
            const std::map<std::string, std::string> mapRecords = DumpRecords(db);
            for (const Foreign& foreign : vForeign)
                EXPECT_EQ(mapRecords.count(HexStr(foreign.vchKey)), 0u) << foreign.pszWhat << " kept";
            EXPECT_EQ(mapRecords.count(Str("key") + "21" + HexStr(key.GetPubKey())), 1u);
            EXPECT_EQ(mapRecords.count(Str("name") + "024162"), fOnlyKeys ? 0u : 1u);
        }
        // Checked only for the full recovery, where the four foreign records are the ones left
        // out; the keys-only round leaves out more by design.
        if (!fOnlyKeys)
            EXPECT_EQ(report.nUnreadable, vForeign.size());
        bitdb.Flush(false);
        // The clock does not move between rounds, so the backup is removed under the name the
        // report gives, which frees that name for the next round.
        ASSERT_TRUE(bitdb.RemoveDb(report.strBackup));
        ASSERT_TRUE(bitdb.RemoveDb("wallet.dat"));
    }
    SetMockTime(0);
}

namespace {

/** Whether some page of the file names a log record (its log sequence number's file is not 0). */
bool FileNamesLogRecords(const boost::filesystem::path& path)
{
    // A page begins with its log sequence number, a 32-bit file number and a 32-bit offset; a file
    // number of 0 means that it refers to no log record. An absent or very short file counts as
    // naming none.
    const std::string strBytes = ReadFileBytes(path);
    if (strBytes.size() < 512)
        return false;
    uint32_t nPageSize = 0;
    std::memcpy(&nPageSize, strBytes.data() + 20, 4);
    // The check for zero keeps the loop from running forever on a file without a page size, and a
    // partial page at the end is not looked at.
    for (size_t nStart = 0; nPageSize && nStart + nPageSize <= strBytes.size(); nStart += nPageSize) {
        uint32_t nFile = 0;
        std::memcpy(&nFile, strBytes.data() + nStart, 4);
        if (nFile != 0)
            return true;
    }
    return false;
}

} // namespace

// Copies the state after a crash followed by the loss of the log directory: pages refer to log
// records that no longer exist. The reset has to recognise this, clear the references, and leave a
// file that can be salvaged and written again.
TEST_F(WalletDBTest, AFileAheadOfItsLostLogsIsResetSoThatItCanBeSalvagedAndWrittenAgain)
{
    // In a process of its own: the library may give up on the environment for good.
    ExpectInOwnProcess(datadir.path, [&](std::string& strWhy) {
        namespace fs = boost::filesystem;
        CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "the environment opens");
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            for (int i = 0; i < 200; i++)
                CHECK_OR_FAIL(walletdb.WriteName(strprintf("addr%03d", i), "label before the crash"), "a write");
        }
        std::string strAhead;
        // The counter-check: while the logs are there, the same file must be reported as in order
        // and not be changed.
        CHECK_OR_FAIL(!ResetFileAheadOfLog(bitdb, "wallet.dat", strAhead), "a file that agrees with its logs is left alone");
        // Closed as a crash leaves it: pages written with their log numbers, never reset.
        bitdb.Close();
        // Makes sure the close left the references in place; without them there would be nothing
        // to detect.
        CHECK_OR_FAIL(FileNamesLogRecords(GetDataDir() / "wallet.dat"), "the crashed file names log records");
        // Removes the logs but not the wallet file, so that the next open starts a new, nearly
        // empty log.
        for (fs::directory_iterator it(GetDataDir() / "database"), end; it != end; ++it)
            fs::remove(it->path());
        CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "the environment opens on no logs");
        CHECK_OR_FAIL(ResetFileAheadOfLog(bitdb, "wallet.dat", strAhead), "a file ahead of its logs is found");
        CHECK_OR_FAIL(strAhead.find("past the end of the logs") != std::string::npos, "what was found: " + strAhead);
        CHECK_OR_FAIL(!FileNamesLogRecords(GetDataDir() / "wallet.dat"), "its pages are reset");
        // A second call finds nothing, so repeating the reset at a later start does no harm.
        CHECK_OR_FAIL(!ResetFileAheadOfLog(bitdb, "wallet.dat", strAhead), "once reset it agrees");
        {
            // The environment's lock is held by this thread during the recovery, unlike in the
            // other tests, so Recover has to work when its caller already owns it.
            LOCK(bitdb.cs_db);
            CHECK_OR_FAIL(CWalletDB::Recover(bitdb, "wallet.dat"), "the salvage of the reset file");
        }
        // A snapshot is compared at the end, so failures counted before this point do not matter;
        // only the writes and the flush after the salvage do.
        const unsigned int nFailuresBefore = WalletFileFailureCount();
        {
            CWalletDB walletdb("wallet.dat", "r+");
            std::string strLabel;
            CHECK_OR_FAIL(walletdb.Read(std::make_pair(std::string("name"), std::string("addr199")), strLabel) &&
                              strLabel == "label before the crash",
                          "the salvaged file holds the records");
            // 200 new records change many pages. A page that still named a log record past the end
            // would make these writes or the flush fail.
            for (int i = 0; i < 200; i++)
                CHECK_OR_FAIL(walletdb.WriteName(strprintf("new%03d", i), "label after"), "a write after the salvage");
        }
        bitdb.Flush(false);
        CHECK_OR_FAIL(WalletFileFailureCount() == nFailuresBefore, "no write or flush failed: " + WalletFileFailureMessage());
        return true;
    });
}

// A file with a single page past the end of the logs is as far ahead as one with many: it is
// reset all the same.
TEST_F(WalletDBTest, AFileWithOnePageAheadOfItsLostLogsIsReset)
{
    ExpectInOwnProcess(datadir.path, [&](std::string& strWhy) {
        namespace fs = boost::filesystem;
        CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "the environment opens");
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            for (int i = 0; i < 200; i++)
                CHECK_OR_FAIL(walletdb.WriteName(strprintf("addr%03d", i), "label before the crash"), "a write");
        }
        bitdb.Close();
        const fs::path pathWallet = GetDataDir() / "wallet.dat";
        // Every page but the last that names a log record names none, as a flush leaves them.
        std::string strBytes = ReadFileBytes(pathWallet);
        const std::vector<unsigned char> vch(strBytes.begin(), strBytes.end());
        // With the end of the logs given as 0, 0 only the list of pages that name a log record is
        // of interest here; the count of pages ahead is not used.
        const CPageLogScan scanBefore = ScanPageLogNumbers(vch, 0, 0);
        // With a single logged page the loop below would change nothing and the case would be no
        // different from the one above.
        CHECK_OR_FAIL(scanBefore.vLoggedPageStarts.size() > 1, "the crashed file has several logged pages");
        // Stops one short of the end of the list, so that exactly the last logged page keeps its
        // reference.
        for (size_t i = 0; i + 1 < scanBefore.vLoggedPageStarts.size(); i++) {
            // File 0 and offset 1 in little-endian order, the number of a page that refers to no
            // log record. Only these first 8 bytes of a page are replaced; its records stay as
            // they are.
            const char lsn[8] = {0, 0, 0, 0, 1, 0, 0, 0};
            strBytes.replace(scanBefore.vLoggedPageStarts[i], sizeof(lsn), lsn, sizeof(lsn));
        }
        WriteFileBytes(pathWallet, strBytes);
        for (fs::directory_iterator it(GetDataDir() / "database"), end; it != end; ++it)
            fs::remove(it->path());
        CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "the environment opens on no logs");
        std::string strAhead;
        CHECK_OR_FAIL(ResetFileAheadOfLog(bitdb, "wallet.dat", strAhead), "a file one page ahead of its logs is found");
        // A match at position 0 means that the message begins with the count, so "11 of its pages"
        // would not pass.
        CHECK_OR_FAIL(strAhead.rfind("1 of its pages name log records", 0) == 0, "what was found: " + strAhead);
        CHECK_OR_FAIL(!FileNamesLogRecords(pathWallet), "its page is reset");
        return true;
    });
}

// The pages that name a record at or past the end of the logs, and only those, are ahead.
TEST(PageLogScanTest, PagesAtOrPastTheEndOfTheLogsAreAhead)
{
    // The end of the logs is set to file 2, offset 100. Offset 99 in file 2 is before it, 100 is
    // already ahead, and file 3 is ahead at offset 0. File 1 is not ahead even at offset 900, as
    // the file number is compared first.
    const size_t nPage = 512;
    const struct {
        uint32_t nFile;
        uint32_t nOffset;
        bool fAhead;
    } pages[] = {
        {0, 1, false}, {1, 900, false}, {2, 99, false}, {2, 100, true}, {2, 101, true}, {3, 0, true},
    };
    for (size_t nOne = 0; nOne < sizeof(pages) / sizeof(pages[0]); nOne++) {
        // A file of the first page, which names no record, and one page of the table.
        std::vector<unsigned char> vch(2 * nPage, 0);
        // The scan takes the page size from byte 20 of the first page, so this is the one field
        // that page needs; its log number stays 0.
        WriteLE32(&vch[20], (uint32_t)nPage);
        WriteLE32(&vch[nPage], pages[nOne].nFile);
        WriteLE32(&vch[nPage + 4], pages[nOne].nOffset);
        const CPageLogScan scan = ScanPageLogNumbers(vch, 2, 100);
        EXPECT_EQ(scan.nPageSize, nPage);
        // A page counts as logged by its file number alone, so the row with file 0 and offset 1 is
        // neither logged nor ahead.
        EXPECT_EQ(scan.nLogged, pages[nOne].nFile != 0 ? 1u : 0u) << nOne;
        EXPECT_EQ(scan.nAhead, pages[nOne].fAhead ? 1u : 0u) << nOne;
        if (pages[nOne].fAhead) {
            EXPECT_EQ(scan.nFirstAheadFile, pages[nOne].nFile) << nOne;
            EXPECT_EQ(scan.nFirstAheadOffset, pages[nOne].nOffset) << nOne;
        }
    }
}

// Makes the library give up on its environment and follows what the user hears: one notice for a
// series of failures, with the operation, the file and the next step in it. Such an environment
// stays unusable, hence the separate process.
TEST_F(WalletDBTest, AWriteTheLibraryRefusesIsToldWithTheNextStep)
{
    ExpectInOwnProcess(datadir.path, [&](std::string& strWhy) {
        CHECK_OR_FAIL(bitdb.Open(GetDataDir()), "the environment opens");
        std::vector<std::string> vNotices;
        // Collects the notices in a local list, so repeated ones can be counted.
        fnWalletFileFailureNotice = [&](const std::string& strMessage) { vNotices.push_back(strMessage); };
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            CHECK_OR_FAIL(walletdb.WriteName("Ab", "lbl"), "a write before");
            // Refusing an existing record is what the caller asked for, not a failure of the file.
            CHECK_OR_FAIL(!walletdb.Write(std::make_pair(std::string("name"), std::string("Ab")), std::string("x"), false),
                          "no overwrite");
            CHECK_OR_FAIL(WalletFileFailureCount() == 0 && WalletFileFailureMessage().empty(), "nothing failed yet");
            // What the library does after it lost its logs: it gives up on the environment.
            bitdb.dbEnvHandle->set_flags(DB_PANIC_ENVIRONMENT, 1);
            CHECK_OR_FAIL(!walletdb.WriteName("Cd", "lbl"), "the write fails");
            CHECK_OR_FAIL(!walletdb.WriteName("Ef", "lbl"), "a second write fails");
        }
        // Both refused writes count; the lower bound leaves room for other operations that fail
        // while the handle closes.
        CHECK_OR_FAIL(WalletFileFailureCount() >= 2, "each failure is counted");
        CHECK_OR_FAIL(vNotices.size() == 1, strprintf("the user is told once, not %u times", (unsigned int)vNotices.size()));
        const std::string strMessage = WalletFileFailureMessage();
        CHECK_OR_FAIL(strMessage == vNotices[0], "the notice is the message");
        CHECK_OR_FAIL(strMessage.find("write of wallet.dat") != std::string::npos, "what failed: " + strMessage);
        CHECK_OR_FAIL(strMessage.find("-salvagewallet") != std::string::npos, "the next step: " + strMessage);
        // A handle opened now says what failed and what to do, not only a code.
        bitdb.CloseDb("wallet.dat");
        // The constructor reports a failed open by throwing. If it does not throw, the check
        // inside the block returns false from the function, and the handler is not involved.
        try {
            CWalletDB walletdb("wallet.dat", "r+");
            CHECK_OR_FAIL(false, "the open after the failure fails");
        } catch (const std::runtime_error& e) {
            const std::string strOpen = e.what();
            CHECK_OR_FAIL(strOpen.find("open of wallet.dat") != std::string::npos &&
                              strOpen.find("-salvagewallet") != std::string::npos,
                          "the open's error: " + strOpen);
        }
        CHECK_OR_FAIL(vNotices.size() == 1, "a failure being told is not told again");
        // The notice refers to the local vNotices, and ExpectInOwnProcess still flushes and closes
        // bitdb after this function returns, so it is taken out first.
        fnWalletFileFailureNotice = nullptr;
        return true;
    });
}

// The backup's name goes down to the minute only, so quick restarts would ask for the same name. A
// number is added from the second one on, and the first and last files are read to show that none
// was overwritten.
TEST_F(WalletDBTest, StartupBackupsOfOneMinuteNeverReplaceEachOther)
{
    namespace fs = boost::filesystem;
    const fs::path pathBackups = datadir.NetDir() / "backups";
    fs::create_directories(pathBackups);
    const fs::path pathSource = datadir.NetDir() / "source.dat";
    std::set<std::string> setNames;
    // Four starts within one minute, each of a different wallet file.
    for (int i = 0; i < 4; i++) {
        WriteFileBytes(pathSource, "the wallet at start " + std::to_string(i));
        std::string strError;
        // The times are 0, 10, 20 and 30 seconds after 1700000000, which lies 20 seconds into its
        // minute, so the last one is at second 50 and still in the same minute.
        const fs::path pathBackup = MakeWalletStartupBackup(pathSource, pathBackups, "wallet.dat", 1700000000 + 10 * i, strError);
        ASSERT_FALSE(pathBackup.empty()) << strError;
        setNames.insert(pathBackup.filename().string());
        EXPECT_EQ(pathBackup.parent_path(), pathBackups);
        // The name keeps the stem the pruning of old backups looks for.
        EXPECT_EQ(pathBackup.stem().string(), "wallet.dat");
    }
    EXPECT_EQ(setNames, (std::set<std::string>{"wallet.dat.2023-11-14-22-13", "wallet.dat.2023-11-14-22-13-2",
                                               "wallet.dat.2023-11-14-22-13-3", "wallet.dat.2023-11-14-22-13-4"}));
    EXPECT_EQ(ReadFileBytes(pathBackups / "wallet.dat.2023-11-14-22-13"), "the wallet at start 0");
    EXPECT_EQ(ReadFileBytes(pathBackups / "wallet.dat.2023-11-14-22-13-4"), "the wallet at start 3");
}

// The marker alone must be enough to make a start look for old backups that still hold plain keys.
// The wallet file cannot give that hint here, since it contains just the encrypted key.
TEST_F(WalletDBTest, AStartThatOwesTheRewriteNamesThePlainBackupsEvenWhenTheFileHoldsNoPlainKey)
{
    namespace fs = boost::filesystem;
    ASSERT_TRUE(bitdb.Open(GetDataDir()));
    CKey key;
    key.MakeNewKey(true);
    {
        // Killed after the copy was in place and before the marker went: the file and its logs
        // hold only the encrypted key.
        CWalletDB walletdb("wallet.dat", "cr+");
        // The 48 bytes are filler, as nothing in this test decrypts them; what matters is the
        // public key they are stored under.
        ASSERT_TRUE(walletdb.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 0x5a), CKeyMetadata(1)));
    }
    bitdb.Flush(false);
    const fs::path pathBackups = datadir.NetDir() / "backups";
    fs::create_directories(pathBackups);
    const fs::path pathOld = pathBackups / "wallet.dat.2023-11-14-22-13";
    const CPrivKey vchPriv = key.GetPrivKey();
    // The file is no database, only the private key's bytes between filler, so it can be
    // recognised only by searching its raw contents.
    WriteFileBytes(pathOld, std::string(100, 'x') + std::string(vchPriv.begin(), vchPriv.end()) + std::string(100, 'y'));
    // Set back by an hour, so the backup is clearly older than the wallet file written a moment
    // ago.
    fs::last_write_time(pathOld, std::time(nullptr) - 3600);
    ASSERT_TRUE(MarkWalletRewritePending("wallet.dat"));

    const bool fSavedConsole = fPrintToConsole;
    // The message goes to the log, so it is sent to standard output and captured there. The flag
    // is put back before the first check, so a failure cannot leave it changed for later tests.
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    const bool fRewritten = RewriteWalletAfterEncryption("wallet.dat");
    fPrintToConsole = fSavedConsole;
    const std::string strLog = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fRewritten);
    // The marker has to go once the rewrite succeeded, or each later start would repeat the work.
    EXPECT_FALSE(IsWalletRewritePending("wallet.dat"));
    EXPECT_NE(strLog.find("The backup " + pathOld.string() + " was made before the wallet was encrypted and holds its "
                          "keys unencrypted"),
              std::string::npos)
        << strLog;
}

// Damages one field of a master key at a time and loads the wallet. The load must succeed and keep
// the record, while GetLastLoadMasterKeyDamage says in words what is wrong with it, so the user
// can learn why a passphrase does not work.
TEST_F(WalletDBTest, ADamagedMasterKeyRecordIsKeptAndNamed)
{
    // No file is created in advance, because each case opens one of its own below.
    MockWalletDBEnv env("");
    CMasterKey mkGood;
    // 48 bytes of encrypted key and 8 of salt make a whole record; the first two damaged cases cut
    // these to 47 and 3.
    mkGood.vchCryptedKey.assign(48, 0x11);
    mkGood.vchSalt.assign(8, 0x22);
    const struct {
        const char* pszCase;
        std::function<void(CMasterKey&)> damage;
        const char* pszSaid;
    } cases[] = {
        {"whole", [](CMasterKey&) {}, ""},
        {"its encrypted key cut short", [](CMasterKey& mk) { mk.vchCryptedKey.resize(47); }, "1 (its encrypted key is 47 bytes, not 48)"},
        {"its salt cut short", [](CMasterKey& mk) { mk.vchSalt.resize(3); }, "1 (its salt is 3 bytes, not 8)"},
        {"an unknown method", [](CMasterKey& mk) { mk.nDerivationMethod = 7; }, "1 (its derivation method 7 is unknown)"},
        {"no rounds", [](CMasterKey& mk) { mk.nDeriveIterations = 0; }, "1 (its number of derivation rounds is 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // The distance from the start of the table is the case's index, which gives mkey-0.dat to
        // mkey-4.dat, so no case sees another one's record.
        const std::string strFile = std::string("mkey-") + std::to_string(&c - cases) + ".dat";
        CMasterKey mk = mkGood;
        c.damage(mk);
        CWalletDB walletdb(strFile, "cr+");
        ASSERT_TRUE(walletdb.WriteMasterKey(1, mk));
        CWallet wallet;
        EXPECT_EQ(walletdb.LoadWallet(&wallet), WALLET_LOAD_OK);
        // Kept: it is the only way to the keys.
        EXPECT_EQ(wallet.mapMasterKeys.count(1), 1u);
        // The text begins with the record's number, 1 here, and is empty for the whole key, so the
        // damage noted for one load must not remain for the next.
        EXPECT_EQ(GetLastLoadMasterKeyDamage(), c.pszSaid);
    }
}
