/*
 * Checks BackupEngine's run-support helpers. readPrivileges reads the account's privilege names
 * from one response. runOrder moves device sections and the package-files section to the end.
 * saveSummaries and loadSummaries write and read summaries.json in run order. groupJournal keeps
 * the last journal state of each item, and packageFileCounts tallies file entries. publishBackup
 * moves a staged backup into the repository. A file-call observer swaps the backups folder for a
 * link in the middle of a removal, so publication is shown to keep working in the folder it opened
 * and to write nothing outside it.
 */
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <orlim/fs/folder_beneath.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <testsupport/temp_dir.hpp>

#include "archive/bounded_child.hpp"
#include "archive/file_call_hooks.hpp"
#include "requests/scripted_requester.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/engine/backup_engine.hpp"
#include "veltocore/catalog/section_catalog.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedRequester;
using Names = std::optional<std::vector<std::string>>;

// One readPrivileges case. name becomes the test's suffix through the instantiation's name
// generator, so it must be a valid test-name part.
struct PrivilegesCase {
    const char* name;
    const char* body;
    Names expected;
};

class ReadPrivilegesTest : public ::testing::TestWithParam<PrivilegesCase> {};

TEST_P(ReadPrivilegesTest, ReadsTheFirstListThatNamesSomething) {
    ScriptedRequester client;
    client.thenBody(GetParam().body);
    EXPECT_EQ(BackupEngine::readPrivileges(client, {}), GetParam().expected);
    // One response is read, with no retry and no second source, whatever the body holds.
    EXPECT_EQ(client.calls(), 1);
}

// The cases lay out the parsing rules. account.privileges is used when it yields any name;
// otherwise the top-level privileges list is used. Strings are kept, numbers and booleans become
// text (true "1", false "0", 4.0 "4", 2.5 "2.5"), and objects, null and arrays are dropped. Names
// are sorted by code point, so ["b","Ä","B","a"] gives B, a, b, Ä. The result is nullopt when
// neither list yields a name or the body is not a JSON object.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReadPrivilegesTest,
    ::testing::Values(
        PrivilegesCase{"AccountListSorted",
                       R"({"account":{"privileges":["Read Computer Extension Attributes","Read Computer Check-In"]}})",
                       std::vector<std::string>{"Read Computer Check-In", "Read Computer Extension Attributes"}},
        PrivilegesCase{"TopLevelMixed", R"({"privileges":[3,"Read Sites",{"x":1},null,[1]]})",
                       std::vector<std::string>{"3", "Read Sites"}},
        PrivilegesCase{"NumbersAndBooleans", R"({"privileges":[true,false,-2,2.5,4.0]})",
                       std::vector<std::string>{"-2", "0", "1", "2.5", "4"}},
        PrivilegesCase{"EmptyAccountListFallsBack",
                       R"({"account":{"privileges":[]},"privileges":["Read Users"]})",
                       std::vector<std::string>{"Read Users"}},
        PrivilegesCase{"AccountListOfObjectsFallsBack",
                       R"({"account":{"privileges":[{}]},"privileges":["Read Users"]})",
                       std::vector<std::string>{"Read Users"}},
        PrivilegesCase{"AccountPrivilegesNotAnArray", R"({"account":{"privileges":"Read Users"},"privileges":["B","A"]})",
                       std::vector<std::string>{"A", "B"}},
        PrivilegesCase{"CodePointOrder", R"({"privileges":["b","Ä","B","a"]})",
                       std::vector<std::string>{"B", "a", "b", "Ä"}},
        PrivilegesCase{"NeitherList", R"({"account":{"username":"api"}})", std::nullopt},
        PrivilegesCase{"BothEmpty", R"({"account":{"privileges":[]},"privileges":[]})", std::nullopt},
        PrivilegesCase{"BareScalar", R"("Read Users")", std::nullopt},
        PrivilegesCase{"NotJSON", "<html>Unauthorized</html>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunSupportTest, FailedPrivilegeRequestGivesNothing) {
    ScriptedRequester client;
    client.thenThrow(orlim::HttpTransportError(orlim::HttpTransportError::Kind::timedOut, "timed out"));
    // A transport failure gives nullopt, the same as an unreadable body, instead of passing the
    // exception on.
    EXPECT_EQ(BackupEngine::readPrivileges(client, {}), std::nullopt);
}

// The id fills both of the first two fields, and the required privilege is "Read " plus the id.
SectionDefinition section(std::string id, SectionDefinition::Kind kind) {
    return {id, id, SectionDefinition::Group::secondary, std::move(kind), "Read " + id};
}

std::vector<std::string> ids(const std::vector<SectionDefinition>& sections) {
    std::vector<std::string> result;
    for (const auto& s : sections) result.push_back(s.id);
    return result;
}

// runOrder keeps every other section in input order, then computers, then mobile devices, then the
// files section. Here files, computers, A, mobile, B becomes A, B, computers, mobile, files.
TEST(RunSupportTest, RunOrderPutsDevicesThenFilesLast) {
    using D = SectionDefinition;
    std::vector<SectionDefinition> input{
        section("files", D::Files{}), section("computers", D::Devices{D::DeviceKind::computers}),
        section("A", D::ClassicList{"a", "a", "a"}), section("mobile", D::Devices{D::DeviceKind::mobileDevices}),
        section("B", D::Pro{"api/b", std::nullopt, {"id"}})};
    EXPECT_EQ(ids(BackupEngine::runOrder(input)),
              (std::vector<std::string>{"A", "B", "computers", "mobile", "files"}));

    auto ordered = BackupEngine::runOrder(SectionCatalog::all());
    // The catalogue holds 78 sections, so the three moved ones take positions 75 to 77.
    ASSERT_EQ(ordered.size(), 78u);
    EXPECT_EQ(ordered[0].id, "users");
    EXPECT_EQ(ordered[74].id, "appRequestSettings");
    EXPECT_EQ(ordered[75].id, "computers");
    EXPECT_EQ(ordered[76].id, "mobileDevices");
    EXPECT_EQ(ordered[77].id, "packageFiles");
    // Everything else keeps catalogue order.
    std::vector<std::string> rest;
    for (const auto& s : SectionCatalog::all()) {
        if (s.id != "computers" && s.id != "mobileDevices" && s.id != "packageFiles") rest.push_back(s.id);
    }
    auto orderedIDs = ids(ordered);
    // Cut to the first 75 ids, so only the sections that stay in catalogue order are compared.
    orderedIDs.resize(75);
    EXPECT_EQ(orderedIDs, rest);
}

SectionSummary summary(std::string id, SectionSummary::Status status = SectionSummary::Status::complete) {
    SectionSummary s;
    s.id = id;
    s.title = "Title of " + id;
    s.status = status;
    s.counts.total = 3;
    s.counts.new_ = 3;
    s.index = "sections/" + id + ".json";
    return s;
}

class SummariesTest : public ::testing::Test {
protected:
    velto::testing::TempDir dir;
    std::vector<SectionDefinition> order = BackupEngine::runOrder(SectionCatalog::all());
};

// saveSummaries follows the run order, not the map's key order, and leaves out ids the order does
// not contain. The four summaries are written as users, sites, computers, and notInOrder is
// dropped.
TEST_F(SummariesTest, SaveWritesRunOrderAndLoadReadsItBack) {
    std::map<std::string, SectionSummary> summaries{
        {"computers", summary("computers")},
        {"sites", summary("sites", SectionSummary::Status::notPermitted)},
        {"users", summary("users")},
        {"notInOrder", summary("notInOrder")},
    };
    summaries["sites"].message = "Needs Read Sites";
    // A summary without an index path is written without the "index" key at all (checked on
    // document[1], which is sites).
    summaries["sites"].index.reset();
    BackupEngine::saveSummaries(summaries, order, dir.path());

    auto document = BackupFormat::decode(velto::testing::TempDir::read(dir / "summaries.json"));
    std::vector<std::string> written;
    for (const auto& element : document) written.push_back(element["id"].get<std::string>());
    EXPECT_EQ(written, (std::vector<std::string>{"users", "sites", "computers"}));
    EXPECT_FALSE(document[1].contains("index"));

    auto loaded = BackupEngine::loadSummaries(dir.path());
    summaries.erase("notInOrder");
    // notInOrder was never written, so the loaded map equals the input without it.
    EXPECT_EQ(loaded, summaries);
}

TEST_F(SummariesTest, NoSummariesWriteAnEmptyArray) {
    BackupEngine::saveSummaries({}, order, dir.path());
    // No summaries still writes a file, holding an empty array, and it loads as an empty map.
    EXPECT_EQ(BackupFormat::decode(velto::testing::TempDir::read(dir / "summaries.json")), orlim::Json::array());
    EXPECT_TRUE(BackupEngine::loadSummaries(dir.path()).empty());
}

TEST_F(SummariesTest, LaterDuplicateWinsAndDamageGivesNothing) {
    auto first = summary("users");
    auto second = summary("users", SectionSummary::Status::partial);
    // Two entries for users. Loading keeps the later one, the partial one, and the earlier one is
    // lost.
    dir.write("summaries.json", BackupFormat::encode(orlim::Json::array({first.toJson(), second.toJson()})));
    auto loaded = BackupEngine::loadSummaries(dir.path());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at("users"), second);

    EXPECT_TRUE(BackupEngine::loadSummaries(dir / "missing").empty());
    // Empty text, an object instead of an array, an entry lacking required fields, truncated JSON
    // and plain text each load as nothing. No partial map is returned.
    for (const char* damaged : {"", "{\"id\":\"users\"}", "[{\"id\":\"users\"}]", "[1,2", "not json"}) {
        dir.write("summaries.json", damaged);
        EXPECT_TRUE(BackupEngine::loadSummaries(dir.path()).empty()) << damaged;
    }
}

// How many summaries loadSummaries gives, in a child process so that a read
// that waits for ever fails the test instead of holding the suite.
std::optional<std::int64_t> summariesLoadedInAChild(const fs::path& directory) {
    return velto::testing::resultInAChild([&] { return BackupEngine::loadSummaries(directory).size(); });
}

TEST_F(SummariesTest, AnythingButARegularFileIsIgnoredWithoutWaitingOrReadingWithoutEnd) {
    // Summaries that a followed link would hand over.
    dir.write("outside/summaries.json", BackupFormat::encode(orlim::Json::array({summary("users").toJson()})));
    // A partial folder of an instance, rebuilt for each case below.
    const fs::path partial = dir / "instance/backups/2026-03-01T080910Z.partial";
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> plant;
    };
    const Case cases[] = {
        {"a FIFO no one writes", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a device that never ends", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a link to summaries outside", [this](const fs::path& file) { fs::create_symlink(dir / "outside/summaries.json", file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(partial);
        fs::create_directories(partial);
        c.plant(partial / "summaries.json");
        // The child must return, having loaded nothing. An empty optional would mean it did not
        // return a result.
        EXPECT_EQ(summariesLoadedInAChild(partial), std::optional<std::int64_t>(0));
    }
    fs::remove(partial / "summaries.json");
    // The same summaries as a regular copy are read, so the cases above fail only because of what
    // the path is.
    fs::copy_file(dir / "outside/summaries.json", partial / "summaries.json");
    EXPECT_EQ(summariesLoadedInAChild(partial), std::optional<std::int64_t>(1)) << "a regular file is read";
}

TEST_F(SummariesTest, SaveFailsWhenTheFolderCannotBeWritten) {
    // A file where the summaries folder should be makes saveSummaries throw filesystem_error, not
    // fail silently.
    dir.write("blocker", "a file where the folder should be");
    EXPECT_THROW(BackupEngine::saveSummaries({{"users", summary("users")}}, order, dir / "blocker"),
                 std::filesystem::filesystem_error);
}

IndexItem classicItem(std::string id, std::string object, std::optional<FileRef> file = std::nullopt) {
    IndexItem i;
    i.id = std::move(id);
    i.objects = {{"classic", std::move(object)}};
    i.file = std::move(file);
    return i;
}

// groupJournal maps section to id to item. A later entry for the same section and id replaces the
// earlier one, so policies 1 ends with "c", not "a". The same id in another section stays apart.
TEST(RunSupportTest, GroupJournalKeepsTheLastStateOfEachItem) {
    auto grouped = BackupEngine::groupJournal({
        {"policies", classicItem("1", "a")},
        {"scripts", classicItem("1", "s")},
        {"policies", classicItem("2", "b")},
        {"policies", classicItem("1", "c")},
    });
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped["policies"].size(), 2u);
    EXPECT_EQ(grouped["policies"]["1"].objects.at("classic"), "c");
    EXPECT_EQ(grouped["policies"]["2"].objects.at("classic"), "b");
    EXPECT_EQ(grouped["scripts"]["1"].objects.at("classic"), "s");
    EXPECT_TRUE(BackupEngine::groupJournal({}).empty());
}

// Four of the five items carry a file, two of them with a SHA-256 and two without. The expected
// pair is {2, 2}, and an index that is absent gives {0, 0}.
TEST(RunSupportTest, PackageFileCounts) {
    auto file = [](std::optional<std::string> sha, FileRef::Status status) {
        FileRef f;
        f.fileName = "a.pkg";
        f.sha256 = std::move(sha);
        f.status = status;
        return f;
    };
    SectionIndex index;
    index.sectionID = "packageFiles";
    index.items = {
        classicItem("1", "o", file(std::string(64, 'a'), FileRef::Status::downloaded)),
        classicItem("2", "o", file(std::string(64, 'b'), FileRef::Status::reused)),
        classicItem("3", "o", file(std::nullopt, FileRef::Status::skipped)),
        classicItem("4", "o", file(std::nullopt, FileRef::Status::downloaded)),
        classicItem("5", "o"),
    };
    EXPECT_EQ(BackupEngine::packageFileCounts(index), (BackupEngine::PackageFileCounts{2, 2}));
    EXPECT_EQ(BackupEngine::packageFileCounts(std::nullopt), (BackupEngine::PackageFileCounts{0, 0}));
}

// A link swapped in for backups/ while publication removes a leftover of an
// earlier one: armed with the folders, it fires at the removal of a file
// named "stale.json".
struct SwapWhileRemoving {
    // exchange(false) in the observer disarms it on the first match, so the swap happens at most
    // once per arming.
    static inline std::atomic<bool> armed{false};
    static inline fs::path backups;
    static inline fs::path outside;
};

// Registered during static initialization, so the observer sees file calls in every test of this
// binary. It only acts on unlink, unlinkat and remove calls for a path ending in stale.json while
// armed.
const bool kSwapObserves = velto::testing::addFileCallObserver([](velto::testing::FileCall call, int, const char* path) {
    using velto::testing::FileCall;
    if (call != FileCall::Unlinkat && call != FileCall::Unlink && call != FileCall::Remove) return;
    if (path == nullptr || !std::string_view(path).ends_with("stale.json") || !SwapWhileRemoving::armed.exchange(false)) {
        return;
    }
    // The real backups folder is renamed aside, then a link to the outside folder takes its name.
    // This happens during the removal, after publication has opened the folder.
    fs::rename(SwapWhileRemoving::backups, SwapWhileRemoving::backups.parent_path() / "moved-aside");
    fs::create_symlink(SwapWhileRemoving::outside, SwapWhileRemoving::backups);
});

class PublishBackupTest : public ::testing::Test {
protected:
    const std::string id = "2026-03-01T080910Z";
    velto::testing::TempDir dir;
    BackupRepository repository{dir / "instance"};
    // The staged backup lies under its own staging tree, outside the instance folder publication
    // writes to.
    fs::path staged = dir / "staging" / "instance" / (id + ".partial");

    void stage(const std::string& relative, const std::string& contents) const {
        // dir.write takes a path relative to the temporary folder, so the staged path is made
        // relative first.
        dir.write((staged / relative).lexically_relative(dir.path()).string(), contents);
    }
    std::string published(const std::string& relative) const {
        return velto::testing::TempDir::read(repository.backupDirectory(id) / relative);
    }
};

TEST_F(PublishBackupTest, CopiesEverythingAndRenamesIntoPlace) {
    stage("manifest.json", "{\"backupID\":\"x\"}");
    stage("sections/policies.json", "{\"items\":[]}");
    stage("sections/scripts.json", "{}");
    stage("audit.jsonl", "line\n");
    // A leftover of an earlier, failed publication is replaced, not merged.
    dir.write("instance/backups/" + id + ".partial/sections/stale.json", "old");

    BackupEngine::publishBackup(staged, repository, id);

    EXPECT_EQ(published("manifest.json"), "{\"backupID\":\"x\"}");
    EXPECT_EQ(published("sections/policies.json"), "{\"items\":[]}");
    EXPECT_EQ(published("sections/scripts.json"), "{}");
    EXPECT_EQ(published("audit.jsonl"), "line\n");
    EXPECT_FALSE(fs::exists(repository.backupDirectory(id) / "sections" / "stale.json"));
    // The leftover partial folder is gone too, so no partial backup IDs remain.
    EXPECT_FALSE(fs::exists(repository.partialDirectory(id)));
    EXPECT_TRUE(fs::exists(staged / "manifest.json"));  // the run removes the staging folder itself
    EXPECT_EQ(repository.partialBackupIDs(), std::vector<std::string>{});
}

TEST_F(PublishBackupTest, ManifestAloneGivesManifestAlone) {
    stage("manifest.json", "{}");
    BackupEngine::publishBackup(staged, repository, id);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(repository.backupDirectory(id))) {
        names.push_back(entry.path().filename().string());
    }
    // Only what was staged is published; no extra entries are created beside the manifest.
    EXPECT_EQ(names, std::vector<std::string>{"manifest.json"});
}

TEST_F(PublishBackupTest, MissingManifestFailsBeforeAnythingLooksComplete) {
    stage("sections/policies.json", "{}");
    EXPECT_THROW(BackupEngine::publishBackup(staged, repository, id), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(repository.backupDirectory(id)));
    // Staged files were copied into the partial folder before the missing manifest was found. They
    // stay there, and no backup folder appears.
    EXPECT_TRUE(fs::exists(repository.partialDirectory(id) / "sections" / "policies.json"));
}

TEST_F(PublishBackupTest, MissingStagedFolderFails) {
    EXPECT_THROW(BackupEngine::publishBackup(staged, repository, id), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(repository.backupDirectory(id)));
}

TEST_F(PublishBackupTest, BackupsSwappedForALinkRemovesAndWritesNothingWhereItLeads) {
    // The link's target holds a folder of the name publication clears.
    stage("manifest.json", "{}");
    stage("sections/policies.json", "{}");
    dir.write("outside/" + id + ".partial/sections/theirs.json", "not ours");
    const fs::path backups = repository.backupsDirectory();
    const fs::path outsideFile = dir / "outside" / (id + ".partial") / "sections" / "theirs.json";

    // In place before publication begins: refused.
    fs::create_directories(dir / "instance");
    // backups is made a link to the outside folder, which holds a partial folder of the same ID.
    fs::create_symlink(dir / "outside", backups);
    EXPECT_THROW(BackupEngine::publishBackup(staged, repository, id), fs::filesystem_error);
    EXPECT_EQ(velto::testing::TempDir::read(outsideFile), "not ours");
    // Refused before anything was removed or written through the link.
    EXPECT_FALSE(fs::exists(dir / "outside" / id));

    // Swapped in while a leftover is being cleared: the work goes on in the
    // folder that was opened, wherever it has moved.
    fs::remove(backups);
    dir.write("instance/backups/" + id + ".partial/sections/stale.json", "old");
    SwapWhileRemoving::backups = backups;
    SwapWhileRemoving::outside = dir / "outside";
    // Armed only now, so the swap fires while the leftover's stale.json is being removed.
    SwapWhileRemoving::armed = true;
    BackupEngine::publishBackup(staged, repository, id);
    // The observer disarmed itself, which proves the removal and the swap took place.
    ASSERT_FALSE(SwapWhileRemoving::armed) << "the swap happened";
    EXPECT_EQ(velto::testing::TempDir::read(outsideFile), "not ours");
    EXPECT_FALSE(fs::exists(dir / "outside" / id));
    const fs::path movedAside = dir / "instance" / "moved-aside";
    // The published backup lands in moved-aside, the real folder under its new name, not behind
    // the link.
    EXPECT_EQ(velto::testing::TempDir::read(movedAside / id / "manifest.json"), "{}");
    EXPECT_EQ(velto::testing::TempDir::read(movedAside / id / "sections" / "policies.json"), "{}");
    EXPECT_FALSE(fs::exists(movedAside / id / "sections" / "stale.json"));
    EXPECT_FALSE(fs::exists(movedAside / (id + ".partial")));
}

TEST_F(PublishBackupTest, ALeftoverTooDeepToRemoveIsMovedOutOfTheListing) {
    stage("manifest.json", "{}");
    fs::path deep = "instance/backups/" + id + ".partial";
    // kMaxRemovedDepth + 1 nested "d" folders, one level deeper than removal goes.
    for (int i = 0; i <= orlim::fileio::kMaxRemovedDepth; ++i) deep /= "d";
    dir.write((deep / "old.json").string(), "old");
    BackupEngine::publishBackup(staged, repository, id);
    EXPECT_EQ(published("manifest.json"), "{}");
    EXPECT_FALSE(fs::exists(repository.backupDirectory(id) / "d"));
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(repository.backupsDirectory())) {
        const std::string name = entry.path().filename().string();
        // Entries starting with a dot are set apart from backup listings.
        if (name.front() == '.') hidden.push_back(name);
    }
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden.front().starts_with(".deleted-")) << "the next collection removes it";
    // The hidden folder is not listed as a partial backup.
    EXPECT_EQ(repository.partialBackupIDs(), std::vector<std::string>{});
}

TEST_F(PublishBackupTest, ExistingBackupIsNotOverwritten) {
    stage("manifest.json", "{\"new\":true}");
    dir.write("instance/backups/" + id + "/manifest.json", "{\"old\":true}");
    dir.write("instance/backups/" + id + "/sections/policies.json", "{}");
    // An existing backup of the same ID makes publication throw, and its old manifest stays as it
    // was.
    EXPECT_THROW(BackupEngine::publishBackup(staged, repository, id), fs::filesystem_error);
    EXPECT_EQ(published("manifest.json"), "{\"old\":true}");
}

}  // namespace
}  // namespace velto
