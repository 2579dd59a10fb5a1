// An ordered map over a list with a bounded number of transforms in flight,
// each on a worker thread of the call. Stateless; any thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <orlim/cancellation.hpp>

namespace brevor {

// Results in input order. At most `maxConcurrent` transforms run at once and
// each one that ends starts the next item. The first failure stops the
// others (their stop token is requested), waits for them and is rethrown; a
// stop of `stop` does the same and throws orlim::Cancelled.
template <class Out, class In, class Transform>
std::vector<Out> mapConcurrently(const std::vector<In>& items, std::size_t maxConcurrent, const std::stop_token& stop,
                                 Transform transform) {
    if (items.empty()) return {};
    orlim::throwIfCancelled(stop);
    std::stop_source inner;
    std::stop_callback forward(stop, [&inner] { inner.request_stop(); });
    std::vector<std::optional<Out>> slots(items.size());
    std::atomic<std::size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr firstError;

    auto work = [&] {
        const std::stop_token token = inner.get_token();
        while (!token.stop_requested()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= items.size()) return;
            try {
                slots[index].emplace(transform(items[index], token));
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                inner.request_stop();
                return;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        const std::size_t count = std::min(items.size(), maxConcurrent);
        workers.reserve(count);
        for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
    }
    // A stop of the caller can make a worker fail with the cancellation it
    // caused; the caller's stop is what happened.
    if (stop.stop_requested()) throw orlim::Cancelled();
    if (firstError) std::rethrow_exception(firstError);
    std::vector<Out> results;
    results.reserve(items.size());
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

}  // namespace brevor
