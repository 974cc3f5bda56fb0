/*
 * Turns a block's header and transactions into the hashes that identify it and the signature that
 * covers it. The header is flattened to 80 bytes, which also serve as the lookup key of a
 * mutex-guarded cache that runs HashQuark only on a miss. Transaction ids feed a flat Merkle tree,
 * from which branches are cut and later folded back to a root. Signing and checking both work on
 * the header hash, so the header fields must be final before SignBlock runs.
 */
#include "primitives/block.h"

#include "crypto/common.h"
#include "crypto/quark.h"
#include "crypto/sha256.h"
#include "hash.h"
#include "key.h"
#include "keystore.h"
#include "pubkey.h"
#include "script/sigcache.h"
#include "script/standard.h"
#include "tinyformat.h"
#include "util.h"

#include <algorithm>
#include <cstring>

// Only the source is locked, since no other thread can reach an object still under construction.
CHeaderHashCache::CHeaderHashCache(const CHeaderHashCache& other) : fValid(false)
{
    std::lock_guard<std::mutex> lock(other.cs);
    fValid = other.fValid;
    std::memcpy(vchHeader, other.vchHeader, sizeof(vchHeader));
    hash = other.hash;
}

CHeaderHashCache& CHeaderHashCache::operator=(const CHeaderHashCache& other)
{
    if (this == &other)
        return *this;
    // Goes through locals so that the two mutexes are never held together; otherwise a = b in one
    // thread and b = a in another could deadlock.
    bool fOtherValid;
    unsigned char vchOther[80];
    uint256 hashOther;
    {
        std::lock_guard<std::mutex> lock(other.cs);
        fOtherValid = other.fValid;
        std::memcpy(vchOther, other.vchHeader, sizeof(vchOther));
        hashOther = other.hash;
    }
    std::lock_guard<std::mutex> lock(cs);
    fValid = fOtherValid;
    std::memcpy(vchHeader, vchOther, sizeof(vchHeader));
    hash = hashOther;
    return *this;
}

uint256 CHeaderHashCache::Get(const unsigned char header[80]) const
{
    {
        std::lock_guard<std::mutex> lock(cs);
        // fValid is tested first because vchHeader holds nothing meaningful until a hash has been
        // stored.
        if (fValid && std::memcmp(vchHeader, header, sizeof(vchHeader)) == 0)
            return hash;
    }
    // Hashed outside the lock: two threads asking at once both compute the same value.
    const uint256 hashNew = HashQuark(header, header + 80);
    Set(header, hashNew);
    return hashNew;
}

// Bytes, hash and flag change under one lock, so a concurrent Get sees a matching pair. hashKnown
// is not recomputed here and must be the HashQuark of header.
void CHeaderHashCache::Set(const unsigned char header[80], const uint256& hashKnown) const
{
    std::lock_guard<std::mutex> lock(cs);
    std::memcpy(vchHeader, header, sizeof(vchHeader));
    hash = hashKnown;
    fValid = true;
}

void CBlockHeader::SerializeHeader(unsigned char header[80]) const
{
    // The serialized form, written out by hand: this runs once per nonce in the miner.
    WriteLE32(header, static_cast<uint32_t>(nVersion));
    // The offsets follow the field widths, 4 + 32 + 32 + 4 + 4 + 4 = 80, and must keep the order
    // of SerializationOp, or the hash would differ from that of the serialized header.
    std::memcpy(header + 4, hashPrevBlock.begin(), 32);
    std::memcpy(header + 36, hashMerkleRoot.begin(), 32);
    WriteLE32(header + 68, nTime);
    WriteLE32(header + 72, nBits);
    WriteLE32(header + 76, nNonce);
}

uint256 CBlockHeader::GetHash() const
{
    unsigned char header[80];
    SerializeHeader(header);
    return hashCache.Get(header);
}

void CBlockHeader::SetKnownHash(const uint256& hashKnown) const
{
    unsigned char header[80];
    SerializeHeader(header);
    hashCache.Set(header, hashKnown);
}

// The tree is one flat vector, leaves first and root last, with j marking where the current level
// starts. Three transactions give leaves 0 to 2, parents 3 (0 with 1) and 4 (2 with itself), and
// the root at 5. A single transaction's id is the root.
uint256 CBlock::BuildMerkleTree(bool* fMutated) const
{
    bool mutated = false;
    vMerkleTree.clear();
    vMerkleTree.reserve(vtx.size() * 2 + 16);
    for (const CTransaction& tx : vtx)
        vMerkleTree.push_back(tx.GetHash());
    // Each level's pairs go through the double SHA-256 in one call, several at a time.
    static_assert(sizeof(uint256) == 32, "tree entries are written as contiguous 32-byte hashes");
    std::vector<unsigned char> vchPairs;
    if (vtx.size() > 1)
        vchPairs.reserve(64 * ((vtx.size() + 1) / 2));
    int j = 0;
    for (int nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        const int nPairs = (nSize + 1) / 2;
        vchPairs.resize(64 * nPairs);
        for (int i = 0; i < nSize; i += 2) {
            int i2 = std::min(i + 1, nSize - 1);
            // An identical last pair gives the same root as the list without it, so a
            // block could be mutated without changing its hash; an odd last element paired
            // with itself is the normal rule and does not count.
            if (i2 == i + 1 && i2 + 1 == nSize && vMerkleTree[j + i] == vMerkleTree[j + i2])
                mutated = true;
            std::memcpy(&vchPairs[32 * i], vMerkleTree[j + i].begin(), 32);
            std::memcpy(&vchPairs[32 * i + 32], vMerkleTree[j + i2].begin(), 32);
        }
        // The level's inputs already sit in vchPairs, and the output pointer is taken only after
        // the resize, which may move the tree's storage.
        const size_t nLevelStart = vMerkleTree.size();
        vMerkleTree.resize(nLevelStart + nPairs);
        SHA256D64(vMerkleTree[nLevelStart].begin(), vchPairs.data(), nPairs);
        j += nSize;
    }
    if (fMutated)
        *fMutated = mutated;
    return (vMerkleTree.empty() ? uint256() : vMerkleTree.back());
}

std::vector<uint256> CBlock::GetMerkleBranch(int nIndex) const
{
    if (vMerkleTree.empty())
        BuildMerkleTree();
    std::vector<uint256> vMerkleBranch;
    int j = 0;
    for (int nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // Siblings differ in the lowest index bit, and the clamp makes an odd last node its own
        // sibling. For index 2 of three transactions, 2 ^ 1 = 3 is clamped to 2; the next level
        // then adds entry 3, so the branch is entries 2 and 3.
        int i = std::min(nIndex ^ 1, nSize - 1);
        vMerkleBranch.push_back(vMerkleTree[j + i]);
        nIndex >>= 1;
        j += nSize;
    }
    return vMerkleBranch;
}

uint256 CBlock::CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex)
{
    if (nIndex == -1)
        return uint256();
    for (const uint256& otherside : vMerkleBranch) {
        // A set low bit means the running hash is the right-hand child, so the sibling is hashed
        // first. An empty branch returns the leaf itself, as for a block with one transaction.
        if (nIndex & 1)
            hash = Hash(otherside.begin(), otherside.end(), hash.begin(), hash.end());
        else
            hash = Hash(hash.begin(), hash.end(), otherside.begin(), otherside.end());
        nIndex >>= 1;
    }
    return hash;
}

bool CBlock::SignBlock(const CKeyStore& keystore)
{
    std::vector<std::vector<unsigned char> > vSolutions;
    txnouttype whichType;
    CKeyID keyID;

    if (IsProofOfStake()) {
        // Output 0 of a coin stake is the empty marker, so the stake output is at index 1;
        // IsProofOfStake has established that both indices exist.
        const CTxOut& txout = vtx[1].vout[1];
        if (!Solver(txout.scriptPubKey, whichType, vSolutions))
            return false;
        if (whichType == TXOUT_PUBKEYHASH) {
            keyID = CKeyID(uint160(vSolutions[0]));
        } else if (whichType == TXOUT_PUBKEY) {
            keyID = CPubKey(vSolutions[0]).GetID();
        } else {
            LogPrintf("Sign failed\n");
            return false;
        }
    } else {
        bool fFound = false;
        if (!vtx.empty()) {
            for (const CTxOut& txout : vtx[0].vout) {
                if (!Solver(txout.scriptPubKey, whichType, vSolutions))
                    continue;
                if (whichType == TXOUT_PUBKEY) {
                    keyID = CPubKey(vSolutions[0]).GetID();
                    fFound = true;
                    break;
                }
            }
        }
        if (!fFound) {
            LogPrintf("Sign failed\n");
            return false;
        }
    }

    CKey key;
    if (!keystore.GetKey(keyID, key))
        return false;
    // The signature is not among the 80 hashed bytes, so storing it leaves the block hash
    // unchanged.
    return key.Sign(GetHash(), vchBlockSig);
}

bool CBlock::CheckBlockSignature() const
{
    if (IsProofOfWork())
        return vchBlockSig.empty();

    std::vector<std::vector<unsigned char> > vSolutions;
    txnouttype whichType;
    const CTxOut& txout = vtx[1].vout[1];
    if (!Solver(txout.scriptPubKey, whichType, vSolutions))
        return false;

    if (whichType == TXOUT_PUBKEY) {
        CPubKey pubkey(vSolutions[0]);
        if (!pubkey.IsValid())
            return false;
        if (vchBlockSig.empty())
            return false;
        // A signature verified ahead for this hash and key (the reindex's workers) counts.
        const uint256 hash = GetHash();
        // A miss here decides nothing; it falls through to the full verification below.
        if (GetSignatureCache().Get(hash, vchBlockSig, pubkey))
            return true;
        return pubkey.Verify(hash, vchBlockSig);
    }
    // A key hash cannot verify a signature, so any other stake script is refused.
    return false;
}

std::string CBlock::ToString() const
{
    std::string s;
    s += strprintf("CBlock(hash=%s, ver=%d, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, vtx=%u)\n",
                   GetHash().ToString(), nVersion, hashPrevBlock.ToString(), hashMerkleRoot.ToString(), nTime, nBits,
                   nNonce, vtx.size());
    for (const CTransaction& tx : vtx)
        s += "  " + tx.ToString() + "\n";
    // Shows the cached tree as it stands, without building it.
    s += "  vMerkleTree: ";
    for (const uint256& hash : vMerkleTree)
        s += " " + hash.ToString();
    s += "\n";
    return s;
}

void CBlock::print() const
{
    LogPrintf("%s", ToString());
}
