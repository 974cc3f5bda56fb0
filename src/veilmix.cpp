#include "veilmix.h"

#include "hash.h"
#include "main.h"
#include "util.h"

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
