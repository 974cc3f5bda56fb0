/*
 * Builds the transaction history page and turns what the user enters in the filter row into
 * settings of a proxy model that stands between the wallet's transaction table and the view. The
 * constructor makes the widgets, the menu and most connections; setModel then creates the proxy,
 * and until it has run the filter slots return without effect. Selection changes flow into
 * computeSum, which emits the total as trxAmount, while export results and label errors leave
 * through the message signal. Menu actions work on the selected rows and read their values by
 * role. Questions to the user go through TransactionViewPrompts.
 */
#include "qt/transactionview.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionviewprompts.h"
#include "qt/walletmodel.h"

#include "ui_interface.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPoint>
#include <QScrollBar>
#include <QSettings>
#include <QSignalMapper>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

// Outside any namespace, as the resource system requires.
static void InitTransactionViewResources()
{
    // Resources linked in from a static library are registered only by an explicit call like this
    // one; without it, paths into such a collection would not be found.
    Q_INIT_RESOURCE(transactionview);
}

// Needs no wallet. The pointers start null and the filter slots test the proxy, because the filter
// widgets are connected, and can fire, before setModel supplies it.
TransactionView::TransactionView(QWidget* parent)
    : QWidget(parent), model(nullptr), transactionProxyModel(nullptr), transactionView(nullptr)
{
    InitTransactionViewResources();
    setContentsMargins(0, 0, 0, 0);

    QHBoxLayout* hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    hlayout->setSpacing(0);
    // The same 23 pixels as STATUS_COLUMN_WIDTH, so the first filter box starts where the status
    // column ends.
    hlayout->addSpacing(23);

    watchOnlyWidget = new QComboBox(this);
    watchOnlyWidget->setObjectName("watchOnlyWidget");
    watchOnlyWidget->setFixedWidth(24);
    // Each entry carries its filter value as item data, which chooseWatchonly reads back, so
    // nothing depends on the position of an entry. Unlike the date and type, this choice is not
    // stored.
    watchOnlyWidget->addItem("", TransactionFilterProxy::WatchOnlyFilter_All);
    watchOnlyWidget->addItem(QIcon(":/icons/eye_plus"), "", TransactionFilterProxy::WatchOnlyFilter_Yes);
    watchOnlyWidget->addItem(QIcon(":/icons/eye_minus"), "", TransactionFilterProxy::WatchOnlyFilter_No);
    hlayout->addWidget(watchOnlyWidget);

    dateWidget = new QComboBox(this);
    dateWidget->setObjectName("dateWidget");
    dateWidget->setFixedWidth(120);
    dateWidget->addItem(tr("All"), All);
    dateWidget->addItem(tr("Today"), Today);
    dateWidget->addItem(tr("This week"), ThisWeek);
    dateWidget->addItem(tr("This month"), ThisMonth);
    dateWidget->addItem(tr("Last month"), LastMonth);
    dateWidget->addItem(tr("This year"), ThisYear);
    dateWidget->addItem(tr("Range..."), Range);
    // The stored value is a position in the box, so inserting or reordering entries would change
    // what a saved choice means; position 3, for example, is "This month". Setting the index here
    // only shows the choice, and setModel applies it.
    dateWidget->setCurrentIndex(QSettings().value("transactionDate", 0).toInt());
    hlayout->addWidget(dateWidget);

    typeWidget = new QComboBox(this);
    typeWidget->setObjectName("typeWidget");
    typeWidget->setFixedWidth(240);
    typeWidget->addItem(tr("All"), TransactionFilterProxy::ALL_TYPES);
    typeWidget->addItem(tr("Most Common"), TransactionFilterProxy::COMMON_TYPES);
    // Type values are bit masks, so joining two of them with OR lets one entry accept both kinds
    // of receipt.
    typeWidget->addItem(tr("Received with"), TransactionFilterProxy::TYPE(TransactionRecord::ReceivedWithAddress) |
                                                 TransactionFilterProxy::TYPE(TransactionRecord::ReceivedFromOther));
    typeWidget->addItem(tr("Sent to"), TransactionFilterProxy::TYPE(TransactionRecord::SentToAddress) |
                                           TransactionFilterProxy::TYPE(TransactionRecord::SentToOther));
    typeWidget->addItem(tr("Veiled"), TransactionFilterProxy::TYPE(TransactionRecord::VeiledSend));
    typeWidget->addItem(tr("Veilmix Make Collateral Inputs"), TransactionFilterProxy::TYPE(TransactionRecord::VeilmixMakeCollateralInputs));
    typeWidget->addItem(tr("Veilmix Create Denominations"), TransactionFilterProxy::TYPE(TransactionRecord::VeilmixCreateDenominations));
    typeWidget->addItem(tr("Veilmix Denominate"), TransactionFilterProxy::TYPE(TransactionRecord::VeilmixDenominate));
    typeWidget->addItem(tr("Veilmix Collateral Payment"), TransactionFilterProxy::TYPE(TransactionRecord::VeilmixCollateralPayment));
    typeWidget->addItem(tr("To yourself"), TransactionFilterProxy::TYPE(TransactionRecord::PaymentToYourself));
    typeWidget->addItem(tr("Mined"), TransactionFilterProxy::TYPE(TransactionRecord::Mined));
    typeWidget->addItem(tr("Minted"), TransactionFilterProxy::TYPE(TransactionRecord::Minted));
    typeWidget->addItem(tr("Masternode Reward"), TransactionFilterProxy::TYPE(TransactionRecord::MasternodeReward));
    typeWidget->addItem(tr("Other"), TransactionFilterProxy::TYPE(TransactionRecord::Other));
    typeWidget->setCurrentIndex(QSettings().value("transactionType", 0).toInt());
    hlayout->addWidget(typeWidget);

    addressWidget = new QLineEdit(this);
    addressWidget->setObjectName("addressWidget");
    addressWidget->setPlaceholderText(tr("Enter address or label to search"));
    hlayout->addWidget(addressWidget);

    amountWidget = new QLineEdit(this);
    amountWidget->setObjectName("amountWidget");
    amountWidget->setPlaceholderText(tr("Min amount"));
    amountWidget->setFixedWidth(100);
    // Accepts 0 to 1e20 with at most eight decimals. It only limits what can be typed;
    // changedAmount does the parsing and copes with text that does not parse.
    amountWidget->setValidator(new QDoubleValidator(0, 1e20, 8, this));
    hlayout->addWidget(amountWidget);

    // With this as its parent, the layout becomes the page's own. hlayout was made without one and
    // is taken over by addLayout below.
    QVBoxLayout* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);

    QTableView* view = new QTableView(this);
    view->setObjectName("transactionView");
    vlayout->addLayout(hlayout);
    // Sits between the filter row and the table and starts hidden, so it takes no space until the
    // custom range is chosen.
    vlayout->addWidget(createDateRangeWidget());
    vlayout->addWidget(view);
    vlayout->setSpacing(0);
    // Lines the filter widgets up with the columns.
    const int width = view->verticalScrollBar()->sizeHint().width();
    // Works together with the always-on scroll bar: the gap reserves the bar's width at the end of
    // the filter row, and as the bar stays whatever the number of rows, the boxes keep their place
    // over the columns.
    hlayout->addSpacing(width);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab then leaves the table for the next widget instead of walking through its cells.
    view->setTabKeyNavigation(false);
    // Makes the view emit customContextMenuRequested, which contextualMenu handles.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses meant for the table pass through eventFilter first.
    view->installEventFilter(this);
    transactionView = view;

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    QAction* copyTxIDAction = new QAction(tr("Copy transaction ID"), this);
    QAction* editLabelAction = new QAction(tr("Edit label"), this);
    QAction* showDetailsAction = new QAction(tr("Show transaction details"), this);
    copyAddressAction->setObjectName("copyAddressAction");
    copyLabelAction->setObjectName("copyLabelAction");
    copyAmountAction->setObjectName("copyAmountAction");
    copyTxIDAction->setObjectName("copyTxIDAction");
    editLabelAction->setObjectName("editLabelAction");
    showDetailsAction->setObjectName("showDetailsAction");

    // Without a parent, as a pop-up of its own; the page deletes it.
    contextMenu = new QMenu();
    contextMenu->setObjectName("contextMenu");
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTxIDAction);
    contextMenu->addAction(editLabelAction);
    contextMenu->addAction(showDetailsAction);

    // setModel registers each explorer action here with its URL, so one slot serves them all and
    // receives the URL of the action that fired.
    mapperThirdPartyTxUrls = new QSignalMapper(this);
    connect(mapperThirdPartyTxUrls, SIGNAL(mapped(QString)), this, SLOT(openThirdPartyTxUrl(QString)));

    // activated fires for the user's choices only, so an index set by code neither filters nor
    // saves. The line edits use textChanged, which also reports changes made by code.
    connect(dateWidget, SIGNAL(activated(int)), this, SLOT(chooseDate(int)));
    connect(typeWidget, SIGNAL(activated(int)), this, SLOT(chooseType(int)));
    connect(watchOnlyWidget, SIGNAL(activated(int)), this, SLOT(chooseWatchonly(int)));
    connect(addressWidget, &QLineEdit::textChanged, this, &TransactionView::changedPrefix);
    connect(amountWidget, &QLineEdit::textChanged, this, &TransactionView::changedAmount);

    connect(view, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    // Connected in addition to the selection change in setModel, so the sum is emitted again even
    // when a click leaves the selection as it was.
    connect(view, &QTableView::clicked, this, &TransactionView::computeSum);
    connect(view, &QTableView::customContextMenuRequested, this, &TransactionView::contextualMenu);

    connect(copyAddressAction, &QAction::triggered, this, &TransactionView::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &TransactionView::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &TransactionView::copyAmount);
    connect(copyTxIDAction, &QAction::triggered, this, &TransactionView::copyTxID);
    connect(editLabelAction, &QAction::triggered, this, &TransactionView::editLabel);
    connect(showDetailsAction, &QAction::triggered, this, &TransactionView::showDetails);
}

TransactionView::~TransactionView()
{
    // The menu has no parent to delete it.
    delete contextMenu;
}

// Falls back to UNIT_TLX while there is no wallet or no options model. The unit is read afresh at
// each use, so callers see the current choice.
int TransactionView::displayUnit() const
{
    if (model && model->getOptionsModel())
        return model->getOptionsModel()->getDisplayUnit();
    return NorvaneUnits::UNIT_TLX;
}

// Null only clears the wallet pointer; the proxy and the view's model stay as they are. With a
// wallet the order matters: the proxy first, then the view, then whatever needs the view's columns
// or selection model, and the saved filters last.
void TransactionView::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;

    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setSourceModel(model->getTransactionTableModel());
    // Rows are filtered and sorted again as the source changes, so new transactions take their
    // place without a call from here.
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Rows are ordered by their edit-role values rather than by the display text, which is the
    // proxy's default.
    transactionProxyModel->setSortRole(Qt::EditRole);

    transactionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Gives the view its columns and a new selection model, so the column widths and the selection
    // connection below have to come after it.
    transactionView->setModel(transactionProxyModel);
    transactionView->setAlternatingRowColors(true);
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    transactionView->setSortingEnabled(true);
    transactionView->sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
    transactionView->verticalHeader()->hide();

    transactionView->setColumnWidth(TransactionTableModel::Status, STATUS_COLUMN_WIDTH);
    transactionView->setColumnWidth(TransactionTableModel::Watchonly, WATCHONLY_COLUMN_WIDTH);
    transactionView->setColumnWidth(TransactionTableModel::Type, TYPE_COLUMN_WIDTH);
    // Dates and amounts as wide as they are; the address column takes the rest. When measured
    // whole, over the rows in view and those nearest to them, not the first thousand of a large
    // history; a block's new or changed rows are measured alone, as measuring the rows in view
    // took half of the window's time a block.
    transactionView->horizontalHeader()->setResizeContentsPrecision(HISTORY_MEASURED_ROWS);
    GUIUtil::fitColumnsToChangedRows(transactionView,
                                     {TransactionTableModel::Date, TransactionTableModel::Amount}, TransactionTableModel::ToAddress);

    // The selection model came with the view's setModel above, which is why this is not connected
    // in the constructor. It covers selection by keyboard, which clicked does not report.
    connect(transactionView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TransactionView::computeSum);


    if (model->getOptionsModel()) {
        // An action per explorer URL that has a host; a separator goes before them only when
        // the first entry of the list is one.
        const QStringList listUrls = model->getOptionsModel()->getThirdPartyTxUrls().split("|", Qt::SkipEmptyParts);
        for (int i = 0; i < listUrls.size(); ++i) {
            const QString strUrl = listUrls[i].trimmed();
            const QString host = QUrl(strUrl, QUrl::StrictMode).host(QUrl::FullyDecoded);
            if (host.isEmpty())
                continue;
            QAction* thirdPartyTxUrlAction = new QAction(host, this);
            if (i == 0)
                contextMenu->addSeparator();
            contextMenu->addAction(thirdPartyTxUrlAction);
            connect(thirdPartyTxUrlAction, SIGNAL(triggered()), mapperThirdPartyTxUrls, SLOT(map()));
            // The whole URL is kept with its placeholder still in place; openThirdPartyTxUrl fills
            // it in for the row selected at that time.
            mapperThirdPartyTxUrls->setMapping(thirdPartyTxUrlAction, strUrl);
        }
    }

    // Sets the state for now; the connection below keeps it current when the wallet announces a
    // change.
    updateWatchOnlyColumn(model->haveWatchOnly());
    connect(model, &WalletModel::notifyWatchonlyChanged, this, &TransactionView::updateWatchOnlyColumn);

    // Applies the saved choices that the boxes already show. This has to follow the creation of
    // the proxy, as both methods return at once without one.
    chooseType(QSettings().value("transactionType", 0).toInt());
    chooseDate(QSettings().value("transactionDate", 0).toInt());
}

// idx is a position in the date box, and the item data behind it picks the range. A position
// outside the box yields an invalid value that reads as 0, which is All.
void TransactionView::chooseDate(int idx)
{
    if (!transactionProxyModel)
        return;
    const QDate current = QDate::currentDate();
    // Hidden for every choice first, then shown again by the Range case alone.
    dateRangeWidget->setVisible(false);
    const int choice = dateWidget->itemData(idx).toInt();
    switch (choice) {
    case All:
        transactionProxyModel->setDateRange(TransactionFilterProxy::MIN_DATE, TransactionFilterProxy::MAX_DATE);
        break;
    case Today:
        // Only the start is a real limit, so a row whose time lies ahead of the local clock can
        // still show.
        transactionProxyModel->setDateRange(current.startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    case ThisWeek: {
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so on a Wednesday this goes back 3 - 1
        // = 2 days to Monday, and on a Monday 0 days.
        const QDate startOfWeek = current.addDays(-(current.dayOfWeek() - 1));
        transactionProxyModel->setDateRange(startOfWeek.startOfDay(), TransactionFilterProxy::MAX_DATE);
    } break;
    case ThisMonth:
        transactionProxyModel->setDateRange(QDate(current.year(), current.month(), 1).startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    // On 15 March this runs from the start of 1 February to the start of 1 March, whatever the
    // length of February.
    case LastMonth:
        // addMonths turns January into December of the year before.
        transactionProxyModel->setDateRange(QDate(current.year(), current.month(), 1).addMonths(-1).startOfDay(),
                                            QDate(current.year(), current.month(), 1).startOfDay());
        break;
    case ThisYear:
        transactionProxyModel->setDateRange(QDate(current.year(), 1, 1).startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    case Range:
        // The two date boxes keep their values while hidden, so the range they hold is applied at
        // once, before the user changes either.
        dateRangeWidget->setVisible(true);
        dateRangeChanged();
        break;
    }
    // The custom range is not remembered; the choice before it stays stored.
    if (choice != Range)
        QSettings().setValue("transactionDate", idx);
}

// Stores the position whatever the entry, as a type needs nothing beyond it to be restored. The
// call from setModel writes back the value it has just read.
void TransactionView::chooseType(int idx)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setTypeFilter(typeWidget->itemData(idx).toUInt());
    QSettings().setValue("transactionType", idx);
}

void TransactionView::chooseWatchonly(int idx)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setWatchOnlyFilter(
        (TransactionFilterProxy::WatchOnlyFilter)watchOnlyWidget->itemData(idx).toInt());
}

// Runs at each change of the text, so the table is filtered while the user types.
void TransactionView::changedPrefix(const QString& prefix)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setAddressPrefix(prefix);
}

// Text that does not parse sets the minimum to 0 instead of keeping the last valid one, so a
// half-typed number does not leave an old limit in force.
void TransactionView::changedAmount(const QString& amount)
{
    if (!transactionProxyModel)
        return;
    CAmount amount_parsed = 0;
    // Decimal commas as well as points.
    QString text = amount;
    // "1,5" becomes "1.5", which is then read in the current display unit.
    text.replace(",", ".");
    if (NorvaneUnits::parse(displayUnit(), text, &amount_parsed))
        transactionProxyModel->setMinAmount(amount_parsed);
    else
        transactionProxyModel->setMinAmount(0);
}

// Asks for a file name, then writes the rows through CSVModelWriter. Success and failure are both
// reported through the message signal; a null name from the prompt ends the export without a
// message.
void TransactionView::exportClicked()
{
    if (!model)
        return;
    const QString filename = TransactionViewPrompts::getSaveFileName(this, tr("Export Transaction History"), "transactions.csv",
                                                                     tr("Comma separated file (*.csv)"));
    if (filename.isNull())
        return;

    CSVModelWriter writer(filename);
    // Only the rows the filters accept, in the table's order.
    writer.setModel(transactionProxyModel);
    // Where the column is 0, the role selects the value and the column merely supplies a cell of
    // the row. Type and watch-only are read from their own columns instead, by the edit role.
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::ConfirmedRole);
    // Matches the table, which hides this column when the wallet has nothing watch-only.
    if (model->haveWatchOnly())
        writer.addColumn(tr("Watch-only"), TransactionTableModel::Watchonly, Qt::EditRole);
    writer.addColumn(tr("Date"), 0, TransactionTableModel::DateRole);
    writer.addColumn(tr("Type"), TransactionTableModel::Type, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::LabelRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::AddressRole);
    writer.addColumn(NorvaneUnits::getAmountColumnTitle(displayUnit()), 0, TransactionTableModel::FormattedAmountRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::TxIDRole);

    if (!writer.write()) {
        emit message(tr("Exporting Failed"), tr("There was an error trying to save the transaction history to %1.").arg(filename),
                     CClientUIInterface::STYLE_ERROR);
    } else {
        emit message(tr("Exporting Successful"), tr("The transaction history was successfully saved to %1.").arg(filename),
                     CClientUIInterface::STYLE_INFORMATION);
    }
}

// point is in the coordinates of the table's viewport, as indexAt expects, while the menu opens at
// the cursor. A click below the last row finds no index and opens nothing.
void TransactionView::contextualMenu(const QPoint& point)
{
    const QModelIndex index = transactionView->indexAt(point);
    if (index.isValid())
        contextMenu->exec(QCursor::pos());
}

// The four copy actions share one helper and differ only in the role they pass.
void TransactionView::copyAddress()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::AddressRole);
}

void TransactionView::copyLabel()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::LabelRole);
}

void TransactionView::copyAmount()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::FormattedAmountRole);
}

void TransactionView::copyTxID()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::TxIDRole);
}

// Labels the address of the first selected row, however many are selected. An address found in the
// address book has its label changed in place; an unknown one becomes a new entry.
void TransactionView::editLabel()
{
    if (!transactionView->selectionModel() || !model)
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    AddressTableModel* addressBook = model->getAddressTableModel();
    if (!addressBook)
        return;
    // A row may yield no address; there is then nothing to label, and the action ends quietly.
    const QString address = selection.at(0).data(TransactionTableModel::AddressRole).toString();
    if (address.isEmpty())
        return;

    // A row of the address book, unrelated to the row in the history table.
    const int idx = addressBook->lookupAddress(address);
    if (idx < 0) {
        // Not in the address book yet: a new sending entry.
        QString label;
        if (!TransactionViewPrompts::editLabel(this, tr("New sending address"), address, label))
            return;
        // An empty answer from addRow is taken as failure.
        if (addressBook->addRow(AddressTableModel::Send, label, address).isEmpty())
            emit message(tr("Edit label"), tr("The address book entry could not be saved."), CClientUIInterface::STYLE_ERROR);
        return;
    }
    const QModelIndex labelIndex = addressBook->index(idx, AddressTableModel::Label);
    // Only picks the window title; both kinds of entry are saved in the same way.
    const bool fReceive = addressBook->index(idx, 0).data(AddressTableModel::TypeRole).toString() == AddressTableModel::Receive;
    QString label = labelIndex.data(Qt::EditRole).toString();
    if (!TransactionViewPrompts::editLabel(this, fReceive ? tr("Edit receiving address") : tr("Edit sending address"), address, label))
        return;
    // A false result with the status NO_CHANGES means the label was left as it was, which is no
    // error; other false results are reported.
    if (!addressBook->setData(labelIndex, label, Qt::EditRole) &&
        addressBook->getEditStatus() != AddressTableModel::NO_CHANGES)
        emit message(tr("Edit label"), tr("The address book entry could not be saved."), CClientUIInterface::STYLE_ERROR);
}

// The dialog lives on the stack, which works because it is run modally and has finished when
// execDialog returns. Several selected rows still give one dialog, for the first of them.
void TransactionView::showDetails()
{
    if (!transactionView->selectionModel())
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (!selection.isEmpty()) {
        TransactionDescDialog dlg(selection.at(0));
        TransactionViewPrompts::execDialog(&dlg);
    }
}

// Called by the signal mapper with the URL stored for the chosen action. The URL is taken by value
// because replace edits it: each "%s" in it becomes the hash from the first selected row. With no
// selection nothing opens.
void TransactionView::openThirdPartyTxUrl(QString url)
{
    if (!transactionView || !transactionView->selectionModel())
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows(0);
    if (!selection.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(url.replace("%s", selection.at(0).data(TransactionTableModel::TxHashRole).toString())));
}

// Called once, from the constructor; the panel has no parent until the page's layout takes it. The
// boxes start at seven days ago and today, but that range filters nothing until the user picks the
// Range entry.
QWidget* TransactionView::createDateRangeWidget()
{
    dateRangeWidget = new QFrame();
    dateRangeWidget->setObjectName("dateRangeWidget");
    dateRangeWidget->setFrameStyle(QFrame::Panel | QFrame::Raised);
    dateRangeWidget->setContentsMargins(1, 1, 1, 1);
    QHBoxLayout* layout = new QHBoxLayout(dateRangeWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(23);
    layout->addWidget(new QLabel(tr("Range:")));

    dateFrom = new QDateTimeEdit(this);
    dateFrom->setObjectName("dateFrom");
    dateFrom->setDisplayFormat("dd/MM/yy");
    dateFrom->setCalendarPopup(true);
    dateFrom->setMinimumWidth(100);
    dateFrom->setDate(QDate::currentDate().addDays(-7));
    layout->addWidget(dateFrom);
    layout->addWidget(new QLabel(tr("to")));

    dateTo = new QDateTimeEdit(this);
    dateTo->setObjectName("dateTo");
    dateTo->setDisplayFormat("dd/MM/yy");
    dateTo->setCalendarPopup(true);
    dateTo->setMinimumWidth(100);
    dateTo->setDate(QDate::currentDate());
    layout->addWidget(dateTo);
    layout->addStretch();

    dateRangeWidget->setVisible(false);

    // Connected after the starting dates are set, so building the panel does not trigger
    // dateRangeChanged.
    connect(dateFrom, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(dateTo, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);

    return dateRangeWidget;
}

// Called when either box changes and by chooseDate for the custom range. With 1 March and 3 March
// in the boxes, the range runs from the start of 1 March to the start of 4 March.
void TransactionView::dateRangeChanged()
{
    if (!transactionProxyModel)
        return;
    // The end day is included up to its last moment.
    transactionProxyModel->setDateRange(dateFrom->date().startOfDay(), dateTo->date().addDays(1).startOfDay());
}

// idx belongs to the wallet's transaction table, not to the proxy, so it is mapped before the view
// can use it.
void TransactionView::focusTransaction(const QModelIndex& idx)
{
    if (!transactionProxyModel)
        return;
    const QModelIndex targetIdx = transactionProxyModel->mapFromSource(idx);
    // Exactly this row, whatever modifier keys happen to be down (selectRow would follow them).
    transactionView->selectionModel()->select(targetIdx,
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Selecting a row that is already the only one selected emits no selectionChanged, so the sum
    // is sent explicitly.
    computeSum();
    transactionView->scrollTo(targetIdx);
    // NoUpdate moves the current cell, from which keyboard navigation goes on, without touching
    // the selection made above.
    transactionView->selectionModel()->setCurrentIndex(targetIdx, QItemSelectionModel::NoUpdate);
    transactionView->setFocus();
}

// Adds the signed amounts of the selected rows: 500 and -700 give -200. A negative sum is wrapped
// in a red span, so receivers of trxAmount have to render rich text. With nothing selected the sum
// is 0 and is still emitted.
void TransactionView::computeSum()
{
    if (!transactionView->selectionModel())
        return;
    CAmount amount = 0;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    for (const QModelIndex& index : selection)
        amount += index.data(TransactionTableModel::AmountRole).toLongLong();
    QString strAmount = NorvaneUnits::formatWithUnit(displayUnit(), amount, true, NorvaneUnits::SEPARATORS_ALWAYS);
    if (amount < 0)
        strAmount = "<span style='color:red;'>" + strAmount + "</span>";
    emit trxAmount(strAmount);
}

// The filter box and the column are shown or hidden together, so the choice is offered only while
// the table has the column to go with it.
void TransactionView::updateWatchOnlyColumn(bool fHaveWatchOnly)
{
    watchOnlyWidget->setVisible(fHaveWatchOnly);
    transactionView->setColumnHidden(TransactionTableModel::Watchonly, !fHaveWatchOnly);
}

// Ctrl+C with the current cell in the amount column copies that cell's formatted amount. Returning
// true keeps the key from the table, whose own copy would otherwise replace the clipboard text.
// Other keys and columns go on to the view's usual handling.
bool TransactionView::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_C && ke->modifiers().testFlag(Qt::ControlModifier)) {
            const QModelIndex i = transactionView->currentIndex();
            if (i.isValid() && i.column() == TransactionTableModel::Amount) {
                GUIUtil::setClipboard(i.data(TransactionTableModel::FormattedAmountRole).toString());
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, event);
}
