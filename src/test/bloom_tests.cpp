/*
 * Checks CBloomFilter from outside, through its public calls and its serialized bytes. ReadWire
 * turns a filter into its four wire fields and FilterFromWire goes the other way, so a test can
 * inspect the bit array or hand the filter contents that its sizing constructor would not produce.
 * The transaction tests build small transactions with Tx, insert one item into a fresh filter and
 * ask IsRelevantAndUpdate whether it is found. That call may also change the filter, so where a
 * funding transaction and its spend are both tested, the funding one has to come first.
 */
#include "bloom.h"

#include "hash.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "script/standard.h"
#include "serialize.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** The fields of a filter as its wire form carries them. */
struct FilterWire {
    // The declaration order matches the order in which the helpers stream the fields, which is the
    // wire order.
    std::vector<unsigned char> vData;
    unsigned int nHashFuncs = 0;
    unsigned int nTweak = 0;
    unsigned char nFlags = 0;
};

// Serializes the filter and reads the bytes back field by field. The emptiness check shows that
// the four fields are the whole wire form, so cached state such as "full" or "empty" does not
// travel with it.
FilterWire ReadWire(const CBloomFilter& filter)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << filter;
    FilterWire w;
    ss >> w.vData >> w.nHashFuncs >> w.nTweak >> w.nFlags;
    EXPECT_TRUE(ss.empty());
    return w;
}

/** A filter as a peer would send it: read into a default filter, then checked and flagged. */
CBloomFilter FilterFromWire(const FilterWire& w)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    // Streaming the four fields one after another gives the same bytes as streaming a filter, so
    // any combination can be fed in, including oversized ones.
    ss << w.vData << w.nHashFuncs << w.nTweak << w.nFlags;
    CBloomFilter filter;
    ss >> filter;
    // The full and empty states are not on the wire. They have to be recomputed from the bytes
    // just read, or the filter would keep those of the default filter it was read into.
    filter.UpdateEmptyFull();
    return filter;
}

// Makes a distinct item of 4 to 8 bytes for each n. The first four bytes hold n in little-endian
// order with the index added, so two different numbers cannot give the same item. Bytes(1) has 4 +
// 1 = 5 bytes: 01 01 02 03 05.
std::vector<unsigned char> Bytes(unsigned int n)
{
    std::vector<unsigned char> v(4 + n % 5);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (unsigned char)((n >> (8 * (i % 4))) + i);
    return v;
}

// The generator point and its double, compressed: valid keys without a key generator.
const CPubKey pubkey1(ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
const CPubKey pubkey2(ParseHex("02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5"));

std::vector<unsigned char> KeyIdBytes(const CPubKey& pubkey)
{
    // The key hash is held in a local so that both iterators point into the same object.
    CKeyID id = pubkey.GetID();
    return std::vector<unsigned char>(id.begin(), id.end());
}

std::vector<unsigned char> PubKeyBytes(const CPubKey& pubkey)
{
    return std::vector<unsigned char>(pubkey.begin(), pubkey.end());
}

// Builds a transaction with one input and one output. It is assembled in the mutable form because
// a CTransaction is fixed, along with its hash, once constructed.
CTransaction Tx(const COutPoint& prevout, const CScript& scriptSig, const CScript& scriptPubKey)
{
    CMutableTransaction mtx;
    mtx.vin.push_back(CTxIn(prevout, scriptSig));
    mtx.vout.push_back(CTxOut(1000, scriptPubKey));
    return CTransaction(mtx);
}

} // namespace

TEST(BloomTests, Sizing)
{
    // The constructor's two inputs, followed by the byte and function counts expected from them.
    struct Case {
        unsigned int nElements;
        double nFPRate;
        size_t nBytes;
        unsigned int nHashFuncs;
    };
    // Bits are -n x ln(rate) / (ln 2)^2, capped at 288000 and cut down to whole bytes. The
    // function count is the integer quotient of stored bits and elements, times ln 2, cut down and
    // capped at 50. For 1000 elements at 0.0001, 19170 bits become 2396 bytes, or 19168 bits;
    // 19168 / 1000 = 19, and 19 x 0.693 = 13.17 gives 13.
    const Case cases[] = {
        {1000, 0.0001, 2396, 13},        // 19170 bits
        {1000000, 0.0001, 36000, 0},     // capped bytes; 288000 / 1000000 = 0
        {20000, 0.0001, 36000, 9},       // capped bytes; 14 x ln 2
        {10, 0.000001, 35, 19},          // 287 bits
        {1, 1e-30, 17, 50},              // 94 functions capped
        {1, 0.5, 0, 0},                  // 1 bit: no whole byte
        {10, 1.0, 0, 0},                 // a rate of 1 needs no bits
        {10, 2.0, 0, 0},                 // nor does a rate above it
        {4000000000u, 1e-300, 36000, 0}, // far beyond 32 bits before the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nElements << " " << c.nFPRate);
        CBloomFilter filter(c.nElements, c.nFPRate, 77, BLOOM_UPDATE_ALL);
        FilterWire w = ReadWire(filter);
        EXPECT_EQ(w.vData.size(), c.nBytes);
        // A new filter starts with no bit set, whatever its size.
        EXPECT_EQ(w.vData, std::vector<unsigned char>(c.nBytes, 0));
        EXPECT_EQ(w.nHashFuncs, c.nHashFuncs);
        EXPECT_EQ(w.nTweak, 77u);
        EXPECT_EQ(w.nFlags, BLOOM_UPDATE_ALL);
        EXPECT_TRUE(filter.IsWithinSizeConstraints());
    }
}

TEST(BloomTests, WireFormAndBitPositions)
{
    // All four bytes differ, so a wrong byte order would show up in the hex comparison below.
    const unsigned int nTweak = 0x12345678;
    CBloomFilter filter(10, 0.01, nTweak, BLOOM_UPDATE_P2PUBKEY_ONLY);
    const std::vector<unsigned char> vKey = ParseHex("99108ad8ed9bb6274d3980bab5a85c048f0950c8");
    filter.insert(vKey);

    FilterWire w = ReadWire(filter);
    ASSERT_EQ(w.vData.size(), 11u); // 95 bits
    ASSERT_EQ(w.nHashFuncs, 5u);     // 88 / 10 = 8, x ln 2
    // Hash function i is MurmurHash3 seeded i x 0xFBA4C795 + tweak; bit n is bit n & 7 of byte n >> 3.
    std::vector<unsigned char> vExpected(11, 0);
    for (unsigned int i = 0; i < 5; i++) {
        // The product wraps modulo 2^32, which is part of the definition of the seed. The modulus
        // is the 88 bits actually stored, not the 95 computed before rounding down to bytes. A
        // position of 20, for example, is byte 2 with mask 0x10.
        unsigned int n = MurmurHash3(i * 0xFBA4C795 + nTweak, vKey) % 88;
        vExpected[n >> 3] |= 1 << (n & 7);
    }
    EXPECT_EQ(w.vData, vExpected);

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << filter;
    // In order: the vector's length 11 as a one-byte compact size, the bit array, the function
    // count and the tweak as little-endian 32-bit values, and the flags byte.
    EXPECT_EQ(HexStr(ss.begin(), ss.end()), "0b" + HexStr(vExpected) + "05000000" "78563412" "02");

    // Read back as from a peer, it matches the same way.
    CBloomFilter filterRead = FilterFromWire(w);
    EXPECT_TRUE(filterRead.contains(vKey));
    EXPECT_TRUE(filterRead.IsWithinSizeConstraints());
}

TEST(BloomTests, InsertedItemsMatchOthersRarely)
{
    // These arguments give 359 bytes and 9 hash functions, and the 200 inserts below fill the
    // filter exactly to its intended load.
    CBloomFilter filter(200, 0.001, 5, BLOOM_UPDATE_NONE);
    for (unsigned int n = 0; n < 200; n++)
        filter.insert(Bytes(n));
    // A Bloom filter may match too much but must not miss an inserted item, so this check has no
    // tolerance.
    for (unsigned int n = 0; n < 200; n++)
        EXPECT_TRUE(filter.contains(Bytes(n))) << n;
    int nFalsePositives = 0;
    // The range starts above the inserted numbers and Bytes gives distinct items, so each hit here
    // is a false positive.
    for (unsigned int n = 1000; n < 21000; n++)
        nFalsePositives += filter.contains(Bytes(n));
    // 0.001 of 20000 expected; a broken hash or bit layout is far above.
    EXPECT_LT(nFalsePositives, 100);

    // Another tweak gives other bits for the same items.
    CBloomFilter filter2(200, 0.001, 6, BLOOM_UPDATE_NONE);
    filter2.insert(Bytes(1));
    // Same size, rate and item as filter2, so the tweak is the only possible cause of a difference
    // in the bits.
    CBloomFilter filter3(200, 0.001, 5, BLOOM_UPDATE_NONE);
    filter3.insert(Bytes(1));
    EXPECT_NE(ReadWire(filter2).vData, ReadWire(filter3).vData);
}

TEST(BloomTests, OutpointAndHashForms)
{
    uint256 hash("b4749f017444b051c44dfd2720e88f314ff94f3dd6d56d40ef65854fcd7fff6b");
    COutPoint outpoint(hash, 3);

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << outpoint;
    std::vector<unsigned char> vOutpoint(ss.begin(), ss.end());
    // 32 bytes of transaction hash followed by a 4-byte output index.
    ASSERT_EQ(vOutpoint.size(), 36u);
    EXPECT_EQ(HexStr(vOutpoint.end() - 4, vOutpoint.end()), "03000000");
    std::vector<unsigned char> vHash(hash.begin(), hash.end());

    {
        // The tiny rate gives 280 bits and 19 functions, which makes an accidental match on the
        // negative checks very unlikely. With a fixed tweak the outcome is also the same on each
        // run.
        CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        filter.insert(outpoint);
        EXPECT_TRUE(filter.contains(vOutpoint));
        EXPECT_TRUE(filter.contains(outpoint));
        // The index is part of the key: another output of the same transaction does not match, and
        // neither does the bare transaction hash.
        EXPECT_FALSE(filter.contains(COutPoint(hash, 4)));
        EXPECT_FALSE(filter.contains(hash));
    }
    {
        CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        // The opposite direction: inserting the serialized bytes must set the same bits as
        // inserting the outpoint itself.
        filter.insert(vOutpoint);
        EXPECT_TRUE(filter.contains(outpoint));
    }
    {
        CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        filter.insert(hash);
        // A hash is keyed by its 32 bytes in memory order, which is the reverse of the hex text it
        // was built from.
        EXPECT_TRUE(filter.contains(vHash));
        EXPECT_TRUE(filter.contains(hash));
        EXPECT_FALSE(filter.contains(outpoint));
    }
}

TEST(BloomTests, DefaultFilterMatchesEverything)
{
    // A default filter has no bytes and counts as full, so lookups succeed without any hashing.
    CBloomFilter filter;
    FilterWire w = ReadWire(filter);
    EXPECT_TRUE(w.vData.empty());
    EXPECT_EQ(w.nHashFuncs, 0u);
    EXPECT_EQ(w.nTweak, 0u);
    EXPECT_EQ(w.nFlags, 0);

    CTransaction tx = Tx(COutPoint(uint256(1), 0), CScript(), CScript() << OP_TRUE);
    EXPECT_TRUE(filter.contains(Bytes(1)));
    EXPECT_TRUE(filter.contains(uint256(7)));
    EXPECT_TRUE(filter.IsRelevantAndUpdate(tx));
    // Inserting into a full filter must leave it alone; there is no bit array here to set bits in.
    filter.insert(Bytes(1));
    filter.insert(COutPoint(uint256(1), 0));
    EXPECT_TRUE(ReadWire(filter).vData.empty());
    EXPECT_TRUE(filter.IsWithinSizeConstraints());
}

TEST(BloomTests, ClearMatchesNothingUntilInserted)
{
    CBloomFilter filter(100, 0.01, 0, BLOOM_UPDATE_ALL);
    filter.insert(Bytes(1));
    // Taken before clear() so that the next check also proves that clearing zeroes the bytes
    // without shrinking the array.
    const size_t nBytes = ReadWire(filter).vData.size();
    filter.clear();
    EXPECT_EQ(ReadWire(filter).vData, std::vector<unsigned char>(nBytes, 0));
    EXPECT_FALSE(filter.contains(Bytes(1)));
    EXPECT_FALSE(filter.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), CScript(), CScript())));
    // The insert has to end the empty state as well as set bits. If that state stayed, the next
    // lookup would still answer false.
    filter.insert(Bytes(2));
    EXPECT_TRUE(filter.contains(Bytes(2)));
    EXPECT_FALSE(filter.contains(Bytes(1)));
}

TEST(BloomTests, SizeConstraintsOfReceivedFilters)
{
    // Both limits are inclusive and must hold together: 36000 bytes with 50 functions passes, and
    // one more of either fails.
    struct Case {
        size_t nBytes;
        unsigned int nHashFuncs;
        bool fWithin;
    };
    const Case cases[] = {
        {36000, 50, true},
        {36001, 50, false},
        {36000, 51, false},
        {0, 0, true},
        {1, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBytes << " " << c.nHashFuncs);
        FilterWire w;
        // 0x5a has both set and clear bits, so any filter here that has bytes is neither full nor
        // empty.
        w.vData.assign(c.nBytes, 0x5a);
        w.nHashFuncs = c.nHashFuncs;
        EXPECT_EQ(FilterFromWire(w).IsWithinSizeConstraints(), c.fWithin);
    }
}

TEST(BloomTests, UpdateEmptyFull)
{
    // No bytes: full and empty at once, and full wins.
    FilterWire w;
    // The same w serves the later blocks, which replace only its bytes, so the filters there use
    // 10 hash functions too.
    w.nHashFuncs = 10;
    CBloomFilter filterNone = FilterFromWire(w);
    EXPECT_TRUE(filterNone.contains(Bytes(1)));
    EXPECT_TRUE(filterNone.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), CScript(), CScript())));
    // Read over a sized filter and never flagged, it has hash functions but no bits: it must
    // neither divide by its zero bit count nor miss.
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << w.vData << w.nHashFuncs << w.nTweak << w.nFlags;
        // A sized filter is needed as the target, since a default one already counts as full and
        // would never reach the case described above.
        CBloomFilter filterUnchecked(10, 0.01, 0, BLOOM_UPDATE_ALL);
        ss >> filterUnchecked;
        filterUnchecked.insert(Bytes(1));
        EXPECT_TRUE(filterUnchecked.contains(Bytes(1)));
        EXPECT_TRUE(filterUnchecked.contains(Bytes(2)));
    }

    // All-zero bytes: empty until something is inserted.
    w.vData.assign(100, 0);
    CBloomFilter filterZero = FilterFromWire(w);
    EXPECT_FALSE(filterZero.contains(Bytes(1)));
    EXPECT_FALSE(filterZero.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), CScript(), CScript())));
    filterZero.insert(Bytes(1));
    EXPECT_TRUE(filterZero.contains(Bytes(1)));
    // Bytes(1) set at most 10 of the 800 bits, and another item matches only if all of its
    // positions fall on those.
    EXPECT_FALSE(filterZero.contains(Bytes(2)));

    // All bits set: full, and inserting changes nothing.
    w.vData.assign(100, 0xff);
    CBloomFilter filterFull = FilterFromWire(w);
    EXPECT_TRUE(filterFull.contains(Bytes(3)));
    filterFull.insert(Bytes(3));
    // Each bit is already set, so the array must come back unchanged.
    EXPECT_EQ(ReadWire(filterFull).vData, w.vData);

    // Mixed bytes: neither.
    w.vData.assign(100, 0);
    // Sets 8 of 800 bits, so the filter must be treated as neither full nor empty and its bits
    // really have to be tested.
    w.vData[50] = 0xff;
    CBloomFilter filterMixed = FilterFromWire(w);
    // Asks only that at least one of the three misses. A filter wrongly flagged as full would
    // match them all, while by chance each item would need all 10 positions to fall in one byte
    // out of 100.
    EXPECT_FALSE(filterMixed.contains(Bytes(4)) && filterMixed.contains(Bytes(5)) && filterMixed.contains(Bytes(6)));
}

TEST(BloomTests, RelevanceThroughHashOutputsAndInputs)
{
    const CScript scriptP2PKH = GetScriptForDestination(pubkey1.GetID());
    // The input pushes the whole second key, while the output holds only the hash of the first.
    // The cases below rely on that difference.
    const CTransaction tx = Tx(COutPoint(uint256(11), 2), CScript() << PubKeyBytes(pubkey2), scriptP2PKH);

    struct Case {
        const char* pszName;
        std::vector<unsigned char> vInserted;
        bool fRelevant;
    };
    CDataStream ssPrevout(SER_NETWORK, PROTOCOL_VERSION);
    ssPrevout << COutPoint(uint256(11), 2);
    // Matching works on the transaction hash, the spent outpoint and single pushed data items. The
    // second key's hash therefore fails, although the key itself is pushed, and so does the
    // complete output script.
    const Case cases[] = {
        {"transaction hash", std::vector<unsigned char>(tx.GetHash().begin(), tx.GetHash().end()), true},
        {"output key hash", KeyIdBytes(pubkey1), true},
        {"signature-script key", PubKeyBytes(pubkey2), true},
        {"spent outpoint", std::vector<unsigned char>(ssPrevout.begin(), ssPrevout.end()), true},
        {"unrelated key hash", KeyIdBytes(pubkey2), false},
        {"output script as a whole", std::vector<unsigned char>(scriptP2PKH.begin(), scriptP2PKH.end()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new filter for each case, so a match can come only from the one item inserted.
        CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        filter.insert(c.vInserted);
        EXPECT_EQ(filter.IsRelevantAndUpdate(tx), c.fRelevant);
    }
}

TEST(BloomTests, EmptyPushNeverMatches)
{
    CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_ALL);
    filter.insert(std::vector<unsigned char>());
    // Guards the final check: the filter does hold the empty item, so a false result there means
    // that empty pushes were skipped, not that the lookup missed.
    ASSERT_TRUE(filter.contains(std::vector<unsigned char>()));
    CTransaction tx = Tx(COutPoint(uint256(1), 0), CScript() << OP_0 << std::vector<unsigned char>(), CScript() << OP_0 << OP_0);
    EXPECT_FALSE(filter.IsRelevantAndUpdate(tx));
}

TEST(BloomTests, UnparseableScriptEndsItsWalk)
{
    const std::vector<unsigned char> vKeyId = KeyIdBytes(pubkey1);
    // The key hash is pushed before the broken part, so the walk tests it before it has to stop.
    CScript scriptGoodThenBad = CScript() << vKeyId;
    scriptGoodThenBad.push_back(OP_PUSHDATA1);
    scriptGoodThenBad.push_back(0xff); // announces 255 bytes that are not there
    CScript scriptBadThenGood;
    scriptBadThenGood.push_back(0x30); // a 48-byte push swallowing what follows
    // This adds only 21 bytes, a length byte and the 20-byte hash, so the 48-byte push runs past
    // the end and the hash is never seen as an item of its own.
    scriptBadThenGood << vKeyId;

    CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_NONE);
    filter.insert(vKeyId);
    // The first two checks put the scripts in the output and the last two in the input. With
    // BLOOM_UPDATE_NONE the first match adds nothing that could influence the later ones.
    EXPECT_TRUE(filter.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), CScript(), scriptGoodThenBad)));
    EXPECT_FALSE(filter.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), CScript(), scriptBadThenGood)));
    EXPECT_TRUE(filter.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), scriptGoodThenBad, CScript())));
    EXPECT_FALSE(filter.IsRelevantAndUpdate(Tx(COutPoint(uint256(1), 0), scriptBadThenGood, CScript())));
}

TEST(BloomTests, UpdateModesDecideWhetherSpendsMatchLater)
{
    const std::vector<unsigned char> vKeyId = KeyIdBytes(pubkey1);
    const std::vector<unsigned char> vPubKey = PubKeyBytes(pubkey1);
    const CScript scriptP2PKH = GetScriptForDestination(pubkey1.GetID());
    const CScript scriptP2PK = CScript() << vPubKey << OP_CHECKSIG;
    // One of two keys suffices here, and only pubkey1 is inserted, so a match on a single key of
    // the multisig has to count.
    const CScript scriptMultisig = GetScriptForMultisig(1, {pubkey1, pubkey2});

    struct Case {
        const char* pszName;
        unsigned char nFlags;
        CScript scriptPubKey;
        std::vector<unsigned char> vInserted;
        bool fSpendMatches;
    };
    // The funding transaction matches in every case; the mode decides only whether its outpoint is
    // then added. P2PUBKEY_ONLY adds it for bare keys and bare multisig but not for a key hash. In
    // the high-bits case, 0x80 set beside BLOOM_UPDATE_ALL must behave like that mode alone.
    const Case cases[] = {
        {"all, key hash", BLOOM_UPDATE_ALL, scriptP2PKH, vKeyId, true},
        {"none, key hash", BLOOM_UPDATE_NONE, scriptP2PKH, vKeyId, false},
        {"mode 3 acts as none", 3, scriptP2PKH, vKeyId, false},
        {"high bits ignored", 0x80 | BLOOM_UPDATE_ALL, scriptP2PKH, vKeyId, true},
        {"p2pubkey only, key hash", BLOOM_UPDATE_P2PUBKEY_ONLY, scriptP2PKH, vKeyId, false},
        {"p2pubkey only, bare key", BLOOM_UPDATE_P2PUBKEY_ONLY, scriptP2PK, vPubKey, true},
        {"p2pubkey only, bare multisig", BLOOM_UPDATE_P2PUBKEY_ONLY, scriptMultisig, vPubKey, true},
        {"none, bare key", BLOOM_UPDATE_NONE, scriptP2PK, vPubKey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CBloomFilter filter(10, 0.000001, 0, c.nFlags);
        filter.insert(c.vInserted);

        CMutableTransaction mtx;
        mtx.vin.push_back(CTxIn(COutPoint(uint256(1), 0)));
        // It also puts the matching output at index 1, so an outpoint inserted with a wrong index
        // would be noticed.
        mtx.vout.push_back(CTxOut(1, CScript() << OP_TRUE)); // output 0 does not match
        mtx.vout.push_back(CTxOut(2, c.scriptPubKey));
        CTransaction txFunding(mtx);
        // This call does the work under test: on a match it may insert the outpoint of output 1.
        // It has to run before the spend is examined.
        EXPECT_TRUE(filter.IsRelevantAndUpdate(txFunding));

        // Spent only through the outpoint: nothing else in it concerns the filter.
        CTransaction txSpend = Tx(COutPoint(txFunding.GetHash(), 1), CScript() << OP_TRUE, CScript() << OP_TRUE);
        EXPECT_EQ(filter.IsRelevantAndUpdate(txSpend), c.fSpendMatches);
        EXPECT_EQ(filter.contains(COutPoint(txFunding.GetHash(), 1)), c.fSpendMatches);
        // Only the output that matched may be added, not each output of the transaction.
        EXPECT_FALSE(filter.contains(COutPoint(txFunding.GetHash(), 0)));
    }
}
