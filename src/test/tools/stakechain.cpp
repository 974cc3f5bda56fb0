/**
 * Builds a regression-test chain past the last work height (see test/stakechain_builder.h): by
 * default the one tests needing stake blocks start from, with a few stake blocks; with a count,
 * that many stake blocks (the benchmarks' long chain).
 *
 * Usage: tolva-stakechain <directory> [stake blocks]
 */

#include "test/stakechain_builder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/** Stake blocks after the last work height of the tests' chain. */
const int nDefaultStakeBlocks = 20;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "Usage: %s <directory> [stake blocks]\n", argv[0]);
        return 2;
    }
    int nStakeBlocks = nDefaultStakeBlocks;
    if (argc == 3) {
        char* pend = nullptr;
        const long n = strtol(argv[2], &pend, 10);
        if (pend == argv[2] || *pend != '\0' || n < 0 || n > 10000000) {
            fprintf(stderr, "%s: the stake block count must be a number from 0 to 10000000\n", argv[0]);
            return 2;
        }
        nStakeBlocks = (int)n;
    }
    std::string strError;
    if (!BuildStakeChain(argv[1], nStakeBlocks, strError,
                         [](int nHeight) { fprintf(stderr, "tolva-stakechain: height %d\n", nHeight); })) {
        fprintf(stderr, "tolva-stakechain: %s\n", strError.c_str());
        return 1;
    }
    return 0;
}
