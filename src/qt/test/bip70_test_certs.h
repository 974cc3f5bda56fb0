/*
 * Builds signed or unsigned payment requests, along with the certificate chains they need. NewKey
 * and NewCert make a root first and then certificates signed with its key; Der turns them into the
 * strings that Request embeds, and Pem gives the text form of certificates and keys. Request signs
 * through Sign once the other fields are filled in. Keys and certificates are owned by Key and
 * Cert, while the functions take raw pointers and do not take ownership.
 */
#ifndef TOLVA_QT_TEST_BIP70_TEST_CERTS_H
#define TOLVA_QT_TEST_BIP70_TEST_CERTS_H

// Test-only keys and certificates made at run time with OpenSSL (a CA, certificates it issues),
// and BIP70 requests signed with them. Nothing here is kept past the test process.

#include "paymentrequest.pb.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bip70test {

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
typedef std::unique_ptr<EVP_PKEY, KeyFree> Key;
typedef std::unique_ptr<X509, CertFree> Cert;

inline Key NewKey() { return Key(EVP_EC_gen("P-256")); }

// The context supplies issuer and subject without a configuration database. X509_add_ext stores a
// copy, so ext is freed here.
inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) {
        ADD_FAILURE() << "extension " << value;
        return;
    }
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

/** A certificate of key for a day, issued by issuer (self-signed when null); strAltName e.g. "IP:127.0.0.1". */
inline Cert NewCert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool fCA,
                    const std::string& strAltName = "")
{
    // Counts up across calls, so certificates of one issuer get different serial numbers: 1000,
    // 1001 and so on.
    static long nSerial = 1000;
    Cert cert(X509_new());
    X509* x = cert.get();
    // Versions count from zero, so 2 means version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), nSerial++);
    // Starting an hour back keeps the certificate valid if clocks differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, (const unsigned char*)"Tolva tests", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char*)cn.c_str(), -1, -1, 0);
    // The subject must be complete by now, since a self-signed certificate copies it as its
    // issuer.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    AddExtension(x, issuer ? issuer : x, NID_basic_constraints, fCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (fCA)
        AddExtension(x, issuer ? issuer : x, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!strAltName.empty())
        AddExtension(x, issuer ? issuer : x, NID_subject_alt_name, strAltName.c_str());
    // Signing comes last because the signature covers everything set above. Pass issuer and
    // issuerKey together.
    X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

inline std::string Der(X509* cert)
{
    // With a null pointer i2d_X509 allocates the buffer itself, so it is freed here. A failure
    // gives an empty string.
    unsigned char* pch = nullptr;
    const int n = i2d_X509(cert, &pch);
    std::string str((const char*)pch, n > 0 ? n : 0);
    OPENSSL_free(pch);
    return str;
}

inline std::string Pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* pch = nullptr;
    const long n = BIO_get_mem_data(bio, &pch);
    // The bytes belong to the BIO and are copied before it is freed.
    std::string str(pch, n);
    BIO_free(bio);
    return str;
}

inline std::string Pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* pch = nullptr;
    const long n = BIO_get_mem_data(bio, &pch);
    std::string str(pch, n);
    BIO_free(bio);
    return str;
}

inline std::string Sign(const std::string& strData, EVP_PKEY* key)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t nSig = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    // The first call only asks for the largest possible size. An ECDSA signature may turn out
    // shorter, so the string is cut to the real length afterwards.
    EVP_DigestSign(ctx, nullptr, &nSig, (const unsigned char*)strData.data(), strData.size());
    std::string strSig(nSig, '\0');
    EVP_DigestSign(ctx, (unsigned char*)&strSig[0], &nSig, (const unsigned char*)strData.data(), strData.size());
    strSig.resize(nSig);
    EVP_MD_CTX_free(ctx);
    return strSig;
}

/** The serialized request for details: signed by key with the chain when key is given, else unsigned. */
inline std::string Request(const payments::PaymentDetails& details, const std::vector<std::string>& vChain = {},
                           EVP_PKEY* key = nullptr)
{
    payments::PaymentRequest request;
    std::string strDetails;
    details.SerializeToString(&strDetails);
    request.set_serialized_payment_details(strDetails);
    if (key) {
        request.set_payment_details_version(1);
        request.set_pki_type("x509+sha256");
        payments::X509Certificates certs;
        for (const std::string& strDer : vChain)
            certs.add_certificate(strDer);
        std::string strPki;
        certs.SerializeToString(&strPki);
        request.set_pki_data(strPki);
        // BIP70 signs the request with the signature field present but empty. Leaving it unset
        // would change the signed bytes and verification would fail.
        request.set_signature(std::string());
        std::string strUnsigned;
        request.SerializeToString(&strUnsigned);
        request.set_signature(Sign(strUnsigned, key));
    }
    std::string str;
    request.SerializeToString(&str);
    return str;
}

} // namespace bip70test

#endif // TOLVA_QT_TEST_BIP70_TEST_CERTS_H
