#include "archive/pack_store.hpp"

#include <cerrno>
#include <algorithm>
#include <unordered_set>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>


#include <orlim/file_io.hpp>
#include <orlim/fs/folder_beneath.hpp>
#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/object_store.hpp"
#include "archive/instance_files.hpp"
#include "archive/object_naming.hpp"
#include "archive/pack_cache.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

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
    // Every step below happens in this folder as opened: a link in place of
    // store or store/packs would take the pack out of the instance folder.
    fs::create_directories(instance);
    std::error_code folderError;
    const orlim::fileio::FileDescriptor folder = archive::makeFolderInside(instance, packs, folderError);
    if (!folder.valid()) {
        throw fs::filesystem_error("pack: open folder", packs, folderError);
    }

    const std::string base(name);
    const std::string final = base + ".pack";
    std::string temp;
    orlim::fileio::FileDescriptor fd =
        orlim::fileio::createHiddenFileAt(folder.get(), packs, final, "tmp", 0666, temp, "pack: create");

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
            if (skipExisting && store.hasObject(object.hash, false)) {
                continue;
            }
            std::error_code readError;
            std::optional<std::string> bytes =
                archive::readInside(archive::rootOfStoreFile(object.source), object.source, readError);
            if (!bytes) {
                throw fs::filesystem_error("pack: read object", object.source, readError);
            }
            if (!verifier.matches(object.hash, *bytes)) {
                continue;
            }
            orlim::fileio::writeAll(fd.get(), *bytes, packs / temp);
            // Only once written: an intact later copy of a damaged one counts.
            seen.insert(object.hash);
            entries.push_back(PackIndex::Entry{object.hash, offset, static_cast<std::int64_t>(bytes->size())});
            offset += static_cast<std::int64_t>(bytes->size());
        }
        if (::fsync(fd.get()) != 0) {
            orlim::fileio::throwErrno("pack: sync", packs / temp, errno);
        }
        if (int error = fd.close(); error != 0) {
            orlim::fileio::throwErrno("pack: close", packs / temp, error);
        }
    } catch (...) {
        fd.close();
        ::unlinkat(folder.get(), temp.c_str(), 0);
        throw;
    }

    if (entries.empty()) {
        ::unlinkat(folder.get(), temp.c_str(), 0);
        return {};
    }
    // Never replaces a pack that is already there.
    if (const int error = orlim::fileio::renameNoReplaceAt(folder.get(), temp, final); error != 0) {
        orlim::fileio::throwErrno("pack: move into place", packs / final, error);
    }
    // The pack's name must be on disk before an index points at it, and both
    // before any caller deletes the loose copies: a crash leaves extra files,
    // never missing objects.
    if (::fsync(folder.get()) != 0) {
        orlim::fileio::throwErrno("pack: sync folder", packs, errno);
    }

    std::sort(entries.begin(), entries.end(),
              [](const PackIndex::Entry& a, const PackIndex::Entry& b) { return a.name < b.name; });
    orlim::fileio::replaceFileAt(folder.get(), packs, base + ".idx", true,
                                 PackIndex::encode(base + ".pack", entries));
    PackCache::shared().invalidate(packs);

    std::set<std::string> written;
    for (const PackIndex::Entry& entry : entries) {
        written.emplace_hint(written.end(), entry.name);
    }
    return written;
}

}  // namespace velto
