#include "checkpoints.h"

#include "chain.h"
#include "chainparams.h"
#include "main.h"
#include "utiltime.h"

namespace Checkpoints
{
bool fEnabled = true;

namespace {
/** A network's table with its record. The chain is young: the genesis block is the only checkpoint. */
struct CNetworkCheckpoints {
    MapCheckpoints mapCheckpoints;
    CheckpointData data;

    CNetworkCheckpoints(const CChainParams& params, double fTransactionsPerDay)
    {
        mapCheckpoints[0] = params.HashGenesisBlock();
        // The genesis block holds its one coinbase transaction.
        data = CheckpointData{&mapCheckpoints, params.GenesisBlock().GetBlockTime(), 1, fTransactionsPerDay};
    }

    CNetworkCheckpoints(const CNetworkCheckpoints&) = delete;
    CNetworkCheckpoints& operator=(const CNetworkCheckpoints&) = delete;
};
} // namespace

const CheckpointData& GetCheckpointData(const CChainParams& params)
{
    switch (params.NetworkID()) {
    case CBaseChainParams::TESTNET: {
        static const CNetworkCheckpoints testnet(Params(CBaseChainParams::TESTNET), 0.0);
        return testnet.data;
    }
    case CBaseChainParams::REGTEST: {
        static const CNetworkCheckpoints regtest(Params(CBaseChainParams::REGTEST), 0.0);
        return regtest.data;
    }
    default: {
        // The unit-test network shares the main network's record.
        static const CNetworkCheckpoints main(Params(CBaseChainParams::MAIN), 253.0);
        return main.data;
    }
    }
}

const CheckpointData& Data() { return Params().Checkpoints(); }

bool CheckBlock(const CheckpointData& data, int nHeight, const uint256& hash)
{
    if (!fEnabled)
        return true;

    const MapCheckpoints& checkpoints = *data.mapCheckpoints;
    MapCheckpoints::const_iterator i = checkpoints.find(nHeight);
    if (i == checkpoints.end())
        return true;
    return hash == i->second;
}

bool CheckBlock(int nHeight, const uint256& hash) { return CheckBlock(Data(), nHeight, hash); }

int GetTotalBlocksEstimate(const CheckpointData& data)
{
    if (!fEnabled || data.mapCheckpoints->empty())
        return 0;
    return data.mapCheckpoints->rbegin()->first;
}

int GetTotalBlocksEstimate() { return GetTotalBlocksEstimate(Data()); }

CBlockIndex* GetLastCheckpoint(const CheckpointData& data)
{
    if (!fEnabled)
        return nullptr;

    const MapCheckpoints& checkpoints = *data.mapCheckpoints;
    for (MapCheckpoints::const_reverse_iterator i = checkpoints.rbegin(); i != checkpoints.rend(); ++i) {
        BlockMap::const_iterator t = mapBlockIndex.find(i->second);
        if (t != mapBlockIndex.end())
            return t->second;
    }
    return nullptr;
}

CBlockIndex* GetLastCheckpoint() { return GetLastCheckpoint(Data()); }

double GuessVerificationProgress(const CheckpointData& data, const CBlockIndex* pindex, bool fSigchecks, int64_t nNow)
{
    if (pindex == nullptr)
        return 0.0;

    const double fSigcheckVerificationFactor = fSigchecks ? SIGCHECK_VERIFICATION_FACTOR : 1.0;
    double fWorkBefore = 0.0; // work done up to pindex
    double fWorkAfter = 0.0;  // estimated work still ahead

    if (pindex->nChainTx <= data.nTransactionsLastCheckpoint) {
        double nCheapBefore = pindex->nChainTx;
        double nCheapAfter = data.nTransactionsLastCheckpoint - pindex->nChainTx;
        double nExpensiveAfter = (nNow - data.nTimeLastCheckpoint) / 86400.0 * data.fTransactionsPerDay;
        fWorkBefore = nCheapBefore;
        fWorkAfter = nCheapAfter + nExpensiveAfter * fSigcheckVerificationFactor;
    } else {
        double nCheapBefore = data.nTransactionsLastCheckpoint;
        double nExpensiveBefore = pindex->nChainTx - data.nTransactionsLastCheckpoint;
        double nExpensiveAfter = (nNow - pindex->GetBlockTime()) / 86400.0 * data.fTransactionsPerDay;
        fWorkBefore = nCheapBefore + nExpensiveBefore * fSigcheckVerificationFactor;
        fWorkAfter = nExpensiveAfter * fSigcheckVerificationFactor;
    }

    // Nothing done and nothing ahead: report no progress rather than 0/0.
    if (fWorkBefore + fWorkAfter == 0.0)
        return 0.0;
    return fWorkBefore / (fWorkBefore + fWorkAfter);
}

double GuessVerificationProgress(const CBlockIndex* pindex, bool fSigchecks)
{
    // The wall clock, not the network-adjusted time.
    return GuessVerificationProgress(Data(), pindex, fSigchecks, GetTimeMillis() / 1000);
}

} // namespace Checkpoints

const Checkpoints::CheckpointData& CChainParams::Checkpoints() const
{
    return Checkpoints::GetCheckpointData(*this);
}
