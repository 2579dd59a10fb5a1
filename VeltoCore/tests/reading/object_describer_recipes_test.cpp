// The description recipes of devices, policies, groups and extension
// attributes, on objects shaped as Jamf Pro stores them.
#include "veltocore/reading/object_describer.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using orlim::Json;
using Fact = ObjectDescription::Fact;
using List = ObjectDescription::List;

// Checks the per-section recipes for computers, mobile devices, users, policies, smart and static
// groups, and extension attributes, using JSON shaped like the stored objects. describeRecipe
// parses each role/text pair into a variant in the given order and calls describe. labels reduces
// facts to their labels for tests where only presence and order matter. The two computer fixtures
// carry different values for the same facts, so a test can tell which variant and which key
// supplied each one.
ObjectDescription describeRecipe(std::string_view section, std::initializer_list<std::pair<const char*, std::string>> texts) {
    std::vector<ObjectDescriber::Variant> variants;
    for (const auto& [role, text] : texts) {
        variants.emplace_back(role, Json::parse(text));
    }
    return ObjectDescriber::describe(section, "Thing", variants, std::nullopt);
}

// Drops the values so that a test can compare which facts appear and in what order.
std::vector<std::string> labels(const std::vector<Fact>& facts) {
    std::vector<std::string> result;
    for (const auto& fact : facts) {
        result.push_back(fact.label);
    }
    return result;
}

// This is the unwrapped shape, with camelCase keys grouped under general, hardware,
// operatingSystem and userAndLocation. Its values differ from the classic fixture's, so the source
// of each fact is visible.
constexpr const char* kComputerPro = R"({
  "id": "12", "udid": "6A1C",
  "general": {"name": "MBP-042", "lastContactTime": "2024-05-01T10:22:33.123Z", "reportDate": "2024-05-01T09:00:00Z",
              "lastIpAddress": "10.0.0.42", "managementId": "f3b1", "supervised": true,
              "enrolledViaAutomatedDeviceEnrollment": false, "site": {"id": "-1", "name": "None"}},
  "hardware": {"serialNumber": "C02XK1", "model": "MacBook Pro 16-inch 2021"},
  "operatingSystem": {"version": "14.4.1", "build": "23E224", "fileVault2Status": "ALL_ENCRYPTED"},
  "userAndLocation": {"username": "ann", "realname": "Ann Lee", "email": "ann@example.com"},
  "groupMemberships": [{"groupId": "1", "groupName": "All Managed Clients", "smartGroup": true},
                       {"groupId": "7", "groupName": "Finance"}],
  "configurationProfiles": [{"id": "3", "displayName": "Wi-Fi"}],
  "extensionAttributes": [{"name": "Battery", "values": ["Normal"]}, {"name": "Empty", "values": []}],
  "localUserAccounts": [{"username": "ann", "fullName": "Ann Lee"}, {"username": "admin", "fullName": ""}],
  "applications": []})";

// This shape is wrapped in "computer" and uses snake_case keys. Its last_contact_time has a space
// instead of 'T', and it alone has last_enrolled_date.
constexpr const char* kComputerClassic = R"({"computer": {
  "general": {"name": "MBP-042", "serial_number": "CLASSIC-SERIAL", "last_contact_time": "2024-04-01 10:00:00",
              "last_enrolled_date": "2023-01-02T03:04:05Z", "ip_address": "10.0.0.99"},
  "hardware": {"model_identifier": "MacBookPro18,1", "os_version": "14.4", "os_build": "23E214"},
  "location": {"username": "ann.classic", "realname": "Ann Classic", "email_address": "classic@example.com"}}})";

TEST(RecipeTest, ComputerWithBothVariantsPrefersTheJamfProAPI) {
    const auto d = describeRecipe("computers", {{"pro", kComputerPro}, {"classic", kComputerClassic}});
    EXPECT_EQ(d.kind, "Computers");
    // Every fact here comes from the pro variant except "Enrolled". Dates pass through prettyDate,
    // and the fractional seconds in lastContactTime are accepted.
    const std::vector<Fact> expected{
        {"Serial number", "C02XK1"},
        {"Model", "MacBook Pro 16-inch 2021"},
        {"macOS", "14.4.1"},
        {"Build", "23E224"},
        {"User", "ann"},
        {"Full name", "Ann Lee"},
        {"Email", "ann@example.com"},
        {"Site", "None"},
        {"Last check-in", *ObjectDescriber::prettyDate("2024-05-01T10:22:33.123Z")},
        {"Last inventory", *ObjectDescriber::prettyDate("2024-05-01T09:00:00Z")},
        {"Enrolled", *ObjectDescriber::prettyDate("2023-01-02T03:04:05Z")},  // only the Classic API has it
        {"Supervised", "Yes"},
        {"Automated Device Enrollment", "No"},
        {"FileVault", "ALL_ENCRYPTED"},
        {"IP address", "10.0.0.42"},
        {"Management ID", "f3b1"},
    };
    EXPECT_EQ(d.facts, expected);
    // An extension attribute with no values shows only its name. An empty fullName leaves just
    // "admin". The empty applications array gives no list.
    const std::vector<List> lists{
        {"Groups (2)", {"All Managed Clients", "Finance"}},
        {"Configuration profiles (1)", {"Wi-Fi"}},
        {"Extension attributes (2)", {"Battery \u00B7 Normal", "Empty"}},
        {"Local accounts (2)", {"ann \u00B7 Ann Lee", "admin"}},
    };
    EXPECT_EQ(d.lists, lists);
    EXPECT_TRUE(d.texts.empty());
    ASSERT_EQ(d.outline.size(), 2u);
    // With two variants, the second top node is the classic one. Its "computer" wrapper is
    // unwrapped, so its first child is general.
    EXPECT_EQ(d.outline[1].children->at(0).id, "classic.general");
}

TEST(RecipeTest, ComputerOnlyInTheClassicAPIUsesItsKeys) {
    const auto d = describeRecipe("computers", {{"classic", kComputerClassic}});
    // With only the classic variant, the facts found only in the pro shape are missing: Site, Last
    // inventory, Supervised, Automated Device Enrollment, FileVault and Management ID.
    EXPECT_EQ(labels(d.facts), (std::vector<std::string>{"Serial number", "Model", "macOS", "Build", "User",
                                                         "Full name", "Email", "Last check-in", "Enrolled",
                                                         "IP address"}));
    EXPECT_EQ(d.facts[0].value, "CLASSIC-SERIAL");
    EXPECT_EQ(d.facts[7].value, "2024-04-01 10:00:00");  // not an internet date-time: shown as stored
}

TEST(RecipeTest, MobileDeviceUsesItsOwnKeys) {
    // The mobile recipe reads realName and emailAddress, so "realname" is ignored. Groups accept
    // groupName or name, and an extension attribute's "value" is used rather than its "values".
    const auto d = describeRecipe("mobileDevices", {{"pro", R"({"deviceType": "iOS", "general": {"osVersion": "17.4",
        "assetTag": "A-1", "managed": true}, "userAndLocation": {"realName": "Bo", "emailAddress": "bo@example.com",
        "realname": "wrong"}, "groups": [{"groupName": "iPads"}, {"name": "Classic style"}],
        "extensionAttributes": [{"name": "Cart", "value": "3", "values": ["wrong"]}]})"}});
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Type", "iOS"}, {"OS version", "17.4"}, {"Full name", "Bo"},
                                          {"Email", "bo@example.com"}, {"Managed", "Yes"}, {"Asset tag", "A-1"}}));
    EXPECT_EQ(d.lists, (std::vector<List>{{"Groups (2)", {"iPads", "Classic style"}},
                                          {"Extension attributes (1)", {"Cart \u00B7 3"}}}));
}

TEST(RecipeTest, UserListsItsDevicesAndGroups) {
    // The name gives no fact. The LDAP server is shown by its name. Computers come from
    // links.computers, and groups from user_groups.user_group.
    const auto d = describeRecipe("users", {{"classic", R"({"user": {"name": "ann", "full_name": "Ann Lee",
        "email_address": "ann@example.com", "ldap_server": {"id": 1, "name": "Corp AD"},
        "links": {"computers": [{"id": 1, "name": "MBP-042"}], "mobile_devices": []},
        "user_groups": {"size": 1, "user_group": [{"id": 4, "name": "Staff"}]}}})"}});
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Full name", "Ann Lee"}, {"Email", "ann@example.com"},
                                          {"LDAP server", "Corp AD"}}));
    // The empty mobile_devices list gives no list.
    EXPECT_EQ(d.lists, (std::vector<List>{{"Computers (1)", {"MBP-042"}}, {"User groups (1)", {"Staff"}}}));
}

std::string policy(const char* triggers) {
    // The caller's trigger fields are spliced into general before its closing brace. The empty and
    // size-only printers and dock_items give no lists in the expected output.
    return std::string(R"({"policy": {"general": {"id": 5, "name": "Install Office", "enabled": true,
        "frequency": "Once per computer", "trigger_other": "office", "category": {"id": 2, "name": "Apps"},)") +
           triggers + R"(},
        "scope": {"all_computers": false, "computers": [{"id": 1, "name": "MBP-042"}],
                  "computer_groups": [{"id": 7, "name": "Finance"}, {"id": 8, "name": "Sales"}],
                  "buildings": [], "limitations": {"network_segments": [{"name": "Office LAN"}], "users": []},
                  "exclusions": {"computer_groups": [{"name": "Kiosks"}], "computers": []}},
        "self_service": {"use_for_self_service": true, "self_service_display_name": "Office 365"},
        "package_configuration": {"packages": [{"id": 3, "name": "Office.pkg", "action": "Install"}]},
        "scripts": [{"id": 9, "name": "prep.sh", "priority": "Before"}],
        "printers": [{"size": 0}], "dock_items": [],
        "maintenance": {"recon": true}, "reboot": {"restart_option": "Do not restart"},
        "files_processes": {"run_command": "jamf recon"}}})";
}

TEST(RecipeTest, PolicyWithTriggersAndScope) {
    const auto d = describeRecipe("policies", {{"classic", policy(R"("trigger_checkin": true, "trigger_login": true,
        "trigger_logout": false, "trigger_startup": "true")")}});
    // Triggers is the last fact. Update inventory comes from maintenance.recon, and Restart from
    // reboot.restart_option.
    const std::vector<Fact> facts{
        {"Enabled", "Yes"},         {"Category", "Apps"},        {"Frequency", "Once per computer"},
        {"Custom trigger", "office"}, {"Self Service", "Yes"},   {"Self Service name", "Office 365"},
        {"All computers", "No"},    {"Update inventory", "Yes"}, {"Restart", "Do not restart"},
        {"Triggers", "Recurring check-in, Login"},
    };
    EXPECT_EQ(d.facts, facts);
    // Empty scope, limitation and exclusion arrays give no lists. Packages and scripts join their
    // name with action or priority.
    const std::vector<List> lists{
        {"Packages (1)", {"Office.pkg \u00B7 Install"}},
        {"Scripts (1)", {"prep.sh \u00B7 Before"}},
        {"Scope: computers (1)", {"MBP-042"}},
        {"Scope: computer groups (2)", {"Finance", "Sales"}},
        {"Limited to network segments (1)", {"Office LAN"}},
        {"Excluded computer groups (1)", {"Kiosks"}},
    };
    EXPECT_EQ(d.lists, lists);
    // files_processes.run_command becomes a text.
    EXPECT_EQ(d.texts, (std::vector<ObjectDescription::Text>{{"Run command", "jamf recon", true}}));
}

TEST(RecipeTest, PolicyTriggersComeFromTheFirstValueOnly) {
    // The pro value is searched first for triggers, and its only trigger is false, so the classic
    // value's true login is never read.
    const auto d = describeRecipe("policies", {{"pro", R"({"general": {"trigger_login": false}, "id": 1})"},
                                         {"classic", policy(R"("trigger_login": true)")}});
    for (const auto& fact : d.facts) {
        EXPECT_NE(fact.label, "Triggers");
    }
    EXPECT_EQ(d.facts.front(), (Fact{"Enabled", "Yes"}));  // the table facts still search every value
}

TEST(RecipeTest, SmartGroupShowsCriteria) {
    // is_smart appears under the "Type" label as a rendered boolean. The separate "Kind" fact is
    // derived from the same value.
    const auto d = describeRecipe("computerGroups", {{"classic", R"({"computer_group": {"id": 1, "name": "Old macOS",
        "is_smart": true, "site": {"id": -1, "name": "None"},
        "criteria": [{"name": "Operating System Version", "priority": 0, "and_or": "and",
                      "search_type": "less than", "value": "14.0", "opening_paren": false}],
        "computers": []}})"}});
    EXPECT_EQ(d.kind, "Computer groups (smart and static)");
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Type", "Yes"}, {"Site", "None"}, {"Kind", "Smart group"}}));
    // Each criterion joins and_or, name, search_type and value. Priority and opening_paren are
    // left out, and the empty computers array gives no list.
    EXPECT_EQ(d.lists,
              (std::vector<List>{{"Criteria (1)", {"and \u00B7 Operating System Version \u00B7 less than \u00B7 14.0"}}}));
}

TEST(RecipeTest, StaticGroupShowsEveryMembersList) {
    // There is no site, so no Site fact. The empty criteria array gives no list.
    const auto d = describeRecipe("userGroups", {{"classic", R"({"user_group": {"id": 2, "name": "Staff",
        "is_smart": false, "criteria": [],
        "users": [{"id": 1, "name": "ann", "full_name": "Ann Lee"}, {"id": 2, "name": "bo"}],
        "computers": [{"id": 9, "name": "MBP-042"}]}})"}});
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Type", "No"}, {"Kind", "Static group"}}));
    // The computers list comes before the users list, though both are titled "Members".
    EXPECT_EQ(d.lists, (std::vector<List>{{"Members (1)", {"MBP-042"}}, {"Members (2)", {"ann \u00B7 Ann Lee", "bo"}}}));
}

TEST(RecipeTest, GroupKindComesFromTheFirstBooleanIsSmart) {
    // The pro is_smart is the string "yes". It shows raw under Type, but Kind uses the first
    // boolean found, classic's false.
    const auto d = describeRecipe("mobileDeviceGroups", {{"pro", R"({"is_smart": "yes", "id": 1})"},
                                                   {"classic", R"({"is_smart": false, "id": 1})"}});
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Type", "yes"}, {"Kind", "Static group"}}));
}

TEST(RecipeTest, ClassicExtensionAttributeWithPopUpChoices) {
    // The input type and the choices come from inside input_type. The id and the name give no
    // facts.
    const auto d = describeRecipe("mobileExtensionAttributes", {{"classic", R"({"mobile_device_extension_attribute": {
        "id": 4, "name": "Cart", "description": "Charging cart", "data_type": "String",
        "inventory_display": "General", "enabled": true,
        "input_type": {"type": "Pop-up Menu", "popup_choices": ["Cart 1", "Cart 2"]}}})"}});
    // The facts follow the recipe's order: Enabled comes last here even though it is the last key.
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Description", "Charging cart"}, {"Data type", "String"},
                                          {"Inventory display", "General"}, {"Input type", "Pop-up Menu"},
                                          {"Enabled", "Yes"}}));
    EXPECT_EQ(d.lists, (std::vector<List>{{"Pop-up choices (2)", {"Cart 1", "Cart 2"}}}));
    EXPECT_TRUE(d.texts.empty());
}

TEST(RecipeTest, ScriptedExtensionAttributes) {
    // A classic script sits in input_type.script. Its empty popup_choices gives no list.
    const auto classic = describeRecipe("userExtensionAttributes", {{"classic", R"({"user_extension_attribute": {"id": 1,
        "input_type": {"type": "script", "script": "#!/bin/sh\necho ok", "popup_choices": []}}})"}});
    EXPECT_EQ(classic.texts, (std::vector<ObjectDescription::Text>{{"Script", "#!/bin/sh\necho ok", true}}));
    EXPECT_TRUE(classic.lists.empty());
    const auto pro = describeRecipe("computerExtensionAttributes", {{"pro", R"({"id": "3", "name": "Battery",
        "description": "", "enabled": false, "dataType": "STRING", "inputType": "SCRIPT",
        "inventoryDisplayType": "EXTENSION_ATTRIBUTES", "scriptContents": "#!/bin/zsh", "popupMenuChoices": []})"}});
    EXPECT_EQ(pro.facts, (std::vector<Fact>{{"Enabled", "No"}, {"Data type", "STRING"}, {"Input type", "SCRIPT"},
                                            {"Inventory display", "EXTENSION_ATTRIBUTES"}}));
    EXPECT_EQ(pro.texts, (std::vector<ObjectDescription::Text>{{"Script", "#!/bin/zsh", true}}));
}

}  // namespace
}  // namespace velto
