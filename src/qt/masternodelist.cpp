#include "qt/masternodelist.h"

#include "qt/clientmodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"

#include "activemasternode.h"
#include "base58.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "util.h"
#include "utiltime.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

CCriticalSection cs_masternodes;

namespace {

QTableWidget* MakeTable(QWidget* parent, const char* name, const QStringList& headers)
{
    QTableWidget* table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setSortingEnabled(true);
    table->horizontalHeader()->setStretchLastSection(true);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Active, QPalette::Text, QColor(51, 51, 51));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(51, 51, 51));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(85, 85, 85));
    table->setPalette(palette);
    return table;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text)
{
    QPushButton* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

/** The six cells of one list entry: address, protocol, status, active, last seen, collateral key. */
struct CEntryCells {
    QTableWidgetItem* addr;
    QTableWidgetItem* protocol;
    QTableWidgetItem* status;
    GUIUtil::DHMSTableWidgetItem* active;
    QTableWidgetItem* lastSeen;
    QTableWidgetItem* pubkey;

    CEntryCells(const QString& strAddr, int nProtocol, const QString& strStatus, qint64 nActive, int64_t nLastSeen,
                const QString& strPubkey)
        : addr(new QTableWidgetItem(strAddr)), protocol(new QTableWidgetItem(QString::number(nProtocol))),
          status(new QTableWidgetItem(strStatus)), active(new GUIUtil::DHMSTableWidgetItem(nActive)),
          lastSeen(new QTableWidgetItem(QString::fromStdString(DateTimeStrFormat("%Y-%m-%d %H:%M", nLastSeen)))),
          pubkey(new QTableWidgetItem(strPubkey))
    {
    }

    static CEntryCells Of(const CMasternode& mn)
    {
        return CEntryCells(QString::fromStdString(mn.addr.ToString()), mn.nProtocolVersion,
                           QString::fromStdString(mn.GetStatus()), mn.lastPing.sigTime - mn.sigTime, mn.lastPing.sigTime,
                           QString::fromStdString(CNorvaneAddress(mn.pubKeyCollateralAddress.GetID()).ToString()));
    }

    void PutInto(QTableWidget* table, int nRow, int nFirstColumn) const
    {
        table->setItem(nRow, nFirstColumn + 0, addr);
        table->setItem(nRow, nFirstColumn + 1, protocol);
        table->setItem(nRow, nFirstColumn + 2, status);
        table->setItem(nRow, nFirstColumn + 3, active);
        table->setItem(nRow, nFirstColumn + 4, lastSeen);
        table->setItem(nRow, nFirstColumn + 5, pubkey);
    }

    QString Joined() const
    {
        return QStringList{addr->text(), protocol->text(), status->text(), active->text(), lastSeen->text(), pubkey->text()}
            .join(" ");
    }

    void Delete() const
    {
        delete addr;
        delete protocol;
        delete status;
        delete active;
        delete lastSeen;
        delete pubkey;
    }
};

/** The collateral input of a masternode.conf line; false when its output index is not a number. */
bool CollateralOf(const CMasternodeConfig::CMasternodeEntry& mne, CTxIn& vin)
{
    int nIndex = 0;
    if (!mne.castOutputIndex(nIndex)) return false;
    vin = CTxIn(uint256(mne.getTxHash()), uint32_t(nIndex));
    return true;
}

bool Ask(QWidget* parent, const QString& strTitle, const QString& strText)
{
    GUIMessageBox::Request request{QMessageBox::Question, strTitle, strText, QMessageBox::Yes | QMessageBox::Cancel, parent,
                                   QMessageBox::Cancel};
    return GUIMessageBox::exec(request) == QMessageBox::Yes;
}

void Tell(QWidget* parent, const QString& strText)
{
    GUIMessageBox::Request request{QMessageBox::NoIcon, QString(), strText, QMessageBox::Ok, parent};
    GUIMessageBox::exec(request);
}

} // namespace

void Ui_MasternodeList::setupUi(QWidget* page)
{
    page->setObjectName("MasternodeList");
    page->setWindowTitle(QWidget::tr("Form"));
    page->resize(723, 457);
    QVBoxLayout* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* inner = new QVBoxLayout();
    inner->setContentsMargins(-1, -1, -1, 0);
    inner->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    tabWidget = new QTabWidget(page);
    tabWidget->setObjectName("tabWidget");
    inner->addWidget(tabWidget);
    outer->addLayout(inner);

    tabMyMasternodes = new QWidget();
    tabMyMasternodes->setObjectName("tabMyMasternodes");
    QVBoxLayout* vMy = new QVBoxLayout(tabMyMasternodes);
    updateNote = new QLabel(QWidget::tr("Note: Status of your masternodes in local wallet can potentially be slightly incorrect.<br />Always wait for wallet to sync additional data and then double check from another node<br />if your node should be running but you still see \"MISSING\" in \"Status\" field."),
                            tabMyMasternodes);
    updateNote->setObjectName("updateNote");
    vMy->addWidget(updateNote);
    tableWidgetMyMasternodes = MakeTable(tabMyMasternodes, "tableWidgetMyMasternodes",
        {QWidget::tr("Alias"), QWidget::tr("Address"), QWidget::tr("Protocol"), QWidget::tr("Status"), QWidget::tr("Active"),
         QWidget::tr("Last Seen (UTC)"), QWidget::tr("Pubkey")});
    tableWidgetMyMasternodes->setMinimumWidth(695);
    tableWidgetMyMasternodes->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidgetMyMasternodes->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidgetMyMasternodes->setContextMenuPolicy(Qt::CustomContextMenu);
    vMy->addWidget(tableWidgetMyMasternodes);
    QHBoxLayout* buttons = new QHBoxLayout();
    startButton = MakeButton(tabMyMasternodes, "startButton", QWidget::tr("S&tart alias"));
    buttons->addWidget(startButton);
    startAllButton = MakeButton(tabMyMasternodes, "startAllButton", QWidget::tr("Start &all"));
    buttons->addWidget(startAllButton);
    startMissingButton = MakeButton(tabMyMasternodes, "startMissingButton", QWidget::tr("Start &MISSING"));
    buttons->addWidget(startMissingButton);
    UpdateButton = MakeButton(tabMyMasternodes, "UpdateButton", QWidget::tr("&Update status"));
    buttons->addWidget(UpdateButton);
    autoupdate_label = new QLabel(QWidget::tr("Status will be updated automatically in (sec):"), tabMyMasternodes);
    autoupdate_label->setObjectName("autoupdate_label");
    buttons->addWidget(autoupdate_label);
    secondsLabel = new QLabel("0", tabMyMasternodes);
    secondsLabel->setObjectName("secondsLabel");
    buttons->addWidget(secondsLabel);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vMy->addLayout(buttons);
    tabWidget->addTab(tabMyMasternodes, QWidget::tr("My Masternodes"));

    tabAllMasternodes = new QWidget();
    tabAllMasternodes->setObjectName("tabAllMasternodes");
    QVBoxLayout* vAll = new QVBoxLayout(tabAllMasternodes);
    QHBoxLayout* filterRow = new QHBoxLayout();
    label_filter = new QLabel(QWidget::tr("Filter List:"), tabAllMasternodes);
    label_filter->setObjectName("label_filter");
    filterRow->addWidget(label_filter);
    filterLineEdit = new QLineEdit(tabAllMasternodes);
    filterLineEdit->setObjectName("filterLineEdit");
    filterLineEdit->setToolTip(QWidget::tr("Filter masternode list"));
    filterRow->addWidget(filterLineEdit);
    filterRow->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    label_count = new QLabel(QWidget::tr("Node Count:"), tabAllMasternodes);
    label_count->setObjectName("label_count");
    filterRow->addWidget(label_count);
    countLabel = new QLabel("0", tabAllMasternodes);
    countLabel->setObjectName("countLabel");
    filterRow->addWidget(countLabel);
    vAll->addLayout(filterRow);
    tableWidgetMasternodes = MakeTable(tabAllMasternodes, "tableWidgetMasternodes",
        {QWidget::tr("Address"), QWidget::tr("Protocol"), QWidget::tr("Status"), QWidget::tr("Active"),
         QWidget::tr("Last Seen (UTC)"), QWidget::tr("Pubkey")});
    vAll->addWidget(tableWidgetMasternodes);
    tabWidget->addTab(tabAllMasternodes, QWidget::tr("All Masternodes"));

    tabWidget->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(page);
}

MasternodeList::MasternodeList(QWidget* parent) : QWidget(parent), ui(new Ui_MasternodeList)
{
    ui->setupUi(this);
    ui->startButton->setEnabled(false);

    const int myWidths[] = {100, 200, 60, 80, 130, 130};
    for (int i = 0; i < 6; i++)
        ui->tableWidgetMyMasternodes->setColumnWidth(i, myWidths[i]);
    const int allWidths[] = {200, 60, 80, 130, 130};
    for (int i = 0; i < 5; i++)
        ui->tableWidgetMasternodes->setColumnWidth(i, allWidths[i]);

    startAliasAction = new QAction(tr("Start alias"), this);
    contextMenu = new QMenu(this);
    contextMenu->addAction(startAliasAction);
    connect(ui->tableWidgetMyMasternodes, &QWidget::customContextMenuRequested, this, &MasternodeList::showContextMenu);
    connect(startAliasAction, &QAction::triggered, this, &MasternodeList::on_startButton_clicked);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MasternodeList::updateNodeList);
    connect(timer, &QTimer::timeout, this, [this]() { updateMyNodeList(); });
    timer->start(1000);

    fFilterUpdated = true;
    nTimeFilterUpdated = GetTime();
    updateNodeList();
}

MasternodeList::~MasternodeList()
{
    delete ui;
}

void MasternodeList::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model) connect(model, &ClientModel::strMasternodesChanged, this, &MasternodeList::updateNodeList);
}

void MasternodeList::setWalletModel(WalletModel* model)
{
    walletModel = model;
}

void MasternodeList::showContextMenu(const QPoint& point)
{
    QTableWidgetItem* item = ui->tableWidgetMyMasternodes->itemAt(point);
    if (item) contextMenu->exec(QCursor::pos());
}

template <typename F>
void MasternodeList::withUnlock(F f)
{
    // A locked (or mixing-only) wallet is unlocked for the start alone and goes back to its
    // earlier state when the context ends, so no full unlock is left open behind the user.
    if (walletModel) {
        const WalletModel::EncryptionStatus status = walletModel->getEncryptionStatus();
        if (status == WalletModel::Locked || status == WalletModel::UnlockedForAnonymizationOnly) {
            WalletModel::UnlockContext ctx(walletModel->requestUnlock(true));
            if (!ctx.isValid()) return;
            f();
            return;
        }
    }
    f();
}

void MasternodeList::StartAlias(const std::string& strAlias)
{
    std::string strStatusHtml = "<center>Alias: ";
    for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
        if (mne.getAlias() != strAlias) continue;
        strStatusHtml += mne.getShownAlias();
        std::string strError;
        bool fStarted;
        {
            // Finding the collateral lists the wallet's coins, which takes cs_main inside the
            // wallet's lock. Held first, cs_main keeps the order of every other thread: a block
            // arriving meanwhile holds cs_main and then waits for the wallet.
            LOCK(cs_main);
            // Builds, signs, adds to the list and relays the announcement of the line's masternode.
            fStarted = activeMasternode.Register(mne.getIp(), mne.getPrivKey(), mne.getTxHash(), mne.getOutputIndex(),
                                                 strError);
        }
        if (fStarted)
            strStatusHtml += "<br>Successfully started masternode.";
        else
            strStatusHtml += "<br>Failed to start masternode.<br>Error: " + strError;
        break;
    }
    strStatusHtml += "</center>";
    Tell(this, QString::fromStdString(strStatusHtml));
    updateMyNodeList(true);
}

void MasternodeList::StartAll(const std::string& strCommand)
{
    int nCountSuccessful = 0;
    int nCountFailed = 0;
    std::string strFailedHtml;
    for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
        CTxIn vin;
        if (!CollateralOf(mne, vin)) continue;
        // cs_main before the wallet's lock, as in StartAlias.
        LOCK(cs_main);
        if (strCommand == "start-missing") {
            LOCK(mnodeman.cs);
            if (mnodeman.Find(vin)) continue;
        }
        std::string strError;
        if (activeMasternode.Register(mne.getIp(), mne.getPrivKey(), mne.getTxHash(), mne.getOutputIndex(), strError)) {
            nCountSuccessful++;
        } else {
            nCountFailed++;
            strFailedHtml += "\nFailed to start " + mne.getShownAlias() + ". Error: " + strError;
        }
    }

    std::string strReturn = strprintf("Successfully started %d masternodes, failed to start %d, total %d", nCountSuccessful,
                                      nCountFailed, nCountSuccessful + nCountFailed);
    if (nCountFailed > 0) strReturn += strFailedHtml;
    Tell(this, QString::fromStdString(strReturn));
    updateMyNodeList(true);
}

void MasternodeList::updateMyMasternodeInfo(QString strAlias, QString strShownAlias, QString strAddr, CMasternode* pmn)
{
    LOCK(cs_mymnlist);
    QTableWidget* table = ui->tableWidgetMyMasternodes;
    int nRow = -1;
    for (int i = 0; i < table->rowCount(); i++) {
        QTableWidgetItem* item = table->item(i, 0);
        if (item && item->data(Qt::UserRole).toString() == strAlias) {
            nRow = i;
            break;
        }
    }
    if (nRow == -1) {
        nRow = table->rowCount();
        table->insertRow(nRow);
    }
    // The row shows the alias as messages do (a key typed there is masked) and keeps the real one
    // for starting.
    QTableWidgetItem* itemAlias = new QTableWidgetItem(strShownAlias);
    itemAlias->setData(Qt::UserRole, strAlias);
    table->setItem(nRow, 0, itemAlias);
    const CEntryCells cells = pmn ? CEntryCells::Of(*pmn) : CEntryCells(strAddr, -1, "MISSING", 0, 0, QString());
    cells.PutInto(table, nRow, 1);
}

void MasternodeList::updateMyNodeList(bool fForce)
{
    static int64_t nTimeMyListUpdated = 0;
    const int64_t nNow = GetTime();
    // A refresh stamped later than now is of unknown age (the clock was set back): it is due,
    // rather than held for as long as the clock went back.
    if (nTimeMyListUpdated > nNow) nTimeMyListUpdated = 0;
    const int64_t nSecondsTillUpdate = nTimeMyListUpdated + 60 - nNow;
    ui->secondsLabel->setText(QString::number(nSecondsTillUpdate));
    if (nSecondsTillUpdate > 0 && !fForce) return;
    nTimeMyListUpdated = nNow;

    ui->tableWidgetMyMasternodes->setSortingEnabled(false);
    for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
        CTxIn vin;
        if (!CollateralOf(mne, vin)) continue;
        LOCK(mnodeman.cs);
        updateMyMasternodeInfo(QString::fromStdString(mne.getAlias()), QString::fromStdString(mne.getShownAlias()),
                               QString::fromStdString(mne.getIp()), mnodeman.Find(vin));
    }
    ui->tableWidgetMyMasternodes->setSortingEnabled(true);
    ui->secondsLabel->setText("0");
}

void MasternodeList::updateNodeList()
{
    static int64_t nTimeListUpdated = GetTime();
    const int64_t nNow = GetTime();
    // Stamps later than now (the clock was set back) count as due, as in the own table.
    if (nTimeListUpdated > nNow) nTimeListUpdated = nNow - 15;
    if (nTimeFilterUpdated > nNow) nTimeFilterUpdated = nNow - 3;
    const int64_t nSecondsToWait = fFilterUpdated ? nTimeFilterUpdated + 3 - nNow : nTimeListUpdated + 15 - nNow;
    if (fFilterUpdated) ui->countLabel->setText(tr("Please wait... %1").arg(nSecondsToWait));
    if (nSecondsToWait > 0) return;

    fFilterUpdated = false;
    nTimeListUpdated = nNow;
    TRY_LOCK(cs_masternodes, lockMasternodes);
    if (!lockMasternodes) return;

    QTableWidget* table = ui->tableWidgetMasternodes;
    ui->countLabel->setText(tr("Updating..."));
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(0);

    mnodeman.Check();
    std::vector<CMasternode> vMasternodes;
    {
        LOCK(mnodeman.cs);
        vMasternodes = mnodeman.vEntries;
    }
    for (const CMasternode& mn : vMasternodes) {
        const CEntryCells cells = CEntryCells::Of(mn);
        if (!strCurrentFilter.isEmpty() && !cells.Joined().contains(strCurrentFilter)) {
            cells.Delete();
            continue;
        }
        table->insertRow(0);
        cells.PutInto(table, 0, 0);
    }
    ui->countLabel->setText(QString::number(table->rowCount()));
    table->setSortingEnabled(true);
}

void MasternodeList::on_filterLineEdit_textChanged(const QString& strFilterIn)
{
    strCurrentFilter = strFilterIn;
    nTimeFilterUpdated = GetTime();
    fFilterUpdated = true;
    ui->countLabel->setText(tr("Please wait... %1").arg(3));
}

void MasternodeList::on_startButton_clicked()
{
    QModelIndexList selected = ui->tableWidgetMyMasternodes->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    QTableWidgetItem* item = ui->tableWidgetMyMasternodes->item(selected.first().row(), 0);
    if (!item) return;
    const std::string strAlias = item->data(Qt::UserRole).toString().toStdString();

    if (!Ask(this, tr("Confirm masternode start"), tr("Are you sure you want to start masternode %1?").arg(item->text())))
        return;
    withUnlock([&]() { StartAlias(strAlias); });
}

void MasternodeList::on_startAllButton_clicked()
{
    if (!Ask(this, tr("Confirm all masternodes start"), tr("Are you sure you want to start ALL masternodes?"))) return;
    withUnlock([&]() { StartAll("start-all"); });
}

void MasternodeList::on_startMissingButton_clicked()
{
    if (masternodeSync.RequestedMasternodeAssets <= SYNC_LIST) {
        GUIMessageBox::Request request{QMessageBox::Critical, tr("Command is not available right now"),
                                       tr("You can't use this command until masternode list is synced"), QMessageBox::Ok, this};
        GUIMessageBox::exec(request);
        return;
    }
    if (!Ask(this, tr("Confirm missing masternodes start"), tr("Are you sure you want to start MISSING masternodes?")))
        return;
    withUnlock([&]() { StartAll("start-missing"); });
}

void MasternodeList::on_tableWidgetMyMasternodes_itemSelectionChanged()
{
    if (!ui->tableWidgetMyMasternodes->selectedItems().isEmpty()) ui->startButton->setEnabled(true);
}

void MasternodeList::on_UpdateButton_clicked()
{
    updateMyNodeList(true);
}
