#include "brevor/database/model_context.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <testsupport/temp_dir.hpp>

#include "brevor/database/backup_schedule_record.hpp"
#include "brevor/database/cached_device.hpp"
#include "brevor/database/persistence_controller.hpp"
#include "brevor/database/persistence_error.hpp"
#include "brevor/database/playbook_record.hpp"
#include "brevor/organizations/jamf_organization.hpp"

namespace brevor {
namespace {

using namespace std::chrono_literals;

const orlim::SysTime kCreated = orlim::SysTime(std::chrono::nanoseconds(1'765'000'000'123'456'789));

std::shared_ptr<JamfOrganization> organization(const std::string& name, std::optional<std::string> clientName = {},
                                               orlim::Uuid id = orlim::Uuid::random()) {
    return JamfOrganization::make(id, name, "https://" + name + ".example.com", "client-" + name, kCreated,
                                  std::nullopt, std::move(clientName));
}

FetchDescriptor<JamfOrganization> byName(const std::string& name) {
    return {{ModelPredicate::equals(JamfOrganization::Attribute::name, name)}, {}};
}

std::vector<std::string> names(const std::vector<std::shared_ptr<JamfOrganization>>& organizations) {
    std::vector<std::string> result;
    for (const auto& organization : organizations) result.push_back(organization->name());
    return result;
}

// Runs SQL on the file past our layer, as another program would.
void rawExecute(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::string rawText(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

class ModelContextTest : public ::testing::Test {
protected:
    ModelContainer container = PersistenceController::makePreviewContainer();
    ModelContext context{container};
};

TEST_F(ModelContextTest, FreshStoreIsEmptyAndTakesEveryRecordType) {
    EXPECT_TRUE(context.fetch<JamfOrganization>().empty());
    EXPECT_TRUE(context.fetch<PlaybookRecord>().empty());
    EXPECT_TRUE(context.fetch<BackupScheduleRecord>().empty());
    EXPECT_TRUE(context.fetch<CachedDevice>().empty());

    const orlim::Uuid org = orlim::Uuid::random();
    context.insert(organization("acme", std::nullopt, org));
    context.insert(PlaybookRecord::make(orlim::Uuid::random(), org, "p", "name: p\n", {}, {}, {}, {}, kCreated, true));
    context.insert(BackupScheduleRecord::make(orlim::Uuid::random(), org, {1, 2}, "/tmp/x", "{}", {}, {}, {}, {},
                                              kCreated, true));
    context.save();

    ModelContext other(container);
    EXPECT_EQ(other.fetch<JamfOrganization>().size(), 1u);
    EXPECT_EQ(other.fetch<PlaybookRecord>().size(), 1u);
    ASSERT_EQ(other.fetch<BackupScheduleRecord>().size(), 1u);
    EXPECT_EQ(other.fetch<BackupScheduleRecord>()[0]->destinationBookmark(), (ModelBytes{1, 2}));
}

TEST_F(ModelContextTest, PendingInsertsDeletionsAndChangesShowInThisContextOnly) {
    auto kept = organization("kept");
    auto gone = organization("gone");
    context.insert(kept);
    context.insert(gone);
    EXPECT_EQ(names(context.fetch(byName("kept"))), std::vector<std::string>{"kept"});
    context.save();

    context.remove(gone);
    kept->setName("renamed");
    ModelContext other(container);
    EXPECT_TRUE(context.fetch(byName("gone")).empty());
    EXPECT_TRUE(context.fetch(byName("kept")).empty());
    EXPECT_EQ(context.fetch(byName("renamed")).size(), 1u);
    EXPECT_EQ(other.fetch(byName("gone")).size(), 1u);
    EXPECT_EQ(other.fetch(byName("kept")).size(), 1u);

    context.save();
    EXPECT_FALSE(context.hasChanges());
    ModelContext later(container);
    EXPECT_EQ(names(later.fetch<JamfOrganization>()), std::vector<std::string>{"renamed"});
}

TEST_F(ModelContextTest, OneRowIsOneRecordAndRecordsAreEqualOnlyToThemselves) {
    auto a = organization("same");
    auto b = organization("same");
    b->setBaseURLString(a->baseURLString());
    b->setClientID(a->clientID());
    context.insert(a);
    context.insert(b);
    context.save();
    auto first = context.fetch(byName("same"));
    auto second = context.fetch(byName("same"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].get(), second[0].get());
    EXPECT_EQ(first[0].get(), a.get());
    EXPECT_TRUE(*a == *a);
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(a->persistentID().has_value());
    EXPECT_NE(a->persistentID(), b->persistentID());
}

TEST_F(ModelContextTest, AnInsertWithAStoredUniqueKeyUpdatesThatRow) {
    const orlim::Uuid id = orlim::Uuid::random();
    auto original = organization("first", std::nullopt, id);
    context.insert(original);
    context.save();
    auto replacement = organization("second", std::string("Client"), id);
    context.insert(replacement);
    context.save();

    EXPECT_EQ(replacement->persistentID(), original->persistentID());
    ModelContext other(container);
    auto stored = other.fetch<JamfOrganization>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->name(), "second");
    EXPECT_EQ(stored[0]->clientName(), "Client");
}

TEST_F(ModelContextTest, RollbackAndDiscardForgetPendingWorkAndTellObservers) {
    auto saved = organization("saved");
    context.insert(saved);
    context.save();
    std::vector<std::string> seen;
    saved->addObserver([&](const ModelObservation& o) {
        if (o.kind == ModelObservation::Kind::didChange) seen.emplace_back(o.attribute);
    });

    saved->setName("changed");
    auto added = organization("added");
    context.insert(added);
    context.discardChanges(saved);
    EXPECT_EQ(saved->name(), "saved");
    EXPECT_EQ(seen, (std::vector<std::string>{"name", "name"}));
    EXPECT_TRUE(context.hasChanges());  // the insert is not this record's change

    context.remove(saved);
    context.rollback();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(added->modelContext(), nullptr);
    context.save();
    EXPECT_EQ(names(ModelContext(container).fetch<JamfOrganization>()), std::vector<std::string>{"saved"});
}

TEST_F(ModelContextTest, ReadsAndWritesReachObservers) {
    auto record = organization("observed");
    std::vector<std::pair<ModelObservation::Kind, std::string>> seen;
    const auto id = record->addObserver(
        [&](const ModelObservation& o) { seen.emplace_back(o.kind, std::string(o.attribute)); });
    record->setName("new");
    (void)record->clientID();
    record->removeObserver(id);
    record->setName("unseen");
    using Kind = ModelObservation::Kind;
    EXPECT_EQ(seen, (std::vector<std::pair<Kind, std::string>>{
                        {Kind::willChange, "name"}, {Kind::didChange, "name"}, {Kind::access, "clientID"}}));
}

TEST_F(ModelContextTest, DatesKeepEveryNanosecondAndOptionalsStayAbsent) {
    const orlim::SysTime before1970 = orlim::SysTime(std::chrono::nanoseconds(-1'234'567'891));
    const orlim::SysTime now = std::chrono::system_clock::now();
    auto record = PlaybookRecord::make(orlim::Uuid::random(), orlim::Uuid::random(), "p", "a: 1\r\n# c\n\n", now,
                                       before1970, std::nullopt, std::nullopt, kCreated, false);
    context.insert(record);
    context.save();
    ModelContext other(container);
    auto stored = other.fetch<PlaybookRecord>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->nextRunAt(), now);
    EXPECT_EQ(stored[0]->lastRunAt(), before1970);
    EXPECT_EQ(stored[0]->createdAt(), kCreated);
    EXPECT_EQ(stored[0]->lastRunSucceeded(), std::nullopt);
    EXPECT_EQ(stored[0]->lastRunSummary(), std::nullopt);
    EXPECT_FALSE(stored[0]->scheduleEnabled());
    EXPECT_EQ(stored[0]->yamlSource(), "a: 1\r\n# c\n\n");
}

TEST_F(ModelContextTest, SortsInTheFinderOrderWithAbsentFirstAndCaseTies) {
    for (auto [name, client] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"Org 10", std::nullopt}, {"Org 2", std::nullopt}, {"b", "acme"}, {"a", "Acme"}, {"z", "A"}}) {
        context.insert(organization(name, client));
    }
    FetchDescriptor<JamfOrganization> ordered{
        {},
        {{JamfOrganization::Attribute::clientName, SortDescriptor::Comparison::localizedStandard},
         {JamfOrganization::Attribute::name, SortDescriptor::Comparison::localizedStandard}}};
    EXPECT_EQ(names(context.fetch(ordered)), (std::vector<std::string>{"Org 2", "Org 10", "z", "a", "b"}));
    context.save();
    EXPECT_EQ(names(ModelContext(container).fetch(ordered)), (std::vector<std::string>{"Org 2", "Org 10", "z", "a", "b"}));
}

TEST(ModelContainerMemoryTest, EachPreviewContainerIsItsOwnEmptyStore) {
    ModelContainer first = PersistenceController::makePreviewContainer();
    ModelContainer second = PersistenceController::makePreviewContainer();
    ModelContext a(first);
    a.insert(organization("only in the first"));
    a.save();
    EXPECT_EQ(ModelContext(first).fetch<JamfOrganization>().size(), 1u);
    EXPECT_TRUE(ModelContext(second).fetch<JamfOrganization>().empty());
    EXPECT_FALSE(first.storePath().has_value());
}

class ModelContainerFileTest : public ::testing::Test {
protected:
    velto::testing::TempDir temp;
    std::filesystem::path store = temp / "data/Velto/default.store";
};

TEST_F(ModelContainerFileTest, MakesAPrivateWalStoreMarkedAsOurs) {
    ModelContainer container = PersistenceController::makeContainer(store);
    struct stat info {};
    ASSERT_EQ(::stat(store.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(store.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(rawText(store, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(rawText(store, "PRAGMA application_id"), std::to_string(ModelContainer::kApplicationID));
    EXPECT_EQ(rawText(store, "PRAGMA user_version"), "1000000");
    EXPECT_EQ(PersistenceController::schema().entities.size(), 4u);
}

TEST_F(ModelContainerFileTest, TwoContainersOnOneFileSeeEachOthersSaves) {
    ModelContainer first = PersistenceController::makeContainer(store);
    ModelContainer second = PersistenceController::makeContainer(store);
    ModelContext a(first);
    ModelContext b(second);
    a.insert(organization("from a"));
    a.save();
    auto seen = b.fetch<JamfOrganization>();
    ASSERT_EQ(names(seen), std::vector<std::string>{"from a"});
    seen[0]->setName("from b");
    b.save();
    EXPECT_EQ(names(a.fetch<JamfOrganization>()), std::vector<std::string>{"from b"});
}

TEST_F(ModelContainerFileTest, AFailedSaveKeepsEveryChangePendingAndWritesNothing) {
    ModelContainer container = PersistenceController::makeContainer(store, {.busyTimeout = 0ms});
    ModelContext context(container);
    auto kept = organization("kept");
    context.insert(kept);
    context.save();
    kept->setName("renamed");
    context.insert(organization("added"));

    // Another connection holds the write lock, as another process would.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(context.save(), PersistenceError);
    EXPECT_TRUE(context.hasChanges());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(names(ModelContext(container).fetch<JamfOrganization>()), std::vector<std::string>{"kept"});

    context.save();
    FetchDescriptor<JamfOrganization> byNameOrder{{}, {{JamfOrganization::Attribute::name}}};
    EXPECT_EQ(names(ModelContext(container).fetch(byNameOrder)), (std::vector<std::string>{"added", "renamed"}));
}

std::string fileBytes(const std::filesystem::path& file) {
    return velto::testing::TempDir::read(file);
}

TEST_F(ModelContainerFileTest, AStoreOfANewerVersionIsRefusedUntouched) {
    {
        ModelContainer container = PersistenceController::makeContainer(store);
        ModelContext context(container);
        context.insert(organization("acme"));
        context.save();
    }
    rawExecute(store, "PRAGMA user_version=1001000");
    const std::string before = fileBytes(store);
    try {
        PersistenceController::makeContainer(store);
        FAIL() << "a newer store was opened";
    } catch (const PersistenceError& error) {
        EXPECT_EQ(error.errorCase(), PersistenceError::Case::newerStore);
    }
    EXPECT_EQ(fileBytes(store), before);
}

TEST_F(ModelContainerFileTest, FilesThatAreNotOurStoresAreRefusedUntouched) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"text", [](const auto& file) { std::ofstream(file) << "not a database, but long enough to matter\n"; }},
        {"another program's database", [](const auto& file) { rawExecute(file, "CREATE TABLE notes (text TEXT)"); }},
        {"another application id", [](const auto& file) { rawExecute(file, "PRAGMA application_id=7"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = temp / (std::string(c.what) + ".store");
        c.make(file);
        const std::string before = fileBytes(file);
        try {
            PersistenceController::makeContainer(file);
            ADD_FAILURE() << "opened";
        } catch (const PersistenceError& error) {
            EXPECT_EQ(error.errorCase(), PersistenceError::Case::foreignStore);
        }
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

TEST_F(ModelContainerFileTest, TheExitingVariantStopsTheProgramWithTheReason) {
    velto::testing::TempDir::read(store);
    std::filesystem::create_directories(store.parent_path());
    std::ofstream(store) << "not a database, but long enough to matter\n";
    EXPECT_EXIT(PersistenceController::makeContainerOrExit(store), ::testing::ExitedWithCode(1),
                "Failed to create SwiftData ModelContainer: ");
}

}  // namespace
}  // namespace brevor
