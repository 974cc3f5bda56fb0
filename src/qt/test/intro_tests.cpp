/*
 * Checks how the data directory is chosen at startup: which path wins without asking, what the
 * dialog says about a typed path, and which folders get created. The dialog tests find the widgets
 * by their object names. Editing the path starts a check whose answer arrives through the event
 * loop, so those tests keep processing events until the expected text appears. Tests of the status
 * display call setStatus directly and need no answer from the checker. The tests share the
 * settings, the program arguments and a temporary folder provided by the fixture.
 */
#include "qt/intro.h"

#include "qt/test/settings_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include <functional>
#include <string>
#include <vector>

namespace {

class IntroTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // Must come first, as the lines below already use the fixture's temporary paths. A folder
        // named "existing" and a regular file named "file" are then there for every test; other
        // names used in the tests start out missing.
        SettingsTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(TempPath("existing")));
        QFile file(TempPath("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
};

/** Runs the event loop until pred holds or 20 s have passed; returns pred's last answer. */
bool WaitFor(const std::function<bool()>& pred)
{
    QDeadlineTimer deadline(20000);
    while (!pred() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

QLabel* Label(Intro& intro, const char* name)
{
    // Gives null when no label has this name, so renaming a widget in the dialog means renaming it
    // here.
    return intro.findChild<QLabel*>(name);
}

QPushButton* OkButton(Intro& intro)
{
    return intro.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

std::string Arg(const char* option)
{
    // Asks count() first, because operator[] would add an empty entry for a missing option. This
    // keeps "not given" apart from "given but empty".
    return mapArgs.count(option) ? mapArgs[option] : "(absent)";
}

} // namespace

TEST_F(IntroTest, PickDataDirectoryTakesTheOptionTheStoredChoiceOrTheDefault)
{
    const std::string existing = TempPath("existing").toStdString();
    const std::string missing = TempPath("gone").toStdString();
    struct Case {
        const char* name;
        std::map<std::string, std::string> given;
        const char* stored; // null: no stored choice
        // "(absent)" expects the option to stay unset, which is how the default directory is used;
        // another directory is passed on as -datadir.
        std::string datadirAfter;
    };
    const std::string def = Intro::getDefaultDataDirectory().toStdString();
    const std::vector<Case> cases = {
        {"option given, stored choice missing", {{"-datadir", existing}}, "gone", existing},
        {"stored custom directory", {}, "existing", existing},
        {"empty option counts as none", {{"-datadir", ""}}, "existing", existing},
        {"stored default directory", {}, "", "(absent)"},
        {"no stored choice", {}, nullptr, "(absent)"},
        // Without a screen nobody is asked; the node reports the missing directory itself.
        {"stored choice missing, no screen", {}, "gone", missing},
        {"asked for, no screen", {{"-choosedatadir", "1"}}, "existing", existing},
    };
    // The last two cases would ask the user if there were a screen, and the test would hang in the
    // open dialog.
    ASSERT_TRUE(GUIUtil::IsHeadless());
    for (const Case& c : cases) {
        // Both sources are reset for each case, otherwise a choice from the case before would be
        // picked up.
        QSettings().clear();
        mapArgs = c.given;
        QString stored;
        if (c.stored) {
            // An empty name in the table stands for the default directory; any other is a path
            // below the temporary folder. Null skips this block and stores nothing.
            stored = *c.stored ? TempPath(c.stored) : QString::fromStdString(def);
            QSettings().setValue("strDataDir", stored);
        }
        Intro::pickDataDirectory();
        EXPECT_EQ(Arg("-datadir"), c.datadirAfter) << c.name;
        // Nothing was chosen, so nothing new is stored.
        if (c.stored) {
            EXPECT_EQ(QSettings().value("strDataDir").toString(), stored) << c.name;
        } else {
            EXPECT_FALSE(QSettings().contains("strDataDir")) << c.name;
        }
    }
}

TEST_F(IntroTest, CheckerReportsWhatWouldHappenToThePath)
{
    struct Case {
        QString path;
        const char* message;
        bool fOk;
    };
    const std::vector<Case> cases = {
        {TempPath("existing"), "Directory already exists. Add <code>/name</code> if you intend to create a new directory here.", true},
        {TempPath("new"), "A new data directory will be created.", true},
        {TempPath("new/deeper/still"), "A new data directory will be created.", true},
        {TempPath("file"), "Error: Path already exists, and is not a directory.", false},
        {TempPath("file/below"), "Error: Cannot create data directory here.", false},
        {"", "Error: Cannot create data directory here.", false},
        {"no-such-relative-folder-of-the-tests", "Error: Cannot create data directory here.", false},
    };
    for (const Case& c : cases) {
        // A new dialog per case, so a message left from the previous path cannot satisfy the wait.
        Intro intro;
        QLabel* error = Label(intro, "errorMessage");
        QLabel* freeSpace = Label(intro, "freeSpace");
        ASSERT_TRUE(error && freeSpace);
        // Filling the field starts the check; OK waits for its answer.
        intro.setDataDirectory(c.path.isEmpty() ? "x" : c.path);
        // A line edit reports only real changes, and clearing an empty field is none. The field is
        // therefore filled with "x" first and then cleared, which starts a check of the empty
        // path.
        if (c.path.isEmpty()) intro.findChild<QLineEdit*>("dataDirectory")->clear();
        // The message comes first: once it matches, the button, the colour and the free space text
        // belong to the same answer and can be checked without waiting.
        EXPECT_TRUE(WaitFor([&]() { return error->text() == c.message; })) << c.path.toStdString() << ": " << error->text().toStdString();
        EXPECT_EQ(OkButton(intro)->isEnabled(), c.fOk) << c.path.toStdString();
        if (c.fOk) {
            EXPECT_TRUE(error->styleSheet().isEmpty());
            EXPECT_TRUE(freeSpace->text().contains(" GB of free space available")) << freeSpace->text().toStdString();
        } else {
            EXPECT_EQ(error->styleSheet(), "QLabel { color: #800000 }");
            EXPECT_TRUE(freeSpace->text().isEmpty());
        }
    }
}

TEST_F(IntroTest, FastEditsEndWithTheStatusOfTheLastText)
{
    Intro intro;
    QLineEdit* field = intro.findChild<QLineEdit*>("dataDirectory");
    intro.setDataDirectory(TempPath("custom"));
    // Even rounds type a new folder, odd ones the regular file, so answers that allow OK and
    // answers that forbid it follow each other quickly. A late one would change the message or the
    // button.
    for (int i = 0; i < 50; ++i) field->setText(i % 2 ? TempPath("file") : TempPath("new%1").arg(i));
    field->setText(TempPath("existing"));
    QLabel* error = Label(intro, "errorMessage");
    ASSERT_TRUE(WaitFor([&]() { return error->text().startsWith("Directory already exists."); }));
    // No later reply about an earlier text overwrites it.
    QDeadlineTimer settle(300);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(error->text().startsWith("Directory already exists."));
    EXPECT_TRUE(OkButton(intro)->isEnabled());
    // The result is the text as last typed, not the path of some earlier check.
    EXPECT_EQ(intro.getDataDirectory(), TempPath("existing"));
}

TEST_F(IntroTest, FreeSpaceTextWarnsBelowTheNeededSize)
{
    struct Case {
        quint64 bytes;
        const char* text;
        bool fMaroon;
    };
    // A GB is 1000000000 bytes here and fractions are cut off: 999999999 reads as 0 GB and
    // 5999999999 as 5 GB. The warning depends on the bytes, so exactly 1000000000 is enough.
    const Case cases[] = {
        {0, "0 GB of free space available (of 1 GB needed).", true},
        {999999999, "0 GB of free space available (of 1 GB needed).", true},
        {1000000000, "1 GB of free space available.", false},
        {5999999999ULL, "5 GB of free space available.", false},
    };
    Intro intro;
    QLabel* freeSpace = Label(intro, "freeSpace");
    for (const Case& c : cases) {
        // Sets the status by hand, which allows exact byte counts without depending on the real
        // disk.
        intro.setStatus(FreespaceChecker::StatusOk, "A new data directory will be created.", c.bytes);
        EXPECT_EQ(freeSpace->text().toStdString(), c.text) << c.bytes;
        EXPECT_EQ(freeSpace->styleSheet() == "QLabel { color: #800000 }", c.fMaroon) << c.bytes;
        EXPECT_TRUE(freeSpace->styleSheet().isEmpty() || c.fMaroon);
        // Too little space is only a warning: the user may still go on.
        EXPECT_TRUE(OkButton(intro)->isEnabled());
    }
    // With an error the byte count is ignored, although a large one is passed, and the message
    // gets the "Error: " prefix.
    intro.setStatus(FreespaceChecker::StatusError, "Cannot create data directory here.", 5000000000ULL);
    EXPECT_TRUE(freeSpace->text().isEmpty());
    EXPECT_EQ(Label(intro, "errorMessage")->text(), "Error: Cannot create data directory here.");
    EXPECT_FALSE(OkButton(intro)->isEnabled());
}

TEST_F(IntroTest, DefaultChoiceLocksThePathField)
{
    Intro intro;
    QLineEdit* field = intro.findChild<QLineEdit*>("dataDirectory");
    QAbstractButton* ellipsis = intro.findChild<QAbstractButton*>("ellipsisButton");
    QRadioButton* dataDirDefault = intro.findChild<QRadioButton*>("dataDirDefault");
    QRadioButton* dataDirCustom = intro.findChild<QRadioButton*>("dataDirCustom");

    // Setting the path also picks the radio button: the default path selects the first and locks
    // the field and the browse button, any other path selects the second.
    intro.setDataDirectory(Intro::getDefaultDataDirectory());
    EXPECT_TRUE(dataDirDefault->isChecked());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(ellipsis->isEnabled());

    intro.setDataDirectory(TempPath("gone"));
    EXPECT_TRUE(dataDirCustom->isChecked());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(ellipsis->isEnabled());

    // Clicking the default choice must also put the default path back in place of the custom one
    // typed before.
    dataDirDefault->click();
    EXPECT_EQ(intro.getDataDirectory(), Intro::getDefaultDataDirectory());
    EXPECT_FALSE(field->isEnabled());
    // Going back to the custom choice only has to unlock the field and the browse button; the path
    // is not checked here.
    dataDirCustom->click();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(ellipsis->isEnabled());

    EXPECT_TRUE(Label(intro, "sizeWarningLabel")->text().contains("At least 1GB of data"));
}

TEST_F(IntroTest, ChosenDirectoryIsCreatedWithItsParents)
{
    struct Case {
        QString path;
        bool fCreated;
    };
    // True means that the directory exists afterwards, so one that was already there counts as
    // success. Missing parents are created too, but a regular file at the path or above it makes
    // the call fail.
    const std::vector<Case> cases = {
        {TempPath("one"), true},
        {TempPath("two/levels/below"), true},
        {TempPath("existing"), true},
        {TempPath("file"), false},
        {TempPath("file/below"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Intro::createDataDirectory(c.path), c.fCreated) << c.path.toStdString();
        if (c.fCreated) {
            EXPECT_TRUE(QDir(c.path).exists()) << c.path.toStdString();
        }
    }
}
