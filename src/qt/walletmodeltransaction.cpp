#include "qt/walletmodeltransaction.h"

#include "serialize.h"
#include "version.h"
#include "wallet.h"

WalletModelTransaction::WalletModelTransaction(const QList<SendCoinsRecipient>& recipientsIn)
    : recipients(recipientsIn), walletTransaction(new CWalletTx()), keyChange(nullptr), fee(0)
{
}

WalletModelTransaction::~WalletModelTransaction()
{
    // After a commit the key has left the pool for good and returning it does nothing.
    if (keyChange)
        keyChange->ReturnKey();
    delete keyChange;
    delete walletTransaction;
}

QList<SendCoinsRecipient> WalletModelTransaction::getRecipients() const
{
    return recipients;
}

CWalletTx* WalletModelTransaction::getTransaction()
{
    return walletTransaction;
}

unsigned int WalletModelTransaction::getTransactionSize()
{
    if (!walletTransaction)
        return 0;
    return (unsigned int)::GetSerializeSize(*static_cast<const CTransaction*>(walletTransaction), SER_NETWORK, PROTOCOL_VERSION);
}

CAmount WalletModelTransaction::getTransactionFee()
{
    return fee;
}

void WalletModelTransaction::setTransactionFee(const CAmount& newFee)
{
    fee = newFee;
}

CAmount WalletModelTransaction::getTotalTransactionAmount()
{
    CAmount totalTransactionAmount = 0;
    for (const SendCoinsRecipient& rcp : recipients)
        totalTransactionAmount += rcp.amount;
    return totalTransactionAmount;
}

void WalletModelTransaction::newPossibleKeyChange(CWallet* wallet)
{
    if (keyChange) {
        keyChange->ReturnKey();
        delete keyChange;
    }
    keyChange = new CReserveKey(wallet);
}

CReserveKey* WalletModelTransaction::getPossibleKeyChange()
{
    return keyChange;
}
