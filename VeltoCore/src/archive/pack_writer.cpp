#include "archive/pack_store.hpp"

#include <cerrno>
#include <algorithm>
#include <unordered_set>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>


#include <orlim/file_io.hpp>
#include <orlim/fs/atomic_replace.hpp>
#include <orlim/fs/rename_no_replace.hpp>
#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_cache.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Moves the finished pack to its name without ever replacing a pack that is
// already there.
void renameNoReplace(const fs::path& from, const fs::path& to) {
    if (const int error = orlim::fileio::renameNoReplace(from, to); error != 0) {
        orlim::fileio::throwErrno("pack: move into place", to, error);
    }
}

// Checks stored bytes against their name, opening sealed ones with the
// folder's cipher (asked for once, and only when sealed bytes turn up).
class Verifier {
public:
    explicit Verifier(const ObjectStore& store) : m_store(store) {}

    bool matches(std::string_view name, const std::string& stored) {
        if (!BackupCipher::isSealed(stored)) {
            return sha256Hex(stored) == name;
        }
        const BackupCipher* cipher = this->cipher();
        if (cipher == nullptr) {
            return false;
        }
        try {
            return cipher->name(cipher->open(stored)) == name;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    const BackupCipher* cipher() {
        if (!m_asked) {
            m_asked = true;
            m_cipher = m_store.cipher();
            if (!m_cipher) {
                m_cipher = BackupEncryption::cipher(m_store.instanceDirectory());
            }
        }
        return m_cipher ? &*m_cipher : nullptr;
    }

    const ObjectStore& m_store;
    bool m_asked = false;
    std::optional<BackupCipher> m_cipher;
};

}  // namespace

std::set<std::string> PackStore::writePack(const std::vector<LooseObject>& objects, const ObjectStore& store,
                                           std::string_view name, bool skipExisting) {
    const fs::path instance = store.instanceDirectory();
    const fs::path packs = instance / BackupFormat::packsFolder;
    fs::create_directories(packs);

    const std::string base(name);
    const fs::path final = packs / (base + ".pack");
    int raw = -1;
    const fs::path temp = orlim::fileio::createHiddenSibling(final, "tmp", 0666, raw, "pack: create");
    orlim::fileio::FileDescriptor fd(raw);

    std::vector<PackIndex::Entry> entries;
    std::unordered_set<std::string_view> seen;
    try {
        Verifier verifier(store);
        std::int64_t offset = 0;
        for (const LooseObject& object : objects) {
            // Only a well-formed name may reach a path or an index.
            if (!BackupFormat::isObjectName(object.hash) || seen.count(object.hash) != 0) {
                continue;
            }
            if (skipExisting && (orlim::fileio::exists(instance / BackupFormat::objectPath(object.hash)) ||
                                 PackCache::shared().location(object.hash, packs))) {
                continue;
            }
            std::error_code readError;
            std::optional<std::string> bytes = orlim::fileio::readFile(object.source, readError);
            if (!bytes) {
                throw fs::filesystem_error("pack: read object", object.source, readError);
            }
            if (!verifier.matches(object.hash, *bytes)) {
                continue;
            }
            orlim::fileio::writeAll(fd.get(), *bytes, temp);
            // Only once written: an intact later copy of a damaged one counts.
            seen.insert(object.hash);
            entries.push_back(PackIndex::Entry{object.hash, offset, static_cast<std::int64_t>(bytes->size())});
            offset += static_cast<std::int64_t>(bytes->size());
        }
        if (::fsync(fd.get()) != 0) {
            orlim::fileio::throwErrno("pack: sync", temp, errno);
        }
        if (int error = fd.close(); error != 0) {
            orlim::fileio::throwErrno("pack: close", temp, error);
        }
    } catch (...) {
        fd.close();
        ::unlink(temp.c_str());
        throw;
    }

    if (entries.empty()) {
        ::unlink(temp.c_str());
        return {};
    }
    renameNoReplace(temp, final);
    // The pack's name must be on disk before an index points at it, and both
    // before any caller deletes the loose copies: a crash leaves extra files,
    // never missing objects.
    orlim::fileio::syncFolder(packs);

    std::sort(entries.begin(), entries.end(),
              [](const PackIndex::Entry& a, const PackIndex::Entry& b) { return a.name < b.name; });
    atomicWriteDurably(PackIndex::encode(base + ".pack", entries), packs / (base + ".idx"));
    PackCache::shared().invalidate(packs);

    std::set<std::string> written;
    for (const PackIndex::Entry& entry : entries) {
        written.emplace_hint(written.end(), entry.name);
    }
    return written;
}

}  // namespace velto
