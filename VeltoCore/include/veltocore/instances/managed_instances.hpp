// The Jamf Pro instances an organisation pushes through the managed setting
// "ManagedInstances", and the stable identity each gets from its URL and
// client ID. Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/instances/instance_config.hpp"

namespace velto {

class ManagedInstances final {
public:
    ManagedInstances() = delete;

    static constexpr std::string_view settingName = "ManagedInstances";

    struct Result {
        std::vector<InstanceConfig> instances;  // in the order pushed
        std::vector<std::string> warnings;      // in the order of the elements they name
    };

    // Reads the raw forced value (an array of objects with "URL", "ClientID",
    // "ClientSecret" and optional "Name" and "FileShareMountPath"). Anything
    // but an array gives an empty result. An element without a non-empty text
    // for each of the three required keys is left out with a warning; one
    // with a plain-text secret, or with a plain-http URL to another machine,
    // is kept with a warning (white space around an envelope does not make it
    // plain). Every secret is kept as pushed; sealed ones stay sealed. Never
    // throws.
    static Result parse(const std::optional<orlim::Json>& value);

    // A version-5-shaped UUID from SHA-256 of the lower-cased URL, "|" and the
    // client ID: the same on every computer and after every reinstall.
    static orlim::Uuid stableID(std::string_view url, std::string_view clientID);
};

}  // namespace velto
