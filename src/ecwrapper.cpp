// The EC_KEY interface is deprecated in OpenSSL 3.0 but is still the one that offers the point
// arithmetic and lenient signature parsing this verifier needs; keep its use confined to this file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "ecwrapper.h"

#include "uint256.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <memory>

// Broken invariants here would sign with or hand out garbage key material: keep the checks in
// release builds too.
#undef NDEBUG
#include <cassert>

namespace
{
struct BNCtxDeleter {
    void operator()(BN_CTX* ctx) const { BN_CTX_end(ctx); BN_CTX_free(ctx); }
};
struct PointDeleter {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
typedef std::unique_ptr<EC_POINT, PointDeleter> PointPtr;

/**
 * SEC 1 section 4.1.6 public-key recovery: Q = r^-1 (s R - e G), where R is the point with
 * x = r + (recid / 2) n and the y parity of recid bit 0. Returns 1 on success, 0 when the inputs
 * give no key, -1 on an OpenSSL failure.
 */
int RecoverPubKeyGFp(EC_KEY* eckey, const BIGNUM* r, const BIGNUM* s, const unsigned char* msg, int msglen, int recid)
{
    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    std::unique_ptr<BN_CTX, BNCtxDeleter> ctx(BN_CTX_new());
    if (!ctx) return -1;
    BN_CTX_start(ctx.get());
    BIGNUM* x = BN_CTX_get(ctx.get());
    BIGNUM* field = BN_CTX_get(ctx.get());
    BIGNUM* e = BN_CTX_get(ctx.get());
    BIGNUM* zero = BN_CTX_get(ctx.get());
    BIGNUM* rr = BN_CTX_get(ctx.get());
    BIGNUM* sor = BN_CTX_get(ctx.get());
    BIGNUM* eor = BN_CTX_get(ctx.get());
    if (!eor) return -1;
    const BIGNUM* order = EC_GROUP_get0_order(group);
    if (!order) return -1;

    // x = r + (recid / 2) n, which must still be a field element.
    if (!BN_copy(x, order)) return -1;
    if (!BN_mul_word(x, recid / 2)) return -1;
    if (!BN_add(x, x, r)) return -1;
    if (!EC_GROUP_get_curve(group, field, nullptr, nullptr, ctx.get())) return -1;
    if (BN_cmp(x, field) >= 0) return 0;

    PointPtr R(EC_POINT_new(group));
    if (!R) return -1;
    if (!EC_POINT_set_compressed_coordinates(group, R.get(), x, recid % 2, ctx.get())) return 0;

    // e is the whole hash: a 32-byte hash has exactly as many bits as n, so nothing is truncated.
    if (!BN_bin2bn(msg, msglen, e)) return -1;

    // Q = (-e r^-1) G + (s r^-1) R
    BN_zero(zero);
    if (!BN_mod_sub(e, zero, e, order, ctx.get())) return -1;
    if (!BN_mod_inverse(rr, r, order, ctx.get())) return 0;
    if (!BN_mod_mul(sor, s, rr, order, ctx.get())) return -1;
    if (!BN_mod_mul(eor, e, rr, order, ctx.get())) return -1;
    PointPtr Q(EC_POINT_new(group));
    if (!Q) return -1;
    if (!EC_POINT_mul(group, Q.get(), eor, R.get(), sor, ctx.get())) return -1;
    // A forged signature can make the sum vanish; that is no key, not a success.
    if (EC_POINT_is_at_infinity(group, Q.get())) return 0;
    if (!EC_KEY_set_public_key(eckey, Q.get())) return -1;
    return 1;
}

} // namespace

CECKey::CECKey()
{
    pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    assert(pkey != nullptr);
}

CECKey::~CECKey()
{
    EC_KEY_free(pkey);
}

void CECKey::GetPubKey(std::vector<unsigned char>& pubkey, bool fCompressed)
{
    EC_KEY_set_conv_form(pkey, fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
    int nSize = i2o_ECPublicKey(pkey, nullptr);
    assert(nSize > 0 && nSize <= 65);
    pubkey.assign(nSize, 0);
    unsigned char* pbegin = pubkey.data();
    int nSize2 = i2o_ECPublicKey(pkey, &pbegin);
    assert(nSize == nSize2);
}

bool CECKey::SetPubKey(const unsigned char* pubkey, size_t size)
{
    if (size == 0) return false;
    const unsigned char* pbegin = pubkey;
    return o2i_ECPublicKey(&pkey, &pbegin, static_cast<long>(size)) != nullptr;
}

bool CECKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.empty()) return false;

    // Read leniently, then verify the canonical re-encoding: OpenSSL's verifier itself refuses
    // anything but the exact DER of the values it parsed.
    const unsigned char* sigptr = vchSig.data();
    ECDSA_SIG* norm_sig = d2i_ECDSA_SIG(nullptr, &sigptr, static_cast<long>(vchSig.size()));
    if (norm_sig == nullptr) return false;
    unsigned char* norm_der = nullptr;
    int derlen = i2d_ECDSA_SIG(norm_sig, &norm_der);
    ECDSA_SIG_free(norm_sig);
    if (derlen <= 0) return false;

    int ret = ECDSA_verify(0, hash.begin(), 32, norm_der, derlen, pkey);
    OPENSSL_free(norm_der);
    return ret == 1;
}

bool CECKey::Recover(const uint256& hash, const unsigned char* p64, int rec)
{
    if (rec < 0 || rec >= 3) return false;
    BIGNUM* r = BN_bin2bn(&p64[0], 32, nullptr);
    BIGNUM* s = BN_bin2bn(&p64[32], 32, nullptr);
    bool ret = r != nullptr && s != nullptr && RecoverPubKeyGFp(pkey, r, s, hash.begin(), 32, rec) == 1;
    BN_free(r);
    BN_free(s);
    return ret;
}

bool CECKey::TweakPublic(const unsigned char vchTweak[32])
{
    const EC_GROUP* group = EC_KEY_get0_group(pkey);
    const EC_POINT* pub = EC_KEY_get0_public_key(pkey);
    if (pub == nullptr) return false;
    std::unique_ptr<BN_CTX, BNCtxDeleter> ctx(BN_CTX_new());
    if (!ctx) return false;
    BN_CTX_start(ctx.get());
    BIGNUM* bnTweak = BN_CTX_get(ctx.get());
    BIGNUM* bnOne = BN_CTX_get(ctx.get());
    if (!bnOne) return false;
    const BIGNUM* order = EC_GROUP_get0_order(group);
    if (!order) return false;
    if (!BN_bin2bn(vchTweak, 32, bnTweak)) return false;
    if (BN_cmp(bnTweak, order) >= 0) return false; // the child key would not be uniform
    if (!BN_one(bnOne)) return false;

    PointPtr point(EC_POINT_dup(pub, group));
    if (!point) return false;
    // point = tweak G + 1 point
    if (!EC_POINT_mul(group, point.get(), bnTweak, point.get(), bnOne, ctx.get())) return false;
    if (EC_POINT_is_at_infinity(group, point.get())) return false;
    return EC_KEY_set_public_key(pkey, point.get()) == 1;
}

bool CECKey::SanityCheck()
{
    EC_KEY* pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    if (pkey == nullptr) return false;
    EC_KEY_free(pkey);
    return true;
}
