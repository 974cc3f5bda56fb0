#include "test/test_tolva.h"

#include <gtest/gtest.h>

// The vector reader must see every entry of the shared files, or other tests would pass on nothing.
TEST(TestVectorReader, ParsesEntriesAndSkipsComments)
{
    auto entries = ParseTestVectorEntries("# header\n\nLen = 0\nMsg = 00\nMD = AB\n\nLen = 8\nMsg = CC\nMD = x = y\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["Len"], "0");
    EXPECT_EQ(entries[1]["MD"], "x = y");
    EXPECT_EQ(ParseHexForTest("0aFF"), (std::vector<unsigned char>{0x0a, 0xff}));
}

TEST(TestVectorReader, SharedFilesArePresent)
{
    auto entries = ParseTestVectorEntries(ReadTestVectorFile("keccak512.txt"));
    EXPECT_EQ(entries.size(), 27u);
}
