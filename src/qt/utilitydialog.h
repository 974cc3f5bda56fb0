#ifndef TOLVA_QT_UTILITYDIALOG_H
#define TOLVA_QT_UTILITYDIALOG_H

#include <QDialog>
#include <QString>
#include <QWidget>

namespace Ui
{
class HelpMessageDialog;
}

/**
 * The about window (version and licence) and the command-line help (every option of the node
 * and of the desktop program). For "-help", "-?" and "-version" it is printed, not shown.
 * GUI thread only.
 */
class HelpMessageDialog : public QDialog
{
    Q_OBJECT

public:
    /** The about form when about is true, else the help form. */
    HelpMessageDialog(QWidget* parent, bool about);
    ~HelpMessageDialog() override;

    /** Writes the dialog's plain text and a newline to standard output. */
    void printToConsole();
    /** Prints the text: the dialog is not shown on this platform. */
    void showOrPrint();

    /** The text that printToConsole writes, without its newline. */
    const QString& getText() const { return text; }

private Q_SLOTS:
    void on_okButton_accepted();

private:
    Ui::HelpMessageDialog* ui;
    QString text;
};

/** Shown, centred over the hidden main window, while the node shuts down; it cannot be closed. */
class ShutdownWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ShutdownWindow(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    /** Shows a new shutdown window over window, titled like it; nothing when window is null. */
    static void showShutdownWindow(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;
};

#endif // TOLVA_QT_UTILITYDIALOG_H
