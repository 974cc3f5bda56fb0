#ifndef TOLVA_QT_WALLETFIGURES_H
#define TOLVA_QT_WALLETFIGURES_H

#include "amount.h"
#include "primitives/transaction.h"
#include "uint256.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CWallet;
class CWalletTx;

/**
 * The wallet's figures that the window shows with every block and that the wallet can give only
 * by a walk over every transaction: the unconfirmed and immature balances, the watch-only ones,
 * and the mixing figures of the overview's progress and the mixed balance. They are kept as a
 * sum of each transaction's part so that a new block costs only the transactions it can change.
 * A part is worked out exactly as the wallet's own walks add it up (the same cached credits and
 * rounds), so the kept sums equal those walks. (The spendable balance the wallet keeps itself.)
 *
 * A transaction's part is looked at again when the wallet announces it, when a transaction that
 * spends it is announced or still open, when one of its outputs is locked or unlocked, and with
 * every block while it is open (unconfirmed, not final, or an immature reward). Everything is
 * looked at again after a reorganisation, a new instant lock, a changed mixing setting or the end
 * of a rescan.
 */
class WalletFigures
{
public:
    /** The amounts that the kept figures sum over the transactions. */
    struct Sums {
        CAmount nUnconfirmed = 0;
        CAmount nImmature = 0;
        CAmount nWatchOnly = 0;
        CAmount nWatchUnconfirmed = 0;
        CAmount nWatchImmature = 0;
        CAmount nDenominatedConfirmed = 0;
        CAmount nDenominatedUnconfirmed = 0;
        CAmount nAnonymizable = 0;
        CAmount nAnonymized = 0;
        CAmount nNormalizedAnonymized = 0;

        bool operator==(const Sums& b) const
        {
            return nUnconfirmed == b.nUnconfirmed && nImmature == b.nImmature && nWatchOnly == b.nWatchOnly &&
                   nWatchUnconfirmed == b.nWatchUnconfirmed && nWatchImmature == b.nWatchImmature &&
                   nDenominatedConfirmed == b.nDenominatedConfirmed && nDenominatedUnconfirmed == b.nDenominatedUnconfirmed &&
                   nAnonymizable == b.nAnonymizable && nAnonymized == b.nAnonymized &&
                   nNormalizedAnonymized == b.nNormalizedAnonymized;
        }
        /** Adds (sign 1) or takes away (sign -1) b's amounts. */
        void add(const Sums& b, int sign);
    };

    struct Figures : Sums {
        double dAverageRounds = 0;

        bool operator==(const Figures& b) const { return Sums::operator==(b) && dAverageRounds == b.dAverageRounds; }
        bool operator!=(const Figures& b) const { return !(*this == b); }
    };

    explicit WalletFigures(CWallet* wallet);
    ~WalletFigures();
    WalletFigures(const WalletFigures&) = delete;
    WalletFigures& operator=(const WalletFigures&) = delete;

    /** Brings the sums up to date and returns them. The caller holds cs_main and cs_wallet. */
    Figures update();

    /** The same figures from the wallet's walks over every transaction. Takes cs_main and cs_wallet. */
    static Figures walk(const CWallet* wallet);

private:
    /** One transaction's part of the sums. */
    struct Part : Sums {
        int64_t nRoundsSum = 0;
        int64_t nRoundsCount = 0;

        bool empty() const { return Sums::operator==(Sums()) && !nRoundsSum && !nRoundsCount; }
        void add(const Part& b, int sign);
    };

    CWallet* wallet;
    std::vector<boost::signals2::connection> vConnections;

    /** Filled by the wallet's notices on its own threads; guarded by csNoticed. */
    std::mutex csNoticed;
    std::set<uint256> setNoticed;
    bool fAllNoticed = true;

    /** Guarded by the caller's cs_wallet. */
    Part total;
    std::map<uint256, Part> mapParts;
    /** The open transactions and the wallet transactions they spend from. */
    std::map<uint256, std::vector<uint256>> mapOpen;
    std::set<COutPoint> setLockedSeen;
    int nRoundsSeen = 0;
    bool fMasterNodeSeen = false;
    bool fLiteModeSeen = false;
    int nLockCountSeen = 0;
    int nHeightSeen = -1;
    uint256 hashTipSeen;

    /** Adds the mixing figures of the transaction to its part. */
    void AddMixingPart(const CWalletTx& wtx, const uint256& hash, int nDepth, Part& part) const;
    /** Works the part of the transaction out again (none when it left the wallet). */
    void updatePart(const uint256& hash, std::set<uint256>& setParents);
    void updateAll();
};

#endif // TOLVA_QT_WALLETFIGURES_H
