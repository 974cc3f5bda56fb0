#include "chainparams.h"

#include "base58.h"
#include "primitives/block.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
struct GenesisCase {
    CBaseChainParams::Network network;
    uint32_t nTime;
};

const GenesisCase vGenesisCases[] = {
    {CBaseChainParams::MAIN, 1528382296},
    {CBaseChainParams::TESTNET, 1524775164},
    {CBaseChainParams::REGTEST, 1524766171},
};

/** The first nonce from 0 whose header hash meets nBits. */
bool MineNonce(CBlock& block)
{
    uint256 target;
    target.SetCompact(block.nBits);
    for (uint64_t n = 0; n <= 0xFFFFFFFFULL; n++) {
        block.nNonce = static_cast<uint32_t>(n);
        if (block.GetHash() <= target) return true;
    }
    return false;
}
} // namespace

// Operator tool, not a test: finds the genesis nonces after the timestamp text, the alert key or
// a genesis time changes, and prints the values to put into the parameters. It builds the
// genesis blocks without the parameter objects, so it runs while the expected values are stale.
// Run with: test_tolva --gtest_also_run_disabled_tests --gtest_filter=*MineGenesis*
TEST(chainparams_tests, DISABLED_MineGenesis)
{
    for (const GenesisCase& c : vGenesisCases) {
        CBlock genesis = CreateGenesisBlock(c.nTime, 0, 0x1e0ffff0, 1);
        ASSERT_TRUE(MineNonce(genesis)) << "no nonce for time " << c.nTime;
        std::printf("network %d: nTime %u nNonce %u hash %s merkle root %s\n", (int)c.network, genesis.nTime,
                    genesis.nNonce, genesis.GetHash().GetHex().c_str(), genesis.hashMerkleRoot.GetHex().c_str());
    }
}
