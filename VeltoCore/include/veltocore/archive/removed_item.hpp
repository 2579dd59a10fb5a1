// An item of the parent backup's section index that no longer exists in this
// backup. A plain value.
#pragma once

#include <optional>
#include <string>

#include <orlim/json.hpp>

namespace velto {

struct RemovedItem {
    std::string id;
    std::optional<std::string> name;

    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static RemovedItem fromJson(const orlim::JsonReader& json);

    friend bool operator==(const RemovedItem&, const RemovedItem&) = default;
};

}  // namespace velto
