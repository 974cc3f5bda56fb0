#include "ecdsa_der.h"

#include "eccryptoverify.h"

#include <cstdint>
#include <cstring>

namespace
{
/**
 * Reads the length at vch[nPos] (vch holds nEnd bytes) and moves nPos past it. fIndefinite is set
 * for the form 0x80. A long-form value too big for size_t is refused: it runs past any input.
 */
bool ReadLength(const unsigned char* vch, size_t nEnd, size_t& nPos, size_t& nValue, bool& fIndefinite)
{
    if (nPos >= nEnd) return false;
    const unsigned char chFirst = vch[nPos++];
    fIndefinite = false;
    nValue = 0;
    if (chFirst < 0x80) {
        nValue = chFirst;
        return true;
    }
    if (chFirst == 0x80) {
        fIndefinite = true;
        return true;
    }
    if (chFirst == 0xFF) return false;
    const size_t nBytes = chFirst & 0x7F;
    if (nEnd - nPos < nBytes) return false;
    for (size_t i = 0; i < nBytes; i++) {
        if (nValue > (SIZE_MAX >> 8)) return false;
        nValue = (nValue << 8) | vch[nPos++];
    }
    return true;
}

/** Reads one non-negative INTEGER of at most 32 value bytes into vchOut (right-aligned). */
bool ReadInteger(const unsigned char* vch, size_t nEnd, size_t& nPos, unsigned char vchOut[32])
{
    if (nPos >= nEnd || vch[nPos] != 0x02) return false;
    nPos++;
    size_t nLen = 0;
    bool fIndefinite = false;
    if (!ReadLength(vch, nEnd, nPos, nLen, fIndefinite)) return false;
    if (fIndefinite || nLen == 0 || nLen > nEnd - nPos) return false;
    const unsigned char* pValue = vch + nPos;
    nPos += nLen;
    if (pValue[0] & 0x80) return false;
    while (nLen > 0 && *pValue == 0) {
        pValue++;
        nLen--;
    }
    if (nLen > 32) return false;
    std::memset(vchOut, 0, 32);
    if (nLen > 0) std::memcpy(vchOut + (32 - nLen), pValue, nLen);
    return true;
}

} // namespace

bool ReadTolerantDERSignature(const unsigned char* vchSig, size_t nLen, unsigned char vchR[32], unsigned char vchS[32])
{
    if (nLen == 0 || vchSig[0] != 0x30) return false;
    size_t nPos = 1;
    size_t nSeqLen = 0;
    bool fIndefinite = false;
    if (!ReadLength(vchSig, nLen, nPos, nSeqLen, fIndefinite)) return false;
    size_t nEnd = nLen;
    if (!fIndefinite) {
        if (nSeqLen > nLen - nPos) return false;
        nEnd = nPos + nSeqLen;
    }
    if (!ReadInteger(vchSig, nEnd, nPos, vchR)) return false;
    if (!ReadInteger(vchSig, nEnd, nPos, vchS)) return false;
    if (fIndefinite) {
        if (nEnd - nPos < 2 || vchSig[nPos] != 0x00 || vchSig[nPos + 1] != 0x00) return false;
    } else if (nPos != nEnd) {
        return false;
    }
    return eccrypto::CheckSignatureElement(vchR, 32, false) && eccrypto::CheckSignatureElement(vchS, 32, false);
}
