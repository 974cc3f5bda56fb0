#ifndef TOLVA_LEVELDBWRAPPER_H
#define TOLVA_LEVELDBWRAPPER_H

/**
 * A thin typed layer over one LevelDB database: keys and values are written with the disk
 * serialization, changes are grouped into atomic batches, and every database failure becomes a
 * log line and a leveldb_error.
 *
 * The wrapper adds no lock of its own; LevelDB is safe for concurrent reads and writes, and the
 * chain code reaches its databases under cs_main.
 */

#include "clientversion.h"
#include "serialize.h"
#include "streams.h"
#include "util.h"

#include <boost/filesystem/path.hpp>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

/** A database failure. Its text is one of "Database corrupted", "Database I/O error",
 * "Database entry missing" or "Unknown database error". */
class leveldb_error : public std::runtime_error
{
public:
    explicit leveldb_error(const std::string& msg) : std::runtime_error(msg) {}
};

/** Returns when status is OK; otherwise logs the status text and throws leveldb_error by its kind. */
void HandleError(const leveldb::Status& status);

namespace leveldbwrapper_detail {
/** Logs a stored value that would not decode and throws leveldb_error("Database corrupted"). */
[[noreturn]] void ThrowUndecodable(const std::exception& e);

/** Wipes a string that held stored bytes. */
void CleanseString(std::string& str);

/** The unread bytes of a stream, as LevelDB sees them. */
inline leveldb::Slice SliceOf(const CDataStream& ss)
{
    return ss.empty() ? leveldb::Slice() : leveldb::Slice(&ss[0], ss.size());
}

/** The disk serialization of obj, in a wiping buffer reserved at its exact size. */
template <typename T>
CDataStream Serialized(const T& obj)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss.reserve(::GetSerializeSize(obj, SER_DISK, CLIENT_VERSION));
    ss << obj;
    return ss;
}
} // namespace leveldbwrapper_detail

/** A group of puts and deletes that CLevelDBWrapper::WriteBatch applies at once. */
class CLevelDBBatch
{
    friend class CLevelDBWrapper;

private:
    leveldb::WriteBatch writeBatch;

public:
    CLevelDBBatch() = default;
    CLevelDBBatch(const CLevelDBBatch&) = delete;
    CLevelDBBatch& operator=(const CLevelDBBatch&) = delete;

    /** Adds a put of the serialized key and value. */
    template <typename K, typename V>
    void Write(const K& key, const V& value)
    {
        const CDataStream ssKey = leveldbwrapper_detail::Serialized(key);
        const CDataStream ssValue = leveldbwrapper_detail::Serialized(value);
        writeBatch.Put(leveldbwrapper_detail::SliceOf(ssKey), leveldbwrapper_detail::SliceOf(ssValue));
    }

    /** Adds a delete of the serialized key. */
    template <typename K>
    void Erase(const K& key)
    {
        const CDataStream ssKey = leveldbwrapper_detail::Serialized(key);
        writeBatch.Delete(leveldbwrapper_detail::SliceOf(ssKey));
    }
};

/**
 * One open LevelDB database, on disk or in memory. Open from construction to destruction;
 * neither copied nor assigned. Every operation throws leveldb_error on a database failure; the
 * wrapper stays open and usable afterwards, and a failed batch leaves nothing applied.
 */
class CLevelDBWrapper
{
private:
    /** The in-memory environment of an in-memory database; null on disk. Owned. */
    leveldb::Env* pEnv;
    /** Open options; their block cache and filter policy are owned. */
    leveldb::Options dbOptions;
    /** Point reads: checksums verified, blocks entered into the cache. */
    leveldb::ReadOptions readOpts;
    /** Iterators: checksums verified, blocks kept out of the cache. */
    leveldb::ReadOptions iterOpts;
    /** Writes without sync. */
    leveldb::WriteOptions writeOpts;
    /** Writes with sync. */
    leveldb::WriteOptions syncOpts;
    /** The open database. Owned. */
    leveldb::DB* pDb;

    /** Gets the bytes stored under the key; false when absent. Throws for any other failure. */
    bool ReadRaw(const leveldb::Slice& slKey, std::string& strValue) const;

public:
    /**
     * Opens the database at path, creating it when missing. nCacheSize is the byte budget: half
     * goes to the block cache, a quarter to the write buffer. fMemory keeps everything in memory
     * (path only names it; nothing touches the disk). fWipe destroys an on-disk database first.
     * Throws leveldb_error when the open fails.
     */
    CLevelDBWrapper(const boost::filesystem::path& path, size_t nCacheSize, bool fMemory = false, bool fWipe = false);
    ~CLevelDBWrapper();

    CLevelDBWrapper(const CLevelDBWrapper&) = delete;
    CLevelDBWrapper& operator=(const CLevelDBWrapper&) = delete;

    /**
     * Reads and decodes the value stored under key. False when the key is absent. A value that
     * is present but does not decode into V is corruption: it is logged and leveldb_error
     * ("Database corrupted") is thrown, so that it is never taken for absence.
     */
    template <typename K, typename V>
    bool Read(const K& key, V& value) const
    {
        const CDataStream ssKey = leveldbwrapper_detail::Serialized(key);
        std::string strValue;
        if (!ReadRaw(leveldbwrapper_detail::SliceOf(ssKey), strValue)) return false;
        try {
            CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SER_DISK, CLIENT_VERSION);
            leveldbwrapper_detail::CleanseString(strValue);
            ssValue >> value;
        } catch (const std::exception& e) {
            leveldbwrapper_detail::ThrowUndecodable(e);
        }
        return true;
    }

    /** Whether the key is present. */
    template <typename K>
    bool Exists(const K& key) const
    {
        const CDataStream ssKey = leveldbwrapper_detail::Serialized(key);
        std::string strValue;
        const bool fFound = ReadRaw(leveldbwrapper_detail::SliceOf(ssKey), strValue);
        leveldbwrapper_detail::CleanseString(strValue);
        return fFound;
    }

    /** Stores one value (a one-entry batch). Returns true. */
    template <typename K, typename V>
    bool Write(const K& key, const V& value, bool fSync = false)
    {
        CLevelDBBatch batch;
        batch.Write(key, value);
        return WriteBatch(batch, fSync);
    }

    /** Deletes one key (a one-entry batch); deleting an absent key succeeds. Returns true. */
    template <typename K>
    bool Erase(const K& key, bool fSync = false)
    {
        CLevelDBBatch batch;
        batch.Erase(key);
        return WriteBatch(batch, fSync);
    }

    /** Applies the batch atomically, synced to disk when fSync. Returns true. */
    bool WriteBatch(CLevelDBBatch& batch, bool fSync = false);

    /** Forces the database's log to disk. Returns true. */
    bool Sync()
    {
        CLevelDBBatch batch;
        return WriteBatch(batch, true);
    }

    /**
     * An iterator over the whole database in key order that does not fill the block cache.
     * The caller owns it and must delete it before the wrapper.
     */
    leveldb::Iterator* NewIterator() { return pDb->NewIterator(iterOpts); }
};

#endif // TOLVA_LEVELDBWRAPPER_H
