#ifndef TOLVA_JSON_JSON_SPIRIT_WRITER_H
#define TOLVA_JSON_JSON_SPIRIT_WRITER_H

#include "json/json_spirit_value.h"

#include <string>

namespace json_spirit {

/**
 * The JSON text of a value. Compact by default: no blank or line break between tokens. With
 * fPretty, members and elements go one per line, indented by four blanks per level, with a blank
 * after each colon; an empty object or array stays "{}" or "[]".
 *
 * Members come out in their stored order, duplicates included. Ints are written as plain decimal
 * integers; reals in fixed notation with exactly eight decimals (a real that is not finite, which
 * JSON cannot carry, is written null). Strings escape the quote, the backslash and the control
 * characters below 0x20; other bytes are copied unchanged.
 */
std::string write_string(const Value& value, bool fPretty = false);

/** The compact JSON text of a value appended to out (a large reply is built in one buffer). */
void write_string_append(const Value& value, std::string& out);

} // namespace json_spirit

#endif // TOLVA_JSON_JSON_SPIRIT_WRITER_H
