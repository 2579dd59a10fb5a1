// OrgManager's refusal to change an organisation the administrator manages.
// An immutable value; safe to share.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace brevor {

class OrgManagerError : public std::runtime_error {
public:
    enum class Case { managedOrganization };

    // "This organization is managed by your administrator and can't be changed here."
    static OrgManagerError managedOrganization();

    Case errorCase() const { return m_case; }
    std::string errorDescription() const { return what(); }
    friend bool operator==(const OrgManagerError& a, const OrgManagerError& b) { return a.m_case == b.m_case; }

private:
    OrgManagerError(Case errorCase, const char* message) : std::runtime_error(message), m_case(errorCase) {}

    Case m_case;
};

}  // namespace brevor

template <>
struct std::hash<brevor::OrgManagerError> {
    std::size_t operator()(const brevor::OrgManagerError& error) const noexcept {
        return static_cast<std::size_t>(error.errorCase());
    }
};
