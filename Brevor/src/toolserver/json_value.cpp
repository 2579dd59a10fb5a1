/*
 * Holds one JSON value as a variant and converts it to and from text through the foundations' JSON
 * tree. The factories build each alternative, but unsignedInteger stores any value that fits int64
 * as an integer, so the uint64 alternative only ever holds values above INT64_MAX. A number may
 * also carry the literal text it was given; encode() writes that text back as it is, while
 * comparisons use its double. Equality compares numbers by value across int64, uint64 and double
 * without rounding, so integer(1), unsignedInteger(1) and number(1.0) are all equal.
 */
#include "brevor/toolserver/json_value.hpp"

#include <cmath>
#include <limits>

#include <orlim/json.hpp>

#include "toolserver/json_value_tree.hpp"

namespace brevor {

namespace {

// 2^63 and 2^64 are exact doubles and bound the ranges in which casting a double to int64 or
// uint64 is defined.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Exact comparison of a signed integer with a double.
bool sameNumber(std::int64_t i, double d) {
    // NaN, infinities, fractions and out-of-range values are rejected before the cast, because
    // converting them would be undefined. Example: INT64_MAX converts to the double 2^63, which
    // fails `d >= kTwoTo63` here, so it never compares equal to INT64_MAX.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwoTo63 || d >= kTwoTo63) return false;
    return static_cast<std::int64_t>(d) == i;
}

bool sameNumber(std::uint64_t u, double d) {
    if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d >= kTwoTo64) return false;
    return static_cast<std::uint64_t>(d) == u;
}

// A negative signed value can never equal an unsigned one.
bool sameNumber(std::int64_t i, std::uint64_t u) { return i >= 0 && static_cast<std::uint64_t>(i) == u; }

}  // namespace

JSONValue JSONValue::text(std::string value) { return JSONValue(std::in_place_type<std::string>, std::move(value)); }
JSONValue JSONValue::integer(std::int64_t value) { return JSONValue(std::in_place_type<std::int64_t>, std::move(value)); }
JSONValue JSONValue::unsignedInteger(std::uint64_t value) {
    // Example: unsignedInteger(5) is stored as integer 5 and so compares equal to integer(5)
    // through plain variant equality, while 2^63 stays unsigned.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return integer(static_cast<std::int64_t>(value));
    }
    return JSONValue(std::in_place_type<std::uint64_t>, std::move(value));
}
JSONValue JSONValue::number(double value) { return JSONValue(std::in_place_type<double>, std::move(value)); }
JSONValue JSONValue::numberWithLiteral(double value, std::string literal) {
    return JSONValue(std::in_place_type<Literal>, Literal{value, std::move(literal)});
}
JSONValue JSONValue::boolean(bool value) { return JSONValue(std::in_place_type<bool>, std::move(value)); }
JSONValue JSONValue::array(Array elements) { return JSONValue(std::in_place_type<Array>, std::move(elements)); }
JSONValue JSONValue::object(Object members) { return JSONValue(std::in_place_type<Object>, std::move(members)); }

// Whatever parseJson throws reaches the caller, and fromJsonTree throws orlim::JsonError for a
// node type it does not handle.
JSONValue JSONValue::decode(std::string_view json) { return fromJsonTree(orlim::parseJson(json)); }

std::string JSONValue::encode() const {
    // A number built with a literal is written exactly as given, so the literal must be valid JSON
    // for the reply to be valid.
    if (const auto* literal = std::get_if<Literal>(&m_value)) return literal->text;
    return orlim::writeJson(toJsonTree(*this), orlim::JsonLayout::CompactEscapedSlashes);
}

JSONValue::Kind JSONValue::kind() const {
    // Kinds are mapped by variant index, so these cases must follow the declaration order of
    // m_value's alternatives; indices 2 to 4 are the numeric ones.
    switch (m_value.index()) {
        case 0: return Kind::null;
        case 1: return Kind::string;
        case 2:
        case 3:
        case 4: return Kind::number;
        case 5: return Kind::boolean;
        case 6: return Kind::array;
        case 7: return Kind::object;
        default: return Kind::number;
    }
}

std::optional<bool> JSONValue::boolValue() const {
    if (const bool* b = std::get_if<bool>(&m_value)) return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    // Integers beyond 2^53 may lose precision in this conversion.
    if (const auto* i = std::get_if<std::int64_t>(&m_value)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&m_value)) return static_cast<double>(*u);
    if (const auto* d = std::get_if<double>(&m_value)) return *d;
    if (const auto* literal = std::get_if<Literal>(&m_value)) return literal->value;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::exactIntegerValue() const {
    // Only the int64 alternative counts: a uint64 above INT64_MAX, a double such as 3.0, or a
    // literal all give nullopt.
    if (const auto* i = std::get_if<std::int64_t>(&m_value)) return *i;
    return std::nullopt;
}

std::optional<std::uint64_t> JSONValue::exactUnsignedValue() const {
    if (const auto* u = std::get_if<std::uint64_t>(&m_value)) return *u;
    // Non-negative int64 values also qualify, since unsignedInteger stores any value that small as
    // int64.
    if (const auto* i = std::get_if<std::int64_t>(&m_value); i && *i >= 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
}

bool JSONValue::isExactInteger() const {
    return std::holds_alternative<std::int64_t>(m_value) || std::holds_alternative<std::uint64_t>(m_value);
}

const JSONValue* JSONValue::member(std::string_view key) const {
    const Object* members = objectValue();
    if (members == nullptr) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    if (a.kind() != JSONValue::Kind::number) return a.m_value == b.m_value;
    const auto* al = std::get_if<JSONValue::Literal>(&a.m_value);
    const auto* bl = std::get_if<JSONValue::Literal>(&b.m_value);
    // A literal compares as number() of its double, and its text is ignored, so a literal "1.00"
    // equals integer(1).
    if (al || bl) return (al ? JSONValue::number(al->value) : a) == (bl ? JSONValue::number(bl->value) : b);
    const auto* ai = std::get_if<std::int64_t>(&a.m_value);
    const auto* au = std::get_if<std::uint64_t>(&a.m_value);
    const auto* ad = std::get_if<double>(&a.m_value);
    const auto* bi = std::get_if<std::int64_t>(&b.m_value);
    const auto* bu = std::get_if<std::uint64_t>(&b.m_value);
    const auto* bd = std::get_if<double>(&b.m_value);
    if (ad && bd) return *ad == *bd;
    if (ai && bi) return *ai == *bi;
    if (au && bu) return *au == *bu;
    if (ai && bu) return sameNumber(*ai, *bu);
    if (au && bi) return sameNumber(*bi, *au);
    // Here exactly one side is a double and the other an int64 or uint64; every same-type and
    // mixed-integer pair has already returned.
    if (ad) return bi ? sameNumber(*bi, *ad) : sameNumber(*bu, *ad);
    return ai ? sameNumber(*ai, *bd) : sameNumber(*au, *bd);
}

}  // namespace brevor
