#include "spork.h"

#include "base58.h"
#include "chainparams.h"
#include "connectblock.h"
#include "hash.h"
#include "main.h"
#include "util.h"
#include "utiltime.h"
#include "utilstrencodings.h"
#include "validationstate.h"

CCriticalSection cs_mapSporks;
std::map<uint256, CSporkMessage> mapSporks;
std::map<int, CSporkMessage> mapSporksActive;

static int64_t GetSporkDefault(int nSporkID)
{
    switch (nSporkID) {
    case SPORK_2_FLASHLOCK: return SPORK_2_FLASHLOCK_DEFAULT;
    case SPORK_3_FLASHLOCK_BLOCK_FILTERING: return SPORK_3_FLASHLOCK_BLOCK_FILTERING_DEFAULT;
    case SPORK_5_MAX_VALUE: return SPORK_5_MAX_VALUE_DEFAULT;
    case SPORK_7_MASTERNODE_SCANNING: return SPORK_7_MASTERNODE_SCANNING_DEFAULT;
    case SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT: return SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT_DEFAULT;
    case SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT: return SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT_DEFAULT;
    case SPORK_10_MASTERNODE_PAY_UPDATED_NODES: return SPORK_10_MASTERNODE_PAY_UPDATED_NODES_DEFAULT;
    case SPORK_11_RESET_BUDGET: return SPORK_11_RESET_BUDGET_DEFAULT;
    case SPORK_12_RECONSIDER_BLOCKS: return SPORK_12_RECONSIDER_BLOCKS_DEFAULT;
    case SPORK_13_ENABLE_SUPERBLOCKS: return SPORK_13_ENABLE_SUPERBLOCKS_DEFAULT;
    case SPORK_14_NEW_PROTOCOL_ENFORCEMENT: return SPORK_14_NEW_PROTOCOL_ENFORCEMENT_DEFAULT;
    case SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2: return SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2_DEFAULT;
    case SPORK_16_MN_WINNER_MINIMUM_AGE: return SPORK_16_MN_WINNER_MINIMUM_AGE_DEFAULT;
    default: return -1;
    }
}

int64_t GetSporkValue(int nSporkID)
{
    const int64_t nDefault = GetSporkDefault(nSporkID);
    if (nDefault == -1)
        return -1;
    {
        LOCK(cs_mapSporks);
        auto it = mapSporksActive.find(nSporkID);
        if (it != mapSporksActive.end())
            return it->second.nValue;
    }
    return nDefault;
}

bool IsSporkActive(int nSporkID)
{
    if (GetSporkDefault(nSporkID) == -1)
        return false;
    return GetSporkValue(nSporkID) < GetTime();
}

void ReprocessBlocks(int nBlocks)
{
    {
        LOCK(cs_main);
        const int64_t nSince = GetTime() - (int64_t)nBlocks * 300;
        for (const std::pair<const uint256, int64_t>& rejected : mapRejectedBlocks) {
            if (rejected.second <= nSince)
                continue;
            BlockMap::iterator mi = mapBlockIndex.find(rejected.first);
            if (mi == mapBlockIndex.end() || mi->second == nullptr)
                continue;
            LogPrintf("ReprocessBlocks - %s\n", rejected.first.ToString());
            CValidationState state;
            ReconsiderBlock(state, mi->second);
        }
    }

    {
        LOCK(cs_main);
        DisconnectBlocksAndReprocess(nBlocks);
    }

    CValidationState state;
    ActivateBestChain(state);
}

void ProcessSpork(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}

CSporkManager sporkManager;

bool CSporkManager::SetPrivKey(const std::string& strPrivKey)
{
    CNorvaneSecret secret;
    if (!secret.SetString(strPrivKey)) return false;
    CKey keyNew = secret.GetKey();
    if (!keyNew.IsValid()) return false;

    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic << std::string("spork signer test");
    const uint256 hash = ss.GetHash();
    std::vector<unsigned char> vchSig;
    CPubKey pubkeyRecovered;
    if (!keyNew.SignCompact(hash, vchSig) || !pubkeyRecovered.RecoverCompact(hash, vchSig)) return false;
    if (pubkeyRecovered != CPubKey(ParseHex(Params().SporkKey()))) return false;

    key = keyNew;
    LogPrintf("CSporkManager::SetPrivKey - Successfully initialized as spork signer\n");
    return true;
}
