// The error of an operation of two requests whose first changed the server
// and whose second failed: the change stands, and the error says so and names
// the object, so that a caller neither retries the change nor loses track of
// what exists. An immutable value; safe to share.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace brevor {

class PartiallyAppliedError : public std::runtime_error {
public:
    PartiallyAppliedError(std::string objectId, const std::string& message, std::exception_ptr cause)
        : std::runtime_error(message), m_objectId(std::move(objectId)), m_cause(std::move(cause)) {}

    // The id of the object that was changed or created.
    const std::string& objectId() const { return m_objectId; }
    // The failure of the second request (an APIError, usually).
    const std::exception_ptr& cause() const { return m_cause; }

private:
    std::string m_objectId;
    std::exception_ptr m_cause;
};

}  // namespace brevor
