// Reading a backup of 50,000 computers, plain and sealed, next to floors
// measured in the same run:
//   listing   entries() of the section, first and second call, against
//             reading and decoding the index and sorting it on precomputed
//             collation keys (targets: first <= 2x the floor, second
//             <= 0.1x the first);
//   describe  describe() of a changed computer, with the previous backup's
//             index decoded on the first call (target: under 50 ms);
//   changes   changes() of a 1 MB computer record with 10 % of its fields
//             changed, against reading and parsing both versions and a
//             generic JSON diff (target: <= 3x).
//
//   reading_bench [--computers N] [--root FOLDER]
//
// Only the objects that are described or compared are stored; the index
// names the rest.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/file_io.hpp>
#include <orlim/text.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;
using orlim::Json;

// The locale given both to BackupReader::open and to the collation keys of the listing floor, so
// that both sides sort the same names by the same rules.
constexpr const char* kLocale = "en_US";
// Parsed by BackupFormat::dateFromBackupID into each manifest's start time; the backup written
// under kBackupID names this one as its parent.
constexpr const char* kParentID = "2025-03-01T100000Z";
// The backup that openReader opens and that every figure reads; its index lists the same computers
// as the parent's, in scrambled order.
constexpr const char* kBackupID = "2025-03-02T100000Z";

using velto::bench::millisecondsSince;

// Times each of `runs` calls of `work` and keeps the fastest, in milliseconds. The first call is
// timed like the rest. With zero runs it returns 1e300.
template <class F>
double best(int runs, F&& work) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        fastest = std::min(fastest, millisecondsSince(start));
    }
    return fastest;
}


// A 64-character hex object name that the store never holds: four 16-digit fields, the second of
// them n itself, so no two rows share a name. The buffer of 65 leaves room for the terminator.
std::string fakeName(std::size_t n) {
    char name[65];
    std::snprintf(name, sizeof name, "%016zx%016zx%016zx%016zx", static_cast<std::size_t>(n * 0x9E3779B97F4A7C15ULL), n, n + 1, n + 2);
    return name;
}

// One computer record: a `general` block and `applications` entries of five fields each. Computer
// 8 gets 6,000 applications, which makes the large record that changes() compares. With `changed`,
// even-numbered applications gain ".1" on their version: application 0 goes from "1.0" to "1.0.1",
// and application 1 stays "2.1".
Json computer(int n, int applications, bool changed) {
    Json general = {{"name", "Mac " + std::to_string(n)},     {"serialNumber", "C02X" + std::to_string(n)},
                    {"udid", "UDID-" + std::to_string(n)},    {"lastContactTime", "2025-03-01T10:00:00Z"},
                    {"managed", true},                        {"site", {{"id", 1}, {"name", "Main"}}},
                    {"assetTag", "A" + std::to_string(n)},    {"department", "Engineering"}};
    Json apps = Json::array();
    for (int i = 0; i < applications; ++i) {
        // Every other application of a changed record has a new version:
        // one field in ten.
        const bool bumped = changed && i % 2 == 0;
        apps.push_back({{"name", "Application " + std::to_string(i)},
                        {"version", std::to_string(1 + i % 7) + "." + std::to_string(i % 13) + (bumped ? ".1" : "")},
                        {"path", "/Applications/Application " + std::to_string(i) + ".app"},
                        {"bundleId", "com.example.application" + std::to_string(i)},
                        {"sizeMegabytes", 10 + i % 500}});
    }
    return {{"general", general}, {"applications", apps}};
}

// What run() needs from one instance: its folder, the row describe() is given, and the before and
// after index items of the large computer that changes() compares.
struct Folder {
    fs::path instance;
    velto::BackupReader::Entry changedRow;
    velto::IndexItem bigBefore;
    velto::IndexItem bigAfter;
};

// An index row for computer n whose single object sits under the key "pro". The change marker is
// the same fixed time on every row.
velto::IndexItem item(int n, std::string object, velto::IndexItem::Change change) {
    velto::IndexItem item;
    item.id = std::to_string(n);
    item.name = "Mac " + std::to_string(n);
    item.objects = {{"pro", std::move(object)}};
    item.change = change;
    item.marker = "2025-03-01T10:00:00Z";
    return item;
}

// Writes one backup with a single "computers" section. When a cipher is given, the manifest
// carries the encrypted format version and an empty encryption reference, and writeIndex is passed
// that cipher. Without one, both the format version and the index are plain.
void writeBackup(const fs::path& instance, const char* id, std::optional<std::string> parent,
                 const velto::SectionIndex& index, const std::optional<velto::BackupCipher>& cipher) {
    velto::BackupManifest manifest;
    manifest.formatVersion = cipher ? velto::BackupFormat::encryptedFormatVersion : velto::BackupFormat::formatVersion;
    manifest.backupID = id;
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = instance.filename().string();
    manifest.veltoVersion = "bench";
    manifest.startedAt = *velto::BackupFormat::dateFromBackupID(id);
    manifest.finishedAt = manifest.startedAt;
    manifest.parentBackupID = std::move(parent);
    velto::SectionSummary summary;
    summary.id = "computers";
    summary.title = "Computers";
    summary.index = "sections/computers.json";
    summary.counts.total = static_cast<std::int64_t>(index.items.size());
    manifest.sections = {summary};
    if (cipher) manifest.encryption = velto::BackupManifest::EncryptionRef{};
    const fs::path folder = instance / "backups" / id;
    velto::BackupRepository::writeIndex(index, folder / "sections" / "computers.json", cipher);
    manifest.writeTo(folder);
}

// Stores the old and new versions of computer 7 (40 applications) and computer 8 (6,000
// applications). It then writes a parent index in id order and a current index in scrambled order,
// which point at those objects.
Folder makeFolder(const fs::path& instance, int computers, const std::optional<velto::BackupCipher>& cipher) {
    const velto::ObjectStore store(instance, std::nullopt, cipher);
    const std::string oldSmall = store.putObject(computer(7, 40, false).dump());
    const std::string newSmall = store.putObject(computer(7, 40, true).dump());
    const std::string oldBig = store.putObject(computer(8, 6000, false).dump());
    const std::string newBig = store.putObject(computer(8, 6000, true).dump());

    velto::SectionIndex parent, current;
    parent.sectionID = current.sectionID = "computers";
    parent.title = current.title = "Computers";
    for (int n = 0; n < computers; ++n) {
        // Rows 7 and 8 point at stored objects. Every other row carries a name that readers list
        // but never open.
        const std::string object = n == 7 ? oldSmall : n == 8 ? oldBig : fakeName(static_cast<std::size_t>(n));
        parent.items.push_back(item(n, object, velto::IndexItem::Change::unchanged));
    }
    // Names in a scrambled order, so sorting has work to do.
    for (int k = 0; k < computers; ++k) {
        // This is n = 7919·k mod computers. For 50,000 computers: k = 1 gives 7919, k = 2 gives
        // 15838, and k = 7 gives 55433 mod 50000 = 5433.
        const int n = static_cast<int>((static_cast<long long>(k) * 7919) % computers);
        const bool changed = n == 7 || n == 8;
        // Other rows reuse the parent's object name, so the two indexes differ only at rows 7 and
        // 8, and only those rows are marked changed.
        const std::string object = n == 7 ? newSmall : n == 8 ? newBig : parent.items[static_cast<std::size_t>(n)].objects["pro"];
        current.items.push_back(
            item(n, object, changed ? velto::IndexItem::Change::changed : velto::IndexItem::Change::unchanged));
    }
    writeBackup(instance, kParentID, std::nullopt, parent, cipher);
    writeBackup(instance, kBackupID, std::string(kParentID), current, cipher);

    // bigBefore is the parent's row 8, which points at the old large object. bigAfter is a new row
    // pointing at the new one. changedRow wraps the current row 7 as an entry of the "computers"
    // section.
    Folder folder{instance, {}, parent.items[8], item(8, newBig, velto::IndexItem::Change::changed)};
    folder.changedRow = velto::BackupReader::Entry{"computers", item(7, newSmall, velto::IndexItem::Change::changed),
                                                   false, std::nullopt};
    return folder;
}

// Each call builds a new reader on the current backup. The rounds in run() use one each, so a
// first call never meets a reader that an earlier round used.
velto::BackupReader openReader(const fs::path& instance) {
    return *velto::BackupReader::open(velto::BackupRepository(instance), kBackupID, kLocale);
}

// The floor of listing: the index file read (and opened), decoded and sorted
// on collation keys computed once per row.
std::size_t listingFloor(const fs::path& instance, const std::optional<velto::BackupCipher>& cipher) {
    // The floor reads the index file directly. For a sealed instance it opens the bytes with the
    // same cipher, and then decodes them as the plain branch does.
    std::string bytes = *orlim::fileio::readFile(instance / "backups" / kBackupID / "sections" / "computers.json");
    if (cipher) {
        const orlim::Bytes plain = cipher->open(bytes);
        bytes.assign(plain.begin(), plain.end());
    }
    const Json document = velto::BackupFormat::decode(bytes);
    const velto::SectionIndex index = velto::SectionIndex::fromJson(orlim::JsonReader(document));
    std::vector<std::string> keys;
    keys.reserve(index.items.size());
    // One collation key per row, made once. The sort then only compares byte strings.
    for (const auto& item : index.items) keys.push_back(orlim::localizedStandardSortKey(*item.name, kLocale));
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts row positions rather than the rows. The count is returned so the caller has a result
    // from the whole chain.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order.size();
}

// Counted by verdict() and printed at the end of main. The exit status is 0 whatever it holds.
int notMet = 0;

const char* verdict(bool met) {
    if (!met) ++notMet;
    return met ? "met" : "NOT met";
}

// The floor of comparing: both objects read, parsed and diffed generically.
std::size_t changesFloor(const velto::BackupReader& reader, const Folder& folder) {
    // Both versions of computer 8 are read through the reader and diffed generically. The figure
    // is the number of diff operations.
    const Json before = *reader.json(folder.bigBefore.objects.at("pro"));
    const Json after = *reader.json(folder.bigAfter.objects.at("pro"));
    return Json::diff(before, after).size();
}

// Prints the listing, describe and changes figures for one instance. It is called once plain and
// once sealed, with the same five rounds each.
void run(const char* title, const Folder& folder, const std::optional<velto::BackupCipher>& cipher) {
    std::printf("\n%s\n", title);
    const int runs = 5;

    const double floor = best(runs, [&] { listingFloor(folder.instance, cipher); });
    double first = 1e300, second = 1e300;
    std::size_t rows = 0;
    // The second entries() call goes to the same reader right after the first. Its target is a
    // tenth of the first call's time.
    for (int i = 0; i < runs; ++i) {
        const velto::BackupReader reader = openReader(folder.instance);
        auto start = Clock::now();
        rows = reader.entries("computers").size();
        first = std::min(first, millisecondsSince(start));
        start = Clock::now();
        reader.entries("computers");
        second = std::min(second, millisecondsSince(start));
    }
    std::printf("  listing %zu rows, first call   %8.1f ms   floor %8.1f ms   %.2fx (target <= 2x): %s\n", rows, first,
                floor, first / floor, verdict(first / floor <= 2));
    std::printf("  listing, second call          %8.1f ms   %.3fx of the first (target <= 0.1x): %s\n", second,
                second / first, verdict(second / first <= 0.1));

    // As with listing, the first describe() on a new reader is compared with a repeat on the same
    // reader. Only the first call has a target.
    double cold = 1e300, warm = 1e300;
    std::size_t changes = 0;
    for (int i = 0; i < runs; ++i) {
        const velto::BackupReader reader = openReader(folder.instance);
        auto start = Clock::now();
        changes = reader.describe(folder.changedRow).changes.changes.size();
        cold = std::min(cold, millisecondsSince(start));
        start = Clock::now();
        reader.describe(folder.changedRow);
        warm = std::min(warm, millisecondsSince(start));
    }
    std::printf("  describe a changed row         %8.1f ms first, %.1f ms after (%zu changes; target < 50 ms): %s\n",
                cold, warm, changes, verdict(cold < 50));

    // One reader serves both sides of the changes figure. The floor and changes() therefore read
    // the objects through the same reader.
    const velto::BackupReader reader = openReader(folder.instance);
    std::size_t operations = 0;
    const double diffFloor = best(runs, [&] { operations = changesFloor(reader, folder); });
    velto::FieldChangeList found;
    // found.omitted counts changes that were counted but not listed; the printout below reports it
    // next to the listed ones.
    const double ours = best(runs, [&] { found = reader.changes(folder.bigBefore, folder.bigAfter); });
    std::printf("  changes of a 1 MB record       %8.1f ms   floor %8.1f ms   %.2fx (target <= 3x): %s\n", ours,
                diffFloor, ours / diffFloor, verdict(ours / diffFloor <= 3));
    std::printf("    %zu changes listed, %zu more counted; the generic diff found %zu operations\n",
                found.changes.size(), found.omitted, operations);
}

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    const int computers = velto::bench::intArgument(argc, argv, "--computers", 50000);
    const fs::path root = velto::bench::rootArgument(argc, argv, "reading_bench");
    fs::create_directories(root);

    // The plain instance is written first, with no cipher. The sealed instance's cipher comes from
    // prepare with one newly generated P-256 key.
    const Folder plain = makeFolder(root / "plain", computers, std::nullopt);
    velto::InMemoryKeyProvider keys(std::vector{orlim::P256PrivateKey::generate()});
    // The cipher returned here writes the sealed objects and indexes. run() later hands it to the
    // listing floor, which opens the index with it.
    const velto::BackupCipher cipher = velto::BackupEncryption::prepare(root / "sealed", keys, std::nullopt);
    const Folder sealed = makeFolder(root / "sealed", computers, cipher);

    std::printf("reading_bench: %d computers, locale %s\n", computers, kLocale);
    run("plain", plain, std::nullopt);
    run("sealed", sealed, cipher);

    // ru_maxrss covers the whole process: both instances built, read and compared.
    std::printf("\npeak memory (ru_maxrss) %.1f MB\n", velto::bench::peakMegabytes());
    fs::remove_all(root);
    std::printf("%d targets not met\n", notMet);
    return 0;
}
