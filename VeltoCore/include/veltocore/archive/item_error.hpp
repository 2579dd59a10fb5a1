// An item that a section listed but could not read, with the reason. Inside a
// backup a failed item is data, not an exception. A plain value.
#pragma once

#include <optional>
#include <string>

#include <orlim/json.hpp>

namespace velto {

struct ItemError {
    std::string id;
    std::optional<std::string> name;
    std::string message;

    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static ItemError fromJson(const orlim::JsonReader& json);

    friend bool operator==(const ItemError&, const ItemError&) = default;
};

}  // namespace velto
