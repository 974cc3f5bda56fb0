#ifndef TOLVA_ALERT_H
#define TOLVA_ALERT_H

/**
 * Network alerts: short texts the network's operators sign with the alert key of the selected
 * network. A node never makes one; it checks a received alert's signature, lets it cancel older
 * ones, keeps it in mapAlerts while it is in force, relays it to peers and, when it concerns this
 * node's version, tells the user interface and runs -alertnotify. Nothing is stored on disk.
 *
 * mapAlerts is read and written only under cs_mapAlerts. A CAlert object itself has no lock;
 * stored alerts are never changed.
 */

#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CAlert;
class CNode;

/** Alert hash -> the alert, ordered by hash. */
extern std::map<uint256, CAlert> mapAlerts;
extern CCriticalSection cs_mapAlerts;

/** The signed content of an alert: exactly the fields covered by the signature, in wire order. */
class CUnsignedAlert
{
public:
    int32_t nVersion;
    int64_t nRelayUntil; // relayed to every peer until this adjusted time
    int64_t nExpiration; // in force strictly before this adjusted time; 0 marks a null alert
    int32_t nID;
    int32_t nCancel; // cancels every alert whose nID is at most this
    std::set<int32_t> setCancel;
    int32_t nMinVer; // protocol versions it applies to, both bounds inclusive
    int32_t nMaxVer;
    std::set<std::string> setSubVer; // sub-versions it applies to; empty means all
    int32_t nPriority;

    std::string strComment;   // not shown
    std::string strStatusBar; // shown to the user and passed to -alertnotify
    std::string strReserved;

    CUnsignedAlert() { SetNull(); }

    ADD_SERIALIZE_METHODS

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        // The member, not the stream version the macro passes along.
        READWRITE(this->nVersion);
        READWRITE(nRelayUntil);
        READWRITE(nExpiration);
        READWRITE(nID);
        READWRITE(nCancel);
        READWRITE(setCancel);
        READWRITE(nMinVer);
        READWRITE(nMaxVer);
        READWRITE(setSubVer);
        READWRITE(nPriority);
        READWRITE(LIMITED_STRING(strComment, 65536));
        READWRITE(LIMITED_STRING(strStatusBar, 256));
        READWRITE(LIMITED_STRING(strReserved, 256));
    }

    void SetNull();

    /** A multi-line text of the fields, for logs. */
    std::string ToString() const;
};

/** An alert as it travels: the serialized content exactly as signed, and the signature. */
class CAlert : public CUnsignedAlert
{
public:
    std::vector<unsigned char> vchMsg;
    std::vector<unsigned char> vchSig;

    CAlert() { SetNull(); }

    ADD_SERIALIZE_METHODS

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vchMsg);
        READWRITE(vchSig);
    }

    void SetNull();
    bool IsNull() const;
    /** Double SHA-256 of vchMsg; identifies the alert everywhere. */
    uint256 GetHash() const;
    /** The adjusted time is strictly before nExpiration. */
    bool IsInEffect() const;
    /** In effect, and alert's nID is at most nCancel or listed in setCancel. */
    bool Cancels(const CAlert& alert) const;
    /** In effect, nMinVer <= nVersion <= nMaxVer, and setSubVer empty or holding strSubVerIn exactly. */
    bool AppliesTo(int nVersionIn, const std::string& strSubVerIn) const;
    /** AppliesTo this node's protocol version and sub-version. */
    bool AppliesToMe() const;

    /**
     * Offers the alert to one peer that has sent its "version": never twice to the same peer
     * (the hash enters the peer's setKnown even when nothing is sent). Sent when it applies to
     * the peer or to this node, or while it is still to be relayed to everyone. True when sent.
     * Message thread only.
     */
    bool RelayTo(CNode* pnode) const;

    /**
     * Verifies vchSig by the selected network's alert key over the alert hash and, when it holds,
     * decodes vchMsg into the fields above. A decoding failure throws std::ios_base::failure.
     */
    bool CheckSignature();

    /**
     * The acceptance rules: signature, in force, the fixed form of the maximum-id alert; removes
     * the stored alerts this one cancels and those expired, refuses one cancelled by a stored
     * alert, then stores it and, when it applies to this node, tells the user interface and runs
     * -alertnotify (on a thread of its own with fThread). Takes cs_mapAlerts. Throws the
     * decoding failure of CheckSignature.
     */
    bool ProcessAlert(bool fThread = true);

    /**
     * Runs -alertnotify with every "%s" replaced by the message reduced to letters, digits,
     * space and ".,:-_", single-quoted: no outside character can end the quote or reach the
     * shell as syntax. With fThread the command runs on a detached thread.
     */
    static void Notify(const std::string& strMessage, bool fThread);

    /** The stored alert with that hash, or a null alert. Takes cs_mapAlerts. */
    static CAlert getAlertByHash(const uint256& hash);
};

#endif // TOLVA_ALERT_H
