/*
 * Turns the bytes of a payment request into protobuf messages, names its signer and lists what it
 * pays, without touching Qt. DecodePaymentRequest comes first: VerifyPaymentRequestMerchant takes
 * the request it fills, PaymentRequestPayTo the details. The amounts listed there then go one by
 * one through AddAmountInMoneyRange, which refuses an unusable one. OpenSSL objects sit in
 * unique_ptr with the small deleters at the top, so the early returns release them.
 */
#include "qt/paymentrequestcheck.h"

#include "chainparams.h"
#include "util.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>

#include <limits>
#include <memory>

namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
// Frees the stack alone, not its elements: the certificates in it are borrowed from vCerts, which
// frees them, so sk_X509_pop_free here would free each one twice.
struct X509StackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};
struct X509StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct X509StoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct EVPMDCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

std::string SubjectText(X509* cert)
{
    char buf[256];
    if (!X509_NAME_oneline(X509_get_subject_name(cert), buf, sizeof(buf)))
        return "?";
    return buf;
}

} // namespace

bool DecodePaymentRequest(const std::string& strData, payments::PaymentRequest& request, payments::PaymentDetails& details)
{
    request.Clear();
    details.Clear();
    // Tested before parsing, so that an oversized input costs no decoding work; exactly 50000
    // bytes still pass, 50001 do not.
    if (strData.size() > BIP70_MAX_PAYMENTREQUEST_SIZE) {
        LogPrintf("PaymentRequestPlus::parse : Payment request too large (%u bytes, allowed %u bytes)\n",
                  (unsigned int)strData.size(), BIP70_MAX_PAYMENTREQUEST_SIZE);
        return false;
    }
    if (!request.ParseFromString(strData)) {
        LogPrintf("PaymentRequestPlus::parse : Error parsing payment request\n");
        // A failed parse can leave fields half filled. Clearing takes away the required serialized
        // details too, so IsInitialized is false afterwards and VerifyPaymentRequestMerchant
        // refuses the message.
        request.Clear();
        return false;
    }
    if (request.payment_details_version() > 1) {
        LogPrintf("PaymentRequestPlus::parse : Received up-version payment details, version=%u\n",
                  request.payment_details_version());
        request.Clear();
        return false;
    }
    if (!details.ParseFromString(request.serialized_payment_details())) {
        LogPrintf("PaymentRequestPlus::parse : Error parsing payment details\n");
        request.Clear();
        details.Clear();
        return false;
    }
    return true;
}

bool VerifyPaymentRequestMerchant(const payments::PaymentRequest& request, X509_STORE* store, int64_t nNow,
                                  const CertificateBlacklist& fnBlacklisted, std::string& strMerchant)
{
    strMerchant.clear();
    if (!request.IsInitialized())
        return false;

    const EVP_MD* digestAlgorithm = nullptr;
    if (request.pki_type() == "x509+sha256") {
        digestAlgorithm = EVP_sha256();
    } else if (request.pki_type() == "x509+sha1") {
        digestAlgorithm = EVP_sha1();
    } else if (request.pki_type() == "none") {
        LogPrintf("PaymentRequestPlus::getMerchant : Payment request: pki_type == none\n");
        return false;
    } else {
        LogPrintf("PaymentRequestPlus::getMerchant : Payment request: unknown pki_type %s\n", request.pki_type());
        return false;
    }

    payments::X509Certificates certChain;
    if (!certChain.ParseFromString(request.pki_data())) {
        LogPrintf("PaymentRequestPlus::getMerchant : Payment request: error parsing pki_data\n");
        return false;
    }

    std::vector<std::unique_ptr<X509, X509Free>> vCerts;
    const time_t tNow = (time_t)nNow;
    for (int i = 0; i < certChain.certificate_size(); i++) {
        const std::string& strDer = certChain.certificate(i);
        const unsigned char* pch = (const unsigned char*)strDer.data();
        std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &pch, (long)strDer.size()));
        if (!cert)
            continue;
        // A validity bound that cannot be read counts as failing it.
        const int nStarts = ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert.get()), tNow);
        // ASN1_TIME_cmp_time_t gives -1, 0 or 1 for a bound before, at or after tNow. With
        // notAfter at 1000, a tNow of 1000 gives 0 and passes, while 1001 gives -1 and the whole
        // request is refused, whichever certificate of the chain it is.
        const int nEnds = ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert.get()), tNow);
        if (nStarts == 1 || nStarts == -2 || nEnds == -1 || nEnds == -2) {
            LogPrintf("PaymentRequestPlus::getMerchant : Payment request: certificate expired or not yet active: %s\n",
                      SubjectText(cert.get()));
            return false;
        }
        if (fnBlacklisted && fnBlacklisted(strDer)) {
            LogPrintf("PaymentRequestPlus::getMerchant : Payment request: certificate blacklisted: %s\n", SubjectText(cert.get()));
            return false;
        }
        vCerts.push_back(std::move(cert));
    }
    if (vCerts.empty()) {
        LogPrintf("PaymentRequestPlus::getMerchant : Payment request: empty certificate chain\n");
        return false;
    }

    // The first certificate is the signer's. The rest only help to build a path to a root and go
    // into the stack as untrusted intermediates, so a root sent along with the request does not
    // count as one.
    X509* signingCert = vCerts[0].get();
    std::unique_ptr<STACK_OF(X509), X509StackFree> chain(sk_X509_new_null());
    if (!chain)
        return false;
    for (size_t i = vCerts.size() - 1; i > 0; i--)
        sk_X509_push(chain.get(), vCerts[i].get());

    // Without roots nothing verifies; an empty store says so in the verifier's own words. It
    // outlives the context that refers to it.
    std::unique_ptr<X509_STORE, X509StoreFree> emptyStore;
    if (store == nullptr) {
        emptyStore.reset(X509_STORE_new());
        store = emptyStore.get();
        if (store == nullptr)
            return false;
    }
    std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree> storeCtx(X509_STORE_CTX_new());
    if (!storeCtx) {
        LogPrintf("PaymentRequestPlus::getMerchant : Payment request: error creating X509_STORE_CTX\n");
        return false;
    }

    std::string strCommonName;
    try {
        if (!X509_STORE_CTX_init(storeCtx.get(), store, signingCert, chain.get()))
            throw SSLVerifyError(X509_verify_cert_error_string(X509_STORE_CTX_get_error(storeCtx.get())));
        if (X509_verify_cert(storeCtx.get()) != 1)
            throw SSLVerifyError(X509_verify_cert_error_string(X509_STORE_CTX_get_error(storeCtx.get())));

        // The signature covers the request with an empty, present signature field.
        payments::PaymentRequest requestUnsigned(request);
        // Setting an empty string keeps the field present, as a tag with length zero; clearing it
        // would drop those bytes and the signature would no longer match.
        requestUnsigned.set_signature(std::string());
        std::string strSigned;
        requestUnsigned.SerializeToString(&strSigned);

        EVP_PKEY* pubkey = X509_get0_pubkey(signingCert);
        std::unique_ptr<EVP_MD_CTX, EVPMDCtxFree> mdCtx(EVP_MD_CTX_new());
        const std::string& strSignature = request.signature();
        // EVP_DigestVerifyFinal answers 1 for a match, 0 for a mismatch and possibly a negative
        // number on an error, so each call is compared with 1 rather than tested for truth.
        if (!pubkey || !mdCtx || EVP_DigestVerifyInit(mdCtx.get(), nullptr, digestAlgorithm, nullptr, pubkey) != 1 ||
            EVP_DigestVerifyUpdate(mdCtx.get(), strSigned.data(), strSigned.size()) != 1 ||
            EVP_DigestVerifyFinal(mdCtx.get(), (const unsigned char*)strSignature.data(), strSignature.size()) != 1)
            throw SSLVerifyError("Bad signature, invalid PaymentRequest.");

        X509_NAME* subject = X509_get_subject_name(signingCert);
        // With a null buffer the call only returns the length, or -1 when there is no common name.
        // For a name of 4 characters the buffer gets 5 bytes, one for the terminator, and the
        // second call must return 4 again.
        const int nLength = X509_NAME_get_text_by_NID(subject, NID_commonName, nullptr, 0);
        if (nLength <= 0)
            throw SSLVerifyError("Bad certificate, missing common name.");
        std::vector<char> vch(nLength + 1, 0);
        if (X509_NAME_get_text_by_NID(subject, NID_commonName, vch.data(), nLength + 1) != nLength)
            throw SSLVerifyError("Bad certificate, missing common name.");
        strCommonName.assign(vch.data(), nLength);
    } catch (const SSLVerifyError& err) {
        LogPrintf("PaymentRequestPlus::getMerchant : SSL error: %s\n", err.what());
        return false;
    }
    // Set only once all checks have passed. The name is not empty here, because a length of 0 was
    // refused above, so callers can read an empty merchant as unverified.
    strMerchant = strCommonName;
    return true;
}

std::vector<std::pair<CScript, CAmount>> PaymentRequestPayTo(const payments::PaymentDetails& details)
{
    std::vector<std::pair<CScript, CAmount>> vPayTo;
    for (int i = 0; i < details.outputs_size(); i++) {
        const payments::Output& output = details.outputs(i);
        const unsigned char* pch = (const unsigned char*)output.script().data();
        const CScript script(pch, pch + output.script().size());
        const uint64_t nAmount = output.amount();
        // The wire amount is unsigned. With a 64-bit CAmount, 2^63 does not fit and becomes -1,
        // whereas 2^63 - 1 is kept here and left to the money-range check.
        const CAmount nValue = nAmount > (uint64_t)std::numeric_limits<CAmount>::max() ? -1 : (CAmount)nAmount;
        vPayTo.push_back(std::make_pair(script, nValue));
    }
    return vPayTo;
}

bool AddAmountInMoneyRange(CAmount& nTotal, CAmount nAmount)
{
    const CAmount nMax = Params().MaxMoneyOut();
    // Subtracting avoids the overflow that nTotal + nAmount could have; the earlier tests make
    // nMax - nTotal at least 0. With nMax 100 and nTotal 70, 30 is added and 31 refused.
    if (nAmount < 0 || nAmount > nMax || nTotal < 0 || nTotal > nMax || nAmount > nMax - nTotal)
        return false;
    nTotal += nAmount;
    return true;
}
