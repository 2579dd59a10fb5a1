#include "orlim/file_log_sink.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "orlim/fs/rename_no_replace.hpp"

namespace orlim {
namespace fs = std::filesystem;

namespace {

// Moves without replacing an existing target, so a rotation with a small
// `keep` never overwrites file.1.
void moveIfFree(const fs::path& from, const fs::path& to) {
    fileio::renameNoReplace(from, to);
}

fs::path numbered(const fs::path& file, int n) {
    fs::path result = file;
    result += "." + std::to_string(n);
    return result;
}

}  // namespace

// Owns the file and the one thread that touches it; every file operation runs
// there, in the order the tasks were queued.
class FileLogSink::Worker {
public:
    Worker(fs::path file, std::uint64_t maxBytes, int keep)
        : m_file(std::move(file)), m_maxBytes(maxBytes), m_keep(keep), m_thread([this] { run(); }) {}

    ~Worker() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        closeFile();
    }

    void enqueue(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

    void append(const std::string& bytes) {
        if (m_fd < 0) {
            openFile();
            if (m_fd < 0) {
                return;
            }
        }
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        const off_t size = ::lseek(m_fd, 0, SEEK_CUR);
        if (size >= 0 && static_cast<std::uint64_t>(size) > m_maxBytes) {
            rotate();
        }
    }

    void sync() {
        if (m_fd >= 0) {
            ::fsync(m_fd);
        }
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) {
                return;  // stopping, and everything queued has been written
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    void openFile() {
        std::error_code ec;
        fs::create_directories(m_file.parent_path(), ec);
        int fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // exactly 0644 whatever the umask; an existing file keeps its mode
        } else {
            fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        m_fd = fd;
    }

    void closeFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    void rotate() {
        closeFile();
        std::error_code ec;
        for (int i = m_keep - 1; i >= 1; --i) {
            fs::remove(numbered(m_file, i + 1), ec);
            moveIfFree(numbered(m_file, i), numbered(m_file, i + 1));
        }
        moveIfFree(m_file, numbered(m_file, 1));
        openFile();
    }

    const fs::path m_file;
    const std::uint64_t m_maxBytes;
    const int m_keep;
    int m_fd = -1;  // touched only on the worker thread (and after it has joined)

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything above exists
};

FileLogSink::FileLogSink(fs::path file, std::uint64_t maxBytes, int keep)
    : m_worker(std::make_unique<Worker>(std::move(file), maxBytes, keep)) {}

FileLogSink::~FileLogSink() = default;

void FileLogSink::write(const LogEvent& event) {
    try {
        std::string line = event.formatted();
        line += '\n';
        m_worker->enqueue([worker = m_worker.get(), line = std::move(line)] { worker->append(line); });
    } catch (...) {
        // A line that cannot be queued is lost; logging never fails its caller.
    }
}

void FileLogSink::flush() {
    std::promise<void> done;
    auto finished = done.get_future();
    m_worker->enqueue([worker = m_worker.get(), &done] {
        worker->sync();
        done.set_value();
    });
    finished.wait();
}

}  // namespace orlim
