/*
 * Skips repeated signature checks by remembering triples that passed. The checker looks in the
 * shared set first, runs the base class's verification on a miss, and adds the triple only after
 * success and only when store is set.
 */
#include "script/sigcache.h"

#include "random.h"
#include "util.h"

#include <boost/thread/locks.hpp>

bool CSignatureCache::Get(const uint256& sighash, const std::vector<unsigned char>& vchSig, const CPubKey& pubkey)
{
    boost::shared_lock<boost::shared_mutex> lock(cs_sigcache);
    return setValid.count(sigdata_type(sighash, vchSig, pubkey)) != 0;
}

void CSignatureCache::Set(const uint256& sighash, const std::vector<unsigned char>& vchSig, const CPubKey& pubkey)
{
    const int64_t nMaxCacheSize = GetArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_SIZE);
    if (nMaxCacheSize <= 0) return;

    boost::unique_lock<boost::shared_mutex> lock(cs_sigcache);
    // Evicting at random gives a peer no way to choose which valid signatures get pushed out.
    while ((int64_t)setValid.size() > nMaxCacheSize) {
        // The tuple orders by hash first, so a random hash lands at a random place and the next
        // entry goes. Past the last entry the search wraps to the first, which exists because the
        // size exceeds a positive limit.
        const sigdata_type probe(GetRandHash(), std::vector<unsigned char>(), CPubKey());
        std::set<sigdata_type>::iterator it = setValid.lower_bound(probe);
        if (it == setValid.end()) it = setValid.begin();
        setValid.erase(it);
    }
    setValid.insert(sigdata_type(sighash, vchSig, pubkey));
}

CSignatureCache& GetSignatureCache()
{
    static CSignatureCache cache;
    return cache;
}

bool CachingTransactionSignatureChecker::VerifySignature(const std::vector<unsigned char>& vchSig,
                                                         const CPubKey& pubkey, const uint256& sighash) const
{
    CSignatureCache& cache = GetSignatureCache();
    if (cache.Get(sighash, vchSig, pubkey)) return true;

    if (!TransactionSignatureChecker::VerifySignature(vchSig, pubkey, sighash)) return false;

    if (store) cache.Set(sighash, vchSig, pubkey);
    return true;
}
