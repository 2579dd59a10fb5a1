// The static run-support operations of BackupEngine.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <stdio.h>

#include <orlim/json.hpp>

#include "veltocore/archive/backup_format.hpp"
#include "archive/instance_files.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace velto {

namespace {

// A privilege name from one list element: texts as they are, numbers as
// decimal text (true and false count as 1 and 0); nothing for the rest.
std::optional<std::string> privilegeName(const orlim::Json& element) {
    switch (element.type()) {
        case orlim::Json::value_t::string: return element.get<std::string>();
        case orlim::Json::value_t::boolean: return element.get<bool>() ? "1" : "0";
        case orlim::Json::value_t::number_integer: return std::to_string(element.get<std::int64_t>());
        case orlim::Json::value_t::number_unsigned: return std::to_string(element.get<std::uint64_t>());
        case orlim::Json::value_t::number_float: {
            double value = element.get<double>();
            if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
                return std::to_string(static_cast<std::int64_t>(value));
            }
            return orlim::formatDouble(value);
        }
        default: return std::nullopt;
    }
}

const orlim::Json* member(const orlim::Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

int rank(const SectionDefinition& section) {
    if (section.is<SectionDefinition::Devices>()) return 1;
    if (section.is<SectionDefinition::Files>()) return 2;
    return 0;
}

}  // namespace

std::optional<std::vector<std::string>> BackupEngine::readPrivileges(JamfRequesting& client, std::stop_token stop) {
    std::string body;
    try {
        body = client.get("api/v1/auth", {}, stop);
    } catch (...) {
        return std::nullopt;
    }
    auto json = orlim::tryParseJson(body);
    if (!json) return std::nullopt;

    const orlim::Json* account = member(*json, "account");
    const orlim::Json* candidates[] = {account ? member(*account, "privileges") : nullptr,
                                       member(*json, "privileges")};
    for (const orlim::Json* candidate : candidates) {
        if (!candidate || !candidate->is_array()) continue;
        std::vector<std::string> names;
        for (const auto& element : *candidate) {
            if (auto name = privilegeName(element)) names.push_back(std::move(*name));
        }
        if (!names.empty()) {
            // Byte order of UTF-8 is code point order.
            std::sort(names.begin(), names.end());
            return names;
        }
    }
    return std::nullopt;
}

std::vector<SectionDefinition> BackupEngine::runOrder(const std::vector<SectionDefinition>& sections) {
    std::vector<SectionDefinition> ordered = sections;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SectionDefinition& a, const SectionDefinition& b) { return rank(a) < rank(b); });
    return ordered;
}

std::map<std::string, SectionSummary> BackupEngine::loadSummaries(const std::filesystem::path& directory) {
    std::map<std::string, SectionSummary> summaries;
    std::ifstream file(directory / kSummariesFile, std::ios::binary);
    if (!file) return summaries;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return summaries;
    try {
        const orlim::Json document = BackupFormat::decode(bytes);
        std::vector<SectionSummary> list;
        for (const auto& element : orlim::JsonReader(document).elements()) {
            list.push_back(SectionSummary::fromJson(element));
        }
        for (auto& summary : list) summaries.insert_or_assign(summary.id, std::move(summary));
    } catch (const orlim::JsonError&) {
        summaries.clear();
    }
    return summaries;
}

void BackupEngine::saveSummaries(const std::map<std::string, SectionSummary>& summaries,
                                 const std::vector<SectionDefinition>& order, const std::filesystem::path& directory) {
    orlim::Json list = orlim::Json::array();
    for (const auto& section : order) {
        if (auto found = summaries.find(section.id); found != summaries.end()) {
            list.push_back(found->second.toJson());
        }
    }
    archive::writeInBackupFolder(directory, kSummariesFile, BackupFormat::encode(list));
}

BackupEngine::JournaledItems BackupEngine::groupJournal(const std::vector<JournalEntry>& entries) {
    JournaledItems grouped;
    for (const auto& entry : entries) {
        grouped[entry.section].insert_or_assign(entry.item.id, entry.item);
    }
    return grouped;
}

void BackupEngine::publishBackup(const std::filesystem::path& staged, const BackupRepository& repository,
                                 const std::string& backupID) {
    namespace fs = std::filesystem;
    const fs::path partial = repository.partialDirectory(backupID);
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    archive::requireFolderInside(repository.instanceDirectory(), partial, "publish: open folder");

    constexpr auto kCopy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    const std::string manifest(BackupFormat::manifestFile);
    for (const auto& entry : fs::directory_iterator(staged)) {
        const fs::path name = entry.path().filename();
        if (name == manifest) continue;
        fs::copy(entry.path(), partial / name, kCopy);
    }
    fs::copy(staged / manifest, partial / manifest, kCopy);
    const orlim::fileio::FileDescriptor backups =
        archive::requireFolderInside(repository.instanceDirectory(), repository.backupsDirectory(), "publish: open folder");
    if (::renameat(backups.get(), partial.filename().c_str(), backups.get(), backupID.c_str()) != 0) {
        orlim::fileio::throwErrno("publish", repository.backupDirectory(backupID), errno);
    }
}

BackupEngine::PackageFileCounts BackupEngine::packageFileCounts(const std::optional<SectionIndex>& packageFiles) {
    PackageFileCounts counts;
    if (!packageFiles) return counts;
    for (const auto& item : packageFiles->items) {
        if (!item.file) continue;
        if (item.file->sha256) ++counts.files;
        if (item.file->status == FileRef::Status::downloaded) ++counts.filesDownloaded;
    }
    return counts;
}

}  // namespace velto
