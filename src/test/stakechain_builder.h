#ifndef TOLVA_TEST_STAKECHAIN_BUILDER_H
#define TOLVA_TEST_STAKECHAIN_BUILDER_H

/**
 * Builds a regression-test chain past the last work height into a data directory: work blocks
 * up to the last work height, each from the first paying coinbase's maturity on also paying one
 * stake coin of half a coin to the harness's staking key, then nStakeBlocks stake blocks (a
 * coinbase and a signed coin stake each, the block signed by the staker). Every block time is
 * fixed by the chain itself (one to three target spacings after its parent, whichever leaves the
 * least work, starting at the genesis block), and every nonce is the lowest that meets its
 * target, so the chain is the same on every run and lies in the past.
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
#include <functional>
#include <set>
#include <string>

/**
 * Makes the chain in pathOut (replacing what is there); false with the reason in strError.
 * pfnProgress, when given, is told the height reached every 10,000 blocks.
 */
inline bool BuildStakeChain(const boost::filesystem::path& pathOut, int nStakeBlocks, std::string& strError,
                            const std::function<void(int)>& pfnProgress = nullptr)
{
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
        const bool fCheckBlockIndexSaved = fCheckBlockIndex;
        fCheckBlockIndex = false;
        const int nTarget = Params().LastPOWBlock() + nStakeBlocks;
        bool fOk = true;
        while (node.Tip()->nHeight < nTarget) {
            if (!chain.Next(strError)) {
                fOk = false;
                break;
            }
            if (pfnProgress && node.Tip()->nHeight % 10000 == 0)
                pfnProgress(node.Tip()->nHeight);
        }
        fCheckBlockIndex = fCheckBlockIndexSaved;
        if (!fOk)
            return false;
        FlushStateToDisk();

        std::set<CKeyID> setKeys;
        node.StakeKeyStore().GetKeys(setKeys);
        CKey key;
        if (setKeys.size() != 1 || !node.StakeKeyStore().GetKey(*setKeys.begin(), key)) {
            strError = "the staking key is missing";
            return false;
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
            strError = "cannot write " + (pathTmp / "fixture.json").string();
            return false;
        }
    }
    boost::filesystem::remove_all(pathOut, ec);
    boost::filesystem::rename(pathTmp, pathOut, ec);
    if (ec) {
        strError = "cannot rename to " + pathOut.string() + ": " + ec.message();
        return false;
    }
    return true;
}

#endif // TOLVA_TEST_STAKECHAIN_BUILDER_H
