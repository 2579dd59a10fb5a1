/*
 * Checks fileio::readFile and fileio::readFileBeneath against real files in a temporary folder. A
 * fixture makes a folder per process under the system temp directory, writes named files into it
 * and removes the whole folder after each test. readFile must return the exact bytes of a whole
 * file without a much larger buffer, and nothing for a missing path or a folder. readFileBeneath
 * is driven by a table of relative paths under a root that holds links, a FIFO and a file in a
 * folder's place. Each path names the error code it must set, or none when it must read "inside".
 */
#include <orlim/file_io.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/temp_dir.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and a helper that writes a file there by name.
class FileIoReadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders.
        m_folder = fs::temp_directory_path() / ("orlim-file-io-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = m_folder / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path m_folder;
};

TEST_F(FileIoReadFileTest, ReadsWholeFilesIntoABufferOfTheirSize) {
    // Empty, one byte, a round 4096 and an odd size just over a million cover the edge cases and a
    // read that needs many system reads.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{1'000'003}}) {
        std::string bytes(size, 'x');
        // Every seventh byte becomes a letter, so a shifted or lost piece changes the text. For
        // example, i = 7 gives 'h' and i = 28 gives 'c'.
        for (std::size_t i = 0; i < size; i += 7) bytes[i] = static_cast<char>('a' + i % 26);
        const std::optional<std::string> read = fileio::readFile(write("f" + std::to_string(size), bytes));
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(*read, bytes) << size;
        // The result may not hold much more memory than its size; 15 leaves room for a short
        // string's inline buffer.
        EXPECT_LE(read->capacity(), std::max<std::size_t>(size, 15)) << size;
    }
}

TEST_F(FileIoReadFileTest, MissingFilesAndFoldersGiveNothing) {
    EXPECT_FALSE(fileio::readFile(m_folder / "missing"));
    // The folder exists but is no regular file, so it must still give nothing.
    EXPECT_FALSE(fileio::readFile(m_folder));
}

// What may lie below a folder that others write: each path either reads the
// file it names or fails with what was wrong, never following a link and
// never waiting on a FIFO.
TEST(FileIoBeneathTest, OpensOnlyRegularFilesReachedWithoutLinks) {
    // The tree holds a real file under root/store/ab, a copy outside the root, and links to the
    // outside reached both as a folder and as a file.
    const velto::testing::TempDir dir;
    const fs::path root = dir.path() / "root";
    dir.write("root/store/ab/object.json", "inside");
    dir.write("outside/ab/object.json", "outside");
    // A link at the root's top level that leads outside.
    fs::create_directory_symlink(dir.path() / "outside", root / "linked");
    fs::create_directory_symlink(dir.path() / "outside/ab", root / "store/cd");
    fs::create_symlink(dir.path() / "outside/ab/object.json", root / "store/ab/link.json");
    // Links that stay inside are refused too.
    fs::create_directory_symlink("ab", root / "store/ef");
    // A relative file link to a file in the same folder.
    fs::create_symlink("object.json", root / "store/ab/near.json");
    // A FIFO would block an ordinary open until a writer came, so it must be refused rather than
    // opened.
    ASSERT_EQ(::mkfifo((root / "store/ab/fifo.json").c_str(), 0600), 0);
    // A regular file where the cases below expect a folder.
    dir.write("root/store/file", "not a folder");

    using fileio::FileIoError;
    const std::error_code missing(ENOENT, std::system_category());
    // A default-constructed error code means success, and the read must then give the inside
    // file's text.
    const struct {
        const char* relative;
        std::error_code expected;  // none: the file reads "inside"
    } cases[] = {
        {"store/ab/object.json", {}},
        {"./store/./ab/object.json", {}},
        {"store/ab/none.json", missing},
        {"store/none/object.json", missing},
        {"store/ab/link.json", make_error_code(FileIoError::notRegularFile)},
        {"store/ab/fifo.json", make_error_code(FileIoError::notRegularFile)},
        {"store/ab/near.json", make_error_code(FileIoError::notRegularFile)},
        {"store/ef/object.json", make_error_code(FileIoError::notRealFolder)},
        {"store/ab", make_error_code(FileIoError::notRegularFile)},
        {"linked/ab/object.json", make_error_code(FileIoError::notRealFolder)},
        {"store/cd/object.json", make_error_code(FileIoError::notRealFolder)},
        {"store/file/object.json", make_error_code(FileIoError::notRealFolder)},
        {"store/../store/ab/object.json", make_error_code(FileIoError::outsideFolder)},
        {"../outside/ab/object.json", make_error_code(FileIoError::outsideFolder)},
    };
    // The error code is fresh for each case, so a code left over from an earlier path cannot pass.
    for (const auto& c : cases) {
        std::error_code error;
        const auto bytes = fileio::readFileBeneath(root, c.relative, error);
        EXPECT_EQ(error, c.expected) << c.relative << ": " << error.message();
        // value_or turns "nothing" into a marker string, so one comparison checks both that a
        // failure gives no bytes and that a success gives "inside".
        EXPECT_EQ(bytes.value_or("<nothing>"), c.expected ? "<nothing>" : "inside") << c.relative;
    }
}

}  // namespace
}  // namespace orlim
