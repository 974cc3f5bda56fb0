/*
 * Puts a Qt face on the toolkit-free checks: it converts QByteArray, QString and QList to and from
 * the standard types, and hands over the clock and Qt's certificate blacklist, which those checks
 * take as arguments.
 */
#include "qt/paymentrequestplus.h"

#include "utiltime.h"

#include <QSslCertificate>

bool PaymentRequestPlus::parse(const QByteArray& data)
{
    return DecodePaymentRequest(std::string(data.constData(), (size_t)data.size()), paymentRequest, details);
}

bool PaymentRequestPlus::SerializeToString(std::string* output) const
{
    return paymentRequest.SerializeToString(output);
}

bool PaymentRequestPlus::IsInitialized() const
{
    return paymentRequest.IsInitialized();
}

QString PaymentRequestPlus::getPKIType() const
{
    if (!IsInitialized())
        return QString("none");
    return QString::fromStdString(paymentRequest.pki_type());
}

bool PaymentRequestPlus::getMerchant(X509_STORE* store, QString& merchant) const
{
    // Emptied first, so that a failure below reads as no merchant, which is how
    // processPaymentRequest recognises an unverified request.
    merchant.clear();
    const CertificateBlacklist fnBlacklisted = [](const std::string& strDer) {
        // The bytes come as DER, so Qt's own certificate object is rebuilt from them to ask its
        // blacklist.
        const QSslCertificate cert(QByteArray(strDer.data(), (int)strDer.size()), QSsl::Der);
        return !cert.isNull() && cert.isBlacklisted();
    };
    std::string strMerchant;
    if (!VerifyPaymentRequestMerchant(paymentRequest, store, GetTime(), fnBlacklisted, strMerchant))
        return false;
    merchant = QString::fromUtf8(strMerchant.data(), (int)strMerchant.size());
    return true;
}

QList<QPair<CScript, CAmount>> PaymentRequestPlus::getPayTo() const
{
    QList<QPair<CScript, CAmount>> result;
    for (const auto& item : PaymentRequestPayTo(details))
        result.append(qMakePair(item.first, item.second));
    return result;
}
