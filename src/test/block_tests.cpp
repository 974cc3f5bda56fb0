/*
 * Exercises block primitives by building small transactions and blocks in memory and comparing
 * them with values worked out separately in the tests. The helpers at the top produce
 * transactions, keys and blocks, and the two stream helpers turn a block into bytes and back. The
 * tests then follow a block through its merkle tree, header hash, serialized form and signature. A
 * block from BlockOf has neither a merkle root nor a cached tree until BuildMerkleTree or
 * GetMerkleBranch runs, and several tests depend on that empty starting state.
 */
#include "primitives/block.h"

#include "crypto/quark.h"
#include "hash.h"
#include "key.h"
#include "keystore.h"
#include "script/standard.h"
#include "streams.h"
#include "version.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Gives each lock time its own transaction hash, because the value enters the input, the output
// amount and nLockTime. The offset of 1000 keeps the spent hash non-zero even for MakeTx(0). With
// a single output the result does not pass for a coin stake, which the signature table needs.
CTransaction MakeTx(uint32_t nLockTime)
{
    CMutableTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout = COutPoint(uint256(nLockTime + 1000), 0);
    tx.vout.resize(1);
    tx.vout[0].nValue = nLockTime;
    tx.nLockTime = nLockTime;
    return tx;
}

// The null prevout is what marks the transaction as a coinbase. The script is a parameter because
// SignBlock looks at the coinbase output of a proof-of-work block.
CTransaction MakeCoinbase(const CScript& scriptOut)
{
    CMutableTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout.SetNull();
    tx.vin[0].scriptSig = CScript() << 1 << OP_0;
    tx.vout.resize(1);
    tx.vout[0].nValue = 0;
    tx.vout[0].scriptPubKey = scriptOut;
    return tx;
}

// Has the shape that makes a block proof of stake when this transaction comes second: a real
// input, an empty first output as the marker, and the payment in the second output. The key that
// must sign the block is taken from that second script.
CTransaction MakeCoinStake(const CScript& scriptStake)
{
    CMutableTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout = COutPoint(uint256(42), 1);
    tx.vout.resize(2);
    tx.vout[0].nValue = 0;
    tx.vout[0].scriptPubKey.clear();
    tx.vout[1].nValue = 100 * COIN;
    tx.vout[1].scriptPubKey = scriptStake;
    return tx;
}

// Fills the 32 secret bytes with n, so the same n gives the same key in each run. n must not be 0,
// since an all-zero secret is not a valid secp256k1 key.
CKey MakeKey(unsigned char n, bool fCompressed = true)
{
    std::vector<unsigned char> secret(32, n);
    CKey key;
    key.SetFromBytes(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

// Joins two tree nodes as the merkle tree does, hashing the left bytes followed by the right ones.
// Swapping the arguments gives a different parent.
uint256 H(const uint256& a, const uint256& b)
{
    return Hash(a.begin(), a.end(), b.begin(), b.end());
}

// Leaves the header at its defaults, so hashMerkleRoot stays zero and vMerkleTree stays empty.
// Callers that need a root must build it themselves.
CBlock BlockOf(const std::vector<CTransaction>& vtx)
{
    CBlock block;
    block.vtx = vtx;
    return block;
}

std::vector<unsigned char> Serialized(const CBlock& block)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// Reads into a block that already holds a payee and three signature bytes, so a reader that skips
// resetting a member leaves visible leftovers. The stream must also end exactly where the block
// does.
CBlock ReadBlock(const std::vector<unsigned char>& vch)
{
    CDataStream ss(vch, SER_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    block.payee = CScript() << OP_1; // a reader must start from a null block
    block.vchBlockSig = {1, 2, 3};
    ss >> block;
    EXPECT_TRUE(ss.empty());
    return block;
}

/** A proof-of-stake block: a coinbase with no output value and a coin stake paying scriptStake. */
CBlock StakeBlock(const CScript& scriptStake)
{
    CBlock block = BlockOf({MakeCoinbase(CScript()), MakeCoinStake(scriptStake)});
    block.nTime = 1600000000;
    block.nBits = 0x1e0ffff0;
    // Besides returning the root, this call fills vMerkleTree, and the copy test counts on a tree
    // that is already there.
    block.hashMerkleRoot = block.BuildMerkleTree();
    return block;
}
} // namespace

TEST(block_tests, MerkleRootsOfSmallTrees)
{
    std::vector<CTransaction> vtx;
    for (uint32_t i = 0; i < 7; i++)
        vtx.push_back(MakeTx(i));
    // The leaf hashes are kept apart from the blocks, so the expected roots below come from H
    // alone and not from the code under test.
    std::vector<uint256> t;
    for (const CTransaction& tx : vtx)
        t.push_back(tx.GetHash());

    // Odd elements pair with themselves at every level.
    const uint256 h01 = H(t[0], t[1]), h23 = H(t[2], t[3]), h45 = H(t[4], t[5]), h66 = H(t[6], t[6]);
    const struct {
        size_t nTx;
        uint256 root;
    } cases[] = {
        {0, uint256()},
        {1, t[0]},
        {2, h01},
        {3, H(h01, H(t[2], t[2]))},
        {7, H(H(h01, h23), H(h45, h66))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nTx);
        CBlock block = BlockOf(std::vector<CTransaction>(vtx.begin(), vtx.begin() + c.nTx));
        // Starts as true so that the check below fails unless BuildMerkleTree itself writes false.
        bool fMutated = true;
        EXPECT_EQ(block.BuildMerkleTree(&fMutated), c.root);
        EXPECT_FALSE(fMutated);
        for (size_t i = 0; i < c.nTx; i++) {
            // The bits of the index, lowest first, tell on which side each branch hash goes. For
            // index 4 of 7 (binary 100), t[4] is the left part of H(t[4], t[5]), that result is
            // the left part of H(h45, h66), and then it becomes the right part of the root.
            std::vector<uint256> branch = block.GetMerkleBranch(i);
            EXPECT_EQ(CBlock::CheckMerkleBranch(t[i], branch, i), c.root) << "index " << i;
        }
        // With one transaction the leaf is already the root, so there is nothing to combine it
        // with.
        if (c.nTx == 1) {
            EXPECT_TRUE(block.GetMerkleBranch(0).empty());
        }
    }
    // Index -1 stands for a transaction that is not in a block; the result is zero even though a
    // branch is supplied.
    EXPECT_EQ(CBlock::CheckMerkleBranch(t[0], {t[1]}, -1), uint256());
}

TEST(block_tests, BranchBuildsTheTreeWhenEmpty)
{
    CBlock block = BlockOf({MakeTx(1), MakeTx(2), MakeTx(3)});
    EXPECT_TRUE(block.vMerkleTree.empty());
    std::vector<uint256> branch = block.GetMerkleBranch(2);
    // Three leaves shrink to two nodes and then to one, so the branch has one hash for each of two
    // levels. The assertion stops the test before branch[0] is read from a shorter vector.
    ASSERT_EQ(branch.size(), 2u);
    EXPECT_EQ(branch[0], block.vtx[2].GetHash()); // paired with itself
    // The tree is stored with the leaves first and the root last, so back() is the root that
    // GetMerkleBranch has just built.
    EXPECT_EQ(CBlock::CheckMerkleBranch(block.vtx[2].GetHash(), branch, 2), block.vMerkleTree.back());
}

TEST(block_tests, DuplicatedLastPairIsAMutation)
{
    std::vector<CTransaction> v;
    for (uint32_t i = 0; i < 6; i++)
        v.push_back(MakeTx(i));
    const auto Root = [](const std::vector<CTransaction>& vtx, bool& fMutated) {
        return BlockOf(vtx).BuildMerkleTree(&fMutated);
    };
    // A level that ends in two equal hashes has the same parent as an odd level whose last hash is
    // paired with itself. So {0, 1, 2, 2} and {0, 1, 2} both give H(h01, H(t2, t2)), and the flag
    // is what tells them apart. {0, 0} has no shorter twin listed, because its root H(t0, t0)
    // differs from t0, the root of a single transaction.
    const struct {
        std::vector<CTransaction> vtx;
        std::vector<CTransaction> vtxSameRoot; // the shorter list the mutation imitates, if any
        bool fMutated;
    } cases[] = {
        {{v[0], v[1], v[2], v[2]}, {v[0], v[1], v[2]}, true},
        {{v[0], v[0]}, {}, true},
        // A duplicated pair one level up: the level above ends in two equal hashes.
        {{v[0], v[1], v[2], v[3], v[4], v[5], v[4], v[5]}, {v[0], v[1], v[2], v[3], v[4], v[5]}, true},
        {{v[0], v[1], v[1]}, {}, false}, // equal hashes, but not the level's last pair
        {{v[0], v[0], v[1], v[2]}, {}, false},
    };
    for (size_t n = 0; n < sizeof(cases) / sizeof(cases[0]); n++) {
        SCOPED_TRACE(n);
        // Set to the opposite of the expected answer, so a flag that is never written shows up as
        // a failure in both directions.
        bool fMutated = !cases[n].fMutated;
        uint256 root = Root(cases[n].vtx, fMutated);
        EXPECT_EQ(fMutated, cases[n].fMutated);
        EXPECT_NE(root, uint256()); // the root is still returned
        // The shorter list must give the same root and yet not be flagged, which shows that the
        // odd element's normal self-pairing is not taken for a mutation.
        if (!cases[n].vtxSameRoot.empty()) {
            bool fShortMutated = true;
            EXPECT_EQ(Root(cases[n].vtxSameRoot, fShortMutated), root);
            EXPECT_FALSE(fShortMutated);
        }
    }
}

TEST(block_tests, HeaderHashIsQuarkOfTheSerializedHeader)
{
    CBlockHeader header;
    EXPECT_EQ(header.nVersion, 5);
    header.nVersion = 0x01020304;
    header.hashPrevBlock = uint256("0x1111111111111111111111111111111111111111111111111111111111111122");
    header.hashMerkleRoot = uint256("0x3333333333333333333333333333333333333333333333333333333333333344");
    header.nTime = 0x55667788;
    header.nBits = 0x1e0ffff0;
    header.nNonce = 0xdeadbeef;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << header;
    // Version 4, previous hash 32, merkle root 32, then time, bits and nonce at 4 each: 80 bytes.
    // The checks below index the first and last of them, so a wrong size ends the test here.
    ASSERT_EQ(ss.size(), 80u);
    EXPECT_EQ((unsigned char)ss[0], 0x04); // little-endian
    // The last byte is the high byte of the nonce 0xdeadbeef, which pins both the byte order and
    // the nonce's place at the end.
    EXPECT_EQ((unsigned char)ss[79], 0xde);
    std::vector<unsigned char> vch(ss.begin(), ss.end());
    EXPECT_EQ(header.GetHash(), HashQuark(vch.begin(), vch.end()));
    CBlock block(header);
    block.vtx.push_back(MakeTx(1));
    EXPECT_EQ(block.GetHash(), header.GetHash()); // transactions do not enter the hash
}

// The hash of the header's present fields, computed afresh through the serializer.
uint256 FreshHash(const CBlockHeader& header)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    // The parameter type is CBlockHeader, so a CBlock passed in is written as its header alone,
    // without transactions or signature.
    ss << header;
    std::vector<unsigned char> vch(ss.begin(), ss.end());
    return HashQuark(vch.begin(), vch.end());
}

TEST(block_tests, CachedHeaderHashFollowsEveryFieldChange)
{
    CBlock block;
    block.nTime = 1000;
    block.nBits = 0x207fffff;
    block.vtx.push_back(MakeTx(1));
    block.hashMerkleRoot = block.BuildMerkleTree();
    // The first call computes the hash. The comparison with FreshHash checks its value, and the
    // repeated call checks that a cached answer is the same.
    const uint256 hashFirst = block.GetHash();
    EXPECT_EQ(hashFirst, FreshHash(block));
    EXPECT_EQ(block.GetHash(), hashFirst);

    // Each field, changed in place as a miner or a reader does, gives the new bytes' hash, and
    // changing it back gives the first hash again.
    const std::vector<std::function<void(CBlockHeader&, bool)>> vChanges = {
        [](CBlockHeader& h, bool f) { h.nNonce = f ? 1 : 0; },
        [](CBlockHeader& h, bool f) { h.nTime = f ? 1001 : 1000; },
        [](CBlockHeader& h, bool f) { h.nBits = f ? 0x1e0ffff0 : 0x207fffff; },
        [](CBlockHeader& h, bool f) { h.nVersion = f ? 4 : CBlockHeader::CURRENT_VERSION; },
        [](CBlockHeader& h, bool f) { *h.hashPrevBlock.begin() = f ? 1 : 0; },
        [](CBlockHeader& h, bool f) { *h.hashMerkleRoot.begin() ^= f ? 1 : 0; },
    };
    // Kept because the merkle root lambda only flips a bit: called with false it XORs with 0 and
    // leaves the flipped byte as it is.
    const uint256 hashMerkle = block.hashMerkleRoot;
    for (size_t i = 0; i < vChanges.size(); i++) {
        vChanges[i](block, true);
        const uint256 hashChanged = block.GetHash();
        EXPECT_NE(hashChanged, hashFirst) << "field " << i;
        EXPECT_EQ(hashChanged, FreshHash(block)) << "field " << i;
        vChanges[i](block, false);
        // Puts the saved root back. The other five lambdas have restored their own field by now,
        // and for them this assignment changes nothing.
        block.hashMerkleRoot = hashMerkle;
        EXPECT_EQ(block.GetHash(), hashFirst) << "field " << i;
    }

    // The miner's loop: every nonce is hashed afresh.
    for (uint32_t n = 0; n < 20; n++) {
        block.nNonce = n;
        ASSERT_EQ(block.GetHash(), FreshHash(block));
    }

    // A copy carries the hash and follows its own changes; reading into a used object hashes
    // the bytes read.
    CBlock copy = block;
    EXPECT_EQ(copy.GetHash(), block.GetHash());
    copy.nNonce++;
    EXPECT_EQ(copy.GetHash(), FreshHash(copy));
    EXPECT_NE(copy.GetHash(), block.GetHash());
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    // The copy already holds a hash for its own nonce. Reading new fields over it must not let
    // that earlier hash answer for them.
    ss >> copy;
    EXPECT_EQ(copy.GetHash(), block.GetHash());
    EXPECT_EQ(block.GetBlockHeader().GetHash(), block.GetHash());

    // A known hash is taken only for the bytes it was given with.
    CBlockHeader header = block.GetBlockHeader();
    // 42 is plainly not the Quark hash of these bytes, so getting it back shows that the known
    // hash was used without computing. Raising the nonce then makes the header hash itself again.
    header.SetKnownHash(uint256(42));
    EXPECT_EQ(header.GetHash(), uint256(42));
    header.nNonce++;
    EXPECT_EQ(header.GetHash(), FreshHash(header));
}

TEST(block_tests, SignatureSerializedOnlyForProofOfStake)
{
    const CKey key = MakeKey(7);
    const CScript scriptP2PK = CScript() << ToByteVector(key.GetPubKey()) << OP_CHECKSIG;

    const struct {
        const char* pszName;
        CBlock block;
        bool fProofOfStake;
    } cases[] = {
        {"coinbase only", BlockOf({MakeCoinbase(scriptP2PK)}), false},
        {"two, second not a coin stake", BlockOf({MakeCoinbase(scriptP2PK), MakeTx(1)}), false},
        {"proof of stake", StakeBlock(scriptP2PK), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CBlock block = c.block;
        EXPECT_EQ(block.IsProofOfStake(), c.fProofOfStake);
        EXPECT_EQ(block.IsProofOfWork(), !c.fProofOfStake);
        // The bytes need not verify here; their length is what matters. All three blocks get a
        // signature, so the proof-of-work rows show that it is left out when written.
        block.vchBlockSig = std::vector<unsigned char>(71, 0x30);
        std::vector<unsigned char> vch = Serialized(block);

        CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
        ssTx << block.vtx;
        // The transactions are streamed by themselves to learn their size, and the 80 header bytes
        // are added. A proof-of-stake block then takes 1 length byte and 71 signature bytes more,
        // 72 in total.
        const size_t nWithout = 80 + ssTx.size();
        EXPECT_EQ(vch.size(), c.fProofOfStake ? nWithout + 1 + 71 : nWithout);
        EXPECT_EQ(GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION), vch.size());

        CBlock read = ReadBlock(vch);
        EXPECT_EQ(read.GetHash(), block.GetHash());
        ASSERT_EQ(read.vtx.size(), block.vtx.size());
        // For proof of work the result must be empty although ReadBlock put three bytes there
        // beforehand, so the reader has to clear the member even when the stream has no signature.
        EXPECT_EQ(read.vchBlockSig, c.fProofOfStake ? block.vchBlockSig : std::vector<unsigned char>());
        EXPECT_TRUE(read.payee.empty());
        EXPECT_TRUE(read.vMerkleTree.empty());
        EXPECT_EQ(Serialized(read), c.fProofOfStake ? vch : Serialized(read));
    }
}

TEST(block_tests, NullBlockAndCopies)
{
    CBlock block = StakeBlock(CScript() << OP_1);
    block.payee = CScript() << OP_2;
    block.vchBlockSig = {1};
    CBlock copy(block);
    EXPECT_EQ(copy.payee, block.payee);
    // A copy also takes members that are not part of the written block, such as payee and the
    // cached tree, whereas a block read from a stream starts with both empty.
    EXPECT_EQ(copy.vMerkleTree, block.vMerkleTree);
    EXPECT_FALSE(copy.vMerkleTree.empty());

    // Going through the bare header keeps the hash but drops the transactions.
    CBlock fromHeader(block.GetBlockHeader());
    EXPECT_EQ(fromHeader.GetHash(), block.GetHash());
    EXPECT_TRUE(fromHeader.vtx.empty());

    block.SetNull();
    EXPECT_EQ(block.nVersion, CBlockHeader::CURRENT_VERSION);
    EXPECT_EQ(block.hashMerkleRoot, uint256());
    EXPECT_EQ(block.nTime, 0u);
    EXPECT_EQ(block.nBits, 0u);
    EXPECT_EQ(block.nNonce, 0u);
    EXPECT_TRUE(block.vtx.empty() && block.vchBlockSig.empty() && block.payee.empty() && block.vMerkleTree.empty());
}

TEST(block_tests, LocatorVersionFieldExceptWhenHashing)
{
    CBlockLocator locator({uint256(1), uint256(2)});
    CDataStream ssNet(SER_NETWORK, 1010000);
    ssNet << locator;
    // 4 bytes of version, 1 byte for the count and two hashes of 32 bytes make 69.
    EXPECT_EQ(ssNet.size(), 4u + 1u + 64u);
    // 1010000 is 0xf6950, so the first byte is 0x50: the version written is the stream's own.
    EXPECT_EQ((unsigned char)ssNet[0], 1010000 & 0xff);
    CBlockLocator read;
    ssNet >> read;
    EXPECT_EQ(read.vHave, locator.vHave);

    CDataStream ssHash(SER_GETHASH, PROTOCOL_VERSION);
    ssHash << locator;
    EXPECT_EQ(ssHash.size(), 1u + 64u);
    // SerializeHash must agree with the 65-byte form, which has no version field. A locator's hash
    // therefore does not change with the protocol version.
    EXPECT_EQ(SerializeHash(locator), Hash(ssHash.begin(), ssHash.end()));
}

TEST(block_tests, BlockSignatures)
{
    const CKey key = MakeKey(9);
    const CKey keyUncompressed = MakeKey(10, false);
    const CKey keyOther = MakeKey(11);
    // Holds the three keys made above. MakeKey(12) further down is left out on purpose to cover a
    // missing key.
    CBasicKeyStore keystore;
    keystore.AddKey(key);
    keystore.AddKey(keyUncompressed);
    keystore.AddKey(keyOther);

    const auto P2PK = [](const CKey& k) { return CScript() << ToByteVector(k.GetPubKey()) << OP_CHECKSIG; };
    const CScript scriptP2PKH = GetScriptForDestination(key.GetPubKey().GetID());

    // Proof of stake, pay to key: signed blocks pass; empty or foreign signatures fail.
    for (const CKey* pkey : {&key, &keyUncompressed}) {
        CBlock block = StakeBlock(P2PK(*pkey));
        EXPECT_FALSE(block.CheckBlockSignature()); // no signature yet
        ASSERT_TRUE(block.SignBlock(keystore));
        EXPECT_TRUE(block.CheckBlockSignature());
        EXPECT_TRUE(pkey->GetPubKey().Verify(block.GetHash(), block.vchBlockSig));

        CBlock tampered = block;
        // The nonce is part of the header hash, and the signature was made over the old hash.
        tampered.nNonce++;
        EXPECT_FALSE(tampered.CheckBlockSignature()); // the signature covers the header

        CBlock foreign = block;
        // This is a valid signature of the right hash, but by a key that the coin stake does not
        // pay to. It shows that the check ties the signer to the stake's output.
        ASSERT_TRUE(keyOther.Sign(block.GetHash(), foreign.vchBlockSig));
        EXPECT_FALSE(foreign.CheckBlockSignature());

        CBlock empty = block;
        empty.vchBlockSig.clear();
        EXPECT_FALSE(empty.CheckBlockSignature());
    }

    // Proof of stake to a key hash: SignBlock signs, yet the check refuses it.
    CBlock blockP2PKH = StakeBlock(scriptP2PKH);
    EXPECT_TRUE(blockP2PKH.SignBlock(keystore));
    EXPECT_FALSE(blockP2PKH.vchBlockSig.empty());
    EXPECT_FALSE(blockP2PKH.CheckBlockSignature());

    // Proof of stake to a multisig or script hash: no key to sign with.
    for (const CScript& script : {GetScriptForMultisig(1, {key.GetPubKey()}),
                                  GetScriptForDestination(CScriptID(P2PK(key))), CScript() << OP_RETURN}) {
        // Nothing has been put into vchBlockSig, so once signing fails the check has an empty
        // signature to refuse.
        CBlock block = StakeBlock(script);
        EXPECT_FALSE(block.SignBlock(keystore));
        EXPECT_FALSE(block.CheckBlockSignature());
    }

    // A key the store lacks.
    CBlock unknown = StakeBlock(P2PK(MakeKey(12)));
    EXPECT_FALSE(unknown.SignBlock(keystore));
    // A failed SignBlock must leave the signature empty.
    EXPECT_TRUE(unknown.vchBlockSig.empty());

    // Proof of work: passes only without signature bytes.
    CBlock pow = BlockOf({MakeCoinbase(scriptP2PKH), MakeTx(3)});
    EXPECT_TRUE(pow.CheckBlockSignature());
    EXPECT_FALSE(pow.SignBlock(keystore)); // no pay-to-key coinbase output
    // Signing a proof-of-work block depends on the coinbase script, so a pay-to-key output makes
    // SignBlock succeed where the key hash above did not.
    pow.vtx[0] = MakeCoinbase(P2PK(key));
    EXPECT_TRUE(pow.SignBlock(keystore));
    // The signature just made comes from the coinbase's own key and is still refused, because a
    // proof-of-work block has to carry no signature bytes at all. One arbitrary byte below fails
    // the same way, and clearing it makes the block pass again.
    EXPECT_FALSE(pow.CheckBlockSignature());
    pow.vchBlockSig = {0x00};
    EXPECT_FALSE(pow.CheckBlockSignature());
    pow.vchBlockSig.clear();
    EXPECT_TRUE(pow.CheckBlockSignature());
}

TEST(block_tests, ToStringListsHeaderTransactionsAndCachedTree)
{
    CBlock block = BlockOf({MakeTx(1)});
    block.nBits = 0x1d00ffff;
    std::string str = block.ToString();
    EXPECT_NE(str.find("CBlock(hash=" + block.GetHash().ToString() + ", ver=5, "), std::string::npos);
    EXPECT_NE(str.find("nBits=1d00ffff, nNonce=0, vtx=1)\n  "), std::string::npos);
    // An empty tree prints as the bare heading, so this also shows that neither ToString nor
    // GetHash built one.
    EXPECT_NE(str.find("\n  vMerkleTree: \n"), std::string::npos); // not built by ToString
    block.BuildMerkleTree();
    // The tree of a single transaction is one node, so the list consists of that transaction's
    // hash.
    EXPECT_NE(block.ToString().find("  vMerkleTree:  " + block.vtx[0].GetHash().ToString() + "\n"), std::string::npos);
}
