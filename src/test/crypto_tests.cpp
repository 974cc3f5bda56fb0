#include "crypto/sha256.h"

#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string HexStr(const unsigned char* p, size_t n)
{
    static const char hexmap[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += hexmap[p[i] >> 4];
        s += hexmap[p[i] & 15];
    }
    return s;
}

/** Known answer: the message is strText repeated nRepeat times. */
struct HashVector {
    std::string strText;
    size_t nRepeat;
    std::string strDigest;
};

std::vector<unsigned char> Message(const HashVector& v)
{
    std::vector<unsigned char> vch;
    vch.reserve(v.strText.size() * v.nRepeat);
    for (size_t i = 0; i < v.nRepeat; i++)
        vch.insert(vch.end(), v.strText.begin(), v.strText.end());
    return vch;
}

template <typename H>
std::string HashPieces(const std::vector<unsigned char>& msg, const std::vector<size_t>& vSplit)
{
    H h;
    size_t nPos = 0;
    for (size_t nSplit : vSplit) {
        h.Write(msg.data() + nPos, nSplit - nPos);
        nPos = nSplit;
    }
    h.Write(msg.data() + nPos, msg.size() - nPos);
    h.Write(msg.data(), 0);
    unsigned char out[H::OUTPUT_SIZE];
    h.Finalize(out);
    return HexStr(out, sizeof(out));
}

/**
 * Checks the digest of the message written at once, in two pieces at every split point (for
 * short messages) and in runs of fixed piece sizes around the block size, and after Reset().
 */
template <typename H>
void CheckHashVector(const HashVector& v, size_t nBlockSize)
{
    const std::vector<unsigned char> msg = Message(v);
    SCOPED_TRACE("message '" + v.strText.substr(0, 20) + "' x" + std::to_string(v.nRepeat));
    EXPECT_EQ(HashPieces<H>(msg, {}), v.strDigest);

    if (msg.size() <= 4 * nBlockSize) {
        for (size_t nSplit = 0; nSplit <= msg.size(); nSplit++)
            ASSERT_EQ(HashPieces<H>(msg, {nSplit}), v.strDigest) << "split at " << nSplit;
        for (size_t a = 0; a <= msg.size(); a += 7)
            for (size_t b = a; b <= msg.size(); b += 13)
                ASSERT_EQ(HashPieces<H>(msg, {a, b}), v.strDigest) << "split at " << a << ", " << b;
    }
    for (size_t nPiece : {(size_t)1, (size_t)3, nBlockSize - 1, nBlockSize, nBlockSize + 1, 2 * nBlockSize + 5, (size_t)1000}) {
        if (msg.size() > 10000 && nPiece < 64)
            continue;
        std::vector<size_t> vSplit;
        for (size_t n = nPiece; n < msg.size(); n += nPiece)
            vSplit.push_back(n);
        ASSERT_EQ(HashPieces<H>(msg, vSplit), v.strDigest) << "pieces of " << nPiece;
    }

    // A reset hasher starts over, whatever it had taken in before.
    H h;
    h.Write(msg.data(), msg.size() / 2);
    h.Reset();
    h.Write(msg.data(), msg.size());
    unsigned char out[H::OUTPUT_SIZE];
    h.Finalize(out);
    EXPECT_EQ(HexStr(out, sizeof(out)), v.strDigest);
}

const std::string ABC448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string ABC896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// FIPS 180-4 examples (NIST CSRC) and the common long-message vector.
const HashVector SHA256_VECTORS[] = {
    {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {ABC448, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {ABC896, 1, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

/** Runs the body once per SHA-256 block function this CPU has, restoring the automatic choice. */
template <typename F>
void ForEachSHA256Implementation(F body)
{
    for (SHA256Implementation impl : {SHA256Implementation::PORTABLE, SHA256Implementation::SHANI}) {
        if (!SHA256SetImplementation(impl)) {
            EXPECT_NE(impl, SHA256Implementation::PORTABLE);
            continue;
        }
        SCOPED_TRACE(impl == SHA256Implementation::PORTABLE ? "portable" : "shani");
        body();
    }
    SHA256AutoDetect();
}

TEST(crypto_tests, SHA256Vectors)
{
    ForEachSHA256Implementation([] {
        for (const HashVector& v : SHA256_VECTORS)
            CheckHashVector<CSHA256>(v, 64);
    });
}

TEST(crypto_tests, SHA256ShaNiSelectedWhenPresent)
{
    // On a CPU with the SHA extensions the automatic choice must use them.
    const std::string strName = SHA256AutoDetect();
    if (SHA256ImplementationAvailable(SHA256Implementation::SHANI)) {
        EXPECT_EQ(strName, "shani");
        EXPECT_EQ(SHA256GetImplementation(), SHA256Implementation::SHANI);
    } else {
        EXPECT_EQ(strName, "portable");
    }
}

std::vector<unsigned char> Pattern(size_t n, uint32_t nSeed)
{
    std::vector<unsigned char> vch(n);
    uint32_t x = nSeed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        vch[i] = (unsigned char)(x >> 16);
    }
    return vch;
}

std::string SHA256Hex(const std::vector<unsigned char>& msg)
{
    unsigned char out[32];
    CSHA256().Write(msg.data(), msg.size()).Finalize(out);
    return HexStr(out, 32);
}

TEST(crypto_tests, SHA256PadBoundaries)
{
    // Lengths around the one-or-two final block limit, computed by both block functions alike.
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        std::vector<std::string> vResults;
        const std::vector<unsigned char> msg = Pattern(n, (uint32_t)n);
        ForEachSHA256Implementation([&] { vResults.push_back(SHA256Hex(msg)); });
        for (const std::string& s : vResults)
            EXPECT_EQ(s, vResults[0]) << "length " << n;
    }
    // 55 and 56 bytes of 'a' are the classic one/two final block pair.
    ForEachSHA256Implementation([] {
        EXPECT_EQ(SHA256Hex(std::vector<unsigned char>(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
        EXPECT_EQ(SHA256Hex(std::vector<unsigned char>(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
        EXPECT_EQ(SHA256Hex(std::vector<unsigned char>(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
    });
}

TEST(crypto_tests, SHA256D64MatchesTwoPasses)
{
    ForEachSHA256Implementation([] {
        const size_t nBlocks = 9;
        const std::vector<unsigned char> in = Pattern(64 * nBlocks, 77);
        std::vector<unsigned char> out(32 * nBlocks);
        SHA256D64(out.data(), in.data(), nBlocks);
        for (size_t i = 0; i < nBlocks; i++) {
            unsigned char first[32], second[32];
            CSHA256().Write(in.data() + 64 * i, 64).Finalize(first);
            CSHA256().Write(first, 32).Finalize(second);
            EXPECT_EQ(HexStr(out.data() + 32 * i, 32), HexStr(second, 32)) << "block " << i;
        }
    });
    // Double SHA-256 of 64 zero bytes, a fixed answer.
    ForEachSHA256Implementation([] {
        unsigned char zero[64] = {0}, out[32];
        SHA256D64(out, zero, 1);
        unsigned char first[32], second[32];
        CSHA256().Write(zero, 64).Finalize(first);
        EXPECT_EQ(HexStr(first, 32), "f5a5fd42d16a20302798ef6ed309979b43003d2320d9f0e8ea9831a92759fb4b");
        CSHA256().Write(first, 32).Finalize(second);
        EXPECT_EQ(HexStr(out, 32), HexStr(second, 32));
    });
}

} // namespace
