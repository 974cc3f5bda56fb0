#include "chainparamsbase.h"

#include "util.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace {

class CBaseMainParams : public CBaseChainParams
{
public:
    CBaseMainParams()
    {
        networkID = CBaseChainParams::MAIN;
        nRPCPort = 14441;
    }
};

class CBaseTestNetParams : public CBaseMainParams
{
public:
    CBaseTestNetParams()
    {
        networkID = CBaseChainParams::TESTNET;
        nRPCPort = 14445;
        strDataDir = "testnet4";
    }
};

/** A copy of the test network with its own identity and directory (it keeps the test RPC port). */
class CBaseRegTestParams : public CBaseTestNetParams
{
public:
    CBaseRegTestParams()
    {
        networkID = CBaseChainParams::REGTEST;
        strDataDir = "regtest";
    }
};

class CBaseUnitTestParams : public CBaseMainParams
{
public:
    CBaseUnitTestParams()
    {
        networkID = CBaseChainParams::UNITTEST;
        strDataDir = "unittest";
    }
};

CBaseMainParams mainParams;
CBaseTestNetParams testNetParams;
CBaseRegTestParams regTestParams;
CBaseUnitTestParams unitTestParams;

// Selected once on the start-up thread before any other thread exists.
CBaseChainParams* pCurrentBaseParams = nullptr;

[[noreturn]] void ProgrammingError(const char* pszWhat)
{
    std::fprintf(stderr, "%s\n", pszWhat);
    std::abort();
}

} // namespace

const CBaseChainParams& BaseParams()
{
    if (!pCurrentBaseParams) ProgrammingError("BaseParams() called before a network was selected");
    return *pCurrentBaseParams;
}

void SelectBaseParams(CBaseChainParams::Network network)
{
    switch (network) {
    case CBaseChainParams::MAIN: pCurrentBaseParams = &mainParams; break;
    case CBaseChainParams::TESTNET: pCurrentBaseParams = &testNetParams; break;
    case CBaseChainParams::REGTEST: pCurrentBaseParams = &regTestParams; break;
    case CBaseChainParams::UNITTEST: pCurrentBaseParams = &unitTestParams; break;
    default: ProgrammingError("Unimplemented network");
    }
}

CBaseChainParams::Network NetworkIdFromCommandLine()
{
    const bool fRegTest = GetBoolArg("-regtest", false);
    const bool fTestNet = GetBoolArg("-testnet", false);
    if (fTestNet && fRegTest) return CBaseChainParams::MAX_NETWORK_TYPES;
    if (fRegTest) return CBaseChainParams::REGTEST;
    if (fTestNet) return CBaseChainParams::TESTNET;
    return CBaseChainParams::MAIN;
}

bool SelectBaseParamsFromCommandLine()
{
    CBaseChainParams::Network network = NetworkIdFromCommandLine();
    if (network == CBaseChainParams::MAX_NETWORK_TYPES) return false;
    SelectBaseParams(network);
    return true;
}

bool AreBaseParamsConfigured()
{
    return pCurrentBaseParams != nullptr;
}
