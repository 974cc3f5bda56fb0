/*
 * Takes a typed payment URI or builds one from a chosen file, and closes only when acceptableURI()
 * agrees. Picking a file stores its name and its URI together; an edited text no longer equals
 * that URI, so it loses the file name and falls under the rule for typed URIs.
 */
#include "qt/openuridialog.h"
#include "ui_openuridialog.h"

#include "qt/guifiledialog.h"
#include "qt/guiutil.h"
#include "qt/sendcoinsrecipient.h"

#include <QUrl>
#include <QUrlQuery>

OpenURIDialog::OpenURIDialog(QWidget* parent) : QDialog(parent), ui(new Ui::OpenURIDialog)
{
    ui->setupUi(this);
    ui->uriEdit->setPlaceholderText("tolva:");
}

OpenURIDialog::~OpenURIDialog()
{
    delete ui;
}

QString OpenURIDialog::getURI()
{
    return ui->uriEdit->text();
}

QString OpenURIDialog::getChosenFile()
{
    if (strFileURI.isEmpty() || getURI() != strFileURI) return QString();
    return strFileName;
}

bool OpenURIDialog::acceptableURI(const QString& uri, const QString& strFileURI)
{
    SendCoinsRecipient rcp;
    if (!GUIUtil::parseNorvaneURI(uri, &rcp)) return false;
    if (!strFileURI.isEmpty() && uri == strFileURI) return true;

    // A typed or pasted URI names where the wallet is going to fetch a payment request from; only
    // a secure web address may be fetched on such a say, never a local file or another scheme.
    QString strText = uri;
    // With the two slashes left in, QUrl would read what follows them as a host instead of a path.
    if (strText.startsWith("tolva://", Qt::CaseInsensitive)) strText.replace(0, 8, "tolva:");
    const QUrl url(strText);
    const QList<QPair<QString, QString>> vItems = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // The r item may occur more than once, and a single one that is not https refuses the whole
    // URI; with none the URI passes.
    for (const QPair<QString, QString>& item : vItems) {
        if (item.first != QLatin1String("r")) continue;
        const QUrl fetchUrl(item.second, QUrl::StrictMode);
        if (!fetchUrl.isValid() || fetchUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

void OpenURIDialog::accept()
{
    if (acceptableURI(getURI(), strFileURI)) {
        QDialog::accept();
    } else {
        ui->uriEdit->setValid(false);
    }
}

void OpenURIDialog::on_selectFileButton_clicked()
{
    const QString filename = GUIFileDialog::getOpenFileName(this, tr("Select payment request file to open"), "", "");
    if (filename.isEmpty()) return;
    strFileName = filename;
    const QUrl fileUri = QUrl::fromLocalFile(filename);
    // Encoding keeps the file name's own characters out of the query syntax: an "&" in it becomes
    // %26 and does not end the r item.
    strFileURI = "tolva:?r=" + QUrl::toPercentEncoding(fileUri.toString());
    ui->uriEdit->setText(strFileURI);
}
