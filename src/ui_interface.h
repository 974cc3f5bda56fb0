#ifndef TOLVA_UI_INTERFACE_H
#define TOLVA_UI_INTERFACE_H

#include <boost/signals2/last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

class uint256;

/** What happened to a listed item (alerts, the wallet's entries). */
enum ChangeType {
    CT_NEW,
    CT_UPDATED,
    CT_DELETED
};

/**
 * The signals through which the core talks to whatever user interface is attached. Handlers run
 * on the raising thread; connecting and raising are safe from any thread.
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
     * Shows a message. The result is the last handler's. With no user interface connected the
     * message goes to the log instead (its text withheld for STYLE_SECURE) and the result is
     * false, so raising it never throws on a worker thread.
     */
    boost::signals2::signal<bool(const std::string& message, const std::string& caption, unsigned int style),
                            boost::signals2::last_value<bool>>
        ThreadSafeMessageBox;

    /** Translation of a text: the last handler's answer, nothing when no handler is connected. */
    boost::signals2::signal<std::string(const char* psz)> Translate;

    /**
     * An alert was stored (CT_NEW, only for alerts that apply to this node) or removed
     * (CT_DELETED). Raised with the alert map's lock held: handlers must only queue work.
     */
    boost::signals2::signal<void(const uint256& hash, ChangeType status)> NotifyAlertChanged;
};

extern CClientUIInterface uiInterface;

#endif // TOLVA_UI_INTERFACE_H
