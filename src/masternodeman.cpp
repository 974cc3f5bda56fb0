#include "masternodeman.h"

#include "activemasternode.h"

#include "util.h"

#include <boost/filesystem/operations.hpp>

CMasternodeMan mnodeman;
CActiveMasternode activeMasternode;

CMasternodeDB::CMasternodeDB() : strFile("mncache.dat") {}

int CMasternodeDB::Read(CMasternodeMan& /*mnodemanToLoad*/, bool /*fDryRun*/)
{
    boost::system::error_code ec;
    if (!boost::filesystem::exists(GetDataDir() / strFile, ec)) return CACHE_READ_FILE_MISSING;
    return CACHE_READ_BAD_FORMAT;
}

void DumpMasternodes()
{
    // The list holds nothing worth keeping yet, so no file is written.
}
