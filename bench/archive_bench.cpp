// Stores, packs and collects a synthetic instance folder of JSON objects of
// about 2 KB each, plain and sealed, on one thread, and prints each figure next
// to the floor the file system sets, measured in the same run: the same number
// of 2 KB files written by temporary file and rename into the same shard
// layout.
//
//   archive_bench [--objects N] [--dir FOLDER] [--keep]
//
// FOLDER (default: the system's temporary folder) should be on the disk whose
// speed matters; the bench works in a fresh sub-folder and removes it unless
// --keep is given.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/object_store.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;
using velto::bench::peakMegabytes;
using velto::bench::secondsSince;

// A Jamf Pro-like record of about 2 KB; `n` makes it unique.
std::string document(int n) {
    // Reserving about the finished size avoids reallocating while the pieces are appended.
    std::string doc;
    doc.reserve(2200);
    // The id, name, serial number and udid all carry n, so every document's bytes differ; the udid
    // tail is 100000000000 + n, e.g. 100000000007 for n = 7.
    doc += R"j({"general":{"id":)j" + std::to_string(n) + R"j(,"name":"Computer )j" + std::to_string(n) +
           R"j(","serial_number":"C02)j" + std::to_string(1000000 + n) +
           R"j(","udid":"5D1B8F3A-0C4E-4B7A-9E2F-)j" + std::to_string(100000000000LL + n) +
           R"j(","platform":"Mac","site":{"id":-1,"name":"None"},"remote_management":{"managed":true}},)j";
    doc += R"j("hardware":{"model":"MacBook Pro (14-inch, 2023)","os_version":"15.3.1","processor_type":"Apple M3 Pro",)j"
           R"j("total_ram":36864,"storage":[{"disk":"disk0","model":"APPLE SSD AP1024Z","size":1000240}]},)j";
    doc += R"j("extension_attributes":[)j";
    // Twelve extension attributes make up most of the size; each value varies with (n * 31 + i) %
    // 977, e.g. n = 2 and i = 3 give 65.
    for (int i = 0; i < 12; ++i) {
        if (i > 0) {
            doc += ",";
        }
        doc += R"j({"id":)j" + std::to_string(i + 1) + R"j(,"name":"Attribute )j" + std::to_string(i + 1) +
               R"j(","type":"String","multi_value":false,"value":"value )j" + std::to_string((n * 31 + i) % 977) +
               R"j( for https://example.com/path/)j" + std::to_string(i) + R"j("})j";
    }
    doc += R"j(],"groups_accounts":{"computer_group_memberships":["All Managed Clients","Engineering","Sonoma Ready"]}})j";
    return doc;
}

// Documents are made in batches outside the timed loops, so the figures hold
// only the work being measured, and memory stays bounded.
constexpr int kBatch = 5000;

std::vector<std::string> batch(int first, int count) {
    std::vector<std::string> docs;
    // Stops after kBatch documents or at count, whichever comes first: with count 12000,
    // batch(5000, 12000) makes 5000 to 9999 and batch(10000, 12000) makes 10000 to 11999.
    for (int n = first; n < first + kBatch && n < count; ++n) {
        docs.push_back(document(n));
    }
    return docs;
}

// The floor: what writing `count` files of these sizes by temporary file and
// rename into the store's shard layout costs on this file system.
double floorPerSecond(const fs::path& folder, int count) {
    const fs::path objects = folder / "store/objects";
    // All 256 two-hex-digit shard folders are created before timing starts, so folder creation is
    // not part of the floor.
    for (int shard = 0; shard < 256; ++shard) {
        char name[3];
        std::snprintf(name, sizeof name, "%02x", shard);
        fs::create_directories(objects / name);
    }
    double seconds = 0;
    for (int first = 0; first < count; first += kBatch) {
        const std::vector<std::string> docs = batch(first, count);
        const auto start = Clock::now();
        for (std::size_t i = 0; i < docs.size(); ++i) {
            const auto n = static_cast<std::uint64_t>(first) + i;
            char name[65];
            // The name is 64 hex digits: n times a fixed constant (wrapping at 64 bits), then n,
            // then zeros; the product's first two digits pick the shard, and the n field keeps
            // every name distinct.
            std::snprintf(name, sizeof name, "%016" PRIx64 "%016" PRIx64 "%016" PRIx64 "%016" PRIx64,
                          static_cast<std::uint64_t>(n * 0x9E3779B97F4A7C15ULL), n, std::uint64_t{0}, std::uint64_t{0});
            const fs::path shard = objects / std::string(name, 2);
            const fs::path target = shard / (std::string(name) + ".json");
            // The temporary name starts with a dot and carries n; O_EXCL makes open fail if that
            // file already exists.
            const fs::path temp = shard / ("." + std::string(name) + ".json." + std::to_string(n) + ".tmp");
            const std::string& bytes = docs[i];
            int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // A failed open, short write, failed close or failed rename prints errno through
            // perror and exits with 1, so a floor is never reported from partial writes.
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
                ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
                std::perror("floor");
                std::exit(1);
            }
        }
        seconds += secondsSince(start);
    }
    // run() calls this twice on the same base / floor path, so removing it lets the sealed run
    // measure its floor from an empty folder again.
    fs::remove_all(folder);
    // Only the timed seconds divide count; main has already checked that count is at least 2.
    return count / seconds;
}

// Stores every document once, timing only the stores.
double storeAll(const velto::ObjectStore& store, int count, std::vector<std::string>& names, std::int64_t& failures) {
    double seconds = 0;
    // The first call, with names empty, records each object name; the second stores the same
    // documents again and counts a failure wherever putObject returns a different name for the
    // same bytes.
    const bool first = names.empty();
    for (int from = 0; from < count; from += kBatch) {
        const std::vector<std::string> docs = batch(from, count);
        const auto start = Clock::now();
        for (std::size_t i = 0; i < docs.size(); ++i) {
            std::string name = store.putObject(docs[i]);
            if (first) {
                names.push_back(std::move(name));
            } else if (name != names[static_cast<std::size_t>(from) + i]) {
                ++failures;
            }
        }
        seconds += secondsSince(start);
    }
    return count / seconds;
}

// A complete backup whose one section names the objects [first, last).
void writeBackup(const velto::BackupRepository& repository, const std::vector<std::string>& names, std::size_t first,
                 std::size_t last, int day, const std::optional<velto::BackupCipher>& cipher) {
    velto::SectionIndex index;
    index.sectionID = "computers";
    index.title = "Computers";
    for (std::size_t i = first; i < last; ++i) {
        velto::IndexItem item;
        item.id = std::to_string(i);
        item.objects = {{"pro", names[i]}};
        index.items.push_back(std::move(item));
    }
    // Day offsets of 24 hours give the two backups distinct start times, and so distinct IDs from
    // backupID(started).
    const orlim::SysTime started = orlim::SysTime{} + std::chrono::seconds(1740000000) + std::chrono::hours(24 * day);
    velto::BackupManifest manifest;
    // The format version follows whether a cipher was given.
    manifest.formatVersion = cipher ? velto::BackupFormat::encryptedFormatVersion : velto::BackupFormat::formatVersion;
    manifest.backupID = velto::BackupFormat::backupID(started);
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = "bench.example";
    manifest.veltoVersion = "bench";
    manifest.startedAt = started;
    manifest.finishedAt = started;
    const fs::path folder = repository.backupDirectory(manifest.backupID);
    // The section index is written with the same cipher as the objects it names.
    velto::BackupRepository::writeIndex(index, folder / "sections/computers.json", cipher);
    manifest.writeTo(folder);
}

// Rates are files or objects per second, pack figures are in decimal MB and MB/s, collection is in
// seconds, and the counts cover both store passes and the read-back.
struct Figures {
    double floor = 0;
    double storeNew = 0;
    double storeExisting = 0;
    double packMBps = 0;
    double packMB = 0;
    double gcSeconds = 0;
    std::int64_t gcRemoved = 0;
    std::int64_t verified = 0;
    std::int64_t failures = 0;
};

Figures run(const fs::path& base, int count, bool sealed) {
    Figures figures;
    // Each run measures its own floor first, so plain and sealed figures are each compared with a
    // floor taken in the same run.
    figures.floor = floorPerSecond(base / "floor", count);

    const fs::path instance = base / (sealed ? "sealed" : "plain");
    std::optional<velto::BackupCipher> cipher;
    if (sealed) {
        // A fresh P-256 key is generated for every sealed run.
        velto::InMemoryKeyProvider keys({orlim::P256PrivateKey::generate()});
        cipher = velto::BackupEncryption::prepare(instance, keys, std::nullopt);
    }
    const velto::ObjectStore store(instance, std::nullopt, cipher);
    const velto::BackupRepository repository(instance, "archive_bench");

    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    figures.storeNew = storeAll(store, count, names, figures.failures);
    figures.storeExisting = storeAll(store, count, names, figures.failures);

    // Two backups: the older names 60% of the objects, the newer the rest.
    const std::size_t split = names.size() * 6 / 10;
    writeBackup(repository, names, 0, split, 0, cipher);
    writeBackup(repository, names, split, names.size(), 1, cipher);

    auto start = Clock::now();
    const velto::BackupRepository::PackResult packed = repository.packLooseObjects();
    const double packSeconds = secondsSince(start);
    // packed.bytes is divided by 1e6, so MB here is decimal.
    figures.packMB = static_cast<double>(packed.bytes) / 1e6;
    figures.packMBps = figures.packMB / packSeconds;

    // Deleting the older backup leaves the pack more than half dead: it is
    // collected and rewritten.
    const auto oldest = repository.completeBackups().back().backupID;
    start = Clock::now();
    const velto::BackupRepository::CleanupResult collected = repository.deleteBackup(oldest);
    figures.gcSeconds = secondsSince(start);
    figures.gcRemoved = collected.removedObjects;

    // Only the newer backup's objects, which the collection must keep, are read back; each must
    // pass isIntact and have non-empty content, an exception also counts as a failure, and
    // verified counts every attempt.
    for (std::size_t i = split; i < names.size(); ++i) {
        try {
            if (!store.isIntact(names[i], store.storedObject(names[i])) || store.object(names[i]).empty()) {
                ++figures.failures;
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", names[i].c_str(), error.what());
            ++figures.failures;
        }
        ++figures.verified;
    }
    return figures;
}

void print(const char* title, const Figures& f, double newTarget, velto::bench::Verdicts& verdicts) {
    std::printf("[%s]\n", title);
    std::printf("  floor: temp file + rename     %10.0f files/s\n", f.floor);
    // The share is store rate over floor rate: 20000 objects/s against a 50000 files/s floor gives
    // 40.0%, just meeting the plain target.
    const double share = 100.0 * f.storeNew / f.floor;
    std::printf("  store new objects             %10.0f objects/s  %5.1f%% of the floor (target >= %.0f%%): %s\n",
                f.storeNew, share, newTarget, verdicts(share >= newTarget));
    // This target is absolute, not relative to the floor, since already stored objects should not
    // need a full file write.
    std::printf("  store already stored objects  %10.0f objects/s  (target >= 50000): %s\n", f.storeExisting,
                verdicts(f.storeExisting >= 50000));
    std::printf("  pack loose objects            %10.1f MB/s       (%.1f MB)\n", f.packMBps, f.packMB);
    std::printf("  delete a backup and collect   %10.2f s          (%" PRId64 " objects removed, half-dead pack rewritten)\n",
                f.gcSeconds, f.gcRemoved);
    std::printf("  verification failures         %10" PRId64 "             (of %" PRId64 " objects read back)\n",
                f.failures, f.verified);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 100000;
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
    if (!velto::bench::readOptions(argc, argv,
                                   {{"--objects", true, [&](const char* value) { count = std::atoi(value); }},
                                    {"--dir", true, [&](const char* value) { dir = value; }},
                                    {"--keep", false, [&](const char*) { keep = true; }}},
                                   "usage: archive_bench [--objects N] [--dir FOLDER] [--keep]")) {
        return 2;
    }
    velto::bench::warnIfUnoptimised();
    // With count 2, split is 1, so each of the two backups names at least one object; count 1
    // would leave the older backup empty.
    if (count < 2) {
        std::fprintf(stderr, "archive_bench: --objects must be at least 2\n");
        return 2;
    }
    const fs::path base = dir / ("velto-archive-bench-" + orlim::Uuid::random().string());
    fs::create_directories(base);
    struct statfs info {};
    ::statfs(base.c_str(), &info);
    // The middle document's size is printed as a typical object size, and f_type identifies the
    // file system the figures were taken on.
    std::printf("archive_bench: %d JSON objects of about %zu bytes, one thread, in %s (file system type 0x%lx)\n",
                count, document(count / 2).size(), base.c_str(), static_cast<unsigned long>(info.f_type));

    int status = 0;
    velto::bench::Verdicts verdicts;
    try {
        const Figures plain = run(base, count, false);
        // Sealed stores get a lower share target (25%) than plain ones (40%).
        print("plain", plain, 40, verdicts);
        const Figures sealed = run(base, count, true);
        print("sealed", sealed, 25, verdicts);
        const double peak = peakMegabytes();
        std::printf("peak memory (ru_maxrss)       %10.1f MB          (target < 200 MB): %s\n", peak,
                    verdicts(peak < 200));
        // The exit status reflects only store-name mismatches and verification failures; a missed
        // target changes the verdicts but not the status.
        status = plain.failures + sealed.failures == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "archive_bench: %s\n", error.what());
        status = 1;
    }
    // The bench folder is removed unless --keep was given, and removal errors are ignored.
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    verdicts.printSummary("archive_bench");
    return status;
}
