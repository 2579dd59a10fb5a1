/*
 * Drives BackupExportService::exportAll end to end against a fake HTTP server that holds smart and
 * static groups, policies, scripts, configuration profiles, packages and extension attributes,
 * then inspects the folder tree the export writes. The fixture connects a real curl session and
 * OAuth token manager to the fake server. It also supplies a serial executor that stands in for
 * the main thread and a manual clock fixed at kStart, so every folder name carries a predictable
 * stamp. Each test seeds records through the fakes, may route or fault single requests, and calls
 * run(). It then checks the returned entries, the files with their modes and contents, the
 * recorded requests and the progress reports in order. Two tests without the fixture cover the
 * timestamp format under foreign locales and the summary text.
 */
#include "brevor/export/backup_export_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include <orlim/cancellation.hpp>
#include <orlim/file_io.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/serial_executor.hpp>
#include <orlim/text.hpp>

#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/packages/package_json.hpp"
#include "brevor/policies/policy_json.hpp"
#include "brevor/profiles/configuration_profile_json.hpp"
#include "brevor/scripts/script_json.hpp"
#include "brevor/scripts/script_service.hpp"
#include "brevor/transport/api_client.hpp"
#include "testsupport/fake_classic_collections.hpp"
#include "testsupport/fake_jamf_collections.hpp"
#include "testsupport/fake_jamf_groups.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/scoped_umask.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::FakeClassicCollections;
using velto::testing::FakeJamfCollections;
using velto::testing::FakeJamfServer;
using velto::testing::FakeResponse;
using velto::testing::Fault;
using velto::testing::RecordedRequest;
using JamfKind = FakeJamfCollections::Kind;
using Status = BackupExportCategoryStatus;
using Outcome = BackupExportResult::Outcome;

}  // namespace

// Gives gtest a readable form for a status in failure output. Any kind other than inProgress
// prints as completed with its exported and failed counts.
void PrintTo(const BackupExportCategoryStatus& status, std::ostream* out) {
    if (status.kind == BackupExportCategoryStatus::Kind::inProgress) {
        *out << "inProgress";
    } else {
        *out << "completed(" << status.exported << ", " << status.failed << ")";
    }
}

namespace {

// Fixed start of the manual clock. Its UTC stamp is the suffix after -backup- in every expected
// folder name, so tests can compare whole paths.
const orlim::SysTime kStart = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + 9h + 26min + 53s;
// Progress labels in the order the service reports the categories. Each label gets an inProgress
// report and then a completed report, so the Scripts completion lands at index 7 (Smart 0 and 1,
// Static 2 and 3, Policies 4 and 5, Scripts 6 and 7).
const std::vector<std::string> kLabels = {"Smart Groups", "Static Groups", "Policies", "Scripts",
                                          "Configuration Profiles", "Packages", "Extension Attributes"};
// Subfolder names, one per label and in the same order. The tests expect a subfolder only when its
// category wrote at least one file.
const std::vector<std::string> kFolders = {"smart-groups", "static-groups", "policies", "scripts",
                                           "configuration-profiles", "packages", "extension-attributes"};

// Permission bits of the path itself: lstat does not follow a symlink, and the 07777 mask drops
// the file-type bits so the result compares directly with 0700 or 0600. A failed lstat is recorded
// as a test failure, and the zero-initialised stat then yields 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Returns the names as a set, so comparisons ignore listing order.
std::set<std::string> namesIn(const fs::path& folder) {
    auto names = orlim::fileio::listNames(folder);
    return {names.begin(), names.end()};
}

// A missing file is reported as a failure and yields an empty object, so the calling test goes on
// and reports its other checks instead of aborting.
orlim::Json readJson(const fs::path& file) {
    const auto text = orlim::fileio::readFile(file);
    if (!text) {
        ADD_FAILURE() << "missing " << file;
        return orlim::Json::object();
    }
    return orlim::parseJson(*text);
}

// A list reply of the Jamf Pro API from stored objects.
orlim::Json page(std::int64_t totalCount, std::vector<orlim::Json> results) {
    // totalCount need not match the number of results; one test uses this to announce far more
    // objects than it serves.
    return orlim::Json{{"totalCount", totalCount}, {"results", std::move(results)}};
}

// Members are built in declaration order. The fake server comes first, then the fakes registered
// on it, then a temp dir that doubles as the client's upload path. The token manager reads the
// client secret from the server through a callback. The service is declared last, so every
// dependency it takes already exists.
class BackupExportServiceTest : public ::testing::Test {
protected:
    FakeJamfServer server;
    FakeJamfCollections collections{server};
    velto::testing::FakeJamfGroups groups{server};
    FakeClassicCollections classic{server, &groups};
    velto::testing::TempDir temp;
    std::shared_ptr<orlim::CurlHttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    std::shared_ptr<OAuthTokenManager> tokens = std::make_shared<OAuthTokenManager>(
        server.baseUrl(), server.clientId(), session, [this] { return server.clientSecret(); });
    std::shared_ptr<const APIClient> client = std::make_shared<APIClient>(server.baseUrl(), tokens, session, temp.path());
    orlim::SerialExecutor mainThread;
    orlim::ManualClock clock{kStart};
    // The service runs on the manual clock in the UTC zone, which fixes the folder stamp.
    // mainThread is the executor on which every progress report is expected.
    BackupExportService service{client, mainThread, clock, "UTC"};

    // Every progress report in arrival order, checked as a whole or by index.
    std::vector<std::pair<std::string, Status>> progress;
    // Latched to true if any report arrives while mainThread is not the current executor.
    bool progressOffMainThread = false;
    std::function<void(const std::string&, const Status&)> alsoOnProgress;

    // Two levels below the temp dir, and neither level exists beforehand. Each run must therefore
    // create the intermediate folders, and the first test checks that they are 0700.
    fs::path destination() const { return temp.path() / "out" / "nested"; }

    // Runs the export synchronously. The default stop token has no stop source, so it can never be
    // stopped. Each report is recorded before the optional hook runs.
    BackupExportResult run(std::string_view orgName = "Acme", std::stop_token stop = {}) {
        return service.exportAll(
            orgName, destination(),
            [this](const std::string& label, const Status& status) {
                if (!mainThread.isCurrent()) progressOffMainThread = true;
                progress.emplace_back(label, status);
                if (alsoOnProgress) alsoOnProgress(label, status);
            },
            stop);
    }

    // Returns the id that the fake collection assigned. The script body embeds the name, so every
    // stored script differs.
    std::string addScript(const std::string& name) {
        Script script;
        script.name = name;
        script.scriptContents = "#!/bin/sh\necho " + name;
        return collections.add(JamfKind::scripts, JsonCoding<Script>::encode(script));
    }
    // The .pkg file name is checked in the exported file by the first test.
    std::string addPackage(const std::string& name) {
        Package package;
        package.packageName = name;
        package.fileName = name + ".pkg";
        return collections.add(JamfKind::packages, JsonCoding<Package>::encode(package));
    }
    std::string addAttribute(const std::string& name) {
        ComputerExtensionAttribute attribute;
        attribute.name = name;
        return collections.add(JamfKind::extensionAttributes, JsonCoding<ComputerExtensionAttribute>::encode(attribute));
    }
    // Classic records nest their fields under general and get a numeric id. The export writes the
    // record wrapped under a policy key.
    std::int64_t addPolicy(const std::string& name) {
        return classic.add(FakeClassicCollections::Kind::policies,
                           orlim::Json{{"general",
                                        {{"name", name},
                                         {"enabled", true},
                                         {"frequency", "Ongoing"},
                                         {"trigger_checkin", false},
                                         {"trigger_enrollment_complete", false},
                                         {"trigger_login", false},
                                         {"trigger_network_state_changed", false},
                                         {"trigger_startup", false}}}});
    }
    // payloads holds plist text that the export must write unchanged.
    std::int64_t addProfile(const std::string& name) {
        return classic.add(FakeClassicCollections::Kind::osxConfigurationProfiles,
                           orlim::Json{{"general", {{"name", name}, {"payloads", "<plist>secret</plist>"}}}});
    }

    // Only GET requests that the fake recorded for the path.
    std::vector<RecordedRequest> requests(std::string_view path) const { return server.requests("GET", path); }
    // Renders each list request as page/page-size, with - for an absent query value; for example,
    // the third page at size 200 reads 2/200.
    std::vector<std::string> pagesAsked(std::string_view path) const {
        std::vector<std::string> pages;
        for (const auto& r : requests(path)) {
            pages.push_back(r.queryValue("page").value_or("-") + "/" + r.queryValue("page-size").value_or("-"));
        }
        return pages;
    }
};

// Seeds one record per category, so the seven entries line up with kLabels.
TEST_F(BackupExportServiceTest, WritesEveryCategoryPrivatelyWithTheRecordsAsTheyRead) {
    groups.addSmartGroup(orlim::Json{{"name", "Smart"}, {"criteria", orlim::Json::array()}});
    // The static group below assigns computer 3, so its exported members pair id 3 with this name.
    groups.setComputerName(3, "Mac Three");
    groups.addStaticGroup(orlim::Json{{"name", "Lab"}, {"assignments", {"3"}}});
    addPolicy("Install");
    const std::string script = addScript("Set/Up");
    addProfile("Wi-Fi");
    addPackage("Office");
    addAttribute("Battery");

    // The umask is 0 only inside the lambda. Permissions narrower than 0777 and 0666 can therefore
    // come only from the service itself.
    const BackupExportResult result = [&] {
        const velto::testing::ScopedUmask open(0);
        return run("North:Campus");
    }();

    // The colon in the organisation name becomes a hyphen, and the clock stamp follows -backup-.
    EXPECT_EQ(result.folderURL, destination() / "North-Campus-backup-2025-03-14-092653");
    EXPECT_EQ(result.summary(), "7 exported");
    EXPECT_TRUE(result.succeeded());
    // Entries follow category order, and within a category the order of the records.
    const std::vector<std::string> names = {"Smart", "Lab", "Install", "Set/Up", "Wi-Fi", "Office", "Battery"};
    ASSERT_EQ(result.entries.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(result.entries[i].name, names[i]);
        EXPECT_EQ(result.entries[i].outcome, Outcome::exported());
    }
    // The type label is singular, unlike the Scripts progress label.
    EXPECT_EQ(result.entries[3].typeLabel, "Script");

    // Nothing of it is readable by anyone else, whatever the umask.
    for (const fs::path& folder : {temp.path() / "out", destination(), result.folderURL}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    EXPECT_EQ(namesIn(result.folderURL), std::set<std::string>(kFolders.begin(), kFolders.end()));
    for (const auto& folder : kFolders) {
        EXPECT_EQ(modeOf(result.folderURL / folder), 0700u) << folder;
        for (const auto& file : namesIn(result.folderURL / folder)) {
            EXPECT_EQ(modeOf(result.folderURL / folder / file), 0600u) << file;
        }
    }

    // The slash in Set/Up becomes a hyphen in the file name, while the JSON keeps the original
    // name. value_or keeps a missing file from throwing.
    const std::string scriptText =
        orlim::fileio::readFile(result.folderURL / "scripts" / "Set-Up.json").value_or("null");
    // Writing the parsed text again with the Pretty layout must reproduce it byte for byte, so the
    // file is already in that layout.
    EXPECT_EQ(scriptText, orlim::writeJson(orlim::parseJson(scriptText), orlim::JsonLayout::Pretty));
    EXPECT_NE(scriptText.find("\"Set/Up\""), std::string::npos);
    // The decoded file equals a fresh read through ScriptService, so the record is stored as the
    // API returns it.
    EXPECT_EQ(JsonCoding<Script>::decode(orlim::JsonReader(orlim::parseJson(scriptText))),
              ScriptService(client).get(script));
    const orlim::Json lab = readJson(result.folderURL / "static-groups" / "Lab.json");
    EXPECT_EQ(lab["detail"]["name"], "Lab");
    // Static groups are written as detail plus members, and each member pairs a computer id with
    // its name.
    EXPECT_EQ(lab["members"], orlim::Json::parse(R"([{"id":"3","name":"Mac Three"}])"));
    EXPECT_EQ(readJson(result.folderURL / "policies" / "Install.json")["policy"]["general"]["name"], "Install");
    EXPECT_EQ(readJson(result.folderURL / "configuration-profiles" / "Wi-Fi.json")["os_x_configuration_profile"]
                      ["general"]["payloads"],
              "<plist>secret</plist>");
    EXPECT_EQ(readJson(result.folderURL / "packages" / "Office.json")["fileName"], "Office.pkg");

    // Each category reports inProgress and then completed(1, 0), fourteen reports in all, and all
    // of them on mainThread.
    std::vector<std::pair<std::string, Status>> expected;
    for (const auto& label : kLabels) {
        expected.emplace_back(label, Status::inProgress());
        expected.emplace_back(label, Status::completed(1, 0));
    }
    EXPECT_EQ(progress, expected);
    EXPECT_FALSE(progressOffMainThread);
}

// The routes below return scope lists and package lists whose second item lacks a name or an id.
// The test expects those parts of the record to be reported as read in part while the record still
// exports.
TEST_F(BackupExportServiceTest, ARecordReadInPartIsMarkedInItsFileAndItsEntry) {
    const orlim::Json partialScope{{"all_computers", false},
                                   {"computers", orlim::Json::array()},
                                   {"computer_groups", orlim::Json::parse(R"([{"id":4,"name":"G"},{"id":9}])")},
                                   {"buildings", orlim::Json::array()},
                                   {"departments", orlim::Json::array()}};
    const std::int64_t whole = addPolicy("Whole");
    const std::int64_t partial = addPolicy("Partial");
    auto policy = *classic.object(FakeClassicCollections::Kind::policies, partial);
    policy["scope"] = partialScope;
    policy["package_configuration"] = orlim::Json::parse(R"({"packages":[{"id":1,"name":"p"},{"name":"q"}]})");
    // The route overrides the fake's stored record, so the detail read returns the edited policy.
    server.route("GET", "/JSSResource/policies/id/" + std::to_string(partial),
                 FakeResponse::json(orlim::Json{{"policy", policy}}.dump()));
    const std::int64_t profile = addProfile("Wi-Fi");
    auto profileJson = *classic.object(FakeClassicCollections::Kind::osxConfigurationProfiles, profile);
    profileJson["scope"] = partialScope;
    server.route("GET", "/JSSResource/osxconfigurationprofiles/id/" + std::to_string(profile),
                 FakeResponse::json(orlim::Json{{"os_x_configuration_profile", profileJson}}.dump()));

    const BackupExportResult result = run();
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0].name, "Whole");
    EXPECT_TRUE(result.entries[0].readInPart.empty());
    EXPECT_EQ(result.entries[1].name, "Partial");
    // Parts are listed as scope and then packages. The profile has no package list, so it reports
    // only scope.
    EXPECT_EQ(result.entries[1].readInPart, (std::vector<std::string>{"scope", "packages"}));
    EXPECT_EQ(result.entries[2].readInPart, std::vector<std::string>{"scope"});
    for (const auto& entry : result.entries) EXPECT_EQ(entry.outcome, Outcome::exported()) << entry.name;

    // Read back, the files keep saying so: a scope from them cannot be written back.
    const orlim::Json partialFile = readJson(result.folderURL / "policies" / "Partial.json");
    // The incomplete parts are also written into the file as read_completely and
    // packages_read_completely set to false.
    EXPECT_EQ(partialFile["policy"]["scope"]["read_completely"], false);
    EXPECT_EQ(partialFile["policy"]["packages_read_completely"], false);
    const auto reread = JsonCoding<PolicyDetail>::decode(orlim::JsonReader(partialFile));
    EXPECT_FALSE(reread.scope->readCompletely);
    EXPECT_FALSE(reread.packagesReadCompletely);
    // Decoded again, the incomplete scope refuses to build a write payload.
    EXPECT_THROW(reread.scope->scopeWrite(), IncompleteScopeError);
    const auto profileFile = JsonCoding<ConfigurationProfileDetail>::decode(
        orlim::JsonReader(readJson(result.folderURL / "configuration-profiles" / "Wi-Fi.json")));
    EXPECT_FALSE(profileFile.scope->readCompletely);
    // A record read whole is written as it always was.
    const orlim::Json wholeGeneral = (*classic.object(FakeClassicCollections::Kind::policies, whole))["general"];
    const orlim::Json wholeRecord{{"policy", {{"general", wholeGeneral}}}};
    EXPECT_EQ(readJson(result.folderURL / "policies" / "Whole.json"), wholeRecord);
}

// 450 scripts at 200 per page need three pages (200 + 200 + 50). Together with 200 attributes,
// that makes 650 exported.
TEST_F(BackupExportServiceTest, ReadsEveryPageNotOnlyTheFirst) {
    std::set<std::string> expected;
    for (int i = 0; i < 450; ++i) {
        addScript("script " + std::to_string(i));
        expected.insert("script " + std::to_string(i) + ".json");
    }
    for (int i = 0; i < 200; ++i) addAttribute("attribute " + std::to_string(i));

    const BackupExportResult result = run();
    EXPECT_EQ(result.summary(), "650 exported");
    EXPECT_EQ(namesIn(result.folderURL / "scripts"), expected);
    EXPECT_EQ(namesIn(result.folderURL / "extension-attributes").size(), 200u);
    // 450 / 200 rounds up to three pages, so exactly pages 0, 1 and 2 are asked for and no fourth.
    EXPECT_EQ(pagesAsked("/api/v1/scripts"), (std::vector<std::string>{"0/200", "1/200", "2/200"}));
    // 200 announced objects fill exactly one page.
    EXPECT_EQ(pagesAsked("/api/v1/computer-extension-attributes"), std::vector<std::string>{"0/200"});
    // Index 7 is the Scripts completion (see kLabels).
    EXPECT_EQ(progress[7], (std::pair<std::string, Status>{"Scripts", Status::completed(450, 0)}));
}

// Both cases announce 100000 objects, so the count alone would never end paging. In the first case
// the pages after page 0 are empty; in the second, every page returns the same three objects. In
// both cases paging stops after page 1 with three files.
TEST_F(BackupExportServiceTest, StopsOnAnEmptyPageAndOnAPageThatRepeats) {
    struct Case {
        const char* what;
        bool repeatsFirstPage;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"a count larger than the list", false, {"0/200", "1/200"}},
        {"a server that ignores the page", true, {"0/200", "1/200"}},
    };
    std::vector<orlim::Json> stored;
    for (const char* name : {"one", "two", "three"}) {
        const std::string id = addScript(name);
        stored.push_back(*collections.object(JamfKind::scripts, id));
    }
    for (const Case& c : cases) {
        // Page 0 always gets the three objects. Later pages get them again only when the case
        // repeats the first page.
        server.route("GET", "/api/v1/scripts", [stored, repeats = c.repeatsFirstPage](const RecordedRequest& request) {
            const bool first = request.queryValue("page") == "0";
            return FakeResponse::json(page(100000, first || repeats ? stored : std::vector<orlim::Json>{})
                                          .dump());
        });
        // Clearing the recorded requests makes pagesAsked see only this case's run.
        server.clearRequests();
        const BackupExportResult result = run();
        EXPECT_EQ(result.summary(), "3 exported") << c.what;
        EXPECT_EQ(pagesAsked("/api/v1/scripts"), c.pages) << c.what;
        EXPECT_EQ(namesIn(result.folderURL / "scripts"),
                  (std::set<std::string>{"one.json", "two.json", "three.json"}))
            << c.what;
    }
}

// Replacing / : NUL and ? with hyphens turns these names into a-b, a-b, a-b, A-B and Pkg-. The
// first a-b keeps the plain name, and later ones get their id in parentheses. A-B counts as a
// collision too, so names are compared without regard to case.
TEST_F(BackupExportServiceTest, CollidingNamesAreAllKeptUnderTheirIds) {
    const std::string slash = addScript("a/b");
    const std::string colon = addScript("a:b");
    const std::string nul = addScript(std::string("a\0b", 3));
    const std::string upper = addScript("A-B");
    const std::string plain = addScript("Pkg?");

    // A 7-byte name with a slash, a NUL and a colon becomes Org---x.
    const BackupExportResult result = run(std::string("Org/\0:x", 7));
    EXPECT_EQ(result.folderURL.filename(), "Org---x-backup-2025-03-14-092653");
    EXPECT_EQ(result.summary(), "5 exported");
    const std::map<std::string, std::string> files = {
        {"a-b.json", "a/b"},
        {"a-b (" + colon + ").json", "a:b"},
        {"a-b (" + nul + ").json", std::string("a\0b", 3)},
        {"A-B (" + upper + ").json", "A-B"},
        {"Pkg-.json", "Pkg?"},
    };
    std::set<std::string> expectedNames;
    for (const auto& [file, name] : files) {
        expectedNames.insert(file);
        EXPECT_EQ(readJson(result.folderURL / "scripts" / file)["name"], name) << file;
    }
    EXPECT_EQ(namesIn(result.folderURL / "scripts"), expectedNames);
    // The entry keeps the raw name, embedded NUL included.
    EXPECT_EQ(result.entries[2].name, std::string("a\0b", 3));
    (void)slash;
    (void)plain;
}

// Names past the 255 bytes a file system takes are cut at a character
// boundary and kept apart by their ids; every object still gets a file.
TEST_F(BackupExportServiceTest, NamesTooLongForAFileAreCutAtACharacterBoundaryAndKeptApart) {
    // 100 characters of 3 bytes each make a 300-byte name.
    std::string cjk;
    for (int i = 0; i < 100; ++i) cjk += "\u6F22";  // 3 bytes each
    struct Case {
        const char* what;
        std::string name;
        std::string id;
    };
    // 250 bytes plus .json is 255, the most that fits, so that name is kept whole. A 251-byte name
    // no longer fits.
    std::vector<Case> cases{
        {"250 bytes", std::string(250, 'a'), {}},
        {"251 bytes", std::string(251, 'b'), {}},
        {"300 bytes, the same start", std::string(300, 'b'), {}},
        {"100 CJK characters", cjk, {}},
    };
    for (Case& c : cases) c.id = addScript(c.name);
    const BackupExportResult result = run();
    EXPECT_EQ(result.summary(), "4 exported");

    // The room left for the name is 250 minus the " (id)" suffix, rounded down to whole characters
    // of unit bytes. With a 5-byte suffix, for example, that is 245 ASCII bytes or (245 / 3) * 3 =
    // 243 bytes of CJK, which is 81 characters.
    auto cut = [](const std::string& name, std::size_t unit, const std::string& id) {
        const std::string suffix = " (" + id + ")";
        return name.substr(0, (250 - suffix.size()) / unit * unit) + suffix + ".json";
    };
    const std::vector<std::string> expected{
        std::string(250, 'a') + ".json",
        cut(cases[1].name, 1, cases[1].id),
        cut(cases[2].name, 1, cases[2].id),
        cut(cjk, 3, cases[3].id),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_LE(expected[i].size(), 255u);
        EXPECT_TRUE(orlim::isValidUtf8(expected[i]));
        EXPECT_EQ(readJson(result.folderURL / "scripts" / expected[i])["name"], cases[i].name);
    }
    EXPECT_EQ(namesIn(result.folderURL / "scripts"), std::set<std::string>(expected.begin(), expected.end()));
}

TEST_F(BackupExportServiceTest, AnOrganisationNameTooLongForAFolderIsCutAtACharacterBoundary) {
    addScript("s");
    std::string cjk;
    for (int i = 0; i < 100; ++i) cjk += "\u6F22";
    // The stamp is 25 bytes, which leaves 230 of the 255 bytes for the organisation name.
    const std::string stamp = "-backup-2025-03-14-092653";
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string(230, 'o'), std::string(230, 'o') + stamp},
        {std::string(300, 'o'), std::string(230, 'o') + stamp},
        {cjk, cjk.substr(0, 228) + stamp},
    };
    for (const auto& [orgName, folder] : cases) {
        SCOPED_TRACE(folder);
        const BackupExportResult result = run(orgName);
        EXPECT_EQ(result.summary(), "1 exported");
        EXPECT_EQ(result.folderURL, destination() / folder);
        EXPECT_LE(folder.size(), 255u);
        EXPECT_EQ(readJson(result.folderURL / "scripts" / "s.json")["name"], "s");
    }
}

// Faults on the third and eighth detail reads. Those entries keep their list position and names,
// their messages start with the HTTP status, and no file is written for them.
TEST_F(BackupExportServiceTest, AFailingObjectAmongManyIsReportedAndTheRestExported) {
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(addScript("s" + std::to_string(i)));
    server.addFault("GET", "/api/v1/scripts/" + ids[2], Fault::withStatus(500, 1, R"({"errors":[]})"));
    server.addFault("GET", "/api/v1/scripts/" + ids[7], Fault::withStatus(404));

    const BackupExportResult result = run();
    EXPECT_EQ(result.summary(), "10 exported, 2 failed");
    EXPECT_FALSE(result.succeeded());
    ASSERT_EQ(result.entries.size(), 12u);
    for (int i : {2, 7}) {
        EXPECT_EQ(result.entries[i].name, "s" + std::to_string(i));
        EXPECT_EQ(result.entries[i].outcome.kind, Outcome::Kind::failed);
    }
    EXPECT_TRUE(result.entries[2].outcome.message.starts_with("Jamf Pro API request failed (500)"));
    EXPECT_TRUE(result.entries[7].outcome.message.starts_with("Jamf Pro API request failed (404)"));
    EXPECT_EQ(namesIn(result.folderURL / "scripts").size(), 10u);
    EXPECT_FALSE(fs::exists(result.folderURL / "scripts" / "s2.json"));
    // Progress counts 10 exported and 2 failed for Scripts.
    EXPECT_EQ(progress[7], (std::pair<std::string, Status>{"Scripts", Status::completed(10, 2)}));
}

// The first group fails at the classic members read and the second at the detail read. Each entry
// carries the status of whichever request failed, and with no group written there is no
// static-groups folder at all.
TEST_F(BackupExportServiceTest, AStaticGroupFailsWithTheErrorOfItsFailingRequest) {
    const std::string membersFail = groups.addStaticGroup(orlim::Json{{"name", "members fail"}, {"assignments", {"1"}}});
    const std::string detailFails = groups.addStaticGroup(orlim::Json{{"name", "detail fails"}, {"assignments", {"1"}}});
    server.addFault("GET", "/JSSResource/computergroups/id/" + membersFail, Fault::withStatus(500));
    server.addFault("GET", "/api/v3/computer-groups/static-groups/" + detailFails, Fault::withStatus(403));

    const BackupExportResult result = run();
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_TRUE(result.entries[0].outcome.message.starts_with("Jamf Pro API request failed (500)"));
    EXPECT_TRUE(result.entries[1].outcome.message.starts_with("Jamf Pro API request failed (403)"));
    EXPECT_FALSE(fs::exists(result.folderURL / "static-groups"));
}

// A failed list becomes one failed entry named (list) with the singular type label. It counts as
// one failure in both the progress report and the summary, and the later categories still run.
TEST_F(BackupExportServiceTest, AFailedListIsOneEntryAndTheNextCategoryRuns) {
    server.addFault("GET", "/api/v1/scripts", Fault::withStatus(500));
    addPackage("Office");
    const BackupExportResult result = run();
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].typeLabel, "Script");
    EXPECT_EQ(result.entries[0].name, "(list)");
    EXPECT_EQ(result.entries[0].outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(result.summary(), "1 exported, 1 failed");
    EXPECT_EQ(progress[7], (std::pair<std::string, Status>{"Scripts", Status::completed(0, 1)}));
    EXPECT_EQ(namesIn(result.folderURL), std::set<std::string>{"packages"});
}

// An empty organisation name leaves the folder name starting with the stamp's hyphen. All fourteen
// reports still come: an inProgress and a completed(0, 0) for each category.
TEST_F(BackupExportServiceTest, AnEmptyServerGivesAnEmptyFolder) {
    const BackupExportResult result = run("");
    EXPECT_EQ(result.summary(), "Nothing to export");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.folderURL.filename(), "-backup-2025-03-14-092653");
    EXPECT_TRUE(namesIn(result.folderURL).empty());
    ASSERT_EQ(progress.size(), 14u);
    EXPECT_EQ(progress[13], (std::pair<std::string, Status>{"Extension Attributes", Status::completed(0, 0)}));
}

// A listed id is percent-encoded into one path segment, so a/b?c goes out as a%2Fb%3Fc. The .. id
// must fail without any request path containing /..
TEST_F(BackupExportServiceTest, IdsReachRequestPathsAsOneSegment) {
    const std::string id = addScript("real");
    orlim::Json odd = *collections.object(JamfKind::scripts, id);
    odd["id"] = "a/b?c";
    orlim::Json dots = odd;
    dots["id"] = "..";
    dots["name"] = "dots";
    server.route("GET", "/api/v1/scripts",
                 [odd, dots](const RecordedRequest&) { return FakeResponse::json(page(2, {odd, dots}).dump()); });
    server.route("GET", "/api/v1/scripts/a%2Fb%3Fc", FakeResponse::json(odd.dump()));

    const BackupExportResult result = run();
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].outcome, Outcome::exported());
    EXPECT_EQ(requests("/api/v1/scripts/a%2Fb%3Fc").size(), 1u);
    EXPECT_EQ(result.entries[1].outcome.kind, Outcome::Kind::failed);
    for (const auto& r : server.requests()) EXPECT_EQ(r.path().find("/.."), std::string::npos) << r.path();
}

// Cancellation surfaces as orlim::Cancelled thrown from run. s0 stays written, later ids are never
// requested, no later category is listed, and the last report is an inProgress for Scripts with no
// completion after it.
TEST_F(BackupExportServiceTest, AStopEndsTheExportBetweenObjectsAndKeepsWhatWasWritten) {
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(addScript("s" + std::to_string(i)));
    std::stop_source stop;
    // The stop comes while the second object is on its way. The export ends
    // at once, so the route outlives this call: it holds copies (a stop
    // source's copy shares its state).
    const std::string second = collections.object(JamfKind::scripts, ids[1])->dump();
    server.route("GET", "/api/v1/scripts/" + ids[1], [stop, second](const RecordedRequest&) mutable {
        stop.request_stop();
        return FakeResponse::json(second);
    });
    EXPECT_THROW(run("Acme", stop.get_token()), orlim::Cancelled);
    ASSERT_TRUE(server.waitIdle());
    const fs::path folder = destination() / "Acme-backup-2025-03-14-092653";
    EXPECT_TRUE(fs::exists(folder / "scripts" / "s0.json"));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(requests("/api/v1/scripts/" + ids[i]).empty()) << i;
    EXPECT_TRUE(requests("/JSSResource/osxconfigurationprofiles").empty());
    EXPECT_EQ(progress.back(), (std::pair<std::string, Status>{"Scripts", Status::inProgress()}));
}

// A regular file where the nested folder should be makes folder creation throw before any progress
// report or request.
TEST_F(BackupExportServiceTest, AFolderThatCannotBeMadeFailsBeforeAnything) {
    temp.write("out/nested", "a file in the way");
    EXPECT_THROW(run(), fs::filesystem_error);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(server.requests().empty());
}

// A folder already present under the same stamp, with open permissions, is reused, and both it and
// its scripts subfolder are narrowed to 0700.
TEST_F(BackupExportServiceTest, AnEarlierFolderOfTheSameSecondIsMadePrivate) {
    const fs::path folder = destination() / "Acme-backup-2025-03-14-092653";
    fs::create_directories(folder / "scripts");
    fs::permissions(folder, fs::perms::all);
    fs::permissions(folder / "scripts", fs::perms::all);
    // A folder where a file should go fails that object alone and stays.
    temp.write("out/nested/Acme-backup-2025-03-14-092653/scripts/blocked.json/inside", "kept");
    addScript("blocked");
    addScript("s");
    const BackupExportResult result = run();
    EXPECT_EQ(result.summary(), "1 exported, 1 failed");
    EXPECT_EQ(result.entries[0].outcome.kind, Outcome::Kind::failed);
    // The directory that blocks blocked.json keeps its contents, and the failure shows up as entry
    // 0.
    EXPECT_EQ(temp.read(folder / "scripts" / "blocked.json" / "inside"), "kept");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "scripts"), 0700u);
    EXPECT_EQ(modeOf(folder / "scripts" / "s.json"), 0600u);
    EXPECT_EQ(namesIn(folder / "scripts"), (std::set<std::string>{"blocked.json", "s.json"}));
}

// Under a Thai locale with the Buddhist calendar and Thai digits, and then under an Egyptian
// Arabic locale, the stamp keeps Gregorian years and ASCII digits. Tokyo moves the hour from 09 to
// 18, and 15 hours later in UTC crosses midnight, so the day moves forward.
TEST(BackupExportTimestamp, IsGregorianWithPlainDigitsWhateverTheUsersLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist;numbers=thai"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(BackupExportService::timestamp(kStart, "UTC"), "2025-03-14-092653");
    EXPECT_EQ(BackupExportService::timestamp(kStart, "Asia/Tokyo"), "2025-03-14-182653");
    icu::Locale::setDefault(icu::Locale("ar_EG"), status);
    EXPECT_EQ(BackupExportService::timestamp(kStart + 15h, "UTC"), "2025-03-15-002653");
    // Restores the process-wide default locale so later tests see the original one.
    icu::Locale::setDefault(before, status);
}

// The summary omits the failed count when it is zero, says Nothing to export when there are no
// entries, and still says 0 exported when there are only failures. succeeded holds with no entries
// and fails with two failed entries.
TEST(BackupExportResultSummary, CountsExportedAndFailedEntries) {
    auto entries = [](int exported, int failed) {
        BackupExportResult result;
        for (int i = 0; i < exported; ++i) result.entries.push_back({"Script", "s", Outcome::exported()});
        for (int i = 0; i < failed; ++i) result.entries.push_back({"Script", "s", Outcome::failed("x")});
        return result;
    };
    EXPECT_EQ(entries(0, 0).summary(), "Nothing to export");
    EXPECT_EQ(entries(12, 0).summary(), "12 exported");
    EXPECT_EQ(entries(10, 2).summary(), "10 exported, 2 failed");
    EXPECT_EQ(entries(0, 1).summary(), "0 exported, 1 failed");
    EXPECT_TRUE(entries(0, 0).succeeded());
    EXPECT_FALSE(entries(10, 2).succeeded());
    // Failed outcomes compare by their message as well.
    EXPECT_NE(Outcome::failed("a"), Outcome::failed("b"));
}

}  // namespace
}  // namespace brevor
