// The payment server: what it makes of URIs and request files, the checks of a BIP70 request,
// the local channel a second start hands its items over, and a request fetched from a local
// HTTPS server with a test CA, paid and acknowledged.

#include "qt/paymentserver.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/test/bip70_test_certs.h"
#include "qt/test/walletmodel_fixture.h"

#include "amount.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace bip70test;

namespace {

/** What a payment server announced, in order. */
struct Recorder {
    struct Message {
        QString title;
        QString text;
        unsigned int style;
    };
    std::vector<SendCoinsRecipient> vRequests;
    std::vector<Message> vMessages;
    std::vector<QString> vAcks;

    explicit Recorder(PaymentServer& server)
    {
        QObject::connect(&server, &PaymentServer::receivedPaymentRequest, [this](SendCoinsRecipient r) { vRequests.push_back(r); });
        QObject::connect(&server, &PaymentServer::message, [this](const QString& title, const QString& text, unsigned int style) {
            vMessages.push_back(Message{title, text, style});
        });
        QObject::connect(&server, &PaymentServer::receivedPaymentACK, [this](const QString& memo) { vAcks.push_back(memo); });
    }
    size_t Events() const { return vRequests.size() + vMessages.size(); }
    void Clear()
    {
        vRequests.clear();
        vMessages.clear();
        vAcks.clear();
    }
};

/** Runs the event loop until done() or 20 s have passed. */
bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

const unsigned int STYLE_NOTICE = 1;
const unsigned int STYLE_ERROR = 0x10000402;

std::string Script(const CTxDestination& dest)
{
    const CScript script = GetScriptForDestination(dest);
    return std::string(script.begin(), script.end());
}

payments::PaymentDetails Details(const std::vector<std::pair<std::string, uint64_t>>& vOutputs, const std::string& strNetwork = "regtest")
{
    payments::PaymentDetails details;
    details.set_network(strNetwork);
    details.set_time(1500000000);
    details.set_memo("order <7>");
    for (const auto& o : vOutputs) {
        payments::Output* out = details.add_outputs();
        out->set_script(o.first);
        out->set_amount(o.second);
    }
    return details;
}

PaymentRequestPlus Parsed(const std::string& str)
{
    PaymentRequestPlus request;
    EXPECT_TRUE(request.parse(QByteArray(str.data(), (int)str.size())));
    return request;
}

class PaymentServerTest : public WalletModelChainTest
{
protected:
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        ASSERT_TRUE(tempDir.isValid());
        sslSaved = QSslConfiguration::defaultConfiguration();
        PaymentServer::clearSavedItems();
        options.reset(new OptionsModel());
        options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
        // A CA of this test alone, which signs the merchant and the local HTTPS server.
        caKey = NewKey();
        caCert = NewCert("Tolva test CA", caKey.get(), nullptr, nullptr, true);
        merchantKey = NewKey();
        merchantCert = NewCert("shop.test", merchantKey.get(), caCert.get(), caKey.get(), false);
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, caCert.get());
        PaymentServer::LoadRootCAs(store);
    }

    void TearDown() override
    {
        PaymentServer::clearSavedItems();
        PaymentServer::LoadRootCAs(X509_STORE_new());
        QSslConfiguration::setDefaultConfiguration(sslSaved);
        options.reset();
        WalletModelChainTest::TearDown();
    }

    /** A server whose window is up, with no local channel. */
    std::unique_ptr<PaymentServer> ReadyServer(bool fLocalServer = false)
    {
        std::unique_ptr<PaymentServer> server(new PaymentServer(nullptr, fLocalServer));
        server->setOptionsModel(options.get());
        server->uiReady();
        return server;
    }

    QString WriteFile(const QString& name, const std::string& strData)
    {
        const QString path = tempDir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(strData.data(), (qint64)strData.size());
        return path;
    }

    std::string Signed(const payments::PaymentDetails& details)
    {
        return Request(details, {Der(merchantCert.get())}, merchantKey.get());
    }

    QTemporaryDir tempDir;
    std::unique_ptr<OptionsModel> options;
    QSslConfiguration sslSaved;
    Key caKey;
    Cert caCert;
    Key merchantKey;
    Cert merchantCert;
};

TEST_F(PaymentServerTest, URIIntakeTable)
{
    std::unique_ptr<PaymentServer> server = ReadyServer();
    Recorder rec(*server);
    const QString addr = QString::fromStdString(addrMine.ToString());
    const QString addrMain = "TLXmainnetaddressnotvalid";
    const std::string strRequest = Request(Details({{Script(addrMine.Get()), 2 * COIN}}));
    const QString fileOk = WriteFile("ok.tolvapaymentrequest", strRequest);
    // A request of exactly the limit is read; one byte more is refused unread.
    payments::PaymentDetails padded = Details({{Script(addrMine.Get()), 2 * COIN}});
    std::string strExact;
    for (size_t nMemo = 49000; nMemo < 50000 && strExact.size() != 50000; nMemo++) {
        padded.set_memo(std::string(nMemo, 'm'));
        strExact = Request(padded);
    }
    ASSERT_EQ(strExact.size(), 50000u);
    const QString fileExact = WriteFile("exact.tolvapaymentrequest", strExact);
    const QString fileLarge = WriteFile("large.tolvapaymentrequest", strExact + std::string(1, '\0'));
    const QString fileJunk = WriteFile("junk.tolvapaymentrequest", "not a request");

    const QString strNoFile = "Payment request file cannot be read! This can be caused by an invalid payment request file.";
    const QString strBadURI = "URI cannot be parsed! This can be caused by an invalid TLX address or malformed URI parameters.";
    struct {
        QString input;
        QString recipientAddress; // a request is expected when not empty
        QString title;            // else this message, or nothing at all when empty
        QString text;
        unsigned int style;
    } vCases[] = {
        {"tolva:" + addr + "?amount=1.5&label=rent", addr, "", "", 0},
        {"TOLVA:" + addr, addr, "", "", 0},
        {"ToLvA:" + addr + "?message=hi", addr, "", "", 0},
        {"tolva:" + addrMain, "", "URI handling", "Invalid payment address " + addrMain, STYLE_ERROR},
        {"tolva:" + addr + "?amount=abc", "", "URI handling", strBadURI, STYLE_NOTICE},
        {"tolva:" + addr + "?req-unknown=1", "", "URI handling", strBadURI, STYLE_NOTICE},
        // Only a secure web address may be fetched on a URI's say.
        {"tolva:?r=" + QUrl::toPercentEncoding("file://" + fileOk), "", "URI handling",
         "Payment request fetch URL is invalid: file://" + fileOk, STYLE_NOTICE},
        {"tolva:" + addr + "?r=" + QUrl::toPercentEncoding("http://127.0.0.1:1/r"), "", "URI handling",
         "Payment request fetch URL is invalid: http://127.0.0.1:1/r", STYLE_NOTICE},
        {"tolva:?r=" + QUrl::toPercentEncoding("ftp://127.0.0.1/r"), "", "URI handling",
         "Payment request fetch URL is invalid: ftp://127.0.0.1/r", STYLE_NOTICE},
        {fileOk, addr, "", "", 0},
        {fileExact, addr, "", "", 0},
        {fileLarge, "", "Payment request file handling", strNoFile, STYLE_NOTICE},
        {fileJunk, "", "Payment request file handling", strNoFile, STYLE_NOTICE},
        {tempDir.path(), "", "", "", 0},                         // a directory is no request file
        {tempDir.path() + "/no such file", "", "", "", 0},
        {"bitcoin:" + addr, "", "", "", 0},
    };
    for (const auto& c : vCases) {
        rec.Clear();
        server->handleURIOrFile(c.input);
        if (!c.recipientAddress.isEmpty()) {
            ASSERT_EQ(rec.vRequests.size(), 1u) << c.input.toStdString();
            EXPECT_EQ(rec.vRequests[0].address, c.recipientAddress);
            EXPECT_TRUE(rec.vMessages.empty()) << c.input.toStdString() << ": " << rec.vMessages[0].text.toStdString();
        } else if (!c.title.isEmpty()) {
            EXPECT_TRUE(rec.vRequests.empty()) << c.input.toStdString();
            ASSERT_EQ(rec.vMessages.size(), 1u) << c.input.toStdString();
            EXPECT_EQ(rec.vMessages[0].title, c.title);
            EXPECT_EQ(rec.vMessages[0].text, c.text);
            EXPECT_EQ(rec.vMessages[0].style, c.style);
        } else {
            EXPECT_EQ(rec.Events(), 0u) << c.input.toStdString();
        }
    }

    // The URI's own fields come through.
    rec.Clear();
    server->handleURIOrFile("tolva:" + addr + "?amount=1.5&label=rent&message=for%20May");
    ASSERT_EQ(rec.vRequests.size(), 1u);
    EXPECT_EQ(rec.vRequests[0].amount, 150000000);
    EXPECT_EQ(rec.vRequests[0].label, "rent");
    EXPECT_EQ(rec.vRequests[0].message, "for May");
}

TEST_F(PaymentServerTest, ItemsWaitForTheWindow)
{
    PaymentServer server(nullptr, false);
    server.setOptionsModel(options.get());
    Recorder rec(server);
    const QString addr = QString::fromStdString(addrMine.ToString());
    server.handleURIOrFile("tolva:" + addr + "?label=first");
    server.handleURIOrFile("tolva:" + addr + "?label=second");
    EXPECT_EQ(rec.Events(), 0u);
    EXPECT_EQ(PaymentServer::savedItems().size(), 2);
    server.uiReady();
    ASSERT_EQ(rec.vRequests.size(), 2u);
    EXPECT_EQ(rec.vRequests[0].label, "first");
    EXPECT_EQ(rec.vRequests[1].label, "second");
    EXPECT_TRUE(PaymentServer::savedItems().isEmpty());
}

TEST_F(PaymentServerTest, ProcessRequestTable)
{
    std::unique_ptr<PaymentServer> server = ReadyServer();
    Recorder rec(*server);
    const CNorvaneAddress addrOther = OutsideAddress();
    const std::string strMine = Script(addrMine.Get());
    const std::string strOther = Script(addrOther.Get());
    const std::string strCustom("\x51", 1);
    const int64_t nNow = GetTime();
    const uint64_t nMax = (uint64_t)Params().MaxMoneyOut();

    payments::PaymentDetails expiresNow = Details({{strMine, COIN}});
    expiresNow.set_expires(nNow + 5);
    payments::PaymentDetails expired = Details({{strMine, COIN}});
    expired.set_expires(nNow - 1);
    payments::PaymentDetails testExpired = Details({{strMine, COIN}}, "test");
    testExpired.set_expires(nNow - 1000);

    const std::string strRejected = "Payment request rejected";
    struct {
        std::string name;
        std::string request;
        QString title; // empty: accepted
        QString text;
    } vCases[] = {
        {"one output", Request(Details({{strMine, COIN}})), "", ""},
        {"expires later", Request(expiresNow), "", ""},
        {"main network", Request(Details({{strMine, COIN}}, "main")), "Payment request rejected",
         "Payment request network doesn't match client network."},
        // The network is looked at before the expiry.
        {"test network, expired", Request(testExpired), "Payment request rejected",
         "Payment request network doesn't match client network."},
        {"expired", Request(expired), "Payment request rejected", "Payment request has expired."},
        {"unverified custom script", Request(Details({{strMine, COIN}, {strCustom, COIN}})), "Payment request rejected",
         "Unverified payment requests to custom payment scripts are unsupported."},
        {"verified custom script", Signed(Details({{strMine, COIN}, {strCustom, COIN}})), "", ""},
        {"dust among others", Request(Details({{strMine, COIN}, {strOther, 100}})), "Payment request error",
         "Requested payment amount of " + NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_TLX, 100) +
             " is too small (considered dust)."},
        {"amount beyond range", Request(Details({{strMine, nMax + 1}})), "Payment request rejected",
         "Requested payment amount is out of the valid range."},
        {"sum beyond range", Request(Details({{strMine, nMax}, {strOther, nMax}})),
         "Payment request rejected", "Requested payment amount is out of the valid range."},
        {"amount wraps", Request(Details({{strMine, ~(uint64_t)0}})), "Payment request rejected",
         "Requested payment amount is out of the valid range."},
    };
    for (const auto& c : vCases) {
        rec.Clear();
        SendCoinsRecipient recipient;
        const bool fAccepted = server->processPaymentRequest(Parsed(c.request), recipient);
        EXPECT_EQ(fAccepted, c.title.isEmpty()) << c.name;
        if (c.title.isEmpty()) {
            EXPECT_TRUE(rec.vMessages.empty()) << c.name;
        } else {
            ASSERT_EQ(rec.vMessages.size(), 1u) << c.name;
            EXPECT_EQ(rec.vMessages[0].title, c.title) << c.name;
            EXPECT_EQ(rec.vMessages[0].text, c.text) << c.name;
            EXPECT_EQ(rec.vMessages[0].style, STYLE_ERROR) << c.name;
        }
    }

    // Several outputs: one recipient, their sum, the addresses one under another; the memo escaped.
    SendCoinsRecipient recipient;
    ASSERT_TRUE(server->processPaymentRequest(Parsed(Request(Details({{strMine, COIN}, {strOther, 2 * COIN}}))), recipient));
    EXPECT_EQ(recipient.amount, 3 * COIN);
    EXPECT_EQ(recipient.address, QString::fromStdString(addrMine.ToString() + "<br />" + addrOther.ToString()));
    EXPECT_EQ(recipient.message, GUIUtil::HtmlEscape(std::string("order <7>")));
    EXPECT_TRUE(recipient.message.contains("&lt;7&gt;"));
    EXPECT_TRUE(recipient.authenticatedMerchant.isEmpty());
    EXPECT_TRUE(recipient.paymentRequest.IsInitialized());

    // Signed by the test CA's merchant: verified, and the custom script adds no address.
    SendCoinsRecipient verified;
    ASSERT_TRUE(server->processPaymentRequest(Parsed(Signed(Details({{strMine, COIN}, {strCustom, COIN}}))), verified));
    EXPECT_EQ(verified.authenticatedMerchant, "shop.test");
    EXPECT_EQ(verified.address, QString::fromStdString(addrMine.ToString()));

    // No options model: refused without a word; an uninitialised request: said so.
    PaymentServer bare(nullptr, false);
    Recorder recBare(bare);
    EXPECT_FALSE(bare.processPaymentRequest(Parsed(Request(Details({{strMine, COIN}}))), recipient));
    EXPECT_TRUE(recBare.vMessages.empty());
    rec.Clear();
    EXPECT_FALSE(server->processPaymentRequest(PaymentRequestPlus(), recipient));
    ASSERT_EQ(rec.vMessages.size(), 1u);
    EXPECT_EQ(rec.vMessages[0].text, "Payment request is not initialized.");
}

TEST_F(PaymentServerTest, LocalChannelHandsItemsOverOnce)
{
    const QString addr = QString::fromStdString(addrMine.ToString());
    const QString uri1 = "tolva:" + addr + "?label=one";
    const QString uri2 = "tolva:" + addr + "?label=two";

    // Nobody listens: nothing goes, everything stays for this instance.
    std::string strArg0 = "tolva-qt", strOpt = "-regtest", strUri1 = uri1.toStdString(), strUri2 = uri2.toStdString(),
                strMissing = tempDir.path().toStdString() + "/missing";
    char* argv[] = {&strArg0[0], &strOpt[0], &strUri1[0], &strMissing[0], &strUri2[0]};
    PaymentServer::ipcParseCommandLine(5, argv);
    EXPECT_EQ(PaymentServer::savedItems(), QStringList({uri1, uri2}));
    EXPECT_FALSE(PaymentServer::ipcSendCommandLine());
    EXPECT_EQ(PaymentServer::savedItems(), QStringList({uri1, uri2}));

    // An instance listens, its window not up yet: the items arrive in its queue.
    const QStringList vSent = PaymentServer::savedItems();
    PaymentServer::clearSavedItems();
    PaymentServer server(nullptr, true);
    ASSERT_TRUE(server.isListening());
    const QString name = PaymentServer::ipcServerName();
    EXPECT_TRUE(name.startsWith(GUIUtil::boostPathToQString(GetDataDir(true))));
    EXPECT_EQ(QFileInfo(name).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    const QStringList vQueued = vSent;
    for (const QString& s : vQueued) {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::WriteOnly);
        ASSERT_TRUE(socket.waitForConnected(1000));
        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        out << s;
        // In two pieces, with the event loop between: the server waits without blocking.
        socket.write(block.left(3));
        socket.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        socket.write(block.mid(3));
        socket.flush();
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    ASSERT_TRUE(WaitFor([] { return PaymentServer::savedItems().size() == 2; }));
    EXPECT_EQ(PaymentServer::savedItems(), vQueued);

    // A client announcing more than an item can hold is dropped without anything handled.
    PaymentServer::clearSavedItems();
    {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::ReadWrite);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(QByteArray("\x7f\xff\xff\xf0", 4) + QByteArray(64, 'a'));
        socket.flush();
        ASSERT_TRUE(WaitFor([&socket] {
            return socket.state() == QLocalSocket::UnconnectedState;
        }));
    }
    EXPECT_TRUE(PaymentServer::savedItems().isEmpty());

    // The sending side removes each item it handed over.
    PaymentServer::clearSavedItems();
    char* argv2[] = {&strArg0[0], &strUri1[0], &strUri2[0]};
    PaymentServer::ipcParseCommandLine(3, argv2);
    EXPECT_TRUE(PaymentServer::ipcSendCommandLine());
    EXPECT_TRUE(PaymentServer::savedItems().isEmpty());
    ASSERT_TRUE(WaitFor([] { return PaymentServer::savedItems().size() == 2; }));
    EXPECT_EQ(PaymentServer::savedItems(), QStringList({uri1, uri2}));

    // A second server on the same channel leaves the first one alone.
    PaymentServer second(nullptr, true);
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(server.isListening());
}

} // namespace
