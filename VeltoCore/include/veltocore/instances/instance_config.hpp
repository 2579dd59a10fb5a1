// A Jamf Pro instance the app backs up: one the user configured, or one the
// organisation pushed through managed preferences (which then carries its
// client secret). A plain value; copies are independent.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/archive/instance_descriptor.hpp"

namespace velto {

struct InstanceConfig {
    orlim::Uuid id;
    std::string name;
    // The address exactly as typed or pushed; normalizedURL() is derived
    // from it at each use and it is never rewritten.
    std::string url;
    std::string clientID;
    std::optional<std::string> fileShareMountPath;
    // The pushed client secret, sealed ("VELTO-ENC:v1:…") or plain; set only
    // by ManagedInstances::parse and never stored in instances.json.
    std::optional<std::string> managedSecret;

    bool isManaged() const { return managedSecret.has_value(); }

    // The server URL to talk to, or nothing when the address is unusable:
    // white space around it and trailing slashes go, "https://" is put in
    // front unless it begins with the scheme "http:" or "https:" in any
    // letter case, and the result must be an absolute URL with a host.
    std::optional<std::string> normalizedURL() const;

    // True when normalizedURL() is plain http to a host other than this
    // machine, so the client secret and tokens would cross the network
    // unencrypted.
    bool usesCleartextHTTP() const;

    // The archive's record of this instance: the normalized URL (else `url`
    // unchanged) and the slug of that URL, with the upper-case id as fallback.
    InstanceDescriptor descriptor() const;

    // The stored form: "id" (upper-case), "name", "url", "clientID" and
    // "fileShareMountPath" when present. managedSecret is never written.
    orlim::Json toJson() const;
    // Every key but "fileShareMountPath" (missing or null: absent) is
    // required; managedSecret stays absent. Throws orlim::JsonError.
    static InstanceConfig fromJson(const orlim::JsonReader& json);

    friend bool operator==(const InstanceConfig&, const InstanceConfig&) = default;
};

}  // namespace velto

template <>
struct std::hash<velto::InstanceConfig> {
    std::size_t operator()(const velto::InstanceConfig& config) const noexcept;
};
