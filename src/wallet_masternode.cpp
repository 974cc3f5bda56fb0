// The wallet's side of masternodes and budgets: the collateral output a masternode runs with,
// and the fee transaction of a budget proposal or finalized budget.

#include "wallet.h"

#include "activemasternode.h"
#include "base58.h"
#include "main.h"
#include "script/standard.h"
#include "util.h"

#include <stdexcept>

namespace {

/** What a budget object's fee transaction burns. */
const CAmount BUDGET_OBJECT_FEE = 50 * COIN;

} // namespace

bool CWallet::GetMasternodeVinAndKeys(CTxIn& txinRet, CPubKey& pubKeyRet, CKey& keyRet, std::string strTxHash,
                                      std::string strOutputIndex)
{
    if (fImporting || fReindex)
        return false;

    std::vector<COutput> vPossibleCoins;
    AvailableCoins(vPossibleCoins, true, nullptr, false, ONLY_COLLATERAL_10000, false);
    if (vPossibleCoins.empty()) {
        LogPrintf("CWallet::GetMasternodeVinAndKeys -- Could not locate any valid masternode vin\n");
        return false;
    }

    if (strTxHash.empty())
        return GetVinAndKeysFromOutput(vPossibleCoins[0], txinRet, pubKeyRet, keyRet);

    uint256 txHash;
    txHash.SetHex(strTxHash);
    int nOutputIndex = 0;
    try {
        nOutputIndex = std::stoi(strOutputIndex);
    } catch (const std::exception& e) {
        LogPrintf("%s: %s on strOutputIndex\n", "GetMasternodeVinAndKeys", e.what());
        return false;
    }

    for (const COutput& out : vPossibleCoins) {
        if (out.tx->GetHash() == txHash && out.i == nOutputIndex)
            return GetVinAndKeysFromOutput(out, txinRet, pubKeyRet, keyRet);
    }
    LogPrintf("CWallet::GetMasternodeVinAndKeys -- Could not locate specified masternode vin\n");
    return false;
}

bool CWallet::DescribeOutput(const COutPoint& outpoint, CWalletOutputState& state) const
{
    LOCK2(cs_main, cs_wallet);
    const std::map<uint256, CWalletTx>::const_iterator it = mapWallet.find(outpoint.hash);
    if (it == mapWallet.end()) return false;
    const CWalletTx& wtx = it->second;
    state = CWalletOutputState();
    state.fExists = outpoint.n < wtx.vout.size();
    if (!state.fExists) return true;
    state.nValue = wtx.vout[outpoint.n].nValue;
    state.nDepth = wtx.GetDepthInMainChain(false);
    state.fSpent = IsSpent(outpoint.hash, outpoint.n);
    state.fLockedCoin = IsLockedCoin(outpoint.hash, outpoint.n);
    state.fSpendable = (IsMine(wtx.vout[outpoint.n]) & OWNED_SPENDABLE) != 0;
    return true;
}

bool CWallet::GetVinAndKeysFromOutput(COutput out, CTxIn& txinRet, CPubKey& pubKeyRet, CKey& keyRet)
{
    if (fImporting || fReindex)
        return false;

    txinRet = CTxIn(out.tx->GetHash(), out.i);
    CTxDestination dest;
    CKeyID keyID;
    if (!ExtractDestination(out.tx->vout[out.i].scriptPubKey, dest) || !CNorvaneAddress(dest).GetKeyID(keyID)) {
        LogPrintf("CWallet::GetVinAndKeysFromOutput -- Address does not refer to a key\n");
        return false;
    }
    if (!GetKey(keyID, keyRet)) {
        LogPrintf("CWallet::GetVinAndKeysFromOutput -- Private key for address is not known\n");
        return false;
    }
    pubKeyRet = keyRet.GetPubKey();
    return true;
}

bool CWallet::GetBudgetSystemCollateralTX(CWalletTx& tx, uint256 hash, bool useIX)
{
    // Change goes to a key of this wallet. The reservation ends with this call: the key goes
    // back to the pool (it stays in the key store, so the change is never lost).
    CReserveKey reservekey(this);

    std::vector<std::pair<CScript, CAmount>> vecSend;
    vecSend.push_back(std::make_pair(CScript() << OP_RETURN << ToByteVector(hash), BUDGET_OBJECT_FEE));

    CAmount nFeeRet = 0;
    std::string strFail;
    if (!CreateTransaction(vecSend, tx, reservekey, nFeeRet, strFail, nullptr, ALL_SPENDABLE_COINS, useIX, (CAmount)0)) {
        LogPrintf("GetBudgetSystemCollateralTX: Error - %s\n", strFail);
        return false;
    }
    return true;
}

bool CWallet::GetBudgetSystemCollateralTX(CTransaction& tx, uint256 hash, bool useIX)
{
    CWalletTx wtx;
    if (!GetBudgetSystemCollateralTX(wtx, hash, useIX))
        return false;
    tx = (CTransaction)wtx;
    return true;
}
