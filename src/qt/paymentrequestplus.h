#ifndef TOLVA_QT_PAYMENTREQUESTPLUS_H
#define TOLVA_QT_PAYMENTREQUESTPLUS_H

#include "amount.h"
#include "qt/paymentrequestcheck.h"
#include "script/script.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <openssl/x509.h>

#include <string>

/**
 * One BIP70 payment request, held by value (a SendCoinsRecipient carries one): the request as
 * received and its decoded details. A request that was never parsed, or whose parse failed, is
 * not initialised. Not thread-safe; used on the GUI thread.
 */
class PaymentRequestPlus
{
public:
    PaymentRequestPlus() {}

    /**
     * Reads a request from its bytes. False, with the request left uninitialised, for more than
     * BIP70_MAX_PAYMENTREQUEST_SIZE bytes, bytes that do not decode, a details version above 1 or
     * details that do not decode; each is logged.
     */
    bool parse(const QByteArray& data);
    /** The request as received (without the decoded details). */
    bool SerializeToString(std::string* output) const;
    /** Whether a request was parsed: the request has all its required fields. */
    bool IsInitialized() const;
    /** The request's pki_type; "none" when it is not initialised. */
    QString getPKIType() const;
    /**
     * The merchant named by the signing certificate, when the request is signed, its chain
     * verifies up to a root of store (null: none) and its signature is good; otherwise false and
     * merchant empty. Never throws; a false answer means the request is unverified, not refused.
     */
    bool getMerchant(X509_STORE* store, QString& merchant) const;
    /** One (script, amount) per output of the details, in order; see PaymentRequestPayTo. */
    QList<QPair<CScript, CAmount>> getPayTo() const;

    const payments::PaymentDetails& getDetails() const { return details; }

private:
    payments::PaymentRequest paymentRequest;
    payments::PaymentDetails details;
};

#endif // TOLVA_QT_PAYMENTREQUESTPLUS_H
