#ifndef TOLVA_MRUSET_H
#define TOLVA_MRUSET_H

// A set with a size limit that forgets the element inserted longest ago.

#include <deque>
#include <set>
#include <utility>

/**
 * An ordered set plus its elements in insertion order. Inserting a present element changes
 * nothing (it keeps its age); inserting a new one into a full set first erases the oldest.
 * A maximum of 0 means no limit. Not thread-safe.
 */
template <typename T>
class mruset
{
public:
    typedef T key_type;
    typedef T value_type;
    typedef typename std::set<T>::iterator iterator;
    typedef typename std::set<T>::const_iterator const_iterator;
    typedef typename std::set<T>::size_type size_type;

protected:
    std::set<T> set;
    std::deque<iterator> queue;
    size_type nMaxSize;

public:
    explicit mruset(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    iterator begin() const { return set.begin(); }
    iterator end() const { return set.end(); }
    size_type size() const { return set.size(); }
    bool empty() const { return set.empty(); }
    iterator find(const key_type& k) const { return set.find(k); }
    size_type count(const key_type& k) const { return set.count(k); }
    void clear()
    {
        set.clear();
        queue.clear();
    }

    std::pair<iterator, bool> insert(const key_type& x)
    {
        std::pair<iterator, bool> ret = set.insert(x);
        if (ret.second) {
            if (nMaxSize && queue.size() == nMaxSize) {
                set.erase(queue.front());
                queue.pop_front();
            }
            queue.push_back(ret.first);
        }
        return ret;
    }

    size_type max_size() const { return nMaxSize; }
    /** Lowering the maximum erases the oldest elements until the set fits. */
    size_type max_size(size_type s)
    {
        if (s)
            while (queue.size() > s) {
                set.erase(queue.front());
                queue.pop_front();
            }
        nMaxSize = s;
        return nMaxSize;
    }
};

#endif // TOLVA_MRUSET_H
