// A fixed table between the cases of an enumeration and their exact texts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace brevor {

template <class Enum, std::size_t N>
struct EnumTexts {
    std::array<std::pair<Enum, std::string_view>, N> cases;

    constexpr std::string_view text(Enum value) const {
        for (const auto& [e, t] : cases) {
            if (e == value) {
                return t;
            }
        }
        return {};
    }
    constexpr std::optional<Enum> parse(std::string_view text) const {
        for (const auto& [e, t] : cases) {
            if (t == text) {
                return e;
            }
        }
        return std::nullopt;
    }
};


}  // namespace brevor
