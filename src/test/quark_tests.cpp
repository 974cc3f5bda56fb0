#include "crypto/blake512.h"
#include "crypto/bmw512.h"
#include "crypto/groestl512.h"
#include "crypto/jh512.h"
#include "crypto/keccak512.h"
#include "crypto/quark.h"
#include "crypto/skein512.h"
#include "uint256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Digest = std::vector<unsigned char>;

template <typename H>
Digest H512(const Digest& in)
{
    Digest out(64);
    H().Write(in.data(), in.size()).Finalize(out.data());
    return out;
}

Digest Keccak(const Digest& in, unsigned char pad)
{
    Digest out(64);
    CKeccak512().Write(in.data(), in.size()).FinalizeWithPadding(pad, out.data());
    return out;
}

bool Bit3(const Digest& d) { return (d[0] & 0x08) != 0; }

struct Chain {
    uint256 result;
    bool bits[3]; //!< bit 3 of the first byte of h1, h4 and h7
};

// The nine stages written out one by one. flipStage (0..2) takes the other alternative at that
// branch point; keccakPad is the first padding byte of both Keccak stages.
Chain ComposeByHand(const Digest& input, int flipStage = -1, unsigned char keccakPad = 0x01)
{
    Chain c;
    const Digest h0 = H512<CBLAKE512>(input);
    const Digest h1 = H512<CBMW512>(h0);
    c.bits[0] = Bit3(h1);
    const Digest h2 = (c.bits[0] != (flipStage == 0)) ? H512<CGroestl512>(h1) : H512<CSkein512>(h1);
    const Digest h3 = H512<CGroestl512>(h2);
    const Digest h4 = H512<CJH512>(h3);
    c.bits[1] = Bit3(h4);
    const Digest h5 = (c.bits[1] != (flipStage == 1)) ? H512<CBLAKE512>(h4) : H512<CBMW512>(h4);
    const Digest h6 = Keccak(h5, keccakPad);
    const Digest h7 = H512<CSkein512>(h6);
    c.bits[2] = Bit3(h7);
    const Digest h8 = (c.bits[2] != (flipStage == 2)) ? Keccak(h7, keccakPad) : H512<CJH512>(h7);
    std::memcpy(c.result.begin(), h8.data(), 32);
    return c;
}

// An 80-byte header-like input whose last four bytes count up, as a miner's nonce does.
Digest Header(uint32_t nonce)
{
    Digest h(80);
    for (size_t i = 0; i < 76; ++i) h[i] = (unsigned char)(i * 7 + 1);
    h[76] = (unsigned char)nonce;
    h[77] = (unsigned char)(nonce >> 8);
    h[78] = (unsigned char)(nonce >> 16);
    h[79] = (unsigned char)(nonce >> 24);
    return h;
}

// Searches nonces until each of the eight combinations of the three branch bits has occurred,
// so every branch point is seen taking each alternative, independently of the other two.
TEST(HashQuark, EveryBranchCombinationMatchesTheHandComposition)
{
    bool seen[8] = {};
    int nSeen = 0;
    for (uint32_t nonce = 0; nonce < 1000 && nSeen < 8; ++nonce) {
        const Digest input = Header(nonce);
        const Chain c = ComposeByHand(input);
        const int pattern = c.bits[0] | c.bits[1] << 1 | c.bits[2] << 2;
        if (seen[pattern]) continue;
        seen[pattern] = true;
        ++nSeen;
        const uint256 h = HashQuark(input.data(), input.data() + input.size());
        EXPECT_EQ(h, c.result) << "nonce " << nonce;
        // Taking the other alternative at any one branch point gives another hash.
        for (int stage = 0; stage < 3; ++stage) {
            EXPECT_NE(h, ComposeByHand(input, stage).result) << "nonce " << nonce << " stage " << stage;
        }
    }
    EXPECT_EQ(nSeen, 8);
}

TEST(HashQuark, InputLengthsAndRangeForms)
{
    // The empty range hashes zero bytes; other lengths cross BLAKE-512's block and padding limits.
    for (size_t len : {0, 1, 32, 64, 80, 111, 112, 128, 200}) {
        Digest input(len);
        for (size_t i = 0; i < len; ++i) input[i] = (unsigned char)(255 - i);
        const uint256 expected = ComposeByHand(input).result;
        EXPECT_EQ(HashQuark(input.data(), input.data() + len), expected) << len;
        EXPECT_EQ(HashQuark(input.begin(), input.end()), expected) << len;
        const std::string text(input.begin(), input.end());
        EXPECT_EQ(HashQuark(text.begin(), text.end()), expected) << len;
    }
}

TEST(HashQuark, Fips202PaddingChangesEveryHash)
{
    for (uint32_t nonce = 0; nonce < 16; ++nonce) {
        const Digest input = Header(nonce);
        const uint256 h = HashQuark(input.data(), input.data() + input.size());
        EXPECT_EQ(h, ComposeByHand(input, -1, 0x01).result);
        EXPECT_NE(h, ComposeByHand(input, -1, 0x06).result) << "nonce " << nonce;
    }
}

} // namespace
