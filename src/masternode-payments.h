#ifndef TOLVA_MASTERNODE_PAYMENTS_H
#define TOLVA_MASTERNODE_PAYMENTS_H

/**
 * Masternode payment votes and the block-payee rules. The free functions are what block checks,
 * block connection and block creation call; they read the chain tip (callers hold cs_main),
 * the sporks, the budget and the payment votes as they are at that moment.
 *
 * The vote store itself (tallies, voting, relay, the cache file) comes with the masternode
 * network; until it is filled no height has a tally, so no payee is required of a received
 * block and block creation finds no masternode to pay.
 */

#include "amount.h"
#include "masternodeman.h"
#include "script/script.h"
#include "serialize.h"
#include "sync.h"

#include <map>
#include <string>
#include <vector>

class CBlock;
class CDataStream;
class CMasternode;
class CMutableTransaction;
class CNode;
class CTransaction;

/** Guards the payee lists of every tally; ordered after cs_mapMasternodeBlocks. */
extern CCriticalSection cs_vecPayments;

/** One payee of one block height and the votes it has. */
class CMasternodePayee
{
public:
    CScript payeeScript;
    int nVoteCount;

    CMasternodePayee() : nVoteCount(0) {}
    CMasternodePayee(const CScript& payee, int nVotesIn) : payeeScript(payee), nVoteCount(nVotesIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(payeeScript);
        READWRITE(nVoteCount);
    }
};

/** The tally of one block height: its payees in the order first voted for. */
class CMasternodeBlockPayees
{
public:
    int nBlockHeight;
    std::vector<CMasternodePayee> vecPayments;

    CMasternodeBlockPayees() : nBlockHeight(0) {}
    explicit CMasternodeBlockPayees(int nBlockHeightIn) : nBlockHeight(nBlockHeightIn) {}

    /** Adds nIncrement votes to the payee with that script, or appends it with them. Takes cs_vecPayments. */
    void AddPayee(const CScript& payeeIn, int nIncrement);
    /** Whether a payee with that script holds at least nVotesRequired votes. Takes cs_vecPayments. */
    bool HasPayeeWithVotes(const CScript& payeeIn, int nVotesRequired) const;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nBlockHeight);
        READWRITE(vecPayments);
    }
};

class CMasternodePayments
{
public:
    mutable CCriticalSection cs_mapMasternodeBlocks;
    /** The tallies by height; guarded by cs_mapMasternodeBlocks. */
    std::map<int, CMasternodeBlockPayees> mapMasternodeBlocks;

    CMasternodePayments() {}
    CMasternodePayments(const CMasternodePayments&) = delete;
    CMasternodePayments& operator=(const CMasternodePayments&) = delete;

    /** The leading payee of nBlockHeight's tally; false when the height has none. */
    bool GetBlockPayee(int nBlockHeight, CScript& payee) const;
    /**
     * Whether mn is the leading payee of a tally from the tip up to 8 blocks above it, skipping
     * nNotBlockHeight. False without a tip or while cs_main is busy (the queue asks again).
     */
    bool IsScheduled(const CMasternode& mn, int nNotBlockHeight) const;
    /** Whether txNew pays the payees nBlockHeight's tally requires; true for a height without tally. */
    bool IsTransactionValid(const CTransaction& txNew, int nBlockHeight);
    /**
     * Appends the masternode and developer outputs for the height after the tip to txNew, the
     * coin stake (fProofOfStake) or the work coinbase; nothing without a tip or without a
     * masternode to pay. nFees is not used.
     */
    void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake);
    /** Votes, as a masternode in the top ranks, for nBlockHeight's payee; false when it did not vote. */
    bool ProcessBlock(int nBlockHeight);
    /**
     * Whether the store of payment votes seen holds the vote with this hash; when it does and pss
     * is given, the vote is written to *pss in its "mnw" form. Takes the store's lock. False
     * while no vote is stored.
     */
    bool GetSeenVote(const uint256& hash, CDataStream* pss) const;
    /** Handles the payment-vote messages among those the core protocol does not know; none yet. */
    void ProcessMessageMasternodePayments(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);
    /** The least protocol a paid masternode runs: ActiveProtocol() while SPORK_10 is on, else 70717. */
    int GetMinMasternodePaymentsProto() const;
};

extern CMasternodePayments masternodePayments;

/** The payment votes' cache file "mnpayments.dat" in the data directory (nothing is kept in it yet). */
class CMasternodePaymentDB
{
public:
    CMasternodePaymentDB();
    /** Reads the file into objToLoad (only on success); a CacheReadResult. */
    int Read(CMasternodePayments& objToLoad, bool fDryRun = false);

private:
    std::string strFile;
};

/** Writes the payment votes to "mnpayments.dat". */
void DumpMasternodePayments();

/** The pay-to-key-hash script of the developer-fee address; empty where the address does not decode. */
CScript GetDeveloperScript();

/**
 * Adds the payments of the height after the tip to txNew: the budget's in a superblock (spork
 * SPORK_13_ENABLE_SUPERBLOCKS on), else the masternode's and the developer's.
 */
void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake);

/**
 * Whether the block at nBlockHeight pays the required budget or masternode payee. True while
 * the masternode data is not synced, and a failed payee counts only while its enforcing spork is
 * on.
 */
bool IsBlockPayeeValid(const CBlock& block, int nBlockHeight);

/**
 * Whether a block that created nMinted may do so when nExpectedValue is allowed. Budget
 * superblocks (synced) and the first 100 blocks of each budget cycle (not synced) may create
 * any amount.
 */
bool IsBlockValueValid(const CBlock& block, CAmount nExpectedValue, CAmount nMinted);

#endif // TOLVA_MASTERNODE_PAYMENTS_H
