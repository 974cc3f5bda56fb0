#include "walletdb.h"

#include "crypter.h"
#include "hash.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <stdexcept>

#include <boost/thread.hpp>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

//
// Recovery, backup, the rewrite after encryption and the flush thread
//

namespace {

bool IsKeyType(const std::string& strType)
{
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

/**
 * Decodes a salvaged key record into the scratch wallet as loading would, writing nothing.
 * strType is set once it could be read; false with strErr when the record would fail a load.
 */
bool ReadRecoveredKey(CWallet& wallet, CDataStream& ssKey, CDataStream& ssValue, std::string& strType,
                      std::string& strErr)
{
    try {
        ssKey >> strType;
        if (strType == "key" || strType == "wkey") {
            CPubKey vchPubKey;
            ssKey >> vchPubKey;
            if (!vchPubKey.IsValid()) {
                strErr = "Error reading wallet database: CPubKey corrupt";
                return false;
            }
            CPrivKey pkey;
            if (strType == "key") {
                ssValue >> pkey;
            } else {
                CWalletKey wkey;
                ssValue >> wkey;
                pkey = wkey.privKey;
            }
            uint256 hash;
            if (ssValue.size() >= 32)
                ssValue >> hash;
            bool fSkipCheck = false;
            if (hash != uint256()) {
                std::vector<unsigned char, secure_allocator<unsigned char>> vchKey;
                vchKey.insert(vchKey.end(), vchPubKey.begin(), vchPubKey.end());
                vchKey.insert(vchKey.end(), pkey.begin(), pkey.end());
                if (Hash(vchKey.begin(), vchKey.end()) != hash) {
                    strErr = "Error reading wallet database: CPubKey/CPrivKey corrupt";
                    return false;
                }
                fSkipCheck = true;
            }
            CKey key;
            if (!key.Load(pkey, vchPubKey, fSkipCheck)) {
                strErr = "Error reading wallet database: CPrivKey corrupt";
                return false;
            }
            if (!wallet.LoadKey(key, vchPubKey)) {
                strErr = "Error reading wallet database: LoadKey failed";
                return false;
            }
        } else if (strType == "mkey") {
            unsigned int nID = 0;
            ssKey >> nID;
            CMasterKey kMasterKey;
            ssValue >> kMasterKey;
            if (wallet.mapMasterKeys.count(nID)) {
                strErr = strprintf("Error reading wallet database: duplicate CMasterKey id %u", nID);
                return false;
            }
            wallet.mapMasterKeys[nID] = kMasterKey;
        } else if (strType == "ckey") {
            std::vector<unsigned char> vchPubKeyBytes;
            ssKey >> vchPubKeyBytes;
            const CPubKey vchPubKey(vchPubKeyBytes.begin(), vchPubKeyBytes.end());
            std::vector<unsigned char> vchCryptedSecret;
            ssValue >> vchCryptedSecret;
            if (!wallet.LoadCryptedKey(vchPubKey, vchCryptedSecret)) {
                strErr = "Error reading wallet database: LoadCryptedKey failed";
                return false;
            }
        }
    } catch (const std::exception& e) {
        if (strErr.empty())
            strErr = e.what();
        return false;
    }
    return true;
}

} // namespace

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

    // Keys are tried in a wallet of their own, so that only records a load would accept are kept.
    CWallet dummyWallet;
    DbTxn* ptxn = dbenv.BeginTxn();
    for (CDBEnv::KeyValPair& row : salvagedData) {
        if (fOnlyKeys) {
            CDataStream ssKey(row.first, SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(row.second, SER_DISK, CLIENT_VERSION);
            std::string strType, strErr;
            bool fReadOK;
            {
                LOCK(dummyWallet.cs_wallet);
                fReadOK = ReadRecoveredKey(dummyWallet, ssKey, ssValue, strType, strErr);
            }
            if (!IsKeyType(strType))
                continue;
            if (!fReadOK) {
                LogPrintf("WARNING: CWalletDB::Recover skipping %s: %s\n", strType, strErr);
                continue;
            }
        }
        Dbt datKey(row.first.data(), row.first.size());
        Dbt datValue(row.second.data(), row.second.size());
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

namespace {

namespace fs = boost::filesystem;

/** Copies the file to a new temporary file, flushed to disk; false with errno's text in strErr. */
bool CopyToNewFile(const fs::path& pathSrc, const fs::path& pathTmp, std::string& strErr)
{
    const int fdIn = ::open(pathSrc.string().c_str(), O_RDONLY);
    if (fdIn < 0) {
        strErr = std::strerror(errno);
        return false;
    }
    // The copy holds the wallet's keys: readable by the owner only.
    const int fdOut = ::open(pathTmp.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fdOut < 0) {
        strErr = std::strerror(errno);
        ::close(fdIn);
        return false;
    }
    bool fOk = true;
    std::vector<char> vBuf(1 << 16);
    while (fOk) {
        const ssize_t nRead = ::read(fdIn, vBuf.data(), vBuf.size());
        if (nRead < 0) {
            if (errno == EINTR)
                continue;
            strErr = std::strerror(errno);
            fOk = false;
            break;
        }
        if (nRead == 0)
            break;
        for (ssize_t nDone = 0; nDone < nRead;) {
            const ssize_t nWritten = ::write(fdOut, vBuf.data() + nDone, nRead - nDone);
            if (nWritten < 0) {
                if (errno == EINTR)
                    continue;
                strErr = std::strerror(errno);
                fOk = false;
                break;
            }
            nDone += nWritten;
        }
    }
    if (fOk && ::fsync(fdOut) != 0) {
        strErr = std::strerror(errno);
        fOk = false;
    }
    if (::close(fdOut) != 0 && fOk) {
        strErr = std::strerror(errno);
        fOk = false;
    }
    ::close(fdIn);
    return fOk;
}

/**
 * Copies the wallet file to the destination as the user named it. Both paths are resolved
 * through links and dots first, so that no spelling of the wallet file itself (or a hard link
 * to it) can make the copy truncate its own source.
 */
bool CopyWalletFile(const fs::path& pathWallet, const std::string& strWalletFile, const std::string& strDest)
{
    boost::system::error_code ec;
    fs::path pathDest = fs::absolute(fs::path(strDest));
    if (fs::is_directory(pathDest, ec))
        pathDest /= strWalletFile;

    std::string strErr;
    fs::path pathSrc = fs::canonical(pathWallet, ec);
    if (ec)
        strErr = ec.message();
    fs::path pathTarget;
    if (strErr.empty()) {
        pathTarget = fs::weakly_canonical(pathDest, ec);
        if (ec)
            strErr = ec.message();
    }
    if (strErr.empty() && (pathTarget == pathSrc || (fs::exists(pathTarget, ec) && fs::equivalent(pathSrc, pathTarget, ec))))
        strErr = "the destination is the wallet file itself";
    if (strErr.empty() && fs::is_directory(pathTarget, ec))
        strErr = std::strerror(EISDIR);

    if (strErr.empty()) {
        // Beside the destination, so that the rename below stays on one file system.
        const fs::path pathTmp =
            pathTarget.parent_path() / fs::unique_path(pathTarget.filename().string() + ".tmp-%%%%-%%%%-%%%%");
        if (CopyToNewFile(pathSrc, pathTmp, strErr)) {
            if (::rename(pathTmp.string().c_str(), pathTarget.string().c_str()) == 0) {
                LogPrintf("copied wallet.dat to %s\n", pathTarget.string());
                return true;
            }
            strErr = std::strerror(errno);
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

bool BackupWallet(const CWallet& wallet, const std::string& strDest)
{
    if (!wallet.fFileBacked)
        return false;
    const std::string& strFile = wallet.strWalletFile;
    while (true) {
        {
            LOCK(bitdb.cs_db);
            auto mi = bitdb.mapFileUseCount.find(strFile);
            if (mi == bitdb.mapFileUseCount.end() || mi->second == 0) {
                // The file then holds every committed record without the logs.
                bitdb.CloseDb(strFile);
                bitdb.CheckpointLSN(strFile);
                bitdb.mapFileUseCount.erase(strFile);
                return CopyWalletFile(GetDataDir() / strFile, strFile, strDest);
            }
        }
        MilliSleep(100);
    }
}

bool RewriteWalletAfterEncryption(const std::string& strWalletFile)
{
    // Marked first, so that a crash during the rewrite also leaves it owed.
    boost::system::error_code ec;
    const bool fOnDisk = !bitdb.IsMock();
    if (fOnDisk) {
        const fs::path pathMarker = RewritePendingMarker(strWalletFile);
        const int fd = ::open(pathMarker.string().c_str(), O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
        if (fd < 0)
            LogPrintf("RewriteWalletAfterEncryption : can't create %s: %s\n", pathMarker.string(),
                      std::strerror(errno));
        else
            ::close(fd);
    }

    if (!CDB::Rewrite(strWalletFile)) {
        LogPrintf("RewriteWalletAfterEncryption : %s could not be rewritten; unencrypted keys may remain in it\n",
                  strWalletFile);
        return false;
    }
    if (fOnDisk)
        fs::remove(RewritePendingMarker(strWalletFile), ec);
    return true;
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
    if (!fs::exists(fs::path(bitdb.GetEnvDir()) / strWalletFile, ec)) {
        // The file it was owed to is gone.
        fs::remove(RewritePendingMarker(strWalletFile), ec);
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
