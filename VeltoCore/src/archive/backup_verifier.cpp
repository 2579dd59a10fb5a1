#include "veltocore/archive/backup_verifier.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <vector>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "archive/instance_files.hpp"
#include "archive/ordered_object_reads.hpp"
#include "archive/pack_store.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/file_hasher.hpp"
#include "archive/pack_cache.hpp"
#include "archive/section_index_stream.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

using Problem = BackupVerifier::Problem;

// References checked together: enough to read each shard folder and pack in
// order, few enough that the batch stays small beside an index.
constexpr std::size_t kBatchSize = 4096;

class Check {
public:
    Check(const BackupRepository& repository, const BackupVerifier::ProblemSink& onProblem, std::stop_token stop)
        : m_repository(repository),
          // The cipher looked up once, not for every sealed object.
          m_store(repository.instanceDirectory(), std::nullopt, repository.cipher()),
          m_reads(m_store),
          m_onProblem(onProblem),
          m_stop(std::move(stop)) {
        // The pack indexes decoded now, before any section index is read, so
        // the two never take memory at once.
        PackCache::shared().location(std::string(64, '0'), m_store.packsDirectory());
    }

    void section(const fs::path& backupFolder, const SectionSummary& summary) {
        orlim::throwIfCancelled(m_stop);
        const bool read = SectionIndexStream::forEachItem(
            backupFolder, summary.id, [this] { return m_repository.cipher(); },
            [&](const IndexItem& item) {
                orlim::throwIfCancelled(m_stop);
                const auto itemNumber = static_cast<std::uint32_t>(m_items.size());
                m_items.push_back(item.id);
                for (const auto& [role, name] : item.objects) {
                    m_references.push_back(Reference{itemNumber, m_objects.size(), {}});
                    m_objects.push_back(name);
                }
                if (item.file && item.file->sha256) {
                    m_references.push_back(Reference{itemNumber, kNoObject, *item.file});
                }
                if (m_references.size() >= kBatchSize) checkBatch(summary.id);
            });
        checkBatch(summary.id);
        if (!read && summary.index) {
            report(Problem{Problem::Kind::indexMissing, summary.id, {}, {}, {}, {}, {}});
        }
    }

    BackupVerifier::Result result() const { return m_result; }

private:
    static constexpr std::size_t kNoObject = static_cast<std::size_t>(-1);

    // One object or package file reference of an item, in index order.
    struct Reference {
        std::uint32_t item = 0;
        std::size_t object = kNoObject;  // into m_objects; kNoObject for a file
        FileRef file;
    };

    // Reads the batch's objects in disk order, then reports in index order:
    // problems come out as they would one reference at a time.
    void checkBatch(const std::string& section) {
        if (m_references.empty()) return;
        const std::vector<bool> intact = m_reads.intact(m_objects, m_stop);
        for (const Reference& reference : m_references) {
            orlim::throwIfCancelled(m_stop);
            const std::string& item = m_items[reference.item];
            if (reference.object == kNoObject) {
                file(section, item, reference.file);
            } else {
                object(section, item, m_objects[reference.object], intact[reference.object]);
            }
        }
        m_references.clear();
        m_objects.clear();
        m_items.clear();
    }

    void object(const std::string& section, const std::string& item, const std::string& name, bool readIntact) {
        ++m_result.examined;
        if (readIntact) {
            return;
        }
        // The verdict rests on the store's own read, which also sees packs
        // written or rewritten since the check began.
        std::string stored;
        try {
            stored = m_store.storedObject(name);
        } catch (const std::exception&) {
            if (RefusedPack* pack = refusedPackOf(name)) {
                // Every object of the pack is missing for one reason: say it once.
                reportOnce(*pack, section, item, name);
                return;
            }
            // An index that cannot be read hides which objects its pack holds:
            // any object not found may be one of them, and the index is named
            // once in place of each.
            if (std::vector<RefusedPack>& indexes = refusedIndexes(); !indexes.empty()) {
                for (RefusedPack& index : indexes) reportOnce(index, section, item, name);
                return;
            }
            report(Problem{Problem::Kind::objectMissing, section, item, name, {}, {}, {}});
            return;
        }
        if (!m_store.isIntact(name, stored)) {
            report(Problem{Problem::Kind::objectCorrupt, section, item, name, {}, {}, {}});
        }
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
            report(Problem{Problem::Kind::fileMissing, section, item, {}, ref.fileName, sha256, {}});
        } else if (*actual != sha256) {
            report(Problem{Problem::Kind::fileCorrupt, section, item, {}, ref.fileName, sha256, {}});
        }
    }

    struct RefusedPack {
        std::string file;
        std::string reason;
        bool reported = false;
    };

    void reportOnce(RefusedPack& pack, const std::string& section, const std::string& item, const std::string& name) {
        if (pack.reported) return;
        pack.reported = true;
        report(Problem{Problem::Kind::packRefused, section, item, name, pack.file, {}, pack.reason});
    }

    // Why a file of the instance folder was refused ("not a regular file"),
    // or nothing when it opens or is merely missing or unreadable.
    std::optional<std::string> refusal(const fs::path& file) const {
        std::error_code error;
        if (archive::openInside(m_repository.instanceDirectory(), file, error).valid() ||
            error.category() != orlim::fileio::fileIoCategory()) {
            return std::nullopt;
        }
        std::string reason = error.message();
        if (!reason.empty()) {
            reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        }
        return reason;
    }

    // The pack indexes of the folder that are links, FIFOs or other special
    // files, which the pack lookup leaves out; looked for once.
    std::vector<RefusedPack>& refusedIndexes() {
        if (!m_refusedIndexes) {
            m_refusedIndexes.emplace();
            const fs::path packs = m_store.packsDirectory();
            std::vector<std::string> names;
            archive::listInside(m_repository.instanceDirectory(), packs, names);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                if (name.front() == '.' || !orlim::fileio::endsWith(name, ".idx")) continue;
                if (std::optional<std::string> reason = refusal(packs / name)) {
                    m_refusedIndexes->push_back(RefusedPack{name, std::move(*reason), false});
                }
            }
        }
        return *m_refusedIndexes;
    }

    // The pack that holds an object which did not read, when its index reads
    // but its pack file is a link, a FIFO or another special file, which the
    // store refuses to open. Each pack is looked at once.
    RefusedPack* refusedPackOf(const std::string& name) {
        const fs::path packs = m_store.packsDirectory();
        const std::optional<PackStore::Location> where = PackCache::shared().location(name, packs);
        if (!where) return nullptr;
        const std::string file = where->pack.lexically_relative(packs).string();
        auto [known, added] = m_packs.try_emplace(file);
        if (added) {
            if (std::optional<std::string> reason = refusal(where->pack)) {
                known->second = RefusedPack{file, std::move(*reason), false};
            }
        }
        return known->second ? &*known->second : nullptr;
    }

    void report(const Problem& problem) {
        ++m_result.problems;
        m_onProblem(problem);
    }

    const BackupRepository& m_repository;
    const ObjectStore m_store;
    archive::OrderedObjectReads m_reads;
    const BackupVerifier::ProblemSink& m_onProblem;
    std::stop_token m_stop;
    BackupVerifier::Result m_result;
    // The batch being gathered.
    std::vector<std::string> m_items;
    std::vector<std::string> m_objects;
    std::vector<Reference> m_references;
    // By pack file: nothing for a pack that opens.
    std::unordered_map<std::string, std::optional<RefusedPack>> m_packs;
    std::optional<std::vector<RefusedPack>> m_refusedIndexes;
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
