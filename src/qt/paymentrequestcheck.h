#ifndef TOLVA_QT_PAYMENTREQUESTCHECK_H
#define TOLVA_QT_PAYMENTREQUESTCHECK_H

/**
 * What a BIP70 payment request is, apart from the window toolkit: reading it from its bytes,
 * authenticating its merchant against a store of X.509 root certificates, and listing what it
 * asks to be paid. PaymentRequestPlus wraps these for the desktop program; the fuzz build, which
 * has no toolkit, drives them directly. Everything here runs on the caller's thread and keeps no
 * state; the store is only read.
 */

#include "amount.h"
#include "script/script.h"

#include "paymentrequest.pb.h"

#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

/** The largest payment request (file or network reply) that is read at all. */
static const unsigned int BIP70_MAX_PAYMENTREQUEST_SIZE = 50000;

/**
 * Decodes strData as a request and its details. A request above BIP70_MAX_PAYMENTREQUEST_SIZE,
 * one that does not decode, one of a details version above 1 and one whose details do not
 * decode are refused with a log line; a refused request leaves both messages cleared, so that
 * nobody takes it for a request with empty details.
 */
bool DecodePaymentRequest(const std::string& strData, payments::PaymentRequest& request, payments::PaymentDetails& details);

/** The reason a certificate chain or a signature did not verify; caught where it is raised. */
class SSLVerifyError : public std::runtime_error
{
public:
    explicit SSLVerifyError(const std::string& strError) : std::runtime_error(strError) {}
};

/** Answers whether a certificate (its DER bytes) is one that must never be trusted. */
typedef std::function<bool(const std::string& strDer)> CertificateBlacklist;

/**
 * The merchant of a signed request: the common name of the signing certificate, when the
 * request is initialised, its pki_type is "x509+sha256" or "x509+sha1", every certificate of its
 * chain is valid at nNow (seconds since 1970) and not blacklisted, the chain verifies up to a
 * root of store, and the signature over the request (signature field emptied) verifies under the
 * signing certificate's key. Otherwise false, with strMerchant empty and the reason logged.
 * fnBlacklisted may be empty (nothing is blacklisted); store may be null (nothing verifies).
 */
bool VerifyPaymentRequestMerchant(const payments::PaymentRequest& request, X509_STORE* store, int64_t nNow,
                                  const CertificateBlacklist& fnBlacklisted, std::string& strMerchant);

/**
 * One pair per output of the details, in order: the output's script bytes as a script and its
 * amount. An amount too large for a CAmount comes out as -1, which no money-range check accepts.
 */
std::vector<std::pair<CScript, CAmount>> PaymentRequestPayTo(const payments::PaymentDetails& details);

/**
 * Adds an amount to a running total: false, leaving nTotal alone, when the amount or the new
 * total leaves the money range of the selected network. The amounts of a request come from
 * outside, so each is checked before it is added.
 */
bool AddAmountInMoneyRange(CAmount& nTotal, CAmount nAmount);

#endif // TOLVA_QT_PAYMENTREQUESTCHECK_H
