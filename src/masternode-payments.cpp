#include "masternode-payments.h"

#include "activemasternode.h"
#include "base58.h"
#include "blockcheck.h"
#include "chainparams.h"
#include "hash.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeman.h"
#include "net.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "protocol.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "veilmix.h"
#include "version.h"

#include <algorithm>
#include <limits>

CMasternodePayments masternodePayments;
CCriticalSection cs_vecPayments;

namespace {

std::string ScriptAddressText(const CScript& script)
{
    CTxDestination dest;
    if (!ExtractDestination(script, dest))
        return std::string();
    return CNorvaneAddress(dest).ToString();
}

CScript CollateralScript(const CPubKey& pubKeyCollateralAddress)
{
    return GetScriptForDestination(pubKeyCollateralAddress.GetID());
}

/** The voter's outpoint folded into one number: the hash plus the index, carries included. */
uint256 VoterKey(const COutPoint& out)
{
    return out.hash + uint256(out.n);
}

/** The tip's height, or false without a tip or while cs_main is busy. */
bool TryTipHeight(int& nHeight)
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain || chainActive.Tip() == nullptr) return false;
    nHeight = chainActive.Height();
    return true;
}

} // namespace

// ---- Tallies ----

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

bool CMasternodeBlockPayees::GetPayee(CScript& payee) const
{
    LOCK(cs_vecPayments);
    int nVotes = -1;
    for (const CMasternodePayee& p : vecPayments) {
        // Strictly more: on a tie the payee voted for first stays.
        if (p.nVoteCount > nVotes) {
            payee = p.payeeScript;
            nVotes = p.nVoteCount;
        }
    }
    return nVotes != -1;
}

bool CMasternodeBlockPayees::HasPayeeWithVotes(const CScript& payeeIn, int nVotesRequired) const
{
    LOCK(cs_vecPayments);
    for (const CMasternodePayee& payee : vecPayments) {
        if (payee.nVoteCount >= nVotesRequired && payee.payeeScript == payeeIn) return true;
    }
    return false;
}

bool CMasternodeBlockPayees::IsTransactionValid(const CTransaction& txNew) const
{
    // The list is asked before the payee lock is taken (the list's lock comes first).
    const CAmount nReward = GetBlockValue(nHeight);
    int nCount = IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT) ? mnodeman.stable_size() : mnodeman.size();
    nCount += Params().MasternodeCountDrift();
    const CAmount nRequired = GetMasternodePayment(nHeight, nReward, nCount);
    const CScript scriptDeveloper = GetDeveloperScript();
    const CAmount nDeveloperShare = (CAmount)((double)nReward * 0.05);

    LOCK(cs_vecPayments);
    if (vecPayments.empty()) return true;

    int nMaxSignatures = 0;
    for (const CMasternodePayee& payee : vecPayments)
        if (payee.nVoteCount >= MNPAYMENTS_SIGNATURES_REQUIRED && payee.nVoteCount > nMaxSignatures)
            nMaxSignatures = payee.nVoteCount;

    // The developer share is not required of received blocks; paying it is only noted.
    for (size_t i = 0; i < vecPayments.size(); i++) {
        for (const CTxOut& out : txNew.vout) {
            if (out.scriptPubKey == scriptDeveloper && out.nValue >= nDeveloperShare)
                LogPrintf("Developer-Fee Payment found! Thanks for supporting TLX!\n");
        }
    }

    if (nMaxSignatures < MNPAYMENTS_SIGNATURES_REQUIRED) return true;

    std::string strPayeesPossible;
    for (const CMasternodePayee& payee : vecPayments) {
        bool fFound = false;
        for (const CTxOut& out : txNew.vout) {
            if (out.scriptPubKey != payee.payeeScript) continue;
            if (out.nValue >= nRequired)
                fFound = true;
            else
                LogPrintf("Masternode payment is out of drift range. Paid=%s Min=%s\n", FormatMoney(out.nValue),
                          FormatMoney(nRequired));
        }
        if (payee.nVoteCount < MNPAYMENTS_SIGNATURES_REQUIRED) continue;
        if (fFound) return true;
        if (!strPayeesPossible.empty()) strPayeesPossible += ",";
        strPayeesPossible += ScriptAddressText(payee.payeeScript);
    }
    LogPrintf("CMasternodePayments::IsTransactionValid - Missing required payment of %s to %s\n", FormatMoney(nRequired),
              strPayeesPossible);
    return false;
}

std::string CMasternodeBlockPayees::GetRequiredPaymentsString() const
{
    LOCK(cs_vecPayments);
    if (vecPayments.empty()) return "Unknown";
    std::string strRet;
    for (const CMasternodePayee& payee : vecPayments) {
        if (!strRet.empty()) strRet += ", ";
        strRet += ScriptAddressText(payee.payeeScript) + ":" + std::to_string(payee.nVoteCount);
    }
    return strRet;
}

// ---- Votes ----

uint256 CMasternodePaymentWinner::GetHash() const
{
    CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << payee;
    ss << nHeight;
    ss << vin.prevout;
    return ss.GetHash();
}

std::string CMasternodePaymentWinner::GetSignatureMessage() const
{
    return vin.prevout.ToStringShort() + std::to_string(nHeight) + payee.ToString();
}

bool CMasternodePaymentWinner::Sign(const CKey& keyMasternode, const CPubKey& pubKeyMasternode)
{
    std::string strError;
    const std::string strMessage = GetSignatureMessage();
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, keyMasternode)) {
        LogPrintf("CMasternodePaymentWinner::Sign - Error: %s\n", strError);
        return false;
    }
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, strMessage, strError)) {
        LogPrintf("CMasternodePaymentWinner::Sign - Error: %s\n", strError);
        return false;
    }
    return true;
}

bool CMasternodePaymentWinner::SignatureValid() const
{
    CMasternode mn;
    if (!mnodeman.Get(vin, mn)) return false;
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(mn.pubKeyMasternode, vchSig, GetSignatureMessage(), strError)) {
        LogPeerPrintf("mnpayments", "ERROR: CMasternodePaymentWinner::SignatureValid() - Got bad Masternode address signature %s \n",
                      vin.ToString());
        return false;
    }
    return true;
}

bool CMasternodePaymentWinner::IsValid(CNode* pnode, std::string& strError, int& nDoS) const
{
    CMasternode mn;
    if (!mnodeman.Get(vin, mn)) {
        strError = strprintf("Unknown Masternode %s", vin.prevout.ToStringShort());
        LogPeerPrintf("mnpayments", "CMasternodePaymentWinner::IsValid - %s\n", strError);
        if (pnode != nullptr) mnodeman.AskForMN(pnode, vin);
        return false;
    }
    const int nActiveProtocol = ActiveProtocol();
    if (mn.nProtocolVersion < nActiveProtocol) {
        strError = strprintf("Masternode protocol too old %d - req %d", mn.nProtocolVersion, nActiveProtocol);
        LogPeerPrintf("mnpayments", "CMasternodePaymentWinner::IsValid - %s\n", strError);
        return false;
    }
    const int nRank = mnodeman.GetMasternodeRank(vin, (int64_t)nHeight - 100, nActiveProtocol);
    if (nRank > MNPAYMENTS_SIGNATURES_TOTAL * 2) {
        strError = strprintf("Masternode not in the top %d (%d)", MNPAYMENTS_SIGNATURES_TOTAL, nRank);
        LogPeerPrintf("mnpayments", "CMasternodePaymentWinner::IsValid - %s\n", strError);
        if (masternodeSync.IsSynced()) nDoS = 20;
        return false;
    }
    // Ranks just below the voters are refused quietly: ranks differ a little between nodes.
    if (nRank > MNPAYMENTS_SIGNATURES_TOTAL) return false;
    return true;
}

void CMasternodePaymentWinner::Relay() const
{
    RelayInv(CInv(MSG_MN_WINNER, GetHash()));
}

std::string CMasternodePaymentWinner::ToString() const
{
    return vin.ToString() + ", " + std::to_string(nHeight) + ", " + payee.ToString() + ", " +
           std::to_string(vchSig.size());
}

// ---- The store ----

void CMasternodePayments::Clear()
{
    LOCK2(cs_mapMasternodePayeeVotes, cs_mapMasternodeBlocks);
    mapMasternodePayeeVotes.clear();
    mapMasternodeBlocks.clear();
}

int CMasternodePayments::GetMinMasternodePaymentsProto() const
{
    return IsSporkActive(SPORK_10_MASTERNODE_PAY_UPDATED_NODES) ? ActiveProtocol() : MIN_PEER_PROTO_VERSION_BEFORE_ENFORCEMENT;
}

bool CMasternodePayments::GetBlockPayee(int nBlockHeight, CScript& payee) const
{
    LOCK(cs_mapMasternodeBlocks);
    std::map<int, CMasternodeBlockPayees>::const_iterator it = mapMasternodeBlocks.find(nBlockHeight);
    if (it == mapMasternodeBlocks.end()) return false;
    return it->second.GetPayee(payee);
}

bool CMasternodePayments::IsScheduled(const CMasternode& mn, int nNotBlockHeight) const
{
    LOCK(cs_mapMasternodeBlocks);
    int nTipHeight;
    if (!TryTipHeight(nTipHeight)) return false;
    const CScript scriptMasternode = CollateralScript(mn.pubKeyCollateralAddress);
    for (int h = nTipHeight; h <= nTipHeight + 8; h++) {
        if (h == nNotBlockHeight) continue;
        CScript payee;
        if (GetBlockPayee(h, payee) && payee == scriptMasternode) return true;
    }
    return false;
}

std::vector<CKeyID> CMasternodePayments::GetScheduledKeyIDs(int nNotBlockHeight) const
{
    std::vector<CKeyID> vIDs;
    LOCK(cs_mapMasternodeBlocks);
    int nTipHeight;
    if (!TryTipHeight(nTipHeight)) return vIDs;
    for (int h = nTipHeight; h <= nTipHeight + 8; h++) {
        if (h == nNotBlockHeight) continue;
        CScript payee;
        CKeyID id;
        if (GetBlockPayee(h, payee) && CMasternodePaymentTimes::KeyHashOf(payee, id)) vIDs.push_back(id);
    }
    return vIDs;
}

bool CMasternodePayments::IsTransactionValid(const CTransaction& txNew, int nBlockHeight) const
{
    // A copy is tested: the test asks the masternode list, whose lock comes before ours.
    CMasternodeBlockPayees payees;
    {
        LOCK2(cs_mapMasternodeBlocks, cs_vecPayments);
        std::map<int, CMasternodeBlockPayees>::const_iterator it = mapMasternodeBlocks.find(nBlockHeight);
        if (it == mapMasternodeBlocks.end()) return true;
        payees = it->second;
    }
    return payees.IsTransactionValid(txNew);
}

std::string CMasternodePayments::GetRequiredPaymentsString(int nBlockHeight) const
{
    LOCK(cs_mapMasternodeBlocks);
    std::map<int, CMasternodeBlockPayees>::const_iterator it = mapMasternodeBlocks.find(nBlockHeight);
    if (it == mapMasternodeBlocks.end()) return "Unknown";
    return it->second.GetRequiredPaymentsString();
}

void CMasternodePayments::FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return;
    const int nHeight = pindexPrev->nHeight + 1;

    CScript payee;
    if (!GetBlockPayee(nHeight, payee)) {
        // No votes for the height: the best-scoring masternode of the list.
        LOCK(mnodeman.cs);
        const CMasternode* pmn = mnodeman.GetCurrentMasterNode(1, 0, 0);
        if (pmn == nullptr) {
            LogPrintf("CreateNewBlock: Failed to detect masternode to pay\n");
            return;
        }
        payee = CollateralScript(pmn->pubKeyCollateralAddress);
    }

    const CAmount blockValue = GetBlockValue(nHeight);
    const CAmount masternodePayment = GetMasternodePayment(nHeight, blockValue, 0);
    const CAmount devShare = (CAmount)((double)blockValue * 0.05);
    const CScript devScript = GetDeveloperScript();

    if (fProofOfStake) {
        // The payments come out of the last stake output; a coin stake without one gets none.
        const size_t i = txNew.vout.size();
        if (i == 0) return;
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
        // The block's fees go to the miner with the rest of the block value.
        txNew.vout[0].nValue = blockValue - devShare - masternodePayment + nFees;
        LogPrintf("CreateNewBlock: blockvalue to pay value %u\n", blockValue);
    }
    LogPrintf("Masternode payment of %s to %s\n", FormatMoney(masternodePayment), ScriptAddressText(payee));
    LogPrintf("Developer-Fee payment of %s to %s\n", FormatMoney(devShare), ScriptAddressText(devScript));
}

bool CMasternodePayments::CanVote(const COutPoint& outMasternode, int nBlockHeight)
{
    LOCK(cs_mapMasternodePayeeVotes);
    return mapVoterHeights[VoterKey(outMasternode)].insert(nBlockHeight).second;
}

bool CMasternodePayments::AddWinningMasternode(const CMasternodePaymentWinner& winner)
{
    // Heights come from peers and the file: the one 100 below must not wrap around.
    uint256 hashBlock;
    if (winner.nHeight < std::numeric_limits<int>::min() + 100 || !GetBlockHash(hashBlock, winner.nHeight - 100))
        return false;

    const uint256 hash = winner.GetHash();
    LOCK2(cs_mapMasternodePayeeVotes, cs_mapMasternodeBlocks);
    if (mapMasternodePayeeVotes.count(hash)) return false;
    mapMasternodePayeeVotes[hash] = winner;
    std::map<int, CMasternodeBlockPayees>::iterator it = mapMasternodeBlocks.find(winner.nHeight);
    if (it == mapMasternodeBlocks.end())
        it = mapMasternodeBlocks.insert(std::make_pair(winner.nHeight, CMasternodeBlockPayees(winner.nHeight))).first;
    it->second.AddPayee(winner.payee, 1);
    return true;
}

bool CMasternodePayments::ProcessBlock(int nBlockHeight)
{
    if (!fMasterNode) return false;
    LOCK(cs_ProcessBlock);

    const int nRank = mnodeman.GetMasternodeRank(activeMasternode.GetVin(), (int64_t)nBlockHeight - 100, ActiveProtocol());
    if (nRank == -1) {
        LogPrint("mnpayments", "CMasternodePayments::ProcessBlock - Unknown Masternode\n");
        return false;
    }
    if (nRank > MNPAYMENTS_SIGNATURES_TOTAL) {
        LogPrint("mnpayments", "CMasternodePayments::ProcessBlock - Masternode not in the top %d (%d)\n",
                 MNPAYMENTS_SIGNATURES_TOTAL, nRank);
        return false;
    }
    {
        LOCK(cs_mapMasternodePayeeVotes);
        if (nBlockHeight <= nLastVotedHeight) return false;
    }

    CMasternodePaymentWinner newWinner(activeMasternode.GetVin());
    // A superblock is paid by the budget, and without a masternode to pay there is nothing to
    // vote for: no vote is signed (one for height 0 would only be refused everywhere).
    if (budget.IsBudgetPaymentBlock(nBlockHeight)) return false;

    LogPrintf("CMasternodePayments::ProcessBlock() Start nHeight %d - vin %s. \n", nBlockHeight,
              activeMasternode.GetVin().ToString());
    bool fFound = false;
    {
        LOCK(mnodeman.cs);
        int nCount = 0;
        const CMasternode* pmn = mnodeman.GetNextMasternodeInQueueForPayment(nBlockHeight, true, nCount);
        if (pmn != nullptr) {
            newWinner.nHeight = nBlockHeight;
            newWinner.payee = CollateralScript(pmn->pubKeyCollateralAddress);
            fFound = true;
        }
    }
    if (!fFound) {
        LogPrintf("CMasternodePayments::ProcessBlock() Failed to find masternode to pay\n");
        return false;
    }
    LogPrintf("CMasternodePayments::ProcessBlock() Found by FindOldestNotInVec \n");
    LogPrintf("CMasternodePayments::ProcessBlock() Winner payee %s nHeight %d. \n", ScriptAddressText(newWinner.payee),
              newWinner.nHeight);

    if (!activeMasternode.keyMasternode.IsValid()) {
        LogPrintf("CMasternodePayments::ProcessBlock() - Error upon calling SetKey: %s\n", "Invalid private key.");
        return false;
    }
    LogPrintf("CMasternodePayments::ProcessBlock() - Signing Winner\n");
    if (!newWinner.Sign(activeMasternode.keyMasternode, activeMasternode.pubKeyMasternode)) return false;
    LogPrintf("CMasternodePayments::ProcessBlock() - AddWinningMasternode\n");
    if (!AddWinningMasternode(newWinner)) return false;
    newWinner.Relay();
    LOCK(cs_mapMasternodePayeeVotes);
    nLastVotedHeight = nBlockHeight;
    return true;
}

void CMasternodePayments::Sync(CNode* pnode, int nCountNeeded)
{
    const int nEnabled = mnodeman.CountEnabled(-1);
    LOCK(cs_mapMasternodePayeeVotes);
    int nHeight;
    if (!TryTipHeight(nHeight)) return;

    nCountNeeded = std::min(nCountNeeded, (int)(nEnabled * 1.25));
    int nInvCount = 0;
    for (const auto& vote : mapMasternodePayeeVotes) {
        const CMasternodePaymentWinner& winner = vote.second;
        if (winner.nHeight >= (int64_t)nHeight - nCountNeeded && winner.nHeight <= nHeight + 20) {
            pnode->PushInventory(CInv(MSG_MN_WINNER, vote.first));
            nInvCount++;
        }
    }
    pnode->PushMessage("ssc", (int32_t)SYNC_WINNERS, (int32_t)nInvCount);
}

void CMasternodePayments::CleanPaymentList()
{
    const int nListSize = mnodeman.size();
    LOCK2(cs_mapMasternodePayeeVotes, cs_mapMasternodeBlocks);
    int nHeight;
    if (!TryTipHeight(nHeight)) return;

    const int nLimit = std::max((int)(nListSize * 1.25), 1000);
    std::map<uint256, CMasternodePaymentWinner>::iterator it = mapMasternodePayeeVotes.begin();
    while (it != mapMasternodePayeeVotes.end()) {
        const int nVoteHeight = it->second.nHeight;
        if ((int64_t)nHeight - nVoteHeight > nLimit) {
            LogPrint("mnpayments", "CMasternodePayments::CleanPaymentList - Removing old Masternode payment - block %d\n",
                     nVoteHeight);
            {
                LOCK(masternodeSync.cs);
                masternodeSync.mapSeenSyncWinners.erase(it->first);
            }
            mapMasternodeBlocks.erase(nVoteHeight);
            mapMasternodePayeeVotes.erase(it++);
        } else {
            ++it;
        }
    }
    // Tallies read from the file without their votes, and the voters' heights, go by the same limit.
    std::map<int, CMasternodeBlockPayees>::iterator itBlock = mapMasternodeBlocks.begin();
    while (itBlock != mapMasternodeBlocks.end() && (int64_t)nHeight - itBlock->first > nLimit)
        mapMasternodeBlocks.erase(itBlock++);
    std::map<uint256, std::set<int>>::iterator itVoter = mapVoterHeights.begin();
    while (itVoter != mapVoterHeights.end()) {
        std::set<int>& setHeights = itVoter->second;
        while (!setHeights.empty() && (int64_t)nHeight - *setHeights.begin() > nLimit)
            setHeights.erase(setHeights.begin());
        if (setHeights.empty())
            mapVoterHeights.erase(itVoter++);
        else
            ++itVoter;
    }
}

bool CMasternodePayments::GetSeenVote(const uint256& hash, CDataStream* pss) const
{
    LOCK(cs_mapMasternodePayeeVotes);
    std::map<uint256, CMasternodePaymentWinner>::const_iterator it = mapMasternodePayeeVotes.find(hash);
    if (it == mapMasternodePayeeVotes.end()) return false;
    if (pss != nullptr) {
        pss->reserve(1000);
        *pss << it->second;
    }
    return true;
}

int CMasternodePayments::GetOldestBlock() const
{
    LOCK(cs_mapMasternodeBlocks);
    return mapMasternodeBlocks.empty() ? std::numeric_limits<int>::max() : mapMasternodeBlocks.begin()->first;
}

int CMasternodePayments::GetNewestBlock() const
{
    LOCK(cs_mapMasternodeBlocks);
    return mapMasternodeBlocks.empty() ? 0 : mapMasternodeBlocks.rbegin()->first;
}

std::string CMasternodePayments::ToString() const
{
    LOCK2(cs_mapMasternodePayeeVotes, cs_mapMasternodeBlocks);
    return "Votes: " + std::to_string(mapMasternodePayeeVotes.size()) + ", Blocks: " +
           std::to_string(mapMasternodeBlocks.size());
}

void CMasternodePayments::ProcessMessageMasternodePayments(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    if (fLiteMode) return;
    if (strCommand != "mnw" && strCommand != "mnget") return;
    if (!masternodeSync.IsBlockchainSynced()) return;

    if (strCommand == "mnget") {
        int32_t nCountNeeded;
        vRecv >> nCountNeeded;
        if (Params().NetworkID() == CBaseChainParams::MAIN && pfrom->HasFulfilledRequest("mnget")) {
            // A repeat from a private or local address (a node of one's own behind a proxy or on
            // a private network) is not answered again, but costs the peer nothing.
            if (!IsPublicPeer(pfrom)) {
                LogPrint("masternode", "mnget - peer=%d asked again; not answered twice\n", pfrom->GetId());
                return;
            }
            LogPeerPrintf("mnpayments", "mnget - peer already asked me for the list\n");
            Misbehaving(pfrom->GetId(), 20);
            return;
        }
        pfrom->FulfilledRequest("mnget");
        Sync(pfrom, nCountNeeded);
        LogPeerPrintf("mnpayments", "mnget - Sent Masternode winners to %s\n", pfrom->addr.ToString());
        return;
    }

    CMasternodePaymentWinner winner;
    vRecv >> winner;
    ProcessVote(pfrom, winner);
}

void CMasternodePayments::ProcessVote(CNode* pfrom, CMasternodePaymentWinner& winner)
{
    if (pfrom->nVersion < ActiveProtocol()) return;

    int nHeight;
    if (!TryTipHeight(nHeight)) return;

    const uint256 hash = winner.GetHash();
    if (GetSeenVote(hash, nullptr)) {
        LogPrint("mnpayments", "mnw - Already seen - %s bestHeight %d\n", hash.ToString(), nHeight);
        masternodeSync.AddedMasternodeWinner(hash);
        return;
    }

    const int nFirstBlock = (int)((double)nHeight - mnodeman.CountEnabled(-1) * 1.25);
    if (winner.nHeight < nFirstBlock || winner.nHeight > nHeight + 20) {
        LogPrint("mnpayments", "mnw - winner out of range - FirstBlock %d Height %d bestHeight %d\n", nFirstBlock,
                 winner.nHeight, nHeight);
        return;
    }

    std::string strError;
    int nDoS = 0;
    if (!winner.IsValid(pfrom, strError, nDoS)) {
        if (nDoS > 0) Misbehaving(pfrom->GetId(), nDoS);
        return;
    }

    // The voter's height is recorded only for a vote it signed, so that nobody else can use up
    // its vote for a height.
    if (!winner.SignatureValid()) {
        if (masternodeSync.IsSynced()) Misbehaving(pfrom->GetId(), 20);
        mnodeman.AskForMN(pfrom, winner.vin);
        return;
    }

    if (!CanVote(winner.vin.prevout, winner.nHeight)) return;

    if (AddWinningMasternode(winner)) {
        winner.Relay();
        masternodeSync.AddedMasternodeWinner(hash);
    }
}

// ---- The cache file ----

CMasternodePaymentDB::CMasternodePaymentDB() : pathCacheFile(GetDataDir() / "mnpayments.dat"), strCacheMagic("MasternodePayments") {}

bool CMasternodePaymentDB::Write(const CMasternodePayments& objToSave)
{
    const int64_t nStart = GetTimeMillis();
    if (!WriteCacheFile(pathCacheFile, strCacheMagic, objToSave)) return false;
    LogPrintf("Written info to mnpayments.dat  %dms\n", GetTimeMillis() - nStart);
    return true;
}

int CMasternodePaymentDB::Read(CMasternodePayments& objToLoad, bool fDryRun)
{
    const int64_t nStart = GetTimeMillis();
    const int nResult =
        ReadCacheFile(pathCacheFile, strCacheMagic, "Invalid masternode payement cache magic message", objToLoad);
    if (nResult != CACHE_READ_OK) return nResult;

    LogPrintf("Loaded info from mnpayments.dat  %dms\n", GetTimeMillis() - nStart);
    LogPrintf("  %s\n", objToLoad.ToString());
    if (!fDryRun) {
        LogPrintf("Masternode payments manager - cleaning....\n");
        objToLoad.CleanPaymentList();
        LogPrintf("Masternode payments manager - result:\n");
        LogPrintf("  %s\n", objToLoad.ToString());
    }
    return CACHE_READ_OK;
}

void DumpMasternodePayments()
{
    const int64_t nStart = GetTimeMillis();
    CMasternodePaymentDB paymentdb;
    CMasternodePayments tempPayments;

    LogPrintf("Verifying mnpayments.dat format...\n");
    const int nResult = paymentdb.Read(tempPayments, true);
    if (nResult == CACHE_READ_FILE_MISSING) {
        LogPrintf("Missing masternode payment vote file - mnpayments.dat, will try to recreate\n");
    } else if (nResult != CACHE_READ_OK) {
        LogPrintf("Error reading mnpayments.dat: ");
        if (nResult == CACHE_READ_BAD_FORMAT) {
            LogPrintf("magic is ok but data has invalid format, will try to recreate\n");
        } else if (CacheFileReplaceable(nResult)) {
            // A torn file is this node's own disposable data.
            LogPrintf("data or checksum damaged, will try to recreate\n");
        } else {
            LogPrintf("file format is unknown or invalid, setting it aside\n");
        }
    }
    // Another kind's or network's file, or a directory in its place, is kept under another name.
    if (!PrepareCacheFileForDump(GetDataDir() / "mnpayments.dat", nResult)) return;
    LogPrintf("Writting info to mnpayments.dat...\n");
    paymentdb.Write(masternodePayments);
    LogPrintf("Masternode payments dump finished  %dms\n", GetTimeMillis() - nStart);
}

// ---- The block payee rules ----

CScript GetDeveloperScript()
{
    CNorvaneAddress address(Params().DevFeeAddress());
    if (!address.IsValid()) return CScript();
    return GetScriptForDestination(address.Get());
}

void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return;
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

    const size_t nTx = nBlockHeight > Params().LastPOWBlock() ? 1 : 0;
    // A block without the transaction that carries the payments pays nobody: an empty one
    // stands in, so that a required payee is missed rather than read out of range.
    const CTransaction txEmpty;
    const CTransaction& txNew = block.vtx.size() > nTx ? block.vtx[nTx] : txEmpty;

    if (IsSporkActive(SPORK_13_ENABLE_SUPERBLOCKS) && budget.IsBudgetPaymentBlock(nBlockHeight)) {
        if (budget.IsTransactionValid(txNew, nBlockHeight)) return true;
        LogPrintf("Invalid budget payment detected %s\n", txNew.ToString());
        if (IsSporkActive(SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT)) return false;
        LogPrintf("Budget enforcement is disabled, accepting block\n");
        return true;
    }

    if (masternodePayments.IsTransactionValid(txNew, nBlockHeight)) return true;
    LogPrintf("Invalid mn payment detected %s\n", txNew.ToString());
    if (IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT)) return false;
    LogPrintf("Masternode payment enforcement is disabled, accepting block\n");
    return true;
}

bool IsBlockValueValid(const CBlock& block, CAmount nExpectedValue, CAmount nMinted)
{
    CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return true;

    int nHeight = 0;
    if (pindexPrev->GetBlockHash() == block.hashPrevBlock) {
        nHeight = pindexPrev->nHeight + 1;
    } else {
        BlockMap::iterator mi = mapBlockIndex.find(block.hashPrevBlock);
        if (mi != mapBlockIndex.end() && mi->second != nullptr) nHeight = mi->second->nHeight + 1;
    }
    if (nHeight == 0) LogPrintf("IsBlockValueValid() : WARNING: Couldn't find previous block\n");

    if (masternodeSync.IsSynced()) {
        if (IsSporkActive(SPORK_13_ENABLE_SUPERBLOCKS) && budget.IsBudgetPaymentBlock(nHeight)) return true;
        return nMinted <= nExpectedValue;
    }
    if (nHeight % GetBudgetPaymentCycleBlocks() < 100) return true;
    return nMinted <= nExpectedValue;
}

std::string GetRequiredPaymentsString(int nBlockHeight)
{
    if (IsSporkActive(SPORK_13_ENABLE_SUPERBLOCKS) && budget.IsBudgetPaymentBlock(nBlockHeight))
        return budget.GetRequiredPaymentsString(nBlockHeight);
    return masternodePayments.GetRequiredPaymentsString(nBlockHeight);
}
