/*
 * Builds a multipart/form-data upload body in a temporary file while that body is being sent. The
 * constructor checks that the source is a regular file, writes the part header, and starts a
 * copier thread that appends the file's bytes and then the closing boundary. read hands out only
 * bytes the copier has already written, waiting on a condition variable for more. m_written,
 * m_failure and m_stop are shared under one mutex. The destructor stops and joins the copier
 * before it closes and removes the temporary file.
 */
#include "transport/multipart_body_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "brevor/transport/api_error.hpp"
#include "orlim/file_io.hpp"
#include "orlim/fs/write_all.hpp"

namespace brevor::detail {

namespace {

// Wraps an errno value as a filesystem_error, the type the copier catches and stores for read to
// rethrow.
std::filesystem::filesystem_error fileError(const char* what, const std::filesystem::path& path, int error) {
    return std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int fd, std::string_view text, const std::filesystem::path& path) {
    orlim::fileio::writeAll(fd, text, path, "Could not write the upload body");
}

void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
    writeAll(fd, std::string_view(data, size), path);
}

}  // namespace

// Percent-encodes only the quote, CR and LF, which could end the quoted name or the header line;
// e.g. a"b becomes a%22b.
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
                                     std::string_view fieldName, std::string_view boundary)
    : m_source(source) {
    // Non-blocking so that a FIFO cannot hold the open.
    orlim::fileio::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) throw fileError("Could not open the file to upload", source, errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) throw fileError("Could not read the file to upload", source, errno);
    // A directory reports EISDIR, and any other non-regular kind reports EINVAL.
    if (!S_ISREG(info.st_mode)) {
        throw fileError("The file to upload is not a regular file", source, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // The size is taken once here, and the announced total m_size is fixed from it.
    const std::uint64_t sourceSize = static_cast<std::uint64_t>(info.st_size);

    std::string pattern = (directory / "velto-upload-XXXXXX").string();
    // mkstemp creates the file 0600 and never opens one that already exists.
    const int created = ::mkstemp(pattern.data());
    // A failed mkstemp surfaces as a transport APIError rather than as a filesystem error.
    if (created < 0) throw APIError::transport("Could not create temp file for upload");
    m_fd = created;
    m_path = pattern;

    // e.g. boundary B, field file and source /x/a.bin give --B, a Content-Disposition line naming
    // file and a.bin, an octet-stream type line and a blank line.
    std::string head = "--";
    head += boundary;
    head += "\r\nContent-Disposition: form-data; name=\"" + escapeName(fieldName) + "\"; filename=\"" +
            escapeName(source.filename().string()) + "\"";
    head += "\r\nContent-Type: application/octet-stream\r\n\r\n";
    std::string tail = "\r\n--";
    tail += boundary;
    tail += "--\r\n";
    try {
        writeAll(m_fd, head.data(), head.size(), m_path);
        m_written = head.size();
        // e.g. a 100-byte header, a 1000-byte file and a 40-byte tail announce 1140 bytes.
        // m_written is set before the thread starts, so no lock is needed yet.
        m_size = head.size() + sourceSize + tail.size();
        m_copier = std::thread([this, fd = in.get(), sourceSize, tail = std::move(tail)]() mutable {
            copy(fd, sourceSize, std::move(tail));
        });
        in.release();  // the copier owns it now
    } catch (...) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
        // Before release, in still owns the source and closes it; the temporary file is closed and
        // removed before rethrowing.
        throw;
    }
}

// m_stop is set under the lock so the copier sees it at its next chunk. The join comes before
// close, since the copier writes to m_fd.
MultipartBodyFile::~MultipartBodyFile() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_copier.joinable()) m_copier.join();
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

// Runs on the copier thread and owns source. Progress and any failure reach read only through
// m_written and m_failure under the mutex, with a notify after each change.
void MultipartBodyFile::copy(int source, std::uint64_t sourceSize, std::string tail) {
    orlim::fileio::FileDescriptor in(source);
    std::unique_ptr<char[]> chunk;
    std::uint64_t copied = 0;
    // In the kernel while it can; a plain read and write where it cannot
    // serve these two files.
    bool inKernel = true;
    try {
        while (copied < sourceSize) {
            {
                std::lock_guard lock(m_mutex);
                // Stopping is checked once per chunk, so the destructor waits for at most the
                // chunk in flight.
                if (m_stop) return;
            }
            // Each step asks for at most kChunkSize bytes and never more than remain, so a file
            // that grew after fstat is not copied past its announced size.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, sourceSize - copied));
            ssize_t n = -1;
            if (inKernel) {
                n = ::copy_file_range(in.get(), nullptr, m_fd, nullptr, want, 0);
                // These errors mean copy_file_range cannot serve this pair of files. The same
                // chunk is redone with read and write, and the kernel path is not tried again.
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    inKernel = false;
                    continue;
                }
            } else {
                // The buffer is allocated only once the plain path is needed.
                if (!chunk) chunk = std::make_unique<char[]>(kChunkSize);
                n = ::read(in.get(), chunk.get(), want);
                if (n > 0) writeAll(m_fd, chunk.get(), static_cast<std::size_t>(n), m_path);
            }
            if (n < 0) {
                // EAGAIN can come from the non-blocking source; both it and EINTR retry the same
                // chunk.
                if (errno == EINTR || errno == EAGAIN) continue;
                throw fileError("Could not read the file to upload", m_source, errno);
            }
            // Shorter than when it was opened: what was announced cannot be sent.
            if (n == 0) throw fileError("The file to upload changed while it was read", m_source, EIO);
            copied += static_cast<std::uint64_t>(n);
            {
                std::lock_guard lock(m_mutex);
                m_written += static_cast<std::uint64_t>(n);
            }
            m_changed.notify_all();
        }
        // The tail follows only a full copy, so m_written reaches m_size exactly when the body is
        // complete.
        writeAll(m_fd, tail.data(), tail.size(), m_path);
        {
            std::lock_guard lock(m_mutex);
            m_written += tail.size();
        }
    } catch (const std::filesystem::filesystem_error& error) {
        std::lock_guard lock(m_mutex);
        m_failure = error;
    }
    // This last notify wakes read both after the tail and after a failure.
    m_changed.notify_all();
}

// m_sent counts the bytes already handed to the HTTP stream, and only the reader thread touches
// it. The call blocks until the copier has written past m_sent or failed, then serves what is
// ready straight from the temporary file with pread.
std::size_t MultipartBodyFile::read(char* buffer, std::size_t capacity) {
    if (m_sent >= m_size || capacity == 0) return 0;
    std::uint64_t available = 0;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_written > m_sent || m_failure.has_value(); });
        // Bytes written before a failure are still served, and the error is rethrown only once
        // read has caught up with them.
        if (m_written <= m_sent && m_failure) throw *m_failure;
        available = m_written - m_sent;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, available));
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer, want, static_cast<off_t>(m_sent));
        if (n < 0 && errno == EINTR) continue;
        // A zero-length pread here means the file holds less than m_written claims, so it is
        // reported as EIO.
        if (n <= 0) throw fileError("Could not read the upload body", m_path, n < 0 ? errno : EIO);
        m_sent += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }
}

}  // namespace brevor::detail
