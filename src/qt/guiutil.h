#ifndef TOLVA_QT_GUIUTIL_H
#define TOLVA_QT_GUIUTIL_H

#include <boost/filesystem/path.hpp>

#include <QObject>
#include <QSize>
#include <QString>

#include <string>

QT_BEGIN_NAMESPACE
class QEvent;
class QWidget;
QT_END_NAMESPACE

/** Small helpers shared by the windows of the desktop interface. GUI thread only. */
namespace GUIUtil
{
/** The toolkit's HTML escaping, blanks as "&nbsp;", and with fMultiLine each line feed as "<br>" and a line feed. */
QString HtmlEscape(const QString& str, bool fMultiLine = false);
QString HtmlEscape(const std::string& str, bool fMultiLine = false);

/** Stores the window's position and size under strSetting + "Pos" and + "Size". */
void saveWindowGeometry(const QString& strSetting, QWidget* parent);
/** Resizes then moves the window from the stored values; a stored (0, 0) position centres it on the primary screen. */
void restoreWindowGeometry(const QString& strSetting, const QSize& defaultSizeIn, QWidget* parent);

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

} // namespace GUIUtil

#endif // TOLVA_QT_GUIUTIL_H
