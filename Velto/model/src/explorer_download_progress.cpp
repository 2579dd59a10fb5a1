#include "veltomodel/explorer_download_progress.hpp"

namespace velto {

std::shared_ptr<ExplorerDownloadProgress> ExplorerDownloadProgress::make(MainThread& mainThread, Apply apply) {
    return std::shared_ptr<ExplorerDownloadProgress>(new ExplorerDownloadProgress(mainThread, std::move(apply)));
}

void ExplorerDownloadProgress::report(std::int64_t bytes) {
    m_bytes.store(bytes);
    if (m_queued.exchange(true)) return;
    m_mainThread.post([self = shared_from_this()] {
        // Cleared before reading, so a report that comes after the read
        // queues the next update.
        self->m_queued.store(false);
        if (!self->m_stopped) self->m_apply(self->m_bytes.load());
    });
}

}  // namespace velto
