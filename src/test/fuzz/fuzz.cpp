// The libFuzzer entry points. The target is named by the environment variable FUZZ; with
// FUZZ_WRITE_SEEDS=<dir> the binary writes every target's seed corpus into <dir>/<target>/ and exits.

#include "test/fuzz/fuzz.h"

#include "crypto/sha256.h"
#include "random.h"
#include "util.h"
#include "utilstrencodings.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

namespace {

std::map<std::string, CFuzzTarget>& Targets()
{
    static std::map<std::string, CFuzzTarget> map;
    return map;
}

const CFuzzTarget* pTarget = nullptr;

void WriteSeeds(const boost::filesystem::path& pathRoot)
{
    for (const auto& entry : Targets()) {
        const boost::filesystem::path pathDir = pathRoot / entry.first;
        boost::filesystem::create_directories(pathDir);
        if (entry.second.init) entry.second.init();
        for (const FuzzBuffer& v : entry.second.seeds()) {
            unsigned char hash[CSHA256::OUTPUT_SIZE];
            CSHA256().Write(v.data(), v.size()).Finalize(hash);
            const std::string strName = HexStr(hash, hash + 8);
            std::ofstream file((pathDir / strName).string(), std::ios::binary | std::ios::trunc);
            file.write((const char*)v.data(), v.size());
        }
    }
}

} // namespace

bool RegisterFuzzTarget(const std::string& strName, CFuzzTarget target)
{
    Targets()[strName] = std::move(target);
    return true;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // Nothing a target does may reach the console or a real data directory.
    fPrintToConsole = false;
    fPrintToDebugLog = false;
    const char* pszSeeds = std::getenv("FUZZ_WRITE_SEEDS");
    if (pszSeeds != nullptr && *pszSeeds) {
        WriteSeeds(pszSeeds);
        std::exit(0);
    }
    const char* pszName = std::getenv("FUZZ");
    if (pszName == nullptr || !Targets().count(pszName)) {
        std::cerr << "Set FUZZ to one of:";
        for (const auto& entry : Targets())
            std::cerr << " " << entry.first;
        std::cerr << std::endl;
        std::exit(1);
    }
    pTarget = &Targets()[pszName];
    if (pTarget->init) pTarget->init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pch, size_t n)
{
    pTarget->run(pch, n);
    return 0;
}
