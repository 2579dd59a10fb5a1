// One stored attribute value of a persistent record, and the coding of the
// records' C++ types into it: UUIDs as upper-case text, dates as integer
// nanoseconds since 1970 (so a date reads back equal), Booleans as 0 or 1,
// absent optionals as null. Plain values; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

namespace brevor {

using ModelBytes = std::vector<std::uint8_t>;
using ModelValue = std::variant<std::monostate, std::int64_t, std::string, ModelBytes>;

// Only the specialisations below exist; coding any other type leaves ModelCoding incomplete and
// fails to compile.
template <class T>
struct ModelCoding;

template <>
struct ModelCoding<std::string> {
    static ModelValue encode(std::string value) { return ModelValue(std::move(value)); }
    static std::string decode(const ModelValue& value) {
        // Any other alternative (null, a number or bytes) reads as empty text instead of throwing.
        const auto* text = std::get_if<std::string>(&value);
        return text ? *text : std::string();
    }
};

template <>
struct ModelCoding<std::int64_t> {
    static ModelValue encode(std::int64_t value) { return ModelValue(value); }
    static std::int64_t decode(const ModelValue& value) {
        // Anything that is not an integer reads as 0, so a null column yields 0.
        const auto* number = std::get_if<std::int64_t>(&value);
        return number ? *number : 0;
    }
};

template <>
struct ModelCoding<bool> {
    static ModelValue encode(bool value) { return ModelValue(std::int64_t{value ? 1 : 0}); }
    // Goes through the integer decode: any non-zero number is true, while null, text or bytes read
    // as false.
    static bool decode(const ModelValue& value) { return ModelCoding<std::int64_t>::decode(value) != 0; }
};

template <>
struct ModelCoding<orlim::SysTime> {
    static ModelValue encode(orlim::SysTime value) {
        // A signed 64-bit nanosecond count spans about 292 years on each side of 1970.
        return ModelValue(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch()).count()));
    }
    static orlim::SysTime decode(const ModelValue& value) {
        // A null or non-integer value reads as 0 nanoseconds, the 1970 epoch itself.
        return orlim::SysTime(std::chrono::duration_cast<orlim::SysTime::duration>(
            std::chrono::nanoseconds(ModelCoding<std::int64_t>::decode(value))));
    }
};

template <>
struct ModelCoding<orlim::Uuid> {
    static ModelValue encode(const orlim::Uuid& value) { return ModelValue(value.string()); }
    static orlim::Uuid decode(const ModelValue& value) {
        // Text that does not parse, null included, gives a default-constructed Uuid rather than an
        // error.
        return orlim::Uuid::parse(ModelCoding<std::string>::decode(value)).value_or(orlim::Uuid());
    }
};

template <>
struct ModelCoding<ModelBytes> {
    static ModelValue encode(ModelBytes value) { return ModelValue(std::move(value)); }
    static ModelBytes decode(const ModelValue& value) {
        // Any non-bytes value reads as an empty vector.
        const auto* bytes = std::get_if<ModelBytes>(&value);
        return bytes ? *bytes : ModelBytes();
    }
};

template <class T>
struct ModelCoding<std::optional<T>> {
    static ModelValue encode(std::optional<T> value) {
        return value ? ModelCoding<T>::encode(std::move(*value)) : ModelValue();
    }
    static std::optional<T> decode(const ModelValue& value) {
        // Only null counts as absent. A value of the wrong alternative goes through T's fallback,
        // so text stored for an optional integer reads back as a present 0.
        if (std::holds_alternative<std::monostate>(value)) {
            return std::nullopt;
        }
        return ModelCoding<T>::decode(value);
    }
};

}  // namespace brevor
