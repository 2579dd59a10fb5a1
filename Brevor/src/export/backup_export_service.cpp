#include "brevor/export/backup_export_service.hpp"

#include <future>
#include <unordered_set>
#include <utility>
#include <vector>

#include <orlim/fs/create_or_replace.hpp>
#include <orlim/fs/private_folder.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/date_formatting.hpp>
#include <orlim/json.hpp>
#include <orlim/serial_executor.hpp>

#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"
#include "brevor/groups/group_member_device_json.hpp"
#include "brevor/groups/smart_group_json.hpp"
#include "brevor/groups/smart_group_service.hpp"
#include "brevor/groups/static_group_json.hpp"
#include "brevor/groups/static_group_service.hpp"
#include "brevor/packages/package_json.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/policies/policy_json.hpp"
#include "brevor/policies/policy_service.hpp"
#include "brevor/profiles/configuration_profile_json.hpp"
#include "brevor/profiles/configuration_profile_service.hpp"
#include "brevor/scripts/script_json.hpp"
#include "brevor/scripts/script_service.hpp"
#include "brevor/transport/api_client.hpp"
#include "export/export_file_names.hpp"

namespace brevor {

namespace fs = std::filesystem;

namespace {

using Entry = BackupExportResult::Entry;
using Outcome = BackupExportResult::Outcome;

struct Category {
    const char* progressLabel;
    const char* folder;
    const char* entryLabel;
};

constexpr Category kSmartGroups{"Smart Groups", "smart-groups", "Smart Group"};
constexpr Category kStaticGroups{"Static Groups", "static-groups", "Static Group"};
constexpr Category kPolicies{"Policies", "policies", "Policy"};
constexpr Category kScripts{"Scripts", "scripts", "Script"};
constexpr Category kProfiles{"Configuration Profiles", "configuration-profiles", "Configuration Profile"};
constexpr Category kPackages{"Packages", "packages", "Package"};
constexpr Category kExtensionAttributes{"Extension Attributes", "extension-attributes", "Extension Attribute"};

// One object's record as it is written, and its lists read in part.
struct FetchedRecord {
    orlim::Json json;
    std::vector<std::string> readInPart;
};

// One category of one export: its folder, made when the first record is in
// hand, the file names taken in it, and its entries. Records are written on a
// thread of their own, in the order they came, while the next request is on
// its way; entries keep that order.
class CategoryRun {
public:
    CategoryRun(const Category& category, const fs::path& exportFolder, std::stop_token stop)
        : m_category(category), m_folder(exportFolder / category.folder), m_stop(std::move(stop)) {}

    const std::stop_token& stop() const { return m_stop; }

    // Waits for every record handed over to be written.
    std::vector<Entry> takeEntries() {
        m_writer.runAndWait([] {});
        return std::move(m_entries);
    }

    // Fetches one object's record with `fetch` and has it written.
    template <class Fetch>
    void exportObject(const std::string& id, const std::string& name, Fetch&& fetch) {
        orlim::throwIfCancelled(m_stop);
        if (++m_handedOver % kMaxAhead == 0) m_writer.runAndWait([] {});
        try {
            m_writer.post([this, record = fetch(), id, name] { write(record, id, name); });
        } catch (const orlim::Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            m_writer.post([this, name, message = std::string(error.what())] { failed(name, message); });
        }
    }

    void listFailed(const std::exception& error) {
        m_writer.post([this, message = std::string(error.what())] { failed("(list)", message); });
    }

private:
    // Records fetched but not yet written, at most: bounds the memory they hold
    // when files are slower than the server.
    static constexpr unsigned kMaxAhead = 16;

    // On the writer thread.
    void write(const FetchedRecord& record, const std::string& id, const std::string& name) {
        try {
            if (!m_folderMade) {
                orlim::fileio::makePrivateFolder(m_folder);
                m_folderMade = true;
            }
            const std::string bytes = orlim::writeJson(record.json, orlim::JsonLayout::Pretty);
            orlim::fileio::ReplaceOptions options;
            options.mode = 0600;
            options.modeRule = orlim::fileio::ModeRule::exact;
            // The folder is new, so nearly every name is free: written in place.
            orlim::fileio::createOrReplaceFile(m_folder / m_names.claim(name, id), bytes, options);
        } catch (const std::exception& error) {
            failed(name, error.what());
            return;
        }
        m_entries.push_back({m_category.entryLabel, name, Outcome::exported(), record.readInPart});
    }
    void failed(const std::string& name, const std::string& message) {
        m_entries.push_back({m_category.entryLabel, name, Outcome::failed(message)});
    }

    const Category& m_category;
    const fs::path m_folder;
    const std::stop_token m_stop;
    unsigned m_handedOver = 0;
    // Touched only on the writer thread until takeEntries.
    bool m_folderMade = false;
    ExportFileNames m_names;
    std::vector<Entry> m_entries;
    // Last, so it is stopped first: its destructor writes what was handed over.
    orlim::SerialExecutor m_writer;
};

// Runs `list` for one page after another until a page is empty, the pages
// that `totalCount` announces have been read, or a page starts with an id an
// earlier page started with (a server that ignores "page"). An object listed
// twice, as when objects are added while the pages are read, is exported once.
// `each` gets every new summary; a failed page ends the list with one entry.
template <class List, class IdOf, class Each>
void forEachListed(CategoryRun& run, List&& list, IdOf&& idOf, Each&& each) {
    std::unordered_set<std::string> firstIDs;
    std::unordered_set<std::string> seen;
    for (std::int64_t page = 0;; ++page) {
        orlim::throwIfCancelled(run.stop());
        decltype(list(page)) listed;
        try {
            listed = list(page);
        } catch (const orlim::Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            run.listFailed(error);
            return;
        }
        if (listed.results.empty() || !firstIDs.insert(idOf(listed.results.front())).second) return;
        for (const auto& summary : listed.results) {
            if (seen.insert(idOf(summary)).second) each(summary);
        }
        const std::int64_t total = listed.totalCount;
        const std::int64_t pages = total / BackupExportService::kPageSize + (total % BackupExportService::kPageSize > 0);
        if (page + 1 >= pages) return;
    }
}

// An unpaged list: one request, then every summary.
template <class List, class Each>
void forEachInList(CategoryRun& run, List&& list, Each&& each) {
    orlim::throwIfCancelled(run.stop());
    decltype(list()) listed;
    try {
        listed = list();
    } catch (const orlim::Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        run.listFailed(error);
        return;
    }
    for (const auto& summary : listed) each(summary);
}

std::vector<std::string> listsReadInPart(const PolicyDetail& policy) {
    std::vector<std::string> lists;
    if (policy.scope && !policy.scope->readCompletely) lists.emplace_back("scope");
    if (!policy.packagesReadCompletely) lists.emplace_back("packages");
    if (!policy.scriptsReadCompletely) lists.emplace_back("scripts");
    return lists;
}
std::vector<std::string> listsReadInPart(const ConfigurationProfileDetail& profile) {
    if (profile.scope && !profile.scope->readCompletely) return {"scope"};
    return {};
}
template <class T>
std::vector<std::string> listsReadInPart(const T&) {
    return {};
}

template <class T>
orlim::Json encoded(const T& record) {
    return JsonCoding<T>::encode(record);
}
template <class T>
FetchedRecord fetched(const T& record) {
    return {encoded(record), listsReadInPart(record)};
}

class Exporter {
public:
    explicit Exporter(const std::shared_ptr<const APIClient>& client)
        : m_smartGroups(client),
          m_staticGroups(client),
          m_policies(client),
          m_scripts(client),
          m_profiles(client),
          m_packages(client),
          m_attributes(client) {}

    void smartGroups(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachListed(
            run, [&](std::int64_t page) { return m_smartGroups.list(page, BackupExportService::kPageSize, {}, {}, stop); },
            [](const SmartGroupSummary& s) { return s.id; },
            [&](const SmartGroupSummary& s) {
                run.exportObject(s.id, s.name, [&] { return fetched(m_smartGroups.get(s.id, stop)); });
            });
    }

    void staticGroups(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachListed(
            run, [&](std::int64_t page) { return m_staticGroups.list(page, BackupExportService::kPageSize, {}, {}, stop); },
            [](const StaticGroupSummary& s) { return s.id; },
            [&](const StaticGroupSummary& s) {
                run.exportObject(s.id, s.name, [&] { return FetchedRecord{staticGroupRecord(s.id, stop), {}}; });
            });
    }

    void policies(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachInList(run, [&] { return m_policies.list(stop); }, [&](const PolicySummary& s) {
            run.exportObject(std::to_string(s.id), s.name, [&] { return fetched(m_policies.get(s.id, stop)); });
        });
    }

    void scripts(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachListed(
            run, [&](std::int64_t page) { return m_scripts.list(page, BackupExportService::kPageSize, {}, {}, stop); },
            [](const Script& s) { return s.id; },
            [&](const Script& s) { run.exportObject(s.id, s.name, [&] { return fetched(m_scripts.get(s.id, stop)); }); });
    }

    void profiles(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachInList(run, [&] { return m_profiles.list(stop); }, [&](const ConfigurationProfileSummary& s) {
            run.exportObject(std::to_string(s.id), s.name, [&] { return fetched(m_profiles.get(s.id, stop)); });
        });
    }

    void packages(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachListed(
            run, [&](std::int64_t page) { return m_packages.list(page, BackupExportService::kPageSize, {}, {}, stop); },
            [](const Package& p) { return p.id; },
            [&](const Package& p) {
                run.exportObject(p.id, p.packageName, [&] { return fetched(m_packages.get(p.id, stop)); });
            });
    }

    void extensionAttributes(CategoryRun& run) const {
        const auto& stop = run.stop();
        forEachListed(
            run, [&](std::int64_t page) { return m_attributes.list(page, BackupExportService::kPageSize, {}, {}, stop); },
            [](const ComputerExtensionAttribute& a) { return a.id; },
            [&](const ComputerExtensionAttribute& a) {
                run.exportObject(a.id, a.name, [&] { return fetched(m_attributes.get(a.id, stop)); });
            });
    }

private:
    // The group's record and its members, asked for at once. When the record
    // fails, the members' request is stopped and waited for, and the
    // record's error is the group's.
    orlim::Json staticGroupRecord(const std::string& id, const std::stop_token& stop) const {
        std::stop_source memberStop;
        std::stop_callback forward(stop, [&memberStop] { memberStop.request_stop(); });
        auto members = std::async(std::launch::async,
                                  [&] { return m_staticGroups.members(id, memberStop.get_token()); });
        StaticGroupDetail detail;
        try {
            detail = m_staticGroups.get(id, stop);
        } catch (...) {
            memberStop.request_stop();
            members.wait();
            throw;
        }
        orlim::Json memberList = orlim::Json::array();
        for (const auto& member : members.get()) memberList.push_back(encoded(member));
        return orlim::Json{{"detail", encoded(detail)}, {"members", std::move(memberList)}};
    }

    SmartGroupService m_smartGroups;
    StaticGroupService m_staticGroups;
    PolicyService m_policies;
    ScriptService m_scripts;
    ConfigurationProfileService m_profiles;
    PackageService m_packages;
    ComputerExtensionAttributeService m_attributes;
};

}  // namespace

BackupExportService::BackupExportService(std::shared_ptr<const APIClient> client, orlim::SerialExecutor& mainThread,
                                         const orlim::Clock& clock, std::string timeZone)
    : m_client(std::move(client)), m_mainThread(&mainThread), m_clock(&clock), m_timeZone(std::move(timeZone)) {}

std::string BackupExportService::timestamp(orlim::SysTime time, std::string_view timeZone) {
    // A fixed locale: the user's could bring another calendar's year or
    // other digits into a folder name that scripts and sorting rely on.
    return orlim::formatDatePattern(time, "yyyy-MM-dd-HHmmss", "en_US_POSIX@calendar=gregorian;numbers=latn",
                                    timeZone);
}

BackupExportResult BackupExportService::exportAll(std::string_view orgName, const fs::path& destination,
                                                  const ProgressCallback& onProgress, std::stop_token stop) const {
    BackupExportResult result;
    result.folderURL = destination / ExportFileNames::folderName(orgName, timestamp(m_clock->now(), m_timeZone));
    orlim::fileio::makePrivateFolder(result.folderURL);

    auto report = [&](const Category& category, const BackupExportCategoryStatus& status) {
        if (!onProgress) return;
        m_mainThread->runAndWait([&] { onProgress(category.progressLabel, status); });
    };

    const Exporter exporter(m_client);
    using Step = void (Exporter::*)(CategoryRun&) const;
    const std::pair<const Category*, Step> steps[] = {
        {&kSmartGroups, &Exporter::smartGroups},   {&kStaticGroups, &Exporter::staticGroups},
        {&kPolicies, &Exporter::policies},         {&kScripts, &Exporter::scripts},
        {&kProfiles, &Exporter::profiles},         {&kPackages, &Exporter::packages},
        {&kExtensionAttributes, &Exporter::extensionAttributes},
    };
    for (const auto& [category, step] : steps) {
        report(*category, BackupExportCategoryStatus::inProgress());
        CategoryRun run(*category, result.folderURL, stop);
        (exporter.*step)(run);
        std::vector<Entry> entries = run.takeEntries();
        int failed = 0;
        for (const auto& entry : entries) failed += entry.outcome.kind == Outcome::Kind::failed;
        report(*category, BackupExportCategoryStatus::completed(static_cast<int>(entries.size()) - failed, failed));
        for (auto& entry : entries) result.entries.push_back(std::move(entry));
    }
    return result;
}

}  // namespace brevor
