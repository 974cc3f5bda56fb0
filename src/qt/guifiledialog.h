#ifndef TOLVA_QT_GUIFILEDIALOG_H
#define TOLVA_QT_GUIFILEDIALOG_H

#include <QString>

#include <functional>

class QWidget;

/**
 * The wallet pages ask for file names through here, so that a test can answer instead of a
 * user. With an answerer set, it gets the request and its answer is the chosen file (empty for
 * a cancel); without one the usual dialogs of GUIUtil run. GUI thread only.
 */
namespace GUIFileDialog {

enum class Kind { Open, Save };

struct Request {
    Kind kind;
    QString strCaption;
    QString strDir;
    QString strFilter;
    QWidget* parent;
};

using Answerer = std::function<QString(const Request& request)>;

/** A file to write; empty when cancelled. A missing suffix of the filter is added. */
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
/** A file to read; empty when cancelled. */
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);

/** Sets (or, with an empty function, removes) the answerer; the previous one. */
Answerer setAnswerer(Answerer answerer);

} // namespace GUIFileDialog

#endif // TOLVA_QT_GUIFILEDIALOG_H
