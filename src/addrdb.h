#ifndef TOLVA_ADDRDB_H
#define TOLVA_ADDRDB_H

// The address book's file, "peers.dat" in the network's data directory: the network's four
// message-start bytes, the book in its file form (CAddrMan::Serialize) and the double SHA-256 of
// both. See doc/peers-dat.md.

#include <boost/filesystem/path.hpp>

class CAddrMan;

/**
 * Reads and writes "peers.dat" of the selected network (Params()), whose message start is written
 * first and checked on reading. Holds only the path; any thread may use an object of its own, and
 * concurrent writers each write a temporary file of their own.
 */
class CAddrDB
{
private:
    boost::filesystem::path pathAddr;

public:
    /** The file "peers.dat" in the selected network's data directory, which must be available. */
    CAddrDB();

    const boost::filesystem::path& GetPath() const { return pathAddr; }

    /**
     * Writes the whole book to a temporary file beside "peers.dat", forces it to disk and renames
     * it over the old file, so that a crash or a full disk leaves the previous file as it was.
     * What stands under the name and must not be replaced (a directory, or a whole file of
     * another network: CacheFileMustBeSetAside) is set aside as "peers.dat.bad" first. False,
     * with a logged error and the temporary file removed, when any step fails.
     */
    bool Write(const CAddrMan& addr);

    /**
     * Reads the file into the empty book addr. False, with a logged error, when the file is
     * missing or unreadable, its checksum does not match, it belongs to another network or the
     * book cannot be decoded; the book is then left empty. nResult says which, as a
     * CacheReadResult.
     */
    bool Read(CAddrMan& addr, int& nResult);
    bool Read(CAddrMan& addr)
    {
        int nResult;
        return Read(addr, nResult);
    }

    /**
     * What the file now under the name is, without decoding the book: CACHE_READ_FILE_MISSING,
     * CACHE_READ_BAD_NETWORK for a whole file (its checksum holds) of another network,
     * CACHE_READ_OK otherwise (this network's file, or a damaged one the next write replaces).
     */
    int CheckExisting() const;
};

#endif // TOLVA_ADDRDB_H
