// The one failure of listing or fetching community playbooks; its message is
// the text a host shows. An immutable value; safe to share.
#pragma once

#include <exception>
#include <string>

namespace brevor {

class CommunityPlaybookError : public std::exception {
public:
    explicit CommunityPlaybookError(std::string message) : m_message(std::move(message)) {}

    const std::string& message() const { return m_message; }
    const std::string& errorDescription() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

}  // namespace brevor
