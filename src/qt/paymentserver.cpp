/*
 * Takes payment links and payment request files from the command line, other processes, file-open
 * events and the network, and emits receivedPaymentRequest for those that pass the checks. Items
 * wait in savedPaymentRequests until uiReady, after which handleURIOrFile treats them at once. A
 * link with an r parameter goes through fetchRequest to netRequestFinished, a file through
 * readPaymentRequestFromFile; both end in processPaymentRequest, which uses the roots LoadRootCAs
 * put in certStore. At start-up ipcParseCommandLine precedes ipcSendCommandLine, as it may select
 * the network that ipcServerName depends on. setOptionsModel must precede uiReady, or no network
 * manager is created.
 */
#include "qt/paymentserver.h"

#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"

#include "base58.h"
#include "chainparams.h"
#include "clientversion.h"
#include "main.h"
#include "policy.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <QApplication>
#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <memory>

const char* BIP71_MIMETYPE_PAYMENTREQUEST = "application/tolva-paymentrequest";
const char* BIP71_MIMETYPE_PAYMENT = "application/tolva-payment";
const char* BIP71_MIMETYPE_PAYMENTACK = "application/tolva-paymentack";
// These two travel as the User attribute of an outgoing request; netRequestFinished compares it to
// learn which message the reply should hold.
const char* BIP70_MESSAGE_PAYMENTREQUEST = "PaymentRequest";
const char* BIP70_MESSAGE_PAYMENTACK = "PaymentACK";

namespace {

const QString NORVANE_IPC_PREFIX("tolva:");
const int IPC_CONNECT_TIMEOUT_MSEC = 1000;
const int IPC_WRITE_TIMEOUT_MSEC = 1000;
// Longest path a local socket address holds, with room for the terminating zero.
const int MAX_SOCKET_PATH = 100;

// Shared by the command-line functions, which use no member, and by handleURIOrFile and uiReady.
// An item leaves it when another instance has received it, when uiReady replays it or through
// clearSavedItems.
QStringList savedPaymentRequests;

struct X509StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
// Owns the root certificates. Null until LoadRootCAs runs, in which case no merchant verifies; a
// pointer from getCertStore must not be kept across a later LoadRootCAs, which replaces the store.
std::unique_ptr<X509_STORE, X509StoreDeleter> certStore;

const unsigned int STYLE_WARNING_NOTICE = CClientUIInterface::STYLE_ICON_WARNING;
const unsigned int STYLE_ERROR_BOX = CClientUIInterface::STYLE_ERROR;

/** Whether s is a payment URI: "tolva:" in any letter case. */
bool IsPaymentURI(const QString& s)
{
    return s.startsWith(NORVANE_IPC_PREFIX, Qt::CaseInsensitive);
}

/** The network a request's details name, or nothing for any other name. */
bool NetworkOfName(const std::string& strNetwork, CBaseChainParams::Network& network)
{
    if (strNetwork == "main") {
        network = CBaseChainParams::MAIN;
        return true;
    }
    if (strNetwork == "test") {
        network = CBaseChainParams::TESTNET;
        return true;
    }
    return false;
}

void SwitchNetwork(CBaseChainParams::Network network)
{
    if (Params().NetworkID() == network)
        return;
    SelectParams(network);
    // The data directory depends on the network.
    ClearDatadirCache();
}

void ReportInvalidCertificate(const QSslCertificate& cert)
{
    qWarning() << "ReportInvalidCertificate : Payment server found an invalid certificate: " << cert.subjectInfo(QSslCertificate::CommonName);
}

/** Whether the local socket at name has a live server behind it. */
bool ServerAnswers(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::WriteOnly);
    const bool fAnswers = socket.waitForConnected(IPC_CONNECT_TIMEOUT_MSEC);
    if (fAnswers)
        socket.disconnectFromServer();
    return fAnswers;
}

} // namespace

// Both sides must arrive at the same name on their own, so it is derived from the data directory:
// instances sharing a directory meet on one socket. The name is only right once the network is
// selected.
QString PaymentServer::ipcServerName()
{
    const QString strDataDir = GUIUtil::boostPathToQString(GetDataDir(true));
    const QString strName = QString("TLXQt") + QString::number(qHash(strDataDir));
    const QString strPath = QDir(strDataDir).filePath(strName);
    // The limit counts encoded bytes, not characters, because the operating system stores the path
    // as bytes: 100 of them still fit, 101 send the socket to the fallback directory, where the
    // hash in strName tells data directories apart.
    if (strPath.toLocal8Bit().size() <= MAX_SOCKET_PATH)
        return strPath;
    // A deep data directory: the user's own runtime directory, which only the user may enter.
    QString strRuntime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strRuntime.isEmpty())
        strRuntime = QDir::tempPath();
    return QDir(strRuntime).filePath(strName);
}

QStringList PaymentServer::savedItems() { return savedPaymentRequests; }

void PaymentServer::clearSavedItems() { savedPaymentRequests.clear(); }

// Collects the items and lets them choose the network. When several name one, the last decides,
// since each may switch away from the choice before it.
void PaymentServer::ipcParseCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; i++) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith("-"))
            continue;

        if (IsPaymentURI(arg)) {
            // Saved before it is examined, so that a malformed link is still replayed by
            // handleURIOrFile, which can show the error once the window exists.
            savedPaymentRequests.append(arg);
            SendCoinsRecipient r;
            if (GUIUtil::parseNorvaneURI(arg, &r) && !r.address.isEmpty()) {
                const CNorvaneAddress address(r.address.toStdString());
                // An address of the network already selected keeps it (the regression-test
                // network shares the test network's prefixes).
                if (address.IsValid(Params()))
                    continue;
                if (address.IsValid(Params(CBaseChainParams::MAIN)))
                    SwitchNetwork(CBaseChainParams::MAIN);
                else if (address.IsValid(Params(CBaseChainParams::TESTNET)))
                    SwitchNetwork(CBaseChainParams::TESTNET);
            }
        } else if (QFileInfo(arg).isFile()) {
            savedPaymentRequests.append(arg);
            PaymentRequestPlus request;
            if (readPaymentRequestFromFile(arg, request)) {
                CBaseChainParams::Network network;
                if (NetworkOfName(request.getDetails().network(), network))
                    SwitchNetwork(network);
            }
        } else {
            qWarning() << "PaymentServer::ipcParseCommandLine : Payment request file does not exist: " << arg;
        }
    }
}

// True means that every saved item reached the other instance. On false, the items not yet
// delivered remain saved for this process to handle, while those already delivered are gone from
// the list.
bool PaymentServer::ipcSendCommandLine()
{
    if (savedPaymentRequests.isEmpty())
        return false;
    const QString name = ipcServerName();
    while (!savedPaymentRequests.isEmpty()) {
        const QString r = savedPaymentRequests.first();
        // One connection per item, since readURIConnection takes a single item from a socket and
        // then marks it handled.
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::WriteOnly);
        if (!socket.waitForConnected(IPC_CONNECT_TIMEOUT_MSEC))
            return false;

        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        // Must equal the version readURIConnection sets. A QString goes out as a big-endian 32-bit
        // byte count followed by UTF-16 text: "tolva:" has 6 characters, so the count is 12 and
        // the block 16 bytes.
        out.setVersion(QDataStream::Qt_4_0);
        out << r;
        socket.write(block);
        socket.flush();
        // flush may already have emptied the buffer, and waitForBytesWritten returns false when
        // nothing is left to write, so the count is looked at first.
        const bool fWritten = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(IPC_WRITE_TIMEOUT_MSEC);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(IPC_WRITE_TIMEOUT_MSEC);
        if (!fWritten)
            return false;
        // Handed over: the other instance handles it, this one must not.
        savedPaymentRequests.removeFirst();
    }
    return true;
}

// Begins in saving mode, so whatever arrives before uiReady is queued. uriServer stays null when
// startLocalServer is false or another instance answers, and is reset to null when listen fails;
// the other methods test for that.
PaymentServer::PaymentServer(QObject* parent, bool startLocalServer)
    : QObject(parent), saveURIs(true), uriServer(nullptr), netManager(nullptr), optionsModel(nullptr)
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;

    // Qt sends file-open events to the application object, so eventFilter sees them only when
    // parent is that object.
    if (parent)
        parent->installEventFilter(this);

    if (startLocalServer) {
        const QString name = ipcServerName();
        if (ServerAnswers(name)) {
            // Another instance of this data directory serves the channel; taking it over would
            // leave that one deaf when this one then stops at the data directory's lock.
            LogPrintf("PaymentServer : another instance already listens on %s\n", name.toStdString());
            return;
        }
        // A socket file left behind by an instance that crashed.
        QLocalServer::removeServer(name);

        uriServer = new QLocalServer(this);
        // Has to precede listen, which creates the socket with the access rights given here.
        uriServer->setSocketOptions(QLocalServer::UserAccessOption);
        if (!uriServer->listen(name)) {
            const QString strError = uriServer->errorString();
            delete uriServer;
            uriServer = nullptr;
            LogPrintf("PaymentServer : cannot listen on %s: %s\n", name.toStdString(), strError.toStdString());
            QMessageBox::critical(nullptr, tr("Payment request error"), tr("Cannot start tolva: click-to-pay handler"));
        } else {
            connect(uriServer, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
            connect(this, &PaymentServer::receivedPaymentACK, this, &PaymentServer::handlePaymentACK);
        }
    }
}

PaymentServer::~PaymentServer()
{
    if (uriServer)
        uriServer->close();
}

bool PaymentServer::isListening() const { return uriServer && uriServer->isListening(); }

bool PaymentServer::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        QFileOpenEvent* fileEvent = static_cast<QFileOpenEvent*>(event);
        if (!fileEvent->file().isEmpty())
            handleURIOrFile(fileEvent->file());
        else if (!fileEvent->url().isEmpty())
            handleURIOrFile(fileEvent->url().toString());
        return true;
    }
    return QObject::eventFilter(object, event);
}

// A store passed in becomes the property of certStore, so the caller must not free it. Without
// one, -rootcertificates decides: absent means the system's roots, an empty value leaves the store
// empty so that no merchant verifies, and anything else is the path of a PEM file.
void PaymentServer::LoadRootCAs(X509_STORE* store)
{
    if (store) {
        certStore.reset(store);
        return;
    }
    certStore.reset(X509_STORE_new());

    const QString certFile = QString::fromStdString(GetArg("-rootcertificates", "-system-"));
    if (certFile.isEmpty())
        return;

    QList<QSslCertificate> certList;
    if (certFile != "-system-") {
        // FixedString takes the path literally, so a * or [ in a file name is not read as a
        // wildcard.
        certList = QSslCertificate::fromPath(certFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        // These roots alone are trusted by secure fetches too.
        QSslConfiguration sslconf(QSslConfiguration::defaultConfiguration());
        sslconf.setCaCertificates(certList);
        QSslConfiguration::setDefaultConfiguration(sslconf);
    } else {
        certList = QSslConfiguration::systemCaCertificates();
    }

    int nRootCerts = 0;
    const QDateTime currentTime = QDateTime::currentDateTime();
    for (const QSslCertificate& cert : certList) {
        if (currentTime < cert.effectiveDate() || currentTime > cert.expiryDate() || cert.isBlacklisted()) {
            ReportInvalidCertificate(cert);
            continue;
        }
        const QByteArray certData = cert.toDer();
        const unsigned char* data = (const unsigned char*)certData.data();
        X509* x509 = d2i_X509(nullptr, &data, certData.size());
        if (x509 && X509_STORE_add_cert(certStore.get(), x509)) {
            ++nRootCerts;
        } else {
            ReportInvalidCertificate(cert);
        }
        // X509_STORE_add_cert takes its own reference, so this one is released whether or not the
        // add worked; X509_free ignores null.
        X509_free(x509);
    }
    qWarning() << "PaymentServer::LoadRootCAs : Loaded " << nRootCerts << " root certificates";
}

X509_STORE* PaymentServer::getCertStore() { return certStore.get(); }

void PaymentServer::setOptionsModel(OptionsModel* optionsModelIn) { optionsModel = optionsModelIn; }

void PaymentServer::uiReady()
{
    // The order matters: fetchRequest does nothing without a network manager, and handleURIOrFile
    // would only queue the items again while saveURIs is set. The list is copied and emptied
    // first, so no item is replayed twice.
    initNetManager();

    saveURIs = false;
    const QStringList items = savedPaymentRequests;
    savedPaymentRequests.clear();
    for (const QString& s : items)
        handleURIOrFile(s);
}

// Links and files from every source end up here. Text that is neither a payment link nor an
// existing file is dropped without a message.
void PaymentServer::handleURIOrFile(const QString& s)
{
    if (saveURIs) {
        savedPaymentRequests.append(s);
        return;
    }

    if (IsPaymentURI(s)) {
        const QUrl uri(s);
        const QUrlQuery query(uri);
        if (query.hasQueryItem("r")) {
            QByteArray temp;
            temp.append(query.queryItemValue("r").toUtf8());
            // queryItemValue may leave some characters percent-encoded, so the rest is decoded
            // before the URL is built. StrictMode makes a malformed URL invalid instead of
            // repairing it.
            const QString decoded = QUrl::fromPercentEncoding(temp);
            const QUrl fetchUrl(decoded, QUrl::StrictMode);

            // The URI came from outside (a link, the command line, another process): it may
            // send the wallet to a secure web address, never to a local file or another scheme.
            if (fetchUrl.isValid() && fetchUrl.scheme().compare("https", Qt::CaseInsensitive) == 0 && !fetchUrl.host().isEmpty()) {
                qDebug() << "PaymentServer::handleURIOrFile : fetchRequest(" << fetchUrl << ")";
                fetchRequest(fetchUrl);
            } else {
                qWarning() << "PaymentServer::handleURIOrFile : Invalid URL: " << fetchUrl;
                Q_EMIT message(tr("URI handling"), tr("Payment request fetch URL is invalid: %1").arg(fetchUrl.toString()),
                               STYLE_WARNING_NOTICE);
            }
            return;
        }

        SendCoinsRecipient recipient;
        if (GUIUtil::parseNorvaneURI(s, &recipient)) {
            if (!CNorvaneAddress(recipient.address.toStdString()).IsValid()) {
                Q_EMIT message(tr("URI handling"), tr("Invalid payment address %1").arg(recipient.address), STYLE_ERROR_BOX);
            } else {
                Q_EMIT receivedPaymentRequest(recipient);
            }
        } else {
            Q_EMIT message(tr("URI handling"),
                           tr("URI cannot be parsed! This can be caused by an invalid TLX address or malformed URI parameters."),
                           STYLE_WARNING_NOTICE);
        }
        return;
    }

    if (QFileInfo(s).isFile()) {
        PaymentRequestPlus request;
        SendCoinsRecipient recipient;
        if (!readPaymentRequestFromFile(s, request)) {
            Q_EMIT message(tr("Payment request file handling"),
                           tr("Payment request file cannot be read! This can be caused by an invalid payment request file."),
                           STYLE_WARNING_NOTICE);
        } else if (processPaymentRequest(request, recipient)) {
            Q_EMIT receivedPaymentRequest(recipient);
        }
    }
}

// Each pending client gets its own handlers and the method returns without waiting. A socket is
// finished by a complete item, a refused header, a disconnect or the deadline, whichever comes
// first.
void PaymentServer::handleURIConnection()
{
    if (!uriServer)
        return;
    while (QLocalSocket* clientConnection = uriServer->nextPendingConnection()) {
        // QPointer turns null when the socket is destroyed, so a handler that fires late finds
        // nothing instead of a dangling pointer. The timer is a child of the socket and goes with
        // it. deleteLater is used because the handlers run inside signals of the socket or its
        // timer.
        QPointer<QLocalSocket> pSocket(clientConnection);
        // One deadline for the whole item: a client that is slow or silent is dropped, and the
        // window never waits for it.
        QTimer* deadline = new QTimer(clientConnection);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, clientConnection, [pSocket]() {
            if (!pSocket)
                return;
            LogPrintf("PaymentServer : dropped a local connection that did not deliver in time\n");
            pSocket->abort();
            pSocket->deleteLater();
        });
        deadline->start(IPC_READ_DEADLINE_MSEC);
        connect(clientConnection, &QLocalSocket::readyRead, this, [this, pSocket]() {
            if (pSocket && readURIConnection(pSocket))
                pSocket->deleteLater();
        });
        // A client may write and close at once, so bytes still buffered get a last reading here;
        // after that an incomplete item is discarded.
        connect(clientConnection, &QLocalSocket::disconnected, this, [this, pSocket]() {
            if (!pSocket)
                return;
            readURIConnection(pSocket);
            pSocket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would raise no signal of their own, so
        // they are read now.
        if (clientConnection->bytesAvailable() > 0 && readURIConnection(clientConnection))
            clientConnection->deleteLater();
    }
}

// Returns true when the socket is done with, whether its item was handled, null or refused, and
// false while more bytes are needed. It is called again as bytes arrive and on disconnect, and
// tolvaHandled keeps these calls from handling one item twice before deleteLater takes effect.
bool PaymentServer::readURIConnection(QLocalSocket* socket)
{
    if (socket->property("tolvaHandled").toBool())
        return true;
    if (socket->bytesAvailable() < (qint64)sizeof(quint32))
        return false;
    // peek leaves the count in the buffer, so a call that returns false can start afresh and the
    // later read hands QDataStream the whole block, count included.
    const QByteArray header = socket->peek(sizeof(quint32));
    // The count is big-endian. The casts to unsigned char keep bytes from 0x80 up from being
    // sign-extended: 00 00 00 0C gives 12.
    const quint32 nCount = ((quint32)(unsigned char)header[0] << 24) | ((quint32)(unsigned char)header[1] << 16) |
                           ((quint32)(unsigned char)header[2] << 8) | (quint32)(unsigned char)header[3];
    if (nCount == 0xFFFFFFFF) {
        // A null string: nothing to handle.
        socket->setProperty("tolvaHandled", true);
        return true;
    }
    // Judging the announced size first means an oversized item is never waited for. UTF-16 text
    // takes two bytes per unit, so an odd count cannot be a string.
    if (nCount > MAX_IPC_MESSAGE_BYTES || nCount % 2 != 0) {
        LogPrintf("PaymentServer : dropped a local connection announcing %u bytes\n", nCount);
        socket->setProperty("tolvaHandled", true);
        socket->abort();
        return true;
    }
    // For a count of 12 this waits until 16 bytes are there; with 10 it returns false and the
    // buffer stays as it was.
    if (socket->bytesAvailable() < (qint64)(sizeof(quint32) + nCount))
        return false;

    const QByteArray block = socket->read(sizeof(quint32) + nCount);
    socket->setProperty("tolvaHandled", true);
    QDataStream in(block);
    in.setVersion(QDataStream::Qt_4_0);
    QString item;
    in >> item;
    if (in.status() == QDataStream::Ok) {
        qDebug() << "PaymentServer::handleURIConnection : received" << item;
        handleURIOrFile(item);
    }
    return true;
}

bool PaymentServer::readPaymentRequestFromFile(const QString& filename, PaymentRequestPlus& request)
{
    QFile f(filename);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning() << QString("PaymentServer::%1: Failed to open %2").arg("readPaymentRequestFromFile").arg(filename);
        return false;
    }
    // One byte more than allowed tells a file that is too large, even one that grows meanwhile.
    const QByteArray data = f.read((qint64)BIP70_MAX_PAYMENTREQUEST_SIZE + 1);
    if (data.size() > (int)BIP70_MAX_PAYMENTREQUEST_SIZE) {
        qWarning() << QString("PaymentServer::%1: Payment request %2 is too large (%3 bytes, allowed %4 bytes).")
                          .arg("readPaymentRequestFromFile")
                          .arg(filename)
                          .arg(f.size())
                          .arg(BIP70_MAX_PAYMENTREQUEST_SIZE);
        return false;
    }
    return request.parse(data);
}

// True means the recipient is complete. On false it may be half filled, as the request and message
// are set before the outputs are checked, so callers use it only after true. A missing or failed
// signature is not a rejection by itself.
bool PaymentServer::processPaymentRequest(const PaymentRequestPlus& request, SendCoinsRecipient& recipient)
{
    if (!optionsModel)
        return false;

    if (!request.IsInitialized()) {
        Q_EMIT message(tr("Payment request error"), tr("Payment request is not initialized."), STYLE_ERROR_BOX);
        return false;
    }

    const payments::PaymentDetails& details = request.getDetails();
    if (details.network() != Params().NetworkIDString()) {
        Q_EMIT message(tr("Payment request rejected"), tr("Payment request network doesn't match client network."), STYLE_ERROR_BOX);
        return false;
    }
    // expires is optional, and a request without it does not lapse. The second it names still
    // counts as valid: with 1000, a clock at 1000 passes and 1001 is refused.
    if (details.has_expires() && (int64_t)details.expires() < GetTime()) {
        Q_EMIT message(tr("Payment request rejected"), tr("Payment request has expired."), STYLE_ERROR_BOX);
        return false;
    }

    recipient.paymentRequest = request;
    recipient.message = GUIUtil::HtmlEscape(details.memo());
    request.getMerchant(certStore.get(), recipient.authenticatedMerchant);

    QList<QPair<CScript, CAmount>> sendingTos = request.getPayTo();
    QStringList addresses;
    CAmount nTotal = 0;
    for (const QPair<CScript, CAmount>& sendingTo : sendingTos) {
        CTxDestination dest;
        // A script with no address form cannot be shown to the user as an address, so it is
        // accepted only from an authenticated merchant and adds nothing to addresses.
        if (ExtractDestination(sendingTo.first, dest)) {
            addresses.append(QString::fromStdString(CNorvaneAddress(dest).ToString()));
        } else if (recipient.authenticatedMerchant.isEmpty()) {
            Q_EMIT message(tr("Payment request rejected"), tr("Unverified payment requests to custom payment scripts are unsupported."),
                           STYLE_ERROR_BOX);
            return false;
        }

        // The amounts come from outside: each, and their sum, must be a valid amount.
        if (!AddAmountInMoneyRange(nTotal, sendingTo.second)) {
            Q_EMIT message(tr("Payment request rejected"), tr("Requested payment amount is out of the valid range."), STYLE_ERROR_BOX);
            return false;
        }

        const CTxOut txOut(sendingTo.second, sendingTo.first);
        // Checked after the range, so CTxOut is built only from a valid amount. A single output
        // counted as dust rejects the whole request.
        if (txOut.IsDust(::minRelayTxFee)) {
            Q_EMIT message(tr("Payment request error"),
                           tr("Requested payment amount of %1 is too small (considered dust).")
                               .arg(NorvaneUnits::formatWithUnit(optionsModel->getDisplayUnit(), sendingTo.second)),
                           STYLE_ERROR_BOX);
            return false;
        }
    }
    recipient.amount += nTotal;
    // Display text rather than one address when there are several outputs; the scripts to pay stay
    // in recipient.paymentRequest.
    recipient.address = addresses.join("<br />");

    if (!recipient.authenticatedMerchant.isEmpty()) {
        qDebug() << "PaymentServer::processPaymentRequest : Secure payment request from " << recipient.authenticatedMerchant;
    } else {
        qDebug() << "PaymentServer::processPaymentRequest : Insecure payment request to " << addresses.join(", ");
    }
    return true;
}

void PaymentServer::initNetManager()
{
    if (!optionsModel)
        return;
    delete netManager;

    netManager = new QNetworkAccessManager(this);
    QNetworkProxy proxy;
    if (optionsModel->getProxySettings(proxy)) {
        netManager->setProxy(proxy);
        qDebug() << "PaymentServer::initNetManager : Using SOCKS5 proxy" << proxy.hostName() << ":" << proxy.port();
    } else {
        qDebug() << "PaymentServer::initNetManager : No active proxy server found.";
    }

    connect(netManager, &QNetworkAccessManager::finished, this, &PaymentServer::netRequestFinished);
    connect(netManager, &QNetworkAccessManager::sslErrors, this, &PaymentServer::reportSslErrors);
}

void PaymentServer::watchReply(QNetworkReply* reply)
{
    // A server may not make the wallet hold more than the largest request, however long it sends.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 nReceived, qint64 nTotal) {
        // nTotal is -1 while the size is unknown, so then only the bytes received count; an
        // announced 60000 stops the transfer at the first progress signal.
        if (nReceived > (qint64)BIP70_MAX_PAYMENTREQUEST_SIZE || nTotal > (qint64)BIP70_MAX_PAYMENTREQUEST_SIZE) {
            // Set before abort, which makes the reply finish: netRequestFinished reads this
            // property to tell an oversized reply from a network error.
            reply->setProperty("tolvaTooLarge", std::max(nReceived, nTotal));
            reply->abort();
        }
    });
}

void PaymentServer::fetchRequest(const QUrl& url)
{
    if (!netManager)
        return;
    QNetworkRequest netRequest;
    netRequest.setAttribute(QNetworkRequest::User, BIP70_MESSAGE_PAYMENTREQUEST);
    netRequest.setUrl(url);
    netRequest.setRawHeader("User-Agent", CLIENT_NAME.c_str());
    netRequest.setRawHeader("Accept", BIP71_MIMETYPE_PAYMENTREQUEST);
    netRequest.setTransferTimeout(NETWORK_TIMEOUT_MSEC);
    watchReply(netManager->get(netRequest));
}

// Sends the transaction and a refund script to the merchant's payment_url; the answer comes back
// through netRequestFinished as a PaymentACK. A request without a payment_url gets no such
// message. wallet must not be null.
void PaymentServer::fetchPaymentACK(CWallet* wallet, SendCoinsRecipient recipient, QByteArray transaction)
{
    const payments::PaymentDetails& details = recipient.paymentRequest.getDetails();
    if (!details.has_payment_url() || !netManager)
        return;

    QNetworkRequest netRequest;
    netRequest.setAttribute(QNetworkRequest::User, BIP70_MESSAGE_PAYMENTACK);
    netRequest.setUrl(QString::fromStdString(details.payment_url()));
    netRequest.setHeader(QNetworkRequest::ContentTypeHeader, BIP71_MIMETYPE_PAYMENT);
    netRequest.setRawHeader("User-Agent", CLIENT_NAME.c_str());
    netRequest.setRawHeader("Accept", BIP71_MIMETYPE_PAYMENTACK);
    netRequest.setTransferTimeout(NETWORK_TIMEOUT_MSEC);

    payments::Payment payment;
    payment.set_merchant_data(details.merchant_data());
    payment.add_transactions(transaction.data(), transaction.size());

    // A refund address: the one kept for this merchant, or a new key the first time.
    const std::string strAccount = tr("Refund from %1").arg(recipient.authenticatedMerchant).toStdString();
    // The same label serves the lookup and the storing of a new key, so that a later payment to
    // this merchant can find the refund address again.
    const std::set<CTxDestination> refundAddresses = wallet->GetAccountAddresses(strAccount);
    CTxDestination refundDest = CNoDestination();
    if (!refundAddresses.empty()) {
        refundDest = *refundAddresses.begin();
    } else {
        CPubKey newKey;
        if (wallet->GetKeyFromPool(newKey)) {
            const CKeyID keyID = newKey.GetID();
            wallet->SetAddressBook(keyID, strAccount, "refund");
            refundDest = keyID;
        }
    }
    // The pointer form of boost::get yields null when refundDest holds something else, so this
    // branch means a destination was found. Without one the payment is still sent, just without
    // refund_to.
    if (!boost::get<CNoDestination>(&refundDest)) {
        const CScript s = GetScriptForDestination(refundDest);
        payments::Output* refund_to = payment.add_refund_to();
        refund_to->set_script(&s[0], s.size());
    } else {
        qWarning() << "PaymentServer::fetchPaymentACK : Error getting refund key, refund_to not set";
    }

    std::string strPayment;
    if (!payment.SerializeToString(&strPayment)) {
        qWarning() << "PaymentServer::fetchPaymentACK : Error serializing payment message";
        return;
    }
    netRequest.setHeader(QNetworkRequest::ContentLengthHeader, (qulonglong)strPayment.size());
    watchReply(netManager->post(netRequest, QByteArray(strPayment.data(), (int)strPayment.size())));
}

void PaymentServer::netRequestFinished(QNetworkReply* reply)
{
    // Runs for aborted replies as well. Qt does not allow a reply to be deleted directly within
    // the slot for finished, hence deleteLater.
    reply->deleteLater();

    const QVariant tooLarge = reply->property("tolvaTooLarge");
    const qint64 nAvailable = reply->bytesAvailable();
    // Size comes before the error test: an aborted transfer also carries an error and would
    // otherwise be reported as a communication failure.
    if (tooLarge.isValid() || nAvailable > (qint64)BIP70_MAX_PAYMENTREQUEST_SIZE) {
        const qint64 nSize = tooLarge.isValid() ? tooLarge.toLongLong() : nAvailable;
        const QString msg = tr("Payment request %1 is too large (%2 bytes, allowed %3 bytes).")
                                .arg(reply->request().url().toString())
                                .arg(nSize)
                                .arg(BIP70_MAX_PAYMENTREQUEST_SIZE);
        qWarning() << QString("PaymentServer::%1:").arg(__func__) << msg;
        Q_EMIT message(tr("Payment request DoS protection"), msg, STYLE_ERROR_BOX);
        return;
    }

    if (reply->error() != QNetworkReply::NoError) {
        const QString msg = tr("Error communicating with %1: %2").arg(reply->request().url().toString()).arg(reply->errorString());
        qWarning() << "PaymentServer::netRequestFinished: " << msg;
        Q_EMIT message(tr("Payment request error"), msg, STYLE_ERROR_BOX);
        return;
    }

    const QByteArray data = reply->readAll();
    const QString requestType = reply->request().attribute(QNetworkRequest::User).toString();
    if (requestType == BIP70_MESSAGE_PAYMENTREQUEST) {
        PaymentRequestPlus request;
        SendCoinsRecipient recipient;
        if (!request.parse(data)) {
            qWarning() << "PaymentServer::netRequestFinished : Error parsing payment request";
            Q_EMIT message(tr("Payment request error"), tr("Payment request cannot be parsed!"), STYLE_ERROR_BOX);
        } else if (processPaymentRequest(request, recipient)) {
            Q_EMIT receivedPaymentRequest(recipient);
        }
        return;
    }
    if (requestType == BIP70_MESSAGE_PAYMENTACK) {
        payments::PaymentACK paymentACK;
        if (!paymentACK.ParseFromArray(data.data(), data.size())) {
            const QString msg = tr("Bad response from server %1").arg(reply->request().url().toString());
            qWarning() << "PaymentServer::netRequestFinished : " << msg;
            Q_EMIT message(tr("Payment request error"), msg, STYLE_ERROR_BOX);
        } else {
            // The memo is text chosen by the server; escaping it keeps markup in it from being
            // rendered.
            Q_EMIT receivedPaymentACK(GUIUtil::HtmlEscape(paymentACK.memo()));
        }
    }
}

// Only reports. As ignoreSslErrors is not called here, Qt fails the request and netRequestFinished
// then shows an error of its own.
void PaymentServer::reportSslErrors(QNetworkReply* reply, const QList<QSslError>& errs)
{
    Q_UNUSED(reply);
    QString errString;
    for (const QSslError& err : errs) {
        qWarning() << "PaymentServer::reportSslErrors : " << err;
        errString += err.errorString() + "\n";
    }
    Q_EMIT message(tr("Network request error"), errString, STYLE_ERROR_BOX);
}

// The text was already escaped in netRequestFinished and must not be escaped again.
void PaymentServer::handlePaymentACK(const QString& paymentACKMsg)
{
    Q_EMIT message(tr("Payment acknowledged"), paymentACKMsg, CClientUIInterface::STYLE_MODAL);
}
