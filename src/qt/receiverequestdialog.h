#ifndef TOLVA_QT_RECEIVEREQUESTDIALOG_H
#define TOLVA_QT_RECEIVEREQUESTDIALOG_H

#include "qt/sendcoinsrecipient.h"

#include <QDialog>
#include <QImage>
#include <QLabel>

class OptionsModel;

QT_BEGIN_NAMESPACE
class QDialogButtonBox;
class QMenu;
class QPushButton;
class QTextEdit;
QT_END_NAMESPACE

/**
 * The label that shows a request's QR code. Saving, copying and dragging hand out the code as a
 * 256 x 256 image, and do nothing while no code is shown.
 */
class QRImageWidget : public QLabel
{
    Q_OBJECT

public:
    explicit QRImageWidget(QWidget* parent = nullptr);
    /** The shown code scaled to 256 x 256; an empty image when none is shown. */
    QImage exportImage();

    static const int EXPORT_IMAGE_SIZE = 256;

public Q_SLOTS:
    void saveImage();
    void copyImage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* contextMenu;
};

/**
 * The window of one payment request: its text, its payment URI and its QR code. Any number may be
 * open at a time; each is deleted when closed. GUI thread only.
 */
class ReceiveRequestDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReceiveRequestDialog(QWidget* parent = nullptr);
    ~ReceiveRequestDialog();

    /** The options model is not owned; it gives the display unit. */
    void setModel(OptionsModel* model);
    void setInfo(const SendCoinsRecipient& info);

    /**
     * The code of uri drawn one pixel per module with a four-module white margin, or a null
     * image with the reason in strError (too long, or the encoder failed).
     */
    static QImage encodeQRImage(const QString& uri, QString& strError);

    static const int MAX_URI_LENGTH = 255;

    QRImageWidget* qrWidget() const { return lblQRCode; }
    QTextEdit* uriEdit() const { return outUri; }

private Q_SLOTS:
    void on_btnCopyURI_clicked();
    void on_btnCopyAddress_clicked();

    void update();

private:
    OptionsModel* model;
    SendCoinsRecipient info;

    QRImageWidget* lblQRCode;
    QTextEdit* outUri;
    QPushButton* btnCopyURI;
    QPushButton* btnCopyAddress;
    QPushButton* btnSaveAs;
    QDialogButtonBox* buttonBox;
};

#endif // TOLVA_QT_RECEIVEREQUESTDIALOG_H
