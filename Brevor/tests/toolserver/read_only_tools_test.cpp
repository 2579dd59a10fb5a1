/*
 * Tests the read-only tools of the tool server from end to end. A ToolServerHost fixture has two
 * organizations, both pointing at an in-process fake server, and it receives JSON-RPC tools/list
 * and tools/call requests. Each test checks the tool outcome and also the exact HTTP requests the
 * fake recorded. The fake's collection, group, classic and patch helpers seed the records that the
 * tools then read back. The tests cover the announced schemas, protocol and argument errors that
 * must send nothing, organization lookup, server failures, the request shape of each tool
 * including v3-to-v2 retries, and the escaping of hostile ids into a single path segment.
 */
#include <brevor/toolserver/jamf_tool_catalog.hpp>

#include <gtest/gtest.h>

#include <orlim/json.hpp>
#include <testsupport/fake_classic_collections.hpp>
#include <testsupport/fake_jamf_collections.hpp>
#include <testsupport/fake_jamf_groups.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/fake_patch_routes.hpp>

#include "brevor/transport/endpoint.hpp"
#include "toolserver/tool_outcome.hpp"
#include "toolserver/tool_server_host.hpp"

namespace brevor {
namespace {

using orlim::Json;
using testhost::ToolServerHost;
using velto::testing::FakeClassicCollections;
using velto::testing::FakeJamfCollections;
using velto::testing::FakeJamfGroups;
using velto::testing::FakeJamfServer;
using velto::testing::FakePatchRoutes;
using velto::testing::RecordedRequest;
using JamfKind = FakeJamfCollections::Kind;

using Outcome = brevor::testing::ToolOutcome;

// Reduces a raw tools/call reply to the isError flag and text that the assertions compare. Tests
// that build their own host without organizations use it too.
Outcome outcomeOf(const Json& reply) { return brevor::testing::toolOutcomeOf(reply); }

// Each test gets a fresh fake and host. Members are built in declaration order, so every helper is
// attached to fake before host exists.
class ReadOnlyToolsTest : public ::testing::Test {
protected:
    // Beta is registered first and with a bad secret. Its token request fails, which gives the
    // authentication-failure case. Both listings still show Acme before Beta, so organizations are
    // not reported in registration order.
    ReadOnlyToolsTest() {
        host.addOrganization("Beta", fake.baseUrl(), fake.clientId(), "wrong secret");
        host.addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
    }

    // Passes the arguments unchanged, with no orgName default, so error cases can send a missing,
    // empty or wrongly typed orgName.
    Outcome call(std::string_view tool, const Json& arguments) { return outcomeOf(host.call(tool, arguments)); }
    // The tool's result, which must not be an error, parsed.
    Json result(std::string_view tool, Json arguments) {
        // Defaults to Acme, the only organization whose credentials the fake accepts. An orgName
        // supplied by the caller is kept.
        if (!arguments.contains("orgName")) arguments["orgName"] = "Acme";
        Outcome outcome = call(tool, arguments);
        // Uses EXPECT rather than ASSERT so the test goes on. If the text does not parse, value_or
        // yields a null Json, and the later equality checks then fail visibly instead of throwing.
        EXPECT_FALSE(outcome.isError) << tool << ": " << outcome.text;
        return orlim::tryParseJson(outcome.text).value_or(Json());
    }
    // The requests that reached the fake, token requests aside.
    std::vector<RecordedRequest> apiRequests() const { return fake.apiRequests(); }
    // Formats each request as "METHOD target". The target includes the query string, so comparing
    // these vectors pins the path, the parameters and the order of requests.
    std::vector<std::string> apiTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : apiRequests()) targets.push_back(request.method + " " + request.target);
        return targets;
    }

    // Declared first because the helper members below are constructed with a reference to it.
    FakeJamfServer fake;
    FakeJamfCollections collections{fake};
    FakeJamfGroups groups{fake};
    FakeClassicCollections classic{fake, &groups};
    FakePatchRoutes patch{fake};
    // Last, so it stops before the fake does.
    ToolServerHost host;
};

// Expected announcement of one tool. Each pair is (parameter name, description). The test types
// every parameter as a string when it rebuilds the schema.
struct Announced {
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, const char*>> optional;  // after orgName
    std::vector<std::pair<const char*, const char*>> required;  // after orgName
};

// Mirrors the announced tools in announcement order: 23 entries, matching the count checked
// against readOnlyTools. The list is static, so it is built once and handed out by reference.
const std::vector<Announced>& catalogue() {
    static const std::vector<Announced> tools = {
        {"list_organizations",
         "Lists every Jamf Pro organization configured in Quarn (name and base URL only \xE2\x80\x94 never "
         "credentials). Call this first to discover valid values for the orgName argument every other tool takes.",
         {}, {}},
        {"list_devices",
         "Lists computers in a Jamf org's inventory. Optionally filter with an RSQL expression, e.g. "
         "hardware.serialNumber==\"C02ABC123\".",
         {{"filter", "RSQL filter expression"}}, {}},
        {"get_device", "Gets a single computer's full inventory record by id.", {}, {{"id", "Computer id"}}},
        {"list_smart_groups", "Lists Smart Groups in a Jamf org, optionally filtered by an exact name match.",
         {{"nameFilter", "Exact Smart Group name to search for"}}, {}},
        {"get_smart_group", "Gets a Smart Group's full detail (criteria, site) by id.", {}, {{"id", "Smart Group id"}}},
        {"get_smart_group_membership", "Gets the computer ids currently matching a Smart Group's criteria.", {},
         {{"id", "Smart Group id"}}},
        {"list_static_groups", "Lists Static Groups in a Jamf org, optionally filtered by an exact name match.",
         {{"nameFilter", "Exact Static Group name to search for"}}, {}},
        {"get_static_group", "Gets a Static Group's full detail (member assignments) by id.", {},
         {{"id", "Static Group id"}}},
        {"list_policies", "Lists Policies in a Jamf org, optionally restricted to one category.",
         {{"category", "Exact category name to restrict the list to"}}, {}},
        {"get_policy", "Gets a Policy's full detail (general settings, scope) by id or exact name.", {},
         {{"idOrName", "Policy id (numeric) or exact name"}}},
        {"list_scripts", "Lists Scripts in a Jamf org, optionally filtered by an exact name match.",
         {{"nameFilter", "Exact script name to search for"}}, {}},
        {"get_script", "Gets a Script's full detail, including its contents, by id.", {}, {{"id", "Script id"}}},
        {"list_configuration_profiles", "Lists macOS Configuration Profiles in a Jamf org.", {}, {}},
        {"get_configuration_profile",
         "Gets a Configuration Profile's full detail (general settings, scope) by id or exact name.", {},
         {{"idOrName", "Configuration Profile id (numeric) or exact name"}}},
        {"list_packages", "Lists Packages in a Jamf org, optionally filtered by an exact name match.",
         {{"nameFilter", "Exact package name to search for"}}, {}},
        {"get_package", "Gets a Package's full metadata (category, hashes, install behavior) by id.", {},
         {{"id", "Package id"}}},
        {"list_extension_attributes",
         "Lists computer Extension Attributes in a Jamf org, optionally filtered by an exact name match.",
         {{"nameFilter", "Exact extension attribute name to search for"}}, {}},
        {"get_extension_attribute", "Gets a computer Extension Attribute's full detail by id.", {},
         {{"id", "Extension attribute id"}}},
        {"list_categories", "Lists Categories in a Jamf org, optionally filtered by an exact name match.",
         {{"nameFilter", "Exact category name to search for"}}, {}},
        {"list_patch_titles", "Lists patch software titles tracked in a Jamf org.", {}, {}},
        {"get_patch_title", "Gets a tracked patch software title's configuration by id.", {},
         {{"id", "Patch software title configuration id"}}},
        {"get_patch_summary",
         "Gets a patch title's compliance summary (up-to-date vs. out-of-date computer counts) by id.", {},
         {{"id", "Patch software title configuration id"}}},
        {"get_patch_report",
         "Gets per-computer patch version detail for a patch title by id (first page, 100 results).", {},
         {{"id", "Patch software title configuration id"}}},
    };
    return tools;
}

TEST_F(ReadOnlyToolsTest, ToolsListAnnouncesTheCatalogueInOrder) {
    // Posts a raw JSON-RPC body. The id 7 has no meaning; only the result matters here.
    const auto reply = host.post(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})");
    ASSERT_EQ(reply.status, 200);
    // The long dash travels as its UTF-8 bytes, not as an escape.
    EXPECT_NE(reply.body.find("only \xE2\x80\x94 never"), std::string::npos);
    // at throws if result or tools is absent, which fails the test rather than comparing against
    // null.
    const Json tools = orlim::parseJson(reply.body).at("result").at("tools");
    // ASSERT, not EXPECT, so the indexing into catalogue() below cannot run past either list.
    ASSERT_EQ(tools.size(), catalogue().size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Announced& expected = catalogue()[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(tools[i].at("name"), expected.name);
        EXPECT_EQ(tools[i].at("description"), expected.description);
        Json properties = Json::object();
        Json required = Json::array();
        // list_organizations is the one tool without orgName. Every other tool gets orgName first,
        // in both properties and required.
        const bool takesOrg = std::string_view(expected.name) != "list_organizations";
        if (takesOrg) {
            properties["orgName"] = {{"type", "string"}, {"description", "Organization name from list_organizations"}};
            required.push_back("orgName");
        }
        // Required names are appended after orgName. For example, get_device must announce
        // required as ["orgName","id"]. Optional names go into properties only.
        for (const auto& [name, description] : expected.required) {
            properties[name] = {{"type", "string"}, {"description", description}};
            required.push_back(name);
        }
        for (const auto& [name, description] : expected.optional) {
            properties[name] = {{"type", "string"}, {"description", description}};
        }
        // The whole schema is compared at once, so an extra property, a missing type or a
        // reordered required array fails here.
        EXPECT_EQ(tools[i].at("inputSchema"),
                  (Json{{"type", "object"}, {"properties", properties}, {"required", required}}));
    }
    // The catalogue is built anew on each call, in the same order.
    const auto again = JamfToolCatalog::readOnlyTools();
    // Index 1 is list_devices, whose first parameter must be the orgName that the catalogue puts
    // before each tool's own arguments.
    ASSERT_EQ(again.size(), 23u);
    EXPECT_EQ(again[1].parameters[0].name, "orgName");
    EXPECT_EQ(again.back().name, "get_patch_report");
}

// Protocol-level failures come back as a JSON-RPC error object inside an HTTP 200, not as a tool
// result with isError.
TEST_F(ReadOnlyToolsTest, ProtocolErrorsCarryTheirTexts) {
    struct Case {
        std::string request;
        int code;
        std::string message;
    };
    // Method names are case-sensitive, so "Tools/list" is unknown. When required arguments are
    // missing, all of them are listed in schema order, joined by ", ". An array in place of the
    // arguments object counts as no arguments at all. -32601 and -32602 are the standard JSON-RPC
    // codes for method not found and invalid params.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"Tools/list"})", -32601, "Method not found: Tools/list"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{}}})", -32602,
         "Invalid params: \"name\" is required"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_devices"}})", -32602,
         "Unknown tool: get_devices"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_device","arguments":{}}})", -32602,
         "Missing required argument(s): orgName, id"},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_policy","arguments":[1]}})", -32602,
         "Missing required argument(s): orgName, idOrName"},
    };
    // SCOPED_TRACE tags each failure with the request that caused it, since all cases share one
    // loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto reply = host.post(c.request);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(orlim::parseJson(reply.body).at("error"), (Json{{"code", c.code}, {"message", c.message}}));
    }
    // Checks every recorded request, token requests included: none of these errors may reach the
    // server.
    EXPECT_TRUE(fake.requests().empty());
}

// The reply must echo the request id exactly as it was written, not re-encode it as a number or
// re-escape it.
TEST_F(ReadOnlyToolsTest, RequestIdsComeBackExactlyOverHTTP) {
    // A large positive and a large negative integer, a string with an escaped slash, and a
    // fraction. Each of these could change if the id were parsed into a number or re-serialized.
    for (const char* id : {"9007199254740993", "-9223372036854775808", "\"a\\/b\"", "2.5"}) {
        const auto reply = host.post(std::string(R"({"jsonrpc":"2.0","id":)") + id +
                                     R"(,"method":"tools/call","params":{"name":"list_organizations"}})");
        // rfind with position 0 is a prefix test. The trailing comma checks that the echoed id
        // ends exactly where the sent one did.
        EXPECT_EQ(reply.body.rfind(std::string(R"({"jsonrpc":"2.0","id":)") + id + ",", 0), 0u) << reply.body;
    }
}

// Argument validation and organization lookup must both fail before any token or API request is
// made.
TEST_F(ReadOnlyToolsTest, ArgumentAndOrganizationFailuresSendNothing) {
    struct Case {
        const char* tool;
        Json arguments;
        std::string text;
    };
    // An empty string, a number and null all count as a missing orgName. A numeric idOrName is
    // rejected rather than converted. Organization names must match exactly: "acme" and " Acme"
    // both fail. The error lists the configured names as Acme, Beta.
    const Case cases[] = {
        {"get_device", {{"orgName", ""}, {"id", "1"}}, "Missing required argument \"orgName\"."},
        {"get_device", {{"orgName", 5}, {"id", "1"}}, "Missing required argument \"orgName\"."},
        {"list_scripts", {{"orgName", nullptr}}, "Missing required argument \"orgName\"."},
        // The id is read before the organisation is looked up.
        {"get_device", {{"orgName", "Nobody"}, {"id", ""}}, "Missing required argument \"id\"."},
        {"get_policy", {{"orgName", "Acme"}, {"idOrName", 12}}, "Missing required argument \"idOrName\"."},
        {"get_device", {{"orgName", "acme"}, {"id", "1"}},
         "No organization named \"acme\". Configured organizations: Acme, Beta."},
        {"list_patch_titles", {{"orgName", " Acme"}},
         "No organization named \" Acme\". Configured organizations: Acme, Beta."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome outcome = call(c.tool, c.arguments);
        EXPECT_TRUE(outcome.isError);
        EXPECT_EQ(outcome.text, c.text);
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ReadOnlyToolsTest, WithoutOrganizationsTheListIsNoneAndEmpty) {
    // A host with no organizations at all, separate from the fixture's host.
    ToolServerHost empty;
    // An empty list comes back as the text "[]", not as an error.
    EXPECT_EQ(outcomeOf(empty.call("list_organizations", Json::object())).text, "[]");
    const Outcome outcome = outcomeOf(empty.call("list_devices", {{"orgName", "Acme"}}));
    EXPECT_TRUE(outcome.isError);
    // With nothing configured, the list in the error reads "(none)".
    EXPECT_EQ(outcome.text, "No organization named \"Acme\". Configured organizations: (none).");
}

TEST_F(ReadOnlyToolsTest, ServerFailuresBecomeErrorResults) {
    // Beta's secret is wrong: the token request fails, and says so.
    const Outcome outcome = call("list_categories", {{"orgName", "Beta"}});
    EXPECT_TRUE(outcome.isError);
    // Only the prefix is pinned. It carries the token endpoint's status, and the rest of the text
    // is left unchecked.
    EXPECT_EQ(outcome.text.rfind("Authentication with Jamf Pro failed (401): ", 0), 0u) << outcome.text;
    // The fake holds no scripts here, so no id exists and the API answers 404. The failure
    // surfaces with that status in the same way as an authentication failure.
    const Outcome missing = call("get_script", {{"orgName", "Acme"}, {"id", "404"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text.rfind("Jamf Pro API request failed (404): ", 0), 0u) << missing.text;
}

TEST_F(ReadOnlyToolsTest, ListOrganizationsGivesNamesAndURLsOnly) {
    // list_organizations ignores an orgName it does not need instead of rejecting it.
    const Outcome outcome = call("list_organizations", {{"orgName", "ignored"}});
    EXPECT_FALSE(outcome.isError);
    std::string url = fake.baseUrl();
    std::string escaped;
    // Builds the expected baseURL with each '/' written as "\/", because the tool's JSON output
    // escapes slashes.
    for (char c : url) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    // The exact text pins the pretty-printing: two-space indentation, " : " between key and value,
    // keys in sorted order (baseURL before name), and Acme before Beta. There is no credential
    // field anywhere.
    EXPECT_EQ(outcome.text, "[\n  {\n    \"baseURL\" : \"" + escaped + "\",\n    \"name\" : \"Acme\"\n  },\n  {\n"
                            "    \"baseURL\" : \"" + escaped + "\",\n    \"name\" : \"Beta\"\n  }\n]");
    // Answered from configuration alone. Not even a token request is sent.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ReadOnlyToolsTest, DevicesListAndGetAskForTheirSections) {
    const Json general{{"name", "Studio Mac"}, {"assetTag", "A-1"}, {"platform", "Mac"}};
    const Json hardware{{"serialNumber", "C02ABC123"}, {"model", "Mac Studio"}, {"appleSilicon", true}};
    // operatingSystem is stored but never requested, so it must not appear in what the tools
    // return.
    const std::string id = collections.add(
        JamfKind::computers,
        {{"udid", "U-1"}, {"general", general}, {"hardware", hardware}, {"operatingSystem", {{"version", "14.4"}}}});
    collections.add(JamfKind::computers, {{"general", {{"name", "Other"}}}, {"hardware", {{"serialNumber", "X9"}}}});

    // The expected record has only id, udid and the two requested sections, because the tools ask
    // for GENERAL and HARDWARE only.
    const Json one{{"id", id}, {"udid", "U-1"}, {"general", general}, {"hardware", hardware}};
    // An empty filter is treated as no filter: the first recorded target has no filter parameter.
    const Json page = result("list_devices", {{"filter", ""}});
    EXPECT_EQ(page.at("totalCount"), 2);
    EXPECT_EQ(page.at("results").at(0), one);
    EXPECT_EQ(result("list_devices", {{"filter", "hardware.serialNumber==\"C02ABC123\""}}),
              (Json{{"totalCount", 1}, {"results", {one}}}));
    EXPECT_EQ(result("get_device", {{"id", id}}), one);
    // The RSQL filter is percent-encoded as one query value (== becomes %3D%3D). The single-device
    // read lists its sections in the order HARDWARE, GENERAL, unlike the list.
    EXPECT_EQ(apiTargets(),
              (std::vector<std::string>{
                  "GET /api/v1/computers-inventory?page=0&page-size=100&section=GENERAL&section=HARDWARE",
                  "GET /api/v1/computers-inventory?page=0&page-size=100&section=GENERAL&section=HARDWARE&filter="
                  "hardware.serialNumber%3D%3D%22C02ABC123%22",
                  "GET /api/v1/computers-inventory/" + id + "?section=HARDWARE&section=GENERAL"}));
}

TEST_F(ReadOnlyToolsTest, SmartGroupsListGetAndMembership) {
    const Json criterion{{"name", "Operating System Version"}, {"priority", 0}, {"andOr", "and"},
                         {"searchType", "like"},              {"value", "14"},  {"openingParen", false}};
    const std::string id = groups.addSmartGroup(
        {{"name", "Sonoma Macs"}, {"description", "on 14"}, {"siteId", "-1"}, {"criteria", {criterion}}}, {3, 1, 2});
    // A second group whose name differs only in case. It shows that the tool keeps only exact
    // matches after the server's search.
    groups.addSmartGroup({{"name", "sonoma macs"}, {"criteria", Json::array()}});

    const Json summary{{"id", id}, {"name", "Sonoma Macs"}, {"description", "on 14"}, {"siteId", "-1"},
                       {"membershipCount", 3}};
    // An empty nameFilter returns the paged object with totalCount. A non-empty filter returns a
    // plain array of matches instead.
    const Json page = result("list_smart_groups", {{"nameFilter", ""}});
    EXPECT_EQ(page.at("totalCount"), 2);
    EXPECT_EQ(page.at("results").at(0), summary);
    // The server matches regardless of case; the tool keeps the exact name only.
    EXPECT_EQ(result("list_smart_groups", {{"nameFilter", "Sonoma Macs"}}), Json::array({summary}));
    EXPECT_EQ(result("get_smart_group", {{"id", id}}),
              (Json{{"id", id}, {"name", "Sonoma Macs"}, {"description", "on 14"}, {"siteId", "-1"},
                    {"criteria", {criterion}}}));
    EXPECT_EQ(result("get_smart_group_membership", {{"id", id}}), (Json{{"computerIds", {3, 1, 2}}}));
    // Index 1 is the filtered list request. Index 2 is the get, so index 3 is the membership read.
    EXPECT_EQ(apiTargets()[1], "GET /api/v3/computer-groups/smart-groups?page=0&page-size=100&filter=name%3D%3D%22"
                               "Sonoma%20Macs%22");
    EXPECT_EQ(apiTargets()[3], "GET /api/v3/computer-groups/smart-group-membership/" + id);
}

TEST_F(ReadOnlyToolsTest, SmartGroupReadsFallBackToV2OnlyOn404) {
    // After serveVersions, the v3 read of this group misses, and the tool repeats the same id on
    // v2 and returns its record.
    const std::string id = groups.addSmartGroup({{"name", "Old"}, {"criteria", Json::array()}});
    groups.serveVersions(FakeJamfGroups::Family::smart, false, true);
    EXPECT_EQ(result("get_smart_group", {{"id", id}}).at("name"), "Old");
    EXPECT_EQ(apiTargets(), (std::vector<std::string>{"GET /api/v3/computer-groups/smart-groups/" + id,
                                                      "GET /api/v2/computer-groups/smart-groups/" + id}));
    fake.clearRequests();
    // A 500 from v3 is not retried on v2. The call fails after exactly one request, so only a miss
    // triggers the fallback.
    fake.addFault("GET", "/api/v3/computer-groups/smart-groups/" + id, velto::testing::Fault::withStatus(500));
    EXPECT_TRUE(call("get_smart_group", {{"orgName", "Acme"}, {"id", id}}).isError);
    EXPECT_EQ(apiRequests().size(), 1u);
}

TEST_F(ReadOnlyToolsTest, StaticGroupsListAndGet) {
    const std::string id =
        groups.addStaticGroup({{"name", "Say \"hi\""}, {"description", "lab"}, {"assignments", {"7", "9"}}});
    // The list summary reports count, the number of assignments (2 here), instead of the
    // assignments themselves.
    const Json summary{{"id", id}, {"name", "Say \"hi\""}, {"description", "lab"}, {"count", 2}};
    EXPECT_EQ(result("list_static_groups", Json::object()), (Json{{"totalCount", 1}, {"results", {summary}}}));
    // A filtered list returns a bare array, as with smart groups.
    EXPECT_EQ(result("list_static_groups", {{"nameFilter", "Say \"hi\""}}), Json::array({summary}));
    EXPECT_EQ(result("get_static_group", {{"id", id}}),
              (Json{{"id", id}, {"name", "Say \"hi\""}, {"description", "lab"}, {"assignments", {"7", "9"}}}));
    // The quote inside the name is escaped in the filter.
    EXPECT_EQ(apiRequests().at(1).queryValue("filter"), "name==\"Say \\\"hi\\\"\"");
}

// Builds a policy's general section for the tests. Tests add policies with id 0 and later expect
// policyGeneral(first, ...), so the returned general.id carries the id the fake assigned.
Json policyGeneral(std::int64_t id, const std::string& name) {
    return {{"id", id},
            {"name", name},
            {"enabled", true},
            {"frequency", "Once per computer"},
            {"trigger_checkin", true},
            {"trigger_enrollment_complete", false},
            {"trigger_login", false},
            {"trigger_network_state_changed", false},
            {"trigger_startup", false},
            {"category", {{"id", 4}, {"name", "Security"}}}};
}

TEST_F(ReadOnlyToolsTest, PoliciesByIdOrExactName) {
    // The name begins with digits, so get_policy must not take "12 Office" as an id.
    const std::int64_t first = classic.add(FakeClassicCollections::Kind::policies,
                                           {{"general", policyGeneral(0, "12 Office")},
                                            {"scope", {{"all_computers", false},
                                                       {"computers", {{{"id", 7}, {"name", "Mac 7"}}}},
                                                       {"computer_groups", Json::array()},
                                                       {"buildings", Json::array()},
                                                       {"departments", Json::array()}}}});
    const std::int64_t second =
        classic.add(FakeClassicCollections::Kind::policies, {{"general", policyGeneral(0, "Other")}});
    // The list gives only id and name pairs. An empty category reads the unfiltered list path.
    EXPECT_EQ(result("list_policies", {{"category", ""}}),
              (Json{{{"id", first}, {"name", "12 Office"}}, {{"id", second}, {"name", "Other"}}}));
    // Both policies match because policyGeneral puts every policy in the Security category.
    EXPECT_EQ(result("list_policies", {{"category", "Security"}}).size(), 2u);

    const Json detail = result("get_policy", {{"idOrName", std::to_string(first)}});
    EXPECT_EQ(detail.at("policy").at("general"), policyGeneral(first, "12 Office"));
    EXPECT_EQ(detail.at("policy").at("scope").at("computers"), (Json{{{"id", 7}, {"name", "Mac 7"}}}));
    // A leading '+' still counts as numeric. The request goes to id/<second> with the sign
    // dropped.
    EXPECT_EQ(result("get_policy", {{"idOrName", "+" + std::to_string(second)}}).at("policy").at("general").at("name"),
              "Other");
    // A non-numeric value is looked up by name. The space becomes %20 in the name segment, and the
    // result equals the read by id.
    EXPECT_EQ(result("get_policy", {{"idOrName", "12 Office"}}), detail);
    // "-3" is treated as a numeric id and requested as id/-3. No such policy exists, so the call
    // ends in an error.
    const Outcome negative = call("get_policy", {{"orgName", "Acme"}, {"idOrName", "-3"}});
    EXPECT_TRUE(negative.isError);
    EXPECT_EQ(apiTargets(), (std::vector<std::string>{
                                "GET /JSSResource/policies",
                                "GET /JSSResource/policies/category/Security",
                                "GET /JSSResource/policies/id/" + std::to_string(first),
                                "GET /JSSResource/policies/id/" + std::to_string(second),
                                "GET /JSSResource/policies/name/12%20Office",
                                "GET /JSSResource/policies/id/-3",
                            }));
}

TEST_F(ReadOnlyToolsTest, ConfigurationProfilesListAndGet) {
    const Json general{{"id", 0},
                       {"name", "Wi-Fi/Office"},
                       {"description", "corp"},
                       {"distribution_method", "Install Automatically"},
                       {"user_removable", false},
                       {"level", "System"},
                       {"payloads", "<plist/>"}};
    // The profile's name contains a slash, which must be encoded inside the name segment rather
    // than split the path.
    const std::int64_t id = classic.add(FakeClassicCollections::Kind::osxConfigurationProfiles, {{"general", general}});
    EXPECT_EQ(result("list_configuration_profiles", Json::object()), (Json{{{"id", id}, {"name", "Wi-Fi/Office"}}}));
    Json expected = general;
    // The stored general section has id 0. The read returns the id the fake assigned.
    expected["id"] = id;
    EXPECT_EQ(result("get_configuration_profile", {{"idOrName", std::to_string(id)}}).at("os_x_configuration_profile")
                  .at("general"),
              expected);
    EXPECT_EQ(result("get_configuration_profile", {{"idOrName", "Wi-Fi/Office"}})
                  .at("os_x_configuration_profile").at("general").at("id"),
              id);
    EXPECT_EQ(apiTargets().back(), "GET /JSSResource/osxconfigurationprofiles/name/Wi-Fi%2FOffice");
}

TEST_F(ReadOnlyToolsTest, APolicyOrProfileReadInPartSaysWhichListsAre) {
    // One computer group has a string id, "9", which the tools do not read. The read keeps the
    // group with numeric id 4 and marks the list as incomplete.
    const Json partialScope = Json::parse(R"({"all_computers":false,"computers":[],"buildings":[],"departments":[],
                                              "computer_groups":[{"id":4,"name":"G"},{"id":"9","name":"H"}]})");
    const std::int64_t policy = classic.add(FakeClassicCollections::Kind::policies,
                                            {{"general", policyGeneral(0, "Half")},
                                             {"scope", partialScope},
                                             {"scripts", Json::parse(R"([{"id":2,"name":"s"},{"id":3}])")}});
    const std::int64_t whole = classic.add(FakeClassicCollections::Kind::policies,
                                           {{"general", policyGeneral(0, "Whole")},
                                            {"package_configuration", {{"packages", {{{"id", 1}, {"name", "p"}}}}}}});
    const std::int64_t profile = classic.add(FakeClassicCollections::Kind::osxConfigurationProfiles,
                                             {{"general", {{"name", "VPN"}}}, {"scope", partialScope}});

    const Json half = result("get_policy", {{"idOrName", std::to_string(policy)}}).at("policy");
    // Only the group with id 4 survives, and the scope gains read_completely false.
    EXPECT_EQ(half.at("scope").at("computer_groups"), (Json{{{"id", 4}, {"name", "G"}}}));
    EXPECT_EQ(half.at("scope").at("read_completely"), false);
    EXPECT_EQ(half.at("scripts_read_completely"), false);
    // No flag is added for a section the policy does not have.
    EXPECT_FALSE(half.contains("packages_read_completely"));
    const Json wholeResult = result("get_policy", {{"idOrName", std::to_string(whole)}}).at("policy");
    // A fully read policy carries no scope it was not given, and no completeness flags at all.
    for (const char* key : {"scope", "packages_read_completely", "scripts_read_completely"}) {
        EXPECT_FALSE(wholeResult.contains(key)) << key;
    }
    // Profiles get the same treatment: their partial scope is flagged in the same way.
    EXPECT_EQ(result("get_configuration_profile", {{"idOrName", std::to_string(profile)}})
                  .at("os_x_configuration_profile").at("scope").at("read_completely"),
              false);
}

TEST_F(ReadOnlyToolsTest, ScriptsListSearchAndGetShowModelledFieldsOnly) {
    const Json script{{"name", "Clean up"},     {"info", "tidies"},        {"priority", "AFTER"},
                      {"categoryId", "4"},      {"categoryName", "Tools"}, {"parameter4", "/tmp"},
                      {"osRequirements", "14"}, {"scriptContents", "#!/bin/sh\necho hi\n"}};
    Json stored = script;
    // A field the tool does not model. It must be dropped from list, search and get results alike.
    stored["serverOnly"] = "not modelled";
    const std::string id = collections.add(JamfKind::scripts, stored);
    // A second script differing only in case, which exact-name filtering must exclude.
    collections.add(JamfKind::scripts, {{"name", "clean up"}});
    Json expected = script;
    expected["id"] = id;

    const Json page = result("list_scripts", Json::object());
    EXPECT_EQ(page.at("totalCount"), 2);
    EXPECT_EQ(page.at("results").at(0), expected);
    EXPECT_EQ(result("list_scripts", {{"nameFilter", "Clean up"}}), Json::array({expected}));
    EXPECT_EQ(result("get_script", {{"id", id}}), expected);
    const Outcome outcome = call("get_script", {{"orgName", "Acme"}, {"id", id}});
    // Slashes are escaped, keys sorted, two-space indentation.
    EXPECT_NE(outcome.text.find("\"parameter4\" : \"\\/tmp\""), std::string::npos);
    // Prefix check: the pretty-printed object starts with categoryId, the smallest key in sorted
    // order.
    EXPECT_EQ(outcome.text.rfind("{\n  \"categoryId\" : \"4\",\n  \"categoryName\"", 0), 0u) << outcome.text;
    // Index 1 is the filtered search request. The name, with its space, is encoded inside the
    // filter value.
    EXPECT_EQ(apiTargets()[1], "GET /api/v1/scripts?page=0&page-size=100&filter=name%3D%3D%22Clean%20up%22");
}

TEST_F(ReadOnlyToolsTest, PackagesListSearchAndGet) {
    const Json package{{"packageName", "Office"},   {"fileName", "Office.pkg"}, {"categoryId", "-1"},
                       {"priority", 10},            {"fillUserTemplate", false}, {"rebootRequired", true},
                       {"osInstall", false},        {"suppressUpdates", false},  {"suppressFromDock", false},
                       {"suppressEula", false},     {"suppressRegistration", false},
                       {"sha256", "ab12"},          {"hashType", "SHA_512"},     {"size", "1024"}};
    const std::string id = collections.add(JamfKind::packages, package);
    Json expected = package;
    expected["id"] = id;
    EXPECT_EQ(result("list_packages", Json::object()), (Json{{"totalCount", 1}, {"results", {expected}}}));
    EXPECT_EQ(result("list_packages", {{"nameFilter", "Office"}}), Json::array({expected}));
    // A lowercase search finds nothing: the tool's name match is case-sensitive.
    EXPECT_EQ(result("list_packages", {{"nameFilter", "office"}}), Json::array());
    EXPECT_EQ(result("get_package", {{"id", id}}), expected);
    // Packages are searched by packageName, not name.
    EXPECT_EQ(apiRequests()[1].queryValue("filter"), "packageName==\"Office\"");
}

TEST_F(ReadOnlyToolsTest, ExtensionAttributesListSearchAndGet) {
    const Json attribute{{"name", "Battery"},        {"description", "cycle count"},
                         {"dataType", "INTEGER"},    {"enabled", true},
                         {"inventoryDisplayType", "HARDWARE"}, {"inputType", "POPUP"},
                         {"popupMenuChoices", {"1", "2"}},     {"manageExistingData", "RETAIN"}};
    const std::string id = collections.add(JamfKind::extensionAttributes, attribute);
    Json expected = attribute;
    expected["id"] = id;
    // Every modelled field comes back unchanged, with only the assigned id added.
    EXPECT_EQ(result("list_extension_attributes", Json::object()), (Json{{"totalCount", 1}, {"results", {expected}}}));
    EXPECT_EQ(result("list_extension_attributes", {{"nameFilter", "Battery"}}), Json::array({expected}));
    EXPECT_EQ(result("get_extension_attribute", {{"id", id}}), expected);
}

TEST_F(ReadOnlyToolsTest, CategoriesListAndSearch) {
    const std::string id = collections.add(JamfKind::categories, {{"name", "Security"}, {"priority", 3}});
    // Same name in capitals with a different priority. Both appear in the full list, but only the
    // exact match survives the filter.
    collections.add(JamfKind::categories, {{"name", "SECURITY"}, {"priority", 9}});
    const Json expected{{"id", id}, {"name", "Security"}, {"priority", 3}};
    const Json page = result("list_categories", Json::object());
    EXPECT_EQ(page.at("totalCount"), 2);
    EXPECT_EQ(page.at("results").at(0), expected);
    EXPECT_EQ(result("list_categories", {{"nameFilter", "Security"}}), Json::array({expected}));
    EXPECT_EQ(apiTargets(), (std::vector<std::string>{
                                "GET /api/v1/categories?page=0&page-size=100",
                                "GET /api/v1/categories?page=0&page-size=100&filter=name%3D%3D%22Security%22"}));
}

TEST_F(ReadOnlyToolsTest, PatchTitlesSummaryAndFirstReportPage) {
    // Seeds patch configuration "5" with 150 report rows, more than the 100 the report tool
    // fetches.
    patch.addConfiguration("5", "Firefox", 150);
    const Json configuration{{"id", "5"},
                             {"displayName", "Firefox"},
                             {"categoryId", "-1"},
                             {"uiNotifications", true},
                             {"emailNotifications", false},
                             {"softwareTitleId", "t5"},
                             {"jamfOfficial", true},
                             {"softwareTitleName", "Firefox"},
                             {"softwareTitlePublisher", "Velto Test"},
                             {"patchSourceName", "Jamf"},
                             {"patchSourceEnabled", true},
                             {"packages", {{{"packageId", "p5"}, {"version", "2.0"}}}}};
    EXPECT_EQ(result("list_patch_titles", Json::object()), Json::array({configuration}));
    EXPECT_EQ(result("get_patch_title", {{"id", "5"}}), configuration);
    // Dates come back in UTC without a fraction of a second.
    EXPECT_EQ(result("get_patch_summary", {{"id", "5"}}),
              (Json{{"softwareTitleId", "t5"},
                    {"title", "Firefox"},
                    {"latestVersion", "2.0"},
                    {"releaseDate", "2024-02-01T08:30:00Z"},
                    {"upToDate", 5},
                    {"outOfDate", 2},
                    {"onDashboard", true},
                    {"softwareTitleConfigurationId", "5"}}));
    const Json report = result("get_patch_report", {{"id", "5"}});
    // totalCount reports all 150 rows, while results holds only the first page of 100.
    EXPECT_EQ(report.at("totalCount"), 150);
    ASSERT_EQ(report.at("results").size(), 100u);
    EXPECT_EQ(report.at("results").at(1),
              (Json{{"computerName", "Mac-1"},
                    {"deviceId", "1001"},
                    {"username", "user1"},
                    {"operatingSystemVersion", "14.4"},
                    {"lastCheckIn", "2024-03-05T10:01:00Z"},
                    {"buildingName", "North"},
                    {"departmentName", "IT"},
                    {"version", "1.9"}}));
    // The report asks only for page 0 with page-size 100 and never follows later pages.
    EXPECT_EQ(apiTargets().back(), "GET /api/v3/patch-software-title-configurations/5/patch-report?page=0&page-size=100");

    fake.clearRequests();
    // After this call the v3 read of the title no longer answers. The tool repeats it on v2 and
    // returns the same configuration.
    patch.setVersionEnabled(3, false);
    EXPECT_EQ(result("get_patch_title", {{"id", "5"}}), configuration);
    EXPECT_EQ(apiTargets(), (std::vector<std::string>{"GET /api/v3/patch-software-title-configurations/5",
                                                      "GET /api/v2/patch-software-title-configurations/5"}));
}

// Ids and names the assistant sends reach the server as one path segment,
// whatever they hold.
TEST_F(ReadOnlyToolsTest, HostileIdsStayOneSegment) {
    // query is the exact query string each request must carry. It is empty for tools whose paths
    // take no query.
    struct Case {
        const char* tool;
        const char* argument;
        std::string prefix;  // the path before the id
        std::string suffix;
        std::string query = {};
    };
    const Case cases[] = {
        {"get_device", "id", "/api/v1/computers-inventory/", "", "section=HARDWARE&section=GENERAL"},
        {"get_smart_group", "id", "/api/v3/computer-groups/smart-groups/", ""},
        {"get_smart_group_membership", "id", "/api/v3/computer-groups/smart-group-membership/", ""},
        {"get_static_group", "id", "/api/v3/computer-groups/static-groups/", ""},
        {"get_policy", "idOrName", "/JSSResource/policies/name/", ""},
        {"list_policies", "category", "/JSSResource/policies/category/", ""},
        {"get_script", "id", "/api/v1/scripts/", ""},
        {"get_configuration_profile", "idOrName", "/JSSResource/osxconfigurationprofiles/name/", ""},
        {"get_package", "id", "/api/v1/packages/", ""},
        {"get_extension_attribute", "id", "/api/v1/computer-extension-attributes/", ""},
        {"get_patch_title", "id", "/api/v3/patch-software-title-configurations/", ""},
        {"get_patch_summary", "id", "/api/v3/patch-software-title-configurations/", "/patch-summary"},
        {"get_patch_report", "id", "/api/v3/patch-software-title-configurations/", "/patch-report",
         "page=0&page-size=100"},
    };
    // Ids with traversal segments, a query marker, a fragment marker, pre-encoded dots, a space
    // and a backslash.
    const char* hostile[] = {"../../api/v1/scripts/1", "1/../../x", "1?page=9", "1#x", "%2e%2e", "a b\\c"};
    for (const auto& c : cases) {
        for (const char* id : hostile) {
            SCOPED_TRACE(std::string(c.tool) + " " + id);
            fake.clearRequests();
            // Nothing by that id exists: 404s, or an empty list of the category's policies.
            call(c.tool, {{"orgName", "Acme"}, {c.argument, id}});
            const auto requests = apiRequests();
            // Each tool must still send at least one request for these ids. Only a bare "." or
            // ".." is refused outright.
            ASSERT_FALSE(requests.empty());
            // The whole id, encoded by Endpoint::pathSegment, must sit in one segment between
            // prefix and suffix.
            const std::string v3 = c.prefix + Endpoint::pathSegment(id) + c.suffix;
            std::string v2 = v3;
            // Tools that retry on v2 may send the same path with the version swapped. Either form
            // is accepted.
            if (v2.rfind("/api/v3/", 0) == 0) v2.replace(0, 8, "/api/v2/");
            for (const auto& request : requests) {
                EXPECT_TRUE(request.path() == v3 || request.path() == v2) << request.target;
                // An exact match of the query means that "?page=9" inside an id cannot add or
                // change parameters.
                EXPECT_EQ(request.query(), c.query);
            }
        }
        // "." and ".." can name no object: refused before anything is sent.
        for (const char* id : {".", ".."}) {
            fake.clearRequests();
            const Outcome outcome = call(c.tool, {{"orgName", "Acme"}, {c.argument, id}});
            EXPECT_TRUE(outcome.isError);
            // The error quotes the rejected id. The assertion below checks that not even a
            // token-free API request was made.
            EXPECT_EQ(outcome.text, "\"" + std::string(id) + "\" cannot name an object in a path");
            EXPECT_TRUE(apiRequests().empty()) << c.tool;
        }
    }
}

}  // namespace
}  // namespace brevor
