#include "qt/guiutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QSettings>
#include <QWidget>

TEST(GUIUtil, HtmlEscape)
{
    struct Case {
        const char* in;
        bool fMultiLine;
        const char* out;
    };
    const Case cases[] = {
        {"a <b>", false, "a&nbsp;&lt;b&gt;"},
        {"x & \"y\"", false, "x&nbsp;&amp;&nbsp;&quot;y&quot;"},
        {"one\ntwo", false, "one\ntwo"},
        {"one\ntwo", true, "one<br>\ntwo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GUIUtil::HtmlEscape(QString(c.in), c.fMultiLine).toStdString(), c.out) << c.in;
        EXPECT_EQ(GUIUtil::HtmlEscape(std::string(c.in), c.fMultiLine).toStdString(), c.out) << c.in;
    }
}

TEST(GUIUtil, LongToolTipsBecomeRichText)
{
    QWidget widget;
    GUIUtil::ToolTipToRichTextFilter filter(80);
    widget.installEventFilter(&filter);

    const QString exactly80(80, 'a');
    widget.setToolTip(exactly80);
    EXPECT_EQ(widget.toolTip(), exactly80);

    const QString plain81 = QString(79, 'a') + " <";
    widget.setToolTip(plain81);
    EXPECT_EQ(widget.toolTip().toStdString(),
              "<qt style='white-space:pre'>" + std::string(79, 'a') + "&nbsp;&lt;</qt>");

    const QString qt81 = "<qt>" + QString(77, 'b');
    widget.setToolTip(qt81);
    EXPECT_EQ(widget.toolTip(), qt81);
}

TEST(GUIUtil, WindowGeometryRoundTripAndCentring)
{
    QSettings().remove("testGeometryPos");
    QSettings().remove("testGeometrySize");
    {
        QWidget widget;
        GUIUtil::restoreWindowGeometry("testGeometry", QSize(200, 100), &widget);
        EXPECT_EQ(widget.size(), QSize(200, 100));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(widget.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 100) / 2));
        widget.move(13, 17);
        widget.resize(300, 150);
        GUIUtil::saveWindowGeometry("testGeometry", &widget);
    }
    {
        QWidget widget;
        GUIUtil::restoreWindowGeometry("testGeometry", QSize(200, 100), &widget);
        EXPECT_EQ(widget.size(), QSize(300, 150));
        EXPECT_EQ(widget.pos(), QPoint(13, 17));
    }
    QSettings().remove("testGeometryPos");
    QSettings().remove("testGeometrySize");
}

TEST(GUIUtil, PathsRoundTripThroughUtf8)
{
    const QString text = QString::fromUtf8("/tmp/d\xc3\xa9j\xc3\xa0 vu");
    const boost::filesystem::path path = GUIUtil::qstringToBoostPath(text);
    EXPECT_EQ(path.string(), "/tmp/d\xc3\xa9j\xc3\xa0 vu");
    EXPECT_EQ(GUIUtil::boostPathToQString(path), text);
}
