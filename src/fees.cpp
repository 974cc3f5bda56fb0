#include "fees.h"

#include "cachefile.h"

#include "clientversion.h"
#include "random.h"
#include "serialize.h"
#include "streams.h"
#include "txmempool.h"
#include "util.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

namespace {
/** Samples that must exist before any estimate is given: more than one block's worth. */
const size_t MIN_SAMPLES_FOR_ESTIMATE = BUCKET_SAMPLES_PER_BLOCK + 1;
/** Largest bucket count a file may give. */
const uint64_t MAX_FILE_BUCKETS = 10000;
/** An insane fee rate is above this many times the minimum relay fee rate. */
const CAmount MAX_SANE_FEE_FACTOR = 10000;

template <typename T>
void PushRing(std::deque<T>& ring, const T& value)
{
    if (ring.size() >= BUCKET_SAMPLES) ring.pop_front();
    ring.push_back(value);
}
} // namespace

void CBlockAverage::RecordFee(const CFeeRate& feeRate)
{
    PushRing(feeSamples, feeRate);
}

void CBlockAverage::RecordPriority(double dPriority)
{
    PushRing(prioritySamples, dPriority);
}

size_t CBlockAverage::GetFeeSamples(std::vector<CFeeRate>& insertInto) const
{
    insertInto.insert(insertInto.end(), feeSamples.begin(), feeSamples.end());
    return feeSamples.size();
}

size_t CBlockAverage::GetPrioritySamples(std::vector<double>& insertInto) const
{
    insertInto.insert(insertInto.end(), prioritySamples.begin(), prioritySamples.end());
    return prioritySamples.size();
}

bool CBlockAverage::AreSane(const CFeeRate& fee, const CFeeRate& minRelayFee)
{
    if (fee < CFeeRate(0)) return false;
    if (fee.GetFeePerK() > minRelayFee.GetFeePerK() * MAX_SANE_FEE_FACTOR) return false;
    return true;
}

bool CBlockAverage::AreSane(double dPriority)
{
    return dPriority >= 0; // false for not-a-number too
}

void CBlockAverage::Write(CAutoFile& fileout) const
{
    std::vector<CFeeRate> vFees(feeSamples.begin(), feeSamples.end());
    fileout << vFees;
    std::vector<double> vPriorities(prioritySamples.begin(), prioritySamples.end());
    fileout << vPriorities;
}

void CBlockAverage::Read(CAutoFile& filein, const CFeeRate& minRelayFee)
{
    std::vector<CFeeRate> vFees;
    filein >> vFees;
    for (const CFeeRate& fee : vFees) {
        if (!AreSane(fee, minRelayFee)) throw std::runtime_error("Corrupt fee value in estimates file.");
    }
    for (const CFeeRate& fee : vFees)
        RecordFee(fee);

    std::vector<double> vPriorities;
    filein >> vPriorities;
    for (double dPriority : vPriorities) {
        if (!AreSane(dPriority)) throw std::runtime_error("Corrupt priority value in estimates file.");
    }
    for (double dPriority : vPriorities)
        RecordPriority(dPriority);

    if (!feeSamples.empty() || !prioritySamples.empty())
        LogPrint("estimatefee", "Read %d fee samples and %d priority samples\n", feeSamples.size(),
                 prioritySamples.size());
}

CMinerPolicyEstimator::CMinerPolicyEstimator(int nEntries) : nBestSeenHeight(0)
{
    assert(nEntries >= 1);
    history.resize(nEntries);
}

void CMinerPolicyEstimator::seenTxConfirm(const CFeeRate& feeRate, const CFeeRate& minRelayFee, double dPriority,
                                          int nBlocksAgo)
{
    const int nBlocksTruncated = std::min(nBlocksAgo, (int)history.size() - 1);
    assert(nBlocksTruncated >= 0);

    // A transaction that had a fee and no priority was mined for its fee, and the other way
    // round; with both or neither the reason it was mined cannot be told.
    const bool sufficientFee = (feeRate > minRelayFee);
    const bool sufficientPriority = (dPriority > FREE_PRIORITY_THRESHOLD);
    const char* assignedTo = "unassigned";
    if (sufficientFee && !sufficientPriority && CBlockAverage::AreSane(feeRate, minRelayFee)) {
        history[nBlocksTruncated].RecordFee(feeRate);
        assignedTo = "fee";
    } else if (sufficientPriority && !sufficientFee && CBlockAverage::AreSane(dPriority)) {
        history[nBlocksTruncated].RecordPriority(dPriority);
        assignedTo = "priority";
    }
    LogPrint("estimatefee", "Seen TX confirm: %s : %s fee/%g priority, took %d blocks\n", assignedTo,
             feeRate.ToString(), dPriority, nBlocksAgo);
}

void CMinerPolicyEstimator::seenBlock(const std::vector<CTxMemPoolEntry>& entries, unsigned int nBlockHeight,
                                      const CFeeRate& minRelayFee)
{
    // Side chains and blocks connected again after a reorganization teach nothing new.
    if ((int64_t)nBlockHeight <= (int64_t)nBestSeenHeight) return;
    nBestSeenHeight = nBlockHeight;

    std::vector<std::vector<const CTxMemPoolEntry*>> entriesByConfirmations(history.size());
    for (const CTxMemPoolEntry& entry : entries) {
        const int64_t nBlocksTaken = (int64_t)nBlockHeight - (int64_t)entry.GetHeight();
        if (nBlocksTaken <= 0) continue;
        const size_t nBucket = (size_t)std::min<int64_t>(nBlocksTaken, (int64_t)history.size()) - 1;
        entriesByConfirmations[nBucket].push_back(&entry);
    }

    for (size_t i = 0; i < entriesByConfirmations.size(); i++) {
        std::vector<const CTxMemPoolEntry*>& vEntries = entriesByConfirmations[i];
        // Only a few per block, picked at random, so that one block full of a single sender's
        // transactions cannot set the estimate alone.
        if (vEntries.size() > BUCKET_SAMPLES_PER_BLOCK) {
            for (size_t k = 1; k < vEntries.size(); k++)
                std::swap(vEntries[k], vEntries[(size_t)std::rand() % (k + 1)]);
            vEntries.resize(BUCKET_SAMPLES_PER_BLOCK);
        }
        for (const CTxMemPoolEntry* pentry : vEntries) {
            const CFeeRate feeRate(pentry->GetFee(), pentry->GetTxSize());
            const double dPriority = pentry->GetPriority(pentry->GetHeight());
            seenTxConfirm(feeRate, minRelayFee, dPriority, (int)i);
        }
    }

    sortedFeeSamples.clear();
    sortedPrioritySamples.clear();

    for (size_t i = 0; i < history.size(); i++) {
        if (history[i].FeeSamples() + history[i].PrioritySamples() > 0) {
            const int nTarget = (int)i + 1;
            LogPrint("estimatefee",
                     "estimates: for confirming within %d blocks based on %d/%d samples, fee=%s, prio=%g\n", nTarget,
                     history[i].FeeSamples(), history[i].PrioritySamples(), estimateFee(nTarget).ToString(),
                     estimatePriority(nTarget));
        }
    }
}

CFeeRate CMinerPolicyEstimator::estimateFee(int nBlocksToConfirm)
{
    const int nBucket = nBlocksToConfirm - 1;
    if (nBucket < 0 || nBucket >= (int)history.size()) return CFeeRate(0);

    if (sortedFeeSamples.empty()) {
        for (const CBlockAverage& bucket : history)
            bucket.GetFeeSamples(sortedFeeSamples);
        std::sort(sortedFeeSamples.begin(), sortedFeeSamples.end(), std::greater<CFeeRate>());
    }
    if (sortedFeeSamples.size() < MIN_SAMPLES_FOR_ESTIMATE) return CFeeRate(0);

    // The median of the target bucket, counted after every faster bucket in the one descending
    // list, so a longer target never asks for more.
    size_t nPrevSize = 0;
    for (int i = 0; i < nBucket; i++)
        nPrevSize += history[i].FeeSamples();
    const size_t index = std::min(nPrevSize + history[nBucket].FeeSamples() / 2, sortedFeeSamples.size() - 1);
    return sortedFeeSamples[index];
}

double CMinerPolicyEstimator::estimatePriority(int nBlocksToConfirm)
{
    const int nBucket = nBlocksToConfirm - 1;
    if (nBucket < 0 || nBucket >= (int)history.size()) return -1;

    if (sortedPrioritySamples.empty()) {
        for (const CBlockAverage& bucket : history)
            bucket.GetPrioritySamples(sortedPrioritySamples);
        std::sort(sortedPrioritySamples.begin(), sortedPrioritySamples.end(), std::greater<double>());
    }
    if (sortedPrioritySamples.size() < MIN_SAMPLES_FOR_ESTIMATE) return -1;

    size_t nPrevSize = 0;
    for (int i = 0; i < nBucket; i++)
        nPrevSize += history[i].PrioritySamples();
    const size_t index =
        std::min(nPrevSize + history[nBucket].PrioritySamples() / 2, sortedPrioritySamples.size() - 1);
    return sortedPrioritySamples[index];
}

void CMinerPolicyEstimator::Write(CAutoFile& fileout) const
{
    fileout << nBestSeenHeight;
    fileout << (uint64_t)history.size();
    for (const CBlockAverage& bucket : history)
        bucket.Write(fileout);
}

void CMinerPolicyEstimator::Read(CAutoFile& filein, const CFeeRate& minRelayFee)
{
    int nFileBestSeenHeight;
    filein >> nFileBestSeenHeight;
    uint64_t numEntries;
    filein >> numEntries;
    if (numEntries == 0 || numEntries > MAX_FILE_BUCKETS)
        throw std::runtime_error("Corrupt estimates file. Must have between 1 and 10k entries.");

    std::vector<CBlockAverage> fileHistory;
    for (uint64_t i = 0; i < numEntries; i++) {
        CBlockAverage bucket;
        bucket.Read(filein, minRelayFee);
        fileHistory.push_back(bucket);
    }

    history.swap(fileHistory);
    nBestSeenHeight = nFileBestSeenHeight;
    // The caches were built from the buckets just replaced.
    sortedFeeSamples.clear();
    sortedPrioritySamples.clear();
}

bool WriteFeeEstimatesFile(const CTxMemPool& pool, const boost::filesystem::path& path)
{
    // A directory standing under the name is kept, under another name, instead of making every
    // write fail at its rename.
    if (!SetNonFileAsideForWrite(path)) return error("%s : %s is not a file and could not be set aside", __func__, path.string());

    // A name of its own per write, so two writers never share a half-written file.
    const boost::filesystem::path pathTmp =
        path.parent_path() / strprintf("%s.%04x", path.filename().string(), GetRandInt(0x10000));

    CAutoFile fileout(fopen(pathTmp.string().c_str(), "wb"), SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull()) return error("%s : Failed to open file %s", __func__, pathTmp.string());

    bool fOk = pool.WriteFeeEstimates(fileout);
    if (fOk && !FileCommit(fileout.Get())) {
        LogPrintf("%s : Failed to flush file %s\n", __func__, pathTmp.string());
        fOk = false;
    }
    // Once committed, nothing is left in the buffer for closing to fail on.
    fileout.fclose();
    if (fOk && !RenameOver(pathTmp, path)) {
        LogPrintf("%s : Failed to rename %s to %s\n", __func__, pathTmp.string(), path.string());
        fOk = false;
    }
    if (!fOk) {
        boost::system::error_code ec;
        boost::filesystem::remove(pathTmp, ec);
    }
    return fOk;
}
