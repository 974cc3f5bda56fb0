#ifndef TOLVA_QT_OPENURIDIALOG_H
#define TOLVA_QT_OPENURIDIALOG_H

#include <QDialog>

namespace Ui {
class OpenURIDialog;
}

/**
 * Asks for a payment URI, or for a payment-request file that it turns into one. Only a text that
 * reads as a payment URI closes it. A payment request named in a typed URI must come over https:
 * a local file is named only through the file button. GUI thread only.
 */
class OpenURIDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OpenURIDialog(QWidget* parent);
    ~OpenURIDialog();

    QString getURI();
    /** The file chosen with the file button, when the URI is still the one built from it; else empty. */
    QString getChosenFile();

    /** Whether uri is one this dialog closes on; strFileURI is the URI the file button built, if any. */
    static bool acceptableURI(const QString& uri, const QString& strFileURI);

public Q_SLOTS:
    void accept() override;

private Q_SLOTS:
    void on_selectFileButton_clicked();

private:
    Ui::OpenURIDialog* ui;
    /** The URI built from the last chosen file; a typed text never matches it by chance. */
    QString strFileURI;
    QString strFileName;
};

#endif // TOLVA_QT_OPENURIDIALOG_H
