#ifndef TOLVA_JSON_JSON_SPIRIT_READER_H
#define TOLVA_JSON_JSON_SPIRIT_READER_H

#include "json/json_spirit_value.h"

#include <string>

namespace json_spirit {

/** Objects and arrays nested deeper than this are refused rather than read. */
static const int MAX_JSON_DEPTH = 512;

/**
 * Reads one JSON value of any kind from the whole of str (white space before and after is
 * allowed, anything else is not). On success value holds it and the result is true; on failure
 * the result is false and value is null.
 *
 * Numbers without fraction or exponent become ints (an unsigned 64-bit int when only that range
 * holds them, a real beyond it); all others become reals. Object members keep their order, and a
 * repeated name is kept as a further member. Strings must be valid JSON strings: escapes as JSON
 * defines them (\u escapes become UTF-8, a surrogate pair one character), no raw control
 * characters. Nesting beyond MAX_JSON_DEPTH fails.
 */
bool read_string(const std::string& str, Value& value);

} // namespace json_spirit

#endif // TOLVA_JSON_JSON_SPIRIT_READER_H
