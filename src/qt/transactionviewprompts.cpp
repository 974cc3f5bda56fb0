/*
 * Answers each modal question through a stored function when one is set and through a Qt dialog
 * otherwise; the setters overwrite the stored function, so a replacement holds until the next set.
 */
#include "qt/transactionviewprompts.h"

#include "qt/guiutil.h"

#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace TransactionViewPrompts
{
namespace
{
// A function-local static is built on first use, whatever the order of static initialisation. The
// reference lets the setter assign to the object that getSaveFileName tests.
SaveFileNameFn& SaveFileNameHook()
{
    static SaveFileNameFn fn;
    return fn;
}

ExecDialogFn& ExecDialogHook()
{
    static ExecDialogFn fn;
    return fn;
}

EditLabelFn& EditLabelHook()
{
    static EditLabelFn fn;
    return fn;
}
} // namespace

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (SaveFileNameHook())
        return SaveFileNameHook()(parent, caption, dir, filter);
    return GUIUtil::getSaveFileName(parent, caption, dir, filter, nullptr);
}

int execDialog(QDialog* dialog)
{
    if (ExecDialogHook())
        return ExecDialogHook()(dialog);
    return dialog->exec();
}

bool editLabel(QWidget* parent, const QString& title, const QString& address, QString& label)
{
    if (EditLabelHook())
        return EditLabelHook()(parent, title, address, label);
    bool fOk = false;
    const QString text = QInputDialog::getText(parent, title, address, QLineEdit::Normal, label, &fOk);
    // Written only on acceptance, so a cancelled edit leaves the caller's text as it was.
    if (fOk)
        label = text;
    return fOk;
}

void setSaveFileNameFn(SaveFileNameFn fn) { SaveFileNameHook() = std::move(fn); }
void setExecDialogFn(ExecDialogFn fn) { ExecDialogHook() = std::move(fn); }
void setEditLabelFn(EditLabelFn fn) { EditLabelHook() = std::move(fn); }
} // namespace TransactionViewPrompts
