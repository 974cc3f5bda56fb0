#ifndef TOLVA_CRYPTO_SKEIN512_H
#define TOLVA_CRYPTO_SKEIN512_H

#include <cstddef>
#include <cstdint>

/**
 * Skein-512-512 of Skein version 1.3: Threefish-512 in UBI chaining, 512-bit state and
 * 512-bit output, plain hashing (no key, no tree).
 *
 * Incremental: Write any number of times, then Finalize once; Reset before reuse.
 * Not thread-safe per object; separate objects are independent.
 */
class CSkein512
{
public:
    static const size_t OUTPUT_SIZE = 64;
    static const size_t BLOCK_SIZE = 64;

    CSkein512();
    CSkein512& Write(const unsigned char* data, size_t len);
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSkein512& Reset();

private:
    uint64_t g[8];
    unsigned char buf[BLOCK_SIZE];
    size_t nBufSize;  //!< bytes in buf; a full block waits here until it is known not to be the last
    uint64_t nBytes;  //!< message bytes already compressed
};

#endif // TOLVA_CRYPTO_SKEIN512_H
