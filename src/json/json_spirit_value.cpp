/*
 * Gives checked access to the content of a Value. The getters compare type() with the kind asked
 * for and throw through ThrowKind, so a mismatch yields the RPC error text instead of
 * std::bad_variant_access. All ints share one int64_t slot; fUnsigned marks that its bits stand
 * for a number above INT64_MAX, which get_int, get_real and the comparison take into account.
 */
#include "json/json_spirit_value.h"

#include <limits>
#include <stdexcept>

namespace json_spirit {

// find_value hands out a reference to this object, so it needs static lifetime.
const Value Value::null;

const char* Value_type_name(Value_type type)
{
    switch (type) {
    case obj_type: return "obj";
    case array_type: return "array";
    case str_type: return "str";
    case bool_type: return "bool";
    case int_type: return "int";
    case real_type: return "real";
    case null_type: return "null";
    }
    return "unknown";
}

void Value::ThrowKind(Value_type wanted) const
{
    throw std::runtime_error(std::string("value is type ") + Value_type_name(type()) + ", expected " +
                             Value_type_name(wanted));
}

const std::string& Value::get_str() const
{
    if (type() != str_type)
        ThrowKind(str_type);
    return std::get<std::string>(m_data);
}

const Object& Value::get_obj() const
{
    if (type() != obj_type)
        ThrowKind(obj_type);
    return std::get<Object>(m_data);
}

const Array& Value::get_array() const
{
    if (type() != array_type)
        ThrowKind(array_type);
    return std::get<Array>(m_data);
}

Object& Value::get_obj()
{
    if (type() != obj_type)
        ThrowKind(obj_type);
    return std::get<Object>(m_data);
}

Array& Value::get_array()
{
    if (type() != array_type)
        ThrowKind(array_type);
    return std::get<Array>(m_data);
}

bool Value::get_bool() const
{
    if (type() != bool_type)
        ThrowKind(bool_type);
    return std::get<bool>(m_data);
}

int Value::get_int() const
{
    if (type() != int_type)
        ThrowKind(int_type);
    const int64_t n = std::get<int64_t>(m_data);
    // fUnsigned is tested first because 2^64 - 1 is stored as -1, which would pass the range test.
    if (fUnsigned || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw std::runtime_error("JSON integer out of range");
    return int(n);
}

int64_t Value::get_int64() const
{
    if (type() != int_type)
        ThrowKind(int_type);
    return std::get<int64_t>(m_data);
}

uint64_t Value::get_uint64() const
{
    if (type() != int_type)
        ThrowKind(int_type);
    // Undoes the constructor's cast: a stored -1 with fUnsigned set comes back as 2^64 - 1.
    return uint64_t(std::get<int64_t>(m_data));
}

double Value::get_real() const
{
    if (type() == int_type) {
        const int64_t n = std::get<int64_t>(m_data);
        return fUnsigned ? double(uint64_t(n)) : double(n);
    }
    if (type() != real_type)
        ThrowKind(real_type);
    return std::get<double>(m_data);
}

bool Value::operator==(const Value& other) const
{
    if (type() != other.type())
        return false;
    // The int -1 and the unsigned 2^64 - 1 have the same stored bits and differ only in this flag.
    if (type() == int_type && fUnsigned != other.fUnsigned)
        return false;
    return m_data == other.m_data;
}

// Scans from the front, in time linear in the members. The reference points into obj or at
// Value::null, so a change to obj may invalidate it.
const Value& find_value(const Object& obj, const std::string& name)
{
    for (const Pair& pair : obj) {
        if (pair.name_ == name)
            return pair.value_;
    }
    return Value::null;
}

} // namespace json_spirit
