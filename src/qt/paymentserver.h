#ifndef TOLVA_QT_PAYMENTSERVER_H
#define TOLVA_QT_PAYMENTSERVER_H

// The one way in for payment URIs ("tolva:") and BIP70 payment-request files, wherever they
// come from: the command line, a second start of the program (handed over a local socket), the
// open-URI action and the desktop's file-open events. It keeps one running instance per data
// directory and network, and it is the network side of BIP70: fetching a request, checking it,
// posting the payment and showing the acknowledgement.
//
// The local socket lives in the network's data directory (or, for a path too long for a socket,
// the user's runtime directory) and only its owner may connect. One connection carries one
// string in the toolkit's stream format 7 (a 32-bit big-endian byte count, then UTF-16BE) and no
// reply; the server reads it without blocking and drops a connection that has not delivered
// within 30 seconds or announces more than MAX_IPC_MESSAGE_BYTES.
//
// Everything runs on the GUI thread.

#include "qt/paymentrequestplus.h"
#include "qt/sendcoinsrecipient.h"

#include "amount.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <openssl/x509.h>

class CWallet;
class OptionsModel;

QT_BEGIN_NAMESPACE
class QLocalServer;
class QLocalSocket;
class QNetworkAccessManager;
class QNetworkReply;
class QSslError;
class QUrl;
QT_END_NAMESPACE

extern const char* BIP71_MIMETYPE_PAYMENTREQUEST;
extern const char* BIP71_MIMETYPE_PAYMENT;
extern const char* BIP71_MIMETYPE_PAYMENTACK;
extern const char* BIP70_MESSAGE_PAYMENTREQUEST;
extern const char* BIP70_MESSAGE_PAYMENTACK;

class PaymentServer : public QObject
{
    Q_OBJECT

public:
    /**
     * Collects the URIs and existing files of the command line into the saved items and lets a
     * URI's address or a request file's network choose between the main and the test network
     * (an address of the network already selected keeps it). Call after the network options were
     * applied.
     */
    static void ipcParseCommandLine(int argc, char* argv[]);
    /**
     * Hands every saved item to the instance running on the same data directory and network,
     * removing each from the saved items once it is written, so that no item is handled twice.
     * True when every item went over (the caller then exits); false with nothing to send or when
     * no instance answered, the unsent items staying saved for this instance.
     */
    static bool ipcSendCommandLine();
    /** The local socket's full path for the selected network's data directory. */
    static QString ipcServerName();
    /** The items saved so far (command line and early arrivals). */
    static QStringList savedItems();
    /** Forgets the saved items (for a process that starts over, and for tests). */
    static void clearSavedItems();

    /** Starts the local server when startLocalServer; installs itself as the parent's event filter. */
    PaymentServer(QObject* parent, bool startLocalServer = true);
    ~PaymentServer();

    /**
     * With a store: makes it the root store (taking it over). With null: builds the store from
     * -rootcertificates ("-system-" the system's CAs, empty for none, else a PEM file whose
     * certificates also become the only CAs that secure fetches trust).
     */
    static void LoadRootCAs(X509_STORE* store = nullptr);
    static X509_STORE* getCertStore();

    /** Not owned; gives the proxy and the display unit. */
    void setOptionsModel(OptionsModel* optionsModel);

    bool eventFilter(QObject* object, QEvent* event) override;

    /** Reads at most BIP70_MAX_PAYMENTREQUEST_SIZE bytes of a request file; false and a log line otherwise. */
    static bool readPaymentRequestFromFile(const QString& filename, PaymentRequestPlus& request);

    /**
     * Checks a request (network, expiry, outputs, dust, amounts) and fills recipient from it;
     * every refusal is announced through message() and gives false.
     */
    bool processPaymentRequest(const PaymentRequestPlus& request, SendCoinsRecipient& recipient);

    /** Whether the local server listens. */
    bool isListening() const;

    /** Largest string accepted over the local socket, in bytes of its stream form. */
    static const quint32 MAX_IPC_MESSAGE_BYTES = 65536;
    /** How long a local connection may take to deliver its item. */
    static const int IPC_READ_DEADLINE_MSEC = 30000;
    /** How long a fetch or post may take, all told. */
    static const int NETWORK_TIMEOUT_MSEC = 60000;

Q_SIGNALS:
    void receivedPaymentRequest(SendCoinsRecipient recipient);
    void receivedPaymentACK(const QString& paymentACKMsg);
    void message(const QString& title, const QString& message, unsigned int style);

public Q_SLOTS:
    /** Creates the network manager, then handles the saved items in order; from now on items are handled at once. */
    void uiReady();
    /** Posts the payment of a recipient that came from a request with a payment_url. */
    void fetchPaymentACK(CWallet* wallet, SendCoinsRecipient recipient, QByteArray transaction);
    void handleURIOrFile(const QString& s);

private Q_SLOTS:
    void handleURIConnection();
    void netRequestFinished(QNetworkReply* reply);
    void reportSslErrors(QNetworkReply* reply, const QList<QSslError>& errs);
    void handlePaymentACK(const QString& paymentACKMsg);

private:
    void initNetManager();
    void fetchRequest(const QUrl& url);
    /** Sends the reply's requests through the size cap and the time-out. */
    void watchReply(QNetworkReply* reply);
    /** Reads the item of a local connection once it is all there; true when the connection is done with. */
    bool readURIConnection(QLocalSocket* socket);

    bool saveURIs;
    QLocalServer* uriServer;
    QNetworkAccessManager* netManager;
    OptionsModel* optionsModel;
};

#endif // TOLVA_QT_PAYMENTSERVER_H
