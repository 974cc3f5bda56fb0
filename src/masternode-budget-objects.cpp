// The budget's records: proposals, their votes, finalized budgets and their votes, and the fee
// test they share.

#include "masternode-budget.h"

#include "activemasternode.h"
#include "base58.h"
#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "hash.h"
#include "logratelimit.h"
#include "main.h"
#include "masternodeman.h"
#include "net.h"
#include "protocol.h"
#include "random.h"
#include "script/standard.h"
#include "timedata.h"
#include "txaccept.h"
#include "util.h"
#include "utiltime.h"
#include "veilmix.h"

#include <algorithm>
#include <limits>

// Length of one payment cycle in blocks: 43200 on the main network, 144 on the others. The cycle
// methods below round heights down to multiples of it, and CFinalizedBudget::IsValid demands a
// start height that is such a multiple.
int GetBudgetPaymentCycleBlocks()
{
    if (Params().NetworkID() == CBaseChainParams::MAIN)
        return 43200;
    return 144;
}

namespace {

// Gives an empty string for a script from which no single destination can be extracted, so a log
// line shows a blank address then.
std::string AddressText(const CScript& script)
{
    CTxDestination dest;
    if (!ExtractDestination(script, dest))
        return std::string();
    return CNorvaneAddress(dest).ToString();
}

/** The tip's height, or -1 without a tip. */
int TipHeight()
{
    // cs_main is held just for the read, so the height may be out of date by the time the caller
    // uses it.
    LOCK(cs_main);
    const CBlockIndex* pindex = chainActive.Tip();
    return pindex ? pindex->nHeight : -1;
}

/** The masternode key of the entry with that collateral outpoint; false when it is not listed. */
bool FindMasternodeKey(const CTxIn& vin, CPubKey& pubKeyMasternode)
{
    // The key is copied out while mnodeman.cs is held, because the entry behind pmn may change or
    // go once the lock is released.
    LOCK(mnodeman.cs);
    const CMasternode* pmn = mnodeman.Find(vin);
    if (pmn == nullptr)
        return false;
    pubKeyMasternode = pmn->pubKeyMasternode;
    return true;
}

/** The vote-time rules proposals and finalized budgets share. Caller holds the object's cs. */
template <typename Vote>
bool AddOrUpdateVoteIn(std::map<uint256, Vote>& mapVotes, Vote& vote, std::string& strError, const char* pszWho)
{
    // The key is the hash of the collateral outpoint, not of the vote, so a masternode has one
    // entry per object and a newer vote replaces its older one.
    const uint256 hash = vote.vin.prevout.GetHash();
    const auto it = mapVotes.find(hash);
    if (it != mapVotes.end()) {
        // An equal time passes this test with a difference of 0 and is left to the minimum gap
        // test below.
        if (it->second.nTime > vote.nTime) {
            strError = strprintf("new vote older than existing vote - %s\n", vote.GetHash().ToString());
            LogPrint("mnbudget", "%s::AddOrUpdateVote - %s\n", pszWho, strError);
            return false;
        }
        // Both times come from peers or budget.dat and may be any value.
        const int64_t nBetween = TimeDifference(vote.nTime, it->second.nTime);
        if (nBetween < BUDGET_VOTE_UPDATE_MIN) {
            strError = strprintf("time between votes is too soon - %s - %lli\n", vote.GetHash().ToString(), nBetween);
            LogPrint("mnbudget", "%s::AddOrUpdateVote - %s\n", pszWho, strError);
            return false;
        }
    }
    // Without this limit a vote dated far ahead would hold its place in the map, since later votes
    // with ordinary times would be refused as older.
    if (vote.nTime > GetTime() + BUDGET_VOTE_UPDATE_MIN) {
        strError = strprintf("new vote is too far ahead of current time - %s - nTime %lli - Max Time %lli\n",
                             vote.GetHash().ToString(), vote.nTime, GetTime() + BUDGET_VOTE_UPDATE_MIN);
        LogPrint("mnbudget", "%s::AddOrUpdateVote - %s\n", pszWho, strError);
        return false;
    }
    // Inserts a first vote or overwrites the earlier one. Neither the signature nor the masternode
    // has been looked at here; SignatureValid is a separate step.
    mapVotes[hash] = vote;
    return true;
}

// Signs the vote's message into vote.vchSig and checks the result at once against pubkey, so that
// a key pair that doesn't match fails here and not at the peers. The message includes nTime, so
// the vote's fields must be final before this call.
template <typename Vote>
bool SignVote(Vote& vote, CKey& key, CPubKey& pubkey, const char* pszWho)
{
    const std::string strMessage = vote.GetSignatureMessage();
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, vote.vchSig, key)) {
        LogPrintf("%s::Sign - Error upon calling SignMessage", pszWho);
        return false;
    }
    if (!VeilmixSigner.VerifyMessage(pubkey, vote.vchSig, strMessage, strError)) {
        LogPrintf("%s::Sign - Error upon calling VerifyMessage", pszWho);
        return false;
    }
    return true;
}

} // namespace

// Checks that the transaction hashFeeTx pays the budget fee in an OP_RETURN output that commits to
// hashExpected, and that it is deep enough. nTime is written just when the transaction's block is
// on the active chain, and then even if the confirmations fall short; on the other paths the
// caller's value stays.
bool IsBudgetCollateralValid(uint256 hashFeeTx, uint256 hashExpected, std::string& strError, int64_t& nTime, int& nConf)
{
    CTransaction txCollateral;
    uint256 hashBlock;
    if (!GetTransaction(hashFeeTx, txCollateral, hashBlock, true)) {
        strError = strprintf("Can't find collateral tx %s", hashFeeTx.ToString());
        LogPeerPrintf("mnbudget", "CBudgetProposalBroadcast::IsBudgetCollateralValid - %s\n", strError);
        return false;
    }

    if (txCollateral.vout.empty()) return false;
    if (txCollateral.nLockTime != 0) return false;

    // The one script that counts as a commitment is built up front, so that outputs can be
    // compared with it byte for byte.
    CScript scriptCommitment;
    scriptCommitment << OP_RETURN << ToByteVector(hashExpected);

    bool fFound = false;
    for (const CTxOut& out : txCollateral.vout) {
        // One output of another kind fails the whole transaction, even when the commitment was
        // already found in an earlier output. The empty() test must come before scriptPubKey[0],
        // which has no element to read in an empty script.
        if (!out.scriptPubKey.IsNormalPaymentScript() && !(!out.scriptPubKey.empty() && out.scriptPubKey[0] == OP_RETURN)) {
            strError = strprintf("Invalid Script %s", txCollateral.ToString());
            LogPeerPrintf("mnbudget", "CBudgetProposalBroadcast::IsBudgetCollateralValid - %s\n", strError);
            return false;
        }
        // The fee has to sit on the commitment output itself. Amounts on several outputs are not
        // added up, and paying more than BUDGET_FEE_TX is accepted.
        if (out.scriptPubKey == scriptCommitment && out.nValue >= BUDGET_FEE_TX)
            fFound = true;
    }
    if (!fFound) {
        strError = strprintf("Couldn't find opReturn %s in %s", hashExpected.ToString(), txCollateral.ToString());
        LogPeerPrintf("mnbudget", "CBudgetProposalBroadcast::IsBudgetCollateralValid - %s\n", strError);
        return false;
    }

    // This count is the starting value, and the depth in the chain is added to it. With a start of
    // 0, a transaction in block 1000 and the tip at 1005, the result is 1005 - 1000 + 1 = 6; the
    // containing block counts as the first confirmation.
    int nConfirmationsIn = GetFLConfirmations(hashFeeTx);
    if (hashBlock != uint256(0)) {
        LOCK(cs_main);
        const BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
        if (mi != mapBlockIndex.end() && mi->second != nullptr) {
            CBlockIndex* pindex = mi->second;
            // A block that was reorganized away may still be in mapBlockIndex. It adds no
            // confirmations and leaves nTime alone.
            if (chainActive.Contains(pindex)) {
                nConfirmationsIn += chainActive.Height() - pindex->nHeight + 1;
                nTime = pindex->nTime;
            }
        }
    }

    // Set before the threshold test, so that the caller learns the count even when it is too low.
    nConf = nConfirmationsIn;
    if (nConfirmationsIn >= BUDGET_FEE_CONFIRMATIONS)
        return true;
    strError = strprintf("Collateral requires at least %d confirmations - %d confirmations", BUDGET_FEE_CONFIRMATIONS, nConfirmationsIn);
    LogPeerPrintf("mnbudget", "CBudgetProposalBroadcast::IsBudgetCollateralValid - %s - %d confirmations\n", strError, nConfirmationsIn);
    return false;
}

//
// CBudgetVote
//

CBudgetVote::CBudgetVote() : fValid(true), fSynced(false), nVote(VOTE_ABSTAIN), nTime(0) {}

// Stamps the vote with the network-adjusted time. The signature stays empty until Sign is called.
CBudgetVote::CBudgetVote(CTxIn vinIn, uint256 nProposalHashIn, int nVoteIn)
    : fValid(true), fSynced(false), vin(vinIn), nProposalHash(nProposalHashIn), nVote(nVoteIn), nTime(GetAdjustedTime())
{
}

// The text that Sign signs and SignatureValid verifies. Signer and verifier must build it
// identically, so a change in its fields, their order or their formatting invalidates existing
// signatures.
std::string CBudgetVote::GetSignatureMessage() const
{
    return vin.prevout.ToStringShort() + nProposalHash.ToString() + std::to_string(nVote) + std::to_string(nTime);
}

bool CBudgetVote::Sign(CKey& keyMasternode, CPubKey& pubKeyMasternode)
{
    return SignVote(*this, keyMasternode, pubKeyMasternode, "CBudgetVote");
}

// Looks the masternode up in the current list first, so a correctly signed vote turns invalid when
// its masternode is no longer listed. With fVerify false the listing is the whole test, which
// spares the signature check.
bool CBudgetVote::SignatureValid(bool fVerify)
{
    CPubKey pubKeyMasternode;
    if (!FindMasternodeKey(vin, pubKeyMasternode)) {
        LogPeerPrintf("mnbudget", "CBudgetVote::SignatureValid() - Unknown Masternode - %s\n", vin.ToString());
        return false;
    }
    if (!fVerify) return true;
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, GetSignatureMessage(), strError)) {
        LogPeerPrintf("mnbudget", "CBudgetVote::SignatureValid() - Verify message failed\n");
        return false;
    }
    return true;
}

// Announces the vote by its hash; the vote itself is not part of the message.
void CBudgetVote::Relay()
{
    RelayInv(CInv(MSG_MN_BUDGET_VOTE, GetHash()));
}

// Identifies the vote by its contents. vchSig is left out, so signing doesn't change the hash and
// it can be taken before or after Sign.
uint256 CBudgetVote::GetHash() const
{
    CHashWriter ss(SER_GETHASH, BUDGET_HASH_VERSION);
    ss << vin;
    ss << nProposalHash;
    ss << nVote;
    ss << nTime;
    return ss.GetHash();
}

//
// CBudgetProposal
//

CBudgetProposal::CBudgetProposal()
    : nAllotted(0), fValid(true), strName("unknown"), nBlockStart(0), nBlockEnd(0), nAmount(0), nTime(0)
{
}

// Copies the proposal's data and votes, but nAllotted and fValid start afresh: a copy of a
// proposal marked invalid is valid again until it is next judged.
CBudgetProposal::CBudgetProposal(const CBudgetProposal& other)
    : nAllotted(0), fValid(true), strName(other.strName), strURL(other.strURL), nBlockStart(other.nBlockStart),
      nBlockEnd(other.nBlockEnd), nAmount(other.nAmount), payee(other.payee), nTime(other.nTime),
      nFeeTxHash(other.nFeeTxHash), mapVotes(other.mapVotes)
{
}

CBudgetProposal& CBudgetProposal::operator=(const CBudgetProposal& other)
{
    // Without this test, assigning an object to itself would reset its nAllotted and fValid.
    if (this == &other) return *this;
    nAllotted = 0;
    fValid = true;
    strName = other.strName;
    strURL = other.strURL;
    nBlockStart = other.nBlockStart;
    nBlockEnd = other.nBlockEnd;
    nAmount = other.nAmount;
    payee = other.payee;
    nTime = other.nTime;
    nFeeTxHash = other.nFeeTxHash;
    mapVotes = other.mapVotes;
    return *this;
}

// Runs the cheap tests on the proposal's own fields before the collateral lookup. With fCheckFee
// set the call also changes the object: nTime takes the time of the block that holds the fee
// transaction, which IsEstablished later relies on.
bool CBudgetProposal::IsValid(std::string& strError, bool fCheckFee)
{
    // Net opposition of more than a tenth of the enabled masternodes removes the proposal. The
    // division rounds down: with 1005 enabled the limit is 100, so 100 more nays than yeas still
    // pass and 101 do not.
    if (GetNays() - GetYeas() > mnodeman.CountEnabled(ActiveProtocol()) / 10) {
        strError = "Active removal";
        return false;
    }
    if (nBlockStart < 0) {
        strError = "Invalid Proposal";
        return false;
    }
    if (nBlockEnd < nBlockStart) {
        strError = "Invalid nBlockEnd (end before start)";
        return false;
    }
    if (nAmount < BUDGET_MIN_PAYMENT) {
        strError = "Invalid nAmount";
        return false;
    }
    if (payee == CScript()) {
        strError = "Invalid Payment Address";
        return false;
    }
    if (fCheckFee) {
        int nConf = 0;
        // The proposal's own hash is what the fee transaction must commit to, so a fee paid for
        // one proposal can't serve another with different terms. The detailed reason in strError
        // is replaced by a general one; the detail goes to the log.
        if (!IsBudgetCollateralValid(nFeeTxHash, GetHash(), strError, nTime, nConf)) {
            strError = "Invalid collateral";
            return false;
        }
    }
    if (payee.IsPayToScriptHash()) {
        strError = "Multisig is not currently supported.";
        return false;
    }
    if (nAmount > budget.GetTotalBudget(nBlockStart)) {
        strError = "Payment more than max";
        return false;
    }
    // Without a tip the proposal's age can't be judged, so it is accepted. strError is filled in
    // that case too, so callers must go by the return value and not by whether the string is
    // empty.
    const int nTip = TipHeight();
    if (nTip < 0) {
        strError = "Tip is NULL";
        return true;
    }
    // A proposal is kept for half a cycle after nBlockEnd. On the main network that is 21600
    // blocks: with the tip at 100000, an nBlockEnd of 78400 passes and 78399 is too early.
    if (nBlockEnd < nTip - GetBudgetPaymentCycleBlocks() / 2) {
        strError = "Invalid nBlockEnd (end too early)";
        return false;
    }
    return true;
}

// Tells whether the proposal has existed long enough: a day on the main network, five minutes
// elsewhere. The comparison is strict, so an age of exactly that length is not yet enough.
bool CBudgetProposal::IsEstablished()
{
    const int64_t nAge = Params().NetworkID() == CBaseChainParams::MAIN ? 24 * 60 * 60 : 5 * 60;
    return nTime < GetTime() - nAge;
}

bool CBudgetProposal::AddOrUpdateVote(CBudgetVote& vote, std::string& strError)
{
    LOCK(cs);
    return AddOrUpdateVoteIn(mapVotes, vote, strError, "CBudgetProposal");
}

// Despite its name this erases nothing. It recomputes each vote's fValid, and the vote counts skip
// the invalid ones. A vote can become valid again on a later call, for instance when its
// masternode is listed again.
void CBudgetProposal::CleanAndRemove(bool fVerify)
{
    for (auto& entry : mapVotes)
        entry.second.fValid = entry.second.SignatureValid(fVerify);
}

// Counts by the fValid flags as CleanAndRemove last set them; signatures and the masternode list
// are not consulted here.
int CBudgetProposal::GetYeas() const
{
    int nCount = 0;
    for (const auto& entry : mapVotes)
        if (entry.second.nVote == VOTE_YES && entry.second.fValid) nCount++;
    return nCount;
}

int CBudgetProposal::GetNays() const
{
    int nCount = 0;
    for (const auto& entry : mapVotes)
        if (entry.second.nVote == VOTE_NO && entry.second.fValid) nCount++;
    return nCount;
}

int CBudgetProposal::GetAbstains() const
{
    int nCount = 0;
    for (const auto& entry : mapVotes)
        if (entry.second.nVote == VOTE_ABSTAIN && entry.second.fValid) nCount++;
    return nCount;
}

// Share of yes votes among the yes and no votes, with abstentions left out: 3 yes and 1 no give
// 0.75. Without a yes or no vote the result is 0.0, which avoids a division by zero.
double CBudgetProposal::GetRatio() const
{
    int nYeas = 0;
    int nNays = 0;
    for (const auto& entry : mapVotes) {
        if (entry.second.nVote == VOTE_YES) nYeas++;
        if (entry.second.nVote == VOTE_NO) nNays++;
    }
    if (nYeas + nNays == 0) return 0.0;
    // The casts matter: in integers 3 / 4 would be 0.
    return (double)nYeas / (double)(nYeas + nNays);
}

// Rounds the start down to its cycle's first block: on the main network 50000 becomes 50000 - 6800
// = 43200.
int CBudgetProposal::GetBlockStartCycle() const
{
    return nBlockStart - nBlockStart % GetBudgetPaymentCycleBlocks();
}

// First block of the cycle the tip is in, or -1 when there is no tip or the tip has reached the
// end cycle.
int CBudgetProposal::GetBlockCurrentCycle() const
{
    const int nTip = TipHeight();
    if (nTip < 0 || nTip >= GetBlockEndCycle()) return -1;
    return nTip - nTip % GetBudgetPaymentCycleBlocks();
}

// The heights come from peers: differences are taken in 64 bits, so that no value overflows.
int CBudgetProposal::GetBlockEndCycle() const
{
    // Takes off the half cycle that the CBudgetProposalBroadcast constructor adds to nBlockEnd,
    // which gives back the cycle boundary after the last payment.
    return (int)((int64_t)nBlockEnd - GetBudgetPaymentCycleBlocks() / 2);
}

// Whole cycles between start and end. A main network proposal with start cycle 86400 and end cycle
// 216000 has 129600 / 43200 = 3 payments.
int CBudgetProposal::GetTotalPaymentCount() const
{
    return (int)(((int64_t)GetBlockEndCycle() - GetBlockStartCycle()) / GetBudgetPaymentCycleBlocks());
}

int CBudgetProposal::GetRemainingPaymentCount() const
{
    // The current cycle's payment is not counted as remaining, hence the - 1. With end cycle
    // 216000 and the tip at 90000, the current cycle is 86400 and 3 - 1 = 2 payments remain.
    const int64_t nPayments = ((int64_t)GetBlockEndCycle() - GetBlockCurrentCycle()) / GetBudgetPaymentCycleBlocks() - 1;
    // Before the proposal starts, the span from the current cycle is longer than the proposal
    // itself. With the tip at 10000 the line above gives 5 - 1 = 4, which is cut to the total of
    // 3.
    return (int)std::min<int64_t>(nPayments, GetTotalPaymentCount());
}

// Covers the terms that are voted on. nFeeTxHash has to stay out, because the fee transaction
// commits to this hash and must be made after it. nTime and the votes change later and are left
// out too. Votes and fee commitments refer to this value, so the fields and their order must not
// change.
uint256 CBudgetProposal::GetHash() const
{
    CHashWriter ss(SER_GETHASH, BUDGET_HASH_VERSION);
    ss << strName;
    ss << strURL;
    ss << nBlockStart;
    ss << nBlockEnd;
    ss << nAmount;
    ss << payee;
    return ss.GetHash();
}

// Turns a number of payments into an end height without checking the arguments; that is left to
// IsValid. nTime stays 0 until the fee check sets it.
CBudgetProposalBroadcast::CBudgetProposalBroadcast(std::string strNameIn, std::string strURLIn, int nPaymentCount,
                                                   CScript payeeIn, CAmount nAmountIn, int nBlockStartIn,
                                                   uint256 nFeeTxHashIn)
{
    strName = strNameIn;
    strURL = strURLIn;
    nBlockStart = nBlockStartIn;
    const int nCycle = GetBudgetPaymentCycleBlocks();
    // Counts whole cycles from the start's cycle boundary and adds half a cycle as a margin. On
    // the main network a start of 86400 with 3 payments gives 86400 + 129600 + 21600 = 237600. The
    // sum is formed in 64 bits, since the count and start may be large.
    nBlockEnd = (int)((int64_t)nBlockStart - nBlockStart % nCycle + (int64_t)nCycle * nPaymentCount + nCycle / 2);
    payee = payeeIn;
    nAmount = nAmountIn;
    nFeeTxHash = nFeeTxHashIn;
}

void CBudgetProposalBroadcast::Relay()
{
    RelayInv(CInv(MSG_MN_BUDGET_PROPOSAL, GetHash()));
}

//
// CFinalizedBudgetVote
//

CFinalizedBudgetVote::CFinalizedBudgetVote() : fValid(true), fSynced(false), nTime(0) {}

CFinalizedBudgetVote::CFinalizedBudgetVote(CTxIn vinIn, uint256 nBudgetHashIn)
    : fValid(true), fSynced(false), vin(vinIn), nBudgetHash(nBudgetHashIn), nTime(GetAdjustedTime())
{
}

// Like the message of a proposal vote but without a choice: a vote on a finalized budget can just
// approve it.
std::string CFinalizedBudgetVote::GetSignatureMessage() const
{
    return vin.prevout.ToStringShort() + nBudgetHash.ToString() + std::to_string(nTime);
}

bool CFinalizedBudgetVote::Sign(CKey& keyMasternode, CPubKey& pubKeyMasternode)
{
    return SignVote(*this, keyMasternode, pubKeyMasternode, "CFinalizedBudgetVote");
}

// Works as CBudgetVote::SignatureValid does: the masternode must be listed now, and the signature
// is checked only if fVerify is set.
bool CFinalizedBudgetVote::SignatureValid(bool fVerify)
{
    CPubKey pubKeyMasternode;
    if (!FindMasternodeKey(vin, pubKeyMasternode)) {
        LogPeerPrintf("mnbudget", "CFinalizedBudgetVote::SignatureValid() - Unknown Masternode\n");
        return false;
    }
    if (!fVerify) return true;
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, GetSignatureMessage(), strError)) {
        LogPeerPrintf("mnbudget", "CFinalizedBudgetVote::SignatureValid() - Verify message failed\n");
        return false;
    }
    return true;
}

void CFinalizedBudgetVote::Relay()
{
    RelayInv(CInv(MSG_MN_BUDGET_FINALIZED_VOTE, GetHash()));
}

uint256 CFinalizedBudgetVote::GetHash() const
{
    CHashWriter ss(SER_GETHASH, BUDGET_HASH_VERSION);
    ss << vin;
    ss << nBudgetHash;
    ss << nTime;
    return ss.GetHash();
}

//
// CFinalizedBudget
//

CFinalizedBudget::CFinalizedBudget() : fAutoDecided(false), fValid(true), nBlockStart(0), nTime(0) {}

// As with proposals, the judgement is not copied. fAutoDecided starts as false, so AutoCheck may
// decide again on the copy.
CFinalizedBudget::CFinalizedBudget(const CFinalizedBudget& other)
    : fAutoDecided(false), fValid(true), strBudgetName(other.strBudgetName), nBlockStart(other.nBlockStart),
      vecBudgetPayments(other.vecBudgetPayments), mapVotes(other.mapVotes), nFeeTxHash(other.nFeeTxHash),
      nTime(other.nTime)
{
}

CFinalizedBudget& CFinalizedBudget::operator=(const CFinalizedBudget& other)
{
    if (this == &other) return *this;
    fAutoDecided = false;
    fValid = true;
    strBudgetName = other.strBudgetName;
    nBlockStart = other.nBlockStart;
    vecBudgetPayments = other.vecBudgetPayments;
    mapVotes = other.mapVotes;
    nFeeTxHash = other.nFeeTxHash;
    nTime = other.nTime;
    return *this;
}

CAmount CFinalizedBudget::GetTotalPayout() const
{
    // The amounts come from peers: summed exactly, and a sum outside 64 bits is clamped, so that
    // no wrapped total can pass for one within the budget.
    __int128 nTotal = 0;
    for (const CTxBudgetPayment& payment : vecBudgetPayments)
        nTotal += payment.nAmount;
    // Two payments of the largest CAmount would wrap to -2 in 64 bits and look affordable. Clamped
    // to the maximum, their total fails the comparison with the budget in IsValid.
    if (nTotal > std::numeric_limits<CAmount>::max()) return std::numeric_limits<CAmount>::max();
    if (nTotal < std::numeric_limits<CAmount>::min()) return std::numeric_limits<CAmount>::min();
    return (CAmount)nTotal;
}

bool CFinalizedBudget::IsValid(std::string& strError, bool fCheckFee)
{
    // On the main network 86400 passes and 86500 does not. Zero is a multiple as well, which is
    // why it needs its own test further down.
    if (nBlockStart % GetBudgetPaymentCycleBlocks() != 0) {
        strError = "Invalid BlockStart";
        return false;
    }
    if (GetBlockEnd() - nBlockStart > BUDGET_MAX_PAYMENTS) {
        strError = "Invalid BlockEnd";
        return false;
    }
    if ((int)vecBudgetPayments.size() > BUDGET_MAX_PAYMENTS) {
        strError = "Invalid budget payments count (too many)";
        return false;
    }
    if (strBudgetName.empty()) {
        strError = "Invalid Budget Name";
        return false;
    }
    if (nBlockStart == 0) {
        strError = "Invalid BlockStart == 0";
        return false;
    }
    if (nFeeTxHash == uint256(0)) {
        strError = "Invalid FeeTx == 0";
        return false;
    }
    if (GetTotalPayout() > budget.GetTotalBudget(nBlockStart)) {
        strError = "Invalid Payout (more than max)";
        return false;
    }
    if (fCheckFee) {
        std::string strError2;
        int nConf = 0;
        // The collateral check writes to its own string, so that its reason can be appended to the
        // message. It also updates nTime when the fee transaction is in the active chain.
        if (!IsBudgetCollateralValid(nFeeTxHash, GetHash(), strError2, nTime, nConf)) {
            strError = "Invalid Collateral : " + strError2;
            return false;
        }
    }
    const int nTip = TipHeight();
    if (nTip < 0) return true;
    // The start may lie up to 100 blocks behind the tip: a budget starting at 86400 passes with
    // the tip at 86500 and is refused at 86501.
    if (nBlockStart < nTip - 100) {
        strError = "Older than current blockHeight";
        return false;
    }
    return true;
}

// Each block from the start on pays one entry of vecBudgetPayments, in order: with a start of
// 86400, block 86402 must pay entry 2. One output has to match both payee and amount exactly; an
// overpayment or an amount split over outputs doesn't count. The transaction's other outputs are
// ignored.
bool CFinalizedBudget::IsTransactionValid(const CTransaction& txNew, int nBlockHeight)
{
    const int64_t nIndex = (int64_t)nBlockHeight - GetBlockStart();
    if (nIndex < 0) {
        LogPrintf("CFinalizedBudget::IsTransactionValid - Invalid block - height: %d start: %d\n", nBlockHeight, GetBlockStart());
        return false;
    }
    if (nIndex >= (int64_t)vecBudgetPayments.size()) {
        LogPrintf("CFinalizedBudget::IsTransactionValid - Invalid block - current budget payment: %d of %d\n", nIndex + 1,
                  (int)vecBudgetPayments.size());
        return false;
    }
    const CTxBudgetPayment& payment = vecBudgetPayments[nIndex];
    for (const CTxOut& out : txNew.vout) {
        if (out.scriptPubKey == payment.payee && out.nValue == payment.nAmount)
            return true;
    }
    LogPrintf("CFinalizedBudget::IsTransactionValid - Missing required payment - %s: %d\n", AddressText(payment.payee),
              payment.nAmount);
    return false;
}

// Finds the payment by the same height offset as IsTransactionValid. A height outside the budget
// returns false and leaves payment as it was; otherwise the entry is copied out under the lock.
bool CFinalizedBudget::GetBudgetPaymentByBlock(int64_t nBlockHeight, CTxBudgetPayment& payment) const
{
    LOCK(cs);
    const int64_t i = nBlockHeight - GetBlockStart();
    if (i < 0 || i >= (int64_t)vecBudgetPayments.size()) return false;
    payment = vecBudgetPayments[i];
    return true;
}

bool CFinalizedBudget::GetPayeeAndAmount(int64_t nBlockHeight, CScript& payee, CAmount& nAmount) const
{
    CTxBudgetPayment payment;
    if (!GetBudgetPaymentByBlock(nBlockHeight, payment)) return false;
    payee = payment.payee;
    nAmount = payment.nAmount;
    return true;
}

// Compares the payments with the proposals known here and returns "OK" or the list of differences.
// budget.cs is held throughout, because the pointers from FindProposal refer to the manager's own
// records.
std::string CFinalizedBudget::GetStatus()
{
    LOCK(budget.cs);
    std::string strBadHashes;
    std::string strBadPayees;
    for (int64_t nHeight = GetBlockStart(); nHeight <= GetBlockEnd(); nHeight++) {
        CTxBudgetPayment payment;
        // A height without a payment is logged and passed over; it doesn't alter the status
        // returned.
        if (!GetBudgetPaymentByBlock(nHeight, payment)) {
            LogPrintf("CFinalizedBudget::GetStatus - Couldn't find budget payment for block %lld\n", nHeight);
            continue;
        }
        const CBudgetProposal* pproposal = budget.FindProposal(payment.nProposalHash);
        if (pproposal == nullptr) {
            // The first mismatch brings the explanatory text, and later ones append just their
            // hash after a comma.
            if (strBadHashes.empty())
                strBadHashes = "Unknown proposal hash! Check this proposal before voting" + payment.nProposalHash.ToString();
            else
                strBadHashes += "," + payment.nProposalHash.ToString();
        } else if (pproposal->payee != payment.payee || pproposal->nAmount != payment.nAmount) {
            if (strBadPayees.empty())
                strBadPayees = "Budget payee/nAmount doesn't match our proposal! " + payment.nProposalHash.ToString();
            else
                strBadPayees += "," + payment.nProposalHash.ToString();
        }
    }
    if (strBadHashes.empty() && strBadPayees.empty()) return "OK";
    return strBadHashes + strBadPayees;
}

// Comma-separated names of the proposals paid, in payment order. A proposal that isn't known here
// appears as its hash.
std::string CFinalizedBudget::GetProposals()
{
    LOCK2(budget.cs, cs);
    std::string strResult;
    for (const CTxBudgetPayment& payment : vecBudgetPayments) {
        const CBudgetProposal* pproposal = budget.FindProposal(payment.nProposalHash);
        const std::string strProp = pproposal ? pproposal->strName : payment.nProposalHash.ToString();
        strResult += strResult.empty() ? strProp : "," + strProp;
    }
    return strResult;
}

bool CFinalizedBudget::AddOrUpdateVote(CFinalizedBudgetVote& vote, std::string& strError)
{
    LOCK(cs);
    return AddOrUpdateVoteIn(mapVotes, vote, strError, "CFinalizedBudget");
}

void CFinalizedBudget::CleanAndRemove(bool fVerify)
{
    for (auto& entry : mapVotes)
        entry.second.fValid = entry.second.SignatureValid(fVerify);
}

// Decides once per object whether this masternode votes for the budget. It votes if its own list
// of budgeted proposals equals the payments entry by entry; otherwise it stays silent, as there is
// no vote against.
void CFinalizedBudget::AutoCheck()
{
    LOCK(cs);
    const int nTip = TipHeight();
    if (nTip < 0) return;
    LogPrintf("CFinalizedBudget::AutoCheck - %lli - %d\n", nTip, fAutoDecided);

    if (!fMasterNode || fAutoDecided) return;

    // Masternodes of the main network spread their decisions over several upkeeps.
    if (Params().NetworkID() == CBaseChainParams::MAIN && GetRandInt(4) != 0) {
        LogPrintf("CFinalizedBudget::AutoCheck - waiting\n");
        return;
    }

    // Set before the mode and the contents are examined, so a mismatch below is final for this
    // object and is not tried again at the next call.
    fAutoDecided = true;
    if (strBudgetMode != "auto") return;

    std::vector<CBudgetProposal*> vBudget = budget.GetBudget();
    for (unsigned int i = 0; i < vecBudgetPayments.size(); i++) {
        LogPrintf("CFinalizedBudget::AutoCheck - nProp %d %s\n", i, vecBudgetPayments[i].nProposalHash.ToString());
        LogPrintf("CFinalizedBudget::AutoCheck - Payee %d %s\n", i, vecBudgetPayments[i].payee.ToString());
        LogPrintf("CFinalizedBudget::AutoCheck - nAmount %d %lli\n", i, vecBudgetPayments[i].nAmount);
    }
    for (unsigned int i = 0; i < vBudget.size(); i++) {
        LogPrintf("CFinalizedBudget::AutoCheck - nProp %d %s\n", i, vBudget[i]->GetHash().ToString());
        LogPrintf("CFinalizedBudget::AutoCheck - Payee %d %s\n", i, vBudget[i]->payee.ToString());
        LogPrintf("CFinalizedBudget::AutoCheck - nAmount %d %lli\n", i, vBudget[i]->nAmount);
    }

    if (vBudget.empty()) {
        LogPrintf("CFinalizedBudget::AutoCheck - Can't get Budget, aborting\n");
        return;
    }
    if (vBudget.size() != vecBudgetPayments.size()) {
        LogPrintf("CFinalizedBudget::AutoCheck - Budget length doesn't match\n");
        return;
    }
    // Entries are compared by position, so the payments must be in the order GetBudget returns.
    // The same proposals in another order get no vote.
    for (unsigned int i = 0; i < vecBudgetPayments.size(); i++) {
        const CTxBudgetPayment& payment = vecBudgetPayments[i];
        const CBudgetProposal* pproposal = vBudget[i];
        if (payment.nProposalHash != pproposal->GetHash()) {
            LogPrintf("CFinalizedBudget::AutoCheck - item #%d doesn't match %s %s\n", i, payment.nProposalHash.ToString(),
                      pproposal->GetHash().ToString());
            return;
        }
        // The matching hash ties down the proposal, but the payment carries its own payee and
        // amount, which could differ from the proposal's. Both therefore need their own
        // comparison.
        if (payment.payee.ToString() != pproposal->payee.ToString()) {
            LogPrintf("CFinalizedBudget::AutoCheck - item #%d payee doesn't match %s %s\n", i, payment.payee.ToString(),
                      pproposal->payee.ToString());
            return;
        }
        if (payment.nAmount != pproposal->nAmount) {
            LogPrintf("CFinalizedBudget::AutoCheck - item #%d payee doesn't match %lli %lli\n", i, payment.nAmount,
                      pproposal->nAmount);
            return;
        }
    }
    LogPrintf("CFinalizedBudget::AutoCheck - Finalized Budget Matches! Submitting Vote.\n");
    SubmitVote();
}

// Signs a vote for this budget with the local masternode's key and hands it to the budget manager.
// It is recorded and relayed only if the manager accepts it, so a vote refused here is not
// announced to peers.
void CFinalizedBudget::SubmitVote()
{
    // The masternode key lives parsed in locked memory; its text is wiped at start-up.
    CKey keyMasternode = activeMasternode.keyMasternode;
    if (!keyMasternode.IsValid()) {
        LogPrintf("CFinalizedBudget::SubmitVote - Error upon calling SetKey\n");
        return;
    }
    CPubKey pubKeyMasternode = keyMasternode.GetPubKey();
    std::string strError;

    CFinalizedBudgetVote vote(activeMasternode.GetVin(), GetHash());
    if (!vote.Sign(keyMasternode, pubKeyMasternode)) {
        LogPrintf("CFinalizedBudget::SubmitVote - Failure to sign.");
        return;
    }

    if (budget.UpdateFinalizedBudget(vote, nullptr, strError)) {
        LogPrintf("CFinalizedBudget::SubmitVote  - new finalized budget vote - %s\n", vote.GetHash().ToString());
        {
            LOCK(budget.cs);
            // Recorded under the same hash that Relay announces next.
            budget.mapSeenFinalBudgetVotes.insert(std::make_pair(vote.GetHash(), vote));
        }
        vote.Relay();
    } else {
        LogPrintf("CFinalizedBudget::SubmitVote : Error submitting vote - %s\n", strError);
    }
}

// Name, start and payments make up the budget's identity, which its votes refer to. The fee
// transaction commits to this hash, so nFeeTxHash can't be part of it; budgets that differ just in
// their fee transaction share one hash.
uint256 CFinalizedBudget::GetHash() const
{
    CHashWriter ss(SER_GETHASH, BUDGET_HASH_VERSION);
    ss << strBudgetName;
    ss << nBlockStart;
    ss << vecBudgetPayments;
    return ss.GetHash();
}

// Takes the values as given; IsValid does the checking. nTime stays 0 until the fee check finds
// the transaction's block.
CFinalizedBudgetBroadcast::CFinalizedBudgetBroadcast(std::string strBudgetNameIn, int nBlockStartIn,
                                                     std::vector<CTxBudgetPayment> vecBudgetPaymentsIn,
                                                     uint256 nFeeTxHashIn)
{
    strBudgetName = strBudgetNameIn;
    nBlockStart = nBlockStartIn;
    vecBudgetPayments = vecBudgetPaymentsIn;
    nFeeTxHash = nFeeTxHashIn;
}

void CFinalizedBudgetBroadcast::Relay()
{
    RelayInv(CInv(MSG_MN_BUDGET_FINALIZED, GetHash()));
}
