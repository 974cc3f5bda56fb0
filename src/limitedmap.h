#ifndef TOLVA_LIMITEDMAP_H
#define TOLVA_LIMITEDMAP_H

// An ordered map with a size limit that forgets the entry with the smallest value.

#include <cassert>
#include <map>
#include <utility>

/**
 * An ordered map from K to V plus a reverse index from each value to its entry. With a maximum
 * size set, an insertion that brings the map to that size first evicts the entry with the
 * smallest value (the earliest inserted among equal values), so after an insertion the map holds
 * at most the maximum minus one entries and the new entry is never the one evicted. A maximum of
 * 0 means no limit. Values change only through update(), which keeps the reverse index exact.
 * Not thread-safe: the owner guards it.
 */
template <typename K, typename V>
class limitedmap
{
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef std::pair<const key_type, mapped_type> value_type;
    typedef typename std::map<K, V>::const_iterator const_iterator;
    typedef typename std::map<K, V>::size_type size_type;

protected:
    typedef typename std::map<K, V>::iterator iterator;
    typedef std::multimap<V, iterator> rmap_type;

    std::map<K, V> map;
    // Exactly one record per entry of map.
    rmap_type rmap;
    size_type nMaxSize;

    typename rmap_type::iterator FindReverse(const_iterator it)
    {
        std::pair<typename rmap_type::iterator, typename rmap_type::iterator> range = rmap.equal_range(it->second);
        for (typename rmap_type::iterator itRev = range.first; itRev != range.second; ++itRev)
            if (itRev->second == it)
                return itRev;
        // Every entry has its record; reaching here means the index was corrupted.
        assert(false);
        return rmap.end();
    }

public:
    explicit limitedmap(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    limitedmap(const limitedmap&) = delete;
    limitedmap& operator=(const limitedmap&) = delete;

    const_iterator begin() const { return map.begin(); }
    const_iterator end() const { return map.end(); }
    size_type size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    const_iterator find(const key_type& k) const { return map.find(k); }
    size_type count(const key_type& k) const { return map.count(k); }
    size_type max_size() const { return nMaxSize; }

    /** Inserts a new key; an existing key keeps its value. */
    void insert(const value_type& x)
    {
        std::pair<iterator, bool> ret = map.insert(x);
        if (!ret.second)
            return;
        // The new entry has no reverse record yet, so it cannot be chosen here.
        if (nMaxSize && map.size() == nMaxSize && !rmap.empty()) {
            map.erase(rmap.begin()->second);
            rmap.erase(rmap.begin());
        }
        rmap.insert(std::make_pair(x.second, ret.first));
    }

    /** Removes the key's entry; an absent key does nothing. */
    void erase(const key_type& k)
    {
        iterator it = map.find(k);
        if (it == map.end())
            return;
        rmap.erase(FindReverse(it));
        map.erase(it);
    }

    /** Gives the entry at itIn (a valid position of this map) the value v. */
    void update(const_iterator itIn, const mapped_type& v)
    {
        // A const position converted to a mutable one without a second look-up.
        iterator it = map.erase(itIn, itIn);
        rmap.erase(FindReverse(it));
        rmap.insert(std::make_pair(v, it));
        it->second = v;
    }
};

#endif // TOLVA_LIMITEDMAP_H
