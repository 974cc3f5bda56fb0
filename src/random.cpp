#include "random.h"

#include "sync.h"
#include "util.h"
#include "utiltime.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <limits>

std::atomic<uint32_t> insecure_rand_Rz{11};
std::atomic<uint32_t> insecure_rand_Rw{11};

namespace {

// One lock per slot OpenSSL asks for; allocated with OpenSSL's allocator because OpenSSL owns
// the slot count. Lives from before main() until after it returns.
CCriticalSection** ppmutexOpenSSL = nullptr;
int nOpenSSLLocks = 0;

class CInit
{
public:
    CInit()
    {
        nOpenSSLLocks = CRYPTO_num_locks();
        ppmutexOpenSSL = static_cast<CCriticalSection**>(OPENSSL_malloc(nOpenSSLLocks * sizeof(CCriticalSection*)));
        for (int i = 0; i < nOpenSSLLocks; i++)
            ppmutexOpenSSL[i] = new CCriticalSection();
        CRYPTO_set_locking_callback(locking_callback);

        // No configuration file, modules or engines: the generator and hashes must be the
        // library's own, whatever the machine's OpenSSL set-up says.
        OPENSSL_no_config();

        RandAddSeed();
    }

    ~CInit()
    {
        RAND_cleanup();
        CRYPTO_set_locking_callback(nullptr);
        for (int i = 0; i < nOpenSSLLocks; i++)
            delete ppmutexOpenSSL[i];
        OPENSSL_free(ppmutexOpenSSL);
        ppmutexOpenSSL = nullptr;
        nOpenSSLLocks = 0;
    }

    CInit(const CInit&) = delete;
    CInit& operator=(const CInit&) = delete;
};

CInit instance_of_cinit;

} // namespace

void locking_callback(int nMode, int nIndex, const char* pszFile, int nLine)
{
    (void)pszFile;
    (void)nLine;
    if (nIndex < 0 || nIndex >= nOpenSSLLocks) return;
    if (nMode & 1)
        ppmutexOpenSSL[nIndex]->lock();
    else
        ppmutexOpenSSL[nIndex]->unlock();
}

void RandAddSeed()
{
    int64_t nCounter = GetTimeMicros();
    RAND_add(&nCounter, sizeof(nCounter), 1.5);
    OPENSSL_cleanse(&nCounter, sizeof(nCounter));
}

void RandAddSeedPerfmon()
{
    RandAddSeed();
}

void GetRandBytes(unsigned char* buf, int num)
{
    if (RAND_bytes(buf, num) != 1) {
        char szError[256];
        ERR_error_string_n(ERR_get_error(), szError, sizeof(szError));
        LogPrintf("%s: OpenSSL RAND_bytes() failed with error: %s\n", "GetRandBytes", szError);
        // Nothing may go on with bytes that were never filled: a key or nonce made from them
        // would be guessable.
        std::abort();
    }
}

uint64_t GetRand(uint64_t nMax)
{
    if (nMax == 0)
        return 0;

    // Draws at or above the largest multiple of nMax are redrawn, so every residue is equally likely.
    const uint64_t nRange = (std::numeric_limits<uint64_t>::max() / nMax) * nMax;
    uint64_t nRand = 0;
    do {
        GetRandBytes(reinterpret_cast<unsigned char*>(&nRand), sizeof(nRand));
    } while (nRand >= nRange);
    return nRand % nMax;
}

int GetRandInt(int nMax)
{
    if (nMax <= 0)
        return 0;
    return static_cast<int>(GetRand(static_cast<uint64_t>(nMax)));
}

uint256 GetRandHash()
{
    uint256 hash;
    GetRandBytes(hash.begin(), hash.size());
    return hash;
}

void seed_insecure_rand(bool fDeterministic)
{
    if (fDeterministic) {
        insecure_rand_Rz = 11;
        insecure_rand_Rw = 11;
        return;
    }

    // Each word has two fixed points it would never leave: 0 and (multiplier - 1) * 65536 + 65535.
    uint32_t nTmp;
    do {
        GetRandBytes(reinterpret_cast<unsigned char*>(&nTmp), sizeof(nTmp));
    } while (nTmp == 0 || nTmp == 0x9068ffff);
    insecure_rand_Rz = nTmp;
    do {
        GetRandBytes(reinterpret_cast<unsigned char*>(&nTmp), sizeof(nTmp));
    } while (nTmp == 0 || nTmp == 0x464fffff);
    insecure_rand_Rw = nTmp;
}
