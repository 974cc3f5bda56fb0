#include "indexedmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Three buckets' worth of hashes: every look-up walks past other keys of its bucket.
struct CollidingHasher {
    size_t operator()(int key) const { return (size_t)(key % 3); }
};

typedef indexedmap<int, int, CollidingHasher> TestMap;
typedef std::vector<std::pair<int, int>> Elements;

/** m holds exactly model's elements in model's order, and each key's look-up finds its own element. */
void ExpectSame(const TestMap& m, const std::map<int, int>& model)
{
    ASSERT_EQ(m.size(), model.size());
    EXPECT_EQ(m.empty(), model.empty());
    EXPECT_EQ(Elements(m.begin(), m.end()), Elements(model.begin(), model.end()));
    EXPECT_EQ(Elements(m.rbegin(), m.rend()), Elements(model.rbegin(), model.rend()));
    for (int key = -2; key < 42; key++) {
        const TestMap::const_iterator it = m.find(key);
        const bool fPresent = model.count(key) != 0;
        EXPECT_EQ(m.count(key), fPresent ? 1u : 0u) << key;
        ASSERT_EQ(it != m.end(), fPresent) << key;
        if (fPresent) {
            EXPECT_EQ(it->first, key);
            EXPECT_EQ(it->second, model.at(key));
            EXPECT_EQ(m.at(key), model.at(key));
        } else {
            EXPECT_THROW(m.at(key), std::out_of_range);
        }
    }
}

} // namespace

TEST(IndexedmapTests, EveryEditKeepsTheOrderAndTheLookUpsOfAStdMap)
{
    std::mt19937 rng(20261229);
    std::uniform_int_distribution<int> keyDist(0, 39), opDist(0, 5), valueDist(0, 999);
    TestMap m;
    std::map<int, int> model;
    for (int nStep = 0; nStep < 3000; nStep++) {
        const int key = keyDist(rng);
        const int value = valueDist(rng);
        switch (opDist(rng)) {
        case 0: {
            // A present key keeps its value, as std::map::insert does.
            const std::pair<TestMap::iterator, bool> ret = m.insert(std::make_pair(key, value));
            const std::pair<std::map<int, int>::iterator, bool> expected = model.insert(std::make_pair(key, value));
            EXPECT_EQ(ret.second, expected.second);
            EXPECT_EQ(ret.first->first, key);
            EXPECT_EQ(ret.first->second, expected.first->second);
            break;
        }
        case 1:
            m[key] = value;
            model[key] = value;
            break;
        case 2:
            // Read through operator[]: an absent key goes in with a default value.
            EXPECT_EQ(m[key], model[key]);
            break;
        case 3:
            EXPECT_EQ(m.erase(key), model.erase(key));
            break;
        case 4: {
            const TestMap::iterator it = m.find(key);
            if (it == m.end())
                break;
            const TestMap::iterator itNext = m.erase(it);
            const std::map<int, int>::iterator itModelNext = model.erase(model.find(key));
            EXPECT_EQ(itNext == m.end(), itModelNext == model.end());
            if (itNext != m.end())
                EXPECT_EQ(itNext->first, itModelNext->first);
            break;
        }
        case 5:
            // Values change in place through the iterators the look-ups give.
            if (m.find(key) != m.end()) {
                m.find(key)->second = value;
                model[key] = value;
            }
            break;
        }
        if (nStep % 100 == 0)
            ExpectSame(m, model);
        if (nStep == 1500) {
            m.clear();
            model.clear();
            ExpectSame(m, model);
        }
    }
    ExpectSame(m, model);
}

TEST(IndexedmapTests, CopiesAndMovesLookUpTheirOwnElements)
{
    TestMap original;
    std::map<int, int> model;
    for (int key = 0; key < 30; key += 2) {
        original[key] = key * 10;
        model[key] = key * 10;
    }

    // A copy's look-ups reach the copy: editing it leaves the original as it was.
    TestMap copy(original);
    copy.find(4)->second = -1;
    copy.erase(6);
    copy[7] = 70;
    ExpectSame(original, model);
    std::map<int, int> modelCopy = model;
    modelCopy[4] = -1;
    modelCopy.erase(6);
    modelCopy[7] = 70;
    ExpectSame(copy, modelCopy);
    EXPECT_TRUE(copy != original);

    TestMap assigned;
    assigned[99] = 1;
    assigned = copy;
    ExpectSame(assigned, modelCopy);
    assigned.find(8)->second = -8;
    ExpectSame(copy, modelCopy);
    EXPECT_TRUE(TestMap(copy) == copy);

    // Moved, the elements and their index go along, and the source is left empty and usable.
    TestMap moved(std::move(copy));
    ExpectSame(moved, modelCopy);
    ExpectSame(copy, {});
    copy[1] = 1;
    ExpectSame(copy, {{1, 1}});

    TestMap moveAssigned;
    moveAssigned[3] = 3;
    moveAssigned = std::move(moved);
    ExpectSame(moveAssigned, modelCopy);
    ExpectSame(moved, {});
    moveAssigned.erase(moveAssigned.find(0));
    modelCopy.erase(0);
    ExpectSame(moveAssigned, modelCopy);
}
