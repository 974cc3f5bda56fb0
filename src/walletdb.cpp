#include "walletdb.h"

#include "base58.h"
#include "clientversion.h"
#include "crypter.h"
#include "hash.h"
#include "txverify.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "validationstate.h"
#include "utiltime.h"
#include "wallet.h"

#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<unsigned int> nWalletDBUpdated{0};
uint64_t nAccountingEntryNumber = 0;

void WriteOrderPos(const int64_t& nOrderPos, std::map<std::string, std::string>& mapValue)
{
    if (nOrderPos == -1)
        return;
    mapValue["n"] = std::to_string(nOrderPos);
}

void ReadOrderPos(int64_t& nOrderPos, std::map<std::string, std::string>& mapValue)
{
    if (!mapValue.count("n")) {
        nOrderPos = -1;
        return;
    }
    nOrderPos = strtoll(mapValue["n"].c_str(), nullptr, 10);
}

//
// CWalletDB
//

bool CWalletDB::WriteName(const std::string& strAddress, const std::string& strName)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("name"), strAddress), strName);
}

bool CWalletDB::EraseName(const std::string& strAddress)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("name"), strAddress));
}

bool CWalletDB::WritePurpose(const std::string& strAddress, const std::string& strPurpose)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("purpose"), strAddress), strPurpose);
}

bool CWalletDB::ErasePurpose(const std::string& strAddress)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("purpose"), strAddress));
}

bool CWalletDB::WriteDestData(const std::string& strAddress, const std::string& strKey, const std::string& strValue)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("destdata"), std::make_pair(strAddress, strKey)), strValue);
}

bool CWalletDB::EraseDestData(const std::string& strAddress, const std::string& strKey)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("destdata"), std::make_pair(strAddress, strKey)));
}

bool CWalletDB::WriteTx(const uint256& hash, const CWalletTx& wtx)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("tx"), hash), wtx);
}

bool CWalletDB::EraseTx(const uint256& hash)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("tx"), hash));
}

bool CWalletDB::WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta)
{
    nWalletDBUpdated++;

    if (!Write(std::make_pair(std::string("keymeta"), vchPubKey), keyMeta, false))
        return false;

    // The check hash covers the public key first, then the private key.
    std::vector<unsigned char, secure_allocator<unsigned char>> vchKey;
    vchKey.reserve(vchPubKey.size() + vchPrivKey.size());
    vchKey.insert(vchKey.end(), vchPubKey.begin(), vchPubKey.end());
    vchKey.insert(vchKey.end(), vchPrivKey.begin(), vchPrivKey.end());

    return Write(std::make_pair(std::string("key"), vchPubKey),
                 std::make_pair(vchPrivKey, Hash(vchKey.begin(), vchKey.end())), false);
}

bool CWalletDB::WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                const CKeyMetadata& keyMeta)
{
    const bool fEraseUnencryptedKey = true;
    nWalletDBUpdated++;

    if (!Write(std::make_pair(std::string("keymeta"), vchPubKey), keyMeta))
        return false;

    if (!Write(std::make_pair(std::string("ckey"), vchPubKey), vchCryptedSecret, false))
        return false;
    if (fEraseUnencryptedKey) {
        Erase(std::make_pair(std::string("key"), vchPubKey));
        Erase(std::make_pair(std::string("wkey"), vchPubKey));
    }
    return true;
}

bool CWalletDB::WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("mkey"), nID), kMasterKey, true);
}

bool CWalletDB::WriteCScript(const uint160& hash, const CScript& redeemScript)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("cscript"), hash), redeemScript, false);
}

bool CWalletDB::WriteWatchOnly(const CScript& dest)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("watchs"), dest), '1');
}

bool CWalletDB::EraseWatchOnly(const CScript& dest)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("watchs"), dest));
}

bool CWalletDB::WriteBestBlock(const CBlockLocator& locator)
{
    nWalletDBUpdated++;
    return Write(std::string("bestblock"), locator);
}

bool CWalletDB::ReadBestBlock(CBlockLocator& locator)
{
    return Read(std::string("bestblock"), locator);
}

bool CWalletDB::WriteOrderPosNext(int64_t nOrderPosNext)
{
    nWalletDBUpdated++;
    return Write(std::string("orderposnext"), nOrderPosNext);
}

bool CWalletDB::WriteDefaultKey(const CPubKey& vchPubKey)
{
    nWalletDBUpdated++;
    return Write(std::string("defaultkey"), vchPubKey);
}

bool CWalletDB::ReadPool(int64_t nPool, CKeyPool& keypool)
{
    return Read(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::WritePool(int64_t nPool, const CKeyPool& keypool)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("pool"), nPool), keypool);
}

bool CWalletDB::ErasePool(int64_t nPool)
{
    nWalletDBUpdated++;
    return Erase(std::make_pair(std::string("pool"), nPool));
}

bool CWalletDB::WriteMinVersion(int nVersion)
{
    // Counted like every other write: the flush thread must see it to sync it.
    nWalletDBUpdated++;
    return Write(std::string("minversion"), nVersion);
}

bool CWalletDB::WriteStakeSplitThreshold(uint64_t nStakeSplitThreshold)
{
    nWalletDBUpdated++;
    return Write(std::string("stakeSplitThreshold"), nStakeSplitThreshold);
}

bool CWalletDB::WriteSpreadpay(const std::vector<std::pair<std::string, int>>& vSpreadpay)
{
    nWalletDBUpdated++;
    bool fSuccess = true;
    for (unsigned int i = 0; i < vSpreadpay.size(); i++) {
        if (!Write(std::make_pair(std::string("spreadpay"), i), vSpreadpay[i]))
            fSuccess = false;
    }
    return fSuccess;
}

bool CWalletDB::EraseSpreadpay(const std::vector<std::pair<std::string, int>>& vSpreadpay)
{
    nWalletDBUpdated++;
    bool fSuccess = true;
    for (unsigned int i = 0; i < vSpreadpay.size(); i++) {
        if (!Erase(std::make_pair(std::string("spreadpay"), i)))
            fSuccess = false;
    }
    return fSuccess;
}

bool CWalletDB::WriteSPSettings(bool fSpreadpayStake, bool fSpreadpayMasternodeReward, int nLastSpreadpayHeight)
{
    nWalletDBUpdated++;
    std::pair<bool, std::pair<bool, int>> value(fSpreadpayStake, std::make_pair(fSpreadpayMasternodeReward, nLastSpreadpayHeight));
    return Write(std::string("spsettingsv2"), value);
}

bool CWalletDB::WriteSPDisabledAddresses(const std::vector<std::string>& vDisabledAddresses)
{
    nWalletDBUpdated++;
    bool fSuccess = true;
    for (unsigned int i = 0; i < vDisabledAddresses.size(); i++) {
        if (!Write(std::make_pair(std::string("spdisabled"), i), vDisabledAddresses[i]))
            fSuccess = false;
    }
    return fSuccess;
}

bool CWalletDB::EraseSPDisabledAddresses(const std::vector<std::string>& vDisabledAddresses)
{
    nWalletDBUpdated++;
    bool fSuccess = true;
    for (unsigned int i = 0; i < vDisabledAddresses.size(); i++) {
        if (!Erase(std::make_pair(std::string("spdisabled"), i)))
            fSuccess = false;
    }
    return fSuccess;
}

bool CWalletDB::WriteAutoCombineSettings(bool fEnable, int64_t nCombineThreshold, int nAutoCombineTime)
{
    nWalletDBUpdated++;
    std::pair<bool, std::pair<int64_t, int>> value(fEnable, std::make_pair(nCombineThreshold, nAutoCombineTime));
    return Write(std::string("autocombinesettings"), value);
}

//
// Accounts
//

bool CWalletDB::WriteAccount(const std::string& strAccount, const CAccount& account)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("acc"), strAccount), account);
}

bool CWalletDB::ReadAccount(const std::string& strAccount, CAccount& account)
{
    account.SetNull();
    return Read(std::make_pair(std::string("acc"), strAccount), account);
}

bool IsAccountingEntryReadable(const CAccountingEntry& acentry)
{
    try {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        CAccountingEntry copy = acentry;
        ss << copy;
        CAccountingEntry back;
        ss >> back;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool CWalletDB::WriteAccountingEntry(const uint64_t nAccEntryNum, const CAccountingEntry& acentry)
{
    nWalletDBUpdated++;
    return Write(std::make_pair(std::string("acentry"), std::make_pair(acentry.strAccount, nAccEntryNum)), acentry);
}

bool CWalletDB::WriteAccountingEntry(const CAccountingEntry& acentry)
{
    return WriteAccountingEntry(++nAccountingEntryNumber, acentry);
}

CAmount CWalletDB::GetAccountCreditDebit(const std::string& strAccount)
{
    std::list<CAccountingEntry> entries;
    ListAccountCreditDebit(strAccount, entries);

    CAmount nCreditDebit = 0;
    for (const CAccountingEntry& entry : entries)
        nCreditDebit += entry.nAmount;

    return nCreditDebit;
}

void CWalletDB::ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& entries)
{
    bool fAllAccounts = (strAccount == "*");

    Dbc* pcursor = GetCursor();
    if (!pcursor)
        throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    unsigned int fFlags = DB_SET_RANGE;
    while (true) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        if (fFlags == DB_SET_RANGE)
            ssKey << std::make_pair(std::string("acentry"), std::make_pair((fAllAccounts ? std::string("") : strAccount), uint64_t(0)));
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        int ret = ReadAtCursor(pcursor, ssKey, ssValue, fFlags);
        fFlags = DB_NEXT;
        if (ret == DB_NOTFOUND)
            break;
        else if (ret != 0) {
            pcursor->close();
            throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : error scanning DB");
        }

        std::string strType;
        ssKey >> strType;
        if (strType != "acentry")
            break;
        CAccountingEntry acentry;
        ssKey >> acentry.strAccount;
        if (!fAllAccounts && acentry.strAccount != strAccount)
            break;

        try {
            ssValue >> acentry;
            ssKey >> acentry.nEntryNumber;
        } catch (const std::exception& e) {
            // One entry the reader refuses (a string above its limit) must not make the account's
            // balance and every listing fail for good: it is left out, and said so.
            LogPrintf("CWalletDB::ListAccountCreditDebit : skipping an unreadable accounting entry of account "
                      "\"%s\": %s\n",
                      SanitizeString(acentry.strAccount.substr(0, 64)), e.what());
            continue;
        }
        entries.push_back(acentry);
    }

    pcursor->close();
}

WalletLoadResult CWalletDB::ReorderTransactions(CWalletTxMap& mapWallet, int64_t& nOrderPosNext)
{
    // Old records have no order positions. Sorted by time, equal times in insertion order:
    // transactions first, by hash, then the empty-named account's entries.
    typedef std::pair<CWalletTx*, CAccountingEntry*> TxPair;
    std::multimap<int64_t, TxPair> txByTime;

    for (auto& entry : mapWallet) {
        CWalletTx* wtx = &entry.second;
        txByTime.insert(std::make_pair((int64_t)wtx->nTimeReceived, TxPair(wtx, (CAccountingEntry*)nullptr)));
    }
    std::list<CAccountingEntry> acentries;
    ListAccountCreditDebit("", acentries);
    for (CAccountingEntry& entry : acentries)
        txByTime.insert(std::make_pair(entry.nTime, TxPair((CWalletTx*)nullptr, &entry)));

    nOrderPosNext = 0;
    std::vector<int64_t> nOrderPosOffsets;
    for (auto it = txByTime.begin(); it != txByTime.end(); ++it) {
        CWalletTx* const pwtx = (*it).second.first;
        CAccountingEntry* const pacentry = (*it).second.second;
        int64_t& nOrderPos = (pwtx != nullptr) ? pwtx->nOrderPos : pacentry->nOrderPos;

        if (nOrderPos == -1) {
            nOrderPos = nOrderPosNext++;
            nOrderPosOffsets.push_back(nOrderPos);

            if (pwtx) {
                if (!WriteTx(pwtx->GetHash(), *pwtx))
                    return WALLET_LOAD_FAIL;
            } else if (!WriteAccountingEntry(pacentry->nEntryNumber, *pacentry))
                return WALLET_LOAD_FAIL;
        } else {
            int64_t nOrderPosOff = 0;
            for (const int64_t& nOffsetStart : nOrderPosOffsets) {
                if (nOrderPos >= nOffsetStart)
                    ++nOrderPosOff;
            }
            nOrderPos += nOrderPosOff;
            nOrderPosNext = std::max(nOrderPosNext, nOrderPos + 1);

            if (!nOrderPosOff)
                continue;

            // Its position moved: write it back.
            if (pwtx) {
                if (!WriteTx(pwtx->GetHash(), *pwtx))
                    return WALLET_LOAD_FAIL;
            } else if (!WriteAccountingEntry(pacentry->nEntryNumber, *pacentry))
                return WALLET_LOAD_FAIL;
        }
    }
    WriteOrderPosNext(nOrderPosNext);

    return WALLET_LOAD_OK;
}

//
// Loading the wallet file
//

namespace {

/** Closes a database cursor when the scan leaves, also by an exception. */
class CCursorCloser
{
public:
    explicit CCursorCloser(Dbc* pcursorIn) : pcursor(pcursorIn) {}
    ~CCursorCloser()
    {
        if (pcursor)
            pcursor->close();
    }
    CCursorCloser(const CCursorCloser&) = delete;
    CCursorCloser& operator=(const CCursorCloser&) = delete;

private:
    Dbc* pcursor;
};

/** The version of a wallet file the loader writes and the newest it can read. */
const int WALLET_FILE_VERSION = CLIENT_VERSION;

bool ReadPlainKey(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  const std::string& strType, std::string& strErr)
{
    CPubKey vchPubKey;
    ssKey >> vchPubKey;
    if (!vchPubKey.IsValid()) {
        strErr = "Error reading wallet database: CPubKey corrupt";
        return false;
    }

    CPrivKey pkey;
    if (strType == "key") {
        wss.nPlaintextKeys++;
        ssValue >> pkey;
    } else {
        CWalletKey wkey;
        ssValue >> wkey;
        pkey = wkey.privKey;
    }

    // Older files carry no check hash.
    uint256 hash;
    if (ssValue.size() >= 32)
        ssValue >> hash;

    bool fSkipCheck = false;
    if (hash != uint256()) {
        std::vector<unsigned char, secure_allocator<unsigned char>> vchKey;
        vchKey.reserve(vchPubKey.size() + pkey.size());
        vchKey.insert(vchKey.end(), vchPubKey.begin(), vchPubKey.end());
        vchKey.insert(vchKey.end(), pkey.begin(), pkey.end());
        if (Hash(vchKey.begin(), vchKey.end()) != hash) {
            strErr = "Error reading wallet database: CPubKey/CPrivKey corrupt";
            return false;
        }
        // The hash vouches for the pair: the slow pair check is not needed.
        fSkipCheck = true;
    }

    CKey key;
    if (!key.Load(pkey, vchPubKey, fSkipCheck)) {
        strErr = "Error reading wallet database: CPrivKey corrupt";
        return false;
    }
    if (!pwallet->LoadKey(key, vchPubKey)) {
        strErr = "Error reading wallet database: LoadKey failed";
        return false;
    }
    return true;
}

bool ReadTxRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss, std::string& strErr)
{
    uint256 hash;
    ssKey >> hash;
    CWalletTx wtx;
    ssValue >> wtx;
    CValidationState state;
    if (!(CheckTransaction(wtx, state) && wtx.GetHash() == hash && state.IsOk()))
        return false;

    // Old versions stored other data in this field, followed by the sender account.
    if (31404 <= wtx.fTimeReceivedIsTxTime && wtx.fTimeReceivedIsTxTime <= 31703) {
        if (!ssValue.empty()) {
            char fTmp;
            char fUnused;
            ssValue >> fTmp >> fUnused >> wtx.strFromAccount;
            strErr = strprintf("LoadWallet() upgrading tx ver=%d %d '%s' %s", wtx.fTimeReceivedIsTxTime, fTmp,
                               wtx.strFromAccount, hash.ToString());
            wtx.fTimeReceivedIsTxTime = fTmp;
        } else {
            strErr = strprintf("LoadWallet() repairing tx ver=%d %s", wtx.fTimeReceivedIsTxTime, hash.ToString());
            wtx.fTimeReceivedIsTxTime = 0;
        }
        wss.vTxToRewrite.push_back(hash);
    }

    if (wtx.nOrderPos == -1)
        wss.fUnorderedItems = true;

    pwallet->AddToWallet(wtx, true);
    return true;
}

} // namespace

bool IsWalletRecordType(const std::string& strType)
{
    static const std::set<std::string> setTypes = {
        "name", "purpose", "destdata", "tx", "acentry", "acc", "watchs", "key", "wkey", "ckey", "keymeta", "mkey",
        "defaultkey", "pool", "version", "minversion", "cscript", "orderposnext", "bestblock", "stakeSplitThreshold",
        "spreadpay", "spsettingsv2", "spdisabled", "autocombinesettings"};
    return setTypes.count(strType) > 0;
}

bool IsKeyType(const std::string& strType)
{
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  std::string& strType, std::string& strErr)
{
    try {
        ssKey >> strType;
        if (strType == "name") {
            std::string strAddress;
            ssKey >> strAddress;
            ssValue >> pwallet->mapAddressBook[CNorvaneAddress(strAddress).Get()].name;
        } else if (strType == "purpose") {
            std::string strAddress;
            ssKey >> strAddress;
            ssValue >> pwallet->mapAddressBook[CNorvaneAddress(strAddress).Get()].purpose;
        } else if (strType == "tx") {
            return ReadTxRecord(pwallet, ssKey, ssValue, wss, strErr);
        } else if (strType == "acentry") {
            std::string strAccount;
            ssKey >> strAccount;
            uint64_t nNumber;
            ssKey >> nNumber;
            if (nNumber > nAccountingEntryNumber)
                nAccountingEntryNumber = nNumber;
            if (!wss.fUnorderedItems) {
                CAccountingEntry acentry;
                ssValue >> acentry;
                if (acentry.nOrderPos == -1)
                    wss.fUnorderedItems = true;
            }
        } else if (strType == "watchs") {
            CScript script;
            ssKey >> script;
            char fYes;
            ssValue >> fYes;
            if (fYes == '1')
                pwallet->LoadWatchOnly(script);
            // Watch-only scripts carry no birth time: a rescan must start at the beginning.
            pwallet->nTimeFirstKey = 1;
        } else if (strType == "key" || strType == "wkey") {
            return ReadPlainKey(pwallet, ssKey, ssValue, wss, strType, strErr);
        } else if (strType == "mkey") {
            unsigned int nID;
            ssKey >> nID;
            CMasterKey kMasterKey;
            ssValue >> kMasterKey;
            if (pwallet->mapMasterKeys.count(nID) != 0) {
                strErr = strprintf("Error reading wallet database: duplicate CMasterKey id %u", nID);
                return false;
            }
            // A master key that cannot be what the encryption wrote makes every passphrase look
            // wrong. It is kept (it is the only way to the keys, and a backup may still match
            // it), but the user hears that the record is damaged, not that the passphrase is.
            std::string strDamage;
            if (kMasterKey.vchCryptedKey.size() != 48)
                strDamage = strprintf("its encrypted key is %u bytes, not 48", (unsigned int)kMasterKey.vchCryptedKey.size());
            else if (kMasterKey.vchSalt.size() != 8)
                strDamage = strprintf("its salt is %u bytes, not 8", (unsigned int)kMasterKey.vchSalt.size());
            else if (kMasterKey.nDerivationMethod != 0)
                strDamage = strprintf("its derivation method %u is unknown", kMasterKey.nDerivationMethod);
            else if (kMasterKey.nDeriveIterations == 0)
                strDamage = "its number of derivation rounds is 0";
            if (!strDamage.empty()) {
                strErr = strprintf("Error reading wallet database: master key record %u is damaged: %s", nID, strDamage);
                wss.vMasterKeyDamage.push_back(strprintf("%u (%s)", nID, strDamage));
            }
            pwallet->mapMasterKeys[nID] = kMasterKey;
            if (pwallet->nMasterKeyMaxID < nID)
                pwallet->nMasterKeyMaxID = nID;
        } else if (strType == "ckey") {
            CPubKey vchPubKey;
            ssKey >> vchPubKey;
            std::vector<unsigned char> vchPrivKey;
            ssValue >> vchPrivKey;
            wss.nEncryptedKeys++;
            if (!pwallet->LoadCryptedKey(vchPubKey, vchPrivKey)) {
                strErr = "Error reading wallet database: LoadCryptedKey failed";
                return false;
            }
            wss.fEncryptedKeysSeen = true;
        } else if (strType == "keymeta") {
            CPubKey vchPubKey;
            ssKey >> vchPubKey;
            CKeyMetadata keyMeta;
            ssValue >> keyMeta;
            wss.nKeysWithMetadata++;
            pwallet->LoadKeyMetadata(vchPubKey, keyMeta);
            // A key of unknown age may be older than every dated one: the rescan must start at
            // the beginning, whatever order the records come in.
            if (keyMeta.nCreateTime == 0)
                pwallet->nTimeFirstKey = 1;
        } else if (strType == "defaultkey") {
            ssValue >> pwallet->vchDefaultKey;
        } else if (strType == "pool") {
            int64_t nIndex;
            ssKey >> nIndex;
            CKeyPool keypool;
            ssValue >> keypool;
            pwallet->setKeyPool.insert(nIndex);
            // The pool entry's time stands in until the key's own metadata is read.
            const CKeyID keyid = keypool.vchPubKey.GetID();
            wss.vPool.emplace_back(nIndex, keyid);
            if (pwallet->mapKeyMetadata.count(keyid) == 0)
                pwallet->mapKeyMetadata[keyid] = CKeyMetadata(keypool.nTime);
        } else if (strType == "version") {
            ssValue >> wss.nFileVersion;
            if (wss.nFileVersion == 10300)
                wss.nFileVersion = 300;
        } else if (strType == "cscript") {
            uint160 hash;
            ssKey >> hash;
            CScript script;
            ssValue >> script;
            if (!pwallet->LoadCScript(script)) {
                strErr = "Error reading wallet database: LoadCScript failed";
                return false;
            }
        } else if (strType == "orderposnext") {
            ssValue >> pwallet->nOrderPosNext;
        } else if (strType == "stakeSplitThreshold") {
            ssValue >> pwallet->nStakeSplitThreshold;
        } else if (strType == "spreadpay") {
            unsigned int nIndex;
            ssKey >> nIndex;
            std::pair<std::string, int> entry;
            ssValue >> entry;
            if (CNorvaneAddress(entry.first).IsValid())
                pwallet->vSpreadpay.push_back(entry);
        } else if (strType == "spsettingsv2") {
            std::pair<bool, std::pair<bool, int>> settings;
            ssValue >> settings;
            pwallet->fSpreadpayStake = settings.first;
            pwallet->fSpreadpayMasternodeReward = settings.second.first;
            pwallet->nLastSpreadpayHeight = settings.second.second;
        } else if (strType == "spdisabled") {
            std::string strAddress;
            ssValue >> strAddress;
            pwallet->vDisabledAddresses.push_back(strAddress);
        } else if (strType == "autocombinesettings") {
            std::pair<bool, std::pair<int64_t, int>> settings;
            ssValue >> settings;
            pwallet->fCombineDust = settings.first;
            pwallet->nAutoCombineThreshold = settings.second.first;
            pwallet->nAutoCombineTime = settings.second.second;
        } else if (strType == "destdata") {
            std::string strAddress;
            std::string strKey;
            std::string strValue;
            ssKey >> strAddress;
            ssKey >> strKey;
            ssValue >> strValue;
            if (!pwallet->LoadDestData(CNorvaneAddress(strAddress).Get(), strKey, strValue)) {
                strErr = "Error reading wallet database: LoadDestData failed";
                return false;
            }
        }
        // Other types ("acc", "minversion", "bestblock", and those of later versions) are not
        // part of the wallet's state.
    } catch (const std::exception& e) {
        strErr = e.what();
        return false;
    } catch (...) {
        return false;
    }
    return true;
}

namespace {
std::vector<std::string> vLastLoadMasterKeyDamage;
} // namespace

std::string GetLastLoadMasterKeyDamage()
{
    if (vLastLoadMasterKeyDamage.empty())
        return std::string();
    std::string str;
    for (const std::string& strRecord : vLastLoadMasterKeyDamage)
        str += (str.empty() ? "" : ", ") + strRecord;
    return str;
}

bool CWallet::SetAsideCryptedKeys(const std::vector<CPubKey>& vPubKeys)
{
    // Called by the key store's unlock, which CWallet::Unlock runs under cs_wallet, with the key
    // store's lock held: taking cs_wallet here would be against the lock order.
    for (const CPubKey& vchPubKey : vPubKeys)
        mapKeyMetadata.erase(vchPubKey.GetID());
    if (!fFileBacked)
        return true;
    const std::set<CPubKey> setAside(vPubKeys.begin(), vPubKeys.end());
    CWalletDB walletdb(strWalletFile);
    bool fOk = true;
    for (const CPubKey& vchPubKey : vPubKeys) {
        fOk = walletdb.Erase(std::make_pair(std::string("ckey"), vchPubKey)) && fOk;
        walletdb.Erase(std::make_pair(std::string("keymeta"), vchPubKey));
    }
    // A pool entry of a key set aside would hand out an address whose payments nothing can spend.
    for (auto it = setKeyPool.begin(); it != setKeyPool.end();) {
        CKeyPool keypool;
        if (walletdb.ReadPool(*it, keypool) && setAside.count(keypool.vchPubKey)) {
            walletdb.ErasePool(*it);
            it = setKeyPool.erase(it);
        } else {
            ++it;
        }
    }
    nWalletDBUpdated++;
    const std::string strMessage = strprintf(
        _("Warning: %u encrypted keys of the wallet did not decrypt to their public keys and were set aside (see "
          "debug.log for their public keys); the wallet holds every other key. The damaged file is kept as the "
          "salvage's backup (wallet.*.bak)."),
        (unsigned int)vPubKeys.size());
    LogPrintf("%s\n", strMessage);
    strMiscWarning = strMessage;
    return fOk;
}

WalletLoadResult CWalletDB::LoadWallet(CWallet* pwallet)
{
    pwallet->vchDefaultKey = CPubKey();
    CWalletScanState wss;
    bool fNoncriticalErrors = false;
    WalletLoadResult result = WALLET_LOAD_OK;

    try {
        LOCK(pwallet->cs_wallet);
        int nMinVersion = 0;
        if (Read(std::string("minversion"), nMinVersion)) {
            if (nMinVersion > WALLET_FILE_VERSION)
                return WALLET_LOAD_TOO_NEW;
            pwallet->nWalletVersion = nMinVersion;
            if (pwallet->nWalletMaxVersion < nMinVersion)
                pwallet->nWalletMaxVersion = nMinVersion;
        }

        Dbc* pcursor = GetCursor();
        if (!pcursor) {
            LogPrintf("Error getting wallet database cursor\n");
            return WALLET_LOAD_CORRUPT;
        }
        CCursorCloser closer(pcursor);

        while (true) {
            CDataStream ssKey(SER_DISK, WALLET_FILE_VERSION);
            CDataStream ssValue(SER_DISK, WALLET_FILE_VERSION);
            const int ret = ReadAtCursor(pcursor, ssKey, ssValue);
            if (ret == DB_NOTFOUND)
                break;
            if (ret != 0) {
                LogPrintf("Error reading next record from wallet database\n");
                return WALLET_LOAD_CORRUPT;
            }

            // A bad key record fails the load; the scan goes on so that every error is logged.
            std::string strType;
            std::string strErr;
            if (!ReadKeyValue(pwallet, ssKey, ssValue, wss, strType, strErr)) {
                if (IsKeyType(strType)) {
                    result = WALLET_LOAD_CORRUPT;
                } else {
                    fNoncriticalErrors = true;
                    // The chain holds the transaction: a rescan finds it again.
                    if (strType == "tx")
                        SoftSetBoolArg("-rescan", true);
                }
            }
            if (!strErr.empty())
                LogPrintf("%s\n", strErr);
        }
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (...) {
        result = WALLET_LOAD_CORRUPT;
    }

    vLastLoadMasterKeyDamage = wss.vMasterKeyDamage;
    if (fNoncriticalErrors && result == WALLET_LOAD_OK)
        result = WALLET_LOAD_NONCRITICAL_ERROR;
    if (result != WALLET_LOAD_OK)
        return result;

    LogPrintf("nFileVersion = %d\n", wss.nFileVersion);
    LogPrintf("Keys: %u plaintext, %u encrypted, %u w/ metadata, %u total\n", wss.nPlaintextKeys,
              wss.nEncryptedKeys, wss.nKeysWithMetadata, wss.nPlaintextKeys + wss.nEncryptedKeys);

    // A key without metadata has no known birth time.
    if (wss.nPlaintextKeys + wss.nEncryptedKeys != wss.nKeysWithMetadata)
        pwallet->nTimeFirstKey = 1;

    for (const uint256& hash : wss.vTxToRewrite) {
        std::map<uint256, CWalletTx>::const_iterator mi = pwallet->mapWallet.find(hash);
        if (mi != pwallet->mapWallet.end())
            WriteTx(hash, mi->second);
    }

    // Encrypted files of these versions still hold unencrypted pool keys.
    if (wss.fEncryptedKeysSeen && (wss.nFileVersion == 40000 || wss.nFileVersion == 50000))
        return WALLET_LOAD_NEED_REWRITE;

    // A pool entry naming a key the wallet does not hold (its bytes damaged where the database's
    // checks cannot see) would fail every new address and every key dump: it is dropped, and the
    // pool is topped up with new keys as usual.
    {
        LOCK(pwallet->cs_wallet);
        for (const std::pair<int64_t, CKeyID>& entry : wss.vPool) {
            if (pwallet->HaveKey(entry.second))
                continue;
            LogPrintf("Key pool entry %d names a key this wallet does not hold: dropped\n", entry.first);
            pwallet->setKeyPool.erase(entry.first);
            ErasePool(entry.first);
        }
    }

    if (wss.nFileVersion < WALLET_FILE_VERSION)
        Write(std::string("version"), WALLET_FILE_VERSION);

    if (wss.fUnorderedItems) {
        LOCK(pwallet->cs_wallet);
        result = ReorderTransactions(pwallet->mapWallet, pwallet->nOrderPosNext);
        pwallet->MarkTxOrderChanged();
    }
    return result;
}

//
// Recovery, backup, the rewrite after encryption and the flush thread
//

namespace {
CWalletRecoverReport recoverReportLast;
} // namespace

const CWalletRecoverReport& GetLastRecoverReport() { return recoverReportLast; }

bool CheckWalletFileUsable(const boost::filesystem::path& pathDir, const std::string& strWalletFile,
                           std::string& strError)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    const fs::path pathWallet = pathDir / strWalletFile;
    const fs::file_status status = fs::status(pathWallet, ec);
    if (fs::is_directory(status)) {
        strError = strprintf(_("%s is a directory, not a wallet file. Move it out of the data directory "
                               "(or put the wallet file there in its place) and start again."),
                             pathWallet.string());
        return false;
    }
    if (fs::exists(status)) {
        const int fd = ::open(pathWallet.string().c_str(), O_RDWR);
        if (fd < 0) {
            strError = strprintf(_("Cannot open the wallet file %s: %s. Give the user running the program read "
                                   "and write access to it and start again."),
                                 pathWallet.string(), std::strerror(errno));
            return false;
        }
        ::close(fd);
        return true;
    }
    // Missing: a set-aside file of a failed salvage is the user's wallet, not a reason for a new one.
    for (fs::directory_iterator it(pathDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.size() > 11 && strName.compare(0, 7, "wallet.") == 0 &&
            strName.compare(strName.size() - 4, 4, ".bak") == 0 &&
            strName.find_first_not_of("0123456789", 7) == strName.size() - 4) {
            strError = strprintf(_("There is no %s, but %s holds the wallet set aside by a failed salvage. Rename "
                                   "it to %s and start with -salvagewallet to recover its keys, or restore %s from "
                                   "a backup; to start a new, empty wallet instead, move %s out of the data "
                                   "directory."),
                                 strWalletFile, it->path().string(), strWalletFile, strWalletFile, strName);
            return false;
        }
    }
    return true;
}

std::string CWalletRecoverReport::ToString() const
{
    if (!strError.empty())
        return strError;
    std::string str = strprintf("%u keys and %u transactions recovered (%u of %u records read)", nKeys,
                                nTransactions, nWritten, nRead);
    if (nUnreadable)
        str += strprintf("; %u records that could not be read were left out", nUnreadable);
    if (nPoolDropped)
        str += strprintf("; %u key-pool entries whose keys were lost were left out", nPoolDropped);
    if (!fComplete)
        str += "; the file was damaged, so records may be missing";
    return str;
}

namespace {

/**
 * After a salvage that gave nothing usable: the new file goes, so that no start uses a file
 * that would not load; the damaged one stays under its backup name.
 */
void DiscardSalvagedCopy(CDBEnv& dbenv, const std::string& strFilename)
{
    namespace fs = boost::filesystem;
    dbenv.CloseDb(strFilename);
    dbenv.mapFileUseCount.erase(strFilename);
    const fs::path pathFile = dbenv.Directory() / strFilename;
    boost::system::error_code ec;
    if (fs::exists(pathFile, ec) && dbenv.dbEnvHandle->dbremove(nullptr, strFilename.c_str(), nullptr, DB_AUTO_COMMIT) != 0)
        fs::remove(pathFile, ec);
    if (fs::exists(pathFile, ec))
        LogPrintf("CWalletDB::Recover : can't remove the salvaged %s\n", strFilename);
}

/** Loads the new file into a wallet of its own, as the start will: true when it would load. */
bool SalvagedFileLoads(CDBEnv& dbenv, const std::string& strFilename)
{
    WalletLoadResult nLoad = WALLET_LOAD_FAIL;
    try {
        CWallet walletTrial;
        CWalletDB walletdb(strFilename, "r+");
        nLoad = walletdb.LoadWallet(&walletTrial);
    } catch (const std::exception& e) {
        LogPrintf("CWalletDB::Recover : %s\n", e.what());
    }
    // The file stands alone again for the verification that follows.
    dbenv.CloseDb(strFilename);
    dbenv.CheckpointLSN(strFilename);
    dbenv.mapFileUseCount.erase(strFilename);
    LogPrintf("CWalletDB::Recover : the salvaged %s %s (load result %d)\n", strFilename,
              (nLoad == WALLET_LOAD_OK || nLoad == WALLET_LOAD_NONCRITICAL_ERROR) ? "loads" : "does not load", (int)nLoad);
    return nLoad == WALLET_LOAD_OK || nLoad == WALLET_LOAD_NONCRITICAL_ERROR;
}

} // namespace

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFilename, bool fOnlyKeys)
{
    namespace fs = boost::filesystem;
    // The damaged file is kept under a new name; the records that can be read go into a new file.
    recoverReportLast = CWalletRecoverReport();
    int64_t now = GetTime();
    std::string strNewFilename = strprintf("wallet.%d.bak", now);

    int result = dbenv.dbEnvHandle->dbrename(nullptr, strFilename.c_str(), nullptr, strNewFilename.c_str(), DB_AUTO_COMMIT);
    if (result != 0) {
        // The environment cannot rename a file whose first page it cannot read; the file system can.
        boost::system::error_code ec;
        fs::rename(dbenv.Directory() / strFilename, dbenv.Directory() / strNewFilename, ec);
        if (ec) {
            LogPrintf("Failed to rename %s to %s\n", strFilename, strNewFilename);
            recoverReportLast.strError = strprintf("%s could not be set aside as %s (%s)", strFilename, strNewFilename,
                                                   ec.message());
            return false;
        }
    }
    LogPrintf("Renamed %s to %s\n", strFilename, strNewFilename);
    recoverReportLast.strBackup = strNewFilename;

    // The walk of the tree gives exactly the live records of the pages it can reach. Only when
    // it finds damage do the other readings follow: the leaf pages read directly (the live
    // records of every leaf page that is whole), then the aggressive pass, which reads every
    // page: it finds what is left of damaged pages, but also stale copies left in free space by
    // records since overwritten or erased, and pairs made of bytes that were never a record.
    // Their records come after the walk's, so that a record the walk read wins over any copy.
    std::vector<CDBEnv::KeyValPair> salvagedData;
    const bool fComplete = dbenv.Salvage(strNewFilename, false, salvagedData, true);
    const size_t nFromTree = salvagedData.size();
    if (!fComplete) {
        // The leaf pages read past the library, which gives nothing of a file whose first page
        // or whose records' metadata is damaged; then the aggressive pass.
        ReadLeafPageRecordsOfFile(dbenv.Directory() / strNewFilename, salvagedData);
        dbenv.Salvage(strNewFilename, true, salvagedData);
    }
    recoverReportLast.fComplete = fComplete;
    recoverReportLast.nRead = salvagedData.size();
    if (salvagedData.empty()) {
        LogPrintf("Salvage(aggressive) found no records in %s.\n", strNewFilename);
        recoverReportLast.strError = strprintf("no record of %s could be read", strFilename);
        return false;
    }
    LogPrintf("Salvage(aggressive) found %u records\n", salvagedData.size());

    // A wallet that was ever encrypted holds no plain key: one the aggressive pass found is a
    // stale copy from before the encryption, which must not come back.
    bool fEncrypted = false;
    for (const CDBEnv::KeyValPair& row : salvagedData) {
        try {
            CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
            std::string strType;
            ssKey >> strType;
            fEncrypted = fEncrypted || strType == "mkey" || strType == "ckey";
        } catch (const std::exception&) {
        }
    }

    std::unique_ptr<Db> pdbCopy(new Db(dbenv.dbEnvHandle.get(), 0));
    int ret = pdbCopy->open(nullptr, strFilename.c_str(), "main", DB_BTREE, DB_CREATE, S_IRUSR | S_IWUSR);
    if (ret > 0) {
        LogPrintf("Cannot create database file %s\n", strFilename);
        pdbCopy->close(0);
        recoverReportLast.strError = strprintf("a new %s could not be created", strFilename);
        DiscardSalvagedCopy(dbenv, strFilename);
        return false;
    }

    // Every record is tried in a wallet of its own, so that only records a load would accept
    // are kept: a record the salvage made up out of damaged bytes (a key without its value, a
    // transaction whose hash does not match) would make the new file refuse to load.
    bool fSuccess = true;
    CWallet dummyWallet;
    CWalletScanState wss;
    DbTxn* ptxn = dbenv.BeginTxn();
    // The keys kept, and only then the pool: a pool entry naming a key that was lost (or did not
    // read) would hand out an address whose payments the wallet could never spend.
    std::set<CPubKey> setKeysKept;
    for (int nPass = 0; nPass < 2; nPass++) {
        for (size_t nRow = 0; nRow < salvagedData.size(); nRow++) {
            CDBEnv::KeyValPair& row = salvagedData[nRow];
            std::string strType;
            try {
                CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
                ssKey >> strType;
                if ((strType == "pool") != (nPass == 1))
                    continue;
                if (fEncrypted && (strType == "key" || strType == "wkey")) {
                    if (nRow >= nFromTree)
                        continue;
                }
                if (strType == "pool") {
                    CDataStream ssValue(row.second, SER_DISK, CLIENT_VERSION);
                    CKeyPool keypool;
                    ssValue >> keypool;
                    if (!setKeysKept.count(keypool.vchPubKey)) {
                        recoverReportLast.nPoolDropped++;
                        continue;
                    }
                }
            } catch (const std::exception&) {
                if (nPass == 1)
                    continue;
                strType.clear();
            }
            if (fOnlyKeys && !IsKeyType(strType))
                continue;
            // Only the records this wallet reads: a type it does not know is most likely a pair made
            // of a value and the next record's key.
            bool fReadOK = IsWalletRecordType(strType) && !row.second.empty();
            std::string strErr;
            if (fReadOK) {
                CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
                CDataStream ssValue(row.second, SER_DISK, CLIENT_VERSION);
                LOCK(dummyWallet.cs_wallet);
                fReadOK = ReadKeyValue(&dummyWallet, ssKey, ssValue, wss, strType, strErr);
            }
            if (!fReadOK) {
                // A type this wallet does not know is bytes of some record, perhaps of a key's
                // secret: only a known type's name is written out.
                LogPrintf("WARNING: CWalletDB::Recover skipping %s: %s\n",
                          IsWalletRecordType(strType) ? strType : "a record of no known type", strErr);
                recoverReportLast.nUnreadable++;
                continue;
            }
            Dbt datKey(row.first.data(), row.first.size());
            Dbt datValue(row.second.data(), row.second.size());
            int ret2 = pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE);
            if (ret2 != 0) {
                // A repeat of a key already written (the salvage may read a record twice) is no loss.
                if (ret2 != DB_KEYEXIST)
                    fSuccess = false;
                continue;
            }
            recoverReportLast.nWritten++;
            if (strType == "key" || strType == "wkey" || strType == "ckey") {
                recoverReportLast.nKeys++;
                try {
                    CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
                    std::string strTypeAgain;
                    CPubKey pubkey;
                    ssKey >> strTypeAgain >> pubkey;
                    setKeysKept.insert(pubkey);
                } catch (const std::exception&) {
                }
            } else if (strType == "tx") {
                recoverReportLast.nTransactions++;
            }
        }
    }
    if (ptxn && ptxn->commit(0) != 0)
        fSuccess = false;
    pdbCopy->close(0);
    pdbCopy.reset();

    LogPrintf("CWalletDB::Recover : %s%s\n", recoverReportLast.ToString(), fSuccess ? "" : "; a record could not be written");
    if (!fSuccess || recoverReportLast.nWritten == 0 || !SalvagedFileLoads(dbenv, strFilename)) {
        recoverReportLast.strError =
            !fSuccess ? strprintf("the records of %s could not be written into a new file", strFilename)
                      : recoverReportLast.nWritten == 0
                            ? strprintf("no record of %s could be read as a wallet record", strFilename)
                            : strprintf("the %s records that could be read do not make a wallet that loads",
                                        fOnlyKeys ? "key" : "wallet");
        DiscardSalvagedCopy(dbenv, strFilename);
        return false;
    }
    return true;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFilename)
{
    return CWalletDB::Recover(dbenv, strFilename, false);
}

namespace {

namespace fs = boost::filesystem;

/**
 * Copies the wallet file to the destination as the user named it. Both paths are resolved
 * through links and dots first, so that no spelling of the wallet file itself (or a hard link
 * to it) can make the copy truncate its own source.
 */
bool CopyWalletFile(const fs::path& pathWallet, const std::string& strWalletFile, const std::string& strDest,
                    std::string& strErr)
{
    boost::system::error_code ec;
    strErr.clear();
    if (strDest.empty()) {
        strErr = "no destination was given";
        LogPrintf("error copying wallet.dat: %s\n", strErr);
        return false;
    }
    fs::path pathDest = fs::absolute(fs::path(strDest));
    if (fs::is_directory(pathDest, ec))
        pathDest /= strWalletFile;
    if (IsNodeOwnFile(pathDest, strWalletFile)) {
        strErr = "the destination is one of the node's own files";
        LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string(), strErr);
        return false;
    }

    fs::path pathSrc = fs::canonical(pathWallet, ec);
    if (ec)
        strErr = strprintf("the wallet file could not be read (%s)", ec.message());
    fs::path pathTarget;
    if (strErr.empty()) {
        pathTarget = fs::weakly_canonical(pathDest, ec);
        if (ec)
            strErr = CopyErrorText(ec.value(), pathDest.parent_path());
    }
    if (strErr.empty() && (pathTarget == pathSrc || (fs::exists(pathTarget, ec) && fs::equivalent(pathSrc, pathTarget, ec))))
        strErr = "the destination is the wallet file itself";
    if (strErr.empty() && fs::is_directory(pathTarget, ec))
        strErr = std::strerror(EISDIR);

    if (strErr.empty()) {
        // Beside the destination, so that the rename below stays on one file system.
        const fs::path pathTmp =
            pathTarget.parent_path() / fs::unique_path(pathTarget.filename().string() + ".tmp-%%%%-%%%%-%%%%");
        if (CopyToNewFile(pathSrc, pathTmp, "the wallet file", true, strErr)) {
            if (::rename(pathTmp.string().c_str(), pathTarget.string().c_str()) == 0) {
                LogPrintf("copied wallet.dat to %s\n", pathTarget.string());
                return true;
            }
            strErr = CopyErrorText(errno, pathTarget.parent_path());
        }
        fs::remove(pathTmp, ec);
    }
    LogPrintf("error copying wallet.dat to %s - %s\n", pathTarget.empty() ? pathDest.string() : pathTarget.string(),
              strErr);
    return false;
}

/** The marker, beside the wallet file, that a rewrite after encryption is still owed. */
fs::path RewritePendingMarker(const std::string& strWalletFile)
{
    return fs::path(bitdb.GetEnvDir()) / (strWalletFile + ".rewrite-pending");
}

} // namespace

void TellWalletFileFailure(const std::string& strMessage)
{
    static CCriticalSection cs_told;
    static std::string strTold;
    {
        LOCK(cs_told);
        if (strMessage.empty()) {
            if (!strTold.empty() && strMiscWarning == strTold)
                strMiscWarning.clear();
            strTold.clear();
        } else {
            strMiscWarning = strTold = strMessage;
        }
    }
    if (!strMessage.empty())
        uiInterface.ThreadSafeMessageBox(strMessage, "", CClientUIInterface::STYLE_WARNING & ~CClientUIInterface::STYLE_MODAL);
    uiInterface.NotifyWarningsChanged();
}

bool BackupWallet(const CWallet& wallet, const std::string& strDest, std::string& strError)
{
    if (!wallet.fFileBacked) {
        strError = "the wallet has no file";
        return false;
    }
    const std::string& strFile = wallet.strWalletFile;
    while (true) {
        {
            LOCK(bitdb.cs_db);
            auto mi = bitdb.mapFileUseCount.find(strFile);
            if (mi == bitdb.mapFileUseCount.end() || mi->second == 0) {
                // The file then holds every committed record without the logs.
                bitdb.CloseDb(strFile);
                std::string strCheckpoint;
                const bool fFlushed = bitdb.CheckpointLSN(strFile, &strCheckpoint);
                bitdb.mapFileUseCount.erase(strFile);
                // Without the checkpoint the file lacks records that only the logs hold: a copy
                // of it would silently miss them.
                if (!fFlushed) {
                    strError = strprintf("the wallet file could not be brought up to date before the copy (%s)",
                                         strCheckpoint);
                    LogPrintf("error copying wallet.dat: %s\n", strError);
                    return false;
                }
                return CopyWalletFile(GetDataDir() / strFile, strFile, strDest, strError);
            }
        }
        MilliSleep(100);
    }
}

bool BackupWallet(const CWallet& wallet, const std::string& strDest)
{
    std::string strError;
    return BackupWallet(wallet, strDest, strError);
}

fs::path MakeWalletStartupBackup(const fs::path& pathSource, const fs::path& pathBackups, const std::string& strWalletName,
                                 int64_t nTime, std::string& strError)
{
    const std::string strBase = (pathBackups / strWalletName).string() + DateTimeStrFormat(".%Y-%m-%d-%H-%M", nTime);
    boost::system::error_code ec;
    // Starts within one minute share the name; a later one never replaces an earlier backup,
    // which may be the only copy of the wallet as it was before some change.
    fs::path pathBackup = strBase;
    for (int n = 2; fs::exists(fs::symlink_status(pathBackup, ec)) && n <= 1000; n++)
        pathBackup = strprintf("%s-%d", strBase, n);
    fs::copy_file(pathSource, pathBackup, fs::copy_option::fail_if_exists, ec);
    if (ec) {
        strError = ec.message();
        return fs::path();
    }
    return pathBackup;
}

bool IsNodeOwnFile(const fs::path& path, const std::string& strWalletFile)
{
    if (path.empty())
        return true;
    boost::system::error_code ec;
    const fs::path pathFull = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec)
        return true;
    const fs::path pathNet = fs::weakly_canonical(GetDataDir(), ec);
    if (ec)
        return true;

    std::vector<fs::path> vFiles;
    for (const char* pszName : {"peers.dat", "fee_estimates.dat", "mncache.dat", "mnpayments.dat", "budget.dat",
                                "debug.log", "db.log", ".lock", "tolva.conf", "masternode.conf", "tolvad.pid"})
        vFiles.push_back(pathNet / pszName);
    if (!strWalletFile.empty())
        vFiles.push_back(pathNet / strWalletFile);
    // The configuration file lies above the network's directory, and each name can be moved.
    vFiles.push_back(GetConfigFile());
    vFiles.push_back(GetMasternodeConfigFile());
    vFiles.push_back(GetPidFile());

    const bool fExists = fs::exists(pathFull, ec);
    for (const fs::path& pathFile : vFiles) {
        const fs::path pathOwn = fs::weakly_canonical(fs::absolute(pathFile), ec);
        if (ec)
            continue;
        if (pathOwn == pathFull)
            return true;
        // A hard link is the same file under another name.
        if (fExists && fs::exists(pathOwn, ec) && fs::equivalent(pathOwn, pathFull, ec))
            return true;
    }
    for (const char* pszDir : {"blocks", "chainstate", "database"}) {
        const fs::path pathDir = pathNet / pszDir;
        for (fs::path p = pathFull; !p.empty() && p != p.root_path(); p = p.parent_path()) {
            if (p == pathDir)
                return true;
        }
    }
    return false;
}

bool MarkWalletRewritePending(const std::string& strWalletFile)
{
    if (bitdb.IsMock())
        return true;
    NoteWalletFileOpForTest();
    const fs::path pathMarker = RewritePendingMarker(strWalletFile);
    const int fd = ::open(pathMarker.string().c_str(), O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        LogPrintf("MarkWalletRewritePending : can't create %s: %s\n", pathMarker.string(), std::strerror(errno));
        return false;
    }
    // On disk, with its directory entry, before anything it guards is committed.
    bool fOk = ::fsync(fd) == 0;
    fOk = (::close(fd) == 0) && fOk;
    const int fdDir = ::open(pathMarker.parent_path().string().c_str(), O_RDONLY | O_DIRECTORY);
    if (fdDir >= 0) {
        fOk = (::fsync(fdDir) == 0) && fOk;
        ::close(fdDir);
    } else {
        fOk = false;
    }
    if (!fOk)
        LogPrintf("MarkWalletRewritePending : can't make %s durable: %s\n", pathMarker.string(), std::strerror(errno));
    return fOk;
}

void ClearWalletRewritePending(const std::string& strWalletFile)
{
    if (bitdb.IsMock())
        return;
    NoteWalletFileOpForTest();
    boost::system::error_code ec;
    fs::remove(RewritePendingMarker(strWalletFile), ec);
}

namespace {

/**
 * Calls fn(bytes, size) on the file's bytes in windows of about a megabyte, each starting with
 * the last nOverlap bytes of the one before, so that nothing of up to nOverlap + 1 bytes is
 * missed at a window's edge. The buffer is wiped afterwards: it may hold secrets.
 */
template <typename F>
bool ForEachFileWindow(const fs::path& path, size_t nOverlap, F fn)
{
    FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file)
        return false;
    std::vector<unsigned char> vBuf((1 << 20) + nOverlap);
    size_t nHave = 0;
    while (true) {
        const size_t nRead = std::fread(vBuf.data() + nHave, 1, vBuf.size() - nHave, file);
        nHave += nRead;
        fn(vBuf.data(), nHave);
        if (nRead == 0)
            break;
        const size_t nKeep = std::min(nOverlap, nHave);
        std::memmove(vBuf.data(), vBuf.data() + nHave - nKeep, nKeep);
        nHave = nKeep;
    }
    const bool fOk = !std::ferror(file);
    std::fclose(file);
    OPENSSL_cleanse(vBuf.data(), vBuf.size());
    return fOk;
}

const size_t SECRET_SIZE = 32;

/**
 * The 32-byte secrets of the private key encodings (compressed and not) anywhere in the file.
 * Only a whole encoding counts, whose public key at its end is the secret's: bytes after a
 * header alone may be anything (a header can survive in a page whose record was since replaced).
 */
void CollectEncodedSecrets(const fs::path& path, std::vector<CKeyingMaterial>& vSecrets)
{
    struct Form {
        std::vector<unsigned char> vchHead;
        size_t nSize;
        bool fCompressed;
    };
    static const Form FORMS[] = {{{0x30, 0x81, 0xD3, 0x02, 0x01, 0x01, 0x04, 0x20}, 214, true},
                                 {{0x30, 0x82, 0x01, 0x13, 0x02, 0x01, 0x01, 0x04, 0x20}, 279, false}};
    ForEachFileWindow(path, 279, [&](const unsigned char* p, size_t n) {
        for (size_t i = 0; i + 214 <= n; i++) {
            for (const Form& form : FORMS) {
                if (i + form.nSize > n || std::memcmp(p + i, form.vchHead.data(), form.vchHead.size()) != 0)
                    continue;
                const unsigned char* pSecret = p + i + form.vchHead.size();
                if (!CKey::Check(pSecret))
                    continue;
                CKey key;
                key.SetFromBytes(pSecret, pSecret + SECRET_SIZE, form.fCompressed);
                const CPubKey pubkey = key.GetPubKey();
                if (pubkey.size() <= form.nSize &&
                    std::equal(pubkey.begin(), pubkey.end(), p + i + form.nSize - pubkey.size()))
                    vSecrets.emplace_back(pSecret, pSecret + SECRET_SIZE);
            }
        }
    });
}

/** The directories under the data directory where the wallet layer never writes; they can be large. */
bool IsChainDirectory(const fs::path& pathDir, const fs::path& path)
{
    return path.parent_path() == pathDir &&
           (path.filename() == "blocks" || path.filename() == "chainstate" || path.filename() == "sporks");
}

/**
 * The files under the directory that hold any of the secrets' bytes, leaving out the chain's
 * directories. Backups not newer than nOldestBackup were made of a wallet that was not encrypted
 * yet: they hold its keys by nature and are only named in the log.
 */
std::vector<fs::path> FilesHoldingSecrets(const fs::path& pathDir, const std::vector<CKeyingMaterial>& vSecrets,
                                          std::time_t nOldestBackup)
{
    std::vector<fs::path> vFound;
    if (vSecrets.empty())
        return vFound;
    std::set<uint64_t> setPrefixes;
    for (const CKeyingMaterial& secret : vSecrets) {
        uint64_t nPrefix = 0;
        std::memcpy(&nPrefix, secret.data(), sizeof(nPrefix));
        setPrefixes.insert(nPrefix);
    }
    boost::system::error_code ec;
    for (fs::recursive_directory_iterator it(pathDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (fs::is_directory(it->path(), ec)) {
            if (IsChainDirectory(pathDir, it->path()))
                it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(it->path(), ec))
            continue;
        const bool fOldBackup = it->path().parent_path() == pathDir / "backups" &&
                                fs::last_write_time(it->path(), ec) <= nOldestBackup;
        bool fHolds = false;
        ForEachFileWindow(it->path(), SECRET_SIZE, [&](const unsigned char* p, size_t n) {
            for (size_t i = 0; !fHolds && i + SECRET_SIZE <= n; i++) {
                uint64_t nPrefix = 0;
                std::memcpy(&nPrefix, p + i, sizeof(nPrefix));
                if (!setPrefixes.count(nPrefix))
                    continue;
                for (const CKeyingMaterial& secret : vSecrets) {
                    if (std::memcmp(secret.data(), p + i, SECRET_SIZE) == 0) {
                        fHolds = true;
                        break;
                    }
                }
            }
        });
        if (!fHolds)
            continue;
        if (fOldBackup)
            LogPrintf("The backup %s was made before the wallet was encrypted and holds its keys unencrypted\n",
                      it->path().string());
        else
            vFound.push_back(it->path());
    }
    return vFound;
}

/** Looks the "mkey" records up with a handle that it leaves open in the environment. */
bool WalletFileHasMasterKeyRecord(const std::string& strWalletFile)
{
    try {
        CDB db(strWalletFile, "r");
        Dbc* pcursor = db.GetCursor();
        if (!pcursor)
            return false;
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey << std::string("mkey");
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        const std::string strPrefix(ssKey.begin(), ssKey.end());
        const int ret = db.ReadAtCursor(pcursor, ssKey, ssValue, DB_SET_RANGE);
        pcursor->close();
        return ret == 0 && ssKey.size() >= strPrefix.size() &&
               std::string(ssKey.begin(), ssKey.begin() + strPrefix.size()) == strPrefix;
    } catch (const std::exception& e) {
        LogPrintf("WalletFileHasMasterKey : %s\n", e.what());
        return false;
    }
}

/** Whether the wallet file holds a master key record: its keys were encrypted and committed. */
bool WalletFileHasMasterKey(const std::string& strWalletFile)
{
    bool fFound = WalletFileHasMasterKeyRecord(strWalletFile);
    // Start-up verifies the file next, which needs it closed and standing alone.
    LOCK(bitdb.cs_db);
    if (bitdb.mapFileUseCount.count(strWalletFile) && bitdb.mapFileUseCount[strWalletFile] == 0) {
        bitdb.CloseDb(strWalletFile);
        bitdb.CheckpointLSN(strWalletFile);
        bitdb.mapFileUseCount.erase(strWalletFile);
    }
    return fFound;
}

} // namespace

bool RewriteWalletAfterEncryption(const std::string& strWalletFile, const std::vector<CKeyingMaterial>& vSecretsKnown)
{
    // Marked first, so that a crash during the rewrite also leaves it owed.
    MarkWalletRewritePending(strWalletFile);
    if (bitdb.IsMock())
        return CDB::Rewrite(strWalletFile);

    const fs::path pathDir = bitdb.Directory();
    boost::system::error_code ec;
    const std::time_t nMarked = fs::last_write_time(RewritePendingMarker(strWalletFile), ec);

    // The old secrets: those the caller still has, and every key encoding left in the old file
    // and the logs (all the next start has after a crash).
    std::vector<CKeyingMaterial> vSecrets = vSecretsKnown;
    {
        LOCK(bitdb.cs_db);
        if (bitdb.mapFileUseCount.count(strWalletFile) == 0 || bitdb.mapFileUseCount[strWalletFile] == 0) {
            bitdb.CloseDb(strWalletFile);
            bitdb.CheckpointLSN(strWalletFile);
        }
        CollectEncodedSecrets(pathDir / strWalletFile, vSecrets);
        CollectEncodedSecrets(pathDir / (strWalletFile + ".rewrite-orig"), vSecrets);
        for (fs::directory_iterator it(pathDir / CDBEnv::LogDirName(), ec), end; !ec && it != end; it.increment(ec))
            CollectEncodedSecrets(it->path(), vSecrets);
        // The backups made before the encryption hold the old keys too. After a crash that
        // followed a finished copy, the file and the logs hold none any more: without these the
        // check would know no secret, and the backups that hold the keys unencrypted would go
        // unnamed.
        for (fs::directory_iterator it(pathDir / "backups", ec), end; !ec && it != end; it.increment(ec)) {
            boost::system::error_code ecFile;
            if (fs::is_regular_file(it->path(), ecFile) && fs::last_write_time(it->path(), ecFile) <= nMarked && !ecFile)
                CollectEncodedSecrets(it->path(), vSecrets);
        }
    }

    std::sort(vSecrets.begin(), vSecrets.end());
    vSecrets.erase(std::unique(vSecrets.begin(), vSecrets.end()), vSecrets.end());

    // A copy that still holds an old secret (which no known way should leave) is made again.
    const int MAX_ATTEMPTS = 3;
    for (int nAttempt = 1; nAttempt <= MAX_ATTEMPTS; nAttempt++) {
        if (!CDB::RewriteInFreshEnvironment(strWalletFile)) {
            LogPrintf("RewriteWalletAfterEncryption : %s could not be rewritten; unencrypted keys may remain in it\n",
                      strWalletFile);
            return false;
        }
        const std::vector<fs::path> vFound = FilesHoldingSecrets(pathDir, vSecrets, nMarked);
        LogPrint("db", "RewriteWalletAfterEncryption : looked for %u old secrets\n", vSecrets.size());
        if (vFound.empty()) {
            ClearWalletRewritePending(strWalletFile);
            return true;
        }
        for (const fs::path& path : vFound)
            LogPrintf("RewriteWalletAfterEncryption : %s still holds bytes of an unencrypted key (attempt %d of %d)\n",
                      path.string(), nAttempt, MAX_ATTEMPTS);
    }
    return false;
}

bool RewriteWalletAfterEncryption(const std::string& strWalletFile)
{
    return RewriteWalletAfterEncryption(strWalletFile, std::vector<CKeyingMaterial>());
}

bool IsWalletRewritePending(const std::string& strWalletFile)
{
    boost::system::error_code ec;
    return !bitdb.IsMock() && fs::exists(RewritePendingMarker(strWalletFile), ec);
}

bool FinishPendingWalletRewrite(const std::string& strWalletFile)
{
    if (!IsWalletRewritePending(strWalletFile))
        return true;
    boost::system::error_code ec;
    const fs::path pathWallet = fs::path(bitdb.GetEnvDir()) / strWalletFile;
    const fs::path pathAside = fs::path(bitdb.GetEnvDir()) / (strWalletFile + ".rewrite-orig");
    if (!fs::exists(pathWallet, ec) && fs::exists(pathAside, ec)) {
        // Stopped between setting the original aside and moving the copy in: the original
        // (whole, with its old pages) goes back, and the rewrite starts again from it.
        LogPrintf("Restoring %s from %s, left by an interrupted rewrite\n", strWalletFile, pathAside.string());
        fs::rename(pathAside, pathWallet, ec);
        if (ec) {
            LogPrintf("FinishPendingWalletRewrite : can't restore %s: %s\n", strWalletFile, ec.message());
            return false;
        }
    }
    if (!fs::exists(pathWallet, ec)) {
        // The file it was owed to is gone.
        ClearWalletRewritePending(strWalletFile);
        return true;
    }
    if (!WalletFileHasMasterKey(strWalletFile)) {
        // The encryption never committed: the wallet is as plain as it was before it began.
        LogPrintf("%s was not encrypted after all; no rewrite is owed\n", strWalletFile);
        ClearWalletRewritePending(strWalletFile);
        return true;
    }
    LogPrintf("Rewriting %s, which an earlier encryption could not rewrite\n", strWalletFile);
    return RewriteWalletAfterEncryption(strWalletFile);
}

CWalletFlushState::CWalletFlushState()
    : nLastSeen(nWalletDBUpdated), nLastFlushed(nWalletDBUpdated), nLastWalletUpdate(GetTime())
{
}

bool FlushWalletDBPass(const std::string& strFile, CWalletFlushState& state)
{
    const unsigned int nUpdated = nWalletDBUpdated;
    if (state.nLastSeen != nUpdated) {
        state.nLastSeen = nUpdated;
        state.nLastWalletUpdate = GetTime();
    }

    if (state.nLastFlushed == nUpdated || GetTime() - state.nLastWalletUpdate < 2)
        return false;

    // Never waits: wallet activity is not held up by a flush.
    TRY_LOCK(bitdb.cs_db, lockDb);
    if (!lockDb)
        return false;

    // Only while no handle on any file is open.
    int nRefCount = 0;
    for (const auto& entry : bitdb.mapFileUseCount)
        nRefCount += entry.second;
    if (nRefCount != 0)
        return false;

    boost::this_thread::interruption_point();
    auto mi = bitdb.mapFileUseCount.find(strFile);
    if (mi == bitdb.mapFileUseCount.end())
        return false;

    LogPrint("db", "Flushing wallet.dat\n");
    state.nLastFlushed = nUpdated;
    int64_t nStart = GetTimeMillis();

    bitdb.CloseDb(strFile);
    bitdb.CheckpointLSN(strFile);

    bitdb.mapFileUseCount.erase(mi);
    LogPrint("db", "Flushed wallet.dat %dms\n", GetTimeMillis() - nStart);
    return true;
}

void ThreadFlushWalletDB(const std::string& strFile)
{
    RenameThread("tolva-wallet");
    static bool fOneThread;
    if (fOneThread)
        return;
    fOneThread = true;
    if (!GetBoolArg("-flushwallet", true))
        return;

    CWalletFlushState state;
    while (true) {
        MilliSleep(500);
        FlushWalletDBPass(strFile, state);
    }
}


//
// Zapping the transaction records
//

WalletLoadResult CWalletDB::FindWalletTx(CWallet* pwallet, std::vector<uint256>& vTxHash, std::vector<CWalletTx>& vWtx)
{
    pwallet->vchDefaultKey = CPubKey();

    Dbc* pcursor = nullptr;
    try {
        LOCK(pwallet->cs_wallet);
        int nMinVersion = 0;
        if (Read(std::string("minversion"), nMinVersion)) {
            if (nMinVersion > CLIENT_VERSION)
                return WALLET_LOAD_TOO_NEW;
            pwallet->nWalletVersion = nMinVersion;
            if (pwallet->nWalletMaxVersion < nMinVersion)
                pwallet->nWalletMaxVersion = nMinVersion;
        }

        pcursor = GetCursor();
        if (!pcursor) {
            LogPrintf("Error getting wallet database cursor\n");
            return WALLET_LOAD_CORRUPT;
        }

        while (true) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
            const int ret = ReadAtCursor(pcursor, ssKey, ssValue);
            if (ret == DB_NOTFOUND)
                break;
            if (ret != 0) {
                LogPrintf("Error reading next record from wallet database\n");
                pcursor->close();
                pcursor = nullptr;
                return WALLET_LOAD_CORRUPT;
            }

            std::string strType;
            ssKey >> strType;
            if (strType == "tx") {
                uint256 hash;
                ssKey >> hash;
                CWalletTx wtx;
                ssValue >> wtx;
                vTxHash.push_back(hash);
                vWtx.push_back(wtx);
            }
        }
        pcursor->close();
        pcursor = nullptr;
    } catch (const boost::thread_interrupted&) {
        if (pcursor)
            pcursor->close();
        throw;
    } catch (...) {
        // A record that does not decode: nothing is erased.
        if (pcursor)
            pcursor->close();
        return WALLET_LOAD_CORRUPT;
    }
    return WALLET_LOAD_OK;
}

WalletLoadResult CWalletDB::ZapWalletTx(CWallet* pwallet, std::vector<CWalletTx>& vWtx)
{
    std::vector<uint256> vTxHash;
    const WalletLoadResult nResult = FindWalletTx(pwallet, vTxHash, vWtx);
    if (nResult != WALLET_LOAD_OK)
        return nResult;

    for (const uint256& hash : vTxHash) {
        if (!EraseTx(hash))
            return WALLET_LOAD_CORRUPT;
    }
    return WALLET_LOAD_OK;
}
