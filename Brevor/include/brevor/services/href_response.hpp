// The reply of every Jamf Pro API create and of a package upload: the new
// object's id and, usually, its address. A plain value; any thread.
#pragma once

#include <optional>
#include <string>

namespace brevor {

struct HrefResponse {
    std::string id;
    // Absent when the server leaves it out: the object exists all the same,
    // and failing the create would make callers retry and duplicate it.
    std::optional<std::string> href;

    bool operator==(const HrefResponse&) const = default;
};

}  // namespace brevor
