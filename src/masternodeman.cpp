#include "masternodeman.h"

CMasternodeMan mnodeman;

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
