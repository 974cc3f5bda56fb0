/*
 * Exercises the wallet's key dump and import commands through the RPC table and checks results,
 * error codes, stored records, files and balances. The fixture swaps the process-wide wallet
 * pointer, wallet lock callback and arguments for its own and puts them back afterwards, and a
 * test picks the wallet that calls act on with Use(). Typical tests seed wallet A with fixed keys,
 * export a key or a dump file, then import it into wallet B and compare. The rescan tests first
 * mine blocks paying chosen keys, because an import finds past payments only by reading the chain.
 * Two plain tests cover the text escaping and time format of the dump file without a wallet.
 */
#include "rpcdump.h"

#include "test/chain_harness.h"
#include "test/rpc_call.h"
#include "test/test_tolva.h"
#include "test/walletdb_env.h"

#include "base58.h"
#include "bip38.h"
#include "blockstore.h"
#include "pow.h"
#include "clientversion.h"
#include "key.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"
#include "walletdb.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace fs = boost::filesystem;

namespace {

// Fixed clock for the fixture's tests; the golden dump's "Created on" line is this instant, so the
// file text can be compared byte for byte.
const int64_t MOCK_TIME = 1600000000; // 2020-09-13T12:26:40Z

// Installed as the RPC wallet lock callback. It reads pwalletMain when called, so after Use()
// switches wallets it yields the lock of the new one, and it returns null while no wallet is
// loaded.
CCriticalSection* LoadedWalletLock()
{
    return pwalletMain ? &pwalletMain->cs_wallet : nullptr;
}

/** A compressed key of the 32-byte secret 00..00 n. */
CKey FixedKey(unsigned char n, bool fCompressed = true)
{
    unsigned char vch[32] = {0};
    vch[31] = n;
    // The secret is therefore 0x11, thirty zero bytes, then n: FixedKey(1) is 11 00..00 01. The
    // nonzero first byte keeps the secret valid even for n = 0, and distinct n give distinct keys.
    // The golden dump's texts depend on these bytes.
    vch[0] = 0x11;
    CKey key;
    key.SetFromBytes(vch, vch + 32, fCompressed);
    return key;
}

std::string AddressOf(const CKey& key)
{
    return CNorvaneAddress(key.GetPubKey().GetID()).ToString();
}

// Replaces any earlier content. Binary mode keeps bytes such as "\r" as given, and the stream's
// destructor closes the file on return, so a following RPC call reads the complete text.
void WriteFile(const fs::path& path, const std::string& str)
{
    std::ofstream file(path.string().c_str(), std::ios::binary | std::ios::trunc);
    file << str;
}

// A file that cannot be opened reads as "", the same as an empty one, so absence has to be tested
// with fs::exists instead.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path.string().c_str(), std::ios::binary);
    std::stringstream ss;
    ss << file.rdbuf();
    return ss.str();
}


/**
 * A regtest node with two wallets in an in-memory wallet environment; the first is loaded.
 * The wallet rows are in the table and calls see the loaded wallet.
 */
class RPCDumpTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the node and the database environment outlive the
    // wallets that use them. Keep the wallets declared after both.
    CChainHarness node;
    MockWalletDBEnv walletdbEnv;
    std::unique_ptr<CWallet> pwalletA;
    std::unique_ptr<CWallet> pwalletB;
    // The globals' values from before SetUp, which TearDown writes back so that one test's wallet,
    // lock callback or arguments do not reach the next.
    CWallet* pwalletSaved = nullptr;
    CCriticalSection* (*pfnLockSaved)() = nullptr;
    std::map<std::string, std::string> mapArgsSaved;
    fs::path pathFiles;

    void SetUp() override
    {
        {
            // Opens the second wallet's database in create mode so that it exists before pwalletB
            // is built on it; the enclosing scope closes the handle first.
            CDB db("walletB.dat", "cr+");
        }
        pwalletA.reset(new CWallet("wallet.dat"));
        pwalletB.reset(new CWallet("walletB.dat"));
        // The copy must be taken before the next line changes the map, or TearDown would restore
        // the changed value.
        mapArgsSaved = mapArgs;
        mapArgs["-keypool"] = "2";
        SetMockTime(MOCK_TIME);
        RegisterWalletRPCCommands(tableRPC);
        // Both globals are saved before they are overwritten. pwalletMain becomes a plain pointer
        // into pwalletA, which keeps the ownership.
        pwalletSaved = pwalletMain;
        pfnLockSaved = pfnRPCWalletLock;
        pwalletMain = pwalletA.get();
        pfnRPCWalletLock = &LoadedWalletLock;
        pathFiles = node.DataDir() / "files";
        fs::create_directories(pathFiles);
    }

    void TearDown() override
    {
        // The global pointer is put back before the wallets are destroyed, so it does not point at
        // a freed wallet at any moment.
        pwalletMain = pwalletSaved;
        pfnRPCWalletLock = pfnLockSaved;
        mapArgs = mapArgsSaved;
        // Zero ends the mocked time and returns to the real clock.
        SetMockTime(0);
        pwalletB.reset();
        pwalletA.reset();
    }

    // Makes the wallet the one that RPC calls see. Ownership does not move, so a wallet local to a
    // test has to be switched away from before it goes out of scope.
    void Use(CWallet& wallet) { pwalletMain = &wallet; }

    /** Adds the key to the wallet as created at nTime (0: unknown). */
    static void AddKey(CWallet& wallet, const CKey& key, int64_t nTime)
    {
        // The creation time is entered before the key is added, so it is already in place when
        // AddKeyPubKey runs. A failed ASSERT here leaves only this helper; the calling test
        // carries on.
        LOCK(wallet.cs_wallet);
        wallet.mapKeyMetadata[key.GetPubKey().GetID()] = CKeyMetadata(nTime);
        ASSERT_TRUE(wallet.AddKeyPubKey(key, key.GetPubKey()));
    }

    /** Adds the key as the key-pool entry nIndex. */
    static void AddPoolKey(CWallet& wallet, const CKey& key, int64_t nTime, int64_t nIndex)
    {
        // AddKey takes and releases the wallet lock by itself. The pool entry is then written to
        // the file and its index added to setKeyPool, so that file and memory agree; the index
        // should not be in use already.
        AddKey(wallet, key, nTime);
        CWalletDB walletdb(wallet.strWalletFile);
        ASSERT_TRUE(walletdb.WritePool(nIndex, CKeyPool(key.GetPubKey())));
        LOCK(wallet.cs_wallet);
        wallet.setKeyPool.insert(nIndex);
    }

    // Counts distinct key ids, so a key imported twice counts once.
    static size_t KeyCount(const CWallet& wallet)
    {
        std::set<CKeyID> setKeys;
        wallet.GetKeys(setKeys);
        return setKeys.size();
    }

    /** The label of the key's address-book entry; "<none>" without one. */
    static std::string LabelOf(const CWallet& wallet, const CKeyID& keyID)
    {
        const auto it = wallet.mapAddressBook.find(keyID);
        return it == wallet.mapAddressBook.end() ? "<none>" : it->second.name;
    }

    std::string FilePath(const std::string& strName) const { return (pathFiles / strName).string(); }

    /**
     * Mines a block on the tip whose coinbase pays its 1 coin to script, at nTime (0: the
     * harness's next time), holding txs.
     */
    CBlock MinePaying(const CScript& script, int64_t nTime = 0, const std::vector<CMutableTransaction>& txs = {})
    {
        // The order below matters: the coinbase, time and difficulty all enter the block hash, so
        // they have to be final before the nonce search. The block's transactions are immutable,
        // so the coinbase is edited as a mutable copy and put back.
        CBlock block = node.CreateBlock(txs);
        CMutableTransaction coinbase(block.vtx[0]);
        coinbase.vout[0].scriptPubKey = script;
        block.vtx[0] = CTransaction(coinbase);
        if (nTime)
            block.nTime = nTime;
        {
            LOCK(cs_main);
            // The required work is asked for after nTime is set, since the block itself is an
            // input to the calculation. The lock covers the access to chainActive.
            block.nBits = GetNextWorkRequired(chainActive.Tip(), &block);
        }
        // Replacing the coinbase changed its hash, so the root computed for the harness's block no
        // longer matches and is rebuilt from the current transactions.
        block.hashMerkleRoot = block.BuildMerkleTree();
        block.nNonce = 0;
        // Searches nonces from 0 until the hash meets nBits; this is quick only while the required
        // work stays low.
        while (!CheckProofOfWork(block.GetHash(), block.nBits))
            block.nNonce++;
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. The
        // second check matters too: a block can be accepted without becoming the tip, and callers
        // build on this one.
        EXPECT_TRUE(node.ProcessBlock(block));
        EXPECT_EQ(node.Tip()->GetBlockHash(), block.GetHash());
        return block;
    }

    /** A transaction spending the harness coinbase (which pays OP_TRUE) of the block at nHeight. */
    static CMutableTransaction SpendCoinbase(int nHeight, const std::vector<CTxOut>& vout)
    {
        // The input carries no signature, which works only because the spent output is OP_TRUE. So
        // nHeight must name a harness block, not one from MinePaying to a key, and its coinbase
        // must be mature by the time the transaction is mined. Whatever vout leaves unspent is the
        // fee.
        CBlock block;
        {
            LOCK(cs_main);
            EXPECT_TRUE(ReadBlockFromDisk(block, chainActive[nHeight]));
        }
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(block.vtx[0].GetHash(), 0)));
        tx.vout = vout;
        return tx;
    }

    /** Mines empty harness blocks until the coinbase of block 1 and a few after it are mature. */
    void MineToMaturity()
    {
        // The goal is a fixed height, maturity + 5, not a number of blocks to add, so a call on a
        // chain already that tall mines nothing. A failed block returns from the helper, which
        // keeps the loop from running forever.
        while (node.Tip()->nHeight < Params().CoinbaseMaturity() + 5)
            ASSERT_TRUE(node.MineBlock());
    }

    // The pay-to-key-hash script, the same one that importing the key's address makes the wallet
    // watch.
    static CScript PayTo(const CKey& key) { return GetScriptForDestination(key.GetPubKey().GetID()); }

    /** The secret text of a key under the selected network. */
    static std::string Wif(const CKey& key) { return CNorvaneSecret(key).ToString(); }
};

} // namespace

// ---- Rows and arguments ----

TEST_F(RPCDumpTest, RowsAndArgumentCounts)
{
    // A lookup by name yields null for an unregistered command, so the pointer is asserted before
    // its flags are read.
    for (const char* pszName : {"dumpprivkey", "dumpwallet", "bip38encrypt", "bip38decrypt", "importprivkey", "importwallet", "importaddress"}) {
        SCOPED_TRACE(pszName);
        const CRPCCommand* pcmd = tableRPC[pszName];
        ASSERT_NE(pcmd, nullptr);
        EXPECT_EQ(pcmd->category, "wallet");
        EXPECT_TRUE(pcmd->fSafeModeAllowed);
        EXPECT_FALSE(pcmd->fLockFree);
        EXPECT_TRUE(pcmd->fWalletOnly);
    }

    // Calls with too few or too many arguments. The values are placeholders such as "a", since the
    // count is refused before they are looked at.
    const struct {
        const char* pszName;
        Array params;
        const char* pszUsage;
    } cases[] = {
        {"dumpprivkey", P(), "dumpprivkey \"tolvaaddress\"\n"},
        {"dumpprivkey", P("a", "b"), "dumpprivkey \"tolvaaddress\"\n"},
        {"importprivkey", P(), "importprivkey \"tolvaprivkey\" ( \"label\" rescan )\n"},
        {"importprivkey", P("a", "b", false, 1), "importprivkey \"tolvaprivkey\" ( \"label\" rescan )\n"},
        {"importaddress", P(), "importaddress \"address\" ( \"label\" rescan )\n"},
        {"importaddress", P("a", "b", false, 1), "importaddress \"address\" ( \"label\" rescan )\n"},
        {"bip38encrypt", P("a"), "bip38encrypt \"tolvaaddress\"\n"},
        {"bip38encrypt", P("a", "b", "c"), "bip38encrypt \"tolvaaddress\"\n"},
        {"bip38decrypt", P("a"), "bip38decrypt \"tolvaaddress\"\n"},
        {"dumpwallet", P(), "dumpwallet \"filename\"\n"},
        {"dumpwallet", P("a", "b"), "dumpwallet \"filename\"\n"},
        {"importwallet", P(), "importwallet \"filename\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::pair<int, std::string> err = CallError(c.pszName, c.params);
        EXPECT_EQ(err.first, -1);
        // Compares only the start of the message with the usage line, because the help text
        // continues after it.
        EXPECT_EQ(err.second.substr(0, std::string(c.pszUsage).size()), c.pszUsage);
    }

    // Wrong kinds fail with the JSON library's text.
    EXPECT_EQ(CallError("dumpprivkey", P(5)), std::make_pair(-1, std::string("value is type int, expected str")));
    // The secret is valid in this call and the next, so the failure comes from the label or rescan
    // argument alone. The key count below confirms that nothing was stored before the bad argument
    // was noticed.
    EXPECT_EQ(CallError("importprivkey", P(Wif(FixedKey(1)), 7)), std::make_pair(-1, std::string("value is type int, expected str")));
    EXPECT_EQ(CallError("importprivkey", P(Wif(FixedKey(1)), "", "no")), std::make_pair(-1, std::string("value is type str, expected bool")));
    EXPECT_EQ(CallError("importaddress", P(AddressOf(FixedKey(1)), "", 1)), std::make_pair(-1, std::string("value is type int, expected bool")));
    EXPECT_EQ(KeyCount(*pwalletA), 0u);

    // Without a wallet the rows are disabled.
    pwalletMain = nullptr;
    // -32601 is JSON-RPC's "method not found" code. The lock callback returns null at this point,
    // and TearDown puts the earlier wallet pointer back.
    EXPECT_EQ(CallError("dumpprivkey", P("x")), std::make_pair(-32601, std::string("Method not found (disabled)")));
}

TEST_F(RPCDumpTest, CommandsNeedingTheKeysRefuseAWalletUnlockedForStakingOnly)
{
    // The wallet holds this key and is not encrypted, so without the flag set on the next line
    // dumpprivkey would simply answer. The refusals below therefore come from the flag.
    AddKey(*pwalletA, FixedKey(1), 5);
    pwalletA->fWalletUnlockAnonymizeOnly = true;
    const std::pair<int, std::string> locked(-13, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    const std::string strAddress = AddressOf(FixedKey(1));
    EXPECT_EQ(CallError("dumpprivkey", P(strAddress)), locked);
    EXPECT_EQ(CallError("importprivkey", P(Wif(FixedKey(2)))), locked);
    EXPECT_EQ(CallError("bip38encrypt", P(strAddress, "pass")), locked);
    EXPECT_EQ(CallError("bip38decrypt", P("pass", "6PRVWUbkzzsbcVac2qwfssoUJAN1Xhrg6bNk8J7Nzm5H7kxEbn2Nh2ZoGg")), locked);
    EXPECT_EQ(CallError("dumpwallet", P(FilePath("locked.txt"))), locked);
    // The file does not exist, yet the answer is the passphrase error and not "Cannot open wallet
    // dump file": the unlock check comes before the file is opened.
    EXPECT_EQ(CallError("importwallet", P(FilePath("locked.txt"))), locked);
    // The refused dump did not leave an empty file behind, and the count of 1 shows that the
    // refused import of key 2 stored nothing.
    EXPECT_FALSE(fs::exists(FilePath("locked.txt")));
    EXPECT_EQ(KeyCount(*pwalletA), 1u);

    // Watching needs no key.
    EXPECT_EQ(Call("importaddress", P(AddressOf(FixedKey(3)), "watched", false)).type(), null_type);
    EXPECT_TRUE(pwalletA->HaveWatchOnly(GetScriptForDestination(FixedKey(3).GetPubKey().GetID())));
    pwalletA->fWalletUnlockAnonymizeOnly = false;
}

TEST_F(RPCDumpTest, EncryptedWallet)
{
    // The wallet is encrypted directly with a fixed 32-byte master key, with no passphrase
    // involved. Encrypting leaves it locked, as the assertion on IsLocked() requires, and the same
    // bytes unlock it further down.
    CKeyingMaterial vMasterKey(32, 0x5a);
    ASSERT_TRUE(pwalletA->EncryptKeys(vMasterKey));
    ASSERT_TRUE(pwalletA->IsLocked());
    const std::pair<int, std::string> locked(-13, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    EXPECT_EQ(CallError("importprivkey", P(Wif(FixedKey(1)))), locked);
    EXPECT_EQ(CallError("dumpwallet", P(FilePath("enc.txt"))), locked);
    // Watching an address works on a locked wallet because no secret has to be encrypted.
    EXPECT_EQ(Call("importaddress", P(AddressOf(FixedKey(9)), "", false)).type(), null_type);

    // Unlocked, an imported key is stored encrypted with its creation time, and dumps in the clear.
    ASSERT_TRUE(pwalletA->Unlock(vMasterKey));
    EXPECT_EQ(Call("importprivkey", P(Wif(FixedKey(1)), "enc", false)).type(), null_type);
    EXPECT_EQ(Call("dumpprivkey", P(AddressOf(FixedKey(1)))).get_str(), Wif(FixedKey(1)));
    {
        // Reads the records from the wallet's database instead of its memory, so the test covers
        // what a reload would see. Both records are keyed by the public key.
        CWalletDB walletdb("wallet.dat", "r");
        CKeyMetadata meta;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("keymeta"), FixedKey(1).GetPubKey()), meta));
        // importprivkey is not told when the key was made and records 1. That is early enough to
        // cover the whole chain, yet differs from 0, which stands for an unknown time.
        EXPECT_EQ(meta.nCreateTime, 1);
        std::vector<unsigned char> vchCrypted;
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("ckey"), FixedKey(1).GetPubKey()), vchCrypted));
    }
    ASSERT_EQ(Call("dumpwallet", P(FilePath("enc.txt"))).type(), null_type);
    // A dump line is the secret, the time, a label or marker, then "# addr=" and the address.
    // Finding the plain secret here shows that the dump decrypts what the database holds
    // encrypted.
    EXPECT_NE(ReadFile(pathFiles / "enc.txt").find(Wif(FixedKey(1)) + " 1970-01-01T00:00:01Z label=enc # addr="), std::string::npos);

    // A key that cannot be read makes the dump fail rather than leave a backup without it.
    ASSERT_TRUE(pwalletA->AddCryptedKey(FixedKey(2).GetPubKey(), std::vector<unsigned char>(48, 0x01)));
    // The wallet counts key 2 as held, although its ciphertext is just 48 bytes of 0x01 from which
    // the key cannot be recovered. That is the state the dump has to detect: a key listed but
    // unreadable.
    ASSERT_TRUE(pwalletA->HaveKey(FixedKey(2).GetPubKey().GetID()));
    EXPECT_EQ(CallError("dumpwallet", P(FilePath("partial.txt"))),
              std::make_pair(-4, std::string("Error: a private key could not be read, so no dump was written")));
    // The failure leaves no file at all, so a partial dump cannot be mistaken for a full backup.
    EXPECT_FALSE(fs::exists(pathFiles / "partial.txt"));
}

TEST_F(RPCDumpTest, KeysTheWalletFileRefusesAreReported)
{
    // A file-backed wallet whose file name is empty: every record write fails.
    CWallet walletNoFile("");
    // From here the global points at a local object; the switch back to pwalletA at the end of the
    // test must happen before that object is destroyed.
    Use(walletNoFile);
    EXPECT_EQ(CallError("importprivkey", P(Wif(FixedKey(1)), "", false)),
              std::make_pair(-4, std::string("Error adding key to wallet")));
    // The failed import also leaves no creation time in memory for a key that the wallet does not
    // have.
    EXPECT_EQ(walletNoFile.mapKeyMetadata.count(FixedKey(1).GetPubKey().GetID()), 0u);

    WriteFile(pathFiles / "refused.txt", Wif(FixedKey(2)) + " 2016-01-02T03:04:05Z label=a\n" +
                                             Wif(FixedKey(3)) + " 2016-01-02T03:04:05Z label=b\n");
    std::vector<int> vProgress;
    // The scoped connection is declared after the wallet and the vector, so it disconnects before
    // either is destroyed and the lambda cannot write to a dead vector.
    boost::signals2::scoped_connection conn(walletNoFile.ShowProgress.connect(
        [&vProgress](const std::string&, int nProgress) { vProgress.push_back(nProgress); }));
    EXPECT_EQ(CallError("importwallet", P(FilePath("refused.txt"))),
              std::make_pair(-4, std::string("Error adding some keys to wallet")));
    // The closing 100 has to be sent on the error path as well, or a progress display opened by
    // the import would stay open.
    EXPECT_NE(std::find(vProgress.begin(), vProgress.end(), 100), vProgress.end());
    // Moves the global off walletNoFile before that wallet goes out of scope.
    Use(*pwalletA);
}

// ---- Single keys ----

TEST_F(RPCDumpTest, PrivateKeyMovesBetweenWallets)
{
    CPubKey pubkey;
    {
        // GenerateNewKey works on the wallet's key maps, so its lock is held; the RPC calls below
        // run outside this scope.
        LOCK(pwalletA->cs_wallet);
        pubkey = pwalletA->GenerateNewKey();
    }
    const std::string strAddress = CNorvaneAddress(pubkey.GetID()).ToString();
    const std::string strSecret = Call("dumpprivkey", P(strAddress)).get_str();
    CNorvaneSecret secret;
    ASSERT_TRUE(secret.SetString(strSecret));
    EXPECT_EQ(secret.GetKey().GetPubKey(), pubkey);

    Use(*pwalletB);
    // Wallet B does not know the key yet, which shows that the two wallets are separate and that
    // the later dump succeeds because of the import.
    EXPECT_EQ(CallError("dumpprivkey", P(strAddress)),
              std::make_pair(-4, "Private key for address " + strAddress + " is not known"));
    EXPECT_EQ(Call("importprivkey", P(strSecret, "from A", false)).type(), null_type);
    EXPECT_EQ(Call("dumpprivkey", P(strAddress)).get_str(), strSecret);
    EXPECT_EQ(LabelOf(*pwalletB, pubkey.GetID()), "from A");
    EXPECT_EQ(pwalletB->mapAddressBook[pubkey.GetID()].purpose, "receive");
    // The import dates the key 1, and as the oldest key that also becomes the wallet's
    // nTimeFirstKey.
    EXPECT_EQ(pwalletB->mapKeyMetadata[pubkey.GetID()].nCreateTime, 1);
    EXPECT_EQ(pwalletB->nTimeFirstKey, 1);

    // The creation time went into the file with the key.
    {
        CWalletDB walletdb("walletB.dat", "r");
        CKeyMetadata meta;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("keymeta"), pubkey), meta));
        EXPECT_EQ(meta.nCreateTime, 1);
    }

    // Importing a held key again changes only the label.
    pwalletB->nTimeFirstKey = 77;
    // The 77 just written is a marker. A fresh import would set the value to 1, so finding 77
    // afterwards shows that the repeated import left the key's timing alone.
    EXPECT_EQ(Call("importprivkey", P(strSecret, "renamed")).type(), null_type);
    EXPECT_EQ(LabelOf(*pwalletB, pubkey.GetID()), "renamed");
    EXPECT_EQ(KeyCount(*pwalletB), 1u);
    EXPECT_EQ(pwalletB->nTimeFirstKey, 77);
}

TEST_F(RPCDumpTest, KeyErrors)
{
    AddKey(*pwalletA, FixedKey(1), 5);
    const std::string strAddress = AddressOf(FixedKey(1));
    std::string strBadChecksum = strAddress;
    // Changes one character to another that is also legal in base58, so the text still decodes and
    // fails on its checksum.
    strBadChecksum[5] = strBadChecksum[5] == 'a' ? 'b' : 'a';
    const std::string strScriptAddress = CNorvaneAddress(CScriptID(CScript() << OP_TRUE)).ToString();
    // A secret of zero, encoded with the right prefix: well-formed but no key.
    std::vector<unsigned char> vchZero = Params().Base58Prefix(CChainParams::SECRET_KEY);
    // The encoded form is the network prefix, 32 secret bytes, then a single 1 marking a
    // compressed key. Zero lies outside the curve's valid range, so this text passes the encoding
    // check and fails the range check, each with its own message.
    vchZero.resize(vchZero.size() + 32, 0);
    vchZero.push_back(1);
    std::vector<unsigned char> vchOtherNet = Params(CBaseChainParams::MAIN).Base58Prefix(CChainParams::SECRET_KEY);
    const CKey keyOtherNet = FixedKey(2);
    // The same layout around a valid key, but with the main network's prefix while regtest is
    // selected. It must be refused as an encoding error.
    vchOtherNet.insert(vchOtherNet.end(), keyOtherNet.begin(), keyOtherNet.end());
    vchOtherNet.push_back(1);

    // -5 means the text is unusable, -3 that the address is valid but names a script, and -4 that
    // the wallet's contents stand in the way. For importaddress, "abc" has an odd number of hex
    // digits and "zz" has no hex digits. The last two rows name the same held key, once by address
    // and once by script.
    const struct {
        const char* pszName;
        Array params;
        int nCode;
        std::string strMessage;
    } cases[] = {
        {"dumpprivkey", P(strBadChecksum), -5, "Invalid TLX address"},
        {"dumpprivkey", P(""), -5, "Invalid TLX address"},
        {"dumpprivkey", P(strScriptAddress), -3, "Address does not refer to a key"},
        {"dumpprivkey", P(AddressOf(FixedKey(9))), -4, "Private key for address " + AddressOf(FixedKey(9)) + " is not known"},
        {"bip38encrypt", P(strBadChecksum, "p"), -5, "Invalid TLX address"},
        {"bip38encrypt", P(strScriptAddress, "p"), -3, "Address does not refer to a key"},
        {"bip38encrypt", P(AddressOf(FixedKey(9)), "p"), -4, "Private key for address " + AddressOf(FixedKey(9)) + " is not known"},
        {"importprivkey", P("notakey"), -5, "Invalid private key encoding"},
        {"importprivkey", P(strAddress), -5, "Invalid private key encoding"},
        {"importprivkey", P(EncodeBase58Check(vchOtherNet)), -5, "Invalid private key encoding"},
        {"importprivkey", P(EncodeBase58Check(vchZero)), -5, "Private key outside allowed range"},
        {"importaddress", P("abc"), -5, "Invalid TLX address or script"},
        {"importaddress", P(""), -5, "Invalid TLX address or script"},
        {"importaddress", P("zz"), -5, "Invalid TLX address or script"},
        {"importaddress", P(strAddress), -4, "The wallet already contains the private key for this address or script"},
        {"importaddress", P(HexStr(GetScriptForDestination(FixedKey(1).GetPubKey().GetID()))), -4,
         "The wallet already contains the private key for this address or script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName + (" " + (c.params.empty() ? std::string() : c.params[0].get_str())));
        EXPECT_EQ(CallError(c.pszName, c.params), std::make_pair(c.nCode, c.strMessage));
    }
    // None of the refused calls changed the wallet: it has the one seeded key, no label and
    // nothing watched.
    EXPECT_EQ(KeyCount(*pwalletA), 1u);
    EXPECT_EQ(pwalletA->mapAddressBook.size(), 0u);
    EXPECT_FALSE(pwalletA->HaveWatchOnly());
}

TEST_F(RPCDumpTest, ImportAddressWatchesAddressesAndScripts)
{
    const CKeyID keyID = FixedKey(4).GetPubKey().GetID();
    const std::string strAddress = CNorvaneAddress(keyID).ToString();
    const CScript script = GetScriptForDestination(keyID);

    EXPECT_EQ(Call("importaddress", P(strAddress, "first", false)).type(), null_type);
    EXPECT_TRUE(pwalletA->HaveWatchOnly(script));
    EXPECT_EQ(LabelOf(*pwalletA, keyID), "first");
    EXPECT_EQ(pwalletA->mapAddressBook[keyID].purpose, "receive");
    // Again: only the label changes.
    EXPECT_EQ(Call("importaddress", P(strAddress, "second", false)).type(), null_type);
    EXPECT_EQ(LabelOf(*pwalletA, keyID), "second");

    // A script in hex is watched without an address-book entry.
    const CScript scriptRaw = CScript() << OP_TRUE << OP_DROP << OP_TRUE;
    // Taken before the script import so that the "ignored" label can be shown to have created no
    // entry.
    const size_t nBook = pwalletA->mapAddressBook.size();
    EXPECT_EQ(Call("importaddress", P(HexStr(scriptRaw), "ignored", false)).type(), null_type);
    EXPECT_TRUE(pwalletA->HaveWatchOnly(scriptRaw));
    EXPECT_EQ(pwalletA->mapAddressBook.size(), nBook);
    // Dropping the first digit turns the six digits 517551 into five, which is not whole bytes and
    // so cannot be a script.
    EXPECT_EQ(CallError("importaddress", P(HexStr(scriptRaw).substr(1))),
              std::make_pair(-5, std::string("Invalid TLX address or script")));
}

// ---- BIP38 ----

namespace {

// One published test case: the passphrase as raw UTF-8 bytes, the published encrypted text and the
// 32-byte secret without prefix or compression mark.
struct PublishedVector {
    std::string strName, strPassphrase, strEncrypted;
    std::vector<unsigned char> vchSecret;
    bool fCompressed;
    bool fEcMultiply;
};

std::vector<PublishedVector> PublishedVectors()
{
    std::vector<PublishedVector> vectors;
    for (auto& e : ParseTestVectorEntries(ReadTestVectorFile("bip38.txt"))) {
        PublishedVector v;
        v.strName = e["section"] + " / test " + e["test"];
        // Some passphrases are given as hex of their normalized UTF-8 bytes. Assigning through
        // iterators keeps any zero byte, which a C string would cut off.
        if (e.count("passphrase_nfc_utf8_hex")) {
            const std::vector<unsigned char> vch = ParseHexForTest(e["passphrase_nfc_utf8_hex"]);
            v.strPassphrase.assign(vch.begin(), vch.end());
        } else {
            v.strPassphrase = e["passphrase"];
        }
        v.strEncrypted = e["encrypted"];
        std::vector<unsigned char> vchWif;
        EXPECT_TRUE(DecodeBase58Check(e["wif"], vchWif));
        // Protects the slice below, which reads up to byte 33. An entry whose key does not decode
        // fails the expectation above and is then left out.
        if (vchWif.size() < 33)
            continue;
        // Byte 0 is the network prefix and bytes 1 to 32 are the secret. A compressed key has one
        // more byte, so 34 bytes in total mean compressed and 33 mean uncompressed.
        v.vchSecret.assign(vchWif.begin() + 1, vchWif.begin() + 33);
        v.fCompressed = vchWif.size() == 34;
        v.fEcMultiply = e["section"].find("EC multiply") == 0;
        vectors.push_back(v);
    }
    return vectors;
}

} // namespace

TEST_F(RPCDumpTest, Bip38RoundTripOfThePublishedKeys)
{
    const std::vector<PublishedVector> vectors = PublishedVectors();
    // Without this an empty vector file would let the loop pass untested, and front() and back()
    // below would be undefined.
    ASSERT_FALSE(vectors.empty());
    for (const PublishedVector& v : vectors) {
        SCOPED_TRACE(v.strName);
        CKey key;
        // The compression flag is part of the key's identity here: it changes the public key and
        // with it the address that the encryption is bound to.
        key.SetFromBytes(v.vchSecret.begin(), v.vchSecret.end(), v.fCompressed);
        ASSERT_TRUE(key.IsValid());
        const std::string strAddress = AddressOf(key);

        Use(*pwalletA);
        ASSERT_EQ(Call("importprivkey", P(Wif(key), "", false)).type(), null_type);
        const Object encrypted = Call("bip38encrypt", P(strAddress, v.strPassphrase)).get_obj();
        EXPECT_EQ(rpctest::Names(encrypted), (std::vector<std::string>{"Addess", "Encrypted Key"}));
        EXPECT_EQ(find_value(encrypted, "Addess").get_str(), strAddress);
        const std::string strEncrypted = find_value(encrypted, "Encrypted Key").get_str();
        // The text carries the hash of this network's address, so it differs from the published
        // one only where that hash enters.
        std::vector<unsigned char> vch;
        ASSERT_TRUE(DecodeBase58Check(strEncrypted, vch));
        // The 39 bytes are 2 of prefix, 1 flag byte, 4 of address hash and 32 of encrypted secret.
        ASSERT_EQ(vch.size(), 39u);
        EXPECT_EQ(vch[2], v.fCompressed ? 0xE0 : 0xC0);
        // Bytes 3 to 6 hold the address hash, computed here from this network's form of the
        // address.
        EXPECT_EQ(HexStr(vch.begin() + 3, vch.begin() + 7), AddressToBip38Hash(strAddress));

        // The other wallet decrypts, imports and names the key by its address only.
        Use(*pwalletB);
        const Object decrypted = Call("bip38decrypt", P(v.strPassphrase, strEncrypted)).get_obj();
        EXPECT_EQ(rpctest::Names(decrypted), std::vector<std::string>{"Address"});
        EXPECT_EQ(find_value(decrypted, "Address").get_str(), strAddress);
        // Comparing secret texts checks the 32 bytes and the compression mark together.
        EXPECT_EQ(Call("dumpprivkey", P(strAddress)).get_str(), Wif(key));
        EXPECT_EQ(LabelOf(*pwalletB, key.GetPubKey().GetID()), "");
        EXPECT_EQ(pwalletB->mapKeyMetadata[key.GetPubKey().GetID()].nCreateTime, 1);

        // Held already: refused, and the label the user gave stays.
        Call("importprivkey", P(Wif(key), "kept", false));
        // The import just before only renamed the held key. If bip38decrypt wrote its address-book
        // entry before noticing the key, "kept" would be replaced by an empty label.
        EXPECT_EQ(CallError("bip38decrypt", P(v.strPassphrase, strEncrypted)),
                  std::make_pair(-4, std::string("Key already held by wallet")));
        EXPECT_EQ(LabelOf(*pwalletB, key.GetPubKey().GetID()), "kept");
    }

    // A wrong passphrase, and a published text bound to another address format, do not decrypt.
    Use(*pwalletB);
    // Counted before the failing calls, so the equality at the end shows that none of them added a
    // key.
    const size_t nKeys = KeyCount(*pwalletB);
    EXPECT_EQ(CallError("bip38decrypt", P(vectors.front().strPassphrase + "x", vectors.front().strEncrypted)),
              std::make_pair(-4, std::string("Failed To Decrypt")));
    EXPECT_EQ(CallError("bip38decrypt", P(vectors.back().strPassphrase, vectors.back().strEncrypted)),
              std::make_pair(-4, std::string("Failed To Decrypt")));
    EXPECT_EQ(CallError("bip38decrypt", P("x", "6Pnot")), std::make_pair(-4, std::string("Failed To Decrypt")));
    EXPECT_EQ(KeyCount(*pwalletB), nKeys);
}

// ---- The dump file's text forms ----

TEST(RPCDumpStrings, EscapeAndUnescape)
{
    // Spaces, control bytes, "%" and bytes such as 0xc3 become "%" and two lower-case hex digits;
    // quotes, "#", "=" and 0x7f stay as they are. The control-byte row passes an explicit length
    // of 5, because its first byte is zero and would otherwise end the string.
    const struct {
        std::string strLabel, strEscaped;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a b%c", "a%20b%25c"},
        {"caf\xc3\xa9", "caf%c3%a9"},
        {std::string("\x00\x01\n\t\x1f", 5), "%00%01%0a%09%1f"},
        {"!\"#'=~\x7f", "!\"#'=~\x7f"},
        {"%%", "%25%25"},
        {"label=x # y", "label=x%20#%20y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strEscaped);
        EXPECT_EQ(EncodeDumpString(c.strLabel), c.strEscaped);
        EXPECT_EQ(DecodeDumpString(c.strEscaped), c.strLabel);
    }

    // A "%" not followed by two hex digits is kept literally, and either letter case is accepted.
    // Decoding is a single pass: "%2541" gives "%41", not "A". In "%%41" the first "%" is followed
    // by "%4", so it stays, and the rest becomes "A".
    const struct {
        const char* pszIn;
        std::string strOut;
    } decodes[] = {
        {"%", "%"},
        {"%4", "%4"},
        {"%41", "A"},
        {"%4a%4A", "JJ"},
        {"ab%", "ab%"},
        {"ab%2", "ab%2"},
        {"%2541", "%41"},
        {"%zz1", "%zz1"},
        {"%4g", "%4g"},
        {"%%41", "%A"},
    };
    for (const auto& d : decodes) {
        SCOPED_TRACE(d.pszIn);
        EXPECT_EQ(DecodeDumpString(d.pszIn), d.strOut);
    }

    // Every byte survives the round trip.
    std::string strAll;
    for (int i = 0; i < 256; i++)
        strAll += (char)i;
    EXPECT_EQ(DecodeDumpString(EncodeDumpString(strAll)), strAll);
    // The importer splits a line at spaces, so an unescaped space would cut a label short.
    EXPECT_EQ(EncodeDumpString(strAll).find(' '), std::string::npos);
}

TEST(RPCDumpStrings, DumpTimes)
{
    EXPECT_EQ(EncodeDumpTime(1451703845), "2016-01-02T03:04:05Z");
    EXPECT_EQ(EncodeDumpTime(1), "1970-01-01T00:00:01Z");
    // The format must match exactly, and anything else gives 0, which is also the value of the
    // epoch itself; callers cannot tell the two apart. The calendar is checked too, so 29 February
    // passes for 2016 and fails for 2015, and 2040 shows that times beyond 32 bits are kept.
    const struct {
        const char* pszIn;
        int64_t nTime;
    } cases[] = {
        {"2016-01-02T03:04:05Z", 1451703845},
        {"1970-01-01T00:00:01Z", 1},
        {"1970-01-01T00:00:00Z", 0},
        {"2038-01-19T03:14:07Z", 2147483647},
        {"2040-01-01T00:00:00Z", 2208988800},
        {"x", 0},
        {"", 0},
        {"2016-01-02 03:04:05", 0},
        {"2016-01-02T03:04:05", 0},
        {"2016-13-02T03:04:05Z", 0},
        {"2016-02-29T00:00:00Z", 1456704000},
        {"2015-02-29T00:00:00Z", 0},
        {"2016-04-31T00:00:00Z", 0},
        {"2016-01-02T24:00:00Z", 0},
        {"2016-01-02T03:04:05Z\r", 0},
        {" 2016-01-02T03:04:05Z", 0},
        {"2016-01-02T03:04:5Z", 0},
        {"2016-01-02t03:04:05z", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszIn);
        EXPECT_EQ(DecodeDumpTime(c.pszIn), c.nTime);
    }
}

// ---- dumpwallet ----

TEST_F(RPCDumpTest, GoldenDumpOfAFixedWallet)
{
    // Keys 1 and 2 share a birth time and are ordered by key id as a number.
    const CKey keyLabelled = FixedKey(1), keyTie = FixedKey(2), keyPool = FixedKey(3), keyChange = FixedKey(4),
               keyUnknownTime = FixedKey(5), keyImported = FixedKey(6, false);
    // Keys are added in a different order from the one expected in the file, which is by birth
    // time: the imported key at 1, then 1400000000, 1450000000, the tied pair at 1500000000 and
    // last the key without a time.
    AddKey(*pwalletA, keyLabelled, 1500000000);
    AddKey(*pwalletA, keyTie, 1500000000);
    // Being in the pool gives this key the "reserve=1" marker. keyChange has neither a pool entry
    // nor a label, and its line says "change=1".
    AddPoolKey(*pwalletA, keyPool, 1400000000, 1);
    AddKey(*pwalletA, keyChange, 1450000000);
    // No creation time is recorded, so the dump has to write an estimate; in the expected text
    // this key has the 2018 line.
    AddKey(*pwalletA, keyUnknownTime, 0);
    ASSERT_TRUE(pwalletA->SetAddressBook(keyLabelled.GetPubKey().GetID(), "a b%c", "receive"));
    ASSERT_TRUE(pwalletA->SetAddressBook(keyTie.GetPubKey().GetID(), "caf\xc3\xa9", "send"));
    // The empty label still makes an address-book entry, so the line reads "label=" and not
    // "change=1".
    EXPECT_EQ(Call("importprivkey", P(Wif(keyImported), "", false)).type(), null_type);

    // The tied pair is one whose numeric order and byte order disagree.
    const CKeyID idLabelled = keyLabelled.GetPubKey().GetID(), idTie = keyTie.GetPubKey().GetID();
    // A key id compares as a number whose last byte is the most significant, while memcmp starts
    // at the first byte. These two checks guarantee that a dump sorted by raw bytes would swap the
    // tied lines and fail the comparison.
    ASSERT_TRUE(idTie < idLabelled);
    ASSERT_GT(std::memcmp(idTie.begin(), idLabelled.begin(), 20), 0);

    const std::string strFile = FilePath("golden.txt");
    EXPECT_EQ(Call("dumpwallet", P(strFile)).type(), null_type);

    const CBlockIndex* pindexGenesis = node.Tip();
    // The expected header names block 0, so nothing may have been mined before this point.
    ASSERT_EQ(pindexGenesis->nHeight, 0);
    // Everything variable is either fixed by the mocked clock and fixed keys or taken from the
    // build and the genesis block. A change to the secret prefix, address format, sort order or
    // escaping shows up here.
    const std::string strExpected =
        "# Wallet dump created by TLX " + CLIENT_BUILD + " (" + CLIENT_DATE + ")\n"
        "# * Created on 2020-09-13T12:26:40Z\n"
        "# * Best block at time of backup was 0 (" + pindexGenesis->GetBlockHash().GetHex() + "),\n"
        "#   mined on " + EncodeDumpTime(pindexGenesis->GetBlockTime()) + "\n"
        "\n"
        "7UJAHoL64SAJCbKqRUeb8S5oVRBHAFLrTerhWsAWTLcuZXS9Lz1 1970-01-01T00:00:01Z label= # addr=mWeJUQeJoCYfKXmSRZ15twpSo7jHqWTv2T\n"
        "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUxmnGzLG3 2014-05-13T16:53:20Z reserve=1 # addr=mf6CP9qyfuF6MUteUSPgEGbEEsrELBK3Ae\n"
        "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUyGgXoXHu 2015-12-13T09:46:40Z change=1 # addr=mfWptZapyA3uBqzvxHeKCnAjqQnrCrvTPj\n"
        "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUxGvAwokd 2017-07-14T02:40:00Z label=caf%c3%a9 # addr=ma3P5pWkoZxa9SfDtQ9KbSccZs6nPbrCP5\n"
        "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUwmyB286z 2017-07-14T02:40:00Z label=a%20b%25c # addr=mGNtn1Dnr7rqpmHjD9CBM4bQg3BFVCMKem\n"
        "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUymWM5dEa 2018-04-26T16:09:31Z change=1 # addr=mYpi5LFYfon7s5YtWCWBuespGiC2Ws7KAZ\n"
        "\n"
        "# End of dump\n";
    const std::string strActual = ReadFile(strFile);
    EXPECT_EQ(strActual, strExpected);

    struct stat st;
    ASSERT_EQ(::stat(strFile.c_str(), &st), 0);
    // The file holds plain secrets, so only its owner may read or write it. The mask keeps the
    // permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RPCDumpTest, DumpWalletMakesOnlyNewFilesOutsideTheDatabases)
{
    AddKey(*pwalletA, FixedKey(1), 5);
    const fs::path pathExisting = pathFiles / "exists.txt";
    WriteFile(pathExisting, "keep me");
    fs::create_symlink(pathExisting, pathFiles / "link.txt");
    // This link points at a file that does not exist. A check that follows links would call the
    // name free and then create the target through it, so the link itself has to count as
    // existing.
    fs::create_symlink(pathFiles / "nowhere.txt", pathFiles / "dangling.txt");
    const fs::path pathNet = GetDataDir();

    const std::string strExists = "Cannot open wallet dump file: the file already exists";
    const std::string strDatabase = "Cannot open wallet dump file: the name is one of the node's own files";
    // Names inside the block and chainstate directories are refused even when no such file exists.
    // The rows with ".." need the path to be resolved before it is compared, and the last row
    // passes both name checks but cannot be opened because its directory is missing.
    const struct {
        fs::path path;
        std::string strMessage;
    } cases[] = {
        {pathExisting, strExists},
        {pathFiles / "link.txt", strExists},
        {pathFiles / "dangling.txt", strExists},
        {pathFiles, strExists},
        {pathNet / "wallet.dat", strDatabase},
        {pathNet / "blocks" / ".." / "wallet.dat", strDatabase},
        {pathNet / "db.log", strDatabase},
        {pathNet / "database" / "log.0000000009", strDatabase},
        {pathNet / "blocks" / "blk99999.dat", strDatabase},
        {pathNet / "blocks" / "index" / "000099.ldb", strDatabase},
        {pathNet / "chainstate" / "new.txt", strDatabase},
        // Every file the node writes, whether it exists yet or not.
        {pathNet / "peers.dat", strDatabase},
        {pathNet / "fee_estimates.dat", strDatabase},
        {pathNet / "mncache.dat", strDatabase},
        {pathNet / "mnpayments.dat", strDatabase},
        {pathNet / "budget.dat", strDatabase},
        {pathNet / "debug.log", strDatabase},
        {pathNet / ".lock", strDatabase},
        {pathNet / "tolvad.pid", strDatabase},
        {pathNet / "masternode.conf", strDatabase},
        {GetConfigFile(), strDatabase},
        {pathNet / "blocks" / ".." / "peers.dat", strDatabase},
        {"", strDatabase},
        {pathFiles / "nodir" / "dump.txt", "Cannot open wallet dump file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(CallError("dumpwallet", P(c.path.string())), std::make_pair(-8, c.strMessage));
    }
    // The refused calls must also have had no effect: the old content is intact, nothing was
    // created through the dangling link, and no file appeared under a reserved name.
    EXPECT_EQ(ReadFile(pathExisting), "keep me");
    EXPECT_FALSE(fs::exists(pathFiles / "nowhere.txt"));
    EXPECT_FALSE(fs::exists(pathNet / "wallet.dat"));
    EXPECT_FALSE(fs::exists(pathNet / "chainstate" / "new.txt"));

    // Any other new name is fine, in the data directory too.
    EXPECT_EQ(Call("dumpwallet", P((pathNet / "mydump.txt").string())).type(), null_type);
    EXPECT_NE(ReadFile(pathNet / "mydump.txt").find(" # addr=" + AddressOf(FixedKey(1)) + "\n"), std::string::npos);
}

TEST_F(RPCDumpTest, ImportWalletLineTable)
{
    // Prefix, 32 zero bytes and the compression mark: a text that decodes well but holds no valid
    // key, used by the last row of the table.
    std::vector<unsigned char> vchZero = Params().Base58Prefix(CChainParams::SECRET_KEY);
    vchZero.resize(vchZero.size() + 32, 0);
    vchZero.push_back(1);
    const std::string strZero = EncodeBase58Check(vchZero);
    const int64_t T = 1451703845; // 2016-01-02T03:04:05Z
    const std::string strT = "2016-01-02T03:04:05Z";

    // {S}: the secret of the case's own key; {M}: the same key under another network's prefix.
    const struct {
        // Fields are separated by single spaces: first the secret, then the time. A doubled space
        // makes the time field empty, so the key gets time 0, and a leading space or a tab spoils
        // the secret field. Later fields override earlier ones, so "label=a reserve=1" ends
        // without a label and "reserve=1 label=b" ends with b. A field starting with "#" ends the
        // reading of the line.
        std::string strLine;
        // A line that holds the secret alone is skipped, while one whose time does not parse is
        // still imported, with time 0.
        bool fImported;
        int64_t nTime;
        std::string strLabel; // "<none>": no address-book entry
    } cases[] = {
        {"{S} " + strT + " label=a%20b # addr=x", true, T, "a b"},
        {"{S} " + strT, true, T, ""},
        {"{S} " + strT + " label=", true, T, ""},
        {"{S} " + strT + " reserve=1 # addr=x", true, T, "<none>"},
        {"{S} " + strT + " change=1", true, T, "<none>"},
        {"{S} " + strT + " label=a reserve=1", true, T, "<none>"},
        {"{S} " + strT + " reserve=1 label=b", true, T, "b"},
        {"{S} " + strT + " change=1 label=", true, T, ""},
        {"{S} " + strT + " label=a label=b", true, T, "b"},
        {"{S} " + strT + " # label=c", true, T, ""},
        {"{S} " + strT + " #label=c reserve=1", true, T, ""},
        {"{S} " + strT + " label=x\r", true, T, "x\r"},
        {"{S} " + strT + " label=%41% # addr=x", true, T, "A%"},
        {"{S} " + strT + " label=%4 # addr=x", true, T, "%4"},
        {"{S} " + strT + " other=1 label=d extra", true, T, "d"},
        {"{S} " + strT + "\r", true, 0, ""},
        {"{S} x label=a", true, 0, "a"},
        {"{S}  " + strT + " label=a", true, 0, "a"},
        {"{S} 1970-01-01T00:00:01Z", true, 1, ""},
        {"{S}", false, 0, "<none>"},
        {"", false, 0, "<none>"},
        {"# {S} " + strT, false, 0, "<none>"},
        {" {S} " + strT, false, 0, "<none>"},
        {"{S}x " + strT + " label=a", false, 0, "<none>"},
        {"{S}\t" + strT + " label=a", false, 0, "<none>"},
        {"{M} " + strT + " label=a", false, 0, "<none>"},
        {strZero + " " + strT + " label=a", false, 0, "<none>"},
    };
    // Each row uses a new key, starting at 100, so a key imported by one row cannot hide a later
    // row's failure.
    unsigned char n = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strLine);
        const CKey key = FixedKey(n++);
        const CKeyID keyID = key.GetPubKey().GetID();
        std::string strLine = c.strLine;
        const size_t nS = strLine.find("{S}");
        if (nS != std::string::npos)
            strLine.replace(nS, 3, Wif(key));
        const size_t nM = strLine.find("{M}");
        if (nM != std::string::npos) {
            // The secret text takes its prefix from the selected network, so the network is
            // switched for this one conversion. It has to be back on regtest before the import
            // runs.
            SelectParams(CBaseChainParams::MAIN);
            strLine.replace(nM, 3, Wif(key));
            SelectParams(CBaseChainParams::REGTEST);
        }
        const fs::path path = pathFiles / ("case" + std::to_string(n) + ".txt");
        // The line under test sits between a comment, blank lines and the end mark, as in a real
        // dump, so those are seen to be skipped in each case.
        WriteFile(path, "# a dump\n\n" + strLine + "\n\n# End of dump\n");
        // The call succeeds even for rows whose line is skipped; an unreadable line is not an
        // error for the file.
        EXPECT_EQ(Call("importwallet", P(path.string())).type(), null_type);
        EXPECT_EQ(pwalletA->HaveKey(keyID), c.fImported);
        EXPECT_EQ(LabelOf(*pwalletA, keyID), c.strLabel);
        // operator[] creates a missing entry, so the maps are read this way only for imported
        // keys. Otherwise the test itself would add metadata and break the size comparison after
        // the loop.
        if (c.fImported) {
            EXPECT_EQ(pwalletA->mapKeyMetadata[keyID].nCreateTime, c.nTime);
            if (c.strLabel != "<none>") {
                EXPECT_EQ(pwalletA->mapAddressBook[keyID].purpose, "receive");
            }
        }
    }
    // One creation time per held key: skipped lines left none behind.
    EXPECT_EQ(pwalletA->mapKeyMetadata.size(), KeyCount(*pwalletA));

    EXPECT_EQ(CallError("importwallet", P((pathFiles / "missing.txt").string())),
              std::make_pair(-8, std::string("Cannot open wallet dump file")));
    // A directory is refused like a missing file.
    EXPECT_EQ(CallError("importwallet", P(pathFiles.string())),
              std::make_pair(-8, std::string("Cannot open wallet dump file")));
}

TEST_F(RPCDumpTest, DumpImportsIntoAnEmptyWallet)
{
    AddKey(*pwalletA, FixedKey(1), 1500000000);
    AddKey(*pwalletA, FixedKey(2), 1500000001);
    AddPoolKey(*pwalletA, FixedKey(3), 1400000000, 1);
    AddKey(*pwalletA, FixedKey(4), 1450000000);
    AddKey(*pwalletA, FixedKey(5), 0);
    ASSERT_TRUE(pwalletA->SetAddressBook(FixedKey(1).GetPubKey().GetID(), "a b%c", "receive"));
    ASSERT_TRUE(pwalletA->SetAddressBook(FixedKey(2).GetPubKey().GetID(), "", "receive"));
    EXPECT_EQ(Call("importprivkey", P(Wif(FixedKey(6, false)), "imported", false)).type(), null_type);
    const std::string strFile = FilePath("dump.txt");
    ASSERT_EQ(Call("dumpwallet", P(strFile)).type(), null_type);
    // Holds the times the dump used, including the estimate for key 5, whose recorded time is 0.
    // So B is compared with these and not with A's metadata.
    std::map<CKeyID, int64_t> mapBirthA;
    pwalletA->GetKeyBirthTimes(mapBirthA);

    Use(*pwalletB);
    std::vector<std::pair<std::string, int>> vProgress;
    // Collects titles and percentages together; the connection ends before the vector is
    // destroyed.
    boost::signals2::scoped_connection conn(pwalletB->ShowProgress.connect(
        [&vProgress](const std::string& strTitle, int nProgress) { vProgress.push_back(std::make_pair(strTitle, nProgress)); }));
    EXPECT_EQ(Call("importwallet", P(strFile)).type(), null_type);

    std::set<CKeyID> setA, setB;
    pwalletA->GetKeys(setA);
    pwalletB->GetKeys(setB);
    EXPECT_EQ(setB, setA);
    EXPECT_EQ(setB.size(), 6u);
    for (const CKeyID& keyID : setA) {
        SCOPED_TRACE(CNorvaneAddress(keyID).ToString());
        CKey keyA, keyB;
        ASSERT_TRUE(pwalletA->GetKey(keyID, keyA));
        ASSERT_TRUE(pwalletB->GetKey(keyID, keyB));
        // The secret text includes the compression mark, so the uncompressed key 6 must also
        // return as uncompressed.
        EXPECT_EQ(Wif(keyB), Wif(keyA));
        // Labelled keys keep their labels; pool and change keys get no entry.
        EXPECT_EQ(LabelOf(*pwalletB, keyID), LabelOf(*pwalletA, keyID));
        // The dumped birth time is the key's creation time now, in its record as well.
        EXPECT_EQ(pwalletB->mapKeyMetadata[keyID].nCreateTime, mapBirthA[keyID]);
        CWalletDB walletdb("walletB.dat", "r");
        CKeyMetadata meta;
        ASSERT_TRUE(walletdb.Read(std::make_pair(std::string("keymeta"), keyB.GetPubKey()), meta));
        EXPECT_EQ(meta.nCreateTime, mapBirthA[keyID]);
    }
    // The earliest time in the file is the 1 of key 6, which importprivkey dated.
    EXPECT_EQ(pwalletB->nTimeFirstKey, 1);

    // The reading's own notifications end at the first 100; the rescan's follow.
    const auto itEnd = std::find(vProgress.begin(), vProgress.end(), std::make_pair(std::string(), 100));
    // Must hold before the erase below, which steps one past this position.
    ASSERT_NE(itEnd, vProgress.end());
    vProgress.erase(itEnd + 1, vProgress.end());
    ASSERT_GE(vProgress.size(), 3u);
    EXPECT_EQ(vProgress.front(), std::make_pair(_("Importing..."), 0));
    EXPECT_EQ(vProgress.back(), std::make_pair(std::string(), 100));
    // Compares each step between the opening 0 and the closing 100 with the one before it:
    // untitled, from 1 to 99 and not falling. The addition in the condition leaves out the last
    // element.
    for (size_t i = 1; i + 1 < vProgress.size(); i++) {
        EXPECT_EQ(vProgress[i].first, "");
        EXPECT_GE(vProgress[i].second, 1);
        EXPECT_LE(vProgress[i].second, 99);
        EXPECT_GE(vProgress[i].second, vProgress[i - 1].second);
    }

    // The same file again changes nothing, even where it names another label.
    ASSERT_TRUE(pwalletB->SetAddressBook(FixedKey(1).GetPubKey().GetID(), "changed", "receive"));
    const size_t nBook = pwalletB->mapAddressBook.size();
    EXPECT_EQ(Call("importwallet", P(strFile)).type(), null_type);
    EXPECT_EQ(KeyCount(*pwalletB), 6u);
    EXPECT_EQ(pwalletB->mapAddressBook.size(), nBook);
    // Keys already held are passed over together with their labels, so the "a b%c" in the file
    // does not replace "changed".
    EXPECT_EQ(LabelOf(*pwalletB, FixedKey(1).GetPubKey().GetID()), "changed");
}

// ---- Rescans ----

TEST_F(RPCDumpTest, ImportAddressRescanFindsAWatchOnlyPayment)
{
    MineToMaturity();
    const CKey keyWatched = FixedKey(40), keyScript = FixedKey(41), keyOther = FixedKey(42);
    // A bare public key with OP_CHECKSIG has no address form here, so it is imported below as hex.
    const CScript scriptRaw = CScript() << ToByteVector(keyScript.GetPubKey()) << OP_CHECKSIG;
    ASSERT_TRUE(node.MineBlock({SpendCoinbase(1, {CTxOut(30 * CENT, PayTo(keyWatched))})}));
    ASSERT_TRUE(node.MineBlock({SpendCoinbase(2, {CTxOut(20 * CENT, scriptRaw)})}));
    MineToMaturity();
    // Nothing is watched yet, so the payments already in the chain are not in the wallet.
    EXPECT_EQ(pwalletA->GetWatchOnlyBalance(), 0);

    EXPECT_EQ(Call("importaddress", P(AddressOf(keyWatched), "watched")).type(), null_type);
    // The rescan argument was left out and defaults to true, which is how the earlier payment is
    // found. It counts as watch-only and not as spendable, because the wallet has no key for it.
    EXPECT_EQ(pwalletA->GetWatchOnlyBalance(), 30 * CENT);
    EXPECT_EQ(pwalletA->GetBalance(), 0);
    EXPECT_EQ(pwalletA->mapWallet.size(), 1u);

    // Without a rescan the script's payment stays unseen until the next rescan.
    EXPECT_EQ(Call("importaddress", P(HexStr(scriptRaw), "", false)).type(), null_type);
    EXPECT_EQ(pwalletA->GetWatchOnlyBalance(), 30 * CENT);
    EXPECT_EQ(Call("importprivkey", P(Wif(keyOther), "", true)).type(), null_type);
    // The rescan is for an unrelated key but looks for everything the wallet knows by then, so the
    // script's 20 cents join the 30.
    EXPECT_EQ(pwalletA->GetWatchOnlyBalance(), 50 * CENT);
}

TEST_F(RPCDumpTest, ImportPrivKeyAndBip38DecryptRescanForTheKey)
{
    const CKey keyA = FixedKey(50), keyB = FixedKey(51);
    MinePaying(PayTo(keyA));
    MinePaying(PayTo(keyB));
    MineToMaturity();

    EXPECT_EQ(Call("importprivkey", P(Wif(keyA), "", false)).type(), null_type);
    // The key is held, but without a rescan its earlier payment is not noticed.
    EXPECT_EQ(pwalletA->GetBalance(), 0);
    Use(*pwalletB);
    EXPECT_EQ(Call("importprivkey", P(Wif(keyA))).type(), null_type);
    EXPECT_EQ(pwalletB->GetBalance(), 1 * COIN);

    // bip38decrypt always rescans.
    Use(*pwalletA);
    // Wallet A needs the key only to encrypt it, so no rescan is asked for.
    EXPECT_EQ(Call("importprivkey", P(Wif(keyB), "", false)).type(), null_type);
    const std::string strEncrypted = find_value(Call("bip38encrypt", P(AddressOf(keyB), "pass")).get_obj(), "Encrypted Key").get_str();
    Use(*pwalletB);
    Call("bip38decrypt", P("pass", strEncrypted));
    // One coin from keyA's import above plus one from keyB, which the rescan of bip38decrypt had
    // to find.
    EXPECT_EQ(pwalletB->GetBalance(), 2 * COIN);
}

TEST_F(RPCDumpTest, ImportWalletRescansFromTwoHoursBeforeTheEarliestKey)
{
    const int64_t nGenesis = node.Tip()->GetBlockTime();
    const CKey keyOld = FixedKey(60), keyNew = FixedKey(61);
    // The blocks are 10000 seconds apart, more than the two hours of slack, so a start time can
    // fall on the second block while leaving out the first.
    MinePaying(PayTo(keyOld), nGenesis + 10000);
    const CBlock blockNew = MinePaying(PayTo(keyNew), nGenesis + 20000);
    MinePaying(CScript() << OP_TRUE, nGenesis + 30000);

    // The earliest key is dated exactly two hours after the second block: the rescan starts there.
    const std::string strTime = EncodeDumpTime(blockNew.GetBlockTime() + 7200);
    // Both keys carry the same late time. Taking off 7200 seconds gives exactly the second block's
    // time, so that block is included and the one 10000 seconds earlier is not.
    WriteFile(pathFiles / "two.txt", Wif(keyOld) + " " + strTime + " label=old\n" + Wif(keyNew) + " " + strTime + " label=new\n");
    EXPECT_EQ(Call("importwallet", P(FilePath("two.txt"))).type(), null_type);
    // Both keys were imported, yet only keyNew's coin is found, because keyOld was paid before the
    // starting point. The coin is immature as the chain has just a few blocks.
    EXPECT_EQ(pwalletA->GetImmatureBalance(), 1 * COIN);
    EXPECT_EQ(pwalletA->mapWallet.size(), 1u);
    EXPECT_EQ(pwalletA->mapWallet.count(blockNew.vtx[0].GetHash()), 1u);
    EXPECT_EQ(pwalletA->nTimeFirstKey, blockNew.GetBlockTime() + 7200);

    // A time that does not parse counts as 0: the rescan starts at the genesis block.
    Use(*pwalletB);
    WriteFile(pathFiles / "x.txt", Wif(keyOld) + " x label=old\n");
    EXPECT_EQ(Call("importwallet", P(FilePath("x.txt"))).type(), null_type);
    // The same payment to keyOld that the first wallet missed is found when the scan starts from
    // the beginning.
    EXPECT_EQ(pwalletB->GetImmatureBalance(), 1 * COIN);
    EXPECT_EQ(pwalletB->mapKeyMetadata[keyOld.GetPubKey().GetID()].nCreateTime, 0);
}

TEST_F(RPCDumpTest, DumpAndImportKeepTheBalances)
{
    // Earlier than the genesis block, so the dumped times cannot make the rescan skip any block.
    const int64_t nBefore = node.Tip()->GetBlockTime() - 100;
    const CKey keyMined = FixedKey(70), keyPool = FixedKey(71), keyChange = FixedKey(72), keyImmature = FixedKey(73);
    AddKey(*pwalletA, keyMined, nBefore);
    AddPoolKey(*pwalletA, keyPool, nBefore, 1);
    AddKey(*pwalletA, keyChange, nBefore);
    AddKey(*pwalletA, keyImmature, nBefore);
    ASSERT_TRUE(pwalletA->SetAddressBook(keyMined.GetPubKey().GetID(), "miner", "receive"));
    MinePaying(PayTo(keyMined));
    MineToMaturity();
    // Block 2 is spent because block 1's coinbase pays keyMined and would need a signature. The
    // outputs are 50 and 25 cents, and the rest of the coin is the fee.
    ASSERT_TRUE(node.MineBlock({SpendCoinbase(2, {CTxOut(50 * CENT, PayTo(keyPool)), CTxOut(25 * CENT, PayTo(keyChange))})}));
    MinePaying(PayTo(keyImmature));
    {
        // The chain lock is taken before the wallet lock; use the same order wherever both are
        // needed, or two threads can block each other.
        LOCK2(cs_main, pwalletA->cs_wallet);
        pwalletA->ScanForWalletTransactions(chainActive.Genesis(), true);
    }
    // The matured coin of keyMined plus 50 and 25 cents makes 1.75 coins, while keyImmature's coin
    // from the newest block is counted separately. Checking this first ensures that the comparison
    // with B is not between two empty wallets.
    ASSERT_EQ(pwalletA->GetBalance(), 1 * COIN + 75 * CENT);
    ASSERT_EQ(pwalletA->GetImmatureBalance(), 1 * COIN);

    ASSERT_EQ(Call("dumpwallet", P(FilePath("balances.txt"))).type(), null_type);
    Use(*pwalletB);
    EXPECT_EQ(Call("importwallet", P(FilePath("balances.txt"))).type(), null_type);
    EXPECT_EQ(pwalletB->GetBalance(), pwalletA->GetBalance());
    EXPECT_EQ(pwalletB->GetImmatureBalance(), pwalletA->GetImmatureBalance());
    EXPECT_EQ(pwalletB->GetUnconfirmedBalance(), pwalletA->GetUnconfirmedBalance());
    EXPECT_EQ(pwalletB->mapWallet.size(), pwalletA->mapWallet.size());
    EXPECT_EQ(LabelOf(*pwalletB, keyMined.GetPubKey().GetID()), "miner");
    // Pool and change keys bring their funds along but must not appear as labelled addresses.
    EXPECT_EQ(LabelOf(*pwalletB, keyPool.GetPubKey().GetID()), "<none>");
    EXPECT_EQ(LabelOf(*pwalletB, keyChange.GetPubKey().GetID()), "<none>");
}

TEST_F(RPCDumpTest, AKeyWithoutACreationTimeIsDatedByItsFirstPaymentSoARestoredDumpFindsIt)
{
    const CKey keyUndated = FixedKey(80), keyLater = FixedKey(81);
    AddKey(*pwalletA, keyUndated, 0);
    AddKey(*pwalletA, keyLater, 0);
    // Twice the target spacing keeps the work at the network's limit; past height 100 a block
    // may pay no more than its height's value.
    node.nWorkSpacing = 2 * Params().TargetSpacing();
    node.fPayBlockValue = true;
    // 152 blocks at that limit: on four threads, which find the same nonces, the test no longer
    // outlasts the rest of the suite in the sanitizer build.
    node.nMineThreads = 4;
    const CBlock blockPaid = MinePaying(PayTo(keyUndated));
    // Half a day passes, then more than 144 blocks: the undated default (the block 144 below the
    // tip, less two hours) and the import's own two hours of slack both lie past the payment.
    MinePaying(CScript() << OP_TRUE, blockPaid.GetBlockTime() + 12 * 3600);
    // Together with the two blocks above this makes a height of 152, so the block 144 below the
    // tip is block 8, mined after the half-day gap.
    for (int i = 0; i < 150; i++)
        ASSERT_TRUE(node.MineBlock());
    // A key never paid keeps the default.
    {
        LOCK2(cs_main, pwalletA->cs_wallet);
        pwalletA->ScanForWalletTransactions(chainActive.Genesis(), true);
    }
    // The wallet has to know the payment before birth times are asked for, since the payment is
    // what dates the key.
    EXPECT_EQ(pwalletA->mapWallet.count(blockPaid.vtx[0].GetHash()), 1u);

    std::map<CKeyID, int64_t> mapBirth;
    int64_t nDefault;
    {
        LOCK2(cs_main, pwalletA->cs_wallet);
        pwalletA->GetKeyBirthTimes(mapBirth);
        // Computes the fallback independently of the wallet: the time of the block 144 below the
        // tip, less two hours.
        nDefault = chainActive[chainActive.Height() - 144]->GetBlockTime() - 7200;
    }
    EXPECT_EQ(mapBirth[keyUndated.GetPubKey().GetID()], blockPaid.GetBlockTime() - 7200);
    EXPECT_EQ(mapBirth[keyLater.GetPubKey().GetID()], nDefault);
    // Makes sure that the test can fail. The import takes off two more hours, and if even that
    // start lies after the payment, a key dated by the fallback would be restored without its
    // coin.
    ASSERT_GT(nDefault - 7200, blockPaid.GetBlockTime());

    ASSERT_EQ(Call("dumpwallet", P(FilePath("undated.txt"))).type(), null_type);
    EXPECT_NE(ReadFile(pathFiles / "undated.txt")
                  .find(Wif(keyUndated) + " " + EncodeDumpTime(blockPaid.GetBlockTime() - 7200) + " "),
              std::string::npos);

    // Restored into a wallet that never saw the chain, the rescan reaches back to the payment.
    Use(*pwalletB);
    EXPECT_EQ(Call("importwallet", P(FilePath("undated.txt"))).type(), null_type);
    // The dumped time is two hours before the payment and the import goes back two more, so the
    // paying block lies within the rescan.
    EXPECT_EQ(pwalletB->mapWallet.count(blockPaid.vtx[0].GetHash()), 1u);
    EXPECT_EQ(pwalletB->GetBalance(), pwalletA->GetBalance());
}
