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
#include "clientversion.h"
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
    // The style is kept as the raw number the signal carried, so tests can compare it for
    // equality, and a stray extra bit fails.
    struct Message {
        QString title;
        QString text;
        unsigned int style;
    };
    std::vector<SendCoinsRecipient> vRequests;
    std::vector<Message> vMessages;
    std::vector<QString> vAcks;

    // The lambdas capture this recorder by address and are connected without a context object, so
    // the connections last as long as the server does. The recorder must stay where it was built:
    // a copy would receive nothing, and the server must emit none of these signals once the
    // recorder is gone.
    explicit Recorder(PaymentServer& server)
    {
        QObject::connect(&server, &PaymentServer::receivedPaymentRequest, [this](SendCoinsRecipient r) { vRequests.push_back(r); });
        QObject::connect(&server, &PaymentServer::message, [this](const QString& title, const QString& text, unsigned int style) {
            vMessages.push_back(Message{title, text, style});
        });
        QObject::connect(&server, &PaymentServer::receivedPaymentACK, [this](const QString& memo) { vAcks.push_back(memo); });
    }
    // Counts requests and messages but leaves acknowledgements out, so a wait on this number does
    // not end on receivedPaymentACK alone.
    size_t Events() const { return vRequests.size() + vMessages.size(); }
    // Empties the lists but keeps the connections. Called between cases so that index 0 and a size
    // of 1 speak of the current case.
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
    // Client and servers share this thread, so a blocking wait would stall both ends; events have
    // to be processed here for anything to arrive. The condition is tested before the clock, so
    // one that already holds returns true without running an event.
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Expected values of the third argument of the message signal, compared as whole numbers.
const unsigned int STYLE_NOTICE = 1;
const unsigned int STYLE_ERROR = 0x10000402;

// Gives the raw script bytes in the form a protobuf bytes field takes. The string is built from a
// range because a script may contain zero bytes, at which a C string would end.
std::string Script(const CTxDestination& dest)
{
    const CScript script = GetScriptForDestination(dest);
    return std::string(script.begin(), script.end());
}

// Builds the unsigned inner part of a request. The time and memo are fixed so results can be
// compared, and the memo contains angle brackets so that escaping shows. No expiry is set; tests
// that need one add it. Amounts are unsigned 64-bit, which lets a test pass values beyond the
// valid money range.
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

// Uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that returns a
// value. After a failed parse the test is marked failed but goes on with whatever the request
// object then holds.
PaymentRequestPlus Parsed(const std::string& str)
{
    PaymentRequestPlus request;
    EXPECT_TRUE(request.parse(QByteArray(str.data(), (int)str.size())));
    return request;
}


/**
 * A small HTTPS server on 127.0.0.1 (a port the system picks), with a certificate of the test
 * CA. Each connection carries one request; the handler answers with a body and its content type.
 */
class LocalHttpsServer : public QTcpServer
{
public:
    // One parsed HTTP request. Header names are stored in lower case and values trimmed, so look
    // them up as "content-type"; a repeated header keeps its last value.
    struct Request {
        QByteArray method;
        QByteArray path;
        std::map<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    // The content type comes in preset to application/octet-stream, and the handler overwrites it
    // when the client should see another.
    typedef std::function<QByteArray(const Request& request, QByteArray& contentType)> Handler;

    LocalHttpsServer(const QSslCertificate& certIn, const QSslKey& keyIn, Handler handlerIn)
        : cert(certIn), key(keyIn), handler(std::move(handlerIn))
    {
    }

    // Complete requests in the order served, each added before its handler runs. A later request
    // may move the elements, so a reference into this list holds only until the next one arrives.
    std::vector<Request> vRequests;

protected:
    // Overridden to get the raw descriptor: the default would wrap it in a plain QTcpSocket, with
    // no place for TLS. Everything after this runs from the socket's signals in the test's event
    // loop.
    void incomingConnection(qintptr socketDescriptor) override
    {
        QSslSocket* socket = new QSslSocket(this);
        // On failure the socket never connects, so the disconnected signal that would free it
        // cannot be relied on; it is deleted at once.
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
        // Certificate and key must be in place before startServerEncryption below, since the
        // handshake presents them.
        socket->setLocalCertificate(cert);
        socket->setPrivateKey(key);
        // One buffer per connection. It is shared because a lambda's captured copies are const,
        // and it is freed when the socket, and with it the lambda, is destroyed.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            // Data may arrive in any number of pieces. Until the blank line that ends the headers
            // is there, the slot returns and the next readyRead appends to the same buffer.
            const int nHeaderEnd = buffer->indexOf("\r\n\r\n");
            if (nHeaderEnd < 0)
                return;
            Request request;
            // Splitting at the line feed leaves a carriage return on the lines, which the trimming
            // here and below removes.
            const QList<QByteArray> lines = buffer->left(nHeaderEnd).split('\n');
            const QList<QByteArray> first = lines[0].trimmed().split(' ');
            if (first.size() < 2)
                return;
            request.method = first[0];
            request.path = first[1];
            for (int i = 1; i < lines.size(); i++) {
                // Cut at the first colon, so a value may contain more of them. For
                // "Content-Length: 12" the colon is at 14, giving the key "content-length" and the
                // value "12". A line without a colon, or starting with one, is skipped.
                const int nColon = lines[i].indexOf(':');
                if (nColon > 0)
                    request.headers[lines[i].left(nColon).trimmed().toLower()] = lines[i].mid(nColon + 1).trimmed();
            }
            // A GET normally sends no length, so a missing header counts as an empty body; toInt
            // also gives 0 for text that is not a number.
            const int nLength = request.headers.count("content-length") ? request.headers["content-length"].toInt() : 0;
            // The 4 is the blank-line separator. With the headers ending at 100 and a body of 12,
            // the request is complete at 116 bytes; before that, wait for more.
            if (buffer->size() < nHeaderEnd + 4 + nLength)
                return;
            request.body = buffer->mid(nHeaderEnd + 4, nLength);
            // Emptied before answering, so that a further readyRead cannot parse and record the
            // same request again.
            buffer->clear();
            vRequests.push_back(request);
            QByteArray contentType = "application/octet-stream";
            const QByteArray body = handler(request, contentType);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // Closes only after the pending reply has been written, which matches the Connection:
            // close header just sent.
            socket->disconnectFromHost();
        });
        // deleteLater and not delete, because the signal is emitted from inside the socket's own
        // code, which still runs when the slot returns.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Begins the handshake. readyRead reports decrypted data, so a client that rejects the
        // certificate never gets as far as vRequests or the handler.
        socket->startServerEncryption();
    }

private:
    QSslCertificate cert;
    QSslKey key;
    Handler handler;
};

// The saved items, the trusted roots and Qt's default TLS configuration belong to the process and
// not to a server object, so this fixture resets them around each test to keep one test from
// deciding the next.
class PaymentServerTest : public WalletModelChainTest
{
protected:
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        ASSERT_TRUE(tempDir.isValid());
        // Saved before any roots are loaded, so TearDown can put back the configuration that was
        // in force before the test.
        sslSaved = QSslConfiguration::defaultConfiguration();
        PaymentServer::clearSavedItems();
        options.reset(new OptionsModel());
        // The dust message in ProcessRequestTable prints an amount, and its expected text is
        // formatted in this same unit.
        options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
        // A CA of this test alone, which signs the merchant and the local HTTPS server.
        caKey = NewKey();
        caCert = NewCert("Tolva test CA", caKey.get(), nullptr, nullptr, true);
        merchantKey = NewKey();
        merchantCert = NewCert("shop.test", merchantKey.get(), caCert.get(), caKey.get(), false);
        // The store takes its own reference to the certificate, so caCert stays owned by the
        // fixture. The store itself is handed to LoadRootCAs and not freed here.
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, caCert.get());
        PaymentServer::LoadRootCAs(store);
    }

    void TearDown() override
    {
        PaymentServer::clearSavedItems();
        // An empty store replaces the one holding this test's CA, so nothing signed by it is
        // trusted afterwards.
        PaymentServer::LoadRootCAs(X509_STORE_new());
        QSslConfiguration::setDefaultConfiguration(sslSaved);
        options.reset();
        WalletModelChainTest::TearDown();
    }

    /** A server whose window is up, with no local channel. */
    std::unique_ptr<PaymentServer> ReadyServer(bool fLocalServer = false)
    {
        // The options model is set before uiReady because uiReady hands out the waiting items, and
        // a payment request is refused while there is no options model.
        std::unique_ptr<PaymentServer> server(new PaymentServer(nullptr, fLocalServer));
        server->setOptionsModel(options.get());
        server->uiReady();
        return server;
    }

    // The file is closed when f goes out of scope, so its content is on disk when the caller gets
    // the path. The explicit size keeps zero bytes, which the oversized request file ends with. An
    // existing file of the same name is replaced.
    QString WriteFile(const QString& name, const std::string& strData)
    {
        const QString path = tempDir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(strData.data(), (qint64)strData.size());
        return path;
    }

    // The chain sent along holds just the merchant's certificate. The CA is not included, so
    // verification depends on its being among the loaded roots.
    std::string Signed(const payments::PaymentDetails& details)
    {
        return Request(details, {Der(merchantCert.get())}, merchantKey.get());
    }

    // Deleted with all files in it when the fixture is destroyed.
    QTemporaryDir tempDir;
    std::unique_ptr<OptionsModel> options;
    QSslConfiguration sslSaved;
    Key caKey;
    Cert caCert;
    Key merchantKey;
    Cert merchantCert;
};

// Each row has one of three outcomes: a request, one message, or silence. The window is already
// up, so items are handled during the call and the results can be checked without running the
// event loop.
TEST_F(PaymentServerTest, URIIntakeTable)
{
    std::unique_ptr<PaymentServer> server = ReadyServer();
    Recorder rec(*server);
    const QString addr = QString::fromStdString(addrMine.ToString());
    // Any text that fails the address check would do; it is expected back word for word in the
    // error message.
    const QString addrMain = "TLXmainnetaddressnotvalid";
    const std::string strRequest = Request(Details({{Script(addrMine.Get()), 2 * COIN}}));
    const QString fileOk = WriteFile("ok.tolvapaymentrequest", strRequest);
    // A request of exactly the limit is read; one byte more is refused unread.
    payments::PaymentDetails padded = Details({{Script(addrMine.Get()), 2 * COIN}});
    // The memo length is searched for and not computed, since the serialized request adds its own
    // bytes around it. In this range the length prefixes keep their size, so one more memo
    // character makes the request exactly one byte longer and 50000 cannot be jumped over. If the
    // rest took 80 bytes, the loop would stop with a memo of 49920.
    std::string strExact;
    for (size_t nMemo = 49000; nMemo < 50000 && strExact.size() != 50000; nMemo++) {
        padded.set_memo(std::string(nMemo, 'm'));
        strExact = Request(padded);
    }
    // Fails here if the bytes around the memo fall outside what the search covers, before the two
    // limit files are written from a wrong size.
    ASSERT_EQ(strExact.size(), 50000u);
    const QString fileExact = WriteFile("exact.tolvapaymentrequest", strExact);
    // This file is 50001 bytes and differs from the accepted one by its last byte alone.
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
        {"othercoin:" + addr, "", "", "", 0},
    };
    for (const auto& c : vCases) {
        rec.Clear();
        server->handleURIOrFile(c.input);
        // The size is asserted, not just expected, because the next line reads element 0.
        if (!c.recipientAddress.isEmpty()) {
            ASSERT_EQ(rec.vRequests.size(), 1u) << c.input.toStdString();
            EXPECT_EQ(rec.vRequests[0].address, c.recipientAddress);
            // The streamed text is evaluated only when the expectation fails, and then there is at
            // least one message, so index 0 exists.
            EXPECT_TRUE(rec.vMessages.empty()) << c.input.toStdString() << ": " << rec.vMessages[0].text.toStdString();
        } else if (!c.title.isEmpty()) {
            EXPECT_TRUE(rec.vRequests.empty()) << c.input.toStdString();
            ASSERT_EQ(rec.vMessages.size(), 1u) << c.input.toStdString();
            EXPECT_EQ(rec.vMessages[0].title, c.title);
            EXPECT_EQ(rec.vMessages[0].text, c.text);
            EXPECT_EQ(rec.vMessages[0].style, c.style);
        } else {
            // Silence means neither a request nor a message: a directory, a missing file and a
            // foreign scheme are passed over.
            EXPECT_EQ(rec.Events(), 0u) << c.input.toStdString();
        }
    }

    // The URI's own fields come through.
    rec.Clear();
    // The amount is given in whole coins and comes out in the smallest unit: 1.5 times 100000000
    // is 150000000. The %20 in the message is decoded to a space.
    server->handleURIOrFile("tolva:" + addr + "?amount=1.5&label=rent&message=for%20May");
    ASSERT_EQ(rec.vRequests.size(), 1u);
    EXPECT_EQ(rec.vRequests[0].amount, 150000000);
    EXPECT_EQ(rec.vRequests[0].label, "rent");
    EXPECT_EQ(rec.vRequests[0].message, "for May");
}

// Until uiReady is called, items go into the static saved list and nothing is announced. uiReady
// then hands them out in the order they came, which the two labels make visible, and leaves the
// list empty.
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

// Calls processPaymentRequest directly, with no URI or file in between, and checks that the return
// value and the announced message agree. Each refusal must give exactly one message with the error
// style.
TEST_F(PaymentServerTest, ProcessRequestTable)
{
    std::unique_ptr<PaymentServer> server = ReadyServer();
    Recorder rec(*server);
    const CNorvaneAddress addrOther = OutsideAddress();
    const std::string strMine = Script(addrMine.Get());
    const std::string strOther = Script(addrOther.Get());
    // A one-byte script that does not pay to an address. The length is passed explicitly as this
    // is raw data.
    const std::string strCustom("\x51", 1);
    // Read once for all expiry cases. The valid one lies 5 seconds ahead, so its row has to be
    // reached within that time.
    const int64_t nNow = GetTime();
    // Kept unsigned so that nMax + 1 is simply the first value out of range. In the sum case both
    // outputs are valid alone and only their total is not. The wrapping case sends 2^64 - 1, which
    // reads as -1 in a signed 64-bit amount and would slip under a check of the upper bound alone.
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
        // A fresh recipient for each row, so nothing filled in by an earlier request can carry
        // over.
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
    // One coin and two coins to two addresses must come back as a single amount of three.
    ASSERT_TRUE(server->processPaymentRequest(Parsed(Request(Details({{strMine, COIN}, {strOther, 2 * COIN}}))), recipient));
    EXPECT_EQ(recipient.amount, 3 * COIN);
    EXPECT_EQ(recipient.address, QString::fromStdString(addrMine.ToString() + "<br />" + addrOther.ToString()));
    EXPECT_EQ(recipient.message, GUIUtil::HtmlEscape(std::string("order <7>")));
    // The line above would still pass if HtmlEscape returned its input unchanged; this one checks
    // for the escaped characters themselves.
    EXPECT_TRUE(recipient.message.contains("&lt;7&gt;"));
    // An unsigned request is accepted but names no merchant.
    EXPECT_TRUE(recipient.authenticatedMerchant.isEmpty());
    // The recipient keeps the parsed request, which the acknowledgement step later needs for the
    // payment URL and merchant data.
    EXPECT_TRUE(recipient.paymentRequest.IsInitialized());

    // Signed by the test CA's merchant: verified, and the custom script adds no address.
    SendCoinsRecipient verified;
    ASSERT_TRUE(server->processPaymentRequest(Parsed(Signed(Details({{strMine, COIN}, {strCustom, COIN}}))), verified));
    // The name comes from the merchant certificate made in SetUp, not from the request's own text.
    EXPECT_EQ(verified.authenticatedMerchant, "shop.test");
    EXPECT_EQ(verified.address, QString::fromStdString(addrMine.ToString()));

    // No options model: refused without a word; an uninitialised request: said so.
    PaymentServer bare(nullptr, false);
    // It has its own recorder, because rec listens to the other server and would stay empty
    // whatever this one announced.
    Recorder recBare(bare);
    EXPECT_FALSE(bare.processPaymentRequest(Parsed(Request(Details({{strMine, COIN}}))), recipient));
    EXPECT_TRUE(recBare.vMessages.empty());
    rec.Clear();
    EXPECT_FALSE(server->processPaymentRequest(PaymentRequestPlus(), recipient));
    ASSERT_EQ(rec.vMessages.size(), 1u);
    EXPECT_EQ(rec.vMessages[0].text, "Payment request is not initialized.");
}

// Sender and receiver run in one process here and share the static list of saved items. That list
// is therefore cleared between steps, so that what is in it can be told to have arrived over the
// channel.
TEST_F(PaymentServerTest, LocalChannelHandsItemsOverOnce)
{
    const QString addr = QString::fromStdString(addrMine.ToString());
    const QString uri1 = "tolva:" + addr + "?label=one";
    const QString uri2 = "tolva:" + addr + "?label=two";

    // Nobody listens: nothing goes, everything stays for this instance.
    std::string strArg0 = "tolva-qt", strOpt = "-regtest", strUri1 = uri1.toStdString(), strUri2 = uri2.toStdString(),
                strMissing = tempDir.path().toStdString() + "/missing";
    // argv points into the strings' own buffers, so these must stay alive and unchanged as long as
    // argv is used; the first three serve again for argv2.
    char* argv[] = {&strArg0[0], &strOpt[0], &strUri1[0], &strMissing[0], &strUri2[0]};
    // Of the five arguments two are kept, in their order: the program name, the option and the
    // path that does not exist are left out.
    PaymentServer::ipcParseCommandLine(5, argv);
    EXPECT_EQ(PaymentServer::savedItems(), QStringList({uri1, uri2}));
    EXPECT_FALSE(PaymentServer::ipcSendCommandLine());
    EXPECT_EQ(PaymentServer::savedItems(), QStringList({uri1, uri2}));

    // An instance listens, its window not up yet: the items arrive in its queue.
    const QStringList vSent = PaymentServer::savedItems();
    // Without this the two parsed items would still be in the list, and the wait below would
    // succeed before anything was received.
    PaymentServer::clearSavedItems();
    PaymentServer server(nullptr, true);
    ASSERT_TRUE(server.isListening());
    const QString name = PaymentServer::ipcServerName();
    // The name begins with the data directory, so instances with different data directories do not
    // meet on one channel.
    EXPECT_TRUE(name.startsWith(GUIUtil::boostPathToQString(GetDataDir(true))));
    // The mask picks the read and write bits of group and others; none of them may be set on the
    // socket file.
    EXPECT_EQ(QFileInfo(name).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    const QStringList vQueued = vSent;
    for (const QString& s : vQueued) {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::WriteOnly);
        ASSERT_TRUE(socket.waitForConnected(1000));
        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        // The stream version fixes how the string is laid out, so it must match what the receiving
        // side reads.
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
    // The server reads only while events are processed, so the list fills during this wait and not
    // during the writes above.
    ASSERT_TRUE(WaitFor([] { return PaymentServer::savedItems().size() == 2; }));
    EXPECT_EQ(PaymentServer::savedItems(), vQueued);

    // A client announcing more than an item can hold is dropped without anything handled.
    PaymentServer::clearSavedItems();
    {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::ReadWrite);
        ASSERT_TRUE(socket.waitForConnected(1000));
        // The first four bytes are the length prefix, big-endian 0x7ffffff0, which announces
        // 2147483632 bytes; only 64 follow. A server that waited for the remainder would keep the
        // connection open.
        socket.write(QByteArray("\x7f\xff\xff\xf0", 4) + QByteArray(64, 'a'));
        socket.flush();
        // The refusal is seen from the client's side: the server closes the connection, and the
        // wait fails if it does not.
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
    // Must be checked before events are processed. The receiving server is in this same process
    // and refills the same list as soon as the loop runs, which the next line waits for.
    EXPECT_TRUE(PaymentServer::savedItems().isEmpty());
    ASSERT_TRUE(WaitFor([] { return PaymentServer::savedItems().size() == 2; }));
    EXPECT_EQ(PaymentServer::savedItems(), QStringList({uri1, uri2}));

    // A second server on the same channel leaves the first one alone.
    PaymentServer second(nullptr, true);
    // The second server must find the name taken and give up, and must not remove the socket the
    // first one is listening on.
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(server.isListening());
}


// Runs the whole path against local servers: a reply that is too large, an untrusted server, then
// a request that is fetched, paid twice through the wallet model and acknowledged. The steps share
// one payment server and recorder, so the recorder is cleared between them.
TEST_F(PaymentServerTest, RequestFetchedPaidAndAcknowledged)
{
    // The local server's certificate, issued by the test CA for 127.0.0.1; the CA's file is the
    // one -rootcertificates names, so that it alone is trusted for both the merchant and TLS.
    Key serverKey = NewKey();
    Cert serverCert = NewCert("127.0.0.1", serverKey.get(), caCert.get(), caKey.get(), false, "IP:127.0.0.1");
    const QString caFile = WriteFile("roots.pem", Pem(caCert.get()));
    // The option is needed only while LoadRootCAs reads it. It is erased right after, because
    // mapArgs is global and would carry the path of a temporary file into later tests.
    mapArgs["-rootcertificates"] = caFile.toStdString();
    PaymentServer::LoadRootCAs(nullptr);
    mapArgs.erase("-rootcertificates");

    const CNorvaneAddress addrShop = OutsideAddress();
    // The handler captures nPort and paymentReceived by reference, so they are declared before the
    // server and outlive it. nPort is filled in after listen and before the first fetch.
    int nPort = 0;
    payments::Payment paymentReceived;
    LocalHttpsServer https(QSslCertificate(QByteArray::fromStdString(Pem(serverCert.get()))),
                           QSslKey(QByteArray::fromStdString(Pem(serverKey.get())), QSsl::Ec),
                           [&](const LocalHttpsServer::Request& request, QByteArray& contentType) -> QByteArray {
                               if (request.path == "/request") {
                                   // Built anew for each fetch, since the payment URL contains the
                                   // port, which is unknown until the server listens.
                                   payments::PaymentDetails details = Details({{Script(addrShop.Get()), 7 * COIN}});
                                   details.set_payment_url("https://127.0.0.1:" + std::to_string(nPort) + "/pay");
                                   details.set_merchant_data("order 7");
                                   contentType = BIP71_MIMETYPE_PAYMENTREQUEST;
                                   return QByteArray::fromStdString(Signed(details));
                               }
                               if (request.path == "/large") {
                                   // More than the 50000 bytes at which request files stop being
                                   // accepted.
                                   return QByteArray(60000, 'x');
                               }
                               if (request.path == "/pay") {
                                   // ParseFromArray clears the message first, so the second
                                   // payment replaces the first and does not add to it; the check
                                   // for a single transaction in each round relies on that.
                                   EXPECT_TRUE(paymentReceived.ParseFromArray(request.body.data(), request.body.size()));
                                   payments::PaymentACK ack;
                                   *ack.mutable_payment() = paymentReceived;
                                   // The angle bracket lets the test see that the merchant's memo
                                   // is escaped before it is shown.
                                   ack.set_memo("Thank you <3");
                                   std::string str;
                                   ack.SerializeToString(&str);
                                   contentType = BIP71_MIMETYPE_PAYMENTACK;
                                   return QByteArray::fromStdString(str);
                               }
                               return QByteArray();
                           });
    ASSERT_TRUE(https.listen(QHostAddress("127.0.0.1"), 0));
    nPort = https.serverPort();
    const QString base = QString("https://127.0.0.1:%1").arg(nPort);

    // The local channel is up, so that the acknowledgement is shown.
    PaymentServer server(nullptr, true);
    ASSERT_TRUE(server.isListening());
    server.setOptionsModel(options.get());
    server.uiReady();
    Recorder rec(server);

    // A reply above the limit is refused.
    server.handleURIOrFile("tolva:?r=" + QUrl::toPercentEncoding(base + "/large"));
    ASSERT_TRUE(WaitFor([&rec] { return !rec.vMessages.empty(); }));
    EXPECT_EQ(rec.vMessages[0].title, "Payment request DoS protection");
    // Only the fixed start is compared, since the text goes on with details after the parenthesis.
    EXPECT_TRUE(rec.vMessages[0].text.startsWith("Payment request " + base + "/large is too large (")) << rec.vMessages[0].text.toStdString();
    EXPECT_TRUE(rec.vRequests.empty());
    rec.Clear();

    // A server whose certificate no trusted root issued: the TLS errors are shown, and the fetch fails.
    Key strangerKey = NewKey();
    Cert strangerCert = NewCert("127.0.0.1", strangerKey.get(), nullptr, nullptr, false, "IP:127.0.0.1");
    LocalHttpsServer stranger(QSslCertificate(QByteArray::fromStdString(Pem(strangerCert.get()))),
                              QSslKey(QByteArray::fromStdString(Pem(strangerKey.get())), QSsl::Ec),
                              [](const LocalHttpsServer::Request&, QByteArray&) { return QByteArray("never"); });
    ASSERT_TRUE(stranger.listen(QHostAddress("127.0.0.1"), 0));
    const QString strangerUrl = QString("https://127.0.0.1:%1/request").arg(stranger.serverPort());
    server.handleURIOrFile("tolva:?r=" + QUrl::toPercentEncoding(strangerUrl));
    // Two messages are expected in this order, the TLS errors and then the failed fetch, so a wait
    // for just one could end too early.
    ASSERT_TRUE(WaitFor([&rec] { return rec.vMessages.size() >= 2; }));
    EXPECT_EQ(rec.vMessages[0].title, "Network request error");
    EXPECT_EQ(rec.vMessages[0].style, STYLE_ERROR);
    EXPECT_EQ(rec.vMessages[1].title, "Payment request error");
    EXPECT_TRUE(rec.vMessages[1].text.startsWith("Error communicating with " + strangerUrl + ": ")) << rec.vMessages[1].text.toStdString();
    EXPECT_TRUE(rec.vRequests.empty());
    // The connection was given up during the handshake: no HTTP request reached the untrusted
    // server.
    EXPECT_TRUE(stranger.vRequests.empty());
    rec.Clear();

    // An address and amount beside "r" are ignored: the fetched request decides.
    server.handleURIOrFile("tolva:" + QString::fromStdString(addrMine.ToString()) + "?amount=1&r=" +
                           QUrl::toPercentEncoding(base + "/request"));
    // Waits for a request or a message, so that a failed fetch ends the wait at once and its text
    // is printed by the next line.
    ASSERT_TRUE(WaitFor([&rec] { return rec.Events() > 0; }));
    ASSERT_EQ(rec.vRequests.size(), 1u) << (rec.vMessages.empty() ? "" : rec.vMessages[0].text.toStdString());
    const LocalHttpsServer::Request& fetch = https.vRequests.back();
    EXPECT_EQ(fetch.method, "GET");
    EXPECT_EQ(fetch.headers.at("accept"), BIP71_MIMETYPE_PAYMENTREQUEST);
    EXPECT_EQ(fetch.headers.at("user-agent"), QByteArray::fromStdString(CLIENT_NAME));
    // Copied, because the recorder is cleared in the payment loop while both payments need this
    // recipient.
    SendCoinsRecipient recipient = rec.vRequests[0];
    EXPECT_EQ(recipient.authenticatedMerchant, "shop.test");
    // The 7 coins come from the fetched request; the URI's amount of 1 would show here if it had
    // been used.
    EXPECT_EQ(recipient.amount, 7 * COIN);
    EXPECT_EQ(recipient.address, QString::fromStdString(addrShop.ToString()));

    // Paid as the send page pays: prepared and sent through the wallet model, whose
    // announcement of the payment goes to the payment server.
    Fund({20 * COIN});
    WalletModel model(wallet, options.get());
    // Stops the model's timer, so that its periodic work does not run while the waits below
    // process events.
    model.findChild<QTimer*>()->stop();
    // Sending emits coinsSent, which makes the payment server post the transaction. The reply
    // needs the event loop, so it arrives in the wait and not within sendCoins.
    QObject::connect(&model, &WalletModel::coinsSent, &server, &PaymentServer::fetchPaymentACK);
    std::vector<QByteArray> vTransactions;
    QObject::connect(&model, &WalletModel::coinsSent, [&](CWallet*, SendCoinsRecipient, QByteArray tx) { vTransactions.push_back(tx); });

    // Paid twice with the same request, so that the refund address check after the loop can tell a
    // reused address from a new one each time.
    for (int nPayment = 0; nPayment < 2; nPayment++) {
        rec.Clear();
        recipient.coinType = ALL_SPENDABLE_COINS;
        // A new transaction object for each round; it has to go through prepareTransaction before
        // sendCoins can send it.
        WalletModelTransaction transaction(QList<SendCoinsRecipient>{recipient});
        ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
        ASSERT_EQ(model.sendCoins(transaction).status, WalletModel::OK);
        // The recorded bytes are later compared with those the shop received, so exactly one must
        // have been added in this round.
        ASSERT_EQ(vTransactions.size(), (size_t)nPayment + 1);

        ASSERT_TRUE(WaitFor([&rec] { return !rec.vMessages.empty(); }));
        ASSERT_EQ(rec.vMessages.size(), 1u);
        EXPECT_EQ(rec.vMessages[0].title, "Payment acknowledged");
        EXPECT_EQ(rec.vMessages[0].text, GUIUtil::HtmlEscape(std::string("Thank you <3")));
        EXPECT_EQ(rec.vMessages[0].style, 0x10000000u);

        // The acknowledgement has already arrived, so the last request served is this round's
        // POST.
        const LocalHttpsServer::Request& post = https.vRequests.back();
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.path, "/pay");
        EXPECT_EQ(post.headers.at("content-type"), BIP71_MIMETYPE_PAYMENT);
        EXPECT_EQ(post.headers.at("accept"), BIP71_MIMETYPE_PAYMENTACK);
        // Set by the /request handler and expected back unchanged, which is how the shop links a
        // payment to its order.
        EXPECT_EQ(paymentReceived.merchant_data(), "order 7");
        ASSERT_EQ(paymentReceived.transactions_size(), 1);
        EXPECT_EQ(QByteArray::fromStdString(paymentReceived.transactions(0)), vTransactions.back());
        ASSERT_EQ(paymentReceived.refund_to_size(), 1);
        // The refund output names a script and leaves the amount open.
        EXPECT_FALSE(paymentReceived.refund_to(0).has_amount());
    }

    // The refund address is the wallet's, kept for the merchant and used again.
    const std::set<CTxDestination> refund = wallet->GetAccountAddresses("Refund from shop.test");
    // One address after two payments shows the reuse. paymentReceived holds the second payment, so
    // the script check below is made against that one.
    ASSERT_EQ(refund.size(), 1u);
    EXPECT_EQ(paymentReceived.refund_to(0).script(), Script(*refund.begin()));
    EXPECT_EQ(wallet->mapAddressBook[*refund.begin()].purpose, "refund");
    CKeyID refundKey;
    ASSERT_TRUE(CNorvaneAddress(*refund.begin()).GetKeyID(refundKey));
    // Holding the key means the wallet could spend a refund sent there.
    EXPECT_TRUE(wallet->HaveKey(refundKey));

    // A request without a payment URL posts nothing.
    const size_t nServed = https.vRequests.size();
    SendCoinsRecipient plain;
    ASSERT_TRUE(server.processPaymentRequest(Parsed(Request(Details({{Script(addrShop.Get()), COIN}}))), plain));
    // The transaction bytes are arbitrary, because without a payment URL they are not sent.
    server.fetchPaymentACK(wallet, plain, QByteArray("tx"));
    // Gives a wrongly started post the chance to reach the server before the number of served
    // requests is compared.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(https.vRequests.size(), nServed);
}

} // namespace
