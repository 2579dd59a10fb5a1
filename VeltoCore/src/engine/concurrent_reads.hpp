// The workers of one SectionRunner::mapConcurrently call: they take pending
// entries in order, read each into its slot, and wake the calling thread only
// where a progress event is due, at the end and on cancellation. The calling
// thread sends the progress events. Used for one call, by that call's thread
// and its workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/item_error.hpp"
#include "engine/list_entry.hpp"
#include "engine/worker_pool.hpp"

namespace velto {

class ConcurrentReads {
public:
    using Outcome = std::variant<IndexItem, ItemError>;
    // One place per entry. Items are read straight into their final array,
    // so a large section holds its items once rather than in a second array
    // of outcomes; errors are few and kept apart.
    struct Slots {
        explicit Slots(std::size_t count) : items(count), state(count, State::empty) {}
        void put(std::size_t place, Outcome outcome);

        enum class State : std::uint8_t { empty, item, error };
        std::vector<IndexItem> items;
        std::vector<State> state;
        std::map<std::size_t, ItemError> errors;
    };
    // Reads one entry; throws only what counts as a cancellation.
    using ReadOne = std::function<Outcome(const ListEntry&, std::stop_token)>;
    // Called from the calling thread with the number of entries done.
    using Progress = std::function<void(std::int64_t done)>;

    // `slots` has one place per entry, filled for the entries already done
    // (`pending` lists the others, in order).
    ConcurrentReads(const std::vector<ListEntry>& entries, Slots slots, std::vector<std::size_t> pending,
                    ReadOne readOne, Progress progress);

    // Reads every pending entry on at most `width` tasks of `pool` and
    // returns the slots. Throws the first cancellation once every worker has
    // left; `stop` cancels the reads in flight.
    Slots run(WorkerPool& pool, std::size_t width, std::stop_token stop);

private:
    void work();
    // Stores the worker's last outcome and gives it the next entry, or
    // nothing when it is to leave (then it has left).
    std::optional<std::size_t> next(std::optional<std::size_t> done, std::optional<Outcome>& outcome);
    void cancelled(std::exception_ptr error);
    void reportUntilDone();
    // Whether the `count`-th entry finished in this call is due a progress event.
    bool dueForProgress(std::size_t count) const;

    const std::vector<ListEntry>& m_entries;
    Slots m_slots;
    const std::vector<std::size_t> m_pending;
    const std::int64_t m_alreadyDone;
    const ReadOne m_readOne;
    const Progress m_progress;

    // Shared by the workers and the calling thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_completion;
    std::size_t m_next = 0;
    std::size_t m_finished = 0;
    std::size_t m_running = 0;
    std::exception_ptr m_cancellation;
    std::stop_source m_group;
};

}  // namespace velto
