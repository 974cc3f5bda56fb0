#ifndef TOLVA_MASTERNODEMAN_H
#define TOLVA_MASTERNODEMAN_H

/**
 * The masternode list and its cache file "mncache.dat", as start-up and shutdown use them.
 *
 * This layer is still thin: the list holds no masternodes, so there is nothing to keep in the
 * cache file, and reading it reports the file as missing unless one is there, which it takes
 * as written in a format this layer does not read. Callers already use the final names and
 * results.
 */

#include "sync.h"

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

class CMasternodeMan
{
public:
    mutable CCriticalSection cs;

    CMasternodeMan() {}
    CMasternodeMan(const CMasternodeMan&) = delete;
    CMasternodeMan& operator=(const CMasternodeMan&) = delete;

    /** Number of masternodes in the list. */
    int size() const { return 0; }
};

extern CMasternodeMan mnodeman;

/** The masternode list's cache file in the data directory. */
class CMasternodeDB
{
public:
    CMasternodeDB();
    /** Reads the file into mnodemanToLoad (only on success); a CacheReadResult. */
    int Read(CMasternodeMan& mnodemanToLoad, bool fDryRun = false);

private:
    std::string strFile;
};

/** Writes the masternode list to "mncache.dat". */
void DumpMasternodes();

#endif // TOLVA_MASTERNODEMAN_H
