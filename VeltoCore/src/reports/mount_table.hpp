// The mounts of /proc/self/mountinfo, as far as the backup location needs
// them: where each is mounted, its device number, file system type and
// source. Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velto {

class MountTable {
public:
    struct Mount {
        std::filesystem::path mountPoint;
        std::string device;      // "major:minor"
        std::string fileSystem;  // "ext4", "nfs4", "fuse.sshfs", ...
        std::string source;      // "/dev/sdb1", "server:/export", ...
    };

    MountTable() = delete;

    // The mount that holds `path` (absolute, links resolved): the one with the
    // longest mount point above it, the later of two on the same point. Absent
    // when the table cannot be read or holds none.
    static std::optional<Mount> containing(const std::filesystem::path& path, const std::filesystem::path& table);
};

}  // namespace velto
