#ifndef TOLVA_QT_MASTERNODELIST_H
#define TOLVA_QT_MASTERNODELIST_H

#include "sync.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class ClientModel;
class CMasternode;
class WalletModel;

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
QT_END_NAMESPACE

/** Guards the refresh of the network table. */
extern CCriticalSection cs_masternodes;

/** The widgets of the page, by the object names the themes select. */
struct Ui_MasternodeList {
    QTabWidget* tabWidget;
    QWidget* tabMyMasternodes;
    QLabel* updateNote;
    QTableWidget* tableWidgetMyMasternodes;
    QPushButton* startButton;
    QPushButton* startAllButton;
    QPushButton* startMissingButton;
    QPushButton* UpdateButton;
    QLabel* autoupdate_label;
    QLabel* secondsLabel;
    QWidget* tabAllMasternodes;
    QLabel* label_filter;
    QLineEdit* filterLineEdit;
    QLabel* label_count;
    QLabel* countLabel;
    QTableWidget* tableWidgetMasternodes;

    void setupUi(QWidget* page);
};

/**
 * The masternode page: the masternodes of masternode.conf with their state in the network's
 * list, started one by one, all together or only those missing; and the whole network list with
 * a text filter. Both tables refresh on a one-second timer, the network one at most every 15
 * seconds (3 after a filter change), the own one every 60 seconds or when asked.
 * GUI thread only; the models are not owned.
 */
class MasternodeList : public QWidget
{
    Q_OBJECT

public:
    explicit MasternodeList(QWidget* parent = nullptr);
    ~MasternodeList();

    void setClientModel(ClientModel* model);
    void setWalletModel(WalletModel* model);

public Q_SLOTS:
    /** strAlias finds the row and starts its masternode; strShownAlias is what the row shows of it. */
    void updateMyMasternodeInfo(QString strAlias, QString strShownAlias, QString strAddr, CMasternode* pmn);
    void updateMyNodeList(bool fForce = false);
    void updateNodeList();

private Q_SLOTS:
    void showContextMenu(const QPoint& point);
    void on_filterLineEdit_textChanged(const QString& strFilterIn);
    void on_startButton_clicked();
    void on_startAllButton_clicked();
    void on_startMissingButton_clicked();
    void on_tableWidgetMyMasternodes_itemSelectionChanged();
    void on_UpdateButton_clicked();

private:
    Ui_MasternodeList* ui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    QMenu* contextMenu;
    QAction* startAliasAction;
    QTimer* timer;
    QString strCurrentFilter;
    bool fFilterUpdated;
    int64_t nTimeFilterUpdated;
    CCriticalSection cs_mymnlist;

    /** Runs f after the unlock the start needs; nothing when the user declines. */
    template <typename F>
    void withUnlock(F f);
    void StartAlias(const std::string& strAlias);
    void StartAll(const std::string& strCommand);
};

#endif // TOLVA_QT_MASTERNODELIST_H
