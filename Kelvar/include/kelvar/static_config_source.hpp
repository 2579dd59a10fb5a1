// Settings served from a fixed table of texts. A plain value: not safe to
// change from one thread while another reads it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "kelvar/managed_config_source.hpp"

namespace kelvar {

class StaticConfigSource final : public ManagedConfigSource {
public:
    using Values = std::map<std::string, std::string, std::less<>>;

    explicit StaticConfigSource(Values values = {}) : values(std::move(values)) {}

    std::optional<std::string> rawValue(std::string_view name) const override;

    Values values;
};

}  // namespace kelvar
