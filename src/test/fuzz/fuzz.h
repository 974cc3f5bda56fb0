#ifndef TOLVA_TEST_FUZZ_FUZZ_H
#define TOLVA_TEST_FUZZ_FUZZ_H

// The targets of the one fuzz binary. Each registers a name, its body and a few valid inputs
// from which its seed corpus is written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef std::vector<unsigned char> FuzzBuffer;

struct CFuzzTarget {
    std::function<void(const uint8_t*, size_t)> run;
    //! Run once before the first input (chain parameters, databases); may be empty.
    std::function<void()> init;
    //! Valid examples for the seed corpus.
    std::function<std::vector<FuzzBuffer>()> seeds;
};

/** Adds a target; called from static initialisers. */
bool RegisterFuzzTarget(const std::string& strName, CFuzzTarget target);

/** A buffer from a text. */
inline FuzzBuffer FuzzText(const std::string& str) { return FuzzBuffer(str.begin(), str.end()); }

/** Reads the input front to back; past the end every read gives zeros. */
class CFuzzInput
{
public:
    CFuzzInput(const uint8_t* pch, size_t n) : pchData(pch), nSize(n), nPos(0) {}
    bool empty() const { return nPos >= nSize; }
    size_t remaining() const { return nSize - nPos; }
    uint8_t Byte() { return nPos < nSize ? pchData[nPos++] : 0; }
    uint32_t U32()
    {
        uint32_t n = 0;
        for (int i = 0; i < 4; i++) n = (n << 8) | Byte();
        return n;
    }
    FuzzBuffer Bytes(size_t n)
    {
        n = std::min(n, remaining());
        FuzzBuffer v(pchData + nPos, pchData + nPos + n);
        nPos += n;
        return v;
    }
    FuzzBuffer Rest() { return Bytes(remaining()); }

private:
    const uint8_t* pchData;
    size_t nSize;
    size_t nPos;
};

#define FUZZ_CONCAT2(a, b) a##b
#define FUZZ_CONCAT(a, b) FUZZ_CONCAT2(a, b)
/** FUZZ_REGISTER(name, {run, init, seeds}) at namespace scope. */
#define FUZZ_REGISTER(name, ...) \
    static const bool FUZZ_CONCAT(fRegistered_, __LINE__) = RegisterFuzzTarget(name, CFuzzTarget __VA_ARGS__)

#endif // TOLVA_TEST_FUZZ_FUZZ_H
