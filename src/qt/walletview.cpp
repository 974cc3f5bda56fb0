#include "qt/walletview.h"

#include "qt/addressbookpage.h"
#include "qt/askpassphrasedialog.h"
#include "qt/bip38tooldialog.h"
#include "qt/blockexplorer.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/masternodelist.h"
#include "qt/norvanegui.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/signverifymessagedialog.h"
#include "qt/spreadpaydialog.h"
#include "qt/sendcoinsdialog.h"
#include "qt/receivecoinsdialog.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "qt/transactionview.h"

#include "ui_interface.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

static WalletView::PassphraseRunner& PassphraseRunnerSlot()
{
    // The passphrase dialog, asked modally; tests put an answerer of their own in its place.
    static WalletView::PassphraseRunner runner = [](QWidget* parent, int mode, WalletModel* model) {
        AskPassphraseDialog dlg(static_cast<AskPassphraseDialog::Mode>(mode), parent);
        dlg.setModel(model);
        dlg.exec();
    };
    return runner;
}

static WalletView::BackupFileChooser& BackupFileChooserSlot()
{
    static WalletView::BackupFileChooser chooser;
    return chooser;
}

WalletView::PassphraseRunner WalletView::setPassphraseRunner(PassphraseRunner runner)
{
    PassphraseRunner previous = PassphraseRunnerSlot();
    PassphraseRunnerSlot() = std::move(runner);
    return previous;
}

WalletView::BackupFileChooser WalletView::setBackupFileChooser(BackupFileChooser chooser)
{
    BackupFileChooser previous = BackupFileChooserSlot();
    BackupFileChooserSlot() = std::move(chooser);
    return previous;
}

WalletView::WalletView(QWidget* parent) : QStackedWidget(parent)
{
    overviewPage = new OverviewPage();
    explorerWindow = new BlockExplorer(this);
    // A page of the stack, not a window of its own.
    explorerWindow->setWindowFlags(Qt::Widget);
    transactionsPage = new QWidget(this);

    QVBoxLayout* vbox = new QVBoxLayout();
    QHBoxLayout* hbox_buttons = new QHBoxLayout();
    transactionView = new TransactionView(this);
    vbox->addWidget(transactionView);
    QPushButton* exportButton = new QPushButton(tr("&Export"), this);
    exportButton->setObjectName("exportButton");
    exportButton->setToolTip(tr("Export the data in the current tab to a file"));
    exportButton->setIcon(QIcon(":/icons/export"));
    hbox_buttons->addStretch();
    QLabel* transactionSumLabel = new QLabel();
    transactionSumLabel->setObjectName("transactionSumLabel");
    transactionSumLabel->setText(tr("Selected amount:"));
    hbox_buttons->addWidget(transactionSumLabel);
    transactionSum = new QLabel();
    transactionSum->setObjectName("transactionSum");
    transactionSum->setMinimumSize(200, 8);
    transactionSum->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hbox_buttons->addWidget(transactionSum);
    hbox_buttons->addWidget(exportButton);
    vbox->addLayout(hbox_buttons);
    transactionsPage->setLayout(vbox);

    receiveCoinsPage = new ReceiveCoinsDialog();
    sendCoinsPage = new SendCoinsDialog();

    addPage(overviewPage);
    addPage(transactionsPage);
    addPage(receiveCoinsPage);
    addPage(sendCoinsPage);
    addPage(explorerWindow);

    QSettings settings;
    if (settings.value("fShowMasternodesTab", false).toBool()) {
        masternodeListPage = new MasternodeList();
        addPage(masternodeListPage);
    }

    connect(overviewPage, &OverviewPage::transactionClicked, transactionView, &TransactionView::focusTransaction);
    connect(transactionView, &TransactionView::doubleClicked, transactionView, &TransactionView::showDetails);
    connect(transactionView, &TransactionView::trxAmount, this, &WalletView::trxAmount);
    connect(exportButton, &QPushButton::clicked, transactionView, &TransactionView::exportClicked);
    connect(sendCoinsPage, &SendCoinsDialog::message, this, &WalletView::message);
    connect(transactionView, &TransactionView::message, this, &WalletView::message);
}

WalletView::~WalletView() = default;

void WalletView::addPage(QWidget* page)
{
    // A screen narrower or lower than a page's minimum scrolls the page, instead of pushing the
    // window past the screen's edge where nothing can reach it. The area's own minimum is small,
    // so the pages that fit do not scroll.
    QScrollArea* area = new QScrollArea(this);
    area->setObjectName(page->objectName().isEmpty() ? QStringLiteral("pageScrollArea") : page->objectName() + "ScrollArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    addWidget(area);
}

void WalletView::showPage(QWidget* page)
{
    for (QWidget* w = page; w; w = w->parentWidget()) {
        if (w->parentWidget() == this) {
            setCurrentWidget(w);
            return;
        }
    }
}

QWidget* WalletView::currentPage() const
{
    const QScrollArea* area = qobject_cast<QScrollArea*>(currentWidget());
    return area ? area->widget() : currentWidget();
}

void WalletView::setNorvaneGUI(NorvaneGUI* gui)
{
    if (!gui) return;
    connect(overviewPage, &OverviewPage::transactionClicked, gui, &NorvaneGUI::gotoHistoryPage);
    connect(this, &WalletView::message, gui,
            [gui](const QString& title, const QString& text, unsigned int style) { gui->message(title, text, style); });
    connect(this, &WalletView::encryptionStatusChanged, gui, &NorvaneGUI::setEncryptionStatus);
    connect(this, &WalletView::incomingTransaction, gui, &NorvaneGUI::incomingTransaction);
}

void WalletView::setClientModel(ClientModel* model)
{
    clientModel = model;
    overviewPage->setClientModel(model);
    sendCoinsPage->setClientModel(model);
    if (masternodeListPage) masternodeListPage->setClientModel(model);
}

void WalletView::setWalletModel(WalletModel* model)
{
    walletModel = model;

    transactionView->setModel(model);
    overviewPage->setWalletModel(model);
    if (masternodeListPage) masternodeListPage->setWalletModel(model);
    receiveCoinsPage->setModel(model);
    sendCoinsPage->setModel(model);

    if (!model) return;
    connect(model, &WalletModel::message, this, &WalletView::message);
    connect(model, &WalletModel::encryptionStatusChanged, this, &WalletView::encryptionStatusChanged);
    updateEncryptionStatus();
    if (model->getTransactionTableModel())
        connect(model->getTransactionTableModel(), &QAbstractItemModel::rowsInserted, this, &WalletView::processNewTransaction);
    connect(model, &WalletModel::requireUnlock, this, &WalletView::unlockWallet);
    connect(model, &WalletModel::showProgress, this, &WalletView::showProgress);
}

void WalletView::processNewTransaction(const QModelIndex& parent, int start, int end)
{
    Q_UNUSED(end);
    if (!walletModel || !clientModel || clientModel->inInitialBlockDownload()) return;

    TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    if (!ttm || ttm->processingQueuedTransactions()) return;

    const QString date = ttm->index(start, TransactionTableModel::Date, parent).data().toString();
    const qint64 amount = ttm->index(start, TransactionTableModel::Amount, parent).data(Qt::EditRole).toLongLong();
    const QString type = ttm->index(start, TransactionTableModel::Type, parent).data().toString();
    const QString address = ttm->index(start, TransactionTableModel::ToAddress, parent).data().toString();

    const int unit = walletModel->getOptionsModel() ? walletModel->getOptionsModel()->getDisplayUnit() : 0;
    Q_EMIT incomingTransaction(date, unit, amount, type, address);
}

void WalletView::gotoOverviewPage()
{
    showPage(overviewPage);
}

void WalletView::gotoHistoryPage()
{
    showPage(transactionsPage);
}

void WalletView::gotoBlockExplorerPage()
{
    showPage(explorerWindow);
}

void WalletView::gotoMasternodePage()
{
    if (masternodeListPage) showPage(masternodeListPage);
}

void WalletView::gotoReceiveCoinsPage()
{
    showPage(receiveCoinsPage);
}

void WalletView::gotoSendCoinsPage(QString addr)
{
    showPage(sendCoinsPage);
    if (!addr.isEmpty()) sendCoinsPage->setAddress(addr);
}

void WalletView::gotoSignMessageTab(QString addr)
{
    // A new dialog for every request, gone when closed.
    SignVerifyMessageDialog* signVerifyMessageDialog = new SignVerifyMessageDialog(this);
    signVerifyMessageDialog->setAttribute(Qt::WA_DeleteOnClose);
    signVerifyMessageDialog->setModel(walletModel);
    signVerifyMessageDialog->showTab_SM(true);
    if (!addr.isEmpty()) signVerifyMessageDialog->setAddress_SM(addr);
}

void WalletView::gotoVerifyMessageTab(QString addr)
{
    SignVerifyMessageDialog* signVerifyMessageDialog = new SignVerifyMessageDialog(this);
    signVerifyMessageDialog->setAttribute(Qt::WA_DeleteOnClose);
    signVerifyMessageDialog->setModel(walletModel);
    signVerifyMessageDialog->showTab_VM(true);
    if (!addr.isEmpty()) signVerifyMessageDialog->setAddress_VM(addr);
}

void WalletView::gotoBip38Tool()
{
    // A new tool for every request, gone (and its key wiped) when closed.
    Bip38ToolDialog* bip38ToolDialog = new Bip38ToolDialog(this);
    bip38ToolDialog->setAttribute(Qt::WA_DeleteOnClose);
    bip38ToolDialog->setModel(walletModel);
    bip38ToolDialog->showTab_ENC(true);
}

void WalletView::gotoSpreadpayDialog()
{
    SpreadpayDialog* spreadpayDialog = new SpreadpayDialog(this);
    spreadpayDialog->setAttribute(Qt::WA_DeleteOnClose);
    spreadpayDialog->setModel(walletModel);
    spreadpayDialog->show();
}

bool WalletView::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    return sendCoinsPage->handlePaymentRequest(recipient);
}

void WalletView::showOutOfSyncWarning(bool fShow)
{
    overviewPage->showOutOfSyncWarning(fShow);
}

void WalletView::updateEncryptionStatus()
{
    if (!walletModel) return;
    Q_EMIT encryptionStatusChanged(walletModel->getEncryptionStatus());
}

void WalletView::runPassphrase(int mode)
{
    const PassphraseRunner& runner = PassphraseRunnerSlot();
    if (runner) runner(this, mode, walletModel);
}

void WalletView::encryptWallet(bool status)
{
    if (!walletModel) return;
    runPassphrase(status ? PASSPHRASE_ENCRYPT : PASSPHRASE_DECRYPT);
    updateEncryptionStatus();
}

void WalletView::backupWallet()
{
    if (!walletModel) return;
    const BackupFileChooser& chooser = BackupFileChooserSlot();
    const QString filename = chooser ? chooser(this)
                                     : GUIUtil::getSaveFileName(this, tr("Backup Wallet"), "wallet-backup.dat", tr("Wallet Data (*.dat)"), nullptr);
    if (filename.isEmpty()) return;

    // The copy refuses the wallet file itself and replaces the destination only once a
    // complete copy stands beside it.
    if (!walletModel->backupWallet(filename)) {
        Q_EMIT message(tr("Backup Failed"), tr("There was an error trying to save the wallet data to %1.").arg(filename),
                       CClientUIInterface::STYLE_ERROR);
    } else {
        Q_EMIT message(tr("Backup Successful"), tr("The wallet data was successfully saved to %1.").arg(filename),
                       CClientUIInterface::STYLE_INFORMATION);
    }
}

void WalletView::changePassphrase()
{
    runPassphrase(PASSPHRASE_CHANGE);
}

void WalletView::unlockWallet()
{
    if (!walletModel) return;
    const WalletModel::EncryptionStatus status = walletModel->getEncryptionStatus();
    if (status == WalletModel::Locked || status == WalletModel::UnlockedForAnonymizationOnly) runPassphrase(PASSPHRASE_UNLOCK);
}

void WalletView::lockWallet()
{
    if (!walletModel) return;
    walletModel->setWalletLocked(true, SecureString(), false);
}

void WalletView::openAddressBook(int tab)
{
    if (!walletModel) return;
    // A new list for every request, not modal, gone when closed.
    AddressBookPage* dlg = new AddressBookPage(AddressBookPage::ForEditing, static_cast<AddressBookPage::Tabs>(tab), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setModel(walletModel->getAddressTableModel());
    dlg->show();
}

void WalletView::usedSendingAddresses()
{
    openAddressBook(AddressBookPage::SendingTab);
}

void WalletView::usedReceivingAddresses()
{
    openAddressBook(AddressBookPage::ReceivingTab);
}

void WalletView::showProgress(const QString& title, int nProgress)
{
    GUIUtil::showProgressStep(progressDialog, title, nProgress);
}

void WalletView::trxAmount(const QString& amount)
{
    transactionSum->setText(amount);
}
