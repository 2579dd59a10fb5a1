// list, verify, gc, pack and report run as the built binary on instance
// folders the real engine wrote from the fake Jamf Pro server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <orlim/byte_count.hpp>
#include <orlim/file_io.hpp>
#include <testsupport/temp_dir.hpp>
#include <testsupport/scoped_umask.hpp>

#include "engine_backups.hpp"
#include "openssl_keys.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_lock.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "veltocore/archive/backup_engine_error.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltoctl_runner.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// Each folder is written once per test program, when a test first needs it,
// and copied for every test.
struct Pristine {
    // dir is declared first because key is made inside it during initialisation; reordering the
    // members would use dir before it exists.
    TempDir dir;
    OpensslKey key = makeOpensslKey(dir, "org");
    std::unique_ptr<EngineBackups> plainFolder;
    std::unique_ptr<EngineBackups> encryptedFolder;
    std::unique_ptr<EngineBackups> encryptedLaterFolder;

    const EngineBackups& plain() {
        // Each folder costs a full engine run, so it is built only when a test first asks for it.
        // The unique_ptr keeps the returned reference stable.
        if (!plainFolder) plainFolder = std::make_unique<EngineBackups>(dir / "plain", std::nullopt);
        return *plainFolder;
    }
    const EngineBackups& encrypted() {
        if (!encryptedFolder) encryptedFolder = std::make_unique<EngineBackups>(dir / "encrypted", key.keyFile);
        return *encryptedFolder;
    }
    // Its first backup plain, the later ones encrypted.
    const EngineBackups& encryptedLater() {
        // The extra argument selects the mode where only the first backup is written plain.
        if (!encryptedLaterFolder) {
            encryptedLaterFolder = std::make_unique<EngineBackups>(dir / "encrypted-later", key.keyFile, true);
        }
        return *encryptedLaterFolder;
    }
};

Pristine*& pristineFolders() {
    // A heap pointer in a function-local static, not a static object, so the environment can
    // delete it at test-program teardown, before static destruction.
    static Pristine* folders = nullptr;
    return folders;
}

Pristine& pristine() {
    Pristine*& folders = pristineFolders();
    if (!folders) folders = new Pristine();
    return *folders;
}

// Gone with the last test, while everything its servers need still lives:
// each test program would otherwise leave its folders in the temporary one.
struct PristineRemoval : ::testing::Environment {
    // exchange empties the slot, so a second teardown deletes nothing.
    void TearDown() override { delete std::exchange(pristineFolders(), nullptr); }
};
// Registered during static initialisation. The test framework owns the environment object and
// calls TearDown after the last test.
const ::testing::Environment* const kPristineRemoval = ::testing::AddGlobalTestEnvironment(new PristineRemoval);

// Runs veltoctl where file modes bind, as a colleague without the rights
// would: as root it becomes nobody first (root reads a file at mode 000). The
// program is opened before that, so nobody need not reach the build folder;
// what it reads must be open to others.
orlim::ProcessOutput veltoctlWhereModesBind(const std::vector<std::string>& arguments) {
    // A non-root user is already bound by file modes, so the ordinary runner serves.
    if (::geteuid() != 0) return veltoctl(arguments);
    // Opened by descriptor while still root; fexecve later starts it after the uid change, so
    // nobody needs no access to the build folder.
    const orlim::fileio::FileDescriptor program(::open(kVeltoctl.c_str(), O_RDONLY | O_CLOEXEC));
    if (!program.valid()) throw std::runtime_error("cannot open " + kVeltoctl);
    // Everything the child needs is made before the fork.
    std::vector<std::string> words{kVeltoctl};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child gets only PATH and a HOME that does not exist, not the test's environment.
    std::string path = "PATH=/usr/bin:/bin";
    std::string home = "HOME=/nonexistent";
    char* envp[] = {path.data(), home.data(), nullptr};
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipe ends out of the program. dup2 makes 1 and 2 without that flag,
    // so only they survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no fork");
    // Groups and gid are dropped before the uid, because after the uid drop the process may no
    // longer change them. Status 125 marks a failed drop and 127 a failed exec.
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(125);
        }
        ::fexecve(program.get(), argv.data(), envp);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    orlim::ProcessOutput result;
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[] = {&result.standardOutput, &result.standardError};
    // Both pipes are drained together so the child never blocks on a full stderr pipe while the
    // parent waits on stdout. The loop ends when both have hit end of file.
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe's fd is -1, which poll ignores. A hang-up shows as a read of 0 and
            // closes that pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code of a normal exit, else the number of the signal that ended it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
}

// Opens `folder` and everything below it to others for reading, as a shared
// folder is.
void openToOthers(const fs::path& folder) {
    // Bits are only added, never removed. Directories also get search permission, and links are
    // skipped so nothing outside the tree is changed through them.
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) continue;
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec : fs::perms::others_read,
                        fs::perm_options::add);
    }
}

struct Reference {
    std::string section;
    std::string item;
    std::string object;
};

// Each test gets its own copy of the plain folder in its own temporary folder, so a test may
// damage it freely.
class BackupCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::copy(pristine().plain().instanceFolder(), plain, fs::copy_options::recursive); }

    // The encrypted folder, for the tests that use it.
    const EngineBackups& encryptedBackups() {
        // Copied at most once per test; later calls reuse the copy.
        if (!fs::exists(encrypted)) {
            fs::copy(pristine().encrypted().instanceFolder(), encrypted, fs::copy_options::recursive);
        }
        return pristine().encrypted();
    }

    const EngineBackups& backups() const { return pristine().plain(); }
    std::string keyFile() const { return pristine().key.keyFile.string(); }

    // The environment of a user with no organisation key installed.
    std::map<std::string, std::string> keylessUser() const {
        // HOME and XDG_DATA_HOME point into the test's empty temporary folder, so no installed
        // organisation key is found.
        return {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir / "data").string()}, {"PATH", "/usr/bin:/bin"}};
    }

    // The first object of the backup that lies where `packed` says.
    Reference objectOf(const BackupManifest& manifest, bool packed) const { return objectOf(plain, manifest, packed); }
    // An object counts as loose when its loose file exists. The first object, in section and item
    // order, whose state differs from the wanted one is returned. A section without an index is
    // skipped. No match throws.
    static Reference objectOf(const fs::path& folder, const BackupManifest& manifest, bool packed) {
        const BackupRepository repository(folder);
        for (const SectionSummary& summary : manifest.sections) {
            std::optional<SectionIndex> index = repository.index(manifest.backupID, summary.id);
            for (const IndexItem& item : index ? index->items : std::vector<IndexItem>{}) {
                for (const auto& [role, name] : item.objects) {
                    const bool loose = fs::exists(repository.store().objectURL(name));
                    if (loose != packed) {
                        return {summary.id, item.id, name};
                    }
                }
            }
        }
        throw std::runtime_error("no such object");
    }

    // XOR with 0x01 changes one bit at offset, enough to break a hash or seal. The offset must lie
    // inside the file.
    static void flipByte(const fs::path& file, std::int64_t offset) {
        std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
        stream.seekg(offset);
        const char byte = static_cast<char>(stream.get() ^ 0x01);
        stream.seekp(offset);
        stream.put(byte);
    }

    // Sorted, so two listings of the same store compare equal.
    std::vector<fs::path> storeFiles(const fs::path& folder) const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "store")) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // A lock record written directly for this host and process, with the given time in both time
    // fields, so the test decides whether it looks live or stale.
    void writeLock(const std::string& host, std::int32_t processID, orlim::SysTime heartbeat) const {
        BackupLock lock{host, "admin", processID, heartbeat, heartbeat, "Velto", "B1C2D3E4-0000-4000-8000-000000000001"};
        atomicWrite(BackupFormat::encode(lock.toJson()), plain / "backup.lock");
    }

    // Passing means status 0 and output that begins with the check mark of an intact backup.
    void expectVerifies(const fs::path& folder, std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{"verify", folder.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto run = veltoctl(arguments);
        EXPECT_EQ(run.status, 0) << run.standardOutput << run.standardError;
        EXPECT_TRUE(run.standardOutput.starts_with("✓ ")) << run.standardOutput;
    }

    TempDir dir;
    fs::path plain = dir / "plain";
    fs::path encrypted = dir / "encrypted";
};

TEST_F(BackupCommandsTest, ListShowsCompleteBackupsNewestFirstThenTheInterruptedOne) {
    const BackupRepository repository(plain);
    const std::vector<std::string> partials = repository.partialBackupIDs();
    ASSERT_EQ(partials.size(), 1u);
    std::string expected;
    // Expected order: the newest complete backup first, then the older one, then the interrupted
    // one, then the disk usage line.
    for (const BackupManifest* manifest : {&backups().second(), &backups().first()}) {
        expected += manifest->backupID + "  " + std::string(BackupManifest::rawValue(manifest->status)) + "  " +
                    std::to_string(manifest->totals.objects) + " objects (" +
                    std::to_string(manifest->totals.newOrChangedObjects) + " new/changed)  " +
                    std::to_string(manifest->totals.files) + " files  Jamf Pro " +
                    manifest->jamfProVersion.value_or("?") + "\n";
    }
    expected += partials[0] + "  interrupted (resumes on the next run)\n";
    expected += "disk usage: " + orlim::formatByteCount(repository.diskUsage()) + "\n";

    const auto run = veltoctl({"list", plain.string()});
    EXPECT_EQ(run.standardOutput, expected);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(backups().second().totals.files, 0);
}

TEST_F(BackupCommandsTest, ListEscapesControlCharactersInNamesFromTheFolder) {
    BackupManifest manifest = backups().second();
    // A screen-clearing escape in a manifest field must come out as the literal text \x1b[2J.
    manifest.jamfProVersion = "11.0\x1b[2J";
    atomicWrite(manifest.encode(),
                             BackupRepository(plain).backupDirectory(manifest.backupID) / "manifest.json");
    fs::create_directories(plain / "backups" / "evil\x1b]0;owned\x07\xe2\x80\xae.partial");

    const auto run = veltoctl({"list", plain.string()});
    EXPECT_NE(run.standardOutput.find("Jamf Pro 11.0\\x1b[2J\n"), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("evil\\x1b]0;owned\\x07\\u202e  interrupted"), std::string::npos)
        << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find('\x1b'), std::string::npos);
}

// A shared folder's FIFO in place of a manifest is refused at once and named,
// never waited on; verify names an index that is a link and reads nothing through it.
TEST_F(BackupCommandsTest, ListAndVerifyNameWhatTheyRefuseInAHostileFolder) {
    const std::string newest = backups().second().backupID;
    const fs::path manifest = BackupRepository(plain).backupDirectory(newest) / "manifest.json";
    const std::string saved = TempDir::read(manifest);
    fs::remove(manifest);
    // A FIFO in place of the manifest would block a reader that opened it. list still succeeds and
    // names the backup with the reason.
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    const auto listed = veltoctl({"list", plain.string()});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.standardOutput.find(newest + "  not read: manifest.json is not a regular file\n"),
              std::string::npos)
        << listed.standardOutput;
    fs::remove(manifest);
    std::ofstream(manifest) << saved;

    const fs::path index = BackupRepository(plain).backupDirectory(newest) / "sections" / "policies.json";
    fs::remove(index);
    // The section index becomes a link to a system file. verify fails and names the section rather
    // than read through the link.
    fs::create_symlink("/etc/passwd", index);
    const auto verified = veltoctl({"verify", plain.string(), newest});
    EXPECT_EQ(verified.status, 1);
    EXPECT_NE(verified.standardOutput.find("policies"), std::string::npos) << verified.standardOutput;
}

// A copy of a backup folder under another name, as a sync service makes,
// lists with the backup it claims and says where it lies.
TEST_F(BackupCommandsTest, ListMarksAStrayCopyOfABackup) {
    const BackupManifest& manifest = backups().second();
    // A copy under another name. list shows the backup once as itself and once marked as a stray
    // copy with the folder's name.
    const std::string copy = manifest.backupID + " (conflicted copy 2026-12-15)";
    const BackupRepository repository(plain);
    fs::copy(repository.backupDirectory(manifest.backupID), repository.backupsDirectory() / copy,
             fs::copy_options::recursive);
    const std::string line = manifest.backupID + "  " + std::string(BackupManifest::rawValue(manifest.status)) +
                             "  " + std::to_string(manifest.totals.objects) + " objects (" +
                             std::to_string(manifest.totals.newOrChangedObjects) + " new/changed)  " +
                             std::to_string(manifest.totals.files) + " files  Jamf Pro " +
                             manifest.jamfProVersion.value_or("?");

    const auto run = veltoctl({"list", plain.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.standardOutput.find(line + "\n"), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find(line + "  stray copy in folder " + copy + "\n"), std::string::npos)
        << run.standardOutput;
}

// A manifest or backup folder refused as a link or FIFO is named, not
// reported as a backup that does not exist.
TEST_F(BackupCommandsTest, VerifyAndReportNameARefusedManifestOrFolder) {
    const std::string newest = backups().second().backupID;
    const BackupRepository repository(plain);
    const fs::path folder = repository.backupDirectory(newest);
    const fs::path manifest = folder / "manifest.json";
    const fs::path saved = dir / "manifest.json";
    // The manifest is moved aside for the whole loop. Each case plants one fault and undoes it,
    // and the third case copies the manifest back so the linked folder is the only fault.
    fs::rename(manifest, saved);
    const fs::path movedFolder = dir / "moved";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void()> undo;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO manifest", [&] { ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0); }, [&] { fs::remove(manifest); },
         "manifest.json is not a regular file"},
        {"a linked manifest", [&] { fs::create_symlink(saved, manifest); }, [&] { fs::remove(manifest); },
         "manifest.json is not a regular file"},
        {"a linked backup folder",
         [&] {
             fs::copy_file(saved, manifest);
             fs::rename(folder, movedFolder);
             fs::create_directory_symlink(movedFolder, folder);
         },
         [&] {
             fs::remove(folder);
             fs::rename(movedFolder, folder);
             fs::remove(manifest);
         },
         "not a real folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        for (const std::string command : {"verify", "report"}) {
            const auto run = veltoctl({command, plain.string(), newest});
            // verify and report must both give the reason in brackets, not a bare "no such
            // backup".
            EXPECT_EQ(run.standardError, "veltoctl: no such backup (" + newest + " not read: " + c.reason + ")\n");
            EXPECT_EQ(run.status, 1);
        }
        c.undo();
    }
    fs::rename(saved, manifest);
    expectVerifies(plain, {newest});
}

// A pack that is a FIFO is named once, not as every object it holds.
TEST_F(BackupCommandsTest, VerifyNamesARefusedPackOnce) {
    const Reference packed = objectOf(backups().first(), true);
    const fs::path pack = *BackupRepository(plain).store().location(packed.object);
    fs::remove(pack);
    // A FIFO pack yields exactly one problem line and a count of 1, not one line per object in it.
    ASSERT_EQ(::mkfifo(pack.c_str(), 0600), 0);
    const auto run = veltoctl({"verify", plain.string(), backups().first().backupID});
    EXPECT_EQ(run.standardOutput, "✗ pack " + pack.filename().string() +
                                      ": not a regular file, none of its objects read\n1 problem(s) in " +
                                      backups().first().backupID + "\n");
    EXPECT_EQ(run.status, 1);
}

// An index that is a FIFO or a link is named once, not as every object its
// pack holds.
TEST_F(BackupCommandsTest, VerifyNamesARefusedPackIndexOnce) {
    const Reference packed = objectOf(backups().first(), true);
    // The pack's index sits beside it, with the same name and the extension .idx.
    const fs::path index = fs::path(*BackupRepository(plain).store().location(packed.object)).replace_extension(".idx");
    const fs::path saved = dir / "saved.idx";
    fs::rename(index, saved);
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0); }},
        {"a link", [&] { fs::create_symlink(saved, index); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto run = veltoctl({"verify", plain.string(), backups().first().backupID});
        EXPECT_EQ(run.standardOutput, "✗ pack " + index.filename().string() +
                                          ": not a regular file, none of its objects read\n1 problem(s) in " +
                                          backups().first().backupID + "\n");
        EXPECT_EQ(run.status, 1);
        fs::remove(index);
    }
    fs::rename(saved, index);
    expectVerifies(plain, {backups().first().backupID});
}

// Without a backup ID verify checks the newest backup it can read, names
// every backup folder it could not, and tells the two apart; with the ID of
// one it could not read it says why.
TEST_F(BackupCommandsTest, VerifyWithoutAnIDNamesEveryBackupItCouldNotRead) {
    const std::string newest = backups().second().backupID;
    const std::string older = backups().first().backupID;
    const fs::path folder = BackupRepository(plain).backupDirectory(newest);
    const fs::path manifest = folder / "manifest.json";
    const fs::path saved = dir / "manifest.json";
    // The verify output for the older backup alone. It is what an unnamed verify must print
    // between the unread-folder line and the final count.
    const auto olderChecked = veltoctl({"verify", plain.string(), older});
    ASSERT_EQ(olderChecked.status, 0) << olderChecked.standardOutput;
    // A colleague's backup on a shared folder with umask 077, read by someone else.
    openToOthers(dir.path());
    // The original modes, kept so each case can undo its change.
    const fs::perms manifestMode = fs::status(manifest).permissions();
    const fs::perms folderMode = fs::status(folder).permissions();
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void()> undo;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO manifest",
         [&] {
             fs::rename(manifest, saved);
             ASSERT_EQ(::mkfifo(manifest.c_str(), 0644), 0);
         },
         [&] {
             fs::remove(manifest);
             fs::rename(saved, manifest);
         },
         "manifest.json is not a regular file"},
        {"a linked manifest",
         [&] {
             fs::rename(manifest, saved);
             fs::create_symlink(saved, manifest);
         },
         [&] {
             fs::remove(manifest);
             fs::rename(saved, manifest);
         },
         "manifest.json is not a regular file"},
        {"a manifest this user may not read", [&] { fs::permissions(manifest, fs::perms::none); },
         [&] { fs::permissions(manifest, manifestMode); }, "manifest.json cannot be opened: Permission denied"},
        {"a backup folder this user may not open", [&] { fs::permissions(folder, fs::perms::none); },
         [&] { fs::permissions(folder, folderMode); }, "folder cannot be opened: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto run = veltoctlWhereModesBind({"verify", plain.string()});
        EXPECT_EQ(run.standardOutput, "✗ " + newest + " not read: " + c.reason + "\n" +
                                          olderChecked.standardOutput + "1 backup folder not read\n");
        EXPECT_EQ(run.status, 1);
        const auto named = veltoctlWhereModesBind({"verify", plain.string(), newest});
        EXPECT_EQ(named.standardError, "veltoctl: no such backup (" + newest + " not read: " + c.reason + ")\n");
        EXPECT_EQ(named.status, 1);
        // list still shows every backup it read, and names the one it did not.
        const auto listed = veltoctlWhereModesBind({"list", plain.string()});
        EXPECT_EQ(listed.status, 0);
        EXPECT_TRUE(listed.standardOutput.starts_with(older + "  ")) << listed.standardOutput;
        EXPECT_NE(listed.standardOutput.find("\n" + newest + "  not read: " + c.reason + "\n"), std::string::npos)
            << listed.standardOutput;
        c.undo();
    }
    // A folder others may search but not list is read as it is.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    const auto searched = veltoctlWhereModesBind({"verify", plain.string()});
    EXPECT_EQ(searched.status, 0) << searched.standardOutput;
    EXPECT_TRUE(searched.standardOutput.starts_with("✓ " + newest + ": ")) << searched.standardOutput;
    fs::permissions(folder, folderMode);
    expectVerifies(plain);
}

// A manifest that is a regular file but no backup manifest hides its backup
// from every list; verify names it as a folder it could not read.
TEST_F(BackupCommandsTest, VerifyNamesABackupWhoseManifestDoesNotDecode) {
    const std::string newest = backups().second().backupID;
    const std::string older = backups().first().backupID;
    const fs::path manifest = BackupRepository(plain).backupDirectory(newest) / "manifest.json";
    const std::string saved = TempDir::read(manifest);
    std::string wrongType = saved;
    // The quoted backup ID becomes a bare number, so the JSON still parses but one field has the
    // wrong type.
    wrongType.replace(wrongType.find('"' + newest + '"'), newest.size() + 2, "20250315");
    const std::string reason = "manifest.json is damaged: not a backup manifest";
    const auto olderChecked = veltoctl({"verify", plain.string(), older});
    ASSERT_EQ(olderChecked.status, 0) << olderChecked.standardOutput;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Truncated JSON, a wrong type and an empty file must all give the same "damaged" reason.
    const Case cases[] = {
        {"malformed JSON", saved.substr(0, saved.size() / 2)},
        {"a wrong type", wrongType},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        atomicWrite(c.bytes, manifest);
        const auto run = veltoctl({"verify", plain.string()});
        EXPECT_EQ(run.standardOutput, "✗ " + newest + " not read: " + reason + "\n" + olderChecked.standardOutput +
                                          "1 backup folder not read\n");
        EXPECT_EQ(run.status, 1);
        const auto named = veltoctl({"verify", plain.string(), newest});
        EXPECT_EQ(named.standardError, "veltoctl: no such backup (" + newest + " not read: " + reason + ")\n");
        EXPECT_EQ(named.status, 1);
    }
    atomicWrite(saved, manifest);
    expectVerifies(plain);
}

// A copy of a backup under another name is no backup of its own: neither one
// whose original is gone nor one claiming a later ID becomes the newest.
TEST_F(BackupCommandsTest, VerifyWithoutAnIDPassesOverStrayCopies) {
    const BackupManifest& newest = backups().second();
    const BackupRepository repository(plain);
    struct Case {
        const char* what;
        bool originalGone;
        std::optional<std::string> claimed;
    };
    const Case cases[] = {
        {"a copy claiming a later ID", false, "2099-01-01T000000Z"},
        {"a copy whose original is gone", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, because the previous case added a copy or removed
        // the original.
        fs::remove_all(plain);
        fs::copy(pristine().plain().instanceFolder(), plain, fs::copy_options::recursive);
        const fs::path copy = repository.backupsDirectory() / (newest.backupID + " (conflicted copy)");
        fs::copy(repository.backupDirectory(newest.backupID), copy, fs::copy_options::recursive);
        if (c.claimed) {
            BackupManifest claimed = newest;
            claimed.backupID = *c.claimed;
            atomicWrite(claimed.encode(), copy / "manifest.json");
        }
        if (c.originalGone) fs::remove_all(repository.backupDirectory(newest.backupID));
        // With the original gone, the newest real backup is the older one. A copy claiming a later
        // ID must not win over the real newest.
        const std::string expected = c.originalGone ? backups().first().backupID : newest.backupID;
        const auto run = veltoctl({"verify", plain.string()});
        EXPECT_EQ(run.status, 0) << run.standardOutput;
        EXPECT_TRUE(run.standardOutput.starts_with("✓ " + expected + ": ")) << run.standardOutput;
    }
}

// A shown text of a manifest is cut as the reader cuts it.
TEST_F(BackupCommandsTest, ListCutsALongVersionAsTheReaderDoes) {
    BackupManifest manifest = backups().second();
    // A version of 1 << 20 = 1,048,576 bytes. Output under twice the reader's limit plus 4096
    // proves it was cut rather than printed whole.
    manifest.jamfProVersion = std::string(1 << 20, '9');
    atomicWrite(manifest.encode(), BackupRepository(plain).backupDirectory(manifest.backupID) / "manifest.json");
    const auto run = veltoctl({"list", plain.string()});
    EXPECT_EQ(run.status, 0);
    const std::string shown = "Jamf Pro " + BackupReader::shownText(*manifest.jamfProVersion) + "\n";
    EXPECT_NE(run.standardOutput.find(shown), std::string::npos);
    EXPECT_LT(run.standardOutput.size(), 2 * BackupReader::kMaxShownTextBytes + 4096);
}

TEST_F(BackupCommandsTest, ListOfAFolderWithoutBackupsShowsOnlyTheDiskUsage) {
    // The path is never created. list reports zero usage and no backups rather than failing.
    const auto run = veltoctl({"list", (dir / "empty").string()});
    EXPECT_EQ(run.standardOutput, "disk usage: " + orlim::formatByteCount(0) + "\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(BackupCommandsTest, VerifyPassesAnIntactFolderPlainPackedOrEncrypted) {
    // Copies the encrypted folder into place before it is verified below.
    encryptedBackups();
    const auto newest = veltoctl({"verify", plain.string()});
    EXPECT_EQ(newest.status, 0) << newest.standardOutput;
    EXPECT_TRUE(newest.standardOutput.starts_with("✓ " + backups().second().backupID + ": "));
    EXPECT_TRUE(newest.standardOutput.ends_with(" objects and files intact\n"));
    // The first backup's objects all lie in packs.
    expectVerifies(plain, {backups().first().backupID});
    expectVerifies(encrypted, {"--key", keyFile()});
    expectVerifies(encrypted, {encryptedBackups().first().backupID, "--key", keyFile()});
}

TEST_F(BackupCommandsTest, VerifyCountsEveryObjectAndFileReference) {
    const BackupManifest& manifest = backups().second();
    const BackupRepository repository(plain);
    std::int64_t references = 0;
    for (const SectionSummary& summary : manifest.sections) {
        if (auto index = repository.index(manifest.backupID, summary.id)) {
            for (const IndexItem& item : index->items) {
                // Each object counts once, and a file with a hash adds one through the bool. An
                // item with two objects and a hashed file adds 3.
                references += static_cast<std::int64_t>(item.objects.size()) + (item.file && item.file->sha256);
            }
        }
    }
    const auto run = veltoctl({"verify", plain.string(), manifest.backupID});
    EXPECT_EQ(run.standardOutput,
              "✓ " + manifest.backupID + ": " + std::to_string(references) + " objects and files intact\n");
}

TEST_F(BackupCommandsTest, VerifyNamesADeletedAndACorruptObject) {
    const BackupManifest& manifest = backups().second();
    const Reference deleted = objectOf(manifest, false);
    fs::remove(BackupRepository(plain).store().objectURL(deleted.object));
    const auto missing = veltoctl({"verify", plain.string()});
    EXPECT_EQ(missing.standardOutput, "✗ " + deleted.section + "/" + deleted.item + ": object " + deleted.object +
                                          " missing\n1 problem(s) in " + manifest.backupID + "\n");
    EXPECT_EQ(missing.standardError, "");
    EXPECT_EQ(missing.status, 1);

    // A flipped byte in a packed object of the first backup.
    const Reference packed = objectOf(backups().first(), true);
    const BackupRepository repository(plain);
    const std::string stored = repository.store().storedObject(packed.object);
    const std::string pack = *orlim::fileio::readFile(*repository.store().location(packed.object));
    // The stored bytes are found inside the pack to learn the object's offset. Not found gives
    // npos, which casts to -1 and stops the test at the assertion.
    const auto offset = static_cast<std::int64_t>(pack.find(stored));
    ASSERT_GE(offset, 0);
    // One byte past the start, so the flip lands inside the object, not before it.
    flipByte(*repository.store().location(packed.object), offset + 1);
    const auto corrupt = veltoctl({"verify", plain.string(), backups().first().backupID});
    EXPECT_NE(corrupt.standardOutput.find("✗ " + packed.section + "/" + packed.item + ": object " + packed.object +
                                          " corrupt\n"),
              std::string::npos)
        << corrupt.standardOutput;
    EXPECT_EQ(corrupt.status, 1);
}

TEST_F(BackupCommandsTest, VerifyNamesACorruptObjectOfAnEncryptedFolder) {
    const BackupManifest& manifest = encryptedBackups().second();
    // The test reads the sealed indexes with the key itself.
    const InMemoryKeyProvider keys({orlim::P256PrivateKey::fromPem(TempDir::read(keyFile()))});
    BackupEncryption::unlock(encrypted, keys);
    const Reference sealed = objectOf(encrypted, manifest, false);
    const fs::path file = BackupRepository(encrypted).store().objectURL(sealed.object);
    // Three bytes before the end of the sealed object file, so the sealed content breaks and the
    // object reads as corrupt.
    flipByte(file, static_cast<std::int64_t>(fs::file_size(file)) - 3);

    const auto run = veltoctl({"verify", encrypted.string(), "--key", keyFile()});
    EXPECT_EQ(run.standardOutput, "✗ " + sealed.section + "/" + sealed.item + ": object " + sealed.object +
                                      " corrupt\n1 problem(s) in " + manifest.backupID + "\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(BackupCommandsTest, VerifyNamesACorruptPackageFile) {
    const BackupManifest& manifest = backups().second();
    const BackupRepository repository(plain);
    std::optional<FileRef> file;
    for (const SectionSummary& summary : manifest.sections) {
        if (auto index = repository.index(manifest.backupID, summary.id)) {
            for (const IndexItem& item : index->items) {
                if (!file && item.file && item.file->sha256) file = item.file;
            }
        }
    }
    ASSERT_TRUE(file);
    // The first byte of a package file. A changed file reports "corrupt", and a deleted one
    // reports "missing" with its hash.
    flipByte(plain / BackupFormat::filePath(*file->sha256), 0);
    const auto run = veltoctl({"verify", plain.string()});
    EXPECT_NE(run.standardOutput.find("✗ file " + file->fileName + ": corrupt\n"), std::string::npos)
        << run.standardOutput;
    EXPECT_EQ(run.status, 1);

    fs::remove(plain / BackupFormat::filePath(*file->sha256));
    const auto gone = veltoctl({"verify", plain.string()});
    EXPECT_NE(gone.standardOutput.find("✗ file " + file->fileName + ": " + *file->sha256 + " missing\n"),
              std::string::npos)
        << gone.standardOutput;
}

TEST_F(BackupCommandsTest, VerifyEscapesNamesAndGoesOnAfterAMissingIndex) {
    const BackupManifest& manifest = backups().second();
    const BackupRepository repository(plain);
    const Reference hostile = objectOf(manifest, false);
    // A section other than the one that gets the planted item, so the missing index and the
    // missing object are two separate problems.
    const auto gone = std::find_if(manifest.sections.begin(), manifest.sections.end(), [&](const SectionSummary& s) {
        return s.index && s.id != hostile.section;
    });
    ASSERT_NE(gone, manifest.sections.end());
    fs::remove(repository.backupDirectory(manifest.backupID) / *gone->index);
    SectionIndex index = *repository.index(manifest.backupID, hostile.section);
    IndexItem evil;
    evil.id = "\x1b[2Jevil";
    // An item whose ID starts with a screen-clearing escape and whose object is a made-up name of
    // 64 'a's that the store does not hold.
    evil.objects = {{"pro", std::string(64, 'a')}};
    index.items.push_back(evil);
    BackupRepository::writeIndex(index, repository.backupDirectory(manifest.backupID) / "sections" /
                                            (hostile.section + ".json"),
                                 std::nullopt);

    const auto run = veltoctl({"verify", plain.string()});
    EXPECT_NE(run.standardOutput.find("✗ " + gone->id + ": index missing\n"), std::string::npos)
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("✗ " + hostile.section + "/\\x1b[2Jevil: object " + std::string(64, 'a') +
                                      " missing\n"),
              std::string::npos)
        << run.standardOutput;
    // Two problems in total: verify goes on past the missing index instead of stopping there.
    EXPECT_TRUE(run.standardOutput.ends_with("\n2 problem(s) in " + manifest.backupID + "\n")) << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.status, 1);
}

TEST_F(BackupCommandsTest, VerifyOfAnUnknownOrInterruptedBackupFails) {
    const std::string partial = BackupRepository(plain).partialBackupIDs().front();
    // An interrupted backup, an unknown ID and a path-like ID all fail with a bare "no such
    // backup".
    for (const std::string& backupID : {partial, std::string("2020-01-01T000000Z"), std::string("../x")}) {
        const auto run = veltoctl({"verify", plain.string(), backupID});
        EXPECT_EQ(run.standardError, "veltoctl: no such backup\n");
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(BackupCommandsTest, AnEncryptedFolderWithoutItsKeyFailsBeforeTheCommandRuns) {
    encryptedBackups();
    const std::string hint = "\nPass the organisation key with --key <org.key.pem>.\n";
    // list lists what it can instead (below).
    for (const std::string command : {"verify", "gc", "pack", "report"}) {
        const auto run = veltoctl(VeltoctlRun{{command, encrypted.string()}, std::nullopt, keylessUser()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_TRUE(run.standardError.starts_with("veltoctl: This backup is encrypted with the organisation key "))
            << run.standardError;
        EXPECT_TRUE(run.standardError.ends_with(hint)) << run.standardError;
    }
    const OpensslKey other = makeOpensslKey(dir, "other");
    const auto wrong = veltoctl({"verify", encrypted.string(), "--key", other.keyFile.string()});
    // A key that opens nothing also ends with the hint.
    EXPECT_TRUE(wrong.standardError.ends_with(hint)) << wrong.standardError;
    EXPECT_EQ(wrong.status, 1);
    // A plain folder never reads the key file.
    EXPECT_EQ(veltoctl({"list", plain.string(), "--key", (dir / "missing.pem").string()}).status, 0);
}

// Encryption switched on after the first backup: each backup is read with
// what it needs, so the plain one needs no key.
TEST_F(BackupCommandsTest, AFolderWhoseNewestBackupIsEncryptedOpensEachBackupWithWhatItNeeds) {
    const EngineBackups& backups = pristine().encryptedLater();
    const fs::path folder = dir / "encrypted-later";
    fs::copy(backups.instanceFolder(), folder, fs::copy_options::recursive);
    const std::string plainID = backups.first().backupID;
    const std::string sealedID = backups.second().backupID;
    ASSERT_FALSE(backups.first().encryption);
    ASSERT_TRUE(backups.second().encryption);
    // Runs as a user with no installed key and no --key.
    const auto keyless = [&](std::vector<std::string> arguments) {
        return veltoctl(VeltoctlRun{std::move(arguments), std::nullopt, keylessUser()});
    };
    const std::string hint = "\nPass the organisation key with --key <org.key.pem>.\n";

    const auto plainRun = keyless({"verify", folder.string(), plainID});
    EXPECT_EQ(plainRun.status, 0) << plainRun.standardError;
    EXPECT_TRUE(plainRun.standardOutput.starts_with("✓ " + plainID + ": ")) << plainRun.standardOutput;
    EXPECT_EQ(plainRun.standardError, "");
    // The plain backup's report needs no key, even though the folder is encrypted.
    const auto report = keyless({"report", folder.string(), plainID, "--out", (dir / "reports").string()});
    EXPECT_EQ(report.status, 0) << report.standardError;
    EXPECT_TRUE(fs::exists(dir / "reports" / "backup-report.pdf"));

    const auto sealed = keyless({"verify", folder.string()});
    EXPECT_EQ(sealed.status, 1);
    EXPECT_EQ(sealed.standardOutput, "");
    EXPECT_TRUE(sealed.standardError.starts_with("veltoctl: This backup is encrypted with the organisation key "))
        << sealed.standardError;
    EXPECT_TRUE(sealed.standardError.ends_with(hint)) << sealed.standardError;

    const std::string mark = "  locked: encrypted, no key opens it";
    const auto listed = keyless({"list", folder.string()});
    EXPECT_EQ(listed.status, 0) << listed.standardError;
    EXPECT_EQ(listed.standardError, "");
    std::vector<std::string> lines;
    std::istringstream stream(listed.standardOutput);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Six lines: the sealed backup marked locked, the plain one, the interrupted one, disk usage,
    // and the lock message over two lines.
    ASSERT_EQ(lines.size(), 6u) << listed.standardOutput;
    EXPECT_TRUE(lines[0].starts_with(sealedID + "  complete")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(mark)) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(plainID + "  complete")) << lines[1];
    EXPECT_FALSE(lines[1].ends_with(mark)) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("  interrupted (resumes on the next run)")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("disk usage: ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("locked backups: This backup is encrypted with the organisation key "))
        << lines[4];
    EXPECT_EQ(lines[5], "Pass the organisation key with --key <org.key.pem>.");

    // With the key nothing is locked.
    const auto opened = veltoctl({"list", folder.string(), "--key", keyFile()});
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.standardOutput.find("locked"), std::string::npos) << opened.standardOutput;
    expectVerifies(folder, {"--key", keyFile()});
    expectVerifies(folder, {plainID});
}

TEST_F(BackupCommandsTest, GcAndPackAreRefusedWhileALiveRunHoldsTheLock) {
    const orlim::SysTime now = orlim::SystemClock::instance().now();
    // This host and this test's own process with a fresh heartbeat, so the lock looks held by a
    // live run.
    writeLock(BackupLock::currentHost(), static_cast<std::int32_t>(::getpid()), now);
    // With the first backup gone, gc would have objects to delete. An unchanged store proves
    // neither command did anything.
    fs::remove_all(BackupRepository(plain).backupDirectory(backups().first().backupID));
    const std::string lockBytes = TempDir::read(plain / "backup.lock");
    const std::vector<fs::path> before = storeFiles(plain);
    const BackupLock holder = *BackupLock::current(plain);
    const std::string message = BackupEngineError::locked(holder.ownerDescription(), holder.startedAt).what();
    for (const std::string command : {"gc", "pack"}) {
        const auto run = veltoctl({command, plain.string()});
        EXPECT_EQ(run.standardError, "veltoctl: " + message + "\n");
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(storeFiles(plain), before);
    EXPECT_EQ(TempDir::read(plain / "backup.lock"), lockBytes);
    expectVerifies(plain);
}

TEST_F(BackupCommandsTest, GcAndPackOnAPathThatIsNoInstanceFolderFailAndCreateNothing) {
    fs::create_directories(dir / "empty");
    for (const std::string command : {"gc", "pack"}) {
        // A path that does not exist must not be created, and an empty folder must stay empty.
        for (const fs::path& path : {dir / "mistyped", dir / "empty"}) {
            const auto run = veltoctl({command, path.string()});
            EXPECT_EQ(run.status, 1) << command << " " << path;
            EXPECT_EQ(run.standardOutput, "");
            EXPECT_NE(run.standardError.find(path.string() + " is not an instance folder"), std::string::npos)
                << run.standardError;
        }
        EXPECT_FALSE(fs::exists(dir / "mistyped")) << command;
        EXPECT_TRUE(fs::is_empty(dir / "empty")) << command;
    }
}

TEST_F(BackupCommandsTest, GcTakesOverAStaleLockAndReleasesIt) {
    // A lock from another host with an hour-old heartbeat counts as stale, and gc may take it
    // over.
    writeLock("another-host", 4242, orlim::SystemClock::instance().now() - std::chrono::hours(1));
    // Without the second backup and the interrupted one, their new objects are garbage.
    const BackupRepository repository(plain);
    // Removing the second backup and the interrupted one leaves their new objects unreferenced, so
    // gc has garbage to remove while the first backup stays intact.
    fs::remove_all(repository.backupDirectory(backups().second().backupID));
    fs::remove_all(repository.partialDirectory(repository.partialBackupIDs().front()));
    const std::vector<fs::path> before = storeFiles(plain);

    const auto run = veltoctl({"gc", plain.string()});
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_TRUE(run.standardOutput.starts_with("removed ")) << run.standardOutput;
    EXPECT_NE(run.standardOutput, "removed 0 objects, 0 files, freed " + orlim::formatByteCount(0) + "\n");
    EXPECT_LT(storeFiles(plain).size(), before.size());
    EXPECT_FALSE(fs::exists(plain / "backup.lock"));
    expectVerifies(plain, {backups().first().backupID});

    // A second run finds nothing, and neither run leaves a lock behind.
    const auto again = veltoctl({"gc", plain.string()});
    EXPECT_EQ(again.standardOutput, "removed 0 objects, 0 files, freed " + orlim::formatByteCount(0) + "\n");
    EXPECT_FALSE(fs::exists(plain / "backup.lock"));
}

TEST_F(BackupCommandsTest, PackTwiceEndsInNothingToPack) {
    encryptedBackups();
    for (const fs::path& folder : {plain, encrypted}) {
        const std::vector<std::string> key{"--key", keyFile()};
        // --key is passed for the plain folder too; a plain folder never reads it.
        std::vector<std::string> arguments{"pack", folder.string(), "--key", keyFile()};
        const auto first = veltoctl(arguments);
        EXPECT_EQ(first.status, 0) << first.standardError;
        EXPECT_TRUE(first.standardOutput.starts_with("packed ")) << first.standardOutput;
        EXPECT_TRUE(first.standardOutput.ends_with(") into one file\n")) << first.standardOutput;
        EXPECT_FALSE(fs::exists(folder / "backup.lock"));
        const auto second = veltoctl(arguments);
        EXPECT_EQ(second.standardOutput, "nothing to pack\n");
        EXPECT_EQ(second.status, 0);
        expectVerifies(folder, key);
    }
}

TEST_F(BackupCommandsTest, PackReleasesTheLockWhenItFails) {
    // A file where the packs folder belongs: the new pack cannot be written.
    const fs::path packs = BackupRepository(plain).store().packsDirectory();
    // A regular file where the packs folder should be, so the new pack cannot be written.
    fs::remove_all(packs);
    std::ofstream(packs) << "in the way";
    const auto run = veltoctl({"pack", plain.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(run.standardError.starts_with("veltoctl: ")) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_FALSE(fs::exists(plain / "backup.lock"));
}

TEST_F(BackupCommandsTest, GcEndedBySigtermReleasesTheLock) {
    // Objects nobody names, so many that gc is still removing them when the
    // signal comes: it holds the lock all the while.
    for (int shard = 0; shard < 256; ++shard) {
        char prefix[3];
        std::snprintf(prefix, sizeof prefix, "%02x", shard);
        const fs::path folder = plain / "store" / "objects" / prefix;
        fs::create_directories(folder);
        for (int n = 0; n < 120; ++n) {
            char rest[63];
            std::snprintf(rest, sizeof rest, "%062d", n);
            std::ofstream(folder / (std::string(prefix) + rest + ".json")) << "{}";
        }
    }
    const std::string folder = plain.string();
    char* const argv[] = {const_cast<char*>(kVeltoctl.c_str()), const_cast<char*>("gc"),
                          const_cast<char*>(folder.c_str()), nullptr};
    pid_t child = 0;
    // Spawned directly to get its process ID. The loop below waits until the lock file appears,
    // failing if gc has already ended.
    ASSERT_EQ(::posix_spawn(&child, kVeltoctl.c_str(), nullptr, nullptr, argv, environ), 0);
    // Until gc has taken the lock.
    while (!fs::exists(plain / "backup.lock")) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "gc ended before it was signalled";
        std::this_thread::yield();
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // The lock's signal watcher exits with 128 plus the signal number, 143 for SIGTERM, after
    // releasing the lock.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(plain / "backup.lock"));
}

// What poppler reads of a PDF: its text, or nothing when it is no PDF.
std::string pdfText(const fs::path& pdf) {
    // pdftotext text with errors discarded. The output is empty when the file is no PDF or the
    // tool cannot run. The path is quoted for the shell.
    const std::string command = "pdftotext -q '" + pdf.string() + "' - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
    return text;
}

TEST_F(BackupCommandsTest, ReportWithOutWritesTwoPlainPDFsAndLeavesTheBackupAsItWas) {
    encryptedBackups();
    for (const fs::path& folder : {plain, encrypted}) {
        // A nested folder that does not exist yet; the command must create it.
        const fs::path out = dir / ("out-" + folder.filename().string()) / "nested";
        const std::string backupID = backups().second().backupID;
        const auto audit = orlim::fileio::readFile(folder / "backups" / backupID / "audit.jsonl");
        const auto run = veltoctl({"report", "--out", out.string(), folder.string(), "--key", keyFile()});
        ASSERT_EQ(run.status, 0) << run.standardError;
        const fs::path backupReport = out / "backup-report.pdf", securityReport = out / "security-report.pdf";
        EXPECT_EQ(run.standardOutput, backupReport.string() + "\n" + securityReport.string() + "\n");
        EXPECT_NE(pdfText(backupReport).find("Backup report"), std::string::npos) << folder;
        EXPECT_NE(pdfText(securityReport).find("Security report"), std::string::npos) << folder;
        // Nothing is recorded in, or written to, the backup itself.
        EXPECT_EQ(orlim::fileio::readFile(folder / "backups" / backupID / "audit.jsonl"), audit);
        expectVerifies(folder, {"--key", keyFile()});
    }
}

// Plain reports are new files under the umask; those of an encrypted backup
// are decrypted copies, the user's alone whatever the umask.
TEST_F(BackupCommandsTest, ReportWithOutWritesEncryptedBackupsReportsPrivately) {
    encryptedBackups();
    struct Case {
        mode_t umask;
        mode_t plainMode;
    };
    // Plain mode is 0666 with the umask removed: 022 gives 0644, 077 gives 0600 and 002 gives
    // 0664. Encrypted reports are 0600 under each of these umasks.
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        for (const fs::path& folder : {plain, encrypted}) {
            const fs::path out = dir / ("modes-" + std::to_string(c.umask) + folder.filename().string());
            const auto run = [&] {
                const ScopedUmask mask(c.umask);
                return veltoctl({"report", "--out", out.string(), folder.string(), "--key", keyFile()});
            }();
            ASSERT_EQ(run.status, 0) << run.standardError;
            for (const char* name : {"backup-report.pdf", "security-report.pdf"}) {
                struct stat status {};
                ASSERT_EQ(::stat((out / name).c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, folder == encrypted ? 0600u : c.plainMode)
                    << name << " " << folder << " umask " << std::oct << c.umask;
            }
        }
    }
}

TEST_F(BackupCommandsTest, ReportWithoutOutStoresTheReportsSealedWhenTheBackupIsEncrypted) {
    // The first backup of the encrypted folder. Its reports must exist only as .enc files.
    const std::string backupID = encryptedBackups().first().backupID;
    const fs::path backupFolder = encrypted / "backups" / backupID;
    const auto run = veltoctl({"report", encrypted.string(), backupID, "--key", keyFile()});
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "reports written to " + backupFolder.string() + " (encrypted, *.enc)\n");
    EXPECT_TRUE(fs::exists(backupFolder / "backup-report.pdf.enc"));
    EXPECT_TRUE(fs::exists(backupFolder / "security-report.pdf.enc"));
    EXPECT_FALSE(fs::exists(backupFolder / "backup-report.pdf"));
    EXPECT_FALSE(fs::exists(backupFolder / "security-report.pdf"));

    const auto plainRun = veltoctl({"report", plain.string()});
    ASSERT_EQ(plainRun.status, 0) << plainRun.standardError;
    const fs::path latest = plain / "backups" / backups().second().backupID;
    EXPECT_EQ(plainRun.standardOutput, "reports written to " + latest.string() + "\n");
    EXPECT_NE(pdfText(latest / "backup-report.pdf").find("Backup report"), std::string::npos);
    expectVerifies(plain);
}

TEST_F(BackupCommandsTest, ReportFailuresAreOneLine) {
    EXPECT_EQ(veltoctl({"report", plain.string(), "2020-01-01T000000Z"}).standardError, "veltoctl: no such backup\n");
    fs::create_directories(dir / "file");
    std::ofstream(dir / "file" / "in-the-way") << "x";
    // The --out path lies below a regular file, so folder creation fails with a one-line message.
    const auto run = veltoctl({"report", plain.string(), "--out", (dir / "file" / "in-the-way" / "out").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.standardError.starts_with("veltoctl: ")) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
}

}  // namespace
}  // namespace velto::testing
