/*
 * Holds the fixed list of backup sections as two tables, each built once on first use in a
 * function-local static and returned by reference for the rest of the program. all() is a third
 * copy with every primary entry first, then every secondary one. definition() searches all() in
 * that order, so the first entry with a matching id wins. Each entry pairs an id and a title with
 * a group, a source kind (ClassicList, ClassicSingle, Pro, Devices, ClassicAccounts or Files) and
 * a closing text. fileDependencies names three primary ids separately.
 */
#include "veltocore/catalog/section_catalog.hpp"

namespace velto {

namespace {

using Group = SectionDefinition::Group;
using DeviceKind = SectionDefinition::DeviceKind;
using ClassicList = SectionDefinition::ClassicList;
using ClassicSingle = SectionDefinition::ClassicSingle;
using Pro = SectionDefinition::Pro;
using Devices = SectionDefinition::Devices;
using ClassicAccounts = SectionDefinition::ClassicAccounts;
using Files = SectionDefinition::Files;

// clang-format off
std::vector<SectionDefinition> makePrimary() {
    // The 18 primary entries: the two Devices entries and users in Group::devices, then the
    // configuration, groups and content groups. packageFiles is the only Files entry, built from
    // an empty Files{}, and comes after the three ids fileDependencies lists. In every ClassicList
    // here and below, the first and third strings are equal; the second may differ, as in
    // computerConfigurationProfiles.
    return {
        {"computers", "Computers", Group::devices, Devices{DeviceKind::computers},
         "Read Computers"},
        {"mobileDevices", "Mobile devices", Group::devices, Devices{DeviceKind::mobileDevices},
         "Read Mobile Devices"},
        {"users", "Users", Group::devices, ClassicList{"users", "users", "users"},
         "Read Users"},
        {"computerConfigurationProfiles", "Computer configuration profiles", Group::configuration, ClassicList{"osxconfigurationprofiles", "os_x_configuration_profiles", "osxconfigurationprofiles"},
         "Read macOS Configuration Profiles"},
        {"mobileConfigurationProfiles", "Mobile device configuration profiles", Group::configuration, ClassicList{"mobiledeviceconfigurationprofiles", "configuration_profiles", "mobiledeviceconfigurationprofiles"},
         "Read iOS Configuration Profiles"},
        {"computerExtensionAttributes", "Computer extension attributes", Group::configuration, Pro{"api/v1/computer-extension-attributes", std::nullopt, {"id"}},
         "Read Computer Extension Attributes"},
        {"mobileExtensionAttributes", "Mobile device extension attributes", Group::configuration, ClassicList{"mobiledeviceextensionattributes", "mobile_device_extension_attributes", "mobiledeviceextensionattributes"},
         "Read Mobile Device Extension Attributes"},
        {"userExtensionAttributes", "User extension attributes", Group::configuration, ClassicList{"userextensionattributes", "user_extension_attributes", "userextensionattributes"},
         "Read User Extension Attributes"},
        {"scripts", "Scripts", Group::configuration, Pro{"api/v1/scripts", std::nullopt, {"id"}},
         "Read Scripts"},
        {"policies", "Policies", Group::configuration, ClassicList{"policies", "policies", "policies"},
         "Read Policies"},
        {"computerGroups", "Computer groups (smart and static)", Group::groups, ClassicList{"computergroups", "computer_groups", "computergroups"},
         "Read Smart Computer Groups, Read Static Computer Groups"},
        {"mobileDeviceGroups", "Mobile device groups (smart and static)", Group::groups, ClassicList{"mobiledevicegroups", "mobile_device_groups", "mobiledevicegroups"},
         "Read Smart Mobile Device Groups, Read Static Mobile Device Groups"},
        {"userGroups", "User groups (smart and static)", Group::groups, ClassicList{"usergroups", "user_groups", "usergroups"},
         "Read Smart User Groups, Read Static User Groups"},
        {"packages", "Packages", Group::content, Pro{"api/v1/packages", std::nullopt, {"id"}},
         "Read Packages"},
        {"distributionPoints", "Distribution points", Group::content, ClassicList{"distributionpoints", "distribution_points", "distributionpoints"},
         "Read Distribution Points"},
        {"cloudDistributionPoint", "Cloud distribution point", Group::content, Pro{"api/v1/cloud-distribution-point", std::nullopt, {"id"}},
         "Read Cloud Distribution Point"},
        {"jcdsFiles", "Files on the Jamf Cloud Distribution Service", Group::content, Pro{"api/v1/jcds/files", std::nullopt, {"fileName"}},
         "Read Jamf Content Distribution Server Files"},
        {"packageFiles", "Package binaries", Group::content, Files{},
         "Read Jamf Content Distribution Server Files (cloud) / HTTP access to file share DPs"},
    };
}

// The 60 secondary entries, all in Group::secondary. Their ids differ from each other and from
// every primary id, which definition() relies on to find each one.
std::vector<SectionDefinition> makeSecondary() {
    // accounts is the only ClassicAccounts entry. computerCheckIn, computerInventoryCollection,
    // smtpServer, gsxConnection and activationCode are the ClassicSingle ones, each with one
    // string. blueprints is the only Pro entry whose second field is set rather than std::nullopt,
    // and jcdsFiles above is the only one listing "fileName" where the rest list "id". Closing
    // texts need not be unique: computerCheckIn and checkInSettings share one.
    return {
        {"sites", "Sites", Group::secondary, ClassicList{"sites", "sites", "sites"},
         "Read Sites"},
        {"buildings", "Buildings", Group::secondary, ClassicList{"buildings", "buildings", "buildings"},
         "Read Buildings"},
        {"departments", "Departments", Group::secondary, ClassicList{"departments", "departments", "departments"},
         "Read Departments"},
        {"categories", "Categories", Group::secondary, ClassicList{"categories", "categories", "categories"},
         "Read Categories"},
        {"networkSegments", "Network segments", Group::secondary, ClassicList{"networksegments", "network_segments", "networksegments"},
         "Read Network Segments"},
        {"accounts", "Jamf Pro user accounts and groups", Group::secondary, ClassicAccounts{},
         "Read Accounts"},
        {"apiRoles", "API roles", Group::secondary, Pro{"api/v1/api-roles", std::nullopt, {"id"}},
         "Read API Roles"},
        {"apiIntegrations", "API clients (no secrets)", Group::secondary, Pro{"api/v1/api-integrations", std::nullopt, {"id"}},
         "Read API Integrations"},
        {"computerPrestages", "Computer PreStage enrollments", Group::secondary, Pro{"api/v3/computer-prestages", std::nullopt, {"id"}},
         "Read Computer PreStage Enrollments"},
        {"mobilePrestages", "Mobile device PreStage enrollments", Group::secondary, Pro{"api/v2/mobile-device-prestages", std::nullopt, {"id"}},
         "Read Mobile Device PreStage Enrollments"},
        {"deviceEnrollments", "Automated Device Enrollment instances", Group::secondary, Pro{"api/v1/device-enrollments", std::nullopt, {"id"}},
         "Read Automated Device Enrollment"},
        {"enrollmentSettings", "User-initiated enrollment settings", Group::secondary, Pro{"api/v4/enrollment", std::nullopt, {"id"}},
         "Read User-Initiated Enrollment"},
        {"mobileEnrollmentProfiles", "Mobile device enrollment profiles", Group::secondary, ClassicList{"mobiledeviceenrollmentprofiles", "mobile_device_enrollment_profiles", "mobiledeviceenrollmentprofiles"},
         "Read Mobile Device Enrollment Profiles"},
        {"reenrollment", "Re-enrollment settings", Group::secondary, Pro{"api/v1/reenrollment", std::nullopt, {"id"}},
         "Read Re-enrollment"},
        {"macApplications", "Mac App Store apps", Group::secondary, ClassicList{"macapplications", "mac_applications", "macapplications"},
         "Read Mac Applications"},
        {"mobileDeviceApplications", "Mobile device apps", Group::secondary, ClassicList{"mobiledeviceapplications", "mobile_device_applications", "mobiledeviceapplications"},
         "Read Mobile Device Apps"},
        {"ebooks", "eBooks", Group::secondary, ClassicList{"ebooks", "ebooks", "ebooks"},
         "Read eBooks"},
        {"appInstallers", "App Installers deployments", Group::secondary, Pro{"api/v1/app-installers/deployments", std::nullopt, {"id"}},
         "Read App Installers"},
        {"volumePurchasingLocations", "Volume purchasing locations", Group::secondary, Pro{"api/v1/volume-purchasing-locations", std::nullopt, {"id"}},
         "Read Volume Purchasing Locations"},
        {"vppAssignments", "VPP assignments", Group::secondary, ClassicList{"vppassignments", "vpp_assignments", "vppassignments"},
         "Read VPP Assignments"},
        {"vppInvitations", "VPP invitations", Group::secondary, ClassicList{"vppinvitations", "vpp_invitations", "vppinvitations"},
         "Read VPP Invitations"},
        {"patchSoftwareTitles", "Patch management software titles", Group::secondary, Pro{"api/v2/patch-software-title-configurations", std::nullopt, {"id"}},
         "Read Patch Management Software Titles"},
        {"patchPolicies", "Patch policies", Group::secondary, ClassicList{"patchpolicies", "patch_policies", "patchpolicies"},
         "Read Patch Policies"},
        {"managedSoftwareUpdatePlans", "Managed software update plans", Group::secondary, Pro{"api/v1/managed-software-updates/plans", std::nullopt, {"id"}},
         "Read Managed Software Updates"},
        {"blueprints", "Blueprints (declarative device management)", Group::secondary, Pro{"api/blueprints", "api/blueprints", {"id"}},
         "Read Blueprints"},
        {"advancedComputerSearches", "Advanced computer searches", Group::secondary, ClassicList{"advancedcomputersearches", "advanced_computer_searches", "advancedcomputersearches"},
         "Read Advanced Computer Searches"},
        {"advancedMobileDeviceSearches", "Advanced mobile device searches", Group::secondary, ClassicList{"advancedmobiledevicesearches", "advanced_mobile_device_searches", "advancedmobiledevicesearches"},
         "Read Advanced Mobile Device Searches"},
        {"advancedUserSearches", "Advanced user searches", Group::secondary, ClassicList{"advancedusersearches", "advanced_user_searches", "advancedusersearches"},
         "Read Advanced User Searches"},
        {"restrictedSoftware", "Restricted software", Group::secondary, ClassicList{"restrictedsoftware", "restricted_software", "restrictedsoftware"},
         "Read Restricted Software"},
        {"licensedSoftware", "Licensed software", Group::secondary, ClassicList{"licensedsoftware", "licensed_software", "licensedsoftware"},
         "Read Licensed Software"},
        {"printers", "Printers", Group::secondary, ClassicList{"printers", "printers", "printers"},
         "Read Printers"},
        {"dockItems", "Dock items", Group::secondary, ClassicList{"dockitems", "dock_items", "dockitems"},
         "Read Dock Items"},
        {"directoryBindings", "Directory bindings", Group::secondary, ClassicList{"directorybindings", "directory_bindings", "directorybindings"},
         "Read Directory Bindings"},
        {"diskEncryptionConfigurations", "Disk encryption configurations", Group::secondary, ClassicList{"diskencryptionconfigurations", "disk_encryption_configurations", "diskencryptionconfigurations"},
         "Read Disk Encryption Configurations"},
        {"ibeacons", "iBeacon regions", Group::secondary, ClassicList{"ibeacons", "ibeacons", "ibeacons"},
         "Read iBeacon"},
        {"removableMacAddresses", "Removable MAC addresses", Group::secondary, ClassicList{"removablemacaddresses", "removable_mac_addresses", "removablemacaddresses"},
         "Read Removable MAC Address"},
        {"softwareUpdateServers", "Software update servers", Group::secondary, ClassicList{"softwareupdateservers", "software_update_servers", "softwareupdateservers"},
         "Read Software Update Servers"},
        {"classes", "Classes", Group::secondary, ClassicList{"classes", "classes", "classes"},
         "Read Classes"},
        {"allowedFileExtensions", "Allowed file extensions", Group::secondary, ClassicList{"allowedfileextensions", "allowed_file_extensions", "allowedfileextensions"},
         "Read Allowed File Extension"},
        {"byoProfiles", "Personal device profiles", Group::secondary, ClassicList{"byoprofiles", "byoprofiles", "byoprofiles"},
         "Read Personal Device Profiles"},
        {"ldapServers", "LDAP servers", Group::secondary, ClassicList{"ldapservers", "ldap_servers", "ldapservers"},
         "Read LDAP Servers"},
        {"cloudIdentityProviders", "Cloud identity providers", Group::secondary, Pro{"api/v1/cloud-idp", std::nullopt, {"id"}},
         "Read Cloud Identity Providers"},
        {"webhooks", "Webhooks", Group::secondary, ClassicList{"webhooks", "webhooks", "webhooks"},
         "Read Webhooks"},
        {"ssoSettings", "Single sign-on settings", Group::secondary, Pro{"api/v3/sso", std::nullopt, {"id"}},
         "Read SSO Settings"},
        {"computerCheckIn", "Computer check-in", Group::secondary, ClassicSingle{"computercheckin"},
         "Read Computer Check-In"},
        {"computerInventoryCollection", "Computer inventory collection", Group::secondary, ClassicSingle{"computerinventorycollection"},
         "Read Computer Inventory Collection"},
        {"inventoryCollectionSettings", "Inventory collection settings", Group::secondary, Pro{"api/v2/computer-inventory-collection-settings", std::nullopt, {"id"}},
         "Read Computer Inventory Collection Settings"},
        {"checkInSettings", "Check-in settings", Group::secondary, Pro{"api/v3/check-in", std::nullopt, {"id"}},
         "Read Computer Check-In"},
        {"smtpServer", "SMTP server", Group::secondary, ClassicSingle{"smtpserver"},
         "Read SMTP Server"},
        {"gsxConnection", "GSX connection", Group::secondary, ClassicSingle{"gsxconnection"},
         "Read GSX Connection"},
        {"activationCode", "Activation code", Group::secondary, ClassicSingle{"activationcode"},
         "Read Activation Code"},
        {"selfServiceSettings", "Self Service settings", Group::secondary, Pro{"api/v1/self-service/settings", std::nullopt, {"id"}},
         "Read Self Service"},
        {"localAdminPasswordSettings", "Local administrator password (LAPS) settings", Group::secondary, Pro{"api/v2/local-admin-password/settings", std::nullopt, {"id"}},
         "Read Local Admin Password Settings"},
        {"cacheSettings", "Cache settings", Group::secondary, Pro{"api/v1/cache-settings", std::nullopt, {"id"}},
         "Read Cache"},
        {"engageSettings", "Engage settings", Group::secondary, Pro{"api/v2/engage", std::nullopt, {"id"}},
         "Read Engage"},
        {"jamfProInformation", "Jamf Pro information", Group::secondary, Pro{"api/v2/jamf-pro-information", std::nullopt, {"id"}},
         "(any)"},
        {"jamfConnectProfiles", "Jamf Connect configuration profiles", Group::secondary, Pro{"api/v1/jamf-connect/config-profiles", std::nullopt, {"id"}},
         "Read Jamf Connect Deployments"},
        {"deviceCommunicationSettings", "Device communication settings", Group::secondary, Pro{"api/v1/device-communication-settings", std::nullopt, {"id"}},
         "Read Automatically Renew MDM Profile Settings"},
        {"teacherApp", "Teacher app settings", Group::secondary, Pro{"api/v1/teacher-app", std::nullopt, {"id"}},
         "Read Teacher App Settings"},
        {"appRequestSettings", "App request settings", Group::secondary, Pro{"api/v1/app-request/settings", std::nullopt, {"id"}},
         "Read App Request Settings"},
    };
}
// clang-format on

}  // namespace

// Built on the first call. C++ runs the initialisation once even when threads call at the same
// time, and later calls get the same vector.
const std::vector<SectionDefinition>& SectionCatalog::primary() {
    static const std::vector<SectionDefinition> table = makePrimary();
    return table;
}

// Uses the same one-time construction as primary(). This table is separate from primary's table
// and from the copy held by all().
const std::vector<SectionDefinition>& SectionCatalog::secondary() {
    static const std::vector<SectionDefinition> table = makeSecondary();
    return table;
}

// A third vector copied from both tables, so its entries are equal to, but not the same objects
// as, those primary() and secondary() return. Its order is the tables' order, primary first.
const std::vector<SectionDefinition>& SectionCatalog::all() {
    // The lambda runs once under the same one-time rule, and its calls to primary() and
    // secondary() build those tables first if needed.
    static const std::vector<SectionDefinition> table = [] {
        std::vector<SectionDefinition> joined = primary();
        // secondary() is called twice here, and both calls return the same static vector, so begin
        // and end belong to one range. If it returned by value, the two iterators would come from
        // different temporaries.
        joined.insert(joined.end(), secondary().begin(), secondary().end());
        return joined;
    }();
    return table;
}

// Each id here names a primary entry in the content group. The list is fixed, so adding a section
// to a table does not change it.
const std::vector<std::string>& SectionCatalog::fileDependencies() {
    static const std::vector<std::string> ids{"packages", "distributionPoints", "jcdsFiles"};
    return ids;
}

// The search is linear over all 78 entries, and an unknown id gives nothing.
std::optional<SectionDefinition> SectionCatalog::definition(std::string_view id) {
    for (const auto& definition : all()) {
        // Because ids are distinct, at most one entry matches. A duplicate added later would never
        // be found.
        if (definition.id == id) {
            // Returning copies the whole definition into the optional, so the caller's value does
            // not refer to the static table.
            return definition;
        }
    }
    return std::nullopt;
}

}  // namespace velto
