#include "brevor/database/model_context.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <orlim/log.hpp>
#include <orlim/log_sink.hpp>
#include <testsupport/temp_dir.hpp>

#include "brevor/database/backup_schedule_record.hpp"
#include "brevor/database/cached_device.hpp"
#include "brevor/database/jamf_organization.hpp"
#include "brevor/database/persistence_controller.hpp"
#include "brevor/database/persistence_error.hpp"
#include "brevor/database/playbook_record.hpp"
#include "database/store_companions.hpp"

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

// Leaves `sql`'s changes in the write-ahead log, as a program that has the
// file open (or was killed) does.
void leaveInLog(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_TRUE(std::filesystem::exists(file.string() + "-wal"));
}

// A database and the rollback journal of a transaction cut short, as a
// program killed in the middle of a write leaves them.
void leaveHotJournal(const std::filesystem::path& file) {
    const auto scratch = file.string() + ".writing";
    rawExecute(scratch, "CREATE TABLE notes (text BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                        "FROM n WHERE i < 200) INSERT INTO notes SELECT randomblob(1000) FROM n");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
    // A cache of a few pages spills the changed pages into the file.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; UPDATE notes SET text = randomblob(1000)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    std::filesystem::copy_file(scratch, file);
    std::filesystem::copy_file(scratch + "-journal", file.string() + "-journal");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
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

    // Opens the store at `path`, saves one organisation, and gives the names
    // a new container then reads back.
    static std::vector<std::string> saveOneAndReadBack(const std::filesystem::path& path) {
        {
            ModelContainer container = PersistenceController::makeContainer(path);
            ModelContext context(container);
            context.insert(organization("kept"));
            context.save();
        }
        return names(ModelContext(PersistenceController::makeContainer(path)).fetch<JamfOrganization>());
    }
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

// A store just made keeps its tables and marks in its log until a
// checkpoint, and opens as ours in another container (or process).
TEST_F(ModelContainerFileTest, AYoungStoreWhoseMarksAreInItsLogAloneOpens) {
    ModelContainer first = PersistenceController::makeContainer(store);
    ModelContext context(first);
    context.insert(organization("young"));
    context.save();
    // The file alone, read as SQLite reads it without a lock or the log.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(("file:" + store.string() + "?immutable=1").c_str(), &db,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(statement, 0), 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);

    ModelContainer second = PersistenceController::makeContainer(store);
    EXPECT_EQ(names(ModelContext(second).fetch<JamfOrganization>()), std::vector<std::string>{"young"});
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
        // Our close would checkpoint the log into the file, our open roll
        // the journal back: both are another program's to do.
        {"another program's database with changes in its log",
         [](const auto& file) {
             rawExecute(file, "PRAGMA journal_mode=WAL; CREATE TABLE notes (text TEXT)");
             leaveInLog(file, "INSERT INTO notes VALUES ('only in the log')");
         }},
        {"another program's database whose tables are in its log alone",
         [](const auto& file) { leaveInLog(file, "PRAGMA journal_mode=WAL; CREATE TABLE notes (text TEXT)"); }},
        {"another program's database with a hot journal", [](const auto& file) { leaveHotJournal(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = temp / (std::string(c.what) + ".store");
        c.make(file);
        const std::string before = fileBytes(file);
        std::map<std::string, std::string> companionsBefore;
        for (const char* companion : {"-wal", "-journal"}) {
            companionsBefore[companion] = fileBytes(file.string() + companion);
        }
        try {
            PersistenceController::makeContainer(file);
            ADD_FAILURE() << "opened";
        } catch (const PersistenceError& error) {
            EXPECT_EQ(error.errorCase(), PersistenceError::Case::foreignStore);
        }
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_TRUE(std::filesystem::exists(file));
        for (const auto& [companion, bytes] : companionsBefore) {
            EXPECT_TRUE(fileBytes(file.string() + companion) == bytes) << companion << " changed";
        }
    }
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = fileBytes(entry.path());
    }
    return contents;
}

// Overwrites `size` bytes of the file at `offset`, as a write cut short does.
void overwrite(const std::filesystem::path& file, std::size_t offset, std::size_t size) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(offset));
    stream << std::string(size, '\x5A');
}

// Files the read that cannot write does not settle (the main file looks
// empty or cannot be read) are refused with nothing written to them and
// nothing left beside them.
TEST_F(ModelContainerFileTest, AnUnsettledFileThatIsRefusedIsLeftExactlyAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        PersistenceError::Case refusedAs;
    };
    const std::vector<Case> cases{
        {"a truncated copy of a store",
         [this](const auto& file) {
             {
                 ModelContainer container = PersistenceController::makeContainer(store);
                 ModelContext context(container);
                 for (int i = 0; i < 100; ++i) context.insert(organization("organisation " + std::to_string(i)));
                 context.save();
             }
             std::ofstream(file, std::ios::binary) << fileBytes(store).substr(0, 8192);
         },
         PersistenceError::Case::cannotOpen},
        {"another program's young database whose tables are in its log",
         [](const auto& file) { leaveInLog(file, "PRAGMA journal_mode=WAL; CREATE TABLE notes (text TEXT)"); },
         PersistenceError::Case::foreignStore},
        {"another program's young database whose log has no shared memory",
         [](const auto& file) {
             leaveInLog(file, "PRAGMA journal_mode=WAL; CREATE TABLE notes (text TEXT)");
             std::filesystem::remove(file.string() + "-shm");
         },
         PersistenceError::Case::foreignStore},
        {"another program's database that looks empty beside a hot journal",
         [](const auto& file) {
             rawExecute(file, "PRAGMA user_version=0");
             const auto other = file.parent_path() / "other.store";
             leaveHotJournal(other);
             std::filesystem::copy_file(other.string() + "-journal", file.string() + "-journal");
         },
         PersistenceError::Case::cannotOpen},
        {"another program's database with a hot journal and a torn first page",
         [](const auto& file) {
             leaveHotJournal(file);
             overwrite(file, 2048, 2048);
         },
         PersistenceError::Case::cannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = temp / c.what;
        std::filesystem::create_directories(folder);
        const auto file = folder / "default.store";
        c.make(file);
        const auto before = folderContents(folder);
        try {
            PersistenceController::makeContainer(file);
            ADD_FAILURE() << "opened";
        } catch (const PersistenceError& error) {
            EXPECT_EQ(error.errorCase(), c.refusedAs) << error.what();
        }
        const auto after = folderContents(folder);
        for (const auto& [name, bytes] : after) {
            EXPECT_TRUE(before.contains(name)) << name << " was left beside it";
            EXPECT_TRUE(!before.contains(name) || before.at(name) == bytes) << name << " changed";
        }
        for (const auto& [name, bytes] : before) EXPECT_TRUE(after.contains(name)) << name << " went";
    }
}

// A written journal header: SQLite's magic, no pages, a database of no pages
// when it began, 512-byte sectors, 4096-byte pages.
void writeJournalOfNoPages(const std::filesystem::path& journal) {
    std::string header("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    header += std::string(8, '\0') + std::string(4, '\0') + std::string("\0\0\x02\0\0\0\x10\0", 8);
    header.resize(512, '\0');
    std::ofstream(journal, std::ios::binary) << header;
}

// A store being made, or one whose making was cut short, may have beside it
// the journal of its first page, which holds nothing to restore.
TEST_F(ModelContainerFileTest, AFileThatLooksEmptyBesideAJournalOfNoPagesIsTaken) {
    std::filesystem::create_directories(store.parent_path());
    rawExecute(store, "PRAGMA user_version=0");
    writeJournalOfNoPages(store.string() + "-journal");
    EXPECT_EQ(saveOneAndReadBack(store), std::vector<std::string>{"kept"});
    EXPECT_FALSE(std::filesystem::exists(store.string() + "-journal"));
}

// The journal is read without a lock, so another opener's set-up may delete
// it between the look that finds it and the read: gone, it restores nothing.
TEST_F(ModelContainerFileTest, OnlyAJournalThatIsThereAndBeganOnPagesMayRestoreThem) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& file)> make;
        bool mayRestore;
    };
    const std::vector<Case> cases{
        {"no journal", [](const auto&) {}, false},
        {"a journal begun on no pages", [](const auto& file) { writeJournalOfNoPages(file.string() + "-journal"); },
         false},
        {"the journal of a write cut short", [](const auto& file) { leaveHotJournal(file); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = temp / c.what / "default.store";
        std::filesystem::create_directories(file.parent_path());
        c.make(file);
        EXPECT_EQ(detail::journalMayRestorePages(file.string() + "-journal"), c.mayRestore);
    }
}

// A home, data folder or parent that is a link (a moved home, data on
// another disk) is an ordinary set-up.
TEST_F(ModelContainerFileTest, AStoreBelowLinkedFoldersIsKept) {
    std::filesystem::create_directories(temp / "disk/data");
    std::filesystem::create_directory_symlink(temp / "disk", temp / "home");
    std::filesystem::create_directory_symlink(temp / "disk/data", temp / "data-link");
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> cases{
        {temp / "home/data/Velto/default.store", temp / "disk/data/Velto/default.store"},
        {temp / "data-link/Other/default.store", temp / "disk/data/Other/default.store"},
    };
    for (const auto& [linked, real] : cases) {
        SCOPED_TRACE(linked.string());
        EXPECT_EQ(saveOneAndReadBack(linked), std::vector<std::string>{"kept"});
        struct stat info {};
        ASSERT_EQ(::lstat(real.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "home"));
}

TEST_F(ModelContainerFileTest, ALinkWhereTheStoreOrItsLogShouldBeIsRefusedAndSaysSo) {
    for (const char* companion : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        const auto folder = temp / ("folder" + std::string(companion));
        const auto file = folder / "default.store";
        const auto target = temp.write("target" + std::string(companion), "someone else's");
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(target, file.string() + companion);
        try {
            PersistenceController::makeContainer(file);
            ADD_FAILURE() << "opened";
        } catch (const PersistenceError& error) {
            EXPECT_NE(std::string(error.what()).find(file.string() + companion + " is a symbolic link"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(fileBytes(target), "someone else's");
        EXPECT_TRUE(std::filesystem::is_symlink(file.string() + companion));
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(file)), *companion == '\0');
    }
}

// Runs `body` in a child process and returns what it wrote to the pipe it
// is given, or "no answer within a minute" (the child is then killed), so a
// call that hangs fails the test rather than the suite.
std::string inBoundedChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string said;
        try {
            said = body();
        } catch (const std::exception& error) {
            said = error.what();
        }
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended ? said : "no answer within a minute";
}

// SQLite reads a journal beside an existing store before anything else: a
// FIFO there would block the open for ever, a link or a folder fail it with
// a text that names nothing.
TEST_F(ModelContainerFileTest, AJournalThatIsNotARegularFileIsRefusedAndSaysSo) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* said;
    };
    const auto target = temp.write("target", "someone else's");
    const std::vector<Case> cases{
        {"a FIFO", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, " is not a regular file"},
        {"a link", [&](const auto& at) { std::filesystem::create_symlink(target, at); }, " is a symbolic link"},
        {"a folder", [](const auto& at) { std::filesystem::create_directory(at); }, " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = temp / c.what / "default.store";
        {
            ModelContainer container = PersistenceController::makeContainer(file);
            ModelContext context(container);
            context.insert(organization("acme"));
            context.save();
        }
        const std::filesystem::path journal = file.string() + "-journal";
        c.make(journal);
        const std::string said = inBoundedChild([&] {
            PersistenceController::makeContainer(file);
            return std::string("opened");
        });
        EXPECT_EQ(said, "The store " + file.string() + " cannot be opened: " + journal.string() + c.said);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(journal)));
        std::filesystem::remove(journal);
        EXPECT_EQ(names(ModelContext(PersistenceController::makeContainer(file)).fetch<JamfOrganization>()),
                  std::vector<std::string>{"acme"});
    }
    EXPECT_EQ(fileBytes(target), "someone else's");
}

// Another opener may hold a new file by the time its set-up fails, so it
// stays, unmarked and private, and the next open sets it up.
TEST_F(ModelContainerFileTest, ANewStoreWhoseSetUpFailsIsLeftForTheNextOpenToSetUp) {
    // Two tables of one name: the store's set-up fails after the file is made.
    const ModelSchema twice{{1, 0, 0}, {&JamfOrganization::entityDescription(), &JamfOrganization::entityDescription()}};
    EXPECT_THROW(ModelContainer(twice, store), PersistenceError);
    struct stat info {};
    ASSERT_EQ(::lstat(store.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(rawText(store, "SELECT count(*) FROM sqlite_schema"), "0");
    EXPECT_EQ(rawText(store, "PRAGMA application_id"), "0");
    EXPECT_EQ(saveOneAndReadBack(store), std::vector<std::string>{"kept"});
    EXPECT_EQ(rawText(store, "PRAGMA integrity_check"), "ok");
}

TEST_F(ModelContainerFileTest, AnEmptyFileAndAFolderThatWereThereAreNarrowed) {
    struct Case {
        const char* what;
        mode_t folderBefore;
        mode_t folderAfter;
    };
    const std::vector<Case> cases{
        {"a folder open to all", 0755, 0700},
        {"a folder the group may write", 0770, 0700},
        {"a shared folder like tmp", 01777, 01777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = temp / c.what;
        const auto file = temp.write(std::string(c.what) + "/default.store", "");
        ASSERT_EQ(::chmod(folder.c_str(), c.folderBefore), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ModelContainer container = PersistenceController::makeContainer(file);
        ModelContext context(container);
        context.insert(organization("acme"));
        context.save();
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.folderAfter);
        for (const char* name : {"", "-wal", "-shm"}) {
            ASSERT_EQ(::stat((file.string() + name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        }
    }
}

// Opens `store` in a child process that file modes bind, as root too (it
// becomes nobody there first), and returns what the open threw, or "opened".
std::string openWhereModesBind(const std::filesystem::path& store) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string said = "opened";
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            said = "cannot become nobody";
        } else {
            try {
                PersistenceController::makeContainer(store);
            } catch (const std::exception& error) {
                said = error.what();
            }
        }
        (void)!::write(fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

TEST_F(ModelContainerFileTest, AStoreThatCannotBeWrittenSaysSoAndLeavesNoLogBehind) {
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
    };
    const std::vector<Case> cases{
        {"a read-only store", 0700, 0400},
        {"a store in a folder that cannot be written", 0500, 0600},
    };
    // The child may pass through the temporary folder; as root it becomes
    // nobody, so the store and its folder are given to nobody.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = temp / c.what;
        const auto file = folder / "default.store";
        {
            ModelContainer container = PersistenceController::makeContainer(file);
            ModelContext context(container);
            context.insert(organization("acme"));
            context.save();
        }
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        const std::string before = fileBytes(file);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string said = openWhereModesBind(file);
        EXPECT_NE(said.find("The store " + file.string() + " cannot be written"), std::string::npos) << said;
        EXPECT_EQ(std::filesystem::exists(file.string() + "-wal"), false);
        EXPECT_EQ(std::filesystem::exists(file.string() + "-shm"), false);
        EXPECT_EQ(fileBytes(file), before);
        ::chmod(folder.c_str(), 0700);
    }
}

// The lines a child process writes to a pipe.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    // The next `count` lines, fewer when the pipe ends or a minute passes.
    std::vector<std::string> next(std::size_t count) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            for (std::size_t end; lines.size() < count && (end = m_partial.find('\n')) != std::string::npos;) {
                lines.push_back(m_partial.substr(0, end));
                m_partial.erase(0, end + 1);
            }
            if (lines.size() == count) return lines;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return lines;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) return lines;
            m_partial.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_partial;
};

// Runs `body` in a child process that ends with status 0 when it returns,
// 1 when it throws; never back into the test program.
pid_t inChildProcess(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    int status = 0;
    try {
        body();
    } catch (...) {
        status = 1;
    }
    ::_exit(status);
}

// Another process (the app, the command-line tool, a tool-server host) may
// open the same existing store, use it and end while this one writes; a
// save that returned is in the store even when the writer is then killed.
TEST_F(ModelContainerFileTest, EverySaveThatReturnedOutlivesAnotherProcessOnTheStoreAndAKill) {
    {
        ModelContainer container = PersistenceController::makeContainer(store);
        ModelContext context(container);
        context.insert(organization("made before"));
        context.save();
    }
    int reports[2];
    int go[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(go), 0);
    constexpr int kSavesEachSide = 5;
    const pid_t writer = inChildProcess([&] {
        ::close(reports[0]);
        ::close(go[1]);
        ModelContainer container = PersistenceController::makeContainer(store);
        // A second container of this process opens the file and goes again.
        ModelContext(PersistenceController::makeContainer(store)).fetch<JamfOrganization>();
        ModelContext context(container);
        auto saveAndReport = [&](int i) {
            const std::string name = "saved " + std::to_string(i);
            context.insert(organization(name));
            context.save();
            const std::string line = name + "\n";
            if (::write(reports[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw 1;
        };
        char byte = 0;
        for (int i = 0; i < kSavesEachSide; ++i) saveAndReport(i);
        if (::read(go[0], &byte, 1) != 1) throw 1;
        for (int i = kSavesEachSide; i < 2 * kSavesEachSide; ++i) saveAndReport(i);
        (void)!::read(go[0], &byte, 1);  // until killed
    });
    ASSERT_GT(writer, 0);
    ::close(reports[1]);
    ::close(go[0]);
    LineReader reported(reports[0]);
    std::vector<std::string> returned = reported.next(kSavesEachSide);
    EXPECT_EQ(returned.size(), static_cast<std::size_t>(kSavesEachSide));

    const pid_t other = inChildProcess([&] {
        ModelContainer container = PersistenceController::makeContainer(store);
        ModelContext context(container);
        context.insert(organization("from the other process"));
        context.save();
    });
    int status = -1;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    for (std::string& line : reported.next(kSavesEachSide)) returned.push_back(std::move(line));
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ::close(reports[0]);
    ::close(go[1]);
    EXPECT_EQ(returned.size(), static_cast<std::size_t>(2 * kSavesEachSide));

    const std::vector<std::string> stored =
        names(ModelContext(PersistenceController::makeContainer(store)).fetch<JamfOrganization>());
    std::size_t lost = 0;
    for (const std::string& name : returned) {
        if (std::find(stored.begin(), stored.end(), name) == stored.end()) ++lost;
    }
    EXPECT_EQ(lost, 0u) << lost << " of " << returned.size() << " returned saves are missing";
    EXPECT_NE(std::find(stored.begin(), stored.end(), "from the other process"), stored.end());
    EXPECT_EQ(rawText(store, "PRAGMA integrity_check"), "ok");
}

// What the first openers of new stores saw: the saves that returned, by
// store, and the text of every open or save that failed.
struct FirstOpens {
    std::map<std::filesystem::path, std::vector<std::string>> returned;
    std::vector<std::string> failures;

    void expectEveryOpenAndSaveKept() const {
        std::size_t saves = 0;
        std::size_t lost = 0;
        std::vector<std::string> damaged;
        for (const auto& [file, saved] : returned) {
            const std::vector<std::string> stored =
                names(ModelContext(PersistenceController::makeContainer(file)).fetch<JamfOrganization>());
            for (const std::string& name : saved) {
                ++saves;
                if (std::find(stored.begin(), stored.end(), name) == stored.end()) ++lost;
            }
            if (rawText(file, "PRAGMA integrity_check") != "ok") damaged.push_back(file.string());
        }
        EXPECT_TRUE(failures.empty()) << failures.size() << " opens or saves failed, the first: " << failures[0];
        EXPECT_EQ(lost, 0u) << lost << " of " << saves << " returned saves are missing";
        EXPECT_TRUE(damaged.empty()) << damaged.size() << " stores are damaged, the first: " << damaged[0];
    }
};

// Opens the store at `file`, saves `saves` records one by one and calls
// `said` with each name once its save has returned, or with "failed: " and
// the reason.
void openAndSave(const std::filesystem::path& file, const std::string& opener, int saves,
                 const std::function<void(const std::string&)>& said) {
    try {
        ModelContainer container = PersistenceController::makeContainer(file);
        ModelContext context(container);
        for (int i = 0; i < saves; ++i) {
            const std::string name = opener + " save " + std::to_string(i);
            context.insert(organization(name));
            context.save();
            said(name);
        }
    } catch (const std::exception& error) {
        said(std::string("failed: ") + error.what());
    }
}

// Programs started together (an app and a tool-server host, say) may all
// open a store that is not there yet at the same moment; one of them makes
// the file, and all of them open it and keep what they save.
TEST_F(ModelContainerFileTest, ProcessesOpeningANewStoreAtOnceAllOpenItAndKeepEverySave) {
    constexpr int kStores = 40;
    constexpr int kProcesses = 4;
    constexpr int kSaves = 3;
    FirstOpens opens;
    for (int n = 0; n < kStores; ++n) {
        const auto file = temp / "new" / ("default " + std::to_string(n) + ".store");
        int reports[2];
        int start[2];
        ASSERT_EQ(::pipe(reports), 0);
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            children.push_back(inChildProcess([&] {
                ::close(reports[0]);
                ::close(start[1]);
                char byte = 0;
                // Ends for every child at once when the parent closes its end.
                (void)!::read(start[0], &byte, 1);
                openAndSave(file, "process " + std::to_string(p), kSaves, [&](const std::string& text) {
                    const std::string line = text + "\n";
                    if (::write(reports[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw 1;
                });
            }));
        }
        ::close(reports[1]);
        ::close(start[0]);
        ::close(start[1]);
        LineReader reported(reports[0]);
        for (std::string& line : reported.next(std::numeric_limits<std::size_t>::max())) {
            if (line.starts_with("failed: ")) {
                opens.failures.push_back(std::move(line));
            } else {
                opens.returned[file].push_back(std::move(line));
            }
        }
        ::close(reports[0]);
        for (const pid_t child : children) {
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) opens.failures.push_back("a process did not end well");
        }
    }
    opens.expectEveryOpenAndSaveKept();
}

TEST_F(ModelContainerFileTest, TwoContainersOfOneProcessOpeningANewStoreAtOnceBothOpenItAndKeepEverySave) {
    constexpr int kStores = 150;
    constexpr int kSaves = 5;
    FirstOpens opens;
    std::mutex mutex;
    for (int n = 0; n < kStores; ++n) {
        const auto file = temp / "new" / ("default " + std::to_string(n) + ".store");
        std::latch start(2);
        auto open = [&](int opener) {
            start.arrive_and_wait();
            openAndSave(file, "container " + std::to_string(opener), kSaves, [&](const std::string& text) {
                const std::lock_guard lock(mutex);
                if (text.starts_with("failed: ")) {
                    opens.failures.push_back(text);
                } else {
                    opens.returned[file].push_back(text);
                }
            });
        };
        std::thread first(open, 0);
        std::thread second(open, 1);
        first.join();
        second.join();
    }
    opens.expectEveryOpenAndSaveKept();
}


// Hides /proc from this process (a child), as a container or a chroot
// without it does; false where the system does not let it.
bool hideProcFileSystem() {
    if (::geteuid() != 0) {
        // A user namespace of our own, this user mapped to itself.
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0 && !std::filesystem::exists("/proc/self");
}

constexpr unsigned kFchmodat2 = 452;

// Whether the kernel has fchmodat2 (Linux 6.6) and lets us call it; asked
// with flags it refuses.
bool kernelHasFchmodat2() {
    return ::syscall(kFchmodat2, AT_FDCWD, "", 0, ~0u) != 0 && errno == EINVAL;
}

// Has fchmodat2 fail in this process (a child) as on a kernel before 6.6.
bool withoutFchmodat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFchmodat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// What the store says in the log, gathered in a child process.
class PersistenceLines final : public orlim::LogSink {
public:
    void write(const orlim::LogEvent& event) override {
        if (event.category == "persistence") lines += "\n" + event.message;
    }
    std::string lines;
};

// A store found open to other users is narrowed to its owner, also where
// /proc is not mounted, without dropping the locks another connection of the
// process holds on it; where it cannot be narrowed, the log says so.
TEST_F(ModelContainerFileTest, AStoreOpenToOthersIsNarrowedWithoutProcAndKeepsItsLocks) {
    {
        ModelContainer container = PersistenceController::makeContainer(store);
        ModelContext context(container);
        context.insert(organization("acme"));
        context.save();
    }
    const std::string real = std::filesystem::canonical(store).string();
    const std::vector<std::string> files{real, real + "-wal", real + "-shm"};
    struct Case {
        const char* what;
        bool withFchmodat2;
    };
    for (const Case c : {Case{"a kernel with fchmodat2", true}, Case{"a kernel without it", false}}) {
        SCOPED_TRACE(c.what);
        if (c.withFchmodat2 && !kernelHasFchmodat2()) continue;
        const std::string said = inBoundedChild([&]() -> std::string {
            if (!hideProcFileSystem()) return "cannot hide /proc";
            if (!c.withFchmodat2 && !withoutFchmodat2()) return "cannot hide fchmodat2";
            // Another process, started before this one opens the store: a
            // fork would share this one's record of the locks it holds.
            int go[2];
            if (::pipe(go) != 0) return "no pipe";
            const pid_t other = inChildProcess([&] {
                ::close(go[1]);  // so that it ends should this process end first
                char byte = 0;
                if (::read(go[0], &byte, 1) != 1) throw 1;
                ModelContext(PersistenceController::makeContainer(store)).fetch<JamfOrganization>();
            });
            ::close(go[0]);
            auto log = std::make_shared<PersistenceLines>();
            orlim::Log::shared().setMinimumLevel(orlim::LogLevel::debug);
            orlim::Log::shared().addSink(log);
            // The first container holds the log and shared memory open.
            ModelContainer first = PersistenceController::makeContainer(store);
            ModelContext(first).fetch<JamfOrganization>();
            for (const auto& file : files) ::chmod(file.c_str(), 0644);
            ModelContext(PersistenceController::makeContainer(store)).fetch<JamfOrganization>();
            std::string modes;
            for (const auto& file : files) {
                struct stat info {};
                ::stat(file.c_str(), &info);
                char mode[8];
                std::snprintf(mode, sizeof mode, " %o", info.st_mode & 0777);
                modes += mode;
            }
            // With the first container's locks in place, the other process
            // neither checkpoints nor deletes the log when it ends.
            (void)!::write(go[1], "g", 1);
            int status = -1;
            ::waitpid(other, &status, 0);
            const bool logKept = std::filesystem::exists(real + "-wal");
            return "modes" + modes + (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ", other process ran" : "") +
                   (logKept ? ", log kept" : ", log gone") + log->lines;
        });
        if (said.starts_with("cannot hide")) GTEST_SKIP() << said;
        std::string expected = "modes 600 600 600, other process ran, log kept";
        if (!c.withFchmodat2) {
            expected = "modes 644 644 644, other process ran, log kept";
            for (const auto& file : files) {
                expected += "\nThe store's file " + file +
                            " stays open to other users (mode 0644): its mode cannot be changed without /proc here";
            }
        }
        EXPECT_EQ(said, expected);
    }
    EXPECT_EQ(names(ModelContext(PersistenceController::makeContainer(store)).fetch<JamfOrganization>()),
              std::vector<std::string>{"acme"});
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
