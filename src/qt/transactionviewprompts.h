#ifndef TOLVA_QT_TRANSACTIONVIEWPROMPTS_H
#define TOLVA_QT_TRANSACTIONVIEWPROMPTS_H

#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QDialog;
class QWidget;
QT_END_NAMESPACE

/**
 * The modal questions the transactions page asks: the export file name, running a modal
 * window, and the label of an address. Each goes through a replaceable function so that tests
 * can answer it; the defaults ask the user. To be folded into the common message-box factory.
 */
namespace TransactionViewPrompts
{
/** (parent, caption, dir, filter) -> the chosen file name, empty when cancelled. */
using SaveFileNameFn = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
/** Runs the dialog modally; its result code. */
using ExecDialogFn = std::function<int(QDialog*)>;
/**
 * (parent, window title, address, label in and out) -> false when cancelled. Stands in for
 * the address editor until the address book page brings it.
 */
using EditLabelFn = std::function<bool(QWidget*, const QString&, const QString&, QString&)>;

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
int execDialog(QDialog* dialog);
bool editLabel(QWidget* parent, const QString& title, const QString& address, QString& label);

/** Replace a prompt; an empty function restores the default. */
void setSaveFileNameFn(SaveFileNameFn fn);
void setExecDialogFn(ExecDialogFn fn);
void setEditLabelFn(EditLabelFn fn);
} // namespace TransactionViewPrompts

#endif // TOLVA_QT_TRANSACTIONVIEWPROMPTS_H
