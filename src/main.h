#ifndef TOLVA_MAIN_H
#define TOLVA_MAIN_H

/**
 * Validation-wide state: the main lock, the block index and the active chain, the block-file
 * bookkeeping, the coin-set tip and the memory pool, the proof-of-stake bookkeeping and the
 * settings that start-up fills from the options. Every object exists before main() runs.
 *
 * Unless a comment says otherwise, everything here is read and written under cs_main. The
 * settings are written by start-up before the threads that read them start and read without
 * a lock afterwards.
 */

#include "amount.h"
#include "chain.h"
#include "coins.h"
#include "netbase.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "sync.h"
#include "txmempool.h"
#include "uint256.h"
#include "warnings.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CAddress;
class CBlock;
class CBlockTreeDB;
class CCoinsView;
class CNode;
class CValidationState;
struct CDiskBlockPos;

/** Hashes block hashes by their low 64 bits: they are already uniformly distributed. */
typedef Uint256LowHasher BlockHasher;

typedef std::unordered_map<uint256, CBlockIndex*, BlockHasher> BlockMap;

//
// Locks and wake-ups
//

/** Guards the block index, the active chain, the coin-set tip and every validation step. Taken before any other lock. */
extern CCriticalSection cs_main;
/** Guards nLastBlockFile and the block-file statistics; taken inside cs_main. */
extern CCriticalSection cs_LastBlockFile;
/** Guards nBlockSequenceId. */
extern CCriticalSection cs_nBlockSequenceId;
/** Held while waiting on cvBlockChange. */
extern CWaitableCriticalSection csBestBlock;
/** Every waiter wakes when the active tip changes and when the RPC server stops. */
extern CConditionVariable cvBlockChange;
/**
 * The active tip's hash as the tip update last published it, for waiters that hold csBestBlock
 * but not cs_main. Written under cs_main and csBestBlock; read under csBestBlock.
 */
extern uint256 hashBestBlockPublished;

//
// Block index and chain
//

/** Every known header; owns its entries, each entry's phashBlock points at its own key. */
extern BlockMap mapBlockIndex;
/** The active chain. */
extern CChain chainActive;
/** The known header with the most chain work; null until the index is loaded. */
extern CBlockIndex* pindexBestHeader;
/** Entries whose data is present back to genesis and that are at least as good as the tip; the best is last. */
extern std::set<CBlockIndex*, CBlockIndexWorkComparator> setBlockIndexCandidates;
/** Stored blocks (parent -> child) waiting for an ancestor's data before their chain counts are known. */
extern std::multimap<CBlockIndex*, CBlockIndex*> mapBlocksUnlinked;
/** Next arrival number for a block whose transactions are received; under cs_nBlockSequenceId. */
extern int32_t nBlockSequenceId;
/** Entries changed since the block-tree database was last flushed. */
extern std::set<CBlockIndex*> setDirtyBlockIndex;
/** Time (seconds) of the last change of the active tip. */
extern int64_t nTimeBestReceived;

//
// Block files (under cs_LastBlockFile once the node runs)
//

/** Number of the block file being appended to. */
extern int nLastBlockFile;
/** Files whose statistics changed since the last flush. */
extern std::set<int> setDirtyFileInfo;

//
// Databases, coin set, memory pool
//

/** The block-tree database; created and deleted by start-up and shutdown. */
extern CBlockTreeDB* pblocktree;
/** The coin set of the active tip; created by start-up over the chain-state database. */
extern CCoinsViewCache* pcoinsTip;
/** Cached coin entries above which the chain state is flushed; start-up derives it from -dbcache. */
extern unsigned int nCoinCacheSize;
/** The minimum relay fee rate; start-up replaces it from -minrelaytxfee. */
extern CFeeRate minRelayTxFee;
/** The memory pool, with its own copy of minRelayTxFee as it was at program start. */
extern CTxMemPool mempool;

//
// Proof-of-stake bookkeeping
//

/** Block hash -> proof-of-stake hash, filled when a block's kernel is checked. */
extern std::unordered_map<uint256, uint256, BlockHasher> mapProofOfStake;
/** (stake outpoint, stake time) of every known proof-of-stake block. */
extern std::set<std::pair<COutPoint, unsigned int>> setStakeSeen;
/** Tip height -> time the staking loop last searched for a kernel on it. */
extern std::map<unsigned int, unsigned int> mapHashedBlocks;
/** Minimum age (seconds) of a coin before it may stake. */
extern unsigned int nStakeMinAge;
/**
 * Part of the wallet's balance kept out of staking. Start-up sets it from -reservebalance; the
 * reservebalance command changes it without any lock while the staking thread reads it, so
 * every access is whole. Nothing reads the option again: a value set by the command lasts
 * until the next start.
 */
extern std::atomic<CAmount> nReserveBalance;
/** Expected stake-modifier checksums by height. */
extern std::map<int, unsigned int> mapStakeModifierCheckpoints;

//
// Rejected blocks
//

/** Block hash -> time the block checks rejected it for a payee or lock conflict. */
extern std::map<uint256, int64_t> mapRejectedBlocks;

/**
 * The wallet's per-block steps after each accepted block: Spreadpay when either of its switches
 * is on, then dust combining when that is on. The wallet library sits above this one, so whoever
 * loads the wallet (start-up) sets this; null without a wallet.
 */
extern void (*pfnWalletBlockSteps)();

//
// Validation-side state of peers (used by the peer-message handling)
//

/** A peer's id; -1 for none. */
typedef int NodeId;

struct CNodeSignals;
struct CBlockLocator;

/** A block rejection still to be sent to the peer that sent the block. */
struct CQueuedReject {
    unsigned char chRejectCode;
    std::string strRejectReason; // at most 111 characters
    uint256 hashBlock;
};

/** One block requested from a peer and not yet received. */
struct QueuedBlock {
    uint256 hash;
    CBlockIndex* pindex;
    int64_t nTimeRequested; // microseconds
    int nValidatedBefore;   // validated blocks in flight over all peers when this one was requested
    bool fValidatedHeader;  // the header was in the index when requested
};

/** What the chain side keeps about one connected peer, from its connection to its disconnection. */
struct CNodeState {
    CService addrPeer;
    // The handshake completed on an outbound network connection.
    bool fConnected;
    int nMisbehaviorScore;
    // The score crossed -banscore; the next send pass disconnects and bans the peer.
    bool fBanPending;
    std::string strName;
    std::vector<CQueuedReject> vQueuedRejects;
    // The block with the most work the peer is known to have.
    CBlockIndex* pindexBestKnown;
    // The last announced block hash not yet usable from the index.
    uint256 hashLastUnknown;
    // The last block common to the peer's chain and this node's stored blocks.
    CBlockIndex* pindexLastCommon;
    bool fSyncRequested;
    // Since when (microseconds) the peer holds up the download window; 0 when it does not.
    int64_t nStallStartMicros;
    std::list<QueuedBlock> listInFlight;
    int nInFlight;
    bool fPreferredSource;
    // Blocks from this peer dropped because their parent was unknown, by parent hash. The
    // "getblocks" answer that fills the gap stops before the dropped block, so it is asked for
    // again once its parent has arrived. Bounded by MAX_DROPPED_BLOCKS.
    std::map<uint256, uint256> mapDroppedByParent;

    CNodeState();
};

/** Per-peer state, created when a peer connects and erased when it goes. */
extern std::map<NodeId, CNodeState> mapNodeState;
/** Block in flight -> (the peer it was requested from, its entry in that peer's listInFlight). */
extern std::map<uint256, std::pair<NodeId, std::list<QueuedBlock>::iterator>> mapBlocksInFlight;
/** The peer that delivered a block, punished if the block proves invalid; until it is connected. */
extern std::map<uint256, NodeId> mapBlockSource;
/** Peers whose initial "getblocks" went out. */
extern int nSyncStarted;
/** Peers that are preferred download sources. */
extern int nPreferredDownload;
/** In-flight entries, over all peers, whose header was known when requested. */
extern int nQueuedValidatedHeaders;

/** A snapshot of a peer's chain-side state for the peer lists. */
struct CNodeStateStats {
    int nMisbehaviorScore;
    int nSyncHeight;   // height of the best block the peer is known to have, -1 when unknown
    int nCommonHeight; // height of the last common block, -1 when unknown
    std::vector<int> vHeightInFlight;
};

/** Connects the chain side's handlers to the hub; start-up calls it before the network starts. */
void RegisterNodeSignals(CNodeSignals& nodeSignals);
/** Disconnects them; shutdown calls it after the network has stopped. */
void UnregisterNodeSignals(CNodeSignals& nodeSignals);

/**
 * Serves the peer's waiting "getdata" items, then checks the frames of its received messages and
 * handles at most one good one; bad headers and checksums are skipped. False only when a frame
 * carries another network's magic (the peer is then dropped). A handler's exception is logged,
 * answered with "reject" when the payload did not parse, and costs only that message. Message
 * thread only, with the peer's receive lock held; reached through the node signals.
 */
bool ProcessMessages(CNode* pfrom);

/**
 * Blocks queued in peers' receive queues whose signatures the script-check workers verify ahead
 * of their connection (see ProcessMessages); none without workers.
 */
size_t PeerBlocksVerifiedAhead();

/**
 * Queues a freshly received address for two peers (one when this node cannot reach its network
 * itself), picked by a keyed hash of the address, the day and the peer id, so the same peers get
 * it all day. Peers older than the address-time version are never picked. Takes cs_vNodes.
 */
void RelayAddress(const CAddress& addr, bool fReachable);

/**
 * Whether a stored block may be served to a peer: any block of the active chain, and a block off
 * it only when it was once fully valid and lies less than the reorganization depth below the tip.
 * Caller holds cs_main.
 */
bool CanServeBlock(const CBlockIndex* pindex);

/** The peer's state, or null when it is gone. Caller holds cs_main. */
CNodeState* State(NodeId nodeid);
/** Creates the peer's state (an existing one stays). Takes cs_main. */
void InitializeNode(NodeId nodeid, const CNode* pnode);
/**
 * Drops the peer's state: its blocks in flight, its orphans and its share of the counters. A
 * peer that completed the handshake outbound and never misbehaved is reported to the address
 * manager as connected. Takes cs_main.
 */
void FinalizeNode(NodeId nodeid);
/**
 * Adds to the peer's misbehaviour score; the call that takes it to -banscore (default 100) flags
 * the ban, once. Nothing for 0, a negative amount or a peer without state. Takes cs_main.
 */
void Misbehaving(NodeId nodeid, int howmuch);
/** The block is no longer in flight; nothing when it was not requested. Caller holds cs_main. */
void MarkBlockAsReceived(const uint256& hash);
/** The block is requested from the peer (and from no other). The peer must have state; caller holds cs_main. */
void MarkBlockAsInFlight(NodeId nodeid, const uint256& hash, CBlockIndex* pindex = nullptr);
/** Makes a remembered unknown announcement count once its block is in the index. Caller holds cs_main. */
void ProcessBlockAvailability(NodeId nodeid);
/** The peer announced the block. Caller holds cs_main. */
void UpdateBlockAvailability(NodeId nodeid, const uint256& hash);
/** The last block the two entries have in common; both must be set. */
CBlockIndex* LastCommonAncestor(CBlockIndex* pa, CBlockIndex* pb);
/**
 * Appends up to count blocks to request from the peer, from the download window of 1024 blocks
 * after the last block in common. When the window is held up by another peer's block in flight
 * and nothing could be chosen, staller names that peer. Caller holds cs_main.
 */
void FindNextBlocksToDownload(NodeId nodeid, unsigned int count, std::vector<CBlockIndex*>& vBlocks, NodeId& nodeStaller);
/** The peer's snapshot; false for a peer without state. Takes cs_main. */
bool GetNodeStateStats(NodeId nodeid, CNodeStateStats& stats);
/** Tells the address manager that the address is connected now. */
void AddressCurrentlyConnected(const CService& addr);
/** The active chain's height; takes cs_main by try-lock, retrying every 50 ms. */
int GetHeight();
/**
 * The first locator entry that is in the index and on the chain; the chain's genesis block when
 * none is (null for an empty chain). Caller holds cs_main.
 */
CBlockIndex* FindForkInGlobalIndex(const CChain& chain, const CBlockLocator& locator);

//
// Settings and markers
//

/** A block import runs; changes while other threads run. */
extern std::atomic<bool> fImporting;
/** The index is being rebuilt from the block files; changes while other threads run. */
extern std::atomic<bool> fReindex;
/** The transaction index is kept. */
extern bool fTxIndex;
/** Bare multisignature outputs count as standard. */
extern bool fIsBareMultisigStd;
/** Run CheckBlockIndex where blocks are accepted and the chain is activated. */
extern bool fCheckBlockIndex;
/** Threads that check a block's scripts, the connecting thread included; 0 checks inline. */
extern int nScriptCheckThreads;
/** Alert messages are processed. */
extern bool fAlerts;
/** Appended to the coinbase input script of new blocks. */
extern CScript COINBASE_FLAGS;
/** The prefix of signed messages. */
extern const std::string strMessageMagic;

//
// Block index maintenance
//

/**
 * The consistency walk over the whole block tree, only when fCheckBlockIndex is set. Takes
 * cs_main. A broken invariant is logged and ends the process with a failure status.
 */
void CheckBlockIndex();

/**
 * Forgets the whole in-memory block index before it is loaded again: the active chain, the
 * candidate set, the best-header and best-invalid pointers, the fork warnings' entries, the
 * unlinked map, the dirty set, the block-file bookkeeping and the stake bookkeeping, then
 * frees every entry. No pointer to an old entry may be used afterwards. Takes cs_main.
 */
void UnloadBlockIndex();

/**
 * Drops the candidates that rank below the active tip from the front of the set. The tip itself
 * (or a better candidate being worked towards) stays. Caller holds cs_main.
 */
void PruneBlockIndexCandidates();

//
// Storing received blocks in the block index (callers hold cs_main)
//

/**
 * The entry of the block: the known one, else a new one linked to its parent (when known) with
 * its chain work, stake entropy bit, proof-of-stake hash and stake modifier, and BLOCK_VALID_LINKED.
 * Stake bookkeeping failures are logged only.
 */
CBlockIndex* AddToBlockIndex(const CBlock& block);

/**
 * Records that the block's data is stored at pos and raises it to BLOCK_VALID_TRANSACTIONS. When
 * its parent's chain is complete, it and every stored descendant waiting for it get their chain
 * counts and arrival numbers and may become candidates; otherwise it waits for its parent in
 * mapBlocksUnlinked. Always true.
 */
bool ReceivedBlockTransactions(const CBlock& block, CValidationState& state, CBlockIndex* pindexNew,
                               const CDiskBlockPos& pos);

/**
 * Checks a header against its parent and adds it to the index; *ppindex (when given) receives
 * the entry whenever the header is known or accepted. A known failed header reports "duplicate".
 */
bool AcceptBlockHeader(const CBlock& block, CValidationState& state, CBlockIndex** ppindex);

/**
 * Checks the work and the header against the parent, runs the full checks in context and writes
 * the block to its file (at *dbp when it is already on disk). *ppindex receives the entry once
 * the header is accepted. A block stored before is accepted without being written again; one
 * that fails its checks is marked failed (unless the failure may be corruption).
 */
bool AcceptBlock(CBlock& block, CValidationState& state, CBlockIndex** ppindex, CDiskBlockPos* dbp);

//
// Processing new blocks and choosing the best chain
//

/**
 * The entry point of every block: from a peer (pfrom), the own miner, commands or the import
 * (dbp: the block's position when it is already in a block file). Checks, stores and activates
 * it, then runs the services' per-block steps. A block that turns out invalid when connected
 * does not make this fail. Takes cs_main by try-lock; the caller must not hold it.
 */
bool ProcessNewBlock(CValidationState& state, CNode* pfrom, CBlock* pblock, CDiskBlockPos* dbp = nullptr);

/**
 * Makes the valid chain with the most work the active chain, connecting at most 32 blocks and
 * releasing cs_main after each step. pblock, when it is the block to connect, saves reading it
 * back. False only on a system error.
 */
bool ActivateBestChain(CValidationState& state, CBlock* pblock = nullptr);

/** Marks the block failed and disconnects it and its descendants from the active chain. Caller holds cs_main. */
bool InvalidateBlock(CValidationState& state, CBlockIndex* pindex);

/** Clears the failure marks of the block, its descendants and its ancestors. Always true; caller holds cs_main. */
bool ReconsiderBlock(CValidationState& state, CBlockIndex* pindex);

//
// Loading, verifying and importing the chain
//

/**
 * Builds the index and the chain state beside it from the databases; repairs the last block
 * written before an unclean stop. False when the records cannot be loaded, a block file is
 * missing or the repair fails (start-up then offers a rebuild). Takes no lock.
 */
bool LoadBlockIndexDB();

/** Nothing while reindexing (true); otherwise LoadBlockIndexDB(). */
bool LoadBlockIndex();

/** Writes and activates the genesis block on an empty database; true when the chain has one. Takes cs_main. */
bool InitBlockIndex();

/** Checks the last blocks of the active chain at start-up and on command; changes nothing. */
class CVerifyDB
{
public:
    CVerifyDB();
    ~CVerifyDB();
    CVerifyDB(const CVerifyDB&) = delete;
    CVerifyDB& operator=(const CVerifyDB&) = delete;
    /**
     * Level 0 reads the last nCheckDepth blocks (all of them for 0 or less), 1 checks them, 2 reads
     * their undo data, 3 disconnects them on a scratch cache, 4 connects them again. True when
     * nothing is wrong or shutdown was requested. Takes cs_main.
     */
    bool VerifyDB(CCoinsView* coinsview, int nCheckLevel, int nCheckDepth);
};

/**
 * Imports every block record found in the file (taken over and closed), skipping garbage between
 * records. With dbp (reindex of an own block file) children met before their parents are
 * remembered and processed after them. True when at least one block was accepted. Takes no lock.
 */
bool LoadExternalBlockFile(FILE* fileIn, CDiskBlockPos* dbp = nullptr);

//
// Serving peers' requests and the periodic send pass
//

class CInv;

/**
 * Whether this node already holds the object an inventory item names: a transaction in the
 * pool, among the orphans or with unspent outputs in the tip's coins; a block in the index; a
 * service item in its service's store (an announced-again masternode or budget item counts
 * towards the masternode data sync). Kinds that are never requested count as held. Caller holds
 * cs_main.
 */
bool AlreadyHave(const CInv& inv);

/**
 * Answers the peer's queued requests (vRecvGetData) in order: blocks and filtered blocks from the
 * block files, at most one per call; transactions from the relay map or the pool; service items
 * from their services' stores. Stops early, leaving the rest queued, while the peer's send buffer
 * is full. Known items that nobody holds go back in one "notfound". Takes cs_main; message
 * thread.
 */
void ProcessGetData(CNode* pfrom);

/**
 * The periodic traffic to one peer, called by the message thread for every peer on each pass
 * with the peer's send lock held; fSendTrickle is set for one random peer per pass and for the
 * whitelisted ones. Sends a due ping, then, only when cs_main is free: advertises the own address
 * daily, flushes queued addresses (trickle passes) and inventory, applies a pending ban, sends
 * queued block rejections, asks for the initial "getblocks", marks a peer that stalls the block
 * download or lets a requested block time out for disconnection, and requests the next blocks
 * and the items scheduled with CNode::AskFor. False when cs_main was busy and the rest waits for
 * a later pass (the handler then comes back soon instead of idling); true otherwise.
 */
bool SendMessages(CNode* pto, bool fSendTrickle);

#endif // TOLVA_MAIN_H
