#include "toolserver/bearer_token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <orlim/crypto/byte_view.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/secure_random.hpp>
#include <orlim/file_io.hpp>

namespace brevor {

namespace {

constexpr std::size_t kTokenBytes = 32;

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

void requirePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        orlim::fileio::throwErrno("mkdir", folder, errno);
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) orlim::fileio::throwErrno("lstat", folder, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        throw std::runtime_error("The folder " + folder.string() +
                                 " is not a private folder of this user; the tool server's token is not written.");
    }
}

}  // namespace

BearerToken BearerToken::generate() { return BearerToken(orlim::toHex(orlim::randomBytes(kTokenBytes))); }

bool BearerToken::acceptsAuthorization(std::string_view value) const {
    constexpr std::string_view kScheme = "Bearer ";
    if (value.size() < kScheme.size() || !equalsIgnoringAsciiCase(value.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    value.remove_prefix(kScheme.size());
    return orlim::constantTimeEquals(orlim::ByteView(value.data(), value.size()),
                                     orlim::ByteView(m_text.data(), m_text.size()));
}

void BearerToken::writeFile(const std::filesystem::path& file) const {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    requirePrivateFolder(folder);
    const std::filesystem::path temporary = folder / ("." + file.filename().string() + ".tmp");
    ::unlink(temporary.c_str());
    orlim::fileio::FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) orlim::fileio::throwErrno("open", temporary, errno);
    try {
        orlim::fileio::writeAll(fd.get(), m_text + "\n", temporary);
        if (fd.close() != 0) orlim::fileio::throwErrno("close", temporary, errno);
        if (::rename(temporary.c_str(), file.c_str()) != 0) orlim::fileio::throwErrno("rename", file, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace brevor
