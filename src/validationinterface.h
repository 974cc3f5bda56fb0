#ifndef TOLVA_VALIDATIONINTERFACE_H
#define TOLVA_VALIDATIONINTERFACE_H

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

class CBlock;
class CBlockIndex;
struct CBlockLocator;
class CReserveScript;
class CTransaction;
class CValidationState;
class uint256;

/**
 * A listener of the chain's notifications. Override the operations of interest and register
 * with RegisterValidationInterface; each is then called synchronously on the thread that raised
 * its signal, often with cs_main held, so an operation must not wait for a thread that needs
 * cs_main. The listener must stay alive until it is unregistered; the hub never owns or
 * deletes it (hence no virtual destructor).
 */
class CValidationInterface
{
public:
    /** The active chain's tip moved to pindexNew. */
    virtual void UpdatedBlockTip(const CBlockIndex* pindexNew) { (void)pindexNew; }
    /** tx entered the memory pool or left the chain (pblock null) or was connected in *pblock. */
    virtual void SyncTransaction(const CTransaction& tx, const CBlock* pblock) { (void)tx; (void)pblock; }
    /** The instant lock of tx has completed. */
    virtual void NotifyTransactionLock(const CTransaction& tx) { (void)tx; }
    /** The chain state was flushed; locator describes the active chain. */
    virtual void SetBestChain(const CBlockLocator& locator) { (void)locator; }
    /** A transaction of interest changed; the result is ignored by the raiser. */
    virtual bool UpdatedTransaction(const uint256& hash) { (void)hash; return false; }
    /** A peer announced or asked for the item with this hash. */
    virtual void Inventory(const uint256& hash) { (void)hash; }
    /** A good moment to rebroadcast the listener's own transactions. */
    virtual void ResendWalletTransactions() {}
    /** ConnectBlock finished with block; state tells whether it passed. */
    virtual void BlockChecked(const CBlock& block, const CValidationState& state) { (void)block; (void)state; }
    /** Has no signal. */
    virtual void GetScriptForMining(boost::shared_ptr<CReserveScript>& script) { (void)script; }
    /** Has no signal. */
    virtual void ResetRequestCount(const uint256& hash) { (void)hash; }

protected:
    ~CValidationInterface() = default;
};

/**
 * The chain's signal hub. Raising a signal runs every connected listener operation in
 * registration order on the calling thread before it returns; nothing is queued. Connecting and
 * disconnecting are safe while other threads raise.
 */
struct CMainSignals {
    /** Connected to CValidationInterface::SyncTransaction. */
    boost::signals2::signal<void(const CTransaction&, const CBlock*)> SyncTransaction;
    /** Connected to CValidationInterface::UpdatedTransaction (its result is discarded). */
    boost::signals2::signal<void(const uint256&)> UpdatedTransaction;
    /** Connected to CValidationInterface::SetBestChain. */
    boost::signals2::signal<void(const CBlockLocator&)> SetBestChain;
    /** Connected to CValidationInterface::Inventory. */
    boost::signals2::signal<void(const uint256&)> Inventory;
    /** Connected to CValidationInterface::ResendWalletTransactions. */
    boost::signals2::signal<void()> Broadcast;
    /** Connected to CValidationInterface::BlockChecked. */
    boost::signals2::signal<void(const CBlock&, const CValidationState&)> BlockChecked;
    /** Connected to CValidationInterface::UpdatedBlockTip: raised whenever the active tip moves. */
    boost::signals2::signal<void(const CBlockIndex*)> UpdatedBlockTip;
    /** Connected to CValidationInterface::NotifyTransactionLock: raised when an instant lock completes. */
    boost::signals2::signal<void(const CTransaction&)> NotifyTransactionLock;
};

/** The process-wide hub, for the operations that raise its signals. */
CMainSignals& GetMainSignals();

/** Connects every signalled operation of the listener at the back of its signal's slots. */
void RegisterValidationInterface(CValidationInterface* pwalletIn);
/** Disconnects every connection of this listener (also repeated ones); unknown listeners are ignored. */
void UnregisterValidationInterface(CValidationInterface* pwalletIn);
/** Disconnects every listener from every signal. */
void UnregisterAllValidationInterfaces();
/** Raises SyncTransaction(tx, pblock). */
void SyncWithWallets(const CTransaction& tx, const CBlock* pblock);

#endif // TOLVA_VALIDATIONINTERFACE_H
