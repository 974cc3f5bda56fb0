// The budget commands: proposals prepared, submitted, voted on and shown; finalized budgets
// voted on and shown; and the relay of a proposal vote signed elsewhere.

#include "rpcmasternode-budget.h"

#include "activemasternode.h"
#include "base58.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"
#include "veilmix.h"
#include "wallet.h"

#include <limits>
#include <stdexcept>

using namespace json_spirit;

namespace {

/** The tip's height, or -1 with no tip. */
int TipHeight()
{
    LOCK(cs_main);
    return chainActive.Tip() == nullptr ? -1 : chainActive.Height();
}

/** The vote word as a vote value; 0 for any word but "yes" and "no". */
int VoteFromWord(const std::string& strWord)
{
    if (strWord == "yes") return VOTE_YES;
    if (strWord == "no") return VOTE_NO;
    return 0;
}

std::string VoteText(int nVote)
{
    if (nVote == VOTE_YES) return "YES";
    if (nVote == VOTE_NO) return "NO";
    return "ABSTAIN";
}

std::string PayeeText(const CScript& payee)
{
    CTxDestination dest;
    ExtractDestination(payee, dest);
    return CNorvaneAddress(dest).ToString();
}

enum ProposalView { VIEW_GETINFO, VIEW_SHOW, VIEW_PROJECTION };

/** The proposal's members in the order of the view; caller holds cs_main and budget.cs. */
Object ProposalObject(CBudgetProposal& prop, ProposalView view, CAmount nTotalAllotted = 0)
{
    Object o;
    const Pair pName("Name", prop.strName), pURL("URL", prop.strURL), pHash("Hash", prop.GetHash().ToString()),
        pFee("FeeHash", prop.nFeeTxHash.ToString());
    if (view == VIEW_GETINFO) {
        o.push_back(pName);
        o.push_back(pHash);
        o.push_back(pFee);
        o.push_back(pURL);
    } else if (view == VIEW_SHOW) {
        o.push_back(pName);
        o.push_back(pURL);
        o.push_back(pHash);
        o.push_back(pFee);
    } else {
        o.push_back(pURL);
        o.push_back(pHash);
    }
    o.push_back(Pair("BlockStart", (int64_t)prop.nBlockStart));
    o.push_back(Pair("BlockEnd", (int64_t)prop.nBlockEnd));
    o.push_back(Pair("TotalPaymentCount", (int64_t)prop.GetTotalPaymentCount()));
    o.push_back(Pair("RemainingPaymentCount", (int64_t)prop.GetRemainingPaymentCount()));
    o.push_back(Pair("PaymentAddress", PayeeText(prop.payee)));
    o.push_back(Pair("Ratio", prop.GetRatio()));
    o.push_back(Pair("Yeas", (int64_t)prop.GetYeas()));
    o.push_back(Pair("Nays", (int64_t)prop.GetNays()));
    o.push_back(Pair("Abstains", (int64_t)prop.GetAbstains()));
    o.push_back(Pair("TotalPayment", ValueFromAmount(prop.nAmount * prop.GetTotalPaymentCount())));
    o.push_back(Pair("MonthlyPayment", ValueFromAmount(prop.nAmount)));
    if (view == VIEW_PROJECTION) {
        o.push_back(Pair("Alloted", ValueFromAmount(prop.GetAllotted())));
        o.push_back(Pair("TotalBudgetAlloted", ValueFromAmount(nTotalAllotted)));
    } else {
        o.push_back(Pair("IsEstablished", prop.IsEstablished()));
    }
    std::string strError;
    const bool fIsValid = prop.IsValid(strError, true);
    o.push_back(Pair("IsValid", fIsValid));
    o.push_back(Pair("IsValidReason", strError));
    o.push_back(Pair("fValid", prop.fValid));
    return o;
}

/** One list-file entry's vote: its status object; counts it in nSuccess or nFailed. */
template <typename MakeVote>
Object VoteWithEntry(const CMasternodeConfig::CMasternodeEntry& mne, MakeVote makeVote, int& nSuccess, int& nFailed)
{
    Object status;
    std::string strError;
    CKey keyMasternode;
    CPubKey pubKeyMasternode;
    if (!VeilmixSigner.SetKey(mne.getPrivKey(), strError, keyMasternode, pubKeyMasternode)) {
        nFailed++;
        status.push_back(Pair("result", "failed"));
        status.push_back(Pair("errorMessage", "Masternode signing error, could not set key correctly: " + strError));
        return status;
    }
    CTxIn vin;
    {
        CMasternode* pmn = mnodeman.Find(pubKeyMasternode);
        if (pmn == nullptr) {
            nFailed++;
            status.push_back(Pair("result", "failed"));
            status.push_back(Pair("errorMessage", "Can't find masternode by pubkey"));
            return status;
        }
        vin = pmn->vin;
    }
    if (makeVote(vin, keyMasternode, pubKeyMasternode, strError)) {
        nSuccess++;
        status.push_back(Pair("result", "success"));
    } else {
        nFailed++;
        status.push_back(Pair("result", strError));
    }
    return status;
}

/** Signs and records a proposal vote of vin; on success it is seen and relayed. */
bool CastProposalVote(const CTxIn& vin, const uint256& hash, int nVote, CKey& key, CPubKey& pubkey, std::string& strError,
                      bool& fSigned)
{
    CBudgetVote vote(vin, hash, nVote);
    fSigned = vote.Sign(key, pubkey);
    if (!fSigned) {
        strError = "Failure to sign.";
        return false;
    }
    if (!budget.UpdateProposal(vote, nullptr, strError)) return false;
    {
        LOCK(budget.cs);
        budget.mapSeenBudgetVotes.emplace(vote.GetHash(), vote);
    }
    vote.Relay();
    return true;
}

bool CastFinalVote(const CTxIn& vin, const uint256& hash, CKey& key, CPubKey& pubkey, std::string& strError, bool& fSigned)
{
    CFinalizedBudgetVote vote(vin, hash);
    fSigned = vote.Sign(key, pubkey);
    if (!fSigned) {
        strError = "Failure to sign.";
        return false;
    }
    if (!budget.UpdateFinalizedBudget(vote, nullptr, strError)) return false;
    {
        LOCK(budget.cs);
        budget.mapSeenFinalBudgetVotes.emplace(vote.GetHash(), vote);
    }
    vote.Relay();
    return true;
}

Object VoteSummary(int nSuccess, int nFailed, const Object& detail)
{
    Object o;
    o.push_back(Pair("overall", strprintf("Voted successfully %d time(s) and failed %d time(s).", nSuccess, nFailed)));
    o.push_back(Pair("detail", detail));
    return o;
}

/**
 * A proposal's refusal text with what it was measured against: "Payment more than max" names
 * the network's budget for the cycle of the proposal's first block.
 */
std::string ExplainRefusal(const std::string& strError, int nBlockStart)
{
    if (strError != "Payment more than max") return strError;
    return strError + strprintf(" (the network's budget for the cycle of block %d is %s TLX)", nBlockStart,
                                FormatMoney(budget.GetTotalBudget(nBlockStart)));
}

/** The checks "prepare" and "submit" share; a refusal text, or "" with the broadcast's fields read. */
std::string CheckProposalParams(const Array& params, bool fSubmit, std::string& strName, std::string& strURL, int& nPaymentCount,
                                int& nBlockStart, CScript& payee, CAmount& nAmount)
{
    strName = params[1].get_str();
    if (strName.size() > 20) return "Invalid proposal name, limit of 20 characters.";
    strURL = params[2].get_str();
    if (strURL.size() > 64) return "Invalid url, limit of 64 characters.";
    nPaymentCount = params[3].get_int();
    if (nPaymentCount < 1) return "Invalid payment count, must be more than zero.";
    // Heights and counts come from the caller: every product and sum is taken in 64 bits, where
    // 32-bit values cannot overflow.
    const int64_t nCycle = GetBudgetPaymentCycleBlocks();
    const int64_t nHeight = TipHeight();
    const int64_t nBlockMin = nHeight < 0 ? 0 : nHeight - nCycle * ((int64_t)nPaymentCount + 1);
    nBlockStart = params[4].get_int();
    const int64_t nTip = nHeight < 0 ? 0 : nHeight;
    if (nBlockStart % nCycle != 0)
        return strprintf("Invalid block start - must be a budget cycle block. Next valid block: %d", nTip - nTip % nCycle + nCycle);
    if (nBlockStart < nBlockMin)
        return fSubmit ? "Invalid payment count, must be more than current height." : "Invalid block start, must be more than current height.";
    const int64_t nEnd = (int64_t)nBlockStart + nCycle * nPaymentCount;
    if (nEnd < nTip)
        return "Invalid ending block, starting block + (payment_cycle*payments) must be more than current height.";
    // The proposal keeps its last block, half a cycle past the end, as a block height: a count
    // that takes it past the highest height would wrap into a proposal of no payments.
    if (nEnd + nCycle / 2 > std::numeric_limits<int>::max())
        return strprintf("Invalid payment count, the ending block (starting block + payment_cycle*payments + %d) must be at most %d.",
                         nCycle / 2, std::numeric_limits<int>::max());
    CNorvaneAddress address(params[5].get_str());
    if (!address.IsValid()) throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");
    payee = GetScriptForDestination(address.Get());
    nAmount = AmountFromValue(params[6]);
    return "";
}

const char* const pszBudgetHelp =
    "mnbudget \"command\"... ( \"passphrase\" )\n"
    "Vote or show current budgets\n"
    "\nAvailable commands:\n"
    "  prepare            - Prepare proposal for network by signing and creating tx\n"
    "  submit             - Submit proposal for network\n"
    "  vote-many          - Vote on a TLX initiative\n"
    "  vote-alias         - Vote on a TLX initiative\n"
    "  vote               - Vote on a TLX initiative/budget\n"
    "  getvotes           - Show current masternode budgets\n"
    "  getinfo            - Show current masternode budgets\n"
    "  show               - Show all budgets\n"
    "  projection         - Show the projection of which proposals will be paid the next cycle\n"
    "  check              - Scan proposals and remove invalid\n"
    "  nextblock          - Get next superblock for budget system\n";

const char* const pszFinalBudgetHelp =
    "mnfinalbudget \"command\"... ( \"passphrase\" )\n"
    "Vote or show current budgets\n"
    "\nAvailable commands:\n"
    "  vote-many   - Vote on a finalized budget\n"
    "  vote        - Vote on a finalized budget\n"
    "  show        - Show existing finalized budgets\n"
    "  getvotes     - Get vote information for each finalized budget\n";

} // namespace

Value mnbudget(const Array& params, bool fHelp)
{
    std::string strCommand;
    if (params.size() >= 1) strCommand = params[0].get_str();
    if (fHelp || (strCommand != "vote-alias" && strCommand != "vote-many" && strCommand != "prepare" && strCommand != "submit" &&
                  strCommand != "vote" && strCommand != "getvotes" && strCommand != "getinfo" && strCommand != "show" &&
                  strCommand != "projection" && strCommand != "check" && strCommand != "nextblock"))
        throw std::runtime_error(pszBudgetHelp);

    if (strCommand == "nextblock") {
        const int nHeight = TipHeight();
        if (nHeight < 0) return "unknown";
        const int nCycle = GetBudgetPaymentCycleBlocks();
        return nHeight - nHeight % nCycle + nCycle;
    }

    if (strCommand == "prepare" || strCommand == "submit") {
        const bool fSubmit = strCommand == "submit";
        if (params.size() != (fSubmit ? 8u : 7u))
            throw std::runtime_error(fSubmit ? "Correct usage is 'mnbudget submit proposal-name url payment_count block_start tolva_address "
                                               "monthly_payment_tolva fee_tx'"
                                             : "Correct usage is 'mnbudget prepare proposal-name url payment_count block_start "
                                               "tolva_address monthly_payment_tolva'");
        std::string strName, strURL;
        int nPaymentCount = 0, nBlockStart = 0;
        CScript payee;
        CAmount nAmount = 0;
        const std::string strRefusal = CheckProposalParams(params, fSubmit, strName, strURL, nPaymentCount, nBlockStart, payee, nAmount);
        if (!strRefusal.empty()) return strRefusal;

        if (!fSubmit) {
            // Without a wallet there is nothing to pay the fee with.
            if (pwalletMain == nullptr) throw JSONRPCError(RPCERR_METHOD_NOT_FOUND, "Method not found (disabled)");
            CBudgetProposalBroadcast prop(strName, strURL, nPaymentCount, payee, nAmount, nBlockStart, uint256());
            std::string strError;
            if (!prop.IsValid(strError, false))
                return "Proposal is not valid - " + prop.GetHash().ToString() + " - " + ExplainRefusal(strError, nBlockStart);
            CWalletTx wtx;
            if (!pwalletMain->GetBudgetSystemCollateralTX(wtx, prop.GetHash(), false))
                return "Error making collateral transaction for proposal. Please check your wallet balance and make sure your wallet is unlocked.";
            CReserveKey reservekey(pwalletMain);
            // A refused commit is reported: its id would lead the user to wait for a fee that never confirms.
            if (!pwalletMain->CommitTransaction(wtx, reservekey, "tx"))
                return "Error committing the collateral transaction for proposal " + wtx.GetHash().ToString() +
                       ". It was not accepted; check your wallet balance and try again.";
            return wtx.GetHash().ToString();
        }

        const uint256 hashFee = ParseHashV(params[7], "parameter 1");
        CBudgetProposalBroadcast prop(strName, strURL, nPaymentCount, payee, nAmount, nBlockStart, hashFee);
        std::string strError;
        int nConf = 0;
        if (!IsBudgetCollateralValid(hashFee, prop.GetHash(), strError, prop.nTime, nConf))
            return "Proposal FeeTX is not valid - " + hashFee.ToString() + " - " + strError;
        if (!masternodeSync.IsBlockchainSynced()) return "Must wait for client to sync with masternode network. Try again in a minute or so.";
        {
            LOCK(budget.cs);
            budget.mapSeenBudgets.emplace(prop.GetHash(), prop);
        }
        prop.Relay();
        CBudgetProposal proposal(prop);
        if (budget.AddProposal(proposal)) return prop.GetHash().ToString();
        // The reason the budget refused it, as its log line has it, so the caller need not look there.
        std::string strInvalid;
        {
            LOCK2(cs_main, budget.cs);
            if (proposal.IsValid(strInvalid)) strInvalid.clear();
        }
        if (strInvalid.empty()) return "Invalid proposal, see debug.log for details.";
        return "Invalid proposal, see debug.log for details. " + ExplainRefusal(strInvalid, nBlockStart);
    }

    if (strCommand == "vote-many" || strCommand == "vote-alias") {
        const bool fAlias = strCommand == "vote-alias";
        if (params.size() != (fAlias ? 4u : 3u))
            throw std::runtime_error(fAlias ? "Correct usage is 'mnbudget vote-alias proposal-hash yes|no alias-name'"
                                            : "Correct usage is 'mnbudget vote-many proposal-hash yes|no'");
        const uint256 hash = ParseHashV(params[1], fAlias ? "Proposal hash" : "parameter 1");
        const int nVote = VoteFromWord(params[2].get_str());
        if (nVote == 0) return "You can only vote 'yes' or 'no'";
        int nSuccess = 0, nFailed = 0;
        Object detail;
        for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
            if (fAlias && mne.getAlias() != params[3].get_str()) continue;
            detail.push_back(Pair(mne.getShownAlias(), VoteWithEntry(mne, [&](const CTxIn& vin, CKey& key, CPubKey& pubkey, std::string& strError) {
                                     bool fSigned;
                                     return CastProposalVote(vin, hash, nVote, key, pubkey, strError, fSigned);
                                 }, nSuccess, nFailed)));
        }
        return VoteSummary(nSuccess, nFailed, detail);
    }

    if (strCommand == "vote") {
        if (params.size() != 3) throw std::runtime_error("Correct usage is 'mnbudget vote proposal-hash yes|no'");
        const uint256 hash = ParseHashV(params[1], "parameter 1");
        const int nVote = VoteFromWord(params[2].get_str());
        if (nVote == 0) return "You can only vote 'yes' or 'no'";
        CKey key;
        CPubKey pubkey;
        std::string strError;
        if (!activeMasternode.keyMasternode.IsValid()) return "Error upon calling SetKey";
        key = activeMasternode.keyMasternode;
        pubkey = activeMasternode.pubKeyMasternode;
        if (mnodeman.Find(activeMasternode.vin) == nullptr) return "Failure to find masternode in list : " + activeMasternode.vin.ToString();
        bool fSigned = true;
        if (CastProposalVote(activeMasternode.vin, hash, nVote, key, pubkey, strError, fSigned)) return "Voted successfully";
        if (!fSigned) return strError;
        return "Error voting : " + strError;
    }

    if (strCommand == "getvotes" || strCommand == "getinfo") {
        if (params.size() != 2) throw std::runtime_error("Correct usage is 'mnbudget " + strCommand + " profilename'");
        LOCK2(cs_main, budget.cs);
        CBudgetProposal* pprop = budget.FindProposal(params[1].get_str());
        if (pprop == nullptr) return "Unknown proposal name";
        if (strCommand == "getinfo") return ProposalObject(*pprop, VIEW_GETINFO);
        Object o;
        LOCK(pprop->cs);
        for (const auto& entry : pprop->mapVotes) {
            Object v;
            v.push_back(Pair("nHash", entry.first.ToString()));
            v.push_back(Pair("Vote", VoteText(entry.second.nVote)));
            v.push_back(Pair("nTime", (int64_t)entry.second.nTime));
            v.push_back(Pair("fValid", entry.second.fValid));
            o.push_back(Pair(entry.second.vin.prevout.ToStringShort(), v));
        }
        return o;
    }

    if (strCommand == "show") {
        const std::string strShow = params.size() == 2 ? params[1].get_str() : "valid";
        LOCK2(cs_main, budget.cs);
        Object o;
        for (CBudgetProposal* pprop : budget.GetAllProposals()) {
            if (strShow == "valid" && !pprop->fValid) continue;
            o.push_back(Pair(pprop->strName, ProposalObject(*pprop, VIEW_SHOW)));
        }
        return o;
    }

    if (strCommand == "projection") {
        LOCK2(cs_main, budget.cs);
        Object o;
        CAmount nTotal = 0;
        for (CBudgetProposal* pprop : budget.GetBudget()) {
            nTotal += pprop->GetAllotted();
            o.push_back(Pair(pprop->strName, ProposalObject(*pprop, VIEW_PROJECTION, nTotal)));
        }
        return o;
    }

    // "check"
    budget.CheckAndRemove();
    return "Success";
}

Value mnfinalbudget(const Array& params, bool fHelp)
{
    std::string strCommand;
    if (params.size() >= 1) strCommand = params[0].get_str();
    if (fHelp || (strCommand != "suggest" && strCommand != "vote-many" && strCommand != "vote" && strCommand != "show" &&
                  strCommand != "getvotes"))
        throw std::runtime_error(pszFinalBudgetHelp);

    if (strCommand == "suggest") return Value::null;

    if (strCommand == "vote-many") {
        if (params.size() != 2) throw std::runtime_error("Correct usage is 'mnfinalbudget vote-many BUDGET_HASH'");
        const uint256 hash(params[1].get_str());
        int nSuccess = 0, nFailed = 0;
        Object detail;
        for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
            detail.push_back(Pair(mne.getShownAlias(), VoteWithEntry(mne, [&](const CTxIn& vin, CKey& key, CPubKey& pubkey, std::string& strError) {
                                     bool fSigned;
                                     return CastFinalVote(vin, hash, key, pubkey, strError, fSigned);
                                 }, nSuccess, nFailed)));
        }
        return VoteSummary(nSuccess, nFailed, detail);
    }

    if (strCommand == "vote") {
        if (params.size() != 2) throw std::runtime_error("Correct usage is 'mnfinalbudget vote BUDGET_HASH'");
        const uint256 hash(params[1].get_str());
        if (!activeMasternode.keyMasternode.IsValid()) return "Error upon calling SetKey";
        CKey key = activeMasternode.keyMasternode;
        CPubKey pubkey = activeMasternode.pubKeyMasternode;
        if (mnodeman.Find(activeMasternode.vin) == nullptr) return "Failure to find masternode in list : " + activeMasternode.vin.ToString();
        std::string strError;
        bool fSigned = true;
        if (CastFinalVote(activeMasternode.vin, hash, key, pubkey, strError, fSigned)) return "success";
        if (!fSigned) return strError;
        return "Error voting : " + strError;
    }

    if (strCommand == "show") {
        LOCK2(cs_main, budget.cs);
        Object o;
        for (CFinalizedBudget* pfb : budget.GetFinalizedBudgets()) {
            Object b;
            b.push_back(Pair("FeeTX", pfb->nFeeTxHash.ToString()));
            b.push_back(Pair("Hash", pfb->GetHash().ToString()));
            b.push_back(Pair("BlockStart", (int64_t)pfb->nBlockStart));
            b.push_back(Pair("BlockEnd", (int64_t)pfb->GetBlockEnd()));
            b.push_back(Pair("Proposals", pfb->GetProposals()));
            b.push_back(Pair("VoteCount", (int64_t)pfb->GetVoteCount()));
            b.push_back(Pair("Status", pfb->GetStatus()));
            std::string strError;
            const bool fIsValid = pfb->IsValid(strError, true);
            b.push_back(Pair("IsValid", fIsValid));
            b.push_back(Pair("IsValidReason", strError));
            o.push_back(Pair(pfb->strBudgetName, b));
        }
        return o;
    }

    // "getvotes"
    if (params.size() != 2) throw std::runtime_error("Correct usage is 'mnbudget getvotes budget-hash'");
    const uint256 hash(params[1].get_str());
    LOCK(budget.cs);
    CFinalizedBudget* pfb = budget.FindFinalizedBudget(hash);
    if (pfb == nullptr) return "Unknown budget hash";
    Object o;
    LOCK(pfb->cs);
    for (const auto& entry : pfb->mapVotes) {
        Object v;
        v.push_back(Pair("nHash", entry.first.ToString()));
        v.push_back(Pair("nTime", (int64_t)entry.second.nTime));
        v.push_back(Pair("fValid", entry.second.fValid));
        o.push_back(Pair(entry.second.vin.prevout.ToStringShort(), v));
    }
    return o;
}

Value mnbudgetvoteraw(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 6)
        throw std::runtime_error(
            "mnbudgetvoteraw <masternode-tx-hash> <masternode-tx-index> <proposal-hash> <yes|no> <time> <vote-sig>\n"
            "Compile and relay a proposal vote with provided external signature instead of signing vote internally\n");

    const uint256 hashMnTx = ParseHashV(params[0], "mn tx hash");
    const int nMnTxIndex = params[1].get_int();
    const CTxIn vin(COutPoint(hashMnTx, (uint32_t)nMnTxIndex));
    const uint256 hashProposal = ParseHashV(params[2], "Proposal hash");
    const int nVote = VoteFromWord(params[3].get_str());
    if (nVote == 0) return "You can only vote 'yes' or 'no'";
    const int64_t nTime = params[4].get_int64();
    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeBase64(params[5].get_str().c_str(), &fInvalid);
    if (fInvalid) throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding");
    if (mnodeman.Find(vin) == nullptr) return "Failure to find masternode in list : " + vin.ToString();

    CBudgetVote vote(vin, hashProposal, nVote);
    vote.nTime = nTime;
    vote.vchSig = vchSig;
    if (!vote.SignatureValid(true)) return "Failure to verify signature.";
    std::string strError;
    if (!budget.UpdateProposal(vote, nullptr, strError)) return "Error voting : " + strError;
    {
        LOCK(budget.cs);
        budget.mapSeenBudgetVotes.emplace(vote.GetHash(), vote);
    }
    vote.Relay();
    return "Voted successfully";
}

static const CRPCCommand vBudgetRPCCommands[] = {
    //  category  name               handler           safe  lock-free  wallet
    {"tolva", "mnbudget", &mnbudget, true, true, false},
    {"tolva", "mnbudgetvoteraw", &mnbudgetvoteraw, true, true, false},
    {"tolva", "mnfinalbudget", &mnfinalbudget, true, true, false},
};

void RegisterBudgetRPCCommands(CRPCTable& table)
{
    table.AppendCommands(vBudgetRPCCommands, sizeof(vBudgetRPCCommands) / sizeof(vBudgetRPCCommands[0]));
}
