/*
 * Tests how the fee estimator learns from blocks, answers for a target number of blocks, and
 * survives a trip through its file. Entries are fed either straight into an estimator or through a
 * pool, which passes on what each block confirms; Dump then reads the serialized state back to
 * show the samples themselves. WriteImage produces files with chosen fields, so that the reader
 * can be shown to refuse damaged ones and keep its earlier state. Blocks must be fed at rising
 * heights, because one at or below the best seen height teaches nothing.
 */
#include "fees.h"

#include "amount.h"
#include "clientversion.h"
#include "primitives/transaction.h"
#include "random.h"
#include "serialize.h"
#include "streams.h"
#include "txmempool.h"
#include "uint256.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace {

// In units per 1000 bytes, so the minimum is 10 per byte; the fee tables below use that as size
// times 10.
const CFeeRate MIN_RELAY_FEE(10000);

// A transaction of its own for each entry, so the pool can hold them side by side.
CTransaction MakeTx()
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    // A random outpoint gives each transaction its own hash and keeps two entries from spending
    // the same coin.
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
    mtx.vout.resize(1);
    mtx.vout[0].nValue = COIN;
    return CTransaction(mtx);
}

size_t TxSize(const CTransaction& tx)
{
    return ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
}

// An entry that entered at nHeight paying about nFeePerK per 1000 bytes, with priority dPriority.
CTxMemPoolEntry MakeEntry(CAmount nFeePerK, unsigned int nHeight, double dPriority = 0.0)
{
    const CTransaction tx = MakeTx();
    // Multiplies before dividing, and the division rounds down, so the real rate can be slightly
    // below nFeePerK. For a 60-byte transaction, 20001 gives a fee of 1200, which is a rate of
    // 20000.
    return CTxMemPoolEntry(tx, nFeePerK * (CAmount)TxSize(tx) / 1000, 0, dPriority, nHeight);
}

// The rate after the rounding in MakeEntry; exact comparisons must use this one instead of the
// rate asked for.
CFeeRate RateOf(const CTxMemPoolEntry& entry)
{
    return CFeeRate(entry.GetFee(), entry.GetTxSize());
}

// The estimator as its file holds it.
struct Bucket {
    std::vector<CFeeRate> vFees;
    std::vector<double> vPriorities;
};
// Fields in the order they are serialized: best height, bucket count, then for each bucket its
// fees followed by its priorities. Bucket i holds samples that waited i + 1 blocks, the last one
// also those that waited longer.
struct EstimatorImage {
    int nBestSeenHeight = 0;
    std::vector<Bucket> vBuckets;
};

EstimatorImage Dump(const CMinerPolicyEstimator& estimator)
{
    CAutoFile file(std::tmpfile(), SER_DISK, CLIENT_VERSION);
    EstimatorImage image;
    // An ASSERT macro returns without a value, which a function returning an image cannot do;
    // hence EXPECT and a separate return.
    EXPECT_FALSE(file.IsNull());
    if (file.IsNull()) return image;
    estimator.Write(file);
    std::rewind(file.Get());
    uint64_t nBuckets;
    // The estimator writes no version numbers itself; those belong to the pool's file, which is
    // why WriteImage puts two in front and this reader expects none.
    file >> image.nBestSeenHeight >> nBuckets;
    image.vBuckets.resize(nBuckets);
    for (Bucket& bucket : image.vBuckets)
        file >> bucket.vFees >> bucket.vPriorities;
    char c;
    // Reading nothing more shows that the buckets account for the whole output.
    EXPECT_EQ(0u, std::fread(&c, 1, 1, file.Get())) << "bytes after the last bucket";
    return image;
}

// Writes a fee-estimates file field by field, so that tests can damage any one field.
void WriteImage(const boost::filesystem::path& path, const EstimatorImage& image, int nVersionRequired = 120000,
                uint64_t nBucketCount = std::numeric_limits<uint64_t>::max())
{
    CAutoFile file(std::fopen(path.string().c_str(), "wb"), SER_DISK, CLIENT_VERSION);
    ASSERT_FALSE(file.IsNull());
    // The version needed to read the file comes first, then the version that wrote it.
    file << nVersionRequired << CLIENT_VERSION << image.nBestSeenHeight;
    // The largest value stands for the true number of buckets. Another count is written as given
    // while the buckets themselves stay the same, so count and content can be made to disagree.
    file << (nBucketCount == std::numeric_limits<uint64_t>::max() ? (uint64_t)image.vBuckets.size() : nBucketCount);
    for (const Bucket& bucket : image.vBuckets)
        file << bucket.vFees << bucket.vPriorities;
}

// If the file cannot be opened, the pool gets a null file and the result is false.
bool ReadInto(CTxMemPool& pool, const boost::filesystem::path& path)
{
    CAutoFile file(std::fopen(path.string().c_str(), "rb"), SER_DISK, CLIENT_VERSION);
    return pool.ReadFeeEstimates(file);
}

// Every estimate of targets 0 to nMax + 1, to compare two estimators' answers.
std::vector<std::pair<CAmount, double>> Estimates(const CTxMemPool& pool, int nMax = 26)
{
    std::vector<std::pair<CAmount, double>> v;
    // Goes one past nMax and starts at 0, so targets without an answer, 0 for fees and -1 for
    // priorities, are compared as well.
    for (int n = 0; n <= nMax + 1; n++)
        v.push_back(std::make_pair(pool.estimateFee(n).GetFeePerK(), pool.estimatePriority(n)));
    return v;
}

class fees_tests : public ::testing::Test
{
protected:
    boost::filesystem::path pathTemp;

    void SetUp() override
    {
        // A random name keeps runs that happen side by side out of each other's directory.
        pathTemp = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("tolva_fees_tests_%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
    }
    void TearDown() override { boost::filesystem::remove_all(pathTemp); }

    // A pool whose estimator has seen nBlocks blocks, each confirming nPerBlock pool entries that
    // waited one block, paying nFeePerK + the entry's index.
    static void Feed(CTxMemPool& pool, int nBlocks, int nPerBlock, CAmount nFeePerK, unsigned int nFirstHeight = 100)
    {
        for (int b = 0; b < nBlocks; b++) {
            // Heights rise by one per block. A second call on the same pool must start above the
            // last height of the first, or the estimator ignores its blocks.
            const unsigned int nHeight = nFirstHeight + b;
            std::vector<CTransaction> vtx;
            for (int i = 0; i < nPerBlock; i++) {
                // Rates step by 1000 per entry: with nFeePerK 20000 and ten entries they run from
                // 20000 to 29000. Entering at nHeight - 1 means a wait of one block, so the
                // samples go to bucket 0.
                const CTxMemPoolEntry entry = MakeEntry(nFeePerK + i * 1000, nHeight - 1);
                // Must be in the pool before the block arrives: the estimator learns from the
                // pool's entry, which holds the fee and the entry height.
                pool.addUnchecked(entry.GetTx().GetHash(), entry);
                vtx.push_back(entry.GetTx());
            }
            std::list<CTransaction> conflicts;
            pool.removeForBlock(vtx, nHeight, conflicts);
        }
    }
};

} // namespace

TEST_F(fees_tests, blocks_at_or_below_the_best_seen_height_are_ignored)
{
    CMinerPolicyEstimator estimator(25);
    std::vector<CTxMemPoolEntry> entries;
    for (int i = 0; i < 10; i++)
        entries.push_back(MakeEntry(20000, 99));
    estimator.seenBlock(entries, 100, MIN_RELAY_FEE);
    EXPECT_EQ(100, estimator.GetBestSeenHeight());
    EXPECT_EQ(10u, Dump(estimator).vBuckets[0].vFees.size());

    // The same height again, and a lower one, teach nothing, whatever they hold.
    for (unsigned int nHeight : {100u, 99u, 50u}) {
        estimator.seenBlock({MakeEntry(30000, nHeight - 1)}, nHeight, MIN_RELAY_FEE);
        EXPECT_EQ(100, estimator.GetBestSeenHeight());
        EXPECT_EQ(10u, Dump(estimator).vBuckets[0].vFees.size()) << "height " << nHeight;
    }
    // Still ten samples, one short of what an estimate needs; had an ignored block been counted,
    // there would be an answer.
    EXPECT_EQ(0, estimator.estimateFee(1).GetFeePerK());
    estimator.seenBlock({MakeEntry(30000, 100)}, 101, MIN_RELAY_FEE);
    EXPECT_EQ(11u, Dump(estimator).vBuckets[0].vFees.size());
}

TEST_F(fees_tests, waiting_time_picks_the_bucket)
{
    // The expected bucket is the wait minus one, capped at 24: entry 998 in block 1000 waited 2
    // and goes to bucket 1, entry 970 waited 30 and goes to 24. An entry height at or above the
    // block's gives no wait to record.
    struct Case {
        unsigned int nEntryHeight;
        int nBucket; // -1: not recorded
    };
    const unsigned int nBlock = 1000;
    const Case cases[] = {
        {nBlock, -1},     {nBlock + 1, -1}, {MEMPOOL_HEIGHT, -1}, {nBlock - 1, 0}, {nBlock - 2, 1},
        {nBlock - 25, 24}, {nBlock - 26, 24}, {nBlock - 30, 24},  {0, 24},
    };
    for (const Case& c : cases) {
        // A new estimator for each case, since a second block at height 1000 would be ignored.
        CMinerPolicyEstimator estimator(25);
        const CTxMemPoolEntry entry = MakeEntry(20000, c.nEntryHeight);
        estimator.seenBlock({entry}, nBlock, MIN_RELAY_FEE);
        const EstimatorImage image = Dump(estimator);
        ASSERT_EQ(25u, image.vBuckets.size());
        for (int i = 0; i < 25; i++) {
            // With nBucket at -1 no index matches, so all 25 buckets are expected to be empty.
            const std::vector<CFeeRate> vExpected = (i == c.nBucket) ? std::vector<CFeeRate>{RateOf(entry)}
                                                                     : std::vector<CFeeRate>();
            EXPECT_EQ(vExpected, image.vBuckets[i].vFees) << "entry height " << c.nEntryHeight << " bucket " << i;
        }
    }
}

TEST_F(fees_tests, a_sample_is_kept_only_when_fee_or_priority_alone_explains_it)
{
    // The threshold itself is not enough; a priority has to exceed it.
    const double dHigh = 230400000.0 * 2, dThreshold = 230400000.0;
    struct Case {
        const char* name;
        CAmount nFee;      // absolute fee of a transaction of size nSize
        double dPriority;
        bool fFeeSample, fPrioritySample;
    };
    const CTransaction tx = MakeTx();
    const CAmount nSize = (CAmount)TxSize(tx);
    // The one transaction serves all cases, so nSize * 10 is exactly the minimum rate. The sane
    // maximum is 10000 times that, or 100000000 per 1000 bytes, and the extra 2 * nSize lifts the
    // rate by 2000. When both fee and priority suffice, nothing tells which one got the
    // transaction in, so neither is kept.
    const Case cases[] = {
        {"fee above the minimum, no priority", 2 * nSize * 10, 0.0, true, false},
        {"fee at exactly the minimum rate", nSize * 10, 0.0, false, false},
        {"no fee, priority above the threshold", 0, dHigh, false, true},
        {"no fee, priority at exactly the threshold", 0, dThreshold, false, false},
        {"fee at the minimum, priority above", nSize * 10, dHigh, false, true},
        {"both sufficient", 2 * nSize * 10, dHigh, false, false},
        {"neither", 0, 0.0, false, false},
        {"fee above the sane maximum", nSize * 10 * 10000 + 2 * nSize, 0.0, false, false},
        {"fee at the sane maximum", nSize * 10 * 10000, 0.0, true, false},
        {"priority not a number, fee sufficient", 2 * nSize * 10, std::nan(""), true, false},
    };
    for (const Case& c : cases) {
        CMinerPolicyEstimator estimator(25);
        // Entered at 9 and confirmed at 10, so a sample that is kept lands in bucket 0.
        const CTxMemPoolEntry entry(tx, c.nFee, 0, c.dPriority, 9);
        estimator.seenBlock({entry}, 10, MIN_RELAY_FEE);
        const Bucket bucket = Dump(estimator).vBuckets[0];
        EXPECT_EQ(c.fFeeSample ? 1u : 0u, bucket.vFees.size()) << c.name;
        EXPECT_EQ(c.fPrioritySample ? 1u : 0u, bucket.vPriorities.size()) << c.name;
        // The size check above does not stop the test, so the element is read only if it exists.
        if (c.fPrioritySample && !bucket.vPriorities.empty()) {
            EXPECT_EQ(c.dPriority, bucket.vPriorities[0]) << c.name;
        }
    }
}

TEST_F(fees_tests, at_most_ten_per_bucket_per_block_and_a_hundred_per_ring)
{
    CMinerPolicyEstimator estimator(25);
    std::vector<CTxMemPoolEntry> entries;
    // 25 of each kind, well past the ten that one block may add to a bucket.
    for (int i = 0; i < 25; i++) {
        entries.push_back(MakeEntry(20000 + i, 99));           // bucket 0
        // Entered at 97 and confirmed at 100, a wait of three blocks; with no fee, only the
        // priority can explain it.
        entries.push_back(MakeEntry(0, 97, 1e9 + i));          // bucket 2, priority
    }
    estimator.seenBlock(entries, 100, MIN_RELAY_FEE);
    EstimatorImage image = Dump(estimator);
    EXPECT_EQ(10u, image.vBuckets[0].vFees.size());
    EXPECT_EQ(10u, image.vBuckets[2].vPriorities.size());

    // The rings fill to 100, then the oldest samples give way.
    for (unsigned int nHeight = 101; nHeight < 120; nHeight++) {
        // Nineteen blocks of ten follow the first ten samples, 200 in total, so the last hundred
        // come from blocks 110 to 119 with rates near 110000 to 119000.
        std::vector<CTxMemPoolEntry> block;
        for (int i = 0; i < 10; i++)
            block.push_back(MakeEntry(100000 + 1000 * (nHeight - 100), nHeight - 1));
        estimator.seenBlock(block, nHeight, MIN_RELAY_FEE);
    }
    image = Dump(estimator);
    ASSERT_EQ(100u, image.vBuckets[0].vFees.size());
    // Rates lose at most a few quibs to rounding, far less than the 1000 between blocks.
    EXPECT_GT(image.vBuckets[0].vFees.front().GetFeePerK(), 109500) << "oldest kept is from block 110";
    // Rounding only lowers a rate, so 110000 itself is the upper limit.
    EXPECT_LE(image.vBuckets[0].vFees.front().GetFeePerK(), 110000);
    EXPECT_GT(image.vBuckets[0].vFees.back().GetFeePerK(), 118500);
}

TEST_F(fees_tests, estimates_need_eleven_samples_and_known_targets)
{
    CMinerPolicyEstimator estimator(25);
    std::vector<CTxMemPoolEntry> entries;
    for (int i = 0; i < 10; i++)
        entries.push_back(MakeEntry(20000, 99));
    estimator.seenBlock(entries, 100, MIN_RELAY_FEE);
    for (int n = 0; n <= 26; n++) {
        EXPECT_EQ(0, estimator.estimateFee(n).GetFeePerK()) << n;
        EXPECT_EQ(-1, estimator.estimatePriority(n)) << n;
    }

    // The eleventh fee sample brings fee estimates to life, while priorities are counted on their
    // own and have just one.
    estimator.seenBlock({MakeEntry(20000, 100), MakeEntry(0, 100, 1e9)}, 101, MIN_RELAY_FEE);
    EXPECT_GT(estimator.estimateFee(1).GetFeePerK(), 0);
    EXPECT_EQ(-1, estimator.estimatePriority(1)) << "one priority sample is not enough";
    // Targets run from 1 to the number of buckets, here 25; outside that the answers are the same
    // as for too few samples.
    for (int n : {0, -1, 26, 1000}) {
        EXPECT_EQ(0, estimator.estimateFee(n).GetFeePerK()) << n;
        EXPECT_EQ(-1, estimator.estimatePriority(n)) << n;
    }
}

TEST_F(fees_tests, estimate_is_the_median_of_the_target_counted_after_faster_buckets)
{
    // Bucket 0 gets rates 21000..30000 (one block of 10), bucket 1 gets 11000..20000.
    CMinerPolicyEstimator estimator(25);
    std::vector<CTxMemPoolEntry> entries;
    std::vector<CFeeRate> vRates;
    for (int i = 0; i < 10; i++) {
        entries.push_back(MakeEntry(21000 + 1000 * i, 99));
        entries.push_back(MakeEntry(11000 + 1000 * i, 98));
    }
    for (const CTxMemPoolEntry& entry : entries)
        vRates.push_back(RateOf(entry));
    // Highest rate first, the order in which the estimator indexes its samples.
    std::sort(vRates.begin(), vRates.end(), std::greater<CFeeRate>());
    estimator.seenBlock(entries, 100, MIN_RELAY_FEE);

    // The index is the number of samples in faster buckets plus half of the target's own: 0 + 10 /
    // 2 = 5 for target 1, about 25000, and 10 + 10 / 2 = 15 for target 2, about 15000.
    EXPECT_EQ(vRates[5], estimator.estimateFee(1));
    EXPECT_EQ(vRates[15], estimator.estimateFee(2));
    // Beyond: index 20 + 0 capped at the last sample.
    EXPECT_EQ(vRates[19], estimator.estimateFee(3));
    EXPECT_EQ(vRates[19], estimator.estimateFee(25));

    // On random data, the estimate never rises with the target.
    for (unsigned int nHeight = 101; nHeight < 160; nHeight++) {
        // Waits run from 1 to 30 blocks, so the buckets fill unevenly and the last one also takes
        // the longer waits.
        std::vector<CTxMemPoolEntry> block;
        for (int i = 0; i < 12; i++)
            block.push_back(MakeEntry(11000 + GetRandInt(100000), nHeight - 1 - GetRandInt(30)));
        estimator.seenBlock(block, nHeight, MIN_RELAY_FEE);
        // The index for one target counts the whole bucket of the target before it, so it cannot
        // be smaller; on a list sorted from high to low the rate therefore cannot rise.
        for (int n = 2; n <= 25; n++)
            ASSERT_LE(estimator.estimateFee(n), estimator.estimateFee(n - 1)) << "height " << nHeight << " n " << n;
    }
}

TEST_F(fees_tests, pool_feeds_the_estimator_for_each_connected_block)
{
    CTxMemPool pool(MIN_RELAY_FEE);
    // Ten samples are not enough yet; the second call starts at 101 because this one ended at
    // height 100.
    Feed(pool, 1, 10, 20000);
    EXPECT_EQ(0, pool.estimateFee(1).GetFeePerK());
    Feed(pool, 1, 10, 20000, 101);
    EXPECT_GT(pool.estimateFee(1).GetFeePerK(), 20000 - 100);
    // Confirmed entries have left the pool, while what they taught stays in the estimator.
    EXPECT_EQ(0u, pool.size());
}

TEST_F(fees_tests, file_round_trip_through_the_new_file_and_rename)
{
    CTxMemPool pool(MIN_RELAY_FEE);
    Feed(pool, 15, 10, 20000);
    // Free transactions that waited three blocks give priority samples.
    for (unsigned int nHeight = 120; nHeight < 122; nHeight++) {
        std::vector<CTransaction> vtx;
        for (int i = 0; i < 10; i++) {
            // The lowest priority, 1e9, already exceeds the threshold, and a wait of three blocks
            // puts the samples into bucket 2, which target 3 asks for.
            const CTxMemPoolEntry entry = MakeEntry(0, nHeight - 3, 1e9 * (i + 1));
            pool.addUnchecked(entry.GetTx().GetHash(), entry);
            vtx.push_back(entry.GetTx());
        }
        std::list<CTransaction> conflicts;
        pool.removeForBlock(vtx, nHeight, conflicts);
    }
    ASSERT_GT(pool.estimatePriority(3), 0);
    const boost::filesystem::path path = pathTemp / "fee_estimates.dat";
    ASSERT_TRUE(WriteFeeEstimatesFile(pool, path));
    // Only the file itself is left behind.
    EXPECT_EQ(1, std::distance(boost::filesystem::directory_iterator(pathTemp), boost::filesystem::directory_iterator()));

    CTxMemPool poolRead(MIN_RELAY_FEE);
    ASSERT_TRUE(ReadInto(poolRead, path));
    EXPECT_EQ(Estimates(pool), Estimates(poolRead));

    // Overwriting keeps one file and gives the newer contents.
    Feed(pool, 5, 10, 90000, 200);
    ASSERT_TRUE(WriteFeeEstimatesFile(pool, path));
    EXPECT_EQ(1, std::distance(boost::filesystem::directory_iterator(pathTemp), boost::filesystem::directory_iterator()));
    CTxMemPool poolRead2(MIN_RELAY_FEE);
    ASSERT_TRUE(ReadInto(poolRead2, path));
    EXPECT_EQ(Estimates(pool), Estimates(poolRead2));

    // A directory under the name, which no rename replaces, is kept under another name and the
    // file written in its place.
    const boost::filesystem::path pathBlocked = pathTemp / "blocked";
    // The inner directory keeps this one from being empty, so a rename cannot simply replace it.
    boost::filesystem::create_directories(pathBlocked / "occupied");
    EXPECT_TRUE(WriteFeeEstimatesFile(pool, pathBlocked));
    EXPECT_TRUE(boost::filesystem::is_directory(pathTemp / "blocked.bad" / "occupied"));
    CTxMemPool poolRead3(MIN_RELAY_FEE);
    ASSERT_TRUE(ReadInto(poolRead3, pathBlocked));
    EXPECT_EQ(Estimates(pool), Estimates(poolRead3));
    // The earlier estimates file, the new one named blocked, and the directory moved to
    // blocked.bad; the iterator does not descend into the last.
    EXPECT_EQ(3, std::distance(boost::filesystem::directory_iterator(pathTemp), boost::filesystem::directory_iterator()));
    // A write that cannot be made fails and leaves no new file behind.
    EXPECT_FALSE(WriteFeeEstimatesFile(pool, pathTemp / "missing" / "fee_estimates.dat"));
    EXPECT_EQ(3, std::distance(boost::filesystem::directory_iterator(pathTemp), boost::filesystem::directory_iterator()));
}

TEST_F(fees_tests, null_files_fail_without_throwing)
{
    CTxMemPool pool(MIN_RELAY_FEE);
    // Holds no stream, as after a failed open.
    CAutoFile fileNull(nullptr, SER_DISK, CLIENT_VERSION);
    EXPECT_FALSE(pool.WriteFeeEstimates(fileNull));
    EXPECT_FALSE(pool.ReadFeeEstimates(fileNull));
}

TEST_F(fees_tests, damaged_files_are_refused_as_a_whole)
{
    // A sound image of two buckets, then damaged one field at a time.
    EstimatorImage sound;
    sound.nBestSeenHeight = 777;
    sound.vBuckets.resize(2);
    for (int i = 0; i < 12; i++) {
        sound.vBuckets[0].vFees.push_back(CFeeRate(20000 + i));
        sound.vBuckets[1].vPriorities.push_back(1e9 + i);
    }

    struct Case {
        const char* name;
        EstimatorImage image;
        int nVersionRequired;
        uint64_t nBucketCount;
    };
    // The value that makes WriteImage store the true bucket count, for cases that damage something
    // else.
    const uint64_t SIZE = std::numeric_limits<uint64_t>::max();
    std::vector<Case> cases;
    cases.push_back({"bucket count 0", sound, 120000, 0});
    cases.push_back({"bucket count 10001", sound, 120000, 10001});
    // Two buckets are written but three announced, so the data ends too early.
    cases.push_back({"bucket count above the buckets present", sound, 120000, 3});
    // One above 1010000, the version this client writes for itself.
    cases.push_back({"required version 1010001", sound, 1010001, SIZE});
    // Reused for the remaining cases; each assignment starts again from the sound image, so that
    // only one field is damaged at a time.
    Case c = {"negative fee sample", sound, 120000, SIZE};
    c.image.vBuckets[1].vFees.push_back(CFeeRate(-1));
    cases.push_back(c);
    c = {"fee sample above 10000 times the minimum", sound, 120000, SIZE};
    // One above 10000 times the minimum rate of 10000.
    c.image.vBuckets[0].vFees.back() = CFeeRate(100000001);
    cases.push_back(c);
    // Rates whose product with 1,000 bytes wraps a 64-bit fee into the sane range.
    c = {"fee sample that wraps when multiplied", sound, 120000, SIZE};
    // Works out to 18446744073709557; times 1000 that is 5384 more than 2^64, so a wrapped product
    // would look like an ordinary small fee.
    c.image.vBuckets[0].vFees.back() = CFeeRate(std::numeric_limits<CAmount>::max() / 1000 * 2 + 7);
    cases.push_back(c);
    c = {"fee sample at the largest rate", sound, 120000, SIZE};
    c.image.vBuckets[0].vFees.back() = CFeeRate(std::numeric_limits<CAmount>::max());
    cases.push_back(c);
    c = {"negative priority sample", sound, 120000, SIZE};
    c.image.vBuckets[1].vPriorities.front() = -0.5;
    cases.push_back(c);
    c = {"priority not a number", sound, 120000, SIZE};
    // Comparisons with this value are false, so a test for being below zero alone would let it
    // through.
    c.image.vBuckets[1].vPriorities.push_back(std::nan(""));
    cases.push_back(c);

    const boost::filesystem::path path = pathTemp / "fee_estimates.dat";
    CTxMemPool pool(MIN_RELAY_FEE);
    Feed(pool, 3, 10, 50000);
    const std::vector<std::pair<CAmount, double>> vBefore = Estimates(pool);
    // Without a real estimate beforehand, an unchanged result would prove nothing.
    ASSERT_GT(vBefore[1].first, 0);

    for (const Case& cs : cases) {
        WriteImage(path, cs.image, cs.nVersionRequired, cs.nBucketCount);
        EXPECT_FALSE(ReadInto(pool, path)) << cs.name;
        // A refused file must leave the pool's earlier samples in place, even when the damage
        // comes after buckets that read well.
        EXPECT_EQ(vBefore, Estimates(pool)) << cs.name;
    }

    // Every truncation of a sound file is refused too; the whole file is accepted.
    WriteImage(path, sound);
    const uintmax_t nFileSize = boost::filesystem::file_size(path);
    std::vector<char> vBytes(nFileSize);
    {
        FILE* f = std::fopen(path.string().c_str(), "rb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(nFileSize, std::fread(vBytes.data(), 1, nFileSize, f));
        std::fclose(f);
    }
    // Starts with an empty file and ends one byte short, so each cut falls inside some field or
    // between two of them.
    for (uintmax_t nCut = 0; nCut < nFileSize; nCut++) {
        FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(vBytes.data(), 1, nCut, f);
        std::fclose(f);
        ASSERT_FALSE(ReadInto(pool, path)) << "cut at " << nCut;
        ASSERT_EQ(vBefore, Estimates(pool)) << "cut at " << nCut;
    }
    WriteImage(path, sound);
    EXPECT_TRUE(ReadInto(pool, path));
    // The accepted file replaces what the pool knew. Twelve samples from 20000 to 20011, highest
    // first, have index 12 / 2 = 6 for target 1.
    EXPECT_EQ(20011 - 6, pool.estimateFee(1).GetFeePerK());
    // Bucket 0 has no priorities, so target 2 also lands on index 6 of its twelve samples.
    EXPECT_EQ(1e9 + 11 - 6, pool.estimatePriority(2));
}

TEST_F(fees_tests, file_sets_the_bucket_count_ring_contents_and_best_height)
{
    EstimatorImage image;
    image.nBestSeenHeight = 500;
    // A bucket count of its own, to show that the file decides how far targets reach.
    image.vBuckets.resize(30);
    for (int i = 0; i < 150; i++)
        image.vBuckets[29].vFees.push_back(CFeeRate(20000 + i));
    const boost::filesystem::path path = pathTemp / "fee_estimates.dat";
    WriteImage(path, image);

    CTxMemPool pool(MIN_RELAY_FEE);
    // Of 150 samples the ring keeps 20050 to 20149. Target 30 has no samples in faster buckets and
    // takes index 100 / 2 = 50 from the top, which is 20099.
    ASSERT_TRUE(ReadInto(pool, path));
    // Only the last 100 of the file's samples, in the last of 30 buckets.
    EXPECT_EQ(20000 + 149 - 50, pool.estimateFee(30).GetFeePerK());
    EXPECT_EQ(0, pool.estimateFee(31).GetFeePerK());
    // Bucket 0 is empty, so the index is 0 and the highest rate is returned. The minimum of eleven
    // samples applies to the buckets together, not to the one asked for.
    EXPECT_EQ(20000 + 149, pool.estimateFee(1).GetFeePerK());

    const boost::filesystem::path pathOut = pathTemp / "again.dat";
    ASSERT_TRUE(WriteFeeEstimatesFile(pool, pathOut));
    CAutoFile file(std::fopen(pathOut.string().c_str(), "rb"), SER_DISK, CLIENT_VERSION);
    int nRequired, nWrote, nBest;
    uint64_t nBuckets;
    file >> nRequired >> nWrote >> nBest >> nBuckets;
    EXPECT_EQ(120000, nRequired);
    EXPECT_EQ(1010000, nWrote);
    EXPECT_EQ(500, nBest);
    ASSERT_EQ(30u, nBuckets);
    std::vector<CFeeRate> vFees;
    std::vector<double> vPriorities;
    // Each read replaces the contents of both vectors, so this passes over the 29 empty buckets
    // and leaves the stream at the last one.
    for (int i = 0; i < 29; i++)
        file >> vFees >> vPriorities;
    file >> vFees >> vPriorities;
    ASSERT_EQ(100u, vFees.size());
    // Samples are written oldest first, so the front is the 51st of the 150 that were read.
    EXPECT_EQ(CFeeRate(20050), vFees.front());
    EXPECT_EQ(CFeeRate(20149), vFees.back());

    // Blocks are counted from the best height the file gave.
    std::list<CTransaction> conflicts;
    const CTxMemPoolEntry entry = MakeEntry(40000000, 499);
    pool.addUnchecked(entry.GetTx().GetHash(), entry);
    pool.removeForBlock({entry.GetTx()}, 500, conflicts);
    EXPECT_EQ(20000 + 149, pool.estimateFee(1).GetFeePerK()) << "block at the file's best height is ignored";
    // Height 501 is above the best seen, so this sample counts. It is alone in bucket 0, giving
    // index 0 + 1 / 2 = 0, and its rate is the highest, so target 1 returns exactly this one.
    const CTxMemPoolEntry entry2 = MakeEntry(40000000, 500);
    pool.addUnchecked(entry2.GetTx().GetHash(), entry2);
    pool.removeForBlock({entry2.GetTx()}, 501, conflicts);
    EXPECT_EQ(RateOf(entry2), pool.estimateFee(1));
}
