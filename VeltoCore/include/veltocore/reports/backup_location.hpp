// Where a backup folder lies and who can read it, for the security report:
// the kind of storage under it (local disk, iCloud Drive, a cloud-storage
// provider's synchronised folder, a network share, an external disk), the
// provider's name, and the folder's permissions. Stateless; every operation
// may run on any thread and none throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

class BackupLocation {
public:
    enum class Kind { local, iCloud, cloudStorage, network, removable };

    struct Permissions {
        std::string text;  // "drwxr-x---"
        bool othersCanRead = false;
        bool operator==(const Permissions&) const = default;
    };

    // Where the facts about mounts and disks are read from; tests hand in
    // canned ones.
    struct System {
        std::filesystem::path mountTable;  // in the format of /proc/self/mountinfo
        std::filesystem::path sysfsRoot;   // holds dev/block and class/block
        std::filesystem::path home;        // whose sync-client folders count as cloud storage
    };

    BackupLocation() = delete;

    // /proc/self/mountinfo, /sys and the user's home folder.
    static System currentSystem();

    // "Local disk", "iCloud Drive", "Cloud storage (File Provider)",
    // "Network share", "External disk".
    static std::string_view displayText(Kind kind);
    static std::optional<Kind> kindFromDisplayText(std::string_view text);

    // The macOS folder rules first, then the home folder's sync-client roots,
    // then the file system type of the folder's mount and the disk under it.
    // Whatever cannot be read counts as the local disk.
    static Kind kind(const std::filesystem::path& folder);
    static Kind kind(const std::filesystem::path& folder, const System& system);
    // The cloud-storage provider's folder or client name, if any.
    static std::optional<std::string> provider(const std::filesystem::path& folder);
    static std::optional<std::string> provider(const std::filesystem::path& folder, const System& system);
    // The kind's text; for cloud storage with a known provider, ": <provider>" after it.
    static std::string describe(const std::filesystem::path& folder);
    static std::string describe(const std::filesystem::path& folder, const System& system);

    // The folder's permission bits (links followed) as "d" and nine
    // letters; absent when the folder cannot be examined.
    static std::optional<Permissions> permissions(const std::filesystem::path& folder);
};

}  // namespace velto
