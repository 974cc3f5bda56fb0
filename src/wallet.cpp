#include "wallet.h"

#include "key.h"
#include "primitives/transaction.h"
#include "util.h"
#include "utiltime.h"

CWallet* pwalletMain = nullptr;

bool CCryptoKeyStore::IsLocked() const
{
    if (!IsCrypted())
        return false;
    LOCK(cs_KeyStore);
    return vMasterKey.empty();
}

// Keys are never encrypted yet, so every operation is the plain store's.
bool CCryptoKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    return CBasicKeyStore::AddKeyPubKey(key, pubkey);
}

bool CCryptoKeyStore::HaveKey(const CKeyID& address) const
{
    return CBasicKeyStore::HaveKey(address);
}

bool CCryptoKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    return CBasicKeyStore::GetKey(address, keyOut);
}

void CCryptoKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    CBasicKeyStore::GetKeys(setAddress);
}

bool CCryptoKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    return CBasicKeyStore::GetPubKey(address, vchPubKeyOut);
}

CKeyPool::CKeyPool() : nTime(GetTime()) {}

CKeyPool::CKeyPool(const CPubKey& vchPubKeyIn) : nTime(GetTime()), vchPubKey(vchPubKeyIn) {}

CWallet::CWallet()
    : nNextKeyPoolIndex(1), nHashDrift(45), nHashInterval(22), nStakeSplitThreshold(30),
      fSpreadpayStake(false), fSpreadpayMasternodeReward(false), fCombineDust(false),
      nAutoCombineThreshold(0)
{
}

CWallet::CWallet(const std::string& /*strWalletFileIn*/) : CWallet() {}

CWallet::~CWallet() {}

CAmount CWallet::GetBalance() const
{
    // No wallet transactions are held yet.
    return 0;
}

bool CWallet::MintableCoins()
{
    return false;
}

bool CWallet::CreateCoinStake(const CKeyStore& /*keystore*/, unsigned int /*nBits*/, int64_t /*nSearchInterval*/,
                              CMutableTransaction& /*txNew*/, unsigned int& /*nTxNewTime*/)
{
    // No stakeable coins are held yet.
    return false;
}

void CWallet::Spreadpay() {}

void CWallet::AutoCombineDust() {}

void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool)
{
    nIndex = -1;
    keypool.vchPubKey = CPubKey();
    LOCK(cs_wallet);
    if (IsLocked())
        return;
    // Without a wallet file the pool is not stored: every reservation is a fresh key.
    CKey key;
    key.MakeNewKey(true);
    CPubKey pubkey = key.GetPubKey();
    if (!AddKeyPubKey(key, pubkey))
        return;
    nIndex = nNextKeyPoolIndex++;
    keypool = CKeyPool(pubkey);
    LogPrintf("keypool reserve %d\n", nIndex);
}

void CWallet::KeepKey(int64_t nIndex)
{
    LogPrintf("keypool keep %d\n", nIndex);
}

void CWallet::ReturnKey(int64_t nIndex)
{
    LogPrintf("keypool return %d\n", nIndex);
}

CReserveKey::CReserveKey(CWallet* pwalletIn) : pwallet(pwalletIn), nIndex(-1) {}

CReserveKey::~CReserveKey()
{
    ReturnKey();
}

bool CReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nIndex == -1) {
        CKeyPool keypool;
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        if (nIndex == -1)
            return false;
        vchPubKey = keypool.vchPubKey;
    }
    pubkey = vchPubKey;
    return true;
}

void CReserveKey::KeepKey()
{
    if (nIndex != -1)
        pwallet->KeepKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::ReturnKey()
{
    if (nIndex != -1)
        pwallet->ReturnKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}
