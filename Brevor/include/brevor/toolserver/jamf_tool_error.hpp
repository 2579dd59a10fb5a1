// The failure of a tool (a missing or malformed argument, an unknown
// organisation) and of the tool server's listener; its description is the
// message, unchanged. Immutable; safe to share.
#pragma once

#include <stdexcept>
#include <string>

namespace brevor {

class JamfToolError : public std::runtime_error {
public:
    explicit JamfToolError(const std::string& message) : std::runtime_error(message), m_message(message) {}
    // Every byte of the message; what() ends at a NUL the message may hold
    // (an argument the assistant sent, quoted back).
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

}  // namespace brevor
