// BIP70 payment requests as a file, a fetched reply or a stored receive request hands them over:
// the reader, the merchant's certificate chain and signature, and the amounts asked for. Also the
// acknowledgement a merchant answers a payment with.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "qt/paymentrequestcheck.h"

#include "amount.h"
#include "utiltime.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cassert>
#include <string>
#include <vector>

namespace {

// Feeds one byte string to two parsers: first as a payment request, whose merchant check, amount
// sum and re-serialisation follow only if decoding succeeds, then in either case as an
// acknowledgement. The assertions hold the tested functions to what they leave behind when they
// refuse. The setup has to run before the first input, since it selects regtest and creates the
// empty root store that the inputs share through pstoreRoots. The seeds cover an unsigned request,
// one with certificates and an acknowledgement.
X509_STORE* pstoreRoots = nullptr;

std::string Serialized(const google::protobuf::MessageLite& message)
{
    std::string str;
    message.SerializeToString(&str);
    return str;
}

/** A self-signed certificate of a fresh key, DER-encoded. */
std::string SelfSignedDer()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8, (const unsigned char*)"fuzz.example", -1, -1, 0);
    // The issuer is copied from the subject, so the subject's name must be complete by now.
    // Signing comes last because the signature covers all the fields set above.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, key, EVP_sha256());
    unsigned char* pch = nullptr;
    // With a null pch, i2d_X509 allocates the buffer itself, hence the OPENSSL_free below. A
    // negative n reports failure and yields an empty string.
    const int n = i2d_X509(cert, &pch);
    std::string str((const char*)pch, n > 0 ? n : 0);
    OPENSSL_free(pch);
    X509_free(cert);
    EVP_PKEY_free(key);
    return str;
}

std::vector<FuzzBuffer> Seeds()
{
    payments::PaymentDetails details;
    details.set_network("regtest");
    details.set_time(1500000000);
    details.set_expires(1600000000);
    details.set_memo("invoice");
    details.set_payment_url("https://shop.example/pay");
    details.set_merchant_data("order 7");
    payments::Output* out = details.add_outputs();
    out->set_amount(150000000);
    // The explicit lengths are needed for scripts held as raw bytes. This one is 3 + 20 + 2 = 25
    // bytes, the pay-to-pubkey-hash form.
    out->set_script(std::string("\x76\xa9\x14", 3) + std::string(20, '\x11') + std::string("\x88\xac", 2));
    out = details.add_outputs();
    out->set_amount(0);
    out->set_script(std::string("\x51", 1));

    payments::PaymentRequest unsignedRequest;
    unsignedRequest.set_serialized_payment_details(Serialized(details));

    payments::X509Certificates certs;
    certs.add_certificate(SelfSignedDer());
    certs.add_certificate("not a certificate");
    payments::PaymentRequest signedRequest;
    signedRequest.set_payment_details_version(1);
    signedRequest.set_pki_type("x509+sha256");
    signedRequest.set_pki_data(Serialized(certs));
    signedRequest.set_serialized_payment_details(Serialized(details));
    // Filler bytes, not a signature over the request, so this seed exercises the path to a
    // refusal.
    signedRequest.set_signature(std::string(70, '\x30'));

    payments::PaymentACK ack;
    ack.mutable_payment()->set_merchant_data("order 7");
    ack.mutable_payment()->add_transactions(std::string(60, '\x01'));
    ack.set_memo("thanks");

    auto Buffer = [](const std::string& str) { return FuzzBuffer(str.begin(), str.end()); };
    return {Buffer(Serialized(unsignedRequest)), Buffer(Serialized(signedRequest)), Buffer(Serialized(ack))};
}

FUZZ_REGISTER("payment_request", {[](const uint8_t* pch, size_t n) {
                  const std::string strData((const char*)pch, n);
                  payments::PaymentRequest request;
                  payments::PaymentDetails details;
                  if (DecodePaymentRequest(strData, request, details)) {
                      assert(request.IsInitialized());
                      std::string strMerchant;
                      // A refusal must leave no merchant name behind; on success nothing is
                      // asserted about the name.
                      if (!VerifyPaymentRequestMerchant(request, pstoreRoots, GetTime(), nullptr, strMerchant))
                          assert(strMerchant.empty());
                      CAmount nTotal = 0;
                      // A refused amount must leave the total as it was, and the loop then goes on
                      // with the next output. Adding 150000000 and then 0, for instance, keeps the
                      // total at 150000000.
                      for (const auto& item : PaymentRequestPayTo(details)) {
                          const CAmount nBefore = nTotal;
                          if (!AddAmountInMoneyRange(nTotal, item.second))
                              assert(nTotal == nBefore);
                          assert(nTotal >= 0);
                      }
                      std::string strOut;
                      assert(request.SerializeToString(&strOut));
                  } else {
                      // Callers may tell a failed decode by IsInitialized() alone, so a failure
                      // must not leave a complete request behind.
                      assert(!request.IsInitialized());
                  }
                  payments::PaymentACK ack;
                  (void)ack.ParseFromString(strData);
              },
              [] {
                  FuzzSelectRegtest();
                  // No roots: the chain checks run to the verifier's refusal.
                  if (!pstoreRoots)
                      pstoreRoots = X509_STORE_new();
              },
              [] { return Seeds(); }});

} // namespace
