#include "amount.h"

#include "tinyformat.h"

#include <limits>

namespace {
// Products of a rate and a size are formed in 128 bits and clamped to 64: no size or rate, however
// absurd, can wrap into a small or negative fee.
CAmount ClampedQuotient(__int128 nProduct, __int128 nDivisor)
{
    const __int128 nQuotient = nProduct / nDivisor;
    if (nQuotient > (__int128)std::numeric_limits<CAmount>::max())
        return std::numeric_limits<CAmount>::max();
    if (nQuotient < (__int128)std::numeric_limits<CAmount>::min())
        return std::numeric_limits<CAmount>::min();
    return (CAmount)nQuotient;
}
} // namespace

CFeeRate::CFeeRate(const CAmount& nFeePaid, size_t nSize)
{
    if (nSize > 0)
        nQuibsPerK = ClampedQuotient((__int128)nFeePaid * 1000, (__int128)nSize);
    else
        nQuibsPerK = 0;
}

CAmount CFeeRate::GetFee(size_t nSize) const
{
    CAmount nFee = ClampedQuotient((__int128)nQuibsPerK * (__int128)nSize, 1000);
    // A positive rate never yields a free transaction, however small.
    if (nFee == 0 && nQuibsPerK > 0) nFee = nQuibsPerK;
    return nFee;
}

std::string CFeeRate::ToString() const
{
    return strprintf("%d.%08d TLX/kB", nQuibsPerK / COIN, nQuibsPerK % COIN);
}
