// A value that tells its observers when it really changes: a value with an
// equality is compared before it is stored, any other notifies on every
// write. Main thread only; the Qt layer wraps the callbacks in signals.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velto {

template <class T>
class Observed {
public:
    using Callback = std::function<void(const T&)>;
    using ObserverID = std::size_t;

    Observed() = default;
    explicit Observed(T value) : m_value(std::move(value)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    // True when the value changed and the observers were told.
    bool set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value == m_value) {
                return false;
            }
        }
        m_value = std::move(value);
        notify();
        return true;
    }

    // Changes the value in place and notifies when it differs afterwards.
    template <class Change>
    bool modify(Change&& change) {
        T copy = m_value;
        std::forward<Change>(change)(copy);
        return set(std::move(copy));
    }

    ObserverID observe(Callback callback) {
        m_observers.emplace_back(m_nextID, std::make_shared<const Callback>(std::move(callback)));
        return m_nextID++;
    }
    void unobserve(ObserverID id) {
        std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
    }

private:
    void notify() {
        // A callback may add or remove observers.
        auto observers = m_observers;
        for (const auto& entry : observers) {
            (*entry.second)(m_value);
        }
    }

    T m_value{};
    std::vector<std::pair<ObserverID, std::shared_ptr<const Callback>>> m_observers;
    ObserverID m_nextID = 1;
};

}  // namespace velto
