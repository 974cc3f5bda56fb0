/*
 * Measures writing to and reading from CDataStream, once with a single large byte vector and once
 * with a thousand small pairs, then the size calculation alone on the same pairs. The two stream
 * benchmarks read back in each pass all that they wrote, so data does not pile up in the reused
 * stream.
 */
#include "serialize.h"
#include "streams.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// A block-sized byte vector goes through in one copy each way.
static void SerializeByteVector(benchmark::State& state)
{
    const std::vector<unsigned char> vch(1000000, 0x5A);
    CDataStream ss(SER_DISK, 1010000);
    // The 9 spare bytes cover the longest length prefix; a million elements need 5, making 1000005
    // bytes.
    ss.reserve(vch.size() + 9);
    std::vector<unsigned char> vchRead;
    for (auto _ : state) {
        ss << vch;
        ss >> vchRead;
        benchmark::DoNotOptimize(vchRead.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)vch.size());
}
BENCHMARK(SerializeByteVector);

// Many small fields, as in a transaction: integers, varints and short strings.
static void SerializeSmallFields(benchmark::State& state)
{
    // A pair takes 4 + 1 + 25 = 30 bytes, so with the 3-byte count the vector serializes to 30003.
    std::vector<std::pair<uint32_t, std::string>> v(1000, std::make_pair(123456u, std::string(25, 'x')));
    CDataStream ss(SER_NETWORK, 70719);
    std::vector<std::pair<uint32_t, std::string>> vRead;
    for (auto _ : state) {
        ss << v;
        ss >> vRead;
        benchmark::DoNotOptimize(vRead.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(SerializeSmallFields);

static void ComputeSerializedSize(benchmark::State& state)
{
    std::vector<std::pair<uint32_t, std::string>> v(1000, std::make_pair(123456u, std::string(25, 'x')));
    for (auto _ : state)
        benchmark::DoNotOptimize(GetSerializeSize(v, SER_NETWORK, 70719));
    state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(ComputeSerializedSize);
