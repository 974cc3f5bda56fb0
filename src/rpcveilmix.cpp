#include "rpcveilmix.h"

#include "base58.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "script/standard.h"
#include "util.h"
#include "utilmoneystr.h"
#include "veilmix.h"
#include "wallet.h"

#include <stdexcept>

using namespace json_spirit;

namespace {

/**
 * Pays nValue to address from the wallet's coins of kind coin_type only, into wtxNew, committed
 * and relayed. Every failure is thrown as an RPC error; a failure before the commit leaves
 * nothing behind. Caller holds cs_main and the wallet's lock.
 */
void SendMoney(const CTxDestination& address, CAmount nValue, CWalletTx& wtxNew, AvailableCoinsType coin_type)
{
    if (nValue <= 0) throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Invalid amount");
    if (nValue > pwalletMain->GetBalance()) throw JSONRPCError(RPCERR_INSUFFICIENT_FUNDS, "Insufficient funds");

    std::string strError;
    if (pwalletMain->IsLocked()) {
        strError = "Error: Wallet locked, unable to create transaction!";
        LogPrintf("SendMoney() : %s\n", strError);
        throw JSONRPCError(RPCERR_WALLET, strError);
    }

    const CScript scriptPubKey = GetScriptForDestination(address);
    CReserveKey reservekey(pwalletMain);
    CAmount nFeeRequired = 0;
    if (!pwalletMain->CreateTransaction(scriptPubKey, nValue, wtxNew, reservekey, nFeeRequired, strError, nullptr,
                                        coin_type, false, (CAmount)0)) {
        if (nValue + nFeeRequired > pwalletMain->GetBalance())
            strError = strprintf("Error: This transaction requires a transaction fee of at least %s because of its "
                                 "amount, complexity, or use of recently received funds!",
                                 FormatMoney(nFeeRequired));
        LogPrintf("SendMoney() : %s\n", strError);
        throw JSONRPCError(RPCERR_WALLET, strError);
    }
    if (!pwalletMain->CommitTransaction(wtxNew, reservekey, "tx"))
        throw JSONRPCError(RPCERR_WALLET,
                           "Error: The transaction was rejected! This might happen if some of the coins in your wallet "
                           "were already spent, such as if you used a copy of wallet.dat and coins were spent in the "
                           "copy but not marked as spent here.");
}

std::string VeilmixHelp(const char* pszSecond)
{
    return std::string("Veilmix <tolvaaddress> <amount>\ntolvaaddress, ") + pszSecond +
           ", or auto (AutoDenominate)<amount> is a real and will be rounded to the next 0.1" +
           HelpRequiringPassphrase();
}

} // namespace

Value Veilmix(const Array& params, bool fHelp)
{
    if (fHelp || params.empty()) throw std::runtime_error(VeilmixHelp("reset"));

    // A wallet unlocked for mixing only counts as unlocked here.
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");

    const std::string strFirst = params[0].type() == str_type ? params[0].get_str() : "";
    if (strFirst == "auto") {
        if (fMasterNode) return "Veilmix is not supported from masternodes";
        // The pool's entry points only try its lock: dispatch holds cs_main and the wallet's lock,
        // which come after it.
        const bool fResult = VeilmixPool.DoAutomaticDenominating(false);
        return "DoAutomaticDenominating " + (fResult ? std::string("successful") : "failed: " + VeilmixPool.GetStatus());
    }
    if (strFirst == "reset") {
        if (!VeilmixPool.Reset())
            throw JSONRPCError(RPCERR_WALLET, "The Veilmix pool is busy; try the reset again in a moment.");
        return "successfully reset Veilmix";
    }
    if (params.size() == 2) {
        CNorvaneAddress address(strFirst);
        if (!address.IsValid()) throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");
        const CAmount nAmount = AmountFromValue(params[1]);
        CWalletTx wtx;
        SendMoney(address.Get(), nAmount, wtx, ONLY_MIXING_DENOMS);
        return wtx.GetHash().GetHex();
    }
    throw std::runtime_error(VeilmixHelp("denominate"));
}

namespace {

const CRPCCommand vVeilmixRPCCommands[] = {
    //  category  name       handler    safe mode  lock-free  wallet
    {"tolva", "Veilmix", &Veilmix, false, false, true},
};

} // namespace

void RegisterVeilmixRPCCommands(CRPCTable& table)
{
    table.AppendCommands(vVeilmixRPCCommands, sizeof(vVeilmixRPCCommands) / sizeof(vVeilmixRPCCommands[0]));
}
