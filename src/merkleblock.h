#ifndef TOLVA_MERKLEBLOCK_H
#define TOLVA_MERKLEBLOCK_H

// Filtered blocks for light peers: a block header with a partial merkle tree proving which of
// the block's transactions matched the peer's bloom filter, with as few hashes as possible.

#include "primitives/block.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <utility>
#include <vector>

class CBloomFilter;

/**
 * A depth-first walk over the merkle tree of a block's transactions. vBits holds one flag per
 * visited node (set: the node is or is an ancestor of a matched transaction); vHash holds the
 * hashes of the nodes where the walk stopped. Built from the transaction hashes and match flags,
 * or read from a peer and checked by ExtractMatches, which never throws. A plain value.
 */
class CPartialMerkleTree
{
protected:
    unsigned int nTransactions;
    std::vector<bool> vBits;
    std::vector<uint256> vHash;
    // Set by extraction when the tree turns out malformed; memory only.
    bool fBad;

    /** Width of level nHeight (0 = the transactions). */
    unsigned int CalcTreeWidth(int nHeight) const { return (nTransactions + (1 << nHeight) - 1) >> nHeight; }

    /** Hash of the node at (nHeight, pos), computed from the transaction hashes. */
    uint256 CalcHash(int nHeight, unsigned int pos, const std::vector<uint256>& vTxid);

    /** Appends the flags and stop hashes of the subtree at (nHeight, pos). */
    void TraverseAndBuild(int nHeight, unsigned int pos, const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);

    /**
     * Consumes flags and hashes for the subtree at (nHeight, pos) and returns its hash; matched
     * leaves go to vMatch. Running out of either sets fBad and returns zero.
     */
    uint256 TraverseAndExtract(int nHeight, unsigned int pos, unsigned int& nBitsUsed, unsigned int& nHashUsed, std::vector<uint256>& vMatch);

public:
    /** The tree for the hashes vTxid with match flags vMatch; both must have the same length. */
    CPartialMerkleTree(const std::vector<uint256>& vTxid, const std::vector<bool>& vMatch);
    /** An empty tree, marked bad. */
    CPartialMerkleTree();

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nTransactions);
        READWRITE(vHash);
        // The flags travel packed eight to a byte, least significant bit first.
        std::vector<unsigned char> vBytes;
        if (ser_action.ForRead()) {
            READWRITE(vBytes);
            vBits.resize(vBytes.size() * 8);
            for (unsigned int p = 0; p < vBits.size(); p++)
                vBits[p] = (vBytes[p / 8] & (1 << (p % 8))) != 0;
            fBad = false;
        } else {
            vBytes.resize((vBits.size() + 7) / 8);
            for (unsigned int p = 0; p < vBits.size(); p++)
                vBytes[p / 8] |= vBits[p] << (p % 8);
            READWRITE(vBytes);
        }
    }

    /**
     * Checks the tree and returns its merkle root, filling vMatch with the matched transaction
     * hashes in block order. Returns zero for a malformed tree (too many or no transactions, flags
     * or hashes running out or left over); vMatch must then not be used.
     */
    uint256 ExtractMatches(std::vector<uint256>& vMatch);

    unsigned int GetNumTransactions() const { return nTransactions; }
};

/**
 * A block answered as a filtered block: its header and the partial merkle tree of the
 * transactions that matched the filter. vMatchedTxn (memory only) lists the matches as
 * (index in the block, hash) in block order, so the caller can send the transactions after it.
 */
class CMerkleBlock
{
public:
    CBlockHeader header;
    CPartialMerkleTree txn;

    std::vector<std::pair<unsigned int, uint256>> vMatchedTxn;

    /** Tests every transaction of block with filter, which may insert outpoints (its update mode). */
    CMerkleBlock(const CBlock& block, CBloomFilter& filter);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(header);
        READWRITE(txn);
    }
};

#endif // TOLVA_MERKLEBLOCK_H
