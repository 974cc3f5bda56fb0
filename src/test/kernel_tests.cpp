/*
 * Tests proof-of-stake kernel code against hand-built block indexes: how a stake modifier is
 * generated, which one applies to a coin, how the kernel hash and target are formed, and the whole
 * proof of a block. KernelTest resets the global chain parameters, block index and search
 * bookkeeping around each test, and its helpers add entries with chosen hashes and times so that
 * expected modifiers can be worked out by hand. Expected hashes are rebuilt from raw bytes,
 * independently of the functions being tested. Later tests build an active chain with the coin's
 * block at height 5, and ProofOfStakeTest adds a block file, a transaction index and a signing
 * key. Because this state is global, a loop that reuses hashes must unload the index before each
 * case.
 */
#include "kernel.h"

#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "clientversion.h"
#include "coins.h"
#include "key.h"
#include "keystore.h"
#include "script/sign.h"
#include "script/standard.h"
#include "validationstate.h"
#include "chainparamsbase.h"
#include "hash.h"
#include "main.h"
#include "txdb.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

/** Bytes of an unsigned integer, little-endian. */
template <typename T>
void PutLE(std::vector<unsigned char>& v, T n)
{
    // The template type sets how many bytes are appended, so callers name it explicitly:
    // PutLE<uint32_t>(v, 1) appends 01 00 00 00, whatever the type of the argument. Widening to 64
    // bits first keeps the shift valid for every width up to eight bytes.
    for (size_t i = 0; i < sizeof(T); i++)
        v.push_back((unsigned char)((uint64_t)n >> (8 * i)));
}

// Appends the hash in its stored order, lowest byte first, which is the reverse of its printed
// form: uint256(0x101) starts with the bytes 01 01 00.
void PutHash(std::vector<unsigned char>& v, const uint256& h)
{
    v.insert(v.end(), h.begin(), h.end());
}

// Uses the codebase's own Hash, so tests built on it check which bytes are hashed and in what
// order, not the hash function itself.
uint256 DoubleSha(const std::vector<unsigned char>& v)
{
    return Hash(v.begin(), v.end());
}

/** The selection hash of a candidate, built from its bytes: proof (32) then modifier (8). */
uint256 SelectionHash(const uint256& hashProof, uint64_t nModifierPrev, bool fProofOfStake)
{
    std::vector<unsigned char> v;
    PutHash(v, hashProof);
    PutLE<uint64_t>(v, nModifierPrev);
    uint256 h = DoubleSha(v);
    // The shift divides a proof-of-stake candidate's hash by 2^32. As the lowest hash wins a
    // round, such a candidate nearly always beats a proof-of-work one.
    if (fProofOfStake)
        h >>= 32;
    return h;
}

/** Standard output written while fn runs (the logger writes there in these tests). */
std::string CaptureLog(const std::function<void()>& fn)
{
    // Relies on SetUp having turned fPrintToConsole on. Google Test allows one stdout capture at a
    // time, so calls must not be nested. A failed EXPECT inside fn still fails the test, but its
    // message lands in the returned string instead of on the console.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Eight different bytes, so that a modifier hashed in the wrong byte order gives a different
// result, and non-zero, so that it cannot be confused with a modifier that was reset.
const uint64_t M0 = 0x0123456789abcdefULL;

// Base fixture. The index helpers are static and work on the global mapBlockIndex, so pointers
// they return are of no use after UnloadBlockIndex; each loop that unloads builds its entries
// afresh.
class KernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The console flag is saved before it is changed so that TearDown can put back the
        // caller's setting. CaptureLog sees log lines only while the flag is on.
        fPrintToConsoleSaved = fPrintToConsole;
        fPrintToConsole = true;
        SelectParams(CBaseChainParams::UNITTEST);
        UnloadBlockIndex();
        mapHashedBlocks.clear();
    }

    void TearDown() override
    {
        UnloadBlockIndex();
        mapHashedBlocks.clear();
        // Some tests switch to another network or set a mock clock. Both are process-wide, so they
        // are put back here; a mock time of 0 returns to the real clock.
        SelectParams(CBaseChainParams::UNITTEST);
        SetMockTime(0);
        fPrintToConsole = fPrintToConsoleSaved;
    }

    /** An entry of mapBlockIndex; its modifier is left for the caller. */
    static CBlockIndex* Add(const uint256& hash, CBlockIndex* pprev, unsigned int nTime, bool fProofOfStake,
                            int nHeight = -1)
    {
        CBlockIndex* pindex = InsertBlockIndex(hash);
        pindex->pprev = pprev;
        // A negative nHeight means "derive it": one above the parent, or 0 without a parent. Tests
        // pass a height explicitly to place an entry on one side of an upgrade height without
        // building the blocks between.
        pindex->nHeight = nHeight >= 0 ? nHeight : (pprev ? pprev->nHeight + 1 : 0);
        pindex->nTime = nTime;
        // Only the stake bit is added. An entry made here is not marked as having generated a
        // modifier until SetStakeModifier is called, so a search for the last generation walks
        // past it to the root.
        if (fProofOfStake)
            pindex->nStakeFlags |= BLOCK_IS_STAKE;
        return pindex;
    }

    /** An entry accepted as block acceptance does: its modifier computed from its parent. */
    static CBlockIndex* Accept(const uint256& hash, CBlockIndex* pprev, unsigned int nTime, bool fProofOfStake = false)
    {
        CBlockIndex* pindex = Add(hash, pprev, nTime, fProofOfStake);
        uint64_t nModifier = 0;
        bool fGenerated = false;
        // The modifier is computed from pprev, not from the new entry, so the parent must already
        // carry its own modifier. Entries therefore have to be accepted in chain order.
        EXPECT_TRUE(ComputeNextStakeModifier(pprev, nModifier, fGenerated));
        pindex->SetStakeModifier(nModifier, fGenerated);
        return pindex;
    }

    /** A root entry (no parent) that generated modifier M0 at nTime, at height nHeight. */
    static CBlockIndex* Root(unsigned int nTime, int nHeight)
    {
        // The hash is derived from the height, in a range apart from the candidates' hashes.
        // Marking the entry as generated gives the backward search for the last modifier a place
        // to stop, so M0 is the previous modifier of everything built on it.
        CBlockIndex* pindex = Add(uint256(0xf00d0000ULL + nHeight), nullptr, nTime, false, nHeight);
        pindex->SetStakeModifier(M0, true);
        return pindex;
    }

    // Returns the modifier that a child of pindexPrev would carry. The local starts at 0, so a
    // failing call that leaves its output untouched yields 0. fGenerated is handed through, which
    // lets callers preset it and see whether it was written.
    static uint64_t Next(const CBlockIndex* pindexPrev, bool& fGenerated, bool fExpectOk = true)
    {
        uint64_t nModifier = 0;
        EXPECT_EQ(ComputeNextStakeModifier(pindexPrev, nModifier, fGenerated), fExpectOk);
        return nModifier;
    }

private:
    bool fPrintToConsoleSaved = false;
};

// A parent time whose selection start is easy to place candidates after.
const unsigned int T_PARENT = 1600002000;
// The parent's time rounded down to a minute, less the whole selection interval. T_PARENT is
// already a multiple of 60, so this is 1600002000 - 2087 = 1599999913, and the parent itself lies
// exactly 2087 seconds after the start.
const int64_t T_START = (T_PARENT / 60) * 60 - 2087;

} // namespace

TEST_F(KernelTest, SelectionSections)
{
    const std::vector<std::pair<int, int64_t>> vCases = {
        {0, 20}, {1, 20}, {4, 20}, {5, 21}, {32, 30}, {62, 58}, {63, 60},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(GetStakeModifierSelectionIntervalSection(c.first), c.second) << c.first;
    int64_t nSum = 0;
    for (int n = 0; n < 64; n++) {
        // Integer division makes the sections grow from 3780 / 189 = 20 seconds to 3780 / 63 = 60
        // seconds. The truncated values, not the exact quotients, add up to 2087, so a change in
        // rounding would move the selection start and change every modifier.
        EXPECT_EQ(GetStakeModifierSelectionIntervalSection(n), 3780 / (189 - 2 * n));
        nSum += GetStakeModifierSelectionIntervalSection(n);
    }
    EXPECT_EQ(nSum, 2087);
    EXPECT_EQ(GetStakeModifierSelectionInterval(), 2087);
}

TEST_F(KernelTest, GenesisAndFirstModifier)
{
    bool fGenerated = false;
    // A null parent stands for the genesis block itself: its modifier is 0 and counts as
    // generated. That gives later blocks a generation to find when they search backwards.
    EXPECT_EQ(Next(nullptr, fGenerated), 0u);
    EXPECT_TRUE(fGenerated);

    CBlockIndex* pgenesis = Accept(uint256(0x100), nullptr, 1600000000);
    EXPECT_EQ(pgenesis->nStakeModifier, 0u);
    EXPECT_TRUE(pgenesis->GeneratedStakeModifier());
    // The child has the same time as genesis, yet a modifier is generated. The block after genesis
    // is thus exempt from the new-minute rule tested in NewModifierOnlyInANewMinute, and its value
    // is a fixed number.
    CBlockIndex* p1 = Accept(uint256(0x201), pgenesis, 1600000000);
    EXPECT_EQ(p1->nStakeModifier, 30960015u);
    EXPECT_TRUE(p1->GeneratedStakeModifier());
}

TEST_F(KernelTest, NoGenerationBelowTheParentFails)
{
    // Add leaves both entries without a generated modifier, so the walk back from p1 reaches the
    // entry without a parent and finds nothing. Presetting fGenerated to true proves that the
    // failing call clears it.
    CBlockIndex* pgenesis = Add(uint256(0x100), nullptr, 1600000000, false);
    CBlockIndex* p1 = Add(uint256(0x201), pgenesis, 1600000600, false);
    bool fGenerated = true;
    std::string strLog = CaptureLog([&] { EXPECT_EQ(Next(p1, fGenerated, false), 0u); });
    EXPECT_FALSE(fGenerated);
    EXPECT_NE(strLog.find("ERROR: GetLastStakeModifier: no generation at genesis block\n"), std::string::npos);
    EXPECT_NE(strLog.find("ERROR: ComputeNextStakeModifier: unable to get last modifier\n"), std::string::npos);
}

TEST_F(KernelTest, NewModifierOnlyInANewMinute)
{
    // Last generation at 12:00:30 of some minute.
    const unsigned int nMinute = 1600000020; // divisible by 60
    ASSERT_EQ(nMinute % 60, 0u);
    struct Case {
        unsigned int nParentTime;
        bool fGenerated;
    };
    // What counts is the minute number of the parent, compared with that of the last generation,
    // not the seconds between them. From a generation at second 30, a parent at second 59 is too
    // early, while one at second 60, only 30 seconds on, starts a new minute. A parent time that
    // goes backwards gives no new modifier either.
    const std::vector<Case> vCases = {
        {nMinute + 30, false}, // the last modifier's own block as parent
        {nMinute + 59, false}, // same minute
        {nMinute + 10, false}, // same minute, earlier
        {nMinute - 1, false},  // an earlier minute
        {nMinute + 60, true},  // the next minute
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.nParentTime);
        UnloadBlockIndex();
        CBlockIndex* proot = Root(nMinute + 30, 10);
        CBlockIndex* pparent = (c.nParentTime == nMinute + 30) ? proot : Add(uint256(0x302), proot, c.nParentTime, false);
        // Preset to the opposite of the expected value, so a call that never wrote the flag would
        // fail the check below.
        bool fGenerated = !c.fGenerated;
        const uint64_t nModifier = Next(pparent, fGenerated);
        EXPECT_EQ(fGenerated, c.fGenerated);
        // Without a generation the previous modifier is carried over unchanged. For a new one only
        // the flag is checked here; the selection tests check values.
        if (!c.fGenerated) {
            EXPECT_EQ(nModifier, M0);
        }
    }
}

// Each round picks one candidate not yet chosen and puts the lowest bit of its block hash at the
// bit position of the round. With all bits 1, n rounds give n low ones: 10 candidates give 0x3ff,
// while 64 and 70 both fill the 64-bit modifier.
TEST_F(KernelTest, RoundsAreCappedAtSixtyFourAndTheCandidateCount)
{
    // Every candidate has entropy bit 1, so the modifier shows how many rounds ran.
    const std::vector<std::pair<int, uint64_t>> vCases = {
        {1, 0x1ULL}, {10, 0x3ffULL}, {63, 0x7fffffffffffffffULL}, {64, ~0ULL}, {70, ~0ULL},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.first);
        UnloadBlockIndex();
        // The root lies 1000 seconds before the selection start, so it supplies the previous
        // modifier without being a candidate. Its minute is also earlier than the parent's, which
        // is what allows a generation.
        CBlockIndex* pindex = Root(T_START - 1000, 100);
        for (int i = 0; i < c.first; i++) {
            // The last entry is the parent and has to sit at T_PARENT, because the selection start
            // is worked out from its time. The others stay before it: the largest offset, for i =
            // 68 of 70, is 1 + 68 * 25 = 1701, below 2087. With a single candidate, the parent is
            // also the only one.
            const bool fLast = i == c.first - 1;
            // Spread over the interval; the parent sits at T_PARENT.
            const unsigned int nTime = fLast ? T_PARENT : (unsigned int)(T_START + 1 + i * 25);
            // Shifting the counter left by 8 and setting bit 0 keeps the hashes distinct and all
            // odd. Every third entry is proof-of-stake, so the count is shown not to depend on the
            // block type.
            pindex = Add(uint256(((uint64_t)(i + 1) << 8) | 1), pindex, nTime, i % 3 == 0);
        }
        bool fGenerated = false;
        EXPECT_EQ(Next(pindex, fGenerated), c.second);
        EXPECT_TRUE(fGenerated);
    }
}

TEST_F(KernelTest, CandidatesBeforeTheSelectionStartAreLeftOut)
{
    // Entries just before the start would add rounds (and bits) if they counted.
    CBlockIndex* pindex = Root(T_START - 1000, 100);
    // The start is inclusive: the entry one second before it is dropped, the one exactly on it
    // stays. That leaves two odd candidates and 0x3; with the first counted too, a third round
    // would give 0x7.
    pindex = Add(uint256(0x11), pindex, (unsigned int)(T_START - 1), false);
    pindex = Add(uint256(0x21), pindex, (unsigned int)T_START, false);
    pindex = Add(uint256(0x31), pindex, T_PARENT, false);
    bool fGenerated = false;
    EXPECT_EQ(Next(pindex, fGenerated), 0x3u);
}

TEST_F(KernelTest, LowestSelectionHashWinsAndProofOfStakeIsFavoured)
{
    // Unit-test network: every candidate is hashed with its block hash. A (PoW, even) and B
    // (PoS, odd) compete in round 0; the parent P (even) is chosen last.
    const uint256 hashA = uint256(0xa000);
    const uint256 sA = SelectionHash(hashA, M0, false);
    uint256 hashB;
    // Looks for a hash whose rank depends on the shift alone, so that the two halves of the test
    // must come out differently. Stepping by 2 from 1 keeps the hash odd, and the low bit is what
    // shows up in the modifier.
    for (uint64_t n = 1;; n += 2) {
        hashB = uint256(0xb0000000ULL + n);
        const uint256 sBRaw = SelectionHash(hashB, M0, false);
        // B loses without the shift and wins with it.
        if (sBRaw > sA && (sBRaw >> 32) < sA)
            break;
    }
    CBlockIndex* pindex = Root(T_START - 1000, 100);
    pindex = Add(hashA, pindex, (unsigned int)(T_START + 5), false);
    pindex = Add(hashB, pindex, (unsigned int)(T_START + 10), true);
    // The parent is far past the first stops, so it does not compete with A and B. It is still
    // taken in round 2, when nothing else is left: a round may pick a candidate beyond its stop
    // rather than stay empty.
    pindex = Add(uint256(0xc000), pindex, T_PARENT, false);
    bool fGenerated = false;
    // B in round 0 (bit 1), A in round 1 (bit 0), P in round 2 (bit 0).
    EXPECT_EQ(Next(pindex, fGenerated), 0x1u);

    // Without the proof-of-stake bonus (B as PoW) A wins round 0.
    UnloadBlockIndex();
    pindex = Root(T_START - 1000, 100);
    pindex = Add(hashA, pindex, (unsigned int)(T_START + 5), false);
    pindex = Add(hashB, pindex, (unsigned int)(T_START + 10), false);
    pindex = Add(uint256(0xc000), pindex, T_PARENT, false);
    // A (even) fills bit 0 with 0, B (odd) fills bit 1 with 1 and P adds 0, so the only change
    // from the first half is the order of A and B, and the result moves from 0x1 to 0x2.
    EXPECT_EQ(Next(pindex, fGenerated), 0x2u);
}

TEST_F(KernelTest, LaterCandidatesWaitForTheirSection)
{
    // A is chosen in round 0 whatever B's hash: B (at +30) lies past the first stop (+20).
    for (uint64_t n = 1; n < 40; n += 2) {
        SCOPED_TRACE(n);
        UnloadBlockIndex();
        CBlockIndex* pindex = Root(T_START - 1000, 100);
        pindex = Add(uint256(0xa000), pindex, (unsigned int)(T_START + 5), false);
        pindex = Add(uint256(0xb0000000ULL + n), pindex, (unsigned int)(T_START + 30), false);
        pindex = Add(uint256(0xc000), pindex, T_PARENT, false);
        bool fGenerated = false;
        EXPECT_EQ(Next(pindex, fGenerated), 0x2u);
    }
}

TEST_F(KernelTest, EqualTimesSortByHashAsANumber)
{
    // Regression-test network, below its upgrade height: two proof-of-stake candidates both hash
    // a zero proof, so they tie and the earlier in sorted order wins. A = 0x101 (odd) is larger
    // as a number than B = 0x02 (even), though its first stored byte is smaller.
    SelectParams(CBaseChainParams::REGTEST);
    // The heights here are 101 to 103, far below the upgrade height of 51197 checked in the next
    // test, so the block hashes do not enter the selection hash of A and B. They matter only for
    // the sort order and the entropy bits.
    CBlockIndex* pindex = Root(T_START - 1000, 100);
    pindex = Add(uint256(0x101), pindex, (unsigned int)(T_START + 5), true);
    // Stored bytes begin 01 01 for A and 02 00 for B, so a byte-wise comparison would put A first
    // and give 0x1. Comparing as numbers puts B first.
    pindex = Add(uint256(0x02), pindex, (unsigned int)(T_START + 5), true);
    pindex = Add(uint256(0xc000), pindex, T_PARENT, false);
    bool fGenerated = false;
    // B in round 0 (bit 0), A in round 1 (bit 1), P in round 2 (bit 0).
    EXPECT_EQ(Next(pindex, fGenerated), 0x2u);
}

TEST_F(KernelTest, UpgradeDecisionTakenOnceByTheEarliestCandidate)
{
    SelectParams(CBaseChainParams::REGTEST);
    const int nUpgrade = Params().ModifierUpgradeBlock();
    // The cases are placed relative to this height and their expected values depend on it, so a
    // changed parameter stops the test here instead of producing confusing failures below.
    ASSERT_EQ(nUpgrade, 51197);
    // A (PoS, odd) and B (PoS, even): B's own hash gives it a lower selection hash than A has
    // either way, so B wins only where block hashes are used.
    const uint256 hashA = uint256(0xa001);
    uint256 hashB;
    for (uint64_t n = 0;; n += 2) {
        hashB = uint256(0xb0000000ULL + n);
        const uint256 sB = SelectionHash(hashB, M0, true);
        // B has to beat A's zero-proof hash as well as the one built from A's block hash. Were the
        // rule chosen separately for each candidate, B, which is above the upgrade, would use its
        // own hash and win even in the first two cases; the expected 0x1 rules that out.
        if (sB < SelectionHash(uint256(0), M0, true) && sB < SelectionHash(hashA, M0, true))
            break;
    }
    struct Case {
        int nHeightA;
        uint64_t nExpected;
    };
    const std::vector<Case> vCases = {
        {nUpgrade - 1, 0x1}, // A below the upgrade: zero proofs for all, even B above it; A wins the tie
        {nUpgrade - 5, 0x1},
        {nUpgrade, 0x2},     // from the upgrade on: block hashes, B wins
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.nHeightA);
        UnloadBlockIndex();
        // The root goes one below A so that Add gives A exactly nHeightA, while B and the parent
        // receive fixed heights above the upgrade. The gap in heights does no harm, since entries
        // are linked by pprev.
        CBlockIndex* pindex = Root(T_START - 1000, c.nHeightA - 1);
        pindex = Add(hashA, pindex, (unsigned int)(T_START + 5), true);
        pindex = Add(hashB, pindex, (unsigned int)(T_START + 10), true, nUpgrade + 1);
        pindex = Add(uint256(0xc000), pindex, T_PARENT, false, nUpgrade + 2);
        bool fGenerated = false;
        EXPECT_EQ(Next(pindex, fGenerated), c.nExpected);
    }
}

TEST_F(KernelTest, SelectionLogWithPrintStakeModifier)
{
    CBlockIndex* proot = Root(T_START - 1000, 100);
    CBlockIndex* pindex = Add(uint256(0xa000), proot, (unsigned int)(T_START + 5), false);
    pindex = Add(uint256(0xb001), pindex, (unsigned int)(T_START + 30), true);
    pindex = Add(uint256(0xc000), pindex, (unsigned int)(T_START + 50), true);
    CBlockIndex* pparent = Add(uint256(0xd000), pindex, T_PARENT, false);
    // The option is global and neither SetUp nor TearDown clears it, so it is erased right after
    // the captured call to keep the extra output out of later tests.
    mapArgs["-printstakemodifier"] = "1";
    bool fGenerated = false;
    uint64_t nModifier = 0;
    std::string strLog = CaptureLog([&] { nModifier = Next(pparent, fGenerated); });
    mapArgs.erase("-printstakemodifier");
    // Four candidates, four rounds: all selected; '=' shows only where no selection overwrote it.
    EXPECT_NE(strLog.find("ComputeNextStakeModifier: prev modifier= " + std::to_string(M0) + " time="), std::string::npos);
    // One letter per height: W for a selected proof-of-work block, S for a selected proof-of-stake
    // one. Heights 101 to 104 are W, S, S, W in the order they were added; the root at 100 is
    // outside the range.
    EXPECT_NE(strLog.find("ComputeNextStakeModifier: selection height [101, 104] map WSSW\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ComputeNextStakeModifier: new modifier=" + std::to_string(nModifier) + " time=" +
                          DateTimeStrFormat("%Y-%m-%d %H:%M:%S", T_PARENT) + "\n"),
              std::string::npos);
    // Round 0 stops at the start plus the first section of 20 seconds, which only the entry at +5
    // meets. Its hash 0xa000 is even, hence bit=0.
    EXPECT_NE(strLog.find("ComputeNextStakeModifier: selected round 0 stop=" +
                          DateTimeStrFormat("%Y-%m-%d %H:%M:%S", T_START + 20) + " height=101 bit=0\n"),
              std::string::npos) << strLog;
}

TEST_F(KernelTest, CandidateMissingFromTheIndexFailsTheRound)
{
    // Entries outside mapBlockIndex: the root carries M0, the candidates cannot be looked up.
    const uint256 hashRoot(0x1), hashA(0x3), hashP(0x5);
    CBlockIndex root, a, p;
    root.phashBlock = &hashRoot;
    root.nTime = (unsigned int)(T_START - 1000);
    root.nHeight = 100;
    root.SetStakeModifier(M0, true);
    a.phashBlock = &hashA;
    a.pprev = &root;
    a.nHeight = 101;
    a.nTime = (unsigned int)(T_START + 5);
    p.phashBlock = &hashP;
    p.pprev = &a;
    p.nHeight = 102;
    p.nTime = T_PARENT;
    bool fGenerated = true;
    uint64_t nModifier = 0;
    std::string strLog = CaptureLog([&] { EXPECT_FALSE(ComputeNextStakeModifier(&p, nModifier, fGenerated)); });
    // The failing call has already stored the previous modifier in its output, so the value alone
    // does not tell success from failure; callers have to look at the return value. fGenerated
    // ends up false although it was preset to true.
    EXPECT_EQ(nModifier, M0);
    EXPECT_FALSE(fGenerated);
    EXPECT_NE(strLog.find("SelectBlockFromCandidates: failed to find block index for candidate block " + hashA.ToString()),
              std::string::npos);
    EXPECT_NE(strLog.find("ComputeNextStakeModifier: unable to select block at round 0"), std::string::npos);
}

namespace {

/** An active chain of nBlocks entries nSpacing seconds apart, modifiers computed as accepted. */
std::vector<CBlockIndex*> BuildActiveChain(int nBlocks, unsigned int nSpacing, const uint256* phashAt5 = nullptr,
                                           unsigned int nTime0 = 1600000020)
{
    std::vector<CBlockIndex*> vChain;
    CBlockIndex* pprev = nullptr;
    for (int h = 0; h < nBlocks; h++) {
        // Doubling the height leaves room for the low bit, which is 1 at every fifth height: 5
        // gives ...0b and 6 gives ...0c. Hashes stay distinct and the modifiers receive a mix of
        // bits. A caller can put the hash of a real block at height 5, so that a coin from that
        // block is found in the index.
        const uint256 hash = (h == 5 && phashAt5) ? *phashAt5 : uint256(0x5000000ULL + 2 * h + (h % 5 == 0));
        CBlockIndex* pindex = InsertBlockIndex(hash);
        pindex->pprev = pprev;
        pindex->nHeight = h;
        pindex->nTime = nTime0 + h * nSpacing;
        uint64_t nModifier = 0;
        bool fGenerated = false;
        // As in Accept, the modifier comes from the parent, so it has to be stored on each entry
        // before the next one is processed.
        EXPECT_TRUE(ComputeNextStakeModifier(pprev, nModifier, fGenerated));
        pindex->SetStakeModifier(nModifier, fGenerated);
        vChain.push_back(pindex);
        pprev = pindex;
    }
    // The tip is set only once all entries are linked, because the kernel look-up moves forward
    // along the active chain and not along mapBlockIndex.
    chainActive.SetTip(pprev);
    return vChain;
}

} // namespace

TEST_F(KernelTest, KernelModifierIsTheFirstGeneratedAnIntervalLater)
{
    // The spacings cover different patterns of generation: 25 seconds puts several blocks in one
    // minute, 60 seconds puts one in each, and 300 seconds skips minutes, so each block's parent
    // falls in a new one.
    for (unsigned int nSpacing : {60u, 25u, 300u}) {
        SCOPED_TRACE(nSpacing);
        UnloadBlockIndex();
        const std::vector<CBlockIndex*> vChain = BuildActiveChain(200, nSpacing);
        for (int k : {1, 2, 7, 20}) {
            const CBlockIndex* pfrom = vChain[k];
            const CBlockIndex* pexpected = nullptr;
            for (int h = k + 1; h < (int)vChain.size(); h++) {
                // A plain forward scan gives the expected answer: strictly above the coin's block,
                // marked as generated, and at least 2087 seconds later, with equality allowed.
                // Both conditions must hold for the same block, so one that is late enough but
                // only inherited its modifier is passed over.
                if (vChain[h]->GeneratedStakeModifier() && vChain[h]->GetBlockTime() >= pfrom->GetBlockTime() + 2087) {
                    pexpected = vChain[h];
                    break;
                }
            }
            ASSERT_NE(pexpected, nullptr);
            uint64_t nModifier = 0;
            int nHeight = -1;
            int64_t nTime = 0;
            ASSERT_TRUE(GetKernelStakeModifier(pfrom->GetBlockHash(), nModifier, nHeight, nTime, false));
            EXPECT_EQ(nModifier, pexpected->nStakeModifier);
            EXPECT_EQ(nHeight, pexpected->nHeight);
            EXPECT_EQ(nTime, pexpected->GetBlockTime());
        }
    }
}

TEST_F(KernelTest, KernelModifierNeedsALaterGenerationOnTheActiveChain)
{
    const std::vector<CBlockIndex*> vChain = BuildActiveChain(40, 60);
    uint64_t nModifier = 99;
    int nHeight = 0;
    int64_t nTime = 0;
    // Height 5 needs a generation at time >= t5 + 2087: height 41 (odd heights generate), past the tip.
    std::string strLog = CaptureLog(
        [&] { EXPECT_FALSE(GetKernelStakeModifier(vChain[5]->GetBlockHash(), nModifier, nHeight, nTime, false)); });
    EXPECT_NE(strLog.find("ERROR: Null pindexNext\n\n"), std::string::npos);
    // Height 4 just succeeds: 2087 seconds are 34.8 blocks of 60 seconds, so the first block late
    // enough is 4 + 35 = 39, which is odd and also the tip. For height 5 the first such block is
    // 40, already beyond the tip.
    EXPECT_TRUE(GetKernelStakeModifier(vChain[4]->GetBlockHash(), nModifier, nHeight, nTime, false));
    EXPECT_EQ(nHeight, 39);

    // The modifier is preset to 99 so that the check for 0 shows the look-up resetting its output
    // even when the block is unknown.
    nModifier = 99;
    strLog = CaptureLog([&] { EXPECT_FALSE(GetKernelStakeModifier(uint256(0xdead), nModifier, nHeight, nTime, false)); });
    EXPECT_EQ(nModifier, 0u);
    EXPECT_NE(strLog.find("ERROR: GetKernelStakeModifier() : block not indexed\n"), std::string::npos);
}

TEST_F(KernelTest, KernelHashByteOrder)
{
    CDataStream ss(SER_GETHASH, 0);
    ss << M0;
    // The low eight bytes all differ from one another and from the repeated 0x5a above them, so a
    // reversed or shifted hash would change the result. A hash of equal bytes would hide that.
    const uint256 hashPrevout = uint256(std::vector<unsigned char>(32, 0x5a)) ^ uint256(0x0102030405060708ULL);
    const unsigned int nTimeTx = 1700000123, nPrevout = 3, nTimeBlockFrom = 1600000456;
    std::vector<unsigned char> v;
    PutLE<uint64_t>(v, M0);
    // The hashed order is not the argument order: modifier, time of the coin's block, output
    // index, transaction hash, transaction time, that is 8 + 4 + 4 + 32 + 4 = 52 bytes. The three
    // 32-bit values all differ, so swapping two of them would be noticed.
    PutLE<uint32_t>(v, nTimeBlockFrom);
    PutLE<uint32_t>(v, nPrevout);
    PutHash(v, hashPrevout);
    PutLE<uint32_t>(v, nTimeTx);
    ASSERT_EQ(v.size(), 52u);
    EXPECT_EQ(stakeHash(nTimeTx, ss, nPrevout, hashPrevout, nTimeBlockFrom), DoubleSha(v));
    // The stream given is a copy: the caller's still holds only the modifier.
    EXPECT_EQ(ss.size(), 8u);
}

TEST_F(KernelTest, TargetIsValueOverHundredTimesTargetModuloTwoToThe256)
{
    const uint256 bnHalf = uint256(1) << 255;
    struct Case {
        int64_t nValue;
        uint256 bnTarget;
        uint256 hash;
        bool fHit;
    };
    // The weight is nValue / 100 in whole numbers, and a hit needs the hash strictly below weight
    // times target. That product keeps only its low 256 bits, so a larger coin can end up with a
    // smaller target: with a target of 2^255, a value of 200 never hits while 300 can. These
    // results are pinned because a different overflow rule would accept different blocks.
    const std::vector<Case> vCases = {
        {99, ~uint256(0), uint256(0), false},       // weight 0
        {100, uint256(1000), uint256(999), true},   // weight 1
        {100, uint256(1000), uint256(1000), false},
        {199, uint256(1000), uint256(999), true},   // rounds down to weight 1
        {199, uint256(1000), uint256(1000), false},
        {200, uint256(1000), uint256(1999), true},
        {200, bnHalf, uint256(0), false},           // 2 * 2^255 wraps to 0
        {300, bnHalf, bnHalf - 1, true},            // 3 * 2^255 wraps to 2^255
        {300, bnHalf, bnHalf, false},
        {100 * 65536LL, uint256(1) << 240, ~uint256(0), false}, // 2^256 wraps to 0
        {100 * 65535LL, uint256(1) << 240, (uint256(65535) << 240) - 1, true},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(stakeTargetHit(c.hash, c.nValue, c.bnTarget), c.fHit) << c.nValue << " " << c.hash.ToString();
}

namespace {

/** A coin's block (header only) and the transaction holding the coin. */
struct CoinFixture {
    CBlock blockFrom;
    CTransaction txPrev;
};

// The coin is output 1, so a check that used output 0, worth 1 and thus of weight 0, would fail.
// The header is filled with fixed values because the block hash built from it has to match an
// entry of the index; the transaction is not part of that block's data here.
CoinFixture MakeCoin(unsigned int nTime, int64_t nValue)
{
    CoinFixture f;
    f.blockFrom.nVersion = 3;
    f.blockFrom.hashPrevBlock = uint256(0x77);
    f.blockFrom.hashMerkleRoot = uint256(0x88);
    f.blockFrom.nTime = nTime;
    f.blockFrom.nBits = 0x1e0fffff;
    f.blockFrom.nNonce = 1;
    CMutableTransaction mtx;
    mtx.vout.resize(2);
    mtx.vout[0].nValue = 1;
    mtx.vout[1].nValue = nValue;
    f.txPrev = CTransaction(mtx);
    return f;
}

// Target per coin day 0xffff << 224; with weight 2^15 about half of all hashes hit, with 2^16 - 1 almost all.
const unsigned int NBITS_KERNEL = 0x1f00ffff;
const int64_t VALUE_HALF = 100 * 32768LL;
const int64_t VALUE_ALL = 100 * 65535LL;

} // namespace

TEST_F(KernelTest, KernelCheckAtTheTimeAndAgeBoundaries)
{
    const unsigned int nTime0 = 1600000020;
    // The coin's time equals that of height 5 in the chain below, nTime0 + 5 * 60. The header must
    // be complete before its hash is taken, since that hash is then given to BuildActiveChain.
    CoinFixture coin = MakeCoin(nTime0 + 5 * 60, VALUE_ALL);
    const uint256 hashFrom = coin.blockFrom.GetHash();
    const std::vector<CBlockIndex*> vChain = BuildActiveChain(60, 60, &hashFrom, nTime0);
    ASSERT_EQ(vChain[5]->GetBlockHash(), hashFrom);
    const COutPoint prevout(coin.txPrev.GetHash(), 1);
    const unsigned int nFrom = coin.blockFrom.nTime;

    struct Case {
        unsigned int nTimeTx;
        int64_t nValue;
        bool fOk;
        std::string strLog;
    };
    // The age limit is inclusive: 86399 seconds fail and 86400 pass. A transaction older than the
    // coin's block gets its own message. The last case is old enough and differs from the one
    // before only in value, so its failure comes from the target.
    const std::vector<Case> vCases = {
        {nFrom - 1, VALUE_ALL, false, "CheckStakeKernelHash() : nTime violation"},
        {nFrom, VALUE_ALL, false, "CheckStakeKernelHash() : min age violation - nTimeBlockFrom=1600000320 nStakeMinAge=86400 nTimeTx=1600000320"},
        {nFrom + 86399, VALUE_ALL, false, "min age violation"},
        {nFrom + 86400, VALUE_ALL, true, ""},
        {nFrom + 86400, 99, false, ""}, // weight 0
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.nTimeTx - nFrom);
        CoinFixture coinCase = MakeCoin(nFrom, c.nValue);
        // The transaction changes with the value but the block header stays the same, as only that
        // header's hash is in the index. The outpoint has to be rebuilt from the case's own
        // transaction.
        coinCase.blockFrom = coin.blockFrom;
        const COutPoint prevoutCase(coinCase.txPrev.GetHash(), 1);
        // The time is passed by reference because the search mode may move it, so a copy is handed
        // over and then compared with the original: a check must leave it alone.
        unsigned int nTimeTx = c.nTimeTx;
        uint256 hashProof;
        mapHashedBlocks[7] = 7;
        std::string strLog = CaptureLog([&] {
            EXPECT_EQ(CheckStakeKernelHash(NBITS_KERNEL, coinCase.blockFrom, coinCase.txPrev, prevoutCase, nTimeTx, 0,
                                           true, hashProof),
                      c.fOk);
        });
        EXPECT_EQ(nTimeTx, c.nTimeTx);
        if (!c.strLog.empty()) {
            EXPECT_NE(strLog.find(c.strLog), std::string::npos) << strLog;
        }
        // The check mode leaves the search bookkeeping alone.
        EXPECT_EQ(mapHashedBlocks.size(), 1u);
        EXPECT_EQ(mapHashedBlocks.count(7), 1u);
    }

    // The kernel hash of a check is the hash of the 52 bytes with the applicable modifier.
    uint64_t nModifier = 0;
    int nHeight = 0;
    int64_t nTime = 0;
    ASSERT_TRUE(GetKernelStakeModifier(hashFrom, nModifier, nHeight, nTime, false));
    // 60 s apart, the odd heights generate (each even one's parent generated in its minute):
    // the first at least 2087 s after height 5 is 41.
    EXPECT_EQ(nHeight, 41);
    // 90000 seconds is past the 86400-second minimum age, so the call gets as far as computing the
    // hash.
    unsigned int nTimeTx = nFrom + 90000;
    uint256 hashProof;
    EXPECT_TRUE(CheckStakeKernelHash(NBITS_KERNEL, coin.blockFrom, coin.txPrev, prevout, nTimeTx, 0, true, hashProof));
    std::vector<unsigned char> v;
    // The modifier comes from height 41, not from the coin's own block, and the 1 is the output
    // index of prevout. The modifier must be looked up first, as it is the first part of the
    // hashed bytes.
    PutLE<uint64_t>(v, nModifier);
    PutLE<uint32_t>(v, nFrom);
    PutLE<uint32_t>(v, 1);
    PutHash(v, coin.txPrev.GetHash());
    PutLE<uint32_t>(v, nTimeTx);
    EXPECT_EQ(hashProof, DoubleSha(v));

    // An output index the transaction does not have is refused, not read.
    unsigned int nTimeBad = nFrom + 90000;
    EXPECT_FALSE(CheckStakeKernelHash(NBITS_KERNEL, coin.blockFrom, coin.txPrev, COutPoint(coin.txPrev.GetHash(), 2),
                                      nTimeBad, 0, true, hashProof));
}

TEST_F(KernelTest, MinAgeAdditionWrapsInThirtyTwoBits)
{
    // nTimeBlockFrom + nStakeMinAge wraps to a small number, so a time just after the coin's
    // block passes the age test and the check goes on to the modifier look-up.
    CoinFixture coin = MakeCoin(0xfffffff0u, VALUE_ALL);
    unsigned int nTimeTx = 0xfffffff0u;
    uint256 hashProof;
    std::string strLog = CaptureLog([&] {
        EXPECT_FALSE(CheckStakeKernelHash(NBITS_KERNEL, coin.blockFrom, coin.txPrev, COutPoint(coin.txPrev.GetHash(), 1),
                                          nTimeTx, 0, true, hashProof));
    });
    EXPECT_EQ(strLog.find("min age violation"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("GetKernelStakeModifier() : block not indexed"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("CheckStakeKernelHash(): failed to get kernel stake modifier \n"), std::string::npos);
}

TEST_F(KernelTest, KernelSearchTriesTimesDownwardAndMarksTheTip)
{
    const unsigned int nTime0 = 1600000020;
    CoinFixture coin = MakeCoin(nTime0 + 5 * 60, VALUE_HALF);
    const uint256 hashFrom = coin.blockFrom.GetHash();
    const std::vector<CBlockIndex*> vChain = BuildActiveChain(60, 60, &hashFrom, nTime0);
    const COutPoint prevout(coin.txPrev.GetHash(), 1);
    // A fixed clock lets the time stored in mapHashedBlocks be compared exactly.
    SetMockTime(1700000000);

    // Which of the times t+1 .. t+drift hit, by the check mode.
    const unsigned int nBase = coin.blockFrom.nTime + 100000;
    const unsigned int nDrift = 12;
    std::vector<bool> vHit(nDrift + 1, false);
    int nHits = 0;
    for (unsigned int d = 1; d <= nDrift; d++) {
        unsigned int nTry = nBase + d;
        uint256 h;
        vHit[d] = CheckStakeKernelHash(NBITS_KERNEL, coin.blockFrom, coin.txPrev, prevout, nTry, 0, true, h);
        nHits += vHit[d];
    }
    // The search is only tested properly if some times hit and some miss. All inputs are fixed, so
    // these two conditions hold or fail the same way on every run.
    ASSERT_GT(nHits, 0);
    ASSERT_LT(nHits, (int)nDrift);

    for (unsigned int nDriftCase = 0; nDriftCase <= nDrift; nDriftCase++) {
        SCOPED_TRACE(nDriftCase);
        unsigned int nExpected = 0;
        // The search starts at the far end of the drift, so the latest hit wins: with hits at 3
        // and 7, a drift of 9 gives base + 7 and a drift of 5 gives base + 3. With drift 0 the
        // loop does not run, and nExpected stays 0, which stands for no hit.
        for (unsigned int d = nDriftCase; d >= 1; d--) {
            if (vHit[d]) {
                nExpected = nBase + d;
                break;
            }
        }
        mapHashedBlocks.clear();
        // Two unrelated entries are planted so that the size check below proves that the search
        // replaces the map's contents instead of adding to them.
        mapHashedBlocks[3] = 3;
        mapHashedBlocks[4] = 4;
        unsigned int nTimeTx = nBase;
        uint256 hashProof;
        const bool fFound = CheckStakeKernelHash(NBITS_KERNEL, coin.blockFrom, coin.txPrev, prevout, nTimeTx,
                                                 nDriftCase, false, hashProof, true);
        EXPECT_EQ(fFound, nExpected != 0);
        // On failure the caller's time must be unchanged; on success it becomes the time that hit.
        // Checking that time again has to give the same proof hash, which ties the two modes
        // together.
        EXPECT_EQ(nTimeTx, fFound ? nExpected : nBase);
        if (fFound) {
            unsigned int nCheck = nExpected;
            uint256 hashCheck;
            EXPECT_TRUE(CheckStakeKernelHash(NBITS_KERNEL, coin.blockFrom, coin.txPrev, prevout, nCheck, 0, true, hashCheck));
            EXPECT_EQ(hashProof, hashCheck);
        }
        // Hit or not, drift 0 included: only the tip, with the current time.
        ASSERT_EQ(mapHashedBlocks.size(), 1u);
        EXPECT_EQ(mapHashedBlocks.begin()->first, (unsigned int)chainActive.Tip()->nHeight);
        EXPECT_EQ(mapHashedBlocks.begin()->second, 1700000000u);
    }
}

TEST_F(KernelTest, ModifierChecksum)
{
    const uint256 hashGenesis = Params().HashGenesisBlock();
    CBlockIndex genesis;
    genesis.phashBlock = &hashGenesis;
    genesis.nStakeFlags = BLOCK_NEW_MODIFIER;
    genesis.nStakeModifier = 0;

    std::vector<unsigned char> v;
    // An entry without a parent hashes 4 + 32 + 8 = 44 bytes: flags, proof hash and modifier. A
    // child puts its parent's stored checksum in front, making 48.
    PutLE<uint32_t>(v, BLOCK_NEW_MODIFIER);
    PutHash(v, uint256());
    PutLE<uint64_t>(v, 0);
    uint256 h = DoubleSha(v);
    // The top 32 bits are the hash's last four stored bytes, little-endian.
    const unsigned int nGenesisChecksum = h.end()[-4] | (h.end()[-3] << 8) | (h.end()[-2] << 16) | ((unsigned int)h.end()[-1] << 24);
    EXPECT_EQ(GetStakeModifierChecksum(&genesis), nGenesisChecksum);
    // The child's checksum reads this stored field and does not recompute it, so it must be filled
    // in first. That is how each checksum covers all the modifiers before it.
    genesis.nStakeModifierChecksum = nGenesisChecksum;

    const uint256 hashChild(0x1234);
    CBlockIndex child;
    child.phashBlock = &hashChild;
    child.pprev = &genesis;
    child.nHeight = 1;
    child.nStakeFlags = BLOCK_IS_STAKE | BLOCK_ENTROPY_BIT | BLOCK_NEW_MODIFIER;
    child.nStakeModifier = 30960015;
    child.hashProofOfStake = uint256(std::vector<unsigned char>(32, 0xab));
    v.clear();
    PutLE<uint32_t>(v, nGenesisChecksum);
    PutLE<uint32_t>(v, child.nStakeFlags);
    PutHash(v, child.hashProofOfStake);
    PutLE<uint64_t>(v, child.nStakeModifier);
    h = DoubleSha(v);
    EXPECT_EQ(GetStakeModifierChecksum(&child), (unsigned int)(h >> 224).GetLow64());

    // Every field counts.
    const unsigned int nChecksum = GetStakeModifierChecksum(&child);
    child.nStakeModifier ^= 1;
    EXPECT_NE(GetStakeModifierChecksum(&child), nChecksum);
    // A second XOR with 1 restores the modifier, so the next comparison differs from nChecksum
    // only through the parent's checksum.
    child.nStakeModifier ^= 1;
    genesis.nStakeModifierChecksum ^= 1;
    EXPECT_NE(GetStakeModifierChecksum(&child), nChecksum);
}

TEST_F(KernelTest, ModifierCheckpointsAcceptEverything)
{
    // Three networks, four heights and three checksums make 36 combinations, all accepted. A
    // checkpoint added at one of these heights would make the test fail for at least two of the
    // checksums.
    for (CBaseChainParams::Network net : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET, CBaseChainParams::REGTEST}) {
        SelectParams(net);
        for (int nHeight : {0, 1, 1000, 500000})
            for (unsigned int nChecksum : {0u, 0xfd11f4e7u, 0xffffffffu})
                EXPECT_TRUE(CheckStakeModifierCheckpoints(nHeight, nChecksum));
    }
}

TEST_F(KernelTest, ProofOfStakeRefusesBlocksWithoutACoinStake)
{
    CBlock block;
    uint256 hashProof;
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.resize(1);
    block.vtx.push_back(CTransaction(coinbase));
    // With the coinbase alone there is no second transaction, so the refusal has to come before
    // vtx[1] is looked at.
    EXPECT_FALSE(CheckProofOfStake(block, hashProof));

    CMutableTransaction notStake;
    notStake.vin.resize(1);
    notStake.vin[0].prevout = COutPoint(uint256(0x42), 0);
    notStake.vout.resize(1);
    // A coinstake has an empty first output, as StakeBlock below builds it. A value of 5 there
    // makes this an ordinary transaction, although it does spend a real outpoint.
    notStake.vout[0].nValue = 5;
    block.vtx.push_back(CTransaction(notStake));
    std::string strLog = CaptureLog([&] { EXPECT_FALSE(CheckProofOfStake(block, hashProof)); });
    EXPECT_NE(strLog.find("ERROR: CheckProofOfStake() : called on non-coinstake " + block.vtx[1].GetHash().ToString()),
              std::string::npos);
}

namespace {

/**
 * A node with a real block file: a data directory, an in-memory block tree with the transaction
 * index, an empty coin set, and the unit-test network without proof-of-work checks.
 */
class ProofOfStakeTest : public KernelTest
{
protected:
    boost::filesystem::path pathTemp;
    CCoinsView viewEmpty;
    std::unique_ptr<CCoinsViewCache> pcoinsSaved;
    CKey key;

    void SetUp() override
    {
        // The base class runs first because it selects the network; ModifiableParams then changes
        // the parameters of the network now selected. Done the other way round, the setting could
        // land on different parameters.
        KernelTest::SetUp();
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        pathTemp = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("tolva-kernel-test-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        // The data directory is cached once it has been resolved, so the cache has to be dropped
        // after -datadir changes, here and again in TearDown; otherwise block files could go to
        // the previous directory.
        ClearDatadirCache();
        pblocktree = new CBlockTreeDB(1 << 20, true);
        pcoinsTip = new CCoinsViewCache(&viewEmpty);
        fTxIndexSaved = fTxIndex;
        fTxIndex = true;
        // A constant secret keeps keys, scripts and therefore all transaction hashes the same on
        // every run, so the kernel results repeat.
        std::vector<unsigned char> secret(32, 0x11);
        key.SetFromBytes(secret.begin(), secret.end(), true);
        ASSERT_TRUE(key.IsValid());
        keystore.AddKey(key);
    }

    void TearDown() override
    {
        // The globals are freed before the fixture's members are destroyed, as the coin cache
        // refers to viewEmpty. The base TearDown comes last, mirroring SetUp.
        delete pcoinsTip;
        pcoinsTip = nullptr;
        delete pblocktree;
        pblocktree = nullptr;
        fTxIndex = fTxIndexSaved;
        ModifiableParams()->setSkipProofOfWorkCheck(false);
        mapArgs.erase("-datadir");
        ClearDatadirCache();
        boost::system::error_code ec;
        // The error_code overload does not throw, so a directory that cannot be removed does not
        // turn a passed test into a failure.
        boost::filesystem::remove_all(pathTemp, ec);
        KernelTest::TearDown();
    }

    CScript ScriptForKey() const { return GetScriptForDestination(key.GetPubKey().GetID()); }

    /** Writes block to the block file and indexes each of its transactions after the first. */
    CDiskBlockPos Store(const CBlock& block, unsigned int nHeight)
    {
        CValidationState state;
        CDiskBlockPos pos;
        const unsigned int nSize = (unsigned int)GetSerializeSize(block, SER_DISK, CLIENT_VERSION);
        EXPECT_TRUE(FindBlockPos(state, pos, nSize + 8, nHeight, block.GetBlockTime()));
        EXPECT_TRUE(WriteBlockToDisk(block, pos));
        std::vector<std::pair<uint256, CDiskTxPos>> vPos;
        // Offsets in the index count from the transaction count that follows the block header. For
        // two transactions that count takes one byte, so the first is at 1 and the second at 1
        // plus the size of the first. The loop begins at 0, so the coinbase gets an entry as well.
        unsigned int nOffset = GetSizeOfCompactSize(block.vtx.size());
        for (size_t i = 0; i < block.vtx.size(); i++) {
            vPos.push_back(std::make_pair(block.vtx[i].GetHash(), CDiskTxPos(pos, nOffset)));
            nOffset += (unsigned int)GetSerializeSize(block.vtx[i], SER_DISK, CLIENT_VERSION);
        }
        EXPECT_TRUE(pblocktree->WriteTxIndex(vPos));
        return pos;
    }

    CBasicKeyStore keystore;

private:
    bool fTxIndexSaved = true;
};

// The salt goes into the input script and gives each coinbase its own hash. The input's outpoint
// keeps its default null value, which is what marks a coinbase.
CTransaction Coinbase(unsigned int nSalt)
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].scriptSig = CScript() << (int64_t)nSalt;
    mtx.vout.push_back(CTxOut(1, CScript() << OP_RETURN));
    return CTransaction(mtx);
}

} // namespace

TEST_F(ProofOfStakeTest, WholeProofOfAStakeBlock)
{
    const unsigned int nTime0 = 1600000020;
    // The coin: output 1 of txPrev, in the block at height 5 of the active chain.
    CMutableTransaction mtxPrev;
    mtxPrev.vin.resize(1);
    mtxPrev.vin[0].prevout = COutPoint(uint256(0x999), 0);
    mtxPrev.vout.push_back(CTxOut(1, CScript() << OP_RETURN));
    mtxPrev.vout.push_back(CTxOut(VALUE_ALL, ScriptForKey()));
    mtxPrev.vout.push_back(CTxOut(99, ScriptForKey()));
    const CTransaction txPrev(mtxPrev);
    CBlock blockFrom;
    blockFrom.nVersion = 3;
    blockFrom.nTime = nTime0 + 5 * 60;
    blockFrom.nBits = 0x1e0fffff;
    blockFrom.vtx.push_back(Coinbase(5));
    blockFrom.vtx.push_back(txPrev);
    // The header hash covers the merkle root, so the root is set after the transactions are in
    // place and before GetHash and Store. Otherwise the indexed hash would not be that of the
    // stored block.
    blockFrom.hashMerkleRoot = blockFrom.BuildMerkleTree();
    const uint256 hashFrom = blockFrom.GetHash();
    const CDiskBlockPos posFrom = Store(blockFrom, 5);
    const std::vector<CBlockIndex*> vChain = BuildActiveChain(60, 60, &hashFrom, nTime0);
    // BuildActiveChain creates entries without any file data, so the one at height 5 is pointed at
    // the stored block by hand.
    vChain[5]->nStatus |= BLOCK_HAVE_DATA;
    vChain[5]->nFileNum = posFrom.nFileNum;
    vChain[5]->nDataOffset = posFrom.nOffset;

    // A transaction in a stored block the index does not hold.
    CMutableTransaction mtxStray = mtxPrev;
    // Changing only the lock time gives a new transaction hash with the same outputs, so this coin
    // differs from the good one only in where it is stored. The new merkle root likewise gives its
    // block a hash that was never added to mapBlockIndex.
    mtxStray.nLockTime = 7;
    const CTransaction txStray(mtxStray);
    CBlock blockStray = blockFrom;
    blockStray.vtx[1] = txStray;
    blockStray.hashMerkleRoot = blockStray.BuildMerkleTree();
    Store(blockStray, 6);

    const unsigned int nTimeStake = blockFrom.nTime + 100000;
    // Builds a coinstake block that spends output nOut of txFrom. The empty first output marks the
    // coinstake. Signing comes last, since SIGHASH_ALL covers all outputs, and with fSign false
    // everything but the signature stays valid.
    auto StakeBlock = [&](const CTransaction& txFrom, unsigned int nOut, bool fSign) {
        CMutableTransaction mtx;
        mtx.vin.resize(1);
        mtx.vin[0].prevout = COutPoint(txFrom.GetHash(), nOut);
        mtx.vout.push_back(CTxOut(0, CScript()));
        mtx.vout.push_back(CTxOut(txFrom.vout[nOut].nValue + 10, ScriptForKey()));
        if (fSign) {
            EXPECT_TRUE(SignSignature(keystore, txFrom, mtx, 0, SIGHASH_ALL));
        }
        CBlock block;
        block.nVersion = 3;
        block.hashPrevBlock = chainActive.Tip()->GetBlockHash();
        block.nTime = nTimeStake;
        block.nBits = NBITS_KERNEL;
        block.vtx.push_back(Coinbase(99));
        block.vtx.push_back(CTransaction(mtx));
        block.hashMerkleRoot = block.BuildMerkleTree();
        return block;
    };

    struct Case {
        const CTransaction* ptxFrom;
        unsigned int nOut;
        bool fSign;
        bool fOk;
        std::string strLog;
    };
    // This one is neither stored nor put in the pool, so the look-up of the previous transaction
    // itself fails. That keeps it apart from the stray and pool-only cases, where the transaction
    // is found but its block cannot be read.
    mtxStray.nLockTime = 8;
    const CTransaction txUnknown(mtxStray);
    // A transaction only the memory pool holds: found, but in no block.
    mtxStray.nLockTime = 9;
    const CTransaction txPoolOnly(mtxStray);
    ASSERT_TRUE(mempool.addUnchecked(txPoolOnly.GetHash(), CTxMemPoolEntry(txPoolOnly, 0, 0, 0.0, 1)));
    // Each failing case breaks one thing. The unsigned block uses the coin that passes in the
    // first case, so only the signature can be at fault; output 2 is correctly signed but worth
    // 99, which gives weight 0 and a target no hash can be below.
    const std::vector<Case> vCases = {
        {&txPrev, 1, true, true, ""},
        {&txPrev, 1, false, false, "CheckProofOfStake() : VerifySignature failed on coinstake "},
        {&txPrev, 2, true, false, "CheckProofOfStake() : INFO: check kernel failed on coinstake "}, // weight 0
        {&txStray, 1, true, false, "CheckProofOfStake() : read block failed"},
        {&txUnknown, 1, true, false, "CheckProofOfStake() : INFO: read txPrev failed"},
        {&txPoolOnly, 1, true, false, "CheckProofOfStake() : read block failed"},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.strLog);
        const CBlock block = StakeBlock(*c.ptxFrom, c.nOut, c.fSign);
        uint256 hashProof;
        std::string strLog = CaptureLog([&] { EXPECT_EQ(CheckProofOfStake(block, hashProof), c.fOk); });
        if (!c.strLog.empty()) {
            EXPECT_NE(strLog.find(c.strLog), std::string::npos) << strLog;
        }
        if (c.fOk) {
            // The kernel hash is the check-mode hash at the block's own time.
            unsigned int nTime = nTimeStake;
            uint256 hashCheck;
            EXPECT_TRUE(CheckStakeKernelHash(NBITS_KERNEL, blockFrom, txPrev, COutPoint(txPrev.GetHash(), 1), nTime, 0,
                                             true, hashCheck));
            EXPECT_EQ(hashProof, hashCheck);
        }
    }
    std::list<CTransaction> removed;
    // The pool is global and the fixture does not empty it, so the entry is taken out here. The
    // count of 1 confirms that nothing else went with it.
    mempool.remove(txPoolOnly, removed);
    EXPECT_EQ(removed.size(), 1u);
}
