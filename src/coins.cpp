/*
 * Keeps track of which transaction outputs are unspent, as records that shrink while outputs are
 * spent and as a write-back cache stacked over another view. A lookup goes to the cache first and
 * on a miss to the view below, whose answer is then kept. Changes go through a modifier object,
 * which marks the entry dirty when opened and tidies it when destroyed. Flushing hands the entries
 * to the view below, and when that is itself a cache it merges them by their DIRTY and FRESH
 * flags. The code relies on vout never ending in a null output, so an empty vout means a fully
 * spent record.
 */
#include "coins.h"

#include "random.h"
#include "undo.h"

#include <cassert>

void CCoins::FromTx(const CTransaction& tx, int nHeightIn)
{
    fCoinBase = tx.IsCoinBase();
    fCoinStake = tx.IsCoinStake();
    vout = tx.vout;
    nHeight = nHeightIn;
    nVersion = tx.nVersion;
    // Runs after the copy of vout, so a transaction with nothing but OP_RETURN outputs ends up as
    // a pruned record with an empty vout.
    ClearUnspendable();
}

void CCoins::Clear()
{
    fCoinBase = false;
    fCoinStake = false;
    // Swapping with a temporary frees the buffer, which clear() would keep allocated.
    std::vector<CTxOut>().swap(vout);
    nHeight = 0;
    nVersion = 0;
}

void CCoins::Cleanup()
{
    // Only the tail is trimmed, because a position in vout is the output's index and must not
    // shift. With outputs 0 and 2 spent and 1 unspent, vout shrinks to two entries and keeps the
    // null at 0.
    while (!vout.empty() && vout.back().IsNull())
        vout.pop_back();
    if (vout.empty())
        std::vector<CTxOut>().swap(vout);
}

void CCoins::ClearUnspendable()
{
    for (CTxOut& txout : vout) {
        if (!txout.scriptPubKey.empty() && txout.scriptPubKey[0] == OP_RETURN) {
            txout.SetNull();
            CScript().swap(txout.scriptPubKey);
        }
    }
    Cleanup();
}

void CCoins::swap(CCoins& to)
{
    std::swap(to.fCoinBase, fCoinBase);
    std::swap(to.fCoinStake, fCoinStake);
    to.vout.swap(vout);
    std::swap(to.nHeight, nHeight);
    std::swap(to.nVersion, nVersion);
}

bool operator==(const CCoins& a, const CCoins& b)
{
    if (a.IsPruned() && b.IsPruned())
        return true;
    return a.fCoinBase == b.fCoinBase && a.fCoinStake == b.fCoinStake && a.nHeight == b.nHeight &&
           a.nVersion == b.nVersion && a.vout == b.vout;
}

void CCoins::CalcMaskSize(unsigned int& nBytes, unsigned int& nNonzeroBytes) const
{
    // Mask byte b covers outputs 2 + 8b to 9 + 8b. If output 11 of 12 is the only one unspent,
    // byte 0 is zero and byte 1 is not, so two bytes are needed and one is non-zero.
    unsigned int nLastUsedByte = 0;
    for (unsigned int b = 0; 2 + b * 8 < vout.size(); b++) {
        bool fZero = true;
        for (unsigned int i = 0; i < 8 && 2 + b * 8 + i < vout.size(); i++) {
            if (!vout[2 + b * 8 + i].IsNull()) {
                fZero = false;
                break;
            }
        }
        if (!fZero) {
            nLastUsedByte = b + 1;
            nNonzeroBytes++;
        }
    }
    // Both results are added to what the caller passed in, so callers that want plain counts start
    // them at 0.
    nBytes += nLastUsedByte;
}

bool CCoins::IsPruned() const
{
    for (const CTxOut& out : vout) {
        if (!out.IsNull())
            return false;
    }
    return true;
}

void CCoins::SpendAvailable(unsigned int nPos)
{
    // There is no range check here; the caller has already tested IsAvailable. Cleanup may shorten
    // vout, so nPos can lie past its end afterwards.
    vout[nPos].SetNull();
    CScript().swap(vout[nPos].scriptPubKey);
    Cleanup();
}

bool CCoins::Spend(const COutPoint& out, CTxInUndo& undo)
{
    if (!IsAvailable(out.n))
        return false;
    // The copy must be taken before SpendAvailable, which wipes the output.
    undo = CTxInUndo(vout[out.n]);
    SpendAvailable(out.n);
    if (vout.empty()) {
        // The last output went: the undo entry alone must be able to bring the record back.
        undo.nHeight = nHeight;
        undo.fFromCoinBase = fCoinBase;
        undo.fFromCoinStake = fCoinStake;
        undo.nTxVersion = nVersion;
    }
    return true;
}

bool CCoins::Spend(int nPos)
{
    // Refused here, before the cast to unsigned would turn a negative index into a very large one.
    if (nPos < 0)
        return false;
    CTxInUndo undo;
    COutPoint out(uint256(0), (uint32_t)nPos);
    return Spend(out, undo);
}

size_t CCoins::GetSerializeSize(int nType, int nSerVersion) const
{
    unsigned int nMaskSize = 0, nMaskCode = 0;
    CalcMaskSize(nMaskSize, nMaskCode);
    const bool fFirst = vout.size() > 0 && !vout[0].IsNull();
    const bool fSecond = vout.size() > 1 && !vout[1].IsNull();
    // Without this, HeaderCode would subtract one from a zero mask count and wrap around, since
    // the count is unsigned. The steps below follow Serialize field by field and must change
    // together with it.
    assert(fFirst || fSecond || nMaskCode);
    size_t nSize = 0;
    nSize += GetSizeOfVarInt<int>(nVersion);
    nSize += GetSizeOfVarInt<unsigned int>(HeaderCode(nMaskCode, fFirst, fSecond));
    // Counts zero mask bytes that come before the last non-zero one, because Serialize writes
    // those too.
    nSize += nMaskSize;
    for (unsigned int i = 0; i < vout.size(); i++) {
        if (!vout[i].IsNull())
            nSize += ::GetSerializeSize(CTxOutCompressor(REF(vout[i])), nType, nSerVersion);
    }
    nSize += GetSizeOfVarInt<int>(nHeight);
    return nSize;
}

namespace {
// One salt for the whole process: a cache is made for every block connected, and drawing a fresh
// salt from the strong source each time cost more than the block's coin look-ups. Keys stay
// unpredictable to peers either way.
const uint256& CoinsKeySalt()
{
    // A function-local static is drawn on first use, and the language makes that initialization
    // happen once even when several threads arrive together.
    static const uint256 salt = GetRandHash();
    return salt;
}
} // namespace

CCoinsKeyHasher::CCoinsKeyHasher() : salt(CoinsKeySalt()) {}

bool CCoinsView::GetCoins(const uint256&, CCoins&) const { return false; }
bool CCoinsView::HaveCoins(const uint256&) const { return false; }
uint256 CCoinsView::GetBestBlock() const { return uint256(0); }
bool CCoinsView::BatchWrite(CCoinsMap&, const uint256&) { return false; }
bool CCoinsView::GetStats(CCoinsStats&) const { return false; }

bool CCoinsViewBacked::GetCoins(const uint256& txid, CCoins& coins) const { return base->GetCoins(txid, coins); }
bool CCoinsViewBacked::HaveCoins(const uint256& txid) const { return base->HaveCoins(txid); }
uint256 CCoinsViewBacked::GetBestBlock() const { return base->GetBestBlock(); }
bool CCoinsViewBacked::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) { return base->BatchWrite(mapCoins, hashBlock); }
bool CCoinsViewBacked::GetStats(CCoinsStats& stats) const { return base->GetStats(stats); }

CCoinsViewCache::CCoinsViewCache(CCoinsView* baseIn) : CCoinsViewBacked(baseIn), hasModifier(false), hashBlock(0) {}

CCoinsViewCache::~CCoinsViewCache()
{
    assert(!hasModifier);
}

CCoinsMap::iterator CCoinsViewCache::FetchCoins(const uint256& txid) const
{
    CCoinsMap::iterator it = cacheCoins.find(txid);
    if (it != cacheCoins.end())
        return it;
    // The record is read into a temporary first, so a miss or an exception from the view below
    // leaves no entry in the cache. The swap then moves the outputs in without copying them.
    CCoins tmp;
    if (!base->GetCoins(txid, tmp))
        return cacheCoins.end();
    CCoinsMap::iterator ret = cacheCoins.insert(std::make_pair(txid, CCoinsCacheEntry())).first;
    tmp.swap(ret->second.coins);
    if (ret->second.coins.IsPruned()) {
        // The view below holds it only as spent, so nothing of it needs to go down again.
        ret->second.flags = CCoinsCacheEntry::FRESH;
    }
    return ret;
}

bool CCoinsViewCache::GetCoins(const uint256& txid, CCoins& coins) const
{
    CCoinsMap::const_iterator it = FetchCoins(txid);
    if (it == cacheCoins.end())
        return false;
    coins = it->second.coins;
    return true;
}

const CCoins* CCoinsViewCache::AccessCoins(const uint256& txid) const
{
    CCoinsMap::const_iterator it = FetchCoins(txid);
    if (it == cacheCoins.end())
        return nullptr;
    return &it->second.coins;
}

bool CCoinsViewCache::HaveCoins(const uint256& txid) const
{
    CCoinsMap::const_iterator it = FetchCoins(txid);
    // An entry whose vout is empty stands for a spent transaction.
    return it != cacheCoins.end() && !it->second.coins.vout.empty();
}

CCoinsModifier CCoinsViewCache::ModifyCoins(const uint256& txid)
{
    assert(!hasModifier);
    // Inserting first does the lookup and the creation in one step; ret.second tells whether the
    // entry is new. An entry already cached is not read again and keeps its FRESH flag.
    std::pair<CCoinsMap::iterator, bool> ret = cacheCoins.insert(std::make_pair(txid, CCoinsCacheEntry()));
    if (ret.second) {
        bool fFound;
        try {
            fFound = base->GetCoins(txid, ret.first->second.coins);
        } catch (...) {
            // A failed read may have half filled the record; it must not stay cached as real.
            cacheCoins.erase(ret.first);
            throw;
        }
        if (!fFound) {
            // Nothing below: start from a cleared record that need never go down if it stays empty.
            ret.first->second.coins.Clear();
            ret.first->second.flags = CCoinsCacheEntry::FRESH;
        } else if (ret.first->second.coins.IsPruned()) {
            ret.first->second.flags = CCoinsCacheEntry::FRESH;
        }
    }
    // Set before the caller has changed anything, because later writes through the modifier are
    // not reported. A record opened but left as it was therefore still counts as dirty.
    ret.first->second.flags |= CCoinsCacheEntry::DIRTY;
    return CCoinsModifier(*this, ret.first);
}

uint256 CCoinsViewCache::GetBestBlock() const
{
    // Zero doubles as the "not known" mark, so if the view below also answers zero, the next call
    // asks it again.
    if (hashBlock == 0)
        hashBlock = base->GetBestBlock();
    return hashBlock;
}

void CCoinsViewCache::SetBestBlock(const uint256& hashBlockIn)
{
    hashBlock = hashBlockIn;
}

bool CCoinsViewCache::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlockIn)
{
    assert(!hasModifier);
    for (CCoinsMap::iterator it = mapCoins.begin(); it != mapCoins.end();) {
        // Entries that were only read are skipped here and dropped with the rest of the map.
        if (it->second.flags & CCoinsCacheEntry::DIRTY) {
            CCoinsMap::iterator itUs = cacheCoins.find(it->first);
            if (itUs == cacheCoins.end()) {
                if (!it->second.coins.IsPruned()) {
                    // A child can only hold a record this cache lacks if the child created it.
                    assert(it->second.flags & CCoinsCacheEntry::FRESH);
                    CCoinsCacheEntry& entry = cacheCoins[it->first];
                    entry.coins.swap(it->second.coins);
                    entry.flags = CCoinsCacheEntry::DIRTY | CCoinsCacheEntry::FRESH;
                }
            } else {
                if ((itUs->second.flags & CCoinsCacheEntry::FRESH) && it->second.coins.IsPruned()) {
                    // Created and spent above the view below: it never needs to go down.
                    cacheCoins.erase(itUs);
                } else {
                    // Swapping is enough, as the child's entry is erased right after. The child's
                    // FRESH flag is not copied, since it speaks of this cache and not of the view
                    // below it; this entry's own FRESH flag stays as it was.
                    itUs->second.coins.swap(it->second.coins);
                    itUs->second.flags |= CCoinsCacheEntry::DIRTY;
                }
            }
        }
        // erase returns the next iterator, which keeps the loop valid and frees the child's
        // entries as they are merged.
        it = mapCoins.erase(it);
    }
    hashBlock = hashBlockIn;
    return true;
}

bool CCoinsViewCache::Flush()
{
    bool fOk = base->BatchWrite(cacheCoins, hashBlock);
    // Also runs when the write failed, so the changes are gone by then and a second Flush cannot
    // retry them.
    cacheCoins.clear();
    return fOk;
}

unsigned int CCoinsViewCache::GetCacheSize() const
{
    return cacheCoins.size();
}

const CTxOut& CCoinsViewCache::GetOutputFor(const CTxIn& input) const
{
    const CCoins* coins = AccessCoins(input.prevout.hash);
    assert(coins && coins->IsAvailable(input.prevout.n));
    return coins->vout[input.prevout.n];
}

CAmount CCoinsViewCache::GetValueIn(const CTransaction& tx) const
{
    if (tx.IsCoinBase())
        return 0;
    CAmount nResult = 0;
    for (const CTxIn& txin : tx.vin)
        nResult += GetOutputFor(txin).nValue;
    return nResult;
}

bool CCoinsViewCache::HaveInputs(const CTransaction& tx) const
{
    if (tx.IsCoinBase())
        return true;
    // The lookups leave the records in the cache, so a following GetValueIn finds them in memory.
    // Nothing is spent here, so each input is judged on its own.
    for (const CTxIn& txin : tx.vin) {
        const COutPoint& prevout = txin.prevout;
        const CCoins* coins = AccessCoins(prevout.hash);
        if (!coins || !coins->IsAvailable(prevout.n))
            return false;
    }
    return true;
}

double CCoinsViewCache::GetPriority(const CTransaction& tx, int nHeight) const
{
    if (tx.IsCoinBase() || tx.IsCoinStake())
        return 0.0;
    double dResult = 0.0;
    for (const CTxIn& txin : tx.vin) {
        const CCoins* coins = AccessCoins(txin.prevout.hash);
        assert(coins);
        if (!coins->IsAvailable(txin.prevout.n))
            continue;
        // Outputs confirmed at nHeight or above add nothing, which keeps the age positive. A value
        // of 5000 confirmed at height 100 adds 5000 * 10 = 50000 at height 110.
        if (coins->nHeight < nHeight) {
            // value * age can pass 2^63 for a large old output; the exact product is rounded once.
            const __int128 nProduct = (__int128)coins->vout[txin.prevout.n].nValue * ((int64_t)nHeight - coins->nHeight);
            dResult += (double)nProduct;
        }
    }
    return tx.ComputePriority(dResult);
}

CCoinsModifier::CCoinsModifier(CCoinsViewCache& cacheIn, CCoinsMap::iterator itIn) : cache(cacheIn), it(itIn)
{
    assert(!cache.hasModifier);
    // Held until the destructor runs; meanwhile ModifyCoins and BatchWrite on this cache stop at
    // their assertions.
    cache.hasModifier = true;
}

CCoinsModifier::~CCoinsModifier()
{
    assert(cache.hasModifier);
    cache.hasModifier = false;
    // The holder may have nulled outputs directly, so the tail is trimmed again here; HaveCoins
    // depends on it, as it tests only for an empty vout.
    it->second.coins.Cleanup();
    // A record without FRESH must stay even when pruned, because its dirty entry is what tells the
    // view below that the coins were spent.
    if ((it->second.flags & CCoinsCacheEntry::FRESH) && it->second.coins.IsPruned()) {
        cache.cacheCoins.erase(it);
    }
}
