#ifndef TOLVA_CRYPTO_BLOCKBUFFER_H
#define TOLVA_CRYPTO_BLOCKBUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/**
 * The input side shared by the block hashes: a byte stream cut into BLOCK-byte blocks, each
 * block handed to the compression function as soon as it is whole, straight from the caller's
 * memory where it can be. Size() % BLOCK bytes wait in the buffer.
 *
 * The compression function is a template argument (a lambda), so it inlines: no allocation,
 * no indirect call added. Plain value type; copying it copies the pending bytes.
 */
template <size_t BLOCK>
class CBlockBuffer
{
public:
    static const size_t BLOCK_SIZE = BLOCK;

    CBlockBuffer() : nBytes(0) {}

    void Reset() { nBytes = 0; }

    /** Bytes written since Reset(). */
    uint64_t Size() const { return nBytes; }

    /** The partial block: Size() % BLOCK bytes, for hashes that pad by themselves. */
    unsigned char* Pending() { return buf; }

    /**
     * Appends len bytes (data may be null when len is 0). compress(p, n) is called for runs of
     * n whole blocks at p, in stream order; Size() already counts them when it runs.
     */
    template <typename Fn>
    void WriteBlocks(const unsigned char* data, size_t len, Fn compress)
    {
        size_t nBuf = nBytes % BLOCK;
        if (nBuf > 0 && len >= BLOCK - nBuf) {
            const size_t n = BLOCK - nBuf;
            std::memcpy(buf + nBuf, data, n);
            nBytes += n;
            data += n;
            len -= n;
            compress((const unsigned char*)buf, size_t(1));
            nBuf = 0;
        }
        if (len >= BLOCK) {
            const size_t nBlocks = len / BLOCK;
            nBytes += nBlocks * BLOCK;
            compress(data, nBlocks);
            data += nBlocks * BLOCK;
            len -= nBlocks * BLOCK;
        }
        if (len > 0) {
            std::memcpy(buf + nBuf, data, len);
            nBytes += len;
        }
    }

    /** The same with compress(p) called once for each block. */
    template <typename Fn>
    void Write(const unsigned char* data, size_t len, Fn compress)
    {
        WriteBlocks(data, len, [&compress](const unsigned char* p, size_t n) {
            for (; n > 0; --n, p += BLOCK)
                compress(p);
        });
    }

    /**
     * Ends the stream with length-strengthened padding: 0x80, zeros, and lenField as the last
     * LEN bytes of a block, at least nMinPad bytes (the 0x80 among them) between the message and
     * lenField; one more block is compressed when they do not fit. The buffer is spent until Reset().
     */
    template <size_t LEN, typename Fn>
    void Pad(const unsigned char (&lenField)[LEN], Fn compress, size_t nMinPad = 1)
    {
        static_assert(LEN < BLOCK, "the length field must fit in a block");
        const size_t nBuf = nBytes % BLOCK;
        buf[nBuf] = 0x80;
        std::memset(buf + nBuf + 1, 0, BLOCK - nBuf - 1);
        if (nBuf + nMinPad + LEN > BLOCK) {
            compress((const unsigned char*)buf);
            std::memset(buf, 0, BLOCK - LEN);
        }
        std::memcpy(buf + BLOCK - LEN, lenField, LEN);
        compress((const unsigned char*)buf);
    }

private:
    unsigned char buf[BLOCK];
    uint64_t nBytes;
};

#endif // TOLVA_CRYPTO_BLOCKBUFFER_H
