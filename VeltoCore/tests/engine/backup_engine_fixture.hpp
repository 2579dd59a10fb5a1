// Whole backup runs against the fake Jamf Pro server on a manual clock, with
// the checks every run test ends with: the backup verifies, the folder's
// files before and after.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include <orlim/clock.hpp>

#include "engine/backup_run_fixture.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto::testing {

// Drives whole backup runs on a manual clock that the fixture owns and sets once at construction.
// Each run gets its own BackupEngine, which is handed a pointer to that clock. Advancing the clock
// between calls therefore moves the next run's times and backup ID. Runs report to the fixture's
// event log unless a test passes its own log. The helpers read back what a run left: a section's
// index from the repository, a section summary or an item's change mark (throwing if absent), and
// a byte map of a folder that tests compare before and after.
class BackupEngineFixture : public BackupRunFixture {
protected:
    explicit BackupEngineFixture(FakeJamfDataset::Options options = smallData())
        : BackupRunFixture(std::move(options)) {
        using namespace std::chrono_literals;
        // Nine hours past midnight UTC on a fixed day, so a first run's backup ID ends in
        // T090000Z.
        clock.set(orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)) + 9h);
    }

    // A fresh engine per call: only the repository on disk and the clock carry over between runs.
    // The default stop token never fires, and a null log means the fixture's own events.
    BackupManifest backUp(BackupJob backupJob, bool resume = false, std::stop_token stop = {},
                          EventLog* log = nullptr) {
        BackupEngine engine(std::move(backupJob), {&clock});
        return engine.run(resume, (log ? *log : events).sink(), stop);
    }
    BackupManifest backUp() { return backUp(job()); }

    std::size_t serverAPIRequests() const { return apiRequests().size(); }

    std::optional<SectionIndex> index(const BackupManifest& manifest, const std::string& section) const {
        return repository().index(manifest.backupID, section);
    }

    // Throws out_of_range carrying the ID, so an absent section fails the test with its name
    // instead of handing back a reference to nothing.
    static const SectionSummary& summary(const BackupManifest& manifest, const std::string& section) {
        for (const auto& s : manifest.sections) {
            if (s.id == section) return s;
        }
        throw std::out_of_range(section);
    }

    static IndexItem::Change change(const SectionIndex& index, const std::string& id) {
        for (const auto& item : index.items) {
            if (item.id == id) return item.change;
        }
        throw std::out_of_range(id);
    }

    // Every object every index of the backup names is stored, reads back and
    // matches its name; every file it names is stored.
    void expectVerifies(const BackupManifest& manifest) const {
        const ObjectStore store = repository().store();
        for (const auto& s : manifest.sections) {
            if (!s.index) continue;
            auto idx = index(manifest, s.id);
            // ASSERT_TRUE returns from this void function on failure, so sections after one with
            // an unreadable index go unchecked.
            ASSERT_TRUE(idx) << s.id;
            for (const auto& item : idx->items) {
                for (const auto& [variant, name] : item.objects) {
                    if (!store.hasObject(name)) {
                        ADD_FAILURE() << s.id << " " << item.id << ": object " << name << " is missing";
                        // Skips isIntact for an object that is not stored.
                        continue;
                    }
                    EXPECT_TRUE(store.isIntact(name, store.storedObject(name))) << s.id << " " << item.id;
                }
                if (item.file && item.file->sha256) {
                    EXPECT_TRUE(store.hasFile(*item.file->sha256));
                }
            }
        }
    }

    static std::string readFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Every file below a folder with its bytes.
    static std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> files;
        // An absent folder gives an empty map, equal to the snapshot of an empty folder.
        if (!fs::exists(folder)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Directories map to an empty string, so a newly created empty folder still changes
            // the snapshot.
            files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? readFile(entry.path()) : "";
        }
        return files;
    }

    orlim::ManualClock clock;
};

}  // namespace velto::testing
