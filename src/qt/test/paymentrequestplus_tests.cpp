// BIP70 payment requests: reading them, and authenticating their merchants against a test CA
// made here with OpenSSL.

#include "qt/paymentrequestplus.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/test/qtprinters.h"

#include "chainparams.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Makes keys, certificates and payment requests in memory, hands them to PaymentRequestPlus as
// bytes and checks what it parses and which merchant it accepts. NewKey and NewCert build a chain,
// Der encodes its certificates, Request packs and signs them, and Bytes turns the result into what
// parse takes. The fixture's store trusts the root alone, so an intermediate has to travel in the
// request. The parsing and accessor tests use unsigned requests, since parse accepts these and the
// signature matters only to getMerchant.
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
struct StoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
// These own their objects. The helpers below take raw pointers and only borrow them, so the owner
// must outlive the call.
typedef std::unique_ptr<EVP_PKEY, KeyFree> Key;
typedef std::unique_ptr<X509, CertFree> Cert;

// In seconds, the unit of NewCert's offsets; a negative multiple lies in the past.
const long DAY = 24 * 60 * 60;

Key NewKey()
{
    // Null if generation fails, which SetUp checks before it uses the keys.
    return Key(EVP_EC_gen("P-256"));
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // The extension values used here are plain strings, so no configuration database is needed to
    // resolve them.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    // X509_add_ext stores a copy, at the end because of the -1, so this one still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

/**
 * A certificate for key, valid from nFrom to nUntil seconds from now, issued by issuer with
 * issuerKey (self-signed when issuer is null); a CA when fCA. No common name when cn is empty.
 */
Cert NewCert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long nFrom, long nUntil, bool fCA)
{
    // Gives each certificate its own serial number, since issuer and serial together are what
    // identify a certificate.
    static long nSerial = 1;
    Cert cert(X509_new());
    X509* x = cert.get();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), nSerial++);
    // Both ends are offsets from the current time: -30 * DAY and -DAY give a certificate that
    // expired yesterday, DAY and 30 * DAY one that starts tomorrow.
    X509_gmtime_adj(X509_getm_notBefore(x), nFrom);
    X509_gmtime_adj(X509_getm_notAfter(x), nUntil);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, (const unsigned char*)"Tolva tests", -1, -1, 0);
    if (!cn.empty())
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char*)cn.c_str(), -1, -1, 0);
    // The name is copied as it stands, so for a self-signed certificate the subject has to be
    // complete by now.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    AddExtension(x, issuer ? issuer : x, NID_basic_constraints, fCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    // keyCertSign is what lets a certificate with a key usage extension sign others, so only CAs
    // get it.
    if (fCA)
        AddExtension(x, issuer ? issuer : x, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Comes last because the signature covers all the fields set above; a later change would
    // invalidate it. Without an issuer key the certificate signs itself.
    X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string Der(X509* cert)
{
    unsigned char* pch = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, and the caller has to release it
    // with OPENSSL_free.
    const int n = i2d_X509(cert, &pch);
    std::string str((const char*)pch, n > 0 ? n : 0);
    OPENSSL_free(pch);
    return str;
}

std::string Sign(const std::string& strData, EVP_PKEY* key, const EVP_MD* md)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t nSig = 0;
    EVP_DigestSignInit(ctx, nullptr, md, nullptr, key);
    // The first call has no buffer and only reports the largest size a signature can have; the
    // second one signs.
    EVP_DigestSign(ctx, nullptr, &nSig, (const unsigned char*)strData.data(), strData.size());
    std::string strSig(nSig, '\0');
    EVP_DigestSign(ctx, (unsigned char*)&strSig[0], &nSig, (const unsigned char*)strData.data(), strData.size());
    // An ECDSA signature varies in length: for P-256 the room is 72 bytes but the result is often
    // 70 or 71, and the unused tail must not be sent along.
    strSig.resize(nSig);
    EVP_MD_CTX_free(ctx);
    return strSig;
}

payments::PaymentDetails Details(const std::string& strMemo = "for the order")
{
    payments::PaymentDetails details;
    details.set_network("main");
    details.set_time(1500000000);
    details.set_memo(strMemo);
    payments::Output* out = details.add_outputs();
    out->set_amount(150000000);
    // The lengths are given explicitly, so each piece has exactly the bytes meant: 3 + 20 + 2 =
    // 25.
    out->set_script(std::string("\x76\xa9\x14", 3) + std::string(20, '\x11') + std::string("\x88\xac", 2));
    return details;
}

/** A request carrying the chain of DER certificates, signed with key (unsigned when null). */
std::string Request(const std::vector<std::string>& vChain, EVP_PKEY* key, const std::string& strPkiType = "x509+sha256",
                    const payments::PaymentDetails& details = Details())
{
    payments::PaymentRequest request;
    request.set_payment_details_version(1);
    request.set_pki_type(strPkiType);
    payments::X509Certificates certs;
    // The order is kept, and the merchant's own certificate has to be the first.
    for (const std::string& strDer : vChain)
        certs.add_certificate(strDer);
    std::string strPki;
    certs.SerializeToString(&strPki);
    request.set_pki_data(strPki);
    std::string strDetails;
    details.SerializeToString(&strDetails);
    request.set_serialized_payment_details(strDetails);
    // BIP70 signs the request with its signature field present but empty, so it is set to an empty
    // string before the bytes to be signed are produced.
    request.set_signature(std::string());
    std::string strUnsigned;
    request.SerializeToString(&strUnsigned);
    // Only "x509+sha1" selects SHA-1. For "none" or an unknown type the signature is still a
    // genuine SHA-256 one, so such a request is refused for its type.
    if (key)
        request.set_signature(Sign(strUnsigned, key, strPkiType == "x509+sha1" ? EVP_sha1() : EVP_sha256()));
    std::string str;
    request.SerializeToString(&str);
    return str;
}

/** The request with another pki_type, its signature left as it was. */
std::string Retyped(const std::string& strRequest, const std::string& strPkiType)
{
    payments::PaymentRequest request;
    EXPECT_TRUE(request.ParseFromString(strRequest));
    // The signed bytes include pki_type, so the old signature no longer fits, quite apart from the
    // digest the new type names.
    request.set_pki_type(strPkiType);
    std::string str;
    request.SerializeToString(&str);
    return str;
}

/** An unsigned request of exactly nSize bytes, padded through its memo. */
std::string PaddedRequest(size_t nSize)
{
    // The size of the other fields and length prefixes is not computed but searched for: for 1000
    // bytes the memo starts at 700 and grows by one until the total fits. A length prefix can
    // itself grow by a byte and skip a total, hence the failure after the loop.
    for (size_t nMemo = nSize > 300 ? nSize - 300 : 0; nMemo < nSize; nMemo++) {
        const std::string str = Request({}, nullptr, "none", Details(std::string(nMemo, 'm')));
        if (str.size() == nSize)
            return str;
    }
    ADD_FAILURE() << "no request of " << nSize << " bytes";
    return std::string();
}

QByteArray Bytes(const std::string& str)
{
    // Passing the size keeps zero bytes inside the message, where a plain C string would end.
    return QByteArray(str.data(), (int)str.size());
}

/** A test CA (root and intermediate in the store's sense: the root is trusted) and a merchant. */
class PaymentRequestCATest : public ::testing::Test
{
protected:
    // keyOther belongs to no certificate of the fixture, so it can sign a request that the
    // merchant's key did not.
    Key keyRoot, keyIntermediate, keyMerchant, keyOther;
    // The two merchant certificates share keyMerchant. One is issued by the intermediate, the
    // other directly by the root.
    Cert certRoot, certIntermediate, certMerchant, certMerchantDirect;
    std::unique_ptr<X509_STORE, StoreFree> store;

    void SetUp() override
    {
        keyRoot = NewKey();
        keyIntermediate = NewKey();
        keyMerchant = NewKey();
        keyOther = NewKey();
        // Checked first because NewCert uses the keys without looking at them.
        ASSERT_TRUE(keyRoot && keyIntermediate && keyMerchant && keyOther);
        // Root, intermediate, merchant: each certificate takes its issuer's name and is signed
        // with its issuer's key, so the issuer must exist first.
        certRoot = NewCert("Tolva Test Root CA", keyRoot.get(), nullptr, nullptr, -DAY, 365 * DAY, true);
        certIntermediate = NewCert("Tolva Test Intermediate", keyIntermediate.get(), certRoot.get(), keyRoot.get(), -DAY, 365 * DAY, true);
        certMerchant = NewCert("shop.example", keyMerchant.get(), certIntermediate.get(), keyIntermediate.get(), -DAY, 30 * DAY, false);
        certMerchantDirect = NewCert("direct.example", keyMerchant.get(), certRoot.get(), keyRoot.get(), -DAY, 30 * DAY, false);
        store.reset(X509_STORE_new());
        // The store takes its own reference, so certRoot and the store can be released
        // independently.
        ASSERT_EQ(X509_STORE_add_cert(store.get(), certRoot.get()), 1);
    }

    /** getMerchant of the parsed request; the merchant in strMerchant. */
    bool Merchant(const std::string& strRequest, QString& strMerchant, X509_STORE* pstore)
    {
        PaymentRequestPlus request;
        EXPECT_TRUE(request.parse(Bytes(strRequest)));
        // A value getMerchant has to replace: a refusal that left the caller's string alone would
        // show up as this text instead of an empty one.
        strMerchant = "not cleared";
        return request.getMerchant(pstore, strMerchant);
    }
};

} // namespace

TEST_F(PaymentRequestCATest, MerchantOfEachChain)
{
    // An otherwise sound chain whose root is not the store's.
    Key keyStrangeRoot = NewKey();
    Cert certStrangeRoot = NewCert("Someone Else's Root", keyStrangeRoot.get(), nullptr, nullptr, -DAY, 365 * DAY, true);
    // Has the name, key and dates of the fixture's merchant certificate; what differs is the root
    // it leads to.
    Cert certStrangeMerchant = NewCert("shop.example", keyMerchant.get(), certStrangeRoot.get(), keyStrangeRoot.get(), -DAY, 30 * DAY, false);
    Cert certExpired = NewCert("shop.example", keyMerchant.get(), certRoot.get(), keyRoot.get(), -30 * DAY, -DAY, false);
    Cert certNotYet = NewCert("shop.example", keyMerchant.get(), certRoot.get(), keyRoot.get(), DAY, 30 * DAY, false);
    // Same issuer, key and dates as certMerchantDirect, so what gets it refused is the missing
    // name.
    Cert certNoName = NewCert("", keyMerchant.get(), certRoot.get(), keyRoot.get(), -DAY, 30 * DAY, false);
    // An intermediate that is past its validity: the whole chain fails.
    Cert certOldIntermediate = NewCert("Old Intermediate", keyIntermediate.get(), certRoot.get(), keyRoot.get(), -30 * DAY, -DAY, true);
    // Signed by the merchant's key but issued by a certificate that is no CA.
    Cert certByLeaf = NewCert("shop.example", keyOther.get(), certMerchantDirect.get(), keyMerchant.get(), -DAY, 30 * DAY, false);

    const std::string strMerchant = Der(certMerchant.get());
    const std::string strIntermediate = Der(certIntermediate.get());
    // The change below flips a single bit and keeps the length, so the request still parses and
    // the refusal has to come from checking the signature.
    std::string strBadSignature = Request({strMerchant, strIntermediate}, keyMerchant.get());
    // The signature is the last field: its last byte.
    strBadSignature[strBadSignature.size() - 1] ^= 0x01;

    struct Case {
        const char* name;
        std::string strRequest;
        bool fVerified;
        const char* merchant;
    };
    // Most refusals depart from a sound request in one point. In "issuer is no CA", for instance,
    // each signature matches and the chain leads to the trusted root, but the issuing certificate
    // says CA:FALSE.
    const std::vector<Case> cases = {
        {"leaf, intermediate, trusted root", Request({strMerchant, strIntermediate}, keyMerchant.get()), true, "shop.example"},
        {"leaf of the root itself", Request({Der(certMerchantDirect.get())}, keyMerchant.get()), true, "direct.example"},
        {"the root sent along too", Request({strMerchant, strIntermediate, Der(certRoot.get())}, keyMerchant.get()), true, "shop.example"},
        {"sha1 digest", Request({strMerchant, strIntermediate}, keyMerchant.get(), "x509+sha1"), true, "shop.example"},
        {"intermediate missing", Request({strMerchant}, keyMerchant.get()), false, ""},
        {"wrong chain: a root the store does not hold", Request({Der(certStrangeMerchant.get()), Der(certStrangeRoot.get())}, keyMerchant.get()), false, ""},
        {"self-signed root alone, not in the store", Request({Der(certStrangeRoot.get())}, keyStrangeRoot.get()), false, ""},
        {"issuer is no CA", Request({Der(certByLeaf.get()), Der(certMerchantDirect.get())}, keyOther.get()), false, ""},
        {"expired leaf", Request({Der(certExpired.get())}, keyMerchant.get()), false, ""},
        {"leaf not yet valid", Request({Der(certNotYet.get())}, keyMerchant.get()), false, ""},
        {"expired intermediate", Request({Der(NewCert("shop.example", keyMerchant.get(), certOldIntermediate.get(), keyIntermediate.get(), -DAY, 30 * DAY, false).get()), Der(certOldIntermediate.get())}, keyMerchant.get()), false, ""},
        {"bad signature", strBadSignature, false, ""},
        {"signed by another key", Request({strMerchant, strIntermediate}, keyOther.get()), false, ""},
        {"unsigned", Request({strMerchant, strIntermediate}, nullptr), false, ""},
        {"pki_type changed after signing", Retyped(Request({strMerchant, strIntermediate}, keyMerchant.get()), "x509+sha1"), false, ""},
        {"no common name", Request({Der(certNoName.get())}, keyMerchant.get()), false, ""},
        {"pki_type none", Request({strMerchant, strIntermediate}, keyMerchant.get(), "none"), false, ""},
        {"unknown pki_type", Request({strMerchant, strIntermediate}, keyMerchant.get(), "x509+sha512"), false, ""},
        {"no certificate that decodes", Request({"not a certificate", std::string(40, '\x30')}, keyMerchant.get()), false, ""},
        {"empty chain", Request({}, keyMerchant.get()), false, ""},
    };
    for (const Case& c : cases) {
        QString merchant;
        EXPECT_EQ(Merchant(c.strRequest, merchant, store.get()), c.fVerified) << c.name;
        // Compared for refusals too: the name must then be empty, so that no unverified merchant
        // can be displayed.
        EXPECT_EQ(merchant, QString(c.merchant)) << c.name;
    }

    // Without roots nothing verifies, whatever the chain.
    const std::string strGood = cases[0].strRequest;
    std::unique_ptr<X509_STORE, StoreFree> storeEmpty(X509_STORE_new());
    QString merchant;
    EXPECT_FALSE(Merchant(strGood, merchant, storeEmpty.get()));
    EXPECT_EQ(merchant, QString());
    EXPECT_FALSE(Merchant(strGood, merchant, nullptr));
    EXPECT_EQ(merchant, QString());
}

TEST_F(PaymentRequestCATest, SignatureCoversTheDetails)
{
    // The merchant signed one set of details; a request carrying other details under that
    // signature does not verify.
    payments::PaymentRequest request;
    ASSERT_TRUE(request.ParseFromString(Request({Der(certMerchantDirect.get())}, keyMerchant.get())));
    // The same defaults the signed request was built from, so the amount is the one thing that
    // changes.
    payments::PaymentDetails details = Details();
    details.mutable_outputs(0)->set_amount(999999999);
    std::string strDetails;
    details.SerializeToString(&strDetails);
    // The certificates and the signature stay as they were. The altered request still parses,
    // since Merchant expects that, and is refused only by getMerchant.
    request.set_serialized_payment_details(strDetails);
    std::string strForged;
    request.SerializeToString(&strForged);
    QString merchant;
    EXPECT_FALSE(Merchant(strForged, merchant, store.get()));
    EXPECT_EQ(merchant, QString());
}

TEST(PaymentRequestPlus, ParseRefusesAndClears)
{
    const std::string strGood = Request({}, nullptr, "none");
    payments::PaymentRequest upVersion;
    ASSERT_TRUE(upVersion.ParseFromString(strGood));
    upVersion.set_payment_details_version(2);
    std::string strUpVersion;
    upVersion.SerializeToString(&strUpVersion);
    // Copied from the request with the raised version and set back to 1, so that its details are
    // the only thing wrong with it.
    payments::PaymentRequest badDetails(upVersion);
    badDetails.set_payment_details_version(1);
    // In protobuf's variable-length numbers a set high bit means that another byte follows, so
    // these three bytes never complete a field tag.
    badDetails.set_serialized_payment_details("\xff\xff\xff");
    std::string strBadDetails;
    badDetails.SerializeToString(&strBadDetails);

    struct Case {
        const char* name;
        std::string strData;
        bool fOk;
    };
    const std::vector<Case> cases = {
        {"a request", strGood, true},
        {"empty", "", false},
        {"not a request", "\x0a\xff\xff\xff\xff", false},
        {"up-version details", strUpVersion, false},
        {"details that do not decode", strBadDetails, false},
    };
    for (const Case& c : cases) {
        // Each parse follows a good one, so a refusal must clear what was there.
        PaymentRequestPlus request;
        ASSERT_TRUE(request.parse(Bytes(strGood)));
        EXPECT_EQ(request.parse(Bytes(c.strData)), c.fOk) << c.name;
        EXPECT_EQ(request.IsInitialized(), c.fOk) << c.name;
        // Details adds one output, so a good parse yields one payment and a refused one none.
        EXPECT_EQ(request.getPayTo().size(), c.fOk ? 1 : 0) << c.name;
        if (!c.fOk)
            EXPECT_EQ(request.getPKIType(), QString("none")) << c.name;
    }
}

TEST(PaymentRequestPlus, SizeLimit)
{
    const std::string strAtLimit = PaddedRequest(BIP70_MAX_PAYMENTREQUEST_SIZE);
    // One byte more than the limit, which is itself still allowed.
    const std::string strAbove = PaddedRequest(BIP70_MAX_PAYMENTREQUEST_SIZE + 1);
    // Both are well-formed requests: only the size tells them apart.
    payments::PaymentRequest decoded;
    // Protobuf reads the longer request without complaint, so the refusal below is
    // PaymentRequestPlus's own.
    ASSERT_TRUE(decoded.ParseFromString(strAbove));

    PaymentRequestPlus request;
    EXPECT_TRUE(request.parse(Bytes(strAtLimit)));
    EXPECT_TRUE(request.IsInitialized());
    EXPECT_FALSE(request.parse(Bytes(strAbove)));
    // The same object held a good request a moment ago, so being refused for size also clears it.
    EXPECT_FALSE(request.IsInitialized());
    EXPECT_FALSE(request.parse(Bytes(PaddedRequest(4 * BIP70_MAX_PAYMENTREQUEST_SIZE))));
}

TEST(PaymentRequestPlus, ValueAccessors)
{
    // An object that has never parsed anything answers with defaults.
    PaymentRequestPlus never;
    EXPECT_FALSE(never.IsInitialized());
    EXPECT_EQ(never.getPKIType(), QString("none"));
    EXPECT_TRUE(never.getPayTo().isEmpty());

    payments::PaymentDetails details = Details();
    payments::Output* zero = details.add_outputs();
    zero->set_amount(0);
    zero->set_script(std::string("\x51", 1));
    payments::Output* huge = details.add_outputs();
    // This is 2^63, one more than a signed 64-bit amount can hold; a plain cast would usually turn
    // it into the lowest negative value.
    huge->set_amount(0x8000000000000000ULL);
    huge->set_script(std::string());
    const std::string strData = Request({}, nullptr, "x509+sha256", details);

    PaymentRequestPlus request;
    ASSERT_TRUE(request.parse(Bytes(strData)));
    EXPECT_EQ(request.getPKIType(), QString("x509+sha256"));
    std::string strSerialized;
    ASSERT_TRUE(request.SerializeToString(&strSerialized));
    // Serializing gives back the very bytes that were parsed.
    EXPECT_EQ(strSerialized, strData);

    const QList<QPair<CScript, CAmount>> payTo = request.getPayTo();
    // Outputs with a zero amount, an amount too large or an empty script are all kept, in their
    // order, so an index here matches the one in the details.
    ASSERT_EQ(payTo.size(), 3);
    const std::string strScript = details.outputs(0).script();
    EXPECT_EQ(payTo[0].first, CScript((const unsigned char*)strScript.data(), (const unsigned char*)strScript.data() + strScript.size()));
    EXPECT_EQ(payTo[0].second, 150000000);
    EXPECT_EQ(payTo[1].first, CScript() << OP_TRUE);
    EXPECT_EQ(payTo[1].second, 0);
    // Too large for an amount: no wrap to a negative or small value.
    EXPECT_EQ(payTo[2].second, -1);

    // A recipient carries its own copy, details included.
    SendCoinsRecipient rcp;
    EXPECT_FALSE(rcp.paymentRequest.IsInitialized());
    rcp.paymentRequest = request;
    // A copy of a copy: the request has to survive both the assignment above and this copy
    // construction.
    const SendCoinsRecipient copy = rcp;
    EXPECT_TRUE(copy.paymentRequest.IsInitialized());
    EXPECT_EQ(copy.paymentRequest.getDetails().memo(), "for the order");
    EXPECT_EQ(copy.paymentRequest.getPayTo().size(), 3);
}

TEST(PaymentRequestAmounts, MoneyRange)
{
    // Taken from the active chain's parameters, so the cases follow whatever limit that chain has.
    const CAmount nMax = Params().MaxMoneyOut();
    struct Case {
        CAmount nTotal;
        CAmount nAdd;
        bool fOk;
    };
    // The limit itself is allowed: 1 + (nMax - 1) passes and 1 + nMax does not. In the last case
    // the sum would overflow a signed 64-bit integer, which is undefined, so it has to be refused
    // before anything is added.
    const Case cases[] = {
        {0, 0, true}, {0, nMax, true}, {1, nMax - 1, true}, {1, nMax, false}, {nMax, 1, false},
        {0, -1, false}, {0, nMax + 1, false}, {nMax, std::numeric_limits<CAmount>::max(), false},
    };
    for (const Case& c : cases) {
        CAmount nTotal = c.nTotal;
        EXPECT_EQ(AddAmountInMoneyRange(nTotal, c.nAdd), c.fOk) << c.nTotal << " + " << c.nAdd;
        // A refused amount leaves the total untouched. The sum is worked out only for accepted
        // cases, so the test itself does not overflow on the last one.
        EXPECT_EQ(nTotal, c.fOk ? c.nTotal + c.nAdd : c.nTotal);
    }
}
