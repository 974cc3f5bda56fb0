/*
 * Times small text helpers: formatting a log line, a log call whose category is off, and the round
 * trips of 32 bytes through hex and of an amount through its decimal text.
 */
#include "tinyformat.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

static void BM_StrprintfMixed(benchmark::State& state)
{
    const std::string strHash = "0000000000000a3290f20e75860d505ce0e948a1d1d846bec7e39015d242884b";
    int64_t nHeight = 123456;
    for (auto _ : state) {
        std::string s = strprintf("UpdateTip: new best=%s  height=%d  log2_work=%.8f  tx=%lu  date=%s\n", strHash,
                                  nHeight, 71.123456789, (unsigned long)98765, "2026-12-27 13:35:20");
        benchmark::DoNotOptimize(s);
        // Changes the text from pass to pass, so the formatting is not repeated on constant input.
        ++nHeight;
    }
}
BENCHMARK(BM_StrprintfMixed);

static void BM_LogPrintRejectedCategory(benchmark::State& state)
{
    // Debugging must be on for the category to matter at all; with "net" enabled alone, the
    // "mempool" message is turned away without being written.
    fDebug = true;
    mapMultiArgs["-debug"] = {"net"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(LogPrint("mempool", "not written %s %d\n", "x", 1));
    }
    fDebug = false;
}
BENCHMARK(BM_LogPrintRejectedCategory);

static void BM_HexStrParseHex32(benchmark::State& state)
{
    std::vector<unsigned char> vch(32);
    for (size_t i = 0; i < vch.size(); ++i)
        vch[i] = (unsigned char)(i * 31);
    for (auto _ : state) {
        std::vector<unsigned char> vchBack = ParseHex(HexStr(vch));
        benchmark::DoNotOptimize(vchBack);
    }
}
BENCHMARK(BM_HexStrParseHex32);

static void BM_FormatParseMoney(benchmark::State& state)
{
    // Starts as 1.23456789 coins, so all eight decimals are formatted and parsed.
    CAmount n = 123456789;
    for (auto _ : state) {
        CAmount nOut = 0;
        benchmark::DoNotOptimize(ParseMoney(FormatMoney(n), nOut));
        ++n;
    }
}
BENCHMARK(BM_FormatParseMoney);
