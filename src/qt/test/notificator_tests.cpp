/*
 * Checks the image packing used for D-Bus notifications and the route a notification takes out of
 * Notificator. The mode is settled by the time the constructor returns, so the tests start a
 * notification service, or make sure there is none, before they build the object. Without a
 * service or tray, notices leave through the windowNotice signal and critical ones go to standard
 * error; with a service they travel over the session bus, and a failed call comes back to the
 * signal through the event loop. Notificator tests whose surroundings do not fit are skipped or
 * fail early.
 */
#include "qt/notificator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdlib>

TEST(FreedesktopImage, PacksRowsAsRgba)
{
    QImage img(2, 1, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    const FreedesktopImage fimg(img);
    EXPECT_EQ(fimg.getWidth(), 2);
    EXPECT_EQ(fimg.getHeight(), 1);
    EXPECT_EQ(fimg.getStride(), 8);
    EXPECT_TRUE(fimg.getHasAlpha());
    EXPECT_EQ(fimg.getBitsPerSample(), 8);
    EXPECT_EQ(fimg.getChannels(), 4);
    // Bytes run red, green, blue, alpha, whereas a QRgb value holds alpha in its top byte. The
    // RGB32 image has no alpha of its own, so it is sent as FF; the stride of 8 is two pixels of
    // four bytes.
    EXPECT_EQ(fimg.getImage(), QByteArray::fromHex("FF0000FFFF0000FF"));

    // Channel order and alpha survive a non-opaque, non-grey pixel row after row.
    QImage img2(1, 2, QImage::Format_ARGB32);
    img2.setPixel(0, 0, qRgba(1, 2, 3, 255));
    img2.setPixel(0, 1, qRgba(0x10, 0x20, 0x30, 0x80));
    const FreedesktopImage fimg2(img2);
    EXPECT_EQ(fimg2.getStride(), 4);
    EXPECT_EQ(fimg2.getImage(), QByteArray::fromHex("010203FF10203080"));
}

TEST(FreedesktopImage, RegistersOnceUnderItsName)
{
    const int id = FreedesktopImage::metaType();
    EXPECT_EQ(id, FreedesktopImage::metaType());
    EXPECT_STREQ(QMetaType::typeName(id), "FreedesktopImage");
    // The new image's pixels are uninitialised, so only the size is compared. The variant must
    // carry the registered id, by which Qt D-Bus finds how to write the type.
    const QVariant v = FreedesktopImage::toVariant(QImage(3, 3, QImage::Format_ARGB32));
    EXPECT_EQ(v.userType(), id);
    EXPECT_EQ(v.value<FreedesktopImage>().getWidth(), 3);
}

namespace {
// A missing bus counts as no service. isConnected() has to come first, since interface() yields
// null without a connection.
bool NotificationServiceRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
}
} // namespace

TEST(Notificator, WithoutServiceOrTrayTheWindowShowsThem)
{
    if (NotificationServiceRunning()) GTEST_SKIP() << "a desktop notification service is running";
    QMainWindow parent;
    Notificator notificator("tolva-test", nullptr, &parent);
    ASSERT_EQ(notificator.getMode(), Notificator::None);

    // Information and warnings go to the window whole, with their time; no box opens, so these
    // return at once. (What the user sees of them is the main window's test.)
    QSignalSpy spy(&notificator, &Notificator::windowNotice);
    ::testing::internal::CaptureStderr();
    notificator.notify(Notificator::Information, "Exporting Successful", "The transaction history was saved.\n", QIcon(), 10000);
    notificator.notify(Notificator::Warning, "URI handling", "Payment request fetch URL is invalid: x");
    notificator.notify(Notificator::Information, "Incoming transaction", "Date: d\nAmount: a\nType: t\nAddress: x\n", QIcon(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(3, spy.count());
    // The spy keeps the arguments in signal order: class, title, text, time. It stores them as
    // QVariants, so Notificator::Class must be known to Qt's meta-type system for value() to
    // return it.
    EXPECT_EQ(Notificator::Information, spy[0][0].value<Notificator::Class>());
    EXPECT_EQ("Exporting Successful", spy[0][1].toString().toStdString());
    EXPECT_EQ("The transaction history was saved.\n", spy[0][2].toString().toStdString());
    EXPECT_EQ(10000, spy[0][3].toInt());
    EXPECT_EQ(Notificator::Warning, spy[1][0].value<Notificator::Class>());
    EXPECT_EQ("Payment request fetch URL is invalid: x", spy[1][2].toString().toStdString());
    EXPECT_EQ("Date: d\nAmount: a\nType: t\nAddress: x\n", spy[2][2].toString().toStdString());
    EXPECT_EQ(1, spy[2][3].toInt());

    // A critical one would block in a modal box; without a screen to dismiss it on, it is
    // written to standard error and returns at once.
    int nBoxes = 0;
    // Guards against a hang: a modal box would run its own event loop, in which this timer fires,
    // counts the box and closes it. When notify returns at once, no timer event is handled and
    // nBoxes stays 0.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&]() {
        if (QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++nBoxes;
            box->accept();
        }
    });
    closer.start(20);
    ::testing::internal::CaptureStderr();
    notificator.notify(Notificator::Critical, "title", "critical text");
    const std::string strErr = ::testing::internal::GetCapturedStderr();
    closer.stop();
    EXPECT_EQ(nBoxes, 0);
    EXPECT_EQ(strErr, "title: critical text\n");
}

// The main window always makes a tray icon, and a platform may offer balloons for it while no
// tray holds it (xcb without a panel, and this offscreen one): the window shows them then.
TEST(Notificator, WithATrayIconButNoTrayTheWindowShowsThem)
{
    if (NotificationServiceRunning()) GTEST_SKIP() << "a desktop notification service is running";
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a system tray is available";
    QMainWindow window;
    QSystemTrayIcon* trayIcon = new QSystemTrayIcon(&window);
    trayIcon->setToolTip("TLX Core client");
    trayIcon->setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    trayIcon->show();
    // Locals die in reverse order, so the notificator goes before the window, which owns the tray
    // icon it was given.
    Notificator notificator("tolva-test", trayIcon, &window);
    EXPECT_EQ(notificator.getMode(), Notificator::None);

    const struct {
        Notificator::Class cls;
        const char* pszTitle;
        const char* pszText;
    } cases[] = {
        {Notificator::Information, "Exporting Successful", "The transaction history was saved."},
        {Notificator::Information, "Sent transaction", "Date: d\nAmount: -1.00 TLX\n"},
        {Notificator::Warning, "URI handling", "Payment request fetch URL is invalid: x"},
    };
    for (const auto& c : cases) {
        // A fresh spy for each case starts at zero, so the count proves exactly one signal per
        // notice.
        QSignalSpy spy(&notificator, &Notificator::windowNotice);
        notificator.notify(c.cls, c.pszTitle, c.pszText);
        ASSERT_EQ(1, spy.count()) << c.pszTitle;
        EXPECT_EQ(c.cls, spy[0][0].value<Notificator::Class>());
        EXPECT_EQ(c.pszTitle, spy[0][1].toString().toStdString());
        EXPECT_EQ(c.pszText, spy[0][2].toString().toStdString());
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ::testing::internal::CaptureStderr();
    notificator.notify(Notificator::Critical, "title", "critical text");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "title: critical text\n");
}

// Runs under a private session bus (dbus-run-session) with the stand-in service of
// fake_notifications.py; without that set-up it is skipped, unless TOLVA_REQUIRE_DBUS demands it.
TEST(NotificatorDBus, NotificationReachesTheService)
{
    const bool fRequired = getenv("TOLVA_REQUIRE_DBUS") != nullptr;
    const char* script = getenv("TOLVA_FAKE_NOTIFICATIONS");
    const char* python = getenv("TOLVA_PYTHON");
    if (!script || !getenv("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
        // FAIL() returns from the test, so the skip is not reached when the variable demands a
        // run.
        if (fRequired) FAIL() << "no private session bus or no stand-in service script";
        GTEST_SKIP() << "needs a private session bus and the stand-in service";
    }
    // The wait loop below would end at once on a foreign service, and the notification would go
    // there instead of to the script.
    ASSERT_FALSE(NotificationServiceRunning()) << "a notification service already owns the name";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The directory is new, so the file's mere existence shows that the script got a notification.
    // QTemporaryDir removes both at the end of the test.
    const QString outPath = dir.filePath("notify.json");
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    service.start(python ? python : "python3", {script, outPath});
    ASSERT_TRUE(service.waitForStarted(10000));

    // One limit of 30 seconds covers both wait loops. A started process has not necessarily
    // claimed the bus name yet, so the name is polled; the loop ends early if the script dies.
    QDeadlineTimer deadline(30000);
    while (!NotificationServiceRunning() && !deadline.hasExpired() && service.state() == QProcess::Running) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(NotificationServiceRunning()) << "the stand-in service did not appear on the bus";

    // Must be built after the name has appeared, or the mode would not be Freedesktop.
    Notificator notificator("tolva-test", nullptr, nullptr);
    ASSERT_EQ(notificator.getMode(), Notificator::Freedesktop);
    notificator.notify(Notificator::Warning, "A title", "Some text", QIcon(), 10000);

    while (!QFile::exists(outPath) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    // The file may exist before it is fully written, so reading waits for the script to end, for
    // ten seconds at most.
    service.waitForFinished(10000);
    if (service.state() != QProcess::NotRunning) service.kill();

    QFile file(outPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the service received no notification";
    // Text that does not parse gives an empty object, whose missing keys read as "", 0 or an empty
    // array. The checks against such values would then pass; those on app_name and summary would
    // show the failure.
    const QJsonObject rec = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(rec["app_name"].toString(), "tolva-test");
    EXPECT_EQ(rec["replaces_id"].toInt(), 0);
    EXPECT_EQ(rec["app_icon"].toString(), "");
    EXPECT_EQ(rec["summary"].toString(), "A title");
    EXPECT_EQ(rec["body"].toString(), "Some text");
    EXPECT_TRUE(rec["actions"].toArray().isEmpty());
    EXPECT_EQ(rec["hint_keys"].toArray(), QJsonArray({"icon_data"}));
    EXPECT_EQ(rec["expire_timeout"].toInt(), 10000);
    // notify was given an empty QIcon, yet an image is sent. Four bytes for each of 128 pixels
    // make the stride of 512, and 128 such rows make 65536 bytes.
    const QJsonObject icon = rec["icon_data"].toObject();
    EXPECT_EQ(icon["width"].toInt(), 128);
    EXPECT_EQ(icon["height"].toInt(), 128);
    EXPECT_EQ(icon["stride"].toInt(), 512);
    EXPECT_TRUE(icon["has_alpha"].toBool());
    EXPECT_EQ(icon["bits_per_sample"].toInt(), 8);
    EXPECT_EQ(icon["channels"].toInt(), 4);
    EXPECT_EQ(icon["data_length"].toInt(), 128 * 128 * 4);
}

// A service that takes the call but fails it has shown nothing: the window shows it instead.
TEST(NotificatorDBus, FailedNotificationShowsInTheWindow)
{
    const bool fRequired = getenv("TOLVA_REQUIRE_DBUS") != nullptr;
    const char* script = getenv("TOLVA_FAKE_NOTIFICATIONS");
    const char* python = getenv("TOLVA_PYTHON");
    if (!script || !getenv("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
        if (fRequired) FAIL() << "no private session bus or no stand-in service script";
        GTEST_SKIP() << "needs a private session bus and the stand-in service";
    }
    ASSERT_FALSE(NotificationServiceRunning()) << "a notification service already owns the name";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString outPath = dir.filePath("notify.json");
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    // The last argument makes the script fail the call; it still writes outPath, which a check
    // near the end relies on.
    service.start(python ? python : "python3", {script, outPath, "--fail"});
    ASSERT_TRUE(service.waitForStarted(10000));
    QDeadlineTimer deadline(30000);
    while (!NotificationServiceRunning() && !deadline.hasExpired() && service.state() == QProcess::Running) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(NotificationServiceRunning()) << "the stand-in service did not appear on the bus";

    QMainWindow window;
    Notificator notificator("tolva-test", nullptr, &window);
    ASSERT_EQ(notificator.getMode(), Notificator::Freedesktop);
    QSignalSpy spy(&notificator, &Notificator::windowNotice);
    notificator.notify(Notificator::Information, "Exporting Successful", "Saved.", QIcon(), 10000);
    // Nothing in the window while the service has the call.
    EXPECT_EQ(0, spy.count());
    // The error reply is handled in the event loop, so the signal can come only while events are
    // processed; that is also why the count above is still 0 after notify returns.
    while (spy.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ("Exporting Successful", spy[0][1].toString().toStdString());
    EXPECT_EQ("Saved.", spy[0][2].toString().toStdString());
    // Shows that the notice reached the window because the service failed it, not because the
    // service was passed over.
    EXPECT_TRUE(QFile::exists(outPath)) << "the service was not asked";
    service.waitForFinished(10000);
    if (service.state() != QProcess::NotRunning) service.kill();
}
