/*
 * Lays a notice panel by hand over the lower part of the main window and keeps a bounded list of
 * past notices for a separate dialog. keep() stores a notice without showing it and showNotice()
 * shows one without storing it, so a caller that wants both calls both. A shown notice ends in
 * dismiss(), through the hide timer or the close button. While it is visible, the event filter on
 * the window and its status bar calls place() again when their geometry changes. The dialog is
 * built on first use and refilled from the list.
 */
#include "noticeboard.h"

#include "guiutil.h"
#include "notificator.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
/** However short the time asked, a notice stands long enough to be read. */
const int MIN_SHOWN_MS = 5000;
const int BOARD_MARGIN = 6;
const int ICON_SIZE = 32;

// The class arrives as a plain int, so the default case serves Information and any value outside
// the enum.
QStyle::StandardPixmap IconOf(int nClass)
{
    switch (nClass) {
    case Notificator::Warning: return QStyle::SP_MessageBoxWarning;
    case Notificator::Critical: return QStyle::SP_MessageBoxCritical;
    default: return QStyle::SP_MessageBoxInformation;
    }
}
} // namespace

NoticeBoard::NoticeBoard(QMainWindow* windowIn) : QFrame(windowIn), window(windowIn), statusBar(windowIn->statusBar())
{
    setObjectName("noticeBoard");
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet("#noticeBoard { background-color: #FFF8DC; border: 1px solid #C8B88A; border-radius: 4px; }"
                  "#noticeBoard QLabel { color: #000000; background: transparent; }");

    labelIcon = new QLabel(this);
    labelIcon->setObjectName("noticeIcon");
    labelIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    labelTitle = new QLabel(this);
    labelTitle->setObjectName("noticeTitle");
    labelTitle->setWordWrap(true);
    labelTitle->setTextFormat(Qt::PlainText);
    QFont bold = labelTitle->font();
    bold.setBold(true);
    labelTitle->setFont(bold);
    // The texts come from anywhere (a payment request's merchant, a peer's alert): never mark-up.
    labelText = new QLabel(this);
    labelText->setObjectName("noticeText");
    labelText->setWordWrap(true);
    labelText->setTextFormat(Qt::PlainText);
    labelText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    labelMore = new QLabel(this);
    labelMore->setObjectName("noticeMore");
    labelMore->setTextFormat(Qt::RichText);
    connect(labelMore, &QLabel::linkActivated, this, &NoticeBoard::showRecent);
    buttonClose = new QToolButton(this);
    buttonClose->setObjectName("noticeClose");
    buttonClose->setAutoRaise(true);
    buttonClose->setText(QString::fromUtf8("\u2715"));
    buttonClose->setToolTip(tr("Close this notice (it stays among the recent notices)"));
    connect(buttonClose, &QToolButton::clicked, this, &NoticeBoard::dismiss);

    QVBoxLayout* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(labelTitle);
    texts->addWidget(labelText);
    texts->addWidget(labelMore);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 4, 6);
    layout->addWidget(labelIcon, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    layout->addWidget(buttonClose, 0, Qt::AlignTop);

    timerHide = new QTimer(this);
    timerHide->setObjectName("noticeHideTimer");
    timerHide->setSingleShot(true);
    connect(timerHide, &QTimer::timeout, this, &NoticeBoard::dismiss);

    window->installEventFilter(this);
    statusBar->installEventFilter(this);
    // Without an explicit hide the board would appear with its parent's first show. Its children
    // are not hidden themselves, so show() on the board brings them back.
    hide();
}

void NoticeBoard::keep(int nClass, const QString& strTitle, const QString& strText)
{
    // New notices go in front, so trimming from the back drops the oldest: a 51st notice leaves
    // 50, and recentChanged then keeps reporting 50.
    vRecent.prepend({QDateTime::currentDateTime(), nClass, strTitle, strText.trimmed()});
    while (vRecent.size() > MAX_RECENT)
        vRecent.removeLast();
    updateRecentWindow();
    Q_EMIT recentChanged(vRecent.size());
}

void NoticeBoard::showNotice(int nClass, const QString& strTitle, const QString& strText, int millisTimeout)
{
    // Must be tested before show() below. Three notices in quick succession give 0, 1 and 2 here,
    // so the third says that 2 more came; dismiss() sets the count back.
    if (isVisible()) {
        ++nMoreWhileShown;
    } else {
        nMoreWhileShown = 0;
    }
    labelIcon->setPixmap(QApplication::style()->standardIcon(IconOf(nClass)).pixmap(ICON_SIZE, ICON_SIZE));
    labelTitle->setText(strTitle);
    labelText->setText(strText.trimmed());
    const QString strLink = "<a href=\"recent\">" + tr("Recent notices") + "</a>";
    labelMore->setText(nMoreWhileShown > 0 ? tr("%n more notice(s) came meanwhile.", "", nMoreWhileShown) + " " + strLink
                                           : strLink);
    // start() on a running timer begins anew, so each notice gets its own full time: 3000 asked
    // gives 5000, 10000 stays 10000.
    timerHide->start(std::max(millisTimeout, MIN_SHOWN_MS));
    show();
    place();
    raise();
}

void NoticeBoard::dismiss()
{
    timerHide->stop();
    nMoreWhileShown = 0;
    hide();
}

void NoticeBoard::showRecent()
{
    if (!dlgRecent) {
        dlgRecent = new QDialog(window);
        dlgRecent->setObjectName("recentNoticesWindow");
        dlgRecent->setWindowTitle(tr("Recent notices"));
        QVBoxLayout* layout = new QVBoxLayout(dlgRecent);
        textRecent = new QTextBrowser(dlgRecent);
        textRecent->setObjectName("recentNoticesText");
        textRecent->setOpenLinks(false);
        layout->addWidget(textRecent);
        QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlgRecent);
        // Closing only hides the dialog, so the next showRecent() reuses it.
        connect(buttons, &QDialogButtonBox::rejected, dlgRecent.data(), &QDialog::hide);
        layout->addWidget(buttons);
        dlgRecent->resize(560, 420);
    }
    updateRecentWindow();
    dlgRecent->show();
    dlgRecent->raise();
    dlgRecent->activateWindow();
}

void NoticeBoard::updateRecentWindow()
{
    // keep() comes here before the dialog exists too. textRecent is a plain pointer to a child of
    // the dialog; testing the guarded dlgRecent first keeps it from being used once the dialog is
    // gone.
    if (!dlgRecent || !textRecent) return;
    QString strHtml;
    if (vRecent.isEmpty()) strHtml = "<p>" + GUIUtil::HtmlEscape(tr("No notices yet.")) + "</p>";
    for (const Notice& notice : vRecent) {
        strHtml += "<p><b>" + GUIUtil::HtmlEscape(GUIUtil::dateTimeStr(notice.time)) + " &mdash; " +
                   GUIUtil::HtmlEscape(notice.strTitle) + "</b><br>" + GUIUtil::HtmlEscape(notice.strText, true) + "</p>";
    }
    textRecent->setHtml(strHtml);
}

bool NoticeBoard::eventFilter(QObject* obj, QEvent* event)
{
    // Compared by pointer only: the window's events come also while it is being taken down.
    if (isVisible() && (obj == window || obj == statusBar)) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            place();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(obj, event);
}

void NoticeBoard::place()
{
    // Across the window's width, its foot on the status bar's top: the page under it is hidden
    // only while the notice stands.
    const int nWidth = std::max(120, window->width() - 2 * BOARD_MARGIN);
    // The wrapped labels grow taller as the board gets narrower, so the height is asked for the
    // width just fixed; sizeHint() serves when that gives no positive height.
    int nHeight = hasHeightForWidth() ? heightForWidth(nWidth) : sizeHint().height();
    if (nHeight <= 0) nHeight = sizeHint().height();
    const int nBottom = statusBar && statusBar->isVisible() ? statusBar->geometry().top() : window->height();
    const int nTop = window->menuWidget() && window->menuWidget()->isVisible() ? window->menuWidget()->geometry().bottom() + 1 : 0;
    // In a window 600 high with the status bar at 578, a board 60 high gets y = 578 - 6 - 60 =
    // 512. One too tall for the space starts just under the menu instead of covering it.
    const int y = std::max(nTop, nBottom - BOARD_MARGIN - nHeight);
    setGeometry(BOARD_MARGIN, y, nWidth, nHeight);
}
