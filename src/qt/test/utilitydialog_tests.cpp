/*
 * Builds the help and about dialog and the shutdown window as real widgets and checks what they
 * show against text rebuilt from the program's own version, licence and option functions. The
 * about form is compared through its label, the help form through the tables in its text document,
 * whose cells are read back and matched with rows parsed from the dialog's plain text. The size
 * test goes through stored settings and clears them around each case. The shutdown test finds its
 * window by comparing the application's top-level widgets before and after the call, then sends it
 * close requests.
 */
#include "qt/utilitydialog.h"

#include "clientversion.h"
#include "init.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QPointer>
#include <QWindow>
#include <QLabel>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <set>
#include <string>
#include <vector>

namespace {

QString VersionLine()
{
    return "TLX Core version " + QString::fromStdString(FormatFullVersion()) + " (64-bit)";
}

// Selects from the first to the last cursor position of the cell and returns the selection, so the
// text is exact, trailing blanks included. In an empty cell both positions coincide and the result
// is an empty string.
QString CellText(QTextTable* table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

/** Option text -> its description as the help form should show it: pieces joined by blanks. */
std::vector<std::pair<QString, QString>> ExpectedRows(const QString& optionText)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const QString& line : optionText.split("\n")) {
        // An option line has exactly two blanks before its dash and a description line at least
        // three blanks, so no line can match both tests. Group titles and empty lines match
        // neither and are dropped.
        if (line.startsWith("  -")) {
            rows.emplace_back(line.trimmed(), QString());
        } else if (line.startsWith("   ") && !rows.empty()) {
            // Each piece brings its own trailing blank, the last one too: "  -min" followed by "
            // Start minimized" gives the pair "-min" and "Start minimized ". The table cells are
            // compared with that blank in place.
            rows.back().second += line.trimmed() + ' ';
        }
    }
    return rows;
}

} // namespace

TEST(HelpMessageDialog, AboutFormPrintsPlainLicenceAndShowsLinks)
{
    HelpMessageDialog dialog(nullptr, true);
    const QString licence = QString::fromStdString(LicenseInfo());
    EXPECT_EQ(dialog.getText(), VersionLine() + "\n" + licence);
    EXPECT_EQ(dialog.windowTitle(), "About TLX Core");

    const QLabel* about = dialog.findChild<QLabel*>("aboutMessage");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->textFormat(), Qt::RichText);
    EXPECT_TRUE(dialog.findChild<QTextEdit*>("helpMessage")->isHidden());

    // Each address in angle brackets is a link showing the address, without the brackets.
    const QRegularExpression uri("<([^<>]*)>");
    // The counter goes up once per match, and the check after the loop needs at least one; a
    // licence without any bracketed address would otherwise pass with no link examined.
    int nLinks = 0;
    for (auto it = uri.globalMatch(licence); it.hasNext(); ++nLinks) {
        const QString address = it.next().captured(1);
        EXPECT_TRUE(about->text().contains("<a href=\"" + address + "\">" + address + "</a>")) << address.toStdString();
    }
    EXPECT_GT(nLinks, 0);
    // Blank lines between paragraphs must have become markup, since rich text treats a newline as
    // mere white space and the paragraphs would run together.
    EXPECT_FALSE(about->text().contains("\n\n"));
    EXPECT_TRUE(about->text().startsWith(VersionLine() + "<br><br>"));
}

TEST(HelpMessageDialog, HelpFormTextAndTable)
{
    HelpMessageDialog dialog(nullptr, false);
    EXPECT_EQ(dialog.windowTitle(), "Command-line options");
    const QString header = "Usage:\n  tolva-qt [command-line options]" + QString(21, ' ') + "\n";
    // The header already ends in a newline, so the one added here leaves an empty line before the
    // options. The prefix must match in full, because the next step cuts off exactly its length to
    // get the option text.
    const QString prefix = VersionLine() + "\n" + header + "\n";
    ASSERT_TRUE(dialog.getText().startsWith(prefix));
    const QString optionText = dialog.getText().mid(prefix.size());
    EXPECT_TRUE(optionText.startsWith(QString::fromStdString(HelpMessage(HMM_GUI))));
    EXPECT_TRUE(optionText.endsWith(
        "UI Options:\n\n"
        "  -choosedatadir\n       Choose data directory on startup (default: 0)\n\n"
        "  -lang=<lang>\n       Set language, for example \"de_DE\" (default: system locale)\n\n"
        "  -min\n       Start minimized\n\n"
        "  -rootcertificates=<file>\n       Set SSL root certificates for payment request (default: -system-)\n\n"
        "  -splash\n       Show splash screen on startup (default: 1)\n\n"));

    // Every option sits in a row of its group's table, its whole description in the next cell.
    const QTextEdit* edit = dialog.findChild<QTextEdit*>("helpMessage");
    ASSERT_TRUE(edit);
    std::vector<std::pair<QString, QString>> shown;
    for (QTextFrame* frame : edit->document()->rootFrame()->childFrames()) {
        // The cast gives null for a frame that is not a table, so stray frames directly under the
        // root fail here instead of being skipped.
        QTextTable* table = qobject_cast<QTextTable*>(frame);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->columns(), 2);
        EXPECT_TRUE(CellText(table, 0, 0).isEmpty());
        // A table gets one more empty row when the next group's title is added.
        for (int row = 1; row < table->rows(); ++row) {
            const QString option = CellText(table, row, 0);
            const QString description = CellText(table, row, 1);
            // Only a row with both cells empty is passed over. A description without an option is
            // still collected and then shows up as a wrong count or a wrong pair.
            if (option.isEmpty() && description.isEmpty()) continue;
            shown.emplace_back(option, description);
        }
    }
    const std::vector<std::pair<QString, QString>> expected = ExpectedRows(optionText);
    // Equal sizes are required before the loop, which indexes both lists with the same number.
    ASSERT_EQ(shown.size(), expected.size());
    bool fSawWrapped = false;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].first, expected[i].first) << i;
        EXPECT_EQ(shown[i].second, expected[i].second) << expected[i].first.toStdString();
        // At least one joined description has to be longer than 72 characters, so that the
        // comparison also covers text put together from several lines.
        if (expected[i].second.size() > 72) fSawWrapped = true;
    }
    EXPECT_TRUE(fSawWrapped) << "no option description wraps over more than one line";
    EXPECT_TRUE(dialog.findChild<QWidget*>("scrollArea")->isHidden());
}

// Opened fresh or over the form's size stored by an earlier run, the help reads a page of its
// options, and stays on the screen.
TEST(HelpMessageDialog, HelpFormOpensAtAReadableSize)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* pszCase;
        QSize stored;
    } cases[] = {
        {"nothing stored", QSize()},
        {"the form's size stored", QSize(585, 225)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        QSettings settings;
        settings.remove("nHelpMessageDialogWindowPos");
        settings.remove("nHelpMessageDialogWindowSize");
        if (c.stored.isValid()) settings.setValue("nHelpMessageDialogWindowSize", c.stored);
        {
            // The inner block destroys the dialog before the settings are removed below, so
            // anything it stores while going away is removed as well and cannot reach the next
            // case.
            HelpMessageDialog dialog(nullptr, false);
            dialog.show();
            // Pending show, resize and layout events run here; the viewport has its real size only
            // after them.
            QCoreApplication::processEvents();
            const QTextEdit* edit = dialog.findChild<QTextEdit*>("helpMessage");
            ASSERT_TRUE(edit);
            const QFontMetrics fm(edit->font());
            // Both limits are counted in the edit's own font, 25 lines high and 70 average
            // characters wide, so they grow with the font in use.
            EXPECT_GE(edit->viewport()->height(), 25 * fm.lineSpacing()) << edit->viewport()->height();
            EXPECT_GE(edit->viewport()->width(), 70 * fm.averageCharWidth()) << edit->viewport()->width();
            EXPECT_TRUE(avail.contains(dialog.geometry())) << dialog.geometry().x() << "," << dialog.geometry().y() << " "
                                                           << dialog.width() << "x" << dialog.height();
        }
        settings.remove("nHelpMessageDialogWindowPos");
        settings.remove("nHelpMessageDialogWindowSize");
    }
}

TEST(ShutdownWindow, CannotBeClosedAndFollowsTheMainWindow)
{
    const int nBefore = QApplication::topLevelWidgets().size();
    // Without a main window there is nothing to follow, and the call must leave the number of
    // top-level widgets as it was.
    ShutdownWindow::showShutdownWindow(nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), nBefore);

    QWidget mainWindow;
    mainWindow.setWindowTitle("TLX-Coin - Wallet [regtest]");
    // The odd sizes give a centre in whole pixels: x runs from 100 to 500 and y from 100 to 400,
    // so the middle is (300, 250).
    mainWindow.setGeometry(100, 100, 401, 301);
    // Taken after the main window exists, so that the only new shutdown window in the later list
    // is the one the call made.
    const QWidgetList listBefore = QApplication::topLevelWidgets();
    const std::set<QWidget*> before(listBefore.begin(), listBefore.end());
    ShutdownWindow::showShutdownWindow(&mainWindow);
    ShutdownWindow* shutdownWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!before.count(w)) shutdownWindow = qobject_cast<ShutdownWindow*>(w);
    }
    ASSERT_TRUE(shutdownWindow);
    EXPECT_EQ(shutdownWindow->windowTitle(), mainWindow.windowTitle());
    EXPECT_TRUE(shutdownWindow->isVisible());
    EXPECT_TRUE(shutdownWindow->findChild<QLabel*>()->text().contains("TLX Core is shutting down..."));
    // Centred where the main window is, with the size it is shown at: the main window's centre
    // (300, 250) less half of it.
    const QRect shown = shutdownWindow->geometry();
    EXPECT_LT(shown.width(), 640);
    EXPECT_LT(shown.height(), 480);
    EXPECT_EQ(shown.size(), shutdownWindow->sizeHint());
    // The window's position is that of its frame, as move() places it.
    EXPECT_EQ(shutdownWindow->pos(), QPoint(300 - shown.width() / 2, 250 - shown.height() / 2));

    // Closed as the window system closes a window (its close button, Alt+F4): the event reaches
    // the platform window, which asks the widget; the window stays, and is not deleted.
    QPointer<ShutdownWindow> guard(shutdownWindow);
    ASSERT_NE(nullptr, shutdownWindow->windowHandle());
    // A new event counts as accepted, so finding it not accepted afterwards shows that the window
    // refused it.
    QCloseEvent closeEvent;
    QCoreApplication::sendEvent(shutdownWindow->windowHandle(), &closeEvent);
    // A widget deleted on close is only queued for deletion. Running the queued deletions now
    // makes the guard null if that happened; without this step the guard check would prove
    // nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(closeEvent.isAccepted());
    EXPECT_TRUE(shutdownWindow->isVisible());
    // And by the program's own close request.
    EXPECT_FALSE(shutdownWindow->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(shutdownWindow->isVisible());
    // The window has outlived both close requests, so the test deletes it itself while the main
    // window still exists.
    delete shutdownWindow;
}
