// One JSON value of the tool server (requests, ids, parameters, tool
// arguments) as a typed tree. Integers stay exact: a whole number is kept as
// the integer it was written as, so an id or an argument comes back unchanged.
// An immutable value; safe to share between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevor {

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    enum class Kind { string, number, boolean, array, object, null };

    JSONValue() = default;  // null

    static JSONValue text(std::string value);
    static JSONValue integer(std::int64_t value);
    // Only needed above INT64_MAX; smaller values are held as `integer`.
    static JSONValue unsignedInteger(std::uint64_t value);
    static JSONValue number(double value);
    // A number that only a double holds (a fraction, an exponent, an integer
    // beyond 64 bits), written back as `literal`, the text it came as.
    // `literal` must be a JSON number; `value` is what it reads as.
    static JSONValue numberWithLiteral(double value, std::string literal);
    static JSONValue boolean(bool value);
    static JSONValue array(Array elements);
    static JSONValue object(Object members);
    static JSONValue null() { return JSONValue(); }

    // Parses one complete JSON text. Throws orlim::JsonError when it is not
    // JSON (malformed, invalid UTF-8, nested deeper than orlim::kMaxJsonDepth).
    static JSONValue decode(std::string_view json);

    // Compact, members in key order, "/" written as "\/"; a number made with
    // numberWithLiteral as its literal when it stands alone. Throws
    // orlim::JsonError for a number that is not finite or a text that is not
    // valid UTF-8.
    std::string encode() const;

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }

    // Each gives the payload when the value is of that kind, else nothing.
    const std::string* stringValue() const { return std::get_if<std::string>(&m_value); }
    const Object* objectValue() const { return std::get_if<Object>(&m_value); }
    const Array* arrayValue() const { return std::get_if<Array>(&m_value); }
    std::optional<bool> boolValue() const;
    // Any number, as the nearest double.
    std::optional<double> doubleValue() const;
    // A number written as an integer within the signed 64-bit range, exactly.
    std::optional<std::int64_t> exactIntegerValue() const;
    // A number written as a non-negative integer, exactly.
    std::optional<std::uint64_t> exactUnsignedValue() const;
    // Whether the number was written as an integer (not a double).
    bool isExactInteger() const;

    // The member under `key` when this is an object that has it, else nullptr.
    const JSONValue* member(std::string_view key) const;

    // Same kind and equal payloads. Numbers compare by mathematical value
    // (1 equals 1.0, 2^53 + 1 does not equal 2^53); NaN equals nothing.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    struct Literal {
        double value;
        std::string text;
        bool operator==(const Literal&) const = default;
    };
    using Storage =
        std::variant<std::nullptr_t, std::string, std::int64_t, std::uint64_t, double, bool, Array, Object, Literal>;
    template <class T>
    JSONValue(std::in_place_type_t<T> type, T&& value) : m_value(type, std::forward<T>(value)) {}

    Storage m_value = nullptr;
};

}  // namespace brevor
