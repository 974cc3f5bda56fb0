#include "veilmix.h"

#include "hash.h"
#include "main.h"
#include "util.h"
#include "base58.h"
#include "util.h"
#include "utiltime.h"

std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;
CVeilmixPool VeilmixPool;
CVeilmixSigner VeilmixSigner;

void CVeilmixPool::NewBlock()
{
}

void CVeilmixPool::ProcessMessageVeilmix(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}

bool CVeilmixSigner::VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig,
                                   const std::string& strMessage, std::string& strErrorRet)
{
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    CPubKey pubkey2;
    if (!pubkey2.RecoverCompact(ss.GetHash(), vchSig)) {
        strErrorRet = _("Error recovering public key.");
        return false;
    }
    if (fDebug && pubkey2.GetID() != pubkey.GetID())
        LogPrintf("CVeilmixSigner::VerifyMessage -- keys don't match: %s %s\n", pubkey2.GetID().ToString(),
                  pubkey.GetID().ToString());
    return (pubkey2.GetID() == pubkey.GetID());
}

bool CVeilmixPool::SetCollateralAddress(const std::string& strAddress)
{
    CNorvaneAddress address;
    if (!address.SetString(strAddress)) {
        LogPrintf("CVeilmixPool::SetCollateralAddress - Invalid Veilmix collateral address\n");
        return false;
    }
    strCollateralAddress = strAddress;
    return true;
}


bool CVeilmixSigner::SetKey(const std::string& strSecret, std::string& strErrorRet, CKey& key, CPubKey& pubkey)
{
    CNorvaneSecret secret;
    if (!secret.SetString(strSecret)) {
        strErrorRet = _("Invalid private key.");
        return false;
    }
    key = secret.GetKey();
    if (!key.IsValid()) {
        strErrorRet = _("Invalid private key.");
        return false;
    }
    pubkey = key.GetPubKey();
    return true;
}

void ThreadCheckVeilmixPool()
{
    RenameThread("tolva-veilmix");
    while (true)
        MilliSleep(1000);
}
