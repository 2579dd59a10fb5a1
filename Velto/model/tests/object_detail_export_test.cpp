// Saving one export of a row where the user chose: modes, replacing a file,
// and a failure that keeps the old file.
#include "veltomodel/object_detail_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <testsupport/scoped_umask.hpp>

#include "object_detail_fixture.hpp"
#include "veltomodel/object_detail_content.hpp"

namespace {

using namespace velto;
namespace fs = std::filesystem;

// Reads the file as raw bytes, so the comparisons with the fixture's script and profile text are
// exact.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps only the permission bits (mask 07777 drops the file type). A failed stat is recorded as a
// test failure, and the zeroed struct then gives 0.
mode_t modeOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

// The names come back sorted so the expected list does not depend on directory order; a full
// listing shows whether any temporary or leftover file stayed beside the exports.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class ObjectDetailExportTest : public velto::testing::ObjectDetailFixture {
protected:
    // Finds the choice by its exact menu text among the exports of the row's content from the
    // second backup. When nothing matches, it records a failure and returns an empty export so the
    // test can go on.
    ObjectExport offer(const std::string& rowID, const std::string& menuText) {
        const auto content = ObjectDetailContent::load(*reader(), row(rowID));
        for (const auto& choice : content.exports) {
            if (choice.menuText == menuText) return choice.offer;
        }
        ADD_FAILURE() << rowID << " offers no " << menuText;
        return {"", "", ObjectExport::Data{}};
    }
    // Drives the manual main thread until the completion callback has stored an outcome, so the
    // dereference below only happens once a result was delivered.
    ObjectDetailExport::Outcome save(const ObjectExport& what, const fs::path& to) {
        std::optional<ObjectDetailExport::Outcome> outcome;
        m_export.save(std::make_shared<const ObjectExport>(what), to, [&](ObjectDetailExport::Outcome o) { outcome = std::move(o); });
        m_main.runUntil([&] { return outcome.has_value(); });
        return *outcome;
    }

    velto::testing::TempDir m_out;
    // Uses the fixture's manual main thread, which save above drives with runUntil until the
    // completion callback has run.
    ObjectDetailExport m_export{m_main};
};

TEST_F(ObjectDetailExportTest, FilesGetTheModesOfNewFilesUnderTheUmask) {
    struct Case {
        std::string row;
        std::string menuText;
        std::string file;
        mode_t mode;
    };
    const std::vector<Case> cases{
        // Decrypted data stays private under a private umask.
        {"scripts/1", "Script (.sh)\u2026", "tools.sh", 0700},
        {"scripts/1", "JSON\u2026", "tools.json", 0600},
        {"computerConfigurationProfiles/1", "Configuration profile (.mobileconfig)\u2026", "wifi.mobileconfig", 0600},
        {"packages/1", "Package file\u2026", "Package-1.pkg", 0600},
    };
    {
        // Under umask 077 the script export comes out 0700 (0777 & ~077), while JSON, profile and
        // package files come out 0600 (0666 & ~077).
        const velto::testing::ScopedUmask closed(077);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            const auto outcome = save(offer(c.row, c.menuText), m_out / c.file);
            EXPECT_FALSE(outcome.error) << *outcome.error;
            EXPECT_EQ(outcome.destination, m_out / c.file);
            EXPECT_EQ(modeOf(m_out / c.file), c.mode);
        }
    }
    // Only the two text exports are compared byte for byte; the listing then proves exactly the
    // four chosen files exist.
    EXPECT_EQ(contents(m_out / "tools.sh"), script("1"));
    EXPECT_EQ(contents(m_out / "wifi.mobileconfig"), profileXML());
    EXPECT_EQ(names(m_out.path()),
              (std::vector<std::string>{"Package-1.pkg", "tools.json", "tools.sh", "wifi.mobileconfig"}));
}

TEST_F(ObjectDetailExportTest, AnExportReplacesAnExistingFile) {
    const fs::path target = m_out / "tools.sh";
    // The old file is 0600, yet the new one must be 0755 (0777 & ~022). So the export takes the
    // mode of a new file, not the replaced file's mode.
    std::ofstream(target) << "old content";
    ::chmod(target.c_str(), 0600);
    const auto outcome = [&] {
        const velto::testing::ScopedUmask usual(022);
        return save(offer("scripts/2", "Script (.zsh)\u2026"), target);
    }();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(contents(target), script("2"));
    EXPECT_EQ(modeOf(target), 0755u);
    // A single name means replacing left no temporary or second copy in the folder.
    EXPECT_EQ(names(m_out.path()), (std::vector<std::string>{"tools.sh"}));
}

TEST_F(ObjectDetailExportTest, AFailedExportKeepsTheOldFileAndSaysWhy) {
    // The stored package file has gone from the store since the row was listed.
    ObjectExport stored = offer("packages/1", "Package file\u2026");
    const fs::path missing = m_out / "gone.pkg";
    // Points the stored content at a path that does not exist, so reading the source fails.
    stored.content = ObjectExport::StoredFile{missing};
    const fs::path target = m_out / "dest" / "Package-1.pkg";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "the user's file";
    const auto outcome = save(stored, target);
    ASSERT_TRUE(outcome.error);
    // The error message has to name the missing source path.
    EXPECT_NE(outcome.error->find(missing.string()), std::string::npos) << *outcome.error;
    EXPECT_EQ(contents(target), "the user's file");
    // The user's file is untouched and nothing else was created in its folder.
    EXPECT_EQ(names(target.parent_path()), (std::vector<std::string>{"Package-1.pkg"}));
}

TEST_F(ObjectDetailExportTest, APackageFileTheBackupLacksIsNeverWrittenHere) {
    const ObjectExport lacking = offer("packages/2", "Package file (not in this backup)\u2026");
    // An offer for a package that is not in the backup is refused at once with invalid_argument.
    // The callback is never called, no job is left running, and no file is written.
    EXPECT_THROW(m_export.save(std::make_shared<const ObjectExport>(lacking), m_out / "Package-2.pkg", [](auto) { FAIL(); }), std::invalid_argument);
    EXPECT_EQ(m_export.running(), 0u);
    EXPECT_TRUE(names(m_out.path()).empty());
}

}  // namespace
