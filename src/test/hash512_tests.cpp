/*
 * Checks six 512-bit hash functions against vector files, and checks that the selectable
 * implementations of four of them agree with the portable one. LoadVectors turns a file into
 * cases, and each row of the function table passes them to CheckAllWays, directly or through a
 * wrapper that first forces one implementation; HashPieces does the writing for both kinds of
 * test. The chosen implementation is state outside the hasher objects, so code that forces one
 * calls the matching AutoDetect afterwards. A last test compares two Keccak padding bytes.
 */
#include "crypto/blake512.h"
#include "crypto/bmw512.h"
#include "crypto/groestl512.h"
#include "crypto/jh512.h"
#include "crypto/keccak512.h"
#include "crypto/skein512.h"
#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Hashes msg through one hasher object: the first `split` bytes in one write, the rest in pieces
// of `step` bytes (step 0: all at once), with empty writes mixed in.
template <typename H>
Bytes HashPieces(H& hasher, const Bytes& msg, size_t split, size_t step)
{
    // split must not exceed the message length. With split 0 the first write is empty, and for an
    // empty message the pointer may be null as well.
    const unsigned char* p = msg.data();
    hasher.Write(p, split);
    size_t pos = split;
    while (pos < msg.size()) {
        size_t n = step == 0 ? msg.size() - pos : std::min(step, msg.size() - pos);
        hasher.Write(p + pos, n);
        hasher.Write(p + pos, 0);
        pos += n;
    }
    Bytes out(H::OUTPUT_SIZE);
    // Finalizing spends the hasher; a caller that wants to use the same object again has to Reset
    // it first.
    hasher.Finalize(out.data());
    return out;
}

struct VectorCase {
    Bytes msg;
    Bytes md;
    std::string label;
};

// One row of the parameter table. blockSize only picks the piece lengths to try, and name becomes
// part of the test's name, so it has to be unique and made of letters, digits or underscores.
struct HashFunction {
    const char* name;
    const char* file;
    size_t blockSize;
    // Checks every way of writing the message against md; returns a failure text or "".
    std::string (*check)(const VectorCase& vc, size_t blockSize);
};

// Stops at the first way that gives a wrong digest and names it; an empty string means that every
// way matched.
template <typename H>
std::string CheckAllWays(const VectorCase& vc, size_t blockSize)
{
    static_assert(H::OUTPUT_SIZE == 64, "512-bit output");
    H hasher;
    if (HashPieces(hasher, vc.msg, 0, 0) != vc.md) return "at once";
    // The spent hasher, once reset, starts over.
    hasher.Reset();
    // The first Reset follows a Finalize, the second a half-written message, so both the buffered
    // bytes and the running state have to be dropped.
    hasher.Write(vc.msg.data(), vc.msg.size() / 2);
    hasher.Reset();
    if (HashPieces(hasher, vc.msg, 0, 0) != vc.md) return "after Reset";
    for (size_t split = 0; split <= vc.msg.size(); ++split) {
        H h;
        if (HashPieces(h, vc.msg, split, 0) != vc.md) return "split at " + std::to_string(split);
    }
    // Lengths around the block size leave the buffer one byte short, exactly full or overrun: for
    // a 72-byte block they are 71, 72, 73 and 143.
    const size_t steps[] = {1, 3, 7, blockSize - 1, blockSize, blockSize + 1, 2 * blockSize - 1};
    for (size_t step : steps) {
        H h;
        if (HashPieces(h, vc.msg, 0, step) != vc.md) return "pieces of " + std::to_string(step);
    }
    return "";
}

/** The same checks on one Grøstl implementation; skipped (passing) when the CPU lacks it. */
template <Groestl512Implementation IMPL>
std::string CheckGroestlPath(const VectorCase& vc, size_t blockSize)
{
    if (!Groestl512SetImplementation(IMPL)) return "";
    const std::string strResult = CheckAllWays<CGroestl512>(vc, blockSize);
    // The result is kept in a variable so that detection is restored after a failure too, before
    // later tests run.
    Groestl512AutoDetect();
    return strResult;
}

template <BLAKE512Implementation IMPL>
std::string CheckBLAKEPath(const VectorCase& vc, size_t blockSize)
{
    if (!BLAKE512SetImplementation(IMPL)) return "";
    const std::string strResult = CheckAllWays<CBLAKE512>(vc, blockSize);
    BLAKE512AutoDetect();
    return strResult;
}

template <JH512Implementation IMPL>
std::string CheckJHPath(const VectorCase& vc, size_t blockSize)
{
    if (!JH512SetImplementation(IMPL)) return "";
    const std::string strResult = CheckAllWays<CJH512>(vc, blockSize);
    JH512AutoDetect();
    return strResult;
}

template <Keccak512Implementation IMPL>
std::string CheckKeccakPath(const VectorCase& vc, size_t blockSize)
{
    if (!Keccak512SetImplementation(IMPL)) return "";
    const std::string strResult = CheckAllWays<CKeccak512>(vc, blockSize);
    Keccak512AutoDetect();
    return strResult;
}

// Rows without a suffix run whichever implementation is selected at the time; the suffixed ones
// force theirs. The Keccak block of 72 bytes is its rate: the 200-byte state less twice the
// 64-byte digest.
const HashFunction FUNCTIONS[] = {
    {"BLAKE512", "blake512.txt", 128, CheckAllWays<CBLAKE512>},
    {"BLAKE512Portable", "blake512.txt", 128, CheckBLAKEPath<BLAKE512Implementation::PORTABLE>},
    {"BLAKE512Avx2", "blake512.txt", 128, CheckBLAKEPath<BLAKE512Implementation::AVX2>},
    {"BMW512", "bmw512.txt", 128, CheckAllWays<CBMW512>},
    {"Groestl512", "groestl512.txt", 128, CheckAllWays<CGroestl512>},
    {"Groestl512Portable", "groestl512.txt", 128, CheckGroestlPath<Groestl512Implementation::PORTABLE>},
    {"Groestl512AesNi", "groestl512.txt", 128, CheckGroestlPath<Groestl512Implementation::AESNI>},
    {"Groestl512Vaes", "groestl512.txt", 128, CheckGroestlPath<Groestl512Implementation::VAES>},
    {"JH512", "jh512.txt", 64, CheckAllWays<CJH512>},
    {"JH512Portable", "jh512.txt", 64, CheckJHPath<JH512Implementation::PORTABLE>},
    {"JH512Sse2", "jh512.txt", 64, CheckJHPath<JH512Implementation::SSE2>},
    {"JH512Avx2", "jh512.txt", 64, CheckJHPath<JH512Implementation::AVX2>},
    {"Keccak512", "keccak512.txt", 72, CheckAllWays<CKeccak512>},
    {"Keccak512Portable", "keccak512.txt", 72, CheckKeccakPath<Keccak512Implementation::PORTABLE>},
    {"Keccak512Bmi", "keccak512.txt", 72, CheckKeccakPath<Keccak512Implementation::BMI>},
    {"Skein512", "skein512.txt", 64, CheckAllWays<CSkein512>},
};

std::vector<VectorCase> LoadVectors(const std::string& file)
{
    std::vector<VectorCase> cases;
    for (auto& entry : ParseTestVectorEntries(ReadTestVectorFile(file))) {
        VectorCase vc;
        const long nBits = std::strtol(entry["Len"].c_str(), nullptr, 10);
        EXPECT_EQ(nBits % 8, 0) << file << ": only whole bytes are hashed";
        vc.msg = ParseHexForTest(entry["Msg"]);
        // Len 0 lists one 00 byte as its message; it stands for the empty message.
        vc.msg.resize(size_t(nBits / 8));
        vc.md = ParseHexForTest(entry["MD"]);
        vc.label = file + " Len=" + entry["Len"];
        cases.push_back(vc);
    }
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// HashFunction; without it a parameter is printed as raw bytes.
void PrintTo(const HashFunction& fn, std::ostream* os) { *os << fn.name; }

class Hash512Vectors : public ::testing::TestWithParam<HashFunction>
{
};

TEST_P(Hash512Vectors, EveryVectorEveryWayOfWriting)
{
    const HashFunction& fn = GetParam();
    const std::vector<VectorCase> cases = LoadVectors(fn.file);
    // Guards against a truncated file, whose few or no cases would let the loop pass without
    // testing much.
    ASSERT_GE(cases.size(), 26u) << fn.file;
    for (const VectorCase& vc : cases) {
        ASSERT_EQ(vc.md.size(), 64u) << vc.label;
        EXPECT_EQ(fn.check(vc, fn.blockSize), "") << vc.label;
    }
}

INSTANTIATE_TEST_SUITE_P(AllSix, Hash512Vectors, ::testing::ValuesIn(FUNCTIONS),
                         [](const ::testing::TestParamInfo<HashFunction>& info) { return std::string(info.param.name); });

// A linear congruential generator, so a failing length can be repeated exactly. Bits 16 to 23 are
// used because the low bits of such a generator repeat quickly; seed 1 gives 0xc6 as the first
// byte.
Bytes RandomBytes(size_t n, uint32_t nSeed)
{
    Bytes v(n);
    uint32_t x = nSeed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = (unsigned char)(x >> 16);
    }
    return v;
}

/**
 * Every fast path gives the portable answer on each length 0 .. 300 and a few long ones,
 * written whole and in 37-byte pieces. setImpl returns false for a path the CPU lacks.
 */
template <typename H, typename Impl>
void CheckPathsAgree(bool (*setImpl)(Impl), std::string (*autoDetect)(), std::initializer_list<Impl> fastPaths,
                     Impl portable)
{
    std::vector<size_t> vLengths;
    for (size_t n = 0; n <= 300; n++) vLengths.push_back(n);
    for (size_t n : {1000, 4096 + 17, 65536, 100003}) vLengths.push_back(n);
    for (size_t n : vLengths) {
        // The multiplier is odd, so the lengths used here get different seeds; length 0 gets seed
        // 1.
        const Bytes msg = RandomBytes(n, (uint32_t)(n * 2654435761u + 1));
        // Selected anew for each length, since the loop below leaves the last supported fast path
        // in force.
        ASSERT_TRUE(setImpl(portable));
        H ref;
        const Bytes expected = HashPieces(ref, msg, 0, 0);
        for (Impl impl : fastPaths) {
            if (!setImpl(impl)) continue;
            H a, b;
            EXPECT_EQ(HashPieces(a, msg, 0, 0), expected) << "length " << n;
            EXPECT_EQ(HashPieces(b, msg, 0, 37), expected) << "length " << n << " in pieces";
        }
    }
    autoDetect();
}

TEST(Groestl512, PathsAgreeOnEveryLength)
{
    // Only the hasher type is spelled out; Impl is deduced from the setter and the other
    // arguments.
    CheckPathsAgree<CGroestl512>(Groestl512SetImplementation, Groestl512AutoDetect,
                                 {Groestl512Implementation::AESNI, Groestl512Implementation::VAES},
                                 Groestl512Implementation::PORTABLE);
}

TEST(BLAKE512, PathsAgreeOnEveryLength)
{
    CheckPathsAgree<CBLAKE512>(BLAKE512SetImplementation, BLAKE512AutoDetect, {BLAKE512Implementation::AVX2},
                               BLAKE512Implementation::PORTABLE);
}

TEST(JH512, PathsAgreeOnEveryLength)
{
    CheckPathsAgree<CJH512>(JH512SetImplementation, JH512AutoDetect,
                            {JH512Implementation::SSE2, JH512Implementation::AVX2}, JH512Implementation::PORTABLE);
}

TEST(Keccak512, PathsAgreeOnEveryLength)
{
    CheckPathsAgree<CKeccak512>(Keccak512SetImplementation, Keccak512AutoDetect, {Keccak512Implementation::BMI},
                                Keccak512Implementation::PORTABLE);
}

// The competition Keccak and FIPS 202 differ only in the padding's domain bits; the same
// permutation with 0x06 must give the published SHA3-512 digest of the empty message, which the
// vector notes list for contrast.
TEST(Keccak512, PaddingByteSelectsCompetitionOrFips202)
{
    const std::string notes = ReadTestVectorFile("README.md");
    const std::string marker = "FIPS 202 SHA3-512: `";
    const size_t pos = notes.find(marker);
    // A missing marker has to stop the test here: pos would be npos, and the sum in the next
    // statement would wrap round to a wrong place.
    ASSERT_NE(pos, std::string::npos) << "SHA3-512 empty-message digest not found in the vector notes";
    const Bytes sha3Empty = ParseHexForTest(notes.substr(pos + marker.size(), 128));

    unsigned char out[64];
    CKeccak512().FinalizeWithPadding(0x06, out);
    EXPECT_EQ(Bytes(out, out + 64), sha3Empty);
    CKeccak512().FinalizeWithPadding(0x01, out);
    EXPECT_NE(Bytes(out, out + 64), sha3Empty);
}

} // namespace
