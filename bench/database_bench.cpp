// The local database against bare SQLite in the same run: storing one
// organisation's cached devices in one save against one transaction with one
// prepared INSERT (same table, same pragmas), and reading them back sorted by
// name against a bare SELECT sorted by the same collation keys.
//
//   database_bench [--devices N] [--runs R] [--root FOLDER]
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <orlim/text.hpp>
#include <orlim/user_locale.hpp>
#include <orlim/uuid.hpp>

#include "bench_support.hpp"
#include "bench_verdicts.hpp"
#include "brevor/database/cached_device.hpp"
#include "brevor/database/device_cache.hpp"
#include "brevor/database/model_context.hpp"
#include "brevor/database/persistence_controller.hpp"

namespace {

using namespace velto::bench;
using brevor::Device;

const char* kTable =
    "CREATE TABLE \"CachedDevice\" (\"cacheKey\" TEXT NOT NULL UNIQUE, \"orgID\" TEXT NOT NULL, \"deviceID\" TEXT "
    "NOT NULL, \"name\" TEXT NOT NULL, \"serialNumber\" TEXT, \"make\" TEXT, \"model\" TEXT, \"osVersion\" TEXT, "
    "\"lastIpAddress\" TEXT, \"lastContactTime\" INTEGER, \"reportDate\" INTEGER, \"platform\" TEXT, \"assetTag\" "
    "TEXT, \"cachedAt\" INTEGER NOT NULL)";

std::vector<Device> makeDevices(int count) {
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    std::vector<Device> devices;
    devices.reserve(order.size());
    // One timestamp is shared by all devices, so both time columns hold the same value in every
    // row.
    const orlim::SysTime when = std::chrono::system_clock::now();
    for (int i : order) {
        Device device;
        device.id = std::to_string(i);
        // Each optional group is set here, so the bare store can dereference general, hardware and
        // operatingSystem without a check.
        device.general = Device::General{};
        device.general->name = (i % 2 ? "Mac " : "mac ") + std::to_string(i);
        device.general->lastIpAddress = "10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        device.general->platform = "Mac";
        device.general->assetTag = "A-" + std::to_string(i);
        device.general->reportDate = when;
        device.general->lastContactTime = when;
        device.hardware = Device::Hardware{};
        device.hardware->make = "Apple";
        device.hardware->model = "MacBook Pro";
        device.hardware->serialNumber = "C02" + std::to_string(1000000 + i);
        device.operatingSystem = Device::OperatingSystem{};
        device.operatingSystem->version = "15.1";
        devices.push_back(std::move(device));
    }
    return devices;
}

// SQLITE_ROW and SQLITE_DONE count as success, so step results can be passed here too. Any other
// code prints the step's label and SQLite's message, then ends the process with status 1.
void check(int rc, sqlite3* db, const char* step) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", step, sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3* openBare(const std::filesystem::path& file, bool create) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    check(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db, "synchronous");
    if (create) check(sqlite3_exec(db, kTable, nullptr, nullptr, nullptr), db, "create");
    return db;
}

// A missing value becomes SQL NULL. SQLITE_TRANSIENT has SQLite copy the bytes at bind time, so
// the string may change or go before the step.
void bindOptionalText(sqlite3_stmt* s, int index, const std::optional<std::string>& text) {
    if (text) {
        sqlite3_bind_text(s, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(s, index);
    }
}

// Times are stored as signed 64-bit nanoseconds since the epoch; columnTime turns them back with
// the same unit.
void bindOptionalTime(sqlite3_stmt* s, int index, const std::optional<orlim::SysTime>& time) {
    if (time) {
        sqlite3_bind_int64(s, index, std::chrono::duration_cast<std::chrono::nanoseconds>(time->time_since_epoch()).count());
    } else {
        sqlite3_bind_null(s, index);
    }
}

// Timing starts after the open and the table's creation, so the figure covers the insert
// transaction through its commit but not opening or closing.
double bareStore(const std::filesystem::path& file, const std::vector<Device>& devices, const orlim::Uuid& org) {
    sqlite3* db = openBare(file, true);
    const auto start = Clock::now();
    const std::string orgText = org.string();
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // IMMEDIATE takes the write lock at once. All rows then go into this single transaction, so
    // there is one commit for the whole set.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    // The positional VALUES list relies on kTable's column order: parameter 1 is cacheKey and
    // parameter 14 is cachedAt.
    check(sqlite3_prepare_v2(db, "INSERT INTO \"CachedDevice\" VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                             nullptr),
          db, "prepare");
    for (const Device& d : devices) {
        // The key joins the organisation and device id, e.g. "<org>_42". The table's UNIQUE
        // constraint makes a duplicate id fail the insert and exit.
        const std::string key = orgText + "_" + d.id;
        const std::string name = d.displayName();
        sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        // SQLITE_STATIC is enough here because orgText outlives every step and the finalize.
        sqlite3_bind_text(insert, 2, orgText.data(), static_cast<int>(orgText.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, d.id.data(), static_cast<int>(d.id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        bindOptionalText(insert, 5, d.hardware->serialNumber);
        bindOptionalText(insert, 6, d.hardware->make);
        bindOptionalText(insert, 7, d.hardware->model);
        bindOptionalText(insert, 8, d.operatingSystem->version);
        bindOptionalText(insert, 9, d.general->lastIpAddress);
        bindOptionalTime(insert, 10, d.general->lastContactTime);
        bindOptionalTime(insert, 11, d.general->reportDate);
        bindOptionalText(insert, 12, d.general->platform);
        bindOptionalText(insert, 13, d.general->assetTag);
        // Every row gets the same cachedAt, taken once before the loop.
        sqlite3_bind_int64(insert, 14, now);
        check(sqlite3_step(insert), db, "insert");
        // The reset makes the statement ready to step again. The old bindings stay, but all 14 are
        // overwritten on the next pass.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double ms = millisecondsSince(start);
    sqlite3_close(db);
    return ms;
}

// A NULL column gives nullopt. Otherwise the length comes from sqlite3_column_bytes, called after
// the text, so the copy does not stop at an embedded zero byte.
std::optional<std::string> columnText(sqlite3_stmt* s, int index) {
    if (sqlite3_column_type(s, index) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, index)),
                       static_cast<std::size_t>(sqlite3_column_bytes(s, index)));
}

std::optional<orlim::SysTime> columnTime(sqlite3_stmt* s, int index) {
    if (sqlite3_column_type(s, index) == SQLITE_NULL) return std::nullopt;
    return orlim::SysTime(std::chrono::nanoseconds(sqlite3_column_int64(s, index)));
}

// The same result as the cache's read: Devices by name in the Finder's order.
double bareRead(const std::filesystem::path& file, const orlim::Uuid& org, std::size_t expected) {
    // The table already exists from bareStore, so it is not created again.
    sqlite3* db = openBare(file, false);
    const auto start = Clock::now();
    sqlite3_stmt* select = nullptr;
    // There is no ORDER BY. Sorting happens below on the collation keys the cache's read uses, so
    // both sides get the same order.
    check(sqlite3_prepare_v2(db,
                             "SELECT deviceID, name, serialNumber, make, model, osVersion, lastIpAddress, "
                             "lastContactTime, reportDate, platform, assetTag FROM \"CachedDevice\" WHERE orgID = ?",
                             -1, &select, nullptr),
          db, "prepare");
    const std::string orgText = org.string();
    sqlite3_bind_text(select, 1, orgText.data(), static_cast<int>(orgText.size()), SQLITE_STATIC);
    std::vector<Device> rows;
    std::vector<std::string> keys;
    // The locale is read once, outside the row loop.
    const std::string locale = orlim::userLocale();
    while (sqlite3_step(select) == SQLITE_ROW) {
        Device d;
        // deviceID and name are NOT NULL in the schema, so these optionals are dereferenced
        // directly.
        d.id = *columnText(select, 0);
        d.general = Device::General{};
        d.general->name = *columnText(select, 1);
        d.hardware = Device::Hardware{};
        d.hardware->serialNumber = columnText(select, 2);
        d.hardware->make = columnText(select, 3);
        d.hardware->model = columnText(select, 4);
        d.operatingSystem = Device::OperatingSystem{};
        d.operatingSystem->version = columnText(select, 5);
        d.general->lastIpAddress = columnText(select, 6);
        d.general->lastContactTime = columnTime(select, 7);
        d.general->reportDate = columnTime(select, 8);
        d.general->platform = columnText(select, 9);
        d.general->assetTag = columnText(select, 10);
        // keys[i] belongs to rows[i]; the two vectors grow together.
        keys.push_back(orlim::localizedStandardCaseInsensitiveSortKey(d.general->name, locale));
        rows.push_back(std::move(d));
    }
    sqlite3_finalize(select);
    // This sorts indices rather than Devices, so each Device is moved only once. The stable sort
    // keeps the read order for equal keys.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Device> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    // The clock stops before the close and the row-count check, which are not timed.
    const double ms = millisecondsSince(start);
    sqlite3_close(db);
    if (sorted.size() != expected) {
        std::fprintf(stderr, "bare read found %zu rows, expected %zu\n", sorted.size(), expected);
        std::exit(1);
    }
    return ms;
}

// Both fields start huge so that the first std::min in main replaces them.
struct Timings {
    double store = 1e300;
    double read = 1e300;
};

// Storing happens in its own scope, so that container and context are gone before reading. The
// read therefore goes through a fresh container on the same file, and neither timing includes
// building a container.
Timings oursOnce(const std::filesystem::path& file, const std::vector<Device>& devices, const orlim::Uuid& org) {
    Timings t;
    {
        brevor::ModelContainer container = brevor::PersistenceController::makeContainer(file);
        brevor::ModelContext context(container);
        const auto start = Clock::now();
        brevor::DeviceCache(context).store(devices, org);
        t.store = millisecondsSince(start);
    }
    brevor::ModelContainer container = brevor::PersistenceController::makeContainer(file);
    brevor::ModelContext context(container);
    const auto start = Clock::now();
    const std::vector<Device> read = brevor::DeviceCache(context).cachedDevices(org);
    t.read = millisecondsSince(start);
    // Only the count is checked, not the contents or the order.
    if (read.size() != devices.size()) {
        std::fprintf(stderr, "the cache returned %zu devices, expected %zu\n", read.size(), devices.size());
        std::exit(1);
    }
    return t;
}

// The ratio compares ours to bare, and the target is met at or below it. For example, 150 ms
// against 100 ms gives 1.50x, which meets a 1.5 target. With 100000 devices that is 150 * 1000 /
// 100000 = 1.50 us per device.
void report(Verdicts& verdict, const char* what, double ours, double baseline, double target, int count) {
    const double ratio = ours / baseline;
    const bool met = ratio <= target;
    std::printf("%-34s %9.1f ms (%5.2f us/device)   bare SQLite %9.1f ms   %.2fx (target <= %.2fx) %s\n", what,
                ours, ours * 1000.0 / count, baseline, ratio, target, verdict(met));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 100000;
    int runs = 3;
    // The default folder is unique per process because it carries the pid.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("database_bench." + std::to_string(::getpid()));
    // Values are parsed with atoi, so a non-numeric value becomes 0. A parse failure ends the run
    // with status 2.
    if (!readOptions(argc, argv,
                     {{"--devices", true, [&](const char* v) { count = std::atoi(v); }},
                      {"--runs", true, [&](const char* v) { runs = std::atoi(v); }},
                      {"--root", true, [&](const char* v) { root = v; }}},
                     "usage: database_bench [--devices N] [--runs R] [--root FOLDER]")) {
        return 2;
    }
    warnIfUnoptimised();
    std::filesystem::create_directories(root);
    // The devices and the organisation are made once and shared by every run and by both sides, so
    // each store writes identical data.
    const std::vector<Device> devices = makeDevices(count);
    const orlim::Uuid org = orlim::Uuid::random();
    std::printf("database_bench: %d cached devices of one organisation, best of %d runs, in %s\n", count, runs,
                root.c_str());

    Timings ours;
    Timings bare;
    // In every run, ours runs first and then bare, each on its own new file.
    for (int run = 0; run < runs; ++run) {
        const auto oursFile = root / ("ours-" + std::to_string(run) + ".store");
        const auto bareFile = root / ("bare-" + std::to_string(run) + ".store");
        const Timings o = oursOnce(oursFile, devices, org);
        const double bs = bareStore(bareFile, devices, org);
        const double br = bareRead(bareFile, org, devices.size());
        // Each figure keeps its own minimum, so the best store and the best read may come from
        // different runs.
        ours.store = std::min(ours.store, o.store);
        ours.read = std::min(ours.read, o.read);
        bare.store = std::min(bare.store, bs);
        bare.read = std::min(bare.read, br);
    }
    Verdicts verdict;
    report(verdict, "store in one save", ours.store, bare.store, 1.5, count);
    report(verdict, "read back sorted by name", ours.read, bare.read, 2.0, count);
    std::printf("peak memory %.0f MB\n", peakMegabytes());
    // Everything under root is deleted, including a folder given with --root.
    std::filesystem::remove_all(root);
    verdict.printSummary("database_bench");
    return 0;
}
