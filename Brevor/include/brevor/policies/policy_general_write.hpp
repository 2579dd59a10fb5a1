// The general section of a Classic API policy to be written, and the XML body
// of a create or an update made from it with an optional scope. A plain
// value; any thread.
#pragma once

#include <optional>
#include <string>

#include "brevor/transport/classic_api_scope_write.hpp"

namespace brevor {

struct PolicyGeneralWrite {
    std::string name;
    bool enabled = false;
    bool triggerCheckin = false;
    bool triggerEnrollmentComplete = false;
    bool triggerLogin = false;
    bool triggerNetworkStateChanged = false;
    bool triggerStartup = false;
    // Absent: the element is left out. Empty: an empty element.
    std::optional<std::string> triggerOther;
    std::optional<std::string> frequency;
    std::optional<std::string> categoryName;

    // <policy><general>...</general>[<scope>...</scope>]</policy> on one
    // line, without declaration. Throws XMLTextError naming the field whose
    // text XML cannot carry (controls, U+FFFE/U+FFFF, invalid UTF-8).
    std::string xmlData(const std::optional<ClassicAPIScopeWrite>& scope) const;
};

}  // namespace brevor
