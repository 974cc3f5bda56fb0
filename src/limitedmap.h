#ifndef TOLVA_LIMITEDMAP_H
#define TOLVA_LIMITEDMAP_H

// An ordered map with a size limit that forgets the entry with the smallest value.

#include <cassert>
#include <map>
#include <utility>

/**
 * An ordered map from K to V plus a reverse index from each value to its entry. With a maximum
 * size n (0 means no limit) an insertion that brings the map to n entries first erases the
 * entry of smallest value (the earliest inserted among equal values), so at most n - 1 entries
 * remain after an insertion and the new entry is never the one evicted. Inserting an existing
 * key leaves it unchanged; values change only through update(). Not thread-safe.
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
    std::map<K, V> map;
    typedef typename std::map<K, V>::iterator iterator;
    std::multimap<V, iterator> rmap;
    typedef typename std::multimap<V, iterator>::iterator rmap_iterator;
    size_type nMaxSize;

public:
    explicit limitedmap(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    const_iterator begin() const { return map.begin(); }
    const_iterator end() const { return map.end(); }
    size_type size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    const_iterator find(const key_type& k) const { return map.find(k); }
    size_type count(const key_type& k) const { return map.count(k); }

    void insert(const value_type& x)
    {
        std::pair<iterator, bool> ret = map.insert(x);
        if (ret.second) {
            if (nMaxSize && map.size() == nMaxSize) {
                map.erase(rmap.begin()->second);
                rmap.erase(rmap.begin());
            }
            rmap.insert(std::make_pair(x.second, ret.first));
        }
    }

    void erase(const key_type& k)
    {
        iterator itTarget = map.find(k);
        if (itTarget == map.end())
            return;
        std::pair<rmap_iterator, rmap_iterator> itPair = rmap.equal_range(itTarget->second);
        for (rmap_iterator it = itPair.first; it != itPair.second; ++it) {
            if (it->second == itTarget) {
                rmap.erase(it);
                map.erase(itTarget);
                return;
            }
        }
        // The reverse index holds exactly one record per entry.
        assert(0);
    }

    /** Gives the entry at itIn (an iterator of this map) the value v. */
    void update(const_iterator itIn, const mapped_type& v)
    {
        // A const_iterator of a map cannot be turned into an iterator directly; look the key up.
        iterator itTarget = map.find(itIn->first);
        if (itTarget == map.end())
            return;
        std::pair<rmap_iterator, rmap_iterator> itPair = rmap.equal_range(itTarget->second);
        for (rmap_iterator it = itPair.first; it != itPair.second; ++it) {
            if (it->second == itTarget) {
                rmap.erase(it);
                itTarget->second = v;
                rmap.insert(std::make_pair(v, itTarget));
                return;
            }
        }
        assert(0);
    }

    size_type max_size() const { return nMaxSize; }
};

#endif // TOLVA_LIMITEDMAP_H
