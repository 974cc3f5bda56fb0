/*
 * Keeps a probabilistic set of byte strings: an insert sets nHashFuncs bits of vData, and a lookup
 * succeeds when all of a key's bits are set, so other keys may match by chance. Outpoints and
 * hashes are turned into bytes first, so both kinds end in the vector overloads and Hash.
 * IsRelevantAndUpdate runs a transaction through these lookups and may insert outpoints, so its
 * answers depend on the transactions tested before. fFull and fEmpty are shortcuts over the bits,
 * and UpdateEmptyFull must recompute them after vData is read from a stream.
 */
#include "bloom.h"

#include "hash.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "script/standard.h"
#include "streams.h"

#include <algorithm>
#include <cmath>

// -1 / (ln 2)^2 and ln 2: the optimal bit count and function count of a bloom filter.
static const double LN2SQUARED_NEG_INV = -2.0813689810056077;
static const double LN2 = 0.6931471805599453;
// The seed step between hash functions (BIP37).
static const unsigned int HASH_SEED_MULTIPLIER = 0xFBA4C795;

CBloomFilter::CBloomFilter() : fFull(true), fEmpty(false), nHashFuncs(0), nTweak(0), nFlags(0)
{
}

// For 10 elements at a rate of 0.001, dBits is about 143.8, cut to 143 bits and then 17 bytes.
// Those 136 bits give 136 / 10 = 13 in integer division, and 13 * ln 2 is about 9.01, so 9 hash
// functions.
CBloomFilter::CBloomFilter(unsigned int nElements, double nFPRate, unsigned int nTweakIn, unsigned char nFlagsIn)
    : fFull(false), fEmpty(false), nHashFuncs(0), nTweak(nTweakIn), nFlags(nFlagsIn)
{
    // Capped in floating point first: a huge or negative count has no unsigned 32-bit value.
    const double dBits = LN2SQUARED_NEG_INV * nElements * std::log(nFPRate);
    unsigned int nBytes;
    // The negated test also sends NaN here, which the logarithm of a negative rate gives.
    if (!(dBits > 0))
        nBytes = 0;
    else if (dBits > MAX_BLOOM_FILTER_SIZE * 8.0)
        nBytes = MAX_BLOOM_FILTER_SIZE;
    else
        nBytes = std::min((unsigned int)dBits, MAX_BLOOM_FILTER_SIZE * 8) / 8;
    vData.assign(nBytes, 0);
    nHashFuncs = std::min((unsigned int)((vData.size() * 8 / nElements) * LN2), MAX_HASH_FUNCS);
}

unsigned int CBloomFilter::Hash(unsigned int nHashNum, const std::vector<unsigned char>& vDataToHash) const
{
    // The seed wraps modulo 2^32, and function 0 uses nTweak itself. An empty vData would make the
    // modulus zero, so callers test for that first.
    return MurmurHash3(nHashNum * HASH_SEED_MULTIPLIER + nTweak, vDataToHash) % (vData.size() * 8);
}

void CBloomFilter::insert(const std::vector<unsigned char>& vKey)
{
    // A filter without bytes only arises unchecked from a peer; it has no bit to set.
    if (fFull || vData.empty())
        return;
    for (unsigned int i = 0; i < nHashFuncs; i++) {
        // Bit index 77 is bit 5 (77 & 7) of byte 9 (77 >> 3).
        unsigned int nIndex = Hash(i, vKey);
        vData[nIndex >> 3] |= (1 << (7 & nIndex));
    }
    // Left true, fEmpty would make contains fail before it looks at the bits. fFull may lag
    // behind, since a key passes every bit test once all bits are set.
    fEmpty = false;
}

void CBloomFilter::insert(const COutPoint& outpoint)
{
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << outpoint;
    std::vector<unsigned char> data(stream.begin(), stream.end());
    insert(data);
}

void CBloomFilter::insert(const uint256& hash)
{
    std::vector<unsigned char> data(hash.begin(), hash.end());
    insert(data);
}

bool CBloomFilter::contains(const std::vector<unsigned char>& vKey) const
{
    // Tested before fEmpty because a filter without bytes can have both flags set.
    if (fFull)
        return true;
    if (fEmpty)
        return false;
    // As UpdateEmptyFull would decide: no bytes match everything.
    if (vData.empty())
        return true;
    for (unsigned int i = 0; i < nHashFuncs; i++) {
        unsigned int nIndex = Hash(i, vKey);
        if (!(vData[nIndex >> 3] & (1 << (7 & nIndex))))
            return false;
    }
    return true;
}

bool CBloomFilter::contains(const COutPoint& outpoint) const
{
    // Must serialize exactly as insert does, or an inserted outpoint would hash to other bits.
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << outpoint;
    std::vector<unsigned char> data(stream.begin(), stream.end());
    return contains(data);
}

bool CBloomFilter::contains(const uint256& hash) const
{
    std::vector<unsigned char> data(hash.begin(), hash.end());
    return contains(data);
}

void CBloomFilter::clear()
{
    vData.assign(vData.size(), 0);
    fFull = false;
    fEmpty = true;
}

bool CBloomFilter::IsWithinSizeConstraints() const
{
    return vData.size() <= MAX_BLOOM_FILTER_SIZE && nHashFuncs <= MAX_HASH_FUNCS;
}

bool CBloomFilter::IsRelevantAndUpdate(const CTransaction& tx)
{
    if (fFull)
        return true;
    if (fEmpty)
        return false;

    bool fFound = false;
    const uint256& hash = tx.GetHash();
    // A match does not return yet: the outputs must still be scanned so that their outpoints can
    // be inserted.
    if (contains(hash))
        fFound = true;

    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        // Any data push of the output script may be the owner's key, key hash or script hash.
        CScript::const_iterator pc = txout.scriptPubKey.begin();
        std::vector<unsigned char> data;
        while (pc < txout.scriptPubKey.end()) {
            opcodetype opcode;
            if (!txout.scriptPubKey.GetOp(pc, opcode, data))
                break;
            // Empty data is skipped, so opcodes that push no bytes cannot match.
            if (data.size() != 0 && contains(data)) {
                fFound = true;
                const unsigned char nMode = nFlags & BLOOM_UPDATE_MASK;
                if (nMode == BLOOM_UPDATE_ALL) {
                    insert(COutPoint(hash, i));
                } else if (nMode == BLOOM_UPDATE_P2PUBKEY_ONLY) {
                    // Spending these two types pushes signatures but no key or key hash, so only
                    // the outpoint can reveal the spend.
                    txnouttype type;
                    std::vector<std::vector<unsigned char> > vSolutions;
                    if (Solver(txout.scriptPubKey, type, vSolutions) &&
                        (type == TXOUT_PUBKEY || type == TXOUT_MULTISIG))
                        insert(COutPoint(hash, i));
                }
                // One matching push settles this output; the scan goes on with the next one.
                break;
            }
        }
    }

    // Inputs never insert anything, so they need no look once something has matched.
    if (fFound)
        return true;

    for (const CTxIn& txin : tx.vin) {
        if (contains(txin.prevout))
            return true;
        CScript::const_iterator pc = txin.scriptSig.begin();
        std::vector<unsigned char> data;
        while (pc < txin.scriptSig.end()) {
            opcodetype opcode;
            if (!txin.scriptSig.GetOp(pc, opcode, data))
                break;
            if (data.size() != 0 && contains(data))
                return true;
        }
    }

    return false;
}

void CBloomFilter::UpdateEmptyFull()
{
    bool full = true;
    bool empty = true;
    for (unsigned int i = 0; i < vData.size(); i++) {
        full &= vData[i] == 0xff;
        empty &= vData[i] == 0;
    }
    fFull = full;
    fEmpty = empty;
}
