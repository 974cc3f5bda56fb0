#ifndef TOLVA_MASTERNODEMAN_H
#define TOLVA_MASTERNODEMAN_H

/**
 * The masternode list and its cache file "mncache.dat". Only what the peer-message handling,
 * start-up and shutdown use is here: the entries, the look-up by collateral input, the list's
 * message handler and the cache file. Announcements, pings and ranking come with the masternode
 * network; until then the list stays as start-up (or a test) leaves it, and reading the cache
 * file reports it as missing unless one is there, which it takes as written in a format this
 * layer does not read. cs guards the entries; a pointer from Find is valid only while the
 * caller holds it.
 */

#include "masternode.h"
#include "sync.h"

#include <string>
#include <vector>

class CDataStream;
class CNode;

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
    std::vector<CMasternode> vEntries;

    CMasternodeMan() {}
    CMasternodeMan(const CMasternodeMan&) = delete;
    CMasternodeMan& operator=(const CMasternodeMan&) = delete;

    /** Appends a copy unless an entry with the same collateral input is listed. Takes cs. */
    bool Add(const CMasternode& mn);
    /** The entry with that collateral input, or null. Caller holds cs while it uses the entry. */
    CMasternode* Find(const CTxIn& vin);

    /** Handles the list messages among those the core protocol does not know; none yet. */
    void ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

    /** Number of masternodes in the list. Takes cs. */
    int size() const
    {
        LOCK(cs);
        return (int)vEntries.size();
    }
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
