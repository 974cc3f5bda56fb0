/*
 * Shows one wallet view at a time in a stack, with a plain label as the page for when no wallet is
 * loaded. mapWalletViews finds a view by wallet name, and addWallet needs the client model to be
 * set beforehand. Status and main page changes are passed to all views, so they stay in step when
 * the user switches wallets. Tools and wallet actions go only to the view being shown, and do
 * nothing while the label is.
 */
#include "qt/walletframe.h"

#include "qt/norvanegui.h"
#include "qt/walletview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>

WalletFrame::WalletFrame(NorvaneGUI* _gui) : QFrame(_gui), gui(_gui)
{
    setObjectName("walletFrame");
    QHBoxLayout* walletFrameLayout = new QHBoxLayout(this);
    setContentsMargins(0, 0, 0, 0);
    walletStack = new QStackedWidget(this);
    walletFrameLayout->setContentsMargins(0, 0, 0, 0);
    walletFrameLayout->addWidget(walletStack);

    QLabel* noWallet = new QLabel(tr("No wallet has been loaded."));
    noWallet->setObjectName("noWalletLabel");
    noWallet->setAlignment(Qt::AlignCenter);
    // As the first page added it becomes the current one, and it stays in the stack for good.
    walletStack->addWidget(noWallet);
}

WalletFrame::~WalletFrame() = default;

// Only stores the pointer for views added later; existing views are not told.
void WalletFrame::setClientModel(ClientModel* model)
{
    clientModel = model;
}

// Refuses a name already in use, so a view is never replaced unnoticed. Adding does not bring the
// view to the front, since the label is already the current page; setCurrentWallet does that.
bool WalletFrame::addWallet(const QString& name, WalletModel* walletModel)
{
    if (!gui || !clientModel || !walletModel || mapWalletViews.contains(name)) return false;

    WalletView* walletView = new WalletView(this);
    walletView->setNorvaneGUI(gui);
    walletView->setClientModel(clientModel);
    walletView->setWalletModel(walletModel);
    // A view added late starts with the last state passed to showOutOfSyncWarning.
    walletView->showOutOfSyncWarning(bOutOfSync);
    walletView->gotoOverviewPage();
    walletStack->addWidget(walletView);
    mapWalletViews[name] = walletView;

    // With gui as the context object, Qt drops the connection when either the view or gui is
    // destroyed.
    connect(walletView, &WalletView::showNormalIfMinimized, gui, [this]() { gui->showNormalIfMinimized(); });
    return true;
}

// An unknown name leaves the current page as it is. The encryption status is refreshed because it
// belongs to the wallet now shown.
bool WalletFrame::setCurrentWallet(const QString& name)
{
    WalletView* walletView = mapWalletViews.value(name, nullptr);
    if (!walletView) return false;
    walletStack->setCurrentWidget(walletView);
    walletView->updateEncryptionStatus();
    return true;
}

bool WalletFrame::removeWallet(const QString& name)
{
    // take removes the entry and returns null for an unknown name, so a second removal of the same
    // wallet simply returns false.
    WalletView* walletView = mapWalletViews.take(name);
    if (!walletView) return false;
    // This takes the page out of the stack but does not delete the view, so its model pointers
    // have to be cleared.
    walletStack->removeWidget(walletView);
    // The view holds the wallet model, which the application deletes next.
    walletView->setWalletModel(nullptr);
    walletView->setClientModel(nullptr);
    return true;
}

void WalletFrame::removeAllWallets()
{
    for (WalletView* walletView : mapWalletViews) {
        walletStack->removeWidget(walletView);
        walletView->setWalletModel(nullptr);
        walletView->setClientModel(nullptr);
    }
    // Cleared after the loop, because removing entries inside it would disturb the iteration.
    mapWalletViews.clear();
}

// Returns false when no wallet is shown, so the caller can tell that nobody took the request.
bool WalletFrame::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    WalletView* walletView = currentWalletView();
    if (!walletView) return false;
    return walletView->handlePaymentRequest(recipient);
}

void WalletFrame::showOutOfSyncWarning(bool fShow)
{
    bOutOfSync = fShow;
    for (WalletView* walletView : mapWalletViews)
        walletView->showOutOfSyncWarning(fShow);
}

QWidget* WalletFrame::currentWidget() const
{
    return walletStack->currentWidget();
}

// The cast gives null for the label page. The methods that act on a single wallet rely on this to
// detect that none is shown.
WalletView* WalletFrame::currentWalletView() const
{
    return qobject_cast<WalletView*>(walletStack->currentWidget());
}

void WalletFrame::gotoOverviewPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoOverviewPage();
}

void WalletFrame::gotoHistoryPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoHistoryPage();
}

void WalletFrame::gotoMasternodePage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoMasternodePage();
}

void WalletFrame::gotoBlockExplorerPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoBlockExplorerPage();
}

void WalletFrame::gotoReceiveCoinsPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoReceiveCoinsPage();
}

// Every view receives the same address, not just the one shown.
void WalletFrame::gotoSendCoinsPage(QString addr)
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoSendCoinsPage(addr);
}

// Unlike the page changes above, this reaches one wallet only: signing needs the keys of the
// wallet the user is looking at.
void WalletFrame::gotoSignMessageTab(QString addr)
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoSignMessageTab(addr);
}

void WalletFrame::gotoVerifyMessageTab(QString addr)
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoVerifyMessageTab(addr);
}

void WalletFrame::gotoSpreadpayDialog()
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoSpreadpayDialog();
}

void WalletFrame::gotoBip38Tool()
{
    if (WalletView* walletView = currentWalletView()) walletView->gotoBip38Tool();
}

// The flag is handed on unchanged; the view decides what it means.
void WalletFrame::encryptWallet(bool status)
{
    if (WalletView* walletView = currentWalletView()) walletView->encryptWallet(status);
}

void WalletFrame::backupWallet()
{
    if (WalletView* walletView = currentWalletView()) walletView->backupWallet();
}

void WalletFrame::changePassphrase()
{
    if (WalletView* walletView = currentWalletView()) walletView->changePassphrase();
}

// Other loaded wallets keep their lock state, as only the view in front is asked.
void WalletFrame::unlockWallet()
{
    if (WalletView* walletView = currentWalletView()) walletView->unlockWallet();
}

void WalletFrame::lockWallet()
{
    if (WalletView* walletView = currentWalletView()) walletView->lockWallet();
}

void WalletFrame::usedSendingAddresses()
{
    if (WalletView* walletView = currentWalletView()) walletView->usedSendingAddresses();
}

void WalletFrame::usedReceivingAddresses()
{
    if (WalletView* walletView = currentWalletView()) walletView->usedReceivingAddresses();
}
