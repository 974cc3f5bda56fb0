// The tables that list amounts and dates (the history, coin control, the receive page's
// requests) at the window widths users have: every amount and date is painted whole, measured
// with the font metrics of the cell against the room the style gives its text.

#include "qt/clientmodel.h"
#include "qt/coincontroldialog.h"
#include "qt/coincontroltreewidget.h"
#include "qt/networkstyle.h"
#include "qt/norvanegui.h"
#include "qt/norvaneunits.h"
#include "qt/overviewpage.h"
#include "qt/optionsmodel.h"
#include "qt/receivecoinsdialog.h"
#include "qt/recentrequeststablemodel.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/walletframe.h"
#include "qt/walletview.h"
#include "qt/test/walletmodel_fixture.h"


#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

/** The delegate's own reading of a cell: text, font, icon and alignment as it paints them. */
class CellOptions : public QStyledItemDelegate
{
public:
    QStyleOptionViewItem Of(const QAbstractItemView* view, const QModelIndex& index) const
    {
        QStyleOptionViewItem opt;
        opt.initFrom(view->viewport());
        opt.font = view->font();
        opt.fontMetrics = QFontMetrics(opt.font);
        const int nIcon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(nIcon, nIcon);
        opt.rect = view->visualRect(index);
        initStyleOption(&opt, index);
        return opt;
    }
};

/**
 * Whether the cell's text is painted whole: the style cuts a text wider than its text rectangle
 * less a margin on each side. The cell must lie inside the view too, where scrolling sideways is
 * not offered.
 */
::testing::AssertionResult ShownWhole(const QAbstractItemView* view, const QModelIndex& index)
{
    const QStyleOptionViewItem opt = CellOptions().Of(view, index);
    QStyle* style = view->style();
    const QRect rectText = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    const int nMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int nRoom = rectText.width() - 2 * nMargin;
    const int nNeed = QFontMetrics(opt.font).horizontalAdvance(opt.text);
    if (nNeed > nRoom)
        return ::testing::AssertionFailure() << "\"" << opt.text.toStdString() << "\" needs " << nNeed
                                             << " px, its column gives " << nRoom;
    if (view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && opt.rect.right() > view->viewport()->width())
        return ::testing::AssertionFailure() << "\"" << opt.text.toStdString() << "\" ends at " << opt.rect.right()
                                             << " px, beyond the view's " << view->viewport()->width();
    return ::testing::AssertionSuccess();
}

/** Every cell of the columns, in every row of the view's model (and of its rows' children). */
void ExpectColumnsWhole(const QAbstractItemView* view, const std::vector<int>& vColumns, const std::string& strWhere)
{
    const QAbstractItemModel* model = view->model();
    ASSERT_NE(nullptr, model);
    std::vector<QModelIndex> vParents{QModelIndex()};
    int nCells = 0;
    while (!vParents.empty()) {
        const QModelIndex parent = vParents.back();
        vParents.pop_back();
        for (int row = 0; row < model->rowCount(parent); row++) {
            for (int column : vColumns) {
                // A group line of coin control's tree has no date of its own.
                const QModelIndex index = model->index(row, column, parent);
                if (index.data().toString().isEmpty()) continue;
                EXPECT_TRUE(ShownWhole(view, index)) << strWhere << ", row " << row << ", column " << column;
                nCells++;
            }
            if (model->hasChildren(model->index(row, 0, parent))) vParents.push_back(model->index(row, 0, parent));
        }
    }
    EXPECT_GT(nCells, 0) << strWhere;
}

const int WIDTHS[] = {800, 960, 1280};
const int UNITS[] = {NorvaneUnits::UNIT_TLX, NorvaneUnits::UNIT_MILLI, NorvaneUnits::UNIT_MICRO};

/** The wallet's and the options' models over the test wallet, in whole coins, polls stopped. */
class TableModelsTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        options.reset(new OptionsModel());
        options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
        model.reset(new WalletModel(wallet, options.get()));
        for (QTimer* timer : model->findChildren<QTimer*>())
            timer->stop();
    }

    void TearDown() override
    {
        CoinControlDialog::coinControl->SetNull();
        model.reset();
        options.reset();
        WalletModelChainTest::TearDown();
    }

    /** Lets the layouts and the deferred column sizing run. */
    static void Settle()
    {
        for (int i = 0; i < 5; i++)
            QApplication::processEvents();
    }
};

class ColumnWidthTest : public TableModelsTest
{
protected:
    void SetUp() override
    {
        TableModelsTest::SetUp();
        // Seven figures in, five out: the widest amounts a wallet shows, of either sign.
        Fund({1234567 * COIN + 67801910, 3 * COIN});
        SendCoinsRecipient rcp(QString::fromStdString(OutsideAddress().ToString()), QString(), 12345 * COIN + 67801910, QString());
        rcp.coinType = ALL_SPENDABLE_COINS;
        WalletModelTransaction transaction({rcp});
        ASSERT_EQ(WalletModel::OK, model->prepareTransaction(transaction).status);
        ASSERT_EQ(WalletModel::OK, model->sendCoins(transaction).status);
        ProcessEvents();
    }
};

/** A wallet paid only small amounts so far. */
using HistoryGrowthTest = TableModelsTest;

} // namespace

TEST_F(ColumnWidthTest, HistoryShowsWholeAmountsAndDates)
{
    TransactionView view;
    view.setModel(model.get());
    ProcessEvents();
    ASSERT_GE(view.tableView()->model()->rowCount(), 3);
    view.show();
    for (int nUnit : UNITS) {
        options->setDisplayUnit(nUnit);
        for (int nWidth : WIDTHS) {
            view.resize(nWidth, 400);
            Settle();
            const std::string strWhere = NorvaneUnits::name(nUnit).toStdString() + " at " + std::to_string(nWidth) + " px";
            ExpectColumnsWhole(view.tableView(), {TransactionTableModel::Date, TransactionTableModel::Amount}, strWhere);
            // The address column takes what is left: the whole width is used, no more.
            QHeaderView* header = view.tableView()->horizontalHeader();
            EXPECT_EQ(header->length(), view.tableView()->viewport()->width()) << strWhere;
            EXPECT_GT(header->sectionSize(TransactionTableModel::ToAddress), 100) << strWhere;
        }
    }
    // The widest amount is the negative one (with its fee), in micro-coins.
    bool fFound = false;
    const QAbstractItemModel* proxy = view.tableView()->model();
    for (int row = 0; row < proxy->rowCount(); row++)
        fFound |= proxy->index(row, TransactionTableModel::Amount).data().toString().remove(QChar(0x2009)).startsWith("-12345678");
    EXPECT_TRUE(fFound);
}

namespace {

/** A plain delegate that counts how many cells were measured. */
class CountingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable int nMeasured = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        nMeasured++;
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

} // namespace

// A payment that comes into a long history is measured alone: its cells widen the columns when
// they are wider, and the rows already shown are not measured again for it.
TEST_F(HistoryGrowthTest, HistoryMeasuresOnlyTheRowsThatCome)
{
    TransactionView view;
    view.setModel(model.get());
    Fund(std::vector<CAmount>(60, 2 * COIN));
    ProcessEvents();
    view.resize(960, 400);
    view.show();
    Settle();
    QTableView* table = view.tableView();
    ASSERT_GE(table->model()->rowCount(), 60);
    CountingDelegate* counter = new CountingDelegate(table);
    table->setItemDelegate(counter);
    const int nAmountWidth = table->horizontalHeader()->sectionSize(TransactionTableModel::Amount);

    // Wider than every amount before it.
    counter->nMeasured = 0;
    Fund({1234567 * COIN + 12345678});
    ProcessEvents();
    Settle();
    ExpectColumnsWhole(table, {TransactionTableModel::Date, TransactionTableModel::Amount}, "after a wider payment");
    EXPECT_GT(table->horizontalHeader()->sectionSize(TransactionTableModel::Amount), nAmountWidth);
    // Painting measures nothing either; what was measured is the new row's cells, not the table's.
    table->viewport()->repaint();
    EXPECT_LE(counter->nMeasured, 8);
    EXPECT_GT(counter->nMeasured, 0);

    // Another unit changes every amount: the columns are measured as a whole, and fit again.
    options->setDisplayUnit(NorvaneUnits::UNIT_MICRO);
    Settle();
    ExpectColumnsWhole(table, {TransactionTableModel::Date, TransactionTableModel::Amount}, "in micro-coins");
}

TEST_F(ColumnWidthTest, CoinControlShowsWholeAmountsAndDates)
{
    for (bool fTree : {false, true}) {
        for (int nUnit : UNITS) {
            options->setDisplayUnit(nUnit);
            CoinControlDialog dialog;
            if (fTree) dialog.findChild<QRadioButton*>("radioTreeMode")->click();
            dialog.setModel(model.get());
            QTreeWidget* tree = dialog.findChild<CoinControlTreeWidget*>();
            ASSERT_NE(nullptr, tree);
            tree->expandAll();
            dialog.show();
            for (int nWidth : WIDTHS) {
                dialog.resize(nWidth, 500);
                Settle();
                const std::string strWhere = std::string(fTree ? "tree" : "list") + ", " + NorvaneUnits::name(nUnit).toStdString() +
                                             " at " + std::to_string(nWidth) + " px";
                ExpectColumnsWhole(tree, {CoinControlDialog::COLUMN_AMOUNT, CoinControlDialog::COLUMN_DATE}, strWhere);
            }
        }
    }
}

// Coin control opens no larger than the screen, and where there is room its addresses are whole.
TEST_F(ColumnWidthTest, CoinControlFitsTheScreenAndShowsWholeAddresses)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool fTree : {false, true}) {
        CoinControlDialog dialog;
        if (fTree) dialog.findChild<QRadioButton*>("radioTreeMode")->click();
        dialog.setModel(model.get());
        EXPECT_LE(dialog.width(), avail.width());
        EXPECT_LE(dialog.height(), avail.height());
        QTreeWidget* tree = dialog.findChild<CoinControlTreeWidget*>();
        ASSERT_NE(nullptr, tree);
        tree->expandAll();
        dialog.show();
        for (int nWidth : WIDTHS) {
            dialog.resize(nWidth, 500);
            Settle();
            ExpectColumnsWhole(tree, {CoinControlDialog::COLUMN_ADDRESS},
                               std::string(fTree ? "tree" : "list") + " at " + std::to_string(nWidth) + " px");
        }
    }
}

// The label and the message share the room the date and amount leave: a label is not cut beside
// a message column that has room to spare.
TEST_F(ColumnWidthTest, RequestLabelsAreWholeBesideShortMessages)
{
    std::unique_ptr<ReceiveCoinsDialog> page(new ReceiveCoinsDialog());
    page->setModel(model.get());
    RecentRequestsTableModel* requests = model->getRecentRequestsTableModel();
    QTableView* table = page->findChild<QTableView*>("recentRequestsView");
    ASSERT_NE(nullptr, table);
    page->show();
    for (int i = 10; i < 13; i++) {
        SendCoinsRecipient rcp(QString::fromStdString(addrMine.ToString()),
                               QString("Request number %1").arg(i), COIN, i == 12 ? "thanks" : "");
        requests->addNewRequest(rcp);
    }
    for (int nWidth : WIDTHS) {
        page->resize(nWidth, 700);
        Settle();
        const std::string strWhere = "at " + std::to_string(nWidth) + " px";
        ExpectColumnsWhole(table, {RecentRequestsTableModel::Label, RecentRequestsTableModel::Message, RecentRequestsTableModel::Date,
                                   RecentRequestsTableModel::Amount},
                           strWhere);
        // Nothing beyond the view's width, which does not scroll sideways.
        int nTotal = 0;
        for (int nColumn = 0; nColumn < table->horizontalHeader()->count(); nColumn++)
            nTotal += table->columnWidth(nColumn);
        EXPECT_LE(nTotal, table->viewport()->width()) << strWhere;
    }
    // A long message beside them keeps half of the room at least, and so does the label column.
    SendCoinsRecipient rcp(QString::fromStdString(addrMine.ToString()), "Request number 13 for the corner shop", COIN,
                           QString("a message long enough to fill the column of messages ").repeated(4));
    requests->addNewRequest(rcp);
    page->resize(800, 700);
    Settle();
    const int nRoom = table->viewport()->width() - table->columnWidth(RecentRequestsTableModel::Date) -
                      table->columnWidth(RecentRequestsTableModel::Amount);
    EXPECT_GE(table->columnWidth(RecentRequestsTableModel::Message), nRoom / 2 - 1);
    EXPECT_GE(table->columnWidth(RecentRequestsTableModel::Label), std::min(nRoom / 2, table->horizontalHeader()->sectionSizeHint(RecentRequestsTableModel::Label)));
}

TEST_F(ColumnWidthTest, RequestTableShowsWholeAmountsAndDates)
{
    // A page of the wallet view, shown here as a window of its own, before it has a request:
    // the requests come while it is on screen, as the user makes them.
    std::unique_ptr<ReceiveCoinsDialog> page(new ReceiveCoinsDialog());
    page->setModel(model.get());
    RecentRequestsTableModel* requests = model->getRecentRequestsTableModel();
    ASSERT_EQ(0, requests->rowCount(QModelIndex()));
    QTableView* table = page->findChild<QTableView*>("recentRequestsView");
    ASSERT_NE(nullptr, table);
    page->show();
    page->resize(1280, 700);
    Settle();
    // Each new row wider than those before it, with nothing else changing on the page.
    int nRows = 0;
    for (CAmount nAmount : {CAmount(COIN), 1234567 * COIN + 67801910}) {
        SendCoinsRecipient rcp(QString::fromStdString(addrMine.ToString()), "for the shop", nAmount,
                               "a message long enough to fill the column of messages and then some more words");
        requests->addNewRequest(rcp);
        Settle();
        ASSERT_EQ(++nRows, requests->rowCount(QModelIndex()));
        ExpectColumnsWhole(table, {RecentRequestsTableModel::Date, RecentRequestsTableModel::Amount},
                           "row " + std::to_string(nRows) + " added at 1280 px");
    }
    for (int nUnit : UNITS) {
        options->setDisplayUnit(nUnit);
        for (int nWidth : WIDTHS) {
            page->resize(nWidth, 700);
            Settle();
            const std::string strWhere = NorvaneUnits::name(nUnit).toStdString() + " at " + std::to_string(nWidth) + " px";
            ExpectColumnsWhole(table, {RecentRequestsTableModel::Date, RecentRequestsTableModel::Amount}, strWhere);
        }
    }
}

namespace {
/** Whether the span of the widget (its own coordinates) is on screen whole, where it shows at all. */
::testing::AssertionResult SpanOnScreen(const QWidget* w, const QRect& span)
{
    const QRegion visible = w->visibleRegion();
    if (visible.isEmpty()) return ::testing::AssertionFailure() << "nothing of it is on screen";
    if (!QRegion(span).subtracted(visible).isEmpty())
        return ::testing::AssertionFailure() << "x " << span.left() << ".." << span.right() << " is not all on screen, "
                                             << visible.boundingRect().left() << ".." << visible.boundingRect().right() << " is";
    return ::testing::AssertionSuccess();
}
} // namespace

// The main window (menu, tab toolbar, status bar) on an 800 x 600 screen: a page scrolls where
// it needs more room, and what it shows of the overview's amounts, its recent transactions and
// the history is whole.
TEST_F(ColumnWidthTest, PagesScrollOnASmallScreen)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    ClientModel client(options.get());
    NorvaneGUI gui(style.get());
    gui.setClientModel(&client);
    ASSERT_TRUE(gui.addWallet(NorvaneGUI::DEFAULT_WALLET, model.get()));
    ASSERT_TRUE(gui.setCurrentWallet(NorvaneGUI::DEFAULT_WALLET));
    WalletFrame* frame = gui.findChild<WalletFrame*>();
    ASSERT_NE(nullptr, frame);
    WalletView& view = *frame->view(NorvaneGUI::DEFAULT_WALLET);
    ProcessEvents();
    gui.resize(800, 600);
    gui.show();
    Settle();
    EXPECT_LE(gui.minimumSizeHint().width(), 800);
    EXPECT_LE(gui.minimumSizeHint().height(), 600);
    ASSERT_NE(nullptr, gui.menuBar());
    EXPECT_TRUE(gui.menuBar()->isVisible());
    EXPECT_TRUE(gui.statusBar()->isVisible());
    EXPECT_TRUE(gui.findChild<QToolBar*>("tabsToolbar")->isVisible());
    // The status bar's indicators are all there at that width.
    for (const char* name : {"labelBlocksIcon", "labelConnectionsIcon", "labelNoticesIcon"}) {
        QWidget* indicator = gui.statusBar()->findChild<QWidget*>(name);
        ASSERT_NE(nullptr, indicator) << name;
        EXPECT_TRUE(gui.rect().contains(QRect(indicator->mapTo(&gui, QPoint(0, 0)), indicator->size()))) << name;
    }

    // With the mixing panel too (shown where mixing is offered): its parts stand at fixed places,
    // so the page stacks its columns where the panel and the recent transactions do not fit side
    // by side.
    QWidget* veilmix = view.overview()->findChild<QWidget*>("frameVeilmix");
    ASSERT_NE(nullptr, veilmix);
    for (const bool fVeilmix : {false, true})
    for (const auto& size : {QSize(800, 600), QSize(1280, 900)}) {
        const std::string strAt = std::string(fVeilmix ? " with" : " without") + " the mixing panel at " +
                                  std::to_string(size.width()) + "x" + std::to_string(size.height());
        veilmix->setVisible(fVeilmix);
        gui.resize(size);
        gui.gotoOverviewPage();
        Settle();
        if (fVeilmix) {
            EXPECT_GE(veilmix->width(), 460) << strAt;
            QListView* list = view.overview()->findChild<QListView*>("listTransactions");
            const QPoint atList = list->mapTo(view.overview(), QPoint(0, 0));
            const QPoint atPanel = veilmix->mapTo(view.overview(), QPoint(0, 0));
            // Side by side on the large screen, one under the other on the small one.
            if (size.width() >= 1280) EXPECT_GT(atList.x(), atPanel.x() + 460) << strAt;
            else EXPECT_GT(atList.y(), atPanel.y() + 300) << strAt;
        }
        ASSERT_EQ(gui.size(), size);
        ASSERT_EQ(view.currentPage(), view.overview());
        QScrollArea* area = qobject_cast<QScrollArea*>(view.currentWidget());
        ASSERT_NE(nullptr, area);
        // The page never reaches past the window sideways.
        EXPECT_LE(view.overview()->width(), area->viewport()->width()) << strAt;

        for (const char* name : {"labelBalance", "labelTotal"}) {
            QLabel* label = view.overview()->findChild<QLabel*>(name);
            ASSERT_NE(nullptr, label);
            area->ensureWidgetVisible(label);
            Settle();
            // The amounts are rich text: thin spaces among bold digits.
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            const int nNeed = (int)std::ceil(doc.idealWidth());
            ASSERT_GT(nNeed, label->fontMetrics().horizontalAdvance("0.00")) << name << strAt;
            EXPECT_LE(nNeed, label->contentsRect().width()) << name << strAt;
            QRect span = label->contentsRect();
            if (label->alignment() & Qt::AlignRight) span.setLeft(span.right() - nNeed + 1);
            else span.setWidth(nNeed);
            EXPECT_TRUE(SpanOnScreen(label, span)) << name << strAt;
        }

        QListView* list = view.overview()->findChild<QListView*>("listTransactions");
        ASSERT_NE(nullptr, list);
        ASSERT_GE(list->model()->rowCount(), 3);
        area->ensureWidgetVisible(list, 0, 0);
        Settle();
        for (int row = 0; row < list->model()->rowCount(); row++) {
            const QModelIndex index = list->model()->index(row, list->modelColumn());
            QStyleOptionViewItem opt;
            opt.initFrom(list->viewport());
            opt.font = list->font();
            opt.fontMetrics = QFontMetrics(opt.font);
            opt.rect = list->visualRect(index);
            const int nNeed = list->itemDelegate(index)->sizeHint(opt, index).width();
            // Date and amount side by side: more than the icon's place.
            EXPECT_GT(nNeed, 72 + 2 * opt.fontMetrics.horizontalAdvance("0000000")) << "row " << row << strAt;
            const QRect rect = list->visualRect(index);
            if (!list->viewport()->visibleRegion().intersects(rect)) continue;
            EXPECT_LE(rect.left() + nNeed, list->viewport()->width()) << "row " << row << strAt;
            EXPECT_TRUE(SpanOnScreen(list->viewport(), QRect(rect.left(), rect.top(), nNeed, rect.height()).intersected(
                                                                 list->viewport()->visibleRegion().boundingRect())))
                << "row " << row << strAt;
        }

        // The history fits: nothing of it scrolls sideways, and its amounts and dates are whole.
        gui.gotoHistoryPage();
        Settle();
        area = qobject_cast<QScrollArea*>(view.currentWidget());
        ASSERT_NE(nullptr, area);
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << strAt;
        TransactionView* history = view.findChild<TransactionView*>();
        ASSERT_NE(nullptr, history);
        ExpectColumnsWhole(history->tableView(), {TransactionTableModel::Date, TransactionTableModel::Amount}, "history" + strAt);
    }
    // As at shutdown: the window lets go of the models before they go.
    gui.removeAllWallets();
    gui.setClientModel(nullptr);
}
