/*
 * Builds and updates the wallet page with balances, recent transactions and a mixing panel.
 * setupUi creates the widgets by hand, setWalletModel connects the models and loads the first
 * figures, and later signals run through setBalance, which stores the amounts, rewrites the labels
 * and refreshes the mixing progress. The list shows a filtered model drawn by TxViewDelegate,
 * whose size hint ColumnFlipper uses to decide whether the two columns fit side by side.
 * VeilmixStatus refreshes the panel when the block height differs from
 * VeilmixPool.nCachedStatusHeight, so setting that field to INT_MAX asks for a refresh.
 */
#include "qt/overviewpage.h"

#include "qt/clientmodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/veilmixconfig.h"
#include "qt/walletmodel.h"

#include "main.h"
#include "masternode-sync.h"
#include "shutdown.h"
#include "util.h"
#include "veilmix.h"
#include "wallet.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMetaObject>
#include <QStyleOptionViewItem>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

// The side of the icon square and also the row height, in pixels; paint, sizeHint and the list's
// minimum height share it.
#define DECORATION_SIZE 48
// The number of recent transactions: the filter's limit and the list's minimum height both come
// from it.
#define NUM_ITEMS 5

namespace {

// The time of the last status step of the mixing panel that was not skipped.
int64_t nLastVeilmixStatusMillis = 0;
// The completed instant locks at the last balance update.
int cachedTxLocks = 0;

const QColor COLOR_TEXT(51, 51, 51);

// The text is a placeholder until setBalance writes the first amounts. The parent owns the label,
// and its text can be selected with mouse or keyboard so that an amount can be copied.
QLabel* AmountLabel(QWidget* parent, const char* name, const QString& tip)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setCursor(Qt::IBeamCursor);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Thin spaces among the digits, a plain blank before the unit.
    label->setText(QString::fromUtf8("0.000\u2009000\u200900 NRV"));
    label->setToolTip(tip);
    return label;
}

QLabel* TextLabel(QWidget* parent, const char* name, const QString& text)
{
    QLabel* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The red label beside each of the three headings; showOutOfSyncWarning switches them together.
// The OverviewPage constructor sets their text again through its own tr.
QLabel* SyncLabel(QWidget* parent, const char* name, Qt::Alignment align, bool fWhatsThisCursor)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet("QLabel { color: red; }");
    label->setText(QWidget::tr("(out of sync)"));
    label->setToolTip(QWidget::tr("The displayed information may be out of date. Your wallet automatically synchronizes with the TLX network after a connection is established, but this process has not completed yet."));
    label->setAlignment(align | Qt::AlignVCenter);
    if (fWhatsThisCursor) label->setCursor(Qt::WhatsThisCursor);
    return label;
}

QFont Bold(QFont font)
{
    font.setBold(true);
    return font;
}

QFrame* Line(QWidget* parent, const char* name)
{
    QFrame* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

/**
 * Lays the page's two columns side by side where the page is wide enough for both, and one under
 * the other where it is not: a narrow window then scrolls the page down instead of cutting the
 * recent transactions off at its edge.
 */
class ColumnFlipper : public QObject
{
public:
    /** The page owns it and must delete it before its children (the list among them) go. */
    ColumnFlipper(QWidget* pageIn, QBoxLayout* columnsIn, QListView* listIn)
        : QObject(pageIn), page(pageIn), columns(columnsIn), list(listIn), listViewport(listIn->viewport())
    {
        // The page reports a new parent and its own resizes, the viewport reports paints. Until
        // the page gets a new parent, holder stays null and flip measures the page itself.
        page->installEventFilter(this);
        listViewport->installEventFilter(this);
    }

    bool eventFilter(QObject* obj, QEvent* event) override
    {
        // The room is what the page's holder (the scroll area's viewport) offers: the page
        // itself is never narrower than its minimum, which its direction decides.
        if (obj == page && event->type() == QEvent::ParentChange) {
            // The filter moves with the page: it is taken off the old holder and put on the new
            // one. A page that is itself a window has no holder.
            if (holder) holder->removeEventFilter(this);
            holder = page->isWindow() ? nullptr : page->parentWidget();
            if (holder) holder->installEventFilter(this);
        }
        if ((obj == page || obj == holder) && event->type() == QEvent::Resize) flip();
        // The rows change with the wallet: once painted, the next turn of the event loop sees
        // whether they still fit (not during the paint, which a new layout would disturb).
        // Compared by the pointer taken at the start: the list's own members are not to be called
        // from here, where events of its parts arrive also while they are being taken down.
        if (obj == listViewport && event->type() == QEvent::Paint && !fPending) {
            // One call is queued however many paints arrive before it runs. The mark is dropped
            // before flip, so that paints caused by a new layout can queue the next check; flip
            // changes nothing when its result is the same, which ends the round. Queuing on this
            // drops the call if the object is deleted first.
            fPending = true;
            QMetaObject::invokeMethod(this, [this]() { fPending = false; flip(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // First sets the list's minimum width, because the column sizes read afterwards depend on it,
    // then compares the width both columns need with the width on offer. Each setter is called
    // only on a difference, since a changed layout value leads to a new layout and more paints.
    void flip()
    {
        // Both are QPointers and turn null when their widget is destroyed, so a late call ends
        // here.
        if (!list || !listViewport) return;
        // The list is never narrower than its widest row (a date and an amount side by side):
        // where the page cannot give that much, it scrolls instead.
        int nRows = 0;
        if (QAbstractItemModel* model = list->model()) {
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, list->modelColumn());
                // The option is filled by hand because sizeHint measures its text with
                // option.font; without the list's font the widths could belong to another one.
                QStyleOptionViewItem opt;
                opt.initFrom(list->viewport());
                opt.font = list->font();
                opt.fontMetrics = QFontMetrics(opt.font);
                nRows = std::max(nRows, list->itemDelegate(index)->sizeHint(opt, index).width());
            }
        }
        const int nListMin = nRows > 0 ? nRows + 2 * list->frameWidth() : 0;
        if (list->minimumWidth() != nListMin) list->setMinimumWidth(nListMin);

        // Example: a spacing of 6, columns of at least 400 and 350 and margins of 9 on either side
        // need 6 + 400 + 350 + 18 = 774. A room of 774 puts them side by side, 773 stacks them.
        // The lower bounds of 0 guard against a negative spacing and an empty layout.
        int nNeed = std::max(0, columns->spacing()) * std::max(0, columns->count() - 1);
        for (int i = 0; i < columns->count(); ++i)
            nNeed += columns->itemAt(i)->minimumSize().width();
        if (QLayout* outer = page->layout()) nNeed += outer->contentsMargins().left() + outer->contentsMargins().right();
        const int nRoom = holder ? holder->width() : page->width();
        const QBoxLayout::Direction dir = nRoom >= nNeed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (columns->direction() != dir) columns->setDirection(dir);
    }

    QWidget* page;
    QBoxLayout* columns;
    QPointer<QListView> list;
    QPointer<QWidget> listViewport;
    QPointer<QWidget> holder;
    bool fPending = false;
};

/** The text with its fraction cut: from the first "." on, the unit's decimals and the point. */
QString CutFraction(QString text, int unit)
{
    // Cuts and does not round. With 8 decimals "2.50000000 X" has its point at index 1 and loses 9
    // characters, which leaves "2 X"; a text without a point is returned as it is.
    const int pos = text.indexOf('.');
    if (pos >= 0) text.remove(pos, NorvaneUnits::decimals(unit) + 1);
    return text;
}

} // namespace

// Each widget ends up with a parent that deletes it; the struct merely keeps pointers, valid as
// long as the page lives. ColumnFlipper comes last because it needs the finished columns and the
// list.
void Ui_OverviewPage::setupUi(QWidget* page)
{
    page->setObjectName("OverviewPage");
    page->setWindowTitle(QWidget::tr("Form"));
    page->resize(960, 615);
    QVBoxLayout* top = new QVBoxLayout(page);

    labelAlerts = new QLabel(page);
    labelAlerts->setObjectName("labelAlerts");
    labelAlerts->setVisible(false);
    labelAlerts->setWordWrap(true);
    labelAlerts->setMargin(3);
    labelAlerts->setStyleSheet("background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop:0 #F0D0A0, stop:1 #F8D488); color:#000000;");
    top->addWidget(labelAlerts);

    // ColumnFlipper switches the direction of this layout, so LeftToRight is just the start. Both
    // columns get stretch 1 and share spare space equally.
    QBoxLayout* columns = new QBoxLayout(QBoxLayout::LeftToRight);
    top->addLayout(columns);
    QVBoxLayout* left = new QVBoxLayout();
    QVBoxLayout* right = new QVBoxLayout();
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // Balances.
    frame = new QFrame(page);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    QVBoxLayout* vFrame = new QVBoxLayout(frame);
    QHBoxLayout* header = new QHBoxLayout();
    label_5 = TextLabel(frame, "label_5", QWidget::tr("Balances"));
    label_5->setFont(Bold(label_5->font()));
    header->addWidget(label_5);
    labelWalletStatus = SyncLabel(frame, "labelWalletStatus", Qt::AlignLeft, true);
    header->addWidget(labelWalletStatus);
    header->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vFrame->addLayout(header);
    // Grid columns: 0 for the captions, 1 for the wallet's own amounts, 2 for watch-only amounts,
    // 3 for a spacer that takes the remaining width. updateWatchOnlyLabels switches column 2
    // widget by widget, which is why it has a separate line above its total.
    QGridLayout* grid = new QGridLayout();
    grid->setSpacing(12);
    labelSpendable = TextLabel(frame, "labelSpendable", QWidget::tr("Spendable:"));
    labelSpendable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelWatchonly = TextLabel(frame, "labelWatchonly", QWidget::tr("Watch-only:"));
    labelWatchonly->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(labelSpendable, 0, 1);
    grid->addWidget(labelWatchonly, 0, 2);
    labelBalanceText = TextLabel(frame, "labelBalanceText", QWidget::tr("Available:"));
    labelBalance = AmountLabel(frame, "labelBalance", QWidget::tr("Your current spendable balance"));
    labelWatchAvailable = AmountLabel(frame, "labelWatchAvailable", QWidget::tr("Your current balance in watch-only addresses"));
    grid->addWidget(labelBalanceText, 1, 0);
    grid->addWidget(labelBalance, 1, 1);
    grid->addWidget(labelWatchAvailable, 1, 2);
    labelPendingText = TextLabel(frame, "labelPendingText", QWidget::tr("Pending:"));
    labelUnconfirmed = AmountLabel(frame, "labelUnconfirmed",
                                   QWidget::tr("Total of transactions that have yet to be confirmed, and do not yet count toward the spendable balance"));
    labelWatchPending = AmountLabel(frame, "labelWatchPending", QWidget::tr("Unconfirmed transactions to watch-only addresses"));
    grid->addWidget(labelPendingText, 2, 0);
    grid->addWidget(labelUnconfirmed, 2, 1);
    grid->addWidget(labelWatchPending, 2, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 3);
    labelImmatureText = TextLabel(frame, "labelImmatureText", QWidget::tr("Immature:"));
    labelImmature = AmountLabel(frame, "labelImmature", QWidget::tr("Staked or masternode rewards that has not yet matured"));
    labelWatchImmature = AmountLabel(frame, "labelWatchImmature",
                                     QWidget::tr("Staked or masternode rewards in watch-only addresses that has not yet matured"));
    grid->addWidget(labelImmatureText, 3, 0);
    grid->addWidget(labelImmature, 3, 1);
    grid->addWidget(labelWatchImmature, 3, 2);
    lineSpendableBalance = Line(frame, "lineSpendableBalance");
    lineWatchBalance = Line(frame, "lineWatchBalance");
    lineWatchBalance->setMinimumWidth(140);
    grid->addWidget(lineSpendableBalance, 4, 0, 1, 2);
    grid->addWidget(lineWatchBalance, 4, 2);
    labelTotalText = TextLabel(frame, "labelTotalText", QWidget::tr("Total:"));
    labelTotal = AmountLabel(frame, "labelTotal", QWidget::tr("Your current total balance"));
    labelWatchTotal = AmountLabel(frame, "labelWatchTotal", QWidget::tr("Current total balance in watch-only addresses"));
    grid->addWidget(labelTotalText, 5, 0);
    grid->addWidget(labelTotal, 5, 1);
    grid->addWidget(labelWatchTotal, 5, 2);
    vFrame->addLayout(grid);
    left->addWidget(frame);

    // The mixing panel, at fixed positions.
    frameVeilmix = new QFrame(page);
    frameVeilmix->setObjectName("frameVeilmix");
    frameVeilmix->setFrameShape(QFrame::StyledPanel);
    frameVeilmix->setFrameShadow(QFrame::Raised);
    // A frame without a layout does not grow around its children, so the height is given by hand;
    // the lowest buttons end at 310 + 28 = 338.
    frameVeilmix->setMinimumHeight(350);
    QWidget* headerBox = new QWidget(frameVeilmix);
    headerBox->setGeometry(10, 10, 431, 22);
    QHBoxLayout* vmHeader = new QHBoxLayout(headerBox);
    vmHeader->setContentsMargins(0, 0, 0, 0);
    label_2 = TextLabel(headerBox, "label_2", QWidget::tr("Veilmix"));
    label_2->setFont(Bold(label_2->font()));
    vmHeader->addWidget(label_2);
    labelVeilmixSyncStatus = SyncLabel(headerBox, "labelVeilmixSyncStatus", Qt::AlignLeft, false);
    vmHeader->addWidget(labelVeilmixSyncStatus);
    vmHeader->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QWidget* formBox = new QWidget(frameVeilmix);
    formBox->setGeometry(10, 40, 451, 161);
    QFormLayout* form = new QFormLayout(formBox);
    form->setHorizontalSpacing(11);
    form->setVerticalSpacing(12);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    VeilmixEnabled = TextLabel(formBox, "VeilmixEnabled", QWidget::tr("Enabled/Disabled"));
    form->addRow(TextLabel(formBox, "label_6", QWidget::tr("Status:")), VeilmixEnabled);
    VeilmixProgress = new QProgressBar(formBox);
    VeilmixProgress->setObjectName("VeilmixProgress");
    VeilmixProgress->setValue(0);
    VeilmixProgress->setMaximumWidth(154);
    form->addRow(TextLabel(formBox, "label_7", QWidget::tr("Completion:")), VeilmixProgress);
    labelAnonymizedText = TextLabel(formBox, "labelAnonymizedText", QWidget::tr("Veilmix Balance:"));
    labelAnonymized = TextLabel(formBox, "labelAnonymized", QWidget::tr("0 TLX"));
    labelAnonymized->setFont(Bold(labelAnonymized->font()));
    form->addRow(labelAnonymizedText, labelAnonymized);
    labelAmountRounds = TextLabel(formBox, "labelAmountRounds", QWidget::tr("0 TLX / 0 Rounds"));
    form->addRow(TextLabel(formBox, "label_8", QWidget::tr("Amount and Rounds:")), labelAmountRounds);
    labelSubmittedDenom = TextLabel(formBox, "labelSubmittedDenom", QWidget::tr("n/a"));
    labelSubmittedDenom->setToolTip(QWidget::tr("The denominations you submitted to the Masternode.<br>To mix, other users must submit the exact same denominations."));
    form->addRow(TextLabel(formBox, "label_9", QWidget::tr("Submitted Denom:")), labelSubmittedDenom);
    lineLastMessage = Line(frameVeilmix, "lineLastMessage");
    lineLastMessage->setGeometry(10, 200, 441, 16);
    VeilmixStatus = TextLabel(frameVeilmix, "VeilmixStatus", QWidget::tr("(Last Message)"));
    VeilmixStatus->setGeometry(10, 220, 451, 61);
    VeilmixStatus->setMinimumSize(288, 43);
    VeilmixStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    VeilmixStatus->setWordWrap(true);
    toggleVeilmix = new QPushButton(QWidget::tr("Start/Stop Mixing"), frameVeilmix);
    toggleVeilmix->setObjectName("toggleVeilmix");
    toggleVeilmix->setGeometry(120, 250, 221, 56);
    VeilmixAuto = new QPushButton(QWidget::tr("Try Mix"), frameVeilmix);
    VeilmixAuto->setObjectName("VeilmixAuto");
    VeilmixAuto->setGeometry(10, 310, 221, 28);
    VeilmixAuto->setToolTip(QWidget::tr("Try to manually submit a Veilmix request."));
    VeilmixReset = new QPushButton(QWidget::tr("Reset"), frameVeilmix);
    VeilmixReset->setObjectName("VeilmixReset");
    VeilmixReset->setGeometry(230, 310, 221, 28);
    VeilmixReset->setToolTip(QWidget::tr("Reset the current status of Veilmix (can interrupt Veilmix if it's in the process of Mixing, which can cost you money!)"));
    runAutoDenom = new QPushButton(frameVeilmix);
    runAutoDenom->setObjectName("runAutoDenom");
    runAutoDenom->setGeometry(251, 17, 1, 1);
    runAutoDenom->setFlat(true);
    runAutoDenom->setFocusPolicy(Qt::NoFocus);
    QPalette grey = runAutoDenom->palette();
    grey.setColor(QPalette::Button, QColor(240, 240, 240));
    runAutoDenom->setPalette(grey);
    // Its children stand at fixed places, outside any layout: the panel is as wide as they reach.
    int nVeilmixRight = 0;
    // Direct children only, as the positions of deeper ones are relative to their own parent.
    // right() is left + width - 1, hence the + 1: formBox and VeilmixStatus reach furthest, to 10
    // + 451 = 461, and the panel's minimum width becomes 471. A child created after this loop
    // would not be counted.
    for (QWidget* child : frameVeilmix->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        nVeilmixRight = std::max(nVeilmixRight, child->geometry().right() + 1);
    frameVeilmix->setMinimumWidth(nVeilmixRight + 10);
    left->addWidget(frameVeilmix);
    left->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Recent transactions.
    frame_2 = new QFrame(page);
    frame_2->setObjectName("frame_2");
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    QVBoxLayout* vFrame2 = new QVBoxLayout(frame_2);
    QHBoxLayout* txHeader = new QHBoxLayout();
    label_4 = TextLabel(frame_2, "label_4", QWidget::tr("Recent transactions"));
    label_4->setFont(Bold(label_4->font()));
    txHeader->addWidget(label_4);
    labelTransactionsStatus = SyncLabel(frame_2, "labelTransactionsStatus", Qt::AlignRight, true);
    txHeader->addWidget(labelTransactionsStatus);
    txHeader->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vFrame2->addLayout(txHeader);
    listTransactions = new QListView(frame_2);
    listTransactions->setObjectName("listTransactions");
    listTransactions->setStyleSheet("QListView { background: transparent; }");
    listTransactions->setFrameShape(QFrame::NoFrame);
    // No scroll bars: the constructor reserves the height of NUM_ITEMS rows, and ColumnFlipper
    // keeps the list at least as wide as its widest row.
    listTransactions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listTransactions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listTransactions->setSelectionMode(QAbstractItemView::NoSelection);
    vFrame2->addWidget(listTransactions);
    right->addWidget(frame_2);
    right->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    columnFlipper = new ColumnFlipper(page, columns, listTransactions);
}

// Draws a row in two lines to the right of the icon: date and amount on the upper one, address on
// the lower. The view uses the painter beyond this row, so its state is saved at the start and
// restored at the end.
void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();

    QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QRect& mainRect = option.rect;
    // For a 48 pixel row: (48 - 12) / 2 = 18, so the upper line covers 6 to 24 and the lower one
    // 24 to 42, with 6 pixels free above and below.
    const int halfheight = (mainRect.height() - 12) / 2;
    // Horizontal positions from the view's left edge.
    QRect decorationRect(16, mainRect.top(), DECORATION_SIZE, DECORATION_SIZE);
    // 72 is the icon's left edge 16 plus its width 48 plus a gap of 8; sizeHint uses the same 72
    // and must change with it.
    QRect amountRect(72, mainRect.top() + 6, mainRect.width() - 72, halfheight);
    QRect addressRect(72, mainRect.top() + 6 + halfheight, mainRect.width() - 56, halfheight);
    icon.paint(painter, decorationRect);

    QDateTime date = index.data(TransactionTableModel::DateRole).toDateTime();
    QString address = index.data(Qt::DisplayRole).toString();
    qint64 amount = index.data(TransactionTableModel::AmountRole).toLongLong();
    bool confirmed = index.data(TransactionTableModel::ConfirmedRole).toBool();
    QVariant value = index.data(Qt::ForegroundRole);
    QColor foreground = COLOR_TEXT;
    if (value.canConvert<QBrush>()) foreground = qvariant_cast<QBrush>(value).color();

    painter->setPen(foreground);
    QRect boundingRect;
    // drawText returns in boundingRect the area the address took up, which places the watch-only
    // icon 5 pixels behind it.
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, address, &boundingRect);

    if (index.data(TransactionTableModel::WatchonlyRole).toBool()) {
        QIcon iconWatchonly = qvariant_cast<QIcon>(index.data(TransactionTableModel::WatchonlyDecorationRole));
        QRect watchonlyRect(boundingRect.right() + 5, mainRect.top() + 6 + halfheight, 16, halfheight);
        iconWatchonly.paint(painter, watchonlyRect);
    }

    // The order matters: a negative amount is red even while unconfirmed, and grey is left for
    // unconfirmed amounts of zero or more. The brackets added below mark an unconfirmed amount of
    // either sign.
    if (amount < 0)
        foreground = QColor(255, 0, 0);
    else if (confirmed)
        foreground = COLOR_TEXT;
    else
        foreground = QColor(128, 128, 128);
    painter->setPen(foreground);
    QString amountText = NorvaneUnits::formatWithUnit(unit, amount, true, NorvaneUnits::SEPARATORS_ALWAYS);
    if (!confirmed) amountText = QString("[") + amountText + QString("]");
    // Date and amount share amountRect, one from the left edge and one from the right, so in a
    // list narrower than sizeHint they could run into each other.
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText);

    painter->setPen(COLOR_TEXT);
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::dateTimeStr(date));

    painter->restore();
}

QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As wide as the row's date and amount need side by side, as paint lays them out, so that a
    // narrower list can be told from one that shows them whole.
    const QFontMetrics fm(option.font);
    QString amountText = NorvaneUnits::formatWithUnit(unit, index.data(TransactionTableModel::AmountRole).toLongLong(), true,
                                                      NorvaneUnits::SEPARATORS_ALWAYS);
    if (!index.data(TransactionTableModel::ConfirmedRole).toBool()) amountText = QString("[") + amountText + QString("]");
    const QString dateText = GUIUtil::dateTimeStr(index.data(TransactionTableModel::DateRole).toDateTime());
    // Example: a date of 110 pixels, blanks of 8 and an amount of 130 give 72 + 110 + 8 + 130 =
    // 320. The amount text must be built exactly as in paint, brackets included. The address is
    // not counted, so a long one does not widen the list.
    const int nWidth = 72 + fm.horizontalAdvance(dateText) + fm.horizontalAdvance(QStringLiteral("  ")) + fm.horizontalAdvance(amountText);
    return QSize(nWidth, DECORATION_SIZE);
}

OverviewPage::OverviewPage(QWidget* parent) : QWidget(parent), ui(new Ui_OverviewPage), txdelegate(new TxViewDelegate(this))
{
    ui->setupUi(this);
    ui->frameVeilmix->setVisible(false);

    ui->listTransactions->setItemDelegate(txdelegate);
    ui->listTransactions->setIconSize(QSize(DECORATION_SIZE, DECORATION_SIZE));
    // 5 * (48 + 2) = 250 pixels: five rows of icon height with 2 spare pixels each.
    ui->listTransactions->setMinimumHeight(NUM_ITEMS * (DECORATION_SIZE + 2));
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(ui->listTransactions, &QListView::clicked, this, &OverviewPage::handleTransactionClicked);

    const QString strOutOfSync = "(" + tr("out of sync") + ")";
    ui->labelWalletStatus->setText(strOutOfSync);
    ui->labelVeilmixSyncStatus->setText(strOutOfSync);
    ui->labelTransactionsStatus->setText(strOutOfSync);
    showOutOfSyncWarning(true);
}

// columnFlipper goes first, then the struct of pointers; the widgets themselves are children of
// the page and go with the base class destructor.
OverviewPage::~OverviewPage()
{
    // Its filter watches the list's parts, which the page's children take down after this.
    delete ui->columnFlipper;
    ui->columnFlipper = nullptr;
    delete ui;
}

// The list shows the filter, so the clicked index belongs to the filter and is mapped to the
// transaction table before it is announced. Before a wallet model is set there is no filter and no
// signal.
void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    if (filter) Q_EMIT transactionClicked(filter->mapToSource(index));
}

// The amounts are kept so that updateDisplayUnit can write them again in another unit without
// asking the wallet. They are stored before updateVeilmixProgress is called, because it reads
// currentBalance and currentAnonymizedBalance.
void OverviewPage::setBalance(const CAmount& balance, const CAmount& unconfirmedBalance, const CAmount& immatureBalance,
                              const CAmount& anonymizedBalance, const CAmount& watchOnlyBalance,
                              const CAmount& watchUnconfBalance, const CAmount& watchImmatureBalance)
{
    currentBalance = balance;
    currentUnconfirmedBalance = unconfirmedBalance;
    currentImmatureBalance = immatureBalance;
    currentAnonymizedBalance = anonymizedBalance;
    currentWatchOnlyBalance = watchOnlyBalance;
    currentWatchUnconfBalance = watchUnconfBalance;
    currentWatchImmatureBalance = watchImmatureBalance;

    auto text = [this](CAmount nAmount) {
        return NorvaneUnits::floorHtmlWithUnit(nDisplayUnit, nAmount, false, NorvaneUnits::SEPARATORS_ALWAYS);
    };
    ui->labelBalance->setText(text(balance));
    ui->labelUnconfirmed->setText(text(unconfirmedBalance));
    ui->labelImmature->setText(text(immatureBalance));
    ui->labelAnonymized->setText(text(anonymizedBalance));
    ui->labelTotal->setText(text(balance + unconfirmedBalance));
    ui->labelWatchAvailable->setText(text(watchOnlyBalance));
    ui->labelWatchPending->setText(text(watchUnconfBalance));
    ui->labelWatchImmature->setText(text(watchImmatureBalance));
    ui->labelWatchTotal->setText(text(watchOnlyBalance + watchUnconfBalance + watchImmatureBalance));

    // The immature row only when there is something immature, in either column.
    const bool showImmature = immatureBalance != 0 || watchImmatureBalance != 0;
    const bool showWatchOnlyImmature = watchImmatureBalance != 0;
    // With nothing immature of its own but 5 in watch-only, the caption and the zero in the
    // wallet's own column appear too, so the row is complete; with 5 and 0 the watch-only cell
    // stays hidden.
    ui->labelImmature->setVisible(showImmature);
    ui->labelImmatureText->setVisible(showImmature);
    ui->labelWatchImmature->setVisible(showWatchOnlyImmature);

    updateVeilmixProgress();

    const int nTxLocks = CompletedTxLockCount();
    if (cachedTxLocks != nTxLocks) {
        cachedTxLocks = nTxLocks;
        ui->listTransactions->update();
    }
}

void OverviewPage::updateWatchOnlyLabels(bool showWatchOnly)
{
    ui->labelSpendable->setVisible(showWatchOnly);
    ui->labelWatchonly->setVisible(showWatchOnly);
    ui->lineWatchBalance->setVisible(showWatchOnly);
    ui->labelWatchAvailable->setVisible(showWatchOnly);
    ui->labelWatchPending->setVisible(showWatchOnly);
    ui->labelWatchTotal->setVisible(showWatchOnly);

    if (!showWatchOnly) {
        // Hidden here, but not shown again in the other branch: that depends on the amount and is
        // left to setBalance.
        ui->labelWatchImmature->hide();
    } else {
        ui->labelBalance->setIndent(20);
        ui->labelUnconfirmed->setIndent(20);
        ui->labelImmature->setIndent(20);
        ui->labelTotal->setIndent(20);
    }
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model) {
        connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
        // The signal reports later changes; the present warnings are fetched once by hand. A null
        // model is stored and connects nothing.
        updateAlerts(model->getStatusBarWarnings());
    }
}

// walletModel is set first since setBalance reaches updateVeilmixProgress, which reads it. Call it
// once with a model: another call would build a second filter and connect the buttons again.
void OverviewPage::setWalletModel(WalletModel* model)
{
    walletModel = model;
    if (model && model->getOptionsModel()) {
        filter = new TransactionFilterProxy(this);
        filter->setSourceModel(model->getTransactionTableModel());
        filter->setLimit(NUM_ITEMS);
        filter->setDynamicSortFilter(true);
        // The edit role is used in place of the displayed text, whose order would depend on the
        // date format. Sorting is newest first, so that the few rows the limit lets through are
        // the latest.
        filter->setSortRole(Qt::EditRole);
        filter->setShowInactive(false);
        filter->sort(TransactionTableModel::Date, Qt::DescendingOrder);

        ui->listTransactions->setModel(filter);
        // setModelColumn ignores a column the current model lacks, so the model is set first. The
        // delegate and ColumnFlipper work with the indexes of this column.
        ui->listTransactions->setModelColumn(TransactionTableModel::ToAddress);

        setBalance(model->getBalance(), model->getUnconfirmedBalance(), model->getImmatureBalance(),
                   model->getAnonymizedBalance(), model->getWatchBalance(), model->getWatchUnconfirmedBalance(),
                   model->getWatchImmatureBalance());
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &OverviewPage::updateDisplayUnit);

        connect(ui->VeilmixAuto, &QPushButton::clicked, this, &OverviewPage::VeilmixAuto);
        connect(ui->VeilmixReset, &QPushButton::clicked, this, &OverviewPage::VeilmixReset);
        connect(ui->toggleVeilmix, &QPushButton::clicked, this, &OverviewPage::toggleVeilmix);

        // Runs after setBalance, which may have shown the watch-only immature amount; without
        // watch-only addresses that label is hidden again here.
        updateWatchOnlyLabels(model->haveWatchOnly());
        connect(model, &WalletModel::notifyWatchonlyChanged, this, &OverviewPage::updateWatchOnlyLabels);
    }

    // The list and the labels follow the display unit from the start.
    updateDisplayUnit();
}

// nDisplayUnit changes before setBalance, which formats with it. A currentBalance of -1 is taken
// as no balance received yet, so nothing is rewritten. The delegate keeps its own copy of the unit
// for paint and sizeHint, which has to be changed as well.
void OverviewPage::updateDisplayUnit()
{
    if (walletModel && walletModel->getOptionsModel()) {
        nDisplayUnit = walletModel->getOptionsModel()->getDisplayUnit();
        if (currentBalance != -1)
            setBalance(currentBalance, currentUnconfirmedBalance, currentImmatureBalance, currentAnonymizedBalance,
                       currentWatchOnlyBalance, currentWatchUnconfBalance, currentWatchImmatureBalance);
        txdelegate->unit = nDisplayUnit;
        ui->listTransactions->update();
    }
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelVeilmixSyncStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}

// isHidden tells whether the label itself was switched off; isVisible would also be false while
// the page is not on screen. One label is enough, as showOutOfSyncWarning sets the three together.
bool OverviewPage::isOutOfSyncWarningShown() const
{
    return !ui->labelWalletStatus->isHidden();
}

// nMax is the amount that counts as 100 percent; at zero or less there is no base to divide by, so
// default parts are returned. Example with nMax 1000, 800 denominated, 500 normalized, 250
// anonymized and 2 rounds: 80, 50 and 25 percent, weighted 1, 2 and 2 out of 5, give 16 + 20 + 10
// = 46.
OverviewPage::VeilmixProgressParts OverviewPage::veilmixProgressParts(CAmount nMax, CAmount nDenominated,
                                                                      CAmount nNormalizedAnonymized, CAmount nAnonymized,
                                                                      int nRounds)
{
    VeilmixProgressParts parts;
    if (nMax <= 0) return parts;
    auto percent = [nMax](CAmount nPart) {
        const float ratio = (float)nPart / (float)nMax;
        return ratio > 1 ? 100.0f : ratio * 100.0f;
    };
    parts.denominated = percent(nDenominated);
    parts.mixed = percent(nNormalizedAnonymized);
    parts.anonymized = percent(nAnonymized);

    const float r = (float)nRounds;
    // The weights are 1 for the denominated part, one per round for the mixed part and 2 for the
    // anonymized part, so w is nRounds + 3.
    const float w = (1 + r) + 2;
    float overall = std::ceil(parts.denominated / w * 100.0f) / 100.0f + std::ceil(r * parts.mixed / w * 100.0f) / 100.0f +
                    std::ceil(2 * parts.anonymized / w * 100.0f) / 100.0f;
    // Each share is rounded up to two decimals, so the sum can pass 100: with 3 rounds and the
    // three parts at 100 it is 16.67 + 50 + 33.34 = 100.01.
    if (overall >= 100) overall = 100;
    parts.overall = overall;
    return parts;
}

// Does nothing while the chain is not synced, during shutdown or without a wallet; the labels then
// keep their last content.
void OverviewPage::updateVeilmixProgress()
{
    if (!masternodeSync.IsBlockchainSynced() || ShutdownRequested() || !pwalletMain || !walletModel) return;

    const CAmount nMaxToAnonymize = (CAmount)nAnonymizeTLXAmount * COIN;
    const QString strAmount = NorvaneUnits::formatHtmlWithUnit(nDisplayUnit, nMaxToAnonymize, false, NorvaneUnits::SEPARATORS_ALWAYS);
    const QString strRounds = tr("%n Rounds", "", nVeilmixRounds);

    if (currentBalance == 0) {
        ui->VeilmixProgress->setValue(0);
        ui->VeilmixProgress->setToolTip(tr("No inputs detected"));
        ui->labelAmountRounds->setText(CutFraction(strAmount, nDisplayUnit) + " / " + strRounds);
        ui->labelAmountRounds->setToolTip(tr("No inputs detected"));
        return;
    }

    // The figures the wallet model keeps and took with the balances: no walk over every coin here.
    const WalletFigures::Figures figures = walletModel->getKeptFigures();
    const CAmount nDenominatedConfirmed = figures.nDenominatedConfirmed;
    const CAmount nDenominatedUnconfirmed = figures.nDenominatedUnconfirmed;
    const CAmount nAnonymizable = figures.nAnonymizable;
    const CAmount nNormalizedAnonymized = figures.nNormalizedAnonymized;
    const double dAverageRounds = figures.dAverageRounds;

    // The amount that can take part, capped at the target. With 600 anonymizable, 300 anonymized
    // and 100 denominated but unconfirmed the sum is 1000: a target of 800 cuts it to 800 and
    // leads to the first branch below, a target of 2000 leaves 1000 and leads to the red text.
    CAmount nMax = nAnonymizable + currentAnonymizedBalance + nDenominatedUnconfirmed;
    if (nMax > nMaxToAnonymize) nMax = nMaxToAnonymize;
    if (nMax == 0) return;

    if (nMax >= nMaxToAnonymize) {
        ui->labelAmountRounds->setToolTip(tr("Found enough compatible inputs to anonymize %1").arg(strAmount));
        ui->labelAmountRounds->setText(CutFraction(strAmount, nDisplayUnit) + " / " + strRounds);
    } else {
        const QString strMax = NorvaneUnits::formatHtmlWithUnit(nDisplayUnit, nMax, false, NorvaneUnits::SEPARATORS_ALWAYS);
        ui->labelAmountRounds->setToolTip(tr("Not enough compatible inputs to anonymize <span style='color:red;'>%1</span>,<br>"
                                             "will anonymize <span style='color:red;'>%2</span> instead")
                                              .arg(strAmount)
                                              .arg(strMax));
        // The tilde tells that the figure is approximate because its fraction was cut; for a unit
        // with factor 1 it is left out.
        ui->labelAmountRounds->setText("<span style='color:red;'>" +
                                       QString(NorvaneUnits::factor(nDisplayUnit) == 1 ? "" : "~") +
                                       CutFraction(strMax, nDisplayUnit) + " / " + strRounds + "</span>");
    }

    const VeilmixProgressParts parts = veilmixProgressParts(nMax, nDenominatedConfirmed + nDenominatedUnconfirmed,
                                                            nNormalizedAnonymized, currentAnonymizedBalance, nVeilmixRounds);
    // The bar gets the whole percent, 46.9 as 46; the tooltip keeps the decimals.
    ui->VeilmixProgress->setValue((int)parts.overall);
    ui->VeilmixProgress->setToolTip("<b>" + tr("Overall progress") + ": " + QString::number(parts.overall) + "%</b><br/>" +
                                    tr("Denominated") + ": " + QString::number(parts.denominated) + "%<br/>" +
                                    tr("Mixed") + ": " + QString::number(parts.mixed) + "%<br/>" + tr("Anonymized") + ": " +
                                    QString::number(parts.anonymized) + "%<br/>" +
                                    tr("Denominated inputs have %1 of %n rounds on average", "", nVeilmixRounds)
                                        .arg(QString::number(dAverageRounds)));
}

void OverviewPage::VeilmixStatus()
{
    int nHeight;
    {
        // Tries the lock and gives up if it is taken, so the GUI does not wait for cs_main; a
        // later call makes up for it. The inner block releases the lock before the labels are
        // touched.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return;
        if (!chainActive.Tip()) return;
        nHeight = chainActive.Tip()->nHeight;
    }
    // With nHeight at 1000, nCached at 900 and 9 ms since the last step, 100 / 10 = 10 skips;
    // after 199 ms, 100 / 200 = 0 goes on. Integer division makes 2 the smallest quotient that
    // skips. An nCached of INT_MAX makes the difference negative, so a requested refresh is not
    // held back by a high block rate.
    const int nCached = VeilmixPool.nCachedStatusHeight;
    const int64_t nNow = GetTimeMillis();
    // Skip while blocks arrive faster than one a millisecond.
    if (((int64_t)nHeight - nCached) / (nNow - nLastVeilmixStatusMillis + 1) > 1) return;
    nLastVeilmixStatusMillis = nNow;

    if (!fEnableVeilmix) {
        if (nHeight != nCached) {
            VeilmixPool.nCachedStatusHeight = nHeight;
            updateVeilmixProgress();
            ui->VeilmixEnabled->setText(tr("Disabled"));
            ui->VeilmixStatus->setText("");
            ui->toggleVeilmix->setText(tr("Start Veilmix"));
        }
        return;
    }

    if (nHeight != nCached) {
        VeilmixPool.nCachedStatusHeight = nHeight;
        updateVeilmixProgress();
        ui->VeilmixEnabled->setText(tr("Enabled"));
    }
    const QString strStatus = tr("Last Veilmix message:\n") + QString::fromStdString(VeilmixPool.GetStatus());
    // Comparing first keeps an unchanged message from being written to the log at each call.
    if (strStatus != ui->VeilmixStatus->text()) {
        LogPrintf("Last Veilmix message: %s\n", strStatus.toStdString());
        ui->VeilmixStatus->setText(strStatus);
    }
    // The pool keeps no record of the denominations it submitted, so there are none to name.
    ui->labelSubmittedDenom->setText(tr("N/A"));
}

void OverviewPage::toggleVeilmix()
{
    QSettings settings;
    // The notice appears once per settings store: the key is written after it has been shown, and
    // resetting the options removes the key, which brings the notice back.
    if (settings.value("hasMixed").toString().isEmpty()) {
        GUIMessageBox::exec({QMessageBox::Information, tr("Veilmix"),
                             tr("If you don't want to see internal Veilmix fees/transactions select \"Most Common\" as Type on the \"Transactions\" tab."),
                             QMessageBox::Ok, this});
        settings.setValue("hasMixed", "hasMixed");
    }

    // Stopping is handled before the balance and lock checks, so it works with a small balance or
    // a locked wallet; those checks guard starting.
    if (fEnableVeilmix) {
        fEnableVeilmix = false;
        VeilmixPool.nCachedStatusHeight = INT_MAX;
        ui->toggleVeilmix->setText(tr("Start Veilmix"));
        VeilmixPool.UnlockCoins();
        return;
    }

    if ((float)currentBalance < 1490000000.0f) {
        GUIMessageBox::exec({QMessageBox::Warning, tr("Veilmix"),
                             tr("Veilmix requires at least %1 to use.")
                                 .arg(NorvaneUnits::formatWithUnit(nDisplayUnit, 1490000000, false, NorvaneUnits::SEPARATORS_STANDARD)),
                             QMessageBox::Ok, this});
        return;
    }

    if (walletModel && walletModel->getEncryptionStatus() == WalletModel::Locked) {
        // The unlock asked for here ends with this handler: the wallet goes back to the lock
        // state it had, rather than staying fully unlocked for as long as mixing runs.
        WalletModel::UnlockContext ctx(walletModel->requestUnlock(true));
        // fEnableVeilmix has not been switched on yet at this point, so a declined unlock leaves
        // mixing off.
        if (!ctx.isValid()) {
            VeilmixPool.nCachedStatusHeight = INT_MAX;
            GUIMessageBox::exec({QMessageBox::Warning, tr("Veilmix"),
                                 tr("Wallet is locked and user declined to unlock. Disabling Veilmix."), QMessageBox::Ok, this});
            if (fDebug) LogPrintf("Wallet is locked and user declined to unlock. Disabling Veilmix.\n");
            return;
        }
    }

    fEnableVeilmix = true;
    // INT_MAX differs from a real height, so the next VeilmixStatus that gets through rewrites the
    // labels without waiting for a new block.
    VeilmixPool.nCachedStatusHeight = INT_MAX;
    ui->toggleVeilmix->setText(tr("Stop Veilmix"));
    // An amount of 0 gives mixing no target, so the settings dialog is opened; mixing is already
    // switched on while that dialog is up.
    if (nAnonymizeTLXAmount == 0) {
        VeilmixConfig dlg(this);
        dlg.setModel(walletModel);
        dlg.exec();
    }
}

void OverviewPage::VeilmixAuto()
{
    // Runs one attempt directly from the click; fEnableVeilmix is not consulted here.
    VeilmixPool.DoAutomaticDenominating(false);
}

void OverviewPage::VeilmixReset()
{
    // The pool only tries its lock from here; saying it was reset when it was busy would be untrue.
    if (!VeilmixPool.Reset()) {
        GUIMessageBox::exec({QMessageBox::Warning, tr("Veilmix"), tr("Veilmix is busy; try the reset again in a moment."),
                             QMessageBox::Ok, this});
        return;
    }
    GUIMessageBox::exec({QMessageBox::Warning, tr("Veilmix"), tr("Veilmix was successfully reset."), QMessageBox::Ok, this});
}
