#include "masternodeman.h"

#include "activemasternode.h"

#include "util.h"

#include <boost/filesystem/operations.hpp>

CMasternodeMan mnodeman;
CActiveMasternode activeMasternode;

bool CMasternodeMan::Add(const CMasternode& mn)
{
    LOCK(cs);
    if (Find(mn.vin) != nullptr)
        return false;
    vEntries.push_back(mn);
    return true;
}

CMasternode* CMasternodeMan::Find(const CTxIn& vin)
{
    LOCK(cs);
    for (CMasternode& mn : vEntries) {
        if (mn.vin.prevout == vin.prevout)
            return &mn;
    }
    return nullptr;
}

void CMasternodeMan::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}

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
