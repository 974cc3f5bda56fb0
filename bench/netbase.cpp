// The address manager groups and keys every address it buckets, and the connection thread
// groups every connected peer on each pass: these must stay cheap.

#include "netbase.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<CNetAddr> SampleAddresses()
{
    std::vector<CNetAddr> v;
    const char* texts[] = {"1.2.3.4", "10.0.0.1", "2a00:1450:4001::1", "2001:470:abcd::1",
                           "2002:102:304::1", "2001:0:a:b::1234:5678", "pg6mmjiyjmcrsslv.onion", "::1"};
    for (const char* t : texts)
        v.push_back(CNetAddr(t));
    return v;
}

void NetAddrIsRoutable(benchmark::State& state)
{
    std::vector<CNetAddr> v = SampleAddresses();
    for (auto _ : state)
        for (const CNetAddr& a : v)
            benchmark::DoNotOptimize(a.IsRoutable());
    // Eight addresses are handled per iteration, so the reported rate is per address, not per pass
    // over the list.
    state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(NetAddrIsRoutable);

void NetAddrGetGroup(benchmark::State& state)
{
    std::vector<CNetAddr> v = SampleAddresses();
    for (auto _ : state)
        for (const CNetAddr& a : v)
            benchmark::DoNotOptimize(a.GetGroup());
    state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(NetAddrGetGroup);

void ServiceGetKey(benchmark::State& state)
{
    std::vector<CService> v;
    // The temporary list lives until this loop ends. Pairing addresses with a port here keeps that
    // work out of the timed loop, which measures GetKey alone.
    for (const CNetAddr& a : SampleAddresses())
        v.push_back(CService(a, 14440));
    for (auto _ : state)
        for (const CService& s : v)
            benchmark::DoNotOptimize(s.GetKey());
    state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(ServiceGetKey);

} // namespace
