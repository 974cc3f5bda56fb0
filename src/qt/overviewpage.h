#ifndef TOLVA_QT_OVERVIEWPAGE_H
#define TOLVA_QT_OVERVIEWPAGE_H

#include "amount.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QWidget>

class ClientModel;
class QFrame;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class TransactionFilterProxy;
class WalletModel;

/** The widgets of the overview page, by the object names the themes select. */
struct Ui_OverviewPage {
    QLabel* labelAlerts;
    QFrame* frame;
    QLabel* label_5;
    QLabel* labelWalletStatus;
    QLabel* labelSpendable;
    QLabel* labelWatchonly;
    QLabel* labelBalanceText;
    QLabel* labelBalance;
    QLabel* labelWatchAvailable;
    QLabel* labelPendingText;
    QLabel* labelUnconfirmed;
    QLabel* labelWatchPending;
    QLabel* labelImmatureText;
    QLabel* labelImmature;
    QLabel* labelWatchImmature;
    QFrame* lineSpendableBalance;
    QFrame* lineWatchBalance;
    QLabel* labelTotalText;
    QLabel* labelTotal;
    QLabel* labelWatchTotal;

    QFrame* frameVeilmix;
    QLabel* label_2;
    QLabel* labelVeilmixSyncStatus;
    QLabel* VeilmixEnabled;
    QProgressBar* VeilmixProgress;
    QLabel* labelAnonymizedText;
    QLabel* labelAnonymized;
    QLabel* labelAmountRounds;
    QLabel* labelSubmittedDenom;
    QFrame* lineLastMessage;
    QLabel* VeilmixStatus;
    QPushButton* toggleVeilmix;
    QPushButton* VeilmixAuto;
    QPushButton* VeilmixReset;
    QPushButton* runAutoDenom;

    QFrame* frame_2;
    QLabel* label_4;
    QLabel* labelTransactionsStatus;
    QListView* listTransactions;
    /** Lays the two columns side by side or one under the other as the room allows. */
    QObject* columnFlipper = nullptr;

    void setupUi(QWidget* page);
};

/** Draws one recent transaction: icon, date, amount, address and the watch-only mark. */
class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit TxViewDelegate(QObject* parent = nullptr) : QAbstractItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int unit = 0;
};

/**
 * The wallet's first page: its balances (with a watch-only column), the node's warnings,
 * "(out of sync)" markers while the chain catches up, and the five newest transactions. The
 * mixing panel is built but kept hidden; its progress is still filled in on every balance update.
 */
class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);
    ~OverviewPage();

    void setClientModel(ClientModel* clientModel);
    void setWalletModel(WalletModel* walletModel);
    void showOutOfSyncWarning(bool fShow);
    bool isOutOfSyncWarningShown() const;

    /** The mixing completion parts in percent and the overall one (before truncation), from the wallet's figures. */
    struct VeilmixProgressParts {
        float denominated = 0;
        float mixed = 0;
        float anonymized = 0;
        float overall = 0;
    };
    static VeilmixProgressParts veilmixProgressParts(CAmount nMax, CAmount nDenominated, CAmount nNormalizedAnonymized,
                                                     CAmount nAnonymized, int nRounds);

public Q_SLOTS:
    void setBalance(const CAmount& balance, const CAmount& unconfirmedBalance, const CAmount& immatureBalance,
                    const CAmount& anonymizedBalance, const CAmount& watchOnlyBalance, const CAmount& watchUnconfBalance,
                    const CAmount& watchImmatureBalance);
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);
    void updateWatchOnlyLabels(bool showWatchOnly);

    void VeilmixStatus();
    void toggleVeilmix();
    void VeilmixAuto();
    void VeilmixReset();

Q_SIGNALS:
    void transactionClicked(const QModelIndex& index);

private:
    Ui_OverviewPage* ui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    CAmount currentBalance = -1;
    CAmount currentUnconfirmedBalance = -1;
    CAmount currentImmatureBalance = -1;
    CAmount currentAnonymizedBalance = 0;
    CAmount currentWatchOnlyBalance = -1;
    CAmount currentWatchUnconfBalance = -1;
    CAmount currentWatchImmatureBalance = -1;
    int nDisplayUnit = 0;

    TxViewDelegate* txdelegate;
    TransactionFilterProxy* filter = nullptr;

    void updateVeilmixProgress();
};

#endif // TOLVA_QT_OVERVIEWPAGE_H
