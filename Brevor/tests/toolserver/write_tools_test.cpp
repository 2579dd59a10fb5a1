/*
 * Runs the server's write tools end to end against an in-process fake server. Each test calls a
 * tool through the host for the organization Acme, then checks the records the fake stores and the
 * requests it recorded. The fixture owns a temporary directory, the fake with its three collection
 * views, and a host serving the read-only catalogue followed by the write one. Helpers turn a
 * tool's outcome into a parsed result, an expected error text, or the list of non-GET requests, so
 * a test can assert both what changed and that nothing was sent. Sections cover the announced
 * catalogue, create/update/delete round trips, package uploads, and rules shared by every write
 * tool.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brevor/toolserver/jamf_tool_catalog.hpp>
#include <orlim/json.hpp>
#include <testsupport/fake_classic_collections.hpp>
#include <testsupport/fake_jamf_collections.hpp>
#include <testsupport/fake_jamf_groups.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/temp_dir.hpp>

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
using velto::testing::Fault;
using velto::testing::RecordedRequest;
using velto::testing::TempDir;
using JamfKind = FakeJamfCollections::Kind;
using ClassicKind = FakeClassicCollections::Kind;

// Byte sequence spliced between two clauses of several announced descriptions; the expected texts
// below are built with it so each description is compared byte for byte.
const std::string kDash = "\xE2\x80\x94";

using Outcome = brevor::testing::ToolOutcome;

// Read-only tools come first, then the write tools in their catalogue order. The listing test
// depends on this: the read-only names fill indices 0 to 22 and write tool i sits at index 23 + i.
std::vector<JamfTool> bothCatalogues() {
    auto tools = JamfToolCatalog::readOnlyTools();
    for (auto& tool : JamfToolCatalog::writeTools()) tools.push_back(std::move(tool));
    return tools;
}

// Each test gets a fresh fake and host, so ids, stored records and recorded requests never carry
// over from another test.
class WriteToolsTest : public ::testing::Test {
protected:
    // One organization, Acme, points at the fake. Uploads are copied into cache/Velto/uploads,
    // which the package tests later check for mode 0700 and for being empty after each upload.
    WriteToolsTest() {
        host.addOrganization("Acme", fake.baseUrl(), fake.clientId(), fake.clientSecret());
        host.registry().setUploadDirectory(cache / "Velto" / "uploads");
    }

    // orgName is filled in only when the caller left it out, so tests that pass "Nobody" or "Twin"
    // keep their own value. The arguments are taken by value because of this edit.
    Outcome call(std::string_view tool, Json arguments) {
        if (!arguments.contains("orgName")) arguments["orgName"] = "Acme";
        return brevor::testing::toolOutcomeOf(host.call(tool, arguments));
    }
    // The tool's result, which must not be an error, parsed.
    Json result(std::string_view tool, Json arguments) {
        // A text that is not JSON gives a default Json instead of a parse exception; the
        // EXPECT_FALSE above has already recorded an unexpected error.
        const Outcome outcome = call(tool, std::move(arguments));
        EXPECT_FALSE(outcome.isError) << tool << ": " << outcome.text;
        return orlim::tryParseJson(outcome.text).value_or(Json());
    }
    // Returns the text even when the call succeeded, so a wrong success shows as a failed
    // expectation plus the text compared by the caller.
    std::string errorText(std::string_view tool, Json arguments) {
        const Outcome outcome = call(tool, std::move(arguments));
        EXPECT_TRUE(outcome.isError) << tool << ": " << outcome.text;
        return outcome.text;
    }
    std::vector<RecordedRequest> apiRequests() const { return fake.apiRequests(); }
    // Every request except GET, as "METHOD path". Version probes, read-backs and member reads are
    // left out, so an empty list proves that nothing was created, changed or deleted.
    std::vector<std::string> writes() const {
        std::vector<std::string> found;
        for (const auto& request : apiRequests()) {
            if (request.method != "GET") found.push_back(request.method + " " + request.path());
        }
        return found;
    }

    // Seeds the group straight into the fake, not through a tool, so no request is recorded. The
    // trailing {1} is the member list that the membership check later reads back as computer 1.
    std::string addSmartGroup() {
        const std::string id =
            groups.addSmartGroup(Json{{"name", "Sonoma"},
                                      {"description", "on 14"},
                                      {"siteId", "3"},
                                      {"criteria", Json::array({Json{{"name", "Operating System Version"},
                                                                     {"priority", 0},
                                                                     {"andOr", "and"},
                                                                     {"searchType", "is"},
                                                                     {"value", "14"}}})}},
                                 {1});
        return id;
    }
    // Seeds a Classic policy whose enabled flag, triggers and frequency differ from the create
    // defaults, so the rename test can see each of them survive an update that names only the
    // name.
    std::int64_t addPolicy() {
        return classic.add(ClassicKind::policies, Json{{"general",
                                                        {{"name", "Updates"},
                                                         {"enabled", true},
                                                         {"trigger", "EVENT"},
                                                         {"trigger_checkin", true},
                                                         {"trigger_enrollment_complete", false},
                                                         {"trigger_login", true},
                                                         {"trigger_network_state_changed", false},
                                                         {"trigger_startup", false},
                                                         {"trigger_other", "nightly"},
                                                         {"frequency", "Ongoing"}}}});
    }

    // Declared first because cache is built from it on the next line, and it must outlive the fake
    // and the host that read files under it.
    TempDir temp;
    std::filesystem::path cache = temp / "cache";
    // Must come before the views that take it by reference, and be destroyed after the host that
    // sends to it.
    FakeJamfServer fake;
    FakeJamfCollections collections{fake};
    FakeJamfGroups groups{fake};
    // The Classic view is given the groups view as well; the static group test reads a group's
    // members through its Classic record.
    FakeClassicCollections classic{fake, &groups};
    // Last, so it stops before the fake does.
    ToolServerHost host{bothCatalogues()};
};

// ---- the catalogue --------------------------------------------------------

struct Param {
    // One announced input property: the schema type text, whether the name goes into the required
    // list, and the description compared verbatim.
    const char* name;
    const char* type;
    bool required;
    std::string description;
};

// The expected tools/list entry of one write tool; the test adds orgName in front of the
// parameters.
struct AnnouncedWriteTool {
    const char* name;
    std::string description;
    std::vector<Param> parameters;  // after orgName
};

// Shared description of the scope parameter of the policy and profile tools, so all four entries
// compare against one text.
const std::string kScope =
    "JSON object: {\"allComputers\":Bool,\"computerIds\":[Int],\"computerGroupIds\":[Int],\"buildingIds\":[Int],"
    "\"departmentIds\":[Int]}";

// Create and update share every parameter but the id, which update puts first, so their order is
// checked the same way; name stays required in both.
std::vector<Param> policyParameters(bool withId) {
    std::vector<Param> p;
    if (withId) p.push_back({"id", "integer", true, "Policy id"});
    std::vector<Param> rest = {{"name", "string", true, "Policy name"},
                               {"enabled", "boolean", false, "Whether the policy is enabled"},
                               {"triggerCheckin", "boolean", false, "Run on recurring check-in"},
                               {"triggerEnrollmentComplete", "boolean", false, "Run on enrollment complete"},
                               {"triggerLogin", "boolean", false, "Run on login"},
                               {"triggerNetworkStateChanged", "boolean", false, "Run on network state change"},
                               {"triggerStartup", "boolean", false, "Run on startup"},
                               {"triggerOther", "string", false, "Custom trigger string"},
                               {"frequency", "string", false, "Execution frequency, e.g. \"Once per computer\""},
                               {"categoryName", "string", false, "Category name (created if it doesn't exist)"},
                               {"scope", "string", false, kScope}};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// Same pattern as the policy table: the integer id is prepended only for update.
std::vector<Param> profileParameters(bool withId) {
    std::vector<Param> p;
    if (withId) p.push_back({"id", "integer", true, "Configuration Profile id"});
    std::vector<Param> rest = {{"name", "string", true, "Configuration Profile name"},
                               {"description", "string", false, "Description"},
                               {"distributionMethod", "string", false, "e.g. \"Install Automatically\""},
                               {"userRemovable", "boolean", false, "Whether the user can remove the profile"},
                               {"level", "string", false, "e.g. \"Computer Level\""},
                               {"categoryName", "string", false, "Category name (created if it doesn't exist)"},
                               {"payloads", "string", false, "The .mobileconfig plist content, verbatim"},
                               {"scope", "string", false, kScope}};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// Unlike the policy and profile tables, the script id is a string and the name's requirement
// depends on the flag.
std::vector<Param> scriptParameters(bool update) {
    std::vector<Param> p;
    if (update) p.push_back({"id", "string", true, "Script id"});
    // !update makes name required for create_script and optional for update_script, where an
    // omitted name keeps the stored one.
    std::vector<Param> rest = {{"name", "string", !update, "Script name"},
                               {"scriptContents", "string", false, "The script's shell contents"},
                               {"info", "string", false, "Info notes"},
                               {"notes", "string", false, "Notes"},
                               {"priority", "string", false, "BEFORE, AFTER, or AT_REBOOT"},
                               {"categoryName", "string", false, "Category name"},
                               {"osRequirements", "string", false, "OS requirements string"}};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

// Built once on the first call and reused. Its order must match writeTools(), since entry i is
// compared with tools[23 + i] of the listing and with writeTools()[i].
const std::vector<AnnouncedWriteTool>& writeCatalogue() {
    static const std::vector<AnnouncedWriteTool> tools = {
        {"create_smart_group",
         "Creates a Smart Group. criteria is a JSON array of objects like {\"name\":\"Operating System "
         "Version\",\"priority\":0,\"andOr\":\"and\",\"searchType\":\"is\",\"value\":\"14\"} " +
             kDash + " priorities must start at 0 and increment by 1.",
         {{"name", "string", true, "Smart Group name"},
          {"description", "string", false, "Description"},
          {"criteria", "string", false, "JSON array of criteria objects"}}},
        {"update_smart_group",
         "Updates a Smart Group's name/description/criteria. Omitted criteria are kept " + kDash +
             " pass [] to clear them.",
         {{"id", "string", true, "Smart Group id"},
          {"name", "string", true, "Smart Group name"},
          {"description", "string", false, "Description"},
          {"criteria", "string", false, "JSON array of criteria objects"}}},
        {"delete_smart_group",
         "Deletes a Smart Group. Fails with a 422 if a Policy or Configuration Profile scope still depends on it.",
         {{"id", "string", true, "Smart Group id"}}},
        {"create_static_group",
         "Creates a Static Group. assignments is a JSON array of computer id strings, e.g. [\"12\",\"34\"].",
         {{"name", "string", true, "Static Group name"},
          {"description", "string", false, "Description"},
          {"assignments", "string", false, "JSON array of computer id strings"}}},
        {"update_static_group",
         "Updates a Static Group's name/description/membership. Omitted assignments keep the members " + kDash +
             " pass [] to remove them all.",
         {{"id", "string", true, "Static Group id"},
          {"name", "string", true, "Static Group name"},
          {"description", "string", false, "Description"},
          {"assignments", "string", false, "JSON array of computer id strings"}}},
        {"delete_static_group", "Deletes a Static Group.", {{"id", "string", true, "Static Group id"}}},
        {"create_policy",
         "Creates a bare Policy from its general settings and (optionally) scope. Only general settings + a scope "
         "subset are supported " +
             kDash +
             " self service, packages/scripts to run, and other sections aren't writable here. scope is a JSON "
             "object like {\"allComputers\":false,\"computerGroupIds\":[1]}.",
         policyParameters(false)},
        {"update_policy",
         "Updates a Policy's general settings and (optionally) scope. Omitted settings keep their current values " +
             kDash + " a scope, when given, replaces the scoped computers, groups, buildings and departments.",
         policyParameters(true)},
        {"delete_policy", "Deletes a Policy.", {{"id", "integer", true, "Policy id"}}},
        {"create_configuration_profile",
         "Creates a bare macOS Configuration Profile from its general settings and (optionally) scope/payload. A "
         "profile created with no payloads won't deploy anything until one is set.",
         profileParameters(false)},
        {"update_configuration_profile",
         "Updates a Configuration Profile's general settings and (optionally) scope/payload. Omitted settings keep "
         "their current values " +
             kDash + " a scope, when given, replaces the scoped computers, groups, buildings and departments.",
         profileParameters(true)},
        {"delete_configuration_profile",
         "Deletes a Configuration Profile.",
         {{"id", "integer", true, "Configuration Profile id"}}},
        {"create_script", "Creates a Script.", scriptParameters(false)},
        {"update_script",
         "Updates a Script. Only the fields you provide are changed " + kDash +
             " everything else keeps its current value.",
         scriptParameters(true)},
        {"delete_script", "Deletes a Script.", {{"id", "string", true, "Script id"}}},
        {"create_extension_attribute",
         "Creates a computer Extension Attribute definition. dataType is STRING, INTEGER, or DATE; inputType is "
         "SCRIPT, TEXT, POPUP, or DIRECTORY_SERVICE_ATTRIBUTE_MAPPING; popupMenuChoices is a JSON array of strings "
         "(only used when inputType is POPUP).",
         {{"name", "string", true, "Extension attribute name"},
          {"description", "string", false, "Description"},
          {"dataType", "string", false, "STRING, INTEGER, or DATE"},
          {"enabled", "boolean", false, "Whether the attribute is enabled"},
          {"inputType", "string", false, "SCRIPT, TEXT, POPUP, or DIRECTORY_SERVICE_ATTRIBUTE_MAPPING"},
          {"scriptContents", "string", false, "Script contents (only used when inputType is SCRIPT)"},
          {"popupMenuChoices", "string", false, "JSON array of strings (only used when inputType is POPUP)"}}},
        {"update_extension_attribute",
         "Updates a computer Extension Attribute definition. Only the fields you provide are changed " + kDash +
             " everything else keeps its current value.",
         {{"id", "string", true, "Extension attribute id"},
          {"name", "string", false, "Extension attribute name"},
          {"description", "string", false, "Description"},
          {"enabled", "boolean", false, "Whether the attribute is enabled"},
          {"scriptContents", "string", false, "Script contents (only used when inputType is SCRIPT)"},
          {"popupMenuChoices", "string", false, "JSON array of strings (only used when inputType is POPUP)"}}},
        {"delete_extension_attribute",
         "Deletes a computer Extension Attribute definition.",
         {{"id", "string", true, "Extension attribute id"}}},
        {"create_package",
         "Creates Package metadata (no binary yet " + kDash + " call upload_package afterward to attach one).",
         {{"packageName", "string", true, "Display name"},
          {"fileName", "string", true,
           "The binary's filename, e.g. \"MyApp.pkg\" " + kDash +
               " must match exactly what upload_package sends later"},
          {"categoryId", "string", true, "Category id"},
          {"priority", "integer", true, "Install priority (no documented default " + kDash + " pick a value like 10)"},
          {"info", "string", false, "Info notes"},
          {"notes", "string", false, "Notes"},
          {"rebootRequired", "boolean", false, "Whether installing requires a reboot"}}},
        {"update_package",
         "Updates Package metadata. Only the fields you provide are changed " + kDash +
             " everything else keeps its current value.",
         {{"id", "string", true, "Package id"},
          {"packageName", "string", false, "Display name"},
          {"fileName", "string", false, "The binary's filename"},
          {"categoryId", "string", false, "Category id"},
          {"priority", "integer", false, "Install priority"},
          {"info", "string", false, "Info notes"},
          {"notes", "string", false, "Notes"}}},
        {"delete_package", "Deletes Package metadata.", {{"id", "string", true, "Package id"}}},
        {"upload_package",
         "Attaches a binary to an existing Package's metadata record. fileURL must be a path on the SAME machine "
         "running Quarn (e.g. /Users/you/Downloads/MyApp.pkg) " +
             kDash + " this tool streams the file from local disk, it cannot accept file bytes over the connection.",
         {{"id", "string", true, "Package id"},
          {"fileURL", "string", true, "Absolute path to the package binary on this Mac's disk"}}},
        {"create_category",
         "Creates a Category. Brevor has no update/delete for categories " + kDash +
             " none is implemented here either.",
         {{"name", "string", true, "Category name"},
          {"priority", "integer", false, "Install/grouping priority (default 9 if omitted)"}}},
        {"update_device",
         "Updates a computer's name and/or asset tag. Computers are enrolled, not created, so there's no "
         "create_device.",
         {{"id", "string", true, "Computer id"},
          {"name", "string", false, "Computer name"},
          {"assetTag", "string", false, "Asset tag"}}},
        {"delete_device",
         "Removes a computer from Jamf's inventory (does not unenroll or wipe the device itself).",
         {{"id", "string", true, "Computer id"}}},
    };
    // A reference to the function-local static, so every call sees the same table.
    return tools;
}

// Goes through the JSON-RPC route rather than the catalogue, so the test checks what a client is
// actually sent.
TEST_F(WriteToolsTest, ToolsListShowsAll48InOrderWithExactTexts) {
    const auto reply = host.post(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})");
    ASSERT_EQ(reply.status, 200);
    const Json tools = orlim::parseJson(reply.body).at("result").at("tools");
    ASSERT_EQ(tools.size(), 48u);
    // The first and last read-only names bound the read-only block, so an insertion or removal
    // there shifts these and fails here.
    EXPECT_EQ(tools[0].at("name"), "list_organizations");
    EXPECT_EQ(tools[22].at("name"), "get_patch_report");
    for (std::size_t i = 0; i < writeCatalogue().size(); ++i) {
        const AnnouncedWriteTool& expected = writeCatalogue()[i];
        // The 23 read-only tools come first, so write tool i is listed at 23 + i.
        const Json& tool = tools[23 + i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(tool.at("name"), expected.name);
        EXPECT_EQ(tool.at("description"), expected.description);
        // orgName is always the first property and first required name; the tables leave it out,
        // so it is added here for every tool.
        Json properties{
            {"orgName", {{"type", "string"}, {"description", "Organization name from list_organizations"}}}};
        Json required = Json::array({"orgName"});
        for (const auto& p : expected.parameters) {
            // A property is listed whatever its requirement; only required ones are appended to
            // the required array, in table order.
            properties[p.name] = {{"type", p.type}, {"description", p.description}};
            if (p.required) required.push_back(p.name);
        }
        EXPECT_EQ(tool.at("inputSchema"),
                  (Json{{"type", "object"}, {"properties", properties}, {"required", required}}));
        // AnnouncedWriteTool in the tables' order, not only as a set.
        const auto built = JamfToolCatalog::writeTools()[i].parameters;
        // The built tool carries orgName at index 0, hence one more entry than the table and the k
        // + 1 below.
        ASSERT_EQ(built.size(), expected.parameters.size() + 1);
        for (std::size_t k = 0; k < expected.parameters.size(); ++k) {
            EXPECT_EQ(built[k + 1].name, expected.parameters[k].name);
        }
    }
    // 25 write tools plus the 23 read-only ones make the 48 listed above.
    EXPECT_EQ(JamfToolCatalog::writeTools().size(), 25u);
}

// ---- groups ---------------------------------------------------------------

TEST_F(WriteToolsTest, SmartGroupCreateUpdateDeleteReadBack) {
    // criteria travels as a JSON string. The extra openingParen member is stored as given, which
    // the checks below confirm.
    const Json created =
        result("create_smart_group", {{"name", "Ventura"},
                                      {"description", "13"},
                                      {"criteria", R"([{"name":"Operating System Version","priority":0,"andOr":"and",)"
                                                   R"("searchType":"is","value":"13","openingParen":false}])"}});
    // The created id comes back as a string, with an href beside it.
    const std::string id = created.at("id").get<std::string>();
    EXPECT_TRUE(created.contains("href"));
    Json stored = *groups.group(id);
    EXPECT_EQ(stored.at("name"), "Ventura");
    EXPECT_EQ(stored.at("description"), "13");
    EXPECT_EQ(stored.at("criteria").at(0).at("value"), "13");
    EXPECT_EQ(stored.at("criteria").at(0).at("openingParen"), false);

    // An explicit "[]" clears the criteria, where omitting them would keep them.
    const Json updated = result("update_smart_group", {{"id", id}, {"name", "Ventura 13"}, {"criteria", "[]"}});
    EXPECT_EQ(updated.at("name"), "Ventura 13");
    EXPECT_EQ(groups.group(id)->at("criteria"), Json::array());

    // A delete answers with the id and a status of "deleted"; afterwards the fake no longer holds
    // the group.
    EXPECT_EQ(result("delete_smart_group", {{"id", id}}), (Json{{"id", id}, {"status", "deleted"}}));
    EXPECT_FALSE(groups.group(id));
}

// The version probe is a GET on the v3 collection path. Only the first write of an organization
// sends it, so the second create goes straight to POST, giving exactly three requests.
TEST_F(WriteToolsTest, OnlyTheFirstGroupWriteOfAnOrganizationAsksWhichVersionServes) {
    const std::string criteria = "[]";
    result("create_smart_group", {{"name", "One"}, {"criteria", criteria}});
    result("create_smart_group", {{"name", "Two"}, {"criteria", criteria}});
    std::vector<std::string> sent;
    // Unlike writes(), this keeps GETs, so the probe itself is counted.
    for (const auto& request : apiRequests()) sent.push_back(request.method + " " + request.path());
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /api/v3/computer-groups/smart-groups",
                                              "POST /api/v3/computer-groups/smart-groups",
                                              "POST /api/v3/computer-groups/smart-groups"}));
}

// The fleet of four is larger than the group's single member, so an update that dropped the
// criteria (a group matching every computer) would show up as four members.
TEST_F(WriteToolsTest, SmartGroupUpdateWithoutCriteriaKeepsThemAndItsMembers) {
    groups.setAllComputers({1, 2, 3, 4});
    const std::string id = addSmartGroup();
    const Json before = *groups.group(id);

    // Neither criteria nor description is sent; both, and the siteId, must come back unchanged.
    const Json updated = result("update_smart_group", {{"id", id}, {"name", "Sonoma 14"}});
    EXPECT_EQ(updated.at("criteria"), before.at("criteria"));
    const Json stored = *groups.group(id);
    EXPECT_EQ(stored.at("name"), "Sonoma 14");
    EXPECT_EQ(stored.at("criteria"), before.at("criteria"));
    EXPECT_EQ(stored.at("description"), "on 14");
    EXPECT_EQ(stored.at("siteId"), "3");
    // Still its one member, not the whole fleet.
    EXPECT_EQ(result("get_smart_group_membership", {{"id", id}}), (Json{{"computerIds", {1}}}));
}

// Absent (null, so the key is left out), an empty string, and an empty array value that is not a
// string all get the same refusal; only the string "[]" is accepted.
TEST_F(WriteToolsTest, SmartGroupCreateRequiresCriteriaButAcceptsAnEmptyList) {
    for (const Json& criteria : {Json(), Json(""), Json::array()}) {
        Json arguments{{"name", "All"}};
        // A null entry stands for the argument being omitted altogether.
        if (!criteria.is_null()) arguments["criteria"] = criteria;
        EXPECT_EQ(errorText("create_smart_group", arguments),
                  "Missing required argument \"criteria\". A Smart Group without criteria matches every computer; "
                  "pass \"[]\" to create one on purpose.");
    }
    // None of the refusals sends anything, not even the version probe.
    EXPECT_TRUE(apiRequests().empty());
    // With "[]" the group matches every computer, so its membership is the whole fleet of two.
    groups.setAllComputers({1, 2});
    const std::string id = result("create_smart_group", {{"name", "All"}, {"criteria", "[]"}}).at("id");
    EXPECT_EQ(groups.group(id)->at("criteria"), Json::array());
    EXPECT_EQ(result("get_smart_group_membership", {{"id", id}}), (Json{{"computerIds", {1, 2}}}));
}

// assignments is a JSON array of computer id strings, stored as given.
TEST_F(WriteToolsTest, StaticGroupUpdateWithoutAssignmentsKeepsMembers) {
    const Json created = result("create_static_group", {{"name", "Lab"}, {"assignments", R"(["12","34"])"}});
    const std::string id = created.at("id");
    EXPECT_EQ(groups.group(id)->at("assignments"), (Json{"12", "34"}));

    // No assignments in the update: the members stay in both the returned group and the stored
    // one.
    const Json renamed = result("update_static_group", {{"id", id}, {"name", "Lab 2"}, {"description", "d"}});
    EXPECT_EQ(renamed.at("assignments"), (Json{"12", "34"}));
    EXPECT_EQ(groups.group(id)->at("assignments"), (Json{"12", "34"}));
    EXPECT_EQ(groups.group(id)->at("name"), "Lab 2");

    // This update omits the description, yet "d" from the previous update remains, while "[]"
    // empties the members.
    result("update_static_group", {{"id", id}, {"name", "Lab 2"}, {"assignments", "[]"}});
    EXPECT_EQ(groups.group(id)->at("assignments"), Json::array());
    EXPECT_EQ(groups.group(id)->at("description"), "d");

    EXPECT_EQ(result("delete_static_group", {{"id", id}}), (Json{{"id", id}, {"status", "deleted"}}));
    EXPECT_FALSE(groups.group(id));
    // A duplicate name is the server's refusal, passed on.
    result("create_static_group", {{"name", "Taken"}});
    EXPECT_NE(errorText("create_static_group", {{"name", "Taken"}}).find("409"), std::string::npos);
}

// A server whose group detail carries no members (the public schema has
// none): the group's Classic record gives them, so a rename keeps them.
TEST_F(WriteToolsTest, StaticGroupUpdateWithoutAssignmentsReadsTheClassicMembers) {
    // The override strips assignments from the v3 detail read, so the update must take the members
    // from the group's Classic record.
    const std::string id = result("create_static_group", {{"name", "Lab"}, {"assignments", R"(["12","34"])"}}).at("id");
    fake.route("GET", FakeJamfGroups::collectionPath(FakeJamfGroups::Family::static_, 3) + "/" + id,
               [this, id](const RecordedRequest&) {
                   Json detail = *groups.group(id);
                   detail.erase("assignments");
                   return velto::testing::FakeResponse::json(detail.dump());
               });
    result("update_static_group", {{"id", id}, {"name", "Lab 2"}});
    EXPECT_EQ(groups.group(id)->at("assignments"), (Json{"12", "34"}));
    EXPECT_EQ(groups.group(id)->at("name"), "Lab 2");

    // Neither read gives them: refused, nothing written.
    fake.addFault("GET", "/JSSResource/computergroups/id/" + id, Fault::withStatus(500, 1, "down"));
    // Cleared so writes() below looks only at this refused call.
    fake.clearRequests();
    EXPECT_EQ(errorText("update_static_group", {{"id", id}, {"name", "Lab 3"}}),
              "Neither the server's detail of Static Group \"" + id +
                  "\" nor its Classic record gave its members (Jamf Pro API request failed (500): down), so it is "
                  "not updated without \"assignments\"; a full replace would empty it.");
    EXPECT_EQ(writes(), std::vector<std::string>{});
    // The earlier rename stands and this one was not applied.
    EXPECT_EQ(groups.group(id)->at("name"), "Lab 2");
}

// ---- policies and profiles -----------------------------------------------

TEST_F(WriteToolsTest, PolicyCreateGivesADisabledPolicyWithTheGivenSettings) {
    // triggerStartup arrives as the string "true" and is stored as a boolean. Without enabled the
    // policy is stored disabled, and a trigger that was not given is false.
    const Json created = result("create_policy", {{"name", "Install"},
                                                  {"triggerStartup", "true"},
                                                  {"frequency", "Once per computer"},
                                                  {"scope", R"({"allComputers":true})"}});
    // The id comes back as a string holding an integer; it is parsed for the Classic lookup.
    const std::int64_t id = std::stoll(created.at("id").get<std::string>());
    EXPECT_TRUE(created.at("id").is_string());
    const Json general = classic.object(ClassicKind::policies, id)->at("general");
    EXPECT_EQ(general.at("name"), "Install");
    EXPECT_EQ(general.at("enabled"), false);
    EXPECT_EQ(general.at("trigger_startup"), true);
    EXPECT_EQ(general.at("trigger_checkin"), false);
    EXPECT_EQ(general.at("frequency"), "Once per computer");
    // allComputers in the scope argument is stored as the Classic all_computers field.
    EXPECT_EQ(classic.object(ClassicKind::policies, id)->at("scope").at("all_computers"), true);
}

// The update returns only the id, as a string, even when the id was passed as a string.
TEST_F(WriteToolsTest, PolicyRenameKeepsEnabledAndTriggers) {
    const std::int64_t id = addPolicy();
    EXPECT_EQ(result("update_policy", {{"id", std::to_string(id)}, {"name", "Updates 2"}}),
              (Json{{"id", std::to_string(id)}}));
    const Json general = classic.object(ClassicKind::policies, id)->at("general");
    EXPECT_EQ(general.at("name"), "Updates 2");
    EXPECT_EQ(general.at("enabled"), true);
    EXPECT_EQ(general.at("trigger_checkin"), true);
    EXPECT_EQ(general.at("trigger_login"), true);
    EXPECT_EQ(general.at("trigger_other"), "nightly");
    EXPECT_EQ(general.at("frequency"), "Ongoing");

    // A flag given explicitly changes only that flag.
    result("update_policy", {{"id", id}, {"name", "Updates 2"}, {"enabled", false}});
    const Json after = classic.object(ClassicKind::policies, id)->at("general");
    EXPECT_EQ(after.at("enabled"), false);
    EXPECT_EQ(after.at("trigger_checkin"), true);

    // A delete by integer id answers with the id as a string, then the Classic record is gone.
    EXPECT_EQ(result("delete_policy", {{"id", id}}), (Json{{"id", std::to_string(id)}}));
    EXPECT_FALSE(classic.object(ClassicKind::policies, id));
}

// userRemovable and payloads are set at create and must survive an update that sends neither.
TEST_F(WriteToolsTest, ProfileUpdateChangesOnlyWhatIsGiven) {
    const Json created =
        result("create_configuration_profile",
               {{"name", "Wi-Fi"}, {"description", "office"}, {"userRemovable", true}, {"payloads", "<plist/>"}});
    const std::int64_t id = std::stoll(created.at("id").get<std::string>());
    // An empty name keeps the stored one; the description alone changes.
    result("update_configuration_profile", {{"id", std::to_string(id)}, {"name", ""}, {"description", "home"}});
    // The profile is read back from the Classic configuration profile collection, under its
    // general section.
    const Json general = classic.object(ClassicKind::osxConfigurationProfiles, id)->at("general");
    EXPECT_EQ(general.at("name"), "Wi-Fi");
    EXPECT_EQ(general.at("description"), "home");
    EXPECT_EQ(general.at("user_removable"), true);
    EXPECT_EQ(general.at("payloads"), "<plist/>");

    EXPECT_EQ(result("delete_configuration_profile", {{"id", id}}), (Json{{"id", std::to_string(id)}}));
    EXPECT_FALSE(classic.object(ClassicKind::osxConfigurationProfiles, id));
}

// ---- scripts, extension attributes, categories, devices --------------------

TEST_F(WriteToolsTest, ScriptCreateUpdateDeleteReadBack) {
    // The priority is given in lower case; the stored script then has no priority at all, while
    // name and contents are kept.
    const std::string id =
        result("create_script", {{"name", "hello.sh"}, {"scriptContents", "echo hi"}, {"priority", "before"}}).at("id");
    Json stored = *collections.object(JamfKind::scripts, id);
    EXPECT_EQ(stored.at("name"), "hello.sh");
    EXPECT_EQ(stored.at("scriptContents"), "echo hi");
    EXPECT_FALSE(stored.contains("priority"));

    // A partial update: priority and notes are set, and name and contents, not sent, stay as
    // stored.
    const Json updated = result("update_script", {{"id", id}, {"priority", "AT_REBOOT"}, {"notes", "n"}});
    EXPECT_EQ(updated.at("priority"), "AT_REBOOT");
    stored = *collections.object(JamfKind::scripts, id);
    EXPECT_EQ(stored.at("scriptContents"), "echo hi");
    EXPECT_EQ(stored.at("notes"), "n");
    EXPECT_EQ(stored.at("name"), "hello.sh");

    EXPECT_EQ(result("delete_script", {{"id", id}}), (Json{{"id", id}, {"status", "deleted"}}));
    EXPECT_FALSE(collections.object(JamfKind::scripts, id));
}

// dataType "date" in lower case ends up stored as "STRING". enabled defaults to true and the
// display type to GENERAL, and the choices string is stored as an array.
TEST_F(WriteToolsTest, ExtensionAttributeCreateUpdateDeleteReadBack) {
    const std::string id =
        result("create_extension_attribute",
               {{"name", "Owner"}, {"dataType", "date"}, {"inputType", "POPUP"}, {"popupMenuChoices", R"(["a","b"])"}})
            .at("id");
    Json stored = *collections.object(JamfKind::extensionAttributes, id);
    EXPECT_EQ(stored.at("dataType"), "STRING");
    EXPECT_EQ(stored.at("inputType"), "POPUP");
    EXPECT_EQ(stored.at("enabled"), true);
    EXPECT_EQ(stored.at("inventoryDisplayType"), "GENERAL");
    EXPECT_EQ(stored.at("popupMenuChoices"), (Json{"a", "b"}));

    // Only enabled is sent; the choices and the name keep their values.
    result("update_extension_attribute", {{"id", id}, {"enabled", false}});
    stored = *collections.object(JamfKind::extensionAttributes, id);
    EXPECT_EQ(stored.at("enabled"), false);
    EXPECT_EQ(stored.at("popupMenuChoices"), (Json{"a", "b"}));
    EXPECT_EQ(stored.at("name"), "Owner");

    EXPECT_EQ(result("delete_extension_attribute", {{"id", id}}), (Json{{"id", id}, {"status", "deleted"}}));
    EXPECT_FALSE(collections.object(JamfKind::extensionAttributes, id));
}

// Priority 0 is stored as 0, so zero is not taken as an absent value that would fall back to 9.
TEST_F(WriteToolsTest, CategoryCreateDefaultsToPriorityNine) {
    const std::string nine = result("create_category", {{"name", "Tools"}}).at("id");
    const std::string zero = result("create_category", {{"name", "Apps"}, {"priority", 0}}).at("id");
    EXPECT_EQ(collections.object(JamfKind::categories, nine)->at("priority"), 9);
    EXPECT_EQ(collections.object(JamfKind::categories, zero)->at("priority"), 0);
}

// The computer is seeded with a name and an asset tag; an update sending only the name must keep
// the tag.
TEST_F(WriteToolsTest, DeviceUpdateAndDelete) {
    const std::string id = collections.add(JamfKind::computers, Json{{"general", {{"name", "Mac 1"}, {"assetTag", "A1"}}}});
    const Json device = result("update_device", {{"id", id}, {"name", "Renamed"}});
    // The result is the updated device, with the new name under general.
    EXPECT_EQ(device.at("general").at("name"), "Renamed");
    EXPECT_EQ(collections.object(JamfKind::computers, id)->at("general").at("assetTag"), "A1");
    EXPECT_EQ(result("delete_device", {{"id", id}}), (Json{{"id", id}, {"status", "deleted"}}));
    EXPECT_FALSE(collections.object(JamfKind::computers, id));
}

// ---- packages -------------------------------------------------------------

TEST_F(WriteToolsTest, PackageCreateUpdateUploadDelete) {
    // priority arrives as the string "10" and is stored as the integer 10; rebootRequired defaults
    // to false.
    const std::string id =
        result("create_package",
               {{"packageName", "App"}, {"fileName", "App.pkg"}, {"categoryId", "-1"}, {"priority", "10"}})
            .at("id");
    Json stored = *collections.object(JamfKind::packages, id);
    EXPECT_EQ(stored.at("priority"), 10);
    EXPECT_EQ(stored.at("rebootRequired"), false);

    // "ten" is not an integer, and this update still succeeds: the priority stays 10 while info is
    // set. create_package refuses the same kind of value, as the last test shows.
    result("update_package", {{"id", id}, {"priority", "ten"}, {"info", "i"}});
    stored = *collections.object(JamfKind::packages, id);
    EXPECT_EQ(stored.at("priority"), 10);
    EXPECT_EQ(stored.at("info"), "i");
    EXPECT_EQ(stored.at("fileName"), "App.pkg");

    // 100000 bytes, so the recorded upload length proves the whole file was sent.
    const auto file = temp.write("App.pkg", std::string(100000, 'x'));
    EXPECT_EQ(result("upload_package", {{"id", id}, {"fileURL", file.string()}}), (Json{{"id", id}}));
    // The upload is recorded under the package id with the file's own name.
    ASSERT_TRUE(collections.upload(id));
    EXPECT_EQ(collections.upload(id)->length, 100000u);
    EXPECT_EQ(collections.upload(id)->fileName, "App.pkg");
    // The copy was made in the private folder under the cache folder, and removed.
    struct stat info {};
    // The upload folder exists with owner-only permissions, 0700, and is empty once the upload
    // ends.
    ASSERT_EQ(::stat((cache / "Velto" / "uploads").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(cache / "Velto" / "uploads"));

    EXPECT_EQ(result("delete_package", {{"id", id}}), (Json{{"id", id}, {"status", "deleted"}}));
    EXPECT_FALSE(collections.object(JamfKind::packages, id));
}

// Three paths that are not readable regular files: a directory, a FIFO, and a path where nothing
// exists.
TEST_F(WriteToolsTest, UploadRefusesWhatIsNotAReadableRegularFile) {
    const std::string id = collections.add(JamfKind::packages, Json{{"packageName", "P"}, {"fileName", "P.pkg"}});
    const auto folder = temp / "folder";
    std::filesystem::create_directory(folder);
    const auto fifo = temp / "fifo";
    // A FIFO is opened neither here nor by the test, so nothing blocks; it only has to exist as a
    // non-regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto missing = (temp / "missing.pkg").string();

    // The file test comes before the organisation.
    EXPECT_EQ(errorText("upload_package", {{"orgName", "Nobody"}, {"id", id}, {"fileURL", missing}}),
              "No file exists at \"" + missing + "\" on this Mac.");
    // A directory and a FIFO get the same refusal text.
    for (const auto& path : {folder, fifo}) {
        EXPECT_EQ(errorText("upload_package", {{"id", id}, {"fileURL", path.string()}}),
                  "\"" + path.string() + "\" is not a regular file; upload_package sends only a regular file.");
    }
    // No request was sent and the seeded package record is untouched.
    EXPECT_TRUE(apiRequests().empty());
    EXPECT_TRUE(collections.object(JamfKind::packages, id));
}

// The id "1" is never looked up: the file test comes first, which the empty request list confirms.
TEST_F(WriteToolsTest, UploadRefusesAnUnreadableFile) {
    std::filesystem::path file;
    // A non-root user is refused a file with no permission bits set; root is not, so it needs
    // another file it cannot read.
    if (::geteuid() != 0) {
        file = temp.write("locked.pkg", "x");
        std::filesystem::permissions(file, std::filesystem::perms::none);
    } else {
        // Root reads every file of ours; a write-only kernel attribute is a
        // regular file that not even root can open for reading.
        file = "/sys/bus/pci/rescan";
        // Skips on a system where that path is missing or not a regular file.
        if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "no unreadable regular file for root";
    }
    const std::string text = errorText("upload_package", {{"id", "1"}, {"fileURL", file.string()}});
    // The error names the path and ends with the system's reason text.
    EXPECT_EQ(text, "The file \"" + file.string() + "\" cannot be opened for reading: Permission denied.");
    EXPECT_TRUE(apiRequests().empty());
}

// The record is not the tool's to delete: a server that answered 500 or
// without an id may have stored the file, and one on a file-share
// distribution point shows no hash or size for it either way.
TEST_F(WriteToolsTest, AFailedUploadLeavesTheRecordAndSaysSo) {
    // Priority given as an integer this time; the record is created before the upload is made to
    // fail.
    const std::string id =
        result("create_package",
               {{"packageName", "App"}, {"fileName", "App.pkg"}, {"categoryId", "-1"}, {"priority", 10}})
            .at("id");
    const auto file = temp.write("App.pkg", "bytes");
    // The upload POST for this package answers 500 with "boom".
    fake.addFault("POST", "/api/v1/packages/" + id + "/upload", Fault::withStatus(500, 1, "boom"));
    const std::string text = errorText("upload_package", {{"id", id}, {"fileURL", file.string()}});
    EXPECT_EQ(text, "Uploading the file of package \"" + id +
                        "\" failed: Jamf Pro API request failed (500): boom; the package record is left as it was "
                        "and may or may not hold the file.");
    EXPECT_TRUE(collections.object(JamfKind::packages, id));
    // No request deletes anything after the failed upload.
    for (const auto& request : apiRequests()) EXPECT_NE(request.method, "DELETE") << request.target;
    // The temporary copy is removed on failure as on success.
    EXPECT_TRUE(std::filesystem::is_empty(cache / "Velto" / "uploads"));
}

// A package id the server does not know: there is no record to leave as it was.
TEST_F(WriteToolsTest, AnUploadToAMissingPackageSaysThereIsNoRecord) {
    // Nothing is seeded under "404", so the fake answers the upload with its own not-found body.
    const auto file = temp.write("App.pkg", "bytes");
    const std::string text = errorText("upload_package", {{"id", "404"}, {"fileURL", file.string()}});
    EXPECT_EQ(text, "Uploading the file of package \"404\" failed: Jamf Pro API request failed (404): "
                    R"({"errors":[{"code":"NOT_FOUND"}],"httpStatus":404})"
                    "; Jamf Pro has no package record with this id, so no file was attached to one.");
    // No upload is recorded under the unknown id, and the upload folder is left empty.
    EXPECT_FALSE(collections.upload("404"));
    EXPECT_TRUE(std::filesystem::is_empty(cache / "Velto" / "uploads"));
}

// Jamf Pro answers a route it does not have as it answers an id it does not
// know; only a record that is missing is told as missing.
TEST_F(WriteToolsTest, AnUploadAnsweredNotFoundSaysWhetherTheRecordOrTheRouteIsMissing) {
    // What the fake answers for a route it does not have.
    const std::string noRoute = R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND"}]})";
    // The record exists for the second and third cases; the first uses an id the fake does not
    // know.
    const std::string id =
        result("create_package", {{"packageName", "P"}, {"fileName", "P.pkg"}, {"categoryId", "-1"}, {"priority", 10}})
            .at("id");
    const auto file = temp.write("P.pkg", "bytes");
    // Each case names its package id, the overrides to install keyed by method, the body the 404
    // reply carries, and the message tail expected after it.
    struct Case {
        const char* what;
        std::string id;
        std::vector<std::pair<std::string, Fault>> faults;
        std::string reply;
        std::string tail;
    };
    // The tail is decided by a read of the record after the 404: found, the route is missing; not
    // found, the record is; failed with 503, the message covers both.
    const Case cases[] = {
        {"no such record", "404", {}, R"({"errors":[{"code":"NOT_FOUND"}],"httpStatus":404})",
         "; Jamf Pro has no package record with this id, so no file was attached to one."},
        {"no upload route", id, {{"POST", Fault::withStatus(404, 1, noRoute)}}, noRoute,
         "; Jamf Pro has this package record but no route to upload its file, so the record is left as it was."},
        {"neither read", id, {{"POST", Fault::withStatus(404, 1, noRoute)}, {"GET", Fault::withStatus(503, 1, "busy")}},
         noRoute,
         "; Jamf Pro has no package record with this id or no route to upload its file, so no file was attached."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [method, fault] : c.faults) {
            // The POST override goes on the upload route and the GET override on the record path
            // itself.
            fake.addFault(method, "/api/v1/packages/" + c.id + (method == "POST" ? "/upload" : ""), fault);
        }
        EXPECT_EQ(errorText("upload_package", {{"id", c.id}, {"fileURL", file.string()}}),
                  "Uploading the file of package \"" + c.id + "\" failed: Jamf Pro API request failed (404): " +
                      c.reply + c.tail);
        // No case records an upload.
        EXPECT_FALSE(collections.upload(c.id));
    }
    // The record created above survives all three failed uploads.
    EXPECT_TRUE(collections.object(JamfKind::packages, id));
    EXPECT_TRUE(std::filesystem::is_empty(cache / "Velto" / "uploads"));
}

// The first upload succeeds, so the record already holds a file when the second one fails.
TEST_F(WriteToolsTest, AFailedReuploadKeepsARecordThatHasItsFile) {
    const std::string id =
        result("create_package", {{"packageName", "P"}, {"fileName", "P.pkg"}, {"categoryId", "-1"}, {"priority", 10}})
            .at("id");
    const auto file = temp.write("P.pkg", "bytes");
    result("upload_package", {{"id", id}, {"fileURL", file.string()}});
    fake.addFault("POST", "/api/v1/packages/" + id + "/upload", Fault::withStatus(500, 1, "boom"));
    // The message is the same as for a first upload that fails: the record is left as it was.
    EXPECT_EQ(errorText("upload_package", {{"id", id}, {"fileURL", file.string()}}),
              "Uploading the file of package \"" + id +
                  "\" failed: Jamf Pro API request failed (500): boom; the package record is left as it was and may "
                  "or may not hold the file.");
    EXPECT_TRUE(collections.object(JamfKind::packages, id));
}

// ---- shared rules ----------------------------------------------------------

TEST_F(WriteToolsTest, JsonArgumentsOfTheWrongShapeSendNothing) {
    // Every refusal starts with the argument's name and this text, followed by the parser's own
    // detail.
    const std::string shape = " isn't valid JSON for the expected shape: ";
    struct Case {
        const char* tool;
        Json arguments;
        std::string prefix;
    };
    // Wrong shapes: andOr in upper case, a criterion without priority, text that is not JSON,
    // numbers where id strings are expected, an object for an array, a string for a boolean, an
    // array for an object, and numbers for choice strings.
    const Case cases[] = {
        {"create_smart_group",
         {{"name", "G"}, {"criteria", R"([{"name":"x","priority":0,"andOr":"AND","searchType":"is","value":"1"}])"}},
         "Argument \"criteria\"" + shape},
        {"create_smart_group",
         {{"name", "G"}, {"criteria", R"([{"name":"x","andOr":"and","searchType":"is","value":"1"}])"}},
         "Argument \"criteria\"" + shape},
        {"update_smart_group", {{"id", "1"}, {"name", "G"}, {"criteria", "not json"}}, "Argument \"criteria\"" + shape},
        {"create_static_group", {{"name", "S"}, {"assignments", "[12,34]"}}, "Argument \"assignments\"" + shape},
        {"update_static_group",
         {{"id", "1"}, {"name", "S"}, {"assignments", "{}"}},
         "Argument \"assignments\"" + shape},
        {"create_policy", {{"name", "P"}, {"scope", R"({"allComputers":"yes"})"}}, "Argument \"scope\"" + shape},
        {"update_configuration_profile", {{"id", 1}, {"name", "P"}, {"scope", "[1]"}}, "Argument \"scope\"" + shape},
        // Read before the missing name.
        {"create_extension_attribute",
         {{"name", ""}, {"popupMenuChoices", "[1,2]"}},
         "Argument \"popupMenuChoices\"" + shape},
    };
    // Each case is traced with its tool and its arguments as JSON.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + (" " + c.arguments.dump()));
        const std::string text = errorText(c.tool, c.arguments);
        // rfind(prefix, 0) == 0 is a starts-with test; the size check after it requires some
        // detail after the colon.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        EXPECT_GT(text.size(), c.prefix.size());
    }
    // Only non-GET requests count, so a read before the refusal would not fail this check.
    EXPECT_TRUE(writes().empty());
}

// Both organizations named Twin reach the same fake, one through its base URL and one through
// localhost and its port, so only the name makes them ambiguous.
TEST_F(WriteToolsTest, AnAmbiguousOrganizationIsRefusedForWritesOnly) {
    const std::string local = "http://localhost:" + std::to_string(fake.port());
    host.addOrganization("Twin", fake.baseUrl(), fake.clientId(), fake.clientSecret());
    host.addOrganization("Twin", local, fake.clientId(), fake.clientSecret());
    const std::string id = collections.add(JamfKind::scripts, Json{{"name", "s"}});
    // Reads take the first in order.
    EXPECT_EQ(result("get_script", {{"orgName", "Twin"}, {"id", id}}).at("name"), "s");

    fake.clearRequests();
    // Each tool gets the union of the arguments any of them needs; the file is written in every
    // pass because upload_package checks it first.
    for (const char* tool : {"delete_script", "update_script", "create_category", "delete_policy", "upload_package"}) {
        SCOPED_TRACE(tool);
        const auto file = temp.write("t.pkg", "x");
        const std::string text =
            errorText(tool, {{"orgName", "Twin"}, {"id", "1"}, {"name", "n"}, {"fileURL", file.string()}});
        // The refusal counts the matches and lists both URLs.
        EXPECT_EQ(text.rfind("2 organizations are named \"Twin\" (", 0), 0u) << text;
        EXPECT_NE(text.find(fake.baseUrl()), std::string::npos);
        EXPECT_NE(text.find(local), std::string::npos);
    }
    // Not a single request is sent, so the ambiguity is detected before any call to the server.
    EXPECT_TRUE(apiRequests().empty());
    EXPECT_TRUE(collections.object(JamfKind::scripts, id));
}

// Each write tool that puts an id in its path gets ids that try to leave that segment.
TEST_F(WriteToolsTest, HostileIdsStayOneSegment) {
    const auto file = temp.write("h.pkg", "x");
    struct Case {
        const char* tool;
        // The path before the id; suffix is what follows it, used only by the upload route.
        std::string prefix;  // the path before the id
        std::string suffix = {};
    };
    const Case cases[] = {
        {"update_smart_group", "/api/v3/computer-groups/smart-groups/"},
        {"delete_smart_group", "/api/v3/computer-groups/smart-groups/"},
        {"update_static_group", "/api/v3/computer-groups/static-groups/"},
        {"delete_static_group", "/api/v3/computer-groups/static-groups/"},
        {"update_script", "/api/v1/scripts/"},
        {"delete_script", "/api/v1/scripts/"},
        {"update_extension_attribute", "/api/v1/computer-extension-attributes/"},
        {"delete_extension_attribute", "/api/v1/computer-extension-attributes/"},
        {"update_package", "/api/v1/packages/"},
        {"delete_package", "/api/v1/packages/"},
        {"upload_package", "/api/v1/packages/", "/upload"},
        {"update_device", "/api/v4/computers-inventory-detail/"},
        {"delete_device", "/api/v1/computers-inventory/"},
    };
    // A slash, dot-dot steps, a query, a fragment, a percent escape, a space and a backslash, each
    // of which must stay inside one path segment.
    const char* hostile[] = {"../../api/v1/scripts/1", "1/../../x", "1?page=9", "1#x", "%2e%2e", "a b\\c"};
    for (const auto& c : cases) {
        for (const char* id : hostile) {
            SCOPED_TRACE(std::string(c.tool) + " " + id);
            fake.clearRequests();
            // The outcome is not checked; only the requests the call produced matter.
            call(c.tool, {{"id", id}, {"name", "n"}, {"fileURL", file.string()}});
            const auto requests = apiRequests();
            // Every hostile id still reaches the server, encoded rather than refused.
            ASSERT_FALSE(requests.empty());
            // The expected path uses the same segment encoding as the tool, so the test holds
            // whatever that encoding emits.
            std::string v3 = c.prefix + Endpoint::pathSegment(id) + c.suffix;
            std::string v2 = v3;
            // A group family may be served from v2 after the probe; "/api/v3/" is 8 characters,
            // replaced by the v2 prefix.
            if (v2.rfind("/api/v3/", 0) == 0) v2.replace(0, 8, "/api/v2/");
            // The collection path is the prefix without its trailing slash, which is what the
            // version probe requests.
            const std::string collection = c.prefix.substr(0, c.prefix.size() - 1);
            for (const auto& request : requests) {
                // Group writes may first ask which API version serves the family.
                const bool versionProbe = request.method == "GET" && request.path() == collection;
                // An upload answered 404 reads the record it names.
                const bool recordRead = !c.suffix.empty() && request.method == "GET" &&
                                        request.path() == c.prefix + Endpoint::pathSegment(id);
                // Any other path means the id escaped its segment or changed the route.
                EXPECT_TRUE(request.path() == v3 || request.path() == v2 || versionProbe || recordRead)
                    << request.target;
                if (!versionProbe) {
                    // A query would mean "?" in an id was sent raw; the probe is exempt because it
                    // may carry its own query.
                    EXPECT_EQ(request.query(), "");
                }
            }
        }
        fake.clearRequests();
        // ".." alone cannot be made a safe segment, so it is refused before anything is written.
        const Outcome outcome = call(c.tool, {{"id", ".."}, {"name", "n"}, {"fileURL", file.string()}});
        EXPECT_TRUE(outcome.isError);
        EXPECT_EQ(outcome.text, "\"..\" cannot name an object in a path") << c.tool;
        EXPECT_TRUE(writes().empty()) << c.tool;
    }
}

// Each case's message shows which check runs first for that tool.
TEST_F(WriteToolsTest, ArgumentOrderDecidesTheMessage) {
    // create_policy resolves the organisation before it reads the name.
    EXPECT_EQ(errorText("create_policy", {{"orgName", "Nobody"}, {"name", ""}}),
              "No organization named \"Nobody\". Configured organizations: Acme.");
    // create_smart_group reads its arguments first.
    EXPECT_EQ(errorText("create_smart_group", {{"orgName", "Nobody"}, {"name", ""}}),
              "Missing required argument \"name\".");
    // "4.5" is not an integer and is refused as if the id were missing.
    EXPECT_EQ(errorText("update_policy", {{"id", "4.5"}, {"name", "x"}}),
              "Missing or invalid required integer argument \"id\".");
    // Unlike update_package, where an invalid priority is ignored, create_package requires an
    // integer priority and refuses "high".
    EXPECT_EQ(errorText("create_package",
                        {{"packageName", "p"}, {"fileName", "f"}, {"categoryId", "1"}, {"priority", "high"}}),
              "Missing or invalid required integer argument \"priority\".");
    // None of the refusals sends a request.
    EXPECT_TRUE(apiRequests().empty());
}

}  // namespace
}  // namespace brevor
