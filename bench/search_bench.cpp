// Content search and section export over a backup of many objects, next to
// baselines measured in the same run over the same stored objects:
//   search   searchContents() cold (empty text cache) and warm, against
//            `grep -rliF` over the stored (plain) objects and a bare loop that
//            reads, parses and walks every object (targets: cold <= 1.5x the
//            loop and <= 4x grep; warm under 0.3 s);
//   export   exportSection() of the whole section as JSON files, against a
//            bare loop with the same guarantee: read each stored object, write
//            it to a hidden temporary file, rename that into place, and one
//            syncfs at the end (target: <= 1.3x); beside it `cp -r` of the
//            stored objects (no target).
//
//   search_bench [--objects N] [--root FOLDER]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <orlim/file_io.hpp>
#include <orlim/json.hpp>

#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_exporter.hpp"
#include "veltocore/reading/search_hit.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;
using orlim::Json;

constexpr const char* kBackupID = "2025-03-02T100000Z";
constexpr const char* kNeedle = "Harbor-Needle";
constexpr std::string_view kWords[] = {"alpha", "device", "harbor", "vendor", "kiosk", "pilot", "office", "west"};

using velto::bench::secondsSince;


Json object(int n) {
    std::string notes;
    for (int i = 0; i < 12; ++i) notes += std::string(kWords[(n * 7 + i * 3) % 8]) + " ";
    if (n % 100 == 0) notes += kNeedle;
    Json apps = Json::array();
    for (int i = 0; i < 4; ++i) {
        apps.push_back({{"name", "Application " + std::to_string((n + i) % 300)}, {"version", std::to_string(i) + ".2"}});
    }
    return {{"general",
             {{"name", "Mac " + std::to_string(n)},
              {"serialNumber", "C02X" + std::to_string(n)},
              {"managed", n % 2 == 0},
              {"site", {{"id", 1}, {"name", "Main"}}}}},
            {"notes", notes},
            {"applications", apps}};
}

fs::path makeInstance(const fs::path& instance, int count) {
    const velto::ObjectStore store(instance, std::nullopt, std::nullopt);
    velto::SectionIndex index;
    index.sectionID = "computers";
    index.title = "Computers";
    for (int n = 0; n < count; ++n) {
        velto::IndexItem item;
        item.id = std::to_string(n);
        item.name = "Mac " + std::to_string(n);
        item.objects = {{"pro", store.putObject(object(n).dump())}};
        index.items.push_back(std::move(item));
    }
    velto::BackupManifest manifest;
    manifest.formatVersion = velto::BackupFormat::formatVersion;
    manifest.backupID = kBackupID;
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = instance.filename().string();
    manifest.veltoVersion = "bench";
    manifest.startedAt = *velto::BackupFormat::dateFromBackupID(kBackupID);
    manifest.finishedAt = manifest.startedAt;
    velto::SectionSummary summary;
    summary.id = "computers";
    summary.title = "Computers";
    summary.index = "sections/computers.json";
    summary.counts.total = count;
    manifest.sections = {summary};
    const fs::path folder = instance / "backups" / kBackupID;
    velto::BackupRepository::writeIndex(index, folder / "sections" / "computers.json", std::nullopt);
    manifest.writeTo(folder);
    return instance / "store" / "objects";
}

void walk(const Json& value, std::string_view needle, bool& found) {
    if (value.is_structured()) {
        for (const auto& element : value) walk(element, needle, found);
    } else if (value.is_string() && value.get_ref<const std::string&>().find(needle) != std::string::npos) {
        found = true;
    }
}

double timedShell(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::printf("  (command failed: %s)\n", command.c_str());
    return secondsSince(start);
}

// The floor of an export that never leaves a partial file under a final
// name: each stored object read, written to a hidden temporary file beside
// its name and renamed into place, then one syncfs for all of them.
double writeRenameLoop(const velto::BackupReader& reader, const fs::path& instance, const fs::path& folder) {
    const auto start = Clock::now();
    fs::create_directories(folder);
    const orlim::fileio::FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& entry : reader.entries("computers")) {
        const auto bytes =
            orlim::fileio::readFile(instance / velto::BackupFormat::objectPath(entry.item.objects.begin()->second));
        if (!bytes) continue;
        const fs::path target = folder / (*entry.item.name + ".json");
        const fs::path temporary = folder / ("." + target.filename().string() + ".tmp");
        const orlim::fileio::FileDescriptor fd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid() || ::write(fd.get(), bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size()) ||
            ::rename(temporary.c_str(), target.c_str()) != 0) {
            std::printf("  (write-rename loop failed at %s)\n", target.c_str());
            break;
        }
    }
    if (::syncfs(folderFd.get()) != 0) std::printf("  (syncfs failed)\n");
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    const int count = velto::bench::intArgument(argc, argv, "--objects", 100000);
    const fs::path root = velto::bench::rootArgument(argc, argv, "search_bench");
    fs::create_directories(root);
    const fs::path instance = root / "bench.example";
    const fs::path objects = makeInstance(instance, count);
    const auto reader = *velto::BackupReader::open(velto::BackupRepository(instance), kBackupID, "en_US");
    std::printf("search_bench: %d objects\n", count);

    // Baselines first, so every contender meets a warm page cache.
    const double grep = timedShell("grep -rliF '" + std::string(kNeedle) + "' '" + objects.string() + "' > /dev/null");
    const std::string lowerNeedle = "harbor-needle";
    const auto walkStart = Clock::now();
    int walked = 0;
    for (const auto& entry : reader.entries("computers")) {
        const auto bytes = orlim::fileio::readFile(instance / velto::BackupFormat::objectPath(entry.item.objects.begin()->second));
        const auto value = bytes ? orlim::tryParseJson(*bytes) : std::nullopt;
        bool found = false;
        if (value) walk(*value, kNeedle, found);
        walked += found ? 1 : 0;
    }
    const double loop = secondsSince(walkStart);

    auto start = Clock::now();
    const auto cold = reader.searchContents(lowerNeedle, 1'000'000, {}, {});
    const double coldSeconds = secondsSince(start);
    start = Clock::now();
    const auto warm = reader.searchContents(lowerNeedle, 1'000'000, {}, {});
    const double warmSeconds = secondsSince(start);

    std::printf("search: %zu hits (loop %d)\n", cold.size(), walked);
    std::printf("  grep -rliF          %8.3f s\n", grep);
    std::printf("  parse-and-walk loop %8.3f s\n", loop);
    velto::bench::Verdicts verdicts;
    std::printf("  cold search         %8.3f s  %.2fx the loop (target <= 1.5x): %s\n", coldSeconds,
                coldSeconds / loop, verdicts(coldSeconds / loop <= 1.5));
    std::printf("                                %.2fx grep (target <= 4x): %s\n", coldSeconds / grep,
                verdicts(coldSeconds / grep <= 4));
    std::printf("  warm search         %8.3f s  %zu hits (target < 0.3 s): %s\n", warmSeconds, warm.size(),
                verdicts(warmSeconds < 0.3));

    // Each contender starts with nothing left to flush, so a flush pays for
    // its own writes only.
    const std::string flushRoot = "sync -f '" + root.string() + "'";
    timedShell(flushRoot);
    const double copy = timedShell("cp -r '" + objects.string() + "' '" + (root / "copied").string() + "'");
    timedShell(flushRoot);
    const double floor = writeRenameLoop(reader, instance, root / "floor");
    timedShell(flushRoot);
    start = Clock::now();
    const auto result = velto::ObjectExporter::exportSection("computers", reader, root / "exported");
    const double exported = secondsSince(start);
    std::printf("export: %lld files\n", static_cast<long long>(result.written));
    std::printf("  cp -r               %8.3f s  (no target)\n", copy);
    std::printf("  write-rename loop   %8.3f s  (a temporary file each, renamed; one syncfs)\n", floor);
    std::printf("  exportSection       %8.3f s  %.2fx the loop (target <= 1.3x): %s\n", exported, exported / floor,
                verdicts(exported / floor <= 1.3));
    std::printf("                                %.2fx cp -r (no target)\n", exported / copy);

    fs::remove_all(root);
    verdicts.printSummary("search_bench");
    return 0;
}
