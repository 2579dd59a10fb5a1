// The byte count of a running transfer, reported from the transfer's thread
// and applied on the main thread in coalesced steps: at most one update is
// queued at any time and it applies the newest count when it runs, so a
// flood of small chunks never floods the main thread's queue. Report from
// any thread; make, stop and the applying function belong to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "veltomodel/main_thread.hpp"

namespace velto {

class ExplorerDownloadProgress : public std::enable_shared_from_this<ExplorerDownloadProgress> {
public:
    using Apply = std::function<void(std::int64_t bytes)>;

    static std::shared_ptr<ExplorerDownloadProgress> make(MainThread& mainThread, Apply apply);

    // The bytes received so far (a restarted transfer reports fewer again).
    void report(std::int64_t bytes);
    // Nothing is applied after this, also not an update already queued.
    void stop() { m_stopped = true; }

private:
    ExplorerDownloadProgress(MainThread& mainThread, Apply apply)
        : m_mainThread(mainThread), m_apply(std::move(apply)) {}

    MainThread& m_mainThread;
    Apply m_apply;
    std::atomic<std::int64_t> m_bytes{0};
    std::atomic<bool> m_queued{false};
    bool m_stopped = false;  // main thread only
};

}  // namespace velto
