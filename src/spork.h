#ifndef TOLVA_SPORK_H
#define TOLVA_SPORK_H

/**
 * Network-wide switches and values. A switch is on when its value, read as a Unix time, lies in
 * the past. Until a signed message for an id has been accepted its built-in default applies.
 *
 * Messages are signed with the network's spork key, the newest per id wins, and every accepted
 * one is relayed and served to peers. Nothing is saved: a restarted node asks its peers
 * ("getsporks") and uses the defaults meanwhile. The maps are guarded by cs_mapSporks.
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

    /**
     * The key of mapSporks and the inventory hash: the Quark hash of nID, four zero bytes,
     * nValue and nSignTime (24 bytes, little-endian). The signature is not covered.
     */
    uint256 GetHash() const;
    /** The text the spork key signs: the three numbers in decimal, back to back. */
    std::string GetSignatureMessage() const;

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

/** Guards mapSporks and mapSporksActive; ordered after cs_main. */
extern CCriticalSection cs_mapSporks;
/** Every accepted message by its hash; served to peers that ask for it. Never shrinks (one entry per accepted signed message). */
extern std::map<uint256, CSporkMessage> mapSporks;
/** The newest accepted message per spork id. */
extern std::map<int, CSporkMessage> mapSporksActive;

/**
 * The current value of a spork: the newest accepted message's (any id, -1 included), else the
 * built-in default; -1, with a log line, for an id with neither.
 */
int64_t GetSporkValue(int nSporkID);

/**
 * Whether the spork's value is a Unix time earlier than now. A value of -1, and an id with
 * neither a message nor a default, count as 2099-01-01, so as off.
 */
bool IsSporkActive(int nSporkID);

/**
 * The action of a newly accepted spork: SPORK_11_RESET_BUDGET with value 1 clears the budget,
 * SPORK_12_RECONSIDER_BLOCKS with a positive value reprocesses that many blocks. Other ids and
 * values do nothing. The caller holds no lock (the actions take cs_main and the budget's).
 */
void ExecuteSpork(int nSporkID, int nValue);

/**
 * Reconsiders the blocks rejected within the last nBlocks * 300 seconds (a payee or lock this
 * node lacked may have arrived since), takes nBlocks + 1 blocks off the tip and activates the
 * best chain again. The replay is bounded: never past the block after genesis and never more
 * than MAX_REPROCESS_BLOCKS, whatever a spork asks. Takes cs_main itself; the caller must not hold it.
 */
void ReprocessBlocks(int nBlocks);
/** The deepest replay ReprocessBlocks makes. */
static const int MAX_REPROCESS_BLOCKS = 100;

/**
 * Handles "spork" (a signed message: checked, stored when newer, relayed and executed; a bad
 * signature costs the sender 100) and "getsporks" (every newest message, in id order). Other
 * commands and, in lite mode, every command are ignored. Message-handling thread; takes
 * cs_main briefly, then cs_mapSporks.
 */
void ProcessSpork(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

/**
 * The spork signer of this node and the checks against the network's spork key. The signer
 * key is parsed once (SetPrivKey, at start-up before the network runs) and kept only in locked
 * memory; afterwards the object is read-only, so any thread may sign and check.
 */
class CSporkManager
{
public:
    CSporkManager() {}
    CSporkManager(const CSporkManager&) = delete;
    CSporkManager& operator=(const CSporkManager&) = delete;

    /**
     * Takes the key (as a private-key text), signs a test message with it and checks that
     * against the network's spork key; true only when it verifies. A key that parses is kept
     * either way (start-up stops on false). The caller wipes its copy of the text.
     */
    bool SetPrivKey(const std::string& strPrivKey);
    bool HaveKey() const { return keySigner.IsValid(); }

    /** Signs spork with the signer key and verifies the result; false, logged, without a usable key. */
    bool Sign(CSporkMessage& spork) const;
    /** Whether spork's signature verifies against the network's spork key (none on the test network). */
    bool CheckSignature(const CSporkMessage& spork) const;
    /** Issues a new message for the id signed now: signed, relayed and stored; false when signing failed. Not executed. */
    bool UpdateSpork(int nSporkID, int64_t nValue);
    /** Announces the message (inventory type "spork") to every peer. */
    void Relay(const CSporkMessage& spork) const;

    /** The id of an exact name of the table; -1 for any other text. */
    static int GetSporkIDByName(const std::string& strName);
    /** The name of an id of the table; "Unknown" for any other id. */
    static std::string GetSporkNameByID(int nSporkID);

private:
    CKey keySigner;
};

extern CSporkManager sporkManager;

#endif // TOLVA_SPORK_H
