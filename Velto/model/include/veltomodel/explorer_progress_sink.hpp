// The one value a content search shares with the main thread: the latest
// (done, total) pair, written by the search's thread, read by the main
// thread's poll. The lock is held only to copy the pair.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

namespace velto {

struct ExplorerProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    friend bool operator==(const ExplorerProgress&, const ExplorerProgress&) = default;
};

class ExplorerProgressSink {
public:
    void store(ExplorerProgress progress) {
        std::lock_guard lock(m_mutex);
        m_value = progress;
    }
    std::optional<ExplorerProgress> value() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<ExplorerProgress> m_value;
};

}  // namespace velto
