#include "transport/multipart_body_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "brevor/transport/api_error.hpp"
#include "orlim/file_io.hpp"
#include "orlim/fs/write_all.hpp"

namespace brevor::detail {

namespace {

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int fd, std::string_view text, const std::filesystem::path& path) {
    orlim::fileio::writeAll(fd, text, path, "Could not write the upload body");
}

void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
    writeAll(fd, std::string_view(data, size), path);
}

}  // namespace

std::string MultipartBodyFile::escapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '"': out += "%22"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            default: out += c;
        }
    }
    return out;
}

MultipartBodyFile::MultipartBodyFile(const std::filesystem::path& directory, const std::filesystem::path& source,
                                     std::string_view fieldName, std::string_view boundary) {
    std::string pattern = (directory / "velto-upload-XXXXXX").string();
    // mkstemp creates the file 0600 and never opens one that already exists.
    const int created = ::mkstemp(pattern.data());
    if (created < 0) {
        throw APIError::transport("Could not create temp file for upload");
    }
    orlim::fileio::FileDescriptor out(created);
    m_path = pattern;
    try {
        std::string head = "--";
        head += boundary;
        head += "\r\nContent-Disposition: form-data; name=\"" + escapeName(fieldName) + "\"; filename=\"" +
                escapeName(source.filename().string()) + "\"";
        head += "\r\nContent-Type: application/octet-stream\r\n\r\n";
        writeAll(out.get(), head, m_path);

        orlim::fileio::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) {
            throwFileError("Could not open the file to upload", source, errno);
        }
        auto chunk = std::make_unique<char[]>(kChunkSize);
        for (;;) {
            ssize_t n = ::read(in.get(), chunk.get(), kChunkSize);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwFileError("Could not read the file to upload", source, errno);
            }
            if (n == 0) break;
            writeAll(out.get(), chunk.get(), static_cast<std::size_t>(n), m_path);
        }

        std::string tail = "\r\n--";
        tail += boundary;
        tail += "--\r\n";
        writeAll(out.get(), tail, m_path);
    } catch (...) {
        ::unlink(m_path.c_str());
        throw;
    }
}

MultipartBodyFile::~MultipartBodyFile() {
    ::unlink(m_path.c_str());
}

}  // namespace brevor::detail
