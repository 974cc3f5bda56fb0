#ifndef TOLVA_QT_GUIUTIL_H
#define TOLVA_QT_GUIUTIL_H

#include "amount.h"

#include <boost/filesystem/path.hpp>

#include <QByteArray>
#include <QList>
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTableWidgetItem>

#include <string>

class QValidatedLineEdit;
class SendCoinsRecipient;

QT_BEGIN_NAMESPACE
class QAbstractItemView;
class QDateTime;
class QFont;
class QHeaderView;
class QLineEdit;
class QPoint;
class QProgressDialog;
class QTableView;
class QUrl;
class QWidget;
QT_END_NAMESPACE

/**
 * Small helpers shared by the windows of the desktop interface. GUI thread only, except
 * blockingGUIThreadConnection, which exists to be called from other threads.
 */
namespace GUIUtil
{
/** Registers every picture, style sheet and catalogue of the program (again is harmless). */
void initResources();

/** The date in the system locale's short format, a blank and the time as "hh:mm". */
QString dateTimeStr(const QDateTime& datetime);
/** The same for seconds since 1970 (taken as unsigned 32 bits), in local time. */
QString dateTimeStr(qint64 nTime);

/** Fixed-pitch font for addresses. */
QFont norvaneAddressFont();

/**
 * Makes widget the parent's focus proxy with the address font, an example placeholder and the
 * two address validators (owned by parent).
 */
void setupAddressWidget(QValidatedLineEdit* widget, QWidget* parent);
/** A non-negative decimal validator with 8 decimals (owned by parent), text aligned right. */
void setupAmountWidget(QLineEdit* widget, QWidget* parent);

/**
 * Reads a payment URI ("tolva:" scheme, address as path, query items amount, label and
 * message, each optionally prefixed "req-"). False for another scheme, an amount that does not
 * parse, or an unknown "req-" item; then out is left as it was. The address is not checked.
 * out may be null.
 */
bool parseNorvaneURI(const QUrl& uri, SendCoinsRecipient* out);
/** The same for a text; a leading "tolva://" in any case is read as "tolva:". */
bool parseNorvaneURI(QString uri, SendCoinsRecipient* out);
/** The payment URI of a recipient, items in the order amount, label, message, each when present. */
QString formatNorvaneURI(const SendCoinsRecipient& info);

/** Whether paying amount to address makes an output the relay rules treat as dust. */
bool isDust(const QString& address, const CAmount& amount);

/** The toolkit's HTML escaping, blanks as "&nbsp;", and with fMultiLine each line feed as "<br>" and a line feed. */
QString HtmlEscape(const QString& str, bool fMultiLine = false);
QString HtmlEscape(const std::string& str, bool fMultiLine = false);

/**
 * Puts the data of the given role of the given column of the first selected row on the clipboard.
 * Nothing without a view, a selection model or a selection.
 */
void copyEntryData(QAbstractItemView* view, int column, int role = Qt::EditRole);

/**
 * Save and open dialogs. An empty dir starts in the documents folder. The result has native
 * separators and is empty when the user cancels. The save dialog adds the suffix of the selected
 * filter to a file name without one. selectedSuffixOut, when given, receives that suffix.
 */
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut);
/**
 * Where a save dialog starts: an absolute dir as it is; else the user's documents folder, or the
 * home folder where that folder does not exist (the dialog would take its missing last part for
 * the file name), with a relative dir appended as the file name the dialog offers.
 */
QString saveFileStart(const QString& dir);
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut);
/** The suffix of a dialog filter such as "Comma separated file (*.csv)", or empty. */
QString filterSuffix(const QString& selectedFilter);
/** fileName with "." and suffix added when it has no suffix of its own and suffix is not empty. */
QString addFilterSuffix(const QString& fileName, const QString& suffix);

/** Blocking queued off the GUI thread (the caller waits for the slot), direct on it. */
Qt::ConnectionType blockingGUIThreadConnection();

/** Puts the text on the clipboard and on the X11 selection. */
void setClipboard(const QString& str);

/** Whether the top-level window at p (in w's coordinates) is w itself. */
bool checkPoint(const QPoint& p, const QWidget* w);
/** Whether something covers one of w's corners or its centre. */
bool isObscured(QWidget* w);

/** Open the node's files with the desktop's handler; nothing when the file does not exist. */
void openDebugLogfile();
void openConfigfile();
void openMNConfigfile();
void showBackups();

/**
 * Application-wide event filter that turns plain tool tips longer than the threshold into
 * rich text, so that the toolkit wraps them instead of drawing one very wide line.
 */
class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipToRichTextFilter(int size_threshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override;

private:
    int size_threshold;
};

/**
 * Keeps a table's columns filling its width: the last column takes the room left and the
 * second-to-last gives way when the columns are wider than the view. Does not own the view,
 * which must outlive it; the view's column count is fixed at construction.
 */
/**
 * Sizes the columns in fit to their widest cell (heading included) as rows come, go and change
 * and as the unit changes, and gives the one in stretch the room that is left: amounts and dates are never cut.
 */
void fitColumnsToContents(QHeaderView* header, const QList<int>& fit, int stretch);

/**
 * The same for a table of many rows whose changes come a few rows at a time (the history): a
 * column is measured over the rows in view (up to the header's resize precision) when the table is
 * filled, sorted, reset or its headings or most of its rows change, and otherwise only over the
 * rows that came or changed, growing to fit them. A column does not shrink while rows only come,
 * go or change a few at a time, so that a block's new row costs the measuring of that row alone.
 */
void fitColumnsToChangedRows(QTableView* view, const QList<int>& fit, int stretch);

class TableViewLastColumnResizingFixer : public QObject
{
    Q_OBJECT

public:
    TableViewLastColumnResizingFixer(QTableView* table, int lastColMinimumWidth, int allColsMinimumWidth);
    /** Gives the column all the width the other columns leave. */
    void stretchColumnWidth(int column);

private Q_SLOTS:
    void on_sectionResized(int logicalIndex, int oldSize, int newSize);
    void on_geometriesChanged();

private:
    void attachHeader();
    void detachHeader();
    void setColumnWidth(int nColumn, int nWidth);
    int totalColumnsWidth() const;
    int availableWidth(int nColumn) const;
    void fitColumns();

    QTableView* pTableView;
    int nLastColumnMinWidth;
    int nColumnMinWidth;
    int nLastColumnIndex;
    int nColumnCount;
    int nSecondToLastColumnIndex;
};

/** The autostart entry (autostart/tolva.desktop in the desktop configuration folder). */
bool GetStartOnSystemStartup();
/** Writes or removes the autostart entry; false when it could not be written. */
bool SetStartOnSystemStartup(bool fAutoStart);
/** Path of the autostart entry; empty when neither XDG_CONFIG_HOME nor HOME is set. */
boost::filesystem::path GetAutostartFilePath();
/**
 * The "Exec=" value that starts exePath minimized, on the selected network (-testnet or -regtest
 * after -min): the path quoted and escaped by the desktop entry rules. False for a path that is not UTF-8 or holds control characters, which an entry
 * cannot carry unambiguously.
 */
bool FormatAutostartExec(const QByteArray& exePath, QByteArray& execOut);
/** Writes the autostart entry for exePath, creating its folder; false when it cannot. */
bool WriteAutostartEntry(const QByteArray& exePath);

/** Stores the window's position and size under strSetting + "Pos" and + "Size". */
void saveWindowGeometry(const QString& strSetting, QWidget* parent);
/** Stores this position and size (a window's last one on screen) under strSetting + "Pos" and + "Size". */
void saveWindowGeometry(const QString& strSetting, const QPoint& pos, const QSize& size);
/**
 * Resizes then moves the window from the stored values; a stored (0, 0) position centres it on the
 * primary screen. A place not whole on any screen (stored on another set of screens, or off one)
 * is moved, and shrunk where needed, onto the screen it overlaps most, the primary one when none.
 */
void restoreWindowGeometry(const QString& strSetting, const QSize& defaultSizeIn, QWidget* parent);
/** The window rectangle moved and shrunk as restoreWindowGeometry does to stand whole on a screen. */
QRect placeOnScreen(const QRect& rect);
/** Moves and shrinks a shown window, its frame included, as placeOnScreen does. */
void keepOnScreen(QWidget* window);

/** Whether the theme is a folder under "themes" in the data directory rather than built in. */
bool isExternal(QString theme);
/**
 * The application style sheet of the "theme" setting ("default" when unset, which is then
 * stored); empty when its file cannot be read.
 */
QString loadStyleSheet();

/**
 * Whether the platform has no screen that someone could answer a box on (the offscreen and
 * minimal platforms, which run the program headless). A modal box there would wait forever,
 * so callers write its text to standard error instead.
 */
bool IsHeadless();

/** Font substitution for the chosen language; nothing to substitute on this platform. */
void SubstituteFonts(const QString& language);

/** The text's UTF-8 bytes as a path, and a path's bytes read as UTF-8. */
boost::filesystem::path qstringToBoostPath(const QString& path);
QString boostPathToQString(const boost::filesystem::path& path);

/** "1 d 2 h 5 s": the non-zero parts of a duration in seconds; 0 gives "0 s". */
QString formatDurationStr(int secs);
/** The names of the service bits 0 to 7 joined by " & "; "None" when there are none. */
QString formatServicesStr(quint64 mask);
/** "N/A" for exactly 0, else whole milliseconds as "%1 ms". */
QString formatPingTime(double dPingTime);

/** A table cell that shows a duration as days, hours, minutes and seconds and sorts by it. */
class DHMSTableWidgetItem : public QTableWidgetItem
{
public:
    explicit DHMSTableWidgetItem(const qint64 seconds);
    bool operator<(const QTableWidgetItem& other) const override;

private:
    qint64 nSeconds;
};

/**
 * One step of a long wallet operation's progress window, kept in dialog: 0 opens an
 * application-modal window without a cancel button, 100 closes and deletes it, a value between
 * moves it (when it is open).
 */
void showProgressStep(QProgressDialog*& dialog, const QString& title, int nProgress);

} // namespace GUIUtil

#endif // TOLVA_QT_GUIUTIL_H
