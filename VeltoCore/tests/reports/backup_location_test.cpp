/*
 * Checks how BackupLocation sorts a backup folder into local, removable, network, cloud storage or
 * the iCloud kind, names a provider, and builds a description and display texts. It also checks
 * the permission text of a folder. Every call gets a System naming a mount table, a sysfs root and
 * a home folder, which the fixture points at a canned /sys tree and a mountinfo file inside a
 * temporary folder. The results therefore depend only on those files, except in the last test,
 * which reads the running machine. The tests cover how the mount under a folder, the disk beneath
 * that mount, folder-name rules, links, stacked mounts and unreadable input decide the answer.
 */
#include "veltocore/reports/backup_location.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using LocationKind = BackupLocation::Kind;

// kUsbDisk's removable flag is written as 0 in SetUp, so only its usb path can make its partitions
// removable. kFlaggedDisk sits on the ata bus but is flagged 1.
constexpr const char* kUsbDisk = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
constexpr const char* kSataDisk = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
constexpr const char* kFlaggedDisk = "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdc";
// The SD card and the eMMC chip share the mmc_host parent; only the type file written in SetUp, SD
// or MMC, separates removable from local.
constexpr const char* kSdCard = "devices/platform/soc/mmc_host/mmc0/mmc0:aaaa";
constexpr const char* kEmmc = "devices/platform/soc/mmc_host/mmc1/mmc1:0001";

// A canned /sys with a SATA disk, a USB disk, a SATA disk flagged removable,
// an SD card, an eMMC chip and two dm-crypt volumes (one on each kind of
// disk), and a mount table whose mounts lie inside the temporary folder.
class BackupLocationTest : public ::testing::Test {
protected:
    // The root mount on 8:2, sda2, starts the table, so a folder with no deeper mount falls to the
    // internal SATA disk.
    void SetUp() override {
        disk(kSataDisk, "0", {{"sda2", "8:2"}});
        disk(kUsbDisk, "0", {{"sdb1", "8:17"}, {"sdb2", "8:18"}});
        disk(kFlaggedDisk, "1", {{"sdc1", "8:33"}});
        m_dir.write(std::string("sys/") + kSdCard + "/type", "SD\n");
        disk(std::string(kSdCard) + "/block/mmcblk0", "0", {{"mmcblk0p1", "179:1"}});
        m_dir.write(std::string("sys/") + kEmmc + "/type", "MMC\n");
        disk(std::string(kEmmc) + "/block/mmcblk1", "0", {{"mmcblk1p2", "179:34"}});
        // dm-0 sits on sdb1 of the USB disk and dm-1 on sda2; the cases expect each volume to take
        // the kind of the partition named in its slaves folder.
        crypt("dm-0", "254:0", std::string(kUsbDisk) + "/sdb1");
        crypt("dm-1", "254:1", std::string(kSataDisk) + "/sda2");
        m_system = BackupLocation::System{m_dir / "mountinfo", m_dir / "sys", m_dir / "home"};
        fs::create_directories(m_dir / "home");
        // A mountinfo line holds the mount id, parent id, major:minor, root, mount point, options
        // and optional fields, then -, the file system type, the source and the super options. The
        // file is written only when mount() adds a line.
        m_mounts = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    }

    // A disk folder with its removable flag and partitions, each linked from
    // dev/block/<major:minor> and class/block/<name>.
    void disk(const std::string& path, const std::string& removable,
              const std::vector<std::pair<std::string, std::string>>& partitions) {
        m_dir.write("sys/" + path + "/removable", removable + "\n");
        for (const auto& [name, number] : partitions) {
            m_dir.write("sys/" + path + "/" + name + "/partition", "1\n");
            // Both links point at the partition folder inside its disk folder, so the disk folder
            // is the parent of the link target.
            link(path + "/" + name, "dev/block/" + number);
            link(path + "/" + name, "class/block/" + name);
        }
    }

    // The volume lives under devices/virtual/block with removable 0; its only tie to a disk is the
    // slaves link, named after the member partition.
    void crypt(const std::string& name, const std::string& number, const std::string& member) {
        const std::string path = "devices/virtual/block/" + name;
        m_dir.write("sys/" + path + "/removable", "0\n");
        link(path, "dev/block/" + number);
        const std::string memberName = fs::path(member).filename().string();
        link(member, path + "/slaves/" + memberName);
    }

    void link(const std::string& target, const std::string& at) {
        const fs::path where = m_dir / "sys" / at;
        fs::create_directories(where.parent_path());
        fs::create_directory_symlink(m_dir / "sys" / target, where);
    }

    // Mounts a folder inside the temporary folder in the canned table.
    fs::path mount(const std::string& folder, const std::string& device, const std::string& type,
                   const std::string& source) {
        const fs::path point = m_dir / folder;
        fs::create_directories(point);
        std::string escaped;
        // mountinfo writes a space in a mount point as \040, so the "with space" case only passes
        // if the reader unescapes it.
        for (char c : point.string()) {
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        }
        // Each call appends its line and rewrites the whole table, so a later mount on the same
        // point comes after earlier ones.
        m_mounts += "40 22 " + device + " / " + escaped + " rw,nosuid shared:9 - " + type + " " + source + " rw\n";
        m_dir.write("mountinfo", m_mounts);
        return point;
    }

    // The folder is created before it is returned, because a missing path reads as the local disk.
    fs::path folder(const std::string& relative) const {
        fs::create_directories(m_dir / relative);
        return m_dir / relative;
    }

    testing::TempDir m_dir;
    BackupLocation::System m_system;
    std::string m_mounts;
};

struct MountCase {
    const char* name;
    const char* device;
    const char* type;
    const char* source;
    LocationKind kind;
    // nullopt when the case expects no provider.
    std::optional<std::string> provider;
};

TEST_F(BackupLocationTest, KindFollowsTheMountAndTheDiskUnderIt) {
    const MountCase cases[] = {
        {"internal", "8:2", "ext4", "/dev/sda2", LocationKind::local, std::nullopt},
        {"nfs", "0:51", "nfs4", "server:/export", LocationKind::network, std::nullopt},
        {"smb", "0:52", "cifs", "//server/share", LocationKind::network, std::nullopt},
        {"smb3", "0:53", "smb3", "//server/share", LocationKind::network, std::nullopt},
        {"plan9", "0:54", "9p", "hostshare", LocationKind::network, std::nullopt},
        {"ceph", "0:55", "ceph", "mon1:/", LocationKind::network, std::nullopt},
        {"afs", "0:56", "afs", "AFS", LocationKind::network, std::nullopt},
        {"sshfs", "0:57", "fuse.sshfs", "me@host:/srv", LocationKind::network, std::nullopt},
        {"webdav", "0:58", "davfs", "https://dav.example.com/", LocationKind::network, std::nullopt},
        {"rclone", "0:59", "fuse.rclone", "gdrive:", LocationKind::cloudStorage, "rclone"},
        {"s3", "0:60", "fuse.s3fs", "s3fs", LocationKind::cloudStorage, "s3fs"},
        {"usb", "8:17", "ext4", "/dev/sdb1", LocationKind::removable, std::nullopt},
        {"usbNtfs", "8:18", "fuseblk", "/dev/sdb2", LocationKind::removable, std::nullopt},
        {"flagged", "8:33", "vfat", "/dev/sdc1", LocationKind::removable, std::nullopt},
        {"sdCard", "179:1", "exfat", "/dev/mmcblk0p1", LocationKind::removable, std::nullopt},
        {"emmc", "179:34", "ext4", "/dev/mmcblk1p2", LocationKind::local, std::nullopt},
        {"cryptOnUsb", "254:0", "ext4", "/dev/mapper/usb", LocationKind::removable, std::nullopt},
        {"cryptOnSata", "254:1", "ext4", "/dev/mapper/home", LocationKind::local, std::nullopt},
        {"btrfsOnUsb", "0:45", "btrfs", "/dev/sdb1", LocationKind::removable, std::nullopt},
        {"btrfsOnSata", "0:46", "btrfs", "/dev/sda2", LocationKind::local, std::nullopt},
        {"unknownDevice", "0:47", "xfs", "/dev/nvme9n9p9", LocationKind::local, std::nullopt},
        {"with space", "0:61", "nfs", "server:/x", LocationKind::network, std::nullopt},
    };
    // All mounts go into the table before any lookup, so each lookup must pick its own point out
    // of the full table.
    for (const auto& c : cases) {
        mount(std::string("mnt/") + c.name, c.device, c.type, c.source);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path backups = folder(std::string("mnt/") + c.name + "/Velto/backups");
        EXPECT_EQ(BackupLocation::kind(backups, m_system), c.kind);
        // Two parent_path steps lead from the backups folder, through Velto, to the mount point
        // itself, which must give the same kind.
        EXPECT_EQ(BackupLocation::kind(backups.parent_path().parent_path(), m_system), c.kind);
        EXPECT_EQ(BackupLocation::provider(backups, m_system), c.provider);
        // The expected description is the display text, plus ": " and the provider when there is
        // one, e.g. "Cloud storage (File Provider): rclone".
        std::string description(BackupLocation::displayText(c.kind));
        if (c.provider) {
            description += ": " + *c.provider;
        }
        EXPECT_EQ(BackupLocation::describe(backups, m_system), description);
    }
}

TEST_F(BackupLocationTest, FolderRulesComeBeforeTheMount) {
    // The share is a network mount, so every case below with another kind shows a folder rule
    // taking precedence over the mount.
    const fs::path share = mount("share", "0:70", "nfs4", "server:/export");
    const fs::path home = m_system.home;
    struct PathCase {
        fs::path folder;
        LocationKind kind;
        std::optional<std::string> provider;
        std::string description;
    };
    // A cloud folder counts only below its marker folder: Mobile Documents or CloudStorage on
    // their own stay network. The provider is the first folder under CloudStorage once x/.. and .
    // are resolved. Under home, only a provider folder directly inside home counts, even with a
    // space and parenthesised suffix; nested deeper or with letters appended, it stays local. The
    // same name on the share stays network.
    const PathCase cases[] = {
        {share / "Users/me/Library/Mobile Documents/com~apple~CloudDocs/Backups", LocationKind::iCloud, std::nullopt,
         "iCloud Drive"},
        {share / "Users/me/Library/Mobile Documents", LocationKind::network, std::nullopt, "Network share"},
        {share / "Users/me/Library/CloudStorage/GoogleDrive-me@example.com/Velto", LocationKind::cloudStorage,
         "GoogleDrive-me@example.com", "Cloud storage (File Provider): GoogleDrive-me@example.com"},
        {share / "Users/me/Library/CloudStorage", LocationKind::network, std::nullopt, "Network share"},
        {share / "Users/me/x/../Library/CloudStorage/Box/./b/", LocationKind::cloudStorage, "Box",
         "Cloud storage (File Provider): Box"},
        {home / "Dropbox/Velto", LocationKind::cloudStorage, "Dropbox", "Cloud storage (File Provider): Dropbox"},
        {home / "Dropbox (Acme)/Velto", LocationKind::cloudStorage, "Dropbox (Acme)",
         "Cloud storage (File Provider): Dropbox (Acme)"},
        {home / "Nextcloud", LocationKind::cloudStorage, "Nextcloud", "Cloud storage (File Provider): Nextcloud"},
        {home / "ownCloud/a", LocationKind::cloudStorage, "ownCloud", "Cloud storage (File Provider): ownCloud"},
        {home / "OneDrive/a/b", LocationKind::cloudStorage, "OneDrive", "Cloud storage (File Provider): OneDrive"},
        {home / "Documents/Dropbox", LocationKind::local, std::nullopt, "Local disk"},
        {home / "DropboxOld", LocationKind::local, std::nullopt, "Local disk"},
        {share / "Dropbox", LocationKind::network, std::nullopt, "Network share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        fs::create_directories(c.folder);
        EXPECT_EQ(BackupLocation::kind(c.folder, m_system), c.kind);
        EXPECT_EQ(BackupLocation::provider(c.folder, m_system), c.provider);
        EXPECT_EQ(BackupLocation::describe(c.folder, m_system), c.description);
    }
}

TEST_F(BackupLocationTest, GvfsNamesItsBackend) {
    // The provider is the gvfs folder name up to its first colon, and a folder below it counts as
    // cloud storage.
    mount("gvfs", "0:80", "fuse.gvfsd-fuse", "gvfsd-fuse");
    const fs::path drive = folder("gvfs/google-drive:host=example.com,user=me/Velto");
    EXPECT_EQ(BackupLocation::kind(drive, m_system), LocationKind::cloudStorage);
    EXPECT_EQ(BackupLocation::describe(drive, m_system), "Cloud storage (File Provider): google-drive");
}

TEST_F(BackupLocationTest, LinksAreFollowedToTheMount) {
    const fs::path share = mount("share", "0:70", "nfs4", "server:/export");
    fs::create_directories(share / "backups");
    // The link lies outside the share, so the network kind is reached only by following it; the
    // trailing-slash form must resolve the same way.
    fs::create_directory_symlink(share / "backups", m_dir / "shortcut");
    EXPECT_EQ(BackupLocation::kind(m_dir / "shortcut", m_system), LocationKind::network);
    EXPECT_EQ(BackupLocation::kind(m_dir / "shortcut/", m_system), LocationKind::network);
}

TEST_F(BackupLocationTest, LaterMountOnTheSamePointWins) {
    mount("stacked", "8:2", "ext4", "/dev/sda2");
    // Both lines name the same point; the later cifs line must win over the earlier ext4 one.
    const fs::path stacked = mount("stacked", "0:90", "cifs", "//nas/backups");
    EXPECT_EQ(BackupLocation::kind(stacked, m_system), LocationKind::network);
}

TEST_F(BackupLocationTest, WhatCannotBeReadIsTheLocalDisk) {
    const fs::path share = mount("share", "0:70", "nfs4", "server:/export");
    // share/missing does not exist and so cannot be resolved; it reads as the local disk even
    // though its parent is a network mount.
    EXPECT_EQ(BackupLocation::kind(share / "missing", m_system), LocationKind::local);
    EXPECT_EQ(BackupLocation::describe(share / "missing", m_system), "Local disk");

    BackupLocation::System noTable = m_system;
    noTable.mountTable = m_dir / "no-such-mountinfo";
    // With no mount table no mount is found, and the answer is local.
    EXPECT_EQ(BackupLocation::kind(share, noTable), LocationKind::local);

    BackupLocation::System noSysfs = m_system;
    noSysfs.sysfsRoot = m_dir / "no-such-sys";
    const fs::path usb = mount("usb", "8:17", "ext4", "/dev/sdb1");
    EXPECT_EQ(BackupLocation::kind(usb, m_system), LocationKind::removable);
    // Without sysfs the disk under the USB partition cannot be found, so the mount that is
    // removable with sysfs reads as local.
    EXPECT_EQ(BackupLocation::kind(usb, noSysfs), LocationKind::local);
}

TEST_F(BackupLocationTest, DisplayTextsRoundTrip) {
    const std::pair<LocationKind, std::string> texts[] = {{LocationKind::local, "Local disk"},
                                                  {LocationKind::iCloud, "iCloud Drive"},
                                                  {LocationKind::cloudStorage, "Cloud storage (File Provider)"},
                                                  {LocationKind::network, "Network share"},
                                                  {LocationKind::removable, "External disk"}};
    for (const auto& [kind, text] : texts) {
        EXPECT_EQ(BackupLocation::displayText(kind), text);
        EXPECT_EQ(BackupLocation::kindFromDisplayText(text), kind);
    }
    // Matching is exact: a change of case or the empty string gives nullopt.
    EXPECT_EQ(BackupLocation::kindFromDisplayText("local disk"), std::nullopt);
    EXPECT_EQ(BackupLocation::kindFromDisplayText(""), std::nullopt);
}

TEST_F(BackupLocationTest, PermissionsFollowLinks) {
    struct PermissionCase {
        mode_t mode;
        std::string text;
        bool othersCanRead;
    };
    // The text has a leading d and the usual rwx triplets. The sticky bit in 01777 does not show,
    // and othersCanRead follows the others read bit alone: 0744 and 0004 are true, 0750 and 0700
    // false.
    const PermissionCase cases[] = {{0750, "drwxr-x---", false},
                                    {0744, "drwxr--r--", true},
                                    {0700, "drwx------", false},
                                    {0755, "drwxr-xr-x", true},
                                    {01777, "drwxrwxrwx", true},
                                    {0004, "d------r--", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path target = folder("perm/" + std::to_string(c.mode));
        // chmod sets the exact bits whatever the umask applied when the folder was created.
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        const auto expected = BackupLocation::Permissions{c.text, c.othersCanRead};
        EXPECT_EQ(BackupLocation::permissions(target), expected);
        const fs::path shortcut = m_dir / ("link-" + std::to_string(c.mode));
        fs::create_directory_symlink(target, shortcut);
        // Through a link the result is the target's, so permissions describe the folder and not
        // the link.
        EXPECT_EQ(BackupLocation::permissions(shortcut), expected);
    }
    EXPECT_EQ(BackupLocation::permissions(m_dir / "missing"), std::nullopt);
}

TEST(BackupLocationSystemTest, CurrentSystemReadsTheRunningMachine) {
    // currentSystem must point at the running kernel's mount table and sysfs; its home folder is
    // not checked.
    const auto system = BackupLocation::currentSystem();
    EXPECT_EQ(system.mountTable, "/proc/self/mountinfo");
    EXPECT_EQ(system.sysfsRoot, "/sys");
    // Whatever the machine, its temporary folder is on some kind of storage
    // and the call neither throws nor reads a missing table.
    const testing::TempDir dir;
    // This describe call takes no System, so it reads the running machine.
    EXPECT_NO_THROW(BackupLocation::describe(dir.path()));
    // Only the first character is checked, since the mode depends on the machine; the temporary
    // folder is a directory, so it starts with d.
    EXPECT_EQ(BackupLocation::permissions(dir.path())->text.front(), 'd');
}

}  // namespace
}  // namespace velto
