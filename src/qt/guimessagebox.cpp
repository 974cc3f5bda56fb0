#include "guimessagebox.h"

#include "guiutil.h"

#include <utility>

namespace GUIMessageBox {

namespace {
Answerer& TheAnswerer()
{
    static Answerer answerer;
    return answerer;
}
} // namespace

QMessageBox::StandardButton exec(const Request& request)
{
    if (TheAnswerer()) return TheAnswerer()(request);
    if (GUIUtil::IsHeadless()) return QMessageBox::NoButton;
    QMessageBox mBox(request.icon, request.strTitle, request.strText, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton) mBox.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(mBox.exec());
}

Answerer setAnswerer(Answerer answerer)
{
    std::swap(TheAnswerer(), answerer);
    return answerer;
}

} // namespace GUIMessageBox
