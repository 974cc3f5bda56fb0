/*
 * Tracks one masternode entry from its signed announcement through its pings: whether it counts as
 * enabled, how it scores against a block, and how long it has waited for a payment. An
 * announcement is checked against the list first; when its collateral has no enabled entry there,
 * the collateral is tested on the chain and a fresh entry is added. Pings renew the stored ping
 * time, from which the state is worked out again. Entries are reached through mnodeman under its
 * lock, and code that may run with that lock held tries cs_main rather than waiting for it, so a
 * busy chain gives a "not now" answer. Payment waits come from walking the vote tallies back from
 * the tip, either per entry or once for the whole list through a lookup table.
 */
#include "masternode.h"

#include "activemasternode.h"
#include "base58.h"
#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "hash.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "net.h"
#include "script/standard.h"
#include "shutdown.h"
#include "txaccept.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "validationstate.h"
#include "veilmix.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

namespace {

// Height -> the hash GetBlockHash answered for it. Only positive heights, at most one per block
// of the active chain (plus one), so it grows with the chain and not with what peers send.
CCriticalSection cs_mapCacheBlockHashes;
std::map<int64_t, uint256> mapCacheBlockHashes;

// Thirty days: the least an unpaid entry counts as waiting.
const int64_t MONTH_SECONDS = 2592000;

} // namespace

// Covers the input and the signing time; the block hash and signature are left out, so signing
// again at a new time is what gives a ping a new identity.
uint256 CMasternodePing::GetHash() const
{
    CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << vin;
    ss << sigTime;
    return ss.GetHash();
}

CMasternode::CMasternode()
    : nLastCheckTime(0), nState(MASTERNODE_ENABLED), sigTime(GetAdjustedTime()), nCachedInputAge(0),
      nCachedInputAgeHeight(0), fSkipInputCheck(false), fAllowFreeTx(true), nProtocolVersion(PROTOCOL_VERSION),
      nLastVmq(0), nScanningErrorCount(0), nLastScanningErrorHeight(0), nLastVmee(0), nLastVmeep(0)
{
}

// Everything is taken over but nLastCheckTime, which starts at zero so that the copy's first
// Check() is not held back by the throttle.
CMasternode::CMasternode(const CMasternode& other)
    : nLastCheckTime(0), vin(other.vin), addr(other.addr), pubKeyCollateralAddress(other.pubKeyCollateralAddress),
      pubKeyMasternode(other.pubKeyMasternode), vchSig(other.vchSig), nState(other.nState), sigTime(other.sigTime),
      nCachedInputAge(other.nCachedInputAge), nCachedInputAgeHeight(other.nCachedInputAgeHeight),
      fSkipInputCheck(other.fSkipInputCheck), fAllowFreeTx(other.fAllowFreeTx), nProtocolVersion(other.nProtocolVersion),
      nLastVmq(other.nLastVmq), nScanningErrorCount(other.nScanningErrorCount),
      nLastScanningErrorHeight(other.nLastScanningErrorHeight), lastPing(other.lastPing), nLastVmee(other.nLastVmee),
      nLastVmeep(other.nLastVmeep)
{
}

// The entry starts as enabled with an empty input-age cache; the zero age makes
// GetMasternodeInputAge() ask the chain on first use.
CMasternode::CMasternode(const CMasternodeBroadcast& mnb)
    : nLastCheckTime(0), vin(mnb.vin), addr(mnb.addr), pubKeyCollateralAddress(mnb.pubKeyCollateralAddress),
      pubKeyMasternode(mnb.pubKeyMasternode), vchSig(mnb.vchSig), nState(MASTERNODE_ENABLED), sigTime(mnb.sigTime),
      nCachedInputAge(0), nCachedInputAgeHeight(0), fSkipInputCheck(false), fAllowFreeTx(true),
      nProtocolVersion(mnb.nProtocolVersion), nLastVmq(mnb.nLastVmq), nScanningErrorCount(0),
      nLastScanningErrorHeight(0), lastPing(mnb.lastPing), nLastVmee(0), nLastVmeep(0)
{
}

void CMasternode::swap(CMasternode& other)
{
    using std::swap;
    swap(vin, other.vin);
    swap(addr, other.addr);
    swap(pubKeyCollateralAddress, other.pubKeyCollateralAddress);
    swap(pubKeyMasternode, other.pubKeyMasternode);
    swap(vchSig, other.vchSig);
    swap(nState, other.nState);
    swap(sigTime, other.sigTime);
    swap(lastPing, other.lastPing);
    swap(nCachedInputAge, other.nCachedInputAge);
    swap(nCachedInputAgeHeight, other.nCachedInputAgeHeight);
    swap(fSkipInputCheck, other.fSkipInputCheck);
    swap(fAllowFreeTx, other.fAllowFreeTx);
    swap(nProtocolVersion, other.nProtocolVersion);
    swap(nLastVmq, other.nLastVmq);
    swap(nScanningErrorCount, other.nScanningErrorCount);
    swap(nLastScanningErrorHeight, other.nLastScanningErrorHeight);
}

// Copies first and swaps afterwards, so self-assignment works and a copy that throws leaves this
// entry as it was.
CMasternode& CMasternode::operator=(const CMasternode& other)
{
    CMasternode copy(other);
    swap(copy);
    return *this;
}

// Works out nState from the ping age and then the collateral. The first matching test wins, so
// removal is tested before expiry. Apart from a spent collateral, states are not final: an entry
// marked for removal or expired can become enabled again once a newer ping is stored.
void CMasternode::Check(bool forceCheck)
{
    if (ShutdownRequested()) return;
    if (!forceCheck && GetTime() - nLastCheckTime < MASTERNODE_CHECK_SECONDS) return;
    // Stamped before the tests, so a check that ends early, for instance because cs_main is busy,
    // also counts for the throttle.
    nLastCheckTime = GetTime();

    // A spent collateral is final.
    if (nState == MASTERNODE_VIN_SPENT) return;

    if (!IsPingedWithin(MASTERNODE_REMOVAL_SECONDS)) {
        nState = MASTERNODE_REMOVE;
        return;
    }
    if (!IsPingedWithin(MASTERNODE_EXPIRATION_SECONDS)) {
        nState = MASTERNODE_EXPIRED;
        return;
    }
    if (fSkipInputCheck) {
        nState = MASTERNODE_ENABLED;
        return;
    }

    // The collateral is unspent when the memory pool would take it as the input of a payment.
    CMutableTransaction tx;
    tx.vin.push_back(vin);
    tx.vout.push_back(CTxOut(MASTERNODE_COLLATERAL_TEST_AMOUNT, VeilmixPool.GetCollateralScript()));

    TRY_LOCK(cs_main, lockMain);
    // With the chain busy the previous state stands until a later check.
    if (!lockMain) return;
    CValidationState state;
    if (!AcceptableInputs(mempool, state, CTransaction(tx), false, nullptr))
        nState = MASTERNODE_VIN_SPENT;
    else
        nState = MASTERNODE_ENABLED;
}

// Names five states; the remaining ones read as "ACTIVE". GetStatus() below has its own wording,
// so the two can differ for the same state.
std::string CMasternode::Status() const
{
    switch (nState) {
    case MASTERNODE_ENABLED: return "ENABLED";
    case MASTERNODE_EXPIRED: return "EXPIRED";
    case MASTERNODE_REMOVE: return "REMOVE";
    case MASTERNODE_VIN_SPENT: return "VIN_SPENT";
    case MASTERNODE_POS_ERROR: return "POS_ERROR";
    default: return "ACTIVE";
    }
}

// Both spent states give the same text here, and a state without a case, such as
// MASTERNODE_POS_ERROR, gives "UNKNOWN".
std::string CMasternode::GetStatus() const
{
    switch (nState) {
    case MASTERNODE_PRE_ENABLED: return "PRE_ENABLED";
    case MASTERNODE_ENABLED: return "ENABLED";
    case MASTERNODE_EXPIRED: return "EXPIRED";
    case MASTERNODE_OUTPOINT_SPENT: return "OUTPOINT_SPENT";
    case MASTERNODE_REMOVE: return "REMOVE";
    case MASTERNODE_WATCHDOG_EXPIRED: return "WATCHDOG_EXPIRED";
    case MASTERNODE_POSE_BAN: return "POSE_BAN";
    case MASTERNODE_VIN_SPENT: return "OUTPOINT_SPENT";
    default: return "UNKNOWN";
    }
}

// Regtest nodes usually run on local addresses, which would fail the routable test, so that
// network takes any address.
bool CMasternode::IsValidNetAddr() const
{
    if (Params().NetworkID() == CBaseChainParams::REGTEST) return true;
    return IsReachable(addr) && addr.IsRoutable();
}

// True when the last ping is less than nSeconds older than now; a gap of exactly nSeconds is
// already too long. A now of -1 stands for the adjusted time. A default-constructed ping means
// none was received, which is never within the limit.
bool CMasternode::IsPingedWithin(int nSeconds, int64_t now) const
{
    if (now == -1) now = GetAdjustedTime();
    if (lastPing == CMasternodePing()) return false;
    // The ping time comes from mncache.dat or a peer and may be any value.
    return TimeDifference(now, lastPing.sigTime) < nSeconds;
}

// The score is the distance between two hashes: one of the block hash alone, one of the block hash
// followed by the collateral outpoint. It therefore changes from block to block and differs
// between entries, yet nodes on the same chain get the same number. A zero result means that no
// block hash could be had. The mod argument has no effect.
uint256 CMasternode::CalculateScore(int mod, int64_t nBlockHeight) const
{
    (void)mod;
    if (chainActive.Tip() == nullptr) return uint256();

    // Adding the output index keeps two collaterals from the same transaction apart.
    uint256 aux = vin.prevout.hash + uint256(vin.prevout.n);

    uint256 hash;
    if (!GetBlockHash(hash, (int)nBlockHeight)) {
        LogPrintf("CalculateScore ERROR - nHeight %d - Returned 0\n", (int)nBlockHeight);
        return uint256();
    }

    CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << hash;
    const uint256 hash2 = ss.GetHash();

    CHashWriter ss2(SER_GETHASH, PROTOCOL_VERSION);
    ss2 << hash;
    ss2 << aux;
    const uint256 hash3 = ss2.GetHash();

    // The values are unsigned, so the smaller is subtracted from the larger to keep the result
    // from wrapping around.
    return hash3 > hash2 ? hash3 - hash2 : hash2 - hash3;
}

// A 32-bit number that stays the same for an entry until it is announced again with a new sigTime.
// The payment code uses it to spread out entries that would otherwise tie.
uint32_t CMasternode::GetPaymentHashCompact() const
{
    CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << vin;
    ss << sigTime;
    return ss.GetHash().GetCompact(false);
}

// Walks back from the tip and returns the time of the first block whose tally has this payee with
// at least two votes, plus an offset of 0 to 149 seconds. Zero means that no payment was found in
// the window, or that the chain was busy.
int64_t CMasternode::GetLastPaid() const
{
    const CBlockIndex* pindex;
    {
        // The list's lock may be held by the caller, so cs_main is only tried. Block index
        // entries are never freed, so the walk along the previous-block links needs no lock.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return 0;
        pindex = chainActive.Tip();
    }
    if (pindex == nullptr) return 0;

    const CScript payee = GetScriptForDestination(pubKeyCollateralAddress.GetID());
    // The offset separates entries that share a payee and so a block time. A payment hash of 1000
    // gives 1000 % 150 = 100 seconds.
    const int64_t nOffset = GetPaymentHashCompact() % 150;
    // The window is a quarter longer than one full round of payments: 100 enabled entries mean 125
    // blocks.
    const int nMnCount = (int)(mnodeman.CountEnabled() * 1.25);

    int nExamined = 0;
    for (; pindex != nullptr && pindex->nHeight > 0 && nExamined < nMnCount; pindex = pindex->pprev, nExamined++) {
        LOCK(masternodePayments.cs_mapMasternodeBlocks);
        std::map<int, CMasternodeBlockPayees>::const_iterator it =
            masternodePayments.mapMasternodeBlocks.find(pindex->nHeight);
        if (it != masternodePayments.mapMasternodeBlocks.end() && it->second.HasPayeeWithVotes(payee, 2))
            return (int64_t)pindex->nTime + nOffset;
    }
    return 0;
}

// Reads the time from a table built beforehand, so no chain walk is needed per entry. A caller
// that already has the collateral key's hash passes it to save hashing the key again.
int64_t CMasternode::GetLastPaid(const CMasternodePaymentTimes& times, const CKeyID* pidCollateral) const
{
    const int64_t nTime = times.Get(pidCollateral ? *pidCollateral : pubKeyCollateralAddress.GetID());
    if (nTime == 0) return 0;
    return nTime + (int64_t)(GetPaymentHashCompact() % 150);
}

int64_t CMasternode::GetLastPaid(const CMasternodePaymentTimes& times, const CKeyID& idCollateral, uint32_t nPaymentHash)
{
    const int64_t nTime = times.Get(idCollateral);
    // Zero is handed on without the offset, as adding it would turn "not found" into a time just
    // after 1970.
    if (nTime == 0) return 0;
    return nTime + (int64_t)(nPaymentHash % 150);
}

// Below thirty days this is the real wait. From there on it is thirty days plus the payment hash,
// so long-unpaid entries rank by hash and not by who has waited longest. A wait of 864000 seconds
// is returned as it is; an entry never found paid, with a payment hash of 500, gives 2592000 + 500
// = 2592500.
int64_t CMasternode::SecondsSincePayment() const
{
    const int64_t sec = GetAdjustedTime() - GetLastPaid();
    if (sec < MONTH_SECONDS) return sec;
    return MONTH_SECONDS + (int64_t)GetPaymentHashCompact();
}

int64_t CMasternode::SecondsSincePayment(const CMasternodePaymentTimes& times, const CKeyID* pidCollateral) const
{
    return SecondsSincePayment(times, pidCollateral ? *pidCollateral : pubKeyCollateralAddress.GetID(),
                               GetPaymentHashCompact(), GetAdjustedTime());
}

// Needs no entry, just its key hash and payment hash. With nNow passed in, a caller can measure
// many entries against the same clock reading. The ranking rule is that of SecondsSincePayment()
// without arguments.
int64_t CMasternode::SecondsSincePayment(const CMasternodePaymentTimes& times, const CKeyID& idCollateral,
                                         uint32_t nPaymentHash, int64_t nNow)
{
    const int64_t sec = nNow - GetLastPaid(times, idCollateral, nPaymentHash);
    if (sec < MONTH_SECONDS) return sec;
    return MONTH_SECONDS + (int64_t)nPaymentHash;
}

// Gathers the latest payment time of the payees in one walk, then stores them in an open-addressed
// hash table for Get(). If cs_main is busy or nothing is found the table stays empty and lookups
// give zero.
CMasternodePaymentTimes::CMasternodePaymentTimes(int nEnabled)
{
    const CBlockIndex* pindex;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return;
        pindex = chainActive.Tip();
    }
    // The same window as in GetLastPaid(), so that both ways of asking agree; change them
    // together.
    const int nMnCount = (int)(nEnabled * 1.25);
    // Payees in the order found, the highest block first: a payee's first time is its latest.
    std::vector<std::pair<CKeyID, uint32_t>> vFound;
    vFound.reserve(std::max(nMnCount, 0));
    int nExamined = 0;
    // The walked heights fall one by one, so within a stretch the tallies are read by one
    // iterator stepping down the map rather than by a search per block. The stretch bounds how
    // long the tallies stay locked; the next one searches afresh, as the map may change between.
    const int nStretch = 512;
    while (pindex != nullptr && pindex->nHeight > 0 && nExamined < nMnCount) {
        // Taken anew for each stretch: a window of 1250 blocks is read in stretches of 512, 512
        // and 226. Iterators into the map must not outlive this lock.
        LOCK2(masternodePayments.cs_mapMasternodeBlocks, cs_vecPayments);
        const std::map<int, CMasternodeBlockPayees>& mapBlocks = masternodePayments.mapMasternodeBlocks;
        // The last tally at or below the current height, while there is one.
        std::map<int, CMasternodeBlockPayees>::const_iterator it = mapBlocks.upper_bound(pindex->nHeight);
        // upper_bound gives the first tally above the height, so the one before it is wanted. With
        // tallies at 90, 95 and 100 and a height of 97 it points at 100, and one step back gives
        // 95. If it is already the first, no tally lies at or below this height.
        bool fTally = it != mapBlocks.begin();
        if (fTally) --it;
        for (int n = 0; n < nStretch && pindex != nullptr && pindex->nHeight > 0 && nExamined < nMnCount;
             n++, pindex = pindex->pprev, nExamined++) {
            // Moves down until the tally is no longer above the block. Reaching the start of the
            // map clears fTally, because stepping before begin() is undefined.
            while (fTally && it->first > pindex->nHeight) {
                if (it == mapBlocks.begin())
                    fTally = false;
                else
                    --it;
            }
            // A block without a tally still counts as examined, since the loop header advances
            // nExamined. With the iterator on 95, heights 97 and 96 are passed over and 95 is
            // read.
            if (!fTally || it->first != pindex->nHeight) continue;
            for (const CMasternodePayee& payee : it->second.vecPayments) {
                CKeyID id;
                // Needs the same two votes as GetLastPaid(). Scripts that do not pay to a key hash
                // are left out, as the table is keyed by that hash.
                if (payee.nVoteCount >= 2 && KeyHashOf(payee.payeeScript, id)) vFound.emplace_back(id, pindex->nTime);
            }
        }
    }
    if (vFound.empty()) return;

    size_t nSlots = 16;
    // The size is a power of two, so that a mask can wrap the index, and at least twice the number
    // found, so that probing always meets an unused slot and ends. Twenty finds need 40 slots and
    // get 64.
    while (nSlots < 2 * vFound.size())
        nSlots *= 2;
    vSlots.assign(nSlots, CSlot());
    for (const std::pair<CKeyID, uint32_t>& found : vFound) {
        size_t i = SlotOf(found.first);
        while (vSlots[i].fUsed && vSlots[i].id != found.first)
            i = (i + 1) & (nSlots - 1);
        // The payee was already stored from a higher block, and that later time must stay.
        if (vSlots[i].fUsed) continue;
        vSlots[i].id = found.first;
        vSlots[i].nTime = found.second;
        vSlots[i].fUsed = true;
    }
}

// Probes from the key's slot until it finds the key or an unused slot; zero means that no payment
// was recorded.
int64_t CMasternodePaymentTimes::Get(const CKeyID& idPayee) const
{
    // An empty table has no slot to read, and size() - 1 would wrap around.
    if (vSlots.empty()) return 0;
    for (size_t i = SlotOf(idPayee); vSlots[i].fUsed; i = (i + 1) & (vSlots.size() - 1))
        if (vSlots[i].id == idPayee) return (int64_t)vSlots[i].nTime;
    return 0;
}

// Recognizes the 25-byte pay-to-public-key-hash form, where a push of 20 bytes at index 2 is
// followed by the hash at indexes 3 to 22. On any other script id is left untouched.
bool CMasternodePaymentTimes::KeyHashOf(const CScript& script, CKeyID& id)
{
    if (script.size() != 25 || script[0] != OP_DUP || script[1] != OP_HASH160 || script[2] != 20 ||
        script[23] != OP_EQUALVERIFY || script[24] != OP_CHECKSIG)
        return false;
    memcpy(id.begin(), &script[3], 20);
    return true;
}

// Looks the age up once and afterwards adds the blocks that came since: an age of 20 cached at
// height 1000 gives 25 at height 1005. An age of zero counts as not cached and is looked up again
// on the next call.
int CMasternode::GetMasternodeInputAge()
{
    const CBlockIndex* pindexTip = chainActive.Tip();
    if (pindexTip == nullptr) return 0;
    // The cached age and its height may come from mncache.dat: a pair whose age does not fit
    // is no cache of this chain and is taken from the chain again.
    const int64_t nCachedNow = (int64_t)nCachedInputAge + ((int64_t)pindexTip->nHeight - nCachedInputAgeHeight);
    if (nCachedInputAge == 0 || nCachedNow > std::numeric_limits<int>::max() || nCachedNow < std::numeric_limits<int>::min()) {
        nCachedInputAge = GetInputAge(vin);
        nCachedInputAgeHeight = pindexTip->nHeight;
    }
    return nCachedInputAge + (pindexTip->nHeight - nCachedInputAgeHeight);
}

// Leaves the signature and the ping empty; Create() attaches the ping and Sign() fills in the
// signature and the final time.
CMasternodeBroadcast::CMasternodeBroadcast(const CService& newAddr, const CTxIn& newVin,
                                           const CPubKey& pubKeyCollateralAddressNew,
                                           const CPubKey& pubKeyMasternodeNew, int protocolVersionIn)
{
    vin = newVin;
    addr = newAddr;
    pubKeyCollateralAddress = pubKeyCollateralAddressNew;
    pubKeyMasternode = pubKeyMasternodeNew;
    nProtocolVersion = protocolVersionIn;
}

// The address, the ping and the signature are not part of the hash. That is why a new ping can be
// put into an already seen announcement without changing the hash it is stored under.
uint256 CMasternodeBroadcast::GetHash() const
{
    CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << sigTime;
    ss << pubKeyCollateralAddress;
    return ss.GetHash();
}

void ClearBlockHashCache()
{
    LOCK(cs_mapCacheBlockHashes);
    mapCacheBlockHashes.clear();
}

// Answers with the hash of the block below the height asked for. Zero stands for the tip's height
// and a negative height for the tip itself. With the tip at 100, asking for 101 gives block 100, 0
// gives block 99, -1 gives block 100, and 102 fails. On failure hash is not written.
bool GetBlockHash(uint256& hash, int nBlockHeight)
{
    // The caller may hold the list's lock, so cs_main is only tried; without it a cached answer
    // is taken as it stands.
    TRY_LOCK(cs_main, lockMain);
    const CBlockIndex* pindexTip = lockMain ? chainActive.Tip() : nullptr;
    if (!lockMain) {
        // Zero and negative heights are relative to the tip, which cannot be read without cs_main.
        if (nBlockHeight <= 0) return false;
        LOCK(cs_mapCacheBlockHashes);
        std::map<int64_t, uint256>::const_iterator it = mapCacheBlockHashes.find(nBlockHeight);
        if (it == mapCacheBlockHashes.end()) return false;
        hash = it->second;
        return true;
    }
    if (pindexTip == nullptr) return false;

    if (nBlockHeight == 0) nBlockHeight = pindexTip->nHeight;
    // One above the tip is allowed because it asks for the tip's own hash, which is what the next
    // block is scored with.
    if (pindexTip->nHeight == 0 || nBlockHeight > pindexTip->nHeight + 1) return false;
    if (nBlockHeight < 0) {
        // Not cached: the tip moves.
        hash = pindexTip->GetBlockHash();
        return true;
    }
    if (nBlockHeight == 1) return false; // that would be the genesis block

    const CBlockIndex* pindex = pindexTip->GetAncestor(nBlockHeight - 1);
    if (pindex == nullptr) return false;
    const uint256 hashActive = pindex->GetBlockHash();

    LOCK(cs_mapCacheBlockHashes);
    // A cached answer from a chain reorganized away since is replaced, so scores always follow
    // the active chain.
    mapCacheBlockHashes[nBlockHeight] = hashActive;
    hash = hashActive;
    return true;
}

// ---- Pings ----

CMasternodePing::CMasternodePing(const CTxIn& newVin) : vin(newVin), sigTime(GetAdjustedTime())
{
    LOCK(cs_main);
    // A block 12 below the tip is likely to be known to peers that lag a little and to outlast a
    // short reorganization. Chains shorter than that use the genesis block. Without a tip the hash
    // is left as constructed.
    if (chainActive.Tip() != nullptr) blockHash = chainActive[std::max(0, chainActive.Height() - 12)]->GetBlockHash();
}

// Signer and verifier must build exactly the same text, so a change to its format makes the
// signatures of other nodes fail.
std::string CMasternodePing::GetSignatureMessage() const
{
    return vin.ToString() + blockHash.ToString() + std::to_string(sigTime);
}

// Stamps a new time and signs, then verifies the result at once, so a private key that does not
// match the public one is noticed here and not by peers. The block hash stays the one chosen at
// construction.
bool CMasternodePing::Sign(const CKey& keyMasternode, const CPubKey& pubKeyMasternode)
{
    sigTime = GetAdjustedTime();
    const std::string strMessage = GetSignatureMessage();
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, keyMasternode) ||
        !VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, strMessage, strError)) {
        LogPrintf("CMasternodePing::Sign() - Error: %s\n", strError);
        return false;
    }
    return true;
}

// Tests a ping against its list entry and, if it holds, stores and relays it. The cheap tests come
// before the signature. A time too far ahead sets nDoS to 1 and a bad signature sets it to 33; a
// stale time sets it to 0, and the other refusals leave the caller's value alone.
bool CMasternodePing::CheckAndUpdate(int& nDoS, bool fRequireEnabled)
{
    // Together with the next test this accepts one hour either way: at time 10000, signing times
    // from 6401 to 13600 pass.
    if (sigTime > GetAdjustedTime() + 60 * 60) {
        LogPeerPrintf("masternode", "CMasternodePing::CheckAndUpdate - Signature rejected, too far into the future %s\n", vin.ToString());
        nDoS = 1;
        return false;
    }
    if (sigTime <= GetAdjustedTime() - 60 * 60) {
        LogPeerPrintf("masternode", "CMasternodePing::CheckAndUpdate - Signature rejected, too far into the past %s - %d %d \n",
                  vin.ToString(), sigTime, GetAdjustedTime());
        // No score: an honest peer serves the pings it holds, and one we asked for may have aged
        // past the hour while it waited in our queue of requests (a copy that could not be
        // checked when it first came is asked again of the next peer only minutes later).
        nDoS = 0;
        return false;
    }
    LogPrint("masternode", "CMasternodePing::CheckAndUpdate - New Ping - %s - %s - %lli\n", GetHash().ToString(),
             blockHash.ToString(), sigTime);

    // Held to the end, because pmn points into the list.
    LOCK(mnodeman.cs);
    CMasternode* pmn = mnodeman.Find(vin);
    if (pmn == nullptr || pmn->nProtocolVersion < masternodePayments.GetMinMasternodePaymentsProto()) {
        LogPrint("masternode", "CMasternodePing::CheckAndUpdate - Couldn't find compatible Masternode entry, vin: %s\n",
                 vin.ToString());
        return false;
    }
    // UpdateFromNewBroadcast() passes false, since the ping that comes with a new announcement may
    // be what brings the entry back.
    if (fRequireEnabled && !pmn->IsEnabled()) return false;
    // The gap is measured between the two signing times and not by arrival. A repeated or older
    // ping gives a gap of zero or less and is refused here as well.
    if (pmn->IsPingedWithin(MASTERNODE_MIN_MNP_SECONDS, sigTime)) {
        LogPrint("masternode", "CMasternodePing::CheckAndUpdate - Masternode ping arrived too early, vin: %s\n",
                 vin.ToString());
        return false;
    }
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pmn->pubKeyMasternode, vchSig, GetSignatureMessage(), strError)) {
        LogPeerPrintf("masternode", "CMasternodePing::CheckAndUpdate - Got bad Masternode address signature %s\n", vin.ToString());
        nDoS = 33;
        return false;
    }

    {
        // The list's lock is held, so cs_main is only tried; a busy one leaves the ping to a later copy.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return false;
        BlockMap::iterator mi = mapBlockIndex.find(blockHash);
        if (mi == mapBlockIndex.end() || mi->second == nullptr) {
            if (fDebug)
                LogPrintf("CMasternodePing::CheckAndUpdate - Masternode %s block hash %s is unknown\n", vin.ToString(),
                          blockHash.ToString());
            return false;
        }
        // A ping names a block 12 below its signer's tip, so this leaves about 12 blocks of slack.
        // One naming block 988 passes while our tip is at most 1012 and is refused from 1013 on.
        if (mi->second->nHeight < chainActive.Height() - 24) {
            LogPeerPrintf("masternode", "CMasternodePing::CheckAndUpdate - Masternode %s block hash %s is too old\n", vin.ToString(),
                      blockHash.ToString());
            return false;
        }
    }

    pmn->lastPing = *this;
    // The announcement served to peers carries the newest ping.
    const uint256 hashBroadcast = CMasternodeBroadcast(*pmn).GetHash();
    std::map<uint256, CMasternodeBroadcast>::iterator it = mnodeman.mapSeenBroadcasts.find(hashBroadcast);
    if (it != mnodeman.mapSeenBroadcasts.end()) it->second.lastPing = *this;

    // Must follow the assignment of lastPing, which it reads, and is forced so that the throttle
    // cannot keep the old state.
    pmn->Check(true);
    // The ping stays stored at this point; false just means that it did not make the entry
    // enabled, and it is not relayed.
    if (!pmn->IsEnabled()) return false;
    LogPrint("masternode", "CMasternodePing::CheckAndUpdate - Masternode ping accepted, vin: %s\n", vin.ToString());
    Relay();
    return true;
}

void CMasternodePing::Relay() const
{
    RelayInv(CInv(MSG_MN_PING, GetHash()));
}

// Takes over a strictly newer announcement and returns false for one of the same age or older. A
// refused ping does not undo the update, and its nDoS score stays local, so the caller does not
// see it.
bool CMasternode::UpdateFromNewBroadcast(CMasternodeBroadcast& mnb)
{
    if (mnb.sigTime <= sigTime) return false;
    // The keys are replaced before the ping is checked, because that check looks the entry up in
    // the list and verifies against its masternode key. In the other order, a ping signed with a
    // newly announced key would fail.
    pubKeyMasternode = mnb.pubKeyMasternode;
    pubKeyCollateralAddress = mnb.pubKeyCollateralAddress;
    sigTime = mnb.sigTime;
    vchSig = mnb.vchSig;
    nProtocolVersion = mnb.nProtocolVersion;
    addr = mnb.addr;
    nLastCheckTime = 0;
    int nDoS = 0;
    if (mnb.lastPing == CMasternodePing() || mnb.lastPing.CheckAndUpdate(nDoS, false)) {
        lastPing = mnb.lastPing;
        LOCK(mnodeman.cs);
        mnodeman.AddSeenPing(mnb.lastPing);
    }
    return true;
}

// ---- Announcements ----

std::string CMasternodeBroadcast::GetSignatureMessage() const
{
    // The ping is not covered, so it can be renewed without the collateral key. As with pings, the
    // order and format of the parts must be the same on all nodes.
    return addr.ToString() + std::to_string(sigTime) +
           std::string(pubKeyCollateralAddress.begin(), pubKeyCollateralAddress.end()) +
           std::string(pubKeyMasternode.begin(), pubKeyMasternode.end()) + std::to_string(nProtocolVersion);
}

// The new sigTime also changes GetHash(), so the hash must be taken after signing.
bool CMasternodeBroadcast::Sign(const CKey& keyCollateralAddress)
{
    sigTime = GetAdjustedTime();
    const std::string strMessage = GetSignatureMessage();
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, keyCollateralAddress) ||
        !VeilmixSigner.VerifyMessage(pubKeyCollateralAddress, vchSig, strMessage, strError)) {
        LogPrintf("CMasternodeBroadcast::Sign() - Error: %s\n", strError);
        return false;
    }
    return true;
}

// Checks what can be judged without the chain and updates an enabled entry in place. True does not
// mean that anything changed: an unknown collateral or an entry that is not enabled also gives
// true, and CheckInputsAndAdd() deals with those. The score is 1 for a time too far ahead and 100
// for a bad signature.
bool CMasternodeBroadcast::CheckAndUpdate(int& nDoS)
{
    if (sigTime > GetAdjustedTime() + 60 * 60) {
        LogPeerPrintf("masternode", "mnb - Signature rejected, too far into the future %s\n", vin.ToString());
        nDoS = 1;
        return false;
    }
    if (nProtocolVersion < masternodePayments.GetMinMasternodePaymentsProto()) {
        LogPeerPrintf("masternode", "mnb - ignoring outdated Masternode %s protocol version %d\n", vin.ToString(), nProtocolVersion);
        return false;
    }
    // The whole input goes into the ping and payment hashes, so a script here would give the same
    // collateral different hashes.
    if (!vin.scriptSig.empty()) {
        LogPeerPrintf("masternode", "mnb - Ignore Not Empty ScriptSig %s\n", vin.ToString());
        return false;
    }
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubKeyCollateralAddress, vchSig, GetSignatureMessage(), strError)) {
        LogPeerPrintf("masternode", "mnb - Got bad Masternode address signature\n");
        nDoS = 100;
        return false;
    }
    // The main network's default port is required there and refused on the other networks, which
    // keeps their nodes from being mixed up.
    const int nMainPort = Params(CBaseChainParams::MAIN).GetDefaultPort();
    if (Params().NetworkID() == CBaseChainParams::MAIN) {
        if (addr.GetPort() != nMainPort) return false;
    } else if (addr.GetPort() == nMainPort) {
        return false;
    }

    LOCK(mnodeman.cs);
    CMasternode* pmn = mnodeman.Find(vin);
    if (pmn == nullptr) return true;
    if (pmn->sigTime > sigTime) {
        LogPeerPrintf("masternode", "mnb - Bad sigTime %d for Masternode %20s %105s (existing broadcast is at %d)\n", sigTime,
                  addr.ToString(), vin.ToString(), pmn->sigTime);
        return false;
    }
    if (!pmn->IsEnabled()) return true;
    // An announcement under another collateral key, or one that comes too soon after the stored
    // one, leaves the entry alone but still returns true.
    if (pmn->pubKeyCollateralAddress == pubKeyCollateralAddress &&
        TimeDifference(GetAdjustedTime(), pmn->sigTime) >= MASTERNODE_MIN_MNB_SECONDS) {
        LogPeerPrintf("masternode", "mnb - Got updated entry for %s\n", addr.ToString());
        if (pmn->UpdateFromNewBroadcast(*this)) {
            // No force is needed: the update reset the check time, or an accepted ping has just
            // run a forced check.
            pmn->Check();
            if (pmn->IsEnabled()) Relay();
        }
        masternodeSync.AddedMasternodeList(GetHash());
    }
    return true;
}

// Adds an entry once its collateral is shown to be unspent and old enough. It returns true without
// adding when the announcement is this node's own active one or an enabled entry already exists.
bool CMasternodeBroadcast::CheckInputsAndAdd(int& nDoS)
{
    if (fMasterNode && vin.prevout == activeMasternode.GetVin().prevout &&
        pubKeyMasternode == activeMasternode.pubKeyMasternode)
        return true;

    {
        LOCK(mnodeman.cs);
        CMasternode* pmn = mnodeman.Find(vin);
        if (pmn != nullptr) {
            if (pmn->IsEnabled()) return true;
            // Clears the way for a fresh entry, as the old one is not enabled. pmn must not be
            // used after this.
            mnodeman.Remove(pmn->vin);
        }
    }

    CMutableTransaction tx;
    tx.vin.push_back(vin);
    // A trial payment that is never sent; it exists so that the memory pool rules can judge the
    // collateral as an input.
    tx.vout.push_back(CTxOut(MASTERNODE_COLLATERAL_TEST_AMOUNT, VeilmixPool.GetCollateralScript()));

    {
        // Only tried: the message thread does not wait for the chain here. An announcement
        // dropped while it is busy is fetched again from the next peer that offers it.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return false;
        CValidationState state;
        if (!AcceptableInputs(mempool, state, CTransaction(tx), false, nullptr)) {
            int nScore = 0;
            // Keeps the higher score, so a penalty already set by the caller is not lowered.
            if (state.IsRejected(nScore)) nDoS = std::max(nDoS, nScore);
            return false;
        }

        LogPrint("masternode", "mnb - Accepted Masternode entry\n");
        if (GetInputAge(vin) < MASTERNODE_MIN_CONFIRMATIONS) {
            LogPeerPrintf("masternode", "mnb - Input must have at least %d confirmations\n", MASTERNODE_MIN_CONFIRMATIONS);
            return false;
        }

        // Not signed before the block that gave the collateral its 15th confirmation. cs_main is
        // held, so the look-up below does not wait for it.
        CTransaction txCollateral;
        uint256 hashBlock;
        if (GetTransaction(vin.prevout.hash, txCollateral, hashBlock, true)) {
            BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
            if (mi != mapBlockIndex.end() && mi->second != nullptr) {
                // The block holding the collateral is its first confirmation, hence the minus one:
                // mined at height 1000, it gets its 15th at 1014. A height beyond the tip gives
                // null.
                const CBlockIndex* pConf = chainActive[mi->second->nHeight + MASTERNODE_MIN_CONFIRMATIONS - 1];
                if (pConf != nullptr && pConf->GetBlockTime() > sigTime) {
                    LogPeerPrintf("masternode", "mnb - Bad sigTime %d for Masternode %20s %105s (%i conf block is at %d)\n", sigTime,
                              addr.ToString(), vin.ToString(), MASTERNODE_MIN_CONFIRMATIONS, pConf->GetBlockTime());
                    return false;
                }
            }
        }
    }

    LogPeerPrintf("masternode", "mnb - Got NEW Masternode entry - %s - %s - %s - %lli \n", GetHash().ToString(), addr.ToString(),
              vin.ToString(), sigTime);
    // Builds the list entry from the announcement, with the state enabled and the caches empty.
    CMasternode mn(*this);
    mnodeman.Add(mn);

    // Announced elsewhere for our masternode key (a cold start): this node takes it over when
    // the announcement is the operator's own (its ping signed by our masternode key).
    if (fMasterNode && pubKeyMasternode == activeMasternode.pubKeyMasternode &&
        nProtocolVersion == LOCAL_MASTERNODE_PROTOCOL)
        activeMasternode.EnableHotColdMasterNode(*this);

    // Private and local addresses are of no use to remote peers, so they are not passed on, except
    // on regtest, where nodes normally use them.
    if (Params().NetworkID() == CBaseChainParams::REGTEST || (!addr.IsRFC1918() && !addr.IsLocal())) Relay();
    return true;
}

void CMasternodeBroadcast::Relay() const
{
    RelayInv(CInv(MSG_MN_ANNOUNCE, GetHash()));
}

// Builds a complete announcement: the ping is signed with the masternode key, the address is
// checked, and the whole is signed with the collateral key. A failure in one of these steps sets
// strErrorRet and resets mnbRet, so no half-built announcement is left behind.
bool CMasternodeBroadcast::Create(const CTxIn& txin, const CService& service, const CKey& keyCollateralAddressNew,
                                  const CPubKey& pubKeyCollateralAddressNew, const CKey& keyMasternodeNew,
                                  const CPubKey& pubKeyMasternodeNew, std::string& strErrorRet,
                                  CMasternodeBroadcast& mnbRet)
{
    // Returns with strErrorRet and mnbRet untouched, so a caller cannot count on an error text
    // here.
    if (fImporting || fReindex) return false;

    LogPrint("masternode",
             "CMasternodeBroadcast::Create -- pubKeyCollateralAddressNew = %s, pubKeyMasternodeNew.GetID() = %s\n",
             CNorvaneAddress(pubKeyCollateralAddressNew.GetID()).ToString(), pubKeyMasternodeNew.GetID().ToString());

    // The constructor waits for cs_main to choose the block hash that the signature below covers.
    CMasternodePing mnp(txin);
    if (!mnp.Sign(keyMasternodeNew, pubKeyMasternodeNew)) {
        strErrorRet = strprintf("Failed to sign ping, masternode=%s", txin.prevout.ToStringShort());
        LogPrintf("CMasternodeBroadcast::Create -- %s\n", strErrorRet);
        mnbRet = CMasternodeBroadcast();
        return false;
    }

    mnbRet = CMasternodeBroadcast(service, txin, pubKeyCollateralAddressNew, pubKeyMasternodeNew, PROTOCOL_VERSION);
    if (!mnbRet.IsValidNetAddr()) {
        strErrorRet = strprintf("Invalid IP address (port=%u), masternode=%s", service.GetPort(),
                                txin.prevout.ToStringShort());
        LogPrintf("CMasternodeBroadcast::Create -- %s\n", strErrorRet);
        mnbRet = CMasternodeBroadcast();
        return false;
    }
    mnbRet.lastPing = mnp;
    if (!mnbRet.Sign(keyCollateralAddressNew)) {
        strErrorRet = strprintf("Failed to sign broadcast, masternode=%s", txin.prevout.ToStringShort());
        LogPrintf("CMasternodeBroadcast::Create -- %s\n", strErrorRet);
        mnbRet = CMasternodeBroadcast();
        return false;
    }
    return true;
}
