#include <orlim/file_io.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace orlim {
namespace {

namespace fs = std::filesystem;

class FileIoReadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("orlim-file-io-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path file = m_folder / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path m_folder;
};

TEST_F(FileIoReadFileTest, ReadsWholeFilesIntoABufferOfTheirSize) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{1'000'003}}) {
        std::string bytes(size, 'x');
        for (std::size_t i = 0; i < size; i += 7) bytes[i] = static_cast<char>('a' + i % 26);
        const std::optional<std::string> read = fileio::readFile(write("f" + std::to_string(size), bytes));
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(*read, bytes) << size;
        EXPECT_LE(read->capacity(), std::max<std::size_t>(size, 15)) << size;
    }
}

TEST_F(FileIoReadFileTest, MissingFilesAndFoldersGiveNothing) {
    EXPECT_FALSE(fileio::readFile(m_folder / "missing"));
    EXPECT_FALSE(fileio::readFile(m_folder));
}

}  // namespace
}  // namespace orlim
