/*
 * Runs the local node's masternode role as a small state machine that ManageStatus moves forward
 * one call at a time. A pass waits for the chain to sync, then either adopts an announcement
 * already listed for this node's key or works through wallet, address, port, connection and
 * collateral checks that end in Register. Once the status is LOCAL_MN_STARTED, further passes send
 * pings instead. Status, reason, collateral input and address are guarded by cs, while cs_manage
 * covers a whole pass. Where locks nest here, the order is cs_manage, cs_main, the wallet's lock,
 * mnodeman.cs and last cs; taking them the other way round risks a deadlock.
 */
#include "activemasternode.h"

#include "addrman.h"
#include "base58.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "net.h"
#include "protocol.h"
#include "script/standard.h"
#include "spork.h"
#include "timedata.h"
#include "txaccept.h"
#include "uint256.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "veilmix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

CActiveMasternode activeMasternode;

namespace {

/** How long an address given by masternode.conf waits before the address book offers it. */
const int64_t MASTERNODE_ADDRESS_PENALTY = 2 * 60 * 60;

// The parameter counts whole coins. It is widened to CAmount before the multiplication, so the
// product in base units is not cut to the parameter's own type. Coins are compared with this
// amount for equality, never as a minimum.
CAmount CollateralAmount() { return (CAmount)Params().MasternodeCollateral() * COIN; }

/** The masternode's own address as the local node sees it. */
bool ParseServiceText(const std::string& strText, CService& serviceRet)
{
    // Numeric addresses are parsed without a name lookup, so a call does not wait on DNS, and a
    // host name yields no address.
    return LookupNumeric(strText.c_str(), serviceRet);
}

} // namespace

// The mainnet port is tied to mainnet in both directions: there it is the one port accepted, and
// on the other networks it is the one port refused. Any other port passes on a test network and
// fails on mainnet.
bool CActiveMasternode::PortAllowed(unsigned short nPort)
{
    const bool fMain = Params().NetworkID() == CBaseChainParams::MAIN;
    return fMain ? nPort == MASTERNODE_MAINNET_PORT : nPort != MASTERNODE_MAINNET_PORT;
}

// Status and reason change together under cs, so GetStatus, which reads both under one lock,
// cannot pair a new status with an old reason. The reason is overwritten each time; a caller that
// wants to keep it has to pass it in again.
void CActiveMasternode::SetStatus(int nStatus, const std::string& strReason)
{
    LOCK(cs);
    status = nStatus;
    strNotCapable = strReason;
}

int CActiveMasternode::GetStatusId() const
{
    LOCK(cs);
    return status;
}

// Returns a copy made under cs, which stays usable after the lock is released even if ManageStatus
// replaces the input meanwhile. GetService works the same way.
CTxIn CActiveMasternode::GetVin() const
{
    LOCK(cs);
    return vin;
}

CService CActiveMasternode::GetService() const
{
    LOCK(cs);
    return service;
}

// Taking cs_manage first makes a reset wait for a running ManageStatus pass, which reads the keys
// and the wallet pointer without holding cs. The wallet pointer is dropped, not deleted: the
// wallet is not owned here.
void CActiveMasternode::Reset()
{
    LOCK2(cs_manage, cs);
    keyMasternode = CKey();
    pubKeyMasternode = CPubKey();
    vin = CTxIn();
    service = CService();
    status = LOCAL_MN_INITIAL;
    strNotCapable.clear();
    pwallet = nullptr;
}

// The format must hold exactly one string placeholder, which receives the reason. The stored
// reason carries no prefix, because GetStatus puts its own in front.
void CActiveMasternode::NotCapable(const std::string& strReason, const char* pszLogFormat)
{
    SetStatus(LOCAL_MN_NOT_CAPABLE, strReason);
    LogPrintf(pszLogFormat, strReason);
}

// One pass of the state machine, meant to be called again and again. Each early return leaves a
// status and reason that explain where the pass stopped, and the next call starts over from the
// sync check. cs_manage is held throughout, including the outgoing connection test, so a second
// caller may wait for that; cs is taken only for short moments, so status queries stay quick.
void CActiveMasternode::ManageStatus()
{
    if (!fMasterNode) return;
    // One step at a time, whichever thread runs it (maintenance, sync, RPC).
    LOCK(cs_manage);
    if (fDebug) LogPrintf("CActiveMasternode::ManageStatus() - Begin\n");

    // Regtest skips the wait for sync. On the other networks the former reason is passed back in,
    // since SetStatus would otherwise overwrite it.
    if (Params().NetworkID() != CBaseChainParams::REGTEST && !masternodeSync.IsBlockchainSynced()) {
        SetStatus(LOCAL_MN_WAITING_SYNC, GetNotCapableReason());
        LogPrintf("CActiveMasternode::ManageStatus() - %s\n", GetStatus());
        return;
    }
    // The wait is over, so the status returns to the initial one and the search for a remote start
    // just below runs in this same pass.
    if (GetStatusId() == LOCAL_MN_WAITING_SYNC) SetStatus(LOCAL_MN_INITIAL, GetNotCapableReason());

    if (GetStatusId() == LOCAL_MN_INITIAL) {
        // Started remotely for our key (a cold start): take it over without touching the wallet.
        // Anyone may list an entry with our public key; every one is offered, and only the
        // operator's own passes EnableHotColdMasterNode.
        std::vector<CMasternode> vListed;
        {
            // Matching entries are copied while the list is locked. Check refreshes an entry's
            // state first, so that IsEnabled does not answer from an old one.
            LOCK(mnodeman.cs);
            for (CMasternode& mn : mnodeman.vEntries) {
                if (mn.pubKeyMasternode != pubKeyMasternode) continue;
                mn.Check();
                if (mn.IsEnabled() && mn.nProtocolVersion == LOCAL_MASTERNODE_PROTOCOL) vListed.push_back(mn);
            }
        }
        // This runs after mnodeman.cs is released because EnableHotColdMasterNode may take the
        // wallet's lock. Register takes mnodeman.cs while this method holds the wallet, so doing
        // the reverse here could leave two threads waiting for each other. The first accepted
        // entry ends the loop.
        for (const CMasternode& mn : vListed)
            if (EnableHotColdMasterNode(mn)) break;
    }

    // An announcement adopted just above has already set this status, so its first ping goes out
    // in the same pass. A running masternode never reaches the wallet checks below.
    if (GetStatusId() == LOCAL_MN_STARTED) {
        std::string strError;
        if (!SendMasternodePing(strError)) LogPrintf("CActiveMasternode::ManageStatus() - Error on Ping: %s\n", strError);
        return;
    }

    // The node counts as not capable until every check below has passed; the returns that follow
    // put a more exact status or reason in place of this one.
    SetStatus(LOCAL_MN_NOT_CAPABLE, "");

    if (pwallet == nullptr) {
        // Without a wallet there is no collateral here: only a remote start can run this node.
        NotCapable("Hot node, waiting for remote activation.");
        return;
    }
    if (pwallet->IsLocked()) {
        NotCapable("Wallet is locked.");
        return;
    }
    // A wallet with no balance cannot hold the collateral, so it is treated like a node without a
    // wallet: it waits for a remote start.
    if (pwallet->GetBalance() == 0) {
        NotCapable("Hot node, waiting for remote activation.");
        return;
    }

    CService serviceNew;
    if (!strMasterNodeAddr.empty()) {
        ParseServiceText(strMasterNodeAddr, serviceNew);
    } else if (!GetLocal(serviceNew)) {
        NotCapable("Can't detect external address. Please use the masternodeaddr configuration option.");
        return;
    }

    {
        // The address is stored before it is checked, so GetService shows the one that was tried
        // even when the port or the connection test then fails.
        LOCK(cs);
        service = serviceNew;
    }
    if (!PortAllowed(serviceNew.GetPort())) {
        if (Params().NetworkID() == CBaseChainParams::MAIN)
            NotCapable(strprintf("Invalid port: %u - only %d is supported on mainnet.", serviceNew.GetPort(), MASTERNODE_MAINNET_PORT));
        else
            NotCapable(strprintf("Invalid port: %u - %d is only supported on mainnet.", serviceNew.GetPort(), MASTERNODE_MAINNET_PORT));
        return;
    }

    LogPrintf("CActiveMasternode::ManageStatus() - Checking inbound connection to '%s'\n", serviceNew.ToString());
    // The node connects to its own announced address to learn whether it accepts connections from
    // there. The result matters only as null or not null; no message is sent over the connection
    // here.
    CNode* pnode = ConnectNode(CAddress(serviceNew), nullptr, false);
    if (pnode == nullptr) {
        NotCapable("Could not connect to " + serviceNew.ToString());
        return;
    }
    pnode->Release();

    CPubKey pubKeyCollateral;
    CKey keyCollateral;
    CTxIn vinNew;
    const bool fHaveVin = GetMasterNodeVin(vinNew, pubKeyCollateral, keyCollateral);
    {
        // The result replaces the stored input even when the search failed, so an input from an
        // earlier pass does not linger beside a status that says no coin was found.
        LOCK(cs);
        vin = vinNew;
    }
    if (!fHaveVin) {
        NotCapable("Could not find suitable coins!", "CActiveMasternode::ManageStatus() - %s\n");
        return;
    }

    const int nInputAge = GetInputAge(vinNew);
    if (nInputAge < MASTERNODE_MIN_CONFIRMATIONS) {
        // The status is set twice on purpose. GetStatus words its answer from the current status,
        // so the immature status must be in place before its text can be built into the reason.
        // With 3 confirmations the stored reason is the text about the required minimum followed
        // by "- 3 confirmations".
        SetStatus(LOCAL_MN_INPUT_IMMATURE, "");
        const std::string strReason = strprintf("%s - %d confirmations", GetStatus(), nInputAge);
        SetStatus(LOCAL_MN_INPUT_IMMATURE, strReason);
        LogPrintf("CActiveMasternode::ManageStatus() - %s\n", strReason);
        return;
    }

    // The chain lock before the wallet's, as block processing takes them: Register below reads
    // the chain while the wallet is held.
    LOCK2(cs_main, pwallet->Lock());
    // Ordinary spending must not take the collateral from under the running masternode.
    pwallet->LockCoin(vinNew.prevout);

    // These keys sign the ping, and the public one goes into the announcement, so Register cannot
    // do its work without both.
    if (!keyMasternode.IsValid() || !pubKeyMasternode.IsValid()) {
        NotCapable("Error upon calling SetKey: no valid masternode private key was given", "Register::ManageStatus() - %s\n");
        return;
    }

    std::string strError;
    if (!Register(vinNew, serviceNew, keyCollateral, pubKeyCollateral, keyMasternode, pubKeyMasternode, strError)) {
        NotCapable("Error on Register: " + strError, "Register::ManageStatus() - %s\n");
        return;
    }

    LogPrintf("CActiveMasternode::ManageStatus() - Is capable master node!\n");
    // Set only after Register has returned true. From the next pass on, ManageStatus sends pings
    // and leaves the wallet alone.
    SetStatus(LOCAL_MN_STARTED, "");
}

std::string CActiveMasternode::GetNotCapableReason() const
{
    LOCK(cs);
    return strNotCapable;
}

// The stored reason appears in this text only for the not-capable status. For an immature input
// the age is found through GetNotCapableReason, as the text here names just the required minimum.
std::string CActiveMasternode::GetStatus() const
{
    LOCK(cs);
    switch (status) {
    case LOCAL_MN_INITIAL:
        return "Node just started, not yet activated";
    case LOCAL_MN_WAITING_SYNC:
        return "Sync in progress. Must wait until sync is complete to start Masternode";
    case LOCAL_MN_INPUT_IMMATURE:
        return strprintf("Masternode input must have at least %d confirmations", MASTERNODE_MIN_CONFIRMATIONS);
    case LOCAL_MN_NOT_CAPABLE:
        return "Not capable masternode: " + strNotCapable;
    case LOCAL_MN_STARTED:
        return "Masternode successfully started";
    default:
        return "unknown";
    }
}

// Signs a new ping, stores it in the masternode list and relays it, then adds the legacy message
// while the payment spork is inactive. A false result does not always mean the masternode stopped:
// a ping that comes too early is refused too and leaves the status as it was.
bool CActiveMasternode::SendMasternodePing(std::string& strErrorRet)
{
    CTxIn vin;
    CService service;
    {
        // Status, input and address are copied in one go, so they belong to the same start. cs is
        // released before mnodeman.cs is taken below, where SetStatus takes cs again inside it;
        // holding cs across that point would reverse the order.
        LOCK(cs);
        if (status != LOCAL_MN_STARTED) {
            strErrorRet = "Masternode is not in a running status";
            return false;
        }
        vin = this->vin;
        service = this->service;
    }
    if (!keyMasternode.IsValid() || !pubKeyMasternode.IsValid()) {
        strErrorRet = "Error upon calling SetKey: no valid masternode private key was given\n";
        return false;
    }

    LogPrintf("CActiveMasternode::SendMasternodePing() - Relay Masternode Ping vin = %s\n", vin.ToString());
    CMasternodePing mnp(vin);
    if (!mnp.Sign(keyMasternode, pubKeyMasternode)) {
        strErrorRet = "Couldn't sign Masternode Ping";
        return false;
    }

    {
        LOCK(mnodeman.cs);
        CMasternode* pmn = mnodeman.Find(vin);
        if (pmn == nullptr) {
            strErrorRet = "Veilmix Masternode List doesn't include our Masternode, shutting down Masternode pinging service! " +
                          vin.ToString();
            // Leaving the started status makes the next ManageStatus pass go through the full
            // checks, which can register the masternode again if this node's wallet holds the
            // collateral.
            SetStatus(LOCAL_MN_NOT_CAPABLE, strErrorRet);
            return false;
        }
        // An entry without a ping yet accepts the first one at once. After that, a ping signed
        // less than MASTERNODE_PING_INTERVAL after the stored one is dropped before it is stored
        // or relayed.
        if (pmn->lastPing != CMasternodePing() && TimeDifference(mnp.sigTime, pmn->lastPing.sigTime) < MASTERNODE_PING_INTERVAL) {
            strErrorRet = "Too early to send Masternode Ping";
            return false;
        }
        pmn->lastPing = mnp;
        mnodeman.AddSeenPing(mnp);
        // The stored announcement is served to peers that ask: it carries the newest ping.
        CMasternodeBroadcast mnb(*pmn);
        std::map<uint256, CMasternodeBroadcast>::iterator it = mnodeman.mapSeenBroadcasts.find(mnb.GetHash());
        if (it != mnodeman.mapSeenBroadcasts.end()) it->second.lastPing = mnp;
    }
    mnp.Relay();

    if (IsSporkActive(SPORK_10_MASTERNODE_PAY_UPDATED_NODES)) return true;

    // Peers of the legacy protocol learn of the masternode's life from "vmeep".
    const int64_t nLegacyTime = GetAdjustedTime();
    // The time is read once, so the signed text and the message sent below carry the same value.
    // For a time of 1500000000 the text is the address followed by 15000000000, the last 0 being
    // the appended digit. The order and form of the parts belong to the legacy protocol and must
    // not change.
    const std::string strMessage = service.ToString() + std::to_string(nLegacyTime) + "0";
    std::vector<unsigned char> vchSig;
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, keyMasternode)) {
        strErrorRet = "vmeep sign message failed: " + strError;
        return false;
    }
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, vchSig, strMessage, strError)) {
        strErrorRet = "vmeep verify message failed: " + strError;
        return false;
    }
    LogPrint("masternode", "vmeep - relaying from active mn, %s \n", vin.ToString());
    {
        LOCK(cs_vNodes);
        // Not to a peer still in its handshake: a message before our "version" counts as
        // misbehaviour there.
        for (CNode* pnode : vNodes)
            if (pnode->fSuccessfullyConnected) pnode->PushMessage("vmeep", vin, vchSig, nLegacyTime, false);
    }
    return true;
}

// Announces a masternode from ready-made parts: a ping signed with the masternode key inside a
// broadcast signed with the collateral key. It works on its arguments and leaves this object's
// status, input and address alone, so it serves both this node's own start in ManageStatus and the
// start of a masternode named by text arguments.
bool CActiveMasternode::Register(const CTxIn& vinIn, const CService& serviceIn, const CKey& keyCollateral,
                                 const CPubKey& pubKeyCollateral, const CKey& keyMasternodeIn,
                                 const CPubKey& pubKeyMasternodeIn, std::string& strErrorRet)
{
    CMasternodePing mnp(vinIn);
    if (!mnp.Sign(keyMasternodeIn, pubKeyMasternodeIn)) {
        strErrorRet = strprintf("Failed to sign ping, vin: %s", vinIn.ToString());
        LogPrintf("CActiveMasternode::Register() -  %s\n", strErrorRet);
        return false;
    }
    {
        LOCK(mnodeman.cs);
        mnodeman.AddSeenPing(mnp);
    }
    LogPrintf("CActiveMasternode::Register() - Adding to Masternode list\n    service: %s\n    vin: %s\n",
              serviceIn.ToString(), vinIn.ToString());

    CMasternodeBroadcast mnb(serviceIn, vinIn, pubKeyCollateral, pubKeyMasternodeIn, LOCAL_MASTERNODE_PROTOCOL);
    // The ping has to be attached before the broadcast is stored and relayed: RemoteStartRefusal
    // on the receiving node turns down an announcement without one.
    mnb.lastPing = mnp;
    if (!mnb.Sign(keyCollateral)) {
        strErrorRet = strprintf("Failed to sign broadcast, vin: %s", vinIn.ToString());
        LogPrintf("CActiveMasternode::Register() - %s\n", strErrorRet);
        return false;
    }

    {
        LOCK(mnodeman.cs);
        mnodeman.AddSeenBroadcast(mnb);
    }
    masternodeSync.AddedMasternodeList(mnb.GetHash());
    {
        LOCK(mnodeman.cs);
        // The list is searched by collateral input, so announcing the same collateral again
        // updates its entry instead of adding a second.
        CMasternode* pmn = mnodeman.Find(vinIn);
        if (pmn == nullptr) {
            CMasternode mn(mnb);
            mnodeman.Add(mn);
        } else {
            pmn->UpdateFromNewBroadcast(mnb);
        }
    }

    LogPrintf("CActiveMasternode::Register() - RelayElectionEntry vin = %s\n", vinIn.ToString());
    mnb.Relay();

    if (IsSporkActive(SPORK_10_MASTERNODE_PAY_UPDATED_NODES)) return true;

    // The legacy announcement, for peers that still speak the older protocol.
    const int64_t nLegacyTime = GetAdjustedTime();
    const std::string strDonationAddress;
    // The public keys enter the signed text as raw bytes, not as hex, so the text may contain any
    // byte and is not fit for a log. Time and protocol version are the same values that the
    // message below sends as fields.
    const std::string strMessage = serviceIn.ToString() + std::to_string(nLegacyTime) +
                                   std::string(pubKeyCollateral.begin(), pubKeyCollateral.end()) +
                                   std::string(pubKeyMasternodeIn.begin(), pubKeyMasternodeIn.end()) +
                                   std::to_string(LOCAL_MASTERNODE_PROTOCOL) + strDonationAddress + "0";
    std::vector<unsigned char> vchSig;
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, vchSig, keyCollateral)) {
        strErrorRet = "vmee sign message failed: " + strError;
        LogPrintf("CActiveMasternode::Register() - Error: %s\n", strErrorRet);
        return false;
    }
    if (!VeilmixSigner.VerifyMessage(pubKeyCollateral, vchSig, strMessage, strError)) {
        strErrorRet = "vmee verify message failed: " + strError;
        LogPrintf("CActiveMasternode::Register() - Error: %s\n", strErrorRet);
        return false;
    }
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            // Not to a peer still in its handshake (see the legacy ping above).
            if (!pnode->fSuccessfullyConnected) continue;
            pnode->PushMessage("vmee", vinIn, serviceIn, vchSig, nLegacyTime, pubKeyCollateral, pubKeyMasternodeIn,
                               (int32_t)-1, (int32_t)-1, nLegacyTime, (int32_t)LOCAL_MASTERNODE_PROTOCOL,
                               CScript(), (int32_t)0);
        }
    }
    return true;
}

// Starts a masternode described by text, such as one that runs on another machine, using a
// collateral coin of this wallet. The steps go from key to coin to port, and the first that fails
// gives the error. Success does not make this node a masternode, since its own status is not
// touched.
bool CActiveMasternode::Register(const std::string& strService, const std::string& strKeyMasternode,
                                 const std::string& strTxHash, const std::string& strOutputIndex, std::string& strErrorRet)
{
    if (!masternodeSync.IsBlockchainSynced()) {
        strErrorRet = GetStatus();
        LogPrintf("CActiveMasternode::Register() - %s\n", strErrorRet);
        return false;
    }

    CKey keyMasternodeNew;
    CPubKey pubKeyMasternodeNew;
    std::string strError;
    if (!VeilmixSigner.SetKey(strKeyMasternode, strError, keyMasternodeNew, pubKeyMasternodeNew)) {
        strErrorRet = strprintf("Can't find keys for masternode %s - %s", strService, strError);
        LogPrintf("CActiveMasternode::Register() - %s\n", strErrorRet);
        return false;
    }

    CTxIn vinNew;
    CPubKey pubKeyCollateral;
    CKey keyCollateral;
    if (!GetMasterNodeVin(vinNew, pubKeyCollateral, keyCollateral, strTxHash, strOutputIndex)) {
        // A long index that is no number may be a piece of a key typed in the wrong place: it is
        // not repeated.
        const bool fIndexShown = strOutputIndex.size() <= 8 ||
                                 (strOutputIndex.size() <= 10 && strOutputIndex.find_first_not_of("0123456789") == std::string::npos);
        strErrorRet = strprintf("Could not allocate vin %s:%s for masternode %s", strTxHash,
                                fIndexShown ? strOutputIndex : std::string("<hidden>"), strService) +
                      " - " + CollateralRefusal(strTxHash, strOutputIndex);
        LogPrintf("CActiveMasternode::Register() - %s\n", strErrorRet);
        return false;
    }

    CService serviceNew;
    ParseServiceText(strService, serviceNew);
    if (!PortAllowed(serviceNew.GetPort())) {
        if (Params().NetworkID() == CBaseChainParams::MAIN)
            strErrorRet = strprintf("Invalid port %u for masternode %s - only %d is supported on mainnet.",
                                    serviceNew.GetPort(), strService, MASTERNODE_MAINNET_PORT);
        else
            strErrorRet = strprintf("Invalid port %u for masternode %s - %d is only supported on mainnet.",
                                    serviceNew.GetPort(), strService, MASTERNODE_MAINNET_PORT);
        LogPrintf("CActiveMasternode::Register() - %s\n", strErrorRet);
        return false;
    }

    addrman.Add(CAddress(serviceNew), CNetAddr("127.0.0.1"), MASTERNODE_ADDRESS_PENALTY);
    return Register(vinNew, serviceNew, keyCollateral, pubKeyCollateral, keyMasternodeNew, pubKeyMasternodeNew, strErrorRet);
}

// Finds a reason to show the user after GetMasterNodeVin has failed with the same arguments. The
// tests run from the most basic to the most particular, and the first that applies is returned, so
// their order decides the message: a spent output of the wrong amount is reported for its amount.
std::string CActiveMasternode::CollateralRefusal(const std::string& strTxHash, const std::string& strOutputIndex)
{
    if (pwallet == nullptr) return "this node runs without a wallet";
    const char* psz = strOutputIndex.c_str();
    char* pend = nullptr;
    errno = 0;
    const long nIndex = strtol(psz, &pend, 10);
    // Output indexes are unsigned 32-bit numbers, so 0 to 4294967295 is accepted. Text without a
    // leading number, a negative number and 4294967296 are turned away before the cast could
    // change them into another index.
    if (pend == psz || errno == ERANGE || nIndex < 0 || (unsigned long)nIndex > std::numeric_limits<uint32_t>::max()) return "the output index is not a number of an output";
    const COutPoint outpoint(uint256(strTxHash), (uint32_t)nIndex);
    CWalletOutputState state;
    if (!pwallet->DescribeOutput(outpoint, state)) return "the transaction is not in this wallet";
    if (!state.fExists) return strprintf("the transaction has no output %d", nIndex);
    if (!state.fSpendable) return "the output does not pay to a key of this wallet";
    const CAmount nCollateral = CollateralAmount();
    if (state.nValue != nCollateral)
        return strprintf("the output holds %s TLX, not exactly %s TLX", FormatMoney(state.nValue), FormatMoney(nCollateral));
    if (state.fSpent) return "the output is spent";
    if (state.nDepth < 1)
        return strprintf("the output has %d confirmations, fewer than the %d a masternode needs", std::max(state.nDepth, 0),
                         MASTERNODE_MIN_CONFIRMATIONS);
    // masternode.conf's own coins are unlocked for the search, so their lock is no reason.
    bool fConfLocked = false;
    if (GetBoolArg("-mnconflock", true)) {
        for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
            int nConfIndex = 0;
            if (mne.castOutputIndex(nConfIndex) && nConfIndex >= 0 &&
                COutPoint(uint256(mne.getTxHash()), (uint32_t)nConfIndex) == outpoint)
                fConfLocked = true;
        }
    }
    if (state.fLockedCoin && !fConfLocked) return "the output is locked against spending; unlock it (lockunspent) or name it in masternode.conf";
    if (pwallet->IsLocked()) return "the wallet is locked; unlock it with walletpassphrase";
    // Reached when nothing above explains the failure. GetMasterNodeVin only tries the wallet's
    // lock, so another thread holding it for a moment is enough to make the search fail, and a
    // second attempt may succeed.
    return "the wallet was busy or does not hold the key of the output's address; try again";
}

bool CActiveMasternode::GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet)
{
    return GetMasterNodeVin(vinRet, pubKeyRet, keyRet, "", "");
}

// Picks the collateral coin and fetches its key. When a transaction is named, that exact output
// must be among the candidates; there is no falling back to another coin.
bool CActiveMasternode::GetMasterNodeVin(CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet, const std::string& strTxHash,
                                         const std::string& strOutputIndex)
{
    if (pwallet == nullptr) return false;
    // The wallet's coin list takes the chain lock: it comes first, or a block being processed
    // (chain lock held, waiting for the wallet) and this call would wait for each other.
    LOCK(cs_main);
    // The wallet is tried, not waited for, as cs_main is already held and waiting would hold up
    // block processing as well. A busy wallet therefore looks to the caller like a missing coin.
    TRY_LOCK(pwallet->Lock(), lockWallet);
    if (!lockWallet) return false;

    const std::vector<CCollateralCandidate> vPossibleCoins = SelectCoinsMasternode();
    const CCollateralCandidate* pSelected = nullptr;

    if (!strTxHash.empty()) {
        const uint256 txHash(strTxHash);
        const char* psz = strOutputIndex.c_str();
        char* pend = nullptr;
        errno = 0;
        const long nValue = strtol(psz, &pend, 10);
        // The range is tested on the long value before it is narrowed to int. Where long has 64
        // bits, 4294967296 would otherwise be cut to 0 and select the first output.
        if (pend == psz || errno == ERANGE || nValue < INT_MIN || nValue > INT_MAX) {
            LogPrintf("%s: %s on strOutputIndex\n", "GetMasterNodeVin",
                      pend == psz ? "no number to convert" : "number out of the int range");
            return false;
        }
        const int nOutputIndex = (int)nValue;
        for (const CCollateralCandidate& out : vPossibleCoins) {
            if (out.outpoint.hash == txHash && (int)out.outpoint.n == nOutputIndex) {
                pSelected = &out;
                break;
            }
        }
        if (pSelected == nullptr) {
            LogPrintf("CActiveMasternode::GetMasterNodeVin - Could not locate valid vin\n");
            return false;
        }
    } else {
        if (vPossibleCoins.empty()) {
            LogPrintf("CActiveMasternode::GetMasterNodeVin - Could not locate specified vin from possible list\n");
            return false;
        }
        // With no transaction named, the first candidate in the wallet's own order is taken. The
        // pointer refers into vPossibleCoins, which lives until the return.
        pSelected = &vPossibleCoins[0];
    }
    return GetVinFromOutput(*pSelected, vinRet, pubKeyRet, keyRet);
}

// Turns a candidate into an input and its key pair. vinRet is filled before the key is looked up,
// so after a false result it may already name the coin while the keys are not usable.
bool CActiveMasternode::GetVinFromOutput(const CCollateralCandidate& out, CTxIn& vinRet, CPubKey& pubKeyRet, CKey& keyRet)
{
    vinRet = CTxIn(out.outpoint);
    CTxDestination dest;
    const CKeyID* pkeyId = nullptr;
    // Only a destination that is a single key's ID gives a pointer here; a script-hash
    // destination, for one, gives null and is refused. The pointer refers into dest, so dest must
    // outlive it.
    if (ExtractDestination(out.txout.scriptPubKey, dest)) pkeyId = boost::get<CKeyID>(&dest);
    if (pkeyId == nullptr) {
        LogPrintf("CActiveMasternode::GetMasterNodeVin - Address does not refer to a key\n");
        return false;
    }
    if (pwallet == nullptr || !pwallet->GetKey(*pkeyId, keyRet)) {
        LogPrintf("CActiveMasternode::GetMasterNodeVin - Private key for address is not known\n");
        return false;
    }
    pubKeyRet = keyRet.GetPubKey();
    return true;
}

// Lists the wallet's coins that hold exactly the collateral amount. GetMasterNodeVin calls this
// with both locks already held, which works because these locks can be taken again by the same
// thread.
std::vector<CCollateralCandidate> CActiveMasternode::SelectCoinsMasternode()
{
    std::vector<CCollateralCandidate> vSelected;
    if (pwallet == nullptr) return vSelected;
    LOCK2(cs_main, pwallet->Lock());

    // masternode.conf's collateral coins are locked against spending; they are unlocked only
    // while listing, so that they can be found here.
    std::vector<COutPoint> vConfLocked;
    if (GetBoolArg("-mnconflock", true)) {
        for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
            int nIndex = 0;
            if (!mne.castOutputIndex(nIndex) || nIndex < 0) continue;
            const COutPoint outpoint(uint256(mne.getTxHash()), (uint32_t)nIndex);
            // The wallet's lock is held from here until the coins are locked again, so no other
            // thread can spend one in between.
            pwallet->UnlockCoin(outpoint);
            vConfLocked.push_back(outpoint);
        }
    }
    const std::vector<CCollateralCandidate> vCoins = pwallet->AvailableCoins();
    // Every outpoint gathered above is locked on the way out, whether or not it was locked on the
    // way in.
    for (const COutPoint& outpoint : vConfLocked)
        pwallet->LockCoin(outpoint);

    const CAmount nCollateral = CollateralAmount();
    for (const CCollateralCandidate& out : vCoins)
        if (out.txout.nValue == nCollateral) vSelected.push_back(out);
    return vSelected;
}

std::string CActiveMasternode::RemoteStartRefusal(const CMasternode& mnRemote)
{
    if (!pubKeyMasternode.IsValid() || mnRemote.pubKeyMasternode != pubKeyMasternode)
        return "not announced for this node's masternode key";
    if (mnRemote.nProtocolVersion != LOCAL_MASTERNODE_PROTOCOL) return "protocol version not " + std::to_string(LOCAL_MASTERNODE_PROTOCOL);

    // Only the holder of our masternode key can sign a ping, and a ping names its collateral.
    const CMasternodePing& ping = mnRemote.lastPing;
    if (ping == CMasternodePing() || ping.vchSig.empty()) return "the announcement carries no ping";
    // Without this comparison, a valid ping made for one collateral could be attached to an
    // announcement for another.
    if (ping.vin.prevout != mnRemote.vin.prevout) return "its ping is for another collateral";
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubKeyMasternode, ping.vchSig, ping.GetSignatureMessage(), strError))
        return "its ping is not signed by this node's masternode key";

    // The collateral must be one the operator names here, when it names any for this key.
    bool fConfNamesOurKey = false;
    for (const CMasternodeConfig::CMasternodeEntry& mne : masternodeConfig.entryList()) {
        CNorvaneSecret secret;
        // An entry whose key cannot be read is passed over, so one bad line in masternode.conf
        // does not block a start that another line allows.
        if (!secret.SetString(mne.getPrivKey()) || !secret.IsValid()) continue;
        if (secret.GetKey().GetPubKey() != pubKeyMasternode) continue;
        fConfNamesOurKey = true;
        int nIndex = 0;
        if (mne.castOutputIndex(nIndex) && nIndex >= 0 &&
            COutPoint(uint256(mne.getTxHash()), (uint32_t)nIndex) == mnRemote.vin.prevout)
            return "";
    }
    // A collateral whose key is in this node's own wallet is accepted even if masternode.conf
    // names a different one for this masternode key.
    if (pwallet != nullptr && mnRemote.pubKeyCollateralAddress.IsValid()) {
        CKey keyCollateral;
        LOCK(pwallet->Lock());
        if (pwallet->GetKey(mnRemote.pubKeyCollateralAddress.GetID(), keyCollateral)) return "";
    }
    if (fConfNamesOurKey) return "its collateral is not one masternode.conf names for this node's key";
    // masternode.conf names no collateral for this key, so there is nothing to compare with and
    // the signed ping decides.
    return "";
}

// Adopts an announced masternode as this node's own, so that it pings without holding the
// collateral key. The refusal test runs before cs is taken, because it may wait for the wallet's
// lock; the status is then checked under cs, so of two callers at once only one can make the
// start.
bool CActiveMasternode::EnableHotColdMasterNode(const CMasternode& mnRemote)
{
    if (!fMasterNode) return false;
    const std::string strRefusal = RemoteStartRefusal(mnRemote);
    if (!strRefusal.empty()) {
        LogPrintf("CActiveMasternode::EnableHotColdMasterNode() - Refused remote start for %s at %s: %s\n",
                  mnRemote.vin.prevout.ToStringShort(), mnRemote.addr.ToString(), strRefusal);
        return false;
    }
    {
        LOCK(cs);
        // A running masternode keeps its own collateral and address, whoever announces.
        if (status == LOCAL_MN_STARTED) {
            if (vin.prevout != mnRemote.vin.prevout)
                LogPrintf("CActiveMasternode::EnableHotColdMasterNode() - Refused remote start for %s at %s: "
                          "already started with %s\n",
                          mnRemote.vin.prevout.ToStringShort(), mnRemote.addr.ToString(), vin.prevout.ToStringShort());
            // The same collateral announced again also ends here, without a log line, since it
            // changes nothing.
            return false;
        }
        // Status, input and address change under one lock, so SendMasternodePing cannot see the
        // started status with the input of an earlier attempt.
        status = LOCAL_MN_STARTED;
        strNotCapable.clear();
        vin = mnRemote.vin;
        service = mnRemote.addr;
    }
    LogPrintf("CActiveMasternode::EnableHotColdMasterNode() - Enabled! You may shut down the cold daemon.\n");
    return true;
}
