// The rule for an organisation's server address: an absolute https URL with
// a host, or plain http to this machine only, since the client secret and
// tokens would otherwise cross the network in clear. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevor::detail {

// `text` unchanged when it is such a URL; nothing otherwise.
std::optional<std::string> usableBaseURL(std::string_view text);

}  // namespace brevor::detail
