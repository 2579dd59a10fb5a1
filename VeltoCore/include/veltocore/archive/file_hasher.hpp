// One pass over a file for the three digests the archive needs: SHA-256 names
// a stored package file, MD5 and SHA-512 compare it with the hash Jamf Pro
// records. Stateless; safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <orlim/crypto/byte_view.hpp>

namespace velto {

class FileHasher final {
public:
    FileHasher() = delete;

    // Lower-case hexadecimal digests and the number of bytes read.
    struct Digests {
        std::string sha256;
        std::string md5;
        std::string sha512;
        std::int64_t size = 0;

        friend bool operator==(const Digests&, const Digests&) = default;
    };

    // Every caller reads in chunks of this size; memory use is one chunk.
    static constexpr std::size_t defaultChunkSize = 8 * 1024 * 1024;

    // Reads the file once, `chunkSize` bytes at a time. Throws
    // std::filesystem::filesystem_error when it cannot be opened or read (no
    // partial digests), std::invalid_argument for a chunk size of 0.
    static Digests digests(const std::filesystem::path& file, std::size_t chunkSize = defaultChunkSize);
    // The same of the open file `file`, read from its start whatever its
    // offset, which is left as it was; `name` names it in errors.
    static Digests digests(int file, const std::filesystem::path& name, std::size_t chunkSize = defaultChunkSize);

    // Hands the file to `consume` `chunkSize` bytes at a time, reading it
    // once from start to end. Errors begin with `what` ("<what>: open").
    // Throws as digests() does.
    static void readChunks(const std::filesystem::path& file, std::size_t chunkSize, std::string_view what,
                           const std::function<void(orlim::ByteView)>& consume);

private:
    static void readOpenChunks(int file, const std::filesystem::path& name, std::size_t chunkSize,
                               std::string_view what, const std::function<void(orlim::ByteView)>& consume);
};

}  // namespace velto
