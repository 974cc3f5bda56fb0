#include "qt/receiverequestdialog.h"

#include "qt/guifiledialog.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <qrencode.h>

QRImageWidget::QRImageWidget(QWidget* parent) : QLabel(parent), contextMenu(nullptr)
{
    contextMenu = new QMenu(this);
    QAction* saveImageAction = new QAction(tr("&Save Image..."), this);
    connect(saveImageAction, &QAction::triggered, this, &QRImageWidget::saveImage);
    contextMenu->addAction(saveImageAction);
    QAction* copyImageAction = new QAction(tr("&Copy Image"), this);
    connect(copyImageAction, &QAction::triggered, this, &QRImageWidget::copyImage);
    contextMenu->addAction(copyImageAction);
}

QImage QRImageWidget::exportImage()
{
    const QPixmap* shown = pixmap();
    if (!shown || shown->isNull())
        return QImage();
    return shown->toImage().scaled(EXPORT_IMAGE_SIZE, EXPORT_IMAGE_SIZE, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void QRImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pixmap() && !pixmap()->isNull()) {
        event->accept();
        QMimeData* mimeData = new QMimeData;
        mimeData->setImageData(exportImage());
        QDrag* drag = new QDrag(this);
        drag->setMimeData(mimeData);
        drag->exec();
    } else {
        QLabel::mousePressEvent(event);
    }
}

void QRImageWidget::saveImage()
{
    if (!pixmap() || pixmap()->isNull())
        return;
    const QString fn = GUIFileDialog::getSaveFileName(this, tr("Save QR Code"), "qrcode.png", tr("PNG Image (*.png)"));
    if (!fn.isEmpty())
        exportImage().save(fn);
}

void QRImageWidget::copyImage()
{
    if (!pixmap() || pixmap()->isNull())
        return;
    QApplication::clipboard()->setImage(exportImage());
}

void QRImageWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!pixmap() || pixmap()->isNull())
        return;
    contextMenu->exec(event->globalPos());
}

ReceiveRequestDialog::ReceiveRequestDialog(QWidget* parent) : QDialog(parent), model(nullptr)
{
    setObjectName("ReceiveRequestDialog");
    resize(487, 597);
    QVBoxLayout* layout = new QVBoxLayout(this);

    lblQRCode = new QRImageWidget(this);
    lblQRCode->setObjectName("lblQRCode");
    lblQRCode->setMinimumSize(300, 300);
    lblQRCode->setToolTip(tr("QR Code"));
    lblQRCode->setTextFormat(Qt::PlainText);
    lblQRCode->setAlignment(Qt::AlignCenter);
    lblQRCode->setWordWrap(true);
    layout->addWidget(lblQRCode);

    outUri = new QTextEdit(this);
    outUri->setObjectName("outUri");
    outUri->setMinimumHeight(50);
    outUri->setFrameShape(QFrame::NoFrame);
    outUri->setTabChangesFocus(true);
    outUri->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    layout->addWidget(outUri);

    QHBoxLayout* row = new QHBoxLayout();
    btnCopyURI = new QPushButton(tr("Copy &URI"), this);
    btnCopyURI->setObjectName("btnCopyURI");
    btnCopyAddress = new QPushButton(tr("Copy &Address"), this);
    btnCopyAddress->setObjectName("btnCopyAddress");
    btnSaveAs = new QPushButton(tr("&Save Image..."), this);
    btnSaveAs->setObjectName("btnSaveAs");
    for (QPushButton* button : {btnCopyURI, btnCopyAddress, btnSaveAs}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    row->addStretch();
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName("buttonBox");
    row->addWidget(buttonBox);
    layout->addLayout(row);

    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::close);
    connect(btnSaveAs, &QPushButton::clicked, lblQRCode, &QRImageWidget::saveImage);
    QMetaObject::connectSlotsByName(this);
}

ReceiveRequestDialog::~ReceiveRequestDialog() {}

void ReceiveRequestDialog::setModel(OptionsModel* modelIn)
{
    model = modelIn;
    if (model)
        connect(model, &OptionsModel::displayUnitChanged, this, &ReceiveRequestDialog::update);
    update();
}

void ReceiveRequestDialog::setInfo(const SendCoinsRecipient& infoIn)
{
    info = infoIn;
    update();
}

QImage ReceiveRequestDialog::encodeQRImage(const QString& uri, QString& strError)
{
    if (uri.length() > MAX_URI_LENGTH) {
        strError = tr("Resulting URI too long, try to reduce the text for label / message.");
        return QImage();
    }
    QRcode* code = QRcode_encodeString(uri.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) {
        strError = tr("Error encoding URI into QR Code.");
        return QImage();
    }
    QImage image(code->width + 8, code->width + 8, QImage::Format_RGB32);
    image.fill(0xffffff);
    const unsigned char* p = code->data;
    for (int y = 0; y < code->width; y++) {
        for (int x = 0; x < code->width; x++) {
            image.setPixel(x + 4, y + 4, ((*p & 1) ? 0x0 : 0xffffff));
            p++;
        }
    }
    QRcode_free(code);
    return image;
}

void ReceiveRequestDialog::update()
{
    if (!model)
        return;
    QString target = info.label;
    if (target.isEmpty())
        target = info.address;
    setWindowTitle(tr("Request payment to %1").arg(target));

    const QString uri = GUIUtil::formatNorvaneURI(info);
    btnSaveAs->setEnabled(false);
    QString html;
    html += "<html><font face='verdana, arial, helvetica, sans-serif'>";
    html += "<b>" + tr("Payment information") + "</b><br>";
    html += "<b>" + tr("URI") + "</b>: ";
    html += "<a style=\"color:#ff7e0c;\" href=\"" + uri + "\">" + GUIUtil::HtmlEscape(uri) + "</a><br>";
    html += "<b>" + tr("Address") + "</b>: " + GUIUtil::HtmlEscape(info.address) + "<br>";
    if (info.amount)
        html += "<b>" + tr("Amount") + "</b>: " + NorvaneUnits::formatWithUnit(model->getDisplayUnit(), info.amount) + "<br>";
    if (!info.label.isEmpty())
        html += "<b>" + tr("Label") + "</b>: " + GUIUtil::HtmlEscape(info.label) + "<br>";
    if (!info.message.isEmpty())
        html += "<b>" + tr("Message") + "</b>: " + GUIUtil::HtmlEscape(info.message) + "<br>";
    outUri->setText(html);

    lblQRCode->setText("");
    if (!uri.isEmpty()) {
        QString strError;
        const QImage image = encodeQRImage(uri, strError);
        if (image.isNull()) {
            lblQRCode->setText(strError);
            return;
        }
        lblQRCode->setPixmap(QPixmap::fromImage(image).scaled(300, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        btnSaveAs->setEnabled(true);
    }
}

void ReceiveRequestDialog::on_btnCopyURI_clicked()
{
    GUIUtil::setClipboard(GUIUtil::formatNorvaneURI(info));
}

void ReceiveRequestDialog::on_btnCopyAddress_clicked()
{
    GUIUtil::setClipboard(info.address);
}
