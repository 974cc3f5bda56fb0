#ifndef TOLVA_QT_SENDCOINSRECIPIENT_H
#define TOLVA_QT_SENDCOINSRECIPIENT_H

#include "amount.h"
#include "qt/paymentrequestplus.h"

#include <QString>

/**
 * One payment destination, copied by value: from a payment URI, a send entry or a stored receive
 * request. A new recipient has empty texts, amount 0 and version 1; coinType and useFlashlock
 * start as 0 and false only so that copies are defined: whoever hands the recipient to a send
 * sets them.
 *
 * A recipient made from a BIP70 payment request carries the request (with its decoded details)
 * and, when it verified, the merchant; any other recipient's request is not initialised.
 */
class SendCoinsRecipient
{
public:
    SendCoinsRecipient() : coinType(0), useFlashlock(false), amount(0), nVersion(CURRENT_VERSION) {}
    SendCoinsRecipient(const QString& addr, const QString& labelIn, const CAmount& nAmount, const QString& messageIn)
        : address(addr), label(labelIn), coinType(0), useFlashlock(false), amount(nAmount), message(messageIn),
          nVersion(CURRENT_VERSION)
    {
    }

    /** Base58 address text, or a display text for a request with several outputs. */
    QString address;
    /** Label for the address book. */
    QString label;
    /** Which outputs coin selection may spend (only the first recipient's value counts). */
    int coinType;
    /** Send as an instant-lock transaction (only the first recipient's value counts). */
    bool useFlashlock;
    /** In quibs. */
    CAmount amount;
    /** Message from a payment URI or the receive form. */
    QString message;
    /** The BIP70 request this recipient came from; not initialised for an ordinary recipient. */
    PaymentRequestPlus paymentRequest;
    /** Merchant name from a verified payment request; empty otherwise. */
    QString authenticatedMerchant;

    static constexpr int CURRENT_VERSION = 1;
    /** Version of the stored form. */
    int nVersion;
};

#endif // TOLVA_QT_SENDCOINSRECIPIENT_H
