// A long synthetic proof-of-stake chain: 100,000 stake blocks after the regression-test network's
// work blocks, two transactions a block (a coinbase and a signed coin stake) and a block
// signature, so two signatures to check per stake block. It is made once per build directory
// (target "bench_longchain", or by this benchmark on first use) under <build>/bench/fixtures.
//
// One benchmark run measures, each side of every ratio in the same run:
// - the raw verification of every signature of the chain, precomputed hashes, on 1 and on 14
//   threads (the library alone: the limit of any validation);
// - a reindex of the chain's block files at -par=1 and at -par=14 (and, for comparison, at
//   -par=14 without verifying ahead);
// - a sync of the chain from one peer at -par=14 (a scripted serving peer over a local socket
//   pair, the node's own message handling), against the reindex at -par=14;
// and prints the per-block figures, the ratios and what they make of 1,000,000 stake blocks.

#include "test/chain_harness.h"
#include "test/msg_peer.h"
#include "test/stakechain_builder.h"

#include "inputcheck.h"
#include "main.h"
#include "net.h"
#include "pubkey.h"
#include "script/interpreter.h"
#include "script/sigcache.h"
#include "script/standard.h"
#include "streams.h"
#include "timedata.h"
#include "utiltime.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef TOLVA_BENCH_FIXTURES_DIR
#define TOLVA_BENCH_FIXTURES_DIR "bench_fixtures"
#endif

namespace {

const int nLongChainStakeBlocks = 100000;
const int nParMany = 14;

boost::filesystem::path LongChainDir()
{
    return boost::filesystem::path(TOLVA_BENCH_FIXTURES_DIR) / ("stakechain-" + std::to_string(nLongChainStakeBlocks));
}

/** The chain's data directory, made when it is missing; false with the reason otherwise. */
bool EnsureLongChain(std::string& strError)
{
    const boost::filesystem::path path = LongChainDir();
    if (boost::filesystem::exists(path / "fixture.json"))
        return true;
    fprintf(stderr, "Making the benchmark chain of %d stake blocks in %s (once per build directory)\n",
            nLongChainStakeBlocks, path.string().c_str());
    boost::system::error_code ec;
    boost::filesystem::create_directories(path.parent_path(), ec);
    return BuildStakeChain(path, nLongChainStakeBlocks, strError,
                           [](int nHeight) { fprintf(stderr, "  height %d\n", nHeight); });
}

std::vector<boost::filesystem::path> BlockFiles(const boost::filesystem::path& pathDataDir)
{
    std::vector<boost::filesystem::path> vFiles;
    for (int n = 0; true; n++) {
        char name[32];
        snprintf(name, sizeof(name), "blk%05d.dat", n);
        const boost::filesystem::path path = pathDataDir / "regtest" / "blocks" / name;
        if (!boost::filesystem::exists(path))
            break;
        vFiles.push_back(path);
    }
    return vFiles;
}

/** Every block record of the chain's block files, in file order (the chain's order). */
std::vector<CBlock> ReadChainBlocks(const boost::filesystem::path& pathDataDir)
{
    std::vector<CBlock> vBlocks;
    for (const boost::filesystem::path& path : BlockFiles(pathDataDir)) {
        std::ifstream file(path.string(), std::ios::binary);
        std::vector<char> vch((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t nPos = 0;
        while (nPos + 8 <= vch.size() && memcmp(&vch[nPos], Params().MessageStart(), 4) == 0) {
            uint32_t nSize;
            memcpy(&nSize, &vch[nPos + 4], 4);
            if (nPos + 8 + nSize > vch.size())
                break;
            CDataStream ss(&vch[nPos + 8], &vch[nPos + 8] + nSize, SER_DISK, CLIENT_VERSION);
            vBlocks.emplace_back();
            ss >> vBlocks.back();
            nPos += 8 + nSize;
        }
    }
    return vBlocks;
}

/** One signature as the library sees it: the signed hash, the DER signature and the key. */
struct CRawSignature {
    uint256 hash;
    std::vector<unsigned char> vchSig;
    CPubKey pubkey;
};

/**
 * The signatures a validation of the chain checks: each stake block's signature and each
 * pay-to-key input of its transactions (the work blocks' spends need none).
 */
std::vector<CRawSignature> ChainSignatures(const std::vector<CBlock>& vBlocks)
{
    std::map<uint256, const CTransaction*> mapTx;
    for (const CBlock& block : vBlocks)
        for (const CTransaction& tx : block.vtx)
            mapTx[tx.GetHash()] = &tx;
    std::vector<CRawSignature> vSigs;
    for (const CBlock& block : vBlocks) {
        for (const CTransaction& tx : block.vtx) {
            if (tx.IsCoinBase())
                continue;
            for (unsigned int n = 0; n < tx.vin.size(); n++) {
                const COutPoint& prevout = tx.vin[n].prevout;
                std::map<uint256, const CTransaction*>::const_iterator it = mapTx.find(prevout.hash);
                if (it == mapTx.end() || prevout.n >= it->second->vout.size())
                    continue;
                const CScript& scriptPubKey = it->second->vout[prevout.n].scriptPubKey;
                txnouttype whichType;
                std::vector<std::vector<unsigned char>> vSolutions;
                if (!Solver(scriptPubKey, whichType, vSolutions) || whichType != TXOUT_PUBKEY)
                    continue;
                // The signature script of a pay-to-key input is one push: signature and hash type.
                CScript::const_iterator pc = tx.vin[n].scriptSig.begin();
                opcodetype opcode;
                std::vector<unsigned char> vchSig;
                if (!tx.vin[n].scriptSig.GetOp(pc, opcode, vchSig) || vchSig.empty())
                    continue;
                const int nHashType = vchSig.back();
                vchSig.pop_back();
                vSigs.push_back(CRawSignature{SignatureHash(scriptPubKey, tx, n, nHashType), vchSig, CPubKey(vSolutions[0])});
            }
        }
        if (block.IsProofOfStake()) {
            txnouttype whichType;
            std::vector<std::vector<unsigned char>> vSolutions;
            if (Solver(block.vtx[1].vout[1].scriptPubKey, whichType, vSolutions) && whichType == TXOUT_PUBKEY)
                vSigs.push_back(CRawSignature{block.GetHash(), block.vchBlockSig, CPubKey(vSolutions[0])});
        }
    }
    return vSigs;
}

/** Seconds to verify every signature on nThreads threads, each a contiguous share; -1 on a failure. */
double RawVerifySeconds(const std::vector<CRawSignature>& vSigs, int nThreads)
{
    std::vector<char> vOk(nThreads, 1);
    auto verify = [&vSigs, &vOk, nThreads](int i) {
        const size_t nBegin = vSigs.size() * i / nThreads, nEnd = vSigs.size() * (i + 1) / nThreads;
        for (size_t n = nBegin; n < nEnd; n++)
            if (!vSigs[n].pubkey.Verify(vSigs[n].hash, vSigs[n].vchSig))
                vOk[i] = 0;
    };
    const int64_t nStart = GetTimeMicros();
    std::vector<std::thread> vThreads;
    for (int i = 1; i < nThreads; i++)
        vThreads.emplace_back(verify, i);
    verify(0);
    for (std::thread& thread : vThreads)
        thread.join();
    const double dSeconds = (GetTimeMicros() - nStart) * 1e-6;
    return std::count(vOk.begin(), vOk.end(), 0) == 0 ? dSeconds : -1;
}

/** As a fresh process: at most one entry left in the signature cache. */
void EmptySignatureCache()
{
    const bool fHadLimit = mapArgs.count("-maxsigcachesize") != 0;
    const std::string strLimit = fHadLimit ? mapArgs["-maxsigcachesize"] : std::string();
    mapArgs["-maxsigcachesize"] = "1";
    GetSignatureCache().Set(uint256(), std::vector<unsigned char>(), CPubKey());
    if (fHadLimit)
        mapArgs["-maxsigcachesize"] = strLimit;
    else
        mapArgs.erase("-maxsigcachesize");
}

/**
 * -par=nPar for the lifetime of the object: the calling thread and nPar - 1 script-check
 * workers; the coin cache of a node at the default -dbcache; the signature cache emptied.
 */
class CParScope
{
public:
    explicit CParScope(int nPar)
        : nScriptCheckThreadsSaved(nScriptCheckThreads), nCoinCacheSizeSaved(nCoinCacheSize)
    {
        nScriptCheckThreads = nPar > 1 ? nPar : 0;
        nCoinCacheSize = 150000;
        for (int i = 0; i < nPar - 1; i++)
            workers.create_thread([]() { scriptcheckqueue.Loop(); });
        EmptySignatureCache();
    }
    ~CParScope()
    {
        workers.interrupt_all();
        workers.join_all();
        nScriptCheckThreads = nScriptCheckThreadsSaved;
        nCoinCacheSize = nCoinCacheSizeSaved;
    }

private:
    boost::thread_group workers;
    const int nScriptCheckThreadsSaved;
    const unsigned int nCoinCacheSizeSaved;
};

/**
 * Seconds of a reindex of a copy of the chain's block files at -par=nPar; -1 when it ends
 * elsewhere. Without fAhead the workers only take the blocks' own checks, as before blocks were
 * verified ahead (a signature cache too small for the window turns that off).
 */
double ReindexSeconds(const uint256& hashTip, int nPar, bool fAhead = true)
{
    const boost::filesystem::path pathTemp =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_longchain_%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(pathTemp / "regtest" / "blocks");
    for (const boost::filesystem::path& path : BlockFiles(LongChainDir()))
        boost::filesystem::copy_file(path, pathTemp / "regtest" / "blocks" / path.filename());
    double dSeconds = -1;
    {
        CChainHarness node(CBaseChainParams::REGTEST, pathTemp);
        fCheckBlockIndex = false;
        CParScope par(nPar);
        if (!fAhead)
            mapArgs["-maxsigcachesize"] = "999";
        const int64_t nStart = GetTimeMicros();
        const bool fOk = node.Reindex();
        mapArgs.erase("-maxsigcachesize");
        const double dElapsed = (GetTimeMicros() - nStart) * 1e-6;
        if (fOk && node.Tip()->GetBlockHash() == hashTip)
            dSeconds = dElapsed;
    }
    boost::system::error_code ec;
    boost::filesystem::remove_all(pathTemp, ec);
    return dSeconds;
}

/** Seconds of a sync of vBlocks from one serving peer into a fresh node at -par=nPar; -1 when it fails. */
double SyncSeconds(const std::vector<CBlock>& vBlocks, int nPar)
{
    const uint64_t nLocalServicesSaved = nLocalServices;
    RegisterNodeSignals(GetNodeSignals());
    double dSeconds = -1;
    {
        CChainHarness node;
        fCheckBlockIndex = false;
        CParScope par(nPar);
        CChainServer server;
        server.SetChain(vBlocks);
        CScriptedPeer peer("127.0.0.2", false);
        peer.Pump();
        peer.Take();
        peer.Handshake((int)vBlocks.size() - 1);
        const int64_t nStart = GetTimeMicros();
        const bool fOk = server.SyncNode(peer, 10 * (int)vBlocks.size());
        const double dElapsed = (GetTimeMicros() - nStart) * 1e-6;
        if (fOk && node.Tip()->GetBlockHash() == vBlocks.back().GetHash())
            dSeconds = dElapsed;
    }
    UnregisterNodeSignals(GetNodeSignals());
    nLocalServices = nLocalServicesSaved;
    ClearTimeData();
    return dSeconds;
}

void BM_LongStakeChain(benchmark::State& state)
{
    std::string strError;
    if (!EnsureLongChain(strError)) {
        state.SkipWithError(("the benchmark chain could not be made: " + strError).c_str());
        return;
    }
    SelectParams(CBaseChainParams::REGTEST);
    const std::vector<CBlock> vBlocks = ReadChainBlocks(LongChainDir());
    if (vBlocks.size() < 2) {
        state.SkipWithError("the benchmark chain has no blocks");
        return;
    }
    const std::vector<CRawSignature> vSigs = ChainSignatures(vBlocks);
    const double nStakeBlocks = (double)std::count_if(vBlocks.begin(), vBlocks.end(),
                                                      [](const CBlock& block) { return block.IsProofOfStake(); });
    const uint256 hashTip = vBlocks.back().GetHash();
    SelectParams(CBaseChainParams::UNITTEST);

    double dRaw1 = 0, dRawMany = 0, dReindex1 = 0, dReindexMany = 0, dReindexManyNoAhead = 0, dSyncMany = 0;
    for (auto _ : state) {
        dRaw1 = RawVerifySeconds(vSigs, 1);
        dRawMany = RawVerifySeconds(vSigs, nParMany);
        dReindex1 = ReindexSeconds(hashTip, 1);
        dReindexMany = ReindexSeconds(hashTip, nParMany);
        dReindexManyNoAhead = ReindexSeconds(hashTip, nParMany, false);
        dSyncMany = SyncSeconds(vBlocks, nParMany);
        if (dRaw1 < 0 || dRawMany < 0) {
            state.SkipWithError("a signature of the chain does not verify");
            return;
        }
        if (dReindex1 < 0 || dReindexMany < 0 || dReindexManyNoAhead < 0 || dSyncMany < 0) {
            state.SkipWithError("a reindex or the sync did not end at the chain's tip");
            return;
        }
    }

    // Per stake block: the work blocks' share of each run is counted with the stake blocks.
    const double dUs = 1e6 / nStakeBlocks;
    state.counters["signatures"] = (double)vSigs.size();
    state.counters["stake_blocks"] = nStakeBlocks;
    state.counters["raw_1_us_per_block"] = dRaw1 * dUs;
    state.counters["raw_14_us_per_block"] = dRawMany * dUs;
    state.counters["reindex_par1_us_per_block"] = dReindex1 * dUs;
    state.counters["reindex_par14_us_per_block"] = dReindexMany * dUs;
    state.counters["reindex_par14_not_ahead_us_per_block"] = dReindexManyNoAhead * dUs;
    state.counters["sync_par14_us_per_block"] = dSyncMany * dUs;
    state.counters["par14_over_raw14"] = dReindexMany / dRawMany;
    state.counters["par1_over_par14"] = dReindex1 / dReindexMany;
    state.counters["sync_to_reindex"] = dReindexMany / dSyncMany;
    const double dEstimate = std::max(dReindexMany, dSyncMany) / nStakeBlocks * 1e6;
    const double dLimit = dRawMany / (double)vSigs.size() * 2e6;
    state.counters["estimate_1M_s"] = dEstimate;
    state.counters["limit_1M_s"] = dLimit;

    fprintf(stderr,
            "Chain: %d blocks, %.0f stake blocks, %zu signatures\n"
            "  raw verification:  1 thread %.1f us/block, %d threads %.1f us/block\n"
            "  reindex:           -par=1 %.1f us/block, -par=%d %.1f us/block (%.1f us/block without verifying ahead)\n"
            "  -par=%d reindex / %d-thread raw: %.2fx (target within 2x)\n"
            "  -par=1 / -par=%d reindex: %.2fx faster (target at least 4x)\n"
            "  sync from one peer at -par=%d: %.1f us/block; reindex time / sync time %.2f (target at least 0.9)\n"
            "  1,000,000 stake blocks: about %.0f s (slower of sync and reindex), limit %.1f s "
            "(2,000,000 signatures at the %d-thread raw speed); target under 180 s\n",
            (int)vBlocks.size() - 1, nStakeBlocks, vSigs.size(), dRaw1 * dUs, nParMany, dRawMany * dUs, dReindex1 * dUs,
            nParMany, dReindexMany * dUs, dReindexManyNoAhead * dUs, nParMany, nParMany, dReindexMany / dRawMany, nParMany, dReindex1 / dReindexMany,
            nParMany, dSyncMany * dUs, dReindexMany / dSyncMany, dEstimate, dLimit, nParMany);
}

} // namespace

BENCHMARK(BM_LongStakeChain)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
