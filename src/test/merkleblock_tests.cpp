#include "merkleblock.h"

#include "bloom.h"
#include "hash.h"
#include "primitives/block.h"
#include "pubkey.h"
#include "random.h"
#include "script/standard.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Opens the tree's fields so that tests can inspect and damage them. */
class CPartialMerkleTreeTester : public CPartialMerkleTree
{
public:
    using CPartialMerkleTree::CPartialMerkleTree;
    using CPartialMerkleTree::nTransactions;
    using CPartialMerkleTree::vBits;
    using CPartialMerkleTree::vHash;

    CPartialMerkleTreeTester(const CPartialMerkleTree& tree) : CPartialMerkleTree(tree) {}
};

uint256 HashPair(const uint256& a, const uint256& b)
{
    return Hash(a.begin(), a.end(), b.begin(), b.end());
}

/** The merkle root level by level, the last hash of an odd level paired with itself. */
uint256 RootOf(std::vector<uint256> vLevel)
{
    while (vLevel.size() > 1) {
        std::vector<uint256> vNext;
        for (size_t i = 0; i < vLevel.size(); i += 2)
            vNext.push_back(HashPair(vLevel[i], vLevel[std::min(i + 1, vLevel.size() - 1)]));
        vLevel = vNext;
    }
    return vLevel[0];
}

std::vector<uint256> TxHashes(unsigned int n)
{
    std::vector<uint256> v;
    for (unsigned int i = 0; i < n; i++)
        v.push_back(Hash((const unsigned char*)&i, (const unsigned char*)&i + sizeof(i)));
    return v;
}

std::string Hex(const CPartialMerkleTree& tree)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tree;
    return HexStr(ss.begin(), ss.end());
}

CPartialMerkleTreeTester RoundTrip(const CPartialMerkleTree& tree)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tree;
    CPartialMerkleTreeTester treeRead;
    ss >> treeRead;
    EXPECT_TRUE(ss.empty());
    return treeRead;
}

std::string HashHex(const uint256& h)
{
    return HexStr(h.begin(), h.end());
}

} // namespace

TEST(MerkleBlockTests, SmallTreesOfKnownShape)
{
    const std::vector<uint256> vTx1 = TxHashes(1);
    {
        CPartialMerkleTreeTester tree(CPartialMerkleTree(vTx1, {true}));
        EXPECT_EQ(tree.vBits, std::vector<bool>({true}));
        EXPECT_EQ(tree.vHash, vTx1);
        EXPECT_EQ(Hex(tree), "01000000" "01" + HashHex(vTx1[0]) + "01" "01");
        std::vector<uint256> vMatch;
        EXPECT_EQ(tree.ExtractMatches(vMatch), vTx1[0]);
        EXPECT_EQ(vMatch, vTx1);
    }
    {
        CPartialMerkleTreeTester tree(CPartialMerkleTree(vTx1, {false}));
        EXPECT_EQ(tree.vBits, std::vector<bool>({false}));
        EXPECT_EQ(tree.vHash, vTx1);
        EXPECT_EQ(Hex(tree), "01000000" "01" + HashHex(vTx1[0]) + "01" "00");
        std::vector<uint256> vMatch;
        EXPECT_EQ(tree.ExtractMatches(vMatch), vTx1[0]);
        EXPECT_TRUE(vMatch.empty());
    }
    {
        // Three transactions, the third matching: root 1, left subtree 0, right subtree 1, leaf 1.
        const std::vector<uint256> vTx3 = TxHashes(3);
        CPartialMerkleTreeTester tree(CPartialMerkleTree(vTx3, {false, false, true}));
        EXPECT_EQ(tree.vBits, std::vector<bool>({true, false, true, true}));
        ASSERT_EQ(tree.vHash.size(), 2u);
        EXPECT_EQ(tree.vHash[0], HashPair(vTx3[0], vTx3[1]));
        EXPECT_EQ(tree.vHash[1], vTx3[2]);
        EXPECT_EQ(Hex(tree), "03000000" "02" + HashHex(tree.vHash[0]) + HashHex(vTx3[2]) + "01" "0d");
        std::vector<uint256> vMatch;
        EXPECT_EQ(tree.ExtractMatches(vMatch), RootOf(vTx3));
        EXPECT_EQ(vMatch, std::vector<uint256>({vTx3[2]}));
    }
    {
        // Nothing matching: one flag and the root.
        const std::vector<uint256> vTx5 = TxHashes(5);
        CPartialMerkleTreeTester tree(CPartialMerkleTree(vTx5, std::vector<bool>(5, false)));
        EXPECT_EQ(tree.vBits, std::vector<bool>({false}));
        EXPECT_EQ(tree.vHash, std::vector<uint256>({RootOf(vTx5)}));
        std::vector<uint256> vMatch;
        EXPECT_EQ(tree.ExtractMatches(vMatch), RootOf(vTx5));
        EXPECT_TRUE(vMatch.empty());
    }
}

TEST(MerkleBlockTests, BuildThenExtractGivesRootAndMatches)
{
    seed_insecure_rand(true);
    std::vector<unsigned int> vSizes;
    for (unsigned int n = 1; n <= 70; n++)
        vSizes.push_back(n);
    for (unsigned int n : {100u, 127u, 128u, 129u, 1000u, 4095u, 16666u})
        vSizes.push_back(n);

    for (unsigned int nTx : vSizes) {
        const std::vector<uint256> vTxid = TxHashes(nTx);
        const uint256 hashRoot = RootOf(vTxid);
        // Match patterns: none, all, the first, the last, then sparse and dense random ones.
        for (int nPattern = 0; nPattern < 6; nPattern++) {
            SCOPED_TRACE(testing::Message() << nTx << " transactions, pattern " << nPattern);
            std::vector<bool> vMatch(nTx, nPattern == 1);
            if (nPattern == 2)
                vMatch.front() = true;
            if (nPattern == 3)
                vMatch.back() = true;
            for (unsigned int i = 0; nPattern >= 4 && i < nTx; i++)
                vMatch[i] = insecure_rand() % (nPattern == 4 ? 16 : 2) == 0;
            std::vector<uint256> vExpected;
            for (unsigned int i = 0; i < nTx; i++)
                if (vMatch[i])
                    vExpected.push_back(vTxid[i]);

            CPartialMerkleTree tree(vTxid, vMatch);
            EXPECT_EQ(tree.GetNumTransactions(), nTx);
            CPartialMerkleTreeTester treeRead = RoundTrip(tree);
            EXPECT_LE(treeRead.vHash.size(), nTx);
            std::vector<uint256> vExtracted;
            ASSERT_EQ(treeRead.ExtractMatches(vExtracted), hashRoot);
            ASSERT_EQ(vExtracted, vExpected);

            // Another traversal gives the same answer (no state kept between calls).
            ASSERT_EQ(treeRead.ExtractMatches(vExtracted), hashRoot);
            ASSERT_EQ(vExtracted, vExpected);
        }
    }
}

TEST(MerkleBlockTests, TamperedTreesExtractToZero)
{
    const std::vector<uint256> vTxid = TxHashes(13);
    std::vector<bool> vMatch(13, false);
    vMatch[2] = vMatch[9] = vMatch[12] = true;
    const CPartialMerkleTreeTester treeGood(CPartialMerkleTree(vTxid, vMatch));
    const size_t nBitsUsed = treeGood.vBits.size();
    ASSERT_NE(nBitsUsed % 8, 0u); // room for padding flags in the last byte

    struct Case {
        const char* pszName;
        void (*damage)(CPartialMerkleTreeTester&);
    };
    const Case cases[] = {
        {"no transactions", [](CPartialMerkleTreeTester& t) { t.nTransactions = 0; }},
        {"16667 transactions", [](CPartialMerkleTreeTester& t) { t.nTransactions = 16667; }},
        {"a flag byte beyond those used", [](CPartialMerkleTreeTester& t) { t.vBits.resize(((t.vBits.size() + 7) / 8) * 8 + 8, false); }},
        {"a hash left over", [](CPartialMerkleTreeTester& t) { t.vHash.push_back(uint256(1)); }},
        {"a hash missing", [](CPartialMerkleTreeTester& t) { t.vHash.pop_back(); }},
        {"flags missing", [](CPartialMerkleTreeTester& t) { t.vBits.resize(t.vBits.size() - 1); }},
        {"no flags", [](CPartialMerkleTreeTester& t) { t.vBits.clear(); }},
        {"more hashes than transactions", [](CPartialMerkleTreeTester& t) { t.nTransactions = t.vHash.size() - 1; }},
        {"every flag set", [](CPartialMerkleTreeTester& t) { t.vBits.assign(t.vBits.size(), true); }},
        {"first flag clear", [](CPartialMerkleTreeTester& t) { t.vBits[0] = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPartialMerkleTreeTester tree(treeGood);
        c.damage(tree);
        std::vector<uint256> vExtracted;
        EXPECT_EQ(tree.ExtractMatches(vExtracted), uint256());
    }

    // Flags left over inside the last used byte are accepted, whatever their value.
    CPartialMerkleTreeTester treePadded(treeGood);
    treePadded.vBits.resize(((nBitsUsed + 7) / 8) * 8, true);
    std::vector<uint256> vExtracted;
    EXPECT_EQ(treePadded.ExtractMatches(vExtracted), RootOf(vTxid));
    EXPECT_EQ(vExtracted.size(), 3u);

    // A changed hash still extracts, but to a root that is not the block's.
    CPartialMerkleTreeTester treeChanged(treeGood);
    treeChanged.vHash[0] = uint256(5);
    EXPECT_NE(treeChanged.ExtractMatches(vExtracted), RootOf(vTxid));

    // The default tree and one read from garbage are rejected.
    CPartialMerkleTree treeDefault;
    EXPECT_EQ(treeDefault.ExtractMatches(vExtracted), uint256());
    EXPECT_TRUE(vExtracted.empty());
    CDataStream ss(ParseHex("ffffffff" "00" "00"), SER_NETWORK, PROTOCOL_VERSION);
    CPartialMerkleTree treeGarbage;
    ss >> treeGarbage;
    EXPECT_EQ(treeGarbage.ExtractMatches(vExtracted), uint256());
}

TEST(MerkleBlockTests, FilteredBlockFromBloomFilter)
{
    const CPubKey pubkey(ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
    const CKeyID keyid = pubkey.GetID();

    CBlock block;
    block.nVersion = 3;
    block.hashPrevBlock = uint256(77);
    block.nTime = 1500000000;
    block.nBits = 0x1e0ffff0;
    block.nNonce = 42;
    for (unsigned int i = 0; i < 6; i++) {
        CMutableTransaction mtx;
        mtx.vin.push_back(CTxIn(COutPoint(uint256(100 + i), i)));
        mtx.vout.push_back(CTxOut(1000 + i, CScript() << OP_TRUE));
        if (i == 3)
            mtx.vout[0].scriptPubKey = GetScriptForDestination(keyid);
        if (i == 4) // spends the output of transaction 3 within the same block
            mtx.vin[0].prevout = COutPoint(block.vtx[3].GetHash(), 0);
        block.vtx.push_back(CTransaction(mtx));
    }
    block.hashMerkleRoot = block.BuildMerkleTree();

    CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_ALL);
    filter.insert(block.vtx[1].GetHash());
    filter.insert(std::vector<unsigned char>(keyid.begin(), keyid.end()));

    CMerkleBlock merkleBlock(block, filter);
    EXPECT_EQ(merkleBlock.header.GetHash(), block.GetHash());
    ASSERT_EQ(merkleBlock.vMatchedTxn.size(), 3u);
    const unsigned int vExpectedIndex[] = {1, 3, 4};
    std::vector<uint256> vExpected;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(merkleBlock.vMatchedTxn[i].first, vExpectedIndex[i]);
        EXPECT_EQ(merkleBlock.vMatchedTxn[i].second, block.vtx[vExpectedIndex[i]].GetHash());
        vExpected.push_back(block.vtx[vExpectedIndex[i]].GetHash());
    }
    // The filter learnt the matched output.
    EXPECT_TRUE(filter.contains(COutPoint(block.vtx[3].GetHash(), 0)));

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << merkleBlock;
    CDataStream ssHeader(SER_NETWORK, PROTOCOL_VERSION);
    ssHeader << block.GetBlockHeader();
    ASSERT_EQ(ssHeader.size(), 80u);
    ASSERT_GT(ss.size(), 84u);
    EXPECT_EQ(std::string(ss.begin(), ss.begin() + 80), ssHeader.str());
    EXPECT_EQ(HexStr(ss.begin() + 80, ss.begin() + 84), "06000000");
    CPartialMerkleTreeTester tree(merkleBlock.txn);
    EXPECT_EQ(ss.size(), 80u + 4 + 1 + 32 * tree.vHash.size() + 1 + (tree.vBits.size() + 7) / 8);

    CBlockHeader headerRead;
    ss >> headerRead;
    CPartialMerkleTree treeRead;
    ss >> treeRead;
    EXPECT_EQ(headerRead.GetHash(), block.GetHash());
    std::vector<uint256> vExtracted;
    EXPECT_EQ(treeRead.ExtractMatches(vExtracted), block.hashMerkleRoot);
    EXPECT_EQ(vExtracted, vExpected);

    // Without the update mode the spend in transaction 4 is not found.
    CBloomFilter filterNone(10, 0.000001, 0, BLOOM_UPDATE_NONE);
    filterNone.insert(std::vector<unsigned char>(keyid.begin(), keyid.end()));
    CMerkleBlock merkleBlockNone(block, filterNone);
    ASSERT_EQ(merkleBlockNone.vMatchedTxn.size(), 1u);
    EXPECT_EQ(merkleBlockNone.vMatchedTxn[0].first, 3u);
}

TEST(MerkleBlockTests, AnEmptyTransactionListGivesAnEmptyTree)
{
    CBlock block;
    CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_ALL);
    CMerkleBlock merkleBlock(block, filter);
    EXPECT_EQ(merkleBlock.txn.GetNumTransactions(), 0u);
    EXPECT_TRUE(merkleBlock.vMatchedTxn.empty());
    std::vector<uint256> vMatched;
    EXPECT_EQ(merkleBlock.txn.ExtractMatches(vMatched), uint256());
    EXPECT_TRUE(vMatched.empty());

    const std::vector<uint256> vNone;
    CPartialMerkleTree tree(vNone, std::vector<bool>{});
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tree;
    EXPECT_EQ(HexStr(ss.begin(), ss.end()), "000000000000");
}
