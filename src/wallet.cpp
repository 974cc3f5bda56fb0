#include "wallet.h"

#include "chain.h"
#include "key.h"
#include "main.h"
#include "primitives/transaction.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>

CWallet* pwalletMain = nullptr;

CFeeRate CWallet::minTxFee = CFeeRate(10000);
CFeeRate payTxFee(0);
CAmount maxTxFee = 1 * COIN;
unsigned int nTxConfirmTarget = 1;
bool bSpendZeroConfChange = true;
bool fSendFreeTransactions = false;
unsigned int nWalletDBUpdated = 0;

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

CKeyPool::CKeyPool() : nTime(GetTime()) {}

CKeyPool::CKeyPool(const CPubKey& vchPubKeyIn) : nTime(GetTime()), vchPubKey(vchPubKeyIn) {}

CWallet::CWallet()
    : nNextKeyPoolIndex(1), nWalletVersion(FEATURE_BASE), nWalletMaxVersion(FEATURE_BASE), nHashDrift(45), nHashInterval(22), nStakeSplitThreshold(30),
      fSpreadpayStake(false), fSpreadpayMasternodeReward(false), fCombineDust(false),
      nAutoCombineThreshold(0)
{
}

CWallet::CWallet(const std::string& strWalletFileIn) : CWallet()
{
    strWalletFile = strWalletFileIn;
}

int CWallet::LoadWallet(bool& fFirstRunRet)
{
    fFirstRunRet = false;
    if (strWalletFile.empty()) return WALLET_LOAD_OK;
    const boost::filesystem::path pathFile = GetDataDir() / strWalletFile;
    boost::system::error_code ec;
    if (!boost::filesystem::exists(pathFile, ec)) {
        FILE* file = std::fopen(pathFile.string().c_str(), "ab");
        if (!file) return WALLET_LOAD_FAIL;
        std::fclose(file);
        fFirstRunRet = true;
    }
    LOCK(cs_wallet);
    fFirstRunRet = fFirstRunRet || !vchDefaultKey.IsValid();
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

bool CWallet::GetKeyFromPool(CPubKey& result)
{
    int64_t nIndex = 0;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1) return false;
    KeepKey(nIndex);
    result = keypool.vchPubKey;
    return true;
}

bool CWallet::SetDefaultKey(const CPubKey& vchPubKey)
{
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
