// Damaged backups with oversized fields, read as a user would read them:
// a 64 MiB text in the manifest, in a section index's item name and in a
// script, and a 10 GB sparse section index. Each case writes both reports,
// exports the section and reads every row (rows, descriptions, changes) in a
// child process of its own, so its wall time and peak memory are its own;
// an undamaged copy is measured in the same run as the baseline.
// Target: every case within a few seconds and 200 MB. The floor of each
// case is reading and parsing its current objects once. Reading a script's
// row holds three values of the script's size at once, as the app's detail
// pane does: the text shown, the script file and the JSON file offered.
//
//   oversize_bench [--mib N] [--root FOLDER]
//   oversize_bench [--mib N] --make CASE FOLDER  writes one case's instance folder
//                                       (CASE 0-4, as listed) for veltoctl
//   oversize_bench --run WORK INSTANCE  runs one work (0 reports, 1 export,
//                                       2 reading, 3 floor) on it, for a profiler

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

#include "bench_support.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_exporter.hpp"
#include "veltocore/reports/backup_reports.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velto;

constexpr const char* kParentID = "2025-03-01T100000Z";
constexpr const char* kBackupID = "2025-03-02T100000Z";

enum class Damage { none, manifestText, indexName, script, sparseIndex };

const char* label(Damage damage) {
    switch (damage) {
        case Damage::none: return "undamaged";
        case Damage::manifestText: return "manifest text";
        case Damage::indexName: return "index item name";
        case Damage::script: return "script";
        case Damage::sparseIndex: return "10 GB sparse index";
    }
    return "";
}

orlim::Json script(int id, const std::string& name, const std::string& contents) {
    return {{"id", id}, {"name", name}, {"priority", "AFTER"}, {"info", "notes"}, {"scriptContents", contents}};
}

SectionSummary summary(const std::string& id, ChangeCounts counts, SectionSummary::Status status = SectionSummary::Status::complete) {
    SectionSummary s;
    s.id = id;
    s.title = id;
    s.status = status;
    s.counts = counts;
    s.index = "sections/" + id + ".json";
    return s;
}

BackupManifest manifest(const std::string& backupID, std::vector<SectionSummary> sections,
                        std::optional<std::string> parent) {
    BackupManifest m;
    m.formatVersion = BackupFormat::formatVersion;
    m.backupID = backupID;
    m.instance.id = *orlim::Uuid::parse("6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    m.instance.name = "Test Jamf Pro";
    m.instance.url = "https://jamf.test";
    m.instance.slug = "jamf.test";
    m.veltoVersion = "1.0-bench";
    m.startedAt = *BackupFormat::dateFromBackupID(backupID);
    m.finishedAt = m.startedAt;
    m.parentBackupID = std::move(parent);
    m.sections = std::move(sections);
    return m;
}

IndexItem item(const std::string& id, std::string name, std::string object, IndexItem::Change change) {
    IndexItem i;
    i.id = id;
    i.name = std::move(name);
    i.objects = {{"classic", std::move(object)}};
    i.change = change;
    return i;
}

// Two backups of three scripts, the second with one changed, one new and a
// failed one; `damage` applied to the second.
fs::path writeInstance(const fs::path& root, Damage damage, std::size_t bigBytes) {
    const fs::path instance = root / "jamf.test";
    fs::create_directories(instance);
    const std::string big(bigBytes, 'x');
    const ObjectStore store(instance, std::nullopt, std::nullopt);
    const auto put = [&](const orlim::Json& value) { return store.putObject(value.dump()); };

    const std::string oldScript = "#!/bin/sh\necho one\n";
    const std::string newScript = damage == Damage::script ? "#!/bin/sh\n# " + big + "\n" : "#!/bin/sh\necho two\n";
    const std::string name = damage == Damage::indexName ? big : "Script one";

    SectionIndex parent;
    parent.sectionID = "scripts";
    parent.title = "Scripts";
    parent.items = {item("1", "Script one", put(script(1, "Script one", oldScript)), IndexItem::Change::new_),
                    item("2", "Script two", put(script(2, "Script two", "echo 2")), IndexItem::Change::new_)};
    BackupRepository::writeIndex(parent, instance / "backups" / kParentID / "sections" / "scripts.json", std::nullopt);
    manifest(kParentID, {summary("scripts", {2, 2, 0, 0, 0, 0})}, std::nullopt).writeTo(instance / "backups" / kParentID);

    SectionIndex current;
    current.sectionID = "scripts";
    current.title = "Scripts";
    current.items = {item("1", name, put(script(1, name, newScript)), IndexItem::Change::changed),
                     item("2", "Script two", put(script(2, "Script two", "echo 2")), IndexItem::Change::unchanged),
                     item("3", "Script three", put(script(3, "Script three", "echo 3")), IndexItem::Change::new_)};
    current.errors = {ItemError{"4", "Script four", "HTTP 500"}};
    const fs::path index = instance / "backups" / kBackupID / "sections" / "scripts.json";
    BackupRepository::writeIndex(current, index, std::nullopt);
    BackupManifest second = manifest(kBackupID, {summary("scripts", {3, 1, 1, 0, 1, 1})}, kParentID);
    if (damage == Damage::manifestText) {
        second.instance.name = big;
        second.veltoVersion = big;
        second.sections.push_back(summary("policies", {}, SectionSummary::Status::failed));
        second.sections.back().message = big;
    }
    second.writeTo(instance / "backups" / kBackupID);
    if (damage == Damage::sparseIndex) fs::resize_file(index, std::uintmax_t{10} << 30);
    return instance;
}

// `parse` is the floor: each current object read and parsed once.
enum class Work { reports, exportSection, reading, parse };

const char* label(Work work) {
    switch (work) {
        case Work::reports: return "reports";
        case Work::exportSection: return "export";
        case Work::reading: return "reading";
        case Work::parse: return "floor";
    }
    return "";
}

void run(Work work, const fs::path& instance, const fs::path& scratch) {
    const BackupRepository repository(instance);
    switch (work) {
        case Work::reports: {
            ReportContext context;
            context.locale = "en_US";
            context.timeZone = "UTC";
            for (const auto& note : BackupReports::writeReports(repository, kBackupID, context)) {
                std::printf("      note: %.120s\n", note.c_str());
            }
            break;
        }
        case Work::exportSection: {
            const auto reader = BackupReader::open(repository, kBackupID, "en_US");
            if (!reader) return;
            const auto result = ObjectExporter::exportSection("scripts", *reader, scratch);
            std::printf("      %lld written\n", static_cast<long long>(result.written));
            break;
        }
        case Work::reading: {
            const auto reader = BackupReader::open(repository, kBackupID, "en_US");
            if (!reader) return;
            std::size_t described = 0;
            for (const auto& section : reader->sections()) {
                for (const auto& entry : reader->entries(section.id())) {
                    const ObjectDescription description = reader->describe(entry, "UTC");
                    (void)ObjectExporter::exports(entry, *reader);
                    ++described;
                }
            }
            (void)reader->search("Script", 100);
            std::printf("      %zu rows described\n", described);
            break;
        }
        case Work::parse: {
            const auto reader = BackupReader::open(repository, kBackupID, "en_US");
            if (!reader) return;
            std::size_t parsed = 0;
            for (const auto& entry : reader->entries("scripts")) {
                for (const auto& [role, name] : entry.item.objects) parsed += reader->json(name) ? 1 : 0;
            }
            std::printf("      %zu objects parsed\n", parsed);
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    velto::bench::warnIfUnoptimised();
    const std::size_t mib = static_cast<std::size_t>(velto::bench::intArgument(argc, argv, "--mib", 64));
    if (argc >= 4 && std::string_view(argv[argc - 3]) == "--make") {
        const int which = std::atoi(argv[argc - 2]);
        if (which < 0 || which > 4) return 2;
        std::printf("%s\n", writeInstance(argv[argc - 1], static_cast<Damage>(which), mib << 20).c_str());
        return 0;
    }
    if (argc == 4 && std::string_view(argv[1]) == "--run") {
        const int which = std::atoi(argv[2]);
        if (which < 0 || which > 3) return 2;
        run(static_cast<Work>(which), argv[3], fs::path(argv[3]).parent_path() / "export");
        return 0;
    }
    const fs::path root = velto::bench::rootArgument(argc, argv, "oversize_bench");
    std::printf("oversize_bench: %zu MiB texts, in %s\n", mib, root.c_str());
    std::printf("target: every case within a few seconds and 200 MB (baseline: the undamaged copy)\n");
    int index = 0;
    for (const Damage damage : {Damage::none, Damage::manifestText, Damage::indexName, Damage::script,
                                Damage::sparseIndex}) {
        for (const Work work : {Work::parse, Work::reports, Work::exportSection, Work::reading}) {
            const fs::path folder = root / std::to_string(index++);
            const fs::path instance = folder / "jamf.test";
            // Written by a child, so the measured one starts from a small parent.
            std::fflush(stdout);
            if (const pid_t writer = ::fork(); writer == 0) {
                writeInstance(folder, damage, mib << 20);
                ::_exit(0);
            } else {
                int written = 0;
                ::waitpid(writer, &written, 0);
            }
            const auto start = velto::bench::Clock::now();
            const pid_t child = ::fork();
            if (child == 0) {
                try {
                    run(work, instance, folder / "export");
                } catch (const std::exception& error) {
                    std::printf("      threw: %.200s\n", error.what());
                }
                std::fflush(stdout);
                ::_exit(0);
            }
            int status = 0;
            struct rusage usage {};
            ::wait4(child, &status, 0, &usage);
            std::printf("%-20s %-8s %8.2f s %8.1f MB%s\n", label(damage), label(work),
                        velto::bench::secondsSince(start), velto::bench::peakMegabytes(usage),
                        WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (died)");
            std::fflush(stdout);
            fs::remove_all(folder);
        }
    }
    fs::remove_all(root);
    return 0;
}
