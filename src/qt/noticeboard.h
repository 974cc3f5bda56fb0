#ifndef TOLVA_QT_NOTICEBOARD_H
#define TOLVA_QT_NOTICEBOARD_H

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

QT_BEGIN_NAMESPACE
class QDialog;
class QLabel;
class QMainWindow;
class QStatusBar;
class QTextBrowser;
class QTimer;
class QToolButton;
QT_END_NAMESPACE

/**
 * The main window's own notices, for a desktop that takes none (no notification service, no
 * tray): the newest stands whole, wrapped, over the foot of the window's page and above its
 * status bar, where the synchronisation text cannot reach it, for the time its notification was
 * given; the recent ones, whichever way they were shown, stay listed in a window of their own
 * until the program ends (in memory only).
 *
 * A child of the main window outside its layouts: it follows the window's and the status bar's
 * size itself, and the window deletes it first when it goes. GUI thread only.
 */
class NoticeBoard : public QFrame
{
    Q_OBJECT

public:
    /** How many notices the list keeps; older ones fall off. */
    static const int MAX_RECENT = 50;

    struct Notice {
        QDateTime time;
        /** A Notificator::Class. */
        int nClass;
        QString strTitle;
        QString strText;
    };

    explicit NoticeBoard(QMainWindow* window);

    /** Adds a notice to the recent ones (newest first). */
    void keep(int nClass, const QString& strTitle, const QString& strText);
    /**
     * Shows the notice on the board for millisTimeout (at least a few seconds), replacing the one
     * shown; the board says how many others came while it stood.
     */
    void showNotice(int nClass, const QString& strTitle, const QString& strText, int millisTimeout);

    const QList<Notice>& recent() const { return vRecent; }
    /** The window of the recent notices, once opened; null before. */
    QDialog* recentWindow() const { return dlgRecent; }

public Q_SLOTS:
    /** Opens (or raises) the window that lists the recent notices, newest first. */
    void showRecent();
    /** Takes the shown notice off the board; it stays among the recent ones. */
    void dismiss();

Q_SIGNALS:
    /** The recent notices changed: one more, or one less shown. */
    void recentChanged(int nCount);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void place();
    void updateRecentWindow();

    QMainWindow* window;
    QPointer<QStatusBar> statusBar;
    QLabel* labelIcon;
    QLabel* labelTitle;
    QLabel* labelText;
    QLabel* labelMore;
    QToolButton* buttonClose;
    QTimer* timerHide;
    /** Notices that came while the shown one stood, not counting it. */
    int nMoreWhileShown = 0;
    QList<Notice> vRecent;
    QPointer<QDialog> dlgRecent;
    QTextBrowser* textRecent = nullptr;
};

#endif // TOLVA_QT_NOTICEBOARD_H
