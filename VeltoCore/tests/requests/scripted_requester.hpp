// A JamfRequesting for tests that answers each call with the next scripted
// step (a body, an error, or any action) and counts the calls. Thread-safe.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "veltocore/requests/jamf_requesting.hpp"

namespace velto::testing {

class ScriptedRequester final : public JamfRequesting {
public:
    using Step = std::function<std::string(std::stop_token)>;

    void then(Step step) {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
    }
    void thenBody(std::string body) {
        then([body](std::stop_token) { return body; });
    }
    template <class Error>
    void thenThrow(Error error) {
        then([error](std::stop_token) -> std::string { throw error; });
    }
    // What an unscripted call answers.
    void otherwise(Step step) {
        std::lock_guard lock(m_mutex);
        m_default = std::move(step);
    }

    std::string get(const std::string&, const std::vector<orlim::QueryItem>&, std::stop_token stop) override {
        ++m_calls;
        Step step;
        {
            std::lock_guard lock(m_mutex);
            if (!m_steps.empty()) {
                step = std::move(m_steps.front());
                m_steps.pop_front();
            } else {
                step = m_default;
            }
        }
        return step ? step(stop) : std::string("{}");
    }

    int calls() const { return m_calls.load(); }

private:
    std::mutex m_mutex;
    std::deque<Step> m_steps;
    Step m_default;
    std::atomic<int> m_calls{0};
};

}  // namespace velto::testing
