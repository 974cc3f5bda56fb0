/*
 * Takes an alert from raw signed bytes to a stored, announced and relayed message. ProcessAlert
 * drives intake: CheckSignature verifies the bytes and fills in the fields, and the later steps
 * rest on those decoded values. IsInEffect underlies the decisions, since Cancels and AppliesTo
 * both give false once the expiration time is reached. Accepted alerts sit in mapAlerts, keyed by
 * the hash of their signed bytes, where getAlertByHash finds them. RelayTo works on a single alert
 * and peer without touching that map.
 */
#include "alert.h"

#include "chainparams.h"
#include "clientversion.h"
#include "hash.h"
#include "net.h"
#include "pubkey.h"
#include "streams.h"
#include "timedata.h"
#include "tinyformat.h"
#include "ui_interface.h"
#include "util.h"
#include "version.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/thread.hpp>

#include <limits>

std::map<uint256, CAlert> mapAlerts;
CCriticalSection cs_mapAlerts;

// Zero in nExpiration is what makes IsNull true, so a freshly built alert counts as null until
// CheckSignature decodes real values into it.
void CUnsignedAlert::SetNull()
{
    nVersion = 1;
    nRelayUntil = 0;
    nExpiration = 0;
    nID = 0;
    nCancel = 0;
    setCancel.clear();
    nMinVer = 0;
    nMaxVer = 0;
    setSubVer.clear();
    nPriority = 0;

    strComment.clear();
    strStatusBar.clear();
    strReserved.clear();
}

// Set elements are each followed by a space, so a setCancel of 3 and 7 prints as "3 7 ".
// strReserved is left out of the text.
std::string CUnsignedAlert::ToString() const
{
    std::string strSetCancel;
    for (int32_t n : setCancel)
        strSetCancel += strprintf("%d ", n);
    std::string strSetSubVer;
    for (const std::string& str : setSubVer)
        strSetSubVer += "\"" + str + "\" ";
    return strprintf("CAlert(\n"
                     "    nVersion     = %d\n"
                     "    nRelayUntil  = %d\n"
                     "    nExpiration  = %d\n"
                     "    nID          = %d\n"
                     "    nCancel      = %d\n"
                     "    setCancel    = %s\n"
                     "    nMinVer      = %d\n"
                     "    nMaxVer      = %d\n"
                     "    setSubVer    = %s\n"
                     "    nPriority    = %d\n"
                     "    strComment   = \"%s\"\n"
                     "    strStatusBar = \"%s\"\n"
                     ")\n",
                     nVersion, nRelayUntil, nExpiration, nID, nCancel, strSetCancel, nMinVer, nMaxVer, strSetSubVer,
                     nPriority, strComment, strStatusBar);
}

void CAlert::SetNull()
{
    // The base version is hidden by this one and is not virtual, so it must be called by name to
    // clear the decoded fields too.
    CUnsignedAlert::SetNull();
    vchMsg.clear();
    vchSig.clear();
}

bool CAlert::IsNull() const
{
    return (nExpiration == 0);
}

uint256 CAlert::GetHash() const
{
    // The signature is not hashed, so two copies of the same content with different signatures
    // share one key in mapAlerts.
    return Hash(vchMsg.begin(), vchMsg.end());
}

bool CAlert::IsInEffect() const
{
    return (GetAdjustedTime() < nExpiration);
}

bool CAlert::Cancels(const CAlert& alert) const
{
    // An expired alert loses its power to cancel, whatever its ids say.
    if (!IsInEffect())
        return false;
    // With nCancel 10 and setCancel holding 15, ids up to 10 and id 15 are cancelled, while 11 is
    // not.
    return (alert.nID <= nCancel || setCancel.count(alert.nID));
}

bool CAlert::AppliesTo(int nVersionIn, const std::string& strSubVerIn) const
{
    // With nMinVer 10 and nMaxVer 20, versions 10 and 20 match and 21 does not. The sub-version
    // must equal a set entry in full; there is no prefix matching.
    return (IsInEffect() && nMinVer <= nVersionIn && nVersionIn <= nMaxVer &&
            (setSubVer.empty() || setSubVer.count(strSubVerIn)));
}

bool CAlert::AppliesToMe() const
{
    return AppliesTo(PROTOCOL_VERSION, FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()));
}

bool CAlert::CheckSignature()
{
    CPubKey key(Params().AlertKey());
    // Verification runs over the bytes as received, not over re-serialized fields, so any bytes
    // beyond the known fields are still covered by the signature.
    if (!key.Verify(Hash(vchMsg.begin(), vchMsg.end()), vchSig))
        return error("CAlert::CheckSignature() : verify signature failed");

    // Only now are the signed bytes trusted enough to be decoded.
    CDataStream sMsg(vchMsg, SER_NETWORK, PROTOCOL_VERSION);
    // The cast selects the base class's serialization. Without it the stream would be read as a
    // CAlert, that is, as vchMsg and vchSig.
    sMsg >> *static_cast<CUnsignedAlert*>(this);
    return true;
}

CAlert CAlert::getAlertByHash(const uint256& hash)
{
    CAlert retval;
    {
        // The alert is copied out while the lock is held, so the caller's object stays valid even
        // if ProcessAlert later erases the entry.
        LOCK(cs_mapAlerts);
        std::map<uint256, CAlert>::iterator mi = mapAlerts.find(hash);
        if (mi != mapAlerts.end())
            retval = mi->second;
    }
    return retval;
}

bool CAlert::ProcessAlert(bool fThread)
{
    // This must come first: nExpiration, nID and the other fields used below hold nothing from the
    // message until it succeeds.
    if (!CheckSignature())
        return false;
    if (!IsInEffect())
        return false;

    // The maximum id is reserved for the one message that retires a compromised key: it cancels
    // everything and never expires, so it must carry exactly its fixed form.
    const int32_t nMaxInt = std::numeric_limits<int32_t>::max();
    if (nID == nMaxInt) {
        // An nCancel one below the maximum covers every other id but leaves the alert's own id
        // outside the range.
        if (!(nExpiration == nMaxInt && nCancel == (nMaxInt - 1) && nMinVer == 0 && nMaxVer == nMaxInt &&
              setSubVer.empty() && nPriority == nMaxInt &&
              strStatusBar == "URGENT: Alert key compromised, upgrade required"))
            return false;
    }

    {
        LOCK(cs_mapAlerts);
        // Cancel what this one cancels, and drop the expired.
        for (std::map<uint256, CAlert>::iterator mi = mapAlerts.begin(); mi != mapAlerts.end();) {
            // This reference points into the map entry, so the logging and the notification have
            // to come before the erase.
            const CAlert& alert = (*mi).second;
            if (Cancels(alert)) {
                LogPrint("alert", "cancelling alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged((*mi).first, CT_DELETED);
                // The post-increment moves mi to the next entry before the current one is
                // destroyed; a map erase invalidates only iterators to the erased entry.
                mapAlerts.erase(mi++);
            } else if (!alert.IsInEffect()) {
                LogPrint("alert", "expiring alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged((*mi).first, CT_DELETED);
                mapAlerts.erase(mi++);
            } else
                mi++;
        }

        // A stored alert may already have cancelled this one.
        for (const std::pair<const uint256, CAlert>& item : mapAlerts) {
            const CAlert& alert = item.second;
            // The question is now asked the other way round: a stored alert with nCancel 20
            // refuses a new one with id 15.
            if (alert.Cancels(*this)) {
                LogPrintf("alert already cancelled by %d\n", alert.nID);
                return false;
            }
        }

        // Stored before the announcement, so that a listener looking up the hash can find the
        // alert.
        mapAlerts.insert(std::make_pair(GetHash(), *this));
        if (AppliesToMe()) {
            uiInterface.NotifyAlertChanged(GetHash(), CT_NEW);
            Notify(strStatusBar, fThread);
        }
    }

    LogPrintf("accepted alert %d, AppliesToMe()=%d\n", nID, AppliesToMe());
    // True means accepted, even when the alert does not concern this node; it is stored either
    // way.
    return true;
}

bool CAlert::RelayTo(CNode* pnode) const
{
    if (!IsInEffect())
        return false;
    // Only a peer that has told its version; and never the same alert twice.
    if (pnode->nVersion == 0)
        return false;
    if (!pnode->setKnown.insert(GetHash()).second)
        return false;
    std::string strSubVer;
    {
        // The sub-version is copied under its lock, so the matching below can run without holding
        // it.
        LOCK(pnode->cs_userAgent);
        strSubVer = pnode->strSubVer;
    }
    // One reason is enough. With nRelayUntil 600, a peer of any version qualifies at time 599;
    // from 600 on, the alert must apply to the peer or to this node.
    if (AppliesTo(pnode->nVersion, strSubVer) || AppliesToMe() || GetAdjustedTime() < nRelayUntil) {
        // CAlert serializes as vchMsg and vchSig, so the peer receives the original signed bytes
        // and can verify them itself.
        pnode->PushMessage("alert", *this);
        return true;
    }
    return false;
}

void CAlert::Notify(const std::string& strMessage, bool fThread)
{
    std::string strCmd = GetArg("-alertnotify", "");
    if (strCmd.empty())
        return;

    // Network text reaches a shell here. Keep only characters that are never shell syntax, so
    // that even a command that quotes "%s" itself cannot be made to run anything else.
    std::string strSafe;
    // Other characters are dropped, not escaped, and that includes the single quote used for
    // wrapping below.
    for (char c : strMessage) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
            c == ',' || c == ':' || c == '-' || c == '_')
            strSafe.push_back(c);
    }
    // For the command "echo %s", the message "Hi; $x" gives "echo 'Hi x'". A command without "%s"
    // runs unchanged.
    boost::replace_all(strCmd, "%s", "'" + strSafe + "'");

    if (fThread) {
        // The thread keeps its own copy of strCmd, so it does not depend on this function's locals
        // after the return.
        boost::thread t(runCommand, strCmd);
        t.detach(); // short-lived; never joined
    } else
        runCommand(strCmd);
}
