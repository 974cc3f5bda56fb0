#ifndef TOLVA_LIMITEDHASHSET_H
#define TOLVA_LIMITEDHASHSET_H

// A hashed set with a size limit that forgets the element inserted longest ago.

#include <cstddef>
#include <deque>
#include <unordered_set>

/**
 * Like mruset, but looked up in constant time: an unordered set plus its elements in insertion
 * order. Inserting a present element changes nothing; inserting a new one into a full set first
 * erases the oldest. The limit is at least 1. Not thread-safe.
 */
template <typename T, typename Hasher = std::hash<T>>
class limitedhashset
{
private:
    std::unordered_set<T, Hasher> set;
    std::deque<T> queue;
    size_t nMaxSize;

public:
    explicit limitedhashset(size_t nMaxSizeIn) : nMaxSize(nMaxSizeIn ? nMaxSizeIn : 1) {}

    size_t size() const { return set.size(); }
    bool empty() const { return set.empty(); }
    size_t count(const T& x) const { return set.count(x); }
    size_t max_size() const { return nMaxSize; }

    /** True when x was not present. */
    bool insert(const T& x)
    {
        if (!set.insert(x).second)
            return false;
        queue.push_back(x);
        if (queue.size() > nMaxSize) {
            set.erase(queue.front());
            queue.pop_front();
        }
        return true;
    }
};

#endif // TOLVA_LIMITEDHASHSET_H
