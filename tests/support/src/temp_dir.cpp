/*
 * Creates a fresh, uniquely named folder under the system temporary directory and removes it with
 * all its contents on destruction. write and read give byte-exact access to files inside it.
 */
#include "testsupport/temp_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velto::testing {

// Digits only, so every folder name has the same width in a proportional
// font: reports that show a path wrap it at the same place on every run.
TempDir::TempDir() {
    // Each thread seeds its own generator once, so threads do not share generator state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> digits(0, 999'999ULL);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // Six zero-padded digits, so 42 becomes "velto-test-000042".
        std::snprintf(name, sizeof name, "velto-test-%06llu", static_cast<unsigned long long>(digits(random)));
        const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
        // mkdir fails with EEXIST if the name is taken, which makes the check and the creation one
        // step. Mode 0700 limits the folder to its owner.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            m_path = candidate;
            return;
        }
        // Only a name clash is retried, up to 100 times. Any other mkdir error stops at once and
        // throws.
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view contents) const {
    auto file = m_path / relative;
    // Missing parent folders are created, and any existing file is truncated.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return file;
}

std::string TempDir::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    // A missing or unreadable file gives an empty string rather than an error.
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace velto::testing
