/*
 * Stores signed network switches, answers queries about them and acts on new ones. A "spork"
 * message passes a sign-time test, a signature check and a second sign-time test before it enters
 * both maps, is announced and is executed. Queries look in mapSporksActive first and fall back to
 * the defaults in vSporkTable. A node with the signer key issues its own messages through
 * UpdateSpork, which needs SetPrivKey to have succeeded first. cs_mapSporks guards both maps and
 * is held just for the map accesses, never during signature checks or execution.
 */
#include "spork.h"

#include "base58.h"
#include "chainparams.h"
#include "connectblock.h"
#include "crypto/common.h"
#include "crypto/quark.h"
#include "hash.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-budget.h"
#include "net.h"
#include "protocol.h"
#include "streams.h"
#include "util.h"
#include "utiltime.h"
#include "utilstrencodings.h"
#include "validationstate.h"
#include "veilmix.h"

#include <algorithm>

CCriticalSection cs_mapSporks;
std::map<uint256, CSporkMessage> mapSporks;
std::map<int, CSporkMessage> mapSporksActive;

namespace {

// What a value of -1, or an unknown spork, counts as: 2099-01-01, off.
const int64_t SPORK_OFF_TIME = 4070908800;

struct SporkDefinition {
    int nID;
    const char* pszName;
    int64_t nDefault;
};

// One row per built-in id, serving both the default values and the conversions between name and
// id. An id without a row has no default and reads as "Unknown", yet an accepted message can still
// give it a value.
const SporkDefinition vSporkTable[] = {
    {SPORK_2_FLASHLOCK, "SPORK_2_FLASHLOCK", SPORK_2_FLASHLOCK_DEFAULT},
    {SPORK_3_FLASHLOCK_BLOCK_FILTERING, "SPORK_3_FLASHLOCK_BLOCK_FILTERING", SPORK_3_FLASHLOCK_BLOCK_FILTERING_DEFAULT},
    {SPORK_5_MAX_VALUE, "SPORK_5_MAX_VALUE", SPORK_5_MAX_VALUE_DEFAULT},
    {SPORK_7_MASTERNODE_SCANNING, "SPORK_7_MASTERNODE_SCANNING", SPORK_7_MASTERNODE_SCANNING_DEFAULT},
    {SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT",
     SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT_DEFAULT},
    {SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, "SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT",
     SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT_DEFAULT},
    {SPORK_10_MASTERNODE_PAY_UPDATED_NODES, "SPORK_10_MASTERNODE_PAY_UPDATED_NODES",
     SPORK_10_MASTERNODE_PAY_UPDATED_NODES_DEFAULT},
    {SPORK_11_RESET_BUDGET, "SPORK_11_RESET_BUDGET", SPORK_11_RESET_BUDGET_DEFAULT},
    {SPORK_12_RECONSIDER_BLOCKS, "SPORK_12_RECONSIDER_BLOCKS", SPORK_12_RECONSIDER_BLOCKS_DEFAULT},
    {SPORK_13_ENABLE_SUPERBLOCKS, "SPORK_13_ENABLE_SUPERBLOCKS", SPORK_13_ENABLE_SUPERBLOCKS_DEFAULT},
    {SPORK_14_NEW_PROTOCOL_ENFORCEMENT, "SPORK_14_NEW_PROTOCOL_ENFORCEMENT", SPORK_14_NEW_PROTOCOL_ENFORCEMENT_DEFAULT},
    {SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2, "SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2",
     SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2_DEFAULT},
    {SPORK_16_MN_WINNER_MINIMUM_AGE, "SPORK_16_MN_WINNER_MINIMUM_AGE", SPORK_16_MN_WINNER_MINIMUM_AGE_DEFAULT},
};

const SporkDefinition* FindSpork(int nSporkID)
{
    for (const SporkDefinition& def : vSporkTable)
        if (def.nID == nSporkID) return &def;
    return nullptr;
}

/** The value of the newest message for the id, or of its default; false when there is neither. */
bool LookupSporkValue(int nSporkID, int64_t& nValue)
{
    {
        LOCK(cs_mapSporks);
        std::map<int, CSporkMessage>::const_iterator it = mapSporksActive.find(nSporkID);
        // An accepted message wins even when its value is -1 or 0, so a default cannot show
        // through once a message is stored.
        if (it != mapSporksActive.end()) {
            nValue = it->second.nValue;
            return true;
        }
    }
    const SporkDefinition* pdef = FindSpork(nSporkID);
    if (pdef == nullptr) {
        LogPeerPrintf("spork", "GetSpork::Unknown Spork %d\n", nSporkID);
        return false;
    }
    nValue = pdef->nDefault;
    return true;
}

} // namespace

uint256 CSporkMessage::GetHash() const
{
    // The zero initializer matters: bytes 4 to 7 are never written below, and leftover stack
    // contents there would give the same message a different hash on each node.
    unsigned char buf[24] = {};
    WriteLE32(buf, (uint32_t)nID);
    WriteLE64(buf + 8, (uint64_t)nValue);
    WriteLE64(buf + 16, (uint64_t)nSignTime);
    return HashQuark(buf, buf + sizeof(buf));
}

std::string CSporkMessage::GetSignatureMessage() const
{
    // Id 10001, value 0 and time 1500000000 give "1000101500000000". Signer and verifier both
    // build the text here, so a change to it invalidates existing signatures.
    return std::to_string(nID) + std::to_string(nValue) + std::to_string(nSignTime);
}

int64_t GetSporkValue(int nSporkID)
{
    int64_t nValue;
    if (!LookupSporkValue(nSporkID, nValue)) return -1;
    return nValue;
}

bool IsSporkActive(int nSporkID)
{
    int64_t nValue;
    // Without this replacement -1 would compare as earlier than now and switch the spork on. It
    // also gives nValue a value when the lookup failed and left it unset.
    if (!LookupSporkValue(nSporkID, nValue) || nValue == -1) nValue = SPORK_OFF_TIME;
    // Small values count as on: a default of 0 or 1500 is far in the past when read as a time.
    return nValue < GetTime();
}

void ExecuteSpork(int nSporkID, int nValue)
{
    if (nSporkID == SPORK_11_RESET_BUDGET && nValue == 1) {
        budget.Clear();
    } else if (nSporkID == SPORK_12_RECONSIDER_BLOCKS && nValue > 0) {
        LogPrintf("Spork::ExecuteSpork -- Reconsider Last %d Blocks\n", nValue);
        ReprocessBlocks(nValue);
    }
}

void ReprocessBlocks(int nBlocks)
{
    {
        LOCK(cs_main);
        // Each block counts as 300 seconds, so 12 blocks reach back 3600 seconds. The cast widens
        // the product to 64 bits before a large nBlocks could overflow int.
        const int64_t nSince = GetTime() - (int64_t)nBlocks * 300;
        for (const std::pair<const uint256, int64_t>& rejected : mapRejectedBlocks) {
            if (rejected.second <= nSince)
                continue;
            BlockMap::iterator mi = mapBlockIndex.find(rejected.first);
            // A rejected hash may have no index entry; using find rather than operator[] keeps the
            // lookup from inserting a null one.
            if (mi == mapBlockIndex.end() || mi->second == nullptr)
                continue;
            LogPrintf("ReprocessBlocks - %s\n", rejected.first.ToString());
            CValidationState state;
            ReconsiderBlock(state, mi->second);
        }
    }

    {
        LOCK(cs_main);
        // nBlocks + 1 blocks come off the tip. A signed spork may ask for any number; the replay
        // stops short of genesis and at a depth that re-validation finishes in reasonable time.
        const int nTipHeight = chainActive.Height();
        // At tip height 50 a request for 200 is cut to 49; at height 5000 it is cut to 100.
        const int nMax = std::min(MAX_REPROCESS_BLOCKS, nTipHeight - 1);
        int nReplay = nBlocks;
        if (nReplay > nMax) {
            LogPrintf("ReprocessBlocks - %d blocks asked, replaying %d (tip height %d)\n", nBlocks, std::max(nMax, 0),
                      nTipHeight);
            nReplay = nMax;
        }
        // With the tip at genesis nMax is -1, so nothing is disconnected.
        if (nReplay >= 0)
            DisconnectBlocksAndReprocess(nReplay);
    }

    // Runs after cs_main is released, and also when the replay was skipped, so that reconsidered
    // blocks still get their chance to join the best chain.
    CValidationState state;
    ActivateBestChain(state);
}

void ProcessSpork(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    if (fLiteMode) return;

    if (strCommand == "spork") {
        CSporkMessage spork;
        vRecv >> spork;

        int nTipHeight;
        {
            LOCK(cs_main);
            // Before the chain has a tip the message is dropped without penalty to the sender.
            if (chainActive.Tip() == nullptr) return;
            nTipHeight = chainActive.Height();
        }

        const uint256 hash = spork.GetHash();
        {
            LOCK(cs_mapSporks);
            std::map<int, CSporkMessage>::const_iterator it = mapSporksActive.find(spork.nID);
            if (it != mapSporksActive.end()) {
                // Equality counts as seen: with a stored time of 1000, a message signed at 1000
                // stops here and one signed at 1001 goes on. Copies arriving from several peers
                // thus end before the signature check and are not relayed again.
                if (it->second.nSignTime >= spork.nSignTime) {
                    if (fDebug) LogPrintf("spork - seen %s block %d \n", hash.ToString(), nTipHeight);
                    return;
                }
                if (fDebug) LogPrintf("spork - got updated spork %s block %d \n", hash.ToString(), nTipHeight);
            }
        }

        LogPrintf("spork - new %s ID %d Time %d bestHeight %d\n", hash.ToString(), spork.nID, spork.nValue, nTipHeight);

        if (!sporkManager.CheckSignature(spork)) {
            LogPeerPrintf("spork", "spork - invalid signature\n");
            Misbehaving(pfrom->GetId(), 100);
            return;
        }

        {
            LOCK(cs_mapSporks);
            // Another peer may have delivered a newer one while the signature was checked.
            std::map<int, CSporkMessage>::const_iterator it = mapSporksActive.find(spork.nID);
            if (it != mapSporksActive.end() && it->second.nSignTime >= spork.nSignTime) return;
            // The replaced message stays in mapSporks under its own hash, while mapSporksActive
            // keeps just the newest for the id.
            mapSporks[hash] = spork;
            mapSporksActive[spork.nID] = spork;
        }
        // Both calls come after cs_mapSporks is released, because the spork's action may take
        // cs_main, which has to be locked before cs_mapSporks.
        sporkManager.Relay(spork);
        ExecuteSpork(spork.nID, (int)spork.nValue);
    } else if (strCommand == "getsporks") {
        // The messages are copied out so that sending to the peer happens without holding the
        // lock.
        std::vector<CSporkMessage> vSporks;
        {
            LOCK(cs_mapSporks);
            for (const std::pair<const int, CSporkMessage>& item : mapSporksActive)
                vSporks.push_back(item.second);
        }
        for (const CSporkMessage& spork : vSporks)
            pfrom->PushMessage("spork", spork);
    }
}

CSporkManager sporkManager;

bool CSporkManager::SetPrivKey(const std::string& strPrivKey)
{
    CKey key;
    CPubKey pubkey;
    if (!VeilmixSigner.GetKeysFromSecret(strPrivKey, key, pubkey)) return false;
    // The key must be stored before the test, since Sign reads keySigner.
    keySigner = key;

    CSporkMessage msg(0, 0, 0);
    // Sign proves only that the key works with its own public key; CheckSignature proves that it
    // is the network's spork key.
    if (!Sign(msg) || !CheckSignature(msg)) return false;

    LogPrintf("CSporkManager::SetPrivKey - Successfully initialized as spork signer\n");
    return true;
}

bool CSporkManager::Sign(CSporkMessage& spork) const
{
    if (!keySigner.IsValid()) {
        LogPrintf("CSporkManager::Sign - the spork signer key is invalid: %s\n", _("Invalid private key."));
        return false;
    }
    const std::string strMessage = spork.GetSignatureMessage();
    std::string strError;
    if (!VeilmixSigner.SignMessage(strMessage, strError, spork.vchSig, keySigner)) {
        LogPrintf("CSporkManager::Sign - signing failed: %s\n", strError);
        return false;
    }
    // Checks against the signer's own public key, so a faulty signature is caught before it is
    // announced.
    if (!VeilmixSigner.VerifyMessage(keySigner.GetPubKey(), spork.vchSig, strMessage, strError)) {
        LogPrintf("CSporkManager::Sign - verifying the new signature failed: %s\n", strError);
        return false;
    }
    return true;
}

bool CSporkManager::CheckSignature(const CSporkMessage& spork) const
{
    const CPubKey pubkey(ParseHex(Params().SporkKey()));
    std::string strError;
    return VeilmixSigner.VerifyMessage(pubkey, spork.vchSig, spork.GetSignatureMessage(), strError);
}

bool CSporkManager::UpdateSpork(int nSporkID, int64_t nValue)
{
    // The present time becomes the sign time. Peers accept the message only if it is later than
    // that of the one they hold for this id.
    CSporkMessage spork(nSporkID, nValue, GetTime());
    // A signing failure returns before anything is announced or either map changes.
    if (!Sign(spork)) return false;
    Relay(spork);
    LOCK(cs_mapSporks);
    mapSporks[spork.GetHash()] = spork;
    mapSporksActive[nSporkID] = spork;
    return true;
}

void CSporkManager::Relay(const CSporkMessage& spork) const
{
    // Only the type and hash are announced here, not the message itself.
    RelayInv(CInv(MSG_SPORK, spork.GetHash()));
}

int CSporkManager::GetSporkIDByName(const std::string& strName)
{
    // The comparison is by content and case-sensitive, and -1 cannot be mistaken for an id in the
    // table, as those are all positive.
    for (const SporkDefinition& def : vSporkTable)
        if (strName == def.pszName) return def.nID;
    return -1;
}

std::string CSporkManager::GetSporkNameByID(int nSporkID)
{
    const SporkDefinition* pdef = FindSpork(nSporkID);
    return pdef ? pdef->pszName : "Unknown";
}
