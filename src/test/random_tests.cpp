#include "random.h"

#include "compat/sanity.h"

#include "utiltime.h"

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

TEST(RandomTests, GetRandZeroAndOneBounds)
{
    for (int i = 0; i < 1000; i++) {
        EXPECT_EQ(GetRand(0), 0u);
        EXPECT_EQ(GetRand(1), 0u);
        EXPECT_EQ(GetRandInt(0), 0);
        EXPECT_EQ(GetRandInt(1), 0);
    }
}

TEST(RandomTests, GetRandStaysBelowBound)
{
    const uint64_t nMax = std::numeric_limits<uint64_t>::max();
    const std::vector<uint64_t> vBounds = {2, 3, 7, 10, 256, 1000, 604800, (1ULL << 32) + 1,
                                           (1ULL << 63) + 1, nMax - 1, nMax};
    for (uint64_t nBound : vBounds) {
        for (int i = 0; i < 2000; i++)
            ASSERT_LT(GetRand(nBound), nBound) << "bound " << nBound;
    }
    const std::vector<int> vIntBounds = {2, 3, 1024, 1 << 30, std::numeric_limits<int>::max()};
    for (int nBound : vIntBounds) {
        for (int i = 0; i < 2000; i++) {
            int n = GetRandInt(nBound);
            ASSERT_GE(n, 0) << "bound " << nBound;
            ASSERT_LT(n, nBound) << "bound " << nBound;
        }
    }
}

TEST(RandomTests, GetRandCoversSmallRangesEvenly)
{
    // 60,000 draws of each small bound: every value must turn up near its share. The window is
    // about eight standard deviations wide, so a correct generator never misses it.
    const int nDraws = 60000;
    for (uint64_t nBound : {2u, 3u, 5u, 6u}) {
        std::vector<int> vCount(nBound, 0);
        for (int i = 0; i < nDraws; i++)
            vCount[GetRand(nBound)]++;
        const double dExpected = double(nDraws) / nBound;
        const double dSigma = std::sqrt(nDraws * (1.0 / nBound) * (1.0 - 1.0 / nBound));
        for (uint64_t v = 0; v < nBound; v++) {
            EXPECT_NEAR(vCount[v], dExpected, 8 * dSigma) << "bound " << nBound << " value " << v;
        }
    }
}

TEST(RandomTests, GetRandHasNoModuloBiasNearTheTop)
{
    // With a bound of two thirds of 2^64, reducing a 64-bit draw modulo the bound would put values
    // below bound / 2 twice as often as those above (2/3 against 1/2 of all draws).
    const uint64_t nBound = std::numeric_limits<uint64_t>::max() / 3 * 2;
    const int nDraws = 20000;
    int nLow = 0;
    for (int i = 0; i < nDraws; i++) {
        const uint64_t n = GetRand(nBound);
        ASSERT_LT(n, nBound);
        if (n < nBound / 2)
            nLow++;
    }
    // Half the draws, within about eight standard deviations (sigma is about 71).
    EXPECT_NEAR(nLow, nDraws / 2, 570);
}

TEST(RandomTests, GetRandHashesAreDistinct)
{
    std::set<uint256> setSeen;
    for (int i = 0; i < 1000; i++) {
        uint256 hash = GetRandHash();
        EXPECT_NE(hash, uint256());
        EXPECT_TRUE(setSeen.insert(hash).second);
    }
}

TEST(RandomTests, GetRandBytesFillsWholeBuffer)
{
    RandAddSeed();
    RandAddSeedPerfmon();
    GetRandBytes(nullptr, 0);

    // Each byte position must take many values over repeated fills: a fill that skips the tail
    // or repeats a buffer shows up here.
    const int nLen = 97;
    std::vector<std::set<unsigned char>> vSeen(nLen);
    std::set<std::vector<unsigned char>> setBuffers;
    for (int i = 0; i < 200; i++) {
        std::vector<unsigned char> vch(nLen, 0);
        GetRandBytes(vch.data(), nLen);
        for (int j = 0; j < nLen; j++)
            vSeen[j].insert(vch[j]);
        EXPECT_TRUE(setBuffers.insert(vch).second);
    }
    for (int j = 0; j < nLen; j++)
        EXPECT_GT(vSeen[j].size(), 100u) << "position " << j;
}

TEST(RandomTests, StrongGeneratorFromManyThreads)
{
    const int nThreads = 8, nPerThread = 500;
    std::vector<std::vector<uint256>> vResults(nThreads);
    std::vector<std::thread> vThreads;
    for (int t = 0; t < nThreads; t++) {
        vThreads.emplace_back([&vResults, t]() {
            for (int i = 0; i < nPerThread; i++) {
                vResults[t].push_back(GetRandHash());
                GetRand(1000);
            }
        });
    }
    for (std::thread& thread : vThreads)
        thread.join();
    std::set<uint256> setAll;
    for (const auto& v : vResults)
        setAll.insert(v.begin(), v.end());
    EXPECT_EQ(setAll.size(), size_t(nThreads * nPerThread));
}

TEST(RandomTests, InsecureRandDeterministicSeed)
{
    seed_insecure_rand(true);
    EXPECT_EQ(insecure_rand_Rz.load(), 11u);
    EXPECT_EQ(insecure_rand_Rw.load(), 11u);
    EXPECT_EQ(insecure_rand(), 91632771u);
    EXPECT_EQ(insecure_rand_Rz.load(), 406659u);
    EXPECT_EQ(insecure_rand_Rw.load(), 198000u);

    std::vector<uint32_t> vFirst;
    seed_insecure_rand(true);
    for (int i = 0; i < 1000; i++)
        vFirst.push_back(insecure_rand());
    seed_insecure_rand(true);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(NextInsecureRand(), vFirst[i]) << "step " << i;

    // The sequence must not fall into a short cycle.
    std::set<uint32_t> setValues(vFirst.begin(), vFirst.end());
    EXPECT_GT(setValues.size(), 990u);
}

TEST(RandomTests, InsecureRandFixedPoints)
{
    // The values the random seeding refuses are exactly the states each word never leaves.
    struct Case {
        uint32_t nRz, nRw;
    };
    const std::vector<Case> vCases = {{0, 0}, {0x9068ffff, 0x464fffff}, {0, 0x464fffff}, {0x9068ffff, 0}};
    for (const Case& c : vCases) {
        insecure_rand_Rz = c.nRz;
        insecure_rand_Rw = c.nRw;
        for (int i = 0; i < 10; i++) {
            uint32_t n = insecure_rand();
            EXPECT_EQ(insecure_rand_Rz.load(), c.nRz);
            EXPECT_EQ(insecure_rand_Rw.load(), c.nRw);
            EXPECT_EQ(n, (c.nRw << 16) + c.nRz);
        }
    }
    seed_insecure_rand(true);
}

namespace {

struct CInsecureRandState {
    uint32_t nRz, nRw;
};

void SetInsecureRand(const CInsecureRandState& state)
{
    insecure_rand_Rz = state.nRz;
    insecure_rand_Rw = state.nRw;
}

CInsecureRandState GetInsecureRand() { return {insecure_rand_Rz.load(), insecure_rand_Rw.load()}; }

} // namespace

TEST(RandomTests, StretchReadsTheWordsSingleCallsDraw)
{
    // The start state, both fixed points, words at and above the modulus (states no step makes),
    // the largest word, and random seeds; lengths around the word boundary.
    std::vector<CInsecureRandState> vSeeds = {{11, 11},         {0, 0},          {0x9068ffff, 0x464fffff},
                                              {0x9068ffff + 1, 0x464fffff + 1}, {0xffffffff, 0xffffffff},
                                              {1, 2},           {0x9068ffff, 7}};
    // Seeds whose first word lies above the modulus a * 65536 - 1 (a step makes up to
    // (a + 1) * 65535): the generator must be left on that word itself, not on its residue.
    for (uint32_t nHigh : {36969u, 40000u, 65535u}) {
        const CInsecureRandState seed{(nHigh << 16) | 65535, ((nHigh - 18968) << 16) | 65535};
        SetInsecureRand(seed);
        insecure_rand();
        ASSERT_GT(insecure_rand_Rz.load(), 0x9068ffffu);
        ASSERT_GT(insecure_rand_Rw.load(), 0x464fffffu);
        vSeeds.push_back(seed);
    }
    for (int i = 0; i < 4; i++) {
        seed_insecure_rand(false);
        vSeeds.push_back(GetInsecureRand());
    }
    // One stretch for all: what it keeps from one start to the next must not show.
    CInsecureRandStretch stretch;
    for (const CInsecureRandState& seed : vSeeds) {
        for (size_t nDraws : {0, 1, 2, 63, 64, 65, 513, 100003}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed.nRz << "/" << seed.nRw << ", " << nDraws << " draws");
            SetInsecureRand(seed);
            std::vector<uint64_t> vExpected((nDraws + 63) / 64, 0);
            for (size_t k = 0; k < nDraws; k++)
                vExpected[k / 64] |= (uint64_t)(insecure_rand() & 1) << (k % 64);
            const CInsecureRandState stateAfter = GetInsecureRand();

            SetInsecureRand(seed);
            stretch.Start(nDraws);
            EXPECT_EQ(insecure_rand_Rz.load(), stateAfter.nRz);
            EXPECT_EQ(insecure_rand_Rw.load(), stateAfter.nRw);
            const uint64_t nTailMask = nDraws % 64 ? (uint64_t(1) << (nDraws % 64)) - 1 : ~uint64_t(0);
            auto Read = [&](size_t w) { return w + 1 == vExpected.size() ? stretch.LowBits(w) & nTailMask : stretch.LowBits(w); };
            // Backwards (every read a jump), then forwards (each following the last, and read
            // again at once), then again.
            for (size_t w = vExpected.size(); w-- > 0;)
                ASSERT_EQ(Read(w), vExpected[w]) << "word " << w;
            for (size_t w = 0; w < vExpected.size(); w++) {
                ASSERT_EQ(Read(w), vExpected[w]) << "word " << w;
                ASSERT_EQ(Read(w), vExpected[w]) << "word " << w << " read again";
            }
            if (!vExpected.empty())
                EXPECT_EQ(Read(0), vExpected[0]);
        }
    }
    seed_insecure_rand(true);
}

TEST(RandomTests, InsecureRandRandomSeed)
{
    std::set<std::pair<uint32_t, uint32_t>> setSeeds;
    for (int i = 0; i < 2000; i++) {
        seed_insecure_rand(false);
        uint32_t nRz = insecure_rand_Rz.load(), nRw = insecure_rand_Rw.load();
        ASSERT_NE(nRz, 0u);
        ASSERT_NE(nRz, 0x9068ffffu);
        ASSERT_NE(nRw, 0u);
        ASSERT_NE(nRw, 0x464fffffu);
        setSeeds.insert({nRz, nRw});
    }
    EXPECT_EQ(setSeeds.size(), 2000u);

    seed_insecure_rand(false);
    std::vector<uint32_t> vA, vB;
    for (int i = 0; i < 16; i++)
        vA.push_back(insecure_rand());
    seed_insecure_rand(false);
    for (int i = 0; i < 16; i++)
        vB.push_back(insecure_rand());
    EXPECT_NE(vA, vB);
    seed_insecure_rand(true);
}

TEST(RandomTests, PlatformSanityChecksPass)
{
    EXPECT_TRUE(glibc_sanity_test());
    EXPECT_TRUE(glibcxx_sanity_test());
}

TEST(RandomTests, OpenSSLLockCallbackIsRecursive)
{
    // Lock slot 0 twice and release it twice from one thread, as OpenSSL may nest its locks. A
    // plain mutex would deadlock here: the nesting runs on a thread the test waits for with a
    // deadline, and another thread must not get the slot while it is held.
    std::atomic<bool> fNested{false}, fOtherGot{false};
    std::thread holder([&]() {
        locking_callback(1, 0, __FILE__, __LINE__);
        locking_callback(1, 0, __FILE__, __LINE__);
        fNested = true;
        std::thread other([&]() {
            locking_callback(1, 0, __FILE__, __LINE__);
            fOtherGot = true;
            locking_callback(0, 0, __FILE__, __LINE__);
        });
        MilliSleep(100);
        const bool fOtherTooEarly = fOtherGot;
        locking_callback(0, 0, __FILE__, __LINE__);
        locking_callback(0, 0, __FILE__, __LINE__);
        other.join();
        EXPECT_FALSE(fOtherTooEarly);
    });
    for (int i = 0; i < 100 && !fNested; i++)
        MilliSleep(50);
    ASSERT_TRUE(fNested) << "nested locking deadlocked";
    holder.join();
    EXPECT_TRUE(fOtherGot);
}
