/*
 * Builds the HTML details of one wallet transaction as a single string, section by section:
 * status, date, parties, amounts, notes, identifiers and, with fDebug set, a dump of its inputs.
 * toHTML takes cs_main and the wallet's lock first and holds both to the end; FormatTxStatus and
 * Label take no lock themselves and read chain and address book under those. The amount section
 * depends on whether the transaction is an uncredited coinbase, a net gain, a spend from the
 * wallet's inputs alone or a mix. Labels, notes and merchant names go through HtmlEscape, since
 * the result is markup.
 */
#include "qt/transactiondesc.h"

#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/paymentrequestplus.h"
#include "qt/transactionrecord.h"

#include "base58.h"
#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "script/standard.h"
#include "sync.h"
#include "timedata.h"
#include "txverify.h"
#include "util.h"
#include "wallet.h"
#include "wallet_ismine.h"

#include <openssl/x509.h>

#include <cstdint>
#include <string>

namespace {

/** The root certificates merchants are checked against; none until the payment server loads them. */
X509_STORE* RootCertificates()
{
    return nullptr;
}

bool HasNote(const std::map<std::string, std::string>& mapValue, const std::string& strKey)
{
    // Uses find because operator[] would add an empty entry to the map. An empty value counts as
    // no note, so callers may read the key with operator[] after a true result without changing
    // the map.
    std::map<std::string, std::string>::const_iterator it = mapValue.find(strKey);
    return it != mapValue.end() && !it->second.empty();
}

/** The destination's label, when it has a non-empty one. */
bool Label(const CWallet* wallet, const CTxDestination& dest, std::string& strLabel)
{
    // Being in the address book is not enough: an entry with an empty name also gives false.
    // strLabel is written only on success.
    std::map<CTxDestination, CAddressBookData>::const_iterator mi = wallet->mapAddressBook.find(dest);
    if (mi == wallet->mapAddressBook.end() || mi->second.name.empty())
        return false;
    strLabel = mi->second.name;
    return true;
}

} // namespace

QString TransactionDesc::FormatTxStatus(const CWalletTx& wtx)
{
    // Finality is tested for the next block, the first one that could still take the transaction.
    // A lock time below the threshold is a block height, otherwise a time: a lock at 105 with the
    // chain at 100 reads as 5 more blocks.
    if (!IsFinalTx(wtx, chainActive.Height() + 1)) {
        if (wtx.nLockTime < LOCKTIME_THRESHOLD)
            return tr("Open for %n more block(s)", "", wtx.nLockTime - chainActive.Height());
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(wtx.nLockTime));
    }

    const int nSignatures = wtx.GetTransactionLockSignatures();
    const int nDepth = wtx.GetDepthInMainChain();
    // Offline means that over 120 seconds have passed since receipt and the request count is
    // exactly 0. A count of -1, for which toHTML prints no broadcast text, does not qualify.
    const bool fOffline = GetAdjustedTime() - wtx.nTimeReceived > 2 * 60 && wtx.GetRequestCount() == 0;
    // A transaction lock needs this many votes to complete.
    const int nNeeded = 10;

    // A negative count selects the plain wording without any lock text. From 6 signatures on the
    // lock reads as verified; 0 to 5 read as in progress until the timeout and as failed after it.
    // Within each group the order matters: conflicted comes first, then offline, and only then is
    // the depth compared with 6, so an offline transaction shows as such at any depth from 0 up.
    if (nSignatures < 0) {
        if (nDepth < 0)
            return tr("conflicted");
        if (fOffline)
            return tr("%1/offline").arg(nDepth);
        if (nDepth < 6)
            return tr("%1/unconfirmed").arg(nDepth);
        return tr("%1 confirmations").arg(nDepth);
    }
    if (nSignatures >= 6) {
        if (nDepth < 0)
            return tr("conflicted");
        if (fOffline)
            return tr("%1/offline (verified via Flashlock)").arg(nDepth);
        if (nDepth < 6)
            return tr("%1/confirmed (verified via Flashlock)").arg(nDepth);
        return tr("%1 confirmations (verified via Flashlock)").arg(nDepth);
    }
    if (!wtx.IsTransactionLockTimedOut()) {
        if (nDepth < 0)
            return tr("conflicted");
        if (fOffline)
            return tr("%1/offline (Flashlock verification in progress - %2 of %3 signatures)").arg(nDepth).arg(nSignatures).arg(nNeeded);
        if (nDepth < 6)
            return tr("%1/confirmed (Flashlock verification in progress - %2 of %3 signatures )").arg(nDepth).arg(nSignatures).arg(nNeeded);
        return tr("%1 confirmations (Flashlock verification in progress - %2 of %3 signatures)").arg(nDepth).arg(nSignatures).arg(nNeeded);
    }
    if (nDepth < 0)
        return tr("conflicted");
    if (fOffline)
        return tr("%1/offline (Flashlock verification failed)").arg(nDepth);
    if (nDepth < 6)
        return tr("%1/confirmed (Flashlock verification failed)").arg(nDepth);
    // After a failed lock, six confirmations are enough to drop the lock text, so this matches the
    // wording of a transaction without one.
    return tr("%1 confirmations").arg(nDepth);
}

QString TransactionDesc::toHTML(CWallet* wallet, CWalletTx& wtx, TransactionRecord* rec, int unit)
{
    QString strHTML;

    // Both locks stay held until the return, so that status, ownership and amounts all describe
    // the same chain and wallet state. cs_main is named before cs_wallet; code that takes both
    // must keep one order to avoid a deadlock.
    LOCK2(cs_main, wallet->cs_wallet);
    strHTML.reserve(4000);
    strHTML += "<html><font face='verdana, arial, helvetica, sans-serif'>";

    const int64_t nTime = wtx.GetTxTime();
    const CAmount nCredit = wtx.GetCredit(OWNED_ALL);
    const CAmount nDebit = wtx.GetDebit(OWNED_ALL);
    // Both sums include watch-only coins. The sign of the net amount picks the branches below:
    // above 0 it is treated as a receipt, otherwise as a spend or a mix.
    const CAmount nNet = nCredit - nDebit;

    strHTML += "<b>" + tr("Status") + ":</b> " + FormatTxStatus(wtx);
    const int nRequests = wtx.GetRequestCount();
    // A count of -1 adds nothing to the status line.
    if (nRequests != -1) {
        if (nRequests == 0)
            strHTML += tr(", has not been successfully broadcast yet");
        else if (nRequests > 0)
            strHTML += tr(", broadcast through %n node(s)", "", nRequests);
    }
    strHTML += "<br>";

    strHTML += "<b>" + tr("Date") + ":</b> " + (nTime ? GUIUtil::dateTimeStr(nTime) : "") + "<br>";

    // From.
    if (wtx.IsCoinBase()) {
        strHTML += "<b>" + tr("Source") + ":</b> " + tr("Generated") + "<br>";
    } else if (HasNote(wtx.mapValue, "from")) {
        strHTML += "<b>" + tr("From") + ":</b> " + GUIUtil::HtmlEscape(wtx.mapValue["from"]) + "<br>";
    } else if (nNet > 0) {
        // Credit to one of our addresses.
        const CNorvaneAddress address(rec->address);
        // These lines appear only if the record's address is in the address book. An entry without
        // a name still passes the count test, which is why Label is asked separately below.
        if (address.IsValid()) {
            const CTxDestination dest = address.Get();
            if (wallet->mapAddressBook.count(dest)) {
                strHTML += "<b>" + tr("From") + ":</b> " + tr("unknown") + "<br>";
                strHTML += "<b>" + tr("To") + ":</b> ";
                strHTML += GUIUtil::HtmlEscape(rec->address);
                const QString addressOwned = (::IsMine(*wallet, dest) == OWNED_SPENDABLE) ? tr("own address") : tr("watch-only");
                std::string strLabel;
                if (Label(wallet, dest, strLabel))
                    strHTML += " (" + addressOwned + ", " + tr("label") + ": " + GUIUtil::HtmlEscape(strLabel) + ")";
                else
                    strHTML += " (" + addressOwned + ")";
                strHTML += "<br>";
            }
        }
    }

    // To, from a "to" note.
    if (HasNote(wtx.mapValue, "to")) {
        const std::string strAddress = wtx.mapValue["to"];
        strHTML += "<b>" + tr("To") + ":</b> ";
        const CTxDestination dest = CNorvaneAddress(strAddress).Get();
        std::string strLabel;
        // The label is an extra in front of the address; the noted address itself is printed
        // either way.
        if (Label(wallet, dest, strLabel))
            strHTML += GUIUtil::HtmlEscape(strLabel) + " ";
        strHTML += GUIUtil::HtmlEscape(strAddress) + "<br>";
    }

    // Amounts.
    if (wtx.IsCoinBase() && nCredit == 0) {
        // An immature coinbase.
        CAmount nUnmatured = 0;
        // The transaction's own credit is 0 here, so the outputs are added up directly to show
        // what will become available.
        for (const CTxOut& txout : wtx.vout)
            nUnmatured += wallet->GetCredit(txout, OWNED_ALL);
        strHTML += "<b>" + tr("Credit") + ":</b> ";
        if (wtx.IsInMainChain())
            strHTML += NorvaneUnits::formatHtmlWithUnit(unit, nUnmatured) + " (" +
                       tr("matures in %n more block(s)", "", wtx.GetBlocksToMaturity()) + ")";
        else
            strHTML += "(" + tr("not accepted") + ")";
        strHTML += "<br>";
    } else if (nNet > 0) {
        // One line with the net gain: with 800 credited and 500 debited it shows 300, not the
        // separate outputs.
        strHTML += "<b>" + tr("Credit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, nNet) + "<br>";
    } else {
        // Each loop keeps the lowest ownership it meets, so one foreign input or output brings the
        // result down to none, and a watch-only one among spendable ones gives watch-only. This
        // relies on the enum's order, with none as 0 and spendable above watch-only.
        OwnershipType fAllFromMe = OWNED_SPENDABLE;
        for (const CTxIn& txin : wtx.vin) {
            const OwnershipType mine = wallet->IsMine(txin);
            if (fAllFromMe > mine)
                fAllFromMe = mine;
        }
        OwnershipType fAllToMe = OWNED_SPENDABLE;
        for (const CTxOut& txout : wtx.vout) {
            const OwnershipType mine = ::IsMine(*wallet, txout.scriptPubKey);
            if (fAllToMe > mine)
                fAllToMe = mine;
        }

        if (fAllFromMe) {
            if (fAllFromMe == OWNED_WATCH)
                strHTML += "<b>" + tr("From") + ":</b> " + tr("watch-only") + "<br>";

            // Debit: each output that leaves the wallet.
            for (const CTxOut& txout : wtx.vout) {
                const OwnershipType toSelf = ::IsMine(*wallet, txout.scriptPubKey);
                // Change back to the wallet.
                if (toSelf == OWNED_SPENDABLE && fAllFromMe == OWNED_SPENDABLE)
                    continue;

                // With a "to" note the recipient has already been printed above, so only the
                // amounts follow for each output.
                if (!HasNote(wtx.mapValue, "to")) {
                    CTxDestination address;
                    if (ExtractDestination(txout.scriptPubKey, address)) {
                        strHTML += "<b>" + tr("To") + ":</b> ";
                        std::string strLabel;
                        if (Label(wallet, address, strLabel))
                            strHTML += GUIUtil::HtmlEscape(strLabel) + " ";
                        strHTML += GUIUtil::HtmlEscape(CNorvaneAddress(address).ToString());
                        if (toSelf == OWNED_SPENDABLE)
                            strHTML += " (own address)";
                        else if (toSelf == OWNED_WATCH)
                            strHTML += " (watch-only)";
                        strHTML += "<br>";
                    }
                }

                // An output that stays in the wallet gets a debit and an equal credit, so the pair
                // cancels out and only the outputs that leave weigh on the balance.
                strHTML += "<b>" + tr("Debit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, -txout.nValue) + "<br>";
                if (toSelf != OWNED_NONE)
                    strHTML += "<b>" + tr("Credit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, txout.nValue) + "<br>";
            }

            if (fAllToMe) {
                // Payment to itself.
                const CAmount nChange = wtx.GetChange();
                // Change is taken out so that only the amount moved on purpose shows: 990 credited
                // with 400 change gives a debit and a credit of 590.
                const CAmount nValue = nCredit - nChange;
                strHTML += "<b>" + tr("Total debit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, -nValue) + "<br>";
                strHTML += "<b>" + tr("Total credit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, nValue) + "<br>";
            }

            // The fee can be worked out here because every input belongs to the wallet, so nDebit
            // covers them all: 1000 in and 990 out leave 10. With foreign inputs their values
            // would be missing from the debit, so the mixed branch below shows no fee.
            const CAmount nTxFee = nDebit - wtx.GetValueOut();
            if (nTxFee > 0)
                strHTML += "<b>" + tr("Transaction fee") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, -nTxFee) + "<br>";
        } else {
            // Partly the wallet's inputs: list what is known.
            for (const CTxIn& txin : wtx.vin)
                if (wallet->IsMine(txin) != OWNED_NONE)
                    strHTML += "<b>" + tr("Debit") + ":</b> " +
                               NorvaneUnits::formatHtmlWithUnit(unit, -wallet->GetDebit(txin, OWNED_ALL)) + "<br>";
            for (const CTxOut& txout : wtx.vout)
                if (::IsMine(*wallet, txout.scriptPubKey) != OWNED_NONE)
                    strHTML += "<b>" + tr("Credit") + ":</b> " +
                               NorvaneUnits::formatHtmlWithUnit(unit, wallet->GetCredit(txout, OWNED_ALL)) + "<br>";
        }
    }

    // The net includes the fee: 1000 debited, 300 paid out and 690 back as change give -310, of
    // which 10 is the fee.
    strHTML += "<b>" + tr("Net amount") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, nNet, true) + "<br>";

    // Notes.
    if (HasNote(wtx.mapValue, "message"))
        strHTML += "<br><b>" + tr("Message") + ":</b><br>" + GUIUtil::HtmlEscape(wtx.mapValue["message"], true) + "<br>";
    if (HasNote(wtx.mapValue, "comment"))
        strHTML += "<br><b>" + tr("Comment") + ":</b><br>" + GUIUtil::HtmlEscape(wtx.mapValue["comment"], true) + "<br>";

    strHTML += "<b>" + tr("Transaction ID") + ":</b> " + rec->getTxID() + "<br>";
    strHTML += "<b>" + tr("Output index") + ":</b> " + QString::number(rec->getOutputIndex()) + "<br>";

    // Messages and payment requests of the send.
    for (const std::pair<std::string, std::string>& r : wtx.vOrderForm)
        if (r.first == "Message")
            strHTML += "<br><b>" + tr("Message") + ":</b><br>" + GUIUtil::HtmlEscape(r.second, true) + "<br>";
    // A second pass over the same list, so all messages come before any merchant, whatever the
    // order of the entries.
    for (const std::pair<std::string, std::string>& r : wtx.vOrderForm) {
        if (r.first != "PaymentRequest")
            continue;
        PaymentRequestPlus req;
        // fromRawData does not copy the bytes. They stay valid because r refers to the entry
        // inside wtx.vOrderForm, which outlives req.
        req.parse(QByteArray::fromRawData(r.second.data(), (int)r.second.size()));
        QString merchant;
        if (req.getMerchant(RootCertificates(), merchant))
            strHTML += "<b>" + tr("Merchant") + ":</b> " + GUIUtil::HtmlEscape(merchant) + "<br>";
    }

    if (wtx.IsCoinBase()) {
        // The number of blocks comes from the active network's parameters. The text is added for
        // every coinbase, including those already mature.
        const quint32 nCoinbaseMaturity = Params().CoinbaseMaturity();
        strHTML += "<br>" +
                   tr("Generated coins must mature %1 blocks before they can be spent. When you generated this block, it was broadcast to the network to be added to the block chain. If it fails to get into the chain, its state will change to \"not accepted\" and it won't be spendable. This may occasionally happen if another node generates a block within a few seconds of yours.")
                       .arg(QString::number(nCoinbaseMaturity)) +
                   "<br>";
    }

    // Debug view.
    if (fDebug) {
        strHTML += "<hr><br>" + tr("Debug information") + "<br><br>";
        // Repeats the wallet's own inputs and outputs one by one, whichever amount branch ran
        // above, so the totals can be checked against them.
        for (const CTxIn& txin : wtx.vin)
            if (wallet->IsMine(txin) != OWNED_NONE)
                strHTML += "<b>" + tr("Debit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, -wallet->GetDebit(txin, OWNED_ALL)) + "<br>";
        for (const CTxOut& txout : wtx.vout)
            if (::IsMine(*wallet, txout.scriptPubKey) != OWNED_NONE)
                strHTML += "<b>" + tr("Credit") + ":</b> " + NorvaneUnits::formatHtmlWithUnit(unit, wallet->GetCredit(txout, OWNED_ALL)) + "<br>";

        strHTML += "<br><b>" + tr("Transaction") + ":</b><br>";
        strHTML += GUIUtil::HtmlEscape(wtx.ToString(), true);

        strHTML += "<br><b>" + tr("Inputs") + ":</b>";
        strHTML += "<ul>";
        for (const CTxIn& txin : wtx.vin) {
            const COutPoint prevout = txin.prevout;
            CCoins prev;
            // The amount and script of an input are stored with the output it spends, so that
            // output has to be looked up in the coin view. An input not found there gets no list
            // item, and the index is checked before it is used on vout.
            if (pcoinsTip && pcoinsTip->GetCoins(prevout.hash, prev)) {
                if (prevout.n < prev.vout.size()) {
                    strHTML += "<li>";
                    const CTxOut& vout = prev.vout[prevout.n];
                    CTxDestination address;
                    if (ExtractDestination(vout.scriptPubKey, address)) {
                        std::string strLabel;
                        if (Label(wallet, address, strLabel))
                            strHTML += GUIUtil::HtmlEscape(strLabel) + " ";
                        strHTML += QString::fromStdString(CNorvaneAddress(address).ToString());
                    }
                    strHTML = strHTML + " " + tr("Amount") + "=" + NorvaneUnits::formatHtmlWithUnit(unit, vout.nValue);
                    // IsMine tests the spendable bit, while IsWatchOnly needs the ownership to
                    // equal watch-only exactly. For a foreign output both read false.
                    strHTML = strHTML + " IsMine=" + (::IsMine(*wallet, vout.scriptPubKey) & OWNED_SPENDABLE ? tr("true") : tr("false"));
                    strHTML = strHTML + " IsWatchOnly=" + (::IsMine(*wallet, vout.scriptPubKey) == OWNED_WATCH ? tr("true") : tr("false")) + "</li>";
                }
            }
        }
        strHTML += "</ul>";
    }

    strHTML += "</font></html>";
    return strHTML;
}
