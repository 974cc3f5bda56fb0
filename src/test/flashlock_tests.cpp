#include "flashlock.h"

#include "blockcheck.h"
#include "keystore.h"
#include "masternode.h"
#include "masternode_fixture.h"
#include "msg_peer.h"
#include "net.h"
#include "script/sign.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "activemasternode.h"
#include "txaccept.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>


namespace {

/** Counts the completed locks the chain's hub announces (what the ZMQ lock topics publish). */
struct CLockListener : public CValidationInterface {
    std::vector<uint256> vLocked;
    void NotifyTransactionLock(const CTransaction& tx) override { vLocked.push_back(tx.GetHash()); }
};

/**
 * Twelve enabled masternodes with their keys, coins of the payer and of a victim with six
 * confirmations, and two scripted peers: "peer" delivers, "other" shows what is relayed. The
 * clock stands a minute after the tip, so the chain counts as synced.
 */
class flashlock_tests : public CMasternodeChainFixture
{
protected:
    struct CVoter {
        CKey key;
        CTxIn vin;
    };
    std::vector<CVoter> vVoters;
    CKey keyPayer, keyVictim, keyPayee;
    CBasicKeyStore keystore;
    CTransaction txFunding;
    std::unique_ptr<CScriptedPeer> peer, other;
    CLockListener listener;
    int nCompleteBefore = 0;

    void SetUp() override
    {
        CMasternodeChainFixture::SetUp();
        ClearTransactionLocks();
        keyPayer.MakeNewKey(true);
        keyVictim.MakeNewKey(true);
        keyPayee.MakeNewKey(true);
        keystore.AddKey(keyPayer);
        keystore.AddKey(keyVictim);
        txFunding = SpendPremine({CTxOut(100 * COIN, P2PKH(keyPayer)), CTxOut(100 * COIN, P2PKH(keyPayer)),
                                  CTxOut(100 * COIN, P2PKH(keyVictim))});
        for (int i = 0; i < 6; i++)
            ASSERT_TRUE(harness->MineBlock());
        SetClockAfterTip();
        for (int i = 0; i < 12; i++) {
            CVoter voter;
            voter.key.MakeNewKey(true);
            voter.vin = CTxIn(COutPoint(uint256((uint64_t)(0x7700 + i)), 1));
            CMasternode mn;
            mn.vin = voter.vin;
            mn.fSkipInputCheck = true;
            mn.pubKeyMasternode = voter.key.GetPubKey();
            mn.addr = CService("127.0.0.9", 55700 + i);
            mn.lastPing = PingAt(mn.vin, GetTime());
            ASSERT_TRUE(mnodeman.Add(mn));
            vVoters.push_back(voter);
        }
        RegisterNodeSignals(GetNodeSignals());
        peer = Connect("127.0.0.2");
        other = Connect("127.0.0.3");
        RegisterValidationInterface(&listener);
        LOCK(cs_flashlock);
        nCompleteBefore = nCompleteTXLocks;
    }
    void TearDown() override
    {
        UnregisterValidationInterface(&listener);
        peer.reset();
        other.reset();
        UnregisterNodeSignals(GetNodeSignals());
        ClearTransactionLocks();
        EmptyPool();
        CMasternodeChainFixture::TearDown();
    }

    static void EmptyPool()
    {
        std::vector<uint256> vHashes;
        mempool.queryHashes(vHashes);
        for (const uint256& hash : vHashes) {
            CTransaction tx;
            std::list<CTransaction> removed;
            if (mempool.lookup(hash, tx))
                mempool.remove(tx, removed, true);
        }
    }

    static CScript P2PKH(const CKey& key) { return GetScriptForDestination(key.GetPubKey().GetID()); }

    void SetClockAfterTip(int64_t nSeconds = 60) { SetMockTime(harness->Tip()->GetBlockTime() + nSeconds); }

    std::unique_ptr<CScriptedPeer> Connect(const std::string& strIP)
    {
        std::unique_ptr<CScriptedPeer> p(new CScriptedPeer(strIP, true));
        p->Handshake();
        return p;
    }

    /** Output n of the funding transaction (0, 1: the payer's; 2: the victim's) to the payee, less nFee. */
    CMutableTransaction Pay(uint32_t n, CAmount nFee = COIN / 100, CAmount nOut = 0)
    {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(txFunding.GetHash(), n)));
        tx.vout.push_back(CTxOut(nOut ? nOut : txFunding.vout[n].nValue - nFee, P2PKH(keyPayee)));
        EXPECT_TRUE(SignSignature(keystore, txFunding, tx, 0, SIGHASH_ALL));
        return tx;
    }

    static CConsensusVote Vote(const CVoter& voter, const uint256& txHash, int nHeight)
    {
        CConsensusVote vote;
        vote.vinMasternode = voter.vin;
        vote.txHash = txHash;
        vote.nBlockHeight = nHeight;
        std::string strError;
        EXPECT_TRUE(VeilmixSigner.SignMessage(vote.GetSignatureMessage(), strError, vote.vchSig, voter.key));
        return vote;
    }

    /** The voters in rank order at nHeight. */
    std::vector<const CVoter*> Ranked(int nHeight)
    {
        std::vector<const CVoter*> v;
        for (const std::pair<int, CMasternode>& rank : mnodeman.GetMasternodeRanks(nHeight, MIN_FLASHLOCK_PROTO_VERSION))
            for (const CVoter& voter : vVoters)
                if (voter.vin == rank.second.vin) v.push_back(&voter);
        EXPECT_EQ(vVoters.size(), v.size());
        return v;
    }

    template <typename T>
    void Deliver(const std::string& strCommand, const T& obj)
    {
        peer->Send(strCommand, obj);
        peer->PumpAll();
    }

    /** Inventory items of the type queued for "other" since the last call. */
    std::vector<uint256> TakeRelayed(int nType)
    {
        std::vector<uint256> v;
        LOCK(other->pnode->cs_inventory);
        for (const CInv& inv : other->pnode->vInventoryToSend)
            if (inv.type == nType) v.push_back(inv.hash);
        other->pnode->vInventoryToSend.clear();
        other->pnode->setInventoryKnown.clear();
        return v;
    }

    int LockHeight(const uint256& hash)
    {
        LOCK(cs_flashlock);
        std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(hash);
        return it == mapTxLocks.end() ? -1 : it->second.nBlockHeight;
    }
    int Signatures(const uint256& hash)
    {
        LOCK(cs_flashlock);
        std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(hash);
        return it == mapTxLocks.end() ? -100 : it->second.CountSignatures();
    }
    bool LockedTo(const COutPoint& out, const uint256& hash)
    {
        LOCK(cs_flashlock);
        std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(out);
        return it != mapLockedInputs.end() && it->second == hash;
    }
    size_t LockedCount()
    {
        LOCK(cs_flashlock);
        return mapLockedInputs.size();
    }
    size_t VoteCount()
    {
        LOCK(cs_flashlock);
        return mapTxLockVote.size();
    }

    /** Sends the request of tx and the votes of the first nVotes ranked voters at its lock height. */
    void RequestAndVote(const CTransaction& tx, int nVotes)
    {
        Deliver("fl", tx);
        const int nHeight = LockHeight(tx.GetHash());
        ASSERT_GT(nHeight, 0);
        const std::vector<const CVoter*> vRanked = Ranked(nHeight);
        for (int i = 0; i < nVotes; i++)
            Deliver("txlvote", Vote(*vRanked[i], tx.GetHash(), nHeight));
    }

    bool PoolAccepts(const CTransaction& tx, CValidationState& state)
    {
        LOCK(cs_main);
        bool fMissing = false;
        return AcceptToMemoryPool(mempool, state, tx, false, &fMissing);
    }
};

TEST(flashlock_vote_tests, identity_signed_text_and_wire_form)
{
    // The identity is a sum modulo 2^256 of the collateral outpoint and the transaction hash.
    const uint256 MAX = ~uint256(0);
    const struct {
        uint256 hashPrev;
        uint32_t n;
        uint256 txHash;
        uint256 identity;
    } cases[] = {
        {uint256(1), 2, uint256(3), uint256(6)},
        {MAX, 1, uint256(0), uint256(0)},
        {MAX, 0xffffffff, MAX, uint256(0xffffffff) - 2},
        {uint256(std::string("ab00")), 0, uint256(std::string("00cd")), uint256(std::string("abcd"))},
    };
    for (const auto& c : cases) {
        CConsensusVote vote;
        vote.vinMasternode = CTxIn(COutPoint(c.hashPrev, c.n));
        vote.txHash = c.txHash;
        vote.nBlockHeight = 7;
        EXPECT_EQ(c.identity, vote.GetHash()) << c.hashPrev.ToString() << " " << c.n;
        // Neither the height nor the signature is part of it.
        CConsensusVote other = vote;
        other.nBlockHeight = 8;
        other.vchSig.assign(65, 1);
        EXPECT_EQ(vote.GetHash(), other.GetHash());
    }

    CConsensusVote vote;
    vote.txHash = uint256(std::string("1f"));
    const struct {
        int nHeight;
        const char* pszTail;
    } heights[] = {{0, "0"}, {120, "120"}, {-5, "-5"}, {2147483647, "2147483647"}};
    for (const auto& h : heights) {
        vote.nBlockHeight = h.nHeight;
        EXPECT_EQ(std::string(62, '0') + "1f" + h.pszTail, vote.GetSignatureMessage());
    }

    // A default vote: null input, zero hash, empty signature.
    const CConsensusVote empty;
    EXPECT_TRUE(empty.vinMasternode.prevout.IsNull());
    EXPECT_EQ(0xffffffffu, empty.vinMasternode.nSequence);
    EXPECT_TRUE(empty.vchSig.empty());

    // Wire order: hash, input, signature, height (little-endian).
    vote.vinMasternode = CTxIn(COutPoint(uint256(std::string("02")), 3));
    vote.vchSig = {0xaa, 0xbb};
    vote.nBlockHeight = 0x01020304;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << vote;
    const std::vector<unsigned char> v(ss.begin(), ss.end());
    ASSERT_EQ(32u + 32 + 4 + 1 + 4 + 1 + 2 + 4, v.size());
    EXPECT_EQ(0x1f, v[0]);
    EXPECT_EQ(0x02, v[32]);
    EXPECT_EQ(3, v[64]);
    EXPECT_EQ(0, v[68]);                                     // empty script
    EXPECT_EQ(0xff, v[69]);                                  // sequence
    EXPECT_EQ(2, v[73]);                                     // signature length
    EXPECT_EQ(0xaa, v[74]);
    EXPECT_EQ(std::vector<unsigned char>({4, 3, 2, 1}), std::vector<unsigned char>(v.end() - 4, v.end()));
    CConsensusVote back;
    ss >> back;
    EXPECT_EQ(vote.GetHash(), back.GetHash());
    EXPECT_EQ(vote.vchSig, back.vchSig);
    EXPECT_EQ(vote.nBlockHeight, back.nBlockHeight);
}

TEST(flashlock_vote_tests, signatures_counted_at_the_lock_height_only)
{
    CTransactionLock lock;
    CConsensusVote vote;
    vote.nBlockHeight = 50;
    for (int i = 0; i < 3; i++)
        lock.AddSignature(vote);
    vote.nBlockHeight = 51;
    lock.AddSignature(vote);
    EXPECT_EQ(-1, lock.CountSignatures()); // no height yet
    lock.nBlockHeight = 50;
    EXPECT_EQ(3, lock.CountSignatures());
    lock.nBlockHeight = 51;
    EXPECT_EQ(1, lock.CountSignatures());
}

TEST_F(flashlock_tests, request_checks)
{
    const CTransaction txFee = Pay(0);
    EXPECT_TRUE(IsFLTXValid(txFee)); // exactly 0.01 TLX
    EXPECT_FALSE(IsFLTXValid(Pay(0, COIN / 100 - 1)));

    CMutableTransaction txNoOut = Pay(0);
    txNoOut.vout.clear();
    CMutableTransaction txLockTime = Pay(0);
    txLockTime.nLockTime = 1;
    EXPECT_FALSE(IsFLTXValid(txNoOut));
    EXPECT_FALSE(IsFLTXValid(txLockTime));

    // The value limit of spork 10004 (1000 TLX) is inclusive; unknown inputs skip the fee test.
    CMutableTransaction txUnknown;
    txUnknown.vin.push_back(CTxIn(COutPoint(uint256(std::string("5e")), 0)));
    txUnknown.vout.push_back(CTxOut(1000 * COIN, P2PKH(keyPayee)));
    EXPECT_TRUE(IsFLTXValid(txUnknown));
    txUnknown.vout[0].nValue++;
    EXPECT_FALSE(IsFLTXValid(txUnknown));
    // Values out of the money range, or whose sum would overflow, are refused, not added up.
    const CAmount nMax = Params().MaxMoneyOut();
    const std::vector<std::vector<CAmount>> vCases = {
        {-1}, {COIN, -COIN}, {nMax + 1}, {std::numeric_limits<CAmount>::max(), 1}, {nMax, nMax}};
    for (const std::vector<CAmount>& vValues : vCases) {
        txUnknown.vout.clear();
        for (CAmount nValue : vValues)
            txUnknown.vout.push_back(CTxOut(nValue, P2PKH(keyPayee)));
        EXPECT_FALSE(IsFLTXValid(txUnknown)) << vValues[0];
    }

    // A request with a pay-to-script-hash output is ignored whole: no lock, nothing stored.
    CMutableTransaction txScriptHash = Pay(1);
    txScriptHash.vout[0].scriptPubKey = GetScriptForDestination(CScriptID(CScript() << OP_TRUE));
    EXPECT_TRUE(SignSignature(keystore, txFunding, txScriptHash, 0, SIGHASH_ALL));
    Deliver("fl", CTransaction(txScriptHash));
    EXPECT_EQ(-1, LockHeight(txScriptHash.GetHash()));
    LOCK(cs_flashlock);
    EXPECT_TRUE(mapTxLockReq.empty());
    EXPECT_TRUE(mapTxLockReqRejected.empty());
}

TEST_F(flashlock_tests, lock_completes_on_the_sixth_vote_of_the_top_ten)
{
    const CTransaction tx = Pay(0);
    const uint256 hash = tx.GetHash();
    Deliver("fl", tx);
    EXPECT_TRUE(mempool.exists(hash));
    EXPECT_EQ(std::vector<uint256>{hash}, TakeRelayed(MSG_TX_LOCK_REQUEST));
    // The coin has 7 confirmations (6 blocks on its own): tip - 7 + 4 = its height + 3.
    int nCoinHeight;
    {
        LOCK(cs_main);
        nCoinHeight = chainActive.Height() - 6;
    }
    const int nHeight = LockHeight(hash);
    EXPECT_EQ(nCoinHeight + 3, nHeight);

    const std::vector<const CVoter*> vRanked = Ranked(nHeight);
    for (int i = 0; i < 5; i++) {
        const CConsensusVote vote = Vote(*vRanked[i], hash, nHeight);
        Deliver("txlvote", vote);
        EXPECT_EQ(std::vector<uint256>{vote.GetHash()}, TakeRelayed(MSG_TX_LOCK_VOTE));
    }
    EXPECT_EQ(5, Signatures(hash));
    EXPECT_EQ(0u, LockedCount());
    EXPECT_EQ(0, GetFLConfirmations(hash));
    EXPECT_TRUE(listener.vLocked.empty());

    Deliver("txlvote", Vote(*vRanked[9], hash, nHeight)); // the tenth counts as much as the first
    EXPECT_EQ(6, Signatures(hash));
    EXPECT_TRUE(LockedTo(tx.vin[0].prevout, hash));
    EXPECT_EQ(1u, LockedCount());
    EXPECT_EQ(nFlashlockDepth, GetFLConfirmations(hash));
    EXPECT_EQ(std::vector<uint256>{hash}, listener.vLocked);
    {
        LOCK(cs_flashlock);
        EXPECT_EQ(nCompleteBefore + 1, nCompleteTXLocks);
    }

    // A further vote is counted but completes nothing again.
    Deliver("txlvote", Vote(*vRanked[6], hash, nHeight));
    EXPECT_EQ(7, Signatures(hash));
    EXPECT_EQ(1u, listener.vLocked.size());

    // The locked coin: another spend is refused by the pool, and a block holding one by CheckBlock.
    CMutableTransaction txConflict = Pay(0, COIN);
    ASSERT_NE(hash, txConflict.GetHash());
    EmptyPool();
    CValidationState state;
    EXPECT_FALSE(PoolAccepts(txConflict, state));
    EXPECT_EQ(REJECT_BROKEN_RULE, state.GetCode());
    EXPECT_EQ("tx-lock-conflict", state.GetReason());

    CBlock blockConflict = MakeBlock(harness->Tip(), {txConflict});
    CValidationState stateBlock;
    {
        LOCK(cs_main);
        EXPECT_FALSE(CheckBlock(blockConflict, stateBlock));
    }
    EXPECT_EQ("conflicting-tx-fl", stateBlock.GetReason());
    EXPECT_FALSE(harness->MineBlock({txConflict}));
    {
        LOCK(cs_main);
        EXPECT_EQ(1u, mapRejectedBlocks.count(blockConflict.GetHash()));
        mapRejectedBlocks.clear();
    }

    // The locked transaction itself may go into a block.
    EXPECT_TRUE(harness->MineBlock({CMutableTransaction(tx)}));
}

TEST_F(flashlock_tests, votes_count_while_another_thread_holds_cs_main)
{
    const CTransaction tx = Pay(0);
    const uint256 hash = tx.GetHash();
    Deliver("fl", tx);
    const int nHeight = LockHeight(hash);
    const std::vector<const CVoter*> vRanked = Ranked(nHeight);
    for (int i = 0; i < FLASHLOCK_SIGNATURES_REQUIRED; i++) {
        // The list's block look-ups only try cs_main and otherwise read this cache.
        ClearBlockHashCache();
        // Another thread (the wallet, the desktop, a command) holds cs_main as the vote arrives.
        CSemaphore held(0);
        std::thread holder([&held] {
            LOCK(cs_main);
            held.post();
            MilliSleep(200);
        });
        held.wait();
        const CConsensusVote vote = Vote(*vRanked[i], hash, nHeight);
        Deliver("txlvote", vote);
        holder.join();
        EXPECT_EQ(std::vector<uint256>{vote.GetHash()}, TakeRelayed(MSG_TX_LOCK_VOTE)) << "vote " << i;
    }
    EXPECT_EQ(FLASHLOCK_SIGNATURES_REQUIRED, Signatures(hash));
    EXPECT_TRUE(LockedTo(tx.vin[0].prevout, hash));
}

TEST_F(flashlock_tests, refused_votes_are_neither_recorded_nor_relayed)
{
    const CTransaction tx = Pay(0);
    const uint256 hash = tx.GetHash();
    Deliver("fl", tx);
    const int nHeight = LockHeight(hash);
    const std::vector<const CVoter*> vRanked = Ranked(nHeight);
    TakeRelayed(MSG_TX_LOCK_VOTE);

    CVoter stranger;
    stranger.key.MakeNewKey(true);
    stranger.vin = CTxIn(COutPoint(uint256(std::string("88")), 0));
    CConsensusVote badSig = Vote(*vRanked[0], hash, nHeight);
    badSig.vchSig[5] ^= 1;
    CConsensusVote otherKey = Vote(*vRanked[1], hash, nHeight);
    otherKey.vchSig = Vote(*vRanked[2], hash, nHeight).vchSig;
    CConsensusVote noHeight = Vote(*vRanked[3], hash, 0);

    const struct {
        const char* pszCase;
        CConsensusVote vote;
    } cases[] = {
        {"ranked 11th", Vote(*vRanked[10], hash, nHeight)},
        {"ranked 12th", Vote(*vRanked[11], hash, nHeight)},
        {"unknown masternode", Vote(stranger, hash, nHeight)},
        {"bad signature", badSig},
        {"signed by another masternode", otherKey},
        {"no height", noHeight},
        {"height above the tip", Vote(*vRanked[4], hash, nHeight + 1000)},
    };
    for (const auto& c : cases) {
        Deliver("txlvote", c.vote);
        EXPECT_EQ(0u, VoteCount()) << c.pszCase;
        EXPECT_TRUE(TakeRelayed(MSG_TX_LOCK_VOTE).empty()) << c.pszCase;
        EXPECT_EQ(0, Signatures(hash)) << c.pszCase;
    }

    // A vote for another height is valid and relayed, but never counts for this lock.
    const std::vector<const CVoter*> vRankedOther = Ranked(nHeight - 1);
    const CConsensusVote voteOtherHeight = Vote(*vRankedOther[0], hash, nHeight - 1);
    Deliver("txlvote", voteOtherHeight);
    EXPECT_EQ(std::vector<uint256>{voteOtherHeight.GetHash()}, TakeRelayed(MSG_TX_LOCK_VOTE));
    EXPECT_EQ(0, Signatures(hash));

    // The forged copies sent first shadow nothing: the genuine votes of the same masternodes
    // (those not yet heard) complete the lock.
    int nSent = 0;
    for (const CVoter* pvoter : vRanked) {
        if (nSent == 6)
            break;
        if (pvoter->vin == vRankedOther[0]->vin)
            continue; // its identity for this transaction is taken by the other height's vote
        if (pvoter == vRanked[10] || pvoter == vRanked[11])
            continue;
        Deliver("txlvote", Vote(*pvoter, hash, nHeight));
        nSent++;
    }
    ASSERT_EQ(6, nSent);
    EXPECT_EQ(6, Signatures(hash));
    EXPECT_TRUE(LockedTo(tx.vin[0].prevout, hash));
}

TEST_F(flashlock_tests, junk_request_for_anothers_coin_freezes_nothing)
{
    // The attacker spends the victim's coin with a junk signature and a proper fee.
    CMutableTransaction txJunk;
    txJunk.vin.push_back(CTxIn(COutPoint(txFunding.GetHash(), 2), CScript() << std::vector<unsigned char>(72, 0x30)
                                                                            << ToByteVector(keyVictim.GetPubKey())));
    txJunk.vout.push_back(CTxOut(99 * COIN, P2PKH(keyPayee)));
    const uint256 hashJunk = txJunk.GetHash();
    EXPECT_TRUE(IsFLTXValid(txJunk));
    Deliver("fl", CTransaction(txJunk));
    EXPECT_FALSE(mempool.exists(hashJunk));
    EXPECT_TRUE(TakeRelayed(MSG_TX_LOCK_REQUEST).empty());
    EXPECT_EQ(0u, LockedCount());
    {
        LOCK(cs_flashlock);
        EXPECT_EQ(1u, mapTxLockReqRejected.count(hashJunk));
        EXPECT_EQ(0u, mapTxLockReq.count(hashJunk));
    }

    // Junk votes for it from every masternode change nothing either.
    const int nHeight = LockHeight(hashJunk);
    ASSERT_GT(nHeight, 0);
    for (const CVoter& voter : vVoters) {
        CConsensusVote vote = Vote(voter, hashJunk, nHeight);
        vote.vchSig[3] ^= 0x40;
        Deliver("txlvote", vote);
    }
    EXPECT_EQ(0u, LockedCount());

    // The owner's real spend goes into the pool and into a block.
    const CTransaction txOwner = Pay(2);
    CValidationState state;
    EXPECT_TRUE(PoolAccepts(txOwner, state)) << state.GetReason();
    EmptyPool();
    EXPECT_TRUE(harness->MineBlock({CMutableTransaction(txOwner)}));
}

TEST_F(flashlock_tests, votes_before_the_request_complete_when_it_arrives)
{
    const CTransaction tx = Pay(1);
    const uint256 hash = tx.GetHash();
    const int nHeight = (int)CreateNewLock(tx); // only to learn the height
    ClearTransactionLocks();
    ASSERT_GT(nHeight, 0);
    const std::vector<const CVoter*> vRanked = Ranked(nHeight);
    for (int i = 0; i < 6; i++)
        Deliver("txlvote", Vote(*vRanked[i], hash, nHeight));
    // The lock made by votes has no height yet, and no request is made up for it.
    EXPECT_EQ(0, LockHeight(hash));
    EXPECT_EQ(-1, Signatures(hash));
    EXPECT_EQ(0u, LockedCount());
    {
        LOCK(cs_flashlock);
        EXPECT_TRUE(mapTxLockReq.empty());
    }

    Deliver("fl", tx);
    EXPECT_EQ(nHeight, LockHeight(hash));
    EXPECT_EQ(6, Signatures(hash));
    EXPECT_TRUE(LockedTo(tx.vin[0].prevout, hash));
    EXPECT_EQ(std::vector<uint256>{hash}, listener.vLocked);
    // The stored request is the real one and is served as such.
    LOCK(cs_flashlock);
    ASSERT_EQ(1u, mapTxLockReq.count(hash));
    EXPECT_EQ(hash, mapTxLockReq[hash].GetHash());
}

TEST_F(flashlock_tests, locks_expire_after_an_hour)
{
    const CTransaction tx = Pay(0);
    const uint256 hash = tx.GetHash();
    const int64_t nStart = GetTime();
    RequestAndVote(tx, 6);
    ASSERT_TRUE(LockedTo(tx.vin[0].prevout, hash));
    // A request that got no lock (its input too young for one) goes at the same time.
    CMutableTransaction txYoung;
    txYoung.vin.push_back(CTxIn(COutPoint(hash, 0)));
    txYoung.vout.push_back(CTxOut(tx.vout[0].nValue - COIN / 100, P2PKH(keyPayer)));
    {
        LOCK(cs_flashlock);
        mapTxLockReq[txYoung.GetHash()] = txYoung;
    }

    const struct {
        int64_t nAfter;
        bool fKept;
    } steps[] = {{3599, true}, {3600, true}, {3601, false}};
    for (const auto& step : steps) {
        SetMockTime(nStart + step.nAfter);
        CleanTransactionLocksList();
        EXPECT_EQ(step.fKept, LockHeight(hash) > 0) << step.nAfter;
        EXPECT_EQ(step.fKept, LockedTo(tx.vin[0].prevout, hash)) << step.nAfter;
        LOCK(cs_flashlock);
        EXPECT_EQ(step.fKept, mapTxLockReq.count(hash) == 1) << step.nAfter;
        EXPECT_EQ(step.fKept ? 6u : 0u, mapTxLockVote.size()) << step.nAfter;
    }
    // The wallet-stored one was stamped at the first clean-up: it goes an hour after that.
    SetMockTime(nStart + 3599 + 3601);
    CleanTransactionLocksList();
    {
        LOCK(cs_flashlock);
        EXPECT_TRUE(mapTxLockReq.empty());
        EXPECT_TRUE(mapTxLocks.empty());
    }

    // The coin is free again.
    EmptyPool();
    CValidationState state;
    EXPECT_TRUE(PoolAccepts(Pay(0, COIN), state)) << state.GetReason();
}

TEST_F(flashlock_tests, two_complete_locks_on_one_coin_release_it)
{
    const CTransaction txA = Pay(0);
    const CTransaction txB = Pay(0, COIN);
    RequestAndVote(txA, 6);
    ASSERT_TRUE(LockedTo(txA.vin[0].prevout, txA.GetHash()));
    // txB conflicts with the pool, so its request is refused; the network completes it anyway.
    RequestAndVote(txB, 6);
    EXPECT_EQ(0u, LockedCount());
    LOCK(cs_flashlock);
    EXPECT_EQ(GetTime(), mapTxLocks[txA.GetHash()].nExpiration);
    EXPECT_EQ(GetTime(), mapTxLocks[txB.GetHash()].nExpiration);
}

TEST_F(flashlock_tests, floods_stay_within_the_caps)
{
    const CTransaction tx = Pay(0);
    Deliver("fl", tx);
    size_t nLocksBefore;
    {
        LOCK(cs_flashlock);
        nLocksBefore = mapTxLocks.size();
    }

    // Junk votes for random transactions from known and unknown masternodes: nothing is kept.
    for (int i = 0; i < 300; i++) {
        CConsensusVote vote;
        vote.vinMasternode = i % 2 ? vVoters[i % vVoters.size()].vin : CTxIn(COutPoint(uint256((uint64_t)i), 0));
        vote.txHash = uint256((uint64_t)(1000000 + i));
        vote.nBlockHeight = LockHeight(tx.GetHash());
        vote.vchSig.assign(65, (unsigned char)i);
        peer->Send("txlvote", vote);
        if (i % 50 == 49)
            peer->PumpAll();
    }
    peer->PumpAll();
    EXPECT_EQ(0u, VoteCount());
    {
        LOCK(cs_flashlock);
        EXPECT_EQ(nLocksBefore, mapTxLocks.size());
        EXPECT_TRUE(mapUnknownVotes.empty());
    }

    // At a cap a valid vote or a refused request is not recorded, and nothing else is disturbed.
    const int nHeight = LockHeight(tx.GetHash());
    const std::vector<const CVoter*> vRanked = Ranked(nHeight);
    {
        LOCK(cs_flashlock);
        for (size_t i = 0; i < MAX_FLASHLOCK_VOTES; i++)
            mapTxLockVote[uint256((uint64_t)(5000000 + i))] = CConsensusVote();
    }
    EXPECT_FALSE(ProcessConsensusVote(nullptr, Vote(*vRanked[0], tx.GetHash(), nHeight)));
    EXPECT_EQ(MAX_FLASHLOCK_VOTES, VoteCount());
    EXPECT_EQ(0, Signatures(tx.GetHash()));

    CMutableTransaction txJunk = Pay(2);
    txJunk.vin[0].scriptSig = CScript() << OP_TRUE;
    {
        LOCK(cs_flashlock);
        for (size_t i = 0; i < MAX_FLASHLOCK_REJECTED_REQUESTS; i++)
            mapTxLockReqRejected[uint256((uint64_t)(7000000 + i))] = CTransaction();
    }
    Deliver("fl", CTransaction(txJunk));
    LOCK(cs_flashlock);
    EXPECT_EQ(MAX_FLASHLOCK_REJECTED_REQUESTS, mapTxLockReqRejected.size());
    EXPECT_EQ(0u, mapTxLockReqRejected.count(txJunk.GetHash()));
    EXPECT_EQ(0u, mapTxLocks.count(txJunk.GetHash()));
}

TEST_F(flashlock_tests, unknown_request_votes_are_rate_limited_per_masternode)
{
    // Valid votes about a transaction never requested create a lock that cannot complete here
    // and one entry per masternode in the limiter, which the clean-up forgets.
    const int nHeight = 20;
    const std::vector<const CVoter*> vRanked = Ranked(nHeight);
    const uint256 hashUnknown(std::string("feed"));
    for (int i = 0; i < 3; i++)
        Deliver("txlvote", Vote(*vRanked[i], hashUnknown, nHeight));
    EXPECT_EQ(3u, TakeRelayed(MSG_TX_LOCK_VOTE).size());
    {
        LOCK(cs_flashlock);
        EXPECT_EQ(3u, mapUnknownVotes.size());
        EXPECT_EQ(GetTime() + FLASHLOCK_UNKNOWN_VOTE_SECONDS, GetAverageVoteTime());
        EXPECT_EQ(0, mapTxLocks[hashUnknown].nBlockHeight);
    }
    SetMockTime(GetTime() + FLASHLOCK_EXPIRY_SECONDS + FLASHLOCK_UNKNOWN_VOTE_SECONDS + 1);
    CleanTransactionLocksList();
    LOCK(cs_flashlock);
    EXPECT_TRUE(mapUnknownVotes.empty());
    EXPECT_TRUE(mapTxLocks.empty());
    EXPECT_TRUE(mapTxLockVote.empty());
}

TEST_F(flashlock_tests, requests_are_ignored_in_lite_mode_and_while_the_spork_is_off)
{
    const CTransaction tx = Pay(0);
    const struct {
        const char* pszCase;
        bool fLite;
        int64_t nSporkValue;
    } cases[] = {{"lite mode", true, SPORK_2_FLASHLOCK_DEFAULT}, {"spork off", false, GetTime() + 1000}};
    for (const auto& c : cases) {
        fLiteMode = c.fLite;
        {
            LOCK(cs_mapSporks);
            mapSporksActive[SPORK_2_FLASHLOCK] = CSporkMessage(SPORK_2_FLASHLOCK, c.nSporkValue, GetTime());
        }
        Deliver("fl", tx);
        fLiteMode = false;
        {
            LOCK(cs_mapSporks);
            mapSporksActive.erase(SPORK_2_FLASHLOCK);
        }
        EXPECT_FALSE(mempool.exists(tx.GetHash())) << c.pszCase;
        EXPECT_EQ(-1, LockHeight(tx.GetHash())) << c.pszCase;
        LOCK(cs_flashlock);
        EXPECT_TRUE(mapTxLockReq.empty() && mapTxLockReqRejected.empty()) << c.pszCase;
    }
}

TEST_F(flashlock_tests, a_top_ten_masternode_votes_for_an_accepted_request)
{
    const CTransaction tx = Pay(0);
    const int nHeight = (int)CreateNewLock(tx);
    ClearTransactionLocks();
    const std::vector<const CVoter*> vRanked = Ranked(nHeight);

    // As the masternode ranked 3rd, then as the one ranked 11th; the node's role is restored
    // however the test ends.
    struct CRestoreRole {
        const CTxIn vinSaved = activeMasternode.GetVin();
        const CKey keySaved = activeMasternode.keyMasternode;
        const CPubKey pubKeySaved = activeMasternode.pubKeyMasternode;
        const bool fSaved = fMasterNode;
        CRestoreRole() { fMasterNode = true; }
        ~CRestoreRole()
        {
            fMasterNode = fSaved;
            LOCK(activeMasternode.cs);
            activeMasternode.vin = vinSaved;
            activeMasternode.keyMasternode = keySaved;
            activeMasternode.pubKeyMasternode = pubKeySaved;
        }
    } restore;
    const struct {
        size_t nRank;
        bool fVotes;
    } cases[] = {{3, true}, {11, false}};
    for (const auto& c : cases) {
        ClearTransactionLocks();
        EmptyPool();
        TakeRelayed(MSG_TX_LOCK_VOTE);
        {
            LOCK(activeMasternode.cs);
            activeMasternode.vin = vRanked[c.nRank - 1]->vin;
            activeMasternode.keyMasternode = vRanked[c.nRank - 1]->key;
            activeMasternode.pubKeyMasternode = vRanked[c.nRank - 1]->key.GetPubKey();
        }
        Deliver("fl", tx);
        CConsensusVote own;
        own.vinMasternode = activeMasternode.vin;
        own.txHash = tx.GetHash();
        EXPECT_EQ(c.fVotes ? std::vector<uint256>{own.GetHash()} : std::vector<uint256>{},
                  TakeRelayed(MSG_TX_LOCK_VOTE))
            << c.nRank;
        LOCK(cs_flashlock);
        ASSERT_EQ(c.fVotes ? 1u : 0u, mapTxLockVote.size()) << c.nRank;
        if (c.fVotes) {
            const CConsensusVote& vote = mapTxLockVote.begin()->second;
            EXPECT_EQ(nHeight, vote.nBlockHeight);
            EXPECT_TRUE(vote.SignatureValid());
            // Its own vote is not counted in its own lock.
            EXPECT_EQ(0, mapTxLocks[tx.GetHash()].CountSignatures());
        }
    }
}

TEST_F(flashlock_tests, the_network_lock_wins_over_a_spend_seen_first)
{
    // This node's pool took txFirst, so it refuses the request of txLocked; the top ten lock
    // txLocked all the same, and from then on its inputs are held for it here too.
    const CTransaction txFirst = Pay(1, COIN);
    CValidationState state;
    ASSERT_TRUE(PoolAccepts(txFirst, state)) << state.GetReason();
    const CTransaction txLocked = Pay(1);
    int nTipBefore;
    {
        LOCK(cs_main);
        nTipBefore = chainActive.Height();
    }
    RequestAndVote(txLocked, 6);
    EXPECT_FALSE(mempool.exists(txLocked.GetHash()));
    EXPECT_TRUE(LockedTo(txLocked.vin[0].prevout, txLocked.GetHash()));
    EXPECT_EQ(std::vector<uint256>{txLocked.GetHash()}, listener.vLocked);
    {
        LOCK(cs_flashlock);
        // Served on request from now on, and cleaned up with its lock.
        EXPECT_EQ(1u, mapTxLockReq.count(txLocked.GetHash()));
    }
    {
        LOCK(cs_main);
        // The replay of the last blocks left the chain where it was.
        EXPECT_EQ(nTipBefore, chainActive.Height());
    }
    EmptyPool();
    EXPECT_FALSE(harness->MineBlock({CMutableTransaction(txFirst)}));
    {
        LOCK(cs_main);
        EXPECT_EQ(1u, mapRejectedBlocks.size()); // refused by the lock filter
        mapRejectedBlocks.clear();
    }
    EXPECT_TRUE(harness->MineBlock({CMutableTransaction(txLocked)}));
}

} // namespace
