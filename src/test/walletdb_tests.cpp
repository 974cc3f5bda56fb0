#include "walletdb.h"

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

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string P = "02" + std::string(64, '1'); // a compressed public key's bytes (hex)
const std::string P2 = "03" + std::string(64, '2');
const std::string VER = "50690f00"; // 1010000, the writer's version

CPubKey PubKey(const std::string& strHex)
{
    std::vector<unsigned char> vch = ParseHex(strHex);
    return CPubKey(vch.begin(), vch.end());
}

/** Every record of the file, hex key to hex value. */
std::map<std::string, std::string> DumpRecords(CDB& db)
{
    std::map<std::string, std::string> mapRecords;
    Dbc* pcursor = db.GetCursor();
    EXPECT_NE(pcursor, nullptr);
    if (!pcursor)
        return mapRecords;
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
    pcursor->close();
    return mapRecords;
}

std::string Str(const std::string& s)
{
    return HexStr(std::vector<unsigned char>{(unsigned char)s.size()}) + HexStr(s.begin(), s.end());
}

CAccountingEntry Entry(const std::string& strAccount, CAmount nAmount, int64_t nTime, int64_t nOrderPos = -1)
{
    CAccountingEntry entry;
    entry.strAccount = strAccount;
    entry.nAmount = nAmount;
    entry.nTime = nTime;
    entry.nOrderPos = nOrderPos;
    return entry;
}

struct GoldenRecord {
    const char* pszName;
    std::function<bool(CWalletDB&)> write;
    std::string strKey;
    std::string strValue;
};

std::vector<GoldenRecord> GoldenRecords()
{
    const std::vector<unsigned char> vchPriv = {0x01, 0x02, 0x03};
    std::vector<unsigned char> vchCheck = ParseHex(P + "010203");
    const uint256 hashCheck = Hash(vchCheck.begin(), vchCheck.end());
    const CScript script = CScript() << OP_TRUE;
    const uint160 hashScript = Hash160(script.begin(), script.end());
    uint256 hashBlock;
    *hashBlock.begin() = 0xab;
    CWalletTx wtx{CTransaction(CMutableTransaction())};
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
             CPrivKey priv(vchPriv.begin(), vchPriv.end());
             return w.WriteKey(PubKey(P), priv, CKeyMetadata(1234)); },
         Str("keymeta") + "21" + P, "01000000" "d204000000000000"},
        {"key", nullptr, Str("key") + "21" + P, "03010203" + HexStr(hashCheck.begin(), hashCheck.end())},
        {"ckey", [](CWalletDB& w) { return w.WriteCryptedKey(PubKey(P2), {0xaa, 0xbb}, CKeyMetadata(5)); },
         Str("ckey") + "21" + P2, "02aabb"},
        {"keymeta of ckey", nullptr, Str("keymeta") + "21" + P2, "01000000" "0500000000000000"},
        {"mkey", [](CWalletDB& w) {
             CMasterKey mk;
             mk.vchCryptedKey = {1, 2};
             mk.vchSalt = {3};
             return w.WriteMasterKey(7, mk); },
         Str("mkey") + "07000000", "020102" "0103" "00000000" "a8610000" "00"},
        {"defaultkey", [](CWalletDB& w) { return w.WriteDefaultKey(PubKey(P)); }, Str("defaultkey"), "21" + P},
        {"pool", [](CWalletDB& w) {
             CKeyPool keypool(PubKey(P));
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

class WalletDBTest : public ::testing::Test
{
protected:
    TempWalletDataDir datadir;
    uint64_t nAccountingEntryNumberSaved = nAccountingEntryNumber;

    void SetUp() override { SelectParams(CBaseChainParams::REGTEST); }
    void TearDown() override { nAccountingEntryNumber = nAccountingEntryNumberSaved; }
};

} // namespace

TEST_F(WalletDBTest, EveryRecordHasItsBytesAndEveryWriteIsCounted)
{
    const std::vector<GoldenRecord> records = GoldenRecords();
    std::map<std::string, std::string> mapExpected;
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        for (const GoldenRecord& record : records) {
            mapExpected[record.strKey] = record.strValue;
            if (!record.write)
                continue;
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
        CWalletDB walletdb("wallet.dat", "r+");
        EXPECT_EQ(DumpRecords(walletdb), mapExpected);

        CKeyPool keypool;
        ASSERT_TRUE(walletdb.ReadPool(5, keypool));
        EXPECT_EQ(keypool.nTime, 1600000000);
        EXPECT_EQ(keypool.vchPubKey, PubKey(P));
        CAccount account;
        ASSERT_TRUE(walletdb.ReadAccount("acct", account));
        EXPECT_EQ(account.vchPubKey, PubKey(P));
        EXPECT_FALSE(walletdb.ReadAccount("none", account));
        EXPECT_FALSE(account.vchPubKey.IsValid());
        CBlockLocator locator;
        ASSERT_TRUE(walletdb.ReadBestBlock(locator));
        ASSERT_EQ(locator.vHave.size(), 1u);
        EXPECT_EQ(*locator.vHave[0].begin(), 0xab);
        CWalletTx wtx;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), CTransaction(CMutableTransaction()).GetHash()), wtx));
        EXPECT_EQ(wtx.nTimeReceived, 16u);
        EXPECT_EQ(wtx.nOrderPos, -1);
        EXPECT_TRUE(wtx.mapValue.empty());
    }
}

TEST_F(WalletDBTest, LegacyWalletKeyDecodes)
{
    // Nothing writes "wkey" any more; its value is the writer's version, the private key, two
    // times and a comment.
    CDataStream ss(ParseHex(VER + "03010203" "0a00000000000000" "0b00000000000000" "026869"), SER_DISK, CLIENT_VERSION);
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
    CPrivKey priv(3, 7);
    // The "key" record goes only with a new "keymeta" record.
    ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("keymeta"), PubKey(P)), CKeyMetadata(1)));
    EXPECT_FALSE(walletdb.WriteKey(PubKey(P), priv, CKeyMetadata(2)));
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("key"), PubKey(P))));

    ASSERT_TRUE(walletdb.WriteKey(PubKey(P2), priv, CKeyMetadata(2)));
    ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("wkey"), PubKey(P2)), CWalletKey()));
    ASSERT_TRUE(walletdb.WriteCryptedKey(PubKey(P2), {1, 2, 3}, CKeyMetadata(9)));
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("key"), PubKey(P2))));
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("wkey"), PubKey(P2))));
    CKeyMetadata meta;
    ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("keymeta"), PubKey(P2)), meta));
    EXPECT_EQ(meta.nCreateTime, 9); // overwritten by the encrypted key
    // A second encrypted key for the same public key is refused.
    EXPECT_FALSE(walletdb.WriteCryptedKey(PubKey(P2), {4}, CKeyMetadata(10)));
}

TEST_F(WalletDBTest, IndexedListsWriteAndEraseByPosition)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    auto CountType = [&](const std::string& strType) {
        int n = 0;
        for (const auto& record : DumpRecords(walletdb))
            n += record.first.compare(0, Str(strType).size(), Str(strType)) == 0;
        return n;
    };
    const unsigned int nBefore = nWalletDBUpdated;
    EXPECT_TRUE(walletdb.WriteSpreadpay({}));
    EXPECT_EQ(nWalletDBUpdated - nBefore, 1u);
    EXPECT_EQ(CountType("spreadpay"), 0);

    const std::vector<std::pair<std::string, int>> vOld = {{"a", 1}, {"b", 2}, {"c", 3}};
    ASSERT_TRUE(walletdb.WriteSpreadpay(vOld));
    EXPECT_EQ(CountType("spreadpay"), 3);
    ASSERT_TRUE(walletdb.EraseSpreadpay(vOld));
    ASSERT_TRUE(walletdb.WriteSpreadpay({{"d", 4}}));
    EXPECT_EQ(CountType("spreadpay"), 1);

    ASSERT_TRUE(walletdb.WriteSPDisabledAddresses({"x", "y"}));
    ASSERT_TRUE(walletdb.EraseSPDisabledAddresses({"x", "y"}));
    EXPECT_EQ(CountType("spdisabled"), 0);
    EXPECT_TRUE(walletdb.ErasePool(12345)); // never written
}

TEST_F(WalletDBTest, AccountingEntryCarriesOrderAndExtraBytesInItsComment)
{
    CWalletDB walletdb("wallet.dat", "cr+");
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
        std::string strValue = VER + "0100000000000000" "0000000000000000" "00" +
                               HexStr(std::vector<unsigned char>{(unsigned char)vchComment.size()}) + c.strStoredComment;
        CDataStream ssValue(ParseHex(strValue), SER_DISK, CLIENT_VERSION);
        const auto key = std::make_pair(std::string("acentry"), std::make_pair(std::string("p"), ++nNumber));
        ASSERT_TRUE(walletdb.Write(key, ssValue));

        std::list<CAccountingEntry> entries;
        walletdb.ListAccountCreditDebit("p", entries);
        ASSERT_FALSE(entries.empty());
        const CAccountingEntry& entry = entries.back();
        EXPECT_EQ(entry.strComment, c.strComment);
        EXPECT_EQ(entry.nOrderPos, c.nOrderPos);
        EXPECT_TRUE(entry.mapValue.empty());
        EXPECT_EQ(HexStr(entry.vchExtra.begin(), entry.vchExtra.end()), c.strExtra);
        EXPECT_EQ(entry.nEntryNumber, nNumber);

        // Written again, the stored comment is the same.
        ASSERT_TRUE(walletdb.WriteAccountingEntry(nNumber, entry));
        std::map<std::string, std::string> mapRecords = DumpRecords(walletdb);
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey << key;
        EXPECT_EQ(mapRecords[HexStr(ssKey.begin(), ssKey.end())], strValue);
    }
}

TEST_F(WalletDBTest, AccountingCommentLimit)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    for (size_t nSize : {65536u, 65537u}) {
        std::string strAccount = "l" + std::to_string(nSize);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue << CLIENT_VERSION << (int64_t)1 << (int64_t)0 << std::string() << std::string(nSize, 'c');
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("acentry"), std::make_pair(strAccount, (uint64_t)1)),
                                   ssValue));
        std::list<CAccountingEntry> entries;
        if (nSize == 65536) {
            walletdb.ListAccountCreditDebit(strAccount, entries);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries.front().strComment.size(), nSize);
        } else {
            try {
                walletdb.ListAccountCreditDebit(strAccount, entries);
                ADD_FAILURE() << "no error for " << nSize;
            } catch (const std::ios_base::failure& e) {
                EXPECT_STREQ(e.what(), "String length limit exceeded");
            }
        }
    }
}

TEST_F(WalletDBTest, ListingSelectsOneAccountInKeyOrder)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    ASSERT_TRUE(walletdb.WriteAccountingEntry(1, Entry("a", 1, 0)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(256, Entry("a", 256, 0)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(2, Entry("ab", 20, 0)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(3, Entry("b", 300, 0)));
    ASSERT_TRUE(walletdb.WriteName("zz", "after the entries"));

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
    walletdb.ListAccountCreditDebit("ab", entries);
    EXPECT_EQ(entries.size(), 2u);

    // Without a number, the next one is taken and the entry's own is left alone.
    nAccountingEntryNumber = 40;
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

TEST_F(WalletDBTest, ReorderingGivesPositionsInTimeOrder)
{
    CWalletDB walletdb("wallet.dat", "cr+");
    std::map<uint256, CWalletTx> mapWallet;
    auto AddTx = [&](unsigned int nTime, int64_t nOrderPos, uint32_t nLockTime) {
        CMutableTransaction mtx;
        mtx.nLockTime = nLockTime;
        CWalletTx wtx{CTransaction(mtx)};
        wtx.nTimeReceived = nTime;
        wtx.nOrderPos = nOrderPos;
        mapWallet[wtx.GetHash()] = wtx;
        return wtx.GetHash();
    };
    uint256 h10 = AddTx(10, -1, 1), h20 = AddTx(20, 0, 2), h30 = AddTx(30, -1, 3);
    // Same time as another transaction: ordered by hash, the empty account's entry after both.
    uint256 hA = AddTx(40, -1, 4), hB = AddTx(40, -1, 5);
    if (hB < hA)
        std::swap(hA, hB);
    ASSERT_TRUE(walletdb.WriteAccountingEntry(1, Entry("", 1, 40)));
    ASSERT_TRUE(walletdb.WriteAccountingEntry(2, Entry("named", 1, 5)));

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
    EXPECT_EQ(entries.front().nOrderPos, -1);

    // Everything changed was written back.
    int64_t nStored = 0;
    ASSERT_TRUE(walletdb.Read(std::string("orderposnext"), nStored));
    EXPECT_EQ(nStored, 6);
    for (const auto& entry : mapWallet) {
        CWalletTx wtx;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), entry.first), wtx));
        EXPECT_EQ(wtx.nOrderPos, entry.second.nOrderPos);
    }
}

TEST_F(WalletDBTest, RecoverOfAFileWithoutRecordsMakesNoNewFile)
{
    // Berkeley DB writes pages with bytes it never set, and an aggressive salvage reads them: in a
    // long-lived process the cache can come from reused heap memory holding old records. A fresh
    // process gets its cache from zeroed pages, so the file really holds nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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

TEST_F(WalletDBTest, RecoverSalvagesIntoANewFileAndKeepsTheDamagedOne)
{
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
        bitdb.Flush(false);

        ASSERT_TRUE(CWalletDB::Recover(bitdb, "wallet.dat", fOnlyKeys));
        const std::string strBackup = "wallet.1700000000.bak";
        EXPECT_TRUE(boost::filesystem::exists(datadir.NetDir() / strBackup));
        {
            CWalletDB walletdb("wallet.dat", "r");
            EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("key"), key.GetPubKey())));
            EXPECT_EQ(walletdb.Exists(std::make_pair(std::string("name"), std::string("Ab"))), !fOnlyKeys);
            EXPECT_EQ(walletdb.Exists(std::string("version")), !fOnlyKeys);
        }
        bitdb.Flush(false);
        ASSERT_TRUE(bitdb.RemoveDb(strBackup));
        ASSERT_TRUE(bitdb.RemoveDb("wallet.dat"));
    }

    SetMockTime(0);
}
