#ifndef TOLVA_UI_INTERFACE_H
#define TOLVA_UI_INTERFACE_H

#include "uint256.h"

#include <boost/signals2/last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <string>

class CWallet;
class uint256;

/** What happened to an entry a signal reports on (alerts, the wallet's entries). */
enum ChangeType {
    CT_NEW,
    CT_UPDATED,
    CT_DELETED
};

/**
 * The signals through which the core talks to whatever user interface is attached. Handlers run
 * on the raising thread and pass work to their own thread themselves; a modal message box blocks
 * the raising thread until the user answers. Connecting and raising are safe from any thread.
 */
class CClientUIInterface
{
public:
    /** Message-box style bits. */
    enum MessageBoxStyle : uint32_t {
        STYLE_ICON_WARNING = 0x1,
        STYLE_ICON_ERROR = 0x2,
        /** An OK button; every button bit is the window toolkit's value for that standard button. */
        STYLE_BUTTON_OK = 0x400,
        STYLE_BUTTON_ABORT = 0x40000,
        /** OK, Yes, No, Abort, Retry, Ignore, Close, Cancel, Discard, Help, Apply, Reset. */
        STYLE_BUTTON_MASK = 0x7fd4400,
        /** The raising thread waits for the user's answer. */
        STYLE_MODAL = 0x10000000,
        /** The message holds a secret and must not be written to any log. */
        STYLE_SECURE = 0x40000000,

        STYLE_INFORMATION = 0,
        STYLE_WARNING = STYLE_ICON_WARNING | STYLE_BUTTON_OK | STYLE_MODAL,
        STYLE_ERROR = STYLE_ICON_ERROR | STYLE_BUTTON_OK | STYLE_MODAL
    };

    CClientUIInterface();

    /**
     * True when nobody can answer a question (a program without a window): start-up then says
     * what to do instead of asking. Set once by the user interface before start-up.
     */
    std::atomic<bool> fNoUserToAsk{false};

    /**
     * Shows a message. The result is the last handler's: for a STYLE_MODAL message true exactly
     * when the user pressed OK, for any other false once it is shown. With no user interface
     * connected the message goes to the log instead (its text withheld for STYLE_SECURE) and the
     * result is false, so raising it never throws on a worker thread.
     */
    boost::signals2::signal<bool(const std::string& message, const std::string& caption, unsigned int style),
                            boost::signals2::last_value<bool>>
        ThreadSafeMessageBox;

    /** A progress text of start-up (the splash screen shows it). */
    boost::signals2::signal<void(const std::string& message)> InitMessage;

    /** Translation of a text: the last handler's answer, nothing when no handler is connected. */
    boost::signals2::signal<std::string(const char* psz)> Translate;

    /** The number of peers changed. */
    boost::signals2::signal<void(int newNumConnections)> NotifyNumConnectionsChanged;

    /** An alert was accepted (CT_NEW) or cancelled (CT_DELETED). Raised under the alert lock: handlers only queue. */
    boost::signals2::signal<void(const uint256& hash, ChangeType status)> NotifyAlertChanged;

    /**
     * The status warnings (GetWarnings) changed other than through an alert: a window showing
     * them reads them again. Handlers only queue.
     */
    boost::signals2::signal<void()> NotifyWarningsChanged;

    /** The wallet file was loaded. */
    boost::signals2::signal<void(CWallet* wallet)> LoadWallet;

    /** Progress of a long operation, 0 to 100 percent. */
    boost::signals2::signal<void(const std::string& title, int nProgress)> ShowProgress;

    /** The active tip changed to the block with this hash. */
    boost::signals2::signal<void(const uint256& hashNewTip)> NotifyTipChanged;
};

extern CClientUIInterface uiInterface;

#endif // TOLVA_UI_INTERFACE_H
