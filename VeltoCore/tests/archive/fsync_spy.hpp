// Records the paths that this test program passes to fsync(2), by defining
// fsync in the executable (which takes precedence over the C library's) and
// forwarding to the real one. Include from exactly one file of a test program.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace velto::testing {

class FsyncSpy {
public:
    static FsyncSpy& instance() {
        static FsyncSpy spy;
        return spy;
    }
    void start() {
        std::lock_guard lock(m_mutex);
        m_paths.clear();
        m_recording = true;
    }
    std::vector<std::string> stop() {
        std::lock_guard lock(m_mutex);
        m_recording = false;
        return m_paths;
    }
    void record(int fd) {
        std::lock_guard lock(m_mutex);
        if (!m_recording) {
            return;
        }
        char target[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        m_paths.push_back(n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?");
    }

private:
    std::mutex m_mutex;
    bool m_recording = false;
    std::vector<std::string> m_paths;
};

}  // namespace velto::testing

extern "C" int fsync(int fd) {
    velto::testing::FsyncSpy::instance().record(fd);
    using Fsync = int (*)(int);
    static auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
