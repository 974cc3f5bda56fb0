// A node extending and flushing its chain is killed with SIGKILL at random moments and started
// again: every start must find a consistent chain that passes the full verification.

#include "test/chain_harness.h"

#include "chain.h"
#include "connectblock.h"
#include "main.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const KILLTEST_DIR_ENV = "TOLVA_KILLTEST_DIR";
// The harness's coinbases are valid below this height.
const int KILLTEST_MAX_HEIGHT = 95;

// Height of the last flush the child finished, written only after the flush returned.
int ReadFlushedHeight(const boost::filesystem::path& dir)
{
    std::ifstream in((dir / "flushed").string());
    int nHeight = -1;
    in >> nHeight;
    return nHeight;
}

} // namespace

// Run only as the child of the test below: extends the chain in TOLVA_KILLTEST_DIR until killed.
TEST(KillRestartTests, DISABLED_ChildExtendsTheChain)
{
    const char* pszDir = std::getenv(KILLTEST_DIR_ENV);
    ASSERT_NE(pszDir, nullptr);
    const boost::filesystem::path dir(pszDir);
    CChainHarness node(CBaseChainParams::REGTEST, dir / "node");
    for (int i = 0; node.Tip()->nHeight < KILLTEST_MAX_HEIGHT; i++) {
        ASSERT_TRUE(node.MineBlock());
        if (i % 3 == 2) {
            CValidationState state;
            ASSERT_TRUE(FlushStateToDisk(state, FLUSH_ALWAYS));
            const boost::filesystem::path pathTmp = dir / "flushed.new";
            {
                std::ofstream out(pathTmp.string());
                out << node.Tip()->nHeight;
            }
            boost::filesystem::rename(pathTmp, dir / "flushed");
        }
        usleep(1000);
    }
}

TEST(KillRestartTests, ChainSurvivesSigkillAtRandomMoments)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-kill-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    std::mt19937 rng(20261227);
    const int nRounds = 8;
    int nPreviousHeight = 0;
    for (int nRound = 0; nRound < nRounds; nRound++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv(KILLTEST_DIR_ENV, dir.string().c_str(), 1);
            execl("/proc/self/exe", "test_tolva", "--gtest_filter=KillRestartTests.DISABLED_ChildExtendsTheChain",
                  "--gtest_also_run_disabled_tests", "--gtest_brief=1", (char*)nullptr);
            _exit(127);
        }
        // Most kills land while blocks are written and connected, some inside a flush.
        usleep(20000 + rng() % 180000);
        kill(pid, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_FALSE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) != 0) << "the child failed on its own in round " << nRound;

        const int nFlushed = ReadFlushedHeight(dir);
        CChainHarness node(CBaseChainParams::REGTEST, dir / "node");
        ASSERT_NE(node.Tip(), nullptr) << "round " << nRound;
        const int nHeight = node.Tip()->nHeight;
        EXPECT_GE(nHeight, nFlushed) << "a flushed block was lost in round " << nRound;
        EXPECT_GE(nHeight, nPreviousHeight) << "round " << nRound;
        {
            LOCK(cs_main);
            EXPECT_EQ(pcoinsTip->GetBestBlock(), chainActive.Tip()->GetBlockHash()) << "round " << nRound;
            EXPECT_TRUE(CVerifyDB().VerifyDB(pcoinsTip, 4, 0)) << "round " << nRound;
        }
        CheckBlockIndex();
        nPreviousHeight = nHeight;
        if (nHeight >= KILLTEST_MAX_HEIGHT)
            break;
    }
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
}
