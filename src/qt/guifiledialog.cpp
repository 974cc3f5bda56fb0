#include "qt/guifiledialog.h"

#include "qt/guiutil.h"

namespace GUIFileDialog {

static Answerer& CurrentAnswerer()
{
    static Answerer answerer;
    return answerer;
}

Answerer setAnswerer(Answerer answerer)
{
    Answerer previous = CurrentAnswerer();
    CurrentAnswerer() = std::move(answerer);
    return previous;
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (CurrentAnswerer()) {
        const QString strAnswer = CurrentAnswerer()(Request{Kind::Save, caption, dir, filter, parent});
        if (strAnswer.isEmpty()) return strAnswer;
        return GUIUtil::addFilterSuffix(strAnswer, GUIUtil::filterSuffix(filter));
    }
    return GUIUtil::getSaveFileName(parent, caption, dir, filter, nullptr);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (CurrentAnswerer()) return CurrentAnswerer()(Request{Kind::Open, caption, dir, filter, parent});
    return GUIUtil::getOpenFileName(parent, caption, dir, filter, nullptr);
}

} // namespace GUIFileDialog
