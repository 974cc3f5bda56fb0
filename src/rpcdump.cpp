/*
 * Moves private keys and watched scripts between the wallet and the outside: single keys as text,
 * BIP38-encrypted keys, and a whole-wallet dump file. The handlers share pwalletMain and
 * chainActive, and those that touch private keys first require an unlocked wallet. Imported keys
 * go in through AddImportedKey, which ties a creation time to the key, and a rescan then looks for
 * their past transactions. The dump writer and reader meet in one line format, so the time and
 * string encoders, SplitDumpLine and ParseDumpLine must change together. RegisterDumpRPCCommands
 * puts the handlers into the command table.
 */
#include "rpcdump.h"
#include "rpcwallet.h"

#include "allocators.h"
#include "base58.h"
#include "bip38.h"
#include "chain.h"
#include "clientversion.h"
#include "key.h"
#include "main.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "wallet.h"
#include "wallet_ismine.h"
#include "walletdb.h"

#include <openssl/crypto.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace json_spirit;

namespace {

/** The wallet's private key of a key address, with the errors of the commands that reveal one. */
CKey KeyOfAddress(const std::string& strAddress)
{
    // Three failures are told apart: text that is no address, an address that does not stand for a
    // single key (a script address, for instance), and a key the wallet cannot supply. The caller
    // must have checked that the wallet is unlocked.
    CNorvaneAddress address;
    if (!address.SetString(strAddress))
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address");
    CKeyID keyID;
    if (!address.GetKeyID(keyID))
        throw JSONRPCError(RPCERR_TYPE, "Address does not refer to a key");
    CKey key;
    if (!pwalletMain->GetKey(keyID, key))
        throw JSONRPCError(RPCERR_WALLET, "Private key for address " + strAddress + " is not known");
    return key;
}

/**
 * Adds a key that arrived from outside with the given creation time, written with its record.
 * False, leaving no metadata behind, when the wallet refuses it.
 */
bool AddImportedKey(const CKey& key, const CPubKey& pubkey, int64_t nCreateTime)
{
    const CKeyID keyID = pubkey.GetID();
    // Looked up with count, because operator[] would create an entry and make a missing record
    // look present.
    const bool fHadMeta = pwalletMain->mapKeyMetadata.count(keyID) != 0;
    const CKeyMetadata metaSaved = fHadMeta ? pwalletMain->mapKeyMetadata[keyID] : CKeyMetadata();
    // Set before the key is added, so that the time is already in place when the wallet stores the
    // key. Reversing the two steps would store the key without it.
    pwalletMain->mapKeyMetadata[keyID] = CKeyMetadata(nCreateTime);
    if (pwalletMain->AddKeyPubKey(key, pubkey))
        return true;
    // Undoes the line above exactly: an older record is put back, and an entry that was not there
    // before is removed again.
    if (fHadMeta)
        pwalletMain->mapKeyMetadata[keyID] = metaSaved;
    else
        pwalletMain->mapKeyMetadata.erase(keyID);
    return false;
}

/** Rescans the whole active chain, updating transactions the wallet already knows. */
void RescanWholeChain()
{
    // Starts at the genesis block because the age of a key or script imported singly is not known.
    pwalletMain->ScanForWalletTransactions(chainActive.Genesis(), true);
}

} // namespace

// ---- Key export, import and BIP38 ----

Value dumpprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpprivkey \"tolvaaddress\"\n"
            "\nShows the private key of 'tolvaaddress' in the form importprivkey takes." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"   (string, required) The tolva address for the private key\n"
            "\nResult:\n"
            "\"key\"                (string) The private key\n"
            "\nExamples:\n" +
            HelpExampleCli("dumpprivkey", "\"myaddress\"") + HelpExampleCli("importprivkey", "\"mykey\"") +
            HelpExampleRpc("dumpprivkey", "\"myaddress\""));

    // Comes after the help branch, so the help text can be read while the wallet is locked.
    EnsureWalletIsUnlocked();
    const std::string strAddress = params[0].get_str();
    const CKey key = KeyOfAddress(strAddress);
    return CNorvaneSecret(key).ToString();
}

Value importprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 3)
        throw std::runtime_error(
            "importprivkey \"tolvaprivkey\" ( \"label\" rescan )\n"
            "\nAdds a private key, as dumpprivkey shows it, to the wallet." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"tolvaprivkey\"   (string, required) The private key (see dumpprivkey)\n"
            "2. \"label\"          (string, optional, default=\"\") The label of the key's address\n"
            "3. rescan           (boolean, optional, default=true) Rescan the chain for the key's transactions\n"
            "\nNote: This call can take minutes to complete if rescan is true.\n"
            "\nExamples:\n"
            "\nDump a private key\n" +
            HelpExampleCli("dumpprivkey", "\"myaddress\"") +
            "\nImport the private key with rescan\n" +
            HelpExampleCli("importprivkey", "\"mykey\"") +
            "\nImport with a label and without rescan\n" +
            HelpExampleCli("importprivkey", "\"mykey\" \"testing\" false") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("importprivkey", "\"mykey\", \"testing\", false"));

    EnsureWalletIsUnlocked();

    // All parameters are read before the wallet is touched, so one of the wrong type throws with
    // nothing changed.
    const std::string strSecret = params[0].get_str();
    const std::string strLabel = params.size() > 1 ? params[1].get_str() : std::string();
    const bool fRescan = params.size() > 2 ? params[2].get_bool() : true;

    CNorvaneSecret secret;
    if (!secret.SetString(strSecret))
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid private key encoding");
    // A well-formed encoding can still hold a number that is not a usable private key, hence the
    // second test after SetString.
    const CKey key = secret.GetKey();
    if (!key.IsValid())
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Private key outside allowed range");

    const CPubKey pubkey = key.GetPubKey();
    const CKeyID keyID = pubkey.GetID();
    pwalletMain->MarkDirty();
    // Runs before the test for a held key, which makes a repeated import a way to rename the
    // address. With the label left out, the name becomes the empty string.
    pwalletMain->SetAddressBook(keyID, strLabel, "receive");

    // A key already held keeps everything but the label just set.
    if (pwalletMain->HaveKey(keyID))
        return Value::null;

    // Nothing says when the key was made: date it from the start of the chain.
    if (!AddImportedKey(key, pubkey, 1))
        throw JSONRPCError(RPCERR_WALLET, "Error adding key to wallet");
    // Matches the creation time 1 given to the key. The wallet's earliest key time must not lie
    // after any of its keys, or a scan that relies on it could pass over blocks that matter to
    // this one.
    pwalletMain->nTimeFirstKey = 1;

    // With rescan set to false the key is added, but this call does not search existing blocks for
    // its transactions.
    if (fRescan)
        RescanWholeChain();
    return Value::null;
}

// Unlike the other handlers here it does not ask for an unlocked wallet, since no private key is
// read or stored. The order of the steps matters: a spendable script is refused before the label
// is written, while a script already watched still gets its new label.
Value importaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 3)
        throw std::runtime_error(
            "importaddress \"address\" ( \"label\" rescan )\n"
            "\nAdds an address, or a script in hex, that the wallet watches as if it were its own but cannot spend.\n"
            "\nArguments:\n"
            "1. \"address\"        (string, required) The address, or the script in hex\n"
            "2. \"label\"          (string, optional, default=\"\") The label\n"
            "3. rescan           (boolean, optional, default=true) Rescan the chain for its transactions\n"
            "\nNote: This call can take minutes to complete if rescan is true.\n"
            "\nExamples:\n"
            "\nImport an address with rescan\n" +
            HelpExampleCli("importaddress", "\"myaddress\"") +
            "\nImport with a label and without rescan\n" +
            HelpExampleCli("importaddress", "\"myaddress\" \"testing\" false") +
            "\nAs a json rpc call\n" +
            HelpExampleRpc("importaddress", "\"myaddress\", \"testing\", false"));

    const std::string strAddressOrScript = params[0].get_str();
    CScript script;
    const CNorvaneAddress address(strAddressOrScript);
    const bool fAddress = address.IsValid();
    // The address reading is tried first and hex is the fallback. Hex digits are taken as the raw
    // bytes of the script, so "51" becomes a script of the single byte 0x51.
    if (fAddress) {
        script = GetScriptForDestination(address.Get());
    } else if (IsHex(strAddressOrScript)) {
        const std::vector<unsigned char> vchScript(ParseHex(strAddressOrScript));
        script = CScript(vchScript.begin(), vchScript.end());
    } else {
        throw JSONRPCError(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address or script");
    }

    const std::string strLabel = params.size() > 1 ? params[1].get_str() : std::string();
    const bool fRescan = params.size() > 2 ? params[2].get_bool() : true;

    // The result of IsMine is a set of flags, so the bit is tested by itself: a script that is
    // merely watched passes on to the steps below.
    if (IsMine(*pwalletMain, script) & OWNED_SPENDABLE)
        throw JSONRPCError(RPCERR_WALLET, "The wallet already contains the private key for this address or script");

    // A raw script gets no address book entry, so a label given with one is not stored.
    if (fAddress)
        pwalletMain->SetAddressBook(address.Get(), strLabel, "receive");

    // Ends the call successfully without a rescan, even when one was asked for.
    if (pwalletMain->HaveWatchOnly(script))
        return Value::null;

    pwalletMain->MarkDirty();
    if (!pwalletMain->AddWatchOnly(script))
        throw JSONRPCError(RPCERR_WALLET, "Error adding address to wallet");

    if (fRescan) {
        RescanWholeChain();
        // Follows the rescan so that it also covers the transactions the rescan has just found.
        pwalletMain->ReacceptWalletTransactions();
    }
    return Value::null;
}

Value bip38encrypt(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "bip38encrypt \"tolvaaddress\"\n"
            "\nEncrypts the private key of 'tolvaaddress' with a passphrase (BIP38); the wallet must hold the key already." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"tolvaaddress\"   (string, required) The tolva address of the private key\n"
            "2. \"passphrase\"     (string, required) The passphrase; besides letters and digits it may hold !#$%&'()*+,-./:;<=>?`{|}~\n"
            "\nResult:\n"
            "{\n"
            "  \"Addess\" : \"address\",        (string) The address of the request\n"
            "  \"Encrypted Key\" : \"6P...\"    (string) The encrypted private key\n"
            "}\n"
            "\nExamples:\n");

    EnsureWalletIsUnlocked();
    const std::string strAddress = params[0].get_str();
    const std::string strPassphrase = params[1].get_str();
    const CKey key = KeyOfAddress(strAddress);

    // A plain copy of the key that does not clean up after itself, so it is overwritten as soon as
    // the encryption is done. The compression flag goes along because the same private number has
    // a different public key encoding, and so a different address, in each form.
    uint256 privKey = key.GetPrivKey_256();
    const std::string strEncrypted = BIP38_Encrypt(strAddress, strPassphrase, privKey, key.IsCompressed());
    OPENSSL_cleanse(privKey.begin(), privKey.size());

    Object result;
    result.push_back(Pair("Addess", strAddress));
    result.push_back(Pair("Encrypted Key", strEncrypted));
    return result;
}

// The passphrase comes first here, whereas bip38encrypt takes it second. There is no rescan
// parameter: a successful import goes through the whole chain, which can take minutes.
Value bip38decrypt(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "bip38decrypt \"tolvaaddress\"\n"
            "\nDecrypts and then imports password protected private key." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"passphrase\"     (string, required) The passphrase the key was encrypted with\n"
            "2. \"encryptedkey\"   (string, required) The encrypted private key (6P...)\n"
            "\nResult:\n"
            "{\n"
            "  \"Address\" : \"address\"   (string) The address of the decrypted private key, now in the wallet\n"
            "}\n"
            "\nExamples:\n");

    EnsureWalletIsUnlocked();
    const std::string strPassphrase = params[0].get_str();
    const std::string strEncrypted = params[1].get_str();

    uint256 privKey;
    bool fCompressed = false;
    if (!BIP38_Decrypt(strPassphrase, strEncrypted, privKey, fCompressed))
        throw JSONRPCError(RPCERR_WALLET, "Failed To Decrypt");

    CKey key;
    // fCompressed comes from the decryption and decides which public key, and with it which
    // address, the number stands for. A wrong flag would import a key for a different address.
    key.SetFromBytes(privKey.begin(), privKey.end(), fCompressed);
    OPENSSL_cleanse(privKey.begin(), privKey.size());
    if (!key.IsValid())
        throw JSONRPCError(RPCERR_WALLET, "Private Key Not Valid");

    const CPubKey pubkey = key.GetPubKey();
    const CKeyID keyID = pubkey.GetID();
    // The reply names the key by its address only: the secret itself stays in the wallet.
    Object result;
    // Built before the import but returned only after it and the rescan have finished; the errors
    // below discard it.
    result.push_back(Pair("Address", CNorvaneAddress(keyID).ToString()));

    // Tested before anything changes, so that a refused import leaves the key's label alone.
    if (pwalletMain->HaveKey(keyID))
        throw JSONRPCError(RPCERR_WALLET, "Key already held by wallet");

    pwalletMain->MarkDirty();
    if (!AddImportedKey(key, pubkey, 1))
        throw JSONRPCError(RPCERR_WALLET, "Error adding key to wallet");
    // Done once the key is in, so a failed import leaves no address book entry. The label is
    // empty, and the address is filed as a receiving one.
    pwalletMain->SetAddressBook(keyID, "", "receive");
    pwalletMain->nTimeFirstKey = 1;

    RescanWholeChain();
    return result;
}

// ---- The wallet dump file ----

static const char* const DUMP_TIME_FORMAT = "%Y-%m-%dT%H:%M:%SZ";

// Writes UTC, which the closing Z states. Time 0 gives "1970-01-01T00:00:00Z", and DecodeDumpTime
// turns that back into 0.
std::string EncodeDumpTime(int64_t nTime)
{
    return DateTimeStrFormat(DUMP_TIME_FORMAT, nTime);
}

// Returns seconds since 1970, or 0 for text it does not accept. Since 0 is also the time of the
// epoch itself, a caller cannot tell the two apart. In importwallet a 0 pulls the rescan back to
// the start of the chain, so an unreadable date costs time but no transactions.
int64_t DecodeDumpTime(const std::string& str)
{
    // Exactly "YYYY-MM-DDTHH:MM:SSZ": digits where digits belong, the separators in their places.
    static const char* const pszPattern = "dddd-dd-ddTdd:dd:ddZ";
    if (str.size() != std::strlen(pszPattern))
        return 0;
    for (size_t i = 0; i < str.size(); i++) {
        const bool fDigit = str[i] >= '0' && str[i] <= '9';
        if (pszPattern[i] == 'd' ? !fDigit : str[i] != pszPattern[i])
            return 0;
    }
    // Needs no checks of its own, because the loop above has proved that these positions hold
    // digits. For "2016-02-29T08:05:00Z", Number(5, 2) gives 2 and Number(11, 2) gives 8.
    const auto Number = [&str](size_t nPos, size_t nLen) {
        int n = 0;
        for (size_t i = nPos; i < nPos + nLen; i++)
            n = n * 10 + (str[i] - '0');
        return n;
    };
    const int nYear = Number(0, 4), nMonth = Number(5, 2), nDay = Number(8, 2);
    const int nHour = Number(11, 2), nMinute = Number(14, 2), nSecond = Number(17, 2);
    // February is listed with 29 days; the leap year test below then rejects the 29th in ordinary
    // years. The month range is tested first in the condition, which keeps the index within 0 to
    // 11.
    static const int nMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > nMonthDays[nMonth - 1] || nHour > 23 ||
        nMinute > 59 || nSecond > 59)
        return 0;
    // By this rule 2016 and 2000 are leap years, while 1900 is not: it divides by 100 but not by
    // 400.
    const bool fLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
    if (nMonth == 2 && nDay == 29 && !fLeap)
        return 0;
    std::tm tmUTC = {};
    // struct tm counts years from 1900 and months from 0, so March 2015 is stored as 115 and 2.
    tmUTC.tm_year = nYear - 1900;
    tmUTC.tm_mon = nMonth - 1;
    tmUTC.tm_mday = nDay;
    tmUTC.tm_hour = nHour;
    tmUTC.tm_min = nMinute;
    tmUTC.tm_sec = nSecond;
    // timegm reads the fields as UTC. With mktime the result would shift with the time zone of the
    // machine.
    return (int64_t)timegm(&tmUTC);
}

// Escapes what would break a dump line: spaces split fields, line ends split lines, and a bare '%'
// would look like an escape. Bytes from 0x80 up are escaped too. The label "my coins 5%" becomes
// "my%20coins%205%25".
std::string EncodeDumpString(const std::string& str)
{
    static const char* const pszHex = "0123456789abcdef";
    std::string strRet;
    for (const char c : str) {
        // Taken as unsigned because char may be signed: a byte such as 0xc3 would otherwise be
        // negative, pass as a value below 0x20 and give a wrong index after the shift.
        const unsigned char ch = (unsigned char)c;
        if (ch <= 0x20 || ch >= 0x80 || ch == '%') {
            strRet += '%';
            strRet += pszHex[ch >> 4];
            strRet += pszHex[ch & 0x0f];
        } else {
            strRet += c;
        }
    }
    return strRet;
}

// Reverses EncodeDumpString and never fails: a '%' not followed by two hex digits is copied as it
// stands. "a%20b" becomes "a b", while "50%" and "%zz" come back unchanged.
std::string DecodeDumpString(const std::string& str)
{
    std::string strRet;
    for (size_t i = 0; i < str.size(); i++) {
        // Both digits must lie inside the string. In "%41" the last one is at index 2 of 3 and is
        // accepted; in "%4" the test fails and the text is kept.
        if (str[i] == '%' && i + 2 < str.size()) {
            const signed char nHigh = HexDigit(str[i + 1]);
            const signed char nLow = HexDigit(str[i + 2]);
            if (nHigh >= 0 && nLow >= 0) {
                strRet += (char)((nHigh << 4) | nLow);
                i += 2;
                continue;
            }
        }
        strRet += str[i];
    }
    return strRet;
}

namespace {

/** Writes all of str to file; false on a write error. */
bool WriteAll(FILE* file, const char* psz, size_t nLen)
{
    return std::fwrite(psz, 1, nLen, file) == nLen;
}

bool WriteAll(FILE* file, const std::string& str) { return WriteAll(file, str.data(), str.size()); }

} // namespace

// Works in stages: create the file, collect the key times, write a header, write one line for each
// held key from oldest to newest, then force everything to disk. Any failure after the file has
// been created removes it again, so a file left by this command is a complete one.
Value dumpwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "dumpwallet \"filename\"\n"
            "\nDumps all wallet keys in a human-readable format." +
            HelpRequiringPassphrase() + "\n"
            "The file is made new (an existing file is never replaced), readable by its owner only, and holds every private key in the clear.\n"
            "\nArguments:\n"
            "1. \"filename\"    (string, required) The filename\n"
            "\nExamples:\n" +
            HelpExampleCli("dumpwallet", "\"test\"") + HelpExampleRpc("dumpwallet", "\"test\""));

    EnsureWalletIsUnlocked();
    const std::string strFile = params[0].get_str();

    // The file holds every secret: it must be a new file of its owner only, never one the node relies on.
    if (IsNodeOwnFile(strFile, pwalletMain->strWalletFile))
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Cannot open wallet dump file: the name is one of the node's own files");
    // O_EXCL makes the test for an existing file and the creation a single step, and it also
    // refuses a symbolic link at that name. Mode 0600 applies from the moment of creation, before
    // the first key is written.
    const int fd = ::open(strFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Cannot open wallet dump file: the file already exists");
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Cannot open wallet dump file");
    }
    FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(strFile.c_str());
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Cannot open wallet dump file");
    }

    std::map<CKeyID, int64_t> mapKeyBirth;
    std::set<CKeyID> setKeyPool;
    std::vector<std::pair<int64_t, CKeyID>> vKeyBirth;
    // These calls may throw, and by now an empty file exists. It is closed and deleted before the
    // error goes on to the caller.
    try {
        pwalletMain->GetKeyBirthTimes(mapKeyBirth);
        pwalletMain->GetAllReserveKeys(setKeyPool);
    } catch (...) {
        std::fclose(file);
        ::unlink(strFile.c_str());
        throw;
    }
    // Turns the map round, from key to time into time to key, so that sorting orders by age; keys
    // of equal time are ordered by id.
    for (const auto& entry : mapKeyBirth)
        vKeyBirth.push_back(std::make_pair(entry.second, entry.first));
    mapKeyBirth.clear();
    // Key ids compare as 160-bit numbers.
    std::sort(vKeyBirth.begin(), vKeyBirth.end());

    const CBlockIndex* pindexTip = chainActive.Tip();
    // Header lines begin with '#', which ParseDumpLine skips. From here on fOk gathers the result:
    // after the first failed write, && stops the later ones from being attempted.
    bool fOk = WriteAll(file, strprintf("# Wallet dump created by TLX %s (%s)\n", CLIENT_BUILD, CLIENT_DATE));
    fOk = fOk && WriteAll(file, strprintf("# * Created on %s\n", EncodeDumpTime(GetTime())));
    fOk = fOk && WriteAll(file, strprintf("# * Best block at time of backup was %i (%s),\n", chainActive.Height(),
                                          pindexTip ? pindexTip->GetBlockHash().ToString() : uint256().ToString()));
    fOk = fOk && WriteAll(file, strprintf("#   mined on %s\n", EncodeDumpTime(pindexTip ? pindexTip->GetBlockTime() : 0)));
    fOk = fOk && WriteAll(file, "\n");

    // Kept apart from fOk so that an unreadable key and a failed write end in different errors.
    bool fAllKeys = true;
    for (const auto& item : vKeyBirth) {
        if (!fOk)
            break;
        const CKeyID& keyID = item.second;
        // Metadata may outlive a key the wallet never took; only held keys are listed.
        if (!pwalletMain->HaveKey(keyID))
            continue;
        CKey key;
        if (!pwalletMain->GetKey(keyID, key)) {
            fAllKeys = false;
            break;
        }
        const std::string strTime = EncodeDumpTime(item.first);
        const std::string strAddr = CNorvaneAddress(keyID).ToString();
        // The encoded key passes through an ordinary string, which is wiped once its text has been
        // copied. The finished line is held in a SecureString, because it contains the key too.
        std::string strSecret = CNorvaneSecret(key).ToString();
        SecureString strLine;
        strLine.append(strSecret.data(), strSecret.size());
        OPENSSL_cleanse(&strSecret[0], strSecret.size());
        strLine.append(" ");
        strLine.append(strTime.data(), strTime.size());
        const auto itBook = pwalletMain->mapAddressBook.find(keyID);
        // Exactly one mark is written, and the address book wins: a named key that is also in the
        // pool gets label=, not reserve=1. A full line looks like "KEY 2016-02-29T08:05:00Z
        // label=my%20coins # addr=ADDRESS".
        std::string strMark;
        if (itBook != pwalletMain->mapAddressBook.end())
            strMark = " label=" + EncodeDumpString(itBook->second.name);
        else if (setKeyPool.count(keyID))
            strMark = " reserve=1";
        else
            strMark = " change=1";
        strLine.append(strMark.data(), strMark.size());
        strLine.append(" # addr=");
        strLine.append(strAddr.data(), strAddr.size());
        strLine.append("\n");
        fOk = WriteAll(file, strLine.data(), strLine.size());
    }

    fOk = fOk && fAllKeys && WriteAll(file, "\n# End of dump\n");
    // The order counts: fflush hands the buffered text to the system, fsync puts it on disk, and
    // fclose ends the use of the descriptor. Each call stands to the left of &&, so it runs even
    // when fOk is already false and the file is closed on every path.
    fOk = (std::fflush(file) == 0) && fOk;
    fOk = (::fsync(::fileno(file)) == 0) && fOk;
    fOk = (std::fclose(file) == 0) && fOk;
    // Tested before fOk, which is false in this case as well and would report a write error
    // instead.
    if (!fAllKeys) {
        // A dump without every key must not pass for a backup.
        ::unlink(strFile.c_str());
        throw JSONRPCError(RPCERR_WALLET, "Error: a private key could not be read, so no dump was written");
    }
    if (!fOk) {
        ::unlink(strFile.c_str());
        throw JSONRPCError(RPCERR_WALLET, "Error writing wallet dump file");
    }
    return Value::null;
}

namespace {

/** The fields of a dump line: split at every single space, so two spaces give an empty field. */
std::vector<std::string> SplitDumpLine(const std::string& strLine)
{
    // The result holds at least one field, even for an empty line, so callers may use element 0
    // without a check. "a  b" gives "a", "" and "b".
    std::vector<std::string> vstr;
    size_t nStart = 0;
    while (true) {
        const size_t nSpace = strLine.find(' ', nStart);
        if (nSpace == std::string::npos) {
            vstr.push_back(strLine.substr(nStart));
            return vstr;
        }
        vstr.push_back(strLine.substr(nStart, nSpace - nStart));
        nStart = nSpace + 1;
    }
}

} // namespace

// Returns false for empty lines, comments and lines with fewer than two fields. True means only
// that the line has the right shape: neither the key text nor the date has been judged yet. The
// fields of keyLine are overwritten, so an object may be used again.
bool ParseDumpLine(const std::string& strLine, CDumpKeyLine& keyLine)
{
    if (strLine.empty() || strLine[0] == '#')
        return false;
    std::vector<std::string> vstr = SplitDumpLine(strLine);
    if (vstr.size() < 2) {
        OPENSSL_cleanse(&vstr[0][0], vstr[0].size());
        return false;
    }
    // Moved into the caller's keyLine before the ordinary copy is wiped.
    keyLine.strSecret.assign(vstr[0].data(), vstr[0].size());
    OPENSSL_cleanse(&vstr[0][0], vstr[0].size());
    keyLine.nTime = DecodeDumpTime(vstr[1]);
    keyLine.strLabel.clear();
    // Stays true when a line bears no mark at all, so such a key is put in the address book under
    // an empty name. The marks change=1 and reserve=1 turn it off.
    keyLine.fLabel = true;
    for (size_t nField = 2; nField < vstr.size(); nField++) {
        // The rest is a comment, such as "# addr=...". A label that itself starts with '#' does
        // not end the loop, because its field begins with "label=".
        if (!vstr[nField].empty() && vstr[nField][0] == '#')
            break;
        if (vstr[nField] == "change=1" || vstr[nField] == "reserve=1")
            keyLine.fLabel = false;
        // Fields are read from left to right and later ones win: "change=1 label=x" gives the
        // label x, while the reverse order leaves fLabel false.
        if (vstr[nField].compare(0, 6, "label=") == 0) {
            keyLine.strLabel = DecodeDumpString(vstr[nField].substr(6));
            keyLine.fLabel = true;
        }
    }
    return true;
}

// Lines that hold no usable key, and keys already held, are passed over without an error. A key
// the wallet refuses does not stop the loop either: the rest are still imported and scanned for,
// and the error is raised at the very end. A call that fails this way may therefore have added
// keys.
Value importwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "importwallet \"filename\"\n"
            "\nImports keys from a wallet dump file (see dumpwallet)." +
            HelpRequiringPassphrase() + "\n"
            "\nArguments:\n"
            "1. \"filename\"    (string, required) The wallet file\n"
            "\nExamples:\n"
            "\nDump the wallet\n" +
            HelpExampleCli("dumpwallet", "\"test\"") +
            "\nImport the wallet\n" +
            HelpExampleCli("importwallet", "\"test\"") +
            "\nImport using the json rpc call\n" +
            HelpExampleRpc("importwallet", "\"test\""));

    EnsureWalletIsUnlocked();
    const std::string strFile = params[0].get_str();

    boost::system::error_code ec;
    std::ifstream file;
    // A directory opens as a stream but reads as nothing.
    if (!boost::filesystem::is_directory(strFile, ec))
        file.open(strFile.c_str(), std::ios::in | std::ios::ate);
    if (!file.is_open())
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "Cannot open wallet dump file");

    // The stream was opened at its end, so tellg gives the size. At least 1 is used because the
    // size is a divisor below, and an empty file would give 0.
    const int64_t nFilesize = std::max<int64_t>(1, (int64_t)file.tellg());
    file.seekg(0, file.beg);

    // Starts at the time of the tip and is lowered to the oldest key imported, which then decides
    // where the rescan begins.
    int64_t nTimeBegin = chainActive.Tip() ? chainActive.Tip()->GetBlockTime() : 0;
    bool fGood = true;

    pwalletMain->ShowProgress(_("Importing..."), 0);
    try {
        while (file.good()) {
            const int64_t nPos = (int64_t)file.tellg();
            const int nPercent = (int)(((double)std::max<int64_t>(0, nPos) / (double)nFilesize) * 100);
            // Held between 1 and 99, since 0 and 100 mark the start and the end of the import.
            pwalletMain->ShowProgress("", std::max(1, std::min(99, nPercent)));

            std::string strLine;
            std::getline(file, strLine);
            CDumpKeyLine keyLine;
            // ParseDumpLine has its own copy of the key, so the raw line is wiped straight after,
            // whether or not it held one.
            const bool fKeyLine = ParseDumpLine(strLine, keyLine);
            if (!strLine.empty())
                OPENSSL_cleanse(&strLine[0], strLine.size());
            if (!fKeyLine)
                continue;
            CNorvaneSecret secret;
            const bool fSecret = secret.SetString(keyLine.strSecret.c_str());
            keyLine.strSecret.clear();
            if (!fSecret)
                continue;
            const CKey key = secret.GetKey();
            if (!key.IsValid())
                continue;
            const CPubKey pubkey = key.GetPubKey();
            const CKeyID keyID = pubkey.GetID();
            const std::string strAddress = CNorvaneAddress(keyID).ToString();
            if (pwalletMain->HaveKey(keyID)) {
                LogPrintf("Skipping import of %s (key already present)\n", strAddress);
                continue;
            }
            const int64_t nTime = keyLine.nTime;

            LogPrintf("Importing %s...\n", strAddress);
            // The creation time goes into the key's record, so that it survives a restart.
            if (!AddImportedKey(key, pubkey, nTime)) {
                fGood = false;
                continue;
            }
            if (keyLine.fLabel)
                pwalletMain->SetAddressBook(keyID, keyLine.strLabel, "receive");
            // Reached only for keys that were really added, so a skipped or refused key does not
            // lengthen the rescan.
            nTimeBegin = std::min(nTimeBegin, nTime);
        }
    } catch (...) {
        // Reports 100 here too, so that an exception does not leave the progress display at an
        // unfinished value.
        pwalletMain->ShowProgress("", 100);
        throw;
    }
    file.close();
    pwalletMain->ShowProgress("", 100);

    CBlockIndex* pindex = chainActive.Tip();
    // Walks back until a block is at least 7200 seconds (two hours) older than the oldest key, or
    // until genesis. The margin allows for block times that are not exact. With nTimeBegin 1000000
    // it stops at the first block timed 992800 or earlier.
    while (pindex && pindex->pprev && pindex->GetBlockTime() > nTimeBegin - 7200)
        pindex = pindex->pprev;

    // Only ever moves the time back, except when it is 0 and so not yet set.
    if (!pwalletMain->nTimeFirstKey || nTimeBegin < pwalletMain->nTimeFirstKey)
        pwalletMain->nTimeFirstKey = nTimeBegin;

    if (pindex) {
        // Both ends count, hence the + 1: with the tip at height 1000 and the start at 990, 11
        // blocks are scanned.
        LogPrintf("Rescanning last %i blocks\n", chainActive.Height() - pindex->nHeight + 1);
        pwalletMain->ScanForWalletTransactions(pindex);
    }
    pwalletMain->MarkDirty();

    // Left until after the rescan, so that the keys that did go in have their transactions looked
    // up first.
    if (!fGood)
        throw JSONRPCError(RPCERR_WALLET, "Error adding some keys to wallet");
    return Value::null;
}

// The rows keep the command table's order of these commands.
static const CRPCCommand vDumpRPCCommands[] = {
    //  category       name                      handler                  safe   lock-free  wallet
    {"wallet", "dumpprivkey", &dumpprivkey, true, false, true},
    {"wallet", "dumpwallet", &dumpwallet, true, false, true},
    {"wallet", "bip38encrypt", &bip38encrypt, true, false, true},
    {"wallet", "bip38decrypt", &bip38decrypt, true, false, true},
    {"wallet", "importprivkey", &importprivkey, true, false, true},
    {"wallet", "importwallet", &importwallet, true, false, true},
    {"wallet", "importaddress", &importaddress, true, false, true},
};

void RegisterDumpRPCCommands(CRPCTable& table)
{
    // Taken from the array itself, so a new row in the table is registered without a count to
    // update.
    const size_t nRows = sizeof(vDumpRPCCommands) / sizeof(vDumpRPCCommands[0]);
    if (nRows > 0) table.AppendCommands(vDumpRPCCommands, nRows);
}
