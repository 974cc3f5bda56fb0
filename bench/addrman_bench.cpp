// Cost of the address book's hot paths: an "addr" message's worth of additions, a move to the
// tried table (one position hash per new bucket), selection and a "getaddr" sample.

#include "addrman.h"
#include "tinyformat.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Builds nCount IPv4 addresses that differ in their second and third octets, so they stay distinct
// up to 62,500 (250 * 250). With nSalt 1, n = 1000 gives 21.4.0.1. The salt sets the first octet,
// from 20 to 99, and repeats after 80 values.
std::vector<CAddress> MakeAddresses(int nCount, int nSalt)
{
    std::vector<CAddress> vAddr;
    for (int n = 0; n < nCount; n++) {
        CAddress addr(CService(CNetAddr(strprintf("%d.%d.%d.1", 20 + nSalt % 80, n / 250 % 250, n % 250)), 14440));
        addr.nTime = GetAdjustedTime() - 100;
        vAddr.push_back(addr);
    }
    return vAddr;
}

void BM_AddrManAdd1000(benchmark::State& state)
{
    int nSalt = 0;
    for (auto _ : state) {
        // Building the empty book and its input is kept off the clock. The new salt changes the
        // addresses from one iteration to the next.
        state.PauseTiming();
        std::unique_ptr<CAddrMan> pman(new CAddrMan());
        std::vector<CAddress> vAddr = MakeAddresses(1000, nSalt++);
        state.ResumeTiming();
        pman->Add(vAddr, CNetAddr("252.2.2.2"));
    }
}
BENCHMARK(BM_AddrManAdd1000);

void BM_AddrManGood(benchmark::State& state)
{
    std::unique_ptr<CAddrMan> pman(new CAddrMan());
    std::vector<CAddress> vAddr = MakeAddresses(20000, 1);
    for (size_t n = 0; n < vAddr.size(); n++)
        pman->Add(vAddr[n], CNetAddr(strprintf("252.%d.1.1", (int)(n % 200))));
    size_t n = 0;
    // The index wraps after 20,000 calls; from then on Good is given addresses it has already been
    // given.
    for (auto _ : state)
        pman->Good(vAddr[n++ % vAddr.size()]);
}
BENCHMARK(BM_AddrManGood);

void BM_AddrManSelect(benchmark::State& state)
{
    std::unique_ptr<CAddrMan> pman(new CAddrMan());
    std::vector<CAddress> vAddr = MakeAddresses(state.range(0), 2);
    for (size_t n = 0; n < vAddr.size(); n++)
        pman->Add(vAddr[n], CNetAddr(strprintf("252.%d.1.1", (int)(n % 200))));
    for (auto _ : state)
        benchmark::DoNotOptimize(pman->Select());
}
BENCHMARK(BM_AddrManSelect)->Arg(1000)->Arg(20000);

void BM_AddrManGetAddr(benchmark::State& state)
{
    std::unique_ptr<CAddrMan> pman(new CAddrMan());
    std::vector<CAddress> vAddr = MakeAddresses(20000, 3);
    for (size_t n = 0; n < vAddr.size(); n++)
        pman->Add(vAddr[n], CNetAddr(strprintf("252.%d.1.1", (int)(n % 200))));
    for (auto _ : state)
        benchmark::DoNotOptimize(pman->GetAddr());
}
BENCHMARK(BM_AddrManGetAddr);

} // namespace
