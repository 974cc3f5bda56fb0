#ifndef TOLVA_QT_TRANSACTIONRECORD_H
#define TOLVA_QT_TRANSACTIONRECORD_H

#include "amount.h"
#include "uint256.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <string>

class CWallet;
class CWalletTx;

/**
 * The count of instant locks completed since start. Every change moves the balances and the
 * status of every history row. The node does not count them yet, so this stays 0.
 */
int CompletedTxLockCount();

/** The confirmation state of one history row, recomputed when the chain or the lock count moved. */
class TransactionStatus
{
public:
    TransactionStatus()
        : countsForBalance(false), maturesIn(0), status(Offline), depth(0), openFor(0), lastHeight(-1), lastLockCount(0)
    {
    }

    enum Status {
        /** At least 6 confirmations, or generated and matured. */
        Confirmed = 0,
        /** Not final; its lock time is a date. */
        OpenUntilDate = 1,
        /** Not final; its lock time is a block height. */
        OpenForBlocks = 2,
        /** Received more than two minutes ago and asked for by no peer. */
        Offline = 3,
        Unconfirmed = 4,
        /** 1 to 5 confirmations. */
        Confirming = 5,
        /** Conflicts with the chain. */
        Conflicted = 6,
        /** Generated, not yet mature. */
        Immature = 7,
        /** Generated, immature, older than two minutes and asked for by no peer. */
        GeneratedUnseen = 8,
        /** Generated, but its block is not in the active chain. */
        Orphan = 9,
    };

    /** Trusted and mature: the amount counts for the available balance. */
    bool countsForBalance;
    /** Orders rows by block height, coinbase flag, time received and sub-index. */
    std::string sortKey;
    /** Blocks until a generated row matures. */
    int maturesIn;
    Status status;
    /** Confirmations, instant locks counted. */
    int64_t depth;
    /** Blocks still to go (OpenForBlocks) or the lock time (OpenUntilDate). */
    int64_t openFor;
    /** Chain height and lock count at the last computation. */
    int lastHeight;
    int lastLockCount;
};

/**
 * One row of the transaction history. A wallet transaction becomes zero or more rows: one per
 * output received, one per foreign output paid, or one for a stake, a reward, a payment to
 * itself or a mixing transaction. A plain value; the decomposition and the status need cs_main
 * and then cs_wallet held by the caller.
 */
class TransactionRecord
{
public:
    enum Type {
        Other = 0,
        Mined = 1,
        Minted = 2,
        SentToAddress = 3,
        SentToOther = 4,
        ReceivedWithAddress = 5,
        MasternodeReward = 6,
        ReceivedFromOther = 7,
        PaymentToYourself = 8,
        ReceivedViaVeilmix = 9,
        VeilmixDenominate = 10,
        VeilmixCollateralPayment = 11,
        VeilmixMakeCollateralInputs = 12,
        VeilmixCreateDenominations = 13,
        VeiledSend = 14,
    };

    /** Confirmations recommended before a payment counts as settled. */
    static const int RecommendedNumConfirmations = 6;

    TransactionRecord() : hash(), time(0), type(Other), debit(0), credit(0), outputIndex(0), involvesWatchAddress(false) {}
    TransactionRecord(uint256 hashIn, int64_t timeIn)
        : hash(hashIn), time(timeIn), type(Other), debit(0), credit(0), outputIndex(0), involvesWatchAddress(false)
    {
    }
    TransactionRecord(uint256 hashIn, int64_t timeIn, Type typeIn, const std::string& addressIn, const CAmount& debitIn,
                      const CAmount& creditIn)
        : hash(hashIn), time(timeIn), type(typeIn), address(addressIn), debit(debitIn), credit(creditIn), outputIndex(0),
          involvesWatchAddress(false)
    {
    }

    /** Whether the history shows the transaction at all: a coinbase only once its block is on the active chain. */
    static bool showTransaction(const CWalletTx& wtx);
    /** The rows of a wallet transaction, in order; possibly none. */
    static QList<TransactionRecord> decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx);

    uint256 hash;
    int64_t time;
    Type type;
    /** An address text, the text of a "from" or "to" note, or empty. */
    std::string address;
    /** The row's amount is credit + debit; debit is zero or negative. */
    CAmount debit;
    CAmount credit;
    /** The row's position among the rows of its transaction. */
    int outputIndex;
    TransactionStatus status;
    /** A watch-only script takes part in what the row shows. */
    bool involvesWatchAddress;

    /** The transaction hash as hex. */
    QString getTxID() const;
    int getOutputIndex() const;

    /** Recomputes the status from the chain; wtx is the transaction the row came from. */
    void updateStatus(const CWalletTx& wtx);
    /** Whether the chain height or the lock count moved since the last computation. */
    bool statusUpdateNeeded() const;
};

#endif // TOLVA_QT_TRANSACTIONRECORD_H
