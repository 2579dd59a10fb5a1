// An error that is only its message, the text a host shows; the base of the
// playbook errors, each its own type (Self) so that catching one never
// catches another. An immutable value; safe to share.
#pragma once

#include <exception>
#include <string>

namespace brevor {

template <class Self>
class MessageError : public std::exception {
public:
    explicit MessageError(std::string message) : m_message(std::move(message)) {}

    const std::string& message() const { return m_message; }
    const std::string& errorDescription() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

}  // namespace brevor
