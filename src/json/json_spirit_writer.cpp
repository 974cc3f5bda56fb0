/*
 * Writes a Value tree as JSON text by recursion, with every part appended to one string.
 * CJSONWriter::Write picks the form by kind; objects and arrays call it again for their children
 * with a level one higher. The level matters only for indentation, and fPretty only adds white
 * space between tokens. Both public functions run the same writer and differ in whose string
 * receives the text.
 */
#include "json/json_spirit_writer.h"

#include <charconv>
#include <cmath>

namespace json_spirit {

namespace {

const char HEX_DIGITS[] = "0123456789abcdef";

// Copies stretches without escapes in one piece; pRun marks the start of what is not yet copied.
// For a"b it appends a, then \", and the final append brings the b.
void WriteStringText(std::string& out, const std::string& str)
{
    out.push_back('"');
    const char* p = str.data();
    const char* const pend = p + str.size();
    const char* pRun = p;
    for (; p != pend; ++p) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(pRun, p - pRun);
        pRun = p + 1;
        out.push_back('\\');
        switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '\b': out.push_back('b'); break;
        case '\f': out.push_back('f'); break;
        case '\n': out.push_back('n'); break;
        case '\r': out.push_back('r'); break;
        case '\t': out.push_back('t'); break;
        default:
            out.append("u00");
            out.push_back(HEX_DIGITS[c >> 4]);
            out.push_back(HEX_DIGITS[c & 0xf]);
        }
    }
    out.append(pRun, pend - pRun);
    out.push_back('"');
}

void WriteReal(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // The largest double in fixed notation needs 309 digits before the point.
    char buf[400];
    // Sign, 309 digits, point and eight decimals make 319 characters at most, so the conversion
    // cannot run out of room and its error code needs no test. Values are rounded to the eighth
    // decimal: 0.1 gives 0.10000000.
    const std::to_chars_result res = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, 8);
    out.append(buf, res.ptr - buf);
}

void WriteIndent(std::string& out, int nLevel)
{
    out.push_back('\n');
    out.append(size_t(nLevel) * 4, ' ');
}

// Keeps a reference to the caller's string, which must outlive the writer, and appends without
// clearing it.
class CJSONWriter
{
public:
    CJSONWriter(std::string& outIn, bool fPrettyIn) : out(outIn), fPretty(fPrettyIn) {}

    void Write(const Value& value, int nLevel)
    {
        switch (value.type()) {
        case obj_type: WriteObject(value.get_obj(), nLevel); break;
        case array_type: WriteArray(value.get_array(), nLevel); break;
        case str_type: WriteStringText(out, value.get_str()); break;
        case bool_type: out.append(value.get_bool() ? "true" : "false"); break;
        case int_type: {
            // The longest results, -9223372036854775808 and 18446744073709551615, both have 20
            // characters.
            char buf[24];
            const std::to_chars_result res = value.is_uint64() ?
                std::to_chars(buf, buf + sizeof(buf), value.get_uint64()) :
                std::to_chars(buf, buf + sizeof(buf), value.get_int64());
            out.append(buf, res.ptr - buf);
            break;
        }
        case real_type: WriteReal(out, value.get_real()); break;
        case null_type: out.append("null"); break;
        }
    }

private:
    std::string& out;
    const bool fPretty;

    void WriteObject(const Object& obj, int nLevel)
    {
        out.push_back('{');
        // Returns before any line break is written, which keeps an empty object on one line in
        // pretty form too.
        if (obj.empty()) {
            out.push_back('}');
            return;
        }
        bool fFirst = true;
        for (const Pair& pair : obj) {
            if (!fFirst)
                out.push_back(',');
            fFirst = false;
            if (fPretty)
                WriteIndent(out, nLevel + 1);
            WriteStringText(out, pair.name_);
            out.push_back(':');
            if (fPretty)
                out.push_back(' ');
            Write(pair.value_, nLevel + 1);
        }
        // The closing brace lines up with the line that opened the object, one level left of its
        // members.
        if (fPretty)
            WriteIndent(out, nLevel);
        out.push_back('}');
    }

    void WriteArray(const Array& arr, int nLevel)
    {
        out.push_back('[');
        if (arr.empty()) {
            out.push_back(']');
            return;
        }
        bool fFirst = true;
        for (const Value& elem : arr) {
            if (!fFirst)
                out.push_back(',');
            fFirst = false;
            if (fPretty)
                WriteIndent(out, nLevel + 1);
            Write(elem, nLevel + 1);
        }
        if (fPretty)
            WriteIndent(out, nLevel);
        out.push_back(']');
    }
};

} // namespace

std::string write_string(const Value& value, bool fPretty)
{
    std::string out;
    CJSONWriter(out, fPretty).Write(value, 0);
    return out;
}

// Text already in out stays in front of the new text.
void write_string_append(const Value& value, std::string& out)
{
    CJSONWriter(out, false).Write(value, 0);
}

} // namespace json_spirit
