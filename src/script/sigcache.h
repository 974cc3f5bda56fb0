#ifndef TOLVA_SCRIPT_SIGCACHE_H
#define TOLVA_SCRIPT_SIGCACHE_H

/**
 * The cache of signatures already found valid, so that a transaction checked when it entered the
 * memory pool is not verified again, at ECDSA cost, when its block is connected.
 */

#include "pubkey.h"
#include "script/interpreter.h"
#include "uint256.h"

#include <set>
#include <tuple>
#include <vector>

#include <boost/thread/shared_mutex.hpp>

/** Entries kept before an addition evicts one, unless -maxsigcachesize says otherwise. */
static const int64_t DEFAULT_MAX_SIG_CACHE_SIZE = 50000;

/**
 * A set of (signature hash, signature, public key) triples known to be valid. Safe to use from
 * several threads at once: look-ups share the lock, additions hold it alone.
 */
class CSignatureCache
{
private:
    typedef std::tuple<uint256, std::vector<unsigned char>, CPubKey> sigdata_type;

    std::set<sigdata_type> setValid;
    boost::shared_mutex cs_sigcache;

public:
    CSignatureCache() {}
    CSignatureCache(const CSignatureCache&) = delete;
    CSignatureCache& operator=(const CSignatureCache&) = delete;

    /** Whether exactly this triple was recorded as valid (and not evicted since). */
    bool Get(const uint256& sighash, const std::vector<unsigned char>& vchSig, const CPubKey& pubkey);

    /**
     * Records a triple the caller has verified. Reads -maxsigcachesize (default 50000) each
     * time: at 0 or below nothing is kept; otherwise random entries are evicted while the cache
     * holds more than that many, so it never holds more than the limit plus one.
     */
    void Set(const uint256& sighash, const std::vector<unsigned char>& vchSig, const CPubKey& pubkey);
};

/** The process-wide cache, created on the first call (safely, from any thread). */
CSignatureCache& GetSignatureCache();

/**
 * A signature checker for one input that asks the process-wide cache first and, when store is
 * set, records each signature it verified. Failures are never cached. The transaction must
 * outlive the checker, as for its base.
 */
class CachingTransactionSignatureChecker : public TransactionSignatureChecker
{
private:
    bool store;

public:
    CachingTransactionSignatureChecker(const CTransaction* txToIn, unsigned int nInIn, bool storeIn)
        : TransactionSignatureChecker(txToIn, nInIn), store(storeIn)
    {
    }

    bool VerifySignature(const std::vector<unsigned char>& vchSig, const CPubKey& pubkey,
                         const uint256& sighash) const override;
};

#endif // TOLVA_SCRIPT_SIGCACHE_H
