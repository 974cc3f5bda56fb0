#ifndef TOLVA_KEYSTORE_H
#define TOLVA_KEYSTORE_H

#include "key.h"
#include "pubkey.h"
#include "script/script.h"
#include "sync.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

/**
 * What a signer or an output recogniser asks of a key store: private keys by key id, redeem
 * scripts by script id, and output scripts watched without being spendable. cs_KeyStore guards
 * the contents of this store and of every derived store; it is recursive, so an operation may
 * call another while holding it, and it is taken after cs_main and the wallet's lock.
 */
class CKeyStore
{
protected:
    mutable CCriticalSection cs_KeyStore;

    /**
     * Moves the store to a new generation. Every change that can change what the store owns
     * (keys, redeem scripts, watched scripts, the move to encrypted keys) calls it after the
     * change is made, holding cs_KeyStore.
     */
    void NewGeneration();

public:
    CKeyStore();
    CKeyStore(const CKeyStore&) = delete;
    CKeyStore& operator=(const CKeyStore&) = delete;
    virtual ~CKeyStore() {}

    /** Stores key under pubkey's id. Callers pass the key's own public key. */
    virtual bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) = 0;
    /** AddKeyPubKey with the key's own public key. */
    virtual bool AddKey(const CKey& key);

    virtual bool HaveKey(const CKeyID& address) const = 0;
    /** Copies the key into keyOut; false (keyOut untouched) when the id is unknown. */
    virtual bool GetKey(const CKeyID& address, CKey& keyOut) const = 0;
    /** Replaces setAddress with the ids of every key held. */
    virtual void GetKeys(std::set<CKeyID>& setAddress) const = 0;
    /** The public key of a held key; false (vchPubKeyOut untouched) when it is not held. */
    virtual bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;

    virtual bool AddCScript(const CScript& redeemScript) = 0;
    virtual bool HaveCScript(const CScriptID& hash) const = 0;
    /** Copies the redeem script into redeemScriptOut; false when the id is unknown. */
    virtual bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const = 0;

    virtual bool AddWatchOnly(const CScript& dest) = 0;
    virtual bool RemoveWatchOnly(const CScript& dest) = 0;
    virtual bool HaveWatchOnly(const CScript& dest) const = 0;
    /** Whether any script is watched. */
    virtual bool HaveWatchOnly() const = 0;

    /**
     * A number that changes with every change to what the store owns, so a result computed from
     * its contents can be kept with the generation it was computed at and trusted while the
     * store still has that generation. No two stores, nor two states of one, share a generation.
     * Read it before computing from the contents.
     */
    uint64_t Generation() const { return nGeneration.load(); }

private:
    std::atomic<uint64_t> nGeneration;
};

typedef std::map<CKeyID, CKey> KeyMap;
typedef std::map<CScriptID, CScript> ScriptMap;
typedef std::set<CScript> WatchOnlySet;

/**
 * The plain in-memory key store. It owns copies of everything added; secrets stay in locked
 * memory and are wiped when the store goes. Every operation holds cs_KeyStore throughout and
 * hands out copies, so results stay usable after the lock is released.
 */
class CBasicKeyStore : public CKeyStore
{
protected:
    KeyMap mapKeys;
    ScriptMap mapScripts;
    WatchOnlySet setWatchOnly;

public:
    /** Always true; replaces any key already stored under the same id. */
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyID& address) const override;
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;

    /**
     * Stores the script under its id (replacing an equal id). Scripts longer than
     * MAX_SCRIPT_ELEMENT_SIZE could never be pushed to redeem an output, so they are refused
     * (logged, false, store untouched).
     */
    bool AddCScript(const CScript& redeemScript) override;
    bool HaveCScript(const CScriptID& hash) const override;
    bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const override;

    /** Both always true; adding twice or removing an absent script changes nothing. */
    bool AddWatchOnly(const CScript& dest) override;
    bool RemoveWatchOnly(const CScript& dest) override;
    bool HaveWatchOnly(const CScript& dest) const override;
    bool HaveWatchOnly() const override;
};

#endif // TOLVA_KEYSTORE_H
