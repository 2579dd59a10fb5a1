/*
 * Builds the fake server's fixed table of endpoints, one FakeEndpoint per backup section, and
 * looks entries up by section id. Three helpers fill the struct in its field order: classic for
 * JSSResource lists with a list key, a record name derived from that key and an "/id/" detail
 * prefix; classicSingle for JSSResource settings objects; and pro for Jamf Pro API paths with an
 * optional detail prefix. The table is built once, on the first call to fakeEndpoints, and every
 * caller shares it. fakeEndpoint scans that same static vector and returns a pointer into it.
 */
#include "fake_jamf_endpoints.hpp"

namespace velto::testing {

namespace {

using Shape = FakeEndpoint::Shape;

// "os_x_configuration_profiles" -> "os_x_configuration_profile".
std::string singular(const std::string& key) {
    // The "sses" rule must come before the plain "s" rule. It drops two letters, so "classes"
    // becomes "class" rather than "classe".
    if (key.ends_with("sses")) return key.substr(0, key.size() - 2);
    // "policies" becomes "policy" and "categories" becomes "category". This is checked before the
    // "s" rule, which would leave "policie".
    if (key.ends_with("ies")) return key.substr(0, key.size() - 3) + "y";
    // "users" becomes "user" and "byoprofiles" becomes "byoprofile". An empty key matches none of
    // these rules.
    if (key.ends_with("s")) return key.substr(0, key.size() - 1);
    // A key with no trailing "s", such as "restricted_software", is returned unchanged, so its
    // record name equals its list key.
    return key;
}

// list is the segment after "JSSResource/" and key is the JSON key holding the list in the reply.
// In the table, wrapped is set only for printers and webhooks.
FakeEndpoint classic(std::string section, std::string list, std::string key, bool wrapped = false) {
    // The key is copied rather than moved. A braced initialiser runs left to right, so moving key
    // into its field would leave singular a moved-from string.
    FakeEndpoint e{std::move(section), Shape::classicList, "JSSResource/" + list, key, singular(key), wrapped, {}};
    // Objects are fetched by appending the numeric id, for example "JSSResource/users/id/" plus
    // "7".
    e.detail = "JSSResource/" + list + "/id/";
    return e;
}

// The record equals the path, so "smtpserver" gives path "JSSResource/smtpserver" and top-level
// key "smtpserver". It has no list key and no detail prefix.
FakeEndpoint classicSingle(std::string section, std::string path) {
    return {std::move(section), Shape::classicSingle, "JSSResource/" + path, {}, path, false, {}};
}

// key and record stay empty. detail is empty unless one is given, and in the table only blueprints
// gives one.
FakeEndpoint pro(std::string section, Shape shape, std::string path, std::string detail = {}) {
    return {std::move(section), shape, std::move(path), {}, {}, false, std::move(detail)};
}

// The accounts entry is written out in full because its shape is accounts rather than classicList.
// fakeEndpoint returns the first match, so a repeated section id would hide every later entry with
// that id.
std::vector<FakeEndpoint> build() {
    return {
        pro("computers", Shape::computers, "api/v1/computers-inventory"),
        pro("mobileDevices", Shape::mobileDevices, "api/v2/mobile-devices/detail"),
        classic("users", "users", "users"),
        classic("computerConfigurationProfiles", "osxconfigurationprofiles", "os_x_configuration_profiles"),
        classic("mobileConfigurationProfiles", "mobiledeviceconfigurationprofiles", "configuration_profiles"),
        pro("computerExtensionAttributes", Shape::paged, "api/v1/computer-extension-attributes"),
        classic("mobileExtensionAttributes", "mobiledeviceextensionattributes", "mobile_device_extension_attributes"),
        classic("userExtensionAttributes", "userextensionattributes", "user_extension_attributes"),
        pro("scripts", Shape::paged, "api/v1/scripts"),
        classic("policies", "policies", "policies"),
        classic("computerGroups", "computergroups", "computer_groups"),
        classic("mobileDeviceGroups", "mobiledevicegroups", "mobile_device_groups"),
        classic("userGroups", "usergroups", "user_groups"),
        pro("packages", Shape::paged, "api/v1/packages"),
        classic("distributionPoints", "distributionpoints", "distribution_points"),
        pro("cloudDistributionPoint", Shape::single, "api/v1/cloud-distribution-point"),
        pro("jcdsFiles", Shape::array, "api/v1/jcds/files"),
        classic("sites", "sites", "sites"),
        classic("buildings", "buildings", "buildings"),
        classic("departments", "departments", "departments"),
        classic("categories", "categories", "categories"),
        classic("networkSegments", "networksegments", "network_segments"),
        FakeEndpoint{"accounts", Shape::accounts, "JSSResource/accounts", "accounts", "account", false, {}},
        pro("apiRoles", Shape::paged, "api/v1/api-roles"),
        pro("apiIntegrations", Shape::paged, "api/v1/api-integrations"),
        pro("computerPrestages", Shape::paged, "api/v3/computer-prestages"),
        pro("mobilePrestages", Shape::paged, "api/v2/mobile-device-prestages"),
        pro("deviceEnrollments", Shape::paged, "api/v1/device-enrollments"),
        pro("enrollmentSettings", Shape::single, "api/v4/enrollment"),
        classic("mobileEnrollmentProfiles", "mobiledeviceenrollmentprofiles", "mobile_device_enrollment_profiles"),
        pro("reenrollment", Shape::single, "api/v1/reenrollment"),
        classic("macApplications", "macapplications", "mac_applications"),
        classic("mobileDeviceApplications", "mobiledeviceapplications", "mobile_device_applications"),
        classic("ebooks", "ebooks", "ebooks"),
        pro("appInstallers", Shape::paged, "api/v1/app-installers/deployments"),
        pro("volumePurchasingLocations", Shape::paged, "api/v1/volume-purchasing-locations"),
        classic("vppAssignments", "vppassignments", "vpp_assignments"),
        classic("vppInvitations", "vppinvitations", "vpp_invitations"),
        pro("patchSoftwareTitles", Shape::array, "api/v2/patch-software-title-configurations"),
        classic("patchPolicies", "patchpolicies", "patch_policies"),
        pro("managedSoftwareUpdatePlans", Shape::paged, "api/v1/managed-software-updates/plans"),
        pro("blueprints", Shape::paged, "api/blueprints", "api/blueprints/"),
        classic("advancedComputerSearches", "advancedcomputersearches", "advanced_computer_searches"),
        classic("advancedMobileDeviceSearches", "advancedmobiledevicesearches", "advanced_mobile_device_searches"),
        classic("advancedUserSearches", "advancedusersearches", "advanced_user_searches"),
        classic("restrictedSoftware", "restrictedsoftware", "restricted_software"),
        classic("licensedSoftware", "licensedsoftware", "licensed_software"),
        classic("printers", "printers", "printers", true),
        classic("dockItems", "dockitems", "dock_items"),
        classic("directoryBindings", "directorybindings", "directory_bindings"),
        classic("diskEncryptionConfigurations", "diskencryptionconfigurations", "disk_encryption_configurations"),
        classic("ibeacons", "ibeacons", "ibeacons"),
        classic("removableMacAddresses", "removablemacaddresses", "removable_mac_addresses"),
        classic("softwareUpdateServers", "softwareupdateservers", "software_update_servers"),
        classic("classes", "classes", "classes"),
        classic("allowedFileExtensions", "allowedfileextensions", "allowed_file_extensions"),
        classic("byoProfiles", "byoprofiles", "byoprofiles"),
        classic("ldapServers", "ldapservers", "ldap_servers"),
        pro("cloudIdentityProviders", Shape::paged, "api/v1/cloud-idp"),
        classic("webhooks", "webhooks", "webhooks", true),
        pro("ssoSettings", Shape::single, "api/v3/sso"),
        classicSingle("computerCheckIn", "computercheckin"),
        classicSingle("computerInventoryCollection", "computerinventorycollection"),
        pro("inventoryCollectionSettings", Shape::single, "api/v2/computer-inventory-collection-settings"),
        pro("checkInSettings", Shape::single, "api/v3/check-in"),
        classicSingle("smtpServer", "smtpserver"),
        classicSingle("gsxConnection", "gsxconnection"),
        classicSingle("activationCode", "activationcode"),
        pro("selfServiceSettings", Shape::single, "api/v1/self-service/settings"),
        pro("localAdminPasswordSettings", Shape::single, "api/v2/local-admin-password/settings"),
        pro("cacheSettings", Shape::single, "api/v1/cache-settings"),
        pro("engageSettings", Shape::single, "api/v2/engage"),
        pro("jamfProInformation", Shape::single, "api/v2/jamf-pro-information"),
        pro("jamfConnectProfiles", Shape::pagedNoTotal, "api/v1/jamf-connect/config-profiles"),
        pro("deviceCommunicationSettings", Shape::single, "api/v1/device-communication-settings"),
        pro("teacherApp", Shape::single, "api/v1/teacher-app"),
        pro("appRequestSettings", Shape::single, "api/v1/app-request/settings"),
    };
}

}  // namespace

const std::vector<FakeEndpoint>& fakeEndpoints() {
    // A function-local static is initialised once, on the first call, and that initialisation is
    // thread-safe. The reference returned stays valid for the rest of the program.
    static const std::vector<FakeEndpoint> endpoints = build();
    return endpoints;
}

// This is a linear scan over the whole table. The pointer it returns points into the static
// vector, so it never dangles.
const FakeEndpoint* fakeEndpoint(const std::string& section) {
    for (const auto& e : fakeEndpoints()) {
        if (e.section == section) return &e;
    }
    return nullptr;
}

}  // namespace velto::testing
