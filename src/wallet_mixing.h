#ifndef TOLVA_WALLET_MIXING_H
#define TOLVA_WALLET_MIXING_H

/**
 * What the wallet's side of Veilmix needs from the mixing pool while it prepares a session's
 * entry: the session's state and denomination set, and where the prepared inputs and outputs
 * go. The pool implements the session and installs it with SetVeilmixWalletSession; the wallet
 * never owns it. CWallet::PrepareVeilmixDenominate calls it on the caller's thread with no
 * wallet lock held.
 */

#include "amount.h"
#include "primitives/transaction.h"

#include <vector>

class CVeilmixWalletSession
{
public:
    /** The pool states the wallet tells apart. */
    static const int STATE_ERROR = 7;
    static const int STATE_SUCCESS = 8;

    virtual ~CVeilmixWalletSession() {}

    /** The pool's state (STATE_ERROR, STATE_SUCCESS, or another). */
    virtual int GetState() const = 0;
    /** How many entries the pool holds for the session. */
    virtual int GetEntriesCount() const = 0;
    /** The session's denomination set: bit i is the i-th mixing denomination. */
    virtual int GetSessionDenom() const = 0;
    /** The denomination set of the outputs; 0 when one of them is not a denomination. */
    virtual int GetDenominations(const std::vector<CTxOut>& vOut) const = 0;
    /** Hands the prepared entry (inputs locked by the wallet, outputs to fresh keys) to the session. */
    virtual void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout,
                                       CAmount nAmount) = 0;
};

/** The installed session, or null while no pool serves the wallet. */
CVeilmixWalletSession* VeilmixWalletSession();
/** Installs the pool's session (null removes it); it must outlive its installation. */
void SetVeilmixWalletSession(CVeilmixWalletSession* pSession);

class CWallet;

/**
 * Serves the process's mixing pool with pwallet: installs the pool's session for the wallet
 * (SetVeilmixWalletSession) and the wallet for the pool's client side; null removes both.
 * Start-up and shutdown, before and after the threads that mix run. pwallet must outlive it.
 */
void InstallVeilmixWallet(CWallet* pwallet);

/** The bit of a mixing denomination in a denomination set, or -1 for any other amount. */
int VeilmixDenominationBit(CAmount nAmount);

/** The six denominations in quibs, bit 0 first (10000.1 coins down to 0.100001 coins). */
extern const CAmount VEILMIX_DENOMINATION_VALUES[6];

#endif // TOLVA_WALLET_MIXING_H
