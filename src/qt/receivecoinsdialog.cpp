#include "qt/receivecoinsdialog.h"

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/norvaneamountfield.h"
#include "qt/optionsmodel.h"
#include "qt/receiverequestdialog.h"
#include "qt/recentrequeststablemodel.h"
#include "qt/walletmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QLabel* Caption(const QString& text, const QString& tip, QWidget* buddy, QWidget* parent)
{
    QLabel* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    label->setToolTip(tip);
    label->setBuddy(buddy);
    return label;
}

/**
 * Shares the room the date and amount leave between the label and the message: each gets what
 * its widest shown cell needs when both fit, and where they do not, neither is squeezed below
 * half the room while the other has more than it needs. The message column stretches; the label
 * column is set here, again whenever the view, the rows or the other columns change.
 */
class LabelMessageShare : public QObject
{
public:
    LabelMessageShare(QTableView* viewIn, int nDateIn, int nLabelIn, int nMessageIn, int nAmountIn)
        : QObject(viewIn), view(viewIn), viewport(viewIn->viewport()), nDate(nDateIn), nLabel(nLabelIn), nMessage(nMessageIn),
          nAmount(nAmountIn)
    {
        QHeaderView* header = view->horizontalHeader();
        header->setSectionResizeMode(nLabel, QHeaderView::Interactive);
        refit = new QTimer(this);
        refit->setSingleShot(true);
        refit->setInterval(0);
        connect(refit, &QTimer::timeout, this, [this]() { share(); });
        viewport->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int nSection, int, int) {
            if (nSection == nDate || nSection == nAmount) refit->start();
        });
        if (QAbstractItemModel* model = view->model()) {
            connect(model, &QAbstractItemModel::dataChanged, refit, [this]() { refit->start(); });
            connect(model, &QAbstractItemModel::rowsInserted, refit, [this]() { refit->start(); });
            connect(model, &QAbstractItemModel::rowsRemoved, refit, [this]() { refit->start(); });
            connect(model, &QAbstractItemModel::modelReset, refit, [this]() { refit->start(); });
            connect(model, &QAbstractItemModel::layoutChanged, refit, [this]() { refit->start(); });
        }
        refit->start();
    }

    bool eventFilter(QObject* obj, QEvent* event) override
    {
        // By the pointer taken at the start: the viewport's events come also while the view is
        // being taken down, when none of its members may be called.
        if (obj == viewport && event->type() == QEvent::Resize) refit->start();
        return false;
    }

private:
    int need(int nColumn) const
    {
        // The table's own measure (its widest shown cell) is public only on the base class.
        const QAbstractItemView* base = view;
        return std::max(base->sizeHintForColumn(nColumn), view->horizontalHeader()->sectionSizeHint(nColumn));
    }

    void share()
    {
        if (!viewport) return;
        QHeaderView* header = view->horizontalHeader();
        const int nRoom = viewport->width() - header->sectionSize(nDate) - header->sectionSize(nAmount);
        if (nRoom <= 0) return;
        const int nWidth = std::max(header->minimumSectionSize(), std::min(need(nLabel), std::max(nRoom / 2, nRoom - need(nMessage))));
        if (header->sectionSize(nLabel) != nWidth) header->resizeSection(nLabel, nWidth);
    }

    QTableView* view;
    QPointer<QWidget> viewport;
    const int nDate, nLabel, nMessage, nAmount;
    QTimer* refit;
};
} // namespace

ReceiveCoinsDialog::ReceiveCoinsDialog(QWidget* parent) : QDialog(parent), model(nullptr)
{
    setObjectName("ReceiveCoinsDialog");
    resize(776, 364);
    QVBoxLayout* layout = new QVBoxLayout(this);

    QFrame* frameForm = new QFrame(this);
    frameForm->setFrameShape(QFrame::StyledPanel);
    frameForm->setFrameShadow(QFrame::Sunken);
    QGridLayout* grid = new QGridLayout(frameForm);

    QLabel* label5 = new QLabel(tr("Use this form to request payments. All fields are <b>optional</b>."), frameForm);
    label5->setObjectName("label_5");
    grid->addWidget(label5, 2, 1);

    const QString strLabelTip = tr("An optional label to associate with the new receiving address.");
    reqLabel = new QLineEdit(frameForm);
    reqLabel->setObjectName("reqLabel");
    reqLabel->setToolTip(strLabelTip);
    grid->addWidget(Caption(tr("&Label:"), strLabelTip, reqLabel, frameForm), 4, 0);
    grid->addWidget(reqLabel, 4, 1);

    const QString strAmountTip = tr("An optional amount to request. Leave this empty or zero to not request a specific amount.");
    reqAmount = new NorvaneAmountField(frameForm);
    reqAmount->setObjectName("reqAmount");
    reqAmount->setMinimumWidth(80);
    reqAmount->setToolTip(strAmountTip);
    grid->addWidget(Caption(tr("&Amount:"), strAmountTip, reqAmount, frameForm), 5, 0);
    grid->addWidget(reqAmount, 5, 1);

    const QString strMessageTip = tr("An optional message to attach to the payment request, which will be displayed when the request is opened. Note: The message will not be sent with the payment over the TLX network.");
    reqMessage = new QLineEdit(frameForm);
    reqMessage->setObjectName("reqMessage");
    reqMessage->setToolTip(tr("An optional message to attach to the payment request, which will be displayed when the request is opened.<br>Note: The message will not be sent with the payment over the TLX network."));
    grid->addWidget(Caption(tr("&Message:"), strMessageTip, reqMessage, frameForm), 6, 0);
    grid->addWidget(reqMessage, 6, 1);

    reuseAddress = new QCheckBox(tr("R&euse an existing receiving address (not recommended)"), frameForm);
    reuseAddress->setObjectName("reuseAddress");
    reuseAddress->setToolTip(tr("Reuse one of the previously used receiving addresses.<br>Reusing addresses has security and privacy issues.<br>Do not use this unless re-generating a payment request made before."));
    grid->addWidget(new QLabel(frameForm), 7, 0);
    grid->addWidget(reuseAddress, 7, 1);

    QHBoxLayout* buttons = new QHBoxLayout();
    receiveButton = new QPushButton(QIcon(":/icons/receiving_addresses"), tr("&Request payment"), frameForm);
    receiveButton->setObjectName("receiveButton");
    receiveButton->setMinimumWidth(150);
    clearButton = new QPushButton(QIcon(":/icons/remove"), tr("Clear"), frameForm);
    clearButton->setObjectName("clearButton");
    clearButton->setToolTip(tr("Clear all fields of the form."));
    clearButton->setAutoDefault(false);
    buttons->addWidget(receiveButton);
    buttons->addWidget(clearButton);
    buttons->addStretch();
    grid->addWidget(new QLabel(frameForm), 8, 0);
    grid->addLayout(buttons, 8, 1);
    layout->addWidget(frameForm);

    layout->addSpacing(10);

    QFrame* frameHistory = new QFrame(this);
    frameHistory->setFrameShape(QFrame::StyledPanel);
    frameHistory->setFrameShadow(QFrame::Raised);
    QVBoxLayout* history = new QVBoxLayout(frameHistory);
    QLabel* label6 = new QLabel(tr("Requested payments history"), frameHistory);
    label6->setObjectName("label_6");
    QFont bold = label6->font();
    bold.setWeight(75);
    label6->setFont(bold);
    history->addWidget(label6);

    recentRequestsView = new QTableView(frameHistory);
    recentRequestsView->setObjectName("recentRequestsView");
    QPalette palette = recentRequestsView->palette();
    palette.setColor(QPalette::Active, QPalette::Text, QColor(51, 51, 51));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(51, 51, 51));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(85, 85, 85));
    recentRequestsView->setPalette(palette);
    recentRequestsView->setContextMenuPolicy(Qt::CustomContextMenu);
    recentRequestsView->setTabKeyNavigation(false);
    recentRequestsView->setSortingEnabled(true);
    history->addWidget(recentRequestsView);

    QHBoxLayout* historyButtons = new QHBoxLayout();
    showRequestButton = new QPushButton(QIcon(":/icons/edit"), tr("Show"), frameHistory);
    showRequestButton->setObjectName("showRequestButton");
    showRequestButton->setToolTip(tr("Show the selected request (does the same as double clicking an entry)"));
    removeRequestButton = new QPushButton(QIcon(":/icons/remove"), tr("Remove"), frameHistory);
    removeRequestButton->setObjectName("removeRequestButton");
    removeRequestButton->setToolTip(tr("Remove the selected entries from the list"));
    for (QPushButton* button : {showRequestButton, removeRequestButton}) {
        button->setEnabled(false);
        button->setAutoDefault(false);
        historyButtons->addWidget(button);
    }
    historyButtons->addStretch();
    history->addLayout(historyButtons);
    layout->addWidget(frameHistory, 1);

    setTabOrder(reqLabel, reqAmount);
    setTabOrder(reqAmount, reqMessage);
    setTabOrder(reqMessage, reuseAddress);
    setTabOrder(reuseAddress, receiveButton);
    setTabOrder(receiveButton, clearButton);
    setTabOrder(clearButton, recentRequestsView);
    setTabOrder(recentRequestsView, showRequestButton);
    setTabOrder(showRequestButton, removeRequestButton);

    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyMessageAction = new QAction(tr("Copy message"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    contextMenu = new QMenu(this);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyMessageAction);
    contextMenu->addAction(copyAmountAction);

    connect(recentRequestsView, &QTableView::customContextMenuRequested, this, &ReceiveCoinsDialog::showMenu);
    connect(copyLabelAction, &QAction::triggered, this, &ReceiveCoinsDialog::copyLabel);
    connect(copyMessageAction, &QAction::triggered, this, &ReceiveCoinsDialog::copyMessage);
    connect(copyAmountAction, &QAction::triggered, this, &ReceiveCoinsDialog::copyAmount);
    connect(clearButton, &QPushButton::clicked, this, &ReceiveCoinsDialog::clear);
    QMetaObject::connectSlotsByName(this);
}

ReceiveCoinsDialog::~ReceiveCoinsDialog() {}

void ReceiveCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model || !model->getOptionsModel())
        return;

    model->getRecentRequestsTableModel()->sort(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &ReceiveCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();

    QTableView* tableView = recentRequestsView;
    tableView->verticalHeader()->hide();
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setModel(model->getRecentRequestsTableModel());
    tableView->setAlternatingRowColors(true);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // The view sorts by its own indicator once it has the model: newest first there too.
    tableView->sortByColumn(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    tableView->setColumnWidth(RecentRequestsTableModel::Label, 120);
    GUIUtil::fitColumnsToContents(tableView->horizontalHeader(),
                                  {RecentRequestsTableModel::Date, RecentRequestsTableModel::Amount}, RecentRequestsTableModel::Message);
    if (!tableView->findChild<QObject*>("labelMessageShare", Qt::FindDirectChildrenOnly)) {
        QObject* share = new LabelMessageShare(tableView, RecentRequestsTableModel::Date, RecentRequestsTableModel::Label,
                                               RecentRequestsTableModel::Message, RecentRequestsTableModel::Amount);
        share->setObjectName("labelMessageShare");
    }
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ReceiveCoinsDialog::recentRequestsView_selectionChanged);
}

void ReceiveCoinsDialog::clear()
{
    reqAmount->clear();
    reqLabel->setText("");
    reqMessage->setText("");
    reuseAddress->setChecked(false);
    updateDisplayUnit();
}

void ReceiveCoinsDialog::reject() { clear(); }

void ReceiveCoinsDialog::accept() { clear(); }

void ReceiveCoinsDialog::updateDisplayUnit()
{
    if (model && model->getOptionsModel())
        reqAmount->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
}

void ReceiveCoinsDialog::on_receiveButton_clicked()
{
    if (!model || !model->getOptionsModel() || !model->getAddressTableModel() || !model->getRecentRequestsTableModel())
        return;

    QString address;
    QString label = reqLabel->text();
    if (reuseAddress->isChecked()) {
        AddressBookPage dlg(AddressBookPage::ForSelection, AddressBookPage::ReceivingTab, this);
        dlg.setModel(model->getAddressTableModel());
        if (!dlg.exec())
            return;
        address = dlg.getReturnValue();
        if (label.isEmpty())
            label = model->getAddressTableModel()->labelForAddress(address);
    } else {
        address = model->getAddressTableModel()->addRow(AddressTableModel::Receive, label, "");
        if (address.isEmpty()) {
            // A request without an address would pay nobody: say why, and keep the form.
            const QString strText = model->getAddressTableModel()->getEditStatus() == AddressTableModel::WALLET_UNLOCK_FAILURE ?
                                        tr("Could not unlock wallet.") :
                                        tr("New key generation failed.");
            GUIMessageBox::exec({QMessageBox::Critical, tr("Request payment"), strText, QMessageBox::Ok, this});
            return;
        }
    }
    SendCoinsRecipient info(address, label, reqAmount->value(), reqMessage->text());
    ReceiveRequestDialog* dialog = new ReceiveRequestDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModel(model->getOptionsModel());
    dialog->setInfo(info);
    dialog->show();
    clear();

    model->getRecentRequestsTableModel()->addNewRequest(info);
}

void ReceiveCoinsDialog::showRequest(const QModelIndex& index)
{
    const RecentRequestsTableModel* submodel = model->getRecentRequestsTableModel();
    ReceiveRequestDialog* dialog = new ReceiveRequestDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModel(model->getOptionsModel());
    dialog->setInfo(submodel->entry(index.row()).recipient);
    dialog->show();
}

void ReceiveCoinsDialog::on_recentRequestsView_doubleClicked(const QModelIndex& index)
{
    if (!model || !index.isValid())
        return;
    showRequest(index);
}

void ReceiveCoinsDialog::recentRequestsView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    Q_UNUSED(selected);
    Q_UNUSED(deselected);
    const bool enable = !recentRequestsView->selectionModel()->selectedRows().isEmpty();
    showRequestButton->setEnabled(enable);
    removeRequestButton->setEnabled(enable);
}

void ReceiveCoinsDialog::on_showRequestButton_clicked()
{
    if (!model || !model->getRecentRequestsTableModel() || !recentRequestsView->selectionModel())
        return;
    for (const QModelIndex& index : recentRequestsView->selectionModel()->selectedRows())
        showRequest(index);
}

void ReceiveCoinsDialog::on_removeRequestButton_clicked()
{
    if (!model || !model->getRecentRequestsTableModel() || !recentRequestsView->selectionModel())
        return;
    const QModelIndexList selection = recentRequestsView->selectionModel()->selectedRows();
    if (selection.empty())
        return;
    // The selection is one unbroken range; its first row may come anywhere in the list.
    int nFirst = selection.at(0).row();
    for (const QModelIndex& index : selection)
        nFirst = std::min(nFirst, index.row());
    model->getRecentRequestsTableModel()->removeRows(nFirst, selection.length(), selection.at(0).parent());
}

void ReceiveCoinsDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return) {
        // Return submits the form while one of its fields has the focus.
        QWidget* focused = focusWidget();
        if (focused && (focused == reqLabel || focused == reqMessage || focused == reqAmount || reqAmount->isAncestorOf(focused))) {
            event->ignore();
            on_receiveButton_clicked();
            return;
        }
    }
    this->QDialog::keyPressEvent(event);
}

QModelIndex ReceiveCoinsDialog::selectedRow()
{
    if (!model || !model->getRecentRequestsTableModel() || !recentRequestsView->selectionModel())
        return QModelIndex();
    const QModelIndexList selection = recentRequestsView->selectionModel()->selectedRows();
    if (selection.empty())
        return QModelIndex();
    return selection.at(0);
}

void ReceiveCoinsDialog::copyColumnToClipboard(int column)
{
    const QModelIndex firstIndex = selectedRow();
    if (!firstIndex.isValid())
        return;
    GUIUtil::setClipboard(model->getRecentRequestsTableModel()->data(firstIndex.sibling(firstIndex.row(), column), Qt::EditRole).toString());
}

void ReceiveCoinsDialog::showMenu(const QPoint& point)
{
    Q_UNUSED(point);
    if (!selectedRow().isValid())
        return;
    contextMenu->exec(QCursor::pos());
}

void ReceiveCoinsDialog::copyLabel() { copyColumnToClipboard(RecentRequestsTableModel::Label); }

void ReceiveCoinsDialog::copyMessage() { copyColumnToClipboard(RecentRequestsTableModel::Message); }

void ReceiveCoinsDialog::copyAmount() { copyColumnToClipboard(RecentRequestsTableModel::Amount); }
