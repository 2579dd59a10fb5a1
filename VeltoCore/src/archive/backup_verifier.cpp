#include "veltocore/archive/backup_verifier.hpp"

#include <cerrno>
#include <map>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/file_io.hpp>

#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/file_hasher.hpp"
#include "archive/pack_cache.hpp"
#include "archive/section_index_stream.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

using Problem = BackupVerifier::Problem;

// Reads packed objects through pack files kept open for the whole check, so
// an object costs one read instead of an open, a stat, a read and a close.
// A few packs at a time; the rest are opened again when needed.
class OpenPacks {
public:
    std::optional<std::string> read(const PackStore::Location& where) {
        Pack* pack = open(where.pack);
        if (!pack || where.offset < 0 || where.length < 0 || where.offset > pack->size ||
            where.length > pack->size - where.offset) {
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(where.length), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(pack->fd.get(), bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(where.offset) + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(n);
        }
        return bytes;
    }

private:
    struct Pack {
        orlim::fileio::FileDescriptor fd;
        std::int64_t size = 0;
    };
    static constexpr std::size_t kMaxOpen = 32;

    Pack* open(const fs::path& file) {
        auto found = m_packs.find(file.native());
        if (found != m_packs.end()) {
            return &found->second;
        }
        std::error_code error;
        orlim::fileio::FileDescriptor fd = orlim::fileio::openFileBeneath(file.parent_path(), file.filename(), error);
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            return nullptr;
        }
        if (m_packs.size() >= kMaxOpen) {
            m_packs.clear();
        }
        return &m_packs.emplace(file.native(), Pack{std::move(fd), st.st_size}).first->second;
    }

    std::map<std::string, Pack> m_packs;
};

class Check {
public:
    Check(const BackupRepository& repository, const BackupVerifier::ProblemSink& onProblem, std::stop_token stop)
        : m_repository(repository),
          m_store(repository.store()),
          m_packsDirectory(m_store.packsDirectory()),
          m_looseNames(looseNames(repository.instanceDirectory())),
          m_onProblem(onProblem),
          m_stop(std::move(stop)) {}

    void section(const fs::path& backupFolder, const SectionSummary& summary) {
        orlim::throwIfCancelled(m_stop);
        const bool read = SectionIndexStream::forEachItem(
            backupFolder, summary.id, [this] { return m_repository.cipher(); },
            [&](const IndexItem& item) {
                orlim::throwIfCancelled(m_stop);
                for (const auto& [role, name] : item.objects) {
                    object(summary.id, item.id, name);
                }
                if (item.file && item.file->sha256) {
                    file(summary.id, item.id, *item.file);
                }
            });
        if (!read && summary.index) {
            report(Problem{Problem::Kind::indexMissing, summary.id, {}, {}, {}, {}});
        }
    }

    BackupVerifier::Result result() const { return m_result; }

private:
    // One object's bytes at a time, dropped after the test.
    void object(const std::string& section, const std::string& item, const std::string& name) {
        ++m_result.examined;
        std::optional<std::string> stored = quickRead(name);
        if (stored && m_store.isIntact(name, *stored)) {
            return;
        }
        // The verdict rests on the store's own read, which also sees packs
        // written or rewritten since the check began.
        try {
            stored = m_store.storedObject(name);
        } catch (const std::exception&) {
            report(Problem{Problem::Kind::objectMissing, section, item, name, {}, {}});
            return;
        }
        if (!m_store.isIntact(name, *stored)) {
            report(Problem{Problem::Kind::objectCorrupt, section, item, name, {}, {}});
        }
    }

    // The loose file, else the pack the cache names, as storedObject reads
    // them, through packs kept open. Loose files are known from one listing
    // taken at the start: an object already packed is never stored loose
    // again, so a later loose file cannot hide a packed one.
    std::optional<std::string> quickRead(const std::string& name) {
        if (!BackupFormat::isObjectName(name)) {
            return std::nullopt;
        }
        if (m_looseNames.contains(name)) {
            return archive::readInside(m_repository.instanceDirectory(), m_store.objectURL(name));
        }
        if (std::optional<PackStore::Location> where = PackCache::shared().location(name, m_packsDirectory)) {
            return m_openPacks.read(*where);
        }
        return std::nullopt;
    }

    static std::unordered_set<std::string> looseNames(const fs::path& instanceDirectory) {
        std::unordered_set<std::string> names;
        const fs::path objects = instanceDirectory / BackupFormat::objectsFolder;
        for (const std::string& shard : orlim::fileio::listNames(objects)) {
            for (const std::string& file : orlim::fileio::listNames(objects / shard)) {
                if (file.size() == 69 && file.ends_with(".json")) {
                    names.insert(file.substr(0, 64));
                }
            }
        }
        return names;
    }

    void file(const std::string& section, const std::string& item, const FileRef& ref) {
        ++m_result.examined;
        const std::string& sha256 = *ref.sha256;
        std::optional<std::string> actual;
        if (BackupFormat::isObjectName(sha256)) {
            try {
                actual = BackupVerifier::fileSHA256(m_repository.instanceDirectory() / BackupFormat::filePath(sha256));
            } catch (const std::exception&) {
            }
        }
        if (!actual) {
            report(Problem{Problem::Kind::fileMissing, section, item, {}, ref.fileName, sha256});
        } else if (*actual != sha256) {
            report(Problem{Problem::Kind::fileCorrupt, section, item, {}, ref.fileName, sha256});
        }
    }

    void report(const Problem& problem) {
        ++m_result.problems;
        m_onProblem(problem);
    }

    const BackupRepository& m_repository;
    const ObjectStore m_store;
    const fs::path m_packsDirectory;
    const std::unordered_set<std::string> m_looseNames;
    OpenPacks m_openPacks;
    const BackupVerifier::ProblemSink& m_onProblem;
    std::stop_token m_stop;
    BackupVerifier::Result m_result;
};

}  // namespace

BackupVerifier::Result BackupVerifier::verify(const BackupRepository& repository, const BackupManifest& manifest,
                                              const ProblemSink& onProblem, std::stop_token stop) {
    Check check(repository, onProblem, std::move(stop));
    const fs::path backupFolder = repository.backupDirectory(manifest.backupID);
    for (const SectionSummary& summary : manifest.sections) {
        check.section(backupFolder, summary);
    }
    return check.result();
}

std::string BackupVerifier::fileSHA256(const fs::path& file, std::size_t chunkSize) {
    orlim::Hasher hasher(orlim::HashAlgorithm::sha256);
    FileHasher::readChunks(file, chunkSize, "file SHA-256", [&](orlim::ByteView chunk) { hasher.update(chunk); });
    return orlim::toHex(hasher.finish());
}

}  // namespace velto
