#include "masternode-payments.h"

#include "base58.h"
#include "blockcheck.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/standard.h"
#include "spork.h"
#include "util.h"
#include "version.h"

#include <boost/filesystem/operations.hpp>
#include "util.h"
#include "version.h"
#include "utilmoneystr.h"

CMasternodePayments masternodePayments;
CCriticalSection cs_vecPayments;

void CMasternodeBlockPayees::AddPayee(const CScript& payeeIn, int nIncrement)
{
    LOCK(cs_vecPayments);
    for (CMasternodePayee& payee : vecPayments) {
        if (payee.payeeScript == payeeIn) {
            payee.nVoteCount += nIncrement;
            return;
        }
    }
    vecPayments.push_back(CMasternodePayee(payeeIn, nIncrement));
}

bool CMasternodeBlockPayees::HasPayeeWithVotes(const CScript& payeeIn, int nVotesRequired) const
{
    LOCK(cs_vecPayments);
    for (const CMasternodePayee& payee : vecPayments) {
        if (payee.nVoteCount >= nVotesRequired && payee.payeeScript == payeeIn) return true;
    }
    return false;
}

int CMasternodePayments::GetMinMasternodePaymentsProto() const
{
    return IsSporkActive(SPORK_10_MASTERNODE_PAY_UPDATED_NODES) ? ActiveProtocol() : MIN_PEER_PROTO_VERSION_BEFORE_ENFORCEMENT;
}

CScript GetDeveloperScript()
{
    CNorvaneAddress address(Params().DevFeeAddress());
    if (!address.IsValid())
        return CScript();
    return GetScriptForDestination(address.Get());
}

static std::string ScriptAddressText(const CScript& script)
{
    CTxDestination dest;
    if (!ExtractDestination(script, dest))
        return std::string();
    return CNorvaneAddress(dest).ToString();
}

bool CMasternodePayments::GetBlockPayee(int nBlockHeight, CScript& payee) const
{
    (void)nBlockHeight;
    (void)payee;
    LOCK(cs_mapMasternodeBlocks);
    return false;
}

bool CMasternodePayments::IsScheduled(const CMasternode& mn, int nNotBlockHeight) const
{
    LOCK(cs_mapMasternodeBlocks);
    int nTipHeight;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain || !chainActive.Tip()) return false;
        nTipHeight = chainActive.Height();
    }
    const CScript scriptMasternode = GetScriptForDestination(mn.pubKeyCollateralAddress.GetID());
    for (int h = nTipHeight; h <= nTipHeight + 8; h++) {
        if (h == nNotBlockHeight) continue;
        CScript payee;
        if (GetBlockPayee(h, payee) && payee == scriptMasternode) return true;
    }
    return false;
}

bool CMasternodePayments::IsTransactionValid(const CTransaction& txNew, int nBlockHeight)
{
    (void)txNew;
    (void)nBlockHeight;
    LOCK(cs_mapMasternodeBlocks);
    return true;
}

bool CMasternodePayments::ProcessBlock(int nBlockHeight)
{
    (void)nBlockHeight;
    return false;
}

bool CMasternodePayments::GetSeenVote(const uint256& hash, CDataStream* pss) const
{
    (void)hash;
    (void)pss;
    return false;
}

void CMasternodePayments::FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    (void)nFees;
    CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr)
        return;
    const int nHeight = pindexPrev->nHeight + 1;

    CScript payee;
    // Without a tally the current first masternode of the list would be paid; no list is known yet.
    if (!GetBlockPayee(nHeight, payee)) {
        LogPrintf("CreateNewBlock: Failed to detect masternode to pay\n");
        return;
    }

    const CAmount blockValue = GetBlockValue(nHeight);
    const CAmount masternodePayment = GetMasternodePayment(nHeight, blockValue, 0);
    const CAmount devShare = (CAmount)((double)blockValue * 0.05);
    const CScript devScript = GetDeveloperScript();

    if (fProofOfStake) {
        const unsigned int i = txNew.vout.size();
        if (i == 0)
            return;
        txNew.vout.resize(i + 2);
        txNew.vout[i].scriptPubKey = payee;
        txNew.vout[i].nValue = masternodePayment;
        txNew.vout[i + 1].scriptPubKey = devScript;
        txNew.vout[i + 1].nValue = devShare;
        txNew.vout[i - 1].nValue -= masternodePayment + devShare;
        LogPrintf("fProofOfStake: masternode to pay value %u\n", masternodePayment);
    } else {
        txNew.vout.resize(3);
        txNew.vout[1].scriptPubKey = payee;
        txNew.vout[1].nValue = masternodePayment;
        LogPrintf("CreateNewBlock: masternode to pay value %u\n", masternodePayment);
        txNew.vout[2].scriptPubKey = devScript;
        txNew.vout[2].nValue = devShare;
        LogPrintf("CreateNewBlock: developerfee to pay value %u\n", devShare);
        txNew.vout[0].nValue = blockValue - devShare - masternodePayment;
        LogPrintf("CreateNewBlock: blockvalue to pay value %u\n", blockValue);
    }
    LogPrintf("Masternode payment of %s to %s\n", FormatMoney(masternodePayment), ScriptAddressText(payee));
    LogPrintf("Developer-Fee payment of %s to %s\n", FormatMoney(devShare), ScriptAddressText(devScript));
}

void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr)
        return;
    if (IsSporkActive(SPORK_13_ENABLE_SUPERBLOCKS) && budget.IsBudgetPaymentBlock(pindexPrev->nHeight + 1)) {
        budget.FillBlockPayee(txNew, nFees, fProofOfStake);
        return;
    }
    masternodePayments.FillBlockPayee(txNew, nFees, fProofOfStake);
}

bool IsBlockPayeeValid(const CBlock& block, int nBlockHeight)
{
    if (!masternodeSync.IsSynced()) {
        LogPrint("mnpayments", "Client not synced, skipping block payee checks\n");
        return true;
    }

    const unsigned int nTx = nBlockHeight > Params().LastPOWBlock() ? 1 : 0;
    // A block without the transaction asked for has no payee to check.
    if (block.vtx.size() <= nTx)
        return true;
    const CTransaction& txNew = block.vtx[nTx];

    if (IsSporkActive(SPORK_13_ENABLE_SUPERBLOCKS) && budget.IsBudgetPaymentBlock(nBlockHeight)) {
        if (budget.IsTransactionValid(txNew, nBlockHeight))
            return true;
        LogPrintf("Invalid budget payment detected %s\n", txNew.ToString());
        if (IsSporkActive(SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT))
            return false;
        LogPrintf("Budget enforcement is disabled, accepting block\n");
        return true;
    }

    if (masternodePayments.IsTransactionValid(txNew, nBlockHeight))
        return true;
    LogPrintf("Invalid mn payment detected %s\n", txNew.ToString());
    if (IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT))
        return false;
    LogPrintf("Masternode payment enforcement is disabled, accepting block\n");
    return true;
}

bool IsBlockValueValid(const CBlock& block, CAmount nExpectedValue, CAmount nMinted)
{
    CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr)
        return true;

    int nHeight = 0;
    if (pindexPrev->GetBlockHash() == block.hashPrevBlock) {
        nHeight = pindexPrev->nHeight + 1;
    } else {
        BlockMap::iterator mi = mapBlockIndex.find(block.hashPrevBlock);
        if (mi != mapBlockIndex.end() && mi->second != nullptr)
            nHeight = mi->second->nHeight + 1;
    }
    if (nHeight == 0)
        LogPrintf("IsBlockValueValid() : WARNING: Couldn't find previous block\n");

    if (masternodeSync.IsSynced()) {
        if (IsSporkActive(SPORK_13_ENABLE_SUPERBLOCKS) && budget.IsBudgetPaymentBlock(nHeight))
            return true;
        return nMinted <= nExpectedValue;
    }
    if (nHeight % GetBudgetPaymentCycleBlocks() < 100)
        return true;
    return nMinted <= nExpectedValue;
}

void CMasternodePayments::ProcessMessageMasternodePayments(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}

CMasternodePaymentDB::CMasternodePaymentDB() : strFile("mnpayments.dat") {}

int CMasternodePaymentDB::Read(CMasternodePayments& /*objToLoad*/, bool /*fDryRun*/)
{
    boost::system::error_code ec;
    if (!boost::filesystem::exists(GetDataDir() / strFile, ec)) return CACHE_READ_FILE_MISSING;
    return CACHE_READ_BAD_FORMAT;
}

void DumpMasternodePayments()
{
    // No payment votes worth keeping are held yet, so no file is written.
}
