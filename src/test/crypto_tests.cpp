/*
 * Checks the hash, HMAC and RFC 6979 classes against fixed answers, and the CPU-specific block
 * functions against the portable ones. A HashVector is expanded by Message, fed to a hasher in
 * varying pieces by HashPieces and compared as lowercase hex, so a failure prints a readable
 * digest. The SHA-256 and SHA-512 tests run inside a ForEach helper that switches the selected
 * block function, calls the body and then goes back to the automatic choice. Inputs without a
 * fixed answer come from Pattern, whose bytes depend on length and seed alone, so every run hashes
 * the same data.
 */
#include "crypto/cpufeatures.h"
#include "crypto/hmac_sha256.h"
#include "crypto/hmac_sha512.h"
#include "crypto/rfc6979_hmac_sha256.h"
#include "crypto/ripemd160.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"

#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Writes two lowercase digits per byte, high half first, so 0xe3 becomes "e3". The expected
// digests in the tables are lowercase too, which lets the tests compare plain strings.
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

// An empty strText gives an empty vector whatever nRepeat is. Its data() may then be null, so the
// hashers have to accept a null pointer with length 0.
std::vector<unsigned char> Message(const HashVector& v)
{
    std::vector<unsigned char> vch;
    vch.reserve(v.strText.size() * v.nRepeat);
    for (size_t i = 0; i < v.nRepeat; i++)
        vch.insert(vch.end(), v.strText.begin(), v.strText.end());
    return vch;
}

// vSplit holds offsets into the message, not piece lengths. They must be in ascending order and at
// most msg.size(), because the unsigned subtraction would wrap otherwise. Equal offsets are
// allowed and give an empty write: "abc" with {3, 3} is written as 3, 0 and 0 bytes.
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
    // An empty write after the last byte must leave the digest as it is.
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

    // The number of splits grows with the length, so trying each one is kept to messages of up to
    // four blocks: 256 bytes for a 64-byte block, 512 for a 128-byte one. The 112-byte ABC896 gets
    // 113 single splits, counting the empty piece at either end.
    if (msg.size() <= 4 * nBlockSize) {
        for (size_t nSplit = 0; nSplit <= msg.size(); nSplit++)
            ASSERT_EQ(HashPieces<H>(msg, {nSplit}), v.strDigest) << "split at " << nSplit;
        // Three pieces, with a and b moving in different strides so that the cuts fall at varied
        // offsets within a block. The case b == a makes the middle piece empty.
        for (size_t a = 0; a <= msg.size(); a += 7)
            for (size_t b = a; b <= msg.size(); b += 13)
                ASSERT_EQ(HashPieces<H>(msg, {a, b}), v.strDigest) << "split at " << a << ", " << b;
    }
    // With 64-byte blocks the sizes near the block are 63, 64, 65 and 133. They leave a partly
    // filled buffer, none at all, or one that has to be topped up before whole blocks follow. The
    // casts give the braced list a single element type, without which it would not compile.
    for (size_t nPiece : {(size_t)1, (size_t)3, nBlockSize - 1, nBlockSize, nBlockSize + 1, 2 * nBlockSize + 5, (size_t)1000}) {
        // Keeps the million-byte message from being written in tiny pieces. With 64-byte blocks
        // this drops the sizes 1, 3 and 63; with 128-byte blocks 127 is still run.
        if (msg.size() > 10000 && nPiece < 64)
            continue;
        std::vector<size_t> vSplit;
        // Stops short of msg.size(), since HashPieces writes the remainder itself. Ten bytes in
        // pieces of 3 give the offsets 3, 6 and 9, and a last write of one byte.
        for (size_t n = nPiece; n < msg.size(); n += nPiece)
            vSplit.push_back(n);
        ASSERT_EQ(HashPieces<H>(msg, vSplit), v.strDigest) << "pieces of " << nPiece;
    }

    // A reset hasher starts over, whatever it had taken in before.
    H h;
    // Half the message leaves both processed blocks and buffered bytes behind where it is long
    // enough: 500000 bytes are 7812 blocks of 64 and 32 bytes more. Reset() has to clear all of
    // it, the length count included, or the digest below differs.
    h.Write(msg.data(), msg.size() / 2);
    h.Reset();
    h.Write(msg.data(), msg.size());
    unsigned char out[H::OUTPUT_SIZE];
    h.Finalize(out);
    EXPECT_EQ(HexStr(out, sizeof(out)), v.strDigest);
}

// 56 bytes, or 448 bits: one more than fits a single 64-byte block together with the padding.
// ABC896 is the counterpart for 128-byte blocks, with 112 bytes. Both must stay above the tables
// that copy them, as objects at namespace scope are initialized in the order of their definition.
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
    // PORTABLE comes first on purpose: callers that collect one result per run use the first as
    // their reference.
    for (SHA256Implementation impl : {SHA256Implementation::PORTABLE, SHA256Implementation::SHANI}) {
        // A refusal means that this CPU lacks the instructions, and the implementation is skipped.
        // The portable code must never be refused, or the body might not run at all and the test
        // would pass without checking anything.
        if (!SHA256SetImplementation(impl)) {
            EXPECT_NE(impl, SHA256Implementation::PORTABLE);
            continue;
        }
        SCOPED_TRACE(impl == SHA256Implementation::PORTABLE ? "portable" : "shani");
        body();
    }
    // Reached even after a failed ASSERT in the body, because that returns from the function
    // containing it and not from this one. Later tests therefore start from the automatic choice
    // again.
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
    // The kernel's view of the CPU and ours must agree, or the SHA-NI tests would be skipped.
    std::ifstream cpuinfo("/proc/cpuinfo");
    // Without a readable /proc/cpuinfo the first getline fails, the flag stays false and the
    // comparison with the kernel is skipped.
    std::string strLine;
    bool fKernelSaysShaNi = false;
    // The name is searched with a space on both sides so that it can't match inside a longer flag.
    // The space appended to the line lets it match as the last word as well.
    while (std::getline(cpuinfo, strLine))
        if (strLine.rfind("flags", 0) == 0 && (strLine + " ").find(" sha_ni ") != std::string::npos)
            fKernelSaysShaNi = true;
    if (fKernelSaysShaNi) {
        EXPECT_TRUE(SHA256ImplementationAvailable(SHA256Implementation::SHANI));
    }

    // On a CPU with the SHA extensions the automatic choice must use them.
    const std::string strName = SHA256AutoDetect();
    // Asked first, because a forced portable choice wins even on a CPU that has the extensions.
    if (CryptoPortableForced()) {
        EXPECT_EQ(strName, "portable");
    } else if (SHA256ImplementationAvailable(SHA256Implementation::SHANI)) {
        EXPECT_EQ(strName, "shani");
        EXPECT_EQ(SHA256GetImplementation(), SHA256Implementation::SHANI);
    } else {
        EXPECT_EQ(strName, "portable");
    }
}

// A linear congruential generator, relying on unsigned wrap-around, that emits bits 16 to 23 of
// each state. Seed 0 gives the states 12345 and 3554416254, hence the bytes 0x00 and 0xdc. Equal
// arguments give equal bytes, so a failing length can be reproduced.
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

// The padding takes one marker byte and an 8-byte length. 55 + 9 = 64 still fits one block, while
// 56 + 9 = 65 needs a second; 119 and 120 are the same pair one block further on.
TEST(crypto_tests, SHA256PadBoundaries)
{
    // Lengths around the one-or-two final block limit, computed by both block functions alike.
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        // Holds one digest per block function that ran, the portable one at index 0. Where no
        // other is available it is compared with itself, and the fixed digests further down do the
        // checking.
        std::vector<std::string> vResults;
        const std::vector<unsigned char> msg = Pattern(n, (uint32_t)n);
        ForEachSHA256Implementation([&] { vResults.push_back(SHA256Hex(msg)); });
        for (const std::string& s : vResults)
            EXPECT_EQ(s, vResults[0]) << "length " << n;
    }
    // 55 and 56 bytes of 'a' are the classic one/two final block pair (digests cross-checked
    // with an independent implementation), each written whole and split everywhere.
    const HashVector SHA256_PAD[] = {
        {"a", 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"a", 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"a", 63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"a", 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    ForEachSHA256Implementation([&] {
        for (const HashVector& v : SHA256_PAD)
            CheckHashVector<CSHA256>(v, 64);
    });
}

// Compares the many-block double hash with two ordinary SHA-256 passes over each block.
TEST(crypto_tests, SHA256D64MatchesTwoPasses)
{
    ForEachSHA256Implementation([] {
        const size_t nBlocks = 9;
        const std::vector<unsigned char> in = Pattern(64 * nBlocks, 77);
        std::vector<unsigned char> out(32 * nBlocks);
        // The last argument counts 64-byte blocks, not bytes. Block i is read at 64 * i and its
        // digest written at 32 * i, so handling nine at once also exposes a wrong stride.
        SHA256D64(out.data(), in.data(), nBlocks);
        for (size_t i = 0; i < nBlocks; i++) {
            unsigned char first[32], second[32];
            CSHA256().Write(in.data() + 64 * i, 64).Finalize(first);
            // The second pass hashes the 32 raw digest bytes, not their hex form.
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
        // This constant is the single SHA-256 of the zero bytes. It pins the first pass, and the
        // double hash is then compared with a second pass over that result.
        EXPECT_EQ(HexStr(first, 32), "f5a5fd42d16a20302798ef6ed309979b43003d2320d9f0e8ea9831a92759fb4b");
        CSHA256().Write(first, 32).Finalize(second);
        EXPECT_EQ(HexStr(out, 32), HexStr(second, 32));
    });
}

// FIPS 180-4 examples for SHA-1 and SHA-512.
const HashVector SHA1_VECTORS[] = {
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {ABC448, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {ABC896, 1, "a49b2446a02c645bf419f995b67091253a04a259"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

// SHA-512 has a 16-byte length field, so here ABC896 is the message that spills over: 112 + 1 + 16
// = 129 bytes need two blocks of 128, while ABC448 fits in one.
const HashVector SHA512_VECTORS[] = {
    {"", 1, "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", 1, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {ABC448, 1, "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
    {ABC896, 1, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {"a", 1000000, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

// The reference vectors of the RIPEMD-160 designers.
const HashVector RIPEMD160_VECTORS[] = {
    {"", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"a", 1, "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"message digest", 1, "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"abcdefghijklmnopqrstuvwxyz", 1, "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {ABC448, 1, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {"1234567890", 8, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {"a", 1000000, "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

// The 64 is the block size of SHA-1. It doesn't change the hash, but decides which split points
// and piece sizes are tried.
TEST(crypto_tests, SHA1Vectors)
{
    for (const HashVector& v : SHA1_VECTORS)
        CheckHashVector<CSHA1>(v, 64);
}

/** Runs the body once per SHA-512 block function this CPU has, restoring the automatic choice. */
template <typename F>
void ForEachSHA512Implementation(F body)
{
    for (SHA512Implementation impl : {SHA512Implementation::PORTABLE, SHA512Implementation::AVX2}) {
        // The same contract as for SHA-256: an unavailable AVX2 version is skipped, a refused
        // portable one is a failure.
        if (!SHA512SetImplementation(impl)) {
            EXPECT_NE(impl, SHA512Implementation::PORTABLE);
            continue;
        }
        SCOPED_TRACE(impl == SHA512Implementation::PORTABLE ? "portable" : "avx2");
        body();
    }
    SHA512AutoDetect();
}

TEST(crypto_tests, SHA512Vectors)
{
    ForEachSHA512Implementation([] {
        for (const HashVector& v : SHA512_VECTORS)
            CheckHashVector<CSHA512>(v, 128);
    });
}

/**
 * The digest of each length 0 .. 300 and a few long ones, written whole and in pieces of random
 * sizes, through every block function the CPU has: all must give the portable code's answer.
 */
template <typename H, typename ForEach>
void CheckPathsAgree(ForEach forEach)
{
    std::vector<size_t> vLengths;
    for (size_t n = 0; n <= 300; n++)
        vLengths.push_back(n);
    for (size_t n : {1000, 4096 + 17, 65536, 100003})
        vLengths.push_back(n);
    for (size_t n : vLengths) {
        // The multiplier is odd, so after the cut to 32 bits two different lengths in the list
        // never share a seed.
        const std::vector<unsigned char> msg = Pattern(n, (uint32_t)(n * 2654435761u));
        std::vector<size_t> vSplit;
        uint32_t x = (uint32_t)n + 1;
        // Each piece is 1 to 300 bytes long, and the loop ends before an offset reaches n, which
        // keeps the offsets ascending as HashPieces requires. For n = 300 the first split is at
        // 159. For n = 0 or 1 there is none, and both digests come from whole writes.
        for (size_t nPos = 0;;) {
            x = x * 1103515245u + 12345u;
            nPos += 1 + (x >> 16) % 300;
            if (nPos >= n)
                break;
            vSplit.push_back(nPos);
        }
        std::vector<std::string> vResults;
        forEach([&] {
            vResults.push_back(HashPieces<H>(msg, {}));
            vResults.push_back(HashPieces<H>(msg, vSplit));
        });
        // Two results come from the portable run alone. Fewer would mean that the body never ran,
        // and the loop below would then pass over an empty list.
        ASSERT_GE(vResults.size(), 2u);
        for (const std::string& str : vResults)
            ASSERT_EQ(str, vResults[0]) << "length " << n;
    }
}

TEST(crypto_tests, SHA256PathsAgreeOnEveryLength)
{
    // A function template can't be passed as an argument by its name, so a generic lambda wraps it
    // and takes whatever body CheckPathsAgree hands over.
    CheckPathsAgree<CSHA256>([](auto body) { ForEachSHA256Implementation(body); });
}

TEST(crypto_tests, SHA512PathsAgreeOnEveryLength)
{
    CheckPathsAgree<CSHA512>([](auto body) { ForEachSHA512Implementation(body); });
}

TEST(crypto_tests, SHA512Avx2SelectedWhenPresent)
{
    const std::string strName = SHA512AutoDetect();
    // The same order of cases as in the SHA-NI test: a forced portable choice comes before what
    // the CPU offers.
    if (CryptoPortableForced()) {
        EXPECT_EQ(strName, "portable");
    } else if (SHA512ImplementationAvailable(SHA512Implementation::AVX2)) {
        EXPECT_EQ(strName, "avx2");
        EXPECT_EQ(SHA512GetImplementation(), SHA512Implementation::AVX2);
    } else {
        EXPECT_EQ(strName, "portable");
    }
}

TEST(crypto_tests, RIPEMD160Vectors)
{
    for (const HashVector& v : RIPEMD160_VECTORS)
        CheckHashVector<CRIPEMD160>(v, 64);
}

TEST(crypto_tests, PadBoundaries)
{
    // Messages of 'a' that end just before, at and after the last room for the length field
    // (digests cross-checked with an independent implementation).
    const HashVector SHA1_PAD[] = {
        {"a", 55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"a", 56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {"a", 63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {"a", 64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    const HashVector RIPEMD160_PAD[] = {
        {"a", 55, "0d8a8c9063a48576a7c97e9f95253a6e53ff6765"},
        {"a", 56, "e72334b46c83cc70bef979e15453706c95b888be"},
        {"a", 63, "e640041293fe663b9bf3f8c21ffecac03819e6b2"},
        {"a", 64, "9dfb7d374ad924f3f88de96291c33e9abed53e32"},
    };
    // With the 16-byte length field the limit lies at 111 bytes: 111 + 1 + 16 = 128 fits one block
    // and 112 does not. The lengths 127 and 128 bracket the full block, as 63 and 64 do for the
    // two hashes above.
    const HashVector SHA512_PAD[] = {
        {"a", 111, "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
        {"a", 112, "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a407c8830604b70ca"},
        {"a", 127, "828613968b501dc00a97e08c73b118aa8876c26b8aac93df128502ab360f91bab50a51e088769a5c1eff4782ace147dce3642554199876374291f5d921629502"},
        {"a", 128, "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abdfbe351909519a846d465c59582f321"},
    };
    for (const HashVector& v : SHA1_PAD)
        CheckHashVector<CSHA1>(v, 64);
    for (const HashVector& v : RIPEMD160_PAD)
        CheckHashVector<CRIPEMD160>(v, 64);
    for (const HashVector& v : SHA512_PAD)
        CheckHashVector<CSHA512>(v, 128);
}

// One case of RFC 4231 with both expected MACs. The length of each expected string decides how
// much of the computed MAC is compared.
struct HmacVector {
    std::vector<unsigned char> vchKey;
    std::vector<unsigned char> vchData;
    std::string strSHA256; // may be a truncated prefix (test case 5)
    // Cut short in test case 5 too: 32 hex digits, the first 16 bytes of the MAC.
    std::string strSHA512;
};

std::vector<unsigned char> Bytes(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

std::vector<unsigned char> Repeat(unsigned char c, size_t n)
{
    return std::vector<unsigned char>(n, c);
}

// The values wrap modulo 256. Counting(0x01, 25) runs from 0x01 to 0x19, and Counting(0x40, 129)
// ends at 0xc0.
std::vector<unsigned char> Counting(unsigned char nFirst, size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (unsigned char)(nFirst + i);
    return v;
}

template <typename H>
std::string HmacHex(const std::vector<unsigned char>& vchKey, const std::vector<unsigned char>& vchData, size_t nSplit)
{
    unsigned char out[H::OUTPUT_SIZE];
    // Clamped so that the length of the second write can't wrap below zero. A split of 3 in a
    // one-byte message becomes 1.
    nSplit = std::min(nSplit, vchData.size());
    H(vchKey.data(), vchKey.size()).Write(vchData.data(), nSplit).Write(vchData.data() + nSplit, vchData.size() - nSplit).Finalize(out);
    return HexStr(out, sizeof(out));
}

TEST(crypto_tests, HMACRFC4231)
{
    // The 131-byte keys exceed both block sizes, 64 and 128, so both MACs hash them before use.
    // The other keys are shorter than either block and are padded with zeros.
    const HmacVector vectors[] = {
        {Repeat(0x0b, 20), Bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {Counting(0x01, 25), Repeat(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {Repeat(0x0c, 20), Bytes("Test With Truncation"),
         "a3b6167473100ee06e0c796c2955552b",
         "415fad6271580a531d4179bc891d87a6"},
        {Repeat(0xaa, 131), Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {Repeat(0xaa, 131), Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    int nCase = 1;
    for (const HmacVector& v : vectors) {
        SCOPED_TRACE("RFC 4231 test case " + std::to_string(nCase++));
        // For the 8-byte "Hi There" the splits are 0, 1, 4 and 8, so the first or the second write
        // is empty at the ends.
        for (size_t nSplit : {(size_t)0, (size_t)1, v.vchData.size() / 2, v.vchData.size()}) {
            EXPECT_EQ(HmacHex<CHMAC_SHA256>(v.vchKey, v.vchData, nSplit).substr(0, v.strSHA256.size()), v.strSHA256);
            EXPECT_EQ(HmacHex<CHMAC_SHA512>(v.vchKey, v.vchData, nSplit).substr(0, v.strSHA512.size()), v.strSHA512);
        }
    }
}

// H is the HMAC class under test and D the plain hash it is built on; nBlockSize must be the block
// size of D.
template <typename H, typename D>
void CheckHmacKeyLimit(size_t nBlockSize)
{
    // A key of exactly one block is used as is; one byte longer and it is hashed first.
    const std::vector<unsigned char> vchData = Bytes("message");
    for (size_t nLen : {nBlockSize, nBlockSize + 1}) {
        const std::vector<unsigned char> vchKey = Counting(0x40, nLen);
        std::vector<unsigned char> vchDigest(D::OUTPUT_SIZE);
        D().Write(vchKey.data(), vchKey.size()).Finalize(vchDigest.data());
        // Shows from the outside whether the key was hashed. HMAC replaces an overlong key by its
        // digest, so passing that digest as the key gives the same MAC exactly in that case. For
        // SHA-256 a 64-byte key must give a different MAC and a 65-byte key the same one.
        const bool fHashed = HmacHex<H>(vchKey, vchData, 0) == HmacHex<H>(vchDigest, vchData, 0);
        EXPECT_EQ(fHashed, nLen > nBlockSize) << "key length " << nLen;
    }
    // Zero padding: a short key equals itself padded with zeros to the block size.
    std::vector<unsigned char> vchShort = Counting(1, 10), vchPadded = vchShort;
    // Padded to exactly one block. A single zero more would make the key overlong, and it would be
    // hashed instead.
    vchPadded.resize(nBlockSize, 0);
    EXPECT_EQ(HmacHex<H>(vchShort, vchData, 3), HmacHex<H>(vchPadded, vchData, 3));
}

TEST(crypto_tests, HMACKeyLength)
{
    CheckHmacKeyLimit<CHMAC_SHA256, CSHA256>(64);
    CheckHmacKeyLimit<CHMAC_SHA512, CSHA512>(128);

    // No key and no message at all (values cross-checked with an independent implementation).
    unsigned char out256[32], out512[64];
    CHMAC_SHA256(nullptr, 0).Write(nullptr, 0).Finalize(out256);
    // No Write() at all: finalizing straight after construction must give the MAC of the empty
    // message.
    CHMAC_SHA512(nullptr, 0).Finalize(out512);
    EXPECT_EQ(HexStr(out256, 32), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    EXPECT_EQ(HexStr(out512, 64), "b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac6730c6c515421b327ec1d69402e53dfb49ad7381eb067b338fd7b0cb22247225d47");
}

// Brings a hex number to the form HexStr gives for 32 bytes: lowercase, with leading zeros up to
// 64 digits. "1A" becomes 62 zeros and "1a". A longer string is lowercased but never cut.
std::string LeftPad64(const std::string& strHex)
{
    std::string s = strHex;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return std::string(s.size() < 64 ? 64 - s.size() : 0, '0') + s;
}

TEST(crypto_tests, RFC6979NoncesSecp256k1)
{
    // Entries that publish the nonce: the first 32 bytes the generator gives for the secret and
    // SHA-256(msg). (For secp256k1 the reduction of the hash modulo the order, which this
    // generator leaves out, changes nothing unless the hash exceeds the order.)
    const auto entries = ParseTestVectorEntries(ReadTestVectorFile("rfc6979-secp256k1.txt"));
    // Counts the entries really compared, so that a file without any usable entry fails the test
    // instead of passing it silently.
    int nChecked = 0;
    for (const auto& entry : entries) {
        if (!entry.count("k") || !entry.count("msg") || !entry.count("d"))
            continue;
        SCOPED_TRACE(entry.at("source") + " " + entry.at("id"));
        // Padding matters for the key as well: the generator takes the secret as 32 bytes, and
        // dropped leading zeros would change both its length and the nonce.
        const std::vector<unsigned char> vchKey = ParseHexForTest(LeftPad64(entry.at("d")));
        const std::string& strMsg = entry.at("msg");
        unsigned char hash[32];
        CSHA256().Write((const unsigned char*)strMsg.data(), strMsg.size()).Finalize(hash);
        RFC6979_HMAC_SHA256 rng(vchKey.data(), vchKey.size(), hash, sizeof(hash));
        unsigned char k[32];
        rng.Generate(k, sizeof(k));
        EXPECT_EQ(HexStr(k, 32), LeftPad64(entry.at("k")));
        nChecked++;
    }
    EXPECT_GE(nChecked, 1);
}

TEST(crypto_tests, RFC6979Retry)
{
    const std::vector<unsigned char> vchKey = Counting(0x11, 32), vchMsg = Counting(0x99, 32);
    RFC6979_HMAC_SHA256 rng(vchKey.data(), 32, vchMsg.data(), 32);
    unsigned char first[32], second[32], third[32];
    rng.Generate(first, 32);
    rng.Generate(second, 32);
    rng.Generate(third, 32);
    // A set drops duplicates, so a size of 3 shows that the three outputs all differ.
    std::set<std::string> setOutputs = {HexStr(first, 32), HexStr(second, 32), HexStr(third, 32)};
    EXPECT_EQ(setOutputs.size(), 3u);

    // A fresh generator repeats the sequence; the second output follows the retry update.
    RFC6979_HMAC_SHA256 again(vchKey.data(), 32, vchMsg.data(), 32);
    unsigned char out[32];
    again.Generate(out, 32);
    EXPECT_EQ(HexStr(out, 32), HexStr(first, 32));
    again.Generate(out, 32);
    EXPECT_EQ(HexStr(out, 32), HexStr(second, 32));

    // Longer requests: successive V values, the last one cut; a single call yields no retry step.
    RFC6979_HMAC_SHA256 longer(vchKey.data(), 32, vchMsg.data(), 32);
    // 70 bytes take two full 32-byte values and 6 bytes of a third.
    unsigned char big[70];
    longer.Generate(big, sizeof(big));
    EXPECT_EQ(HexStr(big, 32), HexStr(first, 32));
    // The first 32 bytes agree because both generators start alike. After that, a separate call to
    // Generate() first updates the key and V for a retry, which a single long call does not do
    // between its values, so the next 32 bytes must differ.
    EXPECT_NE(HexStr(big + 32, 32), HexStr(second, 32));
}

} // namespace
