/*
 * Checks block validation on hand-made blocks, from the reward formulas through CheckBlock to the
 * contextual rules that need a parent entry. Each validation call fills a CValidationState, and
 * ExpectState compares it with a Rejection giving the wanted score, code, reason and corruption
 * flag. The code under test reads global state such as the chain tip, the clock, sporks, locked
 * inputs and chain parameters, so the fixture puts these into a known state before a test and
 * cleans up afterwards. Contextual tests build their own small chain of index entries with
 * CTestChain instead of connecting real blocks.
 */
#include "blockcheck.h"

#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "flashlock.h"
#include "main.h"
#include "pow.h"
#include "primitives/block.h"
#include "spork.h"
#include "sync.h"
#include "timedata.h"
#include "utiltime.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The frozen clock starts here. Block times, spork values and recorded rejection times are
// compared with it.
const int64_t NOW = 1600000000;

// Writes the spork straight into the active map without going through a network message. The value
// is a start time: one later than the clock leaves the spork off, one earlier turns it on, as the
// protocol test shows with NOW + 1 and NOW - 1.
void SetSpork(int nSporkID, int64_t nValue)
{
    LOCK(cs_mapSporks);
    mapSporksActive[nSporkID] = CSporkMessage(nSporkID, nValue, NOW);
}

// Blocks on the unit-test network with the proof-of-work check skipped, the clock frozen, no
// chain tip (so no payee check) and no locks or spork messages.
class blockcheck_tests : public ::testing::Test
{
protected:
    // SelectParams comes first so that the change made through ModifiableParams applies to the
    // unit-test network.
    void SetUp() override
    {
        SelectParams(CBaseChainParams::UNITTEST);
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        SetMockTime(NOW);
        Reset();
    }

    // Chain parameters and the mock clock are global and would leak into tests that run later. The
    // window and the two majority thresholds are set here because the version tests lower them to
    // 10, 9 and 7. A mock time of 0 gives the real clock back.
    void TearDown() override
    {
        Reset();
        ModifiableParams()->setSkipProofOfWorkCheck(false);
        ModifiableParams()->setToCheckBlockUpgradeMajority(1000);
        ModifiableParams()->setEnforceBlockUpgradeMajority(750);
        ModifiableParams()->setRejectBlockOutdatedMajority(950);
        SetMockTime(0);
    }

    // Runs both before and after each test, so a test neither sees entries left by another nor
    // leaves its own. cs_main is taken before cs_mapSporks.
    void Reset()
    {
        LOCK(cs_main);
        chainActive.SetTip(nullptr);
        mapRejectedBlocks.clear();
        mapLockedInputs.clear();
        LOCK(cs_mapSporks);
        mapSporksActive.clear();
    }

    // With fEmptyOutput the single output has no value and no script, the form a stake block's
    // coinbase must have. Otherwise it pays 50 coins to an OP_TRUE script. The two opcodes in
    // scriptSig make two bytes, the shortest coinbase script Bitcoin's rules accept.
    static CMutableTransaction Coinbase(bool fEmptyOutput)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout.SetNull();
        tx.vin[0].scriptSig = CScript() << OP_1 << OP_2;
        tx.vout.resize(1);
        if (!fEmptyOutput) {
            tx.vout[0].nValue = 50 * COIN;
            tx.vout[0].scriptPubKey = CScript() << OP_TRUE;
        } else {
            tx.vout[0] = CTxOut(0, CScript());
        }
        return tx;
    }

    // The salt selects the spent output and thereby the transaction hash. Equal salts give
    // identical transactions, which the duplicated subtree case uses. The outputs spent do not
    // exist.
    static CMutableTransaction Spend(uint32_t nSalt)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout = COutPoint(uint256(5000 + nSalt), 0);
        tx.vout.resize(1);
        tx.vout[0].nValue = COIN;
        tx.vout[0].scriptPubKey = CScript() << OP_TRUE;
        return tx;
    }

    // The empty first output marks a coin stake. Its inputs start at 9000 and those of Spend at
    // 5000, so with the small salts used here the two do not spend the same output.
    static CMutableTransaction CoinStake(uint32_t nSalt)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout = COutPoint(uint256(9000 + nSalt), 1);
        tx.vout.resize(2);
        tx.vout[0] = CTxOut(0, CScript());
        tx.vout[1].nValue = 2 * COIN;
        tx.vout[1].scriptPubKey = CScript() << OP_TRUE;
        return tx;
    }

    // Must run after the last change to vtx, or CheckBlock stops at bad-txnmrklroot before
    // reaching the rule a case is about. Changes to header fields such as nTime, nBits or nNonce
    // need no new seal.
    static void Seal(CBlock& block) { block.hashMerkleRoot = block.BuildMerkleTree(); }

    // A block that passes CheckBlock as it stands, so a case that changes one thing fails for that
    // thing alone. Its time is the frozen clock, which makes the offsets in the time cases exact.
    static CBlock WorkBlock()
    {
        CBlock block;
        block.nVersion = 3;
        block.nTime = (unsigned int)GetAdjustedTime();
        block.nBits = 0x1e0fffff;
        block.vtx.push_back(Coinbase(false));
        block.vtx.push_back(Spend(1));
        Seal(block);
        return block;
    }

    // The stake counterpart of WorkBlock: empty coinbase, coin stake second, ordinary spend third.
    // It carries no signature, and CheckBlock accepts it that way.
    static CBlock StakeBlock()
    {
        CBlock block;
        block.nVersion = 3;
        block.nTime = (unsigned int)GetAdjustedTime();
        block.nBits = 0x1e0fffff;
        block.vtx.push_back(Coinbase(true));
        block.vtx.push_back(CoinStake(1));
        block.vtx.push_back(Spend(2));
        Seal(block);
        return block;
    }
};

// The expected outcome of one validation call. When fValid is true the other fields are not
// compared. A code of 0 with an empty reason describes a rejection that sets a score and nothing
// more.
struct Rejection {
    bool fValid;
    int nScore;
    unsigned char chCode;
    std::string strReason;
    bool fCorrupt;
};

// Takes the state by reference, so a caller may pass the validation call itself as fResult: the
// state is filled by the time the body reads it, in whatever order the arguments are evaluated.
void ExpectState(const std::string& name, const CValidationState& state, bool fResult, const Rejection& want)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(want.fValid, fResult);
    if (want.fValid) {
        EXPECT_TRUE(state.IsOk());
        return;
    }
    // Starts at -1, which no case expects, so a score that IsRejected fails to write is noticed.
    int nScore = -1;
    EXPECT_TRUE(state.IsRejected(nScore));
    EXPECT_EQ(want.nScore, nScore);
    EXPECT_EQ(want.chCode, state.GetCode());
    EXPECT_EQ(want.strReason, state.GetReason());
    EXPECT_EQ(want.fCorrupt, state.MaybeCorrupt());
}

TEST_F(blockcheck_tests, reward_schedule_band_edges)
{
    // Pairs of neighbouring heights pin both sides of each step, for example 25500 pays 50 and
    // 25501 pays 45. Up to 500001 a new amount starts one past the round height, but from 1000000
    // on it starts at the round height itself. Height 11000 pays nothing although both its
    // neighbours do, and the extreme int values guard against overflow.
    const struct {
        int nHeight;
        CAmount nCoins;
    } cases[] = {
        {INT_MIN, 0}, {-1, 0}, {0, 0}, {1, 1500000}, {2, 0}, {4000, 0}, {4001, 1}, {10999, 1}, {11000, 0},
        {11001, 50}, {25500, 50}, {25501, 45}, {35500, 45}, {35501, 40}, {60000, 40}, {60001, 35},
        {100000, 35}, {100001, 30}, {125000, 30}, {125001, 25}, {150000, 25}, {150001, 20}, {200000, 20},
        {200001, 15}, {250000, 15}, {250001, 10}, {500000, 10}, {500001, 5}, {999999, 5}, {1000000, 2},
        {1499999, 2}, {1500000, 1}, {1999999, 1}, {2000000, 0}, {32000000, 0}, {INT_MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.nCoins * COIN, GetBlockValue(c.nHeight)) << "height " << c.nHeight;
}

TEST_F(blockcheck_tests, masternode_share_is_a_truncated_binary64_product)
{
    // 0.7 has no exact binary form, and the nearest double lies slightly below it. For 30 coins
    // the product falls just under 2100000000 and truncation gives 2099999999, while for 50 coins
    // it rounds to exactly 35 coins. Integer arithmetic would give one unit more in the 30 and 15
    // coin rows, so replacing the formula would change what these rows pin.
    const struct {
        CAmount nValue;
        CAmount nShare;
    } cases[] = {
        {50 * COIN, 35 * COIN}, {30 * COIN, 2099999999}, {15 * COIN, 1049999999}, {10 * COIN, 7 * COIN},
        {1, 0}, {0, 0}, {1500000 * COIN, 105000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nShare, GetMasternodePayment(0, c.nValue)) << c.nValue;
        // Neither the height nor the masternode count changes the share.
        EXPECT_EQ(c.nShare, GetMasternodePayment(123456, c.nValue, 999)) << c.nValue;
    }
}

TEST_F(blockcheck_tests, check_block_rule_table)
{
    const unsigned char BROKEN = REJECT_BROKEN_RULE;
    // Each row has a function that builds its block, so construction happens in the loop below,
    // with the fixture's clock already set. Time limits come in pairs, the last accepted second
    // and the next one: 7200 and 7201 ahead for work, 180 and 181 for stake. Both late blocks are
    // refused with score 0.
    const struct {
        const char* name;
        std::function<CBlock()> make;
        Rejection want;
    } cases[] = {
        {"valid work block", [] { return WorkBlock(); }, {true, 0, 0, "", false}},
        {"valid stake block", [] { return StakeBlock(); }, {true, 0, 0, "", false}},
        {"work block 7200 s ahead",
         [] { CBlock b = WorkBlock(); b.nTime = (unsigned int)(GetAdjustedTime() + 7200); return b; }, {true, 0, 0, "", false}},
        {"work block 7201 s ahead",
         [] { CBlock b = WorkBlock(); b.nTime = (unsigned int)(GetAdjustedTime() + 7201); return b; }, {false, 0, BROKEN, "time-too-new", false}},
        {"stake block 180 s ahead",
         [] { CBlock b = StakeBlock(); b.nTime = (unsigned int)(GetAdjustedTime() + 180); return b; }, {true, 0, 0, "", false}},
        {"stake block 181 s ahead",
         [] { CBlock b = StakeBlock(); b.nTime = (unsigned int)(GetAdjustedTime() + 181); return b; }, {false, 0, BROKEN, "time-too-new", false}},
        {"merkle root mismatch",
         [] { CBlock b = WorkBlock(); b.hashMerkleRoot = uint256(7); return b; },
         {false, 100, BROKEN, "bad-txnmrklroot", true}},
        {"duplicated subtree",
         [] { CBlock b = WorkBlock(); b.vtx.push_back(Spend(2)); b.vtx.push_back(Spend(2)); Seal(b); return b; },
         {false, 100, BROKEN, "bad-txns-duplicate", true}},
        {"no transactions",
         [] { CBlock b = WorkBlock(); b.vtx.clear(); b.hashMerkleRoot = 0; return b; },
         {false, 100, BROKEN, "bad-blk-length", false}},
        {"serialized size above 1,000,000",
         [] {
             CBlock b = WorkBlock();
             CMutableTransaction tx = Spend(3);
             // The script alone is 1,000,000 bytes, so the header and the other transactions push
             // the block over the limit.
             const std::vector<unsigned char> vchBig(1000000, 0x51);
             tx.vout[0].scriptPubKey = CScript(vchBig.begin(), vchBig.end());
             b.vtx.push_back(tx);
             Seal(b);
             return b;
         },
         {false, 100, BROKEN, "bad-blk-length", false}},
        {"first transaction not a coinbase",
         [] { CBlock b = WorkBlock(); b.vtx[0] = Spend(4); Seal(b); return b; },
         {false, 100, BROKEN, "bad-cb-missing", false}},
        {"second coinbase",
         [] {
             CBlock b = WorkBlock();
             CMutableTransaction cb = Coinbase(false);
             // Other opcodes than in Coinbase give the second coinbase a hash of its own, so it is
             // not just a repeat of the first.
             cb.vin[0].scriptSig = CScript() << OP_3 << OP_4;
             b.vtx.push_back(cb);
             Seal(b);
             return b;
         },
         {false, 100, BROKEN, "bad-cb-multiple", false}},
        {"stake block coinbase output with a script",
         [] {
             CBlock b = StakeBlock();
             CMutableTransaction cb = Coinbase(true);
             // The value stays 0, but a script is enough to make the output count as not empty.
             cb.vout[0].scriptPubKey = CScript() << OP_TRUE;
             b.vtx[0] = cb;
             Seal(b);
             return b;
         },
         {false, 100, 0, "", false}},
        {"stake block coinbase with two outputs",
         [] {
             CBlock b = StakeBlock();
             CMutableTransaction cb = Coinbase(true);
             cb.vout.resize(2);
             // Both outputs are empty here, so it is their number that gets the block refused.
             cb.vout[1] = CTxOut(0, CScript());
             b.vtx[0] = cb;
             Seal(b);
             return b;
         },
         {false, 100, 0, "", false}},
        {"second coin stake",
         [] { CBlock b = StakeBlock(); b.vtx.push_back(CoinStake(2)); Seal(b); return b; }, {false, 100, 0, "", false}},
        {"transaction without outputs",
         [] {
             CBlock b = WorkBlock();
             CMutableTransaction tx = Spend(5);
             // The score of 10 comes from the check of the single transaction and reaches the
             // caller unchanged, unlike the 100 of the block's own rules.
             tx.vout.clear();
             b.vtx.push_back(tx);
             Seal(b);
             return b;
         },
         {false, 10, BROKEN, "bad-txns-vout-empty", false}},
        {"20000 legacy sigops",
         [] {
             CBlock b = WorkBlock();
             CMutableTransaction tx = Spend(6);
             // Removes the OP_TRUE from Spend so that the script holds just the counted opcodes.
             // Legacy counting takes each bare OP_CHECKMULTISIG as 20, so 1000 of them reach
             // 20000, the highest total accepted.
             tx.vout[0].scriptPubKey.clear();
             for (int i = 0; i < 1000; i++)
                 tx.vout[0].scriptPubKey << OP_CHECKMULTISIG;
             b.vtx.push_back(tx);
             Seal(b);
             return b;
         },
         {true, 0, 0, "", false}},
        {"20001 legacy sigops",
         [] {
             CBlock b = WorkBlock();
             CMutableTransaction tx = Spend(6);
             tx.vout[0].scriptPubKey.clear();
             for (int i = 0; i < 1000; i++)
                 tx.vout[0].scriptPubKey << OP_CHECKMULTISIG;
             // One OP_CHECKSIG counts as 1 and brings the total to 20001.
             tx.vout[0].scriptPubKey << OP_CHECKSIG;
             b.vtx.push_back(tx);
             Seal(b);
             return b;
         },
         {false, 100, BROKEN, "bad-blk-sigops", true}},
    };
    // CheckBlock is run under cs_main, which also covers the read of mapRejectedBlocks after the
    // loop.
    LOCK(cs_main);
    for (const auto& c : cases) {
        const CBlock block = c.make();
        CValidationState state;
        const bool fResult = CheckBlock(block, state);
        ExpectState(c.name, state, fResult, c.want);
    }
    // The failures in this table leave no entry in the map; a conflict with a locked input does,
    // as the instant lock test shows.
    EXPECT_TRUE(mapRejectedBlocks.empty());
}

TEST_F(blockcheck_tests, proof_of_work_rule_applies_to_work_blocks_only)
{
    // The fixture turns the check off so that blocks need no mining, and this test needs it on
    // again.
    ModifiableParams()->setSkipProofOfWorkCheck(false);
    // With this target about one hash in a million meets it; the salt loop finds one that does not.
    const unsigned int nBits = 0x1e0000ff;
    LOCK(cs_main);
    CBlock work = WorkBlock();
    work.nBits = nBits;
    // Moves on until the hash misses the target, so the expected failure is not left to chance.
    // The nonce is outside the merkle root, so the block stays sealed.
    while (CheckProofOfWork(work.GetHash(), nBits))
        work.nNonce++;
    CValidationState state;
    // CheckBlockHeader's own 50 comes on top of the rule's 100.
    ExpectState("work", state, CheckBlock(work, state), {false, 150, REJECT_BROKEN_RULE, "bad-header", true});

    CValidationState stateNoCheck;
    // The third argument turns the proof-of-work check off, and the same block then passes.
    EXPECT_TRUE(CheckBlock(work, stateNoCheck, false));

    CBlock stake = StakeBlock();
    stake.nBits = nBits;
    // The stake block misses the target as well, so its acceptance below shows that the rule is
    // not applied to stake blocks.
    while (CheckProofOfWork(stake.GetHash(), nBits))
        stake.nNonce++;
    CValidationState stateStake;
    EXPECT_TRUE(CheckBlock(stake, stateStake));

    CValidationState stateHeader;
    EXPECT_FALSE(CheckBlockHeader(work, stateHeader));
    // Called directly, the header check reports high-hash with 50 and no corruption flag. Through
    // CheckBlock the same failure appears above as bad-header with 150 and the flag set.
    ExpectState("header", stateHeader, false, {false, 50, REJECT_BROKEN_RULE, "high-hash", false});
    CValidationState stateHeaderNoCheck;
    EXPECT_TRUE(CheckBlockHeader(work, stateHeaderNoCheck, false));
}

TEST_F(blockcheck_tests, instant_lock_filter)
{
    LOCK(cs_main);
    CBlock block = WorkBlock();
    // The output spent by the block's ordinary transaction. The lock map assigns it to the hash of
    // the one transaction that may spend it.
    const COutPoint locked = block.vtx[1].vin[0].prevout;

    // Locked to the very transaction that spends it: no conflict.
    mapLockedInputs[locked] = block.vtx[1].GetHash();
    CValidationState stateOwn;
    EXPECT_TRUE(CheckBlock(block, stateOwn));

    // Now the output is locked to some other transaction, so the block conflicts with the lock.
    // The score is 0, and the time of the rejection is recorded under the block's hash.
    mapLockedInputs[locked] = uint256(42);
    CValidationState state;
    ExpectState("conflict", state, CheckBlock(block, state), {false, 0, REJECT_BROKEN_RULE, "conflicting-tx-fl", false});
    // Checked before the map is indexed, because operator[] would insert a missing entry with time
    // 0.
    ASSERT_EQ(1u, mapRejectedBlocks.count(block.GetHash()));
    EXPECT_EQ(NOW, mapRejectedBlocks[block.GetHash()]);

    // A second rejection keeps the first time.
    SetMockTime(NOW + 50);
    CValidationState stateAgain;
    EXPECT_FALSE(CheckBlock(block, stateAgain));
    EXPECT_EQ(NOW, mapRejectedBlocks[block.GetHash()]);

    // The coinbase is never looked at, and the filter is off while its spork is.
    SetSpork(SPORK_3_FLASHLOCK_BLOCK_FILTERING, NOW + 1000);
    CValidationState stateOff;
    EXPECT_TRUE(CheckBlock(block, stateOff));
}

// Entries of a small block tree with increasing times; owned here, linked into mapBlockIndex.
class CTestChain
{
public:
    // Entries are held by pointer so that their addresses stay fixed as the vector grows; pprev
    // and the pointers returned by Add refer to them. They live as long as this object.
    std::vector<std::unique_ptr<CBlockIndex>> vIndex;
    // An index entry only points to its hash, so the hashes need an owner that lives as long as
    // the entries.
    std::vector<std::unique_ptr<uint256>> vHash;

    // Appends an entry on top of pprev, or a root at height 0 when pprev is null. Hashes are
    // numbered from 0x100001 and are unique within one chain, but two chains repeat the same
    // numbers.
    CBlockIndex* Add(CBlockIndex* pprev, int nVersion, unsigned int nTime)
    {
        vIndex.emplace_back(new CBlockIndex());
        CBlockIndex* p = vIndex.back().get();
        vHash.emplace_back(new uint256(0x100000 + vIndex.size()));
        p->phashBlock = vHash.back().get();
        p->pprev = pprev;
        p->nHeight = pprev ? pprev->nHeight + 1 : 0;
        p->nVersion = nVersion;
        p->nTime = nTime;
        // Has to follow the assignments of pprev and nHeight, since the skip pointer that
        // GetAncestor uses is worked out from them.
        p->BuildSkip();
        return p;
    }

    /** A chain of nLength entries, one every 60 s from NOW - 100000, with the given versions. */
    CBlockIndex* Build(int nLength, const std::vector<int>& vVersions)
    {
        CBlockIndex* p = nullptr;
        for (int i = 0; i < nLength; i++) {
            // Positions beyond the end of the version list get version 1, so an empty list gives a
            // chain of version 1 blocks.
            int nVersion = i < (int)vVersions.size() ? vVersions[i] : 1;
            p = Add(p, nVersion, (unsigned int)(NOW - 100000 + 60 * i));
        }
        return p;
    }
};

TEST_F(blockcheck_tests, contextual_header_reorganisation_depth_and_time)
{
    LOCK(cs_main);
    CTestChain chain;
    // 106 entries have heights 0 to 105. The header tested below would sit on the entry at height
    // 4 and so be at height 5.
    CBlockIndex* pindexTip = chain.Build(106, {});
    CBlockIndex* pindexParent4 = pindexTip->GetAncestor(4);

    CBlockHeader header;
    header.nVersion = 3;
    // One second after the parent is later than the median of the parent and its ancestors, so the
    // time rule cannot interfere with the depth cases.
    header.nTime = pindexParent4->nTime + 1;

    // A tip at 105 is 100 blocks above the header's height and refuses it; a tip at 104 is 99
    // above and lets it through. The refusal carries a score of 1 with no code or reason.
    struct {
        int nTipHeight;
        bool fValid;
    } depthCases[] = {{105, false}, {106 - 1 + 0, false}, {104, true}, {4, true}};
    for (const auto& c : depthCases) {
        chainActive.SetTip(pindexTip->GetAncestor(c.nTipHeight));
        CValidationState state;
        const bool fResult = ContextualCheckBlockHeader(header, state, pindexParent4);
        ExpectState("depth with tip " + std::to_string(c.nTipHeight), state, fResult,
                    c.fValid ? Rejection{true, 0, 0, "", false} : Rejection{false, 1, 0, "", false});
    }

    chainActive.SetTip(pindexTip);
    const int64_t nMedian = pindexTip->GetMedianTimePast();
    // The time must be strictly later than the median: an equal time is refused and one second
    // more is enough.
    header.nTime = (unsigned int)nMedian;
    CValidationState stateEqual;
    ExpectState("time equal to median", stateEqual, ContextualCheckBlockHeader(header, stateEqual, pindexTip),
                {false, 0, REJECT_BROKEN_RULE, "time-too-old", false});
    header.nTime = (unsigned int)nMedian + 1;
    CValidationState stateAfter;
    EXPECT_TRUE(ContextualCheckBlockHeader(header, stateAfter, pindexTip));

    // The genesis block needs no parent.
    CValidationState stateGenesis;
    EXPECT_TRUE(ContextualCheckBlockHeader(Params().GenesisBlock().GetBlockHeader(), stateGenesis, nullptr));
    // The entries belong to the local chain and are freed when the test returns, which is before
    // TearDown runs, so the active chain must let go of them here.
    chainActive.SetTip(nullptr);
}

TEST_F(blockcheck_tests, contextual_header_version_majorities)
{
    // A window of 10 blocks with a threshold of 9 keeps the chains short. A version is refused
    // once 9 of the last 10 blocks carry a higher one.
    ModifiableParams()->setToCheckBlockUpgradeMajority(10);
    ModifiableParams()->setRejectBlockOutdatedMajority(9);
    // With 9 blocks of version 3 both version 1 and version 2 are refused, because the higher
    // blocks count against every older version. With 8 the threshold is missed and version 2 still
    // passes. Ten blocks of version 4 do not outdate version 3.
    const struct {
        int nUpgraded;      // of the last 10 blocks, this many carry nNewVersion
        int nNewVersion;
        int nBlockVersion;
        bool fValid;
    } cases[] = {
        {9, 2, 1, false}, {8, 2, 1, true}, {9, 2, 2, true}, {9, 3, 2, false}, {9, 3, 1, false},
        {8, 3, 2, true}, {9, 3, 3, true}, {10, 4, 3, true},
    };
    LOCK(cs_main);
    for (const auto& c : cases) {
        CTestChain chain;
        // All 20 start at version 1 and the loop overwrites from the end, so the upgraded blocks
        // are the newest and lie inside the window.
        std::vector<int> vVersions(20, 1);
        for (int i = 0; i < c.nUpgraded; i++)
            vVersions[19 - i] = c.nNewVersion;
        CBlockIndex* pindexTip = chain.Build(20, vVersions);
        CBlockHeader header;
        header.nVersion = c.nBlockVersion;
        header.nTime = pindexTip->nTime + 60;
        CValidationState state;
        const bool fResult = ContextualCheckBlockHeader(header, state, pindexTip);
        ExpectState("upgraded " + std::to_string(c.nUpgraded) + " to v" + std::to_string(c.nNewVersion) +
                        ", block v" + std::to_string(c.nBlockVersion),
                    state, fResult,
                    c.fValid ? Rejection{true, 0, 0, "", false} : Rejection{false, 0, REJECT_OUTDATED, "bad-version", false});
    }
}

TEST_F(blockcheck_tests, contextual_block_finality_and_coinbase_height)
{
    ModifiableParams()->setToCheckBlockUpgradeMajority(10);
    // Seven of the last ten blocks at version 2 switch the coinbase height rule on. The first
    // chain has twenty of them, the second none.
    ModifiableParams()->setEnforceBlockUpgradeMajority(7);
    LOCK(cs_main);
    CTestChain chain;
    CBlockIndex* pindexV2 = chain.Build(20, std::vector<int>(20, 2));
    CTestChain chainOld;
    CBlockIndex* pindexV1 = chainOld.Build(20, std::vector<int>(20, 1));
    // Both chains end at height 19, so the block under test is at height 20.
    const int nHeight = pindexV2->nHeight + 1;

    // The coinbase script must begin with the block's height and may go on after it, as the OP_1
    // in the passing row shows. A version 1 block is exempt even after the majority, and a version
    // 2 block is exempt before it.
    const struct {
        const char* name;
        CScript scriptSig;
        int nVersion;
        CBlockIndex* pindexPrev;
        bool fValid;
    } cases[] = {
        {"height pushed", CScript() << (int64_t)nHeight << OP_1, 2, pindexV2, true},
        {"other height", CScript() << (int64_t)(nHeight + 1) << OP_1, 2, pindexV2, false},
        {"version 1 block", CScript() << OP_1 << OP_1, 1, pindexV2, true},
        {"no majority", CScript() << OP_1 << OP_1, 2, pindexV1, true},
    };
    for (const auto& c : cases) {
        CBlock block;
        block.nVersion = c.nVersion;
        block.nTime = NOW;
        CMutableTransaction cb = Coinbase(false);
        cb.vin[0].scriptSig = c.scriptSig;
        block.vtx.push_back(cb);
        CValidationState state;
        const bool fResult = ContextualCheckBlock(block, state, c.pindexPrev);
        ExpectState(c.name, state, fResult,
                    c.fValid ? Rejection{true, 0, 0, "", false} : Rejection{false, 100, REJECT_BROKEN_RULE, "bad-cb-height", false});
    }

    // A lock time at the block's own height is not yet final.
    CBlock block;
    // Version 1 keeps the coinbase height rule out of the way, since the script from Coinbase does
    // not start with the height.
    block.nVersion = 1;
    block.nTime = NOW;
    block.vtx.push_back(Coinbase(false));
    CMutableTransaction tx = Spend(1);
    tx.nLockTime = nHeight;
    // The lock time counts only while an input's sequence number is below the maximum, so without
    // this the transaction would be final at any height.
    tx.vin[0].nSequence = 0;
    block.vtx.push_back(tx);
    CValidationState state;
    ExpectState("non-final", state, ContextualCheckBlock(block, state, pindexV2),
                {false, 10, REJECT_BROKEN_RULE, "bad-txns-nonfinal", false});
    // Lock time 19 is below the block's height of 20 and therefore final, whereas 20 was not. The
    // merkle root is not renewed, as this check does not compare it.
    block.vtx[1] = [&] { CMutableTransaction t = tx; t.nLockTime = nHeight - 1; return CTransaction(t); }();
    CValidationState stateFinal;
    EXPECT_TRUE(ContextualCheckBlock(block, stateFinal, pindexV2));
}

TEST_F(blockcheck_tests, check_work_target_and_stake)
{
    LOCK(cs_main);
    CTestChain chain;
    CBlockIndex* pindexPrev = chain.Build(10, {});
    // Asks the same function that sets the target for the next block, so the test does not depend
    // on a fixed nBits value.
    const unsigned int nRequired = GetNextWorkRequired(pindexPrev, nullptr);

    CBlock work = WorkBlock();
    work.nBits = nRequired;
    EXPECT_FALSE(CheckWork(work, nullptr));
    EXPECT_TRUE(CheckWork(work, pindexPrev));
    // The bits must equal the required value; even one step away, towards a lower target, is
    // refused.
    work.nBits = nRequired - 1;
    EXPECT_FALSE(CheckWork(work, pindexPrev));

    // A stake whose kernel cannot be found fails and records no proof hash.
    CCoinsView viewEmpty;
    // The cache lies over a view without coins, so looking up the output the stake spends finds
    // nothing.
    CCoinsViewCache coins(&viewEmpty);
    CCoinsViewCache* pcoinsPrev = pcoinsTip;
    const bool fPrevTxIndex = fTxIndex;
    pcoinsTip = &coins;
    // Keeps the lookup from falling back on the transaction index.
    fTxIndex = false;
    CBlock stake = StakeBlock();
    stake.nBits = nRequired;
    EXPECT_FALSE(CheckWork(stake, pindexPrev));
    // Uses count, as indexing the map would create the very entry that must be absent.
    EXPECT_EQ(0u, mapProofOfStake.count(stake.GetHash()));
    fTxIndex = fPrevTxIndex;
    // pcoinsTip must not keep pointing at the local cache after the test returns. The checks above
    // use EXPECT, which does not leave the function, so this line is reached even when one of them
    // fails.
    pcoinsTip = pcoinsPrev;
}

TEST_F(blockcheck_tests, active_protocol_follows_its_spork)
{
    // With no spork message stored the default applies, and it gives the higher version.
    EXPECT_EQ(70719, ActiveProtocol());
    SetSpork(SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2, NOW + 1);
    EXPECT_EQ(70717, ActiveProtocol());
    SetSpork(SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2, NOW - 1);
    EXPECT_EQ(70719, ActiveProtocol());
    EXPECT_FALSE(IsInitialBlockDownload());
}

TEST_F(blockcheck_tests, difficulty_of_compact_bits)
{
    EXPECT_DOUBLE_EQ(1.0, ConvertBitsToDouble(0x1d00ffff));
    // 0x1d00ffff is difficulty 1. The top byte is an exponent in steps of 256, so lowering it by
    // one makes the target 256 times smaller and the difficulty 256 times higher.
    EXPECT_DOUBLE_EQ(256.0, ConvertBitsToDouble(0x1c00ffff));
    EXPECT_DOUBLE_EQ(1.0 / 256.0, ConvertBitsToDouble(0x1e00ffff));
    // 0xffff / 0x0404cb is about 0.2488, and an exponent two lower multiplies it by 65536, which
    // gives about 16307.42. That quotient is not exact in binary, hence the tolerance.
    EXPECT_NEAR(16307.420938523983, ConvertBitsToDouble(0x1b0404cb), 1e-9);
}

} // namespace
