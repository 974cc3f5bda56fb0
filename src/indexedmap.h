#ifndef TOLVA_INDEXEDMAP_H
#define TOLVA_INDEXEDMAP_H

// An ordered map whose look-ups by key go through a hash index.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

/**
 * A std::map, iterated in key order with stable iterators, beside a hash index from each key to
 * its element: find, count, at, and operator[] or insert on a present key cost one hash look-up
 * rather than a descent of the tree. On a large map the tree's nodes lie spread over memory and
 * most levels of a descent miss the CPU caches. Putting in a new key still descends the tree
 * once, to its place in the order. The index holds one entry (the key and an iterator) per
 * element.
 *
 * Only the part of std::map's interface its users need is here. Elements are put in and taken out
 * only through this class, which keeps the index equal to the map; the mapped values may be
 * changed freely through any iterator or reference. Iterators and references stay valid as
 * std::map's do. Hasher must hash K and be default-constructible. Not thread-safe.
 */
template <typename K, typename V, typename Hasher>
class indexedmap
{
public:
    typedef std::map<K, V> map_type;
    typedef typename map_type::key_type key_type;
    typedef typename map_type::mapped_type mapped_type;
    typedef typename map_type::value_type value_type;
    typedef typename map_type::size_type size_type;
    typedef typename map_type::iterator iterator;
    typedef typename map_type::const_iterator const_iterator;
    typedef typename map_type::reverse_iterator reverse_iterator;
    typedef typename map_type::const_reverse_iterator const_reverse_iterator;

private:
    map_type map;
    std::unordered_map<K, iterator, Hasher> index;

    /** Puts in value, whose key is not present. */
    iterator InsertNew(const value_type& value)
    {
        iterator it = map.insert(value).first;
        try {
            index.emplace(value.first, it);
        } catch (...) {
            map.erase(it);
            throw;
        }
        return it;
    }

    void Reindex()
    {
        index.clear();
        index.reserve(map.size());
        for (iterator it = map.begin(); it != map.end(); ++it)
            index.emplace(it->first, it);
    }

public:
    indexedmap() {}
    indexedmap(const indexedmap& other) : map(other.map) { Reindex(); }
    // A moved std::map keeps its nodes, so the moved index still points at them.
    indexedmap(indexedmap&& other) noexcept : map(std::move(other.map)), index(std::move(other.index))
    {
        other.map.clear();
        other.index.clear();
    }
    indexedmap& operator=(const indexedmap& other)
    {
        if (this != &other) {
            map = other.map;
            Reindex();
        }
        return *this;
    }
    indexedmap& operator=(indexedmap&& other) noexcept
    {
        if (this != &other) {
            map.swap(other.map);
            index.swap(other.index);
            other.map.clear();
            other.index.clear();
        }
        return *this;
    }

    iterator begin() { return map.begin(); }
    const_iterator begin() const { return map.begin(); }
    iterator end() { return map.end(); }
    const_iterator end() const { return map.end(); }
    reverse_iterator rbegin() { return map.rbegin(); }
    const_reverse_iterator rbegin() const { return map.rbegin(); }
    reverse_iterator rend() { return map.rend(); }
    const_reverse_iterator rend() const { return map.rend(); }

    size_type size() const { return map.size(); }
    bool empty() const { return map.empty(); }

    iterator find(const K& key)
    {
        typename std::unordered_map<K, iterator, Hasher>::const_iterator it = index.find(key);
        return it == index.end() ? map.end() : it->second;
    }
    const_iterator find(const K& key) const
    {
        typename std::unordered_map<K, iterator, Hasher>::const_iterator it = index.find(key);
        return it == index.end() ? map.end() : const_iterator(it->second);
    }
    size_type count(const K& key) const { return index.count(key); }

    V& at(const K& key)
    {
        iterator it = find(key);
        if (it == map.end())
            throw std::out_of_range("indexedmap::at");
        return it->second;
    }
    const V& at(const K& key) const
    {
        const_iterator it = find(key);
        if (it == map.end())
            throw std::out_of_range("indexedmap::at");
        return it->second;
    }

    V& operator[](const K& key)
    {
        iterator it = find(key);
        if (it != map.end())
            return it->second;
        return InsertNew(value_type(key, V()))->second;
    }

    /** As std::map::insert: a present key keeps its value; the bool tells whether value went in. */
    std::pair<iterator, bool> insert(const value_type& value)
    {
        iterator it = find(value.first);
        if (it != map.end())
            return std::make_pair(it, false);
        return std::make_pair(InsertNew(value), true);
    }

    iterator erase(const_iterator it)
    {
        index.erase(it->first);
        return map.erase(it);
    }
    iterator erase(iterator it) { return erase(const_iterator(it)); }
    size_type erase(const K& key)
    {
        iterator it = find(key);
        if (it == map.end())
            return 0;
        erase(it);
        return 1;
    }
    void clear()
    {
        index.clear();
        map.clear();
    }

    bool operator==(const indexedmap& other) const { return map == other.map; }
    bool operator!=(const indexedmap& other) const { return map != other.map; }
};

#endif // TOLVA_INDEXEDMAP_H
