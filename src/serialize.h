#ifndef TOLVA_SERIALIZE_H
#define TOLVA_SERIALIZE_H

// The one serialization scheme of every record that goes to disk, to a peer or into a hash.
// The byte grammar is written down in doc/serialization.md.
//
// Stream contract: every sink offers `write(const char* pch, size_t nSize)`, every source
// `read(char* pch, size_t nSize)`; both move exactly nSize bytes or throw std::ios_base::failure.
// Sinks and sources carry a serialization type (SERTYPE_* flags) and a version, which are passed
// to every value they hold.
//
// A record is serializable when it has either
//   - the three members written by ADD_SERIALIZE_METHODS around its one SerializationOp, or
//   - hand-written members `template <typename Stream> void Serialize(Stream&, int nType, int nVersion) const`
//     and `template <typename Stream> void Unserialize(Stream&, int nType, int nVersion)`, optionally
//     with `GetSerializeSize(int nType, int nVersion) const` (otherwise the size is counted by
//     running Serialize into a CSizeComputer).
// Records use these members rather than free Serialize overloads: the container routines below
// find element routines through the one generic member-calling template.
//
// Failures throw std::ios_base::failure constructed from the fixed texts below. Note that the
// standard library's what() may append its own error-code description to the text.

#include "crypto/common.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/** Largest size or count a reader accepts (also the peer message size limit). */
/**
 * A decoding or file error. Caught as std::ios_base::failure like any stream error, but what()
 * is exactly the fixed text given (the standard library's own class appends its error code's
 * text), so logs and messages quote the text as it stands.
 */
class CStreamFailure : public std::ios_base::failure
{
public:
    explicit CStreamFailure(const std::string& strWhat) : std::ios_base::failure(strWhat), strText(strWhat) {}
    const char* what() const noexcept override { return strText.c_str(); }

private:
    std::string strText;
};

static const unsigned int MAX_SIZE = 0x02000000;

/** How far one step of vector reading may grow ahead of the data actually present. */
static const unsigned int MAX_VECTOR_ALLOCATE = 5000000;

/** Serialization type flags: where the bytes go. Records test these bits to vary their form. */
enum {
    SERTYPE_NETWORK = (1 << 0),
    SERTYPE_DISK = (1 << 1),
    SERTYPE_HASH = (1 << 2),

    // Short names used by the network, storage and hashing code.
    SER_NETWORK = SERTYPE_NETWORK,
    SER_DISK = SERTYPE_DISK,
    SER_GETHASH = SERTYPE_HASH,
};

/** Drops const from a field so that one routine can both read and write it. */
#define REF(obj) (const_cast<std::remove_const_t<std::remove_reference_t<decltype(obj)>>&>(obj))

/** Reads or writes a field inside SerializationOp, depending on ser_action. */
#define READWRITE(obj) (::SerReadWrite(s, (obj), nType, nVersion, ser_action))

/**
 * Declares Serialize, Unserialize and GetSerializeSize around the record's
 *   template <typename Stream, typename Operation>
 *   inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion);
 * which lists the fields in serialized order.
 */
#define ADD_SERIALIZE_METHODS                                                                        \
    size_t GetSerializeSize(int nType, int nVersion) const                                           \
    {                                                                                                \
        CSizeComputer s(nType, nVersion);                                                            \
        const_cast<std::remove_const_t<std::remove_pointer_t<decltype(this)>>*>(this)->SerializationOp( \
            s, CSerActionSerialize(), nType, nVersion);                                              \
        return s.size();                                                                             \
    }                                                                                                \
    template <typename Stream>                                                                       \
    void Serialize(Stream& s, int nType, int nVersion) const                                         \
    {                                                                                                \
        const_cast<std::remove_const_t<std::remove_pointer_t<decltype(this)>>*>(this)->SerializationOp( \
            s, CSerActionSerialize(), nType, nVersion);                                              \
    }                                                                                                \
    template <typename Stream>                                                                       \
    void Unserialize(Stream& s, int nType, int nVersion)                                             \
    {                                                                                                \
        SerializationOp(s, CSerActionUnserialize(), nType, nVersion);                                \
    }

/** Action tags handed to SerializationOp. */
struct CSerActionSerialize {
    constexpr bool ForRead() const { return false; }
};
struct CSerActionUnserialize {
    constexpr bool ForRead() const { return true; }
};

//
// Fixed-width little-endian integers
//

template <typename Stream>
inline void ser_writedata8(Stream& s, uint8_t obj)
{
    s.write((const char*)&obj, 1);
}
template <typename Stream>
inline void ser_writedata16(Stream& s, uint16_t obj)
{
    unsigned char buf[2];
    WriteLE16(buf, obj);
    s.write((const char*)buf, 2);
}
template <typename Stream>
inline void ser_writedata32(Stream& s, uint32_t obj)
{
    unsigned char buf[4];
    WriteLE32(buf, obj);
    s.write((const char*)buf, 4);
}
template <typename Stream>
inline void ser_writedata64(Stream& s, uint64_t obj)
{
    unsigned char buf[8];
    WriteLE64(buf, obj);
    s.write((const char*)buf, 8);
}
template <typename Stream>
inline uint8_t ser_readdata8(Stream& s)
{
    uint8_t obj;
    s.read((char*)&obj, 1);
    return obj;
}
template <typename Stream>
inline uint16_t ser_readdata16(Stream& s)
{
    unsigned char buf[2];
    s.read((char*)buf, 2);
    return ReadLE16(buf);
}
template <typename Stream>
inline uint32_t ser_readdata32(Stream& s)
{
    unsigned char buf[4];
    s.read((char*)buf, 4);
    return ReadLE32(buf);
}
template <typename Stream>
inline uint64_t ser_readdata64(Stream& s)
{
    unsigned char buf[8];
    s.read((char*)buf, 8);
    return ReadLE64(buf);
}

/** Counts the bytes written to it; serialized sizes are computed without building a buffer. */
class CSizeComputer
{
protected:
    size_t nSize;

public:
    int nType;
    int nVersion;

    CSizeComputer(int nTypeIn, int nVersionIn) : nSize(0), nType(nTypeIn), nVersion(nVersionIn) {}

    CSizeComputer& write(const char* /*pch*/, size_t nSizeIn)
    {
        nSize += nSizeIn;
        return *this;
    }

    template <typename T>
    CSizeComputer& operator<<(const T& obj);

    size_t size() const { return nSize; }
    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
};

//
// CompactSize: sizes and counts in 1, 3, 5 or 9 bytes
//

/** Number of bytes WriteCompactSize uses for nSize. */
inline unsigned int GetSizeOfCompactSize(uint64_t nSize)
{
    if (nSize < 253)
        return 1;
    if (nSize <= 0xFFFFu)
        return 3;
    if (nSize <= 0xFFFFFFFFu)
        return 5;
    return 9;
}

/** Writes nSize in its shortest form. The MAX_SIZE limit is the reader's, not checked here. */
template <typename Stream>
void WriteCompactSize(Stream& os, uint64_t nSize)
{
    if (nSize < 253) {
        ser_writedata8(os, (uint8_t)nSize);
    } else if (nSize <= 0xFFFFu) {
        ser_writedata8(os, 253);
        ser_writedata16(os, (uint16_t)nSize);
    } else if (nSize <= 0xFFFFFFFFu) {
        ser_writedata8(os, 254);
        ser_writedata32(os, (uint32_t)nSize);
    } else {
        ser_writedata8(os, 255);
        ser_writedata64(os, nSize);
    }
}

/**
 * Reads a CompactSize. Throws "non-canonical ReadCompactSize()" for any form longer than needed
 * and "ReadCompactSize() : size too large" above MAX_SIZE; bytes already taken stay consumed.
 */
template <typename Stream>
uint64_t ReadCompactSize(Stream& is)
{
    uint8_t chSize = ser_readdata8(is);
    uint64_t nSizeRet = 0;
    if (chSize < 253) {
        nSizeRet = chSize;
    } else if (chSize == 253) {
        nSizeRet = ser_readdata16(is);
        if (nSizeRet < 253)
            throw CStreamFailure("non-canonical ReadCompactSize()");
    } else if (chSize == 254) {
        nSizeRet = ser_readdata32(is);
        if (nSizeRet < 0x10000u)
            throw CStreamFailure("non-canonical ReadCompactSize()");
    } else {
        nSizeRet = ser_readdata64(is);
        if (nSizeRet < 0x100000000ULL)
            throw CStreamFailure("non-canonical ReadCompactSize()");
    }
    if (nSizeRet > (uint64_t)MAX_SIZE)
        throw CStreamFailure("ReadCompactSize() : size too large");
    return nSizeRet;
}

//
// VarInt: base-128, most significant group first, biased so that each value has one encoding.
// Used only in disk and database records and hashes over them.
//

/** Number of bytes WriteVarInt uses for n. */
template <typename I>
inline unsigned int GetSizeOfVarInt(I n)
{
    unsigned int nRet = 0;
    while (true) {
        nRet++;
        if (n <= 0x7F)
            break;
        n = (n >> 7) - 1;
    }
    return nRet;
}

/** Writes n; a negative value is written as its low seven bits in one byte. */
template <typename Stream, typename I>
void WriteVarInt(Stream& os, I n)
{
    static_assert(std::is_integral_v<I>, "VarInt is for integers");
    unsigned char tmp[(sizeof(n) * 8 + 6) / 7];
    int len = 0;
    while (true) {
        tmp[len] = (unsigned char)((n & 0x7F) | (len ? 0x80 : 0x00));
        if (n <= 0x7F)
            break;
        n = (n >> 7) - 1;
        len++;
    }
    do {
        ser_writedata8(os, tmp[len]);
    } while (len--);
}

/** Reads a VarInt; the value accumulates modulo the width of I (no length bound, no overflow check). */
template <typename Stream, typename I>
I ReadVarInt(Stream& is)
{
    static_assert(std::is_integral_v<I>, "VarInt is for integers");
    typedef std::make_unsigned_t<I> U;
    U n = 0;
    while (true) {
        unsigned char chData = ser_readdata8(is);
        n = (U)(n << 7) | (U)(chData & 0x7F);
        if (chData & 0x80)
            n++;
        else
            return (I)n;
    }
}

//
// Wrappers that give a field a form other than its type's default
//

/** A raw byte range written as the bytes alone, with no length; reading fills exactly the range. */
class CFlatData
{
protected:
    char* pbegin;
    char* pend;

public:
    CFlatData(void* pbeginIn, void* pendIn) : pbegin((char*)pbeginIn), pend((char*)pendIn) {}
    template <class T, class TAl>
    explicit CFlatData(std::vector<T, TAl>& v)
        : pbegin((char*)v.data()), pend((char*)(v.data() + v.size()))
    {
    }

    char* begin() { return pbegin; }
    const char* begin() const { return pbegin; }
    char* end() { return pend; }
    const char* end() const { return pend; }

    size_t GetSerializeSize(int, int = 0) const { return pend - pbegin; }

    template <typename Stream>
    void Serialize(Stream& s, int, int = 0) const
    {
        s.write(pbegin, pend - pbegin);
    }

    template <typename Stream>
    void Unserialize(Stream& s, int, int = 0)
    {
        s.read(pbegin, pend - pbegin);
    }
};

#define FLATDATA(obj) CFlatData((char*)&(obj), (char*)&(obj) + sizeof(obj))

/** An integer field in VarInt form. */
template <typename I>
class CVarInt
{
protected:
    I& n;

public:
    explicit CVarInt(I& nIn) : n(nIn) {}

    size_t GetSerializeSize(int, int) const { return GetSizeOfVarInt<std::remove_cv_t<I>>(n); }

    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        WriteVarInt<Stream, std::remove_cv_t<I>>(s, n);
    }

    template <typename Stream>
    void Unserialize(Stream& s, int, int)
    {
        n = ReadVarInt<Stream, std::remove_cv_t<I>>(s);
    }
};

template <typename I>
CVarInt<I> WrapVarInt(I& n)
{
    return CVarInt<I>(n);
}

#define VARINT(obj) WrapVarInt(REF(obj))

/** A string field whose reader refuses lengths above Limit ("String length limit exceeded"). */
template <size_t Limit>
class LimitedString
{
protected:
    std::string& string;

public:
    explicit LimitedString(std::string& stringIn) : string(stringIn) {}

    template <typename Stream>
    void Unserialize(Stream& s, int, int = 0)
    {
        size_t nSize = ReadCompactSize(s);
        if (nSize > Limit)
            throw CStreamFailure("String length limit exceeded");
        string.resize(nSize);
        if (nSize != 0)
            s.read((char*)&string[0], nSize);
    }

    template <typename Stream>
    void Serialize(Stream& s, int, int = 0) const
    {
        WriteCompactSize(s, string.size());
        if (!string.empty())
            s.write(string.data(), string.size());
    }

    size_t GetSerializeSize(int, int = 0) const
    {
        return GetSizeOfCompactSize(string.size()) + string.size();
    }
};

#define LIMITED_STRING(obj, n) LimitedString<n>(REF(obj))

//
// Declarations first, so that containers of containers find every overload.
//

// strings
template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str, int, int);
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str, int, int);

// vectors
template <typename Stream, typename T, typename A>
void Serialize_impl(Stream& os, const std::vector<T, A>& v, int nType, int nVersion, const std::true_type&);
template <typename Stream, typename T, typename A>
void Serialize_impl(Stream& os, const std::vector<T, A>& v, int nType, int nVersion, const std::false_type&);
template <typename Stream, typename T, typename A>
inline void Serialize(Stream& os, const std::vector<T, A>& v, int nType, int nVersion);
template <typename Stream, typename T, typename A>
void Unserialize_impl(Stream& is, std::vector<T, A>& v, int nType, int nVersion, const std::true_type&);
template <typename Stream, typename T, typename A>
void Unserialize_impl(Stream& is, std::vector<T, A>& v, int nType, int nVersion, const std::false_type&);
template <typename Stream, typename T, typename A>
inline void Unserialize(Stream& is, std::vector<T, A>& v, int nType, int nVersion);

// pairs
template <typename Stream, typename K, typename T>
void Serialize(Stream& os, const std::pair<K, T>& item, int nType, int nVersion);
template <typename Stream, typename K, typename T>
void Unserialize(Stream& is, std::pair<K, T>& item, int nType, int nVersion);

// maps
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& os, const std::map<K, T, Pred, A>& m, int nType, int nVersion);
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& is, std::map<K, T, Pred, A>& m, int nType, int nVersion);

// sets
template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& os, const std::set<K, Pred, A>& m, int nType, int nVersion);
template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& is, std::set<K, Pred, A>& m, int nType, int nVersion);

//
// Plain values and records
//

/**
 * Writes a value: integers, characters and booleans in their fixed little-endian widths,
 * floating-point values as the little-endian bytes of their IEEE-754 bit pattern, and any other
 * type through its own Serialize member.
 */
template <typename Stream, typename T>
inline void Serialize(Stream& os, const T& a, int nType, int nVersion)
{
    if constexpr (std::is_same_v<T, bool>) {
        ser_writedata8(os, a ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "integer width");
        if constexpr (sizeof(T) == 1)
            ser_writedata8(os, (uint8_t)a);
        else if constexpr (sizeof(T) == 2)
            ser_writedata16(os, (uint16_t)a);
        else if constexpr (sizeof(T) == 4)
            ser_writedata32(os, (uint32_t)a);
        else
            ser_writedata64(os, (uint64_t)a);
    } else if constexpr (std::is_same_v<T, float>) {
        static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559, "IEEE-754 float");
        uint32_t nBits;
        std::memcpy(&nBits, &a, 4);
        ser_writedata32(os, nBits);
    } else if constexpr (std::is_same_v<T, double>) {
        static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "IEEE-754 double");
        uint64_t nBits;
        std::memcpy(&nBits, &a, 8);
        ser_writedata64(os, nBits);
    } else {
        a.Serialize(os, nType, nVersion);
    }
}

/** Reads a value written by Serialize. */
template <typename Stream, typename T>
inline void Unserialize(Stream& is, T& a, int nType, int nVersion)
{
    if constexpr (std::is_same_v<T, bool>) {
        a = ser_readdata8(is) != 0;
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (sizeof(T) == 1)
            a = (T)ser_readdata8(is);
        else if constexpr (sizeof(T) == 2)
            a = (T)ser_readdata16(is);
        else if constexpr (sizeof(T) == 4)
            a = (T)ser_readdata32(is);
        else
            a = (T)ser_readdata64(is);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t nBits = ser_readdata32(is);
        std::memcpy(&a, &nBits, 4);
    } else if constexpr (std::is_same_v<T, double>) {
        uint64_t nBits = ser_readdata64(is);
        std::memcpy(&a, &nBits, 8);
    } else {
        a.Unserialize(is, nType, nVersion);
    }
}

namespace serialize_detail {
template <typename T, typename = void>
struct has_member_size : std::false_type {
};
template <typename T>
struct has_member_size<T, std::void_t<decltype(std::declval<const T&>().GetSerializeSize(0, 0))>> : std::true_type {
};

// Byte vectors are moved as one block; other elements one at a time.
template <typename T>
using is_byte = std::integral_constant<bool, std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 1>;
} // namespace serialize_detail

/** The number of bytes Serialize would write, without building a buffer. */
template <typename T>
size_t GetSerializeSize(const T& a, int nType, int nVersion)
{
    if constexpr (std::is_arithmetic_v<T>) {
        return std::is_same_v<T, bool> ? 1 : sizeof(T);
    } else if constexpr (serialize_detail::has_member_size<T>::value) {
        return a.GetSerializeSize(nType, nVersion);
    } else {
        CSizeComputer s(nType, nVersion);
        ::Serialize(s, a, nType, nVersion);
        return s.size();
    }
}

/** Size of a value as it would go into stream s (same type and version). */
template <typename S, typename T>
size_t GetSerializeSize(const S& s, const T& a)
{
    return ::GetSerializeSize(a, s.GetType(), s.GetVersion());
}

//
// strings: CompactSize length, then the bytes
//

template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str, int, int)
{
    WriteCompactSize(os, str.size());
    if (!str.empty())
        os.write((const char*)str.data(), str.size() * sizeof(C));
}

template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str, int, int)
{
    size_t nSize = ReadCompactSize(is);
    str.resize(nSize);
    if (nSize != 0)
        is.read((char*)&str[0], nSize * sizeof(C));
}

//
// vectors: CompactSize count, then the elements
//

template <typename Stream, typename T, typename A>
void Serialize_impl(Stream& os, const std::vector<T, A>& v, int, int, const std::true_type&)
{
    WriteCompactSize(os, v.size());
    if (!v.empty())
        os.write((const char*)v.data(), v.size());
}

template <typename Stream, typename T, typename A>
void Serialize_impl(Stream& os, const std::vector<T, A>& v, int nType, int nVersion, const std::false_type&)
{
    WriteCompactSize(os, v.size());
    for (typename std::vector<T, A>::const_iterator vi = v.begin(); vi != v.end(); ++vi)
        ::Serialize(os, (*vi), nType, nVersion);
}

template <typename Stream, typename T, typename A>
inline void Serialize(Stream& os, const std::vector<T, A>& v, int nType, int nVersion)
{
    Serialize_impl(os, v, nType, nVersion, serialize_detail::is_byte<T>());
}

template <typename Stream, typename T, typename A>
void Unserialize_impl(Stream& is, std::vector<T, A>& v, int, int, const std::true_type&)
{
    // Grow in bounded steps so that a forged count costs at most one step ahead of the data.
    v.clear();
    size_t nSize = ReadCompactSize(is);
    size_t i = 0;
    while (i < nSize) {
        size_t blk = std::min(nSize - i, (size_t)MAX_VECTOR_ALLOCATE);
        v.resize(i + blk);
        is.read((char*)&v[i], blk);
        i += blk;
    }
}

template <typename Stream, typename T, typename A>
void Unserialize_impl(Stream& is, std::vector<T, A>& v, int nType, int nVersion, const std::false_type&)
{
    v.clear();
    size_t nSize = ReadCompactSize(is);
    size_t i = 0;
    size_t nStep = std::max<size_t>(1, MAX_VECTOR_ALLOCATE / sizeof(T));
    while (i < nSize) {
        size_t nMid = std::min(nSize, i + nStep);
        v.resize(nMid);
        for (; i < nMid; i++)
            ::Unserialize(is, v[i], nType, nVersion);
    }
}

template <typename Stream, typename T, typename A>
inline void Unserialize(Stream& is, std::vector<T, A>& v, int nType, int nVersion)
{
    Unserialize_impl(is, v, nType, nVersion, serialize_detail::is_byte<T>());
}

//
// pairs: first, then second
//

template <typename Stream, typename K, typename T>
void Serialize(Stream& os, const std::pair<K, T>& item, int nType, int nVersion)
{
    ::Serialize(os, item.first, nType, nVersion);
    ::Serialize(os, item.second, nType, nVersion);
}

template <typename Stream, typename K, typename T>
void Unserialize(Stream& is, std::pair<K, T>& item, int nType, int nVersion)
{
    ::Unserialize(is, item.first, nType, nVersion);
    ::Unserialize(is, item.second, nType, nVersion);
}

//
// maps: CompactSize count, then (key, value) pairs in ascending key order
//

template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& os, const std::map<K, T, Pred, A>& m, int nType, int nVersion)
{
    WriteCompactSize(os, m.size());
    for (typename std::map<K, T, Pred, A>::const_iterator mi = m.begin(); mi != m.end(); ++mi)
        ::Serialize(os, (*mi), nType, nVersion);
}

template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& is, std::map<K, T, Pred, A>& m, int nType, int nVersion)
{
    m.clear();
    size_t nSize = ReadCompactSize(is);
    typename std::map<K, T, Pred, A>::iterator mi = m.begin();
    for (size_t i = 0; i < nSize; i++) {
        std::pair<K, T> item;
        ::Unserialize(is, item, nType, nVersion);
        mi = m.insert(mi, item);
    }
}

//
// sets: CompactSize count, then the elements
//

template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& os, const std::set<K, Pred, A>& m, int nType, int nVersion)
{
    WriteCompactSize(os, m.size());
    for (typename std::set<K, Pred, A>::const_iterator it = m.begin(); it != m.end(); ++it)
        ::Serialize(os, (*it), nType, nVersion);
}

template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& is, std::set<K, Pred, A>& m, int nType, int nVersion)
{
    m.clear();
    size_t nSize = ReadCompactSize(is);
    typename std::set<K, Pred, A>::iterator it = m.begin();
    for (size_t i = 0; i < nSize; i++) {
        K key;
        ::Unserialize(is, key, nType, nVersion);
        it = m.insert(it, key);
    }
}

//
// The field step of SerializationOp
//

template <typename Stream, typename T>
inline void SerReadWrite(Stream& s, const T& obj, int nType, int nVersion, CSerActionSerialize)
{
    ::Serialize(s, obj, nType, nVersion);
}

// Takes wrappers (FLATDATA, VARINT, LIMITED_STRING) as temporaries as well as fields.
template <typename Stream, typename T>
inline void SerReadWrite(Stream& s, T&& obj, int nType, int nVersion, CSerActionUnserialize)
{
    ::Unserialize(s, obj, nType, nVersion);
}

template <typename T>
CSizeComputer& CSizeComputer::operator<<(const T& obj)
{
    ::Serialize(*this, obj, nType, nVersion);
    return *this;
}

#endif // TOLVA_SERIALIZE_H
