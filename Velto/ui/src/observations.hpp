// Observers of model values that end with their owner: a view keeps one of
// these, so no callback reaches a view that is gone. The model must outlive
// the view, as the app's does.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <veltomodel/observed.hpp>

namespace velto::ui {

class Observations {
public:
    Observations() = default;
    Observations(const Observations&) = delete;
    Observations& operator=(const Observations&) = delete;
    ~Observations() { clear(); }

    template <class T, class Callback>
    void watch(Observed<T>& value, Callback&& callback) {
        const auto id = value.observe(std::forward<Callback>(callback));
        m_undo.emplace_back([&value, id] { value.unobserve(id); });
    }
    void add(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }

    void clear() {
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
            (*it)();
        }
        m_undo.clear();
    }

private:
    std::vector<std::function<void()>> m_undo;
};

}  // namespace velto::ui
