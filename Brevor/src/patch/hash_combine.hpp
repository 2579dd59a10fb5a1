// Mixes the hashes of a record's fields, absent optionals included, into one.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace brevor::patchhash {

inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void add(std::size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

template <class T>
void add(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value());
    if (value) add(seed, *value);
}

}  // namespace brevor::patchhash
