/*
 * Times three pieces of peer message work: matching transactions against a Bloom filter, building
 * and reading back a partial merkle tree, and reassembling a framed message from chunks. Each
 * benchmark prepares its own input ahead of the timed loop and shares no objects with the others.
 * Results go through DoNotOptimize so that the compiler cannot drop the measured calls.
 */
#include "bloom.h"
#include "chainparams.h"
#include "hash.h"
#include "merkleblock.h"
#include "net.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "streams.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// A block's worth of transactions against a filter loaded with a few hundred elements, none of
// which match: the cost of relay and filtered-block matching per transaction.
static void BloomIsRelevantAndUpdate(benchmark::State& state)
{
    // The filter is sized for 500 elements at a false positive rate of 0.0001, and exactly 500 are
    // inserted, so it is tested at its design load.
    CBloomFilter filter(500, 0.0001, 7, BLOOM_UPDATE_ALL);
    for (unsigned int i = 0; i < 500; i++)
        filter.insert(Hash((const unsigned char*)&i, (const unsigned char*)&i + sizeof(i)));
    std::vector<CTransaction> vtx;
    for (unsigned int i = 0; i < 1000; i++) {
        CMutableTransaction mtx;
        // Previous hashes are the plain numbers from 1000000 to 1000999, unlike the hashed values
        // put in the filter.
        mtx.vin.push_back(CTxIn(COutPoint(uint256(i + 1000000), 0), CScript() << std::vector<unsigned char>(72, 1) << std::vector<unsigned char>(33, 2)));
        // The cast keeps the low 8 bits, so scripts repeat every 256 transactions: 0 and 256 pay
        // the same hash.
        mtx.vout.push_back(CTxOut(1, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, (unsigned char)i) << OP_EQUALVERIFY << OP_CHECKSIG));
        mtx.vout.push_back(CTxOut(2, CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, (unsigned char)(i + 1)) << OP_EQUALVERIFY << OP_CHECKSIG));
        vtx.push_back(CTransaction(mtx));
    }
    for (auto _ : state) {
        int n = 0;
        // With BLOOM_UPDATE_ALL a matching output would add its outpoint to the filter, so the
        // absence of matches also keeps the filter the same from one iteration to the next.
        for (const CTransaction& tx : vtx)
            n += filter.IsRelevantAndUpdate(tx);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)vtx.size());
}
BENCHMARK(BloomIsRelevantAndUpdate);

// Building and checking the partial tree of a 2000-transaction block with one match in 50.
static void PartialMerkleTreeBuildAndExtract(benchmark::State& state)
{
    std::vector<uint256> vTxid;
    std::vector<bool> vMatch;
    for (unsigned int i = 0; i < 2000; i++) {
        vTxid.push_back(Hash((const unsigned char*)&i, (const unsigned char*)&i + sizeof(i)));
        // Selects 0, 50, 100 and so on up to 1950, which is 40 matches in 2000.
        vMatch.push_back(i % 50 == 0);
    }
    std::vector<uint256> vExtracted;
    for (auto _ : state) {
        CPartialMerkleTree tree(vTxid, vMatch);
        benchmark::DoNotOptimize(tree.ExtractMatches(vExtracted));
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)vTxid.size());
}
BENCHMARK(PartialMerkleTreeBuildAndExtract);

// A 1 MiB message assembled from socket-sized reads.
static void NetMessageAssembly(benchmark::State& state)
{
    SelectParams(CBaseChainParams::MAIN);
    const unsigned int nSize = 1024 * 1024;
    CMessageHeader hdr("block", nSize);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    std::vector<char> vWire(ss.begin(), ss.end());
    // The wire image is the 24-byte header plus 1048576 payload bytes, 1048600 in all.
    vWire.resize(vWire.size() + nSize, 0x5a);
    for (auto _ : state) {
        CNetMessage msg(SER_NETWORK, PROTOCOL_VERSION);
        // The header is read first, on its own; the loop then advances by what readData reports as
        // consumed. If each chunk is taken whole, the payload needs 16 reads of 65536 bytes.
        unsigned int nPos = msg.readHeader(&vWire[0], 24);
        while (nPos < vWire.size())
            nPos += msg.readData(&vWire[nPos], std::min<size_t>(65536, vWire.size() - nPos));
        benchmark::DoNotOptimize(msg.complete());
    }
    // Counts payload bytes only, leaving out the header.
    state.SetBytesProcessed(state.iterations() * (int64_t)nSize);
}
BENCHMARK(NetMessageAssembly);
