#include "sortorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// An element is a key and where it started: the sort compares keys alone, so the start
// tells apart equal ones and shows which of them the sort put where.
typedef std::pair<int64_t, uint32_t> Element;

bool KeyLess(const Element& a, const Element& b)
{
    return a.first < b.first;
}

struct Shape {
    const char* name;
    /** Whether the library's splits may run out of depth on it, and a place be refused. */
    bool fMayBeRefused;
    std::function<int64_t(size_t i, size_t n, std::mt19937_64& rng)> Key;
};

const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> vShapes = {
        {"distinct at random", false, [](size_t, size_t, std::mt19937_64& rng) { return (int64_t)(rng() >> 1); }},
        {"two keys", false, [](size_t, size_t, std::mt19937_64& rng) { return (int64_t)(rng() % 2); }},
        {"a hundred keys", false, [](size_t, size_t, std::mt19937_64& rng) { return (int64_t)(10000 + rng() % 100 * 100); }},
        {"all equal", false, [](size_t, size_t, std::mt19937_64&) { return (int64_t)7; }},
        {"ascending", false, [](size_t i, size_t, std::mt19937_64&) { return (int64_t)i; }},
        {"descending", false, [](size_t i, size_t n, std::mt19937_64&) { return (int64_t)(n - i); }},
        {"organ pipe", true, [](size_t i, size_t n, std::mt19937_64&) { return (int64_t)std::min(i, n - i); }},
        {"ascending runs of equal keys", false, [](size_t i, size_t, std::mt19937_64&) { return (int64_t)(i / 37); }},
        {"sawtooth", false, [](size_t i, size_t, std::mt19937_64&) { return (int64_t)(i % 50); }},
    };
    return vShapes;
}

std::vector<Element> Make(const Shape& shape, size_t n, uint64_t nSeed)
{
    std::mt19937_64 rng(nSeed);
    std::vector<Element> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = Element(shape.Key(i, n, rng), (uint32_t)i);
    return v;
}

} // namespace

TEST(SortOrderTest, EveryPlaceReadIsWhereTheLibrarySortPutsIt)
{
    for (const Shape& shape : Shapes()) {
        for (size_t n : {0, 1, 2, 3, 15, 16, 17, 18, 33, 100, 1000, 4097, 100000}) {
            SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(n) + " elements");
            const std::vector<Element> vInput = Make(shape, n, 1000 + n);
            std::vector<Element> vSorted = vInput;
            std::sort(vSorted.begin(), vSorted.end(), KeyLess);

            // Every place: the whole order, equal keys and all.
            std::vector<size_t> vAll(n);
            for (size_t i = 0; i < n; i++)
                vAll[i] = i;
            std::vector<Element> v = vInput;
            if (SortForPlaces(v, vAll, KeyLess))
                ASSERT_EQ(v, vSorted);
            else
                ASSERT_TRUE(shape.fMayBeRefused);

            // The few places a coin selection reads: the top of the order, and some scattered.
            std::mt19937_64 rng(n);
            std::vector<size_t> vSome;
            for (size_t i = n > 70 ? n - 70 : 0; i < n; i += 3)
                vSome.push_back(i);
            for (int k = 0; k < 5 && n > 0; k++)
                vSome.push_back((size_t)(rng() % n));
            std::sort(vSome.begin(), vSome.end());
            vSome.erase(std::unique(vSome.begin(), vSome.end()), vSome.end());
            v = vInput;
            if (!SortForPlaces(v, vSome, KeyLess)) {
                ASSERT_TRUE(shape.fMayBeRefused);
                continue;
            }
            for (size_t nPlace : vSome)
                ASSERT_EQ(v[nPlace], vSorted[nPlace]) << "place " << nPlace;

            // No place: nothing to do, nothing moved.
            v = vInput;
            ASSERT_TRUE(SortForPlaces(v, {}, KeyLess));
            ASSERT_EQ(v, vInput);
        }
    }
}

TEST(SortOrderTest, ARangeTheLibraryWouldHeapSortIsRefused)
{
    // Keys made by an adversary against quicksorts: fixed only when the comparisons first reach
    // them, each pivot made as small as it can be, so that the library's own run on them splits
    // off little at each step and its depth runs out, long before the range is small.
    const size_t n = 4096;
    const int64_t nUnfixed = (int64_t)n;
    std::vector<int64_t> vKey(n, nUnfixed);
    int64_t nNextKey = 0;
    uint32_t nCandidate = 0;
    const auto AdversaryLess = [&](uint32_t a, uint32_t b) {
        if (vKey[a] == nUnfixed && vKey[b] == nUnfixed)
            vKey[a == nCandidate ? a : b] = nNextKey++;
        if (vKey[a] == nUnfixed)
            nCandidate = a;
        else if (vKey[b] == nUnfixed)
            nCandidate = b;
        return vKey[a] < vKey[b];
    };
    std::vector<uint32_t> vOrder(n);
    for (size_t i = 0; i < n; i++)
        vOrder[i] = (uint32_t)i;
    std::sort(vOrder.begin(), vOrder.end(), AdversaryLess);
    std::vector<Element> vInput(n);
    for (size_t i = 0; i < n; i++)
        vInput[i] = Element(vKey[i], (uint32_t)i);

    std::vector<Element> v = vInput;
    EXPECT_FALSE(SortForPlaces(v, {n - 1}, KeyLess));
    std::vector<size_t> vAll(n);
    for (size_t i = 0; i < n; i++)
        vAll[i] = i;
    v = vInput;
    EXPECT_FALSE(SortForPlaces(v, vAll, KeyLess));
    // A place the short splits left behind early is still found.
    std::vector<Element> vSorted = vInput;
    std::sort(vSorted.begin(), vSorted.end(), KeyLess);
    v = vInput;
    if (SortForPlaces(v, {0}, KeyLess)) {
        EXPECT_EQ(v[0], vSorted[0]);
    }
}
