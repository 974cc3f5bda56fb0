/*
 * Keeps wallet totals up to date by storing each transaction's contribution and replacing only
 * those that may have changed. Wallet signals merely record hashes, or a request for a full
 * recount, under csNoticed. A later call to update collects these records, adds transactions
 * affected by coin locks or still open, and runs updatePart on them and on the wallet transactions
 * they spend from. A changed branch or setting leads to updateAll instead. walk gets the same
 * figures from the wallet's own totals.
 */
#include "qt/walletfigures.h"

#include "qt/transactionrecord.h"

#include "chain.h"
#include "main.h"
#include "sync.h"
#include "txverify.h"
#include "ui_interface.h"
#include "util.h"
#include "wallet.h"

#include <algorithm>
#include <iterator>
#include <string>

void WalletFigures::Sums::add(const Sums& b, int sign)
{
    nUnconfirmed += sign * b.nUnconfirmed;
    nImmature += sign * b.nImmature;
    nWatchOnly += sign * b.nWatchOnly;
    nWatchUnconfirmed += sign * b.nWatchUnconfirmed;
    nWatchImmature += sign * b.nWatchImmature;
    nDenominatedConfirmed += sign * b.nDenominatedConfirmed;
    nDenominatedUnconfirmed += sign * b.nDenominatedUnconfirmed;
    nAnonymizable += sign * b.nAnonymizable;
    nAnonymized += sign * b.nAnonymized;
    nNormalizedAnonymized += sign * b.nNormalizedAnonymized;
}

// Sign -1 reverses an earlier addition exactly, provided the part passed in is the one that was
// added. That is why mapParts keeps the parts as they were counted.
void WalletFigures::Part::add(const Part& b, int sign)
{
    Sums::add(b, sign);
    nRoundsSum += sign * b.nRoundsSum;
    nRoundsCount += sign * b.nRoundsCount;
}

WalletFigures::WalletFigures(CWallet* walletIn) : wallet(walletIn)
{
    // The notices come with cs_wallet held on the wallet's threads: only noted here.
    vConnections.push_back(wallet->NotifyTransactionChanged.connect([this](CWallet*, const uint256& hash, ChangeType) {
        std::lock_guard<std::mutex> guard(csNoticed);
        // Once a full recount is due, single hashes add nothing to it.
        if (!fAllNoticed)
            setNoticed.insert(hash);
    }));
    // A rescan's end or a new watched script can change what the wallet owns in transactions it
    // does not announce again. (A new key or script announces the transactions it can own; a
    // label changes no figure, so a new address does not cost a walk over the whole wallet.)
    vConnections.push_back(wallet->ShowProgress.connect([this](const std::string&, int nProgress) {
        if (nProgress != 100)
            return;
        std::lock_guard<std::mutex> guard(csNoticed);
        fAllNoticed = true;
    }));
    vConnections.push_back(wallet->NotifyWatchonlyChanged.connect([this](bool) {
        std::lock_guard<std::mutex> guard(csNoticed);
        fAllNoticed = true;
    }));
}

WalletFigures::~WalletFigures()
{
    // The slots capture this, so a connection left in place would call into a destroyed object.
    for (boost::signals2::connection& conn : vConnections)
        conn.disconnect();
}

WalletFigures::Figures WalletFigures::walk(const CWallet* wallet)
{
    Figures figures;
    // One lock spans all the calls, so the figures describe the same state of chain and wallet.
    LOCK2(cs_main, wallet->cs_wallet);
    figures.nUnconfirmed = wallet->GetUnconfirmedBalance();
    figures.nImmature = wallet->GetImmatureBalance();
    figures.nWatchOnly = wallet->GetWatchOnlyBalance();
    figures.nWatchUnconfirmed = wallet->GetUnconfirmedWatchOnlyBalance();
    figures.nWatchImmature = wallet->GetImmatureWatchOnlyBalance();
    figures.nDenominatedConfirmed = wallet->GetDenominatedBalance(false);
    figures.nDenominatedUnconfirmed = wallet->GetDenominatedBalance(true);
    figures.nAnonymizable = wallet->GetAnonymizableBalance();
    figures.nAnonymized = wallet->GetAnonymizedBalance();
    figures.nNormalizedAnonymized = wallet->GetNormalizedAnonymizedBalance();
    figures.dAverageRounds = wallet->GetAverageAnonymizedRounds();
    return figures;
}

// Replaces one transaction's contribution: the old part is taken out of total before the new one
// is added. With a total of 12 and a part that changes from 5 to 3, the total goes to 7 and then
// to 10. Hashes of the wallet transactions it spends from go to setParents for the caller to
// handle.
void WalletFigures::updatePart(const uint256& hash, std::set<uint256>& setParents)
{
    std::map<uint256, Part>::iterator itPart = mapParts.find(hash);
    if (itPart != mapParts.end()) {
        total.add(itPart->second, -1);
        mapParts.erase(itPart);
    }
    std::map<uint256, std::vector<uint256>>::iterator itOpen = mapOpen.find(hash);
    if (itOpen != mapOpen.end()) {
        // A transaction that left the wallet leaves its inputs unspent.
        setParents.insert(itOpen->second.begin(), itOpen->second.end());
        mapOpen.erase(itOpen);
    }
    std::map<uint256, CWalletTx>::const_iterator mi = wallet->mapWallet.find(hash);
    if (mi == wallet->mapWallet.end())
        return;
    const CWalletTx& wtx = mi->second;

    std::vector<uint256> vParents;
    for (const CTxIn& txin : wtx.vin) {
        if (wallet->mapWallet.count(txin.prevout.hash))
            vParents.push_back(txin.prevout.hash);
    }
    // The spends change their inputs' parts: those transactions are looked at too.
    setParents.insert(vParents.begin(), vParents.end());

    // Each figure as the wallet's walk adds it up for this transaction.
    Part part;
    const bool fTrusted = wtx.IsTrusted();
    const int nDepth = wtx.GetDepthInMainChain();
    // A depth below zero marks a conflicted transaction, which a final one must not add to the
    // unconfirmed amounts.
    if (!IsFinalTx(wtx) || (!fTrusted && nDepth == 0)) {
        part.nUnconfirmed = wtx.GetAvailableCredit();
        part.nWatchUnconfirmed = wtx.GetAvailableWatchOnlyCredit();
    }
    part.nImmature = wtx.GetImmatureCredit();
    part.nWatchImmature = wtx.GetImmatureWatchOnlyCredit();
    if (fTrusted)
        part.nWatchOnly = wtx.GetAvailableWatchOnlyCredit();
    // In lite mode the mixing figures stay zero; switching the mode triggers a full recount in
    // update.
    if (!fLiteMode)
        AddMixingPart(wtx, hash, nDepth, part);
    // Parts that are all zero are not stored, and a missing entry in mapParts means just that.
    if (!part.empty()) {
        total.add(part, +1);
        mapParts[hash] = part;
    }

    // Unconfirmed, not final or an immature reward: a block can change the part unannounced.
    const bool fReward = wtx.IsCoinBase() || wtx.IsCoinStake();
    // Open transactions are looked at on every update. Their parents are kept as well, because
    // once the transaction is gone from the wallet its inputs can no longer be read.
    if (nDepth < 1 || !CheckFinalTx(wtx) || (fReward && wtx.GetBlocksToMaturity() > 0))
        mapOpen[hash] = vParents;
}

void WalletFigures::AddMixingPart(const CWalletTx& wtx, const uint256& hash, int nDepth, Part& part) const
{
    part.nDenominatedConfirmed = wtx.GetDenominatedCredit(false);
    part.nDenominatedUnconfirmed = wtx.GetDenominatedCredit(true);
    if (wtx.IsTrusted()) {
        part.nAnonymizable = wtx.GetAnonymizableCredit();
        part.nAnonymized = wtx.GetAnonymizedCredit();
    }
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        // The input is only a key made of hash and index, used for the lookups below.
        const CTxIn vin(hash, i);
        if (wallet->IsSpent(hash, i) || wallet->IsMine(wtx.vout[i]) != OWNED_SPENDABLE || !wallet->IsDenominated(vin))
            continue;
        // Rounds are added up and counted instead of averaged here, since averages cannot be
        // subtracted from a total. Outputs with 2 and 8 rounds give a sum of 10 and a count of 2,
        // so update reports 5.
        const int nRounds = wallet->GetInputVeilmixRounds(vin);
        part.nRoundsSum += nRounds;
        part.nRoundsCount++;
        // The value is weighted by progress towards the configured rounds: 100 units with 2 of 8
        // rounds count as 100 * 2 / 8 = 25. Multiplying first matters, as 2 / 8 alone would be 0
        // in integers. The test also prevents a division by zero.
        if (nVeilmixRounds > 0 && nDepth >= 0)
            part.nNormalizedAnonymized += wtx.vout[i].nValue * nRounds / nVeilmixRounds;
    }
}

void WalletFigures::updateAll()
{
    total = Part();
    mapParts.clear();
    mapOpen.clear();
    std::set<uint256> setParents;
    for (const std::pair<const uint256, CWalletTx>& item : wallet->mapWallet) {
        updatePart(item.first, setParents);
        // Parents need no separate visit, since this loop reaches every wallet transaction.
        setParents.clear();
    }
}

WalletFigures::Figures WalletFigures::update()
{
    bool fAll = false;
    std::set<uint256> setDirty;
    {
        std::lock_guard<std::mutex> guard(csNoticed);
        fAll = fAllNoticed;
        fAllNoticed = false;
        // Taken and cleared in one step; a notice that arrives after this waits for the next
        // update.
        setDirty.swap(setNoticed);
    }
    const int nHeight = chainActive.Height();
    // The chain has only grown if the block at the height last seen is still the same one. Seen at
    // 100 and now at 103, the block at 100 must have the remembered hash; if it differs, or the
    // chain is shorter, everything is recounted.
    const bool fSameBranch = nHeightSeen >= 0 && nHeightSeen <= nHeight && chainActive[nHeightSeen] &&
                             chainActive[nHeightSeen]->GetBlockHash() == hashTipSeen;
    fAll = fAll || !fSameBranch || nRoundsSeen != nVeilmixRounds || fMasterNodeSeen != fMasterNode ||
           fLiteModeSeen != fLiteMode || nLockCountSeen != CompletedTxLockCount();

    if (fAll) {
        updateAll();
    } else {
        // Outputs locked or unlocked since the last look: the mixable credit leaves locked ones out.
        const std::set<COutPoint>& setLocked = wallet->setLockedCoins;
        std::vector<COutPoint> vChangedLocks;
        // Gives the outputs found in exactly one of the two sets: {a, b} now against {b, c} before
        // yields a and c.
        std::set_symmetric_difference(setLocked.begin(), setLocked.end(), setLockedSeen.begin(), setLockedSeen.end(),
                                      std::back_inserter(vChangedLocks));
        for (const COutPoint& outpoint : vChangedLocks)
            setDirty.insert(outpoint.hash);
        // The keys are copied first because updatePart erases and inserts entries in mapOpen while
        // it runs.
        for (const std::pair<const uint256, std::vector<uint256>>& item : mapOpen)
            setDirty.insert(item.first);
        std::set<uint256> setParents;
        for (const uint256& hash : setDirty)
            updatePart(hash, setParents);
        // One level is enough: a parent's own inputs are spent as before, so the hashes collected
        // here are dropped.
        std::set<uint256> setUnused;
        for (const uint256& hash : setParents) {
            if (!setDirty.count(hash))
                updatePart(hash, setUnused);
        }
    }

    // The state this count was based on, for comparison in the next call. With an empty chain the
    // height is -1, which forces a full recount next time.
    setLockedSeen = wallet->setLockedCoins;
    nRoundsSeen = nVeilmixRounds;
    fMasterNodeSeen = fMasterNode;
    fLiteModeSeen = fLiteMode;
    nLockCountSeen = CompletedTxLockCount();
    nHeightSeen = nHeight;
    hashTipSeen = chainActive.Tip() ? chainActive.Tip()->GetBlockHash() : uint256();

    Figures figures;
    static_cast<Sums&>(figures) = total;
    // With no counted output the average is 0 rather than a division by zero.
    figures.dAverageRounds = total.nRoundsCount == 0 ? 0 : (double)total.nRoundsSum / (double)total.nRoundsCount;
    return figures;
}
