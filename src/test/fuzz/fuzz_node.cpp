#include "test/fuzz/fuzz_node.h"

#include "test/chain_harness.h"

#include "chainparams.h"

#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<CChainHarness> pharness;
bool fRegtest = false;
} // namespace

void FuzzSelectRegtest()
{
    if (fRegtest) return;
    SelectParams(CBaseChainParams::REGTEST);
    fRegtest = true;
}

void FuzzStartChain()
{
    if (pharness) return;
    FuzzSelectRegtest();
    pharness.reset(new CChainHarness(CBaseChainParams::REGTEST));
    // The whole-index check after every block costs more than the inputs themselves.
    fCheckBlockIndex = false;
    for (int i = 0; i < 5; i++)
        pharness->MineBlock();
    std::atexit([] {
        pharness.reset();
        // The harness goes back to the unit-test network; the process is ending anyway.
        fRegtest = false;
    });
}

CBlock FuzzMineBlock()
{
    FuzzStartChain();
    return pharness->CreateBlock();
}
