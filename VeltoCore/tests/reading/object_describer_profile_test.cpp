// The description recipes of configuration profiles, packages, distribution
// points and sections without a recipe of their own.
#include "veltocore/reading/object_describer.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

using orlim::Json;
using Fact = ObjectDescription::Fact;
using List = ObjectDescription::List;
using Text = ObjectDescription::Text;

// Checks the description recipes for configuration profiles, packages and distribution points, and
// the generic recipe used by sections without one, each on a single stored variant. describeOne
// moves one role and Json value into the variant vector and calls describe with the title "Thing"
// and no file. The profile tests build a classic-shaped object whose general.payloads holds plist
// XML. They show that payloadSummary turns PayloadContent into list entries, that the raw XML is
// always kept as a text, and that XML which cannot be read gives no payload list.
ObjectDescription describeOne(std::string_view section, const char* role, Json value) {
    std::vector<ObjectDescriber::Variant> variants;
    variants.emplace_back(role, std::move(value));
    return ObjectDescriber::describe(section, "Thing", variants, std::nullopt);
}

// Two payload dictionaries are used. The first has a display name and a type, so its entry is
// "name (type)". The second has only a type, so its entry is the bare type. The top-level Payload
// keys outside PayloadContent add no entries.
constexpr const char* kProfileXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1">
  <dict>
    <key>PayloadContent</key>
    <array>
      <dict>
        <key>AutoJoin</key><true/>
        <key>EncryptionType</key><string>WPA2</string>
        <key>PayloadDisplayName</key><string>Wi-Fi (Corp)</string>
        <key>PayloadIdentifier</key><string>com.apple.wifi.managed.8A1C</string>
        <key>PayloadType</key><string>com.apple.wifi.managed</string>
        <key>PayloadUUID</key><string>8A1C</string>
        <key>PayloadVersion</key><integer>1</integer>
        <key>SSID_STR</key><string>Corp</string>
      </dict>
      <dict>
        <key>PayloadType</key><string>com.apple.applicationaccess</string>
        <key>allowCamera</key><false/>
        <key>PayloadVersion</key><real>1.0</real>
      </dict>
    </array>
    <key>PayloadDisplayName</key><string>Office network</string>
    <key>PayloadRemovalDisallowed</key><true/>
    <key>PayloadScope</key><string>System</string>
    <key>PayloadType</key><string>Configuration</string>
    <key>PayloadUUID</key><string>F00D</string>
    <key>PayloadVersion</key><integer>1</integer>
  </dict>
</plist>
)";

Json profile(const std::string& payloads) {
    Json value = Json::parse(R"({"os_x_configuration_profile": {
        "general": {"id": 11, "name": "Office network", "description": "Wi-Fi for the office",
                    "site": {"id": -1, "name": "None"}, "category": {"id": 3, "name": "Network"},
                    "distribution_method": "Install Automatically", "user_removable": false, "level": "System",
                    "redeploy_on_update": "Newly Assigned"},
        "scope": {"all_computers": false, "all_jss_users": false,
                  "computer_groups": [{"id": 7, "name": "Finance"}], "buildings": [{"id": 1, "name": "HQ"}],
                  "exclusions": {"computers": [{"id": 4, "name": "Kiosk-1"}], "users": []}},
        "self_service": {"install_button_text": "Install"}}})");
    // The payload string is stored after parsing, so XML that is not valid JSON or not valid XML
    // can still be placed in the object.
    value["os_x_configuration_profile"]["general"]["payloads"] = payloads;
    return value;
}

TEST(ProfileRecipeTest, RealShapedProfileListsItsPayloadsAndScope) {
    // The facts follow the recipe's order, not key order. The id and the name give no facts, false
    // renders as "No", and all_jss_users is labelled "All users".
    const auto d = describeOne("computerConfigurationProfiles", "classic", profile(kProfileXML));
    EXPECT_EQ(d.kind, "Computer configuration profiles");
    const std::vector<Fact> facts{
        {"Description", "Wi-Fi for the office"}, {"Category", "Network"},
        {"Site", "None"},                        {"Level", "System"},
        {"Distribution", "Install Automatically"}, {"Removable by user", "No"},
        {"Redeploy on update", "Newly Assigned"}, {"All computers", "No"},
        {"All users", "No"},
    };
    EXPECT_EQ(d.facts, facts);
    // The empty user exclusions give no list. The payload list comes last, after the scope and
    // exclusion lists.
    const std::vector<List> lists{
        {"Scope: computer groups (1)", {"Finance"}},
        {"Scope: buildings (1)", {"HQ"}},
        {"Excluded computers (1)", {"Kiosk-1"}},
        {"Payloads (2)", {"Wi-Fi (Corp) (com.apple.wifi.managed)", "com.apple.applicationaccess"}},
    };
    EXPECT_EQ(d.lists, lists);
    // The XML is kept as a text verbatim, byte for byte.
    EXPECT_EQ(d.texts, (std::vector<Text>{{"Profile XML", kProfileXML, true}}));
}

TEST(ProfileRecipeTest, PayloadWithoutTypeOrNameIsAQuestionMark) {
    const std::string xml = R"(<plist><dict><key>PayloadContent</key><array>
        <dict><key>PayloadVersion</key><integer>1</integer></dict>
        <dict><key>PayloadType</key><integer>5</integer><key>PayloadDisplayName</key><string>Odd</string></dict>
        </array></dict></plist>)";
    // A dictionary with neither key gives "?". A PayloadType that is an integer rather than a
    // string counts as missing, so the named payload becomes "Odd (?)".
    EXPECT_EQ(ObjectDescriber::payloadSummary(xml), (std::vector<std::string>{"?", "Odd (?)"}));
}

TEST(ProfileRecipeTest, PayloadContentMustBeAnArrayOfDictionaries) {
    // These cases are, in order: an array with one non-dictionary element, which discards even the
    // good dictionary; PayloadContent as a dictionary; a root array; and a root dictionary without
    // PayloadContent.
    for (const std::string& xml : {std::string("<plist><dict><key>PayloadContent</key><array><dict/><string>x</string>"
                                               "</array></dict></plist>"),
                                   std::string("<plist><dict><key>PayloadContent</key><dict/></dict></plist>"),
                                   std::string("<plist><array><dict/></array></plist>"),
                                   std::string("<plist><dict/></plist>")}) {
        EXPECT_TRUE(ObjectDescriber::payloadSummary(xml).empty()) << xml;
    }
    EXPECT_TRUE(ObjectDescriber::payloadSummary(
                    "<plist><dict><key>PayloadContent</key><array/></dict></plist>").empty());
}

TEST(ProfileRecipeTest, UnreadablePayloadsStillShowTheXML) {
    // The cases are an empty string, truncated XML and JSON text. None of them can be read as a
    // plist.
    for (const std::string& xml : {std::string(), std::string("<plist><dict><key>PayloadContent</key>"),
                                   std::string("{\"not\": \"xml\"}")}) {
        const auto d = describeOne("mobileConfigurationProfiles", "classic", profile(xml));
        EXPECT_EQ(d.texts, (std::vector<Text>{{"Profile XML", xml, true}})) << xml;
        for (const auto& list : d.lists) {
            // rfind with position 0 tests only whether the title starts with "Payloads".
            EXPECT_NE(list.title.rfind("Payloads", 0), 0u) << xml;
        }
    }
}

// A hostile payload costs no more than its bytes: it describes as no payloads.
TEST(ProfileRecipeTest, EntityExpansionInAPayloadGivesNoPayloads) {
    // There are fifteen entity levels, each repeating the previous one eight times, so &a15; would
    // expand to 2·8^15 characters.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a0 \"ha\">";
    for (int i = 1; i <= 15; ++i) {
        const std::string ref = "&a" + std::to_string(i - 1) + ";";
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + ref + ref + ref + ref + ref + ref + ref + ref + "\">";
    }
    bomb += "]><plist><dict><key>PayloadContent</key><array><dict><key>PayloadType</key><string>&a15;</string>"
            "</dict></array></dict></plist>";
    // payloadSummary returns nothing rather than an entry built from the expanded type.
    EXPECT_TRUE(ObjectDescriber::payloadSummary(bomb).empty());
}

TEST(PackageRecipeTest, ShowsTheStoredCategoryIdentifier) {
    // The id and packageName give no facts. The empty osRequirements and info are dropped, and
    // sha256 is not a recipe field.
    const auto d = describeOne("packages", "pro", Json::parse(R"({"id": "8", "packageName": "Office",
        "fileName": "Office.pkg", "categoryId": "-1", "priority": 10, "rebootRequired": false,
        "fillUserTemplate": false, "osRequirements": "", "hashType": "SHA_512", "hashValue": "ab12",
        "info": "", "notes": "Licensed", "sha256": "secret-looking"})"));
    // categoryId "-1" is shown as stored rather than as a category name, and priority 10 renders
    // as "10".
    const std::vector<Fact> facts{{"File name", "Office.pkg"}, {"Category", "-1"},      {"Priority", "10"},
                                  {"Reboot required", "No"},   {"Fill user template", "No"}, {"Hash", "SHA_512"},
                                  {"Hash value", "ab12"},      {"Notes", "Licensed"}};
    EXPECT_EQ(d.facts, facts);
    EXPECT_TRUE(d.lists.empty());
    EXPECT_TRUE(d.texts.empty());
}

TEST(DistributionPointRecipeTest, ClassicAndProKeys) {
    // The classic keys map to the facts: ip_address to Server, is_master to Master,
    // connection_type to Protocol, and no_authentication_required to Anonymous HTTP.
    // read_only_password_sha256 gives no fact.
    const auto classic = describeOne("distributionPoints", "classic", Json::parse(R"({"distribution_point": {
        "id": 1, "name": "Main", "ip_address": "files.example.com", "is_master": true, "connection_type": "SMB",
        "share_name": "CasperShare", "http_downloads_enabled": true, "http_url": "https://files.example.com/CasperShare",
        "no_authentication_required": true, "failover_point": "Cloud", "read_only_password_sha256": "abc"}})"));
    const std::vector<Fact> facts{{"Server", "files.example.com"}, {"Master", "Yes"}, {"Protocol", "SMB"},
                                  {"Share", "CasperShare"},         {"HTTP downloads", "Yes"},
                                  {"HTTP URL", "https://files.example.com/CasperShare"},
                                  {"Anonymous HTTP", "Yes"},        {"Failover", "Cloud"}};
    EXPECT_EQ(classic.facts, facts);
    const auto pro = describeOne("distributionPoints", "pro",
                                 Json::parse(R"({"id": "1", "server": "dp.example.com", "protocol": "HTTPS"})"));
    EXPECT_EQ(pro.facts, (std::vector<Fact>{{"Server", "dp.example.com"}, {"Protocol", "HTTPS"}}));
}

TEST(GenericRecipeTest, SectionWithoutARecipeShowsItsGeneralScalars) {
    const auto d = describeOne("departments", "classic",
                               Json::parse(R"({"department": {"id": 4, "name": "Finance"}})"));
    EXPECT_EQ(d.kind, "Departments");
    // A section without a recipe and whose wrapper holds only id and name ends up with no facts.
    EXPECT_TRUE(d.facts.empty());  // id and name only
    // The generic recipe reads "general" inside the wrapper and ignores "connection".
    const auto site = describeOne("ldapServers", "classic", Json::parse(R"({"ldap_server": {
        "connection": {"id": 1}, "general": {"id": 2, "name": "AD", "hostname": "ad.example.com", "port": 636,
        "use_ssl": true, "bind_password": "pw", "mappings": {"x": 1}, "open_close_timeout": 15}}})"));
    // Facts are sorted by key. Underscores become spaces, and true renders as "Yes". bind_password
    // is secret-like, and the mappings object is not a scalar, so neither appears.
    EXPECT_EQ(site.facts, (std::vector<Fact>{{"Hostname", "ad.example.com"}, {"Open close timeout", "15"},
                                             {"Port", "636"}, {"Use ssl", "Yes"}}));
    EXPECT_TRUE(site.lists.empty());
}

}  // namespace
}  // namespace velto
