#include "rpcmasternode.h"

#include "activemasternode.h"
#include "base58.h"
#include "json/json_spirit_writer.h"
#include "blockcheck.h"
#include "chainparams.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeconfig.h"
#include "masternodeman.h"
#include "net.h"
#include "netbase.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "tinyformat.h"
#include "txaccept.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

/**
 * The active chain's height read briefly under cs_main (the rows run without it); -1 without a
 * tip. The steps that score masternodes hold cs_main for their length, as the scores read the
 * active chain too.
 */
int TipHeight()
{
    LOCK(cs_main);
    return chainActive.Tip() ? chainActive.Tip()->nHeight : -1;
}

std::vector<CMasternode> ListSnapshot()
{
    LOCK(mnodeman.cs);
    return mnodeman.vEntries;
}

std::string CollateralAddress(const CMasternode& mn)
{
    return CNorvaneAddress(mn.pubKeyCollateralAddress.GetID()).ToString();
}

int64_t ActiveSeconds(const CMasternode& mn)
{
    return TimeDifference(mn.lastPing.sigTime, mn.sigTime);
}

/** The count parameter of "winners" and "calcscore", read the way std::stoi reads it. */
int CountParam(const Array& params)
{
    if (params.size() < 2) return 10;
    const std::string strCount = params[1].get_str();
    int nCount = 0;
    try {
        nCount = std::stoi(strCount);
    } catch (const std::exception&) {
        throw std::runtime_error("Exception on param 2");
    }
    // A negative count would list fewer heights than the coming ones the command promises.
    if (nCount < 0)
        throw JSONRPCError(RPCERR_INVALID_PARAMETER,
                           strprintf("Invalid count %d: the number of past blocks to list must be 0 or more", nCount));
    return nCount;
}

/** The -8 answer to a word outside its list: names the word and every allowed one. */
[[noreturn]] void ThrowUnknownWord(const std::string& strWhat, const std::string& strWord,
                                   const std::vector<std::string>& vAllowed)
{
    std::string strList;
    for (const std::string& str : vAllowed)
        strList += (strList.empty() ? "" : ", ") + str;
    throw JSONRPCError(RPCERR_INVALID_PARAMETER, strprintf("Unknown %s \"%s\"; use one of: %s", strWhat, strWord, strList));
}

const std::vector<std::string>& ListModes()
{
    static const std::vector<std::string> v = {"activeseconds", "addr", "full", "lastpaid", "lastseen",
                                               "protocol", "pubkey", "rank", "status", "vin"};
    return v;
}

/** The first height "winners" and "calcscore" list: nLast below the tip, never below 0. */
int64_t FirstHeight(int nTipHeight, int nLast)
{
    return std::max<int64_t>((int64_t)nTipHeight - nLast, 0);
}

// The full rows are built in one string each, the pieces written straight into it: a list of
// ten thousand entries would otherwise make a dozen temporary strings and vectors per row.

void AppendPadded(std::string& str, const char* psz, size_t nLen, size_t nWidth)
{
    if (nLen < nWidth) str.append(nWidth - nLen, ' ');
    str.append(psz, nLen);
}

void AppendPadded(std::string& str, const std::string& strPiece, size_t nWidth)
{
    AppendPadded(str, strPiece.data(), strPiece.size(), nWidth);
}

/** Appends n in decimal, as std::to_string writes it, right-aligned in nWidth. */
void AppendInt(std::string& str, int64_t n, size_t nWidth = 0)
{
    char buf[24];
    const std::to_chars_result result = std::to_chars(buf, buf + sizeof(buf), n);
    AppendPadded(str, buf, result.ptr - buf, nWidth);
}

/** Appends the text of addr.ToString(). */
void AppendService(std::string& str, const CService& addr)
{
    if (addr.IsIPv4()) {
        for (int n = 3; n >= 0; n--) {
            AppendInt(str, addr.GetByte(n));
            str += n > 0 ? '.' : ':';
        }
    } else if (addr.IsTor()) {
        str += addr.ToStringIP();
        str += ':';
    } else {
        str += '[';
        str += addr.ToStringIP();
        str += "]:";
    }
    AppendInt(str, addr.GetPort());
}

/**
 * The "full" row: status in 9, protocol, collateral address, "IP:port" in 21, last seen,
 * active seconds in 8, last paid.
 */
std::string FullLine(const CMasternode& mn, const CMasternodeListDerived& derived, const CMasternodePaymentTimes& times)
{
    std::string str;
    str.reserve(128);
    AppendPadded(str, mn.Status(), 9);
    str += ' ';
    AppendInt(str, mn.nProtocolVersion);
    str += ' ';
    str += derived.strCollateralAddress;
    str += ' ';
    const size_t nService = str.size();
    AppendService(str, mn.addr);
    if (str.size() - nService < 21) str.insert(nService, 21 - (str.size() - nService), ' ');
    str += ' ';
    AppendInt(str, mn.lastPing.sigTime);
    str += ' ';
    AppendInt(str, ActiveSeconds(mn), 8);
    str += ' ';
    AppendInt(str, CMasternode::GetLastPaid(times, derived.idCollateral, derived.nPaymentHash));
    return str;
}

bool Contains(const std::string& str, const std::string& strFilter)
{
    return str.find(strFilter) != std::string::npos;
}

} // namespace

Value masternodelist(const Array& params, bool fHelp)
{
    std::string strMode = "status";
    std::string strFilter;
    if (params.size() >= 1) strMode = params[0].get_str();
    if (params.size() == 2) strFilter = params[1].get_str();

    if (!fHelp && std::find(ListModes().begin(), ListModes().end(), strMode) == ListModes().end())
        ThrowUnknownWord("masternodelist mode", strMode, ListModes());
    if (fHelp)
        throw std::runtime_error(
            "masternodelist ( \"mode\" \"filter\" )\n"
            "Get a list of masternodes in different modes\n"
            "\nArguments:\n"
            "1. \"mode\"      (string, optional/required to use filter, defaults = status) The mode to run list in\n"
            "2. \"filter\"    (string, optional) Filter results. Partial match by IP by default in all modes,\n"
            "                                    additional matches in some modes are also available\n"
            "\nAvailable modes:\n"
            "  activeseconds  - Print number of seconds masternode recognized by the network as enabled\n"
            "                   (since latest issued \"masternode start/start-many/start-alias\")\n"
            "  addr           - Print ip address associated with a masternode (can be additionally filtered, partial match)\n"
            "  full           - Print info in format 'status protocol pubkey IP lastseen activeseconds lastpaid'\n"
            "                   (can be additionally filtered, partial match)\n"
            "  lastseen       - Print timestamp of when a masternode was last seen on the network\n"
            "  lastpaid       - The last time a node was paid on the network\n"
            "  protocol       - Print protocol of a masternode (can be additionally filtered, exact match))\n"
            "  pubkey         - Print public key associated with a masternode (can be additionally filtered,\n"
            "                   partial match)\n"
            "  rank           - Print rank of a masternode based on current block\n"
            "  status         - Print masternode status: ENABLED / EXPIRED / VIN_SPENT / REMOVE / POS_ERROR\n"
            "                   (can be additionally filtered, partial match)\n");

    Object obj;
    if (strMode == "rank") {
        // The scores read the active chain: cs_main comes before the list's lock.
        LOCK(cs_main);
        const int nHeight = TipHeight();
        if (nHeight < 0) return obj;
        for (const auto& rank : mnodeman.GetMasternodeRanks(nHeight, 0)) {
            const std::string strVin = rank.second.vin.prevout.ToStringShort();
            if (strFilter.empty() || Contains(strVin, strFilter)) obj.push_back(Pair(strVin, rank.first));
        }
        return obj;
    }

    mnodeman.Check();
    // The payment look-back is the same walk for every entry: it is made once for the list.
    const bool fPaymentTimes = strMode == "full" || strMode == "lastpaid";
    const CMasternodePaymentTimes times(fPaymentTimes ? mnodeman.CountEnabled() : 0);
    if (strMode == "full") {
        // The rows are written under the list's lock, from the entries and the outpoint texts,
        // key ids, addresses and payment offsets the list keeps between calls, rather than from a
        // copy of every entry. For ten thousand entries the lock is held a few milliseconds, a
        // few times that when every entry's values are derived anew (the first call).
        std::vector<std::pair<std::string, std::string>> vRows;
        vRows.reserve(mnodeman.size());
        mnodeman.ForEachEntryWithDerived([&](const CMasternode& mn, const CMasternodeListDerived& derived) {
            vRows.emplace_back(derived.strOutpoint, FullLine(mn, derived, times));
        });
        obj.reserve(vRows.size());
        for (std::pair<std::string, std::string>& row : vRows) {
            if (strFilter.empty() || Contains(row.second + " " + row.first, strFilter))
                obj.push_back(Pair(std::move(row.first), std::move(row.second)));
        }
        return obj;
    }
    for (const CMasternode& mn : ListSnapshot()) {
        const std::string strVin = mn.vin.prevout.ToStringShort();
        if (strMode == "activeseconds") {
            if (strFilter.empty() || Contains(strVin, strFilter)) obj.push_back(Pair(strVin, ActiveSeconds(mn)));
        } else if (strMode == "addr") {
            if (strFilter.empty() || Contains(strVin, strFilter)) obj.push_back(Pair(strVin, mn.addr.ToString()));
        } else if (strMode == "lastpaid") {
            if (strFilter.empty() || Contains(strVin, strFilter)) obj.push_back(Pair(strVin, mn.GetLastPaid(times)));
        } else if (strMode == "lastseen") {
            if (strFilter.empty() || Contains(strVin, strFilter)) obj.push_back(Pair(strVin, mn.lastPing.sigTime));
        } else if (strMode == "protocol") {
            if (strFilter.empty() || strFilter == std::to_string(mn.nProtocolVersion) || Contains(strVin, strFilter))
                obj.push_back(Pair(strVin, mn.nProtocolVersion));
        } else if (strMode == "pubkey") {
            const std::string strAddress = CollateralAddress(mn);
            if (strFilter.empty() || Contains(strAddress, strFilter) || Contains(strVin, strFilter))
                obj.push_back(Pair(strVin, strAddress));
        } else if (strMode == "status") {
            const std::string strStatus = mn.Status();
            if (strFilter.empty() || Contains(strVin, strFilter) || Contains(strStatus, strFilter))
                obj.push_back(Pair(strVin, strStatus));
        }
        // "vin" lists nothing.
    }
    return obj;
}

namespace {

void ThrowMasternodeHelp()
{
    throw std::runtime_error(
        "masternode \"command\"... ( \"passphrase\" )\n"
        "Set of commands to execute masternode related actions\n"
        "\nArguments:\n"
        "1. \"command\"        (string or set of strings, required) The command to execute\n"
        "2. \"passphrase\"     (string, optional) The wallet passphrase\n"
        "\nAvailable commands:\n"
        "  count        - Print number of all known masternodes (optional: 'vmx', 'enabled', 'all', 'qualify')\n"
        "  current      - Print info on current masternode winner\n"
        "  debug        - Print masternode status\n"
        "  genkey       - Generate new masternodeprivkey\n"
        "  enforce      - Enforce masternode payments\n"
        "  outputs      - Print masternode compatible outputs\n"
        "  start        - Start masternode configured in tolva.conf\n"
        "  start-alias  - Start single masternode by assigned alias configured in masternode.conf\n"
        "  start-<mode> - Start masternodes configured in masternode.conf (<mode>: 'all', 'missing', 'disabled')\n"
        "  status       - Print masternode status information\n"
        "  list         - Print list of all known masternodes (see masternodelist for more info)\n"
        "  list-conf    - Print masternode.conf in JSON format\n"
        "  winners      - Print list of masternode winners\n");
}

CTxIn ConfigInput(const CMasternodeConfig::CMasternodeEntry& entry, int nIndex)
{
    return CTxIn(COutPoint(uint256(entry.getTxHash()), (uint32_t)nIndex), CScript(), 0xffffffff);
}

Value CountCommand(const Array& params)
{
    if (params.size() > 2) throw std::runtime_error("too many parameters\n");
    if (params.size() == 1) return mnodeman.size();
    // A mode outside the list is refused rather than answered with the plain count.
    static const std::vector<std::string> vModes = {"vmx", "enabled", "qualify", "all"};
    const Value& mode = params[1];
    if (mode.type() != str_type) ThrowUnknownWord("count mode", write_string(mode, false), vModes);
    if (std::find(vModes.begin(), vModes.end(), mode.get_str()) == vModes.end())
        ThrowUnknownWord("count mode", mode.get_str(), vModes);

    int nQualify = 0;
    {
        LOCK(cs_main);
        const int nHeight = TipHeight();
        if (nHeight >= 0) mnodeman.GetNextMasternodeInQueueForPayment(nHeight, true, nQualify);
    }

    const std::string strMode = mode.get_str();
    if (strMode == "vmx") return mnodeman.CountEnabled(ActiveProtocol());
    if (strMode == "enabled") return mnodeman.CountEnabled(-1);
    if (strMode == "qualify") return nQualify;
    return strprintf("Total: %d (VMX Compatible: %d / Enabled: %d / Qualify: %d)", mnodeman.size(),
                     mnodeman.CountEnabled(ActiveProtocol()), mnodeman.CountEnabled(-1), nQualify);
}

Value CurrentCommand()
{
    LOCK2(cs_main, mnodeman.cs);
    const CMasternode* pmn = mnodeman.GetCurrentMasterNode(1, 0, 0);
    if (!pmn) return "unknown";
    const bool fNoPing = pmn->lastPing == CMasternodePing();
    Object obj;
    obj.push_back(Pair("IP:port", pmn->addr.ToString()));
    obj.push_back(Pair("protocol", (int64_t)pmn->nProtocolVersion));
    obj.push_back(Pair("vin", pmn->vin.prevout.hash.ToString()));
    obj.push_back(Pair("pubkey", CollateralAddress(*pmn)));
    obj.push_back(Pair("lastseen", fNoPing ? pmn->sigTime : pmn->lastPing.sigTime));
    obj.push_back(Pair("activeseconds", fNoPing ? (int64_t)0 : ActiveSeconds(*pmn)));
    return obj;
}

Value WinnersCommand(const Array& params)
{
    const int nLast = CountParam(params);
    Object obj;
    // No block lies below height 0; starting there keeps a huge count from building a huge reply.
    for (int64_t h = FirstHeight(TipHeight(), nLast);; h++) {
        // The tip may move while the heights are listed; each step reads it again.
        LOCK(cs_main);
        if (h > (int64_t)TipHeight() + 19) break;
        obj.push_back(Pair(std::to_string(h), GetRequiredPaymentsString((int)h)));
    }
    return obj;
}

Value CalcScoreCommand(const Array& params)
{
    const int nLast = CountParam(params);
    mnodeman.Check();
    const std::vector<CMasternode> vSnapshot = ListSnapshot();
    LOCK(cs_main);
    const int nHeight = TipHeight();
    Object obj;
    for (int64_t h = FirstHeight(nHeight, nLast); h <= (int64_t)nHeight + 19; h++) {
        uint256 nHigh = 0;
        const CMasternode* pBest = nullptr;
        for (const CMasternode& mn : vSnapshot) {
            const uint256 nScore = mn.CalculateScore(1, h - 100);
            if (nScore > nHigh) {
                nHigh = nScore;
                pBest = &mn;
            }
        }
        if (pBest) obj.push_back(Pair(std::to_string(h), pBest->vin.prevout.ToStringShort()));
    }
    return obj;
}

Value ConnectCommand(const Array& params)
{
    if (params.size() != 2) throw std::runtime_error("Masternode address required\n");
    const std::string strAddress = params[1].get_str();
    CService addr;
    if (!Lookup(strAddress.c_str(), addr, 0, false)) throw std::runtime_error("error connecting\n");
    CNode* pnode = ConnectNode(CAddress(addr, NODE_NETWORK), nullptr, false);
    if (!pnode) throw std::runtime_error("error connecting\n");
    pnode->Release();
    return "successfully connected";
}

Value ListConfCommand()
{
    Object obj;
    for (const CMasternodeConfig::CMasternodeEntry& entry : masternodeConfig.entryList()) {
        int nIndex;
        if (!entry.castOutputIndex(nIndex)) continue;
        std::string strStatus = "MISSING";
        {
            LOCK(mnodeman.cs);
            const CMasternode* pmn = mnodeman.Find(ConfigInput(entry, nIndex));
            if (pmn) strStatus = pmn->Status();
        }
        Object mnObj;
        mnObj.push_back(Pair("alias", entry.getShownAlias()));
        mnObj.push_back(Pair("address", entry.getIp()));
        // The masternode's key never leaves the file through this command.
        mnObj.push_back(Pair("privateKey", std::string("(hidden)")));
        mnObj.push_back(Pair("txHash", entry.getTxHash()));
        mnObj.push_back(Pair("outputIndex", entry.getShownOutputIndex()));
        mnObj.push_back(Pair("status", strStatus));
        obj.push_back(Pair("masternode", mnObj));
    }
    return obj;
}

/** The sub-commands that drive the wallet answer this on a node running without one. */
void RequireWallet()
{
    if (!pwalletMain) throw JSONRPCError(RPCERR_METHOD_NOT_FOUND, "Method not found (disabled)");
}

/**
 * What "start-missing" and "start-disabled" wait for before the masternode list is in: the
 * sync stage that has not finished, and what it needs.
 */
std::string ListSyncWait(int nStage)
{
    std::string strWaiting;
    switch (nStage) {
    case SYNC_INITIAL: strWaiting = "has not started (stage 0)"; break;
    case SYNC_SPORKS: strWaiting = "is waiting for the sporks (stage 1)"; break;
    case SYNC_LIST: strWaiting = "is waiting for the masternode list (stage 2)"; break;
    case SYNC_FAILED: strWaiting = "failed and will retry (stage 998)"; break;
    default: strWaiting = strprintf("is at stage %d", nStage); break;
    }
    return " - the masternode sync " + strWaiting +
           "; it needs a connected peer that has the masternode list (see mnsync status and getpeerinfo)";
}

/** What the start sub-commands add to their answer when they locked a wallet that was unlocked. */
const char* const WALLET_RELOCKED =
    "the wallet was locked again; unlock it with walletpassphrase to send or stake";

/**
 * Unlocks a locked wallet with the passphrase given as the last of exactly nParams parameters.
 * The passphrase stays in page-locked memory; a wallet that is not locked skips the step.
 * True when an encrypted wallet was unlocked before the call (fully or for staking only), so
 * that the relock after the step takes away an unlock the caller had made.
 */
bool UnlockForStart(const Array& params, size_t nParams)
{
    if (!pwalletMain || !pwalletMain->IsCrypted()) return false;
    if (!pwalletMain->IsLocked()) return true;
    if (params.size() != nParams) throw std::runtime_error("Your wallet is locked, passphrase is required\n");
    SecureString strWalletPass;
    strWalletPass.reserve(100);
    strWalletPass.assign(params[nParams - 1].get_str().c_str());
    if (!pwalletMain->Unlock(strWalletPass, false)) throw std::runtime_error("incorrect passphrase\n");
    return false;
}

/** Locks an encrypted wallet the way every lock does: the unlock time goes with it. */
void RelockWallet()
{
    if (pwalletMain && pwalletMain->IsCrypted()) LockWallet(pwalletMain);
}

/**
 * Why peers will not list a masternode just announced from a collateral of fewer than 15
 * confirmations, and the height from which a new start will be listed; empty when it has 15.
 * The announcement itself stays refused after that height too: peers take none signed before
 * the block that gave the collateral its 15th confirmation.
 */
std::string YoungCollateralWarning(const CTxIn& vin)
{
    int nAge;
    int nTipHeight;
    {
        LOCK(cs_main);
        nAge = GetInputAge(vin);
        nTipHeight = chainActive.Tip() ? chainActive.Tip()->nHeight : -1;
    }
    if (nAge < 1 || nAge >= MASTERNODE_MIN_CONFIRMATIONS || nTipHeight < 0) return "";
    const int nListedFrom = nTipHeight + (MASTERNODE_MIN_CONFIRMATIONS - nAge);
    return strprintf("the collateral has %d confirmation%s; peers list a masternode only from %d, so they will not "
                     "list this one yet: start it again once the chain reaches height %d",
                     nAge, nAge == 1 ? "" : "s", MASTERNODE_MIN_CONFIRMATIONS, nListedFrom);
}

/** One masternode.conf entry announced; the object the start sub-commands report for it. */
Object RegisterEntry(const CMasternodeConfig::CMasternodeEntry& entry, bool& fSuccess)
{
    std::string strError;
    fSuccess = activeMasternode.Register(entry.getIp(), entry.getPrivKey(), entry.getTxHash(), entry.getOutputIndex(),
                                         strError);
    Object obj;
    obj.push_back(Pair("alias", entry.getShownAlias()));
    obj.push_back(Pair("result", std::string(fSuccess ? "successful" : "failed")));
    if (!fSuccess) obj.push_back(Pair("errorMessage", strError));
    int nIndex;
    if (fSuccess && entry.castOutputIndex(nIndex)) {
        const std::string strWarning = YoungCollateralWarning(ConfigInput(entry, nIndex));
        if (!strWarning.empty()) obj.push_back(Pair("warning", strWarning));
    }
    return obj;
}

Value StartCommand(const Array& params)
{
    if (!fMasterNode) throw std::runtime_error("you must set masternode=1 in the configuration\n");
    // A cold masternode may run without a wallet: it then has nothing to unlock or lock.
    const bool fWasUnlocked = UnlockForStart(params, 2);
    if (activeMasternode.GetStatusId() == LOCAL_MN_STARTED) return activeMasternode.GetStatus();
    {
        LOCK(activeMasternode.cs);
        activeMasternode.status = LOCAL_MN_INITIAL;
    }
    activeMasternode.ManageStatus();
    RelockWallet();
    const std::string strStatus = activeMasternode.GetStatus();
    return fWasUnlocked ? strStatus + "; " + WALLET_RELOCKED : strStatus;
}

Value StartAliasCommand(const Array& params)
{
    if (params.size() < 2) throw std::runtime_error("command needs at least 2 parameters\n");
    const std::string strAlias = params[1].get_str();
    RequireWallet();
    const bool fWasUnlocked = UnlockForStart(params, 3);

    Object obj;
    // Echoed as list-conf shows it: a key given as the alias stays out of the answer and logs.
    obj.push_back(Pair("alias", CMasternodeConfig::CMasternodeEntry(strAlias, "", "", "", "").getShownAlias()));
    bool fFound = false;
    for (const CMasternodeConfig::CMasternodeEntry& entry : masternodeConfig.entryList()) {
        if (entry.getAlias() != strAlias) continue;
        fFound = true;
        bool fSuccess = false;
        const Object result = RegisterEntry(entry, fSuccess);
        // The alias is already the first member.
        obj.insert(obj.end(), result.begin() + 1, result.end());
        break;
    }
    if (!fFound) {
        obj.push_back(Pair("result", std::string("failed")));
        obj.push_back(Pair("errorMessage", std::string("could not find alias in config. Verify with list-conf.")));
    }
    RelockWallet();
    if (fWasUnlocked) obj.push_back(Pair("wallet", std::string(WALLET_RELOCKED)));
    return obj;
}

Value StartManyCommand(const std::string& strCommand, const Array& params)
{
    RequireWallet();
    const bool fWasUnlocked = UnlockForStart(params, 2);

    if (strCommand == "start-missing" || strCommand == "start-disabled") {
        const int nStage = masternodeSync.RequestedMasternodeAssets;
        if (nStage <= SYNC_LIST || nStage == SYNC_FAILED) {
            // A passphrase given for this call must not leave the keys in memory.
            if (!fWasUnlocked) RelockWallet();
            throw std::runtime_error("You can't use this command until masternode list is synced" +
                                     ListSyncWait(nStage) + "\n");
        }
    }

    int nSuccessful = 0;
    int nFailed = 0;
    Object detail;
    const std::vector<CMasternodeConfig::CMasternodeEntry> vEntries = masternodeConfig.entryList();
    for (const CMasternodeConfig::CMasternodeEntry& entry : vEntries) {
        int nIndex;
        if (!entry.castOutputIndex(nIndex)) continue;
        bool fFound = false;
        bool fEnabled = false;
        {
            LOCK(mnodeman.cs);
            CMasternode* pmn = mnodeman.Find(ConfigInput(entry, nIndex));
            fFound = pmn != nullptr;
            fEnabled = fFound && pmn->IsEnabled();
        }
        if (strCommand == "start-missing" && fFound) continue;
        if (strCommand == "start-disabled" && fEnabled) continue;

        bool fSuccess = false;
        const Object status = RegisterEntry(entry, fSuccess);
        if (fSuccess)
            nSuccessful++;
        else
            nFailed++;
        detail.push_back(Pair("status", status));
    }
    RelockWallet();

    Object obj;
    obj.push_back(Pair("overall", strprintf("Successfully started %d masternodes, failed to start %d, total %d",
                                            nSuccessful, nFailed, nSuccessful + nFailed)));
    obj.push_back(Pair("detail", detail));
    if (fWasUnlocked) obj.push_back(Pair("wallet", std::string(WALLET_RELOCKED)));
    return obj;
}

Value DebugCommand()
{
    if (activeMasternode.GetStatusId() != LOCAL_MN_INITIAL || !masternodeSync.IsSynced())
        return activeMasternode.GetStatus();
    RequireWallet();
    CTxIn vin;
    CPubKey pubkey;
    CKey key;
    if (!activeMasternode.GetMasterNodeVin(vin, pubkey, key))
        throw std::runtime_error(
            "Missing masternode input, please look at the documentation for instructions on masternode creation\n");
    return activeMasternode.GetStatus();
}

Value OutputsCommand()
{
    RequireWallet();
    Object obj;
    for (const CCollateralCandidate& out : activeMasternode.SelectCoinsMasternode())
        obj.push_back(Pair(out.outpoint.hash.ToString(), std::to_string(out.outpoint.n)));
    return obj;
}

Value StatusCommand()
{
    if (!fMasterNode) throw std::runtime_error("This is not a masternode\n");
    const CTxIn vin = activeMasternode.GetVin();
    Object obj;
    obj.push_back(Pair("vin", vin.ToString()));
    obj.push_back(Pair("service", activeMasternode.GetService().ToString()));
    {
        LOCK(mnodeman.cs);
        const CMasternode* pmn = mnodeman.Find(vin);
        if (pmn) obj.push_back(Pair("pubkey", CollateralAddress(*pmn)));
    }
    obj.push_back(Pair("status", activeMasternode.GetStatus()));
    return obj;
}

/** The sub-commands about this node's own masternode and the wallet's masternode.conf entries. */
Value LocalMasternodeCommand(const std::string& strCommand, const Array& params)
{
    if (strCommand == "start") return StartCommand(params);
    if (strCommand == "start-alias") return StartAliasCommand(params);
    if (strCommand == "start-many" || strCommand == "start-all" || strCommand == "start-missing" ||
        strCommand == "start-disabled")
        return StartManyCommand(strCommand, params);
    if (strCommand == "debug") return DebugCommand();
    if (strCommand == "outputs") return OutputsCommand();
    return StatusCommand();
}

} // namespace

Value masternode(const Array& params, bool fHelp)
{
    std::string strCommand;
    if (params.size() >= 1) strCommand = params[0].get_str();

    static const char* const pszCommands[] = {"start", "start-alias", "start-many", "start-all", "start-missing",
                                              "start-disabled", "list", "list-conf", "count", "enforce", "debug",
                                              "current", "winners", "genkey", "connect", "outputs", "status",
                                              "calcscore"};
    bool fKnown = false;
    for (const char* psz : pszCommands)
        fKnown = fKnown || strCommand == psz;
    if (fHelp || params.empty()) ThrowMasternodeHelp();
    if (!fKnown)
        ThrowUnknownWord("masternode command", strCommand,
                         std::vector<std::string>(std::begin(pszCommands), std::end(pszCommands)));

    if (strCommand == "list") {
        Array paramsList(params.begin() + 1, params.end());
        return masternodelist(paramsList, false);
    }
    if (strCommand == "connect") return ConnectCommand(params);
    if (strCommand == "count") return CountCommand(params);
    if (strCommand == "current") return CurrentCommand();
    if (strCommand == "enforce") return enforceMasternodePaymentsTime;
    if (strCommand == "genkey") {
        CKey secret;
        secret.MakeNewKey(false);
        return CNorvaneSecret(secret).ToString();
    }
    if (strCommand == "winners") return WinnersCommand(params);
    if (strCommand == "calcscore") return CalcScoreCommand(params);
    if (strCommand == "list-conf") return ListConfCommand();
    return LocalMasternodeCommand(strCommand, params);
}

static const CRPCCommand vMasternodeRPCCommands[] = {
    //  category  name              handler          safe  lock-free wallet
    {"tolva", "masternode", &masternode, true, true, false},
    {"tolva", "masternodelist", &masternodelist, true, true, false},
};

void RegisterMasternodeRPCCommands(CRPCTable& table)
{
    table.AppendCommands(vMasternodeRPCCommands, sizeof(vMasternodeRPCCommands) / sizeof(vMasternodeRPCCommands[0]));
}
