// A value that is only ever read, written or changed while its lock is held.
// Thread-safe; the lock is not recursive, so a withLock body must not touch the
// same Locked again.
#pragma once

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace orlim {

template <class Value>
class Locked final {
public:
    explicit Locked(Value initial = Value{}) : m_value(std::move(initial)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // A copy taken under the lock. Changing a copy and writing it back with
    // setValue is two separate steps that can lose a concurrent change; use
    // withLock for read-modify-write.
    Value value() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // The old value is destroyed while the lock is held.
    void setValue(Value value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // Runs body(Value&) with exclusive access and returns its result. An
    // exception from the body passes through unchanged after the lock is
    // released; changes made before it was thrown stay.
    template <class Body>
    std::invoke_result_t<Body&, Value&> withLock(Body&& body) {
        std::lock_guard lock(m_mutex);
        return std::invoke(body, m_value);
    }

private:
    mutable std::mutex m_mutex;
    Value m_value;
};

}  // namespace orlim
