#ifndef TOLVA_ECCRYPTOVERIFY_H
#define TOLVA_ECCRYPTOVERIFY_H

/**
 * Range checks on secp256k1 secrets and signature values, done without any curve library so the
 * script interpreter can apply them cheaply. All inputs are big-endian; leading zero bytes do not count.
 */
namespace eccrypto
{
/** True when the 32 bytes at vch are a usable secret: 1 <= value <= n - 1. */
bool Check(const unsigned char* vch);

/**
 * True when the len big-endian bytes at vch are a usable signature value r or s: non-zero and at most
 * n - 1, or at most (n - 1) / 2 when fHalf is set (the low-S rule). len may be 0 (never acceptable).
 */
bool CheckSignatureElement(const unsigned char* vch, int len, bool fHalf);

} // namespace eccrypto

#endif // TOLVA_ECCRYPTOVERIFY_H
