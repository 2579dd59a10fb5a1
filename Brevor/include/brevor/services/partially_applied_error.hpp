// The error of an operation of two requests whose first changed the server
// and whose second failed, or of a create whose reply did not give the new
// id: the change stands, and the error says so and names the object, so that
// a caller neither retries the change nor loses track of what exists. An
// immutable value; safe to share.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevor {

class PartiallyAppliedError : public std::runtime_error {
public:
    PartiallyAppliedError(std::string objectId, const std::string& message, std::exception_ptr cause)
        : std::runtime_error(message), m_objectId(std::move(objectId)), m_cause(std::move(cause)) {}

    // A create the server accepted whose reply held no id that could be read
    // (`failure`, kept as the cause): the object exists and objectId() is
    // empty. `object` names it for the message: "The new policy".
    template <class Failure>
    static PartiallyAppliedError createdWithoutId(std::string_view object, const Failure& failure) {
        return PartiallyAppliedError(
            {}, std::string(object) + " was created, but its id could not be read from the reply: " + failure.what(),
            std::make_exception_ptr(failure));
    }

    // The id of the object that was changed or created; empty when the
    // server's reply did not give it.
    const std::string& objectId() const { return m_objectId; }
    // The failure of the second request (an APIError, usually).
    const std::exception_ptr& cause() const { return m_cause; }

private:
    std::string m_objectId;
    std::exception_ptr m_cause;
};

}  // namespace brevor
