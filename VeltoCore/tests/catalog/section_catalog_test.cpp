#include "veltocore/catalog/section_catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace velto {
namespace {

using Def = SectionDefinition;

std::string kindName(const Def& d) {
    if (d.is<Def::ClassicList>()) return "classicList";
    if (d.is<Def::ClassicSingle>()) return "classicSingle";
    if (d.is<Def::Pro>()) return "pro";
    if (d.is<Def::Devices>()) return "devices";
    if (d.is<Def::ClassicAccounts>()) return "classicAccounts";
    return "files";
}

TEST(SectionCatalogTest, HoldsSeventyEightSectionsInCatalogueOrder) {
    const auto& all = SectionCatalog::all();
    ASSERT_EQ(all.size(), 78u);
    EXPECT_EQ(SectionCatalog::primary().size(), 18u);
    EXPECT_EQ(SectionCatalog::secondary().size(), 60u);
    EXPECT_EQ(all.front().id, "computers");
    EXPECT_EQ(all[1].id, "mobileDevices");
    EXPECT_EQ(all[17].id, "packageFiles");
    EXPECT_EQ(all[18].id, "sites");
    EXPECT_EQ(all[23].id, "accounts");
    EXPECT_EQ(all[62].id, "computerCheckIn");
    EXPECT_EQ(all.back().id, "appRequestSettings");
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(all[i], SectionCatalog::primary()[i]);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(all[18 + i], SectionCatalog::secondary()[i]);
}

TEST(SectionCatalogTest, CountsPerGroupAndKind) {
    std::map<std::string, int> byKind;
    std::map<Def::Group, int> byGroup;
    std::map<std::pair<Def::Group, std::string>, int> byGroupAndKind;
    for (const auto& d : SectionCatalog::all()) {
        ++byKind[kindName(d)];
        ++byGroup[d.group];
        ++byGroupAndKind[{d.group, kindName(d)}];
    }
    EXPECT_EQ(byKind, (std::map<std::string, int>{{"classicList", 39}, {"pro", 30}, {"classicSingle", 5},
                                                  {"devices", 2}, {"classicAccounts", 1}, {"files", 1}}));
    EXPECT_EQ(byGroup, (std::map<Def::Group, int>{{Def::Group::devices, 3}, {Def::Group::configuration, 7},
                                                  {Def::Group::groups, 3}, {Def::Group::content, 5},
                                                  {Def::Group::secondary, 60}}));
    using G = Def::Group;
    std::map<std::pair<G, std::string>, int> expected{
        {{G::devices, "devices"}, 2},        {{G::devices, "classicList"}, 1},
        {{G::configuration, "classicList"}, 5}, {{G::configuration, "pro"}, 2},
        {{G::groups, "classicList"}, 3},     {{G::content, "classicList"}, 1},
        {{G::content, "pro"}, 3},            {{G::content, "files"}, 1},
        {{G::secondary, "classicList"}, 29}, {{G::secondary, "pro"}, 25},
        {{G::secondary, "classicSingle"}, 5}, {{G::secondary, "classicAccounts"}, 1}};
    EXPECT_EQ(byGroupAndKind, expected);
}

TEST(SectionCatalogTest, TablePropertiesHold) {
    std::set<std::string> ids, titles;
    for (const auto& d : SectionCatalog::all()) {
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
        EXPECT_TRUE(titles.insert(d.title).second) << d.title;
        EXPECT_FALSE(d.privilege.empty()) << d.id;
        if (auto* list = std::get_if<Def::ClassicList>(&d.kind)) {
            EXPECT_EQ(list->detail, list->list) << d.id;
            EXPECT_FALSE(list->key.empty()) << d.id;
        }
        if (auto* pro = std::get_if<Def::Pro>(&d.kind)) {
            EXPECT_EQ(pro->detail.has_value(), d.id == "blueprints") << d.id;
            if (pro->detail) {
                EXPECT_EQ(*pro->detail, pro->path);
            }
            EXPECT_EQ(pro->idKeys, std::vector<std::string>{d.id == "jcdsFiles" ? "fileName" : "id"}) << d.id;
        }
    }
    EXPECT_EQ(SectionCatalog::definition("computerCheckIn")->privilege, "Read Computer Check-In");
    EXPECT_EQ(SectionCatalog::definition("checkInSettings")->privilege, "Read Computer Check-In");
    EXPECT_EQ(SectionCatalog::definition("jamfProInformation")->privilege, "(any)");
    EXPECT_EQ(SectionCatalog::definition("computerGroups")->privilege,
              "Read Smart Computer Groups, Read Static Computer Groups");
}

// The whole table, row by row in catalogue order: id, title, group, kind with
// its list or path, key, detail and id keys, and privilege.
TEST(SectionCatalogTest, EveryRowInCatalogueOrder) {
    using G = Def::Group;
    using DK = Def::DeviceKind;
    using ClassicList = Def::ClassicList;
    using ClassicSingle = Def::ClassicSingle;
    using Pro = Def::Pro;
    using Devices = Def::Devices;
    using ClassicAccounts = Def::ClassicAccounts;
    using Files = Def::Files;
    // clang-format off
    const std::vector<Def> rows{
        {"computers", "Computers", G::devices, Devices{DK::computers},
         "Read Computers"},
        {"mobileDevices", "Mobile devices", G::devices, Devices{DK::mobileDevices},
         "Read Mobile Devices"},
        {"users", "Users", G::devices, ClassicList{"users", "users", "users"},
         "Read Users"},
        {"computerConfigurationProfiles", "Computer configuration profiles", G::configuration, ClassicList{"osxconfigurationprofiles", "os_x_configuration_profiles", "osxconfigurationprofiles"},
         "Read macOS Configuration Profiles"},
        {"mobileConfigurationProfiles", "Mobile device configuration profiles", G::configuration, ClassicList{"mobiledeviceconfigurationprofiles", "configuration_profiles", "mobiledeviceconfigurationprofiles"},
         "Read iOS Configuration Profiles"},
        {"computerExtensionAttributes", "Computer extension attributes", G::configuration, Pro{"api/v1/computer-extension-attributes", std::nullopt, {"id"}},
         "Read Computer Extension Attributes"},
        {"mobileExtensionAttributes", "Mobile device extension attributes", G::configuration, ClassicList{"mobiledeviceextensionattributes", "mobile_device_extension_attributes", "mobiledeviceextensionattributes"},
         "Read Mobile Device Extension Attributes"},
        {"userExtensionAttributes", "User extension attributes", G::configuration, ClassicList{"userextensionattributes", "user_extension_attributes", "userextensionattributes"},
         "Read User Extension Attributes"},
        {"scripts", "Scripts", G::configuration, Pro{"api/v1/scripts", std::nullopt, {"id"}},
         "Read Scripts"},
        {"policies", "Policies", G::configuration, ClassicList{"policies", "policies", "policies"},
         "Read Policies"},
        {"computerGroups", "Computer groups (smart and static)", G::groups, ClassicList{"computergroups", "computer_groups", "computergroups"},
         "Read Smart Computer Groups, Read Static Computer Groups"},
        {"mobileDeviceGroups", "Mobile device groups (smart and static)", G::groups, ClassicList{"mobiledevicegroups", "mobile_device_groups", "mobiledevicegroups"},
         "Read Smart Mobile Device Groups, Read Static Mobile Device Groups"},
        {"userGroups", "User groups (smart and static)", G::groups, ClassicList{"usergroups", "user_groups", "usergroups"},
         "Read Smart User Groups, Read Static User Groups"},
        {"packages", "Packages", G::content, Pro{"api/v1/packages", std::nullopt, {"id"}},
         "Read Packages"},
        {"distributionPoints", "Distribution points", G::content, ClassicList{"distributionpoints", "distribution_points", "distributionpoints"},
         "Read Distribution Points"},
        {"cloudDistributionPoint", "Cloud distribution point", G::content, Pro{"api/v1/cloud-distribution-point", std::nullopt, {"id"}},
         "Read Cloud Distribution Point"},
        {"jcdsFiles", "Files on the Jamf Cloud Distribution Service", G::content, Pro{"api/v1/jcds/files", std::nullopt, {"fileName"}},
         "Read Jamf Content Distribution Server Files"},
        {"packageFiles", "Package binaries", G::content, Files{},
         "Read Jamf Content Distribution Server Files (cloud) / HTTP access to file share DPs"},
        {"sites", "Sites", G::secondary, ClassicList{"sites", "sites", "sites"},
         "Read Sites"},
        {"buildings", "Buildings", G::secondary, ClassicList{"buildings", "buildings", "buildings"},
         "Read Buildings"},
        {"departments", "Departments", G::secondary, ClassicList{"departments", "departments", "departments"},
         "Read Departments"},
        {"categories", "Categories", G::secondary, ClassicList{"categories", "categories", "categories"},
         "Read Categories"},
        {"networkSegments", "Network segments", G::secondary, ClassicList{"networksegments", "network_segments", "networksegments"},
         "Read Network Segments"},
        {"accounts", "Jamf Pro user accounts and groups", G::secondary, ClassicAccounts{},
         "Read Accounts"},
        {"apiRoles", "API roles", G::secondary, Pro{"api/v1/api-roles", std::nullopt, {"id"}},
         "Read API Roles"},
        {"apiIntegrations", "API clients (no secrets)", G::secondary, Pro{"api/v1/api-integrations", std::nullopt, {"id"}},
         "Read API Integrations"},
        {"computerPrestages", "Computer PreStage enrollments", G::secondary, Pro{"api/v3/computer-prestages", std::nullopt, {"id"}},
         "Read Computer PreStage Enrollments"},
        {"mobilePrestages", "Mobile device PreStage enrollments", G::secondary, Pro{"api/v2/mobile-device-prestages", std::nullopt, {"id"}},
         "Read Mobile Device PreStage Enrollments"},
        {"deviceEnrollments", "Automated Device Enrollment instances", G::secondary, Pro{"api/v1/device-enrollments", std::nullopt, {"id"}},
         "Read Automated Device Enrollment"},
        {"enrollmentSettings", "User-initiated enrollment settings", G::secondary, Pro{"api/v4/enrollment", std::nullopt, {"id"}},
         "Read User-Initiated Enrollment"},
        {"mobileEnrollmentProfiles", "Mobile device enrollment profiles", G::secondary, ClassicList{"mobiledeviceenrollmentprofiles", "mobile_device_enrollment_profiles", "mobiledeviceenrollmentprofiles"},
         "Read Mobile Device Enrollment Profiles"},
        {"reenrollment", "Re-enrollment settings", G::secondary, Pro{"api/v1/reenrollment", std::nullopt, {"id"}},
         "Read Re-enrollment"},
        {"macApplications", "Mac App Store apps", G::secondary, ClassicList{"macapplications", "mac_applications", "macapplications"},
         "Read Mac Applications"},
        {"mobileDeviceApplications", "Mobile device apps", G::secondary, ClassicList{"mobiledeviceapplications", "mobile_device_applications", "mobiledeviceapplications"},
         "Read Mobile Device Apps"},
        {"ebooks", "eBooks", G::secondary, ClassicList{"ebooks", "ebooks", "ebooks"},
         "Read eBooks"},
        {"appInstallers", "App Installers deployments", G::secondary, Pro{"api/v1/app-installers/deployments", std::nullopt, {"id"}},
         "Read App Installers"},
        {"volumePurchasingLocations", "Volume purchasing locations", G::secondary, Pro{"api/v1/volume-purchasing-locations", std::nullopt, {"id"}},
         "Read Volume Purchasing Locations"},
        {"vppAssignments", "VPP assignments", G::secondary, ClassicList{"vppassignments", "vpp_assignments", "vppassignments"},
         "Read VPP Assignments"},
        {"vppInvitations", "VPP invitations", G::secondary, ClassicList{"vppinvitations", "vpp_invitations", "vppinvitations"},
         "Read VPP Invitations"},
        {"patchSoftwareTitles", "Patch management software titles", G::secondary, Pro{"api/v2/patch-software-title-configurations", std::nullopt, {"id"}},
         "Read Patch Management Software Titles"},
        {"patchPolicies", "Patch policies", G::secondary, ClassicList{"patchpolicies", "patch_policies", "patchpolicies"},
         "Read Patch Policies"},
        {"managedSoftwareUpdatePlans", "Managed software update plans", G::secondary, Pro{"api/v1/managed-software-updates/plans", std::nullopt, {"id"}},
         "Read Managed Software Updates"},
        {"blueprints", "Blueprints (declarative device management)", G::secondary, Pro{"api/blueprints", "api/blueprints", {"id"}},
         "Read Blueprints"},
        {"advancedComputerSearches", "Advanced computer searches", G::secondary, ClassicList{"advancedcomputersearches", "advanced_computer_searches", "advancedcomputersearches"},
         "Read Advanced Computer Searches"},
        {"advancedMobileDeviceSearches", "Advanced mobile device searches", G::secondary, ClassicList{"advancedmobiledevicesearches", "advanced_mobile_device_searches", "advancedmobiledevicesearches"},
         "Read Advanced Mobile Device Searches"},
        {"advancedUserSearches", "Advanced user searches", G::secondary, ClassicList{"advancedusersearches", "advanced_user_searches", "advancedusersearches"},
         "Read Advanced User Searches"},
        {"restrictedSoftware", "Restricted software", G::secondary, ClassicList{"restrictedsoftware", "restricted_software", "restrictedsoftware"},
         "Read Restricted Software"},
        {"licensedSoftware", "Licensed software", G::secondary, ClassicList{"licensedsoftware", "licensed_software", "licensedsoftware"},
         "Read Licensed Software"},
        {"printers", "Printers", G::secondary, ClassicList{"printers", "printers", "printers"},
         "Read Printers"},
        {"dockItems", "Dock items", G::secondary, ClassicList{"dockitems", "dock_items", "dockitems"},
         "Read Dock Items"},
        {"directoryBindings", "Directory bindings", G::secondary, ClassicList{"directorybindings", "directory_bindings", "directorybindings"},
         "Read Directory Bindings"},
        {"diskEncryptionConfigurations", "Disk encryption configurations", G::secondary, ClassicList{"diskencryptionconfigurations", "disk_encryption_configurations", "diskencryptionconfigurations"},
         "Read Disk Encryption Configurations"},
        {"ibeacons", "iBeacon regions", G::secondary, ClassicList{"ibeacons", "ibeacons", "ibeacons"},
         "Read iBeacon"},
        {"removableMacAddresses", "Removable MAC addresses", G::secondary, ClassicList{"removablemacaddresses", "removable_mac_addresses", "removablemacaddresses"},
         "Read Removable MAC Address"},
        {"softwareUpdateServers", "Software update servers", G::secondary, ClassicList{"softwareupdateservers", "software_update_servers", "softwareupdateservers"},
         "Read Software Update Servers"},
        {"classes", "Classes", G::secondary, ClassicList{"classes", "classes", "classes"},
         "Read Classes"},
        {"allowedFileExtensions", "Allowed file extensions", G::secondary, ClassicList{"allowedfileextensions", "allowed_file_extensions", "allowedfileextensions"},
         "Read Allowed File Extension"},
        {"byoProfiles", "Personal device profiles", G::secondary, ClassicList{"byoprofiles", "byoprofiles", "byoprofiles"},
         "Read Personal Device Profiles"},
        {"ldapServers", "LDAP servers", G::secondary, ClassicList{"ldapservers", "ldap_servers", "ldapservers"},
         "Read LDAP Servers"},
        {"cloudIdentityProviders", "Cloud identity providers", G::secondary, Pro{"api/v1/cloud-idp", std::nullopt, {"id"}},
         "Read Cloud Identity Providers"},
        {"webhooks", "Webhooks", G::secondary, ClassicList{"webhooks", "webhooks", "webhooks"},
         "Read Webhooks"},
        {"ssoSettings", "Single sign-on settings", G::secondary, Pro{"api/v3/sso", std::nullopt, {"id"}},
         "Read SSO Settings"},
        {"computerCheckIn", "Computer check-in", G::secondary, ClassicSingle{"computercheckin"},
         "Read Computer Check-In"},
        {"computerInventoryCollection", "Computer inventory collection", G::secondary, ClassicSingle{"computerinventorycollection"},
         "Read Computer Inventory Collection"},
        {"inventoryCollectionSettings", "Inventory collection settings", G::secondary, Pro{"api/v2/computer-inventory-collection-settings", std::nullopt, {"id"}},
         "Read Computer Inventory Collection Settings"},
        {"checkInSettings", "Check-in settings", G::secondary, Pro{"api/v3/check-in", std::nullopt, {"id"}},
         "Read Computer Check-In"},
        {"smtpServer", "SMTP server", G::secondary, ClassicSingle{"smtpserver"},
         "Read SMTP Server"},
        {"gsxConnection", "GSX connection", G::secondary, ClassicSingle{"gsxconnection"},
         "Read GSX Connection"},
        {"activationCode", "Activation code", G::secondary, ClassicSingle{"activationcode"},
         "Read Activation Code"},
        {"selfServiceSettings", "Self Service settings", G::secondary, Pro{"api/v1/self-service/settings", std::nullopt, {"id"}},
         "Read Self Service"},
        {"localAdminPasswordSettings", "Local administrator password (LAPS) settings", G::secondary, Pro{"api/v2/local-admin-password/settings", std::nullopt, {"id"}},
         "Read Local Admin Password Settings"},
        {"cacheSettings", "Cache settings", G::secondary, Pro{"api/v1/cache-settings", std::nullopt, {"id"}},
         "Read Cache"},
        {"engageSettings", "Engage settings", G::secondary, Pro{"api/v2/engage", std::nullopt, {"id"}},
         "Read Engage"},
        {"jamfProInformation", "Jamf Pro information", G::secondary, Pro{"api/v2/jamf-pro-information", std::nullopt, {"id"}},
         "(any)"},
        {"jamfConnectProfiles", "Jamf Connect configuration profiles", G::secondary, Pro{"api/v1/jamf-connect/config-profiles", std::nullopt, {"id"}},
         "Read Jamf Connect Deployments"},
        {"deviceCommunicationSettings", "Device communication settings", G::secondary, Pro{"api/v1/device-communication-settings", std::nullopt, {"id"}},
         "Read Automatically Renew MDM Profile Settings"},
        {"teacherApp", "Teacher app settings", G::secondary, Pro{"api/v1/teacher-app", std::nullopt, {"id"}},
         "Read Teacher App Settings"},
        {"appRequestSettings", "App request settings", G::secondary, Pro{"api/v1/app-request/settings", std::nullopt, {"id"}},
         "Read App Request Settings"},
    };
    // clang-format on
    const auto& all = SectionCatalog::all();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " (" + rows[i].id + ")");
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].title, rows[i].title);
        EXPECT_EQ(all[i].group, rows[i].group);
        EXPECT_EQ(kindName(all[i]), kindName(rows[i]));
        EXPECT_TRUE(all[i].kind == rows[i].kind);
        EXPECT_EQ(all[i].privilege, rows[i].privilege);
        EXPECT_TRUE(all[i] == rows[i]);
        EXPECT_TRUE(SectionCatalog::definition(rows[i].id) == rows[i]);
    }
}

TEST(SectionCatalogTest, LookupIsExact) {
    EXPECT_FALSE(SectionCatalog::definition("Computers"));
    EXPECT_FALSE(SectionCatalog::definition(""));
    EXPECT_FALSE(SectionCatalog::definition("computers "));
    auto jcds = SectionCatalog::definition("jcdsFiles");
    ASSERT_TRUE(jcds);
    EXPECT_EQ(jcds->kind, Def::Kind(Def::Pro{"api/v1/jcds/files", std::nullopt, {"fileName"}}));
    EXPECT_EQ(SectionCatalog::fileDependencies(),
              (std::vector<std::string>{"packages", "distributionPoints", "jcdsFiles"}));
    for (const auto& id : SectionCatalog::fileDependencies()) EXPECT_TRUE(SectionCatalog::definition(id)) << id;
}

TEST(SectionCatalogTest, KindEqualityComparesEveryParameter) {
    Def a{"x", "X", Def::Group::secondary, Def::Pro{"p", std::nullopt, {"id", "name"}}, "Read X"};
    Def b = a;
    b.kind = Def::Pro{"p", std::nullopt, {"name", "id"}};
    EXPECT_NE(a, b);
    b.kind = Def::Pro{"p", std::string("p"), {"id", "name"}};
    EXPECT_NE(a, b);
    b.kind = Def::Pro{"p", std::nullopt, {"id", "name"}};
    EXPECT_EQ(a, b);
    EXPECT_NE(Def::Kind(Def::Devices{Def::DeviceKind::computers}),
              Def::Kind(Def::Devices{Def::DeviceKind::mobileDevices}));
}

TEST(SectionCatalogTest, GroupAndDeviceKindRawValues) {
    std::vector<std::string> raw;
    for (auto g : Def::allGroups()) {
        raw.emplace_back(Def::rawValue(g));
        EXPECT_EQ(Def::groupFromRawValue(Def::rawValue(g)), g);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"Devices & users", "Configuration", "Groups",
                                             "Packages & distribution", "Other settings"}));
    EXPECT_EQ(Def::groupFromRawValue("Other settings"), Def::Group::secondary);
    EXPECT_FALSE(Def::groupFromRawValue("Other Settings"));
    EXPECT_FALSE(Def::groupFromRawValue("secondary"));
    EXPECT_FALSE(Def::groupFromRawValue(" Groups"));
    EXPECT_EQ(Def::deviceKindFromRawValue("computers"), Def::DeviceKind::computers);
    EXPECT_EQ(Def::deviceKindFromRawValue("mobileDevices"), Def::DeviceKind::mobileDevices);
    EXPECT_FALSE(Def::deviceKindFromRawValue("Computers"));
    EXPECT_EQ(Def::rawValue(Def::DeviceKind::mobileDevices), "mobileDevices");
}


}  // namespace
}  // namespace velto

namespace velto {
namespace {

// The API-role help (docs/JAMF-API-ROLE.md) names every privilege of the
// catalogue, once in the list to add and per section in its table, so the two
// cannot drift apart.
TEST(SectionCatalogTest, TheAPIRoleHelpListsEveryPrivilegeOfTheCatalogue) {
    std::ifstream file(VELTO_API_ROLE_DOC);
    ASSERT_TRUE(file) << VELTO_API_ROLE_DOC;
    std::stringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    std::set<std::string> listed;
    for (std::size_t at = doc.find("\n- Read "); at != std::string::npos; at = doc.find("\n- Read ", at + 1)) {
        listed.insert(doc.substr(at + 3, doc.find('\n', at + 1) - at - 3));
    }
    std::set<std::string> needed;
    for (const SectionDefinition& section : SectionCatalog::all()) {
        const std::string row = "| " + section.title + " | `" + section.id + "` | " +
                                std::string(SectionDefinition::rawValue(section.group)) + " | " + section.privilege +
                                " |\n";
        EXPECT_NE(doc.find(row), std::string::npos) << "no row " << row;
        // "Read A, Read B", or a privilege with a remark: "Read A (cloud) / …".
        std::stringstream privileges(section.privilege);
        for (std::string privilege; std::getline(privileges, privilege, ',');) {
            if (privilege.starts_with(" ")) privilege.erase(0, 1);
            if (!privilege.starts_with("Read ")) continue;
            needed.insert(privilege.substr(0, privilege.find(" (")));
        }
    }
    EXPECT_EQ(listed, needed);
}

}  // namespace
}  // namespace velto
