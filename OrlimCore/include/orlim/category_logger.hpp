// Logs under one category ("engine", "download", "requests", "app") through
// Log::shared(). Holds nothing but the category; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "orlim/log_level.hpp"

namespace orlim {

struct CategoryLogger {
    explicit CategoryLogger(std::string category) : category(std::move(category)) {}

    // Whether the shared log records events of this level anywhere; a
    // message that costs something to build is built only then.
    bool wants(LogLevel level) const;

    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void notice(std::string_view message) const;
    void error(std::string_view message) const;

    std::string category;
};

}  // namespace orlim
