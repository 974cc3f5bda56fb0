/*
 * Carries out the larger operations of the fixed-width integers: shifts, multiplication, division,
 * comparison, hex text, the compact form and the table hash. Arithmetic walks the 32-bit words and
 * uses 64-bit intermediates to pass carries upward; whatever leaves the top word is dropped. Hex
 * conversion works on the raw bytes instead and relies on their little-endian order. SetCompact
 * and GetCompact are built on the shifts and bits().
 */
#include "uint256.h"

#include <cassert>

namespace {

// Local to this layer: the util string helpers sit above the crypto library.
signed char HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A fixed list, so the answer does not change with the locale as isspace can.
bool IsHexSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator<<=(unsigned int shift)
{
    // The words are rebuilt by OR-ing into zeroed storage, so the old value has to be read from a
    // copy.
    base_uint<BITS> a(*this);
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;
    int k = shift / 32;
    shift = shift % 32;
    for (int i = 0; i < WIDTH; i++) {
        // Each word lands in up to two words. For a shift of 40, k is 1 and 8 bits remain: word 0
        // goes to word 1 shifted by 8, and its top 8 bits go to word 2. With no bits remaining the
        // spill is skipped, as shifting by 32 is undefined.
        if (i + k + 1 < WIDTH && shift != 0)
            pn[i + k + 1] |= (a.pn[i] >> (32 - shift));
        if (i + k < WIDTH)
            pn[i + k] |= (a.pn[i] << shift);
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator>>=(unsigned int shift)
{
    base_uint<BITS> a(*this);
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;
    int k = shift / 32;
    shift = shift % 32;
    for (int i = 0; i < WIDTH; i++) {
        // i and k are signed, so a target below word 0 shows up as a negative index and its bits
        // are dropped.
        if (i - k - 1 >= 0 && shift != 0)
            pn[i - k - 1] |= (a.pn[i] << (32 - shift));
        if (i - k >= 0)
            pn[i - k] |= (a.pn[i] >> shift);
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(uint32_t b32)
{
    uint64_t carry = 0;
    for (int i = 0; i < WIDTH; i++) {
        uint64_t n = carry + (uint64_t)b32 * pn[i];
        pn[i] = (uint32_t)n;
        carry = n >> 32;
    }
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator*=(const base_uint& b)
{
    // The product is gathered apart from both operands, so x *= x works.
    base_uint<BITS> a;
    for (int j = 0; j < WIDTH; j++) {
        uint64_t carry = 0;
        for (int i = 0; i + j < WIDTH; i++) {
            // This cannot overflow: the largest product plus two largest 32-bit values is exactly
            // 2^64 - 1.
            uint64_t n = carry + a.pn[i + j] + (uint64_t)pn[j] * b.pn[i];
            a.pn[i + j] = (uint32_t)n;
            carry = n >> 32;
        }
    }
    *this = a;
    return *this;
}

template <unsigned int BITS>
base_uint<BITS>& base_uint<BITS>::operator/=(const base_uint& b)
{
    // Long division one 32-bit digit at a time (Knuth's algorithm D): each quotient digit is
    // estimated from the leading digits of the normalised remainder and divisor, and is at
    // most two too large, so the bit-serial loop's 256 steps become at most WIDTH.
    int n = WIDTH; // divisor digits
    while (n > 0 && b.pn[n - 1] == 0)
        n--;
    int m = WIDTH; // dividend digits
    while (m > 0 && pn[m - 1] == 0)
        m--;
    if (n == 0) {
        *this = 0;
        throw uint_error("Division by zero");
    }
    // A dividend smaller than the divisor gives 0. Past this point m >= n, which the digit loop
    // below needs for its starting index.
    if (m < n || (m == n && CompareTo(b) < 0)) {
        *this = 0;
        return *this;
    }

    uint32_t q[WIDTH] = {};
    if (n == 1) {
        // A one-digit divisor (every retarget's): plain short division.
        const uint64_t d = b.pn[0];
        uint64_t r = 0;
        for (int i = m - 1; i >= 0; i--) {
            // r is less than d, so the quotient of this step always fits one 32-bit digit.
            const uint64_t cur = (r << 32) | pn[i];
            q[i] = (uint32_t)(cur / d);
            r = cur % d;
        }
    } else {
        // Normalise: shift both so the divisor's top digit has its high bit set.
        const int s = __builtin_clz(b.pn[n - 1]);
        uint32_t v[WIDTH];
        // One digit longer than the dividend, to hold the bits that normalising shifts out of its
        // top.
        uint32_t u[WIDTH + 1];
        for (int i = n - 1; i > 0; i--)
            v[i] = s ? (b.pn[i] << s) | (b.pn[i - 1] >> (32 - s)) : b.pn[i];
        v[0] = b.pn[0] << s;
        u[m] = s ? pn[m - 1] >> (32 - s) : 0;
        for (int i = m - 1; i > 0; i--)
            u[i] = s ? (pn[i] << s) | (pn[i - 1] >> (32 - s)) : pn[i];
        u[0] = pn[0] << s;

        for (int j = m - n; j >= 0; j--) {
            const uint64_t num = ((uint64_t)u[j + n] << 32) | u[j + n - 1];
            uint64_t qhat = num / v[n - 1];
            uint64_t rhat = num % v[n - 1];
            // The second divisor digit refines the estimate. Once rhat reaches 2^32 the test can
            // no longer succeed, and rhat << 32 would overflow, so the loop stops.
            while (qhat >= (1ULL << 32) || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
                qhat--;
                rhat += v[n - 1];
                if (rhat >= (1ULL << 32))
                    break;
            }
            // u[j .. j+n] -= qhat * v
            int64_t borrow = 0;
            uint64_t carry = 0;
            for (int i = 0; i < n; i++) {
                const uint64_t p = qhat * v[i] + carry;
                carry = p >> 32;
                const int64_t t = (int64_t)u[i + j] - (int64_t)(uint32_t)p + borrow;
                u[i + j] = (uint32_t)t;
                // The borrow is 0 or -1, taken from the sign of t by an arithmetic shift.
                borrow = t >> 32;
            }
            const int64_t t = (int64_t)u[j + n] - (int64_t)carry + borrow;
            u[j + n] = (uint32_t)t;
            if (t < 0) {
                // The estimate was one too large: add the divisor back.
                qhat--;
                uint64_t c = 0;
                for (int i = 0; i < n; i++) {
                    const uint64_t sum = (uint64_t)u[i + j] + v[i] + c;
                    u[i + j] = (uint32_t)sum;
                    c = sum >> 32;
                }
                // The carry out of the addition cancels the earlier borrow, and the cast drops the
                // excess.
                u[j + n] = (uint32_t)((uint64_t)u[j + n] + c);
            }
            q[j] = (uint32_t)qhat;
        }
    }
    // Only the quotient is kept; the remainder is discarded.
    for (int i = 0; i < WIDTH; i++)
        pn[i] = q[i];
    return *this;
}

template <unsigned int BITS>
int base_uint<BITS>::CompareTo(const base_uint<BITS>& b) const
{
    for (int i = WIDTH - 1; i >= 0; i--) {
        if (pn[i] < b.pn[i])
            return -1;
        if (pn[i] > b.pn[i])
            return 1;
    }
    return 0;
}

template <unsigned int BITS>
bool base_uint<BITS>::EqualTo(uint64_t b) const
{
    for (int i = WIDTH - 1; i >= 2; i--) {
        if (pn[i])
            return false;
    }
    if (pn[1] != (b >> 32))
        return false;
    if (pn[0] != (b & 0xfffffffful))
        return false;
    return true;
}

template <unsigned int BITS>
double base_uint<BITS>::getdouble() const
{
    double ret = 0.0;
    double fact = 1.0;
    for (int i = 0; i < WIDTH; i++) {
        // A double holds 53 significant bits, so larger values may be rounded.
        ret += fact * pn[i];
        fact *= 4294967296.0;
    }
    return ret;
}

template <unsigned int BITS>
std::string base_uint<BITS>::GetHex() const
{
    static const char hexmap[] = "0123456789abcdef";
    const unsigned char* p = begin();
    std::string str(size() * 2, '0');
    for (unsigned int i = 0; i < size(); i++) {
        // Bytes are read from the last stored one down, which puts the most significant digits
        // first.
        unsigned char c = p[size() - 1 - i];
        str[2 * i] = hexmap[c >> 4];
        str[2 * i + 1] = hexmap[c & 15];
    }
    return str;
}

template <unsigned int BITS>
void base_uint<BITS>::SetHex(const char* psz)
{
    for (int i = 0; i < WIDTH; i++)
        pn[i] = 0;

    while (IsHexSpace(*psz))
        psz++;
    if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X'))
        psz += 2;

    const char* pbegin = psz;
    while (HexDigitValue(*psz) != -1)
        psz++;
    // Step back to the last digit: the loop below fills bytes from the least significant end. For
    // "abc" it stores 0xbc, then 0x0a, the odd digit filling only a low half. Digits beyond the
    // width are never reached.
    psz--;
    unsigned char* p1 = begin();
    unsigned char* pend = end();
    while (psz >= pbegin && p1 < pend) {
        *p1 = (unsigned char)HexDigitValue(*psz--);
        if (psz >= pbegin) {
            *p1 |= (unsigned char)(HexDigitValue(*psz--) << 4);
        }
        p1++;
    }
}

template <unsigned int BITS>
void base_uint<BITS>::SetHex(const std::string& str)
{
    SetHex(str.c_str());
}

template <unsigned int BITS>
std::string base_uint<BITS>::ToString() const
{
    return GetHex();
}

template <unsigned int BITS>
unsigned int base_uint<BITS>::bits() const
{
    for (int pos = WIDTH - 1; pos >= 0; pos--) {
        // The highest non-zero word decides: for 256, word 0 has 23 leading zeros, giving 32 - 23
        // = 9 bits.
        if (pn[pos])
            return 32 * pos + (32 - __builtin_clz(pn[pos]));
    }
    return 0;
}

// The template bodies above are visible only in this source file, so a further width needs its own
// line here to link.
template class base_uint<160>;
template class base_uint<256>;
template class base_uint<512>;

// For 0x1b0404cb the size is 27 and the mantissa 0x0404cb, which is shifted left by 8 * 24 = 192
// bits. Sizes below 3 shift the mantissa right instead and lose its low bytes.
uint256& uint256::SetCompact(uint32_t nCompact, bool* pfNegative, bool* pfOverflow)
{
    int nSize = nCompact >> 24;
    uint32_t nWord = nCompact & 0x007fffff;
    if (nSize <= 3) {
        nWord >>= 8 * (3 - nSize);
        *this = nWord;
    } else {
        *this = nWord;
        *this <<= 8 * (nSize - 3);
    }
    if (pfNegative)
        *pfNegative = nWord != 0 && (nCompact & 0x00800000) != 0;
    // Each shorter mantissa allows one more size byte: a one-byte mantissa with size 34 is shifted
    // by 248 bits and still fits, while a two-byte one overflows.
    if (pfOverflow)
        *pfOverflow = nWord != 0 && ((nSize > 34) ||
                                     (nWord > 0xff && nSize > 33) ||
                                     (nWord > 0xffff && nSize > 32));
    return *this;
}

uint32_t uint256::GetCompact(bool fNegative) const
{
    // Size in whole bytes, rounded up. Above three bytes only the top three survive, so 0x12345678
    // becomes 0x04123456 and the conversion is lossy.
    int nSize = (bits() + 7) / 8;
    uint32_t nCompact = 0;
    if (nSize <= 3) {
        // Short values are moved up to fill the mantissa. 0x80 becomes 0x800000 with size 1, which
        // the sign adjustment below turns into 0x8000 with size 2, giving 0x02008000.
        nCompact = (uint32_t)(GetLow64() << 8 * (3 - nSize));
    } else {
        uint256 bn = *this >> 8 * (nSize - 3);
        nCompact = (uint32_t)bn.GetLow64();
    }
    // A set 0x00800000 would read back as the sign: move the mantissa down one byte.
    if (nCompact & 0x00800000) {
        nCompact >>= 8;
        nSize++;
    }
    assert((nCompact & ~0x007fffff) == 0);
    assert(nSize < 256);
    nCompact |= nSize << 24;
    nCompact |= (fNegative && (nCompact & 0x007fffff) ? 0x00800000 : 0);
    return nCompact;
}

namespace {

// lookup3 (Bob Jenkins) mixing steps.
inline void HashMix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c; a ^= Rotl32(c, 4); c += b;
    b -= a; b ^= Rotl32(a, 6); a += c;
    c -= b; c ^= Rotl32(b, 8); b += a;
    a -= c; a ^= Rotl32(c, 16); c += b;
    b -= a; b ^= Rotl32(a, 19); a += c;
    c -= b; c ^= Rotl32(b, 4); b += a;
}

// Run once after the last words, to spread their influence over the bits of b and c that form the
// result.
inline void HashFinal(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b; c -= Rotl32(b, 14);
    a ^= c; a -= Rotl32(c, 11);
    b ^= a; b -= Rotl32(a, 25);
    c ^= b; c -= Rotl32(b, 16);
    a ^= c; a -= Rotl32(c, 4);
    b ^= a; b -= Rotl32(a, 14);
    c ^= b; c -= Rotl32(b, 24);
}

} // namespace

uint64_t uint256::GetHash(const uint256& salt) const
{
    // The eight words enter in groups of three, three and two, each XORed with the salt word of
    // the same index, so the same number hashes differently under different salts.
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + (WIDTH << 2);

    a += pn[0] ^ salt.pn[0];
    b += pn[1] ^ salt.pn[1];
    c += pn[2] ^ salt.pn[2];
    HashMix(a, b, c);
    a += pn[3] ^ salt.pn[3];
    b += pn[4] ^ salt.pn[4];
    c += pn[5] ^ salt.pn[5];
    HashMix(a, b, c);
    a += pn[6] ^ salt.pn[6];
    b += pn[7] ^ salt.pn[7];
    HashFinal(a, b, c);

    return ((((uint64_t)b) << 32) | c);
}
