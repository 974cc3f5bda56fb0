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
/**
 * The line as error messages quote it: the third field, the masternode's private key, is
 * replaced so that the key never reaches a message box, a terminal or a log.
 */
std::string QuotedLine(const std::string& line)
{
    static const char* const BLANKS = " \t\r\n\v\f";
    std::string quoted = line;
    size_t nStart = quoted.find_first_not_of(BLANKS);
    for (int nField = 0; nField < 2 && nStart != std::string::npos; nField++) {
        const size_t nEnd = quoted.find_first_of(BLANKS, nStart);
        nStart = nEnd == std::string::npos ? std::string::npos : quoted.find_first_not_of(BLANKS, nEnd);
    }
    if (nStart != std::string::npos) {
        const size_t nEnd = quoted.find_first_of(BLANKS, nStart);
        quoted.replace(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart, "<private key>");
    }
    return "\"" + quoted + "\"";
}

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
                         strprintf(_("Line: %d"), linenumber) + "\n" + QuotedLine(line);
                return false;
            }
        }

        CService service;
        if (!LookupNumeric(ip.c_str(), service)) {
            strErr = _("Invalid address detected in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + QuotedLine(line) + "\n" +
                     strprintf(_("(\"%s\" is not an IP address with a port)"), ip);
            return false;
        }
        // A collateral that is no transaction id could never be found; it is said here, not at
        // the masternode's start.
        if (txHash.size() != 64 || !IsHex(txHash)) {
            strErr = _("Invalid collateral transaction id in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + QuotedLine(line) + "\n" +
                     _("(must be 64 hexadecimal digits)");
            return false;
        }
        const int port = service.GetPort();
        const bool fMain = Params().NetworkID() == CBaseChainParams::MAIN;
        if (fMain ? port != MAINNET_MASTERNODE_PORT : port == MAINNET_MASTERNODE_PORT) {
            strErr = _("Invalid port detected in masternode.conf") + "\n" +
                     strprintf(_("Line: %d"), linenumber) + "\n" + QuotedLine(line) + "\n" +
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
