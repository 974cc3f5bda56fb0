/*
 * Builds a merkle block, a block header with a partial merkle tree of the transactions a bloom
 * filter matches, and reads such a tree back. Building walks the tree depth first from the root,
 * storing one flag per visited node and a hash where the walk stops. Extraction repeats the same
 * walk, consuming flags and hashes in that order, so both recursions must visit nodes identically.
 * The extracted root is only computed here; comparing it with a header's is up to the caller.
 */
#include "merkleblock.h"

#include "bloom.h"
#include "hash.h"

// Beyond this many transactions a block could not fit the largest message, so the claim is false.
static const unsigned int MAX_FILTERED_TRANSACTIONS = 16666;

CMerkleBlock::CMerkleBlock(const CBlock& block, CBloomFilter& filter)
{
    header = block.GetBlockHeader();

    std::vector<bool> vMatch;
    std::vector<uint256> vHashes;
    vMatch.reserve(block.vtx.size());
    vHashes.reserve(block.vtx.size());

    for (unsigned int i = 0; i < block.vtx.size(); i++) {
        const uint256& hash = block.vtx[i].GetHash();
        // Testing can change the filter, so transactions are tested once each, in block order.
        if (filter.IsRelevantAndUpdate(block.vtx[i])) {
            vMatch.push_back(true);
            vMatchedTxn.push_back(std::make_pair(i, hash));
        } else {
            vMatch.push_back(false);
        }
        vHashes.push_back(hash);
    }

    txn = CPartialMerkleTree(vHashes, vMatch);
}

static uint256 HashPair(const uint256& left, const uint256& right)
{
    return Hash(left.begin(), left.end(), right.begin(), right.end());
}

uint256 CPartialMerkleTree::CalcHash(int nHeight, unsigned int pos, const std::vector<uint256>& vTxid)
{
    if (nHeight == 0)
        return vTxid[pos];
    uint256 left = CalcHash(nHeight - 1, pos * 2, vTxid);
    uint256 right;
    // The last node of an odd level is paired with itself.
    if (pos * 2 + 1 < CalcTreeWidth(nHeight - 1))
        right = CalcHash(nHeight - 1, pos * 2 + 1, vTxid);
    else
        right = left;
    return HashPair(left, right);
}

// With three transactions and only index 2 matching, the walk starts at height 2 and gives flags
// 1, 0, 1, 1 and two hashes: the parent of 0 and 1, then transaction 2.
void CPartialMerkleTree::TraverseAndBuild(int nHeight, unsigned int pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
{
    bool fParentOfMatch = false;
    // The range is cut at nTransactions because the rightmost subtree may be incomplete.
    for (unsigned int p = pos << nHeight; p < ((pos + 1) << nHeight) && p < nTransactions; p++)
        fParentOfMatch |= vMatch[p];
    vBits.push_back(fParentOfMatch);
    if (nHeight == 0 || !fParentOfMatch) {
        vHash.push_back(CalcHash(nHeight, pos, vTxid));
    } else {
        TraverseAndBuild(nHeight - 1, pos * 2, vTxid, vMatch);
        if (pos * 2 + 1 < CalcTreeWidth(nHeight - 1))
            TraverseAndBuild(nHeight - 1, pos * 2 + 1, vTxid, vMatch);
    }
}

uint256 CPartialMerkleTree::TraverseAndExtract(int nHeight, unsigned int pos, unsigned int& nBitsUsed, unsigned int& nHashUsed, std::vector<uint256>& vMatch)
{
    // Running out of flags or hashes sets fBad and returns a null hash; the recursion still
    // unwinds, so the result means nothing until fBad is checked.
    if (nBitsUsed >= vBits.size()) {
        fBad = true;
        return uint256();
    }
    bool fParentOfMatch = vBits[nBitsUsed++];
    if (nHeight == 0 || !fParentOfMatch) {
        if (nHashUsed >= vHash.size()) {
            fBad = true;
            return uint256();
        }
        const uint256& hash = vHash[nHashUsed++];
        // A set flag above the leaves only means "descend"; at height 0 it marks a match.
        if (nHeight == 0 && fParentOfMatch)
            vMatch.push_back(hash);
        return hash;
    }
    uint256 left = TraverseAndExtract(nHeight - 1, pos * 2, nBitsUsed, nHashUsed, vMatch);
    uint256 right;
    if (pos * 2 + 1 < CalcTreeWidth(nHeight - 1))
        right = TraverseAndExtract(nHeight - 1, pos * 2 + 1, nBitsUsed, nHashUsed, vMatch);
    else
        right = left;
    return HashPair(left, right);
}

CPartialMerkleTree::CPartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch)
    : nTransactions(vTxid.size()), fBad(false)
{
    vBits.clear();
    vHash.clear();
    // No transactions, no tree: an empty one that extracts to nothing.
    if (vTxid.empty())
        return;

    // Three transactions give height 2; a single one gives 0, its hash being the root.
    int nHeight = 0;
    while (CalcTreeWidth(nHeight) > 1)
        nHeight++;

    TraverseAndBuild(nHeight, 0, vTxid, vMatch);
}

CPartialMerkleTree::CPartialMerkleTree() : nTransactions(0), fBad(true)
{
}

// A null result means failure or an empty tree. vMatch may then already hold hashes from a partial
// walk, so callers must check the root first.
uint256 CPartialMerkleTree::ExtractMatches(std::vector<uint256>& vMatch)
{
    vMatch.clear();
    if (nTransactions == 0)
        return uint256();
    if (nTransactions > MAX_FILTERED_TRANSACTIONS)
        return uint256();
    // Every transaction has at most one hash, and every hash needs a flag of its own.
    if (vHash.size() > nTransactions)
        return uint256();
    if (vBits.size() < vHash.size())
        return uint256();

    int nHeight = 0;
    while (CalcTreeWidth(nHeight) > 1)
        nHeight++;

    unsigned int nBitsUsed = 0, nHashUsed = 0;
    uint256 hashMerkleRoot = TraverseAndExtract(nHeight, 0, nBitsUsed, nHashUsed, vMatch);
    if (fBad)
        return uint256();
    // Flags beyond the last used byte, or unused hashes, mean the sender built another tree.
    if ((nBitsUsed + 7) / 8 != (vBits.size() + 7) / 8)
        return uint256();
    if (nHashUsed != vHash.size())
        return uint256();
    return hashMerkleRoot;
}
