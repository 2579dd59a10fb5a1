/*
 * Sleeps for a duration and wakes early only for a stop request; cancellation is checked both
 * before and after the wait.
 */
#include "orlim/cancellation.hpp"

namespace orlim {

void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& stop) {
    throwIfCancelled(stop);
    if (duration <= std::chrono::nanoseconds::zero()) {
        return;
    }
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate stays false, so spurious wake-ups keep waiting.
    cv.wait_for(lock, stop, duration, [] { return false; });
    throwIfCancelled(stop);
}

}  // namespace orlim
