// A flag that can be claimed exactly once, for one-shot completions that two
// events may race to deliver. Thread-safe.
#pragma once

#include <atomic>

namespace orlim {

class OnceFlag final {
public:
    OnceFlag() = default;
    OnceFlag(const OnceFlag&) = delete;
    OnceFlag& operator=(const OnceFlag&) = delete;

    // True for exactly one call in the flag's life, the first; false after.
    bool claim() { return !m_claimed.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> m_claimed{false};
};

}  // namespace orlim
