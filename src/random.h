#ifndef TOLVA_RANDOM_H
#define TOLVA_RANDOM_H

#include "uint256.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

/**
 * Strong randomness comes from OpenSSL's generator. Every function here may be called from any
 * thread; OpenSSL is prepared for that before main() runs.
 */

/** Mixes the wall clock (microseconds) into OpenSSL's pool. */
void RandAddSeed();

/** Stirs the pool before key generation and on each peer message; here the same as RandAddSeed(). */
void RandAddSeedPerfmon();

/**
 * Fills buf[0..num) with strong random bytes. Never returns with the buffer unfilled: when the
 * generator fails the failure is logged and the process aborts at once.
 */
void GetRandBytes(unsigned char* buf, int num);

/** A uniformly distributed number in [0, nMax), without modulo bias; 0 when nMax is 0. */
uint64_t GetRand(uint64_t nMax);

/** GetRand() for an int bound; the caller passes a positive bound (0 gives 0). */
int GetRandInt(int nMax);

/** 32 strong random bytes. */
uint256 GetRandHash();

/**
 * OpenSSL's lock callback: takes lock nIndex of the process-wide array when bit 0 of nMode
 * (CRYPTO_LOCK) is set, otherwise releases it. pszFile and nLine are ignored.
 */
void locking_callback(int nMode, int nIndex, const char* pszFile, int nLine);

/**
 * Fast generator: Marsaglia's pair of 16-bit multiply-with-carry generators. Not for anything
 * secret: peer-address relay and coin selection only need cheap, unpredictable-enough numbers.
 * It has no lock; concurrent callers may see the same value, never a torn state.
 * Both words are 11 at process start.
 */
extern std::atomic<uint32_t> insecure_rand_Rz;
extern std::atomic<uint32_t> insecure_rand_Rw;

/**
 * Seeds the fast generator: fDeterministic restores the start state (11, 11); otherwise both words
 * are drawn from the strong generator, never at 0 or at a word's other fixed point.
 */
void seed_insecure_rand(bool fDeterministic = false);

/** The next value of the fast generator. */
static inline uint32_t insecure_rand()
{
    uint32_t nRz = insecure_rand_Rz.load(std::memory_order_relaxed);
    uint32_t nRw = insecure_rand_Rw.load(std::memory_order_relaxed);
    nRz = 36969 * (nRz & 65535) + (nRz >> 16);
    nRw = 18000 * (nRw & 65535) + (nRw >> 16);
    insecure_rand_Rz.store(nRz, std::memory_order_relaxed);
    insecure_rand_Rw.store(nRw, std::memory_order_relaxed);
    return (nRw << 16) + nRz;
}

/**
 * A stretch of the fast generator's next words, taken at once and read in any order: Start(n)
 * leaves the generator where n calls of insecure_rand() would, and LowBits(k) gives the low bits
 * of the words those calls would have drawn, 64 at a time (bit j of LowBits(k) is the low bit of
 * word 64 * k + j; bits past the stretch are unspecified). Reading a word costs its 64 steps plus,
 * unless it follows the word read before, a jump of a few dozen multiplications, so a reader that
 * needs only some of the words pays only for those; the word read last is read again for
 * nothing. Not thread-safe; one reader at a time.
 */
class CInsecureRandStretch
{
public:
    void Start(size_t nDraws);
    uint64_t LowBits(size_t nWord);

private:
    uint32_t nRzStart = 0;
    /** The Rz word after the last word read, and the index of the next. */
    uint32_t nRzNext = 0;
    size_t nNextWord = 0;
    /** The bits of the word before nNextWord. */
    uint64_t nLastBits = 0;
    /** The powers of the multipliers that jump over nPowerDraws draws (none yet at 0). */
    size_t nPowerDraws = 0;
    uint64_t nPowerZ = 0, nPowerW = 0;
    /** Powers that jump to the start of a word, by word; 0 is never kept (it jumps nowhere). */
    std::array<std::pair<size_t, uint64_t>, 16> vWordPowers{};

    /** The Rz word before the first draw of word nWord. */
    uint32_t WordStart(size_t nWord);
};

/** Same as insecure_rand(). */
static inline uint32_t NextInsecureRand()
{
    return insecure_rand();
}

#endif // TOLVA_RANDOM_H
