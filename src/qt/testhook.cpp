#include "qt/testhook.h"

#include "util.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace TestHook {

namespace {

// A test reads a page or a view at a time; more than this is never needed and keeps a
// reply to a sane size.
const int MAX_ROWS = 500;
const int MAX_COLUMNS = 16;
// A line longer than this is no command of the test's: the connection is dropped.
const qint64 MAX_LINE = 1 << 20;

bool SegmentMatches(const QObject* obj, const QString& segment)
{
    return obj->objectName() == segment || QString(obj->metaObject()->className()) == segment;
}

/** obj matches the last segment and its ancestors the others, in order. */
bool PathMatches(const QObject* obj, const QStringList& segments)
{
    if (segments.isEmpty() || !SegmentMatches(obj, segments.last())) return false;
    int i = segments.size() - 2;
    for (const QObject* p = obj->parent(); p && i >= 0; p = p->parent()) {
        if (SegmentMatches(p, segments[i])) --i;
    }
    return i < 0;
}

QString WidgetText(QObject* obj);

/** The label a user reads on it: the text without its shortcut marks. */
QString Caption(QObject* obj)
{
    return WidgetText(obj).remove('&');
}

/**
 * The object at the path whose caption is strText (any, when empty), a visible widget before
 * a hidden one; null when none.
 */
QObject* Find(const QString& strPath, const QString& strText)
{
    const QStringList segments = strPath.split('/', Qt::SkipEmptyParts);
    QObject* hidden = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!PathMatches(w, segments)) continue;
        if (!strText.isEmpty() && Caption(w) != strText) continue;
        if (w->isVisible()) return w;
        if (!hidden) hidden = w;
    }
    if (hidden) return hidden;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QAction* a : top->findChildren<QAction*>()) {
            if (PathMatches(a, segments) && (strText.isEmpty() || Caption(a) == strText)) return a;
        }
    }
    return nullptr;
}

QString WidgetText(QObject* obj)
{
    if (auto* p = qobject_cast<QLabel*>(obj)) return p->text();
    if (auto* p = qobject_cast<QLineEdit*>(obj)) return p->text();
    if (auto* p = qobject_cast<QAbstractButton*>(obj)) return p->text();
    if (auto* p = qobject_cast<QTextEdit*>(obj)) return p->toPlainText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(obj)) return p->toPlainText();
    if (auto* p = qobject_cast<QComboBox*>(obj)) return p->currentText();
    if (auto* p = qobject_cast<QSpinBox*>(obj)) return QString::number(p->value());
    if (auto* p = qobject_cast<QAction*>(obj)) return p->text();
    if (auto* p = qobject_cast<QTabWidget*>(obj)) return p->tabText(p->currentIndex());
    return QString();
}

QJsonObject WindowInfo(QWidget* w)
{
    QJsonObject o;
    o["class"] = w->metaObject()->className();
    o["name"] = w->objectName();
    o["title"] = w->windowTitle();
    o["visible"] = w->isVisible();
    o["modal"] = w->isModal();
    o["winid"] = double(w->winId());
    o["width"] = w->width();
    o["height"] = w->height();
    return o;
}

QJsonObject Info(QObject* obj)
{
    QJsonObject o;
    o["class"] = obj->metaObject()->className();
    o["name"] = obj->objectName();
    o["text"] = WidgetText(obj);
    if (auto* a = qobject_cast<QAction*>(obj)) {
        o["enabled"] = a->isEnabled();
        o["visible"] = a->isVisible();
        o["checked"] = a->isChecked();
        return o;
    }
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w) return o;
    o["enabled"] = w->isEnabled();
    o["visible"] = w->isVisible();
    // The narrowest the widget's layout lets it be.
    o["min_width"] = std::max(w->minimumWidth(), w->minimumSizeHint().width());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) o["checked"] = b->isChecked();
    if (auto* l = qobject_cast<QLabel*>(w)) {
        o["pixmap"] = !l->pixmap(Qt::ReturnByValue).isNull();
    }
    o["window"] = WindowInfo(w->window());
    return o;
}

QJsonObject Rows(QAbstractItemView* view)
{
    QJsonObject o;
    QAbstractItemModel* model = view->model();
    QJsonArray rows;
    if (model) {
        o["count"] = model->rowCount();
        const int nRows = std::min(model->rowCount(), MAX_ROWS);
        const int nCols = std::min(model->columnCount(), MAX_COLUMNS);
        QJsonArray headers;
        for (int c = 0; c < nCols; ++c) headers.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        o["headers"] = headers;
        for (int r = 0; r < nRows; ++r) {
            QJsonArray cells;
            for (int c = 0; c < nCols; ++c) cells.append(model->index(r, c).data(Qt::DisplayRole).toString());
            rows.append(cells);
        }
    }
    o["rows"] = rows;
    return o;
}

bool SetValue(QObject* obj, const QJsonValue& value)
{
    if (auto* p = qobject_cast<QLineEdit*>(obj)) {
        p->setText(value.toString());
        return true;
    }
    if (auto* p = qobject_cast<QTextEdit*>(obj)) {
        p->setPlainText(value.toString());
        return true;
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(obj)) {
        p->setPlainText(value.toString());
        return true;
    }
    if (auto* p = qobject_cast<QAbstractButton*>(obj)) {
        if (!p->isCheckable()) return false;
        p->setChecked(value.toBool());
        return true;
    }
    if (auto* p = qobject_cast<QSpinBox*>(obj)) {
        p->setValue(value.toInt());
        return true;
    }
    if (auto* p = qobject_cast<QComboBox*>(obj)) {
        const int i = value.isDouble() ? value.toInt() : p->findText(value.toString());
        if (i < 0 || i >= p->count()) return false;
        p->setCurrentIndex(i);
        return true;
    }
    return false;
}

/** Whether the button shows a picture: an icon that loads, or an arrow. */
bool HasPicture(const QAbstractButton* b)
{
    if (const auto* tool = qobject_cast<const QToolButton*>(b)) {
        if (tool->arrowType() != Qt::NoArrow) return true;
    }
    const QSize size = b->iconSize().isValid() ? b->iconSize() : QSize(16, 16);
    return !b->icon().isNull() && !b->icon().pixmap(size).isNull();
}

/** Where the widget is, for a report: its class and name, and its named ancestors. */
QString Where(const QWidget* w)
{
    QStringList parts;
    for (const QObject* o = w; o; o = o->parent()) {
        if (!o->objectName().isEmpty() || o == w) parts.prepend(o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName());
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) break;
    }
    return QString(w->metaObject()->className()) + " " + parts.join('/');
}

/** The delegate's own reading of a cell, as it paints it. */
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
 * The part of rect (in w's coordinates, within w) that w's ancestors hide: a scroll area's
 * viewport or the window's edge. Only the rows of rect that show at all count, so a line
 * scrolled out of sight up or down is not taken as cut.
 */
bool HiddenSideways(const QWidget* w, const QRect& rect)
{
    const QRegion visible = w->visibleRegion();
    if (visible.isEmpty()) return false;
    const QRect band = visible.boundingRect();
    QRect shown = rect.intersected(w->rect());
    shown.setTop(std::max(shown.top(), band.top()));
    shown.setBottom(std::min(shown.bottom(), band.bottom()));
    if (shown.isEmpty()) return false;
    return !QRegion(shown).subtracted(visible).isEmpty();
}

/** The width of the viewport of the nearest scroll area around w; the window's without one. */
int ViewportWidthAround(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p)) return area->viewport()->width();
        if (p->isWindow()) return p->width();
    }
    return w->width();
}

/** Whether any part of the widget is on screen, inside its window. */
bool OnScreen(const QWidget* w)
{
    return w->isVisible() && !w->visibleRegion().isEmpty();
}

/** The rectangle a text of nNeed px takes in the room by its alignment. */
QRect TextSpan(const QRect& room, int nNeed, Qt::Alignment align)
{
    QRect span = room;
    span.setWidth(std::min(nNeed, room.width()));
    if (align & Qt::AlignRight) {
        span.moveRight(room.right());
    } else if (align & Qt::AlignHCenter) {
        span.moveLeft(room.left() + (room.width() - span.width()) / 2);
    }
    return span;
}

/** The label's text laid out as the label lays it out: rich or plain, in its font. */
void LabelDocument(const QLabel* l, const QString& strShown, bool fRich, QTextDocument& doc)
{
    doc.setDefaultFont(l->font());
    doc.setDocumentMargin(0);
    if (fRich) {
        doc.setHtml(strShown);
    } else {
        doc.setPlainText(strShown);
    }
}

/**
 * What a user of the window could not read: visible push and tool buttons with neither text nor
 * a picture; labels (plain or rich, on one line or wrapped) whose text does not fit in them or
 * that the page's scroll area or the window's edge cuts; cells of the visible rows of tables and
 * trees whose text the style shortens with an ellipsis, that lie beyond a view that cannot
 * scroll sideways, or that the view's surroundings cut; rows of list views narrower than their
 * delegate asks, or cut the same ways.
 */
QJsonObject Audit(QWidget* top)
{
    QJsonArray bare, labels, cells;
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->window() != top) continue;
        if (!qobject_cast<QPushButton*>(b) && !qobject_cast<QToolButton*>(b)) continue;
        if (b->text().trimmed().isEmpty() && !HasPicture(b)) bare.append(Where(b));
    }
    // Rounding in the text layout; a cut text misses a character or more.
    const int TOLERANCE = 2;
    for (QLabel* l : top->findChildren<QLabel*>()) {
        if (!OnScreen(l) || l->window() != top || l->text().isEmpty()) continue;
        if (!l->pixmap(Qt::ReturnByValue).isNull()) continue;
        const bool fRich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        // With a buddy a single "&" marks the shortcut and is not drawn.
        QString strShown = l->text();
        if (l->buddy() && !fRich) strShown.replace("&&", QChar(0x1)).remove('&').replace(QChar(0x1), "&");
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        int nNeed = 0;
        int nNeedHeight = 0;
        if (l->wordWrap()) {
            QTextDocument doc;
            LabelDocument(l, strShown, fRich, doc);
            doc.setTextWidth(room.width());
            nNeed = (int)std::ceil(doc.idealWidth());
            nNeedHeight = (int)std::ceil(doc.size().height());
        } else if (fRich) {
            QTextDocument doc;
            LabelDocument(l, strShown, fRich, doc);
            nNeed = (int)std::ceil(doc.idealWidth());
        } else {
            for (const QString& line : strShown.split('\n'))
                nNeed = std::max(nNeed, l->fontMetrics().horizontalAdvance(line));
        }
        const bool fCut = nNeed > room.width() + (fRich || l->wordWrap() ? TOLERANCE : 0);
        const bool fCutBelow = nNeedHeight > room.height() + TOLERANCE;
        // A text wider than the area it scrolls in (a whole block in the explorer) is read by
        // scrolling it; one that would fit is cut when the area shows only part of it.
        const QRect span = TextSpan(room, nNeed, l->alignment());
        const QRegion visible = l->visibleRegion();
        const bool fHidden = !visible.isEmpty() && span.width() <= ViewportWidthAround(l) && HiddenSideways(l, span);
        if (fCut || fCutBelow || fHidden) {
            QJsonObject o;
            o["where"] = Where(l);
            o["text"] = l->text();
            o["need"] = fCutBelow && !fCut ? nNeedHeight : nNeed;
            o["room"] = fCutBelow && !fCut ? room.height() : room.width();
            o["kind"] = fCut ? (l->wordWrap() ? "a word wider than the label" : "wider than the label")
                             : fCutBelow ? "taller than the label" : "out of view";
            labels.append(o);
        }
    }
    const CellOptions options;
    for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>()) {
        if (!OnScreen(view) || view->window() != top || !view->model()) continue;
        auto* list = qobject_cast<QListView*>(view);
        if (!qobject_cast<QTableView*>(view) && !qobject_cast<QTreeView*>(view) && !list) continue;
        // A combo box's popup list is not on screen while the window is shot.
        if (list && list->window() != top) continue;
        QAbstractItemModel* model = view->model();
        const int nMargin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        auto* tree = qobject_cast<QTreeView*>(view);
        // The rows on screen: top-level ones, and the children of expanded tree lines.
        std::vector<QModelIndex> vRows;
        std::vector<QModelIndex> vParents{QModelIndex()};
        while (!vParents.empty() && (int)vRows.size() < MAX_ROWS) {
            const QModelIndex parent = vParents.back();
            vParents.pop_back();
            for (int r = 0; r < model->rowCount(parent) && (int)vRows.size() < MAX_ROWS; ++r) {
                const QModelIndex row = model->index(r, list ? list->modelColumn() : 0, parent);
                if (tree && tree->isExpanded(row)) vParents.push_back(row);
                if (list && list->isRowHidden(r)) continue;
                const QRect rect = view->visualRect(row);
                if (rect.isValid() && rect.bottom() >= 0 && rect.top() < view->viewport()->height()) vRows.push_back(row);
            }
        }
        auto report = [&](const QModelIndex& index, const QString& strColumn, const QString& strText, int nNeed, int nRoom,
                          bool fBeyond, bool fHidden) {
            QJsonObject o;
            o["where"] = Where(view);
            o["column"] = strColumn;
            o["row"] = index.row();
            o["text"] = strText;
            o["need"] = nNeed;
            o["room"] = nRoom;
            o["beyond"] = fBeyond;
            o["hidden"] = fHidden;
            cells.append(o);
        };
        const bool fNoSideways = view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
        if (list) {
            // A list's delegate paints a row as it likes (the overview's recent transactions: a
            // date and an amount on one line); its size hint is the width the row needs.
            for (const QModelIndex& index : vRows) {
                const QStyleOptionViewItem opt = options.Of(view, index);
                const int nNeed = view->itemDelegate(index)->sizeHint(opt, index).width();
                const QRect rect = view->visualRect(index);
                const int nRoom = fNoSideways ? std::min(rect.width(), view->viewport()->width() - rect.left()) : rect.width();
                const bool fHidden = HiddenSideways(view->viewport(), QRect(rect.left(), rect.top(), nNeed, rect.height()));
                if (nNeed > nRoom || fHidden) {
                    QString strText = index.data(Qt::DisplayRole).toString();
                    report(index, "List", strText, nNeed, nRoom, nNeed > nRoom && fNoSideways, fHidden);
                }
            }
            continue;
        }
        for (const QModelIndex& row : vRows) {
            for (int c = 0; c < model->columnCount(row.parent()) && c < MAX_COLUMNS; ++c) {
                const QModelIndex index = row.sibling(row.row(), c);
                if (auto* t = qobject_cast<QTableView*>(view); t && t->isColumnHidden(c)) continue;
                if (tree && tree->isColumnHidden(c)) continue;
                const QStyleOptionViewItem opt = options.Of(view, index);
                if (opt.text.isEmpty()) continue;
                const QRect rectText = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
                const int nRoom = rectText.width() - 2 * nMargin;
                const int nNeed = QFontMetrics(opt.font).horizontalAdvance(opt.text);
                const bool fBeyond = fNoSideways && opt.rect.right() > view->viewport()->width();
                const bool fHidden = HiddenSideways(view->viewport(), TextSpan(rectText.adjusted(nMargin, 0, -nMargin, 0), nNeed,
                                                                               opt.displayAlignment));
                if (nNeed > nRoom || fBeyond || fHidden) {
                    report(index, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), opt.text, nNeed, nRoom,
                           fBeyond, fHidden);
                }
            }
        }
    }
    QJsonObject o;
    o["bare_buttons"] = bare;
    o["clipped_labels"] = labels;
    o["clipped_cells"] = cells;
    return o;
}

/**
 * Makes a tab current (by its caption without shortcut marks, or its page's object name) or
 * selects a whole row of an item view (by number, in the view's model), as a click on it would;
 * an error text, empty on success.
 */
QString Select(QObject* obj, const QJsonValue& value)
{
    if (auto* tabs = qobject_cast<QTabWidget*>(obj)) {
        const QString strTab = value.toString();
        for (int i = 0; i < tabs->count(); ++i) {
            if (QString(tabs->tabText(i)).remove('&') == strTab || tabs->widget(i)->objectName() == strTab) {
                tabs->setCurrentIndex(i);
                return QString();
            }
        }
        return "no tab " + strTab;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(obj)) {
        QAbstractItemModel* model = view->model();
        QItemSelectionModel* selection = view->selectionModel();
        if (!model || !selection || !value.isDouble()) return "no row to select";
        const int nRow = value.toInt();
        if (nRow < 0 || nRow >= model->rowCount()) return QString("no row %1 of %2").arg(nRow).arg(model->rowCount());
        const QModelIndex index = model->index(nRow, 0);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(index);
        return QString();
    }
    return "neither tabs nor an item view";
}

// The splash screen held by the test, and the finish start-up asked for meanwhile.
bool fSplashHeld = false;
std::function<void()> fnSplashFinish;

/** Runs fn once the reply in hand has gone out. */
void Later(QObject* obj, std::function<void(QObject*)> fn)
{
    QPointer<QObject> guard(obj);
    QTimer::singleShot(0, qApp, [guard, fn]() {
        if (guard) fn(guard.data());
    });
}

QJsonObject Handle(const QJsonObject& req)
{
    QJsonObject res;
    res["ok"] = true;
    const QString cmd = req["cmd"].toString();
    if (cmd == "holdsplash") {
        fSplashHeld = true;
        return res;
    }
    if (cmd == "releasesplash") {
        fSplashHeld = false;
        if (fnSplashFinish) {
            Later(qApp, [fnFinish = std::move(fnSplashFinish)](QObject*) { fnFinish(); });
            fnSplashFinish = nullptr;
        }
        return res;
    }
    if (cmd == "windows") {
        QJsonArray list;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) list.append(WindowInfo(w));
        }
        res["windows"] = list;
        return res;
    }
    const QString strPath = req["path"].toString();
    QObject* obj = Find(strPath, req["text"].toString());
    if (!obj) {
        res["ok"] = false;
        res["error"] = "no widget at " + strPath;
        return res;
    }
    if (cmd == "get") {
        res["widget"] = Info(obj);
    } else if (cmd == "raise") {
        // Brings the widget's window to the front and wholly onto its screen, so that the
        // screen holds every pixel of it.
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w) {
            res["ok"] = false;
            res["error"] = strPath + " is no widget";
            return res;
        }
        QWidget* top = w->window();
        if (QScreen* screen = top->screen()) {
            const QRect avail = screen->geometry();
            const QRect frame = top->frameGeometry();
            const int x = std::max(avail.left(), std::min(frame.left(), avail.right() - frame.width() + 1));
            const int y = std::max(avail.top(), std::min(frame.top(), avail.bottom() - frame.height() + 1));
            if (x != frame.left() || y != frame.top()) top->move(x, y);
        }
        top->raise();
    } else if (cmd == "audit") {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w) {
            res["ok"] = false;
            res["error"] = strPath + " is no widget";
        } else {
            res["audit"] = Audit(w->window());
        }
    } else if (cmd == "resize") {
        auto* w = qobject_cast<QWidget*>(obj);
        const int nWidth = req["width"].toInt(), nHeight = req["height"].toInt();
        if (!w || nWidth <= 0 || nHeight <= 0 || nWidth > 10000 || nHeight > 10000) {
            res["ok"] = false;
            res["error"] = "no widget at " + strPath + " or no sane size";
        } else {
            // Done before the answer, so that the next command sees the new layout.
            w->window()->resize(nWidth, nHeight);
            QCoreApplication::processEvents();
        }
    } else if (cmd == "rows") {
        auto* view = qobject_cast<QAbstractItemView*>(obj);
        if (!view) {
            res["ok"] = false;
            res["error"] = strPath + " is no item view";
        } else {
            res["view"] = Rows(view);
        }
    } else if (cmd == "set") {
        if (!SetValue(obj, req["value"])) {
            res["ok"] = false;
            res["error"] = strPath + " takes no such value";
        }
    } else if (cmd == "select") {
        const QString strError = Select(obj, req["value"]);
        if (!strError.isEmpty()) {
            res["ok"] = false;
            res["error"] = strPath + ": " + strError;
        }
    } else if (cmd == "property") {
        res["value"] = QJsonValue::fromVariant(obj->property(req["name"].toString().toLatin1().constData()));
    } else if (cmd == "setproperty") {
        const QByteArray name = req["name"].toString().toLatin1();
        QVariant value = req["value"].toVariant();
        const int i = obj->metaObject()->indexOfProperty(name.constData());
        if (i >= 0) value.convert(obj->metaObject()->property(i).userType());
        if (!obj->setProperty(name.constData(), value)) {
            res["ok"] = false;
            res["error"] = "cannot set " + QString(name) + " of " + strPath;
        }
    } else if (cmd == "click") {
        if (!qobject_cast<QAbstractButton*>(obj)) {
            res["ok"] = false;
            res["error"] = strPath + " is no button";
        } else {
            Later(obj, [](QObject* o) { static_cast<QAbstractButton*>(o)->click(); });
        }
    } else if (cmd == "trigger") {
        if (!qobject_cast<QAction*>(obj)) {
            res["ok"] = false;
            res["error"] = strPath + " is no action";
        } else {
            Later(obj, [](QObject* o) { static_cast<QAction*>(o)->trigger(); });
        }
    } else if (cmd == "invoke") {
        const QByteArray method = req["method"].toString().toLatin1();
        const QJsonArray args = req["args"].toArray();
        if (args.size() > 1) {
            res["ok"] = false;
            res["error"] = "at most one argument";
            return res;
        }
        const QString arg = args.isEmpty() ? QString() : args[0].toString();
        const bool fWithArg = !args.isEmpty();
        Later(obj, [method, arg, fWithArg](QObject* o) {
            if (fWithArg) {
                QMetaObject::invokeMethod(o, method.constData(), Qt::DirectConnection, Q_ARG(QString, arg));
            } else {
                QMetaObject::invokeMethod(o, method.constData(), Qt::DirectConnection);
            }
        });
    } else if (cmd == "key") {
        const QString key = req["key"].toString();
        int nKey = 0;
        if (key == "Return") nKey = Qt::Key_Return;
        if (key == "Escape") nKey = Qt::Key_Escape;
        if (!nKey || !qobject_cast<QWidget*>(obj)) {
            res["ok"] = false;
            res["error"] = "no such key or no widget: " + key;
        } else {
            Later(obj, [nKey](QObject* o) {
                QKeyEvent press(QEvent::KeyPress, nKey, Qt::NoModifier);
                QCoreApplication::sendEvent(o, &press);
                QKeyEvent release(QEvent::KeyRelease, nKey, Qt::NoModifier);
                QCoreApplication::sendEvent(o, &release);
            });
        }
    } else {
        res["ok"] = false;
        res["error"] = "unknown command " + cmd;
    }
    return res;
}

void Serve(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty()) continue;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
        QJsonObject res;
        if (!doc.isObject()) {
            res["ok"] = false;
            res["error"] = "not a JSON object: " + err.errorString();
        } else {
            res = Handle(doc.object());
        }
        socket->write(QJsonDocument(res).toJson(QJsonDocument::Compact) + "\n");
        socket->flush();
    }
    if (socket->bytesAvailable() > MAX_LINE) socket->abort();
}

} // namespace

void Install()
{
    const QString strPath = qEnvironmentVariable("TOLVA_QT_TEST_HOOK");
    if (strPath.isEmpty()) return;
    // Whoever reaches the socket can spend from the wallet as its user could: never on a
    // network whose coins are worth anything, and never through a file that is already there.
    if (!GetBoolArg("-regtest", false)) {
        qWarning("test hook: only on the regression-test network (-regtest on the command line)");
        return;
    }
    auto* server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(strPath)) {
        qWarning("test hook: cannot listen on %s: %s", qPrintable(strPath), qPrintable(server->errorString()));
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server]() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() { Serve(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void FinishSplash(std::function<void()> fnFinish)
{
    if (fSplashHeld) {
        fnSplashFinish = std::move(fnFinish);
    } else {
        fnFinish();
    }
}

} // namespace TestHook
