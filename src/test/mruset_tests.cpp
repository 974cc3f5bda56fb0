#include "mruset.h"

#include <gtest/gtest.h>

#include <set>

TEST(MrusetTests, EvictsOldestInsertedAndIgnoresRepeats)
{
    mruset<int> set(3);
    EXPECT_TRUE(set.insert(1).second);
    EXPECT_TRUE(set.insert(2).second);
    EXPECT_TRUE(set.insert(3).second);
    // A repeat changes nothing, not even the element's age.
    EXPECT_FALSE(set.insert(1).second);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.insert(4).second);
    EXPECT_EQ(std::set<int>(set.begin(), set.end()), std::set<int>({2, 3, 4}));
    EXPECT_TRUE(set.insert(1).second);
    EXPECT_EQ(std::set<int>(set.begin(), set.end()), std::set<int>({3, 4, 1}));

    // Lowering the maximum drops the oldest first.
    set.max_size(1);
    EXPECT_EQ(std::set<int>(set.begin(), set.end()), std::set<int>({1}));
    EXPECT_EQ(set.count(1), 1u);
    EXPECT_EQ(set.count(4), 0u);

    // No limit at 0.
    mruset<int> setUnlimited;
    for (int i = 0; i < 10000; i++)
        setUnlimited.insert(i);
    EXPECT_EQ(setUnlimited.size(), 10000u);
    setUnlimited.clear();
    EXPECT_TRUE(setUnlimited.empty());
}
