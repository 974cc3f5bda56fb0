/*
 * Checks how the base network parameters are chosen: the fixed values behind each network, the way
 * command-line switches map to a network, and what happens when nothing or something invalid is
 * selected. The tests rewrite process-wide state, namely the parsed argument maps and the current
 * selection, so the fixture copies the maps before each test, puts them back afterwards and ends
 * on UNITTEST. The checks that need a process with no selection yet run in a death-test child.
 */
#include "chainparamsbase.h"

#include "util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class ChainParamsBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ParseParameters works on these globals, so without the saved copies a switch such as
        // -regtest parsed here would still be set in later tests.
        mapArgsSaved = mapArgs;
        mapMultiArgsSaved = mapMultiArgs;
    }
    void TearDown() override
    {
        mapArgs = mapArgsSaved;
        mapMultiArgs = mapMultiArgsSaved;
        SelectBaseParams(CBaseChainParams::UNITTEST);
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
    std::map<std::string, std::vector<std::string>> mapMultiArgsSaved;
};

} // namespace

TEST_F(ChainParamsBaseTest, ParametersPerNetwork)
{
    const struct {
        CBaseChainParams::Network network;
        int nRPCPort;
        const char* pszDataDir;
    } cases[] = {
        {CBaseChainParams::MAIN, 14441, ""},
        {CBaseChainParams::TESTNET, 14445, "testnet4"},
        {CBaseChainParams::REGTEST, 14445, "regtest"},
        {CBaseChainParams::UNITTEST, 14441, "unittest"},
    };
    for (const auto& c : cases) {
        SelectBaseParams(c.network);
        EXPECT_TRUE(AreBaseParamsConfigured());
        EXPECT_EQ(BaseParams().NetworkID(), c.network);
        EXPECT_EQ(BaseParams().RPCPort(), c.nRPCPort);
        EXPECT_EQ(BaseParams().DataDir(), c.pszDataDir);
    }
}

TEST_F(ChainParamsBaseTest, SelectionFromTheCommandLine)
{
    // MAX_NETWORK_TYPES marks the conflict of -testnet with -regtest. A "no" prefix inverts the
    // value, so -notestnet=0 turns testnet on, while -notestnet next to -regtest causes no
    // conflict.
    const struct {
        std::vector<const char*> vArgs;
        CBaseChainParams::Network network;
    } cases[] = {
        {{}, CBaseChainParams::MAIN},
        {{"-testnet"}, CBaseChainParams::TESTNET},
        {{"-testnet=1"}, CBaseChainParams::TESTNET},
        {{"-regtest"}, CBaseChainParams::REGTEST},
        {{"-testnet=0"}, CBaseChainParams::MAIN},
        {{"-notestnet"}, CBaseChainParams::MAIN},
        {{"-notestnet=0"}, CBaseChainParams::TESTNET},
        {{"--regtest"}, CBaseChainParams::REGTEST},
        {{"-regtest", "-notestnet"}, CBaseChainParams::REGTEST},
        {{"-testnet", "-regtest"}, CBaseChainParams::MAX_NETWORK_TYPES},
    };
    for (const auto& c : cases) {
        std::vector<const char*> vArgs = c.vArgs;
        vArgs.insert(vArgs.begin(), "tolva-qt");
        ParseParameters((int)vArgs.size(), vArgs.data());
        EXPECT_EQ(NetworkIdFromCommandLine(), c.network);
        // A known earlier selection is needed for the conflict case: without it the REGTEST chosen
        // by the pass before would still be current.
        SelectBaseParams(CBaseChainParams::UNITTEST);
        const bool fOk = SelectBaseParamsFromCommandLine();
        EXPECT_EQ(fOk, c.network != CBaseChainParams::MAX_NETWORK_TYPES);
        // A failed selection leaves the earlier one in place.
        EXPECT_EQ(BaseParams().NetworkID(), fOk ? c.network : CBaseChainParams::UNITTEST);
    }
}

TEST_F(ChainParamsBaseTest, NothingSelectedAtStartAndLogLinesAreDropped)
{
    // A child process that starts afresh sees the state before any selection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports both checks through its exit code: 0 only if no parameters are configured
    // and LogPrintf returns 0.
    EXPECT_EXIT(
        {
            const bool fOk = !AreBaseParamsConfigured() && LogPrintf("dropped %d\n", 1) == 0;
            std::exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ChainParamsBaseTest, MisuseStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(SelectBaseParams(CBaseChainParams::MAX_NETWORK_TYPES), "Unimplemented network");
    // The child starts afresh, before any selection.
    EXPECT_DEATH(BaseParams(), "before a network was selected");
}
