#include "guiutil.h"

#include <QApplication>
#include <QEvent>
#include <QPoint>
#include <QScreen>
#include <QSettings>
#include <QTextDocument>
#include <QWidget>

namespace GUIUtil
{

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

void saveWindowGeometry(const QString& strSetting, QWidget* parent)
{
    QSettings settings;
    settings.setValue(strSetting + "Pos", parent->pos());
    settings.setValue(strSetting + "Size", parent->size());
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
    parent->move(pos);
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

} // namespace GUIUtil
