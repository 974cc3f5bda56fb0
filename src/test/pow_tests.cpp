#include "pow.h"

#include "chain.h"
#include "chainparams.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>

#include <memory>
#include <vector>

namespace {

/**
 * A run of linked block-index entries at heights nBase..nTip. Entry h carries vBits[h % size]
 * and comes vSpacing[h % size] seconds after its parent; the entry at nBase has time
 * 1600000000 and no parent.
 */
class CTestIndexChain
{
public:
    CTestIndexChain(int nBase, int nTip, const std::vector<int64_t>& vSpacing, const std::vector<unsigned int>& vBits)
    {
        int64_t nTime = 1600000000;
        CBlockIndex* pprev = nullptr;
        for (int h = nBase; h <= nTip; h++) {
            if (h > nBase)
                nTime += vSpacing[h % vSpacing.size()];
            entries.emplace_back(new CBlockIndex());
            CBlockIndex* pindex = entries.back().get();
            pindex->pprev = pprev;
            pindex->nHeight = h;
            pindex->nTime = (unsigned int)nTime;
            pindex->nBits = vBits[h % vBits.size()];
            pprev = pindex;
        }
    }
    CTestIndexChain(const CTestIndexChain&) = delete;
    CTestIndexChain& operator=(const CTestIndexChain&) = delete;

    CBlockIndex* Tip() const { return entries.back().get(); }
    CBlockIndex* Bottom() const { return entries.front().get(); }

private:
    std::vector<std::unique_ptr<CBlockIndex>> entries;
};

/** Sends the log to standard output for the test, so that nothing reaches a real debug.log and the lines can be read. */
class PowTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fConsoleBefore = fPrintToConsole;
        fPrintToConsole = true;
        SelectParams(CBaseChainParams::UNITTEST);
    }
    void TearDown() override { fPrintToConsole = fConsoleBefore; }

    /** Runs f and returns what it logged. */
    template <typename F>
    std::string Logged(F f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool fConsoleBefore = false;
};

const std::vector<unsigned int> vMixedBits = {0x1d00ffff, 0x1c7fffff, 0x1d00d86a, 0x1c3fffff};
const std::vector<int64_t> vMixedSpacing = {300, 60, 900, 10, 450};

} // namespace

TEST_F(PowTests, BlockProof)
{
    struct {
        unsigned int nBits;
        const char* pszProof; // hex
    } const cases[] = {
        {0x207fffff, "2"},
        {0x1e0fffff, "100001"},        // 1,048,577
        {0x1e0ffff0, "100010"},        // 1,048,592
        {0x1d00ffff, "100010001"},     // 4,295,032,833
        {0x1c00ffff, "10001000100"},   // 1,099,528,405,248
        {0x03000001, "8000000000000000000000000000000000000000000000000000000000000000"},
        {0, "0"},
        {0x03000000, "0"},   // zero mantissa
        {0x04923456, "0"},   // negative
        {0x01803456, "0"},   // negative, small size
        {0xff123456, "0"},   // overflowing
    };
    for (const auto& c : cases) {
        CBlockIndex index;
        index.nBits = c.nBits;
        EXPECT_EQ(GetBlockProof(index).GetHex(), uint256(std::string(c.pszProof)).GetHex()) << std::hex << c.nBits;
    }
}

TEST_F(PowTests, ChainWorkDecidesTheBestCandidate)
{
    // Ten blocks at the easiest target against four at a much harder one.
    CTestIndexChain easy(0, 9, {300}, {0x1e0fffff});
    CTestIndexChain hard(0, 3, {300}, {0x1d00ffff});
    for (CTestIndexChain* chain : {&easy, &hard}) {
        CBlockIndex* pindex = chain->Tip();
        std::vector<CBlockIndex*> vPath;
        for (; pindex; pindex = pindex->pprev)
            vPath.insert(vPath.begin(), pindex);
        for (CBlockIndex* p : vPath)
            p->nChainWork = (p->pprev ? p->pprev->nChainWork : uint256()) + GetBlockProof(*p);
    }
    EXPECT_EQ(easy.Tip()->nChainWork, uint256(10 * 1048577ULL));
    EXPECT_EQ(hard.Tip()->nChainWork, uint256(4 * 4295032833ULL));

    CBlockIndexWorkComparator less;
    EXPECT_TRUE(less(easy.Tip(), hard.Tip()));
    EXPECT_FALSE(less(hard.Tip(), easy.Tip()));
    // The longer chain loses even though it has more blocks.
    EXPECT_GT(easy.Tip()->nHeight, hard.Tip()->nHeight);
}

TEST_F(PowTests, CheckProofOfWork)
{
    uint256 target;
    target.SetCompact(0x1d00ffff);

    struct {
        uint256 hash;
        unsigned int nBits;
        bool fOk;
    } const cases[] = {
        {target, 0x1d00ffff, true},
        {target + 1, 0x1d00ffff, false},
        {uint256(), 0x1d00ffff, true},
        {uint256(), 0, false},
        {uint256(), 0x03000000, false},
        {uint256(), 0x04923456, false}, // negative
        {uint256(), 0xff123456, false}, // overflowing
        {uint256(), 0x1e0fffff, true},  // the limit itself
        {uint256(), 0x1e100000, false}, // just above the limit
        {uint256(), 0x207fffff, false}, // regtest's limit is above main's
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckProofOfWork(c.hash, c.nBits), c.fOk) << std::hex << c.nBits << " " << c.hash.GetHex();

    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_TRUE(CheckProofOfWork(uint256(), 0x207fffff));
    EXPECT_FALSE(CheckProofOfWork(~uint256(), 0x207fffff));

    SelectParams(CBaseChainParams::UNITTEST);
    ModifiableParams()->setSkipProofOfWorkCheck(true);
    EXPECT_TRUE(CheckProofOfWork(~uint256(), 0));
    ModifiableParams()->setSkipProofOfWorkCheck(false);
    EXPECT_FALSE(CheckProofOfWork(~uint256(), 0));

    EXPECT_EQ(Logged([] { CheckProofOfWork(uint256(), 0); }), "ERROR: CheckProofOfWork() : nBits below minimum work\n");
    EXPECT_EQ(Logged([&] { CheckProofOfWork(target + 1, 0x1d00ffff); }),
              "ERROR: CheckProofOfWork() : hash doesn't match nBits\n");
    EXPECT_EQ(Logged([&] { CheckProofOfWork(target, 0x1d00ffff); }), "");
}

TEST_F(PowTests, RetargetLogLines)
{
    CTestIndexChain chain(0, 100, {2000}, {0x1c0fffff});
    uint256 bnNew;
    bnNew.SetCompact(0x1c2ffffd);
    EXPECT_EQ(Logged([&] { GetNextWorkRequired(chain.Tip(), nullptr); }),
              "GetNextWorkRequired RETARGET\nnActualTimespan = 21600\nAfter:  1c2ffffd  " + bnNew.GetHex() + "\n");
    // The other regimes log nothing.
    CTestIndexChain early(0, 10, {300}, {0x1c0fffff});
    EXPECT_EQ(Logged([&] { GetNextWorkRequired(early.Tip(), nullptr); }), "");
}

TEST_F(PowTests, FirstBlocksTakeTheLimit)
{
    EXPECT_EQ(GetNextWorkRequired(nullptr, nullptr), 0x1e0fffffu);
    CTestIndexChain chain(0, 23, {1}, {0x1c00ffff});
    for (CBlockIndex* pindex = chain.Tip(); pindex; pindex = pindex->pprev)
        EXPECT_EQ(GetNextWorkRequired(pindex, nullptr), 0x1e0fffffu) << pindex->nHeight;

    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_EQ(GetNextWorkRequired(chain.Tip(), nullptr), 0x207fffffu);
}

TEST_F(PowTests, ProofOfWorkRetarget)
{
    struct {
        const char* pszName;
        int nBase;
        int nTip;
        std::vector<int64_t> vSpacing;
        std::vector<unsigned int> vBits;
        unsigned int nExpected;
    } const cases[] = {
        // 24 entries exactly one spacing apart: 23 spacings against 24, so 23/24 of the average.
        {"steady", 0, 24, {300}, {0x1d00ffff}, 0x1d00f554},
        {"mixed", 0, 100, vMixedSpacing, vMixedBits, 0x1d00b411},
        // Slower than three times the expected span: clamped to three times.
        {"slow", 0, 100, {2000}, {0x1c0fffff}, 0x1c2ffffd},
        // Faster than a third: clamped to a third.
        {"fast", 0, 100, {1}, {0x1c0fffff}, 0x1c055555},
        // Easier than the limit: the limit.
        {"above limit", 0, 200, {2000}, {0x1e0fffff}, 0x1e0fffff},
        // Targets small enough that the truncation of each averaging step shows in the result.
        {"truncating 1", 0, 50, {300}, {0x03000007, 0x03000002, 0x03000005}, 0x01010000},
        {"truncating 2", 0, 50, {300}, {0x03001000, 0x03000003, 0x03000011, 0x03000100}, 0x0203e800},
        // The last proof-of-work block as the parent: the first proof-of-stake block still gets this rule.
        {"last pow parent", 3960, 4000, vMixedSpacing, vMixedBits, 0x1d00b411},
    };
    for (const auto& c : cases) {
        CTestIndexChain chain(c.nBase, c.nTip, c.vSpacing, c.vBits);
        EXPECT_EQ(GetNextWorkRequired(chain.Tip(), nullptr), c.nExpected) << c.pszName;
    }
}

TEST_F(PowTests, ProofOfWorkRetargetNeverTakesGenesis)
{
    CTestIndexChain chain(0, 24, {300}, {0x1d00ffff});
    const unsigned int nExpected = GetNextWorkRequired(chain.Tip(), nullptr);
    EXPECT_EQ(nExpected, 0x1d00f554u);
    // Whatever the genesis entry carries, the 24 entries above it decide.
    chain.Bottom()->nBits = 0x1e0fffff;
    chain.Bottom()->nTime = 0;
    EXPECT_EQ(GetNextWorkRequired(chain.Tip(), nullptr), nExpected);

    // A parentless entry ends the walk early: fewer blocks, the same rule.
    CTestIndexChain shortRun(90, 100, {300}, {0x1d00ffff});
    // 11 entries, 10 spacings against 11.
    uint256 expected;
    expected.SetCompact(0x1d00ffff);
    expected = expected * (uint32_t)3000 / uint256(3300);
    EXPECT_EQ(GetNextWorkRequired(shortRun.Tip(), nullptr), expected.GetCompact());
}

TEST_F(PowTests, ProofOfStakeRetarget)
{
    struct {
        int nHeight;             // of the parent, pindexLast
        unsigned int nBits;      // its target
        int64_t nActualSpacing;  // its time minus its parent's
        unsigned int nExpected;
    } const cases[] = {
        // The first two retargets of the phase are pinned to the limit whatever the timing.
        {4001, 0x1c00ffff, 300, 0x1e0fffff},
        {4002, 0x1c00ffff, 5000, 0x1e0fffff},
        {4002, 0x1e0fffff, -7, 0x1e0fffff},
        // Interval 11,520: multiplier 3,455,700 + 2 x actual, divisor 3,456,300. At the limit
        // the product passes 2^256 and wraps, giving a far harder target than the limit.
        {4003, 0x1e0fffff, 300, 0x1e01700c},
        {4003, 0x1e0fffff, 0, 0x1e016f56},
        // Below the wrap an on-time block keeps its target exactly.
        {4003, 0x1d7fffff, 300, 0x1d7fffff},
        {4003, 0x1c00ffff, 300, 0x1c00ffff},
        {4003, 0x1c00ffff, 100, 0x1c00fff7},
        {5400, 0x1c00ffff, 600, 0x1c01000a},
        // Above 5400 the 12,600-second timespan: interval 42, multiplier 12,300 + 2 x actual, divisor 12,900.
        {5401, 0x1c00ffff, 600, 0x1c010be7},
        {6000, 0x1e0fffff, 300, 0x1e0fffff},
        {6000, 0x1e00ffff, 300, 0x1e00ffff},
        // A parent earlier than its own parent counts as one second.
        {5401, 0x1c00ffff, -50, 0x1c00f421},
        {5401, 0x1c00ffff, 1, 0x1c00f421},
        // The multiplier is 32 bits wide: 2 x 2^31 adds nothing.
        {4500, 0x1c00ffff, 2147483648LL, 0x1c00fff3},
        // A result of zero becomes the limit.
        {6000, 0x03000001, 1, 0x1e0fffff},
    };
    for (const auto& c : cases) {
        CBlockIndex parent;
        CBlockIndex last;
        parent.nHeight = c.nHeight - 1;
        parent.nTime = 1600000000;
        parent.nBits = 0x1c00ffff;
        last.pprev = &parent;
        last.nHeight = c.nHeight;
        last.nTime = (unsigned int)(1600000000 + c.nActualSpacing);
        last.nBits = c.nBits;
        EXPECT_EQ(GetNextWorkRequired(&last, nullptr), c.nExpected)
            << c.nHeight << " " << std::hex << c.nBits << std::dec << " " << c.nActualSpacing;
    }
}

TEST_F(PowTests, RegimeBoundaries)
{
    // One chain through the whole proof-of-work phase and into proof of stake; every block on time
    // at a target below the wrap.
    CTestIndexChain chain(0, 5402, {300}, {0x1c00ffff});
    std::vector<CBlockIndex*> vByHeight(5403);
    for (CBlockIndex* p = chain.Tip(); p; p = p->pprev)
        vByHeight[p->nHeight] = p;

    EXPECT_EQ(GetNextWorkRequired(vByHeight[23], nullptr), 0x1e0fffffu);
    // 23 of 24 spacings.
    uint256 bnPow;
    bnPow.SetCompact(0x1c00ffff);
    const unsigned int nPow = uint256(bnPow * (uint32_t)6900 / uint256(7200)).GetCompact();
    EXPECT_EQ(GetNextWorkRequired(vByHeight[24], nullptr), nPow);
    EXPECT_EQ(GetNextWorkRequired(vByHeight[4000], nullptr), nPow);
    EXPECT_EQ(GetNextWorkRequired(vByHeight[4001], nullptr), 0x1e0fffffu);
    EXPECT_EQ(GetNextWorkRequired(vByHeight[4002], nullptr), 0x1e0fffffu);
    EXPECT_EQ(GetNextWorkRequired(vByHeight[4003], nullptr), 0x1c00ffffu);
    EXPECT_EQ(GetNextWorkRequired(vByHeight[5400], nullptr), 0x1c00ffffu);
    EXPECT_EQ(GetNextWorkRequired(vByHeight[5401], nullptr), 0x1c00ffffu);
}
