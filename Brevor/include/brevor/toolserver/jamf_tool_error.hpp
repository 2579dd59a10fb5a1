// The failure of a tool (a missing or malformed argument, an unknown
// organisation) and of the tool server's listener; its description is the
// message, unchanged. Immutable; safe to share.
#pragma once

#include <stdexcept>
#include <string>

namespace brevor {

class JamfToolError : public std::runtime_error {
public:
    explicit JamfToolError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace brevor
