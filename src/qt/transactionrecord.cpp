/*
 * Turns a wallet transaction into rows of the history and gives each row its confirmation state.
 * decomposeTransaction() compares what the wallet put in with what it got back, picks the matching
 * form (stake, received, mixing, payment to itself, sent or partly foreign) and returns plain
 * records that keep no pointer to the wallet. updateStatus() then fills in a row's status from the
 * active chain, and statusUpdateNeeded() tells from the remembered height and lock count whether
 * that status is out of date. The caller holds cs_main and then cs_wallet for the decomposition
 * and the status.
 */
#include "qt/transactionrecord.h"

#include "base58.h"
#include "chain.h"
#include "main.h"
#include "script/standard.h"
#include "timedata.h"
#include "tinyformat.h"
#include "txverify.h"
#include "wallet.h"
#include "wallet_ismine.h"

#include <algorithm>
#include <limits>
#include <map>

int CompletedTxLockCount()
{
    // Being constant, it never makes statusUpdateNeeded() or the table model see a change; only
    // the chain does.
    return 0;
}

namespace {

/** A missing note reads as an empty text. */
std::string Note(const std::map<std::string, std::string>& mapValue, const std::string& strKey)
{
    // A find, not operator[], which would insert the missing key and cannot be used on a const
    // map.
    std::map<std::string, std::string>::const_iterator it = mapValue.find(strKey);
    return it == mapValue.end() ? std::string() : it->second;
}

/** The input spends a wallet output of exactly a mixing denomination. */
bool IsDenominatedInput(const CWallet* wallet, const CTxIn& txin)
{
    LOCK(wallet->cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = wallet->mapWallet.find(txin.prevout.hash);
    // An input from outside the wallet, or an index past the outputs of the transaction it names,
    // counts as not denominated.
    if (mi == wallet->mapWallet.end() || txin.prevout.n >= mi->second.vout.size())
        return false;
    return wallet->IsDenominatedAmount(mi->second.vout[txin.prevout.n].nValue);
}

} // namespace

bool TransactionRecord::showTransaction(const CWalletTx& wtx)
{
    // A coinbase whose block is not on the active chain never pays anything.
    if (wtx.IsCoinBase() && !wtx.IsInMainChain())
        return false;
    return true;
}

QList<TransactionRecord> TransactionRecord::decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx)
{
    // The order of the branches matters: a stake is taken out first, then anything with a net
    // gain, and only the rest is examined input by input.
    QList<TransactionRecord> parts;
    const int64_t nTime = wtx.GetTxTime();
    const CAmount nCredit = wtx.GetCredit(OWNED_ALL);
    const CAmount nDebit = wtx.GetDebit(OWNED_ALL);
    const CAmount nNet = nCredit - nDebit;
    const uint256 hash = wtx.GetHash();
    const std::map<std::string, std::string> mapValue = wtx.mapValue;

    if (wtx.IsCoinStake()) {
        TransactionRecord sub(hash, nTime);
        CTxDestination address;
        if (!ExtractDestination(wtx.vout[1].scriptPubKey, address))
            return parts;

        if (IsMine(*wallet, address) != OWNED_NONE) {
            // The wallet's own stake.
            sub.involvesWatchAddress = IsMine(*wallet, wtx.vout[1].scriptPubKey) == OWNED_WATCH;
            sub.type = TransactionRecord::Minted;
            sub.address = CNorvaneAddress(address).ToString();
            // The staked coins come back in the same transaction, so only the net is a gain: 100
            // spent and 102 returned gives a credit of 2.
            sub.credit = nNet;
        } else {
            // Someone else's stake that pays this wallet a reward; the last such output decides.
            for (unsigned int i = 1; i < wtx.vout.size(); i++) {
                // Each match overwrites the fields of the one before, so the credit is that of a
                // single output and not a sum.
                CTxDestination outAddress;
                if (!ExtractDestination(wtx.vout[i].scriptPubKey, outAddress) || IsMine(*wallet, outAddress) == OWNED_NONE)
                    continue;
                sub.involvesWatchAddress = IsMine(*wallet, wtx.vout[i].scriptPubKey) == OWNED_WATCH;
                sub.type = TransactionRecord::MasternodeReward;
                sub.address = CNorvaneAddress(outAddress).ToString();
                sub.credit = wtx.vout[i].nValue;
            }
        }
        parts.append(sub);
    } else if (nNet > 0 || wtx.IsCoinBase()) {
        // Received: one row per output the wallet owns.
        for (const CTxOut& txout : wtx.vout) {
            // A coinbase comes here even when its net is zero, so that its outputs are still
            // listed.
            const OwnershipType mine = IsMine(*wallet, txout.scriptPubKey);
            if (mine == OWNED_NONE)
                continue;
            TransactionRecord sub(hash, nTime);
            CTxDestination address;
            // Counts rows, not outputs: if output 0 is foreign and outputs 1 and 2 are the
            // wallet's, their rows get 0 and 1.
            sub.outputIndex = parts.size();
            sub.credit = txout.nValue;
            sub.involvesWatchAddress = mine == OWNED_WATCH;
            if (ExtractDestination(txout.scriptPubKey, address) && IsMine(*wallet, address) != OWNED_NONE) {
                sub.type = TransactionRecord::ReceivedWithAddress;
                sub.address = CNorvaneAddress(address).ToString();
            } else {
                // Paid to a public key or a script of the wallet's without an address: show the sender's note.
                sub.type = TransactionRecord::ReceivedFromOther;
                sub.address = Note(mapValue, "from");
            }
            // Replaces the type chosen above but keeps the address or note already stored.
            if (wtx.IsCoinBase())
                sub.type = TransactionRecord::Mined;
            parts.append(sub);
        }
    } else {
        // The net is zero or negative from here on. Only the wallet's own inputs can clear this
        // flag, so a mixing transaction is recognised in spite of the other participants' inputs.
        bool fAllFromMeDenom = true;
        int nFromMe = 0;
        bool involvesWatchAddress = false;
        // Sinks to the lowest ownership found among the inputs. One foreign input takes it to
        // none, which the tests below read as false; one watch-only input among spendable ones
        // leaves it at watch-only.
        OwnershipType fAllFromMe = OWNED_SPENDABLE;
        for (const CTxIn& txin : wtx.vin) {
            const OwnershipType mine = wallet->IsMine(txin);
            if (mine != OWNED_NONE) {
                if (fAllFromMeDenom)
                    fAllFromMeDenom = IsDenominatedInput(wallet, txin);
                nFromMe++;
            }
            if (mine == OWNED_WATCH)
                involvesWatchAddress = true;
            if (fAllFromMe > mine)
                fAllFromMe = mine;
        }

        // The same lowest-value scheme as for the inputs, now over the outputs.
        OwnershipType fAllToMe = OWNED_SPENDABLE;
        bool fAllToMeDenom = true;
        int nToMe = 0;
        for (const CTxOut& txout : wtx.vout) {
            const OwnershipType mine = IsMine(*wallet, txout.scriptPubKey);
            if (mine != OWNED_NONE) {
                if (fAllToMeDenom)
                    fAllToMeDenom = wallet->IsDenominatedAmount(txout.nValue);
                nToMe++;
            }
            if (mine == OWNED_WATCH)
                involvesWatchAddress = true;
            if (fAllToMe > mine)
                fAllToMe = mine;
        }

        // Both flags start out true, so the two counts are needed to rule out a transaction with
        // no owned input or no owned output. Tested before the ownership branches, because foreign
        // inputs would otherwise send a mixing transaction to the last one.
        if (fAllFromMeDenom && fAllToMeDenom && nFromMe && nToMe) {
            parts.append(TransactionRecord(hash, nTime, TransactionRecord::VeilmixDenominate, "", -nDebit, nCredit));
            parts.last().involvesWatchAddress = false;
        } else if (fAllFromMe && fAllToMe) {
            // Payment to itself.
            TransactionRecord sub(hash, nTime, TransactionRecord::PaymentToYourself, "", 0, 0);
            if (Note(mapValue, "VM") == "1") {
                sub.type = TransactionRecord::VeiledSend;
                CTxDestination address;
                if (!wtx.vout.empty() && ExtractDestination(wtx.vout[0].scriptPubKey, address))
                    sub.address = CNorvaneAddress(address).ToString();
                else
                    sub.address = Note(mapValue, "to");
            } else {
                // A later match overwrites an earlier one, so the last matching output decides.
                // The fee test runs last on each output and does not depend on it, so a fee of
                // exactly 10 COIN, such as 100 in and 90 out, wins over both others.
                for (const CTxOut& txout : wtx.vout) {
                    if (wallet->IsCollateralAmount(txout.nValue))
                        sub.type = TransactionRecord::VeilmixMakeCollateralInputs;
                    if (wallet->IsDenominatedAmount(txout.nValue))
                        sub.type = TransactionRecord::VeilmixCreateDenominations;
                    if (nDebit - wtx.GetValueOut() == 10 * COIN)
                        sub.type = TransactionRecord::VeilmixCollateralPayment;
                }
            }
            // Change is taken off both sides, which leaves the net as it was. With 100 spent, 99
            // returned and 29 of that change, the row has debit -71 and credit 70, a net of -1:
            // the fee.
            const CAmount nChange = wtx.GetChange();
            sub.debit = -(nDebit - nChange);
            sub.credit = nCredit - nChange;
            sub.involvesWatchAddress = involvesWatchAddress;
            parts.append(sub);
        } else if (fAllFromMe) {
            // Sent: one row per foreign output, the whole fee charged to the first.
            CAmount nTxFee = nDebit - wtx.GetValueOut();
            // Every input is the wallet's here, so debit less outputs is the true fee. At least
            // one output is foreign, or the branch above would have been taken, so at least one
            // row results.
            for (const CTxOut& txout : wtx.vout) {
                // An output back to the wallet is its change.
                if (IsMine(*wallet, txout.scriptPubKey) != OWNED_NONE)
                    continue;
                TransactionRecord sub(hash, nTime);
                sub.outputIndex = parts.size();
                sub.involvesWatchAddress = involvesWatchAddress;
                CTxDestination address;
                if (ExtractDestination(txout.scriptPubKey, address)) {
                    sub.type = TransactionRecord::SentToAddress;
                    sub.address = CNorvaneAddress(address).ToString();
                } else {
                    sub.type = TransactionRecord::SentToOther;
                    sub.address = Note(mapValue, "to");
                }
                if (Note(mapValue, "VM") == "1")
                    sub.type = TransactionRecord::VeiledSend;
                CAmount nValue = txout.nValue;
                // Cleared once charged, so the rows add up to the net. With 10 spent on foreign
                // outputs of 6 and 3 and change of 0.9, the fee is 0.1 and the rows are -6.1 and
                // -3.
                if (nTxFee > 0) {
                    nValue += nTxFee;
                    nTxFee = 0;
                }
                sub.debit = -nValue;
                parts.append(sub);
            }
        } else {
            // Partly the wallet's inputs, partly foreign ones: only the net amount means anything.
            parts.append(TransactionRecord(hash, nTime, TransactionRecord::Other, "", nNet, 0));
            parts.last().involvesWatchAddress = involvesWatchAddress;
        }
    }
    return parts;
}

void TransactionRecord::updateStatus(const CWalletTx& wtx)
{
    // Stays null when the transaction's block is not in the index, as for one not yet in a block;
    // the sort key then uses the largest int as height and places the row after every mined one.
    const CBlockIndex* pindex = nullptr;
    BlockMap::iterator mi = mapBlockIndex.find(wtx.hashBlock);
    if (mi != mapBlockIndex.end())
        pindex = mi->second;

    // The key is compared as text, so the numbers are padded with zeros to make text order equal
    // numeric order: height 950 becomes 0000000950 and sorts before 0000001200.
    status.sortKey = strprintf("%010d-%01d-%010u-%03d", pindex ? pindex->nHeight : std::numeric_limits<int>::max(),
                               wtx.IsCoinBase() ? 1 : 0, wtx.nTimeReceived, outputIndex);
    status.countsForBalance = wtx.IsTrusted() && !(wtx.GetBlocksToMaturity() > 0);
    status.depth = wtx.GetDepthInMainChain();
    status.lastHeight = chainActive.Height();
    status.lastLockCount = CompletedTxLockCount();

    // Finality is judged for the next block, the first one that could still include the
    // transaction.
    if (!IsFinalTx(wtx, chainActive.Height() + 1)) {
        if (wtx.nLockTime < LOCKTIME_THRESHOLD) {
            status.status = TransactionStatus::OpenForBlocks;
            // With lock time 105 at height 100 this gives 5. It is at least 1 here, since a height
            // lock at or below the current height would be final for the next block.
            status.openFor = wtx.nLockTime - chainActive.Height();
        } else {
            status.status = TransactionStatus::OpenUntilDate;
            status.openFor = wtx.nLockTime;
        }
    } else if (type == TransactionRecord::Mined || type == TransactionRecord::Minted || type == TransactionRecord::MasternodeReward) {
        // maturesIn is refreshed only in this branch, and its readers in the table model use it
        // only for the Immature status.
        if (wtx.GetBlocksToMaturity() > 0) {
            status.status = TransactionStatus::Immature;
            if (wtx.IsInMainChain()) {
                status.maturesIn = wtx.GetBlocksToMaturity();
                // Not seen by any peer for two minutes: the block will probably not be accepted.
                if (GetAdjustedTime() - wtx.nTimeReceived > 2 * 60 && wtx.GetRequestCount() == 0)
                    status.status = TransactionStatus::GeneratedUnseen;
            } else {
                status.status = TransactionStatus::Orphan;
            }
        } else {
            status.status = TransactionStatus::Confirmed;
        }
    } else {
        // The first test that holds wins. The offline test stands before those on depth, so an old
        // payment with a request count of 0 reads as offline even if it has confirmations.
        if (status.depth < 0)
            status.status = TransactionStatus::Conflicted;
        else if (GetAdjustedTime() - wtx.nTimeReceived > 2 * 60 && wtx.GetRequestCount() == 0)
            status.status = TransactionStatus::Offline;
        else if (status.depth == 0)
            status.status = TransactionStatus::Unconfirmed;
        else if (status.depth < RecommendedNumConfirmations)
            status.status = TransactionStatus::Confirming;
        else
            status.status = TransactionStatus::Confirmed;
    }
}

bool TransactionRecord::statusUpdateNeeded() const
{
    // A new row starts with a last height of -1, which differs from the height of any chain with a
    // block in it, so it counts as out of date.
    return status.lastHeight != chainActive.Height() || status.lastLockCount != CompletedTxLockCount();
}

QString TransactionRecord::getTxID() const
{
    return QString::fromStdString(hash.ToString());
}

int TransactionRecord::getOutputIndex() const
{
    return outputIndex;
}
