#ifndef TOLVA_RPCCLIENT_H
#define TOLVA_RPCCLIENT_H

/**
 * Conversion of the words typed in the desktop console into the JSON parameters of a command:
 * a fixed table names the positions of each command whose word is read as JSON; every other
 * word is passed as a string. The table is built before main and read-only afterwards.
 */

#include "json/json_spirit_value.h"

#include <string>
#include <vector>

/**
 * One value per word, in order. Throws std::runtime_error("Error parsing JSON:" + word) when a
 * word at a JSON position is not exactly one JSON value (white space around it aside).
 */
json_spirit::Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& vWords);

#endif // TOLVA_RPCCLIENT_H
