#ifndef TOLVA_PRIMITIVES_TRANSACTION_H
#define TOLVA_PRIMITIVES_TRANSACTION_H

#include "amount.h"
#include "script/script.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class CTransaction;

/** A reference to one output of an earlier transaction: its id and the output's index. */
class COutPoint
{
public:
    uint256 hash;
    uint32_t n;

    COutPoint() { SetNull(); }
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(hash);
        READWRITE(n);
    }

    void SetNull()
    {
        hash = uint256();
        n = std::numeric_limits<uint32_t>::max();
    }
    bool IsNull() const { return hash == 0 && n == std::numeric_limits<uint32_t>::max(); }

    /**
     * Whether this outpoint names the masternode reward of coin stake tx: its last output, when
     * that pays a script other than the stake output's (the second output).
     */
    bool IsMasternodeReward(const CTransaction* tx) const;

    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        return a.hash < b.hash || (a.hash == b.hash && a.n < b.n);
    }
    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }

    /** Double SHA-256 of the 32 hash bytes followed by n as 4 little-endian bytes. */
    uint256 GetHash() const;

    /** "COutPoint(<64 hex digits>, <n>)". */
    std::string ToString() const;
    /** "<64 hex digits>-<n>". */
    std::string ToStringShort() const;
};

/**
 * A transaction input: the output it spends, the signature script and the sequence number.
 * prevPubKey is a memory-only companion (the output script being spent, where a service fills
 * it in): it is never serialized, hashed or compared, and may be written on a built transaction.
 */
class CTxIn
{
public:
    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence;
    mutable CScript prevPubKey;

    CTxIn() { nSequence = std::numeric_limits<uint32_t>::max(); }
    explicit CTxIn(COutPoint prevoutIn, CScript scriptSigIn = CScript(),
                   uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max());
    CTxIn(uint256 hashPrevTx, uint32_t nOut, CScript scriptSigIn = CScript(),
          uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max());

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(prevout);
        READWRITE(scriptSig);
        READWRITE(nSequence);
    }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    std::string ToString() const;
};

/**
 * A transaction output: an amount and the script that locks it. nRounds is a memory-only count
 * kept by the mixing code (-10 until it knows better); it is never serialized or hashed and may
 * be written on a built transaction.
 */
class CTxOut
{
public:
    CAmount nValue;
    CScript scriptPubKey;
    mutable int nRounds;

    CTxOut() { SetNull(); }
    CTxOut(const CAmount& nValueIn, CScript scriptPubKeyIn);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nValue);
        READWRITE(scriptPubKey);
    }

    void SetNull()
    {
        nValue = -1;
        scriptPubKey.clear();
        nRounds = -10;
    }
    bool IsNull() const { return nValue == -1; }

    /**
     * Whether spending the output would cost more than a third of its value at the fee rate:
     * three times the fee for its serialized size plus 148 bytes of spending input exceeds it.
     */
    bool IsDust(const CFeeRate& feeRate) const;

    /** Value 0 and an empty script: the marker that opens a coin stake's outputs. */
    bool IsEmpty() const { return nValue == 0 && scriptPubKey.empty(); }

    /** Double SHA-256 of the serialized output. */
    uint256 GetHash() const;

    friend bool operator==(const CTxOut& a, const CTxOut& b)
    {
        return a.nValue == b.nValue && a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    std::string ToString() const;
};

struct CMutableTransaction;

/**
 * An immutable transaction. Its id is computed once, when it is built from a
 * CMutableTransaction or read from a stream; copies carry the id and never rehash. Only the
 * memory-only fields of its inputs and outputs may change after that.
 */
class CTransaction
{
private:
    /** Cached id; kept in step with the fields by every way of building a transaction. */
    const uint256 hash;
    void UpdateHash() const;

public:
    static const int32_t CURRENT_VERSION = 1;

    // The fields are const so that the cached id cannot go stale; the serialization routine
    // and assignment are the only writers.
    const int32_t nVersion;
    const std::vector<CTxIn> vin;
    const std::vector<CTxOut> vout;
    const uint32_t nLockTime;

    /** Version 1, no inputs or outputs, lock time 0, zero id. */
    CTransaction();
    CTransaction(const CMutableTransaction& tx);
    CTransaction(const CTransaction& tx) = default;

    CTransaction& operator=(const CTransaction& tx);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(*const_cast<int32_t*>(&this->nVersion));
        READWRITE(*const_cast<std::vector<CTxIn>*>(&vin));
        READWRITE(*const_cast<std::vector<CTxOut>*>(&vout));
        READWRITE(*const_cast<uint32_t*>(&nLockTime));
        if (ser_action.ForRead())
            UpdateHash();
    }

    const uint256& GetHash() const { return hash; }

    /**
     * Sum of the output values. Throws std::runtime_error when an output is negative or the
     * sum passes the int64 maximum; the money-range check itself is the caller's.
     */
    CAmount GetValueOut() const;

    /**
     * The size that priority is judged by: the serialized size (or nTxSize when non-zero) less,
     * for each input, 41 bytes plus its signature script up to 110 bytes, while that leaves a
     * positive size.
     */
    unsigned int CalculateModifiedSize(unsigned int nTxSize = 0) const;

    /** dPriorityInputs divided by the modified size; 0 when that size is 0. */
    double ComputePriority(double dPriorityInputs, unsigned int nTxSize = 0) const;

    /** Exactly one input, spending the null outpoint. */
    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull(); }

    /** A real first input, at least two outputs, and an empty first output. */
    bool IsCoinStake() const;

    friend bool operator==(const CTransaction& a, const CTransaction& b) { return a.hash == b.hash; }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return a.hash != b.hash; }

    std::string ToString() const;
};

/** A transaction under construction: plain fields, no cached id. */
struct CMutableTransaction {
    int32_t nVersion;
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    uint32_t nLockTime;

    CMutableTransaction();
    CMutableTransaction(const CTransaction& tx);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(this->nVersion);
        READWRITE(vin);
        READWRITE(vout);
        READWRITE(nLockTime);
    }

    /** The id this transaction would have; computed on every call. */
    uint256 GetHash() const;

    friend bool operator==(const CMutableTransaction& a, const CMutableTransaction& b)
    {
        return a.GetHash() == b.GetHash();
    }
    friend bool operator!=(const CMutableTransaction& a, const CMutableTransaction& b) { return !(a == b); }

    std::string ToString() const;
};

#endif // TOLVA_PRIMITIVES_TRANSACTION_H
