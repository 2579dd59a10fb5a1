/*
 * Reads the pending entries on pool workers and gathers the outcomes into slots. run starts up to
 * width workers. Each worker loops through next, which, under the mutex, stores its last outcome
 * and hands out the next pending place. The calling thread waits in reportUntilDone until a
 * progress count is due, every worker has left, or a read has thrown. A throw goes through
 * cancelled, which keeps the first exception and stops the others, and run rethrows that exception
 * only after every worker has gone.
 */
#include "engine/concurrent_reads.hpp"

#include <algorithm>

#include <orlim/cancellation.hpp>

namespace velto {

// An error replaces any earlier error at the same place; state records which of the two containers
// holds the place's outcome.
void ConcurrentReads::Slots::put(std::size_t place, Outcome outcome) {
    if (auto* item = std::get_if<IndexItem>(&outcome)) {
        items[place] = std::move(*item);
        state[place] = State::item;
    } else {
        errors.insert_or_assign(place, std::get<ItemError>(std::move(outcome)));
        state[place] = State::error;
    }
}

// Progress counts start from the entries that are already done, for example 100 entries with 40
// pending start from 60.
ConcurrentReads::ConcurrentReads(const std::vector<ListEntry>& entries, Slots slots, std::vector<std::size_t> pending,
                                 ReadOne readOne, Progress progress)
    : m_entries(entries),
      m_slots(std::move(slots)),
      m_pending(std::move(pending)),
      m_alreadyDone(static_cast<std::int64_t>(m_entries.size() - m_pending.size())),
      m_readOne(std::move(readOne)),
      m_progress(std::move(progress)) {}

ConcurrentReads::Slots ConcurrentReads::run(WorkerPool& pool, std::size_t width, std::stop_token stop) {
    // An outside stop is forwarded to m_group, whose token each worker checks and passes to each
    // read.
    std::stop_callback linked(stop, [this] { m_group.request_stop(); });
    // With nothing pending, count is 0, m_running stays 0 and reportUntilDone returns at once.
    const std::size_t count = std::min(width, m_pending.size());
    {
        // Set before any worker starts, so that reportUntilDone cannot see zero while workers are
        // still to come.
        std::lock_guard lock(m_mutex);
        m_running = count;
    }
    for (std::size_t i = 0; i < count; ++i) pool.run([this] { work(); });
    reportUntilDone();
    if (m_cancellation) std::rethrow_exception(m_cancellation);
    return std::move(m_slots);
}

void ConcurrentReads::work() {
    const std::stop_token token = m_group.get_token();
    std::optional<Outcome> outcome;
    std::optional<std::size_t> slot;
    while ((slot = next(slot, outcome))) {
        try {
            // Checked before each read, so a stop also ends a worker between reads, through
            // cancelled.
            orlim::throwIfCancelled(token);
            outcome = m_readOne(m_entries[*slot], token);
        } catch (...) {
            cancelled(std::current_exception());
            return;
        }
    }
}

std::optional<std::size_t> ConcurrentReads::next(std::optional<std::size_t> done, std::optional<Outcome>& outcome) {
    std::lock_guard lock(m_mutex);
    if (outcome) {
        m_slots.put(*done, std::move(*outcome));
        outcome.reset();
        if (dueForProgress(++m_finished)) m_completion.notify_all();
    }
    // After a cancellation, a worker leaves at its next call instead of taking more entries.
    if (m_cancellation || m_next >= m_pending.size()) {
        // Under the lock: once m_running is 0 the calling thread may return,
        // and this object goes with it.
        --m_running;
        m_completion.notify_all();
        return std::nullopt;
    }
    return m_pending[m_next++];
}

void ConcurrentReads::cancelled(std::exception_ptr error) {
    // The first error is kept before the others are stopped, so the run ends
    // with it and not with the cancellation it causes in the other workers.
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancellation) m_cancellation = std::move(error);
    }
    m_group.request_stop();
    std::lock_guard lock(m_mutex);
    --m_running;
    m_completion.notify_all();
}

// Sends the progress events with the lock released, so m_progress does not hold up the workers.
void ConcurrentReads::reportUntilDone() {
    std::size_t reported = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_completion.wait(lock, [&] {
            return m_cancellation || m_running == 0 || (m_finished > reported && dueForProgress(m_finished));
        });
        if (m_cancellation) {
            // Every worker leaves before the cancellation does, and before
            // the slots and entries they use go.
            m_completion.wait(lock, [&] { return m_running == 0; });
            return;
        }
        const std::size_t now = m_finished;
        const bool last = m_running == 0;
        lock.unlock();
        // Several entries may finish between wake-ups, so each count since the last report is
        // checked. For example, with 10 already done and m_finished jumping from 14 to 17, only
        // count 15 is due, which sends 25.
        for (std::size_t count = reported + 1; count <= now; ++count) {
            if (dueForProgress(count)) m_progress(m_alreadyDone + static_cast<std::int64_t>(count));
        }
        reported = now;
        lock.lock();
        if (last) return;
    }
}

// An event is due at each multiple of 25 in the overall count and at the last pending entry. For
// example, with 60 done and 40 pending, events are due at 75 and 100.
bool ConcurrentReads::dueForProgress(std::size_t count) const {
    const std::int64_t total = m_alreadyDone + static_cast<std::int64_t>(count);
    return total % 25 == 0 || count == m_pending.size();
}

}  // namespace velto
