/*
 * Downloads one HTTP resource into a file, resuming from the bytes the file already holds and
 * retrying failed attempts. download() opens or creates the destination, refusing anything but a
 * regular file, and hands its descriptor to downloadInto(). downloadInto() loops over attempts:
 * each one waits on the pause gate, takes the file's current size as the resume offset and calls
 * attemptDownload(). attemptDownload() asks for a Range from that offset, checks the answer's
 * status and Content-Range, and writes the body through PartFile, whose position follows the
 * answer. A pause ends an attempt with PausedSignal, which restarts the loop without counting;
 * other errors go through shouldRetry() and the retry policy's delay.
 */
#include "veltocore/packages/file_downloader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <orlim/cancellation.hpp>
#include <orlim/file_io.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/http/http_transport_error.hpp>

#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/requests/download_error.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

// Ends an attempt that stopped because the run was paused; never leaves
// download().
struct PausedSignal {};

// Wraps the current errno, so it must be called straight after the failing system call, before
// anything else can change errno.
[[noreturn]] void throwFileError(const char* what, const fs::path& file) {
    throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

// Opens the download file `path` for writing, made when missing.
// A link or FIFO at the name is refused, never written through or waited on.
orlim::fileio::FileDescriptor openDestination(const fs::path& path) {
    // Every refusal throws the same notRegularFile error, whether the name held a link, a FIFO or
    // some other non-regular file.
    const auto refuse = [&] {
        throw fs::filesystem_error("Cannot open the download file", path,
                                   orlim::fileio::make_error_code(orlim::fileio::FileIoError::notRegularFile));
    };
    int fd = -1;
    do {
        // There is no O_TRUNC: existing bytes stay, because downloadInto() resumes from them. An
        // open interrupted by a signal (EINTR) is tried again.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK makes a FIFO with no reader fail
    // with ENXIO instead of blocking.
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) refuse();
    if (fd < 0) throwFileError("Cannot open the download file", path);
    orlim::fileio::FileDescriptor file(fd);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throwFileError("Cannot open the download file", path);
    // The fstat check catches what open() still accepts, such as a FIFO that has a reader. Once
    // the file is known to be regular, the following fcntl clears O_NONBLOCK for the writes.
    if (!S_ISREG(st.st_mode)) refuse();
    ::fcntl(file.get(), F_SETFL, 0);
    return file;
}

// Writes one attempt's body through the download's descriptor, which the
// caller owns, from the file's start until told otherwise.
class PartFile {
public:
    // Starts at byte 0; attemptDownload() moves to the resume offset only after the server's
    // answer confirms it.
    PartFile(int fd, const fs::path& path) : m_path(path), m_fd(fd) { seek(0); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Moving also restarts the writeback window, so bytes before `offset` are not handed to
    // sync_file_range again.
    void seek(std::int64_t offset) {
        if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            throwFileError("Cannot move in the download file", m_path);
        }
        m_position = offset;
        m_writebackFrom = offset;
    }

    // Empties the file and returns to byte 0, for an answer that starts the file over.
    void truncate() {
        if (::ftruncate(m_fd, 0) != 0) throwFileError("Cannot empty the download file", m_path);
        seek(0);
    }

    // write() may take fewer bytes than offered, so the loop goes on with the rest, and EINTR
    // retries the same bytes. Example: 10 bytes with a write that takes 6 leaves 4 for the next
    // round and moves m_position by 6.
    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throwFileError("Cannot write the download file", m_path);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
            m_position += n;
        }
        // Checked once per chunk, so a window can run somewhat past 8 MiB before it is handed on.
        if (m_position - m_writebackFrom >= kWritebackStep) startWriteback();
    }

    // Waits until everything written has reached the disk; a failure throws like any write error.
    void sync() {
        if (::fsync(m_fd) != 0) throwFileError("Cannot flush the download file", m_path);
    }

private:
    // Hands what was written so far to the disk without waiting, so the
    // flush at the end finds little left to do and the disk works while the
    // network does.
    void startWriteback() {
        ::sync_file_range(m_fd, m_writebackFrom, m_position - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
        // The next window starts where this one ended.
        m_writebackFrom = m_position;
    }

    // 8 MiB of written bytes between writeback starts.
    static constexpr std::int64_t kWritebackStep = 8 * 1024 * 1024;

    fs::path m_path;
    int m_fd;
    std::int64_t m_position = 0;  // where the next write lands
    // Start of the bytes not yet handed to startWriteback().
    std::int64_t m_writebackFrom = 0;
};

// Strips spaces and tabs only, from both ends.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be one decimal number that fits in 64 bits. " 42\t" gives 42, while
// "42x", "", "+5" and an overflowing value give nothing. A leading minus is accepted.
std::optional<std::int64_t> decimalInt64(std::string_view text) {
    text = trimmed(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "bytes <first>-<last>/<total or *>": where the body starts, and the
// file's total size when the server gives one.
struct ContentRange {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> total;
};

ContentRange parseContentRange(const std::optional<std::string>& header) {
    ContentRange range;
    if (!header) return range;
    std::string_view text = *header;
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        const auto slash = text.find('/', start);
        const auto piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // A text with no slash is a single piece, the whole text, which decimalInt64() then turns
    // down.
    if (!pieces.empty()) range.total = decimalInt64(pieces.back());

    std::string_view spec = trimmed(text.substr(0, text.find('/')));
    // The size must exceed 6, so something has to follow the unit.
    if (spec.size() > 6 && orlim::equalsIgnoringAsciiCase(spec.substr(0, 6), "bytes ")) {
        spec.remove_prefix(6);
        range.first = decimalInt64(spec.substr(0, spec.find('-')));
    }
    return range;
}

// A Content-Length of 0 or less counts as unknown, so such a body is not checked against a length.
std::optional<std::int64_t> announcedLength(const orlim::HttpResponseHead& head) {
    if (head.contentLength && *head.contentLength >= 1) return head.contentLength;
    return std::nullopt;
}

// Cancellation is never retried; transport failures and incomplete bodies always are. HTTP errors
// retry only for 401, 403, 408, 429 and any status of 500 or above, so 404 and the other 4xx end
// at once. Anything else goes by RequestOutcome's classification.
bool shouldRetry(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const orlim::Cancelled&) {
        return false;
    } catch (const orlim::HttpTransportError&) {
        return true;
    } catch (const DownloadError& e) {
        switch (e.kind()) {
            case DownloadError::Kind::http: {
                const int status = e.status();
                return status == 401 || status == 403 || status == 408 || status == 429 || status >= 500;
            }
            case DownloadError::Kind::incomplete:
                return true;
            case DownloadError::Kind::noSource:
            case DownloadError::Kind::notFound:
                return false;
        }
        return false;
    } catch (...) {
        return RequestOutcome::classify(error).isRetryable();
    }
}

// Zero, negative and NaN delays give zero. Larger ones are capped at 3.2e9 seconds before
// conversion, so an infinite delay also ends up at that cap.
MonotonicClock::Duration toDuration(double seconds) {
    if (!(seconds > 0)) return MonotonicClock::Duration::zero();
    seconds = std::min(seconds, 3.2e9);
    return std::chrono::duration_cast<MonotonicClock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Delegates with a default-constructed Environment.
FileDownloader::FileDownloader(std::shared_ptr<PauseGate> gate, RetryPolicy policy,
                               MakeConfiguration makeConfiguration)
    : FileDownloader(std::move(gate), policy, std::move(makeConfiguration), Environment{}) {}

FileDownloader::FileDownloader(std::shared_ptr<PauseGate> gate, RetryPolicy policy,
                               MakeConfiguration makeConfiguration, Environment environment)
    : policy(policy),
      m_gate(std::move(gate)),
      m_makeConfiguration(std::move(makeConfiguration)),
      m_environment(std::move(environment)) {}

// Any error, a missing file included, gives 0, which callers read as nothing to resume.
std::int64_t FileDownloader::size(const fs::path& file) noexcept {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(bytes);
}

// One session is made on first use and handed to every later caller; C++ runs the initialisation
// of a function-local static once.
std::shared_ptr<orlim::HttpSession> FileDownloader::defaultConfiguration() {
    static const std::shared_ptr<orlim::HttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    return session;
}

// Gives 0 when fstat fails, like the path overload.
std::int64_t FileDownloader::size(int file) noexcept {
    struct stat st {};
    return ::fstat(file, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Parent folders are made first; the descriptor is held only for the length of this call.
std::int64_t FileDownloader::download(const fs::path& to, const MakeRequest& makeRequest, const Progress& progress,
                                      std::stop_token stop) const {
    fs::create_directories(to.parent_path());
    const orlim::fileio::FileDescriptor file = openDestination(to);
    return downloadInto(file.get(), to, makeRequest, progress, stop);
}

// Returns what a successful attemptDownload() returns: the bytes the file holds at the end.
std::int64_t FileDownloader::downloadInto(int file, const fs::path& name, const MakeRequest& makeRequest,
                                          const Progress& progress, std::stop_token stop) const {
    const MonotonicClock& clock = *m_environment.clock;
    std::int64_t attempt = 1;
    for (;;) {
        // Every attempt, including one after a pause, waits here until the gate lets it go on.
        m_gate->wait(stop);
        // The resume offset is whatever the file holds now, so bytes kept by a failed or paused
        // attempt are not fetched again.
        const std::int64_t offset = size(file);
        std::exception_ptr error;
        try {
            return attemptDownload(file, name, offset, makeRequest, progress, stop);
        } catch (const PausedSignal&) {
            continue;  // a pause is no failed attempt
        } catch (...) {
            error = std::current_exception();
        }
        // A stop during the attempt wins over the attempt's own error.
        if (stop.stop_requested()) throw orlim::Cancelled();

        // Only attempts in a row that add nothing use up the policy: a slow
        // link that drops every few minutes still gets the whole file.
        const bool grew = size(file) > offset;
        // Example with maxAttempts 3: three attempts in a row that add nothing give n = 1, 2 and
        // 3, and the third error is rethrown. If the second attempt grew the file, it counts as n
        // = 1, and counting goes on from attempt 2 after it.
        const std::int64_t n = grew ? 1 : attempt;
        if (!shouldRetry(error) || n >= policy.maxAttempts) std::rethrow_exception(error);

        // n, not the total number of attempts, drives the backoff, so growth also brings the delay
        // back down.
        const double delay = policy.delay(n, std::nullopt, m_environment.random);
        // Whole seconds are used for the log only; a non-finite delay logs as 0.
        const long long wholeSeconds = std::isfinite(delay) ? static_cast<long long>(delay) : 0;
        orlim::CategoryLogger("download")
            .notice("download " + name.filename().string() + ": " + errorDescription(error) + "; retry " +
                    std::to_string(n) + " in " + std::to_string(wholeSeconds) + " s");
        // A false return from the sleep ends the download as cancelled instead of starting another
        // attempt.
        if (!clock.sleepUntil(clock.now() + toDuration(delay), stop)) throw orlim::Cancelled();
        attempt = grew ? 2 : attempt + 1;
    }
}

// downloadInto() calls this once per attempt, with the file's current size as `offset`. It returns
// the bytes the file holds when the answer is complete.
std::int64_t FileDownloader::attemptDownload(int fd, const fs::path& name, std::int64_t offset,
                                             const MakeRequest& makeRequest, const Progress& progress,
                                             std::stop_token stop) const {
    orlim::HttpRequest request = makeRequest(stop);
    // Removing the header when starting from 0 keeps a Range left in the built request from asking
    // for only a part.
    if (offset > 0) {
        request.headers.set("Range", "bytes=" + std::to_string(offset) + "-");
    } else {
        request.headers.remove("Range");
    }
    request.idleTimeout = kIdleTimeout;
    request.totalTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kResourceTimeout);
    // When m_makeConfiguration is set, it chooses the session for every attempt; otherwise the
    // shared default session is used.
    const auto session = m_makeConfiguration ? m_makeConfiguration() : defaultConfiguration();

    PartFile file(fd, name);
    // written counts file bytes from byte 0, so it starts at the resume offset.
    std::int64_t written = offset;
    std::optional<std::int64_t> expected;
    bool paused = false;
    bool alreadyComplete = false;

    // Throws away what the file held before this answer, which starts at byte 0.
    auto restartFile = [&] {
        // The kept bytes are reported to progress() as -offset. At offset 0 there is nothing to
        // empty or take back.
        if (offset > 0) {
            file.truncate();
            progress(-offset);
        }
        written = 0;
    };

    orlim::HttpStreamHandler handler;
    handler.onHead = [&](const orlim::HttpResponseHead& head) -> bool {
        switch (head.status) {
            // A full body replaces whatever was kept, even when a Range was asked for.
            case 200:
                restartFile();
                expected = announcedLength(head);
                return true;
            case 206: {
                const ContentRange range = parseContentRange(head.headers.value("Content-Range"));
                const auto length = announcedLength(head);
                // Example: offset 1000 with "bytes 1000-1999/5000" resumes at 1000 and expects
                // 5000 bytes in all. Without a total but with Content-Length 1000, the expectation
                // is 2000.
                if (range.first == offset) {
                    file.seek(offset);
                    expected = range.total ? range.total : (length ? std::optional(offset + *length) : std::nullopt);
                    return true;
                }
                // A part that starts at 0 is taken as the file's start. The expected size is the
                // total, or else the answer's own length.
                if (range.first == 0) {
                    restartFile();
                    expected = range.total ? range.total : length;
                    return true;
                }
                // Bytes from another place than the one asked for would
                // splice two parts of the file together; start over instead.
                restartFile();
                // A transport error is one that shouldRetry() retries, and the emptied file makes
                // the next attempt start from 0.
                throw orlim::HttpTransportError(orlim::HttpTransportError::Kind::badServerResponse,
                                                "The server sent another part of the file than the one asked for");
            }
            case 404:
                throw DownloadError::notFound();
            case 416:
                // A 416 on a resumed request is taken to mean the file already holds everything;
                // returning false asks the stream to stop without a body.
                if (offset > 0) {
                    alreadyComplete = true;
                    return false;
                }
                throw DownloadError::http(416);
            default:
                throw DownloadError::http(head.status);
        }
    };
    // Each chunk is written and reported before the pause check. A chunk that arrives as a pause
    // begins stays on disk, and the next attempt's offset includes it.
    handler.onData = [&](std::string_view chunk) -> bool {
        file.append(chunk);
        const auto size = static_cast<std::int64_t>(chunk.size());
        progress(size);
        if (m_gate->isPaused()) {
            paused = true;
            return false;
        }
        orlim::throwIfCancelled(stop);
        written += size;
        return true;
    };

    session->stream(request, handler, stop);
    // Nothing was written, so the file is neither synced nor checked.
    if (alreadyComplete) return offset;
    // The file is synced before a pause too, so the bytes the next attempt resumes from are on
    // disk.
    file.sync();
    if (paused) throw PausedSignal{};
    // Without an announced size, any body is accepted. Otherwise a body of any other length throws
    // incomplete, which shouldRetry() retries.
    if (!expected || *expected == written) return written;
    throw DownloadError::incomplete(*expected, written);
}

}  // namespace velto
