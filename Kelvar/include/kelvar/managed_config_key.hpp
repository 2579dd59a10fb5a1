// A named setting with a typed built-in default and the text codecs that read
// it from every source and write it as the user's setting. Immutable once
// made; keys and their codecs may be shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvar {

// The ready-made codecs. Decoders give nothing for text the type does not accept.
namespace codec {

// "true"/"1"/"yes" and "false"/"0"/"no" in any letter case; nothing else.
std::optional<bool> decodeBoolean(std::string_view text);
std::string encodeBoolean(bool value);

// An optional sign and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> decodeInteger(std::string_view text);
std::string encodeInteger(std::int64_t value);

// The whole text as the C library reads a number in the C locale (including
// its infinity, not-a-number and hexadecimal forms); no surrounding space.
std::optional<double> decodeDouble(std::string_view text);
// The shortest text that reads back to the same number: "10.0", "0.25", "1e-05".
std::string encodeDouble(double value);

}  // namespace codec

template <class Value>
class ManagedConfigKey {
public:
    using Decode = std::function<std::optional<Value>(std::string_view)>;
    using Encode = std::function<std::string(const Value&)>;

    // A key with the caller's codecs; both must be safe to call from any thread.
    ManagedConfigKey(std::string name, Value defaultValue, Decode decode, Encode encode)
        : m_name(std::move(name)),
          m_defaultValue(std::move(defaultValue)),
          m_decode(std::move(decode)),
          m_encode(std::move(encode)) {}

    // Text, Boolean, signed 64-bit integer and 64-bit floating-point keys.
    ManagedConfigKey(std::string name, Value defaultValue)
        requires(std::is_same_v<Value, std::string> || std::is_same_v<Value, bool> ||
                 std::is_same_v<Value, std::int64_t> || std::is_same_v<Value, double>)
        : m_name(std::move(name)), m_defaultValue(std::move(defaultValue)) {
        if constexpr (std::is_same_v<Value, std::string>) {
            m_decode = [](std::string_view text) { return std::optional<std::string>(std::string(text)); };
            m_encode = [](const std::string& value) { return value; };
        } else if constexpr (std::is_same_v<Value, bool>) {
            m_decode = codec::decodeBoolean;
            m_encode = codec::encodeBoolean;
        } else if constexpr (std::is_same_v<Value, std::int64_t>) {
            m_decode = codec::decodeInteger;
            m_encode = codec::encodeInteger;
        } else {
            m_decode = codec::decodeDouble;
            m_encode = codec::encodeDouble;
        }
    }

    // An enumeration whose cases have raw texts: decoding takes the case whose
    // raw text equals the text exactly (case-sensitive). Encoding a case that
    // is not in the table throws std::invalid_argument.
    ManagedConfigKey(std::string name, Value defaultValue, std::vector<std::pair<Value, std::string>> rawValues)
        requires std::is_enum_v<Value>
        : m_name(std::move(name)), m_defaultValue(defaultValue) {
        auto table = std::make_shared<const std::vector<std::pair<Value, std::string>>>(std::move(rawValues));
        m_decode = [table](std::string_view text) -> std::optional<Value> {
            for (const auto& [value, raw] : *table) {
                if (raw == text) {
                    return value;
                }
            }
            return std::nullopt;
        };
        m_encode = [table, keyName = m_name](const Value& value) -> std::string {
            for (const auto& [candidate, raw] : *table) {
                if (candidate == value) {
                    return raw;
                }
            }
            throw std::invalid_argument("no raw value for a case of setting " + keyName);
        };
    }

    // Used unchanged as the key in every source ("RetentionCount").
    const std::string& name() const { return m_name; }
    const Value& defaultValue() const { return m_defaultValue; }
    std::optional<Value> decode(std::string_view text) const { return m_decode(text); }
    std::string encode(const Value& value) const { return m_encode(value); }

private:
    std::string m_name;
    Value m_defaultValue;
    Decode m_decode;
    Encode m_encode;
};

}  // namespace kelvar
