// The benchmarks' entry point: every benchmark runs with a data directory of its own, so that
// logs and files a benchmark writes never reach the user's data directory.

#include "util.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdlib>

int main(int argc, char** argv)
{
    const boost::filesystem::path pathData =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-bench-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(pathData);
    mapArgs["-datadir"] = pathData.string();
    // A benchmark that sets and drops -datadir itself falls back to $HOME's default: keep that here too.
    setenv("HOME", pathData.string().c_str(), 1);
    ClearDatadirCache();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    boost::system::error_code ec;
    boost::filesystem::remove_all(pathData, ec);
    return 0;
}
