/*
 * Defines the global signal hub and gives its message box a fallback handler that writes to the
 * log.
 */
#include "ui_interface.h"

#include "util.h"

CClientUIInterface uiInterface;

CClientUIInterface::CClientUIInterface()
{
    // Runs first; its answer only stands when no real handler follows it.
    ThreadSafeMessageBox.connect(
        [this](const std::string& message, const std::string& caption, unsigned int style) {
            // The count includes this handler, so 1 means no other is connected.
            if (ThreadSafeMessageBox.num_slots() > 1) return false;
            if (style & STYLE_SECURE)
                LogPrintf("%s: (message withheld)\n", caption.empty() ? "Message" : caption);
            else
                LogPrintf("%s: %s\n", caption.empty() ? "Message" : caption, message);
            return false;
        },
        boost::signals2::at_front);
}
