#ifndef TOLVA_CACHEFILE_H
#define TOLVA_CACHEFILE_H

/**
 * The one layout shared by the services' cache files ("mncache.dat", "mnpayments.dat",
 * "budget.dat"): a magic text, the network's message start, the service object, and the double
 * SHA-256 of everything before it. Each file is read once at start-up and written once at
 * shutdown; the whole image is built in memory, so a service's lock is held only while its object
 * is serialized and never during disk I/O.
 *
 * A write goes to "<file>.new", is synced and then renamed over the file, so a crash during
 * shutdown leaves the old file or the new one, never a torn one.
 */

#include "streams.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

/** Result of reading one of the services' cache files. */
enum CacheReadResult {
    CACHE_READ_OK = 0,
    CACHE_READ_FILE_MISSING = 1,
    CACHE_READ_HASH_ERROR = 2,
    CACHE_READ_BAD_CHECKSUM = 3,
    CACHE_READ_BAD_MAGIC = 4,
    CACHE_READ_BAD_NETWORK = 5,
    CACHE_READ_BAD_FORMAT = 6,
};

/** The serialization version every cache file is written and read with. */
static const int CACHE_FILE_VERSION = 1010000;

/**
 * Whether the shutdown dump may overwrite a file that read with this result. A missing file, a
 * torn one (data or checksum unreadable, checksum mismatch) and an undecodable object are the
 * node's own disposable data and are replaced; a file of another kind or another network is left
 * for the user to look at.
 */
bool CacheFileReplaceable(int nResult);

/**
 * Whether the file at path must be set aside before a new one can take its place: it is of
 * another kind or another network (results CACHE_READ_BAD_MAGIC and CACHE_READ_BAD_NETWORK), or
 * something that is not a file (a directory) stands under its name. Such a thing may be the
 * user's; it is kept, but under another name, so that the cache works again.
 */
bool CacheFileMustBeSetAside(const boost::filesystem::path& path, int nResult);

/**
 * Renames path to "<file>.bad" ("<file>.bad-2" and so on when that is taken; nothing is ever
 * replaced). True with the new path in pathAside; false, with the reason logged, when it could
 * not be renamed.
 */
bool SetCacheFileAside(const boost::filesystem::path& path, boost::filesystem::path& pathAside);

/**
 * For the shutdown dump, after its dry-run read gave nResult: sets the file aside when it must
 * be (logged), and says whether the dump may write the new file.
 */
bool PrepareCacheFileForDump(const boost::filesystem::path& path, int nResult);

/**
 * For start-up, after a read of the file gave nResult: when the file must be set aside it is,
 * and the user's warning about it is returned (what it was, and where it is now, or that it
 * could not be moved); empty when nothing had to be done.
 */
std::string SetCacheFileAsideAtStart(const boost::filesystem::path& path, int nResult);

/**
 * For a writer about to put a new file at path: a thing that is not a file standing under the
 * name (a directory) is set aside first, which a rename could never replace. False, logged,
 * when it could not be.
 */
bool SetNonFileAsideForWrite(const boost::filesystem::path& path);

/**
 * Writes magic text, message start, the object's bytes (already serialized with SER_DISK and
 * CACHE_FILE_VERSION) and the checksum to path, through a synced "<file>.new" and a rename. On
 * failure logs through error() with the failing step and returns false; the old file stays.
 */
bool WriteCacheFileImage(const boost::filesystem::path& path, const std::string& strMagic, const CDataStream& ssObject);

/**
 * Reads path: checks the checksum, the magic text (refused with strMagicError logged) and the
 * network's message start, then hands the stream positioned at the object to fnDeserialize. A
 * decoding failure thrown by it calls fnClear and gives CACHE_READ_BAD_FORMAT. Logs each failure
 * through error() with the texts every cache file shares.
 */
int ReadCacheFileImage(const boost::filesystem::path& path, const std::string& strMagic, const std::string& strMagicError,
                       const std::function<void(CDataStream&)>& fnDeserialize, const std::function<void()>& fnClear);

/** Serializes obj and writes it as a cache file. */
template <typename T>
bool WriteCacheFile(const boost::filesystem::path& path, const std::string& strMagic, const T& obj)
{
    CDataStream ssObject(SER_DISK, CACHE_FILE_VERSION);
    ssObject << obj;
    return WriteCacheFileImage(path, strMagic, ssObject);
}

/** Reads a cache file into obj; obj.Clear() is called when the object fails to decode. */
template <typename T>
int ReadCacheFile(const boost::filesystem::path& path, const std::string& strMagic, const std::string& strMagicError, T& obj)
{
    return ReadCacheFileImage(
        path, strMagic, strMagicError, [&obj](CDataStream& ss) { ss >> obj; }, [&obj]() { obj.Clear(); });
}

#endif // TOLVA_CACHEFILE_H
