#include "veltocore/archive/backup_verifier.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

using Problem = BackupVerifier::Problem;

[[noreturn]] void throwErrno(const char* step, const fs::path& path, int error) {
    throw fs::filesystem_error(step, path, std::error_code(error, std::system_category()));
}

class Check {
public:
    Check(const BackupRepository& repository, const BackupVerifier::ProblemSink& onProblem, std::stop_token stop)
        : m_repository(repository), m_store(repository.store()), m_onProblem(onProblem), m_stop(std::move(stop)) {}

    void section(const std::string& backupID, const SectionSummary& summary) {
        orlim::throwIfCancelled(m_stop);
        std::optional<SectionIndex> index = m_repository.index(backupID, summary.id);
        if (!index) {
            if (summary.index) {
                report(Problem{Problem::Kind::indexMissing, summary.id, {}, {}, {}, {}});
            }
            return;
        }
        for (const IndexItem& item : index->items) {
            orlim::throwIfCancelled(m_stop);
            for (const auto& [role, name] : item.objects) {
                object(summary.id, item.id, name);
            }
            if (item.file && item.file->sha256) {
                file(summary.id, item.id, *item.file);
            }
        }
    }

    BackupVerifier::Result result() const { return m_result; }

private:
    // One object's bytes at a time, dropped after the test.
    void object(const std::string& section, const std::string& item, const std::string& name) {
        ++m_result.examined;
        std::string stored;
        try {
            stored = m_store.storedObject(name);
        } catch (const std::exception&) {
            report(Problem{Problem::Kind::objectMissing, section, item, name, {}, {}});
            return;
        }
        if (!m_store.isIntact(name, stored)) {
            report(Problem{Problem::Kind::objectCorrupt, section, item, name, {}, {}});
        }
    }

    void file(const std::string& section, const std::string& item, const FileRef& ref) {
        ++m_result.examined;
        const std::string& sha256 = *ref.sha256;
        std::optional<std::string> actual;
        if (BackupFormat::isObjectName(sha256)) {
            try {
                actual = BackupVerifier::fileSHA256(m_repository.instanceDirectory() / BackupFormat::filePath(sha256));
            } catch (const fs::filesystem_error&) {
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
    const BackupVerifier::ProblemSink& m_onProblem;
    std::stop_token m_stop;
    BackupVerifier::Result m_result;
};

}  // namespace

BackupVerifier::Result BackupVerifier::verify(const BackupRepository& repository, const BackupManifest& manifest,
                                              const ProblemSink& onProblem, std::stop_token stop) {
    Check check(repository, onProblem, std::move(stop));
    for (const SectionSummary& summary : manifest.sections) {
        check.section(manifest.backupID, summary);
    }
    return check.result();
}

std::string BackupVerifier::fileSHA256(const fs::path& file, std::size_t chunkSize) {
    if (chunkSize == 0) {
        throw std::invalid_argument("file SHA-256: chunk size must be positive");
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throwErrno("file SHA-256: open", file, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    orlim::Hasher hasher(orlim::HashAlgorithm::sha256);
    std::vector<std::uint8_t> buffer(chunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("file SHA-256: read", file, errno);
        }
        if (n == 0) {
            break;
        }
        hasher.update(orlim::ByteView(buffer.data(), static_cast<std::size_t>(n)));
    }
    return orlim::toHex(hasher.finish());
}

}  // namespace velto
