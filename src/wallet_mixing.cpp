// The wallet's side of Veilmix: mixing rounds of outputs, the mixing balances, the choice of a
// session's inputs, the collateral transaction and the preparation of a session's entry.

#include "wallet_mixing.h"

#include "chainparams.h"
#include "main.h"
#include "random.h"
#include "script/sign.h"
#include "txverify.h"
#include "util.h"
#include "veilmix.h"
#include "wallet.h"

#include <algorithm>
#include <limits>
#include <atomic>
#include <stdexcept>

const CAmount VEILMIX_DENOMINATION_VALUES[6] = {(10000 * COIN) + 10000000, (1000 * COIN) + 1000000,
                                                (100 * COIN) + 100000,     (10 * COIN) + 10000,
                                                (1 * COIN) + 1000,         (COIN / 10) + 100};

namespace {

/** What a participant risks in a session: the collateral transaction pays this to the masternode. */
const CAmount MIXING_COLLATERAL_UNIT = 10 * COIN;
/** A collateral input above this keeps its rest as an output; at or below it pays it all. */
const CAmount MIXING_COLLATERAL_KEEP_ABOVE = 11 * COIN;
/** The least and the most value of one session's inputs. */
const CAmount MIXING_SESSION_MIN = COIN / 10;
const CAmount MIXING_POOL_MAX = 9999999 * (COIN / 100);

/** Rounds not yet computed. */
const int ROUNDS_UNKNOWN = -10;

std::atomic<CVeilmixWalletSession*> pVeilmixWalletSession(nullptr);

/** Fisher-Yates with the strong generator: the order of a session's coins must not be guessable. */
template <typename T>
void StrongShuffle(std::vector<T>& v)
{
    for (size_t i = v.size(); i > 1; i--)
        std::swap(v[i - 1], v[(size_t)GetRandInt((int)i)]);
}

/** A coin stake's or coinbase's outputs count only once they matured. */
bool IsImmatureReward(const CWalletTx& wtx)
{
    return (wtx.IsCoinBase() || wtx.IsCoinStake()) && wtx.GetBlocksToMaturity() > 0;
}

} // namespace

CVeilmixWalletSession* VeilmixWalletSession()
{
    return pVeilmixWalletSession.load();
}

void SetVeilmixWalletSession(CVeilmixWalletSession* pSession)
{
    pVeilmixWalletSession.store(pSession);
}

int VeilmixDenominationBit(CAmount nAmount)
{
    for (int i = 0; i < 6; i++) {
        if (nAmount == VEILMIX_DENOMINATION_VALUES[i])
            return i;
    }
    return -1;
}

//
// Rounds
//

int CWallet::GetRealInputVeilmixRounds(const CTxIn& in, int nDepth) const
{
    LOCK(cs_wallet);
    if (nDepth > 15)
        return 15;

    const uint256& hash = in.prevout.hash;
    const unsigned int nout = in.prevout.n;
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(hash);
    if (mi == mapWallet.end())
        return nDepth - 1;

    std::map<uint256, CWalletTx>::iterator mdwi = mDenomWtxes.find(hash);
    if (mdwi == mDenomWtxes.end()) {
        LogPrint("Veilmix", "GetInputVeilmixRounds INSERTING %s\n", hash.ToString());
        mdwi = mDenomWtxes.insert(std::make_pair(hash, mi->second)).first;
        for (const CTxOut& out : mdwi->second.vout)
            out.nRounds = ROUNDS_UNKNOWN;
    } else if (nout < mdwi->second.vout.size() && mdwi->second.vout[nout].nRounds != ROUNDS_UNKNOWN) {
        return mdwi->second.vout[nout].nRounds;
    }

    const CWalletTx& wtx = mdwi->second;
    if (nout >= wtx.vout.size()) {
        LogPrint("Veilmix", "GetInputVeilmixRounds UPDATED   %s %3d %3d\n", hash.ToString(), nout, -4);
        return -4;
    }

    const CTxOut& out = wtx.vout[nout];
    if (IsCollateralAmount(out.nValue)) {
        out.nRounds = -3;
    } else if (!IsDenominatedAmount(out.nValue)) {
        out.nRounds = -2;
    } else {
        bool fAllDenoms = true;
        for (const CTxOut& o : wtx.vout)
            fAllDenoms = fAllDenoms && IsDenominatedAmount(o.nValue);
        if (!fAllDenoms) {
            // Making denominations out of other coins is not a mixing round.
            out.nRounds = 0;
        } else {
            int nShortest = -1;
            for (const CTxIn& in2 : wtx.vin) {
                if (IsMine(in2) == OWNED_NONE)
                    continue;
                // The map's nodes stay where they are while the recursion inserts.
                const int n = GetRealInputVeilmixRounds(in2, nDepth + 1);
                if (n >= 0 && (nShortest < 0 || n < nShortest))
                    nShortest = n;
            }
            out.nRounds = nShortest < 0 ? 0 : (nShortest >= 15 ? 16 : nShortest + 1);
        }
    }
    LogPrint("Veilmix", "GetInputVeilmixRounds UPDATED   %s %3d %3d\n", hash.ToString(), nout, out.nRounds);
    return out.nRounds;
}

int CWallet::GetInputVeilmixRounds(const CTxIn& in) const
{
    LOCK(cs_wallet);
    const int nRounds = GetRealInputVeilmixRounds(in, 0);
    return std::min(nRounds, nVeilmixRounds);
}

bool CWallet::IsDenominated(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(txin.prevout.hash);
    if (mi == mapWallet.end() || txin.prevout.n >= mi->second.vout.size())
        return false;
    return IsDenominatedAmount(mi->second.vout[txin.prevout.n].nValue);
}

bool CWallet::IsDenominated(const CTransaction& tx) const
{
    for (const CTxIn& txin : tx.vin) {
        if (!IsDenominated(txin))
            return false;
    }
    return true;
}

int CWallet::CountInputsWithAmount(CAmount nInputAmount) const
{
    if (!IsDenominatedAmount(nInputAmount))
        return 0;
    int nCount = 0;
    // Trust is judged against the chain, so cs_main comes first.
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!wtx.IsTrusted())
            continue;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxOut& out = wtx.vout[i];
            if (out.nValue == nInputAmount && IsMine(out) == OWNED_SPENDABLE && !IsSpent(item.first, i))
                nCount++;
        }
    }
    return nCount;
}

bool CWallet::HasCollateralInputs(bool fOnlyConfirmed) const
{
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, fOnlyConfirmed);
    for (const COutput& out : vCoins) {
        if (IsCollateralAmount(out.Value()))
            return true;
    }
    return false;
}

//
// Credits and balances
//

CAmount CWalletTx::GetAnonymizableCredit(bool fUseCache) const
{
    if (pwallet == nullptr || IsImmatureReward(*this))
        return 0;
    if (fUseCache && fAnonymizableCreditCached)
        return nAnonymizableCreditCached;

    const CAmount nCollateral = (CAmount)Params().MasternodeCollateral() * COIN;
    const uint256 hashTx = GetHash();
    CAmount nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        const CTxOut& txout = vout[i];
        if (pwallet->IsSpent(hashTx, i) || pwallet->IsLockedCoin(hashTx, i))
            continue;
        if (fMasterNode && txout.nValue == nCollateral)
            continue;
        const int nRounds = pwallet->GetInputVeilmixRounds(CTxIn(hashTx, i));
        if (nRounds >= -2 && nRounds < nVeilmixRounds) {
            nCredit += pwallet->GetCredit(txout, OWNED_SPENDABLE);
            if (!MoneyRange(nCredit))
                throw std::runtime_error("CWalletTx::GetAnonamizableCredit() : value out of range");
        }
    }
    nAnonymizableCreditCached = nCredit;
    fAnonymizableCreditCached = true;
    return nCredit;
}

CAmount CWalletTx::GetAnonymizedCredit(bool fUseCache) const
{
    if (pwallet == nullptr || IsImmatureReward(*this))
        return 0;
    if (fUseCache && fAnonymizedCreditCached)
        return nAnonymizedCreditCached;

    const uint256 hashTx = GetHash();
    CAmount nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        const CTxOut& txout = vout[i];
        if (pwallet->IsSpent(hashTx, i) || !pwallet->IsDenominatedAmount(txout.nValue))
            continue;
        if (pwallet->GetInputVeilmixRounds(CTxIn(hashTx, i)) >= nVeilmixRounds) {
            nCredit += pwallet->GetCredit(txout, OWNED_SPENDABLE);
            if (!MoneyRange(nCredit))
                throw std::runtime_error("CWalletTx::GetAnonymizedCredit() : value out of range");
        }
    }
    nAnonymizedCreditCached = nCredit;
    fAnonymizedCreditCached = true;
    return nCredit;
}

CAmount CWalletTx::GetDenominatedCredit(bool fUnconfirmed, bool fUseCache) const
{
    if (pwallet == nullptr || IsImmatureReward(*this))
        return 0;
    const int nDepth = GetDepthInMainChain(false);
    if (nDepth < 0)
        return 0;
    const bool fIsUnconfirmed = !CheckFinalTx(*this) || (!IsTrusted() && nDepth == 0);
    if (fUnconfirmed != fIsUnconfirmed)
        return 0;

    bool& fCached = fUnconfirmed ? fDenomUnconfCreditCached : fDenomConfCreditCached;
    CAmount& nCached = fUnconfirmed ? nDenomUnconfCreditCached : nDenomConfCreditCached;
    if (fUseCache && fCached)
        return nCached;

    const uint256 hashTx = GetHash();
    CAmount nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        const CTxOut& txout = vout[i];
        if (pwallet->IsSpent(hashTx, i) || !pwallet->IsDenominatedAmount(txout.nValue))
            continue;
        nCredit += pwallet->GetCredit(txout, OWNED_SPENDABLE);
        if (!MoneyRange(nCredit))
            throw std::runtime_error("CWalletTx::GetDenominatedCredit() : value out of range");
    }
    nCached = nCredit;
    fCached = true;
    return nCredit;
}

CAmount CWallet::GetDenominatedBalance(bool fUnconfirmed) const
{
    if (fLiteMode)
        return 0;
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet)
        nTotal += item.second.GetDenominatedCredit(fUnconfirmed);
    return nTotal;
}

CAmount CWallet::GetAnonymizableBalance() const
{
    if (fLiteMode)
        return 0;
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet) {
        if (item.second.IsTrusted())
            nTotal += item.second.GetAnonymizableCredit();
    }
    return nTotal;
}

CAmount CWallet::GetAnonymizedBalance() const
{
    if (fLiteMode)
        return 0;
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet) {
        if (item.second.IsTrusted())
            nTotal += item.second.GetAnonymizedCredit();
    }
    return nTotal;
}

double CWallet::GetAverageAnonymizedRounds() const
{
    if (fLiteMode)
        return 0;
    double fTotal = 0;
    double fCount = 0;
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxIn vin(item.first, i);
            if (IsSpent(item.first, i) || IsMine(wtx.vout[i]) != OWNED_SPENDABLE || !IsDenominated(vin))
                continue;
            fTotal += (double)GetInputVeilmixRounds(vin);
            fCount += 1;
        }
    }
    return fCount == 0 ? 0 : fTotal / fCount;
}

CAmount CWallet::GetNormalizedAnonymizedBalance() const
{
    // With no rounds asked for there is nothing to normalize by.
    if (fLiteMode || nVeilmixRounds <= 0)
        return 0;
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            const CTxIn vin(item.first, i);
            if (IsSpent(item.first, i) || IsMine(wtx.vout[i]) != OWNED_SPENDABLE || !IsDenominated(vin))
                continue;
            if (wtx.GetDepthInMainChain() < 0)
                continue;
            nTotal += wtx.vout[i].nValue * GetInputVeilmixRounds(vin) / nVeilmixRounds;
        }
    }
    return nTotal;
}

//
// Choosing a session's inputs
//

bool CWallet::SelectCoinsCollateral(std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet) const
{
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
    for (const COutput& out : vCoins) {
        // A coin the wallet cannot sign for would only fail the signing.
        if (!out.fSpendable || !IsCollateralAmount(out.Value()))
            continue;
        CTxIn vin(out.tx->GetHash(), out.i);
        vin.prevPubKey = out.tx->vout[out.i].scriptPubKey;
        vCoinsRet.push_back(vin);
        nValueRet += out.Value();
        return true;
    }
    return false;
}

bool CWallet::SelectCoinsVeil(CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet,
                              int nRoundsMin, int nRoundsMax) const
{
    vCoinsRet.clear();
    nValueRet = 0;
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, true, ALL_SPENDABLE_COINS, false);
    std::sort(vCoins.begin(), vCoins.end(),
              [](const COutput& a, const COutput& b) { return a.Priority() < b.Priority(); });

    const CAmount nCollateral = (CAmount)Params().MasternodeCollateral() * COIN;
    for (const COutput& out : vCoins) {
        const CAmount nValue = out.Value();
        if (!out.fSpendable || nValue < CENT || IsCollateralAmount(nValue))
            continue;
        if (fMasterNode && nValue == nCollateral)
            continue;
        if (nValueRet + nValue > nValueMax)
            continue;
        CTxIn vin(out.tx->GetHash(), out.i);
        const int nRounds = GetInputVeilmixRounds(vin);
        if (nRounds < nRoundsMin || nRounds >= nRoundsMax)
            continue;
        vin.prevPubKey = out.tx->vout[out.i].scriptPubKey;
        vCoinsRet.push_back(vin);
        nValueRet += nValue;
    }
    return nValueRet >= nValueMin;
}

bool CWallet::SelectCoinsByDenominations(int nDenom, CAmount nValueMin, CAmount nValueMax,
                                         std::vector<CTxIn>& vCoinsRet, std::vector<COutput>& vCoinsRet2,
                                         CAmount& nValueRet, int nRoundsMin, int nRoundsMax) const
{
    vCoinsRet.clear();
    vCoinsRet2.clear();
    nValueRet = 0;
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, true, ALL_SPENDABLE_COINS, false);
    StrongShuffle(vCoins);

    bool fFound[6];
    for (int b = 0; b < 6; b++)
        fFound[b] = (nDenom & (1 << b)) == 0;

    for (const COutput& out : vCoins) {
        const CAmount nValue = out.Value();
        if (!out.fSpendable || nValueRet + nValue > nValueMax)
            continue;
        CTxIn vin(out.tx->GetHash(), out.i);
        const int nRounds = GetInputVeilmixRounds(vin);
        if (nRounds < nRoundsMin || nRounds >= nRoundsMax)
            continue;

        const int nBit = VeilmixDenominationBit(nValue);
        const bool fInSet = nBit >= 0 && (nDenom & (1 << nBit)) != 0;
        bool fAllFound = true;
        for (int b = 0; b < 6; b++)
            fAllFound = fAllFound && fFound[b];

        bool fAccepted = false;
        if (!fAllFound) {
            // One of each denomination of the set first.
            if (fInSet) {
                fAccepted = true;
                fFound[nBit] = true;
            }
        } else {
            if (nValueRet >= nValueMin) {
                // Enough: stop at a random point so the entry's size tells little.
                if (nValueMax / 5 > 0)
                    nValueMax -= GetRandInt((int)std::min<CAmount>(nValueMax / 5, std::numeric_limits<int>::max()));
                if ((int)vCoinsRet.size() > GetRandInt((int)vCoins.size()))
                    return true;
            }
            fAccepted = fInSet;
        }
        if (!fAccepted)
            continue;
        vin.prevPubKey = out.tx->vout[out.i].scriptPubKey;
        vCoinsRet.push_back(vin);
        vCoinsRet2.push_back(out);
        nValueRet += nValue;
    }

    bool fAllFound = true;
    for (int b = 0; b < 6; b++)
        fAllFound = fAllFound && fFound[b];
    return nValueRet >= nValueMin && fAllFound;
}

bool CWallet::ConvertList(const std::vector<CTxIn>& vCoins, std::vector<CAmount>& vecAmounts) const
{
    LOCK(cs_wallet);
    for (const CTxIn& in : vCoins) {
        std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(in.prevout.hash);
        if (mi == mapWallet.end()) {
            LogPrintf("ConvertList -- Couldn't find transaction\n");
            continue;
        }
        if (in.prevout.n < mi->second.vout.size())
            vecAmounts.push_back(mi->second.vout[in.prevout.n].nValue);
    }
    return true;
}

CAmount CWallet::GetTotalValue(const std::vector<CTxIn>& vCoins) const
{
    CAmount nTotal = 0;
    LOCK(cs_wallet);
    for (const CTxIn& in : vCoins) {
        std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(in.prevout.hash);
        if (mi == mapWallet.end()) {
            LogPrintf("GetTotalValue -- Couldn't find transaction\n");
            continue;
        }
        if (in.prevout.n < mi->second.vout.size())
            nTotal += mi->second.vout[in.prevout.n].nValue;
    }
    return nTotal;
}

//
// Collateral and the session's entry
//

bool CWallet::CreateCollateralTransaction(CMutableTransaction& txCollateral, std::string& strReason)
{
    txCollateral.vin.clear();
    txCollateral.vout.clear();

    std::vector<CTxIn> vCoinsCollateral;
    CAmount nValueIn = 0;
    if (!SelectCoinsCollateral(vCoinsCollateral, nValueIn)) {
        strReason = "Error: Veilmix requires a collateral transaction and could not locate an acceptable input!";
        return false;
    }

    CReserveKey reservekey(this);
    CPubKey vchPubKey;
    if (!reservekey.GetReservedKey(vchPubKey)) {
        strReason = "Error: Veilmix could not take a key from the key pool for the collateral change; unlock the "
                    "wallet so the key pool can be refilled.";
        return false;
    }
    const CScript scriptChange = GetScriptForDestination(vchPubKey.GetID());
    reservekey.KeepKey();

    for (const CTxIn& vin : vCoinsCollateral)
        txCollateral.vin.push_back(CTxIn(vin.prevout));
    if (nValueIn > MIXING_COLLATERAL_KEEP_ABOVE)
        txCollateral.vout.push_back(CTxOut(nValueIn - MIXING_COLLATERAL_UNIT, scriptChange));

    for (unsigned int i = 0; i < vCoinsCollateral.size(); i++) {
        if (!SignSignature(*this, vCoinsCollateral[i].prevPubKey, txCollateral, i,
                           int(SIGHASH_ALL | SIGHASH_ANYONECANPAY))) {
            LOCK(cs_wallet);
            for (const CTxIn& vin : vCoinsCollateral)
                UnlockCoin(vin.prevout);
            strReason = "CVeilmixPool::Sign - Unable to sign collateral transaction! \n";
            return false;
        }
    }
    return true;
}

std::string CWallet::PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax)
{
    CVeilmixWalletSession* pSession = VeilmixWalletSession();
    if (pSession == nullptr)
        return "Error: the Veilmix pool is not running; start the node with mixing enabled.";
    return PrepareVeilmixDenominate(nRoundsMin, nRoundsMax, *pSession);
}

std::string CWallet::PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax, CVeilmixWalletSession& session)
{
    if (IsCrypted() && IsLocked())
        return _("Error: Wallet locked, unable to create transaction!");

    const int nState = session.GetState();
    if (nState != CVeilmixWalletSession::STATE_ERROR && nState != CVeilmixWalletSession::STATE_SUCCESS &&
        session.GetEntriesCount() > 0)
        return _("Error: You already have pending entries in the Veilmix pool");

    const int nSessionDenom = session.GetSessionDenom();
    std::vector<CTxIn> vCoins;
    std::vector<COutput> vCoins2;
    CAmount nValueIn = 0;
    if (nRoundsMin >= 0 && !SelectCoinsByDenominations(nSessionDenom, MIXING_SESSION_MIN, MIXING_POOL_MAX, vCoins,
                                                       vCoins2, nValueIn, nRoundsMin, nRoundsMax))
        return _("Error: Can't select current denominated inputs");

    LogPrintf("PrepareVeilmixDenominate - preparing Veilmix denominate . Got: %d \n", nValueIn);
    {
        LOCK(cs_wallet);
        for (const CTxIn& vin : vCoins)
            LockCoin(vin.prevout);
    }

    CAmount nValueLeft = nValueIn;
    std::vector<CTxIn> vCoinsResult;
    std::vector<CTxOut> vOut;
    const int nPasses = 5 + GetRandInt(5);
    for (int nPass = 0; nPass < nPasses; nPass++) {
        for (const CAmount& nDenomValue : VeilmixDenominations) {
            const int nBit = VeilmixDenominationBit(nDenomValue);
            if (nBit < 0 || (nSessionDenom & (1 << nBit)) == 0 || nDenomValue > nValueLeft)
                continue;
            size_t k = 0;
            while (k < vCoins2.size() && vCoins2[k].Value() != nDenomValue)
                k++;
            if (k == vCoins2.size())
                continue;

            CReserveKey reservekey(this);
            CPubKey vchPubKey;
            if (!reservekey.GetReservedKey(vchPubKey)) {
                LOCK(cs_wallet);
                for (const CTxIn& vin : vCoins)
                    UnlockCoin(vin.prevout);
                for (const CTxIn& vin : vCoinsResult)
                    UnlockCoin(vin.prevout);
                return "Error: Veilmix could not take a key from the key pool for its outputs; unlock the wallet "
                       "so the key pool can be refilled.";
            }
            reservekey.KeepKey();

            vCoinsResult.push_back(vCoins[k]);
            vCoins.erase(vCoins.begin() + k);
            vCoins2.erase(vCoins2.begin() + k);
            vOut.push_back(CTxOut(nDenomValue, GetScriptForDestination(vchPubKey.GetID())));
            nValueLeft -= nDenomValue;
        }
        if (nValueLeft == 0)
            break;
    }

    {
        LOCK(cs_wallet);
        for (const CTxIn& vin : vCoins)
            UnlockCoin(vin.prevout);
    }

    if (session.GetDenominations(vOut) != nSessionDenom) {
        LOCK(cs_wallet);
        for (const CTxIn& vin : vCoinsResult)
            UnlockCoin(vin.prevout);
        return "Error: can't make current denominated outputs";
    }

    StrongShuffle(vOut);
    session.SendVeilmixDenominate(vCoinsResult, vOut, nValueIn - nValueLeft);
    return "";
}

//
// Serving the mixing pool
//

namespace {

/** The pool's session as the wallet sees it while it prepares an entry; runs under the pool's lock. */
class CPoolWalletSession : public CVeilmixWalletSession
{
public:
    int GetState() const override
    {
        LOCK(VeilmixPool.cs_Veilmix);
        return (int)VeilmixPool.nState;
    }
    int GetEntriesCount() const override
    {
        LOCK(VeilmixPool.cs_Veilmix);
        return (int)VeilmixPool.vecEntries.size();
    }
    int GetSessionDenom() const override
    {
        LOCK(VeilmixPool.cs_Veilmix);
        return VeilmixPool.sessionDenom;
    }
    int GetDenominations(const std::vector<CTxOut>& vOut) const override { return CVeilmixPool::GetDenominations(vOut); }
    void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout, CAmount nAmount) override
    {
        VeilmixPool.SendVeilmixDenominate(vin, vout, nAmount);
    }
};

/** The wallet as the pool's client side needs it. */
class CWalletVeilmixClient : public CVeilmixClientWallet
{
public:
    explicit CWalletVeilmixClient(CWallet& walletIn) : wallet(walletIn) {}

    bool IsLocked() const override { return wallet.IsCrypted() && wallet.IsLocked(); }
    bool HasCollateralInputs(bool fOnlyConfirmed) const override { return wallet.HasCollateralInputs(fOnlyConfirmed); }
    CAmount GetAnonymizedBalance() const override { return wallet.GetAnonymizedBalance(); }
    CAmount GetAnonymizableBalance() const override { return wallet.GetAnonymizableBalance(); }
    CAmount GetDenominatedBalance(bool fUnconfirmed) const override { return wallet.GetDenominatedBalance(fUnconfirmed); }
    bool HasUnconfirmedDenominated() const override { return wallet.GetDenominatedBalance(true) > 0; }
    bool SelectCoinsVeil(CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet,
                         int nRoundsMin, int nRoundsMax) const override
    {
        return wallet.SelectCoinsVeil(nValueMin, nValueMax, vCoinsRet, nValueRet, nRoundsMin, nRoundsMax);
    }
    bool SelectCoinsByDenominations(int nDenom, CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet,
                                    CAmount& nValueRet, int nRoundsMin, int nRoundsMax) const override
    {
        std::vector<COutput> vCoins2;
        return wallet.SelectCoinsByDenominations(nDenom, nValueMin, nValueMax, vCoinsRet, vCoins2, nValueRet,
                                                 nRoundsMin, nRoundsMax);
    }
    void ConvertList(const std::vector<CTxIn>& vCoins, std::vector<CAmount>& vecAmounts) const override
    {
        wallet.ConvertList(vCoins, vecAmounts);
    }
    bool CreateCollateralTransaction(CMutableTransaction& txCollateral, std::string& strReason) override
    {
        return wallet.CreateCollateralTransaction(txCollateral, strReason);
    }
    bool CreateDenominated(CAmount nTotalValue) override;
    bool MakeCollateralAmounts() override;
    bool SignInput(CMutableTransaction& tx, unsigned int nIn, const CScript& scriptPubKey) const override
    {
        return SignSignature(wallet, scriptPubKey, tx, nIn, int(SIGHASH_ALL | SIGHASH_ANYONECANPAY));
    }
    std::string PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax) override
    {
        return wallet.PrepareVeilmixDenominate(nRoundsMin, nRoundsMax);
    }

private:
    CWallet& wallet;
};

/** A collateral-sized output: four collaterals' worth. */
const CAmount MIXING_COLLATERAL_OUTPUT = 4 * MIXING_COLLATERAL_UNIT;

bool CWalletVeilmixClient::CreateDenominated(CAmount nTotalValue)
{
    CReserveKey reservekeyCollateral(&wallet);
    CPubKey vchPubKey;
    if (!reservekeyCollateral.GetReservedKey(vchPubKey)) return false;
    std::vector<std::pair<CScript, CAmount>> vecSend;
    CAmount nValueLeft = nTotalValue;
    if (!wallet.HasCollateralInputs()) {
        vecSend.push_back(std::make_pair(GetScriptForDestination(vchPubKey.GetID()), MIXING_COLLATERAL_OUTPUT));
        nValueLeft -= MIXING_COLLATERAL_OUTPUT;
    }

    // From the smallest denomination up, at most 11 outputs of each.
    std::vector<CReserveKey*> vKeys;
    bool fKeysOk = true;
    for (int i = 5; i >= 0 && fKeysOk; i--) {
        const CAmount v = VEILMIX_DENOMINATION_VALUES[i];
        int nOutputs = 0;
        while (nValueLeft - v >= MIXING_COLLATERAL_UNIT && nOutputs <= 10) {
            CReserveKey reservekey(&wallet);
            CPubKey pub;
            if (!reservekey.GetReservedKey(pub)) {
                fKeysOk = false;
                break;
            }
            reservekey.KeepKey();
            vecSend.push_back(std::make_pair(GetScriptForDestination(pub.GetID()), v));
            nValueLeft -= v;
            nOutputs++;
            LogPrintf("CreateDenominated1 %d\n", nValueLeft);
        }
        if (nValueLeft == 0) break;
    }
    if (!fKeysOk) return false;
    LogPrintf("CreateDenominated2 %d\n", nValueLeft);

    CWalletTx wtx;
    CAmount nFeeRet = 0;
    std::string strFail;
    CReserveKey reservekeyChange(&wallet);
    if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, strFail, nullptr,
                                  ONLY_NONDENOMINATED_NOT10000IFMN)) {
        LogPrintf("CreateDenominated: Error - %s\n", strFail);
        reservekeyCollateral.ReturnKey();
        return false;
    }
    reservekeyCollateral.KeepKey();
    if (!wallet.CommitTransaction(wtx, reservekeyChange, "tx")) {
        LogPrintf("CreateDenominated: CommitTransaction failed!\n");
        return false;
    }
    LogPrintf("CreateDenominated: tx %s\n", wtx.GetHash().GetHex());
    return true;
}

bool CWalletVeilmixClient::MakeCollateralAmounts()
{
    CReserveKey reservekeyCollateral(&wallet);
    CPubKey vchPubKey;
    if (!reservekeyCollateral.GetReservedKey(vchPubKey)) return false;
    std::vector<std::pair<CScript, CAmount>> vecSend;
    vecSend.push_back(std::make_pair(GetScriptForDestination(vchPubKey.GetID()), MIXING_COLLATERAL_OUTPUT));

    CWalletTx wtx;
    CAmount nFeeRet = 0;
    std::string strFail;
    CReserveKey reservekeyChange(&wallet);
    CCoinControl coinControl;
    if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, strFail, &coinControl,
                                  ONLY_NONDENOMINATED_NOT10000IFMN)) {
        LogPrintf("MakeCollateralAmounts: ONLY_NONDENOMINATED_NOT10000IFMN Error - %s\n", strFail);
        if (!wallet.CreateTransaction(vecSend, wtx, reservekeyChange, nFeeRet, strFail, nullptr, ONLY_NOT10000IFMN)) {
            LogPrintf("MakeCollateralAmounts: ONLY_NOT10000IFMN Error - %s\n", strFail);
            reservekeyCollateral.ReturnKey();
            return false;
        }
    }
    reservekeyCollateral.KeepKey();
    LogPrintf("MakeCollateralAmounts: tx %s\n", wtx.GetHash().GetHex());
    if (!wallet.CommitTransaction(wtx, reservekeyChange, "tx")) {
        LogPrintf("MakeCollateralAmounts: CommitTransaction failed!\n");
        return false;
    }
    return true;
}

CPoolWalletSession g_poolWalletSession;
std::unique_ptr<CWalletVeilmixClient> g_pWalletClient;

} // namespace

void InstallVeilmixWallet(CWallet* pwallet)
{
    if (pwallet == nullptr) {
        SetVeilmixWalletSession(nullptr);
        VeilmixPool.SetClientWallet(nullptr);
        g_pWalletClient.reset();
        return;
    }
    g_pWalletClient.reset(new CWalletVeilmixClient(*pwallet));
    VeilmixPool.SetClientWallet(g_pWalletClient.get());
    SetVeilmixWalletSession(&g_poolWalletSession);
}
