// Offers, file names and writes of the object exporter, on hand-built
// backups with exact objects and on one the engine wrote.
#include <gtest/gtest.h>

#include "../archive/fsync_spy.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <orlim/file_io.hpp>
#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>
#include <testsupport/temp_dir.hpp>
#include <testsupport/scoped_umask.hpp>
#include <veltotest/engine_written_instance.hpp>

#include "reading/bounded_memory.hpp"
#include "reading/hand_built_backup.hpp"
#include "veltocore/archive/object_store.hpp"
#include "archive/object_naming.hpp"
#include "veltocore/requests/download_error.hpp"
#include "veltocore/reading/object_exporter.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::HandBuiltBackup;

// Reads the whole file as bytes. A missing file gives an empty string, because the failed stream
// supplies no characters.
std::string fileContents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file; a failure to open is not reported.
void putFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Sorted so comparisons do not depend on directory order. Hidden names are included, and a missing
// folder throws filesystem_error.
std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Hand-built sections of one backup, each item's objects as given.
class Sections {
public:
    // Stores the value in the hand-built backup and returns its key, which exportItem then maps to
    // a role.
    std::string object(const orlim::Json& value) { return m_backup.putObject(value); }
    // A package file in the instance's store; returns its SHA-256.
    std::string storeFile(const std::string& bytes) {
        // Every call reuses the same download path. adoptFile is given the SHA-256 computed here,
        // and that hash is what a FileRef's sha256 later names.
        const fs::path download = m_dir / "download";
        putFile(download, bytes);
        const std::string sha = sha256Hex(bytes);
        ObjectStore(m_backup.instance(), std::nullopt, std::nullopt).adoptFile(download, sha);
        return sha;
    }
    // Each call writes one section index under kFirstID and records a summary whose total is the
    // item count. reader() builds the manifest from these summaries, so every add must come before
    // it.
    void add(const std::string& section, std::vector<IndexItem> items) {
        SectionIndex index;
        index.sectionID = section;
        index.title = section;
        index.items = std::move(items);
        m_backup.writeIndex(HandBuiltBackup::kFirstID, index);
        ChangeCounts counts;
        counts.total = static_cast<std::int64_t>(index.items.size());
        m_summaries.push_back(HandBuiltBackup::summary(section, counts));
    }
    // The manifest holds only the sections added so far, so a section added after this call is
    // left out of it.
    BackupReader reader() {
        m_backup.writeManifest(m_backup.manifest(HandBuiltBackup::kFirstID, m_summaries));
        return *BackupReader::open(m_backup.repository(), HandBuiltBackup::kFirstID, "en_US");
    }
    // A linear search by item id that returns a copy. An unknown id throws out_of_range carrying
    // the id, so a mistyped case fails the test.
    BackupReader::Entry entry(const BackupReader& reader, const std::string& section, const std::string& id) {
        for (auto& e : reader.entries(section)) {
            if (e.item.id == id) return e;
        }
        throw std::out_of_range(id);
    }
    fs::path instance() const { return m_backup.instance(); }
    const fs::path& dir() const { return m_dir.path(); }

private:
    testing::TempDir m_dir;
    HandBuiltBackup m_backup;
    std::vector<SectionSummary> m_summaries;
};

// Objects map a role such as "pro" or "classic" to a key returned by object(); an empty map gives
// an item with no stored object.
IndexItem exportItem(const std::string& id, std::optional<std::string> name, std::map<std::string, std::string> objects) {
    return HandBuiltBackup::item(id, std::move(name), std::move(objects));
}

// The file name serves as both id and display name. With no sha256 the bytes were never stored,
// and the offer test below shows such an item offered as not in the backup.
IndexItem fileItem(const std::string& fileName, std::optional<std::string> sha256, std::optional<std::int64_t> size) {
    IndexItem made = HandBuiltBackup::item(fileName, fileName);
    FileRef file;
    file.fileName = fileName;
    file.sha256 = std::move(sha256);
    file.size = size;
    made.file = file;
    return made;
}

// syncfs(2) calls of this test program.
std::atomic<int> syncfsCalls{0};
// Counts syncfs calls across the whole program through a static initialiser, so tests read a
// difference rather than an absolute count.
const bool kSyncfsCounted = testing::addFileCallObserver([](testing::FileCall call, int, const char*) {
    if (call == testing::FileCall::Syncfs) ++syncfsCalls;
});

// Reduces offers to title and file-name pairs, so a whole offer list compares in one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> titles(const std::vector<ObjectExport>& offers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& offer : offers) out.emplace_back(offer.title, offer.fileName);
    return out;
}

TEST(ObjectExporterNames, SafeNames) {
    std::string cjk;
    // 200 characters of three bytes each make 600 bytes, three times the byte limit.
    for (int i = 0; i < 200; ++i) cjk += "\u6F22";
    struct Case {
        std::string name;
        std::string safe;
    };
    // Surrounding blanks are trimmed. Each slash, colon, NUL and control character becomes one
    // "-". A result that is empty or only dots becomes "unnamed". "../../etc" keeps its dots
    // because its slashes turn into dashes. The escapes are split as "…\x7f" "b" so that b is not
    // read as another hex digit.
    const std::vector<Case> cases{
        {" a/b:c ", "a-b-c"},
        {"   ", "unnamed"},
        {"\n\t", "unnamed"},
        {std::string(300, 'x'), std::string(200, 'x')},
        // 200 characters of three bytes each: cut between characters at 200 bytes.
        {cjk, cjk.substr(0, 66 * 3)},
        {std::string("a\0b", 3), "a-b"},
        {"a\x01\x1f\x7f" "b", "a---b"},
        {"..", "unnamed"},
        {".", "unnamed"},
        {" .. ", "unnamed"},
        {"../../etc", "..-..-etc"},
    };
    // Every result must also be valid UTF-8 and within kMaxSafeNameBytes.
    for (const Case& c : cases) {
        const std::string safe = ObjectExporter::safeName(c.name);
        EXPECT_EQ(safe, c.safe) << c.name;
        EXPECT_TRUE(orlim::isValidUtf8(safe));
        EXPECT_LE(safe.size(), ObjectExporter::kMaxSafeNameBytes);
    }
    // A cluster is never split: "e" and a combining accent stay together.
    std::string accents;
    // Each "e" plus U+0301 takes 3 bytes, so 70 of them take 210. Cutting at 200 bytes would leave
    // an "e" with half its accent, so the cut keeps 66 whole pairs, 198 bytes.
    for (int i = 0; i < 70; ++i) accents += "e\u0301";
    const std::string safe = ObjectExporter::safeName(accents);
    EXPECT_EQ(safe.size(), 66u * 3);
}

// The interpreter named in the first shebang sets the extension. Case is ignored, leading blank
// lines are skipped, and env is looked through. No shebang, or bash, gives .sh. In these cases a
// name that already has an extension keeps it, even one that differs from the shebang ("Tool.SH"
// with ruby).
TEST(ObjectExporterNames, ScriptFileNames) {
    struct Case {
        std::string name;
        std::string script;
        std::string fileName;
    };
    const std::vector<Case> cases{
        {"Clean up", "echo hi", "Clean up.sh"},
        {"Clean up", "#!/usr/bin/env python3\nprint(1)", "Clean up.py"},
        {"Clean up", "#!/bin/bash\n", "Clean up.sh"},
        {"Clean up", "#!/bin/zsh\n", "Clean up.zsh"},
        {"Clean up", "\n\n#!/usr/bin/PERL\n", "Clean up.pl"},
        {"Clean up", "#!/usr/bin/osascript", "Clean up.applescript"},
        {"Run.command", "#!/bin/zsh", "Run.command"},
        {"Tool.SH", "#!/usr/bin/ruby", "Tool.SH"},
        {"", "", "unnamed.sh"},
    };
    for (const Case& c : cases) EXPECT_EQ(ObjectExporter::scriptFileName(c.name, c.script), c.fileName) << c.name;
}

TEST(ObjectExporterNames, ALongNameOrScriptIsCutBeforeItIsCopied) {
    // 16 MiB of name and of script, named in 32 MiB of room: decoded or
    // split into characters whole, either would not fit.
    const std::string name = "  Clean/up " + std::string(16 << 20, 'x') + "  ";
    // Trimmed and with its slash turned into a dash, the name starts "Clean-up " (9 bytes), so 191
    // x's fill the 200-byte limit. "env PYTHON3" still maps to .py despite its capitals.
    const std::string script = "#!/usr/bin/env PYTHON3 " + std::string(16 << 20, 'y');
    const std::string safe = "Clean-up " + std::string(191, 'x');
    // Both 16 MiB inputs exist before this call, so the limit leaves room only for work on cut
    // pieces, not for a whole copy of either one.
    testing::expectWithinMemory(std::size_t{32} << 20, [&] {
        return ObjectExporter::safeName(name) == safe &&
               ObjectExporter::scriptFileName(name, script) == safe + ".py";
    });
}

// Names are compared ignoring case against the used set, and each returned name is added to it.
// Numbers start at 2 and go before the extension, or at the end of a name without one ("readme
// 2").
TEST(ObjectExporterNames, UniqueNamesDifferIgnoringCase) {
    std::set<std::string> used;
    EXPECT_EQ(ObjectExporter::unique("Policy.json", used), "Policy.json");
    EXPECT_EQ(ObjectExporter::unique("policy.json", used), "policy 2.json");
    EXPECT_EQ(ObjectExporter::unique("POLICY.json", used), "POLICY 3.json");
    EXPECT_EQ(ObjectExporter::unique("README", used), "README");
    EXPECT_EQ(ObjectExporter::unique("readme", used), "readme 2");
    // The longest writable name keeps its number.
    const std::string longest = std::string(ObjectExporter::kMaxExportNameBytes - 5, 'n') + ".json";
    // The first use fits as it is. The second would exceed kMaxExportNameBytes with " 2" added, so
    // the stem is shortened to keep both the number and ".json".
    EXPECT_EQ(ObjectExporter::unique(longest, used), longest);
    const std::string second = ObjectExporter::unique(longest, used);
    EXPECT_NE(second, longest);
    EXPECT_TRUE(second.ends_with(" 2.json"));
    EXPECT_LE(second.size(), ObjectExporter::kMaxExportNameBytes);
}

TEST(ObjectExporterOffers, NativeOffersComeFirstAndRolesInOrder) {
    Sections sections;
    // The classic profile sits under one wrapper key, and its payload text is found beneath it.
    // The empty profile has no wrapper and empty payloads, so it is offered as JSON only.
    const std::string profile = sections.object(
        {{"os_x_configuration_profile", {{"general", {{"name", "Wi-Fi"}, {"payloads", "<plist/>"}}}}}});
    const std::string emptyProfile = sections.object({{"general", {{"name", "Empty"}, {"payloads", ""}}}, {"id", 2}});
    const std::string script = sections.object({{"name", "Clean"}, {"scriptContents", "#!/bin/zsh\necho"}});
    const std::string attribute = sections.object({{"name", "EA"}, {"input_type", {{"script", "#!/usr/bin/python"}}}});
    const std::string emptyScript = sections.object({{"name", "None"}, {"scriptContents", ""}});
    const std::string classic = sections.object({{"general", {{"id", 1}}}, {"x", 1}});
    sections.add("computerConfigurationProfiles",
                 {exportItem("1", "Wi-Fi", {{"classic", profile}}), exportItem("2", "Empty", {{"classic", emptyProfile}})});
    sections.add("scripts", {exportItem("1", "Clean", {{"pro", script}}), exportItem("2", "None", {{"pro", emptyScript}})});
    sections.add("computerExtensionAttributes", {exportItem("1", "EA", {{"pro", attribute}})});
    // The "pro" object is missing from the store.
    sections.add("computers", {exportItem("1", "Mac", {{"classic", classic}, {"pro", std::string(64, 'a')}})});
    sections.add("packageFiles", {exportItem("x.pkg", "x", {})});
    const BackupReader reader = sections.reader();

    using Titles = std::vector<std::pair<std::string, std::string>>;
    const auto offersOf = [&](const std::string& section, const std::string& id) {
        return ObjectExporter::exports(sections.entry(reader, section, id), reader);
    };
    const auto wifi = offersOf("computerConfigurationProfiles", "1");
    // The native format comes first, then JSON. Profile data is written non-executable (false),
    // while the script offer below is executable (true).
    EXPECT_EQ(titles(wifi), (Titles{{"Configuration profile (.mobileconfig)", "Wi-Fi.mobileconfig"}, {"JSON", "Wi-Fi.json"}}));
    EXPECT_EQ(wifi[0].content, (ObjectExport::Content{ObjectExport::Data{"<plist/>", false}}));
    EXPECT_EQ(titles(offersOf("computerConfigurationProfiles", "2")), (Titles{{"JSON", "Empty.json"}}));
    const auto clean = offersOf("scripts", "1");
    EXPECT_EQ(titles(clean), (Titles{{"Script (.zsh)", "Clean.zsh"}, {"JSON", "Clean.json"}}));
    EXPECT_EQ(clean[0].content, (ObjectExport::Content{ObjectExport::Data{"#!/bin/zsh\necho", true}}));
    EXPECT_EQ(titles(offersOf("scripts", "2")), (Titles{{"JSON", "None.json"}}));
    EXPECT_EQ(titles(offersOf("computerExtensionAttributes", "1")), (Titles{{"Script (.py)", "EA.py"}, {"JSON", "EA.json"}}));
    // With the pro object missing, the classic one is offered alone, and the API name goes into
    // both its title and its file name.
    EXPECT_EQ(titles(offersOf("computers", "1")), (Titles{{"JSON (Classic API)", "Mac (Classic API).json"}}));
    const auto missing = offersOf("packageFiles", "x.pkg");
    // The file name comes from the item id "x.pkg", not from its display name "x".
    EXPECT_EQ(titles(missing), (Titles{{"Package file (not in this backup)", "x.pkg"}}));
    EXPECT_EQ(missing[0].content, (ObjectExport::Content{ObjectExport::NotInBackup{"x.pkg", std::nullopt}}));
    // Writing an offer that is not in the backup throws DownloadError with this text and creates
    // no file.
    try {
        ObjectExporter::write(missing[0], sections.dir() / "x.pkg");
        FAIL() << "written";
    } catch (const DownloadError& error) {
        EXPECT_STREQ(error.what(), "x.pkg is not in this backup");
    }
    EXPECT_FALSE(fs::exists(sections.dir() / "x.pkg"));
}

TEST(ObjectExporterOffers, HostilePackageFilesNeverReachOutsideTheFolder) {
    Sections sections;
    const std::string sha = sections.storeFile("package bytes");
    const std::string hostile = sections.object({{"fileName", "../../x"}, {"id", "1"}});
    const std::string crafted = sections.object({{"fileName", "crafted.pkg"}, {"id", "2"}});
    const std::string good = sections.object({{"fileName", "good.pkg"}, {"id", "3"}});
    sections.add("packages", {exportItem("1", "Hostile", {{"pro", hostile}}), exportItem("2", "Crafted", {{"pro", crafted}}),
                              exportItem("3", "Good", {{"pro", good}})});
    // One file has a climbing name but a real hash, one has a climbing sha256, and one is
    // ordinary.
    sections.add("packageFiles", {fileItem("../../x", sha, 13), fileItem("crafted.pkg", "../../../../etc/passwd", 5),
                                  fileItem("good.pkg", sha, 13)});
    const BackupReader reader = sections.reader();

    const auto offers = ObjectExporter::exports(sections.entry(reader, "packages", "1"), reader);
    ASSERT_FALSE(offers.empty());
    // The climbing name is made flat: its slashes become dashes, so it cannot leave the folder.
    EXPECT_EQ(offers[0].fileName, "..-..-x");

    const fs::path folder = sections.dir() / "out" / "inner";
    fs::create_directories(folder);
    // A file just outside the folder and an existing good.pkg inside it show that nothing outside
    // is touched and that a taken name inside is replaced.
    putFile(folder.parent_path() / "x", "untouched");
    putFile(folder / "good.pkg", "old content of an existing destination");
    const auto before = folderNames(sections.dir());
    const auto result = ObjectExporter::exportSection("packages", reader, folder);
    // The item whose sha256 is path-like is skipped and reported by its display name, while the
    // climbing file name is still written under its flattened name.
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"Crafted"}));
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"..-..-x", "good.pkg"}));
    EXPECT_EQ(fileContents(folder / "good.pkg"), "package bytes");
    EXPECT_EQ(fileContents(folder.parent_path() / "x"), "untouched");
    EXPECT_EQ(folderNames(folder.parent_path()), (std::vector<std::string>{"inner", "x"}));
    // The temp folder's top level lists the same names as before, so nothing was created beside
    // "out".
    EXPECT_EQ(folderNames(sections.dir()), before);
}

// A new file's permissions less the umask: data 0666, a script 0755, a
// stored package file 0644, also over an existing file with other permissions.
TEST(ObjectExporterWrite, ModesFollowTheUmask) {
    // The stored source is made 0600, so the copied file's mode cannot come from the source's
    // mode.
    testing::TempDir dir;
    const fs::path stored = dir / "stored";
    putFile(stored, "stored");
    ::chmod(stored.c_str(), 0600);
    struct Case {
        mode_t umask;
        ObjectExport::Content content;
        mode_t mode;
    };
    // Data gets 0666, a script 0755 and a stored file 0644, each less the umask. Under umask 002
    // data becomes 0664, but a script stays 0755, because its base has no group write bit to lose.
    const std::vector<Case> cases{
        {022, ObjectExport::Data{"#!/bin/sh", true}, 0755},
        {022, ObjectExport::Data{"{}", false}, 0644},
        {022, ObjectExport::StoredFile{stored}, 0644},
        {077, ObjectExport::Data{"#!/bin/sh", true}, 0700},
        {077, ObjectExport::Data{"{}", false}, 0600},
        {077, ObjectExport::StoredFile{stored}, 0600},
        {002, ObjectExport::Data{"#!/bin/sh", true}, 0755},
        {002, ObjectExport::Data{"{}", false}, 0664},
        {002, ObjectExport::StoredFile{stored}, 0644},
        {000, ObjectExport::StoredFile{stored}, 0644},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path target = dir / ("file" + std::to_string(n++));
        // The second pass writes over the file just made after setting it to 0600, so the
        // replacement's mode comes from the umask, not from the file it replaces.
        for (const bool overExisting : {false, true}) {
            if (overExisting) ::chmod(target.c_str(), 0600);
            {
                // The umask is restored when this block ends, before the stat below.
                const testing::ScopedUmask mask(c.umask);
                ObjectExporter::write(ObjectExport{"t", "f", c.content}, target);
            }
            struct stat status {};
            ASSERT_EQ(::stat(target.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.mode) << n << (overExisting ? " over an existing file" : "");
        }
    }
}

// The new file is on disk before it replaces the old one, and the rename
// after it.
TEST(ObjectExporterWrite, AReplacedFileIsFlushedThenItsFolder) {
    // Exactly two syncs are expected: the hidden ".out.json." temporary file in the same folder,
    // then the folder after the rename. Both are compared against the canonical folder path.
    testing::TempDir dir;
    const fs::path target = dir / "out.json";
    putFile(target, "old");
    velto::testing::FsyncSpy::instance().start();
    ObjectExporter::write(ObjectExport{"JSON", "out.json", ObjectExport::Data{"{}", false}}, target);
    const std::vector<std::string> synced = velto::testing::FsyncSpy::instance().stop();
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_TRUE(fs::path(synced[0]).filename().string().starts_with(".out.json.")) << synced[0];
    EXPECT_EQ(fs::path(synced[0]).parent_path(), fs::canonical(dir.path()));
    EXPECT_EQ(fs::path(synced[1]), fs::canonical(dir.path()));
}

// A new file too is written to a hidden temporary file, on disk before it
// is renamed into place, and the folder that names it after.
TEST(ObjectExporterWrite, ANewFileIsFlushedThenItsFolder) {
    // Only out.json remains afterwards, so the hidden temporary file was renamed away, not left
    // behind.
    testing::TempDir dir;
    const fs::path target = dir / "out.json";
    velto::testing::FsyncSpy::instance().start();
    ObjectExporter::write(ObjectExport{"JSON", "out.json", ObjectExport::Data{"{}", false}}, target);
    const std::vector<std::string> synced = velto::testing::FsyncSpy::instance().stop();
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_TRUE(fs::path(synced[0]).filename().string().starts_with(".out.json.")) << synced[0];
    EXPECT_EQ(fs::path(synced[0]).parent_path(), fs::canonical(dir.path()));
    EXPECT_EQ(synced[1], fs::canonical(dir.path()).string());
    EXPECT_EQ(fileContents(target), "{}");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"out.json"}));
}

TEST(ObjectExporterWrite, AFailedCopyKeepsTheOldFile) {
    // The stored "file" is a directory, so copying it fails.
    testing::TempDir dir;
    const fs::path inTheWay = dir / "store-file";
    fs::create_directories(inTheWay);
    const fs::path destination = dir / "out" / "app.pkg";
    fs::create_directories(destination.parent_path());
    putFile(destination, "old");
    EXPECT_THROW(ObjectExporter::write(ObjectExport{"Package file", "app.pkg", ObjectExport::StoredFile{inTheWay}},
                                       destination),
                 fs::filesystem_error);
    // The old destination keeps its bytes, and no temporary file is left beside it.
    EXPECT_EQ(fileContents(destination), "old");
    EXPECT_EQ(folderNames(destination.parent_path()), (std::vector<std::string>{"app.pkg"}));
    // A folder where the destination should be fails the write the same way.
    const fs::path folderInTheWay = dir / "out" / "folder.json";
    // The folder at the destination is not replaced or removed; its child survives.
    fs::create_directories(folderInTheWay / "child");
    EXPECT_THROW(ObjectExporter::write(ObjectExport{"JSON", "x", ObjectExport::Data{"{}", false}}, folderInTheWay),
                 fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(folderInTheWay / "child"));
}

TEST(ObjectExporterSection, ThreePackagesWithOneStored) {
    // Three packages whose file rows all have size 3, but only the second row has a stored hash.
    Sections sections;
    const std::string sha = sections.storeFile("one");
    std::vector<IndexItem> packages;
    std::vector<IndexItem> files;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "Package-" + std::to_string(i) + ".pkg";
        packages.push_back(exportItem(std::to_string(i), "packages " + std::to_string(i),
                                {{"pro", sections.object({{"fileName", name}, {"id", std::to_string(i)}})}}));
        files.push_back(fileItem(name, i == 2 ? std::optional(sha) : std::nullopt, 3));
    }
    sections.add("packages", packages);
    sections.add("packageFiles", files);
    const BackupReader reader = sections.reader();
    const auto result = [&] {
        // Under umask 077 a stored file's 0644 becomes 0600.
        const testing::ScopedUmask closed(077);
        return ObjectExporter::exportSection("packages", reader, sections.dir() / "out");
    }();
    struct stat status {};
    ASSERT_EQ(::stat((sections.dir() / "out" / "Package-2.pkg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);  // a private copy under a private umask
    EXPECT_EQ(result.written, 1);
    // The skipped packages are reported by display name, and the written file takes its name from
    // the package's fileName field.
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"packages 1", "packages 3"}));
    EXPECT_EQ(folderNames(sections.dir() / "out"), (std::vector<std::string>{"Package-2.pkg"}));
    EXPECT_EQ(fileContents(sections.dir() / "out" / "Package-2.pkg"), "one");
}

// New files wait for one flush of the file system at the end; a file or a
// link already at a name is replaced, flushed before and after its rename,
// and a link's target is never written through.
TEST(ObjectExporterSection, NewFilesAreFlushedOnceAndTakenNamesReplaced) {
    // a and d are new names, b is taken by a regular file, and c by a symlink to a file outside
    // the folder.
    Sections sections;
    std::vector<IndexItem> items;
    for (const char* name : {"a", "b", "c", "d"}) {
        items.push_back(exportItem(name, name, {{"pro", sections.object({{"id", name}})}}));
    }
    sections.add("buildings", items);
    const BackupReader reader = sections.reader();
    const fs::path folder = sections.dir() / "out";
    fs::create_directories(folder);
    putFile(folder / "b.json", "an older export");
    putFile(sections.dir() / "elsewhere", "not to be written through");
    fs::create_symlink(sections.dir() / "elsewhere", folder / "c.json");

    // The observer counts for the whole program, so the count is taken as a difference across this
    // export.
    const int syncfsBefore = syncfsCalls;
    velto::testing::FsyncSpy::instance().start();
    const auto result = ObjectExporter::exportSection("buildings", reader, folder);
    const std::vector<std::string> synced = velto::testing::FsyncSpy::instance().stop();
    EXPECT_EQ(syncfsCalls - syncfsBefore, 1);
    // The two replacements: each temporary file, then the folder.
    ASSERT_EQ(synced.size(), 4u);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(fs::path(synced[i]).parent_path(), fs::canonical(folder)) << synced[i];
        EXPECT_TRUE(fs::path(synced[i]).filename().string().starts_with(".")) << synced[i];
        EXPECT_EQ(synced[i + 1], fs::canonical(folder).string());
    }

    EXPECT_EQ(result.written, 4);
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"a.json", "b.json", "c.json", "d.json"}));
    for (const auto& entry : reader.entries("buildings")) {
        // c.json is now a regular file: the rename replaced the link itself, and "elsewhere" below
        // keeps its text.
        EXPECT_FALSE(fs::is_symlink(folder / (entry.item.id + ".json")));
        // Each file holds the stored raw JSON byte for byte; these items have one "pro" object
        // each, so begin() is that object.
        EXPECT_EQ(fileContents(folder / (entry.item.id + ".json")), *reader.rawJSON(entry.item.objects.begin()->second));
    }
    EXPECT_EQ(fileContents(sections.dir() / "elsewhere"), "not to be written through");
}

// Only the temporary files of killed exports go: regular files of the
// export's own pattern, in the folder written into, not held by a live export
// and not written in the last minute.
TEST(ObjectExporterSection, LeftoversOfKilledExportsAreRemoved) {
    // One item to export, in a folder with a subfolder that must not be cleaned.
    Sections sections;
    sections.add("buildings", {exportItem("a", "a", {{"pro", sections.object({{"id", "a"}})}})});
    const BackupReader reader = sections.reader();
    const fs::path folder = sections.dir() / "out";
    fs::create_directories(folder / "sub");
    const auto plant = [&](const fs::path& file, bool old = true) {
        putFile(file, "left");
        if (!old) return;
        // Sets both times to one fixed moment, far over a minute in the past, on the link itself
        // rather than on any target.
        const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
    };
    // The pattern is "." + name + "." + eight upper-case hex digits + "-" + a decimal number +
    // ".tmp". The name may be empty ("..FFFFFFFF-3.tmp") or hold dots and ".tmp" itself.
    const std::vector<std::string> leftovers{".Script 1.sh.1A2B3C4D-0.tmp", ".a.json.0123ABCD-12.tmp",
                                             "..FFFFFFFF-3.tmp", ".x.y.tmp.00000000-7.tmp"};
    for (const std::string& name : leftovers) plant(folder / name);
    // Each breaks one part of the pattern: no leading dot, lower-case hex, no number, an extra
    // suffix, seven hex digits, a non-digit number, no dot after the name, an empty number, or a
    // longer identifier.
    const std::vector<std::string> lookAlikes{"Script.sh.1A2B3C4D-0.tmp", ".Script.sh.1a2b3c4d-0.tmp",
                                              ".Script.sh.1A2B3C4D.tmp",  ".Script.sh.1A2B3C4D-0.tmp.keep",
                                              ".Script.sh.1A2B3C4-0.tmp", ".Script.sh.1A2B3C4D-x.tmp",
                                              ".1A2B3C4D-0.tmp",          ".Script.sh.1A2B3C4D-.tmp",
                                              ".Script.sh.1A2B3C4D-0E3F-4A5B-8C9D-0E1F2A3B4C5D.tmp"};
    for (const std::string& name : lookAlikes) plant(folder / name);
    // Not aged, so it could belong to an export still running, and it is kept.
    plant(folder / ".fresh.json.1A2B3C4D-8.tmp", false);
    plant(folder / ".held.json.1A2B3C4D-9.tmp");
    // The exclusive lock is held for the whole export, which marks the file as a live export's, so
    // it is kept.
    const orlim::fileio::FileDescriptor held(::open((folder / ".held.json.1A2B3C4D-9.tmp").c_str(), O_RDONLY));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    // The subfolder, a directory, a symlink and a FIFO named like leftovers are all kept, and the
    // link's target is not touched.
    plant(folder / "sub" / ".b.json.1A2B3C4D-1.tmp");
    fs::create_directory(folder / ".folder.1A2B3C4D-2.tmp");
    plant(sections.dir() / "target");
    fs::create_symlink(sections.dir() / "target", folder / ".link.json.1A2B3C4D-3.tmp");
    ASSERT_EQ(::mkfifo((folder / ".fifo.json.1A2B3C4D-4.tmp").c_str(), 0600), 0);

    // What should remain is everything listed now except the four leftovers, plus the a.json the
    // export adds.
    std::vector<std::string> kept = folderNames(folder);
    std::erase_if(kept, [&](const std::string& name) {
        return std::find(leftovers.begin(), leftovers.end(), name) != leftovers.end();
    });
    kept.push_back("a.json");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ObjectExporter::exportSection("buildings", reader, folder).written, 1);
    EXPECT_EQ(folderNames(folder), kept);
    EXPECT_TRUE(fs::exists(folder / "sub" / ".b.json.1A2B3C4D-1.tmp"));
    EXPECT_EQ(fileContents(sections.dir() / "target"), "left");
}

TEST(ObjectExporterSection, EveryNameIsWritten) {
    Sections sections;
    std::string cjk;
    for (int i = 0; i < 200; ++i) cjk += "\u6F22";
    // Blank, over-long, multi-byte, NUL-holding and dot-only names, and three spellings of one
    // name that differ only in case.
    const std::vector<std::string> displayNames{" a/b:c ", "   ", std::string(300, 'x'), cjk, std::string("a\0b", 3),
                                                "..", "Policy", "policy", "POLICY"};
    std::vector<IndexItem> items;
    int id = 0;
    for (const auto& name : displayNames) {
        items.push_back(exportItem(std::to_string(++id), name, {{"pro", sections.object({{"id", id}})}}));
    }
    const std::string ascii(200, 'r');
    // An item with both a pro and a classic object is written once, with " (Jamf Pro API)" added
    // to its name.
    items.push_back(exportItem("two", ascii, {{"pro", sections.object({{"id", "two"}})},
                                        {"classic", sections.object({{"general", {{"id", "two"}}}})}}));
    sections.add("buildings", items);
    const BackupReader reader = sections.reader();
    const fs::path folder = sections.dir() / "out";
    const auto result = ObjectExporter::exportSection("buildings", reader, folder);
    // Every item is written, and none is skipped for a bad or clashing name.
    EXPECT_EQ(result.written, 10);
    EXPECT_TRUE(result.skipped.empty());
    auto written = folderNames(folder);
    // "   " and ".." both become "unnamed", so the second becomes "unnamed 2". The 600-byte name
    // is cut to 66 whole characters, 198 bytes.
    std::vector<std::string> expected{"a-b-c.json",     "unnamed.json",  std::string(200, 'x') + ".json",
                                      cjk.substr(0, 198) + ".json", "a-b.json", "unnamed 2.json",
                                      // Rows come in name order: lower case first.
                                      "policy.json",    "Policy 2.json", "POLICY 3.json",
                                      ascii + " (Jamf Pro API).json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
}

TEST(ObjectExporterSection, EngineWrittenPackageFilesAndJSON) {
    testing::TempDir dir;
    testing::EngineWrittenInstance instance(dir / "instance");
    // The backup is opened in the engine-written instance's second backup.
    const BackupReader reader = *BackupReader::open(instance.repository(), instance.second().backupID, "en_US");
    const auto files = ObjectExporter::exportSection("packageFiles", reader, dir / "files");
    // Each of the three package files is copied byte for byte from the store entry named by its
    // hash.
    EXPECT_EQ(files.written, 3);
    const ObjectStore store(instance.instanceFolder(), std::nullopt, std::nullopt);
    for (const auto& entry : reader.entries("packageFiles")) {
        EXPECT_EQ(fileContents(store.fileURL(*entry.item.file->sha256)), fileContents(dir / "files" / entry.item.file->fileName));
    }
    const auto policies = ObjectExporter::exportSection("policies", reader, dir / "policies");
    EXPECT_EQ(policies.written, 2);
    EXPECT_TRUE(policies.skipped.empty());
    // Policies are written as JSON named after their display names, with no offers skipped.
    EXPECT_EQ(folderNames(dir / "policies"), (std::vector<std::string>{"policies 2.json", "policies 4.json"}));
    EXPECT_EQ(fileContents(dir / "policies" / "policies 2.json"),
              *reader.rawJSON(reader.entries("policies")[2].item.objects.begin()->second));
}

}  // namespace
}  // namespace velto
