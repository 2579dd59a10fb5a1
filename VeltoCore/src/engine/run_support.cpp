// The static run-support operations of BackupEngine.
#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/fs/folder_beneath.hpp>
#include <orlim/fs/write_all.hpp>
#include <orlim/json.hpp>

#include "veltocore/archive/backup_format.hpp"
#include "archive/garbage_collector.hpp"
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

// Copies `from` (a file, a folder with all it holds, or a link, copied as a
// link) as `name` into the open folder `into`: everything is made in a folder
// held open, none of it over anything already there, so a link swapped in
// below the destination is never followed. Throws filesystem_error("cannot
// copy", from, to).
void copyInto(const std::filesystem::path& from, int into, const std::filesystem::path& intoPath,
              const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path to = intoPath / name;
    const auto fail = [&](int cause) {
        throw fs::filesystem_error("cannot copy", from, to, std::error_code(cause, std::generic_category()));
    };
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) fail(errno);
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(from, error);
        if (error) fail(error.value());
        if (::symlinkat(target.c_str(), into, name.c_str()) != 0) fail(errno);
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdirat(into, name.c_str(), st.st_mode & 07777) != 0) fail(errno);
        const orlim::fileio::FileDescriptor folder(
            ::openat(into, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) fail(errno);
        for (const auto& entry : fs::directory_iterator(from)) {
            copyInto(entry.path(), folder.get(), to, entry.path().filename().string());
        }
    } else if (S_ISREG(st.st_mode)) {
        const orlim::fileio::FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) fail(errno);
        const orlim::fileio::FileDescriptor out(
            ::openat(into, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IWUSR));
        if (!out.valid()) fail(errno);
        if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno);
        orlim::fileio::copyAll(in.get(), out.get(), from, to, "cannot copy", "cannot copy");
    } else {
        fail(ENOTSUP);
    }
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
    // Read as the state and the journal are: a link, a FIFO or a device in
    // the file's place is refused, never waited on or read without end. The
    // manifest carries the same summaries, so its bound holds for them too.
    std::error_code error;
    const std::optional<std::string> bytes = archive::readInside(
        archive::rootOfBackupFolder(directory), directory / kSummariesFile, BackupFormat::maxManifestBytes, error);
    if (!bytes) return summaries;
    try {
        const orlim::Json document = BackupFormat::decode(*bytes);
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
    const std::string partialName = partial.filename().string();
    // Everything below happens in backups/ as opened here, without a link:
    // a link swapped in for it later leads nothing out of the instance folder.
    const orlim::fileio::FileDescriptor backups =
        archive::requireFolderInside(repository.instanceDirectory(), repository.backupsDirectory(), "publish: open folder");
    // A leftover of an earlier publication is replaced, never merged into,
    // and removed as a deleted backup is: cut short, it leaves no
    // interrupted backup behind.
    struct stat leftover {};
    if (::fstatat(backups.get(), partialName.c_str(), &leftover, AT_SYMLINK_NOFOLLOW) == 0) {
        archive::GarbageCollector::removeAsDeleted(backups.get(), repository.backupsDirectory(), {partialName},
                                                   "publish: open folder");
    }
    if (::mkdirat(backups.get(), partialName.c_str(), 0777) != 0) {
        orlim::fileio::throwErrno("publish: open folder", partial, errno);
    }
    const orlim::fileio::FileDescriptor folder(
        ::openat(backups.get(), partialName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) orlim::fileio::throwErrno("publish: open folder", partial, errno);

    const std::string manifest(BackupFormat::manifestFile);
    for (const auto& entry : fs::directory_iterator(staged)) {
        const std::string name = entry.path().filename().string();
        if (name == manifest) continue;
        copyInto(entry.path(), folder.get(), partial, name);
    }
    copyInto(staged / manifest, folder.get(), partial, manifest);
    if (::renameat(backups.get(), partialName.c_str(), backups.get(), backupID.c_str()) != 0) {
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
