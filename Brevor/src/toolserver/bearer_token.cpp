/*
 * Makes, checks and publishes the tool server's secret. generate draws 32 random bytes and keeps
 * them as hexadecimal text. acceptsAuthorization checks a header value's scheme without regard to
 * letter case and compares the token in constant time. writeFile first makes sure the target
 * folder is private to this user, then atomically replaces the file with the token and a newline.
 */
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
#include <orlim/fs/atomic_replace.hpp>
#include <orlim/fs/private_folder.hpp>
#include <orlim/http/http_headers.hpp>

namespace brevor {

namespace {

// 32 bytes give 64 hexadecimal digits once passed through toHex.
constexpr std::size_t kTokenBytes = 32;

void requirePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Returns quietly when the folder opens as a private folder; otherwise error says why.
    if (orlim::fileio::openPrivateFolder(folder, error).valid()) return;
    // A folder that exists but is not private gets its own message; any other failure is thrown as
    // a filesystem error labelled mkdir.
    if (error == orlim::fileio::FileIoError::notPrivateFolder) {
        throw std::runtime_error("The folder " + folder.string() +
                                 " is not a private folder of this user; the tool server's token is not written.");
    }
    throw std::filesystem::filesystem_error("mkdir", folder, error);
}

}  // namespace

BearerToken BearerToken::generate() { return BearerToken(orlim::toHex(orlim::randomBytes(kTokenBytes))); }

bool BearerToken::acceptsAuthorization(std::string_view value) const {
    constexpr std::string_view kScheme = "Bearer ";
    // The size check comes before substr, so a value shorter than the scheme is refused rather
    // than compared. For example, "bearer abc" passes the scheme test.
    if (value.size() < kScheme.size() || !orlim::equalsIgnoringAsciiCase(value.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    value.remove_prefix(kScheme.size());
    return orlim::constantTimeEquals(orlim::ByteView(value.data(), value.size()),
                                     orlim::ByteView(m_text.data(), m_text.size()));
}

void BearerToken::writeFile(const std::filesystem::path& file) const {
    // A bare file name such as "token" has an empty parent, so the current folder is checked
    // instead.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    // The folder is checked before anything is written, so the token is never placed where others
    // could reach it.
    requirePrivateFolder(folder);
    orlim::fileio::ReplaceOptions options;
    options.mode = 0600;
    options.texts = {.create = "open", .mode = "chmod", .write = "write", .sync = "fsync", .close = "close",
                     .rename = "rename"};
    // The file holds the token followed by a newline.
    orlim::fileio::replaceFile(file, m_text + "\n", options);
}

}  // namespace brevor
