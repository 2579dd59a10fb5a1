// Records the paths that this test program passes to fsync(2) between start()
// and stop(), from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "archive/file_call_hooks.hpp"

namespace velto::testing {

// One process-wide spy. Its mutex guards both the recording flag and the path list, because record
// runs on whichever thread calls fsync.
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
    // Hands back a copy of the list. The next start clears the list again.
    std::vector<std::string> stop() {
        std::lock_guard lock(m_mutex);
        m_recording = false;
        return m_paths;
    }
    void record(int fd) {
        std::lock_guard lock(m_mutex);
        if (m_recording) {
            m_paths.push_back(pathOfDescriptor(fd));
        }
    }

private:
    std::mutex m_mutex;
    bool m_recording = false;
    std::vector<std::string> m_paths;
};

// As an inline variable, this initializer runs once per program during static initialization. The
// observer is therefore in place before any test starts.
inline const bool kFsyncSpyObserves = addFileCallObserver([](FileCall call, int fd, const char*) {
    if (call == FileCall::Fsync) {
        FsyncSpy::instance().record(fd);
    }
});

}  // namespace velto::testing
