#include "veilmix.h"

#include "base58.h"
#include "util.h"
#include "utiltime.h"

std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;
CVeilmixPool VeilmixPool;

void CVeilmixPool::NewBlock()
{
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

CVeilmixSigner VeilmixSigner;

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
