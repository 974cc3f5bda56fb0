#ifndef TOLVA_AMOUNT_H
#define TOLVA_AMOUNT_H

#include "serialize.h"

#include <cstdint>
#include <string>

/** Count of quibs, the smallest unit of the coin. Range checks belong to the chain parameters. */
typedef int64_t CAmount;

static const CAmount COIN = 100000000;
static const CAmount CENT = 1000000;

/**
 * A fee in quibs per 1,000 bytes of transaction. Fee, size and rate are non-negative in every
 * use. Rates compare by their one field.
 */
class CFeeRate
{
private:
    CAmount nQuibsPerK; // quibs per 1,000 bytes

public:
    CFeeRate() : nQuibsPerK(0) {}
    explicit CFeeRate(const CAmount& nFeePerK) : nQuibsPerK(nFeePerK) {}
    /** The rate of nFeePaid over nSize bytes: fee * 1000 / size, or 0 for size 0. */
    CFeeRate(const CAmount& nFeePaid, size_t nSize);

    /** Fee for nSize bytes, rounded down; at least the rate itself when the rate is positive. */
    CAmount GetFee(size_t nSize) const;
    /** Fee for 1,000 bytes. */
    CAmount GetFeePerK() const { return GetFee(1000); }

    friend bool operator<(const CFeeRate& a, const CFeeRate& b) { return a.nQuibsPerK < b.nQuibsPerK; }
    friend bool operator>(const CFeeRate& a, const CFeeRate& b) { return a.nQuibsPerK > b.nQuibsPerK; }
    friend bool operator==(const CFeeRate& a, const CFeeRate& b) { return a.nQuibsPerK == b.nQuibsPerK; }
    friend bool operator!=(const CFeeRate& a, const CFeeRate& b) { return a.nQuibsPerK != b.nQuibsPerK; }
    friend bool operator<=(const CFeeRate& a, const CFeeRate& b) { return a.nQuibsPerK <= b.nQuibsPerK; }
    friend bool operator>=(const CFeeRate& a, const CFeeRate& b) { return a.nQuibsPerK >= b.nQuibsPerK; }

    /** "%d.%08d TLX/kB" of the rate. */
    std::string ToString() const;

    /** The signed 64-bit rate, 8 bytes little-endian (the fee-estimate file). */
    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nQuibsPerK);
    }
};

#endif // TOLVA_AMOUNT_H
