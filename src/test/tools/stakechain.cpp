/**
 * Builds the regression-test chain that tests needing stake blocks start from: work blocks up to
 * the last work height, each from the first paying coinbase's maturity on also paying one stake
 * coin of half a coin to the harness's staking key, then a few stake blocks. Every block time
 * is fixed by the chain itself (one to three target spacings after its parent, whichever leaves
 * the least work, starting at the genesis block), and every nonce is the lowest that meets its
 * target, so the chain is the same on every run and lies in the past.
 *
 * Usage: tolva-stakechain <directory>
 *
 * The directory receives a data directory ("regtest/blocks", "regtest/chainstate") and
 * "fixture.json" with the tip's height and hash and the staking key's secret (a test key that
 * guards nothing but these coins). It is written under a temporary name and renamed at the end,
 * so an interrupted run leaves no half-built chain behind.
 */

#include "test/stake_harness.h"

#include "base58.h"
#include "chainparams.h"
#include "connectblock.h"
#include "main.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

/** Stake blocks after the last work height. */
const int nStakeBlocks = 20;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "Usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const boost::filesystem::path pathOut(argv[1]);
    const boost::filesystem::path pathTmp = pathOut.string() + ".tmp";
    boost::system::error_code ec;
    boost::filesystem::remove_all(pathTmp, ec);

    std::string strInfo;
    {
        CChainHarness node(CBaseChainParams::REGTEST, pathTmp);
        // Each block's time is chosen to keep the work small; see CChainHarness::fSteerWork.
        node.fSteerWork = true;
        node.nMineThreads = 4;
        CTwoTxChain chain(node);
        // The consistency walk after each block would dominate the run.
        fCheckBlockIndex = false;
        const int nTarget = Params().LastPOWBlock() + nStakeBlocks;
        std::string strError;
        while (node.Tip()->nHeight < nTarget) {
            if (!chain.Next(strError)) {
                fprintf(stderr, "tolva-stakechain: %s\n", strError.c_str());
                return 1;
            }
        }
        FlushStateToDisk();

        std::set<CKeyID> setKeys;
        node.StakeKeyStore().GetKeys(setKeys);
        CKey key;
        if (setKeys.size() != 1 || !node.StakeKeyStore().GetKey(*setKeys.begin(), key)) {
            fprintf(stderr, "tolva-stakechain: the staking key is missing\n");
            return 1;
        }
        const CBlockIndex* pindexTip = node.Tip();
        strInfo = "{\n"
                  "  \"height\": " + std::to_string(pindexTip->nHeight) + ",\n"
                  "  \"tip\": \"" + pindexTip->GetBlockHash().GetHex() + "\",\n"
                  "  \"tip_time\": " + std::to_string(pindexTip->GetBlockTime()) + ",\n"
                  "  \"last_work_height\": " + std::to_string(Params().LastPOWBlock()) + ",\n"
                  "  \"stake_coin_value\": \"0.50\",\n"
                  "  \"stake_key\": \"" + CNorvaneSecret(key).ToString() + "\",\n"
                  "  \"stake_address\": \"" + CNorvaneAddress(key.GetPubKey().GetID()).ToString() + "\"\n"
                  "}\n";
    }

    {
        std::ofstream file((pathTmp / "fixture.json").string());
        file << strInfo;
        if (!file.good()) {
            fprintf(stderr, "tolva-stakechain: cannot write %s\n", (pathTmp / "fixture.json").string().c_str());
            return 1;
        }
    }
    boost::filesystem::remove_all(pathOut, ec);
    boost::filesystem::rename(pathTmp, pathOut, ec);
    if (ec) {
        fprintf(stderr, "tolva-stakechain: cannot rename to %s: %s\n", pathOut.string().c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
