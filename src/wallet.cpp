#include "wallet.h"

#include "base58.h"
#include "chain.h"
#include "key.h"
#include "main.h"
#include "primitives/transaction.h"
#include "random.h"
#include "txverify.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"
#include "walletdb.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

CWallet* pwalletMain = nullptr;

CFeeRate payTxFee(0);
CFeeRate CWallet::minTxFee(10000);
CAmount maxTxFee = 100000000;
unsigned int nTxConfirmTarget = 1;
bool bSpendZeroConfChange = true;
bool fSendFreeTransactions = false;
bool fPayAtLeastCustomFee = true;

bool CWalletTx::WriteToDisk()
{
    // No records are stored yet; nothing can fail.
    nWalletDBUpdated++;
    return true;
}

CWalletKey::CWalletKey(int64_t nExpireTimeIn)
    : nCreateTime(nExpireTimeIn ? GetTime() : 0), nExpireTime(nExpireTimeIn)
{
}

void CAffectedKeysVisitor::Process(const CScript& script)
{
    txnouttype type;
    std::vector<CTxDestination> vDest;
    int nRequired;
    if (!ExtractDestinations(script, type, vDest, nRequired))
        return;
    for (const CTxDestination& dest : vDest) {
        if (const CKeyID* keyId = boost::get<CKeyID>(&dest)) {
            if (keystore.HaveKey(*keyId))
                vKeys.push_back(*keyId);
        } else if (const CScriptID* scriptId = boost::get<CScriptID>(&dest)) {
            CScript redeemScript;
            if (keystore.GetCScript(*scriptId, redeemScript))
                Process(redeemScript);
        }
    }
}

CWallet::CWallet()
    : pwalletdbEncryption(nullptr), nWalletVersion(FEATURE_BASE),
      nWalletMaxVersion(FEATURE_BASE), nNextResend(0), nLastResend(0), fFileBacked(false),
      fWalletUnlockAnonymizeOnly(false), nMasterKeyMaxID(0), nHashDrift(45), nHashInterval(22),
      nStakeSplitThreshold(30), nStakeSetUpdateTime(300), fSpreadpayStake(false),
      fSpreadpayMasternodeReward(false), fSpreadpayNotify(false), strSpreadpayChangeAddress(""),
      nLastSpreadpayHeight(0), fCombineDust(false), nAutoCombineThreshold(0), nAutoCombineTime(15),
      nOrderPosNext(0), nTimeFirstKey(0)
{
}

CWallet::CWallet(const std::string& strWalletFileIn) : CWallet()
{
    strWalletFile = strWalletFileIn;
    fFileBacked = true;
}

CWallet::~CWallet()
{
    delete pwalletdbEncryption;
    pwalletdbEncryption = nullptr;
}

int CWallet::GetVersion() const
{
    LOCK(cs_wallet);
    return nWalletVersion;
}

bool CWallet::SetMinVersion(enum WalletFeature nVersion, CWalletDB* pwalletdbIn, bool fExplicit)
{
    LOCK(cs_wallet);
    if (nWalletVersion >= nVersion)
        return true;

    // An explicit upgrade beyond the allowed version goes all the way.
    if (fExplicit && nVersion > nWalletMaxVersion)
        nVersion = FEATURE_LATEST;

    nWalletVersion = nVersion;
    if (nVersion > nWalletMaxVersion)
        nWalletMaxVersion = nVersion;

    // Older programs that know encryption read such files already, so no record is needed up to it.
    if (fFileBacked && nWalletVersion > FEATURE_ENCRYPTION)
        WriteMinVersionRecord(pwalletdbIn, nWalletVersion);
    return true;
}

bool CWallet::SetMaxVersion(int nVersion)
{
    LOCK(cs_wallet);
    // The current version cannot be undone.
    if (nWalletVersion > nVersion)
        return false;
    nWalletMaxVersion = nVersion;
    return true;
}

bool CWallet::SetDefaultKey(const CPubKey& vchPubKey)
{
    LOCK(cs_wallet);
    if (fFileBacked && !WriteDefaultKeyRecord(vchPubKey))
        return false;
    vchDefaultKey = vchPubKey;
    return true;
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

CPubKey CWallet::GenerateNewKey()
{
    const bool fCompressed = nWalletMaxVersion >= FEATURE_COMPRESSED_KEYS;

    RandAddSeedPerfmon();
    CKey secret;
    secret.MakeNewKey(fCompressed);

    if (fCompressed)
        SetMinVersion(FEATURE_COMPRESSED_KEYS);

    const CPubKey pubkey = secret.GetPubKey();
    // A key that does not match its own public key would lose funds sent to it.
    if (!secret.VerifyPubKey(pubkey)) {
        LogPrintf("CWallet::GenerateNewKey() : new key does not match its public key\n");
        std::abort();
    }

    const int64_t nCreationTime = GetTime();
    mapKeyMetadata[pubkey.GetID()] = CKeyMetadata(nCreationTime);
    if (!nTimeFirstKey || nCreationTime < nTimeFirstKey)
        nTimeFirstKey = nCreationTime;

    if (!AddKeyPubKey(secret, pubkey))
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    return pubkey;
}

bool CWallet::AddKeyPubKey(const CKey& secret, const CPubKey& pubkey)
{
    if (!CCryptoKeyStore::AddKeyPubKey(secret, pubkey))
        return false;

    // A key the wallet now holds is spendable, no longer merely watched.
    const CScript script = GetScriptForDestination(pubkey.GetID());
    if (HaveWatchOnly(script))
        RemoveWatchOnly(script);

    if (!fFileBacked)
        return true;
    // An encrypted key's record was written by AddCryptedKey.
    if (IsCrypted())
        return true;
    return WriteKeyRecord(pubkey, secret.GetPrivKey(), mapKeyMetadata[pubkey.GetID()]);
}

bool CWallet::LoadKey(const CKey& key, const CPubKey& pubkey)
{
    return CCryptoKeyStore::AddKeyPubKey(key, pubkey);
}

bool CWallet::LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& meta)
{
    if (meta.nCreateTime && (!nTimeFirstKey || meta.nCreateTime < nTimeFirstKey))
        nTimeFirstKey = meta.nCreateTime;
    mapKeyMetadata[pubkey.GetID()] = meta;
    return true;
}

bool CWallet::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    if (!CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret))
        return false;
    if (!fFileBacked)
        return true;
    LOCK(cs_wallet);
    return WriteCryptedKeyRecord(vchPubKey, vchCryptedSecret, mapKeyMetadata[vchPubKey.GetID()]);
}

bool CWallet::LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
}

void CWallet::GetKeyBirthTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const
{
    mapKeyBirth.clear();

    for (const auto& entry : mapKeyMetadata) {
        if (entry.second.nCreateTime)
            mapKeyBirth[entry.first] = entry.second.nCreateTime;
    }

    // Keys without a known creation time are dated from a block safely below the tip.
    const CBlockIndex* pindexMax = chainActive[std::max(0, chainActive.Height() - 144)];
    std::map<CKeyID, const CBlockIndex*> mapKeyFirstBlock;
    std::set<CKeyID> setKeys;
    GetKeys(setKeys);
    for (const CKeyID& keyid : setKeys) {
        if (mapKeyBirth.count(keyid) == 0)
            mapKeyFirstBlock[keyid] = pindexMax;
    }
    if (mapKeyFirstBlock.empty() || !pindexMax)
        return;

    // No wallet transactions are held yet, so no key is seen paid in an earlier block.

    for (const auto& entry : mapKeyFirstBlock)
        mapKeyBirth[entry.first] = entry.second->GetBlockTime() - 7200;
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    if (!CCryptoKeyStore::AddCScript(redeemScript))
        return false;
    if (!fFileBacked)
        return true;
    return WriteCScriptRecord(Hash160(redeemScript), redeemScript);
}

bool CWallet::LoadCScript(const CScript& redeemScript)
{
    // An oversized redeem script can never be pushed to spend its output; loading goes on without it.
    if (redeemScript.size() > MAX_SCRIPT_ELEMENT_SIZE) {
        const std::string strAddr = CNorvaneAddress(CScriptID(redeemScript)).ToString();
        LogPrintf("%s: Warning: This wallet contains a redeemScript of size %i which exceeds maximum size %i thus can "
                  "never be redeemed. Do not use address %s.\n",
                  "LoadCScript", redeemScript.size(), MAX_SCRIPT_ELEMENT_SIZE, strAddr);
        return true;
    }
    return CCryptoKeyStore::AddCScript(redeemScript);
}

bool CWallet::AddWatchOnly(const CScript& dest)
{
    if (!CCryptoKeyStore::AddWatchOnly(dest))
        return false;
    // A watched script has no creation time: rescans must start at the beginning.
    nTimeFirstKey = 1;
    NotifyWatchonlyChanged(true);
    if (!fFileBacked)
        return true;
    return WriteWatchOnlyRecord(dest);
}

bool CWallet::RemoveWatchOnly(const CScript& dest)
{
    if (!CCryptoKeyStore::RemoveWatchOnly(dest))
        return false;
    if (!HaveWatchOnly())
        NotifyWatchonlyChanged(false);
    if (!fFileBacked)
        return true;
    return EraseWatchOnlyRecord(dest);
}

bool CWallet::LoadWatchOnly(const CScript& dest)
{
    return CCryptoKeyStore::AddWatchOnly(dest);
}

bool CWallet::SetAddressBook(const CTxDestination& address, const std::string& strName, const std::string& strPurpose)
{
    bool fUpdated = false;
    {
        LOCK(cs_wallet);
        std::map<CTxDestination, CAddressBookData>::iterator mi = mapAddressBook.find(address);
        fUpdated = mi != mapAddressBook.end();
        CAddressBookData& data = mapAddressBook[address];
        data.name = strName;
        if (!strPurpose.empty())
            data.purpose = strPurpose;
    }
    NotifyAddressBookChanged(this, address, strName, ::IsMine(*this, address) != OWNED_NONE, strPurpose,
                             fUpdated ? CT_UPDATED : CT_NEW);
    if (!fFileBacked)
        return true;
    const std::string strAddress = CNorvaneAddress(address).ToString();
    if (!strPurpose.empty() && !WritePurposeRecord(strAddress, strPurpose))
        return false;
    return WriteNameRecord(strAddress, strName);
}

bool CWallet::DelAddressBook(const CTxDestination& address)
{
    const std::string strAddress = fFileBacked ? CNorvaneAddress(address).ToString() : std::string();
    {
        LOCK(cs_wallet);
        std::map<CTxDestination, CAddressBookData>::iterator mi = mapAddressBook.find(address);
        if (mi != mapAddressBook.end()) {
            if (fFileBacked) {
                for (const auto& item : mi->second.destdata)
                    EraseDestDataRecord(strAddress, item.first);
            }
            mapAddressBook.erase(mi);
        }
    }
    NotifyAddressBookChanged(this, address, "", ::IsMine(*this, address) != OWNED_NONE, "", CT_DELETED);
    if (!fFileBacked)
        return true;
    ErasePurposeRecord(strAddress);
    return EraseNameRecord(strAddress);
}

std::set<CTxDestination> CWallet::GetAccountAddresses(const std::string& strAccount) const
{
    LOCK(cs_wallet);
    std::set<CTxDestination> result;
    for (const auto& item : mapAddressBook) {
        if (item.second.name == strAccount)
            result.insert(item.first);
    }
    return result;
}

bool CWallet::AddDestData(const CTxDestination& dest, const std::string& key, const std::string& value)
{
    if (boost::get<CNoDestination>(&dest))
        return false;
    // Memory follows the file: a second value for the key replaces the first in both.
    mapAddressBook[dest].destdata[key] = value;
    if (!fFileBacked)
        return true;
    return WriteDestDataRecord(CNorvaneAddress(dest).ToString(), key, value);
}

bool CWallet::EraseDestData(const CTxDestination& dest, const std::string& key)
{
    // Looked up without creating an entry: an unknown destination stays out of the book.
    std::map<CTxDestination, CAddressBookData>::iterator mi = mapAddressBook.find(dest);
    if (mi == mapAddressBook.end())
        return false;
    if (!mi->second.destdata.erase(key))
        return false;
    if (!fFileBacked)
        return true;
    return EraseDestDataRecord(CNorvaneAddress(dest).ToString(), key);
}

bool CWallet::LoadDestData(const CTxDestination& dest, const std::string& key, const std::string& value)
{
    mapAddressBook[dest].destdata.insert(std::make_pair(key, value));
    return true;
}

bool CWallet::GetDestData(const CTxDestination& dest, const std::string& key, std::string* value) const
{
    std::map<CTxDestination, CAddressBookData>::const_iterator mi = mapAddressBook.find(dest);
    if (mi == mapAddressBook.end())
        return false;
    std::map<std::string, std::string>::const_iterator di = mi->second.destdata.find(key);
    if (di == mi->second.destdata.end())
        return false;
    if (value)
        *value = di->second;
    return true;
}

OwnershipType CWallet::IsMine(const CTxOut& txout) const
{
    return ::IsMine(*this, txout.scriptPubKey);
}

bool CWallet::IsMine(const CTransaction& tx) const
{
    for (const CTxOut& txout : tx.vout) {
        if (IsMine(txout) != OWNED_NONE)
            return true;
    }
    return false;
}

CAmount CWallet::GetCredit(const CTxOut& txout, const OwnershipFilter& filter) const
{
    if (!MoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return (IsMine(txout) & filter) ? txout.nValue : 0;
}

CAmount CWallet::GetCredit(const CTransaction& tx, const OwnershipFilter& filter) const
{
    CAmount nCredit = 0;
    for (const CTxOut& txout : tx.vout) {
        nCredit += GetCredit(txout, filter);
        if (!MoneyRange(nCredit))
            throw std::runtime_error("CWallet::GetCredit() : value out of range");
    }
    return nCredit;
}

bool CWallet::IsChange(const CTxOut& txout) const
{
    if (IsMine(txout) == OWNED_NONE)
        return false;
    // An owned script without a single destination (a bare multisig) has no address to label.
    CTxDestination address;
    if (!ExtractDestination(txout.scriptPubKey, address))
        return true;
    LOCK(cs_wallet);
    return mapAddressBook.count(address) == 0;
}

CAmount CWallet::GetChange(const CTxOut& txout) const
{
    if (!MoneyRange(txout.nValue))
        throw std::runtime_error("CWallet::GetChange() : value out of range");
    return IsChange(txout) ? txout.nValue : 0;
}

CAmount CWallet::GetChange(const CTransaction& tx) const
{
    CAmount nChange = 0;
    for (const CTxOut& txout : tx.vout) {
        nChange += GetChange(txout);
        if (!MoneyRange(nChange))
            throw std::runtime_error("CWallet::GetChange() : value out of range");
    }
    return nChange;
}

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

// Each writer opens a short-lived handle on the wallet file, except where the caller or an
// encryption in progress holds one whose transaction the record must join.

bool CWallet::WriteKeyRecord(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta)
{
    return CWalletDB(strWalletFile).WriteKey(vchPubKey, vchPrivKey, keyMeta);
}

bool CWallet::WriteCryptedKeyRecord(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                    const CKeyMetadata& keyMeta)
{
    if (pwalletdbEncryption)
        return pwalletdbEncryption->WriteCryptedKey(vchPubKey, vchCryptedSecret, keyMeta);
    return CWalletDB(strWalletFile).WriteCryptedKey(vchPubKey, vchCryptedSecret, keyMeta);
}

bool CWallet::WriteCScriptRecord(const uint160& hash, const CScript& redeemScript)
{
    return CWalletDB(strWalletFile).WriteCScript(hash, redeemScript);
}

bool CWallet::WriteWatchOnlyRecord(const CScript& dest)
{
    return CWalletDB(strWalletFile).WriteWatchOnly(dest);
}

bool CWallet::EraseWatchOnlyRecord(const CScript& dest)
{
    return CWalletDB(strWalletFile).EraseWatchOnly(dest);
}

bool CWallet::WriteNameRecord(const std::string& strAddress, const std::string& strName)
{
    return CWalletDB(strWalletFile).WriteName(strAddress, strName);
}

bool CWallet::EraseNameRecord(const std::string& strAddress)
{
    return CWalletDB(strWalletFile).EraseName(strAddress);
}

bool CWallet::WritePurposeRecord(const std::string& strAddress, const std::string& strPurpose)
{
    return CWalletDB(strWalletFile).WritePurpose(strAddress, strPurpose);
}

bool CWallet::ErasePurposeRecord(const std::string& strAddress)
{
    return CWalletDB(strWalletFile).ErasePurpose(strAddress);
}

bool CWallet::WriteDestDataRecord(const std::string& strAddress, const std::string& strKey, const std::string& strValue)
{
    return CWalletDB(strWalletFile).WriteDestData(strAddress, strKey, strValue);
}

bool CWallet::EraseDestDataRecord(const std::string& strAddress, const std::string& strKey)
{
    return CWalletDB(strWalletFile).EraseDestData(strAddress, strKey);
}

bool CWallet::WriteMinVersionRecord(CWalletDB* pwalletdbIn, int nVersion)
{
    if (pwalletdbIn)
        return pwalletdbIn->WriteMinVersion(nVersion);
    return CWalletDB(strWalletFile).WriteMinVersion(nVersion);
}

bool CWallet::WriteDefaultKeyRecord(const CPubKey& vchPubKey)
{
    return CWalletDB(strWalletFile).WriteDefaultKey(vchPubKey);
}

//
// Encryption and lock states
//

std::function<bool()> fnMasterKeyWriteFaultForTest;

bool CWallet::WriteMasterKeyRecord(CWalletDB* pwalletdbIn, unsigned int nID, const CMasterKey& kMasterKey)
{
    if (fnMasterKeyWriteFaultForTest && fnMasterKeyWriteFaultForTest())
        return false;
    if (pwalletdbIn)
        return pwalletdbIn->WriteMasterKey(nID, kMasterKey);
    return CWalletDB(strWalletFile).WriteMasterKey(nID, kMasterKey);
}

namespace {

/** Ends the program at once: memory and file would disagree if it went on. */
[[noreturn]] void AbortEncryption(const char* pszWhat)
{
    LogPrintf("CWallet::EncryptWallet : %s; stopping so that the wallet file stays as it was\n", pszWhat);
    std::fprintf(stderr, "Error: wallet encryption failed: %s\n", pszWhat);
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

/** Decrypts an entry's master key with the passphrase; false when the passphrase key cannot be made. */
bool DecryptMasterKey(const SecureString& strPassphrase, const CMasterKey& kMasterKey, CKeyingMaterial& vMasterKey,
                      bool& fDecrypted)
{
    fDecrypted = false;
    CCrypter crypter;
    if (!crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                      kMasterKey.nDerivationMethod))
        return false;
    fDecrypted = crypter.Decrypt(kMasterKey.vchCryptedKey, vMasterKey);
    return true;
}

} // namespace

bool CWallet::EncryptWallet(const SecureString& strWalletPassphrase)
{
    if (IsCrypted())
        return false;

    CKeyingMaterial vMasterKeyNew;
    RandAddSeedPerfmon();
    vMasterKeyNew.resize(CIPHER_KEY_SIZE);
    GetRandBytes(vMasterKeyNew.data(), CIPHER_KEY_SIZE);

    CMasterKey kMasterKey;
    RandAddSeedPerfmon();
    kMasterKey.vchSalt.resize(CIPHER_SALT_SIZE);
    GetRandBytes(kMasterKey.vchSalt.data(), CIPHER_SALT_SIZE);
    kMasterKey.nDerivationMethod = 0;
    kMasterKey.nDeriveIterations =
        CalibrateDeriveIterations(strWalletPassphrase, kMasterKey.vchSalt, kMasterKey.nDerivationMethod);
    LogPrintf("Encrypting Wallet with an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);

    {
        CCrypter crypter;
        if (!crypter.SetKeyFromPassphrase(strWalletPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                          kMasterKey.nDerivationMethod))
            return false;
        if (!crypter.Encrypt(vMasterKeyNew, kMasterKey.vchCryptedKey))
            return false;
    }

    bool fRewritten = true;
    {
        LOCK(cs_wallet);
        mapMasterKeys[++nMasterKeyMaxID] = kMasterKey;
        if (fFileBacked) {
            assert(!pwalletdbEncryption);
            try {
                pwalletdbEncryption = new CWalletDB(strWalletFile);
            } catch (const std::exception& e) {
                LogPrintf("CWallet::EncryptWallet : %s\n", e.what());
                pwalletdbEncryption = nullptr;
            }
            if (!pwalletdbEncryption || !pwalletdbEncryption->BeginTxn()) {
                delete pwalletdbEncryption;
                pwalletdbEncryption = nullptr;
                return false;
            }
            // Encrypted keys without their master key on disk could never be opened again.
            if (!WriteMasterKeyRecord(pwalletdbEncryption, nMasterKeyMaxID, kMasterKey)) {
                LogPrintf("CWallet::EncryptWallet : could not write the master key\n");
                pwalletdbEncryption->AbortTxn();
                delete pwalletdbEncryption;
                pwalletdbEncryption = nullptr;
                return false;
            }
        }

        if (!EncryptKeys(vMasterKeyNew)) {
            if (fFileBacked) {
                pwalletdbEncryption->AbortTxn();
                delete pwalletdbEncryption;
                pwalletdbEncryption = nullptr;
            }
            // Half the keys are encrypted in memory while the file still holds them all plain.
            AbortEncryption("the keys could not be encrypted");
        }

        // Every program that reads encrypted keys knows this version.
        SetMinVersion(FEATURE_ENCRYPTION, pwalletdbEncryption, true);

        if (fFileBacked) {
            if (!pwalletdbEncryption->CommitTxn()) {
                delete pwalletdbEncryption;
                pwalletdbEncryption = nullptr;
                // The keys are encrypted in memory but not on disk.
                AbortEncryption("the encrypted keys could not be written");
            }
            delete pwalletdbEncryption;
            pwalletdbEncryption = nullptr;
        }

        Lock();
        Unlock(strWalletPassphrase);
        // The old pool keys were plain: anyone who copied the file before knows them.
        NewKeyPool();
        Lock();

        // The old plain keys are gone from the records but not from the file's free pages.
        if (fFileBacked)
            fRewritten = RewriteWalletAfterEncryption(strWalletFile);
    }

    if (!fRewritten) {
        const std::string strWarning =
            _("Warning: the wallet is encrypted, but its file could not be rewritten, so unencrypted keys may "
              "remain in it. The rewrite is tried again at the next start.");
        strMiscWarning = strWarning;
        uiInterface.ThreadSafeMessageBox(strWarning, "", CClientUIInterface::STYLE_ICON_WARNING |
                                                             CClientUIInterface::STYLE_BUTTON_OK);
    }

    NotifyStatusChanged(this);
    return true;
}

bool CWallet::Unlock(const SecureString& strWalletPassphrase, bool anonymizeOnly)
{
    if (!IsCrypted()) {
        fWalletUnlockAnonymizeOnly = anonymizeOnly;
        return true;
    }

    LOCK(cs_wallet);
    for (const auto& entry : mapMasterKeys) {
        CKeyingMaterial vMasterKeyCandidate;
        bool fDecrypted = false;
        if (!DecryptMasterKey(strWalletPassphrase, entry.second, vMasterKeyCandidate, fDecrypted))
            return false;
        if (!fDecrypted)
            continue;
        if (CCryptoKeyStore::Unlock(vMasterKeyCandidate)) {
            fWalletUnlockAnonymizeOnly = anonymizeOnly;
            return true;
        }
    }
    return false;
}

bool CWallet::ChangeWalletPassphrase(const SecureString& strOldWalletPassphrase,
                                     const SecureString& strNewWalletPassphrase)
{
    const bool fWasLocked = IsLocked();

    LOCK(cs_wallet);
    Lock();

    for (auto& entry : mapMasterKeys) {
        CMasterKey& kMasterKey = entry.second;
        CKeyingMaterial vMasterKeyOld;
        bool fDecrypted = false;
        if (!DecryptMasterKey(strOldWalletPassphrase, kMasterKey, vMasterKeyOld, fDecrypted) || !fDecrypted)
            return false;
        if (!CCryptoKeyStore::Unlock(vMasterKeyOld))
            continue;

        // Kept so that a record the file refuses leaves memory as the file has it.
        const CMasterKey kMasterKeySaved = kMasterKey;
        kMasterKey.nDeriveIterations = CalibrateDeriveIterations(strNewWalletPassphrase, kMasterKey.vchSalt,
                                                                 kMasterKey.nDerivationMethod,
                                                                 kMasterKey.nDeriveIterations);
        LogPrintf("Wallet passphrase changed to an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);

        CCrypter crypter;
        if (!crypter.SetKeyFromPassphrase(strNewWalletPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                          kMasterKey.nDerivationMethod) ||
            !crypter.Encrypt(vMasterKeyOld, kMasterKey.vchCryptedKey)) {
            kMasterKey = kMasterKeySaved;
            Lock();
            return false;
        }

        // Reporting success while the file still holds the old passphrase would lock the user out
        // after a restart.
        if (fFileBacked && !WriteMasterKeyRecord(nullptr, entry.first, kMasterKey)) {
            LogPrintf("CWallet::ChangeWalletPassphrase : could not write the new master key; the old "
                      "passphrase stays\n");
            kMasterKey = kMasterKeySaved;
            Lock();
            return false;
        }

        if (fWasLocked)
            Lock();
        return true;
    }
    return false;
}
