// The general section of a macOS configuration profile to be written, and the
// Classic API XML body of a create or an update made from it with an optional
// scope. A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "brevor/transport/classic_api_scope_write.hpp"

namespace brevor {

struct ConfigurationProfileGeneralWrite {
    std::string name;
    // Absent: the element is left out. Empty: an empty element.
    std::optional<std::string> description;
    std::optional<std::string> distributionMethod;
    std::optional<bool> userRemovable;
    std::optional<std::string> level;
    std::optional<std::string> categoryName;
    // The property-list document, escaped like any text.
    std::optional<std::string> payloads;

    // <os_x_configuration_profile><general>...</general>[<scope>...</scope>]
    // </os_x_configuration_profile> on one line, without declaration. Throws
    // XMLTextError naming the field whose text XML cannot carry.
    std::string xmlData(const std::optional<ClassicAPIScopeWrite>& scope) const;
};

}  // namespace brevor
