#include "random.h"

#include "sync.h"
#include "util.h"
#include "utiltime.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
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

namespace {

/**
 * One word of the fast generator: x' = a * (x mod 2^16) + floor(x / 2^16). Since a * 2^16 is 1
 * modulo m = a * 2^16 - 1, a step multiplies the word by a modulo m, so the word n steps on is
 * known modulo m from a power of a; the word itself is that residue or, where both are values a
 * step can produce, the residue plus m, which the step from the word before decides.
 */
class CMwcWord
{
public:
    explicit constexpr CMwcWord(uint32_t nMultiplierIn) : nMultiplier(nMultiplierIn) {}

    uint32_t Step(uint32_t x) const { return nMultiplier * (x & 65535) + (x >> 16); }

    /** The word nSteps steps after x. */
    uint32_t Jump(uint32_t x, uint64_t nSteps) const
    {
        if (nSteps == 0)
            return x;
        return JumpByPower(x, nSteps, Power(nSteps));
    }

    /** a to the power nSteps, modulo m. */
    uint64_t Power(uint64_t nSteps) const { return PowMod(nSteps, (uint64_t)nMultiplier * 65536 - 1); }

    /** Jump(x, nSteps), with Power(nSteps) given; nSteps above 0. */
    uint32_t JumpByPower(uint32_t x, uint64_t nSteps, uint64_t nPower) const
    {
        const uint64_t nModulus = (uint64_t)nMultiplier * 65536 - 1;
        const uint64_t nResidue = (x % nModulus) * nPower % nModulus;
        // Residue 0 is the pair of fixed points (0 and m): the word never leaves the one it is at.
        if (nResidue == 0)
            return x;
        // The largest word a step makes is (a + 1) * 65535; above it only the residue is possible.
        if (nResidue + nModulus > (uint64_t)(nMultiplier + 1) * 65535)
            return (uint32_t)nResidue;
        // The word before decides; it is small too only in rare cases, and the walk back ends at x.
        return Step(Jump(x, nSteps - 1));
    }

private:
    uint32_t nMultiplier;

    uint64_t PowMod(uint64_t nExponent, uint64_t nModulus) const
    {
        uint64_t nResult = 1, nBase = nMultiplier;
        while (nExponent) {
            if (nExponent & 1)
                nResult = nResult * nBase % nModulus;
            nBase = nBase * nBase % nModulus;
            nExponent >>= 1;
        }
        return nResult;
    }
};

constexpr CMwcWord mwcZ(36969);
constexpr CMwcWord mwcW(18000);

} // namespace

void CInsecureRandStretch::Start(size_t nDraws)
{
    nRzStart = insecure_rand_Rz.load(std::memory_order_relaxed);
    nRzNext = nRzStart;
    nNextWord = 0;
    if (nDraws == 0)
        return;
    // A search starts round after round of the same length: the powers are worked out once.
    if (nDraws != nPowerDraws) {
        nPowerZ = mwcZ.Power(nDraws);
        nPowerW = mwcW.Power(nDraws);
        nPowerDraws = nDraws;
    }
    insecure_rand_Rz.store(mwcZ.JumpByPower(nRzStart, nDraws, nPowerZ), std::memory_order_relaxed);
    insecure_rand_Rw.store(mwcW.JumpByPower(insecure_rand_Rw.load(std::memory_order_relaxed), nDraws, nPowerW),
                           std::memory_order_relaxed);
}

uint32_t CInsecureRandStretch::WordStart(size_t nWord)
{
    if (nWord == 0)
        return nRzStart;
    // The rounds of a search read mostly the same words out of order (the ends of its
    // stretches, the last word): their powers are kept.
    std::pair<size_t, uint64_t>& power = vWordPowers[nWord % vWordPowers.size()];
    if (power.first != nWord) {
        power.first = nWord;
        power.second = mwcZ.Power((uint64_t)nWord * 64);
    }
    return mwcZ.JumpByPower(nRzStart, (uint64_t)nWord * 64, power.second);
}

uint64_t CInsecureRandStretch::LowBits(size_t nWord)
{
    // The search comes back to the word it read last, at the end of a stretch it stepped over.
    if (nWord + 1 == nNextWord)
        return nLastBits;
    // A word's low bit is the low bit of Rz: Rw is shifted out of it.
    const uint32_t nRz = nWord == nNextWord ? nRzNext : WordStart(nWord);
    // The 64 steps as eight runs of eight, each run started by a jump of a fixed power of the
    // multiplier: one run of 64 waits on every multiplication in turn, eight keep the core busy.
    const int nRuns = 8, nRunSteps = 8;
    static const std::array<uint64_t, nRuns> vPowers = [] {
        std::array<uint64_t, nRuns> v{};
        for (int k = 1; k < nRuns; k++)
            v[k] = mwcZ.Power((uint64_t)k * nRunSteps);
        return v;
    }();
    uint32_t vRun[nRuns];
    vRun[0] = nRz;
    for (int k = 1; k < nRuns; k++)
        vRun[k] = mwcZ.JumpByPower(nRz, (uint64_t)k * nRunSteps, vPowers[k]);
    uint64_t nBits = 0;
    // Unrolled, so that the runs stay in registers.
#pragma GCC unroll 8
    for (int s = 0; s < nRunSteps; s++) {
#pragma GCC unroll 8
        for (int k = 0; k < nRuns; k++) {
            vRun[k] = mwcZ.Step(vRun[k]);
            nBits |= (uint64_t)(vRun[k] & 1) << (k * nRunSteps + s);
        }
    }
    nRzNext = vRun[nRuns - 1];
    nNextWord = nWord + 1;
    nLastBits = nBits;
    return nBits;
}
