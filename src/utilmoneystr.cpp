#include "utilmoneystr.h"

#include "tinyformat.h"
#include "utilstrencodings.h"

#include <cctype>

std::string FormatMoney(const CAmount& n, bool fPlus)
{
    // Work on the magnitude as unsigned so the most negative amount formats too.
    const uint64_t nAbs = n < 0 ? (uint64_t)0 - (uint64_t)n : (uint64_t)n;
    const uint64_t quotient = nAbs / (uint64_t)COIN;
    const uint64_t remainder = nAbs % (uint64_t)COIN;
    std::string str = strprintf("%d.%08d", quotient, remainder);

    // Keep at least two decimals.
    size_t nTrim = 0;
    for (size_t i = str.size() - 1; str[i] == '0' && std::isdigit((unsigned char)str[i - 2]); --i)
        ++nTrim;
    if (nTrim) str.erase(str.size() - nTrim, nTrim);

    if (n < 0)
        str.insert((unsigned int)0, 1, '-');
    else if (fPlus && n > 0)
        str.insert((unsigned int)0, 1, '+');
    return str;
}

bool ParseMoney(const std::string& str, CAmount& nRet)
{
    return ParseMoney(str.c_str(), nRet);
}

bool ParseMoney(const char* pszIn, CAmount& nRet)
{
    std::string strWhole;
    int64_t nUnits = 0;
    const char* p = pszIn;
    while (std::isspace((unsigned char)*p))
        p++;
    for (; *p; p++) {
        if (*p == '.') {
            p++;
            int64_t nMult = CENT * 10;
            while (std::isdigit((unsigned char)*p) && (nMult > 0)) {
                nUnits += nMult * (*p++ - '0');
                nMult /= 10;
            }
            break;
        }
        if (std::isspace((unsigned char)*p)) break;
        if (!std::isdigit((unsigned char)*p)) return false;
        strWhole.insert(strWhole.end(), *p);
    }
    for (; *p; p++) {
        if (!std::isspace((unsigned char)*p)) return false;
    }
    if (strWhole.size() > 10) // guards the multiplication below against overflow
        return false;
    if (nUnits < 0 || nUnits > COIN) return false;
    int64_t nWhole = atoi64(strWhole);
    CAmount nValue = nWhole * COIN + nUnits;

    nRet = nValue;
    return true;
}
