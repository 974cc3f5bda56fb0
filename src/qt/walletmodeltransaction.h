#ifndef TOLVA_QT_WALLETMODELTRANSACTION_H
#define TOLVA_QT_WALLETMODELTRANSACTION_H

#include "amount.h"
#include "qt/sendcoinsrecipient.h"

#include <QList>

class CReserveKey;
class CWallet;
class CWalletTx;

/**
 * One payment on its way out: the recipients, the wallet transaction the wallet builds for them,
 * the change key it reserved and the fee. Lives for one send attempt (prepared once, sent at
 * most once). Destroying it returns a change key that no commit kept to the key pool, so a
 * payment prepared but not sent leaves no trace. Owns its wallet transaction and change key;
 * not copyable; GUI thread only.
 */
class WalletModelTransaction
{
public:
    explicit WalletModelTransaction(const QList<SendCoinsRecipient>& recipients);
    ~WalletModelTransaction();

    WalletModelTransaction(const WalletModelTransaction&) = delete;
    WalletModelTransaction& operator=(const WalletModelTransaction&) = delete;

    QList<SendCoinsRecipient> getRecipients() const;

    CWalletTx* getTransaction();
    /** The transaction's network-serialized size in bytes; 0 without a transaction. */
    unsigned int getTransactionSize();

    void setTransactionFee(const CAmount& newFee);
    CAmount getTransactionFee();

    /** The sum of the recipients' amounts. */
    CAmount getTotalTransactionAmount();

    /** Makes the change-key holder for wallet, which must outlive this object; no key is reserved yet. */
    void newPossibleKeyChange(CWallet* wallet);
    CReserveKey* getPossibleKeyChange();

private:
    QList<SendCoinsRecipient> recipients;
    CWalletTx* walletTransaction;
    CReserveKey* keyChange;
    CAmount fee;
};

#endif // TOLVA_QT_WALLETMODELTRANSACTION_H
