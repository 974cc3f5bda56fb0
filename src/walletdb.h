#ifndef TOLVA_WALLETDB_H
#define TOLVA_WALLETDB_H

/**
 * The records of the wallet file and their reader and writer. Every key begins with the
 * record's type as a string, followed by the type's key fields; the layouts are written down in
 * doc/wallet-file.md. CWalletDB handles are short-lived and used by one thread each; callers hold
 * the wallet lock where the wallet's state is involved.
 */

#include "amount.h"
#include "db.h"
#include "key.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "serialize.h"
#include "uint256.h"
#include "wallet.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CMasterKey;

/** Counter of wallet-file writes; the flush thread watches it for a change. */
extern std::atomic<unsigned int> nWalletDBUpdated;
/** The highest accounting entry number in use. */
extern uint64_t nAccountingEntryNumber;

typedef std::map<std::string, std::string> mapValue_t;

/** An account's current receiving key; invalid when not set. */
class CAccount
{
public:
    CPubKey vchPubKey;

    CAccount() { SetNull(); }
    void SetNull() { vchPubKey = CPubKey(); }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (!(nType & SER_GETHASH))
            READWRITE(nVersion);
        READWRITE(vchPubKey);
    }
};

/** The reader's limit on an accounting entry's other account and stored comment. */
static const unsigned int MAX_ACCOUNTING_STRING_SIZE = 65536;

/**
 * An internal credit or debit of an account that moves no coins. strAccount and nEntryNumber
 * travel in the record's key; the order position and the named values travel inside the stored
 * comment, behind a zero byte, so strComment itself must hold no zero byte.
 */
class CAccountingEntry
{
public:
    std::string strAccount;
    CAmount nAmount;
    int64_t nTime;
    std::string strOtherAccount;
    std::string strComment;
    mapValue_t mapValue;
    /** Position in the wallet's common order of transactions and entries; -1 = none. */
    int64_t nOrderPos;
    uint64_t nEntryNumber;
    /** Bytes behind the named values of a stored comment, kept and written back unread. */
    std::vector<char> vchExtra;

    CAccountingEntry() { SetNull(); }

    void SetNull()
    {
        nAmount = 0;
        nTime = 0;
        strAccount.clear();
        strOtherAccount.clear();
        strComment.clear();
        mapValue.clear();
        nOrderPos = -1;
        nEntryNumber = 0;
        vchExtra.clear();
    }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (!(nType & SER_GETHASH))
            READWRITE(nVersion);
        READWRITE(nAmount);
        READWRITE(nTime);
        READWRITE(LIMITED_STRING(strOtherAccount, MAX_ACCOUNTING_STRING_SIZE));

        if (!ser_action.ForRead()) {
            WriteOrderPos(nOrderPos, mapValue);
            if (!(mapValue.empty() && vchExtra.empty())) {
                CDataStream ss(nType, nVersion);
                ss.write("\0", 1);
                ss << mapValue;
                if (!vchExtra.empty())
                    ss.write(vchExtra.data(), vchExtra.size());
                strComment.append(ss.str());
            }
        }

        READWRITE(LIMITED_STRING(strComment, MAX_ACCOUNTING_STRING_SIZE));

        size_t nSepPos = strComment.find("\0", 0, 1);
        if (ser_action.ForRead()) {
            mapValue.clear();
            if (nSepPos != std::string::npos) {
                CDataStream ss(std::vector<char>(strComment.begin() + nSepPos + 1, strComment.end()), nType, nVersion);
                ss >> mapValue;
                vchExtra = std::vector<char>(ss.begin(), ss.end());
            }
            ReadOrderPos(nOrderPos, mapValue);
        }
        if (nSepPos != std::string::npos)
            strComment.erase(nSepPos);

        mapValue.erase("n");
    }
};

/** Whether the entry, written as it stands, would be read back (its strings within the limit). */
bool IsAccountingEntryReadable(const CAccountingEntry& acentry);

/** What one load of the wallet file saw, for the checks after the last record. */
class CWalletScanState
{
public:
    /** "key" records with a valid public key. */
    unsigned int nPlaintextKeys = 0;
    /** "ckey" records read. */
    unsigned int nEncryptedKeys = 0;
    /** "keymeta" records read. */
    unsigned int nKeysWithMetadata = 0;
    bool fEncryptedKeysSeen = false;
    /** A transaction or accounting entry has no order position. */
    bool fUnorderedItems = false;
    /** The "version" record; 0 without one. */
    int nFileVersion = 0;
    /** Transactions repaired while read, to be written back. */
    std::vector<uint256> vTxToRewrite;
    /** "pool" records read: their index and the key they name. */
    std::vector<std::pair<int64_t, CKeyID>> vPool;
    /** "mkey" records that cannot be what the encryption wrote: their id and what is wrong. */
    std::vector<std::string> vMasterKeyDamage;
};

/**
 * The damaged "mkey" records the last load of a wallet file found (id and what is wrong, for
 * the user), or empty. Such a record is kept, but no passphrase can open it.
 */
std::string GetLastLoadMasterKeyDamage();

/**
 * Decodes one record of the wallet file into pwallet (whose lock the caller holds). strType
 * gets the record's type once it could be read; strErr may get a text also when the record is
 * accepted. False when the record was rejected, also when it could not be decoded.
 */
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  std::string& strType, std::string& strErr);
/** The record types holding keys, whose failure makes a load fail. */
bool IsKeyType(const std::string& strType);
/** Whether the type is one of the record types this wallet writes and reads. */
bool IsWalletRecordType(const std::string& strType);

/** The wallet file's record reader and writer on one CDB handle. */
class CWalletDB : public CDB
{
public:
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+") : CDB(strFilename, pszMode) {}

    bool WriteName(const std::string& strAddress, const std::string& strName);
    bool EraseName(const std::string& strAddress);
    bool WritePurpose(const std::string& strAddress, const std::string& strPurpose);
    bool ErasePurpose(const std::string& strAddress);
    bool WriteDestData(const std::string& strAddress, const std::string& strKey, const std::string& strValue);
    bool EraseDestData(const std::string& strAddress, const std::string& strKey);

    /**
     * Reads every record of the file into pwallet and, when none failed, upgrades the file in
     * place (repaired transactions, the version, order positions). Takes the wallet's lock for
     * the scan; a thread interruption is passed on.
     */
    WalletLoadResult LoadWallet(CWallet* pwallet);

    bool WriteTx(const uint256& hash, const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);

    /** Writes "keymeta" then "key", neither overwriting; stops at the first failure. */
    bool WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta);
    /** Overwrites "keymeta", writes "ckey" without overwriting, then erases "key" and "wkey". */
    bool WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                         const CKeyMetadata& keyMeta);
    bool WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey);

    bool WriteCScript(const uint160& hash, const CScript& redeemScript);
    bool WriteWatchOnly(const CScript& script);
    bool EraseWatchOnly(const CScript& script);

    bool WriteBestBlock(const CBlockLocator& locator);
    bool ReadBestBlock(CBlockLocator& locator);
    bool WriteOrderPosNext(int64_t nOrderPosNext);
    bool WriteDefaultKey(const CPubKey& vchPubKey);

    bool ReadPool(int64_t nPool, CKeyPool& keypool);
    bool WritePool(int64_t nPool, const CKeyPool& keypool);
    bool ErasePool(int64_t nPool);

    bool WriteMinVersion(int nVersion);

    bool WriteStakeSplitThreshold(uint64_t nStakeSplitThreshold);
    /** Writes records 0 to n-1; true when every one was written. */
    bool WriteSpreadpay(const std::vector<std::pair<std::string, int>>& vSpreadpay);
    /** Erases records 0 to n-1 of the list's length. */
    bool EraseSpreadpay(const std::vector<std::pair<std::string, int>>& vSpreadpay);
    bool WriteSPSettings(bool fSpreadpayStake, bool fSpreadpayMasternodeReward, int nLastSpreadpayHeight);
    bool WriteSPDisabledAddresses(const std::vector<std::string>& vDisabledAddresses);
    bool EraseSPDisabledAddresses(const std::vector<std::string>& vDisabledAddresses);
    bool WriteAutoCombineSettings(bool fEnable, int64_t nCombineThreshold, int nAutoCombineTime);

    bool WriteAccount(const std::string& strAccount, const CAccount& account);
    /** Resets account to an invalid key first; false when there is no record. */
    bool ReadAccount(const std::string& strAccount, CAccount& account);
    bool WriteAccountingEntry(const uint64_t nAccEntryNum, const CAccountingEntry& acentry);
    /** Writes under the next entry number; acentry.nEntryNumber is neither used nor changed. */
    bool WriteAccountingEntry(const CAccountingEntry& acentry);
    /** Sum of the amounts ListAccountCreditDebit lists for the name ("*": every entry). */
    CAmount GetAccountCreditDebit(const std::string& strAccount);
    /**
     * Appends the entries of the account ("*": of every account) in key order. Throws
     * std::runtime_error when the database cannot be scanned.
     */
    void ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& acentries);

    /**
     * Gives order positions to transactions and the empty-named account's entries that have
     * none, shifting later positions to make room, and writes what changed. The caller holds the
     * wallet's lock over mapWallet and nOrderPosNext.
     */
    WalletLoadResult ReorderTransactions(CWalletTxMap& mapWallet, int64_t& nOrderPosNext);

    /**
     * Reads every "tx" record (after checking "minversion"), appending the hashes and the
     * transactions in file order. LOAD_TOO_NEW for a newer file, LOAD_CORRUPT for a record or
     * cursor that cannot be read.
     */
    WalletLoadResult FindWalletTx(CWallet* pwallet, std::vector<uint256>& vTxHash, std::vector<CWalletTx>& vWtx);
    /** FindWalletTx, then erases each record found; LOAD_CORRUPT at the first failed erase. */
    WalletLoadResult ZapWalletTx(CWallet* pwallet, std::vector<CWalletTx>& vWtx);

    /**
     * Salvages what can be read of a damaged wallet file into a new file of the same name; the
     * damaged one is renamed "wallet.%d.bak" (seconds since 1970). Only records the wallet can
     * read are kept, and with fOnlyKeys only the key records ("key", "wkey", "mkey", "ckey").
     * Key-pool entries whose key did not survive are left out, so that the pool names only keys
     * the wallet holds. The new file must load as a wallet. False when the file could not be
     * renamed or created, nothing was salvaged, a record could not be written or the new file
     * would not load; then no new file is left, and the damaged one keeps its backup name (when
     * it could be set aside at all). A salvage that read only part of the file is a success, and says so in
     * GetLastRecoverReport().
     */
    static bool Recover(CDBEnv& dbenv, const std::string& strFilename, bool fOnlyKeys);
    /** Recover with every record kept; the form CDBEnv::Verify takes. */
    static bool Recover(CDBEnv& dbenv, const std::string& strFilename);
};

/** What the last salvage of a wallet file did. */
struct CWalletRecoverReport {
    /** The name the damaged file was kept under ("wallet.%d.bak"). */
    std::string strBackup;
    /** Records read from the damaged file, and of them the ones written into the new file. */
    unsigned int nRead = 0;
    unsigned int nWritten = 0;
    /** Key records ("key", "wkey", "ckey") and transactions kept. */
    unsigned int nKeys = 0;
    unsigned int nTransactions = 0;
    /** Key-pool entries left out because their key was lost. */
    unsigned int nPoolDropped = 0;
    /** Whether the library read the whole file without finding damage. */
    bool fComplete = false;
    /** Records the salvage returned that the wallet could not read, left out. */
    unsigned int nUnreadable = 0;
    /** On failure, what failed (for the user); empty on success. */
    std::string strError;

    /** The counts in words for the user. */
    std::string ToString() const;
};
const CWalletRecoverReport& GetLastRecoverReport();

/**
 * Whether the start may open (or create) the wallet file strWalletFile in pathDir. False, with
 * the reason and what to do in strError, when the file is a directory or cannot be read, or when
 * it is missing while a "wallet.*.bak" left by a failed salvage is there: a new, empty wallet
 * is never made over a set-aside one without the user's word.
 */
bool CheckWalletFileUsable(const boost::filesystem::path& pathDir, const std::string& strWalletFile,
                           std::string& strError);

/**
 * How start-up tells the user of a failure of the wallet's database (fnWalletFileFailureNotice):
 * a text makes it the status warning (the window and "getinfo"'s "errors") and shows it in the
 * window without waiting for an answer, since the failing write may hold the wallet's lock that
 * the window's thread waits for; an empty text, once writes succeed again, takes the warning
 * back. A warning something else put in its place since is left alone.
 */
void TellWalletFileFailure(const std::string& strMessage);

/**
 * Copies the wallet's file, flushed so that it stands without the logs, to strDest (a file, or
 * an existing directory that gets the wallet's file name; relative to the working directory).
 * The copy is written to a temporary file beside the destination and renamed over it, so an
 * existing file there is replaced whole or not at all. Refuses a destination that is the
 * wallet file itself. False for a wallet without a file and on any failure, which is logged.
 * Waits until no handle on the wallet file is open and holds cs_db during the copy.
 */
bool BackupWallet(const CWallet& wallet, const std::string& strDest);
/** As above; on failure strError says why, in words for the user. */
bool BackupWallet(const CWallet& wallet, const std::string& strDest, std::string& strError);

/**
 * The start-up's automatic backup: copies pathSource into pathBackups as
 * "<strWalletName>.%Y-%m-%d-%H-%M" of nTime, or, when a backup of that minute is there already,
 * with "-2", "-3" and so on after it: a backup never replaces another. The path written, or an
 * empty path with the reason in strError.
 */
boost::filesystem::path MakeWalletStartupBackup(const boost::filesystem::path& pathSource,
                                                const boost::filesystem::path& pathBackups,
                                                const std::string& strWalletName, int64_t nTime, std::string& strError);

/**
 * Whether writing to path would replace one of the files the node itself keeps in its data
 * directory: the wallet file, the databases and logs (blocks, chainstate, database, db.log),
 * the caches, debug.log, the configuration files and the lock and pid files, whether or not
 * they exist yet. Links and dots are resolved first, and an existing path that is the same file
 * as one of them (a hard link) counts too. An empty path counts as refused.
 */
bool IsNodeOwnFile(const boost::filesystem::path& path, const std::string& strWalletFile);

/**
 * Rewrites the wallet file into a fresh database after encryption, so that no free page keeps a
 * plain key. A marker beside the file records that the rewrite is owed until it has succeeded,
 * so that a failed (or interrupted) rewrite is tried again at the next start. False when the
 * rewrite failed.
 */
bool RewriteWalletAfterEncryption(const std::string& strWalletFile);
/**
 * The same, through an environment of its own, after which bitdb's logs are gone; then checks
 * that no file under the data directory (but the chain's, and backups older than the marker)
 * holds the bytes of any of the secrets given or of any private key still encoded in the old
 * file or logs, and copies again when one does. The marker goes only after that check passes.
 */
bool RewriteWalletAfterEncryption(const std::string& strWalletFile, const std::vector<CKeyingMaterial>& vSecretsKnown);
/**
 * Records, durably, that the wallet file owes a rewrite: made before the first encrypted record
 * is committed, so that no crash can leave plain keys in old pages without it. True on a file
 * in memory, where nothing is owed.
 */
bool MarkWalletRewritePending(const std::string& strWalletFile);
/** Drops the record that a rewrite is owed. */
void ClearWalletRewritePending(const std::string& strWalletFile);
/** Whether an earlier run still owes the wallet file its rewrite after encryption. */
bool IsWalletRewritePending(const std::string& strWalletFile);
/**
 * At start-up, before the wallet file is opened: does a rewrite after encryption that an
 * earlier run owes. True when none was owed or it succeeded now.
 */
bool FinishPendingWalletRewrite(const std::string& strWalletFile);

/** What the flush thread remembers between its passes. */
struct CWalletFlushState {
    /** nWalletDBUpdated as last seen, and as at the last flush. */
    unsigned int nLastSeen;
    unsigned int nLastFlushed;
    /** GetTime when the counter was last seen to change. */
    int64_t nLastWalletUpdate;

    /** Starts from the current counter and time: nothing is owed yet. */
    CWalletFlushState();
};

/**
 * One pass of the flush thread: once the counter has not changed for two whole seconds since a
 * change not yet flushed, and no handle on any file is open (cs_db is only tried), closes and
 * checkpoints the wallet file so that it stands without the logs. True when it flushed.
 */
bool FlushWalletDBPass(const std::string& strWalletFile, CWalletFlushState& state);

/**
 * Body of the wallet flush thread: a pass every 500 ms. Runs until interrupted; returns at once
 * on a second start or with -flushwallet=0.
 */
void ThreadFlushWalletDB(const std::string& strWalletFile);

#endif // TOLVA_WALLETDB_H
