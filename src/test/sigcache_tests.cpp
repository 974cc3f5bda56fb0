/*
 * Checks the signature cache directly through Set and Get, and indirectly through the checker that
 * looks in the cache before verifying. The direct tests build a CSignatureCache of their own,
 * while the checker tests share the one returned by GetSignatureCache, so they depend on fresh
 * random hashes to keep earlier entries from matching. Where the size limit matters, a scoped
 * guard writes it into mapArgs before the cache is used and puts the old state back when the scope
 * ends.
 */
#include "script/sigcache.h"

#include "key.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "random.h"
#include "uint256.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets -maxsigcachesize for one test and restores the option afterwards.
class ScopedMaxSigCacheSize
{
private:
    // Records whether the option existed at all, so that the destructor can erase it again instead
    // of leaving an entry behind.
    bool fHad;
    std::string strOld;

public:
    explicit ScopedMaxSigCacheSize(const std::string& strValue)
    {
        // count looks the option up without creating it; operator[] would insert the key and make
        // it look present. The old value has to be read before the new one overwrites it.
        fHad = mapArgs.count("-maxsigcachesize") != 0;
        if (fHad) strOld = mapArgs["-maxsigcachesize"];
        mapArgs["-maxsigcachesize"] = strValue;
    }
    ~ScopedMaxSigCacheSize()
    {
        if (fHad)
            mapArgs["-maxsigcachesize"] = strOld;
        else
            mapArgs.erase("-maxsigcachesize");
    }
    // A copy would restore the option a second time on destruction, possibly over a value set in
    // between.
    ScopedMaxSigCacheSize(const ScopedMaxSigCacheSize&) = delete;
    ScopedMaxSigCacheSize& operator=(const ScopedMaxSigCacheSize&) = delete;
};

struct SignedHash {
    uint256 hash;
    std::vector<unsigned char> vchSig;
    CPubKey pubkey;
};

// Draws a new random hash on each call, so two calls with the same key still give different cache
// triples. The check is EXPECT and not ASSERT because ASSERT needs a function returning void.
SignedHash MakeSignedHash(const CKey& key)
{
    SignedHash s;
    s.hash = GetRandHash();
    s.pubkey = key.GetPubKey();
    EXPECT_TRUE(key.Sign(s.hash, s.vchSig));
    return s;
}

CKey NewKey(bool fCompressed = true)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

// A transaction is only needed as the checker's context; VerifySignature takes the hash directly.
CTransaction SomeTransaction()
{
    // One input is enough, since the checkers here are built for input index 0.
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
    mtx.vout.resize(1);
    mtx.vout[0].nValue = 1;
    return CTransaction(mtx);
}

} // namespace

TEST(sigcache_tests, hit_only_when_all_three_parts_match)
{
    CSignatureCache cache;
    const CKey key = NewKey();
    const CKey keyOther = NewKey();
    const SignedHash s = MakeSignedHash(key);
    cache.Set(s.hash, s.vchSig, s.pubkey);

    std::vector<unsigned char> vchSigChanged = s.vchSig;
    // Flipping one bit keeps the length, so this case differs in content alone. The longer variant
    // below does the opposite: the stored signature is a prefix of it.
    vchSigChanged.back() ^= 1;
    std::vector<unsigned char> vchSigLonger = s.vchSig;
    vchSigLonger.push_back(0);

    struct Case {
        const char* name;
        uint256 hash;
        std::vector<unsigned char> vchSig;
        CPubKey pubkey;
        bool fHit;
    };
    const Case cases[] = {
        {"same triple", s.hash, s.vchSig, s.pubkey, true},
        {"other key", s.hash, s.vchSig, keyOther.GetPubKey(), false},
        {"uncompressed form of the key", s.hash, s.vchSig, NewKey(false).GetPubKey(), false},
        {"other hash", GetRandHash(), s.vchSig, s.pubkey, false},
        {"signature byte changed", s.hash, vchSigChanged, s.pubkey, false},
        {"signature longer", s.hash, vchSigLonger, s.pubkey, false},
        {"empty signature", s.hash, std::vector<unsigned char>(), s.pubkey, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fHit, cache.Get(c.hash, c.vchSig, c.pubkey)) << c.name;
}

TEST(sigcache_tests, zero_or_negative_limit_keeps_nothing)
{
    const CKey key = NewKey();
    for (const char* pszLimit : {"0", "-1", "-50000"}) {
        // Declared inside the loop so that the option is restored before the next limit is set.
        ScopedMaxSigCacheSize limit(pszLimit);
        CSignatureCache cache;
        const SignedHash s = MakeSignedHash(key);
        cache.Set(s.hash, s.vchSig, s.pubkey);
        EXPECT_FALSE(cache.Get(s.hash, s.vchSig, s.pubkey)) << "limit " << pszLimit;
    }
}

TEST(sigcache_tests, limit_is_exceeded_by_at_most_one_and_eviction_is_random)
{
    // With limit 1, adding a gives one entry and adding b gives two, which is still accepted.
    // Adding c first drops a or b, so the cache again ends with two entries, one of them c.
    ScopedMaxSigCacheSize limit("1");
    const CKey key = NewKey();
    int nFirstSurvived = 0, nSecondSurvived = 0;
    // If the victim were picked by a fair coin, the chance that one of the two never survives 64
    // trials would be 2 to the power of -63, so the final checks practically never fail by luck.
    for (int nTrial = 0; nTrial < 64; nTrial++) {
        CSignatureCache cache;
        const SignedHash a = MakeSignedHash(key), b = MakeSignedHash(key), c = MakeSignedHash(key);
        cache.Set(a.hash, a.vchSig, a.pubkey);
        cache.Set(b.hash, b.vchSig, b.pubkey);
        // One over the limit is allowed before the next addition.
        ASSERT_TRUE(cache.Get(a.hash, a.vchSig, a.pubkey));
        ASSERT_TRUE(cache.Get(b.hash, b.vchSig, b.pubkey));

        cache.Set(c.hash, c.vchSig, c.pubkey);
        const bool fA = cache.Get(a.hash, a.vchSig, a.pubkey);
        const bool fB = cache.Get(b.hash, b.vchSig, b.pubkey);
        EXPECT_TRUE(cache.Get(c.hash, c.vchSig, c.pubkey));
        EXPECT_NE(fA, fB) << "exactly one of the first two must be evicted";
        // A bool adds 0 or 1, so the two counters together reach 64 when each trial evicts exactly
        // one.
        nFirstSurvived += fA;
        nSecondSurvived += fB;
    }
    // Random hashes pick the victim, so over many trials each of the two goes sometimes.
    EXPECT_GT(nFirstSurvived, 0);
    EXPECT_GT(nSecondSurvived, 0);
}

TEST(sigcache_tests, set_of_a_present_triple_keeps_one_entry)
{
    ScopedMaxSigCacheSize limit("1");
    const CKey key = NewKey();
    CSignatureCache cache;
    const SignedHash a = MakeSignedHash(key), b = MakeSignedHash(key);
    cache.Set(a.hash, a.vchSig, a.pubkey);
    cache.Set(a.hash, a.vchSig, a.pubkey);
    // A second copy would have made the set hold two entries, evicting a at the next addition.
    cache.Set(b.hash, b.vchSig, b.pubkey);
    EXPECT_TRUE(cache.Get(a.hash, a.vchSig, a.pubkey));
    EXPECT_TRUE(cache.Get(b.hash, b.vchSig, b.pubkey));
}

TEST(sigcache_tests, checker_stores_only_when_asked_and_only_valid_signatures)
{
    const CTransaction tx = SomeTransaction();
    const CKey key = NewKey();
    // A reference to the shared cache, so Get sees what the checker stored. Entries stay there
    // after the test ends.
    CSignatureCache& cache = GetSignatureCache();

    for (bool fStore : {false, true}) {
        // A new triple for each pass keeps the storing pass independent of the one before it.
        const SignedHash s = MakeSignedHash(key);
        const CachingTransactionSignatureChecker checker(&tx, 0, fStore);
        EXPECT_TRUE(checker.VerifySignature(s.vchSig, s.pubkey, s.hash)) << "store " << fStore;
        EXPECT_EQ(fStore, cache.Get(s.hash, s.vchSig, s.pubkey)) << "store " << fStore;
        // A second check answers the same, now from the cache when it stored.
        EXPECT_TRUE(checker.VerifySignature(s.vchSig, s.pubkey, s.hash)) << "store " << fStore;

        // A wrong key fails every time and never enters the cache.
        const CPubKey pubkeyWrong = NewKey().GetPubKey();
        // The second try matters: had the first failure been stored, this one would be answered as
        // a success.
        for (int nTry = 0; nTry < 2; nTry++) {
            EXPECT_FALSE(checker.VerifySignature(s.vchSig, pubkeyWrong, s.hash)) << "store " << fStore;
            EXPECT_FALSE(cache.Get(s.hash, s.vchSig, pubkeyWrong)) << "store " << fStore;
        }
    }
}

TEST(sigcache_tests, checker_answers_from_the_cache_before_verifying)
{
    const CTransaction tx = SomeTransaction();
    const CKey key = NewKey();
    const SignedHash s = MakeSignedHash(key);
    // Valid for no key: only a cache hit can make it pass.
    const std::vector<unsigned char> vchBogus(70, 0x30);
    const CachingTransactionSignatureChecker checker(&tx, 0, false);
    // Shows that the signature fails by itself, so the later success can come from nothing but the
    // Set in between. The checker does not store, hence the entry is added by hand.
    EXPECT_FALSE(checker.VerifySignature(vchBogus, s.pubkey, s.hash));
    GetSignatureCache().Set(s.hash, vchBogus, s.pubkey);
    EXPECT_TRUE(checker.VerifySignature(vchBogus, s.pubkey, s.hash));
}

TEST(sigcache_tests, checker_with_zero_limit_verifies_in_full)
{
    ScopedMaxSigCacheSize limit("0");
    const CTransaction tx = SomeTransaction();
    const CKey key = NewKey();
    const SignedHash s = MakeSignedHash(key);
    // Storing is switched on, so the missing entry below results from the limit and not from the
    // flag.
    const CachingTransactionSignatureChecker checker(&tx, 0, true);
    EXPECT_TRUE(checker.VerifySignature(s.vchSig, s.pubkey, s.hash));
    EXPECT_FALSE(GetSignatureCache().Get(s.hash, s.vchSig, s.pubkey));
}
