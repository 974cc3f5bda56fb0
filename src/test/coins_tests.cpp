/*
 * Checks the record of a transaction's unspent outputs and the stack of caches that holds such
 * records. The first tests cover the record itself: its exact disk bytes, how it is built from a
 * transaction, and how spending outputs shrinks it and fills undo data. The cache tests put caches
 * over a map-backed view that counts its calls, then follow an entry's DIRTY and FRESH flags as
 * records are fetched, opened through a modifier and flushed downwards. The last test runs random
 * operations on a stack of caches against a plain reference map.
 */
#include "coins.h"

#include "clientversion.h"
#include "random.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "undo.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Twenty bytes in hex, spliced both into scripts and into the expected records.
const std::string ID20 = "00112233445566778899aabbccddeeff01234567";

CScript KeyHashScript(unsigned char chFill = 0)
{
    std::vector<unsigned char> v = ParseHexForTest("76a914" + ID20 + "88ac");
    // The hash fills bytes 3 to 22 of the script, after two opcodes and the push length. A
    // non-zero chFill overwrites it to make scripts that differ; 0 keeps ID20.
    if (chFill) std::fill(v.begin() + 3, v.begin() + 23, chFill);
    return CScript(v.data(), v.data() + v.size());
}

CTxOut KeyHashOut(CAmount nValue) { return CTxOut(nValue, KeyHashScript()); }

std::string RecordHex(const CCoins& coins)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << coins;
    return HexStr(ss.begin(), ss.end());
}

CCoins RecordFromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHexForTest(hex);
    CDataStream ss(v, SER_DISK, CLIENT_VERSION);
    CCoins coins;
    ss >> coins;
    // Left-over bytes would mean that the reader took fewer outputs or shorter fields than the hex
    // describes.
    EXPECT_TRUE(ss.empty()) << hex;
    return coins;
}

/** A record whose outputs at the given indices are unspent key-hash outputs of 50 quibs each. */
CCoins RecordWithOutputs(const std::vector<unsigned int>& vUnspent, bool fCoinBase = false, bool fCoinStake = false)
{
    CCoins coins;
    coins.fCoinBase = fCoinBase;
    coins.fCoinStake = fCoinStake;
    coins.nVersion = 1;
    coins.nHeight = 100;
    for (unsigned int n : vUnspent) {
        // Indices that are not listed stay null and count as spent: {5} gives six outputs of which
        // only the last is unspent.
        if (coins.vout.size() <= n) coins.vout.resize(n + 1);
        coins.vout[n] = KeyHashOut(50);
    }
    return coins;
}

// Gives distinct ids that are never zero for the small non-negative numbers used here; n = 0 gives
// 1.
uint256 TxidOf(int n) { return uint256(n * 7919 + 1); }

} // namespace

TEST(CoinsTest, DiskFormsByteExact)
{
    // The amount code takes out trailing decimal zeros. 50 is the digit 5 with one zero: 1 + (5 -
    // 1) * 10 + 1 = 42, or 0x2a. 5,000,000,000 has nine zeros: 1 + 40 + 9 = 50, or 0x32. The 00
    // after it marks a key-hash script, of which only the hash is stored.
    const std::string out50 = "32" "00" + ID20; // 5,000,000,000 quibs to the key hash
    const std::string small = "2a" "00" + ID20; // 50 quibs to the key hash
    // The bytes are version, header code, mask, unspent outputs and height. The code adds 1 for a
    // coinbase, 2 for a coin stake, 4 for output 0, 8 for output 1 and 16 per non-zero mask byte,
    // with one byte less counted when outputs 0 and 1 are both spent. Mask bits start at output 2.
    // For {0, 2, 20} the code is 4 + 2 * 16 = 0x24; output 20 is bit 18, so the third mask byte is
    // 04.
    struct Case {
        const char* name;
        CCoins coins;
        std::string hex;
    };
    std::vector<Case> cases;
    {
        CCoins c;
        c.fCoinBase = true;
        c.nVersion = 1;
        c.nHeight = 100;
        c.vout.push_back(KeyHashOut(5000000000LL));
        cases.push_back({"coinbase with one output", c, "01" "05" + out50 + "64"});
    }
    cases.push_back({"only output 5", RecordWithOutputs({5}), "01" "00" "08" + small + "64"});
    cases.push_back({"outputs 0 and 1", RecordWithOutputs({0, 1}), "01" "0c" + small + small + "64"});
    cases.push_back({"outputs 0 and 1 of a coinbase", RecordWithOutputs({0, 1}, true), "01" "0d" + small + small + "64"});
    cases.push_back({"outputs 0 and 1 of a coin stake", RecordWithOutputs({0, 1}, false, true), "01" "0e" + small + small + "64"});
    cases.push_back({"only output 1", RecordWithOutputs({1}), "01" "08" + small + "64"});
    cases.push_back({"only output 20", RecordWithOutputs({20}), "01" "00" "000004" + small + "64"});
    cases.push_back({"outputs 0, 2 and 20", RecordWithOutputs({0, 2, 20}), "01" "24" "010004" + small + small + small + "64"});
    cases.push_back({"outputs 2 to 9 and 10", RecordWithOutputs({2, 3, 4, 5, 6, 7, 8, 9, 10}),
                     "01" "10" "ff01" + small + small + small + small + small + small + small + small + small + "64"});
    {
        // The empty first output of a coin stake is an unspent output: amount code 0, script code 6.
        CCoins c = RecordWithOutputs({1}, false, true);
        // An output of value 0 with an empty script is not a null output, so the mask must still
        // list it as unspent.
        c.vout[0] = CTxOut(0, CScript());
        cases.push_back({"coin stake with its empty first output", c, "01" "0e" "0006" + small + "64"});
    }
    {
        CCoins c = RecordWithOutputs({0});
        c.nVersion = 2147483647;
        // Each VarInt group above the lowest is stored less one. 1,000,000 leaves 64 (0x40) and
        // 7812; 7811 leaves 3 (0x83 with the continuation bit) and 61; 60 becomes 0xbc, which
        // together gives bc8340.
        c.nHeight = 1000000;
        cases.push_back({"multi-byte VarInt groups", c, "86fefefe7f" "04" + small + "bc8340"});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(RecordHex(c.coins), c.hex) << c.name;
        // The size must agree with the bytes really written, so it is checked against the expected
        // hex and not against the writer.
        EXPECT_EQ(c.coins.GetSerializeSize(SER_DISK, CLIENT_VERSION), c.hex.size() / 2) << c.name;
        EXPECT_EQ(RecordFromHex(c.hex), c.coins) << c.name;
        CCoins back = RecordFromHex(c.hex);
        EXPECT_EQ(back.vout.size(), c.coins.vout.size()) << c.name;
        EXPECT_EQ(back.fCoinStake, c.coins.fCoinStake) << c.name;
    }
    // One byte each for version, header code and height, and 22 for the output: amount code,
    // script code and 20 bytes of hash.
    EXPECT_EQ(RecordHex(cases[0].coins).size(), 50u) << "the coinbase record takes 25 bytes";
}

TEST(CoinsTest, ReadingDropsTrailingSpentOutputs)
{
    // Mask byte 0x01 announces output 2 only; the seven clear bits after it must not stay behind.
    CCoins coins = RecordFromHex("01" "00" "01" "2a" "00" + ID20 + "64");
    // One mask byte covers outputs 2 to 9, so reading could leave ten entries; dropping the null
    // ones at the end leaves three.
    EXPECT_EQ(coins.vout.size(), 3u);
    EXPECT_TRUE(coins.vout[0].IsNull());
    EXPECT_TRUE(coins.IsAvailable(2));
    // Zero mask bytes are read without being counted.
    coins = RecordFromHex("01" "00" "0000000080" "2a" "00" + ID20 + "64");
    // Four zero bytes cover outputs 2 to 33, and the top bit of the fifth, 0x80, is output 41. It
    // is the last of 42, so nothing is dropped. The header code counts only the one non-zero byte.
    EXPECT_EQ(coins.vout.size(), 2u + 8 * 4 + 8);
    EXPECT_TRUE(coins.IsAvailable(2 + 8 * 4 + 7));
}

TEST(CoinsTest, RandomRecordsRoundTrip)
{
    seed_insecure_rand(true);
    for (int iter = 0; iter < 500; iter++) {
        CCoins coins;
        coins.fCoinBase = insecure_rand() & 1;
        coins.fCoinStake = insecure_rand() & 1;
        // The mask keeps version and height from becoming negative.
        coins.nVersion = insecure_rand() & 0x7fffffff;
        coins.nHeight = insecure_rand() & 0x7fffffff;
        unsigned int nOut = 1 + insecure_rand() % 40;
        coins.vout.resize(nOut);
        for (unsigned int i = 0; i < nOut; i++) {
            // The last output is always filled. Otherwise the record could be pruned, which must
            // not be written, or come back shorter than it went in.
            if (insecure_rand() % 3 == 0 && i + 1 != nOut) continue;
            CScript script = KeyHashScript((unsigned char)(1 + i));
            // A script without a short code goes through the plain form, where its length and
            // bytes are stored.
            if (insecure_rand() % 4 == 0) script = CScript() << OP_RETURN << OP_TRUE << OP_TRUE;
            // Joins 32 random bits and 8 more into an amount below 2^40, so codes of several
            // lengths occur.
            coins.vout[i] = CTxOut(((CAmount)insecure_rand() << 8) | insecure_rand() % 256, script);
        }
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << coins;
        ASSERT_EQ(ss.size(), coins.GetSerializeSize(SER_DISK, CLIENT_VERSION));
        CCoins back;
        ss >> back;
        ASSERT_TRUE(ss.empty());
        ASSERT_EQ(back, coins);
        ASSERT_EQ(back.vout.size(), coins.vout.size());
    }
}

TEST(CoinsTest, TruncatedRecordThrows)
{
    const std::string hex = RecordHex(RecordWithOutputs({0, 2, 20}));
    // Tries each proper prefix, from nothing up to one byte short. nLen counts hex digits, two per
    // byte.
    for (size_t nLen = 0; nLen < hex.size(); nLen += 2) {
        std::vector<unsigned char> v = ParseHexForTest(hex.substr(0, nLen));
        CDataStream ss(v, SER_DISK, CLIENT_VERSION);
        CCoins coins;
        EXPECT_THROW(ss >> coins, std::ios_base::failure) << nLen / 2;
    }
}

TEST(CoinsDeathTest, SerializingPrunedRecordStops)
{
    CCoins coins = RecordWithOutputs({0});
    // Spending the only output prunes the record. A pruned record has nothing to store, so writing
    // one is treated as a caller's error.
    coins.Spend(0);
    ASSERT_TRUE(coins.IsPruned());
    EXPECT_DEATH(RecordHex(coins), "Assertion");
}

TEST(CoinsTest, MaskSizeCounts)
{
    struct Case {
        std::vector<unsigned int> vUnspent;
        unsigned int nBytes;
        unsigned int nNonzero;
    };
    // The mask ends with the byte of the last unspent output. Output 10 is bit 8, so it needs two
    // bytes of which one is non-zero; output 100 is bit 98 and needs 98 / 8 + 1 = 13.
    const Case cases[] = {
        {{0}, 0, 0},
        {{0, 1}, 0, 0},
        {{2}, 1, 1},
        {{9}, 1, 1},
        {{10}, 2, 1},
        {{0, 2, 20}, 3, 2},
        {{2, 10, 18, 26}, 4, 4},
        {{1, 100}, 13, 1},
    };
    for (const Case& c : cases) {
        CCoins coins = RecordWithOutputs(c.vUnspent);
        unsigned int nBytes = 1, nNonzero = 2; // the counters are added to
        coins.CalcMaskSize(nBytes, nNonzero);
        EXPECT_EQ(nBytes, 1 + c.nBytes);
        EXPECT_EQ(nNonzero, 2 + c.nNonzero);
    }
}

TEST(CoinsTest, FromTxNullsUnspendableOutputs)
{
    CMutableTransaction mtx;
    mtx.nVersion = 3;
    // One input with a default, null prevout makes this a coinbase.
    mtx.vin.resize(1);
    mtx.vout.push_back(KeyHashOut(10));
    mtx.vout.push_back(CTxOut(5, CScript() << OP_RETURN));
    mtx.vout.push_back(KeyHashOut(20));
    mtx.vout.push_back(CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>(10, 1)));
    CCoins coins(CTransaction(mtx), 42);
    EXPECT_TRUE(coins.fCoinBase);
    EXPECT_FALSE(coins.fCoinStake);
    EXPECT_EQ(coins.nHeight, 42);
    EXPECT_EQ(coins.nVersion, 3);
    // The OP_RETURN output at index 1 can only be nulled, because removing it would shift output 2
    // to another index. The one at index 3 has nothing behind it and goes away.
    ASSERT_EQ(coins.vout.size(), 3u) << "the trailing OP_RETURN output is dropped";
    EXPECT_TRUE(coins.vout[1].IsNull());
    EXPECT_EQ(coins.vout[1].nRounds, -10);
    EXPECT_TRUE(coins.vout[1].scriptPubKey.empty());
    EXPECT_TRUE(coins.IsAvailable(0));
    EXPECT_TRUE(coins.IsAvailable(2));

    // A coin stake keeps its empty first output as unspent.
    mtx.vin[0].prevout = COutPoint(uint256(1), 0);
    mtx.vout.clear();
    // An empty first output together with an input that spends something real is what marks a coin
    // stake.
    mtx.vout.push_back(CTxOut(0, CScript()));
    mtx.vout.push_back(KeyHashOut(30));
    // The record still holds the coinbase from above, so this also checks that the flags and
    // outputs of the earlier transaction are replaced.
    coins.FromTx(CTransaction(mtx), 7);
    EXPECT_FALSE(coins.fCoinBase);
    EXPECT_TRUE(coins.fCoinStake);
    EXPECT_TRUE(coins.IsAvailable(0));
    EXPECT_EQ(coins.vout.size(), 2u);

    coins.Clear();
    EXPECT_EQ(coins, CCoins());
    EXPECT_FALSE(coins.fCoinStake);
    // Clear has to give the memory back, not just set the length to 0.
    EXPECT_EQ(coins.vout.capacity(), 0u);
}

TEST(CoinsTest, SpendByPosition)
{
    CCoins coins = RecordWithOutputs({0, 3, 5});
    // A negative index, a gap that is already spent, the first index past the end and one far
    // beyond it. A refused spend must change nothing.
    const int positions[] = {-1, 1, 6, 1000};
    for (int n : positions) {
        CCoins before = coins;
        EXPECT_FALSE(coins.Spend(n)) << n;
        EXPECT_EQ(coins.vout.size(), before.vout.size());
    }
    // Index 4 was already null, so it goes together with 5 and the length falls from 6 to 4.
    EXPECT_TRUE(coins.Spend(5));
    EXPECT_EQ(coins.vout.size(), 4u) << "trailing spent outputs are dropped";
    EXPECT_FALSE(coins.Spend(5));
    // The gap at the front stays, since output 3 must keep its index.
    EXPECT_TRUE(coins.Spend(0));
    EXPECT_TRUE(coins.vout[0].IsNull());
    EXPECT_EQ(coins.vout.size(), 4u);
    EXPECT_FALSE(coins.IsPruned());
    EXPECT_TRUE(coins.Spend(3));
    EXPECT_TRUE(coins.IsPruned());
    EXPECT_TRUE(coins.vout.empty());
    EXPECT_EQ(coins.vout.capacity(), 0u);
}

TEST(CoinsTest, SpendIntoUndo)
{
    CCoins coins = RecordWithOutputs({0, 2}, false, true);
    coins.nHeight = 1234;
    coins.nVersion = 3;
    coins.vout[2].nValue = 777;

    // Filled with values that differ from the expected ones, so that both an unwanted write and a
    // field left unset would show.
    CTxInUndo undo(KeyHashOut(1), true, true, 9, 9);
    EXPECT_FALSE(coins.Spend(COutPoint(uint256(0), 1), undo)) << "already spent";
    EXPECT_FALSE(coins.Spend(COutPoint(uint256(0), 3), undo)) << "past the outputs";
    EXPECT_EQ(undo.nHeight, 9u) << "a failed spend leaves the undo entry alone";

    ASSERT_TRUE(coins.Spend(COutPoint(uint256(0), 2), undo));
    EXPECT_EQ(undo.spentOut, CTxOut(777, KeyHashScript()));
    // Output 0 still keeps the record alive with its height, version and flags, so undo data for
    // this spend needs only the output.
    EXPECT_EQ(undo.nHeight, 0u) << "not the last output";
    EXPECT_FALSE(undo.fFromCoinBase);
    EXPECT_FALSE(undo.fFromCoinStake);
    EXPECT_EQ(undo.nTxVersion, 0);
    EXPECT_EQ(coins.vout.size(), 1u);

    // This spend empties the record, so the undo entry must carry height, version and flags for
    // the record to be rebuilt from it.
    ASSERT_TRUE(coins.Spend(COutPoint(uint256(0), 0), undo));
    EXPECT_EQ(undo.spentOut, KeyHashOut(50));
    EXPECT_EQ(undo.nHeight, 1234u) << "the last output carries the record";
    EXPECT_FALSE(undo.fFromCoinBase);
    EXPECT_TRUE(undo.fFromCoinStake);
    EXPECT_EQ(undo.nTxVersion, 3);
    EXPECT_TRUE(coins.IsPruned());
}

namespace {

/** A view over a plain map that stores what BatchWrite hands it, the way the database does. */
class CCoinsViewMap : public CCoinsView
{
public:
    std::map<uint256, CCoins> mapStored;
    uint256 hashBestBlock;
    // Mutable because the lookups that are counted are const. The counters let tests tell an
    // answer from the cache from one fetched here.
    mutable int nGetCoins = 0;
    mutable int nGetBestBlock = 0;
    int nBatchWrites = 0;
    int nChanged = 0;

    bool GetCoins(const uint256& txid, CCoins& coins) const override
    {
        nGetCoins++;
        auto it = mapStored.find(txid);
        if (it == mapStored.end()) return false;
        coins = it->second;
        return true;
    }
    bool HaveCoins(const uint256& txid) const override { return mapStored.count(txid) > 0; }
    uint256 GetBestBlock() const override
    {
        nGetBestBlock++;
        return hashBestBlock;
    }
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override
    {
        nBatchWrites++;
        // Erases each entry as it goes, so the caller's map is empty afterwards. The erase stands
        // in the loop header, so it also happens on continue.
        for (auto it = mapCoins.begin(); it != mapCoins.end(); it = mapCoins.erase(it)) {
            if (!(it->second.flags & CCoinsCacheEntry::DIRTY)) continue;
            nChanged++;
            // A pruned record means that all outputs are spent; it is removed instead of stored.
            if (it->second.coins.IsPruned())
                mapStored.erase(it->first);
            else
                mapStored[it->first] = it->second.coins;
        }
        // A zero hash means that the caller does not know the best block, so the stored one is
        // kept.
        if (hashBlock != 0) hashBestBlock = hashBlock;
        return true;
    }
};

/** A cache whose entries the tests can inspect. */
class CCoinsViewCacheTest : public CCoinsViewCache
{
public:
    explicit CCoinsViewCacheTest(CCoinsView* base) : CCoinsViewCache(base) {}

    /** The flags of txid's entry, or -1 when there is none. */
    int Flags(const uint256& txid) const
    {
        // Looks straight into the map, because asking through the cache could fetch the record and
        // change what is being tested.
        auto it = cacheCoins.find(txid);
        return it == cacheCoins.end() ? -1 : it->second.flags;
    }
};

const int DIRTY = CCoinsCacheEntry::DIRTY;
const int FRESH = CCoinsCacheEntry::FRESH;

} // namespace

TEST(CoinsCacheTest, EntryFlagsByHistory)
{
    CCoinsViewMap base;
    base.mapStored[TxidOf(1)] = RecordWithOutputs({0});
    base.mapStored[TxidOf(2)] = CCoins(); // a pruned record below
    CCoinsViewCacheTest cache(&base);

    EXPECT_NE(cache.AccessCoins(TxidOf(1)), nullptr);
    EXPECT_EQ(cache.Flags(TxidOf(1)), 0) << "fetched, not pruned";
    EXPECT_NE(cache.AccessCoins(TxidOf(2)), nullptr);
    EXPECT_EQ(cache.Flags(TxidOf(2)), FRESH) << "fetched, pruned";
    EXPECT_FALSE(cache.HaveCoins(TxidOf(2))) << "a cached empty record is not had";
    EXPECT_EQ(cache.AccessCoins(TxidOf(3)), nullptr);
    EXPECT_EQ(cache.Flags(TxidOf(3)), -1) << "misses are not cached";
    EXPECT_EQ(cache.AccessCoins(TxidOf(3)), nullptr);
    // One call each for ids 1 and 2 and two for id 3. HaveCoins on id 2 was answered from the
    // cached entry.
    EXPECT_EQ(base.nGetCoins, 4) << "a miss asks below again";

    {
        // The entry is marked DIRTY when the modifier opens, whether or not a change follows. It
        // is not FRESH, because the view below holds an unpruned record that a later spend has to
        // remove.
        CCoinsModifier m = cache.ModifyCoins(TxidOf(1));
        EXPECT_EQ(cache.Flags(TxidOf(1)), DIRTY) << "modified, below had it";
    }
    // A second cache starts empty, so here the modifier itself has to fetch the record, where the
    // first cache already held it.
    CCoinsViewCacheTest cache2(&base);
    {
        CCoinsModifier m = cache2.ModifyCoins(TxidOf(1));
        EXPECT_EQ(cache2.Flags(TxidOf(1)), DIRTY) << "opened, below had it";
    }
    {
        // FRESH records that the view below has nothing unspent for this id. The braces close each
        // modifier before the next one opens, since a cache allows one at a time.
        CCoinsModifier m = cache2.ModifyCoins(TxidOf(3));
        EXPECT_EQ(*m, CCoins());
        EXPECT_EQ(cache2.Flags(TxidOf(3)), DIRTY | FRESH) << "opened, below had none";
        m->vout.push_back(KeyHashOut(1));
    }
    EXPECT_EQ(cache2.Flags(TxidOf(3)), DIRTY | FRESH);
    {
        CCoinsModifier m = cache2.ModifyCoins(TxidOf(2));
        EXPECT_EQ(cache2.Flags(TxidOf(2)), DIRTY | FRESH) << "opened, below had a pruned one";
    }
    EXPECT_EQ(cache2.Flags(TxidOf(2)), -1) << "still pruned: dropped when the modifier ends";

    // Moved up from a child: absent here before, and present here before.
    CCoinsViewCacheTest child(&cache2);
    {
        CCoinsModifier m = child.ModifyCoins(TxidOf(4));
        m->vout.push_back(KeyHashOut(2));
    }
    {
        CCoinsModifier m = child.ModifyCoins(TxidOf(1));
        m->vout.push_back(KeyHashOut(3));
    }
    EXPECT_TRUE(child.Flush());
    EXPECT_EQ(child.GetCacheSize(), 0u);
    // The parent had no entry for id 4, and neither had the base, so the entry stays FRESH after
    // moving up.
    EXPECT_EQ(cache2.Flags(TxidOf(4)), DIRTY | FRESH);
    EXPECT_EQ(cache2.Flags(TxidOf(1)), DIRTY);
    // The stored output and the one added in the child: the child's version has replaced the
    // parent's copy.
    EXPECT_EQ(cache2.AccessCoins(TxidOf(1))->vout.size(), 2u);
}

TEST(CoinsCacheTest, ModifierWithoutOutputsLeavesNoEntry)
{
    CCoinsViewMap base;
    CCoinsViewCacheTest cache(&base);
    {
        CCoinsModifier m = cache.ModifyCoins(TxidOf(1));
        EXPECT_TRUE(m->vout.empty());
        EXPECT_EQ(cache.GetCacheSize(), 1u);
    }
    // The entry existed while the modifier was open. It is FRESH and still pruned at the end, so
    // there is nothing to tell the view below.
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_TRUE(cache.Flush());
    EXPECT_EQ(base.nChanged, 0);
}

TEST(CoinsCacheTest, CreatedAndSpentAboveNeverReachesBelow)
{
    CCoinsViewMap base;
    CCoinsViewCacheTest parent(&base);
    {
        CCoinsViewCacheTest child(&parent);
        {
            CCoinsModifier m = child.ModifyCoins(TxidOf(1));
            m->vout.push_back(KeyHashOut(1));
            m->vout.push_back(KeyHashOut(2));
        }
        EXPECT_TRUE(child.Flush());
    }
    EXPECT_EQ(parent.Flags(TxidOf(1)), DIRTY | FRESH);
    {
        CCoinsViewCacheTest child(&parent);
        {
            CCoinsModifier m = child.ModifyCoins(TxidOf(1));
            EXPECT_TRUE(m->Spend(0));
            EXPECT_TRUE(m->Spend(1));
        }
        EXPECT_EQ(child.Flags(TxidOf(1)), DIRTY) << "the child got it from its parent";
        EXPECT_TRUE(child.Flush());
    }
    // The child's entry is only DIRTY, but the parent's own is FRESH. A pruned record arriving
    // over a FRESH one cancels it, so the parent drops the entry instead of passing down a
    // deletion.
    EXPECT_EQ(parent.Flags(TxidOf(1)), -1);
    EXPECT_EQ(parent.GetCacheSize(), 0u);
    EXPECT_TRUE(parent.Flush());
    EXPECT_EQ(base.nChanged, 0);
    EXPECT_TRUE(base.mapStored.empty());
}

TEST(CoinsCacheTest, CleanChildEntriesAreDiscarded)
{
    CCoinsViewMap base;
    base.mapStored[TxidOf(1)] = RecordWithOutputs({0, 1});
    CCoinsViewCacheTest parent(&base);
    CCoinsViewCacheTest child(&parent);
    // One lookup through the child fills both caches with an unmodified entry.
    ASSERT_TRUE(child.HaveCoins(TxidOf(1)));
    EXPECT_EQ(parent.Flags(TxidOf(1)), 0);
    EXPECT_EQ(child.Flags(TxidOf(1)), 0);
    EXPECT_TRUE(child.Flush());
    EXPECT_EQ(child.GetCacheSize(), 0u);
    EXPECT_EQ(parent.Flags(TxidOf(1)), 0);
    EXPECT_EQ(*parent.AccessCoins(TxidOf(1)), RecordWithOutputs({0, 1}));
    EXPECT_TRUE(parent.Flush());
    // The child's flush went to the parent; only the parent's own flush reaches the base, and it
    // brings no changed entry.
    EXPECT_EQ(base.nBatchWrites, 1);
    EXPECT_EQ(base.nChanged, 0);
}

TEST(CoinsCacheTest, SpentBelowIsErasedBelow)
{
    CCoinsViewMap base;
    base.mapStored[TxidOf(1)] = RecordWithOutputs({0, 1});
    CCoinsViewCacheTest cache(&base);
    {
        CCoinsModifier m = cache.ModifyCoins(TxidOf(1));
        m->Spend(0);
        m->Spend(1);
    }
    // The empty entry has to stay as a mark of deletion. Without it the next lookup would fetch
    // the unspent record from below again.
    EXPECT_EQ(cache.Flags(TxidOf(1)), DIRTY) << "pruned, but below still has it";
    EXPECT_FALSE(cache.HaveCoins(TxidOf(1)));
    cache.SetBestBlock(uint256(77));
    EXPECT_TRUE(cache.Flush());
    EXPECT_EQ(base.nBatchWrites, 1);
    EXPECT_EQ(base.nChanged, 1);
    EXPECT_TRUE(base.mapStored.empty());
    EXPECT_EQ(base.hashBestBlock, uint256(77));
}

TEST(CoinsCacheTest, FailedReadBelowLeavesNoEntry)
{
    // A view below whose read fails after filling part of the record, as a corrupt one would.
    class CCoinsViewFailing : public CCoinsView
    {
    public:
        bool GetCoins(const uint256&, CCoins& coins) const override
        {
            // Leaves three outputs in the record before throwing. If the cache kept that half-read
            // entry, later lookups would take it for the real record.
            coins.vout.resize(3);
            throw std::runtime_error("read failure");
        }
    } failing;
    CCoinsViewCacheTest cache(&failing);
    EXPECT_THROW(cache.AccessCoins(TxidOf(1)), std::runtime_error);
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_THROW(cache.ModifyCoins(TxidOf(1)), std::runtime_error);
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_EQ(cache.Flags(TxidOf(1)), -1);
}

TEST(CoinsCacheTest, BestBlockAskedOnce)
{
    CCoinsViewMap base;
    base.hashBestBlock = uint256(5);
    CCoinsViewCache cache(&base);
    EXPECT_EQ(cache.GetBestBlock(), uint256(5));
    EXPECT_EQ(cache.GetBestBlock(), uint256(5));
    // The second call is served from the cache, and so is the value set by SetBestBlock below.
    EXPECT_EQ(base.nGetBestBlock, 1);
    cache.SetBestBlock(uint256(6));
    EXPECT_EQ(cache.GetBestBlock(), uint256(6));
    EXPECT_EQ(base.nGetBestBlock, 1);

    // While the best block stays unknown, the cache keeps asking.
    CCoinsViewMap empty;
    CCoinsViewCache cache2(&empty);
    EXPECT_EQ(cache2.GetBestBlock(), uint256(0));
    EXPECT_EQ(cache2.GetBestBlock(), uint256(0));
    // A zero hash stands for unknown and cannot be told from a cached answer, so both calls go
    // down.
    EXPECT_EQ(empty.nGetBestBlock, 2);
}

TEST(CoinsCacheTest, FlushIntoEmptyViewFailsAndEmpties)
{
    CCoinsView empty;
    CCoinsViewCache cache(&empty);
    {
        CCoinsModifier m = cache.ModifyCoins(TxidOf(1));
        m->vout.push_back(KeyHashOut(1));
    }
    EXPECT_EQ(cache.GetCacheSize(), 1u);
    // The plain view refuses the write, yet the cache is emptied all the same: after a failed
    // Flush the changes are gone, and the caller cannot simply try again.
    EXPECT_FALSE(cache.Flush());
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_FALSE(cache.HaveCoins(TxidOf(1)));
}

TEST(CoinsCacheTest, BackedViewForwardsAndSwitches)
{
    CCoinsViewMap base;
    base.mapStored[TxidOf(1)] = RecordWithOutputs({0});
    base.hashBestBlock = uint256(9);
    CCoinsViewBacked backed(&base);
    CCoins coins;
    EXPECT_TRUE(backed.GetCoins(TxidOf(1), coins));
    EXPECT_TRUE(backed.HaveCoins(TxidOf(1)));
    EXPECT_EQ(backed.GetBestBlock(), uint256(9));
    CCoinsStats stats;
    // The map view does not provide statistics, so the answer comes from the base class.
    EXPECT_FALSE(backed.GetStats(stats));
    CCoinsView empty;
    // After the switch the same questions go to the empty view, which knows neither the record nor
    // a best block.
    backed.SetBackend(empty);
    EXPECT_FALSE(backed.HaveCoins(TxidOf(1)));
    EXPECT_EQ(backed.GetBestBlock(), uint256(0));
}

namespace {

CTransaction SpendingTx(const std::vector<COutPoint>& vPrevout, int nOutputs = 1)
{
    CMutableTransaction mtx;
    for (const COutPoint& prevout : vPrevout)
        mtx.vin.push_back(CTxIn(prevout, CScript() << OP_TRUE));
    for (int i = 0; i < nOutputs; i++)
        mtx.vout.push_back(KeyHashOut(1));
    return CTransaction(mtx);
}

} // namespace

TEST(CoinsCacheTest, InputsValueAndPriority)
{
    CCoinsViewMap base;
    CCoins a = RecordWithOutputs({0, 1});
    a.vout[0].nValue = 100000000;
    a.vout[1].nValue = 250000000;
    a.nHeight = 90;
    base.mapStored[TxidOf(1)] = a;
    CCoins b = RecordWithOutputs({0});
    b.vout[0].nValue = 7;
    b.nHeight = 100;
    base.mapStored[TxidOf(2)] = b;
    CCoinsViewCache cache(&base);

    CTransaction tx = SpendingTx({COutPoint(TxidOf(1), 0), COutPoint(TxidOf(1), 1), COutPoint(TxidOf(2), 0)});
    EXPECT_TRUE(cache.HaveInputs(tx));
    // 100,000,000 + 250,000,000 + 7, whatever the heights of the inputs.
    EXPECT_EQ(cache.GetValueIn(tx), 350000007);
    // Inputs from height 90 are 10 blocks old at 100; the one from 100 adds nothing.
    EXPECT_DOUBLE_EQ(cache.GetPriority(tx, 100), tx.ComputePriority(350000000.0 * 10));
    EXPECT_DOUBLE_EQ(cache.GetPriority(tx, 90), 0.0) << "inputs all from the block at nHeight or later";

    const struct {
        const char* name;
        COutPoint prevout;
    } missing[] = {
        {"unknown txid", COutPoint(TxidOf(3), 0)},
        {"index past the outputs", COutPoint(TxidOf(1), 2)},
    };
    for (const auto& m : missing) {
        // The first input is available in each case, so one missing input among several must be
        // enough to fail the check.
        CTransaction txBad = SpendingTx({COutPoint(TxidOf(1), 0), m.prevout});
        EXPECT_FALSE(cache.HaveInputs(txBad)) << m.name;
    }
    {
        CCoinsModifier m = cache.ModifyCoins(TxidOf(1));
        m->Spend(1);
    }
    // The record still exists with output 0 unspent; availability is judged per output, not per
    // transaction.
    EXPECT_FALSE(cache.HaveInputs(tx)) << "a spent output";
    // A spent input is skipped by the priority.
    EXPECT_DOUBLE_EQ(cache.GetPriority(tx, 100), tx.ComputePriority(100000000.0 * 10));

    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.push_back(KeyHashOut(5));
    // A coinbase spends nothing, so its null input is not looked up and brings in no value.
    EXPECT_TRUE(cache.HaveInputs(CTransaction(coinbase)));
    EXPECT_EQ(cache.GetValueIn(CTransaction(coinbase)), 0);
    EXPECT_EQ(cache.GetPriority(CTransaction(coinbase), 100), 0.0);
}

TEST(CoinsCacheTest, PriorityProductPastInt64)
{
    CCoinsViewMap base;
    CCoins big = RecordWithOutputs({0});
    // The amount alone still fits a signed 64-bit integer, whose limit is about 9.22 * 10^18; only
    // the product with the age does not.
    big.vout[0].nValue = 4000000000000000000LL; // 4 * 10^18 quibs
    big.nHeight = 0;
    base.mapStored[TxidOf(1)] = big;
    CCoinsViewCache cache(&base);
    CTransaction tx = SpendingTx({COutPoint(TxidOf(1), 0)});
    // 4e18 * 1e6 is far above 2^63; the sum must be the real product.
    const double dPriority = cache.GetPriority(tx, 1000000);
    EXPECT_DOUBLE_EQ(dPriority, tx.ComputePriority(4e24));
    EXPECT_GT(dPriority, 0.0);
}

TEST(CoinsCacheDeathTest, MisuseStops)
{
    CCoinsViewMap base;
    // The first modifier is still open when the second is requested, even though they are for
    // different records.
    EXPECT_DEATH(
        {
            CCoinsViewCache cache(&base);
            CCoinsModifier m1 = cache.ModifyCoins(TxidOf(1));
            CCoinsModifier m2 = cache.ModifyCoins(TxidOf(2));
        },
        "Assertion");
    // A write from above while a modifier is open could replace the record that the modifier
    // points to.
    EXPECT_DEATH(
        {
            CCoinsViewCache cache(&base);
            CCoinsModifier m1 = cache.ModifyCoins(TxidOf(1));
            CCoinsMap mapEmpty;
            cache.BatchWrite(mapEmpty, uint256(0));
        },
        "Assertion");
    // The value of an unknown input cannot be given, so callers have to check HaveInputs first.
    EXPECT_DEATH(
        {
            CCoinsViewCache cache(&base);
            CTransaction tx = SpendingTx({COutPoint(TxidOf(1), 0)});
            cache.GetValueIn(tx);
        },
        "Assertion");
}

// Random operations on a stack of caches, checked at every step against a plain map of what the
// coin set should be, and at the end against what reached the bottom.
TEST(CoinsCacheTest, RandomStackMatchesReference)
{
    seed_insecure_rand(true);
    // Few ids, so that the 20000 steps keep hitting the same records at different levels of the
    // stack.
    const int nTxids = 40;
    std::map<uint256, CCoins> mapReference;
    CCoinsViewMap base;
    // The last element is the top, and each cache reads from the one before it. The pointers keep
    // the caches at fixed addresses while the vector grows.
    std::vector<std::unique_ptr<CCoinsViewCacheTest>> stack;
    stack.push_back(std::make_unique<CCoinsViewCacheTest>(&base));

    for (int step = 0; step < 20000; step++) {
        const uint256 txid = TxidOf(insecure_rand() % nTxids);
        CCoinsViewCacheTest& top = *stack.back();
        // The ranges stand for modify, read, add a cache, flush and remove, and discard. A branch
        // whose size condition fails falls through: with four caches, 80 to 87 flush and remove
        // one, and with a single cache, 88 to 99 flush it into the base.
        const unsigned int op = insecure_rand() % 100;
        if (op < 45) {
            CCoinsModifier m = top.ModifyCoins(txid);
            // May create an empty record in the reference; the checks treat a pruned record like a
            // missing one.
            CCoins& ref = mapReference[txid];
            if (insecure_rand() % 2 && !m->vout.empty()) {
                unsigned int n = insecure_rand() % m->vout.size();
                // The result is compared before the reference spends its own copy, which would
                // change the answer.
                EXPECT_EQ(m->Spend(n), ref.IsAvailable(n));
                ref.Spend(n);
            } else {
                CTxOut out(1 + insecure_rand() % 1000, KeyHashScript((unsigned char)(1 + step % 200)));
                // Writes one of the first four outputs, which may replace an unspent one or leave
                // null gaps before it.
                unsigned int n = insecure_rand() % 4;
                if (m->vout.size() <= n) m->vout.resize(n + 1);
                if (ref.vout.size() <= n) ref.vout.resize(n + 1);
                m->vout[n] = out;
                ref.vout[n] = out;
                m->nHeight = ref.nHeight = step;
            }
            // The cache trims a record when its modifier closes; the reference has no modifier and
            // must be trimmed by hand to stay equal.
            ref.Cleanup();
        } else if (op < 80) {
            const CCoins* coins = top.AccessCoins(txid);
            auto it = mapReference.find(txid);
            bool fHaveRef = it != mapReference.end() && !it->second.IsPruned();
            EXPECT_EQ(top.HaveCoins(txid), fHaveRef) << step;
            if (fHaveRef) {
                ASSERT_NE(coins, nullptr);
                EXPECT_EQ(*coins, it->second) << step;
            } else if (coins) {
                EXPECT_TRUE(coins->IsPruned()) << step;
            }
        } else if (op < 88 && stack.size() < 4) {
            stack.push_back(std::make_unique<CCoinsViewCacheTest>(stack.back().get()));
        } else if (op < 96 && stack.size() > 1) {
            // The changes must move down before the cache is destroyed, or they would be lost as
            // in the discard branch.
            EXPECT_TRUE(stack.back()->Flush());
            stack.pop_back();
        } else if (op < 98 && stack.size() > 1) {
            // Dropping a child throws its changes away; the reference must forget them too.
            stack.pop_back();
            mapReference.clear();
            for (int i = 0; i < nTxids; i++) {
                CCoins coins;
                if (stack.back()->GetCoins(TxidOf(i), coins) && !coins.IsPruned()) mapReference[TxidOf(i)] = coins;
            }
        } else if (stack.size() == 1) {
            EXPECT_TRUE(stack.back()->Flush());
        }
    }
    // Works from the top down, so each cache receives the changes from above before its own flush,
    // and the last flush reaches the base.
    while (!stack.empty()) {
        EXPECT_TRUE(stack.back()->Flush());
        stack.pop_back();
    }
    for (int i = 0; i < nTxids; i++) {
        auto itRef = mapReference.find(TxidOf(i));
        bool fHaveRef = itRef != mapReference.end() && !itRef->second.IsPruned();
        auto itBase = base.mapStored.find(TxidOf(i));
        // The base erases pruned records, so an id must be stored there exactly when the reference
        // has unspent outputs for it.
        ASSERT_EQ(itBase != base.mapStored.end(), fHaveRef) << i;
        if (fHaveRef) {
            EXPECT_EQ(itBase->second, itRef->second) << i;
        }
    }
}
