// The RPC and REST encodings of a large block: its JSON with transaction details, the hex codecs
// of its transactions, and the compact script text.

#include "chain.h"
#include "chainparams.h"
#include "core_io.h"
#include "json/json_spirit_writer.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "rpcserver.h"
#include "script/script.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Every field derives from n, so a given n gives the same transaction on each call. For n = 42 the
// previous hash is 42 * 7919 + 1 = 332599, the output index is 42 % 4 = 2, and the values are
// 42000 and 42001. The added 1 keeps the hash nonzero for n = 0.
CMutableTransaction SpendTx(uint32_t n)
{
    CMutableTransaction tx;
    tx.vin.resize(1);
    tx.vin[0].prevout.hash = uint256(uint64_t(n) * 7919 + 1);
    tx.vin[0].prevout.n = n % 4;
    tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(72, (unsigned char)n) << std::vector<unsigned char>(33, 2);
    tx.vout.resize(2);
    for (int i = 0; i < 2; i++) {
        tx.vout[i].nValue = int64_t(n) * 1000 + i;
        tx.vout[i].scriptPubKey = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, (unsigned char)(n + i))
                                            << OP_EQUALVERIFY << OP_CHECKSIG;
    }
    return tx;
}

/** A block of 2,000 one-input, two-output transactions (about 450 kB). */
const CBlock& LargeBlock()
{
    // The lambda runs once, on the first call; later calls return the same block by reference.
    static const CBlock block = [] {
        CBlock b;
        for (uint32_t n = 0; n < 2000; n++)
            b.vtx.push_back(CTransaction(SpendTx(n)));
        b.nBits = 0x1e0ffff0;
        // Must follow the loop, since the root is computed from the transactions already in the
        // block.
        b.hashMerkleRoot = b.BuildMerkleTree();
        return b;
    }();
    return block;
}

void BM_BlockToJSONWithDetails(benchmark::State& state)
{
    // This changes global state, so the UNITTEST selection at the end has to stay paired with it.
    SelectParams(CBaseChainParams::MAIN);
    const CBlock& block = LargeBlock();
    // A stack-local index entry that this benchmark never links into a chain; it gives the encoder
    // a height.
    CBlockIndex index(block);
    index.nHeight = 1000;
    size_t nBytes = 0;
    for (auto _ : state) {
        const std::string str = json_spirit::write_string(json_spirit::Value(blockToJSON(block, &index, true)));
        // Only the last length is kept. Multiplying it by the iterations relies on every pass
        // writing text of the same size, and gives a rate in JSON bytes rather than block bytes.
        nBytes = str.size();
        benchmark::DoNotOptimize(str);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nBytes));
    SelectParams(CBaseChainParams::UNITTEST);
}
BENCHMARK(BM_BlockToJSONWithDetails)->Unit(benchmark::kMillisecond);

void BM_EncodeDecodeHexTx(benchmark::State& state)
{
    const CTransaction tx(SpendTx(42));
    for (auto _ : state) {
        const std::string strHex = EncodeHexTx(tx);
        CTransaction txRead;
        benchmark::DoNotOptimize(DecodeHexTx(txRead, strHex));
    }
}
BENCHMARK(BM_EncodeDecodeHexTx);

void BM_FormatScript(benchmark::State& state)
{
    // Copies the script, because the temporary transaction is gone once this statement ends.
    const CScript script = SpendTx(7).vout[0].scriptPubKey;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatScript(script));
}
BENCHMARK(BM_FormatScript);

} // namespace
