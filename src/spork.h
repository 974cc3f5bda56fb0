#ifndef TOLVA_SPORK_H
#define TOLVA_SPORK_H

/**
 * Network-wide switches and values. A switch is on when its value, read as a Unix time, lies in
 * the past. Until a signed message for an id has been accepted its built-in default applies.
 *
 * This holds only the query side and the table of the newest message per id; receiving,
 * checking and relaying spork messages come with the masternode network. The map is guarded by
 * cs_mapSporks.
 */

#include "serialize.h"
#include "key.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDataStream;
class CNode;

static const int SPORK_2_FLASHLOCK = 10001;
static const int SPORK_3_FLASHLOCK_BLOCK_FILTERING = 10002;
static const int SPORK_5_MAX_VALUE = 10004;
static const int SPORK_7_MASTERNODE_SCANNING = 10006;
static const int SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT = 10007;
static const int SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT = 10008;
static const int SPORK_10_MASTERNODE_PAY_UPDATED_NODES = 10009;
static const int SPORK_11_RESET_BUDGET = 10010;
static const int SPORK_12_RECONSIDER_BLOCKS = 10011;
static const int SPORK_13_ENABLE_SUPERBLOCKS = 10012;
static const int SPORK_14_NEW_PROTOCOL_ENFORCEMENT = 10013;
static const int SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2 = 10014;
static const int SPORK_16_MN_WINNER_MINIMUM_AGE = 10015;

static const int64_t SPORK_2_FLASHLOCK_DEFAULT = 978307200;                 // 2001-01-01: on
static const int64_t SPORK_3_FLASHLOCK_BLOCK_FILTERING_DEFAULT = 1424217600; // 2015-02-18: on
static const int64_t SPORK_5_MAX_VALUE_DEFAULT = 1000;                       // whole coins
static const int64_t SPORK_7_MASTERNODE_SCANNING_DEFAULT = 4070908800;       // 2099-01-01: off
static const int64_t SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT_DEFAULT = 4070908800;
static const int64_t SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT_DEFAULT = 4070908800;
static const int64_t SPORK_10_MASTERNODE_PAY_UPDATED_NODES_DEFAULT = 4070908800;
static const int64_t SPORK_11_RESET_BUDGET_DEFAULT = 0;
static const int64_t SPORK_12_RECONSIDER_BLOCKS_DEFAULT = 0;
static const int64_t SPORK_13_ENABLE_SUPERBLOCKS_DEFAULT = 4070908800;
static const int64_t SPORK_14_NEW_PROTOCOL_ENFORCEMENT_DEFAULT = 4070908800;
static const int64_t SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2_DEFAULT = 1530295200; // 2018-06-29 18:00: on
static const int64_t SPORK_16_MN_WINNER_MINIMUM_AGE_DEFAULT = 1500;

/** One signed spork message. */
class CSporkMessage
{
public:
    int32_t nID;
    int64_t nValue;
    int64_t nSignTime;
    std::vector<unsigned char> vchSig;

    CSporkMessage() : nID(0), nValue(0), nSignTime(0) {}
    CSporkMessage(int32_t nIDIn, int64_t nValueIn, int64_t nSignTimeIn)
        : nID(nIDIn), nValue(nValueIn), nSignTime(nSignTimeIn) {}

    ADD_SERIALIZE_METHODS;

    // The "spork" form.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nID);
        READWRITE(nValue);
        READWRITE(nSignTime);
        READWRITE(vchSig);
    }
};

/** Guards mapSporks and mapSporksActive. */
extern CCriticalSection cs_mapSporks;
/** Every accepted message by its hash; served to peers that ask for it. */
extern std::map<uint256, CSporkMessage> mapSporks;
/** The newest accepted message per spork id. */
extern std::map<int, CSporkMessage> mapSporksActive;

/** The current value of a spork: the newest accepted message's, else its default; -1 for an unknown id. */
int64_t GetSporkValue(int nSporkID);

/** Whether the spork's value is a Unix time earlier than now; unknown ids are off. */
bool IsSporkActive(int nSporkID);

/**
 * Reconsiders the blocks rejected within the last nBlocks * 300 seconds (a payee or lock this
 * node lacked may have arrived since), takes nBlocks + 1 blocks off the tip and activates the
 * best chain again. Takes cs_main itself; the caller must not hold it.
 */
void ReprocessBlocks(int nBlocks);

/** Handles the spork messages among those the core protocol does not know; none yet. */
void ProcessSpork(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

/**
 * The spork signer of this node. Still thin: it only checks and keeps the signing key; sporks
 * are not signed or relayed yet.
 */
class CSporkManager
{
public:
    CSporkManager() {}
    CSporkManager(const CSporkManager&) = delete;
    CSporkManager& operator=(const CSporkManager&) = delete;

    /**
     * Takes the key (as a private-key text), signs a test message with it and keeps it when the
     * signature verifies against the network's spork key. Only the parsed key is kept, in locked
     * memory; the caller wipes its copy of the text.
     */
    bool SetPrivKey(const std::string& strPrivKey);
    bool HaveKey() const { return key.IsValid(); }

private:
    CKey key;
};

extern CSporkManager sporkManager;

#endif // TOLVA_SPORK_H
