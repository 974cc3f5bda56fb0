/*
 * Keeps keys, redeem scripts and watched scripts in memory and gives each state of a store its own
 * number. Additions and removals change a container under cs_KeyStore and draw a new generation
 * before letting the lock go, while lookups copy results out under the same lock. The numbers come
 * from one process-wide counter, so a cached result matches one state of one store.
 */
#include "keystore.h"

#include "util.h"

bool CKeyStore::AddKey(const CKey& key)
{
    // The key must be valid, as GetPubKey requires.
    return AddKeyPubKey(key, key.GetPubKey());
}

namespace {

/** The last generation handed out to any key store. */
std::atomic<uint64_t> nLastGeneration{0};

} // namespace

CKeyStore::CKeyStore() : nGeneration(++nLastGeneration) {}

// The increment is atomic, so two stores changing together after 7 get 8 and 9, never the same
// number.
void CKeyStore::NewGeneration() { nGeneration = ++nLastGeneration; }

bool CKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    CKey key;
    if (!GetKey(address, key))
        return false;
    vchPubKeyOut = key.GetPubKey();
    return true;
}

bool CBasicKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    mapKeys[pubkey.GetID()] = key;
    // Drawn while the lock is held, so a thread that finds the new key by a lookup can no longer
    // see the old number.
    NewGeneration();
    return true;
}

bool CBasicKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    return mapKeys.count(address) > 0;
}

bool CBasicKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    KeyMap::const_iterator mi = mapKeys.find(address);
    if (mi == mapKeys.end())
        return false;
    keyOut = mi->second;
    return true;
}

void CBasicKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    LOCK(cs_KeyStore);
    for (const auto& entry : mapKeys)
        setAddress.insert(entry.first);
}

bool CBasicKeyStore::AddCScript(const CScript& redeemScript)
{
    // A script of exactly MAX_SCRIPT_ELEMENT_SIZE bytes is still accepted.
    if (redeemScript.size() > MAX_SCRIPT_ELEMENT_SIZE)
        return error("CBasicKeyStore::AddCScript() : redeemScripts > %i bytes are invalid", MAX_SCRIPT_ELEMENT_SIZE);

    LOCK(cs_KeyStore);
    mapScripts[CScriptID(redeemScript)] = redeemScript;
    NewGeneration();
    return true;
}

bool CBasicKeyStore::HaveCScript(const CScriptID& hash) const
{
    LOCK(cs_KeyStore);
    return mapScripts.count(hash) > 0;
}

bool CBasicKeyStore::GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const
{
    LOCK(cs_KeyStore);
    ScriptMap::const_iterator mi = mapScripts.find(hash);
    if (mi == mapScripts.end())
        return false;
    redeemScriptOut = mi->second;
    return true;
}

bool CBasicKeyStore::AddWatchOnly(const CScript& dest)
{
    LOCK(cs_KeyStore);
    setWatchOnly.insert(dest);
    NewGeneration();
    return true;
}

bool CBasicKeyStore::RemoveWatchOnly(const CScript& dest)
{
    LOCK(cs_KeyStore);
    // An absent script still brings a new generation, which only makes cached results be computed
    // again.
    setWatchOnly.erase(dest);
    NewGeneration();
    return true;
}

bool CBasicKeyStore::HaveWatchOnly(const CScript& dest) const
{
    LOCK(cs_KeyStore);
    return setWatchOnly.count(dest) > 0;
}

bool CBasicKeyStore::HaveWatchOnly() const
{
    LOCK(cs_KeyStore);
    return !setWatchOnly.empty();
}
