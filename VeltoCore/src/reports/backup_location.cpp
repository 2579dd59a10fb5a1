/*
 * Sorts the folder a backup lives in into local disk, iCloud Drive, cloud storage, network share
 * or external disk, and names the cloud provider where one is found. Path markers come first:
 * macOS iCloud and CloudStorage folders and the sync folders in the home folder. Otherwise the
 * mount holding the resolved folder is judged by its file system type or FUSE subtype. For block
 * devices, sysfs is walked up to the disk and down through stacked members. Each query also takes
 * a System giving the mount table, sysfs root and home; the plain form builds it with
 * currentSystem().
 */
#include "veltocore/reports/backup_location.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <orlim/file_io.hpp>

#include "mount_table.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

// kindFromDisplayText reads these back, so each text must stay distinct for the round trip.
constexpr std::array<std::pair<BackupLocation::Kind, std::string_view>, 5> kTexts{{
    {BackupLocation::Kind::local, "Local disk"},
    {BackupLocation::Kind::iCloud, "iCloud Drive"},
    {BackupLocation::Kind::cloudStorage, "Cloud storage (File Provider)"},
    {BackupLocation::Kind::network, "Network share"},
    {BackupLocation::Kind::removable, "External disk"},
}};

// Folders that desktop sync clients keep in the home folder; the folder's
// name is the provider ("Dropbox (Acme)" is Dropbox for a team).
constexpr std::array<std::string_view, 9> kSyncRoots{
    "Dropbox", "Nextcloud", "ownCloud", "OneDrive", "Google Drive", "pCloudDrive", "MEGA", "Seafile", "Insync"};

// Matched against the whole type of a mount that is not FUSE.
constexpr std::array<std::string_view, 13> kNetworkFileSystems{
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs", "ncpfs", "glusterfs", "lustre", "davfs", "sshfs"};

// FUSE clients of network file systems, by their subtype.
constexpr std::array<std::string_view, 6> kNetworkFuse{"sshfs",     "davfs2",     "glusterfs",
                                                        "ceph-fuse", "smbnetfs", "curlftpfs"};

// FUSE clients of cloud storage, by their subtype.
constexpr std::array<std::string_view, 11> kCloudFuse{
    "rclone",   "gvfsd-fuse", "s3fs",       "gcsfuse",   "goofys",          "onedriver",
    "blobfuse", "blobfuse2",  "mountpoint-s3", "google-drive-ocamlfuse", "dbxfs"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The path is made absolute (kept as given if that fails) and normal, and a trailing separator is
// dropped: "/b/x/" has an empty file name, so parent_path gives "/b/x". The root has no relative
// path and stays "/".
fs::path standardised(const fs::path& folder) {
    std::error_code error;
    fs::path path = fs::absolute(folder, error);
    if (error) {
        path = folder;
    }
    path = path.lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) {
        path = path.parent_path();
    }
    return path;
}

// The component after the first "CloudStorage" names the provider:
// ".../Library/CloudStorage/Dropbox-Personal/Backups" gives "Dropbox-Personal". There is nothing
// when "CloudStorage" is last.
std::optional<std::string> macCloudStorageProvider(const fs::path& path) {
    for (auto it = path.begin(); it != path.end(); ++it) {
        if (*it == "CloudStorage") {
            auto next = std::next(it);
            if (next == path.end() || next->empty()) {
                return std::nullopt;
            }
            return next->string();
        }
    }
    return std::nullopt;
}

// The sync root of the home folder that holds `path`, if any.
std::optional<std::string> syncRoot(const fs::path& path, const fs::path& home) {
    if (home.empty()) {
        return std::nullopt;
    }
    const fs::path base = standardised(home);
    const fs::path relative = path.lexically_relative(base);
    // Nothing for the home folder itself ("."), a path outside it (".."), or one with no common
    // root (empty).
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") {
        return std::nullopt;
    }
    const std::string first = relative.begin()->string();
    for (const auto root : kSyncRoots) {
        // A match is the bare name, or the name, " (" and at least one more character: "Dropbox
        // (Acme)" has 14 characters, more than 7 + 2, so it matches.
        if (first == root || (first.size() > root.size() + 2 && first.compare(0, root.size(), root) == 0 &&
                              first.compare(root.size(), 2, " (") == 0)) {
            return first;
        }
    }
    return std::nullopt;
}

// "fuse.sshfs" gives "sshfs" and "fuseblk.ntfs" gives "ntfs"; any other type, plain "fuse"
// included, gives nothing.
std::string subtype(const std::string& fileSystem) {
    if (fileSystem.rfind("fuse.", 0) == 0) {
        return fileSystem.substr(5);
    }
    if (fileSystem.rfind("fuseblk.", 0) == 0) {
        return fileSystem.substr(8);
    }
    return {};
}

bool isNetwork(const MountTable::Mount& mount) {
    const std::string sub = subtype(mount.fileSystem);
    // A FUSE mount is judged by its subtype alone, any other mount by its whole type.
    return sub.empty() ? contains(kNetworkFileSystems, mount.fileSystem) : contains(kNetworkFuse, sub);
}

bool isCloud(const MountTable::Mount& mount) {
    const std::string sub = subtype(mount.fileSystem);
    // Outside FUSE, only a type of exactly "rclone" counts.
    return !sub.empty() ? contains(kCloudFuse, sub) : mount.fileSystem == "rclone";
}

std::string firstLine(const fs::path& file) {
    // An unreadable file reads as empty, which equals neither "1" nor "MMC". Cutting at the first
    // line break turns "1\n" into "1".
    std::string text = orlim::fileio::readFile(file).value_or("");
    text.erase(std::find_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
    return text;
}

// A USB disk, or a card in a reader (an eMMC chip soldered to the board
// reports the card type "MMC" and is internal).
bool onRemovableBus(const fs::path& device) {
    fs::path prefix;
    bool underMmcHost = false;
    // The prefix is kept so a card's own folder can be read once it is found.
    for (const auto& part : device) {
        prefix /= part;
        const std::string name = part.string();
        // A USB controller's component is "usb" and one or more digits, such as "usb2"; "usb"
        // alone does not match.
        if (name.size() > 3 && name.compare(0, 3, "usb") == 0 &&
            std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return true;
        }
        if (name == "mmc_host") {
            underMmcHost = true;
        } else if (underMmcHost && name.rfind("mmc", 0) == 0 && name.find(':') != std::string::npos) {
            return firstLine(prefix / "type") != "MMC";
        }
    }
    // Under an MMC host with no card component, the device still counts as removable.
    return underMmcHost;
}

// `device` is the block device's folder under /sys/devices (links resolved).
bool isRemovableBlock(const fs::path& device, int depth) {
    std::error_code error;
    // A partition's folder holds a "partition" file and sits inside its disk's folder, which
    // carries the "removable" flag.
    const fs::path disk = fs::exists(device / "partition", error) ? device.parent_path() : device;
    if (firstLine(disk / "removable") == "1" || onRemovableBus(disk)) {
        return true;
    }
    // Encrypted volumes, LVM and RAID sit on other block devices: external
    // when one of those is.
    if (depth >= 8) {
        return false;
    }
    // Members are listed under "slaves" of both the partition and the disk; a member whose link
    // cannot be resolved is skipped.
    for (const fs::path& stack : {device / "slaves", disk / "slaves"}) {
        for (const auto& name : orlim::fileio::listNames(stack)) {
            const fs::path member = fs::canonical(stack / name, error);
            if (!error && isRemovableBlock(member, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

bool isRemovable(const MountTable::Mount& mount, const fs::path& sysfs) {
    std::error_code error;
    // /sys/dev/block links the device number to its folder under /sys/devices, and canonical
    // follows that link.
    fs::path device = fs::canonical(sysfs / "dev" / "block" / mount.device, error);
    if (error && mount.source.rfind("/dev/", 0) == 0) {
        // btrfs and others report an anonymous device number; the source names the disk.
        fs::path source = fs::canonical(mount.source, error);
        // The source's link is followed when possible, otherwise its file name is used as written;
        // /sys/class/block then links that name to the device folder.
        const std::string name = error ? fs::path(mount.source).filename().string() : source.filename().string();
        device = fs::canonical(sysfs / "class" / "block" / name, error);
    }
    // If the device folder cannot be found, the mount is not removable.
    return !error && isRemovableBlock(device, 0);
}

std::optional<MountTable::Mount> mountOf(const fs::path& folder, const BackupLocation::System& system) {
    struct stat info {};
    // A folder that cannot be stat'ed has no mount, so kind() reports it local.
    if (::stat(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::error_code error;
    // Links are resolved so that the mount found is the one holding the real folder.
    const fs::path real = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error) {
        return std::nullopt;
    }
    return MountTable::containing(real, system.mountTable);
}

// gvfs serves many backends under one mount; the folder below it names the
// backend ("google-drive:host=…").
std::string cloudClient(const MountTable::Mount& mount, const fs::path& folder) {
    const std::string sub = subtype(mount.fileSystem);
    if (sub == "gvfsd-fuse") {
        std::error_code error;
        const fs::path relative = fs::weakly_canonical(folder, error).lexically_relative(mount.mountPoint);
        // The client is the text before the first colon of the first component below the mount
        // point; a folder at the mount point falls back to the subtype.
        if (!error && !relative.empty() && *relative.begin() != "." && *relative.begin() != "..") {
            const std::string share = relative.begin()->string();
            return share.substr(0, share.find(':'));
        }
    }
    return sub.empty() ? mount.fileSystem : sub;
}

}  // namespace

BackupLocation::System BackupLocation::currentSystem() {
    fs::path home;
    // HOME is used when it is set and not empty, else the password entry of the real user;
    // otherwise home stays empty and no sync root matches.
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
        home = variable;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    return System{"/proc/self/mountinfo", "/sys", home};
}

std::string_view BackupLocation::displayText(Kind kind) {
    for (const auto& [k, text] : kTexts) {
        if (k == kind) {
            return text;
        }
    }
    // A kind missing from the table gets the first text.
    return kTexts[0].second;
}

std::optional<BackupLocation::Kind> BackupLocation::kindFromDisplayText(std::string_view text) {
    for (const auto& [kind, display] : kTexts) {
        if (display == text) {
            return kind;
        }
    }
    return std::nullopt;
}

BackupLocation::Kind BackupLocation::kind(const fs::path& folder) { return kind(folder, currentSystem()); }

BackupLocation::Kind BackupLocation::kind(const fs::path& folder, const System& system) {
    const fs::path path = standardised(folder);
    const std::string text = path.string();
    // Path markers are checked before the filesystem is touched, so a missing folder can still be
    // iCloud or cloud storage. The iCloud marker is tested first.
    if (text.find("/Library/Mobile Documents/") != std::string::npos) {
        return Kind::iCloud;
    }
    if (text.find("/Library/CloudStorage/") != std::string::npos || syncRoot(path, system.home)) {
        return Kind::cloudStorage;
    }
    const auto mount = mountOf(folder, system);
    // With no containing mount, the folder is local.
    if (!mount) {
        return Kind::local;
    }
    if (isCloud(*mount)) {
        return Kind::cloudStorage;
    }
    if (isNetwork(*mount)) {
        return Kind::network;
    }
    // The sysfs walk runs only for mounts that match neither the cloud nor the network lists.
    if (isRemovable(*mount, system.sysfsRoot)) {
        return Kind::removable;
    }
    return Kind::local;
}

std::optional<std::string> BackupLocation::provider(const fs::path& folder) {
    return provider(folder, currentSystem());
}

std::optional<std::string> BackupLocation::provider(const fs::path& folder, const System& system) {
    const fs::path path = standardised(folder);
    // Checks run in the same order as in kind(): the macOS folder name, the home sync root, then
    // the cloud client of the mount.
    if (auto name = macCloudStorageProvider(path)) {
        return name;
    }
    if (auto root = syncRoot(path, system.home)) {
        return root;
    }
    if (const auto mount = mountOf(folder, system); mount && isCloud(*mount)) {
        return cloudClient(*mount, folder);
    }
    return std::nullopt;
}

std::string BackupLocation::describe(const fs::path& folder) { return describe(folder, currentSystem()); }

std::string BackupLocation::describe(const fs::path& folder, const System& system) {
    const Kind found = kind(folder, system);
    std::string text(displayText(found));
    // Only cloud storage gets a provider, as in "Cloud storage (File Provider): Dropbox".
    if (found == Kind::cloudStorage) {
        if (const auto name = provider(folder, system)) {
            text += ": " + *name;
        }
    }
    return text;
}

std::optional<BackupLocation::Permissions> BackupLocation::permissions(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    static constexpr char kLetters[] = "rwx";
    Permissions result;
    result.text = "d";
    // Bit 8 (0400, owner read) maps to kLetters[0], bit 6 to kLetters[2], bit 2 to kLetters[0]
    // again, so 0750 gives "drwxr-x---". The "d" is written for any type, and setuid, setgid and
    // sticky bits are not shown.
    for (int bit = 8; bit >= 0; --bit) {
        result.text.push_back((info.st_mode & (1u << bit)) != 0 ? kLetters[(8 - bit) % 3] : '-');
    }
    result.othersCanRead = (info.st_mode & S_IROTH) != 0;
    return result;
}

}  // namespace velto
