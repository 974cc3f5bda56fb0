#include "veilmix.h"

#include "amount.h"
#include "base58.h"
#include "blockstore.h"
#include "chainparams.h"
#include "hash.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "script/standard.h"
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
    scriptCollateralPayee = GetScriptForDestination(address.Get());
    return true;
}


bool CVeilmixSigner::GetKeysFromSecret(const std::string& strSecret, CKey& key, CPubKey& pubkey)
{
    CNorvaneSecret secret;
    if (!secret.SetString(strSecret)) return false;
    CKey keyNew = secret.GetKey();
    if (!keyNew.IsValid()) return false;
    key = keyNew;
    pubkey = key.GetPubKey();
    return true;
}

bool CVeilmixSigner::SetKey(const std::string& strSecret, std::string& strErrorRet, CKey& key, CPubKey& pubkey)
{
    if (!GetKeysFromSecret(strSecret, key, pubkey)) {
        strErrorRet = _("Invalid private key.");
        return false;
    }
    return true;
}

bool CVeilmixSigner::SignMessage(const std::string& strMessage, std::string& strErrorRet,
                                 std::vector<unsigned char>& vchSigRet, const CKey& key)
{
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    vchSigRet.clear();
    if (!key.IsValid() || !key.SignCompact(ss.GetHash(), vchSigRet)) {
        strErrorRet = _("Signing failed.");
        return false;
    }
    return true;
}

bool CVeilmixSigner::IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey)
{
    const CScript payee = GetScriptForDestination(pubkey.GetID());
    const CAmount nCollateral = (CAmount)Params().MasternodeCollateral() * COIN;

    CTransaction txVin;
    uint256 hashBlock;
    if (!GetTransaction(vin.prevout.hash, txVin, hashBlock, true)) return false;
    for (const CTxOut& out : txVin.vout) {
        if (out.nValue == nCollateral && out.scriptPubKey == payee) return true;
    }
    return false;
}

void ThreadCheckVeilmixPool()
{
    if (fLiteMode) return;
    RenameThread("tolva-Veilmix");
    unsigned int nSyncedTicks = 0;
    while (true) {
        MilliSleep(1000);
        masternodeSync.Process();
        if (!masternodeSync.IsBlockchainSynced()) continue;
        // Once a minute the masternode list drops what expired, was spent or fell behind.
        if (++nSyncedTicks % 60 == 0) mnodeman.CheckAndRemove(false);
        // And the payment votes drop what lies too far below the tip.
        if (nSyncedTicks % 60 == 0) masternodePayments.CleanPaymentList();
    }
}
