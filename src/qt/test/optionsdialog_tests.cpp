#include "qt/clientmodel.h"
#include "qt/optionsdialog.h"

#include "qt/networkstyle.h"
#include "qt/norvanegui.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/test/settings_fixture.h"

#include "veilmix.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class OptionsDialogTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The theme list looks into the data directory.
        mapArgs["-datadir"] = tempDir.path().toStdString();
        ClearDatadirCache();
    }
};

template <typename T>
T* Child(OptionsDialog& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
}

void Spin(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/** Lets the field lose the focus as tabbing away would, and lets the queued check run. */
void LeaveField(QWidget* field)
{
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(field, &focusOut);
    Spin(50);
}

std::vector<std::string> Items(QValueComboBox* box, bool fValues)
{
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back((fValues ? box->itemData(i).toString() : box->itemText(i)).toStdString());
    return items;
}

/** Answers the next message box with the given button once it is up. */
void AnswerNextBox(QMessageBox::StandardButton answer)
{
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [answer, attempt]() {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            box->button(answer)->click();
            *attempt = nullptr; // no further tries; also ends the function's hold on itself
        } else {
            QTimer::singleShot(20, *attempt);
        }
    };
    QTimer::singleShot(20, *attempt);
}

} // namespace

TEST_F(OptionsDialogTest, ProxyFieldsFollowTheSocksBox)
{
    for (const bool fUseProxy : {false, true}) {
        QSettings().clear();
        QSettings().setValue("fUseProxy", fUseProxy);
        QSettings().setValue("addrProxy", "10.2.3.4:1080");
        OptionsModel model;
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        QLineEdit* ip = Child<QLineEdit>(dialog, "proxyIp");
        QLineEdit* port = Child<QLineEdit>(dialog, "proxyPort");
        EXPECT_EQ(Child<QCheckBox>(dialog, "connectSocks")->isChecked(), fUseProxy);
        EXPECT_EQ(ip->text(), "10.2.3.4");
        EXPECT_EQ(port->text(), "1080");
        EXPECT_EQ(ip->isEnabled(), fUseProxy);
        EXPECT_EQ(port->isEnabled(), fUseProxy);
        Child<QCheckBox>(dialog, "connectSocks")->click();
        EXPECT_EQ(ip->isEnabled(), !fUseProxy);
        EXPECT_EQ(port->isEnabled(), !fUseProxy);
    }
}

TEST_F(OptionsDialogTest, ProxyAddressIsCheckedWhenTheFieldLosesTheFocus)
{
    QSettings().setValue("fUseProxy", true);
    OptionsModel model;
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    QValidatedLineEdit* ip = Child<QValidatedLineEdit>(dialog, "proxyIp");
    QPushButton* ok = Child<QPushButton>(dialog, "okButton");
    QLabel* status = Child<QLabel>(dialog, "statusLabel");

    struct Case {
        const char* text;
        bool fValid;
    };
    const Case cases[] = {
        {"abc", false}, {"127.0.0.1", true}, {"::1", true}, {"999.1.1.1", false},
        {"10.0.0.1", true}, {"proxy.invalid", false}, {"", false}, {"[::1]", true},
    };
    for (const Case& c : cases) {
        ip->setText(c.text);
        LeaveField(ip);
        EXPECT_EQ(ok->isEnabled(), c.fValid) << c.text;
        if (c.fValid) {
            EXPECT_TRUE(status->text().isEmpty()) << c.text;
            EXPECT_TRUE(ip->styleSheet().isEmpty()) << c.text;
        } else {
            EXPECT_EQ(status->text(), "The supplied proxy address is invalid.") << c.text;
            EXPECT_EQ(status->styleSheet(), "QLabel { color: red; }");
            // The mark stays after the field's own focus-out handling.
            EXPECT_FALSE(ip->styleSheet().isEmpty()) << c.text;
        }
    }

    // While the address is invalid, nothing else turns OK back on.
    ip->setText("abc");
    LeaveField(ip);
    dialog.enableOkButton();
    EXPECT_FALSE(ok->isEnabled());
    ip->setText("127.0.0.1");
    LeaveField(ip);
    EXPECT_TRUE(ok->isEnabled());
}

TEST_F(OptionsDialogTest, PortFieldTakesOnlyPortNumbers)
{
    OptionsModel model;
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    QLineEdit* port = Child<QLineEdit>(dialog, "proxyPort");
    struct Case {
        const char* text;
        bool fAcceptable;
    };
    const Case cases[] = {{"1", true}, {"9050", true}, {"65535", true}, {"0", false}, {"65536", false}, {"x", false}, {"-1", false}};
    for (const Case& c : cases) {
        port->setText(c.text);
        EXPECT_EQ(port->hasAcceptableInput(), c.fAcceptable) << c.text;
    }
}

TEST_F(OptionsDialogTest, OkStoresEveryRowAndFlagsARestartOnlyForChanges)
{
    {
        OptionsModel model;
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        Child<QCheckBox>(dialog, "minimizeToTray")->setChecked(true);
        Child<QCheckBox>(dialog, "minimizeOnClose")->setChecked(true);
        VeilmixPool.nCachedStatusHeight = 5;
        Child<QPushButton>(dialog, "okButton")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(model.getMinimizeToTray());
        EXPECT_TRUE(model.getMinimizeOnClose());
        EXPECT_FALSE(model.isRestartRequired());
        EXPECT_EQ(VeilmixPool.nCachedStatusHeight, 2147483647);
        // Every widget came back unchanged.
        EXPECT_EQ(QSettings().value("nDatabaseCache").toInt(), 100);
        EXPECT_EQ(QSettings().value("digits").toString(), "2");
        EXPECT_EQ(QSettings().value("theme").toString(), "");
        EXPECT_EQ(QSettings().value("addrProxy").toString(), "127.0.0.1:9050");
    }
    {
        OptionsModel model;
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        EXPECT_TRUE(Child<QLabel>(dialog, "statusLabel")->text().isEmpty());
        Child<QSpinBox>(dialog, "databaseCache")->setValue(300);
        QLineEdit* ip = Child<QLineEdit>(dialog, "proxyIp");
        ip->setText("10.9.8.7");
        Child<QLineEdit>(dialog, "proxyPort")->setText("1080");
        Child<QPushButton>(dialog, "okButton")->click();
        EXPECT_TRUE(model.isRestartRequired());
        EXPECT_EQ(QSettings().value("nDatabaseCache").toInt(), 300);
        // The new IP and the new port are both kept.
        EXPECT_EQ(QSettings().value("addrProxy").toString(), "10.9.8.7:1080");

        OptionsDialog again(nullptr, true);
        again.setModel(&model);
        EXPECT_EQ(Child<QLabel>(again, "statusLabel")->text(), "Client restart required to activate changes.");
        EXPECT_EQ(Child<QSpinBox>(again, "databaseCache")->value(), 300);
    }
}

TEST_F(OptionsDialogTest, StoredFirstStartCountIsReplacedByTheCheckBox)
{
    struct Case {
        QVariant stored;
        bool fRestart;
    };
    const Case cases[] = {{QVariant(-1), true}, {QVariant(2), true}, {QVariant(0), false}, {QVariant(1), false}, {QVariant(true), false}};
    for (const Case& c : cases) {
        QSettings().clear();
        QSettings().setValue("fShowMasternodesTab", c.stored);
        OptionsModel model;
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        Child<QPushButton>(dialog, "okButton")->click();
        EXPECT_EQ(model.isRestartRequired(), c.fRestart) << c.stored.toString().toStdString();
    }
}

TEST_F(OptionsDialogTest, CancelStoresNothing)
{
    OptionsModel model;
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    Child<QSpinBox>(dialog, "databaseCache")->setValue(500);
    EXPECT_EQ(Child<QLabel>(dialog, "statusLabel")->text(), "This change would require a client restart.");
    Child<QCheckBox>(dialog, "minimizeToTray")->setChecked(true);
    Child<QPushButton>(dialog, "cancelButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(QSettings().value("nDatabaseCache").toInt(), 100);
    EXPECT_FALSE(model.getMinimizeToTray());
    EXPECT_FALSE(model.isRestartRequired());
}

TEST_F(OptionsDialogTest, OnlyChangesThatNeedARestartWarn)
{
    OptionsModel model;
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    QLabel* status = Child<QLabel>(dialog, "statusLabel");
    const std::vector<std::pair<const char*, std::function<void()>>> quiet = {
        {"unit", [&]() { Child<QValueComboBox>(dialog, "unit")->setCurrentIndex(1); }},
        {"tray", [&]() { Child<QCheckBox>(dialog, "minimizeToTray")->click(); }},
        {"coin control", [&]() { Child<QCheckBox>(dialog, "coinControlFeatures")->click(); }},
        {"upnp", [&]() { Child<QCheckBox>(dialog, "mapPortUpnp")->click(); }},
        {"proxy IP", [&]() { Child<QLineEdit>(dialog, "proxyIp")->setText("10.0.0.1"); }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> warning = {
        {"cache", [&]() { Child<QSpinBox>(dialog, "databaseCache")->setValue(200); }},
        {"threads", [&]() { Child<QSpinBox>(dialog, "threadsScriptVerif")->setValue(2); }},
        {"zero-conf", [&]() { Child<QCheckBox>(dialog, "spendZeroConfChange")->click(); }},
        {"listen", [&]() { Child<QCheckBox>(dialog, "allowIncoming")->click(); }},
        {"socks", [&]() { Child<QCheckBox>(dialog, "connectSocks")->click(); }},
        {"masternodes", [&]() { Child<QCheckBox>(dialog, "showMasternodesTab")->click(); }},
        {"digits", [&]() { Child<QValueComboBox>(dialog, "digits")->setCurrentIndex(3); }},
        {"theme", [&]() { Child<QValueComboBox>(dialog, "theme")->setCurrentIndex(1); }},
        {"language", [&]() { Child<QValueComboBox>(dialog, "lang")->setCurrentIndex(2); }},
        {"urls", [&]() { Child<QLineEdit>(dialog, "thirdPartyTxUrls")->setText("https://b.invalid/%s"); }},
    };
    for (const auto& q : quiet) {
        dialog.clearStatusLabel();
        q.second();
        EXPECT_TRUE(status->text().isEmpty()) << q.first;
    }
    for (const auto& w : warning) {
        dialog.clearStatusLabel();
        w.second();
        EXPECT_EQ(status->text(), "This change would require a client restart.") << w.first;
        EXPECT_EQ(status->styleSheet(), "QLabel { color: red; }");
    }
    // The warning goes after ten seconds; the options that wait for a restart say so at the
    // option itself too, where a user pointing at it reads it.
    for (const char* pszName : {"lang", "showMasternodesTab"})
        EXPECT_TRUE(Child<QWidget>(dialog, pszName)->toolTip().contains("This setting will take effect after restarting TLX."))
            << pszName;
}

TEST_F(OptionsDialogTest, OverrideLabelListsTheOverriddenOptions)
{
    {
        OptionsModel model;
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        EXPECT_EQ(Child<QLabel>(dialog, "overriddenByCommandLineLabel")->text(), "none");
    }
    // The next start: only the option given on its command line is set.
    const std::string datadir = mapArgs["-datadir"];
    mapArgs = {{"-datadir", datadir}, {"-dbcache", "50"}};
    OptionsModel model;
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    EXPECT_EQ(Child<QLabel>(dialog, "overriddenByCommandLineLabel")->text(), "-dbcache=50 ");
}

TEST_F(OptionsDialogTest, ThemeAndLanguageLists)
{
    {
        OptionsDialog dialog(nullptr, true);
        EXPECT_EQ(Items(Child<QValueComboBox>(dialog, "theme"), false), (std::vector<std::string>{"Default", "Dark"}));
        EXPECT_EQ(Items(Child<QValueComboBox>(dialog, "theme"), true), (std::vector<std::string>{"default", "dark"}));
    }

    const QString themes = tempDir.path() + "/themes";
    ASSERT_TRUE(QDir().mkpath(themes + "/blue"));
    ASSERT_TRUE(QDir().mkpath(themes + "/Amber"));
    ASSERT_TRUE(QDir().mkpath(tempDir.path() + "/elsewhere"));
    ASSERT_EQ(symlink((tempDir.path() + "/elsewhere").toLocal8Bit().constData(), (themes + "/linked").toLocal8Bit().constData()), 0);
    QFile file(themes + "/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    OptionsDialog dialog(nullptr, true);
    EXPECT_EQ(Items(Child<QValueComboBox>(dialog, "theme"), true), (std::vector<std::string>{"default", "dark", "Amber", "blue"}));

    QValueComboBox* lang = Child<QValueComboBox>(dialog, "lang");
    const std::vector<std::string> texts = Items(lang, false);
    const std::vector<std::string> values = Items(lang, true);
    ASSERT_EQ(values.size(), 17u);
    EXPECT_EQ(texts[0], "(default)");
    EXPECT_EQ(values[0], "");
    EXPECT_EQ(values[1], "bg");
    EXPECT_EQ(values[16], "zh_TW");
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_TRUE(QString::fromStdString(texts[i]).endsWith(" (" + QString::fromStdString(values[i]) + ")")) << texts[i];
        EXPECT_EQ(QString::fromStdString(texts[i]).contains(" - "), values[i].find('_') != std::string::npos) << texts[i];
    }
    EXPECT_EQ(Items(Child<QValueComboBox>(dialog, "digits"), true), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8"}));
}

TEST_F(OptionsDialogTest, WithoutAWalletThereIsNoWalletTab)
{
    OptionsModel model;
    OptionsDialog dialog(nullptr, false);
    dialog.setModel(&model);
    QTabWidget* tabs = Child<QTabWidget>(dialog, "tabWidget");
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->indexOf(Child<QWidget>(dialog, "tabWallet")), -1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Its rows are still stored on OK.
    Child<QCheckBox>(dialog, "coinControlFeatures")->setChecked(true);
    Child<QPushButton>(dialog, "okButton")->click();
    EXPECT_TRUE(model.getCoinControlFeatures());
}

TEST_F(OptionsDialogTest, ResetAsksFirstAndKeepsTheDataDirectoryChoice)
{
    QSettings().setValue("strDataDir", TempPath("chosen"));
    OptionsModel model;
    model.setData(model.index(OptionsModel::Digits), "6");
    {
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        AnswerNextBox(QMessageBox::Cancel);
        Child<QPushButton>(dialog, "resetButton")->click();
        EXPECT_FALSE(model.fResetSettings);
        EXPECT_EQ(QSettings().value("digits").toString(), "6");
    }
    {
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        AnswerNextBox(QMessageBox::Yes);
        Child<QPushButton>(dialog, "resetButton")->click();
        EXPECT_TRUE(model.fResetSettings);
        EXPECT_EQ(QSettings().allKeys(), QStringList{"strDataDir"});
    }
    // The reset asked the application to quit; with no main loop running, the request would end
    // every later modal loop at once. A main loop run clears it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Without a model the button does nothing.
    OptionsDialog unbound(nullptr, true);
    Child<QPushButton>(unbound, "resetButton")->click();
}

TEST_F(OptionsDialogTest, MainWindowOpensTheOptionsOnceTheModelIsGiven)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    QAction* options = nullptr;
    for (QAction* action : gui.findChildren<QAction*>()) {
        if (action->text() == "&Options...") options = action;
    }
    ASSERT_TRUE(options);
    // Without the node's model there is nothing to show, and nothing waits for an answer.
    gui.optionsClicked();

    OptionsModel model;
    ClientModel client(&model);
    gui.setClientModel(&client);
    bool fShown = false;
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [&fShown, attempt]() {
        OptionsDialog* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            fShown = true;
            dialog->findChild<QPushButton*>("cancelButton")->click();
            *attempt = nullptr;
        } else {
            QTimer::singleShot(20, *attempt);
        }
    };
    QTimer::singleShot(20, *attempt);
    options->trigger();
    EXPECT_TRUE(fShown);
    gui.setClientModel(nullptr);
}
