#ifndef TOLVA_UINT256_H
#define TOLVA_UINT256_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "base_uint exposes its words as little-endian bytes; a big-endian host needs byte swaps");

/** Thrown on division by zero and on building a number from a byte vector of the wrong size. */
class uint_error : public std::runtime_error
{
public:
    explicit uint_error(const std::string& str) : std::runtime_error(str) {}
};

/**
 * Unsigned integer of BITS bits (a multiple of 32). All arithmetic is modulo 2^BITS and never
 * reports overflow. Words are stored least significant first, so the raw bytes (begin()/end(),
 * serialization) are little-endian: the byte order in which the hash functions emit digests.
 * Hex text shows the number most significant byte first, i.e. the raw bytes reversed.
 */
template <unsigned int BITS>
class base_uint
{
protected:
    static_assert(BITS % 32 == 0 && BITS > 64, "width must be a multiple of 32 above 64");
    enum { WIDTH = BITS / 32 };
    uint32_t pn[WIDTH];

public:
    base_uint()
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] = 0;
    }

    base_uint(const base_uint& b) = default;
    base_uint& operator=(const base_uint& b) = default;

    base_uint(uint64_t b)
    {
        pn[0] = (uint32_t)b;
        pn[1] = (uint32_t)(b >> 32);
        for (int i = 2; i < WIDTH; i++)
            pn[i] = 0;
    }

    /** Parses hex text as SetHex does; never fails. */
    explicit base_uint(const std::string& str) { SetHex(str); }

    /** Copies exactly BITS/8 bytes in storage order; throws uint_error for any other size. */
    explicit base_uint(const std::vector<unsigned char>& vch)
    {
        if (vch.size() != sizeof(pn))
            throw uint_error("Converting vector of wrong size to base_uint");
        std::memcpy(pn, vch.data(), sizeof(pn));
    }

    bool operator!() const
    {
        for (int i = 0; i < WIDTH; i++)
            if (pn[i] != 0)
                return false;
        return true;
    }

    const base_uint operator~() const
    {
        base_uint ret;
        for (int i = 0; i < WIDTH; i++)
            ret.pn[i] = ~pn[i];
        return ret;
    }

    const base_uint operator-() const
    {
        base_uint ret = ~(*this);
        ++ret;
        return ret;
    }

    /** The value as a double, summed from the least significant word up. */
    double getdouble() const;

    base_uint& operator=(uint64_t b)
    {
        pn[0] = (uint32_t)b;
        pn[1] = (uint32_t)(b >> 32);
        for (int i = 2; i < WIDTH; i++)
            pn[i] = 0;
        return *this;
    }

    base_uint& operator^=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] ^= b.pn[i];
        return *this;
    }

    base_uint& operator&=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] &= b.pn[i];
        return *this;
    }

    base_uint& operator|=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pn[i] |= b.pn[i];
        return *this;
    }

    base_uint& operator^=(uint64_t b)
    {
        pn[0] ^= (uint32_t)b;
        pn[1] ^= (uint32_t)(b >> 32);
        return *this;
    }

    base_uint& operator|=(uint64_t b)
    {
        pn[0] |= (uint32_t)b;
        pn[1] |= (uint32_t)(b >> 32);
        return *this;
    }

    /** Shifts of BITS or more give 0. */
    base_uint& operator<<=(unsigned int shift);
    base_uint& operator>>=(unsigned int shift);

    base_uint& operator+=(const base_uint& b)
    {
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            uint64_t n = carry + pn[i] + b.pn[i];
            pn[i] = (uint32_t)n;
            carry = n >> 32;
        }
        return *this;
    }

    base_uint& operator-=(const base_uint& b)
    {
        *this += -b;
        return *this;
    }

    base_uint& operator+=(uint64_t b64)
    {
        base_uint b(b64);
        *this += b;
        return *this;
    }

    base_uint& operator-=(uint64_t b64)
    {
        base_uint b(b64);
        *this += -b;
        return *this;
    }

    base_uint& operator*=(uint32_t b32);
    base_uint& operator*=(const base_uint& b);
    /** Unsigned long division; throws uint_error "Division by zero" (with *this already 0). */
    base_uint& operator/=(const base_uint& b);

    base_uint& operator++()
    {
        int i = 0;
        while (i < WIDTH && ++pn[i] == 0)
            i++;
        return *this;
    }

    const base_uint operator++(int)
    {
        const base_uint ret = *this;
        ++(*this);
        return ret;
    }

    base_uint& operator--()
    {
        int i = 0;
        while (i < WIDTH && --pn[i] == (uint32_t)-1)
            i++;
        return *this;
    }

    const base_uint operator--(int)
    {
        const base_uint ret = *this;
        --(*this);
        return ret;
    }

    /** -1, 0 or 1 as unsigned numbers, most significant word first. */
    int CompareTo(const base_uint& b) const;
    /** True when the number equals the 64-bit value (all higher words zero). */
    bool EqualTo(uint64_t b) const;

    friend inline const base_uint operator+(const base_uint& a, const base_uint& b) { return base_uint(a) += b; }
    friend inline const base_uint operator-(const base_uint& a, const base_uint& b) { return base_uint(a) -= b; }
    friend inline const base_uint operator*(const base_uint& a, const base_uint& b) { return base_uint(a) *= b; }
    friend inline const base_uint operator/(const base_uint& a, const base_uint& b) { return base_uint(a) /= b; }
    friend inline const base_uint operator|(const base_uint& a, const base_uint& b) { return base_uint(a) |= b; }
    friend inline const base_uint operator&(const base_uint& a, const base_uint& b) { return base_uint(a) &= b; }
    friend inline const base_uint operator^(const base_uint& a, const base_uint& b) { return base_uint(a) ^= b; }
    friend inline const base_uint operator>>(const base_uint& a, int shift) { return base_uint(a) >>= shift; }
    friend inline const base_uint operator<<(const base_uint& a, int shift) { return base_uint(a) <<= shift; }
    friend inline const base_uint operator*(const base_uint& a, uint32_t b) { return base_uint(a) *= b; }
    friend inline bool operator==(const base_uint& a, const base_uint& b) { return std::memcmp(a.pn, b.pn, sizeof(a.pn)) == 0; }
    friend inline bool operator!=(const base_uint& a, const base_uint& b) { return std::memcmp(a.pn, b.pn, sizeof(a.pn)) != 0; }
    friend inline bool operator>(const base_uint& a, const base_uint& b) { return a.CompareTo(b) > 0; }
    friend inline bool operator<(const base_uint& a, const base_uint& b) { return a.CompareTo(b) < 0; }
    friend inline bool operator>=(const base_uint& a, const base_uint& b) { return a.CompareTo(b) >= 0; }
    friend inline bool operator<=(const base_uint& a, const base_uint& b) { return a.CompareTo(b) <= 0; }
    friend inline bool operator==(const base_uint& a, uint64_t b) { return a.EqualTo(b); }
    friend inline bool operator!=(const base_uint& a, uint64_t b) { return !a.EqualTo(b); }

    /** BITS/4 lower-case hex digits, most significant byte first, leading zeros kept. */
    std::string GetHex() const;
    /**
     * Reads text as a big-endian hex number: leading white space and a "0x"/"0X" prefix are
     * skipped, the longest following run of hex digits is taken (only its last BITS/4 digits
     * count), anything after it is ignored. Text without digits gives 0.
     */
    void SetHex(const char* psz);
    void SetHex(const std::string& str);
    std::string ToString() const;

    unsigned char* begin() { return (unsigned char*)&pn[0]; }
    unsigned char* end() { return (unsigned char*)&pn[WIDTH]; }
    const unsigned char* begin() const { return (const unsigned char*)&pn[0]; }
    const unsigned char* end() const { return (const unsigned char*)&pn[WIDTH]; }
    static constexpr unsigned int size() { return sizeof(uint32_t) * WIDTH; }

    /** Number of significant bits; 0 for 0. */
    unsigned int bits() const;

    uint64_t GetLow64() const { return pn[0] | (uint64_t)pn[1] << 32; }

    // Raw bytes, no length: the number's storage order on disk and on the wire.
    size_t GetSerializeSize(int, int) const { return sizeof(pn); }

    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        s.write((const char*)pn, sizeof(pn));
    }

    template <typename Stream>
    void Unserialize(Stream& s, int, int)
    {
        s.read((char*)pn, sizeof(pn));
    }

    friend class uint160;
    friend class uint256;
    friend class uint512;
};

/** 160-bit number: key ids and script ids. */
class uint160 : public base_uint<160>
{
public:
    uint160() {}
    uint160(const base_uint<160>& b) : base_uint<160>(b) {}
    uint160(uint64_t b) : base_uint<160>(b) {}
    explicit uint160(const std::string& str) : base_uint<160>(str) {}
    explicit uint160(const std::vector<unsigned char>& vch) : base_uint<160>(vch) {}
};

/** 256-bit number: hashes, targets, chain work. */
class uint256 : public base_uint<256>
{
public:
    uint256() {}
    uint256(const base_uint<256>& b) : base_uint<256>(b) {}
    uint256(uint64_t b) : base_uint<256>(b) {}
    explicit uint256(const std::string& str) : base_uint<256>(str) {}
    explicit uint256(const std::vector<unsigned char>& vch) : base_uint<256>(vch) {}

    /**
     * Sets the number from the compact form (size byte, sign bit 0x00800000, 23-bit mantissa;
     * value = mantissa * 256^(size-3)). *pfNegative: the sign bit with a non-zero mantissa.
     * *pfOverflow: a non-zero mantissa that does not fit 256 bits. Either pointer may be null.
     */
    uint256& SetCompact(uint32_t nCompact, bool* pfNegative = nullptr, bool* pfOverflow = nullptr);
    /** The compact form; the sign bit is set when fNegative and the mantissa is non-zero. */
    uint32_t GetCompact(bool fNegative = false) const;

    /** Salted 64-bit hash (lookup3 over the words XOR the salt) for hash tables. */
    uint64_t GetHash(const uint256& salt) const;
};

/** 512-bit number: 64-byte digests and derived keys. */
class uint512 : public base_uint<512>
{
public:
    uint512() {}
    uint512(const base_uint<512>& b) : base_uint<512>(b) {}
    uint512(uint64_t b) : base_uint<512>(b) {}
    explicit uint512(const std::string& str) : base_uint<512>(str) {}
    explicit uint512(const std::vector<unsigned char>& vch) : base_uint<512>(vch) {}

    /** The low 256 bits (the first 32 stored bytes). */
    uint256 trim256() const
    {
        uint256 ret;
        for (unsigned int i = 0; i < uint256::WIDTH; i++)
            ret.pn[i] = pn[i];
        return ret;
    }
};

/**
 * Hashes a uint256 by its low 64 bits, for hash maps keyed by block or transaction hashes: those
 * are already spread evenly, so any 64 of their bits serve.
 */
struct Uint256LowHasher {
    size_t operator()(const uint256& hash) const { return (size_t)hash.GetLow64(); }
};

#endif // TOLVA_UINT256_H
