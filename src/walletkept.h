#ifndef TOLVA_WALLETKEPT_H
#define TOLVA_WALLETKEPT_H

// What the wallet keeps of its answers between calls, and the one place that hears what changes it.

#include "amount.h"
#include "coins.h"
#include "uint256.h"
#include "wallet_ismine.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class CWalletTx;

/** What can change the wallet's kept answers. Every change of mapWallet or of what its
 *  transactions' amounts depend on is told to CWalletKept::Hear as one of these. */
enum class WalletKeptEvent {
    /** A transaction entered mapWallet (live, from a send or the chain; not a load). */
    TX_ADDED,
    /** A known transaction was seen again: in a block connected, in the pool, or with its
     *  block disconnected or left out of the pool (its depth, or the spent state of the
     *  outputs it spends, may have changed). */
    TX_UPDATED,
    /** A transaction's cached amounts were cleared (its own change, or one of its spenders'). */
    TX_AMOUNTS_CLEARED,
    /** A transaction left mapWallet. */
    TX_ERASED,
    /** Order positions of transactions were set directly (a reorder, a zap's restored places). */
    ORDER_CHANGED,
    /** The wallet file was read or its transactions zapped: everything is taken again. */
    LOADED,
};

/**
 * The wallet's kept answers, gathered so that one object hears every event that can change
 * them (Hear) instead of each being told by its own callers. Guarded by the wallet's cs_wallet.
 *
 * Kept:
 * - The balance's standing sum. A transaction whose part of GetBalance cannot change while
 *   its block stays in the active chain is "settled": it is in a block of the active chain, final
 *   at any height and time, a coinbase or coin stake past maturity by its block depth alone, and
 *   none of its owned outputs is spent by a wallet transaction outside a block (such an
 *   output's state follows the memory pool, which may drop the spender unseen by the chain).
 *   Its available credit and its block height are in mapSettled and setSettledByHeight, the
 *   credits summed in nSettled. Every other transaction of mapWallet is in setOpen and is looked
 *   at on every call; a transaction heard of since is in setDirty until the next use.
 * - The newest-first order of the history: (nOrderPos, hash) of every wallet transaction.
 * - The coin list of AvailableCoins (CAvailableCoins, below), with its own stamp.
 * - Not here but heard alike: each transaction's own-output cache (CWalletTx::vOwnedCached)
 *   and its cached amounts, which the wallet clears on TX_* events; the own-output cache and
 *   this sum are both taken again when the wallet's ownership epoch (CWallet::OwnershipEpoch)
 *   moves. A key, redeem script or watched script the wallet adds itself does not move it: a
 *   generated key owns nothing known, and an imported one has the transactions whose outputs
 *   name it (and their spenders) told as TX_AMOUNTS_CLEARED.
 *
 * Invariant, at every use after the wallet brought the sum up to date against the tip
 * (hashTip at nHeight): mapSettled and setOpen partition mapWallet; nSettled is the sum of
 * mapSettled's credits; every entry of mapSettled is settled against the active chain, and its
 * credit is the transaction's available credit. setOrder holds exactly mapWallet's
 * (nOrderPos, hash) pairs, or is empty (rebuilt at its next use).
 *
 * Which event changes what:
 * - TX_ADDED: the transaction goes into setOrder and setDirty; the coin list sees it by the
 *   wallet's change count.
 * - TX_UPDATED, TX_AMOUNTS_CLEARED: the transaction goes into setDirty (taken out of the sum
 *   and settled again at the next use).
 * - TX_ERASED: out of setOrder, into setDirty (dropped at the next use).
 * - LOADED, or an ownership epoch other than nKeyGeneration at the next use: the sum is started
 *   again; LOADED also empties the order and the coin list. ORDER_CHANGED empties the order.
 * - The active chain's tip, read at each use: when the tip the sum was taken at left the
 *   active chain, the settled transactions of the blocks above the fork less the maturity
 *   depth are looked at again (a coinbase or coin stake below the fork may be immature on a
 *   lower tip); when the fork cannot be found, the sum starts again.
 */
class CWalletKept
{
public:
    struct CSettled {
        CAmount nCredit;
        int nHeight;
    };

    /**
     * What AvailableCoins judged of each wallet transaction, kept from one call to the next
     * while nothing it depends on changed, and carried forward over blocks and pool changes that
     * leave the wallet alone: a big wallet's transactions are too many to judge again at every
     * send, or at the first one after each block.
     */
    struct CAvailableCoins {
        /** What the judgements depend on, beside the time (see AvailableCoins). */
        struct CStamp {
            uint256 hashTip;
            unsigned int nPoolUpdates = 0;
            uint64_t nWalletChanges = 0;
            uint64_t nKeyGeneration = 0;
            size_t nWalletTxs = 0;
            size_t nSpends = 0;
            const void* pParams = nullptr;
            bool operator==(const CStamp& other) const
            {
                return hashTip == other.hashTip && nPoolUpdates == other.nPoolUpdates &&
                       nWalletChanges == other.nWalletChanges && nKeyGeneration == other.nKeyGeneration &&
                       nWalletTxs == other.nWalletTxs && nSpends == other.nSpends && pParams == other.pParams;
            }
        };
        /**
         * An owned, unspent output of a transaction that is final, trusted and mature for good, and
         * none of whose owned outputs a wallet transaction outside a block spends.
         */
        struct COwned {
            const CWalletTx* pwtx;
            CAmount nValue;
            int nDepth;
            unsigned int n;
            OwnershipType mine;
            bool fFromMe;
        };
        /**
         * A transaction judged at every call (unconfirmed, time-locked, a young or immature coinbase or
         * coin stake, or one with an output spent by a wallet transaction in no block), or a run of vOwned.
         */
        struct CEntry {
            const uint256* pwtxid;
            const CWalletTx* pwtx;
            bool fEveryCall;
            size_t nBegin, nEnd;
        };
        bool fValid = false;
        CStamp stamp;
        std::vector<CEntry> vEntries;
        std::vector<COwned> vOwned;
        /** How often every transaction was judged afresh. */
        uint64_t nRebuilds = 0;
    };

    // The balance's sum.
    bool fMemo = false;
    int nHeight = -1;
    uint256 hashTip;
    /** The wallet's ownership epoch the sum was taken at. */
    uint64_t nKeyGeneration = 0;
    CAmount nSettled = 0;
    /** How often the sum was taken from every transaction. */
    uint64_t nSumRestarts = 0;
    std::unordered_map<uint256, CSettled, CCoinsKeyHasher> mapSettled;
    /** The settled transactions by (block height, hash). */
    std::set<std::pair<int, uint256>> setSettledByHeight;
    std::set<uint256> setOpen;
    std::set<uint256> setDirty;

    // The history's order.
    std::set<std::pair<int64_t, uint256>> setOrder;

    // The coin list.
    CAvailableCoins coins;

    /** Takes in one event; hash and nOrderPos are the transaction's for the transaction events. */
    void Hear(WalletKeptEvent event, const uint256& hash = uint256(), int64_t nOrderPos = 0)
    {
        switch (event) {
        case WalletKeptEvent::TX_ADDED:
            // A new transaction takes the newest position: its place is normally at the end.
            setOrder.emplace_hint(setOrder.end(), nOrderPos, hash);
            Dirty(hash);
            break;
        case WalletKeptEvent::TX_UPDATED:
        case WalletKeptEvent::TX_AMOUNTS_CLEARED:
            Dirty(hash);
            break;
        case WalletKeptEvent::TX_ERASED:
            setOrder.erase(std::make_pair(nOrderPos, hash));
            Dirty(hash);
            break;
        case WalletKeptEvent::ORDER_CHANGED:
            setOrder.clear();
            break;
        case WalletKeptEvent::LOADED:
            ForgetSum();
            setOrder.clear();
            coins.fValid = false;
            break;
        }
    }

    /** The sum is started again at its next use. */
    void ForgetSum()
    {
        fMemo = false;
        nHeight = -1;
        hashTip = uint256();
        nSettled = 0;
        mapSettled.clear();
        setSettledByHeight.clear();
        setOpen.clear();
        setDirty.clear();
    }

private:
    void Dirty(const uint256& hash)
    {
        if (fMemo)
            setDirty.insert(hash);
    }
};

#endif // TOLVA_WALLETKEPT_H
