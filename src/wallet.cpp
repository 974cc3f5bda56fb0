#include "wallet.h"

#include "chain.h"
#include "key.h"
#include "main.h"
#include "ui_interface.h"
#include "walletdb.h"
#include "primitives/transaction.h"
#include "util.h"
#include "utiltime.h"

#include <algorithm>
#include <stdexcept>

CWallet* pwalletMain = nullptr;

CFeeRate CWallet::minTxFee = CFeeRate(10000);
CFeeRate payTxFee(0);
CAmount maxTxFee = 1 * COIN;
unsigned int nTxConfirmTarget = 1;
bool bSpendZeroConfChange = true;
bool fSendFreeTransactions = false;

bool CWalletTx::WriteToDisk()
{
    // No records are stored yet; nothing can fail.
    nWalletDBUpdated++;
    return true;
}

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

CWallet::CWallet()
    : nWalletVersion(FEATURE_BASE), nWalletMaxVersion(FEATURE_BASE), fFileBacked(false), nHashDrift(45),
      nHashInterval(22), nStakeSplitThreshold(30),
      fSpreadpayStake(false), fSpreadpayMasternodeReward(false), fCombineDust(false),
      nAutoCombineThreshold(0)
{
}

CWallet::CWallet(const std::string& strWalletFileIn) : CWallet()
{
    strWalletFile = strWalletFileIn;
    fFileBacked = true;
}

int CWallet::LoadWallet(bool& fFirstRunRet)
{
    if (!fFileBacked)
        return WALLET_LOAD_OK;
    fFirstRunRet = false;
    try {
        // Creates a missing file with its version; of the records only the default key is read yet.
        CWalletDB walletdb(strWalletFile, "cr+");
        LOCK(cs_wallet);
        CPubKey vchKey;
        if (walletdb.Read(std::string("defaultkey"), vchKey))
            vchDefaultKey = vchKey;
    } catch (const std::exception& e) {
        error("CWallet::LoadWallet : %s", e.what());
        return WALLET_LOAD_FAIL;
    }
    LOCK(cs_wallet);
    fFirstRunRet = !vchDefaultKey.IsValid();
    return WALLET_LOAD_OK;
}

int CWallet::ZapWalletTx(std::vector<CWalletTx>& vWtx)
{
    LOCK(cs_wallet);
    for (const auto& item : mapWallet)
        vWtx.push_back(item.second);
    mapWallet.clear();
    return WALLET_LOAD_OK;
}

bool CWallet::SetMinVersion(int nVersion, void* /*pwalletdbIn*/, bool /*fExplicit*/)
{
    LOCK(cs_wallet);
    if (nWalletVersion >= nVersion) return true;
    nWalletVersion = nVersion;
    if (nVersion > nWalletMaxVersion) nWalletMaxVersion = nVersion;
    return true;
}

bool CWallet::SetMaxVersion(int nVersion)
{
    LOCK(cs_wallet);
    // A wallet that already is of a later version cannot be capped below it.
    if (nWalletVersion > nVersion) return false;
    nWalletMaxVersion = nVersion;
    return true;
}

int CWallet::GetVersion() const
{
    LOCK(cs_wallet);
    return nWalletVersion;
}

bool CWallet::SetDefaultKey(const CPubKey& vchPubKey)
{
    if (fFileBacked && !CWalletDB(strWalletFile).WriteDefaultKey(vchPubKey))
        return false;
    LOCK(cs_wallet);
    vchDefaultKey = vchPubKey;
    return true;
}

bool CWallet::SetAddressBook(const CTxDestination& address, const std::string& strName, const std::string& strPurpose)
{
    LOCK(cs_wallet);
    mapAddressBook[address] = std::make_pair(strName, strPurpose);
    nWalletDBUpdated++;
    return true;
}

int CWallet::ScanForWalletTransactions(CBlockIndex* /*pindexStart*/, bool /*fUpdate*/)
{
    // The wallet recognises no outputs yet: nothing is found.
    return 0;
}

void CWallet::ReacceptWalletTransactions() {}

void CWallet::LockCoin(const COutPoint& output)
{
    LOCK(cs_wallet);
    setLockedCoins.insert(output);
}

bool CWallet::IsLockedCoin(const uint256& hash, unsigned int n) const
{
    LOCK(cs_wallet);
    return setLockedCoins.count(COutPoint(hash, n)) != 0;
}

void CWallet::SetBestChain(const CBlockLocator& locator)
{
    LOCK(cs_wallet);
    locatorBest = locator;
}

CBlockLocator CWallet::GetBestChain() const
{
    LOCK(cs_wallet);
    return locatorBest;
}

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

CPubKey CWallet::GenerateNewKey()
{
    CKey secret;
    secret.MakeNewKey(true);
    CPubKey pubkey = secret.GetPubKey();
    if (!AddKeyPubKey(secret, pubkey))
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    return pubkey;
}

//
// Key pool
//

namespace {

/** The pool's target size: -keypool, never below 0. */
int64_t KeyPoolTargetSize()
{
    return std::max(GetArg("-keypool", (int64_t)DEFAULT_KEYPOOL_SIZE), (int64_t)0);
}

} // namespace

CKeyPool::CKeyPool() : nTime(GetTime()) {}

CKeyPool::CKeyPool(const CPubKey& vchPubKeyIn) : nTime(GetTime()), vchPubKey(vchPubKeyIn) {}

bool CWallet::NewKeyPool()
{
    LOCK(cs_wallet);
    CWalletDB walletdb(strWalletFile);
    for (int64_t nIndex : setKeyPool)
        walletdb.ErasePool(nIndex);
    setKeyPool.clear();

    if (IsLocked())
        return false;

    int64_t nKeys = KeyPoolTargetSize();
    for (int64_t i = 0; i < nKeys; i++) {
        int64_t nIndex = i + 1;
        walletdb.WritePool(nIndex, CKeyPool(GenerateNewKey()));
        setKeyPool.insert(nIndex);
    }
    LogPrintf("CWallet::NewKeyPool wrote %d new keys\n", nKeys);
    return true;
}

bool CWallet::TopUpKeyPool(unsigned int nSize)
{
    LOCK(cs_wallet);

    if (IsLocked())
        return false;

    CWalletDB walletdb(strWalletFile);

    unsigned int nTargetSize = nSize > 0 ? nSize : (unsigned int)KeyPoolTargetSize();

    while (setKeyPool.size() < (size_t)nTargetSize + 1) {
        int64_t nEnd = 1;
        if (!setKeyPool.empty())
            nEnd = *(--setKeyPool.end()) + 1;
        if (!walletdb.WritePool(nEnd, CKeyPool(GenerateNewKey())))
            throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
        setKeyPool.insert(nEnd);
        LogPrintf("keypool added key %d, size=%u\n", nEnd, setKeyPool.size());
        float fProgress = 100.0f * (float)nEnd / ((float)nTargetSize + 1.0f);
        uiInterface.InitMessage(strprintf(_("Loading wallet... (%3.2f %%)"), fProgress));
    }
    return true;
}

void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool)
{
    nIndex = -1;
    keypool.vchPubKey = CPubKey();
    {
        LOCK(cs_wallet);

        if (!IsLocked())
            TopUpKeyPool();

        if (setKeyPool.empty())
            return;

        CWalletDB walletdb(strWalletFile);

        nIndex = *(setKeyPool.begin());
        setKeyPool.erase(setKeyPool.begin());
        if (!walletdb.ReadPool(nIndex, keypool))
            throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
        if (!HaveKey(keypool.vchPubKey.GetID()))
            throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
        LogPrintf("keypool reserve %d\n", nIndex);
    }
}

void CWallet::KeepKey(int64_t nIndex)
{
    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile);
        walletdb.ErasePool(nIndex);
    }
    LogPrintf("keypool keep %d\n", nIndex);
}

void CWallet::ReturnKey(int64_t nIndex)
{
    {
        LOCK(cs_wallet);
        setKeyPool.insert(nIndex);
    }
    LogPrintf("keypool return %d\n", nIndex);
}

bool CWallet::GetKeyFromPool(CPubKey& result)
{
    int64_t nIndex = 0;
    CKeyPool keypool;
    {
        LOCK(cs_wallet);
        ReserveKeyFromKeyPool(nIndex, keypool);
        if (nIndex == -1) {
            if (IsLocked())
                return false;
            result = GenerateNewKey();
            return true;
        }
        KeepKey(nIndex);
        result = keypool.vchPubKey;
    }
    return true;
}

int64_t CWallet::GetOldestKeyPoolTime()
{
    int64_t nIndex = 0;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1)
        return GetTime();
    ReturnKey(nIndex);
    return keypool.nTime;
}

void CWallet::GetAllReserveKeys(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();

    CWalletDB walletdb(strWalletFile);

    LOCK2(cs_main, cs_wallet);
    for (const int64_t& id : setKeyPool) {
        CKeyPool keypool;
        if (!walletdb.ReadPool(id, keypool))
            throw std::runtime_error("GetAllReserveKeyHashes() : read failed");
        CKeyID keyID = keypool.vchPubKey.GetID();
        if (!keypool.vchPubKey.IsValid() || !HaveKey(keyID))
            throw std::runtime_error("GetAllReserveKeyHashes() : unknown key in key pool");
        setAddress.insert(keyID);
    }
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
        if (nIndex != -1)
            vchPubKey = keypool.vchPubKey;
        else
            return false;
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
