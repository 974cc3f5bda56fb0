#include "qt/guiutil.h"

#include "qt/norvaneaddressvalidator.h"
#include "qt/norvaneunits.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsrecipient.h"

#include "base58.h"
#include "chainparamsbase.h"
#include "policy.h"
#include "primitives/transaction.h"
#include "script/standard.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleValidator>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPoint>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTableView>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <unistd.h>

// The resource files compiled into the library; each must be registered before its paths resolve.
static void InitCompiledResources()
{
    Q_INIT_RESOURCE(tolva_locale);
    Q_INIT_RESOURCE(tolva);
    Q_INIT_RESOURCE(tolva_window);
    Q_INIT_RESOURCE(tolva_console);
    Q_INIT_RESOURCE(transactionview);
}

namespace GUIUtil
{
void initResources()
{
    InitCompiledResources();
}

namespace
{
const char* const URI_SCHEME = "tolva";

// Texts of these helpers are translated under one context of their own.
QString Tr(const char* pszText)
{
    return QCoreApplication::translate("GUIUtil", pszText);
}

void OpenLocalFile(const boost::filesystem::path& path)
{
    if (boost::filesystem::exists(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(GUIUtil::boostPathToQString(path)));
    }
}
} // namespace

QString dateTimeStr(const QDateTime& date)
{
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') + date.toString("hh:mm");
}

QString dateTimeStr(qint64 nTime)
{
    return dateTimeStr(QDateTime::fromSecsSinceEpoch(static_cast<quint32>(nTime)));
}

QFont norvaneAddressFont()
{
    QFont font("Monospace");
    font.setStyleHint(QFont::Monospace);
    return font;
}

void setupAddressWidget(QValidatedLineEdit* widget, QWidget* parent)
{
    parent->setFocusProxy(widget);
    widget->setFont(norvaneAddressFont());
    // A valid main-network address, so that the example shows what a real one looks like.
    widget->setPlaceholderText(Tr("Enter a TLX address (e.g. %1)").arg(QStringLiteral("MGX9e2yqbKfjChxYm18VJjL2M5cS2UfUZe")));
    widget->setValidator(new NorvaneAddressEntryValidator(parent));
    widget->setCheckValidator(new NorvaneAddressCheckValidator(parent));
}

void setupAmountWidget(QLineEdit* widget, QWidget* parent)
{
    QDoubleValidator* amountValidator = new QDoubleValidator(parent);
    amountValidator->setDecimals(8);
    amountValidator->setBottom(0.0);
    widget->setValidator(amountValidator);
    widget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

bool parseNorvaneURI(const QUrl& uri, SendCoinsRecipient* out)
{
    if (!uri.isValid() || uri.scheme() != QLatin1String(URI_SCHEME)) return false;

    SendCoinsRecipient recipient;
    recipient.address = uri.path(QUrl::FullyDecoded);
    if (recipient.address.endsWith(QLatin1Char('/'))) recipient.address.chop(1);

    // Fully decoded, so that a label or message holding "&", "=", "%" or "#" reads back as it was
    // written by formatNorvaneURI.
    const QList<QPair<QString, QString>> vItems = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    for (const QPair<QString, QString>& item : vItems) {
        QString strKey = item.first;
        bool fRequired = false;
        if (strKey.startsWith(QLatin1String("req-"))) {
            strKey.remove(0, 4);
            fRequired = true;
        }

        if (strKey == QLatin1String("label")) {
            recipient.label = item.second;
        } else if (strKey == QLatin1String("message")) {
            recipient.message = item.second;
        } else if (strKey == QLatin1String("amount")) {
            if (!item.second.isEmpty()) {
                if (!NorvaneUnits::parse(NorvaneUnits::UNIT_TLX, item.second, &recipient.amount)) return false;
            }
        } else if (fRequired) {
            // The sender insists on something this wallet does not understand.
            return false;
        }
    }

    if (out) {
        out->address = recipient.address;
        out->label = recipient.label;
        out->amount = recipient.amount;
        out->message = recipient.message;
        out->authenticatedMerchant = recipient.authenticatedMerchant;
        out->nVersion = recipient.nVersion;
    }
    return true;
}

bool parseNorvaneURI(QString uri, SendCoinsRecipient* out)
{
    // "tolva://" would make the address the URL's host.
    const QString strSlashed = QString(URI_SCHEME) + QStringLiteral("://");
    if (uri.startsWith(strSlashed, Qt::CaseInsensitive)) {
        uri.replace(0, strSlashed.size(), QString(URI_SCHEME) + QLatin1Char(':'));
    }
    return parseNorvaneURI(QUrl(uri, QUrl::TolerantMode), out);
}

QString formatNorvaneURI(const SendCoinsRecipient& info)
{
    QString ret = QString(URI_SCHEME) + QLatin1Char(':') + info.address;
    int nItems = 0;

    if (info.amount != 0) {
        ret += QStringLiteral("?amount=%1").arg(NorvaneUnits::format(NorvaneUnits::UNIT_TLX, info.amount, false, NorvaneUnits::SEPARATORS_NONE));
        ++nItems;
    }
    if (!info.label.isEmpty()) {
        ret += QStringLiteral("%1label=%2").arg(nItems == 0 ? "?" : "&", QString::fromLatin1(QUrl::toPercentEncoding(info.label)));
        ++nItems;
    }
    if (!info.message.isEmpty()) {
        ret += QStringLiteral("%1message=%2").arg(nItems == 0 ? "?" : "&", QString::fromLatin1(QUrl::toPercentEncoding(info.message)));
        ++nItems;
    }
    return ret;
}

bool isDust(const QString& address, const CAmount& amount)
{
    CTxDestination dest = CNoDestination();
    // The decoder stops at a zero character; such a text is no address.
    if (!address.contains(QChar(0))) dest = CNorvaneAddress(address.toStdString()).Get();
    const CScript script = GetScriptForDestination(dest);
    return ::IsDust(CTxOut(amount, script));
}

QString HtmlEscape(const QString& str, bool fMultiLine)
{
    QString escaped = str.toHtmlEscaped();
    escaped = escaped.replace(QLatin1String(" "), QLatin1String("&nbsp;"));
    if (fMultiLine) {
        escaped = escaped.replace(QLatin1String("\n"), QLatin1String("<br>\n"));
    }
    return escaped;
}

QString HtmlEscape(const std::string& str, bool fMultiLine)
{
    return HtmlEscape(QString::fromStdString(str), fMultiLine);
}

void copyEntryData(QAbstractItemView* view, int column, int role)
{
    if (!view || !view->selectionModel()) return;
    const QModelIndexList vSelection = view->selectionModel()->selectedRows(column);
    if (!vSelection.isEmpty()) setClipboard(vSelection.at(0).data(role).toString());
}

QString filterSuffix(const QString& selectedFilter)
{
    static const QRegularExpression filterPattern(QRegularExpression::anchoredPattern(QStringLiteral(".* \\(\\*\\.(.*)[ \\)]")));
    const QRegularExpressionMatch match = filterPattern.match(selectedFilter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString addFilterSuffix(const QString& fileName, const QString& suffix)
{
    if (fileName.isEmpty() || suffix.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
    QString result = fileName;
    if (!result.endsWith(QLatin1Char('.'))) result += QLatin1Char('.');
    return result + suffix;
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut)
{
    QString selectedFilter;
    const QString result = QDir::toNativeSeparators(QFileDialog::getSaveFileName(parent, caption, saveFileStart(dir), filter, &selectedFilter));
    const QString strSuffix = filterSuffix(selectedFilter);
    if (selectedSuffixOut) *selectedSuffixOut = strSuffix;
    return addFilterSuffix(result, strSuffix);
}

QString saveFileStart(const QString& dir)
{
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir)) return dir;
    QString strFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (strFolder.isEmpty() || !QFileInfo(strFolder).isDir()) strFolder = QDir::homePath();
    if (dir.isEmpty()) return strFolder;
    return QDir(strFolder).filePath(dir);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut)
{
    const QString strDir = dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : dir;
    QString selectedFilter;
    const QString result = QDir::toNativeSeparators(QFileDialog::getOpenFileName(parent, caption, strDir, filter, &selectedFilter));
    if (selectedSuffixOut) *selectedSuffixOut = filterSuffix(selectedFilter);
    return result;
}

Qt::ConnectionType blockingGUIThreadConnection()
{
    if (QThread::currentThread() != qApp->thread()) return Qt::BlockingQueuedConnection;
    return Qt::DirectConnection;
}

void setClipboard(const QString& str)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(str, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(str, QClipboard::Selection);
}

bool checkPoint(const QPoint& p, const QWidget* w)
{
    const QWidget* atW = QApplication::widgetAt(w->mapToGlobal(p));
    if (!atW) return false;
    return atW->window() == w;
}

bool isObscured(QWidget* w)
{
    return !(checkPoint(QPoint(0, 0), w) && checkPoint(QPoint(w->width() - 1, 0), w) &&
             checkPoint(QPoint(0, w->height() - 1), w) && checkPoint(QPoint(w->width() - 1, w->height() - 1), w) &&
             checkPoint(QPoint(w->width() / 2, w->height() / 2), w));
}

void openDebugLogfile()
{
    OpenLocalFile(GetDataDir() / "debug.log");
}

void openConfigfile()
{
    OpenLocalFile(GetConfigFile());
}

void openMNConfigfile()
{
    OpenLocalFile(GetMasternodeConfigFile());
}

void showBackups()
{
    OpenLocalFile(GetDataDir() / "backups");
}

void saveWindowGeometry(const QString& strSetting, QWidget* parent)
{
    saveWindowGeometry(strSetting, parent->pos(), parent->size());
}

void saveWindowGeometry(const QString& strSetting, const QPoint& pos, const QSize& size)
{
    QSettings settings;
    settings.setValue(strSetting + "Pos", pos);
    settings.setValue(strSetting + "Size", size);
}

QRect placeOnScreen(const QRect& rect)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return rect;
    for (const QScreen* screen : screens)
        if (screen->availableGeometry().contains(rect)) return rect;
    const QScreen* best = QGuiApplication::primaryScreen();
    qint64 nBest = 0;
    for (const QScreen* screen : screens) {
        const QRect common = screen->availableGeometry().intersected(rect);
        const qint64 nArea = common.isEmpty() ? 0 : (qint64)common.width() * common.height();
        if (nArea > nBest) {
            nBest = nArea;
            best = screen;
        }
    }
    if (!best) best = screens.first();
    const QRect avail = best->availableGeometry();
    const QSize size = rect.size().boundedTo(avail.size());
    const int x = std::max(avail.left(), std::min(rect.left(), avail.right() + 1 - size.width()));
    const int y = std::max(avail.top(), std::min(rect.top(), avail.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

void keepOnScreen(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect placed = placeOnScreen(frame);
    if (placed == frame) return;
    // The frame's own parts (title bar, borders) stay as they are; the window gives way.
    const QSize extra = frame.size() - window->size();
    if (placed.size() != frame.size()) window->resize(placed.size() - extra);
    window->move(placed.topLeft());
}

void restoreWindowGeometry(const QString& strSetting, const QSize& defaultSize, QWidget* parent)
{
    QSettings settings;
    QPoint pos = settings.value(strSetting + "Pos").toPoint();
    QSize size = settings.value(strSetting + "Size", defaultSize).toSize();

    parent->resize(size);
    if (pos.x() == 0 && pos.y() == 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect screenRect = screen->geometry();
            pos.setX((screenRect.width() - parent->width()) / 2);
            pos.setY((screenRect.height() - parent->height()) / 2);
        }
    }
    // The screens may have changed since, and a place saved at a bad moment must not leave the
    // window's menu out of reach.
    const QRect placed = placeOnScreen(QRect(pos, parent->size()));
    if (placed.size() != parent->size()) parent->resize(placed.size());
    parent->move(placed.topLeft());
}

bool IsHeadless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void SubstituteFonts(const QString& language)
{
    Q_UNUSED(language);
}

boost::filesystem::path qstringToBoostPath(const QString& path)
{
    return boost::filesystem::path(path.toStdString());
}

QString boostPathToQString(const boost::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int size_thresholdIn, QObject* parent)
    : QObject(parent), size_threshold(size_thresholdIn)
{
}

bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* evt)
{
    if (evt->type() == QEvent::ToolTipChange) {
        QWidget* widget = qobject_cast<QWidget*>(obj);
        if (widget) {
            QString tooltip = widget->toolTip();
            if (tooltip.size() > size_threshold && !tooltip.startsWith(QLatin1String("<qt"))) {
                if (!Qt::mightBeRichText(tooltip)) {
                    tooltip = HtmlEscape(tooltip, true);
                }
                // Starts with "<qt" now, so setting it does not come back here for another pass.
                widget->setToolTip(QLatin1String("<qt style='white-space:pre'>") + tooltip + QLatin1String("</qt>"));
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, evt);
}

void fitColumnsToContents(QHeaderView* header, const QList<int>& fit, int stretch)
{
    header->setStretchLastSection(false);
    for (int nColumn : fit)
        header->setSectionResizeMode(nColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(stretch, QHeaderView::Stretch);
    // A changed value (another unit, a confirmation more) can be wider than the widest before;
    // the header measures only on a new layout. One measuring per turn of the event loop, however
    // many cells a refresh changes.
    QTimer* refit = new QTimer(header);
    refit->setSingleShot(true);
    refit->setInterval(0);
    // The header's own measuring slot, which is not public.
    QObject::connect(refit, SIGNAL(timeout()), header, SLOT(resizeSections()));
    QAbstractItemModel* model = header->model();
    if (!model) return;
    QObject::connect(model, &QAbstractItemModel::dataChanged, refit, [refit]() { refit->start(); });
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, refit, [refit]() { refit->start(); });
    // New rows (a request just made, a payment just in) may be the widest, and rows gone may
    // have been.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, refit, [refit]() { refit->start(); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, refit, [refit]() { refit->start(); });
    QObject::connect(model, &QAbstractItemModel::modelReset, refit, [refit]() { refit->start(); });
}

namespace {

/** The measuring behind fitColumnsToChangedRows; a child of the view's header, gone with it. */
class ChangedRowsColumnFitter : public QObject
{
public:
    ChangedRowsColumnFitter(QTableView* viewIn, const QList<int>& fitIn)
        : QObject(viewIn->horizontalHeader()), view(viewIn), fit(fitIn), timer(new QTimer(this))
    {
        // One measuring per turn of the event loop, however many signals a refresh sends.
        timer->setSingleShot(true);
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, this, &ChangedRowsColumnFitter::run);
        QAbstractItemModel* model = view->model();
        if (!model) return;
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
            shift(first, last - first + 1);
            rows(parent, first, last);
        });
        // Rows noted before others come or go are measured where they stand then.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
            shift(first, first - last - 1);
        });
        connect(model, &QAbstractItemModel::rowsMoved, this, [this]() { all(); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    if (!topLeft.isValid() || !bottomRight.isValid()) return all();
                    for (int nColumn : fit) {
                        if (nColumn >= topLeft.column() && nColumn <= bottomRight.column())
                            return rows(topLeft.parent(), topLeft.row(), bottomRight.row());
                    }
                });
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this]() { all(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this]() { all(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this]() { all(); });
        all();
    }

private:
    QTableView* const view;
    const QList<int> fit;
    QTimer* const timer;
    bool fAll = false;
    std::vector<std::pair<int, int>> vRows;

    void all()
    {
        fAll = true;
        vRows.clear();
        timer->start();
    }

    void rows(const QModelIndex& parent, int first, int last)
    {
        if (fAll || parent.isValid()) return;
        // Most of a table changing (another unit): measured as a whole, over the rows in view.
        if (last - first >= view->horizontalHeader()->resizeContentsPrecision()) return all();
        vRows.emplace_back(first, last);
        timer->start();
    }

    /** The noted rows after nCount rows come at nFirst (nCount > 0) or go from nFirst (nCount < 0). */
    void shift(int nFirst, int nCount)
    {
        auto move = [nFirst, nCount](int& row) {
            if (nCount > 0 && row >= nFirst)
                row += nCount;
            else if (nCount < 0 && row >= nFirst)
                row = std::max(nFirst, row + nCount);
        };
        for (std::pair<int, int>& range : vRows) {
            move(range.first);
            move(range.second);
        }
    }

    void run()
    {
        QHeaderView* header = view->horizontalHeader();
        QAbstractItemModel* model = view->model();
        if (!model) return;
        for (int nColumn : fit) {
            int nWidth;
            if (fAll) {
                // The table's own measuring, as its header would run it (public on the base class).
                const QAbstractItemView* base = view;
                nWidth = std::max(header->sectionSizeHint(nColumn), base->sizeHintForColumn(nColumn));
            } else {
                nWidth = header->sectionSize(nColumn);
                // As the table measures a cell for its columns: a grid line takes one pixel more.
                const int nGrid = view->showGrid() ? 1 : 0;
                for (const std::pair<int, int>& range : vRows) {
                    for (int row = range.first; row <= range.second && row < model->rowCount(); row++)
                        nWidth = std::max(nWidth, view->sizeHintForIndex(model->index(row, nColumn)).width() + nGrid);
                }
            }
            if (nWidth != header->sectionSize(nColumn)) header->resizeSection(nColumn, nWidth);
        }
        fAll = false;
        vRows.clear();
    }
};

} // namespace

void fitColumnsToChangedRows(QTableView* view, const QList<int>& fit, int stretch)
{
    QHeaderView* header = view->horizontalHeader();
    header->setStretchLastSection(false);
    // Sized here, not by the header, which would measure the rows in view again on every change.
    for (int nColumn : fit)
        header->setSectionResizeMode(nColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(stretch, QHeaderView::Stretch);
    new ChangedRowsColumnFitter(view, fit);
}

TableViewLastColumnResizingFixer::TableViewLastColumnResizingFixer(QTableView* table, int lastColMinimumWidth, int allColsMinimumWidth)
    : QObject(nullptr), pTableView(table), nLastColumnMinWidth(lastColMinimumWidth), nColumnMinWidth(allColsMinimumWidth)
{
    nColumnCount = pTableView->horizontalHeader()->count();
    nLastColumnIndex = nColumnCount - 1;
    nSecondToLastColumnIndex = nColumnCount - 2;
    pTableView->horizontalHeader()->setMinimumSectionSize(nColumnMinWidth);
    pTableView->horizontalHeader()->setSectionResizeMode(nSecondToLastColumnIndex, QHeaderView::Interactive);
    pTableView->horizontalHeader()->setSectionResizeMode(nLastColumnIndex, QHeaderView::Interactive);
    attachHeader();
}

void TableViewLastColumnResizingFixer::attachHeader()
{
    QHeaderView* header = pTableView->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &TableViewLastColumnResizingFixer::on_sectionResized);
    connect(header, &QHeaderView::geometriesChanged, this, &TableViewLastColumnResizingFixer::on_geometriesChanged);
}

void TableViewLastColumnResizingFixer::detachHeader()
{
    QHeaderView* header = pTableView->horizontalHeader();
    disconnect(header, &QHeaderView::sectionResized, this, &TableViewLastColumnResizingFixer::on_sectionResized);
    disconnect(header, &QHeaderView::geometriesChanged, this, &TableViewLastColumnResizingFixer::on_geometriesChanged);
}

void TableViewLastColumnResizingFixer::setColumnWidth(int nColumn, int nWidth)
{
    pTableView->setColumnWidth(nColumn, nWidth);
    pTableView->horizontalHeader()->resizeSection(nColumn, nWidth);
}

int TableViewLastColumnResizingFixer::totalColumnsWidth() const
{
    int nTotal = 0;
    for (int i = 0; i < nColumnCount; ++i) {
        nTotal += pTableView->horizontalHeader()->sectionSize(i);
    }
    return nTotal;
}

int TableViewLastColumnResizingFixer::availableWidth(int nColumn) const
{
    const int nHeaderWidth = pTableView->horizontalHeader()->width();
    if (nHeaderWidth <= 0) return nLastColumnMinWidth;
    const int nOthers = totalColumnsWidth() - pTableView->horizontalHeader()->sectionSize(nColumn);
    return std::max(nLastColumnMinWidth, nHeaderWidth - nOthers);
}

void TableViewLastColumnResizingFixer::fitColumns()
{
    // Our own resizes must not come back through the slots.
    detachHeader();
    setColumnWidth(nLastColumnIndex, availableWidth(nLastColumnIndex));
    attachHeader();

    if (totalColumnsWidth() > pTableView->horizontalHeader()->width()) {
        setColumnWidth(nSecondToLastColumnIndex, availableWidth(nSecondToLastColumnIndex));
    }
}

void TableViewLastColumnResizingFixer::stretchColumnWidth(int column)
{
    detachHeader();
    setColumnWidth(column, availableWidth(column));
    attachHeader();
}

void TableViewLastColumnResizingFixer::on_sectionResized(int logicalIndex, int oldSize, int newSize)
{
    Q_UNUSED(oldSize);
    fitColumns();
    const int nAvailable = availableWidth(logicalIndex);
    if (newSize > nAvailable) setColumnWidth(logicalIndex, nAvailable);
}

void TableViewLastColumnResizingFixer::on_geometriesChanged()
{
    if (totalColumnsWidth() != pTableView->horizontalHeader()->width()) {
        detachHeader();
        setColumnWidth(nSecondToLastColumnIndex, availableWidth(nSecondToLastColumnIndex));
        attachHeader();
    }
}

boost::filesystem::path GetAutostartFilePath()
{
    boost::filesystem::path dir;
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    if (!configHome.isEmpty()) {
        dir = boost::filesystem::path(configHome.toStdString()) / "autostart";
    } else if (!home.isEmpty()) {
        dir = boost::filesystem::path(home.toStdString()) / ".config" / "autostart";
    } else {
        return boost::filesystem::path();
    }
    return dir / "tolva.desktop";
}

bool GetStartOnSystemStartup()
{
    const boost::filesystem::path path = GetAutostartFilePath();
    if (path.empty()) return false;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.contains("Hidden") && line.contains("true")) return false;
    }
    return true;
}

bool FormatAutostartExec(const QByteArray& exePath, QByteArray& execOut)
{
    if (exePath.isEmpty()) return false;
    // Entries are UTF-8 text, and no escape keeps a control character in a quoted argument
    // unambiguous for every reader.
    if (QString::fromUtf8(exePath).toUtf8() != exePath) return false;
    for (const char c : exePath) {
        const unsigned char uc = static_cast<unsigned char>(c);
        if (uc < 0x20 || uc == 0x7f) return false;
    }

    // The argument is always quoted; inside the quotes these four take a backslash, and a
    // percent sign is doubled so that it is not read as a field code.
    QByteArray quoted("\"");
    for (const char c : exePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';

    // Values are unescaped as strings before the quoting is read, so every backslash is doubled.
    quoted.replace("\\", "\\\\");
    execOut = quoted + " -min";
    // Started at log-in the program must come up on the network it was switched on from.
    if (AreBaseParamsConfigured()) {
        if (BaseParams().NetworkID() == CBaseChainParams::TESTNET)
            execOut += " -testnet";
        else if (BaseParams().NetworkID() == CBaseChainParams::REGTEST)
            execOut += " -regtest";
    }
    return true;
}

bool WriteAutostartEntry(const QByteArray& exePath)
{
    QByteArray exec;
    if (!FormatAutostartExec(exePath, exec)) return false;

    const boost::filesystem::path path = GetAutostartFilePath();
    if (path.empty()) return false;
    boost::system::error_code ec;
    boost::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;

    // Written whole or not at all, so a crash never leaves half an entry.
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray content = QByteArray("[Desktop Entry]\n") + "Type=Application\n" + "Name=TLX\n" + "Exec=" + exec + "\n" +
                               "Terminal=false\n" + "Hidden=false\n";
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool SetStartOnSystemStartup(bool fAutoStart)
{
    if (!fAutoStart) {
        const boost::filesystem::path path = GetAutostartFilePath();
        if (path.empty()) return true;
        // A missing entry is already off; any other failure leaves it on.
        boost::system::error_code ec;
        boost::filesystem::remove(path, ec);
        return !ec;
    }

    char pszExePath[1024];
    const ssize_t nRead = readlink("/proc/self/exe", pszExePath, sizeof(pszExePath));
    // A full buffer may hold only the start of the path; starting that would run something else.
    if (nRead <= 0 || static_cast<size_t>(nRead) >= sizeof(pszExePath)) return false;
    return WriteAutostartEntry(QByteArray(pszExePath, static_cast<int>(nRead)));
}

bool isExternal(QString theme)
{
    if (theme.isEmpty()) return false;
    return theme != QLatin1String("default") && theme != QLatin1String("dark");
}

QString loadStyleSheet()
{
    QSettings settings;
    QString theme = settings.value("theme", "").toString();
    QString strFile;
    if (isExternal(theme)) {
        settings.setValue("fCSSexternal", true);
        strFile = boostPathToQString(GetDataDir()) + "/themes/" + theme + "/css/theme.css";
    } else {
        settings.setValue("fCSSexternal", false);
        if (theme.isEmpty()) {
            theme = QStringLiteral("default");
            settings.setValue("theme", theme);
        }
        strFile = QStringLiteral(":/css/") + theme;
    }

    QFile file(strFile);
    if (!file.open(QFile::ReadOnly)) return QString();
    const QByteArray content = file.readAll();
    return QString::fromLatin1(content.constData());
}

QString formatDurationStr(int secs)
{
    QStringList vParts;
    const int nDays = secs / 86400;
    const int nHours = (secs % 86400) / 3600;
    const int nMins = (secs % 3600) / 60;
    const int nSecs = secs % 60;

    if (nDays) vParts << Tr("%1 d").arg(nDays);
    if (nHours) vParts << Tr("%1 h").arg(nHours);
    if (nMins) vParts << Tr("%1 m").arg(nMins);
    if (nSecs || vParts.isEmpty()) vParts << Tr("%1 s").arg(nSecs);
    return vParts.join(QLatin1Char(' '));
}

QString formatServicesStr(quint64 mask)
{
    QStringList vNames;
    for (int i = 0; i < 8; ++i) {
        const quint64 nBit = quint64(1) << i;
        if (!(mask & nBit)) continue;
        switch (nBit) {
        case 1: vNames << Tr("NETWORK"); break;
        case 4:
        case 16: vNames << Tr("BLOOM"); break;
        default: vNames << QStringLiteral("%1[%2]").arg(Tr("UNKNOWN")).arg(nBit); break;
        }
    }
    if (vNames.isEmpty()) return Tr("None");
    return vNames.join(QStringLiteral(" & "));
}

QString formatPingTime(double dPingTime)
{
    if (dPingTime == 0) return Tr("N/A");
    return Tr("%1 ms").arg(QString::number(static_cast<int>(dPingTime * 1000), 10));
}

DHMSTableWidgetItem::DHMSTableWidgetItem(const qint64 seconds)
    : QTableWidgetItem(QString::fromUtf8(DurationToDHMS(seconds).c_str()), 0), nSeconds(seconds)
{
}

bool DHMSTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    const DHMSTableWidgetItem* pOther = dynamic_cast<const DHMSTableWidgetItem*>(&other);
    if (pOther) return nSeconds < pOther->nSeconds;
    return QTableWidgetItem::operator<(other);
}

void showProgressStep(QProgressDialog*& dialog, const QString& title, int nProgress)
{
    if (nProgress == 0) {
        dialog = new QProgressDialog(title, "", 0, 100);
        dialog->setObjectName("progressDialog");
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setCancelButton(nullptr);
        dialog->setAutoClose(false);
        dialog->setValue(0);
        dialog->show();
    } else if (nProgress == 100) {
        if (dialog) {
            dialog->close();
            dialog->deleteLater();
            dialog = nullptr;
        }
    } else if (dialog) {
        dialog->setValue(nProgress);
    }
}

} // namespace GUIUtil
