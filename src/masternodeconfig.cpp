#include "masternodeconfig.h"

#include "chainparams.h"
#include "netbase.h"
#include "util.h"
#include "utilstrencodings.h"

#include <boost/filesystem/fstream.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
/** The alphabet exported secrets are written in. */
const char* const SECRET_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
/**
 * An exported secret is 51 or 52 characters of SECRET_ALPHABET; a run this long could be one,
 * or one with a typo, wherever it stands on the line.
 */
const size_t SECRET_RUN_MIN = 48;
const char* const MASK = "<private key>";

bool IsSecretChar(char c) { return c != '\0' && std::strchr(SECRET_ALPHABET, c) != nullptr; }

/**
 * A field that says where a masternode is: something with a numeric port ("host:port",
 * "[::1]:port") or a dotted number. Judged by its form only, so that a mistyped address counts.
 */
bool LooksLikeAddress(const std::string& field)
{
    const size_t nColon = field.rfind(':');
    if (nColon != std::string::npos && nColon + 1 < field.size() &&
        field.find_first_not_of("0123456789", nColon + 1) == std::string::npos)
        return true;
    return field.find('.') != std::string::npos && field.find_first_not_of("0123456789.") == std::string::npos;
}

/**
 * A field as it may be shown: the whole of it masked in a position that holds the key; else
 * every run of secret characters long enough to be a secret masked, unless the field is a
 * transaction id (64 hexadecimal digits, which no secret is).
 */
std::string ShownField(const std::string& field, bool fKeyPosition)
{
    if (fKeyPosition) return MASK;
    if (field.size() == 64 && IsHex(field)) return field;
    std::string shown;
    size_t i = 0;
    while (i < field.size()) {
        size_t j = i;
        while (j < field.size() && IsSecretChar(field[j]))
            j++;
        if (j - i >= SECRET_RUN_MIN) {
            shown += MASK;
        } else {
            shown.append(field, i, j - i);
        }
        if (j < field.size()) shown += field[j++];
        i = j;
    }
    return shown;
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
 * One line of the file as error messages show it, with the masternode's private key masked
 * wherever it may stand: the field after each one that looks like an address (a line that
 * lacks its alias, or has one field too many, moves the key with the address), the third field
 * when none does, and anything that could be a secret by its characters.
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
        vKeyPosition.assign(vSpans.size(), false);
        bool fAddress = false;
        for (size_t i = 0; i < vSpans.size(); i++) {
            if (LooksLikeAddress(Field(i))) {
                fAddress = true;
                if (i + 1 < vSpans.size()) vKeyPosition[i + 1] = true;
            }
        }
        if (!fAddress && vSpans.size() > 2) vKeyPosition[2] = true;
    }

    /** The line between double quotes, its blanks kept. */
    std::string Quoted() const
    {
        std::string shown;
        size_t nPos = 0;
        for (size_t i = 0; i < vSpans.size(); i++) {
            shown.append(line, nPos, vSpans[i].first - nPos);
            shown += ShownField(Field(i), vKeyPosition[i]);
            nPos = vSpans[i].first + vSpans[i].second;
        }
        shown.append(line, nPos, std::string::npos);
        return "\"" + Escaped(shown) + "\"";
    }

    /** The text of field nField (from 0) as it may be shown. */
    std::string Shown(size_t nField) const
    {
        if (nField >= vSpans.size()) return "";
        return Escaped(ShownField(Field(nField), vKeyPosition[nField]));
    }

private:
    std::string Field(size_t i) const { return line.substr(vSpans[i].first, vSpans[i].second); }

    const std::string line;
    std::vector<std::pair<size_t, size_t>> vSpans;
    std::vector<bool> vKeyPosition;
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

        CService service;
        if (!LookupNumeric(ip.c_str(), service)) {
            strErr = _("Invalid address detected in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + CShownLine(line).Quoted() + "\n" +
                     strprintf(_("(\"%s\" is not an IP address with a port)"), CShownLine(line).Shown(1));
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
    if (pend == psz) {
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
