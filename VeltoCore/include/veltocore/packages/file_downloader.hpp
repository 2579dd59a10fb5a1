// Downloads one file over HTTP into a file on disk and keeps at it: resumes
// after the bytes the file already holds, stops after the chunk in hand when
// the run is paused and goes on from there when it is resumed, and retries
// transient failures with jittered exponential back-off. A plain value;
// copies share the pause gate. download() may run on many threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include <orlim/http/http_request.hpp>
#include <orlim/http/http_session.hpp>

#include "veltocore/requests/monotonic_clock.hpp"
#include "veltocore/requests/pause_gate.hpp"
#include "veltocore/requests/retry_policy.hpp"

namespace velto {

class FileDownloader {
public:
    // Gives the HTTP client an attempt runs on; called once per attempt.
    using MakeConfiguration = std::function<std::shared_ptr<orlim::HttpSession>()>;
    // The request for the whole file, made anew for every attempt so that an
    // address that expires can be replaced. May throw; the error is the
    // attempt's and is retried when it is transient.
    using MakeRequest = std::function<orlim::HttpRequest(std::stop_token)>;
    // A signed change of the bytes the destination holds: plus each written
    // chunk, minus what is thrown away when a server restarts a resumed file.
    using Progress = std::function<void(std::int64_t delta)>;

    // Clocks and randomness the downloader decides with; tests pass fakes.
    struct Environment {
        const MonotonicClock* clock = &MonotonicClock::system();        // back-off sleeps
        RetryPolicy::RandomBits random = RetryPolicy::systemRandomBits;  // back-off jitter
    };

    // Longest silence on a connection, and the longest one attempt may take.
    static constexpr std::chrono::seconds kIdleTimeout{120};
    static constexpr std::chrono::seconds kResourceTimeout{604800};

    // Without `makeConfiguration` every attempt runs on defaultConfiguration().
    FileDownloader(std::shared_ptr<PauseGate> gate, RetryPolicy policy, MakeConfiguration makeConfiguration = {});
    FileDownloader(std::shared_ptr<PauseGate> gate, RetryPolicy policy, MakeConfiguration makeConfiguration,
                   Environment environment);

    // The only field that may change after construction; never while a
    // download runs.
    RetryPolicy policy;

    const std::shared_ptr<PauseGate>& gate() const { return m_gate; }
    const MakeConfiguration& makeConfiguration() const { return m_makeConfiguration; }

    // Downloads into `to` (its folder is created first), resuming after the
    // bytes it already holds, and returns the size of the complete file. `to`
    // is opened once, made when missing (a link, FIFO or anything else but a
    // regular file at the name is refused, never written through or waited
    // on), and every attempt writes through that descriptor, as downloadInto
    // does. The file is never deleted: whatever failure ends the download,
    // the bytes received stay for a later call to resume from. `progress`
    // runs on the calling thread. Throws DownloadError,
    // orlim::HttpTransportError, file-system errors, what `makeRequest`
    // threw, and orlim::Cancelled once `stop` is requested (at the gate,
    // during a transfer or a back-off).
    std::int64_t download(const std::filesystem::path& to, const MakeRequest& makeRequest, const Progress& progress,
                          std::stop_token stop) const;

    // The same into `file`, a regular file the caller opened for writing and
    // keeps open: every attempt goes on after the bytes it holds
    // and writes through this descriptor, never through a name, so what the
    // caller reads from it afterwards is exactly what was downloaded, whatever
    // was done to names meanwhile. `name` names the file in messages.
    std::int64_t downloadInto(int file, const std::filesystem::path& name, const MakeRequest& makeRequest,
                              const Progress& progress, std::stop_token stop) const;

    // The file's size from its attributes; 0 when it is missing or unreadable.
    static std::int64_t size(const std::filesystem::path& file) noexcept;
    // The size of the open file; 0 when it cannot be read.
    static std::int64_t size(int file) noexcept;

    // The process's shared HTTP client for downloads.
    static std::shared_ptr<orlim::HttpSession> defaultConfiguration();

private:
    std::int64_t attemptDownload(int file, const std::filesystem::path& name, std::int64_t offset,
                                 const MakeRequest& makeRequest, const Progress& progress,
                                 std::stop_token stop) const;

    std::shared_ptr<PauseGate> m_gate;
    MakeConfiguration m_makeConfiguration;
    Environment m_environment;
};

}  // namespace velto
