#include "wallet.h"

#include "base58.h"
#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "flashlock.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "policy.h"
#include "primitives/transaction.h"
#include "random.h"
#include "script/sign.h"
#include "sortorder.h"
#include "spork.h"
#include "timedata.h"
#include "txaccept.h"
#include "txmempool.h"
#include "txverify.h"
#include "ui_interface.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "validationstate.h"
#include "version.h"
#include "walletdb.h"
#include "warnings.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/thread.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

CWallet* pwalletMain = nullptr;

CFeeRate payTxFee(0);
CFeeRate CWallet::minTxFee(10000);
CAmount maxTxFee = 100000000;
unsigned int nTxConfirmTarget = 1;
bool bSpendZeroConfChange = true;
bool fSendFreeTransactions = false;
bool fPayAtLeastCustomFee = true;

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
    WalletLoadResult nLoadWalletRet = WALLET_LOAD_OK;
    {
        // Loading replaces transactions in place, unseen by the change count.
        HearKept(WalletKeptEvent::LOADED);
    }
    try {
        // Creates a missing file with its version.
        CWalletDB walletdb(strWalletFile, "cr+");
        nLoadWalletRet = walletdb.LoadWallet(this);
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        error("CWallet::LoadWallet : %s", e.what());
        return WALLET_LOAD_FAIL;
    }

    if (nLoadWalletRet == WALLET_LOAD_NEED_REWRITE) {
        // The unencrypted pool keys of an old encrypted file go; the pool is refilled after an unlock.
        if (CDB::Rewrite(strWalletFile, "\x04pool")) {
            LOCK(cs_wallet);
            setKeyPool.clear();
        }
    }
    if (nLoadWalletRet != WALLET_LOAD_OK)
        return nLoadWalletRet;

    {
        LOCK2(cs_main, cs_wallet);
        fFirstRunRet = !vchDefaultKey.IsValid();
        // The balance's sum and the history's order taken once, now that every key and
        // transaction is in: the first call of either finds them ready.
        UpdateBalanceMemo(true);
        RebuildTxOrder();
    }
    uiInterface.LoadWallet(this);
    return WALLET_LOAD_OK;
}

void CWallet::SetBestChain(const CBlockLocator& locator)
{
    {
        LOCK(cs_wallet);
        locatorBest = locator;
    }
    if (!fFileBacked)
        return;
    CWalletDB walletdb(strWalletFile, "r+");
    walletdb.WriteBestBlock(locator);
}

CBlockLocator CWallet::GetBestChain() const
{
    LOCK(cs_wallet);
    return locatorBest;
}

namespace {

/** A new key and its public key, checked against each other: a key that does not match its own public key would lose funds sent to it. */
void MakeCheckedKey(bool fCompressed, CKey& secret, CPubKey& pubkey)
{
    RandAddSeedPerfmon();
    secret.MakeNewKey(fCompressed);
    pubkey = secret.GetPubKey();
    if (!secret.VerifyPubKey(pubkey)) {
        LogPrintf("CWallet::GenerateNewKey() : new key does not match its public key\n");
        std::abort();
    }
}

/**
 * Calls f(i) for every i below nItems, each once, sharing them among up to nMaxThreads threads
 * (the calling one among them) with at least nMinPerThread each: below that a thread costs more
 * than it saves. Each thread takes the next item not yet taken; f must be safe to call from
 * several threads at once and must not throw. A thread that cannot be started leaves its share
 * to the others.
 */
void ShareAmongThreads(size_t nItems, size_t nMinPerThread, size_t nMaxThreads, const std::function<void(size_t)>& f)
{
    const size_t nThreads = std::max<size_t>(1, std::min<size_t>({(size_t)std::thread::hardware_concurrency(),
                                                                    nMaxThreads, nItems / nMinPerThread}));
    std::atomic<size_t> nNext{0};
    const auto work = [&]() {
        for (size_t i = nNext++; i < nItems; i = nNext++)
            f(i);
    };
    std::vector<std::thread> vHelpers;
    vHelpers.reserve(nThreads - 1);
    for (size_t t = 1; t < nThreads; t++) {
        try {
            vHelpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : vHelpers)
        helper.join();
}

/**
 * Fills vSecrets and vPubKeys (sized alike) with checked new keys. Making and checking a key is
 * computation alone, so a large batch is shared among a few threads; the wallet adds the keys
 * in order afterwards, on the calling thread.
 */
void MakeCheckedKeys(bool fCompressed, std::vector<CKey>& vSecrets, std::vector<CPubKey>& vPubKeys)
{
    ShareAmongThreads(vSecrets.size(), 32, 8, [&](size_t i) { MakeCheckedKey(fCompressed, vSecrets[i], vPubKeys[i]); });
}

} // namespace

CPubKey CWallet::GenerateNewKey()
{
    const bool fCompressed = nWalletMaxVersion >= FEATURE_COMPRESSED_KEYS;
    CKey secret;
    CPubKey pubkey;
    MakeCheckedKey(fCompressed, secret, pubkey);
    AddGeneratedKey(secret, pubkey);
    return pubkey;
}

/**
 * Holds a key store change of the wallet's own open: at the outermost scope's start the changes
 * made before it are taken into the epoch, and at its end the transactions the change can
 * concern are judged again and the epoch carried over the store's new generation. The caller
 * holds cs_wallet and cs_KeyStore for the scope's life.
 */
struct CWallet::COwnershipScope {
    CWallet& wallet;
    COwnershipScope(CWallet& walletIn, bool fFresh) : wallet(walletIn)
    {
        if (wallet.nOwnershipScopes++ != 0)
            return;
        wallet.OwnershipEpoch();
        wallet.vOwnershipNeedles.clear();
        wallet.fOwnershipFresh = fFresh;
    }
    ~COwnershipScope()
    {
        if (--wallet.nOwnershipScopes != 0)
            return;
        wallet.ReviewOwnership();
        wallet.fOwnershipFresh = false;
        wallet.nEpochGeneration = wallet.Generation();
    }
    COwnershipScope(const COwnershipScope&) = delete;
    COwnershipScope& operator=(const COwnershipScope&) = delete;
};

uint64_t CWallet::OwnershipEpoch() const
{
    const uint64_t nGeneration = Generation();
    if (nGeneration != nEpochGeneration) {
        // The store changed without the wallet looking through the change (a load, the move to
        // encrypted keys, keys set aside): everything is judged again.
        nEpochGeneration = nGeneration;
        nOwnershipEpoch = nGeneration;
    }
    return nOwnershipEpoch;
}

namespace {

bool ScriptContains(const CScript& script, const std::vector<unsigned char>& vchNeedle)
{
    return !vchNeedle.empty() && std::search(script.begin(), script.end(), vchNeedle.begin(), vchNeedle.end()) != script.end();
}

} // namespace

void CWallet::AddKeyNeedles(const CPubKey& pubkey)
{
    // A key is asked for by the outputs that push it or its id, and through a held redeem script
    // that does: a pay-to-script-hash output names that script's id.
    const CKeyID keyID = pubkey.GetID();
    const std::vector<unsigned char> vchPubKey(pubkey.begin(), pubkey.end());
    const std::vector<unsigned char> vchKeyID(keyID.begin(), keyID.end());
    vOwnershipNeedles.push_back(vchPubKey);
    vOwnershipNeedles.push_back(vchKeyID);
    for (const auto& entry : mapScripts) {
        if (ScriptContains(entry.second, vchPubKey) || ScriptContains(entry.second, vchKeyID))
            vOwnershipNeedles.emplace_back(entry.first.begin(), entry.first.end());
    }
}

void CWallet::ReviewOwnership()
{
    if (vOwnershipNeedles.empty())
        return;
    std::vector<std::vector<unsigned char>> vNeedles;
    vNeedles.swap(vOwnershipNeedles);
    const uint64_t nEpoch = nOwnershipEpoch;
    bool fChanged = false;
    std::set<uint256> setReviewed;
    for (std::pair<const uint256, CWalletTx>& item : mapWallet) {
        CWalletTx& wtx = item.second;
        bool fNamed = false;
        for (const CTxOut& txout : wtx.vout) {
            for (const std::vector<unsigned char>& vchNeedle : vNeedles)
                fNamed = fNamed || ScriptContains(txout.scriptPubKey, vchNeedle);
            if (fNamed)
                break;
        }
        if (!fNamed)
            continue;
        fChanged = true;
        wtx.vOwnedCached.resize(wtx.vout.size());
        for (unsigned int i = 0; i < wtx.vout.size(); i++)
            wtx.vOwnedCached[i] = IsMine(wtx.vout[i]);
        wtx.nOwnedGeneration = nEpoch;
        wtx.hashOwned = wtx.GetHash();
        wtx.MarkDirty();
        setReviewed.insert(item.first);
        // What a spender takes from these outputs (its debit) may have changed too.
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            for (const uint256& wtxid : mapTxSpends.Get(COutPoint(item.first, i))) {
                CWalletTxMap::iterator mi = mapWallet.find(wtxid);
                if (mi != mapWallet.end()) {
                    mi->second.MarkDirty();
                    setReviewed.insert(wtxid);
                }
            }
        }
    }
    if (fChanged)
        kept.coins.fValid = false;
    // Those that show the wallet's figures look again at these transactions alone, not at all.
    for (const uint256& hash : setReviewed)
        NotifyTransactionChanged(this, hash, CT_UPDATED);
}

void CWallet::AddGeneratedKey(const CKey& secret, const CPubKey& pubkey)
{
    LOCK2(cs_wallet, cs_KeyStore);
    // A key nobody could pay before it was made: no output the wallet holds is its.
    COwnershipScope scope(*this, true);
    if (secret.IsCompressed())
        SetMinVersion(FEATURE_COMPRESSED_KEYS);

    const int64_t nCreationTime = GetTime();
    mapKeyMetadata[pubkey.GetID()] = CKeyMetadata(nCreationTime);
    if (!nTimeFirstKey || nCreationTime < nTimeFirstKey)
        nTimeFirstKey = nCreationTime;

    if (!AddKeyPubKey(secret, pubkey))
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
}

bool CWallet::AddKeyPubKey(const CKey& secret, const CPubKey& pubkey)
{
    LOCK2(cs_wallet, cs_KeyStore);
    COwnershipScope scope(*this, false);
    if (!CCryptoKeyStore::AddKeyPubKey(secret, pubkey))
        return false;
    if (!fOwnershipFresh)
        AddKeyNeedles(pubkey);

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

    // A key paid in an older block of the active chain is at least as old as that block.
    std::vector<CKeyID> vAffected;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        const auto mi = mapBlockIndex.find(wtx.hashBlock);
        if (mi == mapBlockIndex.end() || !mi->second || !chainActive.Contains(mi->second))
            continue;
        const CBlockIndex* pindexTx = mi->second;
        for (const CTxOut& txout : wtx.vout) {
            vAffected.clear();
            CAffectedKeysVisitor(*this, vAffected).Process(txout.scriptPubKey);
            for (const CKeyID& keyid : vAffected) {
                auto rit = mapKeyFirstBlock.find(keyid);
                if (rit != mapKeyFirstBlock.end() && pindexTx->nHeight < rit->second->nHeight)
                    rit->second = pindexTx;
            }
        }
    }

    for (const auto& entry : mapKeyFirstBlock)
        mapKeyBirth[entry.first] = entry.second->GetBlockTime() - 7200;
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    LOCK2(cs_wallet, cs_KeyStore);
    COwnershipScope scope(*this, false);
    if (!CCryptoKeyStore::AddCScript(redeemScript))
        return false;
    const CScriptID scriptID(redeemScript);
    vOwnershipNeedles.emplace_back(scriptID.begin(), scriptID.end());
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
    LOCK2(cs_wallet, cs_KeyStore);
    COwnershipScope scope(*this, false);
    if (!CCryptoKeyStore::AddWatchOnly(dest))
        return false;
    vOwnershipNeedles.emplace_back(dest.begin(), dest.end());
    // A watched script has no creation time: rescans must start at the beginning.
    nTimeFirstKey = 1;
    NotifyWatchonlyChanged(true);
    if (!fFileBacked)
        return true;
    return WriteWatchOnlyRecord(dest);
}

bool CWallet::RemoveWatchOnly(const CScript& dest)
{
    LOCK2(cs_wallet, cs_KeyStore);
    COwnershipScope scope(*this, false);
    if (!CCryptoKeyStore::RemoveWatchOnly(dest))
        return false;
    vOwnershipNeedles.emplace_back(dest.begin(), dest.end());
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

OwnershipType CWallet::OwnershipOf(const CWalletTx& wtx, unsigned int n) const
{
    // Taken before the outputs are judged: a change of the store meanwhile leaves the store at a
    // later generation, so the epoch moves and the outputs are judged again at the next call.
    const uint64_t nGeneration = OwnershipEpoch();
    if (wtx.nOwnedGeneration != nGeneration || wtx.vOwnedCached.size() != wtx.vout.size() ||
        wtx.hashOwned != wtx.GetHash()) {
        wtx.vOwnedCached.resize(wtx.vout.size());
        for (unsigned int i = 0; i < wtx.vout.size(); i++)
            wtx.vOwnedCached[i] = IsMine(wtx.vout[i]);
        wtx.nOwnedGeneration = nGeneration;
        wtx.hashOwned = wtx.GetHash();
    }
    return wtx.vOwnedCached[n];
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

bool CWallet::WritePoolKeys(CWalletDB& walletdb, const std::vector<int64_t>& vIndexes)
{
    // Keys per transaction: enough to take the sync out of a key's cost, few enough that the
    // transaction's log stays small.
    const size_t KEYS_PER_BATCH = 1000;
    // A version record a new key may call for would be written through a handle of its own,
    // which would wait for the batch's transaction: write it first.
    if (nWalletMaxVersion >= FEATURE_COMPRESSED_KEYS)
        SetMinVersion(FEATURE_COMPRESSED_KEYS);
    const bool fCompressed = nWalletMaxVersion >= FEATURE_COMPRESSED_KEYS;
    for (size_t nBegin = 0; nBegin < vIndexes.size(); nBegin += KEYS_PER_BATCH) {
        const size_t nEnd = std::min(vIndexes.size(), nBegin + KEYS_PER_BATCH);
        std::vector<CKey> vSecrets(nEnd - nBegin);
        std::vector<CPubKey> vPubKeys(nEnd - nBegin);
        MakeCheckedKeys(fCompressed, vSecrets, vPubKeys);
        if (!walletdb.BeginTxn())
            return false;
        pwalletdbKeyBatch = &walletdb;
        bool fWritten = true;
        try {
            for (size_t i = nBegin; i < nEnd && fWritten; i++) {
                AddGeneratedKey(vSecrets[i - nBegin], vPubKeys[i - nBegin]);
                fWritten = walletdb.WritePool(vIndexes[i], CKeyPool(vPubKeys[i - nBegin]));
            }
        } catch (...) {
            pwalletdbKeyBatch = nullptr;
            walletdb.AbortTxn();
            throw;
        }
        pwalletdbKeyBatch = nullptr;
        if (!fWritten) {
            walletdb.AbortTxn();
            return false;
        }
        if (!walletdb.CommitTxn())
            return false;
        for (size_t i = nBegin; i < nEnd; i++) {
            setKeyPool.insert(vIndexes[i]);
            LogPrintf("keypool added key %d, size=%u\n", vIndexes[i], setKeyPool.size());
        }
    }
    return true;
}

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
    std::vector<int64_t> vIndexes;
    for (int64_t i = 0; i < nKeys; i++)
        vIndexes.push_back(i + 1);
    if (!fFileBacked) {
        // Nothing to write to: the pool lives in memory only.
        for (int64_t nIndex : vIndexes) {
            GenerateNewKey();
            setKeyPool.insert(nIndex);
        }
    } else if (!WritePoolKeys(walletdb, vIndexes)) {
        LogPrintf("CWallet::NewKeyPool : writing the new keys failed\n");
    }
    LogPrintf("CWallet::NewKeyPool wrote %d new keys\n", (int64_t)setKeyPool.size());
    return true;
}

bool CWallet::TopUpKeyPool(unsigned int nSize)
{
    LOCK(cs_wallet);

    if (IsLocked())
        return false;

    unsigned int nTargetSize = nSize > 0 ? nSize : (unsigned int)KeyPoolTargetSize();

    std::vector<int64_t> vIndexes;
    int64_t nNext = setKeyPool.empty() ? 1 : *(--setKeyPool.end()) + 1;
    for (size_t nSize = setKeyPool.size(); nSize < (size_t)nTargetSize + 1; nSize++)
        vIndexes.push_back(nNext++);
    if (vIndexes.empty())
        return true;
    uiInterface.InitMessage(_("Loading wallet..."));
    if (!fFileBacked)
        throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
    // A handle is opened only when there is something to write: closing one checkpoints the file.
    std::unique_ptr<CWalletDB> pwalletdbOwn;
    CWalletDB* pwalletdb = pwalletdbShared;
    if (!pwalletdb) {
        pwalletdbOwn.reset(new CWalletDB(strWalletFile));
        pwalletdb = pwalletdbOwn.get();
    }
    if (!WritePoolKeys(*pwalletdb, vIndexes))
        throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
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

        // Reading needs no writable handle, whose closing would checkpoint the file.
        std::unique_ptr<CWalletDB> pwalletdbOwn;
        CWalletDB* pwalletdb = pwalletdbShared;
        if (!pwalletdb) {
            pwalletdbOwn.reset(new CWalletDB(strWalletFile, "r"));
            pwalletdb = pwalletdbOwn.get();
        }

        nIndex = *(setKeyPool.begin());
        setKeyPool.erase(setKeyPool.begin());
        if (!pwalletdb->ReadPool(nIndex, keypool))
            throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
        if (!HaveKey(keypool.vchPubKey.GetID()))
            throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
        LogPrintf("keypool reserve %d\n", nIndex);
    }
}

void CWallet::KeepKey(int64_t nIndex)
{
    if (fFileBacked) {
        if (pwalletdbShared)
            pwalletdbShared->ErasePool(nIndex);
        else
            CWalletDB(strWalletFile).ErasePool(nIndex);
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

bool CWallet::GetKeyFromPoolForAddressBook(CPubKey& result, const std::string& strName, const std::string& strPurpose,
                                            bool fSyncLog)
{
    LOCK(cs_wallet);
    std::unique_ptr<CWalletDB> pwalletdb;
    if (fFileBacked)
        pwalletdb.reset(new CWalletDB(strWalletFile));
    pwalletdbShared = pwalletdb.get();
    bool fOk = false;
    try {
        if (!IsLocked())
            TopUpKeyPool();
        fOk = GetKeyFromPool(result);
        if (fOk)
            SetAddressBook(result.GetID(), strName, strPurpose);
        // The key is handed out once the call returns: its records go to disk in the log, one
        // sync (now, or by the caller once it holds no lock), and the checkpoint the handle's
        // close would make waits for the flush thread.
        if (fOk && pwalletdb) {
            if (fSyncLog)
                pwalletdb->SyncLog();
            else
                pwalletdb->LeaveLogSyncToCaller();
        }
    } catch (...) {
        pwalletdbShared = nullptr;
        throw;
    }
    pwalletdbShared = nullptr;
    return fOk;
}

int64_t CWallet::GetOldestKeyPoolTime()
{
    int64_t nIndex = 0;
    CKeyPool keypool;
    bool fToppedUp = true;
    {
        // The top-up the reservation makes is not what the caller asked for: on a full disk its
        // failed write is told to the user, and the age is read from the pool as it stands.
        CWalletFileWritesForOthers forOthers;
        const unsigned int nFailuresBefore = WalletFileFailureCount();
        try {
            ReserveKeyFromKeyPool(nIndex, keypool);
        } catch (const std::runtime_error& e) {
            // A damaged pool record fails the read below as well.
            if (WalletFileFailureCount() == nFailuresBefore)
                throw;
            LogPrintf("GetOldestKeyPoolTime : %s\n", e.what());
            fToppedUp = false;
        }
    }
    if (!fToppedUp) {
        LOCK(cs_wallet);
        if (setKeyPool.empty())
            return GetTime();
        nIndex = *setKeyPool.begin();
        if (!CWalletDB(strWalletFile, "r").ReadPool(nIndex, keypool))
            throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
        if (!HaveKey(keypool.vchPubKey.GetID()))
            throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
        return keypool.nTime;
    }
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
    if (pwalletdbKeyBatch)
        return pwalletdbKeyBatch->WriteKey(vchPubKey, vchPrivKey, keyMeta);
    return CWalletDB(strWalletFile).WriteKey(vchPubKey, vchPrivKey, keyMeta);
}

bool CWallet::WriteCryptedKeyRecord(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                    const CKeyMetadata& keyMeta)
{
    if (pwalletdbEncryption)
        return pwalletdbEncryption->WriteCryptedKey(vchPubKey, vchCryptedSecret, keyMeta);
    if (pwalletdbKeyBatch)
        return pwalletdbKeyBatch->WriteCryptedKey(vchPubKey, vchCryptedSecret, keyMeta);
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
    if (pwalletdbShared)
        return pwalletdbShared->WriteName(strAddress, strName);
    return CWalletDB(strWalletFile).WriteName(strAddress, strName);
}

bool CWallet::EraseNameRecord(const std::string& strAddress)
{
    return CWalletDB(strWalletFile).EraseName(strAddress);
}

bool CWallet::WritePurposeRecord(const std::string& strAddress, const std::string& strPurpose)
{
    if (pwalletdbShared)
        return pwalletdbShared->WritePurpose(strAddress, strPurpose);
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
// Wallet transactions: block position, depth, maturity and instant locks
//

int CMerkleTx::SetMerkleBranch(const CBlock& block)
{
    hashBlock = block.GetHash();

    const uint256 hashTx = GetHash();
    for (nIndex = 0; nIndex < (int)block.vtx.size(); nIndex++) {
        if (block.vtx[nIndex].GetHash() == hashTx)
            break;
    }
    if (nIndex == (int)block.vtx.size()) {
        vMerkleBranch.clear();
        nIndex = -1;
        LogPrintf("ERROR: SetMerkleBranch() : couldn't find tx in block\n");
        return 0;
    }
    vMerkleBranch = block.GetMerkleBranch(nIndex);
    // Taken from the block's own tree, whose leaf is this transaction and whose root is the one
    // in the header: the branch leads to the block's root, with no need to hash it again.
    fMerkleVerified = nIndex < (int)block.vMerkleTree.size() && block.vMerkleTree[nIndex] == hashTx &&
                      block.vMerkleTree.back() == block.hashMerkleRoot;

    BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end())
        return 0;
    const CBlockIndex* pindex = mi->second;
    if (pindex == nullptr || !chainActive.Contains(pindex))
        return 0;
    return chainActive.Height() - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChainINTERNAL(const CBlockIndex*& pindexRet) const
{
    pindexRet = nullptr;
    if (hashBlock == uint256() || nIndex == -1)
        return 0;

    BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end())
        return 0;
    CBlockIndex* pindex = mi->second;
    if (pindex == nullptr || !chainActive.Contains(pindex))
        return 0;

    // The branch is checked against the block once; it cannot change afterwards.
    if (!fMerkleVerified) {
        if (CBlock::CheckMerkleBranch(GetHash(), vMerkleBranch, nIndex) != pindex->hashMerkleRoot)
            return 0;
        fMerkleVerified = true;
    }

    pindexRet = pindex;
    return chainActive.Height() - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChain(const CBlockIndex*& pindexRet, bool fEnableIX) const
{
    const int nResult = GetDepthInMainChainINTERNAL(pindexRet);
    if (nResult == 0) {
        if (!mempool.exists(GetHash()))
            return -1;
        if (!fEnableIX)
            return 0;
    }

    if (fEnableIX && nResult < 6) {
        if (GetTransactionLockSignatures() >= 6)
            return nFlashlockDepth + nResult;
    }
    return nResult;
}

int CMerkleTx::GetBlocksToMaturity() const
{
    if (!(IsCoinBase() || IsCoinStake()))
        return 0;
    // Mature once the next block may spend it: the rule the pool and the chain apply to a spend,
    // so that the wallet never counts the change of a spend the pool took while still holding
    // back the coin it spent.
    return std::max(0, Params().CoinbaseMaturity() - GetDepthInMainChain());
}

bool CMerkleTx::AcceptToMemoryPool(bool fLimitFree, bool fRejectInsaneFee, bool ignoreFees)
{
    CValidationState state;
    return ::AcceptToMemoryPool(mempool, state, *this, fLimitFree, nullptr, fRejectInsaneFee, ignoreFees);
}

int CMerkleTx::GetTransactionLockSignatures() const
{
    if (fLargeWorkForkFound || fLargeWorkInvalidChainFound)
        return -2;
    if (!IsSporkActive(SPORK_2_FLASHLOCK))
        return -3;
    if (!fEnableFlashlock)
        return -1;

    LOCK(cs_flashlock);
    std::map<uint256, CTransactionLock>::const_iterator i = mapTxLocks.find(GetHash());
    if (i != mapTxLocks.end())
        return i->second.CountSignatures();
    return -1;
}

bool CMerkleTx::IsTransactionLockTimedOut() const
{
    if (!fEnableFlashlock)
        return false;
    LOCK(cs_flashlock);
    std::map<uint256, CTransactionLock>::const_iterator i = mapTxLocks.find(GetHash());
    if (i == mapTxLocks.end())
        return false;
    return i->second.nTimeout < GetTime();
}

//
// Wallet transactions: bookkeeping, trust and cached amounts
//

int64_t CWalletTx::GetTxTime() const
{
    const int64_t n = nTimeSmart;
    return n ? n : nTimeReceived;
}

bool CWalletTx::WriteToDisk()
{
    if (pwallet == nullptr)
        return error("CWalletTx::WriteToDisk : %s is bound to no wallet", GetHash().ToString());
    // A wallet without a file keeps its transactions in memory only.
    if (!pwallet->fFileBacked)
        return true;
    try {
        CWalletDB walletdb(pwallet->strWalletFile, "r+");
        return walletdb.WriteTx(GetHash(), *this);
    } catch (const std::exception& e) {
        return error("CWalletTx::WriteToDisk : %s", e.what());
    }
}

bool CWalletTx::InMempool() const
{
    LOCK(mempool.cs);
    return mempool.exists(GetHash());
}

int CWalletTx::GetRequestCount() const
{
    if (pwallet == nullptr)
        return -1;
    int nRequests = -1;
    LOCK(pwallet->cs_wallet);
    if (IsCoinBase()) {
        // A coinbase is asked for as its block.
        if (hashBlock != uint256()) {
            std::map<uint256, int>::const_iterator mi = pwallet->mapRequestCount.find(hashBlock);
            if (mi != pwallet->mapRequestCount.end())
                nRequests = mi->second;
        }
    } else {
        std::map<uint256, int>::const_iterator mi = pwallet->mapRequestCount.find(GetHash());
        if (mi != pwallet->mapRequestCount.end()) {
            nRequests = mi->second;
            // Peers that had it asked for its block instead.
            if (nRequests == 0 && hashBlock != uint256()) {
                std::map<uint256, int>::const_iterator mib = pwallet->mapRequestCount.find(hashBlock);
                nRequests = mib != pwallet->mapRequestCount.end() ? mib->second : 1;
            }
        }
    }
    return nRequests;
}

bool CWalletTx::IsTrusted() const
{
    if (!IsFinalTx(*this))
        return false;
    const int nDepth = GetDepthInMainChain();
    if (nDepth >= 1)
        return true;
    if (nDepth < 0)
        return false;
    if (!bSpendZeroConfChange || !IsFromMe(OWNED_ALL))
        return false;
    if (pwallet == nullptr)
        return false;

    // Unconfirmed: trusted only when every input is the wallet's own spendable coin.
    for (const CTxIn& txin : vin) {
        const CWalletTx* parent = pwallet->GetWalletTx(txin.prevout.hash);
        if (parent == nullptr || txin.prevout.n >= parent->vout.size())
            return false;
        if (pwallet->IsMine(parent->vout[txin.prevout.n]) != OWNED_SPENDABLE)
            return false;
    }
    return true;
}

CAmount CWalletTx::GetDebit(const OwnershipFilter& filter) const
{
    if (vin.empty() || pwallet == nullptr)
        return 0;
    CAmount debit = 0;
    if (filter & OWNED_SPENDABLE) {
        if (!fDebitCached) {
            nDebitCached = pwallet->GetDebit(*this, OWNED_SPENDABLE);
            fDebitCached = true;
        }
        debit += nDebitCached;
    }
    if (filter & OWNED_WATCH) {
        if (!fWatchDebitCached) {
            nWatchDebitCached = pwallet->GetDebit(*this, OWNED_WATCH);
            fWatchDebitCached = true;
        }
        debit += nWatchDebitCached;
    }
    return debit;
}

CAmount CWalletTx::GetCredit(const OwnershipFilter& filter) const
{
    if (pwallet == nullptr)
        return 0;
    // A coinbase credits nothing before it can be spent.
    if (IsCoinBase() && GetBlocksToMaturity() > 0)
        return 0;
    CAmount credit = 0;
    if (filter & OWNED_SPENDABLE) {
        if (!fCreditCached) {
            nCreditCached = pwallet->GetCredit(*this, OWNED_SPENDABLE);
            fCreditCached = true;
        }
        credit += nCreditCached;
    }
    if (filter & OWNED_WATCH) {
        if (!fWatchCreditCached) {
            nWatchCreditCached = pwallet->GetCredit(*this, OWNED_WATCH);
            fWatchCreditCached = true;
        }
        credit += nWatchCreditCached;
    }
    return credit;
}

CAmount CWalletTx::GetImmatureCredit(bool fUseCache) const
{
    if (pwallet == nullptr)
        return 0;
    if ((IsCoinBase() || IsCoinStake()) && GetBlocksToMaturity() > 0 && IsInMainChain()) {
        if (fUseCache && fImmatureCreditCached)
            return nImmatureCreditCached;
        nImmatureCreditCached = pwallet->GetCredit(*this, OWNED_SPENDABLE);
        fImmatureCreditCached = true;
        return nImmatureCreditCached;
    }
    return 0;
}

CAmount CWalletTx::GetImmatureWatchOnlyCredit(const bool& fUseCache) const
{
    if (pwallet == nullptr)
        return 0;
    // A watched coin stake is immature like an owned one: it is left out of the available credit.
    if ((IsCoinBase() || IsCoinStake()) && GetBlocksToMaturity() > 0 && IsInMainChain()) {
        if (fUseCache && fImmatureWatchCreditCached)
            return nImmatureWatchCreditCached;
        nImmatureWatchCreditCached = pwallet->GetCredit(*this, OWNED_WATCH);
        fImmatureWatchCreditCached = true;
        return nImmatureWatchCreditCached;
    }
    return 0;
}

namespace {

/** The unspent outputs of wtx that the wallet owns under filter; throws outside the money range. */
CAmount UnspentCredit(const CWallet& wallet, const CWalletTx& wtx, OwnershipFilter filter)
{
    CAmount nCredit = 0;
    const uint256 hashTx = wtx.GetHash();
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        // An output the wallet does not own adds nothing, spent or not.
        const CAmount nOutput = wallet.GetCredit(wtx.vout[i], filter);
        if (nOutput == 0 || wallet.IsSpent(hashTx, i))
            continue;
        nCredit += nOutput;
        if (!MoneyRange(nCredit))
            throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
    }
    return nCredit;
}

} // namespace

CAmount CWalletTx::GetAvailableCredit(bool fUseCache) const
{
    if (pwallet == nullptr)
        return 0;
    // Immature coin stakes cannot be spent any more than immature coinbases: they count as
    // immature only, so the available balance is what a send can use.
    if ((IsCoinBase() || IsCoinStake()) && GetBlocksToMaturity() > 0)
        return 0;
    if (fUseCache && fAvailableCreditCached)
        return nAvailableCreditCached;
    nAvailableCreditCached = UnspentCredit(*pwallet, *this, OWNED_SPENDABLE);
    fAvailableCreditCached = true;
    // A recomputation asked for may change what the wallet's balance keeps of it.
    if (!fUseCache)
        pwallet->HearKept(WalletKeptEvent::TX_AMOUNTS_CLEARED, GetHash());
    return nAvailableCreditCached;
}

CAmount CWalletTx::GetAvailableWatchOnlyCredit(const bool& fUseCache) const
{
    if (pwallet == nullptr)
        return 0;
    if ((IsCoinBase() || IsCoinStake()) && GetBlocksToMaturity() > 0)
        return 0;
    if (fUseCache && fAvailableWatchCreditCached)
        return nAvailableWatchCreditCached;
    nAvailableWatchCreditCached = UnspentCredit(*pwallet, *this, OWNED_WATCH);
    fAvailableWatchCreditCached = true;
    return nAvailableWatchCreditCached;
}

CAmount CWalletTx::GetChange() const
{
    if (pwallet == nullptr)
        return 0;
    if (fChangeCached)
        return nChangeCached;
    nChangeCached = pwallet->GetChange(*this);
    fChangeCached = true;
    return nChangeCached;
}

std::set<uint256> CWalletTx::GetConflicts() const
{
    std::set<uint256> result;
    if (pwallet != nullptr) {
        const uint256 myHash = GetHash();
        result = pwallet->GetConflicts(myHash);
        result.erase(myHash);
    }
    return result;
}

namespace {
/** The transactions already logged for an output without a destination. */
CCriticalSection cs_loggedUnknown;
std::set<uint256> setLoggedUnknown;

void LogUnknownOutputOnce(const uint256& hash)
{
    LOCK(cs_loggedUnknown);
    if (!setLoggedUnknown.insert(hash).second) return;
    LogPrintf("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n", hash.ToString());
}
} // namespace

void CWalletTx::GetAmounts(std::list<COutputEntry>& listReceived, std::list<COutputEntry>& listSent, CAmount& nFee,
                           std::string& strSentAccount, const OwnershipFilter& filter) const
{
    nFee = 0;
    listReceived.clear();
    listSent.clear();
    strSentAccount = strFromAccount;
    if (pwallet == nullptr)
        return;

    const CAmount nDebit = GetDebit(filter);
    if (nDebit > 0)
        nFee = nDebit - GetValueOut();

    for (unsigned int i = 0; i < vout.size(); ++i) {
        const CTxOut& txout = vout[i];
        const OwnershipType fIsMine = pwallet->IsMine(txout);
        if (nDebit > 0) {
            // What the wallet sent lists no change.
            if (pwallet->IsChange(txout))
                continue;
        } else if (!(fIsMine & filter)) {
            continue;
        }

        CTxDestination address;
        if (!ExtractDestination(txout.scriptPubKey, address)) {
            // A coin stake's empty first output marks the stake and pays no one: nothing unknown.
            // Balances and lists ask for the amounts of the same transaction over and over, so
            // another output without a destination is logged once per transaction.
            if (!(i == 0 && txout.IsEmpty() && IsCoinStake())) LogUnknownOutputOnce(GetHash());
            address = CNoDestination();
        }

        COutputEntry output = {address, txout.nValue, (int)i};
        if (nDebit > 0)
            listSent.push_back(output);
        if (fIsMine & filter)
            listReceived.push_back(output);
    }
}

void CWalletTx::GetAccountAmounts(const std::string& strAccount, CAmount& nReceived, CAmount& nSent, CAmount& nFee,
                                  const OwnershipFilter& filter) const
{
    nReceived = nSent = nFee = 0;

    CAmount allFee;
    std::string strSentAccount;
    std::list<COutputEntry> listReceived;
    std::list<COutputEntry> listSent;
    GetAmounts(listReceived, listSent, allFee, strSentAccount, filter);

    if (strAccount == strSentAccount) {
        for (const COutputEntry& s : listSent)
            nSent += s.amount;
        nFee = allFee;
    }
    if (pwallet == nullptr)
        return;
    LOCK(pwallet->cs_wallet);
    for (const COutputEntry& r : listReceived) {
        std::map<CTxDestination, CAddressBookData>::const_iterator mi = pwallet->mapAddressBook.find(r.destination);
        if (mi != pwallet->mapAddressBook.end()) {
            if (mi->second.name == strAccount)
                nReceived += r.amount;
        } else if (strAccount.empty()) {
            nReceived += r.amount;
        }
    }
}

//
// Ownership of inputs
//

OwnershipType CWallet::IsMine(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(txin.prevout.hash);
    if (mi != mapWallet.end()) {
        const CWalletTx& prev = mi->second;
        if (txin.prevout.n < prev.vout.size())
            return IsMine(prev.vout[txin.prevout.n]);
    }
    return OWNED_NONE;
}

CAmount CWallet::GetDebit(const CTxIn& txin, const OwnershipFilter& filter) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(txin.prevout.hash);
    if (mi != mapWallet.end()) {
        const CWalletTx& prev = mi->second;
        if (txin.prevout.n < prev.vout.size() && (IsMine(prev.vout[txin.prevout.n]) & filter))
            return prev.vout[txin.prevout.n].nValue;
    }
    return 0;
}

CAmount CWallet::GetDebit(const CTransaction& tx, const OwnershipFilter& filter) const
{
    CAmount nDebit = 0;
    for (const CTxIn& txin : tx.vin) {
        nDebit += GetDebit(txin, filter);
        if (!MoneyRange(nDebit))
            throw std::runtime_error("CWallet::GetDebit() : value out of range");
    }
    return nDebit;
}

bool CWallet::IsFromMe(const CTransaction& tx) const
{
    return GetDebit(tx, OWNED_ALL) > 0;
}

//
// Transaction tracking
//

int64_t CWallet::IncOrderPosNext(CWalletDB* pwalletdb)
{
    const int64_t nRet = nOrderPosNext++;
    if (pwalletdb) {
        pwalletdb->WriteOrderPosNext(nOrderPosNext);
    } else if (fFileBacked) {
        try {
            CWalletDB walletdb(strWalletFile, "r+");
            walletdb.WriteOrderPosNext(nOrderPosNext);
        } catch (const std::exception& e) {
            error("CWallet::IncOrderPosNext : %s", e.what());
        }
    }
    return nRet;
}

void CWallet::NotifyExternal(const uint256& hashTx) const
{
    std::string strCmd = GetArg("-walletnotify", "");
    if (strCmd.empty())
        return;
    // Only the hexadecimal transaction id enters the command line.
    boost::replace_all(strCmd, "%s", hashTx.GetHex());
    std::thread t(runCommand, strCmd);
    t.detach();
}

bool CWallet::AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet)
{
    const uint256 hash = wtxIn.GetHash();

    if (fFromLoadWallet) {
        mapWallet[hash] = wtxIn;
        mapWallet[hash].BindWallet(this);
        AddToSpends(hash);
        return true;
    }

    LOCK(cs_wallet);
    nTxChanges++;
    std::pair<std::map<uint256, CWalletTx>::iterator, bool> ret = mapWallet.insert(std::make_pair(hash, wtxIn));
    CWalletTx& wtx = ret.first->second;
    wtx.BindWallet(this);
    const bool fInsertedNew = ret.second;
    std::map<uint256, CWalletTx>::iterator itZapped = fInsertedNew ? mapZappedUnfound.find(hash) : mapZappedUnfound.end();
    if (itZapped != mapZappedUnfound.end()) {
        // Zapped at start-up but not in a block then: it comes back as it was stored, in its
        // place in the history, as the rescan's finds do.
        const CWalletTx& wtxOld = itZapped->second;
        wtx.mapValue = wtxOld.mapValue;
        wtx.vOrderForm = wtxOld.vOrderForm;
        wtx.nTimeReceived = wtxOld.nTimeReceived;
        wtx.nTimeSmart = wtxOld.nTimeSmart;
        wtx.fFromMe = wtxOld.fFromMe;
        wtx.strFromAccount = wtxOld.strFromAccount;
        wtx.nOrderPos = wtxOld.nOrderPos;
        mapZappedUnfound.erase(itZapped);
        HearKept(WalletKeptEvent::TX_ADDED, hash, wtx.nOrderPos);
        if (!wtx.IsCoinBase()) {
            for (const CTxIn& txin : wtx.vin)
                AddToSpends(txin.prevout, hash);
        }
    } else if (fInsertedNew) {
        wtx.nTimeReceived = (unsigned int)GetAdjustedTime();
        wtx.nOrderPos = IncOrderPosNext();
        HearKept(WalletKeptEvent::TX_ADDED, hash, wtx.nOrderPos);
        wtx.nTimeSmart = wtx.nTimeReceived;

        if (wtxIn.hashBlock != uint256()) {
            BlockMap::iterator mi = mapBlockIndex.find(wtxIn.hashBlock);
            if (mi != mapBlockIndex.end() && mi->second != nullptr) {
                // A transaction found in an old block (a rescan) lists after the history it joins
                // rather than at its block time, unless that history lies too far ahead.
                int64_t latestNow = wtx.nTimeReceived;
                int64_t latestEntry = 0;
                const int64_t latestTolerated = latestNow + 300;
                std::list<CAccountingEntry> acentries;
                ForEachTxItemNewestFirst(acentries, "", [&](CWalletTx* pwtx, CAccountingEntry* pacentry) {
                    if (pwtx == &wtx)
                        return true;
                    int64_t nSmartTime;
                    if (pwtx) {
                        nSmartTime = pwtx->nTimeSmart;
                        if (!nSmartTime)
                            nSmartTime = pwtx->nTimeReceived;
                    } else {
                        nSmartTime = pacentry->nTime;
                    }
                    if (nSmartTime <= latestTolerated) {
                        latestEntry = nSmartTime;
                        if (nSmartTime > latestNow)
                            latestNow = nSmartTime;
                        return false;
                    }
                    return true;
                });
                const int64_t blocktime = mi->second->GetBlockTime();
                wtx.nTimeSmart = (unsigned int)std::max(latestEntry, std::min(blocktime, latestNow));
            } else {
                LogPrintf("AddToWallet() : found %s in block %s not in index\n", hash.ToString(), wtxIn.hashBlock.ToString());
            }
        }
        if (!wtx.IsCoinBase()) {
            for (const CTxIn& txin : wtx.vin)
                AddToSpends(txin.prevout, hash);
        }
    }

    bool fUpdated = false;
    if (!fInsertedNew) {
        if (wtxIn.hashBlock != uint256() && wtxIn.hashBlock != wtx.hashBlock) {
            wtx.hashBlock = wtxIn.hashBlock;
            fUpdated = true;
        }
        if (wtxIn.nIndex != -1 && (wtxIn.vMerkleBranch != wtx.vMerkleBranch || wtxIn.nIndex != wtx.nIndex)) {
            wtx.vMerkleBranch = wtxIn.vMerkleBranch;
            wtx.nIndex = wtxIn.nIndex;
            // The new branch is as checked against its block as it came.
            wtx.fMerkleVerified = wtxIn.fMerkleVerified;
            fUpdated = true;
        }
        if (wtxIn.fFromMe && wtxIn.fFromMe != wtx.fFromMe) {
            wtx.fFromMe = wtxIn.fFromMe;
            fUpdated = true;
        }
    }

    LogPrintf("AddToWallet %s  %s%s\n", hash.ToString(), (fInsertedNew ? "new" : ""), (fUpdated ? "update" : ""));

    // The outputs it spends may have changed their spent state: by its arrival, a new block or
    // its return to the pool. So already when its record cannot be written: it is kept in memory.
    for (const CTxIn& txin : wtx.vin) {
        std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(txin.prevout.hash);
        if (mi != mapWallet.end())
            mi->second.MarkDirty();
    }

    if (fInsertedNew || fUpdated) {
        if (!wtx.WriteToDisk())
            return false;
    }

    wtx.MarkDirty();

    NotifyTransactionChanged(this, hash, fInsertedNew ? CT_NEW : CT_UPDATED);
    NotifyExternal(hash);
    return true;
}

bool CWallet::AddToWalletIfInvolvingMe(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    const bool fExisted = mapWallet.count(tx.GetHash()) != 0;
    if (fExisted && !fUpdate)
        return false;
    if (fExisted || IsMine(tx) || IsFromMe(tx)) {
        CWalletTx wtx(this, tx);
        if (pblock)
            wtx.SetMerkleBranch(*pblock);
        return AddToWallet(wtx);
    }
    return false;
}

void CWallet::SyncTransaction(const CTransaction& tx, const CBlock* pblock)
{
    LOCK2(cs_main, cs_wallet);
    if (!AddToWalletIfInvolvingMe(tx, pblock, true))
        return;

    // Left the chain and the pool (or never reached the pool): offered again as the tip moves.
    if (pblock == nullptr && !tx.IsCoinBase() && !tx.IsCoinStake()) {
        CWalletTxMap::const_iterator mi = mapWallet.find(tx.GetHash());
        if (mi != mapWallet.end() && mi->second.GetDepthInMainChain(false) < 0)
            setReacceptPending.insert(tx.GetHash());
    }

    // Its credit and that of the transactions it spends are taken into the balance now, a few
    // at a time rather than all at the next call.
    UpdateBalanceMemo(false);
}

bool CWallet::UpdatedTransaction(const uint256& hashTx)
{
    LOCK(cs_wallet);
    if (mapWallet.count(hashTx) == 0)
        return false;
    NotifyTransactionChanged(this, hashTx, CT_UPDATED);
    return true;
}

void CWallet::Inventory(const uint256& hash)
{
    LOCK(cs_wallet);
    std::map<uint256, int>::iterator mi = mapRequestCount.find(hash);
    if (mi != mapRequestCount.end())
        (*mi).second++;
}

void CWallet::SyncMetaData(const CTxSpends::Spenders& vSpenders)
{
    // The spender that came first keeps its metadata, and the others take it: a changed copy of
    // one of the wallet's own transactions shows the same comment, time and sender.
    int64_t nMinOrderPos = std::numeric_limits<int64_t>::max();
    const CWalletTx* copyFrom = nullptr;
    for (const uint256& wtxid : vSpenders) {
        CWalletTxMap::const_iterator mi = mapWallet.find(wtxid);
        if (mi == mapWallet.end())
            continue;
        if (copyFrom == nullptr || mi->second.nOrderPos < nMinOrderPos) {
            nMinOrderPos = mi->second.nOrderPos;
            copyFrom = &mi->second;
        }
    }
    if (copyFrom == nullptr)
        return;
    for (const uint256& wtxid : vSpenders) {
        CWalletTxMap::iterator mi = mapWallet.find(wtxid);
        if (mi == mapWallet.end())
            continue;
        CWalletTx* copyTo = &mi->second;
        if (copyFrom == copyTo)
            continue;
        copyTo->mapValue = copyFrom->mapValue;
        copyTo->vOrderForm = copyFrom->vOrderForm;
        copyTo->nTimeSmart = copyFrom->nTimeSmart;
        copyTo->fFromMe = copyFrom->fFromMe;
        copyTo->strFromAccount = copyFrom->strFromAccount;
    }
}

void CWallet::AddToSpends(const COutPoint& outpoint, const uint256& wtxid)
{
    const CTxSpends::Spenders& vSpenders = mapTxSpends.Add(outpoint, wtxid);
    // A lone spender has nobody to share its metadata with.
    if (vSpenders.size() > 1)
        SyncMetaData(vSpenders);
}

void CWallet::AddToSpends(const uint256& wtxid)
{
    CWalletTxMap::const_iterator mi = mapWallet.find(wtxid);
    if (mi == mapWallet.end()) {
        error("CWallet::AddToSpends : %s is not a wallet transaction", wtxid.ToString());
        return;
    }
    const CWalletTx& thisTx = mi->second;
    if (thisTx.IsCoinBase())
        return;
    for (const CTxIn& txin : thisTx.vin)
        AddToSpends(txin.prevout, wtxid);
}

bool CWallet::IsSpent(const uint256& hash, unsigned int n) const
{
    for (const uint256& wtxid : mapTxSpends.Get(COutPoint(hash, n))) {
        CWalletTxMap::const_iterator mit = mapWallet.find(wtxid);
        // A spender that lost a double spend leaves the output unspent.
        if (mit != mapWallet.end() && mit->second.GetDepthInMainChain() >= 0)
            return true;
    }
    return false;
}

std::set<uint256> CWallet::GetConflicts(const uint256& txid) const
{
    std::set<uint256> result;
    CWalletTxMap::const_iterator it = mapWallet.find(txid);
    if (it == mapWallet.end())
        return result;
    const CWalletTx& wtx = it->second;
    for (const CTxIn& txin : wtx.vin) {
        const CTxSpends::Spenders& vSpenders = mapTxSpends.Get(txin.prevout);
        if (vSpenders.size() <= 1)
            continue;
        result.insert(vSpenders.begin(), vSpenders.end());
    }
    return result;
}

const CWalletTx* CWallet::GetWalletTx(const uint256& hash) const
{
    LOCK(cs_wallet);
    std::map<uint256, CWalletTx>::const_iterator it = mapWallet.find(hash);
    if (it == mapWallet.end())
        return nullptr;
    return &(it->second);
}

void CWallet::MarkDirty()
{
    LOCK(cs_wallet);
    for (std::pair<const uint256, CWalletTx>& item : mapWallet)
        item.second.ClearCachedAmounts();
}

//
// Balances and history
//

CWallet::TxItems CWallet::OrderedTxItems(std::list<CAccountingEntry>& acentries, std::string strAccount)
{
    TxItems txOrdered;
    for (std::pair<const uint256, CWalletTx>& item : mapWallet) {
        CWalletTx* wtx = &item.second;
        txOrdered.insert(std::make_pair(wtx->nOrderPos, TxPair(wtx, (CAccountingEntry*)nullptr)));
    }
    acentries.clear();
    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile, "r+");
        walletdb.ListAccountCreditDebit(strAccount, acentries);
    }
    for (CAccountingEntry& entry : acentries)
        txOrdered.insert(std::make_pair(entry.nOrderPos, TxPair((CWalletTx*)nullptr, &entry)));
    return txOrdered;
}

void CWallet::ForEachTxItemNewestFirst(std::list<CAccountingEntry>& acentries, const std::string& strAccount,
                                       const std::function<bool(CWalletTx*, CAccountingEntry*)>& f)
{
    acentries.clear();
    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile, "r+");
        walletdb.ListAccountCreditDebit(strAccount, acentries);
    }
    // OrderedTxItems puts the entries after the transactions of the same position, in list order.
    std::multimap<int64_t, CAccountingEntry*> mapEntries;
    for (CAccountingEntry& entry : acentries)
        mapEntries.insert(std::make_pair(entry.nOrderPos, &entry));

    if (kept.setOrder.size() != mapWallet.size())
        RebuildTxOrder();
    // A position changed without MarkTxOrderChanged is found only when the walk reaches its old
    // place, possibly after newer items went out. The walk then starts again from the newest on
    // the rebuilt order and skips what it already handed over: late, but nothing is left out.
    std::vector<const CWalletTx*> vHanded;
    std::set<const CWalletTx*> setHanded;
    std::set<std::pair<int64_t, uint256>>::reverse_iterator itTx = kept.setOrder.rbegin();
    std::multimap<int64_t, CAccountingEntry*>::reverse_iterator itEntry = mapEntries.rbegin();
    while (itTx != kept.setOrder.rend() || itEntry != mapEntries.rend()) {
        if (itEntry != mapEntries.rend() && (itTx == kept.setOrder.rend() || itEntry->first >= itTx->first)) {
            if (!f(nullptr, itEntry->second))
                return;
            ++itEntry;
            continue;
        }
        const std::pair<int64_t, uint256> key = *itTx;
        std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(key.second);
        if (mi == mapWallet.end() || mi->second.nOrderPos != key.first) {
            RebuildTxOrder();
            setHanded.insert(vHanded.begin(), vHanded.end());
            itTx = kept.setOrder.rbegin();
            continue;
        }
        if (!setHanded.empty() && setHanded.count(&mi->second)) {
            ++itTx;
            continue;
        }
        vHanded.push_back(&mi->second);
        if (!f(&mi->second, nullptr))
            return;
        ++itTx;
    }
}

void CWallet::RebuildTxOrder() const
{
    // Sorted first, the set is made in one pass rather than by a search per transaction.
    std::vector<std::pair<int64_t, uint256>> vOrder;
    vOrder.reserve(mapWallet.size());
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet)
        vOrder.emplace_back(item.second.nOrderPos, item.first);
    std::sort(vOrder.begin(), vOrder.end());
    kept.setOrder = std::set<std::pair<int64_t, uint256>>(vOrder.begin(), vOrder.end());
}

void CWalletTx::MarkDirty()
{
    ClearCachedAmounts();
    if (pwallet != nullptr)
        pwallet->HearKept(WalletKeptEvent::TX_AMOUNTS_CLEARED, GetHash());
}

void CWallet::HearKept(WalletKeptEvent event, const uint256& hash, int64_t nOrderPos) const
{
    LOCK(cs_wallet);
    kept.Hear(event, hash, nOrderPos);
}

bool CWallet::SettleBalanceTx(const uint256& hash, const CWalletTx& wtx) const
{
    // In an active block (an instant lock only ever adds depth), final at any height and time,
    // and a coinbase or coin stake mature by its block depth alone: it is trusted, and its
    // available credit is its cached one, until the transaction changes or its block leaves the
    // active chain.
    const int nBlockDepth = wtx.GetWallet() == this ? wtx.GetDepthInMainChain(false) : 0;
    if (nBlockDepth < 1)
        return false;
    bool fSettled = wtx.nLockTime == 0;
    if (!fSettled) {
        fSettled = true;
        for (const CTxIn& txin : wtx.vin)
            fSettled = fSettled && txin.nSequence == std::numeric_limits<uint32_t>::max();
    }
    if (fSettled && (wtx.IsCoinBase() || wtx.IsCoinStake()) && nBlockDepth < Params().CoinbaseMaturity())
        fSettled = false;
    if (!fSettled)
        return false;
    // An owned output that a wallet transaction outside a block spends is spent only while the
    // pool holds the spender, and the pool may drop it without the chain moving (a reorganisation
    // leaving it spending an immature coin): such a credit is looked at on every call.
    for (unsigned int i = 0; i < wtx.vout.size(); i++) {
        if (OwnershipOf(wtx, i) == OWNED_NONE)
            continue;
        for (const uint256& wtxid : mapTxSpends.Get(COutPoint(hash, i))) {
            CWalletTxMap::const_iterator mit = mapWallet.find(wtxid);
            if (mit != mapWallet.end() && mit->second.GetDepthInMainChain(false) < 1)
                return false;
        }
    }
    const CAmount nCredit = wtx.GetAvailableCredit();
    const int nHeight = chainActive.Height() - nBlockDepth + 1;
    const std::pair<std::unordered_map<uint256, CWalletKept::CSettled, CCoinsKeyHasher>::iterator, bool> ret =
        kept.mapSettled.emplace(hash, CWalletKept::CSettled{nCredit, nHeight});
    const std::unordered_map<uint256, CWalletKept::CSettled, CCoinsKeyHasher>::iterator it = ret.first;
    if (!ret.second) {
        // Settled already: taken again with its present credit.
        kept.nSettled -= it->second.nCredit;
        kept.setSettledByHeight.erase(std::make_pair(it->second.nHeight, hash));
        it->second = CWalletKept::CSettled{nCredit, nHeight};
    }
    kept.setSettledByHeight.insert(std::make_pair(nHeight, hash));
    kept.nSettled += nCredit;
    return true;
}

void CWallet::UpdateBalanceMemo(bool fAllOpen) const
{
    // Every block up to the sum's tip is still in the active chain, so every settled
    // transaction is still as deep as it was when it settled, or deeper. Otherwise those of the
    // blocks above the fork are looked at again, and those below it by less than the maturity
    // depth too: on a lower tip a coinbase or coin stake there may be immature again.
    // A key store change the wallet did not look through may own outputs the sum left out (the
    // ones it did look through put their transactions in setDirty).
    if (kept.fMemo && kept.nKeyGeneration != OwnershipEpoch())
        kept.ForgetSum();
    const bool fTipKept = kept.nHeight < 0 ||
                          (kept.nHeight <= chainActive.Height() &&
                           chainActive[kept.nHeight]->GetBlockHash() == kept.hashTip);
    if (kept.fMemo && !fTipKept) {
        BlockMap::const_iterator mi = mapBlockIndex.find(kept.hashTip);
        const CBlockIndex* pindexFork =
            (mi != mapBlockIndex.end() && mi->second != nullptr) ? chainActive.FindFork(mi->second) : nullptr;
        if (pindexFork == nullptr) {
            kept.ForgetSum();
        } else {
            const int nKeptHeight = pindexFork->nHeight - Params().CoinbaseMaturity();
            for (std::set<std::pair<int, uint256>>::const_iterator it =
                     kept.setSettledByHeight.lower_bound(std::make_pair(nKeptHeight + 1, uint256()));
                 it != kept.setSettledByHeight.end(); ++it)
                kept.setDirty.insert(it->second);
        }
    }
    // What settles below settles against this tip.
    kept.nHeight = chainActive.Height();
    kept.hashTip = chainActive.Tip() ? chainActive.Tip()->GetBlockHash() : uint256();
    if (kept.fMemo) {
        for (const uint256& hash : kept.setDirty) {
            std::unordered_map<uint256, CWalletKept::CSettled, CCoinsKeyHasher>::iterator it = kept.mapSettled.find(hash);
            if (it != kept.mapSettled.end()) {
                kept.nSettled -= it->second.nCredit;
                kept.setSettledByHeight.erase(std::make_pair(it->second.nHeight, hash));
                kept.mapSettled.erase(it);
            }
            std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(hash);
            if (mi == mapWallet.end())
                kept.setOpen.erase(hash);
            else if (SettleBalanceTx(hash, mi->second))
                kept.setOpen.erase(hash);
            else
                kept.setOpen.insert(hash);
        }
        kept.setDirty.clear();
        // Transactions put in or taken out of mapWallet directly, unannounced.
        if (kept.mapSettled.size() + kept.setOpen.size() != mapWallet.size())
            kept.ForgetSum();
    }
    if (!kept.fMemo) {
        // Started again: every transaction looked at once.
        kept.fMemo = true;
        kept.nSumRestarts++;
        kept.nKeyGeneration = OwnershipEpoch();
        kept.nHeight = chainActive.Height();
        kept.hashTip = chainActive.Tip() ? chainActive.Tip()->GetBlockHash() : uint256();
        kept.mapSettled.reserve(mapWallet.size());
        for (const std::pair<const uint256, CWalletTx>& item : mapWallet) {
            if (!SettleBalanceTx(item.first, item.second))
                kept.setOpen.insert(item.first);
        }
        return;
    }
    if (!fAllOpen)
        return;
    for (std::set<uint256>::iterator itOpen = kept.setOpen.begin(); itOpen != kept.setOpen.end();) {
        std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(*itOpen);
        if (mi == mapWallet.end()) {
            itOpen = kept.setOpen.erase(itOpen);
            continue;
        }
        if (SettleBalanceTx(mi->first, mi->second))
            itOpen = kept.setOpen.erase(itOpen);
        else
            ++itOpen;
    }
}

CAmount CWallet::GetBalance() const
{
    LOCK2(cs_main, cs_wallet);
    UpdateBalanceMemo(true);
    CAmount nOpen = 0;
    for (const uint256& hash : kept.setOpen) {
        std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(hash);
        if (mi != mapWallet.end() && mi->second.IsTrusted())
            nOpen += mi->second.GetAvailableCredit();
    }
    return kept.nSettled + nOpen;
}

CAmount CWallet::GetUnconfirmedBalance() const
{
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsFinalTx(wtx) || (!wtx.IsTrusted() && wtx.GetDepthInMainChain() == 0))
            nTotal += wtx.GetAvailableCredit();
    }
    return nTotal;
}

CAmount CWallet::GetImmatureBalance() const
{
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet)
        nTotal += item.second.GetImmatureCredit();
    return nTotal;
}

CAmount CWallet::GetWatchOnlyBalance() const
{
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (wtx.IsTrusted())
            nTotal += wtx.GetAvailableWatchOnlyCredit();
    }
    return nTotal;
}

CAmount CWallet::GetUnconfirmedWatchOnlyBalance() const
{
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (!IsFinalTx(wtx) || (!wtx.IsTrusted() && wtx.GetDepthInMainChain() == 0))
            nTotal += wtx.GetAvailableWatchOnlyCredit();
    }
    return nTotal;
}

CAmount CWallet::GetImmatureWatchOnlyBalance() const
{
    CAmount nTotal = 0;
    LOCK2(cs_main, cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet)
        nTotal += item.second.GetImmatureWatchOnlyCredit();
    return nTotal;
}

std::set<std::set<CTxDestination>> CWallet::GetAddressGroupings()
{
    std::set<std::set<CTxDestination>> groupings;
    std::set<CTxDestination> grouping;

    for (const std::pair<const uint256, CWalletTx>& walletEntry : mapWallet) {
        const CWalletTx pcoin = walletEntry.second;

        if (!pcoin.vin.empty()) {
            bool any_mine = false;
            // Inputs spent together share an owner.
            for (const CTxIn& txin : pcoin.vin) {
                CTxDestination address;
                if (IsMine(txin) == OWNED_NONE)
                    continue;
                std::map<uint256, CWalletTx>::const_iterator mi = mapWallet.find(txin.prevout.hash);
                if (mi == mapWallet.end() || txin.prevout.n >= mi->second.vout.size())
                    continue;
                if (!ExtractDestination(mi->second.vout[txin.prevout.n].scriptPubKey, address))
                    continue;
                grouping.insert(address);
                any_mine = true;
            }
            // So does their change.
            if (any_mine) {
                for (const CTxOut& txout : pcoin.vout) {
                    if (IsChange(txout)) {
                        CTxDestination txoutAddr;
                        if (!ExtractDestination(txout.scriptPubKey, txoutAddr))
                            continue;
                        grouping.insert(txoutAddr);
                    }
                }
            }
            if (!grouping.empty()) {
                groupings.insert(grouping);
                grouping.clear();
            }
        }

        for (const CTxOut& txout : pcoin.vout) {
            if (IsMine(txout) != OWNED_NONE) {
                CTxDestination address;
                if (!ExtractDestination(txout.scriptPubKey, address))
                    continue;
                grouping.insert(address);
                groupings.insert(grouping);
                grouping.clear();
            }
        }
    }

    // Merge the groups that share an address.
    std::set<std::set<CTxDestination>*> uniqueGroupings;
    std::map<CTxDestination, std::set<CTxDestination>*> setmap;
    for (const std::set<CTxDestination>& grp : groupings) {
        std::set<std::set<CTxDestination>*> hits;
        for (const CTxDestination& address : grp) {
            std::map<CTxDestination, std::set<CTxDestination>*>::iterator it = setmap.find(address);
            if (it != setmap.end())
                hits.insert(it->second);
        }
        std::set<CTxDestination>* merged = new std::set<CTxDestination>(grp);
        for (std::set<CTxDestination>* hit : hits) {
            merged->insert(hit->begin(), hit->end());
            uniqueGroupings.erase(hit);
            delete hit;
        }
        uniqueGroupings.insert(merged);
        for (const CTxDestination& element : *merged)
            setmap[element] = merged;
    }

    std::set<std::set<CTxDestination>> ret;
    for (std::set<CTxDestination>* uniqueGrouping : uniqueGroupings) {
        ret.insert(*uniqueGrouping);
        delete uniqueGrouping;
    }
    return ret;
}

std::map<CTxDestination, CAmount> CWallet::GetAddressBalances()
{
    std::map<CTxDestination, CAmount> balances;
    LOCK(cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& walletEntry : mapWallet) {
        const CWalletTx pcoin = walletEntry.second;

        if (!IsFinalTx(pcoin) || !pcoin.IsTrusted())
            continue;
        if (pcoin.IsCoinBase() && pcoin.GetBlocksToMaturity() > 0)
            continue;
        const int nDepth = pcoin.GetDepthInMainChain();
        if (nDepth < (pcoin.IsFromMe(OWNED_ALL) ? 0 : 1))
            continue;

        for (unsigned int i = 0; i < pcoin.vout.size(); i++) {
            CTxDestination addr;
            if (IsMine(pcoin.vout[i]) == OWNED_NONE)
                continue;
            if (!ExtractDestination(pcoin.vout[i].scriptPubKey, addr))
                continue;
            const CAmount n = IsSpent(walletEntry.first, i) ? 0 : pcoin.vout[i].nValue;
            if (!balances.count(addr))
                balances[addr] = 0;
            balances[addr] += n;
        }
    }
    return balances;
}

//
// Coin selection
//

int CCoinSelectionRandom::RandInt(int nMax)
{
    return GetRandInt(nMax);
}

void CCoinSelectionRandom::SeedFlips()
{
    seed_insecure_rand();
}

uint32_t CCoinSelectionRandom::Flip()
{
    return insecure_rand();
}

void CCoinSelectionRandom::BeginFlips(size_t nFlips)
{
    vRoundFlips.assign((nFlips + 63) / 64, 0);
    for (size_t k = 0; k < nFlips; k++)
        vRoundFlips[k / 64] |= (uint64_t)(Flip() & 1) << (k % 64);
}

uint64_t CCoinSelectionRandom::FlipWord(size_t nWord)
{
    return vRoundFlips[nWord];
}

int CFastCoinSelectionRandom::RandInt(int nMax)
{
    if (nMax <= 0)
        return 0;
    // As GetRand: draws at or above the largest multiple of nMax are redrawn. That multiple is
    // more than the largest word less nMax, so a draw up to that is kept without working the
    // multiple out: a shuffle of a big wallet's coins draws once a coin, and that division was
    // one of the two each draw made.
    const uint64_t nMaxWord = std::numeric_limits<uint64_t>::max();
    const uint64_t nSurelyKept = nMaxWord - (uint64_t)nMax;
    while (true) {
        if (nStrongUsed == vStrong.size()) {
            vStrong.resize(1024);
            GetRandBytes(reinterpret_cast<unsigned char*>(vStrong.data()), vStrong.size() * sizeof(uint64_t));
            nStrongUsed = 0;
        }
        const uint64_t nRand = vStrong[nStrongUsed++];
        if (nRand <= nSurelyKept || nRand < (nMaxWord / (uint64_t)nMax) * (uint64_t)nMax)
            return (int)(nRand % (uint64_t)nMax);
    }
}

void CFastCoinSelectionRandom::BeginFlips(size_t nFlips)
{
    stretch.Start(nFlips);
}

uint64_t CFastCoinSelectionRandom::FlipWord(size_t nWord)
{
    return stretch.LowBits(nWord);
}

namespace {

bool IsDenominationValue(CAmount nAmount)
{
    for (const CAmount& d : VeilmixDenominations) {
        if (nAmount == d)
            return true;
    }
    return false;
}

typedef std::pair<CAmount, CSelectedCoin> CValuedCoin;

struct CompareValueOnly {
    bool operator()(const CValuedCoin& t1, const CValuedCoin& t2) const { return t1.first < t2.first; }
};

/** Number of random subsets the search tries at most. */
const int SUBSET_SEARCH_ITERATIONS = 1000;

/**
 * The index of the last coin taken in [nBegin, nEnd) by the round's flips (not taken, when
 * fInvert), or nEnd when there is none.
 */
size_t LastTaken(CCoinSelectionRandom& rand, bool fInvert, size_t nBegin, size_t nEnd)
{
    for (size_t w = (nEnd - 1) / 64 + 1; w-- > nBegin / 64;) {
        uint64_t nWord = fInvert ? ~rand.FlipWord(w) : rand.FlipWord(w);
        if (nEnd < (w + 1) * 64)
            nWord &= (uint64_t(1) << (nEnd % 64)) - 1;
        if (nBegin > w * 64)
            nWord &= ~uint64_t(0) << (nBegin % 64);
        if (nWord != 0)
            return w * 64 + 63 - __builtin_clzll(nWord);
    }
    return nEnd;
}

/**
 * One pass of a search round over the coins in order, taking coin i where bit i of the round's
 * flips is set (clear, in the second pass). nTotal carries the running sum, below the target
 * throughout: a coin that brings it to the target is dropped again, and the smallest such sum
 * below nMin is kept in nMin. Answers whether any coin reached the target.
 *
 * When the coins run largest first, the coins from a point on that are at least the gap to the
 * target form a stretch: each one taken reaches the target and is dropped again, the sum stays,
 * and the smallest of their sums is the one with the last coin taken. The pass steps over such a
 * stretch at once, reading only the flips at its end; most of a round is such stretches.
 */
bool SubsetPass(const CAmount* pValue, size_t nCoins, bool fLargestFirst, CCoinSelectionRandom& rand, bool fInvert,
                CAmount nTarget, CAmount& nTotal, CAmount& nMin)
{
    // Added to a sum that did not reach the target so that it never counts as the smallest.
    const uint64_t NOT_A_CANDIDATE = uint64_t(1) << 62;
    uint64_t fReached = 0;
    CAmount nTotalLocal = nTotal, nMinLocal = nMin;
    size_t i = 0;
    while (i < nCoins) {
        const CAmount nGap = nTarget - nTotalLocal;
        if (fLargestFirst && pValue[i] >= nGap) {
            const size_t nEnd = std::partition_point(pValue + i, pValue + nCoins, [nGap](CAmount v) { return v >= nGap; }) - pValue;
            const size_t nLast = LastTaken(rand, fInvert, i, nEnd);
            if (nLast != nEnd) {
                nMinLocal = std::min(nMinLocal, nTotalLocal + pValue[nLast]);
                fReached = 1;
            }
            i = nEnd;
            continue;
        }
        // To the end of the word, branch-free: a branch on a coin flip is mispredicted half of the time.
        const size_t nStop = std::min(nCoins, (i / 64 + 1) * 64);
        uint64_t nTake = (fInvert ? ~rand.FlipWord(i / 64) : rand.FlipWord(i / 64)) >> (i % 64);
        for (; i < nStop; i++, nTake >>= 1) {
            const CAmount t = nTotalLocal + (pValue[i] & -(CAmount)(nTake & 1));
            const uint64_t nReach = t >= nTarget;
            nMinLocal = std::min(nMinLocal, t + (CAmount)((nReach - 1) & NOT_A_CANDIDATE));
            nTotalLocal = nReach ? nTotalLocal : t;
            fReached |= nReach;
        }
    }
    nTotal = nTotalLocal;
    nMin = nMinLocal;
    return fReached != 0;
}

/**
 * The coins a round with these flips had taken when its sum first came to nSum in pass nPass.
 * With the coins largest first, the stretches SubsetPass steps over are stepped over here too:
 * in one, every coin taken reaches the target and is dropped again, so the set stays as it was
 * unless the round ends there, at the first coin taken whose amount brings the sum to nSum.
 */
std::vector<char> ReplayRound(const std::vector<CAmount>& vAmount, bool fLargestFirst, const std::vector<uint64_t>& vFlips,
                              CAmount nTarget, int nPass, CAmount nSum)
{
    const size_t nCoins = vAmount.size();
    const CAmount* pValue = vAmount.data();
    std::vector<char> vfIncluded(nCoins, false);
    CAmount nTotal = 0;
    for (int p = 0; p <= nPass; p++) {
        // Whether the pass takes coin i: by its flip in the first pass, when not kept in the second.
        const auto Taken = [&](size_t i) { return p == 0 ? ((vFlips[i / 64] >> (i % 64)) & 1) != 0 : !vfIncluded[i]; };
        size_t i = 0;
        while (i < nCoins) {
            const CAmount nGap = nTarget - nTotal;
            if (fLargestFirst && pValue[i] >= nGap) {
                const size_t nEnd = std::partition_point(pValue + i, pValue + nCoins, [nGap](CAmount v) { return v >= nGap; }) - pValue;
                if (p == nPass) {
                    const CAmount nWanted = nSum - nTotal;
                    const size_t nFirst = std::partition_point(pValue + i, pValue + nEnd, [nWanted](CAmount v) { return v > nWanted; }) - pValue;
                    for (size_t j = nFirst; j < nEnd && pValue[j] == nWanted; j++) {
                        if (Taken(j)) {
                            vfIncluded[j] = true;
                            return vfIncluded;
                        }
                    }
                }
                i = nEnd;
                continue;
            }
            if (Taken(i)) {
                nTotal += pValue[i];
                vfIncluded[i] = true;
                if (nTotal >= nTarget) {
                    if (p == nPass && nTotal == nSum)
                        return vfIncluded;
                    nTotal -= pValue[i];
                    vfIncluded[i] = false;
                }
            }
            i++;
        }
    }
    assert(false); // the round reached nSum in pass nPass
    return vfIncluded;
}

/** The subset search over the coins' amounts alone; see ApproximateBestSubset. */
void BestSubsetOfAmounts(const std::vector<CAmount>& vAmount, CAmount nTotalLower, CAmount nTargetValue,
                         std::vector<char>& vfBest, CAmount& nBest, CCoinSelectionRandom& rand)
{
    const size_t nCoins = vAmount.size();
    bool fLargestFirst = true;
    for (size_t i = 0; i < nCoins; i++)
        fLargestFirst = fLargestFirst && (i == 0 || vAmount[i] <= vAmount[i - 1]) && vAmount[i] >= 0;
    std::vector<uint64_t> vBestFlips;
    int nBestPass = -1;
    nBest = nTotalLower;

    rand.SeedFlips();

    for (int nRep = 0; nRep < SUBSET_SEARCH_ITERATIONS && nBest != nTargetValue; nRep++) {
        rand.BeginFlips(nCoins);
        CAmount nTotal = 0;
        CAmount nMin = nBest;
        int nPass = 0;
        // Flips that never reach the target took every coin they kept, and the rest is taken in order.
        if (!SubsetPass(vAmount.data(), nCoins, fLargestFirst, rand, false, nTargetValue, nTotal, nMin)) {
            nPass = 1;
            SubsetPass(vAmount.data(), nCoins, fLargestFirst, rand, true, nTargetValue, nTotal, nMin);
        }
        if (nMin < nBest) {
            nBest = nMin;
            nBestPass = nPass;
            vBestFlips.resize((nCoins + 63) / 64);
            for (size_t w = 0; w < vBestFlips.size(); w++)
                vBestFlips[w] = rand.FlipWord(w);
        }
    }

    if (nBestPass < 0)
        vfBest.assign(nCoins, true);
    else
        vfBest = ReplayRound(vAmount, fLargestFirst, vBestFlips, nTargetValue, nBestPass, nBest);
}

/**
 * Sorts vAmount largest first (vSwap is room to work in): a radix sort, as only the values are
 * read and the order of equal ones does not show. False, with vAmount unspecified, when an
 * amount is negative.
 */
bool SortAmountsLargestFirst(std::vector<CAmount>& vAmount, std::vector<CAmount>& vSwap)
{
    const size_t n = vAmount.size();
    uint64_t nBitsUsed = 0;
    for (CAmount v : vAmount) {
        if (v < 0)
            return false;
        nBitsUsed |= (uint64_t)v;
    }
    // Bytes, from the lowest up to the highest one any amount uses: a byte's 256 places to
    // write to stay in the core's first cache, as wider digits' places would not.
    int nDigits = 0;
    while (nDigits < 8 && (nBitsUsed >> (8 * nDigits)) != 0)
        nDigits++;
    // Where each byte value starts, for every digit, counted in one pass; the greatest byte
    // first, for largest first.
    std::vector<std::array<size_t, 256>> vStart(nDigits);
    for (std::array<size_t, 256>& start : vStart)
        start.fill(0);
    for (CAmount v : vAmount)
        for (int d = 0; d < nDigits; d++)
            vStart[d][255 - (((uint64_t)v >> (8 * d)) & 255)]++;
    vSwap.resize(n);
    for (int d = 0; d < nDigits; d++) {
        std::array<size_t, 256>& start = vStart[d];
        // A byte all the amounts share moves nothing.
        if (std::find(start.begin(), start.end(), n) != start.end())
            continue;
        size_t nSum = 0;
        for (size_t& nAt : start) {
            const size_t nCount = nAt;
            nAt = nSum;
            nSum += nCount;
        }
        // Each pass keeps the order of the one before among equal bytes, so the last one leaves
        // the whole values in order.
        for (CAmount v : vAmount)
            vSwap[start[255 - (((uint64_t)v >> (8 * d)) & 255)]++] = v;
        vAmount.swap(vSwap);
    }
    return true;
}

/** The coins' amounts, largest first, into vAmount, as SortAmountsLargestFirst sorts them. */
bool AmountsLargestFirst(const std::vector<std::pair<CAmount, uint32_t>>& vByValue, std::vector<CAmount>& vAmount,
                         std::vector<CAmount>& vSwap)
{
    vAmount.resize(vByValue.size());
    for (size_t i = 0; i < vByValue.size(); i++)
        vAmount[i] = vByValue[i].first;
    return SortAmountsLargestFirst(vAmount, vSwap);
}

} // namespace

void ApproximateBestSubset(const std::vector<CValuedCoin>& vValue, const CAmount& nTotalLower,
                           const CAmount& nTargetValue, std::vector<char>& vfBest, CAmount& nBest,
                           CCoinSelectionRandom& rand)
{
    std::vector<CAmount> vAmount(vValue.size());
    for (size_t i = 0; i < vValue.size(); i++)
        vAmount[i] = vValue[i].first;
    BestSubsetOfAmounts(vAmount, nTotalLower, nTargetValue, vfBest, nBest, rand);
}

bool less_then_denom(const COutput& out1, const COutput& out2)
{
    const bool fDenom1 = IsDenominationValue(out1.Value());
    const bool fDenom2 = IsDenominationValue(out2.Value());
    return !fDenom1 && fDenom2;
}

std::string COutput::ToString() const
{
    return strprintf("COutput(%s, %d, %d) [%s]", tx->GetHash().ToString(), i, nDepth, FormatMoney(Value()));
}

int COutput::Priority() const
{
    const CAmount nValue = Value();
    if (IsDenominationValue(nValue))
        return 10000;
    if (nValue >= COIN)
        return (int)(-(nValue / COIN));
    return 20000;
}

bool CWallet::IsDenominatedAmount(CAmount nInputAmount) const
{
    return IsDenominationValue(nInputAmount);
}

bool CWallet::IsCollateralAmount(CAmount nInputAmount) const
{
    return nInputAmount == 20 * COIN || nInputAmount == 30 * COIN || nInputAmount == 40 * COIN;
}

void CWallet::RebuildAvailableCoinsCache(const CAvailableCoinsCache::CStamp& stamp) const
{
    CAvailableCoinsCache& cache = kept.coins;
    cache.fValid = false;
    cache.nRebuilds++;
    cache.vEntries.clear();
    cache.vOwned.clear();
    enum class SpentState { Unspent, Spent, Unsettled };
    // Spent for good: by a transaction in a block of the active chain. A spender of the wallet's
    // that is in no block leaves the output's state to the pool, so that output's transaction is
    // judged at every call; what is kept then depends on the pool in nothing.
    auto spentState = [&](const uint256& hash, unsigned int n) {
        bool fUnsettled = false;
        for (const uint256& wtxid : mapTxSpends.Get(COutPoint(hash, n))) {
            CWalletTxMap::const_iterator mit = mapWallet.find(wtxid);
            if (mit == mapWallet.end())
                continue;
            if (mit->second.GetDepthInMainChain(false) >= 1)
                return SpentState::Spent;
            fUnsettled = true;
        }
        return fUnsettled ? SpentState::Unsettled : SpentState::Unspent;
    };
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        const bool fCoinbaseOrStake = wtx.IsCoinBase() || wtx.IsCoinStake();
        const int nDepth = wtx.GetDepthInMainChain(false);
        // What can change without a change of the wallet is judged at every call: the finality
        // of a time lock (by the clock), an unconfirmed transaction's trust, the depth the
        // instant-lock bonus gives a young coinbase or coin stake, and the maturity one reaches
        // as blocks come. Anything else at depth 1 or more stays final, trusted and mature.
        if (wtx.nLockTime != 0 || nDepth < 1 || (fCoinbaseOrStake && (nDepth < 6 || wtx.GetBlocksToMaturity() > 0))) {
            cache.vEntries.push_back({&item.first, &wtx, true, 0, 0});
            continue;
        }
        const size_t nBegin = cache.vOwned.size();
        bool fFromMe = false, fFromMeRead = false, fUnsettled = false;
        for (unsigned int i = 0; i < wtx.vout.size() && !fUnsettled; i++) {
            const OwnershipType mine = OwnershipOf(wtx, i);
            if (mine == OWNED_NONE)
                continue;
            const SpentState spent = spentState(item.first, i);
            fUnsettled = spent == SpentState::Unsettled;
            if (spent != SpentState::Unspent)
                continue;
            if (!fFromMeRead) {
                fFromMe = wtx.IsFromMe(OWNED_ALL);
                fFromMeRead = true;
            }
            cache.vOwned.push_back({&wtx, wtx.vout[i].nValue, nDepth, i, mine, fFromMe});
        }
        if (fUnsettled) {
            cache.vOwned.resize(nBegin);
            cache.vEntries.push_back({&item.first, &wtx, true, 0, 0});
            continue;
        }
        if (cache.vOwned.size() != nBegin)
            cache.vEntries.push_back({&item.first, &wtx, false, nBegin, cache.vOwned.size()});
    }
    cache.stamp = stamp;
    cache.fValid = true;
}

bool CWallet::AdvanceAvailableCoinsCache(const CAvailableCoinsCache::CStamp& stamp) const
{
    CAvailableCoinsCache& cache = kept.coins;
    const CAvailableCoinsCache::CStamp& stampKept = cache.stamp;
    if (!cache.fValid || stampKept.nWalletChanges != stamp.nWalletChanges || stampKept.nKeyGeneration != stamp.nKeyGeneration ||
        stampKept.nWalletTxs != stamp.nWalletTxs || stampKept.nSpends != stamp.nSpends || stampKept.pParams != stamp.pParams)
        return false;
    // The kept outputs are in blocks of the active chain, mature and spent by nothing outside a
    // block. While the chain only grows past the tip they were judged at, all of that holds, and
    // each is as many blocks deeper as the chain grew. A block that leaves the chain makes them
    // judged afresh; one that holds a wallet transaction is a change of the wallet.
    int nBlocks = 0;
    if (stampKept.hashTip != stamp.hashTip) {
        BlockMap::const_iterator mi = mapBlockIndex.find(stampKept.hashTip);
        if (mi == mapBlockIndex.end() || mi->second == nullptr || !chainActive.Contains(mi->second))
            return false;
        nBlocks = chainActive.Height() - mi->second->nHeight;
    }
    for (CAvailableCoinsCache::COwned& owned : cache.vOwned)
        owned.nDepth += nBlocks;
    cache.stamp = stamp;
    return true;
}

void CWallet::AvailableCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed, const CCoinControl* coinControl,
                             bool fIncludeZeroValue, AvailableCoinsType nCoinType, bool fUseIX) const
{
    vCoins.clear();

    LOCK2(cs_main, cs_wallet);
    CAvailableCoinsCache::CStamp stamp;
    stamp.hashTip = chainActive.Tip() ? chainActive.Tip()->GetBlockHash() : uint256();
    stamp.nPoolUpdates = mempool.GetTransactionsUpdated();
    stamp.nWalletChanges = nTxChanges;
    stamp.nKeyGeneration = OwnershipEpoch();
    stamp.nWalletTxs = mapWallet.size();
    stamp.nSpends = mapTxSpends.size();
    stamp.pParams = &Params();
    if (!kept.coins.fValid || !(kept.coins.stamp == stamp)) {
        if (!AdvanceAvailableCoinsCache(stamp))
            RebuildAvailableCoinsCache(stamp);
    }

    // The filters of AvailableCoinsOf that depend on the call, over the outputs judged before.
    for (const CAvailableCoinsCache::CEntry& entry : kept.coins.vEntries) {
        if (entry.fEveryCall) {
            AvailableCoinsOf(*entry.pwtxid, *entry.pwtx, vCoins, fOnlyConfirmed, coinControl, fIncludeZeroValue, nCoinType, fUseIX);
            continue;
        }
        for (size_t k = entry.nBegin; k < entry.nEnd; k++) {
            const CAvailableCoinsCache::COwned& owned = kept.coins.vOwned[k];
            if (fUseIX && owned.nDepth < 6)
                continue;
            bool fSpendable;
            if (!IsCoinOfType(owned.nValue, nCoinType) ||
                !CallTakesOutput(*entry.pwtxid, owned.n, owned.nValue, owned.mine, coinControl, fIncludeZeroValue, nCoinType, fSpendable))
                continue;
            vCoins.emplace_back(owned.pwtx, (int)owned.n, owned.nDepth, fSpendable, owned.fFromMe, owned.nValue);
        }
    }
}

void CWallet::AvailableCoinsOf(const uint256& wtxid, const CWalletTx& wtx, std::vector<COutput>& vCoins,
                               bool fOnlyConfirmed, const CCoinControl* coinControl, bool fIncludeZeroValue,
                               AvailableCoinsType nCoinType, bool fUseIX) const
{
    const CWalletTx* pcoin = &wtx;
    {
        if (!CheckFinalTx(*pcoin))
            return;
        if (fOnlyConfirmed && !pcoin->IsTrusted())
            return;
        if ((pcoin->IsCoinBase() || pcoin->IsCoinStake()) && pcoin->GetBlocksToMaturity() > 0)
            return;

        const int nDepth = pcoin->GetDepthInMainChain(false);
        // Instant-lock sends spend only coins the masternodes can see as settled.
        if (fUseIX && nDepth < 6)
            return;
        if (nDepth == 0 && !pcoin->InMempool())
            return;

        for (unsigned int i = 0; i < pcoin->vout.size(); i++) {
            const CAmount nValue = pcoin->vout[i].nValue;
            // The type first: it is the cheapest to test.
            if (!IsCoinOfType(nValue, nCoinType))
                continue;
            const OwnershipType mine = OwnershipOf(*pcoin, i);
            if (mine == OWNED_NONE || IsSpent(wtxid, i))
                continue;
            bool fSpendable;
            if (!CallTakesOutput(wtxid, i, nValue, mine, coinControl, fIncludeZeroValue, nCoinType, fSpendable))
                continue;
            vCoins.emplace_back(pcoin, (int)i, nDepth, fSpendable);
        }
    }
}

bool CWallet::IsCoinOfType(CAmount nValue, AvailableCoinsType nCoinType) const
{
    switch (nCoinType) {
    case ONLY_MIXING_DENOMS:
        return IsDenominatedAmount(nValue);
    case ONLY_NOT10000IFMN:
        return !(fMasterNode && nValue == (CAmount)Params().MasternodeCollateral() * COIN);
    case ONLY_NONDENOMINATED_NOT10000IFMN:
        return !IsCollateralAmount(nValue) && !IsDenominatedAmount(nValue) &&
               !(fMasterNode && nValue == (CAmount)Params().MasternodeCollateral() * COIN);
    case ONLY_COLLATERAL_10000:
        return nValue == (CAmount)Params().MasternodeCollateral() * COIN;
    default:
        return true;
    }
}

bool CWallet::CallTakesOutput(const uint256& wtxid, unsigned int n, CAmount nValue, OwnershipType mine,
                              const CCoinControl* coinControl, bool fIncludeZeroValue, AvailableCoinsType nCoinType,
                              bool& fSpendableRet) const
{
    // Masternode collateral is looked for among locked coins too: they are locked for it. Most
    // wallets lock nothing, and a big one would take the lock for every output otherwise.
    if (nCoinType != ONLY_COLLATERAL_10000 && !setLockedCoins.empty() && IsLockedCoin(wtxid, n))
        return false;
    if (nValue <= 0 && !fIncludeZeroValue)
        return false;
    if (coinControl && coinControl->HasSelected() && !coinControl->fAllowOtherInputs && !coinControl->IsSelected(wtxid, n))
        return false;
    fSpendableRet = mine == OWNED_SPENDABLE || (coinControl && coinControl->fAllowWatchOnly && (mine & 2) != 0);
    return true;
}

std::map<CNorvaneAddress, std::vector<COutput>> CWallet::AvailableCoinsByAddress(bool fConfirmed, CAmount maxCoinValue)
{
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, fConfirmed, nullptr, false, ALL_SPENDABLE_COINS, false);

    std::map<CNorvaneAddress, std::vector<COutput>> mapCoins;
    for (const COutput& out : vCoins) {
        if (maxCoinValue > 0 && out.Value() > maxCoinValue)
            continue;
        CTxDestination address;
        if (!ExtractDestination(out.tx->vout[out.i].scriptPubKey, address))
            continue;
        mapCoins[CNorvaneAddress(address)].push_back(out);
    }
    return mapCoins;
}

bool CWallet::SelectCoinsMinConf(const CAmount& nTargetValue, int nConfMine, int nConfTheirs,
                                 const std::vector<COutput>& vCoins, CoinSet& setCoinsRet, CAmount& nValueRet,
                                 CSelectionAmounts* pAmounts) const
{
    setCoinsRet.clear();
    nValueRet = 0;

    CFastCoinSelectionRandom randDefault;
    CCoinSelectionRandom& rand = pCoinSelectionRandom ? *pCoinSelectionRandom : randDefault;

    // The smallest coin above the target plus a cent: the fallback when no subset fits well.
    CValuedCoin coinLowestLarger;
    coinLowestLarger.first = std::numeric_limits<CAmount>::max();
    coinLowestLarger.second.first = nullptr;
    CAmount nTotalLower = 0;

    // What the choice reads of each coin, in one compact run: a big wallet's coins are too many
    // to be read and moved about themselves. They are shuffled and ordered as positions, then
    // taken in that order, which comes out the same.
    struct CCandidate {
        CAmount nValue;
        const CWalletTx* tx;
        unsigned int n;
        bool fEligible;
        bool fDenomination;
    };
    // Kept from call to call on each thread: at a big wallet's size, new vectors each call cost
    // more in page faults than the choice itself, and a send calls this in every fee round.
    struct CSelectionScratch {
        std::vector<CCandidate> vCandidates;
        std::vector<uint32_t> vOrder;
        std::vector<std::pair<bool, uint32_t>> vKeyed;
        /** Where the sort puts each of a run of equal coins, for the run's length. */
        std::vector<std::pair<bool, uint32_t>> vEqualRunOrder;
        /** The coins below the target plus a cent, each as its amount and candidate. */
        std::vector<std::pair<CAmount, uint32_t>> vByValue;
        std::vector<CAmount> vAmount;
        std::vector<CAmount> vAmountSwap;
        /** The places in the sorted coins that the chosen subset reads, ascending. */
        std::vector<size_t> vPlaces;
    };
    static thread_local CSelectionScratch scratch;

    std::vector<CCandidate>& vCandidates = scratch.vCandidates;
    vCandidates.clear();
    vCandidates.reserve(vCoins.size());
    bool fAnyEligible = false;
    // Whether the coins are all of one kind does not depend on their order: it is seen here, in
    // one pass in order, rather than after the shuffle, a read of each coin at a random place.
    bool fOneKind = true;
    for (const COutput& output : vCoins) {
        const bool fEligible = output.fSpendable && output.nDepth >= (output.fFromMe ? nConfMine : nConfTheirs);
        fAnyEligible = fAnyEligible || fEligible;
        vCandidates.push_back({output.nValue, output.tx, (unsigned int)output.i, fEligible, IsDenominationValue(output.nValue)});
        fOneKind = fOneKind && vCandidates.back().fDenomination == vCandidates.front().fDenomination;
    }
    auto CoinOf = [&vCandidates](uint32_t nCandidate) {
        return CSelectedCoin(vCandidates[nCandidate].tx, vCandidates[nCandidate].n);
    };

    std::vector<uint32_t>& vOrder = scratch.vOrder;
    vOrder.resize(vCoins.size());
    for (size_t k = 0; k < vOrder.size(); k++)
        vOrder[k] = (uint32_t)k;
    for (size_t k = 1; k < vOrder.size(); k++)
        std::swap(vOrder[k], vOrder[rand.RandInt((int)k + 1)]);

    // Without a coin of the confirmations asked for, nothing can be chosen, whatever the order.
    if (nTargetValue > 0 && !fAnyEligible)
        return false;

    // Non-denominated coins first, so mixed coins are spent only when nothing else does. Each
    // coin is looked up among the denominations once, not at every comparison; the sort sees
    // the outcomes less_then_denom would give, so it leaves the coins in the same order.
    const auto DenominationsLast = [](const std::pair<bool, uint32_t>& a, const std::pair<bool, uint32_t>& b) {
        return !a.first && b.first;
    };
    std::vector<std::pair<bool, uint32_t>>& vKeyed = scratch.vKeyed;
    vKeyed.clear();
    if (!fOneKind) {
        vKeyed.reserve(vOrder.size());
        for (uint32_t n : vOrder)
            vKeyed.emplace_back(vCandidates[n].fDenomination, n);
        std::sort(vKeyed.begin(), vKeyed.end(), DenominationsLast);
    } else {
        // Coins all of one kind compare equal throughout, so the sort moves them the same way
        // whatever they are: by the order it gives a run of that length, worked out once.
        std::vector<std::pair<bool, uint32_t>>& vEqualRun = scratch.vEqualRunOrder;
        if (vEqualRun.size() != vOrder.size()) {
            vEqualRun.resize(vOrder.size());
            for (size_t k = 0; k < vEqualRun.size(); k++)
                vEqualRun[k] = std::make_pair(false, (uint32_t)k);
            std::sort(vEqualRun.begin(), vEqualRun.end(), DenominationsLast);
        }
        const bool fKind = !vCandidates.empty() && vCandidates.front().fDenomination;
        vKeyed.resize(vOrder.size());
        for (size_t k = 0; k < vKeyed.size(); k++)
            vKeyed[k] = std::make_pair(fKind, vOrder[vEqualRun[k].second]);
    }

    std::vector<std::pair<CAmount, uint32_t>>& vByValue = scratch.vByValue;
    vByValue.reserve(vKeyed.size());
    const size_t nReadAhead = 16;
    // The round the loop below ends in decides the coins looked at: denominations only in the
    // second. A refused ordering further down looks at the same coins again.
    int tryDenom = 0;
    size_t nConsidered = 0;
    const auto Considered = [&tryDenom](const CCandidate& candidate) {
        return candidate.fEligible && !(tryDenom == 0 && candidate.fDenomination);
    };
    for (; tryDenom < 2; tryDenom++) {
        if (fDebug)
            LogPrint("selectcoins", "tryDenom: %d\n", tryDenom);
        vByValue.clear();
        nTotalLower = 0;
        nConsidered = 0;
        for (size_t k = 0; k < vKeyed.size(); k++) {
            // The coins are read in shuffled order, each at a random place in a list too big
            // for the core's caches: asking for the ones a little ahead overlaps their reads.
            if (k + nReadAhead < vKeyed.size())
                __builtin_prefetch(&vCandidates[vKeyed[k + nReadAhead].second]);
            const std::pair<bool, uint32_t>& keyed = vKeyed[k];
            const CCandidate& candidate = vCandidates[keyed.second];
            if (!Considered(candidate))
                continue;
            nConsidered++;
            const CAmount n = candidate.nValue;

            if (n == nTargetValue) {
                setCoinsRet.insert(CoinOf(keyed.second));
                nValueRet += n;
                return true;
            } else if (n < nTargetValue + CENT) {
                vByValue.emplace_back(n, keyed.second);
                nTotalLower += n;
            } else if (n < coinLowestLarger.first) {
                coinLowestLarger = CValuedCoin(n, CoinOf(keyed.second));
            }
        }

        if (nTotalLower == nTargetValue) {
            for (const std::pair<CAmount, uint32_t>& coin : vByValue) {
                setCoinsRet.insert(CoinOf(coin.second));
                nValueRet += coin.first;
            }
            return true;
        }

        if (nTotalLower < nTargetValue) {
            if (coinLowestLarger.second.first == nullptr) {
                if (tryDenom == 0)
                    continue;
                return false;
            }
            setCoinsRet.insert(coinLowestLarger.second);
            nValueRet += coinLowestLarger.first;
            return true;
        }

        break;
    }

    // Largest first. The sort sees the values in the order the coins were listed and compares
    // nothing else, so its order of equal values, and so the coins chosen, are those of a sort
    // of the coins themselves; it is read from the end. The search reads the amounts alone,
    // which any sort gives; which coin stands where is needed only at the places chosen, and
    // only there is the sort's order worked out (see SortForPlaces). Over many coins that is a
    // few passes rather than the full sort, the largest part of a big wallet's selection.
    const auto ByValue = [](const std::pair<CAmount, uint32_t>& a, const std::pair<CAmount, uint32_t>& b) {
        return a.first < b.first;
    };
    const size_t nLower = vByValue.size();
    std::vector<CAmount>& vAmount = scratch.vAmount;
    // The amounts below the target plus a cent are the smallest of the amounts this pass
    // considers, whatever the target: a send's rounds take them from one sort of those, made in
    // its first round. True with them in vAmount; false when there is no such sort to use.
    const auto SharedLowerAmounts = [&]() {
        if (pAmounts == nullptr)
            return false;
        if (pAmounts->pCoins != &vCoins || pAmounts->nCoins != vCoins.size()) {
            if (pAmounts->pCoins != nullptr)
                return false;
            pAmounts->pCoins = &vCoins;
            pAmounts->nCoins = vCoins.size();
        }
        auto itSorted = std::find_if(pAmounts->vSorted.begin(), pAmounts->vSorted.end(),
                                     [&](const CSelectionAmounts::CSorted& sorted) {
                                         return sorted.nConfMine == nConfMine && sorted.nConfTheirs == nConfTheirs &&
                                                sorted.nTryDenom == tryDenom;
                                     });
        if (itSorted == pAmounts->vSorted.end()) {
            // Sorting every coin for a few below the target would cost the round more than it
            // saves the later ones: such a round sorts its own, and a later one may start it.
            if (nLower * 2 < nConsidered)
                return false;
            CSelectionAmounts::CSorted sorted{nConfMine, nConfTheirs, tryDenom, true, {}};
            for (const CCandidate& candidate : vCandidates)
                if (Considered(candidate))
                    sorted.vDescending.push_back(candidate.nValue);
            sorted.fUsable = SortAmountsLargestFirst(sorted.vDescending, scratch.vAmountSwap);
            if (!sorted.fUsable)
                sorted.vDescending.clear();
            pAmounts->vSorted.push_back(std::move(sorted));
            itSorted = pAmounts->vSorted.end() - 1;
        }
        if (!itSorted->fUsable)
            return false;
        const std::vector<CAmount>& vDescending = itSorted->vDescending;
        const CAmount nBelow = nTargetValue + CENT;
        const auto itLower = std::partition_point(vDescending.begin(), vDescending.end(),
                                                  [nBelow](CAmount n) { return n >= nBelow; });
        if ((size_t)(vDescending.end() - itLower) != nLower)
            return false;
        vAmount.assign(itLower, vDescending.end());
        // A check that this is the sort of these very coins: the same count and sum.
        CAmount nSum = 0;
        for (CAmount n : vAmount)
            nSum += n;
        return nSum == nTotalLower;
    };
    bool fSorted = false;
    if (!SharedLowerAmounts() && !AmountsLargestFirst(vByValue, vAmount, scratch.vAmountSwap)) {
        std::sort(vByValue.begin(), vByValue.end(), ByValue);
        fSorted = true;
        vAmount.resize(nLower);
        for (size_t i = 0; i < nLower; i++)
            vAmount[i] = vByValue[nLower - 1 - i].first;
    }
    std::vector<char> vfBest;
    CAmount nBest;

    BestSubsetOfAmounts(vAmount, nTotalLower, nTargetValue, vfBest, nBest, rand);
    // Change below a cent is worth avoiding when the coins allow it.
    if (nBest != nTargetValue && nTotalLower >= nTargetValue + CENT)
        BestSubsetOfAmounts(vAmount, nTotalLower, nTargetValue + CENT, vfBest, nBest, rand);

    if (coinLowestLarger.second.first &&
        ((nBest != nTargetValue && nBest < nTargetValue + CENT) || coinLowestLarger.first <= nBest)) {
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
    } else {
        if (!fSorted) {
            std::vector<size_t>& vPlaces = scratch.vPlaces;
            vPlaces.clear();
            for (size_t i = nLower; i-- > 0;)
                if (vfBest[i]) vPlaces.push_back(nLower - 1 - i);
            // Many places, and the full sort costs no more.
            const bool fFew = vPlaces.size() * 16 < nLower;
            if (!fFew || !SortForPlaces(vByValue, vPlaces, ByValue)) {
                if (fFew) {
                    // Refused part way: the sort starts again from the coins as listed.
                    vByValue.clear();
                    for (const std::pair<bool, uint32_t>& keyed : vKeyed) {
                        const CCandidate& candidate = vCandidates[keyed.second];
                        if (Considered(candidate) && candidate.nValue < nTargetValue + CENT)
                            vByValue.emplace_back(candidate.nValue, keyed.second);
                    }
                }
                std::sort(vByValue.begin(), vByValue.end(), ByValue);
            }
        }
        std::string s = "CWallet::SelectCoinsMinConf best subset: ";
        for (size_t i = 0; i < nLower; i++) {
            if (vfBest[i]) {
                setCoinsRet.insert(CoinOf(vByValue[nLower - 1 - i].second));
                nValueRet += vAmount[i];
                s += FormatMoney(vAmount[i]) + " ";
            }
        }
        LogPrintf("%s - total %s\n", s, FormatMoney(nBest));
    }
    return true;
}

bool CWallet::SelectCoins(const CAmount& nTargetValue, CoinSet& setCoinsRet, CAmount& nValueRet,
                          const CCoinControl* coinControl, AvailableCoinsType coin_type, bool useIX,
                          const std::vector<COutput>* pvAvailable, CSelectionAmounts* pAmounts) const
{
    std::vector<COutput> vOwnCoins;
    if (pvAvailable == nullptr)
        AvailableCoins(vOwnCoins, true, coinControl, false, coin_type, useIX);
    const std::vector<COutput>& vCoins = pvAvailable ? *pvAvailable : vOwnCoins;

    setCoinsRet.clear();
    nValueRet = 0;

    // The user's selection is spent as it stands.
    if (coinControl && coinControl->HasSelected()) {
        for (const COutput& out : vCoins) {
            if (!out.fSpendable)
                continue;
            if (coin_type == ONLY_MIXING_DENOMS &&
                GetInputVeilmixRounds(CTxIn(out.tx->GetHash(), out.i)) < nVeilmixRounds)
                continue;
            nValueRet += out.Value();
            setCoinsRet.insert(CSelectedCoin(out.tx, (unsigned int)out.i));
        }
        return nValueRet >= nTargetValue;
    }

    if (coin_type == ONLY_MIXING_DENOMS) {
        // Exact denominations, largest first, staying below the target plus a tenth of a coin.
        for (const CAmount& nDenom : VeilmixDenominations) {
            for (const COutput& out : vCoins) {
                // A coin the wallet cannot sign for would only fail the signing later.
                if (!out.fSpendable)
                    continue;
                const CAmount nValue = out.Value();
                if (nValue != nDenom)
                    continue;
                if (!((double)nTargetValue + 10000000.0 + 100.0 > (double)(nValueRet + nValue)))
                    continue;
                if (GetInputVeilmixRounds(CTxIn(out.tx->GetHash(), out.i)) < nVeilmixRounds)
                    continue;
                nValueRet += nValue;
                setCoinsRet.insert(CSelectedCoin(out.tx, (unsigned int)out.i));
            }
        }
        return nValueRet >= nTargetValue;
    }

    // Coins listed here afresh are no list the shared sort could be of.
    if (pvAvailable == nullptr)
        pAmounts = nullptr;
    // Well-confirmed coins first; unconfirmed change of the wallet's own sends last.
    return SelectCoinsMinConf(nTargetValue, 1, 6, vCoins, setCoinsRet, nValueRet, pAmounts) ||
           SelectCoinsMinConf(nTargetValue, 1, 1, vCoins, setCoinsRet, nValueRet, pAmounts) ||
           (bSpendZeroConfChange && SelectCoinsMinConf(nTargetValue, 0, 1, vCoins, setCoinsRet, nValueRet, pAmounts));
}

namespace {

/** A created transaction must serialize to fewer bytes than this. */
const unsigned int MAX_CREATED_TX_SIZE = 250000;

/** A signed transaction's size with nIn pay-to-key inputs and nOut outputs, rounded down. */
unsigned int EstimatedCreatedTxSize(size_t nIn, size_t nOut)
{
    // An input with a compressed key's signature takes at least 147 bytes, an output 34.
    return (unsigned int)std::min<size_t>(10 + 147 * nIn + 34 * nOut, std::numeric_limits<unsigned int>::max());
}

/** Inputs a signing thread is given at least, and the most threads a send signs on. */
const size_t MIN_SIGNATURES_A_THREAD = 8;
const size_t MAX_SIGNING_THREADS = 8;

/**
 * Signs the inputs of a send's fee rounds. Every round signs all its inputs again, since the
 * outputs it signs change from round to round; the keys behind them are looked up once a send.
 * A coin paid to a key or a key hash is signed here directly: its key is checked once against
 * the key id the coin names (the store could hold a wrong key under it), and the signature of a
 * matching key is valid by construction, so it is not verified again. Any other script takes the
 * general signer, which verifies what it made.
 */
class CSendSigner
{
public:
    explicit CSendSigner(const CKeyStore& keystoreIn) : keystore(keystoreIn) {}

    /**
     * Signs every input of txTo, input i for *vScriptPubKeys[i]; txDigest is txTo as it stands,
     * which serves for the digest of every input (a digest covers none of the other inputs'
     * signature scripts). False when any input cannot be signed.
     *
     * A signature is a function of the key and the digest alone, so the key-hash and key inputs
     * of a send with many of them are signed on several threads, each taking the next input not
     * yet taken; the signatures, and the transaction, are those of one thread. Keys are looked
     * up, and any other kind of input signed, here first, on the calling thread, which holds the
     * wallet's locks: the other threads read only the digest, the scripts and the keys found.
     */
    bool SignAll(const std::vector<const CScript*>& vScriptPubKeys, const CTransaction& txDigest, CMutableTransaction& txTo)
    {
        struct CJob {
            unsigned int nIn;
            const CSigningKey* pKey;
            bool fPubKeyHash;
            std::vector<unsigned char> vchSig;
            bool fSigned;
        };
        std::vector<CJob> vJobs;
        vJobs.reserve(vScriptPubKeys.size());
        for (unsigned int nIn = 0; nIn < vScriptPubKeys.size(); nIn++) {
            const CScript& scriptPubKey = *vScriptPubKeys[nIn];
            std::vector<std::vector<unsigned char>> vSolutions;
            txnouttype whichType;
            if (!Solver(scriptPubKey, whichType, vSolutions) ||
                (whichType != TXOUT_PUBKEYHASH && whichType != TXOUT_PUBKEY)) {
                if (!SignSignature(keystore, scriptPubKey, txTo, nIn, SIGHASH_ALL))
                    return false;
                continue;
            }
            const CKeyID keyID =
                whichType == TXOUT_PUBKEYHASH ? CKeyID(uint160(vSolutions[0])) : CPubKey(vSolutions[0]).GetID();
            const CSigningKey* pKey = Key(keyID);
            if (pKey == nullptr)
                return false;
            if (whichType == TXOUT_PUBKEY && pKey->pubkey != CPubKey(vSolutions[0]))
                return false;
            vJobs.push_back({nIn, pKey, whichType == TXOUT_PUBKEYHASH, {}, false});
        }

        // A signature takes tens of microseconds and a thread about as long to start: only
        // sends of many inputs are shared out.
        ShareAmongThreads(vJobs.size(), MIN_SIGNATURES_A_THREAD, MAX_SIGNING_THREADS, [&](size_t j) {
            CJob& job = vJobs[j];
            try {
                const uint256 hash = SignatureHash(*vScriptPubKeys[job.nIn], txDigest, job.nIn, SIGHASH_ALL);
                job.fSigned = job.pKey->key.Sign(hash, job.vchSig);
            } catch (const std::exception&) {
                job.fSigned = false;
            }
        });

        for (CJob& job : vJobs) {
            if (!job.fSigned)
                return false;
            job.vchSig.push_back(static_cast<unsigned char>(SIGHASH_ALL));
            CScript& scriptSig = txTo.vin[job.nIn].scriptSig;
            scriptSig.clear();
            scriptSig << job.vchSig;
            if (job.fPubKeyHash)
                scriptSig << ToByteVector(job.pKey->pubkey);
        }
        return true;
    }

private:
    struct CSigningKey {
        CKey key;
        CPubKey pubkey;
    };

    const CKeyStore& keystore;
    /** The keys looked up so far; null for an id without a key, or with a key of another id. */
    std::map<CKeyID, std::unique_ptr<CSigningKey>> mapKeys;

    const CSigningKey* Key(const CKeyID& keyID)
    {
        auto it = mapKeys.find(keyID);
        if (it != mapKeys.end())
            return it->second.get();
        std::unique_ptr<CSigningKey> pKey(new CSigningKey());
        if (!keystore.GetKey(keyID, pKey->key) || !pKey->key.IsValid()) {
            pKey.reset();
        } else {
            pKey->pubkey = pKey->key.GetPubKey();
            if (pKey->pubkey.GetID() != keyID)
                pKey.reset();
        }
        return mapKeys.emplace(keyID, std::move(pKey)).first->second.get();
    }
};

} // namespace

bool CWallet::SelectFewestCoins(const CAmount& nTargetValue, CoinSet& setCoinsRet, CAmount& nValueRet,
                                const CCoinControl* coinControl, AvailableCoinsType coin_type, bool useIX,
                                const std::vector<COutput>* pvAvailable) const
{
    std::vector<COutput> vOwnCoins;
    if (pvAvailable == nullptr)
        AvailableCoins(vOwnCoins, true, coinControl, false, coin_type, useIX);
    const std::vector<COutput>& vCoins = pvAvailable ? *pvAvailable : vOwnCoins;

    // Each step of the confirmation ladder, largest coins first.
    std::vector<std::vector<CValuedCoin>> vLadder;
    const std::pair<int, int> vConf[] = {{1, 6}, {1, 1}, {0, 1}};
    for (const std::pair<int, int>& conf : vConf) {
        if (conf.first == 0 && !bSpendZeroConfChange)
            break;
        std::vector<CValuedCoin> vValue;
        for (const COutput& output : vCoins) {
            if (!output.fSpendable)
                continue;
            if (output.nDepth < (output.fFromMe ? conf.first : conf.second))
                continue;
            vValue.push_back(CValuedCoin(output.Value(), CSelectedCoin(output.tx, (unsigned int)output.i)));
        }
        std::sort(vValue.begin(), vValue.end(), CompareValueOnly());
        std::reverse(vValue.begin(), vValue.end());
        vLadder.push_back(vValue);
    }

    setCoinsRet.clear();
    nValueRet = 0;
    // The lowest coin that pays it alone, at the best confirmation step that has one.
    for (const std::vector<CValuedCoin>& vValue : vLadder) {
        const CValuedCoin* pLowestLarger = nullptr;
        for (const CValuedCoin& coin : vValue) {
            if (coin.first < nTargetValue)
                break;
            pLowestLarger = &coin;
        }
        if (pLowestLarger) {
            setCoinsRet.insert(pLowestLarger->second);
            nValueRet = pLowestLarger->first;
            return true;
        }
    }
    // Else the largest coins until they pay, at the first step where they make a transaction
    // small enough; failing that, the fewest of the last step that pays.
    bool fPaid = false;
    for (const std::vector<CValuedCoin>& vValue : vLadder) {
        CoinSet setCoins;
        CAmount nValue = 0;
        for (const CValuedCoin& coin : vValue) {
            setCoins.insert(coin.second);
            nValue += coin.first;
            if (nValue >= nTargetValue)
                break;
        }
        if (nValue < nTargetValue)
            continue;
        if (!fPaid || setCoins.size() < setCoinsRet.size()) {
            setCoinsRet = setCoins;
            nValueRet = nValue;
        }
        fPaid = true;
        if (EstimatedCreatedTxSize(setCoins.size(), 2) < MAX_CREATED_TX_SIZE)
            return true;
    }
    return fPaid;
}

void CWallet::LockCoin(const COutPoint& output)
{
    LOCK(cs_wallet);
    setLockedCoins.insert(output);
    // The mixing credits leave locked outputs out: the cached amounts are stale now.
    std::map<uint256, CWalletTx>::iterator it = mapWallet.find(output.hash);
    if (it != mapWallet.end())
        it->second.MarkDirty();
}

void CWallet::UnlockCoin(const COutPoint& output)
{
    LOCK(cs_wallet);
    setLockedCoins.erase(output);
    std::map<uint256, CWalletTx>::iterator it = mapWallet.find(output.hash);
    if (it != mapWallet.end())
        it->second.MarkDirty();
}

void CWallet::UnlockAllCoins()
{
    LOCK(cs_wallet);
    for (const COutPoint& output : setLockedCoins) {
        std::map<uint256, CWalletTx>::iterator it = mapWallet.find(output.hash);
        if (it != mapWallet.end())
            it->second.MarkDirty();
    }
    setLockedCoins.clear();
}

bool CWallet::IsLockedCoin(const uint256& hash, unsigned int n) const
{
    LOCK(cs_wallet);
    return setLockedCoins.count(COutPoint(hash, n)) != 0;
}

void CWallet::ListLockedCoins(std::vector<COutPoint>& vOutpts) const
{
    LOCK(cs_wallet);
    vOutpts.insert(vOutpts.end(), setLockedCoins.begin(), setLockedCoins.end());
}

//
// Transaction creation and commit
//

namespace {

/** Largest transaction that may go without a fee. */
const unsigned int MAX_FREE_TX_CREATE_SIZE = 1000;

} // namespace

CAmount CWallet::GetMinimumFee(unsigned int nTxBytes, unsigned int nConfirmTarget, const CTxMemPool& pool)
{
    CAmount nFeeNeeded = payTxFee.GetFee(nTxBytes);
    // A custom rate is paid for at least a kilobyte.
    if (fPayAtLeastCustomFee && nFeeNeeded > 0 && nFeeNeeded < payTxFee.GetFeePerK())
        nFeeNeeded = payTxFee.GetFeePerK();
    if (nFeeNeeded == 0)
        nFeeNeeded = pool.estimateFee((int)nConfirmTarget).GetFee(nTxBytes);
    if (nFeeNeeded == 0)
        nFeeNeeded = CWallet::minTxFee.GetFee(nTxBytes);
    const CAmount nRelayFee = ::minRelayTxFee.GetFee(nTxBytes);
    if (nFeeNeeded < nRelayFee)
        nFeeNeeded = nRelayFee;
    if (nFeeNeeded > maxTxFee)
        nFeeNeeded = maxTxFee;
    return nFeeNeeded;
}

bool CWallet::CreateTransaction(CScript scriptPubKey, const CAmount& nValue, CWalletTx& wtxNew, CReserveKey& reservekey,
                                CAmount& nFeeRet, std::string& strFailReason, const CCoinControl* coinControl,
                                AvailableCoinsType coin_type, bool useIX, CAmount nFeePay)
{
    std::vector<std::pair<CScript, CAmount>> vecSend;
    vecSend.push_back(std::make_pair(scriptPubKey, nValue));
    return CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, strFailReason, coinControl, coin_type, useIX,
                             nFeePay);
}

bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, CAmount>>& vecSend, CWalletTx& wtxNew,
                                CReserveKey& reservekey, CAmount& nFeeRet, std::string& strFailReason,
                                const CCoinControl* coinControl, AvailableCoinsType coin_type, bool useIX,
                                CAmount nFeePay)
{
    // The masternodes lock only a transaction that pays them for the work.
    if (useIX && nFeePay < CENT)
        nFeePay = CENT;

    CAmount nValue = 0;
    for (const std::pair<CScript, CAmount>& s : vecSend) {
        // An amount outside the money range could overflow the sum.
        if (nValue < 0 || !MoneyRange(s.second < 0 ? -s.second : s.second)) {
            strFailReason = _("Transaction amounts must be positive");
            return false;
        }
        nValue += s.second;
    }
    if (vecSend.empty() || nValue < 0 || !MoneyRange(nValue)) {
        strFailReason = _("Transaction amounts must be positive");
        return false;
    }

    wtxNew.fTimeReceivedIsTxTime = true;
    wtxNew.BindWallet(this);
    CMutableTransaction txNew;

    {
        LOCK2(cs_main, cs_wallet);
        nFeeRet = std::max<CAmount>(nFeePay, 0);
        // The user's own choice of coins and a mixing send's denominations stand as they are.
        const bool fMayTakeFewestCoins =
            !(coinControl && coinControl->HasSelected()) && coin_type != ONLY_MIXING_DENOMS;
        bool fFewestCoins = false;
        // The locks are held for the whole fee loop, so the coins to choose from stay the same
        // in every round: they are listed once.
        std::vector<COutput> vAvailable;
        AvailableCoins(vAvailable, true, coinControl, false, coin_type, useIX);
        CSelectionAmounts selectionAmounts;
        CSendSigner signer(*this);
        while (true) {
            txNew.vin.clear();
            txNew.vout.clear();
            wtxNew.fFromMe = true;

            const CAmount nTotalValue = nValue + nFeeRet;
            double dPriority = 0;

            // Every recipient output must be worth relaying, split or not.
            if (coinControl && !coinControl->fSplitBlock) {
                for (const std::pair<CScript, CAmount>& s : vecSend) {
                    CTxOut txout(s.second, s.first);
                    if (txout.IsDust(::minRelayTxFee)) {
                        strFailReason = _("Transaction amount too small");
                        return false;
                    }
                    txNew.vout.push_back(txout);
                }
            } else {
                const int nSplitBlock = coinControl ? std::max(1, coinControl->nSplitBlock) : 1;
                for (const std::pair<CScript, CAmount>& s : vecSend) {
                    for (int i = 0; i < nSplitBlock; i++) {
                        CAmount nAmount = s.second / nSplitBlock;
                        if (i == nSplitBlock - 1)
                            nAmount += s.second % nSplitBlock;
                        CTxOut txout(nAmount, s.first);
                        if (txout.IsDust(::minRelayTxFee)) {
                            strFailReason = _("Transaction amount too small");
                            return false;
                        }
                        txNew.vout.push_back(txout);
                    }
                }
            }

            CoinSet setCoins;
            CAmount nValueIn = 0;
            const bool fSelected =
                fFewestCoins ? SelectFewestCoins(nTotalValue, setCoins, nValueIn, coinControl, coin_type, useIX, &vAvailable)
                             : SelectCoins(nTotalValue, setCoins, nValueIn, coinControl, coin_type, useIX, &vAvailable,
                                           &selectionAmounts);
            if (!fSelected) {
                if (coin_type == ALL_SPENDABLE_COINS) {
                    strFailReason = _("Insufficient funds.");
                } else if (coin_type == ONLY_NOT10000IFMN) {
                    strFailReason = _("Unable to locate enough funds for this transaction that are not equal 10000 TLX.");
                } else if (coin_type == ONLY_NONDENOMINATED_NOT10000IFMN) {
                    strFailReason = _("Unable to locate enough Veilmix non-denominated funds for this transaction that are not equal 10000 TLX.");
                } else {
                    strFailReason = _("Unable to locate enough Veilmix denominated funds for this transaction.");
                    strFailReason += " " + _("Veilmix uses exact denominated amounts to send funds, you might simply need to anonymize some more coins.");
                }
                if (useIX)
                    strFailReason += " " + _("Flashlock requires inputs with at least 6 confirmations, you might need to wait a few minutes and try again.");
                return false;
            }

            // Many small coins can make the transaction too large although fewer would pay:
            // those are chosen instead, before the costly signing of a send that must fail.
            const bool fTooLarge = EstimatedCreatedTxSize(setCoins.size(), txNew.vout.size() + 1) >= MAX_CREATED_TX_SIZE;
            if (fTooLarge && (fFewestCoins || !fMayTakeFewestCoins)) {
                strFailReason = _("Transaction too large");
                return false;
            }
            if (fTooLarge) {
                LogPrintf("CreateTransaction : %u selected coins would make the transaction too large; choosing the "
                          "fewest coins that pay\n",
                          (unsigned int)setCoins.size());
                fFewestCoins = true;
                continue;
            }

            for (const CSelectedCoin& coin : setCoins) {
                const CAmount nCredit = coin.first->vout[coin.second].nValue;
                int nAge = coin.first->GetDepthInMainChain();
                if (nAge != 0)
                    nAge += 1;
                dPriority += (double)nCredit * nAge;
            }

            CAmount nChange = nValueIn - nValue - nFeeRet;
            // A mixing send has no change: the surplus stays below a tenth of a coin and is fee.
            if (coin_type == ONLY_MIXING_DENOMS) {
                nFeeRet += nChange;
                nChange = 0;
                wtxNew.mapValue["VM"] = "1";
            }

            if (nChange > 0) {
                CScript scriptChange;
                if (coinControl && !boost::get<CNoDestination>(&coinControl->destChange)) {
                    scriptChange = GetScriptForDestination(coinControl->destChange);
                } else {
                    CPubKey vchPubKey;
                    if (!reservekey.GetReservedKey(vchPubKey)) {
                        strFailReason = _("No key is left in the key pool for the change; unlock the wallet to refill it.");
                        return false;
                    }
                    scriptChange = GetScriptForDestination(vchPubKey.GetID());
                }

                CTxOut newTxOut(nChange, scriptChange);
                if (newTxOut.IsDust(::minRelayTxFee)) {
                    nFeeRet += nChange;
                    nChange = 0;
                    reservekey.ReturnKey();
                } else {
                    // At a random place, so the change cannot be told from the payments by position.
                    const int nSlots = (int)txNew.vout.size() + 1;
                    const int nPos = pCoinSelectionRandom ? pCoinSelectionRandom->RandInt(nSlots) : GetRandInt(nSlots);
                    txNew.vout.insert(txNew.vout.begin() + nPos, newTxOut);
                }
            } else {
                reservekey.ReturnKey();
            }

            for (const CSelectedCoin& coin : setCoins)
                txNew.vin.push_back(CTxIn(coin.first->GetHash(), coin.second, CScript(), std::numeric_limits<uint32_t>::max()));

            const CTransaction txDigest(txNew);
            std::vector<const CScript*> vScriptPubKeys;
            vScriptPubKeys.reserve(setCoins.size());
            for (const CSelectedCoin& coin : setCoins)
                vScriptPubKeys.push_back(&coin.first->vout[coin.second].scriptPubKey);
            if (!signer.SignAll(vScriptPubKeys, txDigest, txNew)) {
                strFailReason = _("Signing transaction failed");
                return false;
            }

            *static_cast<CTransaction*>(&wtxNew) = CTransaction(txNew);

            const unsigned int nBytes = ::GetSerializeSize(*static_cast<const CTransaction*>(&wtxNew), SER_NETWORK, PROTOCOL_VERSION);
            if (nBytes >= MAX_CREATED_TX_SIZE) {
                if (!fFewestCoins && fMayTakeFewestCoins) {
                    fFewestCoins = true;
                    continue;
                }
                strFailReason = _("Transaction too large");
                return false;
            }
            dPriority = wtxNew.ComputePriority(dPriority, nBytes);

            if (fSendFreeTransactions && nBytes <= MAX_FREE_TX_CREATE_SIZE) {
                const double dPriorityNeeded = mempool.estimatePriority((int)nTxConfirmTarget);
                if (dPriorityNeeded <= 0 && dPriority > ::FREE_PRIORITY_THRESHOLD)
                    break;
                if (dPriorityNeeded > 0 && dPriority >= dPriorityNeeded)
                    break;
            }

            const CAmount nFeeNeeded = std::max(nFeePay, GetMinimumFee(nBytes, nTxConfirmTarget, mempool));
            if (nFeeNeeded < ::minRelayTxFee.GetFee(nBytes)) {
                strFailReason = _("Transaction too large for fee policy");
                return false;
            }
            if (nFeeRet >= nFeeNeeded)
                break;
            // Select again with the higher fee.
            nFeeRet = nFeeNeeded;
        }
    }
    return true;
}

bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey, std::string strCommand)
{
    LOCK2(cs_main, cs_wallet);
    LogPrintf("CommitTransaction:\n%s", wtxNew.ToString());
    {
        // Keeps the database open while the transaction and its spends are written.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (fFileBacked)
            pwalletdb.reset(new CWalletDB(strWalletFile, "r"));

        reservekey.KeepKey();

        // A transaction the wallet could not store is not sent: its notes would be lost. A new
        // one is forgotten again, so its inputs do not look spent for the rest of the run.
        const uint256 hash = wtxNew.GetHash();
        const bool fKnown = mapWallet.count(hash) != 0;
        if (!AddToWallet(wtxNew)) {
            if (!fKnown) {
                for (const CTxIn& txin : wtxNew.vin) {
                    mapTxSpends.Remove(txin.prevout, hash);
                    std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(txin.prevout.hash);
                    if (mi != mapWallet.end())
                        mi->second.MarkDirty();
                }
                std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(hash);
                if (mi != mapWallet.end()) {
                    HearKept(WalletKeptEvent::TX_ERASED, hash, mi->second.nOrderPos);
                    mapWallet.erase(mi);
                    nTxChanges++;
                }
            }
            error("CommitTransaction() : the transaction could not be stored in the wallet");
            return false;
        }

        std::set<uint256> setSpent;
        for (const CTxIn& txin : wtxNew.vin) {
            if (!setSpent.insert(txin.prevout.hash).second)
                continue;
            std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(txin.prevout.hash);
            if (mi == mapWallet.end())
                continue;
            mi->second.BindWallet(this);
            NotifyTransactionChanged(this, txin.prevout.hash, CT_UPDATED);
        }
    }

    mapRequestCount[wtxNew.GetHash()] = 0;

    if (!wtxNew.AcceptToMemoryPool(false, true, false)) {
        // Stays in the wallet as unconfirmed; the resend logic offers it again.
        LogPrintf("CommitTransaction() : Error: Transaction not valid\n");
        return false;
    }
    wtxNew.RelayWalletTransaction(strCommand);
    return true;
}

//
// Rescan, resend and zap
//

namespace
{
/**
 * Reports the end of a rescan however the scan is left (a block that cannot be read, an
 * exception): listeners hold their notices back from the first report to this one.
 */
class CRescanEndReport
{
public:
    CRescanEndReport(CWallet& walletIn, const std::string& strTitleIn) : wallet(walletIn), strTitle(strTitleIn) {}
    ~CRescanEndReport()
    {
        try {
            wallet.ShowProgress(strTitle, 100);
        } catch (const std::exception& e) {
            LogPrintf("ScanForWalletTransactions() : end-of-rescan report failed: %s\n", e.what());
        } catch (...) {
            LogPrintf("ScanForWalletTransactions() : end-of-rescan report failed\n");
        }
    }

private:
    CWallet& wallet;
    const std::string strTitle;
};
} // namespace

int CWallet::ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate)
{
    int nFound = 0;
    int64_t nNow = GetTime();
    const std::string strTitle = _("Rescanning...");

    LOCK2(cs_main, cs_wallet);
    CBlockIndex* pindex = pindexStart;
    // Blocks older than the oldest key (less a margin for block-time variance) cannot pay it.
    while (pindex && nTimeFirstKey && pindex->GetBlockTime() < nTimeFirstKey - 7200)
        pindex = chainActive.Next(pindex);

    CRescanEndReport reportEnd(*this, strTitle);
    // Thousands of found transactions would each wait for a checkpoint of the wallet file.
    CDBCheckpointBatch batchCheckpoints;
    ShowProgress(strTitle, 0);
    const double dProgressStart = Checkpoints::GuessVerificationProgress(pindex, false);
    const double dProgressTip = Checkpoints::GuessVerificationProgress(chainActive.Tip(), false);
    while (pindex) {
        if (pindex->nHeight % 100 == 0 && dProgressTip - dProgressStart > 0.0) {
            const double dShare =
                (Checkpoints::GuessVerificationProgress(pindex, false) - dProgressStart) / (dProgressTip - dProgressStart);
            ShowProgress(strTitle, std::max(1, std::min(99, (int)(dShare * 100))));
        }

        CBlock block;
        // A block that cannot be read would hide its payments: stop rather than report a full scan.
        if (!ReadBlockFromDisk(block, pindex)) {
            error("ScanForWalletTransactions() : cannot read block %d (%s); rescan stopped", pindex->nHeight,
                  pindex->GetBlockHash().ToString());
            return -1;
        }
        for (const CTransaction& tx : block.vtx) {
            if (AddToWalletIfInvolvingMe(tx, &block, fUpdate))
                nFound++;
        }
        UpdateBalanceMemo(false);

        pindex = chainActive.Next(pindex);
        if (GetTime() >= nNow + 60 && pindex) {
            nNow = GetTime();
            LogPrintf("Still rescanning. At block %d. Progress=%f\n", pindex->nHeight,
                      Checkpoints::GuessVerificationProgress(pindex, true));
        }
    }
    return nFound;
}

namespace {
/**
 * The transactions of mapOrdered (by their place in the history) with each one after those of
 * them it spends, otherwise in their place. The place alone is no such order: a transaction
 * zapped at start-up comes back in its old place, after the rescan has given its parents new
 * ones, and the pool refuses a child offered before its parents.
 */
std::vector<CWalletTx*> ParentsFirst(const std::multimap<int64_t, CWalletTx*>& mapOrdered)
{
    std::map<uint256, CWalletTx*> mapByHash;
    for (const auto& item : mapOrdered)
        mapByHash.insert(std::make_pair(item.second->GetHash(), item.second));
    std::vector<CWalletTx*> vOrdered;
    vOrdered.reserve(mapByHash.size());
    std::set<uint256> setPlaced;
    // Depth first through the parents, without recursion: a long chain of spends is no deep stack.
    std::vector<std::pair<CWalletTx*, size_t>> vStack;
    for (const auto& item : mapOrdered) {
        if (!setPlaced.insert(item.second->GetHash()).second)
            continue;
        vStack.push_back(std::make_pair(item.second, (size_t)0));
        while (!vStack.empty()) {
            CWalletTx* pwtx = vStack.back().first;
            size_t& nIn = vStack.back().second;
            CWalletTx* pparent = nullptr;
            while (nIn < pwtx->vin.size() && pparent == nullptr) {
                const std::map<uint256, CWalletTx*>::const_iterator mi = mapByHash.find(pwtx->vin[nIn++].prevout.hash);
                if (mi != mapByHash.end() && setPlaced.insert(mi->first).second)
                    pparent = mi->second;
            }
            if (pparent != nullptr) {
                vStack.push_back(std::make_pair(pparent, (size_t)0));
                continue;
            }
            vOrdered.push_back(pwtx);
            vStack.pop_back();
        }
    }
    return vOrdered;
}
} // namespace

void CWallet::ReacceptWalletTransactions(bool fRelay)
{
    LOCK2(cs_main, cs_wallet);
    // In the order they joined the wallet, each after the transactions it spends.
    // Coinbases and coin stakes live only in their block: the pool refuses them, so one whose
    // block left the chain is given up rather than offered again at every tip.
    std::multimap<int64_t, CWalletTx*> mapOrdered;
    for (auto& item : mapWallet) {
        CWalletTx& wtx = item.second;
        if (!wtx.IsCoinBase() && !wtx.IsCoinStake())
            mapOrdered.insert(std::make_pair(wtx.nOrderPos, &wtx));
    }
    for (CWalletTx* pwtx : ParentsFirst(mapOrdered)) {
        CWalletTx& wtx = *pwtx;
        if (wtx.GetDepthInMainChain() < 0) {
            bool fAccepted;
            {
                LOCK(mempool.cs);
                fAccepted = wtx.AcceptToMemoryPool(false, true, false);
            }
            if (fAccepted && fRelay)
                wtx.RelayWalletTransaction("tx");
            // Refused now (an input still immature, a parent still missing): offered again as the tip moves.
            if (!fAccepted)
                setReacceptPending.insert(wtx.GetHash());
        }
    }
}

bool CWallet::ReacceptPending()
{
    LOCK2(cs_main, cs_wallet);
    if (setReacceptPending.empty())
        return false;
    // Parents before children, otherwise in the order they joined the wallet.
    std::multimap<int64_t, CWalletTx*> mapOrdered;
    for (std::set<uint256>::iterator it = setReacceptPending.begin(); it != setReacceptPending.end();) {
        CWalletTxMap::iterator mi = mapWallet.find(*it);
        if (mi == mapWallet.end() || mi->second.GetDepthInMainChain(false) >= 0) {
            it = setReacceptPending.erase(it);
            continue;
        }
        mapOrdered.insert(std::make_pair(mi->second.nOrderPos, &mi->second));
        ++it;
    }
    bool fAccepted = false;
    for (CWalletTx* pwtx : ParentsFirst(mapOrdered)) {
        CWalletTx& wtx = *pwtx;
        bool fTaken;
        {
            LOCK(mempool.cs);
            fTaken = wtx.AcceptToMemoryPool(false, true, false);
        }
        if (!fTaken)
            continue;
        setReacceptPending.erase(wtx.GetHash());
        wtx.RelayWalletTransaction("tx");
        fAccepted = true;
    }
    return fAccepted;
}

void CWallet::UpdatedBlockTip(const CBlockIndex* pindexNew)
{
    (void)pindexNew;
    ReacceptPending();
}

void CWallet::KeepZappedUnfound(const std::vector<CWalletTx>& vWtx)
{
    LOCK(cs_wallet);
    for (const CWalletTx& wtx : vWtx) {
        const uint256 hash = wtx.GetHash();
        if (!mapWallet.count(hash))
            mapZappedUnfound[hash] = wtx;
    }
}

void CWallet::ResendWalletTransactions()
{
    // Real time: a settled tip is judged by the clock on the wall, also under a mock clock.
    {
        uint256 hashTip;
        {
            LOCK(cs_main);
            if (chainActive.Tip() != nullptr)
                hashTip = chainActive.Tip()->GetBlockHash();
        }
        const int64_t nNowMillis = GetTimeMillis();
        if (hashTip != hashResendTip) {
            hashResendTip = hashTip;
            nResendTipSinceMillis = nNowMillis;
        } else if (hashTip != hashReacceptedTip && nNowMillis - nResendTipSinceMillis >= 2000) {
            hashReacceptedTip = hashTip;
            ReacceptWalletTransactions(true);
        }
    }

    if (GetTime() < nNextResend)
        return;
    const bool fFirst = nNextResend == 0;
    nNextResend = GetTime() + (int64_t)GetRand(30 * 60);
    // The first call after start only schedules.
    if (fFirst)
        return;

    // Nothing new to say until a block has arrived since the last resend.
    if (nTimeBestReceived < nLastResend)
        return;
    nLastResend = GetTime();

    LogPrintf("ResendWalletTransactions()\n");
    {
        // The depth test of each relay reads the chain, so cs_main comes first.
        LOCK2(cs_main, cs_wallet);
        // Oldest first; a std::multimap keeps equal times in hash order.
        std::multimap<unsigned int, CWalletTx*> mapSorted;
        for (auto& item : mapWallet) {
            CWalletTx& wtx = item.second;
            if ((int64_t)wtx.nTimeReceived < nTimeBestReceived - 5 * 60)
                mapSorted.insert(std::make_pair(wtx.nTimeReceived, &wtx));
        }
        for (auto& item : mapSorted)
            item.second->RelayWalletTransaction("tx");
    }
}

void CWalletTx::RelayWalletTransaction(std::string strCommand)
{
    if (IsCoinBase())
        return;
    // Only what waits in the memory pool, in no block and without a complete instant lock.
    if (GetDepthInMainChain() != 0)
        return;
    const uint256 hash = GetHash();
    LogPrintf("Relaying wtx %s\n", hash.ToString());
    if (strCommand == "fl") {
        {
            LOCK(cs_flashlock);
            mapTxLockReq.insert(std::make_pair(hash, (CTransaction)*this));
        }
        CreateNewLock(((CTransaction)*this));
        RelayTransactionLockReq((CTransaction)*this, true);
    } else {
        RelayTransaction((CTransaction)*this);
    }
}

WalletLoadResult CWallet::ZapWalletTx(std::vector<CWalletTx>& vWtx)
{
    if (!fFileBacked)
        return WALLET_LOAD_OK;
    return CWalletDB(strWalletFile, "cr+").ZapWalletTx(this, vWtx);
}

bool CWallet::EraseFromWallet(const uint256& hash)
{
    if (!fFileBacked)
        return false;
    {
        LOCK(cs_wallet);
        std::map<uint256, CWalletTx>::iterator mi = mapWallet.find(hash);
        if (mi != mapWallet.end()) {
            HearKept(WalletKeptEvent::TX_ERASED, hash, mi->second.nOrderPos);
            mapWallet.erase(mi);
            nTxChanges++;
            CWalletDB(strWalletFile).EraseTx(hash);
        }
    }
    return true;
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

    // From the first encrypted record on, the old plain keys linger in the file's free pages and
    // logs until the file is rewritten: the debt is recorded before anything is committed.
    if (fFileBacked && !MarkWalletRewritePending(strWalletFile))
        return false;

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

        // The plain secrets, kept (in locked memory) only to make sure afterwards that no file still holds them.
        std::vector<CKeyingMaterial> vOldSecrets;
        if (fFileBacked) {
            LOCK(cs_KeyStore);
            for (const auto& entry : mapKeys)
                vOldSecrets.emplace_back(entry.second.begin(), entry.second.end());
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
            fRewritten = RewriteWalletAfterEncryption(strWalletFile, vOldSecrets);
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
