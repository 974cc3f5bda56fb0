// The receive page and the request window: the QR code read back by a real decoder, the URI
// length limit, the request text, and making, showing and removing requests through the page.

#include "qt/receivecoinsdialog.h"
#include "qt/receiverequestdialog.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/recentrequeststablemodel.h"
#include "qt/test/walletmodel_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <zbar.h>

#include <memory>
#include <vector>

namespace {

/** Every QR code a decoder finds in the image. */
std::vector<std::string> DecodeQR(const QImage& image)
{
    // One byte of brightness per pixel is the layout zbar calls Y800.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> vPixels;
    vPixels.reserve((size_t)gray.width() * gray.height());
    // QImage pads each scan line to a multiple of four bytes. Copying row by row at the true width
    // leaves the padding out; a copy of the whole buffer would shift every row of, say, a 45 pixel
    // wide image by three more bytes.
    for (int y = 0; y < gray.height(); y++) {
        const uchar* line = gray.constScanLine(y);
        vPixels.insert(vPixels.end(), line, line + gray.width());
    }
    zbar::ImageScanner scanner;
    // ZBAR_NONE addresses all symbologies at once, so everything is switched off first and QR
    // codes alone are switched on again. The order matters, as the first call would undo the
    // second.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // The zbar image refers to vPixels without copying it, so the vector must stay alive and
    // unchanged until the symbols have been read.
    zbar::Image zimage(gray.width(), gray.height(), "Y800", vPixels.data(), vPixels.size());
    scanner.scan(zimage);
    std::vector<std::string> vFound;
    for (zbar::Image::SymbolIterator sym = zimage.symbol_begin(); sym != zimage.symbol_end(); ++sym)
        vFound.push_back(sym->get_data());
    // Nothing found gives an empty list, so comparing with a list of one URI fails both for an
    // unreadable code and for extra ones.
    return vFound;
}

/** The module grid of a drawn code: a four-module white margin around black-or-white pixels. */
void ExpectMargin(const QImage& image)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(image.width(), image.height());
    const int n = image.width();
    // Each m is one line of the margin on all four sides. In an image 29 pixels wide, m = 3 covers
    // rows 3 and 25 and columns 3 and 25, over their full length.
    for (int i = 0; i < n; i++) {
        for (int m = 0; m < 4; m++) {
            EXPECT_EQ(image.pixel(i, m), 0xffffffffu);
            EXPECT_EQ(image.pixel(m, i), 0xffffffffu);
            EXPECT_EQ(image.pixel(i, n - 1 - m), 0xffffffffu);
            EXPECT_EQ(image.pixel(n - 1 - m, i), 0xffffffffu);
        }
    }
    // The finder pattern's corner module is black.
    EXPECT_EQ(image.pixel(4, 4), 0xff000000u);
}

// Puts a wallet model with its own options on the fixture's wallet and answers message boxes in
// place of a user. Each box shown leaves its text in vBoxes and is answered with Ok, so a test can
// check which messages appeared.
class ReceivePageTest : public WalletModelChainTest
{
protected:
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        options.reset(new OptionsModel());
        // Fixes the unit that the expected amount texts are written in.
        options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
        model.reset(new WalletModel(wallet, options.get()));
        // Keeps the model's timer from firing while a test processes events. findChild() returns
        // null when there is no such child, so this relies on the model owning a timer.
        model->findChild<QTimer*>()->stop();
        // The earlier answerer is returned and kept for TearDown(). The new one captures this
        // fixture and must not stay installed after it is gone.
        previous = GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& r) {
            vBoxes.push_back(r.strText);
            return QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        // Taken down in reverse: first the answerer that refers to this fixture, then the model,
        // then the options whose pointer the model was given, and the base fixture last.
        GUIMessageBox::setAnswerer(previous);
        model.reset();
        options.reset();
        WalletModelChainTest::TearDown();
    }

    // Request windows are found as descendants of the page. A closed window is still listed until
    // its deferred deletion has run.
    std::vector<ReceiveRequestDialog*> Windows(QWidget& page)
    {
        std::vector<ReceiveRequestDialog*> v;
        for (ReceiveRequestDialog* d : page.findChildren<ReceiveRequestDialog*>())
            v.push_back(d);
        return v;
    }

    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::vector<QString> vBoxes;
    GUIMessageBox::Answerer previous;
};

TEST_F(ReceivePageTest, QRCodeDecodesToTheURI)
{
    // Label and message mix a non-ASCII letter, spaces, an ampersand and '#'. The title and the
    // text lines must show them as typed, while the code and the URI line must carry the form
    // formatNorvaneURI() gives.
    const SendCoinsRecipient info(QString::fromStdString(addrMine.ToString()), "Café & co", 12345678, "table 4, invoice #9");
    ReceiveRequestDialog dialog;
    dialog.setModel(options.get());
    dialog.setInfo(info);

    const QString uri = GUIUtil::formatNorvaneURI(info);
    const QPixmap* pixmap = dialog.qrWidget()->pixmap();
    ASSERT_TRUE(pixmap && !pixmap->isNull());
    EXPECT_EQ(pixmap->size(), QSize(300, 300));
    EXPECT_EQ(DecodeQR(pixmap->toImage()), std::vector<std::string>{uri.toStdString()});

    QString strError;
    // This image has one pixel per module. A version 5 code has 37 modules a side, so with the
    // margin it is 45 pixels wide, and (45 - 8 - 21) % 4 is 0.
    const QImage modules = ReceiveRequestDialog::encodeQRImage(uri, strError);
    ASSERT_FALSE(modules.isNull());
    ExpectMargin(modules);
    // Version 0 picks the smallest code that holds the URI: 21 + 4 per version, plus the margin.
    EXPECT_EQ((modules.width() - 8 - 21) % 4, 0);
    // Enlarged to 4 by 4 pixels per module to give the decoder more to sample. scaled() does not
    // smooth by default, so the edges stay sharp.
    EXPECT_EQ(DecodeQR(modules.scaled(modules.width() * 4, modules.height() * 4)), std::vector<std::string>{uri.toStdString()});

    // The exported and copied picture has its own size, apart from the 300 by 300 one in the
    // window, and the exported one must still decode after that scaling.
    const QImage exported = dialog.qrWidget()->exportImage();
    EXPECT_EQ(exported.size(), QSize(256, 256));
    EXPECT_EQ(DecodeQR(exported), std::vector<std::string>{uri.toStdString()});
    dialog.qrWidget()->copyImage();
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(256, 256));

    EXPECT_EQ(dialog.windowTitle(), "Request payment to Café & co");
    EXPECT_TRUE(dialog.findChild<QPushButton*>("btnSaveAs")->isEnabled());
    const QString text = dialog.uriEdit()->toPlainText();
    EXPECT_TRUE(text.contains("Label: Caf\u00e9 & co")) << text.toStdString();
    EXPECT_TRUE(text.contains("Message: table 4, invoice #9")) << text.toStdString();
    EXPECT_TRUE(text.contains("Amount: " + NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_TLX, 12345678))) << text.toStdString();
    EXPECT_TRUE(text.contains("URI: " + uri)) << text.toStdString();

    // The clipboard is shared by the whole application, so each copy is checked before the next
    // one replaces it.
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnCopyURI"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), uri);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnCopyAddress"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), info.address);
}

TEST_F(ReceivePageTest, URILengthLimitAndPlainRequest)
{
    const QString address = QString::fromStdString(addrMine.ToString());
    // Measured with a one-letter message, so that the message parameter itself is counted. That
    // letter is replaced later, hence the + 1: a base of 70 characters leaves room for 186
    // letters, as 70 - 1 + 186 = 255.
    const QString strBase = GUIUtil::formatNorvaneURI(SendCoinsRecipient(address, "", 0, "x"));
    // A message of letters only grows the URI one character per letter.
    const QString strFits(255 - strBase.length() + 1, 'm');
    // The two cases sit on either side of the limit: 255 characters still get a code, 256 do not.
    struct {
        QString message;
        bool fCode;
    } vCases[] = {{strFits, true}, {strFits + "m", false}};
    for (const auto& c : vCases) {
        const SendCoinsRecipient info(address, "", 0, c.message);
        // Proves the arithmetic first; if the URI format changed, the cases could otherwise drift
        // away from the limit unnoticed.
        ASSERT_EQ(GUIUtil::formatNorvaneURI(info).length(), c.fCode ? 255 : 256);
        ReceiveRequestDialog dialog;
        dialog.setModel(options.get());
        dialog.setInfo(info);
        const QPixmap* pixmap = dialog.qrWidget()->pixmap();
        // The label may have no pixmap or a null one; both count as no code.
        EXPECT_EQ(pixmap && !pixmap->isNull(), c.fCode);
        EXPECT_EQ(dialog.findChild<QPushButton*>("btnSaveAs")->isEnabled(), c.fCode);
        EXPECT_EQ(dialog.qrWidget()->exportImage().isNull(), !c.fCode);
        if (c.fCode) {
            EXPECT_EQ(DecodeQR(pixmap->toImage()), std::vector<std::string>{GUIUtil::formatNorvaneURI(info).toStdString()});
        } else {
            // The reason is shown in the place of the code.
            EXPECT_EQ(dialog.qrWidget()->text(), "Resulting URI too long, try to reduce the text for label / message.");
        }
        // No label: the address names the window. No amount: no amount line.
        EXPECT_EQ(dialog.windowTitle(), "Request payment to " + address);
        EXPECT_FALSE(dialog.uriEdit()->toPlainText().contains("Amount"));
        EXPECT_TRUE(dialog.uriEdit()->toPlainText().contains("Message"));
    }
}

TEST_F(ReceivePageTest, MakeShowCopyAndRemoveRequests)
{
    // Embedded, as in the wallet view.
    QWidget container;
    // The container owns the page and deletes it with itself, so the page is made with new and not
    // deleted here.
    ReceiveCoinsDialog& page = *new ReceiveCoinsDialog(&container);
    page.setModel(model.get());
    // A hidden widget does not receive keyboard focus until it is shown, and the steps below rely
    // on setFocus().
    container.show();
    RecentRequestsTableModel* rr = model->getRecentRequestsTableModel();
    // Looked up by object name: renaming a widget in the form makes these pointers null.
    QLineEdit* reqLabel = page.findChild<QLineEdit*>("reqLabel");
    QLineEdit* reqMessage = page.findChild<QLineEdit*>("reqMessage");
    QPushButton* showButton = page.findChild<QPushButton*>("showRequestButton");
    QPushButton* removeButton = page.findChild<QPushButton*>("removeRequestButton");

    // Return in the label field makes the request.
    for (int i = 0; i < 3; i++) {
        reqLabel->setText(QString("label %1").arg(i));
        // The middle request gets no message, which the copy check further down needs.
        reqMessage->setText(i == 1 ? "" : QString("message %1").arg(i));
        reqLabel->setFocus();
        QTest::keyClick(reqLabel, Qt::Key_Return);
    }
    EXPECT_TRUE(vBoxes.empty());
    ASSERT_EQ(rr->rowCount(), 3);
    // New requests go in at the top, so the last one made is in row 0.
    EXPECT_EQ(rr->entry(0).recipient.label, "label 2");
    EXPECT_TRUE(reqLabel->text().isEmpty());
    EXPECT_TRUE(reqMessage->text().isEmpty());
    std::vector<ReceiveRequestDialog*> vWindows = Windows(page);
    ASSERT_EQ(vWindows.size(), 3u);
    // Each request pays its own new address, which the wallet holds.
    for (int row = 0; row < 3; row++) {
        CNorvaneAddress addr(rr->entry(row).recipient.address.toStdString());
        ASSERT_TRUE(addr.IsValid());
        CKeyID keyID;
        ASSERT_TRUE(addr.GetKeyID(keyID));
        EXPECT_TRUE(wallet->HaveKey(keyID));
    }
    for (ReceiveRequestDialog* d : vWindows)
        d->close();
    // Closing a window only queues its deletion, and no event loop runs here to carry it out.
    // Without this call the closed windows would still be found under the page.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Windows(page).empty());

    // Return on the history table makes no request.
    page.historyView()->setFocus();
    QTest::keyClick(page.historyView(), Qt::Key_Return);
    EXPECT_EQ(rr->rowCount(), 3);

    EXPECT_FALSE(showButton->isEnabled());
    EXPECT_FALSE(removeButton->isEnabled());
    page.historyView()->selectAll();
    EXPECT_TRUE(showButton->isEnabled());
    EXPECT_TRUE(removeButton->isEnabled());
    // One click opens a window for each selected request: three rows, three windows.
    QTest::mouseClick(showButton, Qt::LeftButton);
    EXPECT_EQ(Windows(page).size(), 3u);
    for (ReceiveRequestDialog* d : Windows(page))
        d->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Copying the middle request's label and message: the edit values, without placeholders.
    page.historyView()->clearSelection();
    EXPECT_FALSE(showButton->isEnabled());
    // The rows hold "label 2", "label 1" and "label 0" from the top, so row 1 is the request
    // without a message.
    page.historyView()->selectRow(1);
    QMetaObject::invokeMethod(&page, "copyLabel");
    EXPECT_EQ(QApplication::clipboard()->text(), "label 1");
    QMetaObject::invokeMethod(&page, "copyMessage");
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    // No amount was entered, yet the copied text is a formatted zero, not the placeholder the
    // table shows.
    QMetaObject::invokeMethod(&page, "copyAmount");
    EXPECT_EQ(QApplication::clipboard()->text(), NorvaneUnits::format(NorvaneUnits::UNIT_TLX, 0, false, NorvaneUnits::SEPARATORS_NONE));

    // Removing two adjacent rows.
    const int64_t nKept = rr->entry(0).id;
    // Covers rows 1 and 2 from the first column to the last, replacing the earlier selection.
    page.historyView()->selectionModel()->select(
        QItemSelection(rr->index(1, 0), rr->index(2, RecentRequestsTableModel::Amount)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(removeButton, Qt::LeftButton);
    ASSERT_EQ(rr->rowCount(), 1);
    EXPECT_EQ(rr->entry(0).id, nKept);
}

TEST_F(ReceivePageTest, NoAddressNoRequest)
{
    // Encrypting leaves the wallet locked, which the next line confirms before the test relies on
    // it.
    ASSERT_TRUE(model->setWalletEncrypted(true, SecureString("pass phrase")));
    ASSERT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    // An empty key pool: a new address needs the keys.
    CPubKey key;
    // Stops at the first failed draw; the bound of 100 keeps the loop finite if draws went on
    // succeeding.
    for (int i = 0; i < 100 && wallet->GetKeyFromPool(key); i++) {
    }
    // Nobody answers the unlock request, as when the user cancels it.
    ReceiveCoinsDialog page;
    page.setModel(model.get());
    page.findChild<QLineEdit*>("reqLabel")->setText("kept");
    QTest::mouseClick(page.findChild<QPushButton*>("receiveButton"), Qt::LeftButton);

    // Exactly one message appears, and nothing is half done: no window, no row in the history, and
    // the typed label stays so the user can try again.
    EXPECT_EQ(vBoxes, std::vector<QString>{"Could not unlock wallet."});
    EXPECT_TRUE(Windows(page).empty());
    EXPECT_EQ(model->getRecentRequestsTableModel()->rowCount(), 0);
    EXPECT_EQ(page.findChild<QLineEdit*>("reqLabel")->text(), "kept");
}

} // namespace
