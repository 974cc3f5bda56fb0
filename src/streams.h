#ifndef TOLVA_STREAMS_H
#define TOLVA_STREAMS_H

// Byte sinks and sources of the serialization scheme (serialize.h):
//   CDataStream   a growable memory buffer with a read position,
//   CAutoFile     an owned stdio file,
//   CBufferedFile a read-only ring-buffer window over a stdio file that can rewind and search.
// A stream is owned by one caller at a time; none of them is thread-safe.
// All failures throw std::ios_base::failure with the fixed texts given at each operation.

#include "allocators.h"
#include "serialize.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

/** The buffer of a memory stream: wiped whenever it is released or reallocated. */
typedef std::vector<char, zero_after_free_allocator<char>> CSerializeData;

/**
 * A memory stream. Bytes before the read position have been consumed; size(), begin(), end() and
 * operator[] see only the unread bytes. A read that consumes the last byte empties the buffer
 * (capacity kept) and resets the read position, so a stream reused for a sequence of messages
 * does not grow. Copyable: a copy carries the whole buffer and the read position.
 */
class CDataStream
{
protected:
    typedef CSerializeData vector_type;
    vector_type vch;
    unsigned int nReadPos;

    /**
     * Moves the buffer into a block of nCapacity bytes with one memcpy. The vector's own growth
     * moves a buffer with this allocator byte by byte, which costs more than everything else
     * done with a large message. The old block is wiped when it is freed.
     */
    void GrowTo(size_t nCapacity)
    {
        vector_type vNew;
        vNew.reserve(nCapacity);
        vNew.resize(vch.size());
        if (!vch.empty())
            std::memcpy(vNew.data(), vch.data(), vch.size());
        vch.swap(vNew);
    }

public:
    int nType;
    int nVersion;

    typedef vector_type::allocator_type allocator_type;
    typedef vector_type::size_type size_type;
    typedef vector_type::difference_type difference_type;
    typedef vector_type::reference reference;
    typedef vector_type::const_reference const_reference;
    typedef vector_type::value_type value_type;
    typedef vector_type::iterator iterator;
    typedef vector_type::const_iterator const_iterator;
    typedef vector_type::reverse_iterator reverse_iterator;

    /** An empty stream. */
    CDataStream(int nTypeIn, int nVersionIn) : nReadPos(0), nType(nTypeIn), nVersion(nVersionIn) {}

    /** A stream over a copy of [pbegin, pend). */
    CDataStream(const_iterator pbegin, const_iterator pend, int nTypeIn, int nVersionIn)
        : vch(pbegin, pend), nReadPos(0), nType(nTypeIn), nVersion(nVersionIn)
    {
    }
    CDataStream(const char* pbegin, const char* pend, int nTypeIn, int nVersionIn)
        : vch(pbegin, pend), nReadPos(0), nType(nTypeIn), nVersion(nVersionIn)
    {
    }
    CDataStream(const vector_type& vchIn, int nTypeIn, int nVersionIn)
        : vch(vchIn.begin(), vchIn.end()), nReadPos(0), nType(nTypeIn), nVersion(nVersionIn)
    {
    }
    CDataStream(const std::vector<char>& vchIn, int nTypeIn, int nVersionIn)
        : vch(vchIn.begin(), vchIn.end()), nReadPos(0), nType(nTypeIn), nVersion(nVersionIn)
    {
    }
    CDataStream(const std::vector<unsigned char>& vchIn, int nTypeIn, int nVersionIn)
        : vch(vchIn.begin(), vchIn.end()), nReadPos(0), nType(nTypeIn), nVersion(nVersionIn)
    {
    }

    /** The unread bytes as a byte string. */
    std::string str() const { return std::string(begin(), end()); }

    //
    // Vector-like access to the unread bytes
    //
    const_iterator begin() const { return vch.begin() + nReadPos; }
    iterator begin() { return vch.begin() + nReadPos; }
    const_iterator end() const { return vch.end(); }
    iterator end() { return vch.end(); }
    size_type size() const { return vch.size() - nReadPos; }
    bool empty() const { return vch.size() == nReadPos; }
    /** Makes the unread part n bytes long; new bytes are 0. */
    void resize(size_type n, value_type c = 0)
    {
        if (n + nReadPos > vch.capacity())
            GrowTo(n + nReadPos);
        vch.resize(n + nReadPos, c);
    }
    /** Reserves buffer room; a replaced block is wiped. */
    void reserve(size_type n)
    {
        if (n + nReadPos > vch.capacity())
            GrowTo(n + nReadPos);
    }
    const_reference operator[](size_type pos) const { return vch[pos + nReadPos]; }
    reference operator[](size_type pos) { return vch[pos + nReadPos]; }
    /** Empties the buffer and resets the read position. */
    void clear()
    {
        vch.clear();
        nReadPos = 0;
    }

    /**
     * Inserts [first, last) at it. At the read position, a range that fits in the consumed prefix
     * is copied there and the read position moves back over it (no reallocation).
     */
    template <typename InputIt>
    void insert(iterator it, InputIt first, InputIt last)
    {
        const size_t nCount = (size_t)std::distance(first, last);
        if (nCount == 0)
            return;
        if (it == vch.begin() + nReadPos && nCount <= nReadPos) {
            nReadPos -= (unsigned int)nCount;
            std::copy(first, last, vch.begin() + nReadPos);
        } else {
            vch.insert(it, first, last);
        }
    }

    //
    // Stream interface
    //
    int GetType() const { return nType; }
    void SetType(int n) { nType = n; }
    int GetVersion() const { return nVersion; }
    void SetVersion(int n) { nVersion = n; }

    /**
     * Copies nSize unread bytes out. Throws "CDataStream::read() : end of data" when fewer are
     * left, leaving the stream unchanged.
     */
    CDataStream& read(char* pch, size_t nSize)
    {
        // Counted in full width: a 32-bit sum could wrap past the end check.
        const size_t nReadPosNext = (size_t)nReadPos + nSize;
        if (nReadPosNext > vch.size())
            throw CStreamFailure("CDataStream::read() : end of data");
        if (nSize != 0)
            std::memcpy(pch, vch.data() + nReadPos, nSize);
        if (nReadPosNext == vch.size()) {
            vch.clear();
            nReadPos = 0;
        } else {
            nReadPos = (unsigned int)nReadPosNext;
        }
        return *this;
    }

    /** Appends at the end of the buffer. */
    CDataStream& write(const char* pch, size_t nSize)
    {
        if (nSize == 0)
            return *this;
        const size_t nOld = vch.size();
        if (nOld + nSize > vch.capacity())
            GrowTo(std::max(nOld + nSize, 2 * vch.capacity()));
        vch.resize(nOld + nSize);
        std::memcpy(vch.data() + nOld, pch, nSize);
        return *this;
    }

    /** Written into another stream, a memory stream is its whole buffer, consumed bytes included, with no length. */
    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        if (!vch.empty())
            s.write(vch.data(), vch.size());
    }

    template <typename T>
    CDataStream& operator<<(const T& obj)
    {
        ::Serialize(*this, obj, nType, nVersion);
        return *this;
    }

    /** Reads into a field, or into a wrapper such as FLATDATA passed as a temporary. */
    template <typename T>
    CDataStream& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj, nType, nVersion);
        return *this;
    }
};

/**
 * An owned stdio file. The handle may be null (an open that failed); callers test it with
 * IsNull() before use and may use Get() directly (ftell, fseek, fflush) without giving up
 * ownership. The destructor closes the file. Not copyable.
 */
class CAutoFile
{
private:
    int nType;
    int nVersion;
    FILE* file;

public:
    /** Takes ownership of filenew (may be null). */
    CAutoFile(FILE* filenew, int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn), file(filenew) {}

    ~CAutoFile() { fclose(); }

    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    /** Closes the file now; the stream is null afterwards. */
    void fclose()
    {
        if (file) {
            ::fclose(file);
            file = nullptr;
        }
    }

    /** The handle, still owned by this object. */
    FILE* Get() const { return file; }
    bool IsNull() const { return file == nullptr; }

    int GetType() const { return nType; }
    void SetType(int n) { nType = n; }
    int GetVersion() const { return nVersion; }
    void SetVersion(int n) { nVersion = n; }

    /** Reads exactly nSize bytes or throws; a short read leaves the destination partly filled. */
    CAutoFile& read(char* pch, size_t nSize)
    {
        if (!file)
            throw CStreamFailure("CAutoFile::read : file handle is NULL");
        if (fread(pch, 1, nSize, file) != nSize)
            throw CStreamFailure(feof(file) ? "CAutoFile::read : end of file" : "CAutoFile::read : fread failed");
        return *this;
    }

    /** Writes exactly nSize bytes or throws. */
    CAutoFile& write(const char* pch, size_t nSize)
    {
        if (!file)
            throw CStreamFailure("CAutoFile::write : file handle is NULL");
        if (fwrite(pch, 1, nSize, file) != nSize)
            throw CStreamFailure("CAutoFile::write : write failed");
        return *this;
    }

    template <typename T>
    CAutoFile& operator<<(const T& obj)
    {
        if (!file)
            throw CStreamFailure("CAutoFile::operator<< : file handle is NULL");
        ::Serialize(*this, obj, nType, nVersion);
        return *this;
    }

    template <typename T>
    CAutoFile& operator>>(T&& obj)
    {
        if (!file)
            throw CStreamFailure("CAutoFile::operator>> : file handle is NULL");
        ::Unserialize(*this, obj, nType, nVersion);
        return *this;
    }
};

/**
 * A read-only window over a stdio file through a ring buffer: file byte p lives at index
 * p % buffer size. Up to the rewind reserve of consumed bytes stay available for SetReadPos to go
 * back to; a read limit can stop reading at a file position. Owns the file and closes it.
 * Not copyable.
 */
class CBufferedFile
{
private:
    int nType;
    int nVersion;

    FILE* src;            // the file being read
    uint64_t nSrcPos;     // bytes read from the file into the buffer
    uint64_t nReadPos;    // bytes consumed by the caller
    uint64_t nReadLimit;  // reading stops here; all ones means no limit
    uint64_t nRewind;     // consumed bytes kept for going back
    std::vector<char> vchBuf;

    /**
     * Reads more of the file into free room of the ring. False (nothing done) when there is no room;
     * throws "CBufferedFile::Fill : end of file" or "CBufferedFile::Fill : fread failed" when
     * nothing could be read.
     */
    bool Fill()
    {
        const uint64_t nBufSize = vchBuf.size();
        const unsigned int pos = (unsigned int)(nSrcPos % nBufSize);
        unsigned int readNow = (unsigned int)(nBufSize - pos);
        const uint64_t nHeld = (nSrcPos - nReadPos) + nRewind;
        const unsigned int nAvail = nHeld >= nBufSize ? 0 : (unsigned int)(nBufSize - nHeld);
        if (nAvail < readNow)
            readNow = nAvail;
        if (readNow == 0)
            return false;
        size_t nBytes = fread(vchBuf.data() + pos, 1, readNow, src);
        if (nBytes == 0)
            throw CStreamFailure(feof(src) ? "CBufferedFile::Fill : end of file" : "CBufferedFile::Fill : fread failed");
        nSrcPos += nBytes;
        return true;
    }

public:
    /** Takes ownership of fileIn. nRewindIn must be below nBufSize. */
    CBufferedFile(FILE* fileIn, uint64_t nBufSize, uint64_t nRewindIn, int nTypeIn, int nVersionIn)
        : nType(nTypeIn), nVersion(nVersionIn), src(fileIn), nSrcPos(0), nReadPos(0),
          nReadLimit(std::numeric_limits<uint64_t>::max()), nRewind(nRewindIn), vchBuf(nBufSize, 0)
    {
        if (nRewindIn >= nBufSize)
            std::abort(); // no room would be left to read into
    }

    ~CBufferedFile() { fclose(); }

    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    void fclose()
    {
        if (src) {
            ::fclose(src);
            src = nullptr;
        }
    }

    /** True when every byte read from the file has been consumed and the file is at its end. */
    bool AtEnd() const { return nReadPos == nSrcPos && feof(src); }

    /**
     * Reads nSize bytes. Throws "Read attempted past buffer limit" beyond the read limit and
     * "Read larger than buffer size" when nSize + rewind reserve exceeds the buffer.
     */
    CBufferedFile& read(char* pch, size_t nSize)
    {
        if (nSize + nReadPos > nReadLimit)
            throw CStreamFailure("Read attempted past buffer limit");
        if (nSize + nRewind > vchBuf.size())
            throw CStreamFailure("Read larger than buffer size");
        while (nSize > 0) {
            if (nReadPos == nSrcPos)
                Fill();
            const unsigned int pos = (unsigned int)(nReadPos % vchBuf.size());
            size_t nNow = nSize;
            if (nNow + pos > vchBuf.size())
                nNow = vchBuf.size() - pos;
            if (nNow + nReadPos > nSrcPos)
                nNow = (size_t)(nSrcPos - nReadPos);
            std::memcpy(pch, vchBuf.data() + pos, nNow);
            nReadPos += nNow;
            pch += nNow;
            nSize -= nNow;
        }
        return *this;
    }

    /** Bytes consumed so far (a file position). */
    uint64_t GetReadPos() const { return nReadPos; }

    /**
     * Moves the read position to nPos, clamped into what the ring still holds (at most the rewind
     * reserve behind, at most the source position ahead); false when it had to be clamped.
     */
    bool SetReadPos(uint64_t nPos)
    {
        nReadPos = nPos;
        if (nReadPos + nRewind < nSrcPos) {
            nReadPos = nSrcPos - nRewind;
            return false;
        } else if (nReadPos > nSrcPos) {
            nReadPos = nSrcPos;
            return false;
        }
        return true;
    }

    /** Allows reading only up to nPos; false (unchanged) for a limit below the read position. No argument: no limit. */
    bool SetReadLimit(uint64_t nPos = std::numeric_limits<uint64_t>::max())
    {
        if (nPos < nReadPos)
            return false;
        nReadLimit = nPos;
        return true;
    }

    /** Advances until the byte at the read position equals ch, and stays on it (not consumed). */
    void ScanToByte(char ch)
    {
        // Block files end in pre-allocated zeros, megabytes of them: search the buffered bytes up
        // to the ring's wrap at a time instead of one by one.
        while (true) {
            if (nReadPos == nSrcPos)
                Fill();
            const size_t nStart = (size_t)(nReadPos % vchBuf.size());
            const size_t nLen = (size_t)std::min<uint64_t>(nSrcPos - nReadPos, vchBuf.size() - nStart);
            const char* pchStart = vchBuf.data() + nStart;
            const void* pFound = std::memchr(pchStart, (unsigned char)ch, nLen);
            if (pFound != nullptr) {
                nReadPos += (uint64_t)(static_cast<const char*>(pFound) - pchStart);
                break;
            }
            nReadPos += nLen;
        }
    }

    /** Reads into a field, or into a wrapper such as FLATDATA passed as a temporary. */
    template <typename T>
    CBufferedFile& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj, nType, nVersion);
        return *this;
    }
};

#endif // TOLVA_STREAMS_H
