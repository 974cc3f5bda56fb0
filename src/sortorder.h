#ifndef TOLVA_SORTORDER_H
#define TOLVA_SORTORDER_H

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

/**
 * The order std::sort gives, where only some of its places are read.
 *
 * Which of several equal elements ends where is the sort's own choice, and callers that take
 * elements by place (the coin selection takes coins of equal amounts) must keep that choice.
 * The library's sort is an introspective quicksort: ranges of more than 16 elements are split
 * about a median of three, down to at most twice the base-2 logarithm of the size, beyond
 * which a range is heap sorted; each range of 16 or fewer is then finished by insertion. A
 * range that holds none of the places read can be skipped outright: what is done to one range
 * never touches another. SortForPlaces does the sort's steps for the ranges that hold a place
 * read, and so leaves the same elements at those places.
 *
 * The steps are those of the sort this program is built with; the tests compare the two over a
 * table of shapes and sizes, so that a library whose sort differs is seen.
 */
namespace sortorder {

template <typename It, typename Compare>
void MoveMedianToFirst(It result, It a, It b, It c, Compare& comp)
{
    if (comp(*a, *b)) {
        if (comp(*b, *c))
            std::iter_swap(result, b);
        else if (comp(*a, *c))
            std::iter_swap(result, c);
        else
            std::iter_swap(result, a);
    } else if (comp(*a, *c)) {
        std::iter_swap(result, a);
    } else if (comp(*b, *c)) {
        std::iter_swap(result, c);
    } else {
        std::iter_swap(result, b);
    }
}

/** The split about *pivot, which lies before first; the median of three keeps both scans in bounds. */
template <typename It, typename Compare>
It UnguardedPartition(It first, It last, It pivot, Compare& comp)
{
    while (true) {
        while (comp(*first, *pivot))
            ++first;
        --last;
        while (comp(*pivot, *last))
            --last;
        if (!(first < last))
            return first;
        std::iter_swap(first, last);
        ++first;
    }
}

template <typename It, typename Compare>
It PartitionAboutMedian(It first, It last, Compare& comp)
{
    const It mid = first + (last - first) / 2;
    MoveMedianToFirst(first, first + 1, mid, last - 1, comp);
    return UnguardedPartition(first + 1, last, first, comp);
}

/** Insertion that moves each element left past the greater ones only: equal ones keep their order. */
template <typename It, typename Compare>
void InsertionSort(It first, It last, Compare& comp)
{
    if (first == last)
        return;
    for (It i = first + 1; i != last; ++i) {
        typename std::iterator_traits<It>::value_type value = std::move(*i);
        It hole = i;
        if (comp(value, *first)) {
            std::move_backward(first, i, i + 1);
            hole = first;
        } else {
            for (It prev = hole - 1; comp(value, *prev); --prev) {
                *hole = std::move(*prev);
                hole = prev;
            }
        }
        *hole = std::move(value);
    }
}

inline int FloorLog2(size_t n)
{
    int nLog = 0;
    while (n >>= 1)
        nLog++;
    return nLog;
}

const std::ptrdiff_t INSERTION_THRESHOLD = 16;

/** False when a range holding a place read would be heap sorted, which is not reproduced here. */
template <typename It, typename Compare, typename Wanted>
bool SortRangesFor(It base, It first, It last, int nDepth, Compare& comp, const Wanted& fWanted)
{
    while (last - first > INSERTION_THRESHOLD) {
        if (!fWanted((size_t)(first - base), (size_t)(last - base)))
            return true;
        if (nDepth == 0)
            return false;
        --nDepth;
        const It cut = PartitionAboutMedian(first, last, comp);
        if (!SortRangesFor(base, cut, last, nDepth, comp, fWanted))
            return false;
        last = cut;
    }
    if (fWanted((size_t)(first - base), (size_t)(last - base)))
        InsertionSort(first, last, comp);
    return true;
}

} // namespace sortorder

/**
 * Puts at each place listed in vPlaces (ascending, each below the size) the element
 * std::sort(v.begin(), v.end(), comp) puts there; the other places are left in an unspecified
 * order. The cost is that of the sort's steps over the ranges that hold a listed place: for a
 * few places, a small multiple of the size rather than its logarithm. False, with v partly
 * rearranged, in the rare case where the sort would heap sort such a range (a median of three
 * that splits badly again and again); the caller then sorts the original elements in full.
 */
template <typename T, typename Compare>
bool SortForPlaces(std::vector<T>& v, const std::vector<size_t>& vPlaces, Compare comp)
{
    if (v.size() < 2 || vPlaces.empty())
        return true;
    // Whether any listed place lies in [nBegin, nEnd).
    const auto fWanted = [&vPlaces](size_t nBegin, size_t nEnd) {
        const auto it = std::lower_bound(vPlaces.begin(), vPlaces.end(), nBegin);
        return it != vPlaces.end() && *it < nEnd;
    };
    return sortorder::SortRangesFor(v.begin(), v.begin(), v.end(), 2 * sortorder::FloorLog2(v.size()), comp, fWanted);
}

#endif // TOLVA_SORTORDER_H
