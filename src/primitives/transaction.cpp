/*
 * Gives transactions and their parts their ids, text forms and derived figures such as total
 * output, priority and dust. A transaction is assembled as a CMutableTransaction, which hashes
 * itself on each request, and then converted to a CTransaction, which hashes once and keeps the id
 * beside its const fields. Both serialize the same fields in the same order, so the id survives
 * conversion either way. The coin stake test here also underlies the block code's choice between
 * proof of work and proof of stake.
 */
#include "primitives/transaction.h"

#include "hash.h"
#include "tinyformat.h"
#include "utilstrencodings.h"
#include "version.h"

#include <algorithm>
#include <stdexcept>

// Only the index n is examined, so the caller must pass the transaction that this outpoint's hash
// names. With exactly two outputs, n = 1 is compared with itself and the answer is false; a reward
// needs a third output.
bool COutPoint::IsMasternodeReward(const CTransaction* tx) const
{
    if (!tx->IsCoinStake())
        return false;
    // A coin stake has at least two outputs, so the last index and the stake output exist.
    if (n != tx->vout.size() - 1)
        return false;
    return tx->vout[n].scriptPubKey != tx->vout[1].scriptPubKey;
}

uint256 COutPoint::GetHash() const
{
    return SerializeHash(*this);
}

std::string COutPoint::ToString() const
{
    return strprintf("COutPoint(%s, %u)", hash.ToString(), n);
}

std::string COutPoint::ToStringShort() const
{
    return strprintf("%s-%u", hash.ToString(), n);
}

CTxIn::CTxIn(COutPoint prevoutIn, CScript scriptSigIn, uint32_t nSequenceIn)
    : prevout(prevoutIn), scriptSig(scriptSigIn), nSequence(nSequenceIn)
{
}

CTxIn::CTxIn(uint256 hashPrevTx, uint32_t nOut, CScript scriptSigIn, uint32_t nSequenceIn)
    : prevout(COutPoint(hashPrevTx, nOut)), scriptSig(scriptSigIn), nSequence(nSequenceIn)
{
}

std::string CTxIn::ToString() const
{
    std::string str;
    str += "CTxIn(";
    str += prevout.ToString();
    // A coinbase script may hold arbitrary bytes, so it is shown as hex rather than decoded as
    // script.
    if (prevout.IsNull())
        str += strprintf(", coinbase %s", HexStr(scriptSig));
    else
        str += strprintf(", scriptSig=%s", scriptSig.ToString().substr(0, 24));
    if (nSequence != std::numeric_limits<uint32_t>::max())
        str += strprintf(", nSequence=%u", nSequence);
    str += ")";
    return str;
}

CTxOut::CTxOut(const CAmount& nValueIn, CScript scriptPubKeyIn)
    : nValue(nValueIn), scriptPubKey(scriptPubKeyIn), nRounds(-10)
{
}

uint256 CTxOut::GetHash() const
{
    return SerializeHash(*this);
}

std::string CTxOut::ToString() const
{
    return strprintf("CTxOut(nValue=%d.%08d, scriptPubKey=%s)", nValue / COIN, nValue % COIN,
                     scriptPubKey.ToString().substr(0, 30));
}

CMutableTransaction::CMutableTransaction() : nVersion(CTransaction::CURRENT_VERSION), nLockTime(0) {}

CMutableTransaction::CMutableTransaction(const CTransaction& tx)
    : nVersion(tx.nVersion), vin(tx.vin), vout(tx.vout), nLockTime(tx.nLockTime)
{
}

uint256 CMutableTransaction::GetHash() const
{
    return SerializeHash(*this);
}

std::string CMutableTransaction::ToString() const
{
    std::string str;
    str += strprintf("CMutableTransaction(ver=%d, vin.size=%u, vout.size=%u, nLockTime=%u)\n", nVersion,
                     vin.size(), vout.size(), nLockTime);
    for (const CTxIn& txin : vin)
        str += "    " + txin.ToString() + "\n";
    for (const CTxOut& txout : vout)
        str += "    " + txout.ToString() + "\n";
    return str;
}

void CTransaction::UpdateHash() const
{
    *const_cast<uint256*>(&hash) = SerializeHash(*this);
}

CTransaction::CTransaction() : hash(), nVersion(CTransaction::CURRENT_VERSION), vin(), vout(), nLockTime(0) {}

CTransaction::CTransaction(const CMutableTransaction& tx)
    : nVersion(tx.nVersion), vin(tx.vin), vout(tx.vout), nLockTime(tx.nLockTime)
{
    // Runs in the body because the hash covers all four fields, which must be in place first. The
    // id itself is not serialized, so its earlier value has no effect.
    UpdateHash();
}

CTransaction& CTransaction::operator=(const CTransaction& tx)
{
    *const_cast<int32_t*>(&nVersion) = tx.nVersion;
    *const_cast<std::vector<CTxIn>*>(&vin) = tx.vin;
    *const_cast<std::vector<CTxOut>*>(&vout) = tx.vout;
    *const_cast<uint32_t*>(&nLockTime) = tx.nLockTime;
    *const_cast<uint256*>(&hash) = tx.hash;
    return *this;
}

CAmount CTransaction::GetValueOut() const
{
    CAmount nValueOut = 0;
    for (const CTxOut& txout : vout) {
        // Rejecting negatives first keeps the subtraction in the next test from overflowing. With
        // a running sum 5 below the maximum, an output of 5 still fits and one of 6 throws.
        if (txout.nValue < 0)
            throw std::runtime_error("CTransaction::GetValueOut() : value out of range : less than 0");
        // Both terms are non-negative here, so comparing against the maximum avoids the
        // overflow itself.
        if (txout.nValue > std::numeric_limits<CAmount>::max() - nValueOut)
            throw std::runtime_error("CTransaction::GetValueOut() : value out of range : wraps the int64_t boundary");
        nValueOut += txout.nValue;
    }
    return nValueOut;
}

unsigned int CTransaction::CalculateModifiedSize(unsigned int nTxSize) const
{
    // Inputs are not penalised for their signature scripts (up to a typical pay-to-key-hash
    // signature), so that spending many outputs keeps a fair priority.
    if (nTxSize == 0)
        nTxSize = ::GetSerializeSize(*this, SERTYPE_NETWORK, PROTOCOL_VERSION);
    for (const CTxIn& txin : vin) {
        unsigned int offset = 41U + std::min(110U, static_cast<unsigned int>(txin.scriptSig.size()));
        // An input whose offset would use up the whole size is skipped, as the unsigned
        // subtraction would otherwise reach zero or wrap. A 226-byte transaction with one 107-byte
        // signature script drops by 148 to 78; at 100 bytes it would stay 100.
        if (nTxSize > offset)
            nTxSize -= offset;
    }
    return nTxSize;
}

double CTransaction::ComputePriority(double dPriorityInputs, unsigned int nTxSize) const
{
    // nTxSize enters as the raw size, or 0 to have it measured, and from here on holds the
    // modified size.
    nTxSize = CalculateModifiedSize(nTxSize);
    if (nTxSize == 0)
        return 0.0;
    return dPriorityInputs / nTxSize;
}

bool CTransaction::IsCoinStake() const
{
    // The emptiness and size tests come before the indexing they protect. Requiring a non-null
    // first input keeps this apart from IsCoinBase, so no transaction is both. Callers rely on the
    // two-output minimum to read vout[1] unchecked.
    return !vin.empty() && !vin[0].prevout.IsNull() && vout.size() >= 2 && vout[0].IsEmpty();
}

std::string CTransaction::ToString() const
{
    std::string str;
    str += strprintf("CTransaction(hash=%s, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%u)\n",
                     GetHash().ToString().substr(0, 10), nVersion, vin.size(), vout.size(), nLockTime);
    for (const CTxIn& txin : vin)
        str += "    " + txin.ToString() + "\n";
    for (const CTxOut& txout : vout)
        str += "    " + txout.ToString() + "\n";
    return str;
}

bool CTxOut::IsDust(const CFeeRate& feeRate) const
{
    // For a 34-byte output the size is 34 + 148 = 182. At 10,000 per 1,000 bytes the fee is 1,820,
    // so a value of 5,459 is dust and 5,460 is not.
    const size_t nSize = ::GetSerializeSize(*this, SER_DISK, 0) + 148;
    return nValue < 3 * feeRate.GetFee(nSize);
}
