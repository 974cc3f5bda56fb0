#ifndef TOLVA_QT_NOTIFICATOR_H
#define TOLVA_QT_NOTIFICATOR_H

#include <QByteArray>
#include <QIcon>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QDBusArgument;
class QDBusInterface;
class QImage;
class QSystemTrayIcon;
class QWidget;
QT_END_NAMESPACE

/**
 * The image record of a desktop notification's "icon_data" hint: 32-bit RGBA rows. On D-Bus it
 * is the structure (iiibiiay), with bits per sample written before channels.
 */
class FreedesktopImage
{
public:
    FreedesktopImage() = default;
    /** Packs the image, converted to 32-bit ARGB, as rows of red, green, blue, alpha bytes. */
    explicit FreedesktopImage(const QImage& img);

    /** Registers the record and its D-Bus operators once under "FreedesktopImage"; returns its type id. */
    static int metaType();
    /** The record of the image wrapped as a value of the registered type. */
    static QVariant toVariant(const QImage& img);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return stride; }
    bool getHasAlpha() const { return hasAlpha; }
    int getChannels() const { return channels; }
    int getBitsPerSample() const { return bitsPerSample; }
    const QByteArray& getImage() const { return image; }

    friend QDBusArgument& operator<<(QDBusArgument& a, const FreedesktopImage& i);
    friend const QDBusArgument& operator>>(const QDBusArgument& a, FreedesktopImage& i);

private:
    int width = 0;
    int height = 0;
    int stride = 0;
    bool hasAlpha = false;
    int channels = 0;
    int bitsPerSample = 0;
    QByteArray image;
};

Q_DECLARE_METATYPE(FreedesktopImage)

/**
 * Desktop notifications for the main window: over the session bus's notification service when
 * it answered at construction, else as tray balloons while a tray is there, else in the window itself: critical ones
 * as a modal box (on standard error when there is no screen to answer it on), the others handed
 * to the window through windowNotice. The way is fixed at construction; a notification the
 * service fails goes to the window too. GUI thread only; the D-Bus call never waits.
 */
class Notificator : public QObject
{
    Q_OBJECT

public:
    enum Class {
        Information = 0,
        Warning = 1,
        Critical = 2
    };
    Q_ENUM(Class)

    enum Mode {
        None = 0,
        Freedesktop = 1,
        QSystemTray = 2
    };

    /** trayIcon may be null and is not owned; parent also parents the fallback box. */
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);
    ~Notificator() override;

    Mode getMode() const { return mode; }

public Q_SLOTS:
    /** Shows one notification; a null icon stands for the style's icon of the class. */
    void notify(Class cls, const QString& title, const QString& text, const QIcon& icon = QIcon(), int millisTimeout = 10000);

Q_SIGNALS:
    /** An information or warning that no desktop service took: the window shows it itself. */
    void windowNotice(Notificator::Class cls, const QString& title, const QString& text, int millisTimeout);

private:
    void notifyDBus(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout);
    void notifySystray(Class cls, const QString& title, const QString& text, int millisTimeout);
    /** Without a notifier: critical ones as a box, the others as windowNotice. */
    void notifyWindow(Class cls, const QString& title, const QString& text, int millisTimeout);

    QPointer<QWidget> parent;
    QString programName;
    Mode mode;
    QSystemTrayIcon* trayIcon;
    QDBusInterface* dbusInterface;
};

#endif // TOLVA_QT_NOTIFICATOR_H
