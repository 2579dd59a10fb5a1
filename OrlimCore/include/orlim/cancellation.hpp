// Cooperative cancellation: long operations take a std::stop_token, check it
// between steps and wait through interruptibleWait so every wait wakes at once
// when a stop is requested. A cancellation always surfaces as Cancelled.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>

namespace orlim {

class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("Cancelled") {}
};

inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

// Sleeps for `duration` unless a stop is requested first; throws Cancelled then.
void sleepFor(std::chrono::nanoseconds duration, const std::stop_token& stop);

}  // namespace orlim
