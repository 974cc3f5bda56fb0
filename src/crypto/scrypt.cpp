/*
 * Derives a key in three steps: PBKDF2 expands the password and salt into p blocks, SMix scrambles
 * each block against a large table, and a second PBKDF2 takes the scrambled blocks as salt for the
 * output. The blocks go through SMix one after another and share the V and XY scratch, so that
 * memory does not grow with p. The scratch objects release themselves on each return path,
 * including the failing ones.
 */
#include "crypto/scrypt.h"

#include "crypto/common.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

/** 64-byte aligned scratch that is wiped before it is freed. */
class CScratch
{
private:
    unsigned char* p;
    size_t n;

public:
    // aligned_alloc wants a size that is a multiple of the alignment; scrypt passes multiples of
    // 128. After a failed allocation or a zero size p stays null, which ok() reports.
    explicit CScratch(size_t nSize) : p(nullptr), n(nSize)
    {
        if (nSize > 0)
            p = static_cast<unsigned char*>(std::aligned_alloc(64, nSize));
    }
    ~CScratch()
    {
        if (p) {
            OPENSSL_cleanse(p, n);
            std::free(p);
        }
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    bool ok() const { return p != nullptr; }
    unsigned char* data() { return p; }
    uint32_t* words() { return reinterpret_cast<uint32_t*>(p); }
};

/** HMAC-SHA256 keyed once; Compute() clones the keyed context for each message. */
class CMacSHA256
{
private:
    EVP_MAC* mac;
    EVP_MAC_CTX* base;

public:
    // A constructor cannot return an error, so a failed step leaves base null for ok() to report.
    // mac is kept for the destructor to free.
    CMacSHA256(const unsigned char* key, size_t keylen) : mac(nullptr), base(nullptr)
    {
        mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!mac)
            return;
        base = EVP_MAC_CTX_new(mac);
        if (!base)
            return;
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
        // An empty password is legal; HMAC wants a non-null key pointer for it.
        static const unsigned char empty = 0;
        if (!EVP_MAC_init(base, keylen ? key : &empty, keylen, params)) {
            // Clearing base makes ok() false and keeps the destructor from freeing the context
            // twice.
            EVP_MAC_CTX_free(base);
            base = nullptr;
        }
    }
    ~CMacSHA256()
    {
        EVP_MAC_CTX_free(base);
        EVP_MAC_free(mac);
    }
    CMacSHA256(const CMacSHA256&) = delete;
    CMacSHA256& operator=(const CMacSHA256&) = delete;

    bool ok() const { return base != nullptr; }

    /** out = HMAC(key, a || b); 32 bytes. */
    bool Compute(const unsigned char* a, size_t alen, const unsigned char* b, size_t blen, unsigned char out[32]) const
    {
        // Working on a duplicate leaves the keyed base ready for the next message. out may be the
        // same buffer as a or b, because it is written only after both have been absorbed.
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(base);
        if (!ctx)
            return false;
        size_t outl = 0;
        bool fOk = (alen == 0 || EVP_MAC_update(ctx, a, alen)) &&
                   (blen == 0 || EVP_MAC_update(ctx, b, blen)) &&
                   EVP_MAC_final(ctx, out, &outl, 32) && outl == 32;
        EVP_MAC_CTX_free(ctx);
        return fOk;
    }
};

// B is one block of 128 * r bytes, changed in place; V must hold N such blocks and XY two. With r
// = 8, nWords is 256 and a block is 1024 bytes.
void SMix(unsigned char* B, uint32_t r, uint64_t N, uint32_t* V, uint32_t* XY)
{
    const size_t nWords = 32 * (size_t)r;
    uint32_t* X = XY;
    uint32_t* Y = XY + nWords;

    for (size_t k = 0; k < nWords; k++)
        X[k] = ReadLE32(B + 4 * k);

    // Entry i is saved before the mix, so V holds the starting block and its first N - 1
    // successors.
    for (uint64_t i = 0; i < N; i++) {
        std::memcpy(V + i * nWords, X, nWords * 4);
        blockmix_salsa8(X, Y, r);
    }
    for (uint64_t i = 0; i < N; i++) {
        // The index is the first word of the last 64-byte sub-block, word 240 for r = 8. The mask
        // acts as a modulo only because N is a power of two: N = 1024 keeps the low 10 bits.
        const uint64_t j = X[(2 * (size_t)r - 1) * 16] & (N - 1);
        const uint32_t* Vj = V + j * nWords;
        for (size_t k = 0; k < nWords; k++)
            X[k] ^= Vj[k];
        blockmix_salsa8(X, Y, r);
    }

    for (size_t k = 0; k < nWords; k++)
        WriteLE32(B + 4 * k, X[k]);
}

} // namespace

void salsa20_8(uint32_t B[16])
{
    uint32_t x[16];
    std::memcpy(x, B, sizeof(x));
    for (int i = 0; i < 8; i += 2) {
        // Columns.
        x[4] ^= Rotl(x[0] + x[12], 7);
        x[8] ^= Rotl(x[4] + x[0], 9);
        x[12] ^= Rotl(x[8] + x[4], 13);
        x[0] ^= Rotl(x[12] + x[8], 18);
        x[9] ^= Rotl(x[5] + x[1], 7);
        x[13] ^= Rotl(x[9] + x[5], 9);
        x[1] ^= Rotl(x[13] + x[9], 13);
        x[5] ^= Rotl(x[1] + x[13], 18);
        x[14] ^= Rotl(x[10] + x[6], 7);
        x[2] ^= Rotl(x[14] + x[10], 9);
        x[6] ^= Rotl(x[2] + x[14], 13);
        x[10] ^= Rotl(x[6] + x[2], 18);
        x[3] ^= Rotl(x[15] + x[11], 7);
        x[7] ^= Rotl(x[3] + x[15], 9);
        x[11] ^= Rotl(x[7] + x[3], 13);
        x[15] ^= Rotl(x[11] + x[7], 18);
        // Rows.
        x[1] ^= Rotl(x[0] + x[3], 7);
        x[2] ^= Rotl(x[1] + x[0], 9);
        x[3] ^= Rotl(x[2] + x[1], 13);
        x[0] ^= Rotl(x[3] + x[2], 18);
        x[6] ^= Rotl(x[5] + x[4], 7);
        x[7] ^= Rotl(x[6] + x[5], 9);
        x[4] ^= Rotl(x[7] + x[6], 13);
        x[5] ^= Rotl(x[4] + x[7], 18);
        x[11] ^= Rotl(x[10] + x[9], 7);
        x[8] ^= Rotl(x[11] + x[10], 9);
        x[9] ^= Rotl(x[8] + x[11], 13);
        x[10] ^= Rotl(x[9] + x[8], 18);
        x[12] ^= Rotl(x[15] + x[14], 7);
        x[13] ^= Rotl(x[12] + x[15], 9);
        x[14] ^= Rotl(x[13] + x[12], 13);
        x[15] ^= Rotl(x[14] + x[13], 18);
    }
    // Adding the input back keeps the rounds from being run backwards from the output.
    for (int i = 0; i < 16; i++)
        B[i] += x[i];
}

void blockmix_salsa8(uint32_t* B, uint32_t* Y, uint32_t r)
{
    uint32_t X[16];
    // The chain starts from the last sub-block. Results go to Y because later steps still read the
    // old sub-blocks of B.
    std::memcpy(X, &B[(2 * (size_t)r - 1) * 16], 64);
    for (size_t i = 0; i < 2 * (size_t)r; i++) {
        for (int k = 0; k < 16; k++)
            X[k] ^= B[i * 16 + k];
        salsa20_8(X);
        std::memcpy(&Y[i * 16], X, 64);
    }
    // Even outputs first, then odd ones.
    for (size_t i = 0; i < r; i++)
        std::memcpy(&B[i * 16], &Y[(2 * i) * 16], 64);
    // With r = 2 the sub-blocks of Y land in B in the order 0, 2, 1, 3.
    for (size_t i = 0; i < r; i++)
        std::memcpy(&B[(i + r) * 16], &Y[(2 * i + 1) * 16], 64);
}

bool PBKDF2_SHA256(const unsigned char* passwd, size_t passwdlen, const unsigned char* salt, size_t saltlen,
                   uint64_t c, unsigned char* buf, size_t dkLen)
{
    CMacSHA256 mac(passwd, passwdlen);
    unsigned char ivec[4];
    unsigned char U[32];
    unsigned char T[32];
    bool fOk = mac.ok();
    for (size_t i = 0; fOk && i * 32 < dkLen; i++) {
        // Block numbers start at 1. With dkLen 40, block 1 supplies 32 bytes and block 2 the last
        // 8.
        WriteBE32(ivec, (uint32_t)(i + 1));
        fOk = mac.Compute(salt, saltlen, ivec, 4, U);
        std::memcpy(T, U, 32);
        // T already holds the first iteration, so counting starts at 2 and c = 1 skips the loop.
        for (uint64_t j = 2; fOk && j <= c; j++) {
            fOk = mac.Compute(U, 32, nullptr, 0, U);
            for (int k = 0; k < 32; k++)
                T[k] ^= U[k];
        }
        size_t clen = dkLen - i * 32;
        if (clen > 32)
            clen = 32;
        std::memcpy(&buf[i * 32], T, clen);
    }
    OPENSSL_cleanse(U, sizeof(U));
    OPENSSL_cleanse(T, sizeof(T));
    if (!fOk) {
        // The library could not run HMAC: hand out nothing rather than a partial key.
        OPENSSL_cleanse(buf, dkLen);
        return false;
    }
    return true;
}

bool scrypt(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
            unsigned char* output, uint64_t N, uint32_t r, uint32_t p, size_t outlen)
{
    // Clearing first means that each later false return leaves zeros; pass and salt must therefore
    // not overlap output.
    std::memset(output, 0, outlen);
    // N & (N - 1) clears the lowest set bit: 1024 & 1023 is 0, but 1000 & 999 is 992.
    if (N < 2 || (N & (N - 1)) != 0 || r == 0 || p == 0)
        return false;

    // Sizes: B = p * 128r, V = N * 128r, XY = 256r; refuse what does not fit a size_t.
    const size_t nMax = std::numeric_limits<size_t>::max();
    const size_t nBlock = 128 * (size_t)r;
    // The test on r has to come first. Where size_t has 32 bits, nBlock may have wrapped, even to
    // 0, and the short circuit keeps it from being used as a divisor.
    if ((size_t)r > nMax / 256 || (size_t)p > nMax / nBlock || N > nMax / nBlock)
        return false;

    CScratch B(nBlock * p);
    CScratch XY(2 * nBlock);
    CScratch V(nBlock * (size_t)N);
    if (!B.ok() || !XY.ok() || !V.ok())
        return false;

    if (!PBKDF2_SHA256(pass, passlen, salt, saltlen, 1, B.data(), nBlock * p))
        return false;
    // SMix refills V before reading it, so nothing carries over from one block to the next.
    for (uint32_t i = 0; i < p; i++)
        SMix(B.data() + i * nBlock, r, N, V.words(), XY.words());
    return PBKDF2_SHA256(pass, passlen, B.data(), nBlock * p, 1, output, outlen);
}

bool scrypt_hash(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
                 unsigned char* output, uint64_t N, uint32_t r, uint32_t p, size_t outlen)
{
    return scrypt(pass, passlen, salt, saltlen, output, N, r, p, outlen);
}
