/*
 * Converts between integers and byte sequences of a fixed order, so that hashes come out the same
 * on any host. The 32-bit and 64-bit functions copy the raw bytes and swap them only where the
 * host's order differs from the one named; the 16-bit ones use shifts. The caller must provide the
 * full width at ptr.
 */
#ifndef TOLVA_CRYPTO_COMMON_H
#define TOLVA_CRYPTO_COMMON_H

#include <cstdint>
#include <cstring>

// Fixed-endian loads and stores for the hash primitives. memcpy keeps them free of
// alignment and aliasing faults; compilers turn each into a single move (plus bswap).

static inline uint16_t ReadLE16(const unsigned char* ptr)
{
    // Shifts work on values, not memory, so no byte-order test is needed: bytes 34 12 give 0x1234
    // on any host.
    return (uint16_t)ptr[0] | (uint16_t)ptr[1] << 8;
}

static inline uint32_t ReadLE32(const unsigned char* ptr)
{
    uint32_t x;
    std::memcpy(&x, ptr, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap32(x);
#endif
    return x;
}

static inline uint64_t ReadLE64(const unsigned char* ptr)
{
    uint64_t x;
    std::memcpy(&x, ptr, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

static inline void WriteLE16(unsigned char* ptr, uint16_t x)
{
    ptr[0] = (unsigned char)x;
    ptr[1] = (unsigned char)(x >> 8);
}

static inline void WriteLE32(unsigned char* ptr, uint32_t x)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // x is a by-value parameter, so swapping it leaves the caller's variable alone.
    x = __builtin_bswap32(x);
#endif
    std::memcpy(ptr, &x, 4);
}

static inline void WriteLE64(unsigned char* ptr, uint64_t x)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    std::memcpy(ptr, &x, 8);
}

static inline uint32_t ReadBE32(const unsigned char* ptr)
{
    uint32_t x;
    std::memcpy(&x, ptr, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap32(x);
#endif
    return x;
}

static inline uint64_t ReadBE64(const unsigned char* ptr)
{
    uint64_t x;
    std::memcpy(&x, ptr, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // On a little-endian host the copy puts the first byte lowest; the swap makes it the most
    // significant.
    x = __builtin_bswap64(x);
#endif
    return x;
}

static inline void WriteBE32(unsigned char* ptr, uint32_t x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap32(x);
#endif
    std::memcpy(ptr, &x, 4);
}

static inline void WriteBE64(unsigned char* ptr, uint64_t x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The value 1 is stored as seven zero bytes, then 01.
    x = __builtin_bswap64(x);
#endif
    std::memcpy(ptr, &x, 8);
}

#endif // TOLVA_CRYPTO_COMMON_H
