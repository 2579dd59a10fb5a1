/*
 * Checks FileHasher::digests against the sha256sum, md5sum and sha512sum commands on files filled
 * with a fixed pseudo-random pattern. The sizes and chunk sizes cover an empty file, one-byte
 * chunks, an exact single chunk, a short final chunk and a file larger than the default chunk. A
 * second test covers a missing file, a directory and a chunk size of 0.
 */
#include "veltocore/archive/file_hasher.hpp"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using velto::testing::TempDir;

// The digest that a coreutils command prints for `file`.
std::string digestByCommand(const char* command, const fs::path& file) {
    // The path is single-quoted for the shell and comes after --, so a name starting with - is not
    // read as an option.
    std::string line = std::string(command) + " -- '" + file.string() + "'";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char buffer[256] = {};
    std::string output;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    // Each command prints the digest, then a space and the file name, so the text before the first
    // space is the digest.
    return output.substr(0, output.find(' '));
}

fs::path writePattern(const TempDir& dir, std::size_t size) {
    fs::path file = dir / ("data-" + std::to_string(size) + ".bin");
    std::ofstream out(file, std::ios::binary);
    // A fixed starting state and the same shift-and-xor steps give identical bytes for a given
    // size on every run.
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out.put(static_cast<char>(state & 0xff));
    }
    return file;
}

struct HashCase {
    std::size_t size;
    std::size_t chunkSize;
};

void PrintTo(const HashCase& c, std::ostream* os) {
    *os << c.size << " bytes in chunks of " << c.chunkSize;
}

class FileHasherTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(FileHasherTest, MatchesTheCoreutilsCommands) {
    TempDir dir;
    fs::path file = writePattern(dir, GetParam().size);
    FileHasher::Digests digests = FileHasher::digests(file, GetParam().chunkSize);
    EXPECT_EQ(digests.size, static_cast<std::int64_t>(GetParam().size));
    EXPECT_EQ(digests.sha256, digestByCommand("sha256sum", file));
    EXPECT_EQ(digests.md5, digestByCommand("md5sum", file));
    EXPECT_EQ(digests.sha512, digestByCommand("sha512sum", file));
    EXPECT_EQ(digests.sha256.size(), 64u);
}

// 10'007 bytes in chunks of 1000 gives ten full chunks and a final one of 7; the last case is one
// default chunk plus 12'345 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, FileHasherTest,
                         ::testing::Values(HashCase{0, 4096}, HashCase{1, 1}, HashCase{4096, 4096},
                                           HashCase{10'007, 1000},
                                           HashCase{FileHasher::defaultChunkSize + 12'345,
                                                    FileHasher::defaultChunkSize}));

TEST(FileHasherErrorTest, UnreadableFilesThrow) {
    TempDir dir;
    EXPECT_THROW(FileHasher::digests(dir / "missing.pkg"), fs::filesystem_error);
    // A directory throws the same error type as a missing file, and a chunk size of 0 throws
    // invalid_argument.
    EXPECT_THROW(FileHasher::digests(dir.path()), fs::filesystem_error);
    EXPECT_THROW(FileHasher::digests(dir.write("a", "x"), 0), std::invalid_argument);
}

}  // namespace
}  // namespace velto
