#ifndef TOLVA_TINYFORMAT_H
#define TOLVA_TINYFORMAT_H

/**
 * printf-style formatting into std::string.
 *
 * Conversions follow printf (flags "-+ #0", width, precision, '*' for either), but the argument's
 * own type decides how it is printed: "%d" prints any integer whole whatever its width or
 * signedness, "%s" prints any value (integers as decimal, floating point as "%g", objects through
 * their operator<<), and length modifiers (h, l, ll, z, j, t, L, q, I64) are accepted and ignored.
 *
 * A malformed format, or a mismatch between conversions and arguments, never throws: `format`
 * then returns the format string itself, and `formatChecked` reports the fault to its caller.
 */

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tinyformat {

namespace detail {

/** One argument, reduced to the few shapes the formatter distinguishes. */
struct FormatArg {
    enum Kind { SIGNED, UNSIGNED, CHAR, DOUBLE, STRING, POINTER };
    Kind kind = SIGNED;
    long long nSigned = 0;
    unsigned long long nUnsigned = 0;
    double dValue = 0;
    std::string_view strView;
    std::string strOwned;   // text of a streamed object; strView is unused then
    bool fOwned = false;
    const void* ptr = nullptr;

    std::string_view Text() const { return fOwned ? std::string_view(strOwned) : strView; }
};

template <typename T, typename = void>
struct IsStreamable : std::false_type {};
template <typename T>
struct IsStreamable<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>> : std::true_type {};

template <typename T>
FormatArg MakeArg(const T& value)
{
    using U = std::decay_t<T>;
    FormatArg arg;
    if constexpr (std::is_same_v<U, bool>) {
        arg.kind = FormatArg::SIGNED;
        arg.nSigned = value ? 1 : 0;
    } else if constexpr (std::is_same_v<U, char>) {
        arg.kind = FormatArg::CHAR;
        arg.nSigned = value;
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (std::is_signed_v<U>) {
            arg.kind = FormatArg::SIGNED;
            arg.nSigned = static_cast<long long>(value);
        } else {
            arg.kind = FormatArg::UNSIGNED;
            arg.nUnsigned = static_cast<unsigned long long>(value);
        }
    } else if constexpr (std::is_enum_v<U>) {
        return MakeArg(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        arg.kind = FormatArg::DOUBLE;
        arg.dValue = static_cast<double>(value);
    } else if constexpr (std::is_array_v<T> && (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)) {
        arg.kind = FormatArg::STRING;
        arg.strView = std::string_view(value);
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        arg.kind = FormatArg::STRING;
        arg.strView = value ? std::string_view(value) : std::string_view("(null)");
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        arg.kind = FormatArg::STRING;
        arg.strView = std::string_view(value);
    } else if constexpr (std::is_pointer_v<U>) {
        arg.kind = FormatArg::POINTER;
        arg.ptr = static_cast<const void*>(value);
    } else {
        static_assert(IsStreamable<U>::value, "tinyformat: argument type has no operator<<");
        std::ostringstream ss;
        ss << value;
        arg.kind = FormatArg::STRING;
        arg.strOwned = ss.str();
        arg.fOwned = true;
    }
    return arg;
}

/** Formats `args` into `fmt`. On a format fault returns false and describes it in strError. */
bool FormatArgs(std::string& strOut, std::string& strError, const char* fmt, const FormatArg* args, size_t nArgs);

} // namespace detail

/** Formats like printf; on a malformed format or wrong argument count returns `fmt` itself. */
template <typename... Args>
std::string format(const char* fmt, const Args&... args)
{
    std::string strOut, strError;
    if constexpr (sizeof...(Args) == 0) {
        if (!detail::FormatArgs(strOut, strError, fmt, nullptr, 0)) return fmt ? fmt : "";
    } else {
        const detail::FormatArg vArgs[] = {detail::MakeArg(args)...};
        if (!detail::FormatArgs(strOut, strError, fmt, vArgs, sizeof...(Args))) return fmt ? fmt : "";
    }
    return strOut;
}

template <typename... Args>
std::string format(const std::string& fmt, const Args&... args)
{
    return format(fmt.c_str(), args...);
}

/** Like format, but reports a fault: returns false with strError set (strOut is then unspecified). */
template <typename... Args>
bool formatChecked(std::string& strOut, std::string& strError, const char* fmt, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return detail::FormatArgs(strOut, strError, fmt, nullptr, 0);
    } else {
        const detail::FormatArg vArgs[] = {detail::MakeArg(args)...};
        return detail::FormatArgs(strOut, strError, fmt, vArgs, sizeof...(Args));
    }
}

} // namespace tinyformat

/** printf into a std::string; see tinyformat::format. */
template <typename... Args>
std::string strprintf(const char* fmt, const Args&... args)
{
    return tinyformat::format(fmt, args...);
}

template <typename... Args>
std::string strprintf(const std::string& fmt, const Args&... args)
{
    return tinyformat::format(fmt.c_str(), args...);
}

#endif // TOLVA_TINYFORMAT_H
