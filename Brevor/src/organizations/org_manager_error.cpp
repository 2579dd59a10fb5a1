/*
 * Builds the managedOrganization error case with a fixed user-facing message saying the
 * organization can't be changed here.
 */
#include "brevor/organizations/org_manager_error.hpp"

namespace brevor {

OrgManagerError OrgManagerError::managedOrganization() {
    return OrgManagerError(Case::managedOrganization,
                           "This organization is managed by your administrator and can't be changed here.");
}

}  // namespace brevor
