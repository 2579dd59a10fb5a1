// Decoded section indexes and their sorted rows, shared by the copies of one
// reader, keyed by the index file's path and identity (device, inode, size,
// modification time), so an unchanged file is decoded and sorted once and a
// replaced one is read again. Thread-safe; the lock is never held across I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "veltocore/archive/section_index.hpp"
#include "veltocore/reading/backup_reader.hpp"

namespace velto {

class IndexCache {
public:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    using Rows = std::vector<BackupReader::Entry>;

    // Nothing when the file cannot be examined.
    static std::optional<Identity> identity(const std::filesystem::path& file);

    std::shared_ptr<const SectionIndex> index(const std::filesystem::path& file, const Identity& identity) const;
    std::shared_ptr<const Rows> rows(const std::filesystem::path& file, const Identity& identity) const;
    // Replaces whatever was kept for `file` under another identity.
    void keepIndex(const std::filesystem::path& file, const Identity& identity,
                   std::shared_ptr<const SectionIndex> index);
    void keepRows(const std::filesystem::path& file, const Identity& identity, std::shared_ptr<const Rows> rows);

private:
    struct Slot {
        Identity identity;
        std::shared_ptr<const SectionIndex> index;
        std::shared_ptr<const Rows> rows;
    };

    mutable std::mutex m_mutex;
    std::map<std::filesystem::path, Slot> m_slots;
};

}  // namespace velto
