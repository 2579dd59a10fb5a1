// Hashing of the playbook records: every field, absent ones included.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace brevor::playbook_hash {

inline void combine(std::size_t& seed, std::size_t value) {
    // The old seed's shifts are mixed with each value, so the same fields added in another order
    // give a different hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void add(std::size_t& seed, const T& value);
template <class T>
void add(std::size_t& seed, const std::optional<T>& value);
template <class T>
void add(std::size_t& seed, const std::vector<T>& values);

template <class T>
void add(std::size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

template <class T>
void add(std::size_t& seed, const std::optional<T>& value) {
    // The presence flag goes in first, so an absent optional and a present but empty value hash
    // differently.
    combine(seed, value.has_value() ? 1 : 0);
    if (value) {
        add(seed, *value);
    }
}

template <class T>
void add(std::size_t& seed, const std::vector<T>& values) {
    // The size goes in first, so nested lists such as [[1],[2]] and [[1,2]] hash differently.
    combine(seed, values.size());
    for (const T& value : values) {
        add(seed, value);
    }
}

template <class... T>
std::size_t of(const T&... fields) {
    std::size_t seed = 0;
    (add(seed, fields), ...);
    return seed;
}

}  // namespace brevor::playbook_hash
