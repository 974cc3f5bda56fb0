#include "limitedmap.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

std::map<int, int> Contents(const limitedmap<int, int>& m)
{
    return std::map<int, int>(m.begin(), m.end());
}

} // namespace

TEST(LimitedmapTests, InsertionAtTheLimitEvictsTheSmallestValue)
{
    limitedmap<int, int> m(4);
    m.insert(std::make_pair(1, 30));
    m.insert(std::make_pair(2, 10));
    m.insert(std::make_pair(3, 20));
    EXPECT_EQ(m.size(), 3u);

    // The fourth entry reaches the limit: the smallest value (key 2) goes, the new one stays even
    // though its value is smaller still.
    m.insert(std::make_pair(4, 5));
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 30}, {3, 20}, {4, 5}}));

    m.insert(std::make_pair(5, 40));
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 30}, {3, 20}, {5, 40}}));

    // An existing key keeps its value and evicts nothing.
    m.insert(std::make_pair(1, 1));
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 30}, {3, 20}, {5, 40}}));
}

TEST(LimitedmapTests, EqualValuesLeaveInInsertionOrder)
{
    limitedmap<int, int> m(3);
    m.insert(std::make_pair(9, 7));
    m.insert(std::make_pair(1, 7));
    m.insert(std::make_pair(5, 7)); // evicts key 9, inserted first
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 7}, {5, 7}}));
    m.insert(std::make_pair(0, 7)); // evicts key 1
    EXPECT_EQ(Contents(m), (std::map<int, int>{{0, 7}, {5, 7}}));
}

TEST(LimitedmapTests, UpdateAndEraseKeepTheReverseIndexExact)
{
    limitedmap<int, int> m(4);
    m.insert(std::make_pair(1, 10));
    m.insert(std::make_pair(2, 20));
    m.insert(std::make_pair(3, 30));

    // Raising key 1's value makes key 2 the oldest.
    m.update(m.find(1), 50);
    EXPECT_EQ(m.find(1)->second, 50);
    m.insert(std::make_pair(4, 40));
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 50}, {3, 30}, {4, 40}}));

    // Erasing frees room and leaves no stale reverse record behind to be evicted later.
    m.erase(3);
    m.erase(3);
    m.erase(99);
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.count(3), 0u);
    m.insert(std::make_pair(6, 1));
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 50}, {4, 40}, {6, 1}}));
    m.insert(std::make_pair(7, 2)); // evicts key 6, the smallest value
    EXPECT_EQ(Contents(m), (std::map<int, int>{{1, 50}, {4, 40}, {7, 2}}));
}

TEST(LimitedmapTests, FullSizeMapStaysOneBelowItsMaximum)
{
    const int nMax = 50000;
    limitedmap<int, int> m(nMax);
    for (int i = 0; i < nMax - 1; i++)
        m.insert(std::make_pair(i, 1000 + i));
    ASSERT_EQ(m.size(), (size_t)(nMax - 1));

    m.insert(std::make_pair(-1, 5000000));
    EXPECT_EQ(m.size(), (size_t)(nMax - 1));
    EXPECT_EQ(m.count(0), 0u); // the earliest time
    EXPECT_EQ(m.count(-1), 1u);
    EXPECT_EQ(m.count(1), 1u);

    // Without a maximum nothing is ever evicted.
    limitedmap<int, int> mUnlimited;
    for (int i = 0; i < 1000; i++)
        mUnlimited.insert(std::make_pair(i, -i));
    EXPECT_EQ(mUnlimited.size(), 1000u);
}
