// The miner hashes one header per nonce, block checks rebuild the Merkle tree of every block,
// and every address shown or typed goes through Base58Check.

#include "base58.h"
#include "primitives/block.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Each transaction gets its own prevout hash (i + 1) and output value (i), so no two leaves of the
// Merkle tree are the same. The transactions are unsigned and only serve to be hashed.
CBlock BlockWithTransactions(int nTx)
{
    CBlock block;
    for (int i = 0; i < nTx; i++) {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout = COutPoint(uint256(i + 1), 0);
        tx.vout.resize(1);
        tx.vout[0].nValue = i;
        block.vtx.push_back(tx);
    }
    return block;
}

void BlockHeaderHash(benchmark::State& state)
{
    CBlockHeader header;
    header.nBits = 0x1e0ffff0;
    for (auto _ : state) {
        // A new nonce each time makes every iteration hash a different header, as a miner's loop
        // does.
        header.nNonce++;
        benchmark::DoNotOptimize(header.GetHash());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BlockHeaderHash);

void BlockBuildMerkleTree(benchmark::State& state)
{
    CBlock block = BlockWithTransactions(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(block.BuildMerkleTree());
    // Items are transactions, not trees, so the rates for 1, 16 and 1000 transactions can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BlockBuildMerkleTree)->Arg(1)->Arg(16)->Arg(1000);

void Base58CheckAddressRoundTrip(benchmark::State& state)
{
    // The payload has the size of an address: one leading version byte and a 20-byte hash.
    std::vector<unsigned char> vch(21, 0x5a);
    vch[0] = 50;
    std::vector<unsigned char> vchOut;
    for (auto _ : state) {
        std::string str = EncodeBase58Check(vch);
        benchmark::DoNotOptimize(DecodeBase58Check(str, vchOut));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Base58CheckAddressRoundTrip);

} // namespace
