/*
 * Reads the forced settings of one domain from a policy folder of .json files. The folder and each
 * file must be owned by the required uid and not writable by group or others. synchronize builds
 * the merged object without the lock and then swaps it in as a shared pointer, so lookups take a
 * snapshot under the mutex and search it outside. Files are merged in name order, with later keys
 * overriding earlier ones. A folder or file that fails a check is skipped, and each distinct
 * message is logged once.
 */
#include "kelvar/mdm_preferences_source.hpp"

#include <orlim/category_logger.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <orlim/file_io.hpp>

namespace kelvar {

namespace {

using orlim::fileio::FileDescriptor;

// True only when the owner matches and neither the group-write nor the other-write bit is set;
// read and execute bits are not checked.
bool ownedAndProtected(const struct stat& st, uid_t owner) {
    return st.st_uid == owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Reads to end of file and retries reads interrupted by a signal. Any other read error returns
// false, with errno from the failing read and out holding what was read so far.
bool readAll(int fd, std::string& out) {
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

MDMPreferencesSource::MDMPreferencesSource(std::string domain, std::filesystem::path policyFolder,
                                           uid_t requiredOwner)
    : m_domain(std::move(domain)),
      m_folder(std::move(policyFolder)),
      m_requiredOwner(requiredOwner),
      m_values(std::make_shared<const orlim::Json>(orlim::Json::object())) {
    // Reads the folder at once, so forced values are there before any refresh.
    synchronize();
}

std::optional<std::string> MDMPreferencesSource::rawValue(std::string_view name) const {
    std::optional<orlim::Json> value = object(name);
    if (!value) {
        return std::nullopt;
    }
    return normalizedPreferenceString(*value);
}

std::optional<orlim::Json> MDMPreferencesSource::object(std::string_view name) const {
    // An empty domain turns the source off: nothing is read and every lookup is empty.
    if (m_domain.empty()) {
        return std::nullopt;
    }
    std::shared_ptr<const orlim::Json> values;
    {
        std::lock_guard lock(m_mutex);
        // Copying the pointer under the lock keeps this snapshot alive even if synchronize swaps
        // in a new one during the lookup.
        values = m_values;
    }
    auto it = values->find(name);
    if (it == values->end()) {
        return std::nullopt;
    }
    return *it;
}

void MDMPreferencesSource::synchronize() {
    if (m_domain.empty()) {
        return;
    }
    // The folder is read without the lock, so lookups never wait on file IO; only the swap is
    // guarded.
    auto values = std::make_shared<const orlim::Json>(readFolder());
    std::lock_guard lock(m_mutex);
    m_values = std::move(values);
}

void MDMPreferencesSource::reportOnce(const std::string& what) {
    {
        std::lock_guard lock(m_mutex);
        // A text already logged is dropped, so a bad file seen on every refresh is logged once.
        // The logging itself happens outside the lock.
        if (!m_reported.insert(what).second) {
            return;
        }
    }
    static const orlim::CategoryLogger log("settings");
    log.error(what);
}

orlim::Json MDMPreferencesSource::readFolder() {
    orlim::Json merged = orlim::Json::object();
    const std::string folder = m_folder.string();

    // Every check is made on the opened descriptor, so nothing can be swapped
    // in between the check and the read.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        // A missing folder just means no policies and is not reported.
        if (errno != ENOENT) {
            reportOnce("Ignoring the managed policy folder " + folder + ": " + std::strerror(errno));
        }
        return merged;
    }
    struct stat st{};
    if (::fstat(dir.get(), &st) != 0 || !ownedAndProtected(st, m_requiredOwner)) {
        reportOnce("Ignoring the managed policy folder " + folder + ": it must be owned by uid " +
                   std::to_string(m_requiredOwner) + " and not writable by group or others");
        return merged;
    }

    std::vector<std::string> names;
    {
        // closedir closes the descriptor that fdopendir was given, so a duplicate is listed and
        // dir stays open for the openat calls below.
        int listFd = ::dup(dir.get());
        DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (listing == nullptr) {
            if (listFd >= 0) {
                ::close(listFd);
            }
            reportOnce("Ignoring the managed policy folder " + folder + ": " + std::strerror(errno));
            return merged;
        }
        while (const dirent* entry = ::readdir(listing)) {
            std::string name = entry->d_name;
            // Keeps only visible names of more than five characters ending in .json; a name that
            // is just ".json" is hidden and skipped.
            if (name.empty() || name.front() == '.' || name.size() <= 5 ||
                name.compare(name.size() - 5, 5, ".json") != 0) {
                continue;
            }
            names.push_back(std::move(name));
        }
        ::closedir(listing);
    }
    // readdir gives no set order; sorting fixes which file wins a shared key, so when a.json and
    // b.json both set it, b.json's value is kept.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        // Used only in messages; the file is opened relative to the already checked folder
        // descriptor.
        const std::string path = (m_folder / name).string();
        // O_NONBLOCK: opening a FIFO put in place of a file must not hang.
        FileDescriptor file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat fileStat{};
        // A failed open, a non-regular file, or a wrong owner or mode all give the same message
        // and skip the file.
        if (file.get() < 0 || ::fstat(file.get(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode) ||
            !ownedAndProtected(fileStat, m_requiredOwner)) {
            reportOnce("Ignoring the managed policy file " + path + ": it must be a regular file owned by uid " +
                       std::to_string(m_requiredOwner) + " and not writable by group or others");
            continue;
        }
        std::string text;
        if (!readAll(file.get(), text)) {
            reportOnce("Ignoring the managed policy file " + path + ": " + std::strerror(errno));
            continue;
        }
        std::optional<orlim::Json> document;
        try {
            // A parse error is treated like a document that is not an object.
            document = orlim::parseJson(text);
        } catch (const orlim::JsonError&) {
        }
        if (!document || !document->is_object()) {
            reportOnce("Ignoring the managed policy file " + path + ": it is not a JSON object");
            continue;
        }
        for (auto it = document->begin(); it != document->end(); ++it) {
            // A later file replaces the whole value of a key; nested objects are not merged.
            merged[it.key()] = std::move(it.value());
        }
    }
    return merged;
}

}  // namespace kelvar
