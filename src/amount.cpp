#include "amount.h"

#include "tinyformat.h"

CFeeRate::CFeeRate(const CAmount& nFeePaid, size_t nSize)
{
    if (nSize > 0)
        nSatoshisPerK = nFeePaid * 1000 / (CAmount)nSize;
    else
        nSatoshisPerK = 0;
}

CAmount CFeeRate::GetFee(size_t nSize) const
{
    CAmount nFee = nSatoshisPerK * (CAmount)nSize / 1000;
    // A positive rate never yields a free transaction, however small.
    if (nFee == 0 && nSatoshisPerK > 0) nFee = nSatoshisPerK;
    return nFee;
}

std::string CFeeRate::ToString() const
{
    return strprintf("%d.%08d TLX/kB", nSatoshisPerK / COIN, nSatoshisPerK % COIN);
}
