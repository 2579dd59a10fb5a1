// Collects the messages logged under the "download" category, for tests that
// check retry notices. Installed once per test program; thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <orlim/log.hpp>
#include <orlim/log_sink.hpp>

namespace velto::testing {

class DownloadNotices final : public orlim::LogSink {
public:
    void write(const orlim::LogEvent& event) override {
        if (event.category != "download") return;
        std::lock_guard lock(m_mutex);
        m_messages.push_back(event.message);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_messages, {});
    }
    void clear() { take(); }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

inline DownloadNotices& downloadNotices() {
    static const std::shared_ptr<DownloadNotices> sink = [] {
        auto created = std::make_shared<DownloadNotices>();
        orlim::Log::shared().addSink(created);
        return created;
    }();
    return *sink;
}

}  // namespace velto::testing
