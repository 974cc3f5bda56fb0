#ifndef TOLVA_JSON_JSON_SPIRIT_VALUE_H
#define TOLVA_JSON_JSON_SPIRIT_VALUE_H

/**
 * The JSON values of the RPC interface, REST, the console and the GUI.
 *
 * A Value is one of seven kinds, numbered and named as the RPC error texts show them: obj,
 * array, str, bool, int (signed 64-bit, or unsigned 64-bit when built from one), real (double)
 * and null. An Object is an ordered list of name/value pairs: members keep their insertion order
 * and a name may occur more than once; find_value returns the first member of a name. Reading a
 * value as a kind it does not have throws std::runtime_error("value is type X, expected Y");
 * reading a real accepts an int.
 *
 * Values are plain data: copying copies the whole tree, and a value may be read from several
 * threads at once as long as none of them changes it.
 */

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace json_spirit {

enum Value_type { obj_type, array_type, str_type, bool_type, int_type, real_type, null_type };

/** The name of a kind as error texts give it ("obj", "array", "str", "bool", "int", "real", "null"). */
const char* Value_type_name(Value_type type);

struct Pair;
class Value;
typedef std::vector<Pair> Object;
typedef std::vector<Value> Array;

class Value
{
public:
    Value() : m_data(std::monostate()), fUnsigned(false) {}
    Value(bool fIn) : m_data(fIn), fUnsigned(false) {}
    Value(int nIn) : m_data(int64_t(nIn)), fUnsigned(false) {}
    Value(unsigned int nIn) : m_data(int64_t(nIn)), fUnsigned(false) {}
    Value(long nIn) : m_data(int64_t(nIn)), fUnsigned(false) {}
    Value(long long nIn) : m_data(int64_t(nIn)), fUnsigned(false) {}
    Value(unsigned long nIn) : m_data(int64_t(nIn)), fUnsigned(nIn > uint64_t(INT64_MAX)) {}
    Value(unsigned long long nIn) : m_data(int64_t(nIn)), fUnsigned(nIn > uint64_t(INT64_MAX)) {}
    Value(double dIn) : m_data(dIn), fUnsigned(false) {}
    Value(const char* pszIn) : m_data(std::string(pszIn)), fUnsigned(false) {}
    Value(const std::string& strIn) : m_data(strIn), fUnsigned(false) {}
    Value(std::string&& strIn) : m_data(std::move(strIn)), fUnsigned(false) {}
    Value(const Object& objIn);
    Value(Object&& objIn);
    Value(const Array& arrIn);
    Value(Array&& arrIn);

    Value_type type() const { return Value_type(m_data.index()); }
    bool is_null() const { return type() == null_type; }
    /** An int that only fits the unsigned 64-bit range. */
    bool is_uint64() const { return fUnsigned; }

    const std::string& get_str() const;
    const Object& get_obj() const;
    const Array& get_array() const;
    Object& get_obj();
    Array& get_array();
    bool get_bool() const;
    /** An int narrowed to int; throws when it does not fit. */
    int get_int() const;
    int64_t get_int64() const;
    uint64_t get_uint64() const;
    /** A real, or an int converted to one. */
    double get_real() const;

    /** Same kind and same content; objects compare member by member in order. */
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    /** A null value, for look-ups that find nothing. */
    static const Value null;

private:
    // Alternatives in the order of Value_type, so the index is the kind.
    std::variant<Object, Array, std::string, bool, int64_t, double, std::monostate> m_data;
    bool fUnsigned;

    [[noreturn]] void ThrowKind(Value_type wanted) const;
};

struct Pair {
    std::string name_;
    Value value_;

    Pair(std::string nameIn, Value valueIn) : name_(std::move(nameIn)), value_(std::move(valueIn)) {}

    bool operator==(const Pair& other) const { return name_ == other.name_ && value_ == other.value_; }
};

inline Value::Value(const Object& objIn) : m_data(objIn), fUnsigned(false) {}
inline Value::Value(Object&& objIn) : m_data(std::move(objIn)), fUnsigned(false) {}
inline Value::Value(const Array& arrIn) : m_data(arrIn), fUnsigned(false) {}
inline Value::Value(Array&& arrIn) : m_data(std::move(arrIn)), fUnsigned(false) {}

/** The first member of obj named name, or a null value when there is none. */
const Value& find_value(const Object& obj, const std::string& name);

} // namespace json_spirit

#endif // TOLVA_JSON_JSON_SPIRIT_VALUE_H
