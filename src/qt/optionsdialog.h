#ifndef TOLVA_QT_OPTIONSDIALOG_H
#define TOLVA_QT_OPTIONSDIALOG_H

#include <QDialog>

class OptionsModel;
class QValidatedLineEdit;

QT_BEGIN_NAMESPACE
class QDataWidgetMapper;
QT_END_NAMESPACE

namespace Ui
{
class OptionsDialog;
}

/**
 * The modal "Options" window. Its widgets are loaded from the options model when it is given
 * one and written back, every bound row, only when OK is pressed; Cancel stores nothing. It
 * checks a typed proxy address when the field loses the focus, warns about changes that need a
 * restart and offers a full reset, after which the program ends. The model is not owned and must
 * outlive the dialog. GUI thread only.
 */
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    OptionsDialog(QWidget* parent, bool enableWallet);
    ~OptionsDialog() override;

    void setModel(OptionsModel* model);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

public Q_SLOTS:
    /** Judges the proxy IP field; the port plays no part (its validator already bounds it). */
    void doProxyIpChecks(QValidatedLineEdit* pUiProxyIp, int nProxyPort);
    /** A standing warning, or a passing one that clears itself after 10 seconds. */
    void showRestartWarning(bool fPersistent = false);
    void clearStatusLabel();
    /** Enables OK only while the proxy address is valid. */
    void enableOkButton();
    void disableOkButton();
    void setOkButtonState(bool fState);

private Q_SLOTS:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_resetButton_clicked();

Q_SIGNALS:
    void proxyIpChecks(QValidatedLineEdit* pUiProxyIp, int nProxyPort);

private:
    Ui::OptionsDialog* ui;
    OptionsModel* model = nullptr;
    QDataWidgetMapper* mapper = nullptr;
    bool fProxyIpValid = true;
};

#endif // TOLVA_QT_OPTIONSDIALOG_H
