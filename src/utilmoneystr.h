#ifndef TOLVA_UTILMONEYSTR_H
#define TOLVA_UTILMONEYSTR_H

#include "amount.h"

#include <string>

/**
 * Amount text: whole coins, a point and the quibs with trailing zeros removed down to two
 * decimals ("0.00", "1.23456789"); "-" for negative amounts, "+" for positive ones with fPlus.
 */
std::string FormatMoney(const CAmount& n, bool fPlus = false);

/**
 * Parses an unsigned decimal amount of at most 10 whole digits and 8 decimals, with white space
 * allowed only around it. An empty or all-white-space text, or a lone ".", gives 0. On false
 * nRet is unchanged.
 */
bool ParseMoney(const std::string& str, CAmount& nRet);
bool ParseMoney(const char* pszIn, CAmount& nRet);

#endif // TOLVA_UTILMONEYSTR_H
