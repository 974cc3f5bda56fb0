/*
 * Sends a notification by one of three routes, with the window as the fallback for the other two.
 * notify() follows the mode the constructor fixed and checks only the tray again at each call.
 * notifyDBus() returns before the service has replied; an error comes back later through a
 * watcher, which hands the same title and text to notifyWindow(). FreedesktopImage turns the icon
 * into the pixel record that travels in the call's hints.
 */
#include "notificator.h"

#include "guimessagebox.h"
#include "guiutil.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusMetaType>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <cstdio>

namespace {
const int FREEDESKTOP_NOTIFICATION_ICON_SIZE = 128;
const int BYTES_PER_PIXEL = 4;
const int BITS_PER_SAMPLE = 8;
} // namespace

// Rows are packed without padding, so the stride is the width times 4: a 128 by 128 image has a
// stride of 512 and 65536 bytes. A null image gives zero sizes and no bytes.
FreedesktopImage::FreedesktopImage(const QImage& img)
    : width(img.width()),
      height(img.height()),
      stride(img.width() * BYTES_PER_PIXEL),
      hasAlpha(true),
      channels(BYTES_PER_PIXEL),
      bitsPerSample(BITS_PER_SAMPLE)
{
    // The cast to QRgb below needs this format: one 32-bit value per pixel, with the alpha not
    // multiplied into the colours.
    const QImage tmp = img.convertToFormat(QImage::Format_ARGB32);
    image.resize(width * height * BYTES_PER_PIXEL);
    char* out = image.data();
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(tmp.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // How a QRgb lies in memory depends on the machine's byte order; taking the channels
            // by value does not. 0x80FF0000 goes out as FF 00 00 80.
            const QRgb px = row[x];
            *out++ = static_cast<char>(qRed(px));
            *out++ = static_cast<char>(qGreen(px));
            *out++ = static_cast<char>(qBlue(px));
            *out++ = static_cast<char>(qAlpha(px));
        }
    }
}

// Must write in the order operator>> reads. Bits per sample and channels are both integers, so
// swapping them on one side would leave the signature unchanged and the values exchanged.
QDBusArgument& operator<<(QDBusArgument& a, const FreedesktopImage& i)
{
    a.beginStructure();
    a << i.width << i.height << i.stride << i.hasAlpha << i.bitsPerSample << i.channels << i.image;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, FreedesktopImage& i)
{
    a.beginStructure();
    a >> i.width >> i.height >> i.stride >> i.hasAlpha >> i.bitsPerSample >> i.channels >> i.image;
    a.endStructure();
    return a;
}

int FreedesktopImage::metaType()
{
    static const int id = qDBusRegisterMetaType<FreedesktopImage>();
    return id;
}

QVariant FreedesktopImage::toVariant(const QImage& img)
{
    FreedesktopImage fimg(img);
    // QVariant copies the record, so a pointer to the local one is enough.
    return QVariant(FreedesktopImage::metaType(), &fimg);
}

Notificator::Notificator(const QString& programNameIn, QSystemTrayIcon* trayIconIn, QWidget* parentIn)
    : QObject(parentIn),
      parent(parentIn),
      programName(programNameIn),
      mode(None),
      trayIcon(trayIconIn),
      dbusInterface(nullptr)
{
    // The window may take its notices through a queued connection.
    qRegisterMetaType<Notificator::Class>("Notificator::Class");
    // A platform may draw balloons for an icon no tray holds (xcb does, without a tray): those
    // reach nobody, so the tray counts only when one is there.
    if (trayIcon && QSystemTrayIcon::supportsMessages() && QSystemTrayIcon::isSystemTrayAvailable()) {
        mode = QSystemTray;
    }
    dbusInterface = new QDBusInterface(QStringLiteral("org.freedesktop.Notifications"),
                                   QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"),
                                   QDBusConnection::sessionBus());
    // Tested after the tray, so that an available service overrides it; with neither, the mode
    // stays None.
    if (dbusInterface->isValid()) {
        mode = Freedesktop;
    }
}

Notificator::~Notificator()
{
    delete dbusInterface;
}

void Notificator::notifyDBus(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout)
{
    QList<QVariant> args;
    args.append(programName);
    // D-Bus arguments are typed, and this one is an unsigned 32-bit integer: a plain 0 would go
    // out as a signed one and not match the method's signature.
    args.append(0U); // a new notification, never a replacement
    args.append(QString());
    args.append(title);
    args.append(text);
    args.append(QStringList());

    QIcon tmpicon;
    if (icon.isNull()) {
        QStyle::StandardPixmap sicon = QStyle::SP_MessageBoxQuestion;
        switch (cls) {
        case Information: sicon = QStyle::SP_MessageBoxInformation; break;
        case Warning: sicon = QStyle::SP_MessageBoxWarning; break;
        case Critical: sicon = QStyle::SP_MessageBoxCritical; break;
        }
        tmpicon = QApplication::style()->standardIcon(sicon);
    } else {
        tmpicon = icon;
    }
    QVariantMap hints;
    // An icon may hold only smaller pixmaps; the service is always sent the full size.
    QPixmap pixmap = tmpicon.pixmap(FREEDESKTOP_NOTIFICATION_ICON_SIZE, FREEDESKTOP_NOTIFICATION_ICON_SIZE);
    // A 64 by 32 pixmap becomes 128 by 64. With one side already at 128 it fills the square as far
    // as its proportions allow and is left alone.
    if (!pixmap.isNull() && pixmap.width() != FREEDESKTOP_NOTIFICATION_ICON_SIZE && pixmap.height() != FREEDESKTOP_NOTIFICATION_ICON_SIZE) {
        pixmap = pixmap.scaled(FREEDESKTOP_NOTIFICATION_ICON_SIZE, FREEDESKTOP_NOTIFICATION_ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    hints[QStringLiteral("icon_data")] = FreedesktopImage::toVariant(pixmap.toImage());
    args.append(hints);
    args.append(millisTimeout);

    // A service that fails the call, or never answers it, has shown nothing: the window does.
    const QDBusPendingCall call = dbusInterface->asyncCallWithArgumentList(QStringLiteral("Notify"), args);
    QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(call, this);
    // Runs from the event loop after this method has returned, so it captures copies of the texts.
    // The watcher and the connection both belong to this object, so no reply is handled once it is
    // gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, cls, title, text, millisTimeout](QDBusPendingCallWatcher* w) {
        if (w->isError()) notifyWindow(cls, title, text, millisTimeout);
        w->deleteLater();
    });
}

void Notificator::notifyWindow(Class cls, const QString& title, const QString& text, int millisTimeout)
{
    // The box waits for an answer, so millisTimeout has no effect on critical notices, and they
    // never reach windowNotice.
    if (cls == Critical) {
        if (GUIUtil::IsHeadless()) {
            // Nobody could dismiss the box, and it would stop the GUI thread for good.
            fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        } else {
            GUIMessageBox::exec({QMessageBox::Critical, title, text, QMessageBox::Ok, parent});
        }
        return;
    }
    // Information and warnings go to the window, which shows them where its own texts cannot
    // overwrite them.
    Q_EMIT windowNotice(cls, title, text, millisTimeout);
}

// Uses trayIcon without a null test: the constructor chooses QSystemTray only when there is an
// icon, and notify() calls this only in that mode. The caller's own icon is not carried on this
// route; the balloon shows the one of the class.
void Notificator::notifySystray(Class cls, const QString& title, const QString& text, int millisTimeout)
{
    QSystemTrayIcon::MessageIcon sicon = QSystemTrayIcon::NoIcon;
    switch (cls) {
    case Information: sicon = QSystemTrayIcon::Information; break;
    case Warning: sicon = QSystemTrayIcon::Warning; break;
    case Critical: sicon = QSystemTrayIcon::Critical; break;
    }
    trayIcon->showMessage(title, text, sicon, millisTimeout);
}

void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout)
{
    switch (mode) {
    case Freedesktop:
        notifyDBus(cls, title, text, icon, millisTimeout);
        break;
    case QSystemTray:
        // The tray may have gone since (its panel ended); then the window shows it.
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            notifySystray(cls, title, text, millisTimeout);
        } else {
            notifyWindow(cls, title, text, millisTimeout);
        }
        break;
    case None:
        notifyWindow(cls, title, text, millisTimeout);
        break;
    }
}
