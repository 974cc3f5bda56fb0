/*
 * Exercises the in-memory stream and the two file streams, checking the bytes they return, the
 * position they are left at and the exact text of their failures. Expected content comes from
 * Bytes, which can be called again with the same arguments to rebuild any record. File tests write
 * through TempFile and reopen it by path in the mode under test. The buffered-file cases centre on
 * two numbers, the ring size and the part reserved for going back, whose difference bounds a
 * single read.
 */
#include "streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs f and turns the outcome into a string, so that a missing exception fails with a readable
// difference. Only std::ios_base::failure is caught; another exception type passes through and
// fails the test by itself.
template <typename F>
std::string FailureText(F f)
{
    try {
        f();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "(no failure)";
}

// The statement runs in a lambda that captures by reference, so its effects on local streams and
// buffers remain visible afterwards. A comma outside parentheses would split the macro argument.
#define EXPECT_FAILURE_TEXT(statement, text) EXPECT_EQ(FailureText([&] { statement; }), std::string(text))

// Sees the whole buffer and the read position behind the unread-bytes view.
class CDataStreamProbe : public CDataStream
{
public:
    using CDataStream::CDataStream;
    // Counts consumed bytes as well, unlike size(): after reading 10 of 20 bytes this is still 20
    // while size() is 10.
    size_t BufferSize() const { return vch.size(); }
    size_t BufferCapacity() const { return vch.capacity(); }
    unsigned int ReadPos() const { return nReadPos; }
};

// Byte i is (i * 7 + nSeed) mod 256, so seed 3 gives 3, 10, 17. As 7 is odd the pattern repeats
// only every 256 bytes, and data shifted by a few positions does not compare equal.
std::vector<char> Bytes(size_t n, int nSeed)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (char)((i * 7 + nSeed) & 0xFF);
    return v;
}

// A temporary file removed when the test ends.
class TempFile
{
public:
    TempFile()
    {
        // mkstemp creates the file and writes the chosen name over the X characters, so the array
        // must be writable. Its descriptor is closed at once because the tests open the path
        // themselves.
        char tmpl[] = "/tmp/tolva_streams_XXXXXX";
        int fd = mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
        strPath = tmpl;
    }
    ~TempFile() { std::remove(strPath.c_str()); }
    // A copy would delete the path while the other object still uses it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    FILE* Open(const char* mode) const { return fopen(strPath.c_str(), mode); }

    // Returns void because the ASSERT macros leave the function with a plain return. The file is
    // closed before returning, so the bytes are flushed for the next reader.
    void WriteAll(const std::vector<char>& v) const
    {
        FILE* f = Open("wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(v.data(), 1, v.size(), f), v.size());
        fclose(f);
    }

    std::string strPath;
};

} // namespace

TEST(DataStream, ReadToTheEndEmptiesAndOverreadChangesNothing)
{
    const std::vector<unsigned char> vch{1, 2, 3, 4};

    CDataStreamProbe ss(vch, SER_NETWORK, 70719);
    char buf[5];
    // Asking for 5 of 4 bytes fails as a whole; no partial read moves the position.
    EXPECT_FAILURE_TEXT(ss.read(buf, 5), "CDataStream::read() : end of data");
    ASSERT_EQ(ss.size(), 4u);
    EXPECT_EQ(ss.str(), std::string("\x01\x02\x03\x04", 4));

    ss.read(buf, 2);
    EXPECT_EQ(ss.ReadPos(), 2u);
    EXPECT_EQ(ss.size(), 2u);
    EXPECT_EQ(ss[0], 3);
    const size_t nCapacity = ss.BufferCapacity();
    // Taking the last unread byte clears the buffer and puts the position back to 0, but the
    // capacity stays.
    ss.read(buf + 2, 2);
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(ss.ReadPos(), 0u);
    EXPECT_EQ(ss.BufferSize(), 0u);
    EXPECT_EQ(ss.BufferCapacity(), nCapacity);
    EXPECT_EQ(std::string(buf, 4), std::string("\x01\x02\x03\x04", 4));

    // Reused for the next message without growing.
    ss << (uint16_t)0x0605;
    EXPECT_EQ(ss.BufferSize(), 2u);
    EXPECT_FAILURE_TEXT(ss.read(buf, 3), "CDataStream::read() : end of data");
    EXPECT_EQ(ss.size(), 2u);
}

TEST(DataStream, InsertAtReadPositionReusesConsumedSpace)
{
    // Ten bytes have been consumed before each insert, so up to ten new ones fit in the gap in
    // front of the unread data: 4 moves the position back to 6 and 10 moves it to 0. Eleven do not
    // fit, so the buffer grows to 31 bytes and the position stays at 10.
    const struct {
        size_t nInsert;
        bool fInPlace;
    } cases[] = {{4, true}, {10, true}, {11, false}};
    for (const auto& c : cases) {
        std::vector<char> v = Bytes(20, 1);
        CDataStreamProbe ss(v.data(), v.data() + v.size(), SER_NETWORK, 70719);
        char buf[10];
        ss.read(buf, 10);
        std::vector<char> vIns = Bytes(c.nInsert, 100);
        ss.insert(ss.begin(), vIns.begin(), vIns.end());
        if (c.fInPlace) {
            EXPECT_EQ(ss.ReadPos(), 10u - c.nInsert);
            EXPECT_EQ(ss.BufferSize(), 20u);
        } else {
            EXPECT_EQ(ss.ReadPos(), 10u);
            EXPECT_EQ(ss.BufferSize(), 20u + c.nInsert);
        }
        // Whichever way the insert is done, a reader sees the new bytes first and then the unread
        // second half.
        std::string strExpected(vIns.begin(), vIns.end());
        strExpected.append(v.begin() + 10, v.end());
        EXPECT_EQ(ss.str(), strExpected) << c.nInsert;
    }

    // Elsewhere the range goes into the buffer.
    CDataStream ss(SER_NETWORK, 70719);
    ss.write("ad", 2);
    const char* mid = "bc";
    ss.insert(ss.begin() + 1, mid, mid + 2);
    EXPECT_EQ(ss.str(), "abcd");
}

TEST(DataStream, VectorLikeAccessCoversUnreadBytes)
{
    CDataStream ss(SER_DISK, 1010000);
    ss.write("abcdef", 6);
    char c;
    // One consumed byte makes the view start inside the buffer, so an index or size that ignored
    // the read position would show up in the checks below.
    ss.read(&c, 1);
    EXPECT_EQ(std::string(ss.begin(), ss.end()), "bcdef");
    ss[0] = 'B';
    EXPECT_EQ(ss.str(), "Bcdef");
    // The new size refers to unread bytes: five become seven, padded with zeros.
    ss.resize(7);
    EXPECT_EQ(ss.size(), 7u);
    EXPECT_EQ(ss.str(), std::string("Bcdef\0\0", 7));
    ss.resize(2);
    EXPECT_EQ(ss.str(), "Bc");
    ss.reserve(1000);
    EXPECT_EQ(ss.str(), "Bc");
    ss.clear();
    EXPECT_TRUE(ss.empty());

    ss.SetType(SER_NETWORK);
    ss.SetVersion(209);
    EXPECT_EQ(ss.GetType(), SER_NETWORK);
    EXPECT_EQ(ss.GetVersion(), 209);
}

TEST(DataStream, CopyKeepsBufferAndReadPosition)
{
    CDataStream ss(SER_DISK, 1010000);
    ss << (uint32_t)1 << (uint32_t)2;
    uint32_t n;
    ss >> n;
    CDataStream ssCopy(ss);
    // Reading 2 and not 1 shows that the copy starts at the original's position.
    ssCopy >> n;
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(ss.size(), 4u); // the original is untouched
}

TEST(DataStream, StreamWrittenIntoAnotherCopiesWholeBufferWithoutLength)
{
    CDataStream ssInner(SER_NETWORK, 70719);
    ssInner.write("xyz", 3);
    char c;
    ssInner.read(&c, 1); // consumed bytes are still part of the copy
    CDataStream ssOuter(SER_NETWORK, 70719);
    ssOuter << (unsigned char)0xAA << ssInner;
    // The outer stream gets 1 + 3 bytes: the consumed x is included and no length is written
    // before the copy. The \xAA escape ends there because x is not a hex digit.
    EXPECT_EQ(ssOuter.str(), "\xAAxyz");
    // The computed size has to agree with what is written, which is the whole buffer of 3 bytes
    // and not the 2 unread ones.
    EXPECT_EQ(GetSerializeSize(ssInner, SER_NETWORK, 70719), 3u);
}

TEST(AutoFile, RoundTripOnARealFile)
{
    TempFile tmp;
    {
        CAutoFile file(tmp.Open("wb"), SER_DISK, 1010000);
        ASSERT_FALSE(file.IsNull());
        file << (uint32_t)0xDEADBEEF << std::string("block") << std::vector<unsigned char>{1, 2, 3};
        // The integer takes 4 bytes; the string and the vector each have a one-byte length in
        // front, giving 1 + 5 and 1 + 3.
        EXPECT_EQ(ftell(file.Get()), 4 + 6 + 4);
    }
    // The writer's scope has ended by now, so its data is in the file before this handle opens it.
    CAutoFile file(tmp.Open("rb"), SER_DISK, 1010000);
    ASSERT_FALSE(file.IsNull());
    uint32_t n;
    std::string str;
    std::vector<unsigned char> v;
    file >> n >> str >> v;
    EXPECT_EQ(n, 0xDEADBEEFu);
    EXPECT_EQ(str, "block");
    EXPECT_EQ(v, (std::vector<unsigned char>{1, 2, 3}));
    char c;
    // All 14 bytes have been consumed, so a single further byte hits the end.
    EXPECT_FAILURE_TEXT(file.read(&c, 1), "CAutoFile::read : end of file");
    file.fclose();
    EXPECT_TRUE(file.IsNull());
}

TEST(AutoFile, FailureTexts)
{
    TempFile tmp;
    tmp.WriteAll(Bytes(10, 0));
    char buf[32];

    CAutoFile fileNull(nullptr, SER_DISK, 1010000);
    EXPECT_TRUE(fileNull.IsNull());
    EXPECT_FAILURE_TEXT(fileNull.read(buf, 1), "CAutoFile::read : file handle is NULL");
    EXPECT_FAILURE_TEXT(fileNull.write(buf, 1), "CAutoFile::write : file handle is NULL");
    // The stream operators have their own null check and text, separate from those of read and
    // write.
    EXPECT_FAILURE_TEXT(fileNull << (int)1, "CAutoFile::operator<< : file handle is NULL");
    int n;
    EXPECT_FAILURE_TEXT(fileNull >> n, "CAutoFile::operator>> : file handle is NULL");

    CAutoFile fileShort(tmp.Open("rb"), SER_DISK, 1010000);
    EXPECT_FAILURE_TEXT(fileShort.read(buf, 11), "CAutoFile::read : end of file");

    // Append mode keeps the ten bytes but does not permit reading, so fread reports an error and
    // not the end of the file. The two causes have different texts.
    CAutoFile fileWriteOnly(tmp.Open("ab"), SER_DISK, 1010000);
    EXPECT_FAILURE_TEXT(fileWriteOnly.read(buf, 1), "CAutoFile::read : fread failed");

    CAutoFile fileReadOnly(tmp.Open("rb"), SER_DISK, 1010000);
    EXPECT_FAILURE_TEXT(fileReadOnly.write(buf, 1), "CAutoFile::write : write failed");
}

TEST(BufferedFile, ReadsRecordsAcrossRingWraps)
{
    TempFile tmp;
    {
        CAutoFile file(tmp.Open("wb"), SER_DISK, 1010000);
        for (int i = 0; i < 200; i++)
            file << (uint32_t)i << std::vector<char>(Bytes(i % 37, i));
    }
    // A record takes at most 4 + 1 + 36 = 41 bytes, which fits the 64-byte ring, but 200 of them
    // pass its end many times. Single reads stay under the limit of 64 - 8 = 56.
    CBufferedFile bf(tmp.Open("rb"), 64, 8, SER_DISK, 1010000);
    for (int i = 0; i < 200; i++) {
        uint32_t n;
        std::vector<char> v;
        bf >> n >> v;
        ASSERT_EQ(n, (uint32_t)i);
        ASSERT_EQ(v, Bytes(i % 37, i));
    }
    char c;
    EXPECT_FAILURE_TEXT(bf.read(&c, 1), "CBufferedFile::Fill : end of file");
    EXPECT_TRUE(bf.AtEnd());
}

TEST(BufferedFile, RewindWithinTheReserve)
{
    TempFile tmp;
    const std::vector<char> vFile = Bytes(100, 3);
    tmp.WriteAll(vFile);
    CBufferedFile bf(tmp.Open("rb"), 20, 10, SER_DISK, 1010000);

    char buf[10];
    bf.read(buf, 10);
    bf.read(buf, 5);
    EXPECT_EQ(bf.GetReadPos(), 15u);

    // The cases share one stream and run in order. With 20 bytes taken from the file and 10 in
    // reserve, positions 10 to 20 can be reached; a request outside moves to the nearer edge and
    // returns false.
    const struct {
        uint64_t nPos;
        bool fResult;
        uint64_t nLanded;
    } cases[] = {
        {15, true, 15},
        {10, true, 10},  // exactly the reserve behind what was read from the file (20 bytes)
        {9, false, 10},  // too far back: lands at the oldest byte still held
        {0, false, 10},
        {20, true, 20},
        {21, false, 20}, // ahead of what was read from the file
        {12, true, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bf.SetReadPos(c.nPos), c.fResult) << c.nPos;
        EXPECT_EQ(bf.GetReadPos(), c.nLanded) << c.nPos;
    }
    // Starts at 12, where the last case left the position, and shows that the rewound bytes are
    // still intact in the ring.
    bf.read(buf, 6);
    EXPECT_EQ(std::string(buf, 6), std::string(vFile.begin() + 12, vFile.begin() + 18));
}

TEST(BufferedFile, ReadLimitAndSizeLimit)
{
    TempFile tmp;
    tmp.WriteAll(Bytes(50, 9));
    CBufferedFile bf(tmp.Open("rb"), 20, 10, SER_DISK, 1010000);
    char buf[20];

    // 20 - 10 = 10 is the largest single read. The refusal moves nothing, as the later position of
    // 14 confirms.
    EXPECT_FAILURE_TEXT(bf.read(buf, 11), "Read larger than buffer size");
    bf.read(buf, 10);
    // A limit behind the current position of 10 is refused.
    EXPECT_FALSE(bf.SetReadLimit(9));
    EXPECT_TRUE(bf.SetReadLimit(14));
    bf.read(buf, 4);
    EXPECT_FAILURE_TEXT(bf.read(buf, 1), "Read attempted past buffer limit");
    EXPECT_EQ(bf.GetReadPos(), 14u);
    // Without an argument the limit is lifted, and reading goes on at byte 14.
    EXPECT_TRUE(bf.SetReadLimit());
    bf.read(buf, 1);
    EXPECT_EQ(buf[0], Bytes(50, 9)[14]);
}

TEST(BufferedFile, ImporterSizedBufferLimits)
{
    TempFile tmp;
    const std::vector<char> vFile = Bytes(2500000, 5);
    tmp.WriteAll(vFile);
    // The largest single read is 2000000 - 1000008 = 999992 bytes, so 999993 is the first size
    // refused.
    CBufferedFile bf(tmp.Open("rb"), 2000000, 1000008, SER_DISK, 1010000);

    std::vector<char> vBuf(1000000);
    EXPECT_FAILURE_TEXT(bf.read(vBuf.data(), 999993), "Read larger than buffer size");
    bf.read(vBuf.data(), 999992);
    EXPECT_TRUE(std::equal(vBuf.begin(), vBuf.begin() + 999992, vFile.begin()));
    bf.read(vBuf.data(), 999992);
    EXPECT_TRUE(std::equal(vBuf.begin(), vBuf.begin() + 999992, vFile.begin() + 999992));

    // The file has been read up to at least the read position; going back past the reserve is clamped.
    EXPECT_FALSE(bf.SetReadPos(0));
    // Where the clamp lands depends on how far the file has been read ahead, so only bounds are
    // checked. The steps to nLanded + 1 and nLanded - 1 then prove that it is the oldest byte
    // still held.
    const uint64_t nLanded = bf.GetReadPos();
    EXPECT_GT(nLanded, 0u);
    EXPECT_LE(nLanded, 2u * 999992u);
    EXPECT_TRUE(bf.SetReadPos(nLanded + 1));
    EXPECT_FALSE(bf.SetReadPos(nLanded - 1));
    EXPECT_EQ(bf.GetReadPos(), nLanded);
    char c;
    bf.read(&c, 1);
    EXPECT_EQ(c, vFile[nLanded]);
}

TEST(BufferedFile, ScanToByteStopsOnTheByte)
{
    TempFile tmp;
    std::vector<char> vFile(300, 'a');
    vFile[123] = 'M';
    vFile[250] = 'M';
    tmp.WriteAll(vFile);
    CBufferedFile bf(tmp.Open("rb"), 32, 8, SER_DISK, 1010000);

    bf.ScanToByte('M');
    EXPECT_EQ(bf.GetReadPos(), 123u);
    // The scan stops in front of the byte without consuming it, so repeating it does not move. The
    // byte has to be read before the next scan can find another.
    bf.ScanToByte('M'); // already on it
    EXPECT_EQ(bf.GetReadPos(), 123u);
    char c;
    bf.read(&c, 1);
    EXPECT_EQ(c, 'M');
    bf.ScanToByte('M');
    EXPECT_EQ(bf.GetReadPos(), 250u);
    bf.read(&c, 1);
    EXPECT_FAILURE_TEXT(bf.ScanToByte('M'), "CBufferedFile::Fill : end of file");
    EXPECT_TRUE(bf.AtEnd());
}

TEST(BufferedFile, ScanToByteFindsHighBytesAcrossTheRingsWrap)
{
    // Positions on both sides of the 32-byte ring's wrap and far behind it; a byte above 0x7f
    // as message starts have.
    for (size_t nAt : {0u, 30u, 31u, 32u, 33u, 63u, 64u, 200u, 299u}) {
        // A fresh file and stream per position, so each scan starts from 0 with an empty ring. In
        // a 32-byte ring, offset 31 is the last slot and offset 32 is slot 0 again.
        TempFile tmp;
        std::vector<char> vFile(300, 0);
        // The byte is cast to char here and in the scan. Where char is signed it is negative, and
        // comparing it with the plain integer 0x90 would not match.
        vFile[nAt] = (char)0x90;
        tmp.WriteAll(vFile);
        CBufferedFile bf(tmp.Open("rb"), 32, 8, SER_DISK, 1010000);
        bf.ScanToByte((char)0x90);
        EXPECT_EQ(bf.GetReadPos(), nAt);
        char c;
        bf.read(&c, 1);
        EXPECT_EQ((unsigned char)c, 0x90u);
    }
}

TEST(BufferedFile, UnreadableFileReportsFreadFailure)
{
    TempFile tmp;
    tmp.WriteAll(Bytes(10, 0));
    // The file has ten bytes, but append mode does not permit reading them, so the failure must be
    // told apart from the end of the file.
    CBufferedFile bf(tmp.Open("ab"), 32, 8, SER_DISK, 1010000);
    char c;
    EXPECT_FAILURE_TEXT(bf.read(&c, 1), "CBufferedFile::Fill : fread failed");
}
