// The wallet's record of which of its transactions spend each outpoint.

#include "wallet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint256 Txid(unsigned char c)
{
    uint256 hash;
    *hash.begin() = c;
    return hash;
}

} // namespace

TEST(TxSpendsTests, SpendersStayInRecordedOrderPerOutpoint)
{
    CTxSpends spends;
    const COutPoint a(Txid(1), 0), b(Txid(1), 1), c(Txid(2), 0);
    EXPECT_TRUE(spends.Get(a).empty());

    EXPECT_EQ(spends.Add(a, Txid(9)), (CTxSpends::Spenders{Txid(9)}));
    spends.Add(b, Txid(5));
    // Later spenders follow, whatever their hashes.
    EXPECT_EQ(spends.Add(a, Txid(3)), (CTxSpends::Spenders{Txid(9), Txid(3)}));
    spends.Add(a, Txid(7));
    EXPECT_EQ(spends.Get(a), (CTxSpends::Spenders{Txid(9), Txid(3), Txid(7)}));
    EXPECT_EQ(spends.Get(b), (CTxSpends::Spenders{Txid(5)}));
    EXPECT_TRUE(spends.Get(c).empty());
}

TEST(TxSpendsTests, RemovingASpenderLeavesTheOthersInOrder)
{
    const COutPoint a(Txid(1), 0), b(Txid(2), 3);
    CTxSpends spends;
    spends.Add(a, Txid(4));
    spends.Add(a, Txid(6));
    spends.Add(a, Txid(4));
    spends.Add(a, Txid(8));
    spends.Add(b, Txid(6));

    EXPECT_EQ(spends.size(), 5u);

    // Every record of the spender goes, at that outpoint only; the count of records follows.
    spends.Remove(a, Txid(4));
    EXPECT_EQ(spends.Get(a), (CTxSpends::Spenders{Txid(6), Txid(8)}));
    EXPECT_EQ(spends.Get(b), (CTxSpends::Spenders{Txid(6)}));
    EXPECT_EQ(spends.size(), 3u);
    spends.Remove(a, Txid(5));
    spends.Remove(COutPoint(Txid(7), 0), Txid(6));
    EXPECT_EQ(spends.Get(a), (CTxSpends::Spenders{Txid(6), Txid(8)}));
    EXPECT_EQ(spends.size(), 3u);

    // An outpoint whose last spender went is as if never spent.
    spends.Remove(a, Txid(6));
    spends.Remove(a, Txid(8));
    CTxSpends expected;
    expected.Add(b, Txid(6));
    EXPECT_TRUE(spends == expected);
    spends.Remove(b, Txid(6));
    EXPECT_TRUE(spends == CTxSpends());
    EXPECT_EQ(spends.size(), 0u);
}

TEST(TxSpendsTests, EqualityComparesTheOrderOfSpenders)
{
    const COutPoint a(Txid(1), 0);
    CTxSpends first, second;
    first.Add(a, Txid(2));
    first.Add(a, Txid(3));
    second.Add(a, Txid(3));
    second.Add(a, Txid(2));
    EXPECT_TRUE(first != second);
    second.Remove(a, Txid(3));
    second.Add(a, Txid(3));
    EXPECT_TRUE(first == second);
}
