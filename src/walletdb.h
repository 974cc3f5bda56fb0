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

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CKeyPool;
class CMasterKey;

/** Counter of wallet-file writes; the flush thread watches it for a change. */
extern std::atomic<unsigned int> nWalletDBUpdated;
/** The highest accounting entry number in use. */
extern uint64_t nAccountingEntryNumber;

/** Result of loading (or reordering) the wallet file. */
enum WalletLoadResult {
    LOAD_OK = 0,
    LOAD_CORRUPT = 1,
    LOAD_NONCRITICAL_ERROR = 2,
    LOAD_TOO_NEW = 3,
    LOAD_FAIL = 4,
    LOAD_NEED_REWRITE = 5,
};

typedef std::map<std::string, std::string> mapValue_t;

/** Stores an order position in a value map as "n" (nothing for -1). */
void WriteOrderPos(const int64_t& nOrderPos, mapValue_t& mapValue);
/** Reads the order position from "n", or -1 when the map has none. */
void ReadOrderPos(int64_t& nOrderPos, mapValue_t& mapValue);

/** When a key was made. */
class CKeyMetadata
{
public:
    static const int CURRENT_VERSION = 1;
    int nVersion;
    /** Seconds; 0 when unknown. */
    int64_t nCreateTime;

    CKeyMetadata() { SetNull(); }
    explicit CKeyMetadata(int64_t nCreateTime_) : nVersion(CURRENT_VERSION), nCreateTime(nCreateTime_) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersionIn)
    {
        (void)nVersionIn;
        READWRITE(this->nVersion);
        READWRITE(nCreateTime);
    }

    void SetNull()
    {
        nVersion = CURRENT_VERSION;
        nCreateTime = 0;
    }
};

/** A private key of the legacy "wkey" record, with its creation and expiry times and a comment. */
class CWalletKey
{
public:
    CPrivKey vchPrivKey;
    int64_t nTimeCreated;
    int64_t nTimeExpires;
    std::string strComment;

    explicit CWalletKey(int64_t nExpires = 0);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (!(nType & SER_GETHASH))
            READWRITE(nVersion);
        READWRITE(vchPrivKey);
        READWRITE(nTimeCreated);
        READWRITE(nTimeExpires);
        READWRITE(LIMITED_STRING(strComment, 65536));
    }
};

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
        READWRITE(LIMITED_STRING(strOtherAccount, 65536));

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

        READWRITE(LIMITED_STRING(strComment, 65536));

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

/**
 * The value of a "tx" record in its least form: the transaction, its block position, the named
 * values and the order form, the receive time and whether it came from this wallet. The wallet's
 * cached amounts are not part of the record.
 */
class CWalletTx : public CTransaction
{
public:
    uint256 hashBlock;
    std::vector<uint256> vMerkleBranch;
    int nIndex;
    mapValue_t mapValue;
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    unsigned int fTimeReceivedIsTxTime;
    unsigned int nTimeReceived;
    unsigned int nTimeSmart;
    char fFromMe;
    std::string strFromAccount;
    int64_t nOrderPos;

    CWalletTx() { Init(); }
    explicit CWalletTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    void Init()
    {
        hashBlock = uint256();
        vMerkleBranch.clear();
        nIndex = -1;
        mapValue.clear();
        vOrderForm.clear();
        fTimeReceivedIsTxTime = false;
        nTimeReceived = 0;
        nTimeSmart = 0;
        fFromMe = false;
        strFromAccount.clear();
        nOrderPos = -1;
    }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (ser_action.ForRead())
            Init();
        char fSpent = false;

        if (!ser_action.ForRead()) {
            mapValue["fromaccount"] = strFromAccount;
            WriteOrderPos(nOrderPos, mapValue);
            if (nTimeSmart)
                mapValue["timesmart"] = std::to_string(nTimeSmart);
        }

        READWRITE(*(CTransaction*)this);
        READWRITE(hashBlock);
        READWRITE(vMerkleBranch);
        READWRITE(nIndex);
        // A list of earlier transactions that old files carried; always empty here.
        std::vector<CWalletTx> vtxPrev;
        READWRITE(vtxPrev);
        READWRITE(mapValue);
        READWRITE(vOrderForm);
        READWRITE(fTimeReceivedIsTxTime);
        READWRITE(nTimeReceived);
        READWRITE(fFromMe);
        READWRITE(fSpent);

        if (ser_action.ForRead()) {
            strFromAccount = mapValue["fromaccount"];
            ReadOrderPos(nOrderPos, mapValue);
            nTimeSmart = mapValue.count("timesmart") ? (unsigned int)atoi64(mapValue["timesmart"]) : 0;
        }

        mapValue.erase("fromaccount");
        mapValue.erase("version");
        mapValue.erase("spent");
        mapValue.erase("n");
        mapValue.erase("timesmart");
    }

private:
    static int64_t atoi64(const std::string& str) { return strtoll(str.c_str(), nullptr, 10); }
};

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
    WalletLoadResult ReorderTransactions(std::map<uint256, CWalletTx>& mapWallet, int64_t& nOrderPosNext);
};

#endif // TOLVA_WALLETDB_H
