#include "masternodeconfig.h"

#include "base58.h"
#include "chainparams.h"
#include "netbase.h"
#include "util.h"
#include "utilstrencodings.h"

#include <boost/filesystem/fstream.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

CMasternodeConfig masternodeConfig;

namespace {
const int MAINNET_MASTERNODE_PORT = 14440;

// The example's key is a placeholder no signer accepts: a real key there would be a public one,
// and a user who uncommented the line would run a masternode anyone can sign for.

const char* const MASTERNODE_CONF_HEADER =
    "# Masternode config file\n"
    "# Format: alias IP:port masternodeprivkey collateral_output_txid collateral_output_index\n"
    "# Example: mn1 127.0.0.2:14440 <masternode_private_key> "
    "2bcd3c84c84f87eaa86e4e56834c92927a07f9e18718810b92e0d0324456a67c 0\n";
/** The characters istream's >> separates fields by. */
const char* const BLANKS = " \t\n\v\f\r";
/** What a field the line does not positively allow at its place is shown as. */
const char* const MASK_KEY = "<private key>";
const char* const MASK_OTHER = "<hidden>";
/** Longer aliases are not shown: a mistyped key in the alias's place would be most of a key. */
const size_t MAX_SHOWN_ALIAS = 32;
/** Digits of the longest output index shown. */
const size_t MAX_SHOWN_INDEX_DIGITS = 10;

/** Longer runs of key characters mixing both cases are taken for a piece of a key, never shown. */
const size_t MAX_SHOWN_KEY_RUN = 8;
const char* const BASE58_CHARS = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool IsBase58Char(char c) { return c != '\0' && std::strchr(BASE58_CHARS, c) != nullptr; }

/** The lengths and the leading characters an exported private key of one network has. */
struct CKeyShape {
    size_t nMinLen = SIZE_MAX;
    size_t nMaxLen = 0;
    std::string strLeads;

    explicit CKeyShape(const std::vector<unsigned char>& vchPrefix)
    {
        // The uncompressed and the compressed form, each at its smallest and largest secret.
        for (size_t nPayload : {size_t(32), size_t(33)}) {
            for (unsigned char fill : {(unsigned char)0x00, (unsigned char)0xff}) {
                std::vector<unsigned char> vch = vchPrefix;
                vch.insert(vch.end(), nPayload + 4, fill);
                const std::string str = EncodeBase58(vch);
                nMinLen = std::min(nMinLen, str.size());
                nMaxLen = std::max(nMaxLen, str.size());
            }
            // Every leading character between the smallest and the largest of each form.
            std::vector<unsigned char> vchLow = vchPrefix, vchHigh = vchPrefix;
            vchLow.insert(vchLow.end(), nPayload + 4, 0x00);
            vchHigh.insert(vchHigh.end(), nPayload + 4, 0xff);
            const char chLow = EncodeBase58(vchLow)[0], chHigh = EncodeBase58(vchHigh)[0];
            for (const char* p = std::strchr(BASE58_CHARS, chLow); p && *p && *p <= chHigh; p++)
                if (strLeads.find(*p) == std::string::npos) strLeads += *p;
        }
    }

    bool IsLead(char c) const { return c != '\0' && strLeads.find(c) != std::string::npos; }

    /** Whether one substitution, insertion or deletion at most makes field an exported key's shape. */
    bool IsNear(const std::string& field) const
    {
        size_t nBad = 0, nBadAt = 0;
        for (size_t i = 0; i < field.size(); i++) {
            if (!IsBase58Char(field[i])) {
                if (nBad++ == 0) nBadAt = i;
            }
        }
        if (nBad > 1) return false;
        const size_t n = field.size();
        // One character changed: the wrong one may be the leading one, or one outside the alphabet.
        if (n >= nMinLen && n <= nMaxLen && (nBad == 0 || nBadAt == 0 || IsLead(field[0]))) return true;
        // One character lost: any leading one may have been the lost one.
        if (n + 1 >= nMinLen && n + 1 <= nMaxLen && nBad == 0) return true;
        // One character too many: the one outside the alphabet, or any, left out.
        if (n >= nMinLen + 1 && n <= nMaxLen + 1 && n >= 2) {
            if (nBad == 1) return IsLead(nBadAt == 0 ? field[1] : field[0]);
            return IsLead(field[0]) || IsLead(field[1]);
        }
        return false;
    }
};

/**
 * Whether field is, or is one character away from, an exported private key of the selected
 * network or of the main one (a key pasted into the wrong network's file is still a secret),
 * whether or not its checksum holds.
 */
bool IsNearPrivateKey(const std::string& field)
{
    const std::vector<unsigned char>& vchSelected = Params().Base58Prefix(CChainParams::SECRET_KEY);
    const std::vector<unsigned char>& vchMain = Params(CBaseChainParams::MAIN).Base58Prefix(CChainParams::SECRET_KEY);
    if (CKeyShape(vchSelected).IsNear(field)) return true;
    return vchMain != vchSelected && CKeyShape(vchMain).IsNear(field);
}

/**
 * Whether field holds a run of key characters longer than a few that mixes upper and lower case,
 * as a piece of a key split off by a blank does; a word typed as an alias rarely is.
 */
bool HoldsKeyRun(const std::string& field)
{
    size_t nRun = 0;
    bool fUpper = false, fLower = false;
    for (size_t i = 0; i <= field.size(); i++) {
        const char c = i < field.size() ? field[i] : '\0';
        if (IsBase58Char(c)) {
            nRun++;
            fUpper |= (c >= 'A' && c <= 'Z');
            fLower |= (c >= 'a' && c <= 'z');
            continue;
        }
        if (nRun > MAX_SHOWN_KEY_RUN && fUpper && fLower) return true;
        nRun = 0;
        fUpper = fLower = false;
    }
    return false;
}

/** The parts of a line, by place: alias, address, key, transaction id, output index. */
enum class LinePart { ALIAS, ADDRESS, KEY, TXID, INDEX, NONE };

LinePart PartAt(size_t nField)
{
    switch (nField) {
    case 0: return LinePart::ALIAS;
    case 1: return LinePart::ADDRESS;
    case 2: return LinePart::KEY;
    case 3: return LinePart::TXID;
    case 4: return LinePart::INDEX;
    default: return LinePart::NONE;
    }
}

bool IsDigits(const std::string& field, size_t nBegin = 0)
{
    return nBegin < field.size() && field.find_first_not_of("0123456789", nBegin) == std::string::npos;
}

/** A numeric IPv4 address, or a bracketed IPv6 one, followed by a numeric port. */
bool IsAddressWithPort(const std::string& field)
{
    const size_t nColon = field.rfind(':');
    if (nColon == std::string::npos || !IsDigits(field, nColon + 1) || field.size() - nColon - 1 > 5) return false;
    const std::string strHost = field.substr(0, nColon);
    const bool fV6 = strHost.size() > 2 && strHost.front() == '[' && strHost.back() == ']' &&
                     strHost.find_first_not_of("0123456789abcdefABCDEF:.", 1) == strHost.size() - 1;
    const bool fV4 = !strHost.empty() && strHost.find_first_not_of("0123456789.") == std::string::npos;
    if (!fV4 && !fV6) return false;
    CService service;
    return LookupNumeric(field.c_str(), service) && std::atoi(field.c_str() + nColon + 1) <= 65535;
}

/**
 * Whether field is positively the part the line allows at its place. Anything else may be a
 * mistyped or misplaced key: one wrong character leaves a key that a few thousand guesses and its
 * checksum recover, so such a field is never shown, whatever its characters.
 */
bool IsShownAs(LinePart part, const std::string& field)
{
    switch (part) {
    case LinePart::ALIAS:
        return !field.empty() && field.size() <= MAX_SHOWN_ALIAS &&
               std::all_of(field.begin(), field.end(), [](char c) { return c > 0x20 && c < 0x7f; }) &&
               !IsNearPrivateKey(field) && !HoldsKeyRun(field);
    case LinePart::ADDRESS:
        return IsAddressWithPort(field);
    case LinePart::TXID:
        return field.size() == 64 && IsHex(field);
    case LinePart::INDEX:
        return IsDigits(field) && field.size() <= MAX_SHOWN_INDEX_DIGITS;
    case LinePart::KEY:
    case LinePart::NONE:
        break;
    }
    return false;
}

std::string ShownField(const std::string& field, LinePart part)
{
    if (part == LinePart::KEY) return MASK_KEY;
    return IsShownAs(part, field) ? field : MASK_OTHER;
}

/** Bytes that are not printable text shown as \xNN, so a message box or terminal gets plain text. */
std::string Escaped(const std::string& text)
{
    std::string shown;
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c >= 0x7f)
            shown += strprintf("\\x%02x", c);
        else
            shown += (char)c;
    }
    return shown;
}

/**
 * One line of the file as error messages show it: each field as it stands only where it is
 * positively the part the line allows at its place, the key's place always masked, and every
 * other field (a misplaced key, a key split by a typo, a mistyped address) masked whole.
 */
class CShownLine
{
public:
    explicit CShownLine(const std::string& lineIn) : line(lineIn)
    {
        size_t nStart = line.find_first_not_of(BLANKS);
        while (nStart != std::string::npos) {
            const size_t nEnd = line.find_first_of(BLANKS, nStart);
            vSpans.emplace_back(nStart, nEnd == std::string::npos ? line.size() - nStart : nEnd - nStart);
            nStart = nEnd == std::string::npos ? std::string::npos : line.find_first_not_of(BLANKS, nEnd);
        }
    }

    /** The line between double quotes, its blanks kept. */
    std::string Quoted() const
    {
        std::string shown;
        size_t nPos = 0;
        for (size_t i = 0; i < vSpans.size(); i++) {
            shown.append(line, nPos, vSpans[i].first - nPos);
            shown += ShownField(Field(i), PartAt(i));
            nPos = vSpans[i].first + vSpans[i].second;
        }
        shown.append(line, nPos, std::string::npos);
        return "\"" + Escaped(shown) + "\"";
    }

private:
    std::string Field(size_t i) const { return line.substr(vSpans[i].first, vSpans[i].second); }

    const std::string line;
    std::vector<std::pair<size_t, size_t>> vSpans;
};

} // namespace

void CMasternodeConfig::add(const std::string& alias, const std::string& ip, const std::string& privKey,
                            const std::string& txHash, const std::string& outputIndex)
{
    vConfigEntries.emplace_back(alias, ip, privKey, txHash, outputIndex);
}

bool CMasternodeConfig::read(std::string& strErr)
{
    const boost::filesystem::path pathMasternodeConfigFile = GetMasternodeConfigFile();
    boost::filesystem::ifstream streamConfig(pathMasternodeConfigFile);
    if (!streamConfig.good()) {
        // The file will hold masternode private keys: only its owner may read it.
        const int fd = open(pathMasternodeConfigFile.string().c_str(), O_WRONLY | O_CREAT | O_APPEND, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            const size_t nLen = std::strlen(MASTERNODE_CONF_HEADER);
            if (write(fd, MASTERNODE_CONF_HEADER, nLen) != (ssize_t)nLen)
                LogPrintf("CMasternodeConfig::read - could not write the header of %s\n", pathMasternodeConfigFile.string());
            close(fd);
        }
        return true;
    }

    int linenumber = 1;
    for (std::string line; std::getline(streamConfig, line); linenumber++) {
        if (line.empty()) continue;

        std::istringstream iss(line);
        std::string comment, alias, ip, privKey, txHash, outputIndex;
        if (iss >> comment) {
            if (comment.at(0) == '#') continue;
            iss.str(line);
            iss.clear();
        }

        if (!(iss >> alias >> ip >> privKey >> txHash >> outputIndex)) {
            iss.str(line);
            iss.clear();
            if (!(iss >> alias >> ip >> privKey >> txHash >> outputIndex)) {
                strErr = _("Could not parse masternode.conf") + "\n" +
                         strprintf(_("Line: %d"), linenumber) + "\n" + CShownLine(line).Quoted();
                return false;
            }
        }

        // A key typed into another place would be used and shown as that part: the line is
        // refused before anything of it is taken.
        for (const std::string* pField : {&alias, &ip, &txHash, &outputIndex}) {
            if (!IsNearPrivateKey(*pField)) continue;
            strErr = _("A masternode private key stands outside its place in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + CShownLine(line).Quoted() + "\n" +
                     _("(the third field is the masternode private key: alias IP:port masternodeprivkey "
                       "collateral_output_txid collateral_output_index)");
            return false;
        }

        CService service;
        if (!LookupNumeric(ip.c_str(), service)) {
            strErr = _("Invalid address detected in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + CShownLine(line).Quoted() + "\n" +
                     _("(the second field must be an IP address with a port, such as 1.2.3.4:14440)");
            return false;
        }
        // A collateral that is no transaction id could never be found; it is said here, not at
        // the masternode's start.
        if (txHash.size() != 64 || !IsHex(txHash)) {
            strErr = _("Invalid collateral transaction id in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + CShownLine(line).Quoted() + "\n" +
                     _("(must be 64 hexadecimal digits)");
            return false;
        }
        const int port = service.GetPort();
        const bool fMain = Params().NetworkID() == CBaseChainParams::MAIN;
        if (fMain ? port != MAINNET_MASTERNODE_PORT : port == MAINNET_MASTERNODE_PORT) {
            strErr = _("Invalid port detected in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + CShownLine(line).Quoted() + "\n" +
                     (fMain ? _("(must be 14440 for mainnet)") : _("(14440 could be used only on mainnet)"));
            return false;
        }

        add(alias, ip, privKey, txHash, outputIndex);
    }
    return true;
}

std::string CMasternodeConfig::CMasternodeEntry::getShownAlias() const
{
    return Escaped(ShownField(alias, LinePart::ALIAS));
}

std::string CMasternodeConfig::CMasternodeEntry::getShownOutputIndex() const
{
    return Escaped(ShownField(collateralOutputIndex, LinePart::INDEX));
}

int CMasternodeConfig::getCount() const
{
    int c = -1;
    for (const CMasternodeEntry& e : vConfigEntries) {
        if (!e.getAlias().empty()) c++;
    }
    return c;
}

bool CMasternodeConfig::CMasternodeEntry::castOutputIndex(int& n) const
{
    const char* psz = collateralOutputIndex.c_str();
    char* pend = nullptr;
    errno = 0;
    const long value = strtol(psz, &pend, 10);
    // Only a whole number: a key whose first character is a digit is no index.
    if (pend == psz || *pend != '\0') {
        LogPrintf("%s: %s on getOutputIndex\n", "castOutputIndex", "no number to convert");
        return false;
    }
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        LogPrintf("%s: %s on getOutputIndex\n", "castOutputIndex", "number out of the int range");
        return false;
    }
    n = static_cast<int>(value);
    return true;
}
