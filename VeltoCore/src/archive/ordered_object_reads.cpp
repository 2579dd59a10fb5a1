/*
 * Checks a batch of object names for damage by reading each object's bytes in an order that
 * follows where they lie on disk and passing them to the store's isIntact. intact splits the names
 * into loose ones, found in a sorted listing taken once at construction, and packed ones, then
 * readLoose and readPacked fill one result vector indexed like the input. Loose reads walk shard
 * folders in the order of first name byte and then inode. Packed reads group slots by pack and
 * offset and fetch near neighbours with one pread. Open packs and the read buffer persist in
 * members across calls.
 */
#include "archive/ordered_object_reads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>

#include <orlim/cancellation.hpp>

#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "archive/pack_cache.hpp"

namespace velto::archive {

namespace fs = std::filesystem;

namespace {

// Once this many packs are held, openPack drops all of them before opening the next one, rather
// than evicting a single pack.
constexpr std::size_t kMaxOpenPacks = 32;
// Packed neighbours closer than this are read with one pread, up to a span
// of kMaxSpan bytes: the bytes between cost less than another call.
constexpr std::int64_t kMaxGap = 8 * 1024;
constexpr std::int64_t kMaxSpan = 1024 * 1024;
// A loose object is stored as <64 hex digits>.json inside a folder named after its first two
// digits.
constexpr std::string_view kObjectSuffix = ".json";

// Gives 0 to 15 for a lower-case hex digit and -1 for anything else, upper-case digits included.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The 32 bytes of a 64-digit lower-case object name, or nothing.
std::optional<std::array<unsigned char, 32>> nameBytes(std::string_view name) {
    if (!BackupFormat::isObjectName(name)) return std::nullopt;
    std::array<unsigned char, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Digit pair i forms byte i, high digit first: "a3" gives 10*16+3 = 163.
        bytes[i] = static_cast<unsigned char>(hexValue(name[2 * i]) * 16 + hexValue(name[2 * i + 1]));
    }
    return bytes;
}

// Reads [offset, offset + length) of `fd` into `buffer`; false when the file
// ends before.
bool readAt(int fd, std::int64_t offset, std::size_t length, std::string& buffer) {
    buffer.resize(length);
    std::size_t done = 0;
    while (done < length) {
        // The file offset advances by the bytes already read, so a short read resumes where it
        // stopped.
        const ssize_t n = ::pread(fd, buffer.data() + done, length - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A zero return means end of file before `length` bytes; the buffer then keeps its full
        // size with only part of it filled.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The entries of an open folder with their inodes; the folder's descriptor
// is taken over.
template <class Each>
void forEachEntry(orlim::fileio::FileDescriptor folder, Each&& each) {
    DIR* dir = ::fdopendir(folder.get());
    if (dir == nullptr) return;
    // On success the DIR owns the descriptor, so releasing it avoids a second close; when
    // fdopendir fails, `folder` still owns the descriptor and closes it.
    folder.release();
    while (const struct dirent* entry = ::readdir(dir)) {
        // Every entry, "." and ".." included, reaches the callback, which filters by name.
        each(std::string_view(entry->d_name), entry->d_ino);
    }
    ::closedir(dir);
}

orlim::fileio::FileDescriptor openFolderAt(int folder, const char* name) {
    // O_DIRECTORY refuses anything but a folder and O_NOFOLLOW refuses a symbolic link; a failed
    // open yields an invalid descriptor, which fdopendir then rejects.
    return orlim::fileio::FileDescriptor(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

OrderedObjectReads::OrderedObjectReads(const ObjectStore& store)
    : m_store(store),
      m_instanceDirectory(store.instanceDirectory()),
      m_packsDirectory(store.packsDirectory()),
      m_looseFiles(listLooseFiles(store.instanceDirectory())) {}

std::vector<OrderedObjectReads::LooseFile> OrderedObjectReads::listLooseFiles(const fs::path& instanceDirectory) {
    std::vector<LooseFile> files;
    std::error_code error;
    orlim::fileio::FileDescriptor objects =
        openFolderInside(instanceDirectory, instanceDirectory / BackupFormat::objectsFolder, error);
    // With no readable objects folder the list is empty, so intact treats every name as packed.
    if (!objects.valid()) return files;
    std::vector<std::string> shards;
    // A fresh descriptor for "." is listed because forEachEntry takes over and closes what it is
    // given, and `objects` is still needed to open each shard.
    forEachEntry(openFolderAt(objects.get(), "."), [&](std::string_view name, ino_t) {
        // Two lower-case hex digits: "3f" qualifies, "3F" and "tmp" do not.
        if (name.size() == 2 && hexValue(name[0]) >= 0 && hexValue(name[1]) >= 0) shards.emplace_back(name);
    });
    for (const std::string& shard : shards) {
        forEachEntry(openFolderAt(objects.get(), shard.c_str()), [&](std::string_view name, ino_t inode) {
            // Only a name its object would be read under counts.
            if (name.size() != 64 + kObjectSuffix.size() || !name.ends_with(kObjectSuffix) || !name.starts_with(shard)) {
                return;
            }
            if (const auto bytes = nameBytes(name.substr(0, 64))) files.push_back(LooseFile{*bytes, inode});
        });
    }
    // Sorting the 32-byte names gives the same order as their lower-case hex text, and looseFile
    // binary-searches this order.
    std::sort(files.begin(), files.end(), [](const LooseFile& a, const LooseFile& b) { return a.name < b.name; });
    return files;
}

const OrderedObjectReads::LooseFile* OrderedObjectReads::looseFile(const std::string& name) const {
    const auto bytes = nameBytes(name);
    if (!bytes) return nullptr;
    const auto found = std::lower_bound(m_looseFiles.begin(), m_looseFiles.end(), *bytes,
                                        [](const LooseFile& file, const auto& key) { return file.name < key; });
    // The pointer is into m_looseFiles, which never changes after construction, so it stays valid
    // for the object's lifetime.
    return found != m_looseFiles.end() && found->name == *bytes ? &*found : nullptr;
}

std::vector<bool> OrderedObjectReads::intact(const std::vector<std::string>& names, const std::stop_token& stop) {
    // Every slot starts false; a name that is not an object name goes to neither list and stays
    // false.
    std::vector<bool> result(names.size(), false);
    std::vector<std::size_t> loose;
    std::vector<std::size_t> packed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!BackupFormat::isObjectName(names[i])) continue;
        (looseFile(names[i]) ? loose : packed).push_back(i);
    }
    readLoose(names, std::move(loose), result, stop);
    readPacked(names, packed, result, stop);
    return result;
}

void OrderedObjectReads::readLoose(const std::vector<std::string>& names, std::vector<std::size_t> order,
                                   std::vector<bool>& intact, const std::stop_token& stop) {
    if (order.empty()) return;
    // Indexed by position in `names` so the comparator needs no repeated searches; every index in
    // `order` is non-null because intact queued only names that looseFile found.
    std::vector<const LooseFile*> files(names.size(), nullptr);
    for (const std::size_t i : order) files[i] = looseFile(names[i]);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const LooseFile& x = *files[a];
        const LooseFile& y = *files[b];
        // Example: two names in shard 0x3f with inodes 900 and 120 are read inode 120 first;
        // sorting by shard byte first keeps each shard's names contiguous.
        return x.name[0] != y.name[0] ? x.name[0] < y.name[0] : x.inode < y.inode;
    });
    std::error_code error;
    const orlim::fileio::FileDescriptor objects =
        openFolderInside(m_instanceDirectory, m_instanceDirectory / BackupFormat::objectsFolder, error);
    if (!objects.valid()) return;
    orlim::fileio::FileDescriptor shard;
    std::string shardName;
    for (const std::size_t i : order) {
        // Checked before every object, so cancellation stops a batch midway and no result is
        // returned.
        orlim::throwIfCancelled(stop);
        const std::string& name = names[i];
        // The shard folder is reopened only when the first two characters change.
        if (!shard.valid() || name.compare(0, 2, shardName) != 0) {
            shardName = name.substr(0, 2);
            shard = openFolderAt(objects.get(), shardName.c_str());
        }
        if (!shard.valid()) continue;
        const std::string fileName = name + std::string(kObjectSuffix);
        // Non-blocking, so a FIFO in a file's place is refused, not waited on.
        const orlim::fileio::FileDescriptor fd(
            ::openat(shard.get(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        // Only regular files are read; a missing file, a link or anything else leaves the result
        // false.
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // st_size sizes the read; if the file has shrunk since fstat, readAt fails and the result
        // stays false.
        if (readAt(fd.get(), 0, static_cast<std::size_t>(st.st_size), m_buffer)) {
            intact[i] = m_store.isIntact(name, m_buffer);
        }
    }
}

void OrderedObjectReads::readPacked(const std::vector<std::string>& names, const std::vector<std::size_t>& order,
                                    std::vector<bool>& intact, const std::stop_token& stop) {
    // `index` points into `names`, `pack` into packFiles, and offset and length give the object's
    // byte range in that pack.
    struct Slot {
        std::size_t index = 0;
        std::uint32_t pack = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    std::vector<fs::path> packFiles;
    std::unordered_map<std::string, std::uint32_t> packNumbers;
    std::vector<Slot> slots;
    for (const std::size_t i : order) {
        std::optional<PackStore::Location> where = PackCache::shared().location(names[i], m_packsDirectory);
        // A range with a negative offset or length is skipped and stays false.
        if (!where || where->offset < 0 || where->length < 0) continue;
        const auto [number, added] =
            packNumbers.try_emplace(where->pack.native(), static_cast<std::uint32_t>(packFiles.size()));
        if (added) packFiles.push_back(std::move(where->pack));
        slots.push_back(Slot{i, number->second, where->offset, where->length});
    }
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        return a.pack != b.pack ? a.pack < b.pack : a.offset < b.offset;
    });
    for (std::size_t first = 0; first < slots.size();) {
        orlim::throwIfCancelled(stop);
        // One span: neighbours of one pack, read with one call.
        const Slot& head = slots[first];
        std::int64_t end = head.offset + head.length;
        std::size_t last = first + 1;
        // Example: head at offset 0 with length 100 ends at 100; a slot at 5000 with length 200
        // joins because 5000 <= 100 + 8192, and the end becomes 5200; a slot at 20000 starts a new
        // span. A single object longer than kMaxSpan is still read alone.
        while (last < slots.size() && slots[last].pack == head.pack && slots[last].offset <= end + kMaxGap &&
               std::max(end, slots[last].offset + slots[last].length) - head.offset <= kMaxSpan) {
            end = std::max(end, slots[last].offset + slots[last].length);
            ++last;
        }
        Pack* pack = openPack(packFiles[head.pack]);
        // When the pack cannot be opened, or the span runs past the size recorded for it, every
        // slot in the span stays false.
        if (pack && end <= pack->size &&
            readAt(pack->fd.get(), head.offset, static_cast<std::size_t>(end - head.offset), m_buffer)) {
            const std::string_view span = m_buffer;
            for (std::size_t k = first; k < last; ++k) {
                const Slot& slot = slots[k];
                // A slot's bytes are found relative to the head: a slot at 5000 with head at 0 is
                // buffer bytes 5000 to 5199.
                const std::string_view bytes = span.substr(static_cast<std::size_t>(slot.offset - head.offset),
                                                           static_cast<std::size_t>(slot.length));
                intact[slot.index] = m_store.isIntact(names[slot.index], bytes);
            }
        }
        first = last;
    }
}

OrderedObjectReads::Pack* OrderedObjectReads::openPack(const fs::path& file) {
    const auto found = m_packs.find(file.native());
    if (found != m_packs.end()) return &found->second;
    std::error_code error;
    orlim::fileio::FileDescriptor fd = openInside(m_instanceDirectory, file, error);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return nullptr;
    // Clearing closes every held pack, so a returned pointer is valid only until the next openPack
    // call; readPacked uses each pointer within one span.
    if (m_packs.size() >= kMaxOpenPacks) m_packs.clear();
    // The size is taken once when the pack is opened, and a pack kept across batches keeps that
    // size.
    return &m_packs.emplace(file.native(), Pack{std::move(fd), st.st_size}).first->second;
}

}  // namespace velto::archive
