#include "limitedmap.h"

#include <gtest/gtest.h>

#include <string>

TEST(LimitedMap, InsertionEvictsTheSmallestValueAndNeverTheNewEntry)
{
    limitedmap<std::string, int> map(5);
    map.insert(std::make_pair("a", 30));
    map.insert(std::make_pair("b", 10));
    map.insert(std::make_pair("c", 10));
    map.insert(std::make_pair("d", 20));
    EXPECT_EQ(4u, map.size());

    // The fifth entry brings the map to its limit: the smallest value goes, the first of equals.
    map.insert(std::make_pair("e", 1));
    EXPECT_EQ(4u, map.size());
    EXPECT_EQ(0u, map.count("b"));
    EXPECT_EQ(1u, map.count("c"));
    EXPECT_EQ(1u, map.count("e"));

    // An existing key is left unchanged and nothing is evicted.
    map.insert(std::make_pair("a", 0));
    EXPECT_EQ(30, map.find("a")->second);
    EXPECT_EQ(4u, map.size());

    // Raising a value moves it out of the way of the next eviction.
    map.update(map.find("e"), 100);
    EXPECT_EQ(100, map.find("e")->second);
    map.insert(std::make_pair("f", 50));
    EXPECT_EQ(0u, map.count("c"));
    EXPECT_EQ(1u, map.count("e"));

    map.erase("e");
    map.erase("missing");
    EXPECT_EQ(3u, map.size());
    map.insert(std::make_pair("g", 5));
    EXPECT_EQ(4u, map.size());
    map.insert(std::make_pair("h", 6));
    EXPECT_EQ(4u, map.size());
    EXPECT_EQ(0u, map.count("g"));
}

TEST(LimitedMap, NoLimitKeepsEverything)
{
    limitedmap<int, int> map;
    for (int i = 0; i < 1000; i++)
        map.insert(std::make_pair(i, -i));
    EXPECT_EQ(1000u, map.size());
    int nPrev = -1;
    for (limitedmap<int, int>::const_iterator it = map.begin(); it != map.end(); ++it) {
        EXPECT_GT(it->first, nPrev);
        nPrev = it->first;
    }
}

TEST(LimitedMap, AlreadyAskedSizeStaysBelowItsLimit)
{
    limitedmap<int, long> map(50000);
    for (int i = 0; i < 49999; i++)
        map.insert(std::make_pair(i, 1000L + i));
    EXPECT_EQ(49999u, map.size());
    map.insert(std::make_pair(-1, 5000000L));
    EXPECT_EQ(49999u, map.size());
    EXPECT_EQ(0u, map.count(0)); // the earliest time
    EXPECT_EQ(1u, map.count(-1));
}
