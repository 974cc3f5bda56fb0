/*
 * Checks the GUI helper functions against fixed expected results: text formatting, window
 * geometry, save dialogs, the autostart entry, style sheets, and the setup of widgets and tables.
 * Many tests are tables of input and expected output run through one loop. Others touch state
 * shared by the whole process, such as environment variables, settings, program arguments, chain
 * parameters and the clipboard; the scope classes put back environment variables and settings when
 * they go out of scope. The dialog tests drive a modal dialog from a timer, because the call under
 * test does not return until the dialog closes. The widget tests need a running QApplication.
 */
#include "qt/guiutil.h"
#include "qt/norvaneaddressvalidator.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/test/qtprinters.h"

#include "chainparams.h"
#include "util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValidator>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
/** Sets (or with a null value unsets) an environment variable for one test and puts it back. */
class EnvScope
{
public:
    // The old value is read in the initializers, before the body changes the variable. Whether it
    // was set is kept apart from its value, because qgetenv alone does not show clearly whether a
    // variable was unset or just empty.
    EnvScope(const char* pszName, const QByteArray& value) : strName(pszName), fHad(qEnvironmentVariableIsSet(pszName)), saved(qgetenv(pszName))
    {
        // Null and empty differ here: a null array removes the variable, an empty one sets it to
        // an empty value.
        if (value.isNull()) {
            qunsetenv(pszName);
        } else {
            qputenv(pszName, value);
        }
    }
    ~EnvScope()
    {
        if (fHad) {
            qputenv(strName.c_str(), saved);
        } else {
            qunsetenv(strName.c_str());
        }
    }

private:
    std::string strName;
    bool fHad;
    QByteArray saved;
};

/** Puts back one settings key as it was. */
class SettingScope
{
public:
    // Only records the state; the test changes the key itself afterwards. Create it before the
    // first write to the key, or the changed value is what gets restored.
    explicit SettingScope(const QString& key) : strKey(key), fHad(QSettings().contains(key)), saved(QSettings().value(key)) {}
    ~SettingScope()
    {
        QSettings settings;
        if (fHad) {
            settings.setValue(strKey, saved);
        } else {
            // A key that was absent is removed, not stored as an invalid value, so contains()
            // answers as it did before.
            settings.remove(strKey);
        }
    }

private:
    QString strKey;
    bool fHad;
    QVariant saved;
};

// Gives an empty array both for a file that cannot be opened and for an empty one; callers that
// care check for non-empty content. Paths starting with ":/" read from the program's Qt resources.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

bool WriteFile(const QString& path, const QByteArray& content)
{
    // QFile does not create missing parent folders. The result of mkpath is not looked at, since a
    // missing folder makes the open below fail.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(content) == content.size();
}
} // namespace

TEST(GUIUtil, HtmlEscape)
{
    struct Case {
        const char* in;
        bool fMultiLine;
        const char* out;
    };
    // Blanks become non-breaking ones. With the multi-line flag a line break gets a <br> in front
    // and stays in the text; without the flag it is left as it is.
    const Case cases[] = {
        {"a <b>", false, "a&nbsp;&lt;b&gt;"},
        {"x & \"y\"", false, "x&nbsp;&amp;&nbsp;&quot;y&quot;"},
        {"one\ntwo", false, "one\ntwo"},
        {"one\ntwo", true, "one<br>\ntwo"},
    };
    for (const Case& c : cases) {
        // The QString and the std::string overload must give the same text.
        EXPECT_EQ(GUIUtil::HtmlEscape(QString(c.in), c.fMultiLine).toStdString(), c.out) << c.in;
        EXPECT_EQ(GUIUtil::HtmlEscape(std::string(c.in), c.fMultiLine).toStdString(), c.out) << c.in;
    }
}

TEST(GUIUtil, LongToolTipsBecomeRichText)
{
    QWidget widget;
    // The threshold is exclusive: 80 characters stay plain text, 81 are rewritten. The filter acts
    // while setToolTip runs, so the new text can be read right after it.
    GUIUtil::ToolTipToRichTextFilter filter(80);
    widget.installEventFilter(&filter);

    const QString exactly80(80, 'a');
    widget.setToolTip(exactly80);
    EXPECT_EQ(widget.toolTip(), exactly80);

    // 79 letters, a blank and a bracket make 81 characters, one over the threshold. The escaping
    // shows that the plain text is not read as markup.
    const QString plain81 = QString(79, 'a') + " <";
    widget.setToolTip(plain81);
    EXPECT_EQ(widget.toolTip().toStdString(),
              "<qt style='white-space:pre'>" + std::string(79, 'a') + "&nbsp;&lt;</qt>");

    // Also 81 characters, 4 for the tag and 77 letters, but already rich text. Wrapping it again
    // would show the tag to the user.
    const QString qt81 = "<qt>" + QString(77, 'b');
    widget.setToolTip(qt81);
    EXPECT_EQ(widget.toolTip(), qt81);
}

TEST(GUIUtil, WindowGeometryRoundTripAndCentring)
{
    // The helpers store the position and the size under the given name plus "Pos" and "Size".
    // Values left from an earlier run would hide the default size and the centring.
    QSettings().remove("testGeometryPos");
    QSettings().remove("testGeometrySize");
    {
        QWidget widget;
        GUIUtil::restoreWindowGeometry("testGeometry", QSize(200, 100), &widget);
        EXPECT_EQ(widget.size(), QSize(200, 100));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Without a stored position the window is centred on the primary screen. On a screen of
        // 800 by 600, a window of 200 by 100 lands at (300, 250).
        EXPECT_EQ(widget.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 100) / 2));
        widget.move(13, 17);
        widget.resize(300, 150);
        GUIUtil::saveWindowGeometry("testGeometry", &widget);
    }
    {
        // A new widget, so the size and position can only come from the settings; the default size
        // passed in must lose to the stored one.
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
    // Letters outside ASCII show that both directions use UTF-8 whatever the locale; the path must
    // hold the same bytes as the text.
    const QString text = QString::fromUtf8("/tmp/d\xc3\xa9j\xc3\xa0 vu");
    const boost::filesystem::path path = GUIUtil::qstringToBoostPath(text);
    EXPECT_EQ(path.string(), "/tmp/d\xc3\xa9j\xc3\xa0 vu");
    EXPECT_EQ(GUIUtil::boostPathToQString(path), text);
}

TEST(GUIUtil, DurationTexts)
{
    // Units that are zero are left out, except that a duration of zero still reads "0 s". For
    // example 93605 is 86400 + 2 * 3600 + 5, so no minutes appear. Days are the largest unit:
    // seven of them stay "7 d".
    const std::pair<int, const char*> cases[] = {
        {0, "0 s"}, {1, "1 s"}, {59, "59 s"}, {60, "1 m"}, {3600, "1 h"}, {3601, "1 h 1 s"}, {86400, "1 d"},
        {90061, "1 d 1 h 1 m 1 s"}, {93605, "1 d 2 h 5 s"}, {7 * 86400 + 60, "7 d 1 m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GUIUtil::formatDurationStr(c.first), QString(c.second)) << c.first;
    }
}

TEST(GUIUtil, PingTexts)
{
    // Seconds are turned into whole milliseconds by cutting off, not rounding: 0.0019 gives 1 ms.
    // Exactly zero means no measurement, while a tiny value such as 0.0009 still reads "0 ms".
    const std::pair<double, const char*> cases[] = {
        {0.0, "N/A"}, {0.0009, "0 ms"}, {0.25, "250 ms"}, {1.5, "1500 ms"}, {0.0019, "1 ms"}, {-0.25, "-250 ms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GUIUtil::formatPingTime(c.first), QString(c.second)) << c.first;
    }
}

TEST(GUIUtil, ServicesTexts)
{
    // Only the low eight bits are read, lowest first, so 256 alone gives "None" and bit 63 adds
    // nothing. An unnamed bit is shown by its value, not its position: bit 3 is UNKNOWN[8].
    const std::pair<quint64, const char*> cases[] = {
        {0, "None"},
        {1, "NETWORK"},
        {5, "NETWORK & BLOOM"},
        {2, "UNKNOWN[2]"},
        {16, "BLOOM"},
        {4 | 16, "BLOOM & BLOOM"},
        {1 | 8 | 128, "NETWORK & UNKNOWN[8] & UNKNOWN[128]"},
        {256, "None"},
        {(quint64(1) << 63) | 1, "NETWORK"},
        {255, "NETWORK & UNKNOWN[2] & BLOOM & UNKNOWN[8] & BLOOM & UNKNOWN[32] & UNKNOWN[64] & UNKNOWN[128]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GUIUtil::formatServicesStr(c.first), QString(c.second)) << c.first;
    }
}

TEST(GUIUtil, DateTimeTextEndsWithHoursAndMinutes)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1500000000);
    const QString text = GUIUtil::dateTimeStr(when);
    // Only the time part is compared, because the form of the date depends on the locale. The
    // expected part comes from the same QDateTime, so the test holds in any time zone.
    EXPECT_TRUE(text.endsWith(" " + when.toString("hh:mm"))) << text.toStdString();
    EXPECT_EQ(GUIUtil::dateTimeStr(qint64(1500000000)), text);
    // Seconds are taken as unsigned 32 bits.
    EXPECT_EQ(GUIUtil::dateTimeStr(qint64(-1)), GUIUtil::dateTimeStr(QDateTime::fromSecsSinceEpoch(4294967295LL)));
}

TEST(GUIUtil, FileDialogSuffixRule)
{
    const std::pair<const char*, const char*> filters[] = {
        {"Comma separated file (*.csv)", "csv"},
        {"Wallet Data (*.dat)", "dat"},
        {"Images (*.png *.xpm)", "png *.xpm"},
        {"All files (*)", ""},
        {"(*.csv)", ""},
        {"", ""},
    };
    for (const auto& f : filters) {
        EXPECT_EQ(GUIUtil::filterSuffix(f.first), QString(f.second)) << f.first;
    }

    // Only the last path component decides whether a suffix is missing: the dot in the folder x.y
    // does not count. A trailing dot is used instead of being doubled, and a suffix the user typed
    // wins over the filter's.
    const std::tuple<const char*, const char*, const char*> names[] = {
        {"report", "csv", "report.csv"},
        {"report.", "csv", "report.csv"},
        {"report.txt", "csv", "report.txt"},
        {"/home/x.y/report", "csv", "/home/x.y/report.csv"},
        {"report", "", "report"},
        {"", "csv", ""},
    };
    for (const auto& n : names) {
        EXPECT_EQ(GUIUtil::addFilterSuffix(std::get<0>(n), std::get<1>(n)), QString(std::get<2>(n))) << std::get<0>(n);
    }
}

TEST(GUIUtil, SaveDialogAddsTheSelectedSuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // nullptr: the user cancels.
    for (const char* typed : {"report", static_cast<const char*>(nullptr)}) {
        // Declared inside the loop so that each round starts counting afresh. At 20 ms a tick, the
        // limit of 250 ticks gives the dialog about five seconds.
        int nTicks = 0;
        bool fActed = false;
        QTimer timer;
        timer.setInterval(20);
        // Runs inside the dialog's own event loop, while getSaveFileName below is still blocked.
        // Capturing by reference is fine because the timer is stopped and destroyed before the
        // captured locals go away.
        QObject::connect(&timer, &QTimer::timeout, [&]() {
            QFileDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The cast gives null for other visible windows, so the search goes on until a
                // file dialog turns up.
                if (!dialog && w->isVisible()) dialog = qobject_cast<QFileDialog*>(w);
            }
            // Bounded: a dialog that does not close on its own is cancelled, failing the test.
            if (++nTicks > 250) {
                timer.stop();
                if (dialog) dialog->reject();
                return;
            }
            if (!dialog) return;
            // The timer keeps running here: if the dialog is still open at the next tick, the name
            // is typed and accepted again.
            fActed = true;
            if (!typed) {
                dialog->reject();
                return;
            }
            // Picks the second filter, so the suffix must come from the filter the user selected
            // and not from the first in the list.
            dialog->selectNameFilter("Comma separated file (*.csv)");
            // Typed into the name field, as a user would; selectFile can be undone by the folder
            // view while it is still loading.
            QLineEdit* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (nameEdit) nameEdit->setText(QString(typed));
            // accept() is a protected slot of QFileDialog and cannot be called directly. The
            // direct connection runs it at once, within this tick.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        timer.start();
        // A start value no filter can give, so the check for "csv" proves that the call wrote the
        // suffix.
        QString suffix = "unset";
        const QString result = GUIUtil::getSaveFileName(nullptr, "Export", dir.path(),
                                                        "Text file (*.txt);;Comma separated file (*.csv)", &suffix);
        timer.stop();
        EXPECT_TRUE(fActed);
        if (!typed) {
            EXPECT_TRUE(result.isEmpty());
            continue;
        }
        EXPECT_EQ(result, QDir::toNativeSeparators(dir.path() + "/report.csv"));
        EXPECT_EQ(suffix, QString("csv"));
    }
}

// A save dialog starts in a folder that exists with a real file name typed in: Enter saves that
// file, never one named after a folder that is missing.
TEST(GUIUtil, SaveDialogStartsInAnExistingFolderWithADefaultName)
{
    const QString strHome = QDir::homePath();
    const QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(strDocuments.isEmpty());
    // If both folders were the same, the cases below could not tell which of them was chosen.
    ASSERT_NE(strHome, strDocuments);
    QDir(strDocuments).removeRecursively();
    // The order matters: the cases without a documents folder run first, and the first one with it
    // creates the folder for those after it. A bare file name is placed in the starting folder, an
    // absolute path is kept as given.
    const struct {
        bool fDocuments;
        const char* pszDir;
        QString strStart;
    } cases[] = {
        {false, "", strHome},
        {false, "transactions.csv", strHome + "/transactions.csv"},
        {true, "", strDocuments},
        {true, "transactions.csv", strDocuments + "/transactions.csv"},
        {true, "/tmp/given.csv", "/tmp/given.csv"},
    };
    for (const auto& c : cases) {
        if (c.fDocuments) ASSERT_TRUE(QDir().mkpath(strDocuments));
        EXPECT_EQ(GUIUtil::saveFileStart(c.pszDir), c.strStart) << c.pszDir << (c.fDocuments ? " with" : " without");
    }
    // Takes the folder away again, so the dialog below must fall back to the home folder.
    QDir(strDocuments).removeRecursively();

    // The dialog itself, without a documents folder, answered with Enter as it opens.
    QString strTyped;
    int nTicks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!dialog && w->isVisible()) dialog = qobject_cast<QFileDialog*>(w);
        }
        if (++nTicks > 250) {
            timer.stop();
            if (dialog) dialog->reject();
            return;
        }
        if (!dialog) return;
        // Stopped before the key is sent, so Enter is pressed just once and strTyped keeps the
        // name the dialog opened with.
        timer.stop();
        QLineEdit* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Nothing is typed by the test: the default name must already stand in the field.
        if (nameEdit) strTyped = nameEdit->text();
        // The key goes to the name field, where a user's Enter would land, or to the dialog if the
        // field is not found. The cast gives both branches a common pointer type.
        QTest::keyClick(nameEdit ? static_cast<QWidget*>(nameEdit) : dialog, Qt::Key_Return);
    });
    timer.start();
    const QString result = GUIUtil::getSaveFileName(nullptr, "Export", "transactions.csv", "Comma separated file (*.csv)", nullptr);
    timer.stop();
    EXPECT_EQ(strTyped.toStdString(), "transactions.csv");
    EXPECT_EQ(result, QDir::toNativeSeparators(strHome + "/transactions.csv"));
}

namespace
{
/** The autostart folder in a temporary XDG_CONFIG_HOME for one test. */
class Autostart : public ::testing::Test
{
protected:
    // Redirects the configuration folder before the test body runs, so the entry is written to the
    // temporary folder and not to the user's own autostart folder.
    Autostart() : config("XDG_CONFIG_HOME", dir.path().toLocal8Bit()) {}

    QString EntryPath() const { return dir.path() + "/autostart/tolva.desktop"; }

    // Must stay declared before config, which is built from its path. Destruction runs the other
    // way round: the environment is put back first, then the folder is deleted.
    QTemporaryDir dir;
    EnvScope config;
};
} // namespace

TEST_F(Autostart, EntryForAPathWithBlanks)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(GUIUtil::WriteAutostartEntry("/opt/my wallet/bin dir/tolva-qt"));
    // The whole file is compared, so a change to any line of the entry needs a change here. The
    // path is quoted because an unquoted blank would split it into several arguments.
    EXPECT_EQ(ReadFile(EntryPath()).toStdString(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=TLX\n"
              "Exec=\"/opt/my wallet/bin dir/tolva-qt\" -min\n"
              "Terminal=false\n"
              "Hidden=false\n");
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_EQ(GUIUtil::GetAutostartFilePath().string(), EntryPath().toStdString());
}

TEST(GUIUtil, AutostartExecQuotingAndRefusals)
{
    // Two layers of escaping add up. A dollar sign first gets one backslash, which the second
    // layer doubles to two. A backslash in the path becomes two, then four. A percent sign is
    // doubled because a single one starts a field code in an Exec line.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/tolva-qt", "\"/usr/bin/tolva-qt\" -min"},
        {"/a b/c", "\"/a b/c\" -min"},
        // Quoted-argument escapes, then every backslash doubled by the string-value escape.
        {"/a$b", "\"/a\\\\$b\" -min"},
        {"/a\"b", "\"/a\\\\\"b\" -min"},
        {"/a`b", "\"/a\\\\`b\" -min"},
        {"/a\\b", "\"/a\\\\\\\\b\" -min"},
        {"/100%/x", "\"/100%%/x\" -min"},
        {"/a'b;c&d|e*f?g#h(i)j<k>l~m", "\"/a'b;c&d|e*f?g#h(i)j<k>l~m\" -min"},
        {"/d\xc3\xa9j\xc3\xa0/tolva-qt", "\"/d\xc3\xa9j\xc3\xa0/tolva-qt\" -min"},
    };
    for (const auto& c : cases) {
        QByteArray exec;
        ASSERT_TRUE(GUIUtil::FormatAutostartExec(c.first, exec)) << c.first;
        EXPECT_EQ(exec.toStdString(), c.second) << c.first;
    }
    // Control characters, invalid UTF-8 and an empty path are refused. The last array needs its
    // explicit length of 4, since a plain literal would end at the zero byte and pass as "/a".
    for (const QByteArray& bad : {QByteArray(), QByteArray("/a\nb"), QByteArray("/a\tb"), QByteArray("/a\rb"),
                                  QByteArray("/a\x7f"), QByteArray("/a\xff/b"), QByteArray("/a\0b", 4)}) {
        QByteArray exec = "untouched";
        EXPECT_FALSE(GUIUtil::FormatAutostartExec(bad, exec)) << bad.toStdString();
        // A refusal must leave the output argument alone, not clear it or fill it halfway.
        EXPECT_EQ(exec, QByteArray("untouched"));
    }
}

TEST_F(Autostart, EntryStartsTheNetworkItWasTurnedOnFrom)
{
    const std::pair<CBaseChainParams::Network, const char*> cases[] = {
        {CBaseChainParams::MAIN, "Exec=\"/usr/bin/tolva-qt\" -min\n"},
        {CBaseChainParams::TESTNET, "Exec=\"/usr/bin/tolva-qt\" -min -testnet\n"},
        {CBaseChainParams::REGTEST, "Exec=\"/usr/bin/tolva-qt\" -min -regtest\n"},
    };
    for (const auto& c : cases) {
        SelectParams(c.first);
        const bool fWritten = GUIUtil::WriteAutostartEntry("/usr/bin/tolva-qt");
        // The chain parameters are global. They go back to the main network before the assertion,
        // which may leave the test early and would otherwise leave later tests on another network.
        SelectParams(CBaseChainParams::MAIN);
        ASSERT_TRUE(fWritten) << c.second;
        // Line breaks on both sides make this a match of the whole line: "-min" followed by
        // "-testnet" would not pass for the main network.
        EXPECT_TRUE(ReadFile(EntryPath()).contains(QByteArray("\n") + c.second)) << ReadFile(EntryPath()).toStdString();
    }
}

TEST_F(Autostart, RefusedPathWritesNothing)
{
    EXPECT_FALSE(GUIUtil::WriteAutostartEntry("/a\nb/tolva-qt"));
    // The path is checked before the file is touched, so a refusal leaves not even an empty entry
    // behind. A missing entry then reads as off.
    EXPECT_FALSE(QFile::exists(EntryPath()));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
}

TEST_F(Autostart, TurnOnAndOffForTheRunningProgram)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
    ASSERT_GT(n, 0);
    // readlink does not end its result with a zero byte, so the length has to be passed along.
    const QByteArray self(buf, static_cast<int>(n));

    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    if (self.size() >= 1024) GTEST_SKIP() << "test binary path too long for the entry";
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    QByteArray exec;
    // Built with the same formatter the entry uses, whose quoting has its own test. What counts
    // here is that the entry names the running program.
    ASSERT_TRUE(GUIUtil::FormatAutostartExec(self, exec));
    EXPECT_TRUE(ReadFile(EntryPath()).contains("\nExec=" + exec + "\n"));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());

    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    // Turning it off deletes the entry instead of marking it hidden.
    EXPECT_FALSE(QFile::exists(EntryPath()));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    // Already off.
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
}

TEST_F(Autostart, HiddenAndTrueOnOneLineReadAsOff)
{
    // A line that contains both "Hidden" and "true", in any order and within longer words, turns
    // the entry off. On separate lines they do not: Hidden=false followed by Terminal=true stays
    // on. An entry without such a line is on, since the file exists.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nX-Hidden-Reason=true\n", false},
        {"[Desktop Entry]\ntrue Hidden\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHidden=false\nTerminal=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(EntryPath(), c.first));
        EXPECT_EQ(GUIUtil::GetStartOnSystemStartup(), c.second) << c.first;
    }
}

TEST(GUIUtil, AutostartFolderFromTheEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // A null array unsets the variable, so the folder has to come from HOME with .config
        // added.
        EnvScope config("XDG_CONFIG_HOME", QByteArray());
        EnvScope home("HOME", dir.path().toLocal8Bit());
        EXPECT_EQ(GUIUtil::GetAutostartFilePath().string(), (dir.path() + "/.config/autostart/tolva.desktop").toStdString());
        ASSERT_TRUE(GUIUtil::WriteAutostartEntry("/x/tolva-qt"));
        EXPECT_TRUE(QFile::exists(dir.path() + "/.config/autostart/tolva.desktop"));
    }
    {
        // Nowhere to put it: turning on fails, the working directory gets nothing.
        EnvScope config("XDG_CONFIG_HOME", QByteArray());
        // With neither variable set there is no path at all. Turning on then has to fail, while
        // turning off succeeds because there is nothing to remove.
        EnvScope home("HOME", QByteArray());
        EXPECT_TRUE(GUIUtil::GetAutostartFilePath().empty());
        EXPECT_FALSE(GUIUtil::SetStartOnSystemStartup(true));
        EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
        EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
        // A relative name, looked up in the working directory: an entry written to an empty folder
        // path would end up there.
        EXPECT_FALSE(QFile::exists("tolva.desktop"));
    }
}

TEST(GUIUtil, StyleSheetChoice)
{
    // Loading a style sheet also writes these two keys, so both are saved before the first call.
    SettingScope theme("theme");
    SettingScope external("fCSSexternal");
    QTemporaryDir dataDir;
    ASSERT_TRUE(dataDir.isValid());
    const std::map<std::string, std::string> savedArgs = mapArgs;
    mapArgs["-datadir"] = dataDir.path().toStdString();
    // The data directory is cached, so a changed -datadir takes effect only once the cache is
    // cleared.
    ClearDatadirCache();
    const QString netDir = GUIUtil::boostPathToQString(GetDataDir());

    const QString builtinDefault = QString::fromLatin1(ReadFile(":/css/default"));
    const QString builtinDark = QString::fromLatin1(ReadFile(":/css/dark"));
    ASSERT_FALSE(builtinDefault.isEmpty());
    ASSERT_FALSE(builtinDark.isEmpty());
    // If the two sheets were equal, the comparisons below could not tell which one was loaded.
    EXPECT_NE(builtinDefault, builtinDark);

    QSettings settings;
    // A missing choice falls back to the default theme, and the load writes that choice into the
    // settings.
    settings.remove("theme");
    EXPECT_EQ(GUIUtil::loadStyleSheet(), builtinDefault);
    EXPECT_EQ(settings.value("theme").toString(), QString("default"));
    EXPECT_FALSE(settings.value("fCSSexternal").toBool());

    settings.setValue("theme", "");
    EXPECT_EQ(GUIUtil::loadStyleSheet(), builtinDefault);
    EXPECT_EQ(settings.value("theme").toString(), QString("default"));

    settings.setValue("theme", "dark");
    EXPECT_EQ(GUIUtil::loadStyleSheet(), builtinDark);
    EXPECT_EQ(settings.value("theme").toString(), QString("dark"));
    EXPECT_FALSE(settings.value("fCSSexternal").toBool());

    settings.setValue("theme", "mytheme");
    // The name is not built in and its file does not exist yet: the result is empty, but the theme
    // is still marked external.
    EXPECT_TRUE(GUIUtil::loadStyleSheet().isEmpty());
    EXPECT_TRUE(settings.value("fCSSexternal").toBool());
    // Up to the first zero byte, bytes as Latin-1.
    ASSERT_TRUE(WriteFile(netDir + "/themes/mytheme/css/theme.css", QByteArray("QWidget { color: red; } /* \xe9 */\0tail", 36)));
    // The 36 bytes written are 31 of style sheet, the zero byte and 4 more; only the first 31 come
    // back. As Latin-1 the byte e9 is one character, while as UTF-8 it would be invalid.
    EXPECT_EQ(GUIUtil::loadStyleSheet(), QString::fromLatin1("QWidget { color: red; } /* \xe9 */"));
    EXPECT_EQ(settings.value("theme").toString(), QString("mytheme"));

    EXPECT_FALSE(GUIUtil::isExternal(""));
    EXPECT_FALSE(GUIUtil::isExternal("default"));
    EXPECT_FALSE(GUIUtil::isExternal("dark"));
    // Built-in names are matched with their case, so a capital letter makes the name an external
    // theme.
    EXPECT_TRUE(GUIUtil::isExternal("Dark"));

    // The arguments go back first, then the cache is cleared, so the next lookup starts from the
    // restored value.
    mapArgs = savedArgs;
    ClearDatadirCache();
}

TEST(GUIUtil, DHMSCellsSortBySeconds)
{
    // 3599 seconds are 59 minutes and 59 seconds, shown without days or hours. 100000 are 86400 +
    // 3 * 3600 + 46 * 60 + 40. As text "1d" sorts before "59m", so only a comparison by seconds
    // puts them in the right order.
    GUIUtil::DHMSTableWidgetItem minutes(3599);
    GUIUtil::DHMSTableWidgetItem days(100000);
    EXPECT_EQ(minutes.text(), QString("59m:59s"));
    EXPECT_EQ(days.text(), QString("1d 03h:46m:40s"));
    // The texts sort the other way round.
    EXPECT_TRUE(minutes < days);
    EXPECT_FALSE(days < minutes);
    // An ordinary cell has no seconds to compare. The order must still be consistent, with the two
    // directions not both true.
    QTableWidgetItem plain("00m:01s");
    EXPECT_FALSE(days < plain);
    EXPECT_TRUE(plain < days);
}

TEST(GUIUtil, CopyEntryDataTakesTheFirstSelectedRow)
{
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row) {
        model.setData(model.index(row, 0), QString("label %1").arg(row));
        model.setData(model.index(row, 1), QString("addr %1").arg(row), Qt::EditRole);
    }
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // A marker that shows whether a call touched the clipboard: without a selected row it must
    // still be there.
    QApplication::clipboard()->setText("before");

    GUIUtil::copyEntryData(&view, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
    // A null view must be accepted and do nothing; the test only needs the call to return.
    GUIUtil::copyEntryData(nullptr, 1);

    view.selectRow(2);
    GUIUtil::copyEntryData(&view, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("addr 2"));
    // A standard item keeps one value for the edit and the display role, so the label set through
    // the default edit role can be read here.
    GUIUtil::copyEntryData(&view, 0, Qt::DisplayRole);
    EXPECT_EQ(QApplication::clipboard()->text(), QString("label 2"));
}

TEST(GUIUtil, AddressWidgetSetup)
{
    QWidget parent;
    QValidatedLineEdit* edit = new QValidatedLineEdit(&parent);
    GUIUtil::setupAddressWidget(edit, &parent);
    // Focus given to the parent must pass on to the address field.
    EXPECT_EQ(parent.focusProxy(), edit);
    EXPECT_EQ(edit->font().family(), QString("Monospace"));
    EXPECT_EQ(edit->font().styleHint(), QFont::Monospace);
    ASSERT_NE(edit->validator(), nullptr);
    // The parent widget owns the validator, so it is deleted together with the form.
    EXPECT_EQ(edit->validator()->parent(), &parent);

    // Takes the example address out of the placeholder text, so that the example shown to users is
    // itself checked as a valid address.
    const QRegularExpressionMatch match =
        QRegularExpression("^Enter a TLX address \\(e\\.g\\. (\\w+)\\)$").match(edit->placeholderText());
    ASSERT_TRUE(match.hasMatch()) << edit->placeholderText().toStdString();
    QString example = match.captured(1);
    int pos = 0;
    EXPECT_EQ(NorvaneAddressCheckValidator(nullptr).validate(example, pos), QValidator::Acceptable);

    // The check validator runs when the field is left.
    edit->setText(example + "x");
    // Sent by hand, so the field needs neither a visible window nor real focus. sendEvent does not
    // take ownership, which is why the same event can serve twice.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
    // One extra character makes the address invalid and colours the field; leaving it again with
    // the valid address must clear the colour.
    EXPECT_EQ(edit->styleSheet(), QString("background:#FF8080"));
    edit->setText(example);
    QApplication::sendEvent(edit, &out);
    EXPECT_TRUE(edit->styleSheet().isEmpty());
}

TEST(GUIUtil, AmountWidgetSetup)
{
    QWidget parent;
    QLineEdit* edit = new QLineEdit(&parent);
    GUIUtil::setupAmountWidget(edit, &parent);
    EXPECT_EQ(edit->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    ASSERT_NE(edit->validator(), nullptr);
    // Eight decimals are the limit. The ninth and a minus sign are Invalid, not Intermediate, so a
    // line edit refuses such input as it is typed.
    for (const std::pair<const char*, QValidator::State>& c :
         {std::make_pair("1.12345678", QValidator::Acceptable), std::make_pair("1.123456789", QValidator::Invalid),
          std::make_pair("-1", QValidator::Invalid)}) {
        QString text = c.first;
        int pos = 0;
        EXPECT_EQ(edit->validator()->validate(text, pos), c.second) << c.first;
    }
}

TEST(GUIUtil, BlockingConnectionOnlyOffTheGuiThread)
{
    // A blocking queued call from the GUI thread to itself would wait forever, so on that thread
    // the connection has to be direct.
    EXPECT_EQ(GUIUtil::blockingGUIThreadConnection(), Qt::DirectConnection);
    Qt::ConnectionType fromWorker = Qt::AutoConnection;
    std::thread worker([&]() { fromWorker = GUIUtil::blockingGUIThreadConnection(); });
    // The result is read only after the join, so the two threads never use the variable at the
    // same time. The worker merely asks for the type and queues nothing, so waiting for it here
    // cannot lock up.
    worker.join();
    EXPECT_EQ(fromWorker, Qt::BlockingQueuedConnection);
}

TEST(GUIUtil, LastColumnTakesTheRemainingWidth)
{
    QStandardItemModel model(2, 3);
    QTableView view;
    view.setModel(&model);
    view.resize(600, 300);
    // The header has its real width only once the view is laid out, so the view is shown before
    // anything is measured.
    view.show();
    view.horizontalHeader()->resizeSection(0, 100);
    view.horizontalHeader()->resizeSection(1, 150);
    GUIUtil::TableViewLastColumnResizingFixer fixer(&view, 80, 40);
    EXPECT_EQ(view.horizontalHeader()->minimumSectionSize(), 40);

    const int nHeaderWidth = view.horizontalHeader()->width();
    // The first two columns take 100 + 150 = 250. Anything over 330 leaves the last one more than
    // the 80 passed to the fixer, so the expected width is simply the rest.
    ASSERT_GT(nHeaderWidth, 330);
    fixer.stretchColumnWidth(2);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(2), nHeaderWidth - 250);
    EXPECT_EQ(view.columnWidth(2), nHeaderWidth - 250);
}

TEST(GUIUtil, ObscuredWhenAnotherWindowCoversACorner)
{
    QWidget below;
    below.setGeometry(100, 100, 200, 200);
    below.show();
    // Lets the platform handle the new window before it is asked which widget lies at a point.
    QApplication::processEvents();
    // Some platforms cannot answer this question at all; the checks below would then say nothing
    // about the helpers.
    if (!QApplication::widgetAt(below.mapToGlobal(QPoint(10, 10)))) GTEST_SKIP() << "the platform finds no window at a point";
    EXPECT_TRUE(GUIUtil::checkPoint(QPoint(0, 0), &below));
    EXPECT_FALSE(GUIUtil::isObscured(&below));
    // Outside every window.
    EXPECT_FALSE(GUIUtil::checkPoint(QPoint(-50, -50), &below));

    QWidget above;
    // Covers 250 to 349 on both axes. The lower window ends at 299, so its corner (199, 199) is
    // covered while (0, 0), at 100 on the screen, stays free.
    above.setGeometry(250, 250, 100, 100);
    above.show();
    above.raise();
    QApplication::processEvents();
    EXPECT_FALSE(GUIUtil::checkPoint(QPoint(199, 199), &below));
    EXPECT_TRUE(GUIUtil::checkPoint(QPoint(0, 0), &below));
    // One covered corner is enough for the window to count as obscured.
    EXPECT_TRUE(GUIUtil::isObscured(&below));
}
