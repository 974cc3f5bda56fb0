#ifndef TOLVA_QT_GUIMESSAGEBOX_H
#define TOLVA_QT_GUIMESSAGEBOX_H

#include <QMessageBox>
#include <QString>

#include <functional>

/**
 * Every modal box of the main window goes through here, so that a test can answer it instead
 * of a user: with an answerer set, the answerer gets the box's description and its answer is
 * taken as the button pressed; without one the box runs as usual. Without a screen (offscreen
 * platform) and without an answerer nobody could answer, so no box is shown and the answer is
 * NoButton. GUI thread only.
 */
namespace GUIMessageBox {

struct Request {
    QMessageBox::Icon icon;
    QString strTitle;
    QString strText;
    QMessageBox::StandardButtons buttons;
    QWidget* parent;
    /** The button Enter presses; NoButton leaves the toolkit's choice. */
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

using Answerer = std::function<QMessageBox::StandardButton(const Request& request)>;

/** Runs the box modally; the button pressed. */
QMessageBox::StandardButton exec(const Request& request);

/** Sets (or, with an empty function, removes) the answerer; the previous one. */
Answerer setAnswerer(Answerer answerer);

} // namespace GUIMessageBox

#endif // TOLVA_QT_GUIMESSAGEBOX_H
