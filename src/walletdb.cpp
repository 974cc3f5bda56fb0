#include "walletdb.h"

#include "crypter.h"
#include "hash.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <stdexcept>

#include <boost/thread.hpp>

#include <memory>
#include <sys/stat.h>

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
        } catch (...) {
            pcursor->close();
            throw;
        }
        entries.push_back(acentry);
    }

    pcursor->close();
}

WalletLoadResult CWalletDB::ReorderTransactions(std::map<uint256, CWalletTx>& mapWallet, int64_t& nOrderPosNext)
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

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFilename, bool fOnlyKeys)
{
    // The damaged file is kept under a new name; the records that can be read go into a new file.
    int64_t now = GetTime();
    std::string strNewFilename = strprintf("wallet.%d.bak", now);

    int result = dbenv.dbEnvHandle->dbrename(nullptr, strFilename.c_str(), nullptr, strNewFilename.c_str(), DB_AUTO_COMMIT);
    if (result == 0)
        LogPrintf("Renamed %s to %s\n", strFilename, strNewFilename);
    else {
        LogPrintf("Failed to rename %s to %s\n", strFilename, strNewFilename);
        return false;
    }

    std::vector<CDBEnv::KeyValPair> salvagedData;
    bool fSuccess = dbenv.Salvage(strNewFilename, true, salvagedData);
    if (salvagedData.empty()) {
        LogPrintf("Salvage(aggressive) found no records in %s.\n", strNewFilename);
        return false;
    }
    LogPrintf("Salvage(aggressive) found %u records\n", salvagedData.size());

    std::unique_ptr<Db> pdbCopy(new Db(dbenv.dbEnvHandle.get(), 0));
    int ret = pdbCopy->open(nullptr, strFilename.c_str(), "main", DB_BTREE, DB_CREATE, S_IRUSR | S_IWUSR);
    if (ret > 0) {
        LogPrintf("Cannot create database file %s\n", strFilename);
        pdbCopy->close(0);
        return false;
    }

    DbTxn* ptxn = dbenv.BeginTxn();
    for (CDBEnv::KeyValPair& row : salvagedData) {
        if (fOnlyKeys) {
            std::string strType;
            try {
                CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
                ssKey >> strType;
            } catch (const std::exception& e) {
                LogPrintf("WARNING: CWalletDB::Recover skipping %s: %s\n", strType, e.what());
                continue;
            }
            if (strType != "key" && strType != "wkey" && strType != "mkey" && strType != "ckey")
                continue;
        }
        Dbt datKey(&row.first[0], row.first.size());
        Dbt datValue(&row.second[0], row.second.size());
        int ret2 = pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE);
        if (ret2 > 0)
            fSuccess = false;
    }
    if (ptxn)
        ptxn->commit(0);
    pdbCopy->close(0);

    return fSuccess;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFilename)
{
    return CWalletDB::Recover(dbenv, strFilename, false);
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

    unsigned int nLastSeen = nWalletDBUpdated;
    unsigned int nLastFlushed = nWalletDBUpdated;
    int64_t nLastWalletUpdate = GetTime();
    while (true) {
        MilliSleep(500);

        if (nLastSeen != nWalletDBUpdated) {
            nLastSeen = nWalletDBUpdated;
            nLastWalletUpdate = GetTime();
        }

        if (nLastFlushed != nWalletDBUpdated && GetTime() - nLastWalletUpdate >= 2) {
            TRY_LOCK(bitdb.cs_db, lockDb);
            if (lockDb) {
                // Only while no handle on any file is open.
                int nRefCount = 0;
                for (const auto& entry : bitdb.mapFileUseCount)
                    nRefCount += entry.second;

                if (nRefCount == 0) {
                    boost::this_thread::interruption_point();
                    auto mi = bitdb.mapFileUseCount.find(strFile);
                    if (mi != bitdb.mapFileUseCount.end()) {
                        LogPrint("db", "Flushing wallet.dat\n");
                        nLastFlushed = nWalletDBUpdated;
                        int64_t nStart = GetTimeMillis();

                        bitdb.CloseDb(strFile);
                        bitdb.CheckpointLSN(strFile);

                        bitdb.mapFileUseCount.erase(mi++);
                        LogPrint("db", "Flushed wallet.dat %dms\n", GetTimeMillis() - nStart);
                    }
                }
            }
        }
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
