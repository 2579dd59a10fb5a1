// The description recipes of the sections that deserve more than the generic
// one. Key paths cover both stored shapes: the Jamf Pro API's camel-case keys
// and the Classic API's snake-case keys (after unwrap removed its wrapper).
#include "veltocore/reading/object_describer.hpp"

namespace velto {
namespace {

using Spec = ObjectDescriber::Spec;
using KeyPath = ObjectDescriber::KeyPath;
using FactRecipe = ObjectDescriber::FactRecipe;
using ListRecipe = ObjectDescriber::ListRecipe;
using TextRecipe = ObjectDescriber::TextRecipe;
using Fact = ObjectDescription::Fact;

// "general.site.name" as a key path; keys never contain a dot.
KeyPath path(std::string_view dotted) {
    // Splits at every dot, so "general.site.name" gives {"general", "site", "name"}. On the last
    // piece `dot` is npos, and npos - start is a huge count that substr clamps to the rest of the
    // text. An empty input gives one empty key, and a doubled dot gives an empty key between.
    KeyPath keys;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = dotted.find('.', start);
        keys.emplace_back(dotted.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return keys;
        }
        start = dot + 1;
    }
}

// Each dotted candidate becomes its own key path, kept in the order given, so the list of
// alternatives reaches the recipe unchanged.
FactRecipe fact(std::string label, std::initializer_list<std::string_view> candidates) {
    FactRecipe recipe{std::move(label), {}};
    for (const auto candidate : candidates) {
        recipe.candidates.push_back(path(candidate));
    }
    return recipe;
}

// The array path locates the list's elements, and each field is a path of its own. An empty field
// list, as the pop-up choice recipes pass, leaves `fields` empty.
ListRecipe list(std::string title, std::string_view array, std::initializer_list<std::string_view> fields) {
    ListRecipe recipe{std::move(title), path(array), {}};
    for (const auto field : fields) {
        recipe.fields.push_back(path(field));
    }
    return recipe;
}

// Builds a text recipe with a single candidate path; every recipe made here has its trailing flag
// set to true.
TextRecipe code(std::string title, std::string_view candidate) { return {std::move(title), {path(candidate)}, true}; }

// Reads only the first value's "general" object, so triggers set in later values never count.
std::vector<Fact> triggers(const ObjectDescriber::Values& values) {
    static const std::pair<std::string_view, std::string_view> kTriggers[] = {
        {"trigger_checkin", "Recurring check-in"},
        {"trigger_enrollment_complete", "Enrollment complete"},
        {"trigger_login", "Login"},
        {"trigger_logout", "Logout"},
        {"trigger_startup", "Startup"},
        {"trigger_network_state_changed", "Network state change"},
    };
    // Guards front(), which an empty vector does not allow.
    if (values.empty()) {
        return {};
    }
    std::string taken;
    // The table's order is the order of the joined text, whatever order the object's keys have.
    for (const auto& [key, label] : kTriggers) {
        const orlim::Json* flag = ObjectDescriber::node(values.front(), {"general", std::string(key)});
        // Only a JSON boolean true counts; a string "true" or the number 1 is skipped.
        if (flag && flag->is_boolean() && flag->get<bool>()) {
            // The separator goes before every label but the first: check-in and login set give
            // "Recurring check-in, Login".
            taken += taken.empty() ? "" : ", ";
            taken += label;
        }
    }
    // With no trigger set, no "Triggers" fact is made at all, rather than one with empty text.
    if (taken.empty()) {
        return {};
    }
    return {{"Triggers", std::move(taken)}};
}

// Unlike triggers, scans every value and answers from the first whose "is_smart" is a boolean;
// values lacking it, or holding another type there, are passed over.
std::vector<Fact> groupKind(const ObjectDescriber::Values& values) {
    for (const orlim::Json* value : values) {
        const orlim::Json* smart = ObjectDescriber::node(value, {"is_smart"});
        if (smart && smart->is_boolean()) {
            return {{"Kind", smart->get<bool>() ? "Smart group" : "Static group"}};
        }
    }
    return {};
}

Spec computersSpec() {
    Spec spec;
    // Where a fact has two candidates they are alternatives for the same field.
    spec.facts = {
        fact("Serial number", {"hardware.serialNumber", "general.serial_number"}),
        fact("Model", {"hardware.model", "hardware.model_identifier"}),
        fact("macOS", {"operatingSystem.version", "hardware.os_version"}),
        fact("Build", {"operatingSystem.build", "hardware.os_build"}),
        fact("User", {"userAndLocation.username", "location.username"}),
        fact("Full name", {"userAndLocation.realname", "location.realname"}),
        fact("Email", {"userAndLocation.email", "location.email_address"}),
        fact("Site", {"general.site.name"}),
        fact("Last check-in", {"general.lastContactTime", "general.last_contact_time"}),
        fact("Last inventory", {"general.reportDate", "general.report_date"}),
        fact("Enrolled", {"general.lastEnrolledDate", "general.last_enrolled_date"}),
        fact("Supervised", {"general.supervised"}),
        fact("Automated Device Enrollment", {"general.enrolledViaAutomatedDeviceEnrollment"}),
        fact("FileVault", {"operatingSystem.fileVault2Status"}),
        fact("IP address", {"general.lastIpAddress", "general.ip_address"}),
        fact("Management ID", {"general.managementId"}),
    };
    // Each list names the array that holds the entries and the fields read from each entry;
    // extension attributes read two fields, "name" and "values".
    spec.lists = {
        list("Groups", "groupMemberships", {"groupName"}),
        list("Configuration profiles", "configurationProfiles", {"displayName"}),
        list("Extension attributes", "extensionAttributes", {"name", "values"}),
        list("Local accounts", "localUserAccounts", {"username", "fullName"}),
        list("Applications", "applications", {"name", "version"}),
    };
    return spec;
}

Spec mobileDevicesSpec() {
    Spec spec;
    // The mobile recipes use partly different keys from the computer ones for the same label, such
    // as "realName" and "emailAddress" against "realname" and "email".
    spec.facts = {
        fact("Serial number", {"hardware.serialNumber", "general.serial_number"}),
        fact("Model", {"hardware.model", "general.model"}),
        fact("Type", {"deviceType"}),
        fact("OS version", {"general.osVersion", "general.os_version"}),
        fact("User", {"userAndLocation.username", "location.username"}),
        fact("Full name", {"userAndLocation.realName", "location.realname"}),
        fact("Email", {"userAndLocation.emailAddress", "location.email_address"}),
        fact("Site", {"general.site.name"}),
        fact("Last inventory", {"general.lastInventoryUpdateDate", "general.last_inventory_update"}),
        fact("Supervised", {"general.supervised"}),
        fact("Managed", {"general.managed"}),
        fact("Asset tag", {"general.assetTag", "general.asset_tag"}),
    };
    // Groups offers two fields, "groupName" and "name".
    spec.lists = {
        list("Groups", "groups", {"groupName", "name"}),
        list("Configuration profiles", "profiles", {"displayName"}),
        list("Extension attributes", "extensionAttributes", {"name", "value"}),
        list("Applications", "applications", {"name", "version"}),
    };
    return spec;
}

Spec usersSpec() {
    Spec spec;
    // Only snake-case keys appear here, so these facts match the Classic shape alone, apart from
    // the "email" alternative.
    spec.facts = {
        fact("Full name", {"full_name"}),
        fact("Email", {"email", "email_address"}),
        fact("Phone", {"phone_number"}),
        fact("Position", {"position"}),
        fact("LDAP server", {"ldap_server.name"}),
    };
    // The first two arrays sit two levels deep, under "links".
    spec.lists = {
        list("Computers", "links.computers", {"name"}),
        list("Mobile devices", "links.mobile_devices", {"name"}),
        list("User groups", "user_groups.user_group", {"name"}),
    };
    return spec;
}

Spec policiesSpec() {
    Spec spec;
    spec.facts = {
        fact("Enabled", {"general.enabled"}),
        fact("Category", {"general.category.name"}),
        fact("Site", {"general.site.name"}),
        fact("Frequency", {"general.frequency"}),
        fact("Custom trigger", {"general.trigger_other"}),
        fact("Self Service", {"self_service.use_for_self_service"}),
        fact("Self Service name", {"self_service.self_service_display_name"}),
        fact("All computers", {"scope.all_computers"}),
        fact("Update inventory", {"maintenance.recon"}),
        fact("Restart", {"reboot.restart_option"}),
    };
    // The custom function adds the "Triggers" fact built from the general flags, which no single
    // key path could produce.
    spec.custom = triggers;
    spec.lists = {
        list("Packages", "package_configuration.packages", {"name", "action"}),
        list("Scripts", "scripts", {"name", "priority"}),
        list("Printers", "printers", {"name", "action"}),
        list("Dock items", "dock_items", {"name", "action"}),
    };
    // scopeLists returns a shared static vector; insert copies its 19 recipes after the four
    // policy lists, giving this spec 23 lists in all.
    const auto& scope = ObjectDescriber::scopeLists();
    spec.lists.insert(spec.lists.end(), scope.begin(), scope.end());
    // The run command is a text recipe, not a fact.
    spec.texts = {code("Run command", "files_processes.run_command")};
    return spec;
}

Spec scriptsSpec() {
    Spec spec;
    spec.facts = {
        fact("Category", {"categoryName"}),
        fact("Priority", {"priority"}),
        fact("OS requirements", {"osRequirements"}),
        fact("Info", {"info"}),
        fact("Notes", {"notes"}),
    };
    // Runs from 4 through 11 inclusive, eight facts in all: "Parameter 4" reads key "parameter4",
    // up to "Parameter 11" reading "parameter11". They are appended, so they follow "Notes".
    for (int parameter = 4; parameter <= 11; ++parameter) {
        const std::string number = std::to_string(parameter);
        spec.facts.push_back(fact("Parameter " + number, {"parameter" + number}));
    }
    // The script body is read from the same "scriptContents" key that the exporter's script offer
    // takes.
    spec.texts = {code("Script", "scriptContents")};
    return spec;
}

Spec computerExtensionAttributesSpec() {
    Spec spec;
    spec.facts = {
        fact("Description", {"description"}),
        fact("Enabled", {"enabled"}),
        fact("Data type", {"dataType"}),
        fact("Input type", {"inputType"}),
        fact("Inventory display", {"inventoryDisplayType"}),
        fact("LDAP attribute", {"ldapAttributeMapping"}),
    };
    // Passes no fields for the pop-up choices.
    spec.lists = {list("Pop-up choices", "popupMenuChoices", {})};
    spec.texts = {code("Script", "scriptContents")};
    return spec;
}

Spec configurationProfilesSpec() {
    Spec spec;
    // "Distribution" tries "distribution_method" first and "deployment_method" second.
    spec.facts = {
        fact("Description", {"general.description"}),
        fact("Category", {"general.category.name"}),
        fact("Site", {"general.site.name"}),
        fact("Level", {"general.level"}),
        fact("Distribution", {"general.distribution_method", "general.deployment_method"}),
        fact("Removable by user", {"general.user_removable"}),
        fact("Redeploy on update", {"general.redeploy_on_update"}),
        fact("All computers", {"scope.all_computers"}),
        fact("All mobile devices", {"scope.all_mobile_devices"}),
        fact("All users", {"scope.all_jss_users"}),
    };
    // The profile lists are exactly the 19 shared scope lists, copied into this spec.
    spec.lists = ObjectDescriber::scopeLists();
    // The same "general.payloads" path is where the exporter finds the profile text for its
    // .mobileconfig offer.
    spec.payloads = path("general.payloads");
    return spec;
}

Spec packagesSpec() {
    Spec spec;
    // "Category" reads "categoryId", so whatever that key holds is shown, not a category name.
    spec.facts = {
        fact("File name", {"fileName"}),
        fact("Category", {"categoryId"}),
        fact("Priority", {"priority"}),
        fact("Reboot required", {"rebootRequired"}),
        fact("Fill user template", {"fillUserTemplate"}),
        fact("OS requirements", {"osRequirements"}),
        fact("Hash", {"hashType"}),
        fact("Hash value", {"hashValue"}),
        fact("Info", {"info"}),
        fact("Notes", {"notes"}),
    };
    return spec;
}

Spec distributionPointsSpec() {
    Spec spec;
    // "Server" tries "ip_address" first and falls back to "server".
    spec.facts = {
        fact("Server", {"ip_address", "server"}),
        fact("Master", {"is_master"}),
        fact("Protocol", {"connection_type", "protocol"}),
        fact("Share", {"share_name"}),
        fact("HTTP downloads", {"http_downloads_enabled"}),
        fact("HTTP URL", {"http_url"}),
        fact("Anonymous HTTP", {"no_authentication_required"}),
        fact("Failover", {"failover_point"}),
    };
    return spec;
}

}  // namespace

// The lambda runs once; later calls return the same vector by reference.
const std::vector<ObjectDescriber::ListRecipe>& ObjectDescriber::scopeLists() {
    static const std::vector<ListRecipe> lists = [] {
        static const std::pair<std::string_view, std::string_view> kScope[] = {
            {"Scope: computers", "scope.computers"},
            {"Scope: computer groups", "scope.computer_groups"},
            {"Scope: mobile devices", "scope.mobile_devices"},
            {"Scope: mobile device groups", "scope.mobile_device_groups"},
            {"Scope: buildings", "scope.buildings"},
            {"Scope: departments", "scope.departments"},
            {"Scope: users", "scope.jss_users"},
            {"Scope: user groups", "scope.jss_user_groups"},
            {"Limited to directory users", "scope.limitations.users"},
            {"Limited to directory groups", "scope.limitations.user_groups"},
            {"Limited to network segments", "scope.limitations.network_segments"},
            {"Excluded computers", "scope.exclusions.computers"},
            {"Excluded computer groups", "scope.exclusions.computer_groups"},
            {"Excluded mobile devices", "scope.exclusions.mobile_devices"},
            {"Excluded mobile device groups", "scope.exclusions.mobile_device_groups"},
            {"Excluded buildings", "scope.exclusions.buildings"},
            {"Excluded departments", "scope.exclusions.departments"},
            {"Excluded users", "scope.exclusions.users"},
            {"Excluded user groups", "scope.exclusions.user_groups"},
        };
        std::vector<ListRecipe> result;
        for (const auto& [title, array] : kScope) {
            // Every scope list reads only "name" from each entry.
            result.push_back(list(std::string(title), array, {"name"}));
        }
        return result;
    }();
    return lists;
}

// The mobile and user extension attribute sections both use this spec. Its keys are snake-case and
// nested under "input_type", unlike the camel-case keys of the computer extension attribute spec.
const ObjectDescriber::Spec& ObjectDescriber::classicEASpec() {
    static const Spec spec = [] {
        Spec s;
        s.facts = {
            fact("Description", {"description"}),
            fact("Data type", {"data_type"}),
            fact("Inventory display", {"inventory_display"}),
            fact("Input type", {"input_type.type"}),
            fact("Enabled", {"enabled"}),
        };
        s.lists = {list("Pop-up choices", "input_type.popup_choices", {})};
        s.texts = {code("Script", "input_type.script")};
        return s;
    }();
    return spec;
}

// The computer, mobile device and user group sections all use this spec.
const ObjectDescriber::Spec& ObjectDescriber::groupSpec() {
    static const Spec spec = [] {
        Spec s;
        // "Type" shows the raw "is_smart" boolean, while the custom groupKind adds a separate
        // "Kind" fact worded as smart or static.
        s.facts = {fact("Type", {"is_smart"}), fact("Site", {"site.name"})};
        s.custom = groupKind;
        // The three "Members" lists share one title and differ only in the array they read.
        s.lists = {
            list("Criteria", "criteria", {"and_or", "name", "search_type", "value"}),
            list("Members", "computers", {"name"}),
            list("Members", "mobile_devices", {"name"}),
            list("Members", "users", {"name", "full_name"}),
        };
        return s;
    }();
    return spec;
}

const std::map<std::string, ObjectDescriber::Spec, std::less<>>& ObjectDescriber::specs() {
    // Function-local statics: built once, under the language's one-time guard.
    static const std::map<std::string, Spec, std::less<>> table = [] {
        std::map<std::string, Spec, std::less<>> t;
        // The map holds Spec by value, so each emplace stores its own copy. A name looked up that
        // has no entry here is simply absent from the table.
        t.emplace("computers", computersSpec());
        t.emplace("mobileDevices", mobileDevicesSpec());
        t.emplace("users", usersSpec());
        t.emplace("policies", policiesSpec());
        t.emplace("scripts", scriptsSpec());
        t.emplace("computerExtensionAttributes", computerExtensionAttributesSpec());
        // The shared classic spec is copied into both the mobile and user entries.
        t.emplace("mobileExtensionAttributes", classicEASpec());
        t.emplace("userExtensionAttributes", classicEASpec());
        t.emplace("computerConfigurationProfiles", configurationProfilesSpec());
        t.emplace("mobileConfigurationProfiles", configurationProfilesSpec());
        // The one group spec is copied into all three group sections.
        t.emplace("computerGroups", groupSpec());
        t.emplace("mobileDeviceGroups", groupSpec());
        t.emplace("userGroups", groupSpec());
        t.emplace("packages", packagesSpec());
        t.emplace("distributionPoints", distributionPointsSpec());
        return t;
    }();
    return table;
}

}  // namespace velto
